/*
 * Manages the descriptors of the device. An allocator hands out single descriptors from fixed-size
 * blocks, each with its own heap, while shader-visible heaps are filled by a command context and
 * replaced when they run short. The null descriptors come from the allocator, and the two need
 * functions count how many descriptors a layout takes, the kind of number AcquireShaderVisibleHeap
 * expects for its heap kind.
 */
#include "gfx/d3d12/D3D12Descriptors.h"

#include "core/log/LogMessage.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Globals.h"

namespace
{

ID3D12DescriptorHeap* CreateHeap(uint32_t capacity, D3D12_DESCRIPTOR_HEAP_TYPE type, uint32_t flags)
{
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return nullptr;
    D3D12_DESCRIPTOR_HEAP_DESC desc = {};
    desc.Type = type;
    desc.NumDescriptors = capacity;
    desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAGS(flags);
    desc.NodeMask = 0;
    ID3D12DescriptorHeap* heap = nullptr;
    const HRESULT result =
        device->CreateDescriptorHeap(&desc, __uuidof(ID3D12DescriptorHeap), reinterpret_cast<void**>(&heap));
    if (!D3D12Succeeded(result) || !heap)
    {
        LogFormat("Direct3D 12: a descriptor heap of %u descriptors cannot be created (0x%08x)\n", capacity,
                  uint32_t(result));
        return nullptr;
    }
    return heap;
}

} // namespace

// A failed creation leaves the object without a heap, so the creator has to test IsValid before
// using it.
D3D12DescriptorHeap::D3D12DescriptorHeap(uint32_t capacity, D3D12_DESCRIPTOR_HEAP_TYPE type, bool shaderVisible)
    : m_Capacity(capacity)
{
    m_Heap = CreateHeap(capacity, type, shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : 0);
    if (!m_Heap)
        return;
    m_Increment = GetDescriptorIncrementSize(uint32_t(type));
    m_Heap->GetCPUDescriptorHandleForHeapStart(&m_CpuStart);
    // Direct3D 12 defines a GPU start handle only for shader-visible heaps, so it is not asked for
    // otherwise.
    if (shaderVisible)
    {
        D3D12_GPU_DESCRIPTOR_HANDLE gpu = {};
        m_Heap->GetGPUDescriptorHandleForHeapStart(&gpu);
        m_GpuStart = gpu.ptr;
    }
}

D3D12DescriptorHeap::~D3D12DescriptorHeap()
{
    ReleaseD3D12Object(m_Heap);
}

D3D12DescriptorAllocator::D3D12DescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE type, uint32_t heapFlags)
    : m_Type(type), m_HeapFlags(heapFlags), m_Increment(GetDescriptorIncrementSize(uint32_t(type)))
{
    // The bit test holds only for powers of two: an increment of 32 gives a shift of 5, while 48
    // leaves the shift as it was. An increment of 0 becomes 1, so it stays usable as a divisor.
    if (m_Increment && (m_Increment & (m_Increment - 1)) == 0)
        m_IncrementShift = __builtin_ctz(m_Increment);
    else if (!m_Increment)
        m_Increment = 1;
}

D3D12DescriptorAllocator::~D3D12DescriptorAllocator()
{
    for (DescriptorBlock& block : m_Blocks)
        ReleaseD3D12Object(block.heap);
}

// Looks for a block with a free slot before making a new one. An empty handle, with a null block,
// reports that no heap could be created.
DescriptorHandle D3D12DescriptorAllocator::AllocateFromAnotherBlock()
{
    for (DescriptorBlock& block : m_Blocks)
        if (block.freeCount != 0)
        {
            // This pointer outlives the call, so m_Blocks must not move its elements when it
            // grows.
            m_Current = &block;
            return TakeFrom(&block);
        }
    ID3D12DescriptorHeap* heap = CreateHeap(kDescriptorBlockSize, m_Type, m_HeapFlags);
    if (!heap)
        return {};
    DescriptorBlock& block = m_Blocks.emplace_back();
    block.heap = heap;
    heap->GetCPUDescriptorHandleForHeapStart(&block.start);
    // Filled in descending order, so the last entry is slot 0. Entries are single bytes, which
    // limits a block to 256 descriptors.
    for (uint32_t i = 0; i < kDescriptorBlockSize; ++i)
        block.freeList[i] = uint8_t(kDescriptorBlockSize - 1 - i);
    block.freeCount = kDescriptorBlockSize;
    m_Current = &block;
    return TakeFrom(&block);
}

// Keeps the context's current heap while it has room for needed more descriptors, else switches to
// an idle or new one. A fresh heap is not measured against needed, so a request must fit the fixed
// heap size. After a switch, tables written to the earlier heap do not exist in the new one.
D3D12DescriptorHeap* AcquireShaderVisibleHeap(D3D12CommandContext& context, int kind, uint32_t needed)
{
    D3D12DescriptorHeap* heap = context.GetCurrentHeap(kind);
    if (heap && heap->Capacity() - heap->Used() >= needed)
        return heap;
    D3D12DeviceCore& device = context.Owner();
    heap = device.PopIdleHeap(kind);
    if (!heap)
    {
        heap = kind == kResourceHeapKind ? new D3D12DescriptorHeap(kShaderVisibleResourceHeapSize,
                                                                   D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, true)
                                         : new D3D12DescriptorHeap(kShaderVisibleSamplerHeapSize,
                                                                   D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, true);
        if (!heap->IsValid())
        {
            delete heap;
            return nullptr;
        }
    }
    // A recycled heap still counts its earlier use, so it is reset before the context starts to
    // fill it.
    heap->Reset();
    context.SetCurrentHeap(kind, heap);
    device.RetireHeap(kind, heap);
    return heap;
}

bool CreateNullDescriptors(D3D12DescriptorAllocator& allocator, D3D12NullDescriptors& out)
{
    ID3D12Device* device = GetD3D12Device();
    out.constantBuffer = allocator.Allocate();
    out.texture = allocator.Allocate();
    out.buffer = allocator.Allocate();
    out.unorderedAccess = allocator.Allocate();
    // On failure the handles obtained so far stay in out, and no view has been written.
    if (!device || !out.constantBuffer.block || !out.texture.block || !out.buffer.block || !out.unorderedAccess.block)
        return false;

    D3D12_CONSTANT_BUFFER_VIEW_DESC constants = {};
    device->CreateConstantBufferView(&constants, out.constantBuffer.cpu);

    D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
    // With a null resource there is nothing to derive a view from, so format and dimension have to
    // be given. Reads through such a view return zero.
    view.Format = DXGI_FORMAT_R8G8B8A8_UINT;
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    device->CreateShaderResourceView(nullptr, &view, out.texture.cpu);
    view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    device->CreateShaderResourceView(nullptr, &view, out.buffer.cpu);

    D3D12_UNORDERED_ACCESS_VIEW_DESC access = {};
    access.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    access.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    device->CreateUnorderedAccessView(nullptr, nullptr, &access, out.unorderedAccess.cpu);
    return true;
}

// Adds bytes 0 to 4 and 5 to 9, one of each per stage, to the low seven bits of byte 15. With 3 in
// byte 0, 1 in byte 5, 0x82 in byte 15 and zeros elsewhere, the need is 2 + 3 + 1 = 6.
uint32_t GetResourceDescriptorNeed(const uint8_t layout[16])
{
    uint32_t need = layout[15] & 0x7F;
    for (int stage = 0; stage < 5; ++stage)
        need += layout[stage] + layout[5 + stage];
    return need;
}

// Sums bytes 10 to 14. Samplers are counted apart because Direct3D 12 keeps them in a heap type of
// their own.
uint32_t GetSamplerDescriptorNeed(const uint8_t layout[16])
{
    uint32_t need = 0;
    for (int stage = 0; stage < 5; ++stage)
        need += layout[10 + stage];
    return need;
}
