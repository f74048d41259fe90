#pragma once

#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "bindings/ScriptBindingSupport.h"

// What every renderer shows scripts: its materials (own copies on request),
// the shadow and probe mode bits, lightmap indices and scale-offsets, static
// batching, draw matrices, world bounds, references, property block and
// sorting layer name.
extern const ScriptBindingTable kRendererBindings;
void RegisterRendererBindings();

constexpr int kStaticBatchScaleOffsetLine = 1;
extern const char kRendererMaterialsMissingText[];
extern const char kRendererPropertyBlockMissingText[];

ScriptObject* RendererGetOwnMaterial(ScriptObject* self);
void RendererSetMaterial(ScriptObject* self, ScriptObject* material);
ScriptObject* RendererGetOwnMaterials(ScriptObject* self);
void RendererSetMaterials(ScriptObject* self, ScriptObject* materials);

int32_t RendererGetShadowCastingMode(ScriptObject* self);
void RendererSetShadowCastingMode(ScriptObject* self, int32_t mode);
uint8_t RendererGetCastShadows(ScriptObject* self);
void RendererSetCastShadows(ScriptObject* self, uint8_t value);
uint8_t RendererGetReceiveShadows(ScriptObject* self);
void RendererSetReceiveShadows(ScriptObject* self, uint8_t value);
int32_t RendererGetModeC(ScriptObject* self);
void RendererSetModeC(ScriptObject* self, int32_t mode);
uint8_t RendererGetStateBit(ScriptObject* self);
uint8_t RendererGetUsesProbeLighting(ScriptObject* self);
void RendererSetUsesProbeLighting(ScriptObject* self, uint8_t value);
int32_t RendererGetProbeLightingMode(ScriptObject* self);
void RendererSetProbeLightingMode(ScriptObject* self, int32_t mode);
int32_t RendererGetProbeUsageMode(ScriptObject* self);
void RendererSetProbeUsageMode(ScriptObject* self, int32_t mode);

int32_t RendererGetLightmapIndex(ScriptObject* self);
void RendererSetLightmapIndex(ScriptObject* self, int32_t index);
int32_t RendererGetSecondLightmapIndex(ScriptObject* self);
void RendererSetSecondLightmapIndex(ScriptObject* self, int32_t index);
void RendererGetLightmapScaleOffset(ScriptObject* self, Vector4* out);
void RendererSetLightmapScaleOffset(ScriptObject* self, const Vector4* value);
void RendererGetSecondLightmapScaleOffset(ScriptObject* self, Vector4* out);
void RendererSetSecondLightmapScaleOffset(ScriptObject* self, const Vector4* value);
void RendererSetStaticBatchRange(ScriptObject* self, int32_t first, int32_t count);
uint8_t RendererIsStaticBatched(ScriptObject* self);
void RendererSetStaticBatchRoot(ScriptObject* self, ScriptObject* root);

void RendererGetWorldToLocal(ScriptObject* self, Matrix4x4* out);
void RendererGetLocalToWorld(ScriptObject* self, Matrix4x4* out);
void RendererGetBounds(ScriptObject* self, AABB* out);
void RendererSetReferenceA(ScriptObject* self, ScriptObject* object);
void RendererSetProbeAnchor(ScriptObject* self, ScriptObject* object);
// The question the 3D colliders ask of an entity's renderer before they fit
// themselves to its bounds: whether a static batch root draws it.
uint8_t RendererHasBatchRoot(ScriptObject* self);

void RendererGetPropertyBlock(ScriptObject* self, ScriptObject* block);
ScriptObject* RendererGetSortingLayerName(ScriptObject* self);
