#include "../CubemapSolveBuilder.h"
#include "KernelReports.h"

#include "lighting/kernels/CubemapSolve.h"
#include "lighting/kernels/OutputTexelEncoding.h"
#include "lighting/runtime/base/LightingThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace cubemap_solve_builder;
using lighting_data_builder::Buffer;
using lighting_data_builder::Id;
using lighting_data_builder::MakeFloatBuffer;
using lighting_data_builder::MakeHalfBuffer;

struct CubemapSolve : KernelReports
{
};

// A probe volume with its cells' coefficient storage.
struct VolumeStorage
{
    std::vector<std::array<float, 4>> coefficients;
    std::vector<ProbeVolumeCell> cells;
    CubemapSourceVolume volume{};
};
// Cells filled by fill(cell index, channel) -> (L0, L1x, L1y, L1z); the
// transform takes the unit cube onto itself.
template <class Fill>
std::unique_ptr<VolumeStorage> MakeVolume(int32_t x, int32_t y, int32_t z, const Fill& fill)
{
    auto v = std::make_unique<VolumeStorage>();
    const int32_t count = x * y * z;
    v->coefficients.resize(size_t(3 * count));
    v->cells.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        for (int ch = 0; ch < 3; ++ch)
        {
            v->coefficients[size_t(3 * i + ch)] = fill(i, ch);
            v->cells[size_t(i)].coefficients[ch] = v->coefficients[size_t(3 * i + ch)].data();
        }
    v->volume.cells = v->cells.data();
    v->volume.sizeX = x;
    v->volume.sizeY = y;
    v->volume.sizeZ = z;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(v->volume.transform, identity, sizeof identity);
    return v;
}

// Every input of the stage, random, for a block of several sources of every
// kind: texture encodings 0, 4, 5, 2, 6, one volume, one of encoding 3.
struct RandomScene
{
    explicit RandomScene(uint32_t seed, int32_t faceSize = 8) : rng(seed)
    {
        SolvePlan p;
        p.faceSize = faceSize;
        p.sourceCount = 7;
        std::uniform_int_distribution<int> count(0, 3);
        std::uniform_int_distribution<int> byte(0, 255);
        std::vector<int32_t> cells(size_t(6 * faceSize * faceSize));
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = int32_t(i);
        std::shuffle(cells.begin(), cells.end(), rng);
        size_t nextCell = 0;
        p.sourceRanges.push_back(0);
        p.groupRanges.push_back(0);
        p.clusterRanges.push_back(0);
        for (int32_t s = 0; s < p.sourceCount; ++s)
        {
            const int groups = s == 6 ? 0 : 1 + count(rng) % 2;
            for (int g = 0; g < groups; ++g)
            {
                const int clusters = 1 + count(rng) % 2;
                for (int c = 0; c < clusters; ++c)
                {
                    const int records = 1 + count(rng);
                    for (int r = 0; r < records && nextCell < cells.size(); ++r)
                    {
                        const int32_t cell = cells[nextCell++];
                        CubemapTexelRecord rec =
                            MakeRecord(uint16_t(cell % faceSize), uint16_t(cell / faceSize), uint16_t(rng()),
                                       uint16_t(rng()));
                        for (int i = 0; i < 3; ++i)
                        {
                            rec.boxPosition[i] = uint8_t(byte(rng));
                            rec.normal[i] = uint8_t(byte(rng));
                        }
                        p.records.push_back(rec);
                    }
                    p.clusterRanges.push_back(int32_t(p.records.size()));
                    const float lo = float(count(rng)) * 0.1f;
                    p.boxes.push_back({lo, lo, lo, 1, 0.9f, 0.8f, 1.0f, 1.0f});
                }
                p.groupRanges.push_back(int32_t(p.clusterRanges.size()) - 1);
            }
            p.sourceRanges.push_back(int32_t(p.groupRanges.size()) - 1);
        }
        const int32_t recordCount = int32_t(p.records.size());
        for (int32_t r = 0; r < recordCount; ++r)
            p.transparencyIndex.push_back(r % 5 == 0 ? -1 : r % 3);
        // Cube texels no source covers, up to 5 (the list is padded to 8).
        for (int i = 0; i < 5 && nextCell < cells.size(); ++i, ++nextCell)
            p.unsolved.push_back({uint16_t(cells[nextCell] % faceSize), uint16_t(cells[nextCell] / faceSize)});
        plan = p;
        data = BuildCubemapSolveData(p);

        const uint32_t kinds[5] = {0, 4, 5, 2, 6};
        for (int i = 0; i < 5; ++i)
            textures.push_back(MakeRandomTexture(rng, kinds[i], 3 + i, 2 + i, i == 1 ? 4 : 0));
        textures[3].texture.decodeRange = 2.0f;
        textures[4].texture.channelOrder = 0;
        textures.push_back(MakeRandomTexture(rng, 3, 2, 2));
        std::uniform_real_distribution<float> coefficient(-0.5f, 1.0f);
        volume = MakeVolume(2, 3, 2, [&](int32_t, int) {
            return std::array<float, 4>{1.0f + coefficient(rng), coefficient(rng) * 0.5f, coefficient(rng) * 0.5f,
                                        coefficient(rng) * 0.5f};
        });
        for (int i = 0; i < 5; ++i)
            texturePointers.push_back(&textures[size_t(i)].texture);
        texturePointers.push_back(nullptr);
        texturePointers.push_back(&textures[5].texture);
        volumePointers.assign(7, nullptr);
        volumePointers[5] = &volume->volume;

        albedo.resize(size_t(4 * 6 * faceSize * faceSize));
        emission.resize(albedo.size());
        for (size_t i = 0; i < albedo.size(); ++i)
        {
            albedo[i] = uint8_t(byte(rng));
            emission[i] = uint8_t(byte(rng));
        }
        std::uniform_real_distribution<float> layerValue(-1.0f, 2.0f);
        std::vector<std::vector<float>> floats;
        std::vector<std::vector<uint16_t>> halves;
        for (int32_t r = 0; r < recordCount; ++r)
        {
            floats.push_back({layerValue(rng), layerValue(rng), layerValue(rng), layerValue(rng)});
            const uint64_t h = texel_packing::PackHalf4(
                _mm_setr_ps(layerValue(rng), layerValue(rng), layerValue(rng), layerValue(rng)));
            std::vector<uint16_t> hv(4);
            std::memcpy(hv.data(), &h, 8);
            halves.push_back(hv);
        }
        layers.push_back(MakeFloatBuffer(Id(1), floats));
        layers.push_back(MakeHalfBuffer(Id(2), halves));
        layers.push_back(MakeFloatBuffer(Id(3), floats, 2));
        for (auto& l : layers)
            layerPointers.push_back(reinterpret_cast<const LightingBuffer*>(l.data()));
        transparencyStorage.push_back(MakeTransparency(0, {{0.5f, 1, 2, 3}, {-1, 0.25f, 8, 0}, {3, 3, 3, 3}}));
        transparencyStorage.push_back(MakeTransparency(1, {{1, 2, 3, 4}, {0.5f, 0.5f, 0.5f, 0.5f}, {7, 0, 1, 2}}));
        transparencyStorage.push_back(MakeTransparency(7, {}));
        for (int32_t s = 0; s < 7; ++s)
        {
            transparencyPointers.push_back(s % 2 == 0 ? transparencyStorage[size_t(s / 2 % 3)].get() : nullptr);
            everyTransparency.push_back(transparencyStorage[size_t(s % 3)].get());
        }
        for (int32_t r = 0; r < recordCount; ++r)
            transparencyBytes.push_back(uint8_t(byte(rng)));
    }

    // The context's inputs as variant bits 0 to 2 say (bit 0 clear: every
    // source has a transparency buffer).
    void Configure(CubemapSolveContext& c, int32_t variant, uint32_t encoding, bool withBytes = true) const
    {
        c.sourceTextures = texturePointers.data();
        c.sourceVolumes = volumePointers.data();
        c.encoding = encoding;
        c.channelOrder = encoding == 2 ? int32_t(variant & 1) : 1;
        c.outputScale = 0.75f;
        c.albedo = (variant & 4) ? nullptr : albedo.data();
        c.emission = (variant & 2) ? nullptr : emission.data();
        for (int i = 0; i < 4; ++i)
            c.emissionIntensity[i] = 0.5f + 0.25f * float(i);
        c.layers = layerPointers.data();
        c.layerCount = uint32_t(layerPointers.size());
        c.transparencyBuffers = (variant & 1) ? nullptr : everyTransparency.data();
        c.transparencyBytes = withBytes ? transparencyBytes.data() : nullptr;
    }

    std::mt19937 rng;
    SolvePlan plan;
    Block data;
    std::vector<RandomTexture> textures;
    std::unique_ptr<VolumeStorage> volume;
    std::vector<const CubemapSourceTexture*> texturePointers;
    std::vector<const CubemapSourceVolume*> volumePointers;
    std::vector<uint8_t> albedo, emission;
    std::vector<Buffer> layers;
    std::vector<const LightingBuffer*> layerPointers;
    std::vector<TransparencyStorage> transparencyStorage;
    std::vector<const CubemapTransparencyBuffer*> transparencyPointers;
    std::vector<const CubemapTransparencyBuffer*> everyTransparency;
    std::vector<uint8_t> transparencyBytes;
};

std::array<float, 4> DecodeFace(const SolveRig& rig, int face, int64_t index)
{
    const uint32_t bytes = FaceTexelBytes(rig.context.encoding);
    uint32_t words[2] = {0, 0};
    std::memcpy(words, rig.faces[face].data() + size_t(index) * bytes, bytes);
    alignas(16) float out[4];
    DecodeTexel(rig.context.encoding, rig.context.channelOrder, words[0], words[1], out);
    return {out[0], out[1], out[2], out[3]};
}

// Every kind's kernel of every variant against the reference stage on one
// random block: texture kinds byte for byte, the volume kind (whose look-up
// uses an estimated square root) within a tolerance, scratch likewise.
TEST_F(CubemapSolve, EveryKernelMatchesTheReferenceStage)
{
    const uint32_t encodings[5] = {0, 2, 4, 5, 6};
    for (uint32_t seed = 1; seed <= 3; ++seed)
    {
        RandomScene scene(seed);
        for (int32_t variant = 0; variant < 16; ++variant)
        {
            const uint32_t encoding = encodings[(seed + uint32_t(variant)) % 5];
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " variant " << variant << " encoding " << encoding);
            SolveRig kernels(scene.data, encoding), reference(scene.data, encoding);
            scene.Configure(kernels.context, variant, encoding, seed != 2);
            scene.Configure(reference.context, variant, encoding, seed != 2);
            for (int i = 0; i < 6; ++i)
                reference.context.faces[i] = reference.faces[i].data();
            cubemap_solve_kernels::DispatchState state{0};
            for (int32_t s = 0; s < scene.plan.sourceCount; ++s)
            {
                __m128* scratch = (variant & 8) ? nullptr : reinterpret_cast<__m128*>(kernels.scratch.data());
                cubemap_solve_kernels::kDispatchers[variant](&kernels.context, scratch, s, &state);
                RefSolveSource(reference.context, variant, s, (variant & 8) ? nullptr : reference.scratch.data());
            }
            EXPECT_EQ(state.damagedSources, 0);
            EXPECT_TRUE(kernels.GuardsKept());
            const int32_t n = scene.plan.faceSize;
            for (int32_t r = 0; r < int32_t(scene.plan.records.size()); ++r)
            {
                const CubemapTexelRecord& rec = scene.plan.records[size_t(r)];
                const int face = rec.stackedRow / n;
                const int64_t index = rec.column + n * (rec.stackedRow % n);
                const auto& pl = scene.plan;
                const int32_t volumeBegin = pl.clusterRanges[size_t(pl.groupRanges[size_t(pl.sourceRanges[5])])];
                const int32_t volumeEnd = pl.clusterRanges[size_t(pl.groupRanges[size_t(pl.sourceRanges[6])])];
                const bool volume = r >= volumeBegin && r < volumeEnd;
                const uint32_t bytes = FaceTexelBytes(encoding);
                if (!volume)
                {
                    EXPECT_EQ(0, std::memcmp(kernels.faces[face].data() + index * bytes,
                                             reference.faces[face].data() + index * bytes, bytes))
                        << "record " << r;
                    continue;
                }
                const auto a = DecodeFace(kernels, face, index), b = DecodeFace(reference, face, index);
                for (int i = 0; i < 4; ++i)
                    EXPECT_NEAR(a[size_t(i)], b[size_t(i)], 0.02f * std::max(1.0f, std::fabs(b[size_t(i)])))
                        << "record " << r << " lane " << i;
            }
            // Everything else keeps the guard pattern: the kernels write each
            // record's texel and nothing more.
            for (int face = 0; face < 6; ++face)
                for (size_t i = 0; i < kernels.faceBytes; ++i)
                    if (reference.faces[face][i] == kFaceGuardByte && kernels.faces[face][i] != kFaceGuardByte)
                        ADD_FAILURE() << "face " << face << " byte " << i << " written";
            for (size_t e = 0; e < kernels.scratch.size(); ++e)
                for (int i = 0; i < 4; ++i)
                    EXPECT_NEAR(kernels.scratch[e].f[i], reference.scratch[e].f[i],
                                0.02f * std::max(1.0f, std::fabs(reference.scratch[e].f[i])))
                        << "scratch " << e;
        }
    }
}

TEST_F(CubemapSolve, RecordCoordinatesReachFaceCubeAndScratchIndices)
{
    // faceSize 16, stacked row 37, column 3: face 2, row 5, face index 83,
    // cube index 595, scratch entry 145; three more records share the entry.
    std::vector<CubemapTexelRecord> records = {MakeRecord(3, 37), MakeRecord(2, 37), MakeRecord(2, 36),
                                               MakeRecord(3, 36)};
    SolveRig rig(BuildCubemapSolveData(SingleClusterPlan(16, records)), 0);
    auto texture = std::make_unique<RandomTexture>();
    texture->texels.assign(8, 0);
    const uint64_t one = texel_packing::PackHalf4(_mm_setr_ps(1, 2, 3, 4));
    std::memcpy(texture->texels.data(), &one, 8);
    texture->texture = CubemapSourceTexture{1, 1, 8, texture->texels.data(), 0, 1, 1.0f};
    const CubemapSourceTexture* textures[1] = {&texture->texture};
    std::vector<uint8_t> albedo(4 * 6 * 16 * 16, 255);
    albedo[4 * 595 + 0] = 0;
    rig.context.sourceTextures = textures;
    rig.context.albedo = albedo.data();
    cubemap_solve_kernels::DispatchState state{0};
    cubemap_solve_kernels::kDispatchers[3](&rig.context, reinterpret_cast<__m128*>(rig.scratch.data()), 0, &state);
    const auto texel = DecodeFace(rig, 2, 83);
    EXPECT_EQ(texel[0], 0.0f); // the albedo byte of cube index 595
    const float a = 255.0f * 255.0f * cubemap_solve::kByteProductK;
    EXPECT_FLOAT_EQ(texel[1], 2.0f * a);
    const auto entry = rig.Scratch(145);
    // Four records add q times each output.
    EXPECT_FLOAT_EQ(entry[1], 4.0f * 0.25f * 2.0f * a);
    EXPECT_FLOAT_EQ(entry[0], 3.0f * 0.25f * 1.0f * a);
    EXPECT_EQ(rig.Scratch(144)[0], 0.0f);
    EXPECT_EQ(rig.Scratch(146)[0], 0.0f);
    EXPECT_EQ(cubemap_solve::Log2FaceSize(0), 0);
    EXPECT_EQ(cubemap_solve::Log2FaceSize(1), 0);
    EXPECT_EQ(cubemap_solve::Log2FaceSize(16), 4);
}

// One record, variant 7 (mips, nothing else): the scratch entry holds q x O
// exactly, so O (the base radiance, lane 3 replaced by 1) reads back.
struct SampleProbe
{
    explicit SampleProbe(std::vector<CubemapTexelRecord> records, std::array<float, 8> box = {0, 0, 0, 1, 1, 1, 1, 1})
    {
        SolvePlan p = SingleClusterPlan(2, std::move(records));
        p.boxes = {box};
        rig = std::make_unique<SolveRig>(BuildCubemapSolveData(p), 0);
    }
    std::array<float, 4> Run(const CubemapSourceTexture* texture, const CubemapSourceVolume* volume)
    {
        for (auto& q : rig->scratch)
            q = Quad{{0, 0, 0, 0}};
        const CubemapSourceTexture* textures[1] = {texture};
        const CubemapSourceVolume* volumes[1] = {volume};
        rig->context.sourceTextures = textures;
        rig->context.sourceVolumes = volumes;
        cubemap_solve_kernels::DispatchState state{0};
        cubemap_solve_kernels::kDispatchers[7](&rig->context, reinterpret_cast<__m128*>(rig->scratch.data()), 0,
                                              &state);
        damaged += state.damagedSources;
        auto e = rig->Scratch(0);
        for (auto& v : e)
            v *= 4.0f;
        return e;
    }
    std::unique_ptr<SolveRig> rig;
    int32_t damaged = 0;
};

struct HalfTexture
{
    HalfTexture(int32_t w, int32_t h, int32_t pitch) : bytes(size_t(pitch) * size_t(h) + 8, 0xFF)
    {
        texture = CubemapSourceTexture{w, h, pitch, bytes.data(), 0, 1, 1.0f};
    }
    void Set(int32_t x, int32_t y, std::array<float, 4> v)
    {
        const uint64_t h = texel_packing::PackHalf4(_mm_loadu_ps(v.data()));
        std::memcpy(bytes.data() + size_t(y) * size_t(texture.rowPitch) + 8 * size_t(x), &h, 8);
    }
    std::vector<uint8_t> bytes;
    CubemapSourceTexture texture;
};

TEST_F(CubemapSolve, FloatTextureSamplingClampsAndBlends)
{
    // A 4 x 2 texture whose texel (x, y) holds x + 10 y; the row pitch leaves
    // 8 unread bytes (0xFF, a NaN) after each row.
    HalfTexture t(4, 2, 40);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            t.Set(x, y, {float(x + 10 * y), 1, 0, 0.5f});
    struct Case
    {
        uint16_t u, v;
        float expected;
    };
    const float n16 = lighting_kernels::kPositionScaleN16;
    const float x32768 = float(32768) * n16 * 4.0f - 0.5f;
    const Case cases[] = {
        {0, 0, 0.0f},                                   // -0.5 raised to 0: column 0 alone
        {32768, 0, x32768},                             // about 1.5: columns 1 and 2
        {65535, 0, 3.0f},                               // the last column: no horizontal blend
        {65535, 65535, 13.0f},                          // the last texel
        {0, 32768, 10.0f * (float(32768) * n16 * 2.0f - 0.5f)}, // only vertically
    };
    for (const Case& c : cases)
    {
        SampleProbe probe({MakeRecord(0, 0, c.u, c.v)});
        const auto b = probe.Run(&t.texture, nullptr);
        EXPECT_NEAR(b[0], c.expected, 1e-5f) << c.u << " " << c.v;
        EXPECT_FLOAT_EQ(b[1], 1.0f);
    }
    // sourceU 65535 stays in the last column for every width: only the last
    // texel holds 1, so any other tap would lower the sample.
    for (int32_t width = 1; width <= (1 << 14); width *= 2)
        for (int32_t w : {width, width + 1})
        {
            HalfTexture wide(w, 1, 8 * w);
            for (int32_t x = 0; x < w; ++x)
                wide.Set(x, 0, {x == w - 1 ? 1.0f : 0.0f, 0, 0, 0});
            SampleProbe probe({MakeRecord(0, 0, 65535, 0)});
            EXPECT_EQ(probe.Run(&wide.texture, nullptr)[0], 1.0f) << "width " << w;
        }
}

TEST_F(CubemapSolve, FloatTextureKindsDecodeTheirTexels)
{
    // Half: +infinity and the smallest subnormal pass exactly (the other
    // taps are finite and weigh 0).
    HalfTexture h(2, 2, 16);
    std::memset(h.bytes.data(), 0, h.bytes.size());
    const uint16_t bits[4] = {0x7C00, 0x0001, 0x8000, 0x3C00};
    std::memcpy(h.bytes.data(), bits, 8);
    SampleProbe probe({MakeRecord(0, 0, 0, 0)});
    const auto b = probe.Run(&h.texture, nullptr);
    EXPECT_EQ(b[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(b[1], std::ldexp(1.0f, -24));
    EXPECT_EQ(b[2], 0.0f);
    {
        HalfTexture rows(1, 4, 12);
        for (int i = 0; i < 5; ++i)
        {
            const uint64_t v = texel_packing::PackHalf4(_mm_set1_ps(float(i)));
            std::memcpy(rows.bytes.data() + 8 * i, &v, 8);
        }
        // Row 3 of a 12-byte pitch with 8-byte texels is element
        // (3 * 12) / 8 = 4, not 3.
        SampleProbe last({MakeRecord(0, 0, 0, 65535)});
        EXPECT_EQ(last.Run(&rows.texture, nullptr)[0], 4.0f);
    }

    // The packed kinds: channel 3 is 0 (the stage then puts 1 there) and the
    // decoded value is DecodeTexel's.
    for (uint32_t encoding : {4u, 5u})
    {
        std::vector<uint8_t> bytes(4);
        const __m128 colour = _mm_setr_ps(0.5f, 2.0f, 0.125f, 9.0f);
        const uint32_t word = encoding == 4 ? texel_packing::PackR11G11B10(colour) : texel_packing::PackRgb9E5(colour);
        std::memcpy(bytes.data(), &word, 4);
        const CubemapSourceTexture t{1, 1, 4, bytes.data(), encoding, 0, 1.0f};
        alignas(16) float d[4];
        DecodeTexel(encoding, 0, word, 0, d);
        const auto s = probe.Run(&t, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(s[size_t(i)], d[i]) << encoding;
        EXPECT_EQ(d[3], 0.0f);
    }

    // Every binary16 value converts exactly, as the scalar conversion does.
    std::vector<uint8_t> all(65536 * 8);
    for (uint32_t v = 0; v < 65536; ++v)
    {
        const uint16_t q[4] = {uint16_t(v), uint16_t(v), uint16_t(v), uint16_t(v)};
        std::memcpy(all.data() + 8 * v, q, 8);
    }
    std::vector<uint8_t> square(2 * 16, 0);
    const CubemapSourceTexture one{2, 2, 16, square.data(), 0, 1, 1.0f};
    for (uint32_t v = 0; v < 65536; ++v)
    {
        std::memcpy(square.data(), all.data() + 8 * v, 8);
        const float got = probe.Run(&one, nullptr)[0];
        const float want = HalfBitsToFloat(uint16_t(v));
        if (std::isnan(want))
            ASSERT_TRUE(std::isnan(got)) << v;
        else
            ASSERT_EQ(got, want) << v;
    }
}
} // namespace
