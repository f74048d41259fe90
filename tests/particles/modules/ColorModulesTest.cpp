/*
 * Checks the two modules that tint particles from a gradient, one indexed by age and one by speed.
 * Most tests fill a gradient with two keys, run Update over an array of white colours and read the
 * tint straight from the result, since white times a tint is the tint. The vector helpers
 * underneath, key table evaluation and the 8-bit product, are also tested alone against scalar
 * arithmetic or the gradient's own sampling. ApplyToParticle is the path for a single script
 * particle. The round-trip tests send each module through the storage passes.
 */
#include "ModuleStepSupport.h"
#include "particles/modules/ColorByAgeModule.h"
#include "particles/modules/ColorFromSpeedModule.h"
#include "particles/modules/RandomValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

const PackedColor kWhite(255, 255, 255, 255);
const PackedColor kBlack(0, 0, 0, 255);
const PackedColor kRed(255, 0, 0, 255);
const PackedColor kBlue(0, 0, 255, 255);

bool Same(PackedColor a, PackedColor b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Sets only the colour keys. The alpha keys stay as the gradient was built, and the tests rely on
// that giving an alpha of 255.
void SetTwoColours(Gradient& g, const Color& a, float ta, const Color& b, float tb, GradientMode mode)
{
    const GradientColourStop stops[2] = {{a, ta}, {b, tb}};
    g.SetColorKeys(stops, 2);
    g.mode = int32_t(mode);
}

// The module's tints of white particles at the given ages (percent).
template <class Module> std::vector<PackedColor> TintAtAges(const Module& module, const std::vector<float>& ages)
{
    ModuleStepFixture f(uint32_t(ages.size()));
    for (size_t i = 0; i < ages.size(); ++i)
        f.particles.age[uint32_t(i)] = ages[i];
    // Update handles colours four at a time, so the array is rounded up to a full group: 6 ages
    // get 8 slots, 3 get 4. The padding is cut off again before returning.
    std::vector<PackedColor> colors((ages.size() + 3) & ~size_t(3), kWhite);
    module.Update(f.particles, colors.data());
    colors.resize(ages.size());
    return colors;
}

} // namespace

TEST(ColorByAgeModule, StartsOffWithOneGradient)
{
    ColorByAgeModule m;
    EXPECT_FALSE(m.enabled);
    EXPECT_EQ(m.color.mode, int16_t(ParticleGradientMode::OneGradient));
}

TEST(ColorByAgeModule, FixedKeysChangeAtTheKeyAndBlendedKeysInterpolate)
{
    ColorByAgeModule fixed;
    // A stepped key's colour holds up to its own time and the next key takes over exactly there:
    // 24.9 % is still red, 25 % already blue.
    SetTwoColours(fixed.color.maxGradient, Color(1, 0, 0), 0.25f, Color(0, 0, 1), 1.0f, GradientMode::Stepped);
    const std::vector<PackedColor> stepped = TintAtAges(fixed, {0.0f, 10.0f, 24.9f, 25.0f, 60.0f, 100.0f});
    for (size_t i = 0; i < stepped.size(); ++i)
        EXPECT_TRUE(Same(stepped[i], i < 3 ? kRed : kBlue)) << "particle " << i;

    ColorByAgeModule blended;
    SetTwoColours(blended.color.maxGradient, Color(0, 0, 0), 0.0f, Color(1, 1, 1), 1.0f, GradientMode::Blend);
    const std::vector<PackedColor> grey = TintAtAges(blended, {0.0f, 50.0f, 100.0f});
    EXPECT_TRUE(Same(grey[0], kBlack));
    // Half of 255 is 127.5, so either neighbour is accepted.
    EXPECT_NEAR(grey[1].r, 128, 1);
    EXPECT_EQ(grey[1].r, grey[1].g);
    EXPECT_EQ(grey[1].a, 255);
    EXPECT_TRUE(Same(grey[2], kWhite));
}

TEST(ColorByAgeModule, TwoGradientsBlendByTheModulesOwnRandomValue)
{
    ColorByAgeModule m;
    m.color.mode = int16_t(ParticleGradientMode::RandomBetweenGradients);
    // White against black makes the resulting channel show the blend weight directly. The
    // gradients also differ in mode, so each has to be evaluated by its own.
    SetTwoColours(m.color.maxGradient, Color(1, 1, 1), 0.0f, Color(1, 1, 1), 1.0f, GradientMode::Blend);
    SetTwoColours(m.color.minGradient, Color(0, 0, 0), 0.0f, Color(0, 0, 0), 1.0f, GradientMode::Stepped);
    ModuleStepFixture f(7);
    // Seven particles still need eight colours, the last group being only partly used.
    std::vector<PackedColor> colors(8, kWhite);
    m.Update(f.particles, colors.data());
    for (uint32_t i = 0; i < 7; ++i)
    {
        const float r = ParticleRandomValue(f.particles.randomSeed[i], 0x591BC05Cu);
        // The random value becomes a weight in 256ths and the blend is rounded: 0.5 gives w = 128
        // and (255 * 128 + 128) >> 8 = 128.
        const int w = int(r * 256.0f);
        EXPECT_EQ(colors[i].r, (255 * w + 128) >> 8) << "particle " << i;
        EXPECT_EQ(colors[i].a, 255);
    }
}

TEST(ColorByAgeModule, KeyTablesWithoutAKeyToVisitGiveTheDefaultColour)
{
    GradientSampleTable table{};
    // Blending needs a pair of keys, so a table with a single key has no span to visit and its red
    // must not appear. The stepped evaluation reaches the same case with no keys at all.
    table.count = 1;
    table.colors[0] = kRed;
    table.times[0] = 0.0f;
    alignas(16) PackedColor out[4];
    const __m128 t = _mm_setr_ps(0.0f, 0.3f, 0.7f, 1.0f);
    _mm_store_si128(reinterpret_cast<__m128i*>(out), EvaluateBlendedKeyTable4(table, t));
    for (PackedColor c : out)
        EXPECT_TRUE(Same(c, kParticleTintDefaultColor));
    table.count = 0;
    _mm_store_si128(reinterpret_cast<__m128i*>(out), EvaluateFixedKeyTable4(table, t));
    for (PackedColor c : out)
        EXPECT_TRUE(Same(c, kParticleTintDefaultColor));
}

TEST(ColorByAgeModule, TheEightBitProductIsTheRoundedProductOfEveryPair)
{
    // All 65536 pairs are tried, sixteen to a call, because a rounding shortcut may be off by one
    // for just a few of them.
    for (int a = 0; a < 256; ++a)
    {
        alignas(16) uint8_t left[16], right[16], out[16];
        for (int b = 0; b < 256; b += 16)
        {
            for (int k = 0; k < 16; ++k)
            {
                left[k] = uint8_t(a);
                right[k] = uint8_t(b + k);
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(out),
                            MultiplyPackedColors4(_mm_load_si128(reinterpret_cast<const __m128i*>(left)),
                                                  _mm_load_si128(reinterpret_cast<const __m128i*>(right))));
            // The reference is the exact quotient rounded to nearest: 128 x 17 / 255 = 8.53 gives
            // 9.
            for (int k = 0; k < 16; ++k)
                ASSERT_EQ(out[k], int(std::lround(a * (b + k) / 255.0))) << a << " x " << b + k;
        }
    }
}

TEST(ColorByAgeModule, OneParticleOfTheScriptRecord)
{
    ColorByAgeModule white;
    ScriptParticle p{};
    p.color = PackedColor(17, 99, 200, 255);
    p.startLifetime = 2.0f;
    // One second left of two means an age of 50 %.
    p.remainingLifetime = 1.0f;
    PackedColor c = p.color;
    white.ApplyToParticle(p, c);
    EXPECT_TRUE(Same(c, p.color)) << "white leaves the colour as it is";

    ColorByAgeModule ramp;
    SetTwoColours(ramp.color.maxGradient, Color(0.5f, 0.5f, 0.5f), 0.0f, Color(1, 1, 1), 1.0f,
                  GradientMode::Blend);
    ScriptParticle born = p, timeless = p;
    born.remainingLifetime = 2.0f;
    // Age comes from dividing by the start lifetime, so 0 has to be caught. The expected tint is
    // that of age 0, the darker grey, not that of the ramp's end.
    timeless.startLifetime = 0.0f;
    timeless.remainingLifetime = 0.0f;
    PackedColor atBirth = p.color, withoutLifetime = p.color;
    ramp.ApplyToParticle(born, atBirth);
    ramp.ApplyToParticle(timeless, withoutLifetime);
    EXPECT_TRUE(Same(withoutLifetime, atBirth)) << "a start lifetime of 0 colours as at age 0";
    // The single-particle path multiplies by the tint plus one and cuts off instead of rounding:
    // 129 * 17 = 2193, shifted by 8 is 8, where the rounded product gives 9. White stays exact, as
    // 256 * c >> 8 is c.
    EXPECT_EQ(atBirth.r, ((128 + 1) * 17) >> 8);
}

TEST(ColorByAgeModule, TheKeyTableEvaluationMatchesTheGradientsOwnSampling)
{
    Gradient g;
    const GradientColourStop colours[3] = {{Color(1, 0, 0), 0.1f}, {Color(0.2f, 0.9f, 0.4f), 0.45f},
                                           {Color(0, 0.3f, 1), 0.8f}};
    // Two alpha keys against three colour keys make the table combine lists of unequal length.
    const GradientAlphaStop alphas[2] = {{1.0f, 0.0f}, {0.2f, 0.6f}};
    g.SetKeys(colours, 3, alphas, 2);
    for (GradientMode mode : {GradientMode::Blend, GradientMode::Stepped})
    {
        g.mode = int32_t(mode);
        GradientSampleTable table;
        g.BuildSampleTable(table);
        for (int k = 0; k < 100; ++k)
        {
            // Away from the keys, where the fixed table and the sampling
            // differ only in whether a key's own time is before or after it.
            alignas(16) float t[4];
            // The 400 times are spread evenly over 0 to 1. The keys lie at whole multiples of
            // 1/400, so the offset of 0.37 keeps every sample off them.
            for (int lane = 0; lane < 4; ++lane)
                t[lane] = (float(k * 4 + lane) + 0.37f) / 400.0f;
            alignas(16) PackedColor expected[4], got[4];
            const __m128 times = _mm_load_ps(t);
            if (mode == GradientMode::Blend)
            {
                Gradient::Sample(g, t, expected);
                _mm_store_si128(reinterpret_cast<__m128i*>(got), EvaluateBlendedKeyTable4(table, times));
            }
            else
            {
                Gradient::SampleStepped(g, t, expected);
                _mm_store_si128(reinterpret_cast<__m128i*>(got), EvaluateFixedKeyTable4(table, times));
            }
            // The blend weights scale by 256 here and by 255 there.
            const int tolerance = mode == GradientMode::Blend ? 2 : 0;
            for (int lane = 0; lane < 4; ++lane)
            {
                EXPECT_NEAR(got[lane].r, expected[lane].r, tolerance) << t[lane];
                EXPECT_NEAR(got[lane].g, expected[lane].g, tolerance) << t[lane];
                EXPECT_NEAR(got[lane].b, expected[lane].b, tolerance) << t[lane];
                EXPECT_NEAR(got[lane].a, expected[lane].a, tolerance) << t[lane];
            }
        }
    }
}

TEST(ColorByAgeModule, StoredFormRoundTripsInEveryPass)
{
    ColorByAgeModule stored;
    stored.enabled = true;
    SetTwoColours(stored.color.maxGradient, Color(1, 0, 0), 0.25f, Color(0, 0, 1), 1.0f, GradientMode::Stepped);
    stored.color.maxColor = PackedColor(1, 2, 3, 4);
    // The gradient starts at byte 4, behind the enabled flag and its padding, and the mirroring
    // helper at the end is told so.
    ExpectRoundTripInEveryPass(stored, "ColorByAgeModule", [&](const ColorByAgeModule& m, const char* pass) {
        EXPECT_TRUE(m.enabled) << pass;
        EXPECT_EQ(m.color.mode, stored.color.mode) << pass;
        EXPECT_EQ(m.color.maxGradient.mode, int32_t(GradientMode::Stepped)) << pass;
        EXPECT_EQ(m.color.maxGradient.colorTimes[0], stored.color.maxGradient.colorTimes[0]) << pass;
        EXPECT_TRUE(Same(m.color.maxGradient.keys[1], stored.color.maxGradient.keys[1])) << pass;
        EXPECT_TRUE(Same(m.color.maxColor, stored.color.maxColor)) << pass;
    }, [](const std::vector<uint8_t>& bytes) { return MirrorParticleGradientBytes(bytes, 4); });
}

TEST(ColorFromSpeedModule, TheSpeedOfBothVelocitiesPicksTheColour)
{
    ColorFromSpeedModule m;
    // Over the range 2 to 10 a speed of 1 falls below and gives black, 6 gives (6 - 2) / 8 = 0.5,
    // and 20 is held at the white end. Speed is a length, so the negative z velocity counts as 20.
    m.speedRange = Vector2(2.0f, 10.0f);
    SetTwoColours(m.color.maxGradient, Color(0, 0, 0), 0.0f, Color(1, 1, 1), 1.0f, GradientMode::Blend);
    ModuleStepFixture f(4);
    f.SetVelocity(0, 1.0f, 0.0f, 0.0f);
    f.SetVelocity(1, 0.0f, 6.0f, 0.0f);
    f.SetVelocity(2, 0.0f, 0.0f, -20.0f);
    // 3 of its own and 3 animated: the speed is 6.
    f.SetVelocity(3, 3.0f, 0.0f, 0.0f);
    f.particles.animatedVelocityX[3] = 3.0f;
    std::vector<PackedColor> colors(4, kWhite);
    m.Update(f.particles, colors.data());
    EXPECT_EQ(colors[0].r, 0);
    EXPECT_NEAR(colors[1].r, 128, 1);
    EXPECT_EQ(colors[2].r, 255);
    EXPECT_EQ(colors[3].r, colors[1].r);

    ScriptParticle p{};
    p.velocity[1] = 3.0f;
    p.animatedVelocity[1] = 3.0f;
    p.color = kWhite;
    PackedColor one = kWhite;
    // 3 + 3 along y is again a speed of 6, which must pick the same grey as in Update.
    m.ApplyToParticle(p, one);
    EXPECT_NEAR(one.r, 128, 1);
}

TEST(ColorFromSpeedModule, AReversedRangeLoadsJustBelowTheHighEndAndAWrittenOneStaysFinite)
{
    ColorFromSpeedModule stored;
    stored.speedRange = Vector2(5.0f, 3.0f);
    ExpectRoundTripInEveryPass(stored, "ColorFromSpeedModule", [](const ColorFromSpeedModule& m, const char* pass) {
        // Loading moves the low end of 5 to just under the high end of 3, which leaves a narrow
        // range in the right order that can be divided by.
        EXPECT_FLOAT_EQ(m.speedRange.x, 3.0f - kParticleSpeedRangeEpsilon) << pass;
        EXPECT_EQ(m.speedRange.y, 3.0f) << pass;
    }, [](const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> mirrored = MirrorParticleGradientBytes(bytes, 4);
        // The speed range is the last 8 bytes, two floats that the gradient helper does not cover,
        // so each word is reversed here.
        for (size_t at = mirrored.size() - 8; at < mirrored.size(); at += 4)
            std::reverse(mirrored.begin() + long(at), mirrored.begin() + long(at + 4));
        return mirrored;
    });

    // A property write is kept as written until the next load.
    ColorFromSpeedModule written;
    SetTwoColours(written.color.maxGradient, Color(0, 0, 0), 0.0f, Color(1, 1, 1), 1.0f, GradientMode::Blend);
    // Nothing orders the range on assignment, so Update divides by 2 - 8 = -6. Speed 5 gives -3 /
    // -6 = 0.5, speed 100 falls below 0 and is held at black, and speed 0 gives 1.33 and is held
    // at white.
    written.speedRange = Vector2(8.0f, 2.0f);
    ModuleStepFixture f(4);
    f.SetVelocity(0, 5.0f, 0.0f, 0.0f);
    f.SetVelocity(1, 100.0f, 0.0f, 0.0f);
    std::vector<PackedColor> colors(4, kWhite);
    written.Update(f.particles, colors.data());
    EXPECT_EQ(written.speedRange.x, 8.0f);
    EXPECT_NEAR(colors[0].r, 128, 1) << "5 lies halfway from 8 down to 2";
    EXPECT_EQ(colors[1].r, 0);
    EXPECT_EQ(colors[2].r, 255) << "at rest: the high end's side";
}
