#include "app/DeferredRelease.h"

#include "core/log/LogMessage.h"
#include "core/script/ScriptRuntimeApi.h"
#include "core/memory/Allocation.h"
#include "core/threads/CommandRingBuffer.h"
#include "core/threads/Thread.h"
#include "object/managed/ScriptThreads.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <new>

namespace {

constexpr MemoryCategory kReleaseThreadCategory = MemoryCategory(44);
constexpr const char* kReleaseThreadName = "Object release";

struct DeferredReleaseThread
{
    Thread thread;
    CommandRingBuffer ring{CommandRingBuffer::kModeRing, kDeferredReleaseRingSize};
};

DeferredReleaseThread* s_ReleaseThread = nullptr;

// The count word of a batch takes a whole pointer's room: the ring's buffer is aligned and every record is
// then a multiple of a pointer's size, so the slots after each count are aligned too.
using BatchCount = uintptr_t;
static_assert(sizeof(BatchCount) == sizeof(SceneObject*));

// The object model's own operations; tests put fakes in their place.
ObjectReleaseOperations s_Operations{LockObjectRegistry, UnlockObjectRegistry, UnregisterObject, DeleteSceneObject,
                                     FindLiveObject};

void* RunReleaseThread(void*)
{
    CommandRingBuffer& ring = s_ReleaseThread->ring;
    for (;;)
    {
        BatchCount count = 0;
        if (!ring.Read(count) || count == 0)
            break;
        auto* slots = static_cast<SceneObject* const*>(ring.Consume(uint32_t(sizeof(SceneObject*) * count)));
        if (!slots)
            break;
        // Deleting an object can reach its script wrapper (the wrapper's
        // pointer cleared, its handle freed): the thread is attached to the
        // script runtime for the batch, so that a collection stops it rather
        // than moving the wrapper under it.
        const bool attached =
            GetScriptRuntimeApi().AttachThread && AttachScriptThreadCounted(GetScriptDomain()) != 0;
        for (BatchCount i = 0; i < count; ++i)
        {
            if (slots[i])
                s_Operations.deleteObject(slots[i]);
        }
        if (attached)
            DetachScriptThreadCounted();
        ring.CommitRead();
    }
    return nullptr;
}

} // namespace

void SetObjectReleaseOperations(const ObjectReleaseOperations& operations)
{
    s_Operations = operations;
}

const ObjectReleaseOperations& GetObjectReleaseOperations()
{
    return s_Operations;
}

void StartDeferredReleaseThread()
{
    if (s_ReleaseThread)
        return;
    void* memory = AllocateTagged(sizeof(DeferredReleaseThread), kReleaseThreadCategory,
                                  alignof(DeferredReleaseThread), __FILE__, __LINE__);
    s_ReleaseThread = new (memory) DeferredReleaseThread();
    s_ReleaseThread->thread.SetName(kReleaseThreadName);
    s_ReleaseThread->thread.ChangePriority(Thread::kPriorityBelowNormal);
    s_ReleaseThread->thread.Start(RunReleaseThread, nullptr, 0, 0);
}

void StopDeferredReleaseThread()
{
    if (!s_ReleaseThread)
        return;
    s_ReleaseThread->ring.Write(BatchCount(0));
    s_ReleaseThread->ring.CommitWrite();
    s_ReleaseThread->thread.WaitForExit(true);
    s_ReleaseThread->~DeferredReleaseThread();
    FreeTagged(s_ReleaseThread, kReleaseThreadCategory);
    s_ReleaseThread = nullptr;
}

bool IsDeferredReleaseThreadRunning()
{
    return s_ReleaseThread != nullptr;
}

uint32_t GetDeferredReleaseRingSize()
{
    return s_ReleaseThread ? s_ReleaseThread->ring.GetSize() : 0;
}

void BeginReleaseBatch(ReleaseBatch& batch, uint32_t n)
{
    // A count word of 0 would end the thread, so even an empty batch gets a slot.
    uint32_t slots = std::clamp(n, 1u, kReleaseBatchSlots);
    batch = ReleaseBatch{0, 0, nullptr};
    if (!s_ReleaseThread)
    {
        LogMessage("BeginReleaseBatch: the deferred release thread is not running", 0, __FILE__, __LINE__, 1);
        return;
    }
    CommandRingBuffer& ring = s_ReleaseThread->ring;
    if (!ring.Write(BatchCount(slots)))
        return;
    batch.slots = static_cast<SceneObject**>(ring.Reserve(uint32_t(sizeof(SceneObject*)) * slots));
    if (batch.slots)
        batch.capacity = slots;
}

void CommitReleaseBatch(ReleaseBatch& batch)
{
    if (!batch.slots)
        return;
    s_Operations.lockRegistry();
    for (uint32_t i = 0; i < batch.count; ++i)
    {
        if (batch.slots[i])
            s_Operations.unregisterObject(batch.slots[i]);
    }
    for (uint32_t i = batch.count; i < batch.capacity; ++i)
        batch.slots[i] = nullptr;
    s_Operations.unlockRegistry();
    s_ReleaseThread->ring.CommitWrite();
}

void AddToReleaseBatch(ReleaseBatch& batch, SceneObject* object)
{
    if (batch.count == batch.capacity)
    {
        CommitReleaseBatch(batch);
        BeginReleaseBatch(batch, kReleaseBatchSlots);
        if (!batch.slots)
            return;
    }
    batch.slots[batch.count++] = object;
}

void ReleaseObjectsById(const int32_t* ids, uint32_t n)
{
    while (n > 0)
    {
        ReleaseBatch batch;
        BeginReleaseBatch(batch, n);
        if (!batch.slots)
            return;
        // Each id is looked up and unregistered in one step under the lock, so
        // an id listed twice is found once and its object deleted once.
        s_Operations.lockRegistry();
        for (uint32_t i = 0; i < batch.capacity; ++i)
        {
            SceneObject* object = s_Operations.findObject(ids[i]);
            if (object)
                s_Operations.unregisterObject(object);
            batch.slots[i] = object;
        }
        s_Operations.unlockRegistry();
        s_ReleaseThread->ring.CommitWrite();
        ids += batch.capacity;
        n -= batch.capacity;
    }
}
