#include "animation/player/AnimationEvents.h"

// Nothing receives events yet.
bool DispatchEventToEntity(ClipEvent&, Component&, LegacyAnimationState*, const StateStatus*, const ClipInfoPair*)
{
    return false;
}
