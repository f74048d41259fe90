/*
 * Fills an output entry from the generated texture that shows it, or resets the entry when there
 * is no such texture.
 */
#include "gfx/textures/MaterialOutput.h"

#include "gfx/textures/GeneratedTexture.h"

void MaterialOutput::TakeFromTexture(MaterialOutput& entry, SceneObject* texture)
{
    if (!texture || !texture->IsDerivedFrom(GeneratedTexture::GetClassTypeInfo()))
    {
        entry = MaterialOutput();
        return;
    }
    const GeneratedTexture& generated = static_cast<const GeneratedTexture&>(*texture);
    entry = generated.GetOutput();
    // Usage and alive are taken from the texture's current state, since the copied values may be
    // stale.
    entry.usageSnapshot = generated.GetUsageMode();
    entry.alive = generated.HasGeneratedImage() && generated.GetUploadedInfo().width != 0;
}
