/*
 * Times writing one file as a long run of small records, through BufferedFileStream and through
 * stdio. Each pass opens, writes and closes the file inside the timed loop, so the cost of the
 * final flush is counted on both sides. The file system is created before the first handle is
 * opened and destroyed after the loop, and the temporary file is removed even when opening fails.
 */
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "lighting/integration/BufferedFileStream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Lighting data files are written as many 10-byte records: the stream's
// window against stdio's fwrite with a buffer of the same 4,096 bytes, both
// writing a 64 MiB file.

namespace
{

constexpr uint64_t kRecordBytes = 10;

uint64_t FileBytes()
{
    // Setting the variable to anything, even an empty string, selects 1 MiB.
    return std::getenv("GANNET_BENCH_SMOKE") ? (1u << 20) : (64u << 20);
}

std::string TemporaryPath(const char* name)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder ? folder : "/tmp") + "/gannet_bench_" + std::to_string(getpid()) + name;
}

void BM_BufferedFileStreamWrite(benchmark::State& state)
{
    CreateFileSystem();
    const std::string path = TemporaryPath("_stream");
    const char record[kRecordBytes] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The division drops the remainder: 64 MiB gives 6,710,886 records and 67,108,860 bytes, four
    // short. The reported byte count uses the records actually written.
    const uint64_t records = FileBytes() / kRecordBytes;
    for (auto _ : state)
    {
        FileHandle handle;
        if (!handle.OpenPath(path.c_str(), 1, 0))
        {
            state.SkipWithError("cannot open the file");
            break;
        }
        BufferedFileStream stream(&handle);
        for (uint64_t i = 0; i < records; ++i)
            stream.Write(record, kRecordBytes, 1);
        // Flush has to come before Close, while the handle can still take the buffered records.
        stream.Flush();
        handle.Close();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * records * kRecordBytes));
    std::remove(path.c_str());
    DestroyFileSystem();
}
BENCHMARK(BM_BufferedFileStreamWrite)->Unit(benchmark::kMillisecond);

void BM_StdioFwrite4096(benchmark::State& state)
{
    const std::string path = TemporaryPath("_stdio");
    const char record[kRecordBytes] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const uint64_t records = FileBytes() / kRecordBytes;
    static char buffer[4096];
    for (auto _ : state)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
        {
            state.SkipWithError("cannot open the file");
            break;
        }
        // setvbuf must come before any other operation on the file. Since 4096 is not a multiple
        // of 10, some records straddle the end of the buffer.
        std::setvbuf(file, buffer, _IOFBF, sizeof(buffer));
        for (uint64_t i = 0; i < records; ++i)
            std::fwrite(record, kRecordBytes, 1, file);
        std::fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * records * kRecordBytes));
    std::remove(path.c_str());
}
BENCHMARK(BM_StdioFwrite4096)->Unit(benchmark::kMillisecond);

} // namespace
