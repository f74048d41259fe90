// Package archives from untrusted bytes, opened from a file on disk and from the
// same bytes in memory: the two must agree on the open, the tables and every
// read. Every node is read whole, then in pieces of one size (from a byte to
// more than a block), and the pieces must give what the whole read gave.
#include "FileFuzzSupport.h"
#include "FuzzSupport.h"

#include "files/FileSystem.h"
#include "files/MemoryFileSystem.h"
#include "files/PackageArchive.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Reads of one node stop here, and a node is read in at most this many pieces.
constexpr uint64_t kMaxNodeRead = 1u << 20;
constexpr uint64_t kMaxPieces = 512;
constexpr uint64_t kPieceSizes[] = {1, 7, 4093, 65536, 65537, 300000};
constexpr size_t kMaxNodes = 32;

const std::string& DiskPath()
{
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("gannet-fuzz-archive-" + std::to_string(getpid()) + ".pak"))
                                        .string();
    return path;
}

struct Read
{
    bool ok = false;
    std::vector<uint8_t> bytes;
};

Read ReadRange(PackageArchive& archive, uint64_t position, uint64_t size)
{
    Read read;
    read.bytes.resize(size);
    uint64_t got = 0;
    read.ok = archive.ReadRange(position, size, read.bytes.data(), got);
    FUZZ_CHECK(got <= size);
    read.bytes.resize(got);
    return read;
}

void CheckSame(const Read& disk, const Read& memory)
{
    FUZZ_CHECK(disk.ok == memory.ok);
    FUZZ_CHECK(disk.bytes == memory.bytes);
}

void Compare(PackageArchive& disk, PackageArchive& memory)
{
    FUZZ_CHECK(disk.GetLastBlockEnd() == memory.GetLastBlockEnd());
    FUZZ_CHECK(disk.GetBlocks().size() == memory.GetBlocks().size());
    const uint64_t end = disk.GetLastBlockEnd();
    // The first bytes make a legacy compressed archive's directory readable.
    if (end)
        CheckSame(ReadRange(disk, 0, std::min<uint64_t>(end, 65536)),
                  ReadRange(memory, 0, std::min<uint64_t>(end, 65536)));
    FUZZ_CHECK(disk.IsDirectoryReady() == memory.IsDirectoryReady());
    // Copies: a read may make the directory and so replace the table.
    const ArchiveNodeArray nodes = disk.GetNodes();
    const ArchiveNodeArray memoryNodes = memory.GetNodes();
    FUZZ_CHECK(nodes.size() == memoryNodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        FUZZ_CHECK(nodes[i].path == memoryNodes[i].path && nodes[i].offset == memoryNodes[i].offset &&
                   nodes[i].size == memoryNodes[i].size && nodes[i].nodeFlags == memoryNodes[i].nodeFlags);
        // Open refuses nodes outside the data.
        FUZZ_CHECK(nodes[i].offset <= end && nodes[i].size <= end - nodes[i].offset);
    }
    for (size_t i = 0; i < std::min(nodes.size(), kMaxNodes); ++i)
    {
        const ArchiveNode& node = nodes[i];
        const uint64_t size = std::min(node.size, kMaxNodeRead);
        if (size == 0)
            continue;
        const Read whole = ReadRange(disk, node.offset, size);
        CheckSame(whole, ReadRange(memory, node.offset, size));
        const uint64_t piece = kPieceSizes[i % (sizeof(kPieceSizes) / sizeof(kPieceSizes[0]))];
        const uint64_t span = std::min(size, piece * kMaxPieces);
        bool ok = true;
        std::vector<uint8_t> joined;
        for (uint64_t at = 0; at < span && ok; at += piece)
        {
            const Read part = ReadRange(disk, node.offset + at, std::min(piece, span - at));
            ok = part.ok;
            joined.insert(joined.end(), part.bytes.begin(), part.bytes.end());
        }
        if (whole.ok)
        {
            FUZZ_CHECK(ok && joined.size() == span);
            FUZZ_CHECK(std::equal(joined.begin(), joined.end(), whole.bytes.begin()));
        }
        else if (span == size)
            FUZZ_CHECK(!ok);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    SetUpFuzzFiles(nullptr);
    if (size > 0xFFFFFFF0u)
        return 0;
    {
        std::ofstream out(DiskPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    PackageArchive* disk = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
    PackageArchive* memory = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
    FileEntry entry;
    BindEntryToMemoryBuffer(entry, kFileSystemCategory, 0, const_cast<uint8_t*>(data), uint32_t(size), false);
    const int diskResult = disk->OpenPath(DiskPath().c_str(), 0);
    const int memoryResult = memory->Open(entry, 0);
    FUZZ_CHECK(diskResult == memoryResult);
    if (diskResult == 0 && memoryResult == 0)
    {
        Compare(*disk, *memory);
        disk->Release();
        memory->Release();
    }
    PackageArchive::ReleaseReference(disk);
    PackageArchive::ReleaseReference(memory);
    std::error_code error;
    std::filesystem::remove(DiskPath(), error);
    return 0;
}
