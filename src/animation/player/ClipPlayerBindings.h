/*
 * Gives a clip player one object for its curve bindings, which is rebuilt for a root and a list of
 * states, validated, and then sampled with that same list.
 */
#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>

class LegacyAnimationState;
class Transform;

constexpr bool kClipPlayerBindingsPlaceholder = true;
class ClipPlayerBindings {
public:
    explicit ClipPlayerBindings(MemoryCategory category);
    ~ClipPlayerBindings();
    void Rebuild(Transform& root, LegacyAnimationState* const* states, uint32_t count);
    bool Validate();      // false: a bound target was destroyed/replaced; set the rebuild bit
    void Clear();
    void Sample(LegacyAnimationState* const* states, uint32_t count, bool animatePhysics);
    bool HasBindings() const;
};
