#pragma once

#include "core/containers/HashFunctions.h"
#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "core/script/ScriptRuntimeTypes.h"
#include "object/types/TypeInfo.h"

#include <atomic>
#include <cstdint>
#include <new>

// 0 names no object; run-time objects take negative ids, stored objects the
// positive ids of the object store; -1 and -2 are reserved keys of the id map.
using InstanceId = int32_t;

// The serialization passes; every class runs one transfer body with each.
class LayoutTreeReader;
class SwappedBinaryReader;
class TypeLayoutBuilder;
class ReferenceRemapper;
class BinaryReader;
class BinaryWriter;

// Where the object system keeps its registry, id map and descriptors.
constexpr MemoryCategory kObjectSystemCategory = MemoryCategory(50);
// Event-callback nodes.
constexpr MemoryCategory kEventCallbackCategory = MemoryCategory(72);

// Flags word of every object.
constexpr uint32_t kObjectCategoryMask = 0x7FF;
// Set on a transform that a clip player's transform curves animate.
constexpr uint32_t kObjectAnimatedBit = 1u << 12;
constexpr uint32_t kObjectVisibilityShift = 13;
constexpr uint32_t kObjectVisibilityMask = 0x7Fu << kObjectVisibilityShift;
constexpr uint32_t kObjectPersistentBit = 1u << 20;
constexpr uint32_t kObjectClassIndexShift = 21;
constexpr uint32_t kObjectClassIndexMask = 0xFFE00000u;
constexpr uint32_t kUnassignedClassIndex = 0x7FF;

// Event code sent when an object is destroyed.
constexpr int32_t kObjectDestroyedEvent = 2;

// Result ignored.
using EventCallback = void (*)(void* userData, SceneObject* object, int32_t eventCode);

// One registration in an object's event list, from a shared pool.
struct EventCallbackNode
{
    void* userData;
    EventCallbackNode* next;
    EventCallback callback;
    // 1 while registered; each running walk holds one more.
    std::atomic<int32_t> refCount;
};

// Creates the registered type descriptor and the class's statics. Put it first
// in the body of every registered class, naming its parent class.
#define GANNET_CLASS(Class, Parent)                                                                          \
public:                                                                                                      \
    using Super = Parent;                                                                                    \
    inline static TypeInfo s_TypeInfo{};                                                                     \
    static TypeInfo* GetClassTypeInfo()                                                                      \
    {                                                                                                        \
        return &s_TypeInfo;                                                                                  \
    }                                                                                                        \
    const TypeInfo* GetTypeInfo() const override                                                             \
    {                                                                                                        \
        return &s_TypeInfo;                                                                                  \
    }                                                                                                        \
                                                                                                             \
private:

// The root of every class that the system creates by class, stores or looks up.
class SceneObject
{
public:
    SceneObject(MemoryCategory category, int32_t creationMode);
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    // Does nothing of its own: the destroy sequence does the work, and frees the
    // memory itself with the category from the flags word.
    virtual ~SceneObject();
    // Once, from UnregisterObject, after the id left the map and before it is cleared.
    virtual void AboutToDestroy();
    virtual void WakeAfterLoad(int32_t mode);
    virtual void AfterRead();
    virtual void AfterDataCopy();
    virtual void Reset();
    // After Reset, for what depends on the defaults; the base does nothing.
    virtual void AfterReset();
    virtual const TypeInfo* GetTypeInfo() const;
    // The base answers the class name.
    virtual const char* GetName() const;
    virtual void SetName(const char* name);
    // Low 7 bits into flags bits 13..19; the other bits stay.
    virtual void SetVisibilityFlags(uint32_t visibility);
    // A wrapper gets a strong handle; null drops a cached wrapper and its handle.
    virtual void SetScriptObject(ScriptObject* wrapper);
    virtual bool ChecksLayoutOnCopy() const;
    // Repairs what stored data may hold inconsistently; the base has nothing to check.
    virtual void CheckConsistency();
    // One entry per serialization pass, in this order. The base's body is empty.
    virtual void TransferLayoutTreeRead(LayoutTreeReader& pass);
    virtual void TransferReadSwapped(SwappedBinaryReader& pass);
    virtual void TransferLayout(TypeLayoutBuilder& pass);
    virtual void TransferReferences(ReferenceRemapper& pass);
    virtual void TransferRead(BinaryReader& pass);
    virtual void TransferWrite(BinaryWriter& pass);

    // The transfer body every derived body calls first: no fields.
    template <class Pass> void Transfer(Pass&) {}

    static TypeInfo* GetClassTypeInfo() { return &s_TypeInfo; }

    InstanceId GetInstanceId() const { return m_InstanceId; }
    void SetInstanceId(InstanceId id) { m_InstanceId = id; }
    uint32_t GetFlags() const { return m_Flags; }
    MemoryCategory GetMemoryCategory() const { return MemoryCategory(m_Flags & kObjectCategoryMask); }
    uint32_t GetVisibilityFlags() const
    {
        return (m_Flags & kObjectVisibilityMask) >> kObjectVisibilityShift;
    }
    bool IsPersistent() const { return (m_Flags & kObjectPersistentBit) != 0; }
    bool HasAnimatedMark() const { return (m_Flags & kObjectAnimatedBit) != 0; }
    void SetAnimatedMark(bool on) { m_Flags = on ? m_Flags | kObjectAnimatedBit : m_Flags & ~kObjectAnimatedBit; }
    void SetPersistent(bool on);
    uint32_t GetClassIndex() const { return m_Flags >> kObjectClassIndexShift; }
    // Flags bits 21..31 := the class index of GetTypeInfo.
    void UpdateClassIndex();
    bool IsDerivedFrom(const TypeInfo* base) const
    {
        return uint32_t(GetClassIndex()) - uint32_t(base->classIndex) < uint32_t(base->descendantCount);
    }
    // The registered name of the object's class, empty when unknown.
    const char* GetTypeName() const;

    void AddEventCallback(EventCallback callback, void* userData);
    void RemoveEventCallback(EventCallback callback, void* userData);
    bool HasEventCallback(EventCallback callback, void* userData) const;
    // Safe against callbacks that add or remove registrations: removed ones are
    // not called afterwards, added ones not in this walk.
    void InvokeEventCallbacks(int32_t eventCode);

    ScriptHandle GetScriptHandle() const { return m_ScriptHandle; }
    // Read without the object lock (the wrapper look-up's fast path) while a
    // binding on another thread may write it under the lock: the acquire pairs
    // with SetScriptObject's release, so a wrapper seen has its handle and its
    // native pointer in place.
    ScriptObject* GetScriptObject() const { return __atomic_load_n(&m_ScriptObject, __ATOMIC_ACQUIRE); }

    inline static TypeInfo s_TypeInfo{};

private:
    friend void UnregisterObject(SceneObject* object);

    InstanceId m_InstanceId;
    uint32_t m_Flags;
    EventCallbackNode* m_EventCallbacks;
    ScriptHandle m_ScriptHandle;
    ScriptObject* m_ScriptObject;
};

// The object lock: guards id assignment, writes to the id map and destruction.
void LockObjectRegistry();
void UnlockObjectRegistry();

// counter -= 2, the new value. No lock: the caller holds the object lock.
InstanceId AllocateInstanceId();
// Under the object lock: a new id, the class index, then the map entry.
SceneObject* RegisterNewObject(SceneObject* object);
SceneObject* RegisterObjectNoLock(SceneObject* object);
// For an object that carries its id already: class index, then the map entry; no lock.
void RegisterObjectWithId(SceneObject* object);
// Under the object lock, the map entry only.
void RegisterObjectWithIdLocked(SceneObject* object);
InstanceId InstanceIdOf(const SceneObject* object);
// The hash of a pair of objects by their instance ids; a null object counts as id 0.
inline uint32_t JenkinsPairHash(const SceneObject* first, const SceneObject* second)
{
    return JenkinsPairHash(InstanceIdOf(first), InstanceIdOf(second));
}

// Event 2, id out of the map, destroyed hook, AboutToDestroy, id 0, script
// wrapper dropped. Takes no lock; the memory stays valid.
void UnregisterObject(SceneObject* object);
// The whole destroy of one object; null does nothing.
void DestroySceneObject(SceneObject* object);
void DestroyObjectLocked(SceneObject* object);
void DestroyObjectUnlocked(SceneObject* object);
void DestroyObjectById(InstanceId id);
// Destructor and free, for an object unregistered earlier.
void ReleaseObjectMemory(SceneObject* object);
inline void DeleteSceneObject(SceneObject* object)
{
    ReleaseObjectMemory(object);
}

// Called with the id of every object that UnregisterObject takes apart; null by default.
using ObjectDestroyedHook = void (*)(InstanceId id);
void SetObjectDestroyedHook(ObjectDestroyedHook hook);

// The object an id names: the live one, else the object store's. 0 is null at once.
class ObjectRef
{
public:
    static SceneObject* Get(InstanceId id);
};
SceneObject* ResolveObjectId(InstanceId id);
// Changes whenever an object enters or leaves the id map: a resolution of an
// id kept with the count stays right while the count is the same.
extern std::atomic<uint64_t> g_ObjectMapChanges;
inline uint64_t GetObjectMapChangeCount()
{
    return g_ObjectMapChanges.load(std::memory_order_relaxed);
}
// The object store's find-or-load for id > 0; null for 0, negative ids and while
// no object store exists.
SceneObject* LoadStoredObject(InstanceId id);
SceneObject* ResolveObjectRef(InstanceId id, bool threaded);
SceneObject* ResolveObjectRefLocked(InstanceId id, bool threaded);
bool IsObjectAvailable(InstanceId id);
// The live object registered under an id, or null; never loads.
SceneObject* FindLiveObject(InstanceId id);
// Sets every id of the array that is a key of the id map to 0.
void DropLiveInstanceIds(InstanceId* ids, int32_t count);

// The objects in the id map now.
uint32_t CountLiveObjects();
// Append; with sort the whole array is sorted by id.
void CollectObjectsOfClass(const TypeInfo* typeInfo, DynamicArray<SceneObject*>& out, bool sort);
void CollectInstanceIdsOfClass(const TypeInfo* typeInfo, DynamicArray<InstanceId>& out, bool sort);
// A null-terminated list of classes; each object that is-a any of them, once.
void CollectObjectsOfClasses(DynamicArray<SceneObject*>& out, const TypeInfo* const* typeInfos);

int32_t GetActivationMode();
int32_t ExchangeActivationMode(int32_t mode);

// The type registry, the id map and the SceneObject class; a start-up callback.
void InitObjectSystem();
void ShutdownObjectSystem();
bool IsObjectSystemInitialized();

// Counter value before the first run-time id.
constexpr InstanceId kInstanceIdCounterStart = -2;
constexpr int32_t kInstanceIdMapExpectedEntries = 131072;
// Event-callback nodes currently taken from the pool.
int32_t CountEventCallbackNodes();

// The factory of a concrete registered class: sizeof(T) bytes, alignment 16, in
// the given category; null when the allocation failed.
template <class T> SceneObject* ProduceObject(MemoryCategory category, int32_t creationMode)
{
    void* memory = AllocateTaggedWithFlags(uint32_t(sizeof(T)), 16, category, 0, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    return new (memory) T(category, creationMode);
}

// The factory of an abstract class.
inline SceneObject* ProduceNothing(MemoryCategory, int32_t)
{
    return nullptr;
}
