#pragma once

#include "culling/runtime/GateStates.h"

#include <cstdint>

struct VisibilityData;
struct VisibilityResult;

constexpr int32_t kMaxSceneCullPlanes = 10;

// The camera's inputs to a visibility query.
struct SceneCullInputs
{
    // The six frustum planes first, then any extra ones: normal and distance.
    float planes[kMaxSceneCullPlanes][4] = {};
    int32_t planeCount = 0;
    // By columns.
    float viewProjection[16] = {};
    float position[3] = {};
    float margin = 0.0f;
    const VisibilityData* data = nullptr;
    const GateStates* gates = nullptr;
};

enum class QueryStatus : int32_t
{
    Ok = 0,
    OutOfSpace = 2,
    InvalidInput = 3,
    OutsideData = 5,
    NoData = 6,
    Unsupported = 7,
};

// Runs part partIndex of partCount of a query into result. True when
// occlusion is unavailable for this view; the caller then keeps its frustum
// cull. Until the query runs for real every view answers unavailable.
bool VisibilityQuery(VisibilityResult* result, const SceneCullInputs& inputs, uint32_t flags, int32_t partIndex,
                     int32_t partCount);
