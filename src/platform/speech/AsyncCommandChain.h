#pragma once

#include "core/memory/LockFreeStack.h"
#include "core/threads/LockFreeQueue.h"

#include <atomic>
#include <cstdint>

// Runs the asynchronous operations of one owner one at a time, in the order
// they were enqueued. An operation either finishes at once and calls Advance
// itself, or starts a platform operation whose completion leads, on the main
// thread, to Advance(true).
class AsyncCommandChain
{
public:
    using Operation = void (*)(void* owner, uintptr_t argument);

    // The current word while a start is being decided.
    static constexpr intptr_t kStarting = 0xE0DDF00D;
    // The current word once the chain is closed.
    static constexpr intptr_t kClosed = -1;
    // How long Drain waits for a running operation before it gives up on it.
    static constexpr uint32_t kDefaultDrainSeconds = 30;

    explicit AsyncCommandChain(void* owner);
    ~AsyncCommandChain() { Destroy(); }
    AsyncCommandChain(const AsyncCommandChain&) = delete;
    AsyncCommandChain& operator=(const AsyncCommandChain&) = delete;

    void Enqueue(Operation operation, uintptr_t argument = 0);
    void Advance(bool fromCompletion);
    void Reset();
    // Closes the chain and waits until a running operation reports done
    // (polled once a second). An operation that never completes is given up
    // after maxSeconds (logged), so shutdown cannot hang on it.
    void Drain(uint32_t maxSeconds = kDefaultDrainSeconds);
    // Frees every node; the chain must not be running.
    void Destroy();

    // Completion handlers set this from the platform thread before posting.
    void SetDone() { m_Done.store(1, std::memory_order_release); }

    bool IsIdle() const { return m_Current.load(std::memory_order_acquire) == 0; }
    bool IsClosed() const { return m_Current.load(std::memory_order_acquire) == kClosed; }
    // The running operation, or null.
    Operation GetCurrentOperation() const;

private:
    static bool IsNode(intptr_t word) { return word != 0 && word != kStarting && word != kClosed; }
    void Continue();
    void Recycle(intptr_t word);

    void* m_Owner;
    LockFreeQueue* m_Pending = nullptr;
    alignas(16) LockFreeStack m_Spare;
    std::atomic<intptr_t> m_Current{0};
    std::atomic<uint8_t> m_Closing{0};
    std::atomic<uint8_t> m_Done{0};
};
