/*
 * Checks how wind sources and speed limits change particle velocities, and how the settings of
 * both modules come back from storage. A stepping test builds a ModuleStepFixture, alters its
 * state or channels, runs Step over a range of particles and compares the velocities with
 * hand-worked numbers. Wind is read from the snapshot in the system state, so SetSources has to
 * run before the Step that should feel it. Velocities stay in the fixture between steps, so a
 * second Step adds to what the first one left.
 */
#include "ModuleStepSupport.h"
#include "particles/modules/SpeedLimitModule.h"
#include "particles/modules/WindForceModule.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// A state whose snapshot holds the given sources, freed with the state.
void SetSources(ParticleSystemState& state, std::initializer_list<WindSourceSnapshot> sources)
{
    // The earlier snapshot is ended first, because the next statement overwrites the pointer to
    // it.
    WindForceModule::EndWindSnapshot(state);
    state.windSources = static_cast<WindSourceSnapshot*>(
        AllocateTagged(uint32_t(sources.size() * sizeof(WindSourceSnapshot)), kWindSnapshotCategory, 4, __FILE__,
                       __LINE__));
    state.windSourceCount = int32_t(sources.size());
    int32_t n = 0;
    for (const WindSourceSnapshot& s : sources)
        state.windSources[n++] = s;
}

WindSourceSnapshot Source(int32_t mode, Vector3 position, Vector3 direction, float radius, float strength)
{
    // The snapshot takes position and direction before the mode, unlike this helper's parameters.
    return WindSourceSnapshot{position, direction, mode, radius, strength, 0};
}

} // namespace

TEST(WindForceModule, DirectionalSourcesBlowAlongTheirAxisAndOtherModesNowhere)
{
    WindForceModule m;
    EXPECT_FALSE(m.enabled);
    m.multiplier = 0.5f;
    ModuleStepFixture f(5);
    // This step leaves the velocities at exactly zero, so the next one can be checked against its
    // own contribution alone.
    m.Step(f.playback, f.state, f.particles, 0, f.Count(), ModuleStepFixture::Step(0.1f));
    ExpectNearVector(f.Velocity(0), Vector3(0, 0, 0), 0.0f, "no sources, no change");

    // The first source has radius 0 and sits far away, yet blows on each particle, since mode 0
    // uses neither value. The second has an unknown mode and would dominate the result if it
    // counted.
    SetSources(f.state, {Source(0, Vector3(9, 9, 9), Vector3(0, 0, 1), 0.0f, 2.0f),
                         Source(7, Vector3(0, 0, 0), Vector3(1, 0, 0), 100.0f, 50.0f)});
    m.Step(f.playback, f.state, f.particles, 0, f.Count(), ModuleStepFixture::Step(0.1f));
    for (uint32_t i = 0; i < f.Count(); ++i)
        ExpectNearVector(f.Velocity(i), Vector3(0, 0, 0.1f), 1e-6f, "2 x 0.5 x 0.1 along z");
}

TEST(WindForceModule, SphericalSourcesPullTowardTheirCentreWithAFalloff)
{
    WindForceModule m;
    ModuleStepFixture f(4);
    // The bounds must touch the source's sphere, or the whole source is skipped as in the second
    // half of this test.
    f.state.boundsMin = Vector3(-5, -5, -5);
    f.state.boundsMax = Vector3(5, 5, 5);
    // The source at the origin with radius 2; particles at the centre, halfway,
    // at the radius and beyond.
    const float xs[4] = {0.0f, 1.0f, 2.0f, 3.0f};
    for (uint32_t i = 0; i < 4; ++i)
        f.particles.positionX[i] = xs[i];
    SetSources(f.state, {Source(1, Vector3(0, 0, 0), Vector3(0, 0, 1), 2.0f, 4.0f)});
    m.Step(f.playback, f.state, f.particles, 0, 4, ModuleStepFixture::Step(0.5f));
    // Strength 4 x the default multiplier 1 x step 0.5 gives k = 2. Halfway out the pull is 1 -
    // (1/2)^2 = 0.75 of that, so x becomes -1.5.
    const float k = 4.0f * 1.0f * 0.5f;
    ExpectNearVector(f.Velocity(0), Vector3(0, 0, 0), 0.0f, "at the centre");
    ExpectNearVector(f.Velocity(1), Vector3(-0.75f * k, 0, 0), 1e-4f, "three quarters of k, toward the source");
    ExpectNearVector(f.Velocity(2), Vector3(0, 0, 0), 1e-6f, "at the radius");
    ExpectNearVector(f.Velocity(3), Vector3(0, 0, 0), 0.0f, "beyond it");

    // A sphere that misses the bounds is skipped whole, even for particles it would reach.
    ModuleStepFixture g(4);
    g.state.boundsMin = Vector3(-1, -1, -1);
    g.state.boundsMax = Vector3(1, 1, 1);
    // The particle is 0.5 from the source's centre, well within its radius of 2. The sphere only
    // spans x from 8 to 12 though, while the bounds end at x = 1.
    g.particles.positionX[0] = 9.5f;
    SetSources(g.state, {Source(1, Vector3(10, 0, 0), Vector3(0, 0, 1), 2.0f, 4.0f)});
    m.Step(g.playback, g.state, g.particles, 0, 4, ModuleStepFixture::Step(0.5f));
    ExpectNearVector(g.Velocity(0), Vector3(0, 0, 0), 0.0f, "missed bounds");

    // A local system sees the sources through worldToEmitter.
    ModuleStepFixture local(4);
    // The translation must reach positions only. A direction moved like a point would turn (1, 0,
    // 0) into (1, -10, 0) and push the particle down y.
    local.state.worldToEmitter.SetTranslate(Vector3(0, -10, 0));
    SetSources(local.state, {Source(0, Vector3(0, 10, 0), Vector3(1, 0, 0), 0.0f, 1.0f)});
    m.Step(local.playback, local.state, local.particles, 0, 4, ModuleStepFixture::Step(1.0f));
    ExpectNearVector(local.Velocity(0), Vector3(1, 0, 0), 1e-6f, "directions are not moved");
}

TEST(WindForceModule, StoredFormRoundTrips)
{
    WindForceModule stored;
    stored.enabled = true;
    // A negative multiplier is a legal value that loading keeps, unlike the limits and dampen of
    // the speed limit module, which are clamped.
    stored.multiplier = -2.5f;
    ExpectRoundTripInEveryPass(stored, "WindForceModule", [](const WindForceModule& m, const char* pass) {
        EXPECT_TRUE(m.enabled) << pass;
        EXPECT_EQ(m.multiplier, -2.5f) << pass;
    });
}

TEST(SpeedLimitModule, TheSpeedIsPulledTowardTheLimit)
{
    struct Case
    {
        float dampen;
        // The limit applies to velocity plus animated, but expected is the stored velocity alone,
        // after the step.
        Vector3 velocity, animated, expected;
        const char* what;
    };
    // A speed of 5 against the limit 2 scales (3, 4, 0) by 2/5 to (1.2, 1.6, 0). With an animated
    // y of 6 the total must drop to 2, so the stored y becomes 2 - 6 = -4.
    const Case cases[] = {
        {1.0f, Vector3(3, 4, 0), Vector3(0, 0, 0), Vector3(1.2f, 1.6f, 0), "a hard clamp to 2"},
        {0.0f, Vector3(3, 4, 0), Vector3(0, 0, 0), Vector3(3, 4, 0), "no limit"},
        {1.0f, Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(1, 0, 0), "below the limit"},
        {1.0f, Vector3(0, 0, 0), Vector3(1e-7f, 0, 0), Vector3(-1e-7f, 0, 0), "at rest: the total becomes 0"},
        {1.0f, Vector3(0, 0, 0), Vector3(0, 6, 0), Vector3(0, -4, 0), "the animated velocity counts"},
        {1.7f, Vector3(3, 4, 0), Vector3(0, 0, 0), Vector3(1.2f, 1.6f, 0), "a written dampen above 1 clamps"},
    };
    for (const Case& c : cases)
    {
        SpeedLimitModule m;
        m.speedLimit.SetScalar(2.0f);
        m.dampen = c.dampen;
        ModuleStepFixture f(4);
        f.SetVelocity(0, c.velocity.x, c.velocity.y, c.velocity.z);
        f.particles.animatedVelocityX[0] = c.animated.x;
        f.particles.animatedVelocityY[0] = c.animated.y;
        m.Step(f.playback, f.state, f.particles, 0, 4, ModuleStepFixture::Step(0.1f));
        ExpectNearVector(f.Velocity(0), c.expected, 1e-5f, c.what);
        // The at-rest case has a total speed near zero, and normalising it must not produce a NaN
        // or an infinity.
        EXPECT_TRUE(std::isfinite(f.Velocity(0).x)) << c.what;
        ExpectNearVector(f.Animated(0), c.animated, 0.0f, "the animated velocity is not written");
    }
}

TEST(SpeedLimitModule, SeparateAxesLimitEachComponentInEitherSpace)
{
    // Both space combinations where nothing is transformed, and one where the
    // limits are given in the turned emitter's space.
    for (int space = 0; space < 3; ++space)
    {
        // The dampen value is left at its default, and the expected results rely on that being a
        // full clamp: -5 goes to -1 with its sign kept, while 7 and -3 are under their limit of
        // 10.
        SpeedLimitModule m;
        m.separateAxes = true;
        m.limitX.SetScalar(1.0f);
        m.limitY.SetScalar(10.0f);
        m.limitZ.SetScalar(10.0f);
        ModuleStepFixture f(4);
        f.SetVelocity(1, -5.0f, 7.0f, -3.0f);
        if (space == 1)
        {
            f.playback.simulationSpace = kParticleSpaceWorld;
            m.inWorldSpace = true;
        }
        if (space == 2)
        {
            // A world system with local limits: the emitter's x is the world's y.
            f.playback.simulationSpace = kParticleSpaceWorld;
            // World (7, -5, -3) is (-5, -7, -3) in the emitter's space. Limiting x there gives
            // (-1, -7, -3), which turns back to world (7, -1, -3). The two matrices have to stay
            // inverses of each other for this to hold.
            f.state.emitterToWorld.SetAxesAndPosition(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(-1, 0, 0),
                                                      Vector3(0, 0, 1));
            f.state.worldToEmitter.SetAxesAndPosition(Vector3(0, 0, 0), Vector3(0, -1, 0), Vector3(1, 0, 0),
                                                      Vector3(0, 0, 1));
            f.SetVelocity(1, 7.0f, -5.0f, -3.0f);
        }
        m.Step(f.playback, f.state, f.particles, 0, 4, ModuleStepFixture::Step(0.1f));
        const Vector3 expected = space == 2 ? Vector3(7, -1, -3) : Vector3(-1, 7, -3);
        ExpectNearVector(f.Velocity(1), expected, 1e-5f, space == 2 ? "turned" : "as given");
    }
}

TEST(SpeedLimitModule, TheDampingDoesNotDependOnTheStepLength)
{
    SpeedLimitModule m;
    m.dampen = 0.3f;
    // _mm_store_ps needs a 16-byte aligned address. The four lanes get the same step length, so
    // checking lane 0 is enough.
    alignas(16) float whole[4], half[4];
    _mm_store_ps(whole, m.DampingFactors(_mm_set1_ps(0.1f)));
    _mm_store_ps(half, m.DampingFactors(_mm_set1_ps(0.05f)));
    // Two half steps keep (1 - d_half)^2 of the excess, one whole step 1 - d_whole.
    EXPECT_NEAR((1.0f - half[0]) * (1.0f - half[0]), 1.0f - whole[0], 1e-6f);
    m.dampen = -0.5f;
    _mm_store_ps(whole, m.DampingFactors(_mm_set1_ps(0.1f)));
    EXPECT_EQ(whole[0], 0.0f) << "a written negative dampen counts as 0";
}

TEST(SpeedLimitModule, StoredFormLoadsIntoTheLimits)
{
    SpeedLimitModule stored;
    stored.enabled = true;
    stored.separateAxes = true;
    stored.inWorldSpace = true;
    stored.dampen = 1.7f;
    // Writing the scalar directly puts an out-of-range value into the stored form. Loading raises
    // -3 to 0 and lowers the dampen of 1.7 to 1, while the valid 6 passes unchanged.
    stored.limitY.scalar = -3.0f;
    stored.speedLimit.scalar = 6.0f;
    ExpectRoundTripInEveryPass(stored, "SpeedLimitModule", [](const SpeedLimitModule& m, const char* pass) {
        EXPECT_TRUE(m.enabled && m.separateAxes && m.inWorldSpace) << pass;
        EXPECT_EQ(m.dampen, 1.0f) << pass;
        EXPECT_EQ(m.limitY.scalar, 0.0f) << pass;
        EXPECT_EQ(m.speedLimit.scalar, 6.0f) << pass;
    });
}
