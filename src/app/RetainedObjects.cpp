/*
 * Counts references per instance id and reports the ids to the object sweep through the marking
 * event list. The one global set registers its marking callback when built and unregisters it when
 * destroyed. RetainedObjectRef handles feed that set: taking an id builds the set on demand, while
 * dropping an id reaches it only if it exists.
 */
#include "app/RetainedObjects.h"

#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "object/ObjectSweep.h"

#include <new>

namespace {

// The hash map reserves these two key values for free and erased slots, so neither may be stored
// as an id; Retain turns both away.
constexpr int32_t kEmptyKey = 0;
constexpr int32_t kDeletedKey = -1;
// Assert record class.
constexpr uint32_t kAssertMode = 2;

RetainedObjectSet* s_RetainedObjects = nullptr;

bool CheckMainThread(const char* operation)
{
    if (IsMainThread())
        return true;
    LogMessage(operation, 0, __FILE__, __LINE__, kAssertMode);
    return false;
}

} // namespace

RetainedObjectSet::RetainedObjectSet() : m_Counts(kEmptyKey, kDeletedKey)
{
    // The callback carries no pointer to this object: it finds the set through s_RetainedObjects
    // and does nothing while that is null.
    GetEventCallbackLists().lists[kObjectMarkingEventList].Register(MarkRetainedObjects, nullptr);
}

RetainedObjectSet::~RetainedObjectSet()
{
    GetEventCallbackLists().lists[kObjectMarkingEventList].Unregister(MarkRetainedObjects);
}

void RetainedObjectSet::Retain(int32_t instanceId)
{
    if (!CheckMainThread("RetainedObjectSet::Retain called off the main thread; the reference is not kept"))
        return;
    if (instanceId == kEmptyKey || instanceId == kDeletedKey)
    {
        LogMessage("RetainedObjectSet::Retain: the id is not an object's instance id", 0, __FILE__, __LINE__, 1);
        return;
    }
    ++m_Counts[instanceId];
}

void RetainedObjectSet::Release(int32_t instanceId)
{
    if (!CheckMainThread("RetainedObjectSet::Release called off the main thread; the reference is kept"))
        return;
    auto found = m_Counts.find(instanceId);
    // Releasing an id that has no entry, or once more than it was retained, changes nothing.
    if (found == m_Counts.end())
        return;
    // The value before the decrement is compared: a count of 2 becomes 1 and stays, a count of 1
    // removes the entry, so MarkAll no longer reports the id.
    if (found->second-- == 1)
        m_Counts.erase(found);
}

int32_t RetainedObjectSet::GetCount(int32_t instanceId) const
{
    auto found = m_Counts.find(instanceId);
    return found == m_Counts.end() ? 0 : found->second;
}

void RetainedObjectSet::MarkAll(ObjectMarkingTable* table) const
{
    // The count plays no part here: an id retained five times is marked once, like one retained
    // once.
    for (const auto& entry : m_Counts)
        MarkEntryDirtyByKey(entry.first, table);
}

void CreateRetainedObjectSet()
{
    if (s_RetainedObjects)
        return;
    void* memory = AllocateTagged(sizeof(RetainedObjectSet), kRetainedObjectCategory, alignof(RetainedObjectSet),
                                  __FILE__, __LINE__);
    s_RetainedObjects = new (memory) RetainedObjectSet();
}

void DestroyRetainedObjectSet()
{
    if (!s_RetainedObjects)
        return;
    s_RetainedObjects->~RetainedObjectSet();
    FreeTagged(s_RetainedObjects, kRetainedObjectCategory);
    // With the pointer null, later releases and marking are skipped, and the next RetainId builds
    // a new set.
    s_RetainedObjects = nullptr;
}

RetainedObjectSet* GetRetainedObjectSet()
{
    return s_RetainedObjects;
}

void MarkRetainedObjects(ObjectMarkingTable* table)
{
    if (s_RetainedObjects)
        s_RetainedObjects->MarkAll(table);
}

// ---------------------------------------------------------------------------

static void RetainId(int32_t instanceId)
{
    if (instanceId == 0)
        return;
    CreateRetainedObjectSet();
    s_RetainedObjects->Retain(instanceId);
}

static void ReleaseId(int32_t instanceId)
{
    if (instanceId != 0 && s_RetainedObjects)
        s_RetainedObjects->Release(instanceId);
}

RetainedObjectRef::RetainedObjectRef(int32_t instanceId) : m_InstanceId(instanceId)
{
    RetainId(instanceId);
}

RetainedObjectRef::RetainedObjectRef(const RetainedObjectRef& other) : m_InstanceId(other.m_InstanceId)
{
    RetainId(m_InstanceId);
}

RetainedObjectRef& RetainedObjectRef::operator=(const RetainedObjectRef& other)
{
    Assign(other.m_InstanceId);
    return *this;
}

RetainedObjectRef& RetainedObjectRef::operator=(int32_t instanceId)
{
    Assign(instanceId);
    return *this;
}

RetainedObjectRef::~RetainedObjectRef()
{
    ReleaseId(m_InstanceId);
}

void RetainedObjectRef::Assign(int32_t instanceId)
{
    // An unchanged id, self-assignment included, must not reach the release below: it would erase
    // an entry whose count is 1 before it is retained again.
    if (instanceId == m_InstanceId)
        return;
    ReleaseId(m_InstanceId);
    m_InstanceId = instanceId;
    RetainId(instanceId);
}
