/*
 * Pins down the per-particle random numbers, the mapping of a range onto [0, 1] and the choice of
 * rotation between a module's space and the system's. A random value depends on a particle's seed
 * and a fixed offset alone, so the scalar and four-lane forms are compared bit by bit across
 * seeds, lanes and groupings. The rotation tests fill matrices with distinct numbers, which lets
 * each copied column be traced to its source.
 */
#include "particles/modules/RandomValues.h"
#include "particles/modules/SpaceRotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Comparing bits is stricter than comparing floats, where 0 equals -0.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Seeds and offsets that wrap in the sum, in the multiply and in the folded
// addend, besides small ones.
const uint32_t kSeeds[] = {0u, 1u, 7u, 366u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x12345678u};
// The last offset makes the unsigned sum wrap: seed 1 plus 0xFFFFFFFF is 0, the same stream as
// seed 0 with offset 0.
const uint32_t kOffsets[] = {0u,
                             1u,
                             kSizeByAgeRandomOffset,
                             kSizeFromSpeedRandomOffset,
                             kRotationFlipRandomOffset,
                             kGravityMultiplierRandomOffset,
                             0xFFFFFFFFu};

} // namespace

TEST(ParticleRandomValue, SeedZeroOffsetZeroGivesTheKnownStateAndWord)
{
    RandomState state{};
    state.Seed(0 + 0);
    EXPECT_EQ(state.x, 0u);
    EXPECT_EQ(state.y, 1u);
    EXPECT_EQ(state.z, 0x6C078966u);
    EXPECT_EQ(state.w, 0x714ACB3Fu);
    // The expected word equals w ^ (w >> 19): 0x714ACB3F ^ 0xE29 = 0x714AC516. The mask then keeps
    // its low 23 bits, 0x4AC516.
    EXPECT_EQ(ParticleRandomWord(0, 0), 0x714AC516u);
    EXPECT_EQ(ParticleRandomWord(0, 0) & kRandomFloatMask, 0x4AC516u);
    EXPECT_EQ(ParticleRandomValue(0, 0), float(0x4AC516u) * kRandomFloatScale);
}

// ParticleRandomWord has to agree with seeding a full state and drawing once. If the two drift
// apart, batch and single-particle code would give one particle different values.
TEST(ParticleRandomValue, TheFoldedFormIsTheSeededStepAndTheFourLaneFormMatchesBitForBit)
{
    for (uint32_t offset : kOffsets)
        for (uint32_t seed : kSeeds)
        {
            RandomState state{};
            state.Seed(seed + offset);
            EXPECT_EQ(ParticleRandomWord(seed, offset), state.Next()) << seed << " " << offset;
        }
    // Every seed of the table in every lane position.
    const size_t n = std::size(kSeeds);
    for (uint32_t offset : kOffsets)
        for (size_t start = 0; start < n; ++start)
        {
            // Four neighbouring seeds from the table, wrapping at its end through % n. As start
            // moves on, each seed passes through lanes 0 to 3.
            const uint32_t seeds[4] = {kSeeds[start], kSeeds[(start + 1) % n], kSeeds[(start + 2) % n],
                                       kSeeds[(start + 3) % n]};
            float lanes[4];
            _mm_storeu_ps(lanes, ParticleRandomValue4(seeds, offset));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(Bits(lanes[i]), Bits(ParticleRandomValue(seeds[i], offset)))
                    << seeds[i] << " " << offset;
        }
}

TEST(ParticleRandomValue, AParticlesValueDoesNotDependOnItsGroup)
{
    // The three extra seeds leave room for the shifts: from shift 3 the last group starts at 63
    // and ends exactly at 67.
    std::vector<uint32_t> seeds(64 + 3);
    RandomState source{};
    source.Seed(42);
    for (uint32_t& s : seeds)
        s = source.Next();
    // Groups from 0, and the same seeds cut into groups from 1, 2 and 3.
    for (size_t shift = 0; shift < 4; ++shift)
        for (size_t base = shift; base + 4 <= seeds.size(); base += 4)
        {
            float lanes[4];
            _mm_storeu_ps(lanes, ParticleRandomValue4(seeds.data() + base, kSizeByAgeRandomOffset));
            for (size_t i = 0; i < 4; ++i)
                ASSERT_EQ(Bits(lanes[i]), Bits(ParticleRandomValue(seeds[base + i], kSizeByAgeRandomOffset)));
        }
}

TEST(ParticleRandomValue, TheUnitScaleIsMathsSoTheLargestDrawIsExactlyOne)
{
    // The scale makes the interval closed at the top, so code using these values must accept 1
    // itself, for example as the end of a curve.
    EXPECT_EQ(float(kRandomFloatMask) * kRandomFloatScale, 1.0f);
    // A seed whose word has all low 23 bits set: found by search, then checked.
    uint32_t seed = 0;
    // About one word in 2^23 can be expected to match, so the search may take millions of steps
    // before it stops.
    while ((ParticleRandomWord(seed, 0) & kRandomFloatMask) != kRandomFloatMask)
        ++seed;
    EXPECT_EQ(ParticleRandomValue(seed, 0), 1.0f);
    float lanes[4];
    const uint32_t seeds[4] = {seed, seed, seed, seed};
    _mm_storeu_ps(lanes, ParticleRandomValue4(seeds, 0));
    EXPECT_EQ(lanes[3], 1.0f);
}

TEST(RangeToScaleOffset, MapsTheLowEndTo0AndTheHighEndTo1)
{
    const RangeMapping m = RangeToScaleOffset(Vector2(2.0f, 6.0f));
    // The scale is 1 / (6 - 2) = 0.25 and the offset -2 x 0.25 = -0.5, so the middle value 4 maps
    // to 0.5. These numbers are exact in float.
    EXPECT_EQ(m.scale, 0.25f);
    EXPECT_EQ(m.offset, -0.5f);
    EXPECT_EQ(4.0f * m.scale + m.offset, 0.5f);
    // A reversed range keeps its sign.
    const RangeMapping reversed = RangeToScaleOffset(Vector2(6.0f, 2.0f));
    // Here the scale is 1 / (2 - 6) = -0.25, and 6, the first limit, still maps to 0.
    EXPECT_EQ(reversed.scale, -0.25f);
    EXPECT_EQ(6.0f * reversed.scale + reversed.offset, 0.0f);
}

TEST(RangeToScaleOffset, EqualLimitsGiveAFiniteStepInsteadOfNaN)
{
    for (float limit : {0.0f, 3.0f, -2.5f})
    {
        const RangeMapping m = RangeToScaleOffset(Vector2(limit, limit));
        EXPECT_TRUE(std::isfinite(m.scale)) << limit;
        EXPECT_GT(m.scale, 0.0f);
        const float atLimit = limit * m.scale + m.offset;
        EXPECT_TRUE(std::isfinite(atLimit)) << limit;
        // With equal limits the scale is very large, and the product and the offset cancel. The
        // rounding left over grows with the scale, so the tolerance grows with it.
        EXPECT_NEAR(atLimit, 0.0f, 1e-6f * std::fabs(m.scale) + 1e-6f) << limit;
        EXPECT_GT((limit + 1.0f) * m.scale + m.offset, 1.0f) << "above the limit is past the end";
    }
}

namespace
{

// The bases 1 and 100 give entries 1 to 16 and 100 to 115. No number occurs twice, so a swapped
// matrix or a transposed copy cannot pass.
Matrix4x4 Numbered(float base)
{
    Matrix4x4 m;
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = base + float(i);
    return m;
}

void ExpectColumnsOf(const SpaceRotation& r, const Matrix4x4& m, const char* what)
{
    for (int c = 0; c < 3; ++c)
    {
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(r.columns[c][row], m.Get(row, c)) << what << " column " << c;
        // The fourth lane must be 0, as the columns are used as four-lane vectors.
        EXPECT_EQ(r.columns[c][3], 0.0f) << what;
    }
}

void ExpectIdentity(const SpaceRotation& r, const char* what)
{
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(r.columns[c][row], c == row ? 1.0f : 0.0f) << what;
}

} // namespace

TEST(SelectSpaceRotation, EqualSpacesGiveTheIdentityOtherwiseTheMatrixIntoTheSystemsSpace)
{
    const Matrix4x4 toWorld = Numbered(1.0f), toEmitter = Numbered(100.0f);
    struct Case
    {
        bool systemWorld, moduleWorld;
        const Matrix4x4* first;
        const Matrix4x4* second;
    };
    // The first matrix leads from the module's space into the system's, the second the opposite
    // way. When the spaces are equal both pointers are null, which stands for the identity and a
    // false return.
    const Case cases[] = {
        {false, false, nullptr, nullptr},
        {true, true, nullptr, nullptr},
        {true, false, &toWorld, &toEmitter},
        {false, true, &toEmitter, &toWorld},
    };
    for (const Case& c : cases)
    {
        // The outputs start as a real rotation, so the identity cases pass only if the function
        // writes the identity instead of leaving its outputs alone.
        SpaceRotation one = SpaceRotation::FromMatrix(toWorld), a = one, b = one;
        EXPECT_EQ(SelectSpaceRotation(c.systemWorld, c.moduleWorld, toWorld, toEmitter, one),
                  c.first != nullptr);
        EXPECT_EQ(SelectSpaceRotations(c.systemWorld, c.moduleWorld, toWorld, toEmitter, a, b),
                  c.first != nullptr);
        if (!c.first)
        {
            ExpectIdentity(one, "single");
            ExpectIdentity(a, "first");
            ExpectIdentity(b, "second");
            // Skips the column checks, which would dereference the null matrices of the
            // equal-space cases.
            continue;
        }
        ExpectColumnsOf(one, *c.first, "single");
        ExpectColumnsOf(a, *c.first, "first");
        ExpectColumnsOf(b, *c.second, "second");
    }
}
