#pragma once

#include "particles/bindings/ParticleBindingFrame.h"

// The particle system script class: playback control and state, emission,
// the particle array, custom data, trigger lists, and the properties that
// reach into the playback and spawn values. Each member raises the
// null-reference exception for a null or destroyed system and waits for the
// update jobs first.

uint8_t ParticleSystemIsPlaying(ScriptObject* self);
uint8_t ParticleSystemIsEmitting(ScriptObject* self);
uint8_t ParticleSystemIsStopped(ScriptObject* self);
uint8_t ParticleSystemIsPaused(ScriptObject* self);
uint8_t ParticleSystemIsAlive(ScriptObject* self);
// Each of these answers false after its work.
uint8_t ParticleSystemPlay(ScriptObject* self);
uint8_t ParticleSystemStop(ScriptObject* self, uint8_t keepParticles);
uint8_t ParticleSystemPause(ScriptObject* self);
uint8_t ParticleSystemClearAndStop(ScriptObject* self);
uint8_t ParticleSystemSimulate(ScriptObject* self, float time, uint8_t restart, uint8_t fixedSteps);
void ParticleSystemEmit(ScriptObject* self, int32_t count);
void ParticleSystemEmitParticle(ScriptObject* self, const ScriptParticle* record);
void ParticleSystemEmitWithParameters(ScriptObject* self, const ScriptEmitParams* parameters, int32_t count);

// The first size records of the array (all of it for a negative size or one past its length).
void ParticleSystemSetParticles(ScriptObject* self, ScriptObject* records, int32_t size);
// Fills the array from particle 0; the number filled.
int32_t ParticleSystemGetParticles(ScriptObject* self, ScriptObject* records);
void ParticleSystemSetCustomParticleData(ScriptObject* self, ScriptObject* list, int32_t stream);
int32_t ParticleSystemGetCustomParticleData(ScriptObject* self, ScriptObject* list, int32_t stream);

// The size and colour a particle record has now under the enabled size and
// colour modules; these read module settings only and do not wait.
float ParticleSystemGetParticleCurrentSize(ScriptObject* self, const ScriptParticle* particle);
void ParticleSystemGetParticleCurrentSize3D(ScriptObject* self, const ScriptParticle* particle, Vector3* out);
void ParticleSystemGetParticleCurrentColor(ScriptObject* self, const ScriptParticle* particle, PackedColor* out);

int32_t ParticleSystemGetCollisionEventCount(ScriptObject* self);
// The consecutive events of the first component of the entity that was hit,
// up to the array's length (or, for the list, the store's event count).
int32_t ParticleSystemGetCollisionEvents(ScriptObject* self, ScriptObject* entity, ScriptObject* events);
int32_t ParticleSystemGetCollisionEventsIntoList(ScriptObject* self, ScriptObject* entity, ScriptObject* list);
int32_t ParticleSystemGetTriggerParticleCount(ScriptObject* self, int32_t kind);
int32_t ParticleSystemGetTriggerParticles(ScriptObject* self, int32_t kind, ScriptObject* list);
void ParticleSystemSetTriggerParticles(ScriptObject* self, int32_t kind, ScriptObject* list, int32_t offset,
                                       int32_t count);
// The collider's script object for its id; null for anything else.
ScriptObject* ParticleSystemGetColliderFromInstanceId(int32_t id);

float ParticleSystemGetStartDelayScalar(ScriptObject* self);
void ParticleSystemSetStartDelayScalar(ScriptObject* self, float value);
uint8_t ParticleSystemGetLooping(ScriptObject* self);
void ParticleSystemSetLooping(ScriptObject* self, uint8_t value);
uint8_t ParticleSystemGetAutoPlay(ScriptObject* self);
// Through the topmost system of the hierarchy and down from it.
void ParticleSystemSetAutoPlay(ScriptObject* self, uint8_t value);
float ParticleSystemGetPlaybackTime(ScriptObject* self);
void ParticleSystemSetPlaybackTime(ScriptObject* self, float value);
float ParticleSystemGetDuration(ScriptObject* self);
float ParticleSystemGetSimulationSpeed(ScriptObject* self);
void ParticleSystemSetSimulationSpeed(ScriptObject* self, float value);
int32_t ParticleSystemGetParticleCount(ScriptObject* self);
float ParticleSystemGetStartSpeedScalar(ScriptObject* self);
void ParticleSystemSetStartSpeedScalar(ScriptObject* self, float value);
float ParticleSystemGetStartSizeScalar(ScriptObject* self);
void ParticleSystemSetStartSizeScalar(ScriptObject* self, float value);
void ParticleSystemGetStartColor(ScriptObject* self, Color* out);
void ParticleSystemSetStartColor(ScriptObject* self, const Color* value);
float ParticleSystemGetStartRotationScalar(ScriptObject* self);
void ParticleSystemSetStartRotationScalar(ScriptObject* self, float value);
void ParticleSystemGetStartRotationScalars(ScriptObject* self, Vector3* out);
void ParticleSystemSetStartRotationScalars(ScriptObject* self, const Vector3* value);
float ParticleSystemGetStartLifetimeScalar(ScriptObject* self);
void ParticleSystemSetStartLifetimeScalar(ScriptObject* self, float value);
float ParticleSystemGetGravityMultiplierScalar(ScriptObject* self);
void ParticleSystemSetGravityMultiplierScalar(ScriptObject* self, float value);
int32_t ParticleSystemGetMaxParticles(ScriptObject* self);
void ParticleSystemSetMaxParticles(ScriptObject* self, int32_t value);
int32_t ParticleSystemGetSimulationSpace(ScriptObject* self);
void ParticleSystemSetSimulationSpace(ScriptObject* self, int32_t value);
int32_t ParticleSystemGetScalingMode(ScriptObject* self);
void ParticleSystemSetScalingMode(ScriptObject* self, int32_t value);
uint32_t ParticleSystemGetRandomSeed(ScriptObject* self);
// Clears the automatic seed.
void ParticleSystemSetRandomSeed(ScriptObject* self, uint32_t value);
uint8_t ParticleSystemGetAutoRandomSeed(ScriptObject* self);
void ParticleSystemSetAutoRandomSeed(ScriptObject* self, uint8_t value);
