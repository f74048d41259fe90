/*
 * Turns a clip's evaluated curve values into a full body pose by looking up each pose channel in
 * the clip's index table. One templated reader holds the channel layout, and the entry points
 * differ just in where a value comes from: a plain float array or the first float of a start/stop
 * pair. EvaluateClipBodyPose adds the work of a step: loop correction, mirroring and the root
 * taken from the motion state. ExtractClipRootMotion has to fill that state for the same step
 * beforehand.
 */
#include "animation/pose/ClipBodyPose.h"

#include "animation/pose/PoseSimd.h"

namespace
{

// Index words of the body pose's channels.
constexpr uint32_t kRootWord = 7;
constexpr uint32_t kFirstGoalWord = 14;
constexpr uint32_t kFirstValueWord = 42;
constexpr uint32_t kFirstExtremityWord = 94;
constexpr uint32_t kSecondExtremityWord = 114;
constexpr uint32_t kFirstVectorWord = 134;
// Ties the table layout to the pose's own counts: 14 + 7 x 4 goals = 42, 42 + 52 values = 94, 114
// + 20 = 134 and 134 + 3 x 7 = 155. A count that changes without its words moving stops the build.
static_assert(kFirstGoalWord + 7 * BodyPose::kGoalCount == kFirstValueWord);
static_assert(kFirstValueWord + BodyPose::kValueCount == kFirstExtremityWord);
static_assert(kSecondExtremityWord + ExtremityPose::kValueCount == kFirstVectorWord);
static_assert(kFirstVectorWord + 3 * BodyPose::kVectorCount == ClipData::kChannelCount);

// The transform of seven words; the scale is left to the caller.
template <class Read> void ReadTransform(TRSTransform& t, const ClipData& clip, uint32_t word, Read read)
{
    float v[7];
    for (uint32_t k = 0; k < 7; ++k)
    {
        const int32_t index = clip.channelIndices[word + k];
        // The -1 test comes before the cast, because -1 as an unsigned index would lie far outside
        // the values. With all seven words missing the result is the identity.
        v[k] = index == -1 ? (k == 6 ? 1.0f : 0.0f) : read(uint32_t(index));
    }
    t.translation = Float3{v[0], v[1], v[2], 0.0f};
    posesimd::Store(t.rotation, posesimd::Normalize(_mm_setr_ps(v[3], v[4], v[5], v[6])));
}

template <class Read> void ReadFloats(float* out, uint32_t count, const ClipData& clip, uint32_t word, Read read)
{
    for (uint32_t k = 0; k < count; ++k)
    {
        const int32_t index = clip.channelIndices[word + k];
        out[k] = index == -1 ? 0.0f : read(uint32_t(index));
    }
}

// The channel indices were checked against the clip's curve count when the clip
// data was read, so every index named here lies inside the values.
template <class Read> void ReadBodyPose(const ClipData& clip, BodyPose& pose, Read read)
{
    ReadTransform(pose.root, clip, kRootWord, read);
    pose.root.scale = kIdentityScale;
    for (uint32_t g = 0; g < BodyPose::kGoalCount; ++g)
        ReadTransform(pose.goals[g].target, clip, kFirstGoalWord + 7 * g, read);
    ReadFloats(pose.values, BodyPose::kValueCount, clip, kFirstValueWord, read);
    ReadFloats(pose.firstExtremity.values, ExtremityPose::kValueCount, clip, kFirstExtremityWord, read);
    ReadFloats(pose.secondExtremity.values, ExtremityPose::kValueCount, clip, kSecondExtremityWord, read);
    for (uint32_t v = 0; v < BodyPose::kVectorCount; ++v)
    {
        float xyz[3];
        ReadFloats(xyz, 3, clip, kFirstVectorWord + 3 * v, read);
        pose.vectors[v] = Float3{xyz[0], xyz[1], xyz[2], 0.0f};
    }
}

} // namespace

void ClipData::BodyPoseFromValues(const ClipData& clip, const float* values, BodyPose& pose)
{
    ReadBodyPose(clip, pose, [values](uint32_t i) { return values[i]; });
}

void ClipData::ReferenceBodyPoseFromValues(const ClipData& clip, const float* values, BodyPose& pose)
{
    BodyPoseFromValues(clip, values, pose);
}

void ClipData::BodyPoseFromStartValues(const ClipData& clip, const FloatPair* pairs, BodyPose& pose)
{
    ReadBodyPose(clip, pose, [pairs](uint32_t i) { return pairs[i].first; });
}

void ClipData::ReferenceBodyPoseFromStart(const ClipData& clip, const FloatPair* pairs, BodyPose& pose)
{
    BodyPoseFromStartValues(clip, pairs, pose);
}

void EvaluateClipBodyPose(const ClipData& clip, const ClipTimeInput& time, const float* values,
                          const RootMotionState& state, BodyPose& pose)
{
    float u = 0.0f;
    int32_t cycles = 0;
    NormalizeClipTime(time.currentTime, clip.startTime, clip.stopTime, clip.cycleOffset + time.cycleOffset,
                      clip.flags[ClipData::kLoops] != 0, time.speed, u, cycles, time.currentTime < 0.0f);
    // A mirror request on a clip that is itself flagged as mirrored cancels out.
    const bool mirror = (clip.flags[ClipData::kMirror] != 0) != (time.mirror != 0);

    ClipData::BodyPoseFromValues(clip, values, pose);
    if (clip.flags[ClipData::kLoops] && clip.flags[ClipData::kLoopBlend])
    {
        BodyPose correction;
        BodyPose::Scale(correction, clip.referencePose, u);
        BodyPose::Compose(pose, pose, correction);
    }
    if (mirror)
        BodyPose::Mirror(pose);

    // Replaces the root sampled above. This has to follow the mirroring, since the state's body
    // transform was already mirrored during extraction, and precede the loop, which carries the
    // goals from body space through the new root.
    pose.root = state.bodyTransform;
    for (BodyGoal& goal : pose.goals)
        goal.target = ComposeTransforms(pose.root, goal.target);
}
