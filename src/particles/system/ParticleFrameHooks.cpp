// The frame of the particle systems: hook 62 prepares every listed system on
// the main thread and starts its update job, the join completes them on the
// main thread (events, child emissions, bounds), hook 72 joins whatever still
// runs and drops the systems that have ended.

#include "app/GlobalJobQueue.h"
#include "app/TimeManager.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "particles/modules/ChildSystemSnapshot.h"
#include "particles/store/WaitForParticleJobs.h"
#include "particles/system/ParticleBatchRenderer.h"
#include "particles/system/ParticleModulePasses.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticleSystemScheduler.h"
#include "scene/transform/Transform.h"

#include <algorithm>

namespace
{

// Temporary arrays up to this size live on the stack.
constexpr uint32_t kStackArrayBytes = 2000;
// Longer job arrays keep the list order: sorting them costs more than it saves.
constexpr uint32_t kSortedJobArrayLimit = 64;
// A job of small systems takes more of them until it holds this many
// particles, or this many systems: scheduling a job costs about as much as
// updating a few hundred particles.
constexpr uint32_t kBatchParticles = 2048;
constexpr uint32_t kBatchSystems = 32;
constexpr MemoryCategory kTemporaryCategory = MemoryCategory(1);
// Change bit of the transform for a new scaling mode.
constexpr uint32_t kScalingModeTransformChange = 8;

// An array of count elements on the stack when small, else on the heap.
template <class T, uint32_t StackCount = kStackArrayBytes / sizeof(T)> class TemporaryArray
{
public:
    explicit TemporaryArray(uint32_t count)
    {
        if (count > StackCount)
            m_Heap = static_cast<T*>(AllocateTagged(uint32_t(sizeof(T)) * count, kTemporaryCategory,
                                                    alignof(T), __FILE__, __LINE__));
    }
    ~TemporaryArray()
    {
        if (m_Heap)
            FreeTagged(m_Heap, kTemporaryCategory);
    }
    TemporaryArray(const TemporaryArray&) = delete;
    TemporaryArray& operator=(const TemporaryArray&) = delete;
    T* data() { return m_Heap ? m_Heap : m_Stack; }

private:
    T m_Stack[StackCount];
    T* m_Heap = nullptr;
};

bool HasPhysicsQueries(const ParticleSystem& system)
{
    return (system.collision && system.collision->enabled) || (system.trigger && system.trigger->enabled);
}

void SortByParticleCount(ParticleSystem** systems, uint32_t count)
{
    if (count > kSortedJobArrayLimit)
        return;
    std::stable_sort(systems, systems + count, &CompareByParticleCount);
}

void RunUpdateBatch(void* data)
{
    const ParticleUpdateBatch& batch = *static_cast<const ParticleUpdateBatch*>(data);
    for (uint32_t i = 0; i < batch.count; ++i)
        ParticleSystem::UpdateJob(batch.systems[i]);
}

// Cuts [first, first + count) of the job order into batches of about
// kBatchParticles particles (a larger system alone) and fills their jobs. The
// batches were reserved for every system, so none moves while jobs read it.
uint32_t MakeBatches(ParticleSystemScheduler& scheduler, uint32_t first, uint32_t count, JobDescription* jobs)
{
    uint32_t made = 0;
    for (uint32_t i = 0; i < count;)
    {
        const uint32_t start = i;
        uint32_t particles = 0;
        do
        {
            const ParticleSystem& system = *scheduler.jobOrder[first + i];
            particles += system.particles ? system.particles->GetCount() : 0;
            ++i;
        } while (i < count && particles < kBatchParticles && i - start < kBatchSystems);
        scheduler.batches.PushBack(ParticleUpdateBatch{scheduler.jobOrder.data() + first + start, i - start});
        jobs[made++] = JobDescription{&RunUpdateBatch, &scheduler.batches[scheduler.batches.size() - 1]};
    }
    return made;
}

void Schedule(JobGroup& group, const JobDescription* jobs, uint32_t count, uint32_t flags)
{
    if (count == 0)
        return;
    if (!IsJobQueueRunning())
    {
        // Without workers the jobs run here, at once.
        for (uint32_t i = 0; i < count; ++i)
            jobs[i].function(jobs[i].data);
        return;
    }
    ScheduleJobArray(group, jobs, count, flags);
}

bool IsEntityActive(ParticleSystem& system)
{
    Entity* entity = system.GetEntity();
    return entity && entity->IsEffectivelyActive();
}

} // namespace

void ParticleSystem::UpdateJob(void* data)
{
    ParticleSystem& system = *static_cast<ParticleSystem*>(data);
    if (system.particles)
        system.UpdateStep(*system.particles, system.frameDeltaTime, 0, system.collisionQueryBudget);
}

void ParticleFrameBegin()
{
    ParticleSystemScheduler* scheduler = GetParticleSystemScheduler();
    const TimeManager* time = GetTimeManager();
    if (!scheduler || !IsWorldRunning() || !time)
        return;
    const float delta = time->GetDeltaTime();
    if (delta == 0.0f)
        return;
    // The jobs of the last frame's drawing read the stores about to change.
    scheduler->ReleasePendingGeometryFence();
    // A job still running from an earlier begin is completed first.
    WaitForParticleJobsOfScheduler(false);

    DynamicArray<ParticleSystem*>& systems = scheduler->systems;
    for (uint32_t i = 0; i < systems.size();)
    {
        ParticleSystem& system = *systems[i];
        if (IsEntityActive(system))
        {
            system.PrepareFrame(delta, 0);
            ++i;
        }
        else
            // The system swapped into slot i is examined next.
            scheduler->Unregister(system);
    }

    scheduler->jobsInFlight = true;
    scheduler->frameDelta = delta;
    DistributeCollisionBudget(systems);

    // The job order: the systems that query the physics world first, each
    // group sorted by its particle count when it is short enough.
    const uint32_t count = systems.size();
    DynamicArray<ParticleSystem*>& order = scheduler->jobOrder;
    order.ResizeUninitialized(count);
    uint32_t immediateCount = 0;
    for (ParticleSystem* system : systems)
        if (HasPhysicsQueries(*system))
            order[immediateCount++] = system;
    uint32_t next = immediateCount;
    for (ParticleSystem* system : systems)
    {
        system->frameDeltaTime = delta;
        if (!HasPhysicsQueries(*system))
            order[next++] = system;
    }
    const uint32_t deferredCount = count - immediateCount;
    SortByParticleCount(order.data(), immediateCount);
    SortByParticleCount(order.data() + immediateCount, deferredCount);

    scheduler->batches.ResizeUninitialized(0);
    scheduler->batches.Reserve(count);
    TemporaryArray<JobDescription> jobs(count);
    const uint32_t immediateJobs = MakeBatches(*scheduler, 0, immediateCount, jobs.data());
    const uint32_t deferredJobs = MakeBatches(*scheduler, immediateCount, deferredCount, jobs.data() + immediateJobs);
    Schedule(scheduler->immediateGroup, jobs.data(), immediateJobs, kJobModeImmediate);
    Schedule(scheduler->deferredGroup, jobs.data() + immediateJobs, deferredJobs, kJobModeQueued);
    // The physics queries of these jobs must end inside this hook.
    JoinJobGroup(scheduler->immediateGroup);
}

void WaitForParticleJobsOfScheduler(bool release)
{
    ParticleSystemScheduler* scheduler = GetParticleSystemScheduler();
    if (!scheduler)
        return;
    if (scheduler->jobsInFlight)
    {
        scheduler->JoinJobs();
        // Cleared first: the completion's scripts call back in here.
        scheduler->jobsInFlight = false;
        if (scheduler->frameDelta == 0.0f)
            return;
        // A script run by the completion may destroy or stop systems, which
        // changes the list; the walk goes over the ids it had at the start.
        const uint32_t count = scheduler->systems.size();
        TemporaryArray<InstanceId> ids(count);
        for (uint32_t i = 0; i < count; ++i)
            ids.data()[i] = scheduler->systems[i]->GetInstanceId();
        for (uint32_t i = 0; i < count; ++i)
        {
            SceneObject* object = FindLiveObject(ids.data()[i]);
            if (object && object->IsDerivedFrom(ParticleSystem::GetClassTypeInfo()))
                static_cast<ParticleSystem*>(object)->FinishUpdate(0);
        }
    }
    if (release)
        scheduler->ReleasePendingGeometryFence();
}

void ParticleFrameEnd()
{
    WaitForParticleJobsOfScheduler(true);
    ParticleSystemScheduler* scheduler = GetParticleSystemScheduler();
    if (!scheduler)
        return;
    DynamicArray<ParticleSystem*>& systems = scheduler->systems;
    for (uint32_t i = 0; i < systems.size();)
    {
        ParticleSystem& system = *systems[i];
        if (system.state && system.particles && system.particles->GetCount() == 0 &&
            system.state->emissionStopped)
        {
            system.state->playState = 0;
            scheduler->Unregister(system);
        }
        else
            ++i;
    }
}

void ParticleSystem::FinishUpdate(uint32_t)
{
    if (!state)
        return;
    ParticleSystemState& s = *state;
    if (!DeliverEvents())
        return;
    if (s.childEvents.size() > 0)
        SpawnChildEmissions(s, false);
    s.ReleaseFrameData();
    if (childEmitter && childEmitter->enabled)
    {
        const uint32_t capacity = childEmitter->GetChildCount();
        TemporaryArray<ParticleSystem*> children(capacity);
        uint32_t groups[3];
        const uint32_t count = childEmitter->CollectChildren(children.data(), capacity, groups);
        for (uint32_t i = 0; i < count; ++i)
            if (children.data()[i])
                children.data()[i]->shape.ReleaseMeshData();
    }
    if (trail && trail->enabled && particles)
        trail->CountVertices(*particles);
    if (light)
        light->ReleaseTemplate();
    if (collision)
        collision->ReleasePlanes(s);
    if (windForce)
        WindForceModule::EndWindSnapshot(s);
    shape.ReleaseMeshData();
    if (Entity* entity = GetEntity())
        if (ParticleBatchRenderer* renderer = entity->GetComponent<ParticleBatchRenderer>())
            renderer->SetWorldBounds(GetWorldBounds());
    if (s.scalingModeChanged)
    {
        s.scalingModeChanged = false;
        if (Entity* entity = GetEntity())
            if (Transform* transform = entity->GetComponent<Transform>())
                transform->MarkChanged(kScalingModeTransformChange);
    }
    if (light && light->enabled)
    {
        if (ParticleSystemScheduler* scheduler = GetParticleSystemScheduler())
            scheduler->AddLightSystem(*this);
        CallbackList& lights = GetEventCallbackLists().lists[kParticleLightEventList];
        bool registered = false;
        for (uint32_t i = 0; i < lights.GetCount() && !registered; ++i)
            registered = lights.GetEntry(i).function == reinterpret_cast<CallbackList::Function>(&GatherParticleLights);
        if (!registered)
            lights.Register(&GatherParticleLights, nullptr);
    }
}

void GatherParticleLights(void* /*renderContext*/, const CameraCullInputs* camera, ActiveLightTable* table,
                          int32_t* count, int32_t lightKind)
{
    ParticleSystemScheduler* scheduler = GetParticleSystemScheduler();
    if (!scheduler || !camera || !table || !count)
        return;
    // The records are the update's: it is complete before they are read.
    if (scheduler->jobsInFlight)
        WaitForParticleJobs(false);
    // Not only the playing systems: a paused one is still drawn with its
    // records where its particles stopped. One without particles, or on an
    // inactive entity, draws nothing and lights nothing. The culling of each
    // record against the camera picks the visible ones.
    for (ParticleSystem* system : scheduler->lightSystems)
    {
        if (!system || !system->light || !system->light->enabled || !system->particles ||
            system->particles->GetCount() == 0)
            continue;
        Entity* entity = system->GetEntity();
        if (entity && entity->IsEffectivelyActive())
            system->light->GatherLights(*camera, *table, *count, lightKind);
    }
}

