/*
 * Owns the crowd's tables and runs its update. Members and obstacles live in slot tables whose
 * free slots form linked lists, and a handle is simply the slot index. Update lists the active
 * slots, splits the members into ranges and runs job phases over them, with main-thread steps in
 * between for whatever touches shared state. Jobs can read positions and velocities of other
 * members from copies taken between phases, so the result need not depend on which job runs first.
 * Init has to come before SetNavMesh, because it starts by destroying everything the object holds.
 */
#include "navigation/CrowdSimulation.h"

#include "app/GlobalJobQueue.h"
#include "navigation/DetourAlloc.h"
#include "navigation/NavigationHeightQuery.h"
#include "navigation/ObstacleGeometry.h"
#include "navigation/VelocitySampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{

std::atomic<CrowdPhaseObserver> s_PhaseObserver{nullptr};
std::atomic<void*> s_PhaseObserverUser{nullptr};

// Jobs pass their own index and their place in the active list; main-thread steps pass job -1.
// Jobs may run at the same time, so an observer must cope with concurrent calls.
void ObservePhase(int row, int job, int32_t first, int32_t count)
{
    if (CrowdPhaseObserver observer = s_PhaseObserver.load(std::memory_order_acquire))
        observer(row, job, first, count, s_PhaseObserverUser.load(std::memory_order_acquire));
}

// Reallocates a table of plain records to n entries; the table keeps its old
// block when this fails.
template <class T> bool ReallocateTable(T*& table, int32_t n)
{
    // The product is computed in 64 bits so it cannot wrap before the check: 2^28 entries of 16
    // bytes make 2^32, which is rejected.
    const uint64_t bytes = uint64_t(uint32_t(n)) * sizeof(T);
    if (n <= 0 || bytes > 0xffffffffull)
        return false;
    // Entries may move as raw bytes, so pointers and references into the table are stale after
    // success.
    void* grown = dtRealloc(table, uint32_t(bytes));
    if (!grown)
        return false;
    table = static_cast<T*>(grown);
    return true;
}

template <class T> void FreeTable(T*& table)
{
    // Runs no destructors. Whatever the entries own must be released first, as Destroy does with
    // the corridors.
    dtFree(table);
    table = nullptr;
}

void FreeGrid(ProximityGrid*& grid)
{
    if (grid)
        grid->~ProximityGrid();
    FreeTable(grid);
}

// Returns either an initialized query or null, never a half-made one.
dtNavMeshQuery* CreateQuery(const dtNavMesh* mesh, int nodes)
{
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    if (query && dtStatusFailed(query->init(mesh, nodes)))
    {
        dtFreeNavMeshQuery(query);
        query = nullptr;
    }
    return query;
}

// The block every job of one update reads: its own range and query by index.
struct CrowdJobData
{
    // Fixed arrays indexed by job, so the job count must not exceed kCrowdMaxJobs.
    CrowdJobRange ranges[kCrowdMaxJobs];
    dtNavMeshQuery* queries[kCrowdMaxJobs];
    CrowdJobContext context;
    CrowdSimulation* crowd;
    float dt;
    Vector3 placementExtents;
};

// Turns the range's pointer back into an offset in the active list, for the observer.
int32_t FirstOf(const CrowdJobData& data, uint32_t r)
{
    return int32_t(data.ranges[r].first - data.context.activeMembers);
}

void CrowdRepairJob(void* block, uint32_t r)
{
    CrowdJobData& data = *static_cast<CrowdJobData*>(block);
    ObservePhase(1, int(r), FirstOf(data, r), data.ranges[r].count);
    RepairCorridors(data.ranges[r], data.context, data.placementExtents, data.queries[r]);
    // Comes after the repair, so it judges the corridors as the repair left them.
    FlagReplans(data.ranges[r]);
}

void CrowdNeighbourJob(void* block, uint32_t r)
{
    CrowdJobData& data = *static_cast<CrowdJobData*>(block);
    ObservePhase(3, int(r), FirstOf(data, r), data.ranges[r].count);
    UpdateNeighboursAndBoundaries(data.ranges[r], data.context, data.queries[r]);
}

void CrowdSteerJob(void* block, uint32_t r)
{
    CrowdJobData& data = *static_cast<CrowdJobData*>(block);
    ObservePhase(4, int(r), FirstOf(data, r), data.ranges[r].count);
    // Comes before steering, so SteerMembers sees the corners and remaining distance of this
    // update.
    FindCornersAndOptimize(data.ranges[r], data.context, data.queries[r]);
    SteerMembers(data.ranges[r], data.context, data.dt);
}

void CrowdAvoidJob(void* block, uint32_t r)
{
    CrowdJobData& data = *static_cast<CrowdJobData*>(block);
    ObservePhase(5, int(r), FirstOf(data, r), data.ranges[r].count);
    // One sampler per job, on its own stack, so that jobs share no working memory.
    VelocitySampler sampler;
    SampleMembers(data.ranges[r], data.context, sampler);
    IntegrateMembers(data.ranges[r], data.dt);
}

void CrowdMoveJob(void* block, uint32_t r)
{
    CrowdJobData& data = *static_cast<CrowdJobData*>(block);
    ObservePhase(7, int(r), FirstOf(data, r), data.ranges[r].count);
    MoveMembersAlongCorridors(data.ranges[r], data.context, data.queries[r]);
    RefineMemberHeights(data.ranges[r], data.context);
}

void CrowdVelocityJob(void* block, uint32_t r)
{
    CrowdJobData& data = *static_cast<CrowdJobData*>(block);
    ObservePhase(9, int(r), FirstOf(data, r), data.ranges[r].count);
    ComputeActualVelocities(data.ranges[r], data.dt);
}

// Without a running job queue the bodies run here, one after the other.
void RunJobPhase(JobIterationFunction body, CrowdJobData& data, int32_t jobCount)
{
    if (IsJobQueueRunning())
    {
        JobGroup group;
        ScheduleParallelJob(group, body, &data, uint32_t(jobCount), nullptr, 1);
        // Makes each phase a barrier: the next one starts only when all jobs are done. The group
        // and the data block are on the callers' stacks and must outlive the jobs.
        WaitForJobGroup(group);
        return;
    }
    for (int32_t r = 0; r < jobCount; ++r)
        body(&data, uint32_t(r));
}

// The copies are indexed by place in the active list, not by slot: with active slots 2 and 5, slot
// 5 is at index 1. A null velocities pointer copies positions alone.
void CopyPhaseState(const CrowdJobContext& context, Vector3* positions, Vector3* velocities)
{
    for (int32_t i = 0; i < context.activeMemberCount; ++i)
    {
        const CrowdMember& m = context.members[context.activeMembers[i]];
        positions[i] = m.position;
        if (velocities)
            velocities[i] = m.velocity;
    }
}

} // namespace

void SetCrowdPhaseObserver(CrowdPhaseObserver observer, void* user)
{
    // The user pointer is stored before the observer, so a thread that sees the new observer also
    // sees the user pointer stored with it or a later one.
    s_PhaseObserverUser.store(user, std::memory_order_release);
    s_PhaseObserver.store(observer, std::memory_order_release);
}

void InitAreaFilter(AreaFilter& filter)
{
    for (float& cost : filter.areaCost)
        cost = 1.0f;
    // All 32 bits set, so no area is excluded.
    filter.areaMask = 0xffffffffu;
}

// Only the mask and costs are carried over; the other fields keep the defaults of dtQueryFilter.
dtQueryFilter QueryFilterOf(const AreaFilter& filter)
{
    dtQueryFilter query;
    query.areaMask = filter.areaMask;
    std::memcpy(query.areaCost, filter.areaCost, sizeof(query.areaCost));
    return query;
}

// Half size of the upright box around a turned capsule. Only the Y axis matters, since turning
// about it changes nothing. Radius 0.5, half segment 1 and axis (0.6, 0.8, 0) give (1.1, 1.3,
// 0.5).
void CapsuleHalfExtents(Vector3& out, const Vector3& extents, const Vector3&, const Vector3& axisY, const Vector3&)
{
    float r = 0.0f, h = 0.0f;
    CapsuleRadiusAndHalfSegment(r, h, extents);
    for (int k = 0; k < 3; ++k)
        out[k] = std::fabs(axisY[k]) * h + r;
}

// Adds up how far each box axis reaches along each world axis; the axes must have unit length.
// Half extents (1, 2, 3) turned a quarter about Y give (3, 2, 1).
void BoxHalfExtents(Vector3& out, const Vector3& extents, const Vector3& axisX, const Vector3& axisY,
                    const Vector3& axisZ)
{
    for (int k = 0; k < 3; ++k)
        out[k] = extents.x * std::fabs(axisX[k]) + extents.y * std::fabs(axisY[k]) + extents.z * std::fabs(axisZ[k]);
}

// One job if there are no workers. Otherwise the smallest of three limits applies, where 3 workers
// allow at most 16 jobs, and the result is at least 1 even for a handful of members.
int32_t ComputeCrowdJobCount(int32_t activeMemberCount, int32_t workerCount)
{
    if (workerCount + 1 < 2)
        return 1;
    return std::max(1, std::min({activeMemberCount / kCrowdMembersPerJob, 4 * (workerCount + 1), kCrowdMaxJobs}));
}

void SplitCrowdRanges(const CrowdMemberView& view, CrowdJobRange* ranges, int32_t jobCount)
{
    int32_t start = 0;
    for (int32_t r = 0; r < jobCount; ++r)
    {
        const int32_t remaining = view.activeMemberCount - start;
        // Dividing what is left by the jobs left spreads the remainder and uses up every member:
        // 10 members over 4 jobs give 2, 2, 3 and 3. With more jobs than members some ranges are
        // empty.
        const int32_t count = remaining / (jobCount - r);
        ranges[r] = {view.members, view.linkTraversals, view.activeMembers + start, count};
        start += count;
    }
}

// ---- the object and its tables ----------------------------------------------------------------------

CrowdSimulation::CrowdSimulation() = default;

CrowdSimulation::~CrowdSimulation()
{
    Destroy();
    // Destroy leaves the link list and the request queue alone, so they last through a new Init
    // and are released here.
    FreeTable(m_LinksInUse);
    m_LinksInUseCount = m_LinksInUseCapacity = 0;
    m_Requests.Destroy();
}

void CrowdSimulation::DestroyQueryPool()
{
    for (dtNavMeshQuery*& query : m_QueryPool)
    {
        dtFreeNavMeshQuery(query);
        query = nullptr;
    }
}

void CrowdSimulation::CreateQueryPool(const dtNavMesh* mesh)
{
    DestroyQueryPool();
    // A query keeps its search state inside itself, so jobs running side by side cannot share one.
    for (dtNavMeshQuery*& query : m_QueryPool)
        query = CreateQuery(mesh, kCrowdPoolQueryNodes);
}

void CrowdSimulation::Destroy()
{
    FreeTable(m_DefaultFilter);
    // Corridors are reached through the member table, so they must be freed before it and while
    // m_MemberCapacity still holds the count.
    for (int32_t i = 0; i < m_MemberCapacity; ++i)
        m_Members[i].corridor.Free();
    FreeTable(m_Members);
    FreeTable(m_Filters);
    FreeTable(m_LinkTraversals);
    FreeTable(m_ActiveMembers);
    FreeTable(m_ActiveObstacles);
    FreeTable(m_Obstacles);
    FreeTable(m_WaitingMembers);
    FreeTable(m_PathBuffer);
    FreeGrid(m_Grid);
    dtFreeNavMeshQuery(m_MainQuery);
    m_MainQuery = nullptr;
    DestroyQueryPool();
    // Capacities go back to 0 with the tables, so loops and handle checks find nothing and Init
    // can grow from the start.
    m_MemberCapacity = m_FreeMemberHead = 0;
    m_ObstacleCapacity = m_FreeObstacleHead = 0;
    m_ActiveMemberCount = m_ActiveObstacleCount = 0;
    m_WaitingCount = 0;
    m_PathBufferCapacity = 0;
    m_NavMesh = nullptr;
    m_HeightSampler = nullptr;
}

// On failure the tables made so far stay allocated until the next Destroy, which Init and the
// destructor both call.
bool CrowdSimulation::Init(int32_t capacity)
{
    Destroy();
    for (AvoidanceLevel& level : m_AvoidanceLevels)
        level = kCrowdDefaultAvoidanceLevel;
    if (capacity <= 0)
        return false;
    m_DefaultFilter = static_cast<AreaFilter*>(dtAlloc(sizeof(AreaFilter)));
    if (!m_DefaultFilter)
        return false;
    // Must be filled before GrowMembers, which copies it into every new slot.
    InitAreaFilter(*m_DefaultFilter);
    if (!GrowMembers(capacity) || !GrowObstacles(capacity))
        return false;
    if (!ReallocateTable(m_PathBuffer, kCrowdPathStep))
        return false;
    m_PathBufferCapacity = kCrowdPathStep;
    return true;
}

bool CrowdSimulation::SetNavMesh(const dtNavMesh* mesh, NavigationHeightQuery* heightSampler, float extentBase,
                                 int32_t nodeBudget)
{
    // Comes first, so if it fails the present queries and mesh stay in place.
    if (!m_Requests.Init(kCrowdPathStep, nodeBudget, mesh))
        return false;
    dtFreeNavMeshQuery(m_MainQuery);
    m_MainQuery = CreateQuery(mesh, std::min(nodeBudget, kCrowdMainQueryNodes));
    if (!m_MainQuery)
        return false;
    CreateQueryPool(mesh);
    m_NavMesh = mesh;
    // Half the search box used to place points on the mesh: an extentBase of 0.5 gives 1 along x
    // and z.
    m_PlacementExtents = {extentBase * 2.0f, extentBase * kCrowdPlacementVerticalFactor, extentBase * 2.0f};
    m_HeightSampler = heightSampler;
    return true;
}

bool CrowdSimulation::GrowMembers(int32_t n)
{
    // Not growing counts as failure here, while GrowObstacles reports success for it.
    if (n <= m_MemberCapacity)
        return false;
    // If a later table fails, the earlier ones are merely larger than needed. The capacity changes
    // only after all have grown, so the extra room goes unused.
    if (!ReallocateTable(m_Members, n) || !ReallocateTable(m_WaitingMembers, n) || !ReallocateTable(m_Filters, n) ||
        !ReallocateTable(m_LinkTraversals, n) || !ReallocateTable(m_ActiveMembers, n))
        return false;
    for (int32_t i = m_MemberCapacity; i < n; ++i)
    {
        CrowdMember& m = m_Members[i];
        std::memset(static_cast<void*>(&m), 0, sizeof(m));
        ClearCorridorFields(m.corridor);
        m.boundary.Reset();
        m.flags = 0;
        // While a slot is free, neighbourCount holds the index of the next free slot. Growing from
        // 4 to 8 links 4 to 5 and so on up to 7, which holds 8; an index equal to the capacity
        // ends the list.
        m.neighbourCount = i + 1;
        m_LinkTraversals[i].link = 0;
        if (m_DefaultFilter)
            m_Filters[i] = *m_DefaultFilter;
        else
            InitAreaFilter(m_Filters[i]);
    }
    // Replaces the head, so growth is right only when the free list is empty; otherwise its slots
    // would be lost. Init and AllocateMemberSlot call it only then.
    m_FreeMemberHead = m_MemberCapacity;
    m_MemberCapacity = n;
    RecreateGrid();
    return true;
}

bool CrowdSimulation::GrowObstacles(int32_t n)
{
    if (n <= m_ObstacleCapacity)
        return true;
    if (!ReallocateTable(m_Obstacles, n) || !ReallocateTable(m_ActiveObstacles, n))
        return false;
    for (int32_t i = m_ObstacleCapacity; i < n; ++i)
    {
        std::memset(static_cast<void*>(&m_Obstacles[i]), 0, sizeof(CrowdObstacle));
        m_Obstacles[i].kind = kObstacleFree;
        m_Obstacles[i].nextFree = i + 1;
    }
    // As with members, the old list must be used up before its head is replaced.
    m_FreeObstacleHead = m_ObstacleCapacity;
    m_ObstacleCapacity = n;
    RecreateGrid();
    return true;
}

// Sized from both capacities, so it is called after either grows. The new grid is complete before
// the old one is freed, and on failure the old one stays in use.
void CrowdSimulation::RecreateGrid()
{
    ProximityGrid* grid = static_cast<ProximityGrid*>(dtAlloc(sizeof(ProximityGrid)));
    if (!grid)
        return;
    new (grid) ProximityGrid();
    // Summed in 64 bits and then capped, so large capacities cannot overflow: 100 members and 100
    // obstacles ask for 1600 items.
    const int64_t items = (int64_t(m_ObstacleCapacity) + int64_t(m_MemberCapacity)) * 8;
    if (!grid->Init(int32_t(std::min<int64_t>(items, kCrowdGridMaxItems))))
    {
        FreeGrid(grid);
        return;
    }
    FreeGrid(m_Grid);
    m_Grid = grid;
}

const AvoidanceLevel& CrowdSimulation::GetAvoidanceLevel(int index) const
{
    // The cast turns a negative index into a huge one, so a single comparison catches both ends.
    // Bad indices read level 0, while SetAvoidanceLevel ignores them.
    return m_AvoidanceLevels[uint32_t(index) < uint32_t(kAvoidanceLevelCount) ? index : 0];
}

void CrowdSimulation::SetAvoidanceLevel(int index, const AvoidanceLevel& level)
{
    if (uint32_t(index) < uint32_t(kAvoidanceLevelCount))
        m_AvoidanceLevels[index] = level;
}

void CrowdSimulation::SetAreaCostForAll(int32_t area, float cost)
{
    if (!m_DefaultFilter || uint32_t(area) >= uint32_t(DT_MAX_AREAS))
        return;
    // The default changes too, so members added later start with the new cost. Free slots can be
    // skipped because they copy the default when allocated.
    m_DefaultFilter->areaCost[area] = cost;
    for (int32_t i = 0; i < m_MemberCapacity; ++i)
        if (m_Members[i].flags & kMemberActive)
            SetAreaCost(i, area, cost);
}

float CrowdSimulation::GetAreaCost(int32_t area) const
{
    if (!m_DefaultFilter || uint32_t(area) >= uint32_t(DT_MAX_AREAS))
        return 0.0f;
    return m_DefaultFilter->areaCost[area];
}

bool CrowdSimulation::IsMemberHandle(CrowdHandle handle) const
{
    return handle >= 0 && handle < m_MemberCapacity && (m_Members[handle].flags & kMemberActive) != 0;
}

bool CrowdSimulation::IsObstacleHandle(CrowdHandle handle) const
{
    return handle >= 0 && handle < m_ObstacleCapacity && m_Obstacles[handle].kind != kObstacleFree;
}

bool CrowdSimulation::AllocateMemberSlot(CrowdHandle& handle)
{
    handle = -1;
    if (!m_DefaultFilter)
        return false;
    // Growth can move the tables, so the reference to the member is taken only afterwards.
    if (m_FreeMemberHead >= m_MemberCapacity && !GrowMembers(std::max(2 * m_MemberCapacity, 1)))
        return false;
    const int32_t slot = m_FreeMemberHead;
    CrowdMember& m = m_Members[slot];
    // The free-list link has to be read before the memset wipes it.
    const int32_t next = m.neighbourCount;
    // The corridor is set aside and put back, since plain zeros are not its cleared state;
    // ClearCorridorFields sets that up in GrowMembers.
    PathCorridor corridor = m.corridor;
    std::memset(static_cast<void*>(&m), 0, sizeof(m));
    m.corridor = corridor;
    m.boundary.Reset();
    m.remainingDistance = -1.0f;
    m.flags = kMemberActive;
    m_Filters[slot] = *m_DefaultFilter;
    m_LinkTraversals[slot] = LinkTraversal{};
    m_FreeMemberHead = next;
    handle = slot;
    return true;
}

// Undoes everything that refers to the slot: the link in use, the corridor, the free-list place
// and any queued request. The caller's handle becomes -1 in every case.
void CrowdSimulation::ReleaseMemberSlot(CrowdHandle& handle)
{
    if (!IsMemberHandle(handle))
    {
        handle = -1;
        return;
    }
    const int32_t slot = handle;
    CrowdMember& m = m_Members[slot];
    LinkTraversal& link = m_LinkTraversals[slot];
    if (link.link != 0)
    {
        RemoveLinkInUse(link.link);
        link.link = 0;
        m.state = kMemberWalking;
        m.remainingDistance = -1.0f;
    }
    m.flags &= uint8_t(~kMemberActive);
    m.corridor.Free();
    m.neighbourCount = m_FreeMemberHead;
    m_FreeMemberHead = slot;
    if (m.request != kRequestNone)
    {
        for (int32_t i = 0; i < m_WaitingCount; ++i)
        {
            if (m_WaitingMembers[i] != slot)
                continue;
            // A search already running for this member is cancelled, so its result cannot reach
            // whoever gets the slot next.
            if (m.request == kRequestSearching)
            {
                m_Requests.Cancel();
                m_ActiveRequest = 0;
            }
            std::memmove(m_WaitingMembers + i, m_WaitingMembers + i + 1, size_t(m_WaitingCount - i - 1) * 4);
            --m_WaitingCount;
            break;
        }
        m.request = kRequestNone;
    }
    handle = -1;
}

// ---- obstacles ---------------------------------------------------------------------------------------

bool CrowdSimulation::AddObstacle(CrowdHandle& handle)
{
    handle = -1;
    if (m_FreeObstacleHead >= m_ObstacleCapacity && !GrowObstacles(std::max(2 * m_ObstacleCapacity, 1)))
        return false;
    const int32_t slot = m_FreeObstacleHead;
    CrowdObstacle& o = m_Obstacles[slot];
    // Read before the memset, which would clear the link to the next free slot.
    m_FreeObstacleHead = o.nextFree;
    std::memset(static_cast<void*>(&o), 0, sizeof(o));
    // The obstacle is active from now on, as a capsule of size zero at the origin until its shape
    // and pose are set.
    o.kind = kObstacleCapsule;
    handle = slot;
    return true;
}

void CrowdSimulation::RemoveObstacle(CrowdHandle& handle)
{
    if (!IsObstacleHandle(handle))
    {
        handle = -1;
        return;
    }
    CrowdObstacle& o = m_Obstacles[handle];
    o.kind = kObstacleFree;
    o.nextFree = m_FreeObstacleHead;
    m_FreeObstacleHead = handle;
    handle = -1;
}

void CrowdSimulation::SetObstaclePose(CrowdHandle handle, const Vector3& position, const Vector3& velocity)
{
    m_Obstacles[handle].position = position;
    m_Obstacles[handle].velocity = velocity;
}

void CrowdSimulation::SetObstacleCapsule(CrowdHandle handle, const Vector3& extents, const Vector3& axis0,
                                         const Vector3& axis1, const Vector3& axis2)
{
    CrowdObstacle& o = m_Obstacles[handle];
    o.kind = kObstacleCapsule;
    o.extents = extents;
    o.axis0 = axis0, o.axis1 = axis1, o.axis2 = axis2;
    // The bounds depend on the extents and axes, so they are worked out again with every shape
    // change.
    CapsuleHalfExtents(o.boundsHalfExtents, extents, axis0, axis1, axis2);
}

void CrowdSimulation::SetObstacleBox(CrowdHandle handle, const Vector3& halfExtents, const Vector3& axis0,
                                     const Vector3& axis1, const Vector3& axis2)
{
    CrowdObstacle& o = m_Obstacles[handle];
    o.kind = kObstacleBox;
    o.extents = halfExtents;
    o.axis0 = axis0, o.axis1 = axis1, o.axis2 = axis2;
    BoxHalfExtents(o.boundsHalfExtents, halfExtents, axis0, axis1, axis2);
}

// ---- the update -------------------------------------------------------------------------------------

bool CrowdSimulation::IsLinkInUse(dtPolyRef ref) const
{
    // Needs m_LinksInUse sorted. GatherActiveMembers sorts it, and MarkLinkInUse and
    // RemoveLinkInUse keep the order.
    return std::binary_search(m_LinksInUse, m_LinksInUse + m_LinksInUseCount, ref);
}

void CrowdSimulation::RemoveLinkInUse(dtPolyRef ref)
{
    dtPolyRef* end = m_LinksInUse + m_LinksInUseCount;
    dtPolyRef* found = std::lower_bound(m_LinksInUse, end, ref);
    if (found == end || *found != ref)
        return;
    std::memmove(found, found + 1, size_t(end - found - 1) * sizeof(dtPolyRef));
    --m_LinksInUseCount;
}

// Inserts in sorted place. A link already marked counts as success; false means that the list
// could not grow and the link is not marked.
bool CrowdSimulation::MarkLinkInUse(dtPolyRef ref)
{
    dtPolyRef* end = m_LinksInUse + m_LinksInUseCount;
    dtPolyRef* at = std::lower_bound(m_LinksInUse, end, ref);
    if (at != end && *at == ref)
        return true;
    if (m_LinksInUseCount == m_LinksInUseCapacity)
    {
        const int32_t grown = std::max(2 * m_LinksInUseCapacity, 8);
        // Growing may move the list, so the place is kept as an offset and both pointers are
        // rebuilt.
        const ptrdiff_t offset = at - m_LinksInUse;
        if (!ReallocateTable(m_LinksInUse, grown))
            return false;
        m_LinksInUseCapacity = grown;
        at = m_LinksInUse + offset;
        end = m_LinksInUse + m_LinksInUseCount;
    }
    std::memmove(at + 1, at, size_t(end - at) * sizeof(dtPolyRef));
    *at = ref;
    ++m_LinksInUseCount;
    return true;
}

// Rebuilds the active list, in rising slot order, and the links in use from the slot tables, so
// changes made between updates need no bookkeeping here.
void CrowdSimulation::GatherActiveMembers()
{
    m_ActiveMemberCount = 0;
    m_LinksInUseCount = 0;
    for (int32_t i = 0; i < m_MemberCapacity; ++i)
    {
        if (!(m_Members[i].flags & kMemberActive))
            continue;
        m_ActiveMembers[m_ActiveMemberCount++] = i;
        const dtPolyRef link = m_LinkTraversals[i].link;
        if (link == 0)
            continue;
        if (m_LinksInUseCount == m_LinksInUseCapacity)
        {
            const int32_t grown = std::max(2 * m_LinksInUseCapacity, 8);
            // If the list cannot grow, the link is left out but the member stays active.
            if (!ReallocateTable(m_LinksInUse, grown))
                continue;
            m_LinksInUseCapacity = grown;
        }
        m_LinksInUse[m_LinksInUseCount++] = link;
    }
    // Sorting also brings equal links together, which std::unique needs to remove duplicates.
    std::sort(m_LinksInUse, m_LinksInUse + m_LinksInUseCount);
    m_LinksInUseCount = int32_t(std::unique(m_LinksInUse, m_LinksInUse + m_LinksInUseCount) - m_LinksInUse);
}

void CrowdSimulation::GatherActiveObstacles()
{
    m_ActiveObstacleCount = 0;
    for (int32_t i = 0; i < m_ObstacleCapacity; ++i)
        if (m_Obstacles[i].kind != kObstacleFree)
            m_ActiveObstacles[m_ActiveObstacleCount++] = i;
}

void CrowdSimulation::Update(float dt)
{
    GatherActiveMembers();
    if (m_ActiveMemberCount == 0)
        return;
    GatherActiveObstacles();
    // Temporary memory: the copies live for this update only.
    const uint32_t bytes = uint32_t(m_ActiveMemberCount) * uint32_t(sizeof(Vector3));
    Vector3* positions = static_cast<Vector3*>(dtAllocTemp(bytes));
    Vector3* velocities = static_cast<Vector3*>(dtAllocTemp(bytes));
    // Without both copies the phases are skipped and the members stay as they are for this update.
    if (positions && velocities)
    {
        // The context holds raw table and grid pointers, so nothing called during the phases may
        // grow a table or recreate the grid.
        const CrowdJobContext context = {m_HeightSampler,     m_AvoidanceLevels,     m_Grid,
                                         m_Filters,           m_Members,             m_Obstacles,
                                         m_ActiveMembers,     m_ActiveObstacles,     m_ActiveMemberCount,
                                         m_ActiveObstacleCount, m_TimeHorizon,       positions,
                                         velocities};
        const CrowdMemberView view = {m_Members, m_LinkTraversals, m_ActiveMembers, m_ActiveMemberCount};
        RunCrowdPhases(context, view, dt);
    }
    dtFreeTemp(velocities);
    dtFreeTemp(positions);
}

void CrowdSimulation::RunCrowdPhases(const CrowdJobContext& context, const CrowdMemberView& view, float dt)
{
    CrowdJobData data;
    data.context = context;
    std::copy(std::begin(m_QueryPool), std::end(m_QueryPool), data.queries);
    data.crowd = this;
    data.dt = dt;
    data.placementExtents = m_PlacementExtents;
    int32_t jobCount = ComputeCrowdJobCount(view.activeMemberCount, GetWorkerThreadCount());
    // The override replaces the computed count, but is still capped by the size of the arrays in
    // CrowdJobData.
    if (m_JobCountOverride > 0)
        jobCount = std::min(m_JobCountOverride, kCrowdMaxJobs);
    // The split is made once, so a member belongs to the same job index in every phase.
    SplitCrowdRanges(view, data.ranges, jobCount);
    // The copies are written only here, between phases: jobs read them.
    Vector3* positions = const_cast<Vector3*>(context.phasePositions);
    Vector3* velocities = const_cast<Vector3*>(context.phaseVelocities);

    RunJobPhase(&CrowdRepairJob, data, jobCount);
    ObservePhase(2, -1, 0, view.activeMemberCount);
    // Takes up the replan flags set by the repair jobs and rebuilds the grid ahead of the
    // neighbour jobs.
    ProcessMainThreadPaths(view, dt);
    RunJobPhase(&CrowdNeighbourJob, data, jobCount);
    // Velocities are not copied yet, so the steering jobs must not read phaseVelocities.
    CopyPhaseState(context, positions, nullptr);
    RunJobPhase(&CrowdSteerJob, data, jobCount);
    // The avoid jobs sample and then integrate their own members, so other jobs need these copies
    // instead of members that may already have moved.
    CopyPhaseState(context, positions, velocities);
    RunJobPhase(&CrowdAvoidJob, data, jobCount);
    ObservePhase(6, -1, 0, view.activeMemberCount);
    // Follows integration and precedes the move jobs, which then bring the pushed positions back
    // onto the corridors.
    ResolveCollisions();
    RunJobPhase(&CrowdMoveJob, data, jobCount);
    ObservePhase(8, -1, 0, view.activeMemberCount);
    TriggerLinkTraversals(dt);
    AnimateLinkTraversals(dt);
    // Comes last, so the velocities take in collisions, corridor moves and link animation alike.
    RunJobPhase(&CrowdVelocityJob, data, jobCount);
}
