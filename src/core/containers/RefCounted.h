#pragma once

#include "core/memory/Allocation.h"

#include <atomic>
#include <cstdint>

// The fence of a release moved onto a worker job: the job group and its
// sequence as the job queue hands them out; an empty group means the release
// ran at once.
struct DeferredReleaseFence
{
    void* group = nullptr;
    uint32_t sequence = 0;

    bool IsEmpty() const { return group == nullptr; }
};

// Schedules body(data) as one job on the main job queue, with no dependency.
// The job system fills this in when its queue starts and clears it when it stops.
using DeferredReleaseScheduler = DeferredReleaseFence (*)(void (*body)(void* data), void* data);
void SetDeferredReleaseScheduler(DeferredReleaseScheduler scheduler);
DeferredReleaseScheduler GetDeferredReleaseScheduler();

// Base of objects shared by several holders. The count starts at 1 (the
// creator's reference) and changes atomically; the last Release destroys the
// object and returns its block to the category it was allocated in.
class RefCounted
{
public:
    RefCounted() = default;
    virtual ~RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    // Answers the count before this reference.
    int32_t Retain() { return m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // True when this call dropped the last reference (the object is gone).
    bool Release(MemoryCategory category)
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return false;
        this->~RefCounted();
        FreeTagged(this, category);
        return true;
    }
    // The last reference runs the deleting release.
    void Release()
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            DeleteSelf();
    }
    // Without defer, Release; with it, the release runs on a worker job and
    // the job's fence comes back at once.
    DeferredReleaseFence ReleaseDeferred(bool defer);
    // The body of the deferred release's job.
    static void ReleaseOnJob(void* object);
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

protected:
    // Destroys the object and frees its block. Objects made with plain new
    // keep this; those allocated with a category of their own free with it.
    virtual void DeleteSelf() { delete this; }
    // Run on the worker before a deferred release deletes the object.
    virtual void CleanUpBeforeRelease() {}

private:
    std::atomic<int32_t> m_RefCount{1};
};
