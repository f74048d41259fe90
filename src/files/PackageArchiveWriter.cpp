/*
 * Writes an archive in the current layout. Open starts the file, one of the compression setters
 * must run before AddData, AddNode names ranges of the uncompressed data, and Finish stores the
 * tables and the header. Data is cut into chunks that are compressed one by one, or copied through
 * as a streamed block. Direct mode lays the file out as header, data, block info. Staged mode
 * collects the data in a side file, because its block info goes before the data but is known only
 * after it. Errors are logged and returned as false.
 */
#include "files/PackageArchiveWriter.h"

#include "core/compression/CompressionCodecs.h"
#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"
#include "files/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

PackageArchiveWriter::PackageArchiveWriter()
    : m_Blocks(kFileSystemCategory), m_Input(kFileListsCategory), m_Output(kFileListsCategory)
{
}

// Closing is not finishing: without a successful Finish the file holds no header, and in staged
// mode the target path has not even been opened.
PackageArchiveWriter::~PackageArchiveWriter()
{
    DestroyCompressor();
    CloseFile();
}

void PackageArchiveWriter::DestroyCompressor()
{
    DestroyCodec(m_Compressor);
    m_Compressor = nullptr;
    m_CompressorType = 0;
}

void PackageArchiveWriter::CloseFile()
{
    if (m_File)
    {
        m_File->Close();
        DeleteFileObject(m_File, kFileSystemCategory);
        m_File = nullptr;
    }
}

void PackageArchiveWriter::LogError(const char* what, const char* path, int line)
{
    char message[4 * kFilePathCapacity];
    std::snprintf(message, sizeof(message), "Archive writer: %s %s", what, path);
    LogMessage(message, 0, "", line, 0x1);
}

// Must match byte for byte what Finish stores: a 16-byte hash and block count, 10 bytes a block,
// the node count, then 20 bytes a node plus its path and terminating zero. Two blocks and one node
// "a.txt" give 20 + 20 + 4 + 26 = 70.
uint64_t PackageArchiveWriter::GetBlockInfoSize(uint32_t blockCount, const ArchiveNodeArray& nodes)
{
    uint64_t size = 20 + 10ull * blockCount + 4;
    for (const ArchiveNode& node : nodes)
        size += 21 + node.path.size();
    return size;
}

// The caller's buffer must hold the three texts with their zeros plus 24 bytes of numbers. The
// default texts take 11 + 6 + 8, so 49 bytes in all.
void PackageArchiveWriter::StoreHeader(const ArchiveHeader& header, uint8_t* out)
{
    auto text = [&out](const String& value) {
        std::memcpy(out, value.c_str(), value.size() + 1);
        out += value.size() + 1;
    };
    text(header.signature);
    StoreBigEndian32(out, header.version);
    out += 4;
    text(header.engineVersionText);
    text(header.revisionText);
    StoreBigEndian64(out, header.totalSize);
    StoreBigEndian32(out + 8, header.blockInfoCompressedSize);
    StoreBigEndian32(out + 12, header.blockInfoSize);
    StoreBigEndian32(out + 16, header.flags);
}

// Resets everything left from an earlier archive, so one writer can be used again. An archive
// still in progress is dropped without its tables. Block settings are reset too and must be set
// anew before data is added.
bool PackageArchiveWriter::Open(const char* path, bool staged)
{
    CloseFile();
    DestroyCompressor();
    m_Path = path;
    m_NodeIndexByPath.clear();
    m_Blocks.ResizeUninitialized(0);
    ArchiveNodeArray().swap(m_Nodes);
    m_TotalUncompressed = m_TotalStored = m_FinalSize = 0;
    std::memset(m_ContentHash, 0, sizeof(m_ContentHash));
    m_Header = ArchiveHeader();
    m_Staged = staged;
    m_Header.flags = staged ? 0 : ArchiveFlags::BlockInfoAtEnd;
    // The checksum is kept in staged mode only. It starts complemented here and is complemented
    // back in Finish, and in between it runs over the uncompressed bytes.
    m_Crc = staged ? Crc32Complement(0) : 0;
    m_Level = kDefaultLevel;
    m_BlockSize = kStreamedBlock;
    m_Input.Clear();
    m_BlockUncompressed = m_BlockStored = 0;
    m_BlockFlags = 0;
    m_BlockStarted = false;

    // In staged mode only the side file is opened now; the target itself is first touched in
    // Finish.
    String target = m_Path;
    if (staged)
        target += kTemporaryListingSuffix;
    m_File = NewFileObject<FileHandle>(kFileSystemCategory, __LINE__);
    if (!m_File || !m_File->OpenPath(target.c_str(), 1, 0))
    {
        LogError("could not open", target.c_str(), 50);
        CloseFile();
        return false;
    }
    // Direct mode keeps room for the header, written last; a staged side file starts empty.
    const uint64_t reserved = staged ? 0 : m_Header.GetSize();
    if (!m_File->SetLength(reserved) || !m_File->Seek(0, 3))
    {
        LogError("could not reserve the header of", target.c_str(), 59);
        CloseFile();
        return false;
    }
    return true;
}

bool PackageArchiveWriter::SetChunkedCompression(int32_t type, int32_t level, uint32_t blockSize)
{
    // A block size of 0 would leave AddData no room and its loop would never advance.
    // kStreamedBlock is the mark for streamed mode, so it cannot serve as a chunk size.
    if (blockSize == 0 || blockSize == kStreamedBlock)
        return false;
    return ChangeBlockSettings(type, level, blockSize);
}

bool PackageArchiveWriter::SetStreamedCompression(int32_t type, int32_t level)
{
    return ChangeBlockSettings(type, level, kStreamedBlock);
}

bool PackageArchiveWriter::ChangeBlockSettings(int32_t type, int32_t level, uint32_t blockSize)
{
    if (!m_File)
        return false;
    const bool streamed = blockSize == kStreamedBlock;
    // The new settings are checked, and their compressor made, before anything of the
    // old ones is touched: a refused change leaves the current block and its settings
    // as they were, so that the data that follows is still stored as its block says.
    // The codecs compress blocks in one call only: no compressor has a streaming
    // step, so a streamed block can only be stored (type 0, a plain copy).
    if (streamed && type != kCompressionNone)
    {
        char message[kFilePathCapacity + 96];
        std::snprintf(message, sizeof(message), "compression type %d cannot stream into", int(type));
        LogError(message, m_Path.c_str(), kNoStreamingCompressorLine);
        return false;
    }
    Compressor* made = nullptr;
    // A compressor of the same type is kept and used again; made then stays null, and the old one
    // is not destroyed below.
    if (type != kCompressionNone && (!m_Compressor || m_CompressorType != type))
    {
        made = CreateCompressor(type, kFileSystemCategory);
        if (!made)
            return false;
    }
    // The pending chunk belongs to the old settings, so it must be flushed while the old
    // compressor, level and flags are still in place.
    if (m_BlockStarted && !FinishBlock())
    {
        DestroyCodec(made);
        // The block could not be written whole: no more data goes after it.
        m_BlockStarted = false;
        return false;
    }
    if (made || type == kCompressionNone)
    {
        DestroyCompressor();
        m_Compressor = made;
        m_CompressorType = made ? type : 0;
    }
    m_BlockSize = blockSize;
    m_Level = level;
    m_BlockFlags = uint16_t((type & ArchiveBlockFlags::CompressionMask) | (streamed ? ArchiveBlockFlags::Streamed : 0));
    m_BlockUncompressed = m_BlockStored = 0;
    m_BlockStarted = true;
    return true;
}

// A size of zero succeeds without touching the file, even when none is open.
bool PackageArchiveWriter::WriteBytes(const void* bytes, uint64_t size, int line)
{
    if (!size)
        return true;
    if (m_File && m_File->WriteAll(bytes, size))
        return true;
    LogError("could not write", m_Path.c_str(), line);
    return false;
}

// Stores one chunk and records it in the block table. The bytes may lie in m_Input itself, which
// is why that buffer is cleared only after the write. An empty chunk adds no block, so data that
// ends on a chunk boundary leaves no empty entry.
bool PackageArchiveWriter::FlushChunk(const uint8_t* bytes, uint32_t length)
{
    if (length == 0)
        return true;
    if (m_Staged)
        m_Crc = Crc32Update(m_Crc, bytes, length);
    const uint8_t* chosen = bytes;
    uint32_t stored = length;
    // Starts out as the flags of a plain block, with compression type 0. The real type is put back
    // only if the compressed bytes are the ones stored.
    uint16_t flags = uint16_t(m_BlockFlags & ~ArchiveBlockFlags::CompressionMask);
    if (m_Compressor)
    {
        const size_t bound = m_Compressor->CompressBound(length);
        // Goes in as the room in m_Output and comes back as the bytes produced. A failed
        // compression, or a 1000-byte chunk that yields 1000 bytes or more, falls back to the
        // plain copy.
        size_t produced = bound;
        if (bound && m_Output.Resize(bound) &&
            m_Compressor->Compress(bytes, length, m_Output.data(), &produced, m_Level) && produced < length)
        {
            chosen = m_Output.data();
            stored = uint32_t(produced);
            flags = m_BlockFlags;
        }
    }
    // A chunk that does not get smaller is stored as it is.
    if (!WriteBytes(chosen, stored, 472))
        return false;
    m_TotalUncompressed += length;
    m_TotalStored += stored;
    // Recorded only after the write succeeded. The table holds no offsets, so its order must be
    // the order of the bytes in the file.
    m_Blocks.PushBack(ArchiveBlock{length, stored, flags});
    m_Input.Clear();
    m_BlockUncompressed = m_BlockStored = 0;
    return true;
}

// In chunked mode this writes the last, partly filled chunk. Streamed bytes are in the file
// already, so only their table entry is added, and none if there were no bytes.
bool PackageArchiveWriter::FinishBlock()
{
    if (m_BlockSize != kStreamedBlock)
        return FlushChunk(m_Input.data(), m_Input.size());
    if (m_BlockUncompressed || m_BlockStored)
        m_Blocks.PushBack(ArchiveBlock{m_BlockUncompressed, m_BlockStored, m_BlockFlags});
    m_BlockUncompressed = m_BlockStored = 0;
    return true;
}

bool PackageArchiveWriter::AddData(const void* buffer, uint64_t size)
{
    if (!m_BlockStarted)
    {
        LogError("no block settings for the data of", m_Path.c_str(), 655);
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    if (m_BlockSize != kStreamedBlock)
    {
        while (size)
        {
            // With a block size of 100 and 30 bytes waiting, 250 new bytes go 70 into the buffer,
            // which is flushed, then 100 straight from the caller, then 80 that wait for more data
            // or for FinishBlock.
            const uint32_t room = m_BlockSize - m_Input.size();
            const uint32_t n = uint32_t(std::min<uint64_t>(size, room));
            if (m_Input.empty() && n == m_BlockSize)
            {
                // A whole block straight from the caller's bytes.
                if (!FlushChunk(bytes, n))
                    return false;
            }
            else
            {
                if (!m_Input.Append(bytes, n))
                    return false;
                if (m_Input.size() == m_BlockSize && !FlushChunk(m_Input.data(), m_Input.size()))
                    return false;
            }
            bytes += n;
            size -= n;
        }
        return true;
    }
    if (!m_Input.empty())
    {
        LogError("chunked data left before the streamed data of", m_Path.c_str(), 307);
        return false;
    }
    // A streamed block is stored as a plain copy. Its sizes are 32-bit: very
    // long data continues in a further block of the same kind.
    while (size)
    {
        // If the block already holds 4294967290 bytes, 10 more are split into 5 that fill it and 5
        // for the next one. In between, n is 0 and FinishBlock resets the counters, which lets the
        // loop go on.
        const uint32_t n = uint32_t(std::min<uint64_t>(size, UINT32_MAX - m_BlockUncompressed));
        if (n == 0)
        {
            FinishBlock();
            continue;
        }
        if (m_Staged)
            m_Crc = Crc32Update(m_Crc, bytes, n);
        if (!WriteBytes(bytes, n, 541))
            return false;
        m_TotalUncompressed += n;
        m_TotalStored += n;
        m_BlockUncompressed += n;
        m_BlockStored += n;
        bytes += n;
        size -= n;
    }
    return true;
}

// Offsets refer to the uncompressed data, not to the file. The range need not be written yet, as
// Finish checks it against the final total. Each call compares with all earlier nodes, so many
// nodes take quadratic time.
bool PackageArchiveWriter::AddNode(const char* path, uint32_t flags, uint64_t offset, uint64_t size)
{
    char message[2 * kFilePathCapacity + 64];
    // The same test as offset + size > UINT64_MAX, without the sum that could wrap.
    if (size > UINT64_MAX - offset)
    {
        std::snprintf(message, sizeof(message), "the node %s ends past the largest offset in", path);
        LogError(message, m_Path.c_str(), kNodeOutsideDataLine);
        return false;
    }
    // The index stored is the place the node will take in m_Nodes. If the overlap test refuses the
    // node, the entry must be erased again, or the path would stay taken.
    if (!m_NodeIndexByPath.emplace(String(path), uint32_t(m_Nodes.size())).second)
    {
        LogError("the node is there already:", path, 263);
        return false;
    }
    for (const ArchiveNode& node : m_Nodes)
    {
        if (RangesOverlap(offset, size, node.offset, node.size))
        {
            std::snprintf(message, sizeof(message), "the node %s overlaps %s in", path, node.path.c_str());
            LogError(message, m_Path.c_str(), 272);
            m_NodeIndexByPath.erase(String(path));
            return false;
        }
    }
    ArchiveNode node;
    node.offset = offset;
    node.size = size;
    node.nodeFlags = flags;
    node.path = path;
    m_Nodes.push_back(std::move(node));
    return true;
}

bool PackageArchiveWriter::RangesOverlap(uint64_t offset, uint64_t size, uint64_t otherOffset,
                                         uint64_t otherSize)
{
    // Half-open ranges: an empty one holds no byte and overlaps nothing. The
    // differences are taken from the lower start, so no sum can wrap.
    if (size == 0 || otherSize == 0)
        return false;
    // A node at 10 of 5 bytes overlaps one at 14, since 14 - 10 = 4 is below 5, but not one at 15,
    // which only touches it.
    return offset >= otherOffset ? offset - otherOffset < otherSize : otherOffset - offset < size;
}

// Closes the last block, checks the nodes, then writes the block info, in staged mode the copied
// data, and last the header. Success closes the file, so a second call returns false until Open
// runs again.
bool PackageArchiveWriter::Finish(uint32_t& crc)
{
    crc = 0;
    if (!m_File)
        return false;
    if (m_BlockStarted && !FinishBlock())
    {
        LogError("could not finish the last block of", m_Path.c_str(), 72);
        return false;
    }
    m_BlockStarted = false;
    // Nodes may come before their data, so only now is it known whether each lies in it;
    // the reader refuses an archive with a node past the data, so none is written.
    for (const ArchiveNode& node : m_Nodes)
    {
        // With 100 bytes of data, a node at 90 of 20 bytes is refused because only 10 are left. An
        // empty node at exactly 100 passes. The subtraction cannot wrap, as the offset is tested
        // first.
        if (node.offset > m_TotalUncompressed || node.size > m_TotalUncompressed - node.offset)
        {
            char message[2 * kFilePathCapacity + 96];
            std::snprintf(message, sizeof(message), "the node %s lies past the %llu bytes of data of",
                          node.path.c_str(), static_cast<unsigned long long>(m_TotalUncompressed));
            LogError(message, m_Path.c_str(), kNodeOutsideDataLine);
            return false;
        }
    }
    const uint64_t headerSize = m_Header.GetSize();
    if (m_Staged)
    {
        // The side file is read back below, so it has to be closed without error before the target
        // is opened.
        if (!m_File->Close())
        {
            LogError("could not close the side file of", m_Path.c_str(), 82);
            return false;
        }
        DeleteFileObject(m_File, kFileSystemCategory);
        m_File = NewFileObject<FileHandle>(kFileSystemCategory, __LINE__);
        if (!m_File || !m_File->OpenPath(m_Path.c_str(), 1, 0))
        {
            LogError("could not open", m_Path.c_str(), 89);
            CloseFile();
            return false;
        }
        // Open reserved nothing in staged mode, so the room for the header is made here, ahead of
        // the block info.
        if (!m_File->SetLength(headerSize) || !m_File->Seek(0, 3))
        {
            LogError("could not reserve the header of", m_Path.c_str(), 96);
            CloseFile();
            return false;
        }
        m_Crc = Crc32Complement(m_Crc);
    }

    const uint64_t blockInfoSize = GetBlockInfoSize(m_Blocks.size(), m_Nodes);
    ArchiveBytes section(MemoryCategory(1));
    // The limit also makes sure that the size fits the header's 32-bit fields.
    if (blockInfoSize > kMaxArchiveBlockInfoSize || !section.Resize(blockInfoSize))
    {
        LogError("the directory is too large for", m_Path.c_str(), 108);
        return false;
    }
    uint8_t* out = section.data();
    std::memcpy(out, m_ContentHash, 16);
    StoreBigEndian32(out + 16, m_Blocks.size());
    out += 20;
    for (const ArchiveBlock& block : m_Blocks)
    {
        StoreBigEndian32(out, block.uncompressedSize);
        StoreBigEndian32(out + 4, block.compressedSize);
        StoreBigEndian16(out + 8, block.blockFlags);
        out += 10;
    }
    StoreBigEndian32(out, uint32_t(m_Nodes.size()));
    out += 4;
    for (const ArchiveNode& node : m_Nodes)
    {
        StoreBigEndian64(out, node.offset);
        StoreBigEndian64(out + 8, node.size);
        StoreBigEndian32(out + 16, node.nodeFlags);
        std::memcpy(out + 20, node.path.c_str(), node.path.size() + 1);
        out += 21 + node.path.size();
    }
    // The compression bits stay zero and both sizes are equal because the block info is stored
    // uncompressed. Only the mark for its place in the file is kept from Open.
    m_Header.flags = (m_Header.flags & ArchiveFlags::BlockInfoAtEnd) | ArchiveFlags::DirectoryInBlockInfo;
    m_Header.blockInfoCompressedSize = m_Header.blockInfoSize = uint32_t(blockInfoSize);
    m_Header.totalSize = blockInfoSize + headerSize + m_TotalStored;
    if (!WriteBytes(section.data(), blockInfoSize, 108))
        return false;

    if (m_Staged)
    {
        String side = m_Path;
        side += kTemporaryListingSuffix;
        FileHandle input;
        if (!input.OpenPath(side.c_str(), 0, 0))
        {
            LogError("could not open", side.c_str(), 123);
            return false;
        }
        ArchiveBytes piece(kFileListsCategory);
        if (!piece.Resize(kCopyPiece))
            return false;
        uint64_t copied = 0;
        for (;;)
        {
            uint64_t got = 0;
            input.Read(kCopyPiece, piece.data(), got);
            if (got == 0)
                break;
            if (!WriteBytes(piece.data(), got, 145))
                return false;
            copied += got;
        }
        input.Close();
        // The result of Read is not looked at, and the loop ends on zero bytes whether the side
        // file is at its end or failed. Comparing the count with the stored total tells these
        // apart.
        if (copied != m_TotalStored)
        {
            LogError("the staged data is incomplete for", m_Path.c_str(), 145);
            return false;
        }
        // Deleted only once the whole copy is in the target; the handle is closed first.
        GetFileSystem()->DeleteEntry(side.c_str(), true);
    }

    ArchiveBytes header(MemoryCategory(1));
    // The header comes last because its total size and block info sizes are known only now. It
    // fills the bytes reserved at the start.
    if (!m_File->Seek(0, 1) || !header.Resize(headerSize))
    {
        LogError("could not seek to the header of", m_Path.c_str(), 156);
        return false;
    }
    StoreHeader(m_Header, header.data());
    if (!WriteBytes(header.data(), headerSize, 161))
        return false;
    const uint64_t fileSize = m_File->GetSize();
    const uint64_t expected = blockInfoSize + headerSize + m_TotalStored;
    if (fileSize != expected)
    {
        char message[kFilePathCapacity + 128];
        std::snprintf(message, sizeof(message), "expected %llu bytes but wrote %llu to",
                      static_cast<unsigned long long>(expected), static_cast<unsigned long long>(fileSize));
        LogError(message, m_Path.c_str(), 169);
        return false;
    }
    // A failed close counts as a failed archive, even though all writes succeeded. The handle is
    // deleted either way.
    const bool closed = m_File->Close();
    DeleteFileObject(m_File, kFileSystemCategory);
    m_File = nullptr;
    if (!closed)
    {
        LogError("could not close", m_Path.c_str(), 175);
        return false;
    }
    // Counts the header and the block info only; the stored data is not included.
    m_FinalSize = headerSize + blockInfoSize;
    crc = m_Staged ? m_Crc : 0;
    return true;
}
