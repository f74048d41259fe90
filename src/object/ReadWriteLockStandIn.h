#pragma once

#include <shared_mutex>

// Until the threads library has its own reader-writer lock: the same interface.
class ReadWriteLock
{
public:
    void LockShared() { m_Mutex.lock_shared(); }
    void UnlockShared() { m_Mutex.unlock_shared(); }
    void LockExclusive() { m_Mutex.lock(); }
    void UnlockExclusive() { m_Mutex.unlock(); }

private:
    std::shared_mutex m_Mutex;
};
