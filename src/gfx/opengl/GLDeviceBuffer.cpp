/*
 * Keeps a device buffer's contents in a GL buffer borrowed from the shared pool. SetData and
 * UpdateRange write directly, while Lock and Unlock hand out either mapped GL memory or a CPU-side
 * shadow that is uploaded on unlock. The pooled buffer may be exchanged for another by these
 * calls, so its GL name must be fetched anew after them. Each Lock that returns a pointer is to be
 * matched by one Unlock.
 */
#include "gfx/opengl/GLDeviceBuffer.h"

#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLBuffer.h"
#include "gfx/opengl/GLCapabilities.h"

#include <cstring>

namespace
{

bool CanMapRanges()
{
    GLApi* api = GetGLApi();
    return api && api->GetCaps().mapBufferRange;
}

} // namespace

GLDeviceBuffer::GLDeviceBuffer(int32_t bufferKind)
{
    kind = bufferKind;
    usage = 0;
    // No GL buffer is made yet; it is acquired when data is first written or locked.
    m_UsageCode = UsageCodeOf(bufferKind, 0);
}

GLDeviceBuffer::~GLDeviceBuffer()
{
    Release();
}

void GLDeviceBuffer::Release()
{
    if (m_Buffer)
    {
        // Unmapped before it goes back, or the pool's next user would receive a mapped buffer.
        if (m_Mapped)
            m_Buffer->Unmap();
        GetGLBufferPool().Release(m_Buffer);
    }
    m_Buffer = nullptr;
    m_Mapped = false;
}

void GLDeviceBuffer::ForgetLostDeviceObjects()
{
    if (m_Buffer)
    {
        // The GL objects are already lost with their device, so the name is dropped first and the
        // wrapper is deleted instead of going back to the pool.
        m_Buffer->AbandonName();
        DeleteTagged(m_Buffer, kGLBufferCategory);
    }
    m_Buffer = nullptr;
    m_Mapped = false;
    lost = true;
}

int32_t GLDeviceBuffer::UsageCodeOf(int32_t bufferKind, int32_t mode)
{
    // Index buffers use codes 4 to 6 and other kinds 0 to 3: mode 2 gives 6 for an index buffer
    // and 2 otherwise. Unlisted modes fall to 5 or 1.
    if (bufferKind == kDeviceBufferIndex)
        return mode == 0 ? 4 : mode == 2 ? 6 : 5;
    return mode == 0 ? 0 : mode == 2 ? 2 : mode == 3 ? 3 : 1;
}

GLuint GLDeviceBuffer::GetName() const
{
    return m_Buffer ? m_Buffer->GetName() : 0;
}

void* GLDeviceBuffer::GetNativeBuffer() const
{
    // The GL name in pointer form, null without a buffer; it must not be dereferenced.
    return reinterpret_cast<void*>(uintptr_t(GetName()));
}

void GLDeviceBuffer::EnsureGLBuffer(GLsizeiptr byteSize)
{
    GLBufferPool& pool = GetGLBufferPool();
    // A buffer that is too small or still in flight is exchanged rather than reused, so its old
    // contents do not carry over.
    if (m_Buffer && (m_Buffer->GetSize() < byteSize || m_Buffer->IsInFlight()))
    {
        pool.Release(m_Buffer);
        m_Buffer = nullptr;
    }
    if (!m_Buffer)
        m_Buffer = pool.Acquire(byteSize, m_UsageCode, false);
    if (m_Buffer && m_UsageCode == 3)
        m_Buffer->EnsureSize(byteSize);
}

void GLDeviceBuffer::SetData(int32_t usageMode, int32_t extra, int32_t byteSize, const void* data)
{
    if (byteSize < 0)
        return;
    size = byteSize;
    m_Extra = extra;
    // The usage code is part of the request to the pool, so a new mode gives the old buffer back
    // and acquires one under the new code.
    if (usageMode != usage)
    {
        usage = usageMode;
        m_UsageCode = UsageCodeOf(kind, usageMode);
        Release();
    }
    lost = false;
    EnsureGLBuffer(byteSize);
    if (m_Buffer && data && byteSize > 0)
        m_Buffer->Update(0, byteSize, data);
}

void GLDeviceBuffer::UpdateRange(int32_t offset, int32_t byteSize, const void* data)
{
    if (offset < 0 || byteSize <= 0 || !data)
        return;
    // Added in 64 bits: 2147483000 + 1000 would overflow an int32_t, and is turned away here.
    const int64_t end = int64_t(offset) + byteSize;
    if (end > INT32_MAX)
        return;
    if (end > size)
        size = int32_t(end);
    if (!m_Buffer || m_Buffer->GetSize() < end)
    {
        // A fresh buffer holds nothing of the old contents: keep them.
        GLBuffer* old = m_Buffer;
        // Sized for the whole buffer, not just this range: with size 100, a write of 10 bytes at
        // 20 still acquires 100.
        m_Buffer = GetGLBufferPool().Acquire(size, m_UsageCode, false);
        GLApi* api = GetGLApi();
        if (old && m_Buffer && api && api->GetCaps().copyBuffers)
            m_Buffer->CopyFrom(*old, 0, 0, old->GetSize());
        if (old)
            GetGLBufferPool().Release(old);
    }
    if (m_Buffer)
        m_Buffer->Update(offset, byteSize, data);
}

void* GLDeviceBuffer::Lock(int32_t offset, int32_t byteSize)
{
    if (offset < 0 || byteSize < 0 || offset > size)
        return nullptr;
    // A size of 0 means the rest: with size 100 and offset 60 it becomes 40.
    if (byteSize == 0)
        byteSize = size - offset;
    // A range past the end would hand out memory beyond the buffer.
    if (int64_t(offset) + byteSize > size)
        return nullptr;
    m_LockOffset = offset;
    m_Mapped = CanMapRanges();
    if (m_Mapped)
    {
        void* pointer = nullptr;
        if (usage == 1)
        {
            EnsureGLBuffer(GLsizeiptr(offset) + byteSize);
            if (m_Buffer)
                pointer = m_Buffer->Map(offset, byteSize, kGLLockWholeAccess);
        }
        else if (usage == 2)
        {
            // The whole buffer, whatever the offset: a lock that starts later
            // must still find storage to map.
            if (!m_Buffer || m_Buffer->GetSize() < size)
                EnsureGLBuffer(size);
            if (m_Buffer)
                pointer = m_Buffer->Map(offset, byteSize, kGLLockRangeAccess);
        }
        if (!pointer)
            m_Mapped = false;
        return pointer;
    }
    // The shadow spans the whole buffer, so offsets match those in GL. It is not filled from GL,
    // so the caller must write all the bytes it reports to Unlock.
    if (m_Shadow.capacity() < uint32_t(size) && !m_Shadow.Reserve(uint32_t(size)))
        return nullptr;
    m_Shadow.ResizeUninitialized(uint32_t(size));
    return m_Shadow.data() + offset;
}

void GLDeviceBuffer::Unlock(int32_t writtenSize)
{
    if (writtenSize < 0)
        writtenSize = 0;
    if (m_Mapped)
    {
        if (m_Buffer)
        {
            if (writtenSize > 0)
                m_Buffer->FlushRange(0, writtenSize);
            m_Buffer->Unmap();
        }
        m_Mapped = false;
        return;
    }
    // Clipped to the shadow: with 100 bytes, a lock at 60 and 50 reported, 40 are uploaded.
    if (int64_t(m_LockOffset) + writtenSize > int64_t(m_Shadow.size()))
        writtenSize = int32_t(m_Shadow.size()) - m_LockOffset;
    if (writtenSize > 0)
    {
        EnsureGLBuffer(GLsizeiptr(m_LockOffset) + writtenSize);
        if (m_Buffer)
            m_Buffer->Update(m_LockOffset, writtenSize, m_Shadow.data() + m_LockOffset);
    }
    // Mode 0 gives the shadow's memory back; the other modes keep it for the next lock.
    if (usage == 0)
        m_Shadow.Free();
}
