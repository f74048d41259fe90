#pragma once

#include "app/ModuleInterfaces.h"
#include "math/AABB.h"
#include "physics/SceneQueries.h"

#include <cstdint>

class PhysicsActor;
class PhysicsShape;

// How much every candidate's bounds and the particles' box grow.
constexpr float kParticleCandidateMargin = 0.01f;
// Shorter moves count as none.
constexpr float kParticleMinimumMove = 1e-5f;
// How far past the radius a hit particle is put back.
constexpr float kParticleContactSkin = 0.01f;
// A shorter centre-to-contact vector gives the up normal.
constexpr float kParticleNormalEpsilon = 1e-6f;
// With the precise flag, hits nearer than this are not taken.
constexpr float kParticlePreciseThreshold = 5e-3f;
// The sweep's hit flags: position, normal and the overlap at the start, and
// the distance without the precise flag.
constexpr uint32_t kParticleHitFlags = 0x207;
constexpr uint32_t kParticlePreciseHitFlags = 0x203;

// One candidate of the particle services: a shape on its actor.
struct ParticleCandidate
{
    PhysicsActor* actor = nullptr;
    PhysicsShape* shape = nullptr;
};

// The 3D queries other subsystems reach through the module registry.
class PhysicsQueryModule : public PhysicsQueryModuleInterface
{
public:
    void CollideParticles(const ParticleBlocks<ParticleBlock>& blocks, int32_t particleCount,
                          DynamicArray<ParticleCollision>& out, uint32_t layerMask, bool includeDynamic,
                          int32_t candidateCapacity, int32_t triggerMode, bool precise) override;
    void TestParticlesAgainstColliders(const ParticleBlocks<ParticleTestBlock>& blocks, Collider* const* colliders,
                                       int32_t colliderCount) override;
    bool Raycast(const Ray& ray, float maxDistance, uint32_t layerMask, int32_t triggerMode,
                 QueryHit* outHit) override;
    void RaycastMulti(const Ray& ray, float maxDistance, uint32_t layerMask, int32_t triggerMode,
                      DynamicArray<QueryHit>& out) override;
    Entity* GetHitEntity(const QueryHit& hit) override;
};

// The shapes in an axis-aligned box (up to capacity), static ones kept in
// preference to dynamic ones; answers the count written.
int32_t CollectOverlappingShapes(const Vector3& centre, const Vector3& extents, int32_t capacity,
                                 ParticleCandidate* out, uint32_t layerMask, bool includeDynamic,
                                 QueryTriggerMode trigger);
// The shape's world bounds on its actor grown by the candidate margin.
AABB ShapeWorldBounds(const ParticleCandidate& pair);
bool SweepParticleAgainstShape(const PhysicsShape& shape, const PhysicsActor& actor, const Vector3& unitDirection,
                               float distance, const Vector3& position, float radius, PhysicsQueryHit& outHit,
                               uint32_t hitFlags);

// Made at physics start-up and stored in the registry; destroyed first at shutdown.
void CreatePhysicsQueryModuleInterface();
void DestroyPhysicsQueryModuleInterface();
