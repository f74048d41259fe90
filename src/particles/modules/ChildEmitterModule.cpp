#include "particles/modules/ChildEmitterModule.h"
#include "particles/store/ParticleArrays.h"

// Least forms until the module's own steps are built; the passes already
// call them in their places.

void ChildEmitterModule::Step(const PlaybackModule& /*playback*/, ParticleSystemState& /*state*/,
                              ParticleArrays& /*particles*/, uint32_t /*first*/, uint32_t /*end*/,
                              __m128 /*stepPerLane*/)
{
}

void ChildEmitterModule::EmitBirthChildren(const PlaybackModule& /*playback*/, ParticleSystemState& /*state*/,
                                           ParticleArrays& /*particles*/, uint32_t /*first*/,
                                           uint32_t /*end*/, __m128 /*stepPerLane*/)
{
}

void ChildEmitterModule::EmitDeathChildren(const PlaybackModule& /*playback*/, ParticleSystemState& /*state*/,
                                           ParticleArrays& particles, uint32_t index)
{
    particles.RemoveParticle(index);
}

// Until the child emitter queues its events, a collision starts nothing.
void ChildEmitterModule::QueueCollisionChild(ParticleSystemState& /*state*/, const ParticleArrays& /*particles*/,
                                             uint32_t /*index*/, uint32_t /*snapshot*/, const RandomState& /*random*/)
{
}
