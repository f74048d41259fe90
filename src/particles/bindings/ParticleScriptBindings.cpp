#include "particles/bindings/ParticleScriptBindings.h"

#include "particles/bindings/ParticleCurveScriptForms.h"
#include "particles/bindings/ParticleSystemScriptClass.h"
#include "particles/system/ParticlesModule.h"

namespace
{

#define PARTICLE_SYSTEM_BINDINGS(X)                                                                              \
    X("GannetCore.ParticleSystem::get_isPlaying", ParticleSystemIsPlaying)                                       \
    X("GannetCore.ParticleSystem::get_isEmitting", ParticleSystemIsEmitting)                                     \
    X("GannetCore.ParticleSystem::get_isStopped", ParticleSystemIsStopped)                                       \
    X("GannetCore.ParticleSystem::get_isPaused", ParticleSystemIsPaused)                                         \
    X("GannetCore.ParticleSystem::IsAliveNative", ParticleSystemIsAlive)                                         \
    X("GannetCore.ParticleSystem::PlayNative", ParticleSystemPlay)                                               \
    X("GannetCore.ParticleSystem::StopNative", ParticleSystemStop)                                               \
    X("GannetCore.ParticleSystem::PauseNative", ParticleSystemPause)                                             \
    X("GannetCore.ParticleSystem::ClearAndStopNative", ParticleSystemClearAndStop)                               \
    X("GannetCore.ParticleSystem::SimulateNative", ParticleSystemSimulate)                                       \
    X("GannetCore.ParticleSystem::Emit", ParticleSystemEmit)                                                     \
    X("GannetCore.ParticleSystem::EmitParticleNative", ParticleSystemEmitParticle)                               \
    X("GannetCore.ParticleSystem::EmitWithParametersNative", ParticleSystemEmitWithParameters)                   \
    X("GannetCore.ParticleSystem::SetParticles", ParticleSystemSetParticles)                                     \
    X("GannetCore.ParticleSystem::GetParticles", ParticleSystemGetParticles)                                     \
    X("GannetCore.ParticleSystem::SetCustomParticleData", ParticleSystemSetCustomParticleData)                   \
    X("GannetCore.ParticleSystem::GetCustomParticleData", ParticleSystemGetCustomParticleData)                   \
    X("GannetCore.ParticleSystem::GetCollisionEventCount", ParticleSystemGetCollisionEventCount)                 \
    X("GannetCore.ParticleSystem::GetCollisionEventsNative", ParticleSystemGetCollisionEvents)                   \
    X("GannetCore.ParticleSystem::GetCollisionEventsIntoList", ParticleSystemGetCollisionEventsIntoList)         \
    X("GannetCore.ParticleSystem::GetParticleCurrentSizeNative", ParticleSystemGetParticleCurrentSize)           \
    X("GannetCore.ParticleSystem::GetParticleCurrentSize3DNative", ParticleSystemGetParticleCurrentSize3D)       \
    X("GannetCore.ParticleSystem::GetParticleCurrentColorNative", ParticleSystemGetParticleCurrentColor)         \
    X("GannetCore.ParticleSystem::GetTriggerParticleCount", ParticleSystemGetTriggerParticleCount)               \
    X("GannetCore.ParticleSystem::GetTriggerParticles", ParticleSystemGetTriggerParticles)                       \
    X("GannetCore.ParticleSystem::SetTriggerParticles", ParticleSystemSetTriggerParticles)                       \
    X("GannetCore.ParticleSystem::GetColliderFromInstanceId", ParticleSystemGetColliderFromInstanceId)           \
    X("GannetCore.ParticleSystem::get_startDelay", ParticleSystemGetStartDelayScalar)                            \
    X("GannetCore.ParticleSystem::set_startDelay", ParticleSystemSetStartDelayScalar)                            \
    X("GannetCore.ParticleSystem::get_loop", ParticleSystemGetLooping)                                           \
    X("GannetCore.ParticleSystem::set_loop", ParticleSystemSetLooping)                                           \
    X("GannetCore.ParticleSystem::get_playOnAwake", ParticleSystemGetAutoPlay)                                   \
    X("GannetCore.ParticleSystem::set_playOnAwake", ParticleSystemSetAutoPlay)                                   \
    X("GannetCore.ParticleSystem::get_time", ParticleSystemGetPlaybackTime)                                      \
    X("GannetCore.ParticleSystem::set_time", ParticleSystemSetPlaybackTime)                                      \
    X("GannetCore.ParticleSystem::get_duration", ParticleSystemGetDuration)                                      \
    X("GannetCore.ParticleSystem::get_playbackSpeed", ParticleSystemGetSimulationSpeed)                          \
    X("GannetCore.ParticleSystem::set_playbackSpeed", ParticleSystemSetSimulationSpeed)                          \
    X("GannetCore.ParticleSystem::get_particleCount", ParticleSystemGetParticleCount)                            \
    X("GannetCore.ParticleSystem::get_startSpeed", ParticleSystemGetStartSpeedScalar)                            \
    X("GannetCore.ParticleSystem::set_startSpeed", ParticleSystemSetStartSpeedScalar)                            \
    X("GannetCore.ParticleSystem::get_startSize", ParticleSystemGetStartSizeScalar)                              \
    X("GannetCore.ParticleSystem::set_startSize", ParticleSystemSetStartSizeScalar)                              \
    X("GannetCore.ParticleSystem::get_startColor_Injected", ParticleSystemGetStartColor)                         \
    X("GannetCore.ParticleSystem::set_startColor_Injected", ParticleSystemSetStartColor)                         \
    X("GannetCore.ParticleSystem::get_startRotation", ParticleSystemGetStartRotationScalar)                      \
    X("GannetCore.ParticleSystem::set_startRotation", ParticleSystemSetStartRotationScalar)                      \
    X("GannetCore.ParticleSystem::get_startRotation3D_Injected", ParticleSystemGetStartRotationScalars)          \
    X("GannetCore.ParticleSystem::set_startRotation3D_Injected", ParticleSystemSetStartRotationScalars)          \
    X("GannetCore.ParticleSystem::get_startLifetime", ParticleSystemGetStartLifetimeScalar)                      \
    X("GannetCore.ParticleSystem::set_startLifetime", ParticleSystemSetStartLifetimeScalar)                      \
    X("GannetCore.ParticleSystem::get_gravityModifier", ParticleSystemGetGravityMultiplierScalar)                \
    X("GannetCore.ParticleSystem::set_gravityModifier", ParticleSystemSetGravityMultiplierScalar)                \
    X("GannetCore.ParticleSystem::get_maxParticles", ParticleSystemGetMaxParticles)                              \
    X("GannetCore.ParticleSystem::set_maxParticles", ParticleSystemSetMaxParticles)                              \
    X("GannetCore.ParticleSystem::get_simulationSpace", ParticleSystemGetSimulationSpace)                        \
    X("GannetCore.ParticleSystem::set_simulationSpace", ParticleSystemSetSimulationSpace)                        \
    X("GannetCore.ParticleSystem::get_scalingMode", ParticleSystemGetScalingMode)                                \
    X("GannetCore.ParticleSystem::set_scalingMode", ParticleSystemSetScalingMode)                                \
    X("GannetCore.ParticleSystem::get_randomSeed", ParticleSystemGetRandomSeed)                                  \
    X("GannetCore.ParticleSystem::set_randomSeed", ParticleSystemSetRandomSeed)                                  \
    X("GannetCore.ParticleSystem::get_useAutoRandomSeed", ParticleSystemGetAutoRandomSeed)                       \
    X("GannetCore.ParticleSystem::set_useAutoRandomSeed", ParticleSystemSetAutoRandomSeed)                       \
    X("GannetCore.AnimationCurve::Init", ScriptCurveConstruct)                                                   \
    X("GannetCore.AnimationCurve::Cleanup", ScriptCurveDestroy)                                                  \
    X("GannetCore.ParticleSystem::CurveFromScript", ParticleCurveFromScript)                                     \
    X("GannetCore.ParticleSystem::CurveForScript", ParticleCurveForScript)                                       \
    X("GannetCore.ParticleSystem::GradientFromScript", ParticleGradientFromScript)                               \
    X("GannetCore.ParticleSystem::GradientForScript", ParticleGradientForScript)                                 \
    X("GannetCore.ParticleSystem::CurveToSingleKey", KeyframeCurveToSingleKey)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kParticleNames[] = {PARTICLE_SYSTEM_BINDINGS(BINDING_NAME) nullptr};
const void* const kParticleFunctions[] = {PARTICLE_SYSTEM_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kParticleScriptBindings = {kParticleNames, kParticleFunctions};

void InstallParticleScriptBindings()
{
    SetParticleScriptBindingTables(kParticleNames, kParticleFunctions);
}
