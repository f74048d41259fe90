#include "gfx/textures/GeneratedTexture.h"

void GeneratedTexture::AttachOwner(SceneObject&, InstanceId)
{
}

void GeneratedTexture::ResolveAlphaSourceIds(MaterialOutput*, uint32_t)
{
}
