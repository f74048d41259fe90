#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

// Conversions between triangle strips and triangle lists of vertex indices.
// Window i of a strip is (a, b, c) = indices i, i + 1, i + 2; a window that
// repeats an index is degenerate and dropped, the others are written as
// (a, b, c) for even i and (b, a, c) for odd i, so every triangle keeps the
// strip's winding.

// The non-degenerate windows of the strip; 0 below 3 indices.
uint32_t CountStripTriangles(const uint16_t* strip, uint32_t count);

// Writes the strip's triangles and answers the end of what was written. The
// output holds 3 x CountStripTriangles indices.
uint16_t* StripToTriangles16(const uint16_t* strip, uint32_t count, uint16_t* out);
uint32_t* StripToTriangles32(const uint16_t* strip, uint32_t count, uint32_t* out);

// Grows the array by 3 x CountStripTriangles and converts the strip into the
// new tail (the strip may lie in the array itself). Answers the indices
// appended; 0, with the array unchanged, when it cannot grow.
uint32_t AppendStripAsTriangles16(const uint16_t* strip, uint32_t count, DynamicArray<uint16_t>& out);
uint32_t AppendStripAsTriangles32(const uint16_t* strip, uint32_t count, DynamicArray<uint32_t>& out);

// One strip covering the triangle list (count / 3 triangles), in an array of
// exactly its length. False, with the array empty, when the list is empty,
// when the strip builder refuses it or when it does not come out as one strip.
bool BuildSingleStrip(const uint32_t* indices, uint32_t count, DynamicArray<uint32_t>& out);
