/*
 * Finds a renderer's local box and re-expresses it in the space of its draw transform, passing
 * through world space.
 */
#include "gfx/renderers/RendererBounds.h"

#include "object/Entity.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"

bool GetRendererWorldBounds(Entity& entity, AABB& out)
{
    Renderer* renderer = entity.GetComponent<Renderer>();
    if (!renderer)
    {
        out = AABB::Invalid();
        return false;
    }
    // Refreshes the transform data first when the transform or the bounds changed.
    const AABB local = renderer->GetLocalAABB();
    if (!local.IsValid())
    {
        out = AABB::Invalid();
        return false;
    }
    Transform* drawTransform = renderer->GetDrawTransform();
    // Without a draw transform the local box is returned as it is.
    if (!drawTransform)
    {
        out = local;
        return true;
    }
    Matrix4x4 toDrawSpace;
    // Read right to left: renderer space to world, then world to draw space.
    Matrix4x4::MultiplySimd(drawTransform->GetInverseWorldMatrix(), renderer->GetWorldMatrix(), toDrawSpace);
    TransformAABB(local, toDrawSpace, out);
    return true;
}
