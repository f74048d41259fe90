/*
 * Sets two Texture2D operations beside plain memcpy baselines, all on one shared fixture. The
 * fixture fills a texture with a byte pattern, serializes it once and stores the result as a file
 * in the memory file system. The first pair reads that file back into the same texture, the second
 * splits shared pixel storage. Fixture() builds it on the first call, before the caller's timed
 * loop, and it lives until the program exits, so a benchmark must leave the texture usable for the
 * next one.
 */
#include "../../../tests/gfx/textures/TextureClassesFixture.h"

#include "core/memory/NewTagged.h"
#include "files/BufferedFileSource.h"
#include "files/FileHandle.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "files/MemoryFileSystem.h"
#include "gfx/textures/Texture2D.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/ObjectStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// A 2048 x 2048 R8G8B8A8 texture with its full chain (about 22 MB): reading it
// with the binary pass from a file of the memory file system, and making a
// private copy of its shared pixels, each against a memcpy of the same bytes.

namespace {

constexpr uint32_t kWriteChunk = 1 << 20;

struct TextureFixture
{
    TextureFixture()
    {
        SetUpTextureClasses();
        // Asked before CreateFileSystem, because afterwards GetFileSystem would give the new one
        // and the destructor could not tell whether to destroy it.
        ownsFileSystem = GetFileSystem() == nullptr;
        CreateFileSystem();
        CreateFileReadService();

        texture = MakeTexture2D();
        texture->Reinitialize(2048, 2048, kTexFormatR8G8B8A8, kTexture2DMipMaps, 1, -1, nullptr);
        TexturePixelStorage* storage = texture->GetPixelStorage();
        // 131 is odd, so any 256 neighbouring bytes take all 256 values: 0, 131, 6 (262 - 256),
        // 137 and so on.
        for (uint32_t i = 0; i < storage->bytes.size(); ++i)
            storage->GetBytes()[i] = uint8_t(i * 131);
        pixelBytes = uint32_t(storage->imageBytes);

        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        {
            ByteArrayBlockCache cache(bytes);
            BinaryWriter writer(0);
            writer.Init(&cache);
            texture->Transfer(writer);
            writer.Finish();
        }
        // Read only after Finish and after the cache has gone, when the serialized bytes are
        // complete.
        fileSize = bytes.size();
        MemoryFileSystem* memory = GetFileSystem()->AcquireMountTable();
        path = std::string(memory->GetPrefix().c_str()) + "/texture.bin";
        FileHandle out;
        out.OpenPath(path.c_str(), 1, 0);
        // A little over 22.3 million bytes go out in 22 writes; std::min shortens the last one to
        // what remains.
        for (uint32_t done = 0; done < bytes.size(); done += kWriteChunk)
            out.WriteAll(bytes.data() + done, std::min(kWriteChunk, bytes.size() - done));
    }
    ~TextureFixture()
    {
        // The texture goes while the object system still stands, and the file while its memory
        // file system is still held.
        DestroySceneObject(texture);
        DeletePath(path.c_str());
        // The memory file system lives while its mount table is held.
        GetFileSystem()->ReleaseMountTable();
        DestroyFileReadService();
        if (ownsFileSystem)
            DestroyFileSystem();
        GetTypeRegistry()->CallCleanupHooks();
        ShutdownObjectSystem();
    }

    Texture2D* texture = nullptr;
    std::string path;
    uint32_t fileSize = 0;
    uint32_t pixelBytes = 0;
    bool ownsFileSystem = false;
};

TextureFixture& Fixture()
{
    static TextureFixture fixture;
    return fixture;
}

void BM_Texture2DBinaryRead(benchmark::State& state)
{
    TextureFixture& fixture = Fixture();
    for (auto _ : state)
    {
        // Source and reader are new in each pass, so reading starts at offset 0 again; their setup
        // is part of the measured time.
        BufferedFileSource source(fixture.path.c_str(), kObjectStoreBlockSize);
        BinaryReader reader(0, MemoryCategory::Default);
        reader.Init(&source, 0, fixture.fileSize);
        fixture.texture->Transfer(reader);
        benchmark::DoNotOptimize(reader.End());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * fixture.fileSize);
}
BENCHMARK(BM_Texture2DBinaryRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Texture2DReadPeerMemcpy(benchmark::State& state)
{
    TextureFixture& fixture = Fixture();
    std::vector<uint8_t> destination(fixture.fileSize);
    const uint8_t* source = fixture.texture->GetPixelStorage()->GetBytes();
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source, fixture.pixelBytes);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * fixture.fileSize);
}
BENCHMARK(BM_Texture2DReadPeerMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnsharePixelData(benchmark::State& state)
{
    TextureFixture& fixture = Fixture();
    for (auto _ : state)
    {
        // The device holds a second reference while it uploads.
        TexturePixelStorage* shared = fixture.texture->GetPixelStorage();
        // Makes the storage shared, so that UnsharePixelData has something to split. The texture
        // then goes on with its private copy and the old storage loses this extra reference below,
        // which is why the pointer is fetched anew in each pass.
        shared->AddReference();
        fixture.texture->UnsharePixelData();
        benchmark::DoNotOptimize(fixture.texture->GetPixelStorage()->GetBytes());
        ReleasePixelStorage(shared);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * fixture.pixelBytes);
}
BENCHMARK(BM_UnsharePixelData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnsharePeerMemcpy(benchmark::State& state)
{
    TextureFixture& fixture = Fixture();
    const TexturePixelStorage* storage = fixture.texture->GetPixelStorage();
    std::vector<uint8_t> destination(storage->bytes.size());
    for (auto _ : state)
    {
        std::memcpy(destination.data(), storage->GetBytes(), storage->bytes.size());
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * fixture.pixelBytes);
}
BENCHMARK(BM_UnsharePeerMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
