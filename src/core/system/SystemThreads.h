#pragma once

#include <cstddef>
#include <cstdint>

// The operating system's id of the calling thread (never 0).
uint32_t SystemCurrentThreadId();

// A joinable operating-system thread behind plain storage, so that engine
// headers never include the system's own.
struct SystemThread
{
    alignas(8) unsigned char storage[16];
};

using SystemThreadEntry = void* (*)(void* argument);

// Starts entry(argument) on a new thread with the given stack size (0 = the
// system default). On success the new thread's id is known when this returns.
bool SystemThreadCreate(SystemThread& thread, SystemThreadEntry entry, void* argument, uint32_t stackSize,
                        uint32_t& threadId);
// The calling thread's stack, lowest and one past the highest address, as it
// was when a thread of SystemThreadCreate began (both 0 on any other thread).
// Every such thread also runs on its own alternate stack for signals, so that
// a fault that used up its stack can still be reported. Safe in a signal handler.
void SystemCurrentThreadStackBounds(uint64_t& low, uint64_t& high);

// Waits until the thread has ended and releases it; each created thread is joined once.
void SystemThreadJoin(SystemThread& thread);

// The same thread held at a start gate: it has not entered entry(argument)
// before SystemThreadResume opens the gate. The object must stay where it is
// until the thread has been resumed.
bool SystemThreadCreateSuspended(SystemThread& thread, SystemThreadEntry entry, void* argument, uint32_t stackSize,
                                 uint32_t& threadId);
void SystemThreadResume(SystemThread& thread);
// Restricts the thread to the processors whose bits are set; bits at or above
// the machine's processor count are ignored, and a mask that leaves no
// processor changes nothing (false).
bool SystemThreadSetAffinity(SystemThread& thread, uint64_t mask);
// Gives up the right to join: the thread's resources go when it ends.
void SystemThreadDetach(SystemThread& thread);

// Priorities from -2 (lowest) to +2 (highest), 0 normal, set per thread. Raising
// a priority may need privileges the process lacks: the answer is then false
// and the thread keeps the priority it had.
bool SystemSetThreadPriority(uint32_t threadId, int priority);
int SystemThreadPriority(uint32_t threadId);

// Names the calling thread for debuggers and tools; names longer than the
// system allows (15 characters) are cut.
void SystemSetCurrentThreadName(const char* name);
// The calling thread's name as the system holds it.
void SystemCurrentThreadName(char* buffer, size_t size);

// Sleeps at least milliseconds, resuming after interruptions; 0 only yields.
void SystemSleepMilliseconds(uint32_t milliseconds);
