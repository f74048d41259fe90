// Package archives against the codec libraries in process, on the same data:
// reading chunked LZ4 archives (peers pread() + liblz4 into the caller's buffer,
// and a plain read() of the uncompressed file), a streamed LZMA block (peer
// liblzma's stand-alone decoder), chunked LZ4 writing (peer liblz4 blocks written
// with write()), recompression of an arriving package (peer liblzma into liblz4),
// random 4 KiB reads from 8 threads (peer pread()); and the package layer: the CRC
// check of an in-place package (peer zlib's crc32 over read()), the disk cache's
// folder sizes (peer an nftw walk adding apparent sizes, as `du -sb` does) and a
// whole memory package load of LZMA data, decoded, recompressed and opened (peer
// liblzma into liblz4). No peer starts a process: that would time process start
// and pipes, not the work.

#include "core/compression/CompressionCodecs.h"
#include "files/CacheFolderManager.h"
#include "files/DiskCache.h"
#include "files/FileSystem.h"
#include "files/PackageArchive.h"
#include "files/PackageArchiveWriter.h"
#include "files/PackageStreamDecoder.h"
#include "resources/packages/StreamedPackageLoadOperation.h"
#include "support/BenchScale.h"
#include "support/PageBuffer.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lzma.h>
#include <zlib.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Both candidate sizes divide evenly by kChunk: 256 MiB is 2048 pieces and 4 MiB is 32. The
// random-read benchmarks also rely on the total being a multiple of 4096, so keep any new size a
// multiple of kChunk.
const uint64_t kArchiveData = BenchSize(256ull << 20, 4ull << 20);
// MakeLzma stores this size in a 32-bit field of the block info, so it has to stay below 4 GiB.
const uint64_t kLzmaData = BenchSize(64ull << 20, 1ull << 20);
const uint32_t kCacheEntries = BenchSize(10000u, 100u);
constexpr uint32_t kChunk = 128 * 1024;

// Text-like bytes: compress about 3:1 with LZ4, as typical serialized assets do.
void FillData(std::vector<uint8_t>& out, uint64_t size)
{
    out.resize(size);
    // The fixed seed makes the generator repeat exactly, so every call with the same size yields
    // the same bytes and runs can be compared.
    uint32_t seed = 1234567;
    static const char* const words[] = {"transform ", "m_Position ", "0.5 ", "mesh ", "texture2d ", "{ ", "} ",
                                        "component ", "1 ", "-3.25 ", "name: ", "guid "};
    size_t at = 0;
    while (at < size)
    {
        seed = seed * 1103515245u + 12345u;
        // About one step in sixteen, when the top four bits are zero, puts in a single raw byte
        // instead of a word, which breaks up the repeats. The first step gives 4174162356: its top
        // bits are 15, so it takes a word, and 63692 % 12 = 8 picks "1 ".
        if ((seed >> 28) == 0)
        {
            out[at++] = uint8_t(seed >> 16);
            continue;
        }
        const char* word = words[(seed >> 16) % 12];
        // The bound on at cuts the last word short, so the buffer ends up holding exactly size
        // bytes.
        for (const char* c = word; *c && at < size; ++c)
            out[at++] = uint8_t(*c);
    }
}

// Asks the shell whether it can find the command and goes by the exit status. The name enters the
// command line unquoted, so pass a plain word such as "xz".
bool HasTool(const char* name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A file that cannot be opened gives an empty vector, the same result as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is flushed and closed on return, so a process
// started next, such as xz in MakeLzma, can read the bytes.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Holds the input files that the benchmarks share. Each Make method builds its files on the first
// call and returns early once its path is set, so the cost falls in benchmark setup, before the
// timed loop. The methods take no lock: in the threaded benchmarks just thread 0 calls them.
struct Environment
{
    Environment()
    {
        // The process id in the name keeps two runs at the same time from writing to, or deleting,
        // each other's files.
        folder = fs::temp_directory_path() / ("gannet-bench-archive-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // The package loads reach the disk cache: keep it out of the user's own.
        setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        // The file benchmarks in this binary may have made the file system
        // already (and keep their read service's files open in it): only the
        // one that made it destroys it.
        ownsFileSystem = GetFileSystem() == nullptr;
        // The ownership test has to come before this call, because it asks whether a file system
        // existed beforehand.
        CreateFileSystem();
    }
    ~Environment()
    {
        if (ownsFileSystem)
            DestroyFileSystem();
        // Taking an error code keeps remove_all from throwing, which would end the process if it
        // left a destructor. The folder goes last, after an owned file system has been destroyed.
        std::error_code error;
        fs::remove_all(folder, error);
    }
    std::string Path(const char* name) const { return (folder / name).string(); }
    bool ownsFileSystem = false;

    // The uncompressed data and its chunked LZ4 archive.
    void MakeChunked()
    {
        // plainPath doubles as the mark that both files exist. MakeStored also relies on it, since
        // it reads the plain file back.
        if (!plainPath.empty())
            return;
        std::vector<uint8_t> data;
        FillData(data, kArchiveData);
        plainPath = Path("data.bin");
        WriteFile(plainPath, data);
        archivePath = Path("chunked.pak");
        PackageArchiveWriter writer;
        uint32_t crc = 0;
        writer.Open(archivePath.c_str(), false);
        writer.SetChunkedCompression(kCompressionLz4, 1, kChunk);
        writer.AddData(data.data(), data.size());
        // One node spans all the data from offset 0, so the archive's uncompressed contents match
        // data.bin byte for byte. That lets the peers report the same byte count.
        writer.AddNode("data.bin", 0, 0, data.size());
        writer.Finish(crc);
    }

    // The xz tool's stand-alone LZMA file and an archive of one streamed block holding its stream.
    void MakeLzma()
    {
        // lzmaArchivePath is set at the very end, so it stays empty when xz is absent or fails,
        // and lzmaPackage stays empty with it. The benchmarks test these to skip themselves.
        if (!lzmaArchivePath.empty() || !HasTool("xz"))
            return;
        std::vector<uint8_t> data;
        FillData(data, kLzmaData);
        lzmaPlainPath = Path("lzma-data.bin");
        WriteFile(lzmaPlainPath, data);
        xzPath = Path("lzma-data.lzma");
        // The -c option sends the result to standard output and leaves the plain file in place.
        // The quotes keep a temporary folder with spaces in its name as one argument.
        const std::string command = "xz --format=lzma -6 -c '" + lzmaPlainPath + "' > '" + xzPath + "'";
        if (std::system(command.c_str()) != 0)
            return;
        const std::vector<uint8_t> alone = ReadFile(xzPath);
        // Properties (5 bytes), then the 8-byte length field that the archive's blocks do not carry.
        std::vector<uint8_t> stream(alone.begin(), alone.begin() + 5);
        // Copying resumes at byte 13, which is 5 bytes of properties plus the 8 of the length
        // field. The decoded length is given by the block entry below instead.
        stream.insert(stream.end(), alone.begin() + 13, alone.end());
        std::vector<uint8_t> info(16, 0);
        // Appends the highest byte first, so the value 1 becomes 00 00 00 01. The block info is
        // built by hand with these two helpers, and the order of the calls below is the layout.
        auto u32 = [](std::vector<uint8_t>& out, uint32_t v) {
            for (int i = 3; i >= 0; --i)
                out.push_back(uint8_t(v >> (8 * i)));
        };
        auto u64 = [&](std::vector<uint8_t>& out, uint64_t v) {
            // The high half goes first, which keeps the 64-bit value big-endian as a whole.
            u32(out, uint32_t(v >> 32));
            u32(out, uint32_t(v));
        };
        // The block list: a count of one, then the uncompressed size, the compressed size and two
        // flag bytes. The compressed size counts the five property bytes, because they are part of
        // stream.
        u32(info, 1);
        u32(info, uint32_t(data.size()));
        u32(info, uint32_t(stream.size()));
        info.push_back(0);
        // The low byte of the flags, after a zero high byte. It joins the compression type with
        // the Streamed flag, which marks the block as one continuous stream.
        info.push_back(uint8_t(kCompressionLzma | ArchiveBlockFlags::Streamed));
        // The directory: a count of one node, then its offset, size, flags and zero-terminated
        // name. With "data.bin" the whole info comes to 16 + 4 + 10 + 4 + 20 + 9 = 63 bytes.
        u32(info, 1);
        u64(info, 0);
        u64(info, data.size());
        // A serialized file, so that a package load takes it.
        u32(info, ArchiveNodeFlags::SerializedFile);
        for (char c : std::string("data.bin"))
            info.push_back(uint8_t(c));
        info.push_back(0);
        ArchiveHeader header;
        header.flags = ArchiveFlags::DirectoryInBlockInfo;
        // The info is stored uncompressed, so its two sizes are equal.
        header.blockInfoCompressedSize = header.blockInfoSize = uint32_t(info.size());
        // The total must match the three parts joined below: header, block info, stream. It is
        // computed before StoreHeader, which writes the header's fields out.
        header.totalSize = header.GetSize() + info.size() + stream.size();
        std::vector<uint8_t> file(header.GetSize());
        PackageArchiveWriter::StoreHeader(header, file.data());
        file.insert(file.end(), info.begin(), info.end());
        file.insert(file.end(), stream.begin(), stream.end());
        lzmaArchivePath = Path("lzma.pak");
        WriteFile(lzmaArchivePath, file);
        // The same bytes are kept in memory for the benchmarks that feed a package to a decoder,
        // so no file read is timed there.
        lzmaPackage = file;
    }

    // An archive of the plain data stored without compression, readable in place.
    void MakeStored()
    {
        // Comes first because the data is read back from the plain file that MakeChunked writes.
        MakeChunked();
        if (!storedPath.empty())
            return;
        const std::vector<uint8_t> data = ReadFile(plainPath);
        storedPath = Path("stored.pak");
        PackageArchiveWriter writer;
        writer.Open(storedPath.c_str(), false);
        writer.SetChunkedCompression(kCompressionNone, 1, kChunk);
        writer.AddData(data.data(), data.size());
        writer.AddNode("data.bin", ArchiveNodeFlags::SerializedFile, 0, data.size());
        writer.Finish(storedCrc);
        // Replaces the value Finish gave with zlib's CRC of the uncompressed data. The package
        // check is handed this value and the zlib peer compares against it, so both must cover
        // exactly these bytes. The length passes through a 32-bit uInt, which limits kArchiveData
        // to less than 4 GiB.
        storedCrc = uint32_t(crc32(0, data.data(), uInt(data.size())));
    }

    // A cache folder of entries, each a folder with an info file and a data file.
    void MakeCacheFolder()
    {
        if (!cachePath.empty())
            return;
        cachePath = Path("entries");
        const std::vector<uint8_t> data(1000, 7);
        // Each entry holds 1000 + 20 bytes in two files, so 10000 entries make 20000 files and
        // 10200000 bytes for a size walk to add up.
        for (uint32_t i = 0; i < kCacheEntries; ++i)
        {
            const std::string entry = cachePath + "/" + std::to_string(i);
            fs::create_directories(entry);
            WriteFile(entry + "/__data", data);
            WriteFile(entry + "/__info", std::vector<uint8_t>(20, '1'));
        }
    }

    fs::path folder;
    std::string storedPath, cachePath;
    uint32_t storedCrc = 0;
    std::string plainPath, archivePath;
    std::string lzmaPlainPath, xzPath, lzmaArchivePath;
    // Empty until MakeLzma has succeeded.
    std::vector<uint8_t> lzmaPackage;
};

// The static is made on the first call and lives until the program exits, when its destructor
// removes the folder. References into it therefore stay valid throughout the benchmarks.
Environment& Env()
{
    static Environment environment;
    return environment;
}

// Returns null when the archive does not open, with the new object's reference already given back.
// Otherwise the caller owns the result and must hand it to CloseArchive.
PackageArchive* OpenArchive(const std::string& path)
{
    PackageArchive* archive = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
    if (archive->OpenPath(path.c_str(), 0) != 0)
    {
        PackageArchive::ReleaseReference(archive);
        return nullptr;
    }
    return archive;
}

// Undoes both steps of OpenArchive: first the opened state, then the reference. The pointer must
// not be used afterwards.
void CloseArchive(PackageArchive* archive)
{
    archive->Release();
    PackageArchive::ReleaseReference(archive);
}

// All the uncompressed data, a buffer at a time.
void ReadWholeArchive(PackageArchive& archive, PageBuffer& buffer)
{
    const uint64_t size = archive.GetLastBlockEnd();
    // The last request is cut to what remains, so no read is asked to go past the last block. With
    // a 1 MiB buffer, 256 MiB takes 256 calls, each overwriting the one before.
    for (uint64_t at = 0; at < size; at += buffer.size)
    {
        uint64_t got = 0;
        archive.ReadRange(at, std::min<uint64_t>(buffer.size, size - at), buffer.data, got);
        benchmark::DoNotOptimize(buffer.data);
    }
}


// The chunked archive's blocks as the in-process peers read them: where each
// stored block starts in the file, and its sizes.
struct StoredBlocks
{
    std::vector<ArchiveBlock> blocks;
    // Runs parallel to blocks: starts[i] is the file offset of blocks[i].
    std::vector<uint64_t> starts;
};

const StoredBlocks& ChunkedBlocks()
{
    // The lambda runs once, on the first call, and later calls return the same tables. If the
    // archive does not open, both vectors stay empty, which is what the caller tests for.
    static const StoredBlocks stored = [] {
        StoredBlocks made;
        Env().MakeChunked();
        PackageArchive* archive = OpenArchive(Env().archivePath);
        if (!archive)
            return made;
        made.blocks.assign(archive->GetBlocks().begin(), archive->GetBlocks().end());
        // Blocks lie back to back in the file, so each start is the previous start plus that
        // block's compressed size. With data at 100 and sizes 40000 and 39000, the starts are 100
        // and 40100.
        uint64_t at = archive->GetDataStart();
        for (const ArchiveBlock& block : made.blocks)
        {
            made.starts.push_back(at);
            at += block.compressedSize;
        }
        CloseArchive(archive);
        return made;
    }();
    return stored;
}

// liblzma's stand-alone (.lzma) decoder over a file read in 64 KiB pieces; every
// decoded byte goes through output, handed to consume as it fills.
template <typename Consume> bool DecodeLzmaFile(const std::string& path, PageBuffer& input, PageBuffer& output,
                                                Consume consume)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    // UINT64_MAX as the memory limit means no limit in practice, so the decoder does not refuse a
    // file for its dictionary size.
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK)
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY);
    bool good = fd >= 0;
    lzma_ret result = LZMA_OK;
    stream.next_out = output.data;
    stream.avail_out = output.size;
    while (good && result == LZMA_OK)
    {
        // More input is read once the decoder has used up the last piece, so unread bytes in the
        // buffer are not overwritten.
        if (stream.avail_in == 0)
        {
            const ssize_t got = ::read(fd, input.data, input.size);
            if (got < 0)
                good = false;
            stream.next_in = input.data;
            // At the end of the file, or on a read error, this becomes zero. The call below then
            // passes LZMA_FINISH, which tells the decoder that no more input will come.
            stream.avail_in = size_t(std::max<ssize_t>(got, 0));
        }
        result = lzma_code(&stream, stream.avail_in ? LZMA_RUN : LZMA_FINISH);
        // Output is handed over when the buffer is full or the stream has ended, so the last piece
        // may be short. The buffer is then reused from the start, so consume must be done with the
        // data before it returns.
        if (stream.avail_out == 0 || result == LZMA_STREAM_END)
        {
            consume(output.data, output.size - stream.avail_out);
            stream.next_out = output.data;
            stream.avail_out = output.size;
        }
    }
    // Anything but a proper stream end counts as failure. This also covers a file that did not
    // open, where the loop never ran and result is still LZMA_OK.
    if (result != LZMA_STREAM_END)
        good = false;
    lzma_end(&stream);
    if (fd >= 0)
        ::close(fd);
    return good;
}

// LZ4 blocks of kChunk bytes at level 1 (LZ4's fast default), written as they are made.
class Lz4BlockWriter
{
public:
    // m_Stored is sized for LZ4's worst case, in which incompressible data grows a little, so a
    // full block of any content fits after compression.
    explicit Lz4BlockWriter(const std::string& path)
        : m_Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)), m_Pending(kChunk),
          m_Stored(size_t(LZ4_compressBound(int(kChunk))))
    {
    }
    ~Lz4BlockWriter()
    {
        // Writes the last, partly filled block, so it has to come before the descriptor is closed.
        Flush();
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    void Add(const uint8_t* data, size_t size)
    {
        while (size > 0)
        {
            // Takes no more than the pending block has room for. With pieces of 100000 bytes, the
            // second piece gives 31072 to complete the first 131072-byte block and leaves 68928 to
            // start the next.
            const size_t take = std::min(size, kChunk - m_Filled);
            std::memcpy(m_Pending.data + m_Filled, data, take);
            m_Filled += take;
            data += take;
            size -= take;
            if (m_Filled == kChunk)
                Flush();
        }
    }
    bool Good() const { return m_Fd >= 0 && m_Good; }

private:
    void Flush()
    {
        // Without this, data ending exactly on a block boundary would add an empty block when the
        // destructor flushes.
        if (m_Filled == 0)
            return;
        const int stored = LZ4_compress_default(reinterpret_cast<const char*>(m_Pending.data),
                                                reinterpret_cast<char*>(m_Stored.data), int(m_Filled),
                                                int(m_Stored.size));
        // Failure is sticky: once m_Good is false, the tests after it are skipped and nothing more
        // is written. A short write counts as failure too.
        m_Good = m_Good && stored > 0 && ::write(m_Fd, m_Stored.data, size_t(stored)) == stored;
        m_Filled = 0;
    }
    int m_Fd;
    PageBuffer m_Pending;
    PageBuffer m_Stored;
    size_t m_Filled = 0;
    bool m_Good = true;
};

// ---- sequential ReadRange over chunked LZ4 ------------------------------------------------------------

void BM_ArchiveReadRangeChunkedLz4(benchmark::State& state)
{
    Env().MakeChunked();
    PackageArchive* archive = OpenArchive(Env().archivePath);
    if (!archive)
    {
        state.SkipWithError("archive did not open");
        return;
    }
    PageBuffer buffer(1 << 20);
    for (auto _ : state)
    {
        ReadWholeArchive(*archive, buffer);
    }
    // Throughput counts uncompressed bytes, as the peers do, so the figures can be compared
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArchiveData));
    CloseArchive(archive);
}
BENCHMARK(BM_ArchiveReadRangeChunkedLz4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same archive's blocks, each pread and decoded by liblz4 straight into a
// 1 MiB page-aligned buffer, as a reader that knows the layout would.
void BM_PeerLz4Decompress(benchmark::State& state)
{
    const StoredBlocks& stored = ChunkedBlocks();
    if (stored.blocks.empty())
    {
        state.SkipWithError("archive did not open");
        return;
    }
    PageBuffer compressed{size_t(LZ4_compressBound(int(kChunk)))};
    PageBuffer output(1 << 20);
    for (auto _ : state)
    {
        const int fd = ::open(Env().archivePath.c_str(), O_RDONLY);
        size_t filled = 0;
        for (size_t i = 0; i < stored.blocks.size(); ++i)
        {
            const ArchiveBlock& block = stored.blocks[i];
            // Starts the buffer over when the next block would not fit. Eight blocks of 128 KiB
            // fill 1 MiB exactly, so the ninth goes back to the beginning.
            if (filled + block.uncompressedSize > output.size)
                filled = 0;
            uint8_t* target = output.data + filled;
            // A block kept uncompressed is read straight to its place, with no decoding and no
            // copy through the compressed buffer.
            if (block.GetType() == kCompressionNone)
                ::pread(fd, target, block.compressedSize, off_t(stored.starts[i]));
            else
            {
                ::pread(fd, compressed.data, block.compressedSize, off_t(stored.starts[i]));
                LZ4_decompress_safe(reinterpret_cast<const char*>(compressed.data), reinterpret_cast<char*>(target),
                                    int(block.compressedSize), int(block.uncompressedSize));
            }
            filled += block.uncompressedSize;
            benchmark::DoNotOptimize(output.data);
        }
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArchiveData));
}
BENCHMARK(BM_PeerLz4Decompress)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerPlainRead(benchmark::State& state)
{
    Env().MakeChunked();
    PageBuffer buffer(1 << 20);
    for (auto _ : state)
    {
        const int fd = ::open(Env().plainPath.c_str(), O_RDONLY);
        while (::read(fd, buffer.data, buffer.size) > 0)
            benchmark::DoNotOptimize(buffer.data);
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArchiveData));
}
BENCHMARK(BM_PeerPlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- a streamed LZMA block -----------------------------------------------------------------------------

void BM_ArchiveStreamedLzmaBlock(benchmark::State& state)
{
    Env().MakeLzma();
    PackageArchive* archive = Env().lzmaArchivePath.empty() ? nullptr : OpenArchive(Env().lzmaArchivePath);
    if (!archive)
    {
        state.SkipWithError("xz is not installed or the archive did not open");
        return;
    }
    PageBuffer buffer(1 << 20);
    for (auto _ : state)
    {
        ReadWholeArchive(*archive, buffer);
        // The next pass decodes from the start again.
        archive->Release();
        archive->Acquire();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLzmaData));
    CloseArchive(archive);
}
BENCHMARK(BM_ArchiveStreamedLzmaBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerXzLzmaDecompress(benchmark::State& state)
{
    Env().MakeLzma();
    if (Env().xzPath.empty())
    {
        state.SkipWithError("xz is not installed");
        return;
    }
    // liblzma in process, from the file, into a 1 MiB buffer.
    PageBuffer input(64 * 1024), output(1 << 20);
    for (auto _ : state)
    {
        if (!DecodeLzmaFile(Env().xzPath, input, output, [](const uint8_t* data, size_t) {
                benchmark::DoNotOptimize(data);
            }))
        {
            state.SkipWithError("liblzma failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLzmaData));
}
BENCHMARK(BM_PeerXzLzmaDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- chunked LZ4 writing -------------------------------------------------------------------------------

void BM_WriterChunkedLz4(benchmark::State& state)
{
    Env().MakeChunked();
    std::vector<uint8_t> data = ReadFile(Env().plainPath);
    const std::string out = Env().Path("written.pak");
    for (auto _ : state)
    {
        // A new writer for each pass, so opening and finishing the archive are part of the time,
        // as opening and closing the output are for the peer.
        PackageArchiveWriter writer;
        uint32_t crc = 0;
        writer.Open(out.c_str(), false);
        writer.SetChunkedCompression(kCompressionLz4, 1, kChunk);
        // Arriving in pieces that do not match the block size, as a download does.
        for (size_t at = 0; at < data.size(); at += 100000)
            writer.AddData(data.data() + at, std::min<size_t>(100000, data.size() - at));
        writer.AddNode("data.bin", 0, 0, data.size());
        if (!writer.Finish(crc))
            state.SkipWithError("writing failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArchiveData));
}
BENCHMARK(BM_WriterChunkedLz4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerLz4Compress(benchmark::State& state)
{
    Env().MakeChunked();
    // liblz4 in process: the same pieces, compressed in kChunk blocks and written.
    std::vector<uint8_t> data = ReadFile(Env().plainPath);
    const std::string out = Env().Path("peer.lz4");
    for (auto _ : state)
    {
        Lz4BlockWriter writer(out);
        for (size_t at = 0; at < data.size(); at += 100000)
            writer.Add(data.data() + at, std::min<size_t>(100000, data.size() - at));
        // Both data sizes are multiples of kChunk, so Add has already flushed the last block by
        // now and Good speaks for the whole output.
        if (!writer.Good())
            state.SkipWithError("writing failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArchiveData));
}
BENCHMARK(BM_PeerLz4Compress)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- recompression of an arriving package --------------------------------------------------------------

struct RecompressListener : PackageStreamListener
{
    // Must be set before the decoder is fed, because OnHeader opens the output with it.
    std::string path;
    bool OnHeader(PackageStreamDecoder& decoder, PackageArchive&) override
    {
        // The output is begun as soon as the header is known, so the data that follows can be
        // recompressed as it arrives. The settings match those of Lz4BlockWriter: LZ4 in kChunk
        // blocks.
        return decoder.BeginOutput(path.c_str(), kCompressionLz4, kChunk);
    }
    bool OnDirectory(PackageStreamDecoder&, PackageArchive&) override { return true; }
};

void BM_DecoderRecompressLzmaToLz4(benchmark::State& state)
{
    Env().MakeLzma();
    const std::vector<uint8_t>& package = Env().lzmaPackage;
    if (package.empty())
    {
        state.SkipWithError("xz is not installed");
        return;
    }
    RecompressListener listener;
    listener.path = Env().Path("recompressed.pak");
    for (auto _ : state)
    {
        PackageStreamDecoder decoder(&listener, true);
        // Feeds 64 KiB at a time, the size of the pieces in which the peer reads its file.
        for (size_t at = 0; at < package.size(); at += 65536)
            decoder.Feed(package.data() + at, std::min<size_t>(65536, package.size() - at));
        uint32_t crc = 0;
        if (!decoder.Finish(crc))
            state.SkipWithError("recompression failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLzmaData));
}
BENCHMARK(BM_DecoderRecompressLzmaToLz4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerXzToLz4Pipeline(benchmark::State& state)
{
    Env().MakeLzma();
    if (Env().xzPath.empty())
    {
        state.SkipWithError("xz is not installed");
        return;
    }
    // liblzma decoding into liblz4 blocks written to a file, in process.
    PageBuffer input(64 * 1024), output(64 * 1024);
    const std::string out = Env().Path("pipe.lz4");
    for (auto _ : state)
    {
        // The decoder hands over 64 KiB at a time, so two full pieces complete one 128 KiB block.
        Lz4BlockWriter writer(out);
        if (!DecodeLzmaFile(Env().xzPath, input, output,
                            [&writer](const uint8_t* data, size_t size) { writer.Add(data, size); }) ||
            !writer.Good())
        {
            state.SkipWithError("the peer pipeline failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLzmaData));
}
BENCHMARK(BM_PeerXzToLz4Pipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- random 4 KiB reads from 8 threads -------------------------------------------------------------------

PackageArchive* g_SharedArchive = nullptr;
// Shared by the two pread peers below. Thread 0 opens it before the timed loop and closes it
// after, and it is -1 between runs.
int g_SharedFile = -1;

void BM_ArchiveRandomReads8Threads(benchmark::State& state)
{
    if (state.thread_index() == 0)
    {
        Env().MakeChunked();
        g_SharedArchive = OpenArchive(Env().archivePath);
    }
    // Google Benchmark starts the timed loop of all threads together, after the setup above.
    PageBuffer buffer(4096);
    // Each thread gets its own seed, 99 to 106, so the threads do not all ask for the same offsets
    // in step.
    uint32_t seed = 99 + uint32_t(state.thread_index());
    for (auto _ : state)
    {
        seed = seed * 1664525u + 1013904223u;
        // The range is a multiple of 4096, so offsets stay page-aligned, and the largest is
        // kArchiveData - 8192, so a read never passes the end. With 256 MiB, thread 0's first seed
        // is 1178692198, which leads to page 45223, offset 185233408.
        const uint64_t at = (uint64_t(seed) * 4096) % (kArchiveData - 4096);
        uint64_t got = 0;
        if (g_SharedArchive)
            g_SharedArchive->ReadRange(at, 4096, buffer.data, got);
        benchmark::DoNotOptimize(buffer.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
    // Google Benchmark lets no thread leave the timed loop until all have finished it, so no other
    // thread is still reading when thread 0 closes the archive.
    if (state.thread_index() == 0 && g_SharedArchive)
    {
        CloseArchive(g_SharedArchive);
        g_SharedArchive = nullptr;
    }
}
BENCHMARK(BM_ArchiveRandomReads8Threads)->Threads(8)->UseRealTime();

void BM_PeerPreadRandom8Threads(benchmark::State& state)
{
    if (state.thread_index() == 0)
    {
        Env().MakeChunked();
        g_SharedFile = ::open(Env().plainPath.c_str(), O_RDONLY);
    }
    PageBuffer buffer(4096);
    uint32_t seed = 99 + uint32_t(state.thread_index());
    for (auto _ : state)
    {
        seed = seed * 1664525u + 1013904223u;
        const uint64_t at = (uint64_t(seed) * 4096) % (kArchiveData - 4096);
        // pread takes its own offset and leaves the file position alone, so the eight threads can
        // share one descriptor without a lock.
        benchmark::DoNotOptimize(::pread(g_SharedFile, buffer.data, 4096, off_t(at)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
    if (state.thread_index() == 0)
    {
        ::close(g_SharedFile);
        g_SharedFile = -1;
    }
}
BENCHMARK(BM_PeerPreadRandom8Threads)->Threads(8)->UseRealTime();

// What an uncached reader costs: pread the block that holds the range and decode all of it.
void BM_PeerPreadAndLz4BlockRandom8Threads(benchmark::State& state)
{
    // These tables are static so that all the threads see what thread 0 fills in before the loop.
    // After that they are just read.
    static std::vector<uint64_t> storedStarts;
    static std::vector<ArchiveBlock> blocks;
    static uint64_t dataStart = 0;
    if (state.thread_index() == 0)
    {
        Env().MakeChunked();
        PackageArchive* archive = OpenArchive(Env().archivePath);
        blocks.assign(archive->GetBlocks().begin(), archive->GetBlocks().end());
        dataStart = archive->GetDataStart();
        // Offsets here are relative to dataStart, and the list has one entry more than blocks.
        // Sizes 40000 and 39000 give 0, 40000 and 79000.
        storedStarts.assign(1, 0);
        for (const ArchiveBlock& block : blocks)
            storedStarts.push_back(storedStarts.back() + block.compressedSize);
        CloseArchive(archive);
        g_SharedFile = ::open(Env().archivePath.c_str(), O_RDONLY);
    }
    PageBuffer storedBytes{size_t(LZ4_compressBound(int(kChunk)))};
    PageBuffer decodedBytes(kChunk);
    char* const stored = reinterpret_cast<char*>(storedBytes.data);
    char* const decoded = reinterpret_cast<char*>(decodedBytes.data);
    uint32_t seed = 99 + uint32_t(state.thread_index());
    for (auto _ : state)
    {
        seed = seed * 1664525u + 1013904223u;
        const uint64_t at = (uint64_t(seed) * 4096) % (kArchiveData - 4096);
        // Division finds the block because each block but the last holds exactly kChunk
        // uncompressed bytes. Offset 185233408 falls in block 1413, 28672 bytes in, and the whole
        // block is still read and decoded for those 4 KiB.
        const ArchiveBlock& block = blocks[at / kChunk];
        const size_t index = size_t(at / kChunk);
        ::pread(g_SharedFile, stored, block.compressedSize, off_t(dataStart + storedStarts[index]));
        if (block.GetType() == kCompressionNone)
            benchmark::DoNotOptimize(stored);
        else
            benchmark::DoNotOptimize(LZ4_decompress_safe(stored, decoded, int(block.compressedSize),
                                                         int(decodedBytes.size)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
    if (state.thread_index() == 0)
    {
        ::close(g_SharedFile);
        g_SharedFile = -1;
    }
}
BENCHMARK(BM_PeerPreadAndLz4BlockRandom8Threads)->Threads(8)->UseRealTime();

// ---- the package layer ----------------------------------------------------------------------------

void BM_PackageVerifyCrc(benchmark::State& state)
{
    Env().MakeStored();
    for (auto _ : state)
    {
        FilePackageLoadOperation* operation =
            new FilePackageLoadOperation(String(Env().storedPath.c_str()), 0, Env().storedCrc);
        // The expected CRC went in through the constructor, and a result other than 0 is taken as
        // a failed check.
        if (operation->OpenPackage(String(Env().storedPath.c_str()), 0) != 0)
            state.SkipWithError("the CRC check failed");
        operation->Release();
        operation->Release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArchiveData));
}
BENCHMARK(BM_PackageVerifyCrc)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerZlibCrc32OfRead(benchmark::State& state)
{
    Env().MakeStored();
    PageBuffer buffer(kPackageCrcPiece);
    for (auto _ : state)
    {
        const int fd = ::open(Env().plainPath.c_str(), O_RDONLY);
        // With a null buffer, zlib returns the starting value for a new checksum.
        uLong crc = crc32(0, nullptr, 0);
        ssize_t got = 0;
        while ((got = ::read(fd, buffer.data, buffer.size)) > 0)
            crc = crc32(crc, buffer.data, uInt(got));
        ::close(fd);
        // The CRC built up piece by piece must equal the one MakeStored computed in a single call.
        // Comparing them also proves that the peer read the whole file.
        if (uint32_t(crc) != Env().storedCrc)
            state.SkipWithError("the CRC differs");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArchiveData));
}
BENCHMARK(BM_PeerZlibCrc32OfRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheGetFolderSize(benchmark::State& state)
{
    Env().MakeCacheFolder();
    const String folder(Env().cachePath.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(GetFolderSize(folder));
    // An item is one cache entry, that is, a folder with its two files.
    state.SetItemsProcessed(int64_t(state.iterations()) * kCacheEntries);
}
BENCHMARK(BM_CacheGetFolderSize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerDuOfCacheFolder(benchmark::State& state)
{
    Env().MakeCacheFolder();
    // What du -sb adds up (apparent sizes of everything below), walked in process.
    static uint64_t total;
    for (auto _ : state)
    {
        // nftw takes a plain function pointer, so the lambda cannot capture anything and reaches
        // total as a static. It therefore has to be cleared before each walk.
        total = 0;
        ::nftw(Env().cachePath.c_str(),
               [](const char*, const struct stat* info, int kind, FTW*) {
                   // Adds the sizes of files and leaves out what the folders themselves take up,
                   // so the full set of 10000 entries comes to 10200000.
                   if (kind == FTW_F)
                       total += uint64_t(info->st_size);
                   // Zero tells nftw to go on; any other value would stop the walk.
                   return 0;
               },
               32, FTW_PHYS);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCacheEntries);
}
BENCHMARK(BM_PeerDuOfCacheFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decoded, recompressed into the memory file system and opened; its peer is
// BM_PeerXzToLz4Pipeline above.
void BM_MemoryPackageLoadLzma(benchmark::State& state)
{
    Env().MakeLzma();
    const std::vector<uint8_t>& package = Env().lzmaPackage;
    if (package.empty())
    {
        state.SkipWithError("xz is not installed");
        return;
    }
    for (auto _ : state)
    {
        MemoryPackageLoadOperation* operation = new MemoryPackageLoadOperation(0);
        // The steps run in this order and stop at the first failure: the whole package is fed in
        // one call, then finished, and then it must have produced an archive.
        if (!operation->FeedData(package.data(), package.size()) || !operation->Finish() || !operation->HasArchive())
            state.SkipWithError("the package load failed");
        operation->Release();
        operation->Release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLzmaData));
}
BENCHMARK(BM_MemoryPackageLoadLzma)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
