#pragma once

#include "app/ModuleInterfaces.h"

// The name of the animated property that switches a script component on and off.
constexpr const char* kScriptEnabledPropertyName = "m_Enabled";

// Lets an animation curve drive a script component's enabled state as a
// two-state value. It holds no data, so one instance serves every component.
class ScriptComponentAnimationHook : public AnimatedPropertyHook
{
public:
    float ReadValue(const AnimatedPropertyBinding& binding) override;
    void WriteValue(const AnimatedPropertyBinding& binding, float value) override;
    bool MatchesPropertyName(const char* attribute, bool objectReference, void* descriptor) override;
    int32_t Bind(SceneObject* target, void* descriptor, AnimatedPropertyBinding* binding) override;
};
