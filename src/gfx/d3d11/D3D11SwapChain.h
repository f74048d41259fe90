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

struct D3D11RenderSurface;
struct D3D11DepthSurface;
class GraphicsDevice;
class D3D11GraphicsDevice;

// The device object whose texture store and ids the window's surfaces use;
// the device attaches itself when made and detaches (null) when it goes.
void AttachD3D11SwapChainDevice(D3D11GraphicsDevice* device);

// The screen's set-up through the swap chain: the window's size, the size the
// engine renders at, full screen, stereo output, the sync interval and the
// sample count (-1 asks the quality level). The four out integers get the
// bytes per pixel of the caller's memory estimate. False when no swap chain
// could be made (stereo needs the second factory); none is left then.
bool D3D11SetScreenParameters(GraphicsDevice* device, void* window, int32_t windowWidth, int32_t windowHeight,
                              int32_t renderWidth, int32_t renderHeight, int32_t refreshRate, bool fullScreen,
                              bool stereo, int32_t syncInterval, int32_t samples, int32_t* outputs);
// The window's size changed: the buffers follow it.
void D3D11ResizeSwapChain(int32_t unused, int32_t width, int32_t height);
// The window came back: full screen again when it was asked for.
void D3D11RestoreFullScreen();

// The window's surfaces: made from the swap chain's buffers (and the
// engine's own ones when it renders apart from them), and released again.
void CreateBackBufferResources();
void ReleaseBackBufferResources();
// Binds the main colour and depth surface of a view as the render target.
void BindBackBuffer(int32_t view);

int32_t GetD3D11SyncInterval();
int32_t GetD3D11ViewCount();
bool IsD3D11SwapChainScaled();
bool IsD3D11SwapChainSeparate();
int32_t GetD3D11SwapChainSampleCount();
// The engine renders into the main colour surface of a view; the swap
// chain's buffer is the presentation surface when the two are apart; the
// resolve target is the scaled copy when scaling, else the presentation
// surface.
D3D11RenderSurface* GetMainColorSurface(int32_t view);
D3D11RenderSurface* GetPresentSurface(int32_t view);
D3D11RenderSurface* GetResolveTarget(int32_t view);
D3D11DepthSurface* GetBackBufferDepthSurface(int32_t view);
// The engine render-texture format of main colour surface 0.
int32_t GetD3D11BackBufferFormat();
// Releases the window's surfaces and the swap chain (leaving full screen
// first) and forgets every setting but the attached device.
void ForgetD3D11SwapChain();
