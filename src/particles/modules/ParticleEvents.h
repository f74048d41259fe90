#pragma once

#include "object/MessageRegistry.h"

#include <cstdint>

class Component;
struct ParticleArrays;
struct ScriptParticle;

// To the system's entity and to each hit object's entity, once per delivery
// and object, with the other entity as argument.
extern MessageDescriptor kParticleCollisionMessage;
// To the system's entity once per delivery while its trigger module is on.
extern MessageDescriptor kParticleTriggerMessage;

// After a trigger delivery no particle is older than this (percent of its
// lifetime): a script may have written ages beyond any meaning.
constexpr float kTriggerDeliveryAgeLimit = 101.0f;

// A collision as scripts copy it out: the event without the component.
struct ParticleCollisionScriptRecord
{
    float intersection[3];
    float normal[3];
    float velocity[3];
    int32_t colliderId;
};
static_assert(sizeof(ParticleCollisionScriptRecord) == 40);

// The delivery of a step's events, main thread, after the update jobs. A
// script may destroy the system or any object in its callback: the objects
// hit are taken from the events before the first message, the system is held
// by id and the delivery ends once it is gone; every hit object is resolved
// by id. Both answer whether the system is still there.
bool DeliverCollisionMessages(const ParticleArrays& particles, Component& system);
bool DeliverTriggerMessage(Component& system);
// Every age percent at most the limit, in whole groups of four.
void LimitParticleAges(ParticleArrays& particles, float limit);
void ClearTriggerLists(ParticleArrays& particles);

// The events of the first object whose entity has the id, as script records:
// that object's consecutive events, at most maximum. The count copied.
int32_t GetCollisionEvents(const ParticleArrays& particles, int32_t entityId, ParticleCollisionScriptRecord* out,
                           int32_t maximum);
// The particles of a trigger list, at most maximum; listed indices no longer
// inside the store are left out.
int32_t GetTriggerParticles(const ParticleArrays& particles, int32_t condition, ScriptParticle* out, int32_t maximum);
