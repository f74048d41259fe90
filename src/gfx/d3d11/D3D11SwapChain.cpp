#include "gfx/d3d11/D3D11SwapChain.h"

#include "app/quality/QualityLevels.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"

int32_t ChooseD3D11BackBufferSampleCount(int32_t requested, int32_t renderWidth, int32_t renderHeight, bool linear)
{
    int32_t count = requested;
    if (count == -1)
    {
        const QualityLevels* levels = GetQualityLevels();
        const int32_t wanted = levels ? levels->GetCurrentLevel().backBufferSamples : 0;
        count = ClampAntiAliasingToVideoMemory(renderWidth, renderHeight, 4, 4, 4, wanted);
    }
    const GraphicsCaps& caps = GetGraphicsCaps();
    const uint32_t mask = linear ? caps.renderTextureSampleCountsAlt[0] : caps.renderTextureSampleCounts[0];
    while (count > 1 && (count >= 32 || (mask & (1u << count)) == 0))
        --count;
    return count < 1 ? 1 : count;
}

D3D11SwapChainLayout ChooseD3D11SwapChainLayout(int32_t windowWidth, int32_t windowHeight, int32_t renderWidth,
                                                int32_t renderHeight, bool stereo, int32_t samples)
{
    if (windowWidth != renderWidth || windowHeight != renderHeight)
        return {true, true, 1};
    if (stereo && samples > 1)
        return {false, true, 1};
    return {false, false, samples};
}
