#pragma once

// A controller asset over a hand-built definition, clip set and clip list,
// for the Animator and clip bindings' cases on Mono.

#include "animation/binding/ClipBindingSet.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/definitions/ControllerDefinition.h"

class ScriptedController : public AnimationControllerBase
{
    GANNET_CLASS(ScriptedController, AnimationControllerBase)
public:
    using AnimationControllerBase::AnimationControllerBase;
    const ControllerDef* GetControllerDef(bool) override { return def; }
    const ClipBindingSet* GetClipSet() override { return clipSet; }
    const DynamicArray<InstanceId>& GetAnimationClips() override { return clipIds; }
    bool GetControllerFlag() override { return true; }

    const ControllerDef* def = nullptr;
    const ClipBindingSet* clipSet = nullptr;
    DynamicArray<InstanceId> clipIds{MemoryCategory(68)};
};
constexpr int32_t kScriptedControllerId = 5334;
