/*
 * Provides renderables that live in transient lists: one type draws a mesh section, another draws
 * index ranges over shared buffers. Creation takes a block from a pool, runs Init and adds the
 * object to a camera's list or, without a camera, to the scene's. FillTransientNodes later walks a
 * run of these objects and has each append a draw node, which takes the references its callbacks
 * need and returns them in its cleanup callback. Filling can run on a job, and whatever a job
 * cannot do is handed back. Pools and lists are shared global state, and the lists must be emptied
 * before a pool goes.
 */
#include "gfx/transient/TransientRenderables.h"

#include "app/FrameHooks.h"
#include "core/log/LogMessage.h"
#include "core/memory/FixedSizePool.h"
#include "core/memory/NewTagged.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/DrawNode.h"
#include "gfx/renderers/base/RendererDrawNodes.h"

#include <cstring>
#include <new>

namespace
{

// Axis lengths squared within this of each other count as one scale.
constexpr float kTransientScaleTolerance = 1e-5f;
// Combined by OR with the value from ClassifyMatrixScale, so a class of 1 is stored as 5 when the
// placement is mirrored.
constexpr uint32_t kScaleClassMirroredBit = 4;
// The shadow bits Init owns: casting 6-7, receiving 8, 9 to 11 cleared.
constexpr uint32_t kTransientInitFlagMask = 0x3Fu << kShadowCastingShift;
// Start-up order of the pools: after the core services.
constexpr int32_t kTransientPoolStartupOrder = 0;

FixedSizePool* g_MeshPool = nullptr;
FixedSizePool* g_BatchPool = nullptr;

FixedSizePool* MakePool(int32_t elementSize)
{
    void* memory = AllocateTagged(uint32_t(sizeof(FixedSizePool)), kTransientPoolCategory, 16, __FILE__, __LINE__);
    return new (memory)
        FixedSizePool(elementSize, kTransientPoolBlockSize, kTransientPoolCategory, 16);
}

// MakePool builds the pool by placement in tagged memory, so the destructor is called by hand and
// the memory is freed under the same category. Nulling the caller's pointer makes a second call
// harmless.
void DestroyPool(FixedSizePool*& pool)
{
    if (!pool)
        return;
    pool->~FixedSizePool();
    FreeTagged(pool, kTransientPoolCategory);
    pool = nullptr;
}

void RetainSheet(ParameterSheet* sheet)
{
    if (sheet)
        sheet->Retain();
}

void ReleaseSheet(ParameterSheet*& sheet, MemoryCategory category)
{
    if (sheet)
        sheet->Release(category);
    sheet = nullptr;
}

void ReleaseBuffer(DrawExtraBuffer*& buffer)
{
    if (buffer)
        ReleaseDrawExtraBuffer(buffer);
    buffer = nullptr;
}

// Joins the two releases a transient mesh node needs: the mesh record through the shared mesh
// callback, and the material slot that FillBaseNode acquired.
void ReleaseTransientMeshNode(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    MeshDrawCleanupCallback(queue, nodeIndex);
    ReleaseNodeMaterials(queue.GetNode(nodeIndex));
}

// The camera pointer serves purely as a key and is not dereferenced here. The list belongs to the
// entry and is deleted together with it.
struct CameraListEntry
{
    const void* camera;
    TransientRenderableList* list;
};

// A function-local static is built on the first call, so the array is ready even for a caller that
// runs before start-up has finished.
DynamicArray<CameraListEntry>& CameraLists()
{
    static DynamicArray<CameraListEntry> lists(kRendererRegistryCategory);
    return lists;
}

// Uses the lookup that does not create, so clearing a camera without transients allocates nothing.
void ShrinkOneCameraTransientList(const void* camera)
{
    if (TransientRenderableList* list = FindCameraTransientList(camera))
        list->Shrink(0);
}

const StartupCallbackRegistrar s_MeshPoolStartup(&CreateTransientMeshPool, &DestroyTransientMeshPool,
                                                 kTransientPoolStartupOrder, nullptr);
const StartupCallbackRegistrar s_BatchPoolStartup(&CreateTransientBatchPool, &DestroyTransientBatchPool,
                                                  kTransientPoolStartupOrder, nullptr);

} // namespace

// ---- pools ---------------------------------------------------------------------------------------

void CreateTransientMeshPool(void*)
{
    // Only the pool is guarded. The hooks and fillers below are set again to the same values on a
    // repeated call.
    if (!g_MeshPool)
        g_MeshPool = MakePool(int32_t(sizeof(TransientMeshRenderable)));
    // The scene list is emptied after every presented frame.
    SetFrameHook(kSceneTransientFrameHook, &ShrinkSceneTransientList);
    GetCameraCullHooks().cameraTransientList = &FindCameraTransientList;
    GetCameraCullHooks().clearCameraTransients = &ShrinkOneCameraTransientList;
    GetCameraCullHooks().removeCameraTransients = &RemoveCameraTransientList;
    RegisterTransientNodeFillers();
}

void CreateTransientBatchPool(void*)
{
    if (!g_BatchPool)
        g_BatchPool = MakePool(int32_t(sizeof(TransientBatchRenderable)));
}

void DestroyTransientMeshPool(void*)
{
    // Nothing may still live in the blocks.
    GetSceneTransientList().Shrink(0);
    ShrinkCameraTransientLists();
    // The hooks go before the lists are deleted, so that culling cannot fetch a list through them
    // that is about to disappear.
    GetCameraCullHooks().cameraTransientList = nullptr;
    GetCameraCullHooks().clearCameraTransients = nullptr;
    GetCameraCullHooks().removeCameraTransients = nullptr;
    DynamicArray<CameraListEntry>& lists = CameraLists();
    for (CameraListEntry& entry : lists)
        DeleteTagged(entry.list, kRendererRegistryCategory);
    lists.Free();
    DestroyPool(g_MeshPool);
}

// The lists mix renderables from different pools, so they are emptied before either pool is
// destroyed. Renderables left behind would sit in freed blocks.
void DestroyTransientBatchPool(void*)
{
    GetSceneTransientList().Shrink(0);
    for (CameraListEntry& entry : CameraLists())
        entry.list->Shrink(0);
    DestroyPool(g_BatchPool);
}

FixedSizePool* GetTransientMeshPool()
{
    // A first use ahead of start-up also installs the hooks and node fillers, since they are set
    // in the same call.
    if (!g_MeshPool)
        CreateTransientMeshPool();
    return g_MeshPool;
}

FixedSizePool* GetTransientBatchPool()
{
    if (!g_BatchPool)
        CreateTransientBatchPool();
    return g_BatchPool;
}

// ---- TransientRenderable -------------------------------------------------------------------------

TransientRenderable::TransientRenderable() : RenderableBase(kTransientRenderableKind)
{
}

TransientRenderable::~TransientRenderable()
{
    m_RenderableFlags &= ~kRenderableVisibleBit;
    // Both pointers may name the same sheet, but each holds its own reference, so both are
    // released.
    ReleaseSheet(m_OwnSheet, kTransientSheetCategory);
    ReleaseSheet(m_PropertySheet, kTransientSheetCategory);
}

void TransientRenderable::Init(const Matrix4x4& matrix, const AABB& localBounds, InstanceId material,
                               int32_t layer, int32_t castsShadows, bool shadowReceiving)
{
    m_Material = material;
    // Layers outside 0 to 31 fall back to 0: 31 stays, while 32 and -1 both become 0.
    m_Layer = layer >= 0 && layer <= 31 ? layer : 0;
    // Flags outside the mask survive. castsShadows is cut to two bits, so a value of 3 with
    // receiving on sets bits 6, 7 and 8, which is 0x1C0.
    m_RenderableFlags = (m_RenderableFlags & ~kTransientInitFlagMask) |
                        ((uint32_t(castsShadows) & 3u) << kShadowCastingShift) |
                        (shadowReceiving ? kShadowReceivingBit : 0u);
    m_WorldMatrix = matrix;
    m_WorldScaleClass = uint32_t(ClassifyMatrixScale(matrix, kTransientScaleTolerance));
    // The draw flips the winding of a mirrored placement.
    if (matrix.Determinant() < 0.0f)
        m_WorldScaleClass |= kScaleClassMirroredBit;
    m_LocalAABB = localBounds;
    TransformAABB(localBounds, matrix, m_WorldAABB);
    OnBecameVisible();
    // Placement and bounds are final.
    m_TransformChanged = 0;
    m_BoundsDirty = 0;
}

// Copy on write: a count above 1 means that another holder, such as m_PropertySheet, shares the
// sheet, and writing in place would change what that holder sees. Afterwards m_OwnSheet is the
// sole holder of the copy, and other holders keep the old sheet.
void TransientRenderable::MakePropertySheetUnique()
{
    if (!m_OwnSheet || m_OwnSheet->GetRefCount() == 1)
        return;
    ParameterSheet* copy = NewTagged<ParameterSheet>(kTransientSheetCategory, kTransientSheetCategory, *m_OwnSheet);
    ReleaseSheet(m_OwnSheet, kTransientSheetCategory);
    m_OwnSheet = copy;
}

// The result is either null-replaced or made unique, so the caller may write to it without
// touching a sheet held elsewhere. The reference stays with this object.
ParameterSheet* TransientRenderable::GetOwnPropertySheet()
{
    MakePropertySheetUnique();
    if (!m_OwnSheet)
        m_OwnSheet = NewTagged<ParameterSheet>(kTransientSheetCategory, kTransientSheetCategory);
    return m_OwnSheet;
}

// Copies the caller's values into the own sheet, so later changes to the caller's sheet have no
// effect here. SetSharedPropertySheet, by contrast, keeps the very sheet it is given.
void TransientRenderable::SetPropertySheet(ParameterSheet* sheet)
{
    if (!sheet)
    {
        SetSharedPropertySheet(nullptr);
        return;
    }
    // Both hashes are brought up to date before they are compared; a stale one could hide a change
    // and skip the copy.
    sheet->UpdateHash();
    if (m_OwnSheet)
        m_OwnSheet->UpdateHash();
    if (!m_OwnSheet || m_OwnSheet->GetHash() != sheet->GetHash() ||
        m_OwnSheet->GetLayoutHash() != sheet->GetLayoutHash())
    {
        // Made unique first: a node being drawn may hold the old own sheet.
        ParameterSheet* own = GetOwnPropertySheet();
        if (own != sheet)
        {
            own->CopyFrom(*sheet);
            own->UpdateHash();
        }
    }
    // After a change m_PropertySheet still names the old sheet. In a second call with new values
    // the own sheet has at least two references, own and property, so it is copied, the copy is
    // filled, and this line moves m_PropertySheet over to it.
    SetSharedPropertySheet(m_OwnSheet);
}

void TransientRenderable::SetSharedPropertySheet(ParameterSheet* sheet)
{
    // Setting the same sheet again leaves its reference count unchanged.
    if (sheet == m_PropertySheet)
        return;
    RetainSheet(sheet);
    ReleaseSheet(m_PropertySheet, kTransientSheetCategory);
    m_PropertySheet = sheet;
}

// An index out of range becomes the first section, not the nearest one: with 3 sections, 2 stays
// 2, while 3 and -1 become 0. A missing mesh or missing shared data counts as no sections and also
// gives 0.
int32_t TransientRenderable::ClampSubmesh(const Mesh* mesh, int32_t submesh)
{
    const MeshSharedData* data = mesh ? mesh->GetSharedData() : nullptr;
    const int32_t sections = data ? int32_t(data->sections.size()) : 0;
    return submesh < 0 || submesh >= sections ? 0 : submesh;
}

int32_t TransientRenderable::FillMeshNode(DrawNodeQueue& queue, Mesh& mesh, int32_t submesh, bool onJob)
{
    // Uploads belong to the main thread.
    if (onJob && MeshNeedsUpload(mesh))
        return kTransientHandBack;
    if (!onJob)
    {
        // The loss check comes before the dirty flags are read, so an upload it leaves pending is
        // done in the same call.
        mesh.CheckGpuBuffersLost();
        if (mesh.GetDirtyFlags() & (kMeshVertexUploadPending | kMeshIndexUploadPending))
            mesh.UploadToGpu();
    }
    const int32_t filled = FillBaseNode(queue, submesh, onJob);
    // FillBaseNode fails only on a job, when no material properties could be had. The failure
    // becomes a hand-back, because -1 from FillDrawNode means that there is nothing to draw and
    // the object is just skipped.
    if (filled < 0)
        return kTransientHandBack;
    DrawNode& node = queue.GetNode(uint32_t(filled));
    node.meshDrawKey = int32_t(mesh.GetDrawKey());
    node.firstSubmesh = uint16_t(submesh);
    node.submeshCount = 1;
    return filled;
}

// Appends a node with the placement, bounds, flags and single material slot that both node types
// share. The callers then add their own record and callbacks.
int32_t TransientRenderable::FillBaseNode(DrawNodeQueue& queue, int32_t submesh, bool onJob)
{
    // One material slot: the submesh's material, else the fallback without a custom queue.
    const InstanceId id = GetMaterialRef(submesh);
    SceneObject* object = id ? (onJob ? FindLiveObject(id) : ResolveObjectRef(id, false)) : nullptr;
    // The id may lead to an object of another type. The type check has to precede the static_cast,
    // and a mismatch is treated like a missing material.
    Material* material = object && object->GetTypeInfo()->IsDerivedFrom(Material::GetClassTypeInfo())
                             ? static_cast<Material*>(object)
                             : nullptr;
    DrawNodeMaterialSlot materialSlot = {nullptr, -1};
    if (material)
        materialSlot = {onJob ? material->TryAcquireProperties() : material->AcquireProperties(),
                        material->GetCustomRenderQueue()};
    else if (!onJob)
    {
        Material* fallback = GetFallbackMaterial();
        materialSlot = {fallback ? fallback->AcquireProperties() : nullptr, -1};
    }
    // A job can neither load a material nor build its properties nor make the fallback.
    if (onJob && !materialSlot.properties)
        return -1;

    // The node is appended only once the material slot is settled, so the early return above
    // leaves no half-filled node in the queue.
    const uint32_t index = queue.AppendNode();
    DrawNode& node = queue.GetNode(index);
    node.worldMatrix = m_WorldMatrix;
    // Previous and current placement are equal, so the node carries no movement between frames.
    node.previousWorldMatrix = m_WorldMatrix;
    node.worldBounds = m_WorldAABB;
    node.localBounds = m_LocalAABB;
    node.scaleClass = m_WorldScaleClass;
    node.sortingKey = m_SortingKey;
    // The two slot values share one word, the first in the low 16 bits: slots 1 and 2 give
    // 0x00020001.
    node.lightmapWord = uint32_t(m_LightmapSlot[0]) | (uint32_t(m_LightmapSlot[1]) << 16);
    node.lightmapScaleOffsets[0] = m_LightmapUvTransform[0];
    node.lightmapScaleOffsets[1] = m_LightmapUvTransform[1];
    node.typeWord = m_RenderableFlags;
    node.propertyBlock = m_PropertySheet;
    // The pointer is split into two 32-bit keys. Widening to 64 bits first keeps the shift by 32
    // valid where uintptr_t has only 32 bits; the high key is then 0.
    const uintptr_t block = reinterpret_cast<uintptr_t>(m_PropertySheet);
    node.propertyBlockKeys[0] = uint32_t(block);
    node.propertyBlockKeys[1] = uint32_t(uint64_t(block) >> 32);
    node.renderable = this;
    // The node points at the slot after this call returns, so the slot is copied from the stack
    // into scratch memory.
    auto* slot = static_cast<DrawNodeMaterialSlot*>(queue.AllocateScratch(uint32_t(sizeof(DrawNodeMaterialSlot))));
    *slot = materialSlot;
    node.materialCount = 1;
    node.materials = slot;
    return int32_t(index);
}

// ---- TransientMeshRenderable ---------------------------------------------------------------------

TransientMeshRenderable::TransientMeshRenderable()
{
    m_ObserverNode.observer = this;
}

TransientMeshRenderable::~TransientMeshRenderable()
{
    // Unlinking keeps the mesh from calling back into a destroyed object.
    m_ObserverNode.Unlink();
}

// A throwing operator new must not return null, since the constructor would then run on a null
// address. A missing pool and a failed allocation therefore both throw.
void* AllocatePooledRenderable(FixedSizePool* pool, size_t size)
{
    void* block = pool ? pool->Allocate(uint32_t(size)) : nullptr;
    if (!block)
        throw std::bad_alloc();
    return block;
}

void* TransientMeshRenderable::operator new(size_t size)
{
    return AllocatePooledRenderable(GetTransientMeshPool(), size);
}

void TransientMeshRenderable::operator delete(void* pointer)
{
    // Reads the global directly instead of calling GetTransientMeshPool, so freeing a block cannot
    // bring a new pool into being.
    if (g_MeshPool)
        g_MeshPool->Free(pointer);
}

void TransientMeshRenderable::Init(const Matrix4x4& matrix, Mesh* mesh, const AABB& localBounds,
                                   InstanceId material, int32_t layer, int32_t castsShadows, bool shadowReceiving,
                                   int32_t submesh)
{
    m_Mesh = mesh;
    // A null mesh is accepted; the object then has no observer link, and FillDrawNode yields no
    // node.
    if (mesh)
        mesh->AddObserver(m_ObserverNode);
    m_Submesh = ClampSubmesh(mesh, submesh);
    TransientRenderable::Init(matrix, localBounds, material, layer, castsShadows, shadowReceiving);
}

// Forgetting the mesh ends drawing: from here on FillDrawNode returns -1 and does not touch
// released data.
void TransientMeshRenderable::OnMeshDataReleased(Mesh&)
{
    m_Mesh = nullptr;
}

int32_t TransientMeshRenderable::FillDrawNode(DrawNodeQueue& queue, bool onJob)
{
    if (!m_Mesh)
        return -1;
    const int32_t filled = FillMeshNode(queue, *m_Mesh, m_Submesh, onJob);
    if (filled < 0)
        return filled;
    const uint32_t index = uint32_t(filled);
    DrawNode& node = queue.GetNode(index);
    // The record is placed in scratch memory so that it outlasts this call;
    // ReleaseTransientMeshNode gives back what it holds.
    auto* record = static_cast<MeshDrawData*>(queue.AllocateScratch(uint32_t(sizeof(MeshDrawData))));
    MeshDrawData::Init(*record, *m_Mesh, nullptr, 0, nullptr, nullptr);
    node.customData = record;
    node.drawFlags = kDrawNodeCombinable | kDrawNodeNotStaticBatched;
    node.drawCallback = &MeshDrawCallback;
    node.customCallback = &MeshDrawCallback;
    node.batchCallback = &MeshDrawBatchCallback;
    node.cleanupCallback = &ReleaseTransientMeshNode;
    return int32_t(index);
}

// ---- TransientBatchRenderable --------------------------------------------------------------------

TransientBatchRenderable::TransientBatchRenderable()
{
    m_ObserverNode.observer = this;
}

TransientBatchRenderable::~TransientBatchRenderable()
{
    m_ObserverNode.Unlink();
    // ReleaseBuffers walks m_Items to drop the sheet references, so it has to run before Free
    // discards the entries.
    ReleaseBuffers();
    m_Items.Free();
}

void* TransientBatchRenderable::operator new(size_t size)
{
    return AllocatePooledRenderable(GetTransientBatchPool(), size);
}

void TransientBatchRenderable::operator delete(void* pointer)
{
    if (g_BatchPool)
        g_BatchPool->Free(pointer);
}

void TransientBatchRenderable::Init(WorldCanvasBatchSource* source, DrawExtraBuffer* vertexBuffer,
                                    DeviceVertexDeclaration* vertexDeclaration, int32_t vertexStride,
                                    DrawExtraBuffer* indexBuffer, const Matrix4x4& matrix, uint32_t sortingKey,
                                    const AABB& localBounds, InstanceId material, int32_t layer,
                                    int32_t castsShadows, bool shadowReceiving)
{
    if (source)
        source->AddObserver(m_ObserverNode);
    // Kept apart from the base's m_SortingKey; FillDrawNode writes it over the key that
    // FillBaseNode has put into the node.
    m_BatchSortingKey = sortingKey;
    // Both buffers are retained, so the caller may give up its own references after Init. The
    // vertex declaration is stored as a bare pointer and has to stay valid for as long as nodes
    // are drawn with it.
    if (vertexBuffer)
        RetainDrawExtraBuffer(vertexBuffer);
    if (indexBuffer)
        RetainDrawExtraBuffer(indexBuffer);
    m_VertexBuffer = vertexBuffer;
    m_IndexBuffer = indexBuffer;
    m_Declaration = vertexDeclaration;
    m_VertexStride = vertexStride;
    TransientRenderable::Init(matrix, localBounds, material, layer, castsShadows, shadowReceiving);
}

bool TransientBatchRenderable::AddItem(const SectionDrawRange& range, ParameterSheet* sheet)
{
    if (!sheet)
    {
        LogMessage("A transient batch item needs a property sheet; the item is not added", 0, __FILE__,
                   kTransientNullSheetLine, 1, nullptr, 0);
        return false;
    }
    // Capacity doubles from 1 to 2, 4, 8 and so on, so adding many items one by one seldom
    // reallocates.
    if (m_Items.size() == m_Items.capacity())
        m_Items.Reserve(m_Items.capacity() ? m_Items.capacity() * 2 : 1);
    // The item holds its own reference, which ReleaseBuffers later drops under the item category.
    sheet->Retain();
    m_Items.PushBack({range, sheet});
    return true;
}

// The release helpers null each pointer, so a run from OnBatchDataReleased followed by one from
// the destructor releases nothing twice.
void TransientBatchRenderable::ReleaseBuffers()
{
    for (TransientBatchItem& item : m_Items)
        ReleaseSheet(item.sheet, kTransientItemSheetCategory);
    ReleaseBuffer(m_VertexBuffer);
    ReleaseBuffer(m_IndexBuffer);
}

void TransientBatchRenderable::OnBatchDataReleased(WorldCanvasBatchSource&)
{
    ReleaseBuffers();
    // The entries now hold null sheets. Emptying the array makes FillDrawNode return -1, so the
    // batch is no longer drawn.
    m_Items.ResizeUninitialized(0);
}

int32_t TransientBatchRenderable::FillDrawNode(DrawNodeQueue& queue, bool onJob)
{
    if (m_Items.size() == 0)
        return -1;
    const int32_t filled = FillBaseNode(queue, 0, onJob);
    if (filled < 0)
        return kTransientHandBack;
    const uint32_t index = uint32_t(filled);
    DrawNode& node = queue.GetNode(index);
    auto* data =
        static_cast<TransientBatchNodeData*>(queue.AllocateScratch(uint32_t(sizeof(TransientBatchNodeData))));
    // The batch's layer order and sorting order, compared as one unsigned key.
    node.sortingKey = m_BatchSortingKey;
    // The node gets its own copy of the items and its own references to the buffers and sheets. It
    // can thus still be drawn if OnBatchDataReleased or the destructor empties the renderable
    // after filling.
    const uint32_t count = m_Items.size();
    auto* items = static_cast<TransientBatchItem*>(queue.AllocateScratch(count * uint32_t(sizeof(TransientBatchItem))));
    if (m_VertexBuffer)
        RetainDrawExtraBuffer(m_VertexBuffer);
    if (m_IndexBuffer)
        RetainDrawExtraBuffer(m_IndexBuffer);
    *data = {m_VertexBuffer, m_IndexBuffer, m_VertexStride, m_Declaration, count, items};
    for (uint32_t i = 0; i < count; ++i)
    {
        // The assignment copies the sheet pointer without counting it, so the retain must follow;
        // otherwise CleanupCallback would drop a reference the node never took.
        items[i] = m_Items[i];
        RetainSheet(items[i].sheet);
    }
    node.customData = data;
    node.drawCallback = &DrawCallback;
    node.customCallback = &DrawCallback;
    node.cleanupCallback = &CleanupCallback;
    return int32_t(index);
}

void TransientBatchRenderable::DrawCallback(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding,
                                            uint32_t)
{
    const auto* data = static_cast<const TransientBatchNodeData*>(nodes[nodeIndex].customData);
    if (!data)
        return;
    GraphicsDevice& device = *GetGraphicsDevice();
    // The index buffer goes among the buffers; the device tells it by its kind.
    DeviceBuffer* buffers[2];
    DeviceVertexStream streams[2];
    int32_t bufferCount = 0;
    // Only buffers that exist are entered, without gaps: with both present the index buffer is
    // entry 0 and the vertex buffer entry 1, and without an index buffer the vertex buffer moves
    // to entry 0.
    if (data->indexBuffer && data->indexBuffer->buffer)
    {
        buffers[bufferCount] = data->indexBuffer->buffer;
        streams[bufferCount++] = {0, 0};
    }
    if (data->vertexBuffer && data->vertexBuffer->buffer)
    {
        buffers[bufferCount] = data->vertexBuffer->buffer;
        streams[bufferCount++] = {0, data->vertexStride};
    }
    const int32_t channels = binding ? int32_t(*binding) : 0;
    for (uint32_t i = 0; i < data->itemCount; ++i)
    {
        const TransientBatchItem& item = data->items[i];
        // The item's values must be set before its own draw. As they differ from item to item,
        // each range goes out in a separate DrawBuffers call.
        if (item.sheet)
            SendSheetAsGlobal(device, *item.sheet);
        const SectionDrawRange& r = item.range;
        // The fields are matched by position, so their order here must follow DeviceDrawRange and
        // not SectionDrawRange.
        const DeviceDrawRange range = {int32_t(r.topology),    int32_t(r.firstIndexByte), int32_t(r.indexCount),
                                       int32_t(r.baseVertex),  int32_t(r.firstVertex),    int32_t(r.vertexCount),
                                       0,                      0};
        device.DrawBuffers(buffers, bufferCount, streams, 1, &range,
                           reinterpret_cast<const VertexChannelLayout*>(data->declaration), channels);
    }
}

// Gives back what FillDrawNode took for this node: the material slot, one reference on each buffer
// and one on each item's sheet. The renderable's own references are not touched.
void TransientBatchRenderable::CleanupCallback(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    DrawNode& node = queue.GetNode(nodeIndex);
    ReleaseNodeMaterials(node);
    auto* data = static_cast<TransientBatchNodeData*>(node.customData);
    if (!data)
        return;
    ReleaseBuffer(data->vertexBuffer);
    ReleaseBuffer(data->indexBuffer);
    for (uint32_t i = 0; i < data->itemCount; ++i)
        ReleaseSheet(data->items[i].sheet, kTransientItemSheetCategory);
    // A zero count and a null record keep a later draw or cleanup of this node from reaching the
    // released items.
    data->itemCount = 0;
    node.customData = nullptr;
}

// ---- lists ---------------------------------------------------------------------------------------

TransientRenderableList& GetSceneTransientList()
{
    return GetRendererRegistry().GetTransientList();
}

void ShrinkSceneTransientList()
{
    GetRendererRegistry().ClearTransientList();
}

// Finds the camera's list by linear search and creates it on a miss. Each list is allocated
// separately, so the returned reference stays valid when the array grows or reorders its entries,
// until the list itself is deleted.
TransientRenderableList& GetCameraTransientList(const void* camera)
{
    DynamicArray<CameraListEntry>& lists = CameraLists();
    for (CameraListEntry& entry : lists)
    {
        if (entry.camera == camera)
            return *entry.list;
    }
    auto* list = NewTagged<TransientRenderableList>(kRendererRegistryCategory);
    lists.PushBack({camera, list});
    return *list;
}

// Returns null for a camera without a list and creates nothing, unlike GetCameraTransientList.
TransientRenderableList* FindCameraTransientList(const void* camera)
{
    for (CameraListEntry& entry : CameraLists())
        if (entry.camera == camera)
            return entry.list;
    return nullptr;
}

// Empties the lists but keeps the entries, so a camera can reuse its list.
void ShrinkCameraTransientLists()
{
    for (CameraListEntry& entry : CameraLists())
        entry.list->Shrink(0);
}

void RemoveCameraTransientList(const void* camera)
{
    DynamicArray<CameraListEntry>& lists = CameraLists();
    for (uint32_t i = 0; i < lists.size(); ++i)
    {
        if (lists[i].camera != camera)
            continue;
        DeleteTagged(lists[i].list, kRendererRegistryCategory);
        // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
        // The loop can stop here because a camera has at most one entry.
        lists[i] = lists[lists.size() - 1];
        lists.ResizeUninitialized(lists.size() - 1);
        return;
    }
}

void AddTransientToCameraOrScene(RenderableBase* renderable, const void* camera)
{
    (camera ? GetCameraTransientList(camera) : GetSceneTransientList()).Add(renderable);
}

// ---- creation ------------------------------------------------------------------------------------

TransientMeshRenderable* CreateTransientMesh(const Matrix4x4& matrix, Mesh* mesh, const AABB& localBounds,
                                             InstanceId material, int32_t layer, int32_t castsShadows,
                                             bool shadowReceiving, int32_t submesh, const void* camera)
{
    auto* renderable = new TransientMeshRenderable();
    // Init completes before the object joins a list, so a list does not hold a renderable without
    // placement or bounds. The returned pointer is on loan: the scene list is cleared after each
    // presented frame and must not be outlived by it.
    renderable->Init(matrix, mesh, localBounds, material, layer, castsShadows, shadowReceiving, submesh);
    AddTransientToCameraOrScene(renderable, camera);
    return renderable;
}

TransientMeshRenderable* CreateTransientMeshWithMeshBounds(const Matrix4x4& matrix, Mesh* mesh, InstanceId material,
                                                           int32_t layer, int32_t castsShadows, bool shadowReceiving,
                                                           int32_t submesh, const void* camera)
{
    // Without a mesh the box has zero size at the local origin, and the matrix still moves it into
    // place.
    const AABB bounds = mesh ? mesh->GetBounds() : AABB(Vector3(0, 0, 0), Vector3(0, 0, 0));
    return CreateTransientMesh(matrix, mesh, bounds, material, layer, castsShadows, shadowReceiving, submesh,
                               camera);
}

TransientBatchRenderable* CreateTransientBatch(WorldCanvasBatchSource* source, DrawExtraBuffer* vertexBuffer,
                                               DeviceVertexDeclaration* vertexDeclaration, int32_t vertexStride,
                                               DrawExtraBuffer* indexBuffer, const Matrix4x4& matrix, uint32_t sortingKey,
                                               const AABB& localBounds, InstanceId material, int32_t layer,
                                               int32_t castsShadows, bool shadowReceiving, const void* camera)
{
    auto* renderable = new TransientBatchRenderable();
    renderable->Init(source, vertexBuffer, vertexDeclaration, vertexStride, indexBuffer, matrix, sortingKey,
                     localBounds, material, layer, castsShadows, shadowReceiving);
    // The batch joins its list without items. The caller adds them through the returned pointer
    // before nodes are filled, since a batch with no items yields no node.
    AddTransientToCameraOrScene(renderable, camera);
    return renderable;
}

// ---- node filling --------------------------------------------------------------------------------

namespace
{

template <bool OnJob> void FillTransientNodes(DrawNodeFillContext& context)
{
    DrawNodeQueue& queue = *context.queue;
    // The loop variable is a reference into the context, so the caller sees where the run ended
    // and HandBackRenderer sees the current renderable's position.
    for (uint32_t& position = context.position; position < context.count; ++position)
    {
        RenderableBase* renderable = context.renderables[position];
        // The batch is sorted by kind: the run ends at the first other kind.
        if (renderable->GetRenderableKind() != kTransientRenderableKind)
            break;
        // Both casting bits at zero means that the object casts no shadow, so it is skipped and
        // the run goes on.
        if (context.shadowCastersOnly && !(renderable->GetRenderableFlags() & (3u << kShadowCastingShift)))
            continue;
        const int32_t index = static_cast<TransientRenderable*>(renderable)->FillDrawNode(queue, OnJob);
        // A result of -1 passes both branches: no node was made and nothing is handed back.
        if (index == kTransientHandBack)
            HandBackRenderer(context);
        else if (index >= 0 && context.lodFades)
            queue.GetNode(uint32_t(index)).lodFade = context.lodFades[position];
    }
}

} // namespace

void FillTransientDrawNodes(DrawNodeFillContext& context)
{
    FillTransientNodes<false>(context);
}

void FillTransientDrawNodesOnJob(DrawNodeFillContext& context)
{
    FillTransientNodes<true>(context);
}

// One registration serves mesh, batch and instanced renderables, as they share a single kind and
// differ only in their FillDrawNode override.
void RegisterTransientNodeFillers()
{
    GetRendererRegistry().RegisterNodeFillers(kTransientRenderableKind, &FillTransientDrawNodes,
                                              &FillTransientDrawNodesOnJob);
}
