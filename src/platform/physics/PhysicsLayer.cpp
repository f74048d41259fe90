/*
 * Runs rigid-body physics on Bullet behind the layer's own interfaces. A foundation supplies the
 * allocator and error reports, the SDK object makes materials, scenes and actors, and an actor
 * wraps one Bullet body whose simulated shapes sit in two nested compounds. Simulate hands one
 * task to the dispatcher; the task moves kinematic bodies, steps the world and turns contact
 * manifolds into reports, which FetchResults passes to the callback on the calling thread. A
 * second Simulate is refused until a fetch has ended the step. The foundation must outlive what
 * was made from it, since its allocator frees the blocks.
 */
#include "platform/physics/PhysicsLayer.h"
#include "platform/physics/BulletAligned.h"
#include "platform/physics/BulletConversions.h"
#include "platform/physics/PhysicsLayerAccess.h"
#include "platform/physics/PhysicsMeshAccess.h"
#include "platform/physics/PhysicsJointHooks.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btAlignedObjectArray.h>
#include <LinearMath/btHashMap.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <new>
#include <utility>

namespace
{

// Names the kind of creation that is forced to fail. The value stays in force until
// SetPhysicsLayerFailure changes it; MakeActor, CreatePhysicsFoundation, CreatePhysicsSdk and
// InitPhysicsExtensions compare against it and return null or false before they build anything.
PhysicsLayerFailure s_Failure = PhysicsLayerFailure::None;
bool s_ExtensionsOpen = false;

// Where a fetch waits for its step; shared by every scene and never freed.
std::mutex s_StepMutex;
// One condition variable serves all scenes, so a wake-up may belong to another scene's step.
// Waiters therefore wait with a predicate on their own task's done flag and go back to sleep when
// it is still false.
std::condition_variable s_StepDone;

// Bullet's aligned allocation hook has no user data: it reaches the live
// foundation's allocator through this pointer, set while a foundation lives.
PhysicsLayerAllocator* s_Allocator = nullptr;

// Bullet asks for 16-byte alignment throughout, which every block has.
void* BulletAllocate(size_t size, int alignment)
{
    (void)alignment;
    // The hook dereferences the pointer without a test, so Bullet may allocate through it only
    // between CreatePhysicsFoundation and the foundation's Release. A Bullet object that outlived
    // the foundation could not be freed through this allocator any more.
    return s_Allocator->Allocate(size, "Bullet", __FILE__, __LINE__);
}

void BulletFree(void* block)
{
    if (block)
        s_Allocator->Deallocate(block);
}

// Bullet's own objects go through its aligned hook (MakeAligned), and so
// through the allocator too; layer objects come from the allocator directly.
template <class T, class... Args> T* Make(PhysicsLayerAllocator& allocator, Args&&... args)
{
    void* block = allocator.Allocate(sizeof(T), "PhysicsLayer", __FILE__, __LINE__);
    // A failed allocation gives null and no constructor runs. Constructors here cannot report
    // failure themselves, so types with fallible set-up (scenes, actors) have an IsValid that the
    // caller tests after Make, followed by Unmake when it is false.
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

// The counterpart of Make: runs the destructor, then returns the block to the same allocator. The
// allocator comes in as an argument because the object may hold the last handy reference to it;
// callers that unmake themselves fetch that reference first. Null is accepted and ignored.
template <class T> void Unmake(PhysicsLayerAllocator& allocator, T* object)
{
    if (!object)
        return;
    object->~T();
    allocator.Deallocate(object);
}

// A growable list of pointers in the allocator's blocks.
template <class T> class PointerList
{
public:
    explicit PointerList(PhysicsLayerAllocator& allocator) : m_Allocator(allocator) {}
    ~PointerList()
    {
        if (m_Items)
            m_Allocator.Deallocate(m_Items);
    }
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;

    // Appends in amortised constant time, doubling the block when it is full: capacities run 8,
    // 16, 32. On a failed allocation the list is left exactly as it was and false comes back, so
    // the caller still owns the item and has to dispose of it.
    bool PushBack(T* item)
    {
        if (m_Count == m_Capacity)
        {
            const uint32_t capacity = m_Capacity ? m_Capacity * 2 : 8;
            auto* items =
                static_cast<T**>(m_Allocator.Allocate(capacity * sizeof(T*), "PointerList", __FILE__, __LINE__));
            if (!items)
                return false;
            if (m_Items)
            {
                // The items are plain pointers, so copying bytes is enough. The old block is given
                // back only after the copy, and the members change after that, which keeps the
                // list whole if the allocation above fails.
                std::memcpy(items, m_Items, m_Count * sizeof(T*));
                m_Allocator.Deallocate(m_Items);
            }
            m_Items = items;
            m_Capacity = capacity;
        }
        m_Items[m_Count++] = item;
        return true;
    }
    // Removes the first entry equal to the item and keeps the order of the rest; an unknown item
    // is ignored. The search is linear from the front. Later indices drop by one, so a loop that
    // removes while it walks should go from the end or reread Size, as the release loops do.
    void Remove(T* item)
    {
        for (uint32_t i = 0; i < m_Count; ++i)
        {
            if (m_Items[i] == item)
            {
                // Closes the gap by shifting the tail down. With five items and i = 1, three
                // pointers move from slots 2 to 4 into slots 1 to 3; for the last item the length
                // is zero and nothing moves. The ranges overlap, hence memmove and not memcpy.
                std::memmove(m_Items + i, m_Items + i + 1, (m_Count - i - 1) * sizeof(T*));
                --m_Count;
                return;
            }
        }
    }
    uint32_t Size() const { return m_Count; }
    T* operator[](uint32_t i) const { return m_Items[i]; }

private:
    PhysicsLayerAllocator& m_Allocator;
    T** m_Items = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = 0;
};

// ---- foundation ---------------------------------------------------------------------------------------

class FoundationImpl final : public PhysicsFoundation
{
public:
    FoundationImpl(PhysicsLayerAllocator& allocator, PhysicsLayerErrorReporter& reporter)
        : m_Allocator(allocator), m_Reporter(reporter)
    {
    }
    // The mask is atomic because errors may be reported from a step's thread while another thread
    // changes the level. Relaxed order is enough, as no other data is published through it.
    void SetErrorLevel(uint32_t mask) override { m_Mask.store(mask, std::memory_order_relaxed); }
    uint32_t GetErrorLevel() const override { return m_Mask.load(std::memory_order_relaxed); }
    void ReportError(int32_t code, const char* message, const char* file, int line) override
    {
        // Codes are treated as bits: a report passes when it shares at least one bit with the
        // mask. A mask of 0 silences the reporter, and the initial mask lets through any non-zero
        // code.
        if (uint32_t(code) & GetErrorLevel())
            m_Reporter.Report(code, message, file, line);
    }
    PhysicsLayerAllocator& GetAllocator() override { return m_Allocator; }
    void Release() override;

private:
    PhysicsLayerAllocator& m_Allocator;
    PhysicsLayerErrorReporter& m_Reporter;
    std::atomic<uint32_t> m_Mask{0xFFFFFFFFu};
};

FoundationImpl* s_Foundation = nullptr;

// Ends the one live foundation and makes room for another. Bullet's hook is reset and the global
// allocator pointer cleared, so objects made by Bullet's aligned allocation must be gone by now.
void FoundationImpl::Release()
{
    // Taken before Unmake, because the member reference dies with the object while the allocator
    // itself is still needed to free the block.
    PhysicsLayerAllocator& allocator = m_Allocator;
    s_Foundation = nullptr;
    Unmake(allocator, this);
    btAlignedAllocSetCustomAligned(nullptr, nullptr);
    s_Allocator = nullptr;
}

// ---- materials ----------------------------------------------------------------------------------------

class SdkImpl;

// A set of surface values that shapes point to without owning. CombineContactMaterials reads them
// at the contact points during a step, so a change between steps shows in the contacts processed
// later without the shapes being told. The SDK object lists each material and releases the ones
// still left when it is released itself.
class MaterialImpl final : public PhysicsMaterial
{
public:
    MaterialImpl(SdkImpl& sdk, float s, float d, float r)
        : m_Sdk(sdk), m_Static(s), m_Dynamic(d), m_Restitution(r)
    {
    }
    float GetStaticFriction() const override { return m_Static; }
    float GetDynamicFriction() const override { return m_Dynamic; }
    float GetRestitution() const override { return m_Restitution; }
    void SetStaticFriction(float value) override { m_Static = value; }
    void SetDynamicFriction(float value) override { m_Dynamic = value; }
    void SetRestitution(float value) override { m_Restitution = value; }
    int32_t GetFrictionCombineMode() const override { return m_FrictionCombine; }
    void SetFrictionCombineMode(int32_t code) override { m_FrictionCombine = code; }
    int32_t GetRestitutionCombineMode() const override { return m_RestitutionCombine; }
    void SetRestitutionCombineMode(int32_t code) override { m_RestitutionCombine = code; }
    uint32_t GetFlags() const override { return m_Flags; }
    void SetFlag(uint32_t flag, bool on) override { m_Flags = on ? (m_Flags | flag) : (m_Flags & ~flag); }
    void Release() override;

private:
    SdkImpl& m_Sdk;
    float m_Static;
    float m_Dynamic;
    float m_Restitution;
    int32_t m_FrictionCombine = kPhysicsCombineAverage;
    int32_t m_RestitutionCombine = kPhysicsCombineAverage;
    uint32_t m_Flags = 0;
};

// ---- shapes and actors --------------------------------------------------------------------------------

class SceneImpl;
class ActorImpl;
class SdkImpl;

// What a collision object in the world stands for: an actor's body (its
// simulated shapes) or one shape of its own (triggers and query-only shapes).
constexpr int kObjectIsBody = 0;
// Stored as the collision object's user index and decides how its user pointer is cast: ActorImpl
// for a body, ShapeImpl for a shape. The two must be set together, since a wrong index would cast
// the pointer to the wrong class.
constexpr int kObjectIsShape = 1;

// The actor's shapes: grows its box at once when a child moves, instead of
// measuring every child again.
class LayerCompound final : public btCompoundShape
{
public:
    void MoveChild(int index, const btTransform& local)
    {
        // The last argument tells Bullet not to recompute the compound's box, which would visit
        // the children one by one. The box is widened by hand below, so it stays conservative but
        // does not shrink. A sphere of radius 1 moved from x = 0 to x = 5 turns the range -1..1
        // into -1..6.
        updateChildTransform(index, local, false);
        btVector3 lo, hi;
        getChildShape(index)->getAabb(local, lo, hi);
        m_localAabbMin.setMin(lo);
        m_localAabbMax.setMax(hi);
    }
};

// One collision shape of an actor. It owns its Bullet geometry and, while it does not simulate, a
// collision object of its own; a simulating shape is instead a child of the actor's compound.
// Changes that affect the body (flags, pose, geometry, material, filter data) are passed to the
// actor, which keeps the compound, the mass sums and the broad phase in step with them.
class ShapeImpl final : public PhysicsShape
{
public:
    ShapeImpl(ActorImpl& actor, btCollisionShape* geometry, PhysicsGeometryType type, PhysicsMaterial& material)
        : m_Actor(actor), m_Geometry(geometry), m_Type(type), m_Material(&material)
    {
        m_LocalPose.q = Quaternion::Identity();
        // The compound's child-pair test finds the shape through its geometry.
        geometry->setUserPointer(this);
    }
    ~ShapeImpl()
    {
        // The collision object goes before the geometry it points to. By this time the actor has
        // taken the object out of the world, or the world has let go of the actor altogether.
        UnmakeAligned(m_Own);
        UnmakeAligned(m_Geometry);
    }
    void SetSimulationFilterData(const PhysicsFilterData& data) override;
    PhysicsFilterData GetSimulationFilterData() const override { return m_Simulation; }
    void SetQueryFilterData(const PhysicsFilterData& data) override { m_Query = data; }
    PhysicsFilterData GetQueryFilterData() const override { return m_Query; }
    uint32_t GetSimulationFilterSetCount() const override { return m_SetCount; }
    PhysicsGeometryType GetGeometryType() const override { return m_Type; }
    PhysicsActor* GetActor() const override;
    uint32_t GetFlags() const override { return m_Flags; }
    void SetFlags(uint32_t flags) override;
    PhysicsPose GetLocalPose() const override { return m_LocalPose; }
    void SetLocalPose(const PhysicsPose& pose) override;
    float GetContactOffset() const override { return m_ContactOffset; }
    void SetContactOffset(float offset) override { m_ContactOffset = offset; }
    float GetRestOffset() const override { return m_RestOffset; }
    void SetRestOffset(float offset) override { m_RestOffset = offset; }
    PhysicsMaterial* GetMaterial() const override { return m_Material; }
    void SetMaterial(PhysicsMaterial& material) override;
    bool GetBoxGeometry(Vector3& halfExtents) const override
    {
        if (m_Type != PhysicsGeometryType::Box)
            return false;
        // Bullet's box stores its half extents less the collision margin. Asking for them with the
        // margin gives back the size that was passed in at creation.
        halfExtents = FromBt(static_cast<const btBoxShape*>(m_Geometry)->getHalfExtentsWithMargin());
        return true;
    }
    bool SetBoxGeometry(const Vector3& halfExtents) override;
    bool GetSphereGeometry(float& radius) const override
    {
        if (m_Type != PhysicsGeometryType::Sphere)
            return false;
        radius = float(static_cast<const btSphereShape*>(m_Geometry)->getRadius());
        return true;
    }
    bool SetSphereGeometry(float radius) override;
    bool GetCapsuleGeometry(float& radius, float& halfHeight) const override
    {
        if (m_Type != PhysicsGeometryType::Capsule)
            return false;
        const auto* capsule = static_cast<const btCapsuleShapeX*>(m_Geometry);
        radius = float(capsule->getRadius());
        halfHeight = float(capsule->getHalfHeight());
        return true;
    }
    bool SetCapsuleGeometry(float radius, float halfHeight) override;
    bool GetMeshGeometry(PhysicsMesh*& mesh, Vector3& scale) const override
    {
        if (m_Type != PhysicsGeometryType::ConvexMesh && m_Type != PhysicsGeometryType::TriangleMesh)
            return false;
        mesh = GetLayerMeshOfGeometry(m_Geometry, scale);
        return mesh != nullptr;
    }
    bool SetMeshGeometry(PhysicsMesh& mesh, const Vector3& scale) override;
    void GetWorldBounds(float inflation, Vector3& outMin, Vector3& outMax) const override;
    uint32_t Raycast(const Vector3& origin, const Vector3& unitDirection, float maxDistance, uint32_t hitFlags,
                     uint32_t maxHits, PhysicsRaycastHit* hits) const override;

    btCollisionShape* GetGeometry() const { return m_Geometry; }
    // Hands back the old geometry, which the caller frees.
    btCollisionShape* SwapGeometry(btCollisionShape* geometry)
    {
        // The user pointer has to move to the new geometry with the swap: contact reports, the
        // child-pair test and material combining find the ShapeImpl through it. The old geometry
        // is returned alive because the world may still refer to it until the actor has cleaned
        // its pairs.
        btCollisionShape* old = m_Geometry;
        m_Geometry = geometry;
        geometry->setUserPointer(this);
        return old;
    }
    bool IsTrigger() const { return (m_Flags & kPhysicsShapeTrigger) != 0; }
    uint32_t GetFilterAttributes() const { return IsTrigger() ? kPhysicsFilterAttributeTrigger : 0u; }
    ActorImpl& GetActorImpl() const { return m_Actor; }
    void AssignLocalPose(const PhysicsPose& pose) { m_LocalPose = pose; }
    // A trigger does not simulate even when its simulation flag is set. This is the single test
    // for where a shape lives: true means a child of the actor's compound, false means a collision
    // object of its own.
    bool Simulates() const { return (m_Flags & kPhysicsShapeSimulation) && !(m_Flags & kPhysicsShapeTrigger); }
    btTransform GetWorldTransform() const;
    // The shape's own collision object while it does not simulate.
    btCollisionObject* GetOwnObject() const { return m_Own; }
    void SetOwnObject(btCollisionObject* object) { m_Own = object; }
    // Its volume, for sharing out an actor's mass, and its inertia per unit
    // mass along its own axes; the geometry does not change.
    btScalar GetVolume() const { return m_Volume; }
    const btVector3& GetUnitInertia() const { return m_UnitInertia; }
    void MeasureGeometry();

private:
    ActorImpl& m_Actor;
    btCollisionShape* m_Geometry;
    PhysicsGeometryType m_Type;
    PhysicsMaterial* m_Material;
    btCollisionObject* m_Own = nullptr;
    PhysicsPose m_LocalPose;
    uint32_t m_Flags = kPhysicsShapeSimulation | kPhysicsShapeQuery | kPhysicsShapeVisualization;
    float m_ContactOffset = 0.02f;
    float m_RestOffset = 0.0f;
    PhysicsFilterData m_Simulation;
    PhysicsFilterData m_Query;
    uint32_t m_SetCount = 0;
    btScalar m_Volume = 0;
    btVector3 m_UnitInertia = btVector3(0, 0, 0);
};

// One Bullet body and the shapes attached to it. The body's frame is the centre of mass, so poses
// are converted on the way in and out: body = actor x m_CMass. Shapes are children of an inner
// compound in the actor's frame, and the outer compound shifts that whole inner one to the centre
// of mass. Adding, moving or replacing shapes updates running mass sums, but mass, inertia and
// centre change only through the mass setters.
class ActorImpl final : public PhysicsActor
{
public:
    ActorImpl(SdkImpl& sdk, uint32_t kind, const PhysicsPose& pose);
    ~ActorImpl();
    bool IsValid() const { return m_Body != nullptr; }
    uint32_t GetKind() const override { return m_Kind; }
    PhysicsShape* CreateSphereShape(float radius, PhysicsMaterial& material) override
    {
        return AddShape(MakeAligned<btSphereShape>(btScalar(radius)), PhysicsGeometryType::Sphere, material);
    }
    PhysicsShape* CreateBoxShape(const Vector3& halfExtents, PhysicsMaterial& material) override
    {
        return AddShape(MakeAligned<btBoxShape>(ToBt(halfExtents)), PhysicsGeometryType::Box, material);
    }
    PhysicsShape* CreateCapsuleShape(float radius, float halfHeight, PhysicsMaterial& material) override
    {
        // Bullet's capsule takes the full distance between the centres of its two end spheres, the
        // layer takes half of it. A halfHeight of 1.5 is passed as 3, and getHalfHeight later
        // gives 1.5 again. The X variant lays the capsule along its local X axis.
        return AddShape(MakeAligned<btCapsuleShapeX>(btScalar(radius), btScalar(2) * btScalar(halfHeight)),
                        PhysicsGeometryType::Capsule, material);
    }
    PhysicsShape* CreateMeshShape(PhysicsMesh& mesh, const Vector3& scale, const Quaternion& rotation,
                                  PhysicsMaterial& material) override
    {
        return AddShape(MakeLayerMeshGeometry(mesh, scale, rotation), mesh.GetGeometryType(), material);
    }
    // A shape of geometry made elsewhere in the layer (height fields).
    PhysicsShape* AttachGeometry(btCollisionShape* geometry, PhysicsGeometryType type, PhysicsMaterial& material)
    {
        return AddShape(geometry, type, material);
    }
    // Puts new geometry in the shape's place, keeping pose, flags and records.
    bool ReplaceGeometry(ShapeImpl& shape, btCollisionShape* geometry);
    void DetachShape(PhysicsShape& shape, bool wakeTouching) override;
    PhysicsScene* GetScene() const override;
    uint32_t GetShapeCount() const override { return m_Shapes.Size(); }
    uint32_t GetShapes(PhysicsShape** buffer, uint32_t capacity, uint32_t start) const override
    {
        // Copies from index start until the buffer is full or the shapes run out, and returns how
        // many were written. A start at or past the end gives 0. Callers with a small buffer page
        // through by raising start by the count returned.
        uint32_t copied = 0;
        for (uint32_t i = start; i < m_Shapes.Size() && copied < capacity; ++i)
            buffer[copied++] = m_Shapes[i];
        return copied;
    }
    Vector3 GetPosition() const override { return GetGlobalPose().p; }
    void SetPosition(const Vector3& position) override
    {
        PhysicsPose pose = GetGlobalPose();
        pose.p = position;
        SetGlobalPose(pose, false);
    }
    bool IsSleeping() const override { return m_Body->getActivationState() == ISLAND_SLEEPING; }
    void PutToSleep() override
    {
        if (m_Kind == kPhysicsActorDynamic)
        {
            // Velocities and gathered forces are cleared first, so that the body does not resume
            // an old motion when something wakes it later.
            m_Body->setLinearVelocity(btVector3(0, 0, 0));
            m_Body->setAngularVelocity(btVector3(0, 0, 0));
            m_Body->clearForces();
            m_Body->setActivationState(ISLAND_SLEEPING);
        }
    }
    void WakeUp() override
    {
        if (m_Kind == kPhysicsActorDynamic && !IsKinematic())
            m_Body->activate(true);
    }
    void Release() override;
    bool IsReleasing() const { return m_Releasing; }

    // Undoes the shift to the centre of mass. With m_CMass at (0, 1, 0) and no rotation, a body at
    // (5, 1, 0) means an actor at (5, 0, 0). Code that sets the body's transform must apply the
    // forward product with the same m_CMass, or the actor appears to jump.
    PhysicsPose GetGlobalPose() const override { return FromBt(m_Body->getWorldTransform() * ToBt(m_CMass).inverse()); }
    void SetGlobalPose(const PhysicsPose& pose, bool wake) override;
    uint32_t GetActorFlags() const override { return m_ActorFlags; }
    void SetActorFlag(uint32_t flag, bool on) override;
    uint32_t GetRigidBodyFlags() const override { return m_RigidBodyFlags; }
    void SetRigidBodyFlag(uint32_t flag, bool on) override;
    Vector3 GetLinearVelocity() const override { return FromBt(m_Body->getLinearVelocity()); }
    void SetLinearVelocity(const Vector3& velocity, bool wake) override
    {
        if (!IsMoving())
            return;
        m_Body->setLinearVelocity(ToBt(velocity));
        // A zero velocity does not wake a sleeping body, even when the caller asks for it:
        // stopping something that rests should not bring it back into the simulation.
        WakeIf(wake && !(velocity == Vector3::Zero));
    }
    Vector3 GetAngularVelocity() const override { return FromBt(m_Body->getAngularVelocity()); }
    void SetAngularVelocity(const Vector3& velocity, bool wake) override
    {
        if (!IsMoving())
            return;
        m_Body->setAngularVelocity(ToBt(velocity));
        WakeIf(wake && !(velocity == Vector3::Zero));
    }
    void AddForce(const Vector3& force, int32_t mode, bool wake) override;
    void AddTorque(const Vector3& torque, int32_t mode, bool wake) override;
    Vector3 GetPendingForce() const override { return FromBt(m_Body->getTotalForce()); }
    Vector3 GetPendingTorque() const override { return FromBt(m_Body->getTotalTorque()); }
    void SetKinematicTarget(const PhysicsPose& target) override
    {
        // Targets are accepted only by a kinematic actor that is in a scene; otherwise the call
        // does nothing. The target is held until the next step begins, when MoveToTarget uses it
        // up, so GetKinematicTarget returns false from then on. A second target before that step
        // replaces the first.
        if (!IsKinematic() || !m_Scene)
            return;
        m_Target = target;
        m_HasTarget = true;
    }
    bool GetKinematicTarget(PhysicsPose& out) const override
    {
        if (!m_HasTarget)
            return false;
        out = m_Target;
        return true;
    }
    float GetLinearDamping() const override { return m_LinearDamping; }
    void SetLinearDamping(float damping) override
    {
        m_LinearDamping = damping;
        m_Body->setDamping(btScalar(m_LinearDamping), btScalar(m_AngularDamping));
    }
    float GetAngularDamping() const override { return m_AngularDamping; }
    void SetAngularDamping(float damping) override
    {
        m_AngularDamping = damping;
        m_Body->setDamping(btScalar(m_LinearDamping), btScalar(m_AngularDamping));
    }
    float GetMaxAngularVelocity() const override { return m_MaxAngularVelocity; }
    void SetMaxAngularVelocity(float value) override { m_MaxAngularVelocity = value; }
    float GetSleepThreshold() const override { return m_SleepThreshold; }
    void SetSleepThreshold(float threshold) override;
    void GetSolverIterationCounts(uint32_t& position, uint32_t& velocity) const override
    {
        position = m_PositionIterations;
        velocity = m_VelocityIterations;
    }
    void SetSolverIterationCounts(uint32_t position, uint32_t velocity) override
    {
        m_PositionIterations = position;
        m_VelocityIterations = velocity;
    }
    float GetMinCcdAdvanceCoefficient() const override { return m_MinCcdAdvance; }
    void SetMinCcdAdvanceCoefficient(float value) override { m_MinCcdAdvance = value; }
    PhysicsPose GetCMassLocalPose() const override { return m_CMass; }
    void SetCMassLocalPose(const PhysicsPose& pose) override;
    float GetMass() const override { return m_Mass; }
    void SetMass(float mass) override
    {
        if (m_Kind != kPhysicsActorDynamic)
            return;
        m_Mass = mass;
        ApplyMass();
    }
    Vector3 GetMassSpaceInertiaTensor() const override { return m_Inertia; }
    void SetMassSpaceInertiaTensor(const Vector3& inertia) override
    {
        if (m_Kind != kPhysicsActorDynamic)
            return;
        m_Inertia = inertia;
        ApplyMass();
    }
    void SetMassAndUpdateInertia(float mass, const Vector3* massLocalPosition) override;

    // The simulation record of the first simulated shape stands for the
    // body in the broad phase's pair filter.
    uint32_t GetSimulatedCount() const { return m_SimulatedCount; }
    const ShapeImpl* GetFirstSimulatedShape() const
    {
        for (uint32_t i = 0; i < m_Shapes.Size(); ++i)
            if (m_Shapes[i]->Simulates())
                return m_Shapes[i];
        return nullptr;
    }
    void Refilter();
    btRigidBody* GetBody() const { return m_Body; }
    SceneImpl* GetSceneImpl() const { return m_Scene; }
    void SetSceneImpl(SceneImpl* scene) { m_Scene = scene; }
    bool IsKinematic() const { return m_RigidBodyFlags & kPhysicsRigidBodyKinematic; }
    bool IsMoving() const { return m_Kind == kPhysicsActorDynamic && !IsKinematic(); }
    bool IsAwakeBody() const { return IsMoving() && m_Body->isActive(); }
    // The step moves a kinematic actor to its target first.
    void MoveToTarget();
    // Shapes with their own objects follow the body.
    void SyncOwnObjects();
    // Into and out of the scene's world.
    void EnterWorld(btDiscreteDynamicsWorld& world);
    // Needs m_Scene still set, because lost touches are recorded through it. RemoveActor therefore
    // calls this before it clears the actor's scene.
    void LeaveWorld(btDiscreteDynamicsWorld& world, bool wakeTouching);
    // A shape whose simulation flag changed moves between the body's compound
    // and an object of its own.
    void PlaceShape(ShapeImpl& shape);
    void UpdateShapeTransform(ShapeImpl& shape);
    // A new local pose, with the mass sums kept in step.
    void MoveShape(ShapeImpl& shape, const PhysicsPose& pose)
    {
        // The sums must lose exactly what was added for this shape, so its terms are subtracted
        // while the old pose is still in place and added again under the new one. Assigning the
        // pose first would leave the old contribution behind.
        if (shape.Simulates())
            AddMassTerms(shape, btScalar(-1));
        shape.AssignLocalPose(pose);
        if (shape.Simulates())
            AddMassTerms(shape, btScalar(1));
        UpdateShapeTransform(shape);
    }
    void MaterialChanged();
    uint32_t GetPositionIterations() const { return m_PositionIterations; }
    PhysicsLayerAllocator& GetAllocator();
    void WakeTouching();

private:
    PhysicsShape* AddShape(btCollisionShape* geometry, PhysicsGeometryType type, PhysicsMaterial& material);
    btTransform ChildTransform(const ShapeImpl& shape) const { return ToBt(shape.GetLocalPose()); }
    // Finds the shape's place in the inner compound by comparing geometry pointers, from the last
    // child back. The index must be looked up each time, as removing a child can reorder the
    // others. The result is -1 for a shape that does not simulate.
    int ChildIndexOf(const ShapeImpl& shape) const
    {
        for (int i = m_Compound->getNumChildShapes() - 1; i >= 0; --i)
            if (m_Compound->getChildShape(i) == shape.GetGeometry())
                return i;
        return -1;
    }
    // The outer compound holds the shapes in the actor's frame, placed so that
    // the body's frame sits at the centre of mass.
    void PlaceShapesAboutCentre()
    {
        // The child's transform is the inverse of the centre-of-mass pose, which cancels the
        // m_CMass contained in the body's transform: body x inverse(m_CMass) is the actor's frame
        // again. The true makes the outer compound recompute its box from the inner one, so this
        // must also follow changes to the inner compound's children.
        m_Outer->updateChildTransform(0, ToBt(m_CMass).inverse(), true);
    }
    // Running sums over the simulated shapes for the mass properties: volume,
    // volume-weighted position, and the volume-weighted inertia per unit mass
    // about the actor's origin.
    void AddMassTerms(const ShapeImpl& shape, btScalar sign);
    void ClearMassTerms();
    void ApplyMass();
    void WakeIf(bool wake)
    {
        // Waking is asked for by callers but happens only in a scene and only for a dynamic body
        // that is not kinematic. Outside a scene the request is dropped, not remembered.
        if (wake && m_Scene && IsMoving())
            m_Body->activate(true);
    }
    void AddOwnObject(ShapeImpl& shape);
    void RemoveOwnObject(ShapeImpl& shape);

    SdkImpl& m_Sdk;
    SceneImpl* m_Scene = nullptr;
    uint32_t m_Kind;
    LayerCompound* m_Compound = nullptr;
    btCompoundShape* m_Outer = nullptr;
    btRigidBody* m_Body = nullptr;
    uint32_t m_SimulatedCount = 0;
    // Shapes with collision objects of their own (triggers, query-only shapes).
    uint32_t m_OwnObjectCount = 0;
    btScalar m_SumVolume = 0;
    btVector3 m_SumPosition = btVector3(0, 0, 0);
    btMatrix3x3 m_SumTensor = btMatrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0);
    PointerList<ShapeImpl> m_Shapes;
    PhysicsPose m_CMass;
    PhysicsPose m_Target;
    bool m_HasTarget = false;
    float m_Mass = 1.0f;
    Vector3 m_Inertia = Vector3(1.0f, 1.0f, 1.0f);
    uint32_t m_ActorFlags = 0;
    uint32_t m_RigidBodyFlags = 0;
    float m_LinearDamping = 0.0f;
    float m_AngularDamping = 0.05f;
    float m_MaxAngularVelocity = 7.0f;
    float m_SleepThreshold = 0.005f;
    float m_MinCcdAdvance = 0.15f;
    uint32_t m_PositionIterations = 4;
    uint32_t m_VelocityIterations = 1;
    bool m_Releasing = false;
};

void ShapeImpl::SetSimulationFilterData(const PhysicsFilterData& data)
{
    // Stores the record, counts the set, and drops the actor's cached pair work, since collision
    // algorithms and manifolds built under the old record may join shapes that the filter now
    // keeps apart.
    m_Simulation = data;
    ++m_SetCount;
    m_Actor.Refilter();
}

PhysicsActor* ShapeImpl::GetActor() const
{
    return &m_Actor;
}

void ShapeImpl::SetFlags(uint32_t flags)
{
    // Compares the state before and after the assignment, because two flags together decide
    // whether the shape simulates. Turning a trigger into a query-only shape leaves both sides
    // false, and the shape keeps its own collision object.
    const bool simulated = Simulates();
    m_Flags = flags;
    if (simulated != Simulates())
        m_Actor.PlaceShape(*this);
}

void ShapeImpl::SetLocalPose(const PhysicsPose& pose)
{
    m_Actor.MoveShape(*this, pose);
}

void ShapeImpl::SetMaterial(PhysicsMaterial& material)
{
    m_Material = &material;
    m_Actor.MaterialChanged();
}

btTransform ShapeImpl::GetWorldTransform() const
{
    return ToBt(m_Actor.GetGlobalPose()) * ToBt(m_LocalPose);
}

void ShapeImpl::GetWorldBounds(float inflation, Vector3& outMin, Vector3& outMax) const
{
    btVector3 lo, hi;
    m_Geometry->getAabb(GetWorldTransform(), lo, hi);
    // Inflation is a factor on the box's size about its centre, not a distance. Bounds of 0 to 2
    // with a factor of 1.01 have centre 1 and half size 1.01, and come out as -0.01 to 2.01; a
    // factor of 1 leaves them as they are.
    const btVector3 centre = (lo + hi) * btScalar(0.5);
    const btVector3 half = (hi - lo) * btScalar(0.5 * inflation);
    outMin = FromBt(centre - half);
    outMax = FromBt(centre + half);
}

bool ShapeImpl::SetBoxGeometry(const Vector3& halfExtents)
{
    if (m_Type != PhysicsGeometryType::Box)
        return false;
    return m_Actor.ReplaceGeometry(*this, MakeAligned<btBoxShape>(ToBt(halfExtents)));
}

bool ShapeImpl::SetSphereGeometry(float radius)
{
    if (m_Type != PhysicsGeometryType::Sphere)
        return false;
    return m_Actor.ReplaceGeometry(*this, MakeAligned<btSphereShape>(btScalar(radius)));
}

bool ShapeImpl::SetCapsuleGeometry(float radius, float halfHeight)
{
    if (m_Type != PhysicsGeometryType::Capsule)
        return false;
    return m_Actor.ReplaceGeometry(
        *this, MakeAligned<btCapsuleShapeX>(btScalar(radius), btScalar(2) * btScalar(halfHeight)));
}

bool ShapeImpl::SetMeshGeometry(PhysicsMesh& mesh, const Vector3& scale)
{
    // A shape keeps its kind for life: a convex shape takes only a convex mesh and a triangle
    // shape only a triangle mesh. The new geometry is built without a rotation of its own,
    // whatever rotation the shape was created with.
    if ((m_Type != PhysicsGeometryType::ConvexMesh && m_Type != PhysicsGeometryType::TriangleMesh) ||
        mesh.GetGeometryType() != m_Type)
        return false;
    return m_Actor.ReplaceGeometry(*this, MakeLayerMeshGeometry(mesh, scale, Quaternion::Identity()));
}

void ShapeImpl::MeasureGeometry()
{
    // Triangle sets and height fields have no inertia (they never move under simulation).
    if (m_Type == PhysicsGeometryType::TriangleMesh || m_Type == PhysicsGeometryType::HeightField)
        m_UnitInertia.setValue(0, 0, 0);
    else
        m_Geometry->calculateLocalInertia(btScalar(1), m_UnitInertia);
    // The volume is used as a weight when an actor's mass is spread over its shapes, so it has to
    // be refreshed whenever the geometry changes and while no stale term of the shape is left in
    // the sums.
    switch (m_Type)
    {
    case PhysicsGeometryType::Sphere:
    {
        const btScalar r = static_cast<const btSphereShape*>(m_Geometry)->getRadius();
        m_Volume = btScalar(4.0 / 3.0 * SIMD_PI) * r * r * r;
        return;
    }
    case PhysicsGeometryType::Box:
    {
        const btVector3 h = static_cast<const btBoxShape*>(m_Geometry)->getHalfExtentsWithMargin();
        m_Volume = btScalar(8) * h.x() * h.y() * h.z();
        return;
    }
    case PhysicsGeometryType::Capsule:
    {
        const auto* capsule = static_cast<const btCapsuleShapeX*>(m_Geometry);
        const btScalar r = capsule->getRadius();
        const btScalar length = btScalar(2) * capsule->getHalfHeight();
        // A cylinder plus two half spheres, with pi r^2 taken out of both. For r = 1 and a length
        // of 2 that is pi x (2 + 4/3), about 10.47: 6.28 for the cylinder and 4.19 for the ends.
        m_Volume = SIMD_PI * r * r * (length + btScalar(4.0 / 3.0) * r);
        return;
    }
    default:
    {
        // Meshes and the remaining kinds are measured by their local bounding box, so a convex
        // mesh weighs in with its box's volume, which is an upper estimate. Dynamic actors with
        // mixed shapes therefore give meshes a larger share of the mass than their true volume
        // would.
        btTransform identity;
        identity.setIdentity();
        btVector3 lo, hi;
        m_Geometry->getAabb(identity, lo, hi);
        const btVector3 size = hi - lo;
        m_Volume = size.x() * size.y() * size.z();
        return;
    }
    }
}

uint32_t ShapeImpl::Raycast(const Vector3& origin, const Vector3& unitDirection, float maxDistance, uint32_t hitFlags,
                            uint32_t maxHits, PhysicsRaycastHit* hits) const
{
    // The negated comparison also rejects a NaN distance. A distance of zero is allowed. Unusable
    // input counts as a miss and leaves the hit buffer untouched.
    if (maxHits == 0 || !hits || !(maxDistance >= 0.0f))
        return 0;
    const btTransform pose = GetWorldTransform();
    // Nothing of the shape lies beyond its bounding sphere, and Bullet's casts
    // lose their precision on a segment of the largest float's length.
    btVector3 centre;
    btScalar radius;
    m_Geometry->getBoundingSphere(centre, radius);
    const btVector3 from = ToBt(origin);
    // The distance to the centre of the bounding sphere plus two radii and one unit more, so the
    // shortened ray still passes clean through the shape. With the centre 10 away and radius 1 the
    // ray is at most 13 long, even if the caller passed the largest float.
    const btScalar reach = (pose * centre - from).length() + radius * btScalar(2) + btScalar(1);
    const btScalar length = btMin(btScalar(maxDistance), reach);
    const btVector3 to = from + ToBt(unitDirection) * length;
    btCollisionObject probe;
    probe.setCollisionShape(m_Geometry);
    probe.setWorldTransform(pose);
    // Bullet's closest-hit callback forgets which triangle of a mesh it met.
    struct ClosestWithTriangle final : btCollisionWorld::ClosestRayResultCallback
    {
        using ClosestRayResultCallback::ClosestRayResultCallback;
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& found, bool normalInWorldSpace) override
        {
            // The callback can run several times as nearer hits turn up. Bullet reports to it only
            // hits closer than the best so far, so the last triangle stored belongs to the final
            // hit. Shapes without triangle information leave -1.
            triangle = found.m_localShapeInfo ? found.m_localShapeInfo->m_triangleIndex : -1;
            return ClosestRayResultCallback::addSingleResult(found, normalInWorldSpace);
        }
        int triangle = -1;
    } result(from, to);
    btTransform fromPose, toPose;
    fromPose.setIdentity();
    fromPose.setOrigin(from);
    toPose.setIdentity();
    toPose.setOrigin(to);
    btCollisionWorld::rayTestSingle(fromPose, toPose, &probe, m_Geometry, pose, result);
    if (!result.hasHit())
        return 0;
    // One hit at most is written, however large maxHits is, because the callback keeps the
    // closest. The record is reset first so that fields the cast does not fill carry their
    // defaults.
    PhysicsRaycastHit& hit = hits[0];
    hit = PhysicsRaycastHit();
    hit.shape = const_cast<ShapeImpl*>(this);
    hit.flags = hitFlags & (kPhysicsHitPosition | kPhysicsHitNormal | kPhysicsHitDistance | kPhysicsHitUv);
    hit.position = FromBt(result.m_hitPointWorld);
    hit.normal = FromBt(result.m_hitNormalWorld.normalized());
    // The fraction is relative to the shortened segment, so it is scaled by length and not by
    // maxDistance. A fraction of 0.25 on a 12-unit segment is a distance of 3. The result is in
    // world units because the direction is a unit vector.
    hit.distance = float(result.m_closestHitFraction * length);
    if (m_Type == PhysicsGeometryType::TriangleMesh && result.triangle >= 0)
    {
        hit.faceIndex = uint32_t(result.triangle);
        if (hitFlags & kPhysicsHitUv)
            GetLayerTriangleBarycentric(*m_Geometry, pose, result.triangle, result.m_hitPointWorld, hit.u, hit.v);
    }
    return 1;
}

// ---- scene --------------------------------------------------------------------------------------------

class SdkImpl;

bool ChildShapesInteract(const btCollisionShape* a, const btCollisionShape* b);
bool CombineContactMaterials(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int part0, int index0,
                             const btCollisionObjectWrapper* wrap1, int part1, int index1);

// Pairs the scene's filter never sees: two shapes of one actor, and two
// shapes of static actors.
bool ActorsCanTouch(const ActorImpl& a, const ActorImpl& b)
{
    // A kinematic actor is still of the dynamic kind, so it passes this test against a static one;
    // only static against static is ruled out here. The rule does not depend on the scene's filter
    // function.
    return &a != &b && (a.GetKind() == kPhysicsActorDynamic || b.GetKind() == kPhysicsActorDynamic);
}

// The scene filter's answer for two shapes; pairFlags is set when they interact.
bool ShapesInteract(PhysicsFilterFunction filter, const ShapeImpl& a, const ShapeImpl& b, uint32_t& pairFlags)
{
    // Decides a pair in a fixed order: the actor rule, then two triggers, then the scene's filter.
    // Without a filter the pair interacts under the two flags set here. With one, the flags
    // restart from zero and hold just what the filter writes. The same function serves the broad
    // phase, the compound child test and the reports, so the three agree.
    pairFlags = kPhysicsPairSolveContact | kPhysicsPairDiscreteContact;
    if (!ActorsCanTouch(a.GetActorImpl(), b.GetActorImpl()))
        return false;
    // Two triggers do not meet.
    if (a.IsTrigger() && b.IsTrigger())
        return false;
    if (!filter)
        return true;
    pairFlags = 0;
    const uint32_t answer = filter(a.GetFilterAttributes(), a.GetSimulationFilterData(), b.GetFilterAttributes(),
                                   b.GetSimulationFilterData(), pairFlags);
    return (answer & (kPhysicsFilterSuppress | kPhysicsFilterKill)) == 0;
}

// A shape pair of the reports, in either order.
struct ShapePairKey
{
    const ShapeImpl* a;
    const ShapeImpl* b;
    // The lower address becomes a, so (x, y) and (y, x) give the same key and one touch is found
    // whichever order Bullet lists the bodies in. The key says nothing about which shape is the
    // trigger; ShapeTouch keeps that order itself.
    ShapePairKey(const ShapeImpl* x, const ShapeImpl* y) : a(x < y ? x : y), b(x < y ? y : x) {}
    unsigned int getHash() const
    {
        const uint64_t v = uint64_t(reinterpret_cast<uintptr_t>(a)) * 0x9E3779B97F4A7C15ull ^
                           uint64_t(reinterpret_cast<uintptr_t>(b));
        // Folds the high bits into the low ones. Bullet's hash map picks a bucket by masking the
        // low bits, which barely differ between aligned addresses on their own.
        return unsigned(v ^ (v >> 29));
    }
    bool equals(const ShapePairKey& other) const { return a == other.a && b == other.b; }
};

// A shape pair that touched in the last step.
struct ShapeTouch
{
    // For a trigger pair, the trigger first.
    ShapeImpl* shapes[2] = {nullptr, nullptr};
    // The flags the filter gave when the pair last touched. A lost touch is judged by them, as the
    // pair is not filtered again in the step where it has parted.
    uint32_t pairFlags = 0;
    uint32_t stamp = 0;
    bool trigger = false;
    bool touching = false;
    // This step's manifold, and whether its first object is shapes[1].
    const btPersistentManifold* manifold = nullptr;
    bool flipped = false;
};

// One Bullet world with the actors in it and the bookkeeping of a single step at a time. m_Pending
// belongs to the calling thread and spans Simulate to the successful fetch; the task's done flag
// is what crosses threads. Touching pairs are remembered between steps so that found, persisting
// and lost touches can be told apart. Releasing the scene releases the actors still in it.
class SceneImpl final : public PhysicsScene
{
public:
    SceneImpl(SdkImpl& sdk, const PhysicsSceneDesc& desc);
    ~SceneImpl();
    bool IsValid() const { return m_World != nullptr; }

    void SetGravity(const Vector3& gravity) override
    {
        m_Gravity = gravity;
        m_World->setGravity(btVector3(gravity.x, gravity.y, gravity.z));
    }
    Vector3 GetGravity() const override { return m_Gravity; }
    void SetBounceThresholdVelocity(float value) override
    {
        m_World->getSolverInfo().m_restitutionVelocityThreshold = btScalar(value);
    }
    float GetBounceThresholdVelocity() const override
    {
        return float(m_World->getSolverInfo().m_restitutionVelocityThreshold);
    }
    void SetSimulationEventCallback(PhysicsSimulationEventCallback* callback) override { m_Callback = callback; }
    PhysicsSimulationEventCallback* GetSimulationEventCallback() const override { return m_Callback; }
    uint32_t GetFlags() const override { return m_Flags; }
    PhysicsLayerDispatcher* GetCpuDispatcher() const override { return m_Dispatcher; }
    PhysicsFilterFunction GetFilterFunction() const override { return m_Filter; }

    PhysicsActor* CreateActor(uint32_t kind, const Vector3& position) override;
    bool AddActor(PhysicsActor& actor) override;
    void RemoveActor(PhysicsActor& actor, bool wakeTouching) override;
    uint32_t GetActorCount(uint32_t kindMask) const override
    {
        // The kind of an actor is tested as a bit against the mask, so one call can count static
        // and dynamic actors together.
        uint32_t count = 0;
        for (uint32_t i = 0; i < m_Actors.Size(); ++i)
            count += (m_Actors[i]->GetKind() & kindMask) ? 1 : 0;
        return count;
    }
    uint32_t GetActors(uint32_t kindMask, PhysicsActor** buffer, uint32_t capacity, uint32_t start) const override
    {
        uint32_t seen = 0;
        uint32_t copied = 0;
        for (uint32_t i = 0; i < m_Actors.Size() && copied < capacity; ++i)
        {
            if (!(m_Actors[i]->GetKind() & kindMask))
                continue;
            // start counts matching actors, not slots of the list. For actors dynamic, static,
            // dynamic with a mask of dynamic and start 1, the first is seen and skipped, the
            // second does not match, and the third is copied.
            if (seen++ >= start)
                buffer[copied++] = m_Actors[i];
        }
        return copied;
    }

    bool Simulate(float elapsed, PhysicsLayerTask* completion) override;
    bool FetchResults(bool block) override;
    bool IsSimulating() const override { return m_Pending; }
    uint32_t GetStepCount() const override { return m_Steps; }
    void Release() override;

    btDiscreteDynamicsWorld* GetWorld() const { return m_World; }
    PhysicsLayerAllocator& GetAllocator();
    bool IsPending() const { return m_Pending; }
    // Kinematic actors reach their targets, and the solver runs the largest
    // iteration count any awake body asks for (the world has only one).
    void BeforeStep()
    {
        // Targets are applied in the same pass, before the world steps. Two awake bodies asking
        // for 4 and 12 iterations give 12 for the whole world; when no moving body is awake the
        // default is used, as a count of 0 would leave constraints unsolved.
        uint32_t iterations = 0;
        for (uint32_t i = 0; i < m_Actors.Size(); ++i)
        {
            ActorImpl* actor = m_Actors[i];
            actor->MoveToTarget();
            if (actor->IsAwakeBody() && actor->GetPositionIterations() > iterations)
                iterations = actor->GetPositionIterations();
        }
        m_World->getSolverInfo().m_numIterations = int(iterations ? iterations : kDefaultIterations);
    }
    void AfterStep()
    {
        // Trigger and query-only objects are moved to the bodies' new poses before the touches are
        // gathered. The manifolds read by GatherReports were made during the step, so triggers are
        // tested at the pose they had when it began.
        for (uint32_t i = 0; i < m_Actors.Size(); ++i)
            m_Actors[i]->SyncOwnObjects();
        GatherReports();
    }
    // Touches of the shape end now; they are reported, with the shape marked
    // removed, at the next fetch.
    void ForgetShape(const ShapeImpl& shape, bool actorDeleted);
    void GetSimulationStatistics(PhysicsSimulationStatistics& out) const override
    {
        out = PhysicsSimulationStatistics();
        for (uint32_t i = 0; i < m_Actors.Size(); ++i)
        {
            if (m_Actors[i]->GetKind() == kPhysicsActorDynamic)
                ++out.dynamicBodyCount;
            else
                ++out.staticBodyCount;
        }
    }
    static constexpr uint32_t kDefaultIterations = 4;
    SdkImpl& GetSdk() { return m_Sdk; }
    void Report(int32_t code, const char* message, int line);

private:
    void GatherReports();
    void DeliverReports();
    void AddContactReport(const ShapeTouch& touch, uint32_t events, uint32_t headerFlags, uint32_t pairFlags,
                          btAlignedObjectArray<PhysicsContactPairHeader>& headers,
                          btAlignedObjectArray<PhysicsContactPair>& pairs);

    // The broad phase asks the scene's filter function about every new pair.
    struct PairFilter final : btOverlapFilterCallback
    {
        static const ActorImpl* ActorOf(const btCollisionObject* object);
        static const ShapeImpl* ShapeOf(const btCollisionObject* object)
        {
            if (!object)
                return nullptr;
            // Gives the one shape that stands for a whole collision object, or null when the
            // choice has to wait. An object of its own always names its shape; a body does so only
            // with a single simulated shape.
            if (object->getUserIndex() == kObjectIsShape)
                return static_cast<const ShapeImpl*>(object->getUserPointer());
            auto* actor = static_cast<const ActorImpl*>(object->getUserPointer());
            // A body of several shapes meets the other object pair by pair,
            // in the compound's child-pair test.
            if (!actor || actor->GetSimulatedCount() > 1)
                return nullptr;
            return actor->GetFirstSimulatedShape();
        }
        PhysicsFilterFunction filter = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override
        {
            // Bullet's group and mask test must hold both ways round. After it the actor rule
            // applies to whole bodies. If either side cannot be narrowed to one shape the pair is
            // let through, since a refusal here would also suppress child shapes that should meet.
            if (!(a->m_collisionFilterGroup & b->m_collisionFilterMask) ||
                !(b->m_collisionFilterGroup & a->m_collisionFilterMask))
                return false;
            const auto* objectA = static_cast<const btCollisionObject*>(a->m_clientObject);
            const auto* objectB = static_cast<const btCollisionObject*>(b->m_clientObject);
            const ActorImpl* actorA = ActorOf(objectA);
            const ActorImpl* actorB = ActorOf(objectB);
            if (actorA && actorB && !ActorsCanTouch(*actorA, *actorB))
                return false;
            const ShapeImpl* shapeA = ShapeOf(objectA);
            const ShapeImpl* shapeB = ShapeOf(objectB);
            if (!shapeA || !shapeB)
                return true;
            uint32_t pairFlags = 0;
            return ShapesInteract(filter, *shapeA, *shapeB, pairFlags);
        }
    };

    // The step: one task, run wherever the dispatcher puts it.
    struct StepTask final : PhysicsLayerTask
    {
        SceneImpl* scene = nullptr;
        float elapsed = 0.0f;
        PhysicsLayerTask* completion = nullptr;
        // Under s_StepMutex.
        bool done = true;
        void Run() override
        {
            // The order is fixed: kinematic poses and iteration count first, then joint
            // preparation, then the world, then joint results, then reports. Reports read the
            // manifolds and impulses of the step just solved, so they cannot come earlier.
            scene->BeforeStep();
            PhysicsJointsBeforeStep(*scene, elapsed);
            // A maximum of zero substeps switches off Bullet's fixed-step clock: the world
            // advances once by exactly elapsed, with no time carried over or interpolated. Step
            // size and its regularity are thus up to the caller of Simulate.
            scene->m_World->stepSimulation(btScalar(elapsed), 0, btScalar(elapsed));
            PhysicsJointsAfterStep(*scene);
            scene->AfterStep();
            // The completion task is submitted before the done flag is set in Release, so it may
            // start while a fetch still reports the step as unfinished. A completion task that
            // needs the results should use a blocking fetch.
            if (completion)
                scene->m_Dispatcher->SubmitTask(*completion);
        }
        // The dispatcher's last touch of the task, so the step ends here: the
        // fetch may release the scene, and this task with it, right after.
        void Release() override
        {
            // The lock and the wake-up live outside the scene: nothing of the
            // task is touched once the waiter can see the flag.
            std::lock_guard<std::mutex> lock(s_StepMutex);
            done = true;
            s_StepDone.notify_all();
        }
        const char* GetName() const override { return "PhysicsStep"; }
    };

    SdkImpl& m_Sdk;
    Vector3 m_Gravity;
    PhysicsLayerDispatcher* m_Dispatcher;
    PhysicsFilterFunction m_Filter;
    PhysicsSimulationEventCallback* m_Callback;
    uint32_t m_Flags;
    btDefaultCollisionConfiguration* m_Configuration = nullptr;
    btCollisionDispatcher* m_CollisionDispatcher = nullptr;
    btDbvtBroadphase* m_Broadphase = nullptr;
    btSequentialImpulseConstraintSolver* m_Solver = nullptr;
    btDiscreteDynamicsWorld* m_World = nullptr;
    PairFilter m_PairFilter;
    StepTask m_Step;
    bool m_Pending = false;
    bool m_Destroying = false;
    uint32_t m_Steps = 0;
    PointerList<ActorImpl> m_Actors;
    // The report bookkeeping: touching pairs, this step's reports, and the
    // lost touches of shapes removed since the last fetch.
    btHashMap<ShapePairKey, ShapeTouch> m_Touches;
    uint32_t m_Stamp = 0;
    btAlignedObjectArray<PhysicsContactPairHeader> m_ContactHeaders;
    btAlignedObjectArray<PhysicsContactPair> m_ContactPairs;
    btAlignedObjectArray<PhysicsContactPairPoint> m_ContactPoints;
    btAlignedObjectArray<PhysicsTriggerPair> m_TriggerPairs;
    btAlignedObjectArray<PhysicsContactPairHeader> m_RemovedHeaders;
    btAlignedObjectArray<PhysicsContactPair> m_RemovedPairs;
    btAlignedObjectArray<PhysicsTriggerPair> m_RemovedTriggers;
};

// ---- physics object -----------------------------------------------------------------------------------

class SdkImpl final : public PhysicsSdk
{
public:
    SdkImpl(FoundationImpl& foundation, const PhysicsToleranceScale& scale)
        : m_Foundation(foundation), m_Scale(scale), m_Materials(foundation.GetAllocator()),
          m_LooseActors(foundation.GetAllocator())
    {
    }
    const PhysicsToleranceScale& GetToleranceScale() const override { return m_Scale; }
    PhysicsFoundation& GetFoundation() override { return m_Foundation; }
    PhysicsScene* CreateScene(const PhysicsSceneDesc& desc) override
    {
        if (!IsSceneDescValid(desc))
        {
            m_Foundation.ReportError(kPhysicsReportInvalidParameter, "scene description is not valid", __FILE__,
                                     __LINE__);
            return nullptr;
        }
        // Make succeeds even when the Bullet parts inside could not be had, so validity is tested
        // separately and a half-built scene is unmade. Both failures end in the same out-of-memory
        // report.
        SceneImpl* scene = Make<SceneImpl>(m_Foundation.GetAllocator(), *this, desc);
        if (scene && !scene->IsValid())
        {
            Unmake(m_Foundation.GetAllocator(), scene);
            scene = nullptr;
        }
        if (!scene)
            m_Foundation.ReportError(kPhysicsReportOutOfMemory, "scene could not be created", __FILE__, __LINE__);
        return scene;
    }
    PhysicsMaterial* CreateMaterial(float s, float d, float r) override
    {
        MaterialImpl* material = Make<MaterialImpl>(m_Foundation.GetAllocator(), *this, s, d, r);
        if (material && !m_Materials.PushBack(material))
        {
            Unmake(m_Foundation.GetAllocator(), material);
            material = nullptr;
        }
        return material;
    }
    PhysicsActor* CreateRigidDynamic(const PhysicsPose& pose) override { return MakeActor(kPhysicsActorDynamic, pose); }
    PhysicsActor* CreateRigidStatic(const PhysicsPose& pose) override { return MakeActor(kPhysicsActorStatic, pose); }
    uint32_t GetMaterialCount() const override { return m_Materials.Size(); }
    uint32_t GetMaterials(PhysicsMaterial** buffer, uint32_t capacity) const override
    {
        uint32_t copied = 0;
        for (; copied < m_Materials.Size() && copied < capacity; ++copied)
            buffer[copied] = m_Materials[copied];
        return copied;
    }
    PhysicsVisualDebuggerConnectionManager* GetVisualDebuggerConnectionManager() override { return m_Debugger; }
    void SetVisualDebuggerConnectionManager(PhysicsVisualDebuggerConnectionManager* manager) override
    {
        m_Debugger = manager;
    }
    void SetVisualDebuggerFlag(uint32_t flag, bool on) override
    {
        m_DebuggerFlags = on ? (m_DebuggerFlags | flag) : (m_DebuggerFlags & ~flag);
    }
    uint32_t GetVisualDebuggerFlags() const override { return m_DebuggerFlags; }
    PhysicsMesh* CreateConvexMesh(PhysicsInputStream& in) override
    {
        return CreateMeshFromCookedStream(in, kCookedMeshConvex);
    }
    PhysicsMesh* CreateTriangleMesh(PhysicsInputStream& in) override
    {
        return CreateMeshFromCookedStream(in, kCookedMeshTriangles);
    }
    void Release() override
    {
        // Each release takes the object off the list, which is what ends the loops. Actors go
        // before materials, because their shapes point to materials without owning them, and both
        // go before the block that holds the lists.
        while (m_LooseActors.Size())
            reinterpret_cast<PhysicsActor*>(m_LooseActors[m_LooseActors.Size() - 1])->Release();
        while (m_Materials.Size())
            m_Materials[m_Materials.Size() - 1]->Release();
        Unmake(m_Foundation.GetAllocator(), this);
    }
    void ForgetMaterial(MaterialImpl* material) { m_Materials.Remove(material); }
    void ForgetActor(ActorImpl* actor) { m_LooseActors.Remove(actor); }
    void KeepActor(ActorImpl* actor) { m_LooseActors.PushBack(actor); }
    FoundationImpl& GetFoundationImpl() { return m_Foundation; }

private:
    FoundationImpl& m_Foundation;
    PhysicsToleranceScale m_Scale;
    PhysicsActor* MakeActor(uint32_t kind, const PhysicsPose& pose);

    PointerList<MaterialImpl> m_Materials;
    // Every actor made; the physics object releases those left.
    PointerList<ActorImpl> m_LooseActors;
    PhysicsVisualDebuggerConnectionManager* m_Debugger = nullptr;
    uint32_t m_DebuggerFlags = 0;
};

void MaterialImpl::Release()
{
    // The SDK reference is copied out because Unmake destroys the member it is read from. Shapes
    // are not told: a material must not be released while a shape still uses it.
    SdkImpl& sdk = m_Sdk;
    sdk.ForgetMaterial(this);
    Unmake(sdk.GetFoundationImpl().GetAllocator(), this);
}

PhysicsLayerAllocator& SceneImpl::GetAllocator()
{
    return m_Sdk.GetFoundationImpl().GetAllocator();
}

void SceneImpl::Report(int32_t code, const char* message, int line)
{
    m_Sdk.GetFoundationImpl().ReportError(code, message, __FILE__, line);
}

SceneImpl::SceneImpl(SdkImpl& sdk, const PhysicsSceneDesc& desc)
    : m_Sdk(sdk), m_Gravity(desc.gravity), m_Dispatcher(desc.cpuDispatcher), m_Filter(desc.filterFunction),
      m_Callback(desc.eventCallback), m_Flags(desc.flags), m_Actors(sdk.GetFoundationImpl().GetAllocator())
{
    // Parts are made in the order they depend on one another, and a missing one ends construction
    // with m_World null. That pointer is what IsValid looks at, so no other method may be called
    // on a scene that failed here.
    m_Configuration = MakeAligned<btDefaultCollisionConfiguration>();
    if (m_Configuration)
        m_CollisionDispatcher = MakeAligned<btCollisionDispatcher>(m_Configuration);
    m_Broadphase = MakeAligned<btDbvtBroadphase>();
    m_Solver = MakeAligned<btSequentialImpulseConstraintSolver>();
    if (!m_Configuration || !m_CollisionDispatcher || !m_Broadphase || !m_Solver)
        return;
    m_World = MakeAligned<btDiscreteDynamicsWorld>(m_CollisionDispatcher, m_Broadphase, m_Solver, m_Configuration);
    if (!m_World)
        return;
    m_PairFilter.filter = m_Filter;
    // These three callbacks are Bullet globals shared by all worlds in the process. Setting them
    // again for another scene is harmless because the functions carry no scene of their own; they
    // find it through the shapes they are given.
    gCompoundChildShapePairCallback = &ChildShapesInteract;
    gCompoundCompoundChildShapePairCallback = &ChildShapesInteract;
    gContactAddedCallback = &CombineContactMaterials;
    m_World->getPairCache()->setOverlapFilterCallback(&m_PairFilter);
    m_World->setGravity(btVector3(m_Gravity.x, m_Gravity.y, m_Gravity.z));
    m_World->getSolverInfo().m_restitutionVelocityThreshold = btScalar(desc.bounceThresholdVelocity);
    m_Step.scene = this;
}

SceneImpl::~SceneImpl()
{
    // Set first so that releasing the actors does not record lost touches that no fetch would
    // deliver.
    m_Destroying = true;
    // Actors are released while the world still exists, since each has to leave it. Release
    // removes the actor from m_Actors, so the loop runs until the list is empty. The world then
    // goes before the solver, broad phase and dispatcher it uses.
    while (m_Actors.Size())
        m_Actors[m_Actors.Size() - 1]->Release();
    UnmakeAligned(m_World);
    UnmakeAligned(m_Solver);
    UnmakeAligned(m_Broadphase);
    UnmakeAligned(m_CollisionDispatcher);
    UnmakeAligned(m_Configuration);
}

PhysicsActor* SceneImpl::CreateActor(uint32_t kind, const Vector3& position)
{
    if (kind != kPhysicsActorStatic && kind != kPhysicsActorDynamic)
    {
        Report(kPhysicsReportInvalidParameter, "actor kind is neither static nor dynamic", __LINE__);
        return nullptr;
    }
    if (m_Pending)
    {
        Report(kPhysicsReportInvalidOperation, "actors cannot be added while the scene simulates", __LINE__);
        return nullptr;
    }
    PhysicsPose pose;
    pose.p = position;
    PhysicsActor* actor = kind == kPhysicsActorDynamic ? m_Sdk.CreateRigidDynamic(pose) : m_Sdk.CreateRigidStatic(pose);
    if (!actor)
        return nullptr;
    if (!AddActor(*actor))
    {
        // The actor was made by the SDK object and would otherwise stay on its list, out of any
        // scene. Releasing it here means a null result leaves nothing behind.
        actor->Release();
        return nullptr;
    }
    return actor;
}

bool SceneImpl::AddActor(PhysicsActor& actor)
{
    auto& impl = static_cast<ActorImpl&>(actor);
    if (m_Pending)
    {
        Report(kPhysicsReportInvalidOperation, "actors cannot be added while the scene simulates", __LINE__);
        return false;
    }
    // An actor is in one scene at most. To move it to another, remove it from the first; adding it
    // twice is refused, even to the same scene.
    if (impl.GetSceneImpl())
    {
        Report(kPhysicsReportInvalidOperation, "the actor is in a scene already", __LINE__);
        return false;
    }
    if (!m_Actors.PushBack(&impl))
    {
        Report(kPhysicsReportOutOfMemory, "actor could not be added", __LINE__);
        return false;
    }
    // The list entry comes first because it can fail, and nothing has changed yet when it does.
    // The scene is set before the actor enters the world, so the filter callbacks can reach it
    // through the actor once broad-phase pairs form.
    impl.SetSceneImpl(this);
    impl.EnterWorld(*m_World);
    return true;
}

void SceneImpl::RemoveActor(PhysicsActor& actor, bool wakeTouching)
{
    auto& impl = static_cast<ActorImpl&>(actor);
    // Removing an actor of another scene, or of none, does nothing. A removed actor stays alive
    // and can be added again; only Release destroys it.
    if (impl.GetSceneImpl() != this)
        return;
    impl.LeaveWorld(*m_World, wakeTouching);
    impl.SetSceneImpl(nullptr);
    m_Actors.Remove(&impl);
}

bool SceneImpl::Simulate(float elapsed, PhysicsLayerTask* completion)
{
    if (m_Pending)
    {
        Report(kPhysicsReportInvalidOperation, "simulate called while a step is pending", __LINE__);
        return false;
    }
    // The task's fields are written before it is submitted and must not change until the fetch.
    // done is cleared under the lock, as a waiter reads it there, and before SubmitTask, because a
    // dispatcher may run the task to its end inside that call.
    m_Pending = true;
    ++m_Steps;
    m_Step.elapsed = elapsed;
    m_Step.completion = completion;
    {
        std::lock_guard<std::mutex> lock(s_StepMutex);
        m_Step.done = false;
    }
    m_Dispatcher->SubmitTask(m_Step);
    return true;
}

bool SceneImpl::FetchResults(bool block)
{
    // With no step pending there is nothing to wait for, so the call succeeds at once and delivers
    // nothing. Fetching twice is therefore harmless.
    if (!m_Pending)
        return true;
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(s_StepMutex);
            if (m_Step.done)
                break;
        }
        if (!block)
            return false;
        // While blocking, the waiting thread offers to run queued work, which may include this
        // very step; with no other worker, that is how the step gets done. After helping, the flag
        // is tested again.
        if (!m_Dispatcher->HelpWhileWaiting())
        {
            // Nothing to help with: the step runs elsewhere; sleep until it ends.
            std::unique_lock<std::mutex> lock(s_StepMutex);
            // The predicate is tested under the lock before sleeping, so a step that ended between
            // the check above and this line is not missed. Leaving the loop from here needs no
            // further test.
            s_StepDone.wait(lock, [this] { return m_Step.done; });
            break;
        }
    }
    // Cleared before the reports go out, so the scene counts as idle during the callbacks and does
    // not refuse operations such as AddActor from inside them.
    m_Pending = false;
    DeliverReports();
    return true;
}

const ActorImpl* SceneImpl::PairFilter::ActorOf(const btCollisionObject* object)
{
    if (!object)
        return nullptr;
    if (object->getUserIndex() == kObjectIsShape)
        return &static_cast<const ShapeImpl*>(object->getUserPointer())->GetActorImpl();
    return static_cast<const ActorImpl*>(object->getUserPointer());
}

namespace
{

// The shape of a contact: an object of its own, or the body's compound child
// that the contact's index names.
ShapeImpl* ShapeOfContact(const btCollisionObject* object, int childIndex)
{
    if (object->getUserIndex() == kObjectIsShape)
        return static_cast<ShapeImpl*>(object->getUserPointer());
    // Walks the nesting every body has: outer compound, its single inner compound, then the child
    // the index names. The shape comes from the child geometry's user pointer. An index out of
    // range, such as -1, gives null and the contact is skipped.
    const auto* outer = static_cast<const btCompoundShape*>(object->getCollisionShape());
    if (outer->getNumChildShapes() != 1)
        return nullptr;
    const auto* inner = static_cast<const btCompoundShape*>(outer->getChildShape(0));
    if (childIndex < 0 || childIndex >= inner->getNumChildShapes())
        return nullptr;
    return static_cast<ShapeImpl*>(inner->getChildShape(childIndex)->getUserPointer());
}

} // namespace

void SceneImpl::GatherReports()
{
    // Earlier reports are dropped but the arrays keep their memory. Raising the stamp then marks
    // every known touch as not yet seen in this step, without visiting the entries.
    m_ContactHeaders.resize(0);
    m_ContactPairs.resize(0);
    m_ContactPoints.resize(0);
    m_TriggerPairs.resize(0);
    const uint32_t stamp = ++m_Stamp;
    btDispatcher* dispatcher = m_World->getDispatcher();
    const int manifoldCount = dispatcher->getNumManifolds();
    for (int i = 0; i < manifoldCount; ++i)
    {
        const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0)
            continue;
        // The first point's indices decide which two shapes the whole manifold belongs to.
        // Manifolds stay allocated after their points are gone, hence the test for an empty one
        // above.
        const btManifoldPoint& first = manifold->getContactPoint(0);
        ShapeImpl* s0 = ShapeOfContact(manifold->getBody0(), first.m_index0);
        ShapeImpl* s1 = ShapeOfContact(manifold->getBody1(), first.m_index1);
        if (!s0 || !s1 || s0 == s1)
            continue;
        // Asked again each step: a record set since may ask for other reports.
        uint32_t pairFlags = 0;
        if (!ShapesInteract(m_Filter, *s0, *s1, pairFlags))
            continue;
        const ShapePairKey key(s0, s1);
        ShapeTouch* touch = m_Touches.find(key);
        // A shape that became or stopped being a trigger ends the old touch
        // this step; the new kind of touch is found in the next.
        if (touch && touch->trigger != (s0->IsTrigger() || s1->IsTrigger()))
            continue;
        if (!touch)
        {
            ShapeTouch fresh;
            fresh.trigger = s0->IsTrigger() || s1->IsTrigger();
            const bool swap = s1->IsTrigger();
            fresh.shapes[0] = swap ? s1 : s0;
            fresh.shapes[1] = swap ? s0 : s1;
            m_Touches.insert(key, fresh);
            // Looked up again after inserting, because the map stores a copy and may move its
            // entries when it grows. Pointers returned by find must not be kept across an
            // insertion.
            touch = m_Touches.find(key);
        }
        // Two shapes can share several manifolds in one step. The first one met supplies the flags
        // and points; later ones of the same pair are passed over, so a pair is reported once per
        // step.
        if (touch->stamp == stamp)
            continue;
        touch->pairFlags = pairFlags;
        touch->stamp = stamp;
        touch->manifold = manifold;
        // Recomputed each step, since Bullet may list the two bodies in another order than when
        // the touch was first stored. It later picks the sign of the normals.
        touch->flipped = touch->shapes[0] != s0;
    }

    btAlignedObjectArray<ShapePairKey> ended;
    for (int i = 0; i < m_Touches.size(); ++i)
    {
        ShapeTouch& touch = *m_Touches.getAtIndex(i);
        uint32_t events;
        if (touch.stamp == stamp)
        {
            // touching tells a new entry from an old one: false on insertion, so the first step
            // reads as found and the following ones as persisting. It is set even when the flags
            // mask the event out, so a later change of flags does not produce a second found
            // event.
            events = touch.touching ? kPhysicsPairTouchPersists : kPhysicsPairTouchFound;
            touch.touching = true;
        }
        else
        {
            events = kPhysicsPairTouchLost;
            touch.manifold = nullptr;
            // Keys are collected and removed after the loop. Bullet's map fills a removed slot
            // with its last entry, so removing during the walk would skip one.
            ended.push_back(ShapePairKey(touch.shapes[0], touch.shapes[1]));
        }
        // Exactly one event is in hand here, and it survives only if the pair asked for it. This
        // is why the trigger branch below can compare with equality.
        events &= touch.pairFlags;
        if (!events)
            continue;
        if (touch.trigger)
        {
            if (events == kPhysicsPairTouchPersists)
                continue;
            PhysicsTriggerPair pair;
            pair.triggerShape = touch.shapes[0];
            pair.triggerActor = &touch.shapes[0]->GetActorImpl();
            pair.otherShape = touch.shapes[1];
            pair.otherActor = &touch.shapes[1]->GetActorImpl();
            pair.status = events == kPhysicsPairTouchFound ? kPhysicsTriggerTouchFound : kPhysicsTriggerTouchLost;
            m_TriggerPairs.push_back(pair);
            continue;
        }
        AddContactReport(touch, events, 0, 0, m_ContactHeaders, m_ContactPairs);
    }
    for (int i = 0; i < ended.size(); ++i)
        m_Touches.remove(ended[i]);
    // The point lists are in place now that the array no longer grows.
    uint32_t next = 0;
    for (int i = 0; i < m_ContactPairs.size(); ++i)
    {
        // Pairs and points were appended in the same order, so a running sum finds each pair's
        // slice. Counts of 2, 0 and 3 give the starts 0, none and 2. Taking addresses while points
        // were still being appended could leave earlier ones dangling after a reallocation.
        m_ContactPairs[i].points = m_ContactPairs[i].contactCount ? &m_ContactPoints[int(next)] : nullptr;
        next += m_ContactPairs[i].contactCount;
    }
}

void SceneImpl::AddContactReport(const ShapeTouch& touch, uint32_t events, uint32_t headerFlags, uint32_t pairFlags,
                                 btAlignedObjectArray<PhysicsContactPairHeader>& headers,
                                 btAlignedObjectArray<PhysicsContactPair>& pairs)
{
    PhysicsContactPairHeader header;
    // Header and pair are appended together, so equal indices in the two arrays belong to one
    // report. DeliverReports relies on that.
    header.actors[0] = &touch.shapes[0]->GetActorImpl();
    header.actors[1] = &touch.shapes[1]->GetActorImpl();
    header.flags = headerFlags;
    PhysicsContactPair pair;
    pair.shapes[0] = touch.shapes[0];
    pair.shapes[1] = touch.shapes[1];
    pair.flags = pairFlags;
    pair.events = events;
    const btPersistentManifold* manifold = touch.manifold;
    if (manifold && (touch.pairFlags & kPhysicsPairContactPoints))
    {
        // Bullet's normal on B points from B towards A; ours from shape 0 towards shape 1.
        const btScalar sign = touch.flipped ? btScalar(1) : btScalar(-1);
        for (int j = 0; j < manifold->getNumContacts(); ++j)
        {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            PhysicsContactPairPoint out;
            out.position = FromBt((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * btScalar(0.5));
            out.separation = float(point.getDistance());
            out.normal = FromBt(point.m_normalWorldOnB * sign);
            // The solver's normal and two friction impulses are summed into one world-space vector
            // and given the same sign as the normal. The impulse of a plain resting contact thus
            // points from shape 0 towards shape 1.
            out.impulse = FromBt((point.m_normalWorldOnB * point.m_appliedImpulse +
                                  point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                                  point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2) *
                                 sign);
            m_ContactPoints.push_back(out);
            ++pair.contactCount;
        }
        pair.flags |= kPhysicsContactHasImpulses;
    }
    headers.push_back(header);
    pairs.push_back(pair);
}

void SceneImpl::ForgetShape(const ShapeImpl& shape, bool actorDeleted)
{
    if (m_Destroying)
        return;
    btAlignedObjectArray<ShapePairKey> ended;
    for (int i = 0; i < m_Touches.size(); ++i)
    {
        ShapeTouch& touch = *m_Touches.getAtIndex(i);
        // Finds which side of the pair is going, or -1 for an unrelated touch. Both the removed
        // flag and the deleted flag below depend on the side, so that the callback knows which of
        // the two pointers they concern.
        const int side = touch.shapes[0] == &shape ? 0 : (touch.shapes[1] == &shape ? 1 : -1);
        if (side < 0)
            continue;
        ended.push_back(ShapePairKey(touch.shapes[0], touch.shapes[1]));
        // A touch is dropped from the map in any case, but reported as lost only if it had counted
        // as touching and its pair asked for lost events.
        if (!touch.touching || !(touch.pairFlags & kPhysicsPairTouchLost))
            continue;
        const uint32_t removed = side == 0 ? kPhysicsContactShape0Removed : kPhysicsContactShape1Removed;
        if (touch.trigger)
        {
            PhysicsTriggerPair pair;
            pair.triggerShape = touch.shapes[0];
            pair.triggerActor = &touch.shapes[0]->GetActorImpl();
            pair.otherShape = touch.shapes[1];
            pair.otherActor = &touch.shapes[1]->GetActorImpl();
            pair.status = kPhysicsTriggerTouchLost;
            pair.flags = removed;
            m_RemovedTriggers.push_back(pair);
            continue;
        }
        ShapeTouch gone = touch;
        // The copy is reported without points: the manifold belongs to the last step and may go
        // with the object that is leaving. The report goes into the removed arrays because
        // GatherReports empties the others at the next step.
        gone.manifold = nullptr;
        const uint32_t headerFlags =
            actorDeleted ? (side == 0 ? kPhysicsContactActor0Deleted : kPhysicsContactActor1Deleted) : 0u;
        AddContactReport(gone, kPhysicsPairTouchLost, headerFlags, removed, m_RemovedHeaders, m_RemovedPairs);
    }
    for (int i = 0; i < ended.size(); ++i)
        m_Touches.remove(ended[i]);
}

void SceneImpl::DeliverReports()
{
    PhysicsSimulationEventCallback* callback = m_Callback;
    // Joint breaks go out first, then touches lost through removals, then those of the step
    // itself. A shape removed between steps is thus reported lost before newer contacts are seen.
    PhysicsJointsDeliverBreaks(*this, callback);
    if (callback)
    {
        for (int i = 0; i < m_RemovedPairs.size(); ++i)
            callback->OnContactReport(m_RemovedHeaders[i], &m_RemovedPairs[i], 1);
        if (m_RemovedTriggers.size())
            callback->OnTriggerReport(&m_RemovedTriggers[0], uint32_t(m_RemovedTriggers.size()));
        for (int i = 0; i < m_ContactPairs.size(); ++i)
            callback->OnContactReport(m_ContactHeaders[i], &m_ContactPairs[i], 1);
        if (m_TriggerPairs.size())
            callback->OnTriggerReport(&m_TriggerPairs[0], uint32_t(m_TriggerPairs.size()));
    }
    // Emptied even without a callback, or the removed arrays, which no step clears, would keep
    // growing. The point pointers inside the pairs die here too, so a callback has to copy what it
    // wants to keep.
    m_RemovedHeaders.resize(0);
    m_RemovedPairs.resize(0);
    m_RemovedTriggers.resize(0);
    m_ContactHeaders.resize(0);
    m_ContactPairs.resize(0);
    m_ContactPoints.resize(0);
    m_TriggerPairs.resize(0);
}

void SceneImpl::Release()
{
    // Waits for a running step, as its task lives inside the scene, and delivers the last reports
    // to the callback. The callback must therefore still exist when the scene is released.
    FetchResults(true);
    Unmake(GetAllocator(), this);
}

// ---- actors -------------------------------------------------------------------------------------------

PhysicsActor* SdkImpl::MakeActor(uint32_t kind, const PhysicsPose& pose)
{
    if (s_Failure == PhysicsLayerFailure::Actors)
        return nullptr;
    ActorImpl* actor = Make<ActorImpl>(m_Foundation.GetAllocator(), *this, kind, pose);
    if (actor && (!actor->IsValid() || !m_LooseActors.PushBack(actor)))
    {
        // Unmade directly instead of through Release: the actor is in no scene and on no list yet,
        // so there is nothing else to undo.
        Unmake(m_Foundation.GetAllocator(), actor);
        actor = nullptr;
    }
    if (!actor)
        m_Foundation.ReportError(kPhysicsReportOutOfMemory, "actor could not be created", __FILE__, __LINE__);
    return actor;
}

ActorImpl::ActorImpl(SdkImpl& sdk, uint32_t kind, const PhysicsPose& pose)
    : m_Sdk(sdk), m_Kind(kind), m_Shapes(sdk.GetFoundationImpl().GetAllocator())
{
    m_CMass.q = Quaternion::Identity();
    m_Target.q = Quaternion::Identity();
    if (kind != kPhysicsActorDynamic)
    {
        // A mass of zero is how Bullet recognises a body that does not move. The kind is fixed
        // here for the actor's life, and the mass setters later ignore actors that are not
        // dynamic.
        m_Mass = 0.0f;
        m_Inertia = Vector3::Zero;
    }
    m_Compound = MakeAligned<LayerCompound>();
    m_Outer = MakeAligned<btCompoundShape>();
    if (!m_Compound || !m_Outer)
        return;
    btTransform identity;
    identity.setIdentity();
    m_Outer->addChildShape(identity, m_Compound);
    btRigidBody::btRigidBodyConstructionInfo info(btScalar(m_Mass), nullptr, m_Outer, ToBt(m_Inertia));
    info.m_startWorldTransform = ToBt(pose);
    info.m_linearDamping = btScalar(m_LinearDamping);
    info.m_angularDamping = btScalar(m_AngularDamping);
    m_Body = MakeAligned<btRigidBody>(info);
    if (!m_Body)
        return;
    m_Body->setUserPointer(this);
    m_Body->setUserIndex(kObjectIsBody);
    // Each contact point gets the friction and bounce of its two shapes.
    m_Body->setCollisionFlags(m_Body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    SetSleepThreshold(m_SleepThreshold);
}

ActorImpl::~ActorImpl()
{
    // Shapes own their geometry, the compounds only refer to it. The body and both compounds are
    // the actor's own and follow, the body before the collision shape it points to.
    for (uint32_t i = 0; i < m_Shapes.Size(); ++i)
        Unmake(GetAllocator(), m_Shapes[i]);
    UnmakeAligned(m_Body);
    UnmakeAligned(m_Outer);
    UnmakeAligned(m_Compound);
}

PhysicsLayerAllocator& ActorImpl::GetAllocator()
{
    return m_Sdk.GetFoundationImpl().GetAllocator();
}

PhysicsScene* ActorImpl::GetScene() const
{
    return m_Scene;
}

PhysicsShape* ActorImpl::AddShape(btCollisionShape* geometry, PhysicsGeometryType type, PhysicsMaterial& material)
{
    if (!geometry)
        return nullptr;
    ShapeImpl* shape = Make<ShapeImpl>(GetAllocator(), *this, geometry, type, material);
    if (!shape)
    {
        // Ownership of the geometry passes in with the call. If no shape could be made it is freed
        // here; once a shape exists its destructor frees it, which covers the failure below.
        // Callers never free it themselves.
        UnmakeAligned(geometry);
        return nullptr;
    }
    if (!m_Shapes.PushBack(shape))
    {
        Unmake(GetAllocator(), shape);
        return nullptr;
    }
    // Volume and inertia must be known before the mass terms are added. A new shape starts with
    // the simulation flag set, so it goes into the compound at once; clearing that flag later
    // moves it out. The actor's mass and inertia stay as they were until they are set again.
    shape->MeasureGeometry();
    m_Compound->addChildShape(ChildTransform(*shape), geometry);
    PlaceShapesAboutCentre();
    AddMassTerms(*shape, btScalar(1));
    MaterialChanged();
    if (m_Scene)
        m_Scene->GetWorld()->updateSingleAabb(m_Body);
    Refilter();
    return shape;
}

bool ActorImpl::ReplaceGeometry(ShapeImpl& shape, btCollisionShape* geometry)
{
    // A null geometry is a failed allocation by the caller; the shape keeps the old one and still
    // works.
    if (!geometry)
        return false;
    if (btCollisionObject* object = shape.GetOwnObject())
    {
        btCollisionShape* old = shape.SwapGeometry(geometry);
        shape.MeasureGeometry();
        object->setCollisionShape(geometry);
        if (m_Scene)
            m_Scene->GetWorld()->updateSingleAabb(object);
        Refilter();
        UnmakeAligned(old);
        return true;
    }
    const int index = ChildIndexOf(shape);
    if (index >= 0)
    {
        // Taken out before the swap, because the subtraction needs the old volume and inertia that
        // MeasureGeometry is about to overwrite. The compound likewise has to drop the child while
        // it can still be matched by the old pointer.
        AddMassTerms(shape, btScalar(-1));
        m_Compound->removeChildShapeByIndex(index);
    }
    btCollisionShape* old = shape.SwapGeometry(geometry);
    shape.MeasureGeometry();
    if (index >= 0)
    {
        m_Compound->addChildShape(ChildTransform(shape), geometry);
        AddMassTerms(shape, btScalar(1));
        PlaceShapesAboutCentre();
    }
    if (m_Scene)
        m_Scene->GetWorld()->updateSingleAabb(m_Body);
    // Cached pair algorithms still hold the old geometry.
    Refilter();
    // Freed last: until the compound, the mass sums and the cached pairs have let go of it,
    // something still points to the old geometry.
    UnmakeAligned(old);
    return true;
}

void ActorImpl::DetachShape(PhysicsShape& shape, bool wakeTouching)
{
    auto& impl = static_cast<ShapeImpl&>(shape);
    // A shape of another actor is ignored. For its own, the call destroys the shape, so the
    // caller's reference is dead afterwards.
    if (impl.GetActor() != this)
        return;
    // Neighbours are found through the contact manifolds, so this has to happen before the body's
    // pairs are cleaned at the end of the call. Without it a sleeping stack could hang in the air
    // where the shape was.
    if (wakeTouching)
        WakeTouching();
    if (m_Scene)
        m_Scene->ForgetShape(impl, false);
    if (impl.GetOwnObject())
        RemoveOwnObject(impl);
    else
    {
        AddMassTerms(impl, btScalar(-1));
        m_Compound->removeChildShape(impl.GetGeometry());
        PlaceShapesAboutCentre();
    }
    m_Shapes.Remove(&impl);
    Unmake(GetAllocator(), &impl);
    if (m_Scene)
        m_Scene->GetWorld()->updateSingleAabb(m_Body);
    MaterialChanged();
    Refilter();
}

void ActorImpl::PlaceShape(ShapeImpl& shape)
{
    // Called after the flags have changed, so Simulates gives the new home of the shape. The
    // geometry and the local pose stay the same; only the holder changes, and the mass sums and
    // the count of simulated shapes follow.
    if (shape.Simulates())
    {
        RemoveOwnObject(shape);
        m_Compound->addChildShape(ChildTransform(shape), shape.GetGeometry());
        AddMassTerms(shape, btScalar(1));
    }
    else
    {
        AddMassTerms(shape, btScalar(-1));
        m_Compound->removeChildShape(shape.GetGeometry());
        AddOwnObject(shape);
    }
    PlaceShapesAboutCentre();
    if (m_Scene)
        m_Scene->GetWorld()->updateSingleAabb(m_Body);
    Refilter();
}

void ActorImpl::AddOwnObject(ShapeImpl& shape)
{
    if (shape.GetOwnObject())
        return;
    btCollisionObject* object = MakeAligned<btCollisionObject>();
    if (!object)
        return;
    object->setCollisionShape(shape.GetGeometry());
    // Contacts are still detected for such an object, but the solver does not act on them, so
    // triggers can report touches without pushing anything.
    object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    object->setUserPointer(&shape);
    object->setUserIndex(kObjectIsShape);
    object->setWorldTransform(shape.GetWorldTransform());
    shape.SetOwnObject(object);
    ++m_OwnObjectCount;
    if (m_Scene)
        m_Scene->GetWorld()->addCollisionObject(object, btBroadphaseProxy::SensorTrigger,
                                                btBroadphaseProxy::AllFilter);
}

void ActorImpl::RemoveOwnObject(ShapeImpl& shape)
{
    btCollisionObject* object = shape.GetOwnObject();
    if (!object)
        return;
    if (m_Scene)
        m_Scene->GetWorld()->removeCollisionObject(object);
    shape.SetOwnObject(nullptr);
    --m_OwnObjectCount;
    UnmakeAligned(object);
}

void ActorImpl::UpdateShapeTransform(ShapeImpl& shape)
{
    if (btCollisionObject* object = shape.GetOwnObject())
    {
        object->setWorldTransform(shape.GetWorldTransform());
        if (m_Scene)
            m_Scene->GetWorld()->updateSingleAabb(object);
        return;
    }
    const int index = ChildIndexOf(shape);
    if (index >= 0)
    {
        m_Compound->MoveChild(index, ChildTransform(shape));
        PlaceShapesAboutCentre();
    }
    if (m_Scene)
        m_Scene->GetWorld()->updateSingleAabb(m_Body);
}

void ActorImpl::MaterialChanged()
{
    // The body's own values only stand in until the contact callback has
    // combined the two shapes' materials at each point.
    if (const ShapeImpl* first = GetFirstSimulatedShape())
    {
        m_Body->setFriction(btScalar(first->GetMaterial()->GetDynamicFriction()));
        m_Body->setRestitution(btScalar(first->GetMaterial()->GetRestitution()));
    }
}

void ActorImpl::SyncOwnObjects()
{
    if (m_OwnObjectCount == 0)
        return;
    // Own objects are not children of the body, so Bullet does not carry them along. The counter
    // lets the common actor with none of them leave above without a walk over its shapes.
    for (uint32_t i = 0; i < m_Shapes.Size(); ++i)
        if (btCollisionObject* object = m_Shapes[i]->GetOwnObject())
            object->setWorldTransform(m_Shapes[i]->GetWorldTransform());
}

void ActorImpl::EnterWorld(btDiscreteDynamicsWorld& world)
{
    // The flag has to be set before the body is added, since Bullet gives a dynamic body the
    // world's gravity on entry unless it is set. Zeroing it afterwards clears a gravity left from
    // an earlier world.
    if (m_ActorFlags & kPhysicsActorDisableGravity)
        m_Body->setFlags(m_Body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    world.addRigidBody(m_Body);
    if (m_ActorFlags & kPhysicsActorDisableGravity)
        m_Body->setGravity(btVector3(0, 0, 0));
    for (uint32_t i = 0; i < m_Shapes.Size(); ++i)
        if (btCollisionObject* object = m_Shapes[i]->GetOwnObject())
        {
            object->setWorldTransform(m_Shapes[i]->GetWorldTransform());
            world.addCollisionObject(object, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
        }
}

void ActorImpl::WakeTouching()
{
    if (!m_Scene)
        return;
    btDispatcher* dispatcher = m_Scene->GetWorld()->getDispatcher();
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i)
    {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0)
            continue;
        const btCollisionObject* other = nullptr;
        if (manifold->getBody0() == m_Body)
            other = manifold->getBody1();
        else if (manifold->getBody1() == m_Body)
            other = manifold->getBody0();
        // Only bodies are woken; trigger and query-only objects do not sleep on anything. WakeUp
        // itself leaves static and kinematic actors alone.
        if (other && other->getUserIndex() == kObjectIsBody)
            static_cast<ActorImpl*>(other->getUserPointer())->WakeUp();
    }
}

void ActorImpl::LeaveWorld(btDiscreteDynamicsWorld& world, bool wakeTouching)
{
    if (wakeTouching)
        WakeTouching();
    // Touches are ended while the shapes and the scene pointer are still there. m_Releasing tells
    // whether the actor is about to be destroyed or merely leaves, and ends up as the deleted flag
    // in the report.
    for (uint32_t i = 0; i < m_Shapes.Size(); ++i)
        m_Scene->ForgetShape(*m_Shapes[i], m_Releasing);
    for (uint32_t i = 0; i < m_Shapes.Size(); ++i)
        if (btCollisionObject* object = m_Shapes[i]->GetOwnObject())
            world.removeCollisionObject(object);
    world.removeRigidBody(m_Body);
    m_HasTarget = false;
}

void ActorImpl::Release()
{
    PhysicsJointsForgetActor(*this);
    // Set before the actor leaves the scene, so that LeaveWorld marks the lost touches as those of
    // a deleted actor. Joints are detached before that, while the body still exists.
    m_Releasing = true;
    if (m_Scene)
        m_Scene->RemoveActor(*this, false);
    SdkImpl& sdk = m_Sdk;
    sdk.ForgetActor(this);
    Unmake(sdk.GetFoundationImpl().GetAllocator(), this);
}

void ActorImpl::SetGlobalPose(const PhysicsPose& pose, bool wake)
{
    const btTransform body = ToBt(pose) * ToBt(m_CMass);
    m_Body->setWorldTransform(body);
    // Moving the interpolation pose along makes this a jump without speed. If it stayed behind,
    // Bullet would read the distance as motion of a kinematic body in the next step, which is just
    // what MoveToTarget wants and this does not.
    m_Body->setInterpolationWorldTransform(body);
    SyncOwnObjects();
    if (m_Scene)
        m_Scene->GetWorld()->updateSingleAabb(m_Body);
    WakeIf(wake);
}

void ActorImpl::MoveToTarget()
{
    if (!m_HasTarget)
        return;
    // A target lasts one step. Without a new one the next step finds equal poses and the kinematic
    // body stands still with no velocity.
    m_HasTarget = false;
    // Only the pose: Bullet takes the kinematic body's velocity for the step
    // from the way from the interpolation pose (the last one) to this one.
    m_Body->setWorldTransform(ToBt(m_Target) * ToBt(m_CMass));
    SyncOwnObjects();
}

void ActorImpl::SetActorFlag(uint32_t flag, bool on)
{
    m_ActorFlags = on ? (m_ActorFlags | flag) : (m_ActorFlags & ~flag);
    if (flag & kPhysicsActorDisableGravity)
    {
        if (on)
        {
            m_Body->setFlags(m_Body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            m_Body->setGravity(btVector3(0, 0, 0));
        }
        else
        {
            m_Body->setFlags(m_Body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
            // Outside a scene there is no gravity to restore; the world supplies it when the body
            // is added.
            if (m_Scene)
                m_Body->setGravity(m_Scene->GetWorld()->getGravity());
        }
    }
}

void ActorImpl::SetRigidBodyFlag(uint32_t flag, bool on)
{
    if (m_Kind != kPhysicsActorDynamic)
        return;
    const bool wasKinematic = IsKinematic();
    m_RigidBodyFlags = on ? (m_RigidBodyFlags | flag) : (m_RigidBodyFlags & ~flag);
    if (flag & kPhysicsRigidBodyContinuous)
    {
        // Bullet's swept sphere stands for the body's continuous detection.
        btVector3 centre;
        btScalar radius = 0;
        // Threshold and sphere are both half the radius of the sphere around the shapes the actor
        // has at this moment. For a radius of 2, Bullet sweeps a sphere of radius 1 once the body
        // moves more than 1 in a step; zero turns the sweep off.
        m_Compound->getBoundingSphere(centre, radius);
        m_Body->setCcdMotionThreshold(on ? radius * btScalar(0.5) : btScalar(0));
        m_Body->setCcdSweptSphereRadius(on ? radius * btScalar(0.5) : btScalar(0));
    }
    if (wasKinematic == IsKinematic())
        return;
    // Bullet sorts static-like objects into another broad-phase group, so the
    // body leaves the world while it changes kind.
    btDiscreteDynamicsWorld* world = m_Scene ? m_Scene->GetWorld() : nullptr;
    if (world)
        world->removeRigidBody(m_Body);
    if (IsKinematic())
    {
        m_Body->setCollisionFlags(m_Body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        m_Body->setLinearVelocity(btVector3(0, 0, 0));
        m_Body->setAngularVelocity(btVector3(0, 0, 0));
        // A kinematic body must not fall asleep, or its moves would go unnoticed. Bullet's plain
        // setter does not leave this state, so the way back below has to force it.
        m_Body->setActivationState(DISABLE_DEACTIVATION);
    }
    else
    {
        m_Body->setCollisionFlags(m_Body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        m_Body->forceActivationState(ACTIVE_TAG);
        m_HasTarget = false;
    }
    // Has to come before the body is added again: it changes between zero and real mass, and
    // Bullet chooses the body's group by whether it is static, kinematic or dynamic. m_Mass and
    // m_Inertia keep the actor's values in the meantime, so nothing is lost.
    ApplyMass();
    if (world)
    {
        world->addRigidBody(m_Body);
        if (m_ActorFlags & kPhysicsActorDisableGravity)
            m_Body->setGravity(btVector3(0, 0, 0));
    }
}

void ActorImpl::ApplyMass()
{
    // Bullet moves a kinematic body itself and wants it massless.
    if (IsKinematic())
    {
        m_Body->setMassProps(btScalar(0), btVector3(0, 0, 0));
        return;
    }
    // A zero component becomes a zero inverse, which locks that axis.
    m_Body->setMassProps(btScalar(m_Mass), ToBt(m_Inertia));
    m_Body->updateInertiaTensor();
    // Gravity is stored in Bullet as a force for the current mass, so it is set anew after a mass
    // change. For an actor outside a scene it waits until the actor enters one.
    if (m_ActorFlags & kPhysicsActorDisableGravity)
        m_Body->setGravity(btVector3(0, 0, 0));
    else if (m_Scene)
        m_Body->setGravity(m_Scene->GetWorld()->getGravity());
}

void ActorImpl::AddForce(const Vector3& force, int32_t mode, bool wake)
{
    if (!IsMoving() || !m_Scene)
        return;
    const btVector3 f = ToBt(force);
    // With a mass of 2 and a vector of 6 along an axis, an impulse adds 3 to the velocity, a
    // velocity change adds 6, an acceleration becomes a force of 12, and the default is a force of
    // 6. The first two act at once, the others in the next step.
    switch (mode)
    {
    case kPhysicsImpulse: m_Body->applyCentralImpulse(f); break;
    case kPhysicsVelocityChange: m_Body->setLinearVelocity(m_Body->getLinearVelocity() + f); break;
    case kPhysicsAcceleration: m_Body->applyCentralForce(f * btScalar(m_Mass)); break;
    default: m_Body->applyCentralForce(f); break;
    }
    WakeIf(wake);
}

void ActorImpl::AddTorque(const Vector3& torque, int32_t mode, bool wake)
{
    if (!IsMoving() || !m_Scene)
        return;
    const btVector3 t = ToBt(torque);
    switch (mode)
    {
    case kPhysicsImpulse: m_Body->applyTorqueImpulse(t); break;
    case kPhysicsVelocityChange:
        m_Body->setAngularVelocity(m_Body->getAngularVelocity() + t);
        break;
    case kPhysicsAcceleration:
    {
        // The inertia tensor turns an angular acceleration into a torque.
        const btMatrix3x3& inverse = m_Body->getInvInertiaTensorWorld();
        m_Body->applyTorque(inverse.inverse() * t);
        break;
    }
    default: m_Body->applyTorque(t); break;
    }
    WakeIf(wake);
}

void ActorImpl::SetSleepThreshold(float threshold)
{
    m_SleepThreshold = threshold;
    // The threshold is an energy per unit mass, E = v^2 / 2; Bullet compares
    // speeds.
    const btScalar speed = btSqrt(btScalar(2) * btMax(btScalar(0), btScalar(threshold)));
    m_Body->setSleepingThresholds(speed, speed);
}

void ActorImpl::SetCMassLocalPose(const PhysicsPose& pose)
{
    if (m_Kind != kPhysicsActorDynamic)
        return;
    // The body frame sits at the centre of mass: keep the actor where it is.
    const PhysicsPose actorPose = GetGlobalPose();
    m_CMass = pose;
    PlaceShapesAboutCentre();
    const btTransform body = ToBt(actorPose) * ToBt(m_CMass);
    m_Body->setWorldTransform(body);
    m_Body->setInterpolationWorldTransform(body);
    m_Body->updateInertiaTensor();
    if (m_Scene)
        m_Scene->GetWorld()->updateSingleAabb(m_Body);
}

void ActorImpl::AddMassTerms(const ShapeImpl& shape, btScalar sign)
{
    // Callers add a shape as it starts simulating and take it away as it stops.
    m_SimulatedCount = sign > 0 ? m_SimulatedCount + 1 : m_SimulatedCount - 1;
    if (m_Kind != kPhysicsActorDynamic)
        return;
    if (m_SimulatedCount == 0)
    {
        // Nothing left: start again from exact zeros rather than from what
        // the additions and removals left over.
        ClearMassTerms();
        return;
    }
    const btScalar volume = shape.GetVolume() * sign;
    const btVector3 p = ToBt(shape.GetLocalPose().p);
    const btMatrix3x3 rotation(ToBt(shape.GetLocalPose()).getBasis());
    const btVector3& unit = shape.GetUnitInertia();
    // Turns the shape's inertia from its own axes into the actor's: R D R^T, with D the diagonal
    // per unit mass.
    const btMatrix3x3 own = rotation * btMatrix3x3(unit.x(), 0, 0, 0, unit.y(), 0, 0, 0, unit.z()) * rotation.transpose();
    const btScalar pp = p.dot(p);
    // The parallel-axis term for a unit mass at p: |p|^2 on the diagonal less the product p p^T.
    // For p = (2, 0, 0) this is the diagonal (0, 4, 4), so a shape of volume 3 adds 12 about Y and
    // Z and nothing about X.
    const btMatrix3x3 offset(pp - p.x() * p.x(), -p.x() * p.y(), -p.x() * p.z(), -p.y() * p.x(), pp - p.y() * p.y(),
                             -p.y() * p.z(), -p.z() * p.x(), -p.z() * p.y(), pp - p.z() * p.z());
    m_SumVolume += volume;
    m_SumPosition += p * volume;
    m_SumTensor += (own + offset) * volume;
}

// Bullet asks this about every pair of child shapes of two compounds.
// The shape a contact point belongs to: the leaf a compound handed down, or
// the nearest wrapper above it (the triangle of a mesh) that names one.
const ShapeImpl* ShapeOfWrapper(const btCollisionObjectWrapper* wrap)
{
    for (; wrap; wrap = wrap->m_parent)
        if (const btCollisionShape* geometry = wrap->getCollisionShape())
            if (void* user = geometry->getUserPointer())
                return static_cast<const ShapeImpl*>(user);
    return nullptr;
}

btVector3 VelocityAt(const btCollisionObjectWrapper* wrap, const btVector3& worldPoint)
{
    const btRigidBody* body = btRigidBody::upcast(wrap->getCollisionObject());
    if (!body)
        return btVector3(0, 0, 0);
    // Bullet wants the point relative to the centre of mass; the result is the linear velocity
    // plus the share from spin. Trigger and query-only objects are not rigid bodies and count as
    // standing still.
    return body->getVelocityInLocalPoint(worldPoint - body->getCenterOfMassPosition());
}

// Runs for every point the narrow phase finds or refreshes, on the scene's
// task threads: it only reads the materials, which change between steps.
bool CombineContactMaterials(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int part0,
                             int index0, const btCollisionObjectWrapper* wrap1, int part1, int index1)
{
    (void)part0;
    (void)index0;
    (void)part1;
    (void)index1;
    const ShapeImpl* shape0 = ShapeOfWrapper(wrap0);
    const ShapeImpl* shape1 = ShapeOfWrapper(wrap1);
    if (!shape0 || !shape1 || !shape0->GetMaterial() || !shape1->GetMaterial())
        return false;
    const PhysicsMaterial& m0 = *shape0->GetMaterial();
    const PhysicsMaterial& m1 = *shape1->GetMaterial();
    const btVector3 relative =
        VelocityAt(wrap0, point.getPositionWorldOnA()) - VelocityAt(wrap1, point.getPositionWorldOnB());
    const btVector3& normal = point.m_normalWorldOnB;
    // Removes the part of the relative velocity along the normal, so that only sliding counts. For
    // a velocity of (3, -1, 0) and a normal of (0, 1, 0), (3, 0, 0) is left. Squared lengths are
    // compared to spare the root.
    const btVector3 tangential = relative - normal * relative.dot(normal);
    const bool sliding =
        tangential.length2() >= btScalar(kPhysicsStaticFrictionSpeed * kPhysicsStaticFrictionSpeed);
    const float friction =
        sliding ? CombinePhysicsMaterialValues(m0.GetDynamicFriction(), m0.GetFrictionCombineMode(),
                                               m1.GetDynamicFriction(), m1.GetFrictionCombineMode())
                : CombinePhysicsMaterialValues(m0.GetStaticFriction(), m0.GetFrictionCombineMode(),
                                               m1.GetStaticFriction(), m1.GetFrictionCombineMode());
    point.m_combinedFriction = btScalar(friction);
    point.m_combinedRestitution =
        btScalar(CombinePhysicsMaterialValues(m0.GetRestitution(), m0.GetRestitutionCombineMode(),
                                              m1.GetRestitution(), m1.GetRestitutionCombineMode()));
    return true;
}

bool ChildShapesInteract(const btCollisionShape* a, const btCollisionShape* b)
{
    auto* first = static_cast<const ShapeImpl*>(a->getUserPointer());
    auto* second = static_cast<const ShapeImpl*>(b->getUserPointer());
    // A child without a shape is let through. The inner compound is such a child of the outer one,
    // since no user pointer is set on it, and refusing it would stop the descent to the real
    // shapes below.
    if (!first || !second)
        return true;
    const SceneImpl* scene = first->GetActorImpl().GetSceneImpl();
    uint32_t pairFlags = 0;
    return ShapesInteract(scene ? scene->GetFilterFunction() : nullptr, *first, *second, pairFlags);
}

void ActorImpl::ClearMassTerms()
{
    m_SimulatedCount = 0;
    m_SumVolume = 0;
    m_SumPosition.setZero();
    m_SumTensor = btMatrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0);
}

void ActorImpl::SetMassAndUpdateInertia(float mass, const Vector3* massLocalPosition)
{
    if (m_Kind != kPhysicsActorDynamic)
        return;
    // Without simulated volume there is no density to work with. The mass is taken as given, the
    // centre is the caller's point or the actor's origin, and the inertia is 1 about each axis.
    // The negated test also catches a NaN volume.
    if (m_SimulatedCount == 0 || !(m_SumVolume > 0))
    {
        m_Mass = mass;
        SetCMassLocalPose({Quaternion::Identity(), massLocalPosition ? *massLocalPosition : Vector3::Zero});
        m_Inertia = Vector3(1.0f, 1.0f, 1.0f);
        ApplyMass();
        return;
    }
    // Density spreads the mass over the volume; the sums give the tensor about
    // the origin, moved to the centre with the parallel-axis terms.
    const btScalar total = btScalar(mass);
    const btScalar density = total / m_SumVolume;
    // The volume-weighted mean is the true centre of mass at uniform density. The caller may name
    // another point; the tensor is then taken about that point instead.
    const btVector3 mean = m_SumPosition / m_SumVolume;
    const btVector3 centre = massLocalPosition ? ToBt(*massLocalPosition) : mean;
    const btScalar dot = mean.dot(centre);
    const btScalar cc = centre.dot(centre);
    btMatrix3x3 shift;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            shift[r][c] = (r == c ? (cc - btScalar(2) * dot) : btScalar(0)) + mean[r] * centre[c] + centre[r] * mean[c] -
                          centre[r] * centre[c];
    btMatrix3x3 tensor = m_SumTensor * density;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            tensor[r][c] += shift[r][c] * total;
    btMatrix3x3 axes;
    axes.setIdentity();
    // Bullet wants a diagonal inertia in the body's frame. Diagonalising leaves the principal
    // moments in tensor and their axes in axes, which become the rotation of the centre-of-mass
    // pose.
    tensor.diagonalize(axes, btScalar(1e-9), 32);
    btQuaternion q;
    axes.getRotation(q);
    m_Mass = mass;
    m_Inertia = Vector3(float(tensor[0][0]), float(tensor[1][1]), float(tensor[2][2]));
    SetCMassLocalPose({Quaternion(float(q.x()), float(q.y()), float(q.z()), float(q.w())), FromBt(centre)});
    // Comes last because SetCMassLocalPose moves the frame but does not pass the new mass and
    // moments to the body.
    ApplyMass();
}

void ActorImpl::Refilter()
{
    btDiscreteDynamicsWorld* world = m_Scene ? m_Scene->GetWorld() : nullptr;
    if (!world)
        return;
    // Drops the collision algorithms cached for the body's pairs, together with their contacts, so
    // the next step builds them from the present shapes. A body that is not in the world has no
    // proxy.
    if (btBroadphaseProxy* proxy = m_Body->getBroadphaseHandle())
        world->getPairCache()->cleanProxyFromPairs(proxy, world->getDispatcher());
    if (m_OwnObjectCount == 0)
        return;
    for (uint32_t i = 0; i < m_Shapes.Size(); ++i)
        if (btCollisionObject* object = m_Shapes[i]->GetOwnObject())
            if (btBroadphaseProxy* proxy = object->getBroadphaseHandle())
                world->getPairCache()->cleanProxyFromPairs(proxy, world->getDispatcher());
}

// ---- cooking ------------------------------------------------------------------------------------------

class CookingImpl final : public PhysicsCooking
{
public:
    CookingImpl(FoundationImpl& foundation, const PhysicsCookingParams& params)
        : m_Foundation(foundation), m_Params(params)
    {
    }
    const PhysicsCookingParams& GetParams() const override { return m_Params; }
    bool SetParams(const PhysicsCookingParams& params) override
    {
        // Rejects a negative, NaN or infinite skin width and keeps the former parameters, so a
        // failed call leaves cooking as it was.
        if (!(params.skinWidth >= 0.0f) || !std::isfinite(params.skinWidth))
            return false;
        m_Params = params;
        return true;
    }
    bool CookConvexMesh(const PhysicsConvexMeshDesc& desc, PhysicsOutputStream& out) override
    {
        return CookConvexMeshToStream(desc, m_Params.skinWidth, out);
    }
    bool CookTriangleMesh(const PhysicsTriangleMeshDesc& desc, PhysicsOutputStream& out) override
    {
        return CookTriangleMeshToStream(desc, (m_Params.meshPreprocessFlags & kPhysicsCookingKeepTriangles) != 0, out);
    }
    void Release() override { Unmake(m_Foundation.GetAllocator(), this); }

private:
    FoundationImpl& m_Foundation;
    PhysicsCookingParams m_Params;
};

} // namespace

PhysicsSceneDesc MakeDefaultSceneDesc(const PhysicsToleranceScale& scale)
{
    PhysicsSceneDesc desc;
    desc.scale = scale;
    desc.bounceThresholdVelocity = 0.2f * scale.speed;
    return desc;
}

bool IsSceneDescValid(const PhysicsSceneDesc& desc)
{
    // A dispatcher and a filter function are both required, so the step can submit its task
    // without a null test. The comparison also turns away a NaN threshold.
    return desc.cpuDispatcher != nullptr && desc.filterFunction != nullptr && desc.bounceThresholdVelocity > 0.0f;
}

PhysicsFoundation* CreatePhysicsFoundation(uint32_t version, PhysicsLayerAllocator& allocator,
                                           PhysicsLayerErrorReporter& reporter)
{
    // One foundation lives at a time, because Bullet's allocation hook and the allocator pointer
    // are global. A second request gives null until the first is released.
    if (version != kPhysicsLayerVersion || s_Failure == PhysicsLayerFailure::Foundation || s_Foundation)
        return nullptr;
    // The hook is in place before the foundation is handed out, so later Bullet allocations go
    // through the caller's allocator. If the foundation's own block cannot be had, both settings
    // are undone and Bullet is back on its default.
    s_Allocator = &allocator;
    btAlignedAllocSetCustomAligned(&BulletAllocate, &BulletFree);
    s_Foundation = Make<FoundationImpl>(allocator, allocator, reporter);
    if (!s_Foundation)
    {
        btAlignedAllocSetCustomAligned(nullptr, nullptr);
        s_Allocator = nullptr;
    }
    return s_Foundation;
}

PhysicsSdk* CreatePhysicsSdk(uint32_t version, PhysicsFoundation& foundation, const PhysicsToleranceScale& scale,
                             bool trackAllocations, void* profileZoneManager)
{
    (void)trackAllocations;
    // Only the live foundation is accepted, and a profile zone manager must be null. These
    // refusals are silent; a bad scale is reported, since the foundation is known to be good by
    // then. NaN fails the comparisons below.
    if (version != kPhysicsLayerVersion || s_Failure == PhysicsLayerFailure::Sdk || profileZoneManager ||
        &foundation != s_Foundation)
        return nullptr;
    if (!(scale.length > 0.0f) || !(scale.mass > 0.0f) || !(scale.speed > 0.0f))
    {
        foundation.ReportError(kPhysicsReportInvalidParameter, "tolerance scale is not valid", __FILE__, __LINE__);
        return nullptr;
    }
    return Make<SdkImpl>(s_Foundation->GetAllocator(), *s_Foundation, scale);
}

void RegisterPhysicsArticulations(PhysicsSdk& sdk)
{
    (void)sdk;
}

bool InitPhysicsExtensions(PhysicsSdk& sdk)
{
    (void)sdk;
    if (s_Failure == PhysicsLayerFailure::Extensions)
        return false;
    s_ExtensionsOpen = true;
    return true;
}

void ClosePhysicsExtensions()
{
    s_ExtensionsOpen = false;
}

PhysicsCooking* CreatePhysicsCooking(uint32_t version, PhysicsFoundation& foundation,
                                     const PhysicsCookingParams& params)
{
    if (version != kPhysicsLayerVersion || &foundation != s_Foundation)
        return nullptr;
    return Make<CookingImpl>(s_Foundation->GetAllocator(), *s_Foundation, params);
}

btRigidBody* PhysicsLayerActorBody(PhysicsActor* actor)
{
    return actor ? static_cast<ActorImpl*>(actor)->GetBody() : nullptr;
}

btDiscreteDynamicsWorld* PhysicsLayerSceneWorld(PhysicsScene* scene)
{
    return scene ? static_cast<SceneImpl*>(scene)->GetWorld() : nullptr;
}

void SetPhysicsLayerFailure(PhysicsLayerFailure failure)
{
    s_Failure = failure;
}

float CombinePhysicsMaterialValues(float a, int32_t codeA, float b, int32_t codeB)
{
    // When two materials ask for different modes, the larger code wins, so the order of the two
    // does not matter. For 0.2 and 0.8 the minimum is 0.2, the product 0.16, the maximum 0.8 and
    // the average 0.5. Codes without a case count as average.
    switch (codeA > codeB ? codeA : codeB)
    {
    case kPhysicsCombineMinimum:
        return a < b ? a : b;
    case kPhysicsCombineMultiply:
        return a * b;
    case kPhysicsCombineMaximum:
        return a > b ? a : b;
    default:
        return 0.5f * (a + b);
    }
}

// ---- what the query code reads (PhysicsLayerAccess.h) ---------------------------------------------------

btCollisionWorld* GetLayerWorld(PhysicsScene& scene)
{
    return static_cast<SceneImpl&>(scene).GetWorld();
}

PhysicsShape* GetLayerShapeOfObject(const btCollisionObject* object, int childIndex)
{
    // The user index is checked first, because the user pointer of a foreign object, such as one
    // added to the world by other code, must not be cast to a layer class.
    if (!object || (object->getUserIndex() != kObjectIsShape && object->getUserIndex() != kObjectIsBody))
        return nullptr;
    return ShapeOfContact(object, childIndex);
}

PhysicsShape* GetLayerSingleShapeOfBody(const btCollisionObject* object)
{
    if (!object || object->getUserIndex() != kObjectIsBody)
        return nullptr;
    const auto* outer = static_cast<const btCompoundShape*>(object->getCollisionShape());
    if (outer->getNumChildShapes() != 1)
        return nullptr;
    const auto* inner = static_cast<const btCompoundShape*>(outer->getChildShape(0));
    // Answers only when the body has exactly one simulated shape, which then stands for the body
    // without a child index. With none or several the result is null.
    return inner->getNumChildShapes() == 1 ? static_cast<ShapeImpl*>(inner->getChildShape(0)->getUserPointer())
                                           : nullptr;
}

PhysicsShape* AttachLayerShape(PhysicsActor& actor, btCollisionShape* geometry, PhysicsGeometryType type,
                               PhysicsMaterial& material)
{
    // The actor takes over the geometry here, also when the call fails, so the caller must not
    // free it after a null result.
    return static_cast<ActorImpl&>(actor).AttachGeometry(geometry, type, material);
}

const btCollisionShape* GetLayerShapeGeometry(const PhysicsShape& shape)
{
    return static_cast<const ShapeImpl&>(shape).GetGeometry();
}

btTransform GetLayerShapeWorldTransform(const PhysicsShape& shape)
{
    return static_cast<const ShapeImpl&>(shape).GetWorldTransform();
}

float GetLayerShapeVolume(const PhysicsShape& shape)
{
    return float(static_cast<const ShapeImpl&>(shape).GetVolume());
}
