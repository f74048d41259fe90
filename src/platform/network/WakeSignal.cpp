/*
 * Wraps a non-blocking Linux eventfd counter so that one thread can end another's poll: Signal
 * adds one to it, a poll on the handle then finds it readable, and Clear reads it back to zero.
 */
#include "platform/network/WakeSignal.h"

#include "core/log/LogMessage.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

bool WakeSignal::Open()
{
    if (m_Handle >= 0)
        return true;
    m_Handle = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_Handle < 0)
    {
        LogMessage("Network: no wake signal for the network thread; it wakes at its period only", 0, __FILE__,
                   __LINE__, 2);
        return false;
    }
    return true;
}

void WakeSignal::Close()
{
    if (m_Handle < 0)
        return;
    close(m_Handle);
    m_Handle = -1;
}

void WakeSignal::Signal()
{
    if (m_Handle < 0)
        return;
    const uint64_t one = 1;
    // A full counter (EAGAIN) already wakes the waiter.
    ssize_t written;
    do
        written = write(m_Handle, &one, sizeof one);
    while (written < 0 && errno == EINTR);
}

void WakeSignal::Clear()
{
    if (m_Handle < 0)
        return;
    // One read takes the whole count, so several signals clear together; with none pending it
    // fails with EAGAIN and returns at once.
    uint64_t count = 0;
    ssize_t got;
    do
        got = read(m_Handle, &count, sizeof count);
    while (got < 0 && errno == EINTR);
}

bool WakeSignal::Wait(int timeoutMs) const
{
    pollfd entry{m_Handle, POLLIN, 0};
    // A negative time-out becomes 0, so it polls once instead of waiting for ever.
    int ready;
    do
        ready = m_Handle < 0 ? poll(nullptr, 0, timeoutMs < 0 ? 0 : timeoutMs)
                             : poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (entry.revents & POLLIN);
}
