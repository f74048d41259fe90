/*
 * Checks how root motion states are reset, copied by part, blended and converted between
 * velocities and deltas. The copy and blend tests start from FilledState, whose fields follow from
 * one base number, so results can be worked out by hand. Accumulation has a fixed order:
 * ClearForAccumulation, one Accumulate for each weighted input, then Complete with the sum of the
 * weights. Masks built by MaskOf from bits 0, 53 and 54 select the optional parts.
 */
#include "animation/pose/RootMotionState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

Float4 Normalized(Float4 q)
{
    // The length is the divisor, so q must not be all zeros.
    const double n = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    return Float4{float(q.x / n), float(q.y / n), float(q.z / n), float(q.w / n)};
}

void ExpectNear4(const Float4& a, const Float4& b, double tolerance = 1e-5)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

TRSTransform Transform(float t, Float4 q)
{
    TRSTransform out;
    out.translation = Float3{t, t + 1, t + 2, 0};
    out.rotation = q;
    out.scale = Float3{2, 2, 2, 1};
    return out;
}

// Each field starts at its own offset from base, so a value that lands in the wrong field can be
// told apart. With base 100, velocity.x is 101, keepHeightWeight is 115 and the target's
// translation starts at 117.
RootMotionState FilledState(float base)
{
    RootMotionState s;
    s.deltaTime = base + 0.5f;
    s.velocity = Float4{base + 1, base + 2, base + 3, 0};
    s.angularVelocity = Float4{base + 4, 0, 0, 0};
    const Float4 q = Normalized(Float4{0.1f, base * 0.01f, 0.2f, 0.9f});
    s.bodyTransform = Transform(base + 5, q);
    s.motionTransform = Transform(base + 6, q);
    s.motionStart = Transform(base + 7, q);
    s.motionStop = Transform(base + 8, q);
    s.firstGoalDelta = Transform(base + 9, q);
    s.secondGoalDelta = Transform(base + 10, q);
    s.firstGoalSpeed = base + 11;
    s.firstGoalAngularSpeed = base + 12;
    s.secondGoalSpeed = base + 13;
    s.secondGoalAngularSpeed = base + 14;
    s.keepHeightWeight = base + 15;
    s.horizontalWeight = base + 16;
    s.targetTransform = Transform(base + 17, q);
    return s;
}

// Compares bit patterns, the fourth floats of translation and scale included. It is stricter than
// comparing numbers: 0.0 and -0.0 count as different.
bool Same(const TRSTransform& a, const TRSTransform& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

BodyPoseMask MaskOf(std::initializer_list<uint32_t> bits)
{
    BodyPoseMask mask;
    for (uint32_t b : bits)
        BodyPoseMask::Set(mask, b, true);
    return mask;
}

} // namespace

TEST(RootMotionStateTest, ResetAndClear)
{
    RootMotionState state = FilledState(1);
    RootMotionState::Reset(state);
    EXPECT_EQ(state.deltaTime, 0.0f);
    EXPECT_EQ(state.firstGoalSpeed, 0.0f);
    EXPECT_EQ(state.keepHeightWeight, 0.0f);
    EXPECT_TRUE(Same(state.motionStop, TRSTransform{}));
    EXPECT_TRUE(Same(state.targetTransform, TRSTransform{}));

    state = FilledState(1);
    RootMotionState::ClearForAccumulation(state);
    EXPECT_EQ(state.deltaTime, 1.5f) << "kept";
    EXPECT_EQ(state.velocity.x, 0.0f);
    for (const TRSTransform* t : {&state.bodyTransform, &state.secondGoalDelta, &state.targetTransform})
    {
        // The rotation's w must be 0 here, not the identity's 1, because weighted rotations are
        // summed onto it and a leftover 1 would pull the result towards no rotation.
        EXPECT_EQ(t->rotation.w, 0.0f);
        EXPECT_EQ(t->translation.y, 0.0f);
        EXPECT_EQ(t->scale.x, 1.0f);
    }
    EXPECT_EQ(state.horizontalWeight, 0.0f);
    EXPECT_EQ(state.secondGoalAngularSpeed, 0.0f);
}

TEST(RootMotionStateTest, CopyFromTakesExactlyTheSelectedParts)
{
    const RootMotionState source = FilledState(100);
    struct Case
    {
        bool motion, body;
        BodyPoseMask mask;
        // The expected columns follow from the inputs. The motion part is taken when motion is
        // set, or when body is set and bit 0 is in the mask; the target needs body and bit 0. The
        // two goals need body and bit 53 or 54, and the horizontal weight needs just body. In the
        // last row motion brings the motion part, while the target stays because bit 0 is absent.
        bool motionPart, target, goal0, goal1, horizontal;
    } cases[] = {
        {false, false, MaskOf({0, 53, 54}), false, false, false, false, false},
        {true, false, MaskOf({0, 53, 54}), true, false, false, false, false},
        {false, true, MaskOf({}), false, false, false, false, true},
        {false, true, MaskOf({0}), true, true, false, false, true},
        {false, true, MaskOf({53}), false, false, true, false, true},
        {true, true, MaskOf({54}), true, false, false, true, true},
    };
    for (const Case& c : cases)
    {
        RootMotionState destination = FilledState(0);
        const RootMotionState before = destination;
        RootMotionState::CopyFrom(destination, source, c.motion, c.body, c.mask);
        const RootMotionState& motionFrom = c.motionPart ? source : before;
        EXPECT_EQ(destination.velocity.x, motionFrom.velocity.x);
        EXPECT_EQ(destination.angularVelocity.x, motionFrom.angularVelocity.x);
        EXPECT_EQ(destination.keepHeightWeight, motionFrom.keepHeightWeight);
        EXPECT_TRUE(Same(destination.bodyTransform, motionFrom.bodyTransform));
        EXPECT_TRUE(Same(destination.motionStop, motionFrom.motionStop));
        EXPECT_TRUE(Same(destination.targetTransform, (c.target ? source : before).targetTransform));
        EXPECT_TRUE(Same(destination.firstGoalDelta, (c.goal0 ? source : before).firstGoalDelta));
        EXPECT_EQ(destination.firstGoalAngularSpeed, (c.goal0 ? source : before).firstGoalAngularSpeed);
        EXPECT_TRUE(Same(destination.secondGoalDelta, (c.goal1 ? source : before).secondGoalDelta));
        EXPECT_EQ(destination.secondGoalSpeed, (c.goal1 ? source : before).secondGoalSpeed);
        EXPECT_EQ(destination.horizontalWeight, (c.horizontal ? source : before).horizontalWeight);
        EXPECT_EQ(destination.deltaTime, before.deltaTime) << "never mixed";
    }
}

TEST(RootMotionStateTest, WeightedSumsAndCompletion)
{
    const BodyPoseMask all = MaskOf({0, 53, 54});
    const Float4 q = Normalized(Float4{0.2f, -0.4f, 0.1f, 0.8f});
    RootMotionState a = FilledState(0), b = FilledState(0);
    a.motionTransform.rotation = q;
    // The negated quaternion stands for the same rotation as q. Added as it is, 0.5q and -0.5q
    // would cancel to zero, so Accumulate has to bring both to one hemisphere. The sign of the
    // result is left open, which is why the dot product is compared by its absolute value.
    b.motionTransform.rotation = Float4{-q.x, -q.y, -q.z, -q.w};
    a.firstGoalSpeed = 2;
    b.firstGoalSpeed = 5;
    RootMotionState sum;
    RootMotionState::ClearForAccumulation(sum);
    RootMotionState::Accumulate(sum, a, 0.5f, true, true, all);
    RootMotionState::Accumulate(sum, b, 0.5f, true, true, all);
    RootMotionState::Complete(sum, true, true, all, 1.0f);
    const Float4 r = sum.motionTransform.rotation;
    EXPECT_NEAR(std::fabs(r.x * q.x + r.y * q.y + r.z * q.z + r.w * q.w), 1.0, 1e-5) << "±q, not zero";
    // A weighted mean of 2 and 5 would be 3.5; the second state's speed is expected whole.
    EXPECT_EQ(sum.firstGoalSpeed, 5.0f);
    EXPECT_FLOAT_EQ(sum.keepHeightWeight, a.keepHeightWeight);

    // Weights summing to 0.6: 0.4 of the identity joins, velocities stay at 0.6.
    RootMotionState partial;
    RootMotionState::ClearForAccumulation(partial);
    RootMotionState::Accumulate(partial, a, 0.6f, true, true, all);
    RootMotionState::Complete(partial, true, true, all, 0.6f);
    ExpectNear4(partial.motionTransform.rotation,
                Normalized(Float4{0.6f * q.x, 0.6f * q.y, 0.6f * q.z, 0.6f * q.w + 0.4f}));
    EXPECT_FLOAT_EQ(partial.velocity.x, 0.6f * a.velocity.x);
    EXPECT_FLOAT_EQ(partial.motionTransform.translation.y, 0.6f * a.motionTransform.translation.y);
    // These two weights come back at full size although the total is 0.6: 15 and not 0.6 * 15 = 9.
    // Velocity and translation stay scaled, so velocity.x is 0.6.
    EXPECT_FLOAT_EQ(partial.keepHeightWeight, a.keepHeightWeight);
    EXPECT_FLOAT_EQ(partial.horizontalWeight, a.horizontalWeight);
    EXPECT_EQ(partial.firstGoalSpeed, 2.0f) << "speeds are not weighted";
}

TEST(RootMotionStateTest, LerpCopiesAtOneAndAlignsHemispheresBelow)
{
    const BodyPoseMask all = MaskOf({0, 53, 54});
    RootMotionState from = FilledState(0);
    RootMotionState to = FilledState(50);
    // Its length is 0.6, so normalising would turn each 0.3 into 0.5 and the bitwise comparison
    // below would fail.
    to.motionTransform.rotation = Float4{0.3f, 0.3f, 0.3f, 0.3f}; // not normalised
    RootMotionState copy = from;
    RootMotionState::Lerp(copy, to, 1.0f, true, true, all);
    EXPECT_TRUE(Same(copy.motionTransform, to.motionTransform)) << "copied, not normalised";
    EXPECT_EQ(copy.horizontalWeight, to.horizontalWeight);

    const Float4 q = Normalized(Float4{0.0f, 0.0f, 0.38f, 0.92f});
    from.bodyTransform.rotation = q;
    to.bodyTransform.rotation = Float4{-q.x, -q.y, -q.z, -q.w};
    // Lerp writes its result into the first argument. Velocity.x goes from 1 towards 51, so
    // halfway gives 26. The plain midpoint of q and -q would be zero, with no direction to
    // normalise.
    RootMotionState::Lerp(from, to, 0.5f, true, true, all);
    ExpectNear4(from.bodyTransform.rotation, q); // the other hemisphere's rotation is negated first
    EXPECT_FLOAT_EQ(from.velocity.x, 1 + 25.0f);
}

TEST(RootMotionStateTest, VelocitiesAndDeltas)
{
    RootMotionState state;
    TRSTransform delta;
    delta.translation = Float3{1, 2, 3, 0};
    delta.rotation = Normalized(Float4{0.3f, 0.1f, 0.0f, 0.9f});
    // No deltaTime has been set on this state, and the velocities must be exactly zero although
    // the delta both moves and turns.
    RootMotionState::VelocitiesFromDelta(state, delta);
    ExpectNear4(state.velocity, Float4{}, 0);
    ExpectNear4(state.angularVelocity, Float4{}, 0);

    // Round trips for rotations below half a turn.
    struct Case
    {
        float dt;
        // The angular speed times dt must stay below pi, since a longer turn would come back as
        // the shorter one the other way round. The last two cases come close to that limit: 30 *
        // 0.1 = 3 and 1.5 * 2 = 3 radians.
        Float4 velocity, angular;
    } cases[] = {{0.5f, {1, -2, 3, 0}, {0.5f, 1.0f, -2.0f, 0}},
                 {0.1f, {0, 0, 1, 0}, {30.0f, 0, 0, 0}},
                 {2.0f, {1, 1, 1, 0}, {0, -1.5f, 0.0f, 0}}};
    for (const Case& c : cases)
    {
        RootMotionState s;
        s.deltaTime = c.dt;
        s.velocity = c.velocity;
        s.angularVelocity = c.angular;
        TRSTransform d;
        RootMotionState::DeltaFromVelocities(d, s);
        RootMotionState back;
        back.deltaTime = c.dt;
        RootMotionState::VelocitiesFromDelta(back, d);
        ExpectNear4(back.velocity, c.velocity, 1e-5);
        ExpectNear4(back.angularVelocity, c.angular, 2e-4);
    }
}

TEST(RootMotionStateTest, AngularVelocityOfNegativeAndHalfTurnRotations)
{
    RootMotionState state;
    state.deltaTime = 0.5f;
    // A quarter turn about x written with a negative w: the same rotation.
    const float s = std::sqrt(0.5f);
    // A quarter turn has a half angle of 45 degrees, whose sine and cosine are both sqrt(0.5).
    // Turning pi/2 in 0.5 seconds gives pi radians per second, and the negated form must not be
    // read as a three-quarter turn.
    ExpectNear4(AngularVelocityFromRotation(state, Float4{-s, 0, 0, -s}), Float4{3.14159265f, 0, 0, 0}, 1e-5);
    ExpectNear4(AngularVelocityFromRotation(state, Float4{s, 0, 0, s}), Float4{3.14159265f, 0, 0, 0}, 1e-5);
    // Half turns, whose normalised axis length may round above 1.
    for (const Float4& q : {Float4{1, 0, 0, 0}, Float4{0.6f, 0.8f, 0, 0}, Float4{0.48f, 0.6f, 0.64f, 0},
                            Float4{3, 4, 12, 0}, Float4{0.7f, 0.7f, 0.1f, 1e-8f}})
    {
        const Float4 w = AngularVelocityFromRotation(state, q);
        const double length = std::sqrt(double(w.x) * w.x + double(w.y) * w.y + double(w.z) * w.z);
        ASSERT_FALSE(std::isnan(length));
        // The half angle comes from sqrt(1 - v²) of the estimated unit length, which is
        // coarse next to a half turn.
        EXPECT_NEAR(length, 2 * 3.14159265, 3e-3);
    }
    // Sweeps many unnormalised half-turn axes for rounding trouble. It starts at 1 because k = 0
    // would make a quaternion of four zeros, and summing the components catches a NaN in any of
    // them.
    for (int k = 1; k < 2000; ++k)
    {
        const Float4 w = AngularVelocityFromRotation(state, Float4{float(k % 37), float(k % 11) * 0.3f, float(k), 0});
        ASSERT_FALSE(std::isnan(w.x + w.y + w.z)) << k;
    }
}
