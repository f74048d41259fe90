#include "gfx/textures/BuiltinTextures.h"

namespace
{
bool s_Created = false;
}

void CreateBuiltinTextures()
{
    if (s_Created)
        return;
    s_Created = true;
}

bool AreBuiltinTexturesCreated()
{
    return s_Created;
}
