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

// The handle, then the start gate of a suspended start (0 closed, 1 open).
static_assert(sizeof(pthread_t) <= 8);
static_assert(sizeof(std::atomic<uint32_t>) <= sizeof(SystemThread::storage) - 8);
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

std::atomic<uint32_t>* StartGate(SystemThread& thread)
{
    return std::launder(reinterpret_cast<std::atomic<uint32_t>*>(thread.storage + 8));
}

pthread_t& ThreadHandle(SystemThread& thread)
{
    return *std::launder(reinterpret_cast<pthread_t*>(thread.storage));
}

struct GatedStartRecord
{
    SystemThreadEntry entry;
    void* argument;
    std::atomic<uint32_t>* gate;
    std::atomic<uint32_t> threadId{0};
};

void* RunGatedThread(void* recordPointer)
{
    auto* record = static_cast<GatedStartRecord*>(recordPointer);
    SystemThreadEntry entry = record->entry;
    void* argument = record->argument;
    std::atomic<uint32_t>* gate = record->gate;
    record->threadId.store(SystemCurrentThreadId(), std::memory_order_release);
    record->threadId.notify_one();
    // The record may be gone from here on; the gate lives in the thread object.
    while (gate->load(std::memory_order_acquire) == 0)
        gate->wait(0, std::memory_order_acquire);
    return entry(argument);
}

bool CreateWithAttributes(pthread_t* handle, uint32_t stackSize, void* (*run)(void*), void* record)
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
    int result = pthread_create(handle, &attributes, run, record);
    pthread_attr_destroy(&attributes);
    return result == 0;
}

// Per-thread nice values for the five priorities, lowest first.
constexpr int kNiceValues[5] = {10, 5, 0, -5, -10};

} // namespace

bool SystemThreadCreate(SystemThread& thread, SystemThreadEntry entry, void* argument, uint32_t stackSize,
                        uint32_t& threadId)
{
    StartRecord record;
    record.entry = entry;
    record.argument = argument;
    pthread_t* handle = new (thread.storage) pthread_t;
    if (!CreateWithAttributes(handle, stackSize, RunThread, &record))
        return false;
    record.threadId.wait(0, std::memory_order_acquire);
    threadId = record.threadId.load(std::memory_order_acquire);
    return true;
}

void SystemThreadJoin(SystemThread& thread)
{
    pthread_join(ThreadHandle(thread), nullptr);
}

bool SystemThreadCreateSuspended(SystemThread& thread, SystemThreadEntry entry, void* argument, uint32_t stackSize,
                                 uint32_t& threadId)
{
    GatedStartRecord record;
    record.entry = entry;
    record.argument = argument;
    record.gate = new (thread.storage + 8) std::atomic<uint32_t>(0);
    pthread_t* handle = new (thread.storage) pthread_t;
    if (!CreateWithAttributes(handle, stackSize, RunGatedThread, &record))
        return false;
    record.threadId.wait(0, std::memory_order_acquire);
    threadId = record.threadId.load(std::memory_order_acquire);
    return true;
}

void SystemThreadResume(SystemThread& thread)
{
    std::atomic<uint32_t>* gate = StartGate(thread);
    gate->store(1, std::memory_order_release);
    gate->notify_all();
}

bool SystemThreadSetAffinity(SystemThread& thread, uint64_t mask)
{
    const long online = sysconf(_SC_NPROCESSORS_CONF);
    const int processors = online > 0 ? int(online) : 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    bool any = false;
    for (int bit = 0; bit < 64 && bit < processors && bit < CPU_SETSIZE; ++bit)
    {
        if ((mask >> bit) & 1u)
        {
            CPU_SET(bit, &set);
            any = true;
        }
    }
    if (!any)
        return false;
    return pthread_setaffinity_np(ThreadHandle(thread), sizeof(set), &set) == 0;
}

void SystemThreadDetach(SystemThread& thread)
{
    pthread_detach(ThreadHandle(thread));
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
