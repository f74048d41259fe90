#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

class SceneObject;
class ScriptObject;

// No wake bucket of its own: the object store's fixed rules decide.
constexpr int32_t kNoWakeBucket = 14;
constexpr MemoryCategory kClassOrderCategory = MemoryCategory(50);

// Per runtime class index a wake bucket and an execution order; made at start-up
// once the class indices exist. Scripts change execution orders; until the script
// runtime exists every class answers "no bucket" and order 0.
class ClassOrderTable
{
public:
    explicit ClassOrderTable(int32_t classCount);

    int32_t WakeBucket(int32_t classIndex) const;
    // For a script behaviour its script's order, else the class's.
    int32_t ExecutionOrder(int32_t instanceId, int32_t classIndex) const;
    void SetWakeBucket(int32_t classIndex, int32_t bucket);
    void SetExecutionOrder(int32_t classIndex, int32_t order);

private:
    struct Entry
    {
        int32_t wakeBucket;
        int32_t executionOrder;
    };
    DynamicArray<Entry> m_Entries{kClassOrderCategory};
};

// Null until created.
ClassOrderTable* GetClassOrderTable();
void CreateClassOrderTable(int32_t classCount);
void DestroyClassOrderTable();

// The load order key of a script behaviour by its InstanceId (its script's
// execution order); installed by the script component class.
using ScriptBehaviourOrderKey = int32_t (*)(int32_t instanceId);
void SetScriptBehaviourOrderKey(ScriptBehaviourOrderKey key);

// The runtime class indices of the script component class and its descendants.
void SetScriptBehaviourClassRange(int32_t firstClassIndex, int32_t count);
bool IsScriptBehaviourClass(int32_t classIndex);
// The runtime class indices of the script asset class and its descendants.
void SetScriptAssetClassRange(int32_t firstClassIndex, int32_t count);

// What the script asset's library answers for the object store: installed
// with the script manager, absent before.
struct ScriptAssetHooks
{
    SceneObject* (*cast)(SceneObject* object);
    void (*bindToComponent)(SceneObject* component, SceneObject* script);
    void (*className)(SceneObject* object, char* out, uint32_t capacity);
};
// The table stays the caller's; null removes it.
void SetScriptAssetHooks(const ScriptAssetHooks* hooks);

// The object itself when its class (runtime index) is the script asset class or
// derived from it, else null.
SceneObject* ScriptObjectCast(SceneObject* object, int32_t classIndex);
// Drops the component's managed binding and binds the script asset's class;
// without a script runtime there is nothing to bind.
void BindScriptToComponent(SceneObject* component, SceneObject* script);
// The managed class name of a script asset (or of a script component's
// asset), with its namespace; empty without one.
void ScriptClassName(SceneObject* script, char* out, uint32_t capacity);
// The bytes of a managed instance up to the end of its last instance field,
// counted from the instance's start as field offsets are (the object header
// included): the block [instance, instance + size) holds every field the
// instance stores inline. 0 for null or without a script runtime.
int32_t ManagedInstanceDataSize(ScriptObject* instance);
// Manager slot 5; null before scripting is up.
SceneObject* GetScriptManager();
// The script manager registers itself here when made and clears it when it goes.
void SetScriptManagerObject(SceneObject* manager);
