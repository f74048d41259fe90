#pragma once

#include "animation/clips/ClipEvent.h"
#include "animation/graph/AnimationEvaluation.h"
#include "object/managed/ScriptClasses.h"

#include <cstdint>
#include <cstring>

class Component;
class LegacyAnimationState;
class ScriptCallContext;
class ScriptComponent;

// The field block of the engine assembly's AnimationEvent class, which has
// sequential layout and mirrors this struct field for field. Scripts read the
// event through it; the four references are managed objects.
struct ScriptAnimationEvent
{
    float time;
    ScriptObject* functionName;
    ScriptObject* stringParameter;
    ScriptObject* objectReference;
    float floatParameter;
    int32_t intParameter;
    int32_t messageOptions;
    // kEventSourceNone, kEventSourceLegacyState or kEventSourceAnimator.
    int32_t source;
    ScriptObject* legacyState;
    StateStatus stateStatus;
    ClipInfoPair clipInfo;
};

// All zero, the state status's speeds too: absent parts read as zero in script.
inline void ClearScriptEvent(ScriptAnimationEvent& value)
{
    std::memset(static_cast<void*>(&value), 0, sizeof value);
}

constexpr int32_t kEventSourceNone = 0;
constexpr int32_t kEventSourceLegacyState = 1;
constexpr int32_t kEventSourceAnimator = 2;

// The managed classes an event's script value is made of, found in the engine
// assembly again after every reload of the class maps; null while absent.
struct AnimationEventScriptClasses
{
    ScriptClass* eventClass = nullptr;
    ScriptClass* legacyStateClass = nullptr;
};
const AnimationEventScriptClasses& GetAnimationScriptClasses();
constexpr const char* kAnimationEventScriptClassName = "AnimationEvent";
constexpr const char* kLegacyStateScriptClassName = "AnimationState";

// Fills out (zeroed by the caller) from the event: the stored fields, then the
// source, the legacy state's wrapper, the state status and the clip info of
// the event's context, as far as they are set.
void ToScript(const ClipEvent& event, ScriptAnimationEvent& out);
// The stored fields back from a script value; the context is left as it was.
void FromScript(const ScriptAnimationEvent& value, ClipEvent& out);
// A new object of the event class holding value; null without the class.
ScriptObject* BoxScriptEvent(ScriptClass* eventClass, const ScriptAnimationEvent& value);

// Pushes the argument the method's one parameter asks for (float, int,
// string, the event itself, an engine object or an enum); true when the
// method fits, which a method without parameters always does.
bool PushEventArgument(ScriptCallContext& call, ScriptMethodRef method, const ClipEvent& event);

// Calls method on the component's script instance with the event's argument;
// false when there is no instance or no method. A method whose parameters the
// event cannot fill is not called and logs an error.
bool CallEventMethod(ClipEvent& event, LegacyAnimationState* legacyState, ScriptComponent& component,
                     const StateStatus* stateStatus, const ClipInfoPair* clipInfo, ScriptMethodRef method);

// Fires one clip event on the script components of the player's entity: false
// when that entity is not active in the hierarchy, true otherwise. The legacy
// state, the state status and the clip info (each may be null) are the
// event's context for the length of the calls.
bool DispatchEventToEntity(ClipEvent& event, Component& player, LegacyAnimationState* legacyState,
                           const StateStatus* stateStatus, const ClipInfoPair* clipInfo);

// The clip's dispatch hook: the target is the playing component, the two
// words the state status and the clip info (either may be 0).
bool DispatchClipEventHook(ClipEvent& event, SceneObject* target, void* unused, uintptr_t stateStatus,
                           uintptr_t clipInfo);
