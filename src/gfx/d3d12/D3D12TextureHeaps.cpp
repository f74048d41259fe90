/*
 * Hands out 64 KiB slots of D3D12 heaps and tracks which placed resource sits in which slot.
 * CreatePlacedTexture takes a slot through AllocateSlot, which searches the existing blocks first
 * and makes a heap only when none has room. A handle carries the index of its block, so entries of
 * m_Blocks are emptied and refilled but never erased or moved to another index. Each block keeps
 * its free slots as a stack, and m_FirstFree bounds the search from below. Nothing here locks, and
 * FreeSlot makes a slot reusable at once, so callers must wait for the GPU before they call it.
 */
#include "gfx/d3d12/D3D12TextureHeaps.h"

#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/device/GraphicsCaps.h"

#include <algorithm>

TextureHeapPool::TextureHeapPool(uint32_t slotsPerHeap)
    : m_SlotsPerHeap(std::clamp<uint32_t>(slotsPerHeap, 1, kMaxSlotsPerHeap))
{
}

TextureHeapPool::~TextureHeapPool()
{
    m_Placed.clear();
    // These go without ReleaseWhenGpuDone, so the GPU must have finished with every heap before
    // the pool is destroyed.
    for (HeapBlock& block : m_Blocks)
        ReleaseD3D12Object(block.heap);
}

D3D12_HEAP_DESC TextureHeapPool::DescribeHeap(uint64_t size, bool unifiedMemory)
{
    D3D12_HEAP_DESC desc = {};
    desc.SizeInBytes = size;
    // Only a CUSTOM heap may name its page property and memory pool; the other types require both
    // to be UNKNOWN.
    desc.Properties.Type = D3D12_HEAP_TYPE_CUSTOM;
    desc.Properties.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE;
    // L1 does not exist on unified-memory adapters, where asking for it makes CreateHeap fail.
    desc.Properties.MemoryPoolPreference = unifiedMemory ? D3D12_MEMORY_POOL_L0 : D3D12_MEMORY_POOL_L1;
    desc.Alignment = kSlotSize;
    desc.Flags = D3D12_HEAP_FLAG_ALLOW_ONLY_NON_RT_DS_TEXTURES;
    return desc;
}

size_t TextureHeapPool::AddBlock(ID3D12Heap* heap)
{
    size_t index = 0;
    while (index < m_Blocks.size() && m_Blocks[index].heap)
        ++index;
    if (index == m_Blocks.size())
        m_Blocks.emplace_back();
    // Looked up only after emplace_back, which may move the array.
    HeapBlock& block = m_Blocks[index];
    block.heap = heap;
    // Taken from the end: slot 0 first.
    for (uint32_t i = 0; i < m_SlotsPerHeap; ++i)
        block.freeSlots[i] = uint8_t(m_SlotsPerHeap - 1 - i);
    block.freeCount = m_SlotsPerHeap;
    m_FirstFree = std::min(m_FirstFree, index);
    return index;
}

int32_t TextureHeapPool::Take(HeapBlock& block, size_t index)
{
    // The caller has checked that freeCount is not zero; otherwise the index would wrap around.
    const uint32_t slot = block.freeSlots[--block.freeCount];
    // Slot 3 of block 2 gives 0x30002: BlockOf reads back 2, SlotOf 3, and OffsetOf 3 * 0x10000 =
    // 0x30000.
    return int32_t((slot << 16) | uint32_t(index));
}

int32_t TextureHeapPool::TakeFreeSlot()
{
    const size_t count = m_Blocks.size();
    size_t index = m_FirstFree;
    while (index < count && m_Blocks[index].freeCount == 0)
        ++index;
    // Stored even when the search fails: with every block full it equals the block count, and
    // later calls return at once until FreeSlot or AddBlock lowers it.
    m_FirstFree = index;
    if (index == count)
        return kNoSlot;
    return Take(m_Blocks[index], index);
}

int32_t TextureHeapPool::AllocateSlot()
{
    const int32_t handle = TakeFreeSlot();
    if (handle != kNoSlot)
        return handle;
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return kNoSlot;
    const D3D12_HEAP_DESC desc =
        DescribeHeap(kSlotSize * m_SlotsPerHeap, GetGraphicsCaps().direct3D12.flags[0] != 0);
    ID3D12Heap* heap = nullptr;
    if (!D3D12Succeeded(device->CreateHeap(&desc, __uuidof(ID3D12Heap), reinterpret_cast<void**>(&heap))) ||
        !heap)
        return kNoSlot;
    const size_t index = AddBlock(heap);
    return Take(m_Blocks[index], index);
}

void TextureHeapPool::FreeSlot(int32_t handle)
{
    if (handle == kNoSlot)
        return;
    const size_t index = BlockOf(handle);
    // The count check keeps the stack from overflowing. It cannot tell which slot is returned, so
    // each handle must come back exactly once.
    if (index >= m_Blocks.size() || !m_Blocks[index].heap || m_Blocks[index].freeCount >= m_SlotsPerHeap)
        return;
    HeapBlock& block = m_Blocks[index];
    block.freeSlots[block.freeCount++] = uint8_t(SlotOf(handle));
    m_FirstFree = std::min(m_FirstFree, index);
}

void TextureHeapPool::ReleaseEmptyHeaps()
{
    for (HeapBlock& block : m_Blocks)
        if (block.heap && block.freeCount == m_SlotsPerHeap)
        {
            ReleaseWhenGpuDone(block.heap);
            block.heap = nullptr;
            // A count of zero makes TakeFreeSlot pass over the entry while it has no heap.
            block.freeCount = 0;
        }
}

ID3D12Heap* TextureHeapPool::GetHeap(int32_t handle) const
{
    if (handle == kNoSlot || BlockOf(handle) >= m_Blocks.size())
        return nullptr;
    return m_Blocks[BlockOf(handle)].heap;
}

size_t TextureHeapPool::GetHeapCount() const
{
    return size_t(std::count_if(m_Blocks.begin(), m_Blocks.end(), [](const HeapBlock& b) { return b.heap; }));
}

int32_t TextureHeapPool::FindPlaced(ID3D12Resource* resource) const
{
    const auto found = m_Placed.find(resource);
    return found == m_Placed.end() ? kNoSlot : found->second;
}

HRESULT TextureHeapPool::CreatePlacedTexture(const D3D12_RESOURCE_DESC& desc, ID3D12Resource** out)
{
    *out = nullptr;
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return kD3D12Fail;
    const int32_t handle = AllocateSlot();
    if (handle == kNoSlot)
        return kD3D12Fail;
    ID3D12Resource* resource = nullptr;
    const HRESULT result =
        device->CreatePlacedResource(GetHeap(handle), OffsetOf(handle), &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                     nullptr, __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource));
    if (!D3D12Succeeded(result) || !resource)
    {
        // The slot was never recorded in m_Placed, so it is returned by its handle.
        FreeSlot(handle);
        return D3D12Succeeded(result) ? kD3D12Fail : result;
    }
    m_Placed[resource] = handle;
    *out = resource;
    return kD3D12Ok;
}

int32_t TextureHeapPool::ForgetPlacedTexture(ID3D12Resource* resource)
{
    const auto found = m_Placed.find(resource);
    if (found == m_Placed.end())
        return kNoSlot;
    const int32_t handle = found->second;
    m_Placed.erase(found);
    return handle;
}

void TextureHeapPool::FreePlacedTexture(ID3D12Resource* resource)
{
    const auto found = m_Placed.find(resource);
    if (found == m_Placed.end())
        return;
    // The slot is read through the iterator, so it is freed before the erase invalidates it.
    FreeSlot(found->second);
    m_Placed.erase(found);
}
