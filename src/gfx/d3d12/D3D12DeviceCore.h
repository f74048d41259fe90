#pragma once

#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12Descriptors.h"
#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12StateApplication.h"
#include "gfx/d3d12/D3D12StateCaches.h"
#include "gfx/d3d12/D3D12SubmissionWorker.h"
#include "gfx/d3d12/D3D12Upload.h"

#include <memory>
#include <mutex>
#include <vector>

class StateObjectCache;

// The context the calling thread records into while it runs a render task
// through a recording clone; null on every other thread and time.
extern constinit thread_local D3D12CommandContext* t_D3D12RecordingContext;

// What a frame slot holds until its fence has passed (a copy, for
// inspection).
struct D3D12FrameSlot
{
    std::vector<DeferredReleaseRequest> releases;
    std::vector<UploadPage*> retiredPages;
    std::vector<D3D12DescriptorHeap*> retiredHeaps[2];
};

constexpr int kD3D12FrameSlotCount = 3;

// The part of the Direct3D 12 device that the command contexts, descriptor
// heaps, fences and uploads share: the frame and copy fences, one frame slot,
// the idle pools, the process-wide resource states, the CPU descriptor
// allocators with the null descriptors, the current context with the pool of
// contexts, the copy uploader, the submission worker that all queue work goes
// through, and the three frame slots that rotate: a slot's objects are
// reused or released only once the frame fence has reached the value
// recorded when the slot was last current.
class D3D12DeviceCore
{
public:
    // Null when a context, fence, heap or upload buffer could not be made
    // (logged); needs a started Direct3D 12 (InitializeD3D12). A threaded
    // worker runs the queue work on a thread of its own.
    static std::unique_ptr<D3D12DeviceCore> Create(uint64_t initialFrameFenceValue = 0, bool threadedWorker = false);
    ~D3D12DeviceCore();
    D3D12DeviceCore(const D3D12DeviceCore&) = delete;
    D3D12DeviceCore& operator=(const D3D12DeviceCore&) = delete;

    // The calling thread's context: a recording clone's on the job thread
    // that records through it, the device's current one everywhere else.
    D3D12CommandContext& GetContext()
    {
        D3D12CommandContext* recording = t_D3D12RecordingContext;
        return recording && &recording->Owner() == this ? *recording : *m_Context;
    }
    bool HasCurrentContext() const { return m_Context != nullptr; }
    D3D12Fence& GetFrameFence() { return *m_FrameFence; }
    D3D12Fence& GetCopyFence() { return *m_CopyFence; }
    CopyQueueUploader& GetCopyUploader() { return *m_CopyUploader; }
    D3D12SubmissionWorker& GetWorker() { return *m_Worker; }
    D3D12DescriptorAllocator& GetDescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE type) { return *m_Allocators[type]; }
    const D3D12NullDescriptors& GetNullDescriptors() const { return m_NullDescriptors; }
    // The caches, target heaps and barrier list the lists' state application
    // uses.
    D3D12DrawResources& GetDrawResources() { return m_DrawResources; }
    D3D12PipelineCaches& GetPipelineCaches() { return *m_Caches; }
    // One draw (16-byte stride) and one dispatch (12-byte stride) argument.
    ID3D12CommandSignature* GetDrawIndirectSignature() const { return m_DrawIndirect; }
    ID3D12CommandSignature* GetDispatchIndirectSignature() const { return m_DispatchIndirect; }

    // The current frame slot; pushes from any recording thread.
    void PushDeferredRelease(int kind, void* object);
    void RetireUploadPage(UploadPage* page);
    void RetireHeap(int kind, D3D12DescriptorHeap* heap);
    // A copy of the current slot's contents, for inspection.
    D3D12FrameSlot PeekFrameSlot();

    UploadPage* PopIdlePage();
    D3D12DescriptorHeap* PopIdleHeap(int kind);
    size_t IdlePageCount();
    size_t IdleHeapCount(int kind);

    // The submission worker's table of process-wide states.
    void SetResourceState(ID3D12Resource* resource, uint32_t state);
    bool GetResourceState(ID3D12Resource* resource, uint32_t& state);
    // The worker's ClaimFreshResource; false without a worker.
    bool ClaimFreshResource(ID3D12Resource* resource, uint32_t& state);
    void ForgetResourceState(ID3D12Resource* resource);

    // The frame cycle. Submits the current context under the next frame-fence
    // value and, with takeNew, makes a fresh context current (otherwise there
    // is none until the frame advances).
    D3D12CommandContext* SubmitCurrentContext(bool takeNew = true);
    // Submits the context, signals the next value and waits for it; the same
    // context comes back reset.
    D3D12CommandContext& ExecuteAndWait(D3D12CommandContext& context);
    // Signals the frame's value, publishes the caches, and moves to the next
    // slot, waiting only when the GPU has not yet passed that slot's value;
    // then frees the slot's objects and carries out its deferred releases.
    void AdvanceFrame(StateObjectCache* stateObjects = nullptr);
    uint64_t GetFrameSlotFenceValue(int slot) const { return m_Slots[slot].fenceValue; }
    int GetFrameIndex() const { return m_FrameIndex; }
    size_t GetContextCount() const { return m_AllContexts.size(); }
    size_t GetPendingContextCount() const { return m_ContextPool.PendingCount(); }
    size_t GetReleaseNodePoolCount();

    // Runs the current context and waits for it (the same context stays
    // current, reset).
    void Submit();
    // Submits, signals the next frame-fence value and waits for it; then
    // every slot's objects are free and its releases carried out.
    void WaitForIdle();
    // The direct queue waits for this copy-fence value before its next run.
    void WaitForCopyBeforeNextSubmit(uint64_t copyValue);
    uint64_t GetPendingCopyWait() const { return m_PendingCopyWait; }
    // Whether render tasks record on job threads (shared upload pages lock).
    bool IsGraphicsJobsEnabled() const { return m_GraphicsJobs; }
    void SetGraphicsJobsEnabled(bool enabled) { m_GraphicsJobs = enabled; }
    // Hands the pending copy-queue wait to the worker, so the next execution
    // waits for the uploads made so far.
    void FlushCopyWait();

    // The contexts of recording clones, on the thread that owns the device:
    // an idle context or a new one (the clone's job thread resets an idle
    // one, which takes the allocator's reset off the device's thread), and a
    // context that a batch submitted under the fence value, reused once the
    // GPU has passed it.
    D3D12CommandContext* TakeIdleContext();
    void AddPendingContext(uint64_t fenceValue, D3D12CommandContext* context)
    {
        m_ContextPool.AddPending(fenceValue, context);
    }

private:
    D3D12DeviceCore() = default;
    bool Build(uint64_t initialFrameFenceValue, bool threadedWorker);

    struct ReleaseNode
    {
        DeferredReleaseRequest request;
        ReleaseNode* next;
    };
    struct Slot
    {
        ReleaseNode* head = nullptr;
        ReleaseNode* tail = nullptr;
        std::vector<UploadPage*> pages;
        std::vector<D3D12DescriptorHeap*> heaps[2];
        uint64_t fenceValue = 0;
    };
    // Moves the slot's objects to the free pools and carries out its
    // deferred releases.
    void ProcessSlot(int index);
    void ProcessDeferredReleases(ReleaseNode* head);
    D3D12CommandContext* TakeContext();
    // The depth texture and comparison sampler an unbound comparison slot
    // reads; false (logged, slots keep the null texture) when not made.
    bool CreateDefaultDepth();

    std::unique_ptr<D3D12Fence> m_FrameFence;
    std::unique_ptr<D3D12Fence> m_CopyFence;
    std::unique_ptr<D3D12DescriptorAllocator> m_Allocators[4];
    D3D12NullDescriptors m_NullDescriptors;
    std::unique_ptr<D3D12PipelineCaches> m_Caches;
    std::unique_ptr<D3D12DescriptorHeap> m_RenderTargetHeap;
    std::unique_ptr<D3D12DescriptorHeap> m_DepthHeap;
    ID3D12Resource* m_DefaultDepth = nullptr;
    DescriptorHandle m_DefaultDepthView;
    DescriptorHandle m_ComparisonSampler;
    ID3D12CommandSignature* m_DrawIndirect = nullptr;
    ID3D12CommandSignature* m_DispatchIndirect = nullptr;
    D3D12DrawResources m_DrawResources;
    std::vector<std::unique_ptr<D3D12CommandContext>> m_AllContexts;
    D3D12FencedPool<D3D12CommandContext> m_ContextPool;
    D3D12CommandContext* m_Context = nullptr;
    std::unique_ptr<CopyQueueUploader> m_CopyUploader;

    // The slots and the node pool; pushes come from any recording thread.
    std::mutex m_SlotLock;
    Slot m_Slots[kD3D12FrameSlotCount];
    int m_FrameIndex = 0;
    ReleaseNode* m_NodePool = nullptr;
    std::mutex m_PoolLock;
    std::vector<UploadPage*> m_IdlePages;
    std::vector<D3D12DescriptorHeap*> m_IdleHeaps[2];
    std::unique_ptr<D3D12SubmissionWorker> m_Worker;
    uint64_t m_PendingCopyWait = 0;
    bool m_GraphicsJobs = false;
};

// The calling thread's device (the device layer sets it for the thread that
// owns the device), or null.
D3D12DeviceCore* GetCurrentD3D12Device();
void SetCurrentD3D12Device(D3D12DeviceCore* device);
