#pragma once

#include "core/system/SystemSync.h"

// The program's mutex: recursive, and spinning briefly before it blocks so that
// short holds by another core cost no sleep.
class CriticalSection
{
public:
    static constexpr int kSpinCount = 200;

    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    bool TryEnter();
    void Leave();

private:
    SystemMutex m_Mutex;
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
