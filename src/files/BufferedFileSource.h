#pragma once

#include "core/threads/FileReadService.h"
#include "files/BlockCache.h"

// The block source of a stored file: two block buffers, the block after the one
// in use fetched ahead, all reads done by the file read service. A block whose
// read fails or comes short is zero-filled and reported to the reader.
class BufferedFileSource : public BlockSource
{
public:
    static constexpr int kLineDirectReadPastEnd = 73;

    BufferedFileSource(const char* path, uint32_t blockSize, int ignored = 0);
    ~BufferedFileSource() override;

    bool ReadDirect(void* destination, uint32_t position, uint32_t size) override;
    bool LockBlock(int32_t index, uint8_t*& start, uint8_t*& end) override;
    void UnlockBlock(int32_t index) override;
    uint32_t GetBlockSize() override { return m_BlockSize; }
    void GetName(String& out) override { out = m_Path; }
    uint32_t GetSize() override { return m_FileSize; }

    // For tests: the block a slot holds (-1 empty) and whether its read is pending.
    int32_t GetSlotBlock(int slot) const { return m_Slots[slot].index; }
    bool IsSlotPending(int slot) const { return IsPending(m_Slots[slot].request); }
    int32_t GetSlotLockCount(int slot) const { return m_Slots[slot].lockCount; }

private:
    struct Slot
    {
        uint8_t* buffer = nullptr;
        int32_t index = -1;
        int32_t lockCount = 0;
        FileReadRequest request;
        Semaphore event;
    };

    static bool IsPending(const FileReadRequest& request);
    int ClaimSlot(int32_t index);
    void StartBlockRead(int slot, int32_t index);
    bool Submit(FileReadRequest& request);

    uint32_t m_BlockSize;
    uint32_t m_FileSize = 0;
    String m_Path;
    Slot m_Slots[2];
    FileReadRequest m_Direct;
    Semaphore m_DirectEvent;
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
