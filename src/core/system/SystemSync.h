#pragma once

#include <cstdint>

// Operating-system locking objects behind plain storage, so that headers of the
// engine never include the system's own. Objects are initialised in place and
// never copied.

// A recursive mutex.
struct SystemMutex
{
    alignas(16) unsigned char storage[64];
};

void SystemMutexInit(SystemMutex& mutex);
void SystemMutexDestroy(SystemMutex& mutex);
void SystemMutexLock(SystemMutex& mutex);
bool SystemMutexTryLock(SystemMutex& mutex);
void SystemMutexUnlock(SystemMutex& mutex);

// A counting semaphore.
struct SystemSemaphore
{
    alignas(16) unsigned char storage[32];
};

// The largest count a semaphore holds.
constexpr unsigned kSystemSemaphoreMaximum = 0x7FFFFFFF;

// How a blocking wait ended: a count was taken, a signal handler ran during the
// wait (the count was not taken), or the wait cannot work at all (invalid object).
enum class SystemWaitResult
{
    Taken,
    Interrupted,
    Failed,
};

bool SystemSemaphoreInit(SystemSemaphore& semaphore, unsigned initialCount);
void SystemSemaphoreDestroy(SystemSemaphore& semaphore);
// False when the count is already at its maximum or the object is invalid.
bool SystemSemaphorePost(SystemSemaphore& semaphore);
SystemWaitResult SystemSemaphoreWait(SystemSemaphore& semaphore);

// Runs an empty signal handler on the given thread (a std::thread native handle),
// which breaks any blocking wait it is in, as an I/O completion routine breaks an
// alertable wait. Returns how many times that handler has run in the process.
unsigned SystemInterruptThreadWait(unsigned long nativeThread);
unsigned SystemInterruptCount();

// A manual-reset event: once set it stays set, waking every wait, until reset.
struct SystemManualEvent
{
    alignas(16) unsigned char storage[128];
};

// The wait without time limit.
constexpr uint32_t kSystemWaitForever = 0xFFFFFFFF;

void SystemManualEventInit(SystemManualEvent& event, bool signalled);
void SystemManualEventDestroy(SystemManualEvent& event);
void SystemManualEventSet(SystemManualEvent& event);
void SystemManualEventReset(SystemManualEvent& event);
// True when the event was set before the time ran out.
bool SystemManualEventWait(SystemManualEvent& event, uint32_t timeoutMilliseconds);
