#pragma once

#include "math/AABB.h"

#include <cstdint>

// What the scene renderer culls, sorts and draws; embedded in every renderer as
// a second base. Only the bounds exist so far.
class RenderableBase
{
public:
    RenderableBase() = default;
    virtual ~RenderableBase() = default;

    // The world bounds, first brought up to date when the transform changed or
    // the bounds are dirty; extents InvalidBoundsValue when there are none.
    AABB GetWorldAABB();
    AABB GetLocalAABB();

    void MarkTransformChanged() { m_TransformChanged = 1; }
    void MarkBoundsDirty() { m_BoundsDirty = 1; }

protected:
    // Brings the world matrix and bounds up to date.
    virtual void UpdateTransformData() {}

    AABB m_WorldAABB = AABB::Invalid();
    AABB m_LocalAABB = AABB::Invalid();

private:
    void Refresh();

    uint8_t m_TransformChanged = 1;
    uint8_t m_BoundsDirty = 1;
};
