// Impostor nodes become copies of their asset's outline, one per instance,
// which the shader turns towards the camera and textures by the view angle.
#include "gfx/renderers/impostor/ImpostorDrawing.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/BuiltinValueNames.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/vertex/VertexLayouts.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "gfx/renderers/base/RendererDrawNodes.h"

#include <cmath>
#include <emmintrin.h>
#include <cstring>
#include <new>
#include <utility>

namespace
{

// Used both to wrap the facing angle into positive range and to give the shader its views per
// radian.
constexpr float kTwoPi = 6.28318530717958647692f;
// Outlines up to this many vertices take the four-lane vertex writer.
constexpr uint32_t kOutlineLanes = 64;

// Null before InitImpostorDrawing, after ShutdownImpostorDrawing and when the allocation fails, so
// the draw entry points test it first.
ImpostorDrawer* s_Drawer = nullptr;
// A null format and a keyword of -1 each mean "not made yet". The two are filled independently,
// because the keyword may be wanted where the format must not be built.
ImpostorDrawingSetup s_Setup = {VertexChannelLayout{}, 0, nullptr, -1};
bool s_LoggedTooLarge = false;

const StartupCallbackRegistrar s_Startup([](void*) { InitImpostorDrawing(); },
                                         [](void*) { ShutdownImpostorDrawing(); }, 0, nullptr);

// The layout, format and keyword, made when first wanted (the format cache and
// the keyword registry may come up after the start-up table ran).
const ImpostorDrawingSetup& Setup()
{
    // The format pointer is the marker: as long as the cache has given none, each call builds the
    // layout again and asks once more.
    if (!s_Setup.format)
    {
        uint16_t formats[kVertexChannelCount];
        std::memcpy(formats, DefaultChannelFormats, sizeof(formats));
        // This channel departs from the defaults because it has to carry four full floats of the
        // nine that BuildImpostorGeometry writes per vertex.
        formats[kVertexChannelTexCoord1] = MakeChannelFormat(kVertexFormatFloat32, 4);
        s_Setup.layout = VertexChannelLayout{};
        s_Setup.stride = BuildSingleStreamLayout(kImpostorChannelMask, formats, s_Setup.layout);
        s_Setup.format = GetVertexFormatCache().GetVertexFormat(s_Setup.layout);
    }
    GetImpostorFacingKeyword();
    return s_Setup;
}

int32_t FindVectorSlot(const char* name)
{
    // A linear search by string compare. The slot getters below keep the answer in a static, so
    // each name is searched for once.
    for (int32_t i = 0; i < kBuiltinVectorCount; ++i)
        if (std::strcmp(GetBuiltinVectorName(i), name) == 0)
            return i;
    return -1;
}

bool HasPositiveScale(const ImpostorDrawData& data)
{
    // Written as "greater than" so that a NaN scale is rejected along with zero and negative ones.
    return data.widthScale > 0.0f && data.heightScale > 0.0f;
}

const ImpostorDrawData* DrawDataOf(const DrawNode& node)
{
    // Gives null both for a node without custom data and for one whose block ReleaseImpostorNode
    // has already dropped, so callers need a single test.
    const auto* data = static_cast<const ImpostorDrawData*>(node.customData);
    return data && data->data ? data : nullptr;
}

// Whether an outline of this data can be drawn at all: something to draw,
// and indices that 16 bits can hold for one instance.
bool IsDrawableOutline(const ImpostorData& data)
{
    // The zero test matters beyond having nothing to draw: DrawBatch divides by the vertex count
    // once this function has answered true.
    const uint32_t v = data.outlineVertices.size();
    if (v == 0 || data.outlineIndices.empty())
        return false;
    // Passing this check also guarantees DrawBatch room for at least one instance per batch, which
    // keeps its loop moving forward.
    if (v > kImpostorMaxBatchVertices)
    {
        // Such an outline would come back with every draw, so the message is logged once and the
        // flag is not cleared again.
        if (!s_LoggedTooLarge)
            LogMessage("An impostor outline of more than 65535 vertices cannot be drawn", 0, __FILE__,
                       kImpostorOutlineTooLargeLine, 1);
        s_LoggedTooLarge = true;
        return false;
    }
    return true;
}

// A sheet of the data's values as the global sheet of the next draws.
void SendImpostorSheet(GraphicsDevice& device, const ImpostorData& data)
{
    ParameterSheet sheet(MemoryCategory::Temporary);
    SetImpostorParameters(data, sheet);
    SendSheetAsGlobal(device, sheet);
}

void SendNodeSheet(GraphicsDevice& device, const DrawNode& node)
{
    // Nodes without a property block send nothing here.
    if (auto* sheet = static_cast<ParameterSheet*>(const_cast<void*>(node.propertyBlock)))
        SendSheetForDraw(device, *sheet);
}

void FillImpostorGeometryJob(void* blockData, uint32_t q)
{
    // DrawBatch schedules with the address of the block's header, so this cast, like the free
    // callback below, relies on the header lying at the very start of ImpostorJobBlock.
    auto* block = static_cast<ImpostorJobBlock*>(blockData);
    const DynamicGeometryRequest& record = block->header.requests[q];
    ImpostorBatchJob& job = block->jobs[q];
    // Without vertex or index memory the job writes nothing, but it must still reach the two
    // releases below, which pair with the Retain calls DrawBatch made for it.
    if (record.vertexData && record.indexData)
        BuildImpostorGeometry(record.vertexData, static_cast<uint16_t*>(record.indexData), *job.data,
                              job.instances->instances.data(), job.first, job.end, job.baseVertex,
                              uint32_t(record.vertexStride));
    job.data->Release();
    job.instances->Release();
}

void FreeImpostorJobBlock(void* block)
{
    // Requests and jobs live in the same allocation as the block, so one free returns them all. No
    // job destructors run, which is why each job drops its references itself.
    FreeTagged(block, kImpostorFrameCategory);
}

ImpostorInstance MakeInstance(const ImpostorDrawData& data, const Vector3& position)
{
    // Takes no reference on the data: the geometry is read through the job's own retained pointer,
    // not through the instance.
    return {data.data, position, data.widthScale, data.heightScale, data.yaw, data.extraParam};
}

} // namespace

void ImpostorInstanceArray::Release()
{
    // fetch_sub gives the count before the subtraction, so 1 means this was the last holder. For a
    // batch of three jobs the array has DrawBatch's reference plus three, and whichever holder
    // finishes last deletes it. The acquire-release order makes the other holders' accesses finish
    // before the delete.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(this, kImpostorFrameCategory);
}

void BuildImpostorGeometry(void* vertices, uint16_t* indices, const ImpostorData& data,
                           const ImpostorInstance* instances, int32_t first, int32_t end, int32_t baseVertex,
                           uint32_t stride)
{
    const uint32_t v = data.outlineVertices.size();
    const uint32_t k = data.outlineIndices.size();
    const uint16_t* outlineIndices = data.outlineIndices.data();
    // Outline indices are relative to one instance and are shifted to where its vertices lie in
    // the chunk. With 4 outline vertices and baseVertex 8, index 3 becomes 11 for the first
    // instance and 15 for the next. The sum fits 16 bits because DrawBatch caps the vertices of a
    // batch.
    uint32_t base = uint32_t(baseVertex);
    for (int32_t i = first; i < end; ++i)
    {
        for (uint32_t j = 0; j < k; ++j)
            indices[j] = uint16_t(outlineIndices[j] + base);
        indices += k;
        base += v;
    }
    const Vector2* outline = data.outlineVertices.data();
    auto* out = static_cast<uint8_t*>(vertices);
    // The fast path needs the default stride, since it steps by that constant, and an outline that
    // fits the fixed stack arrays. Anything else takes the scalar loop below, which writes the
    // same nine floats.
    if (stride == kImpostorDefaultStride && v <= kOutlineLanes)
    {
        // Each vertex is two four-float stores and the extra value: the outline
        // coordinates sit in lanes of their own, merged into the instance's.
        __m128 outlineX[kOutlineLanes], outlineY[kOutlineLanes];
        for (uint32_t o = 0; o < v; ++o)
        {
            // Outline x goes to lane 3 of the first store and outline y to lane 0 of the second.
            // The instance vectors hold +0.0 in exactly those lanes, and the outline vectors hold
            // it in all the others.
            outlineX[o] = _mm_setr_ps(0.0f, 0.0f, 0.0f, outline[o].x);
            outlineY[o] = _mm_setr_ps(outline[o].y, 0.0f, 0.0f, 0.0f);
        }
        for (int32_t i = first; i < end; ++i)
        {
            const ImpostorInstance& instance = instances[i];
            const __m128 position = _mm_setr_ps(instance.position.x, instance.position.y, instance.position.z, 0.0f);
            const __m128 values = _mm_setr_ps(0.0f, instance.widthScale, instance.heightScale, instance.yaw);
            const float extra = instance.extraParam;
            for (uint32_t o = 0; o < v; ++o)
            {
                auto* f = reinterpret_cast<float*>(out);
                // Positive zero has no bits set, so OR merges the lanes without changing a value:
                // (1, 2, 3, 0) with (0, 0, 0, 0.5) gives (1, 2, 3, 0.5). A nonzero value in both
                // operands of a lane would corrupt it. The stores are unaligned because a vertex
                // need not begin on a 16-byte boundary.
                _mm_storeu_ps(f, _mm_or_ps(position, outlineX[o]));
                _mm_storeu_ps(f + 4, _mm_or_ps(values, outlineY[o]));
                std::memcpy(f + 8, &extra, sizeof(float));
                out += kImpostorDefaultStride;
            }
        }
        return;
    }
    for (int32_t i = first; i < end; ++i)
    {
        const ImpostorInstance& instance = instances[i];
        // Slots 3 and 4 are placeholders for the outline x and y, overwritten for each vertex; the
        // other seven stay the same across the instance. The order must match the two vector
        // stores and the extra value above.
        float vertex[9] = {instance.position.x, instance.position.y, instance.position.z,
                           0.0f,                0.0f,                instance.widthScale,
                           instance.heightScale, instance.yaw,       instance.extraParam};
        for (uint32_t o = 0; o < v; ++o)
        {
            vertex[3] = outline[o].x;
            vertex[4] = outline[o].y;
            std::memcpy(out, vertex, sizeof(vertex));
            // Steps by the caller's stride; bytes of a vertex beyond the nine floats are left as
            // they were.
            out += stride;
        }
    }
}

void ImpostorDrawer::DrawOne(const ImpostorDrawData& data, uint32_t channelMask)
{
    if (!HasPositiveScale(data) || !data.data || !IsDrawableOutline(*data.data))
        return;
    GraphicsDevice* device = GetGraphicsDevice();
    DynamicVertexBuffer* buffer = device ? device->GetDynamicVertexBuffer() : nullptr;
    const ImpostorDrawingSetup& setup = Setup();
    if (!buffer || !setup.format)
        return;
    const ImpostorData& source = *data.data;
    const int32_t v = int32_t(source.outlineVertices.size());
    const int32_t k = int32_t(source.outlineIndices.size());
    DynamicVertexChunk chunk;
    // The chunk is sized for exactly one outline. When no memory is to be had the impostor is
    // skipped for this draw.
    if (!buffer->GetChunk(int32_t(setup.stride), v, k, kPrimitiveTriangles, chunk) || !chunk.vertexData ||
        !chunk.indexData)
        return;
    // The world matrix carries the position and the scale.
    const ImpostorInstance instance = {data.data, Vector3(0, 0, 0), 1.0f, 1.0f, data.yaw, data.extraParam};
    BuildImpostorGeometry(chunk.vertexData, static_cast<uint16_t*>(chunk.indexData), source, &instance, 0, 1, 0,
                          setup.stride);
    // The chunk is handed back, with the counts really written, before it is drawn.
    buffer->ReleaseChunk(chunk, v, k);
    SendImpostorSheet(*device, source);
    DeviceVertexDeclaration* declaration = setup.format->GetDeviceDeclaration(*device, channelMask);
    buffer->DrawChunk(chunk, setup.format->GetAvailableChannels(), setup.format->GetLayout(), declaration, nullptr,
                      0);
}

void ImpostorDrawer::DrawBatch(const DrawNode* nodes, const BatchItem* items, int32_t count, uint32_t channelMask)
{
    GraphicsDevice* device = GetGraphicsDevice();
    DynamicVertexBuffer* buffer = device ? device->GetDynamicVertexBuffer() : nullptr;
    const ImpostorDrawingSetup& setup = Setup();
    if (!buffer || !setup.format || count <= 0)
        return;
    // The positions travel in the vertices.
    Matrix4x4 identity;
    identity.SetIdentity();
    // Each instance's position and scales are already in its vertices, so a node's matrix left on
    // the device would be applied on top of them.
    device->SetWorldMatrixWithKind(identity, 0);
    DeviceVertexDeclaration* declaration = setup.format->GetDeviceDeclaration(*device, channelMask);
    // The reference held from here on is dropped at the end of the function; each job adds its
    // own, so the array outlives whichever side finishes first.
    ImpostorInstanceArray* array = NewTagged<ImpostorInstanceArray>(kImpostorFrameCategory);
    if (!array)
        return;
    // The item list is const, so the regrouping is done on this copy of the node indices. Slot i
    // here and slot i of the instance array describe the same node and must be swapped together.
    DynamicArray<uint32_t> order(MemoryCategory::Temporary);
    // Slots start with undefined contents. Jobs read just the range from b to i, and each slot in
    // it has been filled by the time the batch is gathered.
    if (!array->instances.ResizeUninitialized(uint32_t(count)) || !order.ResizeUninitialized(uint32_t(count)))
    {
        array->Release();
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        order[uint32_t(i)] = items[i].nodeIndex;
    ImpostorInstance* instances = array->instances.data();

    int32_t b = 0;
    while (b < count)
    {
        const DrawNode& head = nodes[order[uint32_t(b)]];
        const ImpostorDrawData* first = DrawDataOf(head);
        // A node that cannot be drawn is stepped over alone; the nodes behind it may still form
        // batches.
        if (!first || !HasPositiveScale(*first))
        {
            ++b;
            continue;
        }
        instances[b] = MakeInstance(*first, head.worldMatrix.GetPosition());
        ImpostorData* data = first->data;
        if (!IsDrawableOutline(*data))
        {
            ++b;
            continue;
        }
        const int32_t v = int32_t(data->outlineVertices.size());
        const int32_t k = int32_t(data->outlineIndices.size());
        // One past the last slot this batch may fill while its indices still fit 16 bits. At 65535
        // vertices and 4 per outline that is 16383 instances, or 65532 vertices; further nodes of
        // the same data start a new batch.
        const int32_t limit = b + int32_t(kImpostorMaxBatchVertices) / v;

        // Gather the nodes of the same data behind the first by exchanging
        // records, so that the others stay behind for the following batches.
        int32_t i = b + 1;
        // Slots b to i - 1 hold the batch and j scans ahead. For data A B A A: B is passed over,
        // the third node swaps with it to give A A B A, and the fourth swap gives A A A B, so the
        // next batch starts at B. The swaps can change the order among the nodes left behind.
        for (int32_t j = b + 1; j < count && i < limit; ++j)
        {
            const DrawNode& node = nodes[order[uint32_t(j)]];
            const ImpostorDrawData* other = DrawDataOf(node);
            // Undrawable nodes are left in place and get dropped when they come to the head of a
            // later batch.
            if (!other || !HasPositiveScale(*other))
                continue;
            instances[j] = MakeInstance(*other, node.worldMatrix.GetPosition());
            if (other->data != data)
                continue;
            if (i != j)
            {
                std::swap(instances[i], instances[j]);
                std::swap(order[uint32_t(i)], order[uint32_t(j)]);
            }
            ++i;
        }

        const int32_t n = i - b;
        // The division rounds down, so small batches still get one job and the last job takes the
        // remainder: 10 instances over 3 jobs are split 3, 3 and 4.
        const int32_t m = std::max(1, n / kImpostorInstancesPerJob);
        const size_t bytes = sizeof(ImpostorJobBlock) + sizeof(DynamicGeometryRequest) * size_t(m) +
                             sizeof(ImpostorBatchJob) * size_t(m);
        // One allocation holds the block, then m requests, then m jobs, so that
        // FreeImpostorJobBlock can return everything with a single call.
        auto* raw = static_cast<uint8_t*>(
            AllocateTagged(uint32_t(bytes), kImpostorFrameCategory, 16, __FILE__, __LINE__));
        // Leaves the loop instead of returning, so that the array's reference is still dropped
        // below. Batches already drawn stand; the rest are skipped.
        if (!raw)
            break;
        auto* block = new (raw) ImpostorJobBlock;
        block->header.requests = reinterpret_cast<DynamicGeometryRequest*>(raw + sizeof(ImpostorJobBlock));
        block->jobs = reinterpret_cast<ImpostorBatchJob*>(block->header.requests + m);
        block->header.jobHandle = device->GetGeometryJobHandles().Allocate();
        int32_t start = b;
        for (int32_t q = 0; q < m; ++q)
        {
            const int32_t end = q == m - 1 ? i : start + n / m;
            // One reference pair per job, given back by FillImpostorGeometryJob. While a job holds
            // the data, an asset that changes its values does so in a private copy, so the job
            // keeps reading a stable outline.
            data->Retain();
            array->Retain();
            // The last value is the job's first vertex counted from the start of the batch, not of
            // the whole request. With 4 vertices per outline, a second job starting 3 instances in
            // gets 12.
            block->jobs[q] = {data, array, start, end, (start - b) * v};
            block->header.requests[q] = {nullptr, nullptr, (end - start) * v, (end - start) * k,
                                         int32_t(setup.stride)};
            start = end;
        }
        // Copied out before scheduling, because the block belongs to the jobs from then on and may
        // be freed before the handle is used.
        const uint32_t handle = block->header.jobHandle;
        DynamicVertexChunk chunk;
        device->ScheduleDynamicGeometryJobs(&FillImpostorGeometryJob, &FreeImpostorJobBlock, &block->header, m,
                                            kPrimitiveTriangles, chunk);
        // The jobs are done and the chunk handed back once the handle ends.
        device->EndGeometryJob(handle);
        // The jobs have given up their references by now; the node still holds its own, which
        // keeps the data valid here.
        SendImpostorSheet(*device, *data);
        // The jobs' pieces follow one another without gaps, so a single range over all n instances
        // draws the batch in one call.
        const DynamicDrawRange range = {int32_t(setup.stride), 0, n * v, 0, n * k};
        if (chunk.vertexData)
            buffer->DrawChunk(chunk, setup.format->GetAvailableChannels(), setup.format->GetLayout(), declaration,
                              &range, 1);
        // i is at least b + 1, so each round consumes one node or more.
        b = i;
    }
    array->Release();
}

void InitImpostorDrawing()
{
    // A repeated call keeps the existing drawer.
    if (!s_Drawer)
        s_Drawer = NewTagged<ImpostorDrawer>(kImpostorDrawerCategory);
    Setup();
}

void ShutdownImpostorDrawing()
{
    DeleteTagged(s_Drawer, kImpostorDrawerCategory);
    // Cleared so that later draws find no drawer and a new InitImpostorDrawing makes a fresh one.
    s_Drawer = nullptr;
    // The shared format goes with the format cache.
    s_Setup = ImpostorDrawingSetup{};
    // Set explicitly because a negative index is what makes GetImpostorFacingKeyword look the
    // keyword up again.
    s_Setup.facingKeyword = -1;
}

ImpostorDrawer* GetImpostorDrawer()
{
    return s_Drawer;
}

const ImpostorDrawingSetup& GetImpostorDrawingSetup()
{
    return Setup();
}

void DrawImpostorNode(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t)
{
    const DrawNode& node = nodes[nodeIndex];
    const ImpostorDrawData* data = DrawDataOf(node);
    GraphicsDevice* device = GetGraphicsDevice();
    if (!data || !device)
        return;
    // The node's own values go out before the draw. No world matrix is set on this path, while
    // DrawOne builds its vertices around the origin, so the matrix current on the device decides
    // where the impostor appears.
    SendNodeSheet(*device, node);
    if (ImpostorDrawer* drawer = GetImpostorDrawer())
        drawer->DrawOne(*data, binding ? binding[0] : 0);
}

void DrawImpostorNodes(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding)
{
    GraphicsDevice* device = GetGraphicsDevice();
    ImpostorDrawer* drawer = GetImpostorDrawer();
    if (request.count <= 0 || !device || !drawer)
        return;
    const uint32_t channelMask = binding ? binding[0] : 0;
    const DrawNode& first = nodes[request.items[0].nodeIndex];
    // The first node's property block is sent on behalf of the whole request; those of the other
    // nodes are not looked at.
    SendNodeSheet(*device, first);
    if (request.count >= 2)
    {
        drawer->DrawBatch(nodes, request.items, request.count, channelMask);
        return;
    }
    const ImpostorDrawData* data = DrawDataOf(first);
    if (!data)
        return;
    // Needed for the single draw alone: DrawBatch sets an identity matrix and puts the positions
    // in the vertices.
    SetDeviceWorldMatrix(*device, first);
    drawer->DrawOne(*data, channelMask);
}

void ReleaseImpostorNode(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    DrawNode& node = queue.GetNode(nodeIndex);
    if (auto* data = static_cast<ImpostorDrawData*>(node.customData))
    {
        if (data->data)
            data->data->Release();
        // Cleared so that a second release does not drop the reference twice and DrawDataOf treats
        // the node as empty. The custom data record itself is not freed here.
        data->data = nullptr;
    }
    ReleaseNodeMaterials(node);
}

void SetImpostorParameters(const ImpostorData& data, ParameterSheet& sheet)
{
    static const ShaderPropertyName viewCount(kImpostorViewCountName);
    static const ShaderPropertyName quad(kImpostorQuadName);
    static const ShaderPropertyName viewRects(kImpostorViewRectsName);
    const uint32_t n = data.viewRects.size();
    sheet.Reserve(n + 2);
    // The second component is views per radian. With 8 views it is about 1.273, so an angle of pi
    // corresponds to view 4.
    sheet.SetVector(viewCount, Vector4(float(n), float(n) / kTwoPi, 0.0f, 0.0f));
    sheet.SetVector(quad, Vector4(data.quadWidth, data.quadHeight, data.baseOffset, 0.0f));
    // Without rectangles no array is set, and the view count of 0 above says so.
    if (n != 0)
        sheet.SetArray(viewRects, kPropertyVector, data.viewRects.data(), uint32_t(sizeof(Vector4)), n);
}

float ComputeImpostorFacing(const Matrix4x4& worldToView, Vector3& right, Vector3& up, float& angle)
{
    // With the up axis (0, 1, 0) the cross products keep two components each.
    static_assert(kImpostorUpAxis.x == 0.0f && kImpostorUpAxis.y == 1.0f && kImpostorUpAxis.z == 0.0f);
    // Elements 2, 6 and 10 form the third row of the matrix, the view's z axis in world space.
    // Element 6, its vertical part, is left out because the facing is worked out in the horizontal
    // plane.
    const float fx = worldToView[2], fz = worldToView[10];
    const float c2 = fz * fz + fx * fx;
    // The squared horizontal length is near zero when the view looks straight up or down, and
    // dividing by its root would blow up.
    if (c2 <= kImpostorFacingTolerance)
    {
        // Looking along the up axis, the view's own x axis is the right vector.
        right = Vector3(worldToView[0], worldToView[4], worldToView[8]);
    }
    else
    {
        const float scale = 1.0f / std::sqrt(c2);
        right = Vector3(-fz * scale, 0.0f, fx * scale);
    }
    // In the usual case this length is already one. It matters for the fallback above, whose
    // vector comes straight from the matrix and may be shorter once its y part is ignored.
    const float n2 = right.z * right.z + right.x * right.x;
    const float scale = 1.0f / std::sqrt(n2);
    // The right vector turned a quarter about the vertical axis, so despite its name it lies in
    // the horizontal plane. For an identity matrix right is (-1, 0, 0), this is (0, 0, 1) and the
    // angle is pi/2.
    up = Vector3(right.z * scale, 0.0f, -right.x * scale);
    const float a = std::atan2(-right.x, right.z);
    // atan2 answers from -pi to pi; negative angles gain a full turn, so -pi/2 becomes 3pi/2. The
    // caller gets the wrapped angle through the parameter and the unwrapped one as the result.
    angle = a < 0.0f ? a + kTwoPi : a;
    return a;
}

int32_t GetImpostorRightVectorSlot()
{
    // The language guarantees that a function static is initialised once even when several threads
    // arrive together, which matters because camera scopes also run on worker contexts.
    static const int32_t slot = FindVectorSlot(kImpostorRightName);
    return slot;
}

int32_t GetImpostorUpVectorSlot()
{
    static const int32_t slot = FindVectorSlot(kImpostorUpName);
    return slot;
}

int32_t GetImpostorCameraInfoVectorSlot()
{
    static const int32_t slot = FindVectorSlot(kImpostorCameraInfoName);
    return slot;
}

float SetImpostorCameraVectors(KeywordSet& keywords, BuiltinShaderValues& values, bool facingFlag,
                               const Matrix4x4& worldToView, const Vector3& position)
{
    const int32_t keyword = GetImpostorFacingKeyword();
    // A negative index means the keyword is not known yet; the vectors below are set all the same.
    if (keyword >= 0)
    {
        if (facingFlag)
            keywords.Enable(keyword);
        else
            keywords.Disable(keyword);
    }
    Vector3 right, up;
    float angle = 0.0f;
    const float unwrapped = ComputeImpostorFacing(worldToView, right, up, angle);
    values.vectors[GetImpostorRightVectorSlot()] = Vector4(right.x, right.y, right.z, 0.0f);
    values.vectors[GetImpostorUpVectorSlot()] = Vector4(up.x, up.y, up.z, 0.0f);
    // The camera position with the wrapped angle in w; the unwrapped angle goes back to the
    // caller.
    values.vectors[GetImpostorCameraInfoVectorSlot()] = Vector4(position.x, position.y, position.z, angle);
    return unwrapped;
}

int32_t GetImpostorFacingKeyword()
{
    // Looked up on first success and kept until shutdown. Before the registry exists the answer
    // stays -1 and the next call tries again.
    if (s_Setup.facingKeyword < 0 && KeywordRegistryExists())
        s_Setup.facingKeyword = GetKeywordIndex(kImpostorFacingKeyword);
    return s_Setup.facingKeyword;
}

// The scope needs only the keyword: it runs on the shadow maps' worker
// contexts, where the vertex format cache must not be touched.
ImpostorCameraScope::ImpostorCameraScope(KeywordSet& keywords, BuiltinShaderValues& values)
    : m_Keywords(keywords), m_Values(values)
{
    // Everything Apply overwrites is recorded at construction, so the scope must be created before
    // the values to be kept are changed.
    const int32_t keyword = GetImpostorFacingKeyword();
    m_SavedBit = keyword >= 0 && keywords.IsEnabled(keyword);
    m_Saved[0] = values.vectors[GetImpostorRightVectorSlot()];
    m_Saved[1] = values.vectors[GetImpostorUpVectorSlot()];
    m_Saved[2] = values.vectors[GetImpostorCameraInfoVectorSlot()];
}

float ImpostorCameraScope::Apply(bool facingFlag, const Matrix4x4& worldToView, const Vector3& position)
{
    // Apply may be called repeatedly; End then goes back to the state at construction, not to that
    // of the previous Apply.
    m_Applied = true;
    return SetImpostorCameraVectors(m_Keywords, m_Values, facingFlag, worldToView, position);
}

void ImpostorCameraScope::End()
{
    // Nothing is restored when Apply never ran or End already did, so values set by others in the
    // meantime are not overwritten.
    if (!m_Applied)
        return;
    m_Applied = false;
    const int32_t keyword = GetImpostorFacingKeyword();
    if (keyword >= 0)
    {
        if (m_SavedBit)
            m_Keywords.Enable(keyword);
        else
            m_Keywords.Disable(keyword);
    }
    m_Values.vectors[GetImpostorRightVectorSlot()] = m_Saved[0];
    m_Values.vectors[GetImpostorUpVectorSlot()] = m_Saved[1];
    m_Values.vectors[GetImpostorCameraInfoVectorSlot()] = m_Saved[2];
}

void SetImpostorMaterialCameraParameters(ParameterSheet& sheet, const CameraView& camera, const ImpostorData& data)
{
    SetImpostorMaterialCameraParameters(sheet, camera.worldToCameraMatrix, camera.worldPosition, data);
}

void SetImpostorMaterialCameraParameters(ParameterSheet& sheet, const Matrix4x4& worldToView, const Vector3& position,
                                         const ImpostorData& data)
{
    static const ShaderPropertyName right(kImpostorRightName);
    static const ShaderPropertyName up(kImpostorUpName);
    static const ShaderPropertyName cameraInfo(kImpostorCameraInfoName);
    // Emptied first because the sheet may be reused from an earlier camera or impostor; clearing
    // any later would lose the values set below.
    sheet.Clear(true);
    SetImpostorParameters(data, sheet);
    Vector3 r, n;
    float angle = 0.0f;
    // The unwrapped result is dropped; the sheet takes the wrapped angle, as the built-in camera
    // vector does.
    ComputeImpostorFacing(worldToView, r, n, angle);
    const Vector3& p = position;
    sheet.SetVector(right, Vector4(r.x, r.y, r.z, 0.0f));
    sheet.SetVector(up, Vector4(n.x, n.y, n.z, 0.0f));
    sheet.SetVector(cameraInfo, Vector4(p.x, p.y, p.z, angle));
    // Comes last so that the hash covers all the values set above.
    sheet.UpdateHash();
}
