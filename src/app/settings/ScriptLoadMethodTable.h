#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "object/ManagerTable.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>
#include <vector>

class WakeBuckets;

constexpr int32_t kScriptLoadMethodTableClassId = 300;
constexpr int16_t kScriptLoadMethodTableVersion = 1;
constexpr MemoryCategory kLoadMethodListCategory = MemoryCategory(12);
// The scene loads whose methods run; the others call nothing.
constexpr int32_t kLoadMethodModeA = 2;
constexpr int32_t kLoadMethodModeB = 4;

// A script class, naming its assembly and namespace by index.
struct LoadMethodClass
{
    int32_t assemblyIndex = 0;
    int32_t namespaceIndex = 0;
    String className;
    int32_t reservedValue0 = 0;
    int32_t reservedValue1 = 0;
    bool reservedFlag = false;
};

// A static method, naming its class by index.
struct LoadMethodEntry
{
    int32_t classIndex = 0;
    String methodName;
    int32_t reservedValue = 0;
};

// What the table reaches in the script runtime: call the static method of
// that name (any parameter count) of the class, with no target and no
// arguments. A class or method the runtime does not know is skipped without a
// message; a managed exception is logged by the call and the caller goes on.
struct ScriptLoadMethodHooks
{
    void (*invokeStatic)(const char* assemblyName, const char* namespaceName, const char* className,
                         const char* methodName) = nullptr;
};
ScriptLoadMethodHooks& GetScriptLoadMethodHooks();

// The global manager of slot 19: static script methods that run whenever a
// scene has been loaded, one pair of lists before its objects are woken and
// one pair after.
class ScriptLoadMethodTable : public GlobalManager
{
    GANNET_CLASS(ScriptLoadMethodTable, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    template <class T> using List = std::vector<T, StandardAllocator<T, kLoadMethodListCategory>>;

    ScriptLoadMethodTable(MemoryCategory category = MemoryCategory::Default, int32_t creationMode = 0)
        : GlobalManager(category, creationMode)
    {
    }

    // Type hooks: the scene-loaded callbacks are added once and removed at shutdown.
    static void InitType() { RegisterSceneCallbacks(); }
    static void CleanupType() { UnregisterSceneCallbacks(); }
    static void RegisterSceneCallbacks();
    static void UnregisterSceneCallbacks();
    static void OnSceneLoadedBeforeWake(int32_t scene, WakeBuckets* loadedObjects, int32_t mode);
    static void OnSceneLoadedAfterWake(int32_t scene, WakeBuckets* loadedObjects, int32_t mode);

    // Calls the methods at the indices in order; an index outside its list
    // (a corrupt file) skips the entry.
    void CallMethods(const List<int32_t>& indices) const;

    template <class Pass> void Transfer(Pass& pass);

    List<String> assemblyNames;
    List<String> namespaceNames;
    List<LoadMethodClass> classes;
    List<LoadMethodEntry> methods;
    List<int32_t> beforeWakeMethodsPrimary;
    List<int32_t> afterWakeMethodsPrimary;
    List<int32_t> beforeWakeMethodsSecondary;
    List<int32_t> afterWakeMethodsSecondary;
};

template <class Pass> void ScriptLoadMethodTable::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        pass.SetVersion(kScriptLoadMethodTableVersion);
        TransferStringArray(pass, assemblyNames, "assemblyNames");
        TransferStringArray(pass, namespaceNames, "namespaceNames");
        pass.Align();
        TransferArray(pass, classes, "classes", 24, 0, [](Pass& p, LoadMethodClass& c) {
            if (!p.BeginComposite(kArrayElementFieldName, "LoadMethodClass", &c, 0))
                return;
            TransferField(p, c.assemblyIndex, "assemblyIndex");
            TransferField(p, c.namespaceIndex, "namespaceIndex");
            p.Align();
            TransferString(p, c.className, "className");
            p.Align();
            TransferField(p, c.reservedValue0, "reservedValue0");
            TransferField(p, c.reservedValue1, "reservedValue1");
            p.Align();
            TransferField(p, c.reservedFlag, "reservedFlag");
            p.Align();
            p.EndComposite();
        });
        pass.Align();
        TransferArray(pass, methods, "methods", 12, 0, [](Pass& p, LoadMethodEntry& m) {
            if (!p.BeginComposite(kArrayElementFieldName, "LoadMethodEntry", &m, 0))
                return;
            TransferField(p, m.classIndex, "classIndex");
            TransferString(p, m.methodName, "methodName");
            p.Align();
            TransferField(p, m.reservedValue, "reservedValue");
            p.Align();
            p.EndComposite();
        });
        pass.Align();
        TransferInt32Array(pass, beforeWakeMethodsPrimary, "beforeWakeMethodsPrimary");
        TransferInt32Array(pass, afterWakeMethodsPrimary, "afterWakeMethodsPrimary");
        TransferInt32Array(pass, beforeWakeMethodsSecondary, "beforeWakeMethodsSecondary");
        TransferInt32Array(pass, afterWakeMethodsSecondary, "afterWakeMethodsSecondary");
        pass.Align();
        pass.Align();
    }
}
