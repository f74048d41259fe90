/*
 * Maps a script component's enabled flag to a float for animation curves and back. Reading gives 1
 * or 0, writing turns the value into a flag by two thresholds, and a binding whose target is no
 * script component reads 0 and ignores writes.
 */
#include "scene/script/ScriptComponentAnimationHook.h"

#include "scene/script/ScriptComponent.h"

#include <cstring>

float ScriptComponentAnimationHook::ReadValue(const AnimatedPropertyBinding& binding)
{
    ScriptComponent* component = AsScriptComponent(binding.target);
    return component && component->GetEnabled() ? 1.0f : 0.0f;
}

void ScriptComponentAnimationHook::WriteValue(const AnimatedPropertyBinding& binding, float value)
{
    ScriptComponent* component = AsScriptComponent(binding.target);
    if (!component)
        return;
    // The module's own two-state rule, with its thresholds.
    AnimationModuleInterface* module = GetAnimationModule();
    const float upper = module ? module->GetTwoStateUpperThreshold() : kAnimatedTwoStateUpperThreshold;
    const float lower = module ? module->GetTwoStateLowerThreshold() : kAnimatedTwoStateLowerThreshold;
    // Values from lower to upper, both bounds included, disable the component; NaN fails both
    // comparisons and disables it too.
    component->SetEnabled(value > upper || value < lower);
}

bool ScriptComponentAnimationHook::MatchesPropertyName(const char* attribute, bool objectReference, void*)
{
    if (!attribute || objectReference)
        return false;
    const size_t length = std::strlen(kScriptEnabledPropertyName);
    return std::strlen(attribute) == length && std::memcmp(attribute, kScriptEnabledPropertyName, length) == 0;
}

int32_t ScriptComponentAnimationHook::Bind(SceneObject*, void*, AnimatedPropertyBinding*)
{
    return kAnimatedTwoStateValue;
}
