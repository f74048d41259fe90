#pragma once

#include <cstdint>

// The bit layouts the coverage raster and its readers share. A coverage tile
// is 8 by 4 pixels in one word: the low half the left 4 by 4 block, the high
// half the right one, pixel (x, y) of a block at bit 4y + x. Depth samples
// follow the same order. Quantised 16-bit pairs hold the first value in the
// high half of their word.
namespace CoverageLayout
{
constexpr int32_t kTileWidth = 8;
constexpr int32_t kTileHeight = 4;
constexpr int32_t kTileColumns = 8;
constexpr int32_t kTileRows = 16;
constexpr uint32_t kFullTile = 0xFFFFFFFFu;

// Bit of pixel (px, py) of a tile, px 0 .. 7, py 0 .. 3.
constexpr uint32_t PixelBit(int32_t px, int32_t py)
{
    return uint32_t(16 * (px / 4) + 4 * py + px % 4);
}

// The pixels of columns [first, end) of a tile, every row.
constexpr uint32_t ColumnMask(int32_t first, int32_t end)
{
    uint32_t mask = 0;
    for (int32_t px = first; px < end; ++px)
        mask |= (0x1111u << (px % 4)) << (16 * (px / 4));
    return mask;
}

// The pixels of rows [first, end) of a tile, both blocks.
constexpr uint32_t RowMask(int32_t first, int32_t end)
{
    uint32_t mask = 0;
    for (int32_t py = first; py < end; ++py)
        mask |= 0x000F000Fu << (4 * py);
    return mask;
}

// Value 0 (first) or 1 of a quantised pair.
constexpr uint32_t PairValue(uint32_t word, int32_t which)
{
    return which == 0 ? word >> 16 : word & 0xFFFFu;
}
} // namespace CoverageLayout
