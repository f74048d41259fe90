#pragma once

#include "gfx/renderers/base/Renderer.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kParticleBatchRendererClassId = 199;
// The renderable kind of the particle renderer: a camera's visible ones go to
// its preparation list 36 + 7.
constexpr uint32_t kParticleRenderableKind = 7;

// The renderer that draws a particle system's particles. For now it carries
// the render mode that the system's channel set-up reads.
class ParticleBatchRenderer : public Renderer
{
    GANNET_CLASS(ParticleBatchRenderer, Renderer)
    GANNET_TRANSFER_ENTRIES()
public:
    // Casts and receives no shadows; joins the scene only beside a particle system.
    ParticleBatchRenderer(MemoryCategory category, int32_t creationMode);

    // The base's wake, two material slots at least, then the scene membership.
    void WakeAfterLoad(int32_t mode) override;
    // In the scene while the entity has a particle system, out of it otherwise.
    void UpdateSceneMembership();

    template <class Pass> void Transfer(Pass& pass) { Super::Transfer(pass); }

    // A ParticleRenderMode.
    int16_t renderMode = 0;
};
