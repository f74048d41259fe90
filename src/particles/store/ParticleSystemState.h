#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Random.h"
#include "math/Vector3.h"

#include <cstdint>

inline Matrix4x4 IdentityMatrix4x4()
{
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}

// What the counting of an emission carries from one step to the next: the
// time between two particles of the last accumulation, the fractional
// particles still owed and the draws' xorshift128 state (seed 0 at first).
struct EmissionCounters
{
    float emitSpacing = 0.0f;
    float emitFraction = 0.0f;
    RandomState random = []
    {
        RandomState seeded{};
        seeded.Seed(0);
        return seeded;
    }();
};

inline Matrix3x3 IdentityMatrix3x3()
{
    Matrix3x3 m;
    m.SetIdentity();
    return m;
}

// A queued start of particles in a child system by one parent particle.
struct ChildEmissionEvent
{
    // As the counting left them after this event's count: they spread the
    // new particles in time.
    EmissionCounters counters;
    Vector3 position;
    // The parent particle's.
    Vector3 velocity;
    // Inherited values; white is all bits set.
    uint32_t color = 0xFFFFFFFFu;
    Vector3 sizeFactors = Vector3(1.0f, 1.0f, 1.0f);
    Vector3 rotationOffsets = Vector3(0.0f, 0.0f, 0.0f);
    // Zero for no axis.
    Vector3 rotationAxis = Vector3(0.0f, 0.0f, 0.0f);
    int32_t count = 0;
    // The first rateCount are spread in time; the rest are a burst.
    int32_t rateCount = 0;
    // Which of the frame's child snapshots: the target system.
    int32_t snapshot = 0;
    float emitTime = 0.0f;
    // The target's playback time for the new particles.
    float playbackTime = 0.0f;
    // Time still to simulate: every later sub-step of the parent adds its length.
    float time = 0.0f;
};

// Defined with the modules: a copy of a child system's spawn settings.
struct ChildSystemSnapshot;
// Destroys a frame's snapshot block; whoever builds the block sets it beside
// the block, so the state frees what it cannot see.
using ChildSnapshotBlockRelease = void (*)(ChildSystemSnapshot* block, uint32_t count);

// One collision plane of a frame in the system's simulation space: the points
// x with normal . x + distance = 0; id is the plane transform's.
struct ParticleCollisionPlane
{
    Vector3 normal;
    float distance;
    int32_t id;
};
static_assert(sizeof(ParticleCollisionPlane) == 20);

// An emission of the procedural catch-up, queued by the update and spawned
// when the system is caught up.
struct EmissionRequest
{
    // The playback time at the end of the emitting sub-step.
    float emitPlaybackTime;
    // Time since the request: 0 when queued, every later sub-step adds its length.
    float elapsed;
    // The state's emitFraction when queued.
    float fraction;
    // The state's emitSpacing times the emitting time of the sub-step.
    float spacingTime;
    int32_t count;
    // The first rateCount particles are spread over time; the rest are a burst.
    uint32_t rateCount;
};

// One wind source as the update jobs see it, taken on the main thread before
// they start.
struct WindSourceSnapshot
{
    // World position of the source and the forward axis of its world matrix
    // (not normalised).
    Vector3 position;
    Vector3 direction;
    // 0 directional, 1 spherical; any other value blows nowhere.
    int32_t mode;
    // Reach of a spherical source.
    float radius;
    // At the snapshot's time, the pulse included.
    float strength;
    uint32_t reserved;
};
static_assert(sizeof(WindSourceSnapshot) == 40);
// The snapshot lives for one frame.
constexpr MemoryCategory kWindSnapshotCategory = MemoryCategory(1);

// The runtime record of one particle system: never stored, rebuilt by play
// and by the update.
struct ParticleSystemState
{
    ParticleSystemState() { ReleaseFrameData(); }
    ~ParticleSystemState() { ReleaseFrameData(); }
    ParticleSystemState(const ParticleSystemState&) = delete;
    ParticleSystemState& operator=(const ParticleSystemState&) = delete;

    float pendingTime = 0.0f;
    float startDelayLeft = 0.0f;
    // 0 stopped, 1 playing, 2 paused.
    int32_t playState = 0;
    bool restartPending = true;
    bool emissionStopped = false;
    int32_t collisionBudget = 0;
    int32_t collisionCursor = 0;
    // The collision planes of the current update; empty outside it.
    DynamicArray<ParticleCollisionPlane, 16> collisionPlanes{MemoryCategory(68)};
    // Seeds the random states handed to the collision children; each
    // collision advances it.
    uint32_t collisionChildSeed = 0;
    bool drivenByParent = false;
    bool procedural = true;
    bool proceduralInvalid = false;
    bool scalingModeChanged = false;
    bool rotation3DUsed = false;
    bool size3DUsed = false;
    bool offList = false;
    bool needsFirstStep = true;
    // A restart drew this run's start delay (and a simulation may have used
    // part of it): the first step keeps it instead of drawing it again.
    bool startDelayDrawn = false;
    double startClock = 0.0;
    double stopClock = 0.0;
    int32_t loopCount = 0;
    Matrix4x4 emitterToWorld = IdentityMatrix4x4();
    Matrix4x4 emitterToSimulation = IdentityMatrix4x4();
    Matrix4x4 worldToEmitter = IdentityMatrix4x4();
    // The rotation of the emitter's source transform.
    Matrix3x3 emitterRotation = IdentityMatrix3x3();
    Vector3 previousEmitterPosition = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 emitterVelocity = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 shapeScale = Vector3(1.0f, 1.0f, 1.0f);
    Vector3 particleScale = Vector3(1.0f, 1.0f, 1.0f);
    bool useExternalVelocity = false;
    Vector3 externalPositionA = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 externalPositionB = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 externalVelocity = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 boundsMin = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 boundsMax = Vector3(0.0f, 0.0f, 0.0f);
    float maxScriptSize = 0.0f;
    // Time within the current loop, 0..duration.
    float playbackTime = 0.0f;
    DynamicArray<ChildEmissionEvent> childEvents{MemoryCategory(68)};
    DynamicArray<EmissionRequest> emissionRequests{MemoryCategory(68)};
    // This frame's snapshots of the child systems: one block, birth children
    // first, then collision and death children.
    ChildSystemSnapshot* childSnapshots = nullptr;
    uint32_t childSnapshotCount = 0;
    ChildSystemSnapshot* birthSnapshots = nullptr;
    uint32_t birthSnapshotCount = 0;
    ChildSystemSnapshot* collisionSnapshots = nullptr;
    uint32_t collisionSnapshotCount = 0;
    ChildSystemSnapshot* deathSnapshots = nullptr;
    uint32_t deathSnapshotCount = 0;
    ChildSnapshotBlockRelease releaseChildSnapshots = nullptr;
    // The emission counters, seeded with 0.
    EmissionCounters emission;
    // This frame's wind sources (a temporary block) and the time their
    // strengths were taken at.
    WindSourceSnapshot* windSources = nullptr;
    int32_t windSourceCount = 0;
    float windTime = 0.0f;

    // Frees this frame's snapshot blocks and the child event queue's storage.
    void ReleaseFrameData();

    // Advances the playback time and the queued child emissions by step. A
    // looping system wraps as many whole cycles as the step covers, counting
    // each in loopCount, so the time always ends inside [0, duration]; a
    // system that does not loop stops at duration.
    void StepPlaybackTime(float duration, bool looping, float step);
};
