/*
 * Each lock or unlock computes a new state word from the old one and retries until its
 * compare-and-swap succeeds. The word it replaced then decides whether the caller sleeps, and the
 * unlocking side decides whom to wake. Ownership is handed over in the word itself, so a woken
 * thread holds the lock without changing the state again.
 */
#include "core/threads/ReadWriteLock.h"

#include <cassert>

namespace
{

constexpr uint32_t kOneReader = 1u << ReadWriteLock::kReaderShift;
constexpr uint32_t kOneWaitingReader = 1u << ReadWriteLock::kWaitingReaderShift;
constexpr uint32_t kOneWriter = 1u << ReadWriteLock::kWriterShift;

} // namespace

ReadWriteLock::ReadWriteLock()
{
    m_ReadersSemaphore.Create();
    m_WritersSemaphore.Create();
}

void ReadWriteLock::LockShared()
{
    int32_t old = m_State.load(std::memory_order_relaxed);
    uint32_t before;
    for (;;)
    {
        before = uint32_t(old);
        uint32_t next;
        // Waiting writers count here too, so a steady stream of new readers cannot keep a writer
        // out.
        if (Writers(before) > 0)
        {
            assert(WaitingReaders(before) < kMaxReaders && "too many readers waiting for a writer");
            next = before + kOneWaitingReader;
        }
        else
        {
            assert(ActiveReaders(before) < kMaxReaders && "too many readers hold the lock");
            next = before + kOneReader;
        }
        if (m_State.compare_exchange_weak(old, int32_t(next), std::memory_order_acq_rel,
                                          std::memory_order_relaxed))
            break;
    }
    // The word this call replaced shows which count it raised. The signal may come before this
    // Wait, so the semaphore has to keep it.
    if (Writers(before) > 0)
        m_ReadersSemaphore.Wait();
}

void ReadWriteLock::UnlockShared()
{
    int32_t old = m_State.load(std::memory_order_relaxed);
    uint32_t before;
    do
    {
        before = uint32_t(old);
        assert(ActiveReaders(before) > 0 && "shared unlock without a shared lock");
    } while (!m_State.compare_exchange_weak(old, int32_t(before - kOneReader), std::memory_order_acq_rel,
                                            std::memory_order_relaxed));
    // Only the last active reader wakes a writer, and only one.
    if (ActiveReaders(before) == 1 && Writers(before) > 0)
        m_WritersSemaphore.Signal();
}

void ReadWriteLock::LockExclusive()
{
    int32_t old = m_State.load(std::memory_order_relaxed);
    uint32_t before;
    do
    {
        before = uint32_t(old);
        assert(Writers(before) < kMaxWriters && "too many writers");
    } while (!m_State.compare_exchange_weak(old, int32_t(before + kOneWriter), std::memory_order_acq_rel,
                                            std::memory_order_relaxed));
    // This writer is already counted, so later readers queue even while it sleeps.
    if (ActiveReaders(before) > 0 || Writers(before) > 0)
        m_WritersSemaphore.Wait();
}

void ReadWriteLock::UnlockExclusive()
{
    int32_t old = m_State.load(std::memory_order_relaxed);
    uint32_t next;
    do
    {
        const uint32_t before = uint32_t(old);
        assert(Writers(before) > 0 && "exclusive unlock without an exclusive lock");
        next = before - kOneWriter;
        const uint32_t waiting = WaitingReaders(next);
        // Waiting readers become active in the same exchange that removes the writer, so no other
        // writer can slip in between. With two writers and three waiting readers, the new word
        // holds one writer and three active readers; the last of those three wakes the remaining
        // writer.
        if (waiting > 0)
            next = (next & ~(kReaderMask << kWaitingReaderShift) & ~(kReaderMask << kReaderShift)) |
                   (waiting << kReaderShift);
    } while (!m_State.compare_exchange_weak(old, int32_t(next), std::memory_order_acq_rel,
                                            std::memory_order_relaxed));
    const uint32_t readers = ActiveReaders(next);
    if (readers > 0)
    {
        for (uint32_t i = 0; i < readers; ++i)
            m_ReadersSemaphore.Signal();
    }
    else if (Writers(next) > 0)
    {
        m_WritersSemaphore.Signal();
    }
}
