#pragma once

#include <cstdint>

// Kind bits of the append and counter buffers, which carry a hidden counter.
constexpr uint32_t kComputeBufferCounterKinds = 6;

// A device buffer that compute programs read and write. Every one is on one
// global list, newest first.
class ComputeBuffer
{
public:
    // Takes its handle from the active device and is set up on the calling
    // thread's device.
    ComputeBuffer(int32_t count, int32_t stride, int32_t type);
    // Leaves the list; the owner releases the device buffer first.
    ~ComputeBuffer();
    ComputeBuffer(const ComputeBuffer&) = delete;
    ComputeBuffer& operator=(const ComputeBuffer&) = delete;

    int32_t GetCount() const { return m_Count; }
    int32_t GetStride() const { return m_Stride; }
    int32_t GetType() const { return m_Type; }
    int32_t GetHandle() const { return m_Handle; }
    ComputeBuffer* GetNext() const { return m_Next; }
    // Append and counter buffers carry a hidden counter.
    bool HasCounter() const { return (uint32_t(m_Type) & kComputeBufferCounterKinds) != 0; }

    // The bytes a transfer of size bytes moves: at most the buffer's count x
    // stride, in whole elements (0 for a stride of 0), counted in 64 bits.
    int64_t GetTransferSize(int64_t size) const;
    // Uploads from, or reads back into, the caller's bytes through the calling
    // thread's device; nothing without data, bytes or a device buffer.
    // Answer the bytes moved.
    int64_t SetData(const void* data, int64_t size);
    int64_t GetData(void* destination, int64_t size);
    void SetCounter(uint32_t value);
    static void CopyCounter(const ComputeBuffer* source, const ComputeBuffer* destination, uint32_t byteOffset);
    // The device buffer goes (unbound on this thread's device, released on the
    // active one) and the buffer leaves the list. Safe to repeat.
    void Release();

private:
    void Unlink();

    int32_t m_Count;
    int32_t m_Stride;
    int32_t m_Type;
    int32_t m_Handle = 0;
    // The list node: the next buffer, the link that points at this one, the owner.
    ComputeBuffer* m_Next = nullptr;
    ComputeBuffer** m_Link = nullptr;
    ComputeBuffer* m_Owner = nullptr;
};

// lower <= value <= 4, as signed values.
bool IsInRangeUpToFour(int32_t value, int32_t lower);

// The newest compute buffer, or null.
ComputeBuffer* GetFirstComputeBuffer();
