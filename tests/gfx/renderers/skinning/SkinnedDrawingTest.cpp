/*
 * Tests how a skinned renderer gets from bones to a draw node: skinning into an output buffer,
 * filling the node in the queue and drawing it through the node's callbacks, along with the
 * bounds, matrices and baking that use the same bones. Renderers come from MakeVisible, and the
 * recording device shows when skinning ran and what was drawn. AddToDrawQueue gives the node's
 * index, or -1 for a refusal, and the index is good until the queue is cleared.
 */
#include "SkinnedTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "gfx/view/DrawNode.h"

namespace
{

class SkinnedDrawingTest : public SkinnedFixture
{
protected:
    // Wakes the renderer, gives it one bone per bind pose, or a single bone for a mesh with none,
    // and makes it visible last; becoming visible sets the flag that makes the next draw skin by
    // itself.
    SkinnedRenderer* MakeVisible(Mesh* mesh)
    {
        SkinnedRenderer* renderer = MakeSkinned(mesh);
        renderer->WakeAfterLoad(kMadeInCodeWakeMode);
        const uint32_t bones = mesh->GetSharedData()->bindPoses.size();
        renderer->SetBones(MakeBones(std::max(bones, 1u)));
        renderer->HandleBecameVisible();
        return renderer;
    }
    // One frame: skinning, a draw of the node, then the motion-data step.
    int32_t Frame(SkinnedRenderer& renderer)
    {
        SkinnedRenderer::UpdateAll(true, nullptr);
        const int32_t index = renderer.AddToDrawQueue(queue, 0.0f);
        renderer.StorePreviousTransform();
        return index;
    }
};

TEST_F(SkinnedDrawingTest, PreviousSkinIsKeptOnlyWhenAskedAndBuffersAlternate)
{
    SkinnedRenderer* renderer = MakeVisible(MakeSkinnedMesh());
    renderer->SetSkinnedMotionVectors(false);
    for (int frame = 0; frame < 3; ++frame)
    {
        const int32_t index = Frame(*renderer);
        ASSERT_GE(index, 0);
        EXPECT_EQ(queue.GetNode(uint32_t(index)).drawFlags & kDrawNodeKeepsPreviousSkin, 0u);
        EXPECT_EQ(renderer->GetPreviousOutputBuffer(), nullptr);
    }
    // The buffer in use without motion vectors. It turns up below as the first previous one, so
    // switching the option on adds a second buffer beside it instead of replacing it.
    const DeviceBuffer* single = renderer->GetOutputBuffer()->buffer;
    queue.Clear();

    renderer->SetSkinnedMotionVectors(true);
    std::vector<const DeviceBuffer*> drawn;
    for (int frame = 0; frame < 4; ++frame)
    {
        const int32_t index = Frame(*renderer);
        ASSERT_GE(index, 0);
        EXPECT_NE(queue.GetNode(uint32_t(index)).drawFlags & kDrawNodeKeepsPreviousSkin, 0u);
        // Read once the whole frame is over, so four frames give the sequence A, B, A, B.
        drawn.push_back(renderer->GetPreviousOutputBuffer()->buffer);
        queue.Clear();
    }
    EXPECT_EQ(drawn[0], single);
    EXPECT_NE(drawn[0], drawn[1]);
    EXPECT_EQ(drawn[0], drawn[2]) << "two device buffers, frame by frame";
    EXPECT_EQ(drawn[1], drawn[3]);
}

TEST_F(SkinnedDrawingTest, DrawsWithThePreviousStreamOnlyThroughItsCallback)
{
    SkinnedRenderer* renderer = MakeVisible(MakeSkinnedMesh());
    // Two frames, so that a previous skin exists when the node is filled.
    Frame(*renderer);
    const int32_t index = Frame(*renderer);
    ASSERT_GE(index, 0);
    const DrawNode& node = queue.GetNode(uint32_t(index));
    const uint32_t binding[2] = {0x3u, 0};
    device.ClearCalls();
    node.drawCallback(queue.nodes.data(), uint32_t(index), binding, 0);
    ASSERT_EQ(device.Count("DrawBuffers"), 1u);
    const std::string plain = device.Calls().back().arguments;
    device.ClearCalls();
    node.customCallback(queue.nodes.data(), uint32_t(index), binding, 5);
    ASSERT_EQ(device.Count("DrawBuffers"), 1u) << "a submesh past the last draws the last";
    // The arguments differ because this callback also binds the previous skin as a stream, which
    // drawCallback leaves out.
    EXPECT_NE(device.Calls().back().arguments, plain);

    // Retained data without sections draws nothing.
    auto* record = static_cast<MeshDrawData*>(node.customData);
    MeshSharedData* shared = record->sharedData;
    DynamicArray<MeshSection> kept(kMeshSectionCategory);
    // Copied out and put back afterwards: the record just points at the shared data, so emptying
    // the sections here empties them for its other users too.
    kept.Assign(shared->sections);
    shared->sections.ResizeUninitialized(0);
    device.ClearCalls();
    node.drawCallback(queue.nodes.data(), uint32_t(index), binding, 0);
    EXPECT_EQ(device.Count("DrawBuffers"), 0u);
    shared->sections.Assign(kept);
    queue.Clear();
}

TEST_F(SkinnedDrawingTest, NewlyVisibleOrLostOutputIsSkinnedAtDrawTime)
{
    SkinnedRenderer* renderer = MakeVisible(MakeSkinnedMesh());
    device.ClearCalls();
    // No UpdateAll has run, so the draw has to do the skinning itself.
    ASSERT_GE(renderer->AddToDrawQueue(queue, 0.0f), 0);
    EXPECT_EQ(device.Count("RunSkinRequests"), 1u) << "became visible this frame";
    EXPECT_FALSE(renderer->GetSkinBeforeDraw());
    device.ClearCalls();
    ASSERT_GE(renderer->AddToDrawQueue(queue, 0.0f), 0);
    EXPECT_EQ(device.Count("RunSkinRequests"), 0u) << "the buffer's contents are drawn";
    // Lost contents call for new skinning although nothing about the renderer has changed.
    device.MarkBuffersLost();
    ASSERT_GE(renderer->AddToDrawQueue(queue, 0.0f), 0);
    EXPECT_EQ(device.Count("RunSkinRequests"), 1u);
    EXPECT_EQ(renderer->GetSkinRequest(), 0u) << "released once the node is filled";
    queue.Clear();

    SkinnedMeshSpec bad;
    // Bone 7 lies outside the mesh's two bind poses, so skinning is refused and no node is made.
    bad.badBoneIndex = 7;
    SkinnedRenderer* refused = MakeVisible(MakeSkinnedMesh(bad));
    LogCapture log;
    EXPECT_EQ(refused->AddToDrawQueue(queue, 0.0f), -1);
}

TEST_F(SkinnedDrawingTest, AScaledRootGivesSkinnedMeshesItsPoseOnlyAndRigidOnesTheFullMatrix)
{
    for (bool weights : {true, false})
    {
        SCOPED_TRACE(weights);
        SkinnedMeshSpec spec;
        spec.skinWeights = weights;
        SkinnedRenderer* renderer = MakeVisible(MakeSkinnedMesh(spec));
        Transform* root = TransformOf(renderer->GetEntity());
        root->SetWorldPosition(Vector3(5, 0, 0));
        // The negative x scale mirrors the root. The skinned mesh's matrix drops the scale, so
        // element 0 is 1, while the rigid mesh keeps -2; the x position in element 12 is 5 for
        // both.
        root->SetLocalScale(Vector3(-2, 2, 2));
        renderer->UpdateTransformData();
        const Matrix4x4& world = renderer->GetWorldMatrix();
        if (weights)
        {
            EXPECT_FLOAT_EQ(world.m_Data[0], 1.0f);
            // The mirroring is still reported, though the matrix doesn't show it.
            EXPECT_EQ(renderer->GetWorldScaleClass(), kScaleMirrored);
        }
        else
        {
            EXPECT_FLOAT_EQ(world.m_Data[0], -2.0f);
            EXPECT_EQ(renderer->GetWorldScaleClass(), root->GetWorldScaleClass());
        }
        EXPECT_FLOAT_EQ(world.m_Data[12], 5.0f);
    }
}

TEST_F(SkinnedDrawingTest, BoundsFromBonesUniteTheBoneBoxesOrFallBack)
{
    SkinnedRenderer* renderer = MakeVisible(MakeSkinnedMesh());
    // Vertices 0 and 2 follow bone 0, vertex 1 bone 1; identity bind poses.
    const Matrix4x4 matrices[2] = {TranslationMatrix(0, 10, 0), TranslationMatrix(0, 0, 100)};
    // The vertices are (0, 1, 0), (1, 1, 0) and (2, 1, 0). Bone 0 lifts vertices 0 and 2 to y = 11
    // and bone 1 moves vertex 1 to z = 100, so the united box runs from (0, 1, 0) to (2, 11, 100).
    AABB box;
    ASSERT_TRUE(renderer->ComputeBoundsFromBones(matrices, 2, box));
    ExpectNear(box.GetMin(), Vector3(0, 1, 0));
    ExpectNear(box.GetMax(), Vector3(2, 11, 100));
    EXPECT_FALSE(renderer->ComputeBoundsFromBones(matrices, 3, box)) << "too few boxes";

    renderer->SetBoundsFromBones(true);
    renderer->UpdateTransformData();
    // Bones at x = 10 and 20: vertex x + the bone's.
    ExpectNear(renderer->GetWorldAABB().GetMin(), Vector3(10, 1, 0));
    // Vertices 0 and 2 land at x = 10 and 12, vertex 1 at 1 + 20 = 21.
    ExpectNear(renderer->GetWorldAABB().GetMax(), Vector3(21, 1, 0));

    // Unresolved bones: the local bounds, recomputed once they can be.
    renderer->SetBoundsFromBones(false);
    DynamicArray<InstanceId> dangling(MemoryCategory::Default);
    // These ids belong to no live object: the number of bones fits the mesh, but the look-up
    // fails.
    dangling.PushBack(999999);
    dangling.PushBack(999998);
    renderer->SetBones(dangling);
    renderer->SetBoundsFromBones(true);
    renderer->UpdateTransformData();
    EXPECT_TRUE(renderer->GetBoundsNeedUpdate()) << "cleared only on success";
    EXPECT_EQ(renderer->GetStoredLocalBounds().m_Extent, Vector3(0, 0, 0));
}

TEST_F(SkinnedDrawingTest, BakingUsesTheOwnTransformAndCopiesTheRest)
{
    SkinnedRenderer* renderer = MakeVisible(MakeSkinnedMesh());
    Entity* other = MakeNode();
    TransformOf(other)->SetWorldPosition(Vector3(0, 50, 0));
    // The root bone at y = 50 must leave no mark on the result: the baked y stays 1.
    renderer->SetRootBone(TransformOf(other));
    TransformOf(renderer->GetEntity())->SetWorldPosition(Vector3(1, 0, 0));
    Mesh* target = MakeSkinnedMesh();
    renderer->BakeMesh(*target);
    EXPECT_EQ(renderer->GetRootBone(), TransformOf(other)) << "kept";
    EXPECT_TRUE(target->GetSharedData()->skin.empty());
    EXPECT_EQ(target->GetSectionCount(), 1u);
    EXPECT_EQ(target->GetVertexCount(), 3u);
    // Sized in advance, since GetPositions writes through a bare pointer.
    std::vector<Vector3> positions(3);
    target->GetPositions(positions.data());
    // Relative to the renderer's own transform at x = 1: bones at 10 and 20.
    EXPECT_FLOAT_EQ(positions[0].x, 9.0f);
    // Vertex 1 has x = 1, so 1 + 20 - 1 = 20. Vertex 2 ends at 2 + 10 - 1 = 11, inside the bounds
    // below.
    EXPECT_FLOAT_EQ(positions[1].x, 20.0f);
    EXPECT_FLOAT_EQ(positions[1].y, 1.0f);
    ExpectNear(target->GetBounds().GetMin(), Vector3(9, 1, 0));
    ExpectNear(target->GetBounds().GetMax(), Vector3(20, 1, 0));
    // The target is the renderer's own mesh here; the test asks no more than that the call
    // returns.
    renderer->BakeMesh(*renderer->GetCachedMesh());
}

TEST_F(SkinnedDrawingTest, TheFillersMakeNodesOnTheMainThreadAndHandBackOnJobs)
{
    SkinnedRenderer* first = MakeVisible(MakeSkinnedMesh());
    SkinnedRenderer* second = MakeVisible(MakeSkinnedMesh());
    EXPECT_EQ(GetRendererRegistry().GetNodeFiller(kSkinnedRenderableKind), &SkinnedRenderer::FillDrawNodes);
    const std::vector<RenderableBase*> renderables = {first, second};
    context.renderables = renderables.data();
    context.count = 2;
    context.position = 0;
    context.queue = &queue;
    // On a job the filler makes no nodes and lists both renderers as handed back.
    SkinnedRenderer::FillDrawNodesOnJob(context);
    EXPECT_EQ(context.handedBack.size(), 2u);
    EXPECT_EQ(queue.GetNodeCount(), 0u);
    // Rewound, because a filler walks the renderables from this position.
    context.position = 0;
    SkinnedRenderer::FillDrawNodes(context);
    ASSERT_EQ(queue.GetNodeCount(), 2u);
    EXPECT_EQ(queue.GetNode(1).drawCallback, &SkinnedRenderer::DrawNode);
    queue.Clear();
}

} // namespace
