#include "animation/controller/AnimationController.h"

#include "core/log/LogMessage.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>

GANNET_DEFINE_TRANSFER_ENTRIES(AnimationController)

AnimationController::AnimationController(MemoryCategory category, int32_t creationMode)
    : AnimationControllerBase(category, creationMode)
{
}

AnimationController::~AnimationController() = default;

const ControllerDef* AnimationController::GetControllerDef(bool)
{
    return m_ControllerDef;
}

const DynamicArray<InstanceId>& AnimationController::GetAnimationClips()
{
    // Through the dispatch table, so that a class built on this one can make its definition first.
    GetControllerDef(true);
    return m_ClipRefs;
}

void AnimationController::GetNameForId(int32_t id, String& out)
{
    const auto found = m_NameTable.find(uint32_t(id));
    if (found == m_NameTable.end())
        out.clear();
    else
        out = found->second;
}

void AnimationController::Clear()
{
    m_ClipSet = nullptr;
    m_ControllerDef = nullptr;
    m_NameTable.clear();
    m_Arena.ReleasePages();
    m_ClipRefs.Free();
    m_BehaviourRefs.Free();
    m_BehaviourLookup.entries.clear();
    m_BehaviourLookup.behaviourIndices.Free();
    m_ControllerFlag = true;
    ReleaseLinks();
}

void AnimationController::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (m_ClipSet || !m_ControllerDef)
        return;
    RebuildClipLinks();
    const DynamicArray<InstanceId>& clips = GetAnimationClips();
    m_ClipSet = BuildClipBindingSet(clips.data(), clips.size(), m_ControllerDef, m_Arena);
}

void AnimationController::FinishRead(bool readFailed)
{
    if (!m_ControllerDef)
        return;
    String problem;
    if (readFailed)
        problem = "its stored data could not be read";
    else if (ValidateControllerDef(*m_ControllerDef, m_ClipRefs.size(), problem))
        return;
    char text[512];
    std::snprintf(text, sizeof(text), "The animation controller '%s' holds damaged data (%s); it is used empty",
                  GetName(), problem.c_str());
    LogMessage(text, 0, __FILE__, __LINE__, 1, this, GetInstanceId());
    Clear();
}

AnimationController* CreateAnimationController(MemoryCategory category, int32_t creationMode)
{
    return static_cast<AnimationController*>(ProduceObject<AnimationController>(category, creationMode));
}

namespace
{
void InitAnimationControllerClass()
{
    AnimationControllerBase::ForwardClipMessages(AnimationController::GetClassTypeInfo());
}
} // namespace

void RegisterAnimationControllerClass()
{
    ClassRegistrationInfo info{kAnimationControllerClassId, "AnimationController"};
    info.initHook = &InitAnimationControllerClass;
    RegisterClass<AnimationController>(info);
}
