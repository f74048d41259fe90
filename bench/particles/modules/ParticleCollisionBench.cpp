/*
 * Times collision against six walls, once through the module's Step on separate arrays and once
 * through a glm loop on particle structs. Both copy position and velocity from one shared start
 * set before each pass, with the timer paused, because the response moves particles off the walls
 * and turns them round. The two also share the planes and the dampen and bounce values, so a
 * change to one benchmark's settings has to be repeated in the other.
 */
#include "particles/modules/ParticleCollisionModule.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <cstdlib>
#include <random>
#include <vector>

// The plane test and response of the collision pass over 10^5 particles and
// six planes (a box around the particles, about one in ten touching a wall),
// against a scalar glm loop over particle structs doing the same test and
// the same mirrored, damped and bounced response. Refilling the particles
// between runs is left out of both times.

namespace
{

uint32_t ParticleCount()
{
    return std::getenv("GANNET_BENCH_SMOKE") ? 4096u : 100000u;
}

// Coordinates stay within 10 of the centre, inside the walls at 10.3, so particles start on the
// inner side of every plane.
struct Start
{
    std::vector<glm::vec3> position, velocity;
    Start()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> inside(-10.0f, 10.0f), speed(-3.0f, 3.0f);
        const uint32_t n = ParticleCount();
        for (uint32_t i = 0; i < n; ++i)
        {
            position.emplace_back(inside(rng), inside(rng), inside(rng));
            velocity.emplace_back(speed(rng), speed(rng), speed(rng));
        }
    }
};

const Start& Particles()
{
    // Built on the first call and kept for the whole run, so both benchmarks read the very same
    // particles whichever runs first.
    static const Start start;
    return start;
}

// The walls of the box |x|, |y|, |z| <= 10.3, facing in.
const glm::vec4 kPlanes[6] = {{1, 0, 0, 10.3f},  {-1, 0, 0, 10.3f}, {0, 1, 0, 10.3f},
                              {0, -1, 0, 10.3f}, {0, 0, 1, 10.3f},  {0, 0, -1, 10.3f}};

void BM_CollisionPlanes(benchmark::State& bench)
{
    const Start& start = Particles();
    const uint32_t n = uint32_t(start.position.size());
    ParticleCollisionModule module;
    module.enabled = true;
    module.dampen.SetScalar(0.1f);
    module.bounce.SetScalar(0.8f);
    PlaybackModule playback;
    playback.simulationSpace = kParticleSpaceWorld;
    ParticleSystemState state;
    for (int k = 0; k < 6; ++k)
        state.collisionPlanes.PushBack(
            {Vector3(kPlanes[k].x, kPlanes[k].y, kPlanes[k].z), kPlanes[k].w, k + 1});
    ParticleArrays a;
    // Rounds the capacity up to a multiple of four so the last group of lanes has room: 4097 would
    // become 4100, while 100000 stays as it is.
    a.Reserve((n + 3) & ~3u);
    a.Resize(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        // Size, age and animated velocity are set once; the refill inside the loop writes position
        // and velocity alone.
        a.size[i] = 1.0f;
        a.age[i] = 10.0f;
        a.animatedVelocityX[i] = a.animatedVelocityY[i] = a.animatedVelocityZ[i] = 0.0f;
    }
    for (auto _ : bench)
    {
        bench.PauseTiming();
        for (uint32_t i = 0; i < n; ++i)
        {
            a.positionX[i] = start.position[i].x, a.positionY[i] = start.position[i].y;
            a.positionZ[i] = start.position[i].z;
            a.velocityX[i] = start.velocity[i].x, a.velocityY[i] = start.velocity[i].y;
            a.velocityZ[i] = start.velocity[i].z;
        }
        bench.ResumeTiming();
        module.Step(playback, state, a, 0, n, _mm_set1_ps(0.02f));
        benchmark::DoNotOptimize(a.positionX.data());
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * n);
}

// Eight floats that keep one particle together, in contrast to the module's one array per
// component.
struct GlmParticle
{
    glm::vec3 position, velocity;
    float size, age;
};

void BM_CollisionPlanesGlmPeer(benchmark::State& bench)
{
    const Start& start = Particles();
    const uint32_t n = uint32_t(start.position.size());
    std::vector<GlmParticle> particles(n);
    // The factor D is what damping leaves, 0.9, and B is the part of the normal motion the bounce
    // removes, 0.2.
    const float D = 1.0f - 0.1f, B = 1.0f - 0.8f;
    for (auto _ : bench)
    {
        bench.PauseTiming();
        for (uint32_t i = 0; i < n; ++i)
            particles[i] = {start.position[i], start.velocity[i], 1.0f, 10.0f};
        bench.ResumeTiming();
        for (GlmParticle& p : particles)
        {
            const float d = p.size * 0.5f;
            for (const glm::vec4& plane : kPlanes)
            {
                const glm::vec3 normal(plane);
                const float along = glm::dot(normal, p.position) + plane.w;
                const float approach = glm::dot(normal, p.velocity);
                // Skips a plane that is further away than the particle's radius. Motion parallel
                // to the plane is skipped as well, since the next step divides by approach.
                // Writing the test as a negation also skips a distance that is not a number.
                if (!(along <= d) || approach == 0.0f)
                    continue;
                // Finds the point on the particle's path where it is exactly d from the plane. At
                // x = 10 with velocity 2 and the wall at 10.3, along is 0.3, d is 0.5 and approach
                // is -2, so the path goes back 0.1 in time to x = 9.8.
                const glm::vec3 c = p.position + p.velocity * ((d - along) / approach);
                glm::vec3 x = p.position - c;
                // Mirrors the overshoot, then damps it and shortens its normal part. In the same
                // example 0.2 becomes -0.18 and then -0.144, so the particle ends at 9.656.
                x = (x - normal * (2.0f * glm::dot(normal, x))) * D;
                x -= normal * (glm::dot(normal, x) * B);
                p.position = c + x;
                // The velocity gets the same treatment as the overshoot: 2 becomes -1.8 and then
                // -1.44. Motion along the wall loses just the damping and keeps 0.9.
                glm::vec3 v = (p.velocity - normal * (2.0f * glm::dot(normal, p.velocity))) * D;
                p.velocity = v - normal * (glm::dot(normal, v) * B);
                // One response per particle and pass: the first plane in list order that passes
                // the test wins, even in a corner where two walls are in reach.
                break;
            }
        }
        benchmark::DoNotOptimize(particles.data());
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * n);
}

} // namespace

BENCHMARK(BM_CollisionPlanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollisionPlanesGlmPeer)->Unit(benchmark::kMicrosecond);
