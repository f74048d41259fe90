#pragma once

#include "platform/d3d/DxgiFormats.h"

#include <cstdint>

// Bits of one element of a DXGI format: for the block formats the bits per
// pixel of a 4 x 4 block; 0 for UNKNOWN and for numbers it does not know.
uint32_t FormatBitsPerPixel(DXGI_FORMAT format);
