#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector3.h"
#include "navigation/DetourNavMesh.h"
#include "navigation/NavigationMeshAsset.h"
#include "navigation/NavigationQueries.h"

#include <cstdint>
#include <map>

class CrowdSimulation;
class NavigationCarving;
class NavigationHeightQuery;
class NavigationAgent;
class NavigationLink;
class NavigationObstacle;
class Transform;
class dtNavMeshQuery;
struct dtQueryFilter;

constexpr int kObstacleFrameHookSlot = 54;
constexpr int kNavigationFrameHookSlot = 49;
constexpr int kNavigationQueryNodes = 4096;
constexpr int32_t kDefaultPathIterationsPerUpdate = 100;
constexpr float kDefaultTimeHorizon = 2.5f;
constexpr float kTimeHorizonLowerBound = 0.01f;
// Build parameters within this of each other count as equal.
constexpr float kBuildParamTolerance = 1.0e-4f;
// The crowd's largest agent radius and the height sampler's offset, relative
// to the mesh's agent radius and link search height.
constexpr float kCrowdAgentRadiusFactor = 4.0f;
constexpr float kHeightSamplerOffsetFactor = 2.0f;
constexpr float kDefaultOffMeshCostModifier = DT_DEFAULT_OFFMESH_COST_MODIFIER;

// Source lines of the manager's log records.
constexpr int kNavMeshMismatchLine = 100;
constexpr int kNavMeshFormatLine = 110;
constexpr int kNavMeshOutOfMemoryLine = 120;
constexpr int kNavMeshTileFailedLine = 130;
constexpr int kNavMeshCreateLine = 140;
constexpr int kNavMeshLinkAreaLine = 150;
constexpr int kAgentUpdateReenteredLine = 170;

struct ObstacleEntry
{
    NavigationObstacle* obstacle;
    int32_t carveHandle;
    int32_t crowdHandle;
};

struct TileCoord
{
    int32_t x;
    int32_t y;
};

struct LoadedMeshData
{
    NavigationMeshAsset* asset = nullptr;
    DynamicArray<TileCoord> tiles{kNavigationArrayCategory};
    DynamicArray<dtPolyRef, 8> connections{kNavigationArrayCategory};
};

using LoadedDataMap = std::map<int32_t, LoadedMeshData, std::less<int32_t>,
                               StandardAllocator<std::pair<const int32_t, LoadedMeshData>, kNavigationCategory>>;

struct MeshDataUse
{
    const void* owner;
    NavigationMeshAsset* asset;
};

struct TileInfo
{
    Vector3 min;
    Vector3 max;
    int32_t x;
    int32_t y;
    int32_t dataId;
};

// Which creation step of the tile mesh is made to fail (tests of the error paths).
enum class NavMeshCreateStep
{
    None,
    Mesh,
    Init,
    Query,
    HeightSampler,
    Crowd,
};

// The runtime navigation mesh: the tile mesh built from the loaded assets, its
// query object, height sampler, carver and crowd, and the registries.
class NavigationManager
{
public:
    NavigationManager();
    ~NavigationManager();
    NavigationManager(const NavigationManager&) = delete;
    NavigationManager& operator=(const NavigationManager&) = delete;

    void AddNavMeshDataForOwner(const void* owner, NavigationMeshAsset* asset);
    // The file of the scene whose data is being added (empty: none): lines about
    // damaged data name it.
    void SetDataSourceFile(const char* path) { m_DataSourceFile = path ? path : ""; }
    void RemoveOwner(const void* owner);
    void RemoveNavMeshData(NavigationMeshAsset* asset);
    int32_t AddNavMeshData(NavigationMeshAsset* asset);
    void RemoveMeshData(int32_t dataId);
    void ClearNavMesh();
    // Frame hook 49: carving results, links, the crowd step and the agents'
    // write-back; nothing while no mesh is loaded.
    void UpdateNavigation();
    // Nothing for a frame time of 0 or while no agent is registered.
    void UpdateAgents(float dt);
    // The first half of frame hook 54.
    void UpdateObstacles();
    // 0 for n at or past the entry count.
    InstanceId GetDataAssetId(uint32_t n) const;
    uint32_t GetLoadedDataCount() const { return uint32_t(m_LoadedData.size()); }

    void RemoveTileAt(int32_t dataId, int32_t x, int32_t y);
    void AddOwnedTile(uint8_t* blob, int32_t size, int32_t dataId);
    void CollectTiles(DynamicArray<TileInfo>& out) const;
    const NavMeshTileData* FindTileData(int32_t dataId, int32_t x, int32_t y) const;
    void RestoreTile(int32_t dataId, int32_t x, int32_t y);

    dtPolyRef AddOffMeshConnection(const Vector3& start, const Vector3& end, uint32_t userId, int32_t bidirectional,
                                   int32_t area);
    void RemoveOffMeshConnection(dtPolyRef ref);
    void SetOffMeshConnectionActive(dtPolyRef ref, bool active);
    void SetOffMeshConnectionCostModifier(dtPolyRef ref, float cost);
    bool GetOffMeshConnectionEndpoints(dtPolyRef ref, Vector3& start, Vector3& end, float& radius) const;
    bool IsOffMeshConnectionInUse(dtPolyRef ref) const;

    // Queries on the loaded mesh; each reports failure through its result.
    bool Raycast(NavigationHit& hit, const Vector3& source, const Vector3& target, const dtQueryFilter& filter) const;
    bool SamplePosition(NavigationHit& hit, const Vector3& position, const dtQueryFilter& filter,
                        float maxDistance) const;
    bool FindClosestEdge(NavigationHit& hit, const Vector3& position, const dtQueryFilter& filter) const;
    // The path is left as it was when no search could start.
    int32_t CalculatePath(NavigationPath& path, const Vector3& source, const Vector3& target,
                          const dtQueryFilter& filter) const;
    int32_t CalculatePathCorners(Vector3* corners, int32_t maxCorners, const NavigationPath& path) const;
    void CalculateTriangulation(NavigationTriangulation& triangulation) const;

    void SetTimeHorizon(float value);
    float GetTimeHorizon() const { return m_TimeHorizon; }
    void SetPathIterationsPerUpdate(int32_t value);
    int32_t GetPathIterationsPerUpdate() const { return m_PathIterationsPerUpdate; }
    void SetAreaCost(int32_t index, float cost);

    // The registries: a handle is an index, stored by the component and
    // rewritten when a removal moves the component; -1 (or past the count)
    // unregisters nothing.
    void RegisterAgent(NavigationAgent* agent, int32_t& index);
    void UnregisterAgent(int32_t& index);
    void RegisterObstacle(NavigationObstacle* obstacle, int32_t& index);
    void UnregisterObstacle(int32_t& index);
    void RegisterLink(NavigationLink* link, int32_t& index);
    void UnregisterLink(int32_t& index);
    DynamicArray<NavigationAgent*>& GetAgents() { return m_Agents; }
    DynamicArray<NavigationLink*>& GetLinks() { return m_Links; }
    DynamicArray<ObstacleEntry>& GetObstacles() { return m_Obstacles; }
    void NotifyNavMeshCleared();
    // Each link's upkeep of its connection: Update while the world runs,
    // Refresh while it does not.
    void UpdateLinks();

    const NavMeshBuildParams& GetBuildParams() const { return m_BuildParams; }
    const Vector3& GetQueryExtents() const { return m_QueryExtents; }
    dtNavMesh* GetTileMesh() const { return m_TileMesh; }
    dtNavMeshQuery* GetQuery() const { return m_Query; }
    NavigationHeightQuery* GetHeightSampler() const { return m_HeightSampler; }
    CrowdSimulation* GetCrowd() const { return m_Crowd; }
    NavigationCarving* GetCarver() const { return m_Carver; }
    const DynamicArray<MeshDataUse>* GetOwnerList() const { return m_OwnerList; }
    const LoadedDataMap& GetLoadedData() const { return m_LoadedData; }

    static void SetFailingCreateStep(NavMeshCreateStep step);

private:
    void CreateNavMesh(NavigationMeshAsset* asset);
    int32_t AddMeshData(NavigationMeshAsset* asset);
    bool CreateCrowd(float maxAgentRadius);
    void CreateCarver();
    void ReportErrorAndClear(const char* message);
    void RemoveOwnerPairs(const void* owner);

    NavMeshBuildParams m_BuildParams;
    String m_DataSourceFile;
    Vector3 m_QueryExtents;
    float m_TimeHorizon = kDefaultTimeHorizon;
    int32_t m_PathIterationsPerUpdate = kDefaultPathIterationsPerUpdate;
    DynamicArray<NavigationAgent*> m_Agents{kNavigationArrayCategory};
    DynamicArray<ObstacleEntry> m_Obstacles{kNavigationArrayCategory};
    DynamicArray<NavigationLink*> m_Links{kNavigationArrayCategory};
    CrowdSimulation* m_Crowd = nullptr;
    NavigationCarving* m_Carver = nullptr;
    dtNavMesh* m_TileMesh = nullptr;
    dtNavMeshQuery* m_Query = nullptr;
    NavigationHeightQuery* m_HeightSampler = nullptr;
    int32_t m_NextDataId = 0;
    LoadedDataMap m_LoadedData;
    DynamicArray<MeshDataUse>* m_OwnerList = nullptr;
};

NavigationManager* GetNavigationManager();
void CreateNavigationManager();
void DestroyNavigationManager();

void ObstacleFrameHook();
void NavigationFrameHook();

constexpr int32_t kMaxAgentJobs = 16;
constexpr int32_t kAgentsPerJob = 10;

struct AgentJobRange
{
    NavigationAgent* const* agents;
    Transform** transforms;
    int32_t* changeFlags;
    int32_t count;
    float dt;
};

// agents / 10 + 1, at most 16.
int32_t AgentJobCount(int32_t agents);
// Range k takes floor(remaining agents / remaining jobs) agents.
void SplitAgentsIntoJobs(AgentJobRange* ranges, int32_t jobs, NavigationAgent* const* agents, Transform** transforms,
                         int32_t* changeFlags, int32_t count, float dt);
// The ranges the last agent update used.
const AgentJobRange* GetAgentJobRanges();
int32_t GetLastAgentJobCount();
