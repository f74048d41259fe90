#pragma once

#include <cstdint>

struct Rect
{
    float x, y, width, height;

    constexpr Rect() : x(0), y(0), width(0), height(0) {}
    constexpr Rect(float inX, float inY, float inWidth, float inHeight)
        : x(inX), y(inY), width(inWidth), height(inHeight)
    {
    }
    constexpr bool operator==(const Rect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// A pixel rectangle.
struct RectInt
{
    int32_t x, y, width, height;

    constexpr bool operator==(const RectInt& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// Left and top round to the nearest pixel; right and bottom truncate toward zero
// after adding a half, which differs from rounding for negative coordinates.
void RoundRectToPixels(const Rect& rect, RectInt& out);
