/*
 * Tests resetting, clearing and masked copying of a body pose, and the bit layout of the mask that
 * steers the copying. The pose tests start from FilledPose, whose distinct values reveal a field
 * that was wrongly kept, overwritten or swapped. ExpectKeptFields then covers the look-at fields,
 * goal weights and hints, which must survive a reset, a clear and a masked copy, whatever the mask
 * selects.
 */
#include "animation/pose/BodyPose.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Compares raw bytes, so a -0.0 where the neutral transform holds 0.0 fails, and so does a changed
// fourth float.
bool IsNeutral(const TRSTransform& t)
{
    const TRSTransform neutral{};
    return std::memcmp(&t, &neutral, sizeof(t)) == 0;
}

bool Same(const TRSTransform& a, const TRSTransform& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Every field a distinct non-neutral value.
BodyPose FilledPose(float base)
{
    // One pose takes 248 floats, counted up from base + 1. A base of 0 gives 1 to 248 and a base
    // of 1000 gives 1001 to 1248, so the two poses share no value.
    BodyPose pose;
    float next = base;
    auto fill = [&next](float* f, int n)
    {
        for (int i = 0; i < n; ++i)
            f[i] = (next += 1.0f);
    };
    auto fillTransform = [&fill](TRSTransform& t)
    {
        fill(&t.translation.x, 4);
        fill(&t.rotation.x, 4);
        fill(&t.scale.x, 4);
    };
    fillTransform(pose.root);
    fill(&pose.lookAtTarget.x, 4);
    fill(&pose.lookAtWeights.x, 4);
    for (BodyGoal& goal : pose.goals)
    {
        fillTransform(goal.target);
        fill(&goal.translationWeight, 1);
        fill(&goal.rotationWeight, 1);
        fill(&goal.hintPosition.x, 4);
        fill(&goal.hintWeight, 1);
    }
    for (ExtremityPose* e : {&pose.firstExtremity, &pose.secondExtremity})
    {
        fillTransform(e->transform);
        fill(e->values, 20);
        fill(e->further, 4);
    }
    fill(pose.values, 52);
    for (Float3& v : pose.vectors)
        fill(&v.x, 4);
    return pose;
}

void ExpectKeptFields(const BodyPose& pose, const BodyPose& before)
{
    // The 32 bytes span the target and the weights, four floats each, so the two members must stay
    // adjacent.
    EXPECT_EQ(std::memcmp(&pose.lookAtTarget, &before.lookAtTarget, 32), 0) << "look-at fields";
    for (int g = 0; g < 4; ++g)
    {
        EXPECT_EQ(pose.goals[g].translationWeight, before.goals[g].translationWeight);
        EXPECT_EQ(pose.goals[g].rotationWeight, before.goals[g].rotationWeight);
        EXPECT_EQ(std::memcmp(&pose.goals[g].hintPosition, &before.goals[g].hintPosition, 16), 0);
        EXPECT_EQ(pose.goals[g].hintWeight, before.goals[g].hintWeight);
    }
}

} // namespace

TEST(BodyPoseTest, NewResetAndClearedPoses)
{
    BodyPose fresh;
    EXPECT_TRUE(IsNeutral(fresh.root));
    for (const BodyGoal& goal : fresh.goals)
    {
        EXPECT_TRUE(IsNeutral(goal.target));
        EXPECT_EQ(goal.translationWeight, 0.0f);
        EXPECT_EQ(goal.hintWeight, 0.0f);
    }
    EXPECT_TRUE(IsNeutral(fresh.firstExtremity.transform));

    const BodyPose before = FilledPose(0);
    BodyPose reset = before;
    BodyPose::ResetToIdentity(reset);
    EXPECT_TRUE(IsNeutral(reset.root));
    for (const BodyGoal& goal : reset.goals)
        EXPECT_TRUE(IsNeutral(goal.target));
    EXPECT_EQ(reset.values[51], 0.0f);
    EXPECT_EQ(reset.secondExtremity.values[19], 0.0f);
    EXPECT_EQ(reset.vectors[6].x, 0.0f);
    EXPECT_TRUE(Same(reset.firstExtremity.transform, before.firstExtremity.transform)) << "extremity transforms kept";
    ExpectKeptFields(reset, before);

    BodyPose cleared = before;
    BodyPose::ClearForAccumulation(cleared);
    for (const TRSTransform* t : {&cleared.root, &cleared.goals[0].target, &cleared.goals[3].target})
    {
        // A weighted sum of rotations has to start at zero, as the identity would add an extra 1
        // to w. Scale still starts at 1.
        EXPECT_EQ(t->rotation.w, 0.0f) << "zero rotation, not the identity";
        EXPECT_EQ(t->translation.x, 0.0f);
        EXPECT_EQ(t->scale.x, 1.0f);
    }
    EXPECT_EQ(cleared.values[0], 0.0f);
    EXPECT_EQ(cleared.firstExtremity.values[0], 0.0f);
    ExpectKeptFields(cleared, before);
}

TEST(BodyPoseTest, MaskedCopies)
{
    const BodyPose source = FilledPose(0);
    const BodyPose old = FilledPose(1000);
    BodyPoseMask full;
    BodyPoseMask::SetAll(full);

    BodyPose copy = old;
    BodyPose::CopyMasked(copy, source, full);
    EXPECT_TRUE(Same(copy.root, source.root));
    EXPECT_TRUE(Same(copy.goals[2].target, source.goals[2].target));
    EXPECT_EQ(copy.values[10], source.values[10]);
    ExpectKeptFields(copy, old);

    BodyPoseMask noRoot = full;
    BodyPoseMask::Set(noRoot, 0, false);
    copy = old;
    BodyPose::CopyMasked(copy, source, noRoot);
    // CopyMasked sets an excluded field to neutral instead of leaving it, so a mask also decides
    // what gets erased.
    EXPECT_TRUE(IsNeutral(copy.root)) << "neither the source's nor the old root";
    EXPECT_TRUE(Same(copy.goals[0].target, source.goals[0].target));
    EXPECT_EQ(std::memcmp(copy.values, source.values, sizeof(copy.values)), 0);
    ExpectKeptFields(copy, old);

    BodyPoseMask hand;
    BodyPoseMask::Set(hand, 57, true);
    copy = old;
    BodyPose::CopyMasked(copy, source, hand);
    EXPECT_EQ(std::memcmp(copy.firstExtremity.values, source.firstExtremity.values, 80), 0);
    for (int i = 0; i < 52; ++i)
        EXPECT_EQ(copy.values[i], 0.0f);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(copy.secondExtremity.values[i], 0.0f);
    EXPECT_TRUE(IsNeutral(copy.goals[1].target));
    EXPECT_EQ(copy.vectors[0].x, 0.0f);
    ExpectKeptFields(copy, old);

    // Value 51 and vector 6 alone (bits 52 and 65).
    BodyPoseMask some;
    // Value i sits at bit 1 + i and vector k at bit 59 + k. Value 50 and vector 5, the direct
    // neighbours, must be reset, which catches a shift by one.
    BodyPoseMask::Set(some, 52, true);
    BodyPoseMask::Set(some, 65, true);
    copy = old;
    BodyPose::ResetExcluded(copy, some);
    EXPECT_EQ(copy.values[51], old.values[51]);
    EXPECT_EQ(copy.values[50], 0.0f);
    EXPECT_EQ(copy.vectors[6].y, old.vectors[6].y);
    EXPECT_EQ(copy.vectors[5].y, 0.0f);
    EXPECT_TRUE(IsNeutral(copy.root));
}

TEST(BodyPoseMaskTest, BitsAndWords)
{
    BodyPoseMask mask;
    // Bit b lives in word b / 32 at position b % 32, so these two are positions 0 and 1 of word 2:
    // 1 + 2 = 3.
    BodyPoseMask::Set(mask, 64, true);
    BodyPoseMask::Set(mask, 65, true);
    EXPECT_EQ(mask.words[2], 3u);
    EXPECT_EQ(mask.words[0] | mask.words[1], 0u);
    mask.words[2] = 0xFFFFFFFFu;
    // The third word has room for bits 66 to 95, but they stand for no field; Test answers false
    // although the word has them set.
    EXPECT_FALSE(BodyPoseMask::Test(mask, 66));
    EXPECT_FALSE(BodyPoseMask::Test(mask, 95));
    BodyPoseMask::SetAll(mask);
    EXPECT_EQ(mask.words[0], 0xFFFFFFFFu);
    EXPECT_EQ(mask.words[1], 0xFFFFFFFFu);
    EXPECT_EQ(mask.words[2], 3u);
    BodyPoseMask feet;
    EXPECT_FALSE(BodyPoseMask::HasFootGoal0(feet));
    // Bit 54 is set before 53 to show that neither foot query answers for the other goal.
    BodyPoseMask::Set(feet, 54, true);
    EXPECT_FALSE(BodyPoseMask::HasFootGoal0(feet));
    EXPECT_TRUE(BodyPoseMask::HasFootGoal1(feet));
    BodyPoseMask::Set(feet, 53, true);
    EXPECT_TRUE(BodyPoseMask::HasFootGoal0(feet));
}
