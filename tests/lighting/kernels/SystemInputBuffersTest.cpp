/*
 * Checks the buffers that carry a system's albedo and emission into the solve. A sampling block
 * lists, for each texel, weighted groups of texture samples; a colour table can replace the
 * samples of an entry with a constant colour. Tests build a block, initialise the table and
 * buffers from its header, run a full computation from a texture, and then compare texels, reports
 * and flags. A full computation clears the table's change flags and has to come before incremental
 * updates, which are refused until then.
 */
#include "../LightingDataBuilder.h"
#include "KernelReports.h"

#include "lighting/kernels/SystemInputBuffers.h"
#include "lighting/kernels/TexelCodecs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace system_input_buffers_test
{
using namespace lighting_data_builder;
using Bytes = std::vector<uint8_t>;

// An RGBA8 texture of w x h texels, black and transparent unless set.
struct TestTexture
{
    int32_t width;
    int32_t height;
    Bytes texels;
    TestTexture(int32_t w, int32_t h) : width(w), height(h), texels(size_t(w) * h * 4, 0) {}
    void Set(int32_t x, int32_t y, std::array<uint8_t, 4> rgba)
    {
        // Rows are stored one after another without padding: in a texture 16 wide, (2, 4) starts
        // at byte (4 * 16 + 2) * 4 = 264.
        std::memcpy(texels.data() + (size_t(y) * width + x) * 4, rgba.data(), 4);
    }
    // Points into texels, so the texture has to outlive the description; the same holds for View.
    InputTextureDescription Description() const { return {texels.data(), width, height, width * 4}; }
    InputTextureView View(float multiplier = 1.0f) const
    {
        return {texels.data(), width, height, width * 4, 1, multiplier};
    }
};

// A colour table and both buffers for a sampling block.
struct SystemInput
{
    Block sampling;
    // Stored as 16-byte quads, which the casts below view as headers and entries. Sizes are
    // divided by 16 and one quad is added, so a remainder is covered: 3 entries need 368 bytes, or
    // 23 quads, and get 24.
    std::vector<Quad> table;
    std::vector<Quad> albedo;
    std::vector<Quad> emission;

    // The header of the block supplies all the sizes, and the table is initialised before anything
    // reads its emission offset.
    explicit SystemInput(Block block) : sampling(std::move(block))
    {
        InputSamplingHeader h;
        std::memcpy(&h, sampling.data(), sizeof(h));
        table.resize(InputColourTableBytes(h.entryCount) / 16 + 1);
        albedo.resize(AlbedoInputBufferBytes(h.texelCount) / 16 + 1);
        emission.resize(EmissionInputBufferBytes(h.texelCount) / 16 + 1);
        // The init functions return the buffer they were given, or null if it was null.
        EXPECT_EQ(InitMaterialColours(sampling.data(), table.data()), table.data());
        EXPECT_EQ(InitAlbedoInputBuffer(0x1111, 0x2222, h.texelCount, albedo.data()), albedo.data());
        EXPECT_EQ(InitEmissionInputBuffer(0x1111, 0x2222, h.texelCount, emission.data()), emission.data());
    }
    InputColourTableHeader& Header() { return *reinterpret_cast<InputColourTableHeader*>(table.data()); }
    // Albedo entries start right behind the 32-byte header and take 48 bytes each, so entry 2 is
    // at byte 128.
    InputColourEntry& Albedo(uint32_t i)
    {
        return reinterpret_cast<InputColourEntry*>(reinterpret_cast<uint8_t*>(table.data()) + 32)[i];
    }
    // The position comes from the table's own header, so this works only after InitMaterialColours
    // has run.
    InputColourEntry& Emission(uint32_t i)
    {
        return reinterpret_cast<InputColourEntry*>(reinterpret_cast<uint8_t*>(table.data()) +
                                                   Header().emissionOffset)[i];
    }
    // Texel t is four bytes at 32 + 4 * t, behind the buffer header.
    std::array<uint8_t, 4> AlbedoTexel(uint32_t t) const
    {
        std::array<uint8_t, 4> out;
        std::memcpy(out.data(), reinterpret_cast<const uint8_t*>(albedo.data()) + 32 + 4 * t, 4);
        return out;
    }
    // Four binary16 values, so texels are 8 bytes apart.
    std::array<uint16_t, 4> EmissionTexel(uint32_t t) const
    {
        std::array<uint16_t, 4> out;
        std::memcpy(out.data(), reinterpret_cast<const uint8_t*>(emission.data()) + 32 + 8 * t, 8);
        return out;
    }
    // Copies the whole buffer with its header and padding, so that a comparison before and after
    // notices a stray write outside the texels as well.
    Bytes AlbedoBytes() const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(albedo.data());
        return Bytes(p, p + albedo.size() * 16);
    }
    Bytes EmissionBytes() const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(emission.data());
        return Bytes(p, p + emission.size() * 16);
    }
};

// Changes only the current colour. The previous colour and the table's flags stay as they are, so
// a later incremental update needs its flag set by the caller.
void SetConstant(InputColourEntry& entry, std::array<float, 4> colour)
{
    entry.constant = 1;
    std::memcpy(entry.current, colour.data(), sizeof(entry.current));
}

// Expected stored byte: colour channels are square-root encoded and alpha is linear. 0.25 gives
// 0.5 * 255 + 0.5 = 128 as a colour, 0.75 gives 221. At 1.0 the sum is 255.5, which the cap holds
// at 255.
uint8_t AlbedoByte(float linear, bool colour)
{
    return uint8_t(std::min((colour ? std::sqrt(linear) : linear) * 255.0f + 0.5f, 255.0f));
}

using SystemInputBuffersTest = KernelReports;

// Checks the sizes, the offsets and the state right after initialisation, before any computation.
TEST_F(SystemInputBuffersTest, TablesAndBuffersStartEmpty)
{
    SystemInput input(BuildInputSamplingData(3, {{}, {}}));
    // An entry takes 112 bytes in total: 48 for albedo, 48 for emission and 16 in the third part,
    // as the offsets below confirm.
    EXPECT_EQ(InputColourTableBytes(3), 112u * 3 + 32);
    EXPECT_EQ(AlbedoInputBufferBytes(5), 4u * 5 + 32);
    EXPECT_EQ(EmissionInputBufferBytes(5), 8u * 5 + 32);
    EXPECT_EQ(InputByteBufferBytes(5), 5u + 32);
    const InputColourTableHeader& h = input.Header();
    EXPECT_EQ(h.entryCount, 3u);
    EXPECT_EQ(h.emissionOffset, 48u * 3 + 32);
    EXPECT_EQ(h.thirdOffset, 96u * 3 + 32);
    // All three parts start out demanding a full computation, since there are no earlier results
    // to update.
    EXPECT_EQ(h.albedoFlags, kColourChangeFullRequired);
    EXPECT_EQ(h.emissionFlags, kColourChangeFullRequired);
    EXPECT_EQ(h.thirdFlags, kColourChangeFullRequired);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(input.Albedo(i).constant + input.Emission(i).constant, 0);
    const auto* header = reinterpret_cast<const InputBufferHeader*>(input.albedo.data());
    EXPECT_EQ(header->idLow, 0x1111u);
    EXPECT_EQ(header->idHigh, 0x2222u);
    EXPECT_EQ(header->texelCount, 2u);
    EXPECT_EQ(input.AlbedoTexel(1), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(input.EmissionTexel(1), (std::array<uint16_t, 4>{0, 0, 0, 0}));
    // The nonzero fill shows that the init function clears the four bytes behind the header,
    // rather than finding them already 0.
    std::vector<Quad> bytes(3, Quad{{1, 1, 1, 1}});
    ASSERT_EQ(InitInputByteBuffer(7, 8, 4, bytes.data()), bytes.data());
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()) + 32,
                                   reinterpret_cast<uint8_t*>(bytes.data()) + 36),
              (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(InitMaterialColours(input.sampling.data(), nullptr), nullptr);
    EXPECT_EQ(InitAlbedoInputBuffer(0, 0, 1, nullptr), nullptr);
}

// Each texel covers one way of forming the mean: no weight, texture samples, a constant mixed with
// samples, and a constant alone.
TEST_F(SystemInputBuffersTest, AlbedoTexelsAreTheWeightedMeansOfTheirGroups)
{
    TestTexture texture(16, 16);
    texture.Set(1, 1, {255, 0, 0, 255});
    texture.Set(2, 2, {0, 255, 0, 255});
    texture.Set(2, 4, {255, 255, 255, 255});
    // A group is its weight total, its colour table entry and its samples as x, y and weight.
    const std::vector<InputTexelPlan> texels = {
        // No groups; groups of weight total 0.
        {},
        {{0, 1, {}}, {0, 1, {}}},
        // Red and green sampled with weights 1 and 3 in one group.
        {{4, 1, {{1, 1, 1}, {2, 2, 3}}}},
        // A constant entry's sample (red) is consumed; the next group reads
        // its own sample (green).
        {{1, 0, {{1, 1, 1}}}, {1, 1, {{2, 2, 1}}}},
        // A constant mean of (0.25, 0.25, 0.25, 0.5): four equal bytes.
        {{2, 2, {{1, 1, 2}}}},
    };
    SystemInput input(BuildInputSamplingData(3, texels));
    ASSERT_TRUE(CheckInputSamplingData(input.sampling.data(), uint32_t(input.sampling.size), nullptr));
    // Entries 0 and 2 become constant. Entry 1 stays with the texture, which is why the groups
    // that sample it use index 1.
    SetConstant(input.Albedo(0), {0.5f, 0.5f, 0.5f, 1.0f});
    SetConstant(input.Albedo(2), {0.25f, 0.25f, 0.25f, 0.5f});
    const InputTextureDescription description = texture.Description();
    ASSERT_TRUE(SetAlbedoInputFromTexture(input.table.data(), input.sampling.data(), &description, 0,
                                          input.albedo.data()));
    EXPECT_TRUE(Kinds().empty());
    EXPECT_EQ(input.AlbedoTexel(0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    // A weight total of 0 gives a zero texel and no division by zero.
    EXPECT_EQ(input.AlbedoTexel(1), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    // The mean is (1 * red + 3 * green) / 4 = (0.25, 0.75, 0, 1), stored as 128, 221, 0 and 255.
    EXPECT_EQ(input.AlbedoTexel(2),
              (std::array<uint8_t, 4>{AlbedoByte(0.25f, true), AlbedoByte(0.75f, true), 0, 255}));
    // Half of the constant (0.5, 0.5, 0.5, 1) plus half of green is (0.25, 0.75, 0.25, 1). Had the
    // constant group not consumed its own sample, the second group would have read red.
    EXPECT_EQ(input.AlbedoTexel(3), (std::array<uint8_t, 4>{AlbedoByte(0.25f, true), AlbedoByte(0.75f, true),
                                                            AlbedoByte(0.25f, true), 255}));
    // Colour 0.25 becomes 128 through its square root and alpha 0.5 becomes 128 directly.
    EXPECT_EQ(input.AlbedoTexel(4), (std::array<uint8_t, 4>{128, 128, 128, 128}));
    // The full computation settles the constant entries and the flags.
    EXPECT_EQ(input.Header().albedoFlags, 0u);
    EXPECT_EQ(std::memcmp(input.Albedo(0).previous, input.Albedo(0).current, 16), 0);
    EXPECT_EQ(std::memcmp(input.Albedo(2).previous, input.Albedo(2).current, 16), 0);

    // Level 1 halves the coordinates: (5, 9) reads (2, 4).
    SystemInput level(BuildInputSamplingData(1, {{{1, 0, {{5, 9, 1}}}}}));
    const TestTexture& half = texture;
    const InputTextureView view = half.View();
    ASSERT_TRUE(ComputeAlbedoInput(level.table.data(), level.sampling.data(), view, 1, level.albedo.data()));
    // White is stored only at (2, 4), so any other coordinate would give a different result.
    EXPECT_EQ(level.AlbedoTexel(0), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

// Emission is stored as binary16 without the square root. The first part tests rounding and limits
// with a constant colour, the second a texture sample scaled by the range.
TEST_F(SystemInputBuffersTest, EmissionIsClampedAndRoundedToNearestEven)
{
    // Constant colours: halfway between 1 and its successor rounds to 1, a
    // tie above an odd last place rounds up, a negative channel gives 0 and
    // anything above the largest binary16 gives it.
    const float tieDown = 1.0f + std::ldexp(1.0f, -11);
    const float tieUp = 1.0f + 3.0f * std::ldexp(1.0f, -11);
    SystemInput input(BuildInputSamplingData(1, {{{1, 0, {}}}}));
    SetConstant(input.Emission(0), {tieDown, tieUp, -3.0f, 1.0e9f});
    TestTexture texture(1, 1);
    const InputTextureView view = texture.View();
    ASSERT_TRUE(
        ComputeEmissionInput(input.table.data(), input.sampling.data(), view, 0, input.emission.data()));
    // 0x7BFF is 65504, the largest finite value; the next pattern, 0x7C00, would be infinity.
    EXPECT_EQ(input.EmissionTexel(0), (std::array<uint16_t, 4>{0x3C00, 0x3C02, 0, 0x7BFF}));
    EXPECT_EQ(lighting_kernels::kEmissionMaxME, HalfBitsToFloat(0x7BFF));

    // A sampled texel: colour x alpha x the range.
    SystemInput sampled(BuildInputSamplingData(1, {{{1, 0, {{0, 0, 1}}}}}));
    // 51 / 255 is 0.2, so with a range of 4 the blue channel becomes 0.8, while full red becomes
    // 4.
    texture.Set(0, 0, {255, 0, 51, 255});
    const InputTextureDescription description = texture.Description();
    ASSERT_TRUE(SetEmissionInputFromTexture(sampled.table.data(), sampled.sampling.data(), &description, 4.0f,
                                            0, sampled.emission.data()));
    EXPECT_EQ(HalfBitsToFloat(sampled.EmissionTexel(0)[0]), 4.0f);
    // 0.8 has no exact binary16 form, hence the tolerance here and the exact comparisons for 4 and
    // 1.
    EXPECT_NEAR(HalfBitsToFloat(sampled.EmissionTexel(0)[2]), 0.8f, 1e-3f);
    // The range scales the colours only; alpha stays at 1.
    EXPECT_EQ(HalfBitsToFloat(sampled.EmissionTexel(0)[3]), 1.0f);
}

// Every refusal has to leave both buffers byte for byte as they were, so the copies taken here are
// compared once after all the calls.
TEST_F(SystemInputBuffersTest, EntriesRefuseMissingArgumentsAndWriteNothing)
{
    // The single sample at (3, 3) is the last texel of the 4 x 4 texture, so this block fits the
    // texture and only the other arguments are at fault.
    SystemInput input(BuildInputSamplingData(1, {{{1, 0, {{3, 3, 1}}}}}));
    SystemInput empty(BuildInputSamplingData(1, {{}}));
    TestTexture texture(4, 4);
    const InputTextureDescription description = texture.Description();
    void* table = input.table.data();
    const void* sampling = input.sampling.data();
    void* albedo = input.albedo.data();
    void* emission = input.emission.data();
    const Bytes albedoBefore = input.AlbedoBytes();
    const Bytes emissionBefore = input.EmissionBytes();

    struct Case
    {
        void* table;
        const void* sampling;
        const InputTextureDescription* description;
        void* buffer;
    };
    // Later rows fill in more arguments; in the last one only the sampling data is null.
    const Case refused[] = {{nullptr, nullptr, nullptr, nullptr},
                            {table, nullptr, nullptr, nullptr},
                            {table, nullptr, &description, nullptr},
                            {table, nullptr, &description, albedo}};
    for (const Case& c : refused)
    {
        Kinds().clear();
        EXPECT_FALSE(SetAlbedoInputFromTexture(c.table, c.sampling, c.description, 0, c.buffer));
        EXPECT_FALSE(SetEmissionInputFromTexture(c.table, c.sampling, c.description, 1.0f, 0,
                                                 c.buffer ? emission : nullptr));
        // One report of kind 16 from each of the two calls, even when several arguments are null.
        EXPECT_EQ(Kinds(), (std::vector<int32_t>{16, 16}));
    }
    // No samples: true before the range is looked at.
    Kinds().clear();
    EXPECT_TRUE(SetEmissionInputFromTexture(empty.table.data(), empty.sampling.data(), &description, 0.0f, 0,
                                            empty.emission.data()));
    EXPECT_TRUE(Kinds().empty());
    // NaN compares false with everything, so a test that only asks whether the range is 0 or less
    // would let it through.
    for (float range : {0.0f, -1.0f, std::nanf("")})
    {
        Kinds().clear();
        EXPECT_FALSE(SetEmissionInputFromTexture(table, sampling, &description, range, 0, emission));
        EXPECT_EQ(Kinds(), (std::vector<int32_t>{16}));
    }
    // A texture that does not hold the sample (3, 3) at the level.
    for (int32_t level : {2, 1})
    {
        const TestTexture small(level == 2 ? 1 : 1, level == 2 ? 1 : 2);
        const InputTextureDescription smaller = small.Description();
        Kinds().clear();
        EXPECT_FALSE(SetAlbedoInputFromTexture(table, sampling, &smaller, level == 2 ? 0 : 1, albedo));
        EXPECT_EQ(Kinds(), (std::vector<int32_t>{16}));
    }
    EXPECT_EQ(input.AlbedoBytes(), albedoBefore);
    EXPECT_EQ(input.EmissionBytes(), emissionBefore);
    // A refused call also leaves the flag standing, so the full computation is still due.
    EXPECT_EQ(input.Header().albedoFlags, kColourChangeFullRequired);
}

// Changed constant colours applied incrementally match a full computation
// (emission within one unit of the new value, which the colours raise: a
// texel falling to a finer binade keeps the coarser rounding of its old one).
TEST_F(SystemInputBuffersTest, IncrementalUpdateMatchesAFullComputation)
{
    // A gradient that gives every texel its own colour. All channels stay within a byte: 30 * 7 =
    // 210 at most, 200 - 140 = 60 and 255 - 70 = 185 at least.
    TestTexture texture(8, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            texture.Set(x, y,
                        {uint8_t(30 * x), uint8_t(30 * y), uint8_t(200 - 20 * x), uint8_t(255 - 10 * y)});
    std::vector<InputTexelPlan> texels;
    // The two groups use entries t % 4 and (t + 1) % 4, so entry 1 occurs in 6 of the 12 texels.
    // The others must come through the update unchanged.
    for (uint16_t t = 0; t < 12; ++t)
        texels.push_back(
            {{3, uint16_t(t % 4), {{uint16_t(t % 8), uint16_t(t / 2), 2}, {uint16_t(7 - t % 8), 3, 1}}},
             {2, uint16_t((t + 1) % 4), {{uint16_t(t % 5), uint16_t(t % 3), 2}}}});
    SystemInput input(BuildInputSamplingData(4, texels));
    SetConstant(input.Albedo(1), {0.3f, 0.2f, 0.1f, 1.0f});
    SetConstant(input.Emission(1), {0.5f, 0.2f, 0.1f, 1.0f});
    const InputTextureDescription description = texture.Description();
    ASSERT_TRUE(SetAlbedoInputFromTexture(input.table.data(), input.sampling.data(), &description, 0,
                                          input.albedo.data()));
    ASSERT_TRUE(SetEmissionInputFromTexture(input.table.data(), input.sampling.data(), &description, 2.0f, 0,
                                            input.emission.data()));

    // Nothing changed: nothing to do.
    const Bytes albedoBefore = input.AlbedoBytes();
    // The flags are 0 after the full computation, so the update succeeds without writing to the
    // buffer.
    EXPECT_TRUE(UpdateAlbedoInputColours(input.table.data(), input.sampling.data(), input.albedo.data()));
    EXPECT_EQ(input.AlbedoBytes(), albedoBefore);

    SetConstant(input.Albedo(1), {0.8f, 0.05f, 0.5f, 0.6f});
    SetConstant(input.Emission(1), {3.0f, 7.0f, 0.4f, 1.0f});
    // SetConstant does not touch the flags, and without this bit the update would find nothing to
    // do.
    input.Header().albedoFlags = kColourChangeConstant;
    input.Header().emissionFlags = kColourChangeConstant;
    ASSERT_TRUE(UpdateAlbedoInputColours(input.table.data(), input.sampling.data(), input.albedo.data()));
    ASSERT_TRUE(UpdateEmissionInputColours(input.table.data(), input.sampling.data(), input.emission.data()));
    EXPECT_EQ(input.Header().albedoFlags, 0u);
    EXPECT_EQ(input.Header().emissionFlags, 0u);
    // The new colour is now recorded as the previous one, ready for the next change.
    EXPECT_EQ(std::memcmp(input.Albedo(1).previous, input.Albedo(1).current, 16), 0);

    // The reference starts from a fresh table that has the new colours from the beginning, so no
    // earlier rounding enters it.
    SystemInput full(BuildInputSamplingData(4, texels));
    SetConstant(full.Albedo(1), {0.8f, 0.05f, 0.5f, 0.6f});
    SetConstant(full.Emission(1), {3.0f, 7.0f, 0.4f, 1.0f});
    ASSERT_TRUE(SetAlbedoInputFromTexture(full.table.data(), full.sampling.data(), &description, 0,
                                          full.albedo.data()));
    ASSERT_TRUE(SetEmissionInputFromTexture(full.table.data(), full.sampling.data(), &description, 2.0f, 0,
                                            full.emission.data()));
    for (uint32_t t = 0; t < texels.size(); ++t)
        for (int32_t c = 0; c < 4; ++c)
        {
            // One unit is allowed because the update starts from texels that were already rounded
            // to bytes.
            EXPECT_NEAR(input.AlbedoTexel(t)[size_t(c)], full.AlbedoTexel(t)[size_t(c)], 1) << t << " " << c;
            // Compares the binary16 bit patterns as integers, so the tolerance is one step of the
            // format at any magnitude.
            EXPECT_NEAR(input.EmissionTexel(t)[size_t(c)], full.EmissionTexel(t)[size_t(c)], 1)
                << t << " " << c;
        }

    // A full computation due: a warning, nothing written.
    Kinds().clear();
    // Both bits are set to show that the demand for a full computation takes precedence over a
    // constant change.
    input.Header().albedoFlags = kColourChangeFullRequired | kColourChangeConstant;
    const Bytes due = input.AlbedoBytes();
    EXPECT_FALSE(UpdateAlbedoInputColours(input.table.data(), input.sampling.data(), input.albedo.data()));
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{8}));
    EXPECT_EQ(input.AlbedoBytes(), due);
    Kinds().clear();
    // Each of these three calls has exactly one null argument, and each must give its own report.
    EXPECT_FALSE(UpdateEmissionInputColours(nullptr, input.sampling.data(), input.emission.data()));
    EXPECT_FALSE(UpdateEmissionInputColours(input.table.data(), static_cast<const void*>(nullptr), input.emission.data()));
    EXPECT_FALSE(UpdateEmissionInputColours(input.table.data(), input.sampling.data(), nullptr));
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{16, 16, 16}));
}

// Damages one field at a time in a valid block and expects the check to refuse it, then runs a
// computation on data that never went through the check.
TEST_F(SystemInputBuffersTest, StructureCheckRefusesDamagedSamplingData)
{
    const std::vector<InputTexelPlan> texels = {{{3, 1, {{4, 9, 1}, {7, 2, 2}}}}, {{1, 0, {{1, 1, 1}}}}};
    InputSamplingLayout layout;
    const Block good = BuildInputSamplingData(2, texels, {}, &layout);
    InputSamplingBounds bounds;
    ASSERT_TRUE(CheckInputSamplingData(good.data(), uint32_t(good.size), &bounds));
    // The bounds cover all samples of both groups: x goes up to 7 and y up to 9, although no
    // single sample has both.
    EXPECT_EQ(bounds.groupCount, 2u);
    EXPECT_EQ(bounds.maxX, 7u);
    EXPECT_EQ(bounds.maxY, 9u);

    struct Damage
    {
        const char* what;
        uint32_t offset;
        uint32_t value;
        uint32_t bytes;
    };
    // Offsets 0, 4 and 8 are the header's counts. A group takes 4 bytes, the total first and the
    // entry index at + 2, so + 4 from the group table is the total of the second and last group.
    // Index 2 is one past the two entries.
    const Damage damages[] = {
        {"entry count beyond the key table", 0, 4000, 4},
        {"texel count beyond the group counts", 4, 100000, 4},
        {"sample count beyond the weights", 8, 50, 4},
        {"group table outside the block", 20, 0xFFFFFFF0u, 4},
        {"offset inside the header", 28, 4, 4},
        {"entry index of no entry", layout.groupOffset + 2, 2, 2},
        // The last group's weights never reach its total: the walk would
        // run past the samples.
        {"weights short of the total", layout.groupOffset + 4, 9, 2},
    };
    for (const Damage& d : damages)
    {
        // Each case starts from a new copy, so the damages do not add up.
        Block bad = good;
        std::memcpy(bad.data() + d.offset, &d.value, d.bytes);
        EXPECT_FALSE(CheckInputSamplingData(bad.data(), uint32_t(bad.size), nullptr)) << d.what;
    }
    // 31 bytes cut off the header word at 28, and one byte less than the full size is refused as
    // well.
    EXPECT_FALSE(CheckInputSamplingData(good.data(), 31, nullptr));
    EXPECT_FALSE(CheckInputSamplingData(good.data(), uint32_t(good.size) - 1, nullptr));

    // Weights short of the total in data that skipped the check stop at the
    // sample count instead of reading on.
    Block shortWeights = good;
    // The last group has a single sample of weight 1, so a total of 9 can never be reached.
    const uint16_t total = 9;
    std::memcpy(shortWeights.data() + layout.groupOffset + 4, &total, 2);
    SystemInput input(std::move(shortWeights));
    // Just large enough for the largest coordinates, 7 and 9, so the texture size gives no reason
    // for a refusal.
    TestTexture texture(8, 10);
    EXPECT_TRUE(ComputeAlbedoInput(input.table.data(), input.sampling.data(), texture.View(), 0,
                                   input.albedo.data()));
}

} // namespace system_input_buffers_test
