#pragma once

#include "core/script/ScriptRuntimeTypes.h"

#include <cassert>
#include <cstdint>
#include <cstring>

// Managed arrays: made by the script runtime, their count and elements read in
// place. Element addressing has no bounds test: callers check the index
// against GetScriptArrayLength first (debug builds assert it).

// A one-dimensional array of length elements of the class; the runtime knows
// the element size, so elementSize is not used.
ScriptObject* NewScriptArray(ScriptClass* elementClass, int32_t elementSize, uint32_t length);
ScriptObject* NewScriptArray2D(ScriptClass* elementClass, int32_t elementSize, uint32_t length0, uint32_t length1);
ScriptObject* NewScriptArray3D(ScriptClass* elementClass, int32_t elementSize, uint32_t length0, uint32_t length1,
                               uint32_t length2);
ScriptClass* GetScriptArrayClass(ScriptClass* elementClass, uint32_t rank);
// The bytes one value of the class takes as an array element.
int32_t GetScriptClassElementSize(ScriptClass* klass);
int32_t GetScriptArrayElementSize(ScriptClass* arrayClass);

inline uint32_t GetScriptArrayLengthUnchecked(ScriptObject* array)
{
    uint32_t count;
    std::memcpy(&count, reinterpret_cast<const char*>(array) + kScriptArrayCountOffset, sizeof count);
    return count;
}
// 0 for a null array.
inline uint32_t GetScriptArrayLength(ScriptObject* array)
{
    return array ? GetScriptArrayLengthUnchecked(array) : 0;
}

inline void* ScriptArrayElementAddress(ScriptObject* array, uint32_t index, int32_t elementSize)
{
    assert(index < GetScriptArrayLengthUnchecked(array));
    return reinterpret_cast<char*>(array) + kScriptArrayDataOffset + size_t(index) * size_t(elementSize);
}
inline ScriptObject** ScriptArrayElementRefAddress(ScriptObject* array, uint32_t index)
{
    return static_cast<ScriptObject**>(ScriptArrayElementAddress(array, index, kScriptReferenceSize));
}
inline ScriptObject* GetScriptArrayElementRef(ScriptObject* array, uint32_t index)
{
    return *ScriptArrayElementRefAddress(array, index);
}
// Stores a reference into a slot inside a managed object or array through the
// runtime's write barrier, which the collector needs to see it; a plain store
// while no runtime is loaded.
void StoreScriptReference(ScriptObject** slot, ScriptObject* value);
// Stores the reference into the reference field at fieldOffset bytes inside a
// managed object (counted from its start, header included).
inline void SetScriptObjectFieldRef(ScriptObject* object, uint32_t fieldOffset, ScriptObject* value)
{
    StoreScriptReference(reinterpret_cast<ScriptObject**>(reinterpret_cast<char*>(object) + fieldOffset), value);
}
// Stores the reference into the element; the element's address.
inline ScriptObject** SetScriptArrayElementRef(ScriptObject* array, uint32_t index, ScriptObject* object)
{
    ScriptObject** element = ScriptArrayElementRefAddress(array, index);
    StoreScriptReference(element, object);
    return element;
}

// Stores the reference into the reference field at fieldOffset bytes inside
// element index of an array of a value type whose elements take elementSize
// bytes; the field's address.
inline ScriptObject** SetScriptArrayElementFieldRef(ScriptObject* array, uint32_t index, int32_t elementSize,
                                                    uint32_t fieldOffset, ScriptObject* object)
{
    auto* element = static_cast<char*>(ScriptArrayElementAddress(array, index, elementSize));
    auto** field = reinterpret_cast<ScriptObject**>(element + fieldOffset);
    StoreScriptReference(field, object);
    return field;
}

// Whether the runtime lays arrays out as the inline accessors above read them:
// false when its own element address differs. Needs a running runtime.
bool ScriptArrayLayoutMatchesRuntime();
