// The older particle family's hot paths, each beside a plain peer written
// here: one emitter's step (animator and collider) over 16,250 particles
// against the same loop over a std::vector of the 48-byte record with glm;
// the renderer's quads in each of the six modes against the same quads with
// glm; and the collider's rays through our physics layer against
// btCollisionWorld::rayTest called directly over the same boxes.

#include "particles/ParticleBenchWorld.h"
#include "particles/ParticleBoxField.h"

#include "math/Random.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/FieldConverters.h"
#include "object/types/TypeRegistry.h"
#include "particles/legacy/EllipsoidVolumeEmitter.h"
#include "particles/legacy/LegacyParticleAnimator.h"
#include "particles/legacy/LegacyParticleCollider.h"
#include "particles/legacy/LegacyParticleRenderer.h"
#include "particles/legacy/LegacyParticlesModule.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/PhysicsQueryModule.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/transform/Transform.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// Seconds per step, used by both sides of the step and ray pairs, so they integrate and cast over
// the same distance.
constexpr float kDt = 1.0f / 60.0f;

// Both sides of each pair take their count from here, so a smoke run shrinks them together.
uint32_t ParticleCount()
{
    return std::getenv("GANNET_BENCH_SMOKE") ? 512u : kMaxLegacyParticles;
}

// The same particles for both sides: spread over a cube, moving, of mixed ages.
std::vector<LegacyParticle> MakeParticles(uint32_t n, float height)
{
    // The fixed seed gives the same particles for the same count and height. Energies lie between
    // 50 and 100 out of 100, so a single step of 1/60 kills none, and the vertical velocities lie
    // between -10 and -15, so each particle starts out falling.
    RandomState random;
    random.Seed(11);
    std::vector<LegacyParticle> out(n);
    for (LegacyParticle& p : out)
    {
        p.position = Vector3(random.NextFloat01() * 40.0f - 1.0f, height + random.NextFloat01(),
                             random.NextFloat01() * 40.0f - 1.0f);
        p.velocity = Vector3(random.NextFloat01() - 0.5f, -10.0f - 5.0f * random.NextFloat01(),
                             random.NextFloat01() - 0.5f);
        p.size = 0.1f + random.NextFloat01() * 0.2f;
        p.rotation = random.NextFloat01();
        p.angularVelocity = 1.0f;
        p.startEnergy = 100.0f;
        p.energy = 50.0f + 50.0f * random.NextFloat01();
        p.color = PackedColor(255, 255, 255, 255);
    }
    return out;
}

// The emitter's records set back to the start of a step.
void CopyParticles(const std::vector<LegacyParticle>& from, LegacyParticleArray& to)
{
    // The array is resized first, because a step may have removed records and the copy needs room
    // for all of them. The byte copy relies on the record being plain data; the cast to void*
    // keeps the compiler from warning about it.
    to.resize(uint32_t(from.size()));
    std::memcpy(static_cast<void*>(to.data()), from.data(), from.size() * sizeof(LegacyParticle));
}

// ---- the step ---------------------------------------------------------------------------------------

// Every ray misses, so the step's cost is the family's own.
class MissingQueries : public PhysicsQueryModuleInterface
{
public:
    bool Raycast(const Ray&, float, uint32_t, int32_t, QueryHit*) override
    {
        // Makes the compiler assume memory may have changed, as a real query could do, so values
        // are not kept in registers across the call. The hit record is left unwritten, which goes
        // with returning false.
        benchmark::ClobberMemory();
        return false;
    }
    Entity* GetHitEntity(const QueryHit&) override { return nullptr; }
};

// Holds one entity with the emitter, animator and collider under test, together with the starting
// particles. Update changes the emitter's own array, so Refill has to run before each step to give
// every iteration the same work. The glm peer reads its settings and its starting particles from
// here too.
struct StepScene
{
    StepScene()
    {
        // The world and its registered classes have to exist before the entity is created from
        // class names.
        EnsureParticleWorld(&RegisterLegacyParticleClasses);
        // The list of component names ends with a null pointer, which marks its length.
        const char* const further[] = {"EllipsoidVolumeEmitter", "LegacyParticleAnimator",
                                       "LegacyParticleCollider", nullptr};
        entity = CreateEntityWithComponentsEx("Particles", true, 0, "Transform", further);
        emitter = entity->GetComponent<EllipsoidVolumeEmitter>();
        animator = entity->GetComponent<LegacyParticleAnimator>();
        // With emission off, the step works on the refilled particles and adds none of its own.
        emitter->SetEmit(false);
        // Matches the startEnergy that MakeParticles gives each record.
        emitter->maxEnergy = 100.0f;
        animator->force = Vector3(0, -9.8f, 0);
        animator->damping = 0.9f;
        animator->sizeGrow = 0.1f;
        const PackedColor keys[5] = {
            {255, 0, 0, 255}, {255, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 255, 255}, {0, 0, 255, 0}};
        // Copies all five keys as bytes, so the animator's array must hold at least five packed
        // colours.
        std::memcpy(animator->colorKeys, keys, sizeof(keys));
        start = MakeParticles(ParticleCount(), 1.0f);
    }
    void Refill() { CopyParticles(start, emitter->GetParticleArray()); }
    Entity* entity = nullptr;
    EllipsoidVolumeEmitter* emitter = nullptr;
    LegacyParticleAnimator* animator = nullptr;
    std::vector<LegacyParticle> start;
};

StepScene& GetStepScene()
{
    static StepScene scene;
    return scene;
}

// Replaces the global query module with one that misses, runs the emitter's whole update, then
// puts the old module back. The refill is kept out of the measured time by pausing the timer
// around it.
void BM_LegacyStep(benchmark::State& state)
{
    StepScene& scene = GetStepScene();
    // Read after the scene is built, so that whatever module its set-up left in place is the one
    // restored.
    PhysicsQueryModuleInterface* saved = GetPhysicsQueryModule();
    MissingQueries missing;
    SetPhysicsQueryModule(&missing);
    for (auto _ : state)
    {
        state.PauseTiming();
        scene.Refill();
        state.ResumeTiming();
        scene.emitter->Update(kDt);
        benchmark::DoNotOptimize(scene.emitter->GetParticleArray().data());
    }
    SetPhysicsQueryModule(saved);
    state.SetItemsProcessed(state.iterations() * int64_t(scene.start.size()));
}
BENCHMARK(BM_LegacyStep)->Unit(benchmark::kMicrosecond);

// The peer's record and ray stand-in.
struct PlainParticle
{
    // The peer fills these records with a byte copy from LegacyParticle, so the field order must
    // match as well as the size: 24 bytes of vectors, 20 of floats and 4 of colour.
    glm::vec3 position, velocity;
    float size, rotation, angularVelocity, energy, startEnergy;
    uint8_t color[4];
};
// Catches a change in size only; swapping two floats would still pass.
static_assert(sizeof(PlainParticle) == 48);

// Kept out of line and with a memory clobber, so the peer also pays for a real call per ray that
// the compiler can't remove.
__attribute__((noinline)) bool PlainRay(const glm::vec3&, const glm::vec3&, float)
{
    benchmark::ClobberMemory();
    return false;
}

// Does the step in two passes over a vector: the first ages, colours and moves each particle and
// gathers the bounds, the second casts a ray along the path just travelled. Settings come from the
// scene's animator, so a change there reaches both sides.
void BM_LegacyStep_GlmPeer(benchmark::State& state)
{
    StepScene& scene = GetStepScene();
    std::vector<PlainParticle> start(scene.start.size());
    std::memcpy(static_cast<void*>(start.data()), scene.start.data(), start.size() * sizeof(PlainParticle));
    std::vector<PlainParticle> particles;
    const LegacyParticleAnimator& a = *scene.animator;
    RandomState random;
    random.Seed(2);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Assignment reuses the vector's storage after the first iteration, and it restores any
        // particle removed by the last one.
        particles = start;
        state.ResumeTiming();
        // Damping and growth are rates per second, so they are raised to the step's length: 0.9
        // becomes about 0.99825 per step and 1.1 about 1.00159. Computing them once here spares a
        // pow per particle.
        const float damping = std::pow(a.damping, kDt);
        const float growth = std::pow(1.0f + a.sizeGrow, kDt);
        const glm::vec3 force = glm::vec3(a.force.x, a.force.y, a.force.z) * kDt;
        // The bounds start inside out, so the first particle sets both corners.
        glm::vec3 lo(1e30f), hi(-1e30f);
        const glm::vec3 axis(0.0f);
        // The index advances only at the end of the body, because a removal puts another particle
        // in the same slot and that one has yet to be stepped.
        for (size_t i = 0; i < particles.size();)
        {
            PlainParticle& p = particles[i];
            p.energy -= kDt;
            // Written as a negated comparison so that a NaN energy also removes the particle.
            if (!(p.energy > 0.0f))
            {
                // Filling the gap with the last record makes removal constant time but changes the
                // order. If the dead particle is the last, it is copied onto itself and then
                // dropped.
                p = particles.back();
                particles.pop_back();
                continue;
            }
            // Maps remaining energy to the four spans between five keys, running from key 0 when
            // new to key 4 when spent. Energy 60 of 100 gives t = 2.4, so j = 2 and w = 0.4,
            // blending from key 2 towards key 1; with the scene's green and yellow keys, red comes
            // out as 102. The cap just below 4 keeps j at 3 or less, so 3 - j can't go negative.
            const float t = std::min(p.energy * 4.0f / p.startEnergy, 4.0f - 1e-4f);
            const int j = int(t);
            const float w = t - float(j);
            const PackedColor& k0 = a.colorKeys[4 - j];
            const PackedColor& k1 = a.colorKeys[3 - j];
            p.color[0] = uint8_t(float(k0.r) + (float(k1.r) - float(k0.r)) * w);
            p.color[1] = uint8_t(float(k0.g) + (float(k1.g) - float(k0.g)) * w);
            p.color[2] = uint8_t(float(k0.b) + (float(k1.b) - float(k0.b)) * w);
            p.color[3] = uint8_t(float(k0.a) + (float(k1.a) - float(k0.a)) * w);
            // Separate declarations fix the order of the draws as z, y, x. The result is scaled by
            // zero below, so the draws cost time without changing the velocity.
            const float rz = random.NextFloat01(), ry = random.NextFloat01(), rx = random.NextFloat01();
            p.velocity = p.velocity * damping + force + glm::vec3(rx, ry, rz) * 0.0f;
            p.velocity += glm::cross(axis, p.velocity);
            // Uses the velocity just updated, which is why the ray pass can recover the old
            // position by subtracting velocity * kDt.
            p.position += p.velocity * kDt;
            p.size *= growth;
            p.rotation += p.angularVelocity * kDt;
            lo = glm::min(lo, p.position);
            hi = glm::max(hi, p.position);
            ++i;
        }
        // The collider's pass: one ray along each particle's last step.
        for (PlainParticle& p : particles)
        {
            // Position minus step is where the particle began this step. At 12 units per second
            // the step is 0.2 long, and a size of 0.2 extends the ray by half of that to 0.3.
            const glm::vec3 step = p.velocity * kDt;
            const float length = glm::length(step);
            // Skips particles that have hardly moved, which also avoids dividing by a zero length.
            if (length > 1e-6f)
                PlainRay(p.position - step, step / length, length + p.size * 0.5f);
        }
        benchmark::DoNotOptimize(particles.data());
        // Nothing else reads the bounds, so without this the compiler could drop the min and max
        // work.
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(start.size()));
}
BENCHMARK(BM_LegacyStep_GlmPeer)->Unit(benchmark::kMicrosecond);

// ---- the quads --------------------------------------------------------------------------------------

struct QuadScene
{
    // Sets up one camera and one set of particles for both quad benchmarks. The peer repeats the
    // depth factor and the two stretch values as literals, so a change to them here must be made
    // there too.
    QuadScene() : particles(MakeParticles(ParticleCount(), -20.0f))
    {
        view = glm::lookAt(glm::vec3(20, 10, 40), glm::vec3(20, -20, 20), glm::vec3(0, 1, 0));
        // The matrix is copied without transposing, so it keeps glm's column-major order.
        std::memcpy(data.worldToView.m_Data, &view[0][0], sizeof(data.worldToView.m_Data));
        data.emitterPose.SetIdentity();
        data.cameraRotation = Quaternion(0, 0, 0, 1);
        // Negative because view-space z is negative in front of the camera, so the product is a
        // positive size limit that grows with distance.
        data.depthFactor = -0.1f;
        data.lengthStretch = 2.0f;
        data.velocityStretch = 0.1f;
        // Points into this object's own vector, so the vector must not be resized, and a copy of
        // the scene would still point at the first one.
        data.particles = particles.data();
        data.particleCount = uint32_t(particles.size());
        // Room for four vertices per particle, allocated here so that the timed loop only writes.
        vertices.resize(particles.size() * 4 * kLegacyParticleVertexStride);
    }
    std::vector<LegacyParticle> particles;
    glm::mat4 view;
    LegacyParticleDrawData data;
    std::vector<uint8_t> vertices;
};

QuadScene& GetQuadScene()
{
    static QuadScene scene;
    return scene;
}

void BM_LegacyQuads(benchmark::State& state)
{
    QuadScene& scene = GetQuadScene();
    // The only field of the shared draw data that differs between runs; it is set before timing
    // starts.
    scene.data.renderMode = int32_t(state.range(0));
    for (auto _ : state)
    {
        BuildLegacyParticleGeometry(scene.data, scene.vertices.data(), false);
        benchmark::DoNotOptimize(scene.vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.particles.size()));
}
// The range includes both ends, giving one run for each of the modes 0 to 5.
BENCHMARK(BM_LegacyQuads)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

struct PlainVertex
{
    glm::vec3 position, normal;
    uint8_t color[4];
    glm::vec2 uv;
};
// 12 + 12 + 4 + 8 bytes with no padding.
static_assert(sizeof(PlainVertex) == 36);

// The same six kinds of quad, written the plain way: a matrix per corner and
// library calls, no shared set-up beyond the view's axes.
void BM_LegacyQuads_GlmPeer(benchmark::State& state)
{
    QuadScene& scene = GetQuadScene();
    const int mode = int(state.range(0));
    // The inverse view takes view space to world space, so its first three columns are the
    // camera's right, up and backward axes in the world.
    const glm::mat4 inverse = glm::inverse(scene.view);
    const glm::vec3 right(inverse[0]), up(inverse[1]), normal(inverse[2]);
    std::vector<PlainVertex> out(scene.particles.size() * 4);
    std::vector<std::pair<float, uint32_t>> keys(scene.particles.size());
    for (auto _ : state)
    {
        // Stays on the unsorted particles except in mode 2. The sorted vector is declared outside
        // the branch because this pointer has to remain valid through the quad loop.
        const LegacyParticle* order = scene.particles.data();
        std::vector<LegacyParticle> sorted;
        // Mode 2 sorts small pairs of key and index, then gathers the 48-byte records in that
        // order, so the sort itself moves little memory. All of it is inside the timed loop.
        if (mode == 2)
        {
            const glm::vec3 column(scene.view[2]);
            for (uint32_t i = 0; i < keys.size(); ++i)
            {
                const Vector3& p = scene.particles[i].position;
                keys[i] = {glm::dot(glm::vec3(p.x, p.y, p.z), column), i};
            }
            // Only the key is compared and std::sort is not stable, so particles with equal keys
            // may land in either order.
            std::sort(keys.begin(), keys.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            sorted.resize(keys.size());
            for (size_t i = 0; i < keys.size(); ++i)
                sorted[i] = scene.particles[keys[i].second];
            order = sorted.data();
        }
        for (size_t i = 0; i < scene.particles.size(); ++i)
        {
            const LegacyParticle& p = order[i];
            const glm::vec3 c(p.position.x, p.position.y, p.position.z);
            glm::vec3 corners[4];
            if (mode == 1 || mode == 3)
            {
                const glm::vec3 v(p.velocity.x, p.velocity.y, p.velocity.z);
                const float speed = glm::length(v);
                // A factor on the velocity that makes the stretch 2 * size + 0.1 * speed long.
                // Size 0.2 at speed 12 gives k = 0.1333 and a length of 1.6. A particle almost at
                // rest gets 0, which puts both ends at the same point.
                const float k = speed > 1e-5f ? 2.0f * p.size / speed + 0.1f : 0.0f;
                const glm::vec3 s = glm::vec3(scene.view * glm::vec4(c, 1));
                // Mode 1 stretches ahead of the particle and mode 3 behind it. Both ends are in
                // view space, where the quad can be widened across the screen.
                const glm::vec3 e = glm::vec3(scene.view * glm::vec4(mode == 1 ? c + v * k : c - v * k, 1));
                const float h = std::min(p.size, -0.1f * e.z) * 0.5f;
                glm::vec2 d = glm::vec2(e - s);
                // A velocity pointing straight along the view has no direction on screen; falling
                // back to the x axis avoids normalising a zero vector.
                d = glm::length(d) > 1e-5f ? glm::normalize(d) : glm::vec2(1, 0);
                // The screen direction turned by a quarter, scaled to half the quad's width.
                const glm::vec3 o(-d.y * h, d.x * h, 0);
                // The corners were built in view space, so each goes back through the inverse to
                // world space like those of the other modes.
                corners[0] = glm::vec3(inverse * glm::vec4(s + o, 1));
                corners[1] = glm::vec3(inverse * glm::vec4(e + o, 1));
                corners[2] = glm::vec3(inverse * glm::vec4(e - o, 1));
                corners[3] = glm::vec3(inverse * glm::vec4(s - o, 1));
            }
            else
            {
                // Modes 0 and 2 keep the camera's axes and so face the viewer. Mode 4 lies flat in
                // the xz plane. Mode 5 stands upright, its side axis being the cross product of y
                // and z, which is x.
                glm::vec3 a1 = right, a2 = up;
                if (mode == 4)
                    a1 = glm::vec3(1, 0, 0), a2 = glm::vec3(0, 0, 1);
                else if (mode == 5)
                    a2 = glm::vec3(0, 1, 0), a1 = glm::normalize(glm::cross(a2, glm::vec3(0, 0, 1)));
                const float z = (scene.view * glm::vec4(c, 1)).z;
                // Half the particle's size, limited by its depth: at z = -1 the limit is 0.1, so a
                // size of 0.2 gives h = 0.05.
                const float h = std::min(p.size, -0.1f * z) * 0.5f;
                const float cs = std::cos(p.rotation), sn = std::sin(p.rotation);
                // Turns both axes together so they stay perpendicular. At a quarter turn r points
                // along -a2 and u along a1, which is clockwise when a1 points right and a2 up.
                const glm::vec3 r = (a1 * cs - a2 * sn) * h, u = (a2 * cs + a1 * sn) * h;
                corners[0] = c - r + u;
                corners[1] = c + r + u;
                corners[2] = c + r - u;
                corners[3] = c - r - u;
            }
            // Listed in the same order as the corners: for an unrotated billboard, top left, top
            // right, bottom right, bottom left.
            const glm::vec2 uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
            for (int k = 0; k < 4; ++k)
            {
                PlainVertex& vertex = out[i * 4 + size_t(k)];
                vertex.position = corners[k];
                vertex.normal = normal;
                std::memcpy(vertex.color, &p.color, 4);
                vertex.uv = uv[k];
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.particles.size()));
}
BENCHMARK(BM_LegacyQuads_GlmPeer)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// ---- the rays ---------------------------------------------------------------------------------------


// A field of static boxes under the particles, through the physics module.
struct RayScene
{
    // Brings up the world, physics and the manager before creating the colliders, then adds an
    // emitter with a collider but no animator. Update is called on the collider directly, so
    // nothing else moves the particles.
    RayScene()
    {
        EnsureParticleWorld(&RegisterLegacyParticleClasses);
        StartPhysics();
        manager = static_cast<PhysicsManager*>(
            CreateObjectOfType(PhysicsManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kPhysicsManagerSlot, manager);
        manager->WakeAfterLoad(0);
        for (int32_t i = 0; i < kBoxSide * kBoxSide; ++i)
        {
            const char* const further[] = {"BoxCollider", nullptr};
            Entity* box = CreateEntityWithComponentsEx("Box", true, 0, "Transform", further);
            box->GetComponent<Transform>()->SetLocalPosition(BoxCentre(i));
        }
        const char* const further[] = {"EllipsoidVolumeEmitter", "LegacyParticleCollider", nullptr};
        Entity* entity = CreateEntityWithComponentsEx("Particles", true, 0, "Transform", further);
        emitter = entity->GetComponent<EllipsoidVolumeEmitter>();
        collider = entity->GetComponent<LegacyParticleCollider>();
        collider->bounceFactor = 0.5f;
        // Just above the boxes' tops after one step, so that most rays reach one.
        start = MakeParticles(ParticleCount(), 1.05f);
        // Advances each particle by the step that an animator would have made. The peer subtracts
        // the same step again to find where its ray starts.
        for (LegacyParticle& p : start)
            p.position.y += p.velocity.y * kDt;
    }
    void Refill() { CopyParticles(start, emitter->GetParticleArray()); }
    PhysicsManager* manager = nullptr;
    EllipsoidVolumeEmitter* emitter = nullptr;
    LegacyParticleCollider* collider = nullptr;
    std::vector<LegacyParticle> start;
};

RayScene& GetRayScene()
{
    static RayScene scene;
    return scene;
}

// Measures the collider's update alone, rays and response together. Refilling and counting are
// done with the timer paused, and the refill is needed because the update changes the velocities.
void BM_LegacyColliderRays(benchmark::State& state)
{
    RayScene& scene = GetRayScene();
    uint64_t bounced = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        scene.Refill();
        state.ResumeTiming();
        scene.collider->Update(scene.emitter->GetParticleArray(), scene.emitter->GetUpdateData(), kDt);
        state.PauseTiming();
        for (const LegacyParticle& p : scene.emitter->GetParticleArray())
            bounced += p.velocity.y > 0.0f;
        state.ResumeTiming();
    }
    // The total over all iterations divided by their number, so it does not depend on how long the
    // benchmark ran.
    state.counters["bounced/step"] = benchmark::Counter(double(bounced) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * int64_t(scene.start.size()));
}
BENCHMARK(BM_LegacyColliderRays)->Unit(benchmark::kMicrosecond);

// Casts the rays straight into Bullet from the starting particles, which it leaves unchanged, so
// there is nothing to refill or pause for. It counts hits and computes no bounce, so its time
// covers building and casting the rays.
void BM_LegacyColliderRays_BulletPeer(benchmark::State& state)
{
    const RayScene& scene = GetRayScene();
    // Built once per run, before the loop, so filling the Bullet world is not timed.
    BulletBoxField bullet;
    btCollisionWorld& world = bullet.World();
    uint64_t bounced = 0;
    for (auto _ : state)
    {
        for (const LegacyParticle& p : scene.start)
        {
            const Vector3 step = p.velocity * kDt;
            const float length = step.Magnitude();
            if (!(length > 1e-6f))
                continue;
            const Vector3 from = p.position - step;
            // Scales the step so the ray reaches half a particle size past its end: length 0.2 and
            // size 0.2 give a factor of 1.5.
            const Vector3 to = from + step * ((length + p.size * 0.5f) / length);
            // A new callback for each ray, since it keeps the closest hit found so far and an old
            // one would cut the next ray short.
            btCollisionWorld::ClosestRayResultCallback result(btVector3(from.x, from.y, from.z),
                                                              btVector3(to.x, to.y, to.z));
            world.rayTest(result.m_rayFromWorld, result.m_rayToWorld, result);
            bounced += result.hasHit();
        }
    }
    state.counters["bounced/step"] = benchmark::Counter(double(bounced) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * int64_t(scene.start.size()));
}
BENCHMARK(BM_LegacyColliderRays_BulletPeer)->Unit(benchmark::kMicrosecond);

} // namespace
