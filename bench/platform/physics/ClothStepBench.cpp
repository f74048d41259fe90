// One cloth step beside a plain Bullet soft body:
// - PhysicsClothScene::Simulate of one frame for a 50 x 50 patch (2,500
//   particles) fixed along one edge, with per-particle motion constraints,
//   virtual particles at the triangle centres and 4 collision spheres, at 60
//   sub-steps a second;
// - btSoftRigidDynamicsWorld::stepSimulation of the same patch as a plain
//   btSoftBody with the same links (the triangle edges and the bending links
//   across them, 4 position iterations), fixed along the same edge, for the
//   same frame.
#include "platform/physics/PhysicsCloth.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <benchmark/benchmark.h>

#include <cfloat>
#include <vector>

namespace
{

// 50 x 50 gives 2,500 particles, so the highest index, 2,499, fits the uint16_t triangle indices.
// A side above 256 would overflow them.
constexpr int kSide = 50;
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kSpacing = 0.04f;

// The patch's particles (first row fixed) and triangles.
struct Patch
{
    // Row-major: the particle at column x of row z has index z * kSide + x. An inverse weight of 0
    // marks a fixed particle, and only row z = 0 has it.
    std::vector<PhysicsClothParticle> particles;
    std::vector<uint16_t> triangles;
    Patch()
    {
        particles.resize(kSide * kSide);
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x)
                particles[size_t(z * kSide + x)] = {Vector3(float(x) * kSpacing, 0.0f, float(z) * kSpacing),
                                                    z == 0 ? 0.0f : 1.0f};
        for (int z = 0; z + 1 < kSide; ++z)
            for (int x = 0; x + 1 < kSide; ++x)
            {
                // Two triangles for each grid cell, sharing the diagonal b-c. The first cell has a
                // = 0, b = 1, c = 50, d = 51 and gives (0, 50, 1) and (1, 50, 51). The loops stop
                // one short of the side so that b, c and d stay inside the patch.
                const uint16_t a = uint16_t(z * kSide + x), b = uint16_t(a + 1), c = uint16_t(a + kSide),
                               d = uint16_t(c + 1);
                triangles.insert(triangles.end(), {a, c, b, b, c, d});
            }
    }
    // The descriptor only points into this patch's vectors, so the patch has to stay alive during
    // the call. The caller releases the returned fabric; both benchmarks cook from here and so get
    // the same links.
    PhysicsClothFabric* Cook() const
    {
        PhysicsClothFabricDesc desc;
        desc.particles = particles.data();
        desc.particleCount = uint32_t(particles.size());
        desc.triangles = triangles.data();
        desc.triangleCount = uint32_t(triangles.size() / 3);
        return PhysicsClothFabric::Cook(desc);
    }
};

void BM_ClothSceneStep(benchmark::State& state)
{
    const Patch patch;
    const std::vector<PhysicsClothParticle>& particles = patch.particles;
    const std::vector<uint16_t>& triangles = patch.triangles;
    PhysicsClothFabric* fabric = patch.Cook();
    PhysicsClothScene* scene = PhysicsClothScene::Create(Vector3(0.0f, -9.81f, 0.0f));
    PhysicsCloth* cloth = PhysicsCloth::Create(*fabric, particles.data(), {Quaternion::Identity(), Vector3::Zero});
    scene->AddCloth(*cloth);
    cloth->SetSolverFrequency(60.0f);
    cloth->SetTetherConfig(1.0f, 1.0f);
    // One sphere per particle, in particle order and centred on its start position. Radius 0 holds
    // the fixed row in place, while FLT_MAX leaves the others practically unbounded but still
    // gives every particle a constraint to process.
    std::vector<PhysicsClothSphere> constraints(particles.size());
    for (size_t i = 0; i < particles.size(); ++i)
        constraints[i] = {particles[i].position, particles[i].inverseWeight == 0.0f ? 0.0f : FLT_MAX};
    cloth->SetMotionConstraints(constraints.data());
    const PhysicsClothSphere spheres[4] = {{Vector3(0.5f, -0.6f, 0.5f), 0.3f},
                                           {Vector3(1.5f, -0.6f, 0.5f), 0.3f},
                                           {Vector3(0.5f, -1.2f, 1.5f), 0.4f},
                                           {Vector3(1.5f, -1.2f, 1.5f), 0.4f}};
    cloth->SetCollisionSpheres(spheres, 4);
    // Four numbers per virtual particle: the three corners of a triangle, then an index into the
    // weight table. That table has the single entry (1/3, 1/3, 1/3), the centre, so the index is 0
    // throughout. The 49 x 49 x 2 triangles give 4,802 virtual particles.
    std::vector<uint32_t> virtualIndices;
    for (size_t t = 0; t < triangles.size(); t += 3)
        virtualIndices.insert(virtualIndices.end(), {triangles[t], triangles[t + 1], triangles[t + 2], 0u});
    const Vector3 centre(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
    cloth->SetVirtualParticles(uint32_t(virtualIndices.size() / 4), virtualIndices.data(), 1, &centre);
    for (auto _ : state)
    {
        scene->Simulate(kFrame);
        // Reading the particle data back makes the result of the step observable. Each lock is
        // paired with an unlock before the next Simulate.
        benchmark::DoNotOptimize(cloth->LockParticleData());
        cloth->UnlockParticleData();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    scene->Release();
    fabric->Release();
}
BENCHMARK(BM_ClothSceneStep)->Unit(benchmark::kMicrosecond);

void BM_BulletSoftBodyStep(benchmark::State& state)
{
    // The world keeps pointers to these four objects. They are declared before it so that they are
    // destroyed after it.
    btSoftBodyRigidBodyCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    btSoftBodyWorldInfo& info = world.getWorldInfo();
    info.m_broadphase = &broadphase;
    info.m_dispatcher = &dispatcher;
    info.m_gravity = btVector3(0, -9.81f, 0);
    info.m_sparsesdf.Initialize();
    const Patch patch;
    PhysicsClothFabric* fabric = patch.Cook();
    std::vector<btVector3> x(patch.particles.size());
    std::vector<btScalar> m(patch.particles.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const Vector3& p = patch.particles[i].position;
        x[i] = btVector3(p.x, p.y, p.z);
        // Bullet takes masses instead of inverse weights, and a mass of 0 fixes a node. Inverse
        // weight 0 therefore maps to mass 0, and the free particles get mass 1.
        m[i] = patch.particles[i].inverseWeight > 0.0f ? 1.0f : 0.0f;
    }
    auto* body = new btSoftBody(&info, int(x.size()), x.data(), m.data());
    btSoftBody::Material* material = body->appendMaterial();
    material->m_kLST = 1.0f;
    // The links come from the cooked fabric, so both solvers work on the same pairs. The final
    // false skips Bullet's search for an existing link between the two nodes.
    for (uint32_t l = 0; l < fabric->GetLinkCount(); ++l)
        body->appendLink(int(fabric->GetLinks()[l].a), int(fabric->GetLinks()[l].b), material, false);
    fabric->Release();
    body->m_cfg.piterations = 4;
    // With no collision flags set, the body's step covers integration and links only, without the
    // sphere collisions of the cloth benchmark.
    body->m_cfg.collisions = 0;
    world.addSoftBody(body);
    for (auto _ : state)
    {
        // With 0 as the maximum of sub-steps Bullet takes one step of exactly kFrame, instead of
        // adding the time up and cutting it into fixed steps.
        world.stepSimulation(kFrame, 0);
        benchmark::DoNotOptimize(body->m_nodes[0].m_x);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    // The world still holds a pointer to the body, so it is taken out before it is deleted.
    world.removeSoftBody(body);
    delete body;
}
BENCHMARK(BM_BulletSoftBodyStep)->Unit(benchmark::kMicrosecond);

} // namespace
