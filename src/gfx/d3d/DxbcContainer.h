#pragma once

#include "core/memory/DynamicArray.h"

#include <cstddef>
#include <cstdint>

// DXBC program containers: a 32-byte header (magic, checksum, version, total
// size, chunk count), a table of chunk offsets, then the chunks, each a
// four-character tag, a data size and the data. All fields are little-endian.

constexpr uint32_t kDxbcMagic = 0x43425844; // "DXBC"
constexpr size_t kDxbcHeaderSize = 32;
constexpr size_t kDxbcChunkHeaderSize = 8;

// The tag of four characters, the first in the low byte.
constexpr uint32_t MakeDxbcTag(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// The first chunk with the tag: a pointer to its tag word, or null. Program
// data comes from asset files, so the look-up reads only inside the length
// given: a container whose chunk count, an offset or a chunk size does not fit
// yields null after one error line.
const uint8_t* FindDxbcChunk(const void* container, size_t length, uint32_t tag);

// Sizes out and writes a complete container (version word 1, checksum set)
// holding the chunks in the order given; each pointer points at a chunk's tag.
void BuildDxbcContainer(const uint8_t* const* chunks, size_t count, DynamicArray<uint8_t>& out);

// The container checksum of length bytes (the bytes from offset 20 to the end
// of a container): MD5's block transform and initial state with its own last
// block, which carries the bit length in front and (bits >> 2) | 1 at the end.
void ComputeDxbcChecksum(const void* data, size_t length, uint8_t out[16]);

// The working state of the checksum; ComputeDxbcChecksum wipes it after use.
struct DxbcChecksumContext
{
    uint32_t state[4];
    uint8_t block[64];
};
// The context of the last checksum, for the test that shows it is wiped.
const DxbcChecksumContext& GetDxbcChecksumScratch();
