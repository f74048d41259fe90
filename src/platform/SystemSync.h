#pragma once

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
