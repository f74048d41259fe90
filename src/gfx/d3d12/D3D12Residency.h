#pragma once

#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <map>

class D3D12DeviceCore;

// One residency-managed texture: a reserved resource whose top mip level
// lives in a heap of its own, so that the level can be evicted alone while
// the rest stays resident.
struct ResidentTexture
{
    int32_t textureId = 0;
    D3D12_RESOURCE_DESC desc = {};
    ID3D12Heap* topMipHeap = nullptr;
    ID3D12Heap* restHeap = nullptr;
    uint32_t topMipBytes = 0;
    bool evicted = false;
    // The top mip's extent in tiles, the region mapped onto its heap.
    D3D12_TILE_REGION_SIZE topMipRegion = {};
};

// The large mipmapped 2D textures of a device that are made as tiled
// resources where the adapter allows it, and the pass that evicts their top
// mips when the process uses more video memory than its budget and brings
// them back once memory is free again. Runs on the thread that owns the
// device; mapping changes go through the submission worker.
class ResidencyMap
{
public:
    explicit ResidencyMap(D3D12DeviceCore& core) : m_Core(core) {}
    // Hands the heaps of the entries left to the deferred release.
    ~ResidencyMap();
    ResidencyMap(const ResidencyMap&) = delete;
    ResidencyMap& operator=(const ResidencyMap&) = delete;

    // Tiled resources on a discrete adapter, a 2D texture of one slice with
    // more than one mip, in a format that can be tiled.
    bool Accepts(const D3D12_RESOURCE_DESC& desc) const;
    // The reserved resource (state COPY_DEST) with every tile mapped.
    HRESULT CreateTexture(const D3D12_RESOURCE_DESC& desc, int32_t textureId, ID3D12Resource** out);
    void RemoveTexture(int32_t textureId);
    // The residency pass, once per frame.
    void Update();

    const ResidentTexture* Find(int32_t textureId) const;
    size_t GetCount() const { return m_Entries.size(); }
    size_t GetEvictedCount() const { return m_EvictedCount; }

private:
    // The texture's shader view from the most detailed mip given (1 when its
    // top mip is gone), in its record's descriptor.
    void RewriteView(const ResidentTexture& entry, ID3D12Resource* resource, D3D12_CPU_DESCRIPTOR_HANDLE view,
                     uint32_t mostDetailedMip);
    // Evict or MakeResident over the heaps at once; when that fails, one by
    // one until one fails. The number done (the first ones).
    static size_t Page(ID3D12Device* device, bool evict, ID3D12Pageable* const* heaps, size_t count);

    D3D12DeviceCore& m_Core;
    std::map<int32_t, ResidentTexture> m_Entries;
    size_t m_EvictedCount = 0;
};
