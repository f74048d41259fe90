/*
 * Publishes or empties the four state sections in turn; handles die with Destroy.
 */
#include "gfx/device/StateObjectCache.h"

void StateObjectCache::Publish()
{
    m_Blend.Publish();
    m_Depth.Publish();
    m_Stencil.Publish();
    m_Raster.Publish();
}

void StateObjectCache::Destroy()
{
    m_Blend.Destroy();
    m_Depth.Destroy();
    m_Stencil.Destroy();
    m_Raster.Destroy();
}
