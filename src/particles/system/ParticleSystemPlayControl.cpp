#include "particles/system/ParticleSystem.h"

void ParticleSystem::Clear()
{
    if (particles)
        particles->Resize(0);
    if (!state)
        return;
    state->playbackTime = 0.0f;
    state->pendingTime = 0.0f;
    state->startClock = 0.0;
    state->stopClock = 0.0;
    state->loopCount = 0;
    state->emissionRequests.ResizeUninitialized(0);
}
