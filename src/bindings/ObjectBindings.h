#pragma once

#include "core/containers/String.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"

// The base engine object to scripts (name, visibility flags, destruction,
// cloning, existence, type queries), resources by path, and text assets.
extern const ScriptBindingTable kObjectBindings;
void RegisterObjectBindings();

constexpr const char* kMainThreadOnlyText = "This can only be called from the main thread.";

// A path from a script as a key of the resource index: backslashes become '/'.
String NormalizeResourcePath(const String& path);
// Whether an index path lies at or under the prefix: equal ignoring ASCII case
// over the prefix's length, and then ending, or going on with '/', or the
// prefix is empty or itself ends with '/'.
bool ResourcePathMatches(const char* entryPath, size_t entryLength, const char* prefix, size_t prefixLength);

// The operations behind the table.
ScriptObject* ObjectGetName(ScriptObject* self);
void ObjectSetName(ScriptObject* self, ScriptObject* name);
int32_t ObjectGetVisibilityFlags(ScriptObject* self);
void ObjectSetVisibilityFlags(ScriptObject* self, int32_t flags);
ScriptObject* ObjectDescription(ScriptObject* object);
void ObjectDestroy(ScriptObject* object, float delay);
void ObjectDestroyNow(ScriptObject* object, uint8_t allowAssets);
void ObjectKeepAcrossLoads(ScriptObject* object);
void ObjectUnloadAsset(ScriptObject* asset);
uint8_t ObjectExists(int32_t instanceId);
ScriptObject* ObjectClone(ScriptObject* source);
ScriptObject* ObjectCloneUnderParent(ScriptObject* source, ScriptObject* parent, uint8_t inWorldSpace);
ScriptObject* ObjectCloneAt(ScriptObject* source, const Vector3* position, const Quaternion* rotation);
ScriptObject* ObjectCloneAtUnderParent(ScriptObject* source, ScriptObject* parent, const Vector3* position,
                                       const Quaternion* rotation);
ScriptObject* ObjectFindObjectsOfType(ScriptObject* type);
void ObjectRequireMainThread();
ScriptObject* ResourcesLoad(ScriptObject* path, ScriptObject* type);
ScriptObject* ResourcesLoadAll(ScriptObject* path, ScriptObject* type);
ScriptObject* ResourcesLoadBuiltin(ScriptObject* type, ScriptObject* path);
// A request object of the engine assembly's holding a load of every resource
// at the normalised path (all of them for an empty path) and the type word.
ScriptObject* ResourcesLoadAsync(ScriptObject* path, int32_t type);
// The unused-asset sweep queued on the loader, as an asynchronous operation.
ScriptObject* ResourcesUnloadUnusedAssets();
ScriptObject* TextAssetText(ScriptObject* self);
ScriptObject* TextAssetBytes(ScriptObject* self);
