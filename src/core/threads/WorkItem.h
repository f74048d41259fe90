#pragma once

#include <atomic>
#include <cstdint>

// What a work item carries out: its priority follows the item's, and the
// item completes it once.
class WorkItemTarget
{
public:
    virtual ~WorkItemTarget() = default;
    virtual void SetPriority(int32_t priority) = 0;
    virtual void Complete() = 0;
};

// The job-side state behind an asynchronous operation: ready once its work
// can be completed, activated once its owner allows completion, finished once
// completed. Any thread may read it; the worker sets it.
class WorkItem
{
public:
    explicit WorkItem(WorkItemTarget* target = nullptr, uint8_t flag = 0) : m_Target(target), m_Flag(flag) {}
    WorkItem(const WorkItem&) = delete;
    WorkItem& operator=(const WorkItem&) = delete;

    // Finished, or ready and activated.
    bool IsDone() const;
    uint8_t GetFlag() const { return m_Flag.load(std::memory_order_acquire); }
    void SetPriority(int32_t priority);
    // Waits until ready, then completes an unfinished target here, under the
    // lock every such completion shares.
    void FinishNow();

    void SetFlag(uint8_t flag) { m_Flag.store(flag, std::memory_order_release); }
    void SetReady() { m_Ready.store(1, std::memory_order_release); }
    void Activate() { m_Activated.store(1, std::memory_order_release); }
    void MarkFinished() { m_Finished.store(1, std::memory_order_release); }
    bool IsReady() const { return m_Ready.load(std::memory_order_acquire) != 0; }
    bool IsFinished() const { return m_Finished.load(std::memory_order_acquire) != 0; }
    WorkItemTarget* GetTarget() const { return m_Target; }

private:
    WorkItemTarget* m_Target;
    std::atomic<uint8_t> m_Flag;
    std::atomic<uint8_t> m_Ready{0};
    std::atomic<uint8_t> m_Activated{0};
    std::atomic<uint8_t> m_Finished{0};
};
