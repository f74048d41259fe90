/*
 * Supplies upload memory that the CPU writes and the GPU copies from, and records those copies on
 * either the frame's command context or a separate copy queue. UploadScope picks one route when it
 * is constructed and sends its allocations and copies down that route, so both land on the same
 * timeline. The context route takes its memory from the device context, while the page functions
 * here cut allocations from shared pages or make a dedicated buffer for large ones. The copy-queue
 * route uses a ring buffer whose ranges become reusable as the copy fence advances. A caller
 * allocates, writes the bytes, records the copy and finally calls End, which submits the
 * copy-queue work.
 */
#include "gfx/d3d12/D3D12Upload.h"

#include "core/log/LogMessage.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/d3d12/D3D12Buffers.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Globals.h"

#include <cinttypes>
#include <mutex>

namespace
{

// One lock for the whole process, whichever page or device is passed in; it is taken only while
// graphics jobs are enabled.
std::mutex s_SharedUploadLock;

// The alignment must be a power of two, or 0 to leave the value alone. Aligning 300 to 256 gives
// (300 + 255) & ~255 = 512. The mask is widened to 64 bits before it is inverted, otherwise the
// upper half of the value would be cleared.
uint64_t AlignUp(uint64_t value, uint32_t alignment)
{
    return alignment ? (value + alignment - 1) & ~uint64_t(alignment - 1) : value;
}

} // namespace

// Makes a texture with one mip and one slice in default-heap memory. The caller owns the returned
// reference; null means there is no device or the creation failed, and only the latter is logged.
// Direct3D accepts a clear value only when the flags allow a render target or depth stencil, so
// pass null otherwise.
ID3D12Resource* CreateCommittedTexture2D(DXGI_FORMAT format, uint32_t width, uint32_t height, uint32_t samples,
                                         D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state,
                                         const D3D12_CLEAR_VALUE* clear)
{
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return nullptr;
    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = format;
    desc.SampleDesc.Count = samples;
    desc.Flags = flags;
    ID3D12Resource* resource = nullptr;
    const HRESULT result = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, clear,
                                                           __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource));
    if (!D3D12Succeeded(result))
    {
        LogFormat("Direct3D 12: a texture cannot be created (0x%08x)\n", uint32_t(result));
        return nullptr;
    }
    return resource;
}

// The buffer stays mapped after this returns, so callers write through the pointer without mapping
// again. On any failure both the result and the mapped pointer are null.
ID3D12Resource* CreateUploadBuffer(uint64_t size, uint8_t** mapped)
{
    *mapped = nullptr;
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return nullptr;
    const D3D12_RESOURCE_DESC desc = BufferResourceDesc(size);
    const D3D12_HEAP_PROPERTIES heap = ChooseHeapProperties(desc, D3D12_HEAP_TYPE_UPLOAD);
    ID3D12Resource* resource = nullptr;
    // Direct3D requires resources in an upload heap to be created in GENERIC_READ and to stay
    // there, which is why the copies transition only their destinations.
    HRESULT result = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                     D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                                     __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource));
    if (!D3D12Succeeded(result) || !resource)
    {
        LogFormat("Direct3D 12: an upload buffer of %" PRIu64 " bytes cannot be created (0x%08x)\n", size,
                  uint32_t(result));
        return nullptr;
    }
    void* pointer = nullptr;
    result = resource->Map(0, nullptr, &pointer);
    if (!D3D12Succeeded(result) || !pointer)
    {
        LogFormat("Direct3D 12: an upload buffer of %" PRIu64 " bytes cannot be mapped (0x%08x)\n", size,
                  uint32_t(result));
        resource->Release();
        return nullptr;
    }
    *mapped = static_cast<uint8_t*>(pointer);
    return resource;
}

void DestroyUploadPage(UploadPage* page)
{
    if (!page)
        return;
    ReleaseD3D12Object(page->resource);
    delete page;
}

// Moves to another page when the current one is missing or too full, preferring an idle page over
// a new buffer. With 1000 bytes used, a request for 512 aligned to 256 lands at 1024 and leaves
// 1536 used. An empty result means that no buffer could be made; the current page is then left as
// it was.
UploadAllocation AllocateFromNewPage(D3D12DeviceCore& device, UploadPage*& current, uint32_t size,
                                     uint32_t alignment)
{
    // A request larger than a page would not fit even in an empty one, so it gets its own buffer
    // and the current page keeps its remaining room.
    if (size > kUploadPageSize)
        return CreateDedicatedUpload(size);
    UploadPage* page = current;
    if (!page || AlignUp(page->used, alignment) + size > page->size)
    {
        page = device.PopIdlePage();
        if (!page)
        {
            page = new UploadPage;
            page->resource = CreateUploadBuffer(kUploadPageSize, &page->mapped);
            if (!page->resource)
            {
                delete page;
                return {};
            }
        }
        // A recycled page still carries the fill level of its last use. Starting at 0 also
        // satisfies any alignment, so a request that passed the size check fits.
        page->used = 0;
        current = page;
        // Done once per adopted page, not once per allocation, before any of its memory is handed
        // out.
        device.RetireUploadPage(page);
    }
    const uint64_t offset = AlignUp(page->used, alignment);
    page->used = uint32_t(offset + size);
    return {page->mapped + offset, page->resource, offset};
}

UploadAllocation AllocateSharedUpload(D3D12DeviceCore& device, UploadPage*& current, uint32_t size,
                                      uint32_t alignment)
{
    if (!device.IsGraphicsJobsEnabled())
        return AllocateFromPage(device, current, size, alignment);
    std::lock_guard<std::mutex> hold(s_SharedUploadLock);
    return AllocateFromPage(device, current, size, alignment);
}

// No alignment is needed because the data starts at offset 0 of its own buffer.
UploadAllocation CreateDedicatedUpload(uint32_t size)
{
    uint8_t* mapped = nullptr;
    ID3D12Resource* resource = CreateUploadBuffer(size, &mapped);
    if (!resource)
        return {};
    // The reference is given up here, before the caller has written anything, so the caller must
    // not release the resource and should record its copy in the current work rather than keep the
    // pointer for later.
    ReleaseWhenGpuDone(resource);
    return {mapped, resource, 0};
}

CopyQueueUploader::CopyQueueUploader(D3D12DeviceCore& device) : m_Device(device)
{
    ID3D12Device* d3d = GetD3D12Device();
    if (!d3d)
        return;
    const HRESULT result = d3d->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_COPY, __uuidof(ID3D12CommandAllocator),
                                                       reinterpret_cast<void**>(&m_Allocator));
    if (!D3D12Succeeded(result) || !m_Allocator)
    {
        m_Allocator = nullptr;
        LogFormat("Direct3D 12: the copy queue's command allocator cannot be created (0x%08x)\n", uint32_t(result));
        return;
    }
    m_IdleLists.reserve(8);
    m_PendingLists.reserve(8);
    CreateRing(kCopyRingInitialSize);
}

CopyQueueUploader::~CopyQueueUploader()
{
    // The GPU may still be reading the ring, so the latest outstanding range is waited for before
    // the memory goes.
    if (m_Allocator && m_Ring)
        Flush(true);
    ReleaseD3D12Object(m_Ring);
    // Pending and current lists join the idle ones so that a single loop releases them all, ahead
    // of the allocator they record into.
    for (PendingList& pending : m_PendingLists)
        m_IdleLists.push_back(pending.list);
    m_PendingLists.clear();
    if (m_CurrentList)
        m_IdleLists.push_back(m_CurrentList);
    m_CurrentList = nullptr;
    for (ID3D12GraphicsCommandList*& list : m_IdleLists)
        ReleaseD3D12Object(list);
    m_IdleLists.clear();
    ReleaseD3D12Object(m_Allocator);
}

void CopyQueueUploader::CreateRing(uint32_t size)
{
    m_RingSize = size;
    m_Ring = CreateUploadBuffer(size, &m_Mapped);
}

// Both queues are filled in rising fence order, so checking from the front and stopping at the
// first unfinished entry is enough. With pending values 5, 6 and 7 and 6 completed, two lists
// become idle and 7 stays.
void CopyQueueUploader::Retire(uint64_t completed)
{
    while (!m_InFlight.empty() && m_InFlight.front().fenceValue <= completed)
        m_InFlight.pop_front();
    size_t moved = 0;
    while (moved < m_PendingLists.size() && m_PendingLists[moved].fenceValue <= completed)
        m_IdleLists.push_back(m_PendingLists[moved++].list);
    m_PendingLists.erase(m_PendingLists.begin(), m_PendingLists.begin() + ptrdiff_t(moved));
}

// Finds a free range in the ring, blocking on the GPU when there is none. Record the copy for one
// allocation before requesting the next: a later call may submit and reclaim earlier ranges, and a
// copy recorded after that would not be covered by their fence value.
UploadAllocation CopyQueueUploader::Allocate(uint32_t size, uint32_t alignment)
{
    if (m_RingSize < size || !m_Ring)
    {
        // The old ring's copies are submitted and its ranges forgotten, since their offsets mean
        // nothing in the new buffer.
        Flush(false);
        CreateRing(uint32_t(AlignUp(size, kCopyRingGranularity)));
    }
    if (!m_Ring)
        return {};
    D3D12Fence& fence = m_Device.GetCopyFence();
    uint64_t offset = 0;
    while (!m_InFlight.empty())
    {
        Retire(fence.CompletedValue());
        if (m_InFlight.empty())
        {
            offset = 0;
            break;
        }
        // The used part runs from the oldest range to the end of the newest. Take a ring of 1024
        // with 512 to 896 in use: 400 bytes aligned to 256 would start at 1024 and overrun, but
        // fit before 512, so they go to offset 0.
        const uint64_t head = m_InFlight.front().offset;
        const uint64_t end = uint64_t(m_InFlight.back().offset) + m_InFlight.back().size;
        const uint64_t tail = AlignUp(end, alignment);
        bool found = false;
        if (head < end)
        {
            if (tail + size <= m_RingSize)
            {
                offset = tail;
                found = true;
            }
            else if (size <= head)
            {
                offset = 0;
                found = true;
            }
        }
        else if (tail + size <= head)
        {
            offset = tail;
            found = true;
        }
        if (found)
            break;
        // The oldest range may belong to work not yet submitted, whose fence value would not be
        // reached without this.
        Submit();
        fence.WaitForValue(m_InFlight.front().fenceValue);
    }
    // The range is tagged with the value the next submission will signal, as its copy is still to
    // be recorded.
    m_InFlight.push_back({uint32_t(offset), size, fence.LastValue() + 1});
    return {m_Mapped + offset, m_Ring, offset};
}

// All lists share one allocator, which Direct3D allows only while a single list is recording;
// Submit closes the current list before another can be opened. Null means creation failed, and
// callers must check for it.
ID3D12GraphicsCommandList* CopyQueueUploader::GetCommandList()
{
    if (m_CurrentList)
        return m_CurrentList;
    if (!m_IdleLists.empty())
    {
        m_CurrentList = m_IdleLists.back();
        m_IdleLists.pop_back();
        // An idle list was closed by Submit and must be reopened, whereas a newly created list is
        // already recording.
        m_CurrentList->Reset(m_Allocator, nullptr);
        return m_CurrentList;
    }
    ID3D12Device* device = GetD3D12Device();
    const HRESULT result =
        device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_COPY, m_Allocator, nullptr,
                                  __uuidof(ID3D12GraphicsCommandList), reinterpret_cast<void**>(&m_CurrentList));
    if (!D3D12Succeeded(result) || !m_CurrentList)
    {
        m_CurrentList = nullptr;
        LogFormat("Direct3D 12: a copy command list cannot be created (0x%08x)\n", uint32_t(result));
    }
    return m_CurrentList;
}

uint64_t CopyQueueUploader::Submit()
{
    D3D12Fence& fence = m_Device.GetCopyFence();
    if (m_CurrentList)
    {
        m_CurrentList->Close();
        ID3D12CommandList* lists[1] = {m_CurrentList};
        ID3D12CommandQueue* queue = GetD3D12CopyQueue();
        queue->ExecuteCommandLists(1, lists);
        // Signalled on the queue behind the list, so the value is reached only once its copies
        // have finished.
        fence.Signal(queue, fence.LastValue() + 1);
        const uint64_t value = fence.NextValue();
        m_PendingLists.push_back({value, m_CurrentList});
        m_CurrentList = nullptr;
    }
    else if (!m_InFlight.empty() && m_InFlight.back().fenceValue > fence.LastValue())
    {
        // Ring memory was handed out but no copy recorded: its records wait
        // for the value the next submission signals, so signal it, or a
        // wait for them would never end.
        fence.Signal(GetD3D12CopyQueue(), fence.LastValue() + 1);
        fence.NextValue();
    }
    // With nothing new to submit this is the last value already signalled, so waiting for it is
    // still valid.
    return fence.LastValue();
}

// Leaves the uploader without a ring in both modes, and pointers from earlier allocations become
// invalid. The next Allocate makes a new one.
void CopyQueueUploader::Flush(bool wait)
{
    Submit();
    // The newest range has the highest fence value, so one wait covers them all.
    if (wait && !m_InFlight.empty())
        m_Device.GetCopyFence().WaitForValue(m_InFlight.back().fenceValue);
    m_InFlight.clear();
    if (m_Ring && m_Mapped)
        m_Ring->Unmap(0, nullptr);
    m_Mapped = nullptr;
    if (wait)
        ReleaseD3D12Object(m_Ring);
    else if (m_Ring)
    {
        ReleaseWhenGpuDone(m_Ring);
        m_Ring = nullptr;
    }
}

// The copy uploader takes no lock, so other threads fall back to the context even when they ask
// for the copy queue.
UploadScope::UploadScope(D3D12DeviceCore& device, bool preferCopyQueue)
    : m_Device(device), m_UseCopyQueue(preferCopyQueue && IsMainThread())
{
}

UploadAllocation UploadScope::Allocate(uint32_t size, uint32_t alignment)
{
    return m_UseCopyQueue ? m_Device.GetCopyUploader().Allocate(size, alignment)
                          : m_Device.GetContext().AllocateUpload(size, alignment);
}

void UploadScope::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION& destination, UINT x, UINT y, UINT z,
                                    const D3D12_TEXTURE_COPY_LOCATION& source, const D3D12_BOX* sourceBox)
{
    if (m_UseCopyQueue)
    {
        // Without a command list the copy is dropped silently.
        if (ID3D12GraphicsCommandList* list = m_Device.GetCopyUploader().GetCommandList())
            list->CopyTextureRegion(&destination, x, y, z, &source, sourceBox);
        return;
    }
    D3D12CommandContext& context = m_Device.GetContext();
    // The texture is not returned to another state here, unlike the buffer in CopyBufferRegion.
    context.SetResourceState(destination.pResource, D3D12_RESOURCE_STATE_COPY_DEST);
    context.GetCommandList()->CopyTextureRegion(&destination, x, y, z, &source, sourceBox);
}

// The steady state is the one the buffer is in before the copy and is put back into afterwards;
// the copy-queue route ignores it and records no transitions.
void UploadScope::CopyBufferRegion(uint32_t steadyState, ID3D12Resource* destination, uint64_t destinationOffset,
                                   ID3D12Resource* source, uint64_t sourceOffset, uint64_t bytes)
{
    if (m_UseCopyQueue)
    {
        if (ID3D12GraphicsCommandList* list = m_Device.GetCopyUploader().GetCommandList())
            list->CopyBufferRegion(destination, destinationOffset, source, sourceOffset, bytes);
        return;
    }
    D3D12CommandContext& context = m_Device.GetContext();
    context.Transition(destination, steadyState, D3D12_RESOURCE_STATE_COPY_DEST);
    context.GetCommandList()->CopyBufferRegion(destination, destinationOffset, source, sourceOffset, bytes);
    context.Transition(destination, D3D12_RESOURCE_STATE_COPY_DEST, steadyState);
}

// Needed after copy-queue uploads: it submits the open list and gives the device the fence value
// to wait for, so that later rendering does not read the destination before the copy has finished.
// Context copies are already in order with the rendering.
void UploadScope::End()
{
    if (!m_UseCopyQueue)
        return;
    m_Device.WaitForCopyBeforeNextSubmit(m_Device.GetCopyUploader().Submit());
}
