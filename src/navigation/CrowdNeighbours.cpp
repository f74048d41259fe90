/*
 * Finds what is near each member and stores it for the later steps. RebuildProximityGrid files the
 * active members and obstacles under hashed cells, using the area each may sweep within the time
 * horizon. FindNeighbours then queries that grid and keeps the entries that could be reached
 * soonest, while WallBoundary gathers the nearest wall segments from the navigation mesh. The grid
 * has to be rebuilt before the neighbour update, and grid ids are positions in the active lists,
 * with obstacles numbered after the members.
 */
#include "navigation/CrowdSimulation.h"

#include "navigation/DetourAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The proximity grid, the neighbour lists and the wall boundaries that
// steering, sampling and collisions read.

namespace
{
// Marks the end of a bucket's chain. Pool indices share this type, so kCrowdGridMaxItems has to
// stay at or below 0xffff or a real item would look like the end.
constexpr uint16_t kGridNone = 0xffff;

float DistanceSqr2D(const Vector3& a, const Vector3& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    return dx * dx + dz * dz;
}
} // namespace

// ---- the grid -----------------------------------------------------------------------------------------

bool ProximityGrid::Init(int32_t maxItems)
{
    Free();
    if (maxItems <= 0)
        return false;
    // The limit counts entries rather than ids: something that covers four cells uses four of
    // them.
    m_MaxItems = std::min(maxItems, kCrowdGridMaxItems);
    // A power of two lets Bucket use a mask instead of a remainder. For 100 items this gives 128
    // buckets and the mask 127.
    int32_t buckets = 1;
    while (buckets < m_MaxItems)
        buckets <<= 1;
    m_Pool = static_cast<Item*>(dtAlloc(uint32_t(m_MaxItems) * uint32_t(sizeof(Item))));
    m_Buckets = static_cast<uint16_t*>(dtAlloc(uint32_t(buckets) * uint32_t(sizeof(uint16_t))));
    if (!m_Pool || !m_Buckets)
    {
        Free();
        return false;
    }
    m_BucketMask = buckets - 1;
    Clear(1.0f, 1.0f);
    return true;
}

void ProximityGrid::Free()
{
    dtFree(m_Pool);
    dtFree(m_Buckets);
    m_Pool = nullptr;
    m_Buckets = nullptr;
    m_MaxItems = m_ItemCount = 0;
    m_BucketMask = 0;
}

void ProximityGrid::Clear(float cellSizeX, float cellSizeZ)
{
    m_CellSizeX = cellSizeX;
    m_CellSizeZ = cellSizeZ;
    m_InverseX = 1.0f / cellSizeX;
    m_InverseZ = 1.0f / cellSizeZ;
    m_ItemCount = 0;
    // Filling the bytes with 0xff sets each 16-bit bucket to kGridNone. The pool needs no
    // clearing, as its old items can no longer be reached.
    if (m_Buckets)
        std::memset(m_Buckets, 0xff, size_t(m_BucketMask + 1) * sizeof(uint16_t));
}

int32_t ProximityGrid::CellOf(float value, float inverse) const
{
    // Far-off or broken coordinates land in the outermost cells rather than
    // overflowing the conversion.
    const float cell = std::floor(value * inverse);
    // Written with a negation so that NaN, which fails every comparison, also ends up here.
    if (!(cell > -1e9f))
        return -1000000000;
    return cell < 1e9f ? int32_t(cell) : 1000000000;
}

// Unsigned arithmetic lets negative cells and large products wrap without undefined behaviour.
// Different cells can share a bucket, so QueryItems compares the cell itself.
uint32_t ProximityGrid::Bucket(int32_t x, int32_t z) const
{
    return (uint32_t(x) * 73856093u ^ uint32_t(z) * 19349663u) & uint32_t(m_BucketMask);
}

bool ProximityGrid::AddItem(uint16_t id, float minX, float minZ, float maxX, float maxZ)
{
    const int32_t x0 = CellOf(minX, m_InverseX), z0 = CellOf(minZ, m_InverseZ);
    const int32_t x1 = CellOf(maxX, m_InverseX), z1 = CellOf(maxZ, m_InverseZ);
    for (int64_t z = z0; z <= z1; ++z)
        for (int64_t x = x0; x <= x1; ++x)
        {
            // Entries made before the pool filled up stay in place when this returns false.
            if (m_ItemCount >= m_MaxItems)
                return false;
            const uint32_t bucket = Bucket(int32_t(x), int32_t(z));
            Item& item = m_Pool[m_ItemCount];
            // The new item points to the former head of the bucket and then becomes the head, so
            // insertion takes no walk along the chain.
            item = {int32_t(x), int32_t(z), id, m_Buckets[bucket]};
            m_Buckets[bucket] = uint16_t(m_ItemCount);
            ++m_ItemCount;
        }
    return true;
}

int32_t ProximityGrid::QueryItems(float minX, float minZ, float maxX, float maxZ, uint16_t* ids,
                                  int32_t maxIds) const
{
    if (!m_Buckets || maxIds <= 0)
        return 0;
    const int32_t x0 = CellOf(minX, m_InverseX), z0 = CellOf(minZ, m_InverseZ);
    const int32_t x1 = CellOf(maxX, m_InverseX), z1 = CellOf(maxZ, m_InverseZ);
    int32_t n = 0;
    for (int64_t z = z0; z <= z1; ++z)
        for (int64_t x = x0; x <= x1; ++x)
            for (uint16_t at = m_Buckets[Bucket(int32_t(x), int32_t(z))]; at != kGridNone; at = m_Pool[at].next)
            {
                const Item& item = m_Pool[at];
                // Skips items of other cells that hash to the same bucket, and ids already found
                // through another cell they cover.
                if (item.x != x || item.z != z || std::find(ids, ids + n, item.id) != ids + n)
                    continue;
                ids[n++] = item.id;
                // The search stops at the first maxIds ids in cell order, which are not
                // necessarily the nearest.
                if (n == maxIds)
                    return n;
            }
    return n;
}

// Encloses the start and the position at the horizon, widened by the half sizes. From x = 10 with
// velocity -2, a horizon of 2.5 and a half size of 0.5, the range is 4.5 to 10.5.
GridRectangle ComputeSweptBounds(float timeHorizon, const Vector3& position, const Vector3& velocity, float halfX,
                                 float halfZ)
{
    const float qx = position.x + velocity.x * timeHorizon, qz = position.z + velocity.z * timeHorizon;
    return {std::min(position.x, qx) - halfX, std::min(position.z, qz) - halfZ, std::max(position.x, qx) + halfX,
            std::max(position.z, qz) + halfZ};
}

void CrowdSimulation::RebuildProximityGrid()
{
    if (!m_Grid)
        return;
    const int32_t n = std::min(m_ActiveMemberCount, kCrowdGridMaxItems);
    // Obstacles get only the room that members leave. One is inserted only if all active members
    // fit as well, which keeps the offset m_ActiveMemberCount + j within 16 bits.
    const int32_t m = std::min(m_ActiveObstacleCount, kCrowdGridMaxItems - n);
    ComputeGridCellSize(*m_Grid, n, m);
    InsertGridItems(*m_Grid, n, m);
}

// Uses the average swept width as the cell size, so that a typical item covers few cells. A member
// with speed 3, radius 0.5 and a horizon of 2 adds 7; together with a still obstacle 1 wide the
// average is 4.
void CrowdSimulation::ComputeGridCellSize(ProximityGrid& grid, int32_t n, int32_t m)
{
    // Nothing to average, and the division by n + m would fail.
    if (n + m == 0)
    {
        grid.Clear(1.0f, 1.0f);
        return;
    }
    const float t = m_TimeHorizon;
    float sx = 0.0f, sz = 0.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        const CrowdMember& a = m_Members[m_ActiveMembers[i]];
        sx += t * std::fabs(a.velocity.x) + 2.0f * a.params.radius;
        sz += t * std::fabs(a.velocity.z) + 2.0f * a.params.radius;
    }
    for (int32_t j = 0; j < m; ++j)
    {
        const CrowdObstacle& o = m_Obstacles[m_ActiveObstacles[j]];
        sx += t * std::fabs(o.velocity.x) + 2.0f * o.boundsHalfExtents.x;
        sz += t * std::fabs(o.velocity.z) + 2.0f * o.boundsHalfExtents.z;
    }
    const float inverse = 1.0f / float(n + m);
    float cellX = sx * inverse, cellZ = sz * inverse;
    // Also catches NaN sizes from broken velocities.
    if (!(cellX >= 1.0f))
        cellX = 1.0f;
    if (!(cellZ >= 1.0f))
        cellZ = 1.0f;
    grid.Clear(cellX, cellZ);
}

void CrowdSimulation::InsertGridItems(ProximityGrid& grid, int32_t n, int32_t m)
{
    for (int32_t i = 0; i < n; ++i)
    {
        const CrowdMember& a = m_Members[m_ActiveMembers[i]];
        const GridRectangle r =
            ComputeSweptBounds(m_TimeHorizon, a.position, a.velocity, a.params.radius, a.params.radius);
        grid.AddItem(uint16_t(i), r.minX, r.minZ, r.maxX, r.maxZ);
    }
    for (int32_t j = 0; j < m; ++j)
    {
        const CrowdObstacle& o = m_Obstacles[m_ActiveObstacles[j]];
        const GridRectangle r = ComputeSweptBounds(m_TimeHorizon, o.position, o.velocity, o.boundsHalfExtents.x,
                                                   o.boundsHalfExtents.z);
        // The offset separates obstacles from members; FindNeighbours and ResolveCollisions
        // subtract it again.
        grid.AddItem(uint16_t(m_ActiveMemberCount + j), r.minX, r.minZ, r.maxX, r.maxZ);
    }
}

// ---- neighbours -----------------------------------------------------------------------------------------

void FindNeighbours(CrowdMember& a, int32_t activeIndex, const CrowdJobContext& context)
{
    // Cleared first, so a missing grid leaves an empty list and not the one from the previous
    // update.
    a.neighbourCount = 0;
    if (!context.grid)
        return;
    const float t = context.timeHorizon;
    // The farthest the member can reach within the horizon. Others were inserted with their own
    // swept bounds, so this box need not allow for their movement.
    const float r = a.params.maxSpeed * t + a.params.radius;
    uint16_t ids[kCrowdNeighbourQueryIds];
    const int32_t found = context.grid->QueryItems(a.position.x - r, a.position.z - r, a.position.x + r,
                                                   a.position.z + r, ids, kCrowdNeighbourQueryIds);
    const float desired = a.desiredVelocity.Magnitude();
    // Below the threshold the direction means too little to tell front from back, so the whole
    // surroundings count.
    const bool directed = desired > kCrowdDirectionSpeedThreshold;
    const float dirX = directed ? a.desiredVelocity.x / desired : 0.0f;
    const float dirZ = directed ? a.desiredVelocity.z / desired : 0.0f;
    const float bottom = a.position.y, top = a.position.y + a.params.height;
    CrowdNeighbour kept[kCrowdMaxNeighbours];
    int32_t count = 0;
    for (int32_t k = 0; k < found; ++k)
    {
        const int32_t id = ids[k];
        Vector3 position, velocity;
        float radius, low, high;
        if (id < context.activeMemberCount)
        {
            if (id == activeIndex)
                continue;
            const CrowdMember& b = context.members[context.activeMembers[id]];
            // Members of lower priority are ignored here and give way themselves, since their own
            // lists can still contain this one.
            if (b.params.priority < a.params.priority)
                continue;
            position = b.position, velocity = b.velocity, radius = b.params.radius;
            low = b.position.y, high = b.position.y + b.params.height;
        }
        else if (id - context.activeMemberCount < context.activeObstacleCount)
        {
            const CrowdObstacle& o = context.obstacles[context.activeObstacles[id - context.activeMemberCount]];
            const Vector3& h = o.boundsHalfExtents;
            position = o.position, velocity = o.velocity;
            radius = std::sqrt(h.x * h.x + h.z * h.z);
            low = o.position.y - h.y, high = o.position.y + h.y;
        }
        else
            continue;
        const float dx = position.x - a.position.x, dz = position.z - a.position.z;
        // Drops what lies wholly behind: with radii of 0.5 each, a neighbour more than 1 behind
        // along the wanted direction.
        if (directed && dx * dirX + dz * dirZ < -(radius + a.params.radius))
            continue;
        // Height ranges that do not touch, such as on two floors of a building, rule out contact.
        if (high < bottom || low > top)
            continue;
        const float gap = std::sqrt(dx * dx + dz * dz) - radius - a.params.radius;
        // The earliest possible contact if both headed straight at each other. A gap of 4 with
        // speeds 1 and 3 gives 1 second. Overlapping pairs have a negative gap and so sort to the
        // front.
        const float time = gap / (velocity.Magnitude() + a.params.maxSpeed);
        if (time > t)
            continue;
        // Insertion into the sorted list of the nearest eight.
        int32_t at = count;
        // The list is ordered by rising time. Equal times stay in the order found, as the
        // comparison is strict.
        while (at > 0 && kept[at - 1].time > time)
            --at;
        if (at >= kCrowdMaxNeighbours)
            continue;
        // In a full list the last entry is overwritten by the shift. With three entries and an
        // insertion at 1, last is 3 and entries 1 and 2 move up by one.
        const int32_t last = std::min(count, kCrowdMaxNeighbours - 1);
        for (int32_t s = last; s > at; --s)
            kept[s] = kept[s - 1];
        kept[at] = {id, time};
        count = std::min(count + 1, kCrowdMaxNeighbours);
    }
    std::copy(kept, kept + count, a.neighbours);
    a.neighbourCount = count;
}

// Writes only to members of its own range, and reads of other members only fields that this step
// leaves unchanged. Ranges that run at the same time need separate queries, because
// findLocalNeighbourhood works with nodes held inside the query.
void UpdateNeighboursAndBoundaries(const CrowdJobRange& range, const CrowdJobContext& context, dtNavMeshQuery* query)
{
    // range.first must point into context.activeMembers. For a range that begins at entry 32, i =
    // 2 is active index 34, which FindNeighbours needs to leave out the member itself.
    const int32_t firstActive = int32_t(range.first - context.activeMembers);
    for (int32_t i = 0; i < range.count; ++i)
    {
        CrowdMember& m = range.members[range.first[i]];
        // The same flag decides about collisions: without velocity sampling the list stays empty,
        // and ResolveCollisions finds nothing to push this member away from.
        if (m.state != kMemberOnLink && (m.params.updateFlags & kUpdateVelocitySampling))
            FindNeighbours(m, firstActive + i, context);
        else
            m.neighbourCount = 0;
    }
    for (int32_t i = 0; i < range.count; ++i)
    {
        const int32_t slot = range.first[i];
        CrowdMember& m = range.members[slot];
        if (m.state == kMemberOnLink || !(m.params.updateFlags & kUpdateVelocitySampling))
            continue;
        const PathCorridor& c = m.corridor;
        // Walls are left out when the corridor begins and ends on the same polygon, or when the
        // next corner is the end or a link.
        if (c.FirstPolygon() == c.LastPolygon() ||
            (m.cornerCount > 0 && (m.cornerFlags[0] & (kCornerEnd | kCornerLink))))
        {
            m.boundary.Reset();
            continue;
        }
        const float reach = m.velocity.Magnitude() * context.timeHorizon + m.params.radius;
        const float refresh = reach * kWallBoundaryRefreshFraction;
        // The segments are reused until the member has moved a set fraction of its reach, which
        // saves most mesh queries. After a Reset the centre is so far away that this test always
        // asks for an update.
        if (DistanceSqr2D(m.boundary.center, m.position) < refresh * refresh || !query)
            continue;
        m.boundary.Update(c.FirstPolygon(), m.position, reach, query, QueryFilterOf(context.filters[slot]));
    }
}

// ---- walls --------------------------------------------------------------------------------------------

void WallBoundary::Reset()
{
    // A centre at the largest float makes the squared distance overflow to infinity, so the first
    // check afterwards counts as moved.
    center = Vector3(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                     std::numeric_limits<float>::max());
    segmentCount = 0;
}

void WallBoundary::Update(dtPolyRef polygon, const Vector3& position, float range, const dtNavMeshQuery* query,
                          const dtQueryFilter& filter)
{
    if (polygon == 0 || !query)
    {
        Reset();
        return;
    }
    center = position;
    segmentCount = 0;
    dtPolyRef polygons[kWallBoundaryMaxPolygons];
    int polygonCount = 0;
    // Collects polygons around the member, not just its own, since a wall within range may belong
    // to one next to it.
    query->findLocalNeighbourhood(polygon, &position.x, range, &filter, polygons, nullptr, &polygonCount,
                                  kWallBoundaryMaxPolygons);
    const dtNavMesh* mesh = query->getAttachedNavMesh();
    const float rangeSqr = range * range;
    for (int k = 0; k < polygonCount; ++k)
    {
        float segments[kWallBoundaryMaxPolygonSegments * 6];
        dtPolyRef across[kWallBoundaryMaxPolygonSegments];
        int count = 0;
        query->getPolyWallSegments(polygons[k], &filter, segments, across, &count, kWallBoundaryMaxPolygonSegments);
        for (int s = 0; s < count; ++s)
        {
            // A nonzero reference means that another polygon lies across this edge. The edge is
            // open if the mask allows that polygon's area; otherwise it counts as a wall like an
            // outer edge.
            if (across[s] != 0)
            {
                uint8_t area = 0;
                if (mesh && dtStatusSucceed(mesh->getPolyArea(across[s], &area)) && area < 32 &&
                    (filter.areaMask & (1u << area)) != 0)
                    continue;
            }
            // A segment takes six floats, start point then end point, so segment 2 begins at
            // offset 12.
            const float* p = segments + s * 6;
            float t;
            // This is a squared distance, and AddSegment stores it as such. It is compared with
            // the squared range and otherwise used only for ordering, so no root is needed.
            const float d = dtDistancePtSegSqr2D(&position.x, p, p + 3, t);
            if (d <= rangeSqr)
                AddSegment(d, Vector3(p[0], p[1], p[2]), Vector3(p[3], p[4], p[5]));
        }
    }
}

// Keeps the segments sorted nearest first and limited to kWallBoundaryMaxSegments. When the list
// is full, a segment at least as far as the last one is dropped, and a nearer one pushes the last
// out.
void WallBoundary::AddSegment(float distance, const Vector3& start, const Vector3& end)
{
    int32_t at;
    if (segmentCount == 0)
        at = 0;
    else if (distance >= segments[segmentCount - 1].distance)
    {
        if (segmentCount >= kWallBoundaryMaxSegments)
            return;
        at = segmentCount;
    }
    else
    {
        at = 0;
        while (at < segmentCount && segments[at].distance < distance)
            ++at;
        // Stops the shift at the final array element, so a full list loses its farthest segment
        // instead of writing past the end.
        const int32_t last = std::min(segmentCount, kWallBoundaryMaxSegments - 1);
        for (int32_t k = last; k > at; --k)
            segments[k] = segments[k - 1];
    }
    segments[at] = {start, end, distance};
    segmentCount = std::min(segmentCount + 1, kWallBoundaryMaxSegments);
}
