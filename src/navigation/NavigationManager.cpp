/*
 * Keeps one navigation mesh alive for the running world and drives the agents, obstacles and links
 * that use it. The first data asset creates the mesh, query, height sampler, crowd and carver from
 * its build settings; later assets must match those settings, and removing the last one tears the
 * mesh down again. Objects register in swap-and-shrink lists and hold their own slot index. Each
 * frame the obstacle hook feeds carver and crowd and schedules carve jobs, and the navigation hook
 * applies their results, renews links and then moves the agents. The data id given to an asset
 * also keys its tiles in the mesh and in the carver's calls.
 */
#include "navigation/NavigationManager.h"

#include "app/FrameHooks.h"
#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "navigation/CrowdSimulation.h"
#include "navigation/DetourAlloc.h"
#include "navigation/DetourNavMeshQuery.h"
#include "navigation/NavigationCarving.h"
#include "navigation/NavigationHeightQuery.h"
#include "navigation/NavigationComponents.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "app/GlobalJobQueue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace
{

// Null before CreateNavigationManager and after DestroyNavigationManager. The frame hooks stay set
// after destruction, so they test it on each call.
NavigationManager* s_Manager = nullptr;
// The creation step that is made to fail on purpose; with None, CreateNavMesh runs normally.
NavMeshCreateStep s_FailingStep = NavMeshCreateStep::None;

void* NavAlloc(uint32_t size)
{
    return AllocateTaggedWithFlags(size, 16, kNavigationCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
}
void NavFree(void* pointer)
{
    FreeTagged(pointer, kNavigationCategory);
}
// Temporary blocks carry another memory category than lasting ones, and the category is passed
// again on freeing, so a block from here must go back through NavFreeTemp and not NavFree.
void* NavAllocTemp(uint32_t size)
{
    return AllocateTaggedWithFlags(size, 16, MemoryCategory::Temporary, kAllocateNullOnFailure, __FILE__, __LINE__);
}
void NavFreeTemp(void* pointer)
{
    FreeTagged(pointer, MemoryCategory::Temporary);
}
void* NavRealloc(void* pointer, uint32_t size)
{
    return ReallocateTagged(pointer, size, 16, kNavigationCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
}

// Installed by the manager's constructor and taken out by its destructor; Detour memory allocated
// in between has to be freed in between as well.
const dtAllocHooks kManagerHooks = {&NavAlloc, &NavFree, &NavAllocTemp, &NavFreeTemp, &NavRealloc};

// Builds the object in a tagged block and returns null when memory runs out. Such an object must
// be released with DeleteNavigationObject, since plain delete would not match the allocator.
template <class T> T* NewNavigationObject()
{
    void* block = AllocateTaggedWithFlags(sizeof(T), 16, kNavigationCategory, kAllocateNullOnFailure, __FILE__,
                                          __LINE__);
    return block ? new (block) T() : nullptr;
}

// Takes the pointer by reference so that the owner's copy ends up null and a second call does
// nothing. The pointer is cleared last: while the manager's destructor runs, GetNavigationManager
// still returns it.
template <class T> void DeleteNavigationObject(T*& object)
{
    if (!object)
        return;
    object->~T();
    FreeTagged(object, kNavigationCategory);
    object = nullptr;
}

bool Fails(NavMeshCreateStep step)
{
    return s_FailingStep == step;
}

// The tolerance is absolute, not relative. A NaN on either side compares false and therefore
// counts as a difference.
bool Near(float a, float b)
{
    return std::fabs(a - b) <= kBuildParamTolerance;
}

// Checks only that the blob is long enough to hold a header, not its magic or version. The result
// points into the tile's own storage and is valid only as long as that is.
const dtMeshHeader* BlobHeader(const NavMeshTileData& tile)
{
    if (tile.data.size() < sizeof(dtMeshHeader))
        return nullptr;
    return reinterpret_cast<const dtMeshHeader*>(tile.data.data());
}

void LogError(const char* message, int line)
{
    LogMessage(message, 0, __FILE__, line, 1);
}

} // namespace

NavigationManager* GetNavigationManager()
{
    return s_Manager;
}

// A second call changes nothing. The hooks are set even when the allocation gave null, which they
// tolerate.
void CreateNavigationManager()
{
    if (s_Manager)
        return;
    s_Manager = NewNavigationObject<NavigationManager>();
    SetFrameHook(kObstacleFrameHookSlot, &ObstacleFrameHook);
    SetFrameHook(kNavigationFrameHookSlot, &NavigationFrameHook);
}

void DestroyNavigationManager()
{
    DeleteNavigationObject(s_Manager);
}

void ObstacleFrameHook()
{
    if (!s_Manager)
        return;
    // Obstacles come first, because their update adds and removes carver entries that the jobs
    // collected below have to take into account. The carver is null while no mesh is loaded.
    s_Manager->UpdateObstacles();
    if (NavigationCarving* carver = s_Manager->GetCarver())
    {
        carver->CollectJobs();
        carver->ScheduleJobs();
        // A stopped world applies at once: no later hook 49 would.
        if (!IsWorldRunning())
            carver->ApplyResults();
    }
}

void NavigationFrameHook()
{
    if (s_Manager)
        s_Manager->UpdateNavigation();
}

// ---- registries ----------------------------------------------------------------------------------

namespace
{

constexpr int kAgentAndObstacleLine = 160;

void WarnAgentAndObstacle(const Entity* entity)
{
    LogMessage("An entity carries both a navigation agent and a navigation obstacle; they will work against "
               "each other.",
               0, __FILE__, kAgentAndObstacleLine, kAgentWarningMode, nullptr,
               entity ? entity->GetInstanceId() : 0);
}

// Removes in constant time by moving the last element into the gap, so list order is not kept.
// With [A, B, C, D] and index 1, D moves to slot 1, its ManagerIndex becomes 1, the list shrinks
// to three and the caller's index becomes -1. An index of -1 or past the end is ignored, so
// unregistering twice does no harm.
template <class T> void RemoveSwappingLast(DynamicArray<T*>& list, int32_t& index)
{
    const int32_t i = index;
    if (i < 0 || uint32_t(i) >= list.size())
        return;
    const uint32_t last = list.size() - 1;
    if (uint32_t(i) != last)
    {
        list[uint32_t(i)] = list[last];
        list[uint32_t(i)]->ManagerIndex() = i;
    }
    list.ResizeUninitialized(last);
    index = -1;
}

} // namespace

// Appends without looking for a duplicate, so the agent must not be registered yet. The warning
// needs both components to be registered; whichever of the two comes second raises it.
void NavigationManager::RegisterAgent(NavigationAgent* agent, int32_t& index)
{
    index = int32_t(m_Agents.size());
    m_Agents.PushBack(agent);
    if (Entity* entity = agent->GetEntity())
        if (NavigationObstacle* obstacle = entity->GetComponent<NavigationObstacle>())
            if (obstacle->GetManagerIndex() != -1)
                WarnAgentAndObstacle(entity);
}

void NavigationManager::UnregisterAgent(int32_t& index)
{
    RemoveSwappingLast(m_Agents, index);
}

void NavigationManager::RegisterObstacle(NavigationObstacle* obstacle, int32_t& index)
{
    index = int32_t(m_Obstacles.size());
    // Both handles start at -1, meaning no slot. UpdateObstacles later decides whether the
    // obstacle goes to the carver or to the crowd.
    m_Obstacles.PushBack({obstacle, -1, -1});
    if (Entity* entity = obstacle->GetEntity())
        if (NavigationAgent* agent = entity->GetComponent<NavigationAgent>())
            if (agent->GetManagerIndex() != -1)
                WarnAgentAndObstacle(entity);
}

void NavigationManager::UnregisterObstacle(int32_t& index)
{
    const int32_t i = index;
    if (i < 0 || uint32_t(i) >= m_Obstacles.size())
        return;
    // The carver and crowd slots are given back before the last entry overwrites this one;
    // afterwards their handles would be lost.
    ObstacleEntry& entry = m_Obstacles[uint32_t(i)];
    if (entry.carveHandle != -1 && m_Carver)
        m_Carver->RemoveObstacle(&entry.carveHandle);
    entry.carveHandle = -1;
    if (entry.crowdHandle != -1 && m_Crowd)
        m_Crowd->RemoveObstacle(entry.crowdHandle);
    entry.crowdHandle = -1;
    const uint32_t last = m_Obstacles.size() - 1;
    if (uint32_t(i) != last)
    {
        // The moved entry brings its handles along, so only the obstacle's own index has to be
        // corrected.
        m_Obstacles[uint32_t(i)] = m_Obstacles[last];
        m_Obstacles[uint32_t(i)].obstacle->ManagerIndex() = i;
    }
    m_Obstacles.ResizeUninitialized(last);
    index = -1;
}

void NavigationManager::RegisterLink(NavigationLink* link, int32_t& index)
{
    index = int32_t(m_Links.size());
    m_Links.PushBack(link);
}

void NavigationManager::UnregisterLink(int32_t& index)
{
    RemoveSwappingLast(m_Links, index);
}

// ---- frame update --------------------------------------------------------------------------------

namespace
{

// Notes before the links update which link an agent is crossing, so that the agent can be given
// the link's new connection afterwards. The agent is named by its slot in m_Agents.
struct AgentOnConnection
{
    int32_t agent;
    uint32_t tile;
    uint32_t userId;
};

// One table for every update: the update is not re-entrant.
AgentJobRange s_AgentJobRanges[kMaxAgentJobs];
int32_t s_LastAgentJobCount = 0;
// Guards s_AgentJobRanges: whoever turns it from false to true owns the table until it is set
// back.
std::atomic<bool> s_UpdatingAgents{false};

// The data is the whole range table and the index picks one range. Ranges do not overlap, so jobs
// write their slices of the two output arrays without a lock. The same function runs in a plain
// loop when there is no job queue.
void AgentTransformJob(void* data, uint32_t index)
{
    const AgentJobRange& range = static_cast<const AgentJobRange*>(data)[index];
    for (int32_t i = 0; i < range.count; ++i)
        range.changeFlags[i] = range.agents[i]->SyncTransform(range.dt, range.transforms[i]);
}

// The asset's name and the file of the scene it came with: a damaged scene names itself.
String DescribeStoredAsset(const SceneObject& asset, const String& sourceFile)
{
    String text = FormatString("\"%s\"", asset.GetName());
    if (!sourceFile.empty())
        text.append(" in ").append(sourceFile);
    return text;
}

} // namespace

// The added one keeps the result above zero, which SplitAgentsIntoJobs needs for its division. The
// upper limit is the size of s_AgentJobRanges.
int32_t AgentJobCount(int32_t agents)
{
    return std::min(agents / kAgentsPerJob + 1, kMaxAgentJobs);
}

void SplitAgentsIntoJobs(AgentJobRange* ranges, int32_t jobs, NavigationAgent* const* agents, Transform** transforms,
                         int32_t* changeFlags, int32_t count, float dt)
{
    int32_t first = 0;
    for (int32_t k = 0; k < jobs; ++k)
    {
        // Dividing what is left by the jobs that are left spreads the remainder: 10 agents in 3
        // jobs give 10/3 = 3, 7/2 = 3 and 4/1 = 4. The last job divides by one and so takes
        // everything still open.
        const int32_t take = (count - first) / (jobs - k);
        ranges[k] = {agents + first, transforms + first, changeFlags + first, take, dt};
        first += take;
    }
}

const AgentJobRange* GetAgentJobRanges()
{
    return s_AgentJobRanges;
}

int32_t GetLastAgentJobCount()
{
    return s_LastAgentJobCount;
}

// The order matters: carve results change the tiles first, then the agents' connections are noted,
// the links may replace them, the agents get the new refs, and only then does the crowd move.
void NavigationManager::UpdateNavigation()
{
    // The query exists only together with a mesh, so without data neither links nor agents are
    // updated.
    if (!m_Query)
        return;
    if (m_Carver)
        m_Carver->ApplyResults();

    DynamicArray<AgentOnConnection> onConnections(MemoryCategory::Temporary);
    for (uint32_t i = 0; i < m_Agents.size(); ++i)
    {
        // The user id has to be read now: once a link has made its connection anew, the agent's
        // old ref no longer leads to it.
        const dtPolyRef ref = m_Agents[i]->GetCurrentConnectionRef();
        if (ref == 0)
            continue;
        uint32_t userId = 0;
        if (dtStatusSucceed(m_TileMesh->getOffMeshConnectionUserId(ref, &userId)) && userId != 0)
            onConnections.PushBack({int32_t(i), dtDecodeRefTile(ref), userId});
    }

    UpdateLinks();

    for (const AgentOnConnection& record : onConnections)
    {
        // The record holds only an id, so the object is looked up again and its class tested
        // before the cast.
        SceneObject* object = FindLiveObject(InstanceId(record.userId));
        if (!object)
            object = LoadStoredObject(InstanceId(record.userId));
        if (!object || !object->IsDerivedFrom(NavigationLink::GetClassTypeInfo()))
            continue;
        const dtPolyRef ref = static_cast<NavigationLink*>(object)->ConnectionRef();
        // A link that has no connection now gives 0, and the agent then keeps the ref it had. The
        // slot is tested again because the list could have become shorter since it was noted.
        if (ref != 0 && uint32_t(record.agent) < m_Agents.size())
            m_Agents[uint32_t(record.agent)]->SetCurrentConnectionRef(ref);
    }

    const TimeManager* time = GetTimeManager();
    // Without a time manager the step is 0, and UpdateAgents returns at once.
    UpdateAgents(time ? time->GetDeltaTime() : 0.0f);
}

// In a running world a link decides in Update whether it needs a new connection; in a stopped one
// Refresh is called on every link at each pass, so edits show directly.
void NavigationManager::UpdateLinks()
{
    const bool running = IsWorldRunning();
    for (uint32_t i = 0; i < m_Links.size(); ++i)
    {
        if (running)
            m_Links[i]->Update();
        else
            m_Links[i]->Refresh();
    }
}

// Steps the crowd, lets jobs copy the result into the agents' transforms, and then announces the
// changes on the calling thread.
void NavigationManager::UpdateAgents(float dt)
{
    const int32_t count = int32_t(m_Agents.size());
    if (dt == 0.0f || count == 0)
        return;
    // A script reaching navigation from a job would share the one range table.
    bool expected = false;
    // From here on every way out has to set the flag back to false, or no later update would run.
    // The early return above comes before the flag is taken.
    if (!s_UpdatingAgents.compare_exchange_strong(expected, true))
    {
        LogMessage("The navigation agents' update was started again while it ran; the second start is ignored.", 0,
                   __FILE__, kAgentUpdateReenteredLine, 1);
        return;
    }
    if (m_Crowd)
        m_Crowd->Update(dt);

    DynamicArray<Transform*> transforms(MemoryCategory::Temporary);
    DynamicArray<int32_t> flags(MemoryCategory::Temporary);
    transforms.ResizeUninitialized(uint32_t(count));
    // Left uninitialised because the ranges together cover each index exactly once, so every flag
    // is written before it is read below.
    flags.ResizeUninitialized(uint32_t(count));
    const int32_t jobs = AgentJobCount(count);
    SplitAgentsIntoJobs(s_AgentJobRanges, jobs, m_Agents.data(), transforms.data(), flags.data(), count, dt);
    s_LastAgentJobCount = jobs;
    if (IsJobQueueRunning())
    {
        JobGroup group;
        ScheduleParallelJob(group, &AgentTransformJob, s_AgentJobRanges, uint32_t(jobs), nullptr, 1);
        // The ranges point into the two local arrays, and the flags are read next, so all jobs
        // must have ended here.
        WaitForJobGroup(group);
    }
    else
    {
        for (int32_t k = 0; k < jobs; ++k)
            AgentTransformJob(s_AgentJobRanges, uint32_t(k));
    }

    // The agents wrote these moves themselves: every other listener hears them.
    MessageRegistry& messages = GetMessageRegistry();
    // The agent class stops listening to transform changes while its own moves are announced;
    // otherwise agents would take them for moves from outside. A negative class index has no bit
    // to switch.
    const int32_t agentClass = NavigationAgent::GetClassTypeInfo()->classIndex;
    if (agentClass >= 0)
        messages.SetHandlerBit(agentClass, kTransformChangedMessage.id, false);
    for (int32_t i = 0; i < count; ++i)
        if (flags[uint32_t(i)] != 0 && transforms[uint32_t(i)])
            transforms[uint32_t(i)]->MarkChanged(uint32_t(flags[uint32_t(i)]));
    // Has to follow the loop under the same condition as the switch-off, or agents would stay deaf
    // to later transform changes.
    if (agentClass >= 0)
        messages.SetHandlerBit(agentClass, kTransformChangedMessage.id, true);
    s_UpdatingAgents.store(false);
}

// An obstacle is either cut out of the mesh or stands in the crowd as a body to avoid, never both
// by intent: a resting one that carves goes to the carver, any other to the crowd. When a carving
// obstacle starts to move, the same pass gives up its carve slot and takes a crowd slot.
void NavigationManager::UpdateObstacles()
{
    const TimeManager* time = GetTimeManager();
    const float dt = time ? time->GetDeltaTime() : 0.0f;
    for (uint32_t i = 0; i < m_Obstacles.size(); ++i)
    {
        ObstacleEntry& entry = m_Obstacles[i];
        NavigationObstacle& obstacle = *entry.obstacle;
        obstacle.Update(dt);
        const bool carving = obstacle.GetCarve() && !obstacle.IsMoving();
        if (m_Carver)
        {
            if (carving)
            {
                if (entry.carveHandle == -1)
                    m_Carver->AddObstacle(&obstacle, &entry.carveHandle);
            }
            else if (entry.carveHandle != -1)
                m_Carver->RemoveObstacle(&entry.carveHandle);
        }
        if (!m_Crowd)
            continue;
        if (!carving)
        {
            // When the crowd has no slot to give, the obstacle is passed over in this pass and the
            // loop goes on with the next one.
            if (entry.crowdHandle == -1 && !m_Crowd->AddObstacle(entry.crowdHandle))
                continue;
            Vector3 center, axisX, axisY, axisZ;
            obstacle.GetWorldFrame(center, axisX, axisY, axisZ);
            const Vector3 extents = obstacle.GetScaledExtents();
            // Pose, velocity and shape are sent on every pass, not only when the slot is new, so
            // the crowd follows movement, rotation and scaling.
            m_Crowd->SetObstaclePose(entry.crowdHandle, center, obstacle.GetVelocity());
            if (obstacle.GetShape() == kObstacleShapeCapsule)
                m_Crowd->SetObstacleCapsule(entry.crowdHandle, extents, axisX, axisY, axisZ);
            else
                m_Crowd->SetObstacleBox(entry.crowdHandle, extents, axisX, axisY, axisZ);
        }
        else if (entry.crowdHandle != -1)
            m_Crowd->RemoveObstacle(entry.crowdHandle);
    }
}

// The step stays in force for every later mesh creation until None is set.
void NavigationManager::SetFailingCreateStep(NavMeshCreateStep step)
{
    s_FailingStep = step;
}

// The allocation hooks go in before any Detour object is made, so that all of them come from the
// navigation category. The owner list may be null when memory runs out, and the public owner
// methods test for that.
NavigationManager::NavigationManager()
{
    dtAllocSetHooks(&kManagerHooks);
    void* block = AllocateTaggedWithFlags(sizeof(DynamicArray<MeshDataUse>), 16, kNavigationCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    m_OwnerList = block ? new (block) DynamicArray<MeshDataUse>(kNavigationArrayCategory) : nullptr;
}

// The mesh goes first, while the crowd still exists for the agents to leave. The hooks are taken
// out only after everything that Detour allocated through them has been freed.
NavigationManager::~NavigationManager()
{
    ClearNavMesh();
    DeleteNavigationObject(m_Crowd);
    DeleteNavigationObject(m_Carver);
    dtAllocSetHooks(nullptr);
    if (m_OwnerList)
    {
        m_OwnerList->~DynamicArray<MeshDataUse>();
        FreeTagged(m_OwnerList, kNavigationCategory);
        m_OwnerList = nullptr;
    }
}

// ---- mesh data ------------------------------------------------------------------------------------

void NavigationManager::AddNavMeshDataForOwner(const void* owner, NavigationMeshAsset* asset)
{
    if (!asset || !m_OwnerList)
        return;
    // The pair list acts as a use count: with two owners of one asset, only the first call loads
    // it, and it is unloaded when the last pair goes. The search must come before the new pair is
    // added, or it would find that pair itself.
    bool held = false;
    for (const MeshDataUse& use : *m_OwnerList)
        held |= use.asset == asset;
    if (!held)
        AddNavMeshData(asset);
    m_OwnerList->PushBack({owner, asset});
}

// Expects the owner list to exist. The index stays put after a removal because the element moved
// in has not been tested yet: removing A from [A, B, A] first pulls the last A into slot 0, then
// B, and leaves [B].
void NavigationManager::RemoveOwnerPairs(const void* owner)
{
    for (uint32_t i = 0; i < m_OwnerList->size();)
    {
        if ((*m_OwnerList)[i].owner == owner)
        {
            (*m_OwnerList)[i] = (*m_OwnerList)[m_OwnerList->size() - 1];
            m_OwnerList->ResizeUninitialized(m_OwnerList->size() - 1);
        }
        else
            ++i;
    }
}

void NavigationManager::RemoveOwner(const void* owner)
{
    if (!m_OwnerList)
        return;
    // The assets are gathered first because the pairs naming them are removed next; the search
    // afterwards then sees only other owners. An asset listed twice is unloaded once, and its
    // second turn finds nothing left.
    DynamicArray<NavigationMeshAsset*> assets(MemoryCategory::Temporary);
    for (const MeshDataUse& use : *m_OwnerList)
        if (use.owner == owner)
            assets.PushBack(use.asset);
    RemoveOwnerPairs(owner);
    for (NavigationMeshAsset* asset : assets)
    {
        bool held = false;
        for (const MeshDataUse& use : *m_OwnerList)
            held |= use.asset == asset;
        if (!held)
            RemoveNavMeshData(asset);
    }
}

void NavigationManager::RemoveNavMeshData(NavigationMeshAsset* asset)
{
    // The ids are copied out first because RemoveMeshData erases from m_LoadedData, and may even
    // clear it, which would break the iteration.
    DynamicArray<int32_t> ids(MemoryCategory::Temporary);
    for (const auto& [id, data] : m_LoadedData)
        if (data.asset == asset)
            ids.PushBack(id);
    for (int32_t id : ids)
        RemoveMeshData(id);
    if (!m_OwnerList)
        return;
    DynamicArray<const void*> owners(MemoryCategory::Temporary);
    for (const MeshDataUse& use : *m_OwnerList)
        if (use.asset == asset)
            owners.PushBack(use.owner);
    for (const void* owner : owners)
        RemoveOwnerPairs(owner);
}

// Returns the new data id, or 0 when nothing was loaded. Agents registered before there was a mesh
// join the crowd once the first data is in.
int32_t NavigationManager::AddNavMeshData(NavigationMeshAsset* asset)
{
    if (!asset)
        return 0;
    if (!m_TileMesh)
    {
        CreateNavMesh(asset);
        // No mesh after the call means that a creation step failed or that the asset has no tiles.
        if (!m_TileMesh)
            return 0;
    }
    else
    {
        // The tiles share one mesh and one set of parameters, so these four settings must agree.
        // The height tolerance is not compared; the value of the asset that created the mesh stays
        // in force.
        const NavMeshBuildParams& p = asset->buildParams;
        if (!Near(p.tileSize, m_BuildParams.tileSize) || !Near(p.searchHeight, m_BuildParams.searchHeight) ||
            !Near(p.agentRadius, m_BuildParams.agentRadius) ||
            !Near(p.linkSearchHeight, m_BuildParams.linkSearchHeight))
        {
            LogError(FormatString("The navigation data \"%s\" was built with other settings than the loaded "
                                  "navigation mesh and is not loaded.",
                                  asset->GetName())
                         .c_str(),
                     kNavMeshMismatchLine);
            return 0;
        }
    }
    const int32_t id = AddMeshData(asset);
    // If the load failed and nothing else is loaded, the mesh was made for this asset alone and is
    // cleared, so that the next asset can create one with its own settings.
    if (id != 0)
    {
        for (NavigationAgent* agent : m_Agents)
            agent->EnsureInCrowd();
    }
    else if (m_LoadedData.empty())
        ClearNavMesh();
    return id;
}

// Tiles load all or none, whereas a link that cannot be used is merely left out. The id returned
// also separates the tiles of different assets that have the same x and y.
int32_t NavigationManager::AddMeshData(NavigationMeshAsset* asset)
{
    // Carve jobs read the surface table: theirs go in before it changes.
    if (m_Carver)
        m_Carver->ApplyResults();
    // ClearNavMesh sets the counter to 0, so ids start again at 1 with a new mesh; 0 stays free to
    // mean failure.
    if (m_NextDataId == 0)
        m_NextDataId = 1;
    const int32_t id = m_NextDataId++;
    LoadedMeshData record;
    record.asset = asset;
    for (size_t i = 0; i < asset->tiles.size(); ++i)
    {
        DynamicArray<uint8_t>& blob = asset->tiles[i].data;
        if (blob.size() == 0)
            continue;
        // The flags are 0, so the mesh reads the asset's memory in place and does not free it. The
        // asset's blobs must therefore stay where they are until RemoveMeshData; RestoreTile also
        // relies on this address.
        const dtStatus status = m_TileMesh->addTile(blob.data(), int(blob.size()), 0, uint32_t(id));
        if (dtStatusFailed(status))
        {
            // The particular causes are tested before the general ones. The third case compares
            // the whole status and asks for a full header, so a blob that is too short falls
            // through to the last message.
            if (dtStatusDetail(status, DT_WRONG_MAGIC) || dtStatusDetail(status, DT_WRONG_VERSION))
                LogError(FormatString("The navigation data of %s has a wrong format or version; rebuild it.",
                                      DescribeStoredAsset(*asset, m_DataSourceFile).c_str())
                             .c_str(),
                         kNavMeshFormatLine);
            else if (dtStatusDetail(status, DT_OUT_OF_MEMORY))
                LogError(FormatString("Out of memory while adding the navigation tiles of %s.",
                                      DescribeStoredAsset(*asset, m_DataSourceFile).c_str())
                             .c_str(),
                         kNavMeshOutOfMemoryLine);
            else if (status == (DT_FAILURE | DT_INVALID_PARAM) && blob.size() >= sizeof(dtMeshHeader))
                LogError(FormatString("Navigation tile %u of %s has vertices that are not numbers or lie far "
                                      "outside its bounds; the navigation data is not loaded.",
                                      unsigned(i), DescribeStoredAsset(*asset, m_DataSourceFile).c_str())
                             .c_str(),
                         kNavMeshTileFailedLine);
            else
                LogError(FormatString("Navigation tile %u of %s could not be added (status 0x%08x).",
                                      unsigned(i), DescribeStoredAsset(*asset, m_DataSourceFile).c_str(), status)
                             .c_str(),
                         kNavMeshTileFailedLine);
            // Takes back the tiles already added. The record never reaches m_LoadedData, so
            // nothing could remove them later.
            for (const TileCoord& coord : record.tiles)
                m_TileMesh->removeTile(m_TileMesh->getTileRefAt(uint32_t(id), coord.x, coord.y));
            return 0;
        }
        const dtMeshHeader* header = BlobHeader(asset->tiles[i]);
        // Coordinates are kept instead of the tile ref, because a carved tile put in the same
        // place has another ref.
        record.tiles.PushBack({header->x, header->y});
    }
    if (m_HeightSampler && (asset->heightMeshes.size() != 0 || asset->heightmaps.size() != 0))
        m_HeightSampler->SetSurfaceData(id, &asset->heightMeshes, &asset->heightmaps);
    for (size_t i = 0; i < asset->links.size(); ++i)
    {
        const NavMeshLinkData& link = asset->links[i];
        // The flags are 1 << area: an area past 31 has no bit.
        if (link.area >= DT_MAX_AREAS)
        {
            LogError(FormatString("Navigation link %u has area %u, outside 0..31, and is left out.", unsigned(i),
                                  unsigned(link.area))
                         .c_str(),
                     kNavMeshLinkAreaLine);
            continue;
        }
        dtOffMeshConnectionParams params = {};
        params.start[0] = link.start.x, params.start[1] = link.start.y, params.start[2] = link.start.z;
        params.end[0] = link.end.x, params.end[1] = link.end.y, params.end[2] = link.end.z;
        params.radius = link.radius;
        params.costModifier = kDefaultOffMeshCostModifier;
        params.bidirectional = link.bidirectional;
        // One bit per area: area 3 gives 8.
        params.flags = 1u << link.area;
        params.area = link.area;
        params.linkType = link.linkType;
        // User id 0 marks a connection that belongs to the data and not to a NavigationLink;
        // UpdateNavigation skips agents on such connections.
        params.userId = 0;
        if (const dtPolyRef ref = m_TileMesh->addOffMeshConnection(params))
            record.connections.PushBack(ref);
    }
    // Stored before the carver is told, so that CollectTiles and FindTileData already know the id.
    m_LoadedData[id] = record;
    if (m_Carver)
        m_Carver->MarkSurfaceAdded(id);
    return id;
}

void NavigationManager::RemoveMeshData(int32_t dataId)
{
    // Results still under way are put in before the removal; applied later, they would bring back
    // tiles under an id that no longer exists.
    if (m_Carver)
        m_Carver->ApplyResults();
    auto found = m_LoadedData.find(dataId);
    if (found == m_LoadedData.end())
        return;
    if (m_HeightSampler)
        m_HeightSampler->RemoveSurface(dataId);
    if (m_TileMesh)
    {
        // Looking the tile up by coordinates removes whatever stands there now, be it the asset's
        // own tile or a carved one.
        for (const TileCoord& coord : found->second.tiles)
            m_TileMesh->removeTile(m_TileMesh->getTileRefAt(uint32_t(dataId), coord.x, coord.y));
        for (dtPolyRef ref : found->second.connections)
            m_TileMesh->removeOffMeshConnection(ref);
    }
    m_LoadedData.erase(found);
    // Without data the settings of the old mesh must not bind the next asset, so the whole mesh
    // goes.
    if (m_LoadedData.empty())
        ClearNavMesh();
}

void NavigationManager::NotifyNavMeshCleared()
{
    for (NavigationAgent* agent : m_Agents)
        agent->RemoveFromCrowd();
    for (NavigationLink* link : m_Links)
        link->RemoveConnection();
}

// Works at any stage of a half-finished creation and with nothing loaded. The crowd object is
// kept, and CreateCrowd binds it to the next mesh.
void NavigationManager::ClearNavMesh()
{
    // The carving goes with the data, first: its destructor waits for jobs that
    // read the loaded tiles. Obstacles take new slots when data comes again.
    DeleteNavigationObject(m_Carver);
    // The slots belonged to the carver just deleted. A handle left over would keep UpdateObstacles
    // from adding the obstacle to the next carver.
    for (ObstacleEntry& entry : m_Obstacles)
        entry.carveHandle = -1;
    // Must come before the mesh is freed, since the links take their connections out of it.
    NotifyNavMeshCleared();
    dtFreeNavMesh(m_TileMesh);
    m_TileMesh = nullptr;
    dtFreeNavMeshQuery(m_Query);
    m_Query = nullptr;
    DeleteNavigationObject(m_HeightSampler);
    m_NextDataId = 0;
    m_LoadedData.clear();
    // Both crowd settings fall back to their defaults. CreateNavMesh begins with this method, so a
    // value set before a mesh is created does not carry over to it.
    m_PathIterationsPerUpdate = kDefaultPathIterationsPerUpdate;
    m_TimeHorizon = kDefaultTimeHorizon;
}

InstanceId NavigationManager::GetDataAssetId(uint32_t n) const
{
    // The number is a position within the loaded data, not a data id; past the end the answer is
    // 0.
    if (n >= m_LoadedData.size())
        return 0;
    auto it = m_LoadedData.begin();
    std::advance(it, n);
    return it->second.asset ? it->second.asset->GetInstanceId() : 0;
}

// Clearing after any failed step leaves no mesh behind, and a null m_TileMesh is how
// AddNavMeshData learns of the failure.
void NavigationManager::ReportErrorAndClear(const char* message)
{
    LogError(message, kNavMeshCreateLine);
    ClearNavMesh();
}

// Builds the parts in the order they depend on each other: the query needs the initialised mesh,
// and the crowd needs the mesh and the height sampler. Tiles are not added here; AddMeshData does
// that afterwards.
void NavigationManager::CreateNavMesh(NavigationMeshAsset* asset)
{
    ClearNavMesh();
    if (asset->tiles.empty())
        return;
    m_BuildParams = asset->buildParams;
    // The search box reaches one agent radius along x and z and the search height along y.
    m_QueryExtents = Vector3(m_BuildParams.agentRadius, m_BuildParams.searchHeight, m_BuildParams.agentRadius);

    m_TileMesh = Fails(NavMeshCreateStep::Mesh) ? nullptr : dtAllocNavMesh();
    if (!m_TileMesh)
        return ReportErrorAndClear("Allocating the navigation mesh failed.");
    const dtNavMeshParams params = {m_BuildParams.tileSize, m_BuildParams.searchHeight, m_BuildParams.agentRadius,
                                    m_BuildParams.linkSearchHeight, m_BuildParams.heightTolerance};
    if (Fails(NavMeshCreateStep::Init) || dtStatusFailed(m_TileMesh->init(params)))
        return ReportErrorAndClear("Initialising the navigation mesh failed.");
    m_Query = Fails(NavMeshCreateStep::Query) ? nullptr : dtAllocNavMeshQuery();
    if (!m_Query || dtStatusFailed(m_Query->init(m_TileMesh, kNavigationQueryNodes)))
        return ReportErrorAndClear("Creating the navigation query failed.");
    m_HeightSampler = Fails(NavMeshCreateStep::HeightSampler) ? nullptr : NewNavigationObject<NavigationHeightQuery>();
    if (!m_HeightSampler)
        return ReportErrorAndClear("Creating the navigation height sampler failed.");
    m_HeightSampler->SetParameters(m_BuildParams.linkSearchHeight * kHeightSamplerOffsetFactor,
                                   m_BuildParams.heightTolerance);
    if (Fails(NavMeshCreateStep::Crowd) || !CreateCrowd(m_BuildParams.agentRadius * kCrowdAgentRadiusFactor))
        return ReportErrorAndClear("Creating the crowd failed.");
    CreateCarver();
}

// The crowd is made once and reused for later meshes; the settings and the mesh are handed over on
// each call.
bool NavigationManager::CreateCrowd(float maxAgentRadius)
{
    if (!m_Crowd)
    {
        m_Crowd = NewNavigationObject<CrowdSimulation>();
        if (!m_Crowd)
            return false;
        if (!m_Crowd->Init(4))
        {
            // Deleted again so that a non-null m_Crowd always means an initialised one.
            DeleteNavigationObject(m_Crowd);
            return false;
        }
        // Each row holds divisions, rings and depth for levels 1 to 4; level 3, for example, gets
        // 7, 2 and 3. Level 0 is left alone and supplies the remaining values.
        static const uint8_t kLevels[4][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
        const AvoidanceLevel base = m_Crowd->GetAvoidanceLevel(0);
        for (int i = 0; i < 4; ++i)
        {
            AvoidanceLevel level = base;
            level.divisions = kLevels[i][0];
            level.rings = kLevels[i][1];
            level.depth = kLevels[i][2];
            m_Crowd->SetAvoidanceLevel(i + 1, level);
        }
    }
    m_Crowd->SetTimeHorizon(m_TimeHorizon);
    m_Crowd->SetPathIterationsPerUpdate(m_PathIterationsPerUpdate);
    return m_Crowd->SetNavMesh(m_TileMesh, m_HeightSampler, maxAgentRadius, kNavigationQueryNodes);
}

// A failed allocation is not reported as an error: m_Carver stays null, its users test for that,
// and navigation runs without carving.
void NavigationManager::CreateCarver()
{
    if (!m_Carver)
        m_Carver = NewNavigationObject<NavigationCarving>();
}

// ---- tiles for the carver -----------------------------------------------------------------------

void NavigationManager::RemoveTileAt(int32_t dataId, int32_t x, int32_t y)
{
    if (!m_TileMesh)
        return;
    if (const dtTileRef ref = m_TileMesh->getTileRefAt(uint32_t(dataId), x, y))
        m_TileMesh->removeTile(ref);
}

void NavigationManager::AddOwnedTile(uint8_t* blob, int32_t size, int32_t dataId)
{
    // Takes over the blob, which must come from Detour's allocator. On success the mesh frees it
    // together with the tile; on failure it is freed here. Either way the caller must not use it
    // again.
    if (!blob)
        return;
    if (!m_TileMesh || dtStatusFailed(m_TileMesh->addTile(blob, size, DT_TILE_FREE_DATA, uint32_t(dataId))))
        dtFree(blob);
}

// Lists the tiles as the assets store them, so a tile that is carved at the moment is still
// reported with its original bounds.
void NavigationManager::CollectTiles(DynamicArray<TileInfo>& out) const
{
    uint32_t total = 0;
    for (const auto& entry : m_LoadedData)
        total += entry.second.tiles.size();
    out.Reserve(total);
    for (const auto& [id, data] : m_LoadedData)
        for (const NavMeshTileData& tile : data.asset->tiles)
        {
            const dtMeshHeader* h = BlobHeader(tile);
            if (!h)
                continue;
            out.PushBack({Vector3(h->bmin[0], h->bmin[1], h->bmin[2]), Vector3(h->bmax[0], h->bmax[1], h->bmax[2]),
                          h->x, h->y, id});
        }
}

// Returns the uncarved tile from the asset, found by a linear search through the headers; null
// when the id or the coordinates are unknown.
const NavMeshTileData* NavigationManager::FindTileData(int32_t dataId, int32_t x, int32_t y) const
{
    auto found = m_LoadedData.find(dataId);
    if (found == m_LoadedData.end())
        return nullptr;
    for (const NavMeshTileData& tile : found->second.asset->tiles)
    {
        const dtMeshHeader* h = BlobHeader(tile);
        if (h && h->x == x && h->y == y)
            return &tile;
    }
    return nullptr;
}

void NavigationManager::RestoreTile(int32_t dataId, int32_t x, int32_t y)
{
    const NavMeshTileData* tile = FindTileData(dataId, x, y);
    if (!tile || tile->data.size() == 0 || !m_TileMesh)
        return;
    if (const dtTileRef ref = m_TileMesh->getTileRefAt(uint32_t(dataId), x, y))
    {
        // The same data address means that the original tile is already in place. A carved tile
        // has a blob of its own and is removed first.
        if (m_TileMesh->getTileByRef(ref)->data == tile->data.data())
            return;
        m_TileMesh->removeTile(ref);
    }
    // Added without the free flag, as in AddMeshData, because the blob still belongs to the asset.
    // The cast is needed since addTile takes a writable pointer.
    m_TileMesh->addTile(const_cast<uint8_t*>(tile->data.data()), int(tile->data.size()), 0, uint32_t(dataId));
}

// ---- off-mesh connections --------------------------------------------------------------------------

dtPolyRef NavigationManager::AddOffMeshConnection(const Vector3& start, const Vector3& end, uint32_t userId,
                                                  int32_t bidirectional, int32_t area)
{
    // The flags are 1 << area: an area outside 0..31 has no bit.
    if (!m_TileMesh || uint32_t(area) >= uint32_t(DT_MAX_AREAS))
        return 0;
    dtOffMeshConnectionParams params = {};
    params.start[0] = start.x, params.start[1] = start.y, params.start[2] = start.z;
    params.end[0] = end.x, params.end[1] = end.y, params.end[2] = end.z;
    // The radius is that of the loaded mesh's build settings, not one chosen by the link.
    params.radius = m_BuildParams.agentRadius;
    params.costModifier = kDefaultOffMeshCostModifier;
    params.bidirectional = bidirectional != 0 ? 1 : 0;
    params.flags = 1u << area;
    params.area = uint8_t(area);
    params.linkType = 0;
    // This id lets UpdateNavigation find the link again from the connection an agent is crossing.
    params.userId = userId;
    return m_TileMesh->addOffMeshConnection(params);
}

void NavigationManager::RemoveOffMeshConnection(dtPolyRef ref)
{
    if (m_TileMesh)
        m_TileMesh->removeOffMeshConnection(ref);
}

// Switches a connection by its flags and leaves it in the mesh, so its ref stays valid. Off writes
// 0; on rebuilds the bit from the stored area, so area 2 gets 4. Flags that already match the
// wanted state are not touched.
void NavigationManager::SetOffMeshConnectionActive(dtPolyRef ref, bool active)
{
    if (!m_TileMesh)
        return;
    uint32_t flags = 0;
    uint8_t area = 0;
    if (dtStatusFailed(m_TileMesh->getPolyFlags(ref, &flags)) || dtStatusFailed(m_TileMesh->getPolyArea(ref, &area)))
        return;
    if (area >= DT_MAX_AREAS)
        return;
    if (flags == 0 && active)
        m_TileMesh->setPolyFlags(ref, 1u << area);
    else if (flags != 0 && !active)
        m_TileMesh->setPolyFlags(ref, 0);
}

void NavigationManager::SetOffMeshConnectionCostModifier(dtPolyRef ref, float cost)
{
    // A cost that is not a number would make every comparison of the path
    // search false: it takes the default, as a negative one does.
    if (!std::isfinite(cost))
        cost = -1.0f;
    if (m_TileMesh)
        m_TileMesh->setOffMeshConnectionCostModifier(ref, cost);
}

bool NavigationManager::GetOffMeshConnectionEndpoints(dtPolyRef ref, Vector3& start, Vector3& end,
                                                      float& radius) const
{
    // Without a mesh or a matching connection the outputs keep their former values.
    const dtOffMeshConnection* con = m_TileMesh ? m_TileMesh->getOffMeshConnection(ref) : nullptr;
    if (!con)
        return false;
    start = Vector3(con->params.start[0], con->params.start[1], con->params.start[2]);
    end = Vector3(con->params.end[0], con->params.end[1], con->params.end[2]);
    radius = con->params.radius;
    return true;
}

bool NavigationManager::IsOffMeshConnectionInUse(dtPolyRef ref) const
{
    return m_Crowd && m_Crowd->IsLinkInUse(ref);
}

// ---- crowd parameters ------------------------------------------------------------------------------

void NavigationManager::SetTimeHorizon(float value)
{
    // A value at or below the bound becomes 0, and so does NaN, because the comparison is false
    // for it.
    m_TimeHorizon = value > kTimeHorizonLowerBound ? value : 0.0f;
    if (m_Crowd)
        m_Crowd->SetTimeHorizon(m_TimeHorizon);
}

void NavigationManager::SetPathIterationsPerUpdate(int32_t value)
{
    m_PathIterationsPerUpdate = value > 0 ? value : 0;
    if (m_Crowd)
        m_Crowd->SetPathIterationsPerUpdate(m_PathIterationsPerUpdate);
}

void NavigationManager::SetAreaCost(int32_t index, float cost)
{
    // The cost is not stored here, so a call made while there is no crowd has no effect.
    if (m_Crowd)
        m_Crowd->SetAreaCostForAll(index, cost);
}
