#pragma once

#include "core/containers/HashMap.h"
#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "gfx/opengl/GLTypes.h"

#include <cstdint>
#include <deque>
#include <map>

class GLBufferPool;

constexpr MemoryCategory kGLBufferCategory = MemoryCategory(23);
constexpr MemoryCategory kGLListCategory = MemoryCategory(68);
constexpr int32_t kGLBufferTypeCount = 11;
constexpr int32_t kGLBufferTypeUniform = 8;

// The binding target index of a buffer type (-1 for an invalid type).
int32_t GetBufferTargetIndex(int32_t type);
// The usage hint of a buffer type (GL_DYNAMIC_DRAW for an invalid type).
GLenum GetBufferUsage(int32_t type);

// One GL buffer object of the device, handed out and taken back by the pool.
// Its storage is made on first use; it keeps its GL name for its life.
class GLBuffer
{
public:
    GLBuffer(GLBufferPool* pool, GLsizeiptr size, int32_t type, bool zeroFill);
    ~GLBuffer();
    GLBuffer(const GLBuffer&) = delete;
    GLBuffer& operator=(const GLBuffer&) = delete;

    void SetData(GLsizeiptr size, const void* data);
    void Allocate(GLsizeiptr size);
    void EnsureSize(GLsizeiptr size);
    void Update(GLintptr offset, GLsizeiptr size, const void* data);
    void* Map(GLintptr offset, GLsizeiptr length, GLbitfield access);
    void Unmap();
    void FlushRange(GLintptr offset, GLsizeiptr length);
    void CopyFrom(const GLBuffer& source, GLintptr readOffset, GLintptr writeOffset, GLsizeiptr size);
    void MarkUsed();
    void MarkWritten();
    bool IsInFlight() const;

    GLuint GetName() const { return m_Name; }
    // Forgets the GL object without deleting it (its context is gone).
    void AbandonName() { m_Name = 0; }
    GLsizeiptr GetSize() const { return m_Size; }
    int32_t GetType() const { return m_Type; }
    GLenum GetUsage() const { return m_Usage; }
    bool HasStorage() const { return m_StorageMade; }
    uint32_t GetAllocationFrame() const { return m_AllocationFrame; }
    uint32_t GetWriteFrame() const { return m_WriteFrame; }
    uint32_t GetUseFrame() const { return m_UseFrame; }

private:
    int32_t TargetIndex() const;

    GLBufferPool* m_Pool;
    GLuint m_Name = 0;
    GLsizeiptr m_Size;
    int32_t m_Type;
    GLenum m_Usage;
    bool m_StorageMade = false;
    bool m_MappedReadOnly = false;
    uint32_t m_AllocationFrame = 0;
    uint32_t m_WriteFrame = 0;
    uint32_t m_UseFrame = 0;
};

// Recycles buffers by type and size once the GPU is done with them, judged by
// the frame counter and, where the context has sync objects, by fences; idle
// buffers are deleted a few at a time. Used on the GL thread only.
class GLBufferPool
{
public:
    // The trim score: idle frames plus the size term, capped; a buffer whose
    // score reaches the limit is deleted.
    static constexpr float kTrimSizeCap = 20.0f;
    static constexpr float kTrimSizeScale = 1.0f / (64.0f * 1024.0f);
    static constexpr float kTrimScoreLimit = 60.0f;

    GLBufferPool();
    ~GLBufferPool();
    GLBufferPool(const GLBufferPool&) = delete;
    GLBufferPool& operator=(const GLBufferPool&) = delete;

    GLBuffer* Acquire(GLsizeiptr size, int32_t type, bool zeroFill);
    void Release(GLBuffer* buffer);
    void FrameStep();
    void DeleteAll();
    void AbandonAll();

    uint32_t GetFrameCounter() const { return m_FrameCounter; }
    uint32_t GetCompletedFrame() const { return m_CompletedFrame; }
    size_t GetInFlightCount() const { return m_InFlight.size(); }
    size_t GetFreeCount(int32_t type) const;
    size_t GetFenceCount() const { return m_Fences.size(); }

private:
    struct Fence
    {
        GLsync sync;
        uint32_t frame;
    };
    using FreeMap = std::multimap<GLsizeiptr, GLBuffer*, std::less<GLsizeiptr>,
                                  HashMapAllocator<std::pair<const GLsizeiptr, GLBuffer*>, kGLBufferCategory>>;

    void AddFree(GLBuffer* buffer);
    void Trim();
    void DropAll(bool deleteObjects);

    friend class GLBuffer;
    // Map nodes kept from buffers handed out, so that the steady state of
    // acquiring and releasing allocates nothing.
    static constexpr uint32_t kSpareNodes = 64;
    FreeMap::node_type m_SpareNodes[kSpareNodes];
    uint32_t m_SpareNodeCount = 0;
    uint32_t m_FrameCounter = 4;
    DynamicArray<GLBuffer*> m_InFlight;
    FreeMap m_Free[kGLBufferTypeCount];
    std::deque<Fence, HashMapAllocator<Fence, kGLBufferCategory>> m_Fences;
    uint32_t m_CompletedFrame = 0;
};

// The pool, made on first use.
GLBufferPool& GetGLBufferPool();
// The pool's frame step, once per presented frame.
void AdvanceGLBufferPoolFrame();
// Deletes every pooled buffer and the pool (device teardown).
void DestroyGLBufferPool();

// The CPU copies of the uniform blocks that programs use; each is uploaded
// only when it changed, into a fresh buffer when its own is still in flight.
class ConstantBufferSet
{
public:
    ConstantBufferSet();
    ~ConstantBufferSet();
    ConstantBufferSet(const ConstantBufferSet&) = delete;
    ConstantBufferSet& operator=(const ConstantBufferSet&) = delete;

    void Create(uint32_t nameId, uint32_t size, const void* data);
    int32_t Find(uint32_t nameId, int32_t bindingPoint, uint32_t size);
    void ClearBindings();
    void SetValue(int32_t index, uint32_t offset, const void* value, uint32_t length);
    void Commit();
    void MarkUsed();
    void Clear();

    struct Record
    {
        uint8_t* data;
        GLBuffer* buffer;
        int16_t bindingPoint;
        bool dirty;
    };
    uint32_t GetCount() const { return m_Keys.size(); }
    const Record& GetRecord(int32_t index) const { return m_Records[index]; }

private:
    DynamicArray<uint32_t> m_Keys;
    DynamicArray<Record> m_Records;
};
