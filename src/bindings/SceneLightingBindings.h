#pragma once

#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/SphericalHarmonics9.h"
#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"

// The scene's lighting, drawing and device statics as scripts reach them: the
// projector and sky-override components, probe lighting data and probe
// interpolation, the scene's lightmap list, instanced and immediate mesh
// draws, vertex lights, the display's resolutions and a renderer's blend of
// environment probes.
extern const ScriptBindingTable kSceneLightingBindings;
void RegisterSceneLightingBindings();

// The managed classes found by name in the engine assembly: the lightmap entry
// (a class of two texture fields) and the probe blend entry (a structure of a
// probe reference and a float weight).
inline constexpr const char* kLightmapEntryClassName = "LightmapData";
inline constexpr const char* kLightmapEntryColorField = "lightmapColor";
inline constexpr const char* kLightmapEntrySecondField = "lightmapDir";
inline constexpr const char* kProbeBlendEntryClassName = "ProbeBlendInfo";
// The blend entry's fields: the reference first, the weight after it.
constexpr uint32_t kProbeBlendProbeOffset = 0;
constexpr uint32_t kProbeBlendWeightOffset = 8;
// Writes the blend entries into the list's items (grown to fit when short),
// each probe's wrapper stored so that the collector sees it; the count.
struct ProbeWeight;
int32_t StoreProbeBlendEntries(ScriptObject* list, ScriptClass* entryClass, const ProbeWeight* entries,
                               uint32_t count);
// Source line of the refused immediate draw.
constexpr int kDrawNowWithoutPassLine = 1;

// ---- projector ----
float ProjectorGetNear(ScriptObject* self);
void ProjectorSetNear(ScriptObject* self, float value);
float ProjectorGetFar(ScriptObject* self);
void ProjectorSetFar(ScriptObject* self, float value);
float ProjectorGetFieldOfView(ScriptObject* self);
void ProjectorSetFieldOfView(ScriptObject* self, float value);
float ProjectorGetAspect(ScriptObject* self);
void ProjectorSetAspect(ScriptObject* self, float value);
uint8_t ProjectorGetOrthographic(ScriptObject* self);
void ProjectorSetOrthographic(ScriptObject* self, uint8_t value);
float ProjectorGetOrthographicSize(ScriptObject* self);
void ProjectorSetOrthographicSize(ScriptObject* self, float value);
int32_t ProjectorGetIgnoreLayers(ScriptObject* self);
void ProjectorSetIgnoreLayers(ScriptObject* self, int32_t value);
ScriptObject* ProjectorGetMaterial(ScriptObject* self);
void ProjectorSetMaterial(ScriptObject* self, ScriptObject* material);

// ---- sky override ----
ScriptObject* SkyOverrideGetMaterial(ScriptObject* self);
void SkyOverrideSetMaterial(ScriptObject* self, ScriptObject* material);

// ---- probe lighting data and interpolation ----
ScriptObject* ProbeDataGetPositions(ScriptObject* self);
ScriptObject* ProbeDataGetCoefficients(ScriptObject* self);
void ProbeDataSetCoefficients(ScriptObject* self, ScriptObject* coefficients);
int32_t ProbeDataGetCount(ScriptObject* self);
void ProbeInterpolate(const Vector3* position, ScriptObject* renderer, SphericalHarmonics9* out);

// ---- lightmaps ----
ScriptObject* LightmapsGet();
void LightmapsSet(ScriptObject* entries);

// ---- drawing and device ----
void DrawMeshInstancedFromArray(ScriptObject* mesh, int32_t submesh, ScriptObject* material, ScriptObject* matrices,
                                int32_t count, ScriptObject* block, int32_t shadowMode, uint8_t receiveShadows,
                                int32_t layer, ScriptObject* camera);
void DrawMeshInstancedFromList(ScriptObject* mesh, int32_t submesh, ScriptObject* material, ScriptObject* matrices,
                               ScriptObject* block, int32_t shadowMode, uint8_t receiveShadows, int32_t layer,
                               ScriptObject* camera);
void DrawMeshNowWithPose(ScriptObject* mesh, const Vector3* position, const Quaternion* rotation, int32_t submesh);
void DrawMeshNowWithMatrix(ScriptObject* mesh, const Matrix4x4* matrix, int32_t submesh);
void SetVertexLights(ScriptObject* lights);
ScriptObject* DisplayGetResolutions();

// ---- probe blend ----
int32_t RendererGetProbeBlend(ScriptObject* self, ScriptObject* list);
