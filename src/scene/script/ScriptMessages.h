#pragma once

#include "core/containers/String.h"
#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>

class Entity;
class SceneObject;

// Calling script methods by name: messages to the script components of an
// entity (and its descendants or ancestors), and the delayed-call queue's
// side of invocations scheduled by name.

// The smallest repeat interval a repeated invocation may have (0 is one call).
constexpr float kMinimumRepeatInterval = 0.00001f;
// The time flags of a delayed invocation: the fixed-step and the frame clock.
constexpr uint32_t kDelayedInvocationFlags = 3;
constexpr uint32_t kScriptMessageWarningMode = 0x200;
constexpr int kScriptMessageWhileLoadingLine = 0x2d;
// The activation-mode bit in which messages to scripts are suspect.
constexpr int32_t kActivationModeMessageWarning = 4;

// True when at least one method was called; an entity that is not
// effectively active gets nothing.
bool SendScriptMessage(Entity* entity, const char* methodName, ScriptObject* argument);
inline bool SendScriptMessageText(Entity* entity, const String& methodName, ScriptObject* argument)
{
    return SendScriptMessage(entity, methodName.c_str(), argument);
}
// The entity, then its descendants as they were when the walk reached them.
bool BroadcastScriptMessage(Entity* entity, const char* methodName, ScriptObject* argument);
inline bool BroadcastScriptMessageText(Entity* entity, const String& methodName, ScriptObject* argument)
{
    return BroadcastScriptMessage(entity, methodName.c_str(), argument);
}
// The entity, then each effectively active ancestor.
bool SendScriptMessageUpwards(Entity* entity, const char* methodName, ScriptObject* argument);
inline bool SendScriptMessageUpwards(Entity* entity, const String& methodName, ScriptObject* argument)
{
    return SendScriptMessageUpwards(entity, methodName.c_str(), argument);
}

// The delayed call of an invocation by name: the user data is the runtime's
// UTF-8 copy of the name. Always 1.
int32_t RunDelayedInvocation(SceneObject* component, void* methodName);
// Its clean-up: the runtime frees the copy.
void FreeDelayedInvocationName(void* methodName);
bool DelayedInvocationNameEquals(void* methodName, void* otherName);
