#include "FakeD3D9Runtime.h"

#include <cstring>

namespace
{

struct FakeState
{
    FakeD3D9Script script;
    std::vector<std::string> calls;
    int refs = -1;
    UINT sdkVersion = 0;
};

FakeState& State()
{
    static FakeState state;
    return state;
}

void Record(const std::string& call)
{
    State().calls.push_back(call);
}

HRESULT Answer(bool accepted)
{
    return accepted ? D3D_OK : D3DERR_NOTAVAILABLE;
}

class FakeDirect3D9 final : public IDirect3D9
{
public:
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return uint32_t(++State().refs); }
    uint32_t Release() override
    {
        Record("d3d.Release");
        return uint32_t(--State().refs);
    }
    HRESULT RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
    UINT GetAdapterCount() override { return State().script.adapterCount; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override
    {
        Record("d3d.GetAdapterIdentifier(" + std::to_string(adapter) + "," + std::to_string(flags) + ")");
        *identifier = State().script.identifier;
        return D3D_OK;
    }
    UINT GetAdapterModeCount(UINT, D3DFORMAT format) override
    {
        const auto& modes = State().script.modes;
        const auto found = modes.find(format);
        return found == modes.end() ? 0 : UINT(found->second.size());
    }
    HRESULT EnumAdapterModes(UINT, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override
    {
        const auto& modes = State().script.modes;
        const auto found = modes.find(format);
        if (found == modes.end() || mode >= found->second.size())
            return D3DERR_INVALIDCALL;
        *out = found->second[mode];
        return D3D_OK;
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        Record("d3d.GetAdapterDisplayMode(" + std::to_string(adapter) + ")");
        *mode = State().script.displayMode;
        return State().script.displayModeResult;
    }
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                            BOOL windowed) override
    {
        Record("d3d.CheckDeviceType(" + std::to_string(adapter) + "," + std::to_string(type) + "," +
               std::to_string(display) + "," + std::to_string(backBuffer) + "," + std::to_string(windowed) + ")");
        const auto& check = State().script.deviceType;
        return Answer(!check || check(type, display, backBuffer, windowed));
    }
    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT display, DWORD usage, D3DRESOURCETYPE type,
                              D3DFORMAT format) override
    {
        const auto& check = State().script.deviceFormat;
        return Answer(!check || check(display, usage, type, format));
    }
    HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT surface, BOOL windowed, D3DMULTISAMPLE_TYPE type,
                                       DWORD* quality) override
    {
        if (quality)
            *quality = 1;
        const auto& check = State().script.multiSample;
        return Answer(check ? check(surface, windowed, type) : type == 2 || type == 4);
    }
    HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT display, D3DFORMAT backBuffer,
                                   D3DFORMAT depth) override
    {
        const auto& check = State().script.depthStencilMatch;
        return Answer(!check || check(display, backBuffer, depth));
    }
    HRESULT CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override { return D3D_OK; }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        Record("d3d.GetDeviceCaps(" + std::to_string(adapter) + "," + std::to_string(type) + ")");
        *caps = State().script.caps;
        return State().script.capsResult;
    }
    void* GetAdapterMonitor(UINT) override { return State().script.monitor; }
    HRESULT CreateDevice(UINT, D3DDEVTYPE, void*, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9** device) override
    {
        *device = nullptr;
        return D3DERR_NOTAVAILABLE;
    }
};

FakeDirect3D9 s_Object;

} // namespace

extern "C" __attribute__((visibility("default"))) IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    FakeState& state = State();
    state.sdkVersion = sdkVersion;
    Record("Direct3DCreate9(" + std::to_string(sdkVersion) + ")");
    if (state.script.createFails)
        return nullptr;
    state.refs = 1;
    return &s_Object;
}

FakeD3D9Script& FakeD3D9GetScript()
{
    return State().script;
}

void FakeD3D9Reset()
{
    State() = FakeState{};
    FakeD3D9Script& script = State().script;
    script.caps.presentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    script.caps.maxTextureWidth = script.caps.maxTextureHeight = 4096;
    script.caps.pixelShaderVersion = 0xffff0300;
    script.caps.vertexShaderVersion = 0xfffe0300;
    script.caps.maxSimultaneousTextures = 8;
    script.caps.simultaneousRenderTargets = 4;
    std::strcpy(script.identifier.description, "Fake Direct3D 9 Adapter");
    std::strcpy(script.identifier.driver, "fake9.dll");
    script.identifier.vendorId = 0x8086;
    script.identifier.deviceId = 0x42;
    script.identifier.driverVersion = (int64_t(0x0008000F) << 32) | 0x000B0001;
}

const std::vector<std::string>& FakeD3D9Calls()
{
    return State().calls;
}

int FakeD3D9ObjectRefs()
{
    return State().refs;
}

UINT FakeD3D9SdkVersion()
{
    return State().sdkVersion;
}
