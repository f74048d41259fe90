/*
 * Runs the same bytes through two readers: an archive opened over a memory buffer for reads at
 * chosen positions, then a stream decoder fed from front to back. Read results are ignored, as
 * only the running of the code matters.
 */
#include "files/PackageArchiveFuzz.h"

#include "files/MemoryFileSystem.h"
#include "files/PackageArchive.h"
#include "files/PackageStreamDecoder.h"

#include <algorithm>

namespace {

// Sees the header and directory, then stops: no output is written.
struct StopAtHeader : PackageStreamListener
{
    bool OnHeader(PackageStreamDecoder&, PackageArchive&) override { return false; }
    bool OnDirectory(PackageStreamDecoder&, PackageArchive&) override { return false; }
};

} // namespace

int FuzzPackageArchive(const uint8_t* data, size_t size)
{
    // The buffer's size is passed on as 32 bits, so larger inputs are skipped.
    if (size > 0xFFFFFFF0u)
        return 0;
    PackageArchive* archive = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
    FileEntry entry;
    BindEntryToMemoryBuffer(entry, kFileSystemCategory, 0, const_cast<uint8_t*>(data), uint32_t(size), false);
    if (archive->Open(entry, 0) == 0)
    {
        uint8_t buffer[4096];
        uint64_t got = 0;
        const uint64_t end = archive->GetLastBlockEnd();
        // With no data all three positions are 0, as end - 1 would wrap.
        for (const uint64_t at : {uint64_t(0), end / 2, end ? end - 1 : 0})
            archive->ReadRange(at, sizeof(buffer), buffer, got);
        for (const ArchiveNode& node : archive->GetNodes())
            archive->ReadRange(node.offset, std::min<uint64_t>(node.size, sizeof(buffer)), buffer, got);
        archive->Release();
    }
    PackageArchive::ReleaseReference(archive);

    StopAtHeader listener;
    PackageStreamDecoder decoder(&listener, false);
    for (size_t at = 0; at < size; at += 7000)
    {
        if (decoder.Feed(data + at, std::min<size_t>(7000, size - at)) < 0)
            break;
    }
    uint32_t crc = 0;
    // Finish also runs after a refused Feed, so ending a half-read stream is covered.
    decoder.Finish(crc);
    return 0;
}
