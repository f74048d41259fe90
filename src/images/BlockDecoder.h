#pragma once

#include "images/TextureFormat.h"

#include <cstddef>
#include <cstdint>

// Software decoding of the BC1..BC7 block formats (10, 11, 12, 24, 25, 26,
// 27). Every block writes all 16 of its texels, so the output holds the image
// rounded up to whole 4 x 4 blocks. Texels are R8G8B8A8 bytes, except for BC6H,
// whose output format chooses: 17 four halves, 20 four floats, anything else
// R8G8B8A8 clamped to 0..255 with alpha 255.

// Bytes of one output texel for a block format and output format.
int32_t GetDecodedTexelBytes(TextureFormat format, TextureFormat outputFormat);

// Decodes width x height texels of `blocks` into `output`, whose rows are
// `outputRowLength` texels apart. False, with nothing written, for a format
// the decoder does not know, a size of 0 or less, a row length shorter than
// the rounded-up width, fewer than ceil(w/4) x ceil(h/4) blocks in
// `blockBytes`, or an output of fewer than `outputBytes` for the rounded-up
// image. Invalid blocks never fail: they decode to fixed colours.
bool DecodeCompressedImage(TextureFormat format, TextureFormat outputFormat, int32_t width, int32_t height,
                           const uint8_t* blocks, size_t blockBytes, int32_t outputRowLength, void* output,
                           size_t outputBytes);

// DecodeCompressedImage over whole blocks: width and height are rounded up to
// multiples of 4 first, so the destination must hold the rounded-up image.
bool DecompressTextureBlocks(TextureFormat sourceFormat, TextureFormat destinationFormat, int32_t width,
                             int32_t height, const uint8_t* blocks, size_t blockBytes, int32_t destinationRowLength,
                             void* destination, size_t destinationBytes);

// The four R8G8B8A8 palette entries (R in the low byte) of an 8-byte colour
// block; the three-colour mode (c0 <= c1) only when `allowThreeColor` is set,
// as in BC1.
void DecodeBC1ColorBlock(const uint8_t* block, uint32_t palette[4], bool allowThreeColor);

// The explicit 4-bit alpha of BC2 into the A byte of 16 texels.
void DecodeBC2AlphaBlock(const uint8_t* block, uint32_t* output, int32_t rowLength);

// An 8-value block (BC3 alpha, BC4, the channels of BC5) into one byte lane:
// each texel becomes (old & keepMask) | (value << shift).
void DecodeEightValueBlock(const uint8_t* block, uint32_t* output, int32_t rowLength, uint32_t keepMask,
                           int32_t shift);

// 16 texels of four floats, row by row.
void DecodeBC7Block(const uint8_t* block, float texels[16][4]);
void DecodeBC6HBlock(const uint8_t* block, float texels[16][4]);

// The bit cursor of the BC6H and BC7 blocks: bits are read least
// significant first; a read past bit 128 gives 0 and marks the cursor.
struct BlockBitReader
{
    const uint8_t* block;
    uint32_t position = 0;
    bool overrun = false;
};
// The next n (at most 8) bits.
uint32_t ReadBlockBits(BlockBitReader& reader, uint32_t count);
