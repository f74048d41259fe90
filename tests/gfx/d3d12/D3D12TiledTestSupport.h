#pragma once

#include "D3D12TestSupport.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// A scripted adapter for the tiled paths, which lavapipe cannot run: the
// device answers tiled-resources tier 2 (or the tier chosen), tiled support
// for every format and the chosen memory architecture; reserved resources
// are stand-in committed resources of the same description whose tiling is
// computed as the API documents it (64 KiB tiles, mips smaller than a tile
// packed into one tile); tile mapping changes on the direct queue are
// recorded, not carried out; Evict and MakeResident are recorded and fail as
// scripted. Heap creation is recorded and can be failed.
struct TiledScript
{
    int tier = 2;
    bool unifiedMemory = false;
    // Format support for tiling.
    bool tiledFormats = true;
    // Batch calls (more than one object) fail; then single calls succeed
    // this many times (-1: always) before they fail too.
    bool failBatch = false;
    int singleSuccesses = -1;
    // CreateHeap fails from this call on (1 the first; 0 never).
    int failHeapFrom = 0;
    int heapCalls = 0;

    struct Mapping
    {
        ID3D12Resource* resource;
        std::vector<D3D12_TILED_RESOURCE_COORDINATE> starts;
        std::vector<D3D12_TILE_REGION_SIZE> sizes;
        std::vector<D3D12_TILE_RANGE_FLAGS> flags;
        std::vector<UINT> offsets;
        std::vector<UINT> counts;
    };
    // Recorded on the thread that runs the queue work (the submission
    // worker's own with a threaded worker): read them there, or through
    // Mappings() once the GPU is idle.
    std::vector<Mapping> mappings;
    std::vector<Mapping> Mappings()
    {
        std::lock_guard<std::mutex> hold(MappingLock());
        return mappings;
    }
    static std::mutex& MappingLock()
    {
        static std::mutex lock;
        return lock;
    }
    std::vector<D3D12_HEAP_DESC> heaps;
    // "Evict:<n>", "MakeResident:<n>", "Reserved" in order.
    std::vector<std::string> calls;
    // Whether the frame fence had passed every signalled value at each Evict.
    std::vector<bool> idleAtEvict;
    // The last shader view written for each resource.
    std::map<ID3D12Resource*, D3D12_SHADER_RESOURCE_VIEW_DESC> views;
    // The device's memory architecture under the script.
    bool realUnifiedMemory = false;

    size_t Count(const std::string& call) const
    {
        size_t n = 0;
        for (const std::string& c : calls)
            n += c == call;
        return n;
    }
};

// An RGBA 2D texture's description.
inline D3D12_RESOURCE_DESC TestTexture2DDesc(UINT64 width, UINT height, UINT16 mips, UINT16 slices = 1)
{
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = slices;
    desc.MipLevels = mips;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    return desc;
}

inline TiledScript& Tiled()
{
    static TiledScript script;
    return script;
}

namespace d3d12tiled
{

using d3d12test::Original;
using d3d12test::VtableIndex;

inline UINT TileWidthOf(DXGI_FORMAT)
{
    return 128; // the 4-byte formats the tests use: 128 x 128 texels a tile
}

inline HRESULT STDMETHODCALLTYPE CheckFeatureSupport(ID3D12Device* self, D3D12_FEATURE feature, void* data,
                                                     UINT size)
{
    const HRESULT result = d3d12test::FaultyCheckFeatureSupport(self, feature, data, size);
    if (!D3D12Succeeded(result))
        return result;
    if (feature == D3D12_FEATURE_D3D12_OPTIONS)
        static_cast<D3D12_FEATURE_DATA_D3D12_OPTIONS*>(data)->TiledResourcesTier =
            D3D12_TILED_RESOURCES_TIER(Tiled().tier);
    if (feature == D3D12_FEATURE_FORMAT_SUPPORT && Tiled().tiledFormats && Tiled().tier > 0)
    {
        auto* support = static_cast<D3D12_FEATURE_DATA_FORMAT_SUPPORT*>(data);
        support->Support2 = D3D12_FORMAT_SUPPORT2(support->Support2 | D3D12_FORMAT_SUPPORT2_TILED);
    }
    if (feature == D3D12_FEATURE_ARCHITECTURE)
    {
        auto* architecture = static_cast<D3D12_FEATURE_DATA_ARCHITECTURE*>(data);
        Tiled().realUnifiedMemory = architecture->UMA != 0;
        architecture->UMA = Tiled().unifiedMemory;
        architecture->CacheCoherentUMA = Tiled().unifiedMemory;
    }
    return result;
}

inline HRESULT STDMETHODCALLTYPE CreateHeap(ID3D12Device* self, const D3D12_HEAP_DESC* desc, REFIID iid,
                                            void** heap)
{
    TiledScript& script = Tiled();
    script.heaps.push_back(*desc);
    ++script.heapCalls;
    if (script.failHeapFrom && script.heapCalls >= script.failHeapFrom)
        return kD3D12OutOfMemory;
    // Video memory of a discrete adapter is what the device's own memory is.
    D3D12_HEAP_DESC real = *desc;
    if (real.Properties.Type == D3D12_HEAP_TYPE_CUSTOM && script.realUnifiedMemory)
        real.Properties.MemoryPoolPreference = D3D12_MEMORY_POOL_L0;
    using Call = HRESULT(STDMETHODCALLTYPE*)(ID3D12Device*, const D3D12_HEAP_DESC*, REFIID, void**);
    return Original<Call>(VtableIndex(&ID3D12Device::CreateHeap))(self, &real, iid, heap);
}

inline HRESULT STDMETHODCALLTYPE CreateReservedResource(ID3D12Device* self, const D3D12_RESOURCE_DESC* desc,
                                                        D3D12_RESOURCE_STATES state,
                                                        const D3D12_CLEAR_VALUE* clear, REFIID iid,
                                                        void** resource)
{
    Tiled().calls.push_back("Reserved");
    D3D12_RESOURCE_DESC committed = *desc;
    committed.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    using Call = HRESULT(STDMETHODCALLTYPE*)(ID3D12Device*, const D3D12_HEAP_PROPERTIES*, D3D12_HEAP_FLAGS,
                                             const D3D12_RESOURCE_DESC*, D3D12_RESOURCE_STATES,
                                             const D3D12_CLEAR_VALUE*, REFIID, void**);
    return Original<Call>(VtableIndex(&ID3D12Device::CreateCommittedResource))(
        self, &heap, D3D12_HEAP_FLAG_NONE, &committed, state, clear, iid, resource);
}

inline void STDMETHODCALLTYPE GetResourceTiling(ID3D12Device*, ID3D12Resource* resource, UINT* total,
                                                D3D12_PACKED_MIP_INFO* packed, D3D12_TILE_SHAPE* shape,
                                                UINT* count, UINT first, D3D12_SUBRESOURCE_TILING* tilings)
{
    D3D12_RESOURCE_DESC desc;
    resource->GetDesc(&desc);
    const UINT tileSide = TileWidthOf(desc.Format);
    UINT standard = 0;
    UINT running = 0;
    std::vector<D3D12_SUBRESOURCE_TILING> all(desc.MipLevels);
    for (UINT mip = 0; mip < desc.MipLevels; ++mip)
    {
        const UINT width = std::max<UINT>(UINT(desc.Width >> mip), 1);
        const UINT height = std::max<UINT>(desc.Height >> mip, 1);
        if (width < tileSide || height < tileSide)
        {
            all[mip] = {0, 0, 0, 0xFFFFFFFFu}; // a packed tile
            continue;
        }
        standard = mip + 1;
        all[mip] = {(width + tileSide - 1) / tileSide, UINT16((height + tileSide - 1) / tileSide), 1,
                    running};
        running += all[mip].WidthInTiles * all[mip].HeightInTiles;
    }
    const UINT packedMips = desc.MipLevels - standard;
    if (total)
        *total = running + (packedMips ? 1 : 0);
    if (packed)
        *packed = {UINT8(standard), UINT8(packedMips), packedMips ? 1u : 0u, packedMips ? running : 0u};
    if (shape)
        *shape = {tileSide, tileSide, 1};
    if (count)
    {
        const UINT available = first < desc.MipLevels ? desc.MipLevels - first : 0;
        *count = std::min(*count, available);
        for (UINT i = 0; tilings && i < *count; ++i)
            tilings[i] = all[first + i];
    }
}

inline HRESULT Page(const char* name, UINT n)
{
    TiledScript& script = Tiled();
    script.calls.push_back(std::string(name) + ":" + std::to_string(n));
    if (n > 1 && script.failBatch)
        return kD3D12OutOfMemory;
    if (n == 1 && script.singleSuccesses >= 0 && script.singleSuccesses-- == 0)
    {
        script.singleSuccesses = 0;
        return kD3D12OutOfMemory;
    }
    return kD3D12Ok;
}

inline HRESULT STDMETHODCALLTYPE Evict(ID3D12Device*, UINT n, ID3D12Pageable* const*)
{
    D3D12DeviceCore* core = GetCurrentD3D12Device();
    Tiled().idleAtEvict.push_back(core && core->GetFrameFence().CompletedValue() >=
                                              core->GetFrameFence().LastValue());
    return Page("Evict", n);
}

inline HRESULT STDMETHODCALLTYPE MakeResident(ID3D12Device*, UINT n, ID3D12Pageable* const*)
{
    return Page("MakeResident", n);
}

inline void STDMETHODCALLTYPE CreateShaderResourceView(ID3D12Device* self, ID3D12Resource* resource,
                                                       const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                                       D3D12_CPU_DESCRIPTOR_HANDLE view)
{
    if (resource && desc)
        Tiled().views[resource] = *desc;
    using Call = void(STDMETHODCALLTYPE*)(
        ID3D12Device*, ID3D12Resource*, const D3D12_SHADER_RESOURCE_VIEW_DESC*, D3D12_CPU_DESCRIPTOR_HANDLE);
    Original<Call>(VtableIndex(&ID3D12Device::CreateShaderResourceView))(self, resource, desc, view);
}

inline void STDMETHODCALLTYPE UpdateTileMappings(ID3D12CommandQueue*, ID3D12Resource* resource, UINT regions,
                                                 const D3D12_TILED_RESOURCE_COORDINATE* starts,
                                                 const D3D12_TILE_REGION_SIZE* sizes, UINT ranges,
                                                 const D3D12_TILE_RANGE_FLAGS* flags, UINT* offsets,
                                                 UINT* counts, D3D12_TILE_MAPPING_FLAGS)
{
    TiledScript::Mapping mapping;
    mapping.resource = resource;
    mapping.starts.assign(starts, starts + regions);
    if (sizes)
        mapping.sizes.assign(sizes, sizes + regions);
    if (flags)
        mapping.flags.assign(flags, flags + ranges);
    if (offsets)
        mapping.offsets.assign(offsets, offsets + ranges);
    if (counts)
        mapping.counts.assign(counts, counts + ranges);
    std::lock_guard<std::mutex> hold(TiledScript::MappingLock());
    Tiled().mappings.push_back(std::move(mapping));
}

// The direct queue's table with the recording tile mapping; the queue's own
// table comes back when the script ends.
inline std::vector<void*>& QueueTable()
{
    static std::vector<void*> table;
    return table;
}
inline void**& QueueOriginal()
{
    static void** original = nullptr;
    return original;
}

inline void PatchTiledDevice(ID3D12Device*)
{
    void** table = d3d12test::PatchedTable();
    table[VtableIndex(&ID3D12Device::CheckFeatureSupport)] = reinterpret_cast<void*>(&CheckFeatureSupport);
    table[VtableIndex(&ID3D12Device::CreateHeap)] = reinterpret_cast<void*>(&CreateHeap);
    table[VtableIndex(&ID3D12Device::CreateReservedResource)] =
        reinterpret_cast<void*>(&CreateReservedResource);
    table[VtableIndex(&ID3D12Device::GetResourceTiling)] = reinterpret_cast<void*>(&GetResourceTiling);
    table[VtableIndex(&ID3D12Device::Evict)] = reinterpret_cast<void*>(&Evict);
    table[VtableIndex(&ID3D12Device::MakeResident)] = reinterpret_cast<void*>(&MakeResident);
    table[VtableIndex(&ID3D12Device::CreateShaderResourceView)] =
        reinterpret_cast<void*>(&CreateShaderResourceView);
}

// After the device exists: the direct queue records its tile mappings.
inline void PatchTiledQueue()
{
    ID3D12CommandQueue* queue = GetD3D12DirectQueue();
    if (!queue)
        return;
    void*** object = reinterpret_cast<void***>(queue);
    QueueOriginal() = *object;
    const size_t count = VtableIndex(&ID3D12CommandQueue::GetTimestampFrequency) + 1;
    QueueTable().assign(QueueOriginal(), QueueOriginal() + count);
    QueueTable()[VtableIndex(&ID3D12CommandQueue::UpdateTileMappings)] =
        reinterpret_cast<void*>(&UpdateTileMappings);
    *object = QueueTable().data();
}

inline void UnpatchTiledQueue()
{
    if (ID3D12CommandQueue* queue = GetD3D12DirectQueue(); queue && QueueOriginal())
        *reinterpret_cast<void***>(queue) = QueueOriginal();
    QueueOriginal() = nullptr;
}

} // namespace d3d12tiled

// The Direct3D 12 device over the scripted tiled adapter. Each test may set
// the script's adapter fields in SetUpScript before the device is made.
class D3D12TiledDeviceTest : public D3D12Test
{
protected:
    virtual void SetUpScript(TiledScript&) {}
    void SetUp() override
    {
        SetMainThreadId(CurrentThreadId());
        D3D12Test::SetUp();
        if (IsSkipped())
            return;
        Tiled() = TiledScript();
        SetUpScript(Tiled());
        Faults().afterPatch = &d3d12tiled::PatchTiledDevice;
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        GetGraphicsDeviceOptions().threadingOption = threadedWorker ? kThreadingDirect : kThreadingAutomatic;
        device = D3D12GraphicsDevice::Create();
        GetGraphicsDeviceOptions().threadingOption = kThreadingAutomatic;
        ASSERT_NE(device, nullptr);
        d3d12tiled::PatchTiledQueue();
        CreateTextureIdMap();
    }
    void TearDown() override
    {
        SetSubstituteMemoryScript(nullptr);
        if (device)
        {
            d3d12tiled::UnpatchTiledQueue();
            DeleteTagged(device, kGraphicsDeviceCategory);
            DestroyTextureIdMap();
        }
        device = nullptr;
        D3D12Test::TearDown();
    }
    D3D12TextureManager& Textures() { return device->GetTextures(); }
    // The budget and usage the adapter reports, in MiB.
    static void SetMemory(uint64_t budgetMiB, uint64_t usageMiB)
    {
        static SubstituteMemoryScript script;
        script = {budgetMiB << 20, usageMiB << 20};
        SetSubstituteMemoryScript(&script);
    }

    D3D12GraphicsDevice* device = nullptr;
    // The submission worker runs on a thread of its own.
    bool threadedWorker = false;
};
