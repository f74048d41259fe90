/*
 * Tests how a clip's motion between two moments becomes a root motion state: velocities, motion
 * and body transforms, and the movement of the goals. ClipFixture builds a two-second clip whose
 * channel sets read from small value arrays; a test adds the sets it needs, writes the values for
 * the previous and current moment and for the clip's ends, sets flags, and calls Run. Sets have to
 * be added before their values are written, since the writing looks up the channel indices. Most
 * expected numbers follow from that length: a step of 0.25 in normalised time lasts half a second.
 * Time normalisation, repeated cycles and the half-angle tangent are tested on their own.
 */
#include "animation/pose/ClipRootMotion.h"
#include "animation/pose/PoseTestSupport.h"
#include "animation/pose/KernelConstants.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace
{

constexpr float kPi = 3.14159265f;

// The axis must have unit length, or the result is no rotation. The half angle makes 90 degrees
// about y come out as (0, 0.707, 0, 0.707).
Float4 AxisAngle(float x, float y, float z, float angle)
{
    const float s = std::sin(angle / 2);
    return Float4{x * s, y * s, z * s, std::cos(angle / 2)};
}

void ExpectNear3(const Float3& a, const Float3& b, double tolerance = 1e-5)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Same rotation (q or -q).
void ExpectSameRotation(const Float4& a, const Float4& b, double tolerance = 1e-5)
{
    // The dot product is the cosine of half the angle between the two, so the error grows with the
    // square of that angle: a tolerance of 1e-5 still lets about 0.009 radians through.
    const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0, tolerance) << a.x << " " << a.y << " " << a.z << " " << a.w << " vs " << b.x
                                                << " " << b.y << " " << b.z << " " << b.w;
}

void ExpectSameTransform(const TRSTransform& a, const TRSTransform& b, double tolerance = 1e-5)
{
    ExpectNear3(a.translation, b.translation, tolerance);
    ExpectSameRotation(a.rotation, b.rotation, tolerance);
}

// A clip record whose channel sets read curve values 0.. in order of use; the
// curve values at the two moments and at the clip's ends are set per test.
struct ClipFixture
{
    // Declared ahead of clip because members are initialised in this order and the record is
    // allocated from it.
    CountingBlobAllocator allocator;
    ClipData* clip;
    uint32_t valueCount = 0;
    std::vector<float> previous, current;

    ClipFixture() : clip(new (allocator.Allocate(sizeof(ClipData), 16)) ClipData())
    {
        // Two seconds rather than one, so that a mix-up of normalised time and seconds changes the
        // results.
        clip->startTime = 0.0f;
        clip->stopTime = 2.0f;
        for (uint8_t& f : clip->flags)
            f = 0;
        previous.assign(64, 0.0f);
        current.assign(64, 0.0f);
        EXPECT_TRUE(RelativeArrayRef<FloatPair>(clip->valueRange, &allocator).Resize(64));
    }
    // The record was built with placement new, so its destructor is run by hand. Its memory
    // belongs to the allocator, which as a member is destroyed after this body.
    ~ClipFixture() { clip->~ClipData(); }

    // The set's seven words name the next seven curve values.
    void AddSet(uint32_t firstWord)
    {
        // The first set added gets values 0 to 6, the second 7 to 13, whatever their channel words
        // are. The arrays of 64 hold nine such sets.
        for (uint32_t k = 0; k < 7; ++k)
            clip->channelIndices[firstWord + k] = int32_t(valueCount + k);
        // Must follow the loop above, because the writes below go through the indices just set.
        // Without them the set would keep rotations of four zeros, which are no rotation.
        valueCount += 7;
        // Identity rotations by default, at every moment.
        SetAll(firstWord, TRSTransform{});
    }
    // A set has seven channels, translation and rotation, so the scale of t is dropped.
    static void Write(float* values, const ClipData& clip, uint32_t firstWord, const TRSTransform& t)
    {
        const float v[7] = {t.translation.x, t.translation.y, t.translation.z, t.rotation.x,
                            t.rotation.y,    t.rotation.z,    t.rotation.w};
        for (uint32_t k = 0; k < 7; ++k)
            values[clip.channelIndices[firstWord + k]] = v[k];
    }
    void SetMoments(uint32_t firstWord, const TRSTransform& p, const TRSTransform& c)
    {
        Write(previous.data(), *clip, firstWord, p);
        Write(current.data(), *clip, firstWord, c);
    }
    void SetEnds(uint32_t firstWord, const TRSTransform& start, const TRSTransform& stop)
    {
        // Scratch arrays as long as the value arrays, because Write places values by channel
        // index. The set's seven are then moved into the pairs, start first and stop second, and
        // the pairs of other sets stay as they are.
        std::vector<float> a(64), b(64);
        Write(a.data(), *clip, firstWord, start);
        Write(b.data(), *clip, firstWord, stop);
        for (uint32_t k = 0; k < 7; ++k)
        {
            const uint32_t i = uint32_t(clip->channelIndices[firstWord + k]);
            clip->valueRange[i].first = a[i];
            clip->valueRange[i].second = b[i];
        }
    }
    void SetAll(uint32_t firstWord, const TRSTransform& t)
    {
        SetMoments(firstWord, t, t);
        SetEnds(firstWord, t, t);
    }
    RootMotionState Run(const ClipTimeInput& time, bool wantBody)
    {
        RootMotionState state;
        ExtractClipRootMotion(*clip, time, previous.data(), current.data(), state, wantBody);
        return state;
    }
};

// Field by field (the record has padding).
void ExpectEqualStates(const RootMotionState& a, const RootMotionState& b)
{
    // Exact to the bit, with the fourth float of each vector included. Two runs that differ just
    // by rounding do not count as equal.
    const auto same4 = [](const auto& u, const auto& v) { return std::memcmp(&u, &v, 16) == 0; };
    const auto sameTransform = [&same4](const TRSTransform& u, const TRSTransform& v)
    { return same4(u.translation, v.translation) && same4(u.rotation, v.rotation) && same4(u.scale, v.scale); };
    EXPECT_EQ(a.deltaTime, b.deltaTime);
    EXPECT_TRUE(same4(a.velocity, b.velocity));
    EXPECT_TRUE(same4(a.angularVelocity, b.angularVelocity));
    // The members are named one by one, so a field added to the state has to be added here too
    // before it is compared.
    for (auto member : {&RootMotionState::bodyTransform, &RootMotionState::motionTransform, &RootMotionState::motionStart,
                        &RootMotionState::motionStop, &RootMotionState::firstGoalDelta, &RootMotionState::secondGoalDelta,
                        &RootMotionState::targetTransform})
        EXPECT_TRUE(sameTransform(a.*member, b.*member));
    for (auto member : {&RootMotionState::firstGoalSpeed, &RootMotionState::firstGoalAngularSpeed,
                        &RootMotionState::secondGoalSpeed, &RootMotionState::secondGoalAngularSpeed,
                        &RootMotionState::keepHeightWeight, &RootMotionState::horizontalWeight})
        EXPECT_EQ(a.*member, b.*member);
}

TRSTransform Translation(float x, float y, float z, Float4 rotation = kIdentityRotation)
{
    TRSTransform t;
    t.translation = Float3{x, y, z, 0};
    t.rotation = rotation;
    return t;
}

// Times are in normalised clip time, where 1 is the clip's end; 1.1 means a tenth into the next
// cycle of a looping clip.
ClipTimeInput Step(float previous, float current, float speed = 1.0f)
{
    ClipTimeInput time;
    time.previousTime = previous;
    time.currentTime = current;
    time.speed = speed;
    return time;
}

} // namespace

TEST(NormalizeClipTimeTest, ClampsWrapsAndReverses)
{
    // Looping with an offset, 0.9 + 0.25 = 1.15 leaves 0.15 and one full cycle. Without a loop the
    // time is clamped and the offset ignored, so 0.7 stays 0.7. A negative speed turns 0.25 into
    // 0.75, and a speed of -0.0 does the same, so the sign bit counts and not a comparison with
    // zero.
    struct Case
    {
        float u, offset;
        bool loop;
        float speed;
        float normalised;
        int32_t cycles;
    } cases[] = {
        {1.3f, 0.0f, false, 1.0f, 1.0f, 0},   {-0.2f, 0.0f, false, 1.0f, 0.0f, 0}, {0.9f, 0.25f, true, 1.0f, 0.15f, 1},
        {0.25f, 0.0f, false, -1.0f, 0.75f, 0}, {0.25f, 0.0f, false, -0.0f, 0.75f, 0}, {2.5f, 0.0f, true, 1.0f, 0.5f, 2},
        {0.7f, 0.5f, false, 1.0f, 0.7f, 0},
    };
    for (const Case& c : cases)
    {
        // Both start at -1, which no case expects, so an output left unwritten fails.
        float normalised = -1.0f;
        int32_t cycles = -1;
        const float t = NormalizeClipTime(c.u, 1.0f, 3.0f, c.offset, c.loop, c.speed, normalised, cycles, false);
        EXPECT_NEAR(normalised, c.normalised, 1e-6) << c.u;
        EXPECT_EQ(cycles, c.cycles) << c.u;
        // The clip runs from 1 to 3 seconds, so 0.75 comes back as 2.5.
        EXPECT_NEAR(t, 1.0f + 2.0f * c.normalised, 1e-6) << c.u;
    }
    // Negative time in a loop: the fraction is moved into the cycle.
    float normalised;
    int32_t cycles;
    // The fraction -0.25 is raised by 1, but the cycle count stays 0 and does not become -1.
    NormalizeClipTime(-0.25f, 0.0f, 1.0f, 0.0f, true, 1.0f, normalised, cycles, true);
    EXPECT_NEAR(normalised, 0.75f, 1e-6);
    EXPECT_EQ(cycles, 0);
}

TEST(ClipRootMotionTest, WithoutMotionOrBodyTheStateStaysReset)
{
    ClipFixture f;
    RootMotionState state;
    // Values that a reset has to remove; a function that merely returned early would leave them in
    // place.
    state.deltaTime = 5;
    state.velocity.x = 3;
    state.horizontalWeight = 2;
    ExtractClipRootMotion(*f.clip, Step(0.1f, 0.2f), f.previous.data(), f.current.data(), state, false);
    ExpectEqualStates(state, RootMotionState{});
}

TEST(ClipRootMotionTest, LoopingStepCarriesTheMotionOverTheCycle)
{
    ClipFixture f;
    f.AddSet(ClipData::kMotionSet);
    f.clip->flags[ClipData::kLoops] = 1;
    f.SetEnds(ClipData::kMotionSet, Translation(0, 0, 0), Translation(2, 0, 0));
    // x = 2 u: 1.8 at 0.9, 0.2 at 0.1 of the next cycle.
    f.SetMoments(ClipData::kMotionSet, Translation(1.8f, 0, 0), Translation(0.2f, 0, 0));
    // The step lasts 0.2 of 2 seconds. The motion covers 0.2 up to the cycle's end and 0.2 after
    // it, so 0.4 in 0.4 seconds. Subtracting the raw samples would give (0.2 - 1.8) / 0.4 = -4.
    RootMotionState state = f.Run(Step(0.9f, 1.1f), false);
    EXPECT_NEAR(state.deltaTime, 0.4f, 1e-6);
    EXPECT_NEAR(state.velocity.x, 1.0f, 1e-5) << "0.4 in 0.4 s, not the jump back";
    EXPECT_NEAR(state.motionTransform.translation.x, 0.2f, 1e-6);
    EXPECT_EQ(state.horizontalWeight, 0.0f) << "motion curves keep the reset value";

    ClipTimeInput accumulate = Step(0.9f, 1.1f);
    // Adds the completed cycle's travel of 2 to the sample's 0.2. The velocity must not change,
    // since it already counts the crossing.
    accumulate.accumulateCycles = 1;
    state = f.Run(accumulate, false);
    EXPECT_NEAR(state.motionTransform.translation.x, 2.2f, 1e-5);
    EXPECT_NEAR(state.velocity.x, 1.0f, 1e-5);

    // Backwards over the cycle end: the same distance the other way.
    f.SetMoments(ClipData::kMotionSet, Translation(0.2f, 0, 0), Translation(1.8f, 0, 0));
    // Here the distance is -0.4 and the time -0.4 seconds, so the quotient keeps its sign.
    state = f.Run(Step(1.1f, 0.9f), false);
    EXPECT_NEAR(state.velocity.x, 1.0f, 1e-5) << "negative distance over negative time";
}

TEST(ClipRootMotionTest, EqualTimesAndZeroSpeedGiveNoMotion)
{
    ClipFixture f;
    f.AddSet(ClipData::kMotionSet);
    f.SetMoments(ClipData::kMotionSet, Translation(1, 0, 0, AxisAngle(0, 1, 0, 0.3f)), Translation(3, 0, 0));
    // The two samples differ in place and turn, so a division by the zero time step would give
    // infinities instead of zeros.
    RootMotionState state = f.Run(Step(0.5f, 0.5f), false);
    EXPECT_EQ(state.deltaTime, 0.0f);
    EXPECT_EQ(state.velocity.x, 0.0f);
    EXPECT_EQ(state.angularVelocity.y, 0.0f);
    // The times differ now, but speed 0 has to bring the time step to zero just the same.
    state = f.Run(Step(0.2f, 0.5f, 0.0f), false);
    EXPECT_EQ(state.deltaTime, 0.0f);
    EXPECT_EQ(state.velocity.x, 0.0f);
    EXPECT_EQ(state.angularVelocity.y, 0.0f);
}

TEST(ClipRootMotionTest, BodyOnlyClipsFollowTheBodysTwistAndTheKeepFlags)
{
    ClipFixture f;
    f.AddSet(ClipData::kBodySet);
    // The product turns last, so the tilt of 0.4 about x leans the body in its own frame. It is
    // the same at both moments; just the turn about y goes from 0.2 to 0.5.
    const Float4 tiltAndTurn0 = MultiplyQuaternions(AxisAngle(0, 1, 0, 0.2f), AxisAngle(1, 0, 0, 0.4f));
    const Float4 tiltAndTurn1 = MultiplyQuaternions(AxisAngle(0, 1, 0, 0.5f), AxisAngle(1, 0, 0, 0.4f));
    f.SetEnds(ClipData::kBodySet, Translation(0, 1, 0), Translation(4, 1, 0));
    f.SetMoments(ClipData::kBodySet, Translation(1, 1.0f, 0, tiltAndTurn0), Translation(2, 1.5f, 1, tiltAndTurn1));

    RootMotionState state = f.Run(Step(0.25f, 0.5f), false);
    EXPECT_NEAR(state.deltaTime, 0.5f, 1e-6);
    ExpectSameRotation(state.motionTransform.rotation, AxisAngle(0, 1, 0, 0.5f));
    ExpectNear3(state.motionTransform.translation, Float3{2, 1.5f, 1, 0});
    // The turn of 0.3 radians in half a second. The tilt stays out of the motion, or x would not
    // be zero.
    EXPECT_NEAR(state.angularVelocity.y, 0.3f / 0.5f, 1e-4) << "the twist only";
    EXPECT_NEAR(state.angularVelocity.x, 0.0f, 1e-6);
    EXPECT_NEAR(state.velocity.y, 1.0f, 1e-4);
    EXPECT_EQ(state.horizontalWeight, 1.0f);
    // The body in the motion frame keeps only the tilt.
    ExpectSameRotation(state.bodyTransform.rotation, AxisAngle(1, 0, 0, 0.4f));
    ExpectNear3(state.bodyTransform.translation, Float3{});

    // Height now comes from the clip's start, where y is 1, and not from the current 1.5. The
    // flags add up from here on: position joins below, then orientation.
    f.clip->flags[ClipData::kKeepStartHeight] = 1;
    state = f.Run(Step(0.25f, 0.5f), false);
    EXPECT_NEAR(state.velocity.y, 0.0f, 1e-6);
    EXPECT_NEAR(state.motionTransform.translation.y, 1.0f, 1e-6);

    f.clip->flags[ClipData::kKeepStartPosition] = 1;
    state = f.Run(Step(0.25f, 0.5f), false);
    // The weight drops from 1 to 0 once the horizontal position is taken from the start as well.
    EXPECT_EQ(state.horizontalWeight, 0.0f);
    EXPECT_NEAR(state.velocity.x, 0.0f, 1e-6);
    EXPECT_NEAR(state.velocity.z, 0.0f, 1e-6);

    f.clip->flags[ClipData::kKeepStartOrientation] = 1;
    state = f.Run(Step(0.25f, 0.5f), false);
    EXPECT_NEAR(state.angularVelocity.y, 0.0f, 1e-6);
    ExpectSameRotation(state.motionTransform.rotation, kIdentityRotation);
}

TEST(ClipRootMotionTest, OrientationOffsetLevelAndTheirRelativeForms)
{
    ClipFixture f;
    f.AddSet(ClipData::kBodySet);
    const Float4 startTurn = AxisAngle(0, 1, 0, 0.6f);
    f.SetEnds(ClipData::kBodySet, Translation(1, 2, 3, startTurn), Translation(1, 2, 5, startTurn));
    f.SetMoments(ClipData::kBodySet, Translation(1, 2, 3, startTurn), Translation(1, 2, 4, startTurn));
    f.clip->orientationOffset = 90.0f;
    f.clip->level = 0.5f;
    RootMotionState state = f.Run(Step(0.0f, 0.5f), false);
    // The offset is given in degrees, so 90 becomes half of pi, applied on top of the body's own
    // turn. The level adds 0.5 to the height, 2 to 2.5, while x and z are left where the body is
    // and are not swung round by the offset.
    ExpectSameRotation(state.motionTransform.rotation, MultiplyQuaternions(AxisAngle(0, 1, 0, kPi / 2), startTurn));
    ExpectNear3(state.motionTransform.translation, Float3{1, 2.5f, 4, 0});
    ExpectSameRotation(state.motionStart.rotation, MultiplyQuaternions(AxisAngle(0, 1, 0, kPi / 2), startTurn));

    f.clip->flags[ClipData::kOrientationRelative] = 1;
    f.clip->flags[ClipData::kHeightRelative] = 1;
    f.clip->flags[ClipData::kPositionRelative] = 1;
    state = f.Run(Step(0.0f, 0.5f), false);
    // In the relative forms the start's own turn, height and position are taken out, and the
    // offset and level are all that remains at the start. The current z becomes 4 - 3 = 1.
    ExpectSameRotation(state.motionStart.rotation, AxisAngle(0, 1, 0, kPi / 2));
    ExpectNear3(state.motionStart.translation, Float3{0, 0.5f, 0, 0});
    ExpectNear3(state.motionTransform.translation, Float3{0, 0.5f, 1, 0});
}

TEST(ClipRootMotionTest, RelativeToStartOutputs)
{
    ClipFixture f;
    f.AddSet(ClipData::kMotionSet);
    const TRSTransform start = Translation(1, 0, 1, AxisAngle(0, 1, 0, 0.5f));
    const TRSTransform stop = Translation(3, 0, 2, AxisAngle(0, 1, 0, 1.0f));
    const TRSTransform now = Translation(2, 0, 1.5f, AxisAngle(0, 1, 0, 0.7f));
    f.SetEnds(ClipData::kMotionSet, start, stop);
    f.SetMoments(ClipData::kMotionSet, start, now);
    ClipTimeInput time = Step(0.0f, 0.5f);
    RootMotionState plain = f.Run(time, false);
    ExpectSameTransform(plain.motionStart, start);
    ExpectSameTransform(plain.motionTransform, now);
    // The motion transforms are now given in the frame of the clip's start, so the start itself
    // becomes the identity. The velocity must stay as it was, since it describes the step and not
    // the frame.
    time.relativeToStart = 1;
    RootMotionState relative = f.Run(time, false);
    ExpectSameTransform(relative.motionStart, TRSTransform{});
    ExpectSameTransform(relative.motionStop, InverseCompose(start, stop));
    ExpectSameTransform(relative.motionTransform, InverseCompose(start, now));
    EXPECT_NEAR(relative.velocity.x, plain.velocity.x, 1e-6);
}

TEST(ClipRootMotionTest, LoopCorrectionMakesTheBodyMeetItsStart)
{
    ClipFixture f;
    f.AddSet(ClipData::kMotionSet);
    f.AddSet(ClipData::kBodySet);
    f.clip->flags[ClipData::kLoops] = 1;
    f.clip->flags[ClipData::kLoopBlend] = 1;
    const TRSTransform motionStart = Translation(0, 0, 0);
    const TRSTransform motionStop = Translation(0, 0, 2, AxisAngle(0, 1, 0, 0.4f));
    f.SetEnds(ClipData::kMotionSet, motionStart, motionStop);
    // The body at the two ends, stored as the clip's start and stop roots.
    const TRSTransform body0 = Translation(0.1f, 1, 0, AxisAngle(1, 0, 0, 0.1f));
    // Seen from the motion at the clip's end, the body has drifted from x 0.1 to -0.2 and leans
    // about another axis. That gap is what the loop correction has to close.
    const TRSTransform body1 = ComposeTransforms(motionStop, Translation(-0.2f, 1.1f, 0.3f, AxisAngle(0, 0, 1, 0.2f)));
    f.clip->startRoot = body0;
    f.clip->stopRoot = body1;
    f.SetMoments(ClipData::kMotionSet, motionStart, motionStop);
    f.SetMoments(ClipData::kBodySet, body0, body1);
    // Without a correction the body at the cycle's end stands where body1 does; with
    // it, where the body stood at the start.
    const RootMotionState atEnd = f.Run(Step(0.5f, 0.99999994f), false);
    // The current time is the largest float below 1. A time of 1 would wrap to the start of the
    // next cycle, where no correction is due, and the test would pass without proving anything.
    ExpectSameTransform(atEnd.bodyTransform, InverseCompose(motionStart, body0), 1e-4);
    f.clip->flags[ClipData::kLoopBlend] = 0;
    const RootMotionState uncorrected = f.Run(Step(0.5f, 0.99999994f), false);
    // Uncorrected, x stands near -0.2, which is 0.3 away from the start's 0.1.
    EXPECT_GT(std::fabs(uncorrected.bodyTransform.translation.x - body0.translation.x), 0.1f);
}

TEST(ClipRootMotionTest, GoalDeltasSpeedsAndMirroring)
{
    ClipFixture f;
    f.AddSet(ClipData::kMotionSet);
    f.AddSet(ClipData::kFirstGoalSet);
    f.AddSet(ClipData::kSecondGoalSet);
    f.SetMoments(ClipData::kMotionSet, Translation(0, 0, 0), Translation(0.5f, 0, 0.25f, AxisAngle(0, 1, 0, 0.2f)));
    f.SetMoments(ClipData::kFirstGoalSet, Translation(0.2f, 0, 0), Translation(1.2f, 0, 0));
    f.SetMoments(ClipData::kSecondGoalSet, Translation(-0.2f, 0, 0, AxisAngle(1, 0, 0, 0.1f)),
                 Translation(-0.2f, 0.5f, 0, AxisAngle(1, 0, 0, 0.5f)));
    const RootMotionState plain = f.Run(Step(0.25f, 0.5f), true);
    ASSERT_NEAR(plain.deltaTime, 0.5f, 1e-6);
    // Goals are relative to the motion transform; their deltas bring the motion's own
    // step back in, so they move as the body pose moves them: the first goal 1 in x
    // and not turning, the second 0.5 up and turning 0.4 about x, in half a second.
    ExpectSameTransform(plain.firstGoalDelta, Translation(1, 0, 0));
    // A distance of 1 in half a second.
    EXPECT_NEAR(plain.firstGoalSpeed, 2.0f, 1e-5);
    EXPECT_NEAR(plain.firstGoalAngularSpeed, 0.0f, 1e-5);
    EXPECT_NEAR(plain.secondGoalSpeed, 1.0f, 1e-5);
    // From 0.1 to 0.5 radians about x in half a second, 0.8 radians per second.
    EXPECT_NEAR(plain.secondGoalAngularSpeed, 0.4f / 0.5f, 1e-4);

    ClipTimeInput mirrored = Step(0.25f, 0.5f);
    mirrored.mirror = 1;
    const RootMotionState m = f.Run(mirrored, true);
    // Reflecting x reverses a velocity along x and a turn about y, and leaves the movement along z
    // alone.
    EXPECT_NEAR(m.velocity.x, -plain.velocity.x, 1e-6);
    EXPECT_NEAR(m.velocity.z, plain.velocity.z, 1e-6);
    EXPECT_NEAR(m.angularVelocity.y, -plain.angularVelocity.y, 1e-6);
    EXPECT_EQ(m.firstGoalSpeed, plain.secondGoalSpeed) << "the goals exchange places";
    EXPECT_EQ(m.secondGoalSpeed, plain.firstGoalSpeed);
    // The expected delta is built by hand from the other goal's: a reflection in x negates the x
    // of the translation and the y and z of the rotation.
    TRSTransform reflected = plain.secondGoalDelta;
    reflected.translation.x = -reflected.translation.x;
    reflected.rotation = Float4{reflected.rotation.x, -reflected.rotation.y, -reflected.rotation.z, reflected.rotation.w};
    // The exchanged goals turn by the goal mirror rotation, so their delta is
    // seen from the turned frame.
    const Float4 turn{kGoalMirrorRotation[0], kGoalMirrorRotation[1], kGoalMirrorRotation[2], kGoalMirrorRotation[3]};
    const Float4 back{-turn.x, -turn.y, -turn.z, turn.w};
    // For a unit rotation the negated x, y, z give the inverse. The translation just needs turning
    // back, while the rotation has to be wrapped from both sides to be expressed in the turned
    // frame.
    reflected.translation = RotateVector(back, reflected.translation);
    reflected.rotation = MultiplyQuaternions(MultiplyQuaternions(back, reflected.rotation), turn);
    ExpectSameTransform(m.firstGoalDelta, reflected);

    // The clip's own mirror flag and the input's cancel.
    f.clip->flags[ClipData::kMirror] = 1;
    // Compared to the bit, so the two requests have to cancel before any work is done; reflecting
    // twice could leave rounding behind.
    const RootMotionState twice = f.Run(mirrored, true);
    ExpectEqualStates(twice, plain);
    // Mirroring needs a wanted body pose.
    mirrored.mirror = 0;
    EXPECT_EQ(f.Run(mirrored, false).velocity.x, f.Run(Step(0.25f, 0.5f), false).velocity.x);
}

TEST(RepeatTransformTest, FewCyclesOneByOneAndManyBySquaring)
{
    TRSTransform delta = Translation(0.5f, 0, 0.25f, AxisAngle(0, 1, 0, 0.01f));
    TRSTransform sequential{};
    // Starts at 0, where the result must be the identity, and compares each count with a product
    // built up one step at a time.
    for (int n = 0; n <= 40; ++n)
    {
        TRSTransform repeated;
        RepeatTransform(repeated, delta, n);
        ExpectSameTransform(repeated, sequential, 1e-4);
        sequential = ComposeTransforms(sequential, delta);
        sequential.scale = kIdentityScale;
    }
    // Two thousand million cycles in one step still end at once.
    TRSTransform along = Translation(1, 0, 0);
    TRSTransform out;
    const auto begin = std::chrono::steady_clock::now();
    // One composition per cycle would mean two thousand million of them, while repeated doubling
    // gets there in about 31 rounds. The time limit tells the two apart.
    UnrollCycles(out, TRSTransform{}, TRSTransform{}, along, 2000000000, 1.0f);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(100));
    // Floats near 2e9 are 128 apart, so the tolerance is relative: a millionth, or 2000.
    EXPECT_NEAR(out.translation.x, 2.0e9, 2.0e9 * 1e-6);
    UnrollCycles(out, TRSTransform{}, TRSTransform{}, along, -3, 1.0f);
    EXPECT_NEAR(out.translation.x, -3.0f, 1e-6) << "cycles backwards";
}

TEST(ScalarTanHalfAngleTest, WrapsAndClamps)
{
    EXPECT_NEAR(ScalarTanHalfAngle(kPi / 2), 1.0f, 1e-5);
    // Two full turns beyond -pi / 2, which must give tan(-pi / 4) = -1. The tolerance is wider
    // because a float holds the larger angle less exactly.
    EXPECT_NEAR(ScalarTanHalfAngle(-kPi / 2 + 4 * kPi), -1.0f, 1e-4);
    EXPECT_NEAR(ScalarTanHalfAngle(0.3f), std::tan(0.15f), 1e-6);
    // The tangent of half of pi has no finite value, so the result has to be held within bounds.
    EXPECT_TRUE(std::isfinite(ScalarTanHalfAngle(kPi)));
}

TEST(ClipRootMotionTest, HeightFromTheFeetLowersButNeverRaises)
{
    ClipFixture f;
    f.AddSet(ClipData::kBodySet);
    f.AddSet(ClipData::kFirstGoalSet);
    f.AddSet(ClipData::kSecondGoalSet);
    f.clip->flags[ClipData::kHeightFromFeet] = 1;
    f.SetEnds(ClipData::kBodySet, Translation(0, 1, 0), Translation(0, 1, 2));
    f.SetMoments(ClipData::kBodySet, Translation(0, 1, 0.5f), Translation(0, 0.2f, 1));
    // The goals relative to the body: the feet 0.9 and 0.8 below it, then above it.
    f.SetMoments(ClipData::kFirstGoalSet, Translation(0.1f, -0.9f, 0), Translation(0.1f, 0.5f, 0));
    // With the body's height added, the feet stand at 0.1 and 0.2 at the previous moment. At the
    // current one they are at 0.7 and 0.6, above the body at 0.2.
    f.SetMoments(ClipData::kSecondGoalSet, Translation(-0.1f, -0.8f, 0), Translation(-0.1f, 0.4f, 0));
    // At the ends, the stored body carried by each stored foot offset.
    f.clip->startRoot = Translation(0, 1, 0);
    f.clip->stopRoot = Translation(0, 1.2f, 2);
    f.clip->firstFootOffset = Translation(0.1f, -0.95f, 0);
    f.clip->secondFootOffset = Translation(-0.1f, -0.9f, 0);
    RootMotionState state = f.Run(Step(0.25f, 0.5f), true);
    // The lower foot decides. At the start 1 - 0.95 = 0.05 lies below 1 - 0.9 = 0.1, and at the
    // stop 1.2 - 0.95 = 0.25.
    EXPECT_NEAR(state.motionStart.translation.y, 0.05f, 1e-6);
    EXPECT_NEAR(state.motionStop.translation.y, 0.25f, 1e-6);
    // The height is the lowest of body and feet, here the body's own 0.2.
    EXPECT_NEAR(state.motionTransform.translation.y, 0.2f, 1e-6) << "feet above the body leave it";
    EXPECT_NEAR(state.velocity.y, (0.2f - 0.1f) / 0.5f, 1e-5) << "from the lower foot at the previous moment";

    // Without a wanted body pose the feet are not read.
    state = f.Run(Step(0.25f, 0.5f), false);
    // The start falls back to the body's height from the value range, although the flag for the
    // feet is still set.
    EXPECT_NEAR(state.motionStart.translation.y, 1.0f, 1e-6);
}
