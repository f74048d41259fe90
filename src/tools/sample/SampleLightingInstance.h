#pragma once

#include "math/Hash128.h"

#include <cstdint>
#include <vector>

// The sample's lighting instance: a cube map of kSampleInstanceFaceSize
// texels a face edge, named by the sample's lighting system (its file lies
// beside the system's, under the system's key), whose cube block gathers that
// system's result, so the runtime solves its six faces from the ground's
// light.
constexpr int32_t kSampleInstanceFaceSize = 4;

Hash128 SampleLightingInstanceId();

// The instance's cube map as its file holds it.
std::vector<uint8_t> SampleLightingInstanceFile();
