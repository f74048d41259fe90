#pragma once

#include "math/Rect.h"

#include <cstdint>

// The global float property that tells the UI shaders whether they draw over
// the screen (the overlay value) or inside a camera's scene.
inline constexpr const char* kCanvasOverlayProperty = "_UIOverlay";
constexpr float kCanvasOverlayValue = 1.0f;
constexpr float kCanvasNonOverlayValue = 0.0f;

// The sort key of a canvas batch's render node: the layer order, then the
// sorting order, each taken as signed 16 bits and biased so that unsigned
// comparison keeps their order.
uint32_t CanvasSortKey32(int32_t layerOrder, int32_t sortingOrder);
