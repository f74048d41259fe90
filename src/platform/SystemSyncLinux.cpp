#include "core/system/SystemSync.h"

#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>

#include <atomic>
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

static_assert(sizeof(sem_t) <= sizeof(SystemSemaphore::storage));
static_assert(alignof(sem_t) <= alignof(SystemSemaphore));
static_assert(kSystemSemaphoreMaximum <= SEM_VALUE_MAX);

static sem_t* AsSemaphore(SystemSemaphore& semaphore)
{
    return std::launder(reinterpret_cast<sem_t*>(semaphore.storage));
}

bool SystemSemaphoreInit(SystemSemaphore& semaphore, unsigned initialCount)
{
    sem_t* s = new (semaphore.storage) sem_t;
    return sem_init(s, 0, initialCount) == 0;
}

void SystemSemaphoreDestroy(SystemSemaphore& semaphore)
{
    sem_destroy(AsSemaphore(semaphore));
}

bool SystemSemaphorePost(SystemSemaphore& semaphore)
{
    sem_t* s = AsSemaphore(semaphore);
    int value = 0;
    // The semaphore's own limit is higher than ours; keep the count within ours.
    if (sem_getvalue(s, &value) == 0 && static_cast<unsigned>(value) >= kSystemSemaphoreMaximum)
        return false;
    return sem_post(s) == 0;
}

SystemWaitResult SystemSemaphoreWait(SystemSemaphore& semaphore)
{
    if (sem_wait(AsSemaphore(semaphore)) == 0)
        return SystemWaitResult::Taken;
    return errno == EINTR ? SystemWaitResult::Interrupted : SystemWaitResult::Failed;
}

static std::atomic<unsigned> s_InterruptCount{0};

static void CountInterrupt(int)
{
    s_InterruptCount.fetch_add(1, std::memory_order_relaxed);
}

unsigned SystemInterruptThreadWait(unsigned long nativeThread)
{
    static const bool installed = [] {
        struct sigaction action = {};
        action.sa_handler = CountInterrupt;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: the interrupted wait must come back to its caller.
        action.sa_flags = 0;
        return sigaction(SIGURG, &action, nullptr) == 0;
    }();
    if (installed)
        pthread_kill(static_cast<pthread_t>(nativeThread), SIGURG);
    return s_InterruptCount.load(std::memory_order_relaxed);
}

unsigned SystemInterruptCount()
{
    return s_InterruptCount.load(std::memory_order_relaxed);
}

namespace
{

struct ManualEventState
{
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    bool signalled;
};

ManualEventState* AsManualEvent(SystemManualEvent& event)
{
    return std::launder(reinterpret_cast<ManualEventState*>(event.storage));
}

} // namespace

static_assert(sizeof(ManualEventState) <= sizeof(SystemManualEvent::storage));
static_assert(alignof(ManualEventState) <= alignof(SystemManualEvent));

void SystemManualEventInit(SystemManualEvent& event, bool signalled)
{
    auto* state = new (event.storage) ManualEventState;
    pthread_mutex_init(&state->mutex, nullptr);
    // Timed waits count on the monotonic clock, which no clock change moves.
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&state->condition, &attributes);
    pthread_condattr_destroy(&attributes);
    state->signalled = signalled;
}

void SystemManualEventDestroy(SystemManualEvent& event)
{
    ManualEventState* state = AsManualEvent(event);
    pthread_cond_destroy(&state->condition);
    pthread_mutex_destroy(&state->mutex);
}

void SystemManualEventSet(SystemManualEvent& event)
{
    ManualEventState* state = AsManualEvent(event);
    pthread_mutex_lock(&state->mutex);
    state->signalled = true;
    pthread_cond_broadcast(&state->condition);
    pthread_mutex_unlock(&state->mutex);
}

void SystemManualEventReset(SystemManualEvent& event)
{
    ManualEventState* state = AsManualEvent(event);
    pthread_mutex_lock(&state->mutex);
    state->signalled = false;
    pthread_mutex_unlock(&state->mutex);
}

bool SystemManualEventWait(SystemManualEvent& event, uint32_t timeoutMilliseconds)
{
    ManualEventState* state = AsManualEvent(event);
    pthread_mutex_lock(&state->mutex);
    if (timeoutMilliseconds == kSystemWaitForever)
    {
        while (!state->signalled)
            pthread_cond_wait(&state->condition, &state->mutex);
    }
    else
    {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMilliseconds / 1000;
        deadline.tv_nsec += long(timeoutMilliseconds % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L)
        {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        while (!state->signalled)
        {
            if (pthread_cond_timedwait(&state->condition, &state->mutex, &deadline) == ETIMEDOUT)
                break;
        }
    }
    const bool signalled = state->signalled;
    pthread_mutex_unlock(&state->mutex);
    return signalled;
}
