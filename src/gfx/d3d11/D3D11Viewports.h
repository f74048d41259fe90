#pragma once

#include "gfx/d3d11/D3D11ViewportTypes.h"
#include "math/Rect.h"

// A rectangle as the rasterizer takes it: a viewport over depth 0 to 1, a
// scissor rectangle by its edges.
inline D3D11_VIEWPORT MakeD3D11Viewport(const RectInt& rect)
{
    return {float(rect.x), float(rect.y), float(rect.width), float(rect.height), 0.0f, 1.0f};
}

inline D3D11_RECT MakeD3D11ScissorRect(const RectInt& rect)
{
    return {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
}
