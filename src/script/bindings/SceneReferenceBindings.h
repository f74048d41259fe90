#pragma once

#include "script/bindings/ScriptBindingSupport.h"

// Object references scripts follow: any object by id, the scene's sky
// material, a renderer's materials and a skinned renderer's bones (ids that
// do not resolve stay null), and the names of the quality levels.
extern const ScriptBindingTable kSceneReferenceBindings;
void RegisterSceneReferenceBindings();

ScriptObject* SceneObjectForInstanceId(int32_t id);
ScriptObject* SceneGetSkyMaterial();
ScriptObject* RendererGetMaterialArray(ScriptObject* self);
ScriptObject* SkinnedRendererGetBoneArray(ScriptObject* self);
ScriptObject* QualityGetLevelNames();
