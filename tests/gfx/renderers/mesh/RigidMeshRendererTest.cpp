/*
 * Exercises how a rigid mesh renderer follows its meshes and turns itself into draw nodes. Meshes
 * keep a list of their users, through which the renderer hears of changed vertices and of
 * destruction; the next fill must show the result in the queue. The main-thread filler uploads
 * meshes and resolves missing state itself, while the job filler puts renderers needing such work
 * into handedBack for a later main-thread fill. Tests of the job path therefore settle uploads,
 * bounds and materials beforehand, as these decide which filler ends up drawing a renderer.
 */
#include "RigidMeshTestSupport.h"
#include "gfx/view/RendererRegistry.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/ObjectStore.h"

#include <cstring>
#include <thread>

namespace
{

bool SameBox(const AABB& a, const AABB& b)
{
    return a.m_Center == b.m_Center && a.m_Extent == b.m_Extent;
}

// Boxes are given as centre and half size, so kBoxB spans x 9 to 11, y -2 to 2 and z -1 to 1. They
// all differ, so a range that picks the wrong section yields a different box.
const AABB kBoxA(Vector3(0, 0, 0), Vector3(1, 1, 1));
const AABB kBoxB(Vector3(10, 0, 0), Vector3(1, 2, 1));
const AABB kBoxC(Vector3(0, 5, 0), Vector3(1, 1, 3));
const AABB kBoxD(Vector3(-4, 0, 0), Vector3(1, 1, 1));
const AABB kBoxE(Vector3(0, 0, 8), Vector3(2, 1, 1));
const AABB kBoxF(Vector3(0, 0, -9), Vector3(1, 1, 1));

using RigidMeshRendererTest = RigidMeshFixture;

TEST_F(RigidMeshRendererTest, ASecondMeshTakesTheRendererFromTheFirstsUserList)
{
    Mesh* first = MakeMesh();
    Mesh* second = MakeMesh();
    RigidMeshRenderer* renderer = nullptr;
    MeshHolder* holder = nullptr;
    MakeShown(first, &renderer, &holder);
    // The range is set before the swap so that there is something to lose: a batch range left over
    // from the first mesh would select sections of the wrong mesh.
    renderer->SetStaticBatchRange(0, 1);
    holder->SetMesh(second);
    EXPECT_TRUE(Users(*first).empty());
    EXPECT_EQ(Users(*second), std::vector<Component*>{renderer});
    // The static batch was made of the first mesh.
    EXPECT_EQ(renderer->GetStaticBatchRange().submeshCount, 0);

    Mesh* streams = MakeMesh();
    // The streams mesh keeps its own user list entry, separate from the one for the drawn mesh, so
    // setting it to null must unlink the renderer again.
    renderer->SetAdditionalStreamsMesh(streams);
    EXPECT_EQ(Users(*streams), std::vector<Component*>{renderer});
    EXPECT_EQ(renderer->GetAdditionalStreamsMesh(), streams);
    renderer->SetAdditionalStreamsMesh(nullptr);
    EXPECT_TRUE(Users(*streams).empty());
}

TEST_F(RigidMeshRendererTest, ChangedVerticesMarkTheRendererAndTheNextFillHasTheNewBounds)
{
    Mesh* mesh = MakeMesh();
    RigidMeshRenderer* renderer = nullptr;
    MakeShown(mesh, &renderer);
    // Asking for the world box settles the bounds and clears both marks. Without this the checks
    // after the change could pass on marks left from creation.
    renderer->GetWorldAABB();
    ASSERT_FALSE(renderer->IsTransformChanged() || renderer->IsBoundsDirty());

    SetPositions(*mesh, {Vector3(-3, -3, -3), Vector3(3, 5, 3), Vector3(0, 0, 0)});
    // Rebuilding the mesh's bounds tells no user about it; the MarkModified call that follows is
    // what reaches the renderer through the user list. The bounds must be rebuilt first, so that a
    // renderer reacting to the change finds the new box.
    mesh->RebuildBoundsNoNotify();
    mesh->MarkModified(1u << kVertexChannelPosition, false);
    EXPECT_TRUE(renderer->IsTransformChanged());
    EXPECT_TRUE(renderer->IsBoundsDirty());

    Fill({renderer});
    ASSERT_EQ(queue.GetNodeCount(), 1u);
    // The fill itself has to refresh the stale bounds: nothing between the change and this line
    // asks the renderer for its box.
    EXPECT_TRUE(SameBox(renderer->GetLocalAABB(), mesh->GetBounds()));
    EXPECT_TRUE(SameBox(queue.GetNode(0).localBounds, mesh->GetBounds()));
}

TEST_F(RigidMeshRendererTest, ADestroyedMeshLeavesTheRendererDrawingNothing)
{
    Mesh* mesh = MakeMesh();
    RigidMeshRenderer* renderer = nullptr;
    MakeShown(mesh, &renderer);
    // The holder stays on the entity, so the renderer has to drop its cached pointer when the mesh
    // goes, not when a holder tells it to.
    DestroySceneObject(mesh);
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    Fill({renderer});
    EXPECT_EQ(queue.GetNodeCount(), 0u);
    // AddDrawNode reports "no node" as -1; a real node gives an index of 0 or more.
    EXPECT_EQ(renderer->AddDrawNode(queue, 0.0f), -1);
    renderer->UpdateLocalBounds();
    // Without a mesh the local box collapses to zero size at the origin instead of keeping the
    // last mesh's box.
    EXPECT_TRUE(SameBox(renderer->GetLocalAABB(), AABB(Vector3(0, 0, 0), Vector3(0, 0, 0))));
}

TEST_F(RigidMeshRendererTest, ADestroyedStreamsMeshLeavesTheRendererDrawingItsOwnMesh)
{
    Mesh* mesh = MakeMesh();
    Mesh* streams = MakeMesh();
    RigidMeshRenderer* renderer = nullptr;
    MakeShown(mesh, &renderer);
    renderer->SetAdditionalStreamsMesh(streams);
    ASSERT_EQ(renderer->GetCachedAdditionalMesh(), streams);

    // Both meshes notify the same renderer, which must tell them apart: losing the streams mesh
    // clears that pointer and leaves the drawn mesh in place.
    DestroySceneObject(streams);
    EXPECT_EQ(renderer->GetCachedAdditionalMesh(), nullptr);
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    Fill({renderer});
    EXPECT_EQ(queue.GetNodeCount(), 1u);

    // The renderer still hears its own mesh: its destruction clears the mesh too.
    DestroySceneObject(mesh);
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
}

TEST_F(RigidMeshRendererTest, TheStaticBatchRangeChoosesTheBounds)
{
    Mesh* mesh = MakeMesh({kBoxA, kBoxB, kBoxC, kBoxD, kBoxE, kBoxF});
    RigidMeshRenderer* renderer = nullptr;
    MakeShown(mesh, &renderer);
    struct Case
    {
        uint16_t first, count;
        AABB expected;
    };
    // Sections 3 to 5: x from -5 to 2, y -1 to 1, z -10 to 9.
    const Case cases[] = {
        {3, 3, AABB(Vector3(-1.5f, 0, -0.5f), Vector3(3.5f, 1, 9.5f))},
        {1, 1, kBoxB},
        {0, 0, mesh->GetBounds()},
        // A range from a file beyond the mesh's sections is clamped to them.
        {4, 40, AABB(Vector3(0, 0, -0.5f), Vector3(2, 1, 9.5f))},
        {9, 2, mesh->GetBounds()},
    };
    // Range {1, 1} covers section 1 alone, which is kBoxB. Range {4, 40} is cut to sections 4 and
    // 5, joining x -2 to 2 with z -10 to 9. A count of 0, or a first section past the six that
    // exist as in {9, 2}, leaves no section to join and falls back to the whole mesh's bounds.
    for (const Case& c : cases)
    {
        renderer->SetStaticBatchRange(c.first, c.count);
        AABB out;
        RigidMeshRenderer::ComputeLocalBounds(out, *renderer, *mesh);
        EXPECT_TRUE(SameBox(out, c.expected)) << c.first << " " << c.count;
    }
    // Setting a non-empty range also records which mesh it was made for, and an empty range resets
    // that id to 0.
    renderer->SetStaticBatchRange(3, 3);
    EXPECT_EQ(renderer->GetStaticBatchMeshId(), mesh->GetInstanceId());
    renderer->SetStaticBatchRange(0, 0);
    EXPECT_EQ(renderer->GetStaticBatchMeshId(), 0);
}

TEST_F(RigidMeshRendererTest, TheFillerStopsAtAnotherKindAndSkipsWhatItShouldNotDraw)
{
    Mesh* mesh = MakeMesh();
    RigidMeshRenderer* first = nullptr;
    RigidMeshRenderer* noCaster = nullptr;
    RigidMeshRenderer* noMesh = nullptr;
    RigidMeshRenderer* after = nullptr;
    MakeShown(mesh, &first);
    MakeShown(mesh, &noCaster);
    noCaster->SetCastShadows(false);
    MakeShown(nullptr, &noMesh);
    MakeShown(mesh, &after);
    // A renderer of another kind in the middle of the list marks where this filler has to stop, so
    // that the caller can go on from there with the filler for that kind.
    TestRenderer* other = MakeRenderer();

    Fill({first, noCaster, noMesh, other, after});
    EXPECT_EQ(queue.GetNodeCount(), 2u);
    // Position 3 is the index of the other renderer. The one without a mesh at index 2 was passed
    // over without a node, and the one at index 4 was not reached although it could be drawn.
    EXPECT_EQ(context.position, 3u);

    queue.Clear();
    // With shadow casters only, noCaster drops out as well, which leaves one node out of three
    // renderers.
    Fill({first, noCaster, noMesh}, false, true);
    ASSERT_EQ(queue.GetNodeCount(), 1u);
    EXPECT_EQ(queue.GetNode(0).renderer, first->GetInstanceId());
}

TEST_F(RigidMeshRendererTest, AFilledNodeUploadsTheMeshAndCarriesItsKeyFlagsAndRecord)
{
    Mesh* mesh = MakeMesh();
    RigidMeshRenderer* renderer = nullptr;
    MakeShown(mesh, &renderer);
    // The upload has to be pending before the fill, or the cleared flags below would say nothing
    // about the filler.
    ASSERT_NE(mesh->GetDirtyFlags() & (kMeshVertexUploadPending | kMeshIndexUploadPending), 0u);
    Fill({renderer});
    ASSERT_EQ(queue.GetNodeCount(), 1u);
    const DrawNode& node = queue.GetNode(0);
    EXPECT_EQ(mesh->GetDirtyFlags() & (kMeshVertexUploadPending | kMeshIndexUploadPending), 0u);
    EXPECT_EQ(node.meshDrawKey, int32_t(mesh->GetDrawKey()));
    EXPECT_EQ(node.drawFlags, kDrawNodeCombinable | kDrawNodeNotStaticBatched);
    EXPECT_EQ(node.materialCount, 1);
    const auto* record = static_cast<const MeshDrawData*>(node.customData);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->sharedData, mesh->GetSharedData());
    // The record carries the renderer's instance id, so the draw can be traced back to its
    // renderer without a pointer to it.
    EXPECT_EQ(record->value, uint32_t(renderer->GetInstanceId()));
    EXPECT_NE(node.drawCallback, nullptr);
    EXPECT_NE(node.batchCallback, nullptr);

    queue.Clear();
    // A range with a count above zero makes the renderer part of a static batch: the not-batched
    // flag goes and the combinable flag stays.
    renderer->SetStaticBatchRange(0, 1);
    ASSERT_GE(renderer->AddDrawNode(queue, 0.0f), 0);
    EXPECT_EQ(queue.GetNode(0).drawFlags, kDrawNodeCombinable);
}

// A node names no probe group or volume of its own; the camera's main
// preparation, which wants lighting, has the probe step fill the rest (here,
// without probe data, no probe cell).
TEST_F(RigidMeshRendererTest, NodesTakeTheirProbeDataOnlyWhenThePreparationWantsLighting)
{
    Mesh* mesh = MakeMesh();
    RigidMeshRenderer* renderer = nullptr;
    MakeShown(mesh, &renderer);
    renderer->SetProbeUsage(1);
    for (const bool lighting : {false, true})
    {
        SCOPED_TRACE(lighting ? "lighting" : "no lighting");
        queue.Clear();
        // Fill leaves wantsLighting as it is, so each pass sets it before filling.
        context.wantsLighting = lighting;
        Fill({renderer}, lighting);
        // The lighting pass runs the job filler first. The renderer still has its material slot,
        // and if that slot cannot be resolved on a job the renderer comes back without a node, so
        // the main-thread filler has to finish it.
        if (!context.handedBack.empty())
            Fill({renderer});
        ASSERT_EQ(queue.GetNodeCount(), 1u);
        const DrawNode& node = queue.GetNode(0);
        EXPECT_EQ(node.probeGroupIndex, -1);
        EXPECT_EQ(node.probeVolumeIndices[0], -1);
        EXPECT_EQ(node.probeVolumeIndices[1], -1);
        int32_t cell = 0;
        // The cell index sits in the last four bytes of the sample, which is a plain byte array,
        // hence the copy instead of a cast. It reads -1 when the probe step ran and found no cell,
        // and 0 when the step was left out.
        std::memcpy(&cell, node.probeSample + sizeof(node.probeSample) - sizeof(cell), sizeof(cell));
        EXPECT_EQ(cell, lighting ? -1 : 0);
    }
    context.wantsLighting = false;
}

TEST_F(RigidMeshRendererTest, AMaterialThatIsNotLiveHandsTheRendererBackFromAJob)
{
    Mesh* mesh = MakeMesh();
    RigidMeshRenderer* renderer = nullptr;
    MakeShown(mesh, &renderer);
    // A first fill on the main thread uploads the mesh and settles the bounds, which leaves the
    // material as the reason for the hand-back below.
    Fill({renderer});
    queue.Clear();
    // A material reference that names nothing loaded, and an empty slot (the
    // default material), cannot be had on a job.
    for (InstanceId id : {987654, 0})
    {
        renderer->SetMaterialNoNotify(id, 0);
        Fill({renderer}, true);
        EXPECT_EQ(queue.GetNodeCount(), 0u);
        ASSERT_EQ(context.handedBack.size(), 1u);
        EXPECT_EQ(context.handedBack[0], static_cast<RenderableBase*>(renderer));
    }
}

TEST_F(RigidMeshRendererTest, TheJobFillerHandsBackWhatNeedsTheMainThread)
{
    Mesh* mesh = MakeMesh();
    Mesh* ready = MakeMesh();
    RigidMeshRenderer* pending = nullptr;
    RigidMeshRenderer* moved = nullptr;
    RigidMeshRenderer* drawn = nullptr;
    MakeShown(mesh, &pending);
    MakeShown(ready, &moved);
    MakeShown(ready, &drawn);
    // This renderer is freed of each reason for a hand-back: it has no material slots, its mesh is
    // uploaded and its world box is computed.
    drawn->SetMaterialCount(0);
    ready->UploadToGpu();
    drawn->GetWorldAABB();
    moved->GetWorldAABB();
    // This comes after GetWorldAABB on purpose; the other way round, the call would settle the
    // bounds again and the renderer would no longer be stale.
    moved->OnMeshChanged();

    Fill({pending, moved, drawn}, true);
    ASSERT_EQ(queue.GetNodeCount(), 1u);
    EXPECT_EQ(queue.GetNode(0).renderer, drawn->GetInstanceId());
    ASSERT_EQ(context.handedBack.size(), 2u);
    // The job must leave the upload pending, as uploading is work for the main thread.
    EXPECT_NE(mesh->GetDirtyFlags() & kMeshVertexUploadPending, 0u);

    // The main-thread filler then uploads and draws them.
    std::vector<RenderableBase*> back(context.handedBack.begin(), context.handedBack.end());
    // The list is copied first because Fill empties handedBack before it runs the filler. The
    // queue is not cleared in between, so the two new nodes join the one from the job and make
    // three.
    Fill(back);
    EXPECT_EQ(queue.GetNodeCount(), 3u);
    EXPECT_EQ(mesh->GetDirtyFlags() & kMeshVertexUploadPending, 0u);
}

TEST_F(RigidMeshRendererTest, JobFillersRunOnWorkerThreads)
{
    Mesh* mesh = MakeMesh();
    mesh->UploadToGpu();
    std::vector<RenderableBase*> renderers;
    for (int i = 0; i < 64; ++i)
    {
        RigidMeshRenderer* renderer = nullptr;
        MakeShown(mesh, &renderer);
        // Without material slots: an empty one needs the default material, which jobs leave to the main
        // thread.
        renderer->SetMaterialCount(0);
        renderer->SetProbeUsage(1);
        // The world box is computed here so that no worker meets a renderer with stale bounds and
        // hands it back.
        renderer->GetWorldAABB();
        renderers.push_back(renderer);
    }
    constexpr int kJobs = 4;
    std::vector<std::unique_ptr<DrawNodeQueue>> queues;
    std::vector<std::unique_ptr<DrawNodeFillContext>> contexts;
    for (int j = 0; j < kJobs; ++j)
    {
        queues.push_back(std::make_unique<DrawNodeQueue>());
        contexts.push_back(std::make_unique<DrawNodeFillContext>());
        DrawNodeFillContext& c = *contexts.back();
        // Each job reads its own 16 entries; job 2, for example, covers 32 to 47. The vector must
        // not grow from here on, as the contexts point into its storage.
        c.renderables = renderers.data() + j * 16;
        c.count = 16;
        c.queue = queues.back().get();
        // As in a camera's main preparation: the probe step runs on the workers too.
        c.wantsLighting = true;
    }
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable moves on while the thread runs.
    // Each worker writes to its own context and queue, and what they share is read through
    // renderers prepared beforehand.
    for (int j = 0; j < kJobs; ++j)
        threads.emplace_back([&, j] { RigidMeshRenderer::FillDrawNodesOnJob(*contexts[size_t(j)]); });
    for (std::thread& t : threads)
        t.join();
    for (int j = 0; j < kJobs; ++j)
    {
        EXPECT_EQ(queues[size_t(j)]->GetNodeCount(), 16u);
        EXPECT_TRUE(contexts[size_t(j)]->handedBack.empty());
        queues[size_t(j)]->Clear();
    }
}

TEST_F(RigidMeshRendererTest, TheFillersAreRegisteredForKindOne)
{
    // Fill calls these two functions directly, so this check ties what the other tests exercise to
    // what a lookup by kind returns.
    EXPECT_EQ(GetRendererRegistry().GetNodeFiller(1), &RigidMeshRenderer::FillDrawNodes);
    EXPECT_EQ(GetRendererRegistry().GetJobNodeFiller(1), &RigidMeshRenderer::FillDrawNodesOnJob);
}

TEST_F(RigidMeshRendererTest, TheStoredFormIsTheRendererBaseThenTheStreamsReference)
{
    Mesh* streams = MakeMesh();
    RigidMeshRenderer* renderer = Make<RigidMeshRenderer>();
    renderer->SetAdditionalStreamsMesh(streams);
    DynamicArray<uint8_t> withStreams(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(withStreams, *renderer, kTransferKeepOwner));
    RigidMeshRenderer* plain = Make<RigidMeshRenderer>();
    DynamicArray<uint8_t> base(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(base, *plain, kTransferKeepOwner));
    // Equal sizes show that the streams reference takes the same room whether it is set or empty.
    ASSERT_EQ(withStreams.size(), base.size());
    int32_t fileId = 0;
    // The reference is the last 12 bytes of the stored object, and its first 4 hold the id. With
    // 100 bytes stored, for instance, the id would start at byte 88.
    std::memcpy(&fileId, withStreams.data() + withStreams.size() - 12, 4);
    EXPECT_EQ(fileId, streams->GetInstanceId());

    ASSERT_TRUE(ReadObjectFromMemory(*plain, withStreams, kTransferKeepOwner));
    // Reading restores the stored reference; the cached pointer is checked after waking, when the
    // object has been through its whole load sequence.
    plain->WakeAfterLoad(kMadeInCodeWakeMode);
    EXPECT_EQ(plain->GetCachedAdditionalMesh(), streams);

    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*renderer, tree, kTransferKeepOwner);
    const LayoutTreeNode* last = nullptr;
    // Nodes at depth 1 are the direct fields of the object, stored in order, so the last match is
    // the last field, the streams reference.
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        if (tree.GetNode(i).depth == 1)
            last = &tree.GetNode(i);
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->metaFlags & 1u, 1u);
    // Neither renderer hangs on an entity, so the test destroys them itself.
    DestroySceneObject(renderer);
    DestroySceneObject(plain);
}

} // namespace
