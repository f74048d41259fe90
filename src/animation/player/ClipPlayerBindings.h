#pragma once

#include "animation/player/ClipCurveBinding.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

class ClipAsset;
class LegacyAnimationState;
class Transform;

constexpr bool kClipPlayerBindingsPlaceholder = false;

// A state whose weight is not above this takes no part in a blend.
constexpr float kClipSampleWeightThreshold = 1.0e-6f;
// A blended rotation shorter than this becomes the identity.
constexpr float kClipQuaternionLengthThreshold = 1.0e-6f;
// The active-state cache: each bound target carries its states as one bit mask.
constexpr uint32_t kClipActiveStateCacheSize = 32;
// Bits of the transform change mask the bound transform curves add.
constexpr uint32_t kClipChangedPosition = 1;
constexpr uint32_t kClipChangedRotation = 2;
constexpr uint32_t kClipChangedScale = 8;
// Added for a player that animates physics.
constexpr uint32_t kClipChangedByPhysics = 32;

// What a clip player's curves animate, and the sampling that writes them: the
// bound targets below the player's transform, the animated roots with their
// change mask, the cache of the states that take part in a blend, and, in
// each state, its curve table (one curve per bound target).
class ClipPlayerBindings
{
public:
    explicit ClipPlayerBindings(MemoryCategory category);
    ~ClipPlayerBindings();
    ClipPlayerBindings(const ClipPlayerBindings&) = delete;
    ClipPlayerBindings& operator=(const ClipPlayerBindings&) = delete;

    // Builds the bound targets and each state's curve table for these states,
    // below root (the player's transform); the player calls it when its
    // rebuild flag is set.
    void Rebuild(Transform& root, LegacyAnimationState* const* states, uint32_t count);
    // False (and the tables freed, the player's rebuild bit to be set by the
    // caller) when a bound target was destroyed or replaced since the last
    // rebuild; checked before any write.
    bool Validate();
    // Frees the tables and the bound targets (Deactivate, destruction, clip-list changes).
    void Clear();
    // Blends the states' current values into the bound targets and writes
    // them; animatePhysics adds change bit 32 to the roots it marks.
    void Sample(LegacyAnimationState* const* states, uint32_t count, bool animatePhysics);
    bool HasBindings() const { return !m_Targets.empty(); }

    uint32_t GetTargetCount() const { return m_Targets.size(); }
    const BoundCurveTarget& GetTarget(uint32_t index) const { return m_Targets[index]; }
    const DynamicArray<Transform*>& GetAnimatedRoots() const { return m_Roots; }
    uint32_t GetChangeMask() const { return m_ChangeMask; }
    uint32_t GetActiveStateCount() const { return m_ActiveCount; }

private:
    // False when the cache cannot hold every contributing state.
    bool RefreshActiveStates(LegacyAnimationState* const* states, uint32_t count);
    void SampleActiveStates();
    void SampleAllStates(LegacyAnimationState* const* states, uint32_t count);
    void ApplyAdditiveStates(LegacyAnimationState* const* states, uint32_t count);
    void NotifyAnimatedTransforms(bool animatePhysics);

    MemoryCategory m_Category;
    DynamicArray<BoundCurveTarget> m_Targets;
    DynamicArray<Transform*> m_Roots;
    uint32_t m_ChangeMask = 0;
    LegacyAnimationState* m_ActiveStates[kClipActiveStateCacheSize] = {};
    uint32_t m_ActiveCount = 0;
};

// Blend weights of the cached states whose bit is set in mask (the others 0):
// higher layers first, lower layers share what they leave, normalised to 1.
void ComputeLayeredWeights(LegacyAnimationState* const* cache, uint32_t count, float* weights, uint32_t mask);
// The same over all states, for the states with a curve for target k.
void ComputeLayeredWeightsForTarget(LegacyAnimationState* const* states, uint32_t count, uint32_t k,
                                    float* weights);
