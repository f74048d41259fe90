#include "app/settings/ScriptLoadMethodTable.h"

#include "core/containers/EventCallbackLists.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ScriptLoadMethodTable)

namespace
{
constexpr int kBeforeWakeList = 5;
constexpr int kAfterWakeList = 6;
constexpr int32_t kSlot = 19;

template <class T> const T* At(const ScriptLoadMethodTable::List<T>& list, int32_t index)
{
    return index >= 0 && size_t(index) < list.size() ? &list[size_t(index)] : nullptr;
}

using IndexList = ScriptLoadMethodTable::List<int32_t>;

// The lists are copied before their methods run: a method may load another
// scene, and so come back here.
void CallCopies(IndexList ScriptLoadMethodTable::*first, IndexList ScriptLoadMethodTable::*second, int32_t mode)
{
    if (mode != kLoadMethodModeA && mode != kLoadMethodModeB)
        return;
    const auto* table = static_cast<const ScriptLoadMethodTable*>(GetManager(kSlot));
    if (!table)
        return;
    for (IndexList ScriptLoadMethodTable::*list : {first, second})
    {
        const IndexList copy(table->*list);
        table->CallMethods(copy);
    }
}
} // namespace

ScriptLoadMethodHooks& GetScriptLoadMethodHooks()
{
    static ScriptLoadMethodHooks hooks;
    return hooks;
}

void ScriptLoadMethodTable::RegisterSceneCallbacks()
{
    CallbackList* lists = GetEventCallbackLists().lists;
    lists[kBeforeWakeList].Register(&OnSceneLoadedBeforeWake, nullptr);
    lists[kAfterWakeList].Register(&OnSceneLoadedAfterWake, nullptr);
}

void ScriptLoadMethodTable::UnregisterSceneCallbacks()
{
    CallbackList* lists = GetEventCallbackLists().lists;
    lists[kBeforeWakeList].Unregister(&OnSceneLoadedBeforeWake);
    lists[kAfterWakeList].Unregister(&OnSceneLoadedAfterWake);
}

void ScriptLoadMethodTable::OnSceneLoadedBeforeWake(int32_t, WakeBuckets*, int32_t mode)
{
    CallCopies(&ScriptLoadMethodTable::beforeWakeMethodsPrimary, &ScriptLoadMethodTable::beforeWakeMethodsSecondary,
               mode);
}

void ScriptLoadMethodTable::OnSceneLoadedAfterWake(int32_t, WakeBuckets*, int32_t mode)
{
    CallCopies(&ScriptLoadMethodTable::afterWakeMethodsPrimary, &ScriptLoadMethodTable::afterWakeMethodsSecondary,
               mode);
}

void ScriptLoadMethodTable::CallMethods(const List<int32_t>& indices) const
{
    const ScriptLoadMethodHooks& hooks = GetScriptLoadMethodHooks();
    if (!hooks.invokeStatic)
        return;
    for (int32_t index : indices)
    {
        // The build writes only indices inside their lists; a corrupt file may not.
        const LoadMethodEntry* method = At(methods, index);
        const LoadMethodClass* klass = method ? At(classes, method->classIndex) : nullptr;
        const String* assembly = klass ? At(assemblyNames, klass->assemblyIndex) : nullptr;
        const String* space = klass ? At(namespaceNames, klass->namespaceIndex) : nullptr;
        if (!assembly || !space)
            continue;
        hooks.invokeStatic(assembly->c_str(), space->c_str(), klass->className.c_str(), method->methodName.c_str());
    }
}
