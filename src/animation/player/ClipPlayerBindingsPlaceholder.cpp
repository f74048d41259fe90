#include "animation/player/ClipPlayerBindings.h"

// Stands in for the curve bindings until they are built: nothing is bound, so
// the player advances its states and samples nothing.
ClipPlayerBindings::ClipPlayerBindings(MemoryCategory) {}
ClipPlayerBindings::~ClipPlayerBindings() = default;
void ClipPlayerBindings::Rebuild(Transform&, LegacyAnimationState* const*, uint32_t) {}
bool ClipPlayerBindings::Validate()
{
    return true;
}
void ClipPlayerBindings::Clear() {}
void ClipPlayerBindings::Sample(LegacyAnimationState* const*, uint32_t, bool) {}
bool ClipPlayerBindings::HasBindings() const
{
    return false;
}
