/*
 * Fills the format, interval and multisampling fields of a Direct3D 9 swap chain by scoring the
 * usable format combinations, and hands native plug-ins the Direct3D object and device. Candidates
 * that cannot serve the window mode are dropped, the best of the rest fills the caller's
 * parameters, and a fixed guess serves when none is left. The plug-in table is static; its
 * functions fetch the current pointers on each call.
 */
#include "gfx/d3d9/D3D9Presentation.h"

#include "app/PluginInterfaceRegistry.h"
#include "core/log/LogMessage.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9Formats.h"
#include "gfx/device/DeviceSelection.h"

namespace
{

D3DFORMAT AlphaVariant(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_X8R8G8B8:
        return D3DFMT_A8R8G8B8;
    case D3DFMT_X4R4G4B4:
        return D3DFMT_A4R4G4B4;
    case D3DFMT_X1R5G5B5:
        return D3DFMT_A1R5G5B5;
    default:
        return format;
    }
}

bool HasAlpha(D3DFORMAT format)
{
    // A8R8G8B8, A1R5G5B5, A4R4G4B4, A8R3G3B2, A2B10G10R10, A2R10G10B10.
    return format == 21 || format == 25 || format == 26 || format == 29 || format == 31 || format == 35;
}

// Falls through to weaker intervals: a full-screen count of 2 gives TWO if supported, else ONE,
// else DEFAULT. IMMEDIATE is tried for a count of exactly 0, so a request for vsync never ends
// there.
DWORD ChooseInterval(const D3D9FormatCombination& combination, bool windowed, int32_t vSyncCount)
{
    if (windowed && vSyncCount > 1)
        vSyncCount = 1;
    const uint32_t supported = combination.presentationIntervals;
    if (vSyncCount >= 2 && (supported & D3DPRESENT_INTERVAL_TWO))
        return D3DPRESENT_INTERVAL_TWO;
    if (vSyncCount >= 1 && (supported & D3DPRESENT_INTERVAL_ONE))
        return D3DPRESENT_INTERVAL_ONE;
    if (vSyncCount == 0 && (supported & D3DPRESENT_INTERVAL_IMMEDIATE))
        return D3DPRESENT_INTERVAL_IMMEDIATE;
    return D3DPRESENT_INTERVAL_DEFAULT;
}

bool s_FallbackLogged = false;

IDirect3D9* PluginGetD3D()
{
    return GetD3D9Object();
}

IDirect3DDevice9* PluginGetDevice()
{
    return GetD3D9Device();
}

D3D9PluginInterface s_PluginTable = {};
D3D9PluginInterface* s_PluginSlot = &s_PluginTable;

} // namespace

void ChooseD3D9PresentFormats(int32_t renderWidth, int32_t renderHeight, D3DFORMAT desktopFormat, bool windowed,
                              int32_t vSyncCount, int32_t sampleRequest, D3DPRESENT_PARAMETERS& params)
{
    const D3D9FormatCombination* best = nullptr;
    int bestScore = -1;
    if (const D3D9FormatCombinationList* list = GetD3D9FormatCombinations())
        for (const D3D9FormatCombination& candidate : list->combinations)
        {
            // A window shares the desktop's display mode, so its display format must match; in
            // full screen a mismatch merely costs a point below.
            if (candidate.windowed != windowed || (windowed && candidate.displayFormat != desktopFormat))
                continue;
            // Scores run from 0 to 3. With desktop and display X8R8G8B8, an A8R8G8B8 back buffer
            // gets 1 + 1 + 1 = 3, an X8R8G8B8 one 1 + 0 + 0 = 1.
            const int score = (candidate.displayFormat == desktopFormat ? 1 : 0) +
                              (candidate.backBufferFormat == AlphaVariant(candidate.displayFormat) ? 1 : 0) +
                              (HasAlpha(candidate.backBufferFormat) ? 1 : 0);
            if (score > bestScore)
            {
                best = &candidate;
                bestScore = score;
            }
        }

    if (!best)
    {
        // The combination list holds only formats the runtime accepted; this
        // guess may not be one, so a later creation failure can be traced here.
        if (!s_FallbackLogged)
        {
            LogMessage("No usable Direct3D 9 format combination fits this presentation; trying the desktop format "
                       "with a 16-bit depth buffer.",
                       0, __FILE__, __LINE__, 0x200);
            s_FallbackLogged = true;
        }
        params.backBufferFormat = desktopFormat;
        params.autoDepthStencilFormat = D3DFMT_D16;
        params.presentationInterval = 0;
        params.multiSampleType = D3DMULTISAMPLE_NONE;
        params.multiSampleQuality = 0;
        return;
    }

    params.backBufferFormat = best->backBufferFormat;
    params.autoDepthStencilFormat = best->depthFormats[0];
    params.presentationInterval = ChooseInterval(*best, windowed, vSyncCount);

    const int32_t allowed = ClampAntiAliasingToVideoMemory(
        renderWidth, renderHeight, GetD3D9FormatBits(best->backBufferFormat) / 8, GetD3D9FormatBits(desktopFormat) / 8,
        GetD3D9FormatBits(best->depthFormats[0]) / 8, sampleRequest);
    // The last entry that fits wins, so the largest is found only if the list ascends: with 2, 4,
    // 8 and 4 allowed, count ends as 4. It stays 0 when at most 1 is allowed.
    uint32_t count = 0;
    if (allowed > 1)
        for (uint32_t i = 0; i < best->sampleCountCount; ++i)
            if (best->sampleCounts[i] <= uint32_t(allowed))
                count = best->sampleCounts[i];
    params.multiSampleType = SampleCountToMultisampleType(count);
    params.multiSampleQuality = 0;
}

void RegisterD3D9PluginInterface()
{
    s_PluginTable.GetD3D = &PluginGetD3D;
    s_PluginTable.GetDevice = &PluginGetDevice;
    const uint32_t* w = kD3D9PluginInterfaceWords;
    // The registry gets the address of the slot, not of the table, so a reader follows two
    // pointers.
    if (PluginInterfaceRegistry* registry = GetPluginInterfaceRegistry())
        registry->RegisterInterface(PluginInterfaceId{w[0], w[1], w[2], w[3]}, &s_PluginSlot);
}

D3D9PluginInterface* GetD3D9PluginInterface()
{
    // Both function pointers are null until RegisterD3D9PluginInterface has run.
    return &s_PluginTable;
}
