/*
 * Checks the skinning job against a plain scalar skinner and against small cases worked out by
 * hand. Random matrices, influences and vertices go both to ReferenceSkin and to a job filled by
 * MakeSkinJob, and the two outputs are compared float by float. Later tests fill the job's fields
 * themselves to cover blend shapes, the memory block, the dependency, the shared data's reference
 * count and the output override. A job only points at its vertices, influences and blend shapes,
 * so these must outlive the run. Each job ends in one Destroy, or in Execute when it is marked to
 * be freed.
 */
#include "app/GlobalJobQueue.h"
#include "core/memory/NewTagged.h"
#include "gfx/mesh/BlendShapeData.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/mesh/SkinJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{

// A vertex layout of one table row: where position, normal and tangent lie.
struct Layout
{
    int32_t stride;
    // Offsets are in bytes from the start of the vertex. A layout without the channel leaves 0
    // here, and its cases keep the matching flag off.
    int32_t normalOffset;
    int32_t tangentOffset;
};
// Padded: a marker float after the position and after the normal.
constexpr Layout kPadded{48, 16, 32};
// Tight: the kernels' 16-byte accesses of the last vertex reach past the vertex.
constexpr Layout kTightPosition{12, 0, 0};
// The 16 bytes of the normal run from 12 to 28, four past the stride of 24, so they touch the next
// vertex's x.
constexpr Layout kTightNormal{24, 12, 0};
// The tangent has four floats and ends exactly at the stride, 24 + 16 = 40. The normal's access,
// 12 to 28, still covers the tangent's x, so the tangent has to be written after the normal.
constexpr Layout kTightTangent{40, 12, 24};

Matrix4x4 RandomAffine(std::mt19937& random)
{
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    Matrix4x4 m;
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = value(random);
    // Matrices are stored by columns, so elements 3, 7, 11 and 15 form the bottom row. Fixing it
    // at 0, 0, 0, 1 keeps the matrix affine, which ReferenceSkin needs because it computes only
    // three rows.
    m.m_Data[3] = m.m_Data[7] = m.m_Data[11] = 0.0f;
    m.m_Data[15] = 1.0f;
    return m;
}

// An identity whose last column, elements 12 to 14, holds the offset. Tests also overwrite single
// elements of the result to get a scale or a shear.
Matrix4x4 Translation(float x, float y, float z)
{
    Matrix4x4 m;
    std::memset(&m, 0, sizeof(m));
    m.m_Data[0] = m.m_Data[5] = m.m_Data[10] = m.m_Data[15] = 1.0f;
    m.m_Data[12] = x;
    m.m_Data[13] = y;
    m.m_Data[14] = z;
    return m;
}

// Influences of every form for one vertex count, with bone indices below boneCount.
struct Influences
{
    std::vector<uint32_t> one;
    std::vector<BoneWeights2> two;
    std::vector<BoneWeights4> four;

    // The result is untyped, and the job has to read it by its own bonesPerVertex. Any count other
    // than 1 and 2 gets the four-bone form, including the 3 that one test passes.
    const void* Of(int bones) const
    {
        return bones == 1 ? static_cast<const void*>(one.data())
                          : bones == 2 ? static_cast<const void*>(two.data()) : static_cast<const void*>(four.data());
    }
};

Influences RandomInfluences(std::mt19937& random, int32_t vertices, int32_t boneCount)
{
    // Both ends of this distribution are included, hence boneCount - 1; boneCount must be at least
    // 1.
    std::uniform_int_distribution<int32_t> bone(0, boneCount - 1);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    Influences out;
    for (int32_t v = 0; v < vertices; ++v)
    {
        out.one.push_back(uint32_t(bone(random)));
        BoneWeights4 w4;
        float sum = 0;
        for (int k = 0; k < 4; ++k)
        {
            w4.weights[k] = weight(random);
            w4.boneIndices[k] = bone(random);
            sum += w4.weights[k];
        }
        // Dividing by the sum makes the four weights add up to 1, so the blend of affine matrices
        // stays affine.
        for (float& w : w4.weights)
            w /= sum;
        out.four.push_back(w4);
        // The two-bone form is derived from the same four influences instead of being drawn anew.
        out.two.push_back(MakeBoneWeights2(w4));
    }
    return out;
}

// Writes whole floats between -3 and 3 instead of raw random bytes, which could form NaN or huge
// values that no tolerance can compare. If n is not a multiple of 4, the tail stays zero.
std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t n)
{
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i + 4 <= n; i += 4)
    {
        const float f = value(random);
        std::memcpy(&bytes[i], &f, 4);
    }
    return bytes;
}

// The scalar form of the kernels: the blended matrix, then 16-byte writes of
// position, normal and tangent, each keeping the source's fourth float.
void ReferenceSkin(const std::vector<uint8_t>& source, std::vector<uint8_t>& output, const Layout& layout,
                   bool normals, bool tangents, int bones, const Influences& influences,
                   const std::vector<Matrix4x4>& matrices, int32_t vertices)
{
    std::vector<uint8_t> wide(output.begin(), output.end());
    // The spare 16 bytes give the 16-byte writes of a tight last vertex room to run over. They are
    // dropped again before the result is copied back.
    wide.resize(output.size() + 16);
    for (int32_t v = 0; v < vertices; ++v)
    {
        float m[16] = {};
        // Adds one weighted bone matrix to the blend. The vertex is then transformed once by the
        // sum, which equals the weighted sum of the separately transformed vertices.
        auto add = [&](int32_t index, float w)
        {
            for (int i = 0; i < 16; ++i)
                m[i] += w * matrices[size_t(index)].m_Data[i];
        };
        if (bones == 1)
            add(int32_t(influences.one[size_t(v)]), 1.0f);
        else if (bones == 2)
            for (int k = 0; k < 2; ++k)
                add(influences.two[size_t(v)].boneIndices[k], influences.two[size_t(v)].weights[k]);
        else
            for (int k = 0; k < 4; ++k)
                add(influences.four[size_t(v)].boneIndices[k], influences.four[size_t(v)].weights[k]);
        // Transforms one channel. A pointW of 1 lets the translation in elements 12 to 14 act on
        // positions, and 0 keeps it off normals and tangents.
        auto write = [&](int32_t offset, float pointW)
        {
            const size_t at = size_t(v) * size_t(layout.stride) + size_t(offset);
            float in[4] = {};
            // The read is cut at the end of the source. With a stride of 12 the last position has
            // only 12 bytes left, so in[3] stays 0.
            std::memcpy(in, &source[at], std::min<size_t>(16, source.size() - at));
            float out[4];
            for (int r = 0; r < 3; ++r)
                out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * pointW;
            // The fourth float is passed through from the source: a marker, a tangent's w or, in a
            // tight layout, the x of what follows. In the last case the next write replaces it, so
            // channels and vertices must be written in ascending order.
            out[3] = in[3];
            std::memcpy(&wide[at], out, 16);
        };
        write(0, 1.0f);
        if (normals)
            write(layout.normalOffset, 0.0f);
        // Tangents are skinned only along with normals; the flag alone has no effect, and a table
        // row below holds the job to the same rule.
        if (normals && tangents)
            write(layout.tangentOffset, 0.0f);
        // The last vertex's accesses end at its stride.
        if (v == vertices - 1)
            wide.resize(output.size());
    }
    std::copy(wide.begin(), wide.begin() + std::ptrdiff_t(output.size()), output.begin());
}

// Fills a job without blend shapes. The matrices are copied into the job's own block, while
// vertices and influences are only pointed at, so the caller's vectors must not be resized or
// destroyed before the job has run.
SkinJob* MakeSkinJob(const std::vector<uint8_t>& source, std::vector<uint8_t>& output, const Layout& layout,
                     bool normals, bool tangents, int bones, const Influences& influences,
                     const std::vector<Matrix4x4>& matrices, int32_t vertices)
{
    // The block has to be created for the full matrix count, since the copy below writes that many
    // into it.
    SkinJob* job = SkinJob::Create(int32_t(matrices.size()), 0, false);
    std::memcpy(job->boneMatrices, matrices.data(), matrices.size() * sizeof(Matrix4x4));
    job->boneCount = int32_t(matrices.size());
    job->bonesPerVertex = bones;
    job->influences = influences.Of(bones);
    job->sourceVertices = source.data();
    job->outputVertices = output.data();
    job->sourceStride = job->outputStride = layout.stride;
    job->normalOffset = layout.normalOffset;
    job->tangentOffset = layout.tangentOffset;
    job->hasNormals = normals;
    job->hasTangents = tangents;
    job->vertexCount = vertices;
    return job;
}

// The tolerance grows with the expected value b: 1e-4 near 0, but 1e-3 at 9. That leaves room for
// kernels that add and multiply in another order. A failed ASSERT leaves only this helper, not the
// calling test.
void ExpectFloatsNear(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i + 4 <= a.size(); i += 4)
    {
        float x, y;
        std::memcpy(&x, &a[i], 4);
        std::memcpy(&y, &b[i], 4);
        ASSERT_NEAR(x, y, 1e-4f * (1.0f + std::fabs(y))) << "byte " << i;
    }
}

float FloatAt(const std::vector<uint8_t>& bytes, size_t at)
{
    // Copying the bytes avoids reading a float through a pointer into a byte array.
    float f;
    std::memcpy(&f, &bytes[at], 4);
    return f;
}

struct DriverCase
{
    bool normals;
    bool tangents;
    int bones;
    Layout layout;
};

class SkinJobDriverTest : public ::testing::TestWithParam<DriverCase>
{
};

// Each driver against the scalar form, with the output's other bytes, the
// markers and the tangent w left as the source and output had them. Exact-size
// buffers: the address sanitizer sees any access past the last vertex.
TEST_P(SkinJobDriverTest, MatchesTheScalarFormOnRandomMeshes)
{
    const DriverCase c = GetParam();
    // The seed comes from the case itself, so a failure repeats exactly: normals, tangents, one
    // bone and stride 48 give 7 + 3 + 1 + 48 = 59.
    std::mt19937 random(uint32_t(c.bones * 7 + c.normals * 3 + c.tangents + c.layout.stride));
    std::vector<Matrix4x4> matrices;
    for (int i = 0; i < 6; ++i)
        matrices.push_back(RandomAffine(random));
    // A single vertex is first and last at once, two have one neighbour, and 37 does not divide
    // evenly into batches of 2, 4 or 8.
    for (int32_t vertices : {1, 2, 37})
    {
        const Influences influences = RandomInfluences(random, vertices, 6);
        const std::vector<uint8_t> source = RandomBytes(random, size_t(vertices) * size_t(c.layout.stride));
        std::vector<uint8_t> output = RandomBytes(random, source.size());
        // The output starts as random floats and is copied before either side runs, so a stray
        // write to bytes that belong to no skinned channel shows up as a difference.
        std::vector<uint8_t> expected = output;
        ReferenceSkin(source, expected, c.layout, c.normals, c.tangents, c.bones, influences, matrices, vertices);
        SkinJob* job = MakeSkinJob(source, output, c.layout, c.normals, c.tangents, c.bones, influences, matrices,
                                   vertices);
        // Run leaves the job alive even though freeAfterRun starts at 1, so the Destroy that
        // follows is required.
        SkinJob::Run(job);
        SkinJob::Destroy(job);
        ExpectFloatsNear(output, expected);
        // These floats must match the source exactly, without the tolerance above. In the padded
        // layout, 12 is the marker after the position, 28 the one after the normal (16 + 12) and
        // 44 the tangent's w (32 + 12).
        if (c.layout.stride == kPadded.stride)
        {
            for (int32_t v = 0; v < vertices; ++v)
            {
                const size_t at = size_t(v) * size_t(c.layout.stride);
                EXPECT_EQ(FloatAt(output, at + 12), FloatAt(source, at + 12));
                if (c.normals)
                {
                    EXPECT_EQ(FloatAt(output, at + 28), FloatAt(source, at + 28));
                }
                if (c.normals && c.tangents)
                {
                    EXPECT_EQ(FloatAt(output, at + 44), FloatAt(source, at + 44));
                }
            }
        }
    }
}

// The first nine rows cross three channel sets with 1, 2 and 4 bones. The rest add the ignored
// tangent flag and the layouts without padding between channels.
INSTANTIATE_TEST_SUITE_P(
    NineDrivers, SkinJobDriverTest,
    ::testing::Values(DriverCase{true, true, 1, kPadded}, DriverCase{true, true, 2, kPadded},
                      DriverCase{true, true, 4, kPadded}, DriverCase{true, false, 1, kPadded},
                      DriverCase{true, false, 2, kPadded}, DriverCase{true, false, 4, kPadded},
                      DriverCase{false, false, 1, kPadded}, DriverCase{false, false, 2, kPadded},
                      DriverCase{false, false, 4, kPadded},
                      // Tangents without normals take the position-only driver.
                      DriverCase{false, true, 4, kPadded}, DriverCase{false, false, 4, kTightPosition},
                      DriverCase{true, false, 2, kTightNormal}, DriverCase{true, true, 1, kTightTangent},
                      DriverCase{true, true, 4, kTightTangent}));

TEST(SkinJobTest, NormalsAndTangentsAreNotRenormalised)
{
    std::vector<Matrix4x4> matrices{Translation(0, 0, 0)};
    // Elements 0, 5 and 10 are the diagonal, which turns the identity into a uniform scale by 2.
    for (int i : {0, 5, 10})
        matrices[0].m_Data[i] = 2.0f;
    Influences influences;
    influences.one = {0};
    const float vertex[12] = {1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, -1};
    std::vector<uint8_t> source(sizeof(vertex));
    std::memcpy(source.data(), vertex, sizeof(vertex));
    std::vector<uint8_t> output(source.size());
    SkinJob* job = MakeSkinJob(source, output, kPadded, true, true, 1, influences, matrices, 1);
    SkinJob::Run(job);
    SkinJob::Destroy(job);
    EXPECT_FLOAT_EQ(FloatAt(output, 0), 2.0f);
    // Byte 20 is the normal's y, 16 + 4. It comes out as 1 * 2 = 2, where a renormalised normal
    // would give 1. The tangent's x doubles in the same way, but its w of -1 is passed through
    // unscaled.
    EXPECT_FLOAT_EQ(FloatAt(output, 20), 2.0f);
    EXPECT_FLOAT_EQ(FloatAt(output, 32), 2.0f);
    EXPECT_FLOAT_EQ(FloatAt(output, 44), -1.0f);
}

TEST(SkinJobTest, TwoBonesMoveThePositionByTheWeightedTranslations)
{
    const std::vector<Matrix4x4> matrices{Translation(4, 0, 0), Translation(0, 8, 0)};
    Influences influences;
    // The weighted translations add up to 0.25 * (4, 0, 0) + 0.75 * (0, 8, 0) = (1, 6, 0), which
    // moves (1, 2, 3) to (2, 8, 3).
    influences.two = {BoneWeights2{{0.25f, 0.75f}, {0, 1}}};
    std::vector<uint8_t> source(12), output(12);
    const float p[3] = {1, 2, 3};
    std::memcpy(source.data(), p, 12);
    SkinJob* job = MakeSkinJob(source, output, kTightPosition, false, false, 2, influences, matrices, 1);
    SkinJob::Run(job);
    SkinJob::Destroy(job);
    EXPECT_FLOAT_EQ(FloatAt(output, 0), 2.0f);
    EXPECT_FLOAT_EQ(FloatAt(output, 4), 8.0f);
    EXPECT_FLOAT_EQ(FloatAt(output, 8), 3.0f);
}

TEST(SkinJobTest, ThreeBonesPerVertexSkipsSkinning)
{
    std::mt19937 random(3);
    const std::vector<Matrix4x4> matrices{RandomAffine(random)};
    const Influences influences = RandomInfluences(random, 4, 1);
    const std::vector<uint8_t> source = RandomBytes(random, 4 * 24);
    // The fill pattern shows any write at all: with an unsupported bone count the job must not
    // even copy the source. The influences passed are valid four-bone ones, so the count alone
    // causes the skip.
    std::vector<uint8_t> output(source.size(), 0xAB);
    const std::vector<uint8_t> before = output;
    SkinJob* job = MakeSkinJob(source, output, kTightNormal, true, false, 3, influences, matrices, 4);
    SkinJob::Run(job);
    SkinJob::Destroy(job);
    EXPECT_EQ(output, before);
}

TEST(SkinJobTest, NoBonesNoChannelsAndOneMatrixAppliesItsUpperThreeByThreeToPositions)
{
    // The third argument asks for a matrix although the bone count is 0; with false, such a job
    // has no matrix block at all.
    SkinJob* job = SkinJob::Create(0, 0, true);
    ASSERT_NE(job->boneMatrices, nullptr);
    EXPECT_EQ(job->channelWeights, nullptr);
    Matrix4x4 m = Translation(100, 200, 300);
    m.m_Data[0] = 2.0f;
    m.m_Data[4] = 1.0f; // x += y
    job->boneMatrices[0] = m;
    const float vertex[2][6] = {{1, 2, 3, 0, 1, 0}, {-1, 0, 5, 1, 0, 0}};
    std::vector<uint8_t> source(sizeof(vertex)), output(sizeof(vertex));
    std::memcpy(source.data(), vertex, sizeof(vertex));
    job->sourceVertices = source.data();
    job->outputVertices = output.data();
    job->sourceStride = job->outputStride = 24;
    job->hasNormals = 1;
    job->normalOffset = 12;
    job->vertexCount = 2;
    SkinJob::Run(job);
    SkinJob::Destroy(job);
    // For the first vertex x = 2 * 1 + 2 = 4, and for the second x = 2 * -1 + 0 = -2. The
    // translation by (100, 200, 300) is not applied, and the normals are copied: transformed, (0,
    // 1, 0) would have become (1, 1, 0).
    const float expected[2][6] = {{4, 2, 3, 0, 1, 0}, {-2, 0, 5, 1, 0, 0}};
    for (int v = 0; v < 2; ++v)
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(FloatAt(output, size_t(v * 24 + i * 4)), expected[v][i]) << v << " " << i;
}

// Three vertices of position and normal; one channel moves vertex 1 by (0, 1, 0).
void AddLiftChannel(BlendShapeData& data)
{
    const Vector3 positions[3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    const Vector3 normals[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    // The frame's weight is 100, so a channel weight of 100 applies its offsets in full. The null
    // argument means the frame carries no tangent offsets.
    ASSERT_TRUE(data.AddFrame("lift", 100.0f, positions, normals, nullptr, 3));
}

TEST(SkinJobTest, BlendShapesRunBeforeSkinningAndAloneAreCopied)
{
    BlendShapeData data;
    AddLiftChannel(data);
    const float vertex[3][6] = {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 1}};
    std::vector<uint8_t> source(sizeof(vertex));
    std::memcpy(source.data(), vertex, sizeof(vertex));
    for (bool skin : {true, false})
    {
        SCOPED_TRACE(skin);
        std::vector<uint8_t> output(source.size());
        // The block is sized for one channel weight in both rounds but for a matrix only when
        // skinning, so the matrix may be written only under the same condition.
        SkinJob* job = SkinJob::Create(skin ? 1 : 0, 1, false);
        ASSERT_NE(job->channelWeights, nullptr);
        job->channelWeights[0] = 100.0f;
        job->channelCount = 1;
        job->blendShapes = &data;
        static const uint32_t kOneBone[3] = {0, 0, 0};
        if (skin)
        {
            job->boneMatrices[0] = Translation(10, 0, 0);
            job->boneCount = 1;
            job->bonesPerVertex = 1;
            job->influences = kOneBone;
        }
        job->sourceVertices = source.data();
        job->outputVertices = output.data();
        job->sourceStride = job->outputStride = 24;
        job->hasNormals = 1;
        job->normalOffset = 12;
        job->vertexCount = 3;
        SkinJob::Run(job);
        // The job's source is the caller's again.
        EXPECT_EQ(job->sourceVertices, source.data());
        SkinJob::Destroy(job);
        // Vertex 1 starts at byte 24: its x goes from 1 to 11 only with the bone, and its y is
        // lifted to 1 either way. Vertex 2, at 48, has no offset in the channel and keeps y = 0.
        // Byte 44 is vertex 1's normal z, which stays 1.
        EXPECT_FLOAT_EQ(FloatAt(output, 24), skin ? 11.0f : 1.0f);
        EXPECT_FLOAT_EQ(FloatAt(output, 28), 1.0f);
        EXPECT_FLOAT_EQ(FloatAt(output, 48), skin ? 12.0f : 2.0f);
        EXPECT_FLOAT_EQ(FloatAt(output, 52), 0.0f);
        EXPECT_FLOAT_EQ(FloatAt(output, 44), 1.0f);
    }
}

TEST(SkinJobTest, BlockHoldsHeaderMatricesAndWeightsAtTheAlignment)
{
    SkinJob* job = SkinJob::Create(3, 5, false);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(job) % kSkinJobAlignment, 0u);
    EXPECT_EQ(job->freeAfterRun, 1);
    // The weights follow the three 64-byte matrices directly, 192 bytes on. The distance from the
    // header to the matrices is only bounded from below, which leaves room for alignment padding.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(job->channelWeights) - reinterpret_cast<uint8_t*>(job->boneMatrices),
              3 * 64);
    EXPECT_GE(reinterpret_cast<uint8_t*>(job->boneMatrices) - reinterpret_cast<uint8_t*>(job),
              std::ptrdiff_t(sizeof(SkinJob)));
    EXPECT_EQ(job->outputOverride, nullptr);
    EXPECT_EQ(job->sharedData, nullptr);
    SkinJob::Destroy(job);
    SkinJob* empty = SkinJob::Create(0, 0, false);
    EXPECT_EQ(empty->boneMatrices, nullptr);
    EXPECT_EQ(empty->channelWeights, nullptr);
    SkinJob::Destroy(empty);
    // Destroy accepts null, so callers need no check of their own.
    SkinJob::Destroy(nullptr);
}

struct SlowJob
{
    std::atomic<bool> done{false};
};

void RunSlowJob(void* data)
{
    // The delay makes it very likely that Destroy is reached while the job is still running;
    // without the wait, done would then still be false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    static_cast<SlowJob*>(data)->done.store(true);
}

TEST(SkinJobTest, DestroyWaitsForTheDependencyAndReleasesTheSharedData)
{
    StartDefaultJobQueue();
    auto* shared = NewTagged<MeshSharedData>(kMeshBlockCategory, kMeshBlockCategory);
    // The new block starts with one reference, the test's own. This second one is handed to the
    // job, whose Destroy has to give it back, leaving 1.
    RetainSharedBlock(shared);
    // The job writes to this local from another thread, so it must stay in scope until the
    // dependency has finished.
    SlowJob slow;
    SkinJob* job = SkinJob::Create(0, 0, false);
    job->sharedData = shared;
    ScheduleJob(job->dependency, &RunSlowJob, &slow, 0);
    SkinJob::Destroy(job);
    EXPECT_TRUE(slow.done.load());
    EXPECT_EQ(shared->refCount.load(), 1);
    ReleaseSharedBlock(shared);
    ShutdownDefaultJobQueue();
}

TEST(SkinJobTest, ExecuteAppliesTheOutputOverrideAndFreesWhenAsked)
{
    const float p[3] = {1, 2, 3};
    std::vector<uint8_t> source(12), output(12), overridden(12);
    std::memcpy(source.data(), p, 12);
    auto* shared = NewTagged<MeshSharedData>(kMeshBlockCategory, kMeshBlockCategory);
    // With 0 the job survives Execute and holds its reference, so the count is 2 until Destroy.
    // With 1 Execute frees it and the count is already 1, after which the job must not be touched.
    for (uint8_t freeAfterRun : {uint8_t(0), uint8_t(1)})
    {
        SkinJob* job = SkinJob::Create(0, 0, false);
        RetainSharedBlock(shared);
        job->sharedData = shared;
        job->sourceVertices = source.data();
        job->outputVertices = output.data();
        job->outputOverride = overridden.data();
        job->sourceStride = job->outputStride = 12;
        job->vertexCount = 1;
        job->freeAfterRun = freeAfterRun;
        SkinJob::Execute(job);
        EXPECT_EQ(shared->refCount.load(), freeAfterRun ? 1 : 2);
        if (!freeAfterRun)
        {
            // The override replaces the job's output pointer and stays in place after the run.
            EXPECT_EQ(job->outputVertices, overridden.data());
            SkinJob::Destroy(job);
        }
    }
    // Without bones, matrices or blend shapes the job is a plain copy. It lands in the override,
    // and the original output keeps its zeros.
    EXPECT_EQ(overridden, source);
    EXPECT_EQ(output, std::vector<uint8_t>(12, 0));
    ReleaseSharedBlock(shared);
}

TEST(SkinJobTest, SkinMatricesAreRootTimesBoneTimesBindPose)
{
    std::mt19937 random(11);
    const Matrix4x4 root = RandomAffine(random);
    std::vector<Matrix4x4> bones, binds, out(4);
    for (int i = 0; i < 4; ++i)
    {
        bones.push_back(RandomAffine(random));
        binds.push_back(RandomAffine(random));
    }
    ComputeSkinMatrices(root, bones.data(), binds.data(), out.data(), 4);
    // In place: the destination may be the bone array.
    std::vector<Matrix4x4> inPlace = bones;
    // Each bone has to be read before its own slot is overwritten, and no later entry may depend
    // on an earlier bone.
    ComputeSkinMatrices(root, inPlace.data(), binds.data(), inPlace.data(), 4);
    for (int i = 0; i < 4; ++i)
    {
        // Read from right to left: the bind pose is applied to the vertex first, then the bone,
        // then the root. The comparison has a tolerance because grouping the products differently
        // rounds differently, while the in-place result must equal the separate one exactly.
        const Matrix4x4 expected = root * bones[size_t(i)] * binds[size_t(i)];
        for (int e = 0; e < 16; ++e)
        {
            EXPECT_NEAR(out[size_t(i)].m_Data[e], expected.m_Data[e], 1e-4f);
            EXPECT_EQ(inPlace[size_t(i)].m_Data[e], out[size_t(i)].m_Data[e]);
        }
    }
}

} // namespace
