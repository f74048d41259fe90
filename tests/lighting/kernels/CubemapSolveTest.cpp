/*
 * Tests the cube map solve from single texture samples up to whole SolveCubemap calls. Some tests
 * call kDispatchers for one source at a time, which leaves out the checks, the clearing and the
 * mip chain; others go through SolveCubemap to cover those. The dispatcher index is a set of bits
 * that switch inputs off: bit 0 transparency, bit 1 emission, bit 2 albedo, bit 3 mips. Kernels
 * add a quarter of each solved texel to the scratch entry of its 2 x 2 block, which lets
 * SampleProbe read results before they are encoded.
 */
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
    // Both vectors get their final size before an address is taken. Growing one later would leave
    // the pointers in the cells or in the volume dangling.
    v->coefficients.resize(size_t(3 * count));
    v->cells.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        for (int ch = 0; ch < 3; ++ch)
        {
            // Channel ch of cell i is stored at 3 x i + ch. fill is called in this order, which
            // matters when it draws random numbers.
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
    // The order of the random draws is part of the scene: an extra draw in the middle changes
    // everything after it for the same seed.
    explicit RandomScene(uint32_t seed, int32_t faceSize = 8) : rng(seed)
    {
        SolvePlan p;
        p.faceSize = faceSize;
        p.sourceCount = 7;
        std::uniform_int_distribution<int> count(0, 3);
        std::uniform_int_distribution<int> byte(0, 255);
        // A shuffled list of all 6 x n x n cells hands every record a cell of its own. Otherwise
        // two records could write one texel, and the result would depend on the order of the
        // sources.
        std::vector<int32_t> cells(size_t(6 * faceSize * faceSize));
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = int32_t(i);
        std::shuffle(cells.begin(), cells.end(), rng);
        size_t nextCell = 0;
        // Each range table starts with 0 and gains one end value per item, so item i covers the
        // entries from table[i] up to but not including table[i + 1]. Sources select groups,
        // groups select clusters and clusters select records.
        p.sourceRanges.push_back(0);
        p.groupRanges.push_back(0);
        p.clusterRanges.push_back(0);
        for (int32_t s = 0; s < p.sourceCount; ++s)
        {
            // Source 6 gets no groups and so an empty range. The others have 1 or 2 groups of 1 or
            // 2 clusters with 1 to 4 records, at most 96 in all, which leaves plenty of the 384
            // cells of an 8 x 8 cube for the unsolved list.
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
                    // lo is 0, 0.1, 0.2 or 0.3, which keeps the low corner of the box below the
                    // high corner on each axis.
                    const float lo = float(count(rng)) * 0.1f;
                    p.boxes.push_back({lo, lo, lo, 1, 0.9f, 0.8f, 1.0f, 1.0f});
                }
                // The table already holds its leading 0, so its size minus 1 is the number of
                // clusters so far. After a first group of two clusters it has 3 entries, and the
                // group ends at 2.
                p.groupRanges.push_back(int32_t(p.clusterRanges.size()) - 1);
            }
            p.sourceRanges.push_back(int32_t(p.groupRanges.size()) - 1);
        }
        const int32_t recordCount = int32_t(p.records.size());
        // Records 0, 5, 10 and so on get -1 and are not blended. The others pick texel 0, 1 or 2,
        // which matches the three texels of the first two transparency buffers below.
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
        // Addresses are taken after the last push_back, because a growing vector moves its
        // elements. The same order is kept below for layers and transparencyStorage.
        for (int i = 0; i < 5; ++i)
            texturePointers.push_back(&textures[size_t(i)].texture);
        // Source 5 has no texture and gets a volume in its place; source 6 has the texture of
        // encoding 3.
        texturePointers.push_back(nullptr);
        texturePointers.push_back(&textures[5].texture);
        volumePointers.assign(7, nullptr);
        volumePointers[5] = &volume->volume;

        // Four bytes for each texel of the cube, indexed by stackedRow x faceSize + column: 1536
        // bytes for face size 8.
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
        // One layer texel per record, since SolveCubemap refuses a layer of another size.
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
        // The context borrows pointers into the scene, so the scene must outlive it. Bit 3 is not
        // looked at here; the caller expresses it by passing no scratch.
        c.sourceTextures = texturePointers.data();
        c.sourceVolumes = volumePointers.data();
        c.encoding = encoding;
        // Encoding 2 runs with both channel orders as bit 0 changes, and the other encodings stay
        // at order 1.
        c.channelOrder = encoding == 2 ? int32_t(variant & 1) : 1;
        c.outputScale = 0.75f;
        c.albedo = (variant & 4) ? nullptr : albedo.data();
        c.emission = (variant & 2) ? nullptr : emission.data();
        for (int i = 0; i < 4; ++i)
            c.emissionIntensity[i] = 0.5f + 0.25f * float(i);
        c.layers = layerPointers.data();
        c.layerCount = uint32_t(layerPointers.size());
        c.transparencyBuffers = (variant & 1) ? nullptr : everyTransparency.data();
        // The buffers may be present while this is null, so the blended path has to work without
        // bytes too.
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
    // The second word stays 0 when a texel has 4 bytes. The index counts texels and may point past
    // level 0 into the mip levels.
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
            // Adding the seed shifts the pairing, so a variant meets another encoding with each
            // seed: variant 0 uses encodings 2, 4 and 5 for seeds 1, 2 and 3.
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
                // Bit 3 stands for a solve without mips. Neither side gets a scratch then, and the
                // comparison of the scratch at the end sees the starting values.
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
                // Follows the three range tables from source 5 down to its first record; the start
                // of source 6 gives the end. The records of a source are contiguous, so one
                // interval is enough.
                const int32_t volumeBegin = pl.clusterRanges[size_t(pl.groupRanges[size_t(pl.sourceRanges[5])])];
                const int32_t volumeEnd = pl.clusterRanges[size_t(pl.groupRanges[size_t(pl.sourceRanges[6])])];
                const bool volume = r >= volumeBegin && r < volumeEnd;
                const uint32_t bytes = FaceTexelBytes(encoding);
                if (!volume)
                {
                    // Bytes have to be equal here, so the texture kernels and the reference must
                    // round alike, step by step.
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
            // Volume texels add to the same entries as texture texels, so the whole scratch is
            // held to the wider volume tolerance.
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
    // 37 / 16 = 2 is the face and 37 % 16 = 5 the row, so the face index is 5 x 16 + 3 = 83 and
    // the cube index 37 x 16 + 3 = 595. The scratch counts 2 x 2 blocks, 8 to a row: 37 / 2 = 18
    // and 3 / 2 = 1 give 18 x 8 + 1 = 145.
    SolveRig rig(BuildCubemapSolveData(SingleClusterPlan(16, records)), 0);
    auto texture = std::make_unique<RandomTexture>();
    texture->texels.assign(8, 0);
    const uint64_t one = texel_packing::PackHalf4(_mm_setr_ps(1, 2, 3, 4));
    std::memcpy(texture->texels.data(), &one, 8);
    texture->texture = CubemapSourceTexture{1, 1, 8, texture->texels.data(), 0, 1, 1.0f};
    const CubemapSourceTexture* textures[1] = {&texture->texture};
    std::vector<uint8_t> albedo(4 * 6 * 16 * 16, 255);
    // One albedo byte is zero and the rest are 255, so a kernel that looked up the albedo with the
    // face index 83 would give a non-zero channel 0.
    albedo[4 * 595 + 0] = 0;
    rig.context.sourceTextures = textures;
    rig.context.albedo = albedo.data();
    cubemap_solve_kernels::DispatchState state{0};
    // Variant 3 has bits 0 and 1 set: albedo and mips stay on, transparency and emission are off.
    cubemap_solve_kernels::kDispatchers[3](&rig.context, reinterpret_cast<__m128*>(rig.scratch.data()), 0, &state);
    const auto texel = DecodeFace(rig, 2, 83);
    EXPECT_EQ(texel[0], 0.0f); // the albedo byte of cube index 595
    const float a = 255.0f * 255.0f * cubemap_solve::kByteProductK;
    EXPECT_FLOAT_EQ(texel[1], 2.0f * a);
    const auto entry = rig.Scratch(145);
    // Four records add q times each output.
    EXPECT_FLOAT_EQ(entry[1], 4.0f * 0.25f * 2.0f * a);
    // Channel 0 gets three shares and not four, because the texel with the zero albedo byte adds
    // nothing.
    EXPECT_FLOAT_EQ(entry[0], 3.0f * 0.25f * 1.0f * a);
    EXPECT_EQ(rig.Scratch(144)[0], 0.0f);
    EXPECT_EQ(rig.Scratch(146)[0], 0.0f);
    // Size 0 has no logarithm and is answered with 0, like size 1.
    EXPECT_EQ(cubemap_solve::Log2FaceSize(0), 0);
    EXPECT_EQ(cubemap_solve::Log2FaceSize(1), 0);
    EXPECT_EQ(cubemap_solve::Log2FaceSize(16), 4);
}

// One record, variant 7 (mips, nothing else): the scratch entry holds q x O
// exactly, so O (the base radiance, lane 3 replaced by 1) reads back.
struct SampleProbe
{
    // A face size of 2 has one scratch entry per face, and the records used with this probe lie on
    // face 0, so their result lands in entry 0.
    explicit SampleProbe(std::vector<CubemapTexelRecord> records, std::array<float, 8> box = {0, 0, 0, 1, 1, 1, 1, 1})
    {
        SolvePlan p = SingleClusterPlan(2, std::move(records));
        p.boxes = {box};
        rig = std::make_unique<SolveRig>(BuildCubemapSolveData(p), 0);
    }
    std::array<float, 4> Run(const CubemapSourceTexture* texture, const CubemapSourceVolume* volume)
    {
        // The kernels add to the scratch, so it has to be cleared on each run. This also lets one
        // probe take several samples.
        for (auto& q : rig->scratch)
            q = Quad{{0, 0, 0, 0}};
        // These arrays live until Run returns. The context keeps their addresses afterwards, so it
        // must not be solved again until the next Run has set new ones.
        const CubemapSourceTexture* textures[1] = {texture};
        const CubemapSourceVolume* volumes[1] = {volume};
        rig->context.sourceTextures = textures;
        rig->context.sourceVolumes = volumes;
        cubemap_solve_kernels::DispatchState state{0};
        cubemap_solve_kernels::kDispatchers[7](&rig->context, reinterpret_cast<__m128*>(rig->scratch.data()), 0,
                                              &state);
        damaged += state.damagedSources;
        auto e = rig->Scratch(0);
        // Undoes the factor q = 0.25. Both factors are powers of two, so the values used here come
        // back without rounding.
        for (auto& v : e)
            v *= 4.0f;
        return e;
    }
    std::unique_ptr<SolveRig> rig;
    int32_t damaged = 0;
};

struct HalfTexture
{
    // The buffer starts as 0xFF bytes, which read as NaN in binary16, so a tap on row padding or
    // on an unset texel spoils the result visibly. The 8 extra bytes hold one more texel after the
    // last row.
    HalfTexture(int32_t w, int32_t h, int32_t pitch) : bytes(size_t(pitch) * size_t(h) + 8, 0xFF)
    {
        texture = CubemapSourceTexture{w, h, pitch, bytes.data(), 0, 1, 1.0f};
    }
    void Set(int32_t x, int32_t y, std::array<float, 4> v)
    {
        const uint64_t h = texel_packing::PackHalf4(_mm_loadu_ps(v.data()));
        // Addresses the row by bytes, which agrees with the kernels' row offset in whole texels as
        // long as the pitch is a multiple of 8.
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
    // The coordinate becomes u x width - 0.5, measured from texel centres. For 32768 and width 4
    // that is about 1.5, halfway between the values 1 and 2 of columns 1 and 2.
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
        // Channel 1 is 1 in every texel, so this checks that the blend weights add up to 1 and
        // that the NaN padding had no part in the sample.
        EXPECT_FLOAT_EQ(b[1], 1.0f);
    }
    // sourceU 65535 stays in the last column for every width: only the last
    // texel holds 1, so any other tap would lower the sample.
    for (int32_t width = 1; width <= (1 << 14); width *= 2)
        for (int32_t w : {width, width + 1})
        {
            // The widths are the powers of two up to 16384 and the sizes one above them. The
            // coordinate ends near w - 0.5, where rounding upwards or an unlimited second tap
            // would reach past the last column.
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
    // Removes the 0xFF fill. NaN x 0 is NaN, so even taps of weight 0 would otherwise ruin the
    // sum.
    std::memset(h.bytes.data(), 0, h.bytes.size());
    // These are +infinity, 2^-24, -0, which compares equal to 0, and 1. The last one is not
    // checked, as the stage puts its own 1 into lane 3.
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
            // Written back to back and not through Set, so element i holds the value i whatever
            // the pitch is.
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
        // Lane 3 is 9 to show that it has no place in either packing.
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
    // One texel would be enough to hold the value, but then the taps of weight 0 would read it
    // too, and infinity x 0 is NaN. With 2 x 2 texels they fall on zeros.
    const CubemapSourceTexture one{2, 2, 16, square.data(), 0, 1, 1.0f};
    for (uint32_t v = 0; v < 65536; ++v)
    {
        std::memcpy(square.data(), all.data() + 8 * v, 8);
        const float got = probe.Run(&one, nullptr)[0];
        const float want = HalfBitsToFloat(uint16_t(v));
        // NaN differs from itself, so it needs its own check. ASSERT ends the test at the first
        // wrong pattern and avoids thousands of failure messages.
        if (std::isnan(want))
            ASSERT_TRUE(std::isnan(got)) << v;
        else
            ASSERT_EQ(got, want) << v;
    }
}

// One cube map of face size n whose source 0 is a 1 x 1 half texture of the
// given colour and covers the listed texels.
struct SolidScene
{
    // The 1 x 1 texture gives each record the same colour whatever its coordinates. Mips are
    // switched on, so SolveCubemap needs a scratch unless the face size is 1.
    SolidScene(int32_t n, std::vector<CubemapTexelRecord> records, std::array<float, 4> colour,
               uint32_t encoding = 0, std::vector<std::array<uint16_t, 2>> unsolved = {})
        : texture(1, 1, 8)
    {
        SolvePlan p = SingleClusterPlan(n, std::move(records));
        p.unsolved = std::move(unsolved);
        rig = std::make_unique<SolveRig>(BuildCubemapSolveData(p), encoding);
        texture.Set(0, 0, colour);
        pointers[0] = &texture.texture;
        // The context refers to the array inside this object, so a scene that is moved elsewhere
        // would leave it pointing at the old place.
        rig->context.sourceTextures = pointers;
        rig->context.mipFlag = true;
    }
    HalfTexture texture;
    const CubemapSourceTexture* pointers[1];
    std::unique_ptr<SolveRig> rig;
};

// A settable clock: every read moves it on by g_TestStep ticks.
uint64_t g_TestCounter = 0;
uint64_t g_TestStep = 0;
uint64_t g_TestFrequency = 1000;
uint64_t SteppedCounter()
{
    // The counter moves before it is returned, so two neighbouring reads differ by exactly one
    // step, whatever the starting value.
    return g_TestCounter += g_TestStep;
}
uint64_t TestFrequency()
{
    return g_TestFrequency;
}

TEST_F(CubemapSolve, RejectedContextsWriteNothing)
{
    SolidScene scene(4, {MakeRecord(0, 0)}, {1, 1, 1, 1});
    SolveRig& rig = *scene.rig;
    Buffer layer = MakeFloatBuffer(Id(1), {{1, 1, 1, 1}});
    Buffer shortLayer = MakeFloatBuffer(Id(2), {{1, 1, 1, 1}, {2, 2, 2, 2}});
    const LightingBuffer* layers[1] = {reinterpret_cast<const LightingBuffer*>(layer.data())};
    const LightingBuffer* shortLayers[1] = {reinterpret_cast<const LightingBuffer*>(shortLayer.data())};
    // Copied from the valid object, so that the missing solve data is the one thing wrong with it.
    CubemapDataObject noData = rig.object;
    noData.solveData = nullptr;
    struct Case
    {
        const char* name;
        // A lambda without captures converts to this pointer type; what a case needs from the test
        // comes in through extra.
        void (*change)(CubemapSolveContext&, const void* extra);
        const void* extra;
    };
    const Case cases[] = {
        {"no cube map", [](CubemapSolveContext& c, const void*) { c.cubemap = nullptr; }, nullptr},
        {"no solve data",
         [](CubemapSolveContext& c, const void* o) { c.cubemap = static_cast<const CubemapDataObject*>(o); },
         &noData},
        {"no textures", [](CubemapSolveContext& c, const void*) { c.sourceTextures = nullptr; }, nullptr},
        {"count without list", [](CubemapSolveContext& c, const void*) { c.layerCount = 1; }, nullptr},
        {"missing face", [](CubemapSolveContext& c, const void*) { c.faces[4] = nullptr; }, nullptr},
        {"layer size",
         [](CubemapSolveContext& c, const void* l) {
             c.layers = static_cast<const LightingBuffer* const*>(l);
             c.layerCount = 1;
         },
         shortLayers},
        {"encoding 1", [](CubemapSolveContext& c, const void*) { c.encoding = 1; }, nullptr},
        {"encoding 3", [](CubemapSolveContext& c, const void*) { c.encoding = 3; }, nullptr},
        {"encoding 7", [](CubemapSolveContext& c, const void*) { c.encoding = 7; }, nullptr},
        {"channel order",
         [](CubemapSolveContext& c, const void*) {
             c.encoding = 2;
             c.channelOrder = 2;
         },
         nullptr},
    };
    for (const Case& c : cases)
    {
        Kinds().clear();
        // Each case starts again from the valid context, so one defect is present at a time.
        CubemapSolveContext context = rig.context;
        c.change(context, c.extra);
        int32_t elapsed = 12345;
        for (auto& q : rig.scratch)
            q = Quad{{7, 7, 7, 7}};
        // A refused call must leave no trace: the markers in elapsed and in the scratch and the
        // guard bytes of the faces have to survive, and one error is reported.
        EXPECT_FALSE(SolveCubemap(&context, rig.scratch.data(), &elapsed)) << c.name;
        EXPECT_EQ(elapsed, 12345) << c.name;
        EXPECT_EQ(ErrorCount(), 1) << c.name;
        EXPECT_EQ(rig.scratch[0].f[0], 7.0f) << c.name;
        for (const auto& f : rig.faces)
            EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](uint8_t b) { return b == kFaceGuardByte; })) << c.name;
    }
    // Mips without a scratch buffer.
    {
        Kinds().clear();
        int32_t elapsed = 12345;
        // The scene has mips on and a face size of 4, so a chain would be built and the scratch is
        // required.
        EXPECT_FALSE(SolveCubemap(&rig.context, nullptr, &elapsed));
        EXPECT_EQ(elapsed, 12345);
        EXPECT_EQ(ErrorCount(), 1);
    }
    // The sound forms of the same: a layer of the right size, channel order 1,
    // and no volume array at all (its sources are skipped).
    CubemapSolveContext context = rig.context;
    context.layers = layers;
    context.layerCount = 1;
    context.encoding = 2;
    context.channelOrder = 1;
    context.sourceVolumes = nullptr;
    // Source 0 now has neither a texture nor a volume. Such a source is skipped and is no error,
    // so the call succeeds without a report.
    const CubemapSourceTexture* none[1] = {nullptr};
    context.sourceTextures = none;
    int32_t elapsed = 0;
    Kinds().clear();
    EXPECT_TRUE(SolveCubemap(&context, rig.scratch.data(), &elapsed));
    EXPECT_TRUE(Kinds().empty());
}

TEST_F(CubemapSolve, ElapsedTimeIsScaledRoundedAndLimited)
{
    SolidScene scene(2, {MakeRecord(0, 0)}, {1, 1, 1, 1});
    // Counter and frequency are replaced together, since the ticks mean nothing without the
    // matching rate.
    SetPerformanceCounterSource(SteppedCounter, TestFrequency);
    struct Case
    {
        uint64_t frequency;
        double seconds;
    };
    const Case cases[] = {{1000, 0.0}, {1000, 0.0026}, {3, 1.0 / 3.0}, {1, 1900.0}, {1, 2100.0}};
    for (const Case& c : cases)
    {
        g_TestFrequency = c.frequency;
        // Seconds become whole ticks first: 0.0026 s at 1000 ticks a second is 2.6, rounded to 3,
        // so the solve sees 0.003 s.
        g_TestStep = uint64_t(std::llround(c.seconds * double(c.frequency)));
        // The large start checks that the result depends on the difference between two reads and
        // not on their size.
        g_TestCounter = 1ull << 40;
        int32_t elapsed = 99;
        ASSERT_TRUE(SolveCubemap(&scene.rig->context, scene.rig->scratch.data(), &elapsed));
        const double t = double(int64_t(g_TestStep)) / double(c.frequency) * cubemap_solve::kTimeScale;
        // Above the limit the answer is -1, and this is decided before the conversion to an
        // integer. Otherwise the bias is added and the fraction cut off.
        const int32_t expected = t > cubemap_solve::kTimeLimit ? -1 : int32_t(int64_t(t + cubemap_solve::kTimeRoundingBias));
        EXPECT_EQ(elapsed, expected) << c.seconds;
    }
    SetPerformanceCounterSource(nullptr, nullptr);
}

TEST_F(CubemapSolve, SmallFacesZeroSourcesAndSkippedKinds)
{
    // Face size 1 with mips: variants 8 to 15 (no scratch at all), no chain.
    {
        // Stacked row 3 with face size 1 is face 3. There is no mip chain, so a null scratch is
        // accepted although the mip flag is set.
        SolidScene scene(1, {MakeRecord(0, 3)}, {2, 2, 2, 2});
        int32_t elapsed;
        ASSERT_TRUE(SolveCubemap(&scene.rig->context, nullptr, &elapsed));
        EXPECT_EQ(DecodeFace(*scene.rig, 3, 0)[0], 2.0f);
        EXPECT_TRUE(scene.rig->GuardsKept());
    }
    // Face size 2: 96 bytes cleared, a 1 x 1 level per face after level 0.
    {
        SolidScene scene(2, {MakeRecord(0, 0), MakeRecord(1, 0), MakeRecord(0, 1), MakeRecord(1, 1)}, {2, 4, 6, 8});
        // Six vectors of 16 bytes make the 96 bytes, one vector per face. They start at 9, so a
        // missing clear would show up in the mips, and the seventh must still be 9 afterwards.
        std::vector<Quad> scratch(7, Quad{{9, 9, 9, 9}});
        int32_t elapsed;
        ASSERT_TRUE(SolveCubemap(&scene.rig->context, scratch.data(), &elapsed));
        // Four texels each add 0.25 x 4, which gives 4 again. Lane 3 comes out as 1 and not as the
        // texture's 8.
        EXPECT_EQ(DecodeFace(*scene.rig, 0, 4)[1], 4.0f);
        EXPECT_EQ(DecodeFace(*scene.rig, 0, 4)[3], 1.0f);
        EXPECT_EQ(DecodeFace(*scene.rig, 1, 4)[1], 0.0f); // cleared, nothing added
        EXPECT_EQ(scratch[6].f[0], 9.0f);                 // past the 96 bytes
        EXPECT_TRUE(scene.rig->GuardsKept());
    }
    // Zero sources with mips: the chain comes from the uncovered texels alone;
    // a source of encoding 1 or 3 writes nothing and keeps its texels.
    for (uint32_t skipped : {1u, 3u, 99u})
    {
        SolidScene scene(2, {MakeRecord(0, 0)}, {5, 5, 5, 5}, 0, {{1, 1}});
        scene.texture.texture.encoding = skipped;
        const uint64_t three = texel_packing::PackHalf4(_mm_set1_ps(3.0f));
        // Index 1 + 2 x 1 = 3 is the cell listed as unsolved. Its value has to be in the face
        // before the solve, which reads it from there and adds a quarter of it to the mip scratch.
        std::memcpy(scene.rig->faces[0].data() + 8 * 3, &three, 8);
        int32_t elapsed;
        ASSERT_TRUE(SolveCubemap(&scene.rig->context, scene.rig->scratch.data(), &elapsed));
        EXPECT_TRUE(std::all_of(scene.rig->faces[0].begin(), scene.rig->faces[0].begin() + 8,
                                [](uint8_t b) { return b == kFaceGuardByte; }));
        EXPECT_EQ(DecodeFace(*scene.rig, 0, 4)[0], 0.75f); // 3 x q
    }
}

TEST_F(CubemapSolve, MixedTransparencyAndDamagedSourcesInOneSolve)
{
    // Sources 0 and 1 cover one texel each; only source 0 has a transparency
    // buffer, whose texel 0 is (4, 4, 4, 4), shown with weight 0.
    SolvePlan p;
    p.faceSize = 2;
    p.sourceCount = 6;
    for (uint16_t i = 0; i < 6; ++i)
        p.records.push_back(MakeRecord(i % 2, i / 2));
    // Each source has a group, a cluster and a record of its own, so one source can be damaged
    // without touching the others.
    p.sourceRanges = {0, 1, 2, 3, 4, 5, 6};
    p.groupRanges = {0, 1, 2, 3, 4, 5, 6};
    p.clusterRanges = {0, 1, 2, 3, 4, 5, 6};
    p.boxes.assign(6, {0, 0, 0, 1, 1, 1, 1, 1});
    p.transparencyIndex = {0, 0, 0, 0, 0, 0};
    SolveRig rig(BuildCubemapSolveData(p), 0);
    HalfTexture t(1, 1, 8);
    t.Set(0, 0, {1, 1, 1, 1});
    // Four kinds of damage follow: a decode range of 0, a NaN range, a row pitch of 4 where one
    // texel takes 8 bytes, and a volume whose y size is 0.
    CubemapSourceTexture zeroRange = t.texture;
    zeroRange.encoding = 2;
    zeroRange.decodeRange = 0.0f;
    CubemapSourceTexture nanRange = zeroRange;
    nanRange.decodeRange = std::numeric_limits<float>::quiet_NaN();
    CubemapSourceTexture narrow = t.texture;
    narrow.rowPitch = 4;
    auto badVolume = MakeVolume(1, 1, 1, [](int32_t, int) { return std::array<float, 4>{1, 0, 0, 0}; });
    badVolume->volume.sizeY = 0;
    const CubemapSourceTexture* textures[6] = {&t.texture, &t.texture, &zeroRange, &nanRange, &narrow, nullptr};
    const CubemapSourceVolume* volumes[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, &badVolume->volume};
    TransparencyStorage g = MakeTransparency(0, {{4, 4, 4, 4}});
    // The array is present but five of its entries are null, so blended and unblended sources meet
    // in the same solve.
    const CubemapTransparencyBuffer* buffers[6] = {g.get(), nullptr, nullptr, nullptr, nullptr, nullptr};
    // A byte of 255 leaves the solved colour a weight of 0, so source 0 shows the buffer's 4, and
    // 4 x 0.5 = 2 reaches the face.
    std::vector<uint8_t> bytes(6, 255);
    rig.context.sourceTextures = textures;
    rig.context.sourceVolumes = volumes;
    rig.context.transparencyBuffers = buffers;
    rig.context.transparencyBytes = bytes.data();
    rig.context.outputScale = 0.5f;
    int32_t elapsed;
    ASSERT_TRUE(SolveCubemap(&rig.context, nullptr, &elapsed));
    const auto a = DecodeFace(rig, 0, 0), b = DecodeFace(rig, 0, 1);
    EXPECT_EQ(a[0], 2.0f); // G x output scale
    EXPECT_EQ(a[3], 1.0f);
    EXPECT_EQ(b[0], 0.5f);
    EXPECT_EQ(b[3], 1.0f); // A3 without albedo, not scaled
    for (int32_t i = 2; i < 6; ++i)
        EXPECT_TRUE(std::all_of(rig.faces[i / 2].begin() + 8 * (i % 2), rig.faces[i / 2].begin() + 8 * (i % 2) + 8,
                                [](uint8_t x) { return x == kFaceGuardByte; }))
            << i;
    // One warning for the four damaged sources of the solve.
    EXPECT_EQ(std::count(Kinds().begin(), Kinds().end(), 8), 1);
}

TEST_F(CubemapSolve, StageTransparencyAndScratchDetails)
{
    // Albedo (255, 255, 255, 128): A3 = 128^2 k; a transparency byte of 64
    // gives w = A3 (1 - 64 c); index -1 is not blended but its lane 3 is 1.
    SolidScene scene(2, {MakeRecord(0, 0), MakeRecord(1, 0)}, {0.125f, 0.25f, 0.375f, 4}, 2);
    SolveRig& rig = *scene.rig;
    // Sets the transparency index of record 1 to 0 inside the block, so record 1 is blended with
    // texel 0 of the buffer while record 0 keeps its index.
    const_cast<int32_t*>(reinterpret_cast<const int32_t*>(rig.data.data()))[cubemap_solve::ReadLayout(rig.data.data())
                                                                               .transparencyIndexWord +
                                                                           1] = 0;
    TransparencyStorage g = MakeTransparency(1, {{8, 8, 8, 8}});
    const CubemapTransparencyBuffer* buffers[1] = {g.get()};
    std::vector<uint8_t> albedo(4 * 24, 255), bytes = {0, 64};
    // Bytes 3 and 7 are lane 3 of cube texels 0 and 1, the cells of the two records.
    albedo[3] = albedo[7] = 128;
    rig.context.albedo = albedo.data();
    rig.context.transparencyBuffers = buffers;
    rig.context.transparencyBytes = bytes.data();
    rig.context.channelOrder = 0;
    cubemap_solve_kernels::DispatchState state{0};
    // Variant 2 has just bit 1 set, so albedo, transparency and mips take part and emission does
    // not.
    cubemap_solve_kernels::kDispatchers[2](&rig.context, reinterpret_cast<__m128*>(rig.scratch.data()), 0, &state);
    const float k = cubemap_solve::kByteProductK;
    const float a = (255.0f * 255.0f) * k, a3 = (128.0f * 128.0f) * k;
    const float w = a3 * (1.0f - 64.0f * cubemap_solve::kTransparencyByteC);
    // The scratch holds q x O before encoding 2 quantises it.
    const auto e = rig.Scratch(0);
    // The first term is record 0, unblended, and the second record 1. The comparison is exact, so
    // the grouping of the factors matters: floating-point products taken in another order may
    // differ in the last bit.
    EXPECT_EQ(e[0], (0.125f * a) * 0.25f + ((1.0f - w) * 8.0f + w * (0.125f * a)) * 0.25f);
    // Lane 3 counts as 1 for both records although their albedo bytes are 128, so two shares of
    // 0.25 arrive.
    EXPECT_EQ(e[3], 0.25f + 0.25f);
    alignas(16) float decoded[4];
    uint32_t word;
    std::memcpy(&word, rig.faces[0].data(), 4);
    DecodeTexel(2, 0, word, 0, decoded);
    // The inequality is intended: the face holds the quantised colour, so the exact scratch values
    // above cannot have been read back from it.
    EXPECT_NE(decoded[0], 0.125f * a);
    EXPECT_NEAR(decoded[0], 0.125f * a, 0.01f);
}

TEST_F(CubemapSolve, MipChainAddsUnsolvedTexelsAndWritesEveryLevel)
{
    // n = 8: level 4 x 4 at offset 0, 2 x 2 at 16, 1 x 1 at 20 of the mip
    // storage after level 0. Every texel of face 0 is solved with value 1 but
    // texel (5, 6), which holds 7 before the solve and is listed unsolved.
    std::vector<CubemapTexelRecord> records;
    for (uint16_t y = 0; y < 8; ++y)
        for (uint16_t x = 0; x < 8; ++x)
            if (!(x == 5 && y == 6))
                records.push_back(MakeRecord(x, y));
    // One encoding has 8-byte texels and the other 4-byte ones, and both hold the values of this
    // test exactly, which permits EXPECT_EQ below.
    for (uint32_t encoding : {0u, 5u})
    {
        SolidScene scene(8, records, {1, 1, 1, 1}, encoding, {{5, 6}});
        SolveRig& rig = *scene.rig;
        alignas(16) const float seven[4] = {7, 7, 7, 7};
        // An unsolved cell is read from the face, so its value has to be there before the solve,
        // in the output encoding. The index is 5 + 8 x 6 = 53.
        EncodeOutputTexel(_mm_load_ps(seven), encoding, 5 + 8 * 6, rig.faces[0].data(), 1);
        int32_t elapsed;
        ASSERT_TRUE(SolveCubemap(&rig.context, rig.scratch.data(), &elapsed));
        const int64_t base = 64;
        EXPECT_EQ(DecodeFace(rig, 0, base + 0)[0], 1.0f);
        // Cell (5, 6) belongs to block (2, 3) of the 4 x 4 level, index 3 x 4 + 2 = 14. From there
        // the 7 thins out: (1 + 1 + 1 + 2.5) / 4 = 1.375 and (1 + 1 + 1 + 1.375) / 4 = 1.09375.
        EXPECT_EQ(DecodeFace(rig, 0, base + 3 * 4 + 2)[0], 2.5f); // (1 + 1 + 1 + 7) / 4
        EXPECT_EQ(DecodeFace(rig, 0, base + 16)[0], 1.0f);
        EXPECT_EQ(DecodeFace(rig, 0, base + 16 + 3)[0], 1.375f);
        EXPECT_EQ(DecodeFace(rig, 0, base + 20)[0], 1.09375f);
        EXPECT_EQ(DecodeFace(rig, 1, base + 20)[0], 0.0f);
        EXPECT_TRUE(rig.GuardsKept());
    }
}

TEST_F(CubemapSolve, ByteOrderConversionRoundTrips)
{
    RandomScene scene(5);
    const size_t bytes = scene.data.size;
    std::vector<uint8_t> native(scene.data.data(), scene.data.data() + bytes);
    // The same block written in the other byte order, word by word, with the
    // 16-bit fields of the records and of the unsolved list swapped in place.
    Block other = scene.data;
    uint8_t* o = other.data();
    // Read from the native copy, because the positions of the sections come from header words that
    // are about to be swapped in the other block.
    const cubemap_solve::Layout l = cubemap_solve::ReadLayout(native.data());
    for (size_t i = 0; i < 19 * 4; i += 4)
        std::reverse(o + i, o + i + 4);
    // A record has 16 bytes. The first 8 are single bytes without an order, so just the four
    // 16-bit fields from offset 8 on are swapped.
    for (int32_t r = 0; r < l.recordCount; ++r)
        for (int f = 0; f < 4; ++f)
            std::reverse(o + 80 + 16 * r + 8 + 2 * f, o + 80 + 16 * r + 10 + 2 * f);
    // The unsolved list is 8 words with sixteen 16-bit values. Swapping it by whole words would
    // also exchange neighbouring entries.
    for (int64_t i = 4 * l.unsolvedWord; i < 4 * (l.unsolvedWord + 8); i += 2)
        std::reverse(o + i, o + i + 2);
    for (int64_t i = 4 * (l.unsolvedWord + 8); i < 4 * l.totalWords; i += 4)
        std::reverse(o + i, o + i + 4);
    // Mode 2 turns the foreign order into the native one and mode 1 does the reverse. They are not
    // interchangeable, since the header that locates the sections is readable before the swap in
    // one case and after it in the other.
    ASSERT_TRUE(ConvertCubemapSolveDataByteOrder(other.data(), other.size, 2));
    EXPECT_EQ(0, std::memcmp(other.data(), native.data(), bytes));
    ASSERT_TRUE(ConvertCubemapSolveDataByteOrder(other.data(), other.size, 1));
    ASSERT_TRUE(ConvertCubemapSolveDataByteOrder(other.data(), other.size, 2));
    EXPECT_EQ(0, std::memcmp(other.data(), native.data(), bytes));
    // Mode 0 accepts the block and leaves it as it is.
    EXPECT_TRUE(ConvertCubemapSolveDataByteOrder(other.data(), other.size, 0));
    EXPECT_EQ(0, std::memcmp(other.data(), native.data(), bytes));
    // A header whose sections pass the block's end is refused, unchanged.
    EXPECT_FALSE(ConvertCubemapSolveDataByteOrder(other.data(), other.size - 4, 1));
    EXPECT_EQ(0, std::memcmp(other.data(), native.data(), bytes));
}

TEST_F(CubemapSolve, IrradianceReconstruction)
{
    const __m128 up = _mm_setr_ps(0, 0, 1, 0);
    // L1 = 0: c0 for every normal; L0 below its threshold: 0.
    const float flat[4] = {0.7f, 0, 0, 0};
    for (float z : {-1.0f, 0.0f, 1.0f})
        EXPECT_EQ(EvaluateIrradianceNonLinear(flat, _mm_setr_ps(0, 0, z, 0)), 0.7f);
    const float dark[4] = {light_volume::kL0Threshold * 0.5f, 0.3f, 0, 0};
    EXPECT_EQ(EvaluateIrradianceNonLinear(dark, up), 0.0f);
    // An L1 part this small counts as none, so the result is L0 itself.
    const float tiny[4] = {0.5f, 1e-9f, 0, 0};
    EXPECT_EQ(EvaluateIrradianceNonLinear(tiny, up), 0.5f);
    // Elsewhere the double-precision reconstruction.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i)
    {
        const float c[4] = {0.2f + std::fabs(u(rng)), u(rng) * 0.3f, u(rng) * 0.3f, u(rng) * 0.3f};
        float n[3] = {u(rng), u(rng), u(rng)};
        // The random normals are scaled to length 1 here; the case of a longer one follows
        // separately.
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& x : n)
            x /= len;
        const float got = EvaluateIrradianceNonLinear(c, _mm_setr_ps(n[0], n[1], n[2], 0));
        EXPECT_NEAR(got, RefEvaluateChannel(c, n), 1e-4f * std::max(1.0f, std::fabs(got)));
    }
    // A stored normal longer than 1 facing away puts q below 0, where q^p has
    // no value: it reads as q = 0, giving c0 a.
    const float away[4] = {1.0f, 0, 0, 0.5f};
    // With L0 = 1 and an L1 length of 0.5 the result is 0.5 / 1.5, one third.
    EXPECT_FLOAT_EQ(EvaluateIrradianceNonLinear(away, _mm_setr_ps(0, 0, -1.5f, 0)), (1.0f - 0.5f) / (1.0f + 0.5f));
    // RGB: each lane raised to 0, lane 3 is 1.
    const float negative[4] = {0.5f, 0, 0, -2.0f}; // r = 4: a < 0, facing away gives a c0 < 0
    alignas(16) float rgb[4];
    _mm_store_ps(rgb, EvaluateIrradianceRGB(flat, negative, flat, up));
    EXPECT_EQ(rgb[0], 0.7f);
    EXPECT_EQ(rgb[1], 0.0f);
    EXPECT_EQ(rgb[3], 1.0f);
}

TEST_F(CubemapSolve, LightVolumeLookUp)
{
    // The record bytes: position (0..255 of the box), normal (0..255 onto
    // -1..1); bytes 3 and 7 to 11 are not read.
    const auto record = [](uint8_t x, uint8_t y, uint8_t z) {
        // The texture coordinates are 0xFFFF because they lie in bytes that the volume look-up
        // must ignore. The normal bytes 128, 128 and 255 come out close to (0, 0, 1).
        CubemapTexelRecord r = MakeRecord(0, 0, 0xFFFF, 0xFFFF);
        r.boxPosition[0] = x;
        r.boxPosition[1] = y;
        r.boxPosition[2] = z;
        r.normal[0] = r.normal[1] = 128;
        r.normal[2] = 255;
        return r;
    };
    const float unit[8] = {0, 0, 0, 1, 1, 1, 1, 1};
    // One cell: its evaluation everywhere.
    auto single = MakeVolume(1, 1, 1, [](int32_t, int ch) { return std::array<float, 4>{0.25f * float(ch + 1), 0, 0, 0}; });
    for (uint8_t x : {uint8_t(0), uint8_t(77), uint8_t(255)})
    {
        const CubemapTexelRecord r = record(x, 255 - x, x);
        alignas(16) float v[4];
        _mm_store_ps(v, SampleLightVolume(&single->volume, reinterpret_cast<const uint8_t*>(&r), unit));
        EXPECT_EQ(v[0], 0.25f);
        EXPECT_EQ(v[1], 0.5f);
        EXPECT_EQ(v[2], 0.75f);
        EXPECT_EQ(v[3], 1.0f);
    }
    // 4 x 1 x 1 with L0 = cell index + 1: linear along x only; the
    // coefficient vectors are interpolated, not the evaluations.
    auto row = MakeVolume(4, 1, 1, [](int32_t i, int) { return std::array<float, 4>{float(i + 1), 0, 0, 0}; });
    {
        const CubemapTexelRecord r = record(51, 200, 9); // x = 0.2: f = 0.6
        alignas(16) float v[4];
        _mm_store_ps(v, SampleLightVolume(&row->volume, reinterpret_cast<const uint8_t*>(&r), unit));
        // 51 / 255 is 0.2, and four cells have three steps between them, so the position is 0.6
        // and the result 1.6. The y and z bytes have no influence, as the grid is one cell thick
        // there.
        const float f = 3.0f * (0.0f + (1.0f - 0.0f) * (51.0f * (1.0f / 255.0f)));
        EXPECT_NEAR(v[0], 1.0f + f, 1e-5f);
    }
    // Against the reference on a 3 x 2 x 4 grid, and outside the unit cube
    // (both cells clamped into the grid), and through a NaN transform.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> c(-0.3f, 0.3f);
    auto grid = MakeVolume(3, 2, 4, [&](int32_t i, int) {
        return std::array<float, 4>{1.0f + 0.1f * float(i), c(rng), c(rng), c(rng)};
    });
    // This box runs from -0.5 to 1.5 on each axis, so about half of the positions along an axis
    // lie outside the unit cube and need the clamp.
    const float wide[8] = {-0.5f, -0.5f, -0.5f, 1, 1.5f, 1.5f, 1.5f, 1};
    for (int i = 0; i < 100; ++i)
    {
        CubemapTexelRecord r = record(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
        for (auto& b : r.normal)
            b = uint8_t(rng());
        const float* box = i % 2 ? wide : unit;
        alignas(16) float v[4];
        _mm_store_ps(v, SampleLightVolume(&grid->volume, reinterpret_cast<const uint8_t*>(&r), box));
        const Vec4 want = RefSampleVolume(grid->volume, r, box);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(v[k], want.v[k], 1e-3f * std::max(1.0f, std::fabs(want.v[k]))) << i << " " << k;
    }
    // A NaN grid coordinate counts as 0.
    const CubemapTexelRecord r = record(10, 10, 10);
    alignas(16) float v[4], atZero[4];
    // A zero makes the x coordinate 0 for every position, which gives the value to compare the NaN
    // case with. The transform stays changed, so this check has to come after the loop above.
    grid->volume.transform[0] = 0.0f;
    _mm_store_ps(atZero, SampleLightVolume(&grid->volume, reinterpret_cast<const uint8_t*>(&r), unit));
    grid->volume.transform[0] = std::numeric_limits<float>::quiet_NaN();
    _mm_store_ps(v, SampleLightVolume(&grid->volume, reinterpret_cast<const uint8_t*>(&r), unit));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(v[k], atZero[k]);
}

TEST_F(CubemapSolve, VolumeKernelsFetchTheClusterBoxAndLaneThree)
{
    // Two clusters with different boxes over a 2 x 1 x 1 grid of L0 1 and 3:
    // box 0 holds x = 0, box 1 x = 1.
    SolvePlan p = SingleClusterPlan(2, {MakeRecord(0, 0), MakeRecord(1, 0)});
    // One group with two clusters of one record each. Both corners of a box are equal, so the
    // position bytes do not matter and the box alone selects the cell.
    p.groupRanges = {0, 2};
    p.clusterRanges = {0, 1, 2};
    p.boxes = {{0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 1, 1, 0, 0, 1}};
    SolveRig rig(BuildCubemapSolveData(p), 0);
    auto volume = MakeVolume(2, 1, 1, [](int32_t i, int) { return std::array<float, 4>{float(2 * i + 1), 0, 0, 0}; });
    const CubemapSourceTexture* textures[1] = {nullptr};
    const CubemapSourceVolume* volumes[1] = {&volume->volume};
    std::vector<uint8_t> albedo(4 * 24, 255);
    albedo[3] = 0;
    rig.context.sourceTextures = textures;
    rig.context.sourceVolumes = volumes;
    for (int32_t variant : {1, 3, 5, 7})
    {
        rig.context.albedo = (variant & 4) ? nullptr : albedo.data();
        rig.context.emission = nullptr;
        cubemap_solve_kernels::DispatchState state{0};
        // Emission is null, so bit 1 is set in the dispatcher index whatever the loop value says.
        cubemap_solve_kernels::kDispatchers[variant | 2](&rig.context, reinterpret_cast<__m128*>(rig.scratch.data()), 0,
                                                    &state);
        const auto a = DecodeFace(rig, 0, 0), b = DecodeFace(rig, 0, 1);
        const float scale = (variant & 4) ? 1.0f : 255.0f * 255.0f * cubemap_solve::kByteProductK;
        EXPECT_FLOAT_EQ(a[0], 1.0f * scale);
        EXPECT_FLOAT_EQ(b[0], 3.0f * scale);
        // The albedo's lane 3 (0 for texel 0), or 1 without albedo; never the
        // volume's own 1.
        EXPECT_EQ(a[3], (variant & 4) ? 1.0f : 0.0f) << variant;
    }
}

// A byte texture of 4-byte texels.
struct ByteTexture
{
    ByteTexture(int32_t w, int32_t h, int32_t pitch, uint32_t encoding)
        : bytes(size_t(pitch) * size_t(h) + 8, 0)
    {
        texture = CubemapSourceTexture{w, h, pitch, bytes.data(), encoding, 1, 1.0f};
    }
    void Set(int32_t x, int32_t y, std::array<uint8_t, 4> b)
    {
        std::memcpy(bytes.data() + size_t(y) * size_t(texture.rowPitch) + 4 * size_t(x), b.data(), 4);
    }
    std::vector<uint8_t> bytes;
    CubemapSourceTexture texture;
};

TEST_F(CubemapSolve, ByteTextureKernelsDecodeAndAddress)
{
    const float B8 = lighting_kernels::kByteScaleB8;
    SampleProbe probe({MakeRecord(0, 0, 40000, 50000)});
    // A 1 x 1 texture: its decoded texel for every coordinate.
    {
        ByteTexture t(1, 1, 4, 6);
        t.Set(0, 0, {10, 20, 30, 40});
        const auto b = probe.Run(&t.texture, nullptr);
        // The fourth byte is a multiplier in encoding 6. Each colour byte is scaled and then
        // multiplied by it and by 1 / decodeRange, which is 1 here.
        const float m = 40.0f * B8 * 1.0f;
        EXPECT_EQ(b[0], (10.0f * B8) * m);
        EXPECT_EQ(b[2], (30.0f * B8) * m);
        // channelOrder 0 and 2 exchange bytes 0 and 2; a range of 2 halves.
        for (int32_t order : {0, 2})
        {
            t.texture.channelOrder = order;
            t.texture.decodeRange = 2.0f;
            const auto s = probe.Run(&t.texture, nullptr);
            EXPECT_EQ(s[0], (30.0f * B8) * (40.0f * B8 * 0.5f)) << order;
            EXPECT_EQ(s[2], (10.0f * B8) * (40.0f * B8 * 0.5f)) << order;
        }
    }
    // Intensity-chroma: chromaticities adding up past 255 give a negative
    // channel 1, kept.
    {
        ByteTexture t(1, 1, 4, 2);
        // Bytes 0 and 3 are the high and low parts of the intensity, bytes 1 and 2 the shares of
        // channels 0 and 2. Channel 1 gets the rest: 1 - 180 / 255 - 100 / 255 is -25 / 255, about
        // -0.098 of the intensity.
        t.Set(0, 0, {200, 180, 100, 128});
        const auto b = probe.Run(&t.texture, nullptr);
        const float i = (200.0f * B8 + (128.0f * B8) * cubemap_solve::kIntensityLowByteW) * 1.0f;
        EXPECT_EQ(b[0], (180.0f * B8) * i);
        EXPECT_EQ(b[1], ((1.0f - 180.0f * B8) - 100.0f * B8) * i);
        EXPECT_LT(b[1], 0.0f);
        EXPECT_EQ(b[2], (100.0f * B8) * i);
    }
    // A pitch of 6 bytes: row 3 starts at texel (3 * 6) / 4 = 4, not 3; the
    // far edge samples the last column with both taps.
    {
        ByteTexture t(1, 4, 6, 6);
        // Six texels back to back with first bytes 0, 10, 20 and so on show which element was
        // read; 40 stands for element 4.
        for (int i = 0; i < 6; ++i)
            std::memcpy(t.bytes.data() + 4 * i, std::array<uint8_t, 4>{uint8_t(i * 10), 0, 0, 255}.data(), 4);
        SampleProbe last({MakeRecord(0, 0, 65535, 65535)});
        EXPECT_EQ(last.Run(&t.texture, nullptr)[0], (40.0f * B8) * (255.0f * B8));
    }
}

TEST_F(CubemapSolve, ByteTexturesInvertTheEncoder)
{
    // Texels written by EncodeOutputTexel, sampled at texel centres: code 6
    // agrees with DecodeTexel within float rounding, code 2 with the colour
    // within 0.5 % (the kernels' low-byte weight against the encoder's
    // intensity steps).
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(0.05f, 0.3f);
    for (uint32_t code : {2u, 6u})
        for (int32_t order : {0, 1})
        {
            ByteTexture t(4, 4, 16, code);
            t.texture.channelOrder = order;
            std::vector<std::array<float, 4>> colours;
            for (int32_t i = 0; i < 16; ++i)
            {
                colours.push_back({u(rng), u(rng), u(rng), 1});
                // The index counts texels without padding, which fits because the pitch of 16
                // bytes is exactly four texels.
                EncodeOutputTexel(_mm_loadu_ps(colours.back().data()), code, i, t.bytes.data(), order);
            }
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 4; ++x)
                {
                    // (2x + 1) / 8 of the full range is the centre of column x: 8191 for x = 0 and
                    // 24575 for x = 1. At a centre the neighbouring taps weigh almost nothing.
                    const uint16_t cu = uint16_t((2 * x + 1) * 65535 / 8), cv = uint16_t((2 * y + 1) * 65535 / 8);
                    SampleProbe probe({MakeRecord(0, 0, cu, cv)});
                    const auto b = probe.Run(&t.texture, nullptr);
                    uint32_t word;
                    std::memcpy(&word, t.bytes.data() + 4 * (4 * y + x), 4);
                    alignas(16) float d[4];
                    DecodeTexel(code, order, word, 0, d);
                    for (int k = 0; k < 3; ++k)
                    {
                        const auto& c = colours[size_t(4 * y + x)];
                        // Code 6 is compared with the decoded stored word, which keeps the
                        // encoder's rounding out of it. Code 2 is compared with the colour before
                        // encoding, so its tolerance has to cover that loss.
                        const float want = code == 6 ? d[k] : c[size_t(k)];
                        // Truncated chromaticity bytes: one step of the sum
                        // for channels 0 and 2, two for channel 1.
                        const float sum = c[0] + c[1] + c[2];
                        const float steps = k == 1 ? 2.0f : 1.0f;
                        // For a colour of 0.2 in each channel the sum is 0.6 and one step about
                        // 0.0024, next to 0.001 for the 0.5 %.
                        const float tolerance = code == 6 ? 1e-5f : 0.005f * want + steps / 255.0f * sum * 1.005f;
                        EXPECT_NEAR(b[size_t(k)], want, tolerance) << code << " " << order << " " << x << y << k;
                    }
                }
        }
}

TEST_F(CubemapSolve, StructureCheckBoundsEveryIndexTheKernelsTrust)
{
    RandomScene scene(9);
    const Block& good = scene.data;
    const cubemap_solve::Layout l = cubemap_solve::ReadLayout(good.data());
    EXPECT_TRUE(CheckCubemapSolveData(good.data(), good.size, "test"));
    EXPECT_EQ(ErrorCount(), 0);
    struct Case
    {
        const char* name;
        int64_t word;
        uint32_t value;
        int64_t sizeChange;
    };
    // Word 20 is byte 80, where the records begin. Word 3 of a record holds the column in its low
    // half and the stacked row in its high half.
    const int64_t record0 = 20;
    // The face size is 8, so column 8 and stacked row 6 x 8 = 48 are the first values out of
    // range. A transparency index of -1 is legal, which makes -2 the first bad one. Apart from the
    // shortened block, each case overwrites a single word of a valid block.
    const Case cases[] = {
        {"short block", 0, 0, -4},
        {"negative count", 14, 0xFFFFFFFFu, 0},
        {"face size 0", 10, 0, 0},
        {"face size 6", 10, 6, 0},
        {"face size 2^14", 10, 1u << 14, 0},
        {"more records than the block", 12, 1000, 0},
        {"short source table", 16, uint32_t(l.sourceCount), 0},
        {"source range past the groups", l.sourceRangeWord + 1, 1000, 0},
        {"negative group range", l.groupRangeWord, 0xFFFFFFFFu, 0},
        {"cluster range past the records", l.clusterRangeWord + 2, uint32_t(l.recordCount + 1), 0},
        {"column past the face", record0 + 3, 8u | (0u << 16), 0},
        {"row past the faces", record0 + 3, 0u | (48u << 16), 0},
        {"unsolved column", l.unsolvedWord, 8u, 0},
        {"unsolved row", l.unsolvedWord + 4, 48u << 16, 0},
        {"transparency index -2", l.transparencyIndexWord + 1, 0xFFFFFFFEu, 0},
    };
    for (const Case& c : cases)
    {
        // A case with a size change leaves the contents alone and passes a smaller size to the
        // check.
        Block bad = good;
        if (c.sizeChange == 0)
            std::memcpy(bad.data() + 4 * c.word, &c.value, 4);
        Kinds().clear();
        EXPECT_FALSE(CheckCubemapSolveData(bad.data(), uint64_t(int64_t(bad.size) + c.sizeChange), "test")) << c.name;
        EXPECT_EQ(ErrorCount(), 1) << c.name;
    }
    // A decreasing pair is an empty range, and harmless.
    Block reversed = good;
    const int32_t r0 = 2;
    std::memcpy(reversed.data() + 4 * (l.clusterRangeWord + 1), &r0, 4);
    EXPECT_TRUE(CheckCubemapSolveData(reversed.data(), reversed.size, "test"));
}

TEST_F(CubemapSolve, TransparencyVolumesBlendCoverageIntoTheBytes)
{
    // Two clusters: records at the box minimum (0, 0, 0) and maximum (2, 0, 0).
    SolvePlan p = SingleClusterPlan(2, {MakeRecord(0, 0), MakeRecord(1, 0)});
    p.groupRanges = {0, 2};
    p.clusterRanges = {0, 1, 2};
    p.boxes = {{0, 0, 0, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 0, 1}};
    p.records[1].boxPosition[0] = 255;
    SolveRig rig(BuildCubemapSolveData(p), 0);
    TransparencySphere sphere{};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(sphere.transform, identity, sizeof identity);
    sphere.radius = 0.5f;
    sphere.weight = 0.5f;
    std::vector<uint8_t> bytes = {100, 100};
    // Each byte moves by the weight towards its target, 255 inside and 0 outside: 100 + 155 x 0.5
    // = 177.5 and 100 - 100 x 0.5 = 50.
    UpdateCubemapTransparencyFromSphere(&rig.object, bytes.data(), &sphere);
    EXPECT_EQ(bytes[0], 178); // inside: halfway to 255 (177.5 rounded)
    EXPECT_EQ(bytes[1], 50);  // outside: halfway to 0
    // A box of size 1 around (2, 0, 0) in its frame (the transform moves the
    // point by -2 in x); a weight above 1 counts as 1.
    TransparencyBox box{};
    std::memcpy(box.transform, identity, sizeof identity);
    // Elements 12 to 14 hold the translation. The point (2, 0, 0) lands on the origin of the box,
    // and (0, 0, 0) ends at x = -2, outside a box of size 1.
    box.transform[12] = -2.0f;
    box.size[0] = box.size[1] = box.size[2] = 1.0f;
    box.weight = 3.0f;
    // Starts from the bytes 178 and 50 that the sphere left. With the weight limited to 1, the
    // targets replace them completely.
    UpdateCubemapTransparencyFromBox(&rig.object, bytes.data(), &box);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 255);
}
} // namespace
