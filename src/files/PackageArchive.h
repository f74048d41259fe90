#pragma once

#include "core/containers/RefCounted.h"
#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "core/sync/CriticalSection.h"
#include "files/ArchiveBytes.h"
#include "files/FileHandle.h"

#include <atomic>
#include <cstdint>
#include <vector>

class Decompressor;
class DataStream;
struct LzmaStreamState;

// The four signature texts that start an archive file.
constexpr const char* kArchiveSignature = "GannetPack";
constexpr const char* kLegacyCompressedSignature = "GannetWeb";
constexpr const char* kLegacyPlainSignature = "GannetRaw";
constexpr const char* kIndexedArchiveSignature = "GannetArchive";
// The texts a new archive's header carries.
constexpr const char* kArchiveEngineVersionText = "1.0.0";
constexpr const char* kArchiveRevisionText = "gannet1";
constexpr uint32_t kArchiveVersion = 6;
// The block-info section is decoded in one piece when an archive opens; a larger
// one than this (a directory of over a million nodes) is not a real archive, and
// the writer does not write one.
constexpr uint64_t kMaxArchiveBlockInfoSize = 64ull << 20;

namespace ArchiveFlags
{
constexpr uint32_t CompressionMask = 0x3F;
constexpr uint32_t DirectoryInBlockInfo = 0x40;
constexpr uint32_t BlockInfoAtEnd = 0x80;
// A legacy compressed file of version 6, read as the current layout.
constexpr uint32_t LegacySignature = 0x100;
} // namespace ArchiveFlags

namespace ArchiveBlockFlags
{
constexpr uint16_t CompressionMask = 0x3F;
constexpr uint16_t Streamed = 0x40;
} // namespace ArchiveBlockFlags

namespace ArchiveNodeFlags
{
constexpr uint32_t Directory = 1;
// What the legacy directory gives a path without an extension or with a serialized-file extension.
constexpr uint32_t SerializedFile = 4;
} // namespace ArchiveNodeFlags

struct ArchiveHeader
{
    String signature{kArchiveSignature};
    uint32_t version = kArchiveVersion;
    String engineVersionText{kArchiveEngineVersionText};
    String revisionText{kArchiveRevisionText};
    uint64_t totalSize = 0;
    uint32_t blockInfoCompressedSize = 0;
    uint32_t blockInfoSize = 0;
    uint32_t flags = 0;

    // Bytes of the current layout's header as stored.
    uint64_t GetSize() const;
};

struct ArchiveBlock
{
    uint32_t uncompressedSize;
    uint32_t compressedSize;
    uint16_t blockFlags;

    int32_t GetType() const { return blockFlags & ArchiveBlockFlags::CompressionMask; }
    bool IsStreamed() const { return (blockFlags & ArchiveBlockFlags::Streamed) != 0; }
};

struct ArchiveNode
{
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t nodeFlags = 0;
    String path;
};
using ArchiveNodeArray = std::vector<ArchiveNode, StandardAllocator<ArchiveNode, MemoryCategory(54)>>;

// Which of the four layouts a header belongs to.
enum class ArchiveLayout : int32_t
{
    Current,
    LegacyCompressed,
    LegacyPlain,
    Indexed,
};

// What the first bytes of an archive say about it, before its tables are read.
struct ArchiveProbe
{
    ArchiveLayout layout = ArchiveLayout::Current;
    ArchiveHeader header;
    // Offset of the data area from the archive's start.
    uint64_t dataOffset = 0;
    // Bytes at the start that must be present to open it; 0 when unknown.
    uint64_t bytesNeeded = 0;
    // The legacy layouts' one block: the last level record.
    uint32_t legacyStoredSize = 0;
    uint32_t legacyUncompressedSize = 0;
    // The indexed layout's index header.
    uint64_t indexPosition = 0;
    // Why a probe answered -1.
    const char* reason = "";
};

// An archive file: a header, a table of stored blocks (plain or compressed) and a
// directory of named nodes in the uncompressed data. Several threads may read one
// archive at once; recently decoded blocks are kept in a small cache.
class PackageArchive : public RefCounted
{
public:
    static constexpr int kOpenInvalid = -1;
    static constexpr int kOpenReadFailure = 1;
    // Pieces of a streamed block are decoded at most this large.
    static constexpr uint32_t kStreamPiece = 65536;

    PackageArchive();
    ~PackageArchive() override;

    // 0 opened, -1 invalid or unsupported content (logged), 1 a read failed.
    int Open(const FileEntry& entry, uint64_t baseOffset);
    int OpenPath(const char* path, uint64_t baseOffset);

    // Reads uncompressed data; false past the end or when a block does not decode.
    bool ReadRange(uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead);

    // The archive file is open while the count is above zero.
    bool Acquire();
    void Release();

    const ArchiveNodeArray& GetNodes() const { return m_Nodes; }
    bool IsDirectoryReady() const { return m_DirectoryReady.load(std::memory_order_acquire); }
    uint64_t GetLastBlockEnd() const;
    bool HasStreamedCompressedBlock() const;
    bool NeedsRecompression(int32_t type) const;
    // Bytes of the whole archive: the header's total size, or where the data ends
    // for layouts whose header has none.
    uint64_t GetArchiveSize() const;
    // How far the uncompressed data can be read when the archive's first
    // availableBytes bytes are present (a compressed block needs all its bytes).
    uint64_t GetReadableEnd(uint64_t availableBytes) const;
    const ArchiveHeader& GetHeader() const { return m_Header; }
    const DynamicArray<ArchiveBlock>& GetBlocks() const { return m_Blocks; }
    uint32_t GetBufferSizeHint() const { return m_BufferSizeHint; }
    uint64_t GetDataStart() const { return m_DataStart; }
    uint64_t GetBytesRead() const { return m_BytesRead.load(std::memory_order_relaxed); }
    ArchiveLayout GetLayout() const { return m_Layout; }
    const char* GetPath() const { return m_FileEntry.path; }
    // For a file that is still being written (a download): its present size says
    // nothing of the archive's, so Open does not hold the archive's claims against it.
    void SetFileStillArriving(bool arriving) { m_SizeKnown = !arriving; }

    const String& GetDisplayName() const { return m_DisplayName; }
    void SetDisplayName(const char* name) { m_DisplayName = name ? name : ""; }

    // Reads the header at the handle's position. 0, -1 (logged) or 1 as for Open.
    static int Probe(FileHandle& file, uint64_t baseOffset, ArchiveProbe& out);

    // Drops one reference; the last frees the archive.
    static void ReleaseReference(PackageArchive* archive);

private:
    struct CacheEntry;

    int OpenTables(uint64_t baseOffset, ArchiveProbe& probe);
    int ReadCurrentTables(uint64_t baseOffset, ArchiveProbe& probe);
    int ReadIndexedTables(uint64_t baseOffset, ArchiveProbe& probe);
    int ReadLegacyPlainDirectory();
    int ParseBlockInfo(const uint8_t* bytes, uint64_t size, bool withDirectory, ArchiveProbe& probe);
    // Null, or why the tables are refused.
    const char* BuildTables(uint64_t storedLimit);
    void LogInvalid(const char* reason);

    bool RawRead(uint64_t position, uint64_t size, void* buffer);
    uint64_t ReadFromBlock(uint32_t index, uint64_t offset, uint64_t size, uint8_t* out);
    CacheEntry* TakeEntry(uint32_t index, uint64_t offset, bool& mustDecode);
    // decoding: the caller marked the entry busy (it decoded into it).
    void ReleaseEntry(CacheEntry* entry, bool failed, bool decoding);
    void BindEntry(CacheEntry* entry, uint32_t index);
    bool DecodeWholeBlock(CacheEntry* entry, uint32_t index);
    bool IsBlockCached(uint32_t index);
    // Decodes a whole non-streamed block straight into out, bypassing the cache.
    bool DecodeBlockInto(uint32_t index, uint8_t* out);
    bool DecodeStreamPiece(CacheEntry* entry, uint32_t index);
    void FreeEntry(CacheEntry* entry);
    void FreeCache();
    Decompressor* GetDecompressor(int32_t type);
    void FeedLegacyDirectory(uint64_t position, const uint8_t* bytes, uint64_t count);

    ArchiveHeader m_Header;
    ArchiveLayout m_Layout = ArchiveLayout::Current;
    DynamicArray<ArchiveBlock> m_Blocks;
    ArchiveNodeArray m_Nodes;
    DynamicArray<uint64_t> m_UncompressedStarts;
    DynamicArray<uint64_t> m_StoredStarts;
    uint32_t m_BufferSizeHint = 0;
    DataStream* m_LegacyDirectoryStream = nullptr;
    bool m_LegacyDirectoryFailed = false;
    uint64_t m_LegacyCollected = 0;
    CriticalSection m_LegacyLock;
    std::atomic<bool> m_DirectoryReady{false};
    FileEntry m_FileEntry;
    FileHandle* m_File = nullptr;
    CriticalSection m_FileLock;
    int32_t m_OpenCount = 0;
    CriticalSection m_OpenLock;
    String m_DisplayName;
    bool m_SkipLegacyLengthField = false;
    bool m_SizeKnown = true;
    DynamicArray<CacheEntry*> m_Cache;
    CriticalSection m_CacheLock;
    // The stored bytes of a block decoded straight into a caller's buffer; a
    // thread that finds it taken uses a buffer of its own.
    ArchiveBytes m_DirectInput{MemoryCategory(68)};
    CriticalSection m_DirectLock;
    uint32_t m_UseStamp = 0;
    uint64_t m_DataStart = 0;
    uint64_t m_ReadPosition = 0;
    std::atomic<uint64_t> m_BytesRead{0};
    Decompressor* m_Decompressors[5] = {};
};

// True when the string at the handle's position is one of the four signatures.
bool HasArchiveSignature(FileHandle& file);
// True when the file starts with one of the four signatures (read from its start).
bool IsPackageFile(FileHandle& file);
