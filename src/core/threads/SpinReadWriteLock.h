#pragma once

#include "core/sync/TaggedPointer.h"

#include <atomic>
#include <cstdint>

// A reader-writer lock in one 32-bit word for short, read-mostly critical
// sections (name tables, registries): 0 free, n > 0 held by n readers, -15 held
// by one writer. Waiters spin with the pause hint and never sleep; writers wait
// until every reader has left, and there is no fairness. Not recursive.
class SpinReadWriteLock
{
public:
    static constexpr int32_t kWriterHeld = -15;

    SpinReadWriteLock() = default;
    SpinReadWriteLock(const SpinReadWriteLock&) = delete;
    SpinReadWriteLock& operator=(const SpinReadWriteLock&) = delete;

    void LockShared()
    {
        int32_t expected = 0;
        while (!m_Word.compare_exchange_weak(expected, expected + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
        {
            // A writer holds it: wait, then hope for a free word again.
            if (expected == kWriterHeld)
            {
                SpinPause();
                expected = 0;
            }
        }
    }
    void UnlockShared() { m_Word.fetch_sub(1, std::memory_order_release); }

    void LockExclusive()
    {
        int32_t expected = 0;
        while (!m_Word.compare_exchange_weak(expected, kWriterHeld, std::memory_order_acquire,
                                             std::memory_order_relaxed))
        {
            SpinPause();
            expected = 0;
        }
    }
    void UnlockExclusive() { m_Word.store(0, std::memory_order_release); }

    // The standard lock names, so std::unique_lock and std::shared_lock can guard it.
    void lock() { LockExclusive(); }
    void unlock() { UnlockExclusive(); }
    void lock_shared() { LockShared(); }
    void unlock_shared() { UnlockShared(); }

    // The word as it is now, for diagnostics and tests.
    int32_t GetState() const { return m_Word.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_Word{0};
};
