/*
 * Ties a script-visible compute buffer to a device buffer handle and to a global list of live
 * buffers. Construction links the object and creates the handle; transfers and counter calls then
 * do nothing unless both a handle and a device are there. Release gives the handle back and
 * unlinks, whereas the destructor only unlinks.
 */
#include "gfx/shaders/ComputeBuffer.h"

#include "gfx/device/GraphicsDevice.h"

#include <cstdint>

namespace
{

// Compute buffers are made and dropped on the main thread (script calls).
ComputeBuffer* s_FirstComputeBuffer = nullptr;

} // namespace

ComputeBuffer::ComputeBuffer(int32_t count, int32_t stride, int32_t type)
    : m_Count(count), m_Stride(stride), m_Type(type)
{
    // Pushed at the head. m_Link holds the address of whichever pointer leads to this node, the
    // list head or a neighbour's m_Next, so Unlink needs no search and no special case for the
    // first node.
    m_Owner = this;
    m_Next = s_FirstComputeBuffer;
    if (m_Next)
        m_Next->m_Link = &m_Next;
    m_Link = &s_FirstComputeBuffer;
    s_FirstComputeBuffer = this;

    // The handle is the render thread's; the set-up goes through this
    // thread's device, which may record it.
    if (GraphicsDevice* active = GetActiveGraphicsDevice())
        m_Handle = active->CreateComputeBufferHandle({count, stride, type});
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->SetUpComputeBuffer(m_Handle, count, stride, type);
}

ComputeBuffer::~ComputeBuffer()
{
    Unlink();
}

void ComputeBuffer::Unlink()
{
    // A null link marks a node that is already out, which lets the destructor run after Release.
    if (!m_Link)
        return;
    *m_Link = m_Next;
    if (m_Next)
        m_Next->m_Link = m_Link;
    m_Link = nullptr;
    m_Next = nullptr;
}

int64_t ComputeBuffer::GetTransferSize(int64_t size) const
{
    if (m_Stride <= 0 || m_Count <= 0 || size <= 0)
        return 0;
    // With 10 elements of 12 bytes and a size of 50, whole is 120, bytes is 50, and the remainder
    // of 2 is cut off to give 48.
    const int64_t whole = int64_t(m_Count) * int64_t(m_Stride);
    int64_t bytes = size < whole ? size : whole;
    // The device takes 32-bit sizes: a larger transfer stops at the last whole element below it.
    if (bytes > INT32_MAX)
        bytes = INT32_MAX;
    return bytes - bytes % m_Stride;
}

int64_t ComputeBuffer::SetData(const void* data, int64_t size)
{
    const int64_t bytes = GetTransferSize(size);
    GraphicsDevice* device = GetGraphicsDevice();
    if (!data || bytes == 0 || m_Handle == 0 || !device)
        return 0;
    // The narrowing loses nothing, as GetTransferSize stops at INT32_MAX.
    return device->SetComputeBufferBytes(m_Handle, data, int32_t(bytes));
}

int64_t ComputeBuffer::GetData(void* destination, int64_t size)
{
    const int64_t bytes = GetTransferSize(size);
    GraphicsDevice* device = GetGraphicsDevice();
    if (!destination || bytes == 0 || m_Handle == 0 || !device)
        return 0;
    return device->GetComputeBufferBytes(m_Handle, destination, int32_t(bytes));
}

void ComputeBuffer::SetCounter(uint32_t value)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (m_Handle != 0 && HasCounter() && device)
        device->SetComputeBufferCounter(m_Handle, value);
}

// Only the source needs a hidden counter; the destination just receives the value at byteOffset.
void ComputeBuffer::CopyCounter(const ComputeBuffer* source, const ComputeBuffer* destination, uint32_t byteOffset)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!source || !destination || source->m_Handle == 0 || destination->m_Handle == 0 || !source->HasCounter() ||
        !device)
        return;
    device->CopyComputeBufferCounter(source->m_Handle, destination->m_Handle, byteOffset);
}

void ComputeBuffer::Release()
{
    // Both device calls need the handle, so it is cleared last; a second call then skips them.
    if (m_Handle != 0)
    {
        if (GraphicsDevice* device = GetGraphicsDevice())
            device->UnbindComputeBuffer(m_Handle);
        if (GraphicsDevice* active = GetActiveGraphicsDevice())
            active->ReleaseComputeBuffer(m_Handle);
        m_Handle = 0;
    }
    Unlink();
}

bool IsInRangeUpToFour(int32_t value, int32_t lower)
{
    return lower <= value && value <= 4;
}

ComputeBuffer* GetFirstComputeBuffer()
{
    return s_FirstComputeBuffer;
}
