/*
 * Draws many copies of one mesh section through a single renderable taken from a fixed-size pool.
 * DrawMeshInstanced builds the renderable, Init folds the matrices and the caller's sheet into one
 * instance sheet and computes joint bounds, and the object then joins a camera's or the scene's
 * transient list. FillDrawNode turns it into a draw node with its own sheet reference, so the draw
 * callbacks read the node's record and not the renderable. CleanupCallback gives those references
 * back. The pool must outlive its renderables, so the transient lists are emptied before it is
 * destroyed.
 */
#include "gfx/transient/InstancedMeshRenderable.h"

#include "core/memory/FixedSizePool.h"
#include "core/memory/NewTagged.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/mesh/MeshInstancedDraw.h"
#include "gfx/renderers/base/RendererDrawNodes.h"
#include "gfx/shaders/InstancingLayout.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/DrawNode.h"
#include "math/AABB.h"

#include <algorithm>

// Lives in the queue's scratch memory and is filled field by field; CleanupCallback releases both
// members by hand.
struct InstancedMeshNodeData
{
    MeshDrawData mesh;
    ParameterSheet* sheet;
};

namespace
{

constexpr int32_t kInstancedPoolBlockSize = 16 * 1024;
constexpr int32_t kInstancedPoolStartupOrder = 0;

FixedSizePool* g_InstancedPool = nullptr;

const StartupCallbackRegistrar s_InstancedPoolStartup(&CreateInstancedRenderablePool,
                                                      &DestroyInstancedRenderablePool, kInstancedPoolStartupOrder,
                                                      nullptr);

// Takes the pointer by reference and nulls it, so a second call on the same variable does nothing.
void ReleaseInstanceSheet(ParameterSheet*& sheet)
{
    if (sheet)
        sheet->Release(kInstanceSheetCategory);
    sheet = nullptr;
}

// The union of the copies' boxes, as a box about its centre.
AABB CopiesBounds(const AABB& meshBounds, const Matrix4x4* matrices, uint32_t count, Vector3& centre)
{
    Vector3 low(0, 0, 0), high(0, 0, 0);
    for (uint32_t i = 0; i < count; ++i)
    {
        AABB box;
        TransformAABB(meshBounds, matrices[i], box);
        const Vector3 boxLow = box.GetMin(), boxHigh = box.GetMax();
        // The first box seeds both corners. Growing from the zero box instead would stretch the
        // union to the origin when the copies all lie to one side of it. With count 0 the result
        // stays a zero-size box at the origin.
        if (i == 0)
        {
            low = boxLow;
            high = boxHigh;
            continue;
        }
        low = Vector3(std::min(low.x, boxLow.x), std::min(low.y, boxLow.y), std::min(low.z, boxLow.z));
        high = Vector3(std::max(high.x, boxHigh.x), std::max(high.y, boxHigh.y), std::max(high.z, boxHigh.z));
    }
    // Two copies of a mesh spanning -1 to 1 on x, moved to x = 2 and x = 10, give low 1 and high
    // 11, so the centre is 6 and the half extent 5.
    centre = (low + high) * 0.5f;
    return AABB(Vector3(0, 0, 0), (high - low) * 0.5f);
}

} // namespace

void CreateInstancedRenderablePool(void*)
{
    // Start-up and first use both come here; the later one must not replace a pool that already
    // holds blocks.
    if (g_InstancedPool)
        return;
    RegisterInstancingSupportCallback();
    void* memory =
        AllocateTagged(uint32_t(sizeof(FixedSizePool)), kTransientPoolCategory, 16, __FILE__, __LINE__);
    g_InstancedPool = new (memory) FixedSizePool(int32_t(sizeof(InstancedMeshRenderable)), kInstancedPoolBlockSize,
                                                 kTransientPoolCategory, 16);
}

void DestroyInstancedRenderablePool(void*)
{
    if (!g_InstancedPool)
        return;
    // Nothing may still live in the blocks.
    GetSceneTransientList().Shrink(0);
    ShrinkCameraTransientLists();
    UnregisterInstancingSupportCallback();
    g_InstancedPool->~FixedSizePool();
    FreeTagged(g_InstancedPool, kTransientPoolCategory);
    // Null makes operator delete skip the pool and lets GetInstancedRenderablePool build a fresh
    // one.
    g_InstancedPool = nullptr;
}

FixedSizePool* GetInstancedRenderablePool()
{
    if (!g_InstancedPool)
        CreateInstancedRenderablePool();
    return g_InstancedPool;
}

InstancedMeshRenderable::InstancedMeshRenderable()
{
    m_ObserverNode.observer = this;
}

InstancedMeshRenderable::~InstancedMeshRenderable()
{
    m_ObserverNode.Unlink();
    ReleaseInstanceSheet(m_InstanceSheet);
}

void* InstancedMeshRenderable::operator new(size_t size)
{
    return AllocatePooledRenderable(GetInstancedRenderablePool(), size);
}

void InstancedMeshRenderable::operator delete(void* pointer)
{
    if (g_InstancedPool)
        g_InstancedPool->Free(pointer);
}

void InstancedMeshRenderable::Init(Mesh* mesh, int32_t submesh, InstanceId material, int32_t layer,
                                   int32_t castsShadows, bool shadowReceiving, const Matrix4x4* matrices,
                                   uint32_t count, const ParameterSheet* sheet)
{
    m_Mesh = mesh;
    // While linked, the mesh can report the release of its data, and OnMeshDataReleased then
    // clears m_Mesh. The destructor unlinks the node.
    if (mesh)
        mesh->AddObserver(m_ObserverNode);
    m_Submesh = ClampSubmesh(mesh, submesh);
    // A sheet array holds at most this many copies.
    count = std::min(count, kMaxSheetArrayCount);
    Vector3 centre(0, 0, 0);
    const AABB meshBounds = mesh ? mesh->GetBounds() : AABB(Vector3(0, 0, 0), Vector3(0, 0, 0));
    // Bounds and sheet use the same clamped count, so a dropped copy does not stretch the box.
    const AABB bounds = CopiesBounds(meshBounds, matrices, count, centre);
    // The box is centred on zero and the placement carries the centre: centre 6 with half extent 5
    // covers x from 1 to 11 in the world. The node's world matrix is therefore only this
    // translation, while the copies' own matrices travel in the instance sheet.
    Matrix4x4 placement;
    placement.SetTranslate(centre);
    TransientRenderable::Init(placement, bounds, material, layer, castsShadows, shadowReceiving);

    // A sheet from an earlier Init is given up here; a node already filled from it keeps it alive
    // through its own reference.
    ReleaseInstanceSheet(m_InstanceSheet);
    m_InstanceSheet = NewTagged<ParameterSheet>(kInstanceSheetCategory, kInstanceSheetCategory);
    SetInstanceMatrices(*m_InstanceSheet, matrices, count, sheet);
}

void InstancedMeshRenderable::OnMeshDataReleased(Mesh&)
{
    m_Mesh = nullptr;
}

int32_t InstancedMeshRenderable::FillDrawNode(DrawNodeQueue& queue, bool onJob)
{
    if (!m_Mesh || !m_InstanceSheet)
        return -1;
    // A negative result is passed on unchanged, so a hand-back code reaches FillTransientNodes.
    const int32_t filled = FillMeshNode(queue, *m_Mesh, m_Submesh, onJob);
    if (filled < 0)
        return filled;
    const uint32_t index = uint32_t(filled);
    DrawNode& node = queue.GetNode(index);
    auto* data = static_cast<InstancedMeshNodeData*>(queue.AllocateScratch(uint32_t(sizeof(InstancedMeshNodeData))));
    MeshDrawData::Init(data->mesh, *m_Mesh, nullptr, 0, nullptr, nullptr);
    // The node's own reference keeps the sheet valid even if the renderable is destroyed before
    // the draw; CleanupCallback pairs with it.
    m_InstanceSheet->Retain();
    data->sheet = m_InstanceSheet;
    node.customData = data;
    // Drawn alone: the copies are its own batch.
    node.drawFlags = kDrawNodeNotStaticBatched;
    node.drawCallback = &DrawCallback;
    node.customCallback = &DrawCallback;
    node.batchCallback = &BatchCallback;
    node.cleanupCallback = &CleanupCallback;
    return int32_t(index);
}

void InstancedMeshRenderable::DrawCallback(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding,
                                           uint32_t subset)
{
    const auto* data = static_cast<const InstancedMeshNodeData*>(nodes[nodeIndex].customData);
    GraphicsDevice* device = GetGraphicsDevice();
    if (!data || !data->sheet || !device)
        return;
    DrawMeshSectionInstanced(*device, data->mesh, subset, binding ? *binding : 0u, *data->sheet);
}

// One binding serves the whole run, while node index and subset come from each item.
void InstancedMeshRenderable::BatchCallback(const DrawNode* nodes, const BatchDrawRequest& request,
                                            const uint32_t* binding)
{
    for (int32_t i = 0; i < request.count; ++i)
        DrawCallback(nodes, request.items[i].nodeIndex, binding, request.items[i].subset);
}

void InstancedMeshRenderable::CleanupCallback(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    DrawNode& node = queue.GetNode(nodeIndex);
    // Materials go before the record is checked, so a node without a record still gives back its
    // material.
    ReleaseNodeMaterials(node);
    auto* data = static_cast<InstancedMeshNodeData*>(node.customData);
    if (!data)
        return;
    MeshDrawData::Release(data->mesh);
    ReleaseInstanceSheet(data->sheet);
    node.customData = nullptr;
}

void DrawMeshInstanced(Mesh* mesh, int32_t submesh, InstanceId material, int32_t castsShadows,
                       bool shadowReceiving, int32_t layer, const void* camera, const Matrix4x4* matrices,
                       uint32_t count, ParameterSheet* sheet)
{
    // Returning before the allocation means that an empty request leaves nothing in any list.
    if (!mesh || !matrices || count == 0)
        return;
    auto* renderable = new InstancedMeshRenderable();
    renderable->Init(mesh, submesh, material, layer, castsShadows, shadowReceiving, matrices, count, sheet);
    AddTransientToCameraOrScene(renderable, camera);
}
