// The frame cycle of the Direct3D 12 device: submitting the current context,
// advancing through the three frame slots, and releasing what the GPU may
// have used only once the slot's fence has passed.
#include "gfx/d3d12/D3D12DeviceCore.h"

#include "core/memory/Allocation.h"
#include "gfx/device/StateObjectCache.h"

#include <utility>

// Requests queue on the slot now being recorded, at the tail, so ProcessDeferredReleases later
// runs them in the order they were pushed. List nodes are reused from m_NodePool, and memory is
// allocated only when that pool is empty.
void D3D12DeviceCore::PushDeferredRelease(int kind, void* object)
{
    std::lock_guard<std::mutex> hold(m_SlotLock);
    ReleaseNode* node = m_NodePool;
    if (node)
        m_NodePool = node->next;
    else
    {
        node = static_cast<ReleaseNode*>(AllocateTaggedWithFlags(uint32_t(sizeof(ReleaseNode)), alignof(ReleaseNode),
                                                                 kD3D12DeviceCategory, 0, __FILE__, __LINE__));
        if (!node)
            return;
    }
    node->request = {kind, object};
    node->next = nullptr;
    Slot& slot = m_Slots[m_FrameIndex];
    if (slot.tail)
        slot.tail->next = node;
    else
        slot.head = node;
    slot.tail = node;
}

void D3D12DeviceCore::RetireUploadPage(UploadPage* page)
{
    std::lock_guard<std::mutex> hold(m_SlotLock);
    m_Slots[m_FrameIndex].pages.push_back(page);
}

void D3D12DeviceCore::RetireHeap(int kind, D3D12DescriptorHeap* heap)
{
    std::lock_guard<std::mutex> hold(m_SlotLock);
    m_Slots[m_FrameIndex].heaps[kind].push_back(heap);
}

// The lists are copied under the lock, but the pointers in the copy still belong to the slot and
// can go once ProcessSlot has run on it.
D3D12FrameSlot D3D12DeviceCore::PeekFrameSlot()
{
    std::lock_guard<std::mutex> hold(m_SlotLock);
    const Slot& slot = m_Slots[m_FrameIndex];
    D3D12FrameSlot copy;
    for (const ReleaseNode* node = slot.head; node; node = node->next)
        copy.releases.push_back(node->request);
    copy.retiredPages = slot.pages;
    copy.retiredHeaps[0] = slot.heaps[0];
    copy.retiredHeaps[1] = slot.heaps[1];
    return copy;
}

size_t D3D12DeviceCore::GetReleaseNodePoolCount()
{
    std::lock_guard<std::mutex> hold(m_SlotLock);
    size_t count = 0;
    for (const ReleaseNode* node = m_NodePool; node; node = node->next)
        ++count;
    return count;
}

D3D12CommandContext* D3D12DeviceCore::TakeContext()
{
    D3D12CommandContext* context = TakeIdleContext();
    context->Reset();
    // A clone's context comes back to the device's own target heaps.
    context->SetDrawResources(m_DrawResources);
    return context;
}

D3D12CommandContext* D3D12DeviceCore::TakeIdleContext()
{
    if (D3D12CommandContext* idle = m_ContextPool.TakeIdle())
        return idle;
    // m_AllContexts owns the context for good; the fenced pool and m_Context only pass raw
    // pointers around.
    m_AllContexts.push_back(std::make_unique<D3D12CommandContext>(*this));
    return m_AllContexts.back().get();
}

// The wait must reach the worker ahead of the next lists, so the methods here that execute
// contexts call this first. Zero means that no wait is pending, and clearing the value keeps one
// wait from being queued twice.
void D3D12DeviceCore::FlushCopyWait()
{
    if (!m_PendingCopyWait)
        return;
    m_Worker->SetQueueWait(m_PendingCopyWait);
    m_PendingCopyWait = 0;
}

D3D12CommandContext* D3D12DeviceCore::SubmitCurrentContext(bool takeNew)
{
    if (m_Context)
    {
        FlushCopyWait();
        // The context is filed under the value the next signal will carry. If 7 was the last
        // value, every context submitted before the next signal waits under 8.
        const uint64_t value = m_FrameFence->LastValue() + 1;
        D3D12CommandContext* context = m_Context;
        m_Worker->ExecuteContexts(value, 1, &context);
        m_ContextPool.AddPending(value, context);
        m_Context = nullptr;
    }
    if (takeNew)
        m_Context = TakeContext();
    return m_Context;
}

// The context bypasses the fenced pool: the CPU waits until the GPU has finished with it, so it
// can be reset at once and stays with the caller.
D3D12CommandContext& D3D12DeviceCore::ExecuteAndWait(D3D12CommandContext& context)
{
    FlushCopyWait();
    D3D12CommandContext* list = &context;
    m_Worker->ExecuteContexts(m_FrameFence->LastValue() + 1, 1, &list);
    const uint64_t value = m_FrameFence->NextValue();
    m_Worker->Signal(value);
    m_FrameFence->WaitForValue(value);
    context.Reset();
    return context;
}

// Closes the current slot under a new fence value and moves to the oldest one. With three slots
// closed at 8, 9 and 10, closing the one at 10 leads back to the one at 8. The CPU then waits for
// 8 only, while 9 and 10 may still be running.
void D3D12DeviceCore::AdvanceFrame(StateObjectCache* stateObjects)
{
    const uint64_t value = m_FrameFence->NextValue();
    m_Worker->Signal(value);
    if (stateObjects)
        stateObjects->Publish();
    m_Caches->Publish();

    int index = 0;
    {
        std::lock_guard<std::mutex> hold(m_SlotLock);
        m_Slots[m_FrameIndex].fenceValue = value;
        m_FrameIndex = (m_FrameIndex + 1) % kD3D12FrameSlotCount;
        index = m_FrameIndex;
    }
    const uint64_t reuse = m_Slots[index].fenceValue;
    if (m_FrameFence->CompletedValue() < reuse)
        m_FrameFence->WaitForValue(reuse);
    m_ContextPool.Recycle(reuse);
    ProcessSlot(index);
    // SubmitCurrentContext(false) leaves no context. Taking one here, after the recycling above,
    // lets it be one that the wait has just freed.
    if (!m_Context)
        m_Context = TakeContext();
}

void D3D12DeviceCore::ProcessSlot(int index)
{
    // The slot is emptied into locals so that no lock is held while objects are released.
    // m_SlotLock is not recursive, so a release that pushed another request would otherwise block
    // on its own thread.
    ReleaseNode* head = nullptr;
    std::vector<UploadPage*> pages;
    std::vector<D3D12DescriptorHeap*> heaps[2];
    {
        std::lock_guard<std::mutex> hold(m_SlotLock);
        Slot& slot = m_Slots[index];
        head = std::exchange(slot.head, nullptr);
        slot.tail = nullptr;
        pages.swap(slot.pages);
        heaps[0].swap(slot.heaps[0]);
        heaps[1].swap(slot.heaps[1]);
    }
    {
        std::lock_guard<std::mutex> hold(m_PoolLock);
        m_IdlePages.insert(m_IdlePages.end(), pages.begin(), pages.end());
        for (int kind = 0; kind < 2; ++kind)
            m_IdleHeaps[kind].insert(m_IdleHeaps[kind].end(), heaps[kind].begin(), heaps[kind].end());
    }
    ProcessDeferredReleases(head);
}

void D3D12DeviceCore::ProcessDeferredReleases(ReleaseNode* head)
{
    while (ReleaseNode* node = head)
    {
        head = node->next;
        // The request is copied first because the node goes back to the pool before the release
        // runs, and another push may overwrite it from then on.
        const DeferredReleaseRequest request = node->request;
        {
            std::lock_guard<std::mutex> hold(m_SlotLock);
            node->next = m_NodePool;
            m_NodePool = node;
        }
        if (request.kind == kDeferredReleaseComObject)
        {
            auto* object = static_cast<IUnknown*>(request.object);
            // The query doubles as the test for a resource and adds a reference. Hence two
            // releases follow for a resource, the query's and the queued one, and its tracked
            // state is forgotten while it still exists.
            ID3D12Resource* resource = nullptr;
            if (D3D12Succeeded(object->QueryInterface(__uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource))) &&
                resource)
            {
                ForgetResourceState(resource);
                resource->Release();
            }
            object->Release();
            continue;
        }
        // The pipelines built with a program go before the program does.
        if (request.kind == kDeferredReleaseProgram)
            m_Caches->PurgeGraphicsProgram(
                static_cast<const D3D12_SHADER_BYTECODE*>(GetD3D12ProgramBytecode(request.kind, request.object)));
        else if (request.kind == kDeferredReleaseComputeProgram)
            m_Caches->PurgeComputeProgram(GetD3D12ProgramBytecode(request.kind, request.object));
        if (D3D12ProgramRelease release = GetD3D12ProgramReleaseHook(request.kind))
            release(request.object);
    }
}

void D3D12DeviceCore::Submit()
{
    ExecuteAndWait(*m_Context);
}

void D3D12DeviceCore::WaitForIdle()
{
    if (m_Context)
        Submit();
    FlushCopyWait();
    // A further signal is needed even after Submit, since without a current context nothing has
    // been signalled yet for the work queued earlier.
    const uint64_t value = m_FrameFence->NextValue();
    m_Worker->Signal(value);
    m_FrameFence->WaitForValue(value);
    // The GPU has passed every slot: everything in them is free.
    m_Caches->Publish();
    m_ContextPool.RecycleAll();
    // The frame index and the slots' fence values stay as they are; a later AdvanceFrame finds the
    // old values already reached and does not wait for them.
    for (int index = 0; index < kD3D12FrameSlotCount; ++index)
        ProcessSlot(index);
}
