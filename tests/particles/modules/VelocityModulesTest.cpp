/*
 * Steps the emitter velocity, velocity by age and force by age modules on small particle stores
 * and compares the outcome with values worked out by hand. The first two add to the animated
 * velocity, while a force changes the particle's own velocity. Random axes are checked by
 * repeating the draws from each particle's seed and the module's offset. ApplyElapsed and the
 * displacement bounds are compared with closed-form integrals over the lifetime. Stored forms go
 * through write and read passes, and one test reads a force module's data into a speed limit
 * module.
 */
#include "ModuleStepSupport.h"
#include "particles/modules/EmitterVelocityModule.h"
#include "particles/modules/ForceByAgeModule.h"
#include "particles/modules/RandomValues.h"
#include "particles/modules/SpeedLimitModule.h"
#include "particles/modules/VelocityByAgeModule.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// A curve of the given mode whose upper curve is the constant high and lower
// curve the constant low, fast forms built.
void SetCurve(ParticleCurve& c, ParticleCurveMode mode, float high, float low = 0.0f)
{
    // The scalar is set to 1 at the end, so high and low are the values the curve yields. The low
    // curve matters only in the random modes.
    SetCurveToConstant(c.maxCurve, c.maxForm, high);
    SetCurveToConstant(c.minCurve, c.minForm, low);
    c.mode = int16_t(mode);
    c.SetScalar(1.0f);
}

// 90 degrees about z (x goes to y), or its inverse.
Matrix4x4 TurnAboutZ(bool inverse = false)
{
    Matrix4x4 m;
    // The arguments after the origin are the images of the x, y and z axes. For a rotation the
    // inverse is the transpose, so x goes to -y and y to x there.
    m.SetAxesAndPosition(Vector3(0, 0, 0), inverse ? Vector3(0, -1, 0) : Vector3(0, 1, 0),
                         inverse ? Vector3(1, 0, 0) : Vector3(-1, 0, 0), Vector3(0, 0, 1));
    return m;
}

// Sets both directions together, because a module may use either matrix and the two have to stay
// inverses of each other.
void TurnEmitterAboutZ(ParticleSystemState& s)
{
    s.emitterToWorld = TurnAboutZ();
    s.worldToEmitter = TurnAboutZ(true);
}

// The three draws of a particle's use, in draw order.
void Draws(uint32_t seed, uint32_t offset, float out[3])
{
    // All four lanes get the same seed, so lane 0 shows what a particle with this seed draws in
    // whichever lane it sits. The addition is unsigned and may wrap.
    Random4 random;
    random.Seed(_mm_set1_epi32(int32_t(seed + offset)));
    for (int k = 0; k < 3; ++k)
        out[k] = _mm_cvtss_f32(random.NextFloat());
}

} // namespace

TEST(EmitterVelocityModule, OnlyWorldSpaceSystemsInheritAndModeZeroConstantsWaitForBirth)
{
    EmitterVelocityModule m;
    m.mode = 1;
    m.curve.SetScalar(0.5f);
    ModuleStepFixture f(5);
    f.state.emitterVelocity = Vector3(10.0f, 0.0f, 0.0f);
    // Nothing is added in local space, so the same fixture can go on below with its animated
    // velocity still at zero.
    m.Step(f.playback, f.state, f.particles, 0, f.Count(), ModuleStepFixture::Step(0.1f));
    ExpectNearVector(f.Animated(0), Vector3(0, 0, 0), 0.0f, "a local-space system is not affected");

    f.playback.simulationSpace = kParticleSpaceWorld;
    for (int step = 1; step <= 2; ++step)
    {
        // Each step adds 10 * 0.5 = 5 without multiplying by the step time, since this is a
        // velocity and not an acceleration. Nothing clears the animated velocity between the
        // calls, so the second step shows 10.
        m.Step(f.playback, f.state, f.particles, 0, f.Count(), ModuleStepFixture::Step(0.1f));
        for (uint32_t i = 0; i < f.Count(); ++i)
            ExpectNearVector(f.Animated(i), Vector3(5.0f * float(step), 0, 0), 1e-6f, "current velocity");
    }

    ModuleStepFixture birth(4);
    birth.playback.simulationSpace = kParticleSpaceWorld;
    birth.state.emitterVelocity = Vector3(10.0f, 0.0f, 0.0f);
    // The birth velocity arrays are switched on before they are filled and before the module runs
    // in mode 0, which reads them.
    birth.particles.EnableBirthVelocity();
    for (uint32_t i = 0; i < 4; ++i)
    {
        birth.particles.birthVelocityX[i] = 0.0f;
        birth.particles.birthVelocityY[i] = 2.0f;
        birth.particles.birthVelocityZ[i] = 0.0f;
    }
    EmitterVelocityModule initial;
    initial.curve.SetScalar(0.5f);
    initial.Step(birth.playback, birth.state, birth.particles, 0, 4, ModuleStepFixture::Step(0.1f));
    ExpectNearVector(birth.Animated(0), Vector3(0, 0, 0), 0.0f, "mode 0 with a constant");
    // The curve gives 0.25 of the birth velocity, 0.25 * 2 = 0.5 along y. The emitter's present
    // velocity would show up as 2.5 along x instead. The step before added nothing, so this is the
    // sum of one step only.
    SetCurve(initial.curve, ParticleCurveMode::Curve, 0.25f);
    initial.Step(birth.playback, birth.state, birth.particles, 0, 4, ModuleStepFixture::Step(0.1f));
    for (uint32_t i = 0; i < 4; ++i)
        ExpectNearVector(birth.Animated(i), Vector3(0, 0.5f, 0), 1e-6f, "mode 0 with a curve: the birth velocity");
}

TEST(EmitterVelocityModule, StoredFormRoundTripsAndClampsTheMultiplier)
{
    EmitterVelocityModule stored;
    stored.enabled = true;
    stored.mode = 1;
    // Written straight to the field so that a value above the limit reaches the stored form. It
    // has to come back as the upper limit.
    stored.curve.scalar = 1.0e9f;
    ExpectRoundTripInEveryPass(stored, "EmitterVelocityModule", [](const EmitterVelocityModule& m, const char* pass) {
        EXPECT_TRUE(m.enabled) << pass;
        EXPECT_EQ(m.mode, 1) << pass;
        EXPECT_EQ(m.curve.scalar, kParticleValueUpperLimit) << pass;
        EXPECT_TRUE(m.curve.fastFormsValid) << pass;
    });
}

TEST(VelocityByAgeModule, ConstantsGoIntoTheAnimatedVelocityOnly)
{
    VelocityByAgeModule m;
    m.y.SetScalar(2.0f);
    ModuleStepFixture f(6);
    for (uint32_t i = 0; i < 6; ++i)
    {
        // The ages run from 0 to 100 percent, so both ends of the lifetime are covered. A constant
        // must give the same velocity at each of them.
        f.particles.age[i] = float(i) * 20.0f;
        f.SetVelocity(i, 1.0f, 0.0f, 0.0f);
    }
    m.Step(f.playback, f.state, f.particles, 0, f.Count(), ModuleStepFixture::Step(0.1f));
    for (uint32_t i = 0; i < 6; ++i)
    {
        ExpectNearVector(f.Animated(i), Vector3(0, 2, 0), 0.0f, "2 units per second along y");
        ExpectNearVector(f.Velocity(i), Vector3(1, 0, 0), 0.0f, "own velocity kept");
    }
}

TEST(VelocityByAgeModule, SpacesModesAndDrawOrder)
{
    // World-space velocities seen by a local system whose emitter is turned.
    VelocityByAgeModule world;
    world.inWorldSpace = true;
    world.x.SetScalar(1.0f);
    ModuleStepFixture f(4);
    // The emitter's x axis points along world y, so world x is seen as -y in the emitter's space.
    TurnEmitterAboutZ(f.state);
    world.Step(f.playback, f.state, f.particles, 0, 4, ModuleStepFixture::Step(0.1f));
    ExpectNearVector(f.Animated(0), Vector3(0, -1, 0), 1e-6f, "world (1, 0, 0) in the turned emitter's space");

    // Mixed modes with fast forms: the random axis takes its upper form only.
    VelocityByAgeModule mixed;
    // The two curves lie at 3 and -3, so a blend by a random factor would almost surely give
    // something other than exactly 3.
    SetCurve(mixed.x, ParticleCurveMode::RandomBetweenCurves, 3.0f, -3.0f);
    SetCurve(mixed.y, ParticleCurveMode::Curve, 1.0f);
    ModuleStepFixture g(8);
    mixed.Step(g.playback, g.state, g.particles, 0, 8, ModuleStepFixture::Step(0.1f));
    for (uint32_t i = 0; i < 8; ++i)
        ExpectNearVector(g.Animated(i), Vector3(3, 1, 0), 1e-5f, "upper form only");

    // Every axis random between 0 and 1: the axes show the draws z, y, x.
    VelocityByAgeModule random;
    // Between 0 and 1 the blend low + (high - low) * r is the draw r itself, so the velocity shows
    // directly which draw each axis received.
    for (ParticleCurve* c : {&random.x, &random.y, &random.z})
        SetCurve(*c, ParticleCurveMode::RandomBetweenConstants, 1.0f, 0.0f);
    ModuleStepFixture h(4);
    random.Step(h.playback, h.state, h.particles, 0, 4, ModuleStepFixture::Step(0.1f));
    for (uint32_t i = 0; i < 4; ++i)
    {
        float r[3];
        Draws(h.particles.randomSeed[i], kVelocityByAgeRandomOffset, r);
        // The order of the draws is part of the result: drawing x first would give existing seeds
        // different motion.
        ExpectNearVector(h.Animated(i), Vector3(r[2], r[1], r[0]), 1e-6f, "z first, then y, then x");
    }
}

TEST(VelocityByAgeModule, ElapsedDisplacementAndBounds)
{
    VelocityByAgeModule m;
    m.x.SetScalar(1.0f);
    ModuleStepFixture f(4);
    // Age is a percentage of the lifetime, so 50 in a life of 2 seconds means 1 second has passed.
    f.particles.age[0] = 50.0f;
    m.ApplyElapsed(f.playback, f.state, f.particles, 0, 4);
    ExpectNearVector(f.Position(0), Vector3(1, 0, 0), 1e-5f, "half of a 2-second life at 1 unit per second");
    ExpectNearVector(f.Animated(0), Vector3(1, 0, 0), 1e-6f, "the velocity of its present age");

    // A curve rising from 0 to 2 over the life: the integral reaches 1.
    VelocityByAgeModule ramp;
    // The ramp goes from 0 to 1 and the scalar of 2 doubles it. Over a lifetime of 3 seconds x
    // travels 1 * 3 = 3, and the constant y travels -2 * 3 = -6.
    SetCurveToLinearRamp(ramp.x.maxCurve, ramp.x.maxForm);
    ramp.x.mode = int16_t(ParticleCurveMode::Curve);
    ramp.x.SetScalar(2.0f);
    ramp.y.SetScalar(-2.0f);
    Vector3 low, high;
    const Matrix4x4 turn = TurnAboutZ();
    // The box also contains the start of the path, where the displacement is zero. That is why the
    // upper y and the lower x are 0.
    ramp.GetDisplacementBounds(turn, 3.0f, low, high);
    ExpectNearVector(low, Vector3(0, -6, 0), 1e-4f, "local: as it is");
    ExpectNearVector(high, Vector3(3, 0, 0), 1e-4f, "local: as it is");
    ramp.inWorldSpace = true;
    // The turn maps (x, y) to (-y, x). The range of y from -6 to 0 becomes x from 0 to 6, and the
    // range of x from 0 to 3 becomes y.
    ramp.GetDisplacementBounds(turn, 3.0f, low, high);
    ExpectNearVector(low, Vector3(0, 0, 0), 1e-4f, "world: turned");
    ExpectNearVector(high, Vector3(6, 3, 0), 1e-4f, "world: turned");
}

TEST(VelocityByAgeModule, StoresBaseThreeCurvesAndOneByte)
{
    VelocityByAgeModule stored;
    stored.enabled = true;
    stored.inWorldSpace = true;
    stored.z.SetScalar(-4.0f);
    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w); });
    // The base, three curves of two keys each (104 bytes), the byte and its padding.
    ASSERT_EQ(bytes.size(), 4u + 3u * 104u + 4u);
    // The flag follows the 4 bytes of the base and 312 bytes of curves, at offset 316. Three bytes
    // of padding bring the total to 320.
    EXPECT_EQ(bytes[4 + 3 * 104], 1);
    ExpectRoundTripInEveryPass(stored, "VelocityByAgeModule", [](const VelocityByAgeModule& m, const char* pass) {
        EXPECT_TRUE(m.enabled && m.inWorldSpace) << pass;
        EXPECT_EQ(m.z.scalar, -4.0f) << pass;
        EXPECT_TRUE(m.z.fastFormsValid) << pass;
    });
}

TEST(ForceByAgeModule, ConstantForceAndRandomFactors)
{
    ForceByAgeModule gravity;
    gravity.y.SetScalar(-9.81f);
    ModuleStepFixture f(5);
    for (int step = 1; step <= 2; ++step)
    {
        // Each step adds force times step time to the particle's own velocity, -9.81 * 0.1 =
        // -0.981, so the second step ends at -1.962.
        gravity.Step(f.playback, f.state, f.particles, 0, f.Count(), ModuleStepFixture::Step(0.1f));
        for (uint32_t i = 0; i < f.Count(); ++i)
            EXPECT_NEAR(f.particles.velocityY[i], -0.981f * float(step), 1e-5f);
    }

    ForceByAgeModule random;
    for (ParticleCurve* c : {&random.x, &random.y, &random.z})
        SetCurve(*c, ParticleCurveMode::RandomBetweenConstants, 1.0f, 0.0f);
    // Every call builds a new fixture, so the velocity starts from zero, and a step of one second
    // makes it equal to the force. Whatever differs between two calls must come from state kept in
    // the module.
    auto stepOnce = [&](ForceByAgeModule& m) {
        ModuleStepFixture g(4);
        m.Step(g.playback, g.state, g.particles, 0, 4, ModuleStepFixture::Step(1.0f));
        return g.Velocity(2);
    };
    const Vector3 first = stepOnce(random), second = stepOnce(random);
    ExpectNearVector(first, second, 0.0f, "the particle's own factors every step");
    float r[3];
    // This is the seed the fixture gives particle 2, 1000 + 7919 * 2 = 16838.
    Draws(1000u + 7919u * 2u, kForceByAgeRandomOffset, r);
    ExpectNearVector(first, Vector3(r[2], r[1], r[0]), 1e-6f, "z first, then y, then x");

    random.randomizePerStep = true;
    // With new factors per step the draws come from a generator inside the module and not from the
    // particles' seeds. Seeding it again with the same value must repeat the sequence from its
    // start.
    random.SeedStepRandom(77u);
    const Vector3 a = stepOnce(random), b = stepOnce(random);
    EXPECT_NE(a.x, b.x) << "new factors every step";
    random.SeedStepRandom(77u);
    const Vector3 again = stepOnce(random);
    ExpectNearVector(again, a, 0.0f, "re-seeded from the playback seed");
    RandomState4 fresh;
    fresh.Seed(77u);
    EXPECT_NE(std::memcmp(&fresh, &random.stepRandom, sizeof(fresh)), 0) << "the generator advanced and persists";
}

TEST(ForceByAgeModule, MixedModesUseTheUpperFormOnly)
{
    ForceByAgeModule m;
    SetCurve(m.x, ParticleCurveMode::RandomBetweenCurves, 3.0f, -3.0f);
    SetCurve(m.y, ParticleCurveMode::Curve, 1.0f);
    ModuleStepFixture f(8);
    m.Step(f.playback, f.state, f.particles, 0, 8, ModuleStepFixture::Step(0.5f));
    // The upper curve 3 and the plain curve 1 act for half a second, which gives 1.5 and 0.5.
    for (uint32_t i = 0; i < 8; ++i)
        ExpectNearVector(f.Velocity(i), Vector3(1.5f, 0.5f, 0), 1e-5f);
}

TEST(ForceByAgeModule, ElapsedChangeAndBoundsInClosedForm)
{
    ForceByAgeModule m;
    m.y.SetScalar(-10.0f);
    ModuleStepFixture f(4);
    // 25 percent of a 2-second life is 0.5 seconds.
    f.particles.age[0] = 25.0f;
    m.ApplyElapsed(f.playback, f.state, f.particles, 0, 4);
    ExpectNearVector(f.Velocity(0), Vector3(0, -5, 0), 1e-4f, "0.5 s under -10");
    ExpectNearVector(f.Position(0), Vector3(0, -1.25f, 0), 1e-4f, "half of -10 times 0.5 squared");

    Vector3 low, high;
    Matrix4x4 identity;
    identity.SetIdentity();
    // For a constant force the second integral is half the time squared, so a lifetime of 2
    // seconds gives 0.5 * -10 * 4 = -20. The upper bound stays at the starting point.
    m.GetDisplacementBounds(identity, 2.0f, low, high);
    ExpectNearVector(low, Vector3(0, -20, 0), 1e-4f, "the second integral's range times lifetime squared");
    ExpectNearVector(high, Vector3(0, 0, 0), 1e-4f);

    // Unlike the step, the closed form blends a random axis by its own factor
    // whatever the other axes' modes.
    ForceByAgeModule mixed;
    SetCurve(mixed.x, ParticleCurveMode::RandomBetweenCurves, 2.0f, -2.0f);
    SetCurve(mixed.y, ParticleCurveMode::Curve, 0.0f);
    ModuleStepFixture g(4);
    g.particles.age[1] = 50.0f;
    mixed.ApplyElapsed(g.playback, g.state, g.particles, 0, 4);
    float r[3];
    Draws(g.particles.randomSeed[1], kForceByAgeRandomOffset, r);
    // The force is -2 + 4r, and at 50 percent of the life it has acted for 1 second. The factor is
    // the third draw although x is the only random axis, so the draws for z and y are taken all
    // the same.
    EXPECT_NEAR(g.particles.velocityX[1], (-2.0f + 4.0f * r[2]) * 1.0f, 1e-4f);
}

TEST(ForceByAgeModule, StoresUnderTheSpeedLimitsNames)
{
    ForceByAgeModule stored;
    stored.enabled = true;
    stored.inWorldSpace = true;
    stored.randomizePerStep = true;
    // x and z get different values, so a mix-up of the axes would show here and again in the speed
    // limit below.
    stored.x.SetScalar(4.0f);
    stored.z.SetScalar(-1.0f);
    ExpectRoundTripInEveryPass(stored, "ForceByAgeModule", [](const ForceByAgeModule& m, const char* pass) {
        EXPECT_TRUE(m.enabled && m.inWorldSpace && m.randomizePerStep) << pass;
        EXPECT_EQ(m.x.scalar, 4.0f) << pass;
        EXPECT_EQ(m.z.scalar, -1.0f) << pass;
    });

    // The speed limit reads the force's stored fields by name.
    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w); });
    LayoutTree tree(MemoryCategory::Default);
    // The layout records names and types as the force module writes them. The speed limit then
    // finds its fields in the bytes by these names, so renaming a stored field in only one of the
    // two modules would break the match.
    BuildModuleLayout(tree, "ForceByAgeModule", 1, [&](auto& pass) { stored.Transfer(pass); });
    SpeedLimitModule limit;
    ReadModuleByLayout(tree, "ForceByAgeModule", bytes, [&](auto& r) { limit.Transfer(r); });
    EXPECT_EQ(limit.limitX.scalar, 4.0f);
    EXPECT_EQ(limit.limitZ.scalar, -1.0f);
    EXPECT_TRUE(limit.inWorldSpace);
}
