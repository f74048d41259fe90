/*
 * Derives a humanoid's bone frames, limits, lengths and bone records from its bone mapping and one
 * global pose. SetUpHumanoidAxes walks the body slots and SetUpHandAxes the phalanges; both only
 * choose a reference node and a factor, and SetUpNodeAxes turns these into axes stored in the
 * skeleton. SetUpBoneRecords sizes its records by the axes' lengths, so it belongs after the axes.
 * A negative node index means an unmapped bone throughout, and such bones are skipped or their
 * share is passed on. Twist sharing stands apart: it works on a pair of poses and takes its shares
 * from the description's tuning values.
 */
#include "animation/humanoid/HumanoidSetup.h"

#include "animation/humanoid/AxesLimits.h"
#include "animation/humanoid/HumanoidConstants.h"
#include "animation/humanoid/HumanoidMath.h"
#include "animation/pose/PoseConversions.h"
#include "core/log/LogMessage.h"

#include <cmath>
#include <initializer_list>

using namespace humanoidmath;

namespace
{
// The caller must filter out hint 0, which stands for no hint: here it would fall into the default
// case and read as backward.
Float4 HintAxis(int32_t hint)
{
    switch (hint)
    {
    case 1:
        return Float4{1, 0, 0, 0};
    case 2:
        return Float4{0, 1, 0, 0};
    case 3:
        return Float4{0, 0, 1, 0};
    case -1:
        return Float4{kAxisHintDown[0], kAxisHintDown[1], kAxisHintDown[2], 0};
    case -2:
        return Float4{kAxisHintFirstSide[0], kAxisHintFirstSide[1], kAxisHintFirstSide[2], 0};
    default:
        return Float4{kAxisHintBackward[0], kAxisHintBackward[1], kAxisHintBackward[2], 0};
    }
}

// The order of the list is the order of preference: {8, 9} gives 9 only when 8 is unmapped, and -1
// when neither has a node.
inline int32_t FirstMapped(const HumanoidDescription& h, std::initializer_list<int32_t> bones)
{
    for (int32_t bone : bones)
        if (h.boneNodes[bone] >= 0)
            return bone;
    return -1;
}
} // namespace

int32_t* HandNodeBlock::Create(BlobAllocator& allocator)
{
    return CreateHandBlock(allocator);
}

// The fill is -1 and not 0 because 0 is a valid node index; SetUpHandAxes skips negative entries.
// The block must hold kHumanoidHandBoneCount entries.
void HandNodeBlock::Reset(int32_t* block)
{
    for (int32_t i = 0; i < kHumanoidHandBoneCount; ++i)
        block[i] = -1;
}

// Builds an orthonormal frame for the bone in the global pose's space, x along the bone, then
// stores it relative to the node (postRotation) and to its parent (preRotation). The node must be
// a valid index, since only its axes index is checked; a node without axes is left alone. With
// keepSides false the settings are mirrored for the other side.
void SetUpNodeAxes(Skeleton& skeleton, const SkeletonPose& global, const AxesSlotSettings& settings,
                   int32_t node, int32_t referenceNode, bool keepSides, float factor)
{
    const int32_t index = skeleton.nodes[uint32_t(node)].axes;
    if (index < 0 || uint32_t(index) >= skeleton.axesCount)
        return;
    SkeletonAxes& axes = skeleton.axes[uint32_t(index)];
    const Float4 g = global.transforms[uint32_t(node)].rotation;
    const Float4 t = Position(global, node);
    const int32_t parent = Parent(skeleton, node);
    // A root node has no parent frame, so its preRotation is taken relative to the identity.
    const Float4 p = parent >= 0 ? global.transforms[uint32_t(parent)].rotation : kIdentityRotation;

    const float* lo = settings.lowerLimits;
    const float* hi = settings.upperLimits;
    axes.lowerLimits = Float4{lo[0] * kAxesDegreesToRadians, lo[1] * kAxesDegreesToRadians,
                              lo[2] * kAxesDegreesToRadians, 0.0f};
    axes.upperLimits = Float4{hi[0] * kAxesDegreesToRadians, hi[1] * kAxesDegreesToRadians,
                              hi[2] * kAxesDegreesToRadians, 0.0f};
    axes.sign = Float4{settings.sign[0], settings.sign[1], settings.sign[2], 0.0f};
    Float4 offset{settings.preRotation[0], settings.preRotation[1], settings.preRotation[2],
                  settings.preRotation[3]};
    // Negating y and z of a quaternion mirrors its rotation across the plane x = 0, so one table
    // entry can serve both sides. The signs of the first and third angles flip with it, while the
    // limits stay as they are.
    if (!keepSides)
    {
        axes.sign = Mul(axes.sign, Float4{kAxesSignMirror[0], kAxesSignMirror[1], kAxesSignMirror[2], 0.0f});
        offset = Mul(offset, Float4{kAxesOffsetMirror[0], kAxesOffsetMirror[1], kAxesOffsetMirror[2],
                                    kAxesOffsetMirror[3]});
    }
    axes.kind = settings.kind;
    float length = 1.0f;

    // These are the fallback axes: a bone with neither a usable reference nor a usable hint keeps
    // the global axes and a length of 1 before the factor.
    Float4 x{1, 0, 0, 0}, y{0, 1, 0, 0}, z{0, 0, 1, 0};
    const Float4 d{settings.referenceDirection[0], settings.referenceDirection[1],
                   settings.referenceDirection[2], 0};
    if (referenceNode >= 0)
    {
        // A negative factor turns the vector round, so that a bone can aim away from its
        // reference. With the neck at height 1.5, the head at 1.6 and a factor of -1, v is (0,
        // 0.1, 0), upward out of the head.
        const Float4 v = Scale(Sub(Position(global, referenceNode), t), factor);
        const float vLength = Length(v);
        // Both checks guard the divisions below: the first against a reference at the node's own
        // position, the second against a bone parallel to d, for which d cross x has no direction.
        if (vLength > kAxesDirectionThreshold && Length(Cross(d, v)) > kAxesDirectionThreshold)
        {
            x = Scale(v, 1.0f / vLength);
            // Makes z the part of d at right angles to the bone. For d = (0, 0, 1) and x = (0, 1,
            // 0), y becomes (-1, 0, 0) and z comes out as (0, 0, 1), which is d itself.
            const Float4 across = Cross(d, x);
            y = Scale(across, 1.0f / Length(across));
            z = Cross(x, y);
            length = vLength;
        }
    }
    // A hint replaces the direction found from the reference but not the length, so this has to
    // come after the reference step. A hint parallel to d is ignored and the earlier axes stand.
    if (settings.axisHint != 0)
    {
        const Float4 a = HintAxis(settings.axisHint);
        const Float4 across = Cross(d, a);
        const float acrossLength = Length(across);
        if (acrossLength > kAxesDirectionThreshold)
        {
            x = a;
            y = Scale(across, 1.0f / acrossLength);
            z = Cross(a, y);
        }
    }
    // Without a reference the factor alone is the length: 0.05 for the unreferenced slots, or the
    // node's height for a foot. The absolute value keeps the length positive when the factor only
    // reverses the direction.
    axes.length = std::fabs(factor) * length;

    const Float4 basis = QuaternionFromBasis(x, y, z);
    // The node's global rotation times postRotation gives the basis back.
    axes.postRotation = NormalizeQuaternion(Multiply(Conjugate(g), basis));
    // With an identity offset, the inverse of preRotation times the node's local rotation in this
    // pose times postRotation is the identity, so the given pose is the zero of the bone's angles.
    // Any other offset moves that zero.
    axes.preRotation = NormalizeQuaternion(Multiply(Multiply(Conjugate(p), offset), basis));
}

// The description must have a skeleton, while a default pose is optional. Settings are looked up
// by slot, left and right separately, so the body bones never need mirroring and keepSides is
// passed as true.
void SetUpHumanoidAxes(HumanoidDescription& humanoid, const SkeletonPose& global)
{
    // The root is reset first, and both the centre and the body rotation are computed before
    // either is stored, so neither calculation can see a stale or half-written root.
    humanoid.rootTransform = TRSTransform{};
    const Float4 centre = HumanoidDescription::ComputeCentreOfMass(humanoid, global);
    const Float4 body = HumanoidDescription::ComputeBodyRotation(humanoid, global);
    humanoid.rootTransform.translation = ToFloat3(centre);
    humanoid.rootTransform.rotation = body;
    humanoid.tuning[0] = centre.y;

    Skeleton& skeleton = *humanoid.skeleton.Get();
    // The default pose holds local transforms, so the global pose is converted before it is
    // stored.
    if (SkeletonPose* defaults = humanoid.defaultPose.Get())
        ComputeLocalPose(skeleton, global, *defaults);

    for (int32_t slot = 0; slot < kHumanoidBoneCount; ++slot)
    {
        const int32_t node = humanoid.boneNodes[slot];
        if (node < 0)
            continue;
        int32_t reference = -1;
        float factor = 1.0f;
        // Picks the slot each bone aims at and the factor for it. If the chosen slot turns out to
        // be unmapped, referenceNode becomes -1 and SetUpNodeAxes falls back to its hint or the
        // global axes.
        switch (slot)
        {
        case 0:
            reference = 7;
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            reference = slot + 2;
            break;
        case 5:
        case 6:
            // A foot has no reference slot; its height in the pose becomes its length, so a foot
            // at y = 0.08 gets 0.08.
            factor = global.transforms[uint32_t(node)].translation.y;
            break;
        case 7:
            // Skips over missing bones up the trunk: 8, then 9, then 10.
            reference = FirstMapped(humanoid, {8, 9});
            reference = reference < 0 ? 10 : reference;
            break;
        case 8:
            reference = FirstMapped(humanoid, {9});
            reference = reference < 0 ? 10 : reference;
            break;
        case 9:
            reference = 10;
            break;
        case 10:
            // Nothing lies beyond the head to aim at, so it looks back at the nearest mapped bone
            // below it, and the negative factors turn the direction outward again.
            if (humanoid.boneNodes[9] >= 0)
                reference = 9, factor = kHeadFromNeckFactor;
            else if (humanoid.boneNodes[8] >= 0)
                reference = 8, factor = kAwayFromParentFactor;
            else
                reference = 7, factor = kHeadFromSpineFactor;
            break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
            reference = slot + 2;
            break;
        case 17:
        case 18:
            reference = slot - 2;
            factor = kAwayFromParentFactor;
            break;
        case 19:
        case 20:
            reference = slot - 14;
            factor = kToeReferenceFactor;
            break;
        default:
            factor = kUnreferencedLengthFactor;
            break;
        }
        const int32_t referenceNode = reference >= 0 ? humanoid.boneNodes[reference] : -1;
        SetUpNodeAxes(skeleton, global, GetSlotAxesSettings(slot), node, referenceNode, true, factor);
    }
}

// Each limb takes two calls, the end pair before the upper one, such as 15-17 before 13-15. Both
// name the middle joint, so the second call gets the poses as the first left them; keep this
// order.
void DistributeLimbTwist(const HumanoidDescription& humanoid, SkeletonPose& a, SkeletonPose& b)
{
    const float upperArm = humanoid.tuning[1], forearm = humanoid.tuning[2];
    const float upperLeg = humanoid.tuning[3], lowerLeg = humanoid.tuning[4];
    const struct
    {
        int32_t parent, child;
        float share;
    } calls[] = {{15, 17, forearm}, {13, 15, upperArm}, {16, 18, forearm}, {14, 16, upperArm},
                 {3, 5, lowerLeg},  {1, 3, upperLeg},   {4, 6, lowerLeg},  {2, 4, upperLeg}};
    for (const auto& call : calls)
        HumanoidDescription::ShareTwist(humanoid, a, b, call.parent, call.child, call.share);
}

// Moves the weight of each unmapped optional bone to a neighbour, so the total stays the same
// apart from rounding. The giver is set to 0, so a second run changes nothing.
void HumanoidDescription::RedistributeWeights(HumanoidDescription& description)
{
    auto give = [&](int32_t from, int32_t to)
    {
        if (description.boneNodes[from] >= 0)
            return;
        description.massWeights[to] =
            float(double(description.massWeights[to]) + double(description.massWeights[from]));
        description.massWeights[from] = 0.0f;
    };
    // The gifts to 8 must come before 8 gives to 7. With 9 and 8 unmapped and weights of 0.02, 0.1
    // and 0.1 on 9, 8 and 7, slot 8 first grows to 0.12 and slot 7 then ends at 0.22; in the other
    // order 0.02 would be stranded on an unmapped bone.
    give(9, 8);
    give(11, 8);
    give(12, 8);
    give(8, 7);
    give(19, 5);
    give(20, 6);
}

// The hand settings are looked up by finger bone alone, the same for both hands, so the caller
// tells the sides apart through keepSides.
void HumanoidDescription::SetUpHandAxes(const int32_t* hand, const SkeletonPose& global, Skeleton& skeleton,
                                        bool keepSides)
{
    for (int32_t finger = 0; finger < kHumanoidFingerCount; ++finger)
        for (int32_t phalanx = 0; phalanx < kHumanoidPhalanxCount; ++phalanx)
        {
            const int32_t bone = finger * kHumanoidPhalanxCount + phalanx;
            const int32_t node = hand[bone];
            if (node < 0)
                continue;
            int32_t reference = -1;
            float factor = kPhalanxNextFactor;
            // The tests on phalanx keep both neighbours within the same finger. The last phalanx,
            // or one whose next is unmapped, points away from the previous one, which keeps the
            // direction along the finger. A phalanx with neither neighbour gets no reference, and
            // its length is then 1.
            if (phalanx < 2 && hand[bone + 1] >= 0)
                reference = hand[bone + 1];
            else if (phalanx > 0 && hand[bone - 1] >= 0)
            {
                reference = hand[bone - 1];
                factor = kPhalanxPreviousFactor;
            }
            SetUpNodeAxes(skeleton, global, GetHandSlotAxesSettings(bone), node, reference, keepSides,
                          factor);
        }
}

namespace
{
// How a bone group's record is filled: which widths size it and the words.
enum class Sizes
{
    // Leaves the y and z scale already in the record.
    None,
    HipWidth,
    ShoulderWidth,
    Length,
    ShoulderWidthAndLength
};
struct BoneRecordGroup
{
    int32_t kind;
    Sizes sizes;
    // Multiply the measures chosen by sizes, the first for scale y and the second for scale z: a
    // hip width of 0.4 with {0.6, 0.4} gives 0.24 and 0.16.
    float sizeFactors[2];
    int32_t modes[3];
    // When false, the record's values stay as they were and floats is not read.
    bool setsFloats;
    float floats[4];
};
// The record words by bone; no kernel of ours reads them back, the animator's
// physics helpers do.
constexpr BoneRecordGroup kBoneRecordGroups[kHumanoidBoneCount] = {
    {1, Sizes::HipWidth, {0.6f, 0.4f}, {0, 0, 0}, false, {}},
    {4, Sizes::Length, {0.15f, 0.15f}, {2, 2, 2}, true, {0.3f, 0.3f, 0.3f, 0.3f}},
    {4, Sizes::Length, {0.15f, 0.15f}, {2, 2, 2}, true, {0.3f, 0.3f, 0.3f, 0.3f}},
    {4, Sizes::Length, {0.12f, 0.12f}, {2, 1, 2}, true, {0.0f, 0.5f, 0.0f, 0.5f}},
    {4, Sizes::Length, {0.12f, 0.12f}, {2, 1, 2}, true, {0.0f, 0.5f, 0.0f, 0.5f}},
    {1, Sizes::ShoulderWidthAndLength, {0.25f, 0.4f}, {2, 2, 2}, true, {0.4f, 0.4f, 0.4f, 0.4f}},
    {1, Sizes::ShoulderWidthAndLength, {0.25f, 0.4f}, {2, 2, 2}, true, {0.4f, 0.4f, 0.4f, 0.4f}},
    {2, Sizes::HipWidth, {0.9f, 0.6f}, {2, 2, 2}, true, {0.5f, 0.25f, 0.25f, 0.25f}},
    {1, Sizes::ShoulderWidth, {0.7f, 0.5f}, {2, 2, 2}, true, {0.5f, 0.25f, 0.25f, 0.25f}},
    {2, Sizes::Length, {0.3f, 0.3f}, {2, 2, 2}, true, {0.4f, 0.4f, 0.4f, 0.4f}},
    {2, Sizes::ShoulderWidth, {0.45f, 0.5f}, {2, 2, 2}, true, {0.4f, 0.4f, 0.4f, 0.4f}},
    {0, Sizes::ShoulderWidth, {0.2f, 0.2f}, {0, 0, 0}, false, {}},
    {0, Sizes::ShoulderWidth, {0.2f, 0.2f}, {0, 0, 0}, false, {}},
    {4, Sizes::Length, {0.2f, 0.2f}, {2, 2, 2}, true, {0.3f, 0.3f, 0.3f, 0.3f}},
    {4, Sizes::Length, {0.2f, 0.2f}, {2, 2, 2}, true, {0.3f, 0.3f, 0.3f, 0.3f}},
    {4, Sizes::Length, {0.15f, 0.15f}, {2, 1, 2}, true, {0.5f, 0.0f, 0.5f, 0.5f}},
    {4, Sizes::Length, {0.15f, 0.15f}, {2, 1, 2}, true, {0.0f, 0.5f, 0.5f, 0.5f}},
    {1, Sizes::Length, {0.5f, 0.25f}, {2, 2, 2}, true, {0.4f, 0.4f, 0.4f, 0.4f}},
    {1, Sizes::Length, {0.5f, 0.25f}, {2, 2, 2}, true, {0.4f, 0.4f, 0.4f, 0.4f}},
    {0, Sizes::ShoulderWidthAndLength, {0.2f, 0.3f}, {0, 0, 0}, false, {}},
    {0, Sizes::ShoulderWidthAndLength, {0.2f, 0.3f}, {0, 0, 0}, false, {}},
    {0, Sizes::None, {0, 0}, {0, 0, 0}, false, {}},
    {0, Sizes::None, {0, 0}, {0, 0, 0}, false, {}},
    {0, Sizes::None, {0, 0}, {0, 0, 0}, false, {}}};

// An unmapped bone gives the same result as two bones at one point, 1e-5, so widths are never
// exactly 0.
float GuardedDistance(const SkeletonPose& pose, int32_t a, int32_t b)
{
    if (a < 0 || b < 0)
        return std::sqrt(kBoneRecordWidthGuard);
    const Float4 d = Sub(Position(pose, a), Position(pose, b));
    return std::sqrt(Dot3(d, d) + kBoneRecordWidthGuard);
}
} // namespace

// Packs the records without gaps in bone order: if only bones 0, 2 and 3 are mapped, they take
// records 0, 1 and 2. An index is written only for a bone that gets a record; the other entries
// keep their former values.
void HumanoidDescription::SetUpBoneRecords(HumanoidDescription& description, const SkeletonPose& global)
{
    const int32_t* bones = description.boneNodes;
    const float hipWidth = GuardedDistance(global, bones[1], bones[2]);
    const float shoulderWidth = GuardedDistance(global, bones[13], bones[14]);
    HumanoidBoneRecord* records = description.boneRecords.begin();
    // A missing array counts as capacity 0, so the check in the loop also covers the null pointer.
    const uint32_t capacity = records ? description.boneRecords.count : 0;
    uint32_t next = 0;
    bool reported = false;
    for (int32_t bone = 0; bone < kHumanoidBoneCount; ++bone)
    {
        if (bones[bone] < 0)
            continue;
        // The array was sized by whoever created the description: the bones
        // beyond it get no record instead of writing past its end.
        if (next >= capacity)
        {
            if (!reported)
                LogMessage(
                    "The humanoid description has fewer bone records than mapped bones; the remaining bones "
                    "get none",
                    0, __FILE__, kBoneRecordsExhaustedLine, 1);
            reported = true;
            continue;
        }
        description.boneRecordIndices[bone] = int32_t(next);
        HumanoidBoneRecord& record = records[next++];
        const float length = GetBoneAxes(description, bone).length;
        const BoneRecordGroup& group = kBoneRecordGroups[bone];
        record.transform.scale.x = length;
        // Half the length along x puts the record's centre midway along the bone: a length of 0.4
        // gives a scale x of 0.4 and an offset of 0.2.
        record.transform.translation.x = kBoneRecordTranslationFactor * length;
        record.kind = group.kind;
        float first = 0.0f, second = 0.0f;
        switch (group.sizes)
        {
        case Sizes::None:
            first = record.transform.scale.y;
            second = record.transform.scale.z;
            break;
        case Sizes::HipWidth:
            first = hipWidth * group.sizeFactors[0];
            second = hipWidth * group.sizeFactors[1];
            break;
        case Sizes::ShoulderWidth:
            first = shoulderWidth * group.sizeFactors[0];
            second = shoulderWidth * group.sizeFactors[1];
            break;
        case Sizes::Length:
            first = length * group.sizeFactors[0];
            second = length * group.sizeFactors[1];
            break;
        case Sizes::ShoulderWidthAndLength:
            first = shoulderWidth * group.sizeFactors[0];
            second = length * group.sizeFactors[1];
            break;
        }
        record.transform.scale.y = first;
        record.transform.scale.z = second;
        for (int32_t i = 0; i < 3; ++i)
            record.modes[i] = group.modes[i];
        if (group.setsFloats)
            for (int32_t i = 0; i < 4; ++i)
                record.values[i] = group.floats[i];
    }
}
