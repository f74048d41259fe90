/*
 * Wraps a system mutex with a bounded spin: Enter polls the lock up to m_SpinCount times before it
 * blocks, which spares short waits the blocking call.
 */
#include "core/sync/CriticalSection.h"

#include <immintrin.h>

CriticalSection::CriticalSection()
{
    SystemMutexInit(m_Mutex);
}

// Counts below 1 become 1, so Enter tries at least once before blocking.
CriticalSection::CriticalSection(int spinCount) : m_SpinCount(spinCount > 0 ? spinCount : 1)
{
    SystemMutexInit(m_Mutex);
}

CriticalSection::~CriticalSection()
{
    SystemMutexDestroy(m_Mutex);
}

void CriticalSection::Enter()
{
    for (int spin = 0; spin < m_SpinCount; ++spin)
    {
        if (SystemMutexTryLock(m_Mutex))
            return;
        _mm_pause();
    }
    SystemMutexLock(m_Mutex);
}

bool CriticalSection::TryEnter()
{
    return SystemMutexTryLock(m_Mutex);
}

void CriticalSection::Leave()
{
    SystemMutexUnlock(m_Mutex);
}
