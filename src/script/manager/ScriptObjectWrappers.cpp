/*
 * Pairs native types with the engine assembly's script classes in both directions and creates
 * script objects for native ones. RebuildScriptClassMaps fills two tables kept in the script
 * manager: a forward one indexed by class index and a backward one sorted by class pointer. The
 * look-ups here read those tables or walk parent classes by name, and the service table passes
 * some of them to other code. The tables hold raw class pointers, so they must be rebuilt after
 * each load of the assemblies.
 */
#include "script/manager/ScriptObjectWrappers.h"

#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptHelperService.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "core/script/ScriptRuntimeApi.h"
#include "scene/script/ScriptComponent.h"
#include "scene/script/ScriptWrappers.h"
#include "script/manager/ScriptManager.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{

// The engine assembly's namespaces that hold wrapper classes, in search order.
const char* const kWrapperNamespaces[6] = {kCoreNamespaceMain, kCoreNamespaceF, kCoreNamespaceC,
                                           kCoreNamespaceD,    kCoreNamespaceE, kCoreNamespaceB};
// The engine-assembly classes paired with built-in types, and the built-in ids.
constexpr const char* kBuiltinPairedClasses[2] = {"LayerMask", "Keyframe"};
// Matched by position with the names above: LayerMask goes to the first id, Keyframe to the one
// two further on.
constexpr int32_t kBuiltinPairedIds[2] = {kFirstBuiltinClassId, kFirstBuiltinClassId + 2};
// Common-block words 11, 9 and 22 (core classes 9, 7 and 20), and their built-in ids.
constexpr int kBuiltinCoreClassIndices[3] = {9, 7, 20};
// Several classes may share one native type: core classes 9 and 7, UInt32 and Int32, both take the
// first id, and 20, Single, takes the third.
constexpr int32_t kBuiltinCoreIds[3] = {kFirstBuiltinClassId, kFirstBuiltinClassId, kFirstBuiltinClassId + 2};

const TypeInfo* RootType()
{
    return SceneObject::GetClassTypeInfo();
}

ScriptClass* ServiceClassOfClassIndex(int32_t classIndex)
{
    TypeRegistry* registry = GetTypeRegistry();
    return registry ? GetScriptClassForType(registry->GetClassByIndex(classIndex)) : nullptr;
}

const ScriptClassServices kWrapperServices = {
    &ServiceClassOfClassIndex,
    &InvokeCoreHelperReturningClass,
    &GetScriptClassForType,
    &GetOrCreateScriptObjectOfObject,
};

} // namespace

// Uninstalling first checks that this table is the one in place, so services installed by other
// code are left alone.
void InstallScriptObjectWrappers(bool install)
{
    if (install)
        SetScriptClassServices(&kWrapperServices);
    else if (GetScriptClassServices() == &kWrapperServices)
        SetScriptClassServices(nullptr);
}

// The cast to unsigned lets one comparison reject both ends: an index of -1 becomes 4294967295 and
// fails the size test. Null also when the table has not been built yet.
ScriptClass* GetScriptClassForType(const TypeInfo* type)
{
    ScriptManager* manager = GetScriptManagerObject();
    if (!type || !manager)
        return nullptr;
    const auto& map = manager->ScriptClassByNativeClass();
    return uint32_t(type->classIndex) < map.size() ? map[size_t(type->classIndex)] : nullptr;
}

// Climbs from the type to its nearest ancestor with an entry. The loop ends before the root is
// looked up, so asking for the root itself gives null.
ScriptClass* FindScriptClassForType(const TypeInfo* type)
{
    for (; type && type != RootType(); type = type->parent)
    {
        if (ScriptClass* klass = GetScriptClassForType(type))
            return klass;
    }
    return nullptr;
}

// Returns the script object already attached, or makes a wrapper of the nearest paired class.
ScriptObject* GetOrCreateScriptObjectOfObject(SceneObject* object)
{
    if (!object)
        return nullptr;
    if (ScriptObject* cached = object->GetScriptObject())
        return cached;
    TypeRegistry* registry = GetTypeRegistry();
    const TypeInfo* type = registry ? registry->GetClassByIndex(int32_t(object->GetClassIndex())) : nullptr;
    // Script components get no generic wrapper here; without an attached script object the answer
    // for them is null.
    if (!type || type->IsDerivedFrom(ScriptComponent::GetClassTypeInfo()))
        return nullptr;
    ScriptClass* klass = FindScriptClassForType(type);
    return klass ? NewScriptWrapper(klass, object) : nullptr;
}

ScriptObject* GetOrCreateScriptObjectById(InstanceId id)
{
    return GetOrCreateScriptObjectOfObject(ObjectRef::Get(id));
}

// Gives 0 both for a null wrapper and for one that no longer has a native object.
InstanceId ScriptObjectInstanceId(ScriptObject* wrapper)
{
    if (!wrapper)
        return 0;
    const SceneObject* native = static_cast<const SceneObject*>(GetScriptWrapperTarget(wrapper));
    return native ? native->GetInstanceId() : 0;
}

// Climbs the script class's parents until a name matches a registered native type, so a project
// class resolves to the engine class it extends. Null for classes outside the engine's object
// hierarchy.
const TypeInfo* FindNativeTypeForScriptClass(ScriptClass* klass)
{
    const CoreScriptClassTable& core = CoreScriptClasses();
    if (!klass || !ScriptClassExtends(klass, core.EngineObjectClass))
        return nullptr;
    TypeRegistry* registry = GetTypeRegistry();
    if (!registry)
        return nullptr;
    const bool script = ScriptClassExtends(klass, core.ComponentScriptClass) ||
                        ScriptClassExtends(klass, core.NonComponentScriptClass);
    const TypeInfo* scriptComponent = ScriptComponent::GetClassTypeInfo();
    for (ScriptClass* current = klass; current; current = GetScriptParentClass(current))
    {
        const char* name = GetScriptClassName(current);
        const char* nameSpace = GetScriptClassNamespace(current);
        // One engine class has a different name on the native side, so its name is swapped before
        // the registry is asked.
        if (name && nameSpace && std::strcmp(nameSpace, kEngineScriptNamespace) == 0 &&
            std::strcmp(name, kRenamedScriptClassName) == 0)
            name = kRenamedNativeClassName;
        const TypeInfo* type = name ? registry->FindByName(name, false) : nullptr;
        // Both sides must agree on being a script. If a project component happens to share its
        // name with a built-in type that is no script component, that match is passed over and the
        // search goes on with the parent.
        if (type && type->IsDerivedFrom(scriptComponent) == script)
            return type;
    }
    return nullptr;
}

// The caller must supply count entries in objects. Null when the array cannot be made.
ScriptObject* NewScriptObjectArray(ScriptObject* const* objects, uint32_t count, ScriptClass* elementClass)
{
    ScriptObject* array = NewScriptArray(elementClass, int32_t(kScriptReferenceSize), count);
    if (!array)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        SetScriptArrayElementRef(array, i, objects[i]);
    return array;
}

// The holder's first bytes must be a script handle, either null or one made earlier. A live target
// is returned as it is; otherwise a new object is made, kept by a strong handle and pointed back
// at the holder.
ScriptObject* GetOrCreateCompanionObject(void* holder, ScriptClass* klass)
{
    if (!holder)
        return nullptr;
    ScriptHandle handle;
    std::memcpy(&handle, holder, sizeof handle);
    if (handle != kNullScriptHandle)
    {
        if (ScriptObject* live = GetScriptHandleTarget(handle))
            return live;
        // The handle outlived its target. It is freed and the null written back at once, so that a
        // failure to make the new object does not leave a freed handle in the holder.
        FreeScriptHandle(handle);
        handle = kNullScriptHandle;
        std::memcpy(holder, &handle, sizeof handle);
    }
    ScriptObject* object = NewScriptObject(klass);
    if (!object)
        return nullptr;
    handle = NewStrongScriptHandle(object);
    std::memcpy(holder, &handle, sizeof handle);
    SetScriptWrapperTarget(object, holder);
    return object;
}

// The first namespace in the list that has the name wins, so the order of kWrapperNamespaces
// decides between equal names.
ScriptClass* FindEngineScriptClass(const char* name)
{
    if (!name)
        return nullptr;
    for (const char* nameSpace : kWrapperNamespaces)
    {
        if (ScriptClass* klass = FindScriptClassByName(kEngineAssemblyFileName, nameSpace, name))
            return klass;
    }
    return nullptr;
}

// Starts with the type itself and climbs through the root. A class of the right name that does not
// derive from base is passed over.
ScriptClass* FindEngineScriptClassForType(const TypeInfo* type, ScriptClass* base)
{
    for (; type; type = type->parent)
    {
        ScriptClass* klass = FindEngineScriptClass(type->name);
        if (klass && ScriptClassIsSubclassOf(klass, base))
            return klass;
    }
    return nullptr;
}

const TypeInfo* FindNativeTypeInMap(ScriptClass* klass)
{
    ScriptManager* manager = GetScriptManagerObject();
    if (!manager || !klass)
        return nullptr;
    const auto& pairs = manager->NativeClassByScriptClass();
    // Needs the pairs sorted by address with this same comparison, as RebuildScriptClassMaps
    // leaves them. lower_bound gives the first pair not below the key, so equality is tested
    // afterwards.
    const auto found = std::lower_bound(pairs.begin(), pairs.end(), klass, [](const auto& pair, ScriptClass* key) {
        return uintptr_t(pair.first) < uintptr_t(key);
    });
    return found != pairs.end() && found->first == klass ? found->second : nullptr;
}

namespace
{
// Goes up on each call of RebuildScriptClassMaps, including calls that return early, so a holder
// of an older number can tell that its looked-up classes may be out of date.
std::atomic<uint32_t> s_ClassMapGeneration{0};
} // namespace

uint32_t GetScriptClassMapGeneration()
{
    return s_ClassMapGeneration.load(std::memory_order_acquire);
}

// Fills both tables from nothing. Run it after the common class block is filled, since the core
// classes are taken from there.
void RebuildScriptClassMaps()
{
    s_ClassMapGeneration.fetch_add(1, std::memory_order_acq_rel);
    ScriptManager* manager = GetScriptManagerObject();
    TypeRegistry* registry = GetTypeRegistry();
    if (!manager)
        return;
    auto& forward = manager->ScriptClassByNativeClass();
    auto& backward = manager->NativeClassByScriptClass();
    const int32_t classCount = registry ? registry->GetClassCount() : 0;
    // One slot per registered class, so a class index is a direct position. Without a registry
    // both tables end up empty.
    forward.assign(size_t(classCount), nullptr);
    backward.clear();
    if (!registry)
        return;
    ScriptClass* engineObject = FindScriptClassByName(kEngineAssemblyFileName, kEngineScriptNamespace, "Object");
    // The registry's table in class-index order holds every registered class, root first.
    for (int32_t index = 0; index < classCount; ++index)
    {
        const TypeInfo* type = registry->GetClassByIndex(index);
        if (!type)
            continue;
        ScriptClass* named = FindEngineScriptClass(type->name);
        const bool derives = named && ScriptClassIsSubclassOf(named, engineObject);
        ScriptClass* entry = derives ? named : nullptr;
        // A type without a script class of its own borrows the nearest ancestor's. This goes into
        // the forward table only; the backward one takes direct name matches, so a class leads
        // back to the type it is named after and not to some descendant.
        if (!entry && type->parent)
            entry = FindEngineScriptClassForType(type->parent, engineObject);
        forward[size_t(index)] = entry;
        if (derives)
        {
            backward.emplace_back(named, type);
            SetScriptClassUserData(named, const_cast<TypeInfo*>(type));
        }
    }
    // These pairs are added to the backward table alone, without a forward entry or user data on
    // the class.
    for (int i = 0; i < 2; ++i)
    {
        ScriptClass* klass = FindEngineScriptClass(kBuiltinPairedClasses[i]);
        const TypeInfo* builtin = registry->FindById(kBuiltinPairedIds[i]);
        if (klass && builtin)
            backward.emplace_back(klass, builtin);
    }
    const CommonClassBlock& common = manager->GetCommonClasses();
    for (int i = 0; i < 3; ++i)
    {
        ScriptClass* klass = common.coreClasses[kBuiltinCoreClassIndices[i]];
        const TypeInfo* builtin = registry->FindById(kBuiltinCoreIds[i]);
        if (klass && builtin)
            backward.emplace_back(klass, builtin);
    }
    // The stable sort keeps pairs of the same class in the order they were added, and unique then
    // keeps the first, so a pair from the registry loop wins over a built-in one. Both steps
    // compare the class only.
    std::stable_sort(backward.begin(), backward.end(),
                     [](const auto& a, const auto& b) { return uintptr_t(a.first) < uintptr_t(b.first); });
    backward.erase(std::unique(backward.begin(), backward.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   backward.end());
}
