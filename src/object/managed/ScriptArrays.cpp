/*
 * Makes managed arrays through the script runtime's function table and checks that the header's
 * inline accessors agree with the runtime's own array layout. The creation functions fetch the
 * current domain at each call and need a loaded runtime; only the reference store also works
 * without one.
 */
#include "object/managed/ScriptArrays.h"

#include "object/managed/ScriptClasses.h"
#include "core/script/ScriptRuntimeApi.h"

ScriptObject* NewScriptArray(ScriptClass* elementClass, int32_t, uint32_t length)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return api.NewArray(api.GetCurrentDomain(), elementClass, length);
}

namespace
{

// Reads one length per dimension, so lengths must hold at least rank entries.
ScriptObject* NewArrayOfRank(ScriptClass* elementClass, uint32_t rank, uintptr_t* lengths)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    ScriptClass* arrayClass = api.GetArrayClass(elementClass, rank);
    return api.NewArrayWithBounds(api.GetCurrentDomain(), arrayClass, lengths, nullptr);
}

} // namespace

ScriptObject* NewScriptArray2D(ScriptClass* elementClass, int32_t, uint32_t length0, uint32_t length1)
{
    uintptr_t lengths[2] = {length0, length1};
    return NewArrayOfRank(elementClass, 2, lengths);
}

ScriptObject* NewScriptArray3D(ScriptClass* elementClass, int32_t, uint32_t length0, uint32_t length1,
                               uint32_t length2)
{
    uintptr_t lengths[3] = {length0, length1, length2};
    return NewArrayOfRank(elementClass, 3, lengths);
}

ScriptClass* GetScriptArrayClass(ScriptClass* elementClass, uint32_t rank)
{
    return GetScriptRuntimeApi().GetArrayClass(elementClass, rank);
}

int32_t GetScriptClassElementSize(ScriptClass* klass)
{
    return GetScriptRuntimeApi().GetElementSizeOfClass(klass);
}

int32_t GetScriptArrayElementSize(ScriptClass* arrayClass)
{
    return GetScriptRuntimeApi().GetArrayElementSize(arrayClass);
}

bool ScriptArrayLayoutMatchesRuntime()
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    ScriptClass* bytes = api.FindClass(api.GetCoreLibraryImage(), kCoreScriptNamespace, "Byte");
    constexpr uint32_t kLength = 3;
    ScriptObject* array = bytes ? api.NewArray(api.GetCurrentDomain(), bytes, kLength) : nullptr;
    // The length is compared first because the accessor used below asserts its index against it.
    if (!array || GetScriptArrayLengthUnchecked(array) != kLength)
        return false;
    for (uint32_t index = 0; index < kLength; ++index)
    {
        // Elements of one byte make the expected address the data offset plus the index, so
        // indices 0 to 2 check both the start of the data and the step.
        if (api.GetArrayElementAddress(array, 1, index) != ScriptArrayElementAddress(array, index, 1))
            return false;
    }
    return true;
}

void StoreScriptReference(ScriptObject** slot, ScriptObject* value)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    // The runtime's own store is preferred, as a collector could miss a reference written
    // directly.
    if (api.StoreReference)
        api.StoreReference(slot, value);
    else
        *slot = value;
}
