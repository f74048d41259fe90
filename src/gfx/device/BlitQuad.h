#pragma once

#include "math/Rect.h"

#include <cstdint>

class GraphicsDevice;

// The depth every blit quad is drawn at, inside the 2D projection's planes.
constexpr float kBlitQuadDepth = 0.1f;

// A full-target quad over the unit square, its texture coordinates covering
// the rectangle; flip exchanges the rectangle's bottom and top. binding is the
// applied pass's binding (its vertex channel mask first).
void DrawBlitQuad(GraphicsDevice& device, const uint32_t* binding, bool flip, const Rect& textureRect);
