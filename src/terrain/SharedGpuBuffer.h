#pragma once

#include "gfx/mesh/SharedBlock.h"

#include <cstdint>

// Where the holders live.
constexpr MemoryCategory kSharedGpuBufferCategory = MemoryCategory(16);

// One device buffer shared by reference count: the terrain's patch buffers are
// held by their node (or a renderer's index table) and by every draw still
// pending that reads them, so a buffer handed back is never overwritten while
// a draw holds it. The last release deletes the device buffer.
class SharedGpuBuffer : public SharedBlock
{
public:
    // A holder around a new vertex or index buffer of the calling thread's
    // device; null without a device or when it makes no buffer.
    static SharedGpuBuffer* Create(int32_t kind);

    explicit SharedGpuBuffer(DeviceBuffer* buffer) : m_Buffer(buffer) {}
    ~SharedGpuBuffer() override;

    DeviceBuffer* GetDeviceBuffer() const { return m_Buffer; }
    int32_t GetKind() const { return m_Buffer ? m_Buffer->kind : kDeviceBufferVertex; }
    // The device lost what it held (or it never had a buffer): it is filled again.
    bool IsLost() const { return !m_Buffer || m_Buffer->IsLost(); }
    int32_t GetByteSize() const { return m_Buffer ? m_Buffer->size : 0; }
    int32_t GetRefCount() const { return refCount.load(std::memory_order_acquire); }
    void Retain() { refCount.fetch_add(1, std::memory_order_relaxed); }

private:
    DeviceBuffer* m_Buffer;
};

// Drops one reference and clears the pointer; null does nothing.
void ReleaseSharedGpuBuffer(SharedGpuBuffer*& buffer);
// The buffer itself when nobody else holds it; otherwise a new holder with a
// new device buffer of the same kind, the old one losing this reference.
SharedGpuBuffer* MakeSharedGpuBufferUnique(SharedGpuBuffer* buffer);
