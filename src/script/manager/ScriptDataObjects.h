#pragma once

#include "core/containers/String.h"
#include "object/managed/ScriptClasses.h"
#include "object/types/SceneObject.h"

#include <cstdint>

class Entity;

// Script objects without an entity (script data objects: script components
// of a class derived from the engine's data-script base), the queries that
// find engine objects by managed type, and the destruction and unloading that
// scripts ask for. Every refusal is logged; none of these raises.

constexpr uint32_t kScriptDataErrorMode = 1;
constexpr uint32_t kScriptDataWarningMode = 0x200;
constexpr int kScriptDataNoAssetLine = 0x31;
constexpr int kScriptDataWrongKindLine = 0x38;
constexpr int kScriptDataNoClassLine = 0x3f;
constexpr int kScriptDataAdoptedLine = 0x52;
constexpr int kObjectQueryNoClassLine = 0x7b;
constexpr int kObjectQueryNotNativeLine = 0x81;
constexpr int kUnloadRefusedLine = 0xa6;
constexpr int kUnloadNotAssetLine = 0xab;
constexpr int kDelayedDestroyNotRunningLine = 0xc3;
// The record kind of data scripts.
constexpr int32_t kScriptDataKind = 1;
// The hidden visibility bit of the flags word, which mode 0 queries leave out.
constexpr uint32_t kObjectHiddenFlag = 1u << 15;
// The asset class no script may unload.
constexpr int32_t kUnloadProtectedClassId = 142;
// Objects a query keeps on the stack before it takes a temporary allocation.
constexpr uint32_t kObjectQueryStackCount = 499;
// Modes of FindScriptObjectsOfType.
constexpr int32_t kObjectQueryVisible = 0;
constexpr int32_t kObjectQueryActive = 1;
constexpr int32_t kObjectQueryAll = 2;
// The class IsCoreLibraryClassOfFixedName asks about.
constexpr const char* kFixedCoreLibraryClassName = "Object";

ScriptObject* CreateScriptDataObjectForType(ScriptObject* type, bool runCreation);
ScriptObject* CreateScriptDataObjectByName(ScriptObject* className);
void AdoptScriptDataObject(ScriptObject* instance);
ScriptObject* GetComponentByName(Entity* entity, ScriptObject* name);
ScriptObject* FindScriptObjectsOfType(ScriptObject* type, int32_t mode);
bool IsObjectActiveForQuery(SceneObject* object);
bool CanUnloadObject(SceneObject* object);
void UnloadScriptAsset(SceneObject* object);
void DestroyScriptObjectNow(SceneObject* object, bool allowAssets);
void DestroyScriptObjectDelayed(InstanceId id, float delay);
void DisableBehavioursOfEntity(Entity* entity);
bool IsCoreLibraryClassOfFixedName(ScriptClass* klass);
