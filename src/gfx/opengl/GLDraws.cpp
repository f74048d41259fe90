// The OpenGL device's vertex and index buffers, vertex input, programs and
// their values, the before-draw step and the draws with their statistics.

#include "gfx/opengl/OpenGLDevice.h"

#include "app/FatalError.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/opengl/GLBuffer.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLDeviceBuffer.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "math/Matrix4x4.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t kLogError = 1;
constexpr uint32_t kLogWarning = 0x200;
constexpr uint32_t kLogOnceError = 256;
// Once per text: a geometry stage reads another primitive than the draw gives.
constexpr const char* kTopologyMismatch =
    "The geometry shader reads another primitive type than the draw gives it; it may draw nothing.";
// Of the channel formats, these two get special treatment: color is fed with four components
// whatever its record says, and each of the two has its own attribute kind in SetVertexAttribute.
constexpr int32_t kVertexFormatColor = 2;
constexpr int32_t kVertexFormatInteger = 4;
// The barrier kind of commands read from buffers (indirect arguments).
constexpr int32_t kGLBarrierKindDraw = 5;

// Gives the primitives of one instance for the frame statistics. The integer division drops an
// incomplete primitive at the end, and a quad counts as two triangles: 8 vertices give 8 / 4 * 2 =
// 4, and so do 9. A triangle strip of 5 vertices gives 3. A topology not listed counts as 0, so
// its draws still raise the draw call counter but add no primitives.
int32_t PrimitiveCount(int32_t topology, int32_t count)
{
    switch (topology)
    {
    case kPrimitiveTriangles:
        return count / 3;
    case kPrimitiveTriangleStrip:
        return count - 2;
    case kPrimitiveQuads:
        return count / 4 * 2;
    case kPrimitiveLines:
        return count / 2;
    case kPrimitiveLineStrip:
        return count - 1;
    case kPrimitivePoints:
        return count;
    default:
        return 0;
    }
}

// The cast is unchecked. It holds because CreateIndexBuffer and CreateVertexBuffer make nothing
// but GLDeviceBuffer objects; a buffer of another device must not be passed in.
GLDeviceBuffer* AsGLBuffer(DeviceBuffer* buffer)
{
    return static_cast<GLDeviceBuffer*>(buffer);
}

} // namespace

// ---- programs and values -----------------------------------------------------------------------

void OpenGLDevice::SetProgram(GLSLProgram* program)
{
    // A program that has no GL name, for instance because it did not link, is treated as no
    // program at all. The rest of the device can therefore test m_Program alone.
    m_Program = program && program->GetGLProgram() != 0 ? program : nullptr;
    if (m_Program)
        m_Program->MakeCurrent(m_Api);
    else
        m_Api.UseProgram(0, false);
    // A new program reads every built-in matrix afresh.
    m_Cache.matrixDirtyBits |= kGLMatrixWorldDirty | kGLMatrixViewDirty | kGLMatrixProjectionDirty;
}

void OpenGLDevice::SetGpuPrograms(DeviceProgram* const* programs, const void* const*,
                                  const uint8_t* const* constantData)
{
    // A GLSL program links every stage into one: the vertex stage's program
    // is the pass's, the other stages' records hold no code of their own.
    constexpr int32_t kVertexStage = 1;
    // A null program table unbinds the current program. SetProgram comes before the values are
    // applied, since ApplyValues below works on the program that is current.
    SetProgram(programs ? static_cast<GLSLProgram*>(programs[kVertexStage]) : nullptr);
    // The pass writes every value afresh: nothing of a draw's own stays.
    m_DrawValuesApplied = false;
    // The kept copy is emptied before the early returns, so a pass without values leaves size 0.
    // SetDrawParameterSheet reads that as nothing to restore and cannot bring back the values of
    // an earlier pass.
    m_PassValues.ResizeUninitialized(0);
    if (!m_Program || !constantData || !constantData[kVertexStage])
        return;
    // The stage's values lead with their byte count.
    uint32_t size = 0;
    // The count is copied out rather than read through a cast pointer, because the byte block
    // promises no alignment. It does not include its own four bytes: a count of 64 means the
    // values fill bytes 4 to 67.
    std::memcpy(&size, constantData[kVertexStage], 4);
    if (size == 0)
        return;
    const uint8_t* values = constantData[kVertexStage] + 4;
    // The copy lets SetDrawParameterSheet put the pass's values back after a draw that had its
    // own. The apply below reads the caller's bytes, so this pass gets its values even if the copy
    // could not be made.
    if (m_PassValues.ResizeUninitialized(size))
        std::memcpy(m_PassValues.data(), values, size);
    m_Program->ApplyValues(*this, m_Cache.constantBuffers, values);
}

// Lays one draw's own values over those of the pass. If draw A brings a sheet and draw B brings
// none, the call for B restores the pass's values and stops, so nothing of A is seen by B. This
// needs a call before each draw, also for draws without a sheet.
void OpenGLDevice::SetDrawParameterSheet(const DeviceParameterSheet* sheet)
{
    if (!m_Program)
        return;
    // The restore comes before the test for an empty sheet; the other way round, a draw without
    // values would inherit those of the draw before it.
    if (m_DrawValuesApplied)
    {
        // The previous draw's values go: the pass's come back first.
        m_DrawValuesApplied = false;
        if (m_PassValues.size() != 0)
            m_Program->ApplyValues(*this, m_Cache.constantBuffers, m_PassValues.data());
    }
    if (!sheet || sheet->byteSize == 0)
        return;
    ParameterSheet values(MemoryCategory::Temporary);
    // A malformed sheet is logged by the attach and applies nothing.
    if (!values.AttachFlat(sheet->GetValues(), sheet->byteSize) || values.GetEntryCount() == 0)
        return;
    ApplyProgramValues(values);
    // Set even when the program turned out to read none of the sheet's values; the cost is one
    // restore that was not needed.
    m_DrawValuesApplied = true;
}

void OpenGLDevice::DeleteGpuProgram(DeviceProgram* program)
{
    // The pointer is dropped before the base class deletes the program, or the next draw would
    // read a deleted object through m_Program.
    if (program && program == m_Program)
        m_Program = nullptr;
    GraphicsDevice::DeleteGpuProgram(program);
}

// Tells with 1 or 0 whether the program has the stage in a given slot. Vertex and fragment are
// present in every built program, the other stages are asked of the program, and an unknown slot
// gives 0.
uint8_t OpenGLDevice::GetProgramStageFlag(const GLSLProgram* program, int32_t index) const
{
    // A program from the binary cache has no shaders left: what it was built from tells.
    if (!program || !program->IsBuilt())
        return 0;
    switch (index)
    {
    case kGLSLSlotVertex:
    case kGLSLSlotFragment:
        return 1;
    case kGLSLSlotGeometry:
        return program->HasGeometry() ? 1 : 0;
    case kGLSLSlotHull:
        return program->HasHull() ? 1 : 0;
    case kGLSLSlotDomain:
        return program->HasDomain() ? 1 : 0;
    default:
        return 0;
    }
}

void OpenGLDevice::SetProgramDebugName(DeviceProgram* program, const char* text)
{
    // The stage test also guards the cast below: a record of another stage is not taken for a
    // GLSLProgram.
    if (!program || !text || program->stage != kProgramStageLinked)
        return;
    const GLuint name = static_cast<GLSLProgram*>(program)->GetGLProgram();
    if (name != 0)
        m_Api.SetObjectLabel(kGLLabelProgram, name, 0, text);
}

void OpenGLDevice::RegisterConstantBuffer(int32_t propertyId, int32_t byteSize, int32_t)
{
    // The size must fit in 16 bits because a built-in parameter names its buffer by one 32-bit
    // description, with the id in the low half and the size in the high half.
    // PrepareBuiltinMatrices takes it apart again to find the record.
    if (propertyId < 0 || byteSize <= 0 || byteSize > 0xFFFF)
        return;
    m_Cache.constantBuffers.Create(uint32_t(propertyId), uint32_t(byteSize), nullptr);
}

// Sends a sheet in two steps: the program's parameter list picks and packs what the program reads
// into m_PackedValues, then ApplyValues sets the uniforms and constant buffers from that block.
// The block is a member so that its storage can serve draw after draw.
void OpenGLDevice::ApplyProgramValues(const ParameterSheet& values)
{
    if (!m_Program)
        return;
    // The packing appends: start each draw's values afresh.
    m_PackedValues.ResizeUninitialized(0);
    m_Program->GetParameters().PrepareValues(values, m_PackedValues);
    if (m_PackedValues.size() == 0)
        return;
    m_Program->ApplyValues(*this, m_Cache.constantBuffers, m_PackedValues.data());
}

// Sends one uniform, or an array of them, to the program now in use, picking the GL function by
// shape and type. The data must be tightly packed with four bytes a component and no padding
// between elements.
void OpenGLDevice::SetUniformDirect(const void* data, GLint location, const ValueParameter& parameter,
                                    uint32_t byteSize)
{
    const GLFunctions& gl = m_Api.gl;
    const int32_t rows = std::max<int32_t>(parameter.rowCount, 1);
    const int32_t columns = std::max<int32_t>(parameter.columnCount, 1);
    const uint32_t count = uint32_t(parameter.GetElementCount());
    // Worked out in 64 bits so that a large array cannot wrap around and pass the size test. An
    // array of 4 three-component vectors (1 row, 3 columns) needs 4 * 1 * 3 * 4 = 48 bytes.
    const uint64_t needed = uint64_t(count) * uint32_t(rows) * uint32_t(columns) * 4;
    // GL takes a count and no byte size, so with too little data it would read past the end of the
    // caller's block. Too much data is harmless and gets a warning only.
    if (byteSize < needed)
    {
        LogMessage("A uniform was given less data than it holds; nothing was sent", 0, __FILE__, __LINE__,
                   kLogError);
        return;
    }
    if (byteSize > needed)
        LogMessage("A uniform was given more data than it holds; only its part was sent", 0, __FILE__, __LINE__,
                   kLogWarning);
    using FloatVector = void (*)(GLint, GLsizei, const GLfloat*);
    using IntVector = void (*)(GLint, GLsizei, const GLint*);
    using UnsignedVector = void (*)(GLint, GLsizei, const GLuint*);
    using Matrix = void (*)(GLint, GLsizei, GLboolean, const GLfloat*);
    const GLsizei n = GLsizei(count);
    // Matrices are sent as floats whatever the parameter's data type says.
    if (parameter.IsMatrix())
    {
        // Matrices by columns and rows (2 to 4 each).
        const Matrix matrices[3][3] = {
            {gl.glUniformMatrix2fv, gl.glUniformMatrix2x3fv, gl.glUniformMatrix2x4fv},
            {gl.glUniformMatrix3x2fv, gl.glUniformMatrix3fv, gl.glUniformMatrix3x4fv},
            {gl.glUniformMatrix4x2fv, gl.glUniformMatrix4x3fv, gl.glUniformMatrix4fv},
        };
        // GL names these functions columns first, and the table follows: 4 columns and 3 rows pick
        // matrices[2][1], glUniformMatrix4x3fv. The pointer is tested because the non-square forms
        // are not core in OpenGL ES before 3.0. The 0 for transpose means the data already lies
        // column by column.
        if (columns >= 2 && columns <= 4 && rows >= 2 && rows <= 4 && matrices[columns - 2][rows - 2])
            matrices[columns - 2][rows - 2](location, n, 0, static_cast<const GLfloat*>(data));
        return;
    }
    // The column count less one is the table index, so 3 columns pick the glUniform3 form. The
    // clamp keeps the index within the four entries.
    const int32_t components = std::clamp(columns, 1, 4) - 1;
    switch (parameter.dataType)
    {
    case kValueTypeFloat: {
        const FloatVector table[4] = {gl.glUniform1fv, gl.glUniform2fv, gl.glUniform3fv, gl.glUniform4fv};
        if (table[components])
            table[components](location, n, static_cast<const GLfloat*>(data));
        return;
    }
    // The unsigned forms are core from version 3.0 on, both desktop and embedded, so on an older
    // context the pointer may be null and nothing is sent.
    case kValueTypeUnsignedInt: {
        const UnsignedVector table[4] = {gl.glUniform1uiv, gl.glUniform2uiv, gl.glUniform3uiv, gl.glUniform4uiv};
        if (table[components])
            table[components](location, n, static_cast<const GLuint*>(data));
        return;
    }
    default: {
        // Integers and booleans.
        const IntVector table[4] = {gl.glUniform1iv, gl.glUniform2iv, gl.glUniform3iv, gl.glUniform4iv};
        if (table[components])
            table[components](location, n, static_cast<const GLint*>(data));
        return;
    }
    }
}

void OpenGLDevice::SetProgramTextures(int32_t, int32_t count, const DeviceTextureBinding* bindings)
{
    SetTextures(count, bindings);
}

// ---- buffers ------------------------------------------------------------------------------------

DeviceBuffer* OpenGLDevice::CreateIndexBuffer()
{
    auto* buffer = NewTagged<GLDeviceBuffer>(kGraphicsDeviceCategory, kDeviceBufferIndex);
    if (buffer)
        TrackResource(buffer);
    return buffer;
}

// As with index buffers, the new object has no GL buffer until its first fill. Being tracked as a
// device resource, it has to be destroyed through DeleteBuffer, which takes it off the list again.
DeviceBuffer* OpenGLDevice::CreateVertexBuffer()
{
    auto* buffer = NewTagged<GLDeviceBuffer>(kGraphicsDeviceCategory, kDeviceBufferVertex);
    if (buffer)
        TrackResource(buffer);
    return buffer;
}

void OpenGLDevice::UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t offset, int32_t size, const void* bytes,
                                int32_t flags)
{
    if (!buffer)
        return;
    // A write at offset 0 is a full fill that also sets the usage mode and the extra flags. At
    // other offsets only the bytes are written, and usage and flags are ignored.
    if (offset == 0)
        AsGLBuffer(buffer)->SetData(usage, flags, size, bytes);
    else
        AsGLBuffer(buffer)->UpdateRange(offset, size, bytes);
}

void* OpenGLDevice::LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size)
{
    return buffer ? AsGLBuffer(buffer)->Lock(offset, size) : nullptr;
}

void OpenGLDevice::UnlockBuffer(DeviceBuffer* buffer, int32_t writtenSize)
{
    if (buffer)
        AsGLBuffer(buffer)->Unlock(writtenSize);
}

void OpenGLDevice::DeleteBuffer(DeviceBuffer* buffer)
{
    if (!buffer)
        return;
    // Untracked first, so that the resource list never holds a pointer to a deleted buffer.
    UntrackResource(buffer);
    DeleteTagged(AsGLBuffer(buffer), kGraphicsDeviceCategory);
}

// Gives 0 for a null buffer, which GL reads as no buffer; SetUpVertexArrays leaves out a channel
// whose name is 0.
GLuint OpenGLDevice::GetNativeBuffer(const DeviceBuffer* buffer) const
{
    return buffer ? static_cast<const GLDeviceBuffer*>(buffer)->GetName() : 0;
}

// The channel records are copied, so the caller's layout need not outlive the call. The result is
// null when the allocation fails, and is freed with DeleteVertexLayout.
GLVertexLayout* OpenGLDevice::CreateVertexLayout(const VertexChannelLayout& channels)
{
    auto* layout = NewTagged<GLVertexLayout>(kGraphicsDeviceCategory);
    if (layout)
        layout->layout = channels;
    return layout;
}

void OpenGLDevice::DeleteVertexLayout(GLVertexLayout* layout)
{
    DeleteTagged(layout, kGraphicsDeviceCategory);
}

// ---- vertex input -------------------------------------------------------------------------------

void OpenGLDevice::SetVertexAttribute(int32_t index, int32_t format, GLuint buffer, int32_t dimension, GLsizei stride,
                                      uintptr_t offset, uint32_t& enabled)
{
    // The smaller of what the context offers and what the device keeps state for.
    const int32_t limit = std::min(m_Api.GetCaps().vertexAttributes, kGLVertexAttributes);
    if (index < 0 || index >= limit)
    {
        LogFormat("Vertex attribute %d is beyond the %d attributes of this context and is left out\n", int(index),
                  int(limit));
        return;
    }
    // The bit is set only for an index within the limit, and it is what saves the attribute from
    // being disabled at the end of SetUpVertexArrays. Index 3 sets 0x8.
    enabled |= 1u << index;
    const int32_t kind = format == kVertexFormatInteger ? 2 : format == kVertexFormatColor ? 1 : 0;
    m_Api.SetVertexAttribute(GLuint(index), buffer, kind, dimension, format, stride, offset);
}

// Points the vertex attributes at the streams for one draw. Attributes are numbered by the set
// bits of the channel mask, not by channel: a mask of 0b1011 puts channels 0, 1 and 3 on
// attributes 0, 1 and 2. Returns the mask of the attributes that were set up.
uint32_t OpenGLDevice::SetUpVertexArrays(uint32_t channelMask, const VertexChannelLayout& layout,
                                         const GLDrawStream* streams, int32_t baseVertex, int32_t streamCount,
                                         uint32_t largestVertexCount)
{
    uint32_t enabled = 0;
    int32_t attribute = 0;
    uint32_t remaining = channelMask;
    for (int32_t channel = 0; channel < kVertexChannelCount && remaining; ++channel)
    {
        const uint32_t bit = 1u << channel;
        if (!(remaining & bit))
            continue;
        remaining &= ~bit;
        // The number is taken before the tests that may skip the channel. A channel without data
        // thus still uses up its attribute; otherwise all later ones would move down and the
        // program would read the wrong channels.
        const int32_t index = attribute++;
        const VertexChannelLayout::Channel& record = layout.channels[channel];
        // A stream number below streamCount is one of the caller's streams, one equal to it means
        // the device's default stream, and anything above is out of range and skipped.
        if (record.dimension == 0 || record.stream > streamCount)
            continue;
        GLuint buffer = 0;
        GLsizei stride = 0;
        uintptr_t start = 0;
        if (record.stream == streamCount)
        {
            // The device's own stream stands in for a channel the streams lack.
            if (largestVertexCount == 0)
                continue;
            // Channels 1 and 7 read the default stream of slot 1, the others that of slot 0.
            const int32_t slot = channel == 1 || channel == 7 ? 1 : 0;
            // The stream is asked for with the largest vertex count of the draw, so that it
            // reaches the last vertex. The count is capped before the cast so that it cannot turn
            // negative.
            const VertexBufferStream stream = GetDefaultStream(slot, int32_t(std::min<uint32_t>(largestVertexCount, INT32_MAX)));
            if (!stream.buffer)
                continue;
            buffer = GetNativeBuffer(stream.buffer);
            stride = stream.stride;
        }
        else
        {
            const GLDrawStream& stream = streams[record.stream];
            if (!stream.buffer)
                continue;
            buffer = GetNativeBuffer(stream.buffer);
            stride = stream.stride;
            start = stream.offset;
        }
        if (buffer == 0)
            continue;
        const int32_t dimension = record.format == kVertexFormatColor ? 4 : record.dimension;
        // With a stream offset of 256, a stride of 32, a base vertex of 10 and a channel offset of
        // 12, the attribute starts at 256 + 320 + 12 = 588. The product is taken in 64 bits, so a
        // large base vertex does not overflow.
        const uintptr_t offset = start + uintptr_t(int64_t(stride) * baseVertex) + record.offset;
        SetVertexAttribute(index, record.format, buffer, dimension, stride, offset, enabled);
    }
    const int32_t limit = std::min(m_Api.GetCaps().vertexAttributes, kGLVertexAttributes);
    // Arrays an earlier draw left enabled are switched off, since they may still point at buffers
    // too short for this draw. The loop begins at 1, so attribute 0 keeps its state.
    for (int32_t index = 1; index < limit; ++index)
        if (!(enabled & (1u << index)))
            m_Api.DisableVertexAttribArray(GLuint(index));
    return enabled;
}

// ---- the before-draw step -----------------------------------------------------------------------

void OpenGLDevice::PrepareBuiltinMatrices()
{
    // 1.
    if (GLFramebufferManager* framebuffers = Framebuffers())
        framebuffers->ApplyPendingTarget();
    const Matrix4x4& worldView = GetCombinedMatrix();

    // 2.
    const uint32_t dirty = m_Cache.matrixDirtyBits;
    // Without a program the dirty bits are still cleared below. Nothing is lost, as SetProgram
    // raises all three again.
    if (m_Program && dirty)
    {
        const BuiltinProgramParameterBlock& builtins = m_Program->GetParameters().GetBuiltinParameters();
        const Matrix4x4& world = GetWorldMatrix();
        Matrix4x4 matrices[6];
        bool wanted[6] = {};
        const uint32_t worldOrView = kGLMatrixWorldDirty | kGLMatrixViewDirty;
        // The slots are: 0 projection times world-view, 1 world-view, 2 its transposed inverse, 3
        // its inverse, 4 world, 5 inverse world. If only the view changed, slots 0 to 3 are
        // renewed while 4 and 5 keep what the program already holds.
        wanted[0] = (dirty & (worldOrView | kGLMatrixProjectionDirty)) != 0;
        wanted[1] = wanted[2] = wanted[3] = (dirty & worldOrView) != 0;
        wanted[4] = wanted[5] = (dirty & kGLMatrixWorldDirty) != 0;
        // Only what the program reads is computed: a shadow caster reads the
        // combined matrix alone, and the inverses are the costly part.
        for (int slot = 0; slot < 6; ++slot)
            wanted[slot] = wanted[slot] && builtins.entries[slot].index >= 0;
        if (wanted[0])
            Matrix4x4::MultiplySimd(GetDeviceProjectionMatrix(), worldView, matrices[0]);
        if (wanted[1])
            matrices[1] = worldView;
        if (wanted[2] || wanted[3])
        {
            Matrix4x4 inverse;
            // A matrix that cannot be inverted, such as one with a zero scale, gives the identity
            // instead of undefined values.
            if (!worldView.Invert(inverse))
                inverse.SetIdentity();
            matrices[3] = inverse;
            // The transposed inverse, built from the rows of the inverse.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    matrices[2].Get(r, c) = inverse.Get(c, r);
        }
        if (wanted[4])
            matrices[4] = world;
        // The inversion runs only when the slot is wanted, because the test stops at the first
        // false operand.
        if (wanted[5] && !world.Invert(matrices[5]))
            matrices[5].SetIdentity();
        for (int slot = 0; slot < 6; ++slot)
        {
            const BuiltinProgramParameter& entry = builtins.entries[slot];
            if (!wanted[slot])
                continue;
            const float* values = &matrices[slot][0];
            // A description means the matrix lives in a constant buffer: 0x00400003 is buffer 3
            // with 64 bytes. Otherwise it is a plain uniform, declared either as an array of four
            // vectors or as a real matrix, and the flag tells which; GL rejects a call that does
            // not match the declaration.
            if (entry.bufferDescription != 0)
            {
                const uint32_t description = uint32_t(entry.bufferDescription);
                const int32_t record =
                    m_Cache.constantBuffers.Find(description & 0xFFFF, -1, description >> 16);
                // The index is the matrix's place within the buffer here, not a uniform location.
                // 64 is the byte size of 16 floats. A buffer that was never registered is passed
                // over.
                if (record >= 0)
                    m_Cache.constantBuffers.SetValue(record, uint32_t(entry.index), values, 64);
            }
            else if (entry.flags & kValueParameterBuiltinFlag)
                m_Api.gl.glUniform4fv(entry.index, 4, values);
            else
                m_Api.gl.glUniformMatrix4fv(entry.index, 1, 0, values);
        }
    }

    // 3.
    m_Cache.matrixDirtyBits &= ~(kGLMatrixWorldDirty | kGLMatrixViewDirty | kGLMatrixProjectionDirty);
    // Has to follow the matrices written above and precede the draw, so that the draw sees this
    // step's values.
    m_Cache.constantBuffers.Commit();

    // 4. The random-write slots again (a dispatch may have bound others),
    // then the barriers they leave pending.
    if (m_Api.GetCaps().compute)
    {
        BindRandomWriteTargets();
        IssuePendingBarriers();
    }
}

// ---- draws --------------------------------------------------------------------------------------

DeviceVertexDeclaration* OpenGLDevice::GetVertexDeclaration(const VertexChannelLayout& layout)
{
    // The raw bytes of the layout are the key, so two layouts share a declaration exactly when
    // they agree byte for byte.
    std::array<uint8_t, sizeof(VertexChannelLayout)> key;
    std::memcpy(key.data(), &layout, sizeof(layout));
    std::lock_guard<std::mutex> lock(m_DeclarationLock);
    // The lookup adds an empty entry for a new key, which is filled at once. Both happen under the
    // lock, so two threads asking for the same layout get the same declaration.
    std::unique_ptr<VertexChannelLayout>& held = m_Declarations[key];
    if (!held)
        held = std::make_unique<VertexChannelLayout>(layout);
    // The handle is the address of the held copy. It stays valid while the map grows, because the
    // map owns a pointer to the copy and not the copy itself.
    return reinterpret_cast<DeviceVertexDeclaration*>(held.get());
}

void OpenGLDevice::DrawBuffers(DeviceBuffer* const* vertexBuffers, int32_t streamCount,
                               const DeviceVertexStream* streams, int32_t rangeCount, const DeviceDrawRange* ranges,
                               const VertexChannelLayout* layout, int32_t)
{
    if (!layout)
        return;
    // An index buffer among the buffers is the draw's index buffer; the
    // others are its vertex streams, in order.
    GLDeviceBuffer* indexBuffer = nullptr;
    GLDrawStream local[kVertexChannelCount] = {};
    int32_t count = 0;
    for (int32_t i = 0; i < streamCount && vertexBuffers; ++i)
    {
        DeviceBuffer* buffer = vertexBuffers[i];
        if (buffer && buffer->kind == kDeviceBufferIndex)
        {
            indexBuffer = AsGLBuffer(buffer);
            continue;
        }
        if (count >= kVertexChannelCount)
            break;
        // Stride and offset come from the buffer's place in the caller's list, while the stream
        // number counts vertex buffers only. For vertex, index, vertex the streams are entries 0
        // and 2, numbered 0 and 1. A null buffer keeps its number, so the ones after it do not
        // shift.
        local[count++] = {buffer, streams ? streams[i].stride : 0, streams ? streams[i].offset : 0};
    }
    // The program tells which channels it reads. With none set, every channel the layout fills is
    // fed.
    uint32_t mask = m_Program ? m_Program->GetVertexInputMask() : 0;
    if (!m_Program)
        for (int32_t channel = 0; channel < kVertexChannelCount; ++channel)
            if (layout->channels[channel].dimension != 0)
                mask |= 1u << channel;
    DrawBuffers(indexBuffer, local, count, ranges, rangeCount, layout, mask);
}

void OpenGLDevice::DrawBuffers(GLDeviceBuffer* indexBuffer, const GLDrawStream* streams, int32_t streamCount,
                               const DeviceDrawRange* ranges, int32_t rangeCount, const VertexChannelLayout* layout,
                               uint32_t channelMask)
{
    // 1.
    if (!layout)
        return;
    uint32_t largest = 0;
    for (int32_t r = 0; r < rangeCount; ++r)
        largest = std::max(largest, uint32_t(ranges[r].vertexCount));

    // 2.
    const GLCaps& caps = m_Api.GetCaps();
    const bool baseVertexDraws = caps.baseVertexDraws;
    bool arraysSet = false;
    int32_t setBaseVertex = 0;
    // When the draw call itself can take a base vertex, one setup with base 0 serves all ranges.
    if (baseVertexDraws)
    {
        SetUpVertexArrays(channelMask, *layout, streams, 0, streamCount, largest);
        arraysSet = true;
    }

    // 3.
    PrepareBuiltinMatrices();

    // 4. and 5.
    const bool statistics = IsFrameStatsEnabled();
    GraphicsFrameStats& stats = GetCurrentFrameStats();
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        const DeviceDrawRange& range = ranges[r];
        // Otherwise the base vertex goes into the attribute offsets, and the arrays are set again
        // only when it changes: ranges with bases 0, 0 and 100 need two setups.
        if (!baseVertexDraws && (!arraysSet || range.baseVertex != setBaseVertex))
        {
            SetUpVertexArrays(channelMask, *layout, streams, range.baseVertex, streamCount, largest);
            arraysSet = true;
            setBaseVertex = range.baseVertex;
        }
        if (m_Program && m_Program->HasGeometry() && m_Program->GetGeometryTopology() != range.topology)
            LogMessageOnce(String(kTopologyMismatch), kLogOnceError, nullptr);
        // The program decides the point size only while this state is on, so it is enabled for
        // point draws and switched off again right after.
        const bool points = range.topology == kPrimitivePoints && caps.pointSizeState;
        if (points)
            m_Api.Enable(kGLCapProgramPointSize);
        // An instance count of 0 means a plain draw of one instance.
        const GLsizei instances = range.instanceCount == 0 ? 1 : range.instanceCount;
        if (indexBuffer)
        {
            m_Api.BindElementArrayBuffer(indexBuffer->GetName());
            m_Api.DrawElements(range.topology, uintptr_t(uint32_t(range.firstIndex)), range.indexCount,
                               baseVertexDraws ? range.baseVertex : 0, instances);
        }
        else
            m_Api.DrawArrays(range.topology, range.firstVertex, range.vertexCount, instances);
        if (points)
            m_Api.Disable(kGLCapProgramPointSize);
        if (statistics)
        {
            // 300 indices as triangles with 10 instances give 10 * 100 = 1000 primitives. The
            // product is taken in 64 bits before it is narrowed to the counter.
            const int64_t primitives =
                int64_t(instances) * PrimitiveCount(range.topology, indexBuffer ? range.indexCount : range.vertexCount);
            stats.counterBlock[kGLStatsPrimitives] += int32_t(primitives);
            stats.counterBlock[kGLStatsTriangles] += int32_t(primitives);
            stats.counterBlock[kGLStatsVertices] += int32_t(int64_t(instances) * range.vertexCount);
            stats.counterBlock[kGLStatsDrawCalls] += 1;
            // One call counts as one batch however many ranges it draws, and as none when it has
            // no ranges.
            if (r == 0)
                stats.counterBlock[kGLStatsBatches] += 1;
        }
    }

    // 6.
    if (indexBuffer && indexBuffer->GetGLBuffer())
        indexBuffer->GetGLBuffer()->MarkUsed();
    m_Cache.constantBuffers.MarkUsed();
    // The vertex buffers are marked after the draws that read them. An empty stream, or a buffer
    // that was never filled and has no GL buffer, is passed over.
    for (int32_t s = 0; s < streamCount; ++s)
        if (streams[s].buffer)
            if (GLBuffer* buffer = AsGLBuffer(streams[s].buffer)->GetGLBuffer())
                buffer->MarkUsed();
}

// Sets up no vertex attributes and counts no statistics: the draw reads whatever arrays are in
// place when it is called.
void OpenGLDevice::DrawIndexed(int32_t topology, GLDeviceBuffer* indexBuffer, int32_t indexCount,
                               int32_t instanceCount, int32_t firstIndex)
{
    if (!indexBuffer)
        return;
    PrepareBuiltinMatrices();
    m_Api.BindElementArrayBuffer(indexBuffer->GetName());
    // The first index becomes a byte offset at two bytes an index: index 6 starts at byte 12. The
    // cast to unsigned before widening keeps the sign bit from spreading into the upper half.
    m_Api.DrawElements(topology, uintptr_t(uint32_t(firstIndex)) * 2, indexCount, 0,
                       instanceCount == 0 ? 1 : instanceCount);
    if (indexBuffer->GetGLBuffer())
        indexBuffer->GetGLBuffer()->MarkUsed();
}

void OpenGLDevice::DrawIndirect(int32_t topology, GLuint argumentBuffer, uint32_t offset)
{
    // The draw reads its arguments from a buffer a shader may have written, so that barrier kind
    // is added first. PrepareBuiltinMatrices issues the pending barriers, which is why it must
    // come second.
    SetRelevantBarrierBits(GetRelevantBarrierBits() | GetGLBarrierBits(kGLBarrierKindDraw));
    PrepareBuiltinMatrices();
    m_Api.DrawArraysIndirect(topology, argumentBuffer, offset);
}

void OpenGLDevice::DrawIndexedIndirect(int32_t topology, GLDeviceBuffer* indexBuffer, GLuint argumentBuffer,
                                       uint32_t offset)
{
    if (!indexBuffer)
        return;
    SetRelevantBarrierBits(GetRelevantBarrierBits() | GetGLBarrierBits(kGLBarrierKindDraw));
    PrepareBuiltinMatrices();
    m_Api.BindElementArrayBuffer(indexBuffer->GetName());
    m_Api.DrawElementsIndirect(topology, argumentBuffer, offset);
    if (indexBuffer->GetGLBuffer())
        indexBuffer->GetGLBuffer()->MarkUsed();
}

void OpenGLDevice::DisableAllVertexArrays()
{
    const int32_t limit = std::min(m_Api.GetCaps().vertexAttributes, kGLVertexAttributes);
    // Starts at 0, unlike the loop in SetUpVertexArrays, because a procedural draw reads no array
    // at all.
    for (int32_t index = 0; index < limit; ++index)
        m_Api.DisableVertexAttribArray(GLuint(index));
}

// Draws without vertex buffers; the program makes its vertices from the vertex number. An instance
// count below 1 draws one instance.
void OpenGLDevice::DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    if (vertexCount <= 0)
        return;
    // Arrays left enabled by an earlier draw would be read past their ends.
    DisableAllVertexArrays();
    PrepareBuiltinMatrices();
    const bool points = topology == kPrimitivePoints && m_Api.GetCaps().pointSizeState;
    if (points)
        m_Api.Enable(kGLCapProgramPointSize);
    m_Api.DrawArrays(topology, 0, vertexCount, instanceCount < 1 ? 1 : instanceCount);
    if (points)
        m_Api.Disable(kGLCapProgramPointSize);
    m_Cache.constantBuffers.MarkUsed();
}

void OpenGLDevice::DrawProceduralIndirect(int32_t topology, int32_t argumentBuffer, int32_t byteOffset)
{
    const GLuint buffer = GetNativeComputeBuffer(argumentBuffer);
    // The handle must lead to a GL buffer, the offset is checked before its cast to unsigned, and
    // the context must support indirect draws; otherwise nothing is drawn and no state is touched.
    if (buffer == 0 || byteOffset < 0 || !m_Api.GetCaps().drawIndirect)
        return;
    DisableAllVertexArrays();
    DrawIndirect(topology, buffer, uint32_t(byteOffset));
    m_Cache.constantBuffers.MarkUsed();
}
