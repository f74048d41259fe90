/*
 * Answers whether an asynchronous operation is over and lets a thread finish one itself, polling
 * until the work is ready and then completing the target.
 */
#include "core/threads/WorkItem.h"

#include "core/sync/CriticalSection.h"
#include "core/system/SystemThreads.h"

namespace
{
CriticalSection& CompletionLock()
{
    // One lock for all items, built on first use, so FinishNow completes one target at a time.
    static CriticalSection lock;
    return lock;
}
} // namespace

bool WorkItem::IsDone() const
{
    if (IsFinished())
        return true;
    return IsReady() && m_Activated.load(std::memory_order_acquire) != 0;
}

void WorkItem::SetPriority(int32_t priority)
{
    if (m_Target)
        m_Target->SetPriority(priority);
}

void WorkItem::FinishNow()
{
    while (!IsReady())
        SystemSleepMilliseconds(1);
    if (IsFinished() || !m_Target)
        return;
    ScopedLock lock(CompletionLock());
    // Another thread may have finished it while this one waited for the lock.
    if (IsFinished())
        return;
    MarkFinished();
    m_Target->Complete();
}
