/*
 * Opens block-compressed archives in four layouts and serves byte ranges of their decoded
 * contents. Opening runs from Probe, which reads the header, to OpenTables, which fills the block
 * and node lists and lets BuildTables turn block sizes into running start positions. ReadRange
 * finds blocks through those positions, and ReadFromBlock then reads stored bytes directly,
 * decodes a whole block into the caller's buffer, or works through shared cache entries. Acquire
 * must succeed before a read, and the last Release closes the file and frees the cache. The node
 * list of a compressed legacy archive becomes known only as reads deliver its first decoded bytes.
 */
#include "files/PackageArchive.h"

#include "core/compression/CompressionCodecs.h"
#include "core/log/LogMessage.h"
#include "core/threads/Thread.h"
#include "files/ArchiveBytes.h"
#include "files/MemoryFileSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Tables grow with the records actually parsed; a count from the file reserves at most this many.
constexpr uint32_t kMaxReservedRecords = 65536;
// The compressed block-info goes through a stack buffer below this size.
constexpr uint32_t kStackBlockInfoSize = 2000;
// No header text or signature of a real archive comes near these lengths.
constexpr uint32_t kMaxSignatureLength = 64;
constexpr uint32_t kMaxHeaderTextLength = 256;
constexpr uint32_t kMaxLegacyPathLength = 4096;
constexpr uint32_t kMaxLegacyLevels = 4096;
// LZ4 cannot expand a block by more than this factor.
constexpr uint64_t kLz4MaxRatio = 255;
// Nor LZMA by more than this one: its cheapest step, a repeated match of 273 bytes,
// takes 14 binary decisions of at least 0.022 bits each, about 7,100 bytes a byte.
constexpr uint64_t kLzmaMaxRatio = 8192;
// Whole compressed blocks are read in pieces of this size, so that a stored size
// read from the file takes memory only as its bytes arrive.
constexpr uint32_t kStoredReadPiece = 1u << 20;
// bufferSizeHint divides by the smallest stored/uncompressed ratio, starting here.
constexpr double kInitialBlockRatio = 1.0;
// Two extensions whose legacy nodes are serialized files.
constexpr const char* kSerializedExtensions[] = {"assets", "sharedassets"};
// The bytes of the legacy LZMA header before its 8-byte length field.
constexpr uint64_t kLegacyLengthFieldAt = 5;
constexpr uint64_t kLegacyLengthFieldSize = 8;
constexpr int kInvalidLine = 64;
constexpr int kOpenFileLine = 483;
// Waiting for another thread's decode of the same block: give up the processor, no longer.
constexpr double kDecodeWait = 0.0;

// The most bytes that stored bytes of a compression type can decode to; no bound
// for types that nothing here decodes.
uint64_t MaxDecodedSize(int32_t type, uint64_t stored)
{
    switch (type)
    {
    case kCompressionNone:
        return stored;
    case kCompressionLzma:
        // Stored sizes are 32-bit at both callers, so the product stays far below 64 bits. The
        // added 64 leaves room for tiny inputs: 10 stored LZ4 bytes may claim up to 10 * 255 + 64
        // = 2614.
        return stored * kLzmaMaxRatio + 64;
    case kCompressionLz4:
    case kCompressionLz4HC:
        return stored * kLz4MaxRatio + 64;
    default:
        // An unknown type passes the size checks made with this bound; it is GetDecompressor that
        // later turns it down.
        return UINT64_MAX;
    }
}

// An open refused for invalid content, with the reason that is logged.
int Refuse(ArchiveProbe& probe, const char* reason)
{
    // Nothing is logged here: the reason waits in the probe until Open sees the negative result
    // and logs it once, together with the path.
    probe.reason = reason;
    return PackageArchive::kOpenInvalid;
}

// ReadSignature uses this list twice: to reject a text as soon as it stops being the start of an
// entry, and to demand a full match at the terminator.
const char* const kSignatures[] = {kArchiveSignature, kLegacyCompressedSignature, kLegacyPlainSignature,
                                   kIndexedArchiveSignature};

// Reads big-endian fields through a file handle, a few hundred bytes at a time.
class FileFieldReader
{
public:
    // The position counts from the start of the file, not of the archive, so callers add the base
    // offset themselves. The handle is held by reference and must outlive the reader.
    FileFieldReader(FileHandle& file, uint64_t position) : m_File(file), m_Position(position) {}

    // Returns 0 when all count bytes were taken and 1 when the file ends first. A null out
    // advances over the bytes without copying them.
    int Bytes(void* out, uint64_t count)
    {
        uint8_t* bytes = static_cast<uint8_t*>(out);
        while (count)
        {
            // The buffer is refilled only when the position lies outside it. A fill of 0 forces
            // the first read, and a step back within the buffered bytes costs no file access.
            if (m_Position < m_BufferStart || m_Position >= m_BufferStart + m_BufferFill)
            {
                uint64_t got = 0;
                m_File.ReadAt(m_Position, sizeof(m_Buffer), m_Buffer, got);
                m_BufferStart = m_Position;
                m_BufferFill = uint32_t(got);
                // A short read still serves what arrived; only a read of no bytes counts as the
                // end. The position then stays behind the bytes already taken.
                if (got == 0)
                    return 1;
            }
            const uint64_t offset = m_Position - m_BufferStart;
            const uint64_t piece = std::min<uint64_t>(count, m_BufferFill - offset);
            if (bytes)
            {
                std::memcpy(bytes, m_Buffer + offset, piece);
                bytes += piece;
            }
            m_Position += piece;
            count -= piece;
        }
        return 0;
    }
    // Skipping goes through the buffer like a read, so a skip past the end of the file is reported
    // instead of leaving a position that fails later.
    int Skip(uint64_t count) { return Bytes(nullptr, count); }
    int U32(uint32_t& out)
    {
        uint8_t bytes[4];
        if (int result = Bytes(bytes, 4))
            return result;
        out = LoadBigEndian32(bytes);
        return 0;
    }
    int U64(uint64_t& out)
    {
        uint8_t bytes[8];
        if (int result = Bytes(bytes, 8))
            return result;
        out = LoadBigEndian64(bytes);
        return 0;
    }
    // 1 when the file ends first, -1 when no terminator comes within limit bytes.
    int Text(String& out, uint32_t limit)
    {
        out.clear();
        for (;;)
        {
            char c;
            if (int result = Bytes(&c, 1))
                return result;
            if (c == 0)
                return 0;
            // The terminator is tested first, so a text of exactly limit characters passes: with
            // 256, character 257 must be the zero byte or the text is refused.
            if (out.size() >= limit)
                return -1;
            out.push_back(c);
        }
    }
    uint64_t Position() const { return m_Position; }
    // The buffer is left alone; the next Bytes call finds out whether it still covers the new
    // position.
    void SetPosition(uint64_t position) { m_Position = position; }

private:
    FileHandle& m_File;
    uint64_t m_Position;
    uint64_t m_BufferStart = 0;
    uint32_t m_BufferFill = 0;
    uint8_t m_Buffer[512];
};

// The version and the two texts that follow the signature in the current and the legacy headers.
int ReadVersionAndTexts(FileFieldReader& reader, ArchiveProbe& out)
{
    if (reader.U32(out.header.version))
        return 1;
    int text = reader.Text(out.header.engineVersionText, kMaxHeaderTextLength);
    // The second text starts where the first one ended, so it is read only if the first was
    // complete. A reason is set for -1 alone, since 1 just means that the file ends too soon.
    if (!text)
        text = reader.Text(out.header.revisionText, kMaxHeaderTextLength);
    if (text < 0)
        out.reason = "unterminated header text";
    return text;
}

bool IsSignaturePrefix(const String& text)
{
    for (const char* signature : kSignatures)
    {
        // Compares only as many characters as text has, so every leading part of a signature
        // matches, the full signature included.
        if (std::strncmp(signature, text.c_str(), text.size()) == 0 && std::strlen(signature) >= text.size())
            return true;
    }
    return false;
}

// The signature at the reader's position: 0, 1 (more bytes needed) or -1 (not an archive).
int ReadSignature(FileFieldReader& reader, String& out)
{
    out.clear();
    for (;;)
    {
        char c;
        if (reader.Bytes(&c, 1))
            return 1;
        if (c == 0)
            break;
        out.push_back(c);
        // Checked after each byte, so a foreign file is refused at its first wrong character. A
        // result of 1 therefore means that the bytes seen so far do begin a known signature.
        if (!IsSignaturePrefix(out) || out.size() > kMaxSignatureLength)
            return -1;
    }
    // A terminator may come after a mere prefix of a signature, which the loop above lets through;
    // only a complete match counts here.
    for (const char* signature : kSignatures)
    {
        if (out == signature)
            return 0;
    }
    return -1;
}

uint32_t LegacyNodeFlags(const String& path)
{
    const size_t dot = path.find_last_of('.');
    // A path without a dot counts as a serialized file. Otherwise the text after the last dot
    // decides, so "a.b.assets" is tested as "assets", with case respected.
    if (dot == String::npos)
        return ArchiveNodeFlags::SerializedFile;
    const char* extension = path.c_str() + dot + 1;
    for (const char* text : kSerializedExtensions)
    {
        if (std::strcmp(extension, text) == 0)
            return ArchiveNodeFlags::SerializedFile;
    }
    return 0;
}

// The legacy directory: nodeCount, then path, offset u32 and size u32 per node.
// 0 parsed, 1 more bytes needed, -1 invalid.
template <class Reader>
int ParseLegacyDirectory(Reader& reader, uint64_t dataSize, ArchiveNodeArray& nodes)
{
    uint32_t count = 0;
    if (reader.U32(count))
        return 1;
    // Each node takes at least 9 bytes of the data it describes.
    if (uint64_t(count) * 9 > dataSize)
        return -1;
    ArchiveNodeArray parsed;
    parsed.reserve(std::min(count, kMaxReservedRecords));
    for (uint32_t i = 0; i < count; ++i)
    {
        ArchiveNode node;
        const int text = reader.Text(node.path, kMaxLegacyPathLength);
        // Both failures pass through unchanged: 1 lets the caller try again with more bytes, -1
        // ends the attempt for good.
        if (text)
            return text;
        uint32_t offset = 0;
        uint32_t size = 0;
        if (reader.U32(offset) || reader.U32(size))
            return 1;
        // The sum is made in 64 bits, because two 32-bit fields can wrap: 0xFFFFFFF0 + 0x20 would
        // come out as 0x10 and pass.
        if (uint64_t(offset) + size > dataSize)
            return -1;
        node.offset = offset;
        node.size = size;
        node.nodeFlags = LegacyNodeFlags(node.path);
        parsed.push_back(std::move(node));
    }
    // The caller's list changes only after every record was parsed, so a failed or incomplete
    // attempt leaves it untouched and can be repeated.
    nodes.swap(parsed);
    return 0;
}

// The text cursor in memory answers 1 for a missing terminator; within a
// complete buffer of collected bytes that means more bytes are needed.
struct LegacyMemoryReader
{
    ArchiveByteCursor cursor;
    int U32(uint32_t& out) { return cursor.U32(out); }
    int Text(String& out, uint32_t limit)
    {
        const int result = cursor.Text(out, uint64_t(limit) + 1);
        // A failure with more than limit bytes still remaining is not a lack of data, so it
        // becomes -1. With fewer left, the 1 stands and FeedLegacyDirectory waits for further
        // reads.
        if (result && cursor.Remaining() > limit)
            return -1;
        return result;
    }
};

} // namespace

// Holds either one whole decoded block, which several threads may copy from at once, or a
// forward-moving window over a streamed block, which one thread uses at a time. TakeEntry hands
// entries out and ReleaseEntry takes them back.
struct PackageArchive::CacheEntry
{
    explicit CacheEntry() : decoded(MemoryCategory(68)), input(MemoryCategory(68)) {}

    // -1 marks an entry that holds no block. Waiting threads also recognize a failed decode by it.
    int32_t blockIndex = -1;
    // Position in the block of the first decoded byte held.
    uint32_t windowStart = 0;
    // For a whole block this is all of its bytes; for a streamed one, just the latest piece, which
    // begins at windowStart.
    ArchiveBytes decoded;
    // Counts the threads that hold the entry. While it is above 0, TakeEntry will not bind the
    // entry to another block, so a copy out of decoded stays valid.
    std::atomic<int32_t> users{0};
    // Set while a thread fills the entry. For a streamed block it stays set through the whole
    // read, which makes the use exclusive.
    std::atomic<int32_t> busy{0};
    // Copied from a counter that grows with each use; among the free entries the one with the
    // lowest stamp is reused first.
    uint32_t useStamp = 0;
    // Owned by the entry. It has to be ended by the decompressor of type stateType before the
    // entry is deleted or turned to a block that cannot continue with it.
    LzmaStreamState* decoderState = nullptr;
    int32_t stateType = 0;
    ArchiveBytes input;
    // The first byte of input that the stream decoder has not consumed yet.
    uint32_t inputPosition = 0;
    // Stored bytes of the block fetched from the file so far, including those in input that still
    // wait to be decoded.
    uint32_t storedConsumed = 0;
    // Decoded bytes since the start of the block. After each finished piece it equals windowStart
    // plus the size of decoded.
    uint32_t produced = 0;
};

// ---- header ------------------------------------------------------------------------------------

uint64_t ArchiveHeader::GetSize() const
{
    // Probe replaces a legacy signature by the current one, so the text no longer tells how long
    // the signature in the file is; the flag selects its 10 bytes. The 26 are two text
    // terminators, a 4-byte version, the 8-byte total size and three 4-byte fields. With texts of
    // 5 and 10 characters, a legacy-signed header takes 10 + 5 + 10 + 26 = 51 bytes.
    const uint64_t signatureBytes = (flags & ArchiveFlags::LegacySignature) ? 10 : signature.size() + 1;
    return signatureBytes + engineVersionText.size() + revisionText.size() + 26;
}

// ---- construction, references, open count ------------------------------------------------------

PackageArchive::PackageArchive()
    : m_Blocks(kFileSystemCategory), m_UncompressedStarts(kFileListsCategory), m_StoredStarts(kFileListsCategory),
      m_Cache(kFileSystemCategory)
{
}

PackageArchive::~PackageArchive()
{
    DeleteFileObject(m_LegacyDirectoryStream, kFileSystemCategory);
    // Must come before the decompressors are destroyed: FreeEntry ends stream states through them,
    // and GetDecompressor would create a new one for any slot already cleared.
    FreeCache();
    for (Decompressor*& decompressor : m_Decompressors)
    {
        DestroyCodec(decompressor);
        decompressor = nullptr;
    }
    if (m_File)
        DeleteFileObject(m_File, kFileSystemCategory);
}

// Accepts null. The release goes through the RefCounted base and names the same memory category
// that the other file objects here use.
void PackageArchive::ReleaseReference(PackageArchive* archive)
{
    if (archive)
        static_cast<RefCounted*>(archive)->Release(kFileSystemCategory);
}

bool PackageArchive::Acquire()
{
    ScopedLock lock(m_OpenLock);
    // Only the first user opens the file; later ones just add to the count. Each successful call
    // needs one matching Release.
    if (m_OpenCount++ > 0)
        return true;
    // The handle object outlives a close, so a later Acquire opens it again rather than making a
    // new one.
    if (!m_File)
        m_File = NewFileObject<FileHandle>(kFileSystemCategory, __LINE__);
    if (m_File && m_File->Open(m_FileEntry, 0, 0))
        return true;
    char message[kFilePathCapacity + 64];
    std::snprintf(message, sizeof(message), "Could not open the archive file %s", m_FileEntry.path);
    LogMessage(message, 0, "", kOpenFileLine, 0x1);
    if (m_File)
        m_File->Close();
    // Takes back the count added above, so that the next Acquire tries to open the file again
    // instead of reporting it as open.
    --m_OpenCount;
    return false;
}

void PackageArchive::Release()
{
    ScopedLock lock(m_OpenLock);
    // A call without a matching Acquire is ignored, which keeps the count from going below 0.
    if (m_OpenCount <= 0 || --m_OpenCount > 0)
        return;
    if (m_File)
        m_File->Close();
    // Entries are freed whatever their users count says, so reads must have finished before the
    // last Release.
    FreeCache();
}

void PackageArchive::FreeEntry(CacheEntry* entry)
{
    if (entry->decoderState)
    {
        // The state is ended by the codec type that created it. FreeCache already holds the cache
        // lock that GetDecompressor takes, which works because the lock is recursive.
        if (Decompressor* decompressor = GetDecompressor(entry->stateType))
            decompressor->EndStream(entry->decoderState);
        entry->decoderState = nullptr;
    }
    DeleteFileObject(entry, kFileSystemCategory);
}

void PackageArchive::FreeCache()
{
    ScopedLock lock(m_CacheLock);
    for (CacheEntry* entry : m_Cache)
        FreeEntry(entry);
    // The pointers are dropped under the same lock that freed their entries, so a scan of the
    // cache cannot meet a deleted one.
    m_Cache.ResizeUninitialized(0);
}

Decompressor* PackageArchive::GetDecompressor(int32_t type)
{
    // Keeps type within the slots 1 to 4 before it is used as an index. Uncompressed data has no
    // codec, so it yields null like an unknown type does.
    if (type <= kCompressionNone || type >= 5)
        return nullptr;
    ScopedLock lock(m_CacheLock);
    // A codec is created at its first use and kept until the archive is destroyed. A failed
    // creation leaves the slot null, so the next call tries again.
    if (!m_Decompressors[type])
        m_Decompressors[type] = CreateDecompressor(type, kFileSystemCategory);
    return m_Decompressors[type];
}

// ---- open --------------------------------------------------------------------------------------

int PackageArchive::Probe(FileHandle& file, uint64_t baseOffset, ArchiveProbe& out)
{
    // Probe works on its arguments alone. It returns 0 with the layout filled in, 1 when the file
    // ends too soon, or -1 with a reason for invalid content; the data offset it sets counts from
    // baseOffset.
    FileFieldReader reader(file, baseOffset);
    ArchiveHeader& header = out.header;
    const int signature = ReadSignature(reader, header.signature);
    if (signature)
    {
        out.reason = "unknown signature";
        return signature;
    }
    header.flags = 0;
    // The compressed legacy signature can also head an archive in the current layout. The version
    // field that follows decides, so it is read ahead here.
    if (header.signature == kLegacyCompressedSignature)
    {
        uint32_t version = 0;
        const uint64_t at = reader.Position();
        if (reader.U32(version))
            return 1;
        // Steps back so that ReadVersionAndTexts reads the version again as an ordinary field,
        // whichever layout was found.
        reader.SetPosition(at);
        if (version == kArchiveVersion)
        {
            header.signature = kArchiveSignature;
            header.flags = ArchiveFlags::LegacySignature;
        }
    }

    if (header.signature == kArchiveSignature)
    {
        out.layout = ArchiveLayout::Current;
        // The flags field read below overwrites header.flags, so the mark set above is kept aside.
        const uint32_t legacyFlag = header.flags;
        if (int result = ReadVersionAndTexts(reader, out))
            return result;
        if (reader.U64(header.totalSize) || reader.U32(header.blockInfoCompressedSize) ||
            reader.U32(header.blockInfoSize) || reader.U32(header.flags))
            return 1;
        // The legacy bit tells how the signature was found and is not taken from the file: a bit
        // stored there is cleared, since it would make GetSize count the wrong signature length.
        header.flags = (header.flags & ~ArchiveFlags::LegacySignature) | legacyFlag;
        if (header.version > kArchiveVersion)
        {
            out.reason = "unsupported version";
            return -1;
        }
        if (header.blockInfoSize < header.blockInfoCompressedSize)
        {
            out.reason = "block-info size below its stored size";
            return -1;
        }
        if (header.blockInfoSize > kMaxArchiveBlockInfoSize)
        {
            out.reason = "block-info section too large";
            return -1;
        }
        const uint64_t headerSize = header.GetSize();
        if (header.flags & ArchiveFlags::BlockInfoAtEnd)
        {
            // A section at the end is located by counting back from the total size, so that size
            // must be known. The second test also keeps the later subtractions in OpenTables and
            // ReadCurrentTables from wrapping below 0.
            if (header.totalSize == 0 || header.totalSize < headerSize + header.blockInfoCompressedSize)
            {
                out.reason = "block-info section outside the archive";
                return -1;
            }
            out.dataOffset = headerSize;
            out.bytesNeeded = headerSize;
        }
        else
        {
            out.dataOffset = headerSize + header.blockInfoCompressedSize;
            out.bytesNeeded = out.dataOffset;
            // A total size of 0 means that it is not known and skips the check. With a 60-byte
            // header and 100 bytes of block info, data starts at 160, so a total of 150 is
            // refused.
            if (header.totalSize != 0 && header.totalSize < out.dataOffset)
            {
                out.reason = "block-info section outside the archive";
                return -1;
            }
        }
        return 0;
    }

    if (header.signature == kIndexedArchiveSignature)
    {
        out.layout = ArchiveLayout::Indexed;
        // This header carries no flags field, so the flag is set by hand: the node list comes with
        // the index.
        header.flags = ArchiveFlags::DirectoryInBlockInfo;
        if (reader.U64(out.indexPosition))
            return 1;
        return 0;
    }

    // The two legacy layouts.
    const bool compressed = header.signature == kLegacyCompressedSignature;
    out.layout = compressed ? ArchiveLayout::LegacyCompressed : ArchiveLayout::LegacyPlain;
    // A plain legacy archive has its directory readable at the start of the data, so it can be
    // loaded on opening. In the compressed one it lies inside the compressed data, and the flag
    // stays clear.
    header.flags = compressed ? 0 : ArchiveFlags::DirectoryInBlockInfo;
    if (int result = ReadVersionAndTexts(reader, out))
        return result;
    if (header.version >= 4 && reader.Skip(16 + 4))
        return 1;
    uint32_t minimumStreamed = 0, headerSize = 0, levelsBeforeStreaming = 0, levelCount = 0;
    if (reader.U32(minimumStreamed) || reader.U32(headerSize) || reader.U32(levelsBeforeStreaming) ||
        reader.U32(levelCount))
        return 1;
    // At least one level is needed, because the loop below takes the data sizes from the table;
    // the upper limit bounds how long a count from the file can keep that loop running.
    if (levelCount == 0 || levelCount > kMaxLegacyLevels || levelsBeforeStreaming > levelCount)
    {
        out.reason = "bad level table";
        return -1;
    }
    for (uint32_t i = 0; i < levelCount; ++i)
    {
        // Each pair overwrites the one before, so the last level's sizes remain. Levels of (100,
        // 300), (150, 500) and (180, 700) leave 180 stored and 700 uncompressed bytes for the
        // single block that OpenTables creates.
        if (reader.U32(out.legacyStoredSize) || reader.U32(out.legacyUncompressedSize))
            return 1;
    }
    uint32_t unused = 0;
    // Version 2 has one more field here and version 3 or later has two. They are read just to move
    // the position, which the next check compares with the stated header size.
    if ((header.version >= 2 && reader.U32(unused)) || (header.version >= 3 && reader.U32(unused)))
        return 1;
    if (headerSize < reader.Position() - baseOffset)
    {
        out.reason = "data area inside the header";
        return -1;
    }
    out.dataOffset = headerSize;
    out.bytesNeeded = headerSize;
    return 0;
}

void PackageArchive::LogInvalid(const char* reason)
{
    char message[kFilePathCapacity + 128];
    // The text is cut to the buffer if it is too long, so a long path may cost the end of the
    // reason.
    std::snprintf(message, sizeof(message), "The archive %s has invalid content (%s)", m_FileEntry.path, reason);
    LogMessage(message, 0, "", kInvalidLine, 0x1);
}

int PackageArchive::OpenPath(const char* path, uint64_t baseOffset)
{
    FileEntry entry(path);
    return Open(entry, baseOffset);
}

int PackageArchive::Open(const FileEntry& entry, uint64_t baseOffset)
{
    m_FileEntry.Assign(entry);
    // On success the open taken here is kept and the caller gives it back with Release; on failure
    // it is given back below.
    if (!Acquire())
        return kOpenInvalid;
    ArchiveProbe probe;
    int result = Probe(*m_File, baseOffset, probe);
    if (result == 0)
        result = OpenTables(baseOffset, probe);
    if (result != 0)
    {
        // A positive result is returned without a log entry, because it does not say that the
        // content is invalid.
        if (result < 0)
            LogInvalid(probe.reason);
        // OpenTables may have stopped halfway, so blocks and nodes are emptied before the file is
        // let go; queries then see an archive without content.
        m_Blocks.ResizeUninitialized(0);
        ArchiveNodeArray().swap(m_Nodes);
        m_DirectoryReady = false;
        Release();
        return result;
    }
    m_ReadPosition = m_DataStart;
    return 0;
}

int PackageArchive::OpenTables(uint64_t baseOffset, ArchiveProbe& probe)
{
    m_Header = probe.header;
    m_Layout = probe.layout;
    // Where the file is complete, nothing the archive claims may lie past its end: a
    // short file is found here rather than by reads that size buffers after its claims.
    const uint64_t fileSize = m_SizeKnown ? m_File->GetSize() : UINT64_MAX;
    const uint64_t available = fileSize > baseOffset ? fileSize - baseOffset : 0;
    if (probe.layout == ArchiveLayout::Current && m_Header.totalSize > available)
        return kOpenReadFailure;
    int result = 0;
    uint64_t storedLimit = UINT64_MAX;
    switch (probe.layout)
    {
    case ArchiveLayout::Current:
        result = ReadCurrentTables(baseOffset, probe);
        if (m_Header.totalSize != 0)
        {
            // Blocks may fill the space between the data start and the end of the archive, less a
            // block-info section placed there. With a total of 1000, data at 60 and 100 bytes of
            // block info at the end, 840 remain.
            storedLimit = m_Header.totalSize - probe.dataOffset;
            if (m_Header.flags & ArchiveFlags::BlockInfoAtEnd)
                storedLimit -= m_Header.blockInfoCompressedSize;
        }
        m_DataStart = baseOffset + probe.dataOffset;
        break;
    case ArchiveLayout::Indexed:
        result = ReadIndexedTables(baseOffset, probe);
        break;
    case ArchiveLayout::LegacyCompressed:
    case ArchiveLayout::LegacyPlain:
    {
        const bool compressed = probe.layout == ArchiveLayout::LegacyCompressed;
        // A legacy archive is treated as one large block. Marking it streamed makes reads decode
        // it piece by piece instead of holding all of it in memory.
        const ArchiveBlock block{probe.legacyUncompressedSize, probe.legacyStoredSize,
                                 uint16_t((compressed ? kCompressionLzma : kCompressionNone) |
                                          ArchiveBlockFlags::Streamed)};
        m_Blocks.PushBack(block);
        m_DataStart = baseOffset + probe.dataOffset;
        break;
    }
    }
    if (result != 0)
        return result;
    // The legacy LZMA data begins with 5 property bytes and an 8-byte length that the decoder is
    // not given. The block shrinks by those 8 bytes, from 1000 to 992 for example, and RawRead
    // steps over the gap. The size test keeps the subtraction above 0.
    if (m_Layout == ArchiveLayout::LegacyCompressed && !m_Blocks.empty() && m_Blocks[0].compressedSize >= 9)
    {
        m_SkipLegacyLengthField = true;
        m_Blocks[0].compressedSize -= uint32_t(kLegacyLengthFieldSize);
    }
    // Comes after the layout's tables are read and before anything that uses block positions, such
    // as GetLastBlockEnd.
    if (const char* reason = BuildTables(storedLimit))
        return Refuse(probe, reason);
    const uint64_t storedEnd =
        m_StoredStarts[m_Blocks.size()] + (m_SkipLegacyLengthField ? kLegacyLengthFieldSize : 0);
    // Compared by subtraction, because m_DataStart + storedEnd could wrap for large values; the
    // first test makes sure that the subtraction itself cannot.
    if (storedEnd && (m_DataStart > fileSize || storedEnd > fileSize - m_DataStart))
        return kOpenReadFailure;
    // Needs the sums from BuildTables for the size of the data. These nodes miss the range check
    // made there, so ParseLegacyDirectory checks each one itself.
    if (m_Layout == ArchiveLayout::LegacyPlain)
    {
        result = ReadLegacyPlainDirectory();
        if (result < 0)
            probe.reason = "bad legacy directory";
    }
    return result;
}

int PackageArchive::ReadCurrentTables(uint64_t baseOffset, ArchiveProbe& probe)
{
    const ArchiveHeader& header = m_Header;
    const uint64_t headerSize = header.GetSize();
    const uint64_t position = baseOffset + ((header.flags & ArchiveFlags::BlockInfoAtEnd)
                                                ? header.totalSize - header.blockInfoCompressedSize
                                                : headerSize);
    const uint32_t stored = header.blockInfoCompressedSize;
    const uint32_t size = header.blockInfoSize;
    const int32_t type = int32_t(header.flags & ArchiveFlags::CompressionMask);
    // The stored section must be in the file before anything is allocated for it.
    const uint64_t fileSize = m_File->GetSize();
    if (fileSize < position || fileSize - position < stored)
        return kOpenReadFailure;

    uint8_t stackBuffer[kStackBlockInfoSize];
    ArchiveBytes heapStored(kFileSystemCategory);
    uint8_t* storedBytes = stackBuffer;
    // Sections of up to 1999 bytes stay on the stack; from 2000 on the heap buffer is used. It is
    // declared outside this branch because storedBytes points into it until parsing ends.
    if (stored >= kStackBlockInfoSize)
    {
        if (!heapStored.Resize(stored))
            return kOpenReadFailure;
        storedBytes = heapStored.data();
    }
    uint64_t got = 0;
    // An empty section skips the read. Otherwise a short read fails the open, so that no leftover
    // buffer bytes are parsed.
    if (stored && (!m_File->ReadAt(position, stored, storedBytes, got) || got != stored))
        return kOpenReadFailure;
    const bool withDirectory = (header.flags & ArchiveFlags::DirectoryInBlockInfo) != 0;
    if (type == kCompressionNone)
    {
        if (size != stored)
            return Refuse(probe, "stored block-info sizes differ");
        return ParseBlockInfo(storedBytes, size, withDirectory, probe);
    }
    // Made before the output is allocated, so that a few stored bytes cannot ask for a buffer they
    // could not fill.
    if (size > MaxDecodedSize(type, stored))
        return Refuse(probe, "block-info size beyond what its stored size can decode to");
    Decompressor* decompressor = GetDecompressor(type);
    if (!decompressor)
        return Refuse(probe, "unsupported block-info compression");
    ArchiveBytes decoded(kFileSystemCategory);
    if (!decoded.Resize(size))
        return kOpenReadFailure;
    size_t inSize = stored;
    size_t outSize = size;
    // outSize goes in as the room available and comes back as the bytes written. Fewer than the
    // header promised is a failure, since the rest of the buffer would be parsed as records.
    if (!decompressor->Decompress(storedBytes, &inSize, decoded.data(), &outSize) || outSize != size)
        return kOpenReadFailure;
    return ParseBlockInfo(decoded.data(), size, withDirectory, probe);
}

int PackageArchive::ParseBlockInfo(const uint8_t* bytes, uint64_t size, bool withDirectory,
                                   ArchiveProbe& probe)
{
    ArchiveByteCursor cursor(bytes, size);
    uint32_t blockCount = 0;
    // The first 16 bytes are passed over without being checked.
    if (cursor.Skip(16) || cursor.U32(blockCount))
        return Refuse(probe, "block-info section too short for its block count");
    // A block record is 4 + 4 + 2 = 10 bytes, so 100 blocks need 1000 remaining bytes. This one
    // test covers the whole loop below, whose reads go unchecked for that reason.
    if (uint64_t(blockCount) * 10 > cursor.Remaining())
        return Refuse(probe, "more blocks than the block-info section holds");
    if (!m_Blocks.Reserve(blockCount))
        return Refuse(probe, "block table too large");
    for (uint32_t i = 0; i < blockCount; ++i)
    {
        ArchiveBlock block{};
        cursor.U32(block.uncompressedSize);
        cursor.U32(block.compressedSize);
        cursor.U16(block.blockFlags);
        m_Blocks.PushBack(block);
    }
    if (withDirectory)
    {
        uint32_t nodeCount = 0;
        if (cursor.U32(nodeCount))
            return Refuse(probe, "block-info section too short for its node count");
        // A node takes at least 8 + 8 + 4 bytes and a path terminator, 21 in all. Paths make real
        // records longer, so unlike the block loop this one still checks every read.
        if (uint64_t(nodeCount) * 21 > cursor.Remaining())
            return Refuse(probe, "more nodes than the block-info section holds");
        ArchiveNodeArray nodes;
        nodes.reserve(std::min(nodeCount, kMaxReservedRecords));
        for (uint32_t i = 0; i < nodeCount; ++i)
        {
            ArchiveNode node;
            if (cursor.U64(node.offset) || cursor.U64(node.size) || cursor.U32(node.nodeFlags))
                return Refuse(probe, "node record cut short");
            if (cursor.Text(node.path, cursor.Remaining()))
                return Refuse(probe, "unterminated node path");
            nodes.push_back(std::move(node));
        }
        // The nodes move into the archive only after all records parsed; a refusal in the loop
        // discards them with the local list.
        m_Nodes.swap(nodes);
    }
    m_DirectoryReady = true;
    return 0;
}

int PackageArchive::ReadIndexedTables(uint64_t baseOffset, ArchiveProbe& probe)
{
    {
        FileFieldReader reader(*m_File, baseOffset);
        String signature;
        ReadSignature(reader, signature);
        if (reader.U64(probe.indexPosition))
            return kOpenReadFailure;
    }
    const uint64_t fileSize = m_File->GetSize();
    const uint64_t indexAt = baseOffset + probe.indexPosition;
    // The first test catches a position so large that the sum wrapped around; the second, one at
    // or past the end of the file.
    if (indexAt < baseOffset || indexAt >= fileSize)
        return kOpenReadFailure;
    FileFieldReader reader(*m_File, indexAt);
    uint32_t version = 0;
    if (reader.U32(version))
        return kOpenReadFailure;
    m_Header.version = version;
    if (version != 5)
        return Refuse(probe, "unsupported index version");
    int text = reader.Text(m_Header.engineVersionText, kMaxHeaderTextLength);
    if (!text)
        text = reader.Text(m_Header.revisionText, kMaxHeaderTextLength);
    if (text)
        return text < 0 ? Refuse(probe, "unterminated header text") : kOpenReadFailure;
    uint32_t unused = 0, directoryPosition = 0;
    if (reader.Skip(16) || reader.U32(unused) || reader.U32(unused) || reader.U32(directoryPosition))
        return kOpenReadFailure;
    // The directory position counts from the index, while the data offset read next counts from
    // the start of the archive.
    reader.SetPosition(indexAt + directoryPosition);
    uint32_t dataOffset = 0, nodeCount = 0;
    if (reader.U32(dataOffset) || reader.U32(nodeCount))
        return kOpenReadFailure;
    // Every record takes bytes of the file: counts beyond that are not real.
    if (uint64_t(nodeCount) * 21 > fileSize)
        return Refuse(probe, "more nodes than the file holds");
    ArchiveNodeArray nodes;
    nodes.reserve(std::min(nodeCount, kMaxReservedRecords));
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        ArchiveNode node;
        if (reader.U64(node.offset) || reader.U64(node.size) || reader.U32(node.nodeFlags))
            return kOpenReadFailure;
        if (int path = reader.Text(node.path, kFilePathMaxLength))
            return path < 0 ? Refuse(probe, "unterminated node path") : kOpenReadFailure;
        nodes.push_back(std::move(node));
    }
    uint32_t blockCount = 0;
    if (reader.U32(blockCount))
        return kOpenReadFailure;
    if ((uint64_t(blockCount) + 1) * 24 > fileSize)
        return Refuse(probe, "more blocks than the file holds");
    // Two arrays follow each other, each with one entry more than there are blocks: 8-byte
    // uncompressed ends, then 16-byte records of stored end, type and flags. Three blocks take 4 *
    // 24 = 96 bytes, with the records starting at byte 32.
    ArchiveBytes ends(kFileSystemCategory);
    if (!m_Blocks.Reserve(blockCount) || !ends.Resize((uint64_t(blockCount) + 1) * 24))
        return Refuse(probe, "block table too large");
    const uint64_t uncompressedBytes = (uint64_t(blockCount) + 1) * 8;
    if (reader.Bytes(ends.data(), ends.size()))
        return kOpenReadFailure;
    const uint8_t* uncompressedEnds = ends.data();
    const uint8_t* storedEnds = ends.data() + uncompressedBytes;
    for (uint32_t i = 0; i < blockCount; ++i)
    {
        // A block's sizes are the differences of neighbouring entries: positions 0, 100 and 250
        // describe blocks of 100 and 150 bytes. The extra last entry just closes the final block.
        const uint64_t u0 = LoadBigEndian64(uncompressedEnds + 8 * i);
        const uint64_t u1 = LoadBigEndian64(uncompressedEnds + 8 * (i + 1));
        const uint8_t* record = storedEnds + 16 * i;
        const uint64_t s0 = LoadBigEndian64(record);
        const uint64_t s1 = LoadBigEndian64(record + 16);
        // Falling positions would make the unsigned differences below wrap to huge sizes.
        if (u1 < u0 || s1 < s0)
            return Refuse(probe, "block ends out of order");
        if (u1 - u0 > UINT32_MAX || s1 - s0 > UINT32_MAX)
            return Refuse(probe, "block of 4 GiB or more");
        // Type and flags belong to the record where the block starts, not to the one that ends it.
        const uint32_t type = LoadBigEndian32(record + 8) & ArchiveBlockFlags::CompressionMask;
        const bool streamed = (LoadBigEndian32(record + 12) & 1) != 0;
        m_Blocks.PushBack(ArchiveBlock{uint32_t(u1 - u0), uint32_t(s1 - s0),
                                       uint16_t(type | (streamed ? ArchiveBlockFlags::Streamed : 0))});
    }
    // Done last, so that none of the failures above leave a node list behind.
    m_Nodes.swap(nodes);
    m_DataStart = baseOffset + dataOffset;
    m_DirectoryReady = true;
    return 0;
}

int PackageArchive::ReadLegacyPlainDirectory()
{
    FileFieldReader reader(*m_File, m_DataStart);
    ArchiveNodeArray nodes;
    // The size of the decoded data is the bound for each node's offset and size, and also for the
    // node count.
    const int result = ParseLegacyDirectory(reader, GetLastBlockEnd(), nodes);
    if (result != 0)
        return result;
    m_Nodes.swap(nodes);
    m_DirectoryReady = true;
    return 0;
}

const char* PackageArchive::BuildTables(uint64_t storedLimit)
{
    const uint32_t count = m_Blocks.size();
    // One entry more than there are blocks, so that entry i + 1 is the end of block i.
    // Uncompressed sizes of 100 and 150 give 0, 100, 250, and the last value is the size of the
    // whole data.
    if (!m_UncompressedStarts.ResizeUninitialized(count + 1) || !m_StoredStarts.ResizeUninitialized(count + 1))
        return "block table too large";
    m_UncompressedStarts[0] = 0;
    m_StoredStarts[0] = 0;
    uint32_t largestWhole = 0;
    double smallestRatio = kInitialBlockRatio;
    for (uint32_t i = 0; i < count; ++i)
    {
        const ArchiveBlock& block = m_Blocks[i];
        const int32_t type = block.GetType();
        // A stored block is read in place: it must not claim bytes beyond its own.
        if (type == kCompressionNone && block.uncompressedSize > block.compressedSize)
            return "stored block claims more bytes than it stores";
        if ((type == kCompressionLz4 || type == kCompressionLz4HC) && block.IsStreamed())
            return "streamed LZ4 block (LZ4 has no streamed form)";
        // A whole block is decoded into one buffer of its uncompressed size.
        if (!block.IsStreamed() && block.uncompressedSize > MaxDecodedSize(type, block.compressedSize))
            return "block larger than its stored size can decode to";
        // Sums of fewer than 2^32 sizes of 32 bits cannot overflow 64 bits, so the positions never
        // decrease; the binary search in ReadRange relies on that order.
        m_UncompressedStarts[i + 1] = m_UncompressedStarts[i] + block.uncompressedSize;
        m_StoredStarts[i + 1] = m_StoredStarts[i] + block.compressedSize;
        // Streamed blocks are left out because they are read in small pieces; a whole block needs
        // all of its stored bytes in memory at once.
        if (!block.IsStreamed())
            largestWhole = std::max(largestWhole, block.compressedSize);
        // An empty block has no ratio and would divide by 0.
        if (block.uncompressedSize)
            smallestRatio = std::min(smallestRatio, double(block.compressedSize) / block.uncompressedSize);
    }
    if (m_StoredStarts[count] > storedLimit)
        return "blocks past the end of the archive";
    const uint64_t end = m_UncompressedStarts[count];
    for (const ArchiveNode& node : m_Nodes)
    {
        // Compares the size with the space left after the offset, because offset + size could
        // wrap: offset 10 with a size of 2^64 - 5 would add up to 5.
        if (node.offset > end || node.size > end - node.offset)
            return "node outside the data";
    }
    // A largest block of 100000 stored bytes at a ratio of 0.25 gives 400000. The lower bound on
    // the ratio avoids a division by 0 when a block stores no bytes but claims some.
    const double hint = double(std::max<uint32_t>(largestWhole, 65536)) / std::max(smallestRatio, 1e-6);
    // Clamped before the conversion, since converting a double beyond the range of the integer
    // type is undefined.
    m_BufferSizeHint = hint >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(hint);
    return nullptr;
}

// ---- queries -----------------------------------------------------------------------------------

uint64_t PackageArchive::GetLastBlockEnd() const
{
    // The position table has no entries to rely on until BuildTables has run, so an archive
    // without blocks answers 0 without looking at it.
    return m_Blocks.empty() ? 0 : m_UncompressedStarts[m_Blocks.size()];
}

bool PackageArchive::HasStreamedCompressedBlock() const
{
    for (const ArchiveBlock& block : m_Blocks)
    {
        if (block.IsStreamed() && block.GetType() != kCompressionNone)
            return true;
    }
    return false;
}

bool PackageArchive::NeedsRecompression(int32_t type) const
{
    for (const ArchiveBlock& block : m_Blocks)
    {
        const int32_t stored = block.GetType();
        // A streamed compressed block asks for recompression even if its type already matches.
        if (block.IsStreamed() && stored != kCompressionNone)
            return true;
        // LZ4HC output is ordinary LZ4 data for the decoder, so it satisfies a request for LZ4.
        // The reverse does not hold: LZ4 blocks do not satisfy a request for LZ4HC.
        const bool same = stored == type || (type == kCompressionLz4 && stored == kCompressionLz4HC);
        if (!same)
            return true;
    }
    return false;
}

uint64_t PackageArchive::GetArchiveSize() const
{
    if (m_Header.totalSize)
        return m_Header.totalSize;
    const uint64_t stored = m_Blocks.empty() ? 0 : m_StoredStarts[m_Blocks.size()];
    // Without a stated total, the end of the last block counts. The length field taken off the
    // legacy block's size is added back, because it still occupies the file.
    return m_DataStart + stored + (m_SkipLegacyLengthField ? kLegacyLengthFieldSize : 0);
}

uint64_t PackageArchive::GetReadableEnd(uint64_t availableBytes) const
{
    const uint64_t skip = m_SkipLegacyLengthField ? kLegacyLengthFieldSize : 0;
    uint64_t readable = 0;
    for (uint32_t i = 0; i < m_Blocks.size(); ++i)
    {
        // The removed length field lies inside the first block: that block starts before it and
        // ends after it, and all later blocks lie wholly behind it.
        const uint64_t storedStart = m_DataStart + m_StoredStarts[i] + (i ? skip : 0);
        const uint64_t storedEnd = m_DataStart + m_StoredStarts[i + 1] + skip;
        if (storedEnd <= availableBytes)
        {
            readable = m_UncompressedStarts[i + 1];
            continue;
        }
        // A partly present uncompressed block is readable up to its last byte there; a compressed
        // one adds nothing until it is complete. Say data starts at 100 with a compressed block of
        // 50 stored and 200 decoded bytes, then a stored block of 80. With 180 bytes available,
        // 200 + 30 = 230 are readable.
        if (m_Blocks[i].GetType() == kCompressionNone && availableBytes > storedStart)
            readable = m_UncompressedStarts[i] + std::min<uint64_t>(availableBytes - storedStart,
                                                                    m_Blocks[i].uncompressedSize);
        break;
    }
    return readable;
}

bool HasArchiveSignature(FileHandle& file)
{
    FileFieldReader reader(file, file.GetPosition());
    String signature;
    // A file that ends inside the signature answers false, just like one that starts with other
    // bytes.
    return ReadSignature(reader, signature) == 0;
}

bool IsPackageFile(FileHandle& file)
{
    FileFieldReader reader(file, 0);
    String signature;
    return ReadSignature(reader, signature) == 0;
}

// ---- reading -----------------------------------------------------------------------------------

bool PackageArchive::RawRead(uint64_t position, uint64_t size, void* buffer)
{
    // Serializes file access, so the two parts of a split read and the position noted afterwards
    // belong together.
    ScopedLock lock(m_FileLock);
    if (!m_File || !m_File->IsOpen())
        return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t total = 0;
    bool complete = true;
    // Positions here count as if the legacy length field were not there. A read of 10 bytes at
    // position 3 takes 2 from data offset 3, then 8 from data offset 13, behind the 5 property
    // bytes and the 8-byte field.
    if (m_SkipLegacyLengthField && position < kLegacyLengthFieldAt)
    {
        const uint64_t first = std::min(size, kLegacyLengthFieldAt - position);
        uint64_t got = 0;
        m_File->ReadAt(m_DataStart + position, first, out, got);
        total += got;
        complete = got == first;
        position += first;
        out += first;
        size -= first;
    }
    if (complete && size)
    {
        const uint64_t skip = m_SkipLegacyLengthField ? kLegacyLengthFieldSize : 0;
        uint64_t got = 0;
        m_File->ReadAt(m_DataStart + position + skip, size, out, got);
        total += got;
        complete = got == size;
        m_ReadPosition = m_DataStart + position + skip + got;
    }
    // Counts the bytes that really arrived, including those of a read that is reported as
    // incomplete.
    m_BytesRead.fetch_add(total, std::memory_order_relaxed);
    return complete;
}

bool PackageArchive::ReadRange(uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    const uint32_t count = m_Blocks.size();
    if (count == 0)
        return false;
    const uint64_t* starts = m_UncompressedStarts.data();
    if (position >= starts[count])
        return false;
    // upper_bound finds the first start beyond the position, and the entry before it is the block.
    // With starts 0, 100, 250, position 100 gives entry 2 and so block 1. Empty blocks that share
    // a start are passed over this way.
    uint32_t index = uint32_t(std::upper_bound(starts, starts + count + 1, position) - starts - 1);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t delivered = 0;
    bool ok = true;
    // A range that runs past the last block ends the loop with ok still true, so callers learn of
    // the shorter length from bytesRead alone.
    while (delivered < size && index < count)
    {
        const uint64_t offset = position + delivered - starts[index];
        const uint64_t want = std::min(size - delivered, uint64_t(m_Blocks[index].uncompressedSize) - offset);
        if (want)
        {
            const uint64_t got = ReadFromBlock(index, offset, want, out + delivered);
            delivered += got;
            // Bytes of earlier blocks, and of this one if it was streamed, stay counted when the
            // read fails partway.
            if (got != want)
            {
                ok = false;
                break;
            }
        }
        ++index;
    }
    // Ordinary reads double as the source of the compressed legacy directory. The acquire load
    // pairs with the release store in FeedLegacyDirectory, so a thread that sees the mark also
    // sees the finished node list.
    if (delivered && !m_DirectoryReady.load(std::memory_order_acquire))
        FeedLegacyDirectory(position, out, delivered);
    bytesRead = delivered;
    return ok;
}

uint64_t PackageArchive::ReadFromBlock(uint32_t index, uint64_t offset, uint64_t size, uint8_t* out)
{
    const ArchiveBlock& block = m_Blocks[index];
    // Stored bytes need no cache: the offset in the block is also the offset in its stored bytes.
    // A short read yields 0 here, not the part that came in.
    if (block.GetType() == kCompressionNone)
        return RawRead(m_StoredStarts[index] + offset, size, out) ? size : 0;
    if (!GetDecompressor(block.GetType()))
        return 0;
    // The whole block wanted and not in the cache: decoding into its cache entry
    // only to copy it out costs a pass over the bytes for nothing.
    if (!block.IsStreamed() && offset == 0 && size == block.uncompressedSize && !IsBlockCached(index))
        return DecodeBlockInto(index, out) ? size : 0;
    bool mustDecode = false;
    CacheEntry* entry = TakeEntry(index, offset, mustDecode);
    if (!entry)
        return 0;
    if (!block.IsStreamed())
    {
        // mustDecode is true for the one thread that bound the entry to this block. Others get the
        // entry after that decode has finished.
        if (mustDecode && !DecodeWholeBlock(entry, index))
        {
            ReleaseEntry(entry, true, true);
            return 0;
        }
        // The users count still held here keeps the entry from being bound to another block during
        // the copy.
        std::memcpy(out, entry->decoded.data() + offset, size);
        ReleaseEntry(entry, false, mustDecode);
        return size;
    }
    uint64_t done = 0;
    while (done < size)
    {
        const uint64_t at = offset + done;
        const uint64_t windowEnd = uint64_t(entry->windowStart) + entry->decoded.size();
        // The decoder runs forward until the window reaches the wanted position; pieces before it
        // are decoded and dropped. With 1000-byte pieces and a window at 0 to 1000, position 2500
        // takes two more.
        if (at >= windowEnd)
        {
            if (!DecodeStreamPiece(entry, index))
            {
                ReleaseEntry(entry, true, true);
                return done;
            }
            continue;
        }
        const uint64_t piece = std::min(size - done, windowEnd - at);
        std::memcpy(out + done, entry->decoded.data() + (at - entry->windowStart), piece);
        done += piece;
    }
    // Streamed entries are handed out marked busy, even when their window already held the bytes,
    // so the mark has to be cleared here each time.
    ReleaseEntry(entry, false, true);
    return done;
}

PackageArchive::CacheEntry* PackageArchive::TakeEntry(uint32_t index, uint64_t offset, bool& mustDecode)
{
    const bool streamed = m_Blocks[index].IsStreamed();
    mustDecode = false;
    CacheEntry* found = nullptr;
    {
        ScopedLock lock(m_CacheLock);
        CacheEntry* reusable = nullptr;
        for (CacheEntry* entry : m_Cache)
        {
            if (entry->blockIndex == int32_t(index))
            {
                // A whole block matches even while another thread decodes it; the caller is then
                // made to wait below instead of decoding the block a second time.
                if (!streamed)
                {
                    found = entry;
                    break;
                }
                // A streamed decoder only moves forward: its window must not start past the offset.
                if (!entry->busy.load() && entry->windowStart <= offset &&
                    (!found || entry->windowStart > found->windowStart))
                    found = entry;
            }
            // Remembers the least recently used entry that nobody holds, in case the block is not
            // found.
            if (!entry->busy.load() && entry->users.load() == 0 &&
                (!reusable || entry->useStamp < reusable->useStamp))
                reusable = entry;
        }
        if (found)
        {
            found->users.fetch_add(1);
            found->useStamp = ++m_UseStamp;
            if (streamed)
            {
                // Taken under the lock, so no second reader can move the same decoder. It gets an
                // entry of its own, and one streamed block may therefore be cached several times
                // with different windows.
                found->busy.store(1);
                return found;
            }
        }
        else
        {
            // The list grows only when every entry is in use, so its length follows the number of
            // simultaneous reads rather than the number of blocks.
            if (!reusable)
            {
                reusable = NewFileObject<CacheEntry>(kFileSystemCategory, __LINE__);
                if (!reusable)
                    return nullptr;
                m_Cache.PushBack(reusable);
            }
            BindEntry(reusable, index);
            // BindEntry reports failure by leaving the entry unbound. The entry stays in the list,
            // without users, for a later block.
            if (reusable->blockIndex != int32_t(index))
                return nullptr;
            // Marked before the lock is released, so a thread that looks for the same block next
            // finds it busy and waits.
            reusable->users.store(1);
            reusable->busy.store(1);
            reusable->useStamp = ++m_UseStamp;
            mustDecode = true;
            return reusable;
        }
    }
    // Another thread is decoding this whole block: wait for it.
    while (found->busy.load())
        SleepSeconds(kDecodeWait);
    // The decode failed and unbound the entry. It cannot belong to another block by now, because
    // this thread's use, counted before the wait, prevents that. The wait runs outside the lock,
    // which the decoding thread needs to finish.
    if (found->blockIndex != int32_t(index))
    {
        found->users.fetch_sub(1);
        return nullptr;
    }
    return found;
}

void PackageArchive::BindEntry(CacheEntry* entry, uint32_t index)
{
    const ArchiveBlock& block = m_Blocks[index];
    const int32_t type = block.GetType();
    const bool streamed = block.IsStreamed();
    // A state of the same type is kept and passed to BeginStream again; one of another type, or
    // one that a whole block has no use for, is ended first.
    if (entry->decoderState && (!streamed || entry->stateType != type))
    {
        if (Decompressor* old = m_Decompressors[entry->stateType])
            old->EndStream(entry->decoderState);
        entry->decoderState = nullptr;
    }
    // Everything that describes the old block is reset, so that a stream starts at its first
    // stored byte and first decoded byte.
    entry->blockIndex = int32_t(index);
    entry->windowStart = 0;
    entry->decoded.Clear();
    entry->input.Clear();
    entry->inputPosition = 0;
    entry->storedConsumed = 0;
    entry->produced = 0;
    if (streamed)
    {
        // Called under the cache lock, which GetDecompressor also takes (it is recursive).
        Decompressor* decompressor = GetDecompressor(type);
        if (!decompressor || !decompressor->BeginStream(&entry->decoderState))
        {
            // Undoes the binding made above, which tells TakeEntry that no decoder could be
            // started.
            entry->blockIndex = -1;
            return;
        }
        entry->stateType = type;
    }
}

void PackageArchive::ReleaseEntry(CacheEntry* entry, bool failed, bool decoding)
{
    if (failed)
    {
        ScopedLock lock(m_CacheLock);
        // The index is cleared before the busy mark: a thread waiting on the mark reads the index
        // right afterwards and must find -1 there, not the block whose bytes are missing.
        entry->blockIndex = -1;
        entry->decoded.Clear();
        entry->busy.store(0);
        entry->users.fetch_sub(1);
        return;
    }
    // Only the thread that decodes into the entry clears its mark, and before it gives up its
    // use: once the count is 0 another thread may bind the entry to another block and mark it
    // for its own decode, which a late clear from here would expose half written.
    if (decoding)
        entry->busy.store(0);
    entry->users.fetch_sub(1);
}

bool PackageArchive::DecodeWholeBlock(CacheEntry* entry, uint32_t index)
{
    const ArchiveBlock& block = m_Blocks[index];
    // The stored bytes first, in pieces: memory follows the bytes that are really
    // there, and the output is sized only once they all are.
    entry->input.Clear();
    for (uint32_t done = 0; done < block.compressedSize;)
    {
        const uint32_t piece = std::min(kStoredReadPiece, block.compressedSize - done);
        // The room is reserved first, the bytes are read in behind the current end, and the size
        // is raised only after they arrived in full.
        if (!entry->input.Reserve(uint64_t(done) + piece) ||
            !RawRead(m_StoredStarts[index] + done, piece, entry->input.data() + done))
            return false;
        done += piece;
        entry->input.Resize(done);
    }
    if (!entry->decoded.Resize(block.uncompressedSize))
        return false;
    size_t inSize = block.compressedSize;
    size_t outSize = block.uncompressedSize;
    Decompressor* decompressor = GetDecompressor(block.GetType());
    // Decoding to fewer bytes than the table states is a failure, because readers copy by the
    // stated size.
    return decompressor && decompressor->Decompress(entry->input.data(), &inSize, entry->decoded.data(), &outSize) &&
           outSize == block.uncompressedSize;
}

bool PackageArchive::IsBlockCached(uint32_t index)
{
    ScopedLock lock(m_CacheLock);
    for (const CacheEntry* entry : m_Cache)
    {
        // An entry still being decoded counts as cached, so the caller goes on to wait for it. The
        // answer may be outdated once the lock is gone, which costs at most a repeated decode.
        if (entry->blockIndex == int32_t(index))
            return true;
    }
    return false;
}

bool PackageArchive::DecodeBlockInto(uint32_t index, uint8_t* out)
{
    const ArchiveBlock& block = m_Blocks[index];
    Decompressor* decompressor = GetDecompressor(block.GetType());
    if (!decompressor)
        return false;
    auto decode = [&](ArchiveBytes& input) {
        // In pieces, as DecodeWholeBlock reads them: memory follows the bytes really there.
        input.Clear();
        for (uint32_t done = 0; done < block.compressedSize;)
        {
            const uint32_t piece = std::min(kStoredReadPiece, block.compressedSize - done);
            if (!input.Reserve(uint64_t(done) + piece) ||
                !RawRead(m_StoredStarts[index] + done, piece, input.data() + done))
                return false;
            done += piece;
            input.Resize(done);
        }
        size_t inSize = block.compressedSize;
        size_t outSize = block.uncompressedSize;
        return decompressor->Decompress(input.data(), &inSize, out, &outSize) && outSize == block.uncompressedSize;
    };
    // One input buffer is kept for direct decodes and reused by whoever gets the lock. A thread
    // that finds it taken does not wait but works with a buffer of its own.
    if (m_DirectLock.TryEnter())
    {
        const bool decoded = decode(m_DirectInput);
        // Released only after the decode, which reads from the shared buffer until its end.
        // Failures inside the lambda return to this point too, so the lock is given back either
        // way.
        m_DirectLock.Leave();
        return decoded;
    }
    ArchiveBytes own(MemoryCategory(68));
    return decode(own);
}

bool PackageArchive::DecodeStreamPiece(CacheEntry* entry, uint32_t index)
{
    const ArchiveBlock& block = m_Blocks[index];
    // The block is fully decoded, so there is no further piece; the caller treats this as the end
    // of what it can get.
    if (entry->produced >= block.uncompressedSize)
        return false;
    Decompressor* decompressor = GetDecompressor(block.GetType());
    if (!decompressor || !entry->decoderState)
        return false;
    // The last piece is just what remains: a block of two and a half pieces comes as full, full,
    // half.
    const uint32_t pieceSize = std::min<uint32_t>(kStreamPiece, block.uncompressedSize - entry->produced);
    if (!entry->decoded.Resize(pieceSize))
        return false;
    uint32_t filled = 0;
    while (filled < pieceSize)
    {
        // New stored bytes are fetched only after the decoder used up the old ones, since a refill
        // overwrites the buffer from its start.
        if (entry->inputPosition >= entry->input.size() && entry->storedConsumed < block.compressedSize)
        {
            const uint32_t refill = std::min<uint32_t>(kStreamPiece, block.compressedSize - entry->storedConsumed);
            if (!entry->input.Resize(refill) ||
                !RawRead(m_StoredStarts[index] + entry->storedConsumed, refill, entry->input.data()))
                return false;
            entry->storedConsumed += refill;
            entry->inputPosition = 0;
        }
        size_t inSize = entry->input.size() - entry->inputPosition;
        size_t outSize = pieceSize - filled;
        // The decoder is told to finish only when the last stored bytes are loaded and the output
        // room reaches the end of the block; either one alone can hold some pieces earlier.
        const bool lastInput = entry->storedConsumed >= block.compressedSize;
        const bool lastOutput = entry->produced + filled + outSize >= block.uncompressedSize;
        if (!decompressor->DecodeStream(entry->decoderState, entry->input.data() + entry->inputPosition, &inSize,
                                        entry->decoded.data() + filled, &outSize, lastInput && lastOutput))
            return false;
        // Both counts come back from the decoder as what it really used and wrote, which may be
        // less than it was offered.
        entry->inputPosition += uint32_t(inSize);
        filled += uint32_t(outSize);
        // A step that neither consumes nor produces means the stream ended early.
        if (inSize == 0 && outSize == 0)
            break;
    }
    // A piece cut short by an early end is still delivered; the next call that yields nothing
    // reports the failure.
    if (filled == 0)
        return false;
    // The window moves only after the piece is complete. An earlier return leaves it describing
    // bytes already overwritten, so the caller must release the entry as failed.
    entry->windowStart = entry->produced;
    entry->produced += filled;
    // Trimmed to what was decoded, because readers take the end of the window from this size.
    entry->decoded.Resize(filled);
    return true;
}

// ---- the legacy compressed directory -------------------------------------------------------------

void PackageArchive::FeedLegacyDirectory(uint64_t position, const uint8_t* bytes, uint64_t count)
{
    if (m_Layout != ArchiveLayout::LegacyCompressed)
        return;
    ScopedLock lock(m_LegacyLock);
    // Asked again under the lock: another thread may have completed or given up the directory
    // since ReadRange looked.
    if (m_DirectoryReady.load() || m_LegacyDirectoryFailed)
        return;
    ArchiveNodeArray nodes;
    const uint64_t dataSize = GetLastBlockEnd();
    int result = 1;
    // A first read from the start often holds the whole directory, which is then parsed straight
    // from the caller's bytes without collecting anything.
    if (!m_LegacyDirectoryStream && position == 0)
    {
        LegacyMemoryReader reader{ArchiveByteCursor(bytes, count)};
        result = ParseLegacyDirectory(reader, dataSize, nodes);
    }
    // Only bytes that continue the collected run from the start can complete the directory.
    if (result == 1 && position <= m_LegacyCollected)
    {
        if (!m_LegacyDirectoryStream)
            m_LegacyDirectoryStream =
                NewFileObject<MemoryFileStream>(kFileSystemCategory, __LINE__, kFileSystemCategory, nullptr, 2);
        uint64_t written = 0;
        m_LegacyDirectoryStream->WriteAt(position, count, bytes, written);
        // Overlaps are welcome, gaps are not: with 100 bytes collected, 50 bytes at 80 extend the
        // run to 130, while a read at 150 is ignored by the test above.
        m_LegacyCollected = std::max(m_LegacyCollected, position + written);
        ArchiveBytes collected(kFileSystemCategory);
        uint64_t got = 0;
        if (collected.Resize(m_LegacyCollected) &&
            m_LegacyDirectoryStream->ReadAt(0, m_LegacyCollected, collected.data(), got))
        {
            LegacyMemoryReader reader{ArchiveByteCursor(collected.data(), got)};
            // Parsing starts over from the first byte each time, as an incomplete attempt leaves
            // no partial result to resume from.
            result = ParseLegacyDirectory(reader, dataSize, nodes);
        }
    }
    // Still incomplete: the collected bytes are kept for the next read that continues them.
    if (result == 1)
        return;
    if (result == 0)
    {
        m_Nodes.swap(nodes);
        // Set after the swap and with release order, so that no reader sees the mark before the
        // nodes are in place.
        m_DirectoryReady.store(true, std::memory_order_release);
    }
    else
    {
        // Final: later reads no longer try to parse the directory or log it again, while the data
        // itself remains readable.
        m_LegacyDirectoryFailed = true;
        LogInvalid("bad legacy directory");
    }
    // Both outcomes are final, so the collected bytes are not needed any more.
    DeleteFileObject(m_LegacyDirectoryStream, kFileSystemCategory);
    m_LegacyDirectoryStream = nullptr;
}
