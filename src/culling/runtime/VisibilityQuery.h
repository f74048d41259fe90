#pragma once

#include "culling/runtime/GateStates.h"

#include <cstdint>

struct VisibilityData;
struct VisibilityResult;
class QueryDebugListener;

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
    QueryDebugListener* listener = nullptr;
};

constexpr int32_t kMaxQueryExtraPlanes = 16;

// The input of a query: world to clip space by rows (clip depth 0 .. w), the
// eye, and any clip planes beyond the frustum's (a point is inside when
// a x + b y + c z + d >= 0).
struct QueryView
{
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float extraPlanes[kMaxQueryExtraPlanes][4] = {};
    float position[3] = {};
    int32_t extraPlaneCount = 0;
    // 1: the matrix given mapped depth to -w .. w and was converted.
    int32_t depthMode = 0;
    float viewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Left, right, top, bottom at the near plane, near, far.
    float frustumExtents[6] = {};
    int32_t reserved = 0;
    // 0: the view matrix is stored by columns and transposed before use.
    int32_t viewMatrixOrder = 0;
    uint8_t cameraForm = 0;

    // Copies the matrix (transposed unless byRows), converts a -w .. w depth
    // range in depth mode 1, and leaves camera form.
    void SetMatrix(const float source[16], const float eye[3], int32_t mode, bool byRows);
    void SetExtraPlanes(const float (*planes)[4], int32_t count);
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

// The query's input from the camera's: its matrix (stored by columns), its
// eye, and its planes after the first six as extra planes.
QueryView MakeQueryView(const SceneCullInputs& inputs);

// Runs part partIndex of partCount of a query into result. True when
// occlusion is unavailable for this view; the caller then keeps its frustum
// cull: for every status but success, so that a query that ran out of room
// or met bad data never culls with a partial list.
bool VisibilityQuery(VisibilityResult* result, const SceneCullInputs& inputs, uint32_t flags,
                     int32_t partIndex, int32_t partCount);
