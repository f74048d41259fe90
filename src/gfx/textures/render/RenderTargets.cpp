#include "gfx/textures/render/RenderTargets.h"

#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/render/RenderTexture.h"

RenderTexture* GetBoundRenderTexture(int32_t index)
{
    // The surface owner registry answers this once it exists; until then no
    // surface is known to belong to a texture.
    (void)index;
    return nullptr;
}

void GrabIntoSurfaceCounted(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                            int32_t height)
{
    GetGraphicsDevice()->GrabIntoTexture(color, depth, x, y, width, height);
}
