/*
 * Turns short descriptions of blocks, nodes and files into complete archive images in memory or on
 * disk. The in-memory builders chain fields through ByteBuilder and work out sizes and offsets
 * before writing the fields that hold them, so their arithmetic must change together with the
 * layout. Payloads come from seeded generators and repeat exactly from run to run. The chunked
 * helper instead goes through PackageArchiveWriter, which makes it a check on the writer as well.
 */
#pragma once

// Builders of archive files for the archive tests: our own writer for the
// current layout, and byte-level builders for damaged headers and the legacy
// layouts (which nothing of ours writes).

#include "FileTestSupport.h"
#include "core/compression/CompressionCodecs.h"
#include "files/ArchiveBytes.h"
#include "files/PackageArchive.h"
#include "files/PackageArchiveWriter.h"

extern "C" {
#include <lzma/LzmaEnc.h>
}

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Out of every 97 bytes the first 70 cycle through the letters a to k and the other 27 are
// pseudo-random, so the data shrinks under compression without being trivial. The same size and
// seed give the same bytes.
inline Bytes CompressibleBytes(size_t size, uint32_t seed = 7)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = uint8_t((i % 97 < 70) ? 'a' + (i % 11) : (seed >> 24));
    }
    return bytes;
}

// Has no repeating text, so compression gains little or nothing. It takes the top byte of the
// state because the low bits of such a generator repeat after short periods.
inline Bytes RandomBytes(size_t size, uint32_t seed = 99)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = uint8_t(seed >> 24);
    }
    return bytes;
}

// The first parameter is the allocator object that LZMA passes to its callbacks; it is unused
// because malloc and free need no state.
inline void* LzmaTestAlloc(void*, size_t size)
{
    return std::malloc(size);
}
inline void LzmaTestFree(void*, void* address)
{
    std::free(address);
}

// The five property bytes and the raw LZMA stream; with lengthField, the 8-byte
// little-endian length between them (the stand-alone LZMA file header).
inline Bytes LzmaEncode(const Bytes& input, bool lengthField = false)
{
    static ISzAlloc allocator = {&LzmaTestAlloc, &LzmaTestFree};
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    // Set after LzmaEncProps_Init, which would overwrite the values.
    props.level = 5;
    props.dictSize = 1 << 20;
    // Leaves room for input that grows: 1000 bytes get 1000 + 500 + 1024 = 2524, of which the
    // first 5 are reserved for the properties.
    Bytes out(input.size() + input.size() / 2 + 1024);
    SizeT propsSize = 5;
    SizeT length = out.size() - 5;
    // length goes in as the room behind the properties and comes out as the stream's size. The end
    // mark is switched off, so a reader needs the uncompressed length from elsewhere, such as the
    // optional field.
    LzmaEncode(out.data() + 5, &length, input.data(), input.size(), &props, out.data(), &propsSize, 0, nullptr,
               &allocator, &allocator);
    out.resize(length + 5);
    if (lengthField)
    {
        Bytes field(8);
        // Shifting rather than copying memory keeps the order little-endian on every host: 300
        // becomes 2C 01 followed by six zero bytes.
        for (int i = 0; i < 8; ++i)
            field[i] = uint8_t(uint64_t(input.size()) >> (8 * i));
        out.insert(out.begin() + 5, field.begin(), field.end());
    }
    return out;
}

// Appends big-endian fields and zero-terminated texts.
struct ByteBuilder
{
    Bytes bytes;
    // Emits the high byte first whatever the host's byte order, so 0x0102 becomes 01 02. The
    // builder returns itself so that a record can be written as one chain in field order.
    ByteBuilder& U16(uint16_t v)
    {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
        return *this;
    }
    ByteBuilder& U32(uint32_t v)
    {
        for (int i = 3; i >= 0; --i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    ByteBuilder& U64(uint64_t v)
    {
        for (int i = 7; i >= 0; --i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    ByteBuilder& Text(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return *this;
    }
    // Adds neither a length nor a terminator; a reader must learn the size from another field.
    ByteBuilder& Raw(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

// The sizes are kept apart from each other: the stored size is taken from the bytes, while the
// uncompressed size is whatever the test claims.
struct TestBlock
{
    Bytes stored;
    uint32_t uncompressedSize;
    uint16_t flags;
};
// The offset and size refer to the uncompressed data of all blocks joined together, not to
// positions in the file.
struct TestNode
{
    std::string path;
    uint64_t offset;
    uint64_t size;
    uint32_t flags = 0;
};

// A current-layout archive assembled byte by byte; fields may be set to damaged values.
struct CurrentArchiveSpec
{
    std::vector<TestBlock> blocks;
    std::vector<TestNode> nodes;
    uint32_t version = 6;
    uint32_t flags = ArchiveFlags::DirectoryInBlockInfo;
    int32_t blockInfoType = 0;
    // Overrides, when not zero.
    uint32_t blockCountOverride = 0;
    uint32_t nodeCountOverride = 0;
    uint64_t totalSizeOverride = 0;
    // Added to the uncompressed block info size in the header only, so the field can claim more or
    // less than the real table holds.
    int64_t blockInfoSizeDelta = 0;
    bool unterminatedPath = false;
    // Needed as a separate switch because a zero in totalSizeOverride means that there is no
    // override.
    bool zeroTotal = false;
    std::string signature = kArchiveSignature;
    // Makes the computed header size count 10 bytes for the signature whatever its real length;
    // the signature text itself is still written unchanged.
    bool legacySignatureFlag = false;
};

// Writes 16 zero bytes, the block count, 10 bytes for each block, the node count, then 20 bytes
// and a path for each node. An override changes only the count field, so the table can promise
// more or fewer records than follow.
inline Bytes BuildBlockInfo(const CurrentArchiveSpec& spec)
{
    ByteBuilder info;
    info.Raw(Bytes(16, 0)).U32(spec.blockCountOverride ? spec.blockCountOverride : uint32_t(spec.blocks.size()));
    for (const TestBlock& block : spec.blocks)
        info.U32(block.uncompressedSize).U32(uint32_t(block.stored.size())).U16(block.flags);
    info.U32(spec.nodeCountOverride ? spec.nodeCountOverride : uint32_t(spec.nodes.size()));
    for (const TestNode& node : spec.nodes)
    {
        info.U64(node.offset).U64(node.size).U32(node.flags);
        if (spec.unterminatedPath)
            info.bytes.insert(info.bytes.end(), node.path.begin(), node.path.end());
        else
            info.Text(node.path);
    }
    return info.bytes;
}

inline Bytes BuildCurrentArchive(const CurrentArchiveSpec& spec)
{
    const Bytes plainInfo = BuildBlockInfo(spec);
    Bytes storedInfo = plainInfo;
    if (spec.blockInfoType != 0)
    {
        Compressor* compressor = CreateCompressor(spec.blockInfoType, MemoryCategory::Default);
        // The buffer is first sized for the worst case and then cut to the length the compressor
        // reports, since that length goes into the header.
        storedInfo.resize(compressor->CompressBound(plainInfo.size()));
        size_t size = storedInfo.size();
        compressor->Compress(plainInfo.data(), plainInfo.size(), storedInfo.data(), &size, 1);
        storedInfo.resize(size);
        DestroyCodec(compressor);
    }
    Bytes data;
    for (const TestBlock& block : spec.blocks)
        data.insert(data.end(), block.stored.begin(), block.stored.end());
    const bool atEnd = (spec.flags & ArchiveFlags::BlockInfoAtEnd) != 0;
    const uint64_t signatureBytes = spec.legacySignatureFlag ? 10 : spec.signature.size() + 1;
    // The 26 bytes are two text terminators (2), the version (4), the total size (8), and the two
    // block info sizes and the flags (12).
    const uint64_t headerSize = signatureBytes + std::strlen(kArchiveEngineVersionText) +
                                std::strlen(kArchiveRevisionText) + 26;
    // zeroTotal wins over an override, and the true sum is used only when neither is set.
    const uint64_t total = spec.zeroTotal           ? 0
                           : spec.totalSizeOverride ? spec.totalSizeOverride
                                                    : headerSize + storedInfo.size() + data.size();
    ByteBuilder file;
    file.Text(spec.signature).U32(spec.version).Text(kArchiveEngineVersionText).Text(kArchiveRevisionText);
    // The stored size is always the real one, while the uncompressed size may be shifted by the
    // delta. The compression type is merged into the flags word, so a reader finds both in one
    // field.
    file.U64(total).U32(uint32_t(storedInfo.size()))
        .U32(uint32_t(int64_t(plainInfo.size()) + spec.blockInfoSizeDelta))
        .U32(spec.flags | uint32_t(spec.blockInfoType));
    if (atEnd)
        file.Raw(data).Raw(storedInfo);
    else
        file.Raw(storedInfo).Raw(data);
    return file.bytes;
}

// An indexed archive of one block and one node over all of it; a block ends
// table of two records (so one block) unless ends are given.
struct IndexedArchiveSpec
{
    Bytes stored;
    uint64_t uncompressedSize = 0;
    uint32_t type = 0;
    uint32_t version = 5;
    uint32_t nodeCountOverride = 0;
    uint32_t dataOffset = 4096;
};

inline Bytes BuildIndexedArchive(const IndexedArchiveSpec& spec)
{
    ByteBuilder file;
    file.Text(kIndexedArchiveSignature);
    // The index begins right after the 8-byte field that holds this offset, hence the 8 added to
    // the signature's length.
    const uint64_t indexAt = file.bytes.size() + 8;
    file.U64(indexAt);
    ByteBuilder index;
    index.U32(spec.version).Text("1.0").Text("r").Raw(Bytes(16, 0)).U32(0).U32(0);
    // Measured from the start of the index, not of the file; the 4 steps over the field that
    // stores the value itself.
    const uint32_t directoryAt = uint32_t(index.bytes.size() + 4);
    index.U32(directoryAt);
    index.U32(spec.dataOffset).U32(spec.nodeCountOverride ? spec.nodeCountOverride : 1);
    index.U64(0).U64(spec.uncompressedSize).U32(0).Text("only");
    index.U32(1).U64(0).U64(spec.uncompressedSize);
    index.U64(0).U32(spec.type).U32(0).U64(spec.stored.size()).U32(0).U32(0);
    file.Raw(index.bytes);
    // Zero-fills up to dataOffset so that the stored bytes begin exactly there. dataOffset must
    // not be smaller than the header and index together, because resize would then cut the index.
    file.bytes.resize(spec.dataOffset, 0);
    file.Raw(spec.stored);
    return file.bytes;
}

// A legacy archive: one streamed block holding the legacy directory followed by the files.
inline Bytes BuildLegacyArchive(bool compressed, uint32_t version, const std::vector<std::pair<std::string, Bytes>>& files,
                                Bytes* uncompressedOut = nullptr)
{
    // The directory's size is needed for the offsets; compute it first.
    uint32_t directorySize = 4;
    // Starts at 4 for the file count; each entry adds its name, a terminator and two 4-byte
    // fields. One file named "a" gives 4 + 1 + 1 + 8 = 14, which is also the offset of its data.
    for (const auto& file : files)
        directorySize += uint32_t(file.first.size()) + 1 + 8;
    ByteBuilder data;
    data.U32(uint32_t(files.size()));
    uint32_t offset = directorySize;
    for (const auto& file : files)
    {
        data.Text(file.first).U32(offset).U32(uint32_t(file.second.size()));
        offset += uint32_t(file.second.size());
    }
    for (const auto& file : files)
        data.Raw(file.second);
    // The directory is compressed together with the files, so the offsets above refer to the
    // uncompressed bytes.
    const Bytes stored = compressed ? LzmaEncode(data.bytes, true) : data.bytes;
    if (uncompressedOut)
        *uncompressedOut = data.bytes;

    ByteBuilder header;
    header.Text(compressed ? kLegacyCompressedSignature : kLegacyPlainSignature).U32(version).Text("1.0").Text("r1");
    if (version >= 4)
        header.Raw(Bytes(20, 0));
    // The header size field comes before the level table; its value is known from the layout.
    const uint32_t fixed = uint32_t(header.bytes.size()) + 16 + 8 + (version >= 2 ? 4 : 0) + (version >= 3 ? 4 : 0);
    // The 16 in the sum above covers the first four fields here and the 8 covers the pair of
    // stored and uncompressed sizes. The later conditional fields must match the version terms in
    // that sum, or the header size would point at the wrong start of the block.
    header.U32(0).U32(fixed).U32(1).U32(1).U32(uint32_t(stored.size())).U32(uint32_t(data.bytes.size()));
    if (version >= 2)
        header.U32(fixed + uint32_t(stored.size()));
    if (version >= 3)
        header.U32(0);
    header.Raw(stored);
    return header.bytes;
}

// Binary mode matters on Windows, where text mode would turn each 0x0A byte into two bytes and
// shift everything behind it.
inline void WriteBytesToFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as empty, so a caller sees a missing file and an empty one
// alike.
inline Bytes ReadBytesFromFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes data cut into chunked LZ4 blocks with the given nodes (direct mode).
inline bool WriteChunkedArchive(const std::string& path, const Bytes& data, uint32_t blockSize,
                                const std::vector<TestNode>& nodes, bool staged = false, uint32_t* crc = nullptr)
{
    PackageArchiveWriter writer;
    // The chain stops at the first failure and its order counts: the block size is set before any
    // data is cut into blocks.
    if (!writer.Open(path.c_str(), staged) || !writer.SetChunkedCompression(kCompressionLz4, 1, blockSize) ||
        !writer.AddData(data.data(), data.size()))
        return false;
    for (const TestNode& node : nodes)
    {
        if (!writer.AddNode(node.path.c_str(), node.flags, node.offset, node.size))
            return false;
    }
    // Finish needs a variable to refer to, so this one stands in when the caller passes no crc.
    // Both branches of the conditional are variables, which lets the caller's own one be passed
    // directly.
    uint32_t ignored = 0;
    return writer.Finish(crc ? *crc : ignored);
}

// Takes the end of the last block as the total uncompressed size, skips the read when that is 0,
// and trims the result to the bytes received, so a failed or short read shows as a shorter vector.
inline Bytes ReadAll(PackageArchive& archive)
{
    Bytes out(archive.GetLastBlockEnd());
    uint64_t got = 0;
    if (!out.empty())
        archive.ReadRange(0, out.size(), out.data(), got);
    out.resize(got);
    return out;
}
