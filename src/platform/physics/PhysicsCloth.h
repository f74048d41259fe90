#pragma once

#include "platform/physics/PhysicsLayer.h"

#include <cstdint>

// Cloth over Bullet's soft bodies, in a scene of its own. A cloth simulates in
// its own frame (its global pose): particles, constraints and collision
// shapes are all given in that frame, and the frame's motion reaches the
// particles only as far as the inertia scale says. Bullet steps the stretch
// and bending links, damping and gravity; the layer adds after every sub-step
// what soft bodies lack: tethers to the fixed particles, motion-constraint
// spheres, separation spheres, collision spheres and tapered capsules, and
// virtual particles at triangle centres against those shapes.
//
// The scalar settings the engine leaves open are ours:
// - solver frequency (sub-steps per second, at least 1),
// - sleep threshold (the speed below which a cloth falls asleep after a while),
// - friction with the collision shapes (0..1: the share of the sliding motion
//   a contact takes away),
// - collision mass scale (at least 0: how much harder particles in contact
//   are to move by the links, as a share of their mass),
// - inertia scale (0..1: how much of the frame's motion the particles resist;
//   0 moves them with the frame, 1 leaves them in place in the world).

constexpr uint32_t kPhysicsClothPhaseVertical = 1;
constexpr uint32_t kPhysicsClothPhaseHorizontal = 2;
constexpr uint32_t kPhysicsClothPhaseBending = 3;

// Actor flag: gravity does not act on the cloth.
constexpr uint32_t kPhysicsClothActorDisableGravity = 0x2;
// Cloth flag: contacts are found along the particles' motion.
constexpr uint32_t kPhysicsClothSweptContact = 0x2;

// A particle: position and inverse weight (0 fixes it), 16 bytes.
struct PhysicsClothParticle
{
    Vector3 position;
    float inverseWeight = 1.0f;
};

// A sphere in the cloth's frame.
struct PhysicsClothSphere
{
    Vector3 centre;
    float radius = 0.0f;
};

struct PhysicsClothPhaseConfig
{
    float stiffness = 1.0f;
    float stiffnessMultiplier = 1.0f;
    float compressionLimit = 1.0f;
    float stretchLimit = 1.0f;
};

struct PhysicsClothFabricDesc
{
    const PhysicsClothParticle* particles = nullptr;
    uint32_t particleCount = 0;
    // Three 16-bit particle indices per triangle.
    const uint16_t* triangles = nullptr;
    uint32_t triangleCount = 0;
    Vector3 gravityDirection = Vector3(0.0f, -1.0f, 0.0f);
    bool tethers = true;
};

// The links of a mesh: stretch edges split into the two directions by the
// gravity direction, bending links across neighbouring triangles, tethers from
// every free particle to its nearest fixed one.
class PhysicsClothFabric
{
public:
    // Null for an empty or broken mesh (an index past the particles).
    static PhysicsClothFabric* Cook(const PhysicsClothFabricDesc& desc);
    void Release();

    struct Link
    {
        uint16_t a;
        uint16_t b;
        uint32_t phase;
        float restLength;
    };
    struct Tether
    {
        uint16_t anchor;
        float length;
    };
    uint32_t GetParticleCount() const { return particleCount; }
    uint32_t GetLinkCount() const { return linkCount; }
    const Link* GetLinks() const { return links; }
    uint32_t GetTriangleCount() const { return triangleCount; }
    const uint16_t* GetTriangles() const { return triangles; }
    // One per particle; anchor = the particle itself when it has none.
    const Tether* GetTethers() const { return tethers; }

private:
    uint32_t particleCount = 0;
    uint32_t linkCount = 0;
    uint32_t triangleCount = 0;
    Link* links = nullptr;
    uint16_t* triangles = nullptr;
    Tether* tethers = nullptr;
};

class PhysicsClothScene;

class PhysicsCloth
{
public:
    // The fabric is shared, not owned: release it after the cloth.
    static PhysicsCloth* Create(PhysicsClothFabric& fabric, const PhysicsClothParticle* particles,
                                const PhysicsPose& globalPose);
    // Leaves its scene first.
    void Release();

    PhysicsClothFabric& GetFabric() const { return *fabric; }
    uint32_t GetParticleCount() const { return particleCount; }
    PhysicsClothScene* GetScene() const { return scene; }

    PhysicsClothPhaseConfig GetPhaseConfig(uint32_t phaseType) const;
    void SetPhaseConfig(uint32_t phaseType, const PhysicsClothPhaseConfig& config);
    void SetTetherConfig(float stiffness, float scale);
    float GetTetherStiffness() const { return tetherStiffness; }
    uint32_t GetActorFlags() const { return actorFlags; }
    void SetActorFlag(uint32_t flag, bool on) { actorFlags = on ? (actorFlags | flag) : (actorFlags & ~flag); }
    uint32_t GetClothFlags() const { return clothFlags; }
    void SetClothFlag(uint32_t flag, bool on) { clothFlags = on ? (clothFlags | flag) : (clothFlags & ~flag); }
    void SetDampingCoefficient(const Vector3& damping);
    Vector3 GetDampingCoefficient() const { return damping; }
    void SetExternalAcceleration(const Vector3& acceleration) { externalAcceleration = acceleration; }
    Vector3 GetExternalAcceleration() const { return externalAcceleration; }
    void SetSolverFrequency(float value) { solverFrequency = value < 1.0f ? 1.0f : value; }
    float GetSolverFrequency() const { return solverFrequency; }
    void SetSleepLinearVelocity(float value) { sleepThreshold = value < 0.0f ? 0.0f : value; }
    float GetSleepLinearVelocity() const { return sleepThreshold; }
    void SetFrictionCoefficient(float value) { friction = value; }
    float GetFrictionCoefficient() const { return friction; }
    void SetCollisionMassScale(float value) { collisionMassScale = value; }
    float GetCollisionMassScale() const { return collisionMassScale; }
    void SetInertiaScale(float value) { inertiaScale = value; }
    float GetInertiaScale() const { return inertiaScale; }

    // Moves the frame at once: the particles move with it.
    void SetGlobalPose(const PhysicsPose& pose);
    PhysicsPose GetGlobalPose() const { return globalPose; }
    // Where the frame is at the end of the next step.
    void SetTargetPose(const PhysicsPose& pose) { targetPose = pose; }
    // The frame's motion so far is forgotten: the target is the current pose.
    void ClearInterpolation() { targetPose = globalPose; }
    // Both arrays of GetParticleCount particles (previous may be current).
    void SetParticles(const PhysicsClothParticle* current, const PhysicsClothParticle* previous);

    // Null removes them. Per particle, in the cloth's frame.
    void SetMotionConstraints(const PhysicsClothSphere* spheres);
    bool HasMotionConstraints() const { return motionConstraints != nullptr; }
    const PhysicsClothSphere* GetMotionConstraints() const { return motionConstraints; }
    void SetSeparationConstraints(const PhysicsClothSphere* spheres);
    bool HasSeparationConstraints() const { return separationConstraints != nullptr; }
    // Replaces the collision spheres (and drops the capsules over them).
    void SetCollisionSpheres(const PhysicsClothSphere* spheres, uint32_t count);
    uint32_t GetCollisionSphereCount() const { return sphereCount; }
    const PhysicsClothSphere* GetCollisionSpheres() const { return spheres; }
    // A tapered capsule between two of the spheres; false for an index past them.
    bool AddCollisionCapsule(uint32_t first, uint32_t second);
    uint32_t GetCollisionCapsuleCount() const { return capsuleCount; }
    // Two sphere indices per capsule.
    const uint32_t* GetCollisionCapsules() const { return capsules; }
    const PhysicsClothSphere* GetSeparationConstraints() const { return separationConstraints; }
    float GetTetherScale() const { return tetherScale; }
    // Four indices per virtual particle (three particles, a weight), and the weights.
    void SetVirtualParticles(uint32_t count, const uint32_t* indices, uint32_t weightCount, const Vector3* weights);
    uint32_t GetVirtualParticleCount() const { return virtualCount; }
    const uint32_t* GetVirtualParticleIndices() const { return virtualIndices; }
    const Vector3* GetVirtualParticleWeights() const { return virtualWeights; }
    uint32_t GetVirtualParticleWeightCount() const { return virtualWeightCount; }

    // The particles in the cloth's frame as of the last step; the data stay
    // put until Unlock.
    const PhysicsClothParticle* LockParticleData();
    void UnlockParticleData() { locked = false; }
    void GetWorldBounds(Vector3& outMin, Vector3& outMax) const;
    bool IsSleeping() const { return sleeping; }
    void PutToSleep() { sleeping = true; }
    void WakeUp();

    void* userData = nullptr;

    struct Impl;
    Impl* impl = nullptr;

private:
    friend class PhysicsClothScene;
    PhysicsClothFabric* fabric = nullptr;
    PhysicsClothScene* scene = nullptr;
    uint32_t particleCount = 0;
    PhysicsClothParticle* particles = nullptr;
    PhysicsClothSphere* motionConstraints = nullptr;
    PhysicsClothSphere* separationConstraints = nullptr;
    PhysicsClothSphere* spheres = nullptr;
    uint32_t sphereCount = 0;
    uint32_t* capsules = nullptr;
    uint32_t capsuleCount = 0;
    uint32_t* virtualIndices = nullptr;
    uint32_t virtualCount = 0;
    Vector3* virtualWeights = nullptr;
    uint32_t virtualWeightCount = 0;
    PhysicsPose globalPose;
    PhysicsPose targetPose;
    Vector3 damping;
    Vector3 externalAcceleration;
    PhysicsClothPhaseConfig phases[4];
    float tetherStiffness = 0.0f;
    float tetherScale = 1.0f;
    uint32_t actorFlags = 0;
    uint32_t clothFlags = 0;
    float solverFrequency = 60.0f;
    float sleepThreshold = 0.0f;
    float friction = 0.0f;
    float collisionMassScale = 0.0f;
    float inertiaScale = 1.0f;
    uint32_t quietSteps = 0;
    bool sleeping = false;
    bool locked = false;
};

// The scene every cloth lives in. Stepping is synchronous on the caller.
class PhysicsClothScene
{
public:
    static PhysicsClothScene* Create(const Vector3& gravity);
    // Releases the cloths left in it too.
    void Release();
    void SetGravity(const Vector3& value) { gravity = value; }
    Vector3 GetGravity() const { return gravity; }
    bool AddCloth(PhysicsCloth& cloth);
    void RemoveCloth(PhysicsCloth& cloth);
    uint32_t GetClothCount() const { return clothCount; }
    uint32_t GetCloths(PhysicsCloth** buffer, uint32_t capacity) const;
    uint32_t GetClothsFrom(PhysicsCloth** buffer, uint32_t capacity, uint32_t start) const;
    // One step of elapsed seconds for every awake cloth.
    void Simulate(float elapsed);
    bool FetchResults(bool block)
    {
        (void)block;
        return true;
    }
    uint32_t GetStepCount() const { return steps; }

    struct Impl;

private:
    Impl* impl = nullptr;
    Vector3 gravity;
    PhysicsCloth** cloths = nullptr;
    uint32_t clothCount = 0;
    uint32_t clothCapacity = 0;
    uint32_t steps = 0;
};
