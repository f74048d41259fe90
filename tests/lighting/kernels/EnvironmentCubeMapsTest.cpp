/*
 * Checks the cube map code with inputs small enough to work out by hand: the mapping between
 * directions and faces, the environment buffer with its averaged levels, resampling between face
 * sizes, and the mip levels of encoded faces. Helpers build buffers and requests in local vectors
 * and turn results back into four floats, which the tests compare with averages computed
 * separately. Tests of refused calls also compare the output bytes with their earlier state, since
 * a refusal must write nothing. Reports collect in Kinds() over a whole test, so the expected
 * totals depend on the order and number of calls before them.
 */
#include "lighting/kernels/EnvironmentCubeMaps.h"

#include "KernelReports.h"
#include "lighting/kernels/OutputTexelEncoding.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Plain floats used for directions, buffer entries and decoded texels alike, so that single
// components can be compared.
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
    // Format 0 stores an entry as four floats, the other format used here as four halves. The
    // entries start at zero, and an update measures its change against what is stored.
    const uint32_t stride = format == 0 ? 16 : 8;
    std::vector<uint8_t> bytes(sizeof(LightingBuffer) + size_t(entries) * stride, 0);
    auto* b = reinterpret_cast<LightingBuffer*>(bytes.data());
    b->texelCount = entries;
    // The byte size includes the LightingBuffer header, not just the entries.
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
        // Halves are widened to floats so that both formats can be held against the same expected
        // numbers, with only the tolerance differing.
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
    // x and y tie in magnitude here, and the tie goes to face 2, which looks along +y. The
    // direction meets that face at its edge, so u equals the full face size of 4, while v = 2 is
    // the middle.
    DirectionToFace(_mm_setr_ps(1, 1, 0, 0), 4, &face, &u, &v);
    EXPECT_EQ(face, 2);
    EXPECT_FLOAT_EQ(u, 4.0f);
    EXPECT_FLOAT_EQ(v, 2.0f);

    const CubeDir down = CubeStore(FaceToDirection(3, 0.5f, 0.5f));
    EXPECT_NEAR(down.v[0], 0.0f, 1e-6f);
    EXPECT_NEAR(down.v[1], -1.0f, 1e-6f);
    EXPECT_NEAR(down.v[2], 0.0f, 1e-6f);
    // Faces run from 0 to 5. The first index past them yields a zero vector instead of a
    // direction.
    const CubeDir none = CubeStore(FaceToDirection(6, 0.5f, 0.5f));
    EXPECT_EQ(none.v[0], 0.0f);
    EXPECT_EQ(none.v[1], 0.0f);
    EXPECT_EQ(none.v[2], 0.0f);

    // Texel centres stay clear of the edges, where two faces tie and the face could come back
    // different. The two functions use different units: for j = 3, 3.5 / 8 = 0.4375 goes in and
    // 3.5 texels come back.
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
    // The count covers all levels of six faces plus two extra entries. For face size 4 that is 6 *
    // (16 + 4 + 1) + 2 = 128, and the closed form gives (384 - 6) / 3 + 2 = 128 as well.
    EXPECT_EQ(GetEnvironmentEntryCount(1), 8);
    EXPECT_EQ(GetEnvironmentEntryCount(4), (24 * 16 - 6) / 3 + 2);
    for (uint32_t format : {0u, 1u})
    {
        std::vector<uint8_t> bytes = CubeEnvBuffer(8, format);
        auto* buffer = reinterpret_cast<LightingBuffer*>(bytes.data());
        // Face f holds f + 1, doubled in green, so the sums over the faces are 21 and 42. After
        // red of face 0 rises by 1, the root must show 22 / 6 in red, about 3.667, and 42 / 6 = 7
        // in green.
        std::vector<float> texels(24);
        for (int f = 0; f < 6; ++f)
            for (int c = 0; c < 4; ++c)
                texels[4 * f + c] = float(f + 1) * (c == 1 ? 2.0f : 1.0f);
        ASSERT_TRUE(UpdateEnvironmentBuffer(buffer, texels.data(), 1));
        // Second update with face 0 raised by 1 in red: change = 0.2126.
        texels[0] += 1.0f;
        ASSERT_TRUE(UpdateEnvironmentBuffer(buffer, texels.data(), 1));
        // Halves near 7 are about 0.004 apart, so format 1 needs a much wider tolerance than the
        // float format.
        const float tol = format == 0 ? 1e-6f : 5e-3f;
        // Component 3 holds the luminance change made by the latest update. Face 3 got the same
        // texel twice, so its change is 0 again, and the root holds the mean of six changes,
        // 0.2126 / 6 or about 0.035.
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
    // Entries are ordered by level: the 24 texels of the six faces at 0 to 23, one average per
    // face at 24 to 29, then the root at 30. Face 1 averages 4 to 7, giving 5.5, and the root
    // averages 0 to 23, giving 11.5.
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
    // Face size 1 needs 8 entries, so 9 is one too many. The non-zero fill makes even a write of
    // zeros visible.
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
    // Eight float entries need 128 bytes besides the header, so 64 cannot hold them although the
    // count is now right.
    reinterpret_cast<LightingBuffer*>(bytes.data())->byteSize = 64;
    EXPECT_FALSE(UpdateEnvironmentBuffer(reinterpret_cast<LightingBuffer*>(bytes.data()), texels.data(), 1));
    // This total runs from the start of the test: one report from the first refusal and two from
    // the three calls after it.
    EXPECT_EQ(ErrorCount(), 3);
    // Only the bytes behind the header are compared, because the test itself has changed
    // texelCount and byteSize.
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
    // Integer division below turns a texel number into its face: with source = 2, texel 5 gives 5
    // / 4 = 1 and so the value 2. Component 3 is left at 0, which the resampled texels must keep.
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
    // Without a transform the request keeps the identity set by InitCubeMapResampleRequest.
    if (transform)
        std::memcpy(request.transform, transform, sizeof(request.transform));
    request.outputScale = scale;
    // The face sizes must be set before this query. It answers -1 for sizes it does not accept,
    // and that cast to size_t would ask for an impossibly large vector.
    std::vector<uint8_t> work(size_t(GetResampleWorkSize(&request)));
    // The negative start value shows whether the call has stored a time, since the check below
    // wants zero or more.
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
        // The value expected in face 0 before scaling: 1 when nothing turns, and 3 after the turn,
        // because +y is face 2 and holds 2 + 1.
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
        // This picks the row just above the middle and the column just right of it: for a target
        // of 4, mid is 2 and the index is 1 * 4 + 2 = 6.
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
    // A target of 32 is a quarter of the source and is accepted, while 48 above is not. The size
    // comes to 3,145,728 bytes.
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
    // Each bad request starts as a copy of the good one with a single field spoiled, so the
    // refusal can come from that field alone.
    CubeMapResampleRequest bad = request;
    bad.targetFaces[5] = nullptr;
    EXPECT_FALSE(ResampleCubeMap(&bad, work.data(), &time));
    bad = request;
    bad.targetFaceSize = 3;
    EXPECT_FALSE(ResampleCubeMap(&bad, work.data(), &time));
    bad = request;
    bad.sourceFaceSize = 0;
    EXPECT_FALSE(ResampleCubeMap(&bad, work.data(), &time));
    // Everything in this call is valid except the work pointer, which is one byte off its
    // alignment.
    EXPECT_FALSE(ResampleCubeMap(&request, work.data() + 1, &time));
    bad = request;
    bad.targetFormat = 3;
    EXPECT_FALSE(ResampleCubeMap(&bad, work.data(), &time));
    // Seven refused resample calls give seven reports of kind 8, the warning kind. The two size
    // queries that answered -1 earlier therefore report nothing.
    EXPECT_EQ(Kinds(), std::vector<int32_t>(7, 8));
    // A refused call must not store a time either, so the start value is still there.
    EXPECT_EQ(time, 99);
    for (const auto& face : out)
        EXPECT_EQ(face, std::vector<uint8_t>(face.size(), 0xAB));
}

namespace
{
// A cube map whose index block lists `records` (x, row) texel records.
struct CubeMipFixture
{
    // Owns the index block's memory; the cube only points into it, so this vector must not be
    // resized once the constructor is done.
    std::vector<uint32_t> words;
    CubeMapCore cube;

    CubeMipFixture(uint32_t faceSize, const std::vector<std::pair<uint16_t, uint16_t>>& records)
    {
        // Twenty words make an 80-byte header, in which the code below fills the magic at 32, the
        // face size at 40 and the record count at 52. The records follow from byte 80 at four
        // bytes each, with four zero words left behind them.
        words.assign(20 + records.size() + 4, 0);
        uint8_t* b = reinterpret_cast<uint8_t*>(words.data());
        const uint32_t magic = uint32_t('Q') | uint32_t('X') << 8 | uint32_t('S') << 16 | uint32_t('I') << 24;
        std::memcpy(b + 32, &magic, 4);
        std::memcpy(b + 40, &faceSize, 4);
        const uint32_t count = uint32_t(records.size());
        std::memcpy(b + 52, &count, 4);
        for (size_t i = 0; i < records.size(); ++i)
        {
            const uint16_t xr[2] = {records[i].first, records[i].second};
            std::memcpy(b + 80 + 4 * i, xr, 4);
        }
        cube.indexBlock.data = words.data();
        cube.indexBlock.byteSize = int32_t(words.size() * 4);
        cube.indexBlock.blockType = 11;
    }
    // This body runs before the members are destroyed, so the cube no longer points at the
    // vector's memory when its own destruction starts.
    ~CubeMipFixture() { cube.indexBlock.data = nullptr; }
};

// Lists each texel of the six faces once, with the faces stacked along the row number: for n = 4,
// row 1 of face 2 is 2 * 4 + 1 = 9. The result has 6 * n * n records.
std::vector<std::pair<uint16_t, uint16_t>> CubeAllRecords(uint16_t n)
{
    std::vector<std::pair<uint16_t, uint16_t>> r;
    for (uint16_t f = 0; f < 6; ++f)
        for (uint16_t y = 0; y < n; ++y)
            for (uint16_t x = 0; x < n; ++x)
                r.push_back({x, uint16_t(f * n + y)});
    return r;
}

CubeDir CubeDecoded(const std::vector<uint8_t>& face, uint32_t format, int32_t index)
{
    const uint32_t size = GetEncodedTexelSize(format);
    // Formats with four-byte texels fill just the first word, so the second must start at zero.
    uint32_t w[2] = {0, 0};
    std::memcpy(w, face.data() + size_t(size) * index, size);
    CubeDir d{};
    EXPECT_TRUE(DecodeTexel(format, 0, w[0], w[1], d.v));
    return d;
}
} // namespace

TEST_F(EnvironmentCubeMapsTest, EncodedMipsReachOneTexelInEveryFormat)
{
    const int32_t n = 4;
    CubeMipFixture fixture(n, CubeAllRecords(n));
    for (uint32_t format : {0u, 2u, 4u, 5u, 6u})
    {
        const uint32_t size = GetEncodedTexelSize(format);
        // Room for the 4x4, 2x2 and 1x1 levels one after another, so level 1 starts at texel 16
        // and the last level is texel 20.
        std::vector<std::vector<uint8_t>> faces(6, std::vector<uint8_t>(size * (16 + 4 + 1), 0xAB));
        CubeMapOutputRequest request;
        InitCubeMapOutputRequest(&request);
        request.cubeMap = &fixture.cube;
        request.format = format;
        // The base level has to be encoded first, because the mips are built from the texels
        // already in the faces. Red runs from 0.25 to 1 and green from 0.125 to 0.75, so no
        // channel goes above 1.
        for (int f = 0; f < 6; ++f)
        {
            request.faces[f] = faces[f].data();
            // Face f: red rises along x, green is the face's own level.
            for (int i = 0; i < 16; ++i)
                EncodeOutputTexel(_mm_setr_ps(0.25f * float(1 + i % 4), 0.125f * float(f + 1), 0.5f, 0.0f),
                                  format, i, faces[f].data(), 0);
        }
        std::vector<uint8_t> work(size_t(GetCubeMapMipWorkSize(&request)));
        // 384 bytes: four texels of level 1 on six faces, at 16 bytes each.
        ASSERT_EQ(work.size(), 4u * 96u);
        ASSERT_TRUE(BuildEncodedCubeMapMips(&request, work.data()));
        // Each level is the encoding of the average of the decoded texels below.
        const auto roundTrip = [format](const float v[4])
        {
            std::vector<uint8_t> one(8, 0);
            EncodeOutputTexel(_mm_loadu_ps(v), format, 0, one.data(), 0);
            return CubeDecoded(one, format, 0);
        };
        for (int f = 0; f < 6; ++f)
        {
            float all[4] = {0, 0, 0, 0};
            float block[4] = {0, 0, 0, 0};
            for (int i = 0; i < 16; ++i)
            {
                const CubeDir d = CubeDecoded(faces[f], format, i);
                // Columns 2 and 3 of rows 0 and 1 are the four base texels beneath texel 1 of
                // level 1, the one read back as 16 + 1.
                const bool inBlock = (i % 4) >= 2 && i / 4 < 2;
                for (int c = 0; c < 4; ++c)
                {
                    all[c] += d.v[c] / 16.0f;
                    block[c] += inBlock ? d.v[c] / 4.0f : 0.0f;
                }
            }
            const CubeDir l1 = CubeDecoded(faces[f], format, 16 + 1);
            const CubeDir want1 = roundTrip(block);
            const CubeDir last = CubeDecoded(faces[f], format, 20);
            const CubeDir wantLast = roundTrip(all);
            // Sums in another order may land one 8-bit step apart.
            const float step = format == 0 ? 1e-3f : 1.5f / 255.0f;
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(l1.v[c], want1.v[c], step * (1 + want1.v[c])) << format << " face " << f;
                EXPECT_NEAR(last.v[c], wantLast.v[c], step * (1 + wantLast.v[c])) << format << " face " << f;
            }
            if (format == 0)
            {
                // Columns 2 and 3 hold red 0.75 and 1, whose mean is 0.875 = 0.25 * 3.5. Green is
                // constant over a face, so averaging leaves it unchanged down to the last level.
                EXPECT_NEAR(l1.v[0], 0.25f * 3.5f, 1e-3f);
                EXPECT_NEAR(last.v[1], 0.125f * float(f + 1), 1e-3f);
            }
        }
    }
    EXPECT_TRUE(Kinds().empty());
}

TEST_F(EnvironmentCubeMapsTest, EncodedMipsSkipRecordsOutsideTheFacesWithOneWarning)
{
    // The 24 valid records are followed by three bad ones. With two rows per face, rows 0 to 11
    // are valid, and row 13 gives 13 / 2 = 6, one past the last face.
    auto records = CubeAllRecords(2);
    records.push_back({2, 0});         // x past the face
    records.push_back({0, 6 * 2 + 1}); // face 6
    records.push_back({60000, 60000});
    CubeMipFixture fixture(2, records);
    std::vector<std::vector<uint8_t>> faces(6, std::vector<uint8_t>(8 * 5, 0));
    CubeMapOutputRequest request;
    InitCubeMapOutputRequest(&request);
    request.cubeMap = &fixture.cube;
    for (int f = 0; f < 6; ++f)
    {
        request.faces[f] = faces[f].data();
        for (int i = 0; i < 4; ++i)
            EncodeOutputTexel(_mm_set1_ps(1.0f), 0, i, faces[f].data(), 0);
    }
    // For face size 2 the only further level has one texel per face, so six times 16 bytes are
    // enough.
    alignas(16) uint8_t work[96];
    ASSERT_TRUE(BuildEncodedCubeMapMips(&request, work));
    // Three bad records share a single warning, and the call still succeeds. The averages below
    // stay exactly 1 because the skipped records add nothing to them.
    EXPECT_EQ(Kinds(), std::vector<int32_t>{8});
    for (int f = 0; f < 6; ++f)
        EXPECT_FLOAT_EQ(CubeDecoded(faces[f], 0, 4).v[0], 1.0f);
}

TEST_F(EnvironmentCubeMapsTest, OutputRequestChecksReportAndWriteNothing)
{
    CubeMipFixture fixture(2, CubeAllRecords(2));
    std::vector<std::vector<uint8_t>> faces(6, std::vector<uint8_t>(8 * 5, 0x5A));
    CubeMapOutputRequest good;
    InitCubeMapOutputRequest(&good);
    EXPECT_EQ(good.outputScale, 1.0f);
    good.cubeMap = &fixture.cube;
    for (int f = 0; f < 6; ++f)
        good.faces[f] = faces[f].data();
    alignas(16) uint8_t work[96];
    std::vector<uint8_t> bufferBytes(64, 0);
    auto* input = reinterpret_cast<LightingBuffer*>(bufferBytes.data());
    input->texelCount = 3; // the cube map has no nodes
    const LightingBuffer* inputs[1] = {input};

    // Each copy breaks one rule: no cube map, a missing face, a refused format, a refused channel
    // order for format 2, an input count without inputs, and an input whose texel count does not
    // match the cube map.
    std::vector<CubeMapOutputRequest> bad(6, good);
    bad[0].cubeMap = nullptr;
    bad[1].faces[3] = nullptr;
    bad[2].format = 3;
    bad[3].format = 2;
    bad[3].channelOrder = 2;
    bad[4].inputCount = 1;
    bad[5].inputs = inputs;
    bad[5].inputCount = 1;
    for (const CubeMapOutputRequest& r : bad)
        EXPECT_FALSE(BuildEncodedCubeMapMips(&r, work));
    EXPECT_FALSE(BuildEncodedCubeMapMips(&good, nullptr));
    EXPECT_FALSE(BuildEncodedCubeMapMips(static_cast<const CubeMapOutputRequest*>(nullptr), work));
    // This 8 is a number of errors, six bad requests plus two null arguments, not the report kind
    // 8 that other tests look for in Kinds().
    EXPECT_EQ(ErrorCount(), 8);
    for (const auto& face : faces)
        EXPECT_EQ(face, std::vector<uint8_t>(face.size(), 0x5A));
}
