// The canvases' way to the screen: overlay roots drawn directly after each
// display's cameras, world and camera roots handed to the cameras as one
// transient batch per canvas batch.

#include "ui/canvas/CanvasDrawing.h"
#include "app/GlobalJobQueue.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/view/CameraManager.h"
#include "math/Rect.h"
#include "object/Entity.h"
#include "object/LayerTagManager.h"
#include "scene/transform/Transform.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasManager.h"
#include "ui/canvas/CanvasVertexOutput.h"

namespace
{
// The value goes into the shader state shared by all drawing and stays until the next write, so
// the overlay path and both camera paths set it before they touch a root.
void SetOverlayProperty(float value)
{
    if (ShaderGlobalState* state = GetShaderGlobalState())
    {
        ShaderPropertyName name;
        name.SetFromName(kCanvasOverlayProperty);
        state->sheet.SetFloat(name, value);
    }
}

Matrix4x4 IdentityMatrix()
{
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}

// The display's size in whole pixels.
RectInt DisplayRect(int32_t display)
{
    const Vector2 size = GetDisplaySize(display);
    RectInt pixels;
    RoundRectToPixels(Rect(0.0f, 0.0f, size.x, size.y), pixels);
    return pixels;
}

// The cast gives null both for an id that resolves to nothing and for an object of another type,
// so callers have to test the result.
Camera* ResolveListedCamera(int32_t id)
{
    return dynamic_cast<Camera*>(CameraManager::ResolveCamera(id));
}

// The fence comes first because the job chain fills the batch state; only then can the geometry
// job that writes the vertices be ended. Batches and buffers are read after both steps.
void EndPendingGeometry(Canvas& canvas)
{
    WaitForJobGroup(canvas.GetFence());
    CanvasEndGeometry(canvas.GetBatchState());
}

// Handed by reference through the whole recursion, so nested canvases are submitted with the
// root's world matrix and layer rather than their own.
struct SubmitContext
{
    Camera* camera;
    Canvas* root;
    Matrix4x4 rootWorld;
    int32_t layer;
    int32_t counter;
};

void SubmitBatches(Canvas& canvas, SubmitContext& context);

// Entry point for nested canvases, whose own build may still be running. The root comes in through
// SubmitToCamera, which has already waited, and goes straight to SubmitBatches.
void SubmitCanvas(Canvas& canvas, SubmitContext& context)
{
    EndPendingGeometry(canvas);
    SubmitBatches(canvas, context);
}

void SubmitBatches(Canvas& canvas, SubmitContext& context)
{
    CanvasBatchState& state = canvas.GetBatchState();
    const std::vector<Canvas*>& children = canvas.GetChildCanvases();
    // Without batches there are no placeholders to show where the children belong, so they are
    // submitted in list order. Returning at once would lose them.
    if (state.batches.size() == 0)
    {
        for (Canvas* child : children)
            SubmitCanvas(*child, context);
        return;
    }
    Canvas* sortRoot = canvas.GetSortRoot();
    // Key and bounds come from the sort root, so all batches of this canvas sort as one unit with
    // it.
    const uint32_t key = CanvasSortKey32(sortRoot->GetSortingLayerOrder(), sortRoot->GetSortingOrder());
    const BoxMinMax& bounds = sortRoot->GetBounds();
    // Converts corners to centre and half size: x from 20 to 100 becomes centre 60 and half size
    // 40.
    const AABB localBounds((bounds.m_Min + bounds.m_Max) * 0.5f, (bounds.m_Max - bounds.m_Min) * 0.5f);
    // Placeholders and children are paired by order: the first nested batch submits child 0, the
    // second child 1. This keeps a child's batches between those of its parent that surround it.
    size_t nextChild = 0;
    for (const CanvasBatch& batch : state.batches)
    {
        if (batch.isNestedCanvas)
        {
            if (nextChild < children.size())
                SubmitCanvas(*children[nextChild++], context);
            continue;
        }
        ++context.counter;
        // Tested inside the loop rather than before it, so a canvas without output buffers still
        // reaches its nested canvases.
        if (!state.vertexHolder || !state.indexHolder)
            continue;
        // One renderable per batch, since a batch has a single material; its sub-batches become
        // items that differ in range and parameter sheet.
        TransientBatchRenderable* node =
            CreateTransientBatch(&canvas.GetGeometryListeners(), state.vertexHolder, state.declaration,
                                 state.vertexStride, state.indexHolder, context.rootWorld, key, localBounds,
                                 batch.materialId, context.layer, 0, false, context.camera);
        for (int32_t s = 0; s < batch.subBatchCount; ++s)
        {
            const CanvasSubBatch& sub = state.subBatches[uint32_t(batch.firstSubBatch + s)];
            SectionDrawRange range{};
            range.topology = kTopologyTriangles;
            range.firstIndexByte = sub.firstIndexByte;
            range.indexCount = sub.indexCount;
            // Indices count from the start of their sub-batch, which is what lets 16 bits suffice.
            // With firstVertex 70000, index 3 reads vertex 70003. The range's own firstVertex is
            // therefore 0.
            range.baseVertex = sub.firstVertex;
            range.firstVertex = 0;
            range.vertexCount = sub.vertexCount;
            node->AddItem(range, sub.sheet);
        }
    }
}
} // namespace

uint32_t CanvasSortKey32(int32_t layerOrder, int32_t sortingOrder)
{
    // Adding 0x8000 moves signed values into unsigned order, with the layer in the high half so
    // that it outweighs the sorting order. Layer -1 with order 5 gives 0x7FFF8005, below
    // 0x80008000 for layer 0 with order 0. Inputs must fit 16 signed bits: 32768 wraps to -32768
    // and sorts lowest.
    const uint32_t layer = uint32_t(int32_t(int16_t(layerOrder)) + 0x8000) & 0xFFFFu;
    const uint32_t order = uint32_t(int32_t(int16_t(sortingOrder)) + 0x8000) & 0xFFFFu;
    return (layer << 16) | order;
}

// Draws all sub-batches with one pass before going on to the next: two passes over three
// sub-batches make six draws, the first three with pass 0. Both holders must be non-null, which
// DrawOverlay checks; the device buffers inside them may still be missing, and then nothing is
// drawn.
void Canvas::DrawOverlayBatch(const CanvasBatch& batch, DrawExtraBuffer* vertexBuffer,
                              DrawExtraBuffer* indexBuffer)
{
    auto* material = dynamic_cast<Material*>(ResolveObjectRef(batch.materialId, false));
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* global = GetShaderGlobalState();
    if (!material || !device || !global || !vertexBuffer->buffer || !indexBuffer->buffer)
        return;
    DeviceBuffer* buffers[2] = {indexBuffer->buffer, vertexBuffer->buffer};
    // Runs parallel to the buffers array: entry 0 belongs to the indices and has no stride, entry
    // 1 carries the vertex stride. Change the order in both or in neither.
    const DeviceVertexStream streams[2] = {{0, 0}, {0, m_BatchState.vertexStride}};
    const int32_t passes = material->GetPassCount();
    for (int32_t p = 0; p < passes; ++p)
    {
        // A null result skips this pass only; the draw below dereferences the binding.
        const uint32_t* binding = material->ApplyPass(p, *global, 0, true);
        if (!binding)
            continue;
        for (int32_t s = 0; s < batch.subBatchCount; ++s)
        {
            const CanvasSubBatch& sub = m_BatchState.subBatches[uint32_t(batch.firstSubBatch + s)];
            // Sent right before its draw, because the next sub-batch sends its own sheet to the
            // same global place.
            if (sub.sheet)
                SendSheetAsGlobal(*device, *sub.sheet);
            const DeviceDrawRange range = {kTopologyTriangles,
                                           int32_t(sub.firstIndexByte),
                                           int32_t(sub.indexCount),
                                           int32_t(sub.firstVertex),
                                           0,
                                           int32_t(sub.vertexCount),
                                           0,
                                           0};
            device->DrawBuffers(buffers, 2, streams, 1, &range,
                                reinterpret_cast<const VertexChannelLayout*>(m_BatchState.declaration),
                                int32_t(*binding));
        }
    }
}

// Immediate counterpart of SubmitBatches, with the same pairing of placeholders and children. The
// wait stands before the device test, so pending geometry is ended even when there is nothing to
// draw with.
void Canvas::DrawOverlay()
{
    EndPendingGeometry(*this);
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    if (m_BatchState.batches.size() == 0)
    {
        for (Canvas* child : m_ChildCanvases)
            child->DrawOverlay();
        return;
    }
    size_t nextChild = 0;
    for (const CanvasBatch& batch : m_BatchState.batches)
    {
        if (batch.isNestedCanvas)
        {
            // A placeholder past the last child draws nothing.
            if (nextChild < m_ChildCanvases.size())
                m_ChildCanvases[nextChild++]->DrawOverlay();
            continue;
        }
        // Set again for each drawn batch, because a nested canvas drawn in between sets matrices
        // of its own. View and world are identity, which leaves the placing of the vertices to the
        // projection. If GetOverlayMatrix fails, the device keeps its current projection.
        Matrix4x4 projection;
        if (GetOverlayMatrix(projection))
            device->SetProjectionMatrix(projection);
        device->SetViewMatrix(IdentityMatrix());
        device->SetWorldMatrix(IdentityMatrix());
        if (m_BatchState.vertexHolder && m_BatchState.indexHolder)
            DrawOverlayBatch(batch, m_BatchState.vertexHolder, m_BatchState.indexHolder);
    }
}

// Pending geometry is ended even if the camera is then turned down. With force set, a camera that
// is not attached is accepted too, as the single-camera path needs; a null camera never is.
void Canvas::SubmitToCamera(Camera* camera, int32_t& counter, bool force)
{
    EndPendingGeometry(*this);
    if (!camera || (!force && !camera->IsAttached()))
        return;
    SubmitContext context;
    context.camera = camera;
    context.root = this;
    Transform* transform = GetCanvasTransform();
    context.rootWorld = transform ? transform->GetWorldMatrix() : IdentityMatrix();
    Entity* entity = GetEntity();
    context.layer = entity ? int32_t(entity->GetLayer()) : 0;
    // Copied in and back out, so the count runs on when the caller submits the same root to
    // several cameras.
    context.counter = counter;
    SubmitBatches(*this, context);
    counter = context.counter;
}

void CanvasManager::DrawOverlays(int32_t display)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    const RectInt rect = DisplayRect(display);
    // A minimised window or an empty monitor shows nothing, and 1 + 1 / 0
    // would put infinities into the screen parameters.
    if (rect.width <= 0 || rect.height <= 0)
        return;
    device->SetViewport(rect);
    // Holds width, height and one plus the reciprocal of each: 1920 by 1080 gives about 1.00052
    // and 1.00093.
    device->GetBuiltinValues().vectors[kScreenParamsVector] =
        Vector4(float(rect.width), float(rect.height), 1.0f + 1.0f / float(rect.width),
                1.0f + 1.0f / float(rect.height));
    SetOverlayProperty(kCanvasOverlayValue);
    // The order of m_Roots is the drawing order here, as the draws go directly to the device
    // without a sort key.
    for (size_t i = 0; i < m_Roots.size(); ++i)
    {
        Canvas* root = m_Roots[i];
        if (root->GetTargetDisplay() == display && root->GetRenderMode() == kCanvasScreenOverlay)
            root->DrawOverlay();
    }
}

// Bit 2 of listFlags selects the target cameras and bit 1 the screen cameras; with 3 both lists
// are visited, targets first. Overlay roots are passed over.
void CanvasManager::SubmitToCameraLists(uint32_t listFlags)
{
    SetOverlayProperty(kCanvasNonOverlayValue);
    const CameraManager& cameras = GetCameraManager();
    for (size_t i = 0; i < m_Roots.size(); ++i)
    {
        Canvas* root = m_Roots[i];
        const int32_t mode = root->GetRenderMode();
        if (mode != kCanvasScreenCamera && mode != kCanvasWorld)
            continue;
        int32_t counter = 0;
        auto visit = [&](const DynamicArray<int32_t>& list)
        {
            for (uint32_t c = 0; c < list.size(); ++c)
            {
                Camera* camera = ResolveListedCamera(list[c]);
                if (!camera)
                    continue;
                // A world root goes to all listed cameras that are attached, a camera root only to
                // the one it names.
                if (mode == kCanvasScreenCamera && root->GetCamera() != camera->GetInstanceId())
                    continue;
                root->SubmitToCamera(camera, counter, false);
            }
        };
        if (listFlags & 2)
            visit(cameras.GetTargetCameras());
        if (listFlags & 1)
            visit(cameras.GetScreenCameras());
    }
}

// The camera must not be null: its id is read for camera roots before SubmitToCamera can test the
// pointer.
void CanvasManager::SubmitToCamera(Camera* camera)
{
    SetOverlayProperty(kCanvasNonOverlayValue);
    for (size_t i = 0; i < m_Roots.size(); ++i)
    {
        Canvas* root = m_Roots[i];
        const int32_t mode = root->GetRenderMode();
        if (mode == kCanvasWorld ||
            (mode == kCanvasScreenCamera && root->GetCamera() == camera->GetInstanceId()))
        {
            int32_t counter = 0;
            root->SubmitToCamera(camera, counter, true);
        }
    }
}
