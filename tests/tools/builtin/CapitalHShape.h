#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

// A capital H drawn over a square surface of the size, read as grey levels
// (x from the left, y from the bottom; the same either way up): its stems near
// both sides, the bar across the middle, nothing between the stems above and
// below it.
template <class Grey> void ExpectCapitalHShape(Grey grey, int32_t size)
{
    const int32_t mid = size / 2;
    int32_t leftStem = 0, rightStem = 0;
    for (int32_t x = 0; x < mid / 2; ++x)
        leftStem = std::max(leftStem, int32_t(grey(x, mid / 2)));
    for (int32_t x = size - mid / 2; x < size; ++x)
        rightStem = std::max(rightStem, int32_t(grey(x, mid / 2)));
    EXPECT_GT(leftStem, 200);
    EXPECT_GT(rightStem, 200);
    EXPECT_GT(grey(mid, mid), 200) << "the bar";
    EXPECT_LT(grey(mid, size / 8), 30) << "between the stems below the bar";
    EXPECT_LT(grey(mid, size - 1 - size / 8), 30) << "between the stems above it";
}
