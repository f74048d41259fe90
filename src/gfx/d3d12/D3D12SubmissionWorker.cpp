/*
 * Carries out Direct3D 12 queue work either at once on the calling thread or, when threaded, on a
 * submission thread fed through a ring of 32-bit words, in the order written. A writer puts a
 * command id and its payload, and ExecuteOne reads the same fields in the same order, so the two
 * sides must change together. Before lists run, their resource states are reconciled under a lock
 * with the tracked ones, and the barriers this calls for go to the end of the preceding context or
 * into a fix-up list run first. Fix-up contexts are reused once the frame fence has reached the
 * value they were submitted with.
 */
#include "gfx/d3d12/D3D12SubmissionWorker.h"

#include "app/GlobalJobQueue.h"
#include "core/containers/RefCounted.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Globals.h"

#include <cstring>

namespace
{

constexpr uint32_t kReservedBarriers = 512;
// The reader hands room back to the writer every this many commands, and
// whenever it is about to wait for more.
constexpr uint32_t kCommandsPerReadCommit = 32;

// The ring's idle callback receives only a number, so the reading thread leaves its worker here
// for the callback to find. On a thread that is not a submission thread it stays null.
thread_local D3D12SubmissionWorker* t_ReadingWorker = nullptr;

// Where a submission's list array lives: on the stack below the threshold,
// in a temporary block above it.
class ListArray
{
public:
    explicit ListArray(uint32_t count)
    {
        const uint32_t bytes = count * uint32_t(sizeof(ID3D12CommandList*));
        // m_Stack has room for exactly the threshold's bytes, so any count below it fits; a count
        // that reaches the threshold already takes the block.
        if (bytes >= kD3D12WorkerStackListBytes)
        {
            m_Heap = static_cast<ID3D12CommandList**>(AllocateTaggedWithFlags(
                bytes, alignof(ID3D12CommandList*), kD3D12TemporaryCategory, 0, __FILE__, __LINE__));
            m_Lists = m_Heap;
        }
        else
            m_Lists = m_Stack;
    }
    ~ListArray()
    {
        if (m_Heap)
            FreeTagged(m_Heap, kD3D12TemporaryCategory);
    }
    // A copy would free m_Heap twice, or point m_Lists into the m_Stack of another object.
    ListArray(const ListArray&) = delete;
    ListArray& operator=(const ListArray&) = delete;
    ID3D12CommandList** Get() const { return m_Lists; }

private:
    ID3D12CommandList* m_Stack[kD3D12WorkerStackListBytes / sizeof(ID3D12CommandList*)];
    ID3D12CommandList** m_Heap = nullptr;
    ID3D12CommandList** m_Lists = nullptr;
};

} // namespace

D3D12SubmissionWorker::D3D12SubmissionWorker(D3D12DeviceCore& owner, bool threaded)
    : m_Owner(owner), m_Threaded(threaded)
{
    // The vector's size is the room available, while m_BarrierCount tells how many entries are in
    // use. AppendBarrier grows it by doubling, which needs a size above zero to begin with.
    m_Barriers.resize(kReservedBarriers);
    // Without a thread the ring is never initialised, which is why the writers test m_Threaded
    // before they touch it.
    if (m_Threaded)
    {
        m_Ring.Init(CommandRingBuffer::kModeRing, kD3D12WorkerRingBytes);
        m_Ring.SetReaderIdle(&D3D12SubmissionWorker::CommitReadBeforeWaiting);
    }
}

D3D12SubmissionWorker::~D3D12SubmissionWorker()
{
    // The thread has to be gone first, since it takes and files fix-up contexts itself. Then the
    // pending ones are made idle whatever their fence value, and the idle ones deleted.
    Stop();
    // The device waited for the GPU before it let the worker go.
    m_Fixups.RecycleAll();
    m_Fixups.DestroyIdle([](D3D12CommandContext* context) { delete context; });
}

void D3D12SubmissionWorker::Start()
{
    if (!m_Threaded || m_Started || !IsValid())
        return;
    m_Thread.SetName("Direct3D 12 submission");
    m_Thread.Start(&D3D12SubmissionWorker::ThreadEntry, this, 0, 0);
    m_Started = true;
}

void D3D12SubmissionWorker::Stop()
{
    if (!m_Started)
        return;
    // Quit travels behind everything already written, so the thread carries out all earlier
    // commands before it leaves. A worker that was never started, or is already stopped, returns
    // above and writes nothing.
    WriteRawCommand(kD3D12WorkerQuit);
    m_Thread.WaitForExit(false);
    m_Started = false;
}

void* D3D12SubmissionWorker::ThreadEntry(void* self)
{
    auto* worker = static_cast<D3D12SubmissionWorker*>(self);
    // Set before the first read, because that read may already find the ring empty and call
    // CommitReadBeforeWaiting.
    t_ReadingWorker = worker;
    while (worker->ExecuteOne())
    {
    }
    t_ReadingWorker = nullptr;
    return nullptr;
}

// Hands back the room of commands already carried out when the reader runs dry. Up to 31 commands
// can be held back between regular commits; without this a writer waiting for that room and a
// reader waiting for data could wait on each other. Returns false when there was nothing to hand
// back.
bool D3D12SubmissionWorker::CommitReadBeforeWaiting(uint32_t)
{
    D3D12SubmissionWorker* worker = t_ReadingWorker;
    if (!worker || !worker->m_UncommittedCommands)
        return false;
    worker->m_UncommittedCommands = 0;
    worker->m_Ring.CommitRead();
    return true;
}

// Ring records -----------------------------------------------------------------

void D3D12SubmissionWorker::Align8Write()
{
    // Offsets are multiples of 4 and the ring's size of 8: a 4-byte pad never
    // passes the end of the buffer, and an 8-byte value after it never does.
    if (m_Ring.GetWriteOffset() & 7u)
        m_Ring.Reserve(4);
}

// Mirrors Align8Write: both sides pass through the same offsets, so both see the same need for a
// pad. WaitForJobs written at offset 0 puts its id at 0, a pad at 4, the group pointer at 8 and
// the sequence at 16; the next command starts at 20.
void D3D12SubmissionWorker::Align8Read()
{
    if (m_Ring.GetReadOffset() & 7u)
        m_Ring.Consume(4);
}

// The put methods take no lock, so a command must be written whole by one thread before another
// thread writes; otherwise their words would mix.
template <class T> void D3D12SubmissionWorker::Put(const T& value)
{
    static_assert(sizeof(T) == 4, "32-bit ring word");
    m_Ring.Write(value);
}

template <class T> void D3D12SubmissionWorker::Put8(const T& value)
{
    // Pointers travel through here too, so this also ties the worker to 64-bit builds.
    static_assert(sizeof(T) == 8, "64-bit ring value");
    Align8Write();
    m_Ring.Write(value);
}

void D3D12SubmissionWorker::PutBytes(const void* data, uint32_t bytes)
{
    // Rounding up to whole words keeps offsets multiples of 4, as Align8Write needs: 5 bytes take
    // 8, 12 bytes take 12. Only the real bytes are copied, so the source is not read past its end.
    const uint32_t rounded = (bytes + 3u) & ~3u;
    Align8Write();
    if (void* place = m_Ring.Reserve(rounded))
        std::memcpy(place, data, bytes);
}

template <class T> T D3D12SubmissionWorker::Get()
{
    static_assert(sizeof(T) == 4, "32-bit ring word");
    T value{};
    m_Ring.Read(value);
    return value;
}

template <class T> T D3D12SubmissionWorker::Get8()
{
    static_assert(sizeof(T) == 8, "64-bit ring value");
    Align8Read();
    T value{};
    m_Ring.Read(value);
    return value;
}

// Returns a place inside the ring, not a copy. It may be used only until the read is committed,
// after which the writer can overwrite it.
const void* D3D12SubmissionWorker::GetBytes(uint32_t bytes)
{
    Align8Read();
    return m_Ring.Consume((bytes + 3u) & ~3u);
}

// An array of at most a quarter of the ring travels in it; a larger one is
// copied to a temporary block whose address travels instead, and the reader
// frees it.
constexpr uint32_t kInlineArrayBytes = kD3D12WorkerRingBytes / 4;

void D3D12SubmissionWorker::PutArray(const void* data, uint32_t bytes)
{
    if (bytes <= kInlineArrayBytes)
    {
        PutBytes(data, bytes);
        return;
    }
    void* copy = AllocateTaggedWithFlags(bytes, 8, kD3D12TemporaryCategory, 0, __FILE__, __LINE__);
    if (copy)
        std::memcpy(copy, data, bytes);
    // Sent even when the allocation failed: the reader expects a pointer here and would otherwise
    // take the next command's words for it. It then gets null.
    Put8(copy);
}

// The byte count must equal the one given to PutArray, since it alone decides whether the data or
// an address is read. That is why the element count travels ahead of the array. Only a spilled
// array sets spilled, and the caller passes it to FreeSpilled after use.
const void* D3D12SubmissionWorker::GetArray(uint32_t bytes, void*& spilled)
{
    spilled = nullptr;
    if (bytes <= kInlineArrayBytes)
        return GetBytes(bytes);
    spilled = Get8<void*>();
    return spilled;
}

void D3D12SubmissionWorker::FreeSpilled(void* spilled)
{
    if (spilled)
        FreeTagged(spilled, kD3D12TemporaryCategory);
}

// Writers ------------------------------------------------------------------------

void D3D12SubmissionWorker::WriteRawCommand(uint32_t id, const uint32_t* words, uint32_t count)
{
    // Unlike the other writers this has no direct counterpart: without a thread the command is
    // simply not carried out.
    if (!m_Threaded)
        return;
    Put(id);
    for (uint32_t i = 0; i < count; ++i)
        Put(words[i]);
    Commit();
}

// With a thread the caller does not block; the submission thread waits instead, which holds back
// every command written after this one until the jobs are done. Without a thread the caller itself
// waits.
void D3D12SubmissionWorker::WaitForJobs(const JobGroup& group)
{
    if (!m_Threaded)
    {
        if (!group.IsEmpty())
            WaitForJobGroupKeep(group);
        return;
    }
    Put(uint32_t(kD3D12WorkerWaitForJobs));
    Put8(group.group);
    Put(group.sequence);
    Commit();
}

// Only the array of pointers is copied. The contexts must stay alive and be left alone by the
// caller until the worker has run the command, because barriers may still be recorded into them
// and they are closed there.
void D3D12SubmissionWorker::ExecuteContexts(uint64_t fenceValue, uint32_t count, D3D12CommandContext* const* contexts)
{
    if (!m_Threaded)
    {
        DoExecuteContexts(fenceValue, count, contexts);
        return;
    }
    Put(uint32_t(kD3D12WorkerExecuteContexts));
    Put8(fenceValue);
    Put(count);
    PutArray(contexts, count * uint32_t(sizeof(*contexts)));
    Commit();
}

// The records are copied, so the caller's array may go as soon as this returns; the list is passed
// by address and must outlive the command.
void D3D12SubmissionWorker::ExecuteWithStates(uint64_t fenceValue, ID3D12GraphicsCommandList* list, uint32_t count,
                                              const D3D12ResourceStateRecord* records)
{
    if (!m_Threaded)
    {
        DoExecuteWithStates(fenceValue, list, count, records);
        return;
    }
    Put(uint32_t(kD3D12WorkerExecuteWithStates));
    Put8(fenceValue);
    Put8(list);
    Put(count);
    PutArray(records, count * uint32_t(sizeof(*records)));
    Commit();
}

// Takes over one reference from the caller. With a thread it is dropped only after the commands
// written earlier have been carried out, so those may still use the object.
void D3D12SubmissionWorker::ReleaseShared(RefCounted* object)
{
    if (!m_Threaded)
    {
        DoReleaseShared(object);
        return;
    }
    Put(uint32_t(kD3D12WorkerReleaseShared));
    Put8(object);
    Commit();
}

void D3D12SubmissionWorker::Present(void* swapChain, uint32_t a, uint32_t b)
{
    if (!m_Threaded)
    {
        DoPresent(swapChain, a, b);
        return;
    }
    Put(uint32_t(kD3D12WorkerPresent));
    Put8(swapChain);
    Put(a);
    Put(b);
    Commit();
}

// With a thread, m_CloneReturn is called on the submission thread, once everything written before
// has been carried out.
void D3D12SubmissionWorker::ReturnClone(void* clone)
{
    if (!m_Threaded)
    {
        if (m_CloneReturn)
            m_CloneReturn(clone);
        return;
    }
    Put(uint32_t(kD3D12WorkerReturnClone));
    Put8(clone);
    Commit();
}

void D3D12SubmissionWorker::Signal(uint64_t fenceValue)
{
    if (!m_Threaded)
    {
        DoSignal(fenceValue);
        return;
    }
    Put(uint32_t(kD3D12WorkerSignal));
    Put8(fenceValue);
    Commit();
}

// Only notes the value; the wait reaches the queue with the next DoExecuteContexts. A newer value
// replaces one not yet applied, and 0 means no wait.
void D3D12SubmissionWorker::SetQueueWait(uint64_t copyFenceValue)
{
    if (!m_Threaded)
    {
        m_PendingQueueWait = copyFenceValue;
        return;
    }
    Put(uint32_t(kD3D12WorkerSetQueueWait));
    Put8(copyFenceValue);
    Commit();
}

void D3D12SubmissionWorker::UpdateTileMappings(ID3D12Resource* resource, uint32_t regionCount,
                                               const D3D12_TILED_RESOURCE_COORDINATE* starts,
                                               const D3D12_TILE_REGION_SIZE* sizes, ID3D12Heap* heap,
                                               uint32_t rangeCount, const D3D12_TILE_RANGE_FLAGS* rangeFlags,
                                               const uint32_t* heapOffsets, const uint32_t* tileCounts,
                                               D3D12_TILE_MAPPING_FLAGS flags)
{
    if (!m_Threaded)
    {
        DoUpdateTileMappings(resource, regionCount, starts, sizes, heap, rangeCount, rangeFlags, heapOffsets,
                             tileCounts, flags);
        return;
    }
    Put(uint32_t(kD3D12WorkerUpdateTileMappings));
    Put8(resource);
    Put(regionCount);
    PutBytes(starts, regionCount * uint32_t(sizeof(*starts)));
    PutBytes(sizes, regionCount * uint32_t(sizeof(*sizes)));
    Put8(heap);
    Put(rangeCount);
    // A missing array travels as a flag word, so the reader knows it was null.
    const uint32_t present = (rangeFlags ? 1u : 0u) | (heapOffsets ? 2u : 0u) | (tileCounts ? 4u : 0u);
    // Flags and tile counts without heap offsets give 1 | 4 = 5, so the reader takes two arrays
    // and passes null for the offsets. Reading an array that was not written would shift every
    // later field.
    Put(present);
    if (rangeFlags)
        PutBytes(rangeFlags, rangeCount * uint32_t(sizeof(*rangeFlags)));
    if (heapOffsets)
        PutBytes(heapOffsets, rangeCount * uint32_t(sizeof(*heapOffsets)));
    if (tileCounts)
        PutBytes(tileCounts, rangeCount * uint32_t(sizeof(*tileCounts)));
    Put(uint32_t(flags));
    Commit();
}

void D3D12SubmissionWorker::UnmapTileRegion(ID3D12Resource* resource, const D3D12_TILED_RESOURCE_COORDINATE& start,
                                            const D3D12_TILE_REGION_SIZE& size)
{
    if (!m_Threaded)
    {
        const D3D12_TILE_RANGE_FLAGS flag = D3D12_TILE_RANGE_FLAG_NULL;
        // One null range without tile counts covers all tiles of the region, so neither a heap nor
        // offsets are needed.
        DoUpdateTileMappings(resource, 1, &start, &size, nullptr, 1, &flag, nullptr, nullptr, D3D12_TILE_MAPPING_FLAG_NONE);
        return;
    }
    Put(uint32_t(kD3D12WorkerUnmapTileRegion));
    Put8(resource);
    PutBytes(&start, uint32_t(sizeof(start)));
    PutBytes(&size, uint32_t(sizeof(size)));
    Commit();
}

// Reader ---------------------------------------------------------------------------

bool D3D12SubmissionWorker::ExecuteOne()
{
    // Waits here while the ring is empty.
    const uint32_t id = Get<uint32_t>();
    switch (id)
    {
    case kD3D12WorkerWaitForJobs:
    {
        JobGroup group;
        group.group = Get8<JobGroupRecord*>();
        group.sequence = Get<uint32_t>();
        if (!group.IsEmpty())
            WaitForJobGroupKeep(group);
        break;
    }
    case kD3D12WorkerExecuteContexts:
    {
        const uint64_t fenceValue = Get8<uint64_t>();
        const uint32_t count = Get<uint32_t>();
        void* spilled = nullptr;
        auto* contexts =
            static_cast<D3D12CommandContext* const*>(GetArray(count * uint32_t(sizeof(void*)), spilled));
        if (contexts)
            DoExecuteContexts(fenceValue, count, contexts);
        FreeSpilled(spilled);
        break;
    }
    case kD3D12WorkerExecuteWithStates:
    {
        const uint64_t fenceValue = Get8<uint64_t>();
        auto* list = Get8<ID3D12GraphicsCommandList*>();
        const uint32_t count = Get<uint32_t>();
        void* spilled = nullptr;
        auto* records = static_cast<const D3D12ResourceStateRecord*>(
            GetArray(count * uint32_t(sizeof(D3D12ResourceStateRecord)), spilled));
        // A list without records needs no array and runs whatever the pointer is. With records but
        // no array, the expected states are unknown and the command is skipped.
        if (records || !count)
            DoExecuteWithStates(fenceValue, list, count, records);
        FreeSpilled(spilled);
        break;
    }
    case kD3D12WorkerReleaseShared:
        DoReleaseShared(Get8<RefCounted*>());
        break;
    case kD3D12WorkerPresent:
    {
        void* swapChain = Get8<void*>();
        const uint32_t a = Get<uint32_t>();
        const uint32_t b = Get<uint32_t>();
        DoPresent(swapChain, a, b);
        break;
    }
    // Does nothing, but its two payload words must still be taken, or the first would be read as
    // the next command id.
    case kD3D12WorkerNothing:
        Get<uint32_t>();
        Get<uint32_t>();
        break;
    case kD3D12WorkerReturnClone:
    {
        void* clone = Get8<void*>();
        if (m_CloneReturn)
            m_CloneReturn(clone);
        break;
    }
    case kD3D12WorkerSignal:
        DoSignal(Get8<uint64_t>());
        break;
    case kD3D12WorkerSetQueueWait:
        m_PendingQueueWait = Get8<uint64_t>();
        break;
    case kD3D12WorkerUpdateTileMappings:
    {
        auto* resource = Get8<ID3D12Resource*>();
        const uint32_t regionCount = Get<uint32_t>();
        auto* starts = static_cast<const D3D12_TILED_RESOURCE_COORDINATE*>(
            GetBytes(regionCount * uint32_t(sizeof(D3D12_TILED_RESOURCE_COORDINATE))));
        auto* sizes = static_cast<const D3D12_TILE_REGION_SIZE*>(
            GetBytes(regionCount * uint32_t(sizeof(D3D12_TILE_REGION_SIZE))));
        auto* heap = Get8<ID3D12Heap*>();
        const uint32_t rangeCount = Get<uint32_t>();
        const uint32_t present = Get<uint32_t>();
        // All three optional arrays have 4-byte elements, so one size serves them all.
        const uint32_t words = rangeCount * 4u;
        auto* rangeFlags = (present & 1u) ? static_cast<const D3D12_TILE_RANGE_FLAGS*>(GetBytes(words)) : nullptr;
        auto* heapOffsets = (present & 2u) ? static_cast<const uint32_t*>(GetBytes(words)) : nullptr;
        auto* tileCounts = (present & 4u) ? static_cast<const uint32_t*>(GetBytes(words)) : nullptr;
        const auto flags = D3D12_TILE_MAPPING_FLAGS(Get<uint32_t>());
        // Arrays too large for the ring never reached it: the command is dropped.
        if (regionCount && (!starts || !sizes))
            break;
        DoUpdateTileMappings(resource, regionCount, starts, sizes, heap, rangeCount, rangeFlags, heapOffsets,
                             tileCounts, flags);
        break;
    }
    case kD3D12WorkerUnmapTileRegion:
    {
        auto* resource = Get8<ID3D12Resource*>();
        D3D12_TILED_RESOURCE_COORDINATE start;
        std::memcpy(&start, GetBytes(uint32_t(sizeof(start))), sizeof(start));
        D3D12_TILE_REGION_SIZE size;
        std::memcpy(&size, GetBytes(uint32_t(sizeof(size))), sizeof(size));
        const D3D12_TILE_RANGE_FLAGS flag = D3D12_TILE_RANGE_FLAG_NULL;
        DoUpdateTileMappings(resource, 1, &start, &size, nullptr, 1, &flag, nullptr, nullptr,
                             D3D12_TILE_MAPPING_FLAG_NONE);
        break;
    }
    case kD3D12WorkerQuit:
        // The last commit happens here because the loop ends before the regular one below.
        m_UncommittedCommands = 0;
        m_Ring.CommitRead();
        return false;
    default:
        // Unknown ids carry no payload that the reader could know of.
        break;
    }
    // Counted after the command is done, since arrays read in place still lie in the ring while it
    // runs.
    if (++m_UncommittedCommands >= kCommandsPerReadCommit)
    {
        m_UncommittedCommands = 0;
        m_Ring.CommitRead();
    }
    return true;
}

// Carrying out ------------------------------------------------------------------------

void D3D12SubmissionWorker::ApplyQueueWait()
{
    if (!m_PendingQueueWait)
        return;
    D3D12Fence& copy = m_Owner.GetCopyFence();
    // The wait is made by the GPU queue, not by this thread, and is left out when the copy fence
    // has already reached the value.
    if (copy.CompletedValue() < m_PendingQueueWait)
        GetD3D12DirectQueue()->Wait(copy.Get(), m_PendingQueueWait);
    m_PendingQueueWait = 0;
}

void D3D12SubmissionWorker::AppendBarrier(ID3D12Resource* resource, uint16_t before, uint16_t after)
{
    // At 512 entries in use the room grows to 1024 and stays so for later batches.
    if (m_BarrierCount == m_Barriers.size())
        m_Barriers.resize(m_Barriers.size() * 2);
    D3D12_RESOURCE_BARRIER& barrier = m_Barriers[m_BarrierCount++];
    // Slots are reused from batch to batch, so whatever an earlier barrier left is cleared first.
    barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATES(before);
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATES(after);
}

// Returns a context open for recording: an idle one is reset first, and a new one is made only
// when none is idle. The caller closes it and files it as pending under its fence value.
D3D12CommandContext* D3D12SubmissionWorker::TakeFixup()
{
    if (D3D12CommandContext* idle = m_Fixups.TakeIdle())
    {
        idle->Reset();
        return idle;
    }
    ++m_FixupContexts;
    return new D3D12CommandContext(m_Owner);
}

// Records the barriers that must run before the context. They go to the end of the previous
// context's list, which must therefore still be open; only without a previous context is a fix-up
// taken. Returns the context that received them, or the unchanged previous when none were needed,
// so null for a first context means no fix-up.
D3D12CommandContext* D3D12SubmissionWorker::Reconcile(D3D12CommandContext& context, D3D12CommandContext* previous)
{
    m_BarrierCount = 0;
    // The state table is also read and written by the threads that create and drop resources,
    // hence the lock. Recording the barriers needs only m_Barriers and happens outside it.
    Lock();
    for (const ResourceStateEntry& entry : context.GetResourceStates())
        CollectTransition(entry.resource, entry.firstState, entry.currentState);
    Unlock();
    if (!m_BarrierCount)
        return previous;
    D3D12CommandContext* target = previous ? previous : TakeFixup();
    target->GetCommandList()->ResourceBarrier(m_BarrierCount, m_Barriers.data());
    return target;
}

void D3D12SubmissionWorker::DoExecuteContexts(uint64_t fenceValue, uint32_t count,
                                              D3D12CommandContext* const* contexts)
{
    ApplyQueueWait();
    if (!count)
        return;
    D3D12CommandContext* fix = Reconcile(*contexts[0], nullptr);
    // Runs in submission order, so each context is compared with what the ones before it left
    // behind. All of this comes before the first Close, as a closed list takes no more barriers.
    for (uint32_t i = 1; i < count; ++i)
        Reconcile(*contexts[i], contexts[i - 1]);

    // Three contexts with a fix-up make four lists: the fix-up, then contexts 0, 1 and 2.
    ListArray lists(count + (fix ? 1 : 0));
    uint32_t n = 0;
    if (fix)
    {
        lists.Get()[n++] = fix->Close();
        // Filed under the submission's fence value so that its memory is not reset while the GPU
        // may still read it.
        m_Fixups.AddPending(fenceValue, fix);
    }
    for (uint32_t i = 0; i < count; ++i)
        lists.Get()[n++] = contexts[i]->Close();
    GetD3D12DirectQueue()->ExecuteCommandLists(n, lists.Get());
}

// The list arrives already closed, so its barriers cannot be added to it or to a list before it;
// they always take a fix-up of their own, submitted in the same call just ahead of it.
void D3D12SubmissionWorker::DoExecuteWithStates(uint64_t fenceValue, ID3D12GraphicsCommandList* list,
                                                uint32_t count, const D3D12ResourceStateRecord* records)
{
    m_BarrierCount = 0;
    Lock();
    for (uint32_t i = 0; i < count; ++i)
        CollectTransition(records[i].resource, records[i].expectedState, records[i].finalState);
    Unlock();
    ID3D12CommandList* lists[2];
    uint32_t n = 0;
    if (m_BarrierCount)
    {
        D3D12CommandContext* fix = TakeFixup();
        fix->GetCommandList()->ResourceBarrier(m_BarrierCount, m_Barriers.data());
        lists[n++] = fix->Close();
        m_Fixups.AddPending(fenceValue, fix);
    }
    lists[n++] = list;
    GetD3D12DirectQueue()->ExecuteCommandLists(n, lists);
}

void D3D12SubmissionWorker::DoReleaseShared(RefCounted* object)
{
    if (object)
        object->Release(kD3D12DeviceCategory);
}

void D3D12SubmissionWorker::DoPresent(void* swapChain, uint32_t a, uint32_t b)
{
    if (swapChain && m_Present)
        m_Present(swapChain, a, b);
    // Done even when nothing was presented. Fix-ups whose fence value the GPU has reached become
    // idle here, so presenting regularly keeps TakeFixup from making ever more contexts.
    m_Fixups.Recycle(m_Owner.GetFrameFence().CompletedValue());
}

void D3D12SubmissionWorker::DoSignal(uint64_t fenceValue)
{
    // Signalled on the direct queue, so the fence reaches the value only after the GPU has
    // finished the lists submitted before it.
    m_Owner.GetFrameFence().Signal(GetD3D12DirectQueue(), fenceValue);
}

void D3D12SubmissionWorker::DoUpdateTileMappings(ID3D12Resource* resource, uint32_t regionCount,
                                                 const D3D12_TILED_RESOURCE_COORDINATE* starts,
                                                 const D3D12_TILE_REGION_SIZE* sizes, ID3D12Heap* heap,
                                                 uint32_t rangeCount, const D3D12_TILE_RANGE_FLAGS* rangeFlags,
                                                 const uint32_t* heapOffsets, const uint32_t* tileCounts,
                                                 D3D12_TILE_MAPPING_FLAGS flags)
{
    // vkd3d's declaration of the method has no heap parameter (its tiled
    // resources map nothing yet); the heap is carried for a runtime that has.
    (void)heap;
    GetD3D12DirectQueue()->UpdateTileMappings(resource, regionCount, starts, sizes, rangeCount, rangeFlags,
                                              const_cast<UINT*>(heapOffsets), const_cast<UINT*>(tileCounts), flags);
}

// The state table ------------------------------------------------------------------

void D3D12SubmissionWorker::SetResourceState(ID3D12Resource* resource, uint32_t state)
{
    if (!D3D12ResourceStateTable::IsKey(resource))
        return;
    Lock();
    // States are kept in 16 bits, so a state passed here must fit in them.
    m_States.Set(resource, uint16_t(state));
    // Marks the resource as not yet claimed, which lets one ClaimFreshResource succeed.
    m_Fresh.Set(resource, 1);
    Unlock();
}

// Gives the tracked state to the first caller after SetResourceState and false to later ones,
// until the state is set again. Find and Erase happen under one lock, so two threads cannot both
// claim the resource. When false is returned, state is left untouched.
bool D3D12SubmissionWorker::ClaimFreshResource(ID3D12Resource* resource, uint32_t& state)
{
    if (!D3D12ResourceStateTable::IsKey(resource))
        return false;
    Lock();
    const uint16_t* tracked = m_Fresh.Find(resource) ? m_States.Find(resource) : nullptr;
    if (tracked)
    {
        state = *tracked;
        m_Fresh.Erase(resource);
    }
    Unlock();
    return tracked != nullptr;
}

// The tables are keyed by address. An entry left behind would give its old state to a new resource
// that happens to be created at the same address.
void D3D12SubmissionWorker::ForgetResource(ID3D12Resource* resource)
{
    Lock();
    m_States.Erase(resource);
    m_Fresh.Erase(resource);
    Unlock();
}

bool D3D12SubmissionWorker::GetResourceState(ID3D12Resource* resource, uint32_t& state)
{
    Lock();
    const uint16_t* tracked = m_States.Find(resource);
    const bool present = tracked != nullptr;
    // Copied while the lock is held, because another thread may change or remove the entry as soon
    // as it is released. An untracked resource leaves state as it was.
    if (present)
        state = *tracked;
    Unlock();
    return present;
}
