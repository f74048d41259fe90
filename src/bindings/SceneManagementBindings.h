#pragma once

#include "bindings/ScriptBindingSupport.h"

// The loaded scenes to scripts: queries by scene handle (0 is no scene), the
// scene manager's operations and the build list. Three families, registered
// in this order: the scene queries, the manager, the build list.
extern const ScriptBindingTable kSceneBindings;
extern const ScriptBindingTable kSceneManagerBindings;
extern const ScriptBindingTable kBuildSceneListBindings;
void RegisterSceneBindings();
void RegisterSceneManagerBindings();
void RegisterBuildSceneListBindings();

// Scene queries.
uint8_t SceneIsValid(int32_t handle);
uint8_t SceneIsLoaded(int32_t handle);
int32_t SceneGetState(int32_t handle);
int32_t SceneGetBuildIndex(int32_t handle);
int32_t SceneGetRootCount(int32_t handle);
void SceneGetRootObjects(int32_t handle, ScriptObject* list);
ScriptObject* SceneGetPath(int32_t handle);
ScriptObject* SceneGetName(int32_t handle);
void SceneSetName(int32_t handle, ScriptObject* name);

// The scene manager.
void SceneManagerGetActiveScene(int32_t* out);
uint8_t SceneManagerSetActiveScene(int32_t handle);
int32_t SceneManagerGetLoadedSceneCount();
void SceneManagerGetSceneAt(int32_t index, int32_t* out);
int32_t SceneManagerGetBuildSceneCount();
void SceneManagerGetSceneByBuildIndex(int32_t index, int32_t* out);
void SceneManagerGetSceneByName(ScriptObject* name, int32_t* out);
void SceneManagerGetSceneByPath(ScriptObject* path, int32_t* out);
void SceneManagerCreateScene(ScriptObject* name, int32_t* out);
void SceneManagerMergeScenes(int32_t source, int32_t destination);
void SceneManagerMoveEntityToScene(ScriptObject* entity, int32_t handle);
ScriptObject* SceneManagerLoadScene(ScriptObject* name, int32_t buildIndex, uint8_t additive, uint8_t asynchronous);
ScriptObject* SceneManagerUnloadScene(ScriptObject* name, int32_t buildIndex, uint8_t immediately, uint8_t* done);

// The build list.
ScriptObject* BuildSceneListGetPath(int32_t buildIndex);
int32_t BuildSceneListGetBuildIndex(ScriptObject* nameOrPath);
