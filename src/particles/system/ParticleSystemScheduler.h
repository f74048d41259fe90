#pragma once

#include "app/JobQueue.h"
#include "core/memory/DynamicArray.h"
#include "math/Random.h"

#include <cstdint>

class ParticleSystem;
class RenderableBase;
struct Matrix4x4;
struct CameraCullInputs;
struct ActiveLightTable;

// Waits for and frees a geometry fence of the device's geometry jobs.
using GeometryFenceRelease = void (*)(void* fence);

// One update job: consecutive systems of the frame's job order, so that a
// job of many small systems outweighs its scheduling.
struct ParticleUpdateBatch
{
    ParticleSystem* const* systems;
    uint32_t count;
};

// The list of the particle systems to update each frame, the two job groups
// of the frame's update jobs, the geometry fence left by the last drawing, and
// the generator of the random seeds of systems that draw a new one.
struct ParticleSystemScheduler
{
    explicit ParticleSystemScheduler(uint32_t clockSeed);
    ~ParticleSystemScheduler();
    ParticleSystemScheduler(const ParticleSystemScheduler&) = delete;
    ParticleSystemScheduler& operator=(const ParticleSystemScheduler&) = delete;

    // Appends the system unless it is listed, and reserves its store for the
    // particles it is expected to hold.
    void Register(ParticleSystem& system);
    // Swap-with-last removal; nothing for a system that is not listed.
    void Unregister(ParticleSystem& system);
    // The next xorshift128 word.
    uint32_t NextSeed();
    // Waits for both job groups, without the completion.
    void JoinJobs();
    // The fence of the geometry jobs just scheduled over the stores.
    void SetPendingGeometryFence(void* fence, GeometryFenceRelease release);
    // Waits for and releases the pending fence, if any.
    void ReleasePendingGeometryFence();
    // The systems whose light module has run: a paused system is off the
    // update list but still drawn, and its particles keep their lights.
    void AddLightSystem(ParticleSystem& system);
    void RemoveLightSystem(ParticleSystem& system);

    DynamicArray<ParticleSystem*> systems;
    // Systems whose modules query the physics world: finished inside hook 62.
    JobGroup immediateGroup;
    JobGroup deferredGroup;
    // The frame's jobs read these until they are joined: the systems in job
    // order (the immediate ones first) and the batches over them.
    DynamicArray<ParticleSystem*> jobOrder;
    DynamicArray<ParticleUpdateBatch> batches;
    DynamicArray<ParticleSystem*> lightSystems;
    void* pendingGeometryFence = nullptr;
    GeometryFenceRelease releaseGeometryFence = nullptr;
    bool jobsInFlight = false;
    // The delta the frame's jobs were given.
    float frameDelta = 0.0f;
    RandomState random;
};

// Waits for the group when it holds jobs.
void JoinJobGroup(JobGroup& group);

// Null outside the particle module's life.
ParticleSystemScheduler* GetParticleSystemScheduler();
// Seeded from the calendar clock.
void CreateParticleSystemScheduler();
void DestroyParticleSystemScheduler();

// Frame hook 62: prepares every listed system and starts the update jobs.
void ParticleFrameBegin();
// Frame hook 72: completes the jobs and drops the empty, stopped systems.
void ParticleFrameEnd();
// Joins the update jobs and completes them on the main thread; release: the
// pending geometry fence as well.
void WaitForParticleJobsOfScheduler(bool release);

// Event list 48, the light culling's producers of frame light entries: the
// lights of that kind of every system with particles on an active entity
// whose light module has run, playing or paused, appended to the camera's
// table (count grows by as many).
void GatherParticleLights(void* renderContext, const CameraCullInputs* camera, ActiveLightTable* table,
                          int32_t* count, int32_t lightKind);
// Event list 43: a camera's visible particle renderers before they are drawn.
void PrepareParticleGeometry(RenderableBase* const* renderers, int32_t count, void* camera,
                             const Matrix4x4* worldToView);

// The event lists of the two callbacks.
constexpr int kParticleGeometryEventList = 43;
constexpr int kParticleLightEventList = 48;
