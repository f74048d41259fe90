/*
 * Treats a missing renderer and an invalid box as one failure, leaving the invalid AABB in out
 * either way.
 */
#include "gfx/renderers/base/EntityRendererBounds.h"

#include "object/Entity.h"
#include "gfx/renderers/base/Renderer.h"

bool GetEntityRendererBounds(Entity& entity, AABB& out)
{
    Renderer* renderer = entity.GetComponent<Renderer>();
    if (renderer)
    {
        out = renderer->GetWorldAABB();
        if (out.IsValid())
            return true;
    }
    out = AABB::Invalid();
    return false;
}
