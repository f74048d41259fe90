/*
 * Checks how descriptors are handed out and recycled, on the CPU side and in the heaps shaders
 * read. The first tests cover the block allocator and the device's null descriptors. The later
 * ones drive a command context through EnsureDescriptorHeaps and watch when it keeps a heap, takes
 * another or binds again. Heaps go from the context to the frame slot and, once the GPU is idle,
 * to a pool from which the context draws again.
 */
#include "D3D12TestSupport.h"

namespace
{

using D3D12DescriptorsTest = D3D12DeviceTest;

TEST_F(D3D12DescriptorsTest, TheAllocatorHandsOutBlocksFrontToBackAndReusesFreedEntries)
{
    D3D12DescriptorAllocator allocator(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    const uint32_t step = GetDescriptorIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    std::vector<DescriptorHandle> live;
    // 256 descriptors fill exactly one block, which the tests on reuse and growth below depend on.
    for (int i = 0; i < 256; ++i)
        live.push_back(allocator.Allocate());
    ASSERT_EQ(allocator.BlockCount(), 1u);
    DescriptorBlock* first = live[0].block;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(live[i].block, first);
        // Entries lie one increment apart. The increment depends on the device, so it is queried
        // and not assumed.
        EXPECT_EQ(live[i].cpu.ptr, first->start.ptr + SIZE_T(i) * step);
    }
    EXPECT_EQ(live[255].cpu.ptr, first->start.ptr + 255 * SIZE_T(step));

    // The first block is full: a freed entry of it is the next one handed out.
    const SIZE_T freed = live[5].cpu.ptr;
    // Free clears the handle it is given, which is why the address was saved first.
    allocator.Free(live[5]);
    EXPECT_EQ(live[5].cpu.ptr, 0u);
    EXPECT_EQ(live[5].block, nullptr);
    live[5] = allocator.Allocate();
    EXPECT_EQ(live[5].block, first);
    EXPECT_EQ(live[5].cpu.ptr, freed);
    EXPECT_EQ(allocator.BlockCount(), 1u);

    // The 257th live descriptor needs a second block.
    DescriptorHandle next = allocator.Allocate();
    // The freed entry was taken again, so all 256 are in use and nothing is left to reuse.
    EXPECT_EQ(allocator.BlockCount(), 2u);
    EXPECT_NE(next.block, first);
}

TEST_F(D3D12DescriptorsTest, TheNullDescriptorsAreWritten)
{
    const D3D12NullDescriptors& nulls = m_Device->GetNullDescriptors();
    const DescriptorHandle* all[4] = {&nulls.constantBuffer, &nulls.texture, &nulls.buffer, &nulls.unorderedAccess};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NE(all[i]->cpu.ptr, 0u) << i;
        // Comparing each with those before it covers all six pairs, so no two kinds share an
        // entry.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(all[i]->cpu.ptr, all[j]->cpu.ptr);
    }
}

TEST_F(D3D12DescriptorsTest, AContextKeepsAHeapWithExactlyEnoughRoomAndRebindsOnlyOnChange)
{
    D3D12CommandContext& context = m_Device->GetContext();
    // Attached before the first EnsureDescriptorHeaps, so the count below starts from zero binds.
    CommandListSpy spy(context.GetCommandList());
    // Two SRVs and a constant buffer in the vertex stage, three SRVs in the
    // pixel stage, one UAV (the compute mark is not counted); two samplers.
    uint8_t layout[16] = {2, 3, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0x01};
    // 2 + 3 SRVs, one constant buffer and one UAV make 7.
    EXPECT_EQ(GetResourceDescriptorNeed(layout), 7u);
    EXPECT_EQ(GetSamplerDescriptorNeed(layout), 2u);

    context.EnsureDescriptorHeaps(layout);
    D3D12DescriptorHeap* resources = context.GetCurrentHeap(kResourceHeapKind);
    D3D12DescriptorHeap* samplers = context.GetCurrentHeap(kSamplerHeapKind);
    ASSERT_NE(resources, nullptr);
    ASSERT_NE(samplers, nullptr);
    EXPECT_EQ(resources->Capacity(), kShaderVisibleResourceHeapSize);
    EXPECT_EQ(samplers->Capacity(), kShaderVisibleSamplerHeapSize);
    EXPECT_NE(resources->GpuStart(), 0u);
    // Both heaps go in one call, because SetDescriptorHeaps replaces the whole set bound before.
    ASSERT_EQ(spy.heapCalls, 1);
    EXPECT_EQ(spy.lastHeaps, (std::vector<ID3D12DescriptorHeap*>{resources->Get(), samplers->Get()}));

    // Exactly as many unused as needed: kept, and nothing bound again.
    resources->SetUsed(kShaderVisibleResourceHeapSize - 7);
    context.EnsureDescriptorHeaps(layout);
    EXPECT_EQ(context.GetCurrentHeap(kResourceHeapKind), resources);
    EXPECT_EQ(spy.heapCalls, 1);

    // One fewer: a new heap, the old one retired with the frame, both bound.
    resources->SetUsed(kShaderVisibleResourceHeapSize - 6);
    context.EnsureDescriptorHeaps(layout);
    D3D12DescriptorHeap* second = context.GetCurrentHeap(kResourceHeapKind);
    EXPECT_NE(second, resources);
    EXPECT_EQ(second->Used(), 0u);
    EXPECT_EQ(context.GetCurrentHeap(kSamplerHeapKind), samplers);
    EXPECT_EQ(spy.heapCalls, 2);
    // The sampler heap has not changed but is passed again, or the call would unbind it.
    EXPECT_EQ(spy.lastHeaps, (std::vector<ID3D12DescriptorHeap*>{second->Get(), samplers->Get()}));
    const D3D12FrameSlot slot = m_Device->PeekFrameSlot();
    // The list holds the current heap as well as the full one, in the order they were taken.
    EXPECT_EQ(slot.retiredHeaps[kResourceHeapKind], (std::vector<D3D12DescriptorHeap*>{resources, second}));
    EXPECT_EQ(slot.retiredHeaps[kSamplerHeapKind], (std::vector<D3D12DescriptorHeap*>{samplers}));
}

TEST_F(D3D12DescriptorsTest, RetiredHeapsComeBackFromThePoolBeforeNewOnesAreMade)
{
    D3D12CommandContext& context = m_Device->GetContext();
    const uint8_t layout[16] = {1};
    context.EnsureDescriptorHeaps(layout);
    D3D12DescriptorHeap* first = context.GetCurrentHeap(kResourceHeapKind);
    // A mark other than zero, so the reset on reuse can be seen.
    first->SetUsed(100);
    // With the GPU idle no commands can still read the heap, so it moves to the pool and the
    // context lets go of it.
    m_Device->WaitForIdle();
    EXPECT_EQ(context.GetCurrentHeap(kResourceHeapKind), nullptr);
    ASSERT_EQ(m_Device->IdleHeapCount(kResourceHeapKind), 1u);
    context.EnsureDescriptorHeaps(layout);
    // The same object comes back, emptied, and leaves the pool with none idle.
    EXPECT_EQ(context.GetCurrentHeap(kResourceHeapKind), first);
    EXPECT_EQ(first->Used(), 0u);
    EXPECT_EQ(m_Device->IdleHeapCount(kResourceHeapKind), 0u);
}

} // namespace
