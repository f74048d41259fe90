/*
 * Turns the finished batches of a canvas build into one vertex buffer and one 16-bit index buffer.
 * CanvasScheduleGeometry ends the previous job, sizes the buffers, moves the build result from the
 * batch state into a job record, and hands that to the device or runs it on the spot. The job
 * waits for the batch fence, then converts each enabled range's vertices with its matrix and
 * colour and rebases its indices. Buffers sit in reference-counted holders, so one that draws
 * still use is replaced instead of overwritten.
 */
#include "ui/canvas/CanvasVertexOutput.h"

#include "app/GlobalJobQueue.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/vertex/VertexLayouts.h"
#include "math/Color.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

CanvasBufferHolder::~CanvasBufferHolder()
{
    if (buffer)
    {
        // The lookup may give no device; the buffer is then left alone, as there is nothing to
        // delete it through.
        if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
            device->DeleteBuffer(buffer);
    }
}

namespace
{
// Component formats of the source channels.
constexpr uint8_t kFormatFloat = 0;
constexpr uint8_t kFormatUNorm8 = 2;

// Channel numbers double as bit positions in kCanvasOutputChannels: bits 0 to 4 give 0x1f and bit
// 7 gives 0x80, together 0x9f.
constexpr int kChannelPosition = 0;
constexpr int kChannelNormal = 1;
constexpr int kChannelColor = 2;
constexpr int kChannelUV0 = 3;
constexpr int kChannelUV1 = 4;
constexpr int kChannelTangent = 7;

CanvasBufferHolder* MakeHolder(DeviceBuffer* buffer)
{
    auto* holder = NewTagged<CanvasBufferHolder>(kCanvasBufferHolderCategory);
    holder->buffer = buffer;
    return holder;
}

// Takes the pointer by reference and nulls it, so releasing twice does nothing the second time.
void ReleaseHolder(DrawExtraBuffer*& holder)
{
    if (holder)
        ReleaseDrawExtraBuffer(holder);
    holder = nullptr;
}

// A holder the canvas alone holds is reused; one that draws still share is
// left to them and a new buffer of the same kind takes its place.
void EnsureBuffer(GraphicsDevice& device, DrawExtraBuffer*& holder, bool vertex, int32_t bytes)
{
    // A count of 1 means the canvas is the sole holder. With one draw sharing it the count is 2;
    // the canvas then drops its reference and the draw keeps the old buffer alive.
    if (!holder || holder->refCount.load(std::memory_order_acquire) != 1)
    {
        ReleaseHolder(holder);
        holder = MakeHolder(vertex ? device.CreateVertexBuffer() : device.CreateIndexBuffer());
    }
    // Buffers only grow: one of 6000 bytes asked for 4000 stays as it is. No source data is
    // passed, because the geometry job writes the contents later.
    if (holder->buffer && holder->buffer->size < bytes)
        device.UpdateBuffer(holder->buffer, 1, 0, bytes, nullptr, 0);
}

// Where one source channel is read, or null when the mesh lacks it in the
// form the conversion expects (a script may give any format or dimension).
struct Source
{
    const uint8_t* pointer;
    uint32_t stride;
};

// A channel of dimension 0 is a normal case and gives null without raising the flag; a wrong
// format or too few components gives null and raises it. The flag is never cleared here, so one
// variable can gather the outcome of several calls. Extra components are accepted: a
// four-component position is read as its first three.
Source ChannelSource(const VertexData& data, int channel, uint8_t format, uint8_t minimumDimension, bool& unreadable)
{
    const VertexData::Channel& c = data.GetChannel(channel);
    if (c.dimension == 0)
        return {nullptr, 0};
    if (c.format != format || c.dimension < minimumDimension)
    {
        unreadable = true;
        return {nullptr, 0};
    }
    const VertexData::StridedPointer p = data.GetChannelPointer(channel);
    return {p.pointer, p.stride};
}

// Every byte value as a fraction, plain and through the sRGB decoding curve.
struct ByteTables
{
    float plain[256];
    float linear[256];
    ByteTables()
    {
        for (int i = 0; i < 256; ++i)
        {
            plain[i] = float(i) / kCanvasByteScale;
            linear[i] = SrgbToLinear(plain[i]);
        }
    }
};

// Built on first use; initialisation of a function-local static is thread-safe, so geometry jobs
// may get here at the same time.
const ByteTables& GetByteTables()
{
    static const ByteTables s_Tables;
    return s_Tables;
}

// Clamps before the cast, since converting a float outside the byte range is undefined; the added
// constant makes the truncating cast round.
inline uint8_t ToByte(float value)
{
    value = std::min(std::max(value, 0.0f), kCanvasUnit);
    return uint8_t(value * kCanvasByteScale + kCanvasRounding);
}

// Everything that stays constant over one range: m places positions, q turns normals and tangents,
// and the four factors tint the colours. A source with a null pointer makes the loop use that
// channel's default.
struct Kernel
{
    Matrix4x4 m;
    float q[9];
    float red, green, blue, alpha;
    Source position, normal, color, uv0, uv1, tangent;
    bool floatColor;
};

// q is a column-major 3x3 without translation. out must not overlap v, because out[0] is written
// while v is still needed for the other two.
inline void Transform3(const float* q, const float* v, float* out)
{
    out[0] = q[0] * v[0] + q[3] * v[1] + q[6] * v[2];
    out[1] = q[1] * v[0] + q[4] * v[1] + q[7] * v[2];
    out[2] = q[2] * v[0] + q[5] * v[1] + q[8] * v[2];
}

// The four kernels: the colour space and the byte order are template
// arguments, so no vertex tests them.
template <bool Linear, bool SwapRedBlue>
void ConvertKernel(const Kernel& k, uint32_t first, uint32_t count, UiMeshVertex* out)
{
    const ByteTables& tables = GetByteTables();
    const float* table = Linear ? tables.linear : tables.plain;
    // Only the tint changes sides; the mesh's colour bytes keep their stored order. With swapping,
    // byte 0 is multiplied by the tint's blue and byte 2 by its red.
    const float r = SwapRedBlue ? k.blue : k.red;
    const float b = SwapRedBlue ? k.red : k.blue;
    // Absent channels give the same output for every vertex.
    static const float kDefaultNormal[3] = {0.0f, 0.0f, kCanvasUnplaced};
    static const float kDefaultTangent[4] = {kCanvasUnit, 0.0f, 0.0f, kCanvasUnplaced};
    float fixedNormal[3];
    float fixedTangent[4];
    Transform3(k.q, kDefaultNormal, fixedNormal);
    Transform3(k.q, kDefaultTangent, fixedTangent);
    // Transform3 fills three components; the fourth passes through unrotated, just as it does for
    // tangents read from the mesh.
    fixedTangent[3] = kDefaultTangent[3];
    const float* m = k.m.m_Data;
    for (uint32_t i = 0; i < count; ++i)
    {
        // s counts in the mesh and i in the output: with first = 40, out[0] comes from mesh vertex
        // 40. Attributes are read with memcpy because stride and offset need not suit float
        // alignment.
        const uint32_t s = first + i;
        UiMeshVertex& v = out[i];
        float p[3] = {0.0f, 0.0f, 0.0f};
        if (k.position.pointer)
            std::memcpy(p, k.position.pointer + size_t(s) * k.position.stride, sizeof(p));
        // Without a position channel p stays zero, and every vertex lands on the matrix's
        // translation.
        v.position.x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
        v.position.y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
        v.position.z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];

        if (k.normal.pointer)
        {
            float n[3];
            std::memcpy(n, k.normal.pointer + size_t(s) * k.normal.stride, sizeof(n));
            Transform3(k.q, n, &v.normal.x);
        }
        else
            v.normal = Vector3(fixedNormal[0], fixedNormal[1], fixedNormal[2]);

        // White by default, so a mesh without colours shows the plain tint.
        uint8_t c[4] = {255, 255, 255, 255};
        if (k.color.pointer)
        {
            const uint8_t* at = k.color.pointer + size_t(s) * k.color.stride;
            if (k.floatColor)
            {
                // Float colours are reduced to bytes first so that the same 256-entry tables serve
                // both formats; values outside the range are clamped before the tint is applied.
                float f[4];
                std::memcpy(f, at, sizeof(f));
                for (int j = 0; j < 4; ++j)
                    c[j] = ToByte(f[j]);
            }
            else
                std::memcpy(c, at, 4);
        }
        const float cr = table[c[0]];
        const float cg = table[c[1]];
        const float cb = table[c[2]];
        // Alpha is not sRGB-encoded, so it uses the plain table in both colour spaces.
        const float ca = tables.plain[c[3]];
        v.color = PackedColor(ToByte(cr * r), ToByte(cg * k.green), ToByte(cb * b), ToByte(ca * k.alpha));

        float u[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (k.uv0.pointer)
            std::memcpy(u, k.uv0.pointer + size_t(s) * k.uv0.stride, 2 * sizeof(float));
        if (k.uv1.pointer)
            std::memcpy(u + 2, k.uv1.pointer + size_t(s) * k.uv1.stride, 2 * sizeof(float));
        v.uv0 = Vector2(u[0], u[1]);
        v.uv1 = Vector2(u[2], u[3]);

        if (k.tangent.pointer)
        {
            float t[4];
            std::memcpy(t, k.tangent.pointer + size_t(s) * k.tangent.stride, sizeof(t));
            Transform3(k.q, t, v.tangent);
            v.tangent[3] = t[3];
        }
        else
            std::memcpy(v.tangent, fixedTangent, sizeof(fixedTangent));
    }
}

// Takes the upper 3x3 divided by the length of its first column, which removes a uniform scale: a
// scale of 2 has first column (2, 0, 0), length 2 and factor 0.5, giving the identity. One factor
// serves all three columns, so scale differences between axes remain.
void NormalMatrix(const Matrix4x4& m, float* q)
{
    const float length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    // A zero-scale matrix keeps its (zero) part undivided.
    const float scale = length > kCanvasNormalScaleTolerance ? 1.0f / length : 1.0f;
    q[0] = m[0] * scale;
    q[1] = m[1] * scale;
    q[2] = m[2] * scale;
    q[3] = m[4] * scale;
    q[4] = m[5] * scale;
    q[5] = m[6] * scale;
    q[6] = m[8] * scale;
    q[7] = m[9] * scale;
    q[8] = m[10] * scale;
}
} // namespace

// Writes exactly range.vertexCount records whatever it returns, so the caller can advance its
// position either way. False can also mean that the vertices were written with defaults in place
// of an unreadable channel.
bool CanvasConvertVertices(const CanvasVertexRange& range, UiMeshVertex* out, uint32_t firstOutput, bool linear,
                           bool swapRedBlue)
{
    UiMeshVertex* target = out + firstOutput;
    const VertexData& data = range.meshData->vertexData;
    // Summed in 64 bits, as a 32-bit sum could wrap and pass: 4294967295 + 2 would become 1.
    if (uint64_t(range.firstVertex) + range.vertexCount > data.GetVertexCount())
    {
        // The section claims vertices the mesh does not hold.
        std::memset(static_cast<void*>(target), 0, sizeof(UiMeshVertex) * range.vertexCount);
        // The zeroed vertices coincide, so the range's triangles have no area and draw nothing.
        return false;
    }
    Kernel k;
    k.m = range.matrix;
    NormalMatrix(range.matrix, k.q);
    k.red = range.color.x;
    k.green = range.color.y;
    k.blue = range.color.z;
    k.alpha = range.color.w;
    bool unreadable = false;
    k.position = ChannelSource(data, kChannelPosition, kFormatFloat, 3, unreadable);
    k.normal = ChannelSource(data, kChannelNormal, kFormatFloat, 3, unreadable);
    const VertexData::Channel& color = data.GetChannel(kChannelColor);
    // Any format other than float is requested as 8-bit, so a third format fails in ChannelSource
    // and is reported as unreadable.
    k.floatColor = color.format == kFormatFloat;
    k.color = ChannelSource(data, kChannelColor, k.floatColor ? kFormatFloat : kFormatUNorm8, 4, unreadable);
    k.uv0 = ChannelSource(data, kChannelUV0, kFormatFloat, 2, unreadable);
    k.uv1 = ChannelSource(data, kChannelUV1, kFormatFloat, 2, unreadable);
    k.tangent = ChannelSource(data, kChannelTangent, kFormatFloat, 4, unreadable);
    if (linear)
    {
        if (swapRedBlue)
            ConvertKernel<true, true>(k, range.firstVertex, range.vertexCount, target);
        else
            ConvertKernel<true, false>(k, range.firstVertex, range.vertexCount, target);
    }
    else
    {
        if (swapRedBlue)
            ConvertKernel<false, true>(k, range.firstVertex, range.vertexCount, target);
        else
            ConvertKernel<false, false>(k, range.firstVertex, range.vertexCount, target);
    }
    return !unreadable;
}

// v and k are the running write positions. Skipped ranges take no space, so both arrays must hold
// at least the sums over the enabled ranges that have a mesh.
void CanvasWriteRanges(const CanvasBuildResult& result, UiMeshVertex* vertices, uint16_t* indices, bool linear,
                       bool swapRedBlue, InstanceId* unreadableElement)
{
    uint32_t v = 0;
    uint32_t k = 0;
    for (const CanvasVertexRange& range : result.vertexRanges)
    {
        if (!range.enabled || !range.meshData)
            continue;
        // The conversion must stay first in this condition, or the short circuit would skip
        // writing vertices. Only the first failing owner is recorded; an id already there is kept.
        if (!CanvasConvertVertices(range, vertices, v, linear, swapRedBlue) && unreadableElement &&
            *unreadableElement == 0)
            *unreadableElement = range.ownerId;
        const DynamicArray<uint8_t>& source = range.meshData->indexData;
        const bool inside = uint64_t(range.firstIndexByte) + uint64_t(range.indexCount) * 2 <= source.size();
        // Moves a mesh index to its output position, counted from the range's base vertex. With v
        // = 100, baseVertex = 60 and firstVertex = 20 the rebase is 20, so index 22 becomes 42,
        // and 60 + 42 = 102 is the range's third vertex. A negative difference wraps, which the
        // cut to 16 bits undoes as long as the final index fits.
        const uint32_t rebase = v - range.baseVertex - range.firstVertex;
        for (uint32_t j = 0; j < range.indexCount; ++j)
        {
            // When the index bytes run past the mesh's data, every index names the range's first
            // vertex and the triangles collapse.
            uint16_t index = uint16_t(range.firstVertex);
            if (inside)
                std::memcpy(&index, source.data() + range.firstIndexByte + 2 * j, 2);
            indices[k + j] = uint16_t(rebase + index);
        }
        v += range.vertexCount;
        k += range.indexCount;
    }
}

void CanvasWriteGeometry(void* data)
{
    auto* job = static_cast<CanvasGeometryJob*>(data);
    // The ranges may be read only after the batch chain has finished filling them.
    WaitForJobGroup(job->fence);
    // A buffer that could not be mapped leaves its pointer null; nothing is written then, but the
    // records below are still freed.
    if (job->output.vertexData && job->output.indexData && job->result)
        CanvasWriteRanges(*job->result, static_cast<UiMeshVertex*>(job->output.vertexData),
                          static_cast<uint16_t*>(job->output.indexData), job->linear, job->swapRedBlue,
                          job->unreadableElement);
    // Frame memory: nothing else reads the records once the vertices are written.
    FreeCanvasBuildResult(job->result);
    // The record was made with placement new, so its destructor is called by hand before the raw
    // memory goes back. The job pointer is dead to callers from here on.
    job->~CanvasGeometryJob();
    FreeTagged(job, kCanvasRecordCategory);
}

void CanvasEnsureBuffers(GraphicsDevice& device, CanvasBatchState& state, int32_t vertexTotal, int32_t indexTotal)
{
    // The stride has to be known before the buffers are sized. The layout survives
    // CanvasReleaseBuffers, while the declaration is cleared there and fetched again here.
    if (!state.outputLayoutMade)
    {
        VertexChannelLayout layout = {};
        state.vertexStride = int32_t(BuildSingleStreamLayout(kCanvasOutputChannels, DefaultChannelFormats, layout));
        state.outputFormat = GetVertexFormatCache().GetVertexFormat(layout);
        state.outputLayoutMade = true;
    }
    if (state.outputFormat && !state.declaration)
        state.declaration = state.outputFormat->GetDeviceDeclaration(device, kCanvasOutputChannels);
    EnsureBuffer(device, state.vertexHolder, true, vertexTotal * state.vertexStride);
    EnsureBuffer(device, state.indexHolder, false, indexTotal * 2);
}

void CanvasScheduleGeometry(GraphicsDevice& device, CanvasBatchState& state, int32_t vertexTotal, int32_t indexTotal)
{
    // An earlier job may still be writing to the mapped buffers, so it has to end before they are
    // resized or replaced.
    CanvasEndGeometry(state);
    // With nothing to draw the result stays in the state; ownership moves to the job only further
    // down.
    if (!state.result || vertexTotal <= 0 || indexTotal <= 0)
        return;
    CanvasEnsureBuffers(device, state, vertexTotal, indexTotal);
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(CanvasGeometryJob)), 16, kCanvasRecordCategory, 0,
                                          __FILE__, __LINE__);
    auto* job = new (block) CanvasGeometryJob();
    job->output = GeometryJobOutput{nullptr, nullptr, 0, 0};
    job->fence = state.fence;
    job->result = state.result;
    // From here the job alone owns the result, so it is freed once.
    state.result = nullptr;
    job->unreadableElement = &state.unreadableElement;
    job->linear = state.linear;
    job->swapRedBlue = GetGraphicsCaps().vertexColorsBlueFirst;
    GeometryJobRequest request{};
    request.output = &job->output;
    request.vertexBuffer = state.vertexHolder ? state.vertexHolder->buffer : nullptr;
    request.vertexOffset = 0;
    request.vertexSize = vertexTotal * state.vertexStride;
    request.indexBuffer = state.indexHolder ? state.indexHolder->buffer : nullptr;
    request.indexOffset = 0;
    request.indexSize = indexTotal * 2;
    if (!IsJobQueueRunning())
    {
        // No workers (tools, start-up): the batches are built already, the
        // vertices are written here.
        DeviceBuffer* vertices = request.vertexBuffer;
        DeviceBuffer* indices = request.indexBuffer;
        job->output.vertexData = vertices ? device.LockBuffer(vertices, 0, request.vertexSize) : nullptr;
        job->output.indexData = indices ? device.LockBuffer(indices, 0, request.indexSize) : nullptr;
        // Noted before the call, because CanvasWriteGeometry frees the job and its output pointers
        // with it.
        const bool vertexLocked = job->output.vertexData != nullptr;
        const bool indexLocked = job->output.indexData != nullptr;
        CanvasWriteGeometry(job);
        if (vertexLocked)
            device.UnlockBuffer(vertices, request.vertexSize);
        if (indexLocked)
            device.UnlockBuffer(indices, request.indexSize);
        return;
    }
    request.handle = device.GetGeometryJobHandles().Allocate();
    // Remembered so that CanvasEndGeometry can wait for this job; the direct path above leaves the
    // handle at 0 because its work is already done.
    state.geometryHandle = request.handle;
    state.geometryDevice = &device;
    device.ScheduleGeometryJobs(&CanvasWriteGeometry, &request, 1);
}

// A handle of 0 means no job is pending, so repeated calls are harmless.
void CanvasEndGeometry(CanvasBatchState& state)
{
    if (state.geometryHandle != 0 && state.geometryDevice)
        state.geometryDevice->EndGeometryJob(state.geometryHandle);
    state.geometryHandle = 0;
    state.geometryDevice = nullptr;
}

void CanvasReleaseBuffers(CanvasBatchState& state)
{
    // The job writes into these buffers and must end before they are let go.
    CanvasEndGeometry(state);
    ReleaseHolder(state.vertexHolder);
    ReleaseHolder(state.indexHolder);
    state.declaration = nullptr;
}
