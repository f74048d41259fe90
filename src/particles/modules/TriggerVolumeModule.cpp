#include "particles/modules/TriggerVolumeModule.h"
#include "particles/store/ParticleArrays.h"

// Least forms until the module's own steps are built; the passes already
// call them in their places.

void TriggerVolumeModule::Step(const PlaybackModule& /*playback*/, ParticleSystemState& /*state*/,
                               ParticleArrays& /*particles*/, uint32_t /*first*/, uint32_t /*end*/,
                               __m128 /*stepPerLane*/)
{
}
