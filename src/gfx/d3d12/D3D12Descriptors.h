#pragma once

#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <list>

class D3D12CommandContext;

// A descriptor heap with the count handed out from its start.
class D3D12DescriptorHeap
{
public:
    D3D12DescriptorHeap(uint32_t capacity, D3D12_DESCRIPTOR_HEAP_TYPE type, bool shaderVisible);
    virtual ~D3D12DescriptorHeap();
    D3D12DescriptorHeap(const D3D12DescriptorHeap&) = delete;
    D3D12DescriptorHeap& operator=(const D3D12DescriptorHeap&) = delete;

    // Starts handing out from the front again; the descriptors stay written.
    virtual void Reset() { m_Used = 0; }

    bool IsValid() const { return m_Heap != nullptr; }
    ID3D12DescriptorHeap* Get() const { return m_Heap; }
    uint32_t Increment() const { return m_Increment; }
    D3D12_CPU_DESCRIPTOR_HANDLE CpuStart() const { return m_CpuStart; }
    uint64_t GpuStart() const { return m_GpuStart; }
    uint32_t Used() const { return m_Used; }
    void SetUsed(uint32_t used) { m_Used = used; }
    uint32_t Capacity() const { return m_Capacity; }

private:
    ID3D12DescriptorHeap* m_Heap = nullptr;
    uint32_t m_Increment = 0;
    D3D12_CPU_DESCRIPTOR_HANDLE m_CpuStart = {};
    uint64_t m_GpuStart = 0;
    uint32_t m_Used = 0;
    uint32_t m_Capacity;
};

constexpr uint32_t kShaderVisibleResourceHeapSize = 0x4000;
constexpr uint32_t kShaderVisibleSamplerHeapSize = 2048;
constexpr uint32_t kDescriptorBlockSize = 256;
enum ShaderVisibleHeapKind : int
{
    kResourceHeapKind = 0,
    kSamplerHeapKind = 1,
};

struct DescriptorBlock
{
    ID3D12DescriptorHeap* heap = nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE start = {};
    // The free entries as a stack of byte indices, taken from the end; it
    // never holds more than the block's 256.
    uint32_t freeCount = 0;
    uint8_t freeList[kDescriptorBlockSize];
};

struct DescriptorHandle
{
    D3D12_CPU_DESCRIPTOR_HANDLE cpu = {};
    DescriptorBlock* block = nullptr;
};

// Long-lived CPU descriptors of one heap type, in blocks of 256 with 8-bit
// free lists.
class D3D12DescriptorAllocator
{
public:
    explicit D3D12DescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE type, uint32_t heapFlags = 0);
    ~D3D12DescriptorAllocator();
    D3D12DescriptorAllocator(const D3D12DescriptorAllocator&) = delete;
    D3D12DescriptorAllocator& operator=(const D3D12DescriptorAllocator&) = delete;

    // A null handle (cpu.ptr 0) when a new block's heap could not be made.
    DescriptorHandle Allocate()
    {
        DescriptorBlock* block = m_Current;
        if (!block)
            return AllocateFromAnotherBlock();
        return TakeFrom(block);
    }
    void Free(DescriptorHandle& handle)
    {
        if (!handle.block)
            return;
        const SIZE_T distance = handle.cpu.ptr - handle.block->start.ptr;
        const uint8_t index = uint8_t(m_IncrementShift >= 0 ? distance >> m_IncrementShift : distance / m_Increment);
        // A descriptor freed twice would overrun the block's list.
        if (handle.block->freeCount < kDescriptorBlockSize)
            handle.block->freeList[handle.block->freeCount++] = index;
        handle = {};
    }
    size_t BlockCount() const { return m_Blocks.size(); }

private:
    DescriptorHandle TakeFrom(DescriptorBlock* block)
    {
        const uint8_t index = block->freeList[--block->freeCount];
        if (block->freeCount == 0)
            m_Current = nullptr;
        DescriptorHandle handle;
        handle.cpu.ptr = block->start.ptr + SIZE_T(index) * m_Increment;
        handle.block = block;
        return handle;
    }
    DescriptorHandle AllocateFromAnotherBlock();

    D3D12_DESCRIPTOR_HEAP_TYPE m_Type;
    uint32_t m_HeapFlags;
    uint32_t m_Increment;
    // The increment as a shift when it is a power of two, else -1.
    int m_IncrementShift = -1;
    std::list<DescriptorBlock> m_Blocks;
    DescriptorBlock* m_Current = nullptr;
};

// A shader-visible heap of the kind with at least needed unused descriptors,
// made the context's current heap; null when none could be made.
D3D12DescriptorHeap* AcquireShaderVisibleHeap(D3D12CommandContext& context, int kind, uint32_t needed);

// The default null descriptors, written once into descriptors of the
// device's CBV/SRV/UAV allocator.
struct D3D12NullDescriptors
{
    DescriptorHandle constantBuffer;
    DescriptorHandle texture;
    DescriptorHandle buffer;
    DescriptorHandle unorderedAccess;
};
bool CreateNullDescriptors(D3D12DescriptorAllocator& allocator, D3D12NullDescriptors& out);

// The counts a draw of the 16-byte descriptor layout needs.
uint32_t GetResourceDescriptorNeed(const uint8_t layout[16]);
uint32_t GetSamplerDescriptorNeed(const uint8_t layout[16]);
