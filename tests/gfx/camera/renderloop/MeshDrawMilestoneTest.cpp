// End to end on the recording device: entities that show a mesh built in code
// go through the renderer registry, the rigid mesh renderer's node filler and
// the draw batcher to the device.
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "gfx/materials/MaterialFixture.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/mesh/MeshTestSupport.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/view/RendererRegistry.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"

#include <cstring>
#include <vector>

namespace
{

// Keeps what each draw was given.
class DrawRecordingDevice : public RecordingGraphicsDevice
{
public:
    // Ranges and stream pointers are copied, as the arrays handed to the draw call need not
    // outlive it.
    struct Draw
    {
        DeviceBuffer* indexBuffer;
        std::vector<DeviceBuffer*> streams;
        const VertexChannelLayout* declaration;
        std::vector<DeviceDrawRange> ranges;
    };
    // Sorts the buffers into index buffer and streams, then passes the call on to the base class.
    // The base call is needed too: a test finds "DrawBuffers" in its log to compare the order of
    // calls.
    void DrawBuffers(DeviceBuffer* const* buffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override
    {
        // The index buffer is the one of index kind; the others are the streams.
        Draw draw{nullptr, {}, layout, std::vector<DeviceDrawRange>(ranges, ranges + rangeCount)};
        for (int32_t i = 0; i < streamCount; ++i)
        {
            // A null buffer fails the first test and is kept among the streams, so a missing
            // vertex buffer shows up as a null entry and is not lost.
            if (buffers[i] && buffers[i]->kind == kDeviceBufferIndex)
                draw.indexBuffer = buffers[i];
            else
                draw.streams.push_back(buffers[i]);
        }
        draws.push_back(draw);
        RecordingGraphicsDevice::DrawBuffers(buffers, streamCount, streams, rangeCount, ranges, layout,
                                             flags);
    }
    std::vector<Draw> draws;
};

// A plain function pointer carries no state, hence the global. Each test sets it to zero before it
// draws.
int g_BatchCalls = 0;

// Counts and then calls the real callback with the same arguments, so the draws still reach the
// device.
void CountingBatchDraw(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding)
{
    ++g_BatchCalls;
    MeshDrawBatchCallback(nodes, request, binding);
}

} // namespace

// Builds one material, one shader pass and one small mesh that the entities of a test share. Show
// adds an entity for them, and FillAndDraw takes what the registry holds at that point all the way
// to the device.
class MeshDrawMilestoneTest : public MaterialTest
{
public:
    // Static, because its address is passed to the material set-up as the function that registers
    // the classes. It adds the scene and mesh classes to those the material tests use.
    static void RegisterMaterialClassesForScene()
    {
        RegisterMaterialClasses();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterRendererClass();
        RegisterClass<Mesh>({43, "Mesh"});
        RegisterClass<MeshHolder>(
            {kMeshHolderClassId, "MeshHolder", "", false, false, &MeshHolder::InitType});
        RegisterClass<RigidMeshRenderer>(
            {kRigidMeshRendererClassId, "RigidMeshRenderer", "", false, true, &RigidMeshRenderer::InitType});
    }

protected:
    void SetUp() override
    {
        // Installed first, so that the material and mesh work that follows runs against this
        // device.
        SetThreadGraphicsDevice(&device);
        SetUpMaterialsWith(&RegisterMaterialClassesForScene);
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        // Comes after both rounds of class hooks and after the registry's Init.
        GetMessageRegistry().BuildHandlerBits();
        FlushActiveRenderers(true);

        material = MakeMaterial(PropertyShader());
        pass.SetRenderState(StoredRenderState{}, pass.GetPropertyIds());
        // The pass gets a vertex and a fragment program, each a set with a single variant that has
        // no keywords.
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
        {
            DynamicArray<uint8_t> code(kProgramParameterCategory);
            code.PushBack(1);
            auto* variant =
                NewTagged<ProgramVariant>(kProgramParameterCategory, "Props", 3, code, &m_Ids, KeywordSet());
            variant->GetParameters().Finalize();
            auto* set = NewTagged<ProgramVariantSet>(kVariantSetCategory, 1u, kind);
            set->SetBaseValue(0);
            set->AddVariant(variant);
            pass.AttachVariantSet(kind, set, material->GetShader());
            // Gives up the reference from creation now that the set is attached to the pass.
            set->Release();
        }

        mesh =
            static_cast<Mesh*>(CreateObjectOfType(Mesh::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // Four vertices with the position channel alone, so the mesh has one vertex stream; the
        // first test expects exactly one in the draw.
        SetLayout(*mesh, 4, 1u << kVertexChannelPosition, kStream0);
        SetPositions(*mesh, {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0)});
        // Two triangles that share the edge between vertices 1 and 2: six indices over four
        // vertices, the counts the draw range must show.
        SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2, 2, 1, 3}}});
        // The section's vertex range and bounds are worked out before the bounds of the whole mesh
        // are rebuilt.
        mesh->UpdateSectionVertexRange(0);
        mesh->ComputeSectionBounds(0);
        mesh->RebuildBoundsNoNotify();
        mesh->WakeAfterLoad(kMadeInCodeWakeMode);
        mesh->MarkModified(1u << kVertexChannelPosition, true);
    }
    void TearDown() override
    {
        // Takes the use order backwards: first the nodes, then the entities that show the mesh,
        // then the mesh itself, and the material fixture last.
        queue.Clear();
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        DestroySceneObject(mesh);
        FlushActiveRenderers(true);
        pass.Release();
        ForgetShaderInMaterialsNow(nullptr);
        GetTypeRegistry()->CallCleanupHooks();
        GetMessageRegistry().Clear();
        MaterialTest::TearDown();
    }

    // Makes an active entity with a transform, a mesh holder and a renderer. The mesh is set
    // before the renderer is attached, and the renderer gets its material slot before that slot is
    // filled. TearDown destroys the entity.
    Entity* Show(const Vector3& position)
    {
        Entity* entity = static_cast<Entity*>(
            CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        auto* transform = static_cast<Transform*>(
            CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(transform);
        entity->Activate();
        transform->SetLocalPosition(position);
        auto* holder =
            static_cast<MeshHolder*>(CreateAndAttachComponent(nullptr, kMeshHolderClassId, entity, nullptr));
        holder->SetMesh(mesh);
        auto* renderer = static_cast<RigidMeshRenderer*>(
            CreateAndAttachComponent(nullptr, kRigidMeshRendererClassId, entity, nullptr));
        renderer->SetMaterialCount(1);
        renderer->SetMaterialNoNotify(material->GetInstanceId(), 0);
        entities.push_back(entity);
        return entity;
    }
    // The registry's renderables through the registered filler, then each node's material slot through the
    // batcher.
    void FillAndDraw()
    {
        // Comes before the walk over the registry, which takes the entries as they stand at that
        // moment.
        FlushActiveRenderers(true);
        RendererRegistry& registry = GetRendererRegistry();
        std::vector<RenderableBase*> visible;
        for (int32_t i = 0; i < registry.GetEntryCount(); ++i)
            visible.push_back(registry.GetEntry(i).renderable);
        DrawNodeFillContext context;
        // The context points into the vector, so the vector must not change or go away before the
        // filler has run.
        context.renderables = visible.data();
        context.count = uint32_t(visible.size());
        context.queue = &queue;
        DrawNodeFiller filler = registry.GetNodeFiller(kRigidMeshRenderableKind);
        // A failed ASSERT leaves this helper and not the test that called it, so the caller's own
        // checks still run afterwards.
        ASSERT_NE(filler, nullptr);
        filler(context);
        // Each visible renderable must give one node, since the nodes are drawn by index below.
        ASSERT_EQ(queue.GetNodeCount(), visible.size());
        ASSERT_EQ(queue.GetNode(0).materialCount, 1);
        ASSERT_NE(queue.GetNode(0).materials, nullptr);
        for (DrawNode& node : queue.nodes)
            node.batchCallback = &CountingBatchDraw;

        // Forgets what the set-up and the filling did, so that the counts cover the batcher's
        // calls.
        device.ClearCalls();
        device.draws.clear();
        DrawBatcher batcher;
        batcher.Begin(nullptr, queue.nodes.data(), true, false);
        // The first node's properties can serve for the whole pass because all entities here use
        // the same material.
        batcher.SetupPass(global, queue.GetNode(0).materials[0].properties, *material, &pass, 0, 0, false, 0);
        ASSERT_NE(batcher.GetBinding(), nullptr);
        for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
            batcher.Add({i, 0});
        // Draws may be held back until now, so the device's records are complete only after this
        // call.
        batcher.Flush();
    }

    DrawRecordingDevice device;
    ShaderGlobalState global;
    Material* material = nullptr;
    // Held by reference but allocated by hand: TearDown ends its life with Release.
    ShaderPass& pass = *NewTagged<ShaderPass>(kShaderPassCategory);
    // The program variants are given its address, so it has to outlive them.
    ShaderPropertyIdSet m_Ids{MemoryCategory(20)};
    Mesh* mesh = nullptr;
    DrawNodeQueue queue;
    std::vector<Entity*> entities;
};

// Follows a single entity from its position to the device: the right buffers, one range of six
// indices, and the world matrix ahead of the draw. A lone node is drawn without the batch
// callback.
TEST_F(MeshDrawMilestoneTest, OneEntityDrawsItsMeshWithItsWorldMatrix)
{
    Show(Vector3(5, 6, 7));
    g_BatchCalls = 0;
    FillAndDraw();
    ASSERT_EQ(device.draws.size(), 1u);
    const DrawRecordingDevice::Draw& draw = device.draws[0];
    const MeshGpuBuffers& buffers = *mesh->GetGpuBuffers();
    EXPECT_EQ(draw.indexBuffer, buffers.GetIndexBuffer());
    ASSERT_EQ(draw.streams.size(), 1u);
    EXPECT_EQ(draw.streams[0], buffers.GetStream(0).buffer);
    EXPECT_NE(draw.declaration, nullptr);
    ASSERT_EQ(draw.ranges.size(), 1u);
    EXPECT_EQ(draw.ranges[0].topology, kTopologyTriangles);
    EXPECT_EQ(draw.ranges[0].firstIndex, 0);
    EXPECT_EQ(draw.ranges[0].indexCount, 6);
    EXPECT_EQ(draw.ranges[0].vertexCount, 4);
    EXPECT_EQ(g_BatchCalls, 0);

    // The node's world matrix went to the device before the draw.
    const DrawNode& node = queue.GetNode(0);
    EXPECT_EQ(node.worldMatrix.Get(0, 3), 5.0f);
    const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
    // The size of the list stands for "not found". If no matrix call is logged, the comparison
    // below fails, because no index is greater than the size.
    size_t matrixCall = calls.size();
    size_t drawCall = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
    {
        // Keeps the first matrix call; the draw index below is overwritten each time and ends at
        // the last draw.
        if (calls[i].name == "SetWorldMatrixWithKind" && matrixCall == calls.size())
            matrixCall = i;
        if (calls[i].name == "DrawBuffers")
            drawCall = i;
    }
    ASSERT_LT(matrixCall, drawCall);
    EXPECT_EQ(calls[matrixCall].arguments, test_support::ArgumentText(node.worldMatrix, int32_t(0)));
}

// Two nodes with the same mesh and material go to the batch callback together. Inside that one
// call each still gets its own matrix and its own draw.
TEST_F(MeshDrawMilestoneTest, TwoEntitiesSharingTheMeshAreOneBatchCall)
{
    Show(Vector3(1, 0, 0));
    Show(Vector3(-1, 0, 0));
    g_BatchCalls = 0;
    FillAndDraw();
    EXPECT_EQ(g_BatchCalls, 1);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.Count("SetWorldMatrixWithKind"), 2u);
}
