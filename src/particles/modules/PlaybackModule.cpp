/*
 * Sets and repairs the playback settings, keeping the start delay's curve and its prebuilt forms
 * in step. Construction and Reset use one helper that makes the delay a constant 0; Validate
 * clamps values first and settles the looping, pre-warm and delay rules last.
 */
#include "particles/modules/PlaybackModule.h"

#include <algorithm>

namespace
{

void SetConstantDelay(ParticleCurve& curve, float value)
{
    curve.mode = int16_t(ParticleCurveMode::Constant);
    curve.scalar = value;
    curve.fastFormsValid = curve.BuildTwoSegmentForms(value, curve.mode);
}

} // namespace

PlaybackModule::PlaybackModule()
{
    SetConstantDelay(startDelay, 0.0f);
}

void PlaybackModule::Reset()
{
    duration = kDefaultParticleDuration;
    simulationSpeed = 1.0f;
    randomSeed = 0;
    autoRandomSeed = true;
    looping = true;
    prewarm = false;
    autoPlay = true;
    simulationSpace = kParticleSpaceLocal;
    scalingMode = 1;
    customSimulationSpace = 0;
    startDelay = ParticleCurve();
    SetConstantDelay(startDelay, 0.0f);
}

void PlaybackModule::Validate()
{
    // Written so that a NaN ends inside the limits too.
    if (!(duration >= kMinParticleDuration))
        duration = kParticleDurationSubstitute;
    else if (duration > kMaxParticleDuration)
        duration = kMaxParticleDuration;

    if (!(startDelay.scalar >= 0.0f))
        startDelay.scalar = 0.0f;
    // The forms are built from the scalar, so they are rebuilt after the clamp; forms made from a
    // delay of -2 would otherwise outlive its change to 0.
    startDelay.fastFormsValid = startDelay.BuildTwoSegmentForms(startDelay.scalar, startDelay.mode);

    if (!(simulationSpeed >= 0.0f))
        simulationSpeed = 0.0f;
    else if (simulationSpeed > kMaxParticleSimulationSpeed)
        simulationSpeed = kMaxParticleSimulationSpeed;

    if (!looping)
        prewarm = false;
    else if (prewarm)
        SetConstantDelay(startDelay, 0.0f);
}
