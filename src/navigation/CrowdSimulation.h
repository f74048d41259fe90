#pragma once

#include "math/Vector3.h"
#include "navigation/DetourNavMeshQuery.h"
#include "navigation/PathCorridor.h"
#include "navigation/PathRequestQueue.h"

#include <cstdint>

class NavigationHeightQuery;

// Sampling settings of local avoidance, selected by a member's level byte.
struct AvoidanceLevel
{
    float velocityBias;
    float desiredVelocityWeight;
    float currentVelocityWeight;
    float impactTimeWeight;
    uint8_t divisions;
    uint8_t rings;
    uint8_t depth;
};

constexpr int kAvoidanceLevelCount = 5;
constexpr int kCrowdMaxNeighbours = 8;
constexpr int kCrowdMaxCorners = 4;
// One query per job: the jobs of a phase search without locking.
constexpr int kCrowdQueryPoolSize = 16;
constexpr int kCrowdMaxJobs = kCrowdQueryPoolSize;
constexpr int kCrowdPoolQueryNodes = 500;
constexpr int kCrowdMainQueryNodes = 512;
constexpr int kCrowdMembersPerJob = 50;
constexpr int32_t kCrowdPathStep = 32;
constexpr int32_t kCrowdGridMaxItems = 65535;

constexpr float kCrowdDefaultTimeHorizon = 2.5f;
constexpr int32_t kCrowdDefaultPathIterations = 100;
constexpr AvoidanceLevel kCrowdDefaultAvoidanceLevel = {0.4f, 2.0f, 0.75f, 2.5f, 7, 3, 3};
// Height of the placement box relative to its horizontal half size.
constexpr float kCrowdPlacementVerticalFactor = 1.5f;
// Separation reaches this many radii around a member.
constexpr float kCrowdSeparationFactor = 2.0f;
// How hard overlapping members push apart, in separation and in collisions.
constexpr float kCrowdPushFactor = 0.4f;
// A member whose next step would pass its end within this counts as arrived.
constexpr float kCrowdArrivalEpsilon = 0.001f;
// Squared distances below this are neighbours on the same spot, or corners
// already reached.
constexpr float kCrowdDistanceEpsilon = 0.0001f;
constexpr float kCrowdCountEpsilon = 0.0001f;
// A member heads into a link within this many radii of its start.
constexpr float kCrowdLinkTriggerFactor = 2.25f;
// At most this share of a link is spent walking from the entry point to its start.
constexpr float kCrowdLinkApproachFraction = 0.25f;
// How far members on the same spot are pushed sideways in one pass.
constexpr float kCrowdSameSpotPush = 0.01f;
constexpr int kCrowdCollisionPasses = 4;
// RemainingDistance before it is computed again.
constexpr float kCrowdDistanceNotComputed = -1.0f;

// A slot of the member or obstacle table; -1 means none.
using CrowdHandle = int32_t;

// The query filter of the crowd: a cost factor per area and the areas allowed.
struct AreaFilter
{
    float areaCost[DT_MAX_AREAS];
    uint32_t areaMask;
};

void InitAreaFilter(AreaFilter& filter);
dtQueryFilter QueryFilterOf(const AreaFilter& filter);

// MemberFlags
constexpr uint8_t kMemberActive = 1;
constexpr uint8_t kMemberBraking = 2;
constexpr uint8_t kMemberRequestPending = 4;
constexpr uint8_t kMemberStopped = 8;
constexpr uint8_t kMemberHasDestination = 16;
constexpr uint8_t kMemberReplanWanted = 32;

// MemberState
constexpr uint8_t kMemberIdle = 0;
constexpr uint8_t kMemberWalking = 1;
constexpr uint8_t kMemberOnLink = 2;
constexpr uint8_t kMemberWaitingAtLink = 3;

// RequestState
constexpr uint8_t kRequestNone = 0;
constexpr uint8_t kRequestWaiting = 1;
constexpr uint8_t kRequestSearching = 2;

// UpdateFlags
constexpr uint8_t kUpdateVelocitySampling = 1;
constexpr uint8_t kUpdateAutoLinks = 2;
constexpr uint8_t kUpdateAutoBraking = 4;
constexpr uint8_t kUpdateAutoReplan = 8;

// Corner flags of straight paths.
constexpr uint8_t kCornerStart = 1;
constexpr uint8_t kCornerEnd = 2;
constexpr uint8_t kCornerLink = 4;

struct CrowdMemberParams
{
    float radius;
    float height;
    float maxAcceleration;
    float maxSpeed;
    float stoppingDistance;
    uint32_t areaMask;
    uint8_t priority;
    uint8_t updateFlags;
    uint8_t avoidanceLevel;
};

struct CrowdNeighbour
{
    int32_t index;
    float time;
};

constexpr int kWallBoundaryMaxSegments = 8;
constexpr int kWallBoundaryMaxPolygons = 16;
constexpr int kWallBoundaryMaxPolygonSegments = 18;
// A member looks for walls again after moving this share of its range.
constexpr float kWallBoundaryRefreshFraction = 0.25f;
// Below this desired speed a member's neighbours are not sorted out by direction.
constexpr float kCrowdDirectionSpeedThreshold = 0.0001f;
constexpr int kCrowdNeighbourQueryIds = 64;

struct WallSegment
{
    Vector3 start;
    Vector3 end;
    // Squared x/z distance from the boundary's centre.
    float distance;
};

// The wall segments near a member, nearest first; filled by the neighbour step.
struct WallBoundary
{
    Vector3 center;
    WallSegment segments[kWallBoundaryMaxSegments];
    int32_t segmentCount;

    void Reset();
    void Update(dtPolyRef polygon, const Vector3& position, float range, const dtNavMeshQuery* query,
                const dtQueryFilter& filter);
    void AddSegment(float distance, const Vector3& start, const Vector3& end);
};

// A plain record in a table the crowd reallocates.
struct CrowdMember
{
    PathCorridor corridor;
    WallBoundary boundary;
    CrowdMemberParams params;
    CrowdNeighbour neighbours[kCrowdMaxNeighbours];
    // The next free slot while the slot is free.
    int32_t neighbourCount;
    dtPolyRef cornerPolygons[kCrowdMaxCorners];
    Vector3 cornerPoints[kCrowdMaxCorners];
    uint8_t cornerFlags[kCrowdMaxCorners];
    int32_t cornerCount;
    Vector3 position;
    Vector3 displacement;
    Vector3 desiredVelocity;
    Vector3 velocity;
    Vector3 newVelocity;
    Vector3 actualVelocity;
    float remainingDistance;
    float topologyTimer;
    float desiredSpeed;
    Vector3 destination;
    Vector3 requestPoint;
    dtPolyRef requestPolygon;
    uint8_t request;
    uint8_t state;
    uint8_t flags;
};

struct LinkTraversal
{
    Vector3 entryPoint;
    Vector3 linkStart;
    Vector3 linkEnd;
    dtPolyRef link;
    float travelled;
    float linkLength;
};

constexpr int32_t kObstacleFree = 0;
constexpr int32_t kObstacleCapsule = 1;
constexpr int32_t kObstacleBox = 2;

struct CrowdObstacle
{
    Vector3 position;
    Vector3 velocity;
    Vector3 extents;
    Vector3 boundsHalfExtents;
    Vector3 axis0;
    Vector3 axis1;
    Vector3 axis2;
    int32_t kind;
    int32_t nextFree;
};

// World-axis half extents of a capsule (radius max(e.x, e.z), half segment
// e.y − radius along axisY) and of a box: the bounds are centre ± these.
void CapsuleHalfExtents(Vector3& out, const Vector3& extents, const Vector3& axisX, const Vector3& axisY,
                        const Vector3& axisZ);
void BoxHalfExtents(Vector3& out, const Vector3& extents, const Vector3& axisX, const Vector3& axisY,
                    const Vector3& axisZ);

// Spatial hash of members and obstacles, rebuilt every update: up to
// maxItems cell entries, each a 16-bit id in one cell of its rectangle.
class ProximityGrid
{
public:
    ProximityGrid() = default;
    ~ProximityGrid() { Free(); }
    ProximityGrid(const ProximityGrid&) = delete;
    ProximityGrid& operator=(const ProximityGrid&) = delete;

    bool Init(int32_t maxItems);
    void Free();
    void Clear(float cellSizeX, float cellSizeZ);
    void Clear() { Clear(m_CellSizeX, m_CellSizeZ); }
    // False when the pool is full (the rest of the rectangle is left out).
    bool AddItem(uint16_t id, float minX, float minZ, float maxX, float maxZ);
    // The distinct ids whose cells touch the rectangle, at most maxIds.
    int32_t QueryItems(float minX, float minZ, float maxX, float maxZ, uint16_t* ids, int32_t maxIds) const;
    int32_t GetMaxItems() const { return m_MaxItems; }
    int32_t GetItemCount() const { return m_ItemCount; }
    float GetCellSizeX() const { return m_CellSizeX; }
    float GetCellSizeZ() const { return m_CellSizeZ; }

private:
    struct Item
    {
        int32_t x;
        int32_t z;
        uint16_t id;
        uint16_t next;
    };
    int32_t CellOf(float value, float inverse) const;
    uint32_t Bucket(int32_t x, int32_t z) const;

    Item* m_Pool = nullptr;
    uint16_t* m_Buckets = nullptr;
    int32_t m_BucketMask = 0;
    int32_t m_MaxItems = 0;
    int32_t m_ItemCount = 0;
    float m_CellSizeX = 1.0f;
    float m_CellSizeZ = 1.0f;
    float m_InverseX = 1.0f;
    float m_InverseZ = 1.0f;
};

struct GridRectangle
{
    float minX, minZ, maxX, maxZ;
};
GridRectangle ComputeSweptBounds(float timeHorizon, const Vector3& position, const Vector3& velocity, float halfX,
                                 float halfZ);

// What every job of an update reads and nobody writes during a phase. The
// last two are copies of the members' positions and velocities taken before
// the phases whose jobs move members, indexed by position in activeMembers,
// so that no job sees another job's writes.
struct CrowdJobContext
{
    NavigationHeightQuery* heightSampler;
    const AvoidanceLevel* avoidanceLevels;
    const ProximityGrid* grid;
    const AreaFilter* filters;
    CrowdMember* members;
    const CrowdObstacle* obstacles;
    const int32_t* activeMembers;
    const int32_t* activeObstacles;
    int32_t activeMemberCount;
    int32_t activeObstacleCount;
    float timeHorizon;
    const Vector3* phasePositions;
    const Vector3* phaseVelocities;
};

struct CrowdJobRange
{
    CrowdMember* members;
    LinkTraversal* linkTraversals;
    const int32_t* first;
    int32_t count;
};

struct CrowdMemberView
{
    CrowdMember* members;
    LinkTraversal* linkTraversals;
    const int32_t* activeMembers;
    int32_t activeMemberCount;
};

// Path = [0], no flags: a corridor that lost the mesh.
void InvalidateCorridor(PathCorridor& corridor);
// The member stands on its target, in the corridor's last polygon.
void CollapseCorridorToTarget(PathCorridor& corridor);

// J: one job per 50 members, at most four per thread and 16; one job without workers.
int32_t ComputeCrowdJobCount(int32_t activeMemberCount, int32_t workerCount);
// Consecutive ranges that differ by at most one member, the later ones larger.
void SplitCrowdRanges(const CrowdMemberView& view, CrowdJobRange* ranges, int32_t jobCount);

// The steps of the update that run over one range; their jobs call them.
void RepairCorridors(const CrowdJobRange& range, const CrowdJobContext& context, const Vector3& placementExtents,
                     dtNavMeshQuery* query);
void FlagReplans(const CrowdJobRange& range);
void UpdateNeighboursAndBoundaries(const CrowdJobRange& range, const CrowdJobContext& context, dtNavMeshQuery* query);
// activeIndex is the member's position in activeMembers.
void FindNeighbours(CrowdMember& member, int32_t activeIndex, const CrowdJobContext& context);
void FindCornersAndOptimize(const CrowdJobRange& range, const CrowdJobContext& context, dtNavMeshQuery* query);
void SteerMembers(const CrowdJobRange& range, const CrowdJobContext& context, float dt);
void IntegrateMembers(const CrowdJobRange& range, float dt);
void MoveMembersAlongCorridors(const CrowdJobRange& range, const CrowdJobContext& context, dtNavMeshQuery* query);
void RefineMemberHeights(const CrowdJobRange& range, const CrowdJobContext& context);
void ComputeActualVelocities(const CrowdJobRange& range, float dt);
float ComputePathLength(const Vector3& from, int32_t cornerCount, const uint8_t* cornerFlags,
                        const Vector3* cornerPoints, const CrowdMember& member);

// Called at the entry of every row of an update: the row (1..9), the job
// index (-1 on the main thread) and the active positions it covers. Jobs call
// it from worker threads.
using CrowdPhaseObserver = void (*)(int row, int job, int32_t first, int32_t count, void* user);
void SetCrowdPhaseObserver(CrowdPhaseObserver observer, void* user);

// The crowd: members that plan paths, steer and avoid each other on the tile
// mesh, and the dynamic obstacles they avoid.
class CrowdSimulation
{
public:
    CrowdSimulation();
    ~CrowdSimulation();
    CrowdSimulation(const CrowdSimulation&) = delete;
    CrowdSimulation& operator=(const CrowdSimulation&) = delete;

    bool Init(int32_t capacity);
    void Destroy();
    bool SetNavMesh(const dtNavMesh* mesh, NavigationHeightQuery* heightSampler, float extentBase, int32_t nodeBudget);

    bool GrowMembers(int32_t capacity);
    bool GrowObstacles(int32_t capacity);
    void RecreateGrid();

    const AvoidanceLevel& GetAvoidanceLevel(int index) const;
    void SetAvoidanceLevel(int index, const AvoidanceLevel& level);

    void SetTimeHorizon(float value) { m_TimeHorizon = value; }
    float GetTimeHorizon() const { return m_TimeHorizon; }
    void SetPathIterationsPerUpdate(int32_t value) { m_PathIterationsPerUpdate = value; }
    int32_t GetPathIterationsPerUpdate() const { return m_PathIterationsPerUpdate; }

    // Every member's filter and the template of new ones.
    void SetAreaCostForAll(int32_t area, float cost);
    // The cost the next path search of a new member uses; 0 outside 0..31 or
    // before Init.
    float GetAreaCost(int32_t area) const;

    // Takes the head of the free chain, growing the table to twice its size
    // when none is free; the slot is active with a cleared record. The
    // member operations build on these two.
    bool AllocateMemberSlot(CrowdHandle& handle);
    void ReleaseMemberSlot(CrowdHandle& handle);

    // Unchecked: the crowd's own callers hold valid handles.
    CrowdMember& GetMember(CrowdHandle handle) { return m_Members[handle]; }
    const CrowdMember& GetMember(CrowdHandle handle) const { return m_Members[handle]; }
    LinkTraversal& GetLinkTraversal(CrowdHandle handle) { return m_LinkTraversals[handle]; }
    AreaFilter& GetFilter(CrowdHandle slot) { return m_Filters[slot]; }
    const AreaFilter* GetDefaultFilter() const { return m_DefaultFilter; }
    // Checked: components store -1 while not in the crowd, so every entry
    // point they reach asks these first. False for -1, past the capacity and
    // for a free slot.
    bool IsMemberHandle(CrowdHandle handle) const;
    bool IsObstacleHandle(CrowdHandle handle) const;
    CrowdMember* FindMember(CrowdHandle handle) { return IsMemberHandle(handle) ? &m_Members[handle] : nullptr; }

    // The member operations the components call. A new member stands on the
    // polygon nearest to its position (false, and the table unchanged, when
    // none is near, the table cannot grow or the corridor cannot allocate).
    // Components check their handles before calling; the operations the
    // link and the manager reach take -1 and free slots quietly as well.
    bool AddMember(CrowdHandle& handle, const Vector3& position, const CrowdMemberParams& params);
    void RemoveMember(CrowdHandle& handle);
    void SetPosition(CrowdHandle handle, const Vector3& position);
    void UpdateMemberParams(CrowdHandle handle, const CrowdMemberParams& params);
    // Copies the first min(n, 32) costs; paths are not marked stale.
    void SetAreaCosts(CrowdHandle handle, const float* costs, int32_t n = DT_MAX_AREAS);
    void SetAreaCost(CrowdHandle slot, int32_t area, float cost);
    void SetLinkReference(CrowdHandle handle, dtPolyRef ref);
    bool RequestMoveTargetByHandle(const CrowdHandle* handle, const Vector3& point);
    void SetVelocity(CrowdHandle handle, const Vector3& velocity);
    // Slides the member over the surface towards point; the height sampler's
    // answer.
    bool MoveAlongSurface(CrowdHandle handle, const Vector3& point);
    bool HasPath(CrowdHandle slot) const;
    Vector3 GetDestination(CrowdHandle handle) const;
    void SetStopped(CrowdHandle handle, bool stopped);
    Vector3 GetSteeringTarget(CrowdHandle handle) const;
    // Infinity on a link and when the corners found do not end the path.
    float GetRemainingDistance(CrowdHandle handle) const;
    float ComputeRemainingDistance(const dtNavMeshQuery* query, const CrowdMember& member, CrowdHandle slot) const;
    void ResetPath(CrowdHandle handle);
    void SetPath(CrowdHandle handle, const Vector3& startPoint, const Vector3& target, const dtPolyRef* polygons,
                 int32_t count, bool partial);
    void CompleteLinkTraversal(CrowdHandle slot, bool placeAtEnd);

    bool AddObstacle(CrowdHandle& handle);
    void RemoveObstacle(CrowdHandle& handle);
    void SetObstaclePose(CrowdHandle handle, const Vector3& position, const Vector3& velocity);
    void SetObstacleCapsule(CrowdHandle handle, const Vector3& extents, const Vector3& axis0, const Vector3& axis1,
                            const Vector3& axis2);
    void SetObstacleBox(CrowdHandle handle, const Vector3& halfExtents, const Vector3& axis0, const Vector3& axis1,
                        const Vector3& axis2);
    const CrowdObstacle& GetObstacle(CrowdHandle handle) const { return m_Obstacles[handle]; }

    void Update(float dt);
    void GatherActiveMembers();
    void GatherActiveObstacles();

    // Whether a member is traversing the connection now.
    bool IsLinkInUse(dtPolyRef ref) const;
    bool MarkLinkInUse(dtPolyRef ref);
    int32_t GetLinksInUseCount() const { return m_LinksInUseCount; }

    int32_t GetMemberCapacity() const { return m_MemberCapacity; }
    int32_t GetObstacleCapacity() const { return m_ObstacleCapacity; }
    int32_t GetActiveMemberCount() const { return m_ActiveMemberCount; }
    int32_t GetActiveObstacleCount() const { return m_ActiveObstacleCount; }
    const int32_t* GetActiveMembers() const { return m_ActiveMembers; }
    const int32_t* GetActiveObstacles() const { return m_ActiveObstacles; }
    int32_t GetPathBufferCapacity() const { return m_PathBufferCapacity; }
    const ProximityGrid* GetGrid() const { return m_Grid; }
    const dtNavMeshQuery* GetMainQuery() const { return m_MainQuery; }
    const dtNavMeshQuery* GetPoolQuery(int index) const { return m_QueryPool[index]; }
    const PathRequestQueue& GetRequests() const { return m_Requests; }

    const dtNavMesh* GetNavMesh() const { return m_NavMesh; }
    NavigationHeightQuery* GetHeightSampler() const { return m_HeightSampler; }
    const float* GetPlacementExtents() const { return &m_PlacementExtents.x; }

    // Replaces the computed job count (0 computes it again); the job
    // phases give the same results for any count, which tests and
    // benchmarks compare.
    void SetJobCountOverride(int32_t jobCount) { m_JobCountOverride = jobCount; }

    // Asks for a path to point: false (and no target polygon) when no
    // polygon lies near it.
    bool RequestMoveTarget(CrowdHandle slot, const Vector3& point);
    void SetTarget(CrowdHandle slot, dtPolyRef polygon, const Vector3& point);
    int32_t GetWaitingCount() const { return m_WaitingCount; }
    uint32_t GetActiveRequest() const { return m_ActiveRequest; }
    PathRequestQueue& GetRequests() { return m_Requests; }

    // The main-thread steps of the update.
    void ProcessMainThreadPaths(const CrowdMemberView& view, float dt);
    void ProcessPathRequests();
    void OptimizeTopology(float dt);
    void RebuildProximityGrid();
    void ComputeGridCellSize(ProximityGrid& grid, int32_t n, int32_t m);
    void InsertGridItems(ProximityGrid& grid, int32_t n, int32_t m);
    void ResolveCollisions();
    void TriggerLinkTraversals(float dt);
    void AnimateLinkTraversals(float dt);

private:
    void RemoveLinkInUse(dtPolyRef ref);
    // The member's filter or path changed: a path with more than its own
    // polygon, and a running search, are made again.
    void MarkPathsStale(CrowdHandle slot);
    void LeaveLink(CrowdHandle slot);
    void RunCrowdPhases(const CrowdJobContext& context, const CrowdMemberView& view, float dt);
    void DestroyQueryPool();
    void CreateQueryPool(const dtNavMesh* mesh);

    int32_t m_MemberCapacity = 0;
    int32_t m_FreeMemberHead = 0;
    AreaFilter* m_DefaultFilter = nullptr;
    CrowdMember* m_Members = nullptr;
    LinkTraversal* m_LinkTraversals = nullptr;
    AreaFilter* m_Filters = nullptr;
    PathRequestQueue m_Requests;
    AvoidanceLevel m_AvoidanceLevels[kAvoidanceLevelCount] = {};
    ProximityGrid* m_Grid = nullptr;
    dtPolyRef* m_PathBuffer = nullptr;
    int32_t m_PathBufferCapacity = 0;
    // Sorted, so that a look-up is a binary search.
    dtPolyRef* m_LinksInUse = nullptr;
    int32_t m_LinksInUseCount = 0;
    int32_t m_LinksInUseCapacity = 0;
    int32_t* m_ActiveMembers = nullptr;
    int32_t* m_ActiveObstacles = nullptr;
    int32_t m_ActiveMemberCount = 0;
    int32_t m_ActiveObstacleCount = 0;
    int32_t m_ObstacleCapacity = 0;
    int32_t m_FreeObstacleHead = 0;
    CrowdObstacle* m_Obstacles = nullptr;
    Vector3 m_PlacementExtents;
    float m_TimeHorizon = kCrowdDefaultTimeHorizon;
    int32_t m_PathIterationsPerUpdate = kCrowdDefaultPathIterations;
    uint32_t m_ActiveRequest = 0;
    int32_t* m_WaitingMembers = nullptr;
    int32_t m_WaitingCount = 0;
    dtNavMeshQuery* m_MainQuery = nullptr;
    NavigationHeightQuery* m_HeightSampler = nullptr;
    const dtNavMesh* m_NavMesh = nullptr;
    dtNavMeshQuery* m_QueryPool[kCrowdQueryPoolSize] = {};
    int32_t m_JobCountOverride = 0;
};
