/*
 * Splits a tiled 2D texture over two heaps, one for its top mip and one for everything below, so
 * that the pass run by Update can take away the larger level alone. CreateTexture builds the
 * resource, maps its tiles and records the entry that Update later walks. Over budget, Update
 * evicts top-mip heaps and narrows the shader views to start at mip 1; with enough memory free it
 * reverses both. m_EvictedCount has to equal the number of entries flagged evicted, so each path
 * that changes a flag or drops an entry adjusts it too.
 */
#include "gfx/d3d12/D3D12Residency.h"

#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12TextureHeaps.h"
#include "gfx/d3d12/D3D12Textures.h"
#include "gfx/device/GraphicsCaps.h"

#include <algorithm>
#include <vector>

namespace
{

bool IsUnifiedMemoryAdapter()
{
    return GetGraphicsCaps().direct3D12.flags[0];
}

// The heap a residency-managed texture's tiles are mapped onto.
ID3D12Heap* CreateTileHeap(ID3D12Device* device, uint32_t tiles, HRESULT& result)
{
    D3D12_HEAP_DESC desc = TextureHeapPool::DescribeHeap(uint64_t(tiles) * TextureHeapPool::kSlotSize, false);
    desc.Alignment = 0;
    ID3D12Heap* heap = nullptr;
    result = device->CreateHeap(&desc, __uuidof(ID3D12Heap), reinterpret_cast<void**>(&heap));
    // Success without a heap becomes a failure code, so a caller that sees null can return
    // `result` as its error.
    if (D3D12Succeeded(result) && !heap)
        result = kD3D12Fail;
    return D3D12Succeeded(result) ? heap : nullptr;
}

void Unbind(int32_t textureId)
{
    // Without a graphics device there are no bindings to clear, and the call does nothing.
    if (D3D12GraphicsDevice* device = GetD3D12GraphicsDevice())
        device->GetBindingState().UnbindTexture(textureId);
}

} // namespace

ResidencyMap::~ResidencyMap()
{
    // Heaps go through the deferred release because queued GPU work may still read tiles mapped
    // onto them.
    for (auto& [id, entry] : m_Entries)
    {
        ReleaseWhenGpuDone(entry.topMipHeap);
        ReleaseWhenGpuDone(entry.restHeap);
    }
}

// The pointer refers into the map node: it survives insertions of other ids, but not RemoveTexture
// for this id, and CreateTexture under the same id overwrites what it points to.
const ResidentTexture* ResidencyMap::Find(int32_t textureId) const
{
    const auto found = m_Entries.find(textureId);
    return found == m_Entries.end() ? nullptr : &found->second;
}

bool ResidencyMap::Accepts(const D3D12_RESOURCE_DESC& desc) const
{
    ID3D12Device* device = GetD3D12Device();
    if (!device || GetGraphicsCaps().sparseTextureTier <= 0 || IsUnifiedMemoryAdapter())
        return false;
    // One mip is not enough, since evicting the top level must leave a lower one to sample.
    if (desc.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D || desc.MipLevels <= 1 ||
        desc.DepthOrArraySize > 1)
        return false;
    D3D12_FEATURE_DATA_FORMAT_SUPPORT support = {};
    support.Format = desc.Format;
    return D3D12Succeeded(
               device->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &support, sizeof support)) &&
           (support.Support2 & D3D12_FORMAT_SUPPORT2_TILED) != 0;
}

HRESULT ResidencyMap::CreateTexture(const D3D12_RESOURCE_DESC& sourceDesc, int32_t textureId,
                                    ID3D12Resource** out)
{
    *out = nullptr;
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return kD3D12Fail;
    D3D12_RESOURCE_DESC desc = sourceDesc;
    // Reserved resources require this layout; the changed description is also the one kept in the
    // entry, from which views are rebuilt.
    desc.Layout = D3D12_TEXTURE_LAYOUT_64KB_UNDEFINED_SWIZZLE;
    ID3D12Resource* resource = nullptr;
    HRESULT result =
        device->CreateReservedResource(&desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                       __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource));
    if (!D3D12Succeeded(result) || !resource)
        return D3D12Succeeded(result) ? kD3D12Fail : result;

    UINT total = 0;
    D3D12_PACKED_MIP_INFO packed = {};
    D3D12_TILE_SHAPE shape = {};
    // In and out: the capacity of `tilings` going in, the number of entries written coming out.
    UINT count = desc.MipLevels;
    std::vector<D3D12_SUBRESOURCE_TILING> tilings(count);
    device->GetResourceTiling(resource, &total, &packed, &shape, &count, 0, tilings.data());
    // When every mip sits in the packed tail, the top level has no tiles of its own and cannot be
    // evicted separately, so creation fails.
    if (packed.NumStandardMips == 0 || count == 0)
    {
        resource->Release();
        return kD3D12Fail;
    }
    // Bounds the loop below to tilings that were really filled in.
    const uint32_t standard = std::min<uint32_t>(packed.NumStandardMips, count);

    ResidentTexture entry;
    entry.textureId = textureId;
    entry.desc = desc;
    const D3D12_SUBRESOURCE_TILING& top = tilings[0];
    // For example, a top level 8 by 8 by 1 tiles needs a heap of 64 tiles.
    const uint32_t topTiles = top.WidthInTiles * top.HeightInTiles * top.DepthInTiles;
    entry.topMipRegion = {topTiles, TRUE, top.WidthInTiles, UINT16(top.HeightInTiles),
                          UINT16(top.DepthInTiles)};
    entry.topMipHeap = CreateTileHeap(device, topTiles, result);
    if (!entry.topMipHeap)
    {
        resource->Release();
        return result;
    }
    D3D12SubmissionWorker& worker = m_Core.GetWorker();
    const D3D12_TILED_RESOURCE_COORDINATE origin = {0, 0, 0, 0};
    const D3D12_TILE_RANGE_FLAGS none = D3D12_TILE_RANGE_FLAG_NONE;
    const uint32_t zero = 0;
    // One region onto one range: the whole top mip, from its first tile, takes the heap's tiles
    // from 0 up. Update repeats this mapping when it restores the level.
    worker.UpdateTileMappings(resource, 1, &origin, &entry.topMipRegion, entry.topMipHeap, 1, &none, &zero,
                              &topTiles, D3D12_TILE_MAPPING_FLAG_NONE);

    // Mips 1 onward and the packed tail share the rest heap, mapped in one call.
    std::vector<D3D12_TILED_RESOURCE_COORDINATE> starts;
    std::vector<D3D12_TILE_REGION_SIZE> sizes;
    std::vector<uint32_t> offsets, counts;
    uint32_t restTiles = 0;
    // Each level starts where the previous one ended in the rest heap. With levels of 16, 4 and 1
    // tiles the offsets are 0, 16 and 20, and a packed tail would follow at 21.
    for (uint32_t mip = 1; mip < standard; ++mip)
    {
        const D3D12_SUBRESOURCE_TILING& level = tilings[mip];
        const uint32_t tiles = level.WidthInTiles * level.HeightInTiles * level.DepthInTiles;
        starts.push_back({0, 0, 0, mip});
        sizes.push_back(
            {tiles, TRUE, level.WidthInTiles, UINT16(level.HeightInTiles), UINT16(level.DepthInTiles)});
        offsets.push_back(restTiles);
        counts.push_back(tiles);
        restTiles += tiles;
    }
    if (packed.NumPackedMips > 0 && packed.NumTilesForPackedMips > 0)
    {
        starts.push_back({0, 0, 0, UINT(packed.NumStandardMips)});
        // The packed tail has no box shape, so its region is given as a plain tile count with the
        // box flag off.
        sizes.push_back({packed.NumTilesForPackedMips, FALSE, 0, 0, 0});
        offsets.push_back(restTiles);
        counts.push_back(packed.NumTilesForPackedMips);
        restTiles += packed.NumTilesForPackedMips;
    }
    // With nothing below the top mip to map, restHeap stays null.
    if (restTiles > 0)
    {
        entry.restHeap = CreateTileHeap(device, restTiles, result);
        if (!entry.restHeap)
        {
            // The top mip's mapping is dropped with the resource, in order
            // with the work queued before.
            ReleaseWhenGpuDone(entry.topMipHeap);
            ReleaseWhenGpuDone(resource);
            return result;
        }
        const std::vector<D3D12_TILE_RANGE_FLAGS> flags(starts.size(), D3D12_TILE_RANGE_FLAG_NONE);
        worker.UpdateTileMappings(resource, uint32_t(starts.size()), starts.data(), sizes.data(),
                                  entry.restHeap, uint32_t(starts.size()), flags.data(), offsets.data(),
                                  counts.data(), D3D12_TILE_MAPPING_FLAG_NONE);
    }
    entry.topMipBytes = uint32_t(uint64_t(topTiles) * TextureHeapPool::kSlotSize);
    // Reached only once the new texture is complete, so a failed creation leaves an earlier entry
    // under this id untouched.
    if (const auto found = m_Entries.find(textureId); found != m_Entries.end())
    {
        // A texture made again under its id lets the old heaps go.
        m_EvictedCount -= found->second.evicted ? 1 : 0;
        ReleaseWhenGpuDone(found->second.topMipHeap);
        ReleaseWhenGpuDone(found->second.restHeap);
    }
    m_Entries[textureId] = entry;
    *out = resource;
    return kD3D12Ok;
}

void ResidencyMap::RemoveTexture(int32_t textureId)
{
    const auto found = m_Entries.find(textureId);
    if (found == m_Entries.end())
        return;
    ReleaseWhenGpuDone(found->second.topMipHeap);
    ReleaseWhenGpuDone(found->second.restHeap);
    // Must be read before the erase, which destroys the entry.
    if (found->second.evicted)
        --m_EvictedCount;
    m_Entries.erase(found);
}

// Overwrites the descriptor in place, so its handle stays the same. The view's first mip and the
// LOD clamp move together: with 1, sampling never reaches the unmapped level 0.
void ResidencyMap::RewriteView(const ResidentTexture& entry, ID3D12Resource* resource,
                               D3D12_CPU_DESCRIPTOR_HANDLE view, uint32_t mostDetailedMip)
{
    ID3D12Device* device = GetD3D12Device();
    if (!device || !resource || !view.ptr)
        return;
    D3D12_SHADER_RESOURCE_VIEW_DESC srv;
    DescribeD3D12TextureView(entry.desc, kD3D12View2D, srv);
    srv.Texture2D.MostDetailedMip = mostDetailedMip;
    srv.Texture2D.ResourceMinLODClamp = float(mostDetailedMip);
    device->CreateShaderResourceView(resource, &srv, view);
}

// The result is a prefix length, which lets Update match it to `noted`. If the batch fails and the
// third of five heaps then fails alone, 2 is returned and only the first two entries change state.
size_t ResidencyMap::Page(ID3D12Device* device, bool evict, ID3D12Pageable* const* heaps, size_t count)
{
    const auto call = [&](UINT n, ID3D12Pageable* const* objects)
    { return D3D12Succeeded(evict ? device->Evict(n, objects) : device->MakeResident(n, objects)); };
    if (call(UINT(count), heaps))
        return count;
    size_t done = 0;
    while (done < count && call(1, heaps + done))
        ++done;
    return done;
}

void ResidencyMap::Update()
{
    IDXGIAdapter3* adapter = GetDXGIAdapter();
    ID3D12Device* device = GetD3D12Device();
    if (!adapter || !device || IsUnifiedMemoryAdapter() || m_Entries.empty())
        return;
    DXGI_QUERY_VIDEO_MEMORY_INFO memory = {};
    if (!D3D12Succeeded(adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &memory)))
        return;
    const int64_t budget = int64_t(memory.Budget);
    const int64_t usage = int64_t(memory.CurrentUsage);
    int64_t over = usage - budget;
    // `noted` and `heaps` are filled in step, so index i means the same texture in both. The entry
    // pointers stay valid because the pass neither inserts into nor erases from the map.
    std::vector<ResidentTexture*> noted;
    std::vector<ID3D12Pageable*> heaps;
    D3D12TextureManager* textures = GetD3D12TextureManager();
    const auto record = [textures](int32_t id) { return textures ? textures->Find(id) : nullptr; };
    D3D12SubmissionWorker& worker = m_Core.GetWorker();
    const D3D12_TILED_RESOURCE_COORDINATE origin = {0, 0, 0, 0};

    if (over > 0 && m_EvictedCount < m_Entries.size())
    {
        // Walks in id order, not by size or use, until the excess is covered. At 5 MB over with
        // top mips of 4 MB, two are picked and `over` ends at -3 MB.
        for (auto it = m_Entries.begin(); it != m_Entries.end() && over > 0; ++it)
        {
            ResidentTexture& entry = it->second;
            if (entry.evicted)
                continue;
            Unbind(entry.textureId);
            noted.push_back(&entry);
            heaps.push_back(entry.topMipHeap);
            over -= int64_t(entry.topMipBytes);
        }
        if (noted.empty())
            return;
        // The GPU may still sample the top mips being let go.
        m_Core.WaitForIdle();
        m_Core.GetContext().ForgetAppliedState();
        // Only the heaps that really went are handled below; the other entries keep their full
        // view and mapping and can be picked again next pass.
        const size_t evicted = Page(device, true, heaps.data(), heaps.size());
        for (size_t i = 0; i < evicted; ++i)
        {
            ResidentTexture& entry = *noted[i];
            if (D3D12TextureRecord* texture = record(entry.textureId))
            {
                RewriteView(entry, texture->resource, texture->view.cpu, 1);
                worker.UnmapTileRegion(texture->resource, origin, entry.topMipRegion);
            }
            // Set even when the texture has no record, since the flag describes the heap, which is
            // gone from residency either way.
            entry.evicted = true;
        }
        m_EvictedCount += evicted;
        return;
    }

    // Also reached over budget when every entry is already evicted; `free` is negative then.
    const int64_t free = budget - usage;
    if (free < int64_t(GetD3D12RestoreThreshold()) || m_EvictedCount == 0)
        return;
    // Spending about half of the free memory leaves a margin, so that a restore does not push
    // usage straight back over budget. With 40 MB free and top mips of 8 MB, three come back: the
    // loop stops once 24 passes 20, overshooting by less than one texture.
    const int64_t allowance = free / 2;
    int64_t restored = 0;
    for (auto it = m_Entries.begin(); it != m_Entries.end() && restored < allowance; ++it)
    {
        ResidentTexture& entry = it->second;
        if (!entry.evicted)
            continue;
        Unbind(entry.textureId);
        noted.push_back(&entry);
        heaps.push_back(entry.topMipHeap);
        restored += int64_t(entry.topMipBytes);
    }
    if (noted.empty())
        return;
    // The heaps must be resident before the tiles are mapped onto them again and the views reopen
    // mip 0.
    const size_t resident = Page(device, false, heaps.data(), heaps.size());
    const D3D12_TILE_RANGE_FLAGS none = D3D12_TILE_RANGE_FLAG_NONE;
    const uint32_t zero = 0;
    for (size_t i = 0; i < resident; ++i)
    {
        ResidentTexture& entry = *noted[i];
        if (D3D12TextureRecord* texture = record(entry.textureId))
        {
            RewriteView(entry, texture->resource, texture->view.cpu, 0);
            const uint32_t tiles = entry.topMipRegion.NumTiles;
            worker.UpdateTileMappings(texture->resource, 1, &origin, &entry.topMipRegion, entry.topMipHeap, 1,
                                      &none, &zero, &tiles, D3D12_TILE_MAPPING_FLAG_NONE);
        }
        entry.evicted = false;
    }
    // Subtracts what was really restored, not what was picked; the rest stay flagged for a later
    // pass.
    m_EvictedCount -= resident;
}
