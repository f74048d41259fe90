#pragma once

#include "bindings/ScriptBindingSupport.h"

// Impostor assets to scripts (their sizes, image rectangles, outline and
// material, and the per-camera shader values of a billboard) and the asset of
// an impostor renderer.
extern const ScriptBindingTable kImpostorBindings;
void RegisterImpostorBindings();

// The messages of a missing sheet or camera for the shader values.
extern const char kImpostorSheetMissingText[];
extern const char kImpostorCameraMissingText[];

void ImpostorAssetConstruct(ScriptObject* self);
float ImpostorAssetGetWidth(ScriptObject* self);
void ImpostorAssetSetWidth(ScriptObject* self, float value);
float ImpostorAssetGetHeight(ScriptObject* self);
void ImpostorAssetSetHeight(ScriptObject* self, float value);
float ImpostorAssetGetBottom(ScriptObject* self);
void ImpostorAssetSetBottom(ScriptObject* self, float value);
int32_t ImpostorAssetGetImageCount(ScriptObject* self);
int32_t ImpostorAssetGetVertexCount(ScriptObject* self);
int32_t ImpostorAssetGetIndexCount(ScriptObject* self);
ScriptObject* ImpostorAssetGetMaterial(ScriptObject* self);
void ImpostorAssetSetMaterial(ScriptObject* self, ScriptObject* material);
ScriptObject* ImpostorAssetGetImageRects(ScriptObject* self);
int32_t ImpostorAssetGetImageRectsIntoList(ScriptObject* self, ScriptObject* list);
void ImpostorAssetSetImageRects(ScriptObject* self, ScriptObject* list);
ScriptObject* ImpostorAssetGetVertices(ScriptObject* self);
int32_t ImpostorAssetGetVerticesIntoList(ScriptObject* self, ScriptObject* list);
void ImpostorAssetSetVertices(ScriptObject* self, ScriptObject* list);
ScriptObject* ImpostorAssetGetIndices(ScriptObject* self);
int32_t ImpostorAssetGetIndicesIntoList(ScriptObject* self, ScriptObject* list);
void ImpostorAssetSetIndices(ScriptObject* self, ScriptObject* list);
void ImpostorAssetMakeShaderParameters(ScriptObject* self, ScriptObject* sheet, ScriptObject* camera);
ScriptObject* ImpostorRendererGetAsset(ScriptObject* self);
void ImpostorRendererSetAsset(ScriptObject* self, ScriptObject* asset);
