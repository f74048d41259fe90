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
    int getNodeCount() const { return m_nodeCount; }

private:
    dtNode* m_nodes = nullptr;
    uint16_t* m_first = nullptr;
    uint16_t* m_next = nullptr;
    int m_maxNodes;
    int m_hashSize;
    int m_nodeCount = 0;
};

// Which polygons a query may use: the included flag bits, none of the excluded.
struct dtQueryFilter
{
    uint32_t includeFlags = 0xffffffffu;
    uint32_t excludeFlags = 0;
    bool passFilter(uint32_t flags) const { return (flags & includeFlags) != 0 && (flags & excludeFlags) == 0; }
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

private:
    const dtNavMesh* m_mesh = nullptr;
    dtNodePool* m_nodePool = nullptr;
};

dtNavMeshQuery* dtAllocNavMeshQuery();
void dtFreeNavMeshQuery(dtNavMeshQuery* query);
