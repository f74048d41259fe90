// The 2D step and the 2D mass rule, each beside its peer in the same run:
// - 1,000 dynamic circles settling in a box, stepped through the module's
//   fixed step (our passes around the library's step, write-back by depth, the
//   gate, the pose history), beside the library's own step of the same world
//   with a flat loop writing each body's pose into its transform;
// - the component's mass rule for a body with 16 fixtures, beside the
//   library's own mass reset of the same shapes;
// - the delivery of 10,000 staying contact pairs (half of them asleep) from
//   the listener's dense map, beside the same records and the same sends from
//   a std::unordered_map with a std::hash combine;
// - one world step of a pile of 2,000 boxes with our filter, records and
//   listener, beside the library's default filter and an empty listener;
// - the module's RaycastMulti across a row of 5,000 box colliders (filter,
//   one hit per collider, sorted), beside b2World::RayCast collecting every
//   fixture into a std::vector;
// - the module's CircleCastMulti along a row of 2,000 box colliders (filter,
//   times of impact, hit manifolds, sorted), beside b2World::QueryAABB over
//   the swept box and b2TimeOfImpact per candidate.
// - 500 chains of 10 links joined by revolute joint components (with break
//   limits, so the breakable list is tested every step) stepped 1,000 times
//   through the module, beside the same chains of plain library revolute
//   joints stepped by the world.
// - the rebuild of a polygon collider over a concave outline of 64 points
//   (exact triangulation, convex joining, hull checks, one fixture per piece),
//   beside libtess2 called directly on the same contour and
//   b2PolygonShape::Set per piece (both empty the broad phase's move buffer
//   after each rebuild, as a step would).
#include "app/FrameHooks.h"
#include "resources/objects/ObjectDestruction.h"
#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics2d/Body2D.h"
#include "physics2d/BoxCollider2D.h"
#include "physics2d/CircleCollider2D.h"
#include "physics2d/ContactListener2D.h"
#include "physics2d/ForceArea2D.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DQueries.h"
#include "physics2d/Physics2DWorld.h"
#include "physics2d/PolygonCollider2D.h"
#include "math/Tessellator.h"
#include "physics2d/RevoluteJoints2D.h"
#include "physics2d/box2d/Box2DSettings.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>
#include <box2d/b2_time_of_impact.h>
#include <box2d/box2d.h>

#include <functional>
#include <unordered_map>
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
    // Asks ComputeShapeMatrix for the body and the matrix, lays out the circles in local space and
    // hands both to CreateFixtures.
    void CreateShapes(Body2D* excludedBody) override
    {
        b2Body* body = nullptr;
        Matrix4x4 matrix;
        ComputeShapeMatrix(body, matrix, excludedBody);
        // With no body there is nothing to attach to, and the collider is left without new
        // fixtures.
        if (!body)
            return;
        // Sized in full before any address is taken, because the shape list and the definition
        // point into it and a growing vector would move the circles. count has to be at least 1,
        // as the first element is used below.
        std::vector<b2CircleShape> circles(static_cast<size_t>(count));
        DynamicArray<b2Shape*> shapes(MemoryCategory::Temporary);
        for (int i = 0; i < count; ++i)
        {
            // Centres are 0.3 apart, so with the default radius of 0.25 neighbours overlap. With
            // 16 circles the last one lies at x = 4.5.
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
    // Read when the shapes are created. The benchmarks that change it do so before AddComponent.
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
    // A static initialised by a lambda, so the engine is set up once however many benchmarks call
    // this, and however often the library repeats them.
    static const bool ready = [] {
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        // The class of these benchmarks is registered before the id tables are built and the hooks
        // are called, so it goes through the same set-up as the built-in types.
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
        // The options object is put in its manager slot before it is woken.
        SetManager(kPhysics2DOptionsSlot, options);
        options->WakeAfterLoad(0);
        SetWorldRunning(true);
        // The module's two frame hooks are emptied before the hooks are run below. The benchmarks
        // call FixedStep themselves, so a step happens where they ask for one.
        for (int hook : {kPhysics2DFixedStepHookSlot, kPhysics2DInterpolateHookSlot})
            SetFrameHook(hook, nullptr);
        RunFrameHooks(); // takes the run state
        return true;
    }();
    (void)ready;
}

// Creates an object of the type but doesn't call Reset. Callers do that for their components
// before setting fields and adding them to an entity.
template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

Entity* MakeEntity(const Vector3& position)
{
    Entity* entity = Make<Entity>();
    // The transform has to be on the entity before GetTransform is used to place it. Activation
    // comes last, so callers add their components to an entity that is already active.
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
        // Sides 0 and 1 are the floor, centred at (0, -0.5), and the ceiling at (0, 30). Sides 2
        // and 3 are the left and right walls, centred at (-10, 10) and (10, 10).
        const bool vertical = side >= 2;
        const float sign = (side % 2) ? 1.0f : -1.0f;
        SetPolygonAsBox2D(wall, vertical ? 0.5f : half, vertical ? half * 2.0f : 0.5f,
                          vertical ? b2Vec2(sign * half, half) : b2Vec2(0.0f, side == 0 ? -0.5f : 3.0f * half),
                          0.0f);
        b2FixtureDef def;
        def.shape = &wall;
        // CreateFixture copies the shape, so one polygon can be set anew for each side.
        ground.CreateFixture(&def);
    }
}

b2Vec2 CirclePlace(int i)
{
    // 32 circles to a row, 0.55 apart, just over their diameter of 0.5, so they start without
    // touching. Circle 33 is the second of the second row, at (-8.45, 1.05).
    return b2Vec2(-9.0f + 0.55f * float(i % 32), 0.5f + 0.55f * float(i / 32));
}

void BM_FixedStep2D_Module(benchmark::State& state)
{
    EnsurePhysics2D();
    // The peer passes the same arguments to BenchSize, so both sides run the same number of
    // circles and steps.
    const int circles = BenchSize(1000, 50);
    const int steps = BenchSize(120, 5);
    Physics2DModule* module = GetPhysics2DModuleObject();
    for (auto _ : state)
    {
        state.PauseTiming();
        // The walls go on the module's own ground body, which outlives the iteration. They are
        // taken off again below, or the next iteration would add a second set.
        AddWalls(*GetGroundBody2D());
        std::vector<Entity*> entities;
        for (int i = 0; i < circles; ++i)
        {
            const b2Vec2 p = CirclePlace(i);
            Entity* entity = MakeEntity(Vector3(p.x, p.y, 0.0f));
            auto* body = Make<Body2D>();
            // Reset runs before the component joins the entity, so defaults are in place by the
            // time AddComponent is called.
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
        // Destroying the head of the list makes the next fixture the head, so the loop ends when
        // the list is empty. It removes every fixture on the ground body, not just the walls, so
        // nothing else may depend on one at this point.
        while (b2Fixture* f = GetGroundBody2D()->GetFixtureList())
            GetGroundBody2D()->DestroyFixture(f);
        // Each pass has to end with the clock running, since the next one starts by pausing it.
        state.ResumeTiming();
    }
    // Counts steps, not circles, so the reported rate is steps per second.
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
        // Radius, density and friction are written out here to match the component's circles, and
        // the damping below comes from the module's default constant.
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
            // The transform is looked up once during set-up, so the write-back loop goes straight
            // from body to transform.
            pairs.push_back({body, static_cast<Transform*>(entity->GetTransform())});
        }
        state.ResumeTiming();
        for (int s = 0; s < steps; ++s)
        {
            // Eight velocity and three position iterations. The other plain-world steps here use
            // the same numbers.
            world.Step(kFallbackFixedDelta2D, 8, 3);
            for (auto& [body, transform] : pairs)
            {
                const b2Vec2 p = body->GetPosition();
                // A turn about z is stored as the sine and cosine of half the angle. A body turned
                // by 90 degrees gives (0, 0, 0.707, 0.707).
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
    // Set before the body is added, so that its mass follows from the fixtures and not from a
    // fixed value.
    body->massFromShapes = true;
    entity->AddComponent(body);
    auto* collider = Make<BenchCircles2D>();
    collider->Reset();
    // Set before the collider is added, because CreateShapes reads it to decide how many fixtures
    // to make.
    collider->count = 16;
    entity->AddComponent(collider);
    for (auto _ : state)
    {
        // The fixtures don't change between calls, so each call works out the same mass again and
        // nothing but the mass rule is timed.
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
        // The same 0.3 spacing as BenchCircles2D, so both sides sum the same 16 circles. The shape
        // is copied at CreateFixture and can be moved for the next one.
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

// ---- contact delivery ----------------------------------------------------------------------------

struct StayingPairs
{
    // Two entries for each pair, side by side: the left circle at an even index and its partner
    // right after it.
    std::vector<Entity*> entities;
    // Copies taken after the pairs were put to sleep. They hold raw pointers to bodies and
    // colliders, which stay good because the pairs' entities aren't destroyed by these benchmarks.
    std::vector<ContactRecord2D> records;
};

// Pairs of overlapping circles on bodies without gravity, touching after one
// step; then every other pair is put to sleep.
StayingPairs& GetStayingPairs()
{
    // Built on the first call and shared by both delivery benchmarks. It uses the module's world,
    // so EnsurePhysics2D has to run first, as both callers see to.
    static StayingPairs pairs = [] {
        StayingPairs p;
        const int count = BenchSize(10000, 200);
        b2World* world = GetB2World2D();
        // Gravity is off for the single step that finds the contacts, so the pairs stay where they
        // were put. The old value is restored right after it.
        const b2Vec2 gravity = world->GetGravity();
        world->SetGravity(b2Vec2(0.0f, 0.0f));
        std::vector<Body2D*> bodies;
        for (int i = 0; i < count; ++i)
        {
            // Pairs stand 3 apart, 100 to a row, from y = 1000 upwards, well away from the other
            // scenes. Pair 250 lies at x = 150, y = 1006.
            const float x = 3.0f * float(i % 100), y = 1000.0f + 3.0f * float(i / 100);
            // The centres are 0.4 apart and the radii add up to 0.5, so the two circles overlap by
            // 0.1 and touch after one step.
            for (float dx : {0.0f, 0.4f})
            {
                Entity* entity = MakeEntity(Vector3(x + dx, y, 0.0f));
                auto* body = Make<Body2D>();
                body->Reset();
                entity->AddComponent(body);
                auto* collider = Make<CircleCollider2D>();
                collider->Reset();
                collider->radius = 0.25f;
                entity->AddComponent(collider);
                p.entities.push_back(entity);
                bodies.push_back(body);
            }
        }
        // One step is enough to find the overlaps and have the listener record them.
        GetPhysics2DModuleObject()->FixedStep();
        world->SetGravity(gravity);
        // Four bodies are two pairs, so both bodies of pairs 0, 2, 4 and so on are put to sleep
        // while pairs 1, 3, 5 stay awake.
        for (size_t i = 0; i < bodies.size(); i += 4)
        {
            bodies[i]->SetSleeping(true);
            bodies[i + 1]->SetSleeping(true);
        }
        ContactListener2D& listener = Physics2DWorld::Get()->GetListener();
        for (size_t i = 0; i < p.entities.size(); i += 2)
        {
            auto* a = p.entities[i]->GetComponent<CircleCollider2D>();
            auto* b = p.entities[i + 1]->GetComponent<CircleCollider2D>();
            // Pairs without a record are left out, so the list may be shorter than the number of
            // pairs built.
            if (ContactRecord2D* record = listener.Find(a, b))
                p.records.push_back(*record);
        }
        return p;
    }();
    return pairs;
}

void BM_DeliverStaying2D_Listener(benchmark::State& state)
{
    EnsurePhysics2D();
    StayingPairs& pairs = GetStayingPairs();
    ContactListener2D& listener = Physics2DWorld::Get()->GetListener();
    for (auto _ : state)
        listener.DeliverMessages();
    // Counts what the listener holds at the end. The item count below uses the copied list, as the
    // peer's does, so the two rates share one base.
    state.counters["pairs"] = double(listener.GetRecordCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pairs.records.size()));
}
BENCHMARK(BM_DeliverStaying2D_Listener)->Unit(benchmark::kMicrosecond);

struct PeerPair
{
    const void* first;
    const void* second;
    // Order matters: (a, b) and (b, a) are different keys. The map is filled with colliderA first
    // and colliderB second.
    bool operator==(const PeerPair& o) const { return first == o.first && second == o.second; }
};
struct PeerPairHash
{
    size_t operator()(const PeerPair& p) const
    {
        const size_t a = std::hash<const void*>()(p.first);
        // The shifted copies of the first hash make the result depend on the order of the two
        // pointers. A plain exclusive or would give a pair and its reverse the same hash, and zero
        // for two equal pointers.
        return a ^ (std::hash<const void*>()(p.second) + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
    }
};

// The same delivery over a node map and a vector queue.
void BM_DeliverStaying2D_UnorderedMapPeer(benchmark::State& state)
{
    EnsurePhysics2D();
    StayingPairs& pairs = GetStayingPairs();
    std::unordered_map<PeerPair, ContactRecord2D, PeerPairHash> map;
    for (const ContactRecord2D& r : pairs.records)
        map[{r.colliderA, r.colliderB}] = r;
    std::vector<ContactRecord2D> queue;
    // Looks the object up by its id and checks that it is still the one the record points to, so a
    // stored pointer is used only after that test. It yields null as well when the entity is
    // missing or isn't effectively active.
    auto resolve = [](InstanceId id, const void* expected) -> Component* {
        SceneObject* object = FindLiveObject(id);
        if (!object || object != expected)
            return nullptr;
        auto* component = static_cast<Component*>(object);
        Entity* entity = component->GetEntity();
        return entity && entity->IsEffectivelyActive() ? component : nullptr;
    };
    for (auto _ : state)
    {
        for (auto& [key, r] : map)
        {
            // Marked on the map's own record before it is copied, so both the map and the queued
            // copy carry it.
            r.enterDelivered = 1;
            // A record is queued when at least one of its bodies exists and is awake. A pair with
            // both bodies asleep is passed over, which leaves about half of the records to send.
            if ((r.bodyA && !r.bodyA->IsSleeping()) || (r.bodyB && !r.bodyB->IsSleeping()))
                queue.push_back(r);
        }
        for (ContactRecord2D& r : queue)
        {
            for (int side = 0; side < 2; ++side)
            {
                // Written to the queued copy, so the map's record doesn't change between the two
                // sends. Side 0 is A and side 1 is B.
                r.receiverIsA = side == 0;
                MessageData data;
                data.type = GetCollision2DArgumentType();
                // The message carries the address of the queue's entry. It holds until the queue
                // is cleared, so a receiver mustn't keep it.
                data.value = reinterpret_cast<uintptr_t>(&r);
                if (Component* body = resolve(side ? r.bodyBId : r.bodyAId, side ? r.bodyB : r.bodyA))
                    body->SendMessageToEntity(kContactStaying2DMessage, data);
            }
        }
        queue.clear();
        // Asks for the memory back, so the queue normally has to grow from nothing in each
        // iteration and that cost is part of the timing.
        queue.shrink_to_fit();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pairs.records.size()));
}
BENCHMARK(BM_DeliverStaying2D_UnorderedMapPeer)->Unit(benchmark::kMicrosecond);

// ---- a pile of boxes -------------------------------------------------------------------------------

b2Vec2 BoxPlace(int i)
{
    // 36 boxes to a row, 0.5 apart. Box 37 is the second of the second row, at (-8.5, 0.8). At the
    // full 2,000 boxes the top row lies at y = 27.8, below the ceiling.
    return b2Vec2(-9.0f + 0.5f * float(i % 36), 0.3f + 0.5f * float(i / 36));
}

void BM_PileStep2D_OurListener(benchmark::State& state)
{
    EnsurePhysics2D();
    const int boxes = BenchSize(2000, 100);
    // A world of its own: the staying pairs above live in the module's world.
    Physics2DWorld* owner = Physics2DWorld::Get();
    b2World world(b2Vec2(0.0f, kDefaultGravity2D));
    // The module's contact tracker listens to this separate world too, so its records for it have
    // to be gone before the world is.
    world.SetContactListener(&owner->GetContactTracker());
    ContactFilter2D filter;
    world.SetContactFilter(&filter);
    b2BodyDef groundDef;
    b2Body* ground = world.CreateBody(&groundDef);
    AddWalls(*ground);
    // The fixtures carry colliders as the module's do, so the filter and the
    // records do their whole work.
    Entity* holder = MakeEntity(Vector3(0.0f, -100.0f, 0.0f));
    auto* collider = Make<BoxCollider2D>();
    collider->Reset();
    holder->AddComponent(collider);
    // All four walls share one collider as their user data.
    for (b2Fixture* f = ground->GetFixtureList(); f; f = f->GetNext())
        f->GetUserData().pointer = reinterpret_cast<uintptr_t>(collider);
    std::vector<Entity*> owners;
    b2PolygonShape box;
    SetPolygonAsBox2D(box, 0.22f, 0.22f);
    for (int i = 0; i < boxes; ++i)
    {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position = BoxPlace(i);
        b2Body* body = world.CreateBody(&def);
        // These entities have no Body2D and aren't moved with the boxes. They exist to give each
        // fixture a collider of its own.
        Entity* e = MakeEntity(Vector3(0.0f, -200.0f, 0.0f));
        auto* c = Make<BoxCollider2D>();
        c->Reset();
        e->AddComponent(c);
        owners.push_back(e);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.density = 1.0f;
        fixture.friction = 0.4f;
        // The filter and the tracker get from a fixture to its collider through this pointer, so
        // the colliders have to live as long as the contacts do.
        fixture.userData.pointer = reinterpret_cast<uintptr_t>(c);
        body->CreateFixture(&fixture);
    }
    // The iterations carry on one simulation and don't rebuild the pile, so each measures the step
    // after the last. The peer runs the same way.
    for (auto _ : state)
    {
        // The records are checked before the step and the sensor pass runs after it, in this order
        // in every iteration.
        owner->GetContactTracker().CheckRecordsAgainstWorld(world);
        world.Step(kFallbackFixedDelta2D, 8, 3);
        owner->GetContactTracker().RunSensorPass(world);
    }
    // Our records of this world end with its contacts.
    while (b2Contact* c = world.GetContactList())
        const_cast<b2ContactManager&>(world.GetContactManager()).Destroy(c);
    // The listener comes off after the contacts are destroyed, because Destroy reports the end of
    // each touching contact to it. The colliders are destroyed later still, so they are alive
    // while those reports are made.
    world.SetContactListener(nullptr);
    for (Entity* e : owners)
        DestroyEntityWithComponents(e);
    DestroyEntityWithComponents(holder);
}
BENCHMARK(BM_PileStep2D_OurListener)->Unit(benchmark::kMillisecond);

void BM_PileStep2D_DefaultFilterPeer(benchmark::State& state)
{
    const int boxes = BenchSize(2000, 100);
    b2World world(b2Vec2(0.0f, kDefaultGravity2D));
    // The library's base listener, whose callbacks do nothing, so the calls are made but no
    // records are kept. No filter is set, which leaves the default one in use.
    b2ContactListener empty;
    world.SetContactListener(&empty);
    b2BodyDef groundDef;
    AddWalls(*world.CreateBody(&groundDef));
    b2PolygonShape box;
    SetPolygonAsBox2D(box, 0.22f, 0.22f);
    for (int i = 0; i < boxes; ++i)
    {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position = BoxPlace(i);
        b2Body* body = world.CreateBody(&def);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.density = 1.0f;
        fixture.friction = 0.4f;
        body->CreateFixture(&fixture);
    }
    for (auto _ : state)
        world.Step(kFallbackFixedDelta2D, 8, 3);
}
BENCHMARK(BM_PileStep2D_DefaultFilterPeer)->Unit(benchmark::kMillisecond);

// ---- queries ----------------------------------------------------------------------------------------

// A row of static unit boxes at x = 0, 1, 2, ... on the ground body, each its
// own entity and collider.
struct QueryRow2D
{
    explicit QueryRow2D(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            Entity* entity = MakeEntity(Vector3(float(i), 0.0f, 0.0f));
            auto* box = Make<BoxCollider2D>();
            box->Reset();
            // Set before AddComponent, so the fixture is made with this size straight away.
            box->size = Vector2(0.5f, 0.5f);
            entity->AddComponent(box);
            entities.push_back(entity);
        }
    }
    // Takes the row out of the module's world when a benchmark ends, so the next query benchmark
    // meets only its own boxes.
    ~QueryRow2D()
    {
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
    }
    std::vector<Entity*> entities;
};

struct CollectAll2D : b2RayCastCallback
{
    struct Hit
    {
        b2Fixture* fixture;
        b2Vec2 point;
        b2Vec2 normal;
        float fraction;
    };
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override
    {
        hits.push_back({fixture, point, normal, fraction});
        // Returning 1 lets the ray go on at full length. Returning the fraction would clip it to
        // the nearest hit and returning 0 would stop it, and either would lose hits. The hits
        // arrive in no particular order and aren't sorted here.
        return 1.0f;
    }
    std::vector<Hit> hits;
};

void BM_RaycastMulti5000_Module(benchmark::State& state)
{
    EnsurePhysics2D();
    const int count = BenchSize(5000, 100);
    QueryRow2D row(count);
    Physics2DModule* module = GetPhysics2DModuleObject();
    DynamicArray<QueryHit2D> hits(MemoryCategory::Temporary);
    // The ray starts at x = -1, so this length ends it one unit past the last box: with 5,000
    // boxes it runs to x = 5000, and the last box is centred at 4999.
    const float length = float(count) + 1.0f;
    for (auto _ : state)
    {
        hits.ResizeUninitialized(0);
        module->RaycastMulti(Vector2(-1.0f, 0.1f), Vector2(1.0f, 0.0f), length, -1, -kNoBreakLimit2D,
                             kNoBreakLimit2D, nullptr, false, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = double(hits.size());
}
BENCHMARK(BM_RaycastMulti5000_Module)->Unit(benchmark::kMicrosecond);

void BM_RaycastMulti5000_WorldRayCastPeer(benchmark::State& state)
{
    EnsurePhysics2D();
    const int count = BenchSize(5000, 100);
    QueryRow2D row(count);
    // The row's colliders live in the module's world, so the peer casts through that one and not
    // through a world of its own.
    b2World* world = GetB2World2D();
    CollectAll2D collect;
    const float length = float(count) + 1.0f;
    for (auto _ : state)
    {
        collect.hits.clear();
        // The library takes two end points. These give the same line as the module's origin,
        // direction and length.
        world->RayCast(&collect, b2Vec2(-1.0f, 0.1f), b2Vec2(-1.0f + length, 0.1f));
        benchmark::DoNotOptimize(collect.hits.data());
    }
    state.counters["hits"] = double(collect.hits.size());
}
BENCHMARK(BM_RaycastMulti5000_WorldRayCastPeer)->Unit(benchmark::kMicrosecond);

void BM_CircleCastMulti2000_Module(benchmark::State& state)
{
    EnsurePhysics2D();
    const int count = BenchSize(2000, 100);
    QueryRow2D row(count);
    Physics2DModule* module = GetPhysics2DModuleObject();
    DynamicArray<QueryHit2D> hits(MemoryCategory::Temporary);
    const float length = float(count) + 1.0f;
    for (auto _ : state)
    {
        hits.ResizeUninitialized(0);
        // The circle travels at y = 0.6 with radius 0.4, so its lowest point is at y = 0.2 and it
        // grazes the tops of the boxes along the row.
        module->CircleCastMulti(Vector2(-1.0f, 0.6f), 0.4f, Vector2(1.0f, 0.0f), length, -1, -kNoBreakLimit2D,
                                kNoBreakLimit2D, nullptr, false, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = double(hits.size());
}
BENCHMARK(BM_CircleCastMulti2000_Module)->Unit(benchmark::kMicrosecond);

void BM_CircleCastMulti2000_QueryAndTimeOfImpactPeer(benchmark::State& state)
{
    EnsurePhysics2D();
    const int count = BenchSize(2000, 100);
    QueryRow2D row(count);
    b2World* world = GetB2World2D();
    const float length = float(count) + 1.0f;
    b2CircleShape circle;
    circle.m_radius = 0.4f;
    // The same path as the module's cast, written as start and end points.
    const b2Vec2 start(-1.0f, 0.6f), end(-1.0f + length, 0.6f);
    struct Candidates : b2QueryCallback
    {
        bool ReportFixture(b2Fixture* fixture) override
        {
            fixtures.push_back(fixture);
            // True keeps the query going, so every fixture whose box in the broad phase overlaps
            // the swept one is collected.
            return true;
        }
        std::vector<b2Fixture*> fixtures;
    } candidates;
    struct Hit
    {
        b2Fixture* fixture;
        float t;
    };
    std::vector<Hit> hits;
    for (auto _ : state)
    {
        candidates.fixtures.clear();
        hits.clear();
        b2AABB swept;
        // The box around the whole path, grown by the radius. With 2,000 boxes it reaches from x =
        // -1.4 to 2000.4 and from y = 0.2 to 1.0. It yields candidates, and the time of impact
        // below decides which are hit.
        swept.lowerBound = b2Min(start, end) - b2Vec2(circle.m_radius, circle.m_radius);
        swept.upperBound = b2Max(start, end) + b2Vec2(circle.m_radius, circle.m_radius);
        world->QueryAABB(&candidates, swept);
        for (b2Fixture* fixture : candidates.fixtures)
        {
            const b2Body* body = fixture->GetBody();
            b2TOIInput input;
            input.proxyA.Set(&circle, 0);
            input.proxyB.Set(fixture->GetShape(), 0);
            input.sweepA.localCenter.SetZero();
            // The circle's centre moves from start to end while t goes from 0 to 1, without
            // turning.
            input.sweepA.c0 = start;
            input.sweepA.c = end;
            input.sweepA.a0 = input.sweepA.a = 0.0f;
            input.sweepA.alpha0 = 0.0f;
            // The library works out a body's pose from its centre of mass, so both the local and
            // the world centre are needed. Equal start and end values mean the box stands still.
            input.sweepB.localCenter = body->GetLocalCenter();
            input.sweepB.c0 = input.sweepB.c = body->GetWorldCenter();
            input.sweepB.a0 = input.sweepB.a = body->GetAngle();
            input.sweepB.alpha0 = 0.0f;
            input.tMax = 1.0f;
            b2TOIOutput output;
            b2TimeOfImpact(&output, &input);
            // Other states are dropped: no contact along the path, a failed search, or an overlap
            // at the start. The circle starts clear of the first box, so the last doesn't arise
            // here.
            if (output.state == b2TOIOutput::e_touching)
                hits.push_back({fixture, output.t});
        }
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = double(hits.size());
}
BENCHMARK(BM_CircleCastMulti2000_QueryAndTimeOfImpactPeer)->Unit(benchmark::kMicrosecond);

// The chains: link i of chain c at (i, 3c), turned on its left end; the first
// link hangs from the world. They start level and swing under gravity.
constexpr float kChainBreakForce2D = 1.0e9f;
b2Vec2 LinkPlace(int chain, int link)
{
    // Links are 1 apart and chains 3 apart. Link 3 of chain 2 starts at (3, 6).
    return b2Vec2(float(link), 3.0f * float(chain));
}

void BM_RevoluteChains2D_Module(benchmark::State& state)
{
    EnsurePhysics2D();
    const int chains = BenchSize(500, 10);
    const int links = 10;
    const int steps = BenchSize(1000, 20);
    Physics2DModule* module = GetPhysics2DModuleObject();
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<Entity*> entities;
        for (int c = 0; c < chains; ++c)
        {
            // Cleared for each chain, so that the first link isn't tied to the end of the chain
            // before it.
            Body2D* previous = nullptr;
            for (int i = 0; i < links; ++i)
            {
                const b2Vec2 p = LinkPlace(c, i);
                Entity* entity = MakeEntity(Vector3(p.x, p.y, 0.0f));
                auto* body = Make<Body2D>();
                body->Reset();
                entity->AddComponent(body);
                auto* joint = Make<RevoluteJoint2D>();
                joint->Reset();
                // Half a unit to the left of the link's centre, which is midway to the link before
                // it.
                joint->anchor = Vector2(-0.5f, 0.0f);
                // The partner is named by instance id, and 0 stands for the world. Like the other
                // fields it is set before the joint is added.
                joint->partnerBody = previous ? previous->GetInstanceId() : 0;
                joint->breakForce = kChainBreakForce2D;
                entity->AddComponent(joint);
                previous = body;
                entities.push_back(entity);
            }
        }
        state.ResumeTiming();
        for (int s = 0; s < steps; ++s)
            module->FixedStep();
        state.PauseTiming();
        // Each link has one joint, so 500 chains of 10 make 5,000, and a broken joint lowers the
        // count. The check counts every joint in the module's world, so nothing else may keep
        // joints there.
        if (GetB2World2D()->GetJointCount() != chains * links)
            state.SkipWithError("a chain broke");
        // SkipWithError marks the run as failed but doesn't leave the loop body, so the entities
        // are destroyed in that case as well.
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * steps);
}
BENCHMARK(BM_RevoluteChains2D_Module)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RevoluteChains2D_PlainJointPeer(benchmark::State& state)
{
    const int chains = BenchSize(500, 10);
    const int links = 10;
    const int steps = BenchSize(1000, 20);
    for (auto _ : state)
    {
        state.PauseTiming();
        // On the heap, so that it can be deleted while the clock is stopped.
        auto* world = new b2World(b2Vec2(0.0f, kDefaultGravity2D));
        b2BodyDef groundDef;
        b2Body* ground = world->CreateBody(&groundDef);
        // The links have no fixtures to take a mass from. Without these values their rotational
        // inertia would stay zero and they wouldn't turn under the joints' forces.
        b2MassData mass;
        mass.mass = 1.0f;
        mass.center.SetZero();
        mass.I = 1.0f;
        for (int c = 0; c < chains; ++c)
        {
            // The first link is joined to the static ground body, which plays the part of the
            // world in the module's chains.
            b2Body* previous = ground;
            for (int i = 0; i < links; ++i)
            {
                b2BodyDef def;
                def.type = b2_dynamicBody;
                def.position = LinkPlace(c, i);
                def.angularDamping = kDefaultAngularDamping2D;
                b2Body* body = world->CreateBody(&def);
                body->SetMassData(&mass);
                b2RevoluteJointDef joint;
                // Initialize takes the anchor in world space and works out both local anchors from
                // where the bodies are now, so the body has to be in place first. For link 3 the
                // anchor lies at x = 2.5.
                joint.Initialize(body, previous, body->GetWorldPoint(b2Vec2(-0.5f, 0.0f)));
                world->CreateJoint(&joint);
                previous = body;
            }
        }
        state.ResumeTiming();
        for (int s = 0; s < steps; ++s)
            world->Step(kFallbackFixedDelta2D, 8, 3);
        state.PauseTiming();
        delete world;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * steps);
}
BENCHMARK(BM_RevoluteChains2D_PlainJointPeer)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// ---- force areas --------------------------------------------------------------------------------
// - a buoyancy area's step over 500 floating boxes and circles (clipping of
//   the submerged parts, current, drag), beside a flat loop applying the same
//   precomputed forces to a std::vector of the bodies;
// - a directional area's step over 2,000 records of 500 bodies (sort, group,
//   one force per body), beside the same forces applied per record.

namespace
{

struct AreaScene
{
    Entity* areaEntity = nullptr;
    std::vector<Entity*> bodies;
    // The bodies are destroyed before the area they lie in. The area pointer returned by
    // MakeAreaScene is good until this runs.
    ~AreaScene()
    {
        for (Entity* entity : bodies)
            DestroyEntityWithComponents(entity);
        if (areaEntity)
            DestroyEntityWithComponents(areaEntity);
    }
};

// Builds an area of the given type with its bodies inside and runs one step, so that the area
// comes back with its contacts recorded. The caller's scene owns the entities.
template <class T> T* MakeAreaScene(AreaScene& scene, int bodies, int circlesPerBody, bool boxes)
{
    scene.areaEntity = MakeEntity(Vector3(0.0f, -25.0f, 0.0f));
    auto* area = Make<T>();
    area->Reset();
    scene.areaEntity->AddComponent(area);
    auto* box = Make<BoxCollider2D>();
    box->Reset();
    // 50 high and centred at y = -25, so the surface lies at y = 0. It reaches 200 to each side,
    // and the bodies stand between x = -180 and about 169.
    box->size = Vector2(400.0f, 50.0f);
    // Both flags are set before the collider is added, which makes it the sensor through which the
    // area meets the bodies.
    box->isTrigger = true;
    box->usedByForceArea = true;
    scene.areaEntity->AddComponent(box);
    for (int i = 0; i < bodies; ++i)
    {
        // Boxes and circles float across the surface; the clusters sit wholly inside.
        Entity* entity = MakeEntity(Vector3(-180.0f + 0.7f * float(i), boxes ? 0.0f : -2.0f, 0.0f));
        auto* body = Make<Body2D>();
        body->Reset();
        entity->AddComponent(body);
        // With boxes set, even bodies get a box and odd ones circles, so 500 bodies are 250 of
        // each. Without it every body gets circles.
        if (boxes && (i % 2) == 0)
        {
            auto* collider = Make<BoxCollider2D>();
            collider->Reset();
            collider->size = Vector2(0.5f, 0.5f);
            entity->AddComponent(collider);
        }
        else
        {
            auto* collider = Make<BenchCircles2D>();
            collider->Reset();
            // The directional benchmarks ask for four circles on each body, which gives the 2,000
            // records for 500 bodies.
            collider->count = circlesPerBody;
            entity->AddComponent(collider);
        }
        // A tilt of about 23 degrees about z, so the surface cuts the floating boxes at a slant
        // and not along an edge.
        static_cast<Transform*>(entity->GetTransform())->SetWorldRotation(Quaternion(0, 0, 0.2f, 0.98f));
        scene.bodies.push_back(entity);
    }
    // One step of the module lets the world find the overlaps and fill the area's contacts, which
    // the benchmarks read afterwards.
    GetPhysics2DModuleObject()->FixedStep();
    return area;
}

void BM_BuoyancyStep500_Area(benchmark::State& state)
{
    EnsurePhysics2D();
    AreaScene scene;
    auto* area = MakeAreaScene<BuoyancyArea2D>(scene, BenchSize(500, 20), 1, true);
    // The area's step is called by itself and the world isn't stepped between calls, so the bodies
    // keep their places and each call has the same overlaps to work on.
    for (auto _ : state)
        area->Step(kFallbackFixedDelta2D);
    state.counters["records"] = double(area->contacts.size());
}
BENCHMARK(BM_BuoyancyStep500_Area)->Unit(benchmark::kMicrosecond);

void BM_BuoyancyStep500_PrecomputedForcePeer(benchmark::State& state)
{
    EnsurePhysics2D();
    AreaScene scene;
    auto* area = MakeAreaScene<BuoyancyArea2D>(scene, BenchSize(500, 20), 1, true);
    std::vector<b2Body*> bodies;
    std::vector<b2Vec2> forces;
    for (const AreaContact2D& r : area->contacts)
    {
        // Gathered ahead of the loop, so the peer measures a walk over two flat arrays and the
        // force calls, without any clipping.
        bodies.push_back(r.otherBody);
        forces.push_back(b2Vec2(0.0f, 2.0f));
    }
    // The forces add up on the bodies but aren't turned into motion, since no world step follows.
    for (auto _ : state)
        for (size_t i = 0; i < bodies.size(); ++i)
            bodies[i]->ApplyForce(forces[i], bodies[i]->GetWorldCenter(), true);
    benchmark::DoNotOptimize(bodies.data());
}
BENCHMARK(BM_BuoyancyStep500_PrecomputedForcePeer)->Unit(benchmark::kMicrosecond);

void BM_DirectionalStep2000_Area(benchmark::State& state)
{
    EnsurePhysics2D();
    AreaScene scene;
    auto* area = MakeAreaScene<DirectionalForceArea2D>(scene, BenchSize(500, 20), 4, false);
    for (auto _ : state)
        area->Step(kFallbackFixedDelta2D);
    // Shows how many records the step had to sort and group.
    state.counters["records"] = double(area->contacts.size());
}
BENCHMARK(BM_DirectionalStep2000_Area)->Unit(benchmark::kMicrosecond);

void BM_DirectionalStep2000_PerRecordPeer(benchmark::State& state)
{
    EnsurePhysics2D();
    AreaScene scene;
    auto* area = MakeAreaScene<DirectionalForceArea2D>(scene, BenchSize(500, 20), 4, false);
    std::vector<b2Body*> bodies;
    // One entry for each record, not for each body, so a body with four circles is listed four
    // times and gets four force calls. The area groups them into one.
    for (const AreaContact2D& r : area->contacts)
        bodies.push_back(r.otherBody);
    const b2Vec2 force(10.0f, 0.0f);
    for (auto _ : state)
        for (b2Body* body : bodies)
            body->ApplyForce(force, body->GetWorldCenter(), true);
    benchmark::DoNotOptimize(bodies.data());
}
BENCHMARK(BM_DirectionalStep2000_PerRecordPeer)->Unit(benchmark::kMicrosecond);

// A star of 32 spikes: 64 points, concave everywhere.
std::vector<Vector2> StarOutline()
{
    std::vector<Vector2> points;
    for (int i = 0; i < 64; ++i)
    {
        const float angle = float(i) * 6.2831853f / 64.0f;
        // Even points are the tips at radius 4, odd ones the notches at radius 2. Point 16 lies at
        // 90 degrees and is the tip (0, 4). The first point isn't repeated at the end, as the
        // outline closes by itself.
        const float r = (i % 2) ? 2.0f : 4.0f;
        points.push_back(Vector2(r * std::cos(angle), r * std::sin(angle)));
    }
    return points;
}

void BM_PolygonCollider2DRebuild(benchmark::State& state)
{
    EnsurePhysics2D();
    Entity* entity = MakeEntity(Vector3(0, 0, 0));
    auto* polygon = Make<PolygonCollider2D>();
    polygon->Reset();
    const std::vector<Vector2> star = StarOutline();
    // The outline is set before the collider is added, so the first fixtures are already made from
    // the star.
    polygon->points.SetSinglePath(star.data(), uint32_t(star.size()));
    entity->AddComponent(polygon);
    for (auto _ : state)
    {
        // The outline is the same each time, so each iteration does the whole rebuild for the same
        // 64 points.
        polygon->RecreateFixtures(false, nullptr);
        // The broad phase's move buffer is emptied as a step would, on both sides.
        FindNewContacts2D(*GetB2World2D());
        benchmark::DoNotOptimize(polygon->fixtures.size());
    }
    // The peer reports its count too. The two may cut the star into different numbers of pieces,
    // which matters when the times are compared.
    state.counters["fixtures"] = double(polygon->fixtures.size());
    DestroyEntityWithComponents(entity);
}
BENCHMARK(BM_PolygonCollider2DRebuild)->Unit(benchmark::kMicrosecond);

void BM_Tess2AndPolygonSetPerPiece(benchmark::State& state)
{
    EnsurePhysics2D();
    const std::vector<Vector2> star = StarOutline();
    b2World world(b2Vec2(0, -10));
    b2BodyDef bodyDef;
    b2Body* body = world.CreateBody(&bodyDef);
    std::vector<b2Fixture*> fixtures;
    for (auto _ : state)
    {
        // The pieces of the previous iteration are removed inside the timed loop, as a rebuild has
        // to drop its old fixtures as well. In the first iteration the list is empty.
        for (b2Fixture* f : fixtures)
            body->DestroyFixture(f);
        fixtures.clear();
        TESStesselator* tess = tessNewTess(nullptr);
        // Reads the points in place: two coordinates each, with the size of Vector2 as the stride.
        tessAddContour(tess, 2, star.data(), int(sizeof(Vector2)), int(star.size()));
        // Asks for convex pieces of up to 8 corners, the most a Box2D polygon takes by default,
        // with 2 coordinates for each vertex.
        tessTesselate(tess, TESS_WINDING_ODD, TESS_POLYGONS, 8, 2, nullptr);
        const TESSreal* vertices = tessGetVertices(tess);
        const TESSindex* elements = tessGetElements(tess);
        const int count = tessGetElementCount(tess);
        for (int e = 0; e < count; ++e)
        {
            b2Vec2 corners[8];
            int n = 0;
            // Each piece takes 8 index slots, and those it doesn't need hold TESS_UNDEF. A piece
            // with 5 corners stops at k = 5. The limit is tested first, so a full piece doesn't
            // read on into the next one.
            for (int k = 0; k < 8 && elements[e * 8 + k] != TESS_UNDEF; ++k)
            {
                const int index = elements[e * 8 + k];
                // Vertices are stored as x, y pairs, so vertex 3 is read from positions 6 and 7.
                corners[n++].Set(vertices[2 * index], vertices[2 * index + 1]);
            }
            b2PolygonShape shape;
            shape.Set(corners, n);
            b2FixtureDef def;
            def.shape = &shape;
            def.density = 1.0f;
            fixtures.push_back(body->CreateFixture(&def));
        }
        // The vertex and element arrays belong to the tessellator, so it is deleted after the last
        // piece has been read.
        tessDeleteTess(tess);
        // Each new fixture adds an entry to the move buffer. With no step in the loop the buffer
        // would grow with every iteration if it weren't emptied here.
        FindNewContacts2D(world);
        benchmark::DoNotOptimize(fixtures.size());
    }
    state.counters["fixtures"] = double(fixtures.size());
}
BENCHMARK(BM_Tess2AndPolygonSetPerPiece)->Unit(benchmark::kMicrosecond);

} // namespace
