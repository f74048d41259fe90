/*
 * Times linear blend skinning, skin-matrix products and blend shapes on generated data, with glm
 * loops as peers for the first two. A fixture fills its vectors once, holding each bone matrix in
 * both Matrix4x4 and glm form, so the two sides of a comparison read the same numbers. MakeJob
 * points a SkinJob at those vectors without owning them, so the fixture has to outlive the job.
 * Skinning runs overwrite the fixture's output array and leave its source untouched. Setup happens
 * before the timed loops, and rates are reported per vertex or per bone.
 */
#include "gfx/mesh/BlendShapeData.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/mesh/SkinJob.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>

#include <cstring>
#include <random>
#include <vector>

// The processor skinning beside the same linear blend skinning written with
// glm (blend the mat4s, then transform), and the skin-matrix products beside
// glm's mat4 products.

namespace
{

// Position, normal, tangent: the interleaved stream 0 of a skinned mesh.
struct Vertex
{
    // The arrays sit at bytes 0, 12 and 24 and a vertex takes 40 bytes. MakeJob writes 12 and 24
    // out as plain numbers, so a change of layout here must be made there too.
    float p[3];
    float n[3];
    float t[4];
};

// Sizes the shared fixture and also scales the reported item counts, so the two must stay the same
// number.
constexpr int32_t kVertices = 50000;
constexpr int32_t kBones = 64;

// source, output, one, two and four run parallel with one entry per vertex; matrices and
// glmMatrices run parallel with one entry per bone. None may be resized while a job made from them
// is alive, because the job keeps raw pointers to the vertex and weight arrays.
struct SkinFixture
{
    std::vector<Vertex> source;
    std::vector<Vertex> output;
    std::vector<Matrix4x4> matrices;
    std::vector<glm::mat4> glmMatrices;
    std::vector<uint32_t> one;
    std::vector<BoneWeights2> two;
    std::vector<BoneWeights4> four;

    explicit SkinFixture(int32_t vertices)
    {
        // The fixed seed gives each fixture a repeatable sequence, so timings of separate runs
        // compare like with like.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        // Both ends of an integer distribution are inclusive, hence kBones - 1: a drawn index runs
        // from 0 to 63 and stays inside the matrix arrays.
        std::uniform_int_distribution<int32_t> bone(0, kBones - 1);
        source.resize(size_t(vertices));
        output.resize(size_t(vertices));
        for (Vertex& v : source)
        {
            for (float& f : v.p)
                f = value(random);
            for (float& f : v.n)
                f = value(random);
            for (float& f : v.t)
                f = value(random);
        }
        for (int32_t i = 0; i < kBones; ++i)
        {
            Matrix4x4 m;
            for (float& f : m.m_Data)
                f = value(random);
            // Elements 3, 7, 11 and 15 become 0, 0, 0, 1, the last row of an affine matrix stored
            // by columns. A point with w = 1 therefore keeps w = 1, and GlmSkin can drop w without
            // dividing.
            m.m_Data[3] = m.m_Data[7] = m.m_Data[11] = 0.0f;
            m.m_Data[15] = 1.0f;
            matrices.push_back(m);
            // glm's constructor takes its sixteen scalars column by column, so passing m_Data in
            // index order keeps the same memory order in both forms.
            glmMatrices.push_back(glm::mat4(m.m_Data[0], m.m_Data[1], m.m_Data[2], m.m_Data[3], m.m_Data[4],
                                            m.m_Data[5], m.m_Data[6], m.m_Data[7], m.m_Data[8], m.m_Data[9],
                                            m.m_Data[10], m.m_Data[11], m.m_Data[12], m.m_Data[13], m.m_Data[14],
                                            m.m_Data[15]));
        }
        for (int32_t v = 0; v < vertices; ++v)
        {
            BoneWeights4 w;
            float sum = 0;
            for (int k = 0; k < 4; ++k)
            {
                // The shift moves a draw from -1..1 to about 0.5..2.5, so no weight is zero or
                // negative and the sum used as a divisor is at least about 2.
                w.weights[k] = value(random) + 1.5f;
                w.boneIndices[k] = bone(random);
                sum += w.weights[k];
            }
            // Scales the weights to a sum of 1: 0.5, 0.5, 1 and 2 add up to 4 and become 0.125,
            // 0.125, 0.25 and 0.5.
            for (float& f : w.weights)
                f /= sum;
            four.push_back(w);
            // Runs after the division so that the two-bone form is made from normalised weights.
            // The one-bone form keeps just the first index and carries no weight.
            two.push_back(MakeBoneWeights2(w));
            one.push_back(uint32_t(w.boneIndices[0]));
        }
    }

    // Builds a job that can be run repeatedly; the caller ends it with SkinJob::Destroy. bones
    // must be 1, 2 or 4, as it picks the influence array as well as the count.
    SkinJob* MakeJob(int bones, int32_t channels = 0)
    {
        SkinJob* job = SkinJob::Create(kBones, channels, false);
        std::memcpy(job->boneMatrices, matrices.data(), matrices.size() * sizeof(Matrix4x4));
        job->boneCount = kBones;
        job->bonesPerVertex = bones;
        // influences is an untyped pointer, so bonesPerVertex is what tells the element type:
        // plain indices for 1, BoneWeights2 for 2, BoneWeights4 for 4. The two must change
        // together.
        job->influences = bones == 1 ? static_cast<const void*>(one.data())
                                     : bones == 2 ? static_cast<const void*>(two.data())
                                                  : static_cast<const void*>(four.data());
        job->sourceVertices = reinterpret_cast<const uint8_t*>(source.data());
        job->outputVertices = reinterpret_cast<uint8_t*>(output.data());
        job->sourceStride = job->outputStride = int32_t(sizeof(Vertex));
        job->normalOffset = 12;
        job->tangentOffset = 24;
        job->hasNormals = 1;
        job->hasTangents = 1;
        job->vertexCount = int32_t(source.size());
        job->freeAfterRun = 0;
        return job;
    }
};

// Built on the first call. Callers fetch it ahead of their timed loop, which keeps the generation
// out of the measurement.
SkinFixture& Fixture()
{
    static SkinFixture fixture(kVertices);
    return fixture;
}

void BM_SkinJobRun(benchmark::State& state)
{
    SkinFixture& f = Fixture();
    SkinJob* job = f.MakeJob(int(state.range(0)));
    for (auto _ : state)
    {
        SkinJob::Run(job);
        benchmark::ClobberMemory();
    }
    SkinJob::Destroy(job);
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinJobRun)->Arg(1)->Arg(2)->Arg(4);

// Blends whole matrices before any vertex is touched: weights 0.25 and 0.75 give 0.25 * A + 0.75 *
// B. The bone count is a template argument, so no test of it is left in the per-vertex path.
template <int Bones> glm::mat4 GlmBlend(const SkinFixture& f, int32_t v)
{
    if constexpr (Bones == 1)
        return f.glmMatrices[f.one[size_t(v)]];
    else if constexpr (Bones == 2)
    {
        const BoneWeights2& w = f.two[size_t(v)];
        return f.glmMatrices[size_t(w.boneIndices[0])] * w.weights[0] +
               f.glmMatrices[size_t(w.boneIndices[1])] * w.weights[1];
    }
    else
    {
        const BoneWeights4& w = f.four[size_t(v)];
        return f.glmMatrices[size_t(w.boneIndices[0])] * w.weights[0] +
               f.glmMatrices[size_t(w.boneIndices[1])] * w.weights[1] +
               f.glmMatrices[size_t(w.boneIndices[2])] * w.weights[2] +
               f.glmMatrices[size_t(w.boneIndices[3])] * w.weights[3];
    }
}

template <int Bones> void GlmSkin(SkinFixture& f)
{
    const int32_t n = int32_t(f.source.size());
    for (int32_t v = 0; v < n; ++v)
    {
        const glm::mat4 m = GlmBlend<Bones>(f, v);
        const Vertex& s = f.source[size_t(v)];
        Vertex& o = f.output[size_t(v)];
        // w = 1 lets the translation column move the position, while w = 0 in the next two lines
        // keeps it out of the normal and the tangent. The tangent's fourth component is copied
        // across untransformed.
        const glm::vec4 p = m * glm::vec4(s.p[0], s.p[1], s.p[2], 1.0f);
        const glm::vec4 nn = m * glm::vec4(s.n[0], s.n[1], s.n[2], 0.0f);
        const glm::vec4 t = m * glm::vec4(s.t[0], s.t[1], s.t[2], 0.0f);
        o.p[0] = p.x, o.p[1] = p.y, o.p[2] = p.z;
        o.n[0] = nn.x, o.n[1] = nn.y, o.n[2] = nn.z;
        o.t[0] = t.x, o.t[1] = t.y, o.t[2] = t.z, o.t[3] = s.t[3];
    }
}

void BM_SkinGlmPeer(benchmark::State& state)
{
    SkinFixture& f = Fixture();
    const int bones = int(state.range(0));
    for (auto _ : state)
    {
        // The bone count is tested once per pass over the vertices, not once per vertex.
        if (bones == 1)
            GlmSkin<1>(f);
        else if (bones == 2)
            GlmSkin<2>(f);
        else
            GlmSkin<4>(f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinGlmPeer)->Arg(1)->Arg(2)->Arg(4);

constexpr int32_t kSkinMatrixBones = 100;

void BM_ComputeSkinMatrices(benchmark::State& state)
{
    SkinFixture& f = Fixture();
    std::vector<Matrix4x4> bones(kSkinMatrixBones), binds(kSkinMatrixBones), out(kSkinMatrixBones);
    for (int32_t i = 0; i < kSkinMatrixBones; ++i)
    {
        // There are 100 bones here but 64 matrices, so the indices wrap: bone 70 takes matrix 6
        // and bind 490 % 64 = 42. The factor 7 pairs bones with differing binds.
        bones[size_t(i)] = f.matrices[size_t(i % kBones)];
        binds[size_t(i)] = f.matrices[size_t((i * 7) % kBones)];
    }
    const Matrix4x4 root = f.matrices[3];
    for (auto _ : state)
    {
        ComputeSkinMatrices(root, bones.data(), binds.data(), out.data(), kSkinMatrixBones);
        // Exposes the pointer to the optimiser, so that the ClobberMemory after it forces the
        // matrices to be really written.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSkinMatrixBones);
}
BENCHMARK(BM_ComputeSkinMatrices);

void BM_SkinMatricesGlmPeer(benchmark::State& state)
{
    SkinFixture& f = Fixture();
    std::vector<glm::mat4> bones(kSkinMatrixBones), binds(kSkinMatrixBones), out(kSkinMatrixBones);
    for (int32_t i = 0; i < kSkinMatrixBones; ++i)
    {
        bones[size_t(i)] = f.glmMatrices[size_t(i % kBones)];
        binds[size_t(i)] = f.glmMatrices[size_t((i * 7) % kBones)];
    }
    const glm::mat4 root = f.glmMatrices[3];
    for (auto _ : state)
    {
        // Evaluated left to right, which makes two full mat4 products per bone.
        for (int32_t i = 0; i < kSkinMatrixBones; ++i)
            out[size_t(i)] = root * bones[size_t(i)] * binds[size_t(i)];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSkinMatrixBones);
}
BENCHMARK(BM_SkinMatricesGlmPeer);

// Blend shapes then four-bone skinning: reported per vertex (items per second).
void BM_BlendShapesThenSkinning(benchmark::State& state)
{
    constexpr int32_t kBlendVertices = 20000;
    // A separate fixture, because the job takes its vertex count from the fixture and the deltas
    // below cover exactly 20,000 vertices.
    static SkinFixture f(kBlendVertices);
    BlendShapeData data;
    std::vector<Vector3> deltas(kBlendVertices), zeros(kBlendVertices);
    // Steps by two, so the non-zero offset is written to 10,000 of the 20,000 vertices.
    for (int32_t v = 0; v < kBlendVertices; v += 2)
        deltas[size_t(v)] = Vector3(0.01f, 0.02f, 0.0f);
    data.AddFrame("a", 100.0f, deltas.data(), zeros.data(), zeros.data(), kBlendVertices);
    data.AddFrame("b", 100.0f, deltas.data(), deltas.data(), zeros.data(), kBlendVertices);
    // Asks for two channels at creation, matching the two weights and the channelCount set next.
    SkinJob* job = f.MakeJob(4, 2);
    job->channelWeights[0] = 50.0f;
    job->channelWeights[1] = 30.0f;
    job->channelCount = 2;
    // The job refers to a local object, which works because the job is destroyed before this
    // function returns.
    job->blendShapes = &data;
    for (auto _ : state)
    {
        SkinJob::Run(job);
        benchmark::ClobberMemory();
    }
    SkinJob::Destroy(job);
    state.SetItemsProcessed(state.iterations() * kBlendVertices);
}
BENCHMARK(BM_BlendShapesThenSkinning);

} // namespace
