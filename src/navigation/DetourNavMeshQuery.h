#pragma once

#include "navigation/DetourNavMesh.h"

#include <cstdint>

// The search nodes of path queries; the query object owns one pool.
struct dtNode
{
    float pos[3];
    float cost;
    float total;
    uint32_t parent;
    uint32_t flags;
    dtPolyRef id;
    int32_t heapIndex;   // place in the search's open list while open
};

class dtNodePool
{
public:
    dtNodePool(int maxNodes, int hashSize);
    ~dtNodePool();
    dtNodePool(const dtNodePool&) = delete;
    dtNodePool& operator=(const dtNodePool&) = delete;

    bool isValid() const { return m_nodes && m_first && m_next; }
    void clear();
    // The node of id, made when missing; null when the pool is full.
    dtNode* getNode(dtPolyRef id);
    dtNode* findNode(dtPolyRef id) const;
    int getMaxNodes() const { return m_maxNodes; }
    uint32_t getNodeIdx(const dtNode* node) const { return node ? uint32_t(node - m_nodes) + 1 : 0; }
    dtNode* getNodeAtIdx(uint32_t idx) const { return idx ? &m_nodes[idx - 1] : nullptr; }
    int getNodeCount() const { return m_nodeCount; }

private:
    dtNode* m_nodes = nullptr;
    uint16_t* m_first = nullptr;
    uint16_t* m_next = nullptr;
    int m_maxNodes;
    int m_hashSize;
    int m_nodeCount = 0;
};

// Which polygons a query may use: the included flag bits, none of the
// excluded, and an area whose bit is in the area mask.
struct dtQueryFilter
{
    uint32_t includeFlags = 0xffffffffu;
    uint32_t excludeFlags = 0;
    uint32_t areaMask = 0xffffffffu;
    // Search costs are distances times the cost of the area walked.
    float areaCost[DT_MAX_AREAS] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    bool passFilter(uint32_t flags) const { return (flags & includeFlags) != 0 && (flags & excludeFlags) == 0; }
    bool passPoly(const dtPoly& poly) const
    {
        return passFilter(poly.flags) && poly.area < 32 && (areaMask & (1u << poly.area)) != 0;
    }
};

class dtNavMeshQuery
{
public:
    dtNavMeshQuery() = default;
    ~dtNavMeshQuery();
    dtNavMeshQuery(const dtNavMeshQuery&) = delete;
    dtNavMeshQuery& operator=(const dtNavMeshQuery&) = delete;

    dtStatus init(const dtNavMesh* mesh, int maxNodes);
    const dtNavMesh* getAttachedNavMesh() const { return m_mesh; }
    const dtNodePool* getNodePool() const { return m_nodePool; }

    // The polygon nearest to center inside the box center ± halfExtents; ref 0
    // (and success) when none lies there.
    dtStatus findNearestPoly(const float* center, const float* halfExtents, const dtQueryFilter* filter,
                             dtPolyRef* nearestRef, float* nearestPt) const;
    // The polygons whose bounds touch the box, at most maxPolys.
    dtStatus queryPolygons(const float* center, const float* halfExtents, const dtQueryFilter* filter,
                           dtPolyRef* polys, int* polyCount, int maxPolys) const;
    dtStatus closestPointOnPoly(dtPolyRef ref, const float* pos, float* closest, bool* posOverPoly) const;
    // The surface height of the polygon under pos; failure when pos lies
    // outside it in x/z.
    dtStatus getPolyHeight(dtPolyRef ref, const float* pos, float* height) const;

    // A path search in slices: init, update until it stops being in progress,
    // then finalise. Costs are 2D-and-height distances times the area cost of
    // the polygon walked; the result ends at the polygon nearest the goal
    // (partial) when the goal cannot be reached or nodes run out.
    dtStatus initSlicedFindPath(dtPolyRef startRef, dtPolyRef endRef, const float* startPos, const float* endPos,
                                const dtQueryFilter* filter);
    dtStatus updateSlicedFindPath(int maxIter, int* doneIters);
    // Polygons of the path the search would give now; partial detail when it
    // does not reach the goal.
    dtStatus getSlicedPathLength(int* length) const;
    dtStatus finalizeSlicedFindPath(dtPolyRef* path, int* pathCount, int maxPath);
    // Ends at the furthest polygon of existing that the search reached.
    dtStatus finalizeSlicedFindPathPartial(const dtPolyRef* existing, int existingSize, dtPolyRef* path,
                                           int* pathCount, int maxPath);
    dtStatus findPath(dtPolyRef startRef, dtPolyRef endRef, const float* startPos, const float* endPos,
                      const dtQueryFilter* filter, dtPolyRef* path, int* pathCount, int maxPath);

    // The corners of the shortest way along path from startPos to endPos, the
    // start and the end included (flags 1 start, 2 end).
    dtStatus findStraightPath(const float* startPos, const float* endPos, const dtPolyRef* path, int pathSize,
                              float* straightPath, uint8_t* straightPathFlags, dtPolyRef* straightPathRefs,
                              int* straightPathCount, int maxStraightPath) const;
    // Walks from startPos towards endPos over the surface, stopping at walls;
    // visited holds the polygons from the start to the one reached.
    dtStatus moveAlongSurface(dtPolyRef startRef, const float* startPos, const float* endPos,
                              const dtQueryFilter* filter, float* resultPos, dtPolyRef* visited, int* visitedCount,
                              int maxVisitedSize) const;
    // The nearest wall (a polygon edge with no passable neighbour) to
    // centerPos among the polygons reachable from startRef, walking no
    // further than the best wall found: its distance, point and the normal
    // from the wall towards the centre, and the flags of its polygon.
    dtStatus findDistanceToWall(dtPolyRef startRef, const float* centerPos, const dtQueryFilter* filter,
                                float* hitDist, float* hitPos, float* hitNormal, uint32_t* hitFlags) const;
    // *t is FLT_MAX when the segment reaches endPos without meeting a wall,
    // else the hit's share of the segment.
    dtStatus raycast(dtPolyRef startRef, const float* startPos, const float* endPos, const dtQueryFilter* filter,
                     float* t, float* hitNormal, dtPolyRef* path, int* pathCount, int maxPath) const;

    // The polygons around startRef within radius of centerPos whose edges do
    // not cross each other's (a local, non-overlapping neighbourhood), at
    // most maxResult, startRef first.
    dtStatus findLocalNeighbourhood(dtPolyRef startRef, const float* centerPos, float radius,
                                    const dtQueryFilter* filter, dtPolyRef* resultRef, dtPolyRef* resultParent,
                                    int* resultCount, int maxResult) const;
    // The edges of a polygon as segments (six floats each: start, end) with
    // the polygon across each (0 for none), at most maxSegments.
    dtStatus getPolyWallSegments(dtPolyRef ref, const dtQueryFilter* filter, float* segmentVerts,
                                 dtPolyRef* segmentRefs, int* segmentCount, int maxSegments) const;

private:
    struct SlicedQuery
    {
        dtStatus status = 0;
        dtNode* lastBestNode = nullptr;
        float lastBestNodeCost = 0.0f;
        dtPolyRef startRef = 0;
        dtPolyRef endRef = 0;
        float startPos[3] = {};
        float endPos[3] = {};
        dtQueryFilter filter;
    };

    bool pushOpen(dtNode* node);
    dtNode* popOpen();
    void updateOpen(dtNode* node);
    dtStatus writePathTo(const dtNode* endNode, dtPolyRef* path, int* pathCount, int maxPath) const;

    const dtNavMesh* m_mesh = nullptr;
    dtNodePool* m_nodePool = nullptr;
    dtNode** m_open = nullptr;
    int m_openCount = 0;
    int m_openCapacity = 0;
    SlicedQuery m_query;
};

// The edge of from that leads to to, as its two ends in x/z; false when the
// polygons do not share a link.
bool dtGetPortalPoints(const dtNavMesh* mesh, dtPolyRef from, dtPolyRef to, float* left, float* right);

// Squared x/z distance from pt to the segment p–q, and the segment's share t
// at the nearest point.
float dtDistancePtSegSqr2D(const float* pt, const float* p, const float* q, float& t);

dtNavMeshQuery* dtAllocNavMeshQuery();
void dtFreeNavMeshQuery(dtNavMeshQuery* query);
