// Mesh cooking and the character mover, each beside its peer in the same run:
// - GatherMeshTriangles and the cooking of a triangle set (welding, checks,
//   our cooked bytes, the tree built from them) for a grid mesh of 10,000
//   triangles, beside a btBvhTriangleMeshShape built straight from the same
//   index and vertex arrays;
// - CharacterMover::Move walking across a floor of 1,000 boxes with 3 walls
//   in reach (it slides along one), beside Bullet's btKinematicCharacterController
//   doing the same walk on a world of the same boxes, run as the world's
//   action the way a game drives it (its step alone, outside a world step,
//   keeps no ghost pairs and does not walk).
#include "BenchMemory.h"
#include "support/PhysicsBenchWorld.h"
#include "resources/objects/ObjectDestruction.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshSharedData.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics/CharacterMover.h"
#include "physics/MeshCollider.h"
#include "physics/MeshTriangles.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/PrimitiveColliders.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

// The grid mesh: 50 x 100 quads of two triangles over shared vertices.
constexpr int kGridX = 50;
// The grid has 51 x 101 = 5151 vertices, which fit 16-bit indices. A larger grid must stay within
// 65536 vertices, or the casts in GridArrays would wrap.
constexpr int kGridZ = 100;

// The floor of 1,000 unit boxes and the walls the walk meets.
constexpr int kFloorX = 40;
// Box centres run from -20 to 19 along X and from -12 to 12 along Z, since the half counts are
// integer divisions.
constexpr int kFloorZ = 25;
// A box by its centre and full edge lengths, not half extents.
struct WallBox
{
    Vector3 centre;
    Vector3 size;
};
// Two walls run along X with inner faces at z = 1.75 and -1.75. The third closes the corridor with
// its near face at x = 14.75.
const WallBox kWalls[3] = {{Vector3(0, 1, 2.0f), Vector3(40, 2, 0.5f)},
                           {Vector3(0, 1, -2.0f), Vector3(40, 2, 0.5f)},
                           {Vector3(15, 1, 0), Vector3(0.5f, 2, 4)}};
// Displacement for one move. The Z part pushes the walker into the wall at z = 1.75, so that it
// slides along it; the small downward part presses the mover onto the floor.
const Vector3 kWalkStep(0.05f, -0.02f, 0.02f);
// A lap is 29 units, about 580 moves at 0.05 each. It ends at x = 14, short of the end wall's face
// at 14.75.
constexpr float kWalkStartX = -15.0f;
constexpr float kWalkEndX = 14.0f;

class World : public PhysicsBenchWorld
{
public:
    // The braces fill the extras by position, so a change in the order of those fields must be
    // followed here.
    World() : PhysicsBenchWorld({nullptr, [] { CharacterMover::InitType(); }, true}) {}
    // Takes the centre and the full size. The size is set after Reset and before AddComponent, so
    // the collider joins its entity with its final dimensions.
    void Box(const Vector3& at, const Vector3& size)
    {
        Entity* entity = Node(at);
        BoxCollider* box = Make<BoxCollider>();
        box->Reset();
        box->SetSize(size);
        entity->AddComponent(box);
    }
};

// Fills the arrays that both mesh benchmarks read, so they work on identical triangles. Vertices
// go row by row with X fastest, and the heights vary between 0 and 0.4 so that the grid is not
// flat.
void GridArrays(std::vector<Vector3>& positions, std::vector<uint16_t>& indices)
{
    // One more vertex than quads in each direction, hence the inclusive bounds.
    for (int z = 0; z <= kGridZ; ++z)
        for (int x = 0; x <= kGridX; ++x)
            positions.push_back(Vector3(float(x), 0.1f * float((x * 7 + z * 3) % 5), float(z)));
    for (int z = 0; z < kGridZ; ++z)
        for (int x = 0; x < kGridX; ++x)
        {
            // The corners of one quad: a and b on this row, c and d on the next. For z = 1, x = 2
            // they are 53, 54, 104 and 105. The last d is 5150, the last vertex.
            const uint16_t a = uint16_t(z * (kGridX + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + kGridX + 1),
                           d = uint16_t(c + 1);
            // Both triangles share the diagonal from b to c and wind the same way,
            // counter-clockwise seen from above.
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
}

void BM_GatherAndCookTriangleMesh(benchmark::State& state)
{
    World world;
    std::vector<Vector3> positions;
    std::vector<uint16_t> indices;
    GridArrays(positions, indices);
    Mesh* mesh = world.Make<Mesh>();
    mesh->Reset();
    // The mesh hangs on no entity, so it goes on the world's list of loose objects.
    world.loose.push_back(mesh);
    mesh->SetVertices(positions.data(), uint32_t(positions.size()));
    // The section has to exist before its indices are set.
    mesh->SetSectionCount(1, false);
    mesh->SetSectionIndicesFromUInt16(indices.data(), uint32_t(indices.size()), 0, kTopologyTriangles, false);
    Matrix4x4 identity;
    identity.SetIdentity();
    for (auto _ : state)
    {
        // The identity matrix cooks the vertices at their own scale.
        PhysicsMesh* cooked = CookMeshForCollider(*mesh, false, false, identity, 0, kDefaultContactOffset);
        // Checked before the result is used. SkipWithError does not leave the loop by itself, so
        // the break is needed.
        if (!cooked)
        {
            state.SkipWithError("cooking failed");
            break;
        }
        benchmark::DoNotOptimize(cooked->GetTriangleCount());
        // Released in the timed loop, so that cooked meshes do not pile up; the release is part of
        // the measured time, as the shape's destruction is on Bullet's side.
        cooked->Release();
    }
    state.counters["triangles"] = double(indices.size() / 3);
}
BENCHMARK(BM_GatherAndCookTriangleMesh)->Unit(benchmark::kMillisecond);

// Bullet reads the vertices and indices in place through base pointers and strides, so the vectors
// must stay alive and unchanged while a shape uses them.
void BM_BulletBvhTriangleMeshFromArrays(benchmark::State& state)
{
    std::vector<Vector3> positions;
    std::vector<uint16_t> indices;
    GridArrays(positions, indices);
    for (auto _ : state)
    {
        btIndexedMesh part;
        part.m_numTriangles = int(indices.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices.data());
        // Bytes from one triangle to the next: three 16-bit indices, 6 bytes.
        part.m_triangleIndexStride = 3 * int(sizeof(uint16_t));
        part.m_numVertices = int(positions.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(positions.data());
        // The stride is the size of our vector, so Bullet finds each position's floats whatever
        // padding Vector3 may have.
        part.m_vertexStride = int(sizeof(Vector3));
        part.m_indexType = PHY_SHORT;
        part.m_vertexType = PHY_FLOAT;
        btTriangleIndexVertexArray arrays;
        // The index type must be passed here too: the parameter defaults to 32-bit integers and
        // overwrites the one set in the part.
        arrays.addIndexedMesh(part, PHY_SHORT);
        // The two flags ask for quantized bounds and for the tree to be built in the constructor,
        // which is the work being timed. The shape keeps a pointer to the arrays object, which is
        // declared first and so outlives it.
        btBvhTriangleMeshShape shape(&arrays, true, true);
        benchmark::DoNotOptimize(shape.getOptimizedBvh());
    }
    state.counters["triangles"] = double(indices.size() / 3);
}
BENCHMARK(BM_BulletBvhTriangleMeshFromArrays)->Unit(benchmark::kMillisecond);

void BM_CharacterMoverMove(benchmark::State& state)
{
    World world;
    // Unit boxes centred at y = -0.5, so the floor's top is at y = 0.
    for (int x = 0; x < kFloorX; ++x)
        for (int z = 0; z < kFloorZ; ++z)
            world.Box(Vector3(float(x - kFloorX / 2), -0.5f, float(z - kFloorZ / 2)), Vector3(1, 1, 1));
    for (const WallBox& wall : kWalls)
        world.Box(wall.centre, wall.size);
    Entity* entity = world.Node(Vector3(kWalkStartX, 1.1f, 0));
    auto* mover = world.Make<CharacterMover>();
    mover->Reset();
    entity->AddComponent(mover);
    auto* transform = static_cast<Transform*>(entity->GetTransform());
    // Needs the component on its entity first. Without a controller there is nothing to measure,
    // so the run is reported as an error and left before the loop.
    if (!mover->GetController())
    {
        state.SkipWithError("no controller");
        return;
    }
    uint32_t grounded = 0, moves = 0;
    for (auto _ : state)
    {
        const uint32_t flags = mover->Move(kWalkStep);
        grounded += (flags & kControllerCollisionDown) ? 1 : 0;
        ++moves;
        // Starts a new lap at the end of the corridor, or if the walker gets further towards the
        // side wall than sliding along it should allow.
        if (transform->GetWorldPosition().x > kWalkEndX || transform->GetWorldPosition().z > 1.5f)
        {
            transform->SetWorldPosition(Vector3(kWalkStartX, 1.1f, 0));
            // Tells the mover itself about the new position, so that its controller follows the
            // transform and the next Move starts from there.
            mover->OnTransformChanged(kTransformChangedPosition);
        }
    }
    // Share of the moves that ended on the ground. A low value means that the walker was falling,
    // and the time is then not that of a walk. The divisor guards against a run without moves.
    state.counters["grounded"] = double(grounded) / double(moves ? moves : 1);
}
BENCHMARK(BM_CharacterMoverMove)->Unit(benchmark::kMicrosecond);

void BM_BulletKinematicCharacterControllerMove(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghostPairs;
    // Without this callback the pair cache would not report overlaps to the ghost, and the
    // controller would find nothing to collide with.
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    // Bullet boxes take half extents, hence the 0.5. A plain collision object is static by
    // default, and both vectors keep ownership while the world holds raw pointers.
    auto box = [&](const Vector3& at, const Vector3& size)
    {
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(size.x, size.y, size.z) * 0.5f));
        objects.push_back(std::make_unique<btCollisionObject>());
        objects.back()->setCollisionShape(shapes.back().get());
        objects.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
        world.addCollisionObject(objects.back().get());
    };
    for (int x = 0; x < kFloorX; ++x)
        for (int z = 0; z < kFloorZ; ++z)
            box(Vector3(float(x - kFloorX / 2), -0.5f, float(z - kFloorZ / 2)), Vector3(1, 1, 1));
    for (const WallBox& wall : kWalls)
        box(wall.centre, wall.size);
    // Radius 0.5 and a cylinder of height 1, so 2 units tall in all. Its centre starts at y = 1.1,
    // which puts the bottom 0.1 above the floor.
    btCapsuleShape capsule(0.5f, 1.0f);
    btPairCachingGhostObject ghost;
    ghost.setCollisionShape(&capsule);
    ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    const btTransform start(btQuaternion::getIdentity(), btVector3(kWalkStartX, 1.1f, 0));
    ghost.setWorldTransform(start);
    // The mask names both the static and the default group, so the boxes are met whichever of the
    // two they were added under.
    world.addCollisionObject(&ghost, btBroadphaseProxy::CharacterFilter,
                             btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
    // Step height and slope limit come from the mover's own defaults, so both walkers obey the
    // same limits; Bullet wants the slope in radians.
    btKinematicCharacterController controller(&ghost, &capsule, kMoverDefaultStepOffset, btVector3(0, 1, 0));
    controller.setMaxSlope(btRadians(kMoverDefaultSlopeLimit));
    controller.setGravity(btVector3(0, -9.81f, 0));
    // The controller runs as the world's action: its step keeps the ghost's
    // pairs, the penetration recovery and the walk, as a game drives it.
    world.setForceUpdateAllAabbs(false);
    world.setGravity(btVector3(0, -9.81f, 0));
    for (int i = 0; i < 50; ++i)
        world.stepSimulation(1.0f / 50.0f, 0); // lands first, as the mover does
    world.addAction(&controller);
    const float dt = 1.0f / 50.0f;
    uint32_t grounded = 0, moves = 0;
    for (auto _ : state)
    {
        // Bullet takes this as the displacement for one step, not a velocity, so it equals the
        // mover's step. The downward part is left out because the controller applies its own
        // gravity.
        controller.setWalkDirection(btVector3(kWalkStep.x, 0, kWalkStep.z));
        // With zero substeps each iteration is exactly one step of dt, and so one move.
        world.stepSimulation(dt, 0);
        grounded += controller.onGround() ? 1 : 0;
        ++moves;
        const btVector3 at = ghost.getWorldTransform().getOrigin();
        if (at.x() > kWalkEndX || at.z() > 1.5f)
            controller.warp(start.getOrigin());
    }
    // The controller, ghost and boxes are declared after the world and die before it, so they are
    // taken out while they still exist.
    world.removeAction(&controller);
    world.removeCollisionObject(&ghost);
    for (auto& object : objects)
        world.removeCollisionObject(object.get());
    state.counters["grounded"] = double(grounded) / double(moves ? moves : 1);
    // The final position shows whether the walk really took place: a capsule standing on the floor
    // has its centre near y = 1.
    state.counters["y"] = ghost.getWorldTransform().getOrigin().y();
    state.counters["x"] = ghost.getWorldTransform().getOrigin().x();
}
BENCHMARK(BM_BulletKinematicCharacterControllerMove)->Unit(benchmark::kMicrosecond);

} // namespace
