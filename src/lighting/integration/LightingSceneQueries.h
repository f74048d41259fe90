#pragma once

#include "core/memory/DynamicArray.h"
#include "object/types/SceneObject.h"

#include <cstdint>

class Light;
class RigidMeshRenderer;
class Terrain;
class Texture2D;

// The scene objects the lighting integration looks up by id. Nothing is
// loaded: an object not in memory, an id the map lacks and an object of a
// subclass all answer null.
RigidMeshRenderer* FindRigidMeshRendererById(InstanceId id);
Terrain* FindTerrainById(InstanceId id);
Light* FindLightById(InstanceId id);

// A light's lightmapping mode as the gathering reads it: an area light
// always counts as mixed.
int32_t GetLightLightingMode(const Light& light);

// Appends, in light-list order, every scene light (not an asset) that is
// enabled on an entity active in the hierarchy and, unless includeAll, whose
// mode has no bit outside modeMask. Answers the number appended.
int32_t GatherLights(DynamicArray<Light*>& lights, int32_t modeMask, bool includeAll);
int32_t GatherLightsInMask(DynamicArray<Light*>& lights, int32_t modeMask);

// The kinds of lighting texture the manager makes: its output textures and
// their auxiliary ones.
constexpr int32_t kLightingOutputTextureKind = 3;
constexpr int32_t kLightingAuxiliaryTextureKind = 4;
// What a texture made for the lighting runtime is made with.
constexpr MemoryCategory kLightingTextureCategory = MemoryCategory(50);
constexpr int32_t kLightingTextureWakeMode = 4;
constexpr uint32_t kLightingTextureVisibility = 61;
// Kinds 2 and 3 take this usage setting and colour-space word, the others
// the second pair.
constexpr int32_t kLightingLinearTextureUsage = 2;
constexpr int32_t kLightingLinearTextureColorSpace = 0;
constexpr int32_t kLightingOtherTextureUsage = 0;
constexpr int32_t kLightingOtherTextureColorSpace = 1;

// Whether textures of the kind are point-sampled (the others keep the
// default filter).
bool IsPointSampledLightingTextureKind(int32_t kind);

// A new run-time RGBA32 texture of width x height, every byte 0, uploaded,
// with the settings of its kind; the caller destroys it. Null when it could
// not be made.
Texture2D* CreateTextureInCode(int32_t width, int32_t height, int32_t kind, const char* name);
