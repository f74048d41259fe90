#include "particles/system/ParticleBatchRenderer.h"

#include "object/Entity.h"
#include "particles/system/ParticleSystem.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ParticleBatchRenderer)

namespace
{
// The particles' two materials: the quads' and the trails'.
constexpr int32_t kParticleRendererMaterialSlots = 2;
} // namespace

ParticleBatchRenderer::ParticleBatchRenderer(MemoryCategory category, int32_t creationMode)
    : Renderer(kParticleRenderableKind, category, creationMode)
{
    SetShadowCastingMode(0);
    SetReceiveShadows(false);
    SetProbeUsage(0);
}

void ParticleBatchRenderer::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (GetMaterialCount() < kParticleRendererMaterialSlots)
        SetMaterialCount(kParticleRendererMaterialSlots);
    UpdateSceneMembership();
}

void ParticleBatchRenderer::UpdateSceneMembership()
{
    Entity* entity = GetEntity();
    if (entity && entity->GetComponent<ParticleSystem>())
    {
        UpdateSceneRegistration(true);
        MarkRegistryEntryDirty();
    }
    else
    {
        // Without particles there is nothing to draw.
        UpdateSceneRegistration(false);
        SetInActiveList(false);
    }
    RefreshRegistryEntry();
}
