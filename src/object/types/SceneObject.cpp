/*
 * Keeps the registry of live scene objects: it gives out instance ids, finds objects by id, runs
 * their event callbacks and destroys them. Registration enters an object in the id map; look-ups
 * read that map without a lock and may go on to the object store, if one is installed, to load or
 * find the object. Each way of destroying ends in UnregisterObject followed by
 * ReleaseObjectMemory. Changes to the map rely on the one object lock, which some functions take
 * themselves and others leave to their caller. InitObjectSystem has to run before objects can be
 * found.
 */
#include "object/types/SceneObject.h"

#include "core/log/LogMessage.h"
#include "core/memory/FixedSizePool.h"
#include "core/sync/CriticalSection.h"
#include "core/threads/StartupCallbackTable.h"
#include "object/managed/ScriptHandles.h"
#include "object/types/ObjectStoreLink.h"
#include "object/types/SceneObjectIdMap.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cstdio>

// Also goes up where a registration was refused for a taken id, so a higher value means the map
// may have changed, not that it did.
std::atomic<uint64_t> g_ObjectMapChanges{0};

namespace
{

using InstanceIdMap = SceneObjectIdMap;

constexpr InstanceId kInstanceIdEmptyKey = SceneObjectIdMap::kEmptyKey;
constexpr InstanceId kInstanceIdDeletedKey = -2;
constexpr int32_t kEventCallbackBlockSize = 4096;
// The entity class: its objects own components and are destroyed first at shutdown.
constexpr int32_t kOwnerClassId = 1;

struct ObjectSystemState
{
    InstanceId counter = kInstanceIdCounterStart;
    InstanceIdMap* idMap = nullptr;
    FixedSizePool* nodePool = nullptr;
    int32_t activationMode = 0;
    ObjectDestroyedHook destroyedHook = nullptr;
    ObjectStoreLink* store = nullptr;
    std::atomic<int32_t> liveNodes{0};
};

ObjectSystemState g_Objects;

CriticalSection& ObjectLock()
{
    static CriticalSection lock;
    return lock;
}

// The two values stand for empty and deleted slots in the map, so an object cannot be stored or
// looked up under them.
bool IsReservedId(InstanceId id)
{
    return id == kInstanceIdEmptyKey || id == kInstanceIdDeletedKey;
}

// Keeps an entry that is there already.
void InsertIntoIdMap(SceneObject* object)
{
    InstanceId id = object->GetInstanceId();
    if (IsReservedId(id))
    {
        char message[128];
        std::snprintf(message, sizeof(message),
                      "Object registered under the reserved instance id %d; not entered", id);
        LogMessage(message, 0, __FILE__, __LINE__, 1, object, id);
        return;
    }
    g_ObjectMapChanges.fetch_add(1, std::memory_order_relaxed);
    // A taken id keeps its first object; otherwise only a table that could not grow refuses.
    if (g_Objects.idMap && !g_Objects.idMap->Insert(id, object) && !g_Objects.idMap->Contains(id))
    {
        char message[128];
        std::snprintf(message, sizeof(message), "No memory to enter instance id %d in the id map", id);
        LogMessage(message, 0, __FILE__, __LINE__, 1, object, id);
    }
}

void ReleaseNode(EventCallbackNode* node)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The list holds one and each running walk of InvokeEventCallbacks one more; a node unlinked
    // during a walk is freed only when the walk lets go.
    if (node->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        node->~EventCallbackNode();
        g_Objects.nodePool->Free(node);
        g_Objects.liveNodes.fetch_sub(1, std::memory_order_relaxed);
    }
}

void DestroyRegistered(SceneObject* object)
{
    UnregisterObject(object);
    ReleaseObjectMemory(object);
}

StartupCallbackRegistrar s_ObjectSystemStartup([](void*) { InitObjectSystem(); },
                                               [](void*) { ShutdownObjectSystem(); }, 100, nullptr);

} // namespace

// All class index bits start set. The real index cannot be filled in here, since a virtual call in
// a base constructor does not reach the derived class; UpdateClassIndex does it later.
SceneObject::SceneObject(MemoryCategory category, int32_t)
    : m_InstanceId(0),
      m_Flags((uint32_t(CategoryIndex(category)) & kObjectCategoryMask) | kObjectClassIndexMask),
      m_EventCallbacks(nullptr), m_ScriptHandle(kNullScriptHandle), m_ScriptObject(nullptr)
{
}

SceneObject::~SceneObject() = default;

void SceneObject::AboutToDestroy()
{
}

void SceneObject::WakeAfterLoad(int32_t)
{
}

void SceneObject::AfterRead()
{
}

void SceneObject::AfterDataCopy()
{
}

void SceneObject::Reset()
{
}

void SceneObject::AfterReset()
{
}

const TypeInfo* SceneObject::GetTypeInfo() const
{
    return &s_TypeInfo;
}

const char* SceneObject::GetName() const
{
    return GetTypeName();
}

void SceneObject::SetName(const char*)
{
}

void SceneObject::SetVisibilityFlags(uint32_t visibility)
{
    m_Flags =
        (m_Flags & ~kObjectVisibilityMask) | ((visibility << kObjectVisibilityShift) & kObjectVisibilityMask);
}

void SceneObject::CheckConsistency()
{
}

void SceneObject::SetScriptObject(ScriptObject* wrapper)
{
    // The handle and the cached pointer change together: the pointer is only
    // safe to keep because the strong handle pins the wrapper.
    if (wrapper)
    {
        // The handle is stored before the pointer is published, so the wrapper is pinned by the
        // time another reader sees it. Clearing runs the other way round: the wrapper loses its
        // target and the pointer is dropped before the handle is freed.
        m_ScriptHandle = NewStrongScriptHandle(wrapper);
        __atomic_store_n(&m_ScriptObject, wrapper, __ATOMIC_RELEASE);
    }
    else if (ScriptObject* cached = GetScriptObject())
    {
        ClearScriptWrapperTarget(cached);
        __atomic_store_n(&m_ScriptObject, static_cast<ScriptObject*>(nullptr), __ATOMIC_RELEASE);
        FreeScriptHandle(m_ScriptHandle);
        m_ScriptHandle = kNullScriptHandle;
    }
}

bool SceneObject::ChecksLayoutOnCopy() const
{
    return false;
}

void SceneObject::TransferLayoutTreeRead(LayoutTreeReader&)
{
}

void SceneObject::TransferReadSwapped(SwappedBinaryReader&)
{
}

void SceneObject::TransferLayout(TypeLayoutBuilder&)
{
}

void SceneObject::TransferReferences(ReferenceRemapper&)
{
}

void SceneObject::TransferRead(BinaryReader&)
{
}

void SceneObject::TransferWrite(BinaryWriter&)
{
}

void SceneObject::SetPersistent(bool on)
{
    m_Flags = on ? (m_Flags | kObjectPersistentBit) : (m_Flags & ~kObjectPersistentBit);
}

void SceneObject::UpdateClassIndex()
{
    int32_t index = GetTypeInfo()->classIndex;
    // A class the registry has not numbered keeps the "unassigned" value rather
    // than the truncated bits of the marker, which would read as index 0.
    uint32_t bits =
        (index < 0 || uint32_t(index) >= kUnassignedClassIndex) ? kUnassignedClassIndex : uint32_t(index);
    m_Flags = (m_Flags & ~kObjectClassIndexMask) | (bits << kObjectClassIndexShift);
}

const char* SceneObject::GetTypeName() const
{
    // Goes by the class index kept in the flags, not by GetTypeInfo, so it depends on
    // UpdateClassIndex having run. Without a registry or a known class the result is an empty
    // string, not null.
    TypeRegistry* registry = GetTypeRegistry();
    if (!registry)
        return "";
    const TypeInfo* type = registry->GetClassByIndex(int32_t(GetClassIndex()));
    if (!type)
        return "";
    return registry->GetTypeNameById(type->persistentClassId);
}

// The new node goes to the head of the list, so the latest callback runs first. The same pair may
// be added twice and then needs two removals. If the pool or a node cannot be allocated, nothing
// is added and the caller is not told.
void SceneObject::AddEventCallback(EventCallback callback, void* userData)
{
    if (!g_Objects.nodePool)
    {
        g_Objects.nodePool = NewFixedSizePool(int32_t(sizeof(EventCallbackNode)), kEventCallbackBlockSize,
                                              kEventCallbackCategory, 16);
        if (!g_Objects.nodePool)
            return;
    }
    void* memory = g_Objects.nodePool->Allocate();
    if (!memory)
        return;
    g_Objects.liveNodes.fetch_add(1, std::memory_order_relaxed);
    EventCallbackNode* node = new (memory) EventCallbackNode{userData, m_EventCallbacks, callback, {1}};
    m_EventCallbacks = node;
}

void SceneObject::RemoveEventCallback(EventCallback callback, void* userData)
{
    // link points at the pointer that leads to the current node, either the list head or a
    // previous node's next, so unlinking needs no special case for the first node.
    EventCallbackNode** link = &m_EventCallbacks;
    for (EventCallbackNode* node = *link; node; link = &node->next, node = *link)
    {
        if (node->callback == callback && node->userData == userData)
        {
            *link = node->next;
            ReleaseNode(node);
            return;
        }
    }
}

bool SceneObject::HasEventCallback(EventCallback callback, void* userData) const
{
    for (const EventCallbackNode* node = m_EventCallbacks; node; node = node->next)
    {
        if (node->callback == callback && node->userData == userData)
            return true;
    }
    return false;
}

void SceneObject::InvokeEventCallbacks(int32_t eventCode)
{
    // The walk runs over a snapshot of the list: a callback may unlink any node,
    // a later one included, and the walk must still reach it to drop the
    // reference it raised.
    EventCallbackNode* local[16];
    DynamicArray<EventCallbackNode*> walk(MemoryCategory::Temporary);
    walk.AssignExternal(local, 16);
    for (EventCallbackNode* node = m_EventCallbacks; node; node = node->next)
    {
        uint32_t before = walk.size();
        walk.PushBack(node);
        // An unchanged size means the array could not take the node. The walk then covers just the
        // nodes gathered so far, and no reference is raised for one it would not release.
        if (walk.size() == before)
            break;
        node->refCount.fetch_add(1, std::memory_order_acq_rel);
    }
    for (EventCallbackNode* node : walk)
    {
        // A listed node counts 1 for the list and 1 for this walk. If an earlier callback unlinked
        // it and no other walk holds it, the count is down to 1: its callback is skipped and the
        // release below frees it.
        if (node->refCount.load(std::memory_order_acquire) >= 2)
            node->callback(node->userData, this, eventCode);
        ReleaseNode(node);
    }
}

void LockObjectRegistry()
{
    ObjectLock().Enter();
}

void UnlockObjectRegistry()
{
    ObjectLock().Leave();
}

InstanceId AllocateInstanceId()
{
    // Ids count down in steps of two from the start value. The counter is a plain integer, so
    // callers must hold the object lock.
    g_Objects.counter -= 2;
    return g_Objects.counter;
}

SceneObject* RegisterNewObject(SceneObject* object)
{
    ScopedLock lock(ObjectLock());
    return RegisterObjectNoLock(object);
}

SceneObject* RegisterObjectNoLock(SceneObject* object)
{
    // The id has to be set first, because the map entry is made under it. The caller holds the
    // object lock.
    object->SetInstanceId(AllocateInstanceId());
    object->UpdateClassIndex();
    InsertIntoIdMap(object);
    return object;
}

void RegisterObjectWithId(SceneObject* object)
{
    object->UpdateClassIndex();
    InsertIntoIdMap(object);
}

void RegisterObjectWithIdLocked(SceneObject* object)
{
    ScopedLock lock(ObjectLock());
    InsertIntoIdMap(object);
}

InstanceId InstanceIdOf(const SceneObject* object)
{
    return object ? object->GetInstanceId() : 0;
}

void UnregisterObject(SceneObject* object)
{
    // Callbacks run first, while the object still has its id and its map entry is not yet erased,
    // so they can still identify it.
    if (object->m_EventCallbacks)
    {
        object->InvokeEventCallbacks(kObjectDestroyedEvent);
        // Read again after the callbacks, since they may have changed the list. The list is
        // detached before its nodes are released, so nothing reached from the object points at a
        // freed node.
        EventCallbackNode* node = object->m_EventCallbacks;
        object->m_EventCallbacks = nullptr;
        while (node)
        {
            EventCallbackNode* next = node->next;
            ReleaseNode(node);
            node = next;
        }
    }

    InstanceId id = object->m_InstanceId;
    // Only this object's own entry goes: a second object registered under a
    // taken id never entered the map, and destroying it must not unmap the first.
    if (g_Objects.idMap && !IsReservedId(id))
        g_Objects.idMap->Erase(id, object);
    g_ObjectMapChanges.fetch_add(1, std::memory_order_relaxed);

    // The hook gets the id saved above and runs after the entry is gone, so a look-up of that id
    // from the hook does not find this object. AboutToDestroy still sees the id on the object,
    // which is zeroed only afterwards.
    if (g_Objects.destroyedHook)
        g_Objects.destroyedHook(id);
    object->AboutToDestroy();
    object->m_InstanceId = 0;
    if (object->m_ScriptObject)
        object->SetScriptObject(nullptr);
}

void DestroySceneObject(SceneObject* object)
{
    if (!object)
        return;
    // The store forgets a persistent object before the object lock is taken and while the object
    // is intact. DestroyObjectLocked and DestroyObjectUnlocked leave the store out.
    if (object->IsPersistent() && g_Objects.store)
        g_Objects.store->ForgetObject(object->GetInstanceId(), 1);
    ScopedLock lock(ObjectLock());
    DestroyRegistered(object);
}

void DestroyObjectLocked(SceneObject* object)
{
    if (!object)
        return;
    ScopedLock lock(ObjectLock());
    DestroyRegistered(object);
}

void DestroyObjectUnlocked(SceneObject* object)
{
    if (!object)
        return;
    DestroyRegistered(object);
}

void DestroyObjectById(InstanceId id)
{
    if (g_Objects.store)
        g_Objects.store->ForgetObject(id, 0);
    ScopedLock lock(ObjectLock());
    // Looked up only under the lock, after the store has had its turn; for an id without a live
    // object nothing more happens.
    if (SceneObject* object = FindLiveObject(id))
        DestroyRegistered(object);
}

void ReleaseObjectMemory(SceneObject* object)
{
    if (!object)
        return;
    // Read before the destructor runs.
    MemoryCategory category = object->GetMemoryCategory();
    object->~SceneObject();
    FreeTagged(object, category);
}

void SetObjectDestroyedHook(ObjectDestroyedHook hook)
{
    g_Objects.destroyedHook = hook;
}

ObjectStoreLink* GetObjectStoreLink()
{
    return g_Objects.store;
}

void SetObjectStoreLink(ObjectStoreLink* link)
{
    g_Objects.store = link;
}

// No lock: the map's readers retry around the changes that writers (the
// loading thread among them) make under the object lock.
SceneObject* FindLiveObject(InstanceId id)
{
    if (!g_Objects.idMap || IsReservedId(id))
        return nullptr;
    return g_Objects.idMap->Find(id);
}

SceneObject* ObjectRef::Get(InstanceId id)
{
    if (id == 0)
        return nullptr;
    return ResolveObjectId(id);
}

SceneObject* ResolveObjectId(InstanceId id)
{
    if (SceneObject* object = FindLiveObject(id))
        return object;
    return LoadStoredObject(id);
}

SceneObject* LoadStoredObject(InstanceId id)
{
    if (id <= 0 || !g_Objects.store)
        return nullptr;
    return g_Objects.store->LoadObject(id);
}

SceneObject* ResolveObjectRef(InstanceId id, bool threaded)
{
    // The threaded path does not call LoadObject: it asks the store for a shell, or with no store
    // installed takes just what is live.
    if (!threaded)
        return ObjectRef::Get(id);
    if (g_Objects.store)
        return g_Objects.store->GetOrCreateShell(id);
    return FindLiveObject(id);
}

SceneObject* ResolveObjectRefLocked(InstanceId id, bool threaded)
{
    if (!threaded)
        return ObjectRef::Get(id);
    if (SceneObject* object = FindLiveObject(id))
        return object;
    return g_Objects.store ? g_Objects.store->FindReadObject(id) : nullptr;
}

bool IsObjectAvailable(InstanceId id)
{
    if (FindLiveObject(id))
        return true;
    return g_Objects.store ? g_Objects.store->IsObjectStored(id) : false;
}

void DropLiveInstanceIds(InstanceId* ids, int32_t count)
{
    ScopedLock lock(ObjectLock());
    for (int32_t i = 0; i < count; ++i)
    {
        // Zeroes the ids that are in use and leaves the others: with 8 live and 5 not, {5, 8}
        // becomes {5, 0}.
        if (g_Objects.idMap && !IsReservedId(ids[i]) && g_Objects.idMap->Contains(ids[i]))
            ids[i] = 0;
    }
}

namespace
{

template <class Visit> void ForEachLiveObject(Visit visit)
{
    // The lock is held for the whole walk, visits included, so a visitor should stay short; those
    // below only test the type and append to a list.
    ScopedLock lock(ObjectLock());
    if (!g_Objects.idMap)
        return;
    g_Objects.idMap->ForEach(
        [&](InstanceId, SceneObject* object)
        {
            if (object)
                visit(object);
        });
}

} // namespace

uint32_t CountLiveObjects()
{
    ScopedLock lock(ObjectLock());
    return g_Objects.idMap ? g_Objects.idMap->GetSize() : 0;
}

void CollectObjectsOfClass(const TypeInfo* typeInfo, DynamicArray<SceneObject*>& out, bool sort)
{
    if (typeInfo)
    {
        ForEachLiveObject(
            [&](SceneObject* object)
            {
                if (object->IsDerivedFrom(typeInfo))
                    out.PushBack(object);
            });
    }
    // Sorts the entire array, entries the caller had in it before included, and does so even when
    // the type is null.
    if (sort)
        std::sort(out.begin(), out.end(),
                  [](SceneObject* a, SceneObject* b) { return a->GetInstanceId() < b->GetInstanceId(); });
}

void CollectInstanceIdsOfClass(const TypeInfo* typeInfo, DynamicArray<InstanceId>& out, bool sort)
{
    if (typeInfo)
    {
        ForEachLiveObject(
            [&](SceneObject* object)
            {
                if (object->IsDerivedFrom(typeInfo))
                    out.PushBack(object->GetInstanceId());
            });
    }
    if (sort)
        std::sort(out.begin(), out.end());
}

void CollectObjectsOfClasses(DynamicArray<SceneObject*>& out, const TypeInfo* const* typeInfos)
{
    ForEachLiveObject(
        [&](SceneObject* object)
        {
            // The list of types ends with a null pointer. Returning at the first match keeps an
            // object that derives from several of them from being added twice.
            for (const TypeInfo* const* type = typeInfos; *type; ++type)
            {
                if (object->IsDerivedFrom(*type))
                {
                    out.PushBack(object);
                    return;
                }
            }
        });
}

int32_t GetActivationMode()
{
    return g_Objects.activationMode;
}

int32_t ExchangeActivationMode(int32_t mode)
{
    int32_t previous = g_Objects.activationMode;
    g_Objects.activationMode = mode;
    return previous;
}

int32_t CountEventCallbackNodes()
{
    return g_Objects.liveNodes.load(std::memory_order_relaxed);
}

bool IsObjectSystemInitialized()
{
    return g_Objects.idMap != nullptr;
}

void InitObjectSystem()
{
    if (g_Objects.idMap)
        return;
    CreateTypeRegistry();
    void* memory = AllocateTagged(uint32_t(sizeof(InstanceIdMap)), kObjectSystemCategory, alignof(InstanceIdMap),
                                  __FILE__, __LINE__);
    // Without memory the pointer stays null; look-ups then find nothing and registration skips the
    // map.
    if (memory)
        g_Objects.idMap = new (memory) InstanceIdMap(uint32_t(kInstanceIdMapExpectedEntries), kObjectSystemCategory);
    g_ObjectMapChanges.fetch_add(1, std::memory_order_relaxed);
    g_Objects.counter = kInstanceIdCounterStart;

    TypeRegistration registration = {};
    registration.image.name = "SceneObject";
    registration.image.nameSpace = "";
    registration.image.persistentClassId = 0;
    registration.image.instanceSize = int32_t(sizeof(SceneObject));
    registration.image.classIndex = kUnnumberedClassIndex;
    registration.image.isAbstract = 1;
    registration.typeInfo = &SceneObject::s_TypeInfo;
    RegisterType(*GetTypeRegistry(), registration);
}

void ShutdownObjectSystem()
{
    if (g_Objects.idMap)
    {
        // The object system owns what is still registered (objects a file load created and nobody
        // unloaded, managers, leftovers of a caller): it is destroyed here, each object as
        // DestroySceneObject would. Owners go first: an entity's teardown clears the owner of the
        // components it lists while they still live. By id, looked up again each time, since a destroyed
        // object's callbacks may take others with it. The entity class sits above the base object, so
        // it is found by its persistent class id; unregistered, no object is an owner.
        const TypeInfo* entityType = FindTypeById(kOwnerClassId);
        // The first pass destroys the owners, the second whatever is left; the ids are gathered
        // afresh for each.
        for (int pass = 0; pass < 2; ++pass)
        {
            DynamicArray<InstanceId> ids(kObjectSystemCategory);
            ids.Reserve(g_Objects.idMap->GetSize());
            // Copied out first because destroying an object erases from the map being walked.
            g_Objects.idMap->ForEach([&](InstanceId id, SceneObject*) { ids.PushBack(id); });
            for (InstanceId id : ids)
            {
                SceneObject* object = FindLiveObject(id);
                if (!object)
                    continue;
                const TypeInfo* type = object->GetTypeInfo();
                if (pass == 1 || (type && entityType && type->IsDerivedFrom(entityType)))
                    DestroySceneObject(object);
            }
        }
        g_Objects.idMap->~InstanceIdMap();
        FreeTagged(g_Objects.idMap, kObjectSystemCategory);
        g_Objects.idMap = nullptr;
        g_ObjectMapChanges.fetch_add(1, std::memory_order_relaxed);
    }
    // Last, because destroying the objects above still uses their type information.
    DestroyTypeRegistry();
}
