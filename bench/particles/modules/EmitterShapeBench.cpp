/*
 * Times the placing of new particles on each of 14 emitter shapes, once through the module and
 * once through a scalar loop. The benchmark argument is an index into kTypes, shared by both, so
 * equal arguments mean equal shapes. The scalar loop draws a local point and direction for the
 * shape, normalises the direction, then adds the point to the position, sets the velocity and adds
 * the rotation angles. Particles are set up once before timing and are not reset between
 * iterations, so the peer's positions and rotations keep adding up.
 */
#include "particles/modules/EmitterShapeModule.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

// PlaceNewParticles over 10^5 new particles per built-in shape type, in four
// lanes with the polynomial forms, against the same sampling written one
// particle at a time with std::uniform_real_distribution over std::mt19937
// and the library sinf, cosf, cbrtf and atan2f.

namespace {

uint32_t Count()
{
    return std::getenv("GANNET_BENCH_SMOKE") ? 4000u : 100000u;
}

// The position in this list is the benchmark argument. Both registrations run 0 to 13 inclusive,
// so a change in the number of entries must be carried into both ranges.
const int32_t kTypes[] = {kShapeSphere,     kShapeSphereShell, kShapeHemisphere, kShapeHemisphereShell,
                          kShapeCone,       kShapeBox,         kShapeConeShell,  kShapeConeVolume,
                          kShapeConeVolumeShell, kShapeCircle, kShapeCircleEdge, kShapeLine,
                          kShapeBoxShell,   kShapeBoxEdge};

struct Store
{
    ParticleArrays p;
    Store()
    {
        p.Enable3DRotation();
        uint32_t count = Count(), first = 0;
        // The limit of 1 << 20, or 1048576, lies well above either particle count, so it does not
        // restrict the append. Later code takes the number of particles from GetCount.
        BeginAppendParticles(p, 1 << 20, count, first);
        Fill();
    }
    // Gives the particles a unit velocity along z and no position or rotation, so the placement
    // starts from plain values.
    void Fill()
    {
        for (uint32_t i = 0; i < p.GetCount(); ++i)
        {
            p.positionX[i] = p.positionY[i] = p.positionZ[i] = 0.0f;
            p.velocityX[i] = p.velocityY[i] = 0.0f;
            p.velocityZ[i] = 1.0f;
            p.rotationX[i] = p.rotationY[i] = 0.0f;
        }
    }
    ~Store() { p.Release(); }
};

void BM_PlaceNewParticles(benchmark::State& state)
{
    EmitterShapeModule shape;
    shape.type = kTypes[state.range(0)];
    // Turns on the rotation part of the placement, the counterpart of the two atan2f calls in the
    // peer.
    shape.alignToDirection = true;
    shape.SeedRandom(1);
    Store store;
    PlaybackModule playback;
    ParticleSystemState s;
    for (auto _ : state)
    {
        // The range from 0 to the full count treats the whole store as newly born in every
        // iteration, under an identity transform.
        shape.PlaceNewParticles(playback, s, store.p, IdentityMatrix4x4(), 0, store.p.GetCount(), 0.0f, false);
        benchmark::DoNotOptimize(store.p.positionX.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(store.p.GetCount()));
}
BENCHMARK(BM_PlaceNewParticles)->DenseRange(0, 13);

// The peer: one particle at a time with the standard library.
void BM_PeerScalarShapeSampling(benchmark::State& state)
{
    const int32_t type = kTypes[state.range(0)];
    const uint32_t n = Count();
    std::vector<float> px(n), py(n), pz(n), vx(n), vy(n), vz(n), rx(n), ry(n);
    std::mt19937 engine(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // The cone's half angle is 25 degrees, about 0.436 radians; its sine and cosine are taken once
    // for all particles.
    const float radius = 1.0f, a = 25.0f * 0.0174533f, s = sinf(a), c = cosf(a), length = 5.0f, arc = 6.2831853f;
    const float k = kShapeInnerBound;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            float p[3] = {0, 0, 0}, d[3] = {0, 0, 1};
            // Picks an even spread of directions over the sphere: a height drawn uniformly from -1
            // to 1 cuts bands of equal area, and phi turns the point around the z axis. The max
            // keeps the square root's argument from falling below zero.
            auto unitVector = [&](float* out)
            {
                const float z = 1.0f - 2.0f * unit(engine);
                const float rho = std::sqrt(std::max(0.0f, 1.0f - z * z)), phi = 6.2831853f * unit(engine);
                out[0] = rho * cosf(phi);
                out[1] = rho * sinf(phi);
                out[2] = z;
            };
            auto disc = [&](float& x, float& y)
            {
                const float phi = 6.2831853f * unit(engine), r = unit(engine);
                // Mixes between 1 and k before taking the root, so points spread evenly by area
                // over the ring from sqrt(k) to 1. Without the root they would crowd towards the
                // inner edge.
                const float scale = std::sqrt((1.0f - r) + k * r);
                x = cosf(phi) * scale;
                y = sinf(phi) * scale;
            };
            switch (type)
            {
            case kShapeSphere:
            case kShapeHemisphere:
            case kShapeSphereShell:
            case kShapeHemisphereShell:
            {
                unitVector(d);
                const bool shell = type == kShapeSphereShell || type == kShapeHemisphereShell;
                const float scale = shell ? 1.0f : cbrtf((1.0f - unit(engine)) + k * unit(engine));
                for (int j = 0; j < 3; ++j)
                    d[j] *= scale;
                // Folds the lower half of the sphere onto the upper, which keeps the spread even
                // and needs no second draw.
                if (type == kShapeHemisphere || type == kShapeHemisphereShell)
                    d[2] = std::fabs(d[2]);
                for (int j = 0; j < 3; ++j)
                    p[j] = d[j] * radius;
                break;
            }
            case kShapeCone:
            case kShapeConeShell:
            case kShapeConeVolume:
            case kShapeConeVolumeShell:
            {
                float x, y;
                disc(x, y);
                if (type == kShapeConeShell || type == kShapeConeVolumeShell)
                {
                    // Pushes the disc point out to the rim for the shell types. A point at the
                    // exact centre has no direction and stays there.
                    const float l = std::sqrt(x * x + y * y);
                    x = l > 0 ? x / l : 0;
                    y = l > 0 ? y / l : 0;
                }
                // The same disc point sets place and tilt: at the centre the direction is straight
                // along z, at the rim it leans by the full 25 degrees.
                d[0] = s * x;
                d[1] = s * y;
                d[2] = c;
                p[0] = x * radius;
                p[1] = y * radius;
                if (type == kShapeConeVolume || type == kShapeConeVolumeShell)
                {
                    // Dividing by the length of d makes the distance travelled exactly length
                    // times the draw. At x = 0.5, y = 0 the length of d is about 0.931, so a draw
                    // of 0.5 gives t near 2.69 and a move of 2.5.
                    const float t = length * unit(engine) / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    for (int j = 0; j < 3; ++j)
                        p[j] += d[j] * t;
                }
                break;
            }
            case kShapeCircle:
            case kShapeCircleEdge:
            {
                const float theta = arc * (1.0f - unit(engine));
                const float rho = type == kShapeCircle ? radius * (1.0f - unit(engine)) : radius;
                p[0] = d[0] = rho * cosf(theta);
                p[1] = d[1] = rho * sinf(theta);
                break;
            }
            case kShapeLine:
                // The line runs along x from -radius to radius, and its particles leave along y
                // instead of the default z.
                p[0] = radius * (1.0f - 2.0f * unit(engine));
                d[2] = 0.0f;
                d[1] = 1.0f;
                break;
            default:
                for (int j = 0; j < 3; ++j)
                    p[j] = 0.5f * (1.0f - 2.0f * unit(engine));
                if (type != kShapeBox)
                {
                    // Moves one randomly chosen coordinate to the face on its own side: 0.2
                    // becomes 0.5 and -0.1 becomes -0.5. The other two keep their draw.
                    const int axis = int(engine() % 3u);
                    p[axis] = std::copysign(0.5f, p[axis]);
                }
                break;
            }
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // A direction of zero length falls back to the x axis, since j == 0 converts to 1 for
            // the first component and 0 for the rest.
            for (int j = 0; j < 3; ++j)
                d[j] = len > 0 ? d[j] / len : (j == 0);
            // The old speed is read before the velocity is overwritten. As d has unit length, a
            // particle starting at rest gets speed 1 in the first iteration, 2 in the second and
            // so on.
            const float speed = std::sqrt(vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]) + 1.0f;
            px[i] += p[0];
            py[i] += p[1];
            pz[i] += p[2];
            vx[i] = d[0] * speed;
            vy[i] = d[1] * speed;
            vz[i] = d[2] * speed;
            // The angles that turn a particle to face d: h is the horizontal length, so a
            // direction straight up along y gives an x rotation of -pi/2.
            const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
            rx[i] += atan2f(-d[1], h);
            ry[i] += atan2f(d[0], -d[2]);
        }
        benchmark::DoNotOptimize(px.data());
        benchmark::DoNotOptimize(rx.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_PeerScalarShapeSampling)->DenseRange(0, 13);

} // namespace
