#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "files/ArchiveBytes.h"
#include "files/FileHandle.h"
#include "files/PackageArchive.h"

#include <map>

class Compressor;

// Writes an archive in the current layout. The caller streams the uncompressed
// data through it (cut into blocks and compressed per block, or stored as one
// streamed block), adds the nodes, and finishes: the header and the block-info
// section with the directory are written last. Direct mode writes into the final
// file and appends the block-info section after the data; staged mode writes the
// data into a side file (with a CRC-32 of it) and copies it behind the header.
class PackageArchiveWriter
{
public:
    static constexpr int32_t kDefaultLevel = 5;
    static constexpr uint32_t kStreamedBlock = 0xFFFFFFFFu;
    static constexpr uint32_t kStreamOutputSize = 131072;
    static constexpr uint32_t kCopyPiece = 32768;
    // Source lines of refusals that have none of their own.
    static constexpr int kNoStreamingCompressorLine = 281;
    static constexpr int kNodeOutsideDataLine = 276;

    PackageArchiveWriter();
    ~PackageArchiveWriter();
    PackageArchiveWriter(const PackageArchiveWriter&) = delete;
    PackageArchiveWriter& operator=(const PackageArchiveWriter&) = delete;

    bool Open(const char* path, bool staged);
    bool SetChunkedCompression(int32_t type, int32_t level, uint32_t blockSize);
    bool SetStreamedCompression(int32_t type, int32_t level);
    bool AddData(const void* buffer, uint64_t size);
    bool AddNode(const char* path, uint32_t flags, uint64_t offset, uint64_t size);
    bool Finish(uint32_t& crc);

    const ArchiveHeader& GetHeader() const { return m_Header; }
    const DynamicArray<ArchiveBlock>& GetBlocks() const { return m_Blocks; }
    uint64_t GetFinalSize() const { return m_FinalSize; }
    uint64_t GetTotalUncompressed() const { return m_TotalUncompressed; }

    // Size of the block-info section with the directory for these tables.
    static uint64_t GetBlockInfoSize(uint32_t blockCount, const ArchiveNodeArray& nodes);
    // The current layout's header bytes (GetSize of them).
    static void StoreHeader(const ArchiveHeader& header, uint8_t* out);
    // Whether two half-open ranges share a byte (an empty range shares none).
    static bool RangesOverlap(uint64_t offset, uint64_t size, uint64_t otherOffset, uint64_t otherSize);

private:
    bool ChangeBlockSettings(int32_t type, int32_t level, uint32_t blockSize);
    bool FinishBlock();
    bool FlushChunk(const uint8_t* bytes, uint32_t length);
    bool WriteBytes(const void* bytes, uint64_t size, int line);
    void LogError(const char* what, const char* path, int line);
    void CloseFile();
    void DestroyCompressor();

    String m_Path;
    FileHandle* m_File = nullptr;
    std::map<String, uint32_t, StringLess, StandardAllocator<std::pair<const String, uint32_t>, MemoryCategory(54)>>
        m_NodeIndexByPath;
    ArchiveHeader m_Header;
    uint8_t m_ContentHash[16] = {};
    DynamicArray<ArchiveBlock> m_Blocks;
    ArchiveNodeArray m_Nodes;
    uint64_t m_TotalUncompressed = 0;
    uint64_t m_TotalStored = 0;
    uint64_t m_FinalSize = 0;
    uint32_t m_Crc = 0;
    bool m_Staged = false;
    int32_t m_Level = kDefaultLevel;
    uint32_t m_BlockSize = kStreamedBlock;
    int32_t m_CompressorType = 0;
    Compressor* m_Compressor = nullptr;
    ArchiveBytes m_Input;
    ArchiveBytes m_Output;
    uint32_t m_BlockUncompressed = 0;
    uint32_t m_BlockStored = 0;
    uint16_t m_BlockFlags = 0;
    bool m_BlockStarted = false;
};
