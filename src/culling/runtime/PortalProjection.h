#pragma once

#include <cstdint>

struct ViewState;

// An opening's quad in clip space, lane i for corner i, and the clip-space
// vector across the opening from its low face to its high face.
struct ProjectedOpening
{
    alignas(16) float x[4];
    alignas(16) float y[4];
    alignas(16) float w[4];
    alignas(16) float thickness[4];
};

// Projects the opening box lo..hi (already widened) of side E (axis E / 2)
// into the 64 by 64 raster: the opening and its pixel rectangle {x0, y0, x1,
// y1} (end exclusive) inside the source rectangle. False, with an empty
// rectangle, when nothing of it lies in front of the eye or inside the source.
bool ProjectOpening(const float lo[3], const float hi[3], int32_t side, const ViewState& view, bool nearClip,
                    const int32_t source[4], ProjectedOpening& opening, int32_t rectangle[4]);
