// The package stream decoder past the header: untrusted archive bytes fed in
// pieces of one size, inside each feed call or on the decoder's thread, stored
// as a plain copy or recompressed into stored or LZ4 blocks. When the decoder
// says it finished, its output must be what it promised: the archive's own bytes
// for a copy, or an archive of ours that opens and holds the same data and nodes.
//
// Input: an options byte (bit 0 background; bits 1-2 the output type; bits 3-5
// the feed piece size), a block-size byte, then the archive's bytes.
#include "FileFuzzSupport.h"
#include "FuzzSupport.h"

#include "files/FileSystem.h"
#include "files/MemoryFileSystem.h"
#include "files/PackageArchive.h"
#include "files/PackageStreamDecoder.h"

#include <algorithm>
#include <vector>

namespace
{

constexpr const char* kOutputPath = "fuzzdecoder:/out.pak";
// Stored, LZ4, LZ4 high compression (which the writer cannot make), stored.
constexpr int32_t kOutputTypes[4] = {0, 2, 3, 0};
constexpr uint64_t kPieceSizes[8] = {1, 13, 100, 777, 4096, 65536, 1u << 20, ~0ull};
constexpr uint32_t kBlockSizes[4] = {4096, 65536, 1u << 20, 7};
// Data compared after a recompression, at most.
constexpr uint64_t kMaxCompared = 64u << 20;

struct Listener : PackageStreamListener
{
    int32_t type = 0;
    uint32_t blockSize = 0;
    bool OnHeader(PackageStreamDecoder& decoder, PackageArchive&) override
    {
        return decoder.BeginOutput(kOutputPath, type, blockSize);
    }
    bool OnDirectory(PackageStreamDecoder&, PackageArchive&) override { return true; }
};

std::vector<uint8_t> ReadAll(PackageArchive& archive)
{
    std::vector<uint8_t> bytes(archive.GetLastBlockEnd());
    uint64_t got = 0;
    FUZZ_CHECK(bytes.empty() || archive.ReadRange(0, bytes.size(), bytes.data(), got));
    FUZZ_CHECK(got == bytes.size());
    return bytes;
}

std::vector<uint8_t> ReadOutputFile()
{
    FileHandle file;
    FUZZ_CHECK(file.OpenPath(kOutputPath, 0, 0));
    std::vector<uint8_t> bytes(file.GetSize());
    uint64_t got = 0;
    FUZZ_CHECK(bytes.empty() || (file.Read(bytes.size(), bytes.data(), got) && got == bytes.size()));
    file.Close();
    return bytes;
}

void CheckSameNodes(const ArchiveNodeArray& a, const ArchiveNodeArray& b)
{
    FUZZ_CHECK(a.size() == b.size());
    for (size_t i = 0; i < a.size(); ++i)
        FUZZ_CHECK(a[i].path == b[i].path && a[i].offset == b[i].offset && a[i].size == b[i].size &&
                   a[i].nodeFlags == b[i].nodeFlags);
}

// The finished output against the archive read from all the bytes by the decoder's rules.
void CheckOutput(const uint8_t* data, size_t size, int32_t type)
{
    PackageArchive* source = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
    FileEntry entry;
    BindEntryToMemoryBuffer(entry, kFileSystemCategory, 0, const_cast<uint8_t*>(data), uint32_t(size), false);
    source->SetFileStillArriving(true);
    FUZZ_CHECK(source->Open(entry, 0) == 0);
    const bool recompressed = source->NeedsRecompression(type);
    const uint64_t end = source->GetLastBlockEnd();
    std::vector<uint8_t> sourceData;
    if (recompressed && end <= kMaxCompared)
        sourceData = ReadAll(*source);
    else if (end)
    {
        // Makes a legacy compressed archive's directory readable.
        uint8_t first[4096];
        uint64_t got = 0;
        source->ReadRange(0, std::min<uint64_t>(end, sizeof(first)), first, got);
    }
    if (!recompressed)
    {
        const std::vector<uint8_t> copy = ReadOutputFile();
        FUZZ_CHECK(copy.size() == source->GetArchiveSize() && copy.size() <= size);
        FUZZ_CHECK(std::equal(copy.begin(), copy.end(), data));
    }
    PackageArchive* output = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
    FUZZ_CHECK(output->OpenPath(kOutputPath, 0) == 0);
    FUZZ_CHECK(output->GetLastBlockEnd() == end);
    if (recompressed)
    {
        FUZZ_CHECK(source->IsDirectoryReady() && output->IsDirectoryReady());
        CheckSameNodes(source->GetNodes(), output->GetNodes());
        if (end <= kMaxCompared)
            FUZZ_CHECK(ReadAll(*output) == sourceData);
    }
    else if (source->IsDirectoryReady() && output->IsDirectoryReady())
        CheckSameNodes(source->GetNodes(), output->GetNodes());
    output->Release();
    PackageArchive::ReleaseReference(output);
    source->Release();
    PackageArchive::ReleaseReference(source);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    SetUpFuzzFiles("fuzzdecoder:");
    FuzzInput input(data, size);
    const uint8_t options = input.Byte();
    Listener listener;
    listener.type = kOutputTypes[(options >> 1) & 3];
    listener.blockSize = kBlockSizes[input.Byte() & 3];
    const uint64_t piece = kPieceSizes[(options >> 3) & 7];
    const size_t start = size - input.Left();
    const uint8_t* archive = data + start;
    const size_t archiveSize = size - start;
    if (archiveSize > 0xFFFFFFF0u)
        return 0;
    bool finished = false;
    {
        PackageStreamDecoder decoder(&listener, (options & 1) != 0);
        for (size_t at = 0; at < archiveSize;)
        {
            const size_t count = size_t(std::min<uint64_t>(piece, archiveSize - at));
            if (decoder.Feed(archive + at, count) < 0)
                break;
            at += count;
        }
        uint32_t crc = 0;
        finished = decoder.Finish(crc);
    }
    if (finished)
        CheckOutput(archive, archiveSize, listener.type);
    GetFileSystem()->DeleteEntry(kOutputPath, false);
    return 0;
}
