#include "gfx/d3d11/D3D11RenderSurfaces.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceTypes.h"

namespace
{

RenderSurface* MakePlaceholder(uint8_t kind)
{
    RenderSurface* surface = NewTagged<RenderSurface>(kGraphicsDeviceCategory);
    if (surface)
    {
        *surface = RenderSurface{};
        surface->samples = 1;
        surface->dimension = 2;
        surface->kind = kind;
        surface->backBuffer = 1;
    }
    return surface;
}

} // namespace

void CreateBackBufferPlaceholders(RenderSurface*& color, RenderSurface*& depth)
{
    color = MakePlaceholder(kRenderSurfaceColor);
    depth = MakePlaceholder(kRenderSurfaceDepth);
}

void DestroyBackBufferPlaceholders(RenderSurface*& color, RenderSurface*& depth)
{
    DeleteTagged(color, kGraphicsDeviceCategory);
    DeleteTagged(depth, kGraphicsDeviceCategory);
    color = nullptr;
    depth = nullptr;
}
