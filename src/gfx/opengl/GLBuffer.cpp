/*
 * Creates, fills, maps and deletes GL buffer objects, and recycles them once the GPU has finished
 * with them. GLApi methods bind a name and issue the GL call; GLBuffer adds delayed storage and
 * the frame of its last use; the pool parks released buffers until that frame has completed, then
 * hands them out again by type and size. ConstantBufferSet keeps CPU copies of uniform blocks and
 * uploads the changed ones on Commit through pool buffers. Reuse is right only if MarkUsed is
 * called for what the GPU reads and FrameStep runs once a frame.
 */
#include "gfx/opengl/GLBuffer.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLEnumTables.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr GLenum kStaticDraw = 0x88E4;
constexpr GLenum kDynamicDraw = 0x88E8;
constexpr GLenum kStreamDraw = 0x88E0;
constexpr GLenum kStaticCopy = 0x88E6;
constexpr GLbitfield kMapRead = 1;
constexpr GLbitfield kMapWrite = 2;
constexpr GLbitfield kMapInvalidateBuffer = 8;
constexpr GLenum kSyncGpuCommandsComplete = 0x9117;
constexpr GLenum kAlreadySignaled = 0x911A;

// Indexed by buffer type, so the order is fixed: entry 8, kGLBufferTypeUniform, gives
// kDynamicDraw.
const GLenum kUsages[kGLBufferTypeCount] = {kStaticDraw,  kDynamicDraw, kStreamDraw,  kStaticCopy,
                                            kStaticDraw,  kDynamicDraw, kStreamDraw,  kStaticDraw,
                                            kDynamicDraw, kDynamicDraw, kDynamicDraw};

// Null until GetGLBufferPool makes the pool and again after DestroyGLBufferPool.
GLBufferPool* s_Pool = nullptr;

GLApi& Api()
{
    return *GetGLApi();
}

} // namespace

// Types 0 to 2 have the array target as their own and 4 to 6 the element array target. The
// copy-write target is preferred because binding there leaves the vertex array's element binding
// alone. Type 5 gives kGLBufferCopyWrite with copyBuffers set and naturalBufferTargets clear,
// otherwise kGLBufferElementArray.
int32_t GetBufferTargetIndex(int32_t type)
{
    if (type < 0 || type >= kGLBufferTypeCount)
        return -1;
    const GLCaps& caps = GetGLApi() ? GetGLApi()->GetCaps() : GetGLCaps();
    const bool vertexOrIndex = (type >= 0 && type <= 2) || (type >= 4 && type <= 6);
    if (vertexOrIndex)
    {
        if (caps.copyBuffers && !caps.naturalBufferTargets)
            return kGLBufferCopyWrite;
        return type >= 4 ? kGLBufferElementArray : kGLBufferArray;
    }
    return caps.copyBuffers ? kGLBufferCopyWrite : kGLBufferArray;
}

GLenum GetBufferUsage(int32_t type)
{
    return type >= 0 && type < kGLBufferTypeCount ? kUsages[type] : kDynamicDraw;
}

// ---- raw buffer operations ---------------------------------------------------------------------

GLuint GLApi::CreateBuffer(int32_t targetIndex, GLsizeiptr size, const void* data, GLenum usage)
{
    GLuint name = 0;
    gl.glGenBuffers(1, &name);
    // glGenBuffers only reserves a name; the first bind makes the object, so it has to come before
    // glBufferData.
    const GLenum target = BindBufferTarget(name, targetIndex);
    gl.glBufferData(target, size, data, usage);
    return name;
}

void GLApi::RespecifyBufferData(GLuint name, int32_t targetIndex, GLsizeiptr size, const void* data, GLenum usage)
{
    gl.glBufferData(BindBufferTarget(name, targetIndex), size, data, usage);
}

void GLApi::BufferSubData(GLuint name, int32_t targetIndex, GLintptr offset, GLsizeiptr size, const void* data)
{
    gl.glBufferSubData(BindBufferTarget(name, targetIndex), offset, size, data);
}

void* GLApi::MapBufferRange(GLuint name, int32_t targetIndex, GLintptr offset, GLsizeiptr length,
                            GLbitfield access)
{
    return gl.glMapBufferRange(BindBufferTarget(name, targetIndex), offset, length, access);
}

void GLApi::UnmapBuffer(GLuint name, int32_t targetIndex)
{
    gl.glUnmapBuffer(BindBufferTarget(name, targetIndex));
}

void GLApi::FlushMappedBufferRange(GLuint name, int32_t targetIndex, GLintptr offset, GLsizeiptr length)
{
    gl.glFlushMappedBufferRange(BindBufferTarget(name, targetIndex), offset, length);
}

void GLApi::CopyBufferSubData(GLuint source, GLuint destination, GLintptr readOffset, GLintptr writeOffset,
                              GLsizeiptr size)
{
    // Both copy targets need caps.copyBuffers. When source and destination are the same buffer, GL
    // rejects overlapping ranges.
    BindBufferTarget(destination, kGLBufferCopyWrite);
    BindBufferTarget(source, kGLBufferCopyRead);
    gl.glCopyBufferSubData(gl::kCopyReadBuffer, gl::kCopyWriteBuffer, readOffset, writeOffset, size);
}

// Invalidating drops the contents of the whole buffer, not just of start to end, so bytes outside
// the range are undefined afterwards. The length is cut to a multiple of four: a range of 10 bytes
// clears 8.
void GLApi::ZeroFillBuffer(GLuint name, int32_t targetIndex, GLintptr start, GLintptr end)
{
    if (end <= start)
        return;
    void* mapped = MapBufferRange(name, targetIndex, start, end - start, kMapWrite | kMapInvalidateBuffer);
    if (mapped)
        std::memset(mapped, 0, size_t((end - start) / 4) * 4);
    UnmapBuffer(name, targetIndex);
}

// Unbinds the name wherever the shadow arrays show it, then deletes it. The caller's variable
// becomes kDeletedGLName, which makes a second call return at once.
void GLApi::DeleteBuffer(GLuint& name)
{
    if (name == 0 || name == kDeletedGLName)
        return;
    auto unbindPlain = [this, name](int32_t index, GLenum target)
    {
        if (m_PlainBuffers[index] != name)
            return;
        m_PlainBuffers[index] = 0;
        gl.glBindBuffer(target, 0);
    };
    unbindPlain(kGLBufferArray, gl::kArrayBuffer);
    // The element array binding is part of the bound vertex array object's state, so it goes
    // through its own method instead of unbindPlain.
    if (m_PlainBuffers[kGLBufferElementArray] == name)
        BindElementArrayBuffer(0);
    // These targets are touched only where the context has them; binding to an unknown target
    // raises a GL error.
    if (m_Caps->copyBuffers)
    {
        unbindPlain(kGLBufferCopyRead, gl::kCopyReadBuffer);
        unbindPlain(kGLBufferCopyWrite, gl::kCopyWriteBuffer);
    }
    if (m_Caps->compute)
        unbindPlain(kGLBufferDispatchIndirect, gl::kDispatchIndirectBuffer);
    if (m_Caps->drawIndirect)
        unbindPlain(kGLBufferDrawIndirect, gl::kDrawIndirectBuffer);
    auto unbindIndexed = [this, name](GLenum target, GLuint* shadow, int32_t count)
    {
        // One buffer may sit at several indexed points, so the loop runs on after a hit.
        for (int32_t point = 0; point < count; ++point)
            if (shadow[point] == name)
            {
                shadow[point] = 0;
                gl.glBindBufferBase(target, GLuint(point), 0);
            }
    };
    unbindIndexed(gl::kUniformBuffer, m_UniformBuffers, kGLUniformBufferPoints);
    unbindIndexed(gl::kTransformFeedbackBuffer, m_FeedbackBuffers, kGLTransformFeedbackPoints);
    unbindIndexed(gl::kShaderStorageBuffer, m_StorageBuffers, kGLStoragePoints);
    unbindIndexed(gl::kAtomicCounterBuffer, m_AtomicBuffers, kGLAtomicCounterPoints);
    // GL unbinds a deleted buffer from the generic points itself; a name it
    // hands out again must not look bound there.
    for (GLuint& shadow : m_GenericBuffers)
        if (shadow == name)
            shadow = 0;
    gl.glDeleteBuffers(1, &name);
    name = kDeletedGLName;
}

// ---- GLBuffer ----------------------------------------------------------------------------------

GLBuffer::GLBuffer(GLBufferPool* pool, GLsizeiptr size, int32_t type, bool zeroFill)
    : m_Pool(pool), m_Size(size), m_Type(type), m_Usage(GetBufferUsage(type))
{
    if (type < 0 || type >= kGLBufferTypeCount)
        LogFormat("Invalid GL buffer type %d: the buffer is made for dynamic drawing", int(type));
    // Without zeroFill no GL object is made here: the name stays 0 until a call such as SetData,
    // Update or Map needs storage. ZeroFillBuffer needs a name, hence Allocate first.
    if (zeroFill)
    {
        Allocate(size);
        if (TargetIndex() >= 0)
            Api().ZeroFillBuffer(m_Name, TargetIndex(), 0, size);
    }
}

GLBuffer::~GLBuffer()
{
    // A name of 0 means that storage was never made or that AbandonName gave the object up.
    if (m_Name != 0 && GetGLApi())
        Api().DeleteBuffer(m_Name);
}

int32_t GLBuffer::TargetIndex() const
{
    return GetBufferTargetIndex(m_Type);
}

void GLBuffer::SetData(GLsizeiptr size, const void* data)
{
    // A buffer of an invalid type has no target to bind it to.
    if (TargetIndex() < 0)
        return;
    // An existing name is kept and only its data store is replaced, so names held elsewhere stay
    // valid while the old contents are lost.
    if (m_Name != 0)
        Api().RespecifyBufferData(m_Name, TargetIndex(), size, data, m_Usage);
    else
        m_Name = Api().CreateBuffer(TargetIndex(), size, data, m_Usage);
    m_Size = size;
    m_AllocationFrame = m_Pool ? m_Pool->m_FrameCounter : 0;
    m_StorageMade = true;
}

void GLBuffer::Allocate(GLsizeiptr size)
{
    SetData(size, nullptr);
}

// Only ever grows the buffer. Growing from 256 to 512 bytes replaces the store, and the 256 old
// bytes are not carried over.
void GLBuffer::EnsureSize(GLsizeiptr size)
{
    if (!m_StorageMade || size > m_Size)
        Allocate(size);
}

void GLBuffer::Update(GLintptr offset, GLsizeiptr size, const void* data)
{
    if (!m_StorageMade)
    {
        // A first write that covers the whole buffer makes and fills the storage in one call. A
        // partial one, such as 64 bytes into 256, allocates all 256 first, and the rest stays
        // undefined.
        if (offset == 0 && size == m_Size)
        {
            SetData(size, data);
            return;
        }
        Allocate(m_Size);
    }
    if (data && TargetIndex() >= 0)
        Api().BufferSubData(m_Name, TargetIndex(), offset, size, data);
    MarkWritten();
}

void* GLBuffer::Map(GLintptr offset, GLsizeiptr length, GLbitfield access)
{
    if (!m_StorageMade)
        Allocate(m_Size);
    if (TargetIndex() < 0)
        return nullptr;
    void* mapped = Api().MapBufferRange(m_Name, TargetIndex(), offset, length, access);
    // Kept for Unmap, which records a write unless the mapping was for reading only.
    m_MappedReadOnly = (access & kMapRead) && !(access & kMapWrite);
    return mapped;
}

void GLBuffer::Unmap()
{
    if (TargetIndex() < 0)
        return;
    Api().UnmapBuffer(m_Name, TargetIndex());
    if (!m_MappedReadOnly)
        MarkWritten();
}

// GL counts the offset from the start of the mapped range, not from the start of the buffer.
void GLBuffer::FlushRange(GLintptr offset, GLsizeiptr length)
{
    if (Api().GetCaps().mapBufferRange && TargetIndex() >= 0)
        Api().FlushMappedBufferRange(m_Name, TargetIndex(), offset, length);
}

void GLBuffer::CopyFrom(const GLBuffer& source, GLintptr readOffset, GLintptr writeOffset, GLsizeiptr size)
{
    if (!m_StorageMade)
        Allocate(m_Size);
    Api().CopyBufferSubData(source.m_Name, m_Name, readOffset, writeOffset, size);
    MarkWritten();
}

void GLBuffer::MarkUsed()
{
    m_UseFrame = m_Pool ? m_Pool->m_FrameCounter : 0;
}

void GLBuffer::MarkWritten()
{
    m_WriteFrame = m_Pool ? m_Pool->m_FrameCounter : 0;
}

// In flight means that the frame of last use has not completed. With m_CompletedFrame at 7, a
// buffer used in frame 8 is in flight and one used in frame 7 is not. A buffer never marked used
// has frame 0 and counts as idle at once.
bool GLBuffer::IsInFlight() const
{
    if (!m_Pool)
        return false;
    return m_Pool->m_FrameCounter >= m_UseFrame && m_Pool->m_CompletedFrame < m_UseFrame;
}

// ---- GLBufferPool ------------------------------------------------------------------------------

GLBufferPool::GLBufferPool() : m_InFlight(kGLBufferCategory) {}

GLBufferPool::~GLBufferPool()
{
    DeleteAll();
    if (GetGLApi() && GetGLApi()->gl.glDeleteSync)
        for (const Fence& fence : m_Fences)
            GetGLApi()->gl.glDeleteSync(fence.sync);
    m_Fences.clear();
}

size_t GLBufferPool::GetFreeCount(int32_t type) const
{
    return type >= 0 && type < kGLBufferTypeCount ? m_Free[type].size() : 0;
}

void GLBufferPool::AddFree(GLBuffer* buffer)
{
    const int32_t type = buffer->GetType();
    if (type < 0 || type >= kGLBufferTypeCount)
    {
        // An invalid type has no free list to go to, so the buffer is deleted; the caller must not
        // touch it after this.
        DeleteTagged(buffer, kGLBufferCategory);
        return;
    }
    if (m_SpareNodeCount > 0)
    {
        FreeMap::node_type node = std::move(m_SpareNodes[--m_SpareNodeCount]);
        // A map key may be changed only while its node is outside the map, which is why the node
        // is refilled before the insert.
        node.key() = buffer->GetSize();
        node.mapped() = buffer;
        m_Free[type].insert(std::move(node));
        return;
    }
    m_Free[type].emplace(buffer->GetSize(), buffer);
}

GLBuffer* GLBufferPool::Acquire(GLsizeiptr size, int32_t type, bool zeroFill)
{
    if (type >= 0 && type < kGLBufferTypeCount)
    {
        FreeMap& free = m_Free[type];
        auto it = free.lower_bound(size);
        // lower_bound finds the smallest free buffer that is large enough, and it is taken only
        // below one and a half times the request. For 1000 bytes, 1499 is accepted and 1500 is
        // not. The caller may thus get a buffer larger than it asked for.
        if (it != free.end() && it->first < size * 3 / 2)
        {
            FreeMap::node_type node = free.extract(it);
            GLBuffer* buffer = node.mapped();
            if (m_SpareNodeCount < kSpareNodes)
                m_SpareNodes[m_SpareNodeCount++] = std::move(node);
            if (zeroFill)
            {
                if (!buffer->HasStorage())
                    buffer->Allocate(buffer->GetSize());
                GetGLApi()->ZeroFillBuffer(buffer->GetName(), GetBufferTargetIndex(type), 0, buffer->GetSize());
            }
            return buffer;
        }
    }
    return NewTagged<GLBuffer>(kGLBufferCategory, this, size, type, zeroFill);
}

// Takes the buffer back from the caller. One still in flight waits in m_InFlight, where Acquire
// does not look, until FrameStep finds it idle.
void GLBufferPool::Release(GLBuffer* buffer)
{
    if (!buffer)
        return;
    if (buffer->IsInFlight())
        m_InFlight.PushBack(buffer);
    else
        AddFree(buffer);
}

void GLBufferPool::FrameStep()
{
    GLApi* api = GetGLApi();
    if (api && api->GetCaps().syncObjects && api->gl.glFenceSync)
    {
        // Fences signal in the order they were issued, so the first pending one ends the search.
        // The timeout of 0 makes this a poll that never stalls the frame.
        while (!m_Fences.empty())
        {
            const Fence& oldest = m_Fences.front();
            if (api->gl.glClientWaitSync(oldest.sync, 0, 0) != kAlreadySignaled)
                break;
            m_CompletedFrame = oldest.frame;
            api->gl.glDeleteSync(oldest.sync);
            m_Fences.pop_front();
        }
        // The fence carries the number of the frame just ended, so it must be issued before the
        // counter moves on.
        m_Fences.push_back({api->gl.glFenceSync(kSyncGpuCommandsComplete, 0), m_FrameCounter});
    }
    else
        ++m_CompletedFrame;
    // Without fences both counters advance together from their starts of 4 and 0. A buffer used in
    // frame 4 becomes idle after four steps, when m_CompletedFrame reaches 4.
    ++m_FrameCounter;

    for (uint32_t i = 0; i < m_InFlight.size();)
    {
        GLBuffer* buffer = m_InFlight[i];
        if (buffer->IsInFlight())
        {
            ++i;
            continue;
        }
        // The last entry fills the gap and i stays put, so the moved entry is tested next.
        m_InFlight[i] = m_InFlight[m_InFlight.size() - 1];
        m_InFlight.Erase(m_InFlight.end() - 1, m_InFlight.end());
        AddFree(buffer);
    }
    if (m_FrameCounter % 10 == 0)
        Trim();
}

// A 1 MiB buffer has a size term of 16 and goes after 44 idle frames; from 1.25 MiB up the term is
// capped at 20, giving 40 frames. A tiny buffer lasts about 60.
void GLBufferPool::Trim()
{
    for (FreeMap& free : m_Free)
        for (auto it = free.begin(); it != free.end();)
        {
            GLBuffer* buffer = it->second;
            const float age = float(m_FrameCounter - buffer->GetUseFrame());
            const float score = age + std::min(kTrimSizeCap, float(buffer->GetSize()) * kTrimSizeScale);
            if (score >= kTrimScoreLimit && !buffer->IsInFlight())
            {
                it = free.erase(it);
                DeleteTagged(buffer, kGLBufferCategory);
            }
            else
                ++it;
        }
}

void GLBufferPool::DropAll(bool deleteObjects)
{
    auto drop = [deleteObjects](GLBuffer* buffer)
    {
        // With its name forgotten, the destructor makes no GL call for an object whose context is
        // gone.
        if (!deleteObjects)
            buffer->AbandonName();
        DeleteTagged(buffer, kGLBufferCategory);
    };
    for (GLBuffer* buffer : m_InFlight)
        drop(buffer);
    if (!m_InFlight.empty())
        m_InFlight.Erase(m_InFlight.begin(), m_InFlight.end());
    for (FreeMap& free : m_Free)
    {
        for (auto& entry : free)
            drop(entry.second);
        free.clear();
    }
}

void GLBufferPool::DeleteAll()
{
    DropAll(true);
}

void GLBufferPool::AbandonAll()
{
    DropAll(false);
}

GLBufferPool& GetGLBufferPool()
{
    if (!s_Pool)
        s_Pool = NewTagged<GLBufferPool>(kGLBufferCategory);
    return *s_Pool;
}

void AdvanceGLBufferPoolFrame()
{
    GetGLBufferPool().FrameStep();
}

void DestroyGLBufferPool()
{
    DeleteTagged(s_Pool, kGLBufferCategory);
    s_Pool = nullptr;
}

// ---- ConstantBufferSet -------------------------------------------------------------------------

ConstantBufferSet::ConstantBufferSet() : m_Keys(kGLListCategory), m_Records(kGLListCategory) {}

ConstantBufferSet::~ConstantBufferSet()
{
    Clear();
}

// Adds a block once per name and size; a repeated call only refreshes the data. The new record
// starts dirty so that the first Commit uploads it.
void ConstantBufferSet::Create(uint32_t nameId, uint32_t size, const void* data)
{
    // The low half holds the name and the high half the size, which Commit reads back, so a size
    // must fit in 16 bits. Name 3 with size 64 gives 0x00400003.
    const uint32_t key = (nameId & 0xFFFF) | (size << 16);
    for (uint32_t i = 0; i < m_Keys.size(); ++i)
        if (m_Keys[i] == key)
        {
            if (data)
            {
                std::memcpy(m_Records[i].data, data, size);
                m_Records[i].dirty = true;
            }
            return;
        }
    uint8_t* copy = static_cast<uint8_t*>(AllocateTagged(size ? size : 1, kGLListCategory, 16, __FILE__, __LINE__));
    if (!copy)
        return;
    if (data)
        std::memcpy(copy, data, size);
    else
        std::memset(copy, 0, size);
    Record record = {copy, GetGLBufferPool().Acquire(size, kGLBufferTypeUniform, false), -1, true};
    m_Records.PushBack(record);
    m_Keys.PushBack(key);
}

// Returns the record's index, or -1 when there is none. A negative binding point looks the block
// up without changing its binding.
int32_t ConstantBufferSet::Find(uint32_t nameId, int32_t bindingPoint, uint32_t size)
{
    const uint32_t key = (nameId & 0xFFFF) | (size << 16);
    for (uint32_t i = 0; i < m_Keys.size(); ++i)
        if (m_Keys[i] == key)
        {
            if (bindingPoint >= 0)
                m_Records[i].bindingPoint = int16_t(bindingPoint);
            return int32_t(i);
        }
    return -1;
}

void ConstantBufferSet::ClearBindings()
{
    for (Record& record : m_Records)
        record.bindingPoint = -1;
}

// An unchanged value leaves the record clean and saves an upload. Neither index nor range is
// checked: index must come from a successful Find, and offset plus length must stay within the
// block.
void ConstantBufferSet::SetValue(int32_t index, uint32_t offset, const void* value, uint32_t length)
{
    Record& record = m_Records[uint32_t(index)];
    uint8_t* at = record.data + offset;
    if (length == 4)
    {
        uint32_t current, wanted;
        std::memcpy(&current, at, 4);
        std::memcpy(&wanted, value, 4);
        if (current == wanted)
            return;
    }
    else if (std::memcmp(at, value, length) == 0)
        return;
    std::memcpy(at, value, length);
    record.dirty = true;
}

void ConstantBufferSet::Commit()
{
    GLBufferPool& pool = GetGLBufferPool();
    for (uint32_t i = 0; i < m_Records.size(); ++i)
    {
        Record& record = m_Records[i];
        const uint32_t size = m_Keys[i] >> 16;
        if (record.dirty)
        {
            if (record.buffer && record.buffer->IsInFlight())
            {
                // The GPU may still read the old contents. The released buffer goes to the
                // in-flight list, so Acquire cannot hand the same one back.
                pool.Release(record.buffer);
                record.buffer = pool.Acquire(size, kGLBufferTypeUniform, false);
            }
            if (record.buffer)
                record.buffer->Update(0, size, record.data);
        }
        // Bound even when nothing changed, since the buffer or its binding point may differ from
        // the last Commit.
        if (record.bindingPoint >= 0 && record.buffer)
            GetGLApi()->BindUniformBufferBase(GLuint(record.bindingPoint), record.buffer->GetName());
        record.dirty = false;
    }
}

void ConstantBufferSet::MarkUsed()
{
    for (Record& record : m_Records)
        if (record.buffer && record.bindingPoint >= 0)
            record.buffer->MarkUsed();
}

void ConstantBufferSet::Clear()
{
    for (Record& record : m_Records)
    {
        FreeTagged(record.data, kGLListCategory);
        // Uses s_Pool directly, because GetGLBufferPool would create a new pool when a set is
        // cleared after teardown.
        if (record.buffer && s_Pool)
            s_Pool->Release(record.buffer);
    }
    if (!m_Records.empty())
    {
        m_Records.Erase(m_Records.begin(), m_Records.end());
        m_Keys.Erase(m_Keys.begin(), m_Keys.end());
    }
}
