/*
 * Keeps delayed calls in a multimap ordered by absolute due time, with nodes drawn from a shared
 * pool. Scheduling turns a delay into a due time; a pass then walks from the earliest entry and
 * stops at the first one that is not yet due. An entry leaves the map before its callback or
 * clean-up runs, so those work from a copy and may change the queue. The walk's next position
 * lives in a member rather than a local, which lets removals made by a callback move it on.
 */
#include "app/DeferredCallQueue.h"

#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "core/memory/FixedSizePool.h"

#include <algorithm>
#include <iterator>

GANNET_DEFINE_TRANSFER_ENTRIES(DeferredCallQueue)

namespace
{

FixedSizePool* s_NodePool = nullptr;

} // namespace

void* AllocateDeferredCallNode(size_t size)
{
    // The first request fixes the pool's element size; a request of another size goes to the
    // tagged heap below.
    if (!s_NodePool)
        s_NodePool = NewFixedSizePool(int32_t(size), kDeferredCallBlockSize, kDeferredCallCategory, 16);
    if (s_NodePool && size == size_t(s_NodePool->GetElementSize()))
        return s_NodePool->Allocate();
    return AllocateTaggedWithFlags(uint32_t(size), 16, kDeferredCallCategory, 0, __FILE__, __LINE__);
}

void FreeDeferredCallNode(void* block, size_t size)
{
    // Must be the same size test as in the allocation, since the size alone tells which of the two
    // sources the block came from.
    if (s_NodePool && size == size_t(s_NodePool->GetElementSize()))
        s_NodePool->Free(block);
    else
        FreeTagged(block, kDeferredCallCategory);
}

// m_Next is initialised from m_Calls.end(), so m_Calls has to stay declared before it.
DeferredCallQueue::DeferredCallQueue(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode), m_Calls(), m_Next(m_Calls.end()), m_Pass(0)
{
}

DeferredCallQueue::~DeferredCallQueue()
{
    m_Calls.clear();
    UnregisterManager(this);
}

void DeferredCallQueue::AboutToDestroy()
{
    // Cleared while still registered, so that callbacks run from here can still find the queue
    // through its manager slot.
    Clear();
    UnregisterManager(this);
    GlobalManager::AboutToDestroy();
}

DeferredCallQueue::CallMap::iterator DeferredCallQueue::Erase(CallMap::iterator at)
{
    // Erasing the entry the running pass would visit next would leave m_Next dangling. Outside a
    // pass m_Next is normally end(), which no entry equals.
    if (at == m_Next)
        ++m_Next;
    return m_Calls.erase(at);
}

bool DeferredCallQueue::Insert(const DeferredCall& call)
{
    try
    {
        // A multimap inserts after the calls with an equal key.
        m_Calls.emplace(call.dueTime, call);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

void DeferredCallQueue::Schedule(DeferredCallback callback, InstanceId object, float delay, void* userData,
                                 float repeatInterval, DeferredCleanup cleanup, uint32_t flags)
{
    const TimeManager* time = GetTimeManager();
    double base = 0;
    int32_t frame = 0;
    if (time)
    {
        const uint32_t clocks = flags & (kDeferredFixedClock | kDeferredDynamicClock);
        // With both clock flags the earlier clock counts: fixed 4.98, dynamic 5.01 and a delay of
        // 0.5 give a due time of 5.48.
        if (clocks == (kDeferredFixedClock | kDeferredDynamicClock))
            base = std::min(time->GetFixedTimeAsDouble(), time->GetDynamicTimeAsDouble());
        else if (clocks == kDeferredFixedClock)
            base = time->GetFixedTimeAsDouble();
        else if (clocks == kDeferredDynamicClock)
            base = time->GetDynamicTimeAsDouble();
        else
            base = time->GetTimeAsDouble();
        frame = time->GetFrameCount();
    }

    DeferredCall call = {};
    call.dueTime = base + double(delay);
    // A frame-based call scheduled in frame 10 gets 11 and waits for that frame as well as for its
    // due time; -1 never holds a call back.
    call.dueFrame = (flags & kDeferredNextFrame) ? frame + 1 : -1;
    call.repeatInterval = repeatInterval;
    call.repeats = repeatInterval != 0.0f ? 1 : 0;
    call.userData = userData;
    call.callback = callback;
    call.cleanup = cleanup;
    call.object = object;
    call.flags = flags;
    // A call made by a callback during pass 7 carries 7 and is skipped by that pass, even with no
    // delay. One made after pass 7 also carries 7, but the next pass is 8 and may run it.
    call.schedulingPass = m_Pass;
    call.catchUpPass = -1;
    Insert(call);
}

void DeferredCallQueue::RunDue(uint32_t mask)
{
    const TimeManager* time = GetTimeManager();
    const double now = time ? time->GetTimeAsDouble() : 0.0;
    const int32_t frame = time ? time->GetFrameCount() : 0;
    const int32_t pass = ++m_Pass;
    const CallMap::iterator outerNext = m_Next;

    for (CallMap::iterator it = m_Calls.begin(); it != m_Calls.end() && it->first <= now; it = m_Next)
    {
        m_Next = std::next(it);
        // A copy, because the node is freed before the callback and clean-up use these values.
        DeferredCall call = it->second;
        // Skipped calls stay queued for a later pass. A call with no flag in common with the mask
        // is passed over however late it is.
        if ((call.flags & mask) == 0 || call.schedulingPass == pass || call.dueFrame > frame)
            continue;

        SceneObject* object = FindLiveObject(call.object);
        if (!object)
        {
            Erase(it);
            if (call.cleanup)
                call.cleanup(call.userData);
            continue;
        }
        if (!call.repeats)
        {
            Erase(it);
            // Any result other than 1 leaves userData without a clean-up from the queue.
            if (call.callback(object, call.userData) == 1 && call.cleanup)
                call.cleanup(call.userData);
            continue;
        }

        DeferredCall next = call;
        // Counted from the old due time, not from now, so lateness does not add up: due at 2.0
        // with interval 0.5 gives 2.5 even when run at 2.3.
        next.dueTime += double(call.repeatInterval);
        if (call.flags & kDeferredNextFrame)
            next.dueFrame = frame + 1;
#ifndef NDEBUG
        // The count starts again at 1 in a new pass; reaching the limit marks the call as
        // scheduled in this pass, which holds it until the next one.
        next.catchUpRuns = call.catchUpPass == pass ? call.catchUpRuns + 1 : 1;
        next.catchUpPass = pass;
        if (next.catchUpRuns == kDeferredCatchUpLimit)
        {
            // Catching up is what a repeating call does after a stall; thousands
            // of runs in one frame are rather a tiny interval, so the rest waits.
            LogMessage("A repeating delayed call is catching up too many intervals in one frame; the rest of "
                       "its backlog waits for the next frame.",
                       0, "", kDeferredCatchUpLine, 0x200, object, call.object);
            next.schedulingPass = pass;
        }
#endif
        // The next run is queued before the callback, so the callback can cancel its own
        // repetition. The callback's result is ignored here.
        Insert(next);
        Erase(it);
        call.callback(object, call.userData);
    }
    m_Next = outerNext;
}

void DeferredCallQueue::Cancel(InstanceId object, DeferredCallback callback, DeferredCallPredicate predicate,
                               void* argument)
{
    for (CallMap::iterator it = m_Calls.begin(); it != m_Calls.end();)
    {
        const DeferredCall call = it->second;
        if (call.object != object || call.callback != callback ||
            (predicate && !predicate(call.userData, argument)))
        {
            ++it;
            continue;
        }
        it = Erase(it);
        if (call.cleanup)
            call.cleanup(call.userData);
    }
}

void DeferredCallQueue::CancelForObject(InstanceId object, DeferredCallback first, DeferredCallback second)
{
    for (CallMap::iterator it = m_Calls.begin(); it != m_Calls.end();)
    {
        const DeferredCall call = it->second;
        if (call.object != object || (call.callback != first && call.callback != second))
        {
            ++it;
            continue;
        }
        it = Erase(it);
        if (call.cleanup)
            call.cleanup(call.userData);
    }
}

bool DeferredCallQueue::IsScheduled(InstanceId object, DeferredCallback callback, DeferredCallPredicate predicate,
                                    void* argument) const
{
    for (const auto& entry : m_Calls)
    {
        // Asked from inside its own callback, a one-time call is already gone, while a repeating
        // one is found through its queued next run.
        const DeferredCall& call = entry.second;
        if (call.object == object && call.callback == callback &&
            (!predicate || predicate(call.userData, argument)))
            return true;
    }
    return false;
}

void DeferredCallQueue::Clear()
{
    // The calls leave the queue first, so that what the callbacks schedule or
    // cancel meanwhile cannot disturb the walk.
    CallMap calls;
    calls.swap(m_Calls);
    // Ends a pass that is under way when one of its callbacks clears the queue.
    m_Next = m_Calls.end();
    for (const auto& entry : calls)
    {
        const DeferredCall& call = entry.second;
        if (call.flags & kDeferredRunOnClear)
        {
            if (SceneObject* object = FindLiveObject(call.object))
                call.callback(object, call.userData);
        }
        if (call.cleanup)
            call.cleanup(call.userData);
    }
}

const DeferredCall& DeferredCallQueue::GetCall(uint32_t index) const
{
    // Steps through the map from its start, so the cost grows with the index, which must be below
    // GetCount().
    return std::next(m_Calls.begin(), std::ptrdiff_t(index))->second;
}

DeferredCallQueue* GetDeferredCallQueue()
{
    return static_cast<DeferredCallQueue*>(GetManager(kDeferredCallQueueSlot));
}

void ScheduleDeferredCall(DeferredCallback callback, InstanceId object, float delay, void* userData,
                          float repeatInterval, DeferredCleanup cleanup, uint32_t flags)
{
    if (DeferredCallQueue* queue = GetDeferredCallQueue())
        queue->Schedule(callback, object, delay, userData, repeatInterval, cleanup, flags);
}
