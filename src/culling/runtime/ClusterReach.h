#pragma once

#include "culling/runtime/VisibilityQuery.h"

#include <cstdint>

class QueryContext;
struct VisibilityData;
struct VisibilityIndexList;

constexpr uint32_t kClusterRecordBytes = 20;
constexpr uint32_t kClusterTargetMask = 0x03FFFFFFu;
// Pending clusters of one walk.
constexpr int32_t kClusterWalkerStack = 2048;

// Finds the tile node and the cell holding p: -1 for the tile outside the
// data (or for a walk that fails), -1 for the cell in no cell of the tile.
void LocateVisibilityPoint(const VisibilityData* data, const float p[3], int32_t& tileNode, int32_t& cell);

// The cluster of a located cell, -1 when the tile's cells name no cluster.
struct TileData;
int32_t ClusterOfCell(const TileData& tile, int32_t cell);

// Bit set of n bits behind a 16-byte header in the context's arena, with the
// list's stored entries set; null when it does not fit. Entries outside
// 0 .. n - 1 set nothing.
uint32_t* BitSetFromList(QueryContext& context, int32_t n, const VisibilityIndexList* list);

// Squared distance from c to the triangle b, b + e0, b + e1; the largest
// float for a degenerate triangle.
float TriangleDistanceSquared(const float c[3], const float b[3], const float e0[3], const float e1[3]);

// Whether the sphere touches the opening of a cluster portal. Sets bad when
// the portal's shape record lies outside the data's table.
bool PortalTouchesSphere(const uint32_t portal[4], const VisibilityData* data, const float c[3], float r, bool& bad);

// A depth-first flood of the cluster graph through open portals the sphere
// touches, placed in a query context's work memory. With data joining several
// blocks the walker reads the cluster tables of one block at a time, the one
// of its current combined record; visited and reached clusters are numbered
// in the data's shared numbering (a block's local cluster plus its base).
struct ClusterWalker
{
    struct Pending
    {
        int32_t key;
        int32_t cluster;
    };

    QueryContext* context = nullptr;
    uint32_t flags = 0;
    const VisibilityData* data = nullptr;
    // The data's (shared) cluster count: the size of the visited bits.
    int32_t sharedClusterCount = 0;
    bool combined = false;
    // The bound block (the data itself without combined records), its
    // combined record key (-1 for none) and its cluster tables.
    const VisibilityData* block = nullptr;
    int32_t recordKey = -1;
    int32_t clusterBase = 0;
    int32_t clusterCount = 0;
    uint64_t clusterRecords = 0;
    uint64_t portalTable = 0;
    uint64_t portalCount = 0;
    const uint32_t* gateRemap = nullptr;
    uint32_t gateRemapCount = 0;
    // The record's per-cluster extra records (first extra portal, count) and
    // the extra portal table they index.
    const uint32_t* extraRecords = nullptr;
    const uint32_t* extraPortals = nullptr;
    uint32_t extraPortalCount = 0;
    // The portal cursor: own portals first, then extra portals.
    uint64_t cursor = 0;
    uint32_t portalsLeft = 0;
    const uint32_t* extraCursor = nullptr;
    uint32_t extraLeft = 0;
    bool inExtra = false;
    uint32_t* visited = nullptr;
    int32_t stackSize = 0;
    Pending stack[kClusterWalkerStack];

    // Carves the visited bits; without room the context's status becomes 2
    // and visited stays null. Single-block data is bound at once; combined
    // data waits for BindRecord.
    void Init(QueryContext& owner, uint32_t walkFlags);
    void Release();
    // Makes the combined record key the current one and loads its block's
    // tables; false (nothing bound) for a record or table outside the data.
    bool BindRecord(int32_t key);
    // Whether a reached cluster can be arrived at from start (local to the
    // current block) through open portals the sphere (centre, radius; radius
    // 0 follows every open portal) touches. Bad records and an exhausted
    // stack answer true and set the status to 3 or 2.
    bool ReachesVisible(const uint32_t* reached, int32_t start, const float centre[3], float radius);
    // Points the cursor at the cluster's own and extra portals; their number,
    // -1 for a record outside the tables.
    int64_t BeginPortals(int32_t cluster);
    // The cursor's next portal into p, with its target's record key; false
    // when none is left.
    bool NextPortal(uint32_t p[4], int32_t& targetKey);
    // Whether every gate the portal lists is open; bad set for entries
    // outside the gate-index table or the gate remap.
    bool GateOpen(const uint32_t portal[4], bool& bad) const;
    // The first shared cluster of a combined record's block; -1 for a key
    // outside the data's bases.
    int32_t ClusterBaseOf(int32_t key) const;
};

// The cluster stage of the sphere query over the data area is bound to: the
// indices of in (all m spheres without it) whose centre's cluster is reached,
// or reaches a reached cluster, appended to out. Objects outside the data, in
// no cell or in a cell without a cluster are kept.
struct QueryWorkArea;
QueryStatus RunSphereClusterQuery(QueryWorkArea& area, VisibilityIndexList& out, const float* spheres, int32_t m,
                                  const VisibilityIndexList* reachedList, const VisibilityIndexList* in);
