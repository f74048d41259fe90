#pragma once

#include "core/sync/ThreadIdentity.h"
#include "core/system/SystemThreads.h"

#include <atomic>
#include <cstdint>

// The body of a Thread; its result becomes the thread's exit code.
using ThreadEntry = void* (*)(void* userData);

// A thread the program starts itself. Set the priority, the temporary
// allocator size and the name before Start; the owner asks the thread to quit
// and joins it with WaitForExit. The memory manager knows the thread for
// exactly the time its body runs.
class Thread
{
public:
    static constexpr int32_t kPriorityLowest = 0;
    static constexpr int32_t kPriorityBelowNormal = 1;
    static constexpr int32_t kPriorityNormal = 2;
    static constexpr int32_t kPriorityHighest = 4;
    static constexpr uint32_t kDefaultTempAllocatorSize = 65536;

    Thread();
    // A thread still alive is asked to quit and joined, so that its body never
    // writes into a freed record.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // stackSize 0 takes the system default. The affinity mask is accepted and not applied.
    void Start(ThreadEntry entry, void* userData, uint32_t stackSize, uint32_t affinityMask);
    void RequestQuit();
    void WaitForExit(bool requestQuit);
    // Priorities 0, 1, 2 and 4; applied at once while running, else by the body.
    void ChangePriority(int32_t priority);

    bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }
    bool IsQuitRequested() const { return m_QuitRequested.load(std::memory_order_acquire); }

    uint32_t GetId() const { return m_Id.load(std::memory_order_relaxed); }
    int32_t GetPriority() const { return m_Priority.load(std::memory_order_relaxed); }
    uint32_t GetTempAllocatorSize() const { return m_TempAllocatorSize; }
    void SetTempAllocatorSize(uint32_t size) { m_TempAllocatorSize = size; }
    const char* GetName() const { return m_Name; }
    void SetName(const char* name) { m_Name = name; }

private:
    static void* Body(void* self);
    void SetPriority(uint32_t threadId, int32_t priority);

    SystemThread m_Handle;
    bool m_HasHandle = false;
    std::atomic<uint32_t> m_Id{0};
    void* m_UserData = nullptr;
    ThreadEntry m_Entry = nullptr;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_QuitRequested{false};
    std::atomic<int32_t> m_Priority{kPriorityNormal};
    uint32_t m_TempAllocatorSize = kDefaultTempAllocatorSize;
    const char* m_Name = nullptr;
};

// Sleeps seconds x 1000 milliseconds, truncated to whole milliseconds.
void SleepSeconds(double seconds);
