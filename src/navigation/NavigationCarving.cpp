/*
 * Turns changes of obstacles into rebuilt navigation tiles, in three steps that follow one
 * another: CollectJobs, ScheduleJobs, ApplyResults. Collecting compares obstacle versions with the
 * slots and gathers old and new boxes, then keeps a job for the tiles those boxes reach.
 * Scheduling hands pointers to the job and result arrays to the workers through one file-level
 * record, so neither array may change size until the batch is applied. Applying waits for the
 * workers, swaps tiles in the navigation manager and settles who frees each blob.
 */
#include "navigation/NavigationCarving.h"

#include "app/GlobalJobQueue.h"
#include "core/memory/Allocation.h"
#include "navigation/DetourAlloc.h"
#include "navigation/NavigationManager.h"
#include "navigation/NavigationObstacle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace navigation_carving
{

// The one batch in flight, as the job body reads it.
struct CarveJobRecord
{
    uint32_t count;
    TileCarveJob* jobs;
    TileCarveResult* results;
};

// Shared by all instances, so two batches cannot be in flight at once. It holds bare pointers into
// m_Jobs and m_Results and is cleared once those are emptied.
CarveJobRecord s_JobRecord = {};
CarveTileRebuildFunction s_Rebuild = &RebuildCarvedTile;

// The largest finite float. Used as a minimum, with its negation as the maximum, it makes a box
// that is inverted on each axis and fails overlap tests.
constexpr float kNoBound = 3.402823466e+38f;

bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A shape whose numbers are not all finite has no order in the shape sort.
bool IsFiniteShape(const CarveShape& s)
{
    return IsFinite(s.centre) && IsFinite(s.extents) && IsFinite(s.axisX) && IsFinite(s.axisY) &&
           IsFinite(s.axisZ) && IsFinite(s.boundsMin) && IsFinite(s.boundsMax);
}

// Testing x alone is enough: the empty box is inverted on all three axes at once, and real bounds
// are stored together from a shape that passed the finite check.
bool WasCarved(const CarveSlot& slot)
{
    return slot.carvedMin.x <= slot.carvedMax.x;
}

float LengthSquared(const Vector3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// Runs on worker threads, or inline from ScheduleJobs. Each index touches its own job and result,
// so the jobs need no lock between them. The tile's loaded data is read here too and must stay in
// place until the group has been waited for.
void CarveTileJob(void* data, uint32_t index)
{
    const CarveJobRecord& record = *static_cast<const CarveJobRecord*>(data);
    if (index >= record.count)
        return;
    TileCarveResult& result = record.results[index];
    // Set before the first early return, so a missing world or tile leaves a defined failure with
    // no blob for ApplyResults to read.
    result = {nullptr, 0, kTileCarveFailed};
    const NavigationManager* world = GetNavigationManager();
    if (!world)
        return;
    const NavMeshBuildParams& params = world->GetBuildParams();
    TileCarveJob& job = record.jobs[index];
    const NavMeshTileData* tile = world->FindTileData(job.surfaceId, job.tileX, job.tileY);
    if (!tile || tile->data.size() == 0)
        return;
    // Shapes arrive in slot order, which depends on how handles were freed and reused. Sorting
    // makes the input of the rebuild the same for the same set of shapes. Shapes with NaN cannot
    // break the ordering here, since CollectJobs gives their slots an empty box and they are not
    // appended.
    std::sort(job.shapes.begin(), job.shapes.end(), CarveShapeLess);
    result.status = s_Rebuild(&result.tileData, &result.tileDataSize, tile->data.data(), int32_t(tile->data.size()),
                              int32_t(job.shapes.size()), job.shapes.data(), params.searchHeight, params.agentRadius,
                              params.tileSize);
}

} // namespace navigation_carving

// A strict ordering, as std::sort demands: two shapes equal in all compared values give false both
// ways. With equal centres, extents (2,1,1) have squared length 6 and sort before (1,1,1) with 3.
bool CarveShapeLess(const CarveShape& a, const CarveShape& b)
{
    if (a.centre.x != b.centre.x)
        return a.centre.x < b.centre.x;
    if (a.centre.z != b.centre.z)
        return a.centre.z < b.centre.z;
    if (a.centre.y != b.centre.y)
        return a.centre.y < b.centre.y;
    return navigation_carving::LengthSquared(a.extents) > navigation_carving::LengthSquared(b.extents);
}

void NavigationCarving::SetTileRebuildFunction(CarveTileRebuildFunction function)
{
    // Jobs read this pointer while they run, so change it between batches.
    navigation_carving::s_Rebuild = function ? function : &RebuildCarvedTile;
}

// Workers read m_Jobs and write m_Results, so the wait has to come before anything is freed.
NavigationCarving::~NavigationCarving()
{
    if (!m_CarveJobs.IsEmpty())
        WaitForJobGroup(m_CarveJobs);
    // Blobs of a batch never applied are nobody's.
    for (TileCarveResult& result : m_Results)
        if (result.tileData)
            dtFree(result.tileData);
    m_Results.Free();
    DestroyJobs();
    m_AddedSurfaces.clear();
    m_DirtyBounds.Free();
    m_FreeSlots.Free();
    m_Slots.Free();
}

// Swapping with an empty temporary releases the capacity, which clear() would keep.
void NavigationCarving::DestroyJobs()
{
    // The job list gives its storage back too.
    decltype(m_Jobs)().swap(m_Jobs);
}

// The handle is the slot's index. Slots are never erased from the middle, so handles of other
// obstacles stay valid when one is removed.
void NavigationCarving::AddObstacle(NavigationObstacle* obstacle, int32_t* handle)
{
    if (!handle)
        return;
    uint32_t index;
    if (!m_FreeSlots.empty())
    {
        // The most recently freed slot is taken first, which makes this a constant-time pop from
        // the end.
        index = uint32_t(m_FreeSlots[m_FreeSlots.size() - 1]);
        m_FreeSlots.ResizeUninitialized(m_FreeSlots.size() - 1);
    }
    else
    {
        index = m_Slots.size();
        CarveSlot fresh = {};
        // Never carved: an empty box, which overlaps nothing.
        fresh.carvedMin = Vector3(navigation_carving::kNoBound, navigation_carving::kNoBound,
                                  navigation_carving::kNoBound);
        fresh.carvedMax = -fresh.carvedMin;
        m_Slots.PushBack(fresh);
        // An unchanged size means the array could not grow; the caller then gets -1, which
        // RemoveObstacle and GetObstacle both treat as unknown.
        if (m_Slots.size() != index + 1)
        {
            *handle = -1;
            return;
        }
    }
    *handle = int32_t(index);
    CarveSlot& slot = m_Slots[index];
    slot.obstacle = obstacle;
    // Differs from an ordinary obstacle version, so the next CollectJobs fetches the shape. Until
    // then the zeroed shape is a placeholder.
    slot.version = kCarveSlotNewVersion;
    std::memset(static_cast<void*>(&slot.shape), 0, sizeof(slot.shape));
}

void NavigationCarving::RemoveObstacle(int32_t* handle)
{
    // A second call with the same handle does nothing: -1 becomes 4294967295 as unsigned and fails
    // the range check. The obstacle test stops a stale copy of the handle from putting one index
    // on the free list twice.
    if (!handle)
        return;
    const int32_t index = *handle;
    *handle = -1;
    if (uint32_t(index) >= m_Slots.size() || !m_Slots[uint32_t(index)].obstacle)
        return;
    CarveSlot& slot = m_Slots[uint32_t(index)];
    slot.obstacle = nullptr;
    // The region it had cut must be rebuilt without it. For an obstacle that was never carved this
    // is the empty box, which reaches no tile.
    m_DirtyBounds.PushBack(BoxMinMax(slot.carvedMin, slot.carvedMax));
    m_FreeSlots.PushBack(index);
}

NavigationObstacle* NavigationCarving::GetObstacle(int32_t handle) const
{
    return uint32_t(handle) < m_Slots.size() ? m_Slots[uint32_t(handle)].obstacle : nullptr;
}

void NavigationCarving::MarkSurfaceAdded(int32_t surfaceId)
{
    m_AddedSurfaces.insert(surfaceId);
}

// Relies on carved boxes that CollectJobs has already refreshed; called earlier, it would append
// shapes at their old places.
void NavigationCarving::AppendShapesOver(TileCarveJob& job, const BoxMinMax& widened) const
{
    for (const CarveSlot& slot : m_Slots)
        if (slot.obstacle && BoxMinMaxOverlap(BoxMinMax(slot.carvedMin, slot.carvedMax), widened))
            job.shapes.PushBack(slot.shape);
}

// Dirty boxes are where something used to be, moved boxes where something is now. Say an obstacle
// goes from tile A to tile B: A meets the dirty box, finds no shape left and returns 1, so its cut
// is undone; B meets the moved box and returns 2. If another obstacle still stands on A, A returns
// 2 as well and is carved with that one alone.
int32_t NavigationCarving::CollectShapesForTile(TileCarveJob& job, const BoxMinMax& widened,
                                                const DynamicArray<BoxMinMax>& moved)
{
    bool touched = false;
    for (const BoxMinMax& box : m_DirtyBounds)
        if (BoxMinMaxOverlap(box, widened))
        {
            touched = true;
            break;
        }
    if (!touched)
    {
        bool reached = false;
        for (const BoxMinMax& box : moved)
            if (BoxMinMaxOverlap(box, widened))
            {
                reached = true;
                break;
            }
        if (!reached)
            return 0;
    }
    AppendShapesOver(job, widened);
    return !job.shapes.empty() ? 2 : (touched ? 1 : 0);
}

// Must run after obstacles have updated their versions and before ScheduleJobs. Early returns
// leave m_Jobs empty, which makes ScheduleJobs do nothing.
void NavigationCarving::CollectJobs()
{
    // A batch whose results no navigation step applied (the world stopped
    // between the two hooks) goes in before the result list is reused.
    if (!m_CarveJobs.IsEmpty() || !m_Jobs.empty())
        ApplyResults();

    // One pass: slots without an obstacle are skipped, and with no obstacle
    // and no dirty region nothing below changes.
    DynamicArray<BoxMinMax> moved(MemoryCategory::Temporary);
    bool anyObstacle = false;
    for (CarveSlot& slot : m_Slots)
    {
        if (!slot.obstacle)
            continue;
        anyObstacle = true;
        const uint32_t version = uint32_t(slot.obstacle->GetCarveVersion());
        if (version == slot.version) [[likely]]
            continue;
        slot.version = version;
        // The old box has to be saved before the new bounds overwrite it, or the tiles the
        // obstacle left would keep their hole.
        if (navigation_carving::WasCarved(slot))
            m_DirtyBounds.PushBack(BoxMinMax(slot.carvedMin, slot.carvedMax));
        slot.obstacle->GetCarveShape(slot.shape);
        if (!navigation_carving::IsFiniteShape(slot.shape))
        {
            // Carves nothing until a later version is finite again.
            slot.carvedMin = Vector3(navigation_carving::kNoBound, navigation_carving::kNoBound,
                                     navigation_carving::kNoBound);
            slot.carvedMax = -slot.carvedMin;
            continue;
        }
        slot.carvedMin = slot.shape.boundsMin;
        slot.carvedMax = slot.shape.boundsMax;
        moved.PushBack(BoxMinMax(slot.carvedMin, slot.carvedMax));
    }
    // Added surfaces stay in their set on this return, so they are still waiting when an obstacle
    // appears later.
    if (!anyObstacle && m_DirtyBounds.empty())
        return;
    if (moved.empty() && m_DirtyBounds.empty() && m_AddedSurfaces.empty())
        return;

    const NavigationManager* world = GetNavigationManager();
    if (!world)
        return;
    const NavMeshBuildParams& params = world->GetBuildParams();
    const float agentHeight = params.searchHeight;
    // With an agent radius of 0.5 the margin is 0.75, so a tile from 0 to 10 in x gathers shapes
    // from -0.75 to 10.75. An obstacle just across the border still narrows the walkable area
    // inside. In y the top alone is raised, to catch boxes hanging over the tile within the search
    // height.
    const float margin = params.agentRadius * kCarveMarginFactor;
    DynamicArray<TileInfo> tiles(MemoryCategory::Temporary);
    world->CollectTiles(tiles);
    for (const TileInfo& tile : tiles)
    {
        const BoxMinMax widened(Vector3(tile.min.x - margin, tile.min.y, tile.min.z - margin),
                                Vector3(tile.max.x + margin, tile.max.y + agentHeight, tile.max.z + margin));
        m_Jobs.emplace_back();
        TileCarveJob& job = m_Jobs.back();
        job.surfaceId = tile.dataId;
        job.tileX = tile.x;
        job.tileY = tile.y;
        // Tiles of an added surface are checked against all shapes, whether or not anything moved,
        // and get no job when nothing lies over them.
        const bool keep = m_AddedSurfaces.count(tile.dataId) != 0
                              ? (AppendShapesOver(job, widened), !job.shapes.empty())
                              : CollectShapesForTile(job, widened, moved) != 0;
        if (!keep)
            m_Jobs.pop_back();
    }
    // One result per job, at the same index. ScheduleJobs compares the two sizes before it takes
    // pointers to the arrays.
    m_Results.ResizeInitialized(uint32_t(m_Jobs.size()));
    m_AddedSurfaces.clear();
    m_DirtyBounds.ResizeUninitialized(0);
}

void NavigationCarving::ScheduleJobs()
{
    if (m_Jobs.empty() || m_Results.size() != m_Jobs.size())
        return;
    navigation_carving::s_JobRecord = {uint32_t(m_Jobs.size()), m_Jobs.data(), m_Results.data()};
    if (!IsJobQueueRunning())
    {
        // Without a job queue the jobs run here, one after the other.
        for (uint32_t i = 0; i < m_Jobs.size(); ++i)
            navigation_carving::CarveTileJob(&navigation_carving::s_JobRecord, i);
        return;
    }
    ScheduleParallelJob(m_CarveJobs, &navigation_carving::CarveTileJob, &navigation_carving::s_JobRecord,
                        uint32_t(m_Jobs.size()), nullptr, 1);
}

// Safe to call with no batch: the loop and the clean-up then find nothing to do.
void NavigationCarving::ApplyResults()
{
    if (!m_CarveJobs.IsEmpty())
        WaitForJobGroup(m_CarveJobs);
    NavigationManager* world = GetNavigationManager();
    const uint32_t count = std::min(uint32_t(m_Jobs.size()), m_Results.size());
    for (uint32_t i = 0; i < count; ++i)
    {
        const TileCarveJob& job = m_Jobs[i];
        TileCarveResult& result = m_Results[i];
        uint8_t* blob = result.tileData;
        // Ownership moves to the local pointer, so each blob is either handed to the mesh or freed
        // below, and no result still refers to it.
        result.tileData = nullptr;
        if (world)
        {
            if (result.status == kTileCarveRestoreLoaded)
                world->RestoreTile(job.surfaceId, job.tileX, job.tileY);
            else
            {
                // The old tile goes first so that its place is empty for the new one. A failed or
                // empty rebuild stops here and leaves no tile there.
                world->RemoveTileAt(job.surfaceId, job.tileX, job.tileY);
                if (result.status == kTileCarveRebuilt && blob && result.tileDataSize > 0)
                {
                    // The mesh owns it now, or freed it when it refused it.
                    world->AddOwnedTile(blob, result.tileDataSize, job.surfaceId);
                    blob = nullptr;
                }
            }
        }
        // Reached with a blob when the world is gone, or when the status did not lead to the blob
        // being added.
        if (blob)
            dtFree(blob);
    }
    m_Jobs.clear();
    m_Results.Free();
    navigation_carving::s_JobRecord = {};
}
