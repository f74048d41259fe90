/*
 * Finds routes over the navigation mesh and turns them into walkable lines. A search runs in
 * slices: initSlicedFindPath seeds the node pool and the open list, updateSlicedFindPath expands
 * the cheapest nodes, and a finalize call writes the polygon path and clears the search state held
 * in m_query. findPath runs these steps in one go, so it replaces a sliced search that is under
 * way on the same query object. findStraightPath then pulls the polygon path tight into corners,
 * using the portals from dtGetPortalPoints. moveAlongSurface and raycast are const, need no prior
 * search and walk polygon links directly from a start polygon.
 */
#include "navigation/DetourAlloc.h"
#include "navigation/DetourNavMeshQuery.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// Path searches, straight paths, surface moves and raycasts of the query
// object. Polygons are convex in x/z; either winding is accepted.

namespace
{

// Keeps the straight-line estimate a little under the real distance. With costs of at least 1 per
// unit it therefore does not overestimate what is left of the way.
constexpr float kHeuristicScale = 0.999f;
// Node flags: 0 marks a node the search has not met yet, so the first visit can be told from later
// ones.
constexpr uint32_t kNodeOpen = 1;
constexpr uint32_t kNodeClosed = 2;
// Size of the neighbour arrays that callers hand to EdgeNeighbours; links of an edge beyond this
// number are ignored.
constexpr int kMaxLinksPerEdge = 8;

// A polygon with its corners gathered into one flat array, so that edge j runs from corner j to
// corner (j + 1) % count. The tile and poly pointers still point into the mesh, so a view is good
// only while that tile stays.
struct PolyView
{
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    int count = 0;
    float verts[DT_VERTS_PER_POLYGON * 3];
};

// Fills the view and answers false for a reference that resolves to no polygon or to one with
// fewer than three corners. Callers can then rely on count being at least 3, which keeps the
// modulo and the edge walks valid.
bool ViewPoly(const dtNavMesh* mesh, dtPolyRef ref, PolyView& view)
{
    if (!mesh || dtStatusFailed(mesh->getTileAndPolyByRef(ref, &view.tile, &view.poly)) || !view.poly)
        return false;
    view.count = std::min<int>(view.poly->vertCount, DT_VERTS_PER_POLYGON);
    for (int i = 0; i < view.count; ++i)
        std::memcpy(view.verts + i * 3, view.tile->verts + size_t(view.poly->verts[i]) * 3, sizeof(float) * 3);
    return view.count >= 3;
}

// Twice the signed x/z area of the triangle origin, a, b. Positive when b lies to the left of the
// ray from origin to a, with x pointing right and z pointing up: a = (1, 1) and b = (0, 1) seen
// from (0, 0) give 1.
float Cross2D(const float* origin, const float* a, const float* b)
{
    return (a[0] - origin[0]) * (b[2] - origin[2]) - (b[0] - origin[0]) * (a[2] - origin[2]);
}

float Distance3D(const float* a, const float* b)
{
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float DistanceSqr2D(const float* a, const float* b)
{
    const float dx = b[0] - a[0], dz = b[2] - a[2];
    return dx * dx + dz * dz;
}

// Squared x/z distance of p to segment (a, b), with the closest point's share t.
float SegmentDistanceSqr2D(const float* p, const float* a, const float* b, float& t)
{
    const float dx = b[0] - a[0], dz = b[2] - a[2];
    const float length = dx * dx + dz * dz;
    // A segment of zero length gives t = 0, so the distance is taken to a and nothing is divided
    // by zero. For a = (0, 0), b = (4, 0), p = (6, 3) the raw share is 1.5, clamped to 1, and the
    // squared distance is 4 + 9 = 13.
    t = length > 0.0f ? ((p[0] - a[0]) * dx + (p[2] - a[2]) * dz) / length : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float x = a[0] + t * dx - p[0], z = a[2] + t * dz - p[2];
    return x * x + z * z;
}

// The sign of the outline's area: 1 or -1 depending on the winding. Multiplying an edge's cross
// product by it makes the inner side positive for both windings.
float Orientation(const PolyView& v)
{
    // Sums up to twice the area, which is enough since just the sign is used. The unit square (0,
    // 0), (1, 0), (1, 1), (0, 1) sums to 2 and gives 1; the same corners in reverse give -1.
    float area = 0.0f;
    for (int i = 0, j = v.count - 1; i < v.count; j = i++)
        area += v.verts[j * 3] * v.verts[i * 3 + 2] - v.verts[i * 3] * v.verts[j * 3 + 2];
    return area >= 0.0f ? 1.0f : -1.0f;
}

// Vertical reach of an off-mesh connection's end beyond its radius.
constexpr float kConnectionReach = 1.0f;

// Declared ahead because OnPolygon uses it before its definition.
bool InsidePoly2D(const float* p, const PolyView& v);

// Inside the polygon's outline, at most reach above or below its lowest and
// highest corners.
bool OnPolygon(const float* p, const PolyView& v, float reach)
{
    if (!InsidePoly2D(p, v))
        return false;
    // The height test uses the range of the corners, not the slope under p. Corners between 0 and
    // 2 with a reach of 1.5 accept heights from -1.5 to 3.5 anywhere within the outline.
    float low = v.verts[1], high = v.verts[1];
    for (int i = 1; i < v.count; ++i)
    {
        low = std::min(low, v.verts[i * 3 + 1]);
        high = std::max(high, v.verts[i * 3 + 1]);
    }
    return p[1] >= low - reach && p[1] <= high + reach;
}

// Tests p against each edge's line, which works because the polygon is convex. Height is ignored,
// and the small tolerance lets a point on an edge count as inside, so a point on a shared edge
// belongs to both neighbours.
bool InsidePoly2D(const float* p, const PolyView& v)
{
    const float s = Orientation(v);
    for (int j = 0; j < v.count; ++j)
    {
        const float* a = v.verts + j * 3;
        const float* b = v.verts + ((j + 1) % v.count) * 3;
        if (s * Cross2D(a, b, p) < -1e-6f)
            return false;
    }
    return true;
}

// The polygons that the links of edge j of the viewed polygon lead to.
int EdgeNeighbours(const dtNavMesh* mesh, const PolyView& v, dtPolyRef ref, int j, dtPolyRef* out)
{
    // The links of all edges of a polygon share one chain, so the chain is walked whole and
    // filtered by edge. out must have room for kMaxLinksPerEdge references.
    int n = 0;
    const uint32_t index = dtDecodeRefIndex(ref);
    for (uint32_t l = mesh->getFirstLink(v.tile, int(index)); l != DT_NULL_LINK; l = v.tile->links[l].next)
        if (v.tile->links[l].edge == j && n < kMaxLinksPerEdge)
            out[n++] = v.tile->links[l].ref;
    return n;
}

// True when the reference resolves to a polygon that the filter accepts. A null filter accepts
// every polygon, but a reference without a polygon is refused even then.
bool Passes(const dtNavMesh* mesh, dtPolyRef ref, const dtQueryFilter* filter)
{
    const dtMeshTile* tile;
    const dtPoly* poly;
    if (dtStatusFailed(mesh->getTileAndPolyByRef(ref, &tile, &poly)) || !poly)
        return false;
    return !filter || filter->passPoly(*poly);
}

float AreaCost(const dtQueryFilter& filter, const dtPoly& poly)
{
    // An area outside the cost table is priced at 1 per unit, which also keeps the index within
    // the array.
    return poly.area < DT_MAX_AREAS ? filter.areaCost[poly.area] : 1.0f;
}

// The point of the polygon closest to pos. When the query fails, pos itself is handed on, so out
// is filled in either case.
void ClosestInPoly(const dtNavMeshQuery& query, dtPolyRef ref, const float* pos, float* out)
{
    bool over = false;
    if (dtStatusFailed(query.closestPointOnPoly(ref, pos, out, &over)))
        std::memcpy(out, pos, sizeof(float) * 3);
}

} // namespace

// Gives the two ends of the opening between neighbouring polygons, or false when from has no link
// to to. findStraightPath takes a false answer as the point where the path breaks.
bool dtGetPortalPoints(const dtNavMesh* mesh, dtPolyRef from, dtPolyRef to, float* left, float* right)
{
    // An off-mesh connection is entered and left through a single point: the
    // end that lies on the polygon beside it.
    const bool toConnection = dtDecodeRefKind(to) == DT_REF_KIND_OFFMESH;
    if (toConnection || dtDecodeRefKind(from) == DT_REF_KIND_OFFMESH)
    {
        // Both sides get the same point, a portal of zero width, so a line drawn through it has to
        // pass exactly there.
        float near[3], far[3];
        if (dtStatusFailed(toConnection ? mesh->getOffMeshConnectionPolyEndPoints(from, to, near, far)
                                        : mesh->getOffMeshConnectionPolyEndPoints(to, from, near, far)))
            return false;
        std::memcpy(left, near, sizeof(near));
        std::memcpy(right, near, sizeof(near));
        return true;
    }
    PolyView v;
    if (!ViewPoly(mesh, from, v))
        return false;
    const uint32_t index = dtDecodeRefIndex(from);
    for (uint32_t l = mesh->getFirstLink(v.tile, int(index)); l != DT_NULL_LINK; l = v.tile->links[l].next)
    {
        const dtLink& link = v.tile->links[l];
        // A link whose edge number is not an edge of this polygon has no corners to offer, so the
        // search goes on for another link to the same polygon.
        if (link.ref != to || link.edge >= v.count)
            continue;
        const float* a = v.verts + link.edge * 3;
        const float* b = v.verts + ((link.edge + 1) % v.count) * 3;
        // Left and right as seen walking from the polygon's centre through the edge.
        float centre[3] = {0.0f, 0.0f, 0.0f};
        for (int i = 0; i < v.count; ++i)
            for (int k = 0; k < 3; ++k)
                centre[k] += v.verts[i * 3 + k] / float(v.count);
        // With the centre at (0, 0), a = (-1, 1) and b = (1, 1), the product is -2, so a is left.
        // Testing from the centre gives the same sides whichever way the polygon is wound.
        const bool aLeft = Cross2D(centre, a, b) < 0.0f;
        std::memcpy(left, aLeft ? a : b, sizeof(float) * 3);
        std::memcpy(right, aLeft ? b : a, sizeof(float) * 3);
        return true;
    }
    return false;
}

// ---- open list -------------------------------------------------------------------------------------------

bool dtNavMeshQuery::pushOpen(dtNode* node)
{
    // The list has a fixed capacity. A refused node is not in the heap, and the caller reports
    // that as DT_OUT_OF_NODES.
    if (m_openCount >= m_openCapacity)
        return false;
    ++m_openCount;
    // The new last place is only a starting point: updateOpen writes the node into the array once
    // it has found where it belongs.
    node->heapIndex = m_openCount - 1;
    updateOpen(node);
    return true;
}

// Takes the node with the smallest total out of the binary heap; the list must not be empty. The
// last node fills the hole at the top and sinks while a child is cheaper. Totals 1, 3, 2, 5, 4
// lose the 1: the 2 moves up, the 4 takes its place, leaving 2, 3, 4, 5.
dtNode* dtNavMeshQuery::popOpen()
{
    dtNode* top = m_open[0];
    dtNode* last = m_open[--m_openCount];
    int i = 0;
    for (;;)
    {
        int child = i * 2 + 1;
        if (child >= m_openCount)
            break;
        if (child + 1 < m_openCount && m_open[child + 1]->total < m_open[child]->total)
            ++child;
        if (last->total <= m_open[child]->total)
            break;
        m_open[i] = m_open[child];
        m_open[i]->heapIndex = i;
        i = child;
    }
    // When the list held a single node, last is top itself and must not be put back.
    if (m_openCount > 0)
    {
        m_open[i] = last;
        last->heapIndex = i;
    }
    // Marks the node as outside the heap; this comes last because top and last may be the same
    // node.
    top->heapIndex = -1;
    return top;
}

// Moves a node whose total fell towards the top of the open list.
void dtNavMeshQuery::updateOpen(dtNode* node)
{
    // The node's total must already be lowered when this is called. Nodes passed on the way slide
    // down one level and get their heapIndex renewed, since a later updateOpen starts from that
    // index.
    int i = node->heapIndex;
    while (i > 0)
    {
        const int parent = (i - 1) / 2;
        if (m_open[parent]->total <= node->total)
            break;
        m_open[i] = m_open[parent];
        m_open[i]->heapIndex = i;
        i = parent;
    }
    m_open[i] = node;
    node->heapIndex = i;
}

// ---- sliced search -------------------------------------------------------------------------------------------

dtStatus dtNavMeshQuery::initSlicedFindPath(dtPolyRef startRef, dtPolyRef endRef, const float* startPos,
                                            const float* endPos, const dtQueryFilter* filter)
{
    // The state starts as a failure, so an early return below leaves a query that the update and
    // finalize calls will refuse to continue.
    m_query = SlicedQuery{};
    m_query.status = DT_FAILURE | DT_INVALID_PARAM;
    // Adding the three coordinates checks them in one go: an infinity or a NaN in one of them
    // makes the sum non-finite too.
    if (!m_mesh || !m_nodePool || !m_open || !filter || !startPos || !endPos ||
        !std::isfinite(startPos[0] + startPos[1] + startPos[2]) || !std::isfinite(endPos[0] + endPos[1] + endPos[2]))
        return m_query.status;
    if (!Passes(m_mesh, startRef, filter) || !Passes(m_mesh, endRef, filter))
        return m_query.status;
    m_query.startRef = startRef;
    m_query.endRef = endRef;
    std::memcpy(m_query.startPos, startPos, sizeof(m_query.startPos));
    std::memcpy(m_query.endPos, endPos, sizeof(m_query.endPos));
    // The filter is copied, so later slices do not depend on the caller's object still existing.
    m_query.filter = *filter;
    // Nodes and open list are emptied together, because the heap holds pointers into the pool.
    m_nodePool->clear();
    m_openCount = 0;
    // Start and end in one polygon succeed without creating a node. lastBestNode is not set in
    // this case, which is why the length and finalize calls handle equal references before they
    // touch it.
    if (startRef == endRef)
    {
        m_query.status = DT_SUCCESS;
        return m_query.status;
    }
    dtNode* start = m_nodePool->getNode(startRef);
    std::memcpy(start->pos, startPos, sizeof(start->pos));
    // Parent index 0 stands for no parent and ends the walks back along the chain.
    start->parent = 0;
    start->cost = 0.0f;
    start->total = Distance3D(startPos, endPos) * kHeuristicScale;
    start->flags = kNodeOpen;
    pushOpen(start);
    // The start is the first fallback: if nothing nearer to the end is met, the partial path
    // consists of the start polygon.
    m_query.lastBestNode = start;
    m_query.lastBestNodeCost = start->total;
    m_query.status = DT_IN_PROGRESS;
    return m_query.status;
}

// Expands at most maxIter nodes and can be called again while the status is in progress.
// doneIters, when given, receives the number of nodes taken off the open list.
dtStatus dtNavMeshQuery::updateSlicedFindPath(int maxIter, int* doneIters)
{
    int iter = 0;
    if (!dtStatusInProgress(m_query.status))
    {
        if (doneIters)
            *doneIters = 0;
        return m_query.status;
    }
    // The mesh may change between slices, so both ends are checked again before the search goes
    // on.
    if (!m_mesh->isValidPolyRef(m_query.startRef) || !m_mesh->isValidPolyRef(m_query.endRef))
    {
        m_query.status = DT_FAILURE;
        if (doneIters)
            *doneIters = 0;
        return m_query.status;
    }
    const dtQueryFilter& filter = m_query.filter;
    while (iter < maxIter && m_openCount > 0)
    {
        ++iter;
        dtNode* best = popOpen();
        best->flags = (best->flags & ~kNodeOpen) | kNodeClosed;
        // The search stops when the end is taken off the list, not when it is first met, so a
        // cheaper way into the end polygon can still replace an earlier one until then.
        if (best->id == m_query.endRef)
        {
            m_query.lastBestNode = best;
            // The detail bits are carried over, so a search that ran out of nodes on the way still
            // says so after succeeding.
            m_query.status = DT_SUCCESS | (m_query.status & DT_STATUS_DETAIL_MASK);
            break;
        }
        const dtNode* parent = m_nodePool->getNodeAtIdx(best->parent);
        const dtPolyRef parentRef = parent ? parent->id : 0;
        // Reaching neighbour at pos (kept when the node was met before) for
        // stepFactor per unit; endFactor prices the rest of the way to the
        // end point when the neighbour is the end.
        auto relax = [&](dtPolyRef neighbourRef, const float* pos, float stepFactor, float endFactor)
        {
            dtNode* node = m_nodePool->getNode(neighbourRef);
            if (!node)
            {
                // The search goes on with the nodes it has; the bit only records that some
                // neighbours were left out.
                m_query.status |= DT_OUT_OF_NODES;
                return;
            }
            // The position stays that of the first meeting, so the remaining distance of a node
            // does not change and a lower total means a lower cost.
            if (node->flags == 0)
                std::memcpy(node->pos, pos, sizeof(node->pos));
            float cost, heuristic;
            // Say best has cost 10, the step is 3 units at factor 2 and 4 units remain. An
            // ordinary neighbour gets cost 16 and total 16 + 3.996 = 19.996. If the neighbour is
            // the end polygon and its factor is 1, the cost is 10 + 6 + 4 = 20 with nothing left
            // to estimate.
            const float step = Distance3D(best->pos, node->pos) * stepFactor;
            if (neighbourRef == m_query.endRef)
            {
                cost = best->cost + step + Distance3D(node->pos, m_query.endPos) * endFactor;
                heuristic = 0.0f;
            }
            else
            {
                cost = best->cost + step;
                heuristic = Distance3D(node->pos, m_query.endPos) * kHeuristicScale;
            }
            const float total = cost + heuristic;
            // A cost that is not a number leads nowhere; written as "not better"
            // so that a node met before is never reopened on a NaN either.
            if (std::isnan(total) || ((node->flags & (kNodeOpen | kNodeClosed)) && !(total < node->total)))
                return;
            node->parent = m_nodePool->getNodeIdx(best);
            node->cost = cost;
            node->total = total;
            // An open node is already in the heap and just moves up. A closed or new one is
            // pushed, so a closed node is opened again when a cheaper way to it turns up.
            if (node->flags & kNodeOpen)
                updateOpen(node);
            else
            {
                node->flags = kNodeOpen;
                if (!pushOpen(node))
                    m_query.status |= DT_OUT_OF_NODES;
            }
            // Remembers the node nearest to the end by straight line, for a partial path. The end
            // polygon has an estimate of 0, so once it is met no other node can displace it.
            if (heuristic < m_query.lastBestNodeCost)
            {
                m_query.lastBestNodeCost = heuristic;
                m_query.lastBestNode = node;
            }
        };
        if (const dtOffMeshConnection* connection = m_mesh->getOffMeshConnection(best->id))
        {
            // Across the connection to the polygon under its far end.
            const float* a = connection->params.start;
            const float* b = connection->params.end;
            // The node's position is the end where the connection was entered, so the other end is
            // the farther one.
            const float* far = DistanceSqr2D(best->pos, a) < DistanceSqr2D(best->pos, b) ? b : a;
            const float r = connection->params.radius;
            // The search box is one unit taller than the radius both up and down: a radius of 0.5
            // looks 1.5 above and below the far end. The filter applies here too, so the landing
            // polygon is one it accepts.
            const float extents[3] = {r, r + kConnectionReach, r};
            dtPolyRef landing = 0;
            float onLanding[3];
            if (dtStatusSucceed(findNearestPoly(far, extents, &filter, &landing, onLanding)) && landing &&
                landing != parentRef)
            {
                const dtMeshTile* landingTile;
                const dtPoly* landingPoly;
                if (dtStatusSucceed(m_mesh->getTileAndPolyByRef(landing, &landingTile, &landingPoly)) && landingPoly)
                    relax(landing, onLanding, connection->params.costModifier, AreaCost(filter, *landingPoly));
            }
            // A connection has no polygon and no links, so the steps below do not apply to it.
            continue;
        }
        PolyView bestView;
        if (!ViewPoly(m_mesh, best->id, bestView))
        {
            m_query.status = DT_FAILURE;
            break;
        }
        const uint32_t index = dtDecodeRefIndex(best->id);
        const float bestCost = AreaCost(filter, *bestView.poly);
        for (uint32_t l = m_mesh->getFirstLink(bestView.tile, int(index)); l != DT_NULL_LINK;
             l = bestView.tile->links[l].next)
        {
            const dtPolyRef neighbourRef = bestView.tile->links[l].ref;
            // Going straight back to the parent cannot be cheaper, so it is skipped early.
            if (!neighbourRef || neighbourRef == parentRef)
                continue;
            const dtMeshTile* neighbourTile;
            const dtPoly* neighbourPoly;
            if (dtStatusFailed(m_mesh->getTileAndPolyByRef(neighbourRef, &neighbourTile, &neighbourPoly)) ||
                !neighbourPoly || !filter.passPoly(*neighbourPoly))
                continue;
            // The middle of the edge the link crosses.
            float middle[3];
            // Stays in force for a link without an edge of this polygon; the step is then zero
            // units long and costs nothing.
            std::memcpy(middle, best->pos, sizeof(middle));
            const int edge = bestView.tile->links[l].edge;
            if (edge < bestView.count)
            {
                const float* a = bestView.verts + edge * 3;
                const float* b = bestView.verts + ((edge + 1) % bestView.count) * 3;
                for (int k = 0; k < 3; ++k)
                    middle[k] = (a[k] + b[k]) * 0.5f;
            }
            // The way to the edge runs through the current polygon and is priced by its area; the
            // neighbour's own cost counts only for the last stretch to the end point.
            relax(neighbourRef, middle, bestCost, AreaCost(filter, *neighbourPoly));
        }
        // Connections that start on this polygon (either end when they go both ways).
        for (uint32_t slot = 0; slot < m_mesh->getOffMeshConnectionSlotCount(); ++slot)
        {
            const dtPolyRef connectionRef = m_mesh->getOffMeshConnectionRefAt(slot);
            if (!connectionRef || connectionRef == parentRef)
                continue;
            const dtOffMeshConnectionParams& c = m_mesh->getOffMeshConnection(connectionRef)->params;
            // The range check on the area has to come before the shift, which would otherwise run
            // past the width of the mask.
            if (!filter.passFilter(c.flags) || c.area >= DT_MAX_AREAS || !(filter.areaMask & (1u << c.area)))
                continue;
            const float* entry = nullptr;
            if (OnPolygon(c.start, bestView, c.radius + kConnectionReach))
                entry = c.start;
            else if (c.bidirectional && OnPolygon(c.end, bestView, c.radius + kConnectionReach))
                entry = c.end;
            if (entry)
                relax(connectionRef, entry, bestCost, c.costModifier);
        }
    }
    // An empty list without reaching the end still counts as success. The path then leads to
    // lastBestNode, and the finalize call adds DT_PARTIAL_RESULT.
    if (dtStatusInProgress(m_query.status) && m_openCount == 0)
        m_query.status = DT_SUCCESS | (m_query.status & DT_STATUS_DETAIL_MASK);
    if (doneIters)
        *doneIters = iter;
    return m_query.status;
}

// The parent chain runs from the end to the start, so one walk counts it and a second fills the
// array from the back. If the path is too long its beginning is kept: with 5 polygons and room for
// 3, indices 4 and 3 are skipped and 2, 1, 0 are written.
dtStatus dtNavMeshQuery::writePathTo(const dtNode* endNode, dtPolyRef* path, int* pathCount, int maxPath) const
{
    int length = 0;
    for (const dtNode* n = endNode; n; n = m_nodePool->getNodeAtIdx(n->parent))
        ++length;
    int i = length - 1;
    for (const dtNode* n = endNode; n; n = m_nodePool->getNodeAtIdx(n->parent), --i)
        if (i < maxPath)
            path[i] = n->id;
    *pathCount = std::min(length, maxPath);
    return length > maxPath ? DT_BUFFER_TOO_SMALL : 0;
}

// Tells how many polygons the finished search will yield. It leaves m_query as it is, so it can be
// called before finalizeSlicedFindPath to size the buffer; after that call the search state is
// gone.
dtStatus dtNavMeshQuery::getSlicedPathLength(int* length) const
{
    *length = 0;
    if (!dtStatusSucceed(m_query.status))
        return DT_FAILURE;
    if (m_query.startRef == m_query.endRef)
    {
        *length = 1;
        return DT_SUCCESS;
    }
    for (const dtNode* n = m_query.lastBestNode; n; n = m_nodePool->getNodeAtIdx(n->parent))
        ++*length;
    const dtStatus partial = m_query.lastBestNode->id != m_query.endRef ? DT_PARTIAL_RESULT : 0;
    return DT_SUCCESS | (m_query.status & DT_STATUS_DETAIL_MASK) | partial;
}

dtStatus dtNavMeshQuery::finalizeSlicedFindPath(dtPolyRef* path, int* pathCount, int maxPath)
{
    *pathCount = 0;
    // A search still in progress is refused as well, and the refusal discards it.
    if (!path || maxPath <= 0 || dtStatusFailed(m_query.status) || !dtStatusSucceed(m_query.status))
    {
        m_query = SlicedQuery{};
        return DT_FAILURE;
    }
    dtStatus details = m_query.status & DT_STATUS_DETAIL_MASK;
    if (m_query.startRef == m_query.endRef)
    {
        path[0] = m_query.startRef;
        *pathCount = 1;
    }
    else
    {
        if (m_query.lastBestNode->id != m_query.endRef)
            details |= DT_PARTIAL_RESULT;
        details |= writePathTo(m_query.lastBestNode, path, pathCount, maxPath);
    }
    m_query = SlicedQuery{};
    return DT_SUCCESS | details;
}

// Like finalizeSlicedFindPath, but also accepts a search still in progress. It picks the polygon
// furthest along the existing path that the search has met and writes the way there.
dtStatus dtNavMeshQuery::finalizeSlicedFindPathPartial(const dtPolyRef* existing, int existingSize, dtPolyRef* path,
                                                       int* pathCount, int maxPath)
{
    *pathCount = 0;
    if (!existing || existingSize <= 0 || !path || maxPath <= 0 || dtStatusFailed(m_query.status) ||
        !(dtStatusSucceed(m_query.status) || dtStatusInProgress(m_query.status)))
    {
        m_query = SlicedQuery{};
        return DT_FAILURE;
    }
    dtStatus details = m_query.status & DT_STATUS_DETAIL_MASK;
    if (m_query.startRef == m_query.endRef)
    {
        path[0] = m_query.startRef;
        *pathCount = 1;
    }
    else
    {
        const dtNode* node = nullptr;
        for (int i = existingSize - 1; i >= 0 && !node; --i)
            node = m_nodePool->findNode(existing[i]);
        if (!node)
        {
            // Here the partial flag means that no polygon of the existing path was met, so the
            // node nearest to the end is used instead.
            details |= DT_PARTIAL_RESULT;
            node = m_query.lastBestNode;
        }
        details |= writePathTo(node, path, pathCount, maxPath);
    }
    m_query = SlicedQuery{};
    return DT_SUCCESS | details;
}

// The loop hands out large slices until the search leaves the in-progress state. A failing search
// returns its own status, with pathCount left at 0.
dtStatus dtNavMeshQuery::findPath(dtPolyRef startRef, dtPolyRef endRef, const float* startPos, const float* endPos,
                                  const dtQueryFilter* filter, dtPolyRef* path, int* pathCount, int maxPath)
{
    *pathCount = 0;
    dtStatus status = initSlicedFindPath(startRef, endRef, startPos, endPos, filter);
    while (dtStatusInProgress(status))
        status = updateSlicedFindPath(1 << 20, nullptr);
    if (dtStatusFailed(status))
        return status;
    return finalizeSlicedFindPath(path, pathCount, maxPath);
}

// ---- straight path -------------------------------------------------------------------------------------------

namespace
{
constexpr uint8_t kStraightPathEnd = 2;
constexpr uint8_t kStraightPathConnection = 4;
} // namespace

dtStatus dtNavMeshQuery::findStraightPath(const float* startPos, const float* endPos, const dtPolyRef* path,
                                          int pathSize, float* straightPath, uint8_t* straightPathFlags,
                                          dtPolyRef* straightPathRefs, int* straightPathCount,
                                          int maxStraightPath) const
{
    *straightPathCount = 0;
    if (!m_mesh || !startPos || !endPos || !path || pathSize <= 0 || !straightPath || maxStraightPath <= 0 ||
        !path[0])
        return DT_FAILURE | DT_INVALID_PARAM;
    // An off-mesh connection splits the path: the part before it ends on the
    // connection's start, which becomes a corner with the connection flag, and
    // the part after it starts at the connection's end.
    for (int c = 1; c < pathSize; ++c)
    {
        if (dtDecodeRefKind(path[c]) != DT_REF_KIND_OFFMESH)
            continue;
        float near[3], far[3];
        // Without end points the split is given up. The funnel below asks dtGetPortalPoints for
        // the same pair, fails there too and ends the path on path[c - 1] as a partial result.
        if (dtStatusFailed(m_mesh->getOffMeshConnectionPolyEndPoints(path[c - 1], path[c], near, far)))
            break;
        int before = 0;
        // The first part covers path[0] to path[c - 1] and contains no connection, as c is the
        // first one found. The call for the rest splits again at the next connection.
        dtStatus status = findStraightPath(startPos, near, path, c, straightPath, straightPathFlags,
                                           straightPathRefs, &before, maxStraightPath);
        if (dtStatusFailed(status) || before == 0)
            return status;
        if (straightPathFlags)
            straightPathFlags[before - 1] = kStraightPathConnection;
        // The corner where the connection begins carries the connection's reference, so a follower
        // can tell which one to take.
        if (straightPathRefs)
            straightPathRefs[before - 1] = path[c];
        *straightPathCount = before;
        if ((status & DT_BUFFER_TOO_SMALL) || before >= maxStraightPath)
            return DT_SUCCESS | DT_BUFFER_TOO_SMALL;
        float* rest = straightPath + before * 3;
        // A path that stops on a connection ends at its far end; endPos plays no part then.
        if (c + 1 >= pathSize)
        {
            std::memcpy(rest, far, sizeof(far));
            if (straightPathFlags)
                straightPathFlags[before] = kStraightPathEnd;
            if (straightPathRefs)
                straightPathRefs[before] = 0;
            *straightPathCount = before + 1;
            return DT_SUCCESS | (status & DT_STATUS_DETAIL_MASK);
        }
        int after = 0;
        // For a connection at index 2 of 5 the rest is path[3] and path[4]. With 3 corners written
        // before it, its output starts at corner 3 and has 3 fewer places.
        const dtStatus restStatus =
            findStraightPath(far, endPos, path + c + 1, pathSize - c - 1, rest,
                             straightPathFlags ? straightPathFlags + before : nullptr,
                             straightPathRefs ? straightPathRefs + before : nullptr, &after, maxStraightPath - before);
        if (dtStatusFailed(restStatus))
            return DT_SUCCESS | DT_PARTIAL_RESULT | (status & DT_STATUS_DETAIL_MASK);
        // The connection's end is an ordinary corner of the whole path.
        if (after > 0 && straightPathFlags)
            straightPathFlags[before] = 0;
        *straightPathCount = before + after;
        return DT_SUCCESS | ((status | restStatus) & DT_STATUS_DETAIL_MASK);
    }
    int count = 0;
    dtStatus details = 0;
    // Adds a corner, or overwrites the flags and reference of the last one when the position is
    // practically the same. A goal on top of the start thus yields a single corner with flag 2. It
    // returns false only when the buffer is full.
    auto append = [&](const float* pos, uint8_t flags, dtPolyRef ref) -> bool
    {
        if (count > 0 && DistanceSqr2D(straightPath + (count - 1) * 3, pos) < 1e-12f &&
            std::fabs(straightPath[(count - 1) * 3 + 1] - pos[1]) < 1e-6f)
        {
            if (straightPathFlags)
                straightPathFlags[count - 1] = flags;
            if (straightPathRefs)
                straightPathRefs[count - 1] = ref;
            return true;
        }
        if (count >= maxStraightPath)
        {
            details |= DT_BUFFER_TOO_SMALL;
            return false;
        }
        std::memcpy(straightPath + count * 3, pos, sizeof(float) * 3);
        if (straightPathFlags)
            straightPathFlags[count] = flags;
        if (straightPathRefs)
            straightPathRefs[count] = ref;
        ++count;
        return true;
    };
    float start[3], goal[3];
    // Both ends are pulled onto their polygons first, so the funnel works with points that belong
    // to the path.
    ClosestInPoly(*this, path[0], startPos, start);
    ClosestInPoly(*this, path[pathSize - 1], endPos, goal);
    if (!append(start, 1, path[0]))
    {
        *straightPathCount = count;
        return DT_SUCCESS | details;
    }
    if (pathSize > 1)
    {
        float apex[3], left[3], right[3];
        std::memcpy(apex, start, sizeof(apex));
        std::memcpy(left, start, sizeof(left));
        std::memcpy(right, start, sizeof(right));
        int apexIndex = 0, leftIndex = 0, rightIndex = 0;
        // Every restart moves the apex along the path or adds a corner, so the
        // portals are visited at most pathSize times per corner; a restart that
        // would do neither (damaged coordinates) ends the path where it is.
        int64_t budget = int64_t(pathSize) * maxStraightPath;
        // Must be asked after append but before apexIndex is changed. When the corner merged with
        // the last one and the index did not advance, the same portals would be walked again with
        // the same outcome.
        auto restartReplays = [&](int newApexIndex, int countBefore)
        {
            return newApexIndex <= apexIndex && count == countBefore;
        };
        for (int i = 0; i < pathSize; ++i)
        {
            if (--budget < 0)
            {
                ClosestInPoly(*this, path[i], endPos, goal);
                details |= DT_PARTIAL_RESULT;
                break;
            }
            float nl[3], nr[3];
            if (i + 1 < pathSize)
            {
                if (!dtGetPortalPoints(m_mesh, path[i], path[i + 1], nl, nr))
                {
                    // A broken path ends at the last polygon it can follow.
                    ClosestInPoly(*this, path[i], endPos, goal);
                    details |= DT_PARTIAL_RESULT;
                    break;
                }
                if (i == 0)
                {
                    float t;
                    // A start lying on the first portal, within 0.001 units, would open a funnel
                    // with no usable direction, so that portal is skipped.
                    if (SegmentDistanceSqr2D(apex, nl, nr, t) < 1e-6f)
                        continue;
                }
            }
            else
            {
                // The goal acts as a last portal of zero width, so the same tests decide whether
                // one more corner is needed before it.
                std::memcpy(nl, goal, sizeof(nl));
                std::memcpy(nr, goal, sizeof(nr));
            }
            // A side that coincides with the apex has no direction yet and takes the next portal
            // point unconditionally.
            const bool apexIsRight = DistanceSqr2D(apex, right) < 1e-12f;
            const bool apexIsLeft = DistanceSqr2D(apex, left) < 1e-12f;
            // Right side: the new point tightens the funnel when it is left of the right edge.
            if (Cross2D(apex, right, nr) >= 0.0f)
            {
                // With the apex at (0, 0), left (-1, 1) and right (1, 1), a new right point (0.5,
                // 2) lies between the sides and narrows the funnel. The point (-3, 2) has crossed
                // the left side, so the path must bend at the left point.
                if (apexIsRight || Cross2D(apex, left, nr) < 0.0f)
                {
                    std::memcpy(right, nr, sizeof(right));
                    rightIndex = i;
                }
                else
                {
                    // The corner is labelled with the polygon entered through its portal, or 0
                    // when the corner belongs to the goal.
                    const dtPolyRef ref = leftIndex + 1 < pathSize ? path[leftIndex + 1] : 0;
                    const int before = count;
                    if (!append(left, 0, ref))
                        break;
                    if (restartReplays(leftIndex, before))
                    {
                        ClosestInPoly(*this, path[i], endPos, goal);
                        details |= DT_PARTIAL_RESULT;
                        break;
                    }
                    // The corner becomes the new apex. left already equals it, so setting right
                    // closes the funnel completely.
                    std::memcpy(apex, left, sizeof(apex));
                    apexIndex = leftIndex;
                    std::memcpy(right, apex, sizeof(right));
                    rightIndex = apexIndex;
                    // The loop's increment moves on to the portal after the corner's. Portals
                    // beyond it were judged from the old apex and have to be looked at again.
                    i = apexIndex;
                    continue;
                }
            }
            // The mirror image of the right side, with the signs turned round; a left point that
            // crosses the right side makes the right point a corner.
            if (Cross2D(apex, left, nl) <= 0.0f)
            {
                if (apexIsLeft || Cross2D(apex, right, nl) > 0.0f)
                {
                    std::memcpy(left, nl, sizeof(left));
                    leftIndex = i;
                }
                else
                {
                    const dtPolyRef ref = rightIndex + 1 < pathSize ? path[rightIndex + 1] : 0;
                    const int before = count;
                    if (!append(right, 0, ref))
                        break;
                    if (restartReplays(rightIndex, before))
                    {
                        ClosestInPoly(*this, path[i], endPos, goal);
                        details |= DT_PARTIAL_RESULT;
                        break;
                    }
                    std::memcpy(apex, right, sizeof(apex));
                    apexIndex = rightIndex;
                    std::memcpy(left, apex, sizeof(left));
                    leftIndex = apexIndex;
                    i = apexIndex;
                    continue;
                }
            }
        }
    }
    // A path cut short for lack of room does not get the end flag. If this last corner is the one
    // that does not fit, append sets the bit and the return below reports it.
    if (!(details & DT_BUFFER_TOO_SMALL))
        append(goal, 2, 0);
    *straightPathCount = count;
    return DT_SUCCESS | details;
}

// ---- surface moves and raycasts ------------------------------------------------------------------------------

dtStatus dtNavMeshQuery::moveAlongSurface(dtPolyRef startRef, const float* startPos, const float* endPos,
                                          const dtQueryFilter* filter, float* resultPos, dtPolyRef* visited,
                                          int* visitedCount, int maxVisitedSize) const
{
    *visitedCount = 0;
    if (!m_mesh || !startPos || !endPos || !resultPos || !visited || maxVisitedSize <= 0 ||
        !Passes(m_mesh, startRef, filter))
        return DT_FAILURE | DT_INVALID_PARAM;
    // Bounds the polygons one move can look at. refs is queue and seen list in one: entries stay
    // after head has passed them, and parents records the way back.
    constexpr int kMaxStack = 48;
    dtPolyRef refs[kMaxStack];
    int parents[kMaxStack];
    int count = 0, head = 0;
    refs[count] = startRef, parents[count] = -1, ++count;
    float best[3];
    // The result if the search finds neither the end nor a wall: the start point in the start
    // polygon.
    std::memcpy(best, startPos, sizeof(best));
    float bestDist = FLT_MAX;
    int bestNode = 0;
    float centre[3];
    for (int k = 0; k < 3; ++k)
        centre[k] = (startPos[k] + endPos[k]) * 0.5f;
    // Just the edges that touch the circle around the middle of the move are crossed. A move from
    // (0, 0) to (4, 0) searches around (2, 0) with radius 2.001; the small extra keeps very short
    // moves from having no reach.
    const float radius = std::sqrt(DistanceSqr2D(startPos, endPos)) * 0.5f + 0.001f;
    const float radiusSqr = radius * radius;
    while (head < count)
    {
        const int current = head++;
        PolyView v;
        if (!ViewPoly(m_mesh, refs[current], v))
            continue;
        // The end can be reached, so it is taken as given, height included, and earlier wall
        // points no longer matter.
        if (InsidePoly2D(endPos, v))
        {
            bestNode = current;
            std::memcpy(best, endPos, sizeof(best));
            break;
        }
        for (int j = 0; j < v.count; ++j)
        {
            const float* a = v.verts + j * 3;
            const float* b = v.verts + ((j + 1) % v.count) * 3;
            dtPolyRef neighbours[kMaxLinksPerEdge];
            int n = EdgeNeighbours(m_mesh, v, refs[current], j, neighbours);
            int passable = 0;
            for (int k = 0; k < n; ++k)
                if (Passes(m_mesh, neighbours[k], filter))
                    neighbours[passable++] = neighbours[k];
            float t;
            if (passable == 0)
            {
                // An edge without a passable neighbour is a wall. The point on it closest to the
                // end competes for the result, which is what makes a blocked move slide along the
                // wall.
                const float d = SegmentDistanceSqr2D(endPos, a, b, t);
                if (d < bestDist)
                {
                    bestDist = d;
                    bestNode = current;
                    for (int k = 0; k < 3; ++k)
                        best[k] = a[k] + (b[k] - a[k]) * t;
                }
                continue;
            }
            if (SegmentDistanceSqr2D(centre, a, b, t) > radiusSqr)
                continue;
            for (int k = 0; k < passable && count < kMaxStack; ++k)
            {
                bool seen = false;
                for (int s = 0; s < count && !seen; ++s)
                    seen = refs[s] == neighbours[k];
                if (!seen)
                    refs[count] = neighbours[k], parents[count] = current, ++count;
            }
        }
    }
    int length = 0;
    for (int node = bestNode; node >= 0; node = parents[node])
        ++length;
    // As in writePathTo, the way is written from the start on, and a short buffer keeps its
    // beginning.
    int i = length - 1;
    for (int node = bestNode; node >= 0; node = parents[node], --i)
        if (i < maxVisitedSize)
            visited[i] = refs[node];
    *visitedCount = std::min(length, maxVisitedSize);
    std::memcpy(resultPos, best, sizeof(best));
    return DT_SUCCESS | (length > maxVisitedSize ? DT_BUFFER_TOO_SMALL : 0);
}

// Follows the segment from polygon to polygon. t comes back as FLT_MAX when nothing stops the ray
// before the end point, otherwise as the share of the segment at which it was stopped.
dtStatus dtNavMeshQuery::raycast(dtPolyRef startRef, const float* startPos, const float* endPos,
                                 const dtQueryFilter* filter, float* t, float* hitNormal, dtPolyRef* path,
                                 int* pathCount, int maxPath) const
{
    *t = 0.0f;
    if (pathCount)
        *pathCount = 0;
    if (hitNormal)
        hitNormal[0] = hitNormal[1] = hitNormal[2] = 0.0f;
    if (!m_mesh || !startPos || !endPos || !Passes(m_mesh, startRef, filter))
        return DT_FAILURE | DT_INVALID_PARAM;
    // The ray is flat: heights play no part in which edge is hit.
    const float d[3] = {endPos[0] - startPos[0], 0.0f, endPos[2] - startPos[2]};
    dtPolyRef current = startRef, previous = 0;
    int n = 0;
    dtStatus details = 0;
    // The bound ends the walk even if the links lead in a circle.
    for (int guard = 0; guard < 4096 && current; ++guard)
    {
        PolyView v;
        if (!ViewPoly(m_mesh, current, v))
            return DT_FAILURE | DT_INVALID_PARAM;
        // A full path buffer does not stop the ray; it only sets the detail bit.
        if (path && n < maxPath)
            path[n++] = current;
        else if (path)
            details |= DT_BUFFER_TOO_SMALL;
        const float s = Orientation(v);
        float tmax = 1.0f;
        int exitEdge = -1;
        for (int j = 0; j < v.count; ++j)
        {
            const float* a = v.verts + j * 3;
            const float* b = v.verts + ((j + 1) % v.count) * 3;
            const float ex = b[0] - a[0], ez = b[2] - a[2];
            // num is the start's signed distance to the edge line, scaled by the edge length and
            // positive on the inner side; den is how that value changes along the ray. In the unit
            // square, from (0.5, 0.5) with d = (2, 0), the edge at x = 1 has num 0.5 and den -2,
            // so it is crossed at 0.25.
            const float num = s * (ex * (startPos[2] - a[2]) - ez * (startPos[0] - a[0]));
            const float den = s * (ex * d[2] - ez * d[0]);
            // An edge parallel to the ray is never crossed and would divide by zero. This also
            // skips all edges when start and end coincide in x/z.
            if (std::fabs(den) < 1e-9f)
                continue;
            const float te = -num / den;
            // A negative den means the ray leaves through this edge; the earliest such crossing is
            // the exit. Since tmax starts at 1, crossings at or beyond the end point do not count.
            if (den < 0.0f && te < tmax)
                tmax = te, exitEdge = j;
        }
        // No exit before the end point means that the ray ends in this polygon.
        if (exitEdge < 0)
        {
            *t = FLT_MAX;
            break;
        }
        dtPolyRef neighbours[kMaxLinksPerEdge];
        const int count = EdgeNeighbours(m_mesh, v, current, exitEdge, neighbours);
        dtPolyRef next = 0;
        // The polygon just left is excluded, so the ray cannot bounce back and forth over a shared
        // edge.
        for (int k = 0; k < count && !next; ++k)
            if (neighbours[k] != previous && Passes(m_mesh, neighbours[k], filter))
                next = neighbours[k];
        if (!next)
        {
            *t = std::max(tmax, 0.0f);
            if (hitNormal)
            {
                const float* a = v.verts + exitEdge * 3;
                const float* b = v.verts + ((exitEdge + 1) % v.count) * 3;
                // Perpendicular to the edge in x/z; the factor s gives the same direction for both
                // windings. The height part stays 0, and an edge of zero length leaves a zero
                // normal.
                float nx = s * (b[2] - a[2]), nz = -s * (b[0] - a[0]);
                const float length = std::sqrt(nx * nx + nz * nz);
                if (length > 0.0f)
                    nx /= length, nz /= length;
                hitNormal[0] = nx, hitNormal[2] = nz;
            }
            break;
        }
        previous = current;
        current = next;
    }
    if (pathCount)
        *pathCount = n;
    return DT_SUCCESS | details;
}
