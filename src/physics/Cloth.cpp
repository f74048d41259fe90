/*
 * Simulates a skinned mesh as cloth: the mesh's triangles become particles and a fabric, and the
 * particles then replace the skinned vertices in the renderer's own buffer. Enabling leads to
 * CreateSdkCloth; after that RunUpdate sets accelerations and the fade, TakeSkinnedVertices turns
 * the skinned pose into constraints and remembers the buffer, and WriteBack fills that buffer with
 * the result. Setters store their value first and pass it on when sdkCloth exists, so
 * ApplySettings can replay the stored values onto a new cloth. Constraints are stored by particle
 * while buffers are laid out by vertex, and vertexToParticle joins the two.
 */
#include "physics/Cloth.h"

#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "math/Random.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "physics/ClothModule.h"
#include "physics/MeshTriangles.h"
#include "physics/PrimitiveColliders.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

GANNET_DEFINE_TRANSFER_ENTRIES(Cloth)

namespace
{

constexpr uint32_t kLogErrorMode = 1;
constexpr uint32_t kLogWarningMode = 512;

// Holds value in low..high, not a number as low (a stored setting can be any
// float); true when it had to change.
bool ClampSetting(float& value, float low, float high)
{
    // Written as a test for being in range so that not-a-number fails it and falls through; the
    // next comparison is false for it too, which picks low. With limits 0 and 1, 1.5 becomes 1 and
    // -2 becomes 0.
    if (value >= low && value <= high)
        return false;
    value = value > high ? high : low;
    return true;
}

float UniformDraw(RandomState& generator)
{
    // Keeps the low 23 bits, 0 to 8388607, which a float holds exactly, so the conversion itself
    // rounds nothing.
    return float(generator.Next() & 0x7FFFFFu) * kClothRandomUnitScale;
}

// Null covers three cases alike: id 0, an object that no longer resolves, and an object of another
// class. Callers use it to skip colliders and meshes that have gone while their ids are still
// stored.
template <class T> T* LiveObject(InstanceId id)
{
    if (id == 0)
        return nullptr;
    SceneObject* object = ResolveObjectRef(id, false);
    return object && object->IsDerivedFrom(T::GetClassTypeInfo()) ? static_cast<T*>(object) : nullptr;
}

PhysicsPose WorldPoseOf(const Transform& transform)
{
    PhysicsPose pose;
    transform.GetWorldPose(pose.p, pose.q);
    return pose;
}

// The inverse of a pose: the conjugate undoes a unit rotation once the position is taken off. No
// scale is removed, so world lengths such as collider radii stay valid beside the converted
// points.
Vector3 IntoLocal(const PhysicsPose& pose, const Vector3& world)
{
    return RotateVectorByQuaternion(Conjugate(pose.q), world - pose.p);
}

bool Contains(const DynamicArray<InstanceId>& ids, InstanceId id)
{
    for (InstanceId existing : ids)
        if (existing == id)
            return true;
    return false;
}

} // namespace

Vector3 RandomVectorInBox(RandomState& generator, const Vector3& halfRange)
{
    // The draws run z, y, x; another order would give other vectors for the same generator state.
    // Three numbers are used up even when halfRange is zero.
    const float fz = UniformDraw(generator);
    const float fy = UniformDraw(generator);
    const float fx = UniformDraw(generator);
    // Each axis comes to half * (1 - 2f): with a half range of 2, a draw of 0 gives 2, 0.25 gives
    // 1 and 0.5 gives 0.
    return Vector3(halfRange.x * (1.0f - fx) + (-halfRange.x) * fx, halfRange.y * (1.0f - fy) + (-halfRange.y) * fy,
                   halfRange.z * (1.0f - fz) + (-halfRange.z) * fz);
}

Cloth::Cloth(MemoryCategory category, int32_t creationMode)
    : Behaviour(category, creationMode), vertexConstraints(kClothListCategory), capsuleColliders(kClothListCategory),
      spherePairs(kClothListCategory), sphereColliderIds(kClothListCategory), collisionSpheres(kClothListCategory),
      capsuleIndices(kClothListCategory), vertexToParticle(kClothParticleCategory),
      triangles(kClothParticleCategory), particlePositions(kClothParticleCategory),
      particleNormals(kClothParticleCategory)
{
    // AttachToUpdater puts this node on the update list, so its way back to the component is set
    // from the start.
    updateNode.component = this;
}

Cloth::~Cloth()
{
    // The scene lock is held round the release when the module exists; with no module the release
    // runs without it. Enter and Leave test the same pointer, so they stay paired.
    ClothModule* module = GetClothModuleImplementation();
    if (module)
        module->GetSceneLock().Enter();
    ReleaseSdkCloth();
    if (module)
        module->GetSceneLock().Leave();
    updateNode.Unlink();
}

// Writes the fields directly instead of through the setters, so a live cloth keeps its old values
// until ApplySettings runs. The constraints and collider lists are not touched here.
void Cloth::Reset()
{
    Super::Reset();
    bendingStiffness = 0.0f;
    stretchingStiffness = 1.0f;
    useTethers = 1;
    useGravity = 1;
    damping = 0.0f;
    externalAcceleration = Vector3::Zero;
    randomAcceleration = Vector3::Zero;
    motionDragScale = kClothDefaultUnit;
    sdkScale = 1.0f;
    sdkUnitCoefficient = kClothDefaultUnit;
    sdkNonNegativeCoefficient = 0.0f;
    continuousCollision = 1;
    useVirtualParticles = 1;
    sdkRate = kClothDefaultRate;
    sdkThreshold = kClothDefaultThreshold;
}

// ---- enabling -----------------------------------------------------------------------------------------

void Cloth::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    UpdateEnabledState();
}

void Cloth::UpdateEnabledState()
{
    // Runs before any cloth may exist, which still clamps and logs stored values; CreateSdkCloth
    // applies them again to the cloth it makes.
    ApplySettings();
    Entity* entity = GetEntity();
    const bool active = entity && entity->IsEffectivelyActive();
    if (active && GetEnabled())
    {
        if (!sdkCloth)
            CreateSdkCloth();
        else
            needsWake = 1;
    }
    else
        ReleaseSdkCloth();
    // The pause count starts afresh here, so it ends as 0 when enabled and 1 when disabled,
    // whatever pauses were counted before.
    pauseCount = 0;
    ApplyPause(GetEnabled() ? 0 : 1);
}

// Counts pause requests; the cloth sleeps while the count is above zero. Two calls with 1 and one
// with -1 leave 1, so it stays asleep until another -1. The count also changes while there is no
// cloth.
void Cloth::ApplyPause(int32_t change)
{
    pauseCount += change;
    if (!sdkCloth)
        return;
    if (pauseCount > 0)
    {
        // A cloth that had already gone to sleep by itself is not marked, so the end of the pause
        // does not wake it.
        if (!sdkCloth->IsSleeping())
        {
            sdkCloth->PutToSleep();
            sleptByPause = 1;
        }
    }
    else if (sleptByPause)
    {
        sleptByPause = 0;
        sdkCloth->WakeUp();
    }
}

void Cloth::SetEnabled(bool value)
{
    // Repeating the current state must not reach ApplyPause, or the +1 of disabling and the -1 of
    // enabling would lose their balance.
    if (value == GetEnabled())
        return;
    Behaviour::SetEnabled(value);
    ApplyPause(value ? -1 : 1);
    if (value)
    {
        // Fades in from the skinned pose to the simulated one, and has the next skinned vertices
        // restart the particles, so positions from before the disabling do not show.
        blendWeight = 0.0f;
        blendTarget = 1.0f;
        blendDuration = kClothDefaultThreshold;
        resetParticles = 1;
        CreateSdkCloth();
    }
}

// Fading out leaves the component enabled; RunUpdate disables it once the weight has reached 0.
// Fading in while a fade-out still runs goes on from the current weight, whereas a disabled cloth
// starts at 0 through SetEnabled, whose default duration is then replaced by the one given.
void Cloth::SetEnabledFading(bool value, float duration)
{
    if (value && !GetEnabled())
        SetEnabled(true);
    blendTarget = value ? 1.0f : 0.0f;
    blendDuration = duration;
}

void Cloth::Deactivate(int32_t mode)
{
    Super::Deactivate(mode);
    ReleaseSdkCloth();
}

void Cloth::AboutToDestroy()
{
    // The release finds the renderer through the entity to clear its link, so it comes before the
    // base class's own teardown.
    ReleaseSdkCloth();
    Super::AboutToDestroy();
}

void Cloth::AttachToUpdater()
{
    // Time may have passed off the list, so the next hand-over puts the particles back on the
    // skinned pose.
    resetParticles = 1;
    if (ComponentUpdateList* list = GetUpdateList())
        list->Add(updateNode, 0);
}

void Cloth::DetachFromUpdater()
{
    ComponentUpdateList::Remove(updateNode);
}

// ---- the renderer -------------------------------------------------------------------------------------

SkinnedRenderer* Cloth::FindRenderer() const
{
    Entity* entity = GetEntity();
    return entity ? entity->GetComponent<SkinnedRenderer>() : nullptr;
}

// The skinning root, not the cloth's own entity, is the frame for particles, colliders and motion.
// Null when there is no renderer, which callers must allow for.
Transform* Cloth::RendererTransform() const
{
    SkinnedRenderer* renderer = FindRenderer();
    return renderer ? renderer->GetSkinningRoot() : nullptr;
}

// ---- creation -----------------------------------------------------------------------------------------

void Cloth::CreateSdkCloth()
{
    if (sdkCloth)
        return;
    // There is no SDK cloth at this point, but the call still clears the counts, the output
    // pointers and a link the renderer may have kept from an earlier attempt.
    ReleaseSdkCloth();
    SkinnedRenderer* renderer = FindRenderer();
    if (!renderer)
    {
        LogMessage("The cloth needs a skinned renderer on its entity.", 0, __FILE__, kClothNoRendererLine,
                   kLogErrorMode, this, GetInstanceId());
        return;
    }
    // The link is made before the checks below and stays if one of them fails; ReleaseSdkCloth
    // takes it back.
    renderer->SetCloth(this);
    Mesh* mesh = renderer->GetMesh();
    Transform* transform = renderer->GetSkinningRoot();
    if (!mesh || !transform)
        return;
    if (transform->GetApproxWorldScale().Magnitude() < kClothScaleEpsilon)
    {
        LogMessage("The cloth's renderer is scaled too small to simulate.", 0, __FILE__, kClothScaleLine,
                   kLogErrorMode, this, GetInstanceId());
        return;
    }
    // Starts the motion measurement here, so the first RunUpdate does not read the distance from
    // an older position as speed.
    lastPosition = transform->GetWorldPosition();
    // Constraints are indexed by the particles of one mesh and mean nothing on another, so a
    // change of mesh drops them and defaults are filled in below.
    if (meshRef != 0)
    {
        Mesh* previous = LiveObject<Mesh>(meshRef);
        if (previous && (previous != mesh || (vertexCount != 0 && int32_t(previous->GetVertexCount()) != vertexCount)))
            vertexConstraints.Free();
    }
    // A former mesh that no longer exists cannot be compared as an object, so a differing id is
    // enough to drop the constraints.
    if (meshRef != mesh->GetInstanceId() && meshRef != 0 && !LiveObject<Mesh>(meshRef))
        vertexConstraints.Free();
    meshRef = mesh->GetInstanceId();

    if (!GatherMeshTriangles(*mesh, particlePositions, triangles, vertexToParticle))
    {
        LogMessage("The cloth's mesh gives no triangles to simulate.", 0, __FILE__, kClothGatherLine, kLogErrorMode,
                   this, GetInstanceId());
        return;
    }
    // The two counts can differ, because several vertices may map to one particle. Particle arrays
    // go by the first and vertex buffers by the second.
    particleCount = int32_t(particlePositions.size());
    vertexCount = int32_t(vertexToParticle.size());
    // A triangle with two equal corners takes the last triangle's place.
    for (uint32_t t = 0; t * 3 < triangles.size();)
    {
        uint16_t* tri = triangles.begin() + t * 3;
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2])
        {
            // With three triangles and a bad one in slot 1, triangle 2 is copied into slot 1 and
            // the list shrinks from 9 indices to 6. A bad triangle in the last slot is copied onto
            // itself and cut off.
            const uint32_t last = triangles.size() / 3 - 1;
            tri[0] = triangles[last * 3];
            tri[1] = triangles[last * 3 + 1];
            tri[2] = triangles[last * 3 + 2];
            triangles.ResizeUninitialized(last * 3);
            // t stays where it is, because the triangle just moved in has not been tested yet.
            continue;
        }
        ++t;
    }
    ComputeParticleNormals();

    ClothModule* module = GetClothModuleImplementation();
    clothScene = module ? module->GetClothScene() : nullptr;
    const Vector3 gravity = clothScene ? clothScene->GetGravity() : Vector3(0.0f, -9.81f, 0.0f);
    // The particles lie in the root's frame, scaled but not rotated, so world gravity is turned
    // back by the root's rotation to match them.
    const Vector3 cookingGravity = RotateVectorByQuaternion(Conjugate(transform->GetWorldRotation()), gravity);

    // Existing constraints keep their places and the new tail gets defaults: with 10 stored and 14
    // particles, entries 10 to 13 are filled. A surplus is cut off.
    const uint32_t oldCount = vertexConstraints.size();
    vertexConstraints.ResizeUninitialized(uint32_t(particleCount));
    for (uint32_t i = oldCount; i < uint32_t(particleCount); ++i)
        vertexConstraints[i] = ClothVertexConstraint();
    // PhysicsPose carries position and rotation but no scale, so the world scale has to be built
    // into the particle positions.
    const Matrix3x3 scale = transform->GetWorldScaleMatrix();
    for (Vector3& p : particlePositions)
        p = scale.MultiplyVector(p);

    DynamicArray<PhysicsClothParticle> particles(MemoryCategory::Temporary);
    particles.ResizeUninitialized(uint32_t(particleCount));
    hasFixedParticles = 0;
    bool anyFree = false;
    for (uint32_t i = 0; i < uint32_t(particleCount); ++i)
    {
        particles[i].position = particlePositions[i];
        // A motion radius of 0 gives inverse weight 0, an infinitely heavy particle that the
        // simulation cannot move. Finding one sets hasFixedParticles, which SetUseTethers and the
        // drag in RunUpdate depend on.
        particles[i].inverseWeight = vertexConstraints[i].motionRadius > 0.0f ? 1.0f : 0.0f;
        if (particles[i].inverseWeight == 0.0f)
            hasFixedParticles = 1;
        else
            anyFree = true;
    }
    if (!anyFree)
    {
        LogMessage("Every particle of the cloth is fixed; there is nothing to simulate.", 0, __FILE__,
                   kClothNoFreeParticleLine, kLogWarningMode, this, GetInstanceId());
        return;
    }
    PhysicsClothFabricDesc desc;
    desc.particles = particles.begin();
    desc.particleCount = particles.size();
    desc.triangles = triangles.begin();
    desc.triangleCount = triangles.size() / 3;
    desc.gravityDirection = cookingGravity;
    // Tethers are requested whatever useTethers says, so SetUseTethers can switch them later by
    // stiffness without a new fabric.
    desc.tethers = true;
    // Without a scene nothing is cooked, and the missing fabric is reported by the same message as
    // a failed cook.
    PhysicsClothFabric* fabric = clothScene ? PhysicsClothFabric::Cook(desc) : nullptr;
    if (!fabric)
    {
        LogMessage("The cloth's fabric could not be made.", 0, __FILE__, kClothCookLine, kLogErrorMode, this,
                   GetInstanceId());
        return;
    }
    // The cloth starts at identity; the renderer's pose reaches it through ClearMotion or
    // TakeSkinnedVertices. The fabric remains this component's to release, here on failure and
    // otherwise in ReleaseSdkCloth.
    sdkCloth = PhysicsCloth::Create(*fabric, particles.begin(), {Quaternion::Identity(), Vector3::Zero});
    if (!sdkCloth)
    {
        fabric->Release();
        return;
    }
    UpdateColliders();
    sdkCloth->userData = this;
    clothScene->AddCloth(*sdkCloth);
    // WriteBack does nothing while these are null, so no vertices are written before the next
    // hand-over.
    outputPositions = outputNormals = nullptr;
    outputStride = 0;
    SetBoundsFromSdk();
    // The setters could not reach the SDK before the cloth existed. They also read
    // hasFixedParticles and the cleaned triangle list, so both must be final by now.
    ApplySettings();
}

void Cloth::ReleaseSdkCloth()
{
    if (sdkCloth)
    {
        // The fabric is fetched while the cloth can still be asked for it, and released after the
        // cloth that uses it.
        PhysicsClothFabric& fabric = sdkCloth->GetFabric();
        sdkCloth->Release();
        fabric.Release();
        sdkCloth = nullptr;
    }
    // Runs even without an SDK cloth, and leaves the renderer alone if it is linked to another
    // cloth.
    if (SkinnedRenderer* renderer = FindRenderer())
        if (renderer->GetCloth() == this)
            renderer->SetCloth(nullptr);
    // A vertex count of 0 makes TakeSkinnedVertices see a changed mesh and create the cloth again.
    // meshRef and the constraints are kept, so the same mesh gets its constraints back.
    particleCount = vertexCount = 0;
    outputPositions = outputNormals = nullptr;
}

void Cloth::SetBoundsFromSdk()
{
    if (!sdkCloth)
        return;
    Vector3 low, high;
    sdkCloth->GetWorldBounds(low, high);
    // AABB takes a centre and half sizes: corners (0,0,0) and (2,4,6) give centre (1,2,3) and
    // extent (1,2,3).
    localBounds = AABB((low + high) * 0.5f, (high - low) * 0.5f);
}

// ---- collision shapes ---------------------------------------------------------------------------------

void Cloth::UpdateColliders()
{
    if (!sdkCloth)
        return;
    // Spheres are numbered in order of first appearance, followed by two ends for each live
    // capsule collider. Pairs (A,B) and (B,C) with one capsule give A=0, B=1, C=2 and ends 3 and
    // 4, so the capsules are (0,1), (1,2) and (3,4). RebuildCollisionSpheres must push its spheres
    // in this same order.
    sphereColliderIds.ResizeUninitialized(0);
    sphereColliderIds.Reserve(capsuleColliders.size() * 2 + spherePairs.size());
    capsuleIndices.ResizeUninitialized(0);
    auto indexOf = [this](InstanceId id) {
        for (uint32_t i = 0; i < sphereColliderIds.size(); ++i)
            if (sphereColliderIds[i] == id)
                return i;
        // Not reached by the calls below, since both ids of a pair are in the list before they are
        // looked up.
        return ~0u;
    };
    for (const ClothSpherePair& pair : spherePairs)
    {
        const bool firstLive = LiveObject<SphereCollider>(pair.first) != nullptr;
        const bool secondLive = LiveObject<SphereCollider>(pair.second) != nullptr;
        if (firstLive && !Contains(sphereColliderIds, pair.first))
            sphereColliderIds.PushBack(pair.first);
        if (secondLive && !Contains(sphereColliderIds, pair.second))
            sphereColliderIds.PushBack(pair.second);
        // A pair with one live sphere, or the same sphere twice, collides as a single sphere and
        // makes no capsule.
        if (firstLive && secondLive && pair.first != pair.second)
        {
            capsuleIndices.PushBack(indexOf(pair.first));
            capsuleIndices.PushBack(indexOf(pair.second));
        }
    }
    uint32_t n = sphereColliderIds.size();
    for (InstanceId id : capsuleColliders)
        if (LiveObject<CapsuleCollider>(id))
        {
            capsuleIndices.PushBack(n);
            capsuleIndices.PushBack(n + 1);
            n += 2;
        }
    RebuildCollisionSpheres();
    // The cast needs the list's element to have the layout of PhysicsClothSphere, a centre
    // followed by a radius; the two must change together.
    sdkCloth->SetCollisionSpheres(reinterpret_cast<const PhysicsClothSphere*>(collisionSpheres.begin()),
                                  collisionSpheres.size());
    // Capsules name their ends by sphere index, so the spheres are handed over first.
    for (uint32_t c = 0; c + 1 < capsuleIndices.size(); c += 2)
        sdkCloth->AddCollisionCapsule(capsuleIndices[c], capsuleIndices[c + 1]);
}

// Recomputes centres and radii from the colliders' present poses while the numbering from
// UpdateColliders stands. Centres are relative to the renderer's root; without one the list ends
// up empty.
void Cloth::RebuildCollisionSpheres()
{
    collisionSpheres.ResizeUninitialized(0);
    Transform* transform = RendererTransform();
    if (!transform)
        return;
    const PhysicsPose frame = WorldPoseOf(*transform);
    for (InstanceId id : sphereColliderIds)
        if (SphereCollider* sphere = LiveObject<SphereCollider>(id))
            collisionSpheres.PushBack(
                {IntoLocal(frame, sphere->GetWorldCenter()), sphere->ComputeWorldRadius(Vector3(1.0f, 1.0f, 1.0f))});
    for (InstanceId id : capsuleColliders)
    {
        CapsuleCollider* capsule = LiveObject<CapsuleCollider>(id);
        Transform* own = capsule ? capsule->GetTransformComponent() : nullptr;
        if (!own)
            continue;
        float radius = 0.0f;
        float length = 0.0f;
        capsule->ComputeWorldRadiusAndLength(Vector3(1.0f, 1.0f, 1.0f), radius, length);
        Matrix4x4 world;
        capsule->GetWorldMatrix(*own, world);
        // The capsule's axis is x in the space of its matrix: a length of 2 puts the ends at
        // (1,0,0) and (-1,0,0) before the matrix is applied.
        for (float side : {0.5f, -0.5f})
            collisionSpheres.PushBack({IntoLocal(frame, world.MultiplyPoint3(Vector3(side * length, 0.0f, 0.0f))),
                                       radius});
    }
}

// Ids are stored as given, dead ones included, and are looked up at each use. Without a cloth the
// list simply waits until CreateSdkCloth calls UpdateColliders.
void Cloth::SetCapsuleColliders(const InstanceId* ids, uint32_t count)
{
    capsuleColliders.ResizeUninitialized(0);
    for (uint32_t i = 0; i < count; ++i)
        capsuleColliders.PushBack(ids[i]);
    UpdateColliders();
}

void Cloth::SetSpherePairs(const ClothSpherePair* pairs, uint32_t count)
{
    spherePairs.ResizeUninitialized(0);
    for (uint32_t i = 0; i < count; ++i)
        spherePairs.PushBack(pairs[i]);
    UpdateColliders();
}

// The destination needs room for particleCount entries. Copying stops at the shorter of that count
// and the stored list, so after a release it writes nothing.
void Cloth::CopyVertexConstraints(ClothVertexConstraint* destination) const
{
    for (int32_t i = 0; i < particleCount && uint32_t(i) < vertexConstraints.size(); ++i)
        destination[i] = vertexConstraints[uint32_t(i)];
}

// ---- settings -----------------------------------------------------------------------------------------

void Cloth::LogClamp(const char* setting)
{
    char text[160];
    // snprintf cuts a long setting name to fit the buffer and still ends the text with a null.
    std::snprintf(text, sizeof(text), "The cloth's %s is out of range; it was clamped.", setting);
    LogMessage(text, 0, __FILE__, kClothClampLine, kLogErrorMode, this, GetInstanceId());
}

void Cloth::SetBendingStiffness(float value)
{
    bendingStiffness = value;
    if (ClampSetting(bendingStiffness, 0.0f, 1.0f))
        LogClamp("bending stiffness");
    if (!sdkCloth)
        return;
    // The phase's present configuration is read first so that its other fields survive the change
    // of stiffness.
    PhysicsClothPhaseConfig config = sdkCloth->GetPhaseConfig(kPhysicsClothPhaseBending);
    config.stiffness = bendingStiffness;
    sdkCloth->SetPhaseConfig(kPhysicsClothPhaseBending, config);
}

void Cloth::SetStretchingStiffness(float value)
{
    stretchingStiffness = value;
    // The negated comparison also catches not-a-number, which then ends as 0; 1.5 ends as 1.
    if (!(stretchingStiffness > 0.0f) || stretchingStiffness > 1.0f)
    {
        LogClamp("stretching stiffness");
        stretchingStiffness = stretchingStiffness > 1.0f ? 1.0f : 0.0f;
    }
    if (!sdkCloth)
        return;
    // Stretching is resisted along two phases of the fabric, and both get the same stiffness;
    // bending has a phase of its own.
    for (uint32_t phase : {kPhysicsClothPhaseVertical, kPhysicsClothPhaseHorizontal})
    {
        PhysicsClothPhaseConfig config = sdkCloth->GetPhaseConfig(phase);
        config.stiffness = stretchingStiffness;
        sdkCloth->SetPhaseConfig(phase, config);
    }
}

void Cloth::SetUseTethers(bool value)
{
    useTethers = value ? 1 : 0;
    // Tethers hold free particles to fixed ones, so without any fixed particle their stiffness is
    // 0 whatever the setting says.
    if (sdkCloth)
        sdkCloth->SetTetherConfig(useTethers && hasFixedParticles ? 1.0f : 0.0f, 1.0f);
}

void Cloth::SetUseGravity(bool value)
{
    useGravity = value ? 1 : 0;
    if (sdkCloth)
        sdkCloth->SetActorFlag(kPhysicsClothActorDisableGravity, !useGravity);
}

void Cloth::SetDamping(float value)
{
    damping = value;
    if (ClampSetting(damping, 0.0f, 1.0f))
        LogClamp("damping");
    if (sdkCloth)
        sdkCloth->SetDampingCoefficient(Vector3(damping, damping, damping));
}

void Cloth::SetExternalAcceleration(const Vector3& value)
{
    if (value == externalAcceleration)
        return;
    externalAcceleration = value;
    // A sleeping cloth would not respond to the new acceleration; RunUpdate acts on this flag at
    // its next run.
    needsWake = 1;
}

void Cloth::SetRandomAcceleration(const Vector3& value)
{
    if (value == randomAcceleration)
        return;
    randomAcceleration = value;
    needsWake = 1;
}

void Cloth::SetMotionDragScale(float value)
{
    if (value == motionDragScale)
        return;
    motionDragScale = value;
    needsWake = 1;
}

void Cloth::SetSdkScale(float value)
{
    sdkScale = value;
    if (sdkCloth)
        sdkCloth->SetInertiaScale(sdkScale);
}

// This coefficient reaches the SDK as friction and is held in 0 to 1.
void Cloth::SetSdkUnitCoefficient(float value)
{
    sdkUnitCoefficient = value;
    if (ClampSetting(sdkUnitCoefficient, 0.0f, 1.0f))
        LogClamp("friction");
    if (sdkCloth)
        sdkCloth->SetFrictionCoefficient(sdkUnitCoefficient);
}

// Reaches the SDK as the collision mass scale. It has a lower limit of 0 but no upper one, and
// not-a-number becomes 0.
void Cloth::SetSdkNonNegativeCoefficient(float value)
{
    sdkNonNegativeCoefficient = value;
    if (!(sdkNonNegativeCoefficient >= 0.0f))
    {
        LogClamp("collision mass scale");
        sdkNonNegativeCoefficient = 0.0f;
    }
    if (sdkCloth)
        sdkCloth->SetCollisionMassScale(sdkNonNegativeCoefficient);
}

void Cloth::SetContinuousCollision(bool value)
{
    continuousCollision = value ? 1 : 0;
    if (sdkCloth)
        sdkCloth->SetClothFlag(kPhysicsClothSweptContact, continuousCollision != 0);
}

void Cloth::SetUseVirtualParticles(bool value)
{
    useVirtualParticles = value ? 1 : 0;
    if (!sdkCloth)
        return;
    const uint32_t count = triangles.size() / 3;
    if (!useVirtualParticles || count == 0)
    {
        sdkCloth->SetVirtualParticles(0, nullptr, 0, nullptr);
        return;
    }
    // Each triangle takes four numbers: its three corners and an index into the weight table. The
    // table has one entry with equal weights, so a triangle 5, 6, 7 is written as 5, 6, 7, 0 and
    // gains one extra collision point at its centre.
    DynamicArray<uint32_t> indices(MemoryCategory::Temporary);
    indices.ResizeUninitialized(count * 4);
    for (uint32_t t = 0; t < count; ++t)
    {
        indices[t * 4] = triangles[t * 3];
        indices[t * 4 + 1] = triangles[t * 3 + 1];
        indices[t * 4 + 2] = triangles[t * 3 + 2];
        indices[t * 4 + 3] = 0;
    }
    const Vector3 weights(kClothCentreWeight, kClothCentreWeight, kClothCentreWeight);
    sdkCloth->SetVirtualParticles(count, indices.begin(), 1, &weights);
}

// Reaches the SDK as the solver frequency, with 1 as its lowest value; not-a-number also becomes
// 1.
void Cloth::SetSdkRate(float value)
{
    sdkRate = value;
    if (!(sdkRate >= 1.0f))
    {
        LogClamp("solver frequency");
        sdkRate = 1.0f;
    }
    if (sdkCloth)
        sdkCloth->SetSolverFrequency(sdkRate);
}

// Reaches the SDK as the linear velocity threshold for sleep; negative values and not-a-number
// become 0.
void Cloth::SetSdkThreshold(float value)
{
    sdkThreshold = value;
    if (!(sdkThreshold >= 0.0f))
    {
        LogClamp("sleep threshold");
        sdkThreshold = 0.0f;
    }
    if (sdkCloth)
        sdkCloth->SetSleepLinearVelocity(sdkThreshold);
}

// Passes each stored value through its own setter, so values loaded out of range are clamped and
// logged as well as applied.
void Cloth::ApplySettings()
{
    SetBendingStiffness(bendingStiffness);
    SetStretchingStiffness(stretchingStiffness);
    SetUseTethers(useTethers != 0);
    SetUseGravity(useGravity != 0);
    SetDamping(damping);
    SetSdkScale(sdkScale);
    SetSdkUnitCoefficient(sdkUnitCoefficient);
    SetSdkNonNegativeCoefficient(sdkNonNegativeCoefficient);
    SetContinuousCollision(continuousCollision != 0);
    SetUseVirtualParticles(useVirtualParticles != 0);
    SetSdkRate(sdkRate);
    SetSdkThreshold(sdkThreshold);
}

// ---- per frame ----------------------------------------------------------------------------------------

void Cloth::ClearMotion()
{
    Transform* transform = RendererTransform();
    if (!transform)
        return;
    if (sdkCloth)
        sdkCloth->SetGlobalPose(WorldPoseOf(*transform));
    lastPosition = transform->GetWorldPosition();
}

void Cloth::RunUpdate()
{
    TimeManager* time = GetTimeManager();
    const float delta = time ? time->GetDeltaTime() : 0.0f;
    if (sdkCloth)
    {
        Vector3 acceleration = externalAcceleration + RandomVectorInBox(GetGlobalRandom(), randomAcceleration);
        Transform* transform = RendererTransform();
        const Vector3 p = transform ? transform->GetWorldPosition() : lastPosition;
        if (hasFixedParticles)
        {
            // A zero time step gives no drag instead of a division by zero.
            const float inverse = delta > 0.0f ? 1.0f / delta : 0.0f;
            // v points against the root's motion and has its speed, so the drag grows with the
            // square of the speed. Moving 0.1 along x in 0.05 seconds gives v = (-2,0,0), and a
            // scale of 0.5 adds -2 along x.
            const Vector3 v = (lastPosition - p) * inverse;
            acceleration += v * (v.Magnitude() * motionDragScale);
        }
        lastPosition = p;
        sdkCloth->SetExternalAcceleration(acceleration);
    }
    // The exact comparison with 0 works because the std::max below lands on the target itself.
    // This is where a fade-out ends in the component being disabled.
    if (blendWeight == 0.0f && blendTarget == 0.0f)
        SetEnabled(false);
    else if (blendWeight != blendTarget)
    {
        if (blendDuration == 0.0f)
            blendWeight = blendTarget;
        else
        {
            // A delta of 0.02 over a duration of 0.5 moves the weight by 0.04, so a full fade
            // takes about 25 updates. The min and max keep the last step from passing the target.
            const float step = delta / blendDuration;
            blendWeight = blendWeight < blendTarget ? std::min(blendWeight + step, blendTarget)
                                                    : std::max(blendWeight - step, blendTarget);
        }
    }
    // A pause outranks a wake request. The request is dropped below either way, and ApplyPause
    // wakes the cloth itself when the pause ends.
    if (sdkCloth && needsWake && !sleptByPause)
        sdkCloth->WakeUp();
    needsWake = 0;
}

void Cloth::TakeSkinnedVertices(const void* positions, const void* normals, const void* tangents, int32_t stride)
{
    (void)tangents;
    SkinnedRenderer* renderer = FindRenderer();
    Mesh* mesh = renderer ? renderer->GetMesh() : nullptr;
    // Also true after ReleaseSdkCloth, which sets vertexCount to 0, so a missing cloth is created
    // from here too.
    const bool changed = !mesh || mesh->GetInstanceId() != meshRef || int32_t(mesh->GetVertexCount()) != vertexCount;
    if (changed && sdkCloth && mesh)
    {
        // The hand-over is about to write the old vertex count into the new
        // mesh's buffer: the cloth is made again from the mesh it now has.
        ReleaseSdkCloth();
        if (renderer)
            renderer->SetCloth(this);
    }
    if (changed)
        CreateSdkCloth();
    Transform* transform = RendererTransform();
    if (!sdkCloth || !transform || !positions || stride <= 0 || !mesh ||
        int32_t(mesh->GetVertexCount()) != vertexCount)
    {
        // With the outputs null, WriteBack leaves the skinned vertices as they are.
        outputPositions = outputNormals = nullptr;
        return;
    }
    const PhysicsPose pose = WorldPoseOf(*transform);
    sdkCloth->SetTargetPose(pose);
    auto skinnedAt = [&](const void* base, int32_t vertex) {
        Vector3 v;
        // Vertices are interleaved, so the address is counted in bytes: vertex 3 at a stride of 24
        // starts at byte 72. Copying bytes needs no alignment from the buffer.
        std::memcpy(&v, static_cast<const uint8_t*>(base) + size_t(vertex) * size_t(stride), sizeof(Vector3));
        return v;
    };
    // Restarts the particles on the skinned pose, and does so at every hand-over while the world
    // is not running.
    if (resetParticles || !IsWorldRunning())
    {
        resetParticles = 0;
        DynamicArray<PhysicsClothParticle> copy(MemoryCategory::Temporary);
        const PhysicsClothParticle* current = sdkCloth->LockParticleData();
        copy.ResizeUninitialized(uint32_t(particleCount));
        for (int32_t i = 0; i < particleCount; ++i)
            copy[uint32_t(i)] = current[i];
        sdkCloth->UnlockParticleData();
        for (int32_t v = 0; v < vertexCount; ++v)
            copy[vertexToParticle[uint32_t(v)]].position = skinnedAt(positions, v);
        // The copy keeps each particle's inverse weight and replaces its position. Passing it as
        // both the current and the previous state leaves the particles with no velocity.
        sdkCloth->SetParticles(copy.begin(), copy.begin());
        sdkCloth->SetGlobalPose(pose);
        sdkCloth->ClearInterpolation();
    }

    const Vector3 scale = transform->GetApproxWorldScale();
    // A sphere has one radius, so the three axis scales are averaged: (1,2,3) gives 2.
    const float s = (scale.x + scale.y + scale.z) / 3.0f;
    DynamicArray<PhysicsClothSphere> spheres(MemoryCategory::Temporary);
    spheres.ResizeUninitialized(uint32_t(particleCount));
    bool constrained = false;
    for (int32_t v = 0; v < vertexCount; ++v)
    {
        const uint16_t p = vertexToParticle[uint32_t(v)];
        float radius = vertexConstraints[p].motionRadius;
        // FLT_MAX stands for a particle free to move any distance. It is left unscaled, since a
        // scale above 1 would overflow it to infinity.
        if (radius < FLT_MAX)
        {
            radius *= s;
            constrained = true;
        }
        spheres[p] = {skinnedAt(positions, v), radius};
    }
    // During a fade the constraints are set even if no particle is limited, because WriteBack
    // takes their centres as the skinned positions to blend with.
    if (constrained || blendWeight != 1.0f)
        sdkCloth->SetMotionConstraints(spheres.begin());
    else if (sdkCloth->HasMotionConstraints())
        sdkCloth->SetMotionConstraints(nullptr);

    if (normals)
    {
        const float e = mesh->GetBounds().m_Extent.Magnitude();
        bool separated = false;
        for (int32_t v = 0; v < vertexCount; ++v)
        {
            const uint16_t p = vertexToParticle[uint32_t(v)];
            // The separation sphere lies behind the vertex, against its normal, with its near side
            // separationOffset away. At scale 1, a motion radius of 0.1 and an offset of 0.05 give
            // t = 0.2 and d = 0.25, so the surface starts 0.05 behind the vertex. The mesh's
            // extent caps t when the motion radius is unlimited.
            const float t = std::min(2.0f * vertexConstraints[p].motionRadius, e);
            const float d = vertexConstraints[p].separationOffset + t;
            float radius = t;
            // An offset of FLT_MAX stays FLT_MAX, as t is far too small to change it, and so marks
            // a particle without separation.
            if (d < FLT_MAX)
            {
                radius = t * s;
                separated = true;
            }
            spheres[p] = {skinnedAt(positions, v) - skinnedAt(normals, v) * d, radius};
        }
        if (separated)
            sdkCloth->SetSeparationConstraints(spheres.begin());
        else if (sdkCloth->HasSeparationConstraints())
            sdkCloth->SetSeparationConstraints(nullptr);
    }
    // The skinned buffer is also the destination, hence the cast. The pointers are kept until
    // WriteBack uses them, so the buffer must stay valid until then.
    outputPositions = static_cast<uint8_t*>(const_cast<void*>(positions));
    outputNormals = static_cast<uint8_t*>(const_cast<void*>(normals));
    outputStride = stride;
    // Colliders and root may have moved since the last frame, so the positions are made anew while
    // the capsule indices are reused.
    RebuildCollisionSpheres();
    if (collisionSpheres.size() > 0)
    {
        sdkCloth->SetCollisionSpheres(reinterpret_cast<const PhysicsClothSphere*>(collisionSpheres.begin()),
                                      collisionSpheres.size());
        for (uint32_t c = 0; c + 1 < capsuleIndices.size(); c += 2)
            sdkCloth->AddCollisionCapsule(capsuleIndices[c], capsuleIndices[c + 1]);
    }
}

void Cloth::WriteBack()
{
    if (!outputPositions || !sdkCloth || !GetEnabled())
        return;
    const PhysicsClothParticle* particles = sdkCloth->LockParticleData();
    // The constraint centres are the skinned positions stored by TakeSkinnedVertices. A weight of
    // 0.25 gives a quarter of the simulated position and three quarters of the skinned one.
    const PhysicsClothSphere* centres =
        blendWeight != 1.0f && sdkCloth->HasMotionConstraints() ? sdkCloth->GetMotionConstraints() : nullptr;
    for (int32_t v = 0; v < vertexCount; ++v)
    {
        const uint16_t p = vertexToParticle[uint32_t(v)];
        Vector3 position = particles[p].position;
        if (centres)
            position = position * blendWeight + centres[p].centre * (1.0f - blendWeight);
        // The blended position is kept because ComputeParticleNormals reads it below, so the
        // normals fit the surface that is written out.
        particlePositions[p] = position;
        std::memcpy(outputPositions + size_t(v) * size_t(outputStride), &position, sizeof(Vector3));
    }
    if (outputNormals)
    {
        ComputeParticleNormals();
        // Vertices that share a particle get the same normal, which keeps shading smooth across
        // them.
        for (int32_t v = 0; v < vertexCount; ++v)
            std::memcpy(outputNormals + size_t(v) * size_t(outputStride),
                        &particleNormals[vertexToParticle[uint32_t(v)]], sizeof(Vector3));
    }
    sdkCloth->UnlockParticleData();
    SetBoundsFromSdk();
}

// Works from particlePositions and triangles as they stand, so callers bring those up to date
// first.
void Cloth::ComputeParticleNormals()
{
    particleNormals.ResizeUninitialized(particlePositions.size());
    for (Vector3& n : particleNormals)
        n = Vector3::Zero;
    for (uint32_t t = 0; t + 2 < triangles.size(); t += 3)
    {
        const uint16_t a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
        // An index past the positions would read outside the array, so such a triangle adds
        // nothing.
        if (a >= particlePositions.size() || b >= particlePositions.size() || c >= particlePositions.size())
            continue;
        // The cross product is left unnormalised: its length is twice the triangle's area, so
        // larger triangles weigh more. Corners (0,0,0), (1,0,0) and (0,1,0) add (0,0,1).
        const Vector3 face = Cross(particlePositions[b] - particlePositions[a], particlePositions[c] - particlePositions[a]);
        particleNormals[a] += face;
        particleNormals[b] += face;
        particleNormals[c] += face;
    }
    for (Vector3& n : particleNormals)
    {
        const float length = n.Magnitude();
        // A particle in no triangle, or one whose faces cancel out, gets a zero normal instead of
        // a division by almost nothing.
        n = length > kClothNormalEpsilon ? n / length : Vector3::Zero;
    }
}
