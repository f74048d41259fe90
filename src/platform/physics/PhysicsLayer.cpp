#include "platform/physics/PhysicsLayer.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btAlignedAllocator.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <new>
#include <utility>

namespace
{

PhysicsLayerFailure s_Failure = PhysicsLayerFailure::None;
bool s_ExtensionsOpen = false;

// Where a fetch waits for its step; shared by every scene and never freed.
std::mutex s_StepMutex;
std::condition_variable s_StepDone;

// Bullet's aligned allocation hook has no user data: it reaches the live
// foundation's allocator through this pointer, set while a foundation lives.
PhysicsLayerAllocator* s_Allocator = nullptr;

constexpr size_t kBlockAlignment = 16;

// Bullet asks for 16-byte alignment throughout, which every block has.
void* BulletAllocate(size_t size, int alignment)
{
    (void)alignment;
    return s_Allocator->Allocate(size, "Bullet", __FILE__, __LINE__);
}

void BulletFree(void* block)
{
    if (block)
        s_Allocator->Deallocate(block);
}

// Layer objects come from the foundation's allocator.
template <class T, class... Args> T* Make(PhysicsLayerAllocator& allocator, Args&&... args)
{
    void* block = allocator.Allocate(sizeof(T), "PhysicsLayer", __FILE__, __LINE__);
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T> void Unmake(PhysicsLayerAllocator& allocator, T* object)
{
    if (!object)
        return;
    object->~T();
    allocator.Deallocate(object);
}

// Bullet's objects go through its aligned hook, and so through the allocator.
template <class T, class... Args> T* MakeBullet(Args&&... args)
{
    void* block = btAlignedAlloc(sizeof(T), int(kBlockAlignment));
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T> void UnmakeBullet(T* object)
{
    if (!object)
        return;
    object->~T();
    btAlignedFree(object);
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
                std::memcpy(items, m_Items, m_Count * sizeof(T*));
                m_Allocator.Deallocate(m_Items);
            }
            m_Items = items;
            m_Capacity = capacity;
        }
        m_Items[m_Count++] = item;
        return true;
    }
    void Remove(T* item)
    {
        for (uint32_t i = 0; i < m_Count; ++i)
        {
            if (m_Items[i] == item)
            {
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
    void SetErrorLevel(uint32_t mask) override { m_Mask.store(mask, std::memory_order_relaxed); }
    uint32_t GetErrorLevel() const override { return m_Mask.load(std::memory_order_relaxed); }
    void ReportError(int32_t code, const char* message, const char* file, int line) override
    {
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

void FoundationImpl::Release()
{
    PhysicsLayerAllocator& allocator = m_Allocator;
    s_Foundation = nullptr;
    Unmake(allocator, this);
    btAlignedAllocSetCustomAligned(nullptr, nullptr);
    s_Allocator = nullptr;
}

// ---- materials ----------------------------------------------------------------------------------------

class SdkImpl;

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
    void Release() override;

private:
    SdkImpl& m_Sdk;
    float m_Static;
    float m_Dynamic;
    float m_Restitution;
};

// ---- shapes and actors --------------------------------------------------------------------------------

class SceneImpl;
class ActorImpl;

class ShapeImpl final : public PhysicsShape
{
public:
    ShapeImpl(ActorImpl& actor, btCollisionShape* geometry, PhysicsMaterial& material)
        : m_Actor(actor), m_Geometry(geometry), m_Material(&material)
    {
    }
    ~ShapeImpl() { UnmakeBullet(m_Geometry); }
    void SetSimulationFilterData(const PhysicsFilterData& data) override;
    PhysicsFilterData GetSimulationFilterData() const override { return m_Simulation; }
    void SetQueryFilterData(const PhysicsFilterData& data) override { m_Query = data; }
    PhysicsFilterData GetQueryFilterData() const override { return m_Query; }
    uint32_t GetSimulationFilterSetCount() const override { return m_SetCount; }
    btCollisionShape* GetGeometry() const { return m_Geometry; }
    PhysicsMaterial* GetMaterial() const { return m_Material; }

private:
    ActorImpl& m_Actor;
    btCollisionShape* m_Geometry;
    PhysicsMaterial* m_Material;
    PhysicsFilterData m_Simulation;
    PhysicsFilterData m_Query;
    uint32_t m_SetCount = 0;
};

class ActorImpl final : public PhysicsActor
{
public:
    ActorImpl(SceneImpl& scene, uint32_t kind, const Vector3& position);
    ~ActorImpl();
    bool IsValid() const { return m_Body != nullptr; }
    uint32_t GetKind() const override { return m_Kind; }
    PhysicsShape* CreateSphereShape(float radius, PhysicsMaterial& material) override
    {
        return AddShape(MakeBullet<btSphereShape>(btScalar(radius)), material);
    }
    PhysicsShape* CreateBoxShape(const Vector3& halfExtents, PhysicsMaterial& material) override
    {
        return AddShape(MakeBullet<btBoxShape>(btVector3(halfExtents.x, halfExtents.y, halfExtents.z)), material);
    }
    uint32_t GetShapeCount() const override { return m_Shapes.Size(); }
    uint32_t GetShapes(PhysicsShape** buffer, uint32_t capacity, uint32_t start) const override
    {
        uint32_t copied = 0;
        for (uint32_t i = start; i < m_Shapes.Size() && copied < capacity; ++i)
            buffer[copied++] = m_Shapes[i];
        return copied;
    }
    Vector3 GetPosition() const override
    {
        const btVector3& p = m_Body->getWorldTransform().getOrigin();
        return Vector3(float(p.x()), float(p.y()), float(p.z()));
    }
    void SetPosition(const Vector3& position) override
    {
        btTransform pose = m_Body->getWorldTransform();
        pose.setOrigin(btVector3(position.x, position.y, position.z));
        m_Body->setWorldTransform(pose);
        if (m_Body->getMotionState())
            m_Body->getMotionState()->setWorldTransform(pose);
    }
    bool IsSleeping() const override { return m_Body->getActivationState() == ISLAND_SLEEPING; }
    void PutToSleep() override
    {
        if (m_Kind == kPhysicsActorDynamic)
        {
            m_Body->setLinearVelocity(btVector3(0, 0, 0));
            m_Body->setAngularVelocity(btVector3(0, 0, 0));
            m_Body->setActivationState(ISLAND_SLEEPING);
        }
    }
    void WakeUp() override
    {
        if (m_Kind == kPhysicsActorDynamic)
            m_Body->activate(true);
    }
    void Release() override;

    // The simulation record of the first shape stands for the actor in the
    // broad phase's pair filter.
    const ShapeImpl* GetFirstShape() const { return m_Shapes.Size() ? m_Shapes[0] : nullptr; }
    void Refilter();
    btRigidBody* GetBody() const { return m_Body; }

private:
    PhysicsShape* AddShape(btCollisionShape* geometry, PhysicsMaterial& material);

    SceneImpl& m_Scene;
    uint32_t m_Kind;
    btCompoundShape* m_Compound = nullptr;
    btRigidBody* m_Body = nullptr;
    PointerList<ShapeImpl> m_Shapes;
};

void ShapeImpl::SetSimulationFilterData(const PhysicsFilterData& data)
{
    m_Simulation = data;
    ++m_SetCount;
    m_Actor.Refilter();
}

// ---- scene --------------------------------------------------------------------------------------------

class SdkImpl;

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
    uint32_t GetActorCount(uint32_t kindMask) const override
    {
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

    void RemoveActor(ActorImpl& actor)
    {
        m_World->removeRigidBody(actor.GetBody());
        m_Actors.Remove(&actor);
    }
    btDiscreteDynamicsWorld* GetWorld() const { return m_World; }
    PhysicsLayerAllocator& GetAllocator();
    SdkImpl& GetSdk() { return m_Sdk; }
    void Report(int32_t code, const char* message, int line);

private:
    // The broad phase asks the scene's filter function about every new pair.
    struct PairFilter final : btOverlapFilterCallback
    {
        PhysicsFilterFunction filter = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override
        {
            if (!(a->m_collisionFilterGroup & b->m_collisionFilterMask) ||
                !(b->m_collisionFilterGroup & a->m_collisionFilterMask))
                return false;
            auto* first = static_cast<const btCollisionObject*>(a->m_clientObject);
            auto* second = static_cast<const btCollisionObject*>(b->m_clientObject);
            auto* actorA = first ? static_cast<const ActorImpl*>(first->getUserPointer()) : nullptr;
            auto* actorB = second ? static_cast<const ActorImpl*>(second->getUserPointer()) : nullptr;
            const ShapeImpl* shapeA = actorA ? actorA->GetFirstShape() : nullptr;
            const ShapeImpl* shapeB = actorB ? actorB->GetFirstShape() : nullptr;
            if (!filter || !shapeA || !shapeB)
                return true;
            uint32_t pairFlags = 0;
            return (filter(shapeA->GetSimulationFilterData(), shapeB->GetSimulationFilterData(), pairFlags) &
                    kPhysicsFilterKill) == 0;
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
            scene->m_World->stepSimulation(btScalar(elapsed), 0, btScalar(elapsed));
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
    uint32_t m_Steps = 0;
    PointerList<ActorImpl> m_Actors;
};

// ---- physics object -----------------------------------------------------------------------------------

class SdkImpl final : public PhysicsSdk
{
public:
    SdkImpl(FoundationImpl& foundation, const PhysicsToleranceScale& scale)
        : m_Foundation(foundation), m_Scale(scale), m_Materials(foundation.GetAllocator())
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
    void Release() override
    {
        while (m_Materials.Size())
            m_Materials[m_Materials.Size() - 1]->Release();
        Unmake(m_Foundation.GetAllocator(), this);
    }
    void ForgetMaterial(MaterialImpl* material) { m_Materials.Remove(material); }
    FoundationImpl& GetFoundationImpl() { return m_Foundation; }

private:
    FoundationImpl& m_Foundation;
    PhysicsToleranceScale m_Scale;
    PointerList<MaterialImpl> m_Materials;
    PhysicsVisualDebuggerConnectionManager* m_Debugger = nullptr;
    uint32_t m_DebuggerFlags = 0;
};

void MaterialImpl::Release()
{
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
    m_Configuration = MakeBullet<btDefaultCollisionConfiguration>();
    if (m_Configuration)
        m_CollisionDispatcher = MakeBullet<btCollisionDispatcher>(m_Configuration);
    m_Broadphase = MakeBullet<btDbvtBroadphase>();
    m_Solver = MakeBullet<btSequentialImpulseConstraintSolver>();
    if (!m_Configuration || !m_CollisionDispatcher || !m_Broadphase || !m_Solver)
        return;
    m_World = MakeBullet<btDiscreteDynamicsWorld>(m_CollisionDispatcher, m_Broadphase, m_Solver, m_Configuration);
    if (!m_World)
        return;
    m_PairFilter.filter = m_Filter;
    m_World->getPairCache()->setOverlapFilterCallback(&m_PairFilter);
    m_World->setGravity(btVector3(m_Gravity.x, m_Gravity.y, m_Gravity.z));
    m_World->getSolverInfo().m_restitutionVelocityThreshold = btScalar(desc.bounceThresholdVelocity);
    m_Step.scene = this;
}

SceneImpl::~SceneImpl()
{
    while (m_Actors.Size())
        m_Actors[m_Actors.Size() - 1]->Release();
    UnmakeBullet(m_World);
    UnmakeBullet(m_Solver);
    UnmakeBullet(m_Broadphase);
    UnmakeBullet(m_CollisionDispatcher);
    UnmakeBullet(m_Configuration);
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
    ActorImpl* actor = Make<ActorImpl>(GetAllocator(), *this, kind, position);
    if (actor && (!actor->IsValid() || !m_Actors.PushBack(actor)))
    {
        Unmake(GetAllocator(), actor);
        actor = nullptr;
    }
    if (!actor)
    {
        Report(kPhysicsReportOutOfMemory, "actor could not be created", __LINE__);
        return nullptr;
    }
    m_World->addRigidBody(actor->GetBody());
    return actor;
}

bool SceneImpl::Simulate(float elapsed, PhysicsLayerTask* completion)
{
    if (m_Pending)
    {
        Report(kPhysicsReportInvalidOperation, "simulate called while a step is pending", __LINE__);
        return false;
    }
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
        if (!m_Dispatcher->HelpWhileWaiting())
        {
            // Nothing to help with: the step runs elsewhere; sleep until it ends.
            std::unique_lock<std::mutex> lock(s_StepMutex);
            s_StepDone.wait(lock, [this] { return m_Step.done; });
            break;
        }
    }
    m_Pending = false;
    return true;
}

void SceneImpl::Release()
{
    FetchResults(true);
    Unmake(GetAllocator(), this);
}

// ---- actors -------------------------------------------------------------------------------------------

ActorImpl::ActorImpl(SceneImpl& scene, uint32_t kind, const Vector3& position)
    : m_Scene(scene), m_Kind(kind), m_Shapes(scene.GetAllocator())
{
    m_Compound = MakeBullet<btCompoundShape>();
    if (!m_Compound)
        return;
    btTransform pose;
    pose.setIdentity();
    pose.setOrigin(btVector3(position.x, position.y, position.z));
    const btScalar mass = kind == kPhysicsActorDynamic ? btScalar(1) : btScalar(0);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, m_Compound, btVector3(0, 0, 0));
    info.m_startWorldTransform = pose;
    m_Body = MakeBullet<btRigidBody>(info);
    if (m_Body)
        m_Body->setUserPointer(this);
}

ActorImpl::~ActorImpl()
{
    for (uint32_t i = 0; i < m_Shapes.Size(); ++i)
        Unmake(m_Scene.GetAllocator(), m_Shapes[i]);
    UnmakeBullet(m_Body);
    UnmakeBullet(m_Compound);
}

PhysicsShape* ActorImpl::AddShape(btCollisionShape* geometry, PhysicsMaterial& material)
{
    if (!geometry)
        return nullptr;
    ShapeImpl* shape = Make<ShapeImpl>(m_Scene.GetAllocator(), *this, geometry, material);
    if (!shape)
    {
        UnmakeBullet(geometry);
        return nullptr;
    }
    if (!m_Shapes.PushBack(shape))
    {
        Unmake(m_Scene.GetAllocator(), shape);
        return nullptr;
    }
    btTransform local;
    local.setIdentity();
    m_Compound->addChildShape(local, geometry);
    if (m_Shapes.Size() == 1)
    {
        m_Body->setFriction(btScalar(material.GetDynamicFriction()));
        m_Body->setRestitution(btScalar(material.GetRestitution()));
    }
    if (m_Kind == kPhysicsActorDynamic)
    {
        btVector3 inertia(0, 0, 0);
        m_Compound->calculateLocalInertia(btScalar(1), inertia);
        m_Body->setMassProps(btScalar(1), inertia);
        m_Body->updateInertiaTensor();
    }
    m_Scene.GetWorld()->updateSingleAabb(m_Body);
    Refilter();
    return shape;
}

void ActorImpl::Refilter()
{
    btBroadphaseProxy* proxy = m_Body->getBroadphaseHandle();
    if (!proxy)
        return;
    btDiscreteDynamicsWorld* world = m_Scene.GetWorld();
    world->getPairCache()->cleanProxyFromPairs(proxy, world->getDispatcher());
}

void ActorImpl::Release()
{
    SceneImpl& scene = m_Scene;
    scene.RemoveActor(*this);
    Unmake(scene.GetAllocator(), this);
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
    return desc.cpuDispatcher != nullptr && desc.filterFunction != nullptr && desc.bounceThresholdVelocity > 0.0f;
}

PhysicsFoundation* CreatePhysicsFoundation(uint32_t version, PhysicsLayerAllocator& allocator,
                                           PhysicsLayerErrorReporter& reporter)
{
    if (version != kPhysicsLayerVersion || s_Failure == PhysicsLayerFailure::Foundation || s_Foundation)
        return nullptr;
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

void SetPhysicsLayerFailure(PhysicsLayerFailure failure)
{
    s_Failure = failure;
}
