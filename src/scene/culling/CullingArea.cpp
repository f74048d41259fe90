/*
 * Gives the box volume its transfer entry points and default values.
 */
#include "scene/culling/CullingArea.h"

GANNET_DEFINE_TRANSFER_ENTRIES(CullingArea)

void CullingArea::Reset()
{
    Super::Reset();
    m_Size = Vector3(1.0f, 1.0f, 1.0f);
    m_Center = Vector3(0.0f, 0.0f, 0.0f);
    m_AreaFlag = 1;
}
