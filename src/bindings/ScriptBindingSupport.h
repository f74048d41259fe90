#pragma once

#include "core/containers/String.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptNativeMethods.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptStrings.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "object/types/SceneObject.h"

#include <cstdint>
#include <cstring>

// What every binding family shares: its registration table, and how managed
// values cross into the engine and back. A binding converts its arguments,
// runs one engine operation and converts the result; a failure raises a
// managed exception (which never returns) before any engine state changes.

// A family's table: the managed method names ("Namespace.Class::Method")
// ending with a null entry, and the native functions in the same order.
// A table may mark entries as leaf native methods (see
// RegisterLeafNativeMethod) in a third parallel array; none are without one.
struct ScriptBindingTable
{
    const char* const* names;
    const void* const* functions;
    const bool* leaf = nullptr;
};

// Registers the table's pairs in index order up to the null name.
void RegisterScriptBindingTable(const ScriptBindingTable& table);
// The number of pairs before the null name.
uint32_t CountScriptBindings(const ScriptBindingTable& table);

// The receiver's native object; raises the null-reference exception (no
// message) for a null wrapper and for one whose native object is gone.
template <class T> T* GetNativeReceiver(ScriptObject* wrapper)
{
    void* native = wrapper ? GetScriptWrapperTarget(wrapper) : nullptr;
    if (!native)
        RaiseNullReference();
    return static_cast<T*>(native);
}
// An object argument used for the call: null for a null or unbound wrapper.
template <class T> T* GetNativeArgument(ScriptObject* wrapper)
{
    return wrapper ? static_cast<T*>(GetScriptWrapperTarget(wrapper)) : nullptr;
}
// An object argument the engine keeps: its id, 0 for a null or unbound wrapper.
inline InstanceId GetArgumentInstanceId(ScriptObject* wrapper)
{
    return ScriptObjectInstanceId(wrapper);
}

// An object result: null for null, the cached wrapper, else a new one of the
// class's script class; null for a class without one.
inline ScriptObject* ScriptObjectResult(SceneObject* object)
{
    return GetOrCreateScriptObject(object);
}
// The same for an object held as an id (0: null; loaded when not in memory).
inline ScriptObject* ScriptObjectResultById(InstanceId id)
{
    return GetOrCreateScriptObject(ObjectRef::Get(id));
}

// A string result, never null: text the runtime refuses gives an empty string.
inline ScriptObject* ScriptStringResult(const String& text)
{
    return NewScriptStringWithLength(text);
}

// A boolean argument is one byte, any non-zero value true.
inline bool ScriptBoolArgument(uint8_t value)
{
    return value != 0;
}
inline uint8_t ScriptBoolResult(bool value)
{
    return value ? 1 : 0;
}

// A new managed array of plain values copied in one block.
ScriptObject* NewScriptValueArray(ScriptClass* elementClass, int32_t elementSize, const void* values,
                                  uint32_t count);
// The script manager's string class (the core library's without a manager).
ScriptClass* ScriptStringClass();
// A new managed string array of the texts in order; null without a string class.
template <class List> ScriptObject* NewScriptStringArray(const List& strings)
{
    ScriptClass* stringClass = ScriptStringClass();
    ScriptObject* array =
        stringClass ? NewScriptArray(stringClass, kScriptReferenceSize, uint32_t(strings.size())) : nullptr;
    uint32_t i = 0;
    for (const String& text : strings)
    {
        if (!array)
            break;
        SetScriptArrayElementRef(array, i++, ScriptStringResult(text));
    }
    return array;
}
// A new managed array of the objects' wrappers, null entries kept null.
ScriptObject* NewScriptWrapperArray(ScriptClass* elementClass, SceneObject* const* objects, uint32_t count);
// Stores the wrappers of the objects the ids name into a reference array, in
// order and at most its length (an object not in memory is loaded; 0 and a
// gone object give null); the count written.
uint32_t FillScriptArrayFromIds(ScriptObject* array, const InstanceId* ids, uint32_t count);
// Copies at most the array's length of elements into a caller's array; the count written.
uint32_t CopyIntoScriptArray(ScriptObject* array, int32_t elementSize, const void* values, uint32_t count);

// The core library's growable list: its items array, count and version.
struct ScriptListLayout
{
    uint32_t itemsOffset = 0;
    uint32_t countOffset = 0;
    uint32_t versionOffset = 0;
};
// Read from the list's class; false when the class is not a list.
bool GetScriptListLayout(ScriptObject* list, ScriptListLayout& layout);
ScriptObject* GetScriptListItems(ScriptObject* list, const ScriptListLayout& layout);
int32_t GetScriptListCount(ScriptObject* list, const ScriptListLayout& layout);
// The list's item array, replaced by a new one of count elements of the
// class when it holds fewer (the old contents are not carried over); raises
// when the argument is not a list or cannot grow. Count and version are the
// caller's to store.
ScriptObject* GrowScriptListItems(ScriptObject* list, ScriptListLayout& layout, ScriptClass* elementClass,
                                  int32_t elementSize, uint32_t count);
// Output into a list: a new items array of exactly count elements when the
// current one is shorter, the values copied in, the count stored and the
// version raised by one. Returns the count.
int32_t StoreIntoScriptList(ScriptObject* list, ScriptClass* elementClass, int32_t elementSize, const void* values,
                            uint32_t count);

// The same with the objects' wrappers as the elements (null entries kept),
// each stored so that the collector sees it.
int32_t StoreWrappersIntoScriptList(ScriptObject* list, ScriptClass* elementClass, SceneObject* const* objects,
                                    uint32_t count);

// A new managed asynchronous operation (the core table's class) around the
// operation; the wrapper keeps the reference the caller hands over. Null when
// the engine assembly has no such class.
class AsyncOperation;
ScriptObject* NewScriptAsyncOperation(AsyncOperation* operation);

// Whether a callback can reach managed code: a script manager and a current domain.
bool IsScriptingAvailable();

// The constructor binding's work: the native object made for the new managed
// instance (category 50), registered, reset, prepared (when given), woken as
// made in code and bound.
SceneObject* ConstructNativeForScript(ScriptObject* instance, const TypeInfo* type,
                                      void (*prepare)(SceneObject& object) = nullptr);

// The runtime's UTF-8 copy of a managed string (a method name, say), freed
// with the scope; empty text for a null string.
class ScriptUtf8Text
{
public:
    explicit ScriptUtf8Text(ScriptObject* string)
        : m_Text(string ? GetScriptRuntimeApi().StringToUtf8(string) : nullptr)
    {
    }
    ~ScriptUtf8Text()
    {
        if (m_Text)
            GetScriptRuntimeApi().FreeRuntimeMemory(m_Text);
    }
    ScriptUtf8Text(const ScriptUtf8Text&) = delete;
    ScriptUtf8Text& operator=(const ScriptUtf8Text&) = delete;
    const char* Get() const { return m_Text ? m_Text : ""; }

private:
    char* m_Text;
};
