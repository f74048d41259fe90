#include "script/manager/ScriptTransferSteps.h"
#include "resources/objects/ComponentScriptRecords.h"
#include "network/WebRequest.h"
#include "resources/AsyncLoader.h"
#include "scene/script/Coroutine.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptClassRecord.h"
#include "script/manager/ScriptManager.h"
#include "core/script/ScriptRuntimeApi.h"
#include "core/script/ScriptRuntimeTypes.h"
#include "app/settings/ScriptLoadMethodTable.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptThreads.h"

// The script component reaches class records, script assets and the manager's
// class-to-asset map through this table.

namespace
{

ScriptClassRecord* GetOrCreateRecord(ScriptClass* klass, bool flag, SceneObject* owner, int32_t order)
{
    return GetOrCreateScriptClassRecord(klass, flag, owner, order);
}

void AddRecordReference(ScriptClassRecord* record)
{
    record->AddReference();
}

void ReleaseRecord(ScriptClassRecord* record)
{
    record->Release();
}

ScriptClassRecordView ViewRecord(const ScriptClassRecord* record)
{
    ScriptClassRecordView view;
    view.klass = record->klass;
    view.methods = &record->methods;
    view.kind = record->kind;
    view.restricted = record->restricted;
    view.marked = record->marked;
    view.executionOrder = record->executionOrder;
    return view;
}

SceneObject* CastAsset(SceneObject* object)
{
    return AsScriptAsset(object);
}

ScriptClassRecord* AssetRecord(SceneObject* object)
{
    ScriptAsset* asset = AsScriptAsset(object);
    if (!asset)
        return nullptr;
    if (!asset->GetClassRecord())
        asset->Rebind();
    return asset->GetClassRecord();
}

uint8_t AssetFlag(SceneObject* object)
{
    ScriptAsset* asset = AsScriptAsset(object);
    return asset ? asset->GetFlag() : 0;
}

int32_t AssetOrder(SceneObject* object)
{
    ScriptAsset* asset = AsScriptAsset(object);
    return asset ? asset->GetExecutionOrder() : 0;
}

void ReleaseAssetRecord(SceneObject* object)
{
    if (ScriptAsset* asset = AsScriptAsset(object))
        asset->ReleaseClassRecord();
}

String AssetFullClassName(SceneObject* object)
{
    ScriptAsset* asset = AsScriptAsset(object);
    return asset ? asset->GetFullClassName() : String();
}

SceneObject* FindAssetForClass(ScriptClass* klass)
{
    ScriptManager* manager = GetScriptManagerObject();
    return manager ? manager->FindScriptAssetByClass(klass) : nullptr;
}

ScriptClass* BoxedClass(int32_t typeKind)
{
    ScriptManager* manager = GetScriptManagerObject();
    if (!manager)
        return nullptr;
    const CommonClassBlock& common = manager->GetCommonClasses();
    switch (typeKind)
    {
    case kScriptTypeInt32:
        return common.Int32();
    case kScriptTypeFloat:
        return common.Single();
    case kScriptTypeDouble:
        return common.coreClasses[12];
    default:
        return nullptr;
    }
}

ScriptClass* EnumeratorClass()
{
    ScriptManager* manager = GetScriptManagerObject();
    return manager ? manager->GetCommonClasses().Enumerator() : nullptr;
}

const ScriptComponentServices kServices = {
    &GetOrCreateRecord, &AddRecordReference, &ReleaseRecord,     &ViewRecord,        &CastAsset,
    &AssetRecord,       &AssetFlag,          &AssetOrder,        &ReleaseAssetRecord, &AssetFullClassName,
    &FindAssetForClass, &BoxedClass,         &EnumeratorClass,
};

// Component creation reads the records (script assets) of script classes
// through this table.
const ComponentScriptRecordHooks kRecordHooks = {
    [](ScriptClass* klass) -> SceneObject* { return FindAssetForClass(klass); },
    [](const char* name) -> SceneObject* {
        ScriptManager* manager = GetScriptManagerObject();
        return manager && name ? manager->FindScriptAssetByClassName(String(name)) : nullptr;
    },
    [](SceneObject* record) -> ScriptClass* {
        ScriptClassRecord* bound = AssetRecord(record);
        return bound ? bound->klass : nullptr;
    },
    [](SceneObject* record) -> int32_t {
        ScriptClassRecord* bound = AssetRecord(record);
        return bound ? bound->kind : kScriptKindUndetermined;
    },
    &AssetFlag,
    &AssetFullClassName,
};

// Coroutines wait for the loader's asynchronous operations through these.
AsyncOperation* Operation(void* operation)
{
    return static_cast<AsyncOperation*>(operation);
}

const CoroutineOperationHooks kOperationHooks = {
    [](void* operation) { return Operation(operation)->IsDone(); },
    [](void* operation) { return Operation(operation)->HasCompletionCallback(); },
    [](void* operation, void (*callback)(SceneObject*, void*), SceneObject* owner, void* userData,
       void (*cleanup)(void*)) { Operation(operation)->SetCallbacks(callback, owner, userData, cleanup); },
    [](void* operation) { Operation(operation)->SetCallbacks(nullptr, nullptr, nullptr, nullptr); },
    [](void* operation) { Operation(operation)->Retain(); },
    [](void* operation) { Operation(operation)->Release(); },
    // The resume runs in the first frame after the request ends, however it ended.
    [](void* request, void (*callback)(SceneObject*, void*), SceneObject* owner, void* userData,
       void (*cleanup)(void*)) {
        static_cast<WebRequestOperation*>(request)->SetCompletionCallback(callback, owner, userData, cleanup);
    },
};

// The loader thread reads script classes while it loads scenes: it attaches
// to the domain that was current when it started, and detaches as it ends.
const LoaderScriptHooks kLoaderHooks = {
    []() -> void* { return GetScriptRuntimeApi().GetCurrentDomain ? GetScriptDomain() : nullptr; },
    [](void* domain) {
        if (domain)
            AttachScriptThread(static_cast<ScriptDomain*>(domain));
    },
    [] {
        if (GetScriptRuntimeApi().GetCurrentDomain)
        {
            if (ScriptThread* thread = GetCurrentScriptThread())
                DetachScriptThread(thread);
        }
    },
};

} // namespace

void InstallScriptComponentServices(bool install)
{
    GetLoaderScriptHooks() = install ? kLoaderHooks : LoaderScriptHooks();
    GetScriptLoadMethodHooks().invokeStatic = install ? &InvokeNamedStaticScriptMethod : nullptr;
    SetScriptComponentServices(install ? &kServices : nullptr);
    SetComponentScriptRecordHooks(install ? &kRecordHooks : nullptr);
    InstallScriptFieldTransfers(install);
    SetCoroutineOperationHooks(install ? &kOperationHooks : nullptr);
}
