#include "gfx/view/RenderableBase.h"

void RenderableBase::Refresh()
{
    if (m_TransformChanged || m_BoundsDirty)
    {
        UpdateTransformData();
        m_TransformChanged = 0;
        m_BoundsDirty = 0;
    }
}

AABB RenderableBase::GetWorldAABB()
{
    Refresh();
    return m_WorldAABB;
}

AABB RenderableBase::GetLocalAABB()
{
    Refresh();
    return m_LocalAABB;
}
