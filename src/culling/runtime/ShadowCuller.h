#pragma once

#include "culling/runtime/VisibilityQuery.h"

#include <cstdint>

struct VisibilityResult;

// The shadow-caster culler of one light with parallel rays. Until it is
// built from the camera's result it keeps every box.
struct ShadowCuller
{
    int32_t built = 0;
};

// A block of the culler's size plus 16 bytes (category 1, alignment 16) with
// the culler at its first 16-byte boundary; the raw block, null without memory.
void* CreateShadowCuller();
void FreeShadowCuller(void* block);
ShadowCuller* ShadowCullerOf(void* block);

// Builds the culler for one light from the camera's result, the visible
// receivers (indices into boxes: minimum then maximum corner, six floats each)
// and the direction towards the light.
QueryStatus BuildShadowCuller(void* culler, const VisibilityResult* cameraResult, const int32_t* receivers,
                              int32_t receiverCount, const float* boxes, const float towardsLight[3]);

struct ShadowCasterJob
{
    void* culler = nullptr;
    int32_t listIndex = 0;
    // Entries are written from output[0] on.
    int32_t* output = nullptr;
};
struct ShadowCasterRange
{
    int32_t start = 0;
    int32_t count = 0;
    int32_t jobCount = 1;
};

// One job's share of a light's caster query: the entries of the range that
// may cast into what the camera sees; how many were written.
int32_t CullShadowCasters(const ShadowCasterJob& job, const ShadowCasterRange& range, int32_t jobIndex);
