#pragma once

#include "gfx/d3d11/D3D11ViewportTypes.h"

#include <cstdint>

// The topology of each primitive kind (0 triangles, 1 triangle strip, 2 quads,
// 3 lines, 4 line strip, 5 points); 0 where the kind cannot be drawn. With a
// hull or domain program the kinds become patch lists.
D3D11_PRIMITIVE_TOPOLOGY GetD3D11Topology(int32_t kind, bool tessellated);

// The primitives a draw of count indices (or vertices) of the kind makes. A
// strip shorter than one primitive makes none.
uint32_t CountD3D11Primitives(int32_t kind, int32_t count);
