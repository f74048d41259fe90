#pragma once

#include <cstdint>

// The read side that the lighting data readers take a stored object from.
// Counts are in whole elements of the given size; a short read marks the
// stream bad for good. Size is the stream's whole length, so that a reader
// can refuse a size that claims more bytes than are left before it
// allocates anything.
class LightingReadStream
{
public:
    virtual ~LightingReadStream() = default;
    virtual uint32_t Read(void* destination, uint32_t elementSize, uint32_t count) = 0;
    virtual uint64_t Tell() = 0;
    virtual bool Seek(uint64_t position) = 0;
    virtual bool IsGood() = 0;
    virtual uint64_t Size() = 0;

    // Bytes from the position to the end; 0 past the end.
    uint64_t BytesLeft()
    {
        const uint64_t size = Size();
        const uint64_t position = Tell();
        return position < size ? size - position : 0;
    }
};

// A read stream over bytes in memory that stay the caller's.
class LightingMemoryReadStream : public LightingReadStream
{
public:
    LightingMemoryReadStream(const void* bytes, uint64_t size)
        : m_Bytes(static_cast<const uint8_t*>(bytes)), m_Size(size)
    {
    }

    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count) override;
    uint64_t Tell() override { return m_Position; }
    bool Seek(uint64_t position) override
    {
        m_Position = position;
        return true;
    }
    bool IsGood() override { return m_Good; }
    uint64_t Size() override { return m_Size; }

private:
    const uint8_t* m_Bytes;
    uint64_t m_Size;
    uint64_t m_Position = 0;
    bool m_Good = true;
};
