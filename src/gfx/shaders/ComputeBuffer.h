#pragma once

#include <cstdint>

// A device buffer that compute programs read and write. Every one is on one
// global list, newest first.
class ComputeBuffer
{
public:
    // Takes its handle from the active device and is set up on the calling
    // thread's device.
    ComputeBuffer(int32_t count, int32_t stride, int32_t type);
    // Leaves the list.
    ~ComputeBuffer();
    ComputeBuffer(const ComputeBuffer&) = delete;
    ComputeBuffer& operator=(const ComputeBuffer&) = delete;

    int32_t GetCount() const { return m_Count; }
    int32_t GetStride() const { return m_Stride; }
    int32_t GetType() const { return m_Type; }
    int32_t GetHandle() const { return m_Handle; }
    ComputeBuffer* GetNext() const { return m_Next; }

private:
    int32_t m_Count;
    int32_t m_Stride;
    int32_t m_Type;
    int32_t m_Handle = 0;
    // The list node: the next buffer, the link that points at this one, the owner.
    ComputeBuffer* m_Next = nullptr;
    ComputeBuffer** m_Link = nullptr;
    ComputeBuffer* m_Owner = nullptr;
};

// The newest compute buffer, or null.
ComputeBuffer* GetFirstComputeBuffer();
