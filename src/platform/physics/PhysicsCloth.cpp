/*
 * Simulates cloth on Bullet soft bodies and adds passes of its own for tethers, motion and
 * separation spheres, and collision with spheres and tapered capsules. Cook turns a triangle mesh
 * into links and tethers, Create builds a soft body from them, and a scene steps the cloths added
 * to it. Node positions are in the cloth's own frame, so gravity and the motion of that frame are
 * converted into it before a step. Simulate first prepares each cloth, then steps the Bullet
 * world, whose tick callback runs the passes, and last copies the nodes back to the particle
 * arrays. A cloth only points to its fabric, which must outlive its use.
 */
#include "platform/physics/PhysicsCloth.h"

#include "math/Quaternion.h"
#include "platform/physics/BulletAligned.h"
#include "platform/physics/BulletConversions.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

// A cloth falls asleep after this many steps below its sleep threshold.
constexpr uint32_t kQuietStepsBeforeSleep = 30;
constexpr uint32_t kSolverIterations = 4;
// Lengths up to this count as zero, since dividing by them gives no usable direction.
constexpr float kTiny = 1e-12f;
constexpr float kMinimumLinkStiffness = 1e-6f;
// Motion spheres this large leave their particle free.
constexpr float kUnconstrainedRadius = 1e30f;

Vector3 Rotate(const Quaternion& q, const Vector3& v)
{
    return RotateVectorByQuaternion(q, v);
}

// The conjugate undoes the rotation only for a unit quaternion, so poses must carry normalised
// ones.
Vector3 ToLocal(const PhysicsPose& pose, const Vector3& world)
{
    return Rotate(Conjugate(pose.q), world - pose.p);
}

Vector3 ToWorld(const PhysicsPose& pose, const Vector3& local)
{
    return pose.p + Rotate(pose.q, local);
}

// The point pushed out of a sphere; false when it is outside.
bool PushOutOfSphere(const Vector3& point, const Vector3& centre, float radius, Vector3& outDelta)
{
    // A point 0.3 from the centre of a sphere of radius 0.5 gets a delta of 0.2 outwards. At the
    // very centre there is no direction, so it goes up the y axis. A point on the surface counts
    // as outside, and outDelta is then left unwritten.
    const Vector3 d = point - centre;
    const float sq = d.SqrMagnitude();
    if (sq >= radius * radius)
        return false;
    const float length = std::sqrt(sq);
    const Vector3 normal = length > kTiny ? d / length : Vector3(0.0f, 1.0f, 0.0f);
    outDelta = normal * (radius - length);
    return true;
}

// A tapered capsule between two spheres.
bool PushOutOfCapsule(const Vector3& point, const PhysicsClothSphere& a, const PhysicsClothSphere& b,
                      Vector3& outDelta)
{
    // The nearest point on the axis, held between the two ends, gives both the centre and the
    // radius of the sphere to test: radii 1 and 3 at t = 0.25 give 1.5. When the centres coincide
    // t stays 0 and only sphere a counts.
    const Vector3 axis = b.centre - a.centre;
    const float length2 = axis.SqrMagnitude();
    const float t = length2 > kTiny ? std::clamp(Dot(point - a.centre, axis) / length2, 0.0f, 1.0f) : 0.0f;
    const Vector3 centre = a.centre + axis * t;
    const float radius = a.radius + (b.radius - a.radius) * t;
    return PushOutOfSphere(point, centre, radius, outDelta);
}

} // namespace

// ---- fabric -------------------------------------------------------------------------------------------

PhysicsClothFabric* PhysicsClothFabric::Cook(const PhysicsClothFabricDesc& desc)
{
    // Links, tethers and triangles store particle indices in 16 bits, so 65536 particles, the last
    // with index 65535, are the most they can name.
    if (!desc.particles || desc.particleCount == 0 || desc.particleCount > 65536 || !desc.triangles ||
        desc.triangleCount == 0)
        return nullptr;
    // Checked before anything is allocated, because the edge and link code below reads particles
    // through these indices without another test.
    for (uint32_t i = 0; i < desc.triangleCount * 3; ++i)
        if (desc.triangles[i] >= desc.particleCount)
            return nullptr;
    PhysicsClothFabric* fabric = MakeAligned<PhysicsClothFabric>();
    if (!fabric)
        return nullptr;
    const uint32_t n = desc.particleCount;
    const uint32_t triangles = desc.triangleCount;
    fabric->particleCount = n;
    fabric->triangleCount = triangles;
    fabric->triangles = MakeAlignedArray<uint16_t>(triangles * 3);
    // At most three edges per triangle and one bending link per shared edge.
    fabric->links = MakeAlignedArray<Link>(triangles * 6);
    fabric->tethers = MakeAlignedArray<Tether>(n);
    if (!fabric->triangles || !fabric->links || !fabric->tethers)
    {
        // Release copes with a half-built fabric: arrays that were not allocated are null and are
        // skipped.
        fabric->Release();
        return nullptr;
    }
    std::memcpy(fabric->triangles, desc.triangles, sizeof(uint16_t) * triangles * 3);

    // Each edge once, with the triangle's third corner for the bending link.
    struct Edge
    {
        uint32_t lo, hi, opposite, triangle;
    };
    Edge* edges = MakeAlignedArray<Edge>(triangles * 3);
    if (!edges)
    {
        fabric->Release();
        return nullptr;
    }
    for (uint32_t t = 0; t < triangles; ++t)
        for (uint32_t k = 0; k < 3; ++k)
        {
            // Corner k and the next make the edge, and the one left is opposite: triangle (0, 1,
            // 2) gives 0-1 against 2, 1-2 against 0 and 0-2 against 1. Ordering the ends lets
            // neighbours that run along the edge in opposite directions produce the same pair.
            const uint32_t a = desc.triangles[t * 3 + k];
            const uint32_t b = desc.triangles[t * 3 + (k + 1) % 3];
            edges[t * 3 + k] = {std::min(a, b), std::max(a, b), desc.triangles[t * 3 + (k + 2) % 3], t};
        }
    // Brings the copies of an edge next to each other for the grouping below. The triangle index
    // as last key makes the lower-numbered triangles supply the bending link.
    std::sort(edges, edges + triangles * 3, [](const Edge& x, const Edge& y) {
        return x.lo != y.lo ? x.lo < y.lo : (x.hi != y.hi ? x.hi < y.hi : x.triangle < y.triangle);
    });
    const Vector3 down = NormalizeSafe(desc.gravityDirection, Vector3(0.0f, -1.0f, 0.0f));
    auto position = [&](uint32_t i) { return desc.particles[i].position; };
    uint32_t count = 0;
    // Each group of equal edges yields one link. Triangles (0, 1, 2) and (2, 1, 3) give six
    // entries but five edges, and the shared edge 1-2 adds a bending link 0-3, so six links in
    // all.
    for (uint32_t e = 0; e < triangles * 3;)
    {
        uint32_t end = e + 1;
        while (end < triangles * 3 && edges[end].lo == edges[e].lo && edges[end].hi == edges[e].hi)
            ++end;
        const Vector3 d = position(edges[e].hi) - position(edges[e].lo);
        // The limit is the cosine of 45 degrees, and the absolute value treats up and down alike.
        // An edge of no length has no direction and falls to the horizontal phase.
        const float length = d.Magnitude();
        // Edges along gravity are the vertical phase, the others horizontal.
        const bool vertical = length > kTiny && std::fabs(Dot(d / length, down)) > 0.7071f;
        fabric->links[count++] = {uint16_t(edges[e].lo), uint16_t(edges[e].hi),
                                  vertical ? kPhysicsClothPhaseVertical : kPhysicsClothPhaseHorizontal, length};
        // Where three or more triangles meet at an edge, only the first two are tied by a bending
        // link. Equal opposite corners, as with a repeated triangle, are skipped because the link
        // would join a particle to itself.
        if (end - e >= 2 && edges[e].opposite != edges[e + 1].opposite)
        {
            const uint32_t a = edges[e].opposite;
            const uint32_t b = edges[e + 1].opposite;
            fabric->links[count++] = {uint16_t(a), uint16_t(b), kPhysicsClothPhaseBending,
                                      (position(a) - position(b)).Magnitude()};
        }
        e = end;
    }
    FreeAlignedArray(edges);
    fabric->linkCount = count;

    for (uint32_t i = 0; i < n; ++i)
    {
        // A tether to the particle itself means none, which the constraint pass tests for. Fixed
        // particles keep it, and so does every particle when no tethers are asked for or nothing
        // is fixed.
        fabric->tethers[i] = {uint16_t(i), 0.0f};
        if (!desc.tethers || desc.particles[i].inverseWeight == 0.0f)
            continue;
        float best = FLT_MAX;
        // Finds the nearest fixed particle by straight distance, not along the cloth; on a tie the
        // lower index wins. The search compares particles pairwise, so its cost grows with the
        // square of their number when many are free.
        for (uint32_t j = 0; j < n; ++j)
        {
            if (desc.particles[j].inverseWeight != 0.0f)
                continue;
            const float d = (position(i) - position(j)).Magnitude();
            if (d < best)
            {
                best = d;
                fabric->tethers[i] = {uint16_t(j), d};
            }
        }
    }
    return fabric;
}

// Cloths made from this fabric are not told: the constraint pass reads its tethers at each tick,
// so none of them may be simulated afterwards.
void PhysicsClothFabric::Release()
{
    FreeAlignedArray(links);
    FreeAlignedArray(triangles);
    FreeAlignedArray(tethers);
    UnmakeAligned(this);
}

// ---- cloth --------------------------------------------------------------------------------------------

struct PhysicsCloth::Impl
{
    // The soft body keeps a pointer to this, so it has to stay at its address for as long as the
    // body lives.
    btSoftBodyWorldInfo info;
    btSoftBody* body = nullptr;
    // Slot 0 stays null; Create fills 1 to 3, one for each phase, and SetPhaseConfig accepts just
    // those.
    btSoftBody::Material* materials[4] = {};
};

PhysicsCloth* PhysicsCloth::Create(PhysicsClothFabric& fabric, const PhysicsClothParticle* initial,
                                   const PhysicsPose& pose)
{
    if (!initial)
        return nullptr;
    PhysicsCloth* cloth = MakeAligned<PhysicsCloth>();
    if (!cloth)
        return nullptr;
    const uint32_t n = fabric.GetParticleCount();
    cloth->fabric = &fabric;
    cloth->particleCount = n;
    cloth->globalPose = cloth->targetPose = pose;
    cloth->particles = MakeAlignedArray<PhysicsClothParticle>(n);
    cloth->impl = MakeAligned<Impl>();
    btVector3* x = MakeAlignedArray<btVector3>(n);
    btScalar* m = MakeAlignedArray<btScalar>(n);
    if (!cloth->particles || !cloth->impl || !x || !m)
    {
        FreeAlignedArray(x);
        FreeAlignedArray(m);
        cloth->Release();
        return nullptr;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        cloth->particles[i] = initial[i];
        x[i] = ToBt(initial[i].position);
        // Bullet takes masses: an inverse weight of 0.5 becomes mass 2, and 0 becomes mass 0,
        // which Bullet gives an inverse mass of 0 and so holds fixed.
        m[i] = initial[i].inverseWeight > 0.0f ? 1.0f / initial[i].inverseWeight : 0.0f;
    }
    Impl& impl = *cloth->impl;
    impl.info.m_sparsesdf.Initialize();
    impl.body = MakeAligned<btSoftBody>(&impl.info, int(n), x, m);
    FreeAlignedArray(x);
    FreeAlignedArray(m);
    if (!impl.body)
    {
        cloth->Release();
        return nullptr;
    }
    btSoftBody& body = *impl.body;
    // Bullet's own soft body contacts are switched off; collision comes from the shape passes in
    // the tick callback. Damping starts at zero until SetDampingCoefficient gives one.
    body.m_cfg.collisions = 0;
    body.m_cfg.piterations = int(kSolverIterations);
    body.m_cfg.kDP = 0.0f;
    for (uint32_t p = 1; p < 4; ++p)
    {
        impl.materials[p] = body.appendMaterial();
        impl.materials[p]->m_kLST = 1.0f;
    }
    // Links of a phase share one material, so a single stiffness change reaches them all. Bullet
    // measures each rest length from the node positions of this moment, that is from the initial
    // particles and not from the length cooked into the fabric.
    for (uint32_t l = 0; l < fabric.GetLinkCount(); ++l)
    {
        const PhysicsClothFabric::Link& link = fabric.GetLinks()[l];
        body.appendLink(int(link.a), int(link.b), impl.materials[std::min(link.phase, 3u)], false);
    }
    return cloth;
}

void PhysicsCloth::Release()
{
    // The order matters: leaving the scene needs the body, and the body has to end before the info
    // it points to. Create also calls this for a half-built cloth, so a null impl or body is
    // allowed.
    if (scene)
        scene->RemoveCloth(*this);
    if (impl)
    {
        UnmakeAligned(impl->body);
        UnmakeAligned(impl);
    }
    FreeAlignedArray(particles);
    FreeAlignedArray(motionConstraints);
    FreeAlignedArray(separationConstraints);
    FreeAlignedArray(spheres);
    FreeAlignedArray(capsules);
    FreeAlignedArray(virtualIndices);
    FreeAlignedArray(virtualWeights);
    UnmakeAligned(this);
}

PhysicsClothPhaseConfig PhysicsCloth::GetPhaseConfig(uint32_t phaseType) const
{
    // A phase above 3 reads the settings of phase 3.
    return phases[std::min(phaseType, 3u)];
}

void PhysicsCloth::SetPhaseConfig(uint32_t phaseType, const PhysicsClothPhaseConfig& config)
{
    if (phaseType == 0 || phaseType > 3)
        return;
    // The settings are kept as given; only the stiffness handed to Bullet is clamped.
    phases[phaseType] = config;
    // Bullet divides by the stiffness: a slack phase keeps a tiny one.
    impl->materials[phaseType]->m_kLST = std::clamp(config.stiffness, kMinimumLinkStiffness, 1.0f);
    // Bullet holds constants worked out from mass and stiffness for each link. This flag has them
    // computed again at the next step; without it the links would go on with the old stiffness.
    impl->body->m_bUpdateRtCst = true;
}

void PhysicsCloth::SetTetherConfig(float stiffness, float scale)
{
    tetherStiffness = std::clamp(stiffness, 0.0f, 1.0f);
    tetherScale = scale;
}

void PhysicsCloth::SetDampingCoefficient(const Vector3& value)
{
    // The vector is stored as given, while Bullet gets the mean: (0.2, 0.2, 0.5) becomes 0.3.
    damping = value;
    // Bullet damps all axes alike.
    impl->body->m_cfg.kDP = std::clamp((value.x + value.y + value.z) / 3.0f, 0.0f, 1.0f);
}

void PhysicsCloth::SetGlobalPose(const PhysicsPose& pose)
{
    // Setting both poses makes this a jump: the next Simulate finds no movement of the frame and
    // so passes no inertia on to the particles.
    globalPose = targetPose = pose;
}

void PhysicsCloth::SetParticles(const PhysicsClothParticle* current, const PhysicsClothParticle* previous)
{
    if (!current)
        return;
    // Positions are read in the cloth's frame, and both arrays need particleCount entries. Weights
    // are ignored, so this neither fixes nor frees a particle, and it does not end a sleep.
    btSoftBody& body = *impl->body;
    for (uint32_t i = 0; i < particleCount; ++i)
    {
        btSoftBody::Node& node = body.m_nodes[int(i)];
        node.m_x = ToBt(current[i].position);
        node.m_q = ToBt((previous ? previous[i] : current[i]).position);
        node.m_v = btVector3(0, 0, 0);
        particles[i].position = current[i].position;
    }
}

namespace
{

void CopySpheres(PhysicsClothSphere*& target, const PhysicsClothSphere* source, uint32_t count)
{
    // Null frees the block, which switches the constraint off. Otherwise a block from an earlier
    // call is used again without a size check, so a given target must be passed the same count
    // each time; the callers pass particleCount, which is set once in Create. When memory runs out
    // the target stays null, the same as no constraint.
    if (!source)
    {
        FreeAlignedArray(target);
        return;
    }
    if (!target)
        target = MakeAlignedArray<PhysicsClothSphere>(count);
    if (target)
        std::memcpy(target, source, sizeof(PhysicsClothSphere) * count);
}

} // namespace

void PhysicsCloth::SetMotionConstraints(const PhysicsClothSphere* value)
{
    CopySpheres(motionConstraints, value, particleCount);
}

void PhysicsCloth::SetSeparationConstraints(const PhysicsClothSphere* value)
{
    CopySpheres(separationConstraints, value, particleCount);
}

void PhysicsCloth::SetCollisionSpheres(const PhysicsClothSphere* value, uint32_t count)
{
    // Capsules name spheres by index, so they go together with the old spheres and have to be
    // added again after each call, even when only positions changed.
    FreeAlignedArray(spheres);
    FreeAlignedArray(capsules);
    sphereCount = capsuleCount = 0;
    if (!value || count == 0)
        return;
    spheres = MakeAlignedArray<PhysicsClothSphere>(count);
    // Every pair of spheres may make a capsule at most once per sphere index pair.
    capsules = MakeAlignedArray<uint32_t>(count * 4);
    if (!spheres || !capsules)
    {
        FreeAlignedArray(spheres);
        FreeAlignedArray(capsules);
        return;
    }
    std::memcpy(spheres, value, sizeof(PhysicsClothSphere) * count);
    sphereCount = count;
}

bool PhysicsCloth::AddCollisionCapsule(uint32_t first, uint32_t second)
{
    // The block holds four indices per sphere and a capsule takes two, so 3 spheres leave room for
    // 6 capsules. Pairs are not compared, so a repeated one uses up another place.
    if (first >= sphereCount || second >= sphereCount || capsuleCount >= sphereCount * 2)
        return false;
    capsules[capsuleCount * 2] = first;
    capsules[capsuleCount * 2 + 1] = second;
    ++capsuleCount;
    return true;
}

void PhysicsCloth::SetVirtualParticles(uint32_t count, const uint32_t* indices, uint32_t weightCount,
                                       const Vector3* weights)
{
    // Each virtual particle is four numbers: three particle indices and the index of its weights.
    // They are stored unchecked; the shape pass skips an entry that is out of range.
    FreeAlignedArray(virtualIndices);
    FreeAlignedArray(virtualWeights);
    virtualCount = virtualWeightCount = 0;
    if (count == 0 || !indices || weightCount == 0 || !weights)
        return;
    virtualIndices = MakeAlignedArray<uint32_t>(count * 4);
    virtualWeights = MakeAlignedArray<Vector3>(weightCount);
    if (!virtualIndices || !virtualWeights)
    {
        FreeAlignedArray(virtualIndices);
        FreeAlignedArray(virtualWeights);
        return;
    }
    std::memcpy(virtualIndices, indices, sizeof(uint32_t) * count * 4);
    std::memcpy(virtualWeights, weights, sizeof(Vector3) * weightCount);
    virtualCount = count;
    virtualWeightCount = weightCount;
}

const PhysicsClothParticle* PhysicsCloth::LockParticleData()
{
    // The caller gets the cloth's own array, not a copy, and Simulate rewrites it.
    locked = true;
    return particles;
}

void PhysicsCloth::GetWorldBounds(Vector3& outMin, Vector3& outMax) const
{
    // The box starts inside out, so the first particle sets all of its sides. It follows the
    // particle array, which changes in SetParticles and at the end of Simulate, not during
    // sub-steps.
    Vector3 low(FLT_MAX, FLT_MAX, FLT_MAX);
    Vector3 high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (uint32_t i = 0; i < particleCount; ++i)
    {
        const Vector3 p = ToWorld(globalPose, particles[i].position);
        low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    if (particleCount == 0)
        low = high = globalPose.p;
    outMin = low;
    outMax = high;
}

void PhysicsCloth::WakeUp()
{
    sleeping = false;
    // Without this reset a cloth that slept would still be past the limit, and the first slow step
    // would send it back to sleep.
    quietSteps = 0;
}

// ---- scene --------------------------------------------------------------------------------------------

struct PhysicsClothScene::Impl
{
    // Members are built in this order and destroyed in reverse, so the world, which holds pointers
    // to the others, must stay last.
    btSoftBodyRigidBodyCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
};

namespace
{

void ApplyShapePasses(PhysicsCloth& cloth, btSoftBody& body, const PhysicsClothSphere* shapes, uint32_t count,
                      float frictionShare)
{
    if (!shapes || count == 0)
        return;
    const uint32_t capsuleCount = cloth.GetCollisionCapsuleCount();
    const uint32_t* capsules = cloth.GetCollisionCapsules();
    const uint32_t particleCount = cloth.GetParticleCount();
    const uint32_t virtualCount = cloth.GetVirtualParticleCount();
    const uint32_t* virtualIndices = cloth.GetVirtualParticleIndices();
    const Vector3* virtualWeights = cloth.GetVirtualParticleWeights();
    const uint32_t virtualWeightCount = cloth.GetVirtualParticleWeightCount();
    // Points outside the box around every shape meet none of them.
    Vector3 low(FLT_MAX, FLT_MAX, FLT_MAX);
    Vector3 high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    // Boxes around the spheres are enough for the capsules too, since a capsule never reaches
    // beyond the box around its two end spheres.
    for (uint32_t s = 0; s < count; ++s)
    {
        const Vector3 r(shapes[s].radius, shapes[s].radius, shapes[s].radius);
        const Vector3 a = shapes[s].centre - r;
        const Vector3 b = shapes[s].centre + r;
        low = Vector3(std::min(low.x, a.x), std::min(low.y, a.y), std::min(low.z, a.z));
        high = Vector3(std::max(high.x, b.x), std::max(high.y, b.y), std::max(high.z, b.z));
    }
    // Shapes act in turn, each on the point as the ones before it left it, and delta is the total
    // shift. A point outside the box returns early with delta unwritten, so callers look at the
    // result first.
    auto push = [&](const Vector3& point, Vector3& delta) {
        if (point.x < low.x || point.y < low.y || point.z < low.z || point.x > high.x || point.y > high.y ||
            point.z > high.z)
            return false;
        bool hit = false;
        Vector3 p = point;
        for (uint32_t s = 0; s < count; ++s)
        {
            Vector3 d;
            if (PushOutOfSphere(p, shapes[s].centre, shapes[s].radius, d))
            {
                p += d;
                hit = true;
            }
        }
        for (uint32_t c = 0; c < capsuleCount; ++c)
        {
            Vector3 d;
            if (PushOutOfCapsule(p, shapes[capsules[c * 2]], shapes[capsules[c * 2 + 1]], d))
            {
                p += d;
                hit = true;
            }
        }
        delta = p - point;
        return hit;
    };
    for (uint32_t i = 0; i < particleCount; ++i)
    {
        btSoftBody::Node& node = body.m_nodes[int(i)];
        if (node.m_im == 0.0f)
            continue;
        Vector3 delta;
        if (!push(FromBt(node.m_x), delta))
            continue;
        node.m_x += ToBt(delta);
        if (frictionShare > 0.0f)
        {
            // Friction takes back part of the movement along the surface. With a normal of (0, 1,
            // 0), a movement of (3, 1, 0) slides by (3, 0, 0), and a share of 0.5 moves the node
            // back by (1.5, 0, 0); the part along the normal is untouched.
            const float length = delta.Magnitude();
            const Vector3 normal = length > kTiny ? delta / length : Vector3(0.0f, 1.0f, 0.0f);
            const Vector3 moved = FromBt(node.m_x - node.m_q);
            const Vector3 sliding = moved - normal * Dot(moved, normal);
            node.m_x -= ToBt(sliding * frictionShare);
        }
    }
    for (uint32_t v = 0; v < virtualCount; ++v)
    {
        // A virtual particle is a weighted point on three real ones, which lets shapes meet the
        // cloth between its particles. The full delta goes to each free corner, so with weights
        // adding up to 1 and no fixed corner the point itself moves by exactly delta. Friction is
        // not applied here.
        const uint32_t* idx = virtualIndices + v * 4;
        if (idx[0] >= particleCount || idx[1] >= particleCount || idx[2] >= particleCount ||
            idx[3] >= virtualWeightCount)
            continue;
        const Vector3 w = virtualWeights[idx[3]];
        const Vector3 point = FromBt(body.m_nodes[int(idx[0])].m_x) * w.x +
                              FromBt(body.m_nodes[int(idx[1])].m_x) * w.y +
                              FromBt(body.m_nodes[int(idx[2])].m_x) * w.z;
        Vector3 delta;
        if (!push(point, delta))
            continue;
        for (int k = 0; k < 3; ++k)
            if (body.m_nodes[int(idx[k])].m_im > 0.0f)
                body.m_nodes[int(idx[k])].m_x += ToBt(delta);
    }
}

// What Bullet's soft bodies lack, after every sub-step, in the cloth's frame.
void ApplyConstraintPasses(PhysicsCloth& cloth, btSoftBody& body, float h)
{
    // Later passes see the results of earlier ones and can override them: tether, motion sphere,
    // collision shapes, then separation sphere. Velocities come last because they are taken from
    // the final positions.
    const uint32_t n = cloth.GetParticleCount();
    const PhysicsClothSphere* motion = cloth.GetMotionConstraints();
    const PhysicsClothFabric::Tether* tethers = cloth.GetFabric().GetTethers();
    const float tetherStiffness = cloth.GetTetherStiffness();
    const PhysicsClothSphere* spheres = cloth.GetCollisionSpheres();
    const uint32_t sphereCount = cloth.GetCollisionSphereCount();
    const float friction = std::clamp(cloth.GetFrictionCoefficient(), 0.0f, 1.0f);
    auto x = [&](uint32_t i) -> btVector3& { return body.m_nodes[int(i)].m_x; };

    for (uint32_t i = 0; i < n; ++i)
    {
        btSoftBody::Node& node = body.m_nodes[int(i)];
        if (node.m_im == 0.0f)
        {
            // A fixed particle follows its skinned place.
            if (motion)
                node.m_x = ToBt(motion[i].centre);
            continue;
        }
        Vector3 p = FromBt(node.m_x);
        if (tetherStiffness > 0.0f && tethers[i].anchor != i)
        {
            const Vector3 d = p - FromBt(x(tethers[i].anchor));
            const float length = d.Magnitude();
            // At a distance of 2 with a limit of 1.5 the factor is 0.25, so full stiffness pulls
            // the particle back by 0.5 onto the limit, and a stiffness of 0.5 only to 1.75. A
            // tether never pushes: shorter distances are left alone.
            const float limit = tethers[i].length * cloth.GetTetherScale();
            if (length > limit && length > kTiny)
                p -= d * ((1.0f - limit / length) * tetherStiffness);
        }
        if (motion && motion[i].radius < kUnconstrainedRadius)
        {
            // The particle is brought back to the surface of its sphere: at distance 4 with radius
            // 1 the offset is scaled by 0.25. A radius of zero or less pins it to the centre.
            const Vector3 d = p - motion[i].centre;
            const float r = std::max(motion[i].radius, 0.0f);
            const float length = d.Magnitude();
            if (length > r)
                p = length > kTiny ? motion[i].centre + d * (r / length) : motion[i].centre;
        }
        node.m_x = ToBt(p);
    }
    ApplyShapePasses(cloth, body, spheres, sphereCount, friction);
    if (const PhysicsClothSphere* separation = cloth.GetSeparationConstraints())
        for (uint32_t i = 0; i < n; ++i)
        {
            // The reverse of a motion sphere: the particle is kept outside a sphere of its own.
            btSoftBody::Node& node = body.m_nodes[int(i)];
            if (node.m_im == 0.0f)
                continue;
            Vector3 delta;
            if (PushOutOfSphere(FromBt(node.m_x), separation[i].centre, separation[i].radius, delta))
                node.m_x += ToBt(delta);
        }
    // Velocities follow the corrected positions, as the links' do.
    const float inverse = h > 0.0f ? 1.0f / h : 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        // Bullet stores the position at the start of the step in m_q, so a move of 0.02 in a step
        // of 0.01 gives a speed of 2. Fixed particles keep the velocity they have.
        btSoftBody::Node& node = body.m_nodes[int(i)];
        if (node.m_im > 0.0f)
            node.m_v = (node.m_x - node.m_q) * inverse;
    }
}

void PostTick(btDynamicsWorld* world, btScalar timeStep)
{
    // The scene comes back from the world's user info, where Create put it. Cloths are read in
    // batches of 64 from a running start, and a short batch ends the loop; exactly 64 cloths cost
    // one more, empty read. The list must not change meanwhile.
    auto* scene = static_cast<PhysicsClothScene*>(world->getWorldUserInfo());
    PhysicsCloth* cloths[64];
    uint32_t start = 0;
    for (;;)
    {
        const uint32_t got = scene->GetClothsFrom(cloths, 64, start);
        for (uint32_t i = 0; i < got; ++i)
            if (!cloths[i]->IsSleeping())
                ApplyConstraintPasses(*cloths[i], *cloths[i]->impl->body, float(timeStep));
        if (got < 64)
            break;
        start += got;
    }
}

} // namespace

PhysicsClothScene* PhysicsClothScene::Create(const Vector3& gravity)
{
    PhysicsClothScene* scene = MakeAligned<PhysicsClothScene>();
    if (!scene)
        return nullptr;
    scene->impl = MakeAligned<Impl>();
    if (!scene->impl)
    {
        UnmakeAligned(scene);
        return nullptr;
    }
    scene->gravity = gravity;
    // The last argument asks for the callback after a tick instead of before it, and the scene
    // travels along as user info.
    scene->impl->world.setInternalTickCallback(&PostTick, scene, false);
    return scene;
}

void PhysicsClothScene::Release()
{
    // The scene takes its remaining cloths with it. Releasing one calls RemoveCloth, which lowers
    // clothCount and so ends the loop; this needs the Bullet world, hence impl goes afterwards.
    while (clothCount > 0)
        cloths[clothCount - 1]->Release();
    FreeAlignedArray(cloths);
    UnmakeAligned(impl);
    UnmakeAligned(this);
}

bool PhysicsClothScene::AddCloth(PhysicsCloth& cloth)
{
    // A cloth belongs to one scene at a time, so adding it again, even to the same scene, is
    // refused.
    if (cloth.scene)
        return false;
    if (clothCount == clothCapacity)
    {
        // Capacity goes 8, 16, 32 and so on. The old array is freed only once the new one is
        // filled, so a failed allocation leaves the scene as it was.
        const uint32_t capacity = std::max(clothCapacity * 2, 8u);
        PhysicsCloth** grown = MakeAlignedArray<PhysicsCloth*>(capacity);
        if (!grown)
            return false;
        if (cloths)
            std::memcpy(grown, cloths, sizeof(PhysicsCloth*) * clothCount);
        FreeAlignedArray(cloths);
        cloths = grown;
        clothCapacity = capacity;
    }
    cloths[clothCount++] = &cloth;
    cloth.scene = this;
    // Bullet keeps the body's bounds in the world's broadphase through its info.
    cloth.impl->info.m_broadphase = &impl->broadphase;
    cloth.impl->info.m_dispatcher = &impl->dispatcher;
    impl->world.addSoftBody(cloth.impl->body);
    return true;
}

void PhysicsClothScene::RemoveCloth(PhysicsCloth& cloth)
{
    if (cloth.scene != this)
        return;
    for (uint32_t i = 0; i < clothCount; ++i)
        if (cloths[i] == &cloth)
        {
            // The last cloth fills the gap, so the order is not kept and a position in the list
            // may mean another cloth after a removal.
            cloths[i] = cloths[--clothCount];
            break;
        }
    impl->world.removeSoftBody(cloth.impl->body);
    cloth.scene = nullptr;
}

uint32_t PhysicsClothScene::GetCloths(PhysicsCloth** buffer, uint32_t capacity) const
{
    return GetClothsFrom(buffer, capacity, 0);
}

uint32_t PhysicsClothScene::GetClothsFrom(PhysicsCloth** buffer, uint32_t capacity, uint32_t start) const
{
    // A start at or past the end gives 0, which lets callers page through the list by adding up
    // the results.
    uint32_t written = 0;
    for (uint32_t i = start; i < clothCount && written < capacity; ++i)
        buffer[written++] = cloths[i];
    return written;
}

void PhysicsClothScene::Simulate(float elapsed)
{
    // Written as a negated comparison so that a NaN is turned away along with zero and negative
    // times.
    if (!(elapsed > 0.0f) || clothCount == 0)
        return;
    // All cloths share one world and one step length, so the highest solver frequency among those
    // awake sets the sub-steps for all of them.
    float rate = 1.0f;
    for (uint32_t c = 0; c < clothCount; ++c)
    {
        PhysicsCloth& cloth = *cloths[c];
        btSoftBody& body = *cloth.impl->body;
        if (cloth.sleeping)
        {
            // Asleep: no motion at all, not even from gravity.
            cloth.impl->info.m_gravity = btVector3(0, 0, 0);
            for (int i = 0; i < body.m_nodes.size(); ++i)
                body.m_nodes[i].m_v = btVector3(0, 0, 0);
            body.m_cfg.timescale = 0.0f;
            // The frame still goes to its target, so a sleeping cloth is carried along with its
            // local shape unchanged, and no movement is saved up to hit it on waking.
            cloth.globalPose = cloth.targetPose;
            continue;
        }
        body.m_cfg.timescale = 1.0f;
        rate = std::max(rate, cloth.solverFrequency);
        // The frame moves to its target; the particles keep the inertia
        // scale's share of their place in the world.
        const PhysicsPose from = cloth.globalPose;
        const PhysicsPose to = cloth.targetPose;
        const float keep = std::clamp(cloth.inertiaScale, 0.0f, 1.0f);
        if (keep > 0.0f && (from.p != to.p || from.q.x != to.q.x || from.q.y != to.q.y || from.q.z != to.q.z ||
                            from.q.w != to.q.w))
            for (int i = 0; i < body.m_nodes.size(); ++i)
            {
                btSoftBody::Node& node = body.m_nodes[i];
                if (node.m_im == 0.0f)
                    continue;
                const Vector3 x = FromBt(node.m_x);
                const Vector3 q = FromBt(node.m_q);
                // The inner term is the local position that would leave the particle where it was
                // in the world. If the frame moves by 2 along x without turning, a local x of 5
                // would become 3; a share of 0.25 gives 4.5. The previous position is shifted in
                // the same way, so the change of frame does not itself count as movement.
                node.m_x = ToBt(x + (ToLocal(to, ToWorld(from, x)) - x) * keep);
                node.m_q = ToBt(q + (ToLocal(to, ToWorld(from, q)) - q) * keep);
                const Vector3 v = FromBt(node.m_v);
                // A velocity has no origin, so only the turn of the frame matters to it and the
                // translation is left out.
                node.m_v = ToBt(v + (Rotate(Conjugate(to.q), Rotate(from.q, v)) - v) * keep);
            }
        cloth.globalPose = to;
        Vector3 acceleration = cloth.externalAcceleration;
        if (!(cloth.actorFlags & kPhysicsClothActorDisableGravity))
            acceleration += gravity;
        // Gravity and external acceleration are given along world axes, and the inverse rotation
        // brings them into the frame the nodes are simulated in.
        cloth.impl->info.m_gravity = ToBt(Rotate(Conjugate(to.q), acceleration));
    }
    // A step of 1/60 s at a frequency of 120 gives 2 sub-steps. The small margin keeps a product
    // such as 2.00001 from being rounded up to 3.
    const uint32_t subSteps = std::max(1u, uint32_t(std::ceil(elapsed * rate - 1e-4f)));
    const float h = elapsed / float(subSteps);
    // With 0 as the sub-step limit Bullet advances by exactly h, instead of saving time up for its
    // own fixed step.
    for (uint32_t s = 0; s < subSteps; ++s)
        impl->world.stepSimulation(h, 0);
    ++steps;
    for (uint32_t c = 0; c < clothCount; ++c)
    {
        PhysicsCloth& cloth = *cloths[c];
        btSoftBody& body = *cloth.impl->body;
        float fastest = 0.0f;
        for (uint32_t i = 0; i < cloth.particleCount; ++i)
        {
            // The array handed out by LockParticleData is refreshed here, for sleeping cloths as
            // well.
            cloth.particles[i].position = FromBt(body.m_nodes[int(i)].m_x);
            cloth.particles[i].inverseWeight = float(body.m_nodes[int(i)].m_im);
            fastest = std::max(fastest, float(body.m_nodes[int(i)].m_v.length()));
        }
        if (cloth.sleeping)
            continue;
        // This counts calls of Simulate, not sub-steps, and one fast particle starts it over. The
        // 31st slow call in a row sends the cloth to sleep; a threshold of 0 never does, as no
        // speed is below it.
        cloth.quietSteps = fastest < cloth.sleepThreshold ? cloth.quietSteps + 1 : 0;
        if (cloth.quietSteps > kQuietStepsBeforeSleep)
            cloth.sleeping = true;
    }
}
