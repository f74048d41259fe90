#pragma once

#include "core/system/SystemSync.h"

// Counting semaphore for sleeping until another thread signals. Counts
// accumulate: a Signal with no waiter lets the next Wait return at once.
// The platform object lives in place; Create and Destroy bracket its life.
class Semaphore
{
public:
    static constexpr unsigned kMaximumCount = kSystemSemaphoreMaximum;

    Semaphore() = default;
    ~Semaphore() { Destroy(); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // A fresh semaphore with count 0; false when the system has none to give.
    bool Create();
    void Destroy();

    // Releases one count (wakes at most one waiter); false at the maximum count.
    bool Signal();
    // Returns once it has taken one count. A signal handler that interrupts the
    // wait only makes it pause a millisecond and wait again; a wait that cannot
    // work at all (the semaphore is not valid) answers false instead of retrying.
    bool Wait();

private:
    SystemSemaphore m_Semaphore{};
    bool m_Created = false;
};
