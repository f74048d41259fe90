#include "FakeD3D9Runtime.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace
{

struct FakeState
{
    FakeD3D9Script script;
    FakeD3D9DeviceScript device;
    int queriesMade = 0;
    int liveQueries = 0;
    int getDataCalls = 0;
    size_t presentIndex = 0;
    int liveSurfaces = 0;
    std::vector<std::string> calls;
    bool recording = true;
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
    if (State().recording)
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
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, void* window, DWORD flags, D3DPRESENT_PARAMETERS* p,
                         IDirect3DDevice9** device) override;
};

FakeDirect3D9 s_Object;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define FAKE_DEFAULT_METHOD(Result, Name, Parameters) \
    Result Name Parameters override { return Result(); }

std::string Number(double value)
{
    std::string text = std::to_string(value);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// An object the runtime hands out with one reference: the last release
// counts it gone in its live count and records "name.Release".
template <typename Interface>
class FakeCounted : public Interface
{
public:
    FakeCounted(std::string name, int& live) : m_Name(std::move(name)), m_Live(live) { ++m_Live; }
    virtual ~FakeCounted() = default;
    const std::string& Name() const { return m_Name; }
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return uint32_t(++m_Refs); }
    uint32_t Release() override
    {
        const int left = --m_Refs;
        if (left == 0)
        {
            --m_Live;
            Record(m_Name + ".Release");
            delete this;
        }
        return uint32_t(left);
    }

private:
    std::string m_Name;
    int& m_Live;
    int m_Refs = 1;
};

class FakeQuery final : public FakeCounted<IDirect3DQuery9>
{
public:
    FakeQuery() : FakeCounted("query", State().liveQueries) {}
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    D3DQUERYTYPE GetType() override { return D3DQUERYTYPE_EVENT; }
    DWORD GetDataSize() override { return 0; }
    HRESULT Issue(DWORD flags) override
    {
        Record("query.Issue(" + std::to_string(flags) + ")");
        return State().device.issueFails ? D3DERR_INVALIDCALL : D3D_OK;
    }
    HRESULT GetData(void*, DWORD size, DWORD flags) override
    {
        ++State().getDataCalls;
        if (size != 0 || flags != D3DGETDATA_FLUSH)
            Record("query.GetData(bad arguments)");
        const int limit = State().device.pollsBeforeDone;
        if (limit < 0 || m_Polls++ < limit)
            return S_FALSE;
        return D3D_OK;
    }

private:
    int m_Polls = 0;
};

class FakeSurface final : public FakeCounted<IUnknown>
{
public:
    explicit FakeSurface(std::string name) : FakeCounted(std::move(name), State().liveSurfaces) {}
};

HRESULT NextResult(std::vector<HRESULT>& results)
{
    if (results.empty())
        return D3D_OK;
    const HRESULT result = results.front();
    results.erase(results.begin());
    return result;
}

// Every method answers a zero value; FakeDevice overrides what it records.
class FakeDeviceDefaults : public IDirect3DDevice9
{
public:
    IDIRECT3DDEVICE9_METHODS(FAKE_DEFAULT_METHOD)
};

#pragma GCC diagnostic pop

class FakeDevice final : public FakeDeviceDefaults
{
public:
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return uint32_t(++m_Refs); }
    uint32_t Release() override
    {
        Record("device.Release");
        const int left = --m_Refs;
        if (left == 0)
            delete this;
        return uint32_t(left);
    }
    HRESULT Present(const RECT* source, const RECT* destination, void* window, const void* dirty) override
    {
        Record(std::string("device.Present(") + (source || destination || window || dirty ? "rects" : "") + ")");
        FakeState& state = State();
        if (state.presentIndex < state.device.presentResults.size())
            return state.device.presentResults[state.presentIndex++];
        return D3D_OK;
    }
    HRESULT TestCooperativeLevel() override
    {
        Record("device.TestCooperativeLevel");
        return NextResult(State().device.cooperativeResults);
    }
    HRESULT Reset(D3DPRESENT_PARAMETERS* p) override
    {
        Record("device.Reset(" + std::to_string(p->backBufferWidth) + "," + std::to_string(p->backBufferHeight) +
               "," + std::to_string(p->windowed) + ")");
        return NextResult(State().device.resetResults);
    }
    HRESULT GetRenderTarget(DWORD index, void** surface) override
    {
        Record("device.GetRenderTarget(" + std::to_string(index) + ")");
        *surface = nullptr;
        if (State().device.noRenderTarget)
            return D3DERR_NOTFOUND;
        *surface = static_cast<IUnknown*>(new FakeSurface("backBuffer"));
        return D3D_OK;
    }
    HRESULT CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality,
                                      BOOL discard, void** surface, void**) override
    {
        Record("device.CreateDepthStencilSurface(" + std::to_string(w) + "," + std::to_string(h) + "," +
               std::to_string(format) + "," + std::to_string(samples) + "," + std::to_string(quality) + "," +
               std::to_string(discard) + ")");
        *surface = static_cast<IUnknown*>(new FakeSurface("depth"));
        return D3D_OK;
    }
    HRESULT CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality,
                               BOOL lockable, void** surface, void**) override
    {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        Record("device.CreateRenderTarget(" + size + "," + std::to_string(format) + "," + std::to_string(samples) +
               "," + std::to_string(quality) + "," + std::to_string(lockable) + ")");
        *surface = static_cast<IUnknown*>(new FakeSurface("target" + size + "s" + std::to_string(samples)));
        return D3D_OK;
    }
    HRESULT StretchRect(void* source, const RECT* sourceRect, void* destination, const RECT* destinationRect,
                        uint32_t filter) override
    {
        const auto name = [](void* surface) {
            return surface ? static_cast<FakeSurface*>(static_cast<IUnknown*>(surface))->Name() : std::string("null");
        };
        const auto rect = [](const RECT* r) {
            return r ? "[" + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) +
                           "," + std::to_string(r->bottom) + "]"
                     : std::string("whole");
        };
        Record("device.StretchRect(" + name(source) + rect(sourceRect) + "->" + name(destination) +
               rect(destinationRect) + "," + std::to_string(filter) + ")");
        return D3D_OK;
    }
    HRESULT SetRenderTarget(DWORD index, void* surface) override
    {
        Record("device.SetRenderTarget(" + std::to_string(index) + (surface ? ",surface)" : ",null)"));
        return D3D_OK;
    }
    HRESULT SetDepthStencilSurface(void* surface) override
    {
        Record(std::string("device.SetDepthStencilSurface(") + (surface ? "surface)" : "null)"));
        return D3D_OK;
    }
    HRESULT BeginScene() override
    {
        Record("device.BeginScene");
        return D3D_OK;
    }
    HRESULT EndScene() override
    {
        Record("device.EndScene");
        return D3D_OK;
    }
    HRESULT Clear(DWORD count, const D3DRECT*, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override
    {
        char text[96];
        std::snprintf(text, sizeof(text), "device.Clear(%u,%u,%08x,%s,%u)", count, flags, color, Number(z).c_str(),
                      stencil);
        Record(text);
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT9* v) override
    {
        Record("device.SetViewport(" + std::to_string(v->x) + "," + std::to_string(v->y) + "," +
               std::to_string(v->width) + "," + std::to_string(v->height) + "," + Number(v->minZ) + "," +
               Number(v->maxZ) + ")");
        return D3D_OK;
    }
    HRESULT SetScissorRect(const RECT* r) override
    {
        Record("device.SetScissorRect(" + std::to_string(r->left) + "," + std::to_string(r->top) + "," +
               std::to_string(r->right) + "," + std::to_string(r->bottom) + ")");
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        Record("device.SetRenderState(" + std::to_string(state) + "," + std::to_string(value) + ")");
        return D3D_OK;
    }
    HRESULT SetVertexShader(void* shader) override
    {
        Record(std::string("device.SetVertexShader(") + (shader ? "shader" : "null") + ")");
        return D3D_OK;
    }
    HRESULT SetPixelShader(void* shader) override
    {
        Record(std::string("device.SetPixelShader(") + (shader ? "shader" : "null") + ")");
        return D3D_OK;
    }
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override
    {
        std::string text = "device.SetVertexShaderConstantF(" + std::to_string(start) + "," + std::to_string(count);
        for (UINT i = 0; i < count * 4; ++i)
            text += "," + Number(data[i]);
        Record(text + ")");
        return D3D_OK;
    }
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override
    {
        Record("device.CreateQuery(" + std::to_string(type) + ")");
        if (!query)
            return type == State().device.missingQueryType ? D3DERR_NOTAVAILABLE : D3D_OK;
        *query = nullptr;
        if (State().device.createQueryFails)
            return D3DERR_NOTAVAILABLE;
        ++State().queriesMade;
        *query = new FakeQuery();
        return D3D_OK;
    }

private:
    int m_Refs = 1;
};

HRESULT FakeDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, void* window, DWORD flags,
                                    D3DPRESENT_PARAMETERS* p, IDirect3DDevice9** device)
{
    Record("d3d.CreateDevice(" + std::to_string(adapter) + "," + std::to_string(type) + "," +
           (window ? "window" : "null") + "," + std::to_string(flags) + "," + std::to_string(p->backBufferWidth) +
           "x" + std::to_string(p->backBufferHeight) + "," + std::to_string(p->backBufferFormat) + "," +
           std::to_string(p->windowed) + "," + std::to_string(p->presentationInterval) + "," +
           std::to_string(p->multiSampleType) + ")");
    *device = nullptr;
    if (State().script.createDeviceResult != D3D_OK)
        return State().script.createDeviceResult;
    *device = new FakeDevice();
    return D3D_OK;
}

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

FakeD3D9DeviceScript& FakeD3D9GetDeviceScript()
{
    return State().device;
}

IDirect3DDevice9* FakeD3D9MakeDevice()
{
    return new FakeDevice();
}

int FakeD3D9QueriesMade()
{
    return State().queriesMade;
}

int FakeD3D9LiveQueries()
{
    return State().liveQueries;
}

void FakeD3D9Note(const std::string& line)
{
    Record(line);
}

int FakeD3D9LiveSurfaces()
{
    return State().liveSurfaces;
}

int FakeD3D9GetDataCalls()
{
    return State().getDataCalls;
}

void FakeD3D9SetRecording(bool on)
{
    State().recording = on;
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
