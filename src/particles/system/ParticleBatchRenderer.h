#pragma once

#include "object/Component.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kParticleBatchRendererClassId = 199;

// The renderer that draws a particle system's particles. For now it carries
// the render mode that the system's channel set-up reads.
class ParticleBatchRenderer : public Component
{
    GANNET_CLASS(ParticleBatchRenderer, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;

    template <class Pass> void Transfer(Pass& pass) { Super::Transfer(pass); }

    // A ParticleRenderMode.
    int16_t renderMode = 0;
};
