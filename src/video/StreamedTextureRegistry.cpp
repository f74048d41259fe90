/*
 * Keeps no streamed textures, so the walks do nothing and the count is 0.
 */
#include "video/StreamedTextureRegistry.h"

void StopAllStreamedTextures()
{
}

void UpdateAllStreamedTextures()
{
}

void PauseAllStreamedTextures()
{
}

void WalkStreamedTexturesFirst()
{
}

void WalkStreamedTexturesSecond()
{
}

int GetStreamedTextureCount()
{
    return 0;
}
