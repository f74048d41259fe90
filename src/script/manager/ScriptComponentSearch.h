#pragma once

#include "core/memory/DynamicArray.h"
#include "object/managed/ScriptClasses.h"

#include <cstdint>
#include <type_traits>

class Entity;
class SceneObject;
struct TypeInfo;

// The search behind the scripts' component look-ups by managed type: the type
// stands for a native component class, a script class or an interface; the
// entity alone, its children (depth first) or its parents are searched, and
// wrappers come back.
struct ComponentQuery
{
    Entity* entity = nullptr;
    ScriptObject* type = nullptr;
    ScriptObject* list = nullptr;
    uint8_t searchRelatives = 0;
    uint8_t single = 0;
    uint8_t includeInactive = 0;
    int32_t direction = 0;
    uint32_t typedArray = 0;
};
constexpr int32_t kComponentSearchChildren = 0;
constexpr int32_t kComponentSearchParents = 1;
constexpr uint32_t kComponentSearchFirstCapacity = 10;
constexpr const char* kNullComponentTypeText = "The type to search for must not be null.";

// Single: the wrapper found or null. All: a new array, or null when a list was
// given (it was filled). A null type raises the argument exception.
ScriptObject* FindComponentsByType(const ComponentQuery& query);
// The native component class a managed type stands for; null for a script
// class, an interface or a type the runtime does not know.
const TypeInfo* NativeTypeOfTypeObject(ScriptObject* type);
// The first component of the type on the entity alone.
ScriptObject* GetComponentByType(Entity* entity, ScriptObject* type);

// Stores the objects' wrappers from start on, nulls the rest of the array and
// returns the objects' count.
int32_t FillArrayWithWrappers(ScriptObject* array, SceneObject* const* objects, uint32_t count, uint32_t start);
// The same for a vector of native objects of one class (the one routine
// behind every binding that hands a list of objects to a script array).
template <class T>
int32_t FillScriptArrayFromVector(ScriptObject* array, const DynamicArray<T*>& objects, uint32_t start)
{
    static_assert(std::is_base_of_v<SceneObject, T>, "script arrays hold wrappers of scene objects");
    // The classes derive from SceneObject alone, so their pointers are SceneObject pointers.
    return FillArrayWithWrappers(array, reinterpret_cast<SceneObject* const*>(objects.data()), objects.size(), start);
}
// Into a managed list: a new items array of the element class when the list's
// is shorter, filled from 0, the version raised and the count set. False when
// the object is not a list.
bool FillListWithWrappers(ScriptObject* list, ScriptClass* elementClass, SceneObject* const* objects, uint32_t count);
