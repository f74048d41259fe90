#pragma once

#include <cstdint>

// The swap chain's decisions that need no Direct3D objects.

// The sample count of the back buffer: -1 asks the current quality level
// (fitted to the video memory); the count then drops until the colour
// format's sample-count mask has its bit (bit n for n samples), never below 1.
int32_t ChooseD3D11BackBufferSampleCount(int32_t requested, int32_t renderWidth, int32_t renderHeight, bool linear);

// How the window is drawn: scaled when the window and render sizes differ,
// separate when the engine renders into surfaces of its own (scaled, or
// stereo with multisampling), and the swap chain's own sample count.
struct D3D11SwapChainLayout
{
    bool scaled;
    bool separate;
    int32_t swapChainSamples;
};
D3D11SwapChainLayout ChooseD3D11SwapChainLayout(int32_t windowWidth, int32_t windowHeight, int32_t renderWidth,
                                                int32_t renderHeight, bool stereo, int32_t samples);
