/*
 * These tests put out-of-range and NaN settings into particle modules and check what Validate
 * leaves behind. The fields are written directly, curve scalars included, so correction is left
 * entirely to Validate. The results are compared with limit constants or small whole numbers, and
 * ExpectScalar also checks that a curve's fast forms are flagged valid. Where a field has two
 * ends, or one field depends on another, a test may change the corrected module and call Validate
 * again, which must work on its own earlier output.
 */
#include "particles/modules/ColorFromSpeedModule.h"
#include "particles/modules/EmitterVelocityModule.h"
#include "particles/modules/ParticleCollisionModule.h"
#include "particles/modules/ParticleLightModule.h"
#include "particles/modules/ParticleTrailModule.h"
#include "particles/modules/SizeFromSpeedModule.h"
#include "particles/modules/SpawnRateModule.h"
#include "particles/modules/SpawnValuesModule.h"
#include "particles/modules/SpeedLimitModule.h"
#include "particles/modules/SpinFromSpeedModule.h"
#include "particles/modules/SpriteSheetModule.h"
#include "particles/modules/TriggerVolumeModule.h"
#include "particles/modules/TurbulenceModule.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// NaN compares false with everything, so a clamp built from plain comparisons can let it through.
// The tests expect it to land on the lower limit: 0 for a distance or a chance,
// kMinParticleLifetime for a start lifetime.
const float kNaN = std::nanf("");

// A curve whose scalar a validate step settled has fast forms that match it.
void ExpectScalar(const ParticleCurve& curve, float scalar, const char* what)
{
    // Exact equality is right here: a clamped value is the limit itself, and a value already in
    // range must come back unchanged.
    EXPECT_EQ(curve.scalar, scalar) << what;
    EXPECT_TRUE(curve.fastFormsValid) << what;
}

} // namespace

// The two curves have different ranges. The lifetime is held to 0..1, so -2 becomes 0 and 4
// becomes 1, while the width has a floor of 0 but keeps a value of 4.
TEST(ParticleModuleValidate, TrailSharesDistanceAndWidth)
{
    ParticleTrailModule trail;
    ExpectScalar(trail.trailLifetime, 1.0f, "a reset trail's curves have their forms");
    ExpectScalar(trail.widthOverTrail, 1.0f, "a reset trail's curves have their forms");
    trail.trailRatio = 1.5f;
    trail.trailLifetime.scalar = -2.0f;
    trail.minPointDistance = kNaN;
    trail.widthOverTrail.scalar = -1.0f;
    trail.Validate();
    EXPECT_EQ(trail.trailRatio, 1.0f);
    ExpectScalar(trail.trailLifetime, 0.0f, "lifetime");
    EXPECT_EQ(trail.minPointDistance, 0.0f);
    ExpectScalar(trail.widthOverTrail, 0.0f, "width");
    trail.trailLifetime.scalar = 4.0f;
    trail.widthOverTrail.scalar = 4.0f;
    trail.Validate();
    ExpectScalar(trail.trailLifetime, 1.0f, "lifetime above 1");
    ExpectScalar(trail.widthOverTrail, 4.0f, "a wide trail stays wide");
}

TEST(ParticleModuleValidate, SpawnRateTouchesOnlyTheBurstsInUse)
{
    SpawnRateModule rate;
    rate.rateOverTime.scalar = -3.0f;
    rate.burstCount = 2;
    // The bad values go into the unused slots too, so that a Validate running past burstCount
    // would show up in slots 2 and 3.
    for (int32_t i = 0; i < kSpawnRateBurstSlots; ++i)
    {
        rate.burstTime[i] = -1.0f;
        rate.burstMinCount[i] = -5;
        rate.burstMaxCount[i] = -9;
    }
    rate.Validate();
    ExpectScalar(rate.rateOverTime, 0.0f, "rate");
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(rate.burstTime[i], 0.0f);
        EXPECT_EQ(rate.burstMinCount[i], 0);
        EXPECT_EQ(rate.burstMaxCount[i], 0);
    }
    EXPECT_EQ(rate.burstTime[2], -1.0f) << "slot not in use";
    EXPECT_EQ(rate.burstMaxCount[3], -9);
    // A count beyond the four slots, from bad data, stops at the last slot.
    rate.burstCount = 1000;
    // Slot 3 still holds its maximum of -9. With a minimum of 7 the maximum must rise to 7, not
    // merely to 0, which shows that a burst's maximum is held at or above its own minimum.
    rate.burstMinCount[3] = 7;
    rate.Validate();
    EXPECT_EQ(rate.burstMaxCount[3], 7);
}

// The limit depends on the kind of value: lifetimes have their own minimum, sizes stop at 0, and
// speed and gravity share the general lower and upper limits. Rotations pass through, so -7 stays
// -7.
TEST(ParticleModuleValidate, SpawnValuesKeepsStartValuesInsideTheirLimits)
{
    SpawnValuesModule values;
    values.startLifetime.scalar = 0.0f;
    values.startSpeed.scalar = -1e9f;
    values.gravityMultiplier.scalar = 1e9f;
    values.startSizeY.scalar = -2.0f;
    values.startRotationZ.scalar = -7.0f;
    values.maxParticles = -4;
    values.rotationFlipChance = kNaN;
    values.Validate();
    ExpectScalar(values.startLifetime, kMinParticleLifetime, "lifetime");
    ExpectScalar(values.startSpeed, kParticleValueLowerLimit, "speed");
    ExpectScalar(values.gravityMultiplier, kParticleValueUpperLimit, "gravity");
    ExpectScalar(values.startSizeY, 0.0f, "size");
    EXPECT_EQ(values.startRotationZ.scalar, -7.0f) << "rotations are not clamped";
    EXPECT_EQ(values.maxParticles, 0);
    EXPECT_EQ(values.rotationFlipChance, 0.0f);
    // This lifetime was corrected once already. Setting it to NaN shows that the minimum also
    // replaces a value that fails every comparison.
    values.startLifetime.scalar = kNaN;
    values.Validate();
    EXPECT_EQ(values.startLifetime.scalar, kMinParticleLifetime);
}

TEST(ParticleModuleValidate, SpeedRangesStayOrdered)
{
    // The colour and size modules move the low end, the spin module the high end.
    ColorFromSpeedModule color;
    // The ends are reversed. The high end 2 is trusted and the low end becomes 2 minus the
    // epsilon, so the original 5 is lost.
    color.speedRange = Vector2(5.0f, 2.0f);
    color.Validate();
    EXPECT_EQ(color.speedRange.x, 2.0f - kParticleSpeedRangeEpsilon);
    EXPECT_EQ(color.speedRange.y, 2.0f);
    SizeFromSpeedModule size;
    // Equal ends count as badly formed too, since the range must keep some width: 3..3 becomes 3
    // minus the epsilon up to 3.
    size.speedRange = Vector2(3.0f, 3.0f);
    size.Validate();
    EXPECT_EQ(size.speedRange.x, 3.0f - kParticleSpeedRangeEpsilon);
    SpinFromSpeedModule spin;
    // This is the same input as for the colour module, but here the low end 5 is kept and the high
    // end moves to 5 plus the epsilon.
    spin.speedRange = Vector2(5.0f, 2.0f);
    spin.Validate();
    EXPECT_EQ(spin.speedRange.x, 5.0f);
    EXPECT_EQ(spin.speedRange.y, 5.0f + kParticleSpeedRangeEpsilon);
    // A well-formed range is left alone.
    SizeFromSpeedModule plain;
    plain.Validate();
    EXPECT_EQ(plain.speedRange.x, 0.0f);
    EXPECT_EQ(plain.speedRange.y, 1.0f);
}

TEST(ParticleModuleValidate, LimitsOfTheForceAndEventModules)
{
    EmitterVelocityModule velocity;
    velocity.curve.scalar = 1e9f;
    velocity.Validate();
    ExpectScalar(velocity.curve, kParticleValueUpperLimit, "multiplier");

    SpeedLimitModule limit;
    limit.dampen = 3.0f;
    limit.limitY.scalar = -1.0f;
    limit.Validate();
    EXPECT_EQ(limit.dampen, 1.0f);
    ExpectScalar(limit.limitY, 0.0f, "limit");

    ParticleCollisionModule collision;
    collision.dampen.scalar = 2.0f;
    collision.bounce.scalar = 50.0f;
    collision.lifetimeLoss.scalar = -1.0f;
    // The two kill speeds depend on each other. The maximum of -3 rises to 0, and the minimum of 4
    // then has to come down to that corrected 0, not stay above it.
    collision.maxKillSpeed = -3.0f;
    collision.minKillSpeed = 4.0f;
    // A scale of 0 is replaced by the named minimum, whereas the shape count below may end at 0.
    collision.radiusScale = 0.0f;
    collision.maxCollisionShapes = -1;
    collision.Validate();
    ExpectScalar(collision.dampen, 1.0f, "dampen");
    ExpectScalar(collision.bounce, kMaxCollisionBounce, "bounce");
    ExpectScalar(collision.lifetimeLoss, 0.0f, "lifetime loss");
    EXPECT_EQ(collision.maxKillSpeed, 0.0f);
    EXPECT_EQ(collision.minKillSpeed, 0.0f) << "never above the maximum";
    EXPECT_EQ(collision.radiusScale, kMinCollisionRadiusScale);
    EXPECT_EQ(collision.maxCollisionShapes, 0);

    TriggerVolumeModule trigger;
    trigger.radiusScale = -1.0f;
    trigger.Validate();
    EXPECT_EQ(trigger.radiusScale, kMinTriggerRadiusScale);

    ParticleLightModule light;
    light.lightFraction = 2.0f;
    light.intensityCurve.scalar = -1.0f;
    light.lightLimit = -3;
    light.Validate();
    EXPECT_EQ(light.lightFraction, 1.0f);
    ExpectScalar(light.intensityCurve, 0.0f, "intensity");
    EXPECT_EQ(light.lightLimit, 0);
}

TEST(ParticleModuleValidate, SpriteSheetLayout)
{
    SpriteSheetModule sheet;
    EXPECT_EQ(sheet.frameOverTime.scalar, kSpriteSheetFrameScale);
    EXPECT_EQ(sheet.frameOverTime.mode, int16_t(ParticleCurveMode::Curve));
    sheet.animationType = 5;
    // The layout needs at least one column, so 0 becomes 1.
    sheet.tilesX = 0;
    sheet.tilesY = 3;
    // The row index is limited by the row count: with tilesY at 3 the last row is 2, so 9 becomes
    // 2.
    sheet.rowIndex = 9;
    // Cycles are whole numbers held in a float. 2.7 loses its fraction and becomes 2, and the 0.5
    // tried later becomes 1, because at least one cycle must remain.
    sheet.cycleCount = 2.7f;
    // kSpriteSheetFrameScale is both the default scalar and the upper limit, so 2 falls back to
    // it.
    sheet.frameOverTime.scalar = 2.0f;
    sheet.startFrame.scalar = -1.0f;
    sheet.flipUChance = 4.0f;
    sheet.Validate();
    EXPECT_EQ(sheet.animationType, 1);
    EXPECT_EQ(sheet.tilesX, 1);
    EXPECT_EQ(sheet.rowIndex, 2);
    EXPECT_EQ(sheet.cycleCount, 2.0f);
    ExpectScalar(sheet.frameOverTime, kSpriteSheetFrameScale, "frame over time");
    ExpectScalar(sheet.startFrame, 0.0f, "start frame");
    EXPECT_EQ(sheet.flipUChance, 1.0f);
    sheet.cycleCount = 0.5f;
    sheet.Validate();
    EXPECT_EQ(sheet.cycleCount, 1.0f);
}

TEST(ParticleModuleValidate, TurbulenceFieldSettings)
{
    // An input t of 0..1 maps to 2t - 1, so 0.25 gives -0.5 and 1 gives 1.
    TurbulenceModule turbulence;
    // The remap curves start as the identity of -1..1.
    EXPECT_FLOAT_EQ(turbulence.remapCurveY.maxCurve.EvaluateClamped(0.25f), -0.5f);
    EXPECT_FLOAT_EQ(turbulence.remapCurveY.maxCurve.EvaluateClamped(1.0f), 1.0f);
    EXPECT_TRUE(turbulence.remapCurveY.fastFormsValid);
    turbulence.strengthZ.scalar = -1e9f;
    turbulence.frequency = 0.0f;
    turbulence.octaveCount = 9;
    turbulence.octaveAmplitudeFactor = -1.0f;
    // A frequency factor below 1 is raised to 1, while the amplitude factor may go down to 0.
    turbulence.octaveFrequencyFactor = 0.5f;
    turbulence.noiseDimensionMode = -3;
    turbulence.Validate();
    ExpectScalar(turbulence.strengthZ, kParticleValueLowerLimit, "strength");
    EXPECT_EQ(turbulence.frequency, kMinTurbulenceFrequency);
    EXPECT_EQ(turbulence.octaveCount, kMaxTurbulenceOctaves);
    EXPECT_EQ(turbulence.octaveAmplitudeFactor, 0.0f);
    EXPECT_EQ(turbulence.octaveFrequencyFactor, 1.0f);
    EXPECT_EQ(turbulence.noiseDimensionMode, 0);
    // The first pass tried the low ends of frequency and frequency factor; this one tries their
    // high ends on the same module.
    turbulence.frequency = 1e9f;
    turbulence.octaveFrequencyFactor = 10.0f;
    turbulence.Validate();
    EXPECT_EQ(turbulence.frequency, kParticleValueUpperLimit);
    EXPECT_EQ(turbulence.octaveFrequencyFactor, kMaxTurbulenceOctaveFactor);
}
