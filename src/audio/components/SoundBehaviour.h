#pragma once

#include "object/Behaviour.h"

constexpr int32_t kSoundBehaviourClassId = 180;
constexpr int32_t kSoundListenerClassId = 81;
constexpr int32_t kSoundEmitterClassId = 82;

// The abstract audio component that takes part in the audio manager's
// update: the base of the listener and of the emitter. No fields of its own.
class SoundBehaviour : public Behaviour
{
    GANNET_CLASS(SoundBehaviour, Behaviour)
public:
    using Behaviour::Behaviour;
    template <class Pass> void Transfer(Pass& pass) { Super::Transfer(pass); }
};

// The forward and up axes become this when they degenerate.
constexpr float kAudioAxisLengthThreshold = 1e-6f;
// A velocity component that is no finite number is sent as 0: a zero time
// step would otherwise give the engine's Doppler an infinite speed.
inline float FiniteOrZero(double value)
{
    const float f = static_cast<float>(value);
    return (f - f) == 0.0f ? f : 0.0f;
}

// Registers SoundBehaviour (180), SoundListener (81) or SoundEmitter (82), in
// the module's class order.
void RegisterSoundBehaviourClass(int32_t persistentClassId);
