#include "files/FileReadService.h"
#include "files/BufferedFileSource.h"
#include "files/FileConveniences.h"
#include "files/FileCopy.h"
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "files/MemoryFileSystem.h"
#include "support/BenchScale.h"
#include "support/PageBuffer.h"

#include <benchmark/benchmark.h>

// The peers read with the system's own calls.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kBlock = 7168;
const uint64_t kBigFile = BenchSize(256ull << 20, 4ull << 20);
const uint64_t kCopyFile = BenchSize(1ull << 30, 4ull << 20);

struct Environment
{
    Environment()
    {
        // One folder per process: benchmarks run side by side must not share (and
        // delete) each other's files.
        folder = fs::temp_directory_path() / ("gannet-bench-files-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        ownsFileSystem = GetFileSystem() == nullptr;
        CreateFileSystem();
        CreateFileReadService();
    }
    ~Environment()
    {
        // The read service's cached files live in the file system: close them first.
        DestroyFileReadService();
        if (ownsFileSystem)
            DestroyFileSystem();
        std::error_code error;
        fs::remove_all(folder, error);
        fs::remove(shmFile, error);
    }
    std::string Make(const std::string& name, uint64_t size)
    {
        const std::string path = (folder / name).string();
        if (fs::exists(path) && fs::file_size(path) == size)
            return path;
        std::ofstream out(path, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = char(i * 131);
        for (uint64_t done = 0; done < size; done += chunk.size())
            out.write(chunk.data(), std::streamsize(std::min<uint64_t>(chunk.size(), size - done)));
        return path;
    }
    fs::path folder;
    bool ownsFileSystem = false;
    std::string shmFile;
};

Environment& Env()
{
    static Environment environment;
    return environment;
}

// ---- sequential reads of a 256 MiB file -------------------------------------------------------------

void RunBufferedSourceSequential(benchmark::State& state)
{
    const std::string path = Env().Make("big.bin", kBigFile);
    std::vector<uint8_t> chunk(64 * 1024);
    double hereShare = 0;
    for (auto _ : state)
    {
        BufferedFileSource source(path.c_str(), kBlock);
        BlockCacheReader reader;
        reader.Init(&source, 0, uint32_t(kBigFile));
        uint32_t sum = 0;
        // Values read in place while they fit, the rest through the stream, and
        // a large read every so often, as an object file's transfer does.
        for (uint64_t done = 0; done < kBigFile;)
        {
            for (int i = 0; i < 4096 && done < kBigFile; ++i, done += 4)
            {
                uint32_t value;
                if (reader.m_Cursor + 4 <= reader.m_BlockEnd)
                {
                    std::memcpy(&value, reader.m_Cursor, 4);
                    reader.m_Cursor += 4;
                }
                else
                {
                    reader.Read(&value, 4);
                }
                sum += value;
            }
            const uint32_t large = uint32_t(std::min<uint64_t>(chunk.size(), kBigFile - done));
            reader.ReadLarge(chunk.data(), large);
            done += large;
        }
        reader.End();
        benchmark::DoNotOptimize(sum);
        hereShare = double(source.GetChunksReadHere()) * source.GetChunkBlocks() * kBlock / double(kBigFile);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigFile));
    // The share of the file the reading thread read itself rather than the service.
    state.counters["read_here"] = hereShare;
}
void BM_BufferedSourceSequential(benchmark::State& state)
{
    RunBufferedSourceSequential(state);
}
BENCHMARK(BM_BufferedSourceSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every block locked in turn, one byte in 4 KiB looked at: the source's own cost
// beside read() doing the same walk over its buffer.
void BM_BufferedSourceBlockWalk(benchmark::State& state)
{
    const std::string path = Env().Make("big.bin", kBigFile);
    const int32_t blocks = int32_t((kBigFile + kBlock - 1) / kBlock);
    for (auto _ : state)
    {
        BufferedFileSource source(path.c_str(), kBlock);
        uint32_t sum = 0;
        for (int32_t b = 0; b < blocks; ++b)
        {
            uint8_t *start, *end;
            source.LockBlock(b, start, end);
            for (const uint8_t* p = start; p < end; p += 4096)
                sum += *p;
            source.UnlockBlock(b);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigFile));
}
BENCHMARK(BM_BufferedSourceBlockWalk)->Unit(benchmark::kMillisecond)->UseRealTime();


void ReadWithBuffer(benchmark::State& state, size_t bufferSize)
{
    const std::string path = Env().Make("big.bin", kBigFile);
    PageBuffer buffer(bufferSize);
    for (auto _ : state)
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        uint32_t sum = 0;
        ssize_t got;
        while ((got = ::read(fd, buffer.data, buffer.size)) > 0)
        {
            for (ssize_t i = 0; i + 4 <= got; i += 4096)
                sum += buffer.data[size_t(i)];
        }
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigFile));
}
void BM_ReadSyscall7168(benchmark::State& state)
{
    ReadWithBuffer(state, kBlock);
}
BENCHMARK(BM_ReadSyscall7168)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ReadSyscall1MiB(benchmark::State& state)
{
    ReadWithBuffer(state, 1 << 20);
}
BENCHMARK(BM_ReadSyscall1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// read() with 1 MiB buffers doing what the mixed pattern above does with the
// bytes (values summed, large pieces copied out): the part of that pattern's
// cost that any reader pays.
void RunReadSyscall1MiBMixedPattern(benchmark::State& state)
{
    const std::string path = Env().Make("big.bin", kBigFile);
    PageBuffer buffer(1 << 20);
    std::vector<uint8_t> chunk(64 * 1024);
    for (auto _ : state)
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        uint32_t sum = 0;
        size_t phase = 0; // bytes into the current 16 KiB + 64 KiB period
        ssize_t got;
        while ((got = ::read(fd, buffer.data, buffer.size)) > 0)
        {
            for (size_t at = 0; at < size_t(got);)
            {
                const size_t valueBytes = 16 * 1024;
                if (phase < valueBytes)
                {
                    const size_t take = std::min(valueBytes - phase, size_t(got) - at) & ~size_t(3);
                    for (size_t i = 0; i < take; i += 4)
                    {
                        uint32_t value;
                        std::memcpy(&value, buffer.data + at + i, 4);
                        sum += value;
                    }
                    at += take;
                    phase += take;
                }
                else
                {
                    const size_t take = std::min(valueBytes + chunk.size() - phase, size_t(got) - at);
                    std::memcpy(chunk.data() + (phase - valueBytes), buffer.data + at, take);
                    at += take;
                    phase = phase + take == valueBytes + chunk.size() ? 0 : phase + take;
                }
            }
        }
        ::close(fd);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigFile));
}
void BM_ReadSyscall1MiBMixedPattern(benchmark::State& state)
{
    RunReadSyscall1MiBMixedPattern(state);
}
BENCHMARK(BM_ReadSyscall1MiBMixedPattern)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pair while eight threads of the process keep processors busy, as
// a loading game's other work does: a reader that waits for another thread of
// its own waits for the scheduler too.
class BackgroundLoad
{
public:
    explicit BackgroundLoad(int threads)
    {
        for (int t = 0; t < threads; ++t)
            m_Threads.emplace_back(
                [this]
                {
                    uint64_t x = 1;
                    while (!m_Stop.load(std::memory_order_relaxed))
                        for (int i = 0; i < 1024; ++i)
                            x = x * 6364136223846793005ull + 1442695040888963407ull;
                    benchmark::DoNotOptimize(x);
                });
    }
    ~BackgroundLoad()
    {
        m_Stop.store(true);
        for (std::thread& thread : m_Threads)
            thread.join();
    }

private:
    std::atomic<bool> m_Stop{false};
    std::vector<std::thread> m_Threads;
};

constexpr int kBackgroundThreads = 8;

void BM_BufferedSourceSequentialUnderLoad(benchmark::State& state)
{
    BackgroundLoad load(kBackgroundThreads);
    RunBufferedSourceSequential(state);
}
BENCHMARK(BM_BufferedSourceSequentialUnderLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadSyscall1MiBMixedPatternUnderLoad(benchmark::State& state)
{
    BackgroundLoad load(kBackgroundThreads);
    RunReadSyscall1MiBMixedPattern(state);
}
BENCHMARK(BM_ReadSyscall1MiBMixedPatternUnderLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// What dd bs=1M does, in process: read() into a 1 MiB page-aligned buffer, bytes untouched.
void BM_DdOneMiB(benchmark::State& state)
{
    const std::string path = Env().Make("big.bin", kBigFile);
    PageBuffer buffer(1 << 20);
    for (auto _ : state)
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        while (::read(fd, buffer.data, buffer.size) > 0)
            benchmark::DoNotOptimize(buffer.data);
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigFile));
}
BENCHMARK(BM_DdOneMiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- 4-byte values that cross a block end --------------------------------------------------------------

struct CrossingData
{
    static constexpr uint32_t kBlocks = 256;
    CrossingData() : bytes(kBlocks * kBlock)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i);
        for (uint32_t b = 0; b < kBlocks; ++b)
            blocks.push_back(bytes.data() + b * kBlock);
    }
    std::vector<uint8_t> bytes;
    std::vector<uint8_t*> blocks;
};

void BM_ReaderCrossingValues(benchmark::State& state)
{
    static CrossingData data;
    MemoryBlockSource source(data.blocks.data(), uint32_t(data.bytes.size()), kBlock);
    BlockCacheReader reader;
    reader.Init(&source, 0, uint32_t(data.bytes.size()));
    uint32_t block = 1;
    for (auto _ : state)
    {
        reader.Seek(block * kBlock - 2);
        uint32_t value;
        reader.Read(&value, 4);
        benchmark::DoNotOptimize(value);
        block = block + 1 < CrossingData::kBlocks ? block + 1 : 1;
    }
    reader.End();
}
BENCHMARK(BM_ReaderCrossingValues);

void BM_MemcpyCrossingValues(benchmark::State& state)
{
    static CrossingData data;
    uint32_t block = 1;
    for (auto _ : state)
    {
        uint32_t value;
        std::memcpy(&value, data.bytes.data() + block * kBlock - 2, 4);
        benchmark::DoNotOptimize(value);
        block = block + 1 < CrossingData::kBlocks ? block + 1 : 1;
    }
}
BENCHMARK(BM_MemcpyCrossingValues);

// ---- a 64 MiB file in memory against one in /dev/shm ---------------------------------------------------

constexpr uint64_t kMemoryFile = 64ull << 20;

void BM_MemoryFileSystemRead(benchmark::State& state)
{
    MemoryFileSystem* memory = GetFileSystem()->AcquireMountTable();
    const std::string path = std::string(memory->GetPrefix().c_str()) + "/bench.bin";
    {
        FileHandle writer;
        writer.OpenPath(path.c_str(), 1, 0);
        std::vector<char> chunk(1 << 20, 'm');
        for (uint64_t done = 0; done < kMemoryFile; done += chunk.size())
            writer.WriteAll(chunk.data(), chunk.size());
    }
    PageBuffer buffer(1 << 20);
    for (auto _ : state)
    {
        FileHandle reader;
        reader.OpenPath(path.c_str(), 0, 0);
        uint64_t got = 0;
        while (reader.Read(buffer.size, buffer.data, got) && got > 0)
            benchmark::DoNotOptimize(buffer.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMemoryFile));
    DeletePath(path.c_str());
    GetFileSystem()->ReleaseMountTable();
}
BENCHMARK(BM_MemoryFileSystemRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DevShmRead(benchmark::State& state)
{
    Env().shmFile = "/dev/shm/gannet-bench-" + std::to_string(::getpid());
    {
        std::ofstream out(Env().shmFile, std::ios::binary);
        std::vector<char> chunk(1 << 20, 'm');
        for (uint64_t done = 0; done < kMemoryFile; done += chunk.size())
            out.write(chunk.data(), std::streamsize(chunk.size()));
    }
    PageBuffer buffer(1 << 20);
    for (auto _ : state)
    {
        const int fd = ::open(Env().shmFile.c_str(), O_RDONLY);
        while (::read(fd, buffer.data, buffer.size) > 0)
            benchmark::DoNotOptimize(buffer.data);
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMemoryFile));
    fs::remove(Env().shmFile);
}
BENCHMARK(BM_DevShmRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- copying 1 GiB --------------------------------------------------------------------------------

void BM_CopyEntry(benchmark::State& state)
{
    const std::string source = Env().Make("copy-source.bin", kCopyFile);
    const std::string target = (Env().folder / "copy-target.bin").string();
    for (auto _ : state)
    {
        FileEntry from(source.c_str()), to(target.c_str());
        benchmark::DoNotOptimize(CopyEntry(from, to, kMoveDeleteExisting));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCopyFile));
    fs::remove(target);
}
BENCHMARK(BM_CopyEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpCommand(benchmark::State& state)
{
    const std::string source = Env().Make("copy-source.bin", kCopyFile);
    const std::string target = (Env().folder / "cp-target.bin").string();
    // What cp does, in process: read() and write() through a 1 MiB page-aligned buffer.
    PageBuffer buffer(1 << 20);
    for (auto _ : state)
    {
        const int from = ::open(source.c_str(), O_RDONLY);
        const int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ssize_t got;
        while ((got = ::read(from, buffer.data, buffer.size)) > 0)
        {
            if (::write(to, buffer.data, size_t(got)) != got)
            {
                state.SkipWithError("write failed");
                break;
            }
        }
        ::close(to);
        ::close(from);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCopyFile));
    fs::remove(target);
    fs::remove(source);
}
BENCHMARK(BM_CpCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- routing -----------------------------------------------------------------------------------------

class PrefixHandler : public FileSystemHandler
{
public:
    explicit PrefixHandler(const char* prefix) : m_Prefix(prefix), m_Length(std::strlen(prefix)) {}
    bool OwnsPath(const char* path) override { return std::strncmp(path, m_Prefix, m_Length) == 0; }

private:
    const char* m_Prefix;
    size_t m_Length;
};

void BM_FindHandlerForPath(benchmark::State& state)
{
    Env();
    PrefixHandler handlers[] = {PrefixHandler("one:"), PrefixHandler("two:"), PrefixHandler("three:"),
                                PrefixHandler("four:")};
    for (PrefixHandler& handler : handlers)
        GetFileSystem()->RegisterHandler(&handler);
    const char* paths[] = {"one:/a/b", "/data/level1.bin", "four:/x", "three:/y/z"};
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(GetFileSystem()->FindHandlerForPath(paths[i & 3]));
        ++i;
    }
    for (PrefixHandler& handler : handlers)
        GetFileSystem()->UnregisterHandler(&handler);
}
BENCHMARK(BM_FindHandlerForPath);

// ---- 64 KiB range reads through the read service, against pread ------------------------------------

constexpr uint32_t kRangeSize = 64 * 1024;
constexpr uint64_t kRangeFile = 64ull << 20;

void BM_FileReadServiceRanges(benchmark::State& state)
{
    const std::string path = Env().Make("ranges.bin", kRangeFile);
    PageBuffer buffer(kRangeSize);
    Semaphore event;
    event.Create();
    FileReadRequest request;
    request.path = path.c_str();
    request.buffer = buffer.data;
    request.size = kRangeSize;
    request.event = &event;
    uint64_t position = 0;
    for (auto _ : state)
    {
        request.position = position;
        GetFileReadService()->Post(request);
        WaitForFileRead(request);
        benchmark::DoNotOptimize(buffer.data[0]);
        position = (position + kRangeSize) % kRangeFile;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRangeSize);
}
BENCHMARK(BM_FileReadServiceRanges)->UseRealTime();

// Sixteen requests in flight, as the streaming code posts them: the hand-off
// to the worker is paid once per batch.
void BM_FileReadServiceRangesBatched(benchmark::State& state)
{
    constexpr int kInFlight = 16;
    const std::string path = Env().Make("ranges.bin", kRangeFile);
    PageBuffer buffer(size_t(kRangeSize) * kInFlight);
    std::vector<FileReadRequest> requests(kInFlight);
    uint64_t position = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kInFlight; ++i)
        {
            requests[i].path = path.c_str();
            requests[i].buffer = buffer.data + size_t(i) * kRangeSize;
            requests[i].size = kRangeSize;
            requests[i].position = position;
            position = (position + kRangeSize) % kRangeFile;
            GetFileReadService()->Post(requests[i]);
        }
        WaitForFileRead(requests.back());
        benchmark::DoNotOptimize(buffer.data[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRangeSize * kInFlight);
}
BENCHMARK(BM_FileReadServiceRangesBatched)->UseRealTime();

void BM_PreadRanges(benchmark::State& state)
{
    const std::string path = Env().Make("ranges.bin", kRangeFile);
    PageBuffer buffer(kRangeSize);
    const int fd = ::open(path.c_str(), O_RDONLY);
    uint64_t position = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(::pread(fd, buffer.data, kRangeSize, off_t(position)));
        benchmark::DoNotOptimize(buffer.data[0]);
        position = (position + kRangeSize) % kRangeFile;
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * kRangeSize);
}
BENCHMARK(BM_PreadRanges)->UseRealTime();

// ---- whole files into a string, against std::ifstream -----------------------------------------------

void BM_ReadFileToString(benchmark::State& state)
{
    const uint64_t size = uint64_t(state.range(0));
    const std::string path = Env().Make("whole-" + std::to_string(size), size);
    for (auto _ : state)
    {
        String text;
        benchmark::DoNotOptimize(ReadFileToString(text, path.c_str()));
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_ReadFileToString)->Arg(4 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_IfstreamToString(benchmark::State& state)
{
    const uint64_t size = uint64_t(state.range(0));
    const std::string path = Env().Make("whole-" + std::to_string(size), size);
    for (auto _ : state)
    {
        std::ifstream in(path, std::ios::binary);
        in.seekg(0, std::ios::end);
        std::string text(size_t(in.tellg()), '\0');
        in.seekg(0);
        in.read(text.data(), std::streamsize(text.size()));
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_IfstreamToString)->Arg(4 << 10)->Arg(1 << 20)->Arg(16 << 20);

} // namespace
