#pragma once

#include "culling/runtime/Coverage.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/TileData.h"
#include "culling/runtime/TileTree.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityQuery.h"

#include <cstdint>

class QueryContext;
class ResultWriter;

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

// A cell reached by the traversal and what of the raster it sees so far.
struct CellNode
{
    uint16_t next;
    uint16_t prev;
    uint16_t cell;
    CoverageRegion coverage;
};

// The region a query starts from: a box (mode 0), the near quad (1) or the eye point (2).
struct StartRegion
{
    int32_t mode = 2;
    float box[6] = {};
    float quad[4][3] = {};
    float point[3] = {};
    // Whether the box minimum..maximum touches the region; other modes count as touching.
    bool Touches(const float minimum[3], const float maximum[3]) const;
};

struct PortalTraversal;

// The tile tree's walk: which tiles take part, and their items.
struct TileSelection
{
    QueryContext* context = nullptr;
    PortalTraversal* owner = nullptr;
    int32_t itemCapacity = 0;
    int32_t itemCount = 0;
    TileTree tree;
    const uint8_t* dataBase = nullptr;
    uint32_t splitStride = 0;
    // ceil(N / 32) words behind a 16-byte header; absent when they did not fit.
    uint32_t* selectedTiles = nullptr;
    uint16_t* items = nullptr;
    // Eye position, or for an orthographic view the direction signs in signs.
    float filterPosition[3] = {};
    uint8_t filterSigns[3] = {};
    uint8_t perspective = 1;
    TileTreeWalk walk;
    int32_t pathItems[kTileWalkDepth] = {};
    int32_t pathCount = 0;
    int32_t cachedKey = -1;
    int32_t cachedItem = 0;

    void Create(QueryContext& owner, int32_t capacity);
    // False when the item array filled up; bad data sets status 3 in the context.
    bool Select(const ViewState& view, const StartRegion& region, float distanceScale);
    // The item of the next tile with waiting nodes, nearest first, and its
    // node; 0 when none is left.
    int32_t NextTile(int32_t& node);
    // The item of the tile of key; 0 when its path leaves the split items.
    int32_t FindTileItem(int32_t key);
    bool IsSelected(uint32_t node) const
    {
        return selectedTiles && (selectedTiles[node / 32] >> (node % 32)) & 1u;
    }
    void SetSelected(uint32_t node, bool on);

private:
    bool TreeFits() const;
    bool Outside(const ViewState& view, const TileTreeEntry& e, float tileMargin) const;
};

// Cell map entry states, in the top two bits.
constexpr uint16_t kCellProcessed = 0x4000;
constexpr uint16_t kCellQueued = 0x8000;
constexpr uint16_t kCellDeferred = 0xC000;
constexpr int32_t kOutsideCellEntry = 2047;
// Portal record word 0.
constexpr uint32_t kPortalTileKeyMask = 0x03FFFFFFu;
constexpr uint32_t kPortalGate = 1u << 27;
constexpr uint32_t kPortalOutside = 1u << 28;
// Query counters.
namespace TraversalCounter
{
constexpr int32_t kTilesBegun = 0;
constexpr int32_t kPortalsAdded = 1;
constexpr int32_t kPortalsToOtherTiles = 2;
constexpr int32_t kCellsProcessed = 3;
constexpr int32_t kReorderings = 4;
constexpr int32_t kReopened = 6;
constexpr int32_t kObjectsTested = 7;
constexpr int32_t kObjectsVisible = 8;
constexpr int32_t kFrustumCulled = 9;
constexpr int32_t kDistanceCulled = 10;
constexpr int32_t kDirectionCulled = 11;
constexpr int32_t kSizeCulled = 12;
} // namespace TraversalCounter

// The tile being processed: its records and its quantisation frame.
struct TileFrame
{
    TileView tile;
    const uint8_t* cells = nullptr;
    int32_t cellCount = 0;
    const uint32_t* portals = nullptr;
    uint32_t portalCount = 0;
    // Tile minimum, one quantisation step and the widening per axis.
    float origin[3] = {};
    float unit[3] = {};
    float margin[4] = {};
    // The eye and the tolerance in steps of the tile.
    int64_t eyeSteps[3] = {};
    int64_t toleranceSteps[3] = {};
    // The clip planes that cut the tile's widened box.
    PlaneList planes;
    int32_t activeCount = 0;
    bool objectDistanceTest = false;
    const uint32_t* Cell(int32_t cell) const
    {
        return reinterpret_cast<const uint32_t*>(cells + 36 * uint64_t(cell));
    }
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
    CellNode* nodes = nullptr;
    uint16_t freeHead = 0;
    uint16_t retireHead = 0;
    // Of the tile being processed; lowered by every reclaimed node.
    int32_t nodeBudget = 0;
    // Per cell of the tile being processed: state in the top two bits, node
    // in the low 14; entry 2047 the outside node.
    uint16_t* cellMap = nullptr;
    CoverageBlockPool* blockPool = nullptr;
    StartRegion startRegion;
    // The private walk of a tile's cell tree.
    TileTreeWalk cellWalk;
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
    ResultWriter* writer = nullptr;
    DepthTarget depthTarget;
    const float* mergeSamples = nullptr;
    uint8_t mergeFlags = 0;
    float eyeDistance = 0.0f;
    bool objectDistanceTest = false;
    int32_t outsideNode = 0;
    TileFrame frame;

    void Create(QueryContext& owner, const ViewState& state, float distance, const ReferenceView* reference,
                int32_t nodes, int32_t items);
    // Whether every member the traversal needs was carved.
    bool Complete() const;
    // Runs the traversal into the writer from the start box (minimum above
    // maximum: none), the near quad with eyeDistance, or else the eye.
    QueryStatus Run(ResultWriter& writer, bool eyeDistance, bool objectDistance, const float startBox[6]);
    // Readies the pools, the start region and the selection; false with the
    // status set when the traversal cannot run.
    bool Begin(bool eyeDistance, bool objectDistance, const float startBox[6]);
    // The selected tiles nearest first, each tile's cells front to back.
    void ProcessTiles();
    void BeginTile(int32_t item, int32_t node);
    // The next cell to process, 0 when the queue is empty.
    int32_t PopCell();
    // Whether every gate a gate portal lists is open; a listing outside the
    // data sets status 3 and answers false.
    bool GateOpen(const TileView& tile, const uint32_t portal[4]);
    void DrawPortalDebug(const float lo[3], const float hi[3], bool otherTile, bool extra);
    // The object boxes and distance records the cell flush reads: those of
    // the block that holds the current tile.
    void BindBlockObjects(const VisibilityData* block);
    // Chains nodes 1 .. capacity - 1 on the free list and empties the retire list.
    void RebuildNodePool();
    void ReleaseCoverage(CellNode& node);
    // A node for cell, from the free list or reclaimed; 0 when none.
    int32_t AllocNode(int32_t cell);
    // The retire list's head, flushed and released; 0 when the list is empty.
    int32_t ReclaimNode();
    // The node of cell waiting in the tile of key (state 2) or a new one
    // (state 0); pair receives the tile's item and key. 0 when the tile is
    // not selected or no node can be had.
    int32_t FindOrAddNode(int32_t pair[2], int32_t key, int32_t cell, int32_t& state);
    // Reports the node's cell with its coverage so far.
    void FlushCell(CellNode& node);
    bool LocateStartCells(uint32_t tileNode, int32_t item);
    void AddStartNode(int32_t item, int32_t cell);
    // Gives the arena back exactly as Create found it.
    void Release();

private:
    // Whether a portal with face f at plane position (in steps) faces the eye.
    bool PortalFaces(uint32_t face, int64_t plane) const;
    void AppendToQueue(int32_t node);
    void UnlinkFromQueue(int32_t node);
    void UnlinkFromRetired(int32_t node);
    void FreeNode(int32_t node);
    // Whether the cell's objects pass the direction-distance test: false
    // when they are hidden from the eye.
    bool DirectionVisible(int32_t object, const uint8_t* base, uint64_t size) const;

    uint8_t* m_ArenaStart = nullptr;
    int32_t m_ArenaCounter = 0;
};

// The driver's own distance parameter.
constexpr float kQueryDistanceParameter = 0.05f;
