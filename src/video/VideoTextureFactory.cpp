/*
 * Creates no texture: the data source is ignored and null returned.
 */
#include "video/VideoTextureFactory.h"

VideoTexture* CreateVideoTextureFromSource(void* dataSource)
{
    (void)dataSource;
    return nullptr;
}
