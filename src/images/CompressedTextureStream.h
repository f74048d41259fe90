#pragma once

#include "core/memory/Allocation.h"
#include "images/TextureFormat.h"

#include <cstddef>
#include <cstdint>

// Textures of the two compressed-stream formats (28 and 29) are stored as an entropy-coded
// stream; before upload they are turned back into ordinary block data (format 10, 11 or 12).
// The stream holds a fixed big-endian header, Huffman-coded symbol models, four palettes of
// block endpoints and selectors, and per level 2x2-block chunks that refer to palette
// entries by delta-coded indices.

// Decodes a whole stream: for each face in order a full mip chain of the output format.
// On success `size` receives the byte size and `format` the output format; null on failure
// (logged).
void* DecompressTextureStream(const void* stream, uint32_t& size, TextureFormat& format, int32_t mipCount,
                              int32_t width, int32_t height, int32_t faceCount, MemoryCategory category);

// The texture-side entry: `data` of `size` bytes in format 28 or 29 for `imageCount` images
// becomes a new buffer in format 10, 11 or 12 (size and format updated), or null after logging.
void* TranscodeSupercompressed(const void* data, uint32_t& size, TextureFormat& format, int32_t mipCount,
                               int32_t width, int32_t height, int32_t imageCount, MemoryCategory category);

constexpr uint32_t kTextureStreamMinHeaderSize = 74;
constexpr uint32_t kTextureStreamInfoSize = 36;
constexpr uint32_t kStreamDecoderValid = 0x1ef9cabd;
constexpr uint32_t kStreamMaxLevels = 16;

// What a stream says of itself; `recordSize` must be kTextureStreamInfoSize.
struct TextureStreamInfo
{
    uint32_t recordSize;
    uint32_t width;
    uint32_t height;
    uint32_t levelCount;
    uint32_t faceCount;
    uint32_t bytesPerBlock;
    uint32_t userValue0;
    uint32_t userValue1;
    uint32_t streamFormat;
};

// One Huffman code as sent in the stream, with the tables that decode it: a direct
// lookup of up to 11 bits, and per code length the bounds of its left-aligned codes.
struct SymbolModel
{
    uint32_t symbolCount;
    uint32_t usedCount; // symbols with a code, the length of `sortedSymbols` in use
    uint8_t* codeLengths;
    uint32_t tableBits;
    uint32_t* lookup; // 2^tableBits entries: length << 16 | symbol, empty 0xFFFFFFFF
    uint32_t highestTableCode;
    uint32_t tableShift;
    uint32_t firstLengthBeyondTable;
    uint32_t upperBound[18];  // per length 1..16, [17] the sentinel
    int32_t indexOffset[18];  // per length 1..16, [17] the sentinel
    uint16_t* sortedSymbols;
};

struct StreamBitReader
{
    const uint8_t* start;
    const uint8_t* position;
    const uint8_t* end;
    uint32_t size;
    uint32_t bits;  // left-aligned
    uint32_t count; // valid bits in `bits`
};

enum StreamModelIndex
{
    kStreamChunkModel,
    kStreamColorEndpointDeltaModel,
    kStreamAlphaEndpointDeltaModel,
    kStreamColorSelectorDeltaModel,
    kStreamAlphaSelectorDeltaModel,
    kStreamModelCount
};

struct StreamDecoder
{
    uint32_t validity;
    const uint8_t* stream;
    uint32_t size;
    const uint8_t* header;
    StreamBitReader reader;
    SymbolModel models[kStreamModelCount];
    uint32_t* colorEndpoints;
    uint32_t colorEndpointCount;
    uint32_t* colorSelectors;
    uint32_t colorSelectorCount;
    uint16_t* alphaEndpoints;
    uint32_t alphaEndpointCount;
    uint16_t* alphaSelectors; // three per entry
    uint32_t alphaSelectorCount;
};

// Every buffer of the decoder comes from one reallocation callback: a null pointer
// allocates, a size of 0 frees; `actualSize` (may be null) receives the size granted.
// `movable` false asks for an in-place change only.
using StreamDecoderReallocate = void* (*)(void* pointer, size_t size, size_t* actualSize, bool movable,
                                          void* user);
// Null restores the default (the memory manager's temporary category).
void SetStreamDecoderReallocator(StreamDecoderReallocate reallocate, void* user);

StreamDecoder* OpenStreamDecoder(const void* stream, uint32_t size);
void CloseStreamDecoder(StreamDecoder* decoder);
bool GetTextureStreamInfo(const void* stream, uint32_t size, TextureStreamInfo* info);
// The header when signature, header size and total size fit `size`, else null.
const void* ValidateStreamHeader(const void* stream, uint32_t size);
// Writes one level of every face; a `rowPitch` too small or not a multiple of 4 means the
// tight pitch. Each destination must hold the level's block rows at that pitch.
bool UnpackStreamLevel(StreamDecoder* decoder, void* const* faceDestinations, uint32_t destinationSize,
                       uint32_t rowPitch, uint32_t level);

// The pieces of the decoder, for the readers of single models.
void StartBits(StreamBitReader& reader, const uint8_t* data, uint32_t size);
// Most significant bit first; bytes past the end read as 0. n from 1 to 24.
uint32_t ReadBits(StreamBitReader& reader, uint32_t n);
// A code that matches no symbol decodes as 0 and consumes nothing.
uint32_t DecodeSymbol(StreamBitReader& reader, const SymbolModel& model);
// The decoding tables of `model.codeLengths`; false for a length above 16 or lengths
// that no prefix code has.
bool BuildDecoderTables(SymbolModel& model);
// A model as the stream sends it: its symbol count, the code-length code, the lengths.
bool ReadSymbolModel(StreamBitReader& reader, SymbolModel& model);
// Sizes `model` for `symbolCount` symbols, all absent.
bool InitSymbolModel(SymbolModel& model, uint32_t symbolCount);
void FreeSymbolModel(SymbolModel& model);
