#pragma once

#include "culling/runtime/VisibilityQuery.h"

#include <cstdint>

class QueryContext;
class ResultWriter;
struct ViewState;

constexpr int32_t kTraversalNodeCapacity = 1024;
constexpr int32_t kTraversalItemCapacity = 4096;
constexpr uint32_t kFullCoverageBytes = 512;
// Strides of the cell records and the extra cell records.
constexpr uint32_t kCellRecordStride = 36;
constexpr uint32_t kExtraCellRecordStride = 8;

// A second view the traversal may measure distances and sizes from.
struct ReferenceView
{
    float scale = 0.0f;
    float sizeThreshold = 0.0f;
    float position[3] = {};
    uint8_t usePosition = 0;
};

// A node of the traversal: its coverage rectangle in tiles and its coverage.
struct TraversalNode
{
    uint8_t rectangle[4];
    uint32_t reserved;
    const void* coverage;
};
static_assert(sizeof(TraversalNode) == 16);

// The tile tree's walk state and its selected tiles.
struct TileSelection
{
    QueryContext* context = nullptr;
    int32_t itemCapacity = 0;
    uint32_t nodeCount = 0;
    const uint32_t* nodeTypes = nullptr;
    const uint32_t* rankDirectory = nullptr;
    const uint8_t* dataBase = nullptr;
    const float* splits = nullptr;
    uint32_t splitStride = 0;
    uint32_t splitCount = 0;
    // ceil(N / 32) words behind a 16-byte header; absent when they did not fit.
    uint32_t* selectedTiles = nullptr;
    uint16_t* items = nullptr;

    void Create(QueryContext& owner, int32_t capacity);
};

// The portal traversal's context, built in space carved from the query's arena.
struct PortalTraversal
{
    QueryContext* context = nullptr;
    const ViewState* view = nullptr;
    float distanceParameter = 0.0f;
    float depthTargetFar = 1.0f;
    float mergeSourceFar = 1.0f;
    TileSelection selection;
    int32_t nodeCapacity = 0;
    TraversalNode* nodes = nullptr;
    uint32_t cellRecordStride = 0;
    uint32_t extraCellRecordStride = 0;
    int32_t directionSigns[3] = {};
    int32_t dominantAxis = 0;
    const float* objectBounds = nullptr;
    const float* objectDistances = nullptr;
    float scale = 1.0f;
    float distanceFactors[4] = {};
    float minimumProjectedSize = 0.0f;
    float referencePosition[3] = {};
    // Per side, three lane vectors: component k (x, y, w) of four lanes.
    alignas(16) float edges[6][3][4] = {};
    uint8_t viewport[4] = {};
    uint8_t* fullCoverage = nullptr;

    void Create(QueryContext& owner, const ViewState& state, float distance, const ReferenceView* reference,
                int32_t nodes, int32_t items);
    // Whether every member the traversal needs was carved.
    bool Complete() const;
    // Runs the traversal into the writer; the traversal's stages come later,
    // until then it is unsupported.
    QueryStatus Run(ResultWriter& writer, bool eyeDistance, bool objectDistance, const float startBox[6]);
    // Gives the arena back exactly as Create found it.
    void Release();

private:
    uint8_t* m_ArenaStart = nullptr;
    int32_t m_ArenaCounter = 0;
};

// The driver's own distance parameter.
constexpr float kQueryDistanceParameter = 0.05f;
