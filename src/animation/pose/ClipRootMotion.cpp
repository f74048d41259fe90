/*
 * Computes how far a clip moves its character between the previous and the current time of a step,
 * and where the body sits relative to that motion. The motion comes from the clip's own motion
 * curves or, without them, from the body's heading and position, adjusted by the clip's flags. The
 * small transform helpers feed ExtractClipRootMotion, which normalises both times, builds the
 * motion transform at four moments, corrects the loop, forms the delta across cycle wraps,
 * mirrors, and writes the results to the state. These stages build on each other's results, so
 * their order matters.
 */
#include "animation/pose/ClipRootMotion.h"

#include "animation/pose/KernelConstants.h"
#include "animation/pose/PoseSimd.h"

#include <cmath>
#include <initializer_list>

using namespace posesimd;

namespace
{

// Equals the inverse just for unit quaternions, so callers pass normalised rotations.
Float4 Conj(const Float4& q)
{
    return Float4{-q.x, -q.y, -q.z, q.w};
}

Float4 Norm(const Float4& q)
{
    return ToFloat4(Normalize(Load(q)));
}

Float3 Sub(const Float3& a, const Float3& b)
{
    return Float3{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

// Replaces a scale close to zero by 1 so that InverseCompose can divide by it; other values keep
// their sign and size.
float GuardScale(float s)
{
    return std::fabs(s) < kRootScaleGuard ? 1.0f : s;
}

// Inverse of a rigid transform: the negated translation is turned by the inverse rotation, because
// undoing a means moving back first and turning back second. The scale of a is ignored.
TRSTransform Inverse(const TRSTransform& a)
{
    TRSTransform out;
    out.rotation = Conj(a.rotation);
    const Float3 back = RotateVector(out.rotation, Float3{-a.translation.x, -a.translation.y, -a.translation.z, 0});
    out.translation = back;
    return out;
}

// a ∘ b with scale 1: the cycle arithmetic moves rigidly.
TRSTransform ComposeRigid(const TRSTransform& a, const TRSTransform& b)
{
    TRSTransform out;
    // b acts first, so its translation is turned into a's frame before a's own translation is
    // added.
    const Float3 moved = RotateVector(a.rotation, b.translation);
    out.translation = Float3{a.translation.x + moved.x, a.translation.y + moved.y, a.translation.z + moved.z, 0.0f};
    out.rotation = MultiplyQuaternions(a.rotation, b.rotation);
    return out;
}

// (t x, t y, t z, w) normalised and the translation times t: a share t of the transform.
TRSTransform ScaleTransform(const TRSTransform& a, float t)
{
    TRSTransform out = a;
    out.translation = Float3{a.translation.x * t, a.translation.y * t, a.translation.z * t, 0.0f};
    // Scales the tangent of the half angle, not the angle itself. A quarter turn at t = 0.5 has
    // half-angle tangent 0.5, which is about 53 degrees rather than 45. At t = 0 no turn is left
    // and at t = 1 the whole one.
    out.rotation = ToFloat4(ScaleRotation(Load(a.rotation), t));
    return out;
}

// The part of a rotation about the vertical axis: the turn that takes its
// rotated up axis back onto the up axis goes in front of it.
Float4 TwistAboutVertical(const Float4& q)
{
    // A tilt of 90 degrees about x takes up to (0, 0, 1). The arc is then (-1, 0, 0, 1)
    // normalised, the opposite tilt, and the product is the identity: no turn about the vertical
    // was in it.
    const Float3 up = RotateVector(q, Float3{0.0f, 1.0f, 0.0f, 0.0f});
    // Shortest arc from up to (0, 1, 0): axis up × (0, 1, 0), w 1 + up.y.
    const Float4 arc = Norm(Float4{-up.z, 0.0f, up.x, 1.0f + up.y});
    return Norm(MultiplyQuaternions(arc, q));
}

// The rotation's tangent vector (x, y, z over w), w 1.
Float4 DivideByW(const Float4& q)
{
    // w nears zero as the rotation nears a half turn; the guard bounds the quotient there. Outside
    // the guard q and -q, which are the same rotation, give the same tangent.
    const float w = std::fabs(q.w) < kRootRotationWGuard ? kRootRotationWGuard : q.w;
    return Float4{q.x / w, q.y / w, q.z / w, 1.0f};
}

// Flips components by the fixed sign tables and leaves the scale alone. The rotation signs have to
// match the translation signs, or a mirrored transform would no longer compose like its source.
void Mirror(TRSTransform& t)
{
    t.translation.x *= kMirrorTranslationSigns[0];
    t.translation.y *= kMirrorTranslationSigns[1];
    t.translation.z *= kMirrorTranslationSigns[2];
    t.rotation = Float4{t.rotation.x * kMirrorRotationSigns[0], t.rotation.y * kMirrorRotationSigns[1],
                        t.rotation.z * kMirrorRotationSigns[2], t.rotation.w * kMirrorRotationSigns[3]};
}

float Length3(const Float3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float Length3(const Float4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The lower of the transform's own height and the two feet's.
void LowerToFeet(TRSTransform& motion, const Float3& foot0, const Float3& foot1)
{
    float y = motion.translation.y;
    y = foot0.y < y ? foot0.y : y;
    y = foot1.y < y ? foot1.y : y;
    motion.translation.y = y;
}

} // namespace

// ---- clip data channels ------------------------------------------------------------------------------

bool ClipData::HasChannelSet(const ClipData& clip, uint32_t firstWord)
{
    // One driven word is enough: a set with just a height curve counts as present, and its other
    // words take their defaults when read.
    for (uint32_t k = 0; k < 7; ++k)
        if (clip.channelIndices[firstWord + k] != -1)
            return true;
    return false;
}

bool ClipData::HasMotionCurves(const ClipData& clip)
{
    return HasChannelSet(clip, kMotionSet);
}

namespace
{

// Shared by the three public readers, which differ in where they fetch a curve value. The reader
// is called just for words that name a curve, so a set without curves gives the identity and
// touches no values.
template <class Read> TRSTransform TransformFromWords(const ClipData& clip, uint32_t firstWord, Read read)
{
    float v[7];
    for (uint32_t k = 0; k < 7; ++k)
    {
        const int32_t index = clip.channelIndices[firstWord + k];
        v[k] = index == -1 ? (k == 6 ? 1.0f : 0.0f) : read(uint32_t(index));
    }
    TRSTransform out;
    out.translation = Float3{v[0], v[1], v[2], 0.0f};
    // Each component has its own curve, so the four values together need not have unit length.
    out.rotation = Norm(Float4{v[3], v[4], v[5], v[6]});
    return out;
}

} // namespace

TRSTransform ClipData::TransformFromValues(const ClipData& clip, const float* values, uint32_t firstWord)
{
    return TransformFromWords(clip, firstWord, [values](uint32_t i) { return values[i]; });
}

TRSTransform ClipData::StartTransform(const ClipData& clip, uint32_t firstWord)
{
    return TransformFromWords(clip, firstWord, [&clip](uint32_t i) { return clip.valueRange[i].first; });
}

TRSTransform ClipData::StopTransform(const ClipData& clip, uint32_t firstWord)
{
    return TransformFromWords(clip, firstWord, [&clip](uint32_t i) { return clip.valueRange[i].second; });
}

// ---- helpers -----------------------------------------------------------------------------------------

TRSTransform InverseCompose(const TRSTransform& a, const TRSTransform& b)
{
    // Expresses b in a's frame, so that composing a with the result gives b back. The offset is
    // turned first and divided by the scale second: with a at x = 10 and scale 2, b at x = 14 lies
    // at local x = 2.
    TRSTransform out;
    const Float4 inverse = Conj(a.rotation);
    const Float3 local = RotateVector(inverse, Sub(b.translation, a.translation));
    const float sx = GuardScale(a.scale.x), sy = GuardScale(a.scale.y), sz = GuardScale(a.scale.z);
    out.translation = Float3{local.x / sx, local.y / sy, local.z / sz, 0.0f};
    out.rotation = MultiplyQuaternions(inverse, b.rotation);
    out.scale = Float3{b.scale.x / sx, b.scale.y / sy, b.scale.z / sz, b.scale.w};
    return out;
}

// Times count in clip lengths, so 1 is one full pass. Returns the matching time between start and
// stop, and hands out the normalised position and the number of whole cycles passed.
float NormalizeClipTime(float u, float start, float stop, float offset, bool loop, float speed, float& outNormalised,
                        int32_t& outCycles, bool negativeTime)
{
    float normalised;
    if (loop)
    {
        // A time of 2.25 with offset 0.5 gives 2.75: two cycles and the position 0.75.
        const float x = u + offset;
        const float cycles = std::trunc(x);
        normalised = (x - cycles) + (negativeTime ? 1.0f : 0.0f);
        // Beyond the int range a float holds no fraction any more.
        outCycles = std::fabs(cycles) < 2.0e9f ? int32_t(cycles) : (cycles < 0.0f ? -2000000000 : 2000000000);
    }
    else
    {
        // Without looping the time holds at either end and the offset has no effect.
        normalised = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
        outCycles = 0;
    }
    // Negative speed plays the clip backwards, so position 0.75 becomes 0.25. The sign bit is
    // tested, so a speed of -0.0 reverses as well.
    if (std::signbit(speed))
        normalised = 1.0f - normalised;
    outNormalised = normalised;
    return start + normalised * (stop - start);
}

void SelectTransform(TRSTransform& out, bool condition, const TRSTransform& a, const TRSTransform& b)
{
    out = condition ? a : b;
}

// Computes delta applied n times; n of zero or less gives the identity. out must not be the same
// object as delta, since it is reset before delta is read.
void RepeatTransform(TRSTransform& out, const TRSTransform& delta, int64_t n)
{
    out = TRSTransform{};
    if (n <= kPlainCycleRepeatLimit)
    {
        for (int64_t k = 0; k < n; ++k)
            out = ComposeRigid(out, delta);
        return;
    }
    // A huge time jump on a short looping clip: every power of one transform
    // commutes with the others, so squaring reaches delta^n in log n steps.
    TRSTransform power = delta;
    power.scale = kIdentityScale;
    // Walks the bits of n from the lowest. For n = 5, binary 101, it takes in delta once and its
    // fourth power once and skips the square. The last squaring is left out because no bit would
    // use it.
    while (n > 0)
    {
        if (n & 1)
            out = ComposeRigid(out, power);
        n >>= 1;
        if (n > 0)
            power = ComposeRigid(power, power);
    }
}

// Moves a transform sampled within one pass on by n passes, so that motion runs on over the loop
// point. out must not be the same object as transform, whose scale is read after out is written.
void UnrollCycles(TRSTransform& out, const TRSTransform& transform, const TRSTransform& start,
                  const TRSTransform& stop, int64_t n, float speed)
{
    if (n == 0)
    {
        out = transform;
        return;
    }
    // Going back in time and playing in reverse each swap the clip's ends, and both together
    // cancel out.
    const bool reverse = (n < 0) != (speed < 0.0f);
    const TRSTransform& a = reverse ? stop : start;
    const TRSTransform& b = reverse ? start : stop;
    // The movement of one whole pass. With start at z = 0, stop at z = 2 and n = 1, a transform at
    // z = 0.2 is carried to z = 2.2; in the reverse direction the cycle is -2.
    const TRSTransform cycle = ComposeRigid(b, Inverse(a));
    TRSTransform repeated;
    RepeatTransform(repeated, cycle, n < 0 ? -n : n);
    const TRSTransform carried = ComposeRigid(repeated, transform);
    out = carried;
    out.scale = transform.scale;
}

float ScalarTanHalfAngle(float angle)
{
    // Into (-pi, pi], then the half angle below a right angle.
    const float turn = 6.28318530718f;
    // Whole turns drop out: 450 degrees is 1.25 turns, one is removed and 90 degrees remain, whose
    // half angle has tangent 1.
    float a = angle - turn * std::nearbyint(angle / turn);
    float half = 0.5f * a;
    // At a half turn the half angle reaches a right angle, where the cosine below would vanish;
    // the clamp stops short of it.
    half = half > kTanHalfAngleClamp ? kTanHalfAngleClamp : (half < -kTanHalfAngleClamp ? -kTanHalfAngleClamp : half);
    float s, c;
    ScalarSineCosine(half, s, c);
    return s / c;
}

// ---- the extraction ----------------------------------------------------------------------------------

void ExtractClipRootMotion(const ClipData& clip, const ClipTimeInput& time, const float* previousValues,
                           const float* currentValues, RootMotionState& state, bool wantBody)
{
    const bool motionCurves = ClipData::HasMotionCurves(clip);
    // A caller that wants the body gets the full extraction even when the clip has no body
    // channels; the body then reads as the identity.
    const bool bodyCurves = ClipData::HasChannelSet(clip, ClipData::kBodySet) || wantBody;
    // Comes before the early return so that a clip without usable curves still leaves a defined
    // state.
    RootMotionState::Reset(state);
    if (!motionCurves && !bodyCurves)
        return;
    const bool bodyOnly = !motionCurves;

    const bool mirror = (clip.flags[ClipData::kMirror] != 0) != (time.mirror != 0);
    const bool loop = clip.flags[ClipData::kLoops] != 0;
    const float offset = clip.cycleOffset + time.cycleOffset;
    const bool negativeTime = time.currentTime < 0.0f;
    float previousNormalised, currentNormalised;
    int32_t previousCycles, currentCycles;
    NormalizeClipTime(time.previousTime, clip.startTime, clip.stopTime, offset, loop, time.speed, previousNormalised,
                      previousCycles, negativeTime);
    NormalizeClipTime(time.currentTime, clip.startTime, clip.stopTime, offset, loop, time.speed, currentNormalised,
                      currentCycles, negativeTime);

    // The body and the goals at the two moments.
    TRSTransform previousBody = ClipData::TransformFromValues(clip, previousValues, ClipData::kBodySet);
    TRSTransform currentBody = ClipData::TransformFromValues(clip, currentValues, ClipData::kBodySet);
    TRSTransform previousGoals[2], currentGoals[2];
    if (wantBody)
    {
        previousGoals[0] = ClipData::TransformFromValues(clip, previousValues, ClipData::kFirstGoalSet);
        previousGoals[1] = ClipData::TransformFromValues(clip, previousValues, ClipData::kSecondGoalSet);
        currentGoals[0] = ClipData::TransformFromValues(clip, currentValues, ClipData::kFirstGoalSet);
        currentGoals[1] = ClipData::TransformFromValues(clip, currentValues, ClipData::kSecondGoalSet);
    }

    // The motion transform at start, stop, the previous and the current moment.
    TRSTransform start, stop, previous, current;
    if (motionCurves)
    {
        start = ClipData::StartTransform(clip, ClipData::kMotionSet);
        stop = ClipData::StopTransform(clip, ClipData::kMotionSet);
        previous = ClipData::TransformFromValues(clip, previousValues, ClipData::kMotionSet);
        current = ClipData::TransformFromValues(clip, currentValues, ClipData::kMotionSet);
    }
    else
    {
        // Without motion curves the motion is the body's path with pitch and roll removed. The
        // removed tilt is not lost: it stays in the body's relative transform below.
        start = ClipData::StartTransform(clip, ClipData::kBodySet);
        stop = ClipData::StopTransform(clip, ClipData::kBodySet);
        previous = previousBody;
        current = currentBody;
        TRSTransform* moments[4] = {&start, &stop, &previous, &current};
        for (TRSTransform* m : moments)
            m->rotation = TwistAboutVertical(m->rotation);

        // Has to run before the shift, because a relative height is measured from the start after
        // it was lowered to the feet.
        if (wantBody && clip.flags[ClipData::kHeightFromFeet])
        {
            // The feet at the previous and current moments are the foot goals carried
            // through that moment's body; at the start and the stop the stored body
            // transform of that end carried by each stored foot offset.
            const auto foot = [](const TRSTransform& body, const TRSTransform& goal)
            { return ComposeTransforms(body, goal).translation; };
            LowerToFeet(start, foot(clip.startRoot, clip.firstFootOffset), foot(clip.startRoot, clip.secondFootOffset));
            LowerToFeet(stop, foot(clip.stopRoot, clip.firstFootOffset), foot(clip.stopRoot, clip.secondFootOffset));
            LowerToFeet(previous, foot(previousBody, previousGoals[0]), foot(previousBody, previousGoals[1]));
            LowerToFeet(current, foot(currentBody, currentGoals[0]), foot(currentBody, currentGoals[1]));
        }

        // The clip's level and orientation offset, absolute or against the start.
        Float3 shift{0.0f, clip.level, 0.0f, 0.0f};
        // With the start at height 0.9 and a level of 0.1 the shift is -0.8: the start lands at
        // 0.1 and a later height of 1.0 at 0.2. Without the flag the level is simply added.
        if (clip.flags[ClipData::kHeightRelative])
            shift.y = clip.level - start.translation.y;
        if (clip.flags[ClipData::kPositionRelative])
        {
            shift.x = -start.translation.x;
            shift.z = -start.translation.z;
        }
        // (0, tan(h), 0, 1) normalised is (0, sin(h), 0, cos(h)), the turn by 2h about the
        // vertical.
        Float4 orientation =
            Norm(Float4{0.0f, ScalarTanHalfAngle(clip.orientationOffset * kOrientationOffsetToRadians), 0.0f, 1.0f});
        // Cancels the start's heading, so the start ends up facing exactly along the offset.
        if (clip.flags[ClipData::kOrientationRelative])
            orientation = Norm(MultiplyQuaternions(orientation, Conj(start.rotation)));
        for (TRSTransform* m : moments)
        {
            m->translation = Float3{m->translation.x + shift.x, m->translation.y + shift.y,
                                    m->translation.z + shift.z, m->translation.w};
            m->rotation = Norm(MultiplyQuaternions(orientation, m->rotation));
        }

        // Keep the start's orientation, height or horizontal position.
        TRSTransform* later[3] = {&stop, &previous, &current};
        // Runs after the shift so that the copied values are the start's final ones. Whatever is
        // held fixed here leaves the motion and shows up as movement of the body relative to it.
        for (TRSTransform* m : later)
        {
            if (clip.flags[ClipData::kKeepStartOrientation])
                m->rotation = start.rotation;
            if (clip.flags[ClipData::kKeepStartHeight])
                m->translation.y = start.translation.y;
            if (clip.flags[ClipData::kKeepStartPosition])
            {
                m->translation.x = start.translation.x;
                m->translation.z = start.translation.z;
            }
        }
        state.horizontalWeight = clip.flags[ClipData::kKeepStartPosition] ? 0.0f : 1.0f;
    }

    // The body in the motion transform's frame.
    TRSTransform previousRelative = InverseCompose(previous, previousBody);
    TRSTransform currentRelative = InverseCompose(current, currentBody);
    previousRelative.scale = kIdentityScale;
    currentRelative.scale = kIdentityScale;

    if (loop && clip.flags[ClipData::kLoopBlend])
    {
        // How far the evaluated ends miss the stored ones, spread over the cycle.
        TRSTransform startMismatch, stopMismatch, correction;
        startMismatch.translation = RotateVector(Conj(start.rotation), Sub(clip.startRoot.translation, start.translation));
        startMismatch.rotation = MultiplyQuaternions(Conj(start.rotation), clip.startRoot.rotation);
        stopMismatch.translation = RotateVector(Conj(stop.rotation), Sub(clip.stopRoot.translation, stop.translation));
        stopMismatch.rotation = MultiplyQuaternions(Conj(stop.rotation), clip.stopRoot.rotation);
        // The correction takes the stop's mismatch to the start's. If the body's height above the
        // motion is 1.00 at the start and 0.96 at the stop, it is 0.04: half of it is added midway
        // and all of it at the end, where 0.96 + 0.04 meets the start again.
        correction.rotation = MultiplyQuaternions(Conj(stopMismatch.rotation), startMismatch.rotation);
        correction.translation =
            RotateVector(Conj(stopMismatch.rotation), Sub(startMismatch.translation, stopMismatch.translation));
        previousRelative = ComposeTransforms(previousRelative, ScaleTransform(correction, previousNormalised));
        currentRelative = ComposeTransforms(currentRelative, ScaleTransform(correction, currentNormalised));
        if (wantBody)
            // The stored pose's goal transforms are the goals' loop corrections.
            for (int g = 0; g < 2; ++g)
            {
                // Applied while the goals are still in body space; the step after this block
                // carries them into the motion frame.
                const TRSTransform& goalCorrection = clip.referencePose.goals[g].target;
                previousGoals[g] = ComposeTransforms(previousGoals[g], ScaleTransform(goalCorrection, previousNormalised));
                currentGoals[g] = ComposeTransforms(currentGoals[g], ScaleTransform(goalCorrection, currentNormalised));
            }
    }

    if (wantBody)
        for (int g = 0; g < 2; ++g)
        {
            previousGoals[g] = ComposeTransforms(previousRelative, previousGoals[g]);
            currentGoals[g] = ComposeTransforms(currentRelative, currentGoals[g]);
        }

    // The motion delta of the step.
    TRSTransform delta;
    // A looping step first carries the current moment over the passes in between: from z = 1.9 to
    // z = 0.1 on a clip of length 2, one wrap gives 2.1 and a delta of 0.2 instead of -1.8. A clip
    // held at its end has equal normalised times and gets an exact identity.
    if (loop)
    {
        TRSTransform carried;
        // Subtracts in 64 bits: the counts saturate at two billion either way, so their difference
        // can exceed the 32-bit range.
        UnrollCycles(carried, current, start, stop, int64_t(currentCycles) - int64_t(previousCycles), time.speed);
        delta = InverseCompose(previous, carried);
        // Replaces the current moment, so it has to wait until the delta has been taken from the
        // one within the pass.
        if (time.accumulateCycles)
        {
            TRSTransform accumulated;
            UnrollCycles(accumulated, current, start, stop, currentCycles, 0.0f);
            current = accumulated;
        }
    }
    else if (previousNormalised == currentNormalised)
        delta = TRSTransform{};
    else
        delta = InverseCompose(previous, current);
    delta.scale = kIdentityScale;
    Float4 tangent = DivideByW(delta.rotation);
    // Motion derived from the body turns about the vertical alone, and held parts do not move.
    // These components are already close to zero; clearing them keeps rounding from leaking into
    // the velocities.
    if (bodyOnly)
    {
        tangent.x = 0.0f;
        tangent.z = 0.0f;
        if (clip.flags[ClipData::kKeepStartHeight])
            delta.translation.y = 0.0f;
        if (clip.flags[ClipData::kKeepStartPosition])
        {
            delta.translation.x = 0.0f;
            delta.translation.z = 0.0f;
        }
        if (clip.flags[ClipData::kKeepStartOrientation])
            tangent.y = 0.0f;
    }
    tangent.w = 1.0f;
    // Turns the tangent form back into a unit quaternion.
    delta.rotation = Norm(tangent);

    if (mirror && wantBody)
    {
        // Mirrors the finished results together so that they stay consistent with each other. The
        // previous motion and previous relative body are left out because nothing below reads
        // them.
        for (TRSTransform* t : {&delta, &current, &start, &stop, &currentRelative, &previousGoals[0], &previousGoals[1],
                                &currentGoals[0], &currentGoals[1]})
            Mirror(*t);
        const Float4 goalTurn{kGoalMirrorRotation[0], kGoalMirrorRotation[1], kGoalMirrorRotation[2],
                              kGoalMirrorRotation[3]};
        for (TRSTransform* goals : {previousGoals, currentGoals})
        {
            // Mirroring exchanges the sides, so each goal takes the other's transform; the copy
            // keeps the first one from being overwritten. The fixed turn is multiplied on the
            // right and so acts in the goal's own frame.
            const TRSTransform first = goals[0];
            goals[0] = goals[1];
            goals[1] = first;
            goals[0].rotation = MultiplyQuaternions(goals[0].rotation, goalTurn);
            goals[1].rotation = MultiplyQuaternions(goals[1].rotation, goalTurn);
        }
    }

    // Turns clip lengths into elapsed time: a step from 0.20 to 0.25 on a clip 2 long at speed 2
    // gives 0.05. Speed 0 would divide by zero and yields 0 instead.
    state.deltaTime =
        time.speed == 0.0f ? 0.0f
                           : (time.currentTime - time.previousTime) * (clip.stopTime - clip.startTime) / std::fabs(time.speed);
    RootMotionState::VelocitiesFromDelta(state, delta);
    state.bodyTransform = currentRelative;
    if (time.relativeToStart)
    {
        // In this mode the start becomes the origin, so the stop holds the movement of a whole
        // pass.
        state.motionTransform = InverseCompose(start, current);
        state.motionStart = TRSTransform{};
        state.motionStop = InverseCompose(start, stop);
    }
    else
    {
        state.motionTransform = current;
        state.motionStart = start;
        state.motionStop = stop;
    }

    // The speeds divide by the step's time, so a step without time keeps the goal values left by
    // the reset.
    if (wantBody && state.deltaTime != 0.0f)
    {
        TRSTransform* deltas[2] = {&state.firstGoalDelta, &state.secondGoalDelta};
        float* speeds[2] = {&state.firstGoalSpeed, &state.secondGoalSpeed};
        float* angularSpeeds[2] = {&state.firstGoalAngularSpeed, &state.secondGoalAngularSpeed};
        // The current goal is carried through the delta into the previous moment's frame before
        // the two are compared. A planted foot then has no speed: if the character advances 0.1
        // while the goal goes from z = 0.3 to 0.2, 0.2 + 0.1 equals the old 0.3.
        for (int g = 0; g < 2; ++g)
        {
            *deltas[g] = InverseCompose(previousGoals[g], ComposeTransforms(delta, currentGoals[g]));
            *speeds[g] = Length3(deltas[g]->translation) / state.deltaTime;
            *angularSpeeds[g] = Length3(HalfTangentToAngles(DivideByW(deltas[g]->rotation))) / state.deltaTime;
        }
    }
}
