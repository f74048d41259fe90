/*
 * Resets, copies and masks body poses. The resets write a whole pose to neutral or to the start of
 * a weighted sum, and the masked operations share ApplyMask, which replaces branches by SSE bit
 * masks: a selected lane passes through and an excluded one becomes neutral. Look-at fields, goal
 * weights and hints, and the extremities' transforms and further floats are left as they are
 * throughout.
 */
#include "animation/pose/BodyPose.h"

#include <cstring>
#include <emmintrin.h>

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

// Shared by both resets, because zero is the neutral value as well as the start of a sum for these
// parts.
void ClearValues(BodyPose& pose)
{
    std::memset(pose.values, 0, sizeof(pose.values));
    std::memset(pose.firstExtremity.values, 0, sizeof(pose.firstExtremity.values));
    std::memset(pose.secondExtremity.values, 0, sizeof(pose.secondExtremity.values));
    for (Float3& v : pose.vectors)
        v = Float3{};
}

// Lane k set where bit k of the index is.
alignas(16) constexpr uint32_t kLaneMasks[16][4] = {
    {0, 0, 0, 0}, {~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {~0u, ~0u, 0, 0}, {0, 0, ~0u, 0}, {~0u, 0, ~0u, 0},
    {0, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, 0}, {0, 0, 0, ~0u}, {~0u, 0, 0, ~0u}, {0, ~0u, 0, ~0u},
    {~0u, ~0u, 0, ~0u}, {0, 0, ~0u, ~0u}, {~0u, 0, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u}};

__m128 AllLanes(bool on)
{
    return _mm_castsi128_ps(_mm_set1_epi32(on ? -1 : 0));
}

// KeepLanes reads and writes four floats at a time, so a count that is not a multiple of four
// would run past the end of the array.
static_assert(BodyPose::kValueCount % 4 == 0 && ExtremityPose::kValueCount % 4 == 0);

// The floats where the lanes are set, 0 elsewhere, count a multiple of four.
void KeepLanes(float* destination, const float* source, uint64_t bits, uint32_t count)
{
    // The lowest four bits serve the current four floats, then the next four move down. Bits 0101
    // keep floats 0 and 2 and turn 1 and 3 into 0.
    for (uint32_t i = 0; i < count; i += 4, bits >>= 4)
    {
        // The aligned load relies on the table's alignas(16).
        const __m128 lanes = _mm_load_ps(reinterpret_cast<const float*>(kLaneMasks[bits & 15]));
        _mm_storeu_ps(destination + i, _mm_and_ps(lanes, _mm_loadu_ps(source + i)));
    }
}

// The source's transform where selected, the neutral one elsewhere.
void SelectOrNeutral(TRSTransform& destination, const TRSTransform& source, bool selected)
{
    static const TRSTransform kNeutral{};
    const __m128 keep = AllLanes(selected);
    // Treats the transform as twelve floats in a row from translation.x, on a 16-byte boundary as
    // the aligned loads and stores need. A change to the layout of TRSTransform must keep this
    // true.
    const float* from = &source.translation.x;
    const float* neutral = &kNeutral.translation.x;
    float* to = &destination.translation.x;
    for (int k = 0; k < 12; k += 4)
        _mm_store_ps(to + k, _mm_or_ps(_mm_and_ps(keep, _mm_load_ps(from + k)), _mm_andnot_ps(keep, _mm_load_ps(neutral + k))));
}

// Each part from the source where selected, neutral otherwise; the source may
// be the destination itself.
void ApplyMask(BodyPose& destination, const BodyPose& source, const BodyPoseMask& mask)
{
    SelectOrNeutral(destination.root, source.root, BodyPoseMask::Test(mask, BodyPoseMask::kRootBit));
    // Bits 1..52: the body values (below bit 64, in the first two words).
    const uint64_t valueBits = ((uint64_t(mask.words[1]) << 32) | mask.words[0]) >> BodyPoseMask::kFirstValueBit;
    // The shift removes the root's bit, so value 0 sits at bit 0, and value 31 (mask bit 32, the
    // lowest of word 1) at bit 31. The goal bits above the values remain, but the loop ends after
    // 13 groups of four and never reaches them.
    KeepLanes(destination.values, source.values, valueBits, BodyPose::kValueCount);
    for (uint32_t g = 0; g < BodyPose::kGoalCount; ++g)
        SelectOrNeutral(destination.goals[g].target, source.goals[g].target,
                        BodyPoseMask::Test(mask, BodyPoseMask::kFirstGoalBit + g));
    // An extremity has a single mask bit for its 20 values, so that bit is widened to all lanes.
    const uint64_t all = ~uint64_t(0);
    KeepLanes(destination.firstExtremity.values, source.firstExtremity.values,
              BodyPoseMask::Test(mask, BodyPoseMask::kFirstExtremityBit) ? all : 0, ExtremityPose::kValueCount);
    KeepLanes(destination.secondExtremity.values, source.secondExtremity.values,
              BodyPoseMask::Test(mask, BodyPoseMask::kFirstExtremityBit + 1) ? all : 0, ExtremityPose::kValueCount);
    for (uint32_t v = 0; v < BodyPose::kVectorCount; ++v)
    {
        const __m128 keep = AllLanes(BodyPoseMask::Test(mask, BodyPoseMask::kFirstVectorBit + v));
        // All four lanes are masked, so an excluded vector loses its w as well.
        _mm_store_ps(&destination.vectors[v].x, _mm_and_ps(keep, _mm_load_ps(&source.vectors[v].x)));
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
    // Only the target is assigned; copying the whole goal would overwrite the destination's
    // weights and hint.
    for (uint32_t g = 0; g < kGoalCount; ++g)
        destination.goals[g].target = source.goals[g].target;
}

void BodyPose::CopyMasked(BodyPose& destination, const BodyPose& source, const BodyPoseMask& mask)
{
    // A full mask excludes nothing, so a plain copy gives the same result without the lane work.
    if (BodyPoseMask::IsFull(mask))
        Copy(destination, source, false);
    else
        ApplyMask(destination, source, mask);
}

void BodyPose::ResetExcluded(BodyPose& pose, const BodyPoseMask& mask)
{
    // Works in place because each group of four floats is loaded before it is stored.
    ApplyMask(pose, pose, mask);
}
