#include "core/containers/RefCounted.h"

namespace
{
std::atomic<DeferredReleaseScheduler> g_Scheduler{nullptr};
}

void SetDeferredReleaseScheduler(DeferredReleaseScheduler scheduler)
{
    g_Scheduler.store(scheduler, std::memory_order_release);
}

DeferredReleaseScheduler GetDeferredReleaseScheduler()
{
    return g_Scheduler.load(std::memory_order_acquire);
}

DeferredReleaseFence RefCounted::ReleaseDeferred(bool defer)
{
    DeferredReleaseScheduler scheduler = defer ? GetDeferredReleaseScheduler() : nullptr;
    if (!scheduler)
    {
        // No job queue (start-up, shutdown, tools): the release cannot be
        // moved, so it runs here rather than leak.
        if (defer)
            ReleaseOnJob(this);
        else
            Release();
        return DeferredReleaseFence{};
    }
    return scheduler(&RefCounted::ReleaseOnJob, this);
}

void RefCounted::ReleaseOnJob(void* object)
{
    RefCounted* self = static_cast<RefCounted*>(object);
    if (!self)
        return;
    // Clean-up belongs to the last reference only, and runs before its
    // decrement: other holders still use the object while theirs are alive,
    // and a count of 1 means nobody else holds it.
    int32_t count = self->m_RefCount.load(std::memory_order_acquire);
    while (count != 1)
    {
        if (self->m_RefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                                   std::memory_order_acquire))
            return;
    }
    self->CleanUpBeforeRelease();
    if (self->m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        self->DeleteSelf();
}
