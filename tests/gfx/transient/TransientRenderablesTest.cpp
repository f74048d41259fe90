/*
 * Covers renderables that last only until their list is shortened: single meshes and batches of
 * drawn ranges, listed for the scene or for one camera. Creation puts one into a list,
 * FillDrawNode turns it into a node in the queue, and the node's callback draws it on a recording
 * device, so results are judged by recorded calls and reference counts, not by pixels. A node
 * holds references of its own until the queue is cleared, apart from those of the renderable. The
 * last tests repeat a batch draw through a render thread, count allocations over repeated frames
 * and measure the queue's scratch memory.
 */
#include "../renderers/mesh/RigidMeshTestSupport.h"
#include "support/LogCapture.h"
#include "app/FrameHooks.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "core/memory/FixedSizePool.h"
#include "core/memory/NewTagged.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/shaders/ParameterSheet.h"

#include <atomic>

namespace
{

// Atomic, so the count holds even if the observer is called from more than one thread.
std::atomic<int> g_Allocations{0};
void CountAllocation(uint32_t, MemoryCategory)
{
    ++g_Allocations;
}

const AABB kUnitBox(Vector3(0, 0, 0), Vector3(1, 1, 1));

// Keeps one reference to each sheet and buffer made through its helpers and gives it up in
// TearDown, so the tests can compare counts without releasing anything themselves.
class TransientTest : public RigidMeshFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RigidMeshFixture::RegisterMoreClasses();
        Material::Register();
    }
    void SetUp() override
    {
        RigidMeshFixture::SetUp();
        // Cleared first, so that the fallback material is one created for this test.
        ClearBuiltinMaterials();
        CreateFallbackMaterial();
        RegisterTransientNodeFillers();
    }
    void TearDown() override
    {
        // Users go before what they use: the queue's nodes, then the lists' renderables, then the
        // fixture's own references to sheets and buffers.
        queue.Clear();
        GetSceneTransientList().Shrink(0);
        RemoveCameraTransientList(kCameraA);
        RemoveCameraTransientList(kCameraB);
        for (ParameterSheet* sheet : m_Sheets)
            sheet->Release(kTransientItemSheetCategory);
        for (DrawExtraBuffer* buffer : m_Buffers)
            ReleaseDrawExtraBuffer(buffer);
        // Fetched before the builtin materials are cleared, while it can still be looked up.
        if (Material* fallback = GetFallbackMaterial())
            DestroySceneObject(fallback);
        ClearBuiltinMaterials();
        RigidMeshFixture::TearDown();
    }

    // A null camera puts the transient into the scene's list, any other pointer into that camera's
    // list.
    TransientMeshRenderable* MakeTransientMesh(Mesh* mesh, const void* camera = nullptr, int32_t submesh = 0,
                                               int32_t layer = 0, InstanceId material = 0)
    {
        Matrix4x4 matrix;
        matrix.SetIdentity();
        return CreateTransientMesh(matrix, mesh, kUnitBox, material, layer, 1, true, submesh, camera);
    }
    // A new sheet starts with one reference, which the fixture keeps. An item that uses the sheet
    // therefore brings the count to 2.
    ParameterSheet* MakeSheet()
    {
        m_Sheets.push_back(NewTagged<ParameterSheet>(kTransientItemSheetCategory, kTransientItemSheetCategory));
        return m_Sheets.back();
    }
    DrawExtraBuffer* MakeBuffer(DeviceBuffer* handle)
    {
        auto* buffer = NewTagged<DrawExtraBuffer>(kDrawExtraBufferCategory);
        buffer->buffer = handle;
        m_Buffers.push_back(buffer);
        return buffer;
    }
    TransientBatchRenderable* MakeBatch(WorldCanvasBatchSource* source, const void* camera = nullptr)
    {
        Matrix4x4 matrix;
        matrix.SetIdentity();
        // Made on first use and shared by the test's later batches, so reference counts on them
        // are compared with an earlier reading, not with fixed numbers.
        if (!m_VertexBuffer)
        {
            m_VertexBuffer = MakeBuffer(device.CreateVertexBuffer());
            m_IndexBuffer = MakeBuffer(device.CreateIndexBuffer());
        }
        return CreateTransientBatch(source, m_VertexBuffer, nullptr, 20, m_IndexBuffer, matrix, 0, kUnitBox, 0, 3,
                                    0, false, camera);
    }
    // The observers form a ring closed by the head, which is no observer itself. The walk ends on
    // returning to the head, or at a null link.
    static size_t ObserverCount(const Mesh& mesh)
    {
        size_t count = 0;
        const MeshObserverNode* head = &mesh.GetObserverListHead();
        for (const MeshObserverNode* n = head->next; n && n != head; n = n->next)
            ++count;
        return count;
    }
    // One triangle; ranges made here differ only in where their indices begin.
    static SectionDrawRange Range(uint32_t firstIndexByte)
    {
        return {kTopologyTriangles, firstIndexByte, 3, 0, 0, 3, {0, 0}};
    }

    // Two cameras: the lists are keyed by the camera object.
    int m_Cameras[2] = {};
    // Only the addresses serve as keys; the ints are never read.
    const void* kCameraA = &m_Cameras[0];
    const void* kCameraB = &m_Cameras[1];
    std::vector<ParameterSheet*> m_Sheets;
    std::vector<DrawExtraBuffer*> m_Buffers;
    // Not owning: the same pointers are in m_Buffers, which releases them.
    DrawExtraBuffer* m_VertexBuffer = nullptr;
    DrawExtraBuffer* m_IndexBuffer = nullptr;
};

TEST_F(TransientTest, CreationClampsSubmeshAndLayerAndSetsShadowFlags)
{
    Mesh* mesh = MakeMesh({kUnitBox, AABB(Vector3(5, 0, 0), Vector3(1, 1, 1))});
    struct Case
    {
        int32_t submesh, layer, casts;
        bool receives;
        int32_t wantSubmesh, wantLayer;
    };
    // The mesh has two sections, so 5 and -1 are out of range, as are layers 32 and -1. Such
    // values fall back to 0, not to the nearest valid one: submesh 5 gives 0, not 1.
    const Case cases[] = {{5, 7, 0, false, 0, 7},  {-1, 31, 2, true, 0, 31}, {1, 32, 1, false, 1, 0},
                          {0, -1, 3, true, 0, 0}};
    Matrix4x4 matrix;
    matrix.SetTranslate(Vector3(10, 0, 0));
    for (const Case& c : cases)
    {
        TransientMeshRenderable* t =
            CreateTransientMesh(matrix, mesh, kUnitBox, 0, c.layer, c.casts, c.receives, c.submesh, nullptr);
        EXPECT_EQ(t->GetSubmeshIndex(3), c.wantSubmesh) << c.submesh;
        EXPECT_EQ(t->GetLayer(), c.wantLayer) << c.layer;
        // The mask is one bit of 32, which is why a layer must stay within 0 to 31.
        EXPECT_EQ(t->GetLayerMask(), 1u << c.wantLayer);
        const uint32_t flags = t->GetRenderableFlags();
        EXPECT_EQ(flags & kRenderableKindMask, kTransientRenderableKind);
        // Two bits hold the casting mode, and the four cases use each of its values 0 to 3 once.
        EXPECT_EQ((flags >> kShadowCastingShift) & 3u, uint32_t(c.casts));
        EXPECT_EQ((flags & kShadowReceivingBit) != 0, c.receives);
        EXPECT_EQ(flags & (7u << 9), 0u) << "bits 9 to 11 are cleared";
        EXPECT_NE(flags & kRenderableVisibleBit, 0u);
        // A new transient has its transform and bounds settled already: the world box is the unit
        // box moved by the matrix, so its centre is at x = 10.
        EXPECT_FALSE(t->IsTransformChanged() || t->IsBoundsDirty());
        EXPECT_EQ(t->GetWorldAABB().m_Center, Vector3(10, 0, 0));
    }
    const TransientRenderableList& list = GetSceneTransientList();
    ASSERT_EQ(list.GetCount(), 4u);
    // The list entry carries the layer after clamping: the third case asked for 32.
    EXPECT_EQ(list.GetEntry(2).layer, 0);
    EXPECT_EQ(list.GetEntry(1).layer, 31);
    EXPECT_EQ(list.GetEntry(0).staticIndex, -1);
    EXPECT_EQ(list.GetAABB(3).m_Center, Vector3(10, 0, 0));
}

TEST_F(TransientTest, AnOutOfRangeSubmeshDrawsSectionZeroWithTheFallbackMaterial)
{
    Mesh* mesh = MakeMesh({kUnitBox, AABB(Vector3(5, 0, 0), Vector3(1, 1, 1))});
    // An id that names no material.
    TransientMeshRenderable* t = MakeTransientMesh(mesh, nullptr, 5, 0, mesh->GetInstanceId());
    // Submesh 5 became 0 at creation. The id is the mesh's own, so it names an object of the wrong
    // type; the node then gets the fallback material and is not dropped.
    const int32_t index = t->FillDrawNode(queue);
    ASSERT_EQ(index, 0);
    const DrawNode& node = queue.GetNode(0);
    EXPECT_EQ(node.firstSubmesh, 0);
    EXPECT_EQ(node.meshDrawKey, int32_t(mesh->GetDrawKey()));
    EXPECT_EQ(node.drawFlags, 3u);
    EXPECT_EQ(node.drawCallback, &MeshDrawCallback);
    EXPECT_EQ(node.batchCallback, &MeshDrawBatchCallback);
    ASSERT_EQ(node.materialCount, 1);
    // The fallback goes in with -1 as its queue, while a material found by its id passes on its
    // own queue, as the next test shows with 3000.
    EXPECT_EQ(node.materials[0].renderQueue, -1);
    EXPECT_NE(node.materials[0].properties, nullptr);

    // Forgets the calls made while the mesh was set up, so that only the node's draw is counted.
    device.ClearCalls();
    node.drawCallback(queue.nodes.data(), 0, nullptr, node.firstSubmesh);
    ASSERT_EQ(device.Count("DrawBuffers"), 1u);
}

TEST_F(TransientTest, AResolvedMaterialGivesItsPropertiesAndQueueAndTheCleanupDropsThem)
{
    Mesh* mesh = MakeMesh();
    // The fallback stands in for an ordinary material here, because its id is passed explicitly
    // and resolves.
    Material* material = GetFallbackMaterial();
    material->SetRenderQueue(3000);
    TransientMeshRenderable* t = MakeTransientMesh(mesh, nullptr, 0, 0, material->GetInstanceId());
    ASSERT_EQ(t->FillDrawNode(queue), 0);
    MaterialState* state = queue.GetNode(0).materials[0].properties;
    EXPECT_EQ(queue.GetNode(0).materials[0].renderQueue, 3000);
    // Both counts are read while the node holds its references, so clearing the queue must lower
    // each by exactly one. The material keeps the state alive for the reading afterwards.
    const int32_t held = state->GetReferenceCount();
    const int32_t meshBlock = mesh->GetSharedData()->refCount.load();
    queue.Clear();
    EXPECT_EQ(state->GetReferenceCount(), held - 1);
    EXPECT_EQ(mesh->GetSharedData()->refCount.load(), meshBlock - 1);
}

TEST_F(TransientTest, ReleasedMeshDataIsForgottenAndYieldsNoNode)
{
    Mesh* mesh = MakeMesh();
    TransientMeshRenderable* first = MakeTransientMesh(mesh);
    MakeTransientMesh(mesh);
    // Each transient registers as an observer of its mesh, which is how it learns that the mesh
    // data is gone.
    EXPECT_EQ(ObserverCount(*mesh), 2u);
    mesh->ReleaseAllData();
    EXPECT_EQ(first->GetMesh(), nullptr);
    // Without a mesh the fill returns -1 and adds no node. A transient created with a null mesh
    // behaves the same way.
    EXPECT_EQ(first->FillDrawNode(queue), -1);
    EXPECT_EQ(queue.GetNodeCount(), 0u);
    EXPECT_EQ(MakeTransientMesh(nullptr)->FillDrawNode(queue), -1);
}

TEST_F(TransientTest, CameraAndSceneListsAreShortenedIndependently)
{
    Mesh* mesh = MakeMesh();
    MakeTransientMesh(mesh);
    MakeTransientMesh(mesh, kCameraA);
    MakeTransientMesh(mesh, kCameraA);
    MakeTransientMesh(mesh, kCameraB);
    // All four transients watch the same mesh, so its observer count tells how many are alive
    // across the three lists.
    ASSERT_EQ(ObserverCount(*mesh), 4u);
    EXPECT_EQ(GetCameraTransientList(kCameraA).GetCount(), 2u);

    // The argument is the number of entries to keep, not the number to remove.
    GetCameraTransientList(kCameraA).Shrink(1);
    EXPECT_EQ(GetCameraTransientList(kCameraA).GetCount(), 1u);
    GetCameraTransientList(kCameraA).Shrink(0);
    EXPECT_EQ(ObserverCount(*mesh), 2u) << "only camera A's transients are destroyed";
    EXPECT_EQ(GetSceneTransientList().GetCount(), 1u);
    EXPECT_EQ(GetCameraTransientList(kCameraB).GetCount(), 1u);

    // The pool has to exist first, as the hook is expected to be in place once it does.
    CreateTransientMeshPool();
    FrameHook hook = GetFrameHook(kSceneTransientFrameHook);
    ASSERT_NE(hook, nullptr);
    hook();
    EXPECT_EQ(GetSceneTransientList().GetCount(), 0u);
    EXPECT_EQ(GetCameraTransientList(kCameraB).GetCount(), 1u) << "the frame hook leaves camera lists alone";
    EXPECT_EQ(ObserverCount(*mesh), 1u);
}

TEST_F(TransientTest, ABatchDrawsItsItemsInOrderWithTheirSheets)
{
    WorldCanvasBatchSource source;
    TransientBatchRenderable* empty = MakeBatch(&source);
    EXPECT_EQ(GetSceneTransientList().GetCount(), 1u) << "an empty batch is listed and culled like others";
    EXPECT_EQ(empty->FillDrawNode(queue), -1);
    EXPECT_EQ(queue.GetNodeCount(), 0u);

    TransientBatchRenderable* batch = MakeBatch(&source);
    ParameterSheet* first = MakeSheet();
    ParameterSheet* second = MakeSheet();
    {
        // The capture lives only in this block. A null sheet is refused with one log record, and
        // the batch stays as it was.
        LogCapture log;
        EXPECT_FALSE(batch->AddItem(Range(0), nullptr));
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kTransientNullSheetLine);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    }
    EXPECT_EQ(batch->GetItems().size(), 0u) << "a null sheet adds nothing";
    ASSERT_TRUE(batch->AddItem(Range(0), first));
    ASSERT_TRUE(batch->AddItem(Range(6), second));
    // One reference from the fixture and one from the item; filling the node below adds a third.
    EXPECT_EQ(first->GetRefCount(), 2);

    // Read after the batches took their references, so the rise by one is the node's alone.
    const int32_t vertexRefs = m_VertexBuffer->refCount.load();
    ASSERT_EQ(batch->FillDrawNode(queue), 0);
    EXPECT_EQ(m_VertexBuffer->refCount.load(), vertexRefs + 1);
    EXPECT_EQ(first->GetRefCount(), 3);

    // Each item sets its sheet right before its draw. The whole recording is compared, so an extra
    // device call or a swapped order fails.
    device.ClearCalls();
    const DrawNode& node = queue.GetNode(0);
    const uint32_t channels = 1;
    node.drawCallback(queue.nodes.data(), 0, &channels, 0);
    std::vector<std::string> names;
    for (const auto& call : device.Calls())
        names.push_back(call.name);
    EXPECT_EQ(names, (std::vector<std::string>{"SetGlobalParameterSheet", "DrawBuffers", "SetGlobalParameterSheet",
                                               "DrawBuffers"}));

    // Clearing the queue gives up only the node's references; the batch's items keep theirs.
    queue.Clear();
    EXPECT_EQ(m_VertexBuffer->refCount.load(), vertexRefs);
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(second->GetRefCount(), 2);
}

TEST_F(TransientTest, ASourceReleasingItsDataEmptiesTheBatch)
{
    WorldCanvasBatchSource source;
    TransientBatchRenderable* batch = MakeBatch(&source);
    ParameterSheet* sheet = MakeSheet();
    batch->AddItem(Range(0), sheet);
    const int32_t vertexRefs = m_VertexBuffer->refCount.load();
    // The batch drops its items and its buffer references at once, without waiting to be
    // destroyed: the sheet goes from 2 back to the fixture's 1.
    source.ReleaseData();
    EXPECT_EQ(batch->GetItems().size(), 0u);
    EXPECT_EQ(sheet->GetRefCount(), 1);
    EXPECT_EQ(m_VertexBuffer->refCount.load(), vertexRefs - 1);
    EXPECT_EQ(batch->FillDrawNode(queue), -1);
    // Destroying it later releases nothing twice.
    GetSceneTransientList().Shrink(0);
    EXPECT_EQ(m_VertexBuffer->refCount.load(), vertexRefs - 1);
}

// Lets the test read the calls that reach the device behind the threaded one, which is created
// through a plain function pointer.
RecordingGraphicsDevice* g_Backend = nullptr;
GraphicsDevice* CreateBackend(int32_t, uint32_t)
{
    g_Backend = NewTagged<RecordingGraphicsDevice>(kGraphicsDeviceCategory, false);
    return g_Backend;
}

TEST_F(TransientTest, ABatchNodeDrawnThroughTheRenderThreadOutlivesItsReleasedReferences)
{
    // Registers the recording device under the Direct3D 11 type, so the threaded device forwards
    // to it and no real driver is involved.
    GetGraphicsDeviceCreators().backends[kDeviceTypeDirect3D11] = CreateBackend;
    InstallThreadedGraphicsDevice();
    auto* threaded = static_cast<ThreadedGraphicsDevice*>(
        CreateGraphicsDeviceOfType(kDeviceTypeDirect3D11, kDeviceFlagRenderThread));
    ASSERT_NE(threaded, nullptr);
    // The draw callback has to issue its calls to the threaded device, so it becomes this thread's
    // current device until the test's end.
    SetThreadGraphicsDevice(threaded);
    {
        DeviceBuffer* vertices = threaded->CreateVertexBuffer();
        DeviceBuffer* indices = threaded->CreateIndexBuffer();
        DrawExtraBuffer* vertexBuffer = MakeBuffer(vertices);
        DrawExtraBuffer* indexBuffer = MakeBuffer(indices);
        Matrix4x4 matrix;
        matrix.SetIdentity();
        TransientBatchRenderable* batch = CreateTransientBatch(nullptr, vertexBuffer, nullptr, 20, indexBuffer, matrix,
                                                               0, kUnitBox, 0, 0, 0, false, nullptr);
        // Not made with MakeSheet: the test gives up the last reference itself, and the fixture
        // would release it a second time.
        ParameterSheet* sheet = NewTagged<ParameterSheet>(kTransientItemSheetCategory, kTransientItemSheetCategory);
        sheet->SetFloat(ShaderPropertyName("_Fade"), 0.5f);
        batch->AddItem(Range(0), sheet);
        batch->AddItem(Range(6), sheet);
        ASSERT_EQ(batch->FillDrawNode(queue), 0);
        queue.GetNode(0).drawCallback(queue.nodes.data(), 0, nullptr, 0);
        // Everything the node held goes before the render thread has run the draws.
        queue.Clear();
        GetSceneTransientList().Shrink(0);
        // Only the reference from creation is left, so the queued draws hold none. The release
        // below ends the sheet, and the draws must get by with what was recorded for them.
        EXPECT_EQ(sheet->GetRefCount(), 1);
        EXPECT_EQ(vertexBuffer->refCount.load(), 1);
        sheet->Release(kTransientItemSheetCategory);
        // The recorded calls may be read only after this wait; until then the render thread can
        // still be adding to them.
        threaded->FinishAndWait();
        std::vector<std::string> names;
        for (const RecordingGraphicsDevice::Call& call : g_Backend->Calls())
        {
            if (call.name == "SetGlobalParameterSheet" || call.name == "DrawBuffers")
                names.push_back(call.name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"SetGlobalParameterSheet", "DrawBuffers",
                                                   "SetGlobalParameterSheet", "DrawBuffers"}));
        // The handles are deleted on the device that made them. The wrappers live on until
        // TearDown, when this device is gone, so their handles are set to null.
        threaded->DeleteBuffer(vertices);
        threaded->DeleteBuffer(indices);
        vertexBuffer->buffer = nullptr;
        indexBuffer->buffer = nullptr;
        threaded->FinishAndWait();
    }
    // The fixture's device becomes current again before the threaded one is deleted. Creator table
    // and threading mode are then reset, so later tests start from the defaults.
    SetThreadGraphicsDevice(&device);
    DeleteTagged(threaded, kGraphicsDeviceCategory);
    DestroyAdditionalDevices();
    GetGraphicsDeviceCreators() = GraphicsDeviceCreators();
    SetGraphicsThreadingMode(0);
}

TEST_F(TransientTest, SteadyFramesAllocateNothing)
{
    Mesh* mesh = MakeMesh();
    // One whole frame: create, collect, fill nodes, clear the queue, empty the list. Without the
    // last step the next frame would find 80 renderables where 40 nodes are expected.
    auto frame = [&] {
        for (int i = 0; i < 40; ++i)
            MakeTransientMesh(mesh);
        context.renderables = nullptr;
        const TransientRenderableList& list = GetSceneTransientList();
        std::vector<RenderableBase*> renderables;
        // This vector takes heap memory in each frame, yet the expected count is zero: standard
        // containers do not go through the observer.
        renderables.reserve(64);
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            renderables.push_back(list.GetEntry(i).renderable);
        context.renderables = renderables.data();
        context.count = uint32_t(renderables.size());
        // The context outlives the frame, so its position is set back to the start each time.
        context.position = 0;
        context.queue = &queue;
        FillTransientDrawNodes(context);
        EXPECT_EQ(queue.GetNodeCount(), 40u);
        queue.Clear();
        ShrinkSceneTransientList();
    };
    // Two frames to warm up, letting pool, list and queue grow to their working size before
    // counting starts.
    frame();
    frame();
    const uint32_t blocks = GetTransientMeshPool()->GetBlockCount();
    g_Allocations = 0;
    SetAllocationObserver(&CountAllocation);
    for (int i = 0; i < 3; ++i)
        frame();
    SetAllocationObserver(nullptr);
    EXPECT_EQ(g_Allocations.load(), 0);
    // The 40 transients of each frame reuse the memory freed by the frame before, so the pool
    // gains no block.
    EXPECT_EQ(GetTransientMeshPool()->GetBlockCount(), blocks);
}

TEST(DrawNodeQueueScratch, RoundsToFourAndStartsChunksOfAtLeast32KiB)
{
    DrawNodeQueue queue;
    auto* a = static_cast<uint8_t*>(queue.AllocateScratch(5));
    auto* b = static_cast<uint8_t*>(queue.AllocateScratch(8));
    // Sizes round up to a multiple of four, so the second piece starts 8 bytes after the first.
    EXPECT_EQ(b - a, 8) << "5 bytes take 8";
    EXPECT_EQ(queue.GetChunkCount(), 1u);
    EXPECT_EQ(queue.GetCurrentChunkSize(), kDrawNodeChunkSize);

    // What does not fit starts a chunk of its own size when larger than the standard one.
    queue.AllocateScratch(40000);
    EXPECT_EQ(queue.GetChunkCount(), 2u);
    EXPECT_EQ(queue.GetCurrentChunkSize(), 40000u);
    // The oversized chunk was filled completely, so even one byte needs a new chunk, again of the
    // standard size.
    queue.AllocateScratch(1);
    EXPECT_EQ(queue.GetChunkCount(), 3u);
    EXPECT_EQ(queue.GetCurrentChunkSize(), kDrawNodeChunkSize);

    // Exactly the rest of a chunk fits.
    queue.Clear();
    // After clearing, the chunk count starts over. Standard size less 8, then 8, fills one chunk
    // to its last byte.
    queue.AllocateScratch(kDrawNodeChunkSize - 8);
    queue.AllocateScratch(8);
    EXPECT_EQ(queue.GetChunkCount(), 1u);
    // These 4 bytes open a second chunk and leave its next free offset at 4, which the 16-byte
    // request below has to round up.
    queue.AllocateScratch(4);
    EXPECT_EQ(queue.GetChunkCount(), 2u);
    // Node memory after scratch memory stays on 16 bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(queue.AllocateChunkMemory(16)) % 16u, 0u);
}

} // namespace
