#include "gfx/view/RenderableBase.h"

#include "core/log/LogMessage.h"

RenderableBase::RenderableBase(uint32_t kind)
    : m_RenderableFlags((kind & kRenderableKindMask) | kRenderableBaseDefaultFlags)
{
    m_WorldMatrix.SetIdentity();
    m_PreviousWorldMatrix.SetIdentity();
    m_LightmapUvTransform[0] = Vector4(1.0f, 1.0f, 0.0f, 0.0f);
    m_LightmapUvTransform[1] = Vector4(1.0f, 1.0f, 0.0f, 0.0f);
}

void RenderableBase::Refresh()
{
    if (m_TransformChanged || m_BoundsDirty)
    {
        UpdateTransformData();
        m_TransformChanged = 0;
        m_BoundsDirty = 0;
    }
}

const AABB& RenderableBase::GetWorldAABB()
{
    Refresh();
    return m_WorldAABB;
}

const AABB& RenderableBase::GetLocalAABB()
{
    Refresh();
    return m_LocalAABB;
}

bool RenderableBase::SetLightmapSlotValue(uint16_t (&slots)[2], int32_t which, int32_t value)
{
    uint16_t& slot = slots[which & 1];
    uint16_t stored = kNoLightmapSlot;
    if (value == -1)
        stored = kNoLightmapSlot;
    else if (value < 0 || value > 0xFFFF)
        LogMessage("Lightmap index out of range; the renderer keeps no lightmap", 0, __FILE__, __LINE__, 1);
    else
        stored = uint16_t(value);
    const bool changed = slot != stored;
    slot = stored;
    return changed;
}
