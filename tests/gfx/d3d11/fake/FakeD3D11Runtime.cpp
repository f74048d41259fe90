#include "FakeD3D11Runtime.h"
#include "FakeVertexProgram.h"

#include "gfx/d3d/DxgiFormatSizes.h"
#include "gfx/d3d11/D3D11ViewportTypes.h"
#include "platform/d3d/D3D11Resources.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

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
    // Calls the runtime would refuse or whose result is undefined.
    std::vector<std::string> invalidCalls;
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
    // The debug-name private data as set, in order, and the last name.
    std::vector<UINT> nameSizes;
    std::string lastName;
    void TakeName(UINT size, const void* data)
    {
        nameSizes.push_back(size);
        lastName = data ? std::string(static_cast<const char*>(data), size) : std::string();
    }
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

// ---- Textures, views and samplers ----

std::string NameOf(const void* pointer);

int NextNumber(const char* kind)
{
    static std::map<std::string, int> numbers;
    if (!kind)
    {
        numbers.clear();
        return 0;
    }
    return numbers[kind]++;
}

struct DefaultTexture2D : ID3D11Texture2D
{
    ID3D11DEVICECHILD_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11RESOURCE_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11TEXTURE2D_METHODS(FAKE_DEFAULT_METHOD)
};
struct DefaultShaderView : ID3D11ShaderResourceView
{
    ID3D11DEVICECHILD_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11VIEW_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11SHADERRESOURCEVIEW_METHODS(FAKE_DEFAULT_METHOD)
};
struct DefaultRandomWriteView : ID3D11UnorderedAccessView
{
    ID3D11DEVICECHILD_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11VIEW_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11UNORDEREDACCESSVIEW_METHODS(FAKE_DEFAULT_METHOD)
};
struct DefaultRenderTargetView : ID3D11RenderTargetView
{
    ID3D11DEVICECHILD_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11VIEW_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11RENDERTARGETVIEW_METHODS(FAKE_DEFAULT_METHOD)
};
struct DefaultDepthStencilView : ID3D11DepthStencilView
{
    ID3D11DEVICECHILD_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11VIEW_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11DEPTHSTENCILVIEW_METHODS(FAKE_DEFAULT_METHOD)
};
struct DefaultSampler : ID3D11SamplerState
{
    ID3D11DEVICECHILD_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11SAMPLERSTATE_METHODS(FAKE_DEFAULT_METHOD)
};

// The bytes of one subresource, laid out at the format's own pitch.
struct FakeSubresource
{
    UINT width, height, depth;
    UINT rowPitch, rows;
    std::vector<uint8_t> bytes;
};

bool IsBlockFormat(DXGI_FORMAT format)
{
    return (format >= 70 && format <= 84) || (format >= 94 && format <= 99);
}

// Row pitch and row count of a level of a format (block formats count rows
// of 4 x 4 blocks).
void LevelLayout(DXGI_FORMAT format, UINT width, UINT height, UINT& rowPitch, UINT& rows)
{
    const UINT bits = FormatBitsPerPixel(format);
    if (IsBlockFormat(format))
    {
        rowPitch = ((width + 3) / 4) * bits * 2;
        rows = (height + 3) / 4;
    }
    else
    {
        rowPitch = width * bits / 8;
        rows = height;
    }
}

// What every fake texture keeps: its description and its subresources,
// mips of slice 0 first.
class FakeResourceData
{
public:
    DXGI_FORMAT format = 0;
    UINT mipLevels = 1, arraySize = 1;
    D3D11_USAGE usage = 0;
    UINT bindFlags = 0, cpuAccessFlags = 0, miscFlags = 0, samples = 1;
    bool volume = false;
    std::vector<FakeSubresource> subresources;
    int mapped = -1;
    // A tiled texture: its tile shape in texels, per subresource the pool
    // tile each of its tiles is mapped to (-1 none), and the pool last named.
    bool tiled = false;
    UINT tileWidth = 0, tileHeight = 0;
    std::vector<std::vector<int>> tileMap;
    const void* tilePool = nullptr;

    UINT TileColumns(UINT subresource) const
    {
        return (subresources[subresource].width + tileWidth - 1) / tileWidth;
    }
    UINT TileRows(UINT subresource) const
    {
        return (subresources[subresource].height + tileHeight - 1) / tileHeight;
    }
    void MakeTiled()
    {
        tiled = true;
        const UINT bits = FormatBitsPerPixel(format);
        tileWidth = bits <= 16 ? 256 : bits <= 64 ? 128 : 64;
        tileHeight = bits <= 8 ? 256 : bits <= 32 ? 128 : 64;
        if (bits == 64)
            tileHeight = 64;
        for (UINT i = 0; i < subresources.size(); ++i)
            tileMap.emplace_back(size_t(TileColumns(i)) * TileRows(i), -1);
    }

    void Allocate(UINT width, UINT height, UINT depth)
    {
        for (UINT slice = 0; slice < arraySize; ++slice)
        {
            UINT w = width, h = height, d = depth;
            for (UINT mip = 0; mip < mipLevels; ++mip)
            {
                FakeSubresource level = {w, h, d, 0, 0, {}};
                LevelLayout(format, w, h, level.rowPitch, level.rows);
                level.bytes.assign(size_t(level.rowPitch) * level.rows * d, 0);
                subresources.push_back(std::move(level));
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
                d = d > 1 ? d / 2 : 1;
            }
        }
    }
    bool Fill(const D3D11_SUBRESOURCE_DATA* data)
    {
        if (!data)
            return true;
        for (size_t i = 0; i < subresources.size(); ++i)
        {
            FakeSubresource& level = subresources[i];
            if (!data[i].sysMem || data[i].sysMemPitch < level.rowPitch)
                return false;
            const auto* source = static_cast<const uint8_t*>(data[i].sysMem);
            for (UINT z = 0; z < level.depth; ++z)
                for (UINT row = 0; row < level.rows; ++row)
                    std::memcpy(&level.bytes[(size_t(z) * level.rows + row) * level.rowPitch],
                                source + size_t(z) * data[i].sysMemSlicePitch + size_t(row) * data[i].sysMemPitch,
                                level.rowPitch);
        }
        return true;
    }
};

template <class Base, class Desc> class FakeTexture final : public FakeObject, public Base, public FakeResourceData
{
public:
    FakeTexture(const char* kind, const Desc& desc) : FakeObject(kind + std::to_string(NextNumber(kind)), 1), m_Desc(desc)
    {
    }
    const void* Interface() const override { return static_cast<const Base*>(this); }
    FAKE_UNKNOWN_REFS
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        const GUID& own = volume ? IID_ID3D11Texture3D : IID_ID3D11Texture2D;
        if (iid == IID_IUnknown || iid == IID_ID3D11Resource || iid == own)
        {
            AddRefImpl();
            *object = static_cast<Base*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override
    {
        if (dimension)
            *dimension = volume ? D3D11_RESOURCE_DIMENSION_TEXTURE3D : D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    }
    HRESULT SetPrivateData(const GUID& name, UINT size, const void* data) override
    {
        if (name == WKPDID_D3DDebugObjectName)
            TakeName(size, data);
        return S_OK;
    }
    void GetDesc(Desc* desc) override
    {
        if (desc)
            *desc = m_Desc;
    }

private:
    Desc m_Desc;
};
struct DefaultTexture3D : ID3D11Texture3D
{
    ID3D11DEVICECHILD_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11RESOURCE_METHODS(FAKE_DEFAULT_METHOD)
    ID3D11TEXTURE3D_METHODS(FAKE_DEFAULT_METHOD)
};
using FakeTexture2D = FakeTexture<DefaultTexture2D, D3D11_TEXTURE2D_DESC>;
using FakeTexture3D = FakeTexture<DefaultTexture3D, D3D11_TEXTURE3D_DESC>;

FakeResourceData* DataOf(const void* resource);

// Views name their resource; like the runtime's, they hand it out with a
// reference the caller gives back.
template <class Base> class FakeView final : public FakeObject, public Base
{
public:
    FakeView(const char* kind, ID3D11Resource* resource)
        : FakeObject(kind + std::to_string(NextNumber(kind)), 1), m_Resource(resource)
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
    void GetResource(ID3D11Resource** resource) override
    {
        if (!resource)
            return;
        if (m_Resource)
            m_Resource->AddRef();
        *resource = m_Resource;
    }

private:
    ID3D11Resource* m_Resource;
};

class FakeSampler final : public FakeObject, public DefaultSampler
{
public:
    explicit FakeSampler(const D3D11_SAMPLER_DESC& desc)
        : FakeObject("sampler" + std::to_string(NextNumber("sampler")), 1), m_Desc(desc)
    {
    }
    const void* Interface() const override { return static_cast<const ID3D11SamplerState*>(this); }
    FAKE_UNKNOWN_REFS
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        if (object)
            *object = nullptr;
        return E_NOINTERFACE;
    }
    void GetDesc(D3D11_SAMPLER_DESC* desc) override
    {
        if (desc)
            *desc = m_Desc;
    }
    HRESULT SetPrivateData(const GUID&, UINT size, const void* data) override
    {
        nameSizes.push_back(size);
        if (data)
            Record(Name() + ".SetPrivateData(" + std::string(static_cast<const char*>(data), size) + ")");
        return S_OK;
    }

private:
    D3D11_SAMPLER_DESC m_Desc;
};

UINT FullMipCount(UINT width, UINT height)
{
    UINT count = 1;
    for (UINT size = width > height ? width : height; size > 1; size >>= 1)
        ++count;
    return count;
}

// The runtime's checks of a 2D texture description.
bool ValidTexture2D(const D3D11_TEXTURE2D_DESC& desc)
{
    if (desc.width == 0 || desc.height == 0 || desc.width > 16384 || desc.height > 16384)
        return false;
    if (FormatBitsPerPixel(desc.format) == 0)
        return false;
    // Block formats need a top level of whole blocks.
    if (IsBlockFormat(desc.format) && (desc.width % 4 != 0 || desc.height % 4 != 0))
        return false;
    if ((desc.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) && (desc.arraySize % 6 != 0 || desc.width != desc.height))
        return false;
    if (desc.mipLevels > FullMipCount(desc.width, desc.height))
        return false;
    if (desc.arraySize == 0 || desc.arraySize > 2048 || desc.sampleDesc.count == 0)
        return false;
    if (desc.sampleDesc.count > 1 && desc.mipLevels != 1)
        return false;
    if (desc.usage == D3D11_USAGE_STAGING && desc.bindFlags != 0)
        return false;
    if (desc.usage == D3D11_USAGE_STAGING && desc.cpuAccessFlags == 0)
        return false;
    if ((desc.bindFlags & D3D11_BIND_DEPTH_STENCIL) && (desc.bindFlags & D3D11_BIND_RENDER_TARGET))
        return false;
    const UINT mipBinds = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    if ((desc.miscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) && (desc.bindFlags & mipBinds) != mipBinds)
        return false;
    if (desc.sampleDesc.count > 1)
    {
        const auto found = State().script.qualityLevels.find({desc.format, desc.sampleDesc.count});
        const UINT levels = found != State().script.qualityLevels.end() ? found->second
                            : (desc.sampleDesc.count == 2 || desc.sampleDesc.count == 4 || desc.sampleDesc.count == 8) ? 1u
                                                                                                                      : 0u;
        if (desc.sampleDesc.quality >= levels)
            return false;
    }
    return true;
}

bool ValidTexture3D(const D3D11_TEXTURE3D_DESC& desc)
{
    if (desc.width == 0 || desc.height == 0 || desc.depth == 0 || desc.width > 2048 || desc.height > 2048 ||
        desc.depth > 2048 || FormatBitsPerPixel(desc.format) == 0)
        return false;
    UINT largest = desc.width > desc.height ? desc.width : desc.height;
    largest = largest > desc.depth ? largest : desc.depth;
    if (desc.mipLevels > FullMipCount(largest, 1))
        return false;
    return !(desc.usage == D3D11_USAGE_STAGING && desc.bindFlags != 0);
}

bool ValidSampler(const D3D11_SAMPLER_DESC& desc)
{
    for (UINT mode : {desc.addressU, desc.addressV, desc.addressW})
        if (mode < 1 || mode > 5)
            return false;
    if (desc.filter == D3D11_FILTER_ANISOTROPIC && (desc.maxAnisotropy < 1 || desc.maxAnisotropy > 16))
        return false;
    if ((desc.filter & 0x80) && (desc.comparisonFunc < 1 || desc.comparisonFunc > 8))
        return false;
    return desc.minLOD <= desc.maxLOD;
}

std::string DescribeSampler(const D3D11_SAMPLER_DESC& desc)
{
    return Hex(desc.filter) + "," + std::to_string(desc.addressU) + "," + std::to_string(desc.maxAnisotropy) + "," +
           std::to_string(desc.comparisonFunc);
}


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

// ---- Swap chains ----

struct DefaultSwapChain : IDXGISwapChain1
{
    IDXGIOBJECT_METHODS(FAKE_DEFAULT_METHOD)
    IDXGIDEVICESUBOBJECT_METHODS(FAKE_DEFAULT_METHOD)
    IDXGISWAPCHAIN_METHODS(FAKE_DEFAULT_METHOD)
    IDXGISWAPCHAIN1_METHODS(FAKE_DEFAULT_METHOD)
};

bool IsFlipEffect(DXGI_SWAP_EFFECT effect)
{
    return effect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL || effect == DXGI_SWAP_EFFECT_FLIP_DISCARD;
}

// The buffers a flip-model chain may hold: no sRGB formats, as the runtime says.
bool FlipFormatAllowed(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == 87 || format == 24 || format == 10 || format == 0;
}

// A swap chain holds its buffer 0 as a texture of its own; GetBuffer hands it
// out with a reference, and ResizeBuffers is refused while any is out, as the
// runtime refuses it.
class FakeSwapChain final : public FakeObject, public DefaultSwapChain
{
public:
    FakeSwapChain(const DXGI_SWAP_CHAIN_DESC1& desc, void* window, UINT refreshRate, bool version1)
        : FakeObject("swapchain" + std::to_string(NextNumber("swapchain")), 1), m_Desc(desc), m_Window(window),
          m_RefreshRate(refreshRate), m_Version1(version1)
    {
        MakeBuffer();
    }
    const void* Interface() const override { return static_cast<const IDXGISwapChain*>(this); }
    uint32_t AddRef() override { return AddRefImpl(); }
    uint32_t Release() override
    {
        const uint32_t left = ReleaseImpl();
        if (left == 0 && m_Buffer)
        {
            m_Buffer->Release();
            m_Buffer = nullptr;
        }
        return left;
    }
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        Record(Name() + ".QueryInterface(" + Hex(iid.data1) + ")");
        if (iid == IID_IUnknown || iid == IID_IDXGIObject || iid == IID_IDXGISwapChain ||
            (iid == IID_IDXGISwapChain1 && m_Version1))
        {
            AddRefImpl();
            *object = static_cast<IDXGISwapChain1*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT Present(UINT syncInterval, UINT flags) override
    {
        Record(Name() + ".Present(" + std::to_string(syncInterval) + "," + std::to_string(flags) + ")");
        return State().script.presentResult;
    }
    HRESULT GetBuffer(UINT buffer, const GUID& iid, void** surface) override
    {
        Record(Name() + ".GetBuffer(" + std::to_string(buffer) + ")");
        if (!surface)
            return E_INVALIDARG;
        *surface = nullptr;
        if (buffer >= m_Desc.bufferCount || !m_Buffer)
            return DXGI_ERROR_INVALID_CALL;
        if (State().script.failingCalls.count("GetBuffer"))
            return E_FAIL;
        return m_Buffer->QueryInterface(iid, surface);
    }
    HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override
    {
        Record(Name() + ".SetFullscreenState(" + std::to_string(fullscreen) + "," +
               (target ? NameOf(target) : std::string("null")) + ")");
        m_FullScreen = fullscreen != 0;
        return S_OK;
    }
    HRESULT GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) override
    {
        Record(Name() + ".GetFullscreenState");
        if (fullscreen)
            *fullscreen = m_FullScreen ? 1 : 0;
        if (target)
            *target = nullptr;
        return S_OK;
    }
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override
    {
        if (!desc)
            return E_INVALIDARG;
        *desc = {};
        desc->bufferDesc.width = m_Desc.width;
        desc->bufferDesc.height = m_Desc.height;
        desc->bufferDesc.refreshRate = {m_RefreshRate, 1};
        desc->bufferDesc.format = m_Desc.format;
        desc->sampleDesc = m_Desc.sampleDesc;
        desc->bufferUsage = m_Desc.bufferUsage;
        desc->bufferCount = m_Desc.bufferCount;
        desc->outputWindow = m_Window;
        desc->windowed = m_FullScreen ? 0 : 1;
        desc->swapEffect = m_Desc.swapEffect;
        desc->flags = m_Desc.flags;
        return S_OK;
    }
    HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) override
    {
        Record(Name() + ".GetDesc1");
        if (!desc)
            return E_INVALIDARG;
        *desc = m_Desc;
        return S_OK;
    }
    HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override
    {
        Record(Name() + ".ResizeBuffers(" + std::to_string(count) + "," + std::to_string(width) + "x" +
               std::to_string(height) + ",format" + std::to_string(format) + ",flags" + std::to_string(flags) + ")");
        if (m_Buffer && m_Buffer->Refs() > 1)
        {
            State().invalidCalls.push_back(Name() + ".ResizeBuffers with buffer references outstanding");
            return DXGI_ERROR_INVALID_CALL;
        }
        if (IsFlipEffect(m_Desc.swapEffect) && !FlipFormatAllowed(format))
        {
            State().invalidCalls.push_back(Name() + ".ResizeBuffers with a format a flip-model chain cannot hold");
            return DXGI_ERROR_INVALID_CALL;
        }
        if (count != 0)
            m_Desc.bufferCount = count;
        if (width != 0)
            m_Desc.width = width;
        if (height != 0)
            m_Desc.height = height;
        if (format != 0)
            m_Desc.format = format;
        m_Desc.flags = flags;
        if (m_Buffer)
            m_Buffer->Release();
        MakeBuffer();
        return S_OK;
    }
    HRESULT ResizeTarget(const DXGI_MODE_DESC* mode) override
    {
        Record(Name() + ".ResizeTarget(" +
               (mode ? std::to_string(mode->width) + "x" + std::to_string(mode->height) + ",refresh" +
                           std::to_string(mode->refreshRate.numerator) + "/" +
                           std::to_string(mode->refreshRate.denominator) + ",format" + std::to_string(mode->format)
                     : std::string("null")) +
               ")");
        return mode ? S_OK : DXGI_ERROR_INVALID_CALL;
    }

    const DXGI_SWAP_CHAIN_DESC1& Desc() const { return m_Desc; }
    void* Window() const { return m_Window; }
    bool FullScreen() const { return m_FullScreen; }
    const void* Buffer() const { return m_Buffer ? static_cast<const ID3D11Texture2D*>(m_Buffer) : nullptr; }

private:
    void MakeBuffer()
    {
        D3D11_TEXTURE2D_DESC texture = {};
        texture.width = m_Desc.width;
        texture.height = m_Desc.height;
        texture.mipLevels = 1;
        texture.arraySize = m_Desc.stereo ? 2 : 1;
        texture.format = m_Desc.format;
        texture.sampleDesc = m_Desc.sampleDesc;
        texture.bindFlags = D3D11_BIND_RENDER_TARGET |
                            ((m_Desc.bufferUsage & DXGI_USAGE_SHADER_INPUT) ? D3D11_BIND_SHADER_RESOURCE : 0u);
        auto* buffer = Make<FakeTexture2D>("backbuffer", texture);
        buffer->format = texture.format;
        buffer->mipLevels = 1;
        buffer->arraySize = texture.arraySize;
        buffer->bindFlags = texture.bindFlags;
        buffer->samples = texture.sampleDesc.count;
        buffer->Allocate(texture.width, texture.height, 1);
        m_Buffer = buffer;
    }

    DXGI_SWAP_CHAIN_DESC1 m_Desc;
    void* m_Window;
    UINT m_RefreshRate;
    bool m_Version1;
    bool m_FullScreen = false;
    FakeTexture2D* m_Buffer = nullptr;
};

std::string DescribeSwapChain(const DXGI_SWAP_CHAIN_DESC1& desc)
{
    return std::to_string(desc.width) + "x" + std::to_string(desc.height) + ",format" + std::to_string(desc.format) +
           ",stereo" + std::to_string(desc.stereo) + ",samples" + std::to_string(desc.sampleDesc.count) + ",usage" +
           Hex(desc.bufferUsage) + ",buffers" + std::to_string(desc.bufferCount) + ",effect" +
           std::to_string(desc.swapEffect) + ",flags" + std::to_string(desc.flags);
}

// The checks the runtime makes of a new swap chain.
HRESULT CheckSwapChain(IUnknown* device, void* window, const DXGI_SWAP_CHAIN_DESC1& desc, bool windowed,
                       const char* entry)
{
    if (!device || !window || desc.bufferCount < 1 || desc.sampleDesc.count < 1 || !windowed)
    {
        State().invalidCalls.push_back(std::string(entry) + " without a device, a window, buffers or samples, or not windowed");
        return DXGI_ERROR_INVALID_CALL;
    }
    if (IsFlipEffect(desc.swapEffect) &&
        (desc.bufferCount < 2 || desc.sampleDesc.count != 1 || !FlipFormatAllowed(desc.format)))
    {
        State().invalidCalls.push_back(std::string(entry) +
                                       " of a flip-model chain with fewer than 2 buffers, samples or an sRGB format");
        return DXGI_ERROR_INVALID_CALL;
    }
    if (desc.stereo && (!IsFlipEffect(desc.swapEffect) || !State().script.windowedStereo))
        return DXGI_ERROR_UNSUPPORTED;
    if (State().script.failingCalls.count(entry))
        return E_FAIL;
    return S_OK;
}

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
    HRESULT MakeWindowAssociation(void* window, UINT flags) override
    {
        Record(Name() + ".MakeWindowAssociation(" + std::string(window ? "window" : "null") + "," +
               std::to_string(flags) + ")");
        return S_OK;
    }
    HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) override
    {
        if (swapChain)
            *swapChain = nullptr;
        if (!desc || !swapChain)
            return E_INVALIDARG;
        DXGI_SWAP_CHAIN_DESC1 one = {};
        one.width = desc->bufferDesc.width;
        one.height = desc->bufferDesc.height;
        one.format = desc->bufferDesc.format;
        one.sampleDesc = desc->sampleDesc;
        one.bufferUsage = desc->bufferUsage;
        one.bufferCount = desc->bufferCount;
        one.swapEffect = desc->swapEffect;
        one.flags = desc->flags;
        Record(Name() + ".CreateSwapChain(" + DescribeSwapChain(one) + ",refresh" +
               std::to_string(desc->bufferDesc.refreshRate.numerator) + "/" +
               std::to_string(desc->bufferDesc.refreshRate.denominator) + ",windowed" +
               std::to_string(desc->windowed) + ")");
        const HRESULT checked = CheckSwapChain(device, desc->outputWindow, one, desc->windowed != 0, "CreateSwapChain");
        if (checked < 0)
            return checked;
        *swapChain = Make<FakeSwapChain>(one, desc->outputWindow, desc->bufferDesc.refreshRate.numerator, false);
        return S_OK;
    }
    HRESULT CreateSwapChainForHwnd(IUnknown* device, void* window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc, IDXGIOutput* restrictToOutput,
                                   IDXGISwapChain1** swapChain) override
    {
        if (swapChain)
            *swapChain = nullptr;
        if (!desc || !swapChain)
            return E_INVALIDARG;
        Record(Name() + ".CreateSwapChainForHwnd(" + DescribeSwapChain(*desc) + "," +
               (fullscreenDesc ? "refresh" + std::to_string(fullscreenDesc->refreshRate.numerator) + "/" +
                                     std::to_string(fullscreenDesc->refreshRate.denominator) + ",windowed" +
                                     std::to_string(fullscreenDesc->windowed)
                               : std::string("no full-screen desc")) +
               (restrictToOutput ? ",restricted" : "") + ")");
        const HRESULT checked = CheckSwapChain(device, window, *desc, !fullscreenDesc || fullscreenDesc->windowed != 0,
                                               "CreateSwapChainForHwnd");
        if (checked < 0)
            return checked;
        *swapChain = Make<FakeSwapChain>(*desc, window, fullscreenDesc ? fullscreenDesc->refreshRate.numerator : 0u,
                                         true);
        return S_OK;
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
        : FakeObject("query" + std::to_string(desc.query) + "." + std::to_string(++State().made["query"]), 1),
          m_Desc(desc)
    {
    }
    // The script's answer to one more poll: not done until its polls ran out.
    HRESULT Poll()
    {
        ++polls;
        const int needed = State().script.queryPollsUntilDone;
        return needed < 0 || polls <= needed ? S_FALSE : S_OK;
    }
    int polls = 0;
    bool ended = false;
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
        if (name == WKPDID_D3DDebugObjectName)
            TakeName(size, data);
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

// Shaders keep their bytecode, input layouts their elements (the semantic
// names copied) and the signature they were checked against.
struct FakeBytecode
{
    std::vector<uint8_t> bytes;
    // A geometry shader made with stream output: its declaration as
    // "SEMANTICindex:first+count" words, its buffer stride and rasterized stream.
    std::vector<std::string> streamOutput;
    UINT streamOutStride = 0;
    UINT rasterizedStream = 0;
};
struct FakeLayoutDesc
{
    std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
    std::vector<std::string> names;
    std::vector<uint8_t> signature;
};
struct FakeVertexShaderBase : ID3D11VertexShader
{
};
struct FakePixelShaderBase : ID3D11PixelShader
{
};
struct FakeGeometryShaderBase : ID3D11GeometryShader
{
};
struct FakeHullShaderBase : ID3D11HullShader
{
};
struct FakeDomainShaderBase : ID3D11DomainShader
{
};
struct FakeComputeShaderBase : ID3D11ComputeShader
{
};
struct FakeInputLayoutBase : ID3D11InputLayout
{
};
using FakeInputLayout = FakeChild<FakeInputLayoutBase, FakeLayoutDesc>;

uint32_t ReadLittle(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// What the runtime checks of a program container: its magic, its size field,
// its chunk table and (when the test gave the checksum function) its checksum.
bool ValidContainer(const void* bytecode, SIZE_T length)
{
    if (!bytecode || length < 32)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(bytecode);
    if (ReadLittle(bytes) != 0x43425844u || ReadLittle(bytes + 24) != length)
        return false;
    const uint32_t chunks = ReadLittle(bytes + 28);
    if (chunks > (length - 32) / 4)
        return false;
    for (uint32_t i = 0; i < chunks; ++i)
    {
        const uint32_t offset = ReadLittle(bytes + 32 + 4 * i);
        if (offset > length - 8 || ReadLittle(bytes + offset + 4) > length - 8 - offset)
            return false;
    }
    if (FakeDxbcChecksum checksum = State().script.dxbcChecksum)
    {
        uint8_t digest[16];
        checksum(bytes + 20, length - 20, digest);
        if (std::memcmp(digest, bytes + 4, 16) != 0)
            return false;
    }
    return true;
}

// The chunk's data (after tag and size) and its size, or null.
const uint8_t* FindChunk(const uint8_t* bytes, SIZE_T length, const char* tag, uint32_t& size)
{
    const uint32_t chunks = ReadLittle(bytes + 28);
    for (uint32_t i = 0; i < chunks; ++i)
    {
        const uint32_t offset = ReadLittle(bytes + 32 + 4 * i);
        if (std::memcmp(bytes + offset, tag, 4) == 0)
        {
            size = ReadLittle(bytes + offset + 4);
            return offset + 8 + size <= length ? bytes + offset + 8 : nullptr;
        }
    }
    return nullptr;
}

// The components a format supplies.
uint32_t FormatComponents(DXGI_FORMAT format)
{
    switch (format)
    {
    case 41: case 42: case 54: case 56: return 1;
    case 16: case 17: case 34: return 2;
    case 3: return 4;
    case 6: return 3;
    case 2: case 10: case 28: case 31: case 30: case 87: return 4;
    default: return 0;
    }
}

// Every input the signature declares (system values aside) must come from an
// element with its semantic name and index and enough components for its mask.
bool LayoutMatchesSignature(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                            SIZE_T length)
{
    if (!ValidContainer(bytecode, length))
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(bytecode);
    uint32_t size = 0;
    const uint8_t* chunk = FindChunk(bytes, length, "ISGN", size);
    uint32_t stride = 24;
    uint32_t first = 0;
    if (!chunk)
    {
        chunk = FindChunk(bytes, length, "ISG1", size);
        stride = 32;
        first = 4;
    }
    if (!chunk || size < 8)
        return false;
    const uint32_t inputs = ReadLittle(chunk);
    if (inputs > (size - 8) / stride)
        return false;
    for (uint32_t i = 0; i < inputs; ++i)
    {
        const uint8_t* entry = chunk + 8 + i * stride + first;
        const uint32_t nameOffset = ReadLittle(entry);
        const uint32_t index = ReadLittle(entry + 4);
        const uint32_t systemValue = ReadLittle(entry + 8);
        const uint8_t mask = entry[20];
        if (nameOffset >= size || !std::memchr(chunk + nameOffset, 0, size - nameOffset))
            return false;
        if (systemValue != 0)
            continue;
        const char* name = reinterpret_cast<const char*>(chunk + nameOffset);
        uint32_t needed = 0;
        for (uint32_t bit = 0; bit < 4; ++bit)
            if (mask & (1u << bit))
                needed = bit + 1;
        bool found = false;
        for (UINT e = 0; e < count && !found; ++e)
            found = elements[e].semanticName && strcasecmp(elements[e].semanticName, name) == 0 &&
                    elements[e].semanticIndex == index && FormatComponents(elements[e].format) >= needed;
        if (!found)
            return false;
    }
    return true;
}

void FakeBufferBase::GetDesc(D3D11_BUFFER_DESC* desc)
{
    if (desc)
        *desc = static_cast<FakeBuffer*>(this)->desc;
}

FakeObject* FindObject(const void* pointer);
FakeBuffer* FindBuffer(const void* pointer);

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
#define FAKE_RECORD_SET_SHADER(Stage, Type, Slot)                                                               \
    void Stage##SetShader(Type* shader, ID3D11ClassInstance* const* instances, UINT count) override           \
    {                                                                                                           \
        Record(Name() + "." #Stage "SetShader(" + (shader ? "shader" : "null") + "," + std::to_string(count) + \
               (instances ? ",instances)" : ")"));                                                              \
        bound.shaders[Slot] = shader;                                                                           \
    }                                                                                                           \
    void Stage##GetShader(Type** shader, ID3D11ClassInstance**, UINT* count) override                           \
    {                                                                                                           \
        if (count)                                                                                              \
            *count = 0;                                                                                         \
        if (!shader)                                                                                            \
            return;                                                                                             \
        *shader = static_cast<Type*>(bound.shaders[Slot]);                                                      \
        if (*shader)                                                                                            \
            (*shader)->AddRef();                                                                                \
    }
    FAKE_RECORD_SET_SHADER(VS, ID3D11VertexShader, 0)
    FAKE_RECORD_SET_SHADER(PS, ID3D11PixelShader, 1)
    FAKE_RECORD_SET_SHADER(GS, ID3D11GeometryShader, 2)
    FAKE_RECORD_SET_SHADER(HS, ID3D11HullShader, 3)
    FAKE_RECORD_SET_SHADER(DS, ID3D11DomainShader, 4)
    FAKE_RECORD_SET_SHADER(CS, ID3D11ComputeShader, 5)
#undef FAKE_RECORD_SET_SHADER
    // What is bound, as far as the skinning pass and the stream-output draws
    // read it back (the shaders' interfaces, stored without references).
    struct Bound
    {
        void* shaders[6] = {};
        ID3D11ShaderResourceView* vertexViews[8] = {};
        D3D11_PRIMITIVE_TOPOLOGY topology = 0;
        ID3D11DepthStencilState* depthStencil = nullptr;
        UINT stencilReference = 0;
        ID3D11Buffer* streamOutTarget = nullptr;
        UINT streamOutOffset = 0;
        ID3D11InputLayout* layout = nullptr;
        ID3D11Buffer* vertexBuffers[2] = {};
        UINT strides[2] = {};
        UINT offsets[2] = {};
    } bound;
    void StoreViews(const char* stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views)
    {
        if (std::strcmp(stage, "VS") != 0)
            return;
        for (UINT i = 0; i < count; ++i)
            if (start + i < 8)
                bound.vertexViews[start + i] = views ? views[i] : nullptr;
    }
    void VSGetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView** views) override
    {
        for (UINT i = 0; views && i < count; ++i)
        {
            views[i] = start + i < 8 ? bound.vertexViews[start + i] : nullptr;
            if (views[i])
                views[i]->AddRef();
        }
    }
    void IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) override
    {
        if (topology)
            *topology = bound.topology;
    }
    void OMGetDepthStencilState(ID3D11DepthStencilState** state, UINT* reference) override
    {
        if (state)
        {
            *state = bound.depthStencil;
            if (*state)
                (*state)->AddRef();
        }
        if (reference)
            *reference = bound.stencilReference;
    }
    void SOSetTargets(UINT count, ID3D11Buffer* const* targets, const UINT* offsets) override
    {
        Record(Name() + ".SOSetTargets(" + std::to_string(count) + "," + NameOf(targets ? targets[0] : nullptr) +
               "," + std::to_string(offsets ? offsets[0] : 0) + ")");
        bound.streamOutTarget = count && targets ? targets[0] : nullptr;
        bound.streamOutOffset = count && offsets ? offsets[0] : 0;
    }
#define FAKE_RECORD_SET_STAGE_BINDINGS(Stage)                                                                   \
    void Stage##SetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override     \
    {                                                                                                           \
        StoreViews(#Stage, start, count, views);                                                                \
        if (!State().script.recordBindings)                                                                     \
            return;                                                                                             \
        Record(Name() + "." #Stage "SetShaderResources(" + std::to_string(start) + "," + std::to_string(count) + \
               "," + (views ? NameOf(views[0]) : std::string("none")) + ")");                                  \
    }                                                                                                           \
    void Stage##SetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override               \
    {                                                                                                           \
        if (!State().script.recordBindings)                                                                     \
            return;                                                                                             \
        Record(Name() + "." #Stage "SetSamplers(" + std::to_string(start) + "," + std::to_string(count) + "," +  \
               (samplers ? NameOf(samplers[0]) : std::string("none")) + ")");                                  \
    }
    FAKE_RECORD_SET_STAGE_BINDINGS(VS)
    FAKE_RECORD_SET_STAGE_BINDINGS(PS)
    FAKE_RECORD_SET_STAGE_BINDINGS(GS)
    FAKE_RECORD_SET_STAGE_BINDINGS(HS)
    FAKE_RECORD_SET_STAGE_BINDINGS(DS)
    FAKE_RECORD_SET_STAGE_BINDINGS(CS)
#undef FAKE_RECORD_SET_STAGE_BINDINGS
    void CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT* initialCounts) override
    {
        Record(Name() + ".CSSetUnorderedAccessViews(" + std::to_string(start) + "," + std::to_string(count) + "," +
               (views ? NameOf(views[0]) : std::string("none")) + "," +
               (initialCounts ? std::to_string(int64_t(int32_t(initialCounts[0]))) : std::string("none")) + ")");
    }
    void Dispatch(UINT x, UINT y, UINT z) override
    {
        Record(Name() + ".Dispatch(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + ")");
    }
    void DispatchIndirect(ID3D11Buffer* args, UINT offset) override
    {
        Record(Name() + ".DispatchIndirect(" + NameOf(args) + "," + std::to_string(offset) + ")");
    }
    void CopyStructureCount(ID3D11Buffer* destination, UINT offset, ID3D11UnorderedAccessView* source) override
    {
        Record(Name() + ".CopyStructureCount(" + NameOf(destination) + "," + std::to_string(offset) + "," +
               NameOf(source) + ")");
    }
    // Whole resources: buffers of one size, textures of one layout whose
    // formats have the same element size (the runtime asks for one family).
    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override
    {
        const std::string call = Name() + ".CopyResource(" + NameOf(destination) + "," + NameOf(source) + ")";
        Record(call);
        if (CopyBufferBytes(destination, source, call))
            return;
        FakeResourceData* to = DataOf(destination);
        FakeResourceData* from = DataOf(source);
        if (!to || !from || to == from || to->subresources.size() != from->subresources.size() ||
            !SameCopyFamily(to->format, from->format) || to->samples != from->samples ||
            from->mapped >= 0 || to->mapped >= 0)
            return Invalid(call);
        for (size_t i = 0; i < to->subresources.size(); ++i)
            if (to->subresources[i].bytes.size() != from->subresources[i].bytes.size())
                return Invalid(call);
        for (size_t i = 0; i < to->subresources.size(); ++i)
            to->subresources[i].bytes = from->subresources[i].bytes;
    }
    bool CopyBufferBytes(ID3D11Resource* destination, ID3D11Resource* source, const std::string& call);
    void UpdateBufferBytes(ID3D11Resource* destination, const D3D11_BOX* box, const void* data,
                           const std::string& call);
    void Invalid(const std::string& call)
    {
        State().invalidCalls.push_back(call);
    }
    // Buffers map in their own way (write-discard of dynamic buffers); every
    // other resource maps a subresource with CPU access.
    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                D3D11_MAPPED_SUBRESOURCE* mapped) override
    {
        if (FindBuffer(resource))
            return MapBuffer(resource, subresource, type, flags, mapped);
        const std::string call = Name() + ".Map(" + NameOf(resource) + "," + std::to_string(subresource) + "," +
                                 std::to_string(type) + ")";
        Record(call);
        if (mapped)
            *mapped = {};
        FakeResourceData* data = DataOf(resource);
        const UINT needed = type == D3D11_MAP_READ ? D3D11_CPU_ACCESS_READ : D3D11_CPU_ACCESS_WRITE;
        if (!data || !mapped || subresource >= data->subresources.size() || !(data->cpuAccessFlags & needed) ||
            data->mapped >= 0 || State().script.failingCalls.count("Map"))
        {
            Invalid(call);
            return E_INVALIDARG;
        }
        FakeSubresource& level = data->subresources[subresource];
        data->mapped = int(subresource);
        *mapped = {level.bytes.data(), level.rowPitch, level.rowPitch * level.rows};
        return S_OK;
    }
    void Unmap(ID3D11Resource* resource, UINT subresource) override
    {
        if (FindBuffer(resource))
            return UnmapBuffer(resource, subresource);
        const std::string call = Name() + ".Unmap(" + NameOf(resource) + "," + std::to_string(subresource) + ")";
        Record(call);
        FakeResourceData* data = DataOf(resource);
        if (!data || data->mapped != int(subresource))
            return Invalid(call);
        data->mapped = -1;
    }
    // The runtime copies within a typeless family; the fake asks for one
    // element size and one kind (block or not).
    static bool SameCopyFamily(DXGI_FORMAT a, DXGI_FORMAT b)
    {
        return a == b || (FormatBitsPerPixel(a) == FormatBitsPerPixel(b) && IsBlockFormat(a) == IsBlockFormat(b));
    }
    // Copies the box of a source level into a destination level at (x, y, z),
    // in whole blocks for block formats; false when either lies outside.
    static bool CopyBox(FakeSubresource& to, UINT x, UINT y, UINT z, const uint8_t* from, UINT fromPitch,
                        UINT fromDepthPitch, const D3D11_BOX& box, DXGI_FORMAT format)
    {
        if (box.right <= box.left || box.bottom <= box.top || box.back <= box.front)
            return false;
        const bool blocks = IsBlockFormat(format);
        const UINT unit = blocks ? 4 : 1;
        const UINT width = box.right - box.left, height = box.bottom - box.top, depth = box.back - box.front;
        if (x + width > (blocks ? (to.width + 3) / 4 * 4 : to.width) ||
            y + height > (blocks ? (to.height + 3) / 4 * 4 : to.height) || z + depth > to.depth)
            return false;
        UINT rowBytes = 0, rows = 0;
        LevelLayout(format, width, height, rowBytes, rows);
        UINT unitBytes = 0, unused = 0;
        LevelLayout(format, unit, unit, unitBytes, unused);
        for (UINT slice = 0; slice < depth; ++slice)
            for (UINT row = 0; row < rows; ++row)
                std::memcpy(&to.bytes[size_t(z + slice) * to.rowPitch * to.rows + size_t(y / unit + row) * to.rowPitch +
                                      size_t(x / unit) * unitBytes],
                            from + size_t(slice) * fromDepthPitch + size_t(row) * fromPitch, rowBytes);
        return true;
    }
    void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                               ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) override
    {
        const std::string call = Name() + ".CopySubresourceRegion(" + NameOf(destination) + "," +
                                 std::to_string(destinationSubresource) + "," + std::to_string(x) + "," +
                                 std::to_string(y) + "," + std::to_string(z) + "," + NameOf(source) + "," +
                                 std::to_string(sourceSubresource) +
                                 (box ? ",box" + std::to_string(box->right - box->left) + "x" +
                                            std::to_string(box->bottom - box->top)
                                      : std::string()) +
                                 ")";
        Record(call);
        FakeResourceData* to = DataOf(destination);
        FakeResourceData* from = DataOf(source);
        if (!to || !from || destinationSubresource >= to->subresources.size() ||
            sourceSubresource >= from->subresources.size() || !SameCopyFamily(to->format, from->format) ||
            from->mapped >= 0)
            return Invalid(call);
        const FakeSubresource& level = from->subresources[sourceSubresource];
        const D3D11_BOX whole = {0, 0, 0, level.width, level.height, level.depth};
        const D3D11_BOX& used = box ? *box : whole;
        if (used.right > level.width || used.bottom > level.height || used.back > level.depth)
            return Invalid(call);
        const bool blocks = IsBlockFormat(from->format);
        UINT unitBytes = 0, unused = 0;
        LevelLayout(from->format, blocks ? 4 : 1, blocks ? 4 : 1, unitBytes, unused);
        const uint8_t* start = level.bytes.data() + size_t(used.front) * level.rowPitch * level.rows +
                               size_t(used.top / (blocks ? 4 : 1)) * level.rowPitch +
                               size_t(used.left / (blocks ? 4 : 1)) * unitBytes;
        if (!CopyBox(to->subresources[destinationSubresource], x, y, z, start, level.rowPitch,
                     level.rowPitch * level.rows, used, from->format))
            Invalid(call);
    }
    void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT depthPitch) override
    {
        const std::string call = Name() + ".UpdateSubresource(" + NameOf(destination) + "," +
                                 std::to_string(subresource) + "," +
                                 (box ? std::to_string(box->left) + "," + std::to_string(box->top) + "," +
                                            std::to_string(box->right) + "," + std::to_string(box->bottom)
                                      : std::string("all")) +
                                 "," + std::to_string(rowPitch) + "," + std::to_string(depthPitch) + ")";
        Record(call);
        if (FindBuffer(destination))
            return UpdateBufferBytes(destination, box, data, call);
        FakeResourceData* to = DataOf(destination);
        if (!to || !data || subresource >= to->subresources.size() || to->usage != D3D11_USAGE_DEFAULT)
            return Invalid(call);
        FakeSubresource& level = to->subresources[subresource];
        const D3D11_BOX whole = {0, 0, 0, level.width, level.height, level.depth};
        const D3D11_BOX& used = box ? *box : whole;
        if (used.right > level.width || used.bottom > level.height || used.back > level.depth)
            return Invalid(call);
        if (!CopyBox(level, used.left, used.top, used.front, static_cast<const uint8_t*>(data), rowPitch, depthPitch,
                     used, to->format))
            Invalid(call);
    }
    static std::string Names(UINT count, const void* const* objects)
    {
        std::string text;
        for (UINT i = 0; i < count; ++i)
            text += (i ? " " : "") + NameOf(objects ? objects[i] : nullptr);
        return text;
    }
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override
    {
        Record(Name() + ".OMSetRenderTargets(" + std::to_string(count) + "," +
               Names(count, reinterpret_cast<const void* const*>(views)) + "," + NameOf(depth) + ")");
    }
    void OMSetRenderTargetsAndUnorderedAccessViews(UINT count, ID3D11RenderTargetView* const* views,
                                                   ID3D11DepthStencilView* depth, UINT uavStart, UINT uavCount,
                                                   ID3D11UnorderedAccessView* const* uavs, const UINT*) override
    {
        Record(Name() + ".OMSetRenderTargetsAndUnorderedAccessViews(" + std::to_string(count) + "," +
               Names(count, reinterpret_cast<const void* const*>(views)) + "," + NameOf(depth) + "," +
               std::to_string(uavStart) + "," + std::to_string(uavCount) + "," +
               Names(uavCount, reinterpret_cast<const void* const*>(uavs)) + ")");
    }
    void GenerateMips(ID3D11ShaderResourceView* view) override { Record(Name() + ".GenerateMips(" + NameOf(view) + ")"); }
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
    HRESULT MapBuffer(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                      D3D11_MAPPED_SUBRESOURCE* mapped);
    void UnmapBuffer(ID3D11Resource* resource, UINT subresource);
    void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT sampleMask) override
    {
        char mask[16];
        std::snprintf(mask, sizeof mask, "%x", sampleMask);
        Record(Name() + ".OMSetBlendState(" + NameOf(state) + "," + (factor ? "factor" : "null") + "," + mask + ")");
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference) override
    {
        Record(Name() + ".OMSetDepthStencilState(" + NameOf(state) + "," + std::to_string(reference) + ")");
        bound.depthStencil = state;
        bound.stencilReference = reference;
    }
    void RSSetState(ID3D11RasterizerState* state) override { Record(Name() + ".RSSetState(" + NameOf(state) + ")"); }
    static std::string Number(float value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(value));
        return text;
    }
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override
    {
        std::string text = Name() + ".RSSetViewports(" + std::to_string(count);
        for (UINT i = 0; viewports && i < count; ++i)
        {
            const D3D11_VIEWPORT& v = viewports[i];
            text += "," + Number(v.topLeftX) + " " + Number(v.topLeftY) + " " + Number(v.width) + " " +
                    Number(v.height) + " " + Number(v.minDepth) + " " + Number(v.maxDepth);
        }
        Record(text + ")");
    }
    void RSSetScissorRects(UINT count, const D3D11_RECT* rects) override
    {
        std::string text = Name() + ".RSSetScissorRects(" + std::to_string(count);
        for (UINT i = 0; rects && i < count; ++i)
            text += "," + std::to_string(rects[i].left) + " " + std::to_string(rects[i].top) + " " +
                    std::to_string(rects[i].right) + " " + std::to_string(rects[i].bottom);
        Record(text + ")");
    }
    // Input assembly and draws follow recordBindings: benchmarks draw millions of times.
    void IASetInputLayout(ID3D11InputLayout* layout) override
    {
        bound.layout = layout;
        if (State().script.recordBindings)
            Record(Name() + ".IASetInputLayout(" + NameOf(layout) + ")");
    }
    void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets) override
    {
        for (UINT i = 0; i < count; ++i)
            if (start + i < 2)
            {
                bound.vertexBuffers[start + i] = buffers ? buffers[i] : nullptr;
                bound.strides[start + i] = strides ? strides[i] : 0;
                bound.offsets[start + i] = offsets ? offsets[i] : 0;
            }
        if (!State().script.recordBindings)
            return;
        std::string text = Name() + ".IASetVertexBuffers(" + std::to_string(start) + "," + std::to_string(count);
        for (UINT i = 0; i < count; ++i)
            text += "," + NameOf(buffers ? buffers[i] : nullptr) + " " + std::to_string(strides ? strides[i] : 0) +
                    " " + std::to_string(offsets ? offsets[i] : 0);
        Record(text + ")");
    }
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override
    {
        if (State().script.recordBindings)
            Record(Name() + ".IASetIndexBuffer(" + NameOf(buffer) + "," + std::to_string(format) + "," +
                   std::to_string(offset) + ")");
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override
    {
        bound.topology = topology;
        if (State().script.recordBindings)
            Record(Name() + ".IASetPrimitiveTopology(" + std::to_string(topology) + ")");
    }
    void DrawIndexed(UINT indexCount, UINT startIndex, int32_t baseVertex) override
    {
        if (State().script.recordBindings)
            Record(Name() + ".DrawIndexed(" + std::to_string(indexCount) + "," + std::to_string(startIndex) + "," +
                   std::to_string(baseVertex) + ")");
    }
    void Draw(UINT vertexCount, UINT startVertex) override
    {
        if (State().script.recordBindings)
            Record(Name() + ".Draw(" + std::to_string(vertexCount) + "," + std::to_string(startVertex) + ")");
        if (bound.streamOutTarget)
            StreamOut(vertexCount, startVertex);
    }
    // A draw into a stream-output target runs the bound vertex program on
    // every vertex and writes the outputs the geometry shader's declaration
    // names into the target, as a runtime does.
    void StreamOut(UINT vertexCount, UINT startVertex);
    void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, int32_t baseVertex,
                              UINT startInstance) override
    {
        if (State().script.recordBindings)
            Record(Name() + ".DrawIndexedInstanced(" + std::to_string(indexCount) + "," +
                   std::to_string(instanceCount) + "," + std::to_string(startIndex) + "," +
                   std::to_string(baseVertex) + "," + std::to_string(startInstance) + ")");
    }
    void DrawInstanced(UINT vertexCount, UINT instanceCount, UINT startVertex, UINT startInstance) override
    {
        if (State().script.recordBindings)
            Record(Name() + ".DrawInstanced(" + std::to_string(vertexCount) + "," + std::to_string(instanceCount) +
                   "," + std::to_string(startVertex) + "," + std::to_string(startInstance) + ")");
    }
    void DrawIndexedInstancedIndirect(ID3D11Buffer* args, UINT offset) override
    {
        Record(Name() + ".DrawIndexedInstancedIndirect(" + NameOf(args) + "," + std::to_string(offset) + ")");
    }
    void DrawInstancedIndirect(ID3D11Buffer* args, UINT offset) override
    {
        Record(Name() + ".DrawInstancedIndirect(" + NameOf(args) + "," + std::to_string(offset) + ")");
    }
    void End(ID3D11Asynchronous* async) override;
    HRESULT GetData(ID3D11Asynchronous* async, void* data, UINT size, UINT flags) override;
    void ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                            UINT sourceSubresource, DXGI_FORMAT format) override
    {
        const std::string call = Name() + ".ResolveSubresource(" + NameOf(destination) + "," +
                                 std::to_string(destinationSubresource) + "," + NameOf(source) + "," +
                                 std::to_string(sourceSubresource) + "," + std::to_string(format) + ")";
        Record(call);
        // The fake keeps one value per pixel of a multisampled texture (all
        // its samples alike), so the average is that value.
        FakeResourceData* to = DataOf(destination);
        FakeResourceData* from = DataOf(source);
        if (!to || !from || to->samples != 1 || from->samples <= 1 ||
            destinationSubresource >= to->subresources.size() || sourceSubresource >= from->subresources.size() ||
            FormatBitsPerPixel(format) != FormatBitsPerPixel(to->format) ||
            FormatBitsPerPixel(format) != FormatBitsPerPixel(from->format) ||
            to->subresources[destinationSubresource].bytes.size() != from->subresources[sourceSubresource].bytes.size())
            return Invalid(call);
        to->subresources[destinationSubresource].bytes = from->subresources[sourceSubresource].bytes;
    }
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) override
    {
        Record(Name() + ".ClearRenderTargetView(" + NameOf(view) + "," + Number(color[0]) + " " + Number(color[1]) +
               " " + Number(color[2]) + " " + Number(color[3]) + ")");
    }
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil) override
    {
        Record(Name() + ".ClearDepthStencilView(" + NameOf(view) + "," + std::to_string(flags) + "," + Number(depth) +
               "," + std::to_string(stencil) + ")");
    }

    // Tiled resources: the mappings are kept, and tile writes land in the
    // pool's bytes, so that reads see what the mappings say.
    HRESULT UpdateTileMappings(ID3D11Resource* resource, UINT regionCount,
                               const D3D11_TILED_RESOURCE_COORDINATE* coordinates, const D3D11_TILE_REGION_SIZE* sizes,
                               ID3D11Buffer* pool, UINT rangeCount, const UINT* rangeFlags,
                               const UINT* poolStartOffsets, const UINT* rangeTileCounts, UINT flags) override
    {
        std::string call = Name() + ".UpdateTileMappings(" + NameOf(resource) + ",";
        if (coordinates)
            for (UINT i = 0; i < regionCount; ++i)
                call += std::to_string(coordinates[i].x) + " " + std::to_string(coordinates[i].y) + " " +
                        std::to_string(coordinates[i].subresource) + "/" +
                        std::to_string(sizes ? sizes[i].numTiles : 0) + ";";
        else
            call += "whole;";
        call += "," + NameOf(pool) + ",";
        for (UINT i = 0; i < rangeCount; ++i)
            call += "flags" + std::to_string(rangeFlags ? rangeFlags[i] : 0) + " offset" +
                    (poolStartOffsets ? std::to_string(poolStartOffsets[i]) : std::string("none")) +
                    (rangeTileCounts ? " count" + std::to_string(rangeTileCounts[i]) : std::string()) + ";";
        call += ",copy" + std::to_string(flags) + ")";
        Record(call);
        FakeResourceData* data = DataOf(resource);
        FakeBuffer* poolBuffer = FindBuffer(pool);
        if (!data || !data->tiled || rangeCount != 1 || !rangeFlags)
            return Invalid(call), E_INVALIDARG;
        const bool null = (rangeFlags[0] & D3D11_TILE_RANGE_NULL) != 0;
        if (!null && (!poolBuffer || !poolStartOffsets ||
                      size_t(poolStartOffsets[0] + 1) * D3D11_TILE_SIZE_IN_BYTES > poolBuffer->contents.size()))
            return Invalid(call), E_INVALIDARG;
        const int tile = null ? -1 : int(poolStartOffsets[0]);
        if (poolBuffer)
            data->tilePool = pool;
        if (!coordinates)
        {
            for (std::vector<int>& tiles : data->tileMap)
                std::fill(tiles.begin(), tiles.end(), tile);
            return S_OK;
        }
        for (UINT i = 0; i < regionCount; ++i)
        {
            const D3D11_TILED_RESOURCE_COORDINATE& at = coordinates[i];
            if (at.subresource >= data->tileMap.size() || at.x >= data->TileColumns(at.subresource) ||
                at.y >= data->TileRows(at.subresource))
                return Invalid(call), E_INVALIDARG;
            data->tileMap[at.subresource][at.y * data->TileColumns(at.subresource) + at.x] = tile;
        }
        return S_OK;
    }
    void UpdateTiles(ID3D11Resource* resource, const D3D11_TILED_RESOURCE_COORDINATE* start,
                     const D3D11_TILE_REGION_SIZE* size, const void* bytes, UINT flags) override
    {
        const std::string call = Name() + ".UpdateTiles(" + NameOf(resource) + "," +
                                 (start ? std::to_string(start->x) + " " + std::to_string(start->y) + " " +
                                              std::to_string(start->subresource)
                                        : std::string("null")) +
                                 "," + std::to_string(size ? size->numTiles : 0) + "," + std::to_string(flags) + ")";
        Record(call);
        FakeResourceData* data = DataOf(resource);
        if (!data || !data->tiled || !start || !size || size->numTiles != 1 || !bytes ||
            start->subresource >= data->tileMap.size() || start->x >= data->TileColumns(start->subresource) ||
            start->y >= data->TileRows(start->subresource))
            return Invalid(call);
        const int tile = data->tileMap[start->subresource][start->y * data->TileColumns(start->subresource) + start->x];
        FakeBuffer* pool = FindBuffer(data->tilePool);
        if (tile < 0 || !pool)
            return Invalid(call);
        std::memcpy(pool->contents.data() + size_t(tile) * D3D11_TILE_SIZE_IN_BYTES, bytes, D3D11_TILE_SIZE_IN_BYTES);
    }
    HRESULT ResizeTilePool(ID3D11Buffer* pool, uint64_t size) override
    {
        const std::string call = Name() + ".ResizeTilePool(" + NameOf(pool) + "," + std::to_string(size) + ")";
        Record(call);
        FakeBuffer* buffer = FindBuffer(pool);
        if (!buffer || !(buffer->desc.miscFlags & D3D11_RESOURCE_MISC_TILE_POOL) || size % D3D11_TILE_SIZE_IN_BYTES ||
            size < buffer->contents.size())
            return Invalid(call), E_INVALIDARG;
        if (State().script.failingCalls.count("ResizeTilePool"))
            return E_OUTOFMEMORY;
        buffer->contents.resize(size_t(size), 0);
        buffer->desc.byteWidth = UINT(size);
        return S_OK;
    }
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
    HRESULT SetGPUThreadPriority(int32_t priority) override
    {
        Record(Name() + ".SetGPUThreadPriority(" + std::to_string(priority) + ")");
        return S_OK;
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
    void GetResourceTiling(ID3D11Resource* resource, UINT* tileCount, D3D11_PACKED_MIP_DESC* packedMips,
                           D3D11_TILE_SHAPE* tileShape, UINT* subresourceTilingCount, UINT firstSubresource,
                           D3D11_SUBRESOURCE_TILING* subresourceTilings) override
    {
        Record(Name() + ".GetResourceTiling(" + NameOf(resource) + ")");
        FakeResourceData* data = DataOf(resource);
        if (!data || !data->tiled)
            return;
        UINT standard = 0, tiles = 0;
        for (UINT i = 0; i < data->mipLevels; ++i)
        {
            tiles += data->TileColumns(i) * data->TileRows(i);
            if (data->subresources[i].width >= data->tileWidth && data->subresources[i].height >= data->tileHeight)
                standard = i + 1;
        }
        if (tileCount)
            *tileCount = tiles;
        if (packedMips)
            *packedMips = {uint8_t(standard), uint8_t(data->mipLevels - standard), data->mipLevels > standard ? 1u : 0u,
                           0};
        if (tileShape)
            *tileShape = {data->tileWidth, data->tileHeight, 1};
        if (subresourceTilingCount && subresourceTilings && *subresourceTilingCount > 0 &&
            firstSubresource < data->mipLevels)
        {
            subresourceTilings[0] = {data->TileColumns(firstSubresource), uint16_t(data->TileRows(firstSubresource)),
                                     1, 0};
            *subresourceTilingCount = 1;
        }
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
        if ((desc->miscFlags & D3D11_RESOURCE_MISC_TILE_POOL) &&
            (State().script.tiledResourcesTier == 0 || desc->byteWidth % D3D11_TILE_SIZE_IN_BYTES || desc->bindFlags))
            return E_INVALIDARG;
        if (State().script.failingCalls.count("CreateBuffer"))
            return E_OUTOFMEMORY;
        if (!buffer)
            return S_FALSE;
        FakeBuffer* made = Make<FakeBuffer>("buffer", *desc);
        made->contents.assign(desc->byteWidth, 0);
        if (data && data->sysMem)
            std::memcpy(made->contents.data(), data->sysMem, desc->byteWidth);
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
        if (State().script.recordBindings)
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

    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture2D** out) override
    {
        Record(Name() + ".CreateTexture2D(" +
               (desc ? std::to_string(desc->width) + "x" + std::to_string(desc->height) + ",mips" +
                           std::to_string(desc->mipLevels) + ",slices" + std::to_string(desc->arraySize) + ",format" +
                           std::to_string(desc->format) + ",usage" + std::to_string(desc->usage) + ",bind" +
                           Hex(desc->bindFlags) + ",cpu" + Hex(desc->cpuAccessFlags) + ",misc" +
                           Hex(desc->miscFlags) + ",samples" + std::to_string(desc->sampleDesc.count) +
                           (data ? ",data" : "")
                     : std::string("null")) +
               ")");
        if (out)
            *out = nullptr;
        if (!desc || !ValidTexture2D(*desc))
            return E_INVALIDARG;
        if (State().script.failingCalls.count("CreateTexture2D"))
            return E_OUTOFMEMORY;
        if (!out)
            return S_FALSE;
        D3D11_TEXTURE2D_DESC full = *desc;
        if (full.mipLevels == 0)
            full.mipLevels = FullMipCount(full.width, full.height);
        auto* texture = Make<FakeTexture2D>("texture2d", full);
        texture->format = full.format;
        texture->mipLevels = full.mipLevels;
        texture->arraySize = full.arraySize;
        texture->usage = full.usage;
        texture->bindFlags = full.bindFlags;
        texture->cpuAccessFlags = full.cpuAccessFlags;
        texture->miscFlags = full.miscFlags;
        texture->samples = full.sampleDesc.count;
        texture->Allocate(full.width, full.height, 1);
        if (full.miscFlags & D3D11_RESOURCE_MISC_TILED)
        {
            if (State().script.tiledResourcesTier == 0 || data)
            {
                texture->ReleaseImpl();
                return E_INVALIDARG;
            }
            texture->MakeTiled();
        }
        if (!texture->Fill(data))
        {
            texture->ReleaseImpl();
            return E_INVALIDARG;
        }
        *out = texture;
        return S_OK;
    }
    HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture3D** out) override
    {
        Record(Name() + ".CreateTexture3D(" +
               (desc ? std::to_string(desc->width) + "x" + std::to_string(desc->height) + "x" +
                           std::to_string(desc->depth) + ",mips" + std::to_string(desc->mipLevels) + ",format" +
                           std::to_string(desc->format) + ",bind" + Hex(desc->bindFlags) + (data ? ",data" : "")
                     : std::string("null")) +
               ")");
        if (out)
            *out = nullptr;
        if (!desc || !ValidTexture3D(*desc))
            return E_INVALIDARG;
        if (State().script.failingCalls.count("CreateTexture3D"))
            return E_OUTOFMEMORY;
        if (!out)
            return S_FALSE;
        D3D11_TEXTURE3D_DESC full = *desc;
        if (full.mipLevels == 0)
            full.mipLevels = FullMipCount(std::max(full.width, full.height), full.depth);
        auto* texture = Make<FakeTexture3D>("texture3d", full);
        texture->volume = true;
        texture->format = full.format;
        texture->mipLevels = full.mipLevels;
        texture->usage = full.usage;
        texture->bindFlags = full.bindFlags;
        texture->cpuAccessFlags = full.cpuAccessFlags;
        texture->miscFlags = full.miscFlags;
        texture->Allocate(full.width, full.height, full.depth);
        if (!texture->Fill(data))
        {
            texture->ReleaseImpl();
            return E_INVALIDARG;
        }
        *out = texture;
        return S_OK;
    }
    // The runtime's checks of a shader view against its resource.
    static bool ValidShaderView(const FakeResourceData& data, const D3D11_SHADER_RESOURCE_VIEW_DESC& desc)
    {
        if (!(data.bindFlags & D3D11_BIND_SHADER_RESOURCE))
            return false;
        const auto mipsFit = [&](const D3D11_TEX_MIPS_SRV& mips) {
            return mips.mipLevels == UINT(-1) ? mips.mostDetailedMip < data.mipLevels
                                              : mips.mipLevels != 0 && mips.mostDetailedMip + mips.mipLevels <= data.mipLevels;
        };
        const bool cube = (data.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
        switch (desc.viewDimension)
        {
        case D3D11_SRV_DIMENSION_TEXTURE2D:
            return !data.volume && data.samples == 1 && mipsFit(desc.texture2D);
        case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
            return !data.volume && data.samples == 1 &&
                   mipsFit({desc.texture2DArray.mostDetailedMip, desc.texture2DArray.mipLevels}) &&
                   desc.texture2DArray.arraySize != 0 &&
                   desc.texture2DArray.firstArraySlice + desc.texture2DArray.arraySize <= data.arraySize;
        case D3D11_SRV_DIMENSION_TEXTURE2DMS:
            return !data.volume && data.samples > 1;
        case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY:
            return !data.volume && data.samples > 1 && desc.texture2DMSArray.arraySize != 0 &&
                   desc.texture2DMSArray.firstArraySlice + desc.texture2DMSArray.arraySize <= data.arraySize;
        case D3D11_SRV_DIMENSION_TEXTURE3D:
            return data.volume && mipsFit(desc.texture3D);
        case D3D11_SRV_DIMENSION_TEXTURECUBE:
            return cube && data.samples == 1 && mipsFit(desc.textureCube);
        case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
            return cube && data.samples == 1 &&
                   mipsFit({desc.textureCubeArray.mostDetailedMip, desc.textureCubeArray.mipLevels}) &&
                   desc.textureCubeArray.numCubes != 0 &&
                   desc.textureCubeArray.first2DArrayFace + 6 * desc.textureCubeArray.numCubes <= data.arraySize;
        default:
            return false;
        }
    }
    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** out) override
    {
        Record(Name() + ".CreateShaderResourceView(" + NameOf(resource) +
               (desc ? "," + std::to_string(desc->viewDimension) + ",format" + std::to_string(desc->format) : "") +
               ")");
        if (out)
            *out = nullptr;
        if (!resource)
            return E_INVALIDARG;
        const FakeResourceData* data = DataOf(resource);
        if (desc && data && !ValidShaderView(*data, *desc))
            return E_INVALIDARG;
        if (State().script.failingCalls.count("CreateShaderResourceView"))
            return E_OUTOFMEMORY;
        if (!out)
            return S_FALSE;
        *out = Make<FakeView<DefaultShaderView>>("srv", resource);
        return S_OK;
    }
    HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                      ID3D11UnorderedAccessView** out) override
    {
        Record(Name() + ".CreateUnorderedAccessView(" + NameOf(resource) +
               (desc ? "," + std::to_string(desc->viewDimension) + ",format" + std::to_string(desc->format) : "") +
               ")");
        if (out)
            *out = nullptr;
        if (!resource)
            return E_INVALIDARG;
        const FakeResourceData* data = DataOf(resource);
        if (data && (!(data->bindFlags & D3D11_BIND_UNORDERED_ACCESS) || data->samples > 1))
            return E_INVALIDARG;
        if (desc && data && (desc->viewDimension == D3D11_UAV_DIMENSION_TEXTURE3D) != data->volume)
            return E_INVALIDARG;
        if (!out)
            return S_FALSE;
        *out = Make<FakeView<DefaultRandomWriteView>>("uav", resource);
        return S_OK;
    }
    // Mip and slice ranges of a target view against its resource.
    static bool ValidTargetView(const FakeResourceData& data, const D3D11_RENDER_TARGET_VIEW_DESC& desc)
    {
        if (!(data.bindFlags & D3D11_BIND_RENDER_TARGET))
            return false;
        const bool ms = data.samples > 1;
        switch (desc.viewDimension)
        {
        case D3D11_RTV_DIMENSION_TEXTURE2D:
            return !data.volume && !ms && desc.texture2D.mipSlice < data.mipLevels;
        case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
            return !data.volume && !ms && desc.texture2DArray.mipSlice < data.mipLevels &&
                   desc.texture2DArray.arraySize != 0 &&
                   desc.texture2DArray.firstArraySlice + desc.texture2DArray.arraySize <= data.arraySize;
        case D3D11_RTV_DIMENSION_TEXTURE2DMS:
            return !data.volume && ms;
        case D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY:
            return !data.volume && ms && desc.texture2DMSArray.arraySize != 0 &&
                   desc.texture2DMSArray.firstArraySlice + desc.texture2DMSArray.arraySize <= data.arraySize;
        case D3D11_RTV_DIMENSION_TEXTURE3D:
        {
            if (!data.volume || desc.texture3D.mipSlice >= data.mipLevels)
                return false;
            const UINT depth = data.subresources[desc.texture3D.mipSlice].depth;
            return desc.texture3D.wSize == UINT(-1) ? desc.texture3D.firstWSlice < depth
                                                    : desc.texture3D.wSize != 0 &&
                                                          desc.texture3D.firstWSlice + desc.texture3D.wSize <= depth;
        }
        default:
            return false;
        }
    }
    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** out) override
    {
        Record(Name() + ".CreateRenderTargetView(" + NameOf(resource) +
               (desc ? "," + std::to_string(desc->viewDimension) + ",format" + std::to_string(desc->format) : "") +
               ")");
        if (out)
            *out = nullptr;
        const FakeResourceData* data = DataOf(resource);
        if (!resource || (desc && data && !ValidTargetView(*data, *desc)))
            return E_INVALIDARG;
        if (State().script.failingCalls.count("CreateRenderTargetView"))
            return E_OUTOFMEMORY;
        if (!out)
            return S_FALSE;
        *out = Make<FakeView<DefaultRenderTargetView>>("rtv", resource);
        return S_OK;
    }
    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** out) override
    {
        Record(Name() + ".CreateDepthStencilView(" + NameOf(resource) +
               (desc ? "," + std::to_string(desc->viewDimension) + ",format" + std::to_string(desc->format) : "") +
               ")");
        if (out)
            *out = nullptr;
        const FakeResourceData* data = DataOf(resource);
        if (!resource || (data && !(data->bindFlags & D3D11_BIND_DEPTH_STENCIL)))
            return E_INVALIDARG;
        if (desc && data &&
            ((desc->viewDimension == D3D11_DSV_DIMENSION_TEXTURE2DMS ||
              desc->viewDimension == D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY) != (data->samples > 1)))
            return E_INVALIDARG;
        if (!out)
            return S_FALSE;
        *out = Make<FakeView<DefaultDepthStencilView>>("dsv", resource);
        return S_OK;
    }
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) override
    {
        Record(Name() + ".CreateSamplerState(" + (desc ? DescribeSampler(*desc) : std::string("null")) + ")");
        if (out)
            *out = nullptr;
        if (!desc || !ValidSampler(*desc))
            return E_INVALIDARG;
        if (State().script.failingCalls.count("CreateSamplerState"))
            return E_OUTOFMEMORY;
        if (!out)
            return S_FALSE;
        *out = Make<FakeSampler>(*desc);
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

#define FAKE_CREATE_SHADER(Method, Interface, Kind)                                                            \
    HRESULT Method(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, Interface** shader) override \
    {                                                                                                        \
        Record(Name() + "." #Method "(" + std::to_string(length) + ")");                                      \
        if (shader)                                                                                          \
            *shader = nullptr;                                                                               \
        if (!ValidContainer(bytecode, length) || linkage)                                                    \
            return E_INVALIDARG;                                                                             \
        if (State().script.failingCalls.count(#Method))                                                      \
            return E_OUTOFMEMORY;                                                                            \
        if (!shader)                                                                                         \
            return S_FALSE;                                                                                  \
        const uint8_t* bytes = static_cast<const uint8_t*>(bytecode);                                        \
        *shader = Make<FakeChild<Fake##Interface##Base, FakeBytecode>>(                                      \
            Kind, FakeBytecode{std::vector<uint8_t>(bytes, bytes + length), {}, 0, 0});                     \
        return S_OK;                                                                                         \
    }
#define FakeID3D11VertexShaderBase FakeVertexShaderBase
#define FakeID3D11PixelShaderBase FakePixelShaderBase
#define FakeID3D11GeometryShaderBase FakeGeometryShaderBase
#define FakeID3D11HullShaderBase FakeHullShaderBase
#define FakeID3D11DomainShaderBase FakeDomainShaderBase
#define FakeID3D11ComputeShaderBase FakeComputeShaderBase
    FAKE_CREATE_SHADER(CreateVertexShader, ID3D11VertexShader, "vs")
    FAKE_CREATE_SHADER(CreatePixelShader, ID3D11PixelShader, "ps")
    FAKE_CREATE_SHADER(CreateGeometryShader, ID3D11GeometryShader, "gs")
    FAKE_CREATE_SHADER(CreateHullShader, ID3D11HullShader, "hs")
    FAKE_CREATE_SHADER(CreateDomainShader, ID3D11DomainShader, "ds")
    FAKE_CREATE_SHADER(CreateComputeShader, ID3D11ComputeShader, "cs")
#undef FAKE_CREATE_SHADER
    // Every entry must name an output of the program's signature, in one
    // buffer whose stride holds the components.
    HRESULT CreateGeometryShaderWithStreamOutput(const void* bytecode, SIZE_T length,
                                                 const D3D11_SO_DECLARATION_ENTRY* entries, UINT entryCount,
                                                 const UINT* strides, UINT strideCount, UINT rasterizedStream,
                                                 ID3D11ClassLinkage* linkage, ID3D11GeometryShader** out) override
    {
        FakeBytecode made;
        UINT components = 0;
        for (UINT i = 0; entries && i < entryCount; ++i)
        {
            made.streamOutput.push_back(std::string(entries[i].semanticName ? entries[i].semanticName : "null") +
                                        std::to_string(entries[i].semanticIndex) + ":" +
                                        std::to_string(entries[i].startComponent) + "+" +
                                        std::to_string(entries[i].componentCount));
            components += entries[i].componentCount;
        }
        made.streamOutStride = strideCount == 1 && strides ? strides[0] : 0;
        made.rasterizedStream = rasterizedStream;
        std::string text = Name() + ".CreateGeometryShaderWithStreamOutput(" + std::to_string(length) + ",";
        for (const std::string& entry : made.streamOutput)
            text += entry + " ";
        Record(text + "," + std::to_string(made.streamOutStride) + "," + std::to_string(rasterizedStream) + ")");
        if (out)
            *out = nullptr;
        if (!ValidContainer(bytecode, length) || linkage || !entries || entryCount == 0 || strideCount != 1 ||
            made.streamOutStride < components * 4)
            return E_INVALIDARG;
        const uint8_t* bytes = static_cast<const uint8_t*>(bytecode);
        uint32_t size = 0;
        const uint8_t* outputs = FindChunk(bytes, length, "OSGN", size);
        for (UINT i = 0; i < entryCount; ++i)
        {
            bool found = false;
            const uint32_t count = outputs && size >= 8 ? ReadLittle(outputs) : 0;
            for (uint32_t o = 0; o < count && !found && 8 + (o + 1) * 24 <= size; ++o)
            {
                const uint8_t* element = outputs + 8 + o * 24;
                const uint32_t nameOffset = ReadLittle(element);
                found = nameOffset < size && entries[i].semanticName &&
                        strcasecmp(reinterpret_cast<const char*>(outputs + nameOffset), entries[i].semanticName) == 0 &&
                        ReadLittle(element + 4) == entries[i].semanticIndex;
            }
            if (!found)
                return E_INVALIDARG;
        }
        if (State().script.failingCalls.count("CreateGeometryShaderWithStreamOutput"))
            return E_OUTOFMEMORY;
        if (!out)
            return S_FALSE;
        made.bytes.assign(bytes, bytes + length);
        *out = Make<FakeChild<FakeGeometryShaderBase, FakeBytecode>>("gs", made);
        return S_OK;
    }
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                              SIZE_T length, ID3D11InputLayout** layout) override
    {
        Record(Name() + ".CreateInputLayout(" + std::to_string(count) + ")");
        if (layout)
            *layout = nullptr;
        if (!elements || count == 0 || count > 32 || !LayoutMatchesSignature(elements, count, bytecode, length))
            return E_INVALIDARG;
        if (State().script.failingCalls.count("CreateInputLayout"))
            return E_OUTOFMEMORY;
        if (!layout)
            return S_FALSE;
        FakeLayoutDesc desc;
        desc.elements.assign(elements, elements + count);
        for (UINT i = 0; i < count; ++i)
            desc.names.emplace_back(elements[i].semanticName ? elements[i].semanticName : "");
        const uint8_t* bytes = static_cast<const uint8_t*>(bytecode);
        desc.signature.assign(bytes, bytes + length);
        *layout = Make<FakeInputLayout>("layout", desc);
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
    state.invalidCalls.clear();
    state.factoryEntry.clear();
    state.made.clear();
    NextNumber(nullptr);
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

FakeResourceData* DataOf(const void* resource)
{
    return dynamic_cast<FakeResourceData*>(FindObject(resource));
}

} // namespace

namespace
{

FakeBuffer* FindBuffer(const void* pointer)
{
    return dynamic_cast<FakeBuffer*>(FindObject(pointer));
}

} // namespace

// Every asynchronous object the callers hold comes from this runtime; a
// query is found from its interface without a search (benchmarks make many).
FakeQuery* FindQuery(ID3D11Asynchronous* async)
{
    return async ? dynamic_cast<FakeQuery*>(async) : nullptr;
}

void FakeContext::End(ID3D11Asynchronous* async)
{
    if (State().script.recordBindings)
        Record(Name() + ".End(" + NameOf(async) + ")");
    if (FakeQuery* query = FindQuery(async))
        query->ended = true;
    else
        Invalid(Name() + ".End(" + NameOf(async) + ")");
}

HRESULT FakeContext::GetData(ID3D11Asynchronous* async, void* data, UINT size, UINT flags)
{
    if (State().script.recordBindings)
        Record(Name() + ".GetData(" + NameOf(async) + "," + std::to_string(size) + "," + std::to_string(flags) + ")");
    FakeQuery* query = FindQuery(async);
    // Asking for a query that was never issued, or one already released, is
    // a fault of the caller.
    if (!query || !query->ended || query->Refs() == 0 || (data == nullptr) != (size == 0))
    {
        Invalid(Name() + ".GetData(" + NameOf(async) + ")");
        return E_INVALIDARG;
    }
    return query->Poll();
}

HRESULT FakeContext::MapBuffer(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                               D3D11_MAPPED_SUBRESOURCE* mapped)
{
    Record(Name() + ".Map(" + NameOf(resource) + "," + std::to_string(subresource) + "," + std::to_string(type) +
           ")");
    if (mapped)
        *mapped = {};
    FakeBuffer* buffer = FindBuffer(resource);
    // Writes need CPU write access; discard and no-overwrite only dynamic buffers.
    if (!buffer || !mapped || subresource != 0 || flags || buffer->mapped ||
        ((type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE) &&
         buffer->desc.usage != D3D11_USAGE_DYNAMIC) ||
        (type != D3D11_MAP_READ && !(buffer->desc.cpuAccessFlags & D3D11_CPU_ACCESS_WRITE)))
        return E_INVALIDARG;
    if (State().script.failingCalls.count("Map"))
        return E_OUTOFMEMORY;
    buffer->mapped = true;
    mapped->data = buffer->contents.data();
    mapped->rowPitch = buffer->desc.byteWidth;
    mapped->depthPitch = buffer->desc.byteWidth;
    return S_OK;
}

bool FakeContext::CopyBufferBytes(ID3D11Resource* destination, ID3D11Resource* source, const std::string& call)
{
    FakeBuffer* to = FindBuffer(destination);
    FakeBuffer* from = FindBuffer(source);
    if (!to && !from)
        return false;
    if (!to || !from || to == from || to->desc.byteWidth != from->desc.byteWidth || to->mapped || from->mapped)
        Invalid(call);
    else
        to->contents = from->contents;
    return true;
}

void FakeContext::UpdateBufferBytes(ID3D11Resource* destination, const D3D11_BOX* box, const void* data,
                                    const std::string& call)
{
    FakeBuffer* to = FindBuffer(destination);
    const UINT left = box ? box->left : 0;
    const UINT right = box ? box->right : to->desc.byteWidth;
    if (!data || to->desc.usage != D3D11_USAGE_DEFAULT || right <= left || right > to->desc.byteWidth)
        return Invalid(call);
    std::memcpy(to->contents.data() + left, data, right - left);
}

void FakeContext::UnmapBuffer(ID3D11Resource* resource, UINT subresource)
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
    if (auto* layout = dynamic_cast<FakeInputLayout*>(found))
        return layout->debugName;
    std::string name;
    auto take = [&](auto* shader) {
        if (shader)
            name = shader->debugName;
        return shader != nullptr;
    };
    take(dynamic_cast<FakeChild<FakeVertexShaderBase, FakeBytecode>*>(found)) ||
        take(dynamic_cast<FakeChild<FakePixelShaderBase, FakeBytecode>*>(found)) ||
        take(dynamic_cast<FakeChild<FakeGeometryShaderBase, FakeBytecode>*>(found)) ||
        take(dynamic_cast<FakeChild<FakeHullShaderBase, FakeBytecode>*>(found)) ||
        take(dynamic_cast<FakeChild<FakeDomainShaderBase, FakeBytecode>*>(found));
    if (name.empty() && found)
        name = found->lastName;
    return name;
}

std::vector<UINT> FakeD3D11DebugNameSizes(const void* object)
{
    FakeObject* found = FindObject(object);
    return found ? found->nameSizes : std::vector<UINT>{};
}

bool FakeD3D11GetSwapChain(const void* object, FakeSwapChainState& out)
{
    const auto* chain = dynamic_cast<const FakeSwapChain*>(FindObject(object));
    if (!chain)
        return false;
    out.desc = chain->Desc();
    out.window = chain->Window();
    out.fullScreen = chain->FullScreen();
    out.buffer = chain->Buffer();
    return true;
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

int FakeD3D11TileMapping(const void* resource, UINT subresource, UINT x, UINT y)
{
    FakeResourceData* data = DataOf(resource);
    if (!data || !data->tiled || subresource >= data->tileMap.size() || x >= data->TileColumns(subresource) ||
        y >= data->TileRows(subresource))
        return -2;
    return data->tileMap[subresource][y * data->TileColumns(subresource) + x];
}

std::vector<uint8_t> FakeD3D11ReadTile(const void* resource, UINT subresource, UINT x, UINT y)
{
    const int tile = FakeD3D11TileMapping(resource, subresource, x, y);
    FakeBuffer* pool = FindBuffer(DataOf(resource) ? DataOf(resource)->tilePool : nullptr);
    if (tile < 0 || !pool)
        return {};
    const auto first = pool->contents.begin() + ptrdiff_t(tile) * D3D11_TILE_SIZE_IN_BYTES;
    return std::vector<uint8_t>(first, first + D3D11_TILE_SIZE_IN_BYTES);
}

std::vector<uint8_t> FakeD3D11ReadSubresource(const void* resource, UINT subresource)
{
    const FakeResourceData* data = DataOf(resource);
    if (!data || subresource >= data->subresources.size())
        return {};
    return data->subresources[subresource].bytes;
}

const std::vector<std::string>& FakeD3D11InvalidCalls()
{
    return State().invalidCalls;
}


namespace
{

struct FakeSignatureEntry
{
    std::string name;
    uint32_t index;
    uint32_t reg;
};

std::vector<FakeSignatureEntry> ReadSignature(const std::vector<uint8_t>& bytes, const char* tag)
{
    std::vector<FakeSignatureEntry> entries;
    uint32_t size = 0;
    const uint8_t* chunk = FindChunk(bytes.data(), bytes.size(), tag, size);
    if (!chunk || size < 8)
        return entries;
    const uint32_t count = ReadLittle(chunk);
    for (uint32_t i = 0; i < count && 8 + (i + 1) * 24 <= size; ++i)
    {
        const uint8_t* element = chunk + 8 + i * 24;
        const uint32_t nameOffset = ReadLittle(element);
        if (nameOffset >= size || !std::memchr(chunk + nameOffset, 0, size - nameOffset))
            break;
        entries.push_back({reinterpret_cast<const char*>(chunk + nameOffset), ReadLittle(element + 4),
                           ReadLittle(element + 16)});
    }
    return entries;
}

const FakeSignatureEntry* FindEntry(const std::vector<FakeSignatureEntry>& entries, const std::string& name,
                                    uint32_t index)
{
    for (const FakeSignatureEntry& entry : entries)
        if (strcasecmp(entry.name.c_str(), name.c_str()) == 0 && entry.index == index)
            return &entry;
    return nullptr;
}

} // namespace

void FakeContext::StreamOut(UINT vertexCount, UINT startVertex)
{
    const std::string call = Name() + ".StreamOut";
    auto* geometry = dynamic_cast<FakeChild<FakeGeometryShaderBase, FakeBytecode>*>(FindObject(bound.shaders[2]));
    auto* vertex = dynamic_cast<FakeChild<FakeVertexShaderBase, FakeBytecode>*>(FindObject(bound.shaders[0]));
    FakeBuffer* target = FindBuffer(bound.streamOutTarget);
    auto* layout = dynamic_cast<FakeInputLayout*>(FindObject(bound.layout));
    if (!geometry || geometry->desc.streamOutput.empty() || !vertex || !target || !layout)
        return Invalid(call);
    const std::vector<uint8_t>& bytes = vertex->desc.bytes;
    uint32_t codeSize = 0;
    const uint8_t* code = FindChunk(bytes.data(), bytes.size(), "SHDR", codeSize);
    if (!code)
        code = FindChunk(bytes.data(), bytes.size(), "SHEX", codeSize);
    if (!code)
        return Invalid(call);
    std::vector<uint32_t> tokens(codeSize / 4);
    std::memcpy(tokens.data(), code, tokens.size() * 4);
    const std::vector<FakeSignatureEntry> inputs = ReadSignature(bytes, "ISGN");
    const std::vector<FakeSignatureEntry> outputs = ReadSignature(bytes, "OSGN");

    // The float4 buffers bound to the vertex stage.
    FakeBufferSlots slots = {};
    for (int i = 0; i < 8; ++i)
    {
        ID3D11ShaderResourceView* view = bound.vertexViews[i];
        if (!view)
            continue;
        ID3D11Resource* resource = nullptr;
        view->GetResource(&resource);
        if (FakeBuffer* buffer = FindBuffer(resource))
            slots[i] = &buffer->contents;
        if (resource)
            resource->Release();
    }
    // Where each element of the layout lies in its slot.
    const std::vector<D3D11_INPUT_ELEMENT_DESC>& elements = layout->desc.elements;
    std::vector<UINT> offsets(elements.size());
    UINT slotEnds[2] = {};
    for (size_t e = 0; e < elements.size(); ++e)
    {
        const UINT slot = elements[e].inputSlot & 1;
        offsets[e] = elements[e].alignedByteOffset == 0xFFFFFFFFu ? slotEnds[slot] : elements[e].alignedByteOffset;
        slotEnds[slot] = offsets[e] + FormatComponents(elements[e].format) * 4;
    }
    const UINT stride = geometry->desc.streamOutStride;
    for (UINT n = 0; n < vertexCount; ++n)
    {
        FakeRegisters registers;
        for (const FakeSignatureEntry& input : inputs)
        {
            if (input.reg >= 32)
                return Invalid(call);
            size_t e = 0;
            while (e < elements.size() && !(strcasecmp(layout->desc.names[e].c_str(), input.name.c_str()) == 0 &&
                                            elements[e].semanticIndex == input.index))
                ++e;
            if (e == elements.size())
                return Invalid(call);
            const UINT slot = elements[e].inputSlot & 1;
            FakeBuffer* source = FindBuffer(bound.vertexBuffers[slot]);
            const uint32_t components = FormatComponents(elements[e].format);
            const size_t at = size_t(bound.offsets[slot]) + size_t(startVertex + n) * bound.strides[slot] + offsets[e];
            if (!source || components == 0 || at + components * 4 > source->contents.size())
                return Invalid(call);
            // Missing components read 0, 0, 0, 1.
            const float one = 1.0f;
            std::memcpy(&registers.v[input.reg][3], &one, 4);
            std::memcpy(registers.v[input.reg], source->contents.data() + at, components * 4);
        }
        std::string error;
        if (!RunFakeVertexProgram(tokens.data(), tokens.size(), registers, slots, error))
            return Invalid(call + "(" + error + ")");
        size_t written = size_t(bound.streamOutOffset) + size_t(n) * stride;
        for (const std::string& entry : geometry->desc.streamOutput)
        {
            // "SEMANTICindex:first+count"
            const size_t colon = entry.find(':');
            size_t digits = colon;
            while (digits > 0 && std::isdigit(uint8_t(entry[digits - 1])))
                --digits;
            const std::string name = entry.substr(0, digits);
            const uint32_t index = uint32_t(std::stoul(entry.substr(digits, colon - digits)));
            const uint32_t first = uint32_t(std::stoul(entry.substr(colon + 1)));
            const uint32_t count = uint32_t(std::stoul(entry.substr(entry.find('+') + 1)));
            const FakeSignatureEntry* output = FindEntry(outputs, name, index);
            if (!output || output->reg >= 32 || first + count > 4 || written + count * 4 > target->contents.size())
                return Invalid(call);
            std::memcpy(target->contents.data() + written, &registers.o[output->reg][first], count * 4);
            written += count * 4;
        }
    }
}

bool FakeD3D11GetStreamOutput(const void* shader, std::vector<std::string>& entries, UINT& stride,
                               UINT& rasterizedStream)
{
    auto* found = dynamic_cast<FakeChild<FakeGeometryShaderBase, FakeBytecode>*>(FindObject(shader));
    if (!found || found->desc.streamOutput.empty())
        return false;
    entries = found->desc.streamOutput;
    stride = found->desc.streamOutStride;
    rasterizedStream = found->desc.rasterizedStream;
    return true;
}

bool FakeD3D11GetShaderBytecode(const void* object, std::vector<uint8_t>& out)
{
    FakeObject* found = FindObject(object);
    auto take = [&](auto* shader) {
        if (shader)
            out = shader->desc.bytes;
        return shader != nullptr;
    };
    return take(dynamic_cast<FakeChild<FakeVertexShaderBase, FakeBytecode>*>(found)) ||
           take(dynamic_cast<FakeChild<FakePixelShaderBase, FakeBytecode>*>(found)) ||
           take(dynamic_cast<FakeChild<FakeGeometryShaderBase, FakeBytecode>*>(found)) ||
           take(dynamic_cast<FakeChild<FakeHullShaderBase, FakeBytecode>*>(found)) ||
           take(dynamic_cast<FakeChild<FakeDomainShaderBase, FakeBytecode>*>(found));
}

bool FakeD3D11GetInputLayout(const void* object, std::vector<D3D11_INPUT_ELEMENT_DESC>& elements,
                             std::vector<std::string>& names)
{
    auto* layout = dynamic_cast<FakeInputLayout*>(FindObject(object));
    if (!layout)
        return false;
    elements = layout->desc.elements;
    names = layout->desc.names;
    return true;
}
