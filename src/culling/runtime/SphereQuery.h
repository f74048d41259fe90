#pragma once

#include <cstdint>

struct OcclusionBuffer;

// One range of an object list given by bounding spheres (x, y, z, radius),
// culled against a camera's occlusion buffer.
struct SphereCullRequest
{
    const OcclusionBuffer* occlusion = nullptr;
    const float* spheres = nullptr;
    int32_t* indices = nullptr;
};
struct SphereCullRange
{
    int32_t start = 0;
    int32_t count = 0;
};

// Compacts the range to the spheres that may be seen; the new count. Until the
// sphere test runs against the buffer the range stays as it is.
int32_t CullSpheres(const SphereCullRequest& request, SphereCullRange& range);
