#pragma once

#include "app/JobQueue.h"
#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "navigation/CarveShape.h"
#include "navigation/CarvedTileRebuild.h"
#include "navigation/NavigationMeshAsset.h"

#include <cstdint>
#include <set>
#include <vector>

class NavigationObstacle;
struct TileInfo;

// The tile box is widened in x and z by agentRadius times this.
constexpr float kCarveMarginFactor = 1.5f;
// The version of a slot that has not been refreshed yet.
constexpr uint32_t kCarveSlotNewVersion = 0xFFFFFFFFu;

struct CarveSlot
{
    CarveShape shape;
    // The bounds as last carved; an empty box (min above max) before the first carve.
    Vector3 carvedMin;
    Vector3 carvedMax;
    // Null while the slot is free.
    NavigationObstacle* obstacle;
    uint32_t version;
};

struct TileCarveJob
{
    int32_t surfaceId = 0;
    int32_t tileX = 0;
    int32_t tileY = 0;
    DynamicArray<CarveShape> shapes{kNavigationCategory};
};

struct TileCarveResult
{
    uint8_t* tileData;
    int32_t tileDataSize;
    int32_t status;
};

// x, then z, then y of the centres; on equal centres the larger extents first.
bool CarveShapeLess(const CarveShape& a, const CarveShape& b);

// The rebuild a carve job calls (tests put their own in its place).
using CarveTileRebuildFunction = int32_t (*)(uint8_t** result, int32_t* resultSize, const uint8_t* blob,
                                             int32_t blobSize, int32_t shapeCount, const CarveShape* shapes,
                                             float agentHeight, float agentRadius, float tileSize);

// Cuts carving obstacles out of the loaded tiles they touch: each frame it
// refreshes the slots whose obstacle changed, makes one job per touched
// tile, runs the jobs in parallel on the job queue and, a frame later, puts
// their tiles into the tile mesh through the navigation manager. A job
// starts from the tile as loaded and carves every shape over it now, so the
// result does not depend on what was carved before.
class NavigationCarving
{
public:
    NavigationCarving() = default;
    // Waits for running jobs.
    ~NavigationCarving();
    NavigationCarving(const NavigationCarving&) = delete;
    NavigationCarving& operator=(const NavigationCarving&) = delete;

    void AddObstacle(NavigationObstacle* obstacle, int32_t* handle);
    void RemoveObstacle(int32_t* handle);
    void MarkSurfaceAdded(int32_t surfaceId);
    void CollectJobs();
    void ScheduleJobs();
    void ApplyResults();

    // Null for a free or unknown handle.
    NavigationObstacle* GetObstacle(int32_t handle) const;
    const DynamicArray<CarveSlot>& GetSlots() const { return m_Slots; }
    const DynamicArray<int32_t>& GetFreeSlots() const { return m_FreeSlots; }
    const DynamicArray<BoxMinMax>& GetDirtyBounds() const { return m_DirtyBounds; }
    bool IsSurfaceWaiting(int32_t surfaceId) const { return m_AddedSurfaces.count(surfaceId) != 0; }
    size_t GetWaitingSurfaceCount() const { return m_AddedSurfaces.size(); }
    const std::vector<TileCarveJob, StandardAllocator<TileCarveJob, kNavigationArrayCategory>>& GetJobs() const
    {
        return m_Jobs;
    }
    const DynamicArray<TileCarveResult>& GetResults() const { return m_Results; }
    const JobGroup& GetJobFence() const { return m_CarveJobs; }

    // Null puts the real rebuild back.
    static void SetTileRebuildFunction(CarveTileRebuildFunction function);

private:
    // 0 no job, 1 a job that restores the loaded tile, 2 a job with shapes.
    int32_t CollectShapesForTile(TileCarveJob& job, const BoxMinMax& widened, const DynamicArray<BoxMinMax>& moved);
    void AppendShapesOver(TileCarveJob& job, const BoxMinMax& widened) const;
    void DestroyJobs();

    JobGroup m_CarveJobs;
    DynamicArray<CarveSlot> m_Slots{kNavigationArrayCategory};
    DynamicArray<int32_t> m_FreeSlots{kNavigationArrayCategory};
    DynamicArray<BoxMinMax> m_DirtyBounds{kNavigationArrayCategory};
    std::set<int32_t, std::less<int32_t>, StandardAllocator<int32_t, kNavigationArrayCategory>> m_AddedSurfaces;
    std::vector<TileCarveJob, StandardAllocator<TileCarveJob, kNavigationArrayCategory>> m_Jobs;
    DynamicArray<TileCarveResult> m_Results{kNavigationArrayCategory};
};
