// The block codecs over untrusted data. The first byte picks the stored type
// (1 LZMA, 2 and 3 LZ4), then come the destination's capacity (16 bits), the
// input chunk size and the output piece size of a streamed decode (0: all at
// once), a flag byte, and the compressed bytes.
// Every input gets a one-call decode into a bounded destination; an LZMA input
// also gets a streamed decode over its chunks, in the way the archive reader
// drives it (the last call is the one that is given the last input and reaches
// the capacity). Neither may consume more than given, produce more than the
// capacity or write past it, and when both succeed they give the same bytes.
// The LZ4 compressor must give back any data, compressed and decoded again.
#include "FuzzSupport.h"

#include "core/compression/CompressionCodecs.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

constexpr size_t kGuardBytes = 32;
constexpr uint8_t kGuardValue = 0xA5;
constexpr size_t kLzmaPropertyBytes = 5;
// Above the largest destination (16-bit capacity).
constexpr uint32_t kLargestDictionary = 1u << 20;

// A destination of the given capacity followed by guard bytes that no decode may touch.
struct Destination
{
    explicit Destination(size_t capacity) : capacity(capacity), bytes(capacity + kGuardBytes, kGuardValue) {}
    uint8_t* data() { return bytes.data(); }
    bool GuardIntact() const
    {
        return std::all_of(bytes.begin() + std::ptrdiff_t(capacity), bytes.end(),
                           [](uint8_t b) { return b == kGuardValue; });
    }
    size_t capacity;
    std::vector<uint8_t> bytes;
};

struct Decoded
{
    bool ok = false;
    std::vector<uint8_t> bytes;
};

Decoded DecodeInOneCall(Decompressor& decompressor, const std::vector<uint8_t>& source, size_t capacity)
{
    Destination out(capacity);
    size_t consumed = source.size();
    size_t produced = capacity;
    Decoded result;
    result.ok = decompressor.Decompress(source.data(), &consumed, out.data(), &produced);
    FUZZ_CHECK(out.GuardIntact());
    if (result.ok)
    {
        FUZZ_CHECK(consumed <= source.size());
        FUZZ_CHECK(produced <= capacity);
        result.bytes.assign(out.bytes.begin(), out.bytes.begin() + std::ptrdiff_t(produced));
    }
    return result;
}

Decoded DecodeStreamed(Decompressor& decompressor, LzmaStreamState** slot, const std::vector<uint8_t>& source,
                       size_t capacity, size_t chunkSize, size_t pieceSize)
{
    Decoded result;
    FUZZ_CHECK(decompressor.BeginStream(slot));
    FUZZ_CHECK(*slot != nullptr);
    Destination out(capacity);
    size_t consumed = 0;
    size_t produced = 0;
    bool ok = true;
    // Every call that goes on consumes or produces something, so this bounds the calls.
    const size_t callLimit = source.size() + capacity + 2;
    size_t calls = 0;
    while (produced < capacity)
    {
        FUZZ_CHECK(++calls <= callLimit);
        size_t chunk = source.size() - consumed;
        if (chunkSize)
            chunk = std::min(chunk, std::max(chunkSize, consumed == 0 ? kLzmaPropertyBytes : size_t(1)));
        const size_t room = pieceSize ? std::min(pieceSize, capacity - produced) : capacity - produced;
        const bool last = consumed + chunk == source.size() && produced + room == capacity;
        size_t given = chunk;
        size_t wrote = room;
        if (!decompressor.DecodeStream(*slot, source.data() + consumed, &given, out.data() + produced, &wrote,
                                       last))
        {
            ok = false;
            break;
        }
        FUZZ_CHECK(given <= chunk);
        FUZZ_CHECK(wrote <= room);
        FUZZ_CHECK(out.GuardIntact());
        consumed += given;
        produced += wrote;
        if (given == 0 && wrote == 0)
            break;
    }
    FUZZ_CHECK(out.GuardIntact());
    result.ok = ok;
    if (ok)
        result.bytes.assign(out.bytes.begin(), out.bytes.begin() + std::ptrdiff_t(produced));
    return result;
}

void RoundTripLz4(const std::vector<uint8_t>& data)
{
    Compressor* compressor = CreateCompressor(kCompressionLz4, MemoryCategory::Temporary);
    Decompressor* decompressor = CreateDecompressor(kCompressionLz4, MemoryCategory::Temporary);
    FUZZ_CHECK(compressor && decompressor);
    const size_t bound = compressor->CompressBound(data.size());
    FUZZ_CHECK(bound > 0);
    Destination packed(bound);
    size_t packedSize = bound;
    FUZZ_CHECK(compressor->Compress(data.data(), data.size(), packed.data(), &packedSize, 1));
    FUZZ_CHECK(packedSize <= bound && packed.GuardIntact());
    packed.bytes.resize(packedSize);
    const Decoded back = DecodeInOneCall(*decompressor, packed.bytes, data.size());
    FUZZ_CHECK(back.ok && back.bytes == data);
    DestroyCodec(compressor);
    DestroyCodec(decompressor);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    FuzzInput input(data, size);
    const int32_t type = input.Byte() % 4;
    const size_t capacity = size_t(input.Byte()) | size_t(input.Byte()) << 8;
    const size_t chunkSize = input.Byte();
    const size_t pieceSize = input.Byte();
    const uint8_t flags = input.Byte();
    const std::string rest = input.Rest();
    // An exact-size copy, so that reading past the input is caught.
    std::vector<uint8_t> source(rest.begin(), rest.end());
    // The streamed decoder allocates the dictionary size that the LZMA properties
    // name (up to 2 GB), which makes a run slow without reaching more code. A
    // dictionary larger than every destination decodes alike at any size above
    // it, so larger sizes are lowered to kLargestDictionary.
    if (type == kCompressionLzma && source.size() >= kLzmaPropertyBytes)
    {
        uint32_t dictionary = 0;
        for (int i = 0; i < 4; ++i)
            dictionary |= uint32_t(source[1 + i]) << (8 * i);
        for (int i = 0; dictionary > kLargestDictionary && i < 4; ++i)
            source[1 + i] = uint8_t(kLargestDictionary >> (8 * i));
    }

    Decompressor* decompressor = CreateDecompressor(type, MemoryCategory::Temporary);
    if (type == kCompressionNone)
    {
        FUZZ_CHECK(decompressor == nullptr);
        return 0;
    }
    FUZZ_CHECK(decompressor != nullptr);
    const Decoded whole = DecodeInOneCall(*decompressor, source, capacity);
    LzmaStreamState* state = nullptr;
    if (type == kCompressionLzma)
    {
        const Decoded streamed = DecodeStreamed(*decompressor, &state, source, capacity, chunkSize, pieceSize);
        if (whole.ok && streamed.ok)
            FUZZ_CHECK(streamed.bytes == whole.bytes);
        // A slot that holds a state is reused: the second decode starts afresh.
        if (flags & 1)
        {
            const Decoded again = DecodeStreamed(*decompressor, &state, source, capacity, chunkSize, pieceSize);
            FUZZ_CHECK(again.ok == streamed.ok && again.bytes == streamed.bytes);
        }
        decompressor->EndStream(state);
    }
    else
    {
        FUZZ_CHECK(!decompressor->BeginStream(&state) && state == nullptr);
        RoundTripLz4(source);
    }
    DestroyCodec(decompressor);
    return 0;
}
