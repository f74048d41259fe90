#pragma once

#include "bindings/ScriptBindingSupport.h"

// Object references scripts follow: any object by id, the scene's sky
// material, a renderer's materials and a skinned renderer's bones (ids that
// do not resolve stay null), the names of the quality levels, a mesh holder's
// mesh, a rigid mesh renderer's second mesh, the three references a renderer
// keeps and a flare source's flare.
extern const ScriptBindingTable kSceneReferenceBindings;
void RegisterSceneReferenceBindings();

ScriptObject* SceneObjectForInstanceId(int32_t id);
ScriptObject* SceneGetSkyMaterial();
ScriptObject* RendererGetMaterialArray(ScriptObject* self);
ScriptObject* SkinnedRendererGetBoneArray(ScriptObject* self);
ScriptObject* QualityGetLevelNames();
ScriptObject* MeshHolderGetSharedMesh(ScriptObject* self);
ScriptObject* RigidMeshRendererGetSecondMesh(ScriptObject* self);
void RigidMeshRendererSetSecondMesh(ScriptObject* self, ScriptObject* mesh);
ScriptObject* RendererGetStaticBatchRoot(ScriptObject* self);
ScriptObject* RendererGetProbeVolumeOverride(ScriptObject* self);
ScriptObject* RendererGetProbeAnchor(ScriptObject* self);
ScriptObject* FlareSourceGetFlare(ScriptObject* self);
