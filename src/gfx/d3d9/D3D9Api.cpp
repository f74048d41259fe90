/*
 * Starts and stops Direct3D 9 and answers questions about its formats, sample counts and result
 * codes. Start-up runs in a fixed order: library, entry point, Direct3D object, adapter, device
 * type, format list, with later steps using what earlier ones left in the shared state. A failure
 * undoes the finished steps in reverse, and the library goes last because the object's code lives
 * in it. The accessors read the shared state as it stands and take no lock.
 */
#include "gfx/d3d9/D3D9Api.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d9/D3D9Formats.h"
#include "gfx/device/DeviceSelection.h"
#include "platform/d3d/D3DRuntimeLibraries.h"

#include <cstdio>
#include <new>

namespace
{

constexpr const char* kCreateEntry = "Direct3DCreate9";

D3D9Api s_Api;

void Log(const String& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

// The Direct3D object must be released before this runs, since its code is in the library.
void Unload()
{
    FreeD3D9RuntimeLibrary();
    s_Api.library = nullptr;
}

void FreeCombinations()
{
    if (!s_Api.combinations)
        return;
    // The list was built by placement new in tagged memory, so its destructor is called by hand
    // before the memory goes back under the category it was allocated with.
    s_Api.combinations->~D3D9FormatCombinationList();
    FreeTagged(s_Api.combinations, MemoryCategory(68));
    s_Api.combinations = nullptr;
}

struct ErrorName
{
    HRESULT code;
    const char* name;
};
// D3D9ErrorText searches this from the top for an exact match, so a code absent here is shown as a
// number.
constexpr ErrorName kErrorNames[27] = {
    {D3D_OK, "D3D_OK"},
    {D3DOK_NOAUTOGEN, "D3DOK_NOAUTOGEN"},
    {D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT"},
    {D3DERR_UNSUPPORTEDCOLOROPERATION, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {D3DERR_UNSUPPORTEDCOLORARG, "D3DERR_UNSUPPORTEDCOLORARG"},
    {D3DERR_UNSUPPORTEDALPHAOPERATION, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {D3DERR_UNSUPPORTEDALPHAARG, "D3DERR_UNSUPPORTEDALPHAARG"},
    {D3DERR_TOOMANYOPERATIONS, "D3DERR_TOOMANYOPERATIONS"},
    {D3DERR_CONFLICTINGTEXTUREFILTER, "D3DERR_CONFLICTINGTEXTUREFILTER"},
    {D3DERR_UNSUPPORTEDFACTORVALUE, "D3DERR_UNSUPPORTEDFACTORVALUE"},
    {D3DERR_CONFLICTINGRENDERSTATE, "D3DERR_CONFLICTINGRENDERSTATE"},
    {D3DERR_UNSUPPORTEDTEXTUREFILTER, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {D3DERR_CONFLICTINGTEXTUREPALETTE, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR"},
    {D3DERR_NOTFOUND, "D3DERR_NOTFOUND"},
    {D3DERR_MOREDATA, "D3DERR_MOREDATA"},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
    {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
    {D3DERR_INVALIDDEVICE, "D3DERR_INVALIDDEVICE"},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
    {D3DERR_DRIVERINVALIDCALL, "D3DERR_DRIVERINVALIDCALL"},
    {D3DERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {E_FAIL, "E_FAIL"},
};

} // namespace

D3D9Api& GetD3D9Api()
{
    return s_Api;
}

bool InitializeD3D9(D3DDEVTYPE deviceType)
{
    s_Api.deviceType = deviceType;
    const int32_t requested = GetGraphicsDeviceOptions().adapterIndex;
    // A negative index selects adapter 0. The upper bound can only be checked once the Direct3D
    // object exists.
    s_Api.adapter = requested < 0 ? 0 : UINT(requested);

    String error;
    s_Api.library = LoadD3D9RuntimeLibrary(error);
    if (!s_Api.library)
    {
        Log(FormatString("The Direct3D 9 library %s was not found (%s).", GetD3D9LibraryName(), error.c_str()),
            __LINE__);
        return false;
    }
    auto create = reinterpret_cast<PFN_DIRECT3D_CREATE9>(GetD3DRuntimeExport(s_Api.library, kCreateEntry));
    if (!create)
    {
        Log(FormatString("The Direct3D 9 library has no %s entry point.", kCreateEntry), __LINE__);
        Unload();
        return false;
    }
    s_Api.d3d = create(D3D_SDK_VERSION);
    if (!s_Api.d3d)
    {
        Log("Creating the Direct3D 9 object failed.", __LINE__);
        Unload();
        return false;
    }

    // With two adapters, a request for index 3 falls back to 0 instead of failing; the calls below
    // need an index under the count.
    if (s_Api.adapter >= s_Api.d3d->GetAdapterCount())
        s_Api.adapter = 0;

    D3DDISPLAYMODE mode = {};
    HRESULT result = s_Api.d3d->GetAdapterDisplayMode(s_Api.adapter, &mode);
    if (!Succeeded(result))
    {
        Log(FormatString("Reading the display mode of Direct3D 9 adapter %u failed (%s).", s_Api.adapter,
                         D3D9ErrorText(result)),
            __LINE__);
        SafeRelease(s_Api.d3d);
        Unload();
        return false;
    }
    // Asks for a windowed device (the final 1) whose back buffer has the desktop's own format, so
    // the current display mode decides whether the adapter passes.
    result = s_Api.d3d->CheckDeviceType(s_Api.adapter, deviceType, mode.format, mode.format, 1);
    if (!Succeeded(result))
    {
        Log(FormatString("The Direct3D 9 adapter %u has no device of type %u for its display format %u (%s).",
                         s_Api.adapter, deviceType, mode.format, D3D9ErrorText(result)),
            __LINE__);
        SafeRelease(s_Api.d3d);
        Unload();
        return false;
    }

    void* memory = AllocateTagged(sizeof(D3D9FormatCombinationList), MemoryCategory(68), 16, __FILE__, __LINE__);
    // When memory runs out the list stays null, and the test below takes the same exit as for an
    // adapter with no usable format; FreeCombinations handles both.
    s_Api.combinations = memory ? new (memory) D3D9FormatCombinationList() : nullptr;
    if (!s_Api.combinations || !EnumerateD3D9Formats(s_Api.d3d, s_Api.adapter, deviceType, *s_Api.combinations))
    {
        Log(FormatString("The Direct3D 9 adapter %u offers no usable display, back-buffer and depth format.",
                         s_Api.adapter),
            __LINE__);
        FreeCombinations();
        SafeRelease(s_Api.d3d);
        Unload();
        return false;
    }
    return true;
}

void ShutdownD3D9()
{
    // Unloading the library any earlier would leave the object's Release calling into code that is
    // no longer mapped. The device pointer is not touched here.
    FreeCombinations();
    SafeRelease(s_Api.d3d);
    if (s_Api.library)
        Unload();
}

IDirect3D9* GetD3D9Object()
{
    return s_Api.d3d;
}

const D3D9FormatCombinationList* GetD3D9FormatCombinations()
{
    return s_Api.combinations;
}

D3DFORMAT GetD3D9DefaultDisplayFormat()
{
    // Unknown until InitializeD3D9 has built the list, and again after shutdown.
    return s_Api.combinations ? s_Api.combinations->defaultDisplayFormat : D3DFMT_UNKNOWN;
}

IDirect3DDevice9* GetD3D9Device()
{
    return s_Api.device;
}

int GetD3D9FormatBits(D3DFORMAT format)
{
    // Block-compressed formats count their average: a DXT1 block holds 4 x 4 pixels in 8 bytes, 64
    // / 16 = 4 bits, and a DXT5 block takes 16 bytes, which gives 8. kD3D9FormatNULL counts 0
    // without a log line, as D3DFMT_UNKNOWN does.
    switch (format)
    {
    case D3DFMT_UNKNOWN:
    case kD3D9FormatNULL:
        return 0;
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F:
    case kD3D9FormatINTZ:
        return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_D16:
    case D3DFMT_L16:
    case D3DFMT_R16F:
    case kD3D9FormatDF16:
        return 16;
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_DXT3:
    case D3DFMT_DXT5:
        return 8;
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F:
        return 64;
    case D3DFMT_A32B32G32R32F:
        return 128;
    case D3DFMT_DXT1:
        return 4;
    default:
        Log(FormatString("Unknown Direct3D 9 format %u; counting it as 32 bits per pixel.", format), __LINE__);
        return 32;
    }
}

int GetDepthFormatStencilBits(D3DFORMAT format)
{
    // kD3D9FormatINTZ counts 8 stencil bits like D3DFMT_D24S8. Formats not listed, colour formats
    // included, give 0 without a log line.
    switch (format)
    {
    case D3DFMT_D24S8:
    case kD3D9FormatINTZ:
        return 8;
    case D3DFMT_D24X4S4:
        return 4;
    case D3DFMT_D15S1:
        return 1;
    default:
        return 0;
    }
}

D3DMULTISAMPLE_TYPE SampleCountToMultisampleType(uint32_t count)
{
    // A count of 1 must not reach the cast below: Direct3D 9 gives the value 1 to
    // D3DMULTISAMPLE_NONMASKABLE, which is a different mode.
    if (count <= 1)
        return D3DMULTISAMPLE_NONE;
    // From 2 to 16 the enum value equals the count, so 4 becomes D3DMULTISAMPLE_4_SAMPLES.
    if (count <= 16)
        return D3DMULTISAMPLE_TYPE(count);
    Log(FormatString("%u samples cannot be asked of Direct3D 9; drawing without multisampling.", count), __LINE__);
    return D3DMULTISAMPLE_NONE;
}

const char* D3D9ErrorText(HRESULT code)
{
    for (const ErrorName& entry : kErrorNames)
        if (entry.code == code)
            return entry.name;
    // One buffer per thread: the render thread and the main thread both log.
    thread_local char buffer[32];
    // A code of 1 gives 0x00000001, ten characters and the terminator, which fits the buffer. Two
    // unknown codes in one log line would both show the later number.
    std::snprintf(buffer, sizeof(buffer), "0x%08x", uint32_t(code));
    return buffer;
}
