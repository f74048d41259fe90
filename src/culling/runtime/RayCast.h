#pragma once

#include "culling/runtime/TileData.h"
#include "culling/runtime/VisibilityQuery.h"

#include <cstdint>

class QueryContext;
class ResultWriter;
struct ReferenceView;
struct ViewState;

// Cells a ray may have waiting at once.
constexpr int32_t kRayCastStack = 256;

// The ray-cast form of the visibility query: one ray per pixel of the raster
// from the eye, flooding through the cells it crosses by the portals it
// passes; what it meets is reported and how far it gets is the pixel's depth.
struct RayCastQuery
{
    struct Pending
    {
        float entry;
        int32_t tile;
        int32_t cell;
        int32_t global;
    };

    QueryContext* context = nullptr;
    const ViewState* view = nullptr;
    ResultWriter* writer = nullptr;
    float eye[3] = {};
    float inverse[16] = {};
    // Per axis the widening of a box per unit of ray parameter.
    float footprint[3] = {};
    float direction[3] = {};
    float reciprocal[3] = {};
    float inverseLengthSquared = 0.0f;
    float reach = 0.0f;
    // Beyond it a ray has left the data.
    float rayLength = 1.0f;
    int32_t startTile = -1, startCell = -1, startGlobal = -1;
    uint32_t* visited = nullptr;
    uint32_t visitedWords = 0;
    int32_t globalCells = 0;
    Pending* stack = nullptr;
    int32_t stackSize = 0;
    const float* objectBounds = nullptr;
    const float* objectDistances = nullptr;
    int32_t objectCount = 0;
    // From the reference view: the square of its scale, applied to the eye's
    // squared distances, and the share of the raster below which an object
    // is too small to report.
    float distanceScale = 1.0f;
    float areaThreshold = 0.0f;
    // The tile being flooded.
    int32_t tileKey = -1;
    TileView tile;
    const uint32_t* cells = nullptr;
    int32_t cellCount = 0;
    const uint32_t* portals = nullptr;
    uint32_t portalCount = 0;
    float origin[3] = {}, unit[3] = {};
    float tileMargin = 0.0f;
    double eyeSteps[3] = {};

    // Carves the visited bits and the stack from the context's arena; false
    // (status 2) when they do not fit. The reference view may be null.
    bool Create(QueryContext& owner, const ViewState& state, ResultWriter& resultWriter,
                const ReferenceView* reference = nullptr);
    QueryStatus Run();
    QueryStatus FindStart();
    void TraceRay();
    // The ray from parameter t0 against lo..hi widened by the footprint:
    // entry and exit, true when it meets the box.
    bool SegmentHitsBox(const float lo[3], const float hi[3], float t0, float& entry, float& exit) const;
    void Close();

private:
    bool EnterTile(int32_t key);
    void SetRay(float clipX, float clipY);
    void TestObjects(const uint32_t* cell);
    // The global index of a tile's cell, -1 outside the totals.
    int32_t GlobalCell(int32_t key, int32_t cell) const;

    uint8_t* m_ArenaStart = nullptr;
    // The ray in four lanes for the box test; the fourth lane and the axes
    // the ray runs along never bound it.
    alignas(16) float m_Eye[4] = {};
    alignas(16) float m_Direction[4] = {};
    alignas(16) float m_Reciprocal[4] = {};
    alignas(16) float m_Footprint[4] = {};
    alignas(16) uint32_t m_Flat[4] = {};
    alignas(16) uint32_t m_Unbounded[4] = {};
};
