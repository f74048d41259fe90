/*
 * Compares the bytes and the texel count that SolveCubemapGatherFast produces with those of
 * SolveCubemapGather on the same random block, then checks which encodings the fast solver refuses
 * and how RunCubemapGather selects it. FastBlock owns what a solver reads (gather data, input
 * buffers, pointer table) and FastRig what it writes (six guarded faces, scratch, task), so one
 * block can feed two rigs. Both hold raw pointers into their own vectors and have to outlive the
 * calls that use them. Guard bytes take part in the comparisons, so a stray write shows up like a
 * wrong texel.
 */
#include "../LightingDataBuilder.h"
#include "KernelReports.h"

#include "lighting/kernels/CubemapGather.h"
#include "lighting/kernels/OutputTexelEncoding.h"
#include "lighting/kernels/TexelCodecs.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using namespace lighting_data_builder;

constexpr uint8_t kFastGuard = 0x5A;

// Faces of face size w with their mip chain and guard bytes, for one encoding.
struct FastRig
{
    // Encoding 0 takes 8 bytes a texel and the others 4. The task ends up pointing into this rig's
    // own face vectors, so a copied rig would still write to the faces of the original.
    FastRig(int32_t w, uint32_t encoding) : texelBytes(encoding == 0 ? 8 : 4)
    {
        // For w = 4 the sum is 16 + 4 + 1 = 21 texels: 168 bytes with encoding 0, 84 with a 4-byte
        // one, and 32 guard bytes after them.
        int32_t texels = 0;
        for (int32_t s = w; s >= 1; s >>= 1)
            texels += s * s;
        bytes = size_t(texels) * texelBytes;
        for (auto& f : faces)
            f.assign(bytes + 32, kFastGuard);
        scratch.assign(4096, Quad{{-5, -5, -5, -5}});
        task.encoding = encoding;
        task.channelOrder = 1;
        task.outputScale = 1.5f;
        task.mipFlag = 1;
        for (int i = 0; i < 6; ++i)
            task.faces[i] = faces[i].data();
    }
    size_t texelBytes;
    size_t bytes;
    std::vector<uint8_t> faces[6];
    std::vector<Quad> scratch;
    CubemapGatherTask task{};
};

// A block of one record of n texels and f samples over three inputs (float,
// half, absent), random weights, spread over the faces of a 4 x 4 cube.
struct FastBlock
{
    FastBlock(int32_t n, int32_t f, uint32_t seed)
    {
        std::mt19937 rng(seed);
        GatherRecordPlan r;
        // The third count takes what the two integer divisions leave, so the counts add up to f.
        // With f = 9 they are 4, 2 and 3; with f = 1 they are 0, 0 and 1, and the single sample
        // falls to the absent input.
        const uint16_t counts[3] = {uint16_t(f / 2), uint16_t(f / 4), uint16_t(f - f / 2 - f / 4)};
        r.inputSampleCount.assign(counts, counts + 3);
        for (int32_t s = 0; s < f; ++s)
        {
            r.sampleWeight.push_back(uint16_t(rng()));
            r.texelIndex.push_back(uint32_t(rng() % 4));
        }
        for (int32_t k = 0; k < n * f; ++k)
            r.weights.push_back(uint8_t(rng()));
        // Texels 0 and 1 share a mip block.
        for (int32_t k = 0; k < n; ++k)
        {
            // t numbers the cells of six stacked 4 x 4 faces, 0 to 95, so t / 4 is a stacked row
            // from 0 to 23. Random cells may repeat, and then both solvers have to leave the same
            // one of the competing values.
            const int32_t t = k < 2 ? k : int32_t(rng() % (6 * 16));
            r.columns.push_back(uint16_t(t % 4));
            r.rows.push_back(uint16_t(t / 4));
        }
        std::vector<std::vector<float>> floats;
        std::vector<std::vector<uint16_t>> halves;
        std::uniform_real_distribution<float> v(-0.5f, 2.0f);
        for (int i = 0; i < 4; ++i)
        {
            floats.push_back({v(rng), v(rng), v(rng), v(rng)});
            // C++ leaves the order of these four draws open, so the half values can differ between
            // compilers. The comparison still holds, because both solvers read the same finished
            // buffers.
            const uint64_t h = texel_packing::PackHalf4(_mm_setr_ps(v(rng), v(rng), v(rng), v(rng)));
            std::vector<uint16_t> hv(4);
            std::memcpy(hv.data(), &h, 8);
            halves.push_back(hv);
        }
        buffers.push_back(MakeFloatBuffer(Id(1), floats));
        buffers.push_back(MakeHalfBuffer(Id(2), halves));
        data = BuildCubemapGatherData(4, {r, r}, {Id(1), Id(2), Id(3)}, {3, 3, 3}, {4, 4, 4});
        inputs = {reinterpret_cast<LightingBuffer*>(buffers[0].data()),
                  reinterpret_cast<LightingBuffer*>(buffers[1].data()), nullptr};
    }
    std::vector<Buffer> buffers;
    Block data;
    std::vector<LightingBuffer*> inputs;
};

struct CubemapGatherFast : KernelReports
{
};

// Every remainder of N and F by 4: level 0 and every mip level byte-identical
// to the plain solver for encodings 0, 2 and 5; encoding 6 keeps the
// multiplier byte and its channel bytes stay within one unit (rounded here,
// truncated there); encoding 4 agrees below the overflow.
TEST_F(CubemapGatherFast, StoresThePlainSolversBytes)
{
    for (int32_t n = 0; n <= 9; ++n)
        for (int32_t f = 0; f <= 9; ++f)
            for (uint32_t encoding : {0u, 2u, 4u, 5u, 6u})
                for (bool mip : {false, true})
                {
                    SCOPED_TRACE(::testing::Message() << "N " << n << " F " << f << " encoding " << encoding
                                                      << " mip " << mip);
                    // The seed differs for every pair of n and f, as f stays below 97. It ignores
                    // encoding and mip, so a failure can be compared across encodings on the same
                    // block.
                    FastBlock block(n, f, uint32_t(97 * n + f));
                    FastRig plain(4, encoding), fast(4, encoding);
                    plain.task.mipFlag = fast.task.mipFlag = mip;
                    // Odd f uses channel order 1 and even f order 0. The scale chosen next for
                    // encoding 6 keeps the sums small: at most 6 of 9 samples come from present
                    // inputs, and 6 x 255 x 2 / 6000 is about 0.51.
                    plain.task.channelOrder = fast.task.channelOrder = int32_t(f & 1);
                    // RGBM within its range (the plain encoder wraps above it,
                    // this one saturates).
                    if (encoding == 6)
                        plain.task.outputScale = fast.task.outputScale = 1.0f / 6000.0f;
                    int32_t plainCount = -1, fastCount = -1;
                    ASSERT_TRUE(SolveCubemapGather(block.data.data(), &plain.task, plain.scratch.data(),
                                                   block.inputs.data(), &plainCount));
                    ASSERT_TRUE(SolveCubemapGatherFast(block.data.data(), &fast.task, fast.scratch.data(),
                                                       block.inputs.data(), &fastCount));
                    EXPECT_EQ(fastCount, plainCount);
                    for (int face = 0; face < 6; ++face)
                    {
                        const auto& a = fast.faces[face];
                        const auto& b = plain.faces[face];
                        if (encoding != 6 && encoding != 4)
                        {
                            EXPECT_EQ(a, b) << "face " << face;
                            continue;
                        }
                        // Encodings 4 and 6 have 4-byte texels, and the 32 guard bytes are whole
                        // words too, so the loop covers the guard as well as the texels.
                        for (size_t i = 0; i < a.size(); i += 4)
                        {
                            uint32_t x, y;
                            std::memcpy(&x, a.data() + i, 4);
                            std::memcpy(&y, b.data() + i, 4);
                            // The fields are 11, 11 and 10 bits wide from the low end. The test
                            // looks at the plain solver's word y, and one field with all bits set
                            // takes the whole word out of the comparison.
                            if (encoding == 4)
                            {
                                // Channels below the largest finite pattern agree.
                                const bool overflow = (y & 0x7FF) == 0x7FF || ((y >> 11) & 0x7FF) == 0x7FF ||
                                                      (y >> 22) == 0x3FF;
                                if (!overflow)
                                {
                                    EXPECT_EQ(x, y) << "face " << face << " byte " << i;
                                }
                                continue;
                            }
                            EXPECT_EQ(x >> 24, y >> 24) << "face " << face << " byte " << i;
                            for (int c = 0; c < 3; ++c)
                                EXPECT_LE(std::abs(int((x >> (8 * c)) & 0xFF) - int((y >> (8 * c)) & 0xFF)), 1);
                        }
                    }
                }
}

TEST_F(CubemapGatherFast, ZeroSamplesAndRefusedEncodings)
{
    // F = 0: every value is zero, lane 3 too.
    FastBlock block(5, 0, 3);
    FastRig rig(4, 0);
    int32_t count = 0;
    ASSERT_TRUE(SolveCubemapGatherFast(block.data.data(), &rig.task, rig.scratch.data(), block.inputs.data(), &count));
    uint64_t texel;
    // Texel 0 is at column 0, row 0 of face 0 and has been written by the block. Lane 3 is the sum
    // of the sample weights, not a constant 1, so it is zero here as well.
    std::memcpy(&texel, rig.faces[0].data(), 8);
    EXPECT_EQ(texel, 0u);
    // Codes 1, 3 and 7: false, nothing written, the count kept, no report.
    for (uint32_t code : {1u, 3u, 7u})
    {
        FastRig refused(4, code);
        refused.task.encoding = code;
        Quad before = refused.scratch[0];
        int32_t kept = 77;
        EXPECT_FALSE(SolveCubemapGatherFast(block.data.data(), &refused.task, refused.scratch.data(),
                                            block.inputs.data(), &kept));
        EXPECT_EQ(kept, 77);
        EXPECT_EQ(std::memcmp(&before, refused.scratch.data(), 16), 0);
        for (const auto& f : refused.faces)
            EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](uint8_t b) { return b == kFastGuard; }));
    }
    EXPECT_TRUE(Kinds().empty());
}

TEST_F(CubemapGatherFast, RunPicksItByTheFlagAndKeepsTheRoundingMode)
{
    FastBlock block(6, 7, 5);
    // Encoding 3 allocates 4 bytes a texel, which is also what encodings 2, 5 and 6 need later in
    // this test. Encoding 0 would need 168 bytes and not fit.
    FastRig rig(4, 3);
    CubemapDataObject object{};
    object.kind = kCubemapDataObjectKind;
    object.faceSize = 4;
    object.gatherData = block.data.data();
    rig.task.object = &object;
    LightingBuffer* inputs[3] = {block.inputs[0], block.inputs[1], nullptr};
    rig.task.inputs = inputs;
    int32_t count = 0;
    // Encoding 3: the plain solver answers true (reporting each texel), the
    // fast one false.
    EXPECT_TRUE(RunCubemapGather(&rig.task, rig.scratch.data(), &count));
    object.fastSolveFlag = 1;
    EXPECT_FALSE(RunCubemapGather(&rig.task, rig.scratch.data(), &count));
    // The truncations of encodings 2 and 5 and the ceiling of 6 leave the
    // caller's rounding mode alone.
    for (uint32_t encoding : {2u, 5u, 6u})
    {
        rig.task.encoding = encoding;
        ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
        // Read after fesetround, so the expected value holds the downward mode. The comparison
        // covers the whole register, status flags included.
        const unsigned mxcsr = _mm_getcsr();
        EXPECT_TRUE(RunCubemapGather(&rig.task, rig.scratch.data(), &count));
        EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
        EXPECT_EQ(_mm_getcsr(), mxcsr);
        // The checks above are EXPECTs, so a failed one does not skip this reset and leave the
        // downward mode to later code.
        std::fesetround(FE_TONEAREST);
    }
}

TEST_F(CubemapGatherFast, RgbmChannelOrderZeroPutsTheFirstChannelInByteTwo)
{
    // One record of four texels with one sample weighing 255 x 65535 / 65535.
    GatherRecordPlan r;
    r.sampleWeight = {65535};
    r.texelIndex = {0};
    r.inputSampleCount = {1};
    r.weights = {255, 255, 255, 255};
    r.columns = {0, 1, 0, 1};
    r.rows = {0, 0, 1, 1};
    // 0.004 x 255 is 1.02, so the first channel gets a clearly non-zero byte, while the other two
    // channels are zero.
    Buffer input = MakeFloatBuffer(Id(1), {{0.004f, 0.0f, 0.0f, 0.0f}});
    const Block data = BuildCubemapGatherData(2, {r}, {Id(1)}, {0}, {1});
    LightingBuffer* inputs[1] = {reinterpret_cast<LightingBuffer*>(input.data())};
    FastRig rig(2, 6);
    rig.task.channelOrder = 0;
    rig.task.outputScale = 1.0f;
    int32_t count = 0;
    ASSERT_TRUE(SolveCubemapGatherFast(data.data(), &rig.task, rig.scratch.data(), inputs, &count));
    for (int32_t t = 0; t < 5; ++t) // four level-0 texels and the 1 x 1 level
    {
        // Texel 4 follows the four of level 0 and averages four equal values, so it must show the
        // same byte order. Byte 0 holds the third channel, which is 0 in the input.
        const uint8_t* texel = rig.faces[0].data() + 4 * t;
        EXPECT_GT(texel[2], 0) << t;
        EXPECT_EQ(texel[0], 0) << t;
    }
}
} // namespace
