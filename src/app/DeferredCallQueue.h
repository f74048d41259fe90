#pragma once

#include "core/containers/DynamicArray.h"
#include "object/SceneObject.h"

#include <cstdint>

// Runs for a live object; a result of exactly 1 lets a non-repeating call's
// clean-up run.
using DeferredCallback = int32_t (*)(SceneObject* object, void* userData);
using DeferredCleanup = void (*)(void* userData);

// Scheduling flags: the clock the delay counts from (and the phases a call may
// run in), and frame-based calls.
constexpr uint32_t kDeferredFixedClock = 1;
constexpr uint32_t kDeferredDynamicClock = 2;
constexpr uint32_t kDeferredEarlyPhase = 4;
constexpr uint32_t kDeferredNextFrame = 8;
constexpr uint32_t kDeferredAfterRender = 32;
constexpr uint32_t kDeferredRunOnClear = 64;

struct DeferredCall
{
    double dueTime;
    // -1 when not frame-based.
    int32_t dueFrame;
    float repeatInterval;
    uint8_t repeats;
    void* userData;
    DeferredCallback callback;
    DeferredCleanup cleanup;
    InstanceId object;
    uint32_t flags;
    int32_t schedulingPass;
};

// Calls made later on behalf of an object named by its id, in order of due
// time; a call whose object is gone by then is dropped with its clean-up.
// Main thread only.
class DeferredCallQueue
{
public:
    DeferredCallQueue();
    ~DeferredCallQueue();
    DeferredCallQueue(const DeferredCallQueue&) = delete;
    DeferredCallQueue& operator=(const DeferredCallQueue&) = delete;

    // After every call with the same due time.
    void Schedule(DeferredCallback callback, InstanceId object, float delay, void* userData,
                  float repeatInterval, DeferredCleanup cleanup, uint32_t flags);
    // Runs the due calls whose flags share a bit with the mask.
    void RunDue(uint32_t mask);
    // Every call once: bit-6 callbacks of live objects, then every clean-up.
    void Clear();

    // The clocks the queue reads, until the time manager provides them.
    void SetClock(double fixedTime, double dynamicTime, double activeTime, int32_t frame);

    uint32_t GetCount() const { return m_Calls.size(); }
    const DeferredCall& GetCall(uint32_t index) const { return m_Calls[index]; }

private:
    void Insert(const DeferredCall& call);
    void RemoveAt(uint32_t index);

    DynamicArray<DeferredCall> m_Calls;
    int32_t m_Pass;
    double m_FixedTime;
    double m_DynamicTime;
    double m_ActiveTime;
    int32_t m_Frame;
};

// The process's queue, made on first use.
DeferredCallQueue* GetDeferredCallQueue();
void DestroyDeferredCallQueue();

void ScheduleDeferredCall(DeferredCallback callback, InstanceId object, float delay, void* userData,
                          float repeatInterval, DeferredCleanup cleanup, uint32_t flags);
