#pragma once

#include "core/memory/DynamicArray.h"
#include "images/Image.h"

#include <cstddef>
#include <cstdint>

struct GraphicsCaps;

// How the Direct3D back ends prepare a texture level whose data cannot be
// copied as it comes: raw blocks or software decompression, and pixels passed
// through RGBA to decode the alpha-scaled colour encoding.

// Upload modes the texture layer passes with each level; every other value
// counts as plain.
constexpr int32_t kTextureUploadPlain = 0;
constexpr int32_t kTextureUploadAlphaScaled = 2;
// The multiplier of the alpha-scaled colour encoding.
constexpr int32_t kAlphaScaleDecodeFactor = 5;

// Whether the capabilities say the alpha-scale decode happens where the
// texture is sampled.
bool IsAlphaScaleDecodeDoneElsewhere(const GraphicsCaps& caps);

// Formats 10..12 and 24..29 can go up as raw blocks. The mode comes back 2
// only for alpha-scaled data that this side must decode, 0 otherwise; block
// data is decompressed when the device cannot sample the format or the mode
// is not 0, and then it is not sent raw.
void DecideTextureDecompression(TextureFormat format, int32_t& uploadMode, bool& rawBlocks, bool& mustDecompress);

// The format a block format is decompressed into for upload: half-float RGBA
// (17) for format 24 where the device samples it, else RGBA (4).
TextureFormat GetDecompressedUploadFormat(TextureFormat format);

// Decompresses one width x height level of `blocks` into the scratch array in
// GetDecompressedUploadFormat's format, laid out tightly: `rowBytes` is the
// bytes of one row of `width` pixels, and the rows follow each other at that
// pitch. With mode 2 the alpha-scaled encoding is decoded too. The scratch
// array keeps its storage between calls. Null when the blocks do not cover
// the level or the scratch cannot grow.
const uint8_t* DecompressForUpload(int32_t width, int32_t height, TextureFormat format, const uint8_t* blocks,
                                   size_t blockBytes, int32_t uploadMode, DynamicArray<uint8_t>& scratch,
                                   int32_t& rowBytes);

// With mode 2, converts the source into the destination decoding the
// alpha-scaled encoding on the way (through an RGBA view over the scratch
// array unless the source already is RGBA, format 4 or 5) and answers true;
// `rowBytes` is then the RGBA row size when the scratch view was used. Any
// other mode, or a scratch array that cannot grow, answers false and leaves
// the destination as it was: the caller converts directly.
bool ConvertViaRGBA32(const ImageRef& destination, const ImageRef& source, int32_t conversionFlags,
                      TextureFormat sourceFormat, int32_t uploadMode, int32_t width, int32_t height,
                      DynamicArray<uint8_t>& scratch, int32_t& rowBytes);
