#include "lighting/kernels/EnvironmentCubeMaps.h"

#include "KernelReports.h"
#include "lighting/kernels/OutputTexelEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
struct CubeDir
{
    float v[4];
};

CubeDir CubeStore(__m128 d)
{
    CubeDir out;
    _mm_storeu_ps(out.v, d);
    return out;
}

// A float environment buffer of `entries` entries.
std::vector<uint8_t> CubeEnvBuffer(int32_t entries, uint32_t format)
{
    const uint32_t stride = format == 0 ? 16 : 8;
    std::vector<uint8_t> bytes(sizeof(LightingBuffer) + size_t(entries) * stride, 0);
    auto* b = reinterpret_cast<LightingBuffer*>(bytes.data());
    b->texelCount = entries;
    b->byteSize = int32_t(bytes.size());
    b->texelFormat = format;
    return bytes;
}

CubeDir CubeEntry(const std::vector<uint8_t>& bytes, int32_t i)
{
    CubeDir e;
    const auto* b = reinterpret_cast<const LightingBuffer*>(bytes.data());
    if (b->texelFormat == 0)
        std::memcpy(e.v, b->Texels() + 16 * i, 16);
    else
    {
        uint16_t h[4];
        std::memcpy(h, b->Texels() + 8 * i, 8);
        for (int c = 0; c < 4; ++c)
            e.v[c] = HalfBitsToFloat(h[c]);
    }
    return e;
}

// Decoded texel `index` of a Half4 face output.
CubeDir CubeHalfTexel(const std::vector<uint8_t>& face, int32_t index)
{
    uint32_t w[2];
    std::memcpy(w, face.data() + 8 * index, 8);
    CubeDir d;
    EXPECT_TRUE(DecodeTexel(0, 0, w[0], w[1], d.v));
    return d;
}
} // namespace

using EnvironmentCubeMapsTest = KernelReports;

TEST_F(EnvironmentCubeMapsTest, FaceMappingsMatchTheirExamplesAndRoundTrip)
{
    int32_t face = -1;
    float u = 0, v = 0;
    DirectionToFace(_mm_setr_ps(1, 1, 0, 0), 4, &face, &u, &v);
    EXPECT_EQ(face, 2);
    EXPECT_FLOAT_EQ(u, 4.0f);
    EXPECT_FLOAT_EQ(v, 2.0f);

    const CubeDir down = CubeStore(FaceToDirection(3, 0.5f, 0.5f));
    EXPECT_NEAR(down.v[0], 0.0f, 1e-6f);
    EXPECT_NEAR(down.v[1], -1.0f, 1e-6f);
    EXPECT_NEAR(down.v[2], 0.0f, 1e-6f);
    const CubeDir none = CubeStore(FaceToDirection(6, 0.5f, 0.5f));
    EXPECT_EQ(none.v[0], 0.0f);
    EXPECT_EQ(none.v[1], 0.0f);
    EXPECT_EQ(none.v[2], 0.0f);

    const int32_t n = 8;
    for (int32_t f = 0; f < 6; ++f)
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j)
            {
                const __m128 d = FaceToDirection(f, (j + 0.5f) / n, (i + 0.5f) / n);
                const CubeDir s = CubeStore(d);
                EXPECT_NEAR(s.v[0] * s.v[0] + s.v[1] * s.v[1] + s.v[2] * s.v[2], 1.0f, 1e-5f);
                DirectionToFace(d, n, &face, &u, &v);
                ASSERT_EQ(face, f) << i << "," << j;
                EXPECT_NEAR(u, j + 0.5f, 1e-4f);
                EXPECT_NEAR(v, i + 0.5f, 1e-4f);
            }
}

TEST_F(EnvironmentCubeMapsTest, EnvironmentBufferOfFaceSizeOneHoldsSixFacesRootAndSpare)
{
    EXPECT_EQ(GetEnvironmentEntryCount(1), 8);
    EXPECT_EQ(GetEnvironmentEntryCount(4), (24 * 16 - 6) / 3 + 2);
    for (uint32_t format : {0u, 1u})
    {
        std::vector<uint8_t> bytes = CubeEnvBuffer(8, format);
        auto* buffer = reinterpret_cast<LightingBuffer*>(bytes.data());
        std::vector<float> texels(24);
        for (int f = 0; f < 6; ++f)
            for (int c = 0; c < 4; ++c)
                texels[4 * f + c] = float(f + 1) * (c == 1 ? 2.0f : 1.0f);
        ASSERT_TRUE(UpdateEnvironmentBuffer(buffer, texels.data(), 1));
        // Second update with face 0 raised by 1 in red: change = 0.2126.
        texels[0] += 1.0f;
        ASSERT_TRUE(UpdateEnvironmentBuffer(buffer, texels.data(), 1));
        const float tol = format == 0 ? 1e-6f : 5e-3f;
        EXPECT_NEAR(CubeEntry(bytes, 0).v[3], environment_cube_maps::kChangeLuminance[0], tol);
        EXPECT_EQ(CubeEntry(bytes, 3).v[3], 0.0f);
        const CubeDir root = CubeEntry(bytes, 6);
        EXPECT_NEAR(root.v[0], (21.0f + 1.0f) / 6.0f, tol * 4);
        EXPECT_NEAR(root.v[1], 42.0f / 6.0f, tol * 8);
        EXPECT_NEAR(root.v[3], environment_cube_maps::kChangeLuminance[0] / 6.0f, tol);
        EXPECT_EQ(CubeEntry(bytes, 7).v[0], 0.0f);
    }
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(EnvironmentCubeMapsTest, EnvironmentMipLevelsAverageTheirBlocks)
{
    const int32_t n = 2;
    std::vector<uint8_t> bytes = CubeEnvBuffer(int32_t(GetEnvironmentEntryCount(n)), 0);
    std::vector<float> texels(6 * n * n * 4);
    for (size_t i = 0; i < texels.size() / 4; ++i)
        texels[4 * i] = float(i);
    ASSERT_TRUE(UpdateEnvironmentBuffer(reinterpret_cast<LightingBuffer*>(bytes.data()), texels.data(), n));
    // Level 1 entry of face f averages texels 4f .. 4f + 3.
    for (int f = 0; f < 6; ++f)
        EXPECT_FLOAT_EQ(CubeEntry(bytes, 24 + f).v[0], 4.0f * f + 1.5f);
    EXPECT_FLOAT_EQ(CubeEntry(bytes, 30).v[0], 11.5f);
}

TEST_F(EnvironmentCubeMapsTest, EnvironmentBufferRefusesAWrongEntryCountAndKeepsIt)
{
    std::vector<uint8_t> bytes = CubeEnvBuffer(9, 0);
    std::memset(bytes.data() + sizeof(LightingBuffer), 0x3F, bytes.size() - sizeof(LightingBuffer));
    const std::vector<uint8_t> before = bytes;
    std::vector<float> texels(24, 1.0f);
    EXPECT_FALSE(UpdateEnvironmentBuffer(reinterpret_cast<LightingBuffer*>(bytes.data()), texels.data(), 1));
    EXPECT_EQ(ErrorCount(), 1);
    EXPECT_EQ(bytes, before);
    EXPECT_FALSE(UpdateEnvironmentBuffer(reinterpret_cast<LightingBuffer*>(bytes.data()), nullptr, 1));
    EXPECT_FALSE(UpdateEnvironmentBuffer(reinterpret_cast<LightingBuffer*>(bytes.data()), texels.data(), 0));
    // A count that matches but a byte size too small for it.
    reinterpret_cast<LightingBuffer*>(bytes.data())->texelCount = 8;
    reinterpret_cast<LightingBuffer*>(bytes.data())->byteSize = 64;
    EXPECT_FALSE(UpdateEnvironmentBuffer(reinterpret_cast<LightingBuffer*>(bytes.data()), texels.data(), 1));
    EXPECT_EQ(ErrorCount(), 3);
    EXPECT_EQ(0, std::memcmp(bytes.data() + sizeof(LightingBuffer), before.data() + sizeof(LightingBuffer),
                             bytes.size() - sizeof(LightingBuffer)));
}

namespace
{
// Resamples six constant faces (face f holds f + 1) and returns the outputs.
std::vector<std::vector<uint8_t>> CubeResampleConstant(int32_t source, int32_t target, const float* transform,
                                                       float scale, bool* ok)
{
    CubeMapResampleRequest request;
    InitCubeMapResampleRequest(&request);
    std::vector<float> faces(size_t(6) * source * source * 4);
    for (size_t i = 0; i < faces.size() / 4; ++i)
        for (int c = 0; c < 3; ++c)
            faces[4 * i + c] = float(i / (size_t(source) * source) + 1);
    std::vector<std::vector<uint8_t>> out(6, std::vector<uint8_t>(size_t(target) * target * 8, 0));
    request.sourceFaces = faces.data();
    request.sourceFaceSize = source;
    request.targetFaceSize = target;
    for (int f = 0; f < 6; ++f)
        request.targetFaces[f] = out[f].data();
    if (transform)
        std::memcpy(request.transform, transform, sizeof(request.transform));
    request.outputScale = scale;
    std::vector<uint8_t> work(size_t(GetResampleWorkSize(&request)));
    int32_t time = -7;
    *ok = ResampleCubeMap(&request, work.data(), &time);
    EXPECT_GE(time, 0);
    return out;
}
} // namespace

TEST_F(EnvironmentCubeMapsTest, ResamplingKeepsFaceInteriorsAndTurnsOnlyTheFirstPass)
{
    // 90 degrees about z: (x, y, z) -> (-y, x, z); the +x face looks at +y.
    const float turn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    struct Case
    {
        int32_t source, target;
        const float* transform;
        float scale;
        float face0;
    };
    const Case cases[] = {
        {4, 4, nullptr, 1.0f, 1.0f}, // one pass, identity
        {4, 4, turn, 1.0f, 3.0f},    // one pass applies the turn
        {2, 16, turn, 1.0f, 3.0f},   // three passes, turned once (twice would give face 1's value 2)
        {32, 8, nullptr, 2.0f, 1.0f}, {32, 8, turn, 1.0f, 3.0f},
    };
    for (const Case& c : cases)
    {
        bool ok = false;
        const auto out = CubeResampleConstant(c.source, c.target, c.transform, c.scale, &ok);
        ASSERT_TRUE(ok);
        // A texel near the middle of face 0 sees only one face through its taps.
        const int32_t mid = c.target / 2;
        const CubeDir t = CubeHalfTexel(out[0], (mid - 1) * c.target + mid);
        EXPECT_FLOAT_EQ(t.v[0], c.face0 * c.scale) << c.source << "->" << c.target;
        EXPECT_FLOAT_EQ(t.v[2], c.face0 * c.scale);
        EXPECT_EQ(t.v[3], 0.0f);
    }
    EXPECT_TRUE(Kinds().empty());
}

TEST_F(EnvironmentCubeMapsTest, ResampleArgumentErrorsAreWarningsAndWriteNothing)
{
    CubeMapResampleRequest request;
    InitCubeMapResampleRequest(&request);
    EXPECT_EQ(request.outputScale, 1.0f);
    EXPECT_EQ(request.transform[0], 1.0f);
    EXPECT_EQ(request.transform[5], 1.0f);
    EXPECT_EQ(request.transform[1], 0.0f);
    request.sourceFaceSize = 128;
    request.targetFaceSize = 48;
    EXPECT_EQ(GetResampleWorkSize(&request), -1);
    request.targetFaceSize = 32;
    EXPECT_EQ(GetResampleWorkSize(&request), 128 * 128 * 192);
    EXPECT_EQ(GetResampleWorkSize(nullptr), -1);

    std::vector<float> faces(6 * 4 * 4 * 4, 1.0f);
    std::vector<std::vector<uint8_t>> out(6, std::vector<uint8_t>(2 * 2 * 8, 0xAB));
    request.sourceFaces = faces.data();
    request.sourceFaceSize = 4;
    request.targetFaceSize = 2;
    for (int f = 0; f < 6; ++f)
        request.targetFaces[f] = out[f].data();
    std::vector<uint8_t> work(4096);
    int32_t time = 99;

    EXPECT_FALSE(ResampleCubeMap(nullptr, work.data(), &time));
    EXPECT_FALSE(ResampleCubeMap(&request, nullptr, &time));
    CubeMapResampleRequest bad = request;
    bad.targetFaces[5] = nullptr;
    EXPECT_FALSE(ResampleCubeMap(&bad, work.data(), &time));
    bad = request;
    bad.targetFaceSize = 3;
    EXPECT_FALSE(ResampleCubeMap(&bad, work.data(), &time));
    bad = request;
    bad.sourceFaceSize = 0;
    EXPECT_FALSE(ResampleCubeMap(&bad, work.data(), &time));
    EXPECT_FALSE(ResampleCubeMap(&request, work.data() + 1, &time));
    bad = request;
    bad.targetFormat = 3;
    EXPECT_FALSE(ResampleCubeMap(&bad, work.data(), &time));
    EXPECT_EQ(Kinds(), std::vector<int32_t>(7, 8));
    EXPECT_EQ(time, 99);
    for (const auto& face : out)
        EXPECT_EQ(face, std::vector<uint8_t>(face.size(), 0xAB));
}
