#pragma once

#include "platform/d3d/D3D9Api.h"

#include <cstdint>

// The process-wide Direct3D 9 state: one library, one IDirect3D9 object and
// one device, with the format combinations the start-up found usable. Every
// part of the back end reaches Direct3D 9 through these accessors; a member is
// null while absent.

// The most depth formats and sample counts one combination can hold: six
// depth candidates, and no multisampling plus the counts 2 to 16.
constexpr int kD3D9MaxDepthFormats = 6;
constexpr int kD3D9MaxSampleCounts = 16;

// One usable (display format, back-buffer format, windowed) triple with the
// depth formats and sample counts that go with it. The lists are inline so
// records copy by value.
struct D3D9FormatCombination
{
    D3DFORMAT displayFormat = D3DFMT_UNKNOWN;
    D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
    bool windowed = false;
    // Bit 0 interval one, bit 1 interval two, bit 31 immediate.
    uint32_t presentationIntervals = 0;
    // In candidate order; never empty in a kept record.
    D3DFORMAT depthFormats[kD3D9MaxDepthFormats] = {};
    uint32_t depthFormatCount = 0;
    // 0 first, then the accepted counts from 2 to 16 ascending.
    uint32_t sampleCounts[kD3D9MaxSampleCounts] = {};
    uint32_t sampleCountCount = 0;
};

struct D3D9FormatCombinationList;

struct D3D9Api
{
    void* library = nullptr;
    IDirect3D9* d3d = nullptr;
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    UINT adapter = 0;
    D3D9FormatCombinationList* combinations = nullptr;
    IDirect3DDevice9* device = nullptr;
    // The parameters of the last create or reset, kept for later resets.
    D3DPRESENT_PARAMETERS presentParams = {};
    // Windowed as of the last create or reset that got that far.
    bool presentationWindowed = true;
    // The format of the back-buffer depth surface.
    D3DFORMAT currentDepthFormat = D3DFMT_UNKNOWN;
    // Read while the presentation is windowed, reused while full screen.
    D3DDISPLAYMODE desktopMode = {};
    void* deviceWindow = nullptr;
    // The render size differs from the back-buffer size.
    bool usesIntermediateTarget = false;
    bool depthBound = false;
    // The format of the bound depth surface (unknown while none is bound);
    // the back buffer's own depth format stays in currentDepthFormat, so a
    // reset after binding a target without depth still makes its depth.
    D3DFORMAT boundDepthFormat = D3DFMT_UNKNOWN;
};
D3D9Api& GetD3D9Api();

// Loads the library, makes the IDirect3D9 object for the adapter of the
// device options and lists the usable format combinations. False after one
// log line, with everything made so far released and the library unloaded.
bool InitializeD3D9(D3DDEVTYPE deviceType);
// Frees the combinations, releases the object and unloads the library; each
// step is skipped when its object is absent.
void ShutdownD3D9();

IDirect3D9* GetD3D9Object();
const D3D9FormatCombinationList* GetD3D9FormatCombinations();
D3DFORMAT GetD3D9DefaultDisplayFormat();
IDirect3DDevice9* GetD3D9Device();

// Bits per pixel of a format; an unknown one logs and counts 32.
int GetD3D9FormatBits(D3DFORMAT format);
int GetDepthFormatStencilBits(D3DFORMAT format);
// 0 and 1 are no multisampling, 2 to 16 their own type; anything else logs
// and gives none.
D3DMULTISAMPLE_TYPE SampleCountToMultisampleType(uint32_t count);
// The name of a result code, or its number (in a buffer of the calling
// thread that the next unknown code overwrites).
const char* D3D9ErrorText(HRESULT code);
