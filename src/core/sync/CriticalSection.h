#pragma once

#include "core/system/SystemSync.h"

// The program's mutex: recursive, and spinning briefly before it blocks so that
// short holds by another core cost no sleep.
class CriticalSection
{
public:
    static constexpr int kSpinCount = 200;

    CriticalSection();
    // Spins up to spinCount times (at least once) before it blocks.
    explicit CriticalSection(int spinCount);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    bool TryEnter();
    void Leave();
    int SpinCount() const { return m_SpinCount; }

private:
    SystemMutex m_Mutex;
    int m_SpinCount = kSpinCount;
};

// Enters on construction and leaves on destruction, for functions with several exits.
class ScopedLock
{
public:
    explicit ScopedLock(CriticalSection& section) : m_Section(&section) { m_Section->Enter(); }
    ~ScopedLock() { m_Section->Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection* m_Section;
};
