#pragma once

#include "images/Image.h"

#include <cstdint>

// What the Direct3D back ends share for copies and read-backs: the typeless
// family a DXGI format belongs to (copies need both formats in one), and the
// conversion of mapped read-back rows into an image.

// The typeless member of the format's group; a format outside the groups is
// its own family.
uint32_t GetDxgiTypelessFamily(uint32_t format);

// Writes height mapped rows of width pixels (rowPitch bytes apart) into the
// image at (x, y), the first mapped row to the image's row y + height - 1.
// The source is 8-bit RGBA (BGRA with bgra) for images of formats 3, 4 and 5,
// 32-bit float RGBA (half floats with half) for formats 6, 17 and 20 (halves
// widened exactly, narrowed by truncation); any other image format receives
// nothing.
void ConvertReadbackRows(const ImageRef& image, int32_t width, int32_t height, int32_t x, int32_t y,
                         const uint8_t* rows, uint32_t rowPitch, bool bgra, bool half);
