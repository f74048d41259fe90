#pragma once

#include "core/containers/HashMap.h"
#include "core/memory/DynamicArray.h"
#include "core/threads/ReadWriteLock.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeInfo.h"

#include <cstdint>

// Tables of the registry whose owner names no other category.
constexpr MemoryCategory kTypeRegistryTableCategory = MemoryCategory(6);

// Persistent class ids below this have a slot in the id range table.
constexpr int32_t kClassIdRangeCount = 365;
// The built-in types take the ids kFirstBuiltinClassId .. +11.
constexpr int32_t kFirstBuiltinClassId = 100000;
constexpr int32_t kBuiltinClassCount = 12;
// Room of the class table before it has to grow.
constexpr int32_t kClassTableRoom = 1024;

// Creation modes of CreateObjectOfType.
constexpr int32_t kCreateRegisteredLocked = 0;
constexpr int32_t kCreateUnregisteredWithId = 1;
constexpr int32_t kCreateRegisteredNoLock = 2;

// Source line of the duplicate-id message.
constexpr int kDuplicateClassIdLine = 278;
constexpr uint32_t kDuplicateClassIdMode = 0x8011;

// Every registered class by persistent class id, by name and by runtime class
// index; one process-wide instance. Registration and numbering run on the main
// thread during start-up; afterwards only placeholders are added, under a lock.
class TypeRegistry
{
public:
    TypeRegistry();
    ~TypeRegistry();
    TypeRegistry(const TypeRegistry&) = delete;
    TypeRegistry& operator=(const TypeRegistry&) = delete;

    void Register(const TypeRegistration& registration);
    // Logs when the id is taken already.
    void CheckUnique(int32_t persistentClassId, const char* name) const;

    TypeInfo* FindById(int32_t persistentClassId) const;
    // With ignoreCase only A..Z fold to a..z.
    TypeInfo* FindByName(const char* name, bool ignoreCase) const;
    // Empty text when unknown.
    const char* GetTypeNameById(int32_t persistentClassId) const;
    // -1 when unknown; case-sensitive.
    int32_t GetTypeIdByName(const char* name) const;
    // One descriptor per unknown id, made on the first request; any thread.
    TypeInfo* GetPlaceholderType(int32_t persistentClassId);

    // The empty range for ids no class has, including ids outside both tables.
    ClassRange GetClassRange(int32_t persistentClassId) const;
    // The class itself first, then its descendants in index order.
    void GetDerivedClasses(const TypeInfo* type, DynamicArray<TypeInfo*>& out, bool onlyConcrete) const;
    void GetDerivedClassIds(int32_t persistentClassId, DynamicArray<int32_t>& out, bool onlyConcrete) const;
    void MarkClass(int32_t persistentClassId);

    // Numbers the class tree and fills the id ranges and the class table; again
    // when more classes were registered since.
    void BuildIdTables();
    void CallInitHooks();
    void CallPostInitHooks();
    void CallCleanupHooks();

    // The class with a runtime class index; null outside the table.
    TypeInfo* GetClassByIndex(int32_t classIndex) const
    {
        return uint32_t(classIndex) < uint32_t(m_ClassCount) ? m_ClassTable[classIndex] : nullptr;
    }
    int32_t GetClassCount() const { return m_ClassCount; }
    int32_t GetHighestId() const { return m_HighestId; }

private:
    struct Hooks
    {
        TypeHook init;
        TypeHook postInit;
        TypeHook cleanup;
    };
    using IdMap =
        HashMap<int32_t, TypeInfo*, FNV1aIntHasher, std::equal_to<int32_t>, kTypeRegistryTableCategory>;
    using NameMap = NameHashMap<TypeInfo*, kTypeRegistryTableCategory>;

    void CallHooks(TypeHook Hooks::*which);

    int32_t m_HighestId;
    DynamicArray<ClassRange> m_IdRanges;
    DynamicArray<ClassRange> m_BuiltinRanges;
    TypeInfo** m_ClassTable;
    int32_t m_ClassCount;
    int32_t m_ClassTableRoom;
    DynamicArray<Hooks> m_Hooks;
    NameMap m_ByName;
    IdMap m_ById;
    ReadWriteLock m_PlaceholderLock;
    IdMap m_Placeholders;
};

// Null before InitObjectSystem and after ShutdownObjectSystem.
TypeRegistry* GetTypeRegistry();
void CreateTypeRegistry();
void DestroyTypeRegistry();

void RegisterType(TypeRegistry& registry, const TypeRegistration& registration);
// No parent, no factory, instance size 0, concrete, no hooks.
void RegisterBuiltinType(TypeRegistry& registry, int32_t persistentClassId, TypeInfo* typeInfo,
                         const char* name, const char* nameSpace);
// In the process's registry; null when unknown.
TypeInfo* FindTypeById(int32_t persistentClassId);
// Appends the class's id and those of its descendants (only concrete ones with
// the flag) in class-index order; nothing for an unknown id.
void CollectDerivedClassIds(int32_t persistentClassId, DynamicArray<int32_t>& out, bool onlyConcrete);

// Null for a null type, a class without factory or an abstract one, and when
// the allocation failed. See the creation-mode constants for registration.
SceneObject* CreateObjectOfType(const TypeInfo* type, InstanceId id, MemoryCategory category, int32_t mode);

// What a class registration says beyond its C++ type.
struct ClassRegistrationInfo
{
    int32_t persistentClassId;
    const char* name;
    const char* nameSpace = "";
    bool isAbstract = false;
    bool extraFlag = false;
    TypeHook initHook = nullptr;
    TypeHook postInitHook = nullptr;
    TypeHook cleanupHook = nullptr;
};

// Registers a class declared with GANNET_CLASS in the process's registry: its
// parent, its factory (none that produces for an abstract class) and sizeof.
template <class T> void RegisterClass(const ClassRegistrationInfo& info)
{
    TypeRegistration registration = {};
    registration.image.parent = T::Super::GetClassTypeInfo();
    registration.image.factory = info.isAbstract ? &ProduceNothing : &ProduceObject<T>;
    registration.image.name = info.name;
    registration.image.nameSpace = info.nameSpace;
    registration.image.persistentClassId = info.persistentClassId;
    registration.image.instanceSize = int32_t(sizeof(T));
    registration.image.classIndex = kUnnumberedClassIndex;
    registration.image.isAbstract = info.isAbstract ? 1 : 0;
    registration.image.extraFlag = info.extraFlag ? 1 : 0;
    registration.typeInfo = T::GetClassTypeInfo();
    registration.initHook = info.initHook;
    registration.postInitHook = info.postInitHook;
    registration.cleanupHook = info.cleanupHook;
    RegisterType(*GetTypeRegistry(), registration);
}
