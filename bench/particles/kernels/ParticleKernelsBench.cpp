/*
 * Seeded random data is built once into static scenes, and each kernel and its glm counterpart
 * then run over the same scene and write into the same output buffer. For quads, the benchmark
 * argument selects the vertex streams, which fix the words per vertex and therefore the buffer
 * size, set before timing starts. The mesh scene contains a smaller quad scene for its particle
 * colours and arrays, and adds a mesh, a matrix and a rotation per particle. The glm versions must
 * write the same streams in the same order and width as the kernels for the times to be
 * comparable.
 */
#include "gfx/vertex/VertexData.h"
#include "math/Random.h"
#include "particles/kernels/MeshParticleVertices.h"
#include "particles/kernels/ParticleKernelConstants.h"
#include "particles/kernels/ParticleQuadKernel.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

// The quad kernel over 100,000 particles (billboard angle offset and stretched
// instances, the mask 0x1B and every stream) against a scalar glm version of
// the same vertices; the mesh particle writer over 1,000 particles of a
// 500-vertex mesh against the same transform per vertex with glm. Figures are
// per particle (quads) and per vertex (meshes).

namespace {

// The presence of the variable is what counts, so even an empty value selects the small scenes.
bool Smoke()
{
    return std::getenv("GANNET_BENCH_SMOKE") != nullptr;
}

constexpr uint32_t kAllStreams = 0x3FFF;

// Input for the quad kernel and its peer. The scratch and job members point into other members of
// the same object, so a scene has to stay where it was built, and its arrays must not be
// reallocated afterwards.
struct QuadScene
{
    uint32_t count;
    ParticleArrays particles;
    DynamicArray<PackedColor, 16> colors{MemoryCategory(1)};
    DynamicArray<float, 16> sizeX{MemoryCategory(1)};
    DynamicArray<float, 16> sizeY{MemoryCategory(1)};
    ParticleGeometryJob job{};
    RenderValueBuffers scratch;
    SpriteSheetRenderValues sheet;
    std::vector<uint32_t> out;

    explicit QuadScene(uint32_t n) : count(n)
    {
        // A fixed seed gives the same particles in each run. The fills below draw from this one
        // generator, so reordering them changes the data.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        auto fill = [&](auto& channel, auto make) {
            // Capacity is rounded up to a multiple of four, so 5 particles get room for 8, while
            // the size stays n. The counts used here, 100, 1000 and 100000, are multiples of four
            // already, so no unwritten elements are read.
            channel.Reserve((n + 3) & ~3u);
            channel.ResizeUninitialized(n);
            for (uint32_t i = 0; i < n; ++i)
                channel[i] = make(i);
        };
        for (ParticleFloatChannel* c : {&particles.positionX, &particles.positionY, &particles.velocityX,
                                         &particles.velocityY, &particles.velocityZ, &particles.animatedVelocityX,
                                         &particles.animatedVelocityY, &particles.animatedVelocityZ,
                                         &particles.rotationX, &particles.rotationY, &particles.rotationZ})
            fill(*c, [&](uint32_t) { return 10.0f * unit(random); });
        // Positions lie between -25 and -15 in z. Together with the size limits set below, this
        // decides how the quads are limited.
        fill(particles.positionZ, [&](uint32_t) { return -20.0f + 5.0f * unit(random); });
        fill(particles.size, [&](uint32_t) { return 1.0f + 0.5f * unit(random); });
        // Ages run from 10 to 90; scaled by 0.01, as in the age stream of the scalar version, that
        // is 0.1 to 0.9.
        fill(particles.age, [&](uint32_t) { return 50.0f + 40.0f * unit(random); });
        fill(particles.inverseLifetime, [&](uint32_t) { return 0.25f; });
        // The unsigned product wraps around, which spreads neighbouring particles' seeds over the
        // whole 32-bit range.
        fill(particles.randomSeed, [&](uint32_t i) { return 0x9E3779B9u * i; });
        fill(particles.customData[0], [&](uint32_t i) { return Vector4(float(i), 1, 2, 3); });
        fill(colors, [&](uint32_t i) { return PackedColor(uint8_t(i), 128, 64, 255); });
        // Copies from particles.size, so it has to come after that channel's fill. The height is
        // 0.8 of the width, which makes the quads oblong and the larger side differ from the
        // smaller.
        fill(sizeX, [&](uint32_t i) { return particles.size[i]; });
        fill(sizeY, [&](uint32_t i) { return particles.size[i] * 0.8f; });
        scratch.colors = colors.data();
        scratch.sizeX = sizeX.data();
        scratch.sizeY = sizeY.data();
        // A turn about y with a shift of 1 along x. The first and third columns, (0.8, 0, -0.6)
        // and (0.6, 0, 0.8), have length 1 and are perpendicular, so the view axes taken from them
        // need no normalizing.
        job.viewToWorld.SetIdentity();
        job.viewToWorld.m_Data[0] = 0.8f;
        job.viewToWorld.m_Data[2] = -0.6f;
        job.viewToWorld.m_Data[8] = 0.6f;
        job.viewToWorld.m_Data[10] = 0.8f;
        job.viewToWorld.m_Data[12] = 1.0f;
        job.simulationToWorld.SetIdentity();
        job.simulationToWorld.m_Data[13] = 2.0f;
        job.viewToWorld.InvertAffine(job.simulationToView);
        job.systemRotation.SetIdentity();
        job.depthRow[2] = 1.0f;
        // Both limits are multiplied by the depth, and the depth is negative for these particles.
        // At z = -20, with no constant offsets, the minimum is 0.02 and the maximum is 20, so
        // sizes of 0.5 to 1.5 lie between the two.
        job.sizeLimits[0] = -0.001f;
        job.sizeLimits[1] = -1.0f;
        job.normalScalar = 0.7f;
        job.normalVector = {0.1f, 0.2f, 0.3f};
        job.settings.pivot = {0.1f, 0.2f, 0.0f};
        job.settings.lengthStretch = 1.0f;
        job.settings.velocityStretch = 0.1f;
        job.modules.spriteSheet = &sheet;
    }
};

QuadScene& Scene()
{
    // Built on first use and shared by the quad benchmarks, which change its stream setting and
    // output buffer as they start.
    static QuadScene scene(Smoke() ? 1000 : 100000);
    return scene;
}

// ---- the scalar peer ------------------------------------------------------------------------------------

glm::mat4 ToGlm(const Matrix4x4& m)
{
    glm::mat4 g;
    // A plain copy works because both types hold 16 floats column by column; the translation sits
    // in elements 12 to 14.
    std::memcpy(&g, m.m_Data, sizeof(g));
    return g;
}

// Seeds a new generator for a single draw, so the value depends on the seed alone and not on the
// particles handled before. The mask keeps the bits that the scale then turns into a float.
float ScalarRandom(uint32_t seed)
{
    RandomState state;
    state.Seed(seed);
    return float(state.Next() & kRandomFloatMask) * kRandomFloatScale;
}

// Copies the given number of 32-bit words and moves the caller's pointer past them. The count must
// not exceed the size of T, and the sum of the counts per vertex must match the stride used to
// size the buffer.
template <class T> void Put(uint32_t*& out, const T& value, uint32_t words)
{
    std::memcpy(out, &value, words * 4);
    out += words;
}

// One particle's four vertices the straightforward way: glm products, the
// library's sine and cosine, glm::normalize per corner.
void ScalarQuads(const QuadScene& s, bool stretched, uint32_t streams, uint32_t* out)
{
    const ParticleArrays& p = s.particles;
    const glm::mat4 toWorld = ToGlm(s.job.simulationToWorld), viewToWorld = ToGlm(s.job.viewToWorld);
    const glm::mat4 simToView = ToGlm(s.job.simulationToView);
    const glm::mat4 worldToView = glm::inverse(viewToWorld);
    const glm::vec3 R0(viewToWorld[0]), U0(viewToWorld[1]), F0(viewToWorld[2]);
    const glm::vec3 base(s.job.normalVector.x, s.job.normalVector.y, s.job.normalVector.z);
    const glm::vec3 pivot(s.job.settings.pivot.x, s.job.settings.pivot.y, s.job.settings.pivot.z);
    const glm::vec4 depthRow(s.job.depthRow[0], s.job.depthRow[1], s.job.depthRow[2], s.job.depthRow[3]);
    // The output buffer is sized for the same rounded count, so the peer fills whole groups of
    // four.
    const uint32_t padded = (s.count + 3) & ~3u;
    for (uint32_t i = 0; i < padded; ++i)
    {
        const glm::vec4 position(p.positionX[i], p.positionY[i], p.positionZ[i], 1.0f);
        const glm::vec3 velocity(p.velocityX[i] + p.animatedVelocityX[i], p.velocityY[i] + p.animatedVelocityY[i],
                                 p.velocityZ[i] + p.animatedVelocityZ[i]);
        const glm::vec3 c(toWorld * position);
        const float depth = glm::dot(depthRow, position);
        const float sx = s.scratch.sizeX[i], sy = s.scratch.sizeY[i];
        // The limits apply to the larger side, and both sides are then scaled by the same ratio,
        // which keeps the quad's proportions. For sizes 1 and 0.8 within the limits, limited is
        // kQuadSizeFactor, giving half sides of 1 and 0.8 times that factor.
        const float m = std::max(sx, sy);
        const float minimum = depth * s.job.sizeLimits[0] + s.job.sizeLimits[2];
        const float maximum = depth * s.job.sizeLimits[1] + s.job.sizeLimits[3];
        // A negative minimum collapses the quad: with a limit factor of -0.001 and no offset, a
        // depth of 5 gives -0.005 and a size of 0. The maximum applies just when it is not
        // negative.
        float limited = minimum >= 0 ? std::max(m, minimum) * kQuadSizeFactor : 0.0f;
        if (maximum >= 0)
            limited = std::min(limited, maximum * kQuadSizeFactor);
        float hx = sx * limited / m, hy = sy * limited / m;
        // A particle past the age limit becomes a quad without width instead of being skipped, so
        // the output keeps four vertices per particle and later ones stay at their offsets.
        if (p.age[i] * kParticleAgeToNormalized >= kQuadAgeLimit)
            hx = hy = 0;
        glm::vec3 v[4];
        if (stretched)
        {
            // Just the 3x3 part is used, since a velocity is a direction and must not pick up a
            // translation.
            const glm::vec3 V = glm::mat3(simToView) * velocity;
            const float len2 = glm::dot(V, V);
            // Very slow particles get 0 here, which avoids dividing by a length near zero and
            // removes the direction-based part of the stretch.
            const float inv = len2 > kStretchedVelocityEpsilon ? 1.0f / std::sqrt(len2) : 0.0f;
            // Multiplied by V, this makes the quad's length sy * lengthStretch plus speed *
            // velocityStretch. For speed 5 and sy 0.8 with the scene's settings, g is 0.2 * 0.8 +
            // 0.1 = 0.26, so the tail lies 1.3 behind the head, which is 0.8 + 0.5.
            const float g = inv * sy * s.job.settings.lengthStretch + s.job.settings.velocityStretch;
            // The stretched quad is built in view space, where the viewer is at the origin, and
            // moved back to world space once both ends are known.
            glm::vec3 head(worldToView * glm::vec4(c, 1.0f));
            head += V * (inv * pivot.y * sy);
            glm::vec3 tail = head - g * V;
            // These are the x and y parts of the cross product of tail and head. It is
            // perpendicular to both lines of sight, so the quad widens across the view. If both
            // ends lie on one line through the viewer, it is zero.
            glm::vec3 w(head.z * tail.y - head.y * tail.z, tail.z * head.x - head.z * tail.x, 0.0f);
            w = glm::dot(w, w) > 0 ? glm::normalize(w) : glm::vec3(0);
            // Both ends move by the same amount, so the pivot shifts the quad sideways without
            // turning or lengthening it. It follows the width direction, which is computed from
            // the unshifted ends.
            head += w * (pivot.x * sx);
            tail += w * (pivot.x * sx);
            const glm::vec3 width = R0 * (w.x * hx) + U0 * (w.y * hx);
            const glm::vec3 hw(viewToWorld * glm::vec4(head, 1)), tw(viewToWorld * glm::vec4(tail, 1));
            // Corners go head, tail, tail, head, so that edge 0 to 1, from which the tangent is
            // taken, runs along the motion.
            v[0] = hw + width;
            v[1] = tw + width;
            v[2] = tw - width;
            v[3] = hw - width;
        }
        else
        {
            const float a = p.rotationZ[i];
            const float ca = std::cos(a), sa = std::sin(a);
            // The view's right and up axes are turned within their own plane by the particle's
            // angle. At a quarter turn, right becomes -U0 and up becomes R0.
            const glm::vec3 right = ca * R0 - sa * U0, up = sa * R0 + ca * U0;
            // The pivot scales with the unlimited sizes, so limiting a quad changes its extent but
            // not its offset. The depth part uses the width, as there is no third size.
            const float px = pivot.x * sx, py = pivot.y * sy, pz = pivot.z * sx;
            const glm::vec3 middle = c + F0 * pz;
            // Starts at the left end of the upper edge and goes round by way of the right,
            // matching the order of the texture coordinates below. Horizontally the corners lie at
            // px - hx and px + hx, so the full width is 2 * hx.
            v[0] = middle + right * (px - hx) + up * (hy + py);
            v[1] = middle + right * (hx + px) + up * (hy + py);
            v[2] = middle + right * (hx + px) + up * (py - hy);
            v[3] = middle + right * (px - hx) + up * (py - hy);
        }
        // Gives zero for a zero vector, where glm::normalize would divide by zero. Quads collapsed
        // by the size or age limit need this, as their corners coincide.
        auto unit = [](glm::vec3 d) { return glm::dot(d, d) > 0 ? glm::normalize(d) : glm::vec3(0); };
        const glm::vec3 tangent = unit(v[1] - v[0]);
        const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        // Position is written unconditionally and the rest by stream bit. The order of the tests
        // is the order in memory, so it has to stay in step with the kernel's layout. With all the
        // tested bits set, a vertex takes 44 words, or 176 bytes.
        for (int n = 0; n < 4; ++n)
        {
            Put(out, v[n], 3);
            if (streams & kVertexStreamNormal)
            {
                // The direction from the particle's centre to the corner, scaled and added to the
                // job's base vector. Corners therefore get different normals, which bend away from
                // the centre.
                const glm::vec3 d = unit(v[n] - c) * s.job.normalScalar;
                Put(out, base + d, 3);
            }
            if (streams & kVertexStreamColor)
                Put(out, s.scratch.colors[i], 1);
            if (streams & kVertexStreamUV)
                Put(out, uv[n], 2);
            if (streams & kVertexStreamUVNextAndBlend)
            {
                // The second pair of coordinates repeats the first and the blend is zero.
                const float next[4] = {uv[n][0], uv[n][1], 0, 0};
                Put(out, next, 4);
            }
            // The fourth component carries the corner index, 0 to 3.
            if (streams & kVertexStreamCenter)
                Put(out, glm::vec4(c, float(n)), 4);
            if (streams & kVertexStreamSize)
                Put(out, glm::vec3(hx * 2, hy * 2, 0), 3);
            if (streams & kVertexStreamRotation)
                Put(out, glm::vec3(p.rotationZ[i]), 3);
            // A fourth component of 0 keeps the translation of toWorld out of the velocity.
            if (streams & kVertexStreamVelocity)
                Put(out, glm::vec3(toWorld * glm::vec4(velocity, 0)), 3);
            if (streams & kVertexStreamAgeAndLifetime)
                Put(out, glm::vec2(p.age[i] * 0.01f, p.inverseLifetime[i]), 2);
            if (streams & kVertexStreamCustomData1)
                Put(out, p.customData[0][i], 4);
            if (streams & kVertexStreamCustomData2)
                Put(out, glm::vec4(0), 4);
            if (streams & kVertexStreamRandomValues)
            {
                // Three values stay fixed for the particle's life. The fourth adds the number of
                // age steps passed to the first offset, so it equals the first value during step 0
                // and then changes from step to step.
                const uint32_t seed = p.randomSeed[i];
                const glm::vec4 r(ScalarRandom(seed + kQuadRandomSeedOffset1), ScalarRandom(seed + kQuadRandomSeedOffset2),
                                  ScalarRandom(seed + kQuadRandomSeedOffset3),
                                  ScalarRandom(seed + kQuadRandomSeedOffset1 + uint32_t(p.age[i] * 0.01f * kQuadRandomAgeSteps)));
                Put(out, r, 4);
            }
            if (streams & kVertexStreamTangent)
                Put(out, glm::vec4(tangent, kQuadTangentW), 4);
        }
    }
}

template <QuadKernelMode Mode, RotationKind Rotation> void QuadKernel(benchmark::State& state)
{
    QuadScene& s = Scene();
    s.job.settings.vertexStreams = uint32_t(state.range(0));
    // Allocating and zeroing the buffer here keeps that cost, and the first touch of its pages,
    // out of the timed loop. The stride follows the stream mask, so the mask has to be set first.
    s.out.assign(size_t(4) * ((s.count + 3) & ~3u) * GetQuadVertexWords(s.job.settings.vertexStreams), 0);
    for (auto _ : state)
    {
        ParticleQuadKernel<Mode, QuadShape::Offset, Rotation>(s.out.data(), s.job, s.job.modules, s.particles,
                                                              s.scratch, s.job.settings);
        // Exposing the pointer and then clobbering memory makes the compiler treat the written
        // vertices as observed, so the stores cannot be dropped.
        benchmark::DoNotOptimize(s.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.count);
}

void ScalarQuadPeer(benchmark::State& state, bool stretched)
{
    QuadScene& s = Scene();
    // The mask is passed along as an argument and the scene's own setting is not touched, so the
    // peer does not depend on which kernel ran before it.
    const uint32_t streams = uint32_t(state.range(0));
    s.out.assign(size_t(4) * ((s.count + 3) & ~3u) * GetQuadVertexWords(streams), 0);
    for (auto _ : state)
    {
        ScalarQuads(s, stretched, streams, s.out.data());
        benchmark::DoNotOptimize(s.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.count);
}

void BM_QuadBillboardAngleOffset(benchmark::State& state)
{
    QuadKernel<QuadKernelMode::Billboard, RotationKind::Angle>(state);
}
void BM_QuadBillboardAngleOffset_GlmPeer(benchmark::State& state)
{
    ScalarQuadPeer(state, false);
}
void BM_QuadStretchedOffset(benchmark::State& state)
{
    QuadKernel<QuadKernelMode::Stretched, RotationKind::None>(state);
}
void BM_QuadStretchedOffset_GlmPeer(benchmark::State& state)
{
    ScalarQuadPeer(state, true);
}
// Kernel and peer are registered with the same two masks, so each result has a counterpart with
// equal output size.
BENCHMARK(BM_QuadBillboardAngleOffset)->Arg(0x1B)->Arg(kAllStreams)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuadBillboardAngleOffset_GlmPeer)->Arg(0x1B)->Arg(kAllStreams)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuadStretchedOffset)->Arg(0x1B)->Arg(kAllStreams)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuadStretchedOffset_GlmPeer)->Arg(0x1B)->Arg(kAllStreams)->Unit(benchmark::kMicrosecond);

// ---- mesh particles ---------------------------------------------------------------------------------------

constexpr uint32_t kMeshVertices = 500;
// These channels, the stride below and the streams chosen in both mesh benchmarks describe one
// layout: 12 + 12 + 4 + 8 + 16 = 52 bytes. A channel added in one place has to be added in the
// others, or the output buffer no longer fits.
constexpr uint32_t kMeshChannels = (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) |
                                   (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0) |
                                   (1u << kVertexChannelTexCoord1);
// Position 12, normal 12, colour 4, UV set 0 8, UV set 1 with its pair 16.
constexpr uint32_t kMeshParticleStride = 52;

// One mesh shared by the particles, plus a transform for each of them. The mesh entry points at
// the data member beside it, so the scene must stay in place.
struct MeshScene
{
    VertexData data;
    ParticleMeshEntry entry;
    QuadScene particles{Smoke() ? 100u : 1000u};
    std::vector<Matrix4x4> matrices;
    std::vector<Matrix3x3> rotations;
    std::vector<uint8_t> out;

    MeshScene()
    {
        const uint32_t streams[4] = {0xFF, 0, 0, 0};
        data.ChangeLayout(kMeshVertices, kMeshChannels, 0, streams, DefaultChannelFormats);
        std::mt19937 random(9);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (uint32_t v = 0; v < kMeshVertices; ++v)
        {
            for (int channel : {kVertexChannelPosition, kVertexChannelNormal, kVertexChannelTexCoord0,
                                kVertexChannelTexCoord1})
            {
                // These channels are filled as floats, as many as the channel's dimension says.
                // Colour is stored as bytes and is filled separately below.
                float* p = reinterpret_cast<float*>(data.GetChannelPointer(channel, v).pointer);
                for (uint32_t k = 0; k < data.GetChannel(channel).dimension; ++k)
                    p[k] = unit(random);
            }
            uint8_t* c = data.GetChannelPointer(kVertexChannelColor, v).pointer;
            for (int k = 0; k < 4; ++k)
                c[k] = uint8_t(random());
        }
        entry.vertexData = &data;
        const uint32_t count = particles.count;
        matrices.resize(count);
        rotations.resize(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            // The rotation is kept apart from the scaled matrix because normals are turned by the
            // rotation alone and so keep their length, while positions take the 1.5 scale and the
            // translation as well.
            EulerToMatrix3x3({unit(random), unit(random), unit(random)}, rotations[i]);
            matrices[i].SetIdentity();
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    matrices[i].Get(r, c) = rotations[i].Get(r, c) * 1.5f;
            matrices[i].m_Data[12] = 10.0f * unit(random);
            matrices[i].m_Data[13] = 10.0f * unit(random);
            matrices[i].m_Data[14] = 10.0f * unit(random);
        }
        // At full size this is 1000 * 500 * 52 = 26,000,000 bytes, allocated once and overwritten
        // in each iteration.
        out.resize(size_t(count) * kMeshVertices * kMeshParticleStride);
    }
};

MeshScene& Meshes()
{
    static MeshScene scene;
    return scene;
}

void BM_MeshParticleVertices(benchmark::State& state)
{
    MeshScene& s = Meshes();
    ParticleRendererSettings settings;
    // The template flags in the call below name the same two streams, normal and colour, so the
    // two have to be changed together.
    settings.vertexStreams = kVertexStreamNormal | kVertexStreamColor;
    settings.uvSetCount = 2;
    const Vector3 pivot(0.1f, 0.0f, -0.2f);
    for (auto _ : state)
    {
        // Set back to the start of the buffer in each iteration, then carried from one particle's
        // call to the next, so the meshes lie one after another.
        uint8_t* cursor = s.out.data();
        for (uint32_t i = 0; i < s.particles.count; ++i)
            WriteMeshParticleVertices<kMeshVertexNormal | kMeshVertexColor>(
                s.entry, int32_t(i), s.particles.colors[i], settings, s.matrices[i], s.rotations[i], pivot,
                s.particles.particles, cursor);
        benchmark::DoNotOptimize(cursor);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.particles.count * kMeshVertices);
}

// The same vertices, each through glm::mat4 and glm::mat3 products with every
// channel looked up through the vertex data per vertex and every option tested
// per vertex.
void BM_MeshParticleVertices_GlmPeer(benchmark::State& state)
{
    MeshScene& s = Meshes();
    const uint32_t streams = kVertexStreamNormal | kVertexStreamColor;
    const uint32_t uvSets = 2;
    const glm::vec3 pivot(0.1f, 0.0f, -0.2f);
    for (auto _ : state)
    {
        uint8_t* out = s.out.data();
        for (uint32_t i = 0; i < s.particles.count; ++i)
        {
            const glm::mat4 matrix = ToGlm(s.matrices[i]);
            glm::mat3 rotation;
            std::memcpy(&rotation, s.rotations[i].m_Data, sizeof(rotation));
            const PackedColor tint = s.particles.colors[i];
            for (uint32_t v = 0; v < kMeshVertices; ++v)
            {
                glm::vec3 position;
                std::memcpy(&position, s.data.GetChannelPointer(kVertexChannelPosition, v).pointer, 12);
                // The pivot is added in mesh space, before the matrix, so it is rotated and scaled
                // along with the vertex.
                const glm::vec3 world(matrix * glm::vec4(position + pivot, 1.0f));
                std::memcpy(out, &world, 12);
                out += 12;
                if (streams & kVertexStreamNormal)
                {
                    glm::vec3 normal;
                    std::memcpy(&normal, s.data.GetChannelPointer(kVertexChannelNormal, v).pointer, 12);
                    const glm::vec3 turned = rotation * normal;
                    std::memcpy(out, &turned, 12);
                    out += 12;
                }
                if (streams & kVertexStreamColor)
                {
                    const uint8_t* c = s.data.GetChannelPointer(kVertexChannelColor, v).pointer;
                    const uint8_t t[4] = {tint.r, tint.g, tint.b, tint.a};
                    // Adding 1 before the shift replaces a division by 255 and keeps full values
                    // exact: 255 with tint 128 gives 256 * 128 >> 8 = 128, and 127 with tint 255
                    // gives 127. A colour of 0 stays 0 for any tint.
                    for (int k = 0; k < 4; ++k)
                        out[k] = uint8_t(((c[k] + 1) * t[k]) >> 8);
                    out += 4;
                }
                for (uint32_t set = 0; set < uvSets; ++set)
                {
                    std::memcpy(out, s.data.GetChannelPointer(kVertexChannelTexCoord0 + int(set), v).pointer, 8);
                    out += 8;
                    // The second set is followed by 8 zero bytes for its pair, which makes up the
                    // 16 bytes counted in the stride.
                    if (set == 1)
                    {
                        std::memset(out, 0, 8);
                        out += 8;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    // Counts vertices rather than particles, so the rate can be read per vertex.
    state.SetItemsProcessed(int64_t(state.iterations()) * s.particles.count * kMeshVertices);
}
BENCHMARK(BM_MeshParticleVertices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshParticleVertices_GlmPeer)->Unit(benchmark::kMillisecond);

} // namespace
