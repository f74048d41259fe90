/*
 * Runs ComposeSystemOutput on scenes of random arrays and compares the results with a slow
 * reference in double precision, with a second run of the same scene, or with bit patterns worked
 * out here. A scene owns its buffers and hands out requests that point into them, so it must
 * outlive the request, and a composition overwrites the output that the reference also reads.
 * Reports and finish calls land in global counters, which the hooks object resets when a test
 * starts. The later tests cover half rounding, the two conversion paths, an unknown output format
 * and refused requests.
 */
#include "../../SystemLayoutWriter.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/kernels/OutputCompose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace output_compose_test
{

using system_layout_writer::AsSystem;
using system_layout_writer::FakeSystemData;

// A runtime data array: 32-byte header (count, hash, format), then elements.
struct DataArray
{
    std::vector<uint8_t> bytes;
    // The header argument moves the elements further back for arrays whose header is longer than
    // the usual one. The hash starts out nonzero so that a test can see it being cleared.
    DataArray(uint32_t count, int32_t format, size_t elementSize, size_t header = kComposeArrayHeaderSize)
        : bytes(header + elementSize * count + 64, 0)
    {
        std::memcpy(bytes.data() + kComposeArrayCountOffset, &count, 4);
        std::memcpy(bytes.data() + kComposeArrayFormatOffset, &format, 4);
        const uint32_t hash = 0xA5A5A5A5u;
        std::memcpy(bytes.data() + kComposeArrayHashOffset, &hash, 4);
    }
    uint8_t* data() { return bytes.data(); }
    uint8_t* at(size_t offset) { return bytes.data() + offset; }
    uint32_t hash() const
    {
        uint32_t h;
        std::memcpy(&h, bytes.data() + kComposeArrayHashOffset, 4);
        return h;
    }
};

// Widens exactly: a zero exponent means mantissa * 2^-24, which covers zero too, and otherwise the
// hidden bit is added. For example 0x3C00 has exponent 15 and gives 1024 * 2^-10 = 1, and 0x7BFF
// gives 2047 * 2^5 = 65504.
float HalfToFloatReference(uint16_t h)
{
    const int sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
    float value;
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    else
        value = std::ldexp(float(1024 + mantissa), exponent - 25);
    return sign ? -value : value;
}

// Round to nearest even, from first principles.
uint16_t FloatToHalfReference(float f)
{
    const uint16_t sign = std::signbit(f) ? 0x8000 : 0;
    if (std::isnan(f))
        return sign | 0x7E00;
    const double a = std::fabs(double(f));
    // 65520 lies midway between the largest half, 65504, and 65536. The tie goes to the even side,
    // so it already becomes infinity, while 65519 still rounds to 65504.
    if (a >= 65520.0)
        return sign | 0x7C00;
    // Below the smallest normal half the result is a count of 2^-24 steps. Rounding up to 1024
    // needs no special case, because 0x0400 is the pattern of the smallest normal.
    if (a < std::ldexp(1.0, -14))
        return sign | uint16_t(std::nearbyint(a / std::ldexp(1.0, -24)));
    int e = int(std::floor(std::log2(a)));
    double q = std::nearbyint((a / std::ldexp(1.0, e) - 1.0) * 1024.0);
    // A mantissa rounded up to 1024 would spill out of its ten bits, so it carries into the
    // exponent: 2047.9 has e = 10 and q = 1024, and ends as e = 11, q = 0, which is 2048.
    if (q == 1024.0)
        ++e, q = 0.0;
    return sign | uint16_t(((e + 15) << 10) | int(q));
}

int g_ComposeErrors = 0;
bool CountComposeError(int32_t, int32_t, const char*)
{
    ++g_ComposeErrors;
    return true;
}

int g_FinishCalls = 0;
const void* g_FinishLayout = nullptr;
void* g_FinishOutput = nullptr;
void* RecordFinish(const void* layout, void* output)
{
    ++g_FinishCalls;
    g_FinishLayout = layout;
    g_FinishOutput = output;
    return nullptr;
}

// A system of n cells with every buffer the compose reads, random contents.
struct ComposeScene
{
    uint32_t n;
    std::vector<unsigned char> layout = std::vector<unsigned char>(128, 0);
    // Holds a raw pointer to the bytes of layout, so it has to be pointed anew whenever the scene
    // is copied.
    FakeSystemData system;
    std::vector<DataArray> inputArrays;
    // Pointers into the buffers of inputArrays, in the same order; requests pass this table on.
    std::vector<const void*> inputs;
    DataArray colour, emission, weight, blend, light, output;
    float q[4] = {1.5f, 0.75f, 2.0f, 1.0f};

    // Written by hand because a memberwise copy would leave system.layout and inputs pointing into
    // the other scene's buffers. Tests copy a scene to run two variants on equal data, and a
    // shared buffer would let one run affect the other.
    ComposeScene(const ComposeScene& other)
        : n(other.n), layout(other.layout), system(other.system), inputArrays(other.inputArrays),
          colour(other.colour), emission(other.emission), weight(other.weight), blend(other.blend),
          light(other.light), output(other.output)
    {
        std::memcpy(q, other.q, sizeof(q));
        system.layout = layout.data();
        for (DataArray& array : inputArrays)
            inputs.push_back(array.data());
    }

    // The output gets two elements more than there are cells, so these tests also run with an
    // output longer than needed. A blend element takes 17 bytes: a 16-byte vector and one weight
    // byte.
    ComposeScene(uint32_t cells, int32_t lightFormat, int32_t outputFormat, std::mt19937& rng)
        : n(cells), colour(n, 0, 4), emission(n, 1, 8), weight(n, 0, 1), blend(n, 0, 17, kComposeBlendVectorOffset),
          light(n, lightFormat, 16), output(n + 2, outputFormat, 16)
    {
        std::memcpy(layout.data() + SystemLightingLayoutOffsets::kCellCount, &n, 4);
        system.layout = layout.data();
        // The weight bytes follow directly after the vectors, 16 * n bytes past the vector offset:
        // 1024 bytes for 64 cells. The position is stored in the header word written next.
        const uint32_t weightsAt = kComposeBlendVectorOffset + 16 * n;
        std::memcpy(blend.at(kComposeBlendWeightOffsetWord), &weightsAt, 4);
        std::uniform_real_distribution<float> value(-2.0f, 4.0f);
        std::uniform_int_distribution<int> byte(0, 255);
        // Format 7 is neither float (0) nor half (1): FillElements leaves such an array at zero
        // and ReadLane counts it as 0.
        const int32_t formats[3] = {0, 1, 7};
        for (int32_t format : formats)
        {
            inputArrays.emplace_back(n, format, 16);
            FillElements(inputArrays.back(), format, kComposeArrayHeaderSize, rng, value);
        }
        for (DataArray& array : inputArrays)
            inputs.push_back(array.data());
        FillElements(light, lightFormat, kComposeArrayHeaderSize, rng, value);
        FillElements(emission, 1, kComposeArrayHeaderSize, rng, value);
        FillElements(blend, 0, kComposeBlendVectorOffset, rng, value);
        // The old output needs contents as well, since the change stored in lane 3 is measured
        // against it.
        FillElements(output, outputFormat, kComposeArrayHeaderSize, rng, value);
        for (uint32_t i = 0; i < 4 * n; ++i)
            *colour.at(kComposeArrayHeaderSize + i) = uint8_t(byte(rng));
        for (uint32_t i = 0; i < n; ++i)
        {
            *weight.at(kComposeArrayHeaderSize + i) = uint8_t(byte(rng));
            *blend.at(weightsAt + i) = uint8_t(byte(rng));
        }
    }

    // Fills four lanes per element, taking the element count from the array's own header. Halves
    // are packed at 8 bytes per element, so they use only the first half of a buffer made for
    // 16-byte elements. Other formats draw random numbers but write nothing.
    static void FillElements(DataArray& array, int32_t format, size_t offset, std::mt19937& rng,
                             std::uniform_real_distribution<float>& value)
    {
        uint32_t count;
        std::memcpy(&count, array.at(kComposeArrayCountOffset), 4);
        for (uint32_t i = 0; i < 4 * count; ++i)
        {
            const float v = value(rng);
            if (format == 1)
            {
                const uint16_t h = FloatToHalfReference(v);
                std::memcpy(array.at(offset + 2 * size_t(i)), &h, 2);
            }
            else if (format == 0)
                std::memcpy(array.at(offset + 4 * size_t(i)), &v, 4);
        }
    }

    // The flags a, b and c switch on emission, weight and blend. Without inputs only the count
    // becomes 0; the table pointer remains set.
    OutputComposeInput Request(bool a, bool b, bool c, bool withInputs = true)
    {
        OutputComposeInput r{};
        r.system = AsSystem(system);
        r.inputs = inputs.data();
        r.inputCount = withInputs ? uint32_t(inputs.size()) : 0;
        std::memcpy(r.q, q, sizeof(q));
        r.colour = colour.data();
        r.emission = a ? emission.data() : nullptr;
        r.weight = b ? weight.data() : nullptr;
        r.output = output.data();
        r.blend = c ? blend.data() : nullptr;
        r.light = light.data();
        return r;
    }

    static double ReadLane(const uint8_t* elements, int32_t format, uint32_t i, int lane)
    {
        if (format == 0)
        {
            float f;
            std::memcpy(&f, elements + 16 * size_t(i) + 4 * lane, 4);
            return f;
        }
        if (format == 1)
        {
            uint16_t h;
            std::memcpy(&h, elements + 8 * size_t(i) + 2 * lane, 2);
            return HalfToFloatReference(h);
        }
        return 0.0;
    }

    // The formula in double precision from the buffers as they are now.
    void Reference(const OutputComposeInput& r, std::vector<double>& out)
    {
        out.assign(4 * size_t(n), 0.0);
        const int32_t outputFormat = ComposeArrayFormat(r.output);
        const uint32_t weightsAt = kComposeBlendVectorOffset + 16 * n;
        for (uint32_t i = 0; i < n; ++i)
        {
            double v[4];
            for (int c = 0; c < 4; ++c)
            {
                double s = 0.0;
                for (uint32_t j = 0; j < r.inputCount; ++j)
                    s += ReadLane(static_cast<const uint8_t*>(r.inputs[j]) + kComposeArrayHeaderSize,
                                  ComposeArrayFormat(r.inputs[j]), i, c);
                const double c8 = *colour.at(kComposeArrayHeaderSize + 4 * i + c) / 255.0;
                // The first three lanes are squared after scaling and lane 3 stays linear: a byte
                // of 128 gives about 0.502, squared about 0.252.
                const double col = c < 3 ? c8 * c8 : c8;
                const double e = r.emission ? ReadLane(emission.at(kComposeArrayHeaderSize), 1, i, c) : 0.0;
                const double l = ReadLane(light.at(kComposeArrayHeaderSize), ComposeArrayFormat(r.light), i, c);
                // Without a blend array the weight array has no effect, even if the request
                // carries one.
                if (!r.blend)
                    v[c] = (q[c] * l + s) * col + e;
                else
                {
                    const double x = r.weight ? *weight.at(kComposeArrayHeaderSize + i) / 255.0 : 0.0;
                    const double y = *blend.at(weightsAt + i) / 255.0;
                    const double p = ReadLane(blend.at(kComposeBlendVectorOffset), 0, i, c);
                    // The two weights combine as the product of what each leaves over: x = 0.5 and
                    // y = 0.5 give w = 0.25 and u = 0.75. With both at 0, w is 1 and u is 0, and
                    // the next line reduces to the plain form above.
                    const double w = (1.0 - x) * (1.0 - y), u = 1.0 - w;
                    v[c] = ((u * p + w * l) * q[c] + w * s) * (w * col + u) + w * e;
                }
            }
            // A weighted sum of the absolute differences between the old and new values of the
            // first three lanes; the composed fourth lane is dropped in its favour.
            double change = 0.0;
            for (int c = 0; c < 3; ++c)
            {
                const double old = ReadLane(output.at(kComposeArrayHeaderSize), outputFormat, i, c);
                change += kComposeChangeWeights[c] * std::fabs(old - v[c]);
                out[4 * i + c] = v[c];
            }
            out[4 * i + 3] = change;
        }
    }
};

// Scoped setup: declare it first in a test, so that the handler and hooks stay in place while the
// scenes are in use and are removed on every way out, including a failed ASSERT.
struct ComposeHooks
{
    ComposeHooks()
    {
        system_layout_writer::InstallFakeSystemHooks();
        LightingIntegrationHooks hooks{};
        hooks.finishOutputArray = RecordFinish;
        SetLightingIntegrationHooks(&hooks);
        g_FinishCalls = 0;
        g_ComposeErrors = 0;
        RegisterReportHandler(CountComposeError, uint32_t(ReportSeverity::Error));
    }
    ~ComposeHooks()
    {
        UnregisterReportHandler(CountComposeError, uint32_t(ReportSeverity::Error));
        SetLightingIntegrationHooks(nullptr);
        SetSystemDirectLightHooks(nullptr);
    }
};

// Each mask from 0 to 7 picks one combination of optional arrays: 4 is emission, 2 is weight and 1
// is blend. With two light formats, each with and without inputs, that makes 32 scenes.
TEST(OutputComposeTest, EveryKernelMatchesTheFormulaInDoublePrecision)
{
    ComposeHooks hooks;
    std::mt19937 rng(7);
    for (int mask = 0; mask < 8; ++mask)
        for (int32_t lightFormat : {0, 1})
            for (bool withInputs : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "kernel " << mask << " light format " << lightFormat
                                                << (withInputs ? " with inputs" : " without inputs"));
                ComposeScene scene(10000, lightFormat, 0, rng);
                const OutputComposeInput request = scene.Request(mask & 4, mask & 2, mask & 1, withInputs);
                std::vector<double> expected;
                scene.Reference(request, expected);
                g_FinishCalls = 0;
                // Starts negative, so the check below fails unless the call stores a time.
                int32_t elapsed = -2;
                ASSERT_TRUE(ComposeSystemOutput(request, &elapsed));
                EXPECT_GE(elapsed, 0);
                EXPECT_EQ(g_FinishCalls, 1);
                EXPECT_EQ(g_FinishLayout, scene.layout.data());
                EXPECT_EQ(g_FinishOutput, scene.output.data());
                EXPECT_EQ(scene.output.hash(), 0u);
                for (uint32_t i = 0; i < scene.n; ++i)
                    for (int c = 0; c < 4; ++c)
                    {
                        const double got = ComposeScene::ReadLane(scene.output.at(kComposeArrayHeaderSize), 0, i, c);
                        const double want = expected[4 * i + c];
                        // The tolerance is absolute up to a magnitude of 1 and relative above it:
                        // 1e-5 for 0.5, but 5e-4 for 50.
                        ASSERT_NEAR(got, want, 1e-5 * std::max(1.0, std::fabs(want))) << "cell " << i << " lane " << c;
                    }
            }
    EXPECT_EQ(g_ComposeErrors, 0);
}

TEST(OutputComposeTest, ZeroWeightsBlendToThePlainFormAndAnUnchangedCellMeasuresZero)
{
    ComposeHooks hooks;
    std::mt19937 rng(3);
    ComposeScene blended(64, 0, 0, rng);
    // Copied before the first run, so both scenes measure their change from the same old output
    // and the change lanes can be compared as well.
    ComposeScene plain = blended;
    std::memset(blended.weight.at(kComposeArrayHeaderSize), 0, blended.n);
    std::memset(blended.blend.at(kComposeBlendVectorOffset + 16 * blended.n), 0, blended.n);

    // With all weights at 0 the blended kernel must match the plain one bit for bit, not just
    // within a tolerance.
    ASSERT_TRUE(ComposeSystemOutput(blended.Request(true, true, true), nullptr));
    ASSERT_TRUE(ComposeSystemOutput(plain.Request(true, false, false), nullptr));
    EXPECT_EQ(0, std::memcmp(blended.output.at(kComposeArrayHeaderSize), plain.output.at(kComposeArrayHeaderSize),
                             16 * size_t(blended.n)));

    // The same inputs again: every cell's change is 0.
    ASSERT_TRUE(ComposeSystemOutput(plain.Request(true, false, false), nullptr));
    for (uint32_t i = 0; i < plain.n; ++i)
        EXPECT_EQ(ComposeScene::ReadLane(plain.output.at(kComposeArrayHeaderSize), 0, i, 3), 0.0) << "cell " << i;
}

// Runs one scene to a half output and its copy to a float output, then expects every half to be
// the rounded form of the matching float. Two small scenes follow that isolate the light and the
// emission.
TEST(OutputComposeTest, HalfOutputsRoundToNearestEvenAndHalfInputsWidenExactly)
{
    ComposeHooks hooks;
    std::mt19937 rng(11);
    ComposeScene halves(4096, 1, 1, rng);
    ComposeScene floats = halves;
    // Both start from a zero output, so their change lanes agree too.
    std::memset(halves.output.at(kComposeArrayHeaderSize), 0, 8 * size_t(halves.n));
    // The copy came with a half output, so it gets a fresh float array, which starts at zero.
    floats.output = DataArray(floats.n + 2, 0, 16);
    // Large values, to reach the rounding to infinity.
    floats.q[0] = halves.q[0] = 30000.0f;
    ASSERT_TRUE(ComposeSystemOutput(halves.Request(true, true, true), nullptr));
    ASSERT_TRUE(ComposeSystemOutput(floats.Request(true, true, true), nullptr));
    int infinities = 0;
    for (uint32_t i = 0; i < halves.n; ++i)
        for (int c = 0; c < 4; ++c)
        {
            float f;
            uint16_t h;
            std::memcpy(&f, floats.output.at(kComposeArrayHeaderSize + 16 * size_t(i) + 4 * c), 4);
            std::memcpy(&h, halves.output.at(kComposeArrayHeaderSize + 8 * size_t(i) + 2 * c), 2);
            ASSERT_EQ(h, FloatToHalfReference(f)) << "cell " << i << " lane " << c << " value " << f;
            // Masking off the sign bit counts infinities of both signs; the check after the loop
            // makes sure that overflow was really reached.
            infinities += (h & 0x7FFF) == 0x7C00;
        }
    EXPECT_GT(infinities, 0);

    // Light alone through white: the rounding's edges, ties to even among them.
    ComposeScene edges(3, 0, 1, rng);
    // Among the edges, 1.5 * 2^-24 is a tie that goes to the even pattern 2, and 1 + 2^-11 is a
    // tie that goes down to 1. The value just under 2^-14 rounds up to the smallest normal,
    // 0x0400.
    const float values[9] = {3.0e-8f, std::ldexp(1.0f, -24), std::ldexp(1.5f, -24), std::ldexp(1.0f, -14) * 0.99997f,
                             65519.0f, 65520.0f, -3.0e-6f, std::numeric_limits<float>::quiet_NaN(), 1.0f + std::ldexp(1.0f, -11)};
    for (int k = 0; k < 9; ++k)
        std::memcpy(edges.light.at(kComposeArrayHeaderSize + 16 * (k / 3) + 4 * (k % 3)), &values[k], 4);
    // White is 255 / 255 = 1, also after squaring, and with q at 1 the light passes through
    // unaltered.
    std::memset(edges.colour.at(kComposeArrayHeaderSize), 255, 12);
    for (float& lane : edges.q)
        lane = 1.0f;
    ASSERT_TRUE(ComposeSystemOutput(edges.Request(false, false, false, false), nullptr));
    for (int k = 0; k < 9; ++k)
    {
        uint16_t h;
        std::memcpy(&h, edges.output.at(kComposeArrayHeaderSize + 8 * (k / 3) + 2 * (k % 3)), 2);
        EXPECT_EQ(h, FloatToHalfReference(values[k])) << "value " << values[k];
    }

    // Emission alone (no light, no inputs): denormals, the largest half and
    // infinity come through unchanged.
    ComposeScene scene(2, 0, 0, rng);
    std::memset(scene.light.at(kComposeArrayHeaderSize), 0, 32);
    // Entries 3 and 7 fall in lane 3, where the output has the change, so the loop below passes
    // over them.
    const uint16_t emission[8] = {0x0001, 0x03FF, 0x7C00, 0, 0x3C00, 0xC000, 0x7BFF, 0};
    std::memcpy(scene.emission.at(kComposeArrayHeaderSize), emission, sizeof(emission));
    ASSERT_TRUE(ComposeSystemOutput(scene.Request(true, false, false, false), nullptr));
    for (int k = 0; k < 8; ++k)
    {
        if (k % 4 == 3)
            continue;
        EXPECT_EQ(ComposeScene::ReadLane(scene.output.at(kComposeArrayHeaderSize), 0, k / 4, k % 4),
                  double(HalfToFloatReference(emission[k])))
            << "lane " << k;
    }
}

// The processor's half conversions and the portable ones give the same
// bits for every kernel and format, over every half pattern as input and
// floats from denormal to overflow; NaN stays NaN (its payload may differ).
TEST(OutputComposeTest, TheProcessorsHalfConversionsAgreeWithThePortableOnes)
{
    ComposeHooks hooks;
    // The choice of conversion outlives the test, so the setting found here is put back at the
    // end.
    const bool hadF16c = ComposeUsesF16c();
    if (!SetComposeUsesF16c(true))
        GTEST_SKIP() << "the processor has no F16C";
    std::mt19937 rng(29);
    // With a mantissa between -2 and 2, this gives magnitudes from below the smallest half step,
    // 2^-24, up to nearly 2^19, far above the half range.
    std::uniform_int_distribution<int> exponent(-30, 18);
    std::uniform_real_distribution<float> mantissa(-2.0f, 2.0f);
    // Four lanes per cell make 65536 lanes, as many as there are half patterns.
    const uint32_t n = 16384;
    for (int mask = 0; mask < 8; ++mask)
        for (int32_t outputFormat : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << "kernel " << mask << " output format " << outputFormat);
            ComposeScene portable(n, 1, outputFormat, rng);
            // Every half pattern four times over among the half arrays' lanes.
            auto fillHalves = [&](DataArray& array, size_t offset, uint32_t salt) {
                for (uint32_t i = 0; i < 4 * n; ++i)
                {
                    // The product wraps at 65536, so one array holds the 16384 patterns that leave
                    // remainder salt when divided by 4, each of them four times. Different salts
                    // give the arrays different patterns.
                    const uint16_t h = uint16_t(i * 4 + salt);
                    std::memcpy(array.at(offset + 2 * size_t(i)), &h, 2);
                }
            };
            fillHalves(portable.light, kComposeArrayHeaderSize, 0);
            fillHalves(portable.inputArrays[1], kComposeArrayHeaderSize, 1);
            fillHalves(portable.emission, kComposeArrayHeaderSize, 2);
            if (outputFormat == 1)
                fillHalves(portable.output, kComposeArrayHeaderSize, 3);
            for (uint32_t i = 0; i < 4 * n; ++i)
            {
                const float f = std::ldexp(mantissa(rng), exponent(rng));
                std::memcpy(portable.inputArrays[0].at(kComposeArrayHeaderSize + 4 * size_t(i)), &f, 4);
            }
            // Copied once all buffers are filled, so both paths start from the same bytes, old
            // output included.
            ComposeScene f16c = portable;
            ASSERT_TRUE(SetComposeUsesF16c(false));
            ASSERT_TRUE(ComposeSystemOutput(portable.Request(mask & 4, mask & 2, mask & 1), nullptr));
            ASSERT_TRUE(SetComposeUsesF16c(true));
            ASSERT_TRUE(ComposeSystemOutput(f16c.Request(mask & 4, mask & 2, mask & 1), nullptr));
            int nans = 0;
            for (uint32_t i = 0; i < 4 * n; ++i)
            {
                if (outputFormat == 0)
                {
                    float a, b;
                    std::memcpy(&a, portable.output.at(kComposeArrayHeaderSize + 4 * size_t(i)), 4);
                    std::memcpy(&b, f16c.output.at(kComposeArrayHeaderSize + 4 * size_t(i)), 4);
                    if (std::isnan(a) && std::isnan(b))
                    {
                        ++nans;
                        continue;
                    }
                    // Comparing bytes is stricter than comparing floats: 0 and -0 would count as
                    // different.
                    ASSERT_EQ(std::memcmp(&a, &b, 4), 0) << "lane " << i << ": " << a << " against " << b;
                }
                else
                {
                    uint16_t a, b;
                    std::memcpy(&a, portable.output.at(kComposeArrayHeaderSize + 2 * size_t(i)), 2);
                    std::memcpy(&b, f16c.output.at(kComposeArrayHeaderSize + 2 * size_t(i)), 2);
                    // Without its sign, a half above 0x7C00 has a full exponent and a nonzero
                    // mantissa, which makes it NaN; 0x7C00 itself is infinity.
                    const bool bothNan = (a & 0x7FFF) > 0x7C00 && (b & 0x7FFF) > 0x7C00;
                    nans += bothNan;
                    if (!bothNan)
                    {
                        ASSERT_EQ(a, b) << "lane " << i;
                    }
                }
            }
            // Shows that NaN really reached the output, so the exception made for it was
            // exercised.
            EXPECT_GT(nans, 0);
        }
    SetComposeUsesF16c(hadF16c);
}

// An output format that is neither float nor half is no error: the call succeeds, the elements
// keep their bytes, and the hash clearing and the finish call still take place.
TEST(OutputComposeTest, AnOutputOfAnotherFormatIsNotWrittenButItsHashIsCleared)
{
    ComposeHooks hooks;
    std::mt19937 rng(5);
    ComposeScene scene(16, 0, 3, rng);
    // Covers 16 + 2 elements of 16 bytes, the whole element area as the header counts it.
    std::memset(scene.output.at(kComposeArrayHeaderSize), 0x5C, 16 * 18);
    ASSERT_TRUE(ComposeSystemOutput(scene.Request(true, true, true), nullptr));
    for (size_t i = 0; i < 16 * 18; ++i)
        ASSERT_EQ(*scene.output.at(kComposeArrayHeaderSize + i), 0x5C);
    EXPECT_EQ(scene.output.hash(), 0u);
    EXPECT_EQ(g_FinishCalls, 1);
}

TEST(OutputComposeTest, RefusesEachInvalidRequestWithOneReportAndWritesNothing)
{
    ComposeHooks hooks;
    std::mt19937 rng(9);
    ComposeScene scene(8, 0, 0, rng);
    // One element fewer and one more than the scene's 8 cells.
    DataArray shortArray(7, 0, 16), longArray(9, 0, 16);
    const void* shortInput[1] = {shortArray.data()};
    const void* nullInput[1] = {nullptr};
    FakeSystemData noLayout;
    struct Case
    {
        const char* name;
        // Spoils one thing in an otherwise valid request. The arguments are the request, its
        // scene, the short and the long array, the tables with a short and a null input, and the
        // system without a layout.
        void (*spoil)(OutputComposeInput&, ComposeScene&, DataArray&, DataArray&, const void**, const void**,
                      FakeSystemData&);
    };
    const Case cases[] = {
        {"no system", [](auto& r, auto&, auto&, auto&, auto, auto, auto&) { r.system = nullptr; }},
        {"no layout", [](auto& r, auto&, auto&, auto&, auto, auto, auto& f) { r.system = AsSystem(f); }},
        {"no inputs array", [](auto& r, auto&, auto&, auto&, auto, auto, auto&) { r.inputs = nullptr; }},
        {"no output", [](auto& r, auto&, auto&, auto&, auto, auto, auto&) { r.output = nullptr; }},
        {"no light", [](auto& r, auto&, auto&, auto&, auto, auto, auto&) { r.light = nullptr; }},
        {"no colour", [](auto& r, auto&, auto&, auto&, auto, auto, auto&) { r.colour = nullptr; }},
        {"short input", [](auto& r, auto&, auto&, auto&, auto s, auto, auto&) { r.inputs = s, r.inputCount = 1; }},
        {"null input", [](auto& r, auto&, auto&, auto&, auto, auto z, auto&) { r.inputs = z, r.inputCount = 1; }},
        {"short colour", [](auto& r, auto&, auto& s, auto&, auto, auto, auto&) { r.colour = s.data(); }},
        {"long emission", [](auto& r, auto&, auto&, auto& l, auto, auto, auto&) { r.emission = l.data(); }},
        {"short output", [](auto& r, auto&, auto& s, auto&, auto, auto, auto&) { r.output = s.data(); }},
        {"short light", [](auto& r, auto&, auto& s, auto&, auto, auto, auto&) { r.light = s.data(); }},
        {"long weight", [](auto& r, auto&, auto&, auto& l, auto, auto, auto&) { r.weight = l.data(); }},
        {"short blend", [](auto& r, auto&, auto& s, auto&, auto, auto, auto&) { r.blend = s.data(); }},
        {"blend weights inside its vectors",
         [](auto&, auto& scene, auto&, auto&, auto, auto, auto&) {
             // One byte before the end of the vectors: with 8 cells they take 128 bytes, and this
             // points 127 bytes past their start.
             const uint32_t inside = kComposeBlendVectorOffset + 16 * scene.n - 1;
             std::memcpy(scene.blend.at(kComposeBlendWeightOffsetWord), &inside, 4);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, because a case may alter the scene's buffers and not just
        // the request.
        ComposeScene copy = scene;
        OutputComposeInput request = copy.Request(true, true, true);
        c.spoil(request, copy, shortArray, longArray, shortInput, nullInput, noLayout);
        const std::vector<uint8_t> before = copy.output.bytes;
        g_ComposeErrors = 0;
        g_FinishCalls = 0;
        // An arbitrary mark that must survive, since a refused request leaves the elapsed time
        // alone.
        int32_t elapsed = 1234;
        EXPECT_FALSE(ComposeSystemOutput(request, &elapsed));
        EXPECT_EQ(g_ComposeErrors, 1);
        EXPECT_EQ(g_FinishCalls, 0);
        EXPECT_EQ(elapsed, 1234);
        // Compares the whole buffer with its header, so a refusal must not clear the hash either.
        EXPECT_EQ(copy.output.bytes, before);
    }
}

} // namespace output_compose_test
