/*
 * Shared helpers that let native bindings register themselves, build and fill managed arrays and
 * lists, and create engine objects for scripts. Plain values are copied in blocks, while object
 * references are stored one at a time through the runtime's setters. The list functions look up
 * the field offsets first, grow the backing array if it is too short, write the elements, and
 * update the count and version last. Failures either return null or false, or raise a script
 * exception, depending on the helper.
 */
#include "bindings/ScriptBindingSupport.h"

#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "core/script/ScriptRuntimeApi.h"
#include "scene/script/ScriptWrappers.h"
#include "script/manager/ScriptManager.h"
#include "object/types/TypeRegistry.h"

namespace
{

constexpr MemoryCategory kScriptMadeCategory = MemoryCategory(50);
constexpr int32_t kMadeInCodeMode = 4;
// The list's fields in the core library.
constexpr const char* kListItemsField = "_items";
constexpr const char* kListCountField = "_size";
constexpr const char* kListVersionField = "_version";

// The offset counts bytes from the start of the object, as GetScriptFieldOffset gives it. Use this
// for plain integers only; references go through the runtime's setters.
void WriteInt32(ScriptObject* object, uint32_t offset, int32_t value)
{
    std::memcpy(reinterpret_cast<char*>(object) + offset, &value, sizeof value);
}

int32_t ReadInt32(ScriptObject* object, uint32_t offset)
{
    int32_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(object) + offset, sizeof value);
    return value;
}

} // namespace

// Names, functions and the optional leaf flags share one index, and the first null name ends the
// table. A table without names registers nothing.
void RegisterScriptBindingTable(const ScriptBindingTable& table)
{
    for (uint32_t i = 0; table.names && table.names[i]; ++i)
    {
        if (table.leaf && table.leaf[i])
            RegisterLeafNativeMethod(table.names[i], table.functions[i]);
        else
            RegisterNativeMethod(table.names[i], table.functions[i]);
    }
}

uint32_t CountScriptBindings(const ScriptBindingTable& table)
{
    uint32_t count = 0;
    while (table.names && table.names[count])
        ++count;
    return count;
}

// Only for elements that hold no references, because the block copy tells the collector nothing.
// `elementSize` must be the element's size in bytes. Returns null if the array cannot be made; a
// count of 0 gives an empty array and never reads `values`.
ScriptObject* NewScriptValueArray(ScriptClass* elementClass, int32_t elementSize, const void* values, uint32_t count)
{
    ScriptObject* array = NewScriptArray(elementClass, elementSize, count);
    if (array && count)
        std::memcpy(ScriptArrayElementAddress(array, 0, elementSize), values, size_t(count) * size_t(elementSize));
    return array;
}

ScriptObject* NewScriptWrapperArray(ScriptClass* elementClass, SceneObject* const* objects, uint32_t count)
{
    ScriptObject* array = NewScriptArray(elementClass, kScriptReferenceSize, count);
    for (uint32_t i = 0; array && i < count; ++i)
    {
        // Stored one by one, so that the collector sees each reference.
        SetScriptArrayElementRef(array, i, objects[i] ? GetOrCreateScriptObject(objects[i]) : nullptr);
    }
    return array;
}

// Writes as many entries as fit and returns that number: 5 ids into an array of length 3 store the
// first 3 and return 3. With 2 ids, the third slot keeps its old content.
uint32_t FillScriptArrayFromIds(ScriptObject* array, const InstanceId* ids, uint32_t count)
{
    const uint32_t length = GetScriptArrayLength(array);
    const uint32_t written = count < length ? count : length;
    for (uint32_t i = 0; i < written; ++i)
        SetScriptArrayElementRef(array, i, ScriptObjectResultById(ids[i]));
    return written;
}

// Clips to the array's length like FillScriptArrayFromIds, but copies raw bytes, so it suits plain
// values and not references.
uint32_t CopyIntoScriptArray(ScriptObject* array, int32_t elementSize, const void* values, uint32_t count)
{
    const uint32_t length = GetScriptArrayLength(array);
    const uint32_t written = count < length ? count : length;
    if (written)
        std::memcpy(ScriptArrayElementAddress(array, 0, elementSize), values, size_t(written) * size_t(elementSize));
    return written;
}

// Accepts an object by its fields, not by its class name: all three must be found. On failure
// `layout` is left untouched.
bool GetScriptListLayout(ScriptObject* list, ScriptListLayout& layout)
{
    ScriptClass* klass = list ? GetScriptObjectClass(list) : nullptr;
    ScriptField* items = klass ? FindScriptField(klass, kListItemsField) : nullptr;
    ScriptField* count = klass ? FindScriptField(klass, kListCountField) : nullptr;
    ScriptField* version = klass ? FindScriptField(klass, kListVersionField) : nullptr;
    if (!items || !count || !version)
        return false;
    layout.itemsOffset = GetScriptFieldOffset(items);
    layout.countOffset = GetScriptFieldOffset(count);
    layout.versionOffset = GetScriptFieldOffset(version);
    return true;
}

// `layout` must have been filled from this list's class, since the offset is applied unchecked.
ScriptObject* GetScriptListItems(ScriptObject* list, const ScriptListLayout& layout)
{
    ScriptObject* items;
    std::memcpy(&items, reinterpret_cast<const char*>(list) + layout.itemsOffset, sizeof items);
    return items;
}

int32_t GetScriptListCount(ScriptObject* list, const ScriptListLayout& layout)
{
    return ReadInt32(list, layout.countOffset);
}

// Fills `layout` for the caller as well as returning the array to write into. It leaves the count
// and version alone, so the caller must set them after storing.
ScriptObject* GrowScriptListItems(ScriptObject* list, ScriptListLayout& layout, ScriptClass* elementClass,
                                         int32_t elementSize, uint32_t count)
{
    if (!GetScriptListLayout(list, layout))
        RaiseArgumentException("The list argument is not a list.");
    ScriptObject* items = GetScriptListItems(list, layout);
    // Old elements are not carried over, because the callers overwrite slots 0 to count - 1. The
    // new array has exactly `count` slots: storing 6 into a list with room for 4 allocates 6.
    if (GetScriptArrayLength(items) < count)
    {
        items = NewScriptArray(elementClass, elementSize, count);
        if (!items)
            RaiseInvalidOperation("The list could not be grown to %u elements.", count);
        // Goes through the runtime's setter, not a raw write, because the collector must learn of
        // the new reference.
        SetScriptObjectFieldRef(list, layout.itemsOffset, items);
    }
    return items;
}

// Replaces the list's contents rather than appending. A count of 0 leaves the array in place and
// sets the list's count to 0.
int32_t StoreIntoScriptList(ScriptObject* list, ScriptClass* elementClass, int32_t elementSize, const void* values,
                            uint32_t count)
{
    ScriptListLayout layout;
    ScriptObject* items = GrowScriptListItems(list, layout, elementClass, elementSize, count);
    if (count)
        std::memcpy(ScriptArrayElementAddress(items, 0, elementSize), values, size_t(count) * size_t(elementSize));
    WriteInt32(list, layout.countOffset, int32_t(count));
    // List enumerators in the core library compare this number, so raising it makes a running
    // foreach notice the change.
    WriteInt32(list, layout.versionOffset, ReadInt32(list, layout.versionOffset) + 1);
    return int32_t(count);
}

// The counterpart of StoreIntoScriptList for engine objects; a null entry is stored as a null
// element, so positions match `objects`.
int32_t StoreWrappersIntoScriptList(ScriptObject* list, ScriptClass* elementClass, SceneObject* const* objects,
                                    uint32_t count)
{
    ScriptListLayout layout;
    ScriptObject* items = GrowScriptListItems(list, layout, elementClass, kScriptReferenceSize, count);
    for (uint32_t i = 0; i < count; ++i)
        SetScriptArrayElementRef(items, i, objects[i] ? GetOrCreateScriptObject(objects[i]) : nullptr);
    WriteInt32(list, layout.countOffset, int32_t(count));
    WriteInt32(list, layout.versionOffset, ReadInt32(list, layout.versionOffset) + 1);
    return int32_t(count);
}

// On a null return the operation has been attached to nothing.
ScriptObject* NewScriptAsyncOperation(AsyncOperation* operation)
{
    ScriptClass* klass = CoreScriptClasses().AsyncOperationClass;
    ScriptObject* wrapper = klass ? NewScriptObject(klass) : nullptr;
    if (wrapper)
        SetScriptWrapperTarget(wrapper, operation);
    return wrapper;
}

// The function pointer is tested before it is called, so this can be asked before the runtime's
// entry points are filled in.
bool IsScriptingAvailable()
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return GetScriptManager() && api.GetCurrentDomain && api.GetCurrentDomain();
}

// A missing type, a type without a factory and a factory returning null all end in the same
// exception, before anything is registered.
SceneObject* ConstructNativeForScript(ScriptObject* instance, const TypeInfo* type,
                                      void (*prepare)(SceneObject& object))
{
    SceneObject* object = type && type->factory ? type->factory(kScriptMadeCategory, 0) : nullptr;
    if (!object)
        RaiseInvalidOperation("The engine object could not be made.");
    RegisterNewObject(object);
    object->Reset();
    // Runs after Reset, so its changes come on top of that call, and before WakeAfterLoad, so they
    // are in place when the object wakes.
    if (prepare)
        prepare(*object);
    object->WakeAfterLoad(kMadeInCodeMode);
    // Binding comes last, so `prepare` and WakeAfterLoad run before this function has tied the
    // object to `instance`.
    BindScriptObject(instance, object);
    return object;
}

// Prefers the class held by the script manager and looks it up by name only without one. Returns
// null when the runtime functions for that lookup are absent.
ScriptClass* ScriptStringClass()
{
    ScriptManager* manager = GetScriptManagerObject();
    if (ScriptClass* common = manager ? manager->GetCommonClasses().String() : nullptr)
        return common;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return api.FindClass && api.GetCoreLibraryImage ? api.FindClass(api.GetCoreLibraryImage(), "System", "String")
                                                     : nullptr;
}
