#pragma once

#include "gfx/device/DeviceTypes.h"

#include <cstdint>

class RenderTexture;

// From a device surface back to the render texture that owns it. Lives from the
// creation of the device to its destruction; one lock word guards it, taken for
// reading by look-ups (any thread) and for writing by creation and release.
class SurfaceOwnerRegistry
{
public:
    static void Create();
    static void Destroy();
    static bool Exists();
    // A null surface is ignored; a known surface gets the new owner.
    static void Add(const RenderSurface* surface, RenderTexture* texture);
    static void Remove(const RenderSurface* surface);
    // Null for a surface no render texture owns (or without a registry).
    static RenderTexture* FindOwner(const RenderSurface* surface);
    static int32_t GetCount();
};

// The render texture that owns the device's current colour target at index;
// with no colour target there, the owner of the current depth target; null for
// the back buffer or when nothing is bound.
RenderTexture* GetBoundRenderTexture(int32_t index);

// Binds colorCount colour targets (a null entry is the back buffer's) and a
// depth target (null: the back buffer's), consuming each surface's pending load
// and store actions; texture is the render texture they belong to, or null.
void SetRenderTargets(int32_t colorCount, RenderSurface* const* colorSurfaces, RenderSurface* depthSurface,
                      RenderTexture* texture, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice,
                      uint32_t flags);
// Resolves outgoing multisampled targets, binds the setup, and sets the
// viewport, the per-eye viewports and the projection inversion for it.
void ApplyRenderTargetSetup(const RenderTargetSetup& setup, RenderTexture* texture, uint32_t flags);

// The texture's surfaces, or for null the back buffer's, need not keep their
// contents.
void DiscardTargetContents(RenderTexture* texture, bool discardColor, bool discardDepth);

// Copies a region of the current target into the surfaces, counted in the
// frame statistics when they are on.
void GrabIntoSurfaceCounted(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                            int32_t height);
