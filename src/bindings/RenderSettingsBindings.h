/*
 * Declares plain functions through which scripts read and change two groups of values, one for the
 * active scene and one for the quality levels. Each group has its own binding table and its own
 * register function, so the two can be registered independently. Numbers and flags are passed by
 * value, colours, vectors and probes through pointers, and engine objects as their script-side
 * ScriptObject. No function takes a scene or settings argument, so the target of a call is
 * whatever is current when it runs.
 */
#pragma once

#include "math/Color.h"
#include "math/SphericalHarmonics9.h"
#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"

// The active scene's render settings (fog, ambient light, the light glow and
// flares, the default reflection and the sky) and the project's quality levels
// with the settings of the current one. Without a scene's settings or quality
// levels the getters answer defaults and the setters do nothing; none raises.
extern const ScriptBindingTable kRenderSettingsBindings;
extern const ScriptBindingTable kQualitySettingsBindings;
void RegisterRenderSettingsBindings();
void RegisterQualitySettingsBindings();

// ---- scene render settings ----
uint8_t RenderSettingsGetFog();
// Flags cross the script boundary as one byte, not as a C++ bool, so the width in these signatures
// has to stay equal to what the script side passes.
void RenderSettingsSetFog(uint8_t enabled);
int32_t RenderSettingsGetFogMode();
void RenderSettingsSetFogMode(int32_t mode);
// Struct results are written into storage the caller supplies, and struct inputs arrive as const
// pointers. The same shape serves the other colours, the ambient probe and the four-cascade split.
void RenderSettingsGetFogColor(Color* out);
void RenderSettingsSetFogColor(const Color* color);
float RenderSettingsGetFogDensity();
void RenderSettingsSetFogDensity(float density);
float RenderSettingsGetFogStart();
void RenderSettingsSetFogStart(float start);
float RenderSettingsGetFogEnd();
void RenderSettingsSetFogEnd(float end);
int32_t RenderSettingsGetAmbientMode();
void RenderSettingsSetAmbientMode(int32_t mode);
void RenderSettingsGetAmbientSkyColor(Color* out);
void RenderSettingsSetAmbientSkyColor(const Color* color);
void RenderSettingsGetAmbientEquatorColor(Color* out);
void RenderSettingsSetAmbientEquatorColor(const Color* color);
void RenderSettingsGetAmbientGroundColor(Color* out);
void RenderSettingsSetAmbientGroundColor(const Color* color);
float RenderSettingsGetAmbientIntensity();
void RenderSettingsSetAmbientIntensity(float intensity);
void RenderSettingsGetAmbientProbe(SphericalHarmonics9* out);
void RenderSettingsSetAmbientProbe(const SphericalHarmonics9* probe);
float RenderSettingsGetHaloStrength();
void RenderSettingsSetHaloStrength(float value);
float RenderSettingsGetFlareStrength();
void RenderSettingsSetFlareStrength(float value);
float RenderSettingsGetFlareFadeSpeed();
void RenderSettingsSetFlareFadeSpeed(float value);
float RenderSettingsGetReflectionIntensity();
void RenderSettingsSetReflectionIntensity(float value);
int32_t RenderSettingsGetReflectionBounces();
void RenderSettingsSetReflectionBounces(int32_t value);
int32_t RenderSettingsGetReflectionMode();
void RenderSettingsSetReflectionMode(int32_t mode);
int32_t RenderSettingsGetReflectionResolution();
void RenderSettingsSetReflectionResolution(int32_t value);
ScriptObject* RenderSettingsGetCustomReflection();
void RenderSettingsSetCustomReflection(ScriptObject* texture);
ScriptObject* RenderSettingsGetSkyMaterial();
void RenderSettingsSetSkyMaterial(ScriptObject* material);
ScriptObject* RenderSettingsGetSun();
void RenderSettingsSetSun(ScriptObject* light);
// Has no setter beside it: through this interface the colour can be read but not assigned.
void RenderSettingsGetIndirectColor(Color* out);
ScriptObject* RenderSettingsGetDefaultTexture();
void RenderSettingsReset();
ScriptObject* RenderSettingsGetSettingsObject();

// ---- quality levels ----
int32_t QualityGetLevel();
void QualitySetLevel(int32_t index, uint8_t applyExpensiveChanges);
// Takes the index alone, so a caller that cares whether expensive changes are applied has to use
// QualitySetLevel.
void QualitySetLevelShort(int32_t index);
// Stepping up or down returns nothing; the level that results has to be read back with
// QualityGetLevel.
void QualityIncreaseLevel(uint8_t applyExpensiveChanges);
void QualityDecreaseLevel(uint8_t applyExpensiveChanges);
int32_t QualityGetShadows();
void QualitySetShadows(int32_t value);
int32_t QualityGetShadowResolution();
void QualitySetShadowResolution(int32_t value);
int32_t QualityGetShadowProjection();
void QualitySetShadowProjection(int32_t value);
int32_t QualityGetShadowCascades();
void QualitySetShadowCascades(int32_t value);
float QualityGetShadowDistance();
void QualitySetShadowDistance(float value);
float QualityGetShadowNearPlaneOffset();
void QualitySetShadowNearPlaneOffset(float value);
float QualityGetShadowCascade2Split();
void QualitySetShadowCascade2Split(float value);
// Four cascades are separated by three boundaries, which is why this split travels as a Vector3,
// while two cascades have a single boundary and need just one float.
void QualityGetShadowCascade4Split(Vector3* out);
void QualitySetShadowCascade4Split(const Vector3* value);
int32_t QualityGetSkinWeights();
void QualitySetSkinWeights(int32_t value);
int32_t QualityGetMasterTextureLimit();
void QualitySetMasterTextureLimit(int32_t value);
int32_t QualityGetAnisotropicFiltering();
void QualitySetAnisotropicFiltering(int32_t value);
int32_t QualityGetVSyncCount();
void QualitySetVSyncCount(int32_t value);
int32_t QualityGetMaximumLODLevel();
void QualitySetMaximumLODLevel(int32_t value);
int32_t QualityGetAntiAliasing();
void QualitySetAntiAliasing(int32_t value);
uint8_t QualityGetSoftParticles();
void QualitySetSoftParticles(uint8_t value);
uint8_t QualityGetRealtimeLighting();
void QualitySetRealtimeLighting(uint8_t value);
uint8_t QualityGetRealtimeReflectionProbes();
void QualitySetRealtimeReflectionProbes(uint8_t value);
uint8_t QualityGetBillboardsFaceCameraPosition();
void QualitySetBillboardsFaceCameraPosition(uint8_t value);
float QualityGetLodBias();
void QualitySetLodBias(float value);
int32_t QualityGetParticleRaycastBudget();
void QualitySetParticleRaycastBudget(int32_t value);
int32_t QualityGetAsyncUploadTimeSlice();
void QualitySetAsyncUploadTimeSlice(int32_t value);
int32_t QualityGetAsyncUploadBufferSize();
void QualitySetAsyncUploadBufferSize(int32_t value);
// The last two are getters without a setter, so scripts can query these values here but not change
// them.
int32_t QualityGetDeviceValue();
int32_t QualityGetColorSpace();
