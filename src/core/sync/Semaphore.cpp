/*
 * Wraps one platform semaphore that starts at count 0, with a flag telling whether it exists, so
 * that Signal and Wait answer false instead of touching an object that was never initialised.
 */
#include "core/sync/Semaphore.h"

#include <chrono>
#include <thread>

bool Semaphore::Create()
{
    // A repeated Create ends the old object first, and its accumulated counts with it.
    if (m_Created)
        Destroy();
    m_Created = SystemSemaphoreInit(m_Semaphore, 0);
    return m_Created;
}

void Semaphore::Destroy()
{
    if (!m_Created)
        return;
    SystemSemaphoreDestroy(m_Semaphore);
    m_Created = false;
}

bool Semaphore::Signal()
{
    return m_Created && SystemSemaphorePost(m_Semaphore);
}

bool Semaphore::Wait()
{
    if (!m_Created)
        return false;
    for (;;)
    {
        switch (SystemSemaphoreWait(m_Semaphore))
        {
        case SystemWaitResult::Taken:
            return true;
        case SystemWaitResult::Interrupted:
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            break;
        case SystemWaitResult::Failed:
            return false;
        }
    }
}
