#pragma once

#include "animation/clips/ClipEvent.h"

class Component;
class LegacyAnimationState;
struct StateStatus;

// Fires one clip event on the script components of the player's entity: false
// when that entity is not active in the hierarchy, true otherwise. The legacy
// state, the state status and the clip info (each may be null) are the
// event's context for the length of the calls.
bool DispatchEventToEntity(ClipEvent& event, Component& player, LegacyAnimationState* legacyState,
                           const StateStatus* stateStatus, const ClipInfoPair* clipInfo);
