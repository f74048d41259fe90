#pragma once

#include "core/threads/Thread.h"
#include "files/ArchiveBytes.h"
#include "files/PackageArchive.h"

#include <atomic>

class PackageStreamDecoder;
class PackageArchiveWriter;
class StreamingFileData;
class MemoryFileStream;

// Told when an incoming package's header and its directory are known; a false
// answer stops the decoding with an error. OnHeader starts the output.
class PackageStreamListener
{
public:
    virtual ~PackageStreamListener() = default;
    virtual bool OnHeader(PackageStreamDecoder& decoder, PackageArchive& archive) = 0;
    virtual bool OnDirectory(PackageStreamDecoder& decoder, PackageArchive& archive) = 0;
};

// Takes a package as its bytes arrive and stores it in an output file: a plain
// copy when its blocks already have the wanted compression, else recompressed
// into the current layout. Works inside each Feed call, or on a thread of its own.
class PackageStreamDecoder
{
public:
    static constexpr uint32_t kCopyPiece = 65536;
    // The header is never looked for in fewer bytes than this.
    static constexpr uint64_t kMinimumHeaderBytes = 13;

    PackageStreamDecoder(PackageStreamListener* listener, bool background);
    ~PackageStreamDecoder();
    PackageStreamDecoder(const PackageStreamDecoder&) = delete;
    PackageStreamDecoder& operator=(const PackageStreamDecoder&) = delete;

    // 0 accepted, -1 refused or failed, 1 (synchronous mode) more bytes needed.
    int Feed(const void* bytes, uint64_t count);
    bool BeginOutput(const char* path, int32_t type, uint32_t blockSize);
    bool Finish(uint32_t& crc);

    float GetProgress() const;
    uint64_t GetExpectedSize() const;
    const ArchiveNodeArray* GetDirectory() const;
    void SetPriority(int32_t level);
    bool IsRecompressing() const { return m_Writer != nullptr; }
    uint32_t GetIncomingBlockLimit() const;

private:
    int ParseHeader();
    int Step();
    int CopyStep();
    int RecompressStep();
    bool AnnounceDirectory();
    bool WaitForMoreBytes(uint64_t seen);
    static void* WorkerBody(void* self);

    PackageStreamListener* m_Listener;
    StreamingFileData* m_Incoming = nullptr;
    uint64_t m_Received = 0;
    uint64_t m_InputPosition = 0;
    MemoryFileStream* m_IncomingStream = nullptr;
    PackageArchive* m_Archive = nullptr;
    uint64_t m_HeaderBytesNeeded = 0;
    uint64_t m_Copied = 0;
    uint64_t m_Total = 0;
    bool m_HeaderKnown = false;
    bool m_DirectoryAnnounced = false;
    FileHandle* m_CopyOutput = nullptr;
    PackageArchiveWriter* m_Writer = nullptr;
    ArchiveBytes m_Buffer;
    uint32_t m_RecompressBlockSize = 0;
    Thread m_Thread;
    bool m_Background;
    bool m_ThreadStarted = false;
    bool m_InputFinished = false;
    bool m_Failed = false;
    std::atomic<bool> m_Finished{false};
};
