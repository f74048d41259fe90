#include "platform/SystemSync.h"

#include <pthread.h>

#include <cstdlib>
#include <new>

static_assert(sizeof(pthread_mutex_t) <= sizeof(SystemMutex::storage));
static_assert(alignof(pthread_mutex_t) <= alignof(SystemMutex));

static pthread_mutex_t* AsMutex(SystemMutex& mutex)
{
    return std::launder(reinterpret_cast<pthread_mutex_t*>(mutex.storage));
}

void SystemMutexInit(SystemMutex& mutex)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t* m = new (mutex.storage) pthread_mutex_t;
    // Failure here means the process has no resources left for a lock at all.
    if (pthread_mutex_init(m, &attributes) != 0)
        std::abort();
    pthread_mutexattr_destroy(&attributes);
}

void SystemMutexDestroy(SystemMutex& mutex)
{
    pthread_mutex_destroy(AsMutex(mutex));
}

void SystemMutexLock(SystemMutex& mutex)
{
    pthread_mutex_lock(AsMutex(mutex));
}

bool SystemMutexTryLock(SystemMutex& mutex)
{
    return pthread_mutex_trylock(AsMutex(mutex)) == 0;
}

void SystemMutexUnlock(SystemMutex& mutex)
{
    pthread_mutex_unlock(AsMutex(mutex));
}
