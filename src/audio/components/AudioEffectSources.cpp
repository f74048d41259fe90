#include "audio/components/AudioEffectSources.h"

#include "app/ModuleInterfaces.h"
#include "audio/engine/AudioManager.h"
#include "object/Entity.h"
#include "platform/audio/AudioEngine.h"
#include "scene/script/ScriptComponent.h"

AudioDsp* GetComponentEffect(Component* component, bool create)
{
    if (component == nullptr)
        return nullptr;
    if (AudioEffectComponent* filter = dynamic_cast<AudioEffectComponent*>(component))
        return create ? filter->GetEffect() : filter->GetStoredEffect();
    if (ScriptComponent* script = dynamic_cast<ScriptComponent*>(component))
        return create ? script->GetAudioFilter() : script->QueryAudioFilter();
    return nullptr;
}

bool CollectEntityEffects(const Entity* entity, bool create, DynamicArray<AudioDsp*>& out)
{
    out.ResizeUninitialized(0);
    if (entity == nullptr)
        return false;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
        if (AudioDsp* effect = GetComponentEffect(entity->GetComponentAtIndex(i), create))
            out.PushBack(effect);
    return out.size() != 0;
}

void ReleaseEntityEffects(const Entity* entity)
{
    if (entity == nullptr)
        return;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        Component* component = entity->GetComponentAtIndex(i);
        if (AudioEffectComponent* filter = dynamic_cast<AudioEffectComponent*>(component))
            filter->ReleaseEffect();
        // A script filter's effect goes with the script filter itself, which
        // the audio module destroys with its component.
    }
}

AudioDistanceFilter* FindDistanceFilter(const Entity* entity)
{
    if (entity == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
        if (AudioDistanceFilter* filter = dynamic_cast<AudioDistanceFilter*>(entity->GetComponentAtIndex(i)))
            return filter;
    return nullptr;
}

AudioDspUserRecord* GetEffectUserRecord(AudioDsp* effect)
{
    if (effect == nullptr)
        return nullptr;
    void* userData = nullptr;
    if (GANNET_CHECK_AUDIO(effect->getUserData(&userData)) != kAudioOk)
        return nullptr;
    return static_cast<AudioDspUserRecord*>(userData);
}
