#pragma once

#include <cstdint>

class RenderTexture;
struct RenderSurface;

// The render texture that owns the device's current colour target at index;
// with no colour target there, the owner of the current depth target; null for
// the back buffer or when nothing is bound.
RenderTexture* GetBoundRenderTexture(int32_t index);

// Copies a region of the current target into the surfaces, counted in the
// frame statistics when they are on.
void GrabIntoSurfaceCounted(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                            int32_t height);
