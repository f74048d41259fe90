#include "app/DeferredCallQueue.h"

#include <algorithm>
#include <new>

namespace
{

constexpr MemoryCategory kDeferredCallCategory = MemoryCategory(72);

DeferredCallQueue* g_DeferredCallQueue = nullptr;

} // namespace

DeferredCallQueue::DeferredCallQueue()
    : m_Calls(kDeferredCallCategory), m_Pass(0), m_FixedTime(0), m_DynamicTime(0), m_ActiveTime(0), m_Frame(0)
{
}

DeferredCallQueue::~DeferredCallQueue()
{
    m_Calls.Free();
}

void DeferredCallQueue::SetClock(double fixedTime, double dynamicTime, double activeTime, int32_t frame)
{
    m_FixedTime = fixedTime;
    m_DynamicTime = dynamicTime;
    m_ActiveTime = activeTime;
    m_Frame = frame;
}

void DeferredCallQueue::Insert(const DeferredCall& call)
{
    DeferredCall* at =
        std::upper_bound(m_Calls.begin(), m_Calls.end(), call.dueTime,
                         [](double due, const DeferredCall& other) { return due < other.dueTime; });
    uint32_t index = uint32_t(at - m_Calls.begin());
    uint32_t size = m_Calls.size();
    if (!m_Calls.ResizeUninitialized(size + 1))
        return;
    std::copy_backward(m_Calls.begin() + index, m_Calls.begin() + size, m_Calls.begin() + size + 1);
    m_Calls[index] = call;
}

void DeferredCallQueue::RemoveAt(uint32_t index)
{
    m_Calls.Erase(m_Calls.begin() + index, m_Calls.begin() + index + 1);
}

void DeferredCallQueue::Schedule(DeferredCallback callback, InstanceId object, float delay, void* userData,
                                 float repeatInterval, DeferredCleanup cleanup, uint32_t flags)
{
    double base;
    const uint32_t clocks = flags & (kDeferredFixedClock | kDeferredDynamicClock);
    if (clocks == (kDeferredFixedClock | kDeferredDynamicClock))
        base = std::min(m_FixedTime, m_DynamicTime);
    else if (clocks == kDeferredFixedClock)
        base = m_FixedTime;
    else if (clocks == kDeferredDynamicClock)
        base = m_DynamicTime;
    else
        base = m_ActiveTime;

    DeferredCall call = {};
    call.dueTime = base + double(delay);
    call.dueFrame = (flags & kDeferredNextFrame) ? m_Frame + 1 : -1;
    call.repeatInterval = repeatInterval;
    call.repeats = repeatInterval != 0.0f ? 1 : 0;
    call.userData = userData;
    call.callback = callback;
    call.cleanup = cleanup;
    call.object = object;
    call.flags = flags;
    call.schedulingPass = m_Pass;
    Insert(call);
}

void DeferredCallQueue::RunDue(uint32_t mask)
{
    const double now = m_ActiveTime;
    const int32_t frame = m_Frame;
    ++m_Pass;
    // Callbacks may schedule while the walk runs; new calls are due no earlier
    // than now, so they land behind the position the walk has reached.
    uint32_t i = 0;
    while (i < m_Calls.size())
    {
        DeferredCall call = m_Calls[i];
        if (call.dueTime > now)
            break;
        if ((call.flags & mask) == 0 || call.schedulingPass == m_Pass || call.dueFrame > frame)
        {
            ++i;
            continue;
        }
        SceneObject* object = FindLiveObject(call.object);
        if (!object)
        {
            RemoveAt(i);
            if (call.cleanup)
                call.cleanup(call.userData);
            continue;
        }
        if (!call.repeats)
        {
            RemoveAt(i);
            if (call.callback(object, call.userData) == 1 && call.cleanup)
                call.cleanup(call.userData);
            continue;
        }
        DeferredCall next = call;
        next.dueTime += double(call.repeatInterval);
        if (call.flags & kDeferredNextFrame)
            next.dueFrame = frame + 1;
        RemoveAt(i);
        Insert(next);
        call.callback(object, call.userData);
    }
}

void DeferredCallQueue::Clear()
{
    DynamicArray<DeferredCall> calls(kDeferredCallCategory);
    calls.Assign(m_Calls);
    m_Calls.Free();
    for (const DeferredCall& call : calls)
    {
        if (call.flags & kDeferredRunOnClear)
        {
            if (SceneObject* object = FindLiveObject(call.object))
                call.callback(object, call.userData);
        }
        if (call.cleanup)
            call.cleanup(call.userData);
    }
    calls.Free();
}

DeferredCallQueue* GetDeferredCallQueue()
{
    if (!g_DeferredCallQueue)
    {
        void* memory = AllocateTagged(uint32_t(sizeof(DeferredCallQueue)), kDeferredCallCategory, 16,
                                      __FILE__, __LINE__);
        if (memory)
            g_DeferredCallQueue = new (memory) DeferredCallQueue();
    }
    return g_DeferredCallQueue;
}

void DestroyDeferredCallQueue()
{
    if (!g_DeferredCallQueue)
        return;
    g_DeferredCallQueue->~DeferredCallQueue();
    FreeTagged(g_DeferredCallQueue, kDeferredCallCategory);
    g_DeferredCallQueue = nullptr;
}

void ScheduleDeferredCall(DeferredCallback callback, InstanceId object, float delay, void* userData,
                          float repeatInterval, DeferredCleanup cleanup, uint32_t flags)
{
    if (DeferredCallQueue* queue = GetDeferredCallQueue())
        queue->Schedule(callback, object, delay, userData, repeatInterval, cleanup, flags);
}
