#pragma once

#include "core/script/ScriptRuntimeTypes.h"

// The managed classes the older particles' bindings need: the value class of
// one particle (the 60-byte script record) and the emitter component class.
struct LegacyParticleScriptClasses
{
    ScriptClass* particle;
    ScriptClass* emitter;
};

constexpr const char* kLegacyParticleScriptClass = "Particle";
constexpr const char* kLegacyParticleEmitterScriptClass = "LegacyParticleEmitter";

// Looked up in the engine assembly the first time it is asked for, rebuilt
// after every script load and freed before the scripts unload. Null only when
// its block could not be had.
const LegacyParticleScriptClasses* GetLegacyParticleScriptClasses();
const LegacyParticleScriptClasses* PeekLegacyParticleScriptClasses();
void BuildLegacyParticleScriptClasses();
void FreeLegacyParticleScriptClasses();
