// The 2D step and the 2D mass rule, each beside its peer in the same run:
// - 1,000 dynamic circles settling in a box, stepped through the module's
//   fixed step (our passes around the library's step, write-back by depth, the
//   gate, the pose history), beside the library's own step of the same world
//   with a flat loop writing each body's pose into its transform;
// - the component's mass rule for a body with 16 fixtures, beside the
//   library's own mass reset of the same shapes.
#include "app/FrameHooks.h"
#include "app/objects/ObjectDestruction.h"
#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics2d/Body2D.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DWorld.h"
#include "physics2d/box2d/Box2DSettings.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "serialize/FieldConverters.h"
#include "serialize/LayoutTreeReader.h"
#include "support/BenchScale.h"
#include "types/TypeRegistry.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <vector>

namespace
{

// A collider of n circles of radius r in a row (one circle when n is 1).
class BenchCircles2D : public Collider2D
{
    GANNET_CLASS(BenchCircles2D, Collider2D)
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
        std::vector<b2CircleShape> circles(static_cast<size_t>(count));
        DynamicArray<b2Shape*> shapes(MemoryCategory::Temporary);
        for (int i = 0; i < count; ++i)
        {
            circles[i].m_p.Set(0.3f * float(i), 0.0f);
            circles[i].m_radius = radius;
            shapes.PushBack(&circles[i]);
        }
        b2FixtureDef def;
        def.friction = 0.4f;
        // A single shape goes through the definition, several as a list.
        def.shape = &circles[0];
        CreateFixtures(matrix, def, body, count == 1 ? nullptr : &shapes);
    }
    int count = 1;
    float radius = 0.25f;
};
}
GANNET_DEFINE_TRANSFER_ENTRIES(BenchCircles2D)

namespace
{

constexpr int32_t kBenchCircles2DClassId = 9180;

void EnsurePhysics2D()
{
    static const bool ready = [] {
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        RegisterClass<BenchCircles2D>({kBenchCircles2DClassId, "BenchCircles2D"});
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        CreatePhysics2DModuleInterface();
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        auto* options = static_cast<Physics2DOptions*>(
            CreateObjectOfType(Physics2DOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        options->Reset();
        SetManager(kPhysics2DOptionsSlot, options);
        options->WakeAfterLoad(0);
        SetWorldRunning(true);
        for (int hook : {kPhysics2DFixedStepHookSlot, kPhysics2DInterpolateHookSlot})
            SetFrameHook(hook, nullptr);
        RunFrameHooks(); // takes the run state
        return true;
    }();
    (void)ready;
}

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

Entity* MakeEntity(const Vector3& position)
{
    Entity* entity = Make<Entity>();
    entity->AddComponent(Make<Transform>());
    static_cast<Transform*>(entity->GetTransform())->SetWorldPosition(position);
    entity->Activate();
    return entity;
}

// The box: four static walls on the ground body, in both worlds.
void AddWalls(b2Body& ground)
{
    b2PolygonShape wall;
    const float half = 10.0f;
    for (int side = 0; side < 4; ++side)
    {
        const bool vertical = side >= 2;
        const float sign = (side % 2) ? 1.0f : -1.0f;
        SetPolygonAsBox2D(wall, vertical ? 0.5f : half, vertical ? half * 2.0f : 0.5f,
                          vertical ? b2Vec2(sign * half, half) : b2Vec2(0.0f, side == 0 ? -0.5f : 3.0f * half),
                          0.0f);
        b2FixtureDef def;
        def.shape = &wall;
        ground.CreateFixture(&def);
    }
}

b2Vec2 CirclePlace(int i)
{
    return b2Vec2(-9.0f + 0.55f * float(i % 32), 0.5f + 0.55f * float(i / 32));
}

void BM_FixedStep2D_Module(benchmark::State& state)
{
    EnsurePhysics2D();
    const int circles = BenchSize(1000, 50);
    const int steps = BenchSize(120, 5);
    Physics2DModule* module = GetPhysics2DModuleObject();
    for (auto _ : state)
    {
        state.PauseTiming();
        AddWalls(*GetGroundBody2D());
        std::vector<Entity*> entities;
        for (int i = 0; i < circles; ++i)
        {
            const b2Vec2 p = CirclePlace(i);
            Entity* entity = MakeEntity(Vector3(p.x, p.y, 0.0f));
            auto* body = Make<Body2D>();
            body->Reset();
            entity->AddComponent(body);
            auto* collider = Make<BenchCircles2D>();
            collider->Reset();
            entity->AddComponent(collider);
            entities.push_back(entity);
        }
        state.ResumeTiming();
        for (int s = 0; s < steps; ++s)
            module->FixedStep();
        state.PauseTiming();
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        while (b2Fixture* f = GetGroundBody2D()->GetFixtureList())
            GetGroundBody2D()->DestroyFixture(f);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * steps);
}
BENCHMARK(BM_FixedStep2D_Module)->Unit(benchmark::kMillisecond);

void BM_FixedStep2D_PlainWorldPeer(benchmark::State& state)
{
    EnsurePhysics2D();
    const int circles = BenchSize(1000, 50);
    const int steps = BenchSize(120, 5);
    for (auto _ : state)
    {
        state.PauseTiming();
        b2World world(b2Vec2(0.0f, kDefaultGravity2D));
        b2BodyDef groundDef;
        AddWalls(*world.CreateBody(&groundDef));
        std::vector<Entity*> entities;
        std::vector<std::pair<b2Body*, Transform*>> pairs;
        b2CircleShape circle;
        circle.m_radius = 0.25f;
        for (int i = 0; i < circles; ++i)
        {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position = CirclePlace(i);
            def.angularDamping = kDefaultAngularDamping2D;
            b2Body* body = world.CreateBody(&def);
            b2FixtureDef fixture;
            fixture.shape = &circle;
            fixture.density = 1.0f;
            fixture.friction = 0.4f;
            body->CreateFixture(&fixture);
            Entity* entity = MakeEntity(Vector3(def.position.x, def.position.y, 0.0f));
            entities.push_back(entity);
            pairs.push_back({body, static_cast<Transform*>(entity->GetTransform())});
        }
        state.ResumeTiming();
        for (int s = 0; s < steps; ++s)
        {
            world.Step(kFallbackFixedDelta2D, 8, 3);
            for (auto& [body, transform] : pairs)
            {
                const b2Vec2 p = body->GetPosition();
                const float a = 0.5f * body->GetAngle();
                transform->SetWorldPose(Vector3(p.x, p.y, 0.0f), Quaternion(0, 0, std::sin(a), std::cos(a)));
            }
        }
        state.PauseTiming();
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * steps);
}
BENCHMARK(BM_FixedStep2D_PlainWorldPeer)->Unit(benchmark::kMillisecond);

void BM_MassRule16_Component(benchmark::State& state)
{
    EnsurePhysics2D();
    Entity* entity = MakeEntity(Vector3(0, 50, 0));
    auto* body = Make<Body2D>();
    body->Reset();
    body->massFromShapes = true;
    entity->AddComponent(body);
    auto* collider = Make<BenchCircles2D>();
    collider->Reset();
    collider->count = 16;
    entity->AddComponent(collider);
    for (auto _ : state)
    {
        body->ResetMassData();
        benchmark::DoNotOptimize(body->body->GetMass());
    }
    DestroyEntityWithComponents(entity);
}
BENCHMARK(BM_MassRule16_Component);

void BM_MassRule16_LibraryPeer(benchmark::State& state)
{
    b2World world(b2Vec2(0.0f, 0.0f));
    b2BodyDef def;
    def.type = b2_dynamicBody;
    b2Body* body = world.CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = 0.25f;
    for (int i = 0; i < 16; ++i)
    {
        circle.m_p.Set(0.3f * float(i), 0.0f);
        b2FixtureDef fixture;
        fixture.shape = &circle;
        fixture.density = 1.0f;
        body->CreateFixture(&fixture);
    }
    for (auto _ : state)
    {
        body->ResetMassData();
        benchmark::DoNotOptimize(body->GetMass());
    }
}
BENCHMARK(BM_MassRule16_LibraryPeer);

} // namespace
