#include "FakeD3D11Runtime.h"

#include <cstdio>
#include <memory>

#pragma GCC diagnostic ignored "-Wunused-parameter"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#define FAKE_DEFAULT_METHOD(Result, Name, Parameters) \
    Result Name Parameters override { return Result(); }

namespace
{

class FakeObject;

struct FakeState
{
    FakeD3D11Script script;
    std::vector<std::string> calls;
    std::vector<FakeCreateDeviceCall> createCalls;
    std::vector<std::unique_ptr<FakeObject>> objects;
    int overReleases = 0;
    std::string factoryEntry;
    std::map<std::string, int> made;
};

FakeState& State()
{
    static FakeState state;
    return state;
}

void Record(const std::string& text)
{
    State().calls.push_back(text);
}

// Reference counting shared by every interface an object offers. Objects are
// kept until the next reset, so a count can be read after it reached 0.
class FakeObject
{
public:
    explicit FakeObject(std::string name, int refs) : m_Name(std::move(name)), m_Refs(refs) {}
    virtual ~FakeObject() = default;
    virtual const void* Interface() const = 0;
    const std::string& Name() const { return m_Name; }
    int Refs() const { return m_Refs; }
    uint32_t AddRefImpl() { return uint32_t(++m_Refs); }
    uint32_t ReleaseImpl()
    {
        Record(m_Name + ".Release");
        if (m_Refs == 0)
        {
            ++State().overReleases;
            return 0;
        }
        return uint32_t(--m_Refs);
    }

private:
    std::string m_Name;
    int m_Refs;
};

template <typename T, typename... Arguments>
T* Make(Arguments&&... arguments)
{
    T* object = new T(std::forward<Arguments>(arguments)...);
    State().objects.emplace_back(object);
    return object;
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

#define FAKE_UNKNOWN_REFS                                        \
    uint32_t AddRef() override { return AddRefImpl(); }          \
    uint32_t Release() override { return ReleaseImpl(); }

struct DefaultFactory : IDXGIFactory2
{
    IDXGIOBJECT_METHODS(FAKE_DEFAULT_METHOD)
    IDXGIFACTORY_METHODS(FAKE_DEFAULT_METHOD)
    IDXGIFACTORY1_METHODS(FAKE_DEFAULT_METHOD)
    IDXGIFACTORY2_METHODS(FAKE_DEFAULT_METHOD)
};
struct DefaultAdapter : IDXGIAdapter
{
    IDXGIOBJECT_METHODS(FAKE_DEFAULT_METHOD)
    IDXGIADAPTER_METHODS(FAKE_DEFAULT_METHOD)
};
struct DefaultOutput : IDXGIOutput
{
    IDXGIOBJECT_METHODS(FAKE_DEFAULT_METHOD)
    IDXGIOUTPUT_METHODS(FAKE_DEFAULT_METHOD)
};
struct DefaultDxgiDevice : IDXGIDevice
{
    IDXGIOBJECT_METHODS(FAKE_DEFAULT_METHOD)
    IDXGIDEVICE_METHODS(FAKE_DEFAULT_METHOD)
};
struct DefaultDevice : ID3D11Device2
{
    ID3D11DEVICE_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11DEVICE1_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11DEVICE2_METHODS(FAKE_DEFAULT_METHOD)
};
struct DefaultContext : ID3D11DeviceContext2
{
    ID3D11DEVICECHILD_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11DEVICECONTEXT_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11DEVICECONTEXT1_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11DEVICECONTEXT2_METHODS(FAKE_DEFAULT_METHOD)
};
struct DefaultQuery : ID3D11Query
{
    ID3D11DEVICECHILD_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11ASYNCHRONOUS_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11QUERY_METHODS(FAKE_DEFAULT_METHOD)
};

class FakeFactory;

class FakeOutput final : public FakeObject, public DefaultOutput
{
public:
    FakeOutput(int adapter, int index)
        : FakeObject("output" + std::to_string(adapter) + "." + std::to_string(index), 1), m_Index(index)
    {
    }
    const void* Interface() const override { return static_cast<const IDXGIOutput*>(this); }
    FAKE_UNKNOWN_REFS
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDXGIObject || iid == IID_IDXGIOutput)
        {
            AddRefImpl();
            *object = static_cast<IDXGIOutput*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override
    {
        Record(Name() + ".GetDesc");
        if (!desc)
            return E_INVALIDARG;
        *desc = {};
        const std::string text = "\\\\.\\DISPLAY" + std::to_string(m_Index + 1);
        for (size_t i = 0; i < text.size() && i < 31; ++i)
            desc->deviceName[i] = char16_t(text[i]);
        desc->attachedToDesktop = 1;
        desc->desktopCoordinates = {m_Index * 1920, 0, m_Index * 1920 + 1920, 1080};
        return S_OK;
    }

private:
    int m_Index;
};

class FakeAdapter final : public FakeObject, public DefaultAdapter
{
public:
    FakeAdapter(int index, const FakeAdapterScript& script, FakeFactory* factory, int refs)
        : FakeObject(index < 0 ? std::string("warpAdapter") : "adapter" + std::to_string(index), refs),
          m_Index(index), m_Script(script), m_Factory(factory)
    {
    }
    const void* Interface() const override { return static_cast<const IDXGIAdapter*>(this); }
    int Index() const { return m_Index; }
    FAKE_UNKNOWN_REFS
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDXGIObject || iid == IID_IDXGIAdapter)
        {
            AddRefImpl();
            *object = static_cast<IDXGIAdapter*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT GetParent(const GUID& iid, void** parent) override;
    HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override
    {
        Record(Name() + ".EnumOutputs(" + std::to_string(index) + ")");
        if (!output)
            return E_INVALIDARG;
        *output = nullptr;
        if (int(index) >= m_Script.outputCount)
            return DXGI_ERROR_NOT_FOUND;
        *output = Make<FakeOutput>(m_Index, int(index));
        return S_OK;
    }
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override
    {
        Record(Name() + ".GetDesc");
        if (!desc)
            return E_INVALIDARG;
        *desc = {};
        for (size_t i = 0; i < m_Script.description.size() && i < 127; ++i)
            desc->description[i] = m_Script.description[i];
        desc->vendorId = m_Script.vendorId;
        desc->deviceId = m_Script.deviceId;
        desc->dedicatedVideoMemory = m_Script.dedicatedVideoMemory;
        desc->dedicatedSystemMemory = m_Script.dedicatedSystemMemory;
        desc->sharedSystemMemory = m_Script.sharedSystemMemory;
        desc->adapterLuid = m_Script.luid;
        return S_OK;
    }

private:
    int m_Index;
    FakeAdapterScript m_Script;
    FakeFactory* m_Factory;
};

class FakeFactory final : public FakeObject, public DefaultFactory
{
public:
    FakeFactory(std::string name, int refs) : FakeObject(std::move(name), refs) {}
    const void* Interface() const override { return static_cast<const IDXGIFactory*>(this); }
    FAKE_UNKNOWN_REFS
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        Record(Name() + ".QueryInterface(" + Hex(iid.data1) + ")");
        const bool newer = iid == IID_IDXGIFactory1 || iid == IID_IDXGIFactory2;
        if (iid == IID_IUnknown || iid == IID_IDXGIObject || iid == IID_IDXGIFactory ||
            (newer && State().script.hasFactory2))
        {
            AddRefImpl();
            *object = static_cast<IDXGIFactory2*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override
    {
        Record(Name() + ".EnumAdapters(" + std::to_string(index) + ")");
        if (!adapter)
            return E_INVALIDARG;
        *adapter = nullptr;
        if (index >= State().script.adapters.size())
            return DXGI_ERROR_NOT_FOUND;
        *adapter = Make<FakeAdapter>(int(index), State().script.adapters[index], this, 1);
        return S_OK;
    }
    BOOL IsWindowedStereoEnabled() override
    {
        Record(Name() + ".IsWindowedStereoEnabled");
        return State().script.windowedStereo ? 1 : 0;
    }
};

HRESULT FakeAdapter::GetParent(const GUID& iid, void** parent)
{
    Record(Name() + ".GetParent");
    if (!parent)
        return E_INVALIDARG;
    *parent = nullptr;
    if (!m_Factory)
        m_Factory = Make<FakeFactory>("implicitFactory", 0);
    return m_Factory->QueryInterface(iid, parent);
}

class FakeQuery final : public FakeObject, public DefaultQuery
{
public:
    explicit FakeQuery(const D3D11_QUERY_DESC& desc)
        : FakeObject("query" + std::to_string(desc.query), 1), m_Desc(desc)
    {
    }
    const void* Interface() const override { return static_cast<const ID3D11Query*>(this); }
    FAKE_UNKNOWN_REFS
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        if (object)
            *object = nullptr;
        return E_NOINTERFACE;
    }
    void GetDesc(D3D11_QUERY_DESC* desc) override
    {
        if (desc)
            *desc = m_Desc;
    }

private:
    D3D11_QUERY_DESC m_Desc;
};

// A device child that keeps the description it was made with, its debug
// name and, for buffers, the bytes last written through a map.
template <class Base, class Desc> class FakeChild final : public FakeObject, public Base
{
public:
    FakeChild(const std::string& kind, const Desc& made, bool madeAsVersion1 = false)
        : FakeObject(kind + std::to_string(++State().made[kind]), 1), desc(made), version1(madeAsVersion1)
    {
    }
    const void* Interface() const override { return static_cast<const Base*>(this); }
    FAKE_UNKNOWN_REFS
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        if (object)
            *object = nullptr;
        return E_NOINTERFACE;
    }
    void GetDevice(ID3D11Device** device) override
    {
        if (device)
            *device = nullptr;
    }
    HRESULT GetPrivateData(const GUID&, UINT*, void*) override { return E_FAIL; }
    HRESULT SetPrivateData(const GUID& name, UINT size, const void* data) override
    {
        if (name == WKPDID_D3DDebugObjectName && data)
            debugName.assign(static_cast<const char*>(data), size);
        return S_OK;
    }
    HRESULT SetPrivateDataInterface(const GUID&, const IUnknown*) override { return S_OK; }

    Desc desc;
    bool version1;
    std::string debugName;
    std::vector<uint8_t> contents;
    bool mapped = false;
};

struct FakeBufferBase : ID3D11Buffer
{
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override
    {
        if (dimension)
            *dimension = 1;
    }
    void SetEvictionPriority(UINT) override {}
    UINT GetEvictionPriority() override { return 0; }
    void GetDesc(D3D11_BUFFER_DESC* desc) override;
};
struct FakeBlendBase : ID3D11BlendState1
{
    void GetDesc(D3D11_BLEND_DESC*) override {}
    void GetDesc1(D3D11_BLEND_DESC1*) override {}
};
struct FakeDepthStencilBase : ID3D11DepthStencilState
{
    void GetDesc(D3D11_DEPTH_STENCIL_DESC*) override {}
};
struct FakeRasterizerBase : ID3D11RasterizerState
{
    void GetDesc(D3D11_RASTERIZER_DESC*) override {}
};
using FakeBuffer = FakeChild<FakeBufferBase, D3D11_BUFFER_DESC>;
using FakeBlendState = FakeChild<FakeBlendBase, D3D11_BLEND_DESC1>;
using FakeDepthStencilState = FakeChild<FakeDepthStencilBase, D3D11_DEPTH_STENCIL_DESC>;
using FakeRasterizerState = FakeChild<FakeRasterizerBase, D3D11_RASTERIZER_DESC>;

void FakeBufferBase::GetDesc(D3D11_BUFFER_DESC* desc)
{
    if (desc)
        *desc = static_cast<FakeBuffer*>(this)->desc;
}

FakeObject* FindObject(const void* pointer);

std::string NameOf(const void* object)
{
    if (!object)
        return "null";
    FakeObject* found = FindObject(object);
    return found ? found->Name() : "foreign";
}

class FakeContext final : public FakeObject, public DefaultContext
{
public:
    FakeContext() : FakeObject("context", 1) {}
    const void* Interface() const override { return static_cast<const ID3D11DeviceContext*>(this); }
    FAKE_UNKNOWN_REFS
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        Record(Name() + ".QueryInterface(" + Hex(iid.data1) + ")");
        const bool newer = (iid == IID_ID3D11DeviceContext1 || iid == IID_ID3D11DeviceContext2);
        if (iid == IID_IUnknown || iid == IID_ID3D11DeviceContext || (newer && State().script.hasContext2))
        {
            AddRefImpl();
            *object = static_cast<ID3D11DeviceContext2*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
#define FAKE_RECORD_SET_SHADER(Stage, Type)                                                                     \
    void Stage##SetShader(Type* shader, ID3D11ClassInstance* const* instances, UINT count) override           \
    {                                                                                                           \
        Record(Name() + "." #Stage "SetShader(" + (shader ? "shader" : "null") + "," + std::to_string(count) + \
               (instances ? ",instances)" : ")"));                                                              \
    }
    FAKE_RECORD_SET_SHADER(VS, ID3D11VertexShader)
    FAKE_RECORD_SET_SHADER(PS, ID3D11PixelShader)
    FAKE_RECORD_SET_SHADER(GS, ID3D11GeometryShader)
    FAKE_RECORD_SET_SHADER(HS, ID3D11HullShader)
    FAKE_RECORD_SET_SHADER(DS, ID3D11DomainShader)
    FAKE_RECORD_SET_SHADER(CS, ID3D11ComputeShader)
#undef FAKE_RECORD_SET_SHADER
    void ClearState() override { Record(Name() + ".ClearState"); }
    void Flush() override { Record(Name() + ".Flush"); }
#define FAKE_RECORD_SET_CONSTANTS(Stage)                                                                         \
    void Stage##SetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override             \
    {                                                                                                           \
        std::string text = Name() + "." #Stage "SetConstantBuffers(" + std::to_string(start);                  \
        for (UINT i = 0; i < count; ++i)                                                                        \
            text += "," + NameOf(buffers ? buffers[i] : nullptr);                                               \
        Record(text + ")");                                                                                     \
    }
    FAKE_RECORD_SET_CONSTANTS(VS)
    FAKE_RECORD_SET_CONSTANTS(PS)
    FAKE_RECORD_SET_CONSTANTS(GS)
    FAKE_RECORD_SET_CONSTANTS(HS)
    FAKE_RECORD_SET_CONSTANTS(DS)
    FAKE_RECORD_SET_CONSTANTS(CS)
#undef FAKE_RECORD_SET_CONSTANTS
    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void Unmap(ID3D11Resource* resource, UINT subresource) override;
    void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT sampleMask) override
    {
        char mask[16];
        std::snprintf(mask, sizeof mask, "%x", sampleMask);
        Record(Name() + ".OMSetBlendState(" + NameOf(state) + "," + (factor ? "factor" : "null") + "," + mask + ")");
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference) override
    {
        Record(Name() + ".OMSetDepthStencilState(" + NameOf(state) + "," + std::to_string(reference) + ")");
    }
    void RSSetState(ID3D11RasterizerState* state) override { Record(Name() + ".RSSetState(" + NameOf(state) + ")"); }
};

class FakeDevice final : public FakeObject, public DefaultDevice, public DefaultDxgiDevice
{
public:
    FakeDevice(D3D_FEATURE_LEVEL level, UINT flags, FakeAdapter* adapter, FakeContext* context)
        : FakeObject("device", 1), m_Level(level), m_Flags(flags), m_Adapter(adapter), m_Context(context)
    {
    }
    const void* Interface() const override { return static_cast<const ID3D11Device*>(this); }
    FAKE_UNKNOWN_REFS
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        Record(Name() + ".QueryInterface(" + Hex(iid.data1) + ")");
        const FakeD3D11Script& script = State().script;
        if (iid == IID_IUnknown || iid == IID_ID3D11Device || (iid == IID_ID3D11Device1 && script.hasDevice1) ||
            (iid == IID_ID3D11Device2 && script.hasDevice2))
        {
            AddRefImpl();
            *object = static_cast<ID3D11Device2*>(this);
            return S_OK;
        }
        if (iid == IID_IDXGIDevice || iid == IID_IDXGIObject)
        {
            AddRefImpl();
            *object = static_cast<IDXGIDevice*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Both interfaces keep their private data apart in the fake; nothing reads it.
    HRESULT GetAdapter(IDXGIAdapter** adapter) override
    {
        Record(Name() + ".GetAdapter");
        if (!adapter)
            return E_INVALIDARG;
        m_Adapter->AddRefImpl();
        *adapter = m_Adapter;
        return S_OK;
    }
    HRESULT GetParent(const GUID& iid, void** parent) override
    {
        if (!parent)
            return E_INVALIDARG;
        *parent = nullptr;
        if (!(iid == IID_IDXGIAdapter))
            return E_NOINTERFACE;
        return GetAdapter(reinterpret_cast<IDXGIAdapter**>(parent));
    }
    D3D_FEATURE_LEVEL GetFeatureLevel() override
    {
        return State().script.reportedLevel ? State().script.reportedLevel : m_Level;
    }
    UINT GetCreationFlags() override { return m_Flags; }
    void GetImmediateContext(ID3D11DeviceContext** context) override
    {
        if (!context)
            return;
        m_Context->AddRefImpl();
        *context = m_Context;
    }
    HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override
    {
        Record(Name() + ".CheckFormatSupport(" + std::to_string(format) + ")");
        if (!support)
            return E_INVALIDARG;
        const FakeD3D11Script& script = State().script;
        const auto found = script.formatSupport.find(format);
        *support = found != script.formatSupport.end() ? found->second : script.defaultFormatSupport;
        return *support ? S_OK : E_FAIL;
    }
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT samples, UINT* levels) override
    {
        Record(Name() + ".CheckMultisampleQualityLevels(" + std::to_string(format) + "," + std::to_string(samples) +
               ")");
        if (!levels)
            return E_INVALIDARG;
        *levels = 0;
        const FakeD3D11Script& script = State().script;
        if (samples == 0 || samples > 32 || script.qualityQueryFails.count(format))
            return E_FAIL;
        const auto found = script.qualityLevels.find({format, samples});
        *levels = found != script.qualityLevels.end() ? found->second
                  : (samples == 1 || samples == 2 || samples == 4 || samples == 8) ? 1u
                                                                                   : 0u;
        return S_OK;
    }
    HRESULT CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT size) override
    {
        Record(Name() + ".CheckFeatureSupport(" + std::to_string(feature) + "," + std::to_string(size) + ")");
        const FakeD3D11Script& script = State().script;
        if (!data || script.failingCalls.count("CheckFeatureSupport"))
            return E_INVALIDARG;
        if (feature == D3D11_FEATURE_D3D11_OPTIONS)
        {
            if (size != sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS))
                return E_INVALIDARG;
            D3D11_FEATURE_DATA_D3D11_OPTIONS options = {};
            options.outputMergerLogicOp = script.outputMergerLogicOp;
            *static_cast<D3D11_FEATURE_DATA_D3D11_OPTIONS*>(data) = options;
            return S_OK;
        }
        if (feature == D3D11_FEATURE_D3D11_OPTIONS1)
        {
            if (size != sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS1))
                return E_INVALIDARG;
            D3D11_FEATURE_DATA_D3D11_OPTIONS1 options = {};
            options.tiledResourcesTier = script.tiledResourcesTier;
            *static_cast<D3D11_FEATURE_DATA_D3D11_OPTIONS1*>(data) = options;
            return S_OK;
        }
        return E_INVALIDARG;
    }
    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                         ID3D11Buffer** buffer) override
    {
        Record(Name() + ".CreateBuffer(" + (desc ? std::to_string(desc->byteWidth) : std::string("null")) + ")");
        if (buffer)
            *buffer = nullptr;
        if (!desc || desc->byteWidth == 0)
            return E_INVALIDARG;
        // Constant buffers come in whole vectors; dynamic ones need CPU writes.
        if ((desc->bindFlags & D3D11_BIND_CONSTANT_BUFFER) && (desc->byteWidth % 16 || desc->byteWidth > 65536))
            return E_INVALIDARG;
        if (desc->usage == D3D11_USAGE_DYNAMIC && !(desc->cpuAccessFlags & D3D11_CPU_ACCESS_WRITE))
            return E_INVALIDARG;
        if (State().script.failingCalls.count("CreateBuffer"))
            return E_OUTOFMEMORY;
        if (!buffer)
            return S_FALSE;
        FakeBuffer* made = Make<FakeBuffer>("buffer", *desc);
        made->contents.assign(desc->byteWidth, 0);
        *buffer = made;
        return S_OK;
    }
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override
    {
        Record(Name() + ".CreateBlendState");
        if (state)
            *state = nullptr;
        if (!desc)
            return E_INVALIDARG;
        D3D11_BLEND_DESC1 wide = {desc->alphaToCoverageEnable, desc->independentBlendEnable, {}};
        for (int i = 0; i < 8; ++i)
        {
            const D3D11_RENDER_TARGET_BLEND_DESC& in = desc->renderTarget[i];
            wide.renderTarget[i] = {in.blendEnable,    0,         in.srcBlend,         in.destBlend, in.blendOp,
                                    in.srcBlendAlpha, in.destBlendAlpha, in.blendOpAlpha, 0, in.renderTargetWriteMask};
        }
        return MakeBlend(wide, false, reinterpret_cast<ID3D11BlendState1**>(state));
    }
    HRESULT CreateBlendState1(const D3D11_BLEND_DESC1* desc, ID3D11BlendState1** state) override
    {
        Record(Name() + ".CreateBlendState1");
        if (state)
            *state = nullptr;
        if (!desc)
            return E_INVALIDARG;
        return MakeBlend(*desc, true, state);
    }
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override
    {
        Record(Name() + ".CreateDepthStencilState");
        if (state)
            *state = nullptr;
        const auto compare = [](UINT f) { return f >= 1 && f <= 8; };
        const auto op = [](UINT o) { return o >= 1 && o <= 8; };
        const auto face = [&](const D3D11_DEPTH_STENCILOP_DESC& f) {
            return compare(f.stencilFunc) && op(f.stencilFailOp) && op(f.stencilDepthFailOp) && op(f.stencilPassOp);
        };
        if (!desc || desc->depthWriteMask > 1 || (desc->depthEnable && !compare(desc->depthFunc)) ||
            (desc->stencilEnable && (!face(desc->frontFace) || !face(desc->backFace))))
            return E_INVALIDARG;
        if (State().script.failingCalls.count("CreateDepthStencilState"))
            return E_OUTOFMEMORY;
        if (!state)
            return S_FALSE;
        *state = Make<FakeDepthStencilState>("depthStencil", *desc);
        return S_OK;
    }
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override
    {
        Record(Name() + ".CreateRasterizerState");
        if (state)
            *state = nullptr;
        if (!desc || desc->fillMode < D3D11_FILL_WIREFRAME || desc->fillMode > D3D11_FILL_SOLID ||
            desc->cullMode < D3D11_CULL_NONE || desc->cullMode > D3D11_CULL_BACK)
            return E_INVALIDARG;
        if (!state)
            return S_FALSE;
        *state = Make<FakeRasterizerState>("rasterizer", *desc);
        return S_OK;
    }
    HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) override
    {
        Record(Name() + ".CreateQuery(" + (desc ? std::to_string(desc->query) : std::string("null")) + ")");
        if (!desc || desc->query > 15)
            return E_INVALIDARG;
        if (State().script.failingQueries.count(desc->query))
            return E_OUTOFMEMORY;
        if (!query)
            return S_FALSE;
        *query = Make<FakeQuery>(*desc);
        return S_OK;
    }

private:
    HRESULT MakeBlend(const D3D11_BLEND_DESC1& desc, bool version1, ID3D11BlendState1** state)
    {
        const int targets = desc.independentBlendEnable ? 8 : 1;
        for (int i = 0; i < targets; ++i)
        {
            const D3D11_RENDER_TARGET_BLEND_DESC1& t = desc.renderTarget[i];
            // The runtime refuses blending and a logic operation together,
            // and a logic operation outside the first target.
            if (t.renderTargetWriteMask > 15 || (t.logicOpEnable && (t.blendEnable || i > 0 || !version1)) ||
                t.logicOp > 15 || (t.blendEnable && (t.srcBlend < 1 || t.srcBlend > 19 || t.destBlend < 1 ||
                                                     t.destBlend > 19 || t.blendOp < 1 || t.blendOp > 5 ||
                                                     t.blendOpAlpha < 1 || t.blendOpAlpha > 5)))
                return E_INVALIDARG;
        }
        if (!state)
            return S_FALSE;
        *state = Make<FakeBlendState>("blend", desc, version1);
        return S_OK;
    }

    D3D_FEATURE_LEVEL m_Level;
    UINT m_Flags;
    FakeAdapter* m_Adapter;
    FakeContext* m_Context;
};

HRESULT CreateFactory(const char* entry, const GUID& iid, void** factory)
{
    State().factoryEntry = entry;
    Record(std::string(entry));
    if (!factory)
        return E_INVALIDARG;
    *factory = nullptr;
    if (State().script.failingCalls.count("CreateDXGIFactory"))
        return E_FAIL;
    return Make<FakeFactory>("factory", 0)->QueryInterface(iid, factory);
}

bool KnownLevel(D3D_FEATURE_LEVEL level)
{
    switch (level)
    {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3:
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
    case D3D_FEATURE_LEVEL_11_0:
        return true;
    case D3D_FEATURE_LEVEL_11_1:
        return State().script.knowsLevel11_1;
    default:
        return false;
    }
}

} // namespace

FakeD3D11Script& FakeD3D11GetScript()
{
    return State().script;
}

void FakeD3D11Reset()
{
    FakeState& state = State();
    state.script = FakeD3D11Script{};
    state.calls.clear();
    state.createCalls.clear();
    state.objects.clear();
    state.overReleases = 0;
    state.factoryEntry.clear();
    state.made.clear();
}

const std::vector<std::string>& FakeD3D11Calls()
{
    return State().calls;
}

const std::vector<FakeCreateDeviceCall>& FakeD3D11CreateDeviceCalls()
{
    return State().createCalls;
}

std::vector<FakeObjectState> FakeD3D11Objects()
{
    std::vector<FakeObjectState> out;
    for (const auto& object : State().objects)
        out.push_back({object->Name(), object->Refs()});
    return out;
}

namespace
{

FakeObject* FindObject(const void* pointer)
{
    if (!pointer)
        return nullptr;
    for (const auto& object : State().objects)
    {
        if (object->Interface() == pointer)
            return object.get();
        // A device is reached through two interfaces.
        if (auto* device = dynamic_cast<FakeDevice*>(object.get()))
            if (static_cast<const IDXGIDevice*>(device) == pointer)
                return object.get();
        if (auto* factory = dynamic_cast<FakeFactory*>(object.get()))
            if (static_cast<const IDXGIFactory2*>(factory) == pointer)
                return object.get();
    }
    return nullptr;
}

} // namespace

namespace
{

FakeBuffer* FindBuffer(const void* pointer)
{
    return dynamic_cast<FakeBuffer*>(FindObject(pointer));
}

} // namespace

HRESULT FakeContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                         D3D11_MAPPED_SUBRESOURCE* mapped)
{
    Record(Name() + ".Map(" + NameOf(resource) + "," + std::to_string(subresource) + "," + std::to_string(type) +
           ")");
    if (mapped)
        *mapped = {};
    FakeBuffer* buffer = FindBuffer(resource);
    if (!buffer || !mapped || subresource != 0 || flags || buffer->mapped ||
        (type == D3D11_MAP_WRITE_DISCARD && buffer->desc.usage != D3D11_USAGE_DYNAMIC))
        return E_INVALIDARG;
    if (State().script.failingCalls.count("Map"))
        return E_OUTOFMEMORY;
    buffer->mapped = true;
    mapped->data = buffer->contents.data();
    mapped->rowPitch = buffer->desc.byteWidth;
    mapped->depthPitch = buffer->desc.byteWidth;
    return S_OK;
}

void FakeContext::Unmap(ID3D11Resource* resource, UINT subresource)
{
    Record(Name() + ".Unmap(" + NameOf(resource) + "," + std::to_string(subresource) + ")");
    if (FakeBuffer* buffer = FindBuffer(resource))
        buffer->mapped = false;
}

bool FakeD3D11GetBufferDesc(const void* object, D3D11_BUFFER_DESC& out)
{
    FakeBuffer* buffer = FindBuffer(object);
    if (buffer)
        out = buffer->desc;
    return buffer;
}

std::vector<uint8_t> FakeD3D11BufferContents(const void* object)
{
    FakeBuffer* buffer = FindBuffer(object);
    return buffer ? buffer->contents : std::vector<uint8_t>();
}

bool FakeD3D11GetBlendDesc(const void* object, D3D11_BLEND_DESC1& out, bool& version1)
{
    auto* state = dynamic_cast<FakeBlendState*>(FindObject(object));
    if (state)
    {
        out = state->desc;
        version1 = state->version1;
    }
    return state;
}

bool FakeD3D11GetDepthStencilDesc(const void* object, D3D11_DEPTH_STENCIL_DESC& out)
{
    auto* state = dynamic_cast<FakeDepthStencilState*>(FindObject(object));
    if (state)
        out = state->desc;
    return state;
}

bool FakeD3D11GetRasterizerDesc(const void* object, D3D11_RASTERIZER_DESC& out)
{
    auto* state = dynamic_cast<FakeRasterizerState*>(FindObject(object));
    if (state)
        out = state->desc;
    return state;
}

std::string FakeD3D11DebugName(const void* object)
{
    FakeObject* found = FindObject(object);
    if (auto* buffer = dynamic_cast<FakeBuffer*>(found))
        return buffer->debugName;
    if (auto* blend = dynamic_cast<FakeBlendState*>(found))
        return blend->debugName;
    if (auto* depth = dynamic_cast<FakeDepthStencilState*>(found))
        return depth->debugName;
    if (auto* raster = dynamic_cast<FakeRasterizerState*>(found))
        return raster->debugName;
    return std::string();
}

int FakeD3D11RefCount(const void* object)
{
    const FakeObject* found = FindObject(object);
    return found ? found->Refs() : -1;
}

std::string FakeD3D11ObjectName(const void* object)
{
    const FakeObject* found = FindObject(object);
    return found ? found->Name() : std::string();
}

int FakeD3D11OverReleases()
{
    return State().overReleases;
}

const std::string& FakeD3D11FactoryEntryUsed()
{
    return State().factoryEntry;
}

// The factory entry of an older runtime, which knows only the second name.
FAKE_EXPORT HRESULT FakeD3D11CreateFactoryNamed(const char* entry, const GUID& iid, void** factory)
{
    return CreateFactory(entry, iid, factory);
}

FAKE_EXPORT HRESULT CreateDXGIFactory1(const GUID& iid, void** factory)
{
    return CreateFactory("CreateDXGIFactory1", iid, factory);
}

FAKE_EXPORT HRESULT CreateDXGIFactory(const GUID& iid, void** factory)
{
    return CreateFactory("CreateDXGIFactory", iid, factory);
}

FAKE_EXPORT HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
                                      const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                                      ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context)
{
    FakeState& state = State();
    const FakeD3D11Script& script = state.script;
    FakeAdapter* fakeAdapter = dynamic_cast<FakeAdapter*>(FindObject(adapter));
    FakeCreateDeviceCall call{fakeAdapter ? fakeAdapter->Index() : -1, driverType, flags, {}, sdkVersion, S_OK};
    for (UINT i = 0; levels && i < levelCount; ++i)
        call.levels.push_back(levels[i]);
    Record("D3D11CreateDevice");
    if (device)
        *device = nullptr;
    if (context)
        *context = nullptr;

    HRESULT result = S_OK;
    D3D_FEATURE_LEVEL chosen = 0;
    // What the runtime checks before it looks at the hardware.
    if ((adapter && driverType != D3D_DRIVER_TYPE_UNKNOWN) || (!adapter && driverType == D3D_DRIVER_TYPE_UNKNOWN) ||
        (adapter && !fakeAdapter) || sdkVersion != D3D11_SDK_VERSION || (levelCount && !levels) ||
        (software && driverType != D3D_DRIVER_TYPE_SOFTWARE))
        result = E_INVALIDARG;
    for (UINT i = 0; Succeeded(result) && i < levelCount; ++i)
        if (!KnownLevel(levels[i]))
            result = E_INVALIDARG;
    const bool warp = driverType == D3D_DRIVER_TYPE_WARP;
    if (Succeeded(result) && script.failingCalls.count("D3D11CreateDevice"))
        result = E_FAIL;
    if (Succeeded(result) && (warp ? !script.warpAvailable : !script.hardwareAvailable))
        result = DXGI_ERROR_UNSUPPORTED;
    if (Succeeded(result))
    {
        const D3D_FEATURE_LEVEL highest = warp ? D3D_FEATURE_LEVEL_11_0 : script.maxLevel;
        for (UINT i = 0; i < levelCount && !chosen; ++i)
            if (levels[i] <= highest)
                chosen = levels[i];
        if (!levelCount)
            chosen = highest >= D3D_FEATURE_LEVEL_11_0 ? D3D_FEATURE_LEVEL_11_0 : highest;
        if (!chosen)
            result = DXGI_ERROR_UNSUPPORTED;
    }
    call.result = result;
    state.createCalls.push_back(call);
    if (!Succeeded(result))
        return result;
    if (level)
        *level = chosen;
    if (!device && !context)
        return S_FALSE;

    FakeAdapter* owner = fakeAdapter;
    if (!owner)
    {
        FakeFactory* implicit = Make<FakeFactory>("implicitFactory", 0);
        owner = warp ? Make<FakeAdapter>(-1, script.warpAdapter, implicit, 0)
                     : Make<FakeAdapter>(0, script.adapters.empty() ? FakeAdapterScript{} : script.adapters[0],
                                         implicit, 0);
    }
    FakeContext* madeContext = Make<FakeContext>();
    FakeDevice* madeDevice = Make<FakeDevice>(chosen, flags, owner, madeContext);
    if (device)
        *device = madeDevice;
    else
        madeDevice->ReleaseImpl();
    if (context)
        *context = madeContext;
    else
        madeContext->ReleaseImpl();
    return S_OK;
}
