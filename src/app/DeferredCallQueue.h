#pragma once

#include "object/ManagerTable.h"
#include "object/serialize/TransferEntries.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>

// Runs for a live object; a result of exactly 1 lets a non-repeating call's
// clean-up run.
using DeferredCallback = int32_t (*)(SceneObject* object, void* userData);
using DeferredCleanup = void (*)(void* userData);
// Chooses among the calls of one object and callback by their user data.
using DeferredCallPredicate = bool (*)(void* userData, void* argument);

// Scheduling flags: the clock the delay counts from and the phases a call may
// run in (the run masks of the frame hooks), frame-based calls, and calls that
// run one last time when the queue is cleared.
constexpr uint32_t kDeferredFixedClock = 1;
constexpr uint32_t kDeferredDynamicClock = 2;
constexpr uint32_t kDeferredEarlyPhase = 4;
constexpr uint32_t kDeferredNextFrame = 8;
constexpr uint32_t kDeferredAfterRender = 32;
constexpr uint32_t kDeferredRunOnClear = 64;

// Where the queue's nodes come from.
constexpr MemoryCategory kDeferredCallCategory = MemoryCategory(72);
constexpr int32_t kDeferredCallBlockSize = 32 * 1024;
// Debug builds stop a repeating call that catches up more often than this in
// one pass (a tiny interval after a long stall), with a warning.
constexpr int32_t kDeferredCatchUpLimit = 1000;
constexpr int kDeferredCatchUpLine = 143;

struct DeferredCall
{
    double dueTime;
    // -1 when not frame-based, else the frame count that must have been reached.
    int32_t dueFrame;
    float repeatInterval;
    uint8_t repeats;
    void* userData;
    DeferredCallback callback;
    DeferredCleanup cleanup;
    InstanceId object;
    uint32_t flags;
    int32_t schedulingPass;
    // The pass that last ran this repeating call and how often it ran in it.
    int32_t catchUpPass;
    int32_t catchUpRuns;
};

// The queue's map nodes come from one pool of the process, made on first use;
// other sizes (none in practice) from the heap in the same category.
void* AllocateDeferredCallNode(size_t size);
void FreeDeferredCallNode(void* block, size_t size);

template <class T> struct DeferredCallNodeAllocator
{
    using value_type = T;

    DeferredCallNodeAllocator() noexcept = default;
    template <class U> DeferredCallNodeAllocator(const DeferredCallNodeAllocator<U>&) noexcept {}

    T* allocate(size_t count)
    {
        void* block = AllocateDeferredCallNode(count * sizeof(T));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t count) noexcept { FreeDeferredCallNode(block, count * sizeof(T)); }

    friend bool operator==(const DeferredCallNodeAllocator&, const DeferredCallNodeAllocator&) noexcept
    {
        return true;
    }
};

// Calls made later on behalf of an object named by its id (manager slot 8), in
// order of due time, from five frame hooks; a call whose object is gone by then
// is dropped with its clean-up. Callbacks may schedule and cancel, the running
// call included. Main thread only.
class DeferredCallQueue : public GlobalManager
{
    GANNET_CLASS(DeferredCallQueue, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    using CallMap = std::multimap<double, DeferredCall, std::less<double>,
                                  DeferredCallNodeAllocator<std::pair<const double, DeferredCall>>>;

    DeferredCallQueue(MemoryCategory category, int32_t creationMode);
    // Drops every call without calling anything.
    ~DeferredCallQueue() override;

    // Clears the queue and leaves the manager table.
    void AboutToDestroy() override;

    // After every call with the same due time.
    void Schedule(DeferredCallback callback, InstanceId object, float delay, void* userData,
                  float repeatInterval, DeferredCleanup cleanup, uint32_t flags);
    // Runs the due calls whose flags share a bit with the mask.
    virtual void RunDue(uint32_t mask);
    // The calls of the object and callback that the predicate (none: every one)
    // picks are removed with their clean-ups; the callback is not called.
    void Cancel(InstanceId object, DeferredCallback callback, DeferredCallPredicate predicate, void* argument);
    void CancelForObject(InstanceId object, DeferredCallback first, DeferredCallback second);
    bool IsScheduled(InstanceId object, DeferredCallback callback, DeferredCallPredicate predicate,
                     void* argument) const;
    // Every call once in due order: bit-6 callbacks of live objects, then every
    // clean-up; the queue is empty afterwards.
    void Clear();

    uint32_t GetCount() const { return uint32_t(m_Calls.size()); }
    // In due order; a walk, for inspection.
    const DeferredCall& GetCall(uint32_t index) const;
    int32_t GetPassNumber() const { return m_Pass; }

private:
    CallMap::iterator Erase(CallMap::iterator at);
    bool Insert(const DeferredCall& call);

    CallMap m_Calls;
    // The walk's next position while a pass runs; removals move it on.
    CallMap::iterator m_Next;
    int32_t m_Pass;
};

constexpr int32_t kDeferredCallQueueClassId = 98;

// The manager of slot 8; null while the slot is empty.
DeferredCallQueue* GetDeferredCallQueue();

// On the queue of slot 8; nothing happens without one.
void ScheduleDeferredCall(DeferredCallback callback, InstanceId object, float delay, void* userData,
                          float repeatInterval, DeferredCleanup cleanup, uint32_t flags);
