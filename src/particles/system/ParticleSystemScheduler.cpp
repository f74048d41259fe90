/*
 * Holds the single scheduler instance and the bookkeeping that other particle code reaches through
 * its getter. A listed system stores its own slot in listIndex, so listing and removal need no
 * search, while the light list is searched. Two job groups and one geometry fence stand for work
 * still running over the particle stores. They are waited for before the lists go: teardown joins
 * the jobs, marks the listed systems as unlisted, runs the destructor and then frees the memory.
 */
#include "particles/system/ParticleSystemScheduler.h"

#include "app/GlobalJobQueue.h"
#include "core/containers/EventCallbackLists.h"
#include "particles/system/ParticleSystem.h"

#include <algorithm>
#include <ctime>
#include <new>

namespace
{
ParticleSystemScheduler* s_Scheduler = nullptr;
constexpr uint32_t kSchedulerListReserve = 32;
// The store is reserved ahead for at most this many particles.
constexpr uint32_t kMaxReservedParticles = 50000;
constexpr uint32_t kReserveGranule = 32;
} // namespace

ParticleSystemScheduler::ParticleSystemScheduler(uint32_t clockSeed)
    : systems(MemoryCategory(68)), jobOrder(MemoryCategory(68)), batches(MemoryCategory(68)),
      lightSystems(MemoryCategory(68))
{
    systems.Reserve(kSchedulerListReserve);
    random.Seed(clockSeed);
    GetEventCallbackLists().lists[kParticleGeometryEventList].Register(&PrepareParticleGeometry, nullptr);
}

ParticleSystemScheduler::~ParticleSystemScheduler()
{
    JoinJobs();
    ReleasePendingGeometryFence();
    GetEventCallbackLists().lists[kParticleGeometryEventList].Unregister(&PrepareParticleGeometry);
    GetEventCallbackLists().lists[kParticleLightEventList].Unregister(&GatherParticleLights);
}

void ParticleSystemScheduler::Register(ParticleSystem& system)
{
    // A slot of 0 or more means listed already, so a second call neither adds a duplicate nor
    // reserves again.
    if (system.listIndex >= 0)
        return;
    system.listIndex = int32_t(systems.size());
    systems.PushBack(&system);
    // A system without a store or spawn values stays listed; just the reservation is skipped.
    if (!system.particles || !system.spawnValues)
        return;
    const uint32_t maximum = uint32_t(std::max(0, system.spawnValues->maxParticles));
    const uint32_t need = std::min(maximum, std::min(system.EstimateParticleNeed(), kMaxReservedParticles));
    // Rounds up to whole granules of 32: a need of 33 reserves 64, and a need of 0 reserves 0.
    system.particles->Reserve((need + kReserveGranule - 1) / kReserveGranule * kReserveGranule);
}

void ParticleSystemScheduler::Unregister(ParticleSystem& system)
{
    const int32_t index = system.listIndex;
    // The slot must hold this very system, so a stale index cannot remove another one.
    if (index < 0 || uint32_t(index) >= systems.size() || systems[uint32_t(index)] != &system)
        return;
    ParticleSystem* last = systems[systems.size() - 1];
    systems[uint32_t(index)] = last;
    last->listIndex = index;
    systems.ResizeUninitialized(systems.size() - 1);
    // Written after the moved system's index: when the removed system is itself the last entry,
    // both writes hit the same field and this one has to win.
    system.listIndex = -1;
}

void ParticleSystemScheduler::AddLightSystem(ParticleSystem& system)
{
    if (std::find(lightSystems.begin(), lightSystems.end(), &system) == lightSystems.end())
        lightSystems.PushBack(&system);
}

void ParticleSystemScheduler::RemoveLightSystem(ParticleSystem& system)
{
    auto found = std::find(lightSystems.begin(), lightSystems.end(), &system);
    if (found == lightSystems.end())
        return;
    *found = lightSystems[lightSystems.size() - 1];
    lightSystems.ResizeUninitialized(lightSystems.size() - 1);
}

void JoinJobGroup(JobGroup& group)
{
    // A queue shut down has run its jobs; its groups are only forgotten.
    if (!IsJobQueueRunning())
        group = JobGroup{};
    else if (!group.IsEmpty())
        WaitForJobGroup(group);
}

void ParticleSystemScheduler::JoinJobs()
{
    JoinJobGroup(immediateGroup);
    JoinJobGroup(deferredGroup);
}

uint32_t ParticleSystemScheduler::NextSeed()
{
    return random.Next();
}

void ParticleSystemScheduler::SetPendingGeometryFence(void* fence, GeometryFenceRelease release)
{
    // A fence still pending covers older jobs; it is released before it is replaced.
    ReleasePendingGeometryFence();
    pendingGeometryFence = fence;
    releaseGeometryFence = release;
}

void ParticleSystemScheduler::ReleasePendingGeometryFence()
{
    // The members are cleared before the call, so a release function that comes back here finds
    // nothing pending and the fence is not released twice.
    void* fence = pendingGeometryFence;
    GeometryFenceRelease release = releaseGeometryFence;
    pendingGeometryFence = nullptr;
    releaseGeometryFence = nullptr;
    if (fence && release)
        release(fence);
}

ParticleSystemScheduler* GetParticleSystemScheduler()
{
    return s_Scheduler;
}

void CreateParticleSystemScheduler()
{
    if (s_Scheduler)
        return;
    void* block = AllocateTaggedWithFlags(sizeof(ParticleSystemScheduler), 16, kParticleSystemCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    // A failed allocation leaves the pointer null, and a later call may try again.
    if (block)
        s_Scheduler = new (block) ParticleSystemScheduler(uint32_t(std::time(nullptr)));
}

void DestroyParticleSystemScheduler()
{
    if (!s_Scheduler)
        return;
    ParticleSystemScheduler* scheduler = s_Scheduler;
    // The jobs still running are joined before the list goes.
    scheduler->JoinJobs();
    // The systems outlive the scheduler. With a slot left in listIndex, Register on a later
    // scheduler would take them for listed and skip them.
    for (ParticleSystem* system : scheduler->systems)
        system->listIndex = -1;
    scheduler->~ParticleSystemScheduler();
    s_Scheduler = nullptr;
    FreeTagged(scheduler, kParticleSystemCategory);
}
