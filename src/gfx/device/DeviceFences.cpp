/*
 * Numbers the fences of a device and tells waiting threads when they are done. With a query
 * function set, Insert queues each native fence and its value in a ring; Poll, PassAll and Wait
 * take entries off the front through RetireOldest, which publishes the value reached. Threads
 * other than the owner stay off the ring and sleep on the condition variable until Publish wakes
 * them.
 */
#include "gfx/device/DeviceFences.h"

#include "core/log/LogMessage.h"
#include "core/sync/ThreadIdentity.h"

namespace
{

int32_t NextDeviceFenceValue(int32_t value)
{
    const int32_t next = int32_t(uint32_t(value) + 1u);
    return next == 0 ? 1 : next;
}

// Fence values wrap: a value is at or before another when their difference is.
bool DeviceFenceAtOrBefore(int32_t value, int32_t reference)
{
    // With value 2147483647 and reference -2147483648, just after the wrap, the difference is -1,
    // so the value counts as earlier. This holds while the two are less than 2^31 apart.
    return int32_t(uint32_t(value) - uint32_t(reference)) <= 0;
}

} // namespace

DeviceFences::DeviceFences(QueryFunction query, ReleaseFunction release, void* context)
    : m_Query(query), m_Release(release), m_Context(context)
{
}

DeviceFences::~DeviceFences()
{
    // The owner passes everything before it goes (PassAll); native fences left
    // here go with their device, which may be gone already, so only waiters
    // are let go.
    Publish(m_Issued.load(std::memory_order_acquire));
}

bool DeviceFences::IsOwnerThread() const
{
    const uint32_t owner = m_Owner.load(std::memory_order_acquire);
    return owner == 0 || owner == CurrentThreadId();
}

int32_t DeviceFences::Insert(uint64_t native)
{
    m_Owner.store(CurrentThreadId(), std::memory_order_release);
    Poll();
    const int32_t value = NextDeviceFenceValue(m_Issued.load(std::memory_order_relaxed));
    if (m_Query)
    {
        if (m_Count == kCapacity)
            RetireOldest(true);
        const int slot = (m_First + m_Count) % kCapacity;
        m_Native[slot] = native;
        m_Values[slot] = value;
        ++m_Count;
    }
    m_Issued.store(value, std::memory_order_release);
    return value;
}

void DeviceFences::RetireOldest(bool wait)
{
    const int32_t value = m_Values[m_First];
    const uint64_t native = m_Native[m_First];
    // A poll leaves an unsignalled fence in place, but a waiting call retires it whatever the
    // query answers, so the loops that wait come to an end.
    if (!m_Query(m_Context, native, wait) && !wait)
        return;
    if (m_Release)
        m_Release(m_Context, native);
    m_First = (m_First + 1) % kCapacity;
    --m_Count;
    Publish(value);
}

void DeviceFences::Poll()
{
    while (m_Count > 0)
    {
        const int before = m_Count;
        RetireOldest(false);
        if (m_Count == before)
            break;
    }
}

void DeviceFences::PassUpTo(int32_t value)
{
    Publish(value);
}

void DeviceFences::PassAll()
{
    while (m_Count > 0)
        RetireOldest(true);
    Publish(m_Issued.load(std::memory_order_acquire));
}

void DeviceFences::Publish(int32_t value)
{
    {
        // Storing under the lock keeps a waiter from missing the signal between its check of
        // m_Passed and its sleep.
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Passed.store(value, std::memory_order_release);
    }
    m_PassedSignal.notify_all();
}

bool DeviceFences::IsIssued(int32_t value) const
{
    return value != 0 && DeviceFenceAtOrBefore(value, m_Issued.load(std::memory_order_acquire));
}

bool DeviceFences::HasPassed(int32_t value) const
{
    return value == 0 || DeviceFenceAtOrBefore(value, m_Passed.load(std::memory_order_acquire));
}

bool DeviceFences::Wait(int32_t value)
{
    if (value == 0)
        return true;
    if (!IsIssued(value))
    {
        LogMessage("Waiting for a device fence that was never inserted.", 0, __FILE__, __LINE__, 1);
        return false;
    }
    // The owner retires entries itself, since sleeping here would block the very thread that
    // publishes.
    if (m_Query && IsOwnerThread())
    {
        while (!HasPassed(value) && m_Count > 0)
            RetireOldest(true);
        return true;
    }
    std::unique_lock<std::mutex> lock(m_Lock);
    m_PassedSignal.wait(lock, [&] { return HasPassed(value); });
    return true;
}
