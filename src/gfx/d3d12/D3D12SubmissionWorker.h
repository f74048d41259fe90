#pragma once

#include "app/JobQueue.h"
#include "core/sync/CriticalSection.h"
#include "core/threads/CommandRingBuffer.h"
#include "core/threads/Thread.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12FencedPool.h"
#include "gfx/d3d12/D3D12ResourceStateTable.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <vector>

class D3D12DeviceCore;
class RefCounted;

// The command ids of the worker's ring.
enum D3D12WorkerCommand : uint32_t
{
    kD3D12WorkerWaitForJobs = 10001,
    kD3D12WorkerExecuteContexts = 10002,
    kD3D12WorkerExecuteWithStates = 10003,
    kD3D12WorkerReleaseShared = 10004,
    kD3D12WorkerPresent = 10005,
    kD3D12WorkerNothing = 10006,
    kD3D12WorkerReturnClone = 10007,
    kD3D12WorkerSignal = 10008,
    kD3D12WorkerSetQueueWait = 10009,
    kD3D12WorkerUpdateTileMappings = 10010,
    kD3D12WorkerUnmapTileRegion = 10011,
    kD3D12WorkerQuit = 10012,
};

constexpr uint32_t kD3D12WorkerRingBytes = 64 * 1024;
// List arrays this large or larger go to a temporary block, smaller ones stay
// on the worker's stack.
constexpr uint32_t kD3D12WorkerStackListBytes = 2000;
constexpr MemoryCategory kD3D12TemporaryCategory = MemoryCategory(1);

// What a closed command list expects of a resource on entry, and the state it
// leaves the resource in.
struct D3D12ResourceStateRecord
{
    ID3D12Resource* resource;
    uint32_t expectedState;
    uint32_t finalState;
};

// Every piece of work that reaches the direct queue, in order: executions,
// signals, waits, presents, tile mappings and releases of shared objects.
// The worker knows the state each tracked resource will be in once the GPU
// has run everything submitted so far, and puts the transitions in front of
// each submitted list that make the list's first uses agree with it, so that
// lists are recorded without knowing the order they run in.
//
// Threaded, the device thread writes commands into a ring that the worker's
// own thread carries out; inline, every command is carried out at once on the
// calling thread.
class D3D12SubmissionWorker
{
public:
    // Presents a swap chain of the device (null: only the fix-up lists are
    // recycled); hands a recording clone back to its pool.
    using PresentHandler = void (*)(void* swapChain, uint32_t a, uint32_t b);
    using CloneReturnHandler = void (*)(void* clone);

    D3D12SubmissionWorker(D3D12DeviceCore& owner, bool threaded);
    ~D3D12SubmissionWorker();
    D3D12SubmissionWorker(const D3D12SubmissionWorker&) = delete;
    D3D12SubmissionWorker& operator=(const D3D12SubmissionWorker&) = delete;

    bool IsThreaded() const { return m_Threaded; }
    // False when the threaded worker's ring could not be had (logged).
    bool IsValid() const { return !m_Threaded || m_Ring.GetBuffer(); }
    // Starts the thread of a threaded worker; nothing when inline.
    void Start();
    // Writes quit and joins the thread; nothing when inline.
    void Stop();
    bool IsRunning() const { return m_Thread.IsRunning(); }

    void SetPresentHandler(PresentHandler handler) { m_Present = handler; }
    void SetCloneReturnHandler(CloneReturnHandler handler) { m_CloneReturn = handler; }

    void WaitForJobs(const JobGroup& group);
    void ExecuteContexts(uint64_t fenceValue, uint32_t count, D3D12CommandContext* const* contexts);
    void ExecuteWithStates(uint64_t fenceValue, ID3D12GraphicsCommandList* list, uint32_t count,
                           const D3D12ResourceStateRecord* records);
    void ReleaseShared(RefCounted* object);
    void Present(void* swapChain, uint32_t a, uint32_t b);
    void ReturnClone(void* clone);
    void Signal(uint64_t fenceValue);
    void SetQueueWait(uint64_t copyFenceValue);
    void UpdateTileMappings(ID3D12Resource* resource, uint32_t regionCount,
                            const D3D12_TILED_RESOURCE_COORDINATE* starts, const D3D12_TILE_REGION_SIZE* sizes,
                            ID3D12Heap* heap, uint32_t rangeCount, const D3D12_TILE_RANGE_FLAGS* rangeFlags,
                            const uint32_t* heapOffsets, const uint32_t* tileCounts, D3D12_TILE_MAPPING_FLAGS flags);
    void UnmapTileRegion(ID3D12Resource* resource, const D3D12_TILED_RESOURCE_COORDINATE& start,
                         const D3D12_TILE_REGION_SIZE& size);
    // A raw command: an id and its 32-bit words, for ids the writers above
    // do not cover (the reader skips what it does not know). Nothing inline.
    void WriteRawCommand(uint32_t id, const uint32_t* words = nullptr, uint32_t count = 0);

    // The table of resource states (locked). Every tracked
    // resource is entered with the state it was created in.
    void SetResourceState(ID3D12Resource* resource, uint32_t state);
    void ForgetResource(ID3D12Resource* resource);
    bool GetResourceState(ID3D12Resource* resource, uint32_t& state);
    // For a resource entered but not yet used by any list: its state, and it
    // is fresh no more (true once). The first list that uses it then records
    // its first transition in order with its commands, as Vulkan-based
    // runtimes need: they prepare a new resource where a list first uses it,
    // so a barrier put in front at submission would run before that.
    bool ClaimFreshResource(ID3D12Resource* resource, uint32_t& state);

    // The thread's step: carries out one command; false after quit.
    bool ExecuteOne();

    // For inspection on the thread that executes (or after Stop).
    uint64_t GetPendingQueueWait() const { return m_PendingQueueWait; }
    const D3D12FencedPool<D3D12CommandContext>& GetFixupPool() const { return m_Fixups; }
    size_t GetFixupContextCount() const { return m_FixupContexts; }
    const CommandRingBuffer& GetRing() const { return m_Ring; }

    // Appends the transitions that bring the context's first uses from the
    // table's states and enters its final states; records them at the end of
    // the previous context's list, or into a fix-up list that it returns
    // (null when none was needed or previous took them).
    D3D12CommandContext* Reconcile(D3D12CommandContext& context, D3D12CommandContext* previous);

private:
    static void* ThreadEntry(void* self);
    // The ring's reader-idle hook: the room read so far goes back to the
    // writer before the reader waits (true: look again at once).
    static bool CommitReadBeforeWaiting(uint32_t bytes);

    void DoExecuteContexts(uint64_t fenceValue, uint32_t count, D3D12CommandContext* const* contexts);
    void DoExecuteWithStates(uint64_t fenceValue, ID3D12GraphicsCommandList* list, uint32_t count,
                             const D3D12ResourceStateRecord* records);
    void DoReleaseShared(RefCounted* object);
    void DoPresent(void* swapChain, uint32_t a, uint32_t b);
    void DoSignal(uint64_t fenceValue);
    void DoUpdateTileMappings(ID3D12Resource* resource, uint32_t regionCount,
                              const D3D12_TILED_RESOURCE_COORDINATE* starts, const D3D12_TILE_REGION_SIZE* sizes,
                              ID3D12Heap* heap, uint32_t rangeCount, const D3D12_TILE_RANGE_FLAGS* rangeFlags,
                              const uint32_t* heapOffsets, const uint32_t* tileCounts, D3D12_TILE_MAPPING_FLAGS flags);
    void ApplyQueueWait();
    // Appends a barrier when the resource is tracked and its state differs
    // from wanted; then enters the final state. Under the table lock.
    void CollectTransition(ID3D12Resource* resource, uint32_t wanted, uint32_t final)
    {
        uint16_t* tracked = m_States.Find(resource);
        if (!tracked)
            return;
        m_Fresh.Erase(resource);
        if (*tracked != uint16_t(wanted))
            AppendBarrier(resource, *tracked, uint16_t(wanted));
        *tracked = uint16_t(final);
    }
    void AppendBarrier(ID3D12Resource* resource, uint16_t before, uint16_t after);
    D3D12CommandContext* TakeFixup();
    // Recording clones enter resources from job threads too, so the table is
    // locked whether or not the worker has a thread of its own.
    void Lock() { m_TableLock.Enter(); }
    void Unlock() { m_TableLock.Leave(); }

    // Ring writing: 64-bit values and pointers start at 8-byte positions.
    void Align8Write();
    void Align8Read();
    template <class T> void Put(const T& value);
    template <class T> void Put8(const T& value);
    void PutBytes(const void* data, uint32_t bytes);
    void PutArray(const void* data, uint32_t bytes);
    const void* GetArray(uint32_t bytes, void*& spilled);
    static void FreeSpilled(void* spilled);
    template <class T> T Get();
    template <class T> T Get8();
    const void* GetBytes(uint32_t bytes);
    void Commit() { m_Ring.CommitWrite(); }

    D3D12DeviceCore& m_Owner;
    const bool m_Threaded;
    CommandRingBuffer m_Ring;
    Thread m_Thread;
    bool m_Started = false;
    uint32_t m_UncommittedCommands = 0;
    PresentHandler m_Present = nullptr;
    CloneReturnHandler m_CloneReturn = nullptr;
    uint64_t m_PendingQueueWait = 0;
    D3D12FencedPool<D3D12CommandContext> m_Fixups;
    size_t m_FixupContexts = 0;
    D3D12ResourceStateTable m_States;
    // The entered resources no list has used yet (the value is unused).
    D3D12ResourceStateTable m_Fresh;
    CriticalSection m_TableLock;
    std::vector<D3D12_RESOURCE_BARRIER> m_Barriers;
    uint32_t m_BarrierCount = 0;
};
