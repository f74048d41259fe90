#pragma once

#include "culling/runtime/GateStates.h"

#include <cstdint>

struct CullingResultsHolder;
struct VisibilityData;
class QueryDebugListener;

// One job's share of an object list given by bounding spheres (x, y, z,
// radius), culled after the camera's visibility query: against its occlusion
// buffer, and for objects whose flag is not 0 also against the clusters it
// reached.
struct SphereCullRequest
{
    const CullingResultsHolder* holder = nullptr;
    const VisibilityData* data = nullptr;
    const GateStates* gates = nullptr;
    QueryDebugListener* listener = nullptr;
    const float* spheres = nullptr;
    int32_t sphereCount = 0;
    // One per object.
    const int32_t* flags = nullptr;
    int32_t* indices = nullptr;
};
struct SphereCullRange
{
    int32_t start = 0;
    int32_t count = 0;
};

// Compacts the range in place: the flagged objects that pass both tests, in
// their order, then the unflagged ones that pass the occlusion test. Indices
// outside the spheres are kept unread. Without the holder's runtime flag the
// range stays as it is. The new count.
int32_t CullSpheres(const SphereCullRequest& request, SphereCullRange& range);
