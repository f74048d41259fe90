#pragma once

#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

// Heaps cut into 64 KiB slots: the small textures are placed one per slot
// (1 MiB heaps of 16 slots), and the sparse textures' tiles take one slot
// each (2 MiB heaps of 32 slots). A slot handle is (slot << 16) | block;
// -1 means none. Slots of a new heap are handed out 0, 1, 2, ...; a freed
// slot is the next one its heap hands out.
class TextureHeapPool
{
public:
    static constexpr uint64_t kSlotSize = 0x10000;
    static constexpr uint32_t kMaxSlotsPerHeap = 32;
    static constexpr int32_t kNoSlot = -1;
    static constexpr uint32_t kSmallTextureSlots = 16;
    static constexpr uint32_t kTileSlots = 32;

    explicit TextureHeapPool(uint32_t slotsPerHeap = kSmallTextureSlots);
    // Forgets every resource and releases every heap.
    ~TextureHeapPool();
    TextureHeapPool(const TextureHeapPool&) = delete;
    TextureHeapPool& operator=(const TextureHeapPool&) = delete;

    // The resource placed in a slot, in state COPY_DEST. E_FAIL when no heap
    // can be made; the API's answer when placing fails (the slot is free
    // again).
    HRESULT CreatePlacedTexture(const D3D12_RESOURCE_DESC& desc, ID3D12Resource** out);
    // The resource's slot is free again; unknown resources are ignored.
    void FreePlacedTexture(ID3D12Resource* resource);
    // Forgets the resource and answers its slot, still taken (kNoSlot for an
    // unknown resource): for a caller that frees it once the GPU is done.
    int32_t ForgetPlacedTexture(ID3D12Resource* resource);

    // A slot of its own (a heap is made when every slot is taken), or kNoSlot
    // when no heap can be made.
    int32_t AllocateSlot();
    // A slot of an existing heap, or kNoSlot when every one is taken; makes
    // nothing.
    int32_t TakeFreeSlot();
    void FreeSlot(int32_t handle);
    // Every heap whose slots are all free goes once the GPU is done with it;
    // its entry is reused by the next heap made.
    void ReleaseEmptyHeaps();

    ID3D12Heap* GetHeap(int32_t handle) const;
    static uint32_t SlotOf(int32_t handle) { return uint32_t(handle) >> 16; }
    static uint32_t BlockOf(int32_t handle) { return uint32_t(handle) & 0xFFFFu; }
    static uint64_t OffsetOf(int32_t handle) { return uint64_t(SlotOf(handle)) * kSlotSize; }
    // The handle of a placed resource, or kNoSlot.
    int32_t FindPlaced(ID3D12Resource* resource) const;

    uint32_t GetSlotsPerHeap() const { return m_SlotsPerHeap; }
    // Heaps that exist (entries without a heap are not counted).
    size_t GetHeapCount() const;
    size_t GetBlockCount() const { return m_Blocks.size(); }
    uint32_t GetFreeCount(size_t block) const
    {
        return block < m_Blocks.size() ? m_Blocks[block].freeCount : 0;
    }

    // The description of one heap: custom properties that the CPU never
    // maps, in video memory (system memory on unified-memory adapters),
    // 64 KiB aligned, non-target textures only.
    static D3D12_HEAP_DESC DescribeHeap(uint64_t size, bool unifiedMemory);

private:
    struct HeapBlock
    {
        ID3D12Heap* heap = nullptr;
        uint8_t freeSlots[kMaxSlotsPerHeap] = {};
        uint32_t freeCount = 0;
    };
    // Puts the heap into the first entry without one (else a new entry) with
    // a full free list; its index.
    size_t AddBlock(ID3D12Heap* heap);
    static int32_t Take(HeapBlock& block, size_t index);

    const uint32_t m_SlotsPerHeap;
    std::vector<HeapBlock> m_Blocks;
    // No entry before this one has a free slot, so the search in array order
    // starts here.
    size_t m_FirstFree = 0;
    std::unordered_map<ID3D12Resource*, int32_t> m_Placed;
};
