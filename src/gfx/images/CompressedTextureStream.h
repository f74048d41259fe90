#pragma once

#include "core/memory/Allocation.h"
#include "gfx/textures/TextureFormat.h"

#include <cstdint>

// Textures of the two compressed-stream formats (28 and 29) are stored as an entropy-coded
// stream; before upload they are turned back into ordinary block data (format 10, 11 or 12).

// Decodes a whole stream: for each face in order a full mip chain of the output format.
// On success `size` receives the byte size and `format` the output format; null on failure
// (logged).
void* DecompressTextureStream(const void* stream, uint32_t& size, TextureFormat& format, int32_t mipCount,
                              int32_t width, int32_t height, int32_t faceCount, MemoryCategory category);

// The texture-side entry: `data` of `size` bytes in format 28 or 29 for `imageCount` images
// becomes a new buffer in format 10, 11 or 12 (size and format updated), or null after logging.
void* TranscodeSupercompressed(const void* data, uint32_t& size, TextureFormat& format, int32_t mipCount,
                               int32_t width, int32_t height, int32_t imageCount, MemoryCategory category);
