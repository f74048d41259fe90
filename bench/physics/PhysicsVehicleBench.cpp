// Runs before the scene-query benchmarks, whose world lives to the end of the run: a world
// of its own is made and taken apart while no other exists.
// The vehicle update beside Bullet's own raycast vehicle:
// - VehicleModule::Update for 20 four-wheeled cars resting on a ground box
//   (dirty records, the suspension casts through the pre-filter, springs,
//   tyre model and wheels), beside btRaycastVehicle::updateVehicle for the
//   same 20 cars in a plain btDiscreteDynamicsWorld.
// Both worlds are settled first; the timed loop runs the vehicle update only.
#include "support/PhysicsBenchWorld.h"
#include "physics/PrimitiveColliders.h"
#include "physics/VehicleModule.h"
#include "physics/VehicleWheel.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <LinearMath/btDefaultMotionState.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

// CarPlace sets five cars to a row, so 20 cars fill four rows. Both benchmarks multiply their item
// count by it, so the reported rates are cars per second.
constexpr int kCars = 20;
constexpr float kStep = 0.02f;
// 100 steps of 0.02 are two seconds of simulated time, run before timing so the cars, which start
// above the ground, have time to drop and come to rest.
constexpr int kSettleSteps = 100;
// Offsets from the car's centre. Positive z is the front: the Bullet side passes place.z > 0 as
// its front-wheel flag, so the first two are front wheels.
const Vector3 kWheelPlaces[4] = {Vector3(-1, 0, 1.5f), Vector3(1, 0, 1.5f), Vector3(-1, 0, -1.5f),
                                 Vector3(1, 0, -1.5f)};

Vector3 CarPlace(int i)
{
    // Columns are 6 apart and rows 8 apart, both centred on zero, so the 2 by 4 chassis don't
    // touch. For i = 7 the column is 2 and the row 1, which gives (0, 1, -4).
    return Vector3(float(i % 5) * 6.0f - 12.0f, 1.0f, float(i / 5) * 8.0f - 12.0f);
}

void BM_VehicleModuleUpdate(benchmark::State& state)
{
    // The callback handed to the world registers the wheel class. The benchmark library may call
    // this function several times with growing iteration counts, so the id is looked up first and
    // the class is registered once.
    PhysicsBenchWorld world({[] {
        if (!FindTypeById(kVehicleWheelClassId))
            RegisterClass<VehicleWheel>({kVehicleWheelClassId, "VehicleWheel"});
    }});
    VehicleModule module;
    // The module is a local whose address is published here, so the pointer has to be cleared
    // again before the function returns. The teardown at the end mirrors these steps in reverse.
    SetVehicleModule(&module);
    module.StartSdk();
    module.CreateState();
    {
        // The box is 1 high and centred at y = -0.5, so its top face lies at y = 0, the same as in
        // the Bullet world.
        Entity* ground = world.Node(Vector3(0, -0.5f, 0));
        BoxCollider* box = world.Make<BoxCollider>();
        box->Reset();
        ground->AddComponent(box);
        box->SetSize(Vector3(200, 1, 200));
        box->WakeAfterLoad(0);
        for (int i = 0; i < kCars; ++i)
        {
            Entity* car = world.Node(CarPlace(i));
            PhysicsBody* body = world.Make<PhysicsBody>();
            body->Reset();
            car->AddComponent(body);
            body->SetMass(1000.0f);
            body->WakeAfterLoad(0);
            BoxCollider* chassis = world.Make<BoxCollider>();
            chassis->Reset();
            car->AddComponent(chassis);
            // Full edge lengths. btBoxShape below takes half of them, so the same chassis is (1,
            // 0.2, 2) there.
            chassis->SetSize(Vector3(2, 0.4f, 4));
            chassis->WakeAfterLoad(0);
            for (const Vector3& place : kWheelPlaces)
            {
                // The place passed is the car's place plus the wheel's offset, not the offset
                // alone, though the node is made under the car. The first wheel of car 0 gets
                // (-13, 1, -10.5).
                Entity* node = world.Node(car, CarPlace(i) + place);
                VehicleWheel* wheel = world.Make<VehicleWheel>();
                wheel->Reset();
                node->AddComponent(wheel);
                wheel->WakeAfterLoad(0);
                wheel->SetRadius(0.4f);
                wheel->SetMotorTorque(50.0f);
            }
        }
        // Each settling step updates the vehicles first and then simulates the scene and fetches
        // its results, so the step works with what the wheels have just applied.
        for (int i = 0; i < kSettleSteps; ++i)
        {
            module.Update(kStep);
            GetSdkScene()->Simulate(kStep, nullptr);
            GetSdkScene()->FetchResults(true);
        }
    }
    // No Simulate runs between the calls, so the time of the physics step stays out of the result.
    for (auto _ : state)
        module.Update(kStep);
    state.SetItemsProcessed(state.iterations() * kCars);
    for (Entity* e : world.roots)
        DestroyEntityWithComponents(e);
    // The world object outlives the destroyed entities, so its list is emptied to leave no
    // pointers to them behind.
    world.roots.clear();
    module.DestroyState();
    module.CloseSdk();
    SetVehicleModule(nullptr);
}
BENCHMARK(BM_VehicleModuleUpdate)->Unit(benchmark::kMicrosecond);

void BM_BulletRaycastVehicleUpdate(benchmark::State& state)
{
    // The world keeps pointers to these four objects. Locals are destroyed in reverse order, so
    // declaring them first keeps them alive until the world is gone.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.81f, 0));
    btBoxShape groundShape(btVector3(100, 0.5f, 100));
    // A mass of zero makes the body static. It has no motion state, so its place is set by hand
    // before it joins the world.
    btRigidBody ground(0.0f, nullptr, &groundShape);
    ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    world.addRigidBody(&ground);

    btBoxShape chassisShape(btVector3(1, 0.2f, 2));
    btVector3 inertia;
    // Worked out once, because every car has the same shape and the same mass.
    chassisShape.calculateLocalInertia(1000.0f, inertia);
    btDefaultVehicleRaycaster raycaster(&world);
    btRaycastVehicle::btVehicleTuning tuning;
    // Bullet is handed raw pointers: each body to its motion state, each vehicle to its body. The
    // unique_ptrs keep those addresses fixed while the vectors grow, and the order of the three
    // vectors destroys vehicles before bodies and bodies before states.
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
    for (int i = 0; i < kCars; ++i)
    {
        const Vector3 at = CarPlace(i);
        states.push_back(std::make_unique<btDefaultMotionState>(
            btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z))));
        bodies.push_back(std::make_unique<btRigidBody>(1000.0f, states.back().get(), &chassisShape, inertia));
        // Without it a car at rest could be put to sleep during the settling steps, and the two
        // sides would no longer compare awake cars.
        bodies.back()->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(bodies.back().get());
        vehicles.push_back(std::make_unique<btRaycastVehicle>(tuning, bodies.back().get(), &raycaster));
        // The numbers are axis indices for right, up and forward: x, y and z.
        vehicles.back()->setCoordinateSystem(0, 1, 2);
        for (const Vector3& place : kWheelPlaces)
        {
            // Suspension points straight down with a rest length of 0.15 and a wheel radius of
            // 0.4. The reference points into the vehicle's wheel array, which the next addWheel
            // may move, so it is used within this pass of the loop and not kept.
            btWheelInfo& wheel = vehicles.back()->addWheel(btVector3(place.x, place.y, place.z), btVector3(0, -1, 0),
                                                           btVector3(-1, 0, 0), 0.15f, 0.4f, tuning, place.z > 0);
            wheel.m_suspensionStiffness = 35.0f;
            wheel.m_wheelsDampingRelaxation = 4.5f;
            wheel.m_wheelsDampingCompression = 4.5f;
        }
        // The force is stored in the wheel and read at each update, so setting it once covers the
        // settling steps and the timed loop.
        for (int w = 0; w < 4; ++w)
            vehicles.back()->applyEngineForce(50.0f, w);
        // As an action the vehicle is updated by stepSimulation itself, so the settling loop needs
        // no updateVehicle calls.
        world.addAction(vehicles.back().get());
    }
    // With zero as the maximum of substeps Bullet takes one step of exactly kStep. Its default
    // would cut the time into steps of 1/60 second and carry the remainder over.
    for (int i = 0; i < kSettleSteps; ++i)
        world.stepSimulation(kStep, 0);
    for (auto _ : state)
        for (auto& vehicle : vehicles)
            vehicle->updateVehicle(kStep);
    state.SetItemsProcessed(state.iterations() * kCars);
    // The world was declared before the cars and the ground, so it is destroyed after them.
    // Vehicles and bodies are taken out here so that its destructor doesn't reach objects already
    // gone.
    for (auto& vehicle : vehicles)
        world.removeAction(vehicle.get());
    for (auto& body : bodies)
        world.removeRigidBody(body.get());
    world.removeRigidBody(&ground);
}
BENCHMARK(BM_BulletRaycastVehicleUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
