#pragma once

// Whether shadows are drawn at all: the project's feature switches, the
// device's support and the current quality level. The render loop and the
// shadow set-up of the cameras read the same answers.

// Shadow distances at or below this count as none.
constexpr float kShadowDistanceThreshold = 1.0e-4f;

// Feature-settings switches (1-based) of shadows, of the two soft-shadow
// features and of shadows cast by further lights than the main one. Without
// the settings manager all of them count as on.
constexpr int kShadowFeatureSwitch = 2;
constexpr int kSoftShadowFeatureSwitchA = 3;
constexpr int kSoftShadowFeatureSwitchB = 4;
constexpr int kAdditionalLightShadowsFeatureSwitch = 6;
bool GetShadowFeatureSwitch(int position);

// Shadows need the feature switch, a device that supports them, a quality
// level with shadows and, when asked, a shadow distance.
bool DeviceSupportsShadows();
bool AreShadowsEnabled(bool needDistance);
// The current level's shadow distance, 0 without quality levels.
float GetShadowDistance();

// The device takes the second lightmap encoding: a shader level above 2.0 and
// the capability byte that says it decodes that encoding.
bool SupportsSecondLightmapEncoding();
