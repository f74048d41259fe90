#pragma once

#include "particles/bindings/ParticleBindingFrame.h"

// The particle renderer to scripts: its render and sort modes, stretch and
// pivot, vertex streams, meshes and trail material. A null or destroyed
// renderer raises the null-reference exception. No member waits for the
// update jobs (the geometry jobs draw from a copy of these settings) and none
// touches the system's flags; values are stored as given.

int32_t ParticleRendererGetRenderMode(ScriptObject* self);
// The low 16 bits.
void ParticleRendererSetRenderMode(ScriptObject* self, int32_t value);
int32_t ParticleRendererGetSortMode(ScriptObject* self);
void ParticleRendererSetSortMode(ScriptObject* self, int32_t value);
float ParticleRendererGetVelocityStretch(ScriptObject* self);
void ParticleRendererSetVelocityStretch(ScriptObject* self, float value);
void ParticleRendererSetLengthStretch(ScriptObject* self, float value);
void ParticleRendererSetSortDepthOffset(ScriptObject* self, float value);
int32_t ParticleRendererGetAlignment(ScriptObject* self);
void ParticleRendererSetAlignment(ScriptObject* self, int32_t value);
void ParticleRendererGetPivot(ScriptObject* self, Vector3* out);
void ParticleRendererSetPivot(ScriptObject* self, const Vector3* value);
// The first mesh entry; setting it resolves the meshes again.
ScriptObject* ParticleRendererGetMesh(ScriptObject* self);
void ParticleRendererSetMesh(ScriptObject* self, ScriptObject* mesh);
int32_t ParticleRendererGetMeshCount(ScriptObject* self);
// Bit 0 never changes; marks the streams as the renderer's own.
void ParticleRendererSetVertexStreams(ScriptObject* self, int32_t mask, uint8_t enable);
int32_t ParticleRendererGetVertexStreams(ScriptObject* self, int32_t mask);
// Up to four entries, the rest cleared; resolved at the next resolution.
void ParticleRendererSetMeshes(ScriptObject* self, ScriptObject* meshes, int32_t size);
// The entries that resolve, in order, into the array; their number.
int32_t ParticleRendererGetMeshes(ScriptObject* self, ScriptObject* meshes);
// Material slot 1, the material count grown to 2 first.
void ParticleRendererSetTrailMaterial(ScriptObject* self, ScriptObject* material);
// The renderer's material count: the one virtual operation scripts reach here.
int32_t ParticleRendererGetMaterialCount(ScriptObject* self);
