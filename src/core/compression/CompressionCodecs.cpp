/*
 * Wraps LZ4 and LZMA behind common compressor and decompressor interfaces that are picked by a
 * numeric type. LZ4 works on whole blocks, while LZMA can also decode in chunks: BeginStream makes
 * or resets a state, DecodeStream takes the chunks in order, and EndStream frees the state. The
 * output size passed by pointer holds the room available on entry and the bytes written on
 * success. The functions at the end call LZ4 directly, without a codec object.
 */
#include "core/compression/CompressionCodecs.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"

#include <lz4.h>

extern "C" {
#include <lzma/LzmaDec.h>
}

#include <cstdio>
#include <new>

// What one LZMA stream keeps between DecodeStream calls. The decoder owns buffers that come from
// g_LzmaAllocator, so it has to be freed through the same allocator before the state goes.
struct LzmaStreamState
{
    CLzmaDec decoder;
    bool propertiesRead;
};

namespace {

void* LzmaAlloc(void*, size_t size)
{
    // The LZMA library takes null as out of memory and returns an error code, so an oversized
    // request ends as a failed decode.
    if (size == 0 || size >= kCodecSizeLimit)
        return nullptr;
    return AllocateTagged(uint32_t(size), kCodecCategory, 16, __FILE__, __LINE__);
}

void LzmaFree(void*, void* address)
{
    // The library also passes null here, for instance when a decoder that never allocated its
    // buffers is freed.
    if (address)
        FreeTagged(address, kCodecCategory);
}

ISzAlloc g_LzmaAllocator = {&LzmaAlloc, &LzmaFree};

class Lz4Compressor final : public Compressor
{
public:
    using Compressor::Compressor;

    size_t CompressBound(size_t size) const override
    {
        // LZ4 takes sizes as int, so the limit is tested before the cast; 0 tells the caller that
        // the size can't be handled.
        if (size >= kCodecSizeLimit)
            return 0;
        return size_t(LZ4_compressBound(int(size)));
    }

    bool Compress(const void* source, size_t sourceSize, void* destination, size_t* destinationSize,
                  int32_t) override
    {
        // Sizes refused here leave destinationSize as it was, whereas a failure inside LZ4 sets it
        // to 0.
        if (sourceSize >= kCodecSizeLimit || *destinationSize >= kCodecSizeLimit)
            return false;
        // LZ4 writes at least one token byte, even for an empty block, and 0 means the
        // destination was too small.
        const int written = LZ4_compress_default(static_cast<const char*>(source), static_cast<char*>(destination),
                                                 int(sourceSize), int(*destinationSize));
        *destinationSize = written > 0 ? size_t(written) : 0;
        return written > 0;
    }
};

class Lz4Decompressor final : public Decompressor
{
public:
    using Decompressor::Decompressor;

    bool Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize) override
    {
        if (*sourceSize >= kCodecSizeLimit || *destinationSize >= kCodecSizeLimit)
            return false;
        // Negative answers are errors; an empty block decodes to 0 bytes and is a success.
        const int produced = LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination),
                                                 int(*sourceSize), int(*destinationSize));
        // A single zero token byte is a valid empty block and succeeds with 0 bytes. A source of
        // length 0 lacks even that token and counts as a failure, whatever LZ4 answers.
        if (produced < 0 || (produced == 0 && *sourceSize == 0))
        {
            *destinationSize = 0;
            return false;
        }
        *destinationSize = size_t(produced);
        // sourceSize needs no update, because LZ4 either uses up the whole block or fails.
        return true;
    }
};

class LzmaDecompressor final : public Decompressor
{
public:
    using Decompressor::Decompressor;

    bool Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize) override
    {
        // The data starts with the property bytes, and the compressed stream follows at once.
        // LZMA_PROPS_SIZE is 5, so a source of 105 bytes holds 100 bytes of stream. No
        // uncompressed size is read from the data; the output limit comes from destinationSize.
        if (*sourceSize < LZMA_PROPS_SIZE)
            return false;
        const Byte* bytes = static_cast<const Byte*>(source);
        SizeT inSize = *sourceSize - LZMA_PROPS_SIZE;
        SizeT outSize = *destinationSize;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        // With LZMA_FINISH_ANY, filling the destination counts as success even if the stream could
        // go on. Input that ends too early is an error.
        const SRes result = LzmaDecode(static_cast<Byte*>(destination), &outSize, bytes + LZMA_PROPS_SIZE, &inSize,
                                       bytes, LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &g_LzmaAllocator);
        if (result != SZ_OK)
            return false;
        *sourceSize = inSize + LZMA_PROPS_SIZE;
        *destinationSize = outSize;
        return true;
    }

    // A null state is allocated and stored in the slot. One that is already there is reset and
    // used again, so a single state can serve several streams in turn.
    bool BeginStream(LzmaStreamState** slot) override
    {
        LzmaStreamState* state = *slot;
        if (!state)
        {
            state = static_cast<LzmaStreamState*>(
                AllocateTagged(uint32_t(sizeof(LzmaStreamState)), kCodecCategory, 16, __FILE__, __LINE__));
            if (!state)
                return false;
            *slot = state;
        }
        else
        {
            // Has to come before LzmaDec_Construct, which only sets the buffer pointers to null
            // and would leak the old buffers.
            LzmaDec_Free(&state->decoder, &g_LzmaAllocator);
        }
        LzmaDec_Construct(&state->decoder);
        state->propertiesRead = false;
        return true;
    }

    // Decoding can stop with input left over when the destination is full. The caller learns the
    // used bytes from sourceSize and has to pass the rest again.
    bool DecodeStream(LzmaStreamState* state, const void* source, size_t* sourceSize, void* destination,
                      size_t* destinationSize, bool lastChunk) override
    {
        if (!state)
            return false;
        const Byte* in = static_cast<const Byte*>(source);
        Byte* out = static_cast<Byte*>(destination);
        size_t consumed = 0;
        size_t produced = 0;
        if (!state->propertiesRead)
        {
            // The property bytes have to arrive together in the first chunk; a shorter chunk isn't
            // saved up but refused.
            if (*sourceSize < LZMA_PROPS_SIZE)
                return false;
            // The dictionary size comes from the data; the streamed decoder allocates it whole.
            const uint32_t dictionary = uint32_t(in[1]) | uint32_t(in[2]) << 8 | uint32_t(in[3]) << 16 |
                                        uint32_t(in[4]) << 24;
            // The four bytes are read lowest first: 00 00 80 00 gives 8,388,608. The test stands
            // before LzmaDec_Allocate, so a value over the limit costs no memory.
            if (dictionary > kLzmaStreamDictionaryLimit)
            {
                char message[128];
                std::snprintf(message, sizeof(message), "LZMA dictionary of %u bytes exceeds the limit of %u bytes",
                              unsigned(dictionary), unsigned(kLzmaStreamDictionaryLimit));
                LogMessage(message, 0, "", kLzmaDictionaryLine, 1);
                return false;
            }
            if (LzmaDec_Allocate(&state->decoder, in, LZMA_PROPS_SIZE, &g_LzmaAllocator) != SZ_OK)
                return false;
            LzmaDec_Init(&state->decoder);
            state->propertiesRead = true;
            // The loop then starts at the first compressed byte, and the properties are included
            // in the used bytes reported to the caller.
            consumed = LZMA_PROPS_SIZE;
        }
        // On the last chunk the decoder is also asked to check that the stream ends where the
        // output does.
        const ELzmaFinishMode finish = lastChunk ? LZMA_FINISH_END : LZMA_FINISH_ANY;
        for (;;)
        {
            SizeT inRound = *sourceSize - consumed;
            SizeT outRound = *destinationSize - produced;
            ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
            // The sizes are written back only after the loop, so on an error the caller still sees
            // its own values, although some output may already have been written.
            if (LzmaDec_DecodeToBuf(&state->decoder, out + produced, &outRound, in + consumed, &inRound, finish,
                                    &status) != SZ_OK)
                return false;
            consumed += inRound;
            produced += outRound;
            if (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_NEEDS_MORE_INPUT ||
                produced == *destinationSize)
                break;
            // Data of known size usually ends without a mark; a round without progress would
            // repeat forever.
            if ((status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK && lastChunk) || (inRound == 0 && outRound == 0))
                break;
        }
        *sourceSize = consumed;
        *destinationSize = produced;
        return true;
    }

    void EndStream(LzmaStreamState* state) override
    {
        if (!state)
            return;
        // The decoder lives inside the state, so its buffers have to be freed before the state's
        // memory.
        LzmaDec_Free(&state->decoder, &g_LzmaAllocator);
        FreeTagged(state, kCodecCategory);
    }
};

template <class T> T* NewCodec(MemoryCategory category)
{
    // The category goes in twice: for the allocation and for the codec itself, which hands it back
    // through GetCategory when it is destroyed.
    return NewTagged<T>(category, category);
}

void LogRefusedType(const char* what, int32_t type, int line)
{
    char message[128];
    std::snprintf(message, sizeof(message), "Compression type %d has no %s", int(type), what);
    LogMessage(message, 0, "", line, 1);
}

} // namespace

// These three base versions serve decompressors without streaming, such as the LZ4 one: beginning
// and decoding fail, and there is no state to free.
bool Decompressor::BeginStream(LzmaStreamState**)
{
    return false;
}

bool Decompressor::DecodeStream(LzmaStreamState*, const void*, size_t*, void*, size_t*, bool)
{
    return false;
}

void Decompressor::EndStream(LzmaStreamState*) {}

Compressor* CreateCompressor(int32_t type, MemoryCategory category)
{
    // No compression is a valid choice, so null comes back without a log message.
    if (type == kCompressionNone)
        return nullptr;
    if (type == kCompressionLz4)
        return NewCodec<Lz4Compressor>(category);
    // LZMA and LZ4HC also end here: both can be decompressed but have no compressor.
    LogRefusedType("compressor", type, __LINE__);
    return nullptr;
}

Decompressor* CreateDecompressor(int32_t type, MemoryCategory category)
{
    switch (type)
    {
    case kCompressionNone:
        return nullptr;
    case kCompressionLzma:
        return NewCodec<LzmaDecompressor>(category);
    case kCompressionLz4:
    // LZ4HC only searches harder when compressing; its block format is the same, so one
    // decompressor reads both.
    case kCompressionLz4HC:
        return NewCodec<Lz4Decompressor>(category);
    default:
        LogRefusedType("decompressor", type, __LINE__);
        return nullptr;
    }
}

void DestroyCodec(Codec* codec)
{
    // The category is read as an argument, while the codec still exists. A null codec is ignored.
    if (codec)
        DeleteTagged(codec, codec->GetCategory());
}

int32_t LZ4CompressBound(int32_t size)
{
    // LZ4 itself answers 0 for sizes above its maximum, so callers have one failure value to test.
    return size < 0 ? 0 : int32_t(LZ4_compressBound(size));
}

int32_t LZ4CompressBlock(const void* source, void* destination, int32_t sourceSize, int32_t capacity)
{
    // 0 can't be mistaken for success, because a compressed block has at least one byte.
    if (sourceSize < 0 || capacity < 0)
        return 0;
    return int32_t(LZ4_compress_default(static_cast<const char*>(source), static_cast<char*>(destination), sourceSize,
                                        capacity));
}

int32_t LZ4DecompressBlock(const void* source, void* destination, int32_t compressedSize, int32_t capacity)
{
    // Here 0 is a valid result, the length of a decoded empty block, so failure has to be
    // negative, as in LZ4's own errors.
    if (compressedSize < 0 || capacity < 0)
        return -1;
    return int32_t(LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination),
                                       compressedSize, capacity));
}
