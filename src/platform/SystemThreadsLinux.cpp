#include "core/system/SystemThreads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

static_assert(sizeof(pthread_t) <= sizeof(SystemThread::storage));
static_assert(alignof(pthread_t) <= alignof(SystemThread));

uint32_t SystemCurrentThreadId()
{
    thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

namespace {

// Lives on the creating thread's stack until the new thread has published its id.
struct StartRecord
{
    SystemThreadEntry entry;
    void* argument;
    std::atomic<uint32_t> threadId{0};
};

void* RunThread(void* recordPointer)
{
    auto* record = static_cast<StartRecord*>(recordPointer);
    SystemThreadEntry entry = record->entry;
    void* argument = record->argument;
    record->threadId.store(SystemCurrentThreadId(), std::memory_order_release);
    record->threadId.notify_one();
    // The record may be gone from here on.
    return entry(argument);
}

// Per-thread nice values for the five priorities, lowest first.
constexpr int kNiceValues[5] = {10, 5, 0, -5, -10};

} // namespace

bool SystemThreadCreate(SystemThread& thread, SystemThreadEntry entry, void* argument, uint32_t stackSize,
                        uint32_t& threadId)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    if (stackSize != 0)
    {
        size_t size = stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize;
        if (pthread_attr_setstacksize(&attributes, size) != 0)
        {
            pthread_attr_destroy(&attributes);
            return false;
        }
    }
    StartRecord record;
    record.entry = entry;
    record.argument = argument;
    pthread_t* handle = new (thread.storage) pthread_t;
    int result = pthread_create(handle, &attributes, RunThread, &record);
    pthread_attr_destroy(&attributes);
    if (result != 0)
        return false;
    record.threadId.wait(0, std::memory_order_acquire);
    threadId = record.threadId.load(std::memory_order_acquire);
    return true;
}

void SystemThreadJoin(SystemThread& thread)
{
    pthread_join(*std::launder(reinterpret_cast<pthread_t*>(thread.storage)), nullptr);
}

bool SystemSetThreadPriority(uint32_t threadId, int priority)
{
    if (priority < -2)
        priority = -2;
    if (priority > 2)
        priority = 2;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), kNiceValues[priority + 2]) == 0;
}

int SystemThreadPriority(uint32_t threadId)
{
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
    if (nice == -1 && errno != 0)
        return 0;
    int best = 0;
    for (int i = 1; i < 5; ++i)
    {
        if (std::abs(nice - kNiceValues[i]) < std::abs(nice - kNiceValues[best]))
            best = i;
    }
    return best - 2;
}

void SystemSetCurrentThreadName(const char* name)
{
    char shortName[16];
    std::strncpy(shortName, name, sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

void SystemCurrentThreadName(char* buffer, size_t size)
{
    if (size == 0)
        return;
    if (pthread_getname_np(pthread_self(), buffer, size) != 0)
        buffer[0] = '\0';
}

void SystemSleepMilliseconds(uint32_t milliseconds)
{
    if (milliseconds == 0)
    {
        sched_yield();
        return;
    }
    timespec remaining;
    remaining.tv_sec = milliseconds / 1000;
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}
