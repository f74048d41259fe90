#pragma once

#include "lighting/writer/LoadableLightingData.h"

#include <cstdint>
#include <vector>

// The lighting data of the sample's ground as a bake of the default scene
// would leave it: the ground's 8 x 8 units (the plane under the default grid
// of nine cubes, its lightmap over the whole of it) in 8 x 8 leaf clusters of
// one unit, each with four sample points facing up and the lightmap texels
// over it, one parent over them all; the input samples the ground's captured
// image under each point. The directional visibility holds, for each cluster
// and each direction of a sphere of 19 rings (10 degrees apart, as many cells
// round each ring as make them about 10 degrees wide), the share of the
// cluster's ground that sees the sky that way past the nine cubes (as they
// stand when the scene is written), so a directional light is shadowed where
// the cubes stand between it and the ground.
namespace sample_ground_lighting
{
constexpr uint32_t kLeafSide = 8;
constexpr uint32_t kLeafCount = kLeafSide * kLeafSide;
constexpr uint32_t kPointCount = 4 * kLeafCount;
// The leaves, the parent.
constexpr int32_t kEntryCount = int32_t(kLeafCount + 1);
constexpr float kGroundHalfSide = 4.0f;

// The leaf under a ground point (x, z), -1 off the ground.
int32_t LeafAt(float x, float z);
// The share (0 to 255) of the leaf's ground that sees the sky towards the
// direction (to the light, unit length) past the cubes; 0 below the horizon.
uint8_t LeafVisibility(uint32_t leaf, const float direction[3]);

// The system's files: input (core, sampling data of the ground's one entry,
// instance table), radiosity, material, visibility, texture object and value
// grid, for a side x side lightmap.
loadable_lighting_data::SystemFileSet SystemFiles(const uint8_t systemId[16], uint16_t side,
                                                  const uint8_t instanceKey[16], uint16_t instanceNumber,
                                                  uint32_t leafKey);
// The probe set's two files, its probes gathering the ground's first two
// clusters.
loadable_lighting_data::ProbeSetFileSet ProbeSetFiles(const uint8_t probeSetId[16], uint32_t probeCount,
                                                      const uint8_t systemId[16]);
} // namespace sample_ground_lighting
