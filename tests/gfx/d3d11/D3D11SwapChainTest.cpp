#include "app/quality/QualityLevels.h"
#include "gfx/d3d11/D3D11SwapChain.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"

#include <gtest/gtest.h>

namespace
{

TEST(D3D11SwapChainTest, SampleCountsFollowTheFormatsMask)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const uint32_t saved = caps.renderTextureSampleCounts[0];
    const uint32_t savedAlt = caps.renderTextureSampleCountsAlt[0];
    struct Case
    {
        int32_t requested;
        uint32_t mask;
        int32_t expected;
    };
    const Case cases[] = {
        {8, (1u << 1) | (1u << 2) | (1u << 4), 4},
        {3, (1u << 1) | (1u << 2), 2},
        {0, ~0u, 1},
        {1, 0u, 1},
        {8, ~0u, 8},
    };
    for (const Case& c : cases)
    {
        caps.renderTextureSampleCounts[0] = c.mask;
        EXPECT_EQ(ChooseD3D11BackBufferSampleCount(c.requested, 64, 64, false), c.expected) << c.requested;
    }
    // Linear output reads the mask of the sRGB form.
    caps.renderTextureSampleCounts[0] = ~0u;
    caps.renderTextureSampleCountsAlt[0] = (1u << 1) | (1u << 2);
    EXPECT_EQ(ChooseD3D11BackBufferSampleCount(8, 64, 64, true), 2);
    // -1 asks the quality level, fitted to the video memory.
    const QualityLevels* levels = GetQualityLevels();
    const int32_t wanted = levels ? levels->GetCurrentLevel().backBufferSamples : 0;
    const int32_t fitted = ClampAntiAliasingToVideoMemory(1280, 720, 4, 4, 4, wanted);
    EXPECT_EQ(ChooseD3D11BackBufferSampleCount(-1, 1280, 720, false), fitted < 1 ? 1 : fitted);
    caps.renderTextureSampleCounts[0] = saved;
    caps.renderTextureSampleCountsAlt[0] = savedAlt;
}

TEST(D3D11SwapChainTest, LayoutByWindowRenderSizeAndStereo)
{
    struct Case
    {
        int32_t windowWidth, windowHeight, renderWidth, renderHeight;
        bool stereo;
        int32_t samples;
        D3D11SwapChainLayout expected;
    };
    const Case cases[] = {
        {1280, 720, 1280, 720, false, 4, {false, false, 4}},
        {1920, 1080, 1280, 720, false, 4, {true, true, 1}},
        {1280, 720, 1280, 720, true, 4, {false, true, 1}},
        {1280, 720, 1280, 720, true, 1, {false, false, 1}},
    };
    for (const Case& c : cases)
    {
        const D3D11SwapChainLayout layout = ChooseD3D11SwapChainLayout(c.windowWidth, c.windowHeight, c.renderWidth,
                                                                       c.renderHeight, c.stereo, c.samples);
        EXPECT_EQ(layout.scaled, c.expected.scaled) << c.windowWidth << " " << c.stereo;
        EXPECT_EQ(layout.separate, c.expected.separate) << c.windowWidth << " " << c.stereo;
        EXPECT_EQ(layout.swapChainSamples, c.expected.swapChainSamples) << c.windowWidth << " " << c.stereo;
    }
}

} // namespace
