#pragma once

#include "core/script/ScriptRuntimeTypes.h"

// The managed classes the particle bindings of this module hand out: the
// particle system's physics side, the element class of the 40-byte
// collision-event arrays and that of the 120-byte particle arrays.
struct ParticleEventScriptClasses
{
    ScriptClass* particlePhysics;
    ScriptClass* collisionEvent;
    ScriptClass* particle;
};

constexpr const char* kParticlePhysicsScriptClass = "ParticlePhysicsExtensions";
constexpr const char* kParticleCollisionEventScriptClass = "ParticleCollisionEvent";
constexpr const char* kParticleScriptClass = "ParticleSystem/Particle";

// Looked up in the engine assembly the first time it is asked for, kept until
// the script domain unloads and looked up again after the next load. Null
// only when its block could not be had.
const ParticleEventScriptClasses* GetParticleEventScriptClasses();
// The current table without building one; null when there is none.
const ParticleEventScriptClasses* PeekParticleEventScriptClasses();
void BuildParticleEventScriptClasses();
void FreeParticleEventScriptClasses();
