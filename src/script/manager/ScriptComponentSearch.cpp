#include "script/manager/ScriptComponentSearch.h"

#include "object/Entity.h"
#include "object/TransformBase.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptHandles.h"
#include "core/script/ScriptRuntimeTypes.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "object/types/TypeRegistry.h"

#include <cstring>

namespace
{

constexpr const char* kListItemsField = "_items";
constexpr const char* kListCountField = "_size";
constexpr const char* kListVersionField = "_version";

enum class TypeKind
{
    Native,
    Interface,
    Script,
};

// The native class a managed class stands for, from the word the class maps
// store in each paired class.
const TypeInfo* NativeTypeOfClass(ScriptClass* klass)
{
    const int32_t offset = GetScriptClassUserDataOffset();
    if (offset <= 0)
        return FindNativeTypeInMap(klass);
    const TypeInfo* type;
    std::memcpy(&type, reinterpret_cast<const char*>(klass) + offset, sizeof type);
    return type;
}

struct Matcher
{
    TypeKind kind;
    ScriptClass* klass;
    uint32_t first = 0;
    uint32_t count = 0;

    bool Matches(const Entity& entity, uint32_t index) const
    {
        const ComponentSlot& slot = entity.GetSlot(index);
        if (kind == TypeKind::Native)
            return uint32_t(slot.classIndex) - first < count;
        ScriptComponent* script = AsScriptComponent(slot.component);
        if (script)
        {
            ScriptClass* own = script->GetScriptClass();
            return kind == TypeKind::Script ? ScriptClassExtends(own, klass) : ScriptClassIsSubclassOf(own, klass);
        }
        if (kind == TypeKind::Script)
            return false;
        // An interface that the wrapper class of a native component implements.
        return ScriptClassIsSubclassOf(FindScriptClassForType(slot.component->GetTypeInfo()), klass);
    }
};

// One search's matcher and results: a single search keeps its one match
// aside, so that it allocates nothing.
struct Search
{
    Matcher matcher;
    const ComponentQuery& query;
    SceneObject* first = nullptr;
    DynamicArray<SceneObject*> found{MemoryCategory::Temporary};

    // False once a single search has its match.
    bool Collect(const Entity& entity)
    {
        for (uint32_t i = 0; i < entity.GetComponentCount(); ++i)
        {
            if (!matcher.Matches(entity, i))
                continue;
            if (query.single)
            {
                first = entity.GetComponentAtIndex(i);
                return false;
            }
            if (found.capacity() == found.size())
                found.Reserve(found.capacity() ? found.capacity() * 2 : kComponentSearchFirstCapacity);
            found.PushBack(entity.GetComponentAtIndex(i));
        }
        return true;
    }

    bool CollectChildren(TransformBase* transform)
    {
        if (!transform)
            return true;
        const int32_t children = transform->GetChildCount();
        for (int32_t i = 0; i < children; ++i)
        {
            TransformBase* child = transform->GetChildTransform(i);
            Entity* entity = child ? child->GetEntity() : nullptr;
            if (!entity || !(query.includeInactive || entity->IsEffectivelyActive()))
                continue;
            if (!Collect(*entity) || !CollectChildren(child))
                return false;
        }
        return true;
    }

    void Run()
    {
        Entity* entity = query.entity;
        if (!query.searchRelatives)
            Collect(*entity);
        else if (query.direction == kComponentSearchParents)
        {
            for (TransformBase* transform = entity->GetTransform(); entity;)
            {
                if ((query.includeInactive || entity->IsEffectivelyActive()) && !Collect(*entity))
                    break;
                transform = transform ? transform->GetParentTransform() : nullptr;
                entity = transform ? transform->GetEntity() : nullptr;
            }
        }
        else if (Collect(*entity))
            CollectChildren(entity->GetTransform());
    }
};

} // namespace

ScriptObject* FindComponentsByType(const ComponentQuery& query)
{
    if (!query.type)
        RaiseArgumentException("%s", kNullComponentTypeText);
    ScriptClass* klass = ClassFromTypeObject(query.type);
    Matcher matcher{TypeKind::Script, klass};
    if (const TypeInfo* native = klass ? NativeTypeOfClass(klass) : nullptr)
    {
        matcher.kind = TypeKind::Native;
        matcher.first = uint32_t(native->classIndex);
        matcher.count = uint32_t(native->descendantCount);
    }
    else if (klass && ScriptClassIsInterface(klass))
        matcher.kind = TypeKind::Interface;

    Search search{matcher, query};
    if (klass && query.entity)
        search.Run();
    DynamicArray<SceneObject*>& found = search.found;
    if (query.single)
        return search.first ? GetOrCreateScriptObject(search.first) : nullptr;
    ScriptClass* element = query.typedArray && klass ? klass : CoreScriptClasses().ComponentArrayElementClass;
    if (query.list)
    {
        FillListWithWrappers(query.list, element, found.data(), found.size());
        return nullptr;
    }
    ScriptObject* array = NewScriptArray(element, kScriptReferenceSize, found.size());
    if (array)
        FillArrayWithWrappers(array, found.data(), found.size(), 0);
    return array;
}

const TypeInfo* NativeTypeOfTypeObject(ScriptObject* type)
{
    if (!type)
        return nullptr;
    // Scripts ask for the same few types over and over: the last answer is
    // kept per thread, keyed by the runtime's type record (which does not move,
    // unlike the type object) and valid until the class maps are rebuilt.
    struct LastAnswer
    {
        const void* runtimeType = nullptr;
        uint32_t generation = 0;
        const TypeInfo* native = nullptr;
    };
    thread_local LastAnswer last;
    const void* runtimeType;
    std::memcpy(&runtimeType, reinterpret_cast<const char*>(type) + kScriptTypeObjectTypeOffset, sizeof runtimeType);
    const uint32_t generation = GetScriptClassMapGeneration();
    if (runtimeType && runtimeType == last.runtimeType && generation == last.generation)
        return last.native;
    ScriptClass* klass = ClassFromTypeObject(type);
    const TypeInfo* native = klass ? NativeTypeOfClass(klass) : nullptr;
    last = {runtimeType, generation, native};
    return native;
}

ScriptObject* GetComponentByType(Entity* entity, ScriptObject* type)
{
    ComponentQuery query;
    query.entity = entity;
    query.type = type;
    query.single = 1;
    return FindComponentsByType(query);
}

int32_t FillArrayWithWrappers(ScriptObject* array, SceneObject* const* objects, uint32_t count, uint32_t start)
{
    const uint32_t length = array ? GetScriptArrayLength(array) : 0;
    uint32_t index = start;
    for (uint32_t i = 0; i < count && index < length; ++i, ++index)
        SetScriptArrayElementRef(array, index, objects[i] ? GetOrCreateScriptObject(objects[i]) : nullptr);
    for (; index < length; ++index)
        SetScriptArrayElementRef(array, index, nullptr);
    return int32_t(count);
}

bool FillListWithWrappers(ScriptObject* list, ScriptClass* elementClass, SceneObject* const* objects, uint32_t count)
{
    ScriptClass* klass = list ? GetScriptObjectClass(list) : nullptr;
    ScriptField* itemsField = klass ? FindScriptField(klass, kListItemsField) : nullptr;
    ScriptField* countField = klass ? FindScriptField(klass, kListCountField) : nullptr;
    ScriptField* versionField = klass ? FindScriptField(klass, kListVersionField) : nullptr;
    if (!itemsField || !countField || !versionField)
        return false;
    char* base = reinterpret_cast<char*>(list);
    auto** itemsSlot = reinterpret_cast<ScriptObject**>(base + GetScriptFieldOffset(itemsField));
    ScriptObject* items = *itemsSlot;
    if (!items || GetScriptArrayLength(items) < count)
    {
        items = NewScriptArray(elementClass, kScriptReferenceSize, count);
        if (!items)
            return false;
        StoreScriptReference(itemsSlot, items);
    }
    FillArrayWithWrappers(items, objects, count, 0);
    int32_t value;
    std::memcpy(&value, base + GetScriptFieldOffset(versionField), sizeof value);
    ++value;
    std::memcpy(base + GetScriptFieldOffset(versionField), &value, sizeof value);
    const int32_t size = int32_t(count);
    std::memcpy(base + GetScriptFieldOffset(countField), &size, sizeof size);
    return true;
}
