#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

class AudioDsp;
class Component;
class Entity;
struct AudioDspUserRecord;

// A component that puts one engine effect into the audio path of its entity:
// the audio filters implement it. Listeners and emitters reach their
// entity's effects only through it and through the script components'
// script filters.
class AudioEffectComponent
{
public:
    // The effect, made on demand (null when it cannot be made).
    virtual AudioDsp* GetEffect() = 0;
    // The effect as it stands, never made.
    virtual AudioDsp* GetStoredEffect() const = 0;
    virtual void ReleaseEffect() = 0;

protected:
    ~AudioEffectComponent() = default;
};

// A low-pass filter whose cut-off follows the distance to the listener.
class AudioDistanceFilter
{
public:
    // The value of the filter's own distance curve at normalised distance t
    // (the first key's value for a single key or when unnormalised).
    virtual float EvaluateDistanceCurve(float t, bool normalised) = 0;
    virtual void SetCutoffFrequency(float frequency) = 0;
    virtual float GetCutoffFrequency() const = 0;

protected:
    ~AudioDistanceFilter() = default;
};

// The engine effect of a component of the entity (an audio filter, or a
// script component's script filter; the latter made only when create is
// set), or null for any other component.
AudioDsp* GetComponentEffect(Component* component, bool create);
// The effects of the entity's components, in component order; false when none.
bool CollectEntityEffects(const Entity* entity, bool create, DynamicArray<AudioDsp*>& out);
// Every filter and script filter of the entity releases its effect.
void ReleaseEntityEffects(const Entity* entity);
// The entity's distance-driven low-pass filter, or null.
AudioDistanceFilter* FindDistanceFilter(const Entity* entity);
// The program's record behind an effect's engine user data, or null.
AudioDspUserRecord* GetEffectUserRecord(AudioDsp* effect);
