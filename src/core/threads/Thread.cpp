#include "core/threads/Thread.h"

#include "core/log/LogMessage.h"
#include "core/memory/MemoryManager.h"

#include <atomic>
#include <cstdio>

Thread::Thread() = default;

Thread::~Thread()
{
    if (m_HasHandle)
        WaitForExit(true);
}

void Thread::Start(ThreadEntry entry, void* userData, uint32_t stackSize, uint32_t)
{
    if (m_HasHandle)
    {
        LogMessage("Thread::Start: the thread was started and not joined yet", 0, __FILE__, __LINE__, 1);
        return;
    }
    m_Entry = entry;
    m_UserData = userData;
    m_QuitRequested.store(false);
    m_Running.store(true);
    uint32_t id = 0;
    if (!SystemThreadCreate(m_Handle, Body, this, stackSize, id))
    {
        m_Running.store(false);
        LogMessage("Thread::Start: the system could not create a thread", 0, __FILE__, __LINE__, 1);
        return;
    }
    m_HasHandle = true;
    m_Id.store(id, std::memory_order_relaxed);
}

void Thread::RequestQuit()
{
    // A sequentially consistent store is the write followed by a full fence.
    m_QuitRequested.store(true);
}

void Thread::WaitForExit(bool requestQuit)
{
    if (IsRunning() && requestQuit)
        RequestQuit();
    // Only the id is read here: the owner may still be finishing Start.
    if (CurrentThreadId() == m_Id.load(std::memory_order_relaxed))
    {
        char line[160];
        std::snprintf(line, sizeof(line), "Thread '%s' tried to wait for its own exit; not waiting",
                      m_Name ? m_Name : "(unnamed)");
        LogMessage(line, 0, __FILE__, __LINE__, 1);
        return;
    }
    // Joined even when the entry has already returned: the thread may still be
    // leaving the memory manager, and an unjoined thread keeps its resources.
    if (m_HasHandle)
    {
        SystemThreadJoin(m_Handle);
        m_HasHandle = false;
    }
    m_Running.store(false);
}

void Thread::ChangePriority(int32_t priority)
{
    if (priority != kPriorityLowest && priority != kPriorityBelowNormal && priority != kPriorityNormal &&
        priority != kPriorityHighest)
    {
        char line[96];
        std::snprintf(line, sizeof(line), "Thread::ChangePriority: unknown priority %d", priority);
        LogMessage(line, 0, __FILE__, __LINE__, 1);
        return;
    }
    if (priority == m_Priority.load(std::memory_order_relaxed))
        return;
    m_Priority.store(priority, std::memory_order_relaxed);
    if (IsRunning())
        SetPriority(m_Id.load(std::memory_order_relaxed), priority);
}

void Thread::SetPriority(uint32_t threadId, int32_t priority)
{
    // 0, 1, 2 and 4 stand for lowest, below normal, normal and highest.
    int systemPriority = priority == kPriorityHighest ? 2 : priority - kPriorityNormal;
    if (!SystemSetThreadPriority(threadId, systemPriority))
    {
        // Normal for a user without the right to raise priorities: one plain
        // line for the whole run, not a warning per thread.
        static std::atomic<bool> s_Told{false};
        if (s_Told.exchange(true))
            return;
        char line[200];
        std::snprintf(line, sizeof(line),
                      "Thread '%s': the system refused priority %d; threads keep the priority they have",
                      m_Name ? m_Name : "(unnamed)", priority);
        LogMessage(line, 0, "", -1, 4);
    }
}

void* Thread::Body(void* self)
{
    auto* thread = static_cast<Thread*>(self);
    uint32_t id = CurrentThreadId();
    thread->m_Id.store(id, std::memory_order_relaxed);
    GetMemoryManager()->RegisterThread(thread->m_TempAllocatorSize);
    int32_t priority = thread->m_Priority.load(std::memory_order_relaxed);
    if (priority != kPriorityNormal)
        thread->SetPriority(id, priority);
    if (thread->m_Name)
        SystemSetCurrentThreadName(thread->m_Name);
    void* result = thread->m_Entry(thread->m_UserData);
    thread->m_Running.store(false);
    GetMemoryManager()->ThreadExit();
    return result;
}

void SleepSeconds(double seconds)
{
    double milliseconds = seconds * 1000.0;
    // Negative and not-a-number durations do not sleep; absurd ones stop at the largest count.
    if (!(milliseconds >= 1.0))
        SystemSleepMilliseconds(0);
    else if (milliseconds >= 4294967295.0)
        SystemSleepMilliseconds(4294967295u);
    else
        SystemSleepMilliseconds(static_cast<uint32_t>(milliseconds));
}
