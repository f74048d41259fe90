#pragma once

#include <cstdint>

class ScriptComponent;

// The engine assembly's prompt behaviour that asks the user for the devices of
// an open authorization request.
constexpr const char* kAuthorizationPromptClassName = "AuthorizationPromptComponent";
// The prompt entity is hidden and never saved.
constexpr uint32_t kAuthorizationPromptVisibility = 61;
constexpr int kAuthorizationPromptMissingLine = 0x21;

// With no open request: destroys the prompt entity if there is one and
// returns null. Otherwise the prompt behaviour, made first when missing: an
// unnamed, hidden entity with the prompt class's script component. Null when
// the prompt cannot be made (no script runtime or no prompt class; logged
// once per request).
ScriptComponent* GetAuthorizationPrompt();
// The same as the GUI's prompt query: the behaviour as its component.
void* GetAuthorizationPromptBehaviour();
