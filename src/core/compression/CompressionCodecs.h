#pragma once

#include "core/memory/Allocation.h"

#include <cstddef>
#include <cstdint>

// Compression type numbers as they are stored with the data.
enum CompressionType : int32_t
{
    kCompressionNone = 0,
    kCompressionLzma = 1,
    kCompressionLz4 = 2,
    kCompressionLz4HC = 3,
};

// The codec library's own blocks: the LZMA decoder's tables and stream states.
constexpr MemoryCategory kCodecCategory = MemoryCategory(54);
// Neither codec library takes blocks of this size or more.
constexpr size_t kCodecSizeLimit = 0x7FFFFFFF;

// The largest dictionary a streamed LZMA decode accepts: 64 MiB, the dictionary of the
// strongest standard LZMA preset (level 9). Larger ones are refused rather than allocated.
constexpr uint32_t kLzmaStreamDictionaryLimit = 64u << 20;
// Source line of the refusal.
constexpr int kLzmaDictionaryLine = 140;

// The decoder state of one streamed LZMA decode; the caller keeps it in a slot.
struct LzmaStreamState;

// A codec is made for the type stored with the data and destroyed with DestroyCodec.
class Codec
{
public:
    explicit Codec(MemoryCategory category) : m_Category(category) {}
    virtual ~Codec() = default;
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
    MemoryCategory GetCategory() const { return m_Category; }

private:
    MemoryCategory m_Category;
};

class Compressor : public Codec
{
public:
    using Codec::Codec;
    virtual size_t CompressBound(size_t size) const = 0;
    // Compresses into destination's capacity (*destinationSize); the compressed size comes back in it.
    virtual bool Compress(const void* source, size_t sourceSize, void* destination, size_t* destinationSize,
                          int32_t level) = 0;
};

class Decompressor : public Codec
{
public:
    using Codec::Codec;
    // One block: on success *sourceSize is what was consumed and *destinationSize what was produced.
    virtual bool Decompress(const void* source, size_t* sourceSize, void* destination,
                            size_t* destinationSize) = 0;
    // Streamed decoding in chunks; only the LZMA decoder supports it, the others answer false.
    virtual bool BeginStream(LzmaStreamState** slot);
    virtual bool DecodeStream(LzmaStreamState* state, const void* source, size_t* sourceSize, void* destination,
                              size_t* destinationSize, bool lastChunk);
    virtual void EndStream(LzmaStreamState* state);
};

// Null for type 0 (silently) and for types without a compressor (logged).
Compressor* CreateCompressor(int32_t type, MemoryCategory category);
// Null for type 0 (silently) and for unknown types (logged).
Decompressor* CreateDecompressor(int32_t type, MemoryCategory category);
// Destroys and frees a codec made above; null does nothing.
void DestroyCodec(Codec* codec);

// One raw LZ4 block, for callers that keep their own framing. Sizes are
// refused when negative. The bound of a size (0 when too large); the
// compressed size (0 on failure); the bytes written by the decompression
// (negative for damaged input or too small a capacity).
int32_t LZ4CompressBound(int32_t size);
int32_t LZ4CompressBlock(const void* source, void* destination, int32_t sourceSize, int32_t capacity);
int32_t LZ4DecompressBlock(const void* source, void* destination, int32_t compressedSize, int32_t capacity);
