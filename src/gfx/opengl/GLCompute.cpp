// The OpenGL device's compute programs, compute buffers with their counters,
// random-write bindings, kernel constant buffers and the memory barriers
// between GPU writes and later uses.

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/ComputeDeviceTypes.h"
#include "gfx/opengl/GLBuffer.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLEnumTables.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kLogError = 1;
constexpr uint32_t kLogWarning = 0x200;
constexpr int32_t kStorageBufferType = 9;
constexpr int32_t kCounterBufferType = 10;
// One counter takes four bytes, so the shared counter buffer holds 1024 / 4 = 256 counters and the
// highest usable offset is 1020.
constexpr int32_t kCounterBufferBytes = 1024;
// Given as a binding, this makes SetComputeBuffer skip the storage binding while it still does the
// barrier notes and the counter work.
constexpr int32_t kNoBinding = 0x7FFFFFFF;
// Either of the two bits is enough to give a compute buffer its own counter.
constexpr uint32_t kComputeBufferCounter = 0x2 | 0x4;
constexpr uint32_t kComputeBufferIndirect = 0x100;
constexpr uint32_t kDispatchBarrierBits = 0x382C;

// These are the kinds of use handed to NoteBarrierUse and BarrierNow together with the stamp of
// the last write to the resource.
constexpr int32_t kBarrierImage = 4;
constexpr int32_t kBarrierIndirect = 5;
constexpr int32_t kBarrierBufferUpdate = 8;
constexpr int32_t kBarrierCounterCopy = 11;
constexpr int32_t kBarrierStorage = 12;

constexpr GLenum kWriteOnly = 0x88B9;
constexpr GLenum kUnboundImageFormat = 0x8058; // RGBA8
constexpr GLenum kComputeWorkGroupSize = 0x8267;
constexpr GLbitfield kMapRead = 0x1;
constexpr int32_t kUniformBufferTarget = kGLBufferCopyWrite;

} // namespace

// Stores the barrier counter as it stands, low word first. It marks copies and uploads made
// through the API, where StampWritten marks resources that a shader may still write after being
// bound.
void OpenGLDevice::StampNow(uint32_t stamp[2]) const
{
    stamp[0] = m_CounterLow;
    stamp[1] = m_CounterHigh;
}

void OpenGLDevice::StampWritten(uint32_t stamp[2]) const
{
    // One past the current counter: the next barrier of any kind covers it.
    const uint64_t next = GetBarrierCounter() + 1;
    // The 64-bit sum is split into two words so that a carry survives: after counter 0xFFFFFFFF
    // the stamp becomes low 0, high 1.
    stamp[0] = uint32_t(next);
    stamp[1] = uint32_t(next >> 32);
}

// ---- programs -----------------------------------------------------------------------------------

GLComputeProgram* OpenGLDevice::CreateComputeProgram(const char* source)
{
    // Returns null without compute support, without source, or when a step fails. On success the
    // caller owns the holder and gives it back through DestroyComputeProgram. The program's values
    // are not known until DescribeComputeProgram has run on it.
    if (!m_Api.GetCaps().compute || !source)
        return nullptr;
    GLuint shader = m_Api.CreateShader(5, source);
    if (shader == 0 || !m_Api.CheckShaderCompile(shader))
        return nullptr;
    GLuint program = m_Api.CreateComputeProgram(shader);
    if (!m_Api.CheckProgramLink(program))
    {
        LogMessage("A compute program failed to link", 0, __FILE__, __LINE__, kLogError);
        m_Api.DeleteShader(shader);
        return nullptr;
    }
    // The program keeps what it needs of the shader.
    m_Api.DeleteShader(shader);
    auto* holder = NewTagged<GLComputeProgram>(kGraphicsDeviceCategory);
    if (!holder)
    {
        // Without a holder nobody could delete the GL program later, so it goes now.
        m_Api.DeleteProgram(program);
        return nullptr;
    }
    holder->program = program;
    return holder;
}

void OpenGLDevice::DestroyComputeProgram(GLComputeProgram*& program)
{
    if (!program)
        return;
    m_Api.DeleteProgram(program->program);
    DeleteTagged(program, kGraphicsDeviceCategory);
    // The pointer is taken by reference and cleared, so a second call with the same variable does
    // nothing.
    program = nullptr;
}

// The order matters. The program has to be current before its values are applied, because uniforms
// go to the program in use, and the barriers noted while resources were bound must be issued
// before the GPU work starts. Afterwards the kernel's write bindings are removed, so a further
// dispatch needs its random-write targets set again.
void OpenGLDevice::DispatchCompute(GLComputeProgram* program, int32_t x, int32_t y, int32_t z)
{
    if (!program || !m_Api.GetCaps().compute)
        return;
    m_Api.UseProgram(program->program, false);
    // A compute program is now current in place of the drawing one, so the matrices count as
    // changed for whatever is drawn next.
    m_Cache.matrixDirtyBits |= kGLMatrixWorldDirty | kGLMatrixViewDirty | kGLMatrixProjectionDirty;
    ApplyComputeValues(*program);
    SetRelevantBarrierBits(kDispatchBarrierBits);
    IssuePendingBarriers();
    m_Api.DispatchCompute(GLuint(x), GLuint(y), GLuint(z));
    UnbindKernelRandomWrites();
}

// Works like DispatchCompute, but the group counts are read by the GPU from the compute buffer at
// the given byte offset. An unknown handle, or a record without a GL buffer, means no dispatch.
void OpenGLDevice::DispatchComputeIndirect(GLComputeProgram* program, int32_t handle, uint32_t offset)
{
    const GLComputeBufferRecord* record = FindComputeBuffer(handle);
    if (!program || !record || !record->buffer || !m_Api.GetCaps().compute)
        return;
    m_Api.UseProgram(program->program, false);
    m_Cache.matrixDirtyBits |= kGLMatrixWorldDirty | kGLMatrixViewDirty | kGLMatrixProjectionDirty;
    ApplyComputeValues(*program);
    // The arguments may have been written by an earlier dispatch. This use has to be noted before
    // IssuePendingBarriers, or the GPU could read old group counts.
    NoteBarrierUse(record->writeStamp[0], record->writeStamp[1], kBarrierIndirect);
    SetRelevantBarrierBits(kDispatchBarrierBits);
    IssuePendingBarriers();
    m_Api.DispatchIndirect(record->buffer->GetName(), offset);
    UnbindKernelRandomWrites();
}

// ---- random-write targets -----------------------------------------------------------------------

namespace
{

// Checks a slot before it indexes m_RandomWrite. A slot outside the range is logged as a warning
// and the caller drops the request.
bool RandomWriteSlotValid(int32_t slot)
{
    if (slot >= 0 && slot < kGLRandomWriteSlots)
        return true;
    char text[120];
    std::snprintf(text, sizeof(text), "Random-write slot %d is out of range (0 to %d)", slot, kGLRandomWriteSlots - 1);
    LogMessage(text, 0, __FILE__, __LINE__, kLogWarning);
    return false;
}

} // namespace

// Empties one binding point in GL. Image units and storage buffer bindings are separate number
// spaces, so the flag has to say which of the two the slot was used as.
void OpenGLDevice::UnbindRandomWriteSlot(int32_t slot, bool image)
{
    if (!m_Api.GetCaps().compute)
        return;
    if (image)
    {
        // A zero texture empties the unit; the format only has to be a valid one.
        if (m_Api.gl.glBindImageTexture)
            m_Api.gl.glBindImageTexture(GLuint(slot), 0, 0, 0, 0, kWriteOnly, kUnboundImageFormat);
    }
    else
        m_Api.BindStorageBufferBase(GLuint(slot), 0);
}

// Records what a slot should hold and takes out what it held before. The new target is not bound
// here; BindRandomWriteTargets does that later. The slot must already be in range. At most one of
// the two ids in a target is non-zero, and a target with both zero empties the slot.
void OpenGLDevice::SetRandomWriteSlot(int32_t slot, const RandomWriteSlot& target)
{
    RandomWriteSlot& current = m_RandomWrite[slot];
    // What the slot held stays bound in GL until it is taken out: a draw or
    // dispatch after it would still write there.
    if (current.textureId != 0 && target.textureId != current.textureId)
        UnbindRandomWriteSlot(slot, true);
    else if (current.textureId == 0 && current.bufferHandle != 0 && target.bufferHandle != current.bufferHandle)
        UnbindRandomWriteSlot(slot, false);
    current = target;
    if (target.textureId != 0 || target.bufferHandle != 0)
    {
        // m_HighestRandomWrite is the highest slot in use, or -1 when none is, and it bounds the
        // loops that bind and clear.
        m_HighestRandomWrite = std::max(m_HighestRandomWrite, slot);
        return;
    }
    // Emptying the top slot may expose further empty ones below it. With slots 1 and 4 in use,
    // emptying 4 steps down over 3 and 2 and stops at 1.
    while (m_HighestRandomWrite >= 0 && m_RandomWrite[m_HighestRandomWrite].textureId == 0 &&
           m_RandomWrite[m_HighestRandomWrite].bufferHandle == 0)
        --m_HighestRandomWrite;
}

void OpenGLDevice::SetRandomWriteTargetTexture(int32_t slot, int32_t textureId)
{
    if (!RandomWriteSlotValid(slot))
        return;
    SetRandomWriteSlot(slot, RandomWriteSlot{textureId, 0});
}

void OpenGLDevice::SetRandomWriteTargetBuffer(int32_t slot, int32_t handle)
{
    if (!RandomWriteSlotValid(slot))
        return;
    SetRandomWriteSlot(slot, RandomWriteSlot{0, handle});
}

void OpenGLDevice::SetRandomWriteTarget(int32_t index, int32_t bufferHandle)
{
    SetRandomWriteTargetBuffer(index, bufferHandle);
}

// Empties every slot that names the buffer, since one buffer may sit in several. Handle 0 is
// turned away first because it is also what an empty or texture slot stores; without that test
// texture targets would be wiped too.
void OpenGLDevice::ForgetRandomWriteBuffer(int32_t handle)
{
    if (handle == 0)
        return;
    for (int32_t slot = 0; slot < kGLRandomWriteSlots; ++slot)
        if (m_RandomWrite[slot].bufferHandle == handle)
            SetRandomWriteSlot(slot, RandomWriteSlot{});
}

// Clears GL and the records together. Slots above the highest one in use are already empty, and
// with a highest of -1 the loop does not run.
void OpenGLDevice::ClearRandomWriteBindings()
{
    for (int32_t slot = 0; slot <= m_HighestRandomWrite && slot < kGLRandomWriteSlots; ++slot)
    {
        RandomWriteSlot& target = m_RandomWrite[slot];
        if (target.textureId != 0)
            UnbindRandomWriteSlot(slot, true);
        else if (target.bufferHandle != 0)
            UnbindRandomWriteSlot(slot, false);
        target = RandomWriteSlot{};
    }
    m_HighestRandomWrite = -1;
}

// Removes the write bindings that SetComputeKernelResources noted in the two masks, so that later
// draws or dispatches do not keep writing to a kernel's targets.
void OpenGLDevice::UnbindKernelRandomWrites()
{
    for (int32_t unit = 0; unit < 32; ++unit)
    {
        // The two tests are independent because the same number can be both an image unit and a
        // storage binding for one kernel.
        if (m_KernelImageUnits & (1u << unit))
            UnbindRandomWriteSlot(unit, true);
        if (m_KernelStorageBindings & (1u << unit))
            UnbindRandomWriteSlot(unit, false);
    }
    m_KernelImageUnits = 0;
    m_KernelStorageBindings = 0;
}

// Turns the recorded slots into GL bindings, with the slot number used as image unit or storage
// binding. A texture or buffer that no longer exists is skipped by the method called for it.
void OpenGLDevice::BindRandomWriteTargets()
{
    for (int32_t slot = 0; slot <= m_HighestRandomWrite; ++slot)
    {
        const RandomWriteSlot& target = m_RandomWrite[slot];
        if (target.textureId != 0)
            SetRandomWriteTexture(target.textureId, slot);
        else if (target.bufferHandle != 0)
        {
            // The drawing program's buffer at this binding may declare a
            // counter: without its binding the increments land elsewhere.
            int32_t counterBinding = -1, counterOffset = -1;
            // The program's storage bindings are looked up by slot number. Without a program or an
            // entry both counter values stay -1, and SetComputeBuffer then leaves the counter
            // alone.
            if (m_Program && uint32_t(slot) < m_Program->GetStorageBindings().size())
            {
                const GLSLProgram::StorageBinding& entry = m_Program->GetStorageBindings()[uint32_t(slot)];
                counterBinding = entry.counterBinding;
                counterOffset = entry.counterOffset;
            }
            SetComputeBuffer(target.bufferHandle, slot, counterBinding, counterOffset, true, true);
        }
    }
}

// Binds level 0 of a texture for writing, with all its layers. An unknown texture, or one without
// a GL name, leaves the unit as it was.
void OpenGLDevice::SetRandomWriteTexture(int32_t textureId, int32_t unit)
{
    GLTextureRecord* record = LookupTextureRecord(textureId);
    if (!record || record->name == 0 || !m_Api.gl.glBindImageTexture)
        return;
    // The earlier write has to be noted before the stamp is replaced; the other way round, the
    // barrier would be judged by the new stamp and the old one would be lost.
    NoteBarrierUse(record->writeStamp[0], record->writeStamp[1], kBarrierImage);
    StampWritten(record->writeStamp);
    // An image format set on the record wins; zero means that the internal format of the texture's
    // format row is used.
    GLenum format = record->imageFormat;
    if (format == 0)
        format = m_Api.GetEnumTables().GetFormatRow(record->formatRow).internalFormat;
    m_Api.gl.glBindImageTexture(GLuint(unit), record->name, 0, 1, 0, kWriteOnly, format);
}

// ---- compute buffers ----------------------------------------------------------------------------

void OpenGLDevice::CreateComputeBuffer(int32_t handle, int32_t count, int32_t stride, uint32_t flags)
{
    // Registers a compute buffer under a handle chosen by the caller. Handle 0, a count or stride
    // that is not positive, and a handle already in use are ignored, so an existing buffer is
    // never replaced here.
    if (!m_Api.GetCaps().compute || handle == 0 || count <= 0 || stride <= 0)
        return;
    if (m_ComputeBuffers.count(handle))
        return;
    // The product is formed in 64 bits, since 65536 elements of 65536 bytes would wrap to 0 in 32.
    // The limit keeps the size within the signed 32-bit sizes used elsewhere.
    const int64_t bytes = int64_t(count) * int64_t(stride);
    if (bytes > 0x7FFFFFFF)
        return;
    auto* record = NewTagged<GLComputeBufferRecord>(kGraphicsDeviceCategory);
    if (!record)
        return;
    GLBufferPool& pool = GetGLBufferPool();
    record->buffer = pool.Acquire(GLsizeiptr(bytes), kStorageBufferType, true);
    // The counter's home is a separate four-byte buffer. While shaders use it, the live value sits
    // in a slot of the shared m_CounterBuffer instead; SetComputeBuffer moves it between the two.
    if (flags & kComputeBufferCounter)
        record->counterBuffer = pool.Acquire(4, kStorageBufferType, true);
    record->count = count;
    record->stride = stride;
    record->flags = flags;
    record->counterOffset = 0;
    m_ComputeBuffers[handle] = record;
}

const GLComputeBufferRecord* OpenGLDevice::FindComputeBuffer(int32_t handle) const
{
    const auto found = m_ComputeBuffers.find(handle);
    return found == m_ComputeBuffers.end() ? nullptr : found->second;
}

GLuint OpenGLDevice::GetNativeComputeBuffer(int32_t handle) const
{
    const GLComputeBufferRecord* record = FindComputeBuffer(handle);
    return record && record->buffer ? record->buffer->GetName() : 0;
}

GLuint OpenGLDevice::GetCounterBufferName() const
{
    return m_CounterBuffer ? m_CounterBuffer->GetName() : 0;
}

// Gives the GL buffers back to the pool and removes every reference to the record before deleting
// it. An unknown handle does nothing.
void OpenGLDevice::DestroyComputeBuffer(int32_t handle)
{
    const auto found = m_ComputeBuffers.find(handle);
    if (found == m_ComputeBuffers.end())
        return;
    GLComputeBufferRecord* record = found->second;
    GLBufferPool& pool = GetGLBufferPool();
    if (record->buffer)
        pool.Release(record->buffer);
    if (record->counterBuffer)
        pool.Release(record->counterBuffer);
    // The slot table holds plain pointers. One left here would be followed the next time another
    // counter wanted the slot. The comparison spares a slot that has since passed to another
    // record.
    if (record->counterSlot >= 0 && m_CounterSlots[record->counterSlot] == record)
        m_CounterSlots[record->counterSlot] = nullptr;
    // Random-write slots store the handle, so they are emptied while it still names a record.
    ForgetRandomWriteBuffer(handle);
    DeleteTagged(record, kGraphicsDeviceCategory);
    m_ComputeBuffers.erase(found);
}

void OpenGLDevice::SetComputeBufferData(int32_t handle, const void* data, int32_t size)
{
    const auto found = m_ComputeBuffers.find(handle);
    if (handle == 0 || found == m_ComputeBuffers.end() || !found->second->buffer || size <= 0 || !data)
        return;
    GLComputeBufferRecord* record = found->second;
    // A buffer the GPU may still be using is exchanged for another from the pool, so the upload
    // need not disturb work in progress. The same happens when the data does not fit. Whoever
    // asked for the GL name earlier has to ask again, as it may have changed.
    if (record->buffer->IsInFlight() || record->buffer->GetSize() < size)
    {
        GLBufferPool& pool = GetGLBufferPool();
        pool.Release(record->buffer);
        record->buffer = pool.Acquire(size, kStorageBufferType, false);
        if (!record->buffer)
            return;
    }
    else
        BarrierNow(record->writeStamp[0], record->writeStamp[1], kBarrierBufferUpdate);
    record->buffer->Update(0, size, data);
    StampNow(record->writeStamp);
    NoteBarrierUse(record->writeStamp[0], record->writeStamp[1], kBarrierBufferUpdate);
}

// Copies the start of the buffer to the caller. The barrier comes before the mapping so that
// shader writes are visible in it. If mapping fails, the output is left untouched.
void OpenGLDevice::GetComputeBufferData(int32_t handle, void* out, int32_t size)
{
    const GLComputeBufferRecord* record = FindComputeBuffer(handle);
    if (!record || !record->buffer || !out || size <= 0)
        return;
    // Never more than the buffer holds.
    const GLsizeiptr bytes = std::min<GLsizeiptr>(size, record->buffer->GetSize());
    BarrierNow(record->writeStamp[0], record->writeStamp[1], kBarrierBufferUpdate);
    if (const void* mapped = record->buffer->Map(0, bytes, kMapRead))
    {
        std::memcpy(out, mapped, size_t(bytes));
        record->buffer->Unmap();
    }
}

void OpenGLDevice::SetComputeBuffer(int32_t handle, int32_t binding, int32_t counterBinding, int32_t counterOffset,
                                    bool markUsed, bool markWritten)
{
    // 1.
    const auto found = m_ComputeBuffers.find(handle);
    // Step 1 binds the storage, step 2 settles barriers and stamps, and step 3 brings the buffer's
    // counter into the shared counter buffer. The first two apply to every buffer; the third needs
    // a counter buffer and a non-negative counter binding and offset.
    if (handle == 0 || found == m_ComputeBuffers.end() || !found->second->buffer)
        return;
    GLComputeBufferRecord* record = found->second;
    if (binding != kNoBinding)
        m_Api.BindStorageBufferBase(GLuint(binding), record->buffer->GetName());
    if (markUsed)
        record->buffer->MarkUsed();
    // 2.
    NoteBarrierUse(record->writeStamp[0], record->writeStamp[1], kBarrierStorage);
    if (record->flags & kComputeBufferIndirect)
        NoteBarrierUse(record->writeStamp[0], record->writeStamp[1], kBarrierIndirect);
    if (markWritten)
    {
        // A shader may write the buffer at any time after this binding, so the stamp lies one past
        // the current counter and later uses see a write that still needs a barrier.
        StampWritten(record->writeStamp);
        record->buffer->MarkWritten();
    }
    // 3.
    if (counterBinding < 0 || counterOffset < 0 || !record->counterBuffer)
        return;
    // The offset comes from the driver's counter layout; it must name one of the shared buffer's slots.
    if (counterOffset >= kCounterBufferBytes)
    {
        char text[120];
        std::snprintf(text, sizeof(text), "Counter offset %d lies outside the shared counter buffer", counterOffset);
        LogMessage(text, 0, __FILE__, __LINE__, kLogError);
        return;
    }
    record->counterBinding = counterBinding;
    record->counterOffset = counterOffset;
    // The shared buffer is created with the first counter that is bound and then kept until
    // ReleaseComputeObjects.
    if (!m_CounterBuffer)
    {
        m_CounterBuffer = GetGLBufferPool().Acquire(kCounterBufferBytes, kCounterBufferType, true);
        if (!m_CounterBuffer)
            return;
    }
    // Offsets are in bytes and slots in counters, so offset 12 means slot 3.
    const int32_t slot = int32_t(uint32_t(counterOffset) / 4);
    // From here on, m_CounterSlots[slot] and the record's counterSlot must agree: a record owns
    // the live value only when its counterSlot leads back to itself in the table.
    auto* holder = static_cast<GLComputeBufferRecord*>(m_CounterSlots[slot]);
    if (holder && holder != record)
    {
        // The slot's value goes home before another counter takes the slot.
        BarrierNow(holder->counterCopyStamp[0], holder->counterCopyStamp[1], kBarrierCounterCopy);
        // If A holds slot 3 and B now wants offset 12, bytes 12 to 15 are copied to the start of
        // A's own buffer. Skipping this would lose what shaders added to A's counter.
        holder->counterBuffer->CopyFrom(*m_CounterBuffer, counterOffset, 0, 4);
        holder->counterSlot = -1;
        m_CounterSlots[slot] = nullptr;
    }
    // The counter is already in the right slot, so nothing is copied and the barrier can wait
    // until the dispatch or draw. The other branch copies at once and needs its barrier at once.
    if (holder == record)
        NoteBarrierUse(record->counterCopyStamp[0], record->counterCopyStamp[1], kBarrierCounterCopy);
    else
    {
        BarrierNow(record->counterCopyStamp[0], record->counterCopyStamp[1], kBarrierCounterCopy);
        // When the counter still owns another slot, the newest value is there and not in its own
        // buffer. Moving from slot 2 to offset 20 copies bytes 8 to 11 onto bytes 20 to 23.
        const bool holdsPrevious = record->counterSlot >= 0 && m_CounterSlots[record->counterSlot] == record;
        if (holdsPrevious)
            m_CounterBuffer->CopyFrom(*m_CounterBuffer, record->counterSlot * 4, counterOffset, 4);
        else
            m_CounterBuffer->CopyFrom(*record->counterBuffer, 0, counterOffset, 4);
    }
    StampNow(record->counterCopyStamp);
    // The old slot is given up only after its value has been copied. Left in place, the record
    // would appear in two slots at once.
    if (record->counterSlot >= 0 && record->counterSlot != slot && m_CounterSlots[record->counterSlot] == record)
        m_CounterSlots[record->counterSlot] = nullptr;
    m_CounterSlots[slot] = record;
    record->counterSlot = slot;
    m_Api.BindAtomicCounterBufferBase(GLuint(counterBinding), m_CounterBuffer->GetName());
}

// The value goes to the counter's own buffer and, if the counter currently owns a shared slot,
// there as well. With only the first written, shaders would go on counting from the old value. A
// buffer without a counter is ignored.
void OpenGLDevice::SetComputeBufferCounterValue(int32_t handle, uint32_t value)
{
    const auto found = m_ComputeBuffers.find(handle);
    if (found == m_ComputeBuffers.end() || !found->second->counterBuffer)
        return;
    GLComputeBufferRecord* record = found->second;
    record->counterBuffer->Update(0, 4, &value);
    if (m_CounterBuffer && record->counterSlot >= 0 && m_CounterSlots[record->counterSlot] == record)
        m_CounterBuffer->Update(record->counterSlot * 4, 4, &value);
}

// Writes the source's counter as four bytes into the destination buffer. It needs the shared
// counter buffer to exist and the source's counter to have been bound once, since counterBinding
// is set by SetComputeBuffer.
void OpenGLDevice::CopyComputeBufferCount(int32_t source, int32_t destination, uint32_t offset)
{
    const auto from = m_ComputeBuffers.find(source);
    const auto to = m_ComputeBuffers.find(destination);
    if (from == m_ComputeBuffers.end() || to == m_ComputeBuffers.end() || !m_CounterBuffer)
        return;
    GLComputeBufferRecord* sourceRecord = from->second;
    GLComputeBufferRecord* destinationRecord = to->second;
    if (!sourceRecord->counterBuffer || sourceRecord->counterBinding < 0 || !destinationRecord->buffer ||
        GLsizeiptr(offset) + 4 > destinationRecord->buffer->GetSize())
        return;
    // The copy runs immediately, so writes to the source, to its counter and to the destination
    // are all settled first.
    BarrierNow(sourceRecord->writeStamp[0], sourceRecord->writeStamp[1], kBarrierBufferUpdate);
    BarrierNow(sourceRecord->counterCopyStamp[0], sourceRecord->counterCopyStamp[1], kBarrierCounterCopy);
    BarrierNow(destinationRecord->writeStamp[0], destinationRecord->writeStamp[1], kBarrierBufferUpdate);
    // A counter that owns a shared slot has its newest value there; otherwise its own buffer was
    // brought up to date when it lost the slot.
    const bool holds = sourceRecord->counterSlot >= 0 && m_CounterSlots[sourceRecord->counterSlot] == sourceRecord;
    if (holds)
        destinationRecord->buffer->CopyFrom(*m_CounterBuffer, sourceRecord->counterSlot * 4, offset, 4);
    else
        destinationRecord->buffer->CopyFrom(*sourceRecord->counterBuffer, 0, offset, 4);
    StampNow(destinationRecord->writeStamp);
}

// ---- constant buffers of kernels ----------------------------------------------------------------

void OpenGLDevice::CreateConstantBuffers(int32_t count, const int32_t* sizes, int32_t* handles)
{
    for (int32_t i = 0; i < count; ++i)
    {
        handles[i] = 0;
        if (!m_Api.GetCaps().compute || sizes[i] <= 0)
            continue;
        const GLuint name = m_Api.CreateBuffer(kUniformBufferTarget, sizes[i], nullptr, 0x88E8);
        if (name == 0)
            continue;
        const int32_t handle = m_NextPlainBuffer++;
        m_PlainBuffers[handle] = PlainBuffer{name, sizes[i]};
        handles[i] = handle;
    }
}

// Handles that are not known are passed over, and all entries in the caller's array end up 0.
void OpenGLDevice::ReleaseConstantBuffers(int32_t count, int32_t* handles)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const auto found = m_PlainBuffers.find(handles[i]);
        if (found != m_PlainBuffers.end())
        {
            m_Api.gl.glDeleteBuffers(1, &found->second.name);
            m_PlainBuffers.erase(found);
        }
        handles[i] = 0;
    }
}

// The name should be asked for when needed and not kept, because SetConstantBuffers may replace
// the buffer with a larger one.
GLuint OpenGLDevice::GetConstantBuffer(int32_t handle) const
{
    const auto found = m_PlainBuffers.find(handle);
    return found == m_PlainBuffers.end() ? 0 : found->second.name;
}

void OpenGLDevice::ReleaseComputeObjects()
{
    // DestroyComputeBuffer erases the entry from the map, so the first element is fetched anew
    // each round; an iterator held across the call would become invalid.
    while (!m_ComputeBuffers.empty())
        DestroyComputeBuffer(m_ComputeBuffers.begin()->first);
    for (auto& entry : m_PlainBuffers)
        m_Api.gl.glDeleteBuffers(1, &entry.second.name);
    m_PlainBuffers.clear();
    // Released after the compute buffers, whose removal still works on the counter slots.
    if (m_CounterBuffer)
        GetGLBufferPool().Release(m_CounterBuffer);
    m_CounterBuffer = nullptr;
    std::fill(std::begin(m_CounterSlots), std::end(m_CounterSlots), nullptr);
}

void OpenGLDevice::SetConstantBuffers(int32_t count, const int32_t* handles, uint32_t dirtyMask, const uint8_t* data,
                                      const int32_t* byteSizes, const int32_t* offsets, const int32_t* slots)
{
    // The dirty mask has one bit per buffer, so at most 32 are handled and the shifts below stay
    // in range.
    for (int32_t i = 0; i < count && i < 32; ++i)
    {
        // A negative slot means that the kernel does not use this buffer. Without a slot table,
        // the index serves as the binding.
        if (slots && slots[i] < 0)
            continue;
        auto found = m_PlainBuffers.find(handles[i]);
        if (found == m_PlainBuffers.end())
            continue;
        PlainBuffer& buffer = found->second;
        const int32_t size = byteSizes ? byteSizes[i] : buffer.size;
        // A buffer that is too small is recreated, for instance from 64 to 96 bytes. Its dirty bit
        // is then forced on, since the new storage holds none of the earlier values.
        if (buffer.name == 0 || buffer.size < size)
        {
            if (buffer.name != 0)
                m_Api.gl.glDeleteBuffers(1, &buffer.name);
            buffer.name = m_Api.CreateBuffer(kUniformBufferTarget, size, nullptr, 0x88E8);
            buffer.size = size;
            dirtyMask |= 1u << i;
        }
        // An unchanged buffer skips the upload but is still bound below. Without offsets, each
        // buffer takes its bytes from the start of the data.
        if ((dirtyMask & (1u << i)) && data && size > 0)
            m_Api.BufferSubData(buffer.name, kUniformBufferTarget, 0, size, data + (offsets ? offsets[i] : 0));
        m_Api.BindUniformBufferBase(GLuint(slots ? slots[i] : i), buffer.name);
    }
}

// Binds a kernel's textures, buffers and random-write targets ahead of a dispatch. Barriers are
// noted along the way and issued by DispatchCompute, so this has to come first.
void OpenGLDevice::SetComputeKernelResources(const ComputeResourceTables& tables)
{
    for (int32_t i = 0; i < tables.textureCount; ++i)
        if (const GLTextureRecord* record = LookupTextureRecord(tables.textureIds[i]))
        {
            NoteBarrierUse(record->writeStamp[0], record->writeStamp[1], 3);
            m_Api.BindTextureToUnit(tables.textureBindPoints[i], record->name, record->dimension);
        }
    for (int32_t i = 0; i < tables.bufferCount; ++i)
    {
        const ComputeBindingExtra extra = tables.bufferExtras ? tables.bufferExtras[i] : ComputeBindingExtra{-1, -1};
        // Plain buffers are marked as written too, so a later use of any of them gets a barrier.
        // Extras of -1 mean that no counter is bound.
        SetComputeBuffer(tables.bufferHandles[i], tables.bufferBindPoints[i], extra.extraA, extra.extraB, true,
                         true);
    }
    for (int32_t i = 0; i < tables.randomWriteCount; ++i)
    {
        // One flag bit tells textures from buffers. For a texture the low 16 bits are the image
        // unit; for a buffer the whole number is the storage binding.
        const uint32_t point = tables.randomWriteBindPoints[i];
        if (point & kComputeRandomWriteTextureBit)
        {
            const int32_t unit = int32_t(point & 0xFFFF);
            SetRandomWriteTexture(tables.randomWriteTextureIds[i], unit);
            // The mask has 32 bits, and a shift by 32 or more would be undefined.
            if (unit < 32)
                m_KernelImageUnits |= 1u << unit;
        }
        else
        {
            const ComputeBindingExtra extra =
                tables.randomWriteExtras ? tables.randomWriteExtras[i] : ComputeBindingExtra{-1, -1};
            SetComputeBuffer(tables.randomWriteBufferHandles[i], int32_t(point), extra.extraA, extra.extraB, true,
                             true);
            // An unknown handle bound nothing, so there is nothing for UnbindKernelRandomWrites to
            // take out.
            if (point < 32 && FindComputeBuffer(tables.randomWriteBufferHandles[i]))
                m_KernelStorageBindings |= 1u << point;
        }
    }
}

// Copies the bytes into a string to get a terminated source. The program is both returned and
// stored through the result pointer when one is given; it is null for empty input or a failed
// build.
void* OpenGLDevice::CreateComputeProgram(void** result, const uint8_t* bytes, int32_t size)
{
    GLComputeProgram* program = nullptr;
    if (bytes && size > 0)
    {
        // The text need not end in a zero.
        std::string source(reinterpret_cast<const char*>(bytes), size_t(size));
        program = CreateComputeProgram(source.c_str());
    }
    if (result)
        *result = program;
    return program;
}

void OpenGLDevice::DeleteComputeProgram(void* handleBlock)
{
    auto* program = static_cast<GLComputeProgram*>(handleBlock);
    DestroyComputeProgram(program);
}

int32_t OpenGLDevice::CreateComputeBufferHandle(const ComputeBufferDescription& description)
{
    if (!m_Api.GetCaps().compute)
        return 0;
    // The number is used up even when creation fails, in which case 0 is returned because no
    // record was registered.
    const int32_t handle = m_NextComputeHandle++;
    CreateComputeBuffer(handle, description.count, description.stride, uint32_t(description.type));
    return FindComputeBuffer(handle) ? handle : 0;
}

void OpenGLDevice::SetUpComputeBuffer(int32_t handle, int32_t count, int32_t stride, int32_t type)
{
    CreateComputeBuffer(handle, count, stride, uint32_t(type));
}

int32_t OpenGLDevice::SetComputeBufferBytes(int32_t handle, const void* data, int32_t size)
{
    if (!FindComputeBuffer(handle) || !data || size <= 0)
        return 0;
    SetComputeBufferData(handle, data, size);
    return size;
}

int32_t OpenGLDevice::GetComputeBufferBytes(int32_t handle, void* destination, int32_t size)
{
    const GLComputeBufferRecord* record = FindComputeBuffer(handle);
    if (!record || !record->buffer || !destination || size <= 0)
        return 0;
    GetComputeBufferData(handle, destination, size);
    // The count is cut to the buffer's size: asking for 4096 bytes of a 1024-byte buffer reports
    // 1024.
    return int32_t(std::min<GLsizeiptr>(size, record->buffer->GetSize()));
}

void OpenGLDevice::SetComputeBufferCounter(int32_t handle, uint32_t value)
{
    SetComputeBufferCounterValue(handle, value);
}

void OpenGLDevice::CopyComputeBufferCounter(int32_t source, int32_t destination, uint32_t byteOffset)
{
    CopyComputeBufferCount(source, destination, byteOffset);
}

void OpenGLDevice::UnbindComputeBuffer(int32_t handle)
{
    // A random-write target that names it would bind a released buffer at the next draw.
    ForgetRandomWriteBuffer(handle);
}

void OpenGLDevice::ReleaseComputeBuffer(int32_t handle)
{
    DestroyComputeBuffer(handle);
}

intptr_t OpenGLDevice::GetComputeBufferNativeHandle(int32_t handle)
{
    return intptr_t(GetNativeComputeBuffer(handle));
}

void OpenGLDevice::DispatchCompute(DeviceComputeProgram* program, int32_t x, int32_t y, int32_t z)
{
    DispatchCompute(reinterpret_cast<GLComputeProgram*>(program), x, y, z);
}

void OpenGLDevice::DispatchComputeIndirect(DeviceComputeProgram* program, int32_t argumentBuffer, int32_t byteOffset)
{
    // A negative offset must be stopped before the cast, which would turn -4 into 4294967292.
    if (byteOffset >= 0)
        DispatchComputeIndirect(reinterpret_cast<GLComputeProgram*>(program), argumentBuffer, uint32_t(byteOffset));
}

void OpenGLDevice::SetComputeResources(const ComputeResourceTables& tables)
{
    SetComputeKernelResources(tables);
}

void OpenGLDevice::CreateComputeConstantBuffers(int32_t count, const int32_t* byteSizes, void** handles)
{
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t handle = 0;
        CreateConstantBuffers(1, &byteSizes[i], &handle);
        // The integer handle travels inside the pointer and is never dereferenced. A buffer that
        // could not be created becomes a null pointer.
        handles[i] = reinterpret_cast<void*>(intptr_t(handle));
    }
}

void OpenGLDevice::DestroyComputeConstantBuffers(int32_t count, void* const* handles)
{
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t handle = int32_t(reinterpret_cast<intptr_t>(handles[i]));
        ReleaseConstantBuffers(1, &handle);
    }
}

void OpenGLDevice::UpdateComputeConstantBuffers(int32_t count, void* const* handles, uint32_t dirtyMask, int32_t,
                                                const uint8_t* data, const int32_t* byteSizes, const int32_t* offsets,
                                                const int32_t* slots)
{
    // The size is held at zero or above, since a negative count cast to size_t would ask for an
    // enormous vector.
    std::vector<int32_t> ids(size_t(std::max(0, count)));
    for (int32_t i = 0; i < count; ++i)
        ids[size_t(i)] = int32_t(reinterpret_cast<intptr_t>(handles[i]));
    SetConstantBuffers(count, ids.data(), dirtyMask, data, byteSizes, offsets, slots);
}

// ---- the description of a compute program ------------------------------------------------------

namespace
{

template <class List> GLComputeBinding* FindBinding(List& list, int32_t nameId)
{
    for (GLComputeBinding& binding : list)
        if (binding.nameId == nameId)
            return &binding;
    return nullptr;
}

// Bytes one value holds: every element of rows x columns 32-bit words.
uint32_t ComputeValueBytes(const ValueParameter& value)
{
    const uint64_t bytes = uint64_t(value.GetElementCount()) * std::max<uint32_t>(value.rowCount, 1) *
                           std::max<uint32_t>(value.columnCount, 1) * 4;
    return bytes > 0x10000 ? 0 : uint32_t(bytes);
}

} // namespace

// Reads the linked program's interface into the holder. The first call builds the lists and the
// value storage; later calls only refresh locations and bindings, so the order of the values, and
// the indices handed out for them, stay the same.
void OpenGLDevice::DescribeComputeProgram(GLComputeProgram& program)
{
    if (!m_Api.GetCaps().compute || program.program == 0)
        return;
    m_Api.UseProgram(program.program, false);
    DeviceProgramParameters found;
    DiscoverProgramInterface(m_Api, program.program, found, nullptr, nullptr);

    if (program.described)
    {
        // A program linked again keeps its values; only where they live may move.
        for (GLComputeValue& value : program.values)
        {
            // A value that the program no longer has keeps -1 and is skipped when values are
            // applied. One that is found becomes dirty, because linking resets uniforms and the
            // stored bytes must be sent again.
            value.parameter.index = -1;
            for (const ValueParameter& now : found.GetValueParameters())
                if (now.nameId == value.parameter.nameId)
                    value.parameter.index = now.index;
            value.dirty = value.parameter.index >= 0;
        }
        for (const ConstantBufferInfo& block : found.GetConstantBuffers())
            if (GLComputeBinding* known = FindBinding(program.constantBuffers, block.nameId))
                known->binding = block.bindPoint;
        for (const TextureParameter& texture : found.GetTextureParameters())
            if (GLComputeBinding* known = FindBinding(program.textures, texture.nameId))
                known->binding = texture.textureUnit;
        for (const BoundResourceParameter& image : found.GetBoundResourceParameters())
            if (GLComputeBinding* known = FindBinding(program.images, image.nameId))
                known->binding = image.index;
        for (const BufferParameter& buffer : found.GetBufferParameters())
            if (GLComputeBinding* known = FindBinding(program.buffers, buffer.nameId))
                known->binding = buffer.bindIndex;
    }
    else
    {
        uint32_t bytes = 0;
        for (const ValueParameter& value : found.GetValueParameters())
        {
            const uint32_t size = ComputeValueBytes(value);
            if (value.index < 0 || size == 0)
                continue;
            // Values lie one after another in valueBytes: sizes of 16, 4 and 64 get offsets 0, 16
            // and 20. They start clean, so nothing is sent until a value has been set.
            program.values.PushBack(GLComputeValue{value, bytes, size, false});
            bytes += size;
        }
        program.valueBytes.ResizeInitialized(bytes);
        if (bytes > 0)
            std::memset(program.valueBytes.data(), 0, bytes);
        for (const ConstantBufferInfo& block : found.GetConstantBuffers())
            program.constantBuffers.PushBack(
                GLComputeBinding{block.nameId, block.bindPoint, block.byteSize, int32_t(block.values.size())});
        for (const TextureParameter& texture : found.GetTextureParameters())
            program.textures.PushBack(GLComputeBinding{texture.nameId, texture.textureUnit, 0, 0});
        for (const BoundResourceParameter& image : found.GetBoundResourceParameters())
            program.images.PushBack(GLComputeBinding{image.nameId, image.index, 0, 0});
        for (const BufferParameter& buffer : found.GetBufferParameters())
            program.buffers.PushBack(GLComputeBinding{buffer.nameId, buffer.bindIndex, 0, 0});
        program.described = true;
    }

    GLint size[3] = {0, 0, 0};
    m_Api.gl.glGetProgramiv(program.program, kComputeWorkGroupSize, size);
    for (int32_t i = 0; i < 3; ++i)
        program.workGroupSize[i] = size[i];
}

// Sends the values changed since the last dispatch. The program must be current when this runs. A
// value without a location stays dirty.
void OpenGLDevice::ApplyComputeValues(GLComputeProgram& program)
{
    for (GLComputeValue& value : program.values)
    {
        if (!value.dirty || value.parameter.index < 0)
            continue;
        SetUniformDirect(program.valueBytes.data() + value.offset, value.parameter.index, value.parameter,
                         value.byteSize);
        value.dirty = false;
    }
}

// Describes the program and lists its loose values for the caller. The list is emptied first, so a
// null program yields an empty one and not leftovers.
void OpenGLDevice::ResolveComputeProgramBindings(DeviceComputeProgram* handle, const ComputeKernel&,
                                                 const ComputeConstantBuffer*, int32_t,
                                                 ComputeLooseParameterList& looseParameters, uint8_t)
{
    looseParameters.ResizeUninitialized(0);
    auto* program = reinterpret_cast<GLComputeProgram*>(handle);
    if (!program)
        return;
    DescribeComputeProgram(*program);
    for (uint32_t i = 0; i < program->values.size(); ++i)
    {
        const ValueParameter& value = program->values[i].parameter;
        // The place in the description first: the value is found again by it.
        looseParameters.PushBack(ComputeLooseParameter{
            value.nameId,
            {int32_t(i), value.index, value.dataType, (int32_t(value.rowCount) << 8) | value.columnCount,
             value.GetElementCount()}});
    }
}

// Stores the bytes in the holder and marks the value dirty; GL sees them at the next dispatch, so
// the program need not be current here.
void OpenGLDevice::SetComputeProgramParameter(DeviceComputeProgram* handle, const ComputeLooseParameter& parameter,
                                              int32_t byteCount, const void* data)
{
    auto* program = reinterpret_cast<GLComputeProgram*>(handle);
    if (!program || !data || byteCount <= 0)
        return;
    const int32_t index = parameter.deviceWords[0];
    if (index < 0 || uint32_t(index) >= program->values.size())
        return;
    GLComputeValue& value = program->values[uint32_t(index)];
    // The index alone could fit a different value when the parameter was resolved from another
    // program, so the name must match as well.
    if (value.parameter.nameId != parameter.nameId)
        return;
    // A value given fewer bytes than it holds keeps the rest of what it had;
    // bytes beyond it (a vector set into a smaller one) are not part of it.
    const uint32_t count = std::min<uint32_t>(uint32_t(byteCount), value.byteSize);
    std::memcpy(program->valueBytes.data() + value.offset, data, count);
    value.dirty = true;
}
