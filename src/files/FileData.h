#pragma once

#include "core/containers/RefCounted.h"
#include "core/memory/DynamicArray.h"
#include "core/sync/CriticalSection.h"
#include "core/sync/Semaphore.h"

#include <atomic>
#include <cstdint>

// The contents of a file held in memory, shared by reference count. Sizes are
// held in 32 bits: a write that would take a file to 4 GiB or more is refused.
class FileData : public RefCounted
{
public:
    static constexpr uint64_t kMaxSize = 0xFFFFFFFFull;

    // A contiguous view of the whole contents (null when empty); the object's
    // lock is held until ReleaseData.
    virtual bool GetData(const uint8_t*& address) = 0;
    virtual void ReleaseData(const uint8_t* address) = 0;
    virtual uint64_t ReadAt(uint64_t position, uint64_t count, void* destination) = 0;
    virtual uint64_t WriteAt(uint64_t position, uint64_t count, const void* source) = 0;
    virtual void SetLength(uint64_t length) = 0;
    virtual uint64_t GetSize() = 0;
    virtual FileData* Clone() = 0;
};

// Grows block by block as it is written; blocks never written read as zeros.
class BlockFileData : public FileData
{
public:
    BlockFileData(MemoryCategory category, uint32_t blockSize);
    ~BlockFileData() override;

    bool GetData(const uint8_t*& address) override;
    void ReleaseData(const uint8_t* address) override;
    uint64_t ReadAt(uint64_t position, uint64_t count, void* destination) override;
    uint64_t WriteAt(uint64_t position, uint64_t count, const void* source) override;
    void SetLength(uint64_t length) override;
    uint64_t GetSize() override;
    FileData* Clone() override;

    uint32_t GetBlockSize() const { return m_BlockSize; }
    // Blocks that hold storage (for tests of sparseness).
    uint32_t CountAllocatedBlocks();

private:
    MemoryCategory m_Category;
    uint32_t m_BlockSize;
    DynamicArray<uint8_t*> m_Blocks;
    uint32_t m_Size = 0;
    CriticalSection m_Lock;
};

// One contiguous buffer, owned or borrowed; a borrowed buffer never grows.
class FlatFileData : public FileData
{
public:
    FlatFileData(MemoryCategory category, void* buffer, uint32_t size, bool takeOwnership);
    ~FlatFileData() override;

    bool GetData(const uint8_t*& address) override;
    void ReleaseData(const uint8_t* address) override;
    uint64_t ReadAt(uint64_t position, uint64_t count, void* destination) override;
    uint64_t WriteAt(uint64_t position, uint64_t count, const void* source) override;
    void SetLength(uint64_t length) override;
    uint64_t GetSize() override;
    FileData* Clone() override;

private:
    bool MakeOwned(uint32_t capacity);

    MemoryCategory m_Category;
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
    bool m_Borrowed = false;
    CriticalSection m_Lock;
};

// A bounded producer and consumer buffer in 32 KiB blocks. Readers wait for
// bytes that are not written yet; writers wait for a reader to discard a block
// once the limit is reached (unless unbounded).
class StreamingFileData : public FileData
{
public:
    static constexpr uint32_t kBlockSize = 32768;
    static constexpr uint32_t kInitialBlockLimit = 4;

    explicit StreamingFileData(MemoryCategory category);
    ~StreamingFileData() override;

    bool GetData(const uint8_t*& address) override;
    void ReleaseData(const uint8_t*) override {}
    uint64_t ReadAt(uint64_t position, uint64_t count, void* destination) override;
    uint64_t WriteAt(uint64_t position, uint64_t count, const void* source) override;
    void SetLength(uint64_t) override {}
    uint64_t GetSize() override;
    FileData* Clone() override { return nullptr; }

    void FinishWriting();
    void DiscardBefore(uint64_t position);
    void SetOpen(bool open);
    void RaiseBlockLimit(uint32_t limit);
    void SetUnbounded(bool unbounded) { m_Unbounded.store(unbounded); }
    uint32_t GetBlocksInUse();
    uint32_t GetBlockLimit();

private:
    struct Gate
    {
        std::atomic<bool> permanentlyClosed{false};
        std::atomic<bool> closed{false};
        Semaphore semaphore;
    };
    uint8_t* TakeFreeBlock();
    static void Signal(Gate& gate);

    MemoryCategory m_Category;
    uint32_t m_BlocksInUse = 0;
    uint32_t m_BlockLimit = kInitialBlockLimit;
    uint32_t m_Fill = 0;
    uint8_t* m_Filling = nullptr;
    uint64_t m_StartPosition = 0;
    uint32_t m_QueuedBytes = 0;
    DynamicArray<uint8_t*> m_Queued;
    CriticalSection m_QueueLock;
    DynamicArray<uint8_t*> m_Free;
    CriticalSection m_FreeLock;
    std::atomic<bool> m_Unbounded{true};
    std::atomic<bool> m_Finished{false};
    Gate m_Space;
    Gate m_Data;
};
