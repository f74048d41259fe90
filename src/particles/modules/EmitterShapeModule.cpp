#include "particles/modules/EmitterShapeModule.h"

// Least forms until the shapes are built: new particles stay where the start
// values put them, and no mesh data is held.

void EmitterShapeModule::PlaceNewParticles(const PlaybackModule& /*playback*/, ParticleSystemState& /*state*/,
                                           ParticleArrays& /*particles*/, const Matrix4x4& /*emitMatrix*/,
                                           uint32_t /*first*/, uint32_t /*end*/, float /*playbackTime*/,
                                           bool /*shapeSetsAxis*/)
{
}

void EmitterShapeModule::AcquireMeshData(const Matrix4x4& /*worldToEmitter*/)
{
}

void EmitterShapeModule::ReleaseMeshData()
{
}
