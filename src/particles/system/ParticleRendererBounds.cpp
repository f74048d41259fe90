#include "particles/system/ParticleBatchRenderer.h"

#include "scene/transform/Transform.h"

// The system's box after each completed update: the scene's entry is brought
// up to date on the renderer's next pass through the pending list.
void ParticleBatchRenderer::SetWorldBounds(const AABB& bounds)
{
    worldBounds = bounds;
    MarkBoundsDirty();
    SetInActiveList(true);
}

// The world box's corners under the inverse of the draw transform.
void ParticleBatchRenderer::UpdateLocalBounds()
{
    Matrix4x4 inverse;
    if (!worldBounds.IsValid() || !m_WorldMatrix.InvertAffine(inverse))
    {
        m_LocalAABB = worldBounds;
        return;
    }
    TransformAABB(worldBounds, inverse, m_LocalAABB);
}

// The world bounds are the system's own, copied unchanged; the world matrix
// follows the draw transform as for every renderer.
void ParticleBatchRenderer::UpdateTransformData()
{
    if (m_TransformChanged)
        if (Transform* transform = GetDrawTransform())
        {
            m_WorldScaleClass = transform->GetWorldScaleClass();
            transform->CopyWorldMatrix(m_WorldMatrix);
        }
    UpdateLocalBounds();
    m_WorldAABB = worldBounds;
}
