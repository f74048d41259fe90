#include "gfx/shaders/ComputeBuffer.h"

#include "gfx/device/GraphicsDevice.h"

namespace
{

// Compute buffers are made and dropped on the main thread (script calls).
ComputeBuffer* s_FirstComputeBuffer = nullptr;

} // namespace

ComputeBuffer::ComputeBuffer(int32_t count, int32_t stride, int32_t type)
    : m_Count(count), m_Stride(stride), m_Type(type)
{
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
    if (!m_Link)
        return;
    *m_Link = m_Next;
    if (m_Next)
        m_Next->m_Link = m_Link;
    m_Link = nullptr;
    m_Next = nullptr;
}

ComputeBuffer* GetFirstComputeBuffer()
{
    return s_FirstComputeBuffer;
}
