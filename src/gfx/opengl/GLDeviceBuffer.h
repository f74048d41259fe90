#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/opengl/GLTypes.h"

#include <cstdint>

class GLBuffer;

// Map access of a lock: write, invalidate the buffer or the range, explicit
// flush, unsynchronised.
constexpr GLbitfield kGLLockWholeAccess = 0x3A;
constexpr GLbitfield kGLLockRangeAccess = 0x36;

// A vertex or index buffer of the OpenGL device: a GL buffer from the pool,
// made on first fill, and a CPU shadow for locks where ranges cannot be
// mapped. Used on the thread that owns the device.
class GLDeviceBuffer : public DeviceBuffer
{
public:
    explicit GLDeviceBuffer(int32_t bufferKind);
    ~GLDeviceBuffer() override;
    // Gives the GL buffer back to the pool; the next fill makes another.
    void Release() override;
    // The GL name died with its context: the buffer object is dropped without
    // deleting it, and the next fill makes another.
    void ForgetLostDeviceObjects() override;
    // The GL buffer's name; null before the first fill made one.
    void* GetNativeBuffer() const override;

    // The pool type a usage mode asks for.
    static int32_t UsageCodeOf(int32_t bufferKind, int32_t mode);

    void SetData(int32_t usageMode, int32_t extra, int32_t byteSize, const void* data);
    // Writes part of the contents (growing the GL buffer when needed).
    void UpdateRange(int32_t offset, int32_t byteSize, const void* data);
    // A writable pointer at offset for size bytes (0: the rest), or null when
    // the range lies outside the buffer or the usage mode cannot lock.
    void* Lock(int32_t offset, int32_t byteSize);
    void Unlock(int32_t writtenSize);
    // A GL buffer that holds at least the size.
    void EnsureGLBuffer(GLsizeiptr byteSize);

    GLBuffer* GetGLBuffer() const { return m_Buffer; }
    GLuint GetName() const;
    int32_t GetUsageCode() const { return m_UsageCode; }
    int32_t GetExtra() const { return m_Extra; }
    bool IsMapped() const { return m_Mapped; }
    uint32_t GetShadowCapacity() const { return m_Shadow.capacity(); }

private:
    GLBuffer* m_Buffer = nullptr;
    int32_t m_UsageCode = 0;
    int32_t m_Extra = 0;
    DynamicArray<uint8_t> m_Shadow{MemoryCategory(68)};
    bool m_Mapped = false;
    int32_t m_LockOffset = 0;
};

// A vertex layout made by the device: the eight channel records.
struct GLVertexLayout
{
    VertexChannelLayout layout;
};
