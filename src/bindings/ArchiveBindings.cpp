/*
 * Lets scripts load asset archives, read the dependency manifest and watch asynchronous
 * operations. A blocking load runs its operation, reads the id of the result and releases the
 * operation; an asynchronous one starts it and puts it into a script request object. Scripts then
 * follow that object through the operation functions or ask it for its result. Calls on a script
 * object first fetch the native object behind it, and asset loads refuse archives that hold scenes
 * only. Three pairs of name and function tables, each with its own register function, connect all
 * this to the script classes.
 */
#include "bindings/ArchiveBindings.h"

#include "core/log/LogMessage.h"
#include "resources/AsyncLoader.h"
#include "resources/DependencyManifest.h"
#include "resources/packages/AssetPackage.h"
#include "resources/packages/PackageLoadRequest.h"
#include "resources/packages/StreamedPackageLoadOperation.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptObjectWrappers.h"

#include <cstring>

namespace
{

constexpr MemoryCategory kArchiveRequestCategory = MemoryCategory(68);

// A load from script bytes: the decoder reads them until the load is done, so
// the request keeps its own copy.
class ArchiveMemoryLoad : public MemoryPackageLoadOperation
{
public:
    // Copies while the script array is still at hand. With a count of 0 the source pointer may be
    // null and is not read; if the buffer cannot be resized, nothing is copied.
    ArchiveMemoryLoad(uint32_t crc, const void* bytes, uint32_t count) : MemoryPackageLoadOperation(crc)
    {
        if (count && m_Bytes.ResizeUninitialized(count))
            std::memcpy(m_Bytes.data(), bytes, count);
    }
    // Points into the request's own copy, so it is valid for as long as the operation lives.
    const uint8_t* Bytes() const { return m_Bytes.data(); }
    uint32_t Count() const { return m_Bytes.size(); }

private:
    DynamicArray<uint8_t> m_Bytes{kArchiveRequestCategory};
};

AssetPackage* ArchiveOf(ScriptObject* self)
{
    return GetNativeReceiver<AssetPackage>(self);
}

// A request object of the engine assembly's class of that name, the plain
// operation class when the assembly has none.
ScriptObject* NewRequestObject(const char* className, AsyncOperation* operation)
{
    ScriptClass* klass = FindEngineScriptClass(className);
    if (!klass)
        return NewScriptAsyncOperation(operation);
    ScriptObject* request = NewScriptObject(klass);
    // The target is stored as an AsyncOperation pointer. OperationOf and RequestOf read it back as
    // that type, so the three must stay in step.
    if (request)
        SetScriptWrapperTarget(request, operation);
    return request;
}

// Gives the address of the first byte and sets the count. A null array and an empty one both give
// null and 0. The address points into the script array, so the bytes have to be copied before the
// array may go away.
const void* ByteArrayData(ScriptObject* bytes, uint32_t& count)
{
    count = bytes ? GetScriptArrayLength(bytes) : 0;
    return count ? ScriptArrayElementAddress(bytes, 0, 1) : nullptr;
}

ScriptObject* ArchiveResult(PackageLoadOperation* operation)
{
    // Read before the release, which may destroy the operation.
    const InstanceId id = operation->GetResultId();
    operation->Release();
    return ScriptObjectResultById(id);
}

// Turns native objects into a script array of wrappers whose element type is the engine's object
// class.
ScriptObject* ObjectArrayOf(const DynamicArray<SceneObject*>& objects)
{
    ScriptClass* klass = CoreScriptClasses().EngineObjectClass;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    // Before the engine assembly's table is built the elements are plain objects.
    if (!klass && api.FindClass && api.GetCoreLibraryImage)
        klass = api.FindClass(api.GetCoreLibraryImage(), kCoreScriptNamespace, "Object");
    // With no class to be found there is no array either: the script gets null, not an empty
    // array.
    return klass ? NewScriptWrapperArray(klass, objects.data(), objects.size()) : nullptr;
}

// Callers place this before the load and test no result: the exception is what stops them.
void RefuseSceneArchive(const AssetPackage& archive)
{
    if (archive.GetStoredFlag())
        RaiseInvalidOperation("This archive holds scenes only: its assets cannot be loaded, load its scenes instead.");
}

// Fetches the native operation behind a script object. A null object and one without a native
// operation raise the same exception, so callers use the result without a test.
AsyncOperation* OperationOf(ScriptObject* self)
{
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        RaiseScriptException("The asynchronous operation is null or has no native operation.");
    return static_cast<AsyncOperation*>(native);
}

template <class Request> Request* RequestOf(ScriptObject* self)
{
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        RaiseScriptException("The request is null or has no native request.");
    // Goes through AsyncOperation because the pointer was stored as that type; a direct cast from
    // void pointer to Request could give a wrong address if the base does not lie at its start.
    // The cast is unchecked, so the caller must name the class that fits the script object.
    return static_cast<Request*>(static_cast<AsyncOperation*>(native));
}

} // namespace

// ---- archives ----

ScriptObject* ArchiveLoadFromMemoryAsync(ScriptObject* bytes, uint32_t crc)
{
    uint32_t count = 0;
    const void* data = ByteArrayData(bytes, count);
    // The operation takes its own copy, so the script may change or drop its array while the load
    // runs.
    auto* operation = new ArchiveMemoryLoad(crc, data, count);
    // Invalid bytes finish the request at once, as failed.
    operation->LoadAsync(operation->Bytes(), operation->Count());
    // Not released here, unlike in ArchiveResult: the request object needs the operation after
    // this function returns.
    return NewRequestObject("AssetArchiveCreateRequest", operation);
}

// Shares the operation class with the asynchronous load but finishes before it returns, so the
// script gets the archive itself and no request.
ScriptObject* ArchiveLoadFromMemory(ScriptObject* bytes, uint32_t crc)
{
    uint32_t count = 0;
    const void* data = ByteArrayData(bytes, count);
    auto* operation = new ArchiveMemoryLoad(crc, data, count);
    operation->LoadNow(operation->Bytes(), operation->Count());
    return ArchiveResult(operation);
}

ScriptObject* ArchiveLoadFromFileAsync(ScriptObject* path, uint32_t crc, uint64_t offset)
{
    // The constructor takes the offset before the checksum, the reverse of the script's order.
    // Both are integers, so swapping them would still compile. The path is copied into a String
    // because the converted text ends with this statement.
    auto* operation = new FilePackageLoadOperation(String(ScriptUtf8Text(path).Get()), offset, crc);
    operation->LoadAsync();
    return NewRequestObject("AssetArchiveCreateRequest", operation);
}

ScriptObject* ArchiveLoadFromFile(ScriptObject* path, uint32_t crc, uint64_t offset)
{
    auto* operation = new FilePackageLoadOperation(String(ScriptUtf8Text(path).Get()), offset, crc);
    // Must be finished before ArchiveResult reads the id of the result.
    operation->LoadNow();
    return ArchiveResult(operation);
}

// Asking an unfinished request for its archive turns the load into a blocking one. The operation
// is not released, so the same request can be asked again.
ScriptObject* ArchiveRequestGetArchive(ScriptObject* request)
{
    auto* operation = RequestOf<PackageLoadOperation>(request);
    // The loader integrates finished loads on the main thread, which is this one.
    while (!operation->IsDone())
        GetAsyncLoader()->IntegrateOnMainThread();
    return ScriptObjectResultById(operation->GetResultId());
}

ScriptObject* ArchiveGetMainAsset(ScriptObject* self)
{
    return ScriptObjectResult(ArchiveOf(self)->LoadMainAsset());
}

// Reads the same flag that RefuseSceneArchive tests, so a script can ask first and avoid the
// exception.
uint8_t ArchiveIsStreamedSceneArchive(ScriptObject* self)
{
    return ScriptBoolResult(ArchiveOf(self)->GetStoredFlag());
}

uint8_t ArchiveContains(ScriptObject* self, ScriptObject* name)
{
    const AssetPackage* archive = ArchiveOf(self);
    // Names are looked up in lower case, so "Art/Tree" and "art/tree" find the same entry. The
    // keys of the container have to be in lower case for this to work.
    const String key = LowercaseString(String(ScriptUtf8Text(name).Get()));
    return ScriptBoolResult(archive->GetContainer().find(key) != archive->GetContainer().end());
}

ScriptObject* ArchiveLoadAsset(ScriptObject* self, ScriptObject* name, ScriptObject* type)
{
    const AssetPackage* archive = ArchiveOf(self);
    // Comes before the type check, so a scene archive reports itself even when the type is null
    // too.
    RefuseSceneArchive(*archive);
    // Raised here, before ClassFromTypeObject gets to see the type.
    RaiseIfNullArgument(type);
    return ScriptObjectResult(archive->LoadAsset(ScriptUtf8Text(name).Get(), ClassFromTypeObject(type)));
}

// Common part of the two asynchronous asset loads; the last parameter is their one difference,
// false for the asset alone and true with its sub-assets.
static ScriptObject* LoadAssetRequest(ScriptObject* self, ScriptObject* name, ScriptObject* type, bool all)
{
    AssetPackage* archive = ArchiveOf(self);
    RefuseSceneArchive(*archive);
    RaiseIfNullArgument(type);
    AssetPackageLoadRequest* request =
        AssetPackageLoadRequest::Create(archive, ScriptUtf8Text(name).Get(), ClassFromTypeObject(type), all);
    // When no request could be created the script gets null instead of a request object.
    return request ? NewRequestObject("AssetArchiveRequest", request) : nullptr;
}

ScriptObject* ArchiveLoadAssetAsync(ScriptObject* self, ScriptObject* name, ScriptObject* type)
{
    return LoadAssetRequest(self, name, type, false);
}

ScriptObject* ArchiveLoadAssetWithSubAssetsAsync(ScriptObject* self, ScriptObject* name, ScriptObject* type)
{
    return LoadAssetRequest(self, name, type, true);
}

ScriptObject* ArchiveLoadAssets(ScriptObject* self, ScriptObject* name, ScriptObject* type)
{
    const AssetPackage* archive = ArchiveOf(self);
    RefuseSceneArchive(*archive);
    RaiseIfNullArgument(type);
    // Needed just until the script array is built from it, hence the temporary memory category.
    DynamicArray<SceneObject*> found(MemoryCategory::Temporary);
    archive->LoadAssets(ScriptUtf8Text(name).Get(), ClassFromTypeObject(type), found);
    return ObjectArrayOf(found);
}

void ArchiveUnload(ScriptObject* self, uint8_t unloadAllLoadedObjects)
{
    AssetPackage::Unload(ArchiveOf(self), ScriptBoolArgument(unloadAllLoadedObjects));
}

ScriptObject* ArchiveGetAllAssetNames(ScriptObject* self)
{
    AssetPackage::StringList names;
    ArchiveOf(self)->ListAssetPaths(names);
    return NewScriptStringArray(names);
}

ScriptObject* ArchiveGetAllScenePaths(ScriptObject* self)
{
    AssetPackage::StringList paths;
    // Scene paths come from the archive's indexed paths, a separate list from the one behind
    // ArchiveGetAllAssetNames.
    ArchiveOf(self)->ListIndexedPaths(paths);
    return NewScriptStringArray(paths);
}

// Returns the first result of the request; AssetRequestGetAllAssets returns the whole list.
// Neither has a waiting loop like ArchiveRequestGetArchive, so a fetch before the end is handled
// by the native request.
ScriptObject* AssetRequestGetAsset(ScriptObject* request)
{
    return ScriptObjectResult(RequestOf<AssetPackageLoadRequest>(request)->GetFirst());
}

ScriptObject* AssetRequestGetAllAssets(ScriptObject* request)
{
    DynamicArray<SceneObject*> all(MemoryCategory::Temporary);
    RequestOf<AssetPackageLoadRequest>(request)->GetAll(all);
    return ObjectArrayOf(all);
}

// Clears the request's setting for results that are fetched early. No binding here sets it again.
void AssetRequestClearFlag(ScriptObject* request)
{
    RequestOf<AssetPackageLoadRequest>(request)->ClearLoadsOnEarlyFetch();
}

// Bound as FromName and answers null for any name.
ScriptObject* ArchiveFromNameStub(ScriptObject*)
{
    return nullptr;
}

// ---- the manifest ----

void ManifestGetArchiveHash(ScriptObject* self, ScriptObject* name, Hash128* out)
{
    const DependencyManifest* manifest = GetNativeReceiver<DependencyManifest>(self);
    const Hash128 hash = manifest->GetHash(ScriptUtf8Text(name).Get());
    // The hash is returned through the pointer, as the _ByRef ending of the script name says. A
    // null pointer drops it.
    if (out)
        *out = hash;
}

ScriptObject* ManifestGetAllArchives(ScriptObject* self)
{
    DependencyManifest::StringList names;
    GetNativeReceiver<DependencyManifest>(self)->GetAllNames(names);
    return NewScriptStringArray(names);
}

ScriptObject* ManifestGetAllArchivesWithVariant(ScriptObject* self)
{
    DependencyManifest::StringList names;
    // Asks for the manifest's listed names, while ManifestGetAllArchives asks for all of them.
    GetNativeReceiver<DependencyManifest>(self)->GetListedNames(names);
    return NewScriptStringArray(names);
}

ScriptObject* ManifestGetDirectDependencies(ScriptObject* self, ScriptObject* name)
{
    DependencyManifest::StringList names;
    GetNativeReceiver<DependencyManifest>(self)->GetDirectDependencies(ScriptUtf8Text(name).Get(), names);
    return NewScriptStringArray(names);
}

ScriptObject* ManifestGetAllDependencies(ScriptObject* self, ScriptObject* name)
{
    DependencyManifest::StringList names;
    GetNativeReceiver<DependencyManifest>(self)->GetAllDependencies(ScriptUtf8Text(name).Get(), names);
    return NewScriptStringArray(names);
}

// ---- asynchronous operations ----

uint8_t AsyncOperationIsDone(ScriptObject* self)
{
    return ScriptBoolResult(OperationOf(self)->IsDone());
}

int32_t AsyncOperationGetPriority(ScriptObject* self)
{
    return OperationOf(self)->GetPriority();
}

float AsyncOperationGetProgress(ScriptObject* self)
{
    return OperationOf(self)->GetProgress();
}

// Negative priorities become 0 with a log line: -5 is set as 0, 7 goes through unchanged. The
// check runs before the receiver is looked at, so the line is logged even if OperationOf then
// raises.
void AsyncOperationSetPriority(ScriptObject* self, int32_t priority)
{
    if (priority < 0)
    {
        LogMessage("A loading priority cannot be negative; 0 is used.", 0, __FILE__, __LINE__, 1);
        priority = 0;
    }
    OperationOf(self)->SetPriority(priority);
}

uint8_t AsyncOperationGetAllowActivation(ScriptObject* self)
{
    return ScriptBoolResult(OperationOf(self)->IsCompletionAllowed());
}

// Bound as set_allowSceneActivation; on the native side it is the permission to complete, held by
// the operation itself.
void AsyncOperationSetAllowActivation(ScriptObject* self, uint8_t allow)
{
    OperationOf(self)->SetCompletionAllowed(ScriptBoolArgument(allow));
}

int32_t AsyncOperationGetState(ScriptObject* self)
{
    return OperationOf(self)->GetState();
}

namespace
{

// Adjacent string literals are joined by the compiler, so ARCHIVE_NAME("Unload") becomes
// "GannetCore.AssetPackage::Unload". The argument must therefore be a literal.
#define ARCHIVE_NAME(method) "GannetCore.AssetPackage::" method
// Entry i is served by entry i of kArchiveFunctions, and both lists end with a null pointer. The
// names written out in full belong to the two request classes and not to the archive class.
const char* const kArchiveNames[] = {
    ARCHIVE_NAME("LoadFromMemoryAsync_Internal"),
    ARCHIVE_NAME("LoadFromMemory_Internal"),
    ARCHIVE_NAME("LoadFromFileAsync_Internal"),
    ARCHIVE_NAME("LoadFromFile_Internal"),
    "GannetCore.AssetArchiveCreateRequest::get_archive",
    ARCHIVE_NAME("get_mainAsset"),
    ARCHIVE_NAME("get_isStreamedSceneArchive"),
    ARCHIVE_NAME("Contains"),
    ARCHIVE_NAME("LoadAsset_Internal"),
    ARCHIVE_NAME("LoadAssetAsync_Internal"),
    ARCHIVE_NAME("LoadAssetWithSubAssetsAsync_Internal"),
    ARCHIVE_NAME("LoadAssets_Internal"),
    ARCHIVE_NAME("Unload"),
    ARCHIVE_NAME("GetAllAssetNames"),
    ARCHIVE_NAME("GetAllScenePaths"),
    "GannetCore.AssetArchiveRequest::get_asset",
    "GannetCore.AssetArchiveRequest::get_allAssets",
    "GannetCore.AssetArchiveRequest::ClearLoadOnEarlyFetch",
    ARCHIVE_NAME("FromName"),
    nullptr,
};
#undef ARCHIVE_NAME
// Kept in the order of kArchiveNames; an entry added or moved in one table has to be added or
// moved in the other.
const void* const kArchiveFunctions[] = {
    ScriptNativeMethod<&ArchiveLoadFromMemoryAsync>(),
    ScriptNativeMethod<&ArchiveLoadFromMemory>(),
    ScriptNativeMethod<&ArchiveLoadFromFileAsync>(),
    ScriptNativeMethod<&ArchiveLoadFromFile>(),
    ScriptNativeMethod<&ArchiveRequestGetArchive>(),
    ScriptNativeMethod<&ArchiveGetMainAsset>(),
    ScriptNativeMethod<&ArchiveIsStreamedSceneArchive>(),
    ScriptNativeMethod<&ArchiveContains>(),
    ScriptNativeMethod<&ArchiveLoadAsset>(),
    ScriptNativeMethod<&ArchiveLoadAssetAsync>(),
    ScriptNativeMethod<&ArchiveLoadAssetWithSubAssetsAsync>(),
    ScriptNativeMethod<&ArchiveLoadAssets>(),
    ScriptNativeMethod<&ArchiveUnload>(),
    ScriptNativeMethod<&ArchiveGetAllAssetNames>(),
    ScriptNativeMethod<&ArchiveGetAllScenePaths>(),
    ScriptNativeMethod<&AssetRequestGetAsset>(),
    ScriptNativeMethod<&AssetRequestGetAllAssets>(),
    ScriptNativeMethod<&AssetRequestClearFlag>(),
    ScriptNativeMethod<&ArchiveFromNameStub>(),
    nullptr,
};

#define MANIFEST_NAME(method) "GannetCore.DependencyManifest::" method
// Paired by position with kManifestFunctions.
const char* const kManifestNames[] = {
    MANIFEST_NAME("GetArchiveHash_ByRef"),
    MANIFEST_NAME("GetAllArchives"),
    MANIFEST_NAME("GetAllArchivesWithVariant"),
    MANIFEST_NAME("GetDirectDependencies"),
    MANIFEST_NAME("GetAllDependencies"),
    nullptr,
};
#undef MANIFEST_NAME
const void* const kManifestFunctions[] = {
    ScriptNativeMethod<&ManifestGetArchiveHash>(),
    ScriptNativeMethod<&ManifestGetAllArchives>(),
    ScriptNativeMethod<&ManifestGetAllArchivesWithVariant>(),
    ScriptNativeMethod<&ManifestGetDirectDependencies>(),
    ScriptNativeMethod<&ManifestGetAllDependencies>(),
    nullptr,
};

#define OPERATION_NAME(method) "GannetCore.AsyncOperation::" method
// Paired by position with kOperationFunctions. The progress getter stands between the two priority
// entries, so the functions must not be regrouped into getter and setter pairs on their own.
const char* const kOperationNames[] = {
    OPERATION_NAME("get_isDone"),
    OPERATION_NAME("get_priority"),
    OPERATION_NAME("get_progress"),
    OPERATION_NAME("set_priority"),
    OPERATION_NAME("get_allowSceneActivation"),
    OPERATION_NAME("set_allowSceneActivation"),
    OPERATION_NAME("get_state"),
    nullptr,
};
#undef OPERATION_NAME
const void* const kOperationFunctions[] = {
    ScriptNativeMethod<&AsyncOperationIsDone>(),
    ScriptNativeMethod<&AsyncOperationGetPriority>(),
    ScriptNativeMethod<&AsyncOperationGetProgress>(),
    ScriptNativeMethod<&AsyncOperationSetPriority>(),
    ScriptNativeMethod<&AsyncOperationGetAllowActivation>(),
    ScriptNativeMethod<&AsyncOperationSetAllowActivation>(),
    ScriptNativeMethod<&AsyncOperationGetState>(),
    nullptr,
};

} // namespace

// The tables are separate, so registering one does not bring in the others; a program that needs
// all three calls all three register functions below.
const ScriptBindingTable kArchiveBindings = {kArchiveNames, kArchiveFunctions};
const ScriptBindingTable kArchiveManifestBindings = {kManifestNames, kManifestFunctions};
const ScriptBindingTable kAsyncOperationBindings = {kOperationNames, kOperationFunctions};

void RegisterArchiveBindings()
{
    RegisterScriptBindingTable(kArchiveBindings);
}

void RegisterArchiveManifestBindings()
{
    RegisterScriptBindingTable(kArchiveManifestBindings);
}

void RegisterAsyncOperationBindings()
{
    RegisterScriptBindingTable(kAsyncOperationBindings);
}
