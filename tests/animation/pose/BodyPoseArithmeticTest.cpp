/*
 * Checks the arithmetic on body poses: weighted accumulation, masked blending and adding, scaling,
 * relative poses, composition and mirroring. The tests build poses from a seed with VariedPose,
 * run an operation and compare the result with a second way to reach it or with values worked out
 * by hand. ExpectSamePose covers the parts that the operations work on, within a tolerance, and
 * ExpectUntouched covers the remaining fields bit by bit. For that second check an output pose
 * often starts as a copy of an input.
 */
#include "animation/pose/BodyPose.h"
#include "animation/pose/HumanoidTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// The four numbers must not all be zero, since the length is the divisor.
Float4 Unit(float x, float y, float z, float w)
{
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    return Float4{x / n, y / n, z / n, w / n};
}

// A pose with unit rotations, unit scales and distinct values everywhere; the
// fields the arithmetic never touches hold markers.
BodyPose VariedPose(float seed)
{
    BodyPose pose;
    float next = seed;
    // A repeatable sequence in which each value feeds the next. Seed 0.3 gives 0.3 * 1.37 + 0.61 =
    // 1.021, less 1.5 is -0.479, and the next value is about -1.546. The remainder keeps the sign
    // of its input, so values lie between -4.5 and 1.5.
    auto step = [&next] { return next = std::fmod(next * 1.37f + 0.61f, 3.0f) - 1.5f; };
    auto transform = [&step](TRSTransform& t)
    {
        t.translation = Float3{step(), step(), step(), 0.0f};
        // The last part is at least 0.5 before scaling, so the length cannot be zero and w stays
        // positive.
        t.rotation = Unit(step(), step(), step(), 0.5f + std::fabs(step()));
        t.scale = kIdentityScale;
    };
    transform(pose.root);
    pose.lookAtTarget = Float3{step(), step(), step(), 0.0f};
    pose.lookAtWeights = Float4{0.1f, 0.2f, 0.3f, 0.4f};
    for (int g = 0; g < 4; ++g)
    {
        transform(pose.goals[g].target);
        pose.goals[g].translationWeight = 0.1f * float(g + 1);
        pose.goals[g].rotationWeight = 0.2f * float(g + 1);
        pose.goals[g].hintPosition = Float3{float(g), 1.0f, 2.0f, 0.0f};
        pose.goals[g].hintWeight = 0.3f * float(g + 1);
    }
    for (ExtremityPose* e : {&pose.firstExtremity, &pose.secondExtremity})
    {
        transform(e->transform);
        for (float& v : e->values)
            v = step();
    }
    for (float& v : pose.values)
        v = step();
    for (Float3& v : pose.vectors)
        v = Float3{step(), step(), step(), 0.0f};
    return pose;
}

void ExpectNear(const Float4& a, const Float4& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}
void ExpectNear(const Float3& a, const Float3& b, float tolerance)
{
    // The fourth component is compared too, although only three carry the vector.
    ExpectNear(Float4{a.x, a.y, a.z, a.w}, Float4{b.x, b.y, b.z, b.w}, tolerance);
}
void ExpectNear(const TRSTransform& a, const TRSTransform& b, float tolerance)
{
    ExpectNear(a.translation, b.translation, tolerance);
    ExpectNear(a.rotation, b.rotation, tolerance);
    ExpectNear(a.scale, b.scale, tolerance);
}

// The parts the arithmetic works on agree within tolerance.
void ExpectSamePose(const BodyPose& a, const BodyPose& b, float tolerance)
{
    // Rotations are compared part by part, so q and -q count as different here although they turn
    // a vector the same way.
    ExpectNear(a.root, b.root, tolerance);
    for (int g = 0; g < 4; ++g)
        ExpectNear(a.goals[g].target, b.goals[g].target, tolerance);
    for (int i = 0; i < 52; ++i)
        EXPECT_NEAR(a.values[i], b.values[i], tolerance) << "value " << i;
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_NEAR(a.firstExtremity.values[i], b.firstExtremity.values[i], tolerance);
        EXPECT_NEAR(a.secondExtremity.values[i], b.secondExtremity.values[i], tolerance);
    }
    for (int v = 0; v < 7; ++v)
        ExpectNear(a.vectors[v], b.vectors[v], tolerance);
}

// The fields no operation touches: look-at, goal weights and hints, extremity transforms.
void ExpectUntouched(const BodyPose& pose, const BodyPose& before)
{
    // Compares bytes rather than numbers: a field that was recomputed to nearly the same value
    // would fail.
    EXPECT_EQ(std::memcmp(&pose.lookAtTarget, &before.lookAtTarget, sizeof(Float3)), 0);
    EXPECT_EQ(std::memcmp(&pose.lookAtWeights, &before.lookAtWeights, sizeof(Float4)), 0);
    for (int g = 0; g < 4; ++g)
    {
        EXPECT_EQ(pose.goals[g].translationWeight, before.goals[g].translationWeight);
        EXPECT_EQ(pose.goals[g].rotationWeight, before.goals[g].rotationWeight);
        EXPECT_EQ(std::memcmp(&pose.goals[g].hintPosition, &before.goals[g].hintPosition, sizeof(Float3)), 0);
        EXPECT_EQ(pose.goals[g].hintWeight, before.goals[g].hintWeight);
    }
    EXPECT_EQ(std::memcmp(&pose.firstExtremity.transform, &before.firstExtremity.transform, sizeof(TRSTransform)), 0);
    EXPECT_EQ(std::memcmp(&pose.secondExtremity.transform, &before.secondExtremity.transform, sizeof(TRSTransform)), 0);
}

float Length4(const Float4& q)
{
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

} // namespace

TEST(BodyPoseArithmeticTest, AccumulationAndCompletion)
{
    const BodyPose source = VariedPose(0.3f);
    // Starts as a copy of the source so that the fields which accumulation leaves alone can be
    // compared at the end.
    BodyPose sum = source;
    BodyPose::ClearForAccumulation(sum);
    BodyPose::AccumulateWeighted(sum, source, 1.0f);
    BodyPose::CompleteAccumulation(sum, 1.0f);
    ExpectSamePose(sum, source, 2e-6f);
    ExpectUntouched(sum, source);

    // q and -q with half weight each: the second is flipped onto the first's side.
    BodyPose negated = source;
    for (int g = 0; g < 4; ++g)
    {
        Float4& q = negated.goals[g].target.rotation;
        // Negating all four parts gives the same rotation. Without the flip the two halves would
        // cancel, 0.5q - 0.5q = 0, and leave nothing to normalise.
        q = Float4{-q.x, -q.y, -q.z, -q.w};
    }
    BodyPose::ClearForAccumulation(sum);
    BodyPose::AccumulateWeighted(sum, source, 0.5f);
    BodyPose::AccumulateWeighted(sum, negated, 0.5f);
    BodyPose::CompleteAccumulation(sum, 1.0f);
    for (int g = 0; g < 4; ++g)
        ExpectNear(sum.goals[g].target.rotation, source.goals[g].target.rotation, 2e-6f);

    // The missing weight of the identity: 0.75 for a total of 0.25, none above 1, all below 0.
    const Float4 q = Unit(0.0f, 1.0f, 0.0f, 0.0f);
    // For a total of 0.25 the identity joins with weight 0.75: (0, 1, 0, 0.75) has length 1.25 and
    // becomes (0, 0.8, 0, 0.6). For -0.5 the added weight stops at 1, not 1.5, which gives about
    // (0, 0.707, 0, 0.707).
    struct Case
    {
        float total;
        // The first is expected where the rotation was set to q, the second where it was left
        // cleared. With a total of 1.5 no identity is added, so a cleared rotation stays zero and
        // must get through the normalisation without a division by zero.
        Float4 expected, fromZero;
    } cases[] = {{0.25f, Unit(0, 1, 0, 0.75f), kIdentityRotation},
                 {1.5f, q, Float4{0, 0, 0, 0}},
                 {-0.5f, Unit(0, 1, 0, 1.0f), kIdentityRotation}};
    for (const Case& c : cases)
    {
        BodyPose pose;
        BodyPose::ClearForAccumulation(pose);
        // Written directly in place of an accumulated sum, so the completion step is tested by
        // itself.
        pose.root.rotation = q;
        pose.goals[2].target.rotation = q;
        BodyPose::CompleteAccumulation(pose, c.total);
        ExpectNear(pose.root.rotation, c.expected, 2e-6f);
        ExpectNear(pose.goals[2].target.rotation, c.expected, 2e-6f);
        ExpectNear(pose.goals[0].target.rotation, c.fromZero, 2e-6f);
    }
}

TEST(BodyPoseArithmeticTest, MaskedBlendSelectsItsPartsAndHonoursTheThreshold)
{
    const BodyPose source = VariedPose(0.7f);
    const BodyPose start = VariedPose(1.9f);
    BodyPoseMask full;
    BodyPoseMask::SetAll(full);

    BodyPose pose = start;
    // A weight of up to 1.0e-6 counts as nothing: the result is 0 and the pose keeps its exact
    // bytes. Adding has the same threshold but its result is not looked at.
    EXPECT_EQ(BodyPose::BlendMasked(pose, source, 0.0f, full), 0);
    EXPECT_EQ(BodyPose::BlendMasked(pose, source, 1.0e-6f, full), 0);
    EXPECT_EQ(std::memcmp(&pose, &start, sizeof(pose)), 0);
    BodyPose::AddMasked(pose, source, 1.0e-6f, full);
    EXPECT_EQ(std::memcmp(&pose, &start, sizeof(pose)), 0);

    // Each bit range selects exactly its parts, copied exactly at weight 1.
    struct Range
    {
        // Both ends are included. Bit 0 is the root, 1 to 52 the values, 53 to 56 the goals, 57
        // and 58 the two extremities, and 59 to 65 the seven vectors.
        uint32_t first, last;
    } ranges[] = {{0, 0}, {1, 52}, {53, 56}, {57, 57}, {58, 58}, {59, 65}};
    for (const Range& r : ranges)
    {
        BodyPoseMask mask;
        for (uint32_t b = r.first; b <= r.last; ++b)
            BodyPoseMask::Set(mask, b, true);
        // Reset for each range, so parts copied by an earlier mask cannot hide a missing one.
        pose = start;
        EXPECT_NE(BodyPose::BlendMasked(pose, source, 1.0f, mask), 0);
        auto in = [&r](uint32_t bit) { return bit >= r.first && bit <= r.last; };
        auto same = [](const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; };
        // Byte equality holds at weight 1 just if selected parts are copied; blending and
        // normalising could change the last bits.
        EXPECT_TRUE(same(&pose.root, in(0) ? &source.root : &start.root, sizeof(TRSTransform))) << r.first;
        for (uint32_t i = 0; i < 52; ++i)
            EXPECT_EQ(pose.values[i], (in(1 + i) ? source : start).values[i]) << r.first << " value " << i;
        for (uint32_t g = 0; g < 4; ++g)
            EXPECT_TRUE(same(&pose.goals[g].target, &(in(53 + g) ? source : start).goals[g].target, sizeof(TRSTransform)));
        // 80 bytes are the 20 floats of an extremity; its transform is not selected by the mask
        // and is checked further down.
        EXPECT_TRUE(same(pose.firstExtremity.values, (in(57) ? source : start).firstExtremity.values, 80));
        EXPECT_TRUE(same(pose.secondExtremity.values, (in(58) ? source : start).secondExtremity.values, 80));
        // Compares 12 bytes, which are x, y and z; the fourth component is left out.
        for (uint32_t v = 0; v < 7; ++v)
            EXPECT_TRUE(same(&pose.vectors[v], &(in(59 + v) ? source : start).vectors[v], 12)) << "vector " << v;
        // Measured against the start pose, because a blend must not bring over these fields from
        // the source even at full weight.
        ExpectUntouched(pose, start);
    }

    // Half way: values at the mean, rotations normalised between the two.
    pose = start;
    EXPECT_NE(BodyPose::BlendMasked(pose, source, 0.5f, full), 0);
    EXPECT_NEAR(pose.values[7], 0.5f * (start.values[7] + source.values[7]), 1e-6f);
    EXPECT_NEAR(pose.vectors[2].y, 0.5f * (start.vectors[2].y + source.vectors[2].y), 1e-6f);
    EXPECT_NEAR(pose.root.translation.z, 0.5f * (start.root.translation.z + source.root.translation.z), 1e-6f);
    // The mean of two different unit rotations is shorter than 1, so a length of 1 shows that the
    // result was normalised.
    EXPECT_NEAR(Length4(pose.goals[1].target.rotation), 1.0f, 1e-5f);
}

TEST(BodyPoseArithmeticTest, AdditionScalingRelativeAndComposition)
{
    const BodyPose a = VariedPose(0.2f);
    const BodyPose b = VariedPose(1.1f);
    BodyPoseMask full;
    BodyPoseMask::SetAll(full);

    // Adding at weight 1 is composing; only selected parts move.
    BodyPose added = b;
    BodyPose::AddMasked(added, a, 1.0f, full);
    BodyPose composed;
    // The base pose comes first and the added one second. Composing rotations depends on their
    // order, so swapping the two would give another pose.
    BodyPose::Compose(composed, b, a);
    ExpectSamePose(added, composed, 2e-5f);
    BodyPoseMask valuesOnly;
    // Values start at bit 1, so bit 5 selects values[4]. Its neighbour values[5] belongs to bit 6
    // and must keep its exact value.
    BodyPoseMask::Set(valuesOnly, 5, true);
    added = b;
    BodyPose::AddMasked(added, a, 0.5f, valuesOnly);
    EXPECT_FLOAT_EQ(added.values[4], b.values[4] + 0.5f * a.values[4]);
    EXPECT_EQ(added.values[5], b.values[5]);
    EXPECT_EQ(std::memcmp(&added.root, &b.root, sizeof(TRSTransform)), 0);

    // Scaling by 0 gives the neutral pose, by 1 the pose itself, by 0.5 half the values.
    BodyPose scaled = a;
    // The output already holds a, so a scale that failed to write some part would leave a's value
    // there and differ from the neutral pose.
    BodyPose::Scale(scaled, a, 0.0f);
    BodyPose neutral = a;
    BodyPose::ResetToIdentity(neutral);
    ExpectSamePose(scaled, neutral, 1e-6f);
    BodyPose::Scale(scaled, a, 1.0f);
    ExpectSamePose(scaled, a, 2e-6f);
    BodyPose::Scale(scaled, a, 0.5f);
    EXPECT_FLOAT_EQ(scaled.values[9], 0.5f * a.values[9]);
    EXPECT_FLOAT_EQ(scaled.goals[3].target.translation.y, 0.5f * a.goals[3].target.translation.y);

    // A pose relative to itself is neutral; b composed with a relative to b gives a back.
    BodyPose relative = a;
    BodyPose::Relative(relative, a, a);
    ExpectSamePose(relative, neutral, 2e-6f);
    // Gives the step that leads from b to a, so composing b with it must return a. The tolerance
    // for the way back is wider, as rounding from both operations adds up.
    BodyPose::Relative(relative, a, b);
    // Copied from a for the sake of the untouched fields, which Compose does not write.
    BodyPose back = a;
    BodyPose::Compose(back, b, relative);
    ExpectSamePose(back, a, 2e-5f);
    ExpectUntouched(back, a);
    ExpectUntouched(relative, a);
}

// Compares one mirroring with the expected exchanges and signs, then mirrors again and expects the
// first pose back. Values are compared exactly where they are just moved or negated, which
// involves no rounding.
TEST(BodyPoseArithmeticTest, MirrorExchangesSidesAndTwiceIsTheIdentity)
{
    const BodyPose before = VariedPose(0.9f);
    BodyPose pose = before;
    BodyPose::Mirror(pose);
    ExpectUntouched(pose, before);

    // The targets change slots; reflected, their translations mirror in x.
    const int partner[4] = {1, 0, 3, 2};
    for (int g = 0; g < 4; ++g)
    {
        const TRSTransform& from = before.goals[partner[g]].target;
        EXPECT_FLOAT_EQ(pose.goals[g].target.translation.x, -from.translation.x);
        EXPECT_FLOAT_EQ(pose.goals[g].target.translation.y, from.translation.y);
        EXPECT_FLOAT_EQ(pose.goals[g].target.translation.z, from.translation.z);
    }
    // The last 34 of the 52 values form two pairs of blocks: 18 to 25 change places with 26 to 33,
    // and 34 to 42 with 43 to 51.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(pose.values[18 + i], before.values[26 + i]);
        EXPECT_EQ(pose.values[26 + i], before.values[18 + i]);
    }
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(pose.values[34 + i], before.values[43 + i]);
        EXPECT_EQ(pose.values[43 + i], before.values[34 + i]);
    }
    EXPECT_EQ(pose.values[0], before.values[0]);
    EXPECT_EQ(pose.values[3], before.values[3]);
    // Some middle values change sign instead of place: values[1] is negated, while 0 and 3 stay as
    // they were.
    EXPECT_EQ(pose.values[1], -before.values[1]);
    EXPECT_EQ(std::memcmp(pose.firstExtremity.values, before.secondExtremity.values, 80), 0);
    EXPECT_EQ(std::memcmp(pose.secondExtremity.values, before.firstExtremity.values, 80), 0);
    // Gives the slot that each vector is taken from: 0 to 2 stay, 3 and 4 change places, and so do
    // 5 and 6. The x part is negated in either case.
    const int vectorFrom[7] = {0, 1, 2, 4, 3, 6, 5};
    for (int v = 0; v < 7; ++v)
    {
        EXPECT_EQ(pose.vectors[v].x, -before.vectors[vectorFrom[v]].x) << v;
        EXPECT_EQ(pose.vectors[v].y, before.vectors[vectorFrom[v]].y) << v;
    }
    EXPECT_EQ(pose.root.translation.x, -before.root.translation.x);

    BodyPose::Mirror(pose);
    ExpectSamePose(pose, before, 2e-6f);
    ExpectUntouched(pose, before);
}

TEST(BodyPoseArithmeticTest, MirrorMovesEachTranslationVectorToTheOtherSideOfItsBone)
{
    // Every vector belongs to one bone; mirroring must hand a left bone's vector
    // to the right bone of the same name and leave a middle bone's vector in place.
    BodyPose pose;
    // Each vector carries its slot number plus one in y, which mirroring does not negate. A vector
    // from slot 3 holds 4 and can be recognised wherever it lands.
    for (int v = 0; v < kHumanoidTranslationVectorCount; ++v)
        pose.vectors[v] = Float3{0.0f, float(v + 1), 0.0f, 0.0f};
    BodyPose::Mirror(pose);
    // Swaps the last letter of a name that ends in ".L" or ".R", so "UpperArm.L" becomes
    // "UpperArm.R". Other names come back unchanged, and the length test keeps the index n - 2
    // within the name.
    auto otherSide = [](std::string name)
    {
        const size_t n = name.size();
        if (n > 2 && name[n - 2] == '.' && (name[n - 1] == 'L' || name[n - 1] == 'R'))
            name[n - 1] = name[n - 1] == 'L' ? 'R' : 'L';
        return name;
    };
    for (int v = 0; v < kHumanoidTranslationVectorCount; ++v)
    {
        // Undoes the plus one. A y of 0 would give -1, which the next assertion stops before it is
        // used as a slot.
        const int from = int(pose.vectors[v].y) - 1;
        ASSERT_GE(from, 0) << v;
        EXPECT_EQ(std::string(GetHumanoidBoneName(GetTranslationVectorBone(v))),
                  otherSide(GetHumanoidBoneName(GetTranslationVectorBone(from))))
            << "slot " << v << " received the vector of slot " << from;
    }
}

// Sets one foot's rotation, mirrors the pose and compares the three axes of the other foot with
// the reflected ones.
TEST(BodyPoseArithmeticTest, MirroredFootGoalIsTheReflectedFrame)
{
    // The first foot's frame, reflected across x = 0, is the second foot's frame
    // turned by the correction: its x axis (down the foot) reflects, and so does
    // its y axis; the side axis z keeps its direction across the body.
    BodyPose pose;
    const Float4 q = Unit(0.2f, 0.5f, -0.1f, 0.8f);
    pose.goals[0].target.rotation = q;
    BodyPose::Mirror(pose);
    // Read from goal 1, because mirroring also exchanges the two foot slots.
    const Float4 m = pose.goals[1].target.rotation;
    auto axis = [](const Float4& r, float x, float y, float z) { return RotateVector(r, Float3{x, y, z, 0}); };
    const Float3 x0 = axis(q, 1, 0, 0), x1 = axis(m, 1, 0, 0);
    const Float3 y0 = axis(q, 0, 1, 0), y1 = axis(m, 0, 1, 0);
    const Float3 z0 = axis(q, 0, 0, 1), z1 = axis(m, 0, 0, 1);
    ExpectNear(x1, Float3{-x0.x, x0.y, x0.z, 0}, 1e-5f);
    ExpectNear(y1, Float3{-y0.x, y0.y, y0.z, 0}, 1e-5f);
    // Reflecting three axes would turn a right-handed frame into a left-handed one, which no
    // rotation can express. So z is reflected to (-x, y, z) and then reversed, which gives (x, -y,
    // -z).
    ExpectNear(z1, Float3{z0.x, -z0.y, -z0.z, 0}, 1e-5f);
}
