#pragma once

#include "math/Hash128.h"

#include <cstdint>
#include <string>
#include <vector>

class SceneObject;
class WrittenObjects;

// The sample scene's precomputed lighting: one system that lights the ground
// through one 64 x 64 lightmap, and one probe set of four probes round the
// probe-lit cube, one cell over them. The scene
// stores the baked-lighting settings (realtime lighting on, a quarter of the
// processors) with the map of the ground's renderer to the system, and the
// light probe data; the ground's renderer draws with the system's realtime
// lightmap (its atlas index 0); the lighting data files lie under the scene's lighting
// folder, where the lighting module looks when the scene loads.

constexpr int32_t kSampleLightmapSize = 64;
constexpr int32_t kSampleLightingUpdateShare = 25;
constexpr int32_t kSampleLightProbeCount = 4;
// The probe-lit cube's centre, inside the probes' one cell (the probes stand
// below it to the left, right and back, and above it): up at the picture's
// left, clear of the agents' path, which a slower run would see it hide.
constexpr float kSampleProbeLitPosition[3] = {-9.0f, 2.5f, 6.0f};
// Where each probe stands from that centre.
constexpr float kSampleLightProbeOffsets[kSampleLightProbeCount][3] = {
    {-1.5f, -1.0f, -1.0f}, {1.5f, -1.0f, -1.0f}, {0.0f, -1.0f, 1.5f}, {0.0f, 1.5f, 0.0f}};
// The ground's instance in the system's input: its number and its one leaf's
// key, which the input's sampling data names.
constexpr uint16_t kSampleGroundInstanceNumber = 1;
constexpr uint32_t kSampleGroundLeafKey = 1;

// The identifiers the scene and its data files share.
Hash128 SampleLightingSystemId();
Hash128 SampleLightingSystemKey();
Hash128 SampleLightmapId();
Hash128 SampleProbeSetKey();
Hash128 SampleProbeSetId();

// Makes the settings and the probe data for the scene's file, the settings
// mapping the ground's renderer to the system; both are appended to stored.
// Every probe's stored lighting is the constant probeColor (linear RGB).
// False with the error when the lighting classes are not registered.
bool AddSampleLighting(WrittenObjects& made, std::vector<SceneObject*>& stored, SceneObject& groundRenderer,
                       const float (&probeColor)[3], std::string& error);

// The folder, under the data folder, that the scene's lighting data is read
// from, for the scene at scenePath in the build list.
std::string SampleLightingDataFolder(const std::string& dataFolder, const std::string& scenePath);

// Writes the six files of the system, its instance's cube map and the two of the probe set into the
// scene's lighting folder, named as the lighting module opens them.
bool WriteSampleLightingData(const std::string& dataFolder, const std::string& scenePath, std::string& error);
