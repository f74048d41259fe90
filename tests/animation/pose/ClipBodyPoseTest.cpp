/*
 * Tests how curve values become a body pose, first by plain lookup and then through the full
 * evaluation of a clip. Each channel word of a clip holds the index of a curve value, or -1 for
 * none, and MappedClip makes word w read value w so that expected results can be written as word
 * numbers. The lookup tests pin the word layout and the neutral fallback. The evaluation test
 * takes the plain lookup as its baseline and checks what loop correction, mirroring and the motion
 * frame change in it.
 */
#include "animation/pose/ClipBodyPose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{

// A new record starts with some flags set, so they are cleared here and each test turns on just
// what it needs. The channel indices stay at -1.
std::unique_ptr<ClipData> NewClip()
{
    auto clip = std::make_unique<ClipData>();
    for (uint8_t& f : clip->flags)
        f = 0;
    return clip;
}

// Every body channel word w reads curve value w; the motion words 0..6 read
// values that are not numbers, so reading them would show.
struct MappedClip
{
    std::unique_ptr<ClipData> clip = NewClip();
    std::vector<float> values;
    MappedClip() : values(ClipData::kChannelCount)
    {
        // Word 42 reads 0.42, for example. Words 0 to 6 are guarded twice: their index is -1, and
        // the value at the same position is a NaN that would spread into whatever used it.
        for (uint32_t w = 0; w < ClipData::kChannelCount; ++w)
        {
            clip->channelIndices[w] = w < 7 ? -1 : int32_t(w);
            values[w] = w < 7 ? std::numeric_limits<float>::quiet_NaN() : 0.01f * float(w);
        }
        // Small rotations read as quaternions with a large w.
        for (uint32_t set = 7; set < 42; set += 7)
            values[set + 6] = 1.0f;
    }
};

// The length must not be zero, since each component is divided by it.
Float4 Normalised(float x, float y, float z, float w)
{
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    return Float4{x / n, y / n, z / n, w / n};
}

void ExpectTransformNear(const TRSTransform& a, const TRSTransform& b, float tolerance)
{
    EXPECT_NEAR(a.translation.x, b.translation.x, tolerance);
    EXPECT_NEAR(a.translation.y, b.translation.y, tolerance);
    EXPECT_NEAR(a.translation.z, b.translation.z, tolerance);
    // q and -q are the same rotation, so the dot product of two equal rotations may be 1 or -1.
    // Scale is not compared.
    const float dot = a.rotation.x * b.rotation.x + a.rotation.y * b.rotation.y + a.rotation.z * b.rotation.z +
                      a.rotation.w * b.rotation.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, tolerance);
}

} // namespace

TEST(ClipBodyPoseTest, IndexWordsMapOntoThePose)
{
    MappedClip m;
    BodyPose pose;
    pose.goals[1].translationWeight = 0.25f;
    ClipData::BodyPoseFromValues(*m.clip, m.values.data(), pose);
    const float* v = m.values.data();
    auto expectTransform = [v](const TRSTransform& t, uint32_t w)
    {
        EXPECT_FLOAT_EQ(t.translation.x, v[w]);
        EXPECT_FLOAT_EQ(t.translation.y, v[w + 1]);
        EXPECT_FLOAT_EQ(t.translation.z, v[w + 2]);
        EXPECT_EQ(t.translation.w, 0.0f);
        const Float4 q = Normalised(v[w + 3], v[w + 4], v[w + 5], v[w + 6]);
        EXPECT_NEAR(t.rotation.x, q.x, 1e-6f);
        EXPECT_NEAR(t.rotation.w, q.w, 1e-6f);
    };
    // The words run without gaps: root at 7, goals at 14, 21, 28 and 35, values 42 to 93, the
    // extremities from 94 and 114, and seven vectors of three words from 134 to 154.
    expectTransform(pose.root, 7);
    EXPECT_EQ(pose.root.scale.x, 1.0f);
    for (uint32_t g = 0; g < 4; ++g)
        expectTransform(pose.goals[g].target, 14 + 7 * g);
    for (uint32_t i = 0; i < 52; ++i)
        EXPECT_EQ(pose.values[i], v[42 + i]);
    for (uint32_t i = 0; i < 20; ++i)
    {
        EXPECT_EQ(pose.firstExtremity.values[i], v[94 + i]);
        EXPECT_EQ(pose.secondExtremity.values[i], v[114 + i]);
    }
    for (uint32_t k = 0; k < 7; ++k)
    {
        EXPECT_EQ(pose.vectors[k].x, v[134 + 3 * k]);
        EXPECT_EQ(pose.vectors[k].z, v[136 + 3 * k]);
        EXPECT_EQ(pose.vectors[k].w, 0.0f);
    }
    EXPECT_EQ(pose.goals[1].translationWeight, 0.25f);

    // The second entry points read the same.
    BodyPose reference;
    ClipData::ReferenceBodyPoseFromValues(*m.clip, m.values.data(), reference);
    // The comparison stops before the goals because goal 1 of pose carries the preset weight 0.25,
    // which reference was not given.
    EXPECT_EQ(std::memcmp(&reference, &pose, offsetof(BodyPose, goals)), 0);
    EXPECT_EQ(std::memcmp(reference.values, pose.values, sizeof(pose.values)), 0);
    std::vector<FloatPair> pairs(ClipData::kChannelCount);
    // The second half of each pair is -5, a value found nowhere in pose, so reading the wrong half
    // would show.
    for (uint32_t w = 0; w < ClipData::kChannelCount; ++w)
        pairs[w] = FloatPair{m.values[w], -5.0f};
    BodyPose fromStart, referenceStart;
    fromStart.goals[1].translationWeight = referenceStart.goals[1].translationWeight = 0.25f;
    ClipData::BodyPoseFromStartValues(*m.clip, pairs.data(), fromStart);
    ClipData::ReferenceBodyPoseFromStart(*m.clip, pairs.data(), referenceStart);
    EXPECT_EQ(std::memcmp(&fromStart, &pose, sizeof(BodyPose)), 0);
    EXPECT_EQ(std::memcmp(&referenceStart, &pose, sizeof(BodyPose)), 0);
}

TEST(ClipBodyPoseTest, MissingChannelsReadAsNeutral)
{
    auto clip = NewClip();
    BodyPose pose;
    for (float& v : pose.values)
        v = 7.0f;
    pose.root.scale = Float3{3, 3, 3, 0};
    // With each index at -1 there is nothing to look up, so a pointer to a single float is enough.
    const float none = 0.0f;
    ClipData::BodyPoseFromValues(*clip, &none, pose);
    EXPECT_EQ(pose.root.rotation.w, 1.0f);
    EXPECT_EQ(pose.root.scale.x, 1.0f);
    EXPECT_EQ(pose.goals[3].target.translation.y, 0.0f);
    EXPECT_EQ(pose.values[30], 0.0f);
    EXPECT_EQ(pose.vectors[6].x, 0.0f);

    // Only x, y, z of the root rotation animated: w reads 1 and the result is unit.
    clip->channelIndices[10] = 0;
    clip->channelIndices[11] = 1;
    clip->channelIndices[12] = 2;
    const float xyz[3] = {0.3f, 0.0f, 0.4f};
    ClipData::BodyPoseFromValues(*clip, xyz, pose);
    // The root's words start at 7, so 10 to 12 are its rotation x, y and z, while word 13 stays at
    // -1. The length is sqrt(0.09 + 0.16 + 1) = 1.118, which gives x = 0.268 and w = 0.894.
    const Float4 q = Normalised(0.3f, 0.0f, 0.4f, 1.0f);
    EXPECT_NEAR(pose.root.rotation.x, q.x, 1e-6f);
    EXPECT_NEAR(pose.root.rotation.z, q.z, 1e-6f);
    EXPECT_NEAR(pose.root.rotation.w, q.w, 1e-6f);
}

TEST(ClipBodyPoseTest, EvaluatedPoseIsLoopCorrectedMirroredAndInTheMotionFrame)
{
    MappedClip m;
    ClipData& clip = *m.clip;
    clip.startTime = 0.0f;
    clip.stopTime = 1.0f;
    clip.flags[ClipData::kLoops] = 1;
    clip.flags[ClipData::kLoopBlend] = 1;
    // A loop correction that would show at any u above 0.
    for (float& v : clip.referencePose.values)
        v = 10.0f;
    clip.referencePose.goals[0].target.translation = Float3{1, 0, 0, 0};

    RootMotionState state;
    RootMotionState::Reset(state);
    state.bodyTransform.translation = Float3{0, 1, 0, 0};
    state.bodyTransform.rotation = Normalised(0, 0.6f, 0, 0.8f);

    BodyPose sampled;
    ClipData::BodyPoseFromValues(clip, m.values.data(), sampled);

    ClipTimeInput time;
    time.currentTime = 0.0f;
    BodyPose pose;
    EvaluateClipBodyPose(clip, time, m.values.data(), state, pose);
    EXPECT_EQ(std::memcmp(pose.values, sampled.values, sizeof(pose.values)), 0) << "u = 0 adds no correction";
    // The root comes from the state's body transform and not from the clip's root channels; the
    // goals are then carried along by that same transform.
    EXPECT_EQ(std::memcmp(&pose.root, &state.bodyTransform, sizeof(TRSTransform)), 0);
    for (uint32_t g = 0; g < 4; ++g)
        ExpectTransformNear(pose.goals[g].target, ComposeTransforms(state.bodyTransform, sampled.goals[g].target),
                            1e-5f);

    // Half way through the cycle, half the correction.
    time.currentTime = 0.5f;
    EvaluateClipBodyPose(clip, time, m.values.data(), state, pose);
    // The reference value 10 is weighted by u = 0.5, so 5 is added to the sampled 0.45.
    EXPECT_NEAR(pose.values[3], sampled.values[3] + 5.0f, 1e-5f);

    // The clip's flag and the request cancel; either alone mirrors.
    time.currentTime = 0.0f;
    clip.flags[ClipData::kMirror] = 1;
    time.mirror = 1;
    EvaluateClipBodyPose(clip, time, m.values.data(), state, pose);
    EXPECT_EQ(std::memcmp(pose.values, sampled.values, sizeof(pose.values)), 0);
    time.mirror = 0;
    EvaluateClipBodyPose(clip, time, m.values.data(), state, pose);
    // Mirroring exchanges values 18 and 26, read from words 60 and 68, so 0.68 is expected here.
    // The extremities trade their 20 values as a block of 80 bytes.
    EXPECT_EQ(pose.values[18], sampled.values[26]);
    EXPECT_EQ(std::memcmp(pose.firstExtremity.values, sampled.secondExtremity.values, 80), 0);
}
