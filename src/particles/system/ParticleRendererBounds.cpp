#include "particles/system/ParticleBatchRenderer.h"

// Kept until the renderer culls and draws with it.
void ParticleBatchRenderer::SetWorldBounds(const AABB& bounds)
{
    worldBounds = bounds;
}
