#include "core/system/SystemThreads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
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

// The crash reporter's handlers run on an alternate stack; the installing
// thread has one of its own, every thread started here gets this much.
constexpr size_t kSignalStackSize = 64 * 1024;
thread_local uint64_t t_StackLow = 0;
thread_local uint64_t t_StackHigh = 0;

// For the time a started thread runs: its stack bounds, and an alternate
// signal stack unless it already has one. Another user of the thread (the
// script runtime attaches threads with a signal stack of its own) may replace
// it meanwhile; it is then no longer in use and goes all the same.
class ThreadSignalStack
{
public:
    ThreadSignalStack()
    {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0)
        {
            void* low = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attributes, &low, &size) == 0)
            {
                t_StackLow = uint64_t(reinterpret_cast<uintptr_t>(low));
                t_StackHigh = t_StackLow + size;
            }
            pthread_attr_destroy(&attributes);
        }
        stack_t current;
        if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
            return;
        void* memory = mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t stack;
        stack.ss_sp = memory;
        stack.ss_size = kSignalStackSize;
        stack.ss_flags = 0;
        if (sigaltstack(&stack, nullptr) == 0)
            m_Memory = memory;
        else
            munmap(memory, kSignalStackSize);
    }
    ~ThreadSignalStack()
    {
        t_StackLow = 0;
        t_StackHigh = 0;
        if (!m_Memory)
            return;
        stack_t current;
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == m_Memory)
        {
            stack_t off;
            std::memset(&off, 0, sizeof(off));
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(m_Memory, kSignalStackSize);
    }
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* m_Memory = nullptr;
};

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
    ThreadSignalStack signalStack;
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
    ThreadSignalStack signalStack;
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

void SystemCurrentThreadStackBounds(uint64_t& low, uint64_t& high)
{
    low = t_StackLow;
    high = t_StackHigh;
}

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
