/*
 * Pairs the managed names of the particle API with the native functions that carry them out, and
 * offers the pairing as one table. Three row lists written here, and a fourth list of module
 * members, are expanded twice, once into names and once into function pointers, so position alone
 * ties a name to its function. Both arrays close with a null entry and stay in place for the whole
 * run of the program. They leave by two routes, the exported table object and the install call,
 * and both give out the same two arrays.
 */
#include "particles/bindings/ParticleScriptBindings.h"

#include "particles/bindings/ParticleCurveScriptForms.h"
#include "particles/bindings/ParticleModuleMemberShapes.h"
#include "particles/bindings/ParticleRendererScriptClass.h"
#include "particles/bindings/ParticleSystemScriptClass.h"
#include "particles/system/ParticlesModule.h"

namespace
{

// Each row holds a managed name and the C++ function behind it, so one edit adds or removes both
// halves. The two need not look alike: set_loop leads to ParticleSystemSetLooping and
// set_playbackSpeed to ParticleSystemSetSimulationSpeed. A function can therefore be renamed
// freely if its row follows, but the text has to stay equal to the managed declaration, which the
// C++ compiler cannot check. The same goes for parameters: GetColliderFromInstanceId takes only an
// id and no receiver, and the _ByRef rows take pointers to the value.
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
    X("GannetCore.ParticleSystem::get_startColor_ByRef", ParticleSystemGetStartColor)                         \
    X("GannetCore.ParticleSystem::set_startColor_ByRef", ParticleSystemSetStartColor)                         \
    X("GannetCore.ParticleSystem::get_startRotation", ParticleSystemGetStartRotationScalar)                      \
    X("GannetCore.ParticleSystem::set_startRotation", ParticleSystemSetStartRotationScalar)                      \
    X("GannetCore.ParticleSystem::get_startRotation3D_ByRef", ParticleSystemGetStartRotationScalars)          \
    X("GannetCore.ParticleSystem::set_startRotation3D_ByRef", ParticleSystemSetStartRotationScalars)          \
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
    X("GannetCore.ParticleSystem::CurveFromScript", ParticleCurveFromScript)                                     \
    X("GannetCore.ParticleSystem::CurveForScript", ParticleCurveForScript)                                       \
    X("GannetCore.ParticleSystem::GradientFromScript", ParticleGradientFromScript)                               \
    X("GannetCore.ParticleSystem::GradientForScript", ParticleGradientForScript)                                 \
    X("GannetCore.ParticleSystem::CurveToSingleKey", KeyframeCurveToSingleKey)

// The module members outside the declared lists: the bursts, the indexed
// slots and the child list.
#define PARTICLE_MODULE_EXTRA_BINDINGS(X)                                                                        \
    X("GannetCore.SpawnRateModule::GetBursts", SpawnRateModuleGetBursts)                                         \
    X("GannetCore.SpawnRateModule::SetBursts", SpawnRateModuleSetBursts)                                         \
    X("GannetCore.ParticleCollisionModule::GetPlane", ParticleCollisionModuleGetPlane)                           \
    X("GannetCore.ParticleCollisionModule::SetPlane", ParticleCollisionModuleSetPlane)                           \
    X("GannetCore.TriggerVolumeModule::GetCollider", TriggerVolumeModuleGetCollider)                             \
    X("GannetCore.TriggerVolumeModule::SetCollider", TriggerVolumeModuleSetCollider)                             \
    X("GannetCore.ChildEmitterModule::GetChildCount", ChildEmitterModuleGetChildCount)                           \
    X("GannetCore.ChildEmitterModule::SetBirthChild", ChildEmitterModuleSetBirthChild)                           \
    X("GannetCore.ChildEmitterModule::SetCollisionChild", ChildEmitterModuleSetCollisionChild)                   \
    X("GannetCore.ChildEmitterModule::SetDeathChild", ChildEmitterModuleSetDeathChild)                           \
    X("GannetCore.ChildEmitterModule::GetBirthChild", ChildEmitterModuleGetBirthChild)                           \
    X("GannetCore.ChildEmitterModule::GetCollisionChild", ChildEmitterModuleGetCollisionChild)                   \
    X("GannetCore.ChildEmitterModule::GetDeathChild", ChildEmitterModuleGetDeathChild)                           \
    X("GannetCore.ChildEmitterModule::AddChild", ChildEmitterModuleAddChild)                                     \
    X("GannetCore.ChildEmitterModule::RemoveChildAt", ChildEmitterModuleRemoveChildAt)                           \
    X("GannetCore.ChildEmitterModule::SetChildSystemAt", ChildEmitterModuleSetChildSystemAt)                     \
    X("GannetCore.ChildEmitterModule::SetChildTypeAt", ChildEmitterModuleSetChildTypeAt)                         \
    X("GannetCore.ChildEmitterModule::SetChildInheritAt", ChildEmitterModuleSetChildInheritAt)                   \
    X("GannetCore.ChildEmitterModule::GetChildSystemAt", ChildEmitterModuleGetChildSystemAt)                     \
    X("GannetCore.ChildEmitterModule::GetChildTypeAt", ChildEmitterModuleGetChildTypeAt)                         \
    X("GannetCore.ChildEmitterModule::GetChildInheritAt", ChildEmitterModuleGetChildInheritAt)

// The renderer's members. The one that forwards to a virtual operation of the
// renderer answers its material count.
#define PARTICLE_RENDERER_BINDINGS(X)                                                                            \
    X("GannetCore.ParticleBatchRenderer::GetRenderMode", ParticleRendererGetRenderMode)                          \
    X("GannetCore.ParticleBatchRenderer::SetRenderMode", ParticleRendererSetRenderMode)                          \
    X("GannetCore.ParticleBatchRenderer::GetSortMode", ParticleRendererGetSortMode)                              \
    X("GannetCore.ParticleBatchRenderer::SetSortMode", ParticleRendererSetSortMode)                              \
    X("GannetCore.ParticleBatchRenderer::GetVelocityStretch", ParticleRendererGetVelocityStretch)                \
    X("GannetCore.ParticleBatchRenderer::SetVelocityStretch", ParticleRendererSetVelocityStretch)                \
    X("GannetCore.ParticleBatchRenderer::SetLengthStretch", ParticleRendererSetLengthStretch)                    \
    X("GannetCore.ParticleBatchRenderer::SetSortDepthOffset", ParticleRendererSetSortDepthOffset)                \
    X("GannetCore.ParticleBatchRenderer::GetAlignment", ParticleRendererGetAlignment)                            \
    X("GannetCore.ParticleBatchRenderer::SetAlignment", ParticleRendererSetAlignment)                            \
    X("GannetCore.ParticleBatchRenderer::GetPivot", ParticleRendererGetPivot)                                    \
    X("GannetCore.ParticleBatchRenderer::SetPivot", ParticleRendererSetPivot)                                    \
    X("GannetCore.ParticleBatchRenderer::GetMesh", ParticleRendererGetMesh)                                      \
    X("GannetCore.ParticleBatchRenderer::SetMesh", ParticleRendererSetMesh)                                      \
    X("GannetCore.ParticleBatchRenderer::GetMeshCount", ParticleRendererGetMeshCount)                            \
    X("GannetCore.ParticleBatchRenderer::SetVertexStreams", ParticleRendererSetVertexStreams)                    \
    X("GannetCore.ParticleBatchRenderer::GetVertexStreams", ParticleRendererGetVertexStreams)                    \
    X("GannetCore.ParticleBatchRenderer::SetMeshes", ParticleRendererSetMeshes)                                  \
    X("GannetCore.ParticleBatchRenderer::GetMeshes", ParticleRendererGetMeshes)                                  \
    X("GannetCore.ParticleBatchRenderer::SetTrailMaterial", ParticleRendererSetTrailMaterial)                    \
    X("GannetCore.ParticleBatchRenderer::GetMaterialCount", ParticleRendererGetMaterialCount)

// Picks the first half of a row and drops the second. The comma belongs to the expansion, which is
// why the lists can stand side by side in the arrays below with nothing between them, and why the
// closing nullptr needs no comma before it. A row list that expanded without its trailing comma
// would make two neighbouring string literals join into one name, which shifts every later name by
// one place.
#define BINDING_NAME(name, function) name,
// Picks the second half of a row. The function's address is a template argument, so it has to be
// known at compile time, and a row that misspells a function fails to compile instead of leaving
// an empty entry. An overloaded function would be a poor fit for a row, because the bare name does
// not say which overload is meant. A distinct function gives a distinct instantiation of
// ScriptNativeMethod.
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The lists follow one another in a fixed order: system, module members, extra module members,
// renderer. The system list has 68 rows, so index 0 is get_isPlaying, index 67 is CurveToSingleKey
// and the module members begin at index 68. A new row may go anywhere in a list, since both arrays
// expand the same list and move together. Changing the order of the lists is only possible in both
// arrays at once.
const char* const kParticleNames[] = {
    PARTICLE_SYSTEM_BINDINGS(BINDING_NAME) PARTICLE_MODULE_MEMBERS(PARTICLE_MEMBER_NAME_ENTRIES)
        PARTICLE_MODULE_EXTRA_BINDINGS(BINDING_NAME) PARTICLE_RENDERER_BINDINGS(BINDING_NAME) nullptr};
// Must repeat the list order of kParticleNames exactly. Index 0 holds the entry for
// ParticleSystemIsPlaying, matching get_isPlaying at index 0 of the names. If the extra list and
// the renderer list changed places here only, GetBursts would be paired with
// ParticleRendererGetRenderMode, and nothing would stop the build, because the entries are untyped
// pointers. The module members use a different entry macro in each array, so those two macros have
// to produce the same members in the same order.
const void* const kParticleFunctions[] = {
    PARTICLE_SYSTEM_BINDINGS(BINDING_FUNCTION) PARTICLE_MODULE_MEMBERS(PARTICLE_MEMBER_FUNCTION_ENTRIES)
        PARTICLE_MODULE_EXTRA_BINDINGS(BINDING_FUNCTION) PARTICLE_RENDERER_BINDINGS(BINDING_FUNCTION) nullptr};
// Both arrays hold plain object pointers of one size, so equal byte sizes mean equal entry counts.
// This catches an entry macro that yields a name without a function, or a list added to one array
// only: with 8-byte pointers, one entry too few makes that array 8 bytes shorter and the build
// stops. It compares sizes and nothing else, so two entries that have changed places still pass,
// and keeping the order remains the editor's duty.
static_assert(sizeof(kParticleNames) == sizeof(kParticleFunctions));

} // namespace

// The extern declaration in the header gives this constant external linkage; a const object at
// namespace scope would otherwise be private to its own source file. The arrays themselves stay in
// the unnamed namespace and are reached through the pointers given here. No length goes with them,
// so a reader has to walk until it meets the null entry.
const ScriptBindingTable kParticleScriptBindings = {kParticleNames, kParticleFunctions};

// Takes no arguments and keeps no state of its own, so a second call would hand over the very same
// pointers again. The arrays have static storage, so the receiver may hold on to the pointers
// without copying the entries.
void InstallParticleScriptBindings()
{
    // Names come first and functions second, as in the table object above. Here too no count is
    // passed, which makes the closing nullptr in both arrays part of the contract.
    SetParticleScriptBindingTables(kParticleNames, kParticleFunctions);
}
