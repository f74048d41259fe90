#pragma once

#include "math/SphericalHarmonics9.h"
#include "types/SceneObject.h"

#include <cstdint>

class LightProbeData;

// The part of the scene's baked lighting settings the probe code needs: the
// light probe data the active scene uses. Null while none is set or it is gone.
LightProbeData* GetCurrentLightProbeData();
void SetCurrentLightProbeData(InstanceId probeData);

// What the lighting code reads of the scene's baked lighting settings, kept
// here until the settings manager holds it.
struct BakedProbeSettings
{
    // A word handed to the probe consumers as it stands.
    int32_t probeMode = 0;
    // The second probe switch of the settings; it counts only with probes present.
    uint8_t secondProbeFlag = 0;

    // The scene's light probe data, or null.
    LightProbeData* GetLightProbes() const { return GetCurrentLightProbeData(); }
    // Light probe data is present.
    bool HasProbes() const { return GetCurrentLightProbeData() != nullptr; }
    bool HasSecondProbeFlag() const { return secondProbeFlag != 0; }
};
BakedProbeSettings& GetBakedProbeSettings();

// What the lighting code reads of the scene's render options (its ambient
// colour and harmonics), kept here until the render options manager holds it.
struct SceneAmbientLighting
{
    Color ambientColor{0.2f, 0.2f, 0.2f, 1.0f};
    SphericalHarmonics9 ambientHarmonics{};
};
SceneAmbientLighting& GetSceneAmbientLighting();
