/*
 * Finds out which display, back-buffer, depth and sample-count combinations an adapter supports.
 * EnumerateD3D9Formats gathers the distinct display formats from the adapter's modes, then
 * BuildFormatCombinations tests each against the back-buffer candidates, full screen and windowed,
 * and appends those that pass. Existing entries in the list are not cleared.
 */
#include "gfx/d3d9/D3D9Formats.h"

#include <initializer_list>

namespace
{

bool IsCountedModeFormat(D3DFORMAT format)
{
    // The range relies on the enum's numeric order: 20 (R8G8B8) to 26 (A4R4G4B4) takes in the
    // 32-bit, 565 and 1555 formats between them.
    return (format >= D3DFMT_R8G8B8 && format <= D3DFMT_A4R4G4B4) || format == D3DFMT_X4R4G4B4 ||
           format == D3DFMT_A2B10G10R10 || format == D3DFMT_A2R10G10B10;
}

void BuildFormatCombinations(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE deviceType, const D3DCAPS9& caps,
                             const D3DFORMAT* displayFormats, int displayFormatCount,
                             D3D9FormatCombinationList& list)
{
    for (int d = 0; d < displayFormatCount; ++d)
    {
        const D3DFORMAT display = displayFormats[d];
        for (D3DFORMAT backBuffer : kD3D9BackBufferCandidates)
            for (BOOL windowed : {0, 1})
            {
                if (!Succeeded(d3d->CheckDeviceType(adapter, deviceType, display, backBuffer, windowed)))
                    continue;
                D3D9FormatCombination record;
                record.displayFormat = display;
                record.backBufferFormat = backBuffer;
                record.windowed = windowed != 0;
                record.presentationIntervals = caps.presentationIntervals;
                // A depth format must be usable with the display format and also match this back
                // buffer; passing one test is not enough.
                for (D3DFORMAT depth : kD3D9DepthCandidates)
                    if (Succeeded(d3d->CheckDeviceFormat(adapter, deviceType, display, D3DUSAGE_DEPTHSTENCIL,
                                                         D3DRTYPE_SURFACE, depth)) &&
                        Succeeded(d3d->CheckDepthStencilMatch(adapter, deviceType, display, backBuffer, depth)))
                        record.depthFormats[record.depthFormatCount++] = depth;
                // A combination without any depth format is dropped.
                if (record.depthFormatCount == 0)
                    continue;
                // Entry 0 means no multisampling and is always first. The loop starts at 2 because
                // type 1 is the non-maskable kind, not a count; with 2 to 16 a record holds at
                // most 16 entries.
                record.sampleCounts[record.sampleCountCount++] = 0;
                for (uint32_t n = 2; n <= 16; ++n)
                    if (Succeeded(d3d->CheckDeviceMultiSampleType(adapter, deviceType, backBuffer, windowed,
                                                                  D3DMULTISAMPLE_TYPE(n), nullptr)))
                        record.sampleCounts[record.sampleCountCount++] = n;
                list.combinations.PushBack(record);
            }
    }
}

} // namespace

bool EnumerateD3D9Formats(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE deviceType, D3D9FormatCombinationList& list)
{
    list.defaultDisplayFormat = D3DFMT_UNKNOWN;
    // The set of display formats met, in the order first met.
    D3DFORMAT displayFormats[16] = {};
    int displayFormatCount = 0;
    for (D3DFORMAT candidate : kD3D9DisplayFormatCandidates)
    {
        const UINT modes = d3d->GetAdapterModeCount(adapter, candidate);
        for (UINT m = 0; m < modes; ++m)
        {
            D3DDISPLAYMODE mode = {};
            if (!Succeeded(d3d->EnumAdapterModes(adapter, candidate, m, &mode)))
                continue;
            if (mode.width < 512 || mode.height < 384 || !IsCountedModeFormat(mode.format))
                continue;
            bool known = false;
            for (int i = 0; i < displayFormatCount; ++i)
                known = known || displayFormats[i] == mode.format;
            // Formats beyond the array's 16 places are ignored.
            if (!known && displayFormatCount < 16)
                displayFormats[displayFormatCount++] = mode.format;
            // The first candidate with an acceptable mode wins: if X8R8G8B8 and X1R5G5B5 have
            // none, R5G6B5 becomes the default.
            if (list.defaultDisplayFormat == D3DFMT_UNKNOWN)
                list.defaultDisplayFormat = candidate;
        }
    }
    if (list.defaultDisplayFormat == D3DFMT_UNKNOWN)
        list.defaultDisplayFormat = D3DFMT_X8R8G8B8;

    D3DCAPS9 caps = {};
    // On this failure the default display format is already set, but no combination has been
    // added.
    if (!Succeeded(d3d->GetDeviceCaps(adapter, deviceType, &caps)))
        return false;
    BuildFormatCombinations(d3d, adapter, deviceType, caps, displayFormats, displayFormatCount, list);
    return !list.combinations.empty();
}
