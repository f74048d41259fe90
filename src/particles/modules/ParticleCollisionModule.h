#pragma once

#include "math/Random.h"
#include "math/SpatialHashGrid.h"
#include "math/Vector3.h"
#include "object/types/SceneObject.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/modules/ParticleModuleTransfers.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;
struct Matrix4x4;

enum ParticleCollisionType : int32_t
{
    kParticleCollisionPlanes = 0,
    kParticleCollisionWorld = 1,
};

enum ParticleCollisionWorldKind : int32_t
{
    kParticleCollisionWorld3D = 0,
    kParticleCollisionWorld2D = 1,
};

constexpr int32_t kParticleCollisionVersion = 3;
constexpr int32_t kParticleCollisionPlaneSlots = 6;
// Particles faster than this after a collision die, unless set lower.
constexpr float kDefaultMaxKillSpeed = 10000.0f;
// The largest bounce factor, and the least radius scale.
constexpr float kMaxCollisionBounce = 2.0f;
constexpr float kMinCollisionRadiusScale = 0.0001f;
constexpr float kDefaultCollisionVoxelSize = 0.5f;
// A plane is the transform's local up axis through its position.
inline const Vector3 kCollisionPlaneLocalAxis = Vector3(0.0f, 1.0f, 0.0f);
// Added to 100 percent: the next death pass removes the particle.
constexpr float kCollisionKilledAgeExtra = 1.0f;

namespace CollisionFieldNames
{
inline constexpr const char* kType = "type";
inline constexpr const char* kWorldKind = "worldKind";
inline constexpr const char* kPlanes[kParticleCollisionPlaneSlots] = {"plane0", "plane1", "plane2",
                                                                     "plane3", "plane4", "plane5"};
inline constexpr const char* kDampen = "dampen";
inline constexpr const char* kBounce = "bounce";
inline constexpr const char* kLifetimeLoss = "lifetimeLoss";
inline constexpr const char* kMinKillSpeed = "minKillSpeed";
inline constexpr const char* kMaxKillSpeed = "maxKillSpeed";
inline constexpr const char* kRadiusScale = "radiusScale";
inline constexpr const char* kCollidesWith = "collidesWith";
inline constexpr const char* kMaxShapes = "maxCollisionShapes";
inline constexpr const char* kQuality = "quality";
inline constexpr const char* kVoxelSize = "voxelSize";
inline constexpr const char* kRecordEvents = "collisionMessages";
inline constexpr const char* kDynamic = "collidesWithDynamic";
inline constexpr const char* kInitialOverlaps = "interiorCollisions";
// The plain floats of the first layout, before the three were curves.
inline constexpr const char* kOldDampen = "dampenFactor";
inline constexpr const char* kOldBounce = "bounceFactor";
inline constexpr const char* kOldLifetimeLoss = "lifetimeLossFactor";
} // namespace CollisionFieldNames

// One collision found for one particle, by the plane test, the world query or
// the query cache, and consumed by the response.
struct ParticleCollisionRecord
{
    int32_t particle;
    Vector3 segmentStart;
    Vector3 segmentVector;
    Vector3 normal;
    Vector3 contact;
    // 0: no event.
    int32_t colliderId;
    int32_t componentId;
};
static_assert(sizeof(ParticleCollisionRecord) == 60);

// Collisions with up to six planes or with the colliders of the physics world.
class ParticleCollisionModule : public ParticleModule
{
public:
    ParticleCollisionModule();
    ParticleCollisionModule(const ParticleCollisionModule&) = delete;
    ParticleCollisionModule& operator=(const ParticleCollisionModule&) = delete;

    // Every setting to its default; the planes, the cache and the random state stay.
    void Reset();
    // The collision pass over [first, count) after the step's integration.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // The frame's planes into the system's simulation space.
    void TransformPlanesToSimulationSpace(const PlaybackModule& playback, ParticleSystemState& state);
    // The shares into 0..1, the bounce into its limit, the kill speeds in
    // order and not negative, the radius scale above its minimum.
    void Validate()
    {
        ClampCurveScalar(dampen, 0.0f, 1.0f);
        ClampCurveScalar(bounce, 0.0f, kMaxCollisionBounce);
        ClampCurveScalar(lifetimeLoss, 0.0f, 1.0f);
        maxKillSpeed = ClampParticleValue(maxKillSpeed, 0.0f, kParticleNoUpperLimit);
        if (!(minKillSpeed <= maxKillSpeed))
            minKillSpeed = maxKillSpeed;
        radiusScale = ClampParticleValue(radiusScale, kMinCollisionRadiusScale, kParticleNoUpperLimit);
        if (maxCollisionShapes < 0)
            maxCollisionShapes = 0;
    }

    void SeedRandom(uint32_t seed) { random.Seed(seed); }
    // The frame's planes, taken before the update job and dropped after it.
    void PreparePlanes(ParticleSystemState& state);
    void ReleasePlanes(ParticleSystemState& state);
    template <class Pass> void Transfer(Pass& pass);

    // The particles' simulation space to world space: none for world space.
    static Matrix4x4 SimulationToWorld(const PlaybackModule& playback, const ParticleSystemState& state);

    // Results of the world query by segment while quality is above 0.
    SpatialHashGrid queryCache;
    int32_t type = kParticleCollisionPlanes;
    int32_t worldKind = kParticleCollisionWorld3D;
    // Share of the speed lost, the factor along the normal and the share of
    // the lifetime lost on each collision.
    ParticleCurve dampen, bounce, lifetimeLoss;
    float minKillSpeed = 0.0f;
    float maxKillSpeed = kDefaultMaxKillSpeed;
    // The collision radius in halves of the particle's size.
    float radiusScale = 1.0f;
    // Moving colliders count too; the cached qualities test static ones only.
    bool includeDynamicColliders = true;
    // 3D world: a segment that starts inside a collider collides.
    bool acceptInitialOverlaps = true;
    // Handed to the world query.
    int32_t maxCollisionShapes = 256;
    uint32_t collidesWith = 0xFFFFFFFFu;
    // 0 queries every particle every step; above 0 a window within the
    // system's budget, the rest from the cache; 2 spreads over frames.
    int32_t quality = 0;
    float voxelSize = kDefaultCollisionVoxelSize;
    bool recordCollisionEvents = false;
    InstanceId planes[kParticleCollisionPlaneSlots] = {};
    RandomState4 random;

private:
    void SetDefaults();
};

template <class Pass> void ParticleCollisionModule::Transfer(Pass& pass)
{
    namespace N = CollisionFieldNames;
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        for (int32_t i = 0; i < kParticleCollisionPlaneSlots; ++i)
            TransferObjectRef(pass, planes[i], N::kPlanes[i], "PPtr<Transform>");
        return;
    }
    else
    {
        pass.SetVersion(kParticleCollisionVersion);
        TransferBase(pass);
        pass.TransferScalar(type, N::kType, kSInt32TypeName, 0);
        pass.TransferScalar(worldKind, N::kWorldKind, kSInt32TypeName, 0);
        for (int32_t i = 0; i < kParticleCollisionPlaneSlots; ++i)
            TransferObjectRef(pass, planes[i], N::kPlanes[i], "PPtr<Transform>");
        dampen.Transfer(pass, N::kDampen);
        bounce.Transfer(pass, N::kBounce);
        lifetimeLoss.Transfer(pass, N::kLifetimeLoss);
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            if (pass.IsVersionAtMost(1))
            {
                ParticleCurve* curves[3] = {&dampen, &bounce, &lifetimeLoss};
                const char* names[3] = {N::kOldDampen, N::kOldBounce, N::kOldLifetimeLoss};
                for (int32_t i = 0; i < 3; ++i)
                {
                    float value = curves[i]->scalar;
                    pass.TransferScalar(value, names[i], kFloatTypeName, 0);
                    if (FieldWasRead(pass))
                        curves[i]->fastFormsValid = curves[i]->SetScalar(value);
                }
            }
        }
        pass.TransferScalar(minKillSpeed, N::kMinKillSpeed, kFloatTypeName, 0);
        pass.TransferScalar(maxKillSpeed, N::kMaxKillSpeed, kFloatTypeName, 0);
        pass.TransferScalar(radiusScale, N::kRadiusScale, kFloatTypeName, 0);
        TransferLayerBits(pass, collidesWith, N::kCollidesWith);
        pass.TransferScalar(maxCollisionShapes, N::kMaxShapes, kSInt32TypeName, 0);
        pass.TransferScalar(quality, N::kQuality, kSInt32TypeName, 0);
        pass.TransferScalar(voxelSize, N::kVoxelSize, kFloatTypeName, 0);
        pass.TransferScalar(recordCollisionEvents, N::kRecordEvents, kBoolTypeName, 0);
        pass.TransferScalar(includeDynamicColliders, N::kDynamic, kBoolTypeName, 0);
        pass.TransferScalar(acceptInitialOverlaps, N::kInitialOverlaps, kBoolTypeName, 0);
        pass.Align();
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            // Older 3D world data collided with the particle's centre.
            if (pass.IsVersionAtMost(2) && type == kParticleCollisionWorld && worldKind == kParticleCollisionWorld3D)
                radiusScale = kMinCollisionRadiusScale;
        }
    }
}
