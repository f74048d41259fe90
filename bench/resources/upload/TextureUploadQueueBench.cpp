#include "files/FileSystem.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "resources/upload/TextureUploadQueue.h"

#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

// Many small textures (4 KiB each, one file) through the upload queue on the null device,
// stepped until all are done, against the peer: the same ranges read one after another
// with pread into one buffer and handed to the same device upload. The figure is textures
// per second.

namespace
{

constexpr uint32_t kTextureBytes = 4096;

uint32_t Count()
{
    return BenchSize(512u, 16u);
}

const std::string& DataFile()
{
    static std::string path;
    if (path.empty())
    {
        char name[] = "/tmp/gannet-upload-bench-XXXXXX";
        const int fd = mkstemp(name);
        std::vector<char> bytes(size_t(kTextureBytes) * Count(), 'x');
        if (fd >= 0)
        {
            if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
                std::perror("upload bench data");
            close(fd);
        }
        path = name;
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

void Queue(benchmark::State& state)
{
    // Another benchmark of this binary may hold the file system and the read service already.
    const bool ownsFileSystem = !HasFileSystem();
    if (ownsFileSystem)
        CreateFileSystem();
    CreateFileReadService();
    TextureUploadQueue* queue = TextureUploadQueue::Create();
    NullGraphicsDevice device;
    const std::string& path = DataFile();
    std::vector<PendingTextureUpload> handles(Count());
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < Count(); ++i)
        {
            UploadRequest* r = queue->AcquireRequest();
            r->textureId = int32_t(i + 1);
            r->width = r->height = 32;
            r->format = kTexFormatR8G8B8A8;
            r->flags = MakeUploadFlags(kUploadKind2D, 1);
            r->fileOffset = uint64_t(i) * kTextureBytes;
            r->dataSize = kTextureBytes;
            r->path = path.c_str();
            handles[i] = queue->Request(r);
        }
        for (;;)
        {
            device.StepTextureUploads(1000, 4, nullptr);
            if (TextureUploadQueue::IsDone(handles.back()))
                break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Count());
    TextureUploadQueue::Destroy();
    if (ownsFileSystem)
    {
        DestroyFileReadService();
        DestroyFileSystem();
    }
}

void SequentialPread(benchmark::State& state)
{
    NullGraphicsDevice device;
    const int fd = open(DataFile().c_str(), O_RDONLY);
    std::vector<uint8_t> buffer(kTextureBytes);
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < Count(); ++i)
        {
            if (pread(fd, buffer.data(), kTextureBytes, off_t(i) * kTextureBytes) != ssize_t(kTextureBytes))
                state.SkipWithError("read failed");
            const TextureUploadParameters parameters{kTexFormatR8G8B8A8, 32, 32, 1, 1, 0, kTextureBytes, 0, 0, 0};
            device.UploadTexture2D(int32_t(i + 1), parameters, buffer.data());
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    close(fd);
    state.SetItemsProcessed(int64_t(state.iterations()) * Count());
}

} // namespace

BENCHMARK(Queue)->Unit(benchmark::kMillisecond);
BENCHMARK(SequentialPread)->Unit(benchmark::kMillisecond);
