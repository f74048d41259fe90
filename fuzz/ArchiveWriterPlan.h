#pragma once

// The plan of calls that the package_archive_writer target reads from its input,
// shared with the seed writer that makes its seeds. A plan is a staged byte, then
// operations, each an operation byte and its arguments; words are little-endian.
//
//   chunked     type selector, level, block size word
//   streamed    type selector
//   data        size word, kind (0 text, 1 noise, 2 zeros)
//   node        name index, flags word, offset kind, offset word, size kind, size word
//   finish
//   reopen      staged byte
//
// A node's offset and size are values of a kind against the data written so far:
// the word, the data size, the data size less the word, the largest value less the
// word, the data size plus the word, or the word in 4 KiB units.

#include <cstdint>
#include <vector>

namespace ArchiveWriterPlan
{

enum Operation : uint8_t
{
    kChunked = 0,
    kStreamed = 1,
    kData = 2,
    kNode = 3,
    kFinish = 4,
    kReopen = 5,
    kOperationCount = 6,
};

enum ValueKind : uint8_t
{
    kValue = 0,
    kDataSize = 1,
    kDataSizeLess = 2,
    kTopLess = 3,
    kDataSizePlus = 4,
    kPages = 5,
    kValueKindCount = 6,
};

// The compression type of a selector byte: stored and LZ4 most often, and types
// that have no compressor (LZMA, LZ4 high compression, an unknown one).
constexpr int32_t kTypes[8] = {0, 2, 1, 3, 9, 2, 0, 2};
constexpr uint32_t kNodeNames = 8;
// Sizes of one data call and of all data of one archive.
constexpr uint32_t kMaxDataCall = 70000;
constexpr uint64_t kMaxData = 1u << 20;

struct Writer
{
    std::vector<uint8_t> bytes;

    Writer& Byte(uint8_t value)
    {
        bytes.push_back(value);
        return *this;
    }
    Writer& Word(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(value >> (8 * i)));
        return *this;
    }
    Writer& Chunked(uint8_t typeSelector, uint8_t level, uint32_t blockSize)
    {
        return Byte(kChunked).Byte(typeSelector).Byte(level).Word(blockSize);
    }
    Writer& Streamed(uint8_t typeSelector) { return Byte(kStreamed).Byte(typeSelector); }
    Writer& Data(uint32_t size, uint8_t kind) { return Byte(kData).Word(size).Byte(kind); }
    Writer& Node(uint8_t name, uint32_t flags, ValueKind offsetKind, uint32_t offset, ValueKind sizeKind,
                 uint32_t size)
    {
        return Byte(kNode).Byte(name).Word(flags).Byte(offsetKind).Word(offset).Byte(sizeKind).Word(size);
    }
    Writer& Finish() { return Byte(kFinish); }
    Writer& Reopen(bool staged) { return Byte(kReopen).Byte(staged ? 1 : 0); }
};

} // namespace ArchiveWriterPlan
