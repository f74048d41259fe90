#pragma once

#include "math/Hash128.h"

#include <cstdint>
#include <string>

// The sample's lighting instance: a cube map of kSampleInstanceFaceSize
// texels a face edge, named by the sample's lighting system (its file lies
// beside the system's, under the system's key), whose cube block gathers that
// system's result, so the runtime solves its six faces from the ground's
// light.
constexpr int32_t kSampleInstanceFaceSize = 4;

Hash128 SampleLightingInstanceId();

// Writes the instance's cube map into the scene's lighting folder.
bool WriteSampleLightingInstance(const std::string& folder, std::string& error);
