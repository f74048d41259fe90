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

    // The particle system's box in world space after each completed update.
    void SetWorldBounds(const AABB& bounds);
    AABB worldBounds = AABB::Invalid();

    // A ParticleRenderMode.
    int16_t renderMode = 0;
    // Stretched mode: the share of the particle velocity and the length factor.
    float velocityStretch = 0.0f;
    float lengthStretch = 0.0f;
    // Offset of each quad or mesh from the particle, in particle sizes.
    Vector3 pivot = Vector3(0.0f, 0.0f, 0.0f);
    // Mesh mode: the largest extent of the particle meshes; 0 while unknown.
    float meshExtent = 0.0f;
};
