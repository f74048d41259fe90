#pragma once

#include "files/FileHandle.h"
#include "files/PackageStreamDecoder.h"
#include "math/Hash128.h"
#include "resources/packages/PackageLoadOperation.h"

class DiskCache;

// Name of the package data file inside a storage folder.
constexpr const char* kPackageDataFileName = "__data";
// Scratch name in the memory file system before the package's directory is known.
constexpr const char* kUnnamedPackageScratch = "unnamed-package-";
constexpr const char* kMemoryPackageName = "memory";
// Output of the stream decoder.
constexpr uint32_t kPackageOutputBlockSize = 0x20000;
constexpr int32_t kPackageOutputCompression = 2;
// Files are streamed in pieces of at most this size, through one buffer.
constexpr uint32_t kPackageFilePieceLimit = 0x100000;
constexpr int kLineEntryNotDeletable = 255;
constexpr int kLineCacheHasNoRoom = 265;
constexpr int kLineScratchNotCreated = 274;

// A package load fed as a byte stream: the decoder writes it into a storage folder (a scratch
// folder of the disk cache, or of the memory file system when the cache has no room); the
// finished package is checked, moved into the cache when it has an entry name, and opened.
class StreamedPackageLoadOperation : public PackageLoadOperation, public PackageStreamListener
{
public:
    explicit StreamedPackageLoadOperation(const String& name);
    // A package from memory: a fixed name, decoded on the decoder's own thread.
    StreamedPackageLoadOperation();
    ~StreamedPackageLoadOperation() override;

    bool FeedData(const void* bytes, uint64_t count);
    bool Finish();
    bool TryLoadFromCache();
    void SetPriority(int32_t priority) override;
    float GetProgress() const override;
    uint64_t GetExpectedSize() const;

    bool OnHeader(PackageStreamDecoder& decoder, PackageArchive& archive) override;
    bool OnDirectory(PackageStreamDecoder& decoder, PackageArchive& archive) override;

    const String& GetCacheEntryName() const { return m_CacheEntryName; }
    void SetCacheEntryName(const String& name) { m_CacheEntryName = name; }
    void SetDecodeInBackground(bool on) { m_DecodeInBackground = on ? 1 : 0; }

    // Weights of the decoder's and the loader's progress.
    static constexpr float kDecodeWeight = 0.9f;
    static constexpr float kLoaderWeight = 0.1f;

protected:
    bool PrepareCacheScratch();
    bool PrepareTempScratch();
    bool CompleteStream();
    bool StoreInCache();
    void CloseMarker(bool deleteIt);
    String DataFilePath() const;
    // The entry's folder in the current cache; empty without an entry name or a cache.
    String CacheEntryFolder(DiskCache*& cache) const;

    PackageStreamDecoder* m_Decoder = nullptr;
    std::atomic<float> m_DecodeProgress{0.0f};
    File m_MarkerFile;
    String m_CacheEntryName;
    uint8_t m_DecodeInBackground = 0;
    std::atomic<uint64_t> m_ExpectedSize{0};
};

// A package fetched by URL, looked for in the disk cache first.
class CachedPackageLoadOperation : public StreamedPackageLoadOperation
{
public:
    CachedPackageLoadOperation(const String& url, const Hash128& hash, uint32_t expectedCrc);
    // Looks the package up in the cache on a job; without it the operation completes with
    // neither a package nor an error, and its owner downloads it.
    void Start();
    const Hash128& GetHash() const { return m_Hash; }

private:
    static void LookUpJob(void* self);

    Hash128 m_Hash{};
    String m_Url;
};

class FilePackageLoadOperation : public StreamedPackageLoadOperation
{
public:
    FilePackageLoadOperation(const String& path, uint64_t offset, uint32_t expectedCrc);
    void LoadNow();
    void LoadAsync();

private:
    bool StreamFromFile();
    static void OpenJob(void* self);
    static void StreamJob(void* self);

    String m_Path;
    uint64_t m_Offset = 0;
};

// A package held in memory; the bytes must stay valid until the operation is done.
class MemoryPackageLoadOperation : public StreamedPackageLoadOperation
{
public:
    explicit MemoryPackageLoadOperation(uint32_t expectedCrc);
    void LoadNow(const void* bytes, uint64_t count);
    void LoadAsync(const void* bytes, uint64_t count);

private:
    static void FinishJob(void* self);
};
