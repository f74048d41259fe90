/*
 * Snaps a float rectangle to whole pixels by its edges.
 */
#include "math/Rect.h"

#include <cmath>

void RoundRectToPixels(const Rect& rect, RectInt& out)
{
    const int32_t left = static_cast<int32_t>(std::floor(rect.x + 0.5f));
    const int32_t top = static_cast<int32_t>(std::floor(rect.y + 0.5f));
    const int32_t right = static_cast<int32_t>(rect.x + rect.width + 0.5f);
    const int32_t bottom = static_cast<int32_t>(rect.y + rect.height + 0.5f);
    // Size follows the snapped edges: x 0.4 with width 1.2 spans 0..2, so width 2.
    out = {left, top, right - left, bottom - top};
}
