/*
 * Declares the plain functions behind a script's environment probe and the table that carries
 * them. Nearly all of them take the probe's script object as self and read or change one setting;
 * rendering and blending work on textures as well. Numbers travel by value, flags as a single byte
 * or an int32_t, and vectors, colours and boxes through pointers. Several settings, such as the
 * mode, the size and the resolution, have a setter here and no getter.
 */
#pragma once

#include "math/AABB.h"
#include "math/Color.h"
#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"

// The environment probe's settings, box, textures and renders for scripts.
extern const ScriptBindingTable kEnvironmentProbeBindings;
void RegisterEnvironmentProbeBindings();

int32_t EnvironmentProbe_GetType(ScriptObject* self);
void EnvironmentProbe_SetType(ScriptObject* self, int32_t value);
void EnvironmentProbe_SetMode(ScriptObject* self, int32_t value);
void EnvironmentProbe_SetRefreshMode(ScriptObject* self, int32_t value);
int32_t EnvironmentProbe_GetTimeSlicing(ScriptObject* self);
void EnvironmentProbe_SetTimeSlicing(ScriptObject* self, int32_t value);
int16_t EnvironmentProbe_GetImportance(ScriptObject* self);
// The value is 16 bits wide, from -32768 to 32767. A C++ caller that passes a wider int has it
// narrowed without a cast: 40000 arrives as -25536.
void EnvironmentProbe_SetImportance(ScriptObject* self, int16_t value);
void EnvironmentProbe_SetSize(ScriptObject* self, const Vector3* value);
void EnvironmentProbe_GetCenter(ScriptObject* self, Vector3* out);
void EnvironmentProbe_SetCenter(ScriptObject* self, const Vector3* value);
// The box is read whole through out but has no setter of its own; size and centre are set
// separately.
void EnvironmentProbe_GetBounds(ScriptObject* self, AABB* out);
void EnvironmentProbe_SetClearFlags(ScriptObject* self, int32_t value);
void EnvironmentProbe_SetCullingMask(ScriptObject* self, int32_t value);
void EnvironmentProbe_SetUpdateCount(ScriptObject* self, int32_t value);
// The capture option (the capture camera's occlusion culling) and the stored
// dynamic-objects byte, each switched on by any value but 0.
void EnvironmentProbe_SetCaptureOption(ScriptObject* self, int32_t value);
void EnvironmentProbe_SetRenderDynamicObjects(ScriptObject* self, int32_t value);
float EnvironmentProbe_GetBlendDistance(ScriptObject* self);
void EnvironmentProbe_SetBlendDistance(ScriptObject* self, float value);
void EnvironmentProbe_SetResolution(ScriptObject* self, int32_t value);
void EnvironmentProbe_GetBackgroundColor(ScriptObject* self, Color* out);
void EnvironmentProbe_SetBackgroundColor(ScriptObject* self, const Color* value);
float EnvironmentProbe_GetIntensity(ScriptObject* self);
void EnvironmentProbe_SetIntensity(ScriptObject* self, float value);
uint8_t EnvironmentProbe_GetHdr(ScriptObject* self);
void EnvironmentProbe_SetHdr(ScriptObject* self, uint8_t value);
uint8_t EnvironmentProbe_GetBoxProjection(ScriptObject* self);
void EnvironmentProbe_SetBoxProjection(ScriptObject* self, uint8_t value);
ScriptObject* EnvironmentProbe_GetBakedTexture(ScriptObject* self);
void EnvironmentProbe_SetBakedTexture(ScriptObject* self, ScriptObject* texture);
ScriptObject* EnvironmentProbe_GetCustomTexture(ScriptObject* self);
void EnvironmentProbe_SetCustomTexture(ScriptObject* self, ScriptObject* texture);
// Read only, unlike the baked and custom textures, which can also be set.
ScriptObject* EnvironmentProbe_GetTexture(ScriptObject* self);
int32_t EnvironmentProbe_Render(ScriptObject* self, ScriptObject* target);
uint8_t EnvironmentProbe_IsFinishedRendering(ScriptObject* self, int32_t renderId);
// Takes no probe: the two sources, the factor and the target are all it is given.
uint8_t EnvironmentProbe_BlendTextures(ScriptObject* first, ScriptObject* second, float factor, ScriptObject* target);
