/*
 * Checks the scalar and vectorised probe update kernels against each other and against values
 * worked out by hand, and checks the harmonic basis tables. A fixture writes a solve table from
 * small groups, fills two inputs with seeded random colours and points a request at its own
 * buffers; a run then picks the kernel, the coefficient count and the float or packed output.
 * Build has to come first, and a test's own changes to inputs, matched pointers, accumulators or
 * the request have to follow it, because Build overwrites them all. The number a run returns is
 * the count of probes updated, which is zero when the threshold skips every group.
 */
#include "ProbeTableWriter.h"

#include "lighting/kernels/ProbeUpdate.h"
#include "lighting/runtime/data/LightingDataObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using probe_tables::ProbeAlignedBytes;
using probe_tables::ProbeTestBuffer;
using probe_tables::ProbeTestGroup;
using probe_tables::ProbeTestInput;

// A probe set over two inputs (float and half) with a solve table.
struct ProbeKernelFixture
{
    ProbeAlignedBytes table;
    ProbeSetCore probeSet;
    ProbeTestBuffer inputs[2];
    // Pointers borrowed from inputs; a test sets them to null to stand for inputs that are absent.
    LightingBuffer* matched[2] = {};
    // One running change per group and one extra element that belongs to no group, so that a write
    // past the last group can be noticed.
    std::vector<float> accumulators;
    ProbeAlignedBytes work;
    ProbeAlignedBytes shOut;
    ProbeAlignedBytes packedOut;
    ProbeSolveRequest request{};
    int32_t probeCount = 0;

    // The request ends up holding addresses of this object's members, so the fixture must not be
    // copied or moved between Build and Run. Build may be called again on the same fixture.
    void Build(const std::vector<ProbeTestGroup>& groups, uint32_t sourceLimit = 40)
    {
        std::vector<ProbeTestInput> ins(2);
        for (int j = 0; j < 2; ++j)
        {
            probe_tables::MakeId(ins[j].id, uint8_t(j + 1));
            ins[j].expectedEntries = sourceLimit;
            inputs[j].Make(ins[j].id, sourceLimit, uint32_t(j));
            matched[j] = inputs[j].Get();
        }
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> colour(0.0f, 2.0f);
        // The bound is inclusive, so with the default limit sources 0 to 40 all hold a value. The
        // fourth lane carries the change and is kept to a tenth of the colour range, 0 to 0.2.
        for (int j = 0; j < 2; ++j)
            for (uint32_t e = 0; e <= sourceLimit; ++e)
            {
                const float v[4] = {colour(rng), colour(rng), colour(rng), colour(rng) * 0.1f};
                inputs[j].Set(e, v);
            }
        probe_tables::WriteTable(table, groups, ins);
        probeSet.solveTable.data = table.data;
        probeSet.solveTable.byteSize = int32_t(table.size);
        probeSet.solveTable.blockType = 24;
        probeCount = 0;
        for (const ProbeTestGroup& g : groups)
            probeCount += g.probes;
        accumulators.assign(groups.size() + 1, 0.0f);
        // The scratch size is read from the table itself, so the table has to be written before
        // this.
        work.Resize(probe_update::WorkSize(table.data));
        // Sized for the larger case: nine coefficients for each of three channels, four bytes
        // each. With four coefficients a run fills only 12 floats per probe, laid out without
        // gaps.
        shOut.Resize(size_t(probeCount) * 27 * 4);
        packedOut.Resize(size_t(probeCount) * 12);
        request = {};
        request.probeSet = &probeSet;
        request.groupAccumulators = accumulators.data();
        request.outputScale = 0.5f;
        request.changeFloor = 0.01f;
    }
    float* Floats() { return reinterpret_cast<float*>(shOut.data); }
    // One output is set and the other nulled on each run, so a pointer left from an earlier run
    // cannot select both formats.
    int32_t Run(bool vectorised, uint32_t coefficients, bool packed, float threshold)
    {
        request.coefficientCount = coefficients;
        request.shOutput = packed ? nullptr : Floats();
        request.packedOutput = packed ? packedOut.data : nullptr;
        return vectorised ? UpdateProbesVectorised(request, work.data, matched, threshold)
                          : UpdateProbesScalar(request, work.data, matched, threshold);
    }
};

std::vector<ProbeTestGroup> RandomGroups(std::mt19937& rng)
{
    std::vector<ProbeTestGroup> groups;
    // Entry counts a multiple of 16 as stored for the vectorised layout, and two that are not.
    const std::vector<std::vector<uint16_t>> counts = {{16, 32}, {48, 16}, {7, 10}, {0, 3}, {64, 0}};
    uint32_t next = 0;
    for (size_t i = 0; i < counts.size(); ++i)
    {
        const int32_t probes = 1 + int32_t(rng() % 5);
        groups.push_back(probe_tables::RandomGroup(rng, probes, counts[i], 40, next));
        // Each group's outputs start where the previous group's end: if the first two groups have
        // 3 and 2 probes, they start at 0 and 3 and the next one at 5.
        next += uint32_t(probes);
    }
    return groups;
}

TEST(ProbeUpdate, BasisTablesFollowTheHarmonicBasis)
{
    const float (*b4)[4] = probe_update::Basis4();
    const float (*b8)[8] = probe_update::Basis8();
    // The real basis constants over the constant term's.
    const double k00 = 0.5 * std::sqrt(1.0 / M_PI);
    EXPECT_NEAR(probe_update::kBandOneFactor, 0.5 * std::sqrt(3.0 / M_PI) / k00, 1e-6);
    const double band2[5] = {0.5 * std::sqrt(15.0 / M_PI), 0.5 * std::sqrt(15.0 / M_PI),
                             0.25 * std::sqrt(5.0 / M_PI), 0.5 * std::sqrt(15.0 / M_PI),
                             0.25 * std::sqrt(15.0 / M_PI)};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(probe_update::kBandTwoFactors[k], band2[k] / k00, 1e-6) << k;
    for (int d = 0; d < 256; ++d)
    {
        float v[3];
        probe_update::Direction(uint8_t(d), v);
        const double x = v[0], y = v[1], z = v[2];
        ASSERT_NEAR(x * x + y * y + z * z, 1.0, 1e-6) << d;
        EXPECT_EQ(b4[d][0], 1.0f);
        // Band one is stored in the order y, z, x. Basis4 has the band factor multiplied in, while
        // Basis8 holds the bare polynomials and leaves out the constant term, so its first column
        // is y.
        const double first[3] = {y, z, x};
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(b4[d][1 + k], probe_update::kBandOneFactor * first[k], 1e-6);
            EXPECT_NEAR(b8[d][k], first[k], 1e-6);
        }
        const double second[5] = {x * y, y * z, 3 * z * z - 1, x * z, x * x - y * y};
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(b8[d][3 + k], second[k], 1e-6) << d << " " << k;
    }
    // The directions are distinct.
    float a[3], b[3];
    probe_update::Direction(0, a);
    probe_update::Direction(255, b);
    EXPECT_LT(a[2] * b[2], 0.0f);
}

TEST(ProbeUpdate, ScalarAndVectorisedKernelsAgree)
{
    std::mt19937 rng(11);
    ProbeKernelFixture f;
    f.Build(RandomGroups(rng));
    for (uint32_t coefficients : {4u, 9u})
    {
        std::memset(f.shOut.data, 0, f.shOut.size);
        EXPECT_EQ(f.Run(false, coefficients, false, 0.0f), f.probeCount);
        // Both kernels write to the same buffer, so the scalar result is copied out and the buffer
        // cleared; otherwise a vectorised run that wrote nothing would still match.
        const std::vector<float> scalar(f.Floats(), f.Floats() + f.probeCount * 27);
        std::memset(f.shOut.data, 0, f.shOut.size);
        EXPECT_EQ(f.Run(true, coefficients, false, 0.0f), f.probeCount);
        const size_t n = size_t(f.probeCount) * (coefficients == 4 ? 12 : 27);
        for (size_t i = 0; i < n; ++i)
        {
            const float s = scalar[i];
            // The tolerance is one float step at the scalar value. For s = 0 the target is 1, so
            // the step is the smallest denormal; for s = -3 the target is -5, so the step leads
            // away from zero.
            EXPECT_LE(std::fabs(f.Floats()[i] - s), std::fabs(std::nextafter(s, 2 * s + 1) - s)) << coefficients << " " << i;
        }
    }
    EXPECT_EQ(f.Run(false, 4, true, 0.0f), f.probeCount);
    const std::vector<uint8_t> scalarBytes(f.packedOut.data, f.packedOut.data + f.packedOut.size);
    std::memset(f.packedOut.data, 0, f.packedOut.size);
    EXPECT_EQ(f.Run(true, 4, true, 0.0f), f.probeCount);
    // Packed bytes must be identical, with no tolerance for a last-bit difference that rounds to
    // another byte.
    EXPECT_EQ(std::vector<uint8_t>(f.packedOut.data, f.packedOut.data + f.packedOut.size), scalarBytes);
}

// One probe, one entry of input 0 at source 3: weight 65535 (one), a chosen nibble.
ProbeTestGroup SingleEntryGroup(uint8_t nibble, uint8_t direction)
{
    ProbeTestGroup g;
    g.probes = 1;
    g.weights = {65535};
    g.sources = {3};
    // Only input 0 has an entry, so nothing stored in input 1 can reach the result.
    g.inputCounts = {1, 0};
    g.nibbles = {nibble};
    g.directions = {direction};
    g.outputs = {0};
    return g;
}

TEST(ProbeUpdate, NibbleWeightsAndAbsentInputs)
{
    for (bool vectorised : {false, true})
    {
        ProbeKernelFixture f;
        f.Build({SingleEntryGroup(0x0F, 9)});
        const float value[4] = {0.5f, 0.25f, 1.0f, 0.0f};
        f.inputs[0].Set(3, value);
        ASSERT_EQ(f.Run(vectorised, 4, false, 0.0f), 1);
        const float* basis = probe_update::Basis4()[9];
        // Nibble 15 weighs 15 x 15 = 225, so the first channel's constant term is 0.5 x 225 =
        // 112.5. The request's output scale of 0.5 does not enter the float coefficients.
        for (int ch = 0; ch < 3; ++ch)
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(f.Floats()[ch * 4 + k], value[ch] * 225.0f * basis[k]) << vectorised;
        // The high nibble belongs to a second entry; the entry's own nibble 0 weighs nothing.
        f.Build({SingleEntryGroup(0xF0, 9)});
        // The second Build refilled the inputs with random colours, so the chosen value is set
        // again.
        f.inputs[0].Set(3, value);
        ASSERT_EQ(f.Run(vectorised, 9, false, 0.0f), 1);
        for (int i = 0; i < 27; ++i)
            EXPECT_EQ(f.Floats()[i], 0.0f);
        // Entries no per-input count covers weigh nothing, whatever the
        // previous group left in the scratch.
        {
            std::mt19937 rng(4);
            ProbeTestGroup lit = probe_tables::RandomGroup(rng, 1, {16, 16}, 40, 0);
            ProbeTestGroup uncovered = probe_tables::RandomGroup(rng, 2, {16, 16}, 40, 1);
            // Weights and sources stay in place and only the counts become zero. The lit probe
            // fills floats 0 to 11, the two uncovered ones floats 12 to 35.
            uncovered.inputCounts = {0, 0};
            f.Build({lit, uncovered});
            ASSERT_EQ(f.Run(vectorised, 4, false, 0.0f), 3);
            EXPECT_NE(f.Floats()[0], 0.0f);
            for (int i = 12; i < 36; ++i)
                EXPECT_EQ(f.Floats()[i], 0.0f) << i;
        }
        // All inputs absent: zero coefficients, even over an old output.
        std::mt19937 rng(3);
        f.Build(RandomGroups(rng));
        f.matched[0] = f.matched[1] = nullptr;
        // Filled with a non-zero value to show that the kernel writes zeros and does not merely
        // leave such probes out.
        for (size_t i = 0; i < size_t(f.probeCount) * 27; ++i)
            f.Floats()[i] = 5.0f;
        ASSERT_EQ(f.Run(vectorised, 9, false, 0.0f), f.probeCount);
        for (size_t i = 0; i < size_t(f.probeCount) * 27; ++i)
            ASSERT_EQ(f.Floats()[i], 0.0f) << i;
    }
}

TEST(ProbeUpdate, ThresholdSkipsGroupsAndKeepsTheirChange)
{
    for (bool vectorised : {false, true})
    {
        ProbeKernelFixture f;
        f.Build({SingleEntryGroup(0x0F, 1), SingleEntryGroup(0x0F, 2)});
        const float bright[4] = {1.0f, 1.0f, 1.0f, 0.5f};
        f.inputs[0].Set(3, bright);
        f.inputs[1].Set(3, bright);

        // t = 0: accumulators neither read nor written.
        f.accumulators = {-7.0f, -9.0f, 42.0f};
        ASSERT_EQ(f.Run(vectorised, 4, false, 0.0f), 2);
        EXPECT_EQ(f.accumulators[0], -7.0f);
        EXPECT_EQ(f.accumulators[1], -9.0f);

        // A high threshold skips both: outputs untouched, accumulators grow by the change.
        std::fill(f.Floats(), f.Floats() + 24, 3.0f);
        f.accumulators = {0.25f, 0.0f, 42.0f};
        ASSERT_EQ(f.Run(vectorised, 4, false, 100.0f), 0);
        // The change lane's 0.5 is added to the earlier 0.25. The entry's weight of one applies to
        // it, but not the 225 that the nibble gives the colour.
        EXPECT_FLOAT_EQ(f.accumulators[0], 0.75f);
        EXPECT_FLOAT_EQ(f.accumulators[1], 0.5f);
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(f.Floats()[i], 3.0f);
        // A stale input lights the probes but adds no change.
        f.inputs[0].Get()->excludeChangeLane = 1;
        ASSERT_EQ(f.Run(vectorised, 4, false, 100.0f), 0);
        EXPECT_FLOAT_EQ(f.accumulators[0], 0.75f);
        f.inputs[0].Get()->excludeChangeLane = 0;
        // A low threshold updates and resets: ratio = a / (luminance + floor).
        ASSERT_EQ(f.Run(vectorised, 4, false, 1e-3f), 2);
        EXPECT_EQ(f.accumulators[0], 0.0f);
        EXPECT_EQ(f.accumulators[1], 0.0f);
        EXPECT_EQ(f.accumulators[2], 42.0f);
        EXPECT_NE(f.Floats()[0], 3.0f);
    }
}

TEST(ProbeUpdate, PackedFirstOrderDecodesToTheFloatCoefficients)
{
    std::mt19937 rng(5);
    ProbeKernelFixture f;
    f.Build(RandomGroups(rng));
    // Scale the inputs down so the constant terms stay inside the byte range.
    f.request.outputScale = 1.0f / 4096.0f;
    f.Run(false, 4, false, 0.0f);
    const std::vector<float> floats(f.Floats(), f.Floats() + f.probeCount * 12);
    // The floats came from the scalar kernel and the bytes come from the vectorised one, so the
    // decoding is also checked across the two.
    f.Run(true, 4, true, 0.0f);
    using namespace probe_update;
    for (int32_t p = 0; p < f.probeCount; ++p)
        for (int ch = 0; ch < 3; ++ch)
        {
            const uint8_t* b = f.packedOut.data + p * 12 + ch * 4;
            const float* c = floats.data() + p * 12 + ch * 4;
            const float k0 = c[0] * f.request.outputScale;
            // The other three bytes store ratios to the constant term, which mean nothing when
            // that term is zero or negative.
            if (k0 <= 0.0f)
                continue;
            // Byte 0 stores the square root of the scaled constant term, so decoding squares it.
            // An error of 1/255 in a root r moves its square by about 2r/255: at k0 = 0.25 that is
            // 0.0039, or about 16 once divided by the scale of 1/4096.
            const float root = float(b[0]) / kPackByteScaleB[0];
            const float decoded0 = root * root / (f.request.outputScale * kPackScaleP[0]);
            // One byte step of the root, at the root's size.
            EXPECT_NEAR(decoded0, c[0], 2.0f * std::sqrt(k0) / 255.0f / f.request.outputScale + 1e-6f) << p;
            for (int k = 1; k < 4; ++k)
            {
                // Undoes the packing in reverse order: byte scale, then offset, then ratio scale.
                // The offset lets negative ratios fit an unsigned byte.
                const float ratio = (float(b[k]) / kPackByteScaleB[k] - kPackOffsetA[k]) / kPackScaleP[k];
                const float expected = c[k] / c[0];
                if (std::fabs(expected * kPackScaleP[k]) > kPackOffsetA[k])
                    continue; // clamped
                EXPECT_NEAR(ratio, expected, 1.0f / (255.0f * kPackScaleP[k])) << p << " " << k;
            }
        }
}
} // namespace
