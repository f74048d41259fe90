#include "animation/pose/BodyPose.h"

#include <cstring>

namespace
{

void SetNeutral(TRSTransform& transform)
{
    transform = TRSTransform{};
}

// Translation 0, rotation all zero, unit scale: the start of a weighted sum.
void SetAccumulationStart(TRSTransform& transform)
{
    transform.translation = Float3{};
    transform.rotation = Float4{0.0f, 0.0f, 0.0f, 0.0f};
    transform.scale = kIdentityScale;
}

void ClearValues(BodyPose& pose)
{
    std::memset(pose.values, 0, sizeof(pose.values));
    std::memset(pose.firstExtremity.values, 0, sizeof(pose.firstExtremity.values));
    std::memset(pose.secondExtremity.values, 0, sizeof(pose.secondExtremity.values));
    for (Float3& v : pose.vectors)
        v = Float3{};
}

// Bits first .. first + count - 1 of the mask as one word (count at most 32).
uint64_t MaskBits(const BodyPoseMask& mask, uint32_t first, uint32_t count)
{
    const uint64_t low = uint64_t(mask.words[0]) | (uint64_t(mask.words[1]) << 32);
    const uint64_t bits = first < 64 ? (low >> first) | (first == 0 ? 0 : uint64_t(mask.words[2]) << (64 - first))
                                     : uint64_t(mask.words[2]) >> (first - 64);
    return count >= 64 ? bits : bits & ((uint64_t(1) << count) - 1);
}

// Each part from the source where selected (when source is not null), neutral otherwise.
void ApplyMask(BodyPose& destination, const BodyPose* source, const BodyPoseMask& mask)
{
    if (!BodyPoseMask::Test(mask, BodyPoseMask::kRootBit))
        SetNeutral(destination.root);
    else if (source)
        destination.root = source->root;

    const uint64_t valueBits = MaskBits(mask, BodyPoseMask::kFirstValueBit, BodyPose::kValueCount);
    for (uint32_t i = 0; i < BodyPose::kValueCount; ++i)
    {
        const bool selected = ((valueBits >> i) & 1) != 0;
        destination.values[i] = selected ? (source ? source->values[i] : destination.values[i]) : 0.0f;
    }
    for (uint32_t g = 0; g < BodyPose::kGoalCount; ++g)
    {
        if (!BodyPoseMask::Test(mask, BodyPoseMask::kFirstGoalBit + g))
            SetNeutral(destination.goals[g].target);
        else if (source)
            destination.goals[g].target = source->goals[g].target;
    }
    ExtremityPose* extremities[2] = {&destination.firstExtremity, &destination.secondExtremity};
    const ExtremityPose* sources[2] = {source ? &source->firstExtremity : nullptr,
                                       source ? &source->secondExtremity : nullptr};
    for (uint32_t e = 0; e < 2; ++e)
    {
        if (!BodyPoseMask::Test(mask, BodyPoseMask::kFirstExtremityBit + e))
            std::memset(extremities[e]->values, 0, sizeof(extremities[e]->values));
        else if (source)
            ExtremityPose::CopyValues(*extremities[e], *sources[e]);
    }
    for (uint32_t v = 0; v < BodyPose::kVectorCount; ++v)
    {
        if (!BodyPoseMask::Test(mask, BodyPoseMask::kFirstVectorBit + v))
            destination.vectors[v] = Float3{};
        else if (source)
            destination.vectors[v] = source->vectors[v];
    }
}

} // namespace

void ExtremityPose::CopyValues(ExtremityPose& destination, const ExtremityPose& source)
{
    std::memcpy(destination.values, source.values, sizeof(destination.values));
}

void BodyPose::ResetToIdentity(BodyPose& pose)
{
    SetNeutral(pose.root);
    for (BodyGoal& goal : pose.goals)
        SetNeutral(goal.target);
    ClearValues(pose);
}

void BodyPose::ClearForAccumulation(BodyPose& pose)
{
    SetAccumulationStart(pose.root);
    for (BodyGoal& goal : pose.goals)
        SetAccumulationStart(goal.target);
    ClearValues(pose);
}

void BodyPose::Copy(BodyPose& destination, const BodyPose& source, bool keepTransforms)
{
    std::memcpy(destination.values, source.values, sizeof(destination.values));
    ExtremityPose::CopyValues(destination.firstExtremity, source.firstExtremity);
    ExtremityPose::CopyValues(destination.secondExtremity, source.secondExtremity);
    for (uint32_t v = 0; v < kVectorCount; ++v)
        destination.vectors[v] = source.vectors[v];
    if (keepTransforms)
        return;
    destination.root = source.root;
    for (uint32_t g = 0; g < kGoalCount; ++g)
        destination.goals[g].target = source.goals[g].target;
}

void BodyPose::CopyMasked(BodyPose& destination, const BodyPose& source, const BodyPoseMask& mask)
{
    if (BodyPoseMask::IsFull(mask))
        Copy(destination, source, false);
    else
        ApplyMask(destination, &source, mask);
}

void BodyPose::ResetExcluded(BodyPose& pose, const BodyPoseMask& mask)
{
    ApplyMask(pose, nullptr, mask);
}
