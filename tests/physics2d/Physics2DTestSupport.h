/*
 * Gives the 2D physics tests a fixture that starts the object system, the module and the world for
 * each test and takes them down again. Tests build entities with MakeEntity, attach components
 * with Add and advance the simulation with Step, which calls the module directly and not through
 * the frame hooks. Two small colliders exercise the base class's two ways of receiving shapes, one
 * through the fixture definition and one as a list. Entities are recorded as they are made, so
 * that TearDown can destroy those a test left alive.
 */
#pragma once

#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "resources/objects/ObjectDestruction.h"
#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics2d/Body2D.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Physics2DClasses.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DWorld.h"
#include "physics2d/box2d/Box2DSettings.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "object/serialize/BinaryTestSupport.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "support/LogCapture.h"
#include "object/types/TypeRegistry.h"

#include <box2d/b2_time_of_impact.h>
#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

// A circle collider of the tests: one circle of radius at the offset, through
// the shape matrix.
class TestCircle2D : public Collider2D
{
    GANNET_CLASS(TestCircle2D, Collider2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider2D::Collider2D;
    template <class Pass> void Transfer(Pass& pass)
    {
        // The base fields go first, so the radius follows them in the transferred data.
        Super::Transfer(pass);
        TransferField(pass, radius, "m_Radius");
    }
    void CreateShapes(Body2D* excludedBody) override
    {
        b2Body* body = nullptr;
        Matrix4x4 matrix;
        ComputeShapeMatrix(body, matrix, excludedBody);
        // The body is an output of ComputeShapeMatrix; if it is still null there is nothing to
        // attach to, and the build is not counted.
        if (!body)
            return;
        const Vector3 centre = matrix.MultiplyPoint3(Vector3(offset.x, offset.y, 0.0f));
        b2CircleShape circle;
        circle.m_p.Set(centre.x, centre.y);
        // Only the centre goes through the matrix. The radius is used as it stands, so a scaled
        // entity does not change the circle's size.
        circle.m_radius = radius;
        b2FixtureDef def;
        def.shape = &circle;
        CreateFixtures(matrix, def, body, nullptr);
        ++builds;
    }
    float radius = 0.5f;
    // Goes up once per completed CreateShapes call, which lets a test tell a rebuild from a call
    // that found no body.
    int builds = 0;
};
constexpr int32_t kTestCircle2DClassId = 9124;

// A small box of several circles: shapes given as a list.
class TestCluster2D : public Collider2D
{
    GANNET_CLASS(TestCluster2D, Collider2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider2D::Collider2D;
    void CreateShapes(Body2D* excludedBody) override
    {
        b2Body* body = nullptr;
        Matrix4x4 matrix;
        ComputeShapeMatrix(body, matrix, excludedBody);
        if (!body)
            return;
        // Sized once and never grown, because the list below keeps pointers to its elements and a
        // reallocation would leave them dangling.
        std::vector<b2CircleShape> circles(count);
        DynamicArray<b2Shape*> shapes(MemoryCategory::Temporary);
        for (int i = 0; i < count; ++i)
        {
            // With a count of 3 the centres are at x = 0, 1 and 2, and at a radius of 0.5
            // neighbours just touch. The collider's offset and the matrix do not enter into these
            // positions.
            circles[i].m_p.Set(float(i), 0.0f);
            circles[i].m_radius = 0.5f;
            shapes.PushBack(&circles[i]);
        }
        b2FixtureDef def;
        // The definition carries no shape here; the shapes come from the list in the last
        // argument.
        CreateFixtures(matrix, def, body, &shapes);
    }
    int count = 3;
};
constexpr int32_t kTestCluster2DClassId = 9125;

// Counts the mass resets of the component rule.
inline int& MassResets()
{
    // A static inside an inline function is one object for the whole program, so all source files
    // share this counter. It also keeps its value between tests, so a test should set it to zero
    // through the reference or compare differences.
    static int count = 0;
    return count;
}

// The object system with every class registered, the 2D module and world
// started, the options in slot 16 and a running world.
class Physics2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears whatever object system is already up, so that each test starts from a new one.
        ShutdownObjectSystem();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        if (!FindTypeById(kPhysics2DOptionsClassId))
            RegisterPhysics2DClasses();
        // All classes, including those from RegisterTestClasses, must be registered before
        // BuildIdTables, because the id tables and the message handler bits are built from the
        // registry as it then stands.
        RegisterClass<TestCircle2D>({kTestCircle2DClassId, "TestCircle2D"});
        RegisterClass<TestCluster2D>({kTestCluster2DClassId, "TestCluster2D"});
        RegisterTestClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        CreatePhysics2DModuleInterface();
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        options = Make<Physics2DOptions>();
        options->Reset();
        // The options are put in their slot and woken before the world is set running, so the
        // first step already finds them.
        SetManager(kPhysics2DOptionsSlot, options);
        options->WakeAfterLoad(0);
        SetWorldRunning(true);
        // Lets the module pick up the running state just set, without advancing the simulation.
        RunFrameHooksWithoutSteps();
    }
    void TearDown() override
    {
        for (Entity* entity : m_Entities)
            if (FindLiveObject(m_Ids[entity]) == entity)
                DestroyEntityWithComponents(entity);
        // Emptied before the options are destroyed, so the slot does not point at a dead object.
        SetManager(kPhysics2DOptionsSlot, nullptr);
        DestroyObjectWithChecks(options, true);
        SetWorldRunning(false);
        GetTypeRegistry()->CallCleanupHooks();
        DestroyPhysics2DModuleInterface();
        GetMessageRegistry().Clear();
        UnregisterBuiltinFieldConverters();
        DestroyFormerFieldNameRegistry();
        ShutdownObjectSystem();
        ResetMissingOptionsWarning2D();
    }
    // A fixture's own classes, registered with the others.
    virtual void RegisterTestClasses() {}
    // Takes a copy of the run state without running the fixed-step block.
    static void RunFrameHooksWithoutSteps()
    {
        FrameHook step = GetFrameHook(kPhysics2DFixedStepHookSlot);
        FrameHook interpolate = GetFrameHook(kPhysics2DInterpolateHookSlot);
        // With both 2D hooks removed, RunFrameHooks does its other work but neither steps nor
        // interpolates the 2D world. The saved pointers are put back afterwards, so tests that
        // look at the slots still find them.
        SetFrameHook(kPhysics2DFixedStepHookSlot, nullptr);
        SetFrameHook(kPhysics2DInterpolateHookSlot, nullptr);
        RunFrameHooks();
        SetFrameHook(kPhysics2DFixedStepHookSlot, step);
        SetFrameHook(kPhysics2DInterpolateHookSlot, interpolate);
    }

    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    Entity* MakeEntity(Entity* parent = nullptr, Vector3 position = Vector3())
    {
        Entity* entity = Make<Entity>();
        entity->AddComponent(Make<Transform>());
        if (parent)
            TransformOf(parent)->AppendChild(TransformOf(entity));
        // Set after the parent is attached, so the position is in world space: a child at (0, 11,
        // 4) under an unrotated, unscaled parent at (0, 10, 4) gets the local position (0, 1, 0).
        TransformOf(entity)->SetWorldPosition(position);
        entity->Activate();
        m_Entities.push_back(entity);
        m_Ids[entity] = entity->GetInstanceId();
        return entity;
    }
    template <class T> T* Add(Entity* entity)
    {
        return Add<T>(entity, [](T*) {});
    }
    // Configured before it joins the (active) entity, as loaded data would be.
    template <class T, class F> T* Add(Entity* entity, F&& configure)
    {
        T* component = Make<T>();
        component->Reset();
        configure(component);
        entity->AddComponent(component);
        return component;
    }
    static Transform* TransformOf(Entity* entity) { return static_cast<Transform*>(entity->GetTransform()); }
    static b2World* World() { return GetB2World2D(); }
    Physics2DModule* Module() { return GetPhysics2DModuleObject(); }
    void Step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            Module()->FixedStep();
    }

    Physics2DOptions* options = nullptr;
    std::vector<Entity*> m_Entities;
    // Ids are stored at creation because asking a destroyed entity for its id would read freed
    // memory.
    std::map<Entity*, InstanceId> m_Ids;
};

inline int CountLines(int line, uint32_t modeBits)
{
    int n = 0;
    for (const auto& r : LogCapture::Records())
        n += (r.line == line && (r.mode & modeBits) == modeBits) ? 1 : 0;
    return n;
}

// Appends value's bytes, in this machine's order, to a hand-made stored image.
template <class T> void Append(std::vector<uint8_t>& out, T value)
{
    uint8_t bytes[sizeof(T)];
    // The type of the argument decides how many bytes are added, so a plain literal 1 adds a whole
    // int; cast it when the stored field is narrower. The type must be trivially copyable.
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}
