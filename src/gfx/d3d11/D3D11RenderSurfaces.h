#pragma once

struct RenderSurface;

// The window's colour and depth surfaces before the swap chain exists: marked
// as back-buffer placeholders, with no Direct3D objects yet. Null on a failed
// allocation.
void CreateBackBufferPlaceholders(RenderSurface*& color, RenderSurface*& depth);
void DestroyBackBufferPlaceholders(RenderSurface*& color, RenderSurface*& depth);
