#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/view/RenderableBase.h"
#include "gfx/view/RendererRegistry.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "object/types/SceneObject.h"
#include "gfx/transient/canvas/WorldCanvasBatchSource.h"

#include <cstdint>

class FixedSizePool;
class ParameterSheet;
struct DeviceVertexDeclaration;
struct DrawNode;
struct DrawNodeQueue;
struct DrawNodeFillContext;

// The renderable kind of both transient classes.
constexpr uint32_t kTransientRenderableKind = 9;
// The pools and the pool objects.
constexpr MemoryCategory kTransientPoolCategory = MemoryCategory(72);
// The size of one pool block.
constexpr int32_t kTransientPoolBlockSize = 32 * 1024;
// A transient's own property sheet.
constexpr MemoryCategory kTransientSheetCategory = MemoryCategory(52);
// The sheets a batch's items hold (callers make them in this category).
constexpr MemoryCategory kTransientItemSheetCategory = MemoryCategory(20);
// The batch's item array.
constexpr MemoryCategory kTransientItemCategory = MemoryCategory(68);
// What FillDrawNode answers on a job for a transient the main thread must fill.
constexpr int32_t kTransientHandBack = -2;
// Source line of the refused null item sheet.
constexpr int kTransientNullSheetLine = 210;

// A renderable that belongs to no entity: placement, bounds, material and
// layer are given at creation and final; it lives until its list is shortened.
class TransientRenderable : public RenderableBase
{
public:
    TransientRenderable();
    ~TransientRenderable() override;

    void Init(const Matrix4x4& matrix, const AABB& localBounds, InstanceId material, int32_t layer,
              int32_t castsShadows, bool shadowReceiving);

    void OnBecameVisible() override { m_RenderableFlags |= kRenderableVisibleBit; }
    int32_t GetLayer() const override { return m_Layer; }
    int32_t GetMaterialCount() const override { return 1; }
    int32_t GetMaterialRef(int32_t) const override { return m_Material; }
    uint32_t GetLayerMask() const { return 1u << uint32_t(m_Layer); }
    virtual int32_t GetSubmeshIndex(int32_t) const { return 0; }

    // A new node of the queue; -1 when there is nothing to draw, kTransientHandBack
    // when a draw job cannot fill it (an upload or a material load is needed
    // first). Nothing is appended unless the index is returned.
    virtual int32_t FillDrawNode(DrawNodeQueue& queue, bool onJob = false) = 0;

    // The own sheet, made unique (created empty when there is none).
    ParameterSheet* GetOwnPropertySheet();
    // Replaces a shared own sheet by a private copy.
    void MakePropertySheetUnique();
    // Copies the sheet's values into the own sheet and lets the draws read the own sheet.
    void SetPropertySheet(ParameterSheet* sheet);
    // Lets the draws read the given sheet directly (a reference is taken).
    void SetSharedPropertySheet(ParameterSheet* sheet);
    ParameterSheet* GetOwnSheetPointer() const { return m_OwnSheet; }

protected:
    // The section index a mesh draws: a section it has, else its first.
    static int32_t ClampSubmesh(const Mesh* mesh, int32_t submesh);
    // A node of one section of a mesh, its buffers ready: its index, or
    // kTransientHandBack when a job cannot fill it.
    int32_t FillMeshNode(DrawNodeQueue& queue, Mesh& mesh, int32_t submesh, bool onJob);
    // Fills the shared fields of a new node and its one material slot; the
    // node's index, or -1 on a job when the material is not at hand (nothing appended).
    int32_t FillBaseNode(DrawNodeQueue& queue, int32_t submesh, bool onJob);

    InstanceId m_Material = 0;
    ParameterSheet* m_OwnSheet = nullptr;
    int32_t m_Layer = 0;
};

// A mesh (one of its sections) drawn for one frame.
class TransientMeshRenderable final : public TransientRenderable, private MeshObserver
{
public:
    TransientMeshRenderable();
    ~TransientMeshRenderable() override;
    // Blocks come from the mesh pool and go back to it.
    static void* operator new(size_t size);
    static void operator delete(void* pointer);

    void Init(const Matrix4x4& matrix, Mesh* mesh, const AABB& localBounds, InstanceId material, int32_t layer,
              int32_t castsShadows, bool shadowReceiving, int32_t submesh);

    int32_t GetSubmeshIndex(int32_t) const override { return m_Submesh; }
    Mesh* GetMesh() const { return m_Mesh; }
    int32_t FillDrawNode(DrawNodeQueue& queue, bool onJob = false) override;

private:
    void OnMeshDataReleased(Mesh& mesh) override;
    void OnMeshBoundsChanged(Mesh&) override {}

    MeshObserverNode m_ObserverNode;
    Mesh* m_Mesh = nullptr;
    int32_t m_Submesh = 0;
};

// One range of a batch's buffers with the sheet it draws with.
struct TransientBatchItem
{
    SectionDrawRange range;
    ParameterSheet* sheet;
};

// What a batch node keeps: its own references to the buffers and item sheets.
struct TransientBatchNodeData
{
    DrawExtraBuffer* vertexBuffer;
    DrawExtraBuffer* indexBuffer;
    int32_t vertexStride;
    DeviceVertexDeclaration* declaration;
    uint32_t itemCount;
    TransientBatchItem* items;
};

// Ranges of a vertex and an index buffer, each with its own sheet, drawn for one
// frame (world-space UI geometry).
class TransientBatchRenderable final : public TransientRenderable, private WorldCanvasBatchObserver
{
public:
    TransientBatchRenderable();
    ~TransientBatchRenderable() override;
    static void* operator new(size_t size);
    static void operator delete(void* pointer);

    void Init(WorldCanvasBatchSource* source, DrawExtraBuffer* vertexBuffer,
              DeviceVertexDeclaration* vertexDeclaration, int32_t vertexStride, DrawExtraBuffer* indexBuffer,
              const Matrix4x4& matrix, uint32_t sortingKey, const AABB& localBounds, InstanceId material, int32_t layer,
              int32_t castsShadows, bool shadowReceiving);

    // Appends an item holding a reference to the sheet; a null sheet is refused
    // with an error and nothing is added. Whether the item was added.
    bool AddItem(const SectionDrawRange& range, ParameterSheet* sheet);
    const DynamicArray<TransientBatchItem>& GetItems() const { return m_Items; }
    DrawExtraBuffer* GetVertexBuffer() const { return m_VertexBuffer; }
    // -1 when there are no items.
    int32_t FillDrawNode(DrawNodeQueue& queue, bool onJob = false) override;
    // Drops every item's sheet, then both buffers.
    void ReleaseBuffers();

    static void DrawCallback(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset);
    static void CleanupCallback(DrawNodeQueue& queue, uint32_t nodeIndex);

private:
    void OnBatchDataReleased(WorldCanvasBatchSource& source) override;

    WorldCanvasBatchObserverNode m_ObserverNode;
    DrawExtraBuffer* m_VertexBuffer = nullptr;
    DrawExtraBuffer* m_IndexBuffer = nullptr;
    DeviceVertexDeclaration* m_Declaration = nullptr;
    int32_t m_VertexStride = 0;
    // The node's whole sorting key: (layer order + 0x8000) << 16 | (order + 0x8000).
    uint32_t m_BatchSortingKey = 0x80008000u;
    DynamicArray<TransientBatchItem> m_Items{kTransientItemCategory};
};

// The scene's transient list (the renderer registry's), emptied once a frame after presenting.
TransientRenderableList& GetSceneTransientList();
void ShrinkSceneTransientList();
// The frame hook that empties the scene list.
constexpr int kSceneTransientFrameHook = 87;

// Per-camera lists, keyed by the camera object; made on first use.
TransientRenderableList& GetCameraTransientList(const void* camera);
// Destroys the camera's transients and forgets its list (the camera goes away).
void RemoveCameraTransientList(const void* camera);
// The camera's list when it has one.
TransientRenderableList* FindCameraTransientList(const void* camera);
// Destroys every camera's transients, keeping the lists.
void ShrinkCameraTransientLists();

void AddTransientToCameraOrScene(RenderableBase* renderable, const void* camera);

TransientMeshRenderable* CreateTransientMesh(const Matrix4x4& matrix, Mesh* mesh, const AABB& localBounds,
                                             InstanceId material, int32_t layer, int32_t castsShadows,
                                             bool shadowReceiving, int32_t submesh, const void* camera);
TransientMeshRenderable* CreateTransientMeshWithMeshBounds(const Matrix4x4& matrix, Mesh* mesh, InstanceId material,
                                                           int32_t layer, int32_t castsShadows, bool shadowReceiving,
                                                           int32_t submesh, const void* camera);
// One instanced renderable for this frame drawing the mesh section at every
// matrix (at most 1023). With a sheet, the renderable takes a copy of it (its
// arrays give per-copy values), so later changes to the caller's sheet reach
// later draws only. Defined with the instanced renderable.
void DrawMeshInstanced(Mesh* mesh, int32_t submesh, InstanceId material, int32_t castsShadows,
                       bool shadowReceiving, int32_t layer, const void* camera, const Matrix4x4* matrices,
                       uint32_t count, ParameterSheet* sheet);
TransientBatchRenderable* CreateTransientBatch(WorldCanvasBatchSource* source, DrawExtraBuffer* vertexBuffer,
                                               DeviceVertexDeclaration* vertexDeclaration, int32_t vertexStride,
                                               DrawExtraBuffer* indexBuffer, const Matrix4x4& matrix, uint32_t sortingKey,
                                               const AABB& localBounds, InstanceId material, int32_t layer,
                                               int32_t castsShadows, bool shadowReceiving, const void* camera);

// The node fillers of the transient kind: each renderable of the run fills its
// own node; the job form hands back what needs the main thread.
void FillTransientDrawNodes(DrawNodeFillContext& context);
void FillTransientDrawNodesOnJob(DrawNodeFillContext& context);
// Registers the filler with the registry.
void RegisterTransientNodeFillers();

// A block of the pool for a renderable; bad_alloc when none is left.
void* AllocatePooledRenderable(FixedSizePool* pool, size_t size);

// The pools, made by start-up callbacks (and on first use before start-up ran).
void CreateTransientMeshPool(void* = nullptr);
void CreateTransientBatchPool(void* = nullptr);
void DestroyTransientMeshPool(void* = nullptr);
void DestroyTransientBatchPool(void* = nullptr);
FixedSizePool* GetTransientMeshPool();
FixedSizePool* GetTransientBatchPool();
