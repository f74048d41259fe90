/*
 * Declares the native side of the script calls on level-of-detail selectors and probe volumes,
 * with the two tables that bind them to script names. Scripts reach a function through its table
 * once the matching register function has run. Calls on an object take the managed object as self;
 * vectors and boxes pass through pointers, flags as uint8_t and modes as int32_t, so a signature
 * here must keep the shape its script declaration expects.
 */
#pragma once

#include "math/AABB.h"
#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"

// The level-of-detail selector to scripts (its levels, reference point and
// forced level, and the manager's cross-fade duration), and the probe volume's
// settings, each change of which marks the volume for its next update.
extern const ScriptBindingTable kDetailLevelBindings;
extern const ScriptBindingTable kProbeVolumeBindings;
void RegisterDetailLevelBindings();
void RegisterProbeVolumeBindings();

// One level as scripts hold it: two floats and the renderer array.
struct ScriptLodLevel
{
    float screenRelativeHeight;
    float fadeTransitionWidth;
    // A managed reference inside a struct that mirrors the script layout: two 4-byte floats, then
    // an 8-byte pointer on a 64-bit target, 16 bytes in all. Reordering or adding a field on this
    // side alone would make the elements of a script array be read at the wrong offsets.
    ScriptObject* renderers;
};
inline constexpr const char* kScriptLodLevelClassName = "LodLevel";
// Source lines of the level-setting log entries.
constexpr int kLodLevelsCutLine = 1;
constexpr int kLodLevelsNotDecreasingLine = 2;

void LodSelectorGetReferencePoint(ScriptObject* self, Vector3* out);
void LodSelectorSetReferencePoint(ScriptObject* self, const Vector3* point);
float LodSelectorGetSize(ScriptObject* self);
void LodSelectorSetSize(ScriptObject* self, float size);
int32_t LodSelectorGetLevelCount(ScriptObject* self);
int32_t LodSelectorGetFadeMode(ScriptObject* self);
void LodSelectorSetFadeMode(ScriptObject* self, int32_t mode);
uint8_t LodSelectorGetAnimateCrossFading(ScriptObject* self);
void LodSelectorSetAnimateCrossFading(ScriptObject* self, uint8_t value);
void LodSelectorRecalculateBounds(ScriptObject* self);
void LodSelectorForceLevel(ScriptObject* self, int32_t level);
ScriptObject* LodSelectorGetLevels(ScriptObject* self);
void LodSelectorSetLevels(ScriptObject* self, ScriptObject* levels);
// These two take no self, since the duration is not a setting of one selector.
float LodGetCrossFadeDuration();
void LodSetCrossFadeDuration(float seconds);

void ProbeVolumeGetBounds(ScriptObject* self, AABB* out);
void ProbeVolumeGetSize(ScriptObject* self, Vector3* out);
void ProbeVolumeSetSize(ScriptObject* self, const Vector3* value);
void ProbeVolumeGetCenter(ScriptObject* self, Vector3* out);
void ProbeVolumeSetCenter(ScriptObject* self, const Vector3* value);
int32_t ProbeVolumeGetBoundsMode(ScriptObject* self);
void ProbeVolumeSetBoundsMode(ScriptObject* self, int32_t value);
int32_t ProbeVolumeGetResolutionX(ScriptObject* self);
void ProbeVolumeSetResolutionX(ScriptObject* self, int32_t value);
int32_t ProbeVolumeGetResolutionY(ScriptObject* self);
void ProbeVolumeSetResolutionY(ScriptObject* self, int32_t value);
int32_t ProbeVolumeGetResolutionZ(ScriptObject* self);
void ProbeVolumeSetResolutionZ(ScriptObject* self, int32_t value);
int32_t ProbeVolumeGetGridSizing(ScriptObject* self);
void ProbeVolumeSetGridSizing(ScriptObject* self, int32_t value);
int32_t ProbeVolumeGetPlacement(ScriptObject* self);
void ProbeVolumeSetPlacement(ScriptObject* self, int32_t value);
int32_t ProbeVolumeGetUpdatePolicy(ScriptObject* self);
void ProbeVolumeSetUpdatePolicy(ScriptObject* self, int32_t value);
float ProbeVolumeGetDensity(ScriptObject* self);
void ProbeVolumeSetDensity(ScriptObject* self, float value);
void ProbeVolumeMarkForUpdate(ScriptObject* self);
