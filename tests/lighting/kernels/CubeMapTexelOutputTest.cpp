/*
 * Renders rows of a tiny cube map and compares the texels with colours worked out beside the
 * kernel. TexelIndexFixture lays out the index block, two lighting inputs, a light volume and the
 * material colours, and fills a request with pointers to them. A row picks nodes, a node picks
 * texel records, and a record says where in which face the colour goes; a half-size level is
 * summed up along the way. The tests cover the plain form, the form blended with a history, and
 * inputs that are refused or skipped. Untouched output is recognised by its 0xAB fill.
 */
#include "lighting/kernels/CubeMapTexelOutput.h"

#include "KernelReports.h"
#include "lighting/kernels/OutputTexelEncoding.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

namespace
{
using CubeMapTexelOutputTest = KernelReports;

constexpr int32_t kTexelFaceSize = 2;

// Binary16 bits of a positive value that half precision holds exactly, or 0.
uint16_t CubeTexelHalfBits(float v)
{
    if (v == 0.0f)
        return 0;
    // frexp gives v = m * 2^e with m from 0.5 up to 1, so 2m - 1 is the fraction and e - 1 the
    // exponent before the bias of 15. For 1.5, m is 0.75 and e is 1, which gives 0x3C00 | 512 =
    // 0x3E00. Values below 2^-14 would need the subnormal form and do not fit this formula.
    int e = 0;
    const float m = std::frexp(v, &e);
    return uint16_t(((e - 1 + 15) << 10) | int((2.0f * m - 1.0f) * 1024.0f));
}

// Face size 2, two nodes on two rows: node 0 lights texels 0 and 1 (face 0
// at (1, 0), face 2 at (0, 1)), node 1 texel 2 (face 5 at (1, 1)). Node 1
// has history entry 1; node 0 none.
struct TexelIndexFixture
{
    std::vector<uint32_t> words;
    CubeMapCore cube;
    std::vector<uint8_t> albedo{200, 100, 50, 255, 255, 255, 255, 128, 10, 20, 30, 102};
    std::vector<uint8_t> emission{0, 0, 0, 0, 255, 0, 0, 255, 0, 51, 0, 255};
    std::vector<std::vector<uint8_t>> faces;
    // One four-lane cell per face, as a face of size 2 halves to 1 by 1.
    std::vector<float> half = std::vector<float>(6 * 4, 0.0f);
    std::vector<uint8_t> floatInput, halfInput;
    const LightingBuffer* inputs[2] = {};
    float cell[12] = {0.3f, 0.0f, 0.0f, 0.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f};
    LightVolume volume{};
    // Points at the fixture's own members, so a fixture must stay where it was built. In return, a
    // test can change a member afterwards and the kernel sees it.
    CubeMapOutputRequest request;

    TexelIndexFixture()
    {
        // The block comes to 20 + 8 + 4 + 3 + 3 + 2 = 40 words. The row and node tables have one
        // entry more than they have rows or nodes, which holds the end of the last range.
        const uint32_t nodes = 2, texels = 3, rows = 2;
        // Header, node records, 4 padded texel records, then the row, node and history tables.
        words.assign(20 + 4 * nodes + 4 + (rows + 1) + (nodes + 1) + nodes, 0);
        uint8_t* b = reinterpret_cast<uint8_t*>(words.data());
        const float box[8] = {0, 0, 0, 0, 10, 10, 10, 0};
        std::memcpy(b, box, sizeof(box));
        const uint32_t magic = uint32_t('Q') | uint32_t('X') << 8 | uint32_t('S') << 16 | uint32_t('I') << 24;
        // Pairs of byte offset and value for the header fields this block needs.
        const uint32_t header[][2] = {{32, magic}, {40, kTexelFaceSize}, {48, nodes}, {52, texels}, {56, rows}};
        for (const auto& h : header)
            std::memcpy(b + h[0], &h[1], 4);
        const uint8_t points[2][8] = {{10, 20, 30, 0, 255, 128, 128, 0}, {200, 100, 0, 0, 128, 255, 128, 0}};
        for (uint32_t n = 0; n < nodes; ++n)
            std::memcpy(b + 80 + 16 * n, points[n], 8);
        // The second number counts lines through the faces stacked on each other, face * 2 + y.
        // Face 5 at (1, 1) is therefore {1, 11}.
        const uint16_t records[3][2] = {{1, 0}, {0, 2 * 2 + 1}, {1, 5 * 2 + 1}};
        std::memcpy(b + 80 + 16 * nodes, records, sizeof(records));
        // The tables start behind four texel records, not three, because the records are padded to
        // a multiple of four.
        uint32_t* tables = words.data() + 20 + 4 * nodes + 4;
        // Three tables in a row. 0, 1, 2 gives row 0 node 0 and row 1 node 1; 0, 2, 3 gives node 0
        // texels 0 and 1 and node 1 texel 2. The last two are the history entries, where
        // 0xFFFFFFFF means none.
        const uint32_t values[] = {0, 1, 2, 0, 2, 3, 0xFFFFFFFFu, 1};
        std::memcpy(tables, values, sizeof(values));
        cube.indexBlock.data = words.data();
        cube.indexBlock.byteSize = int32_t(words.size() * 4);
        cube.indexBlock.blockType = 11;

        // A face has four texels of 8 bytes; the fifth 8 bytes stay at 0xAB unless something
        // writes past the end.
        faces.assign(6, std::vector<uint8_t>(8 * 5, 0xAB));
        floatInput.assign(32 + 2 * 16, 0);
        halfInput.assign(32 + 2 * 8, 0);
        auto* f = reinterpret_cast<LightingBuffer*>(floatInput.data());
        f->texelCount = 2;
        f->texelFormat = 0;
        // Inputs are added up per node. With the half-precision input below, node 0 gets 0.5 +
        // 0.5, 0.25 + 0.25, 0.125 + 0 and 9 + 1, the first line of sums in Expected.
        const float fv[8] = {0.5f, 0.25f, 0.125f, 9.0f, 1.0f, 2.0f, 3.0f, 9.0f};
        std::memcpy(f->Texels(), fv, sizeof(fv));
        auto* h = reinterpret_cast<LightingBuffer*>(halfInput.data());
        h->texelCount = 2;
        h->texelFormat = 1;
        const uint16_t hv[8] = {CubeTexelHalfBits(0.5f), CubeTexelHalfBits(0.25f), CubeTexelHalfBits(0.0f), CubeTexelHalfBits(1.0f),
                                CubeTexelHalfBits(0.0f), CubeTexelHalfBits(1.0f), CubeTexelHalfBits(0.0f), CubeTexelHalfBits(1.0f)};
        std::memcpy(h->Texels(), hv, sizeof(hv));
        inputs[0] = f;
        inputs[1] = h;

        volume.sizeX = volume.sizeY = volume.sizeZ = 1;
        volume.transform[0] = volume.transform[5] = volume.transform[10] = volume.transform[15] = 1.0f;
        volume.cells = cell;

        // Comes before the assignments, which replace only some of the defaults; the other
        // emission scales, for example, are left as this call set them.
        InitCubeMapOutputRequest(&request);
        request.cubeMap = &cube;
        request.format = 0;
        request.outputScale = 2.0f;
        for (int i = 0; i < 6; ++i)
            request.faces[i] = faces[size_t(i)].data();
        request.inputs = inputs;
        request.inputCount = 2;
        request.albedo = albedo.data();
        request.emission = emission.data();
        request.emissionScale[1] = 4.0f;
    }
    ~TexelIndexFixture() { cube.indexBlock.data = nullptr; }

    // The colour before the output scale, as the formula gives it.
    std::vector<float> Expected(int node, int texel) const
    {
        float lit[4];
        // The volume's share comes from the kernel's own sampler, so these tests check how it is
        // combined, not the sampling itself.
        _mm_storeu_ps(lit, SampleLightVolume(volume, static_cast<const uint8_t*>(cube.indexBlock.data) + 80 + 16 * node,
                                             static_cast<const float*>(cube.indexBlock.data)));
        const float sums[2][4] = {{1.0f, 0.5f, 0.125f, 10.0f}, {1.0f, 3.0f, 3.0f, 10.0f}};
        std::vector<float> c(4);
        for (int l = 0; l < 4; ++l)
        {
            // Albedo is squared after scaling to 0 to 1. Emission is its channel times its fourth
            // byte: for texel 2, green is 51 * 255 / 255^2 = 0.2, and the scale of 4 makes it 0.8.
            const float a = float(albedo[size_t(4 * texel + l)]) * float(albedo[size_t(4 * texel + l)]) / (255.0f * 255.0f);
            const float e = float(emission[size_t(4 * texel + 3)]) * float(emission[size_t(4 * texel + l)]) /
                            (255.0f * 255.0f) * request.emissionScale[l];
            c[size_t(l)] = (lit[l] + sums[node][l]) * a + e;
        }
        return c;
    }
    std::vector<float> Texel(int face, int index) const
    {
        uint32_t w[2];
        std::memcpy(w, faces[size_t(face)].data() + 8 * index, 8);
        std::vector<float> v(4);
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(DecodeTexel(0, 0, w[0], w[1], v.data()));
        return v;
    }
};

void ExpectCubeTexelNear(const std::vector<float>& got, const std::vector<float>& want, const char* what)
{
    // The relative part allows for the precision lost in encoding; the absolute part keeps a
    // wanted value of 0 from demanding an exact match.
    for (size_t l = 0; l < 4; ++l)
        EXPECT_NEAR(got[l], want[l], std::fabs(want[l]) * 2e-3f + 1e-4f) << what << " lane " << l;
}
} // namespace

TEST_F(CubeMapTexelOutputTest, EachTexelOfTheRowGetsItsNodesLightingTimesItsMaterialInItsFace)
{
    TexelIndexFixture fx;
    // Row 0 without history, history count, precision or coverage, none of which the plain form
    // needs here.
    CubeMapTexelRow row{0, nullptr, 0, 0, nullptr};
    ASSERT_TRUE(WriteCubeMapTexels(&fx.request, &fx.volume, fx.half.data(), &row));
    EXPECT_EQ(ErrorCount(), 0);
    // The index within a face is y * 2 + x: (1, 0) is 1 and (0, 1) is 2.
    for (const auto& [texel, face, index] : {std::tuple{0, 0, 1}, std::tuple{1, 2, 2}})
    {
        std::vector<float> want = fx.Expected(0, texel);
        // The output scale applies to the three colour lanes; the fourth is replaced below and
        // stays unscaled.
        for (int l = 0; l < 3; ++l)
            want[size_t(l)] *= 2.0f;
        // The fourth lane is the albedo's.
        want[3] = float(fx.albedo[size_t(4 * texel + 3)]) * float(fx.albedo[size_t(4 * texel + 3)]) / (255.0f * 255.0f);
        ExpectCubeTexelNear(fx.Texel(face, index), want, "texel");
        // A quarter of it lands in the half-size cell of its face.
        std::vector<float> cell(fx.half.begin() + 4 * face, fx.half.begin() + 4 * face + 4);
        // Four texels share the one cell of the half level, and only one per face is lit in this
        // row, so the cell holds a quarter of its colour.
        for (float& w : want)
            w *= 0.25f;
        ExpectCubeTexelNear(cell, want, "half level");
    }
    // Node 1's texel is on another row: face 5 is untouched.
    EXPECT_EQ(fx.faces[5], std::vector<uint8_t>(40, 0xAB));
    EXPECT_EQ(fx.half[20], 0.0f);
}

TEST_F(CubeMapTexelOutputTest, TheBlendedFormMixesInThePreviousValueByAlbedoAndCoverage)
{
    struct Case
    {
        bool coverage;
        int32_t precision;
    };
    for (const Case c : {Case{false, 0}, Case{true, 0}, Case{true, 1}})
    {
        // A new fixture per case, since the half level and the faces are written by each run.
        TexelIndexFixture fx;
        // Header, entry 0 unused, entry 1 node 1's previous value.
        std::vector<uint8_t> history(64 + 2 * 16, 0);
        const float previous[4] = {0.5f, 1.5f, 0.25f, 7.0f};
        // An entry takes 16 bytes in full precision and 8 in half, so entry 1 starts at 64 + 16 or
        // 64 + 8.
        if (c.precision == 0)
            std::memcpy(history.data() + 64 + 16, previous, 16);
        else
            for (int l = 0; l < 4; ++l)
            {
                const uint16_t h = CubeTexelHalfBits(previous[l]);
                std::memcpy(history.data() + 64 + 8 + 2 * l, &h, 2);
            }
        const uint8_t coverage[2] = {0, 51};
        CubeMapTexelRow row{1, history.data(), 2, c.precision, c.coverage ? coverage : nullptr};
        ASSERT_TRUE(WriteCubeMapTexelsBlended(&fx.request, &fx.volume, fx.half.data(), &row));
        const std::vector<float> fresh = fx.Expected(1, 2);
        // The share of the new colour. The fourth albedo byte of texel 2 gives (102 / 255)^2 =
        // 0.16, and a coverage of 51 / 255 = 0.2 lowers it to 0.16 * 0.8 = 0.128. The previous
        // value gets the rest.
        const float v = (102.0f * 102.0f / (255.0f * 255.0f)) * (1.0f - (c.coverage ? 0.2f : 0.0f));
        std::vector<float> want(4);
        for (int l = 0; l < 3; ++l)
            want[size_t(l)] = (fresh[size_t(l)] * v + (1.0f - v) * previous[l]) * 2.0f;
        // Unlike in the plain form, the fourth lane does not follow the albedo here.
        want[3] = 2.0f;
        ExpectCubeTexelNear(fx.Texel(5, 3), want, c.coverage ? "with coverage" : "without coverage");
    }

    // A node without a previous value is written as the plain form writes it.
    TexelIndexFixture plain, blended;
    std::vector<uint8_t> history(64 + 16, 0);
    // Node 0 has no history entry, so the empty history given with this row must not darken its
    // texels.
    CubeMapTexelRow row{0, history.data(), 1, 0, nullptr};
    ASSERT_TRUE(WriteCubeMapTexels(&plain.request, &plain.volume, plain.half.data(), &row));
    ASSERT_TRUE(WriteCubeMapTexelsBlended(&blended.request, &blended.volume, blended.half.data(), &row));
    EXPECT_EQ(plain.faces, blended.faces);
}

TEST_F(CubeMapTexelOutputTest, UnusableRowsTablesOrMaterialsReportOnceAndWriteNothing)
{
    std::vector<uint8_t> history(64 + 32, 0);
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; they change the
        // fixture or the row they are given.
        void (*spoil)(TexelIndexFixture&, CubeMapTexelRow&);
        bool blended;
    };
    // The index-block cases break one limit each: four bytes less cut off the last history entry,
    // a row end of 3 passes the two nodes, and a texel end of 4 passes the three records.
    const Case cases[] = {
        {"row past the last", [](TexelIndexFixture&, CubeMapTexelRow& r) { r.row = 2; }, false},
        {"negative row", [](TexelIndexFixture&, CubeMapTexelRow& r) { r.row = -1; }, false},
        {"tables cut off", [](TexelIndexFixture& f, CubeMapTexelRow&) { f.cube.indexBlock.byteSize -= 4; }, false},
        {"row nodes past the records",
         [](TexelIndexFixture& f, CubeMapTexelRow&) { f.words[20 + 8 + 4 + 1] = 3; }, false},
        {"node texels past the records",
         [](TexelIndexFixture& f, CubeMapTexelRow&) { f.words[20 + 8 + 4 + 3 + 1] = 4; }, false},
        {"no albedo", [](TexelIndexFixture& f, CubeMapTexelRow&) { f.request.albedo = nullptr; }, false},
        {"no volume", [](TexelIndexFixture& f, CubeMapTexelRow&) { f.volume.cells = nullptr; }, false},
        {"input of another node count",
         [](TexelIndexFixture& f, CubeMapTexelRow&) { reinterpret_cast<LightingBuffer*>(f.floatInput.data())->texelCount = 3; },
         false},
        {"no history", [](TexelIndexFixture&, CubeMapTexelRow& r) { r.history = nullptr; }, true},
        {"history precision", [](TexelIndexFixture&, CubeMapTexelRow& r) { r.historyPrecision = 2; }, true},
    };
    for (const Case& c : cases)
    {
        TexelIndexFixture fx;
        // Carries a usable history from the start, so the blended cases fail only through what
        // spoil changes.
        CubeMapTexelRow row{0, history.data(), 2, 0, nullptr};
        c.spoil(fx, row);
        Kinds().clear();
        const bool done = c.blended ? WriteCubeMapTexelsBlended(&fx.request, &fx.volume, fx.half.data(), &row)
                                    : WriteCubeMapTexels(&fx.request, &fx.volume, fx.half.data(), &row);
        EXPECT_FALSE(done) << c.what;
        EXPECT_EQ(ErrorCount(), 1) << c.what;
        for (const auto& face : fx.faces)
            EXPECT_EQ(face, std::vector<uint8_t>(40, 0xAB)) << c.what;
    }

    // A history entry beyond the buffer and a texel record outside the faces
    // are skipped with one warning; the rest is written.
    TexelIndexFixture fx;
    // Node 1 asks for entry 1, but the row now claims just one entry, so its only texel is
    // skipped. The call still answers true.
    CubeMapTexelRow row{1, history.data(), 1, 0, nullptr};
    Kinds().clear();
    EXPECT_TRUE(WriteCubeMapTexelsBlended(&fx.request, &fx.volume, fx.half.data(), &row));
    EXPECT_EQ(fx.faces[5], std::vector<uint8_t>(40, 0xAB));
    EXPECT_EQ(Kinds(), std::vector<int32_t>{8});
    // x = 2 lies outside a face of size 2. The record of texel 0 is at byte 80 + 32, behind the
    // two node records.
    uint16_t outside[2] = {2, 0};
    std::memcpy(reinterpret_cast<uint8_t*>(fx.words.data()) + 80 + 32, outside, 4);
    row.row = 0;
    Kinds().clear();
    EXPECT_TRUE(WriteCubeMapTexels(&fx.request, &fx.volume, fx.half.data(), &row));
    EXPECT_EQ(Kinds(), std::vector<int32_t>{8});
    EXPECT_NE(fx.faces[2], std::vector<uint8_t>(40, 0xAB)) << "texel 1 is still written";
}
