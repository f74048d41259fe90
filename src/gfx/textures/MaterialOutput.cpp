#include "gfx/textures/MaterialOutput.h"

void MaterialOutput::TakeFromTexture(MaterialOutput& entry, SceneObject* texture)
{
    // No texture stores a description yet: every entry starts fresh.
    (void)texture;
    entry = MaterialOutput();
}
