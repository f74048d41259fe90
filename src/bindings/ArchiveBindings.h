#pragma once

#include "math/Hash128.h"
#include "bindings/ScriptBindingSupport.h"

// Asset archives (packages of serialized assets), the manifest of a set of
// archives and the asynchronous operations handed to scripts. Three families,
// registered in this order: the archives, the manifest, the operations.
extern const ScriptBindingTable kArchiveBindings;
extern const ScriptBindingTable kArchiveManifestBindings;
extern const ScriptBindingTable kAsyncOperationBindings;
void RegisterArchiveBindings();
void RegisterArchiveManifestBindings();
void RegisterAsyncOperationBindings();

// Archives.
ScriptObject* ArchiveLoadFromMemoryAsync(ScriptObject* bytes, uint32_t crc);
ScriptObject* ArchiveLoadFromMemory(ScriptObject* bytes, uint32_t crc);
ScriptObject* ArchiveLoadFromFileAsync(ScriptObject* path, uint32_t crc, uint64_t offset);
ScriptObject* ArchiveLoadFromFile(ScriptObject* path, uint32_t crc, uint64_t offset);
ScriptObject* ArchiveRequestGetArchive(ScriptObject* request);
ScriptObject* ArchiveGetMainAsset(ScriptObject* self);
uint8_t ArchiveIsStreamedSceneArchive(ScriptObject* self);
uint8_t ArchiveContains(ScriptObject* self, ScriptObject* name);
ScriptObject* ArchiveLoadAsset(ScriptObject* self, ScriptObject* name, ScriptObject* type);
ScriptObject* ArchiveLoadAssetAsync(ScriptObject* self, ScriptObject* name, ScriptObject* type);
ScriptObject* ArchiveLoadAssetWithSubAssetsAsync(ScriptObject* self, ScriptObject* name, ScriptObject* type);
ScriptObject* ArchiveLoadAssets(ScriptObject* self, ScriptObject* name, ScriptObject* type);
void ArchiveUnload(ScriptObject* self, uint8_t unloadAllLoadedObjects);
ScriptObject* ArchiveGetAllAssetNames(ScriptObject* self);
ScriptObject* ArchiveGetAllScenePaths(ScriptObject* self);
ScriptObject* AssetRequestGetAsset(ScriptObject* request);
ScriptObject* AssetRequestGetAllAssets(ScriptObject* request);
// Clears the request's early-fetch byte: until its load is done, the two
// readers above find nothing instead of loading on the calling thread.
void AssetRequestClearFlag(ScriptObject* request);
ScriptObject* ArchiveFromNameStub(ScriptObject* name);

// The manifest.
void ManifestGetArchiveHash(ScriptObject* self, ScriptObject* name, Hash128* out);
ScriptObject* ManifestGetAllArchives(ScriptObject* self);
ScriptObject* ManifestGetAllArchivesWithVariant(ScriptObject* self);
ScriptObject* ManifestGetDirectDependencies(ScriptObject* self, ScriptObject* name);
ScriptObject* ManifestGetAllDependencies(ScriptObject* self, ScriptObject* name);

// Asynchronous operations.
uint8_t AsyncOperationIsDone(ScriptObject* self);
int32_t AsyncOperationGetPriority(ScriptObject* self);
float AsyncOperationGetProgress(ScriptObject* self);
void AsyncOperationSetPriority(ScriptObject* self, int32_t priority);
uint8_t AsyncOperationGetAllowActivation(ScriptObject* self);
void AsyncOperationSetAllowActivation(ScriptObject* self, uint8_t allow);
int32_t AsyncOperationGetState(ScriptObject* self);
