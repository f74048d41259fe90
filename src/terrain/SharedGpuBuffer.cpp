/*
 * Wraps device buffers in counted holders, so that a writer finding its holder still shared gets
 * an empty replacement instead of overwriting data others read.
 */
#include "terrain/SharedGpuBuffer.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"

SharedGpuBuffer* SharedGpuBuffer::Create(int32_t kind)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return nullptr;
    DeviceBuffer* buffer =
        kind == kDeviceBufferIndex ? device->CreateIndexBuffer() : device->CreateVertexBuffer();
    if (!buffer)
        return nullptr;
    return NewTagged<SharedGpuBuffer>(kSharedGpuBufferCategory, buffer);
}

SharedGpuBuffer::~SharedGpuBuffer()
{
    if (!m_Buffer)
        return;
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->DeleteBuffer(m_Buffer);
    m_Buffer = nullptr;
}

void ReleaseSharedGpuBuffer(SharedGpuBuffer*& buffer)
{
    // fetch_sub returns the count before the drop: of two holders the first sees 2 and the second
    // sees 1, so exactly one deletes.
    if (buffer && buffer->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(buffer, kSharedGpuBufferCategory);
    buffer = nullptr;
}

SharedGpuBuffer* MakeSharedGpuBufferUnique(SharedGpuBuffer* buffer)
{
    if (!buffer || buffer->GetRefCount() == 1)
        return buffer;
    // The kind is read before the release, which may free the holder. The caller's reference is
    // gone even if this yields null, so it must keep only the result.
    SharedGpuBuffer* fresh = SharedGpuBuffer::Create(buffer->GetKind());
    ReleaseSharedGpuBuffer(buffer);
    return fresh;
}
