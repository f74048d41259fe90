/*
 * A new portal starts open, one unit wide, as its own list owner and without an index.
 */
#include "culling/portal/VisibilityPortal.h"

GANNET_DEFINE_TRANSFER_ENTRIES(VisibilityPortal)

VisibilityPortal::VisibilityPortal(MemoryCategory category, int32_t creationMode)
    : Component(category, creationMode), m_ListOwner(this), m_Center(0.0f, 0.0f, 0.0f),
      m_Size(1.0f, 1.0f, 1.0f), m_PortalIndex(-1), m_Open(1)
{
}
