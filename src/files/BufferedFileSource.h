#pragma once

#include "files/FileReadService.h"
#include "files/BlockCache.h"

class File;

// The block source of a stored file. Blocks are handed out at the caller's block
// size, but the file is read in chunks of many consecutive blocks, one read of the
// file read service each, and the chunks after the one in use are fetched ahead:
// one round trip to the service per chunk instead of per block keeps a forward
// scan close to the speed of the file itself. A block whose read fails or comes
// short is read again on its own; when that fails too it is zero-filled and
// reported to the reader.
//
// The reading thread does not sit idle while the service works: a chunk it needs
// that is neither present nor on its way, and, when it is about to wait for one
// on its way (the chunk it needs or the next), the farthest chunk of the
// read-ahead, it reads itself through a file of its own; so are runs read
// straight into a caller's memory; and a chunk it needs that the service has not
// begun yet it takes back and reads too, so that a service thread kept off its
// processor by other work holds nothing up. Bytes copied by the service's thread
// reach the reader's thread through the caches of two processors, which can take
// twice the time of a copy on one; the share each thread reads settles on what
// each can do.
class BufferedFileSource : public BlockSource
{
public:
    static constexpr int kLineDirectReadPastEnd = 73;
    // Bytes one chunk read aims at (rounded down to whole blocks, at least one).
    static constexpr uint32_t kChunkBytes = 256 * 1024;
    // Chunk buffers: the one in use and those fetched ahead.
    static constexpr int kSlotCount = 4;
    // Further buffers taken only while every other one holds a locked block.
    static constexpr int kMaximumSlots = 8;
    static constexpr uint32_t kSlotAlignment = 4096;

    BufferedFileSource(const char* path, uint32_t blockSize, int ignored = 0);
    ~BufferedFileSource() override;

    bool ReadDirect(void* destination, uint32_t position, uint32_t size) override;
    bool LockBlock(int32_t index, uint8_t*& start, uint8_t*& end) override;
    void UnlockBlock(int32_t index) override;
    uint32_t GetBlockSize() override { return m_BlockSize; }
    void GetName(String& out) override { out = m_Path; }
    uint32_t GetSize() override { return m_FileSize; }

    // For tests: blocks per chunk, and a slot's first block (-1 empty), whether its
    // read is pending and how many of its blocks are locked.
    uint32_t GetChunkBlocks() const { return m_ChunkBlocks; }
    int GetSlotCount() const { return m_SlotsInUse; }
    int32_t GetSlotBlock(int slot) const;
    bool IsSlotPending(int slot) const { return IsPending(m_Slots[slot].request); }
    int32_t GetSlotLockCount(int slot) const { return m_Slots[slot].lockCount; }
    // For tests and benchmarks: chunks read on the calling thread rather than by the service.
    uint32_t GetChunksReadHere() const { return m_ChunksReadHere; }

private:
    struct Slot
    {
        uint8_t* buffer = nullptr;
        int32_t chunk = -1;
        int32_t lockCount = 0;
        FileReadRequest request;
        Semaphore event;
    };

    static bool IsPending(const FileReadRequest& request);
    int FindSlot(int32_t chunk) const;
    int ClaimSlot(int32_t chunk, bool& fresh);
    int AddSlot();
    int FindFreeSlot(int32_t chunk, int32_t window) const;
    void ReadAhead(int32_t chunk, bool readOneHere);
    void FillSlot(int slot, int32_t chunk, bool here);
    bool ReadChunkHere(int slot, int32_t chunk);
    void StartChunkRead(int slot, int32_t chunk);
    int PrepareChunk(int32_t chunk);
    File* OwnFile();
    bool ReadHere(void* destination, uint64_t position, uint32_t size, uint32_t& transferred);
    uint64_t GetChunkStart(int32_t chunk) const { return uint64_t(chunk) * m_ChunkBlocks * m_BlockSize; }
    // One read outside the chunks, here or (without a file of this thread's own) by the service.
    bool ReadAndWait(void* destination, uint64_t position, uint32_t size);

    uint32_t m_BlockSize;
    uint32_t m_FileSize = 0;
    uint32_t m_ChunkBlocks = 1;
    int32_t m_ChunkCount = 0;
    int m_SlotsInUse = 0;
    String m_Path;
    Slot m_Slots[kMaximumSlots];
    FileReadRequest m_Direct;
    Semaphore m_DirectEvent;
    // The calling thread's own open file, opened at its first read; null with
    // m_OwnFileTried set when it cannot be opened (the service reads everything then).
    File* m_OwnFile = nullptr;
    bool m_OwnFileTried = false;
    uint32_t m_ChunksReadHere = 0;
};

// A whole file in one memory block.
class FileImage
{
public:
    static constexpr int kLineReadFailed = 21;

    explicit FileImage(const String& path);
    ~FileImage();
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;

    const uint8_t* data = nullptr;
    uint32_t size = 0;
};
