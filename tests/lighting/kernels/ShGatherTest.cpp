/*
 * Checks the gathers that sum weighted texels into four (L1) or nine (L2) coefficients per
 * channel, with optional bytes for L1, against a slow reference. ShRig turns a random plan into a
 * section, inputs and parameters; a test then alters one of them and runs the gather. Variant 0
 * selects the plain kernels, which must match the reference bit for bit, and variant 1 the fast
 * ones, which get a tolerance. A run first writes the resolved input pointers into the section's
 * slots, and the kernels read them from there. Profiling hooks and the counter source are global,
 * so the tests that set them also reset them.
 */
#include "../EntrySectionWriter.h"
#include "KernelReports.h"

#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/KernelProfiling.h"
#include "lighting/kernels/ShGather.h"
#include "lighting/kernels/TextureGather.h"
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingThread.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using namespace entry_section_writer;
using lighting_data_builder::Buffer;
using lighting_data_builder::Id;
using lighting_data_builder::MakeFloatBuffer;
using lighting_data_builder::MakeHalfBuffer;

using ShGatherTest = KernelReports;

// Copies the 16 identifier bytes into a vector, the form the buffer builders take.
std::vector<uint8_t> OwnId()
{
    return std::vector<uint8_t>(kEnvironmentSystemId, kEnvironmentSystemId + 16);
}

// A system's lighting data over inputs 0 (float texels), 1 (binary16 texels),
// 2 (format 2: reads as zero) and entries with random items.
struct ShRig
{
    // b is the number of weights per item, 4 for L1 and 9 for L2. The generator is seeded
    // explicitly, so a failing case repeats with the same data.
    ShRig(uint8_t b, int32_t entries, uint16_t variant, uint32_t seed = 1, int32_t items = 7)
    {
        std::mt19937 rng(seed);
        const int32_t counts[3] = {6, 5, 3};
        for (int k = 0; k < 3; ++k)
        {
            plan.inputIds.push_back(Id(uint8_t(10 + k)));
            // The plan stores the texel count less one: 6 texels are recorded as 5.
            plan.expectedCounts.push_back(counts[k] - 1);
        }
        std::vector<std::vector<float>> floats;
        // The channels differ from each other, so swapped lanes show up. The fourth lane is never
        // part of a sum.
        for (int i = 0; i < counts[0]; ++i)
            floats.push_back({0.5f + float(i), -1.0f + 0.25f * float(i), 2.0f, 9.0f});
        buffers.push_back(MakeFloatBuffer(plan.inputIds[0], floats));
        std::vector<std::vector<uint16_t>> halves;
        // 0x3C00 is 1.0 in binary16 and each step of 0x100 adds 0.25, so the first channel runs
        // from 1.0 to 2.0. 0x0001 is the smallest subnormal, which tests its conversion to float.
        for (int i = 0; i < counts[1]; ++i)
            halves.push_back({uint16_t(0x3C00 + 0x100 * i), uint16_t(0xBC00 + i), 0x0001, 0x3C00});
        buffers.push_back(MakeHalfBuffer(plan.inputIds[1], halves));
        // The texels hold 5 although this format counts as zero, so reading them by mistake would
        // change the sums.
        buffers.push_back(
            MakeFloatBuffer(plan.inputIds[2], std::vector<std::vector<float>>(3, {5, 5, 5, 5}), 2));
        for (int32_t e = 0; e < entries; ++e)
        {
            EntryPlan p;
            p.weightsPerItem = b;
            // An input may have no items at all in an entry, except input 2, which has two in
            // each.
            const uint16_t n0 = uint16_t(rng() % (items + 1)), n1 = uint16_t(rng() % (items + 1)), n2 = 2;
            p.itemsPerInput = {n0, n1, n2};
            // Indices are appended input by input, and the weights follow in the same item order.
            // Reference walks both lists with one running counter, so this order must not change.
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < p.itemsPerInput[k]; ++i)
                    p.texelIndex.push_back(uint32_t(rng() % uint32_t(counts[k])));
            for (size_t i = 0; i < p.texelIndex.size() * b; ++i)
                p.weights.push_back(uint8_t(rng()));
            for (int j = 0; j < b; ++j)
                p.scales.push_back(uint16_t(1000 + rng() % 60000));
            p.coefficients = {1.0f};
            plan.entries.push_back(p);
        }
        Rebuild(b, variant);
    }
    // Must be called again after a change to the plan. It resets the inputs, indices, outputs and
    // parameters, so tests make their own changes to those afterwards.
    void Rebuild(uint8_t b, uint16_t variant)
    {
        section = WriteShEntrySection(plan);
        data = LightingDataV30Sections{};
        data.entryCount = int32_t(plan.entries.size());
        data.coefficientsPerChannel = b;
        data.entryDataWord = 1;
        data.a = LightingDataSection{section.data(), int32_t(section.size), 5, variant};
        inputs.clear();
        // The list holds raw addresses of the buffers' storage, so the buffers must stay in place
        // while the parameters are in use.
        for (Buffer& buffer : buffers)
            inputs.push_back(reinterpret_cast<LightingBuffer*>(buffer.data()));
        const size_t n = plan.entries.size();
        indices.clear();
        for (size_t e = 0; e < n; ++e)
            indices.push_back(int32_t(e));
        // -7 and 0xCD mark outputs that were not written. Each entry gets 27 floats, enough for
        // L2; L1 uses the first 12.
        coefficients.assign(n, std::vector<float>(27, -7.0f));
        bytes.assign(n, std::vector<uint8_t>(12, 0xCD));
        // Output addresses are collected only after the assignments above, which may move the
        // storage.
        coefficientPtrs.clear();
        bytePtrs.clear();
        for (size_t e = 0; e < n; ++e)
        {
            coefficientPtrs.push_back(coefficients[e].data());
            bytePtrs.push_back(bytes[e].data());
        }
        params.Reset();
        params.lightingData = &data;
        params.inputs = inputs.data();
        params.entryCount = int32_t(n);
        params.entryIndices = indices.data();
        params.coefficientOutputs = coefficientPtrs.data();
        params.scale = 0.75f;
        // Only L1 has an 8-bit form; L2 refuses a run that asks for one.
        params.byteOutputs = b == 4 ? bytePtrs.data() : nullptr;
    }
    // The texel lanes as the gathers read them.
    float Lane(int input, uint32_t index, int channel) const
    {
        if (input == 2)
            return 0.0f;
        // Texels start 32 bytes into the buffer and take 16 bytes as floats or 8 as binary16.
        // Texel 2, channel 1 is at 32 + 32 + 4 = 68 in input 0 and at 32 + 16 + 2 = 50 in input 1.
        const uint8_t* texels = const_cast<Buffer&>(buffers[size_t(input)]).data() + 32;
        if (input == 0)
        {
            float f;
            std::memcpy(&f, texels + 16 * index + 4 * size_t(channel), 4);
            return f;
        }
        uint16_t h;
        std::memcpy(&h, texels + 8 * index + 2 * size_t(channel), 2);
        return HalfBitsToFloat(h);
    }
    // Sums of entry e, item after item, with a null input skipped.
    std::vector<float> Reference(size_t e, const std::vector<bool>& present) const
    {
        const EntryPlan& p = plan.entries[e];
        const int b = p.weightsPerItem;
        std::vector<float> sums(size_t(3 * b), 0.0f);
        if (p.missing)
            return sums;
        size_t t = 0;
        // t counts items across all the inputs. It also advances for items of an absent input,
        // because their indices and weights remain in the lists.
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < p.itemsPerInput[size_t(k)]; ++i, ++t)
            {
                if (!present[size_t(k)])
                    continue;
                for (int j = 0; j < b; ++j)
                {
                    // The offset is taken off the byte first, and the scale is converted as a
                    // separate product. Regrouping these factors could change the rounding and
                    // break the exact comparison with the plain kernels.
                    const float w =
                        (float(p.weights[t * size_t(b) + size_t(j)]) - sh_gather::kWeightOffsetQ) *
                        (float(p.scales[size_t(j)]) * sh_gather::kWeightScaleG);
                    for (int ch = 0; ch < 3; ++ch)
                        sums[size_t(ch * b + j)] += Lane(k, p.texelIndex[t], ch) * w;
                }
            }
        return sums;
    }

    SectionPlan plan;
    Block section;
    LightingDataV30Sections data{};
    std::vector<Buffer> buffers;
    std::vector<LightingBuffer*> inputs;
    std::vector<int32_t> indices;
    std::vector<std::vector<float>> coefficients;
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<float*> coefficientPtrs;
    std::vector<uint8_t*> bytePtrs;
    // params points at the rig's own data and vectors, so a copied rig would still refer to the
    // one it was copied from.
    ShGatherParams params{};
    // A buffer a test case swaps in.
    Buffer extra;
};

// The 8-bit form of one channel's four sums, step by step.
void ReferenceBytes(const float* sums, float scale, uint8_t* out)
{
    using namespace sh_gather;
    float lanes[4];
    for (int j = 0; j < 4; ++j)
        lanes[j] = sums[j] * (scale * kByteFactorP[j]);
    // d is kept from before the clamp and the square root, since the other three lanes are divided
    // by the unclamped value.
    const float d = lanes[0];
    lanes[0] = std::sqrt(d > 0 ? (d < kBandZeroMaxDmax ? d : kBandZeroMaxDmax) : 0.0f);
    for (int j = 1; j < 4; ++j)
        lanes[j] /= d;
    for (int j = 0; j < 4; ++j)
    {
        float v = lanes[j] + kByteBiasA[j];
        // A comparison with NaN is false, so the 0 / 0 of an all-zero entry ends as 0 here.
        // Testing v < 0 first would let the NaN through to the integer conversion.
        v = v > 0 ? (v < 1 ? v : 1) : 0;
        // Adding 0.5 before the truncation rounds to nearest.
        out[j] = uint8_t(int32_t(v * kByteScaleB[j] + 0.5f));
    }
}

TEST_F(ShGatherTest, ResetEmptiesTheParams)
{
    ShGatherParams p;
    // The fill makes each field non-default beforehand, so a field that Reset missed would be
    // noticed.
    std::memset(&p, 0x5A, sizeof(p));
    p.Reset();
    EXPECT_EQ(nullptr, p.lightingData);
    EXPECT_EQ(nullptr, p.inputs);
    EXPECT_EQ(nullptr, p.ownInput);
    EXPECT_EQ(0, p.entryCount);
    EXPECT_EQ(nullptr, p.entryIndices);
    EXPECT_EQ(nullptr, p.coefficientOutputs);
    EXPECT_EQ(1.0f, p.scale);
    EXPECT_EQ(nullptr, p.byteOutputs);
}

TEST_F(ShGatherTest, SumsFollowTheItemsPlainAndFast)
{
    for (uint8_t b : {uint8_t(4), uint8_t(9)})
        for (uint16_t variant : {uint16_t(0), uint16_t(1)})
        {
            ShRig rig(b, 6, variant, 3 + b + variant, 9);
            // Marking the entry changes only the plan; the section has to be written again to
            // carry it.
            rig.plan.entries[2].missing = true;
            rig.Rebuild(b, variant);
            ASSERT_TRUE(CheckLightingDataV30Sections(&rig.data, "test"));
            // Input 1 absent: its items are skipped and the rest stay in step.
            rig.inputs[1] = nullptr;
            // A negative start value shows that the run really stores a time.
            int32_t elapsed = -5;
            ASSERT_TRUE(b == 4 ? RunShGatherL1(&rig.params, &elapsed) : RunShGatherL2(&rig.params, &elapsed));
            EXPECT_GE(elapsed, 0);
            EXPECT_EQ(0, ErrorCount());
            for (size_t e = 0; e < rig.plan.entries.size(); ++e)
            {
                const std::vector<float> sums = rig.Reference(e, {true, false, true});
                for (size_t i = 0; i < sums.size(); ++i)
                {
                    // L2 results carry a factor per coefficient that repeats for each channel: i =
                    // 11 is coefficient 2 of channel 1. L1 coefficients are plain sums;
                    // params.scale goes only into their bytes.
                    const float expected = b == 4 ? sums[i] : sums[i] * sh_gather::kBandFactors[i % 9];
                    if (variant == 0)
                        ASSERT_EQ(expected, rig.coefficients[e][i]) << int(b) << " " << e << " " << i;
                    else
                        ASSERT_NEAR(expected, rig.coefficients[e][i], 1e-4f * (1.0f + std::fabs(expected)))
                            << int(b) << " " << e << " " << i;
                }
                if (b == 9)
                    continue;
                for (int ch = 0; ch < 3; ++ch)
                {
                    uint8_t expected[4];
                    // The expected bytes come from the coefficients the kernel wrote, not from the
                    // reference sums, so a small difference in a fast sum is not counted twice.
                    ReferenceBytes(&rig.coefficients[e][size_t(4 * ch)], rig.params.scale, expected);
                    for (int j = 0; j < 4; ++j)
                    {
                        if (variant == 0)
                            EXPECT_EQ(expected[j], rig.bytes[e][size_t(4 * ch + j)]) << e << " " << ch << j;
                        else
                            EXPECT_NEAR(expected[j], rig.bytes[e][size_t(4 * ch + j)], 1)
                                << e << " " << ch << j;
                    }
                }
            }
            // The marked entry: zero coefficients, and all 12 bytes zero
            // (lanes 1 to 3 divide zero by zero).
            for (size_t i = 0; i < size_t(3 * b); ++i)
                EXPECT_EQ(0.0f, rig.coefficients[2][i]);
            if (b == 4)
            {
                for (uint8_t v : rig.bytes[2])
                    EXPECT_EQ(0, v);
            }
        }
}

TEST_F(ShGatherTest, NineUnitSumsGiveTheBandFactors)
{
    for (uint16_t variant : {uint16_t(0), uint16_t(1)})
    {
        SectionPlan plan;
        plan.inputIds = {Id(1)};
        plan.expectedCounts = {0};
        EntryPlan p;
        p.weightsPerItem = 9;
        // Weight byte 255 is 127 after the offset, and scale 65535 brings that to about 1. With a
        // texel of ones, each output is then its band factor alone.
        p.weights.assign(9, 255);
        p.scales.assign(9, 65535);
        p.texelIndex = {0};
        p.itemsPerInput = {1};
        plan.entries = {p};
        Block section = WriteShEntrySection(plan);
        Buffer input = MakeFloatBuffer(Id(1), {{1.0f, 1.0f, 1.0f, 1.0f}});
        LightingBuffer* inputs[1] = {reinterpret_cast<LightingBuffer*>(input.data())};
        LightingDataV30Sections data{1,  9,  1, {section.data(), int32_t(section.size), 5, variant},
                                     {}, {}, {}};
        std::vector<float> out(27, -1.0f);
        float* outs[1] = {out.data()};
        const int32_t index = 0;
        ShGatherParams params;
        // Reset also leaves byteOutputs null, as L2 requires.
        params.Reset();
        params.lightingData = &data;
        params.inputs = inputs;
        params.entryCount = 1;
        params.entryIndices = &index;
        params.coefficientOutputs = outs;
        ASSERT_TRUE(RunShGatherL2(&params, nullptr));
        const float one = 127.0f * (65535.0f * sh_gather::kWeightScaleG);
        for (int ch = 0; ch < 3; ++ch)
            for (int j = 0; j < 9; ++j)
                EXPECT_FLOAT_EQ(one * sh_gather::kBandFactors[j], out[size_t(9 * ch + j)])
                    << variant << " " << ch << j;
        // Confirms that the largest weight and scale decode to 1 within rounding.
        EXPECT_NEAR(1.0f, one, 1e-6f);
    }
}

TEST_F(ShGatherTest, BadIndexEndsAfterEarlierEntries)
{
    for (uint16_t variant : {uint16_t(0), uint16_t(1)})
        for (uint8_t b : {uint8_t(4), uint8_t(9)})
        {
            ShRig rig(b, 12, variant);
            // Outputs follow the position in this list, not the entry number: entry 3 goes to
            // output 0 and entry 7 to output 1. The -1 stops the run, so the valid index 4 after
            // it is never reached.
            rig.indices = {3, 7, -1, 4};
            // The pointer is taken again because the assignment may have moved the vector's
            // storage.
            rig.params.entryIndices = rig.indices.data();
            rig.params.entryCount = 4;
            rig.params.byteOutputs = nullptr;
            EXPECT_FALSE(b == 4 ? RunShGatherL1(&rig.params, nullptr) : RunShGatherL2(&rig.params, nullptr));
            EXPECT_NE(-7.0f, rig.coefficients[0][0]);
            EXPECT_NE(-7.0f, rig.coefficients[1][0]);
            EXPECT_EQ(-7.0f, rig.coefficients[2][0]);
            EXPECT_EQ(-7.0f, rig.coefficients[3][0]);
            // Entry count 0: true and nothing written.
            ShRig empty(b, 12, variant);
            empty.params.entryCount = 0;
            EXPECT_TRUE(b == 4 ? RunShGatherL1(&empty.params, nullptr)
                               : RunShGatherL2(&empty.params, nullptr));
            for (const auto& c : empty.coefficients)
                EXPECT_EQ(-7.0f, c[0]);
            // An index past the section's entries is refused the same way.
            empty.params.entryCount = 1;
            // The section has entries 0 to 11, so 12 is the first index out of range.
            const int32_t past = 12;
            empty.params.entryIndices = &past;
            EXPECT_FALSE(b == 4 ? GatherShL1(&empty.params) : GatherShL2(&empty.params));
        }
}

int g_ShBegins = 0;
int g_ShEnds = 0;
void* ShBegin(const char*)
{
    ++g_ShBegins;
    // The address serves as a recognisable marker; ShEnd checks that the run hands back the same
    // one.
    return &g_ShBegins;
}
void ShEnd(void* marker)
{
    EXPECT_EQ(&g_ShBegins, marker);
    ++g_ShEnds;
}

// A refused run must leave exactly one report, close its profiling scope and write no output. Both
// the L1 and the L2 entry points are covered.
TEST_F(ShGatherTest, RunChecksReportEachFailureOnce)
{
    g_KernelProfileBegin = ShBegin;
    g_KernelProfileEnd = ShEnd;
    struct Case
    {
        const char* what;
        bool l1;
        void (*damage)(ShRig&);
    };
    const Case cases[] = {
        {"no params", true, nullptr},
        {"no lighting data", false, [](ShRig& r) { r.params.lightingData = nullptr; }},
        {"L1 without outputs", true,
         [](ShRig& r) { r.params.coefficientOutputs = nullptr, r.params.byteOutputs = nullptr; }},
        {"L2 with byte outputs", false, [](ShRig& r) { r.params.byteOutputs = r.bytePtrs.data(); }},
        {"L2 without coefficient outputs", false, [](ShRig& r) { r.params.coefficientOutputs = nullptr; }},
        {"no block A", true, [](ShRig& r) { r.data.a.payload = nullptr; }},
        {"version", false, [](ShRig& r) { Put(r.section, 4, uint32_t(31)); }},
        {"q1 of 9 to L1", true, [](ShRig& r) { r.data.coefficientsPerChannel = 9; }},
        {"q1 of 4 to L2", false, [](ShRig& r) { r.data.coefficientsPerChannel = 4; }},
        {"identifier mismatch", true, [](ShRig& r) { r.inputs[1] = r.inputs[0]; }},
        {"own input of the wrong size", false,
         [](ShRig& r)
         {
             // With 3 entries the input records start at 16 * 4 = 64, so this overwrites the
             // identifier of input 1 at byte 80. That record expects 5 texels and the own input
             // has 2, which fails the run.
             std::memcpy(r.section.data() + 16 * (r.plan.entries.size() + 1) + 16, kEnvironmentSystemId, 16);
             r.extra = MakeFloatBuffer(OwnId(), std::vector<std::vector<float>>(2, {1, 1, 1, 1}));
             r.params.ownInput = reinterpret_cast<LightingBuffer*>(r.extra.data());
         }},
    };
    for (const Case& c : cases)
    {
        // Reports and hook counts start from zero for each case, so one failure cannot affect the
        // next case's totals.
        Kinds().clear();
        g_ShBegins = g_ShEnds = 0;
        ShRig rig(c.l1 ? 4 : 9, 3, 0);
        if (!c.l1)
            rig.params.byteOutputs = nullptr;
        if (c.damage)
            c.damage(rig);
        const ShGatherParams* p = c.damage ? &rig.params : nullptr;
        int32_t elapsed = 1234;
        EXPECT_FALSE(c.l1 ? RunShGatherL1(p, &elapsed) : RunShGatherL2(p, &elapsed)) << c.what;
        EXPECT_EQ(1, ErrorCount()) << c.what;
        EXPECT_EQ(1, g_ShBegins) << c.what;
        EXPECT_EQ(1, g_ShEnds) << c.what;
        EXPECT_EQ(-7.0f, rig.coefficients[0][0]) << c.what;
    }
    // A successful run must open and close the scope once as well.
    g_ShBegins = g_ShEnds = 0;
    ShRig rig(4, 3, 1);
    EXPECT_TRUE(RunShGatherL1(&rig.params, nullptr));
    EXPECT_EQ(1, g_ShBegins);
    EXPECT_EQ(1, g_ShEnds);
    g_KernelProfileBegin = nullptr;
    g_KernelProfileEnd = nullptr;
}

TEST_F(ShGatherTest, InputsOfTheWrongSizeDropOut)
{
    ShRig rig(4, 4, 0);
    // Input 0 listed with one texel too many: its slot stays null and its
    // items add nothing; the run goes on.
    Buffer bigger = MakeFloatBuffer(rig.plan.inputIds[0], std::vector<std::vector<float>>(7, {1, 1, 1, 1}));
    rig.inputs[0] = reinterpret_cast<LightingBuffer*>(bigger.data());
    ASSERT_TRUE(RunShGatherL1(&rig.params, nullptr));
    EXPECT_EQ(0, ErrorCount());
    for (size_t e = 0; e < 4; ++e)
    {
        const std::vector<float> sums = rig.Reference(e, {false, true, true});
        for (size_t i = 0; i < 12; ++i)
            EXPECT_EQ(sums[i], rig.coefficients[e][i]);
    }
    // The own input is taken for the record of the own-input identifier.
    ShRig own(4, 2, 0);
    // With 2 entries the first input record starts at 16 * 3 = 48, so input 0 now asks for the own
    // input. That buffer has the 6 texels the record expects.
    std::memcpy(own.section.data() + 16 * 3, kEnvironmentSystemId, 16);
    Buffer ownBuffer = MakeFloatBuffer(OwnId(), std::vector<std::vector<float>>(6, {0.5f, 0.5f, 0.5f, 0}));
    own.params.ownInput = reinterpret_cast<LightingBuffer*>(ownBuffer.data());
    // Emptying the listed place leaves ownInput as the only possible source of slot 0.
    own.inputs[0] = nullptr;
    ASSERT_TRUE(RunShGatherL1(&own.params, nullptr));
    const uint8_t* slots = own.section.data() + entry_data::SlotsOffset(2, 3);
    LightingBuffer* slot0;
    // Copied bytewise, since the slot is a pointer inside a byte block.
    std::memcpy(&slot0, slots, sizeof(slot0));
    EXPECT_EQ(own.params.ownInput, slot0);
}

TEST_F(ShGatherTest, OnlyTheFastKernelsHoldTheirFloatEnvironment)
{
    // The x87 word is set to 53-bit precision and MXCSR to rounding toward zero with its
    // exceptions masked. Both differ from the usual defaults, so a kernel that restored defaults
    // instead of the caller's values would be caught.
    const uint16_t word = uint16_t((ReadX87ControlWord() & ~KernelFloatScope::kX87PrecisionMask) | 0x0200);
    const uint32_t csr = 0x1F80u | 0x6000u;
    const uint16_t savedWord = ReadX87ControlWord();
    const uint32_t savedCsr = _mm_getcsr();
    for (uint8_t b : {uint8_t(4), uint8_t(9)})
    {
        ShRig rig(b, 3, 0);
        rig.params.byteOutputs = nullptr;
        ASSERT_TRUE(CheckLightingDataV30Sections(&rig.data, "test"));
        // Resolve the slots once, then call the kernels directly.
        ASSERT_TRUE(ResolveGatherInputs(rig.section.data(), &rig.params, "test"));
        for (bool (*kernel)(const ShGatherParams*) :
             {b == 4 ? GatherShL1 : GatherShL2, b == 4 ? GatherShL1Fast : GatherShL2Fast})
        {
            // Index 99 is out of range, so the early exit is tested for the same restoration as
            // the normal one.
            for (const int32_t index : {0, 99})
            {
                rig.params.entryCount = 1;
                rig.params.entryIndices = &index;
                WriteX87ControlWord(word);
                _mm_setcsr(csr);
                const bool ok = kernel(&rig.params);
                const uint16_t afterWord = ReadX87ControlWord();
                const uint32_t afterCsr = _mm_getcsr();
                // The saved state returns before the checks, so the test library does not run
                // under the altered rounding.
                WriteX87ControlWord(savedWord);
                _mm_setcsr(savedCsr);
                EXPECT_EQ(index == 0, ok);
                EXPECT_EQ(word, afterWord) << int(b);
                // The low six bits of MXCSR are sticky exception flags that ordinary arithmetic
                // sets, so they are left out.
                EXPECT_EQ(csr, afterCsr & ~0x3Fu) << int(b);
            }
        }
    }
    // Denormals: the fast kernels flush them, the plain ones keep them.
    for (uint16_t variant : {uint16_t(0), uint16_t(1)})
    {
        SectionPlan plan;
        plan.inputIds = {Id(1)};
        plan.expectedCounts = {0};
        EntryPlan p;
        p.weights = {255, 255, 255, 255};
        p.scales.assign(4, 65535);
        p.texelIndex = {0};
        p.itemsPerInput = {1};
        plan.entries = {p};
        Block section = WriteShEntrySection(plan);
        // 1.0e-39 lies below the smallest normal float, about 1.18e-38. The weight is close to 1,
        // so the product stays subnormal and is either kept or flushed to zero.
        Buffer input = MakeFloatBuffer(Id(1), {{1.0e-39f, 1.0e-39f, 1.0e-39f, 0.0f}});
        LightingBuffer* inputs[1] = {reinterpret_cast<LightingBuffer*>(input.data())};
        LightingDataV30Sections data{1,  4,  1, {section.data(), int32_t(section.size), 5, variant},
                                     {}, {}, {}};
        std::vector<float> out(12, -1.0f);
        float* outs[1] = {out.data()};
        const int32_t index = 0;
        ShGatherParams params;
        params.Reset();
        params.lightingData = &data;
        params.inputs = inputs;
        params.entryCount = 1;
        params.entryIndices = &index;
        params.coefficientOutputs = outs;
        ASSERT_TRUE(RunShGatherL1(&params, nullptr));
        if (variant)
            EXPECT_EQ(0.0f, out[0]);
        else
            EXPECT_NE(0.0f, out[0]);
    }
}

uint64_t g_ShTicks[2];
int g_ShTick = 0;
uint64_t ShCounter()
{
    // Alternates between the two readings: the first call gives the start of a run and the second
    // its end.
    return g_ShTicks[g_ShTick++ % 2];
}
uint64_t ShFrequency()
{
    return 10000000;
}

TEST_F(ShGatherTest, ElapsedRoundsAndCapsTheTime)
{
    SetPerformanceCounterSource(ShCounter, ShFrequency);
    struct Case
    {
        uint64_t ticks;
        int32_t elapsed;
    };
    // 10 MHz: a tick is 0.1 microseconds.
    for (const Case& c : {Case{0, 0}, Case{24, 2}, Case{25, 3}, Case{uint64_t(2147483640) * 10, 2147483640},
                          Case{uint64_t(2147483648) * 10, -1}})
    {
        g_ShTicks[0] = 1000;
        g_ShTicks[1] = 1000 + c.ticks;
        // The count restarts so that the run's first reading is the start value.
        g_ShTick = 0;
        ShRig rig(4, 2, 0);
        int32_t elapsed = 77;
        ASSERT_TRUE(RunShGatherL1(&rig.params, &elapsed));
        EXPECT_EQ(c.elapsed, elapsed) << c.ticks;
    }
    // Null pointers remove the test's counter, so later tests do not read these fixed ticks.
    SetPerformanceCounterSource(nullptr, nullptr);
}
} // namespace
