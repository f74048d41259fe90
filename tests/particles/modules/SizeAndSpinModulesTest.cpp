/*
 * Runs the size and spin modules on small particle stores and compares batch results with the
 * single-particle form or with hand-worked values. Size modules multiply into render size arrays
 * that start at 1, while Step of the spin modules adds to angular velocity and AdvanceRotation
 * adds the spin integrated over a particle's age. A curve takes its fast path after SetScalar has
 * built its forms, and the slow path while they are marked invalid, so the tests steer between the
 * two through that flag. Written bytes and read-back values are checked for each kind of module.
 */
#include "ModuleStepSupport.h"
#include "particles/modules/RandomValues.h"
#include "particles/modules/SizeByAgeModule.h"
#include "particles/modules/SizeFromSpeedModule.h"
#include "particles/modules/SpinByAgeModule.h"
#include "particles/modules/SpinFromSpeedModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

// Keys (0, 0) to (1, 1) with slope 1, the forms left unbuilt.
void SetRamp(ParticleCurve& c, ParticleCurveMode mode = ParticleCurveMode::Curve)
{
    const Keyframe keys[2] = {Keyframe(0.0f, 0.0f, 1.0f, 1.0f), Keyframe(1.0f, 1.0f, 1.0f, 1.0f)};
    c.maxCurve.SetKeys(keys, 2);
    c.mode = int16_t(mode);
    // Marks any earlier forms as stale, since they no longer match the new keys. A curve left like
    // this is evaluated from its keys until SetScalar succeeds.
    c.fastFormsValid = false;
}

// Upper curve the constant high, lower the constant low, forms built.
void SetConstants(ParticleCurve& c, ParticleCurveMode mode, float high, float low = 0.0f)
{
    SetCurveToConstant(c.maxCurve, c.maxForm, high);
    SetCurveToConstant(c.minCurve, c.minForm, low);
    c.mode = int16_t(mode);
    c.SetScalar(1.0f);
}

// Four keys: no two-segment form, so only the slow path evaluates it.
void SetFourKeys(ParticleCurve& c)
{
    const Keyframe keys[4] = {Keyframe(0.0f, 2.0f, 0.0f, 0.0f), Keyframe(0.3f, 1.0f, 0.0f, 0.0f),
                              Keyframe(0.6f, 3.0f, 0.0f, 0.0f), Keyframe(1.0f, 0.5f, 0.0f, 0.0f)};
    c.maxCurve.SetKeys(keys, 4);
    c.mode = int16_t(ParticleCurveMode::Curve);
    // The false return is part of the setup: it shows the curve really is one the slow path must
    // handle.
    EXPECT_FALSE(c.SetScalar(1.0f));
}

// The script record of store particle i: its seed, velocities and ages.
ScriptParticle RecordOf(const ModuleStepFixture& f, uint32_t i)
{
    ScriptParticle p{};
    p.randomSeed = f.particles.randomSeed[i];
    p.startLifetime = 2.0f;
    // Age is stored as a percentage of the lifetime. With 2 s in total, age 25 leaves 2 x (1 -
    // 0.25) = 1.5 s.
    p.remainingLifetime = 2.0f * (1.0f - f.particles.age[i] * 0.01f);
    p.velocity[0] = f.particles.velocityX[i];
    p.velocity[1] = f.particles.velocityY[i];
    p.velocity[2] = f.particles.velocityZ[i];
    p.animatedVelocity[0] = f.particles.animatedVelocityX[i];
    p.animatedVelocity[1] = f.particles.animatedVelocityY[i];
    p.animatedVelocity[2] = f.particles.animatedVelocityZ[i];
    return p;
}

// Three padded size arrays of ones.
struct Sizes
{
    // Rounds the length up to a multiple of four, so 7 becomes 8 and 9 becomes 12, because the
    // batch code works on whole groups. y and z copy x, which relies on x being declared first.
    explicit Sizes(uint32_t n) : x((n + 3) & ~3u, 1.0f), y(x), z(x) {}
    std::vector<float> x, y, z;
};

} // namespace

TEST(SizeModules, DefaultsTakeTheSlowPathWithTheFastPathsValues)
{
    SizeByAgeModule m;
    EXPECT_FALSE(m.enabled);
    for (const ParticleCurve* c : {&m.sizeFactorX, &m.sizeFactorY, &m.sizeFactorZ})
    {
        EXPECT_EQ(c->mode, int16_t(ParticleCurveMode::Curve));
        EXPECT_FALSE(c->fastFormsValid);
    }
    SetRamp(m.sizeFactorX);
    // Seven particles make one full group and one partly used group. Ages run from 0 to 90
    // percent, so on the ramp particle i expects a factor of 0.15 x i.
    ModuleStepFixture f(7);
    for (uint32_t i = 0; i < 7; ++i)
        f.particles.age[i] = float(i) * 15.0f;
    Sizes slow(7), fast(7);
    // No y or z array is needed while the module scales one axis. This first call runs with the
    // forms unbuilt, and the second, after SetScalar, uses them.
    m.ApplyToRenderSizes(f.particles, slow.x.data(), nullptr, nullptr);
    ASSERT_TRUE(m.sizeFactorX.SetScalar(1.0f));
    m.ApplyToRenderSizes(f.particles, fast.x.data(), nullptr, nullptr);
    for (uint32_t i = 0; i < 7; ++i)
    {
        EXPECT_NEAR(slow.x[i], float(i) * 0.15f, 1e-5f);
        EXPECT_NEAR(fast.x[i], slow.x[i], 1e-5f);
    }
}

// Every kernel of the family, batch against the single-particle form, by age
// and by speed; the three axes of a per-axis store each by its own curve.
TEST(SizeModules, EveryKernelMatchesTheSingleParticleForm)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*set)(ParticleCurve&);
    };
    const Case cases[] = {
        {"constant", [](ParticleCurve& c) { c.mode = 0; c.SetScalar(2.5f); }},
        {"random forms", [](ParticleCurve& c) { SetConstants(c, ParticleCurveMode::RandomBetweenConstants, 3, 1); }},
        {"curve form", [](ParticleCurve& c) { SetRamp(c); c.SetScalar(2.0f); }},
        {"slow", [](ParticleCurve& c) { SetFourKeys(c); }},
        {"slow random", [](ParticleCurve& c) { SetRamp(c, ParticleCurveMode::RandomBetweenCurves); }},
    };
    // Nine particles leave a single lane in the third group, which tests the end of the batch as
    // well as its full groups.
    ModuleStepFixture f(9);
    f.particles.Enable3DSize();
    for (uint32_t i = 0; i < 9; ++i)
    {
        f.particles.age[i] = float(i) * 11.0f;
        f.SetVelocity(i, float(i) * 0.1f, 0.0f, 0.05f);
        f.particles.animatedVelocityY[i] = 0.02f * float(i);
    }
    for (const Case& c : cases)
    {
        SizeByAgeModule age;
        SizeFromSpeedModule speed;
        age.separateAxes = speed.separateAxes = true;
        // Particle 0 moves at 0.05, below the range, and particle 8 at about 0.82, above it, so
        // both clamps are reached as well as the inside.
        speed.speedRange = Vector2(0.1f, 0.7f);
        // y takes the kernel under test, z a ramp on the slow path, and x keeps its default. A
        // batch that used one axis's curve for another would be caught.
        for (ParticleCurve* curve : {&age.sizeFactorY, &speed.sizeFactorY})
            c.set(*curve);
        for (ParticleCurve* curve : {&age.sizeFactorZ, &speed.sizeFactorZ})
            SetRamp(*curve);
        Sizes byAge(9), bySpeed(9);
        age.ApplyToRenderSizes(f.particles, byAge.x.data(), byAge.y.data(), byAge.z.data());
        speed.ApplyToRenderSizes(f.particles, bySpeed.x.data(), bySpeed.y.data(), bySpeed.z.data());
        for (uint32_t i = 0; i < 9; ++i)
        {
            // The single-particle form gets the same seed, age and both velocities. A field left
            // out of the record would make the two sides differ for reasons unrelated to the
            // kernels.
            const ScriptParticle p = RecordOf(f, i);
            float a[3] = {1, 1, 1}, s[3] = {1, 1, 1};
            age.ApplyToParticle(p, true, a);
            speed.ApplyToParticle(p, true, s);
            EXPECT_NEAR(byAge.x[i], 1.0f, 0.0f) << c.name << ": the default curve is 1";
            EXPECT_NEAR(byAge.y[i], a[1], 1e-5f) << c.name << " by age, particle " << i;
            EXPECT_NEAR(byAge.z[i], a[2], 1e-5f) << c.name << " by age, particle " << i;
            EXPECT_NEAR(bySpeed.y[i], s[1], 1e-5f) << c.name << " by speed, particle " << i;
            EXPECT_NEAR(bySpeed.z[i], s[2], 1e-5f) << c.name << " by speed, particle " << i;
        }
        if (std::strcmp(c.name, "random forms") == 0)
        {
            // This ties the batch to the actual random stream and not just to the single-particle
            // form, which could share the same mistake. With constants 1 and 3, a random value of
            // 0.5 would give a size of 2.
            const float r = ParticleRandomValue(f.particles.randomSeed[4], kSizeByAgeRandomOffset);
            EXPECT_NEAR(byAge.y[4], 1.0f + 2.0f * r, 1e-5f) << "min toward max by the size offset's value";
        }
        if (std::strcmp(c.name, "constant") == 0)
        {
            EXPECT_EQ(byAge.y[3], 2.5f);
        }
    }
}

TEST(SizeModules, NegativeFactorsGiveZeroAndOneAxisStoresUseOnlyX)
{
    SizeByAgeModule m;
    m.separateAxes = true;
    // The default curve is 1, so the scalar -2 gives a factor of -2, which must be clamped to 0
    // instead of turning the size negative.
    m.sizeFactorX.SetScalar(-2.0f);
    m.sizeFactorY.mode = m.sizeFactorZ.mode = 0;
    // A factor of 5 would be easy to spot in y, but the store has one size axis, so separateAxes
    // has no effect there.
    m.sizeFactorY.SetScalar(5.0f);
    ModuleStepFixture f(4);
    Sizes s(4);
    m.ApplyToRenderSizes(f.particles, s.x.data(), s.y.data(), s.z.data());
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(s.x[i], 0.0f) << "never negative";
        EXPECT_EQ(s.y[i], 1.0f) << "a store of one size axis has no y";
    }
    m.sizeFactorX.mode = 0;
    m.sizeFactorX.SetScalar(3.0f);
    float one[3] = {2.0f, 2.0f, 2.0f};
    // The false argument says that the particle has one size axis: x becomes 2 x 3 = 6, and y
    // keeps its 2 although separateAxes is still set.
    m.ApplyToParticle(ScriptParticle{}, false, one);
    EXPECT_EQ(one[0], 6.0f);
    EXPECT_EQ(one[1], 2.0f);
}

TEST(SizeModules, SpeedRangeEndsAndLifetimeZero)
{
    SizeFromSpeedModule speed;
    SetRamp(speed.sizeFactorX);
    speed.speedRange = Vector2(2.0f, 1.0f);
    speed.Validate();
    // A reversed range is repaired by keeping the high end, 1, and moving the low end just below
    // it. This leaves a nonzero width to divide by.
    EXPECT_EQ(speed.speedRange.x, 1.0f - kParticleSpeedRangeEpsilon);
    EXPECT_EQ(speed.speedRange.y, 1.0f);
    speed.speedRange = Vector2(2.0f, 4.0f);
    struct Case
    {
        float speed, size;
    } cases[] = {{0.0f, 0.0f}, {2.0f, 0.0f}, {3.0f, 0.5f}, {4.0f, 1.0f}, {50.0f, 1.0f}};
    for (const Case& c : cases)
    {
        ScriptParticle p{};
        // The speed is split evenly over the two velocities, so the expected size appears only if
        // they are added first. For speed 3 that is 1.5 + 1.5, then (3 - 2) / 2 = 0.5.
        p.velocity[1] = c.speed * 0.5f;
        p.animatedVelocity[1] = c.speed * 0.5f;
        float size = 1.0f;
        // A single float is passed, which is valid only because the false argument keeps the
        // module from touching y and z.
        speed.ApplyToParticle(p, false, &size);
        EXPECT_NEAR(size, c.size, 1e-5f) << "speed " << c.speed;
    }
    // Equal limits written by a property divide by nothing.
    speed.speedRange = Vector2(3.0f, 3.0f);
    ModuleStepFixture f(4);
    f.SetVelocity(1, 3.0f, 0.0f, 0.0f);
    f.SetVelocity(2, 9.0f, 0.0f, 0.0f);
    Sizes s(4);
    speed.ApplyToRenderSizes(f.particles, s.x.data(), nullptr, nullptr);
    EXPECT_EQ(s.x[0], 0.0f);
    // Particle 1 moves at exactly the shared limit, where the result may be any finite number.
    // Particles 0 and 2, clearly below and above, must land on the two ends of the ramp.
    EXPECT_TRUE(std::isfinite(s.x[1]));
    EXPECT_EQ(s.x[2], 1.0f);

    SizeByAgeModule age;
    SetRamp(age.sizeFactorX);
    // With a start lifetime of 0 the age fraction would be a division by zero. Taking t = 0 gives
    // the ramp's first value, so the size becomes 0.
    ScriptParticle unborn{};
    unborn.remainingLifetime = 5.0f;
    float size = 1.0f;
    age.ApplyToParticle(unborn, false, &size);
    EXPECT_EQ(size, 0.0f) << "a start lifetime of 0 is evaluated at t = 0";
}

TEST(SizeModules, StoredFormsInEveryPass)
{
    SizeByAgeModule age;
    age.enabled = true;
    age.separateAxes = true;
    age.sizeFactorZ.SetScalar(4.0f);
    // The size of one curve is measured, not written as a number, so the layout checks below hold
    // when the curve's own format grows.
    const size_t curveBytes = WriteWith([&](auto& w) { age.sizeFactorX.Transfer(w, "x"); }).size();
    // The two flags take four bytes each, padding included, with the three curves between them.
    EXPECT_EQ(WriteWith([&](auto& w) { age.Transfer(w); }).size(), 4 + 3 * curveBytes + 4);
    ExpectRoundTripInEveryPass(age, "SizeByAgeModule", [](const SizeByAgeModule& m, const char* pass) {
        EXPECT_TRUE(m.enabled && m.separateAxes) << pass;
        EXPECT_EQ(m.sizeFactorZ.scalar, 4.0f) << pass;
    });

    SizeFromSpeedModule speed;
    speed.separateAxes = true;
    speed.speedRange = Vector2(2.0f, 1.0f);
    const auto bytes = WriteWith([&](auto& w) { speed.Transfer(w); });
    ASSERT_EQ(bytes.size(), 4 + 3 * curveBytes + 8 + 4);
    float stored[2];
    std::memcpy(stored, bytes.data() + 4 + 3 * curveBytes, 8);
    // The reversed range is written just as it was set. Writing does not repair it; the values
    // checked after the round trip show that reading does.
    EXPECT_EQ(stored[0], 2.0f) << "the range before the flag";
    EXPECT_EQ(bytes[4 + 3 * curveBytes + 8], 1);
    ExpectRoundTripInEveryPass(speed, "SizeFromSpeedModule", [](const SizeFromSpeedModule& m, const char* pass) {
        EXPECT_TRUE(m.separateAxes) << pass;
        EXPECT_EQ(m.speedRange.x, 1.0f - kParticleSpeedRangeEpsilon) << pass;
        EXPECT_EQ(m.speedRange.y, 1.0f) << pass;
    });
}

// A spinning fixture: angular velocity kept, 3D rotation as asked.
struct SpinFixture : ModuleStepFixture
{
    explicit SpinFixture(uint32_t n, bool threeD = false) : ModuleStepFixture(n)
    {
        particles.EnableAngularVelocity();
        if (threeD)
            particles.Enable3DRotation();
        // Clears the padded lanes too, since the batch code reads whole groups. The capacity test
        // passes over channels that this fixture did not enable.
        for (uint32_t i = 0; i < ((n + 3) & ~3u); ++i)
            for (ParticleFloatChannel* c : {&particles.angularVelocityX, &particles.angularVelocityY,
                                            &particles.angularVelocityZ, &particles.rotationX, &particles.rotationY,
                                            &particles.rotationZ})
                if (c->capacity() > i)
                    c->data()[i] = 0.0f;
    }
};

TEST(SpinModules, DefaultsAxesAndFlip)
{
    SpinByAgeModule m;
    EXPECT_EQ(m.z.scalar, kDefaultParticleSpin);
    EXPECT_NE(kDefaultParticleSpin, 0.0f);
    EXPECT_EQ(m.x.scalar, 0.0f);
    EXPECT_EQ(m.y.scalar, 0.0f);
    m.x.SetScalar(1.0f);
    m.y.SetScalar(2.0f);
    SpinFixture f(6, true);
    // A flip chance of 0 reverses nothing. The step of 0.1 s does not scale the result: the module
    // adds the spin itself to the angular velocity, not spin times time.
    m.Step(f.playback, f.state, f.particles, 0, f.Count(), ModuleStepFixture::Step(0.1f), _mm_set1_ps(0.0f));
    for (uint32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(f.particles.angularVelocityX[i], 0.0f) << "x is ignored without separate axes";
        EXPECT_EQ(f.particles.angularVelocityY[i], 0.0f);
        EXPECT_EQ(f.particles.angularVelocityZ[i], kDefaultParticleSpin);
    }
    // A chance of 1 reverses every spin, and a particle's flip keeps from step to step.
    SpinFixture flipped(8, true);
    m.separateAxes = true;
    for (int step = 0; step < 2; ++step)
    {
        // z starts again from 0 in each pass and so shows the second step alone, while x is left
        // to add up over both.
        for (uint32_t i = 0; i < 8; ++i)
            flipped.particles.angularVelocityZ[i] = 0.0f;
        m.Step(flipped.playback, flipped.state, flipped.particles, 0, 8, ModuleStepFixture::Step(0.1f),
               _mm_set1_ps(step == 0 ? 1.0f : 0.5f));
    }
    int reversed = 0;
    for (uint32_t i = 0; i < 8; ++i)
    {
        // Decides the expected sign from the particle's own random value, with a value equal to
        // the chance counting as a flip. For x, the first pass gives -1 and the second adds -1 or
        // +1, so the sum is -2 or 0.
        const bool flips = ParticleRandomValue(flipped.particles.randomSeed[i], kRotationFlipRandomOffset) <= 0.5f;
        EXPECT_EQ(flipped.particles.angularVelocityZ[i], flips ? -kDefaultParticleSpin : kDefaultParticleSpin);
        EXPECT_FLOAT_EQ(flipped.particles.angularVelocityX[i], -1.0f + (flips ? -1.0f : 1.0f)) << "both steps add";
        reversed += flips;
    }
    // Guards the test itself: the eight seeds must include flipped and unflipped particles, or one
    // sign would go unchecked.
    EXPECT_GT(reversed, 0);
    EXPECT_LT(reversed, 8);

    // Without angular velocity in the store nothing is written.
    ModuleStepFixture still(4);
    // This store never enabled its angular velocity channels, so Step has to leave without
    // writing. The flags and curves of the module are unchanged from above.
    m.Step(still.playback, still.state, still.particles, 0, 4, ModuleStepFixture::Step(0.1f), _mm_set1_ps(1.0f));
    EXPECT_EQ(still.particles.angularVelocityZ.size(), 0u);
}

TEST(SpinModules, SpeedSamplesItsRangeFromTheStepsVelocity)
{
    SpinFromSpeedModule m;
    SetRamp(m.z);
    m.z.SetScalar(3.0f);
    m.speedRange = Vector2(2.0f, 4.0f);
    SpinFixture f(4);
    f.SetVelocity(1, 10.0f, 0.0f, 0.0f);
    f.SetVelocity(2, 1.0f, 0.0f, 0.0f);
    // Particle 2 has speed 1 + 2 = 3 and sits at t = (3 - 2) / 2 = 0.5, so the ramp times 3 gives
    // 1.5. Without the animated part it would be below the range and give 0.
    f.particles.animatedVelocityX[2] = 2.0f;
    m.Step(f.playback, f.state, f.particles, 0, 4, ModuleStepFixture::Step(0.1f), _mm_set1_ps(0.0f));
    EXPECT_NEAR(f.particles.angularVelocityZ[0], 0.0f, 1e-6f) << "at rest: t = 0";
    EXPECT_NEAR(f.particles.angularVelocityZ[1], 3.0f, 1e-5f) << "speed 10: t = 1";
    EXPECT_NEAR(f.particles.angularVelocityZ[2], 1.5f, 1e-5f) << "the animated velocity counts";
    // Equal limits written raw stay finite.
    m.speedRange = Vector2(2.0f, 2.0f);
    m.Step(f.playback, f.state, f.particles, 0, 4, ModuleStepFixture::Step(0.1f), _mm_set1_ps(0.0f));
    // Step adds to what the first call left, so exact values are not compared here; what counts is
    // that a range of zero width brings in no NaN or infinity.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(f.particles.angularVelocityZ[i]));
}

TEST(SpinModules, AdvanceRotationIntegratesOverTheAge)
{
    SpinByAgeModule m;
    SpinFixture f(8);
    // Ages go up in steps of 12.5 percent, which is 0.25 s of the 2 s lifetime, so particle 7 has
    // turned for 1.75 s.
    for (uint32_t i = 0; i < 8; ++i)
        f.particles.age[i] = float(i) * 12.5f;
    m.AdvanceRotation(f.playback, f.particles, 0, 8, _mm_set1_ps(0.0f));
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_NEAR(f.particles.rotationZ[i], kDefaultParticleSpin * 2.0f * float(i) * 0.125f, 1e-5f)
            << "scalar x elapsed time (lifetime 2 s)";
    EXPECT_EQ(f.particles.rotationZ[0], 0.0f) << "age 0 stays";

    // A ramp 0..1 integrates to t^2 / 2; its fast and piecewise forms agree.
    for (bool fast : {true, false})
    {
        SpinByAgeModule ramp;
        SetRamp(ramp.z);
        // The scalar is written directly because SetScalar would also build the fast forms, which
        // the second pass must do without.
        ramp.z.scalar = 1.0f;
        // The && skips SetScalar in the second pass, so no forms are built and the flag stays
        // false. In the first pass the flag takes the result of the build.
        ramp.z.fastFormsValid = fast && ramp.z.SetScalar(1.0f);
        SpinFixture g(4);
        g.particles.age[1] = 50.0f;
        g.particles.age[2] = 100.0f;
        // A flip chance of 1 reverses each particle, hence the negative results. At age 50 the
        // integral 0.5^2 / 2 = 0.125 times the 2 s lifetime gives -0.25, and at age 100 it is 0.5
        // x 2, giving -1.
        ramp.AdvanceRotation(g.playback, g.particles, 0, 4, _mm_set1_ps(1.0f));
        EXPECT_EQ(g.particles.rotationZ[0], 0.0f);
        EXPECT_NEAR(g.particles.rotationZ[1], -0.125f * 2.0f, 1e-4f) << (fast ? "fast" : "piecewise");
        EXPECT_NEAR(g.particles.rotationZ[2], -0.5f * 2.0f, 1e-4f) << (fast ? "fast" : "piecewise");
    }
}

TEST(SpinModules, StoredFormsInEveryPass)
{
    SpinByAgeModule age;
    age.enabled = age.separateAxes = true;
    // x differs from its default and z keeps it, so the read-back checks cover a changed curve and
    // an untouched one.
    age.x.SetScalar(-1.5f);
    ExpectRoundTripInEveryPass(age, "SpinByAgeModule", [](const SpinByAgeModule& m, const char* pass) {
        EXPECT_TRUE(m.enabled && m.separateAxes) << pass;
        EXPECT_EQ(m.x.scalar, -1.5f) << pass;
        EXPECT_EQ(m.z.scalar, kDefaultParticleSpin) << pass;
    });
    SpinFromSpeedModule speed;
    speed.speedRange = Vector2(3.0f, 1.0f);
    const size_t curveBytes = WriteWith([&](auto& w) { speed.x.Transfer(w, "x"); }).size();
    const auto bytes = WriteWith([&](auto& w) { speed.Transfer(w); });
    // The flag comes before the eight bytes of the range here, while the size module stores the
    // range first. Changing either order would break data already stored.
    ASSERT_EQ(bytes.size(), 4 + 3 * curveBytes + 4 + 8) << "the range after the flag";
    ExpectRoundTripInEveryPass(speed, "SpinFromSpeedModule", [](const SpinFromSpeedModule& m, const char* pass) {
        EXPECT_EQ(m.speedRange.x, 3.0f) << pass;
        // Reading repairs a reversed range by keeping the low end, 3, and lifting the high end
        // just above it. The size module does the opposite and keeps the high end, so the two
        // repairs cannot be swapped.
        EXPECT_EQ(m.speedRange.y, 3.0f + kParticleSpeedRangeEpsilon) << pass;
    });
}
