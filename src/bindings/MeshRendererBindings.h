/*
 * Declares the script entry points of the mesh holder and the skinned renderer, their binding
 * table with its registration function, and two memory categories. Objects cross as ScriptObject
 * pointers, flags as uint8_t and bounds through an AABB pointer.
 */
#pragma once

#include "math/AABB.h"
#include "bindings/ScriptBindingSupport.h"
#include "gfx/mesh/MeshInCode.h"

// Unused by the signatures below, which take meshes as script objects.
class Mesh;

// The mesh holder and the skinned renderer for scripts.
extern const ScriptBindingTable kMeshRendererBindings;
void RegisterMeshRendererBindings();

// Objects made for scripts.
constexpr MemoryCategory kScriptObjectCategory = MemoryCategory(50);
// The bone id list a script hands over lives in this category while it crosses.
constexpr MemoryCategory kScriptBoneListCategory = MemoryCategory(68);


ScriptObject* MeshHolderGetOwnMesh(ScriptObject* self);
void MeshHolderSetMesh(ScriptObject* self, ScriptObject* mesh);
// Differs from the setter above in passing the mesh on by instance id instead of by native
// pointer.
void MeshHolderSetMeshById(ScriptObject* self, ScriptObject* mesh);

// Expects a script array of bones; their ids are gathered in a list under kScriptBoneListCategory
// for the length of the call.
void SkinnedRendererSetBones(ScriptObject* self, ScriptObject* bones);
ScriptObject* SkinnedRendererGetRootBone(ScriptObject* self);
void SkinnedRendererSetRootBone(ScriptObject* self, ScriptObject* bone);
int32_t SkinnedRendererGetSkinWeights(ScriptObject* self);
void SkinnedRendererSetSkinWeights(ScriptObject* self, int32_t value);
ScriptObject* SkinnedRendererGetMesh(ScriptObject* self);
void SkinnedRendererSetMesh(ScriptObject* self, ScriptObject* mesh);
uint8_t SkinnedRendererGetPoseBounds(ScriptObject* self);
void SkinnedRendererSetPoseBounds(ScriptObject* self, uint8_t value);
uint8_t SkinnedRendererGetCachedSkin(ScriptObject* self);
void SkinnedRendererSetCachedSkin(ScriptObject* self, uint8_t value);
void SkinnedRendererGetLocalBounds(ScriptObject* self, AABB* out);
void SkinnedRendererSetLocalBounds(ScriptObject* self, const AABB* bounds);
void SkinnedRendererBakeMesh(ScriptObject* self, ScriptObject* mesh);
float SkinnedRendererGetBlendShapeWeight(ScriptObject* self, int32_t index);
void SkinnedRendererSetBlendShapeWeight(ScriptObject* self, int32_t index, float value);
