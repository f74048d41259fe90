#pragma once

#include "gfx/textures/MaterialOutput.h"

// The texture that shows one output of a generated material. Its stored
// description and image come with the generated texture class; until then a
// texture holds no description of its own.
struct GeneratedTexture
{
    // The owner stays when one is set already.
    static void AttachOwner(SceneObject& texture, InstanceId material);
    // Turns the entries' alpha-source texture ids into output uids.
    static void ResolveAlphaSourceIds(MaterialOutput* outputs, uint32_t count);
};
