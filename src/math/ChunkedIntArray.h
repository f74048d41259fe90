#pragma once

#include <cstdint>

// 32-bit values appended to a chain of blocks, each new block twice the size
// of the one before, so appending never copies; Collapse copies them out once.
class ChunkedIntArray
{
public:
    explicit ChunkedIntArray(uint32_t firstCapacityBytes);
    ChunkedIntArray(const ChunkedIntArray&) = delete;
    ChunkedIntArray& operator=(const ChunkedIntArray&) = delete;
    ~ChunkedIntArray();

    // False when a block could not be had (the value is then not stored).
    bool Append(uint32_t value);
    uint32_t GetCount() const { return m_TotalBytes / 4; }
    // Every value in order in one block that the array owns until the next
    // Collapse or its end; null when empty or when the block could not be had.
    uint32_t* Collapse();
    // The same into the caller's buffer of at least GetCount() values.
    void CollapseInto(uint32_t* buffer) const;

private:
    struct Block
    {
        uint8_t* buffer;
        uint32_t usedBytes;
        Block* next;
        uint32_t capacityBytes;
    };
    Block* NewBlock(uint32_t capacityBytes);

    uint32_t m_FirstCapacity;
    uint32_t m_TotalBytes = 0;
    Block* m_First = nullptr;
    Block* m_Current = nullptr;
    uint32_t* m_Collapsed = nullptr;
};
