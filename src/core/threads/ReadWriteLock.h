#pragma once

#include "core/sync/Semaphore.h"

#include <atomic>
#include <cstdint>

// Many readers or one writer; writers take precedence: once a writer has asked,
// readers that arrive later queue behind it, and a writer that leaves admits
// every reader that queued during its turn before the next writer runs.
//
// The whole lock is one 32-bit word changed by compare-and-swap:
//   bits 0 to 10  active readers,
//   bits 11 to 21 readers waiting for a writer to leave,
//   bits 22 to 31 writers (the one holding the lock plus those waiting).
// Blocked threads sleep on two semaphores, which an uncontended lock or unlock
// never touches. Limits: at most 1,023 active readers, 1,023 waiting readers
// and 511 writers at a time (the fields are tested as signed values); debug
// builds assert them. Not recursive: a holder in either mode must not ask again.
class ReadWriteLock
{
public:
    static constexpr int kReaderShift = 0;
    static constexpr int kWaitingReaderShift = 11;
    static constexpr int kWriterShift = 22;
    static constexpr uint32_t kReaderMask = 0x7FF;
    static constexpr uint32_t kMaxReaders = 1023;
    static constexpr uint32_t kMaxWriters = 511;

    ReadWriteLock();
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    void LockShared();
    void UnlockShared();
    void LockExclusive();
    void UnlockExclusive();

    // The standard lock names, so std::unique_lock and std::shared_lock can guard it.
    void lock() { LockExclusive(); }
    void unlock() { UnlockExclusive(); }
    void lock_shared() { LockShared(); }
    void unlock_shared() { UnlockShared(); }

    // The state word as it is now, for diagnostics and tests.
    int32_t GetState() const { return m_State.load(std::memory_order_acquire); }

    static constexpr uint32_t ActiveReaders(uint32_t state) { return (state >> kReaderShift) & kReaderMask; }
    static constexpr uint32_t WaitingReaders(uint32_t state)
    {
        return (state >> kWaitingReaderShift) & kReaderMask;
    }
    static constexpr uint32_t Writers(uint32_t state) { return state >> kWriterShift; }

private:
    std::atomic<int32_t> m_State{0};
    Semaphore m_ReadersSemaphore;
    Semaphore m_WritersSemaphore;
};
