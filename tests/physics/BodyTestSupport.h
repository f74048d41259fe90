/*
 * The shared ground for tests of bodies and colliders: a fixture that brings up the object system,
 * messages and physics for each case, and small helper classes and functions. SetUp builds these
 * layers in a fixed order, with two hooks where a derived fixture adds its own classes and
 * handlers, and TearDown takes them down again. Objects from MakeNode and MakeLoose are recorded
 * with their ids, so the teardown can destroy those still alive. The test collider and the remap
 * recorder note what the engine asks of them, for the cases to check.
 */
#pragma once

#include "PhysicsTestSupport.h"
#include "resources/objects/ObjectDestruction.h"
#include "object/Entity.h"
#include "physics/Collider.h"
#include "physics/PhysicsBody.h"
#include "scene/motion/AnimationMotion.h"
#include "scene/transform/Transform.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/ReferenceRemapper.h"
#include "support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

constexpr int32_t kTestColliderClassId = 9901;
constexpr int32_t kMaskComponentClassId = 9902;

// A collider with a sphere of its own, and switches for what the class
// supports; it counts the shapes it was asked to make and the geometry updates.
class TestSphereCollider : public Collider
{
    GANNET_CLASS(TestSphereCollider, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider::Collider;
    // Counts the call before anything else, then notes the body's kinematic flag before the shape
    // is attached. A call that finds no body, or a body without an actor, adds no flag, so
    // kinematicAtCreate can be shorter than creates.
    void CreateShape(PhysicsBody* excludedBody) override
    {
        ++creates;
        if (PhysicsBody* body = FindAttachedBody(excludedBody); body && body->actor)
            kinematicAtCreate.push_back(body->actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic);
        ColliderGeometry geometry;
        geometry.type = PhysicsGeometryType::Sphere;
        geometry.radius = radius;
        AttachShape(geometry, excludedBody);
    }
    void UpdateGeometry() override { ++geometryUpdates; }
    bool SupportsMaterial() const override { return materials; }
    bool SupportsTrigger() const override { return triggers; }
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The base class's fields go first, then the alignment, then the radius; byte data written
        // by hand for this class must follow that order. The switches and counters are not
        // transferred.
        AlignBeforeOwnFields(pass);
        TransferField(pass, radius, "m_Radius");
    }

    float radius = 0.5f;
    bool materials = true;
    bool triggers = true;
    int creates = 0;
    int geometryUpdates = 0;
    // The body actor's kinematic flag at each shape made on a body.
    std::vector<bool> kinematicAtCreate;
};

// Gives its entity the message mask bits it is told.
class MaskComponent : public Component
{
    GANNET_CLASS(MaskComponent, Component)
public:
    using Component::Component;
    uint32_t GetMessageMask() const override { return mask; }
    uint32_t mask = 0;
};

// Notes every id a reference pass visits, in order.
struct RemapRecorder final : ReferenceRemapFunction
{
    // Returns the id unchanged, so the pass leaves references as they were. Repeated ids are kept,
    // once per visit.
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id;
    }
    std::vector<InstanceId> seen;
};

// Lowest byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
inline void AppendWord(std::vector<uint8_t>& out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}

// Appends the float's bit pattern, not its converted value: 1.0f is 0x3F800000 and gives 00 00 80
// 3F.
inline void AppendFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t word;
    std::memcpy(&word, &value, 4);
    AppendWord(out, word);
}

// The tolerance holds for each axis by itself, not for the distance between the points.
inline void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The object system with every class, the physics engine started, a physics
// manager in its slot and the handlers of bodies, colliders and transforms.
class BodyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from an empty object system, whatever was up before the case.
        ShutdownObjectSystem();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        // Registers the physics classes only if RegisterAllTypes has not already done so, which
        // the manager's class id tells.
        if (!FindTypeById(kPhysicsManagerClassId))
            RegisterPhysicsClasses();
        RegisterClass<TestSphereCollider>({kTestColliderClassId, "TestSphereCollider"});
        RegisterClass<MaskComponent>({kMaskComponentClassId, "MaskComponent"});
        // Extra classes must be registered here, before the id tables are built from the registry.
        RegisterMoreClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        // Handlers an earlier case registered are keyed by the class numbers of
        // its registry, not of this one.
        GetMessageRegistry().Clear();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        Transform::InitClass();
        PhysicsBody::InitType();
        Collider::InitType();
        // Extra handlers go in after the registry is cleared and initialised, and before the
        // handler bits are computed from what is registered.
        RegisterMoreHandlers();
        GetMessageRegistry().BuildHandlerBits();
        SetSwitchFlagA(false);
        StartPhysics();
        m_Manager = static_cast<PhysicsManager*>(
            CreateObjectOfType(PhysicsManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // The manager takes its slot before it is woken, so code that looks it up there finds it.
        SetManager(kPhysicsManagerSlot, m_Manager);
        m_Manager->WakeAfterLoad(0);
    }
    void TearDown() override
    {
        // A case may have destroyed an entity itself, so the pointer is only compared with what
        // its saved id finds and is not followed unless they match.
        for (Entity* entity : m_Entities)
            if (FindLiveObject(m_Ids[entity]) == entity)
                DestroyEntityWithComponents(entity);
        for (auto& [object, id] : m_Loose)
            if (FindLiveObject(id) == object)
                DestroySceneObject(object);
        // The manager outlives the recorded entities and loose objects, and goes before physics is
        // shut down.
        DestroySceneObject(m_Manager);
        SetManager(kPhysicsManagerSlot, nullptr);
        ShutdownPhysics();
        // Clears a failure a case has switched on, so that it does not reach the next case.
        SetPhysicsLayerFailure(PhysicsLayerFailure::None);
        Transform::CleanupClass();
        GetMessageRegistry().Clear();
        UnregisterBuiltinFieldConverters();
        DestroyFormerFieldNameRegistry();
        ShutdownObjectSystem();
    }
    virtual void RegisterMoreClasses() {}
    virtual void RegisterMoreHandlers() {}

    // The new object is neither reset nor recorded for teardown; that is left to the caller.
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // A reset object on no entity, destroyed with the case.
    template <class T> T* MakeLoose()
    {
        T* object = Make<T>();
        object->Reset();
        m_Loose[object] = object->GetInstanceId();
        return object;
    }
    // An entity with a transform under the parent, active unless asked.
    Entity* MakeNode(Entity* parent = nullptr, bool active = true)
    {
        Entity* entity = Make<Entity>();
        // The transform comes first because parenting works through it, and the entity is
        // activated last, when it already stands under its parent.
        entity->AddComponent(Make<Transform>());
        if (parent)
            TransformOf(parent)->AppendChild(TransformOf(entity));
        if (active)
            entity->Activate();
        m_Entities.push_back(entity);
        m_Ids[entity] = entity->GetInstanceId();
        return entity;
    }
    // Resets the component before the entity receives it. It is not recorded by itself; it goes
    // with its entity.
    template <class T> T* Add(Entity* entity)
    {
        T* component = Make<T>();
        component->Reset();
        entity->AddComponent(component);
        return component;
    }
    static Transform* TransformOf(Entity* entity) { return static_cast<Transform*>(entity->GetTransform()); }
    // Reaches the entity and those below it through the transform, where Send addresses the one
    // entity.
    static void SendToSubtree(Entity* entity, const MessageDescriptor& message, uintptr_t value = 0)
    {
        MessageData data;
        data.value = value;
        TransformOf(entity)->SendMessageToSubtree(message, data);
    }
    static void Send(Entity* entity, const MessageDescriptor& message, uintptr_t value = 0)
    {
        MessageData data;
        data.value = value;
        entity->SendMessage(message, data);
    }
    static uint32_t DynamicsInScene() { return GetSdkScene()->GetActorCount(kPhysicsActorDynamic); }
    static uint32_t StaticsInScene() { return GetSdkScene()->GetActorCount(kPhysicsActorStatic); }
    // Steps the scene once, on the caller's dispatcher.
    static void Step(float seconds = 0.02f)
    {
        GetSdkScene()->Simulate(seconds, nullptr);
        // Waits for the step to finish, so what a case reads after Step is the result of that
        // step.
        GetSdkScene()->FetchResults(true);
    }

    PhysicsManager* m_Manager = nullptr;
    std::vector<Entity*> m_Entities;
    std::map<Entity*, InstanceId> m_Ids;
    std::map<SceneObject*, InstanceId> m_Loose;
};
