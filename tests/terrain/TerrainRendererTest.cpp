/*
 * Drives a terrain renderer through its frame steps and compares the results with numbers worked
 * out by hand. Level selection writes a state into the quadtree nodes, balancing splits nodes that
 * are too coarse beside finer ones, submission turns leaves into renderables in the camera's
 * transient list, and filling the draw queue creates or reuses GPU buffers. Renderer and pending
 * draws share those buffers by reference count, so many checks read the counts. Later tests cover
 * lost or released resources, changed heights, the renderable pool, steady-frame allocation and
 * start-up order.
 */
#include "TerrainRendererTestSupport.h"

#include "core/memory/FixedSizePool.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/shaders/ParameterSheet.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace
{

class TerrainRendererTest : public TerrainRendererFixture
{
};

TEST_F(TerrainRendererTest, NodesMirrorThePatchQuadtree)
{
    TerrainAsset* asset = MakeAsset(129);
    const Vector3 position(10, 2, -5);
    TerrainRenderer renderer(0, asset, position);
    const Heightmap& map = asset->GetHeightmap();
    ASSERT_EQ(renderer.GetLevels(), 3);
    // Nodes sit at their patch index with the root last, so its index plus one is the node count.
    // The loops below visit 64 + 16 + 4 + 1 = 85 nodes for 8 x 8 finest patches.
    ASSERT_EQ(renderer.GetNodes().size(), uint32_t(map.GetPatchIndex(0, 0, 3) + 1));
    for (int32_t level = 0; level <= 3; ++level)
        for (int32_t z = 0; z < (8 >> level); ++z)
            for (int32_t x = 0; x < (8 >> level); ++x)
            {
                const PatchNode& node = renderer.GetNodes()[uint32_t(map.GetPatchIndex(x, z, level))];
                EXPECT_EQ(node.x, x);
                EXPECT_EQ(node.z, z);
                EXPECT_EQ(node.level, level);
                EXPECT_EQ(node.error, map.GetPatchError(x, z, level));
                const AABB bounds = map.GetPatchBounds(x, z, level);
                EXPECT_EQ(node.bounds.m_Center, bounds.m_Center + position);
                EXPECT_EQ(node.bounds.m_Extent, bounds.m_Extent);
                EXPECT_EQ(node.stitchMask, -1);
                EXPECT_EQ(node.state, PatchNodeState::None);
                EXPECT_EQ(node.vertexBuffer, nullptr);
            }
    // Before the data has its errors a node starts at 1.
    EXPECT_EQ(PatchNode().error, 1.0f);
    EXPECT_EQ(&renderer.GetRoot(), &renderer.GetNodes()[uint32_t(map.GetPatchIndex(0, 0, 3))]);
}

TEST_F(TerrainRendererTest, SelectionFollowsDistanceErrorAndMinimumLevel)
{
    TerrainAsset* asset = MakeAsset(513);
    TerrainRenderer renderer(0, asset, Vector3(0, 0, 0));
    ASSERT_EQ(renderer.GetLevels(), 5);
    // lodScale = h / (2 e |tan(v / 2)|).
    renderer.SelectLodAt(Vector3(-1e6f, 0, 0), 60.0f, 600.0f, 0, 5.0f, 10.0f);
    // With h = 600, e = 5 and v = 60 degrees this is 600 / (10 * 0.577), about 103.9.
    EXPECT_NEAR(renderer.GetLodScale(), 600.0f / (10.0f * std::tan(30.0f * 3.14159265f / 180.0f)), 1e-3f);
    EXPECT_EQ(renderer.GetBasemapDistanceSquared(), 100.0f);
    struct Case
    {
        int32_t maximumLod, minimumLevel;
    };
    // The requested limit is clamped to 0..levels: -3 gives 0, and 9 gives 5, where only the root
    // is left to draw.
    for (const Case& c : {Case{-3, 0}, Case{2, 2}, Case{0, 0}, Case{9, 5}})
    {
        // The camera inside the terrain: the patches around it split down to the minimum.
        renderer.SelectLodAt(Vector3(100, 0.5f, 100), 60.0f, 600.0f, c.maximumLod, 5.0f, 1000.0f);
        EXPECT_EQ(renderer.GetMinimumLevel(), c.minimumLevel);
        int32_t finest = 99;
        for (const PatchNode& node : renderer.GetNodes())
            if (node.state == PatchNodeState::Leaf)
                finest = std::min(finest, node.level);
        EXPECT_EQ(finest, c.minimumLevel) << "maximum LOD " << c.maximumLod;
        // A patch at level L is 16 << L units wide, so x = 100 falls in patch 6 at level 0, patch
        // 1 at level 2 and patch 0 at level 5.
        PatchNode* under =
            renderer.FindNode(100 / (16 << c.minimumLevel), 100 / (16 << c.minimumLevel), c.minimumLevel);
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(under->state, PatchNodeState::Leaf);
    }

    // Far away a flat terrain is one leaf; the base-map distance decides the full material.
    const Vector3 far(-5000, 0, 0);
    renderer.SelectLodAt(far, 60.0f, 600.0f, -1, 5.0f, 10.0f);
    EXPECT_EQ(renderer.GetRoot().state, PatchNodeState::Leaf);
    EXPECT_FALSE(renderer.GetRoot().flags & kPatchDrawFullMaterial);
    renderer.SelectLodAt(far, 60.0f, 600.0f, -1, 5.0f, 1e5f);
    EXPECT_TRUE(renderer.GetRoot().flags & kPatchDrawFullMaterial);
    // A leaf's distance is compared with (lodScale x error)^2.
    const float s = SqrDistancePointAABB(far, renderer.GetRoot().bounds);
    // The camera is about 5000 from the bounds, so the error that just reaches it is about 5000 /
    // 103.9 = 48.1. One percent more splits the root, one percent less leaves it whole. The error
    // is written into the node because selection reads the stored value.
    renderer.GetRoot().error = std::sqrt(s) / renderer.GetLodScale() * 1.01f;
    renderer.SelectLodAt(far, 60.0f, 600.0f, -1, 5.0f, 10.0f);
    EXPECT_EQ(renderer.GetRoot().state, PatchNodeState::Split);
    renderer.GetRoot().error = std::sqrt(s) / renderer.GetLodScale() * 0.99f;
    renderer.SelectLodAt(far, 60.0f, 600.0f, -1, 5.0f, 10.0f);
    EXPECT_EQ(renderer.GetRoot().state, PatchNodeState::Leaf);
    // Pending errors always split.
    renderer.GetRoot().error = std::numeric_limits<float>::infinity();
    renderer.SelectLodAt(far, 60.0f, 600.0f, -1, 5.0f, 10.0f);
    EXPECT_EQ(renderer.GetRoot().state, PatchNodeState::Split);
    renderer.GetRoot().error = 0.0f;

    // Marking a subtree stops below a child that already holds the state.
    PatchNode* child = renderer.GetChild(renderer.GetRoot(), 0);
    PatchNode* grandchild = renderer.GetChild(*child, 0);
    // Selection counts on everything below a None node being None too. A Leaf planted under a None
    // child breaks that by hand, and its survival shows that the walk turned back at the child.
    child->state = PatchNodeState::None;
    grandchild->state = PatchNodeState::Leaf;
    renderer.SelectLodAt(far, 60.0f, 600.0f, -1, 5.0f, 10.0f);
    EXPECT_EQ(renderer.GetRoot().state, PatchNodeState::Leaf);
    EXPECT_EQ(grandchild->state, PatchNodeState::Leaf);
    // With the child at Split the walk no longer stops there: it clears the child and goes on to
    // the grandchild, although the root was a leaf already.
    child->state = PatchNodeState::Split;
    renderer.SelectLodAt(far, 60.0f, 600.0f, -1, 5.0f, 10.0f);
    EXPECT_EQ(child->state, PatchNodeState::None);
    EXPECT_EQ(grandchild->state, PatchNodeState::None);
}

TEST_F(TerrainRendererTest, NodesAreFoundAcrossLinks)
{
    TerrainAsset* asset = MakeAsset(65);
    TerrainRenderer centre(0, asset, Vector3(0, 0, 0)), west(0, asset, Vector3(-64, 0, 0)),
        east(0, asset, Vector3(64, 0, 0)), north(0, asset, Vector3(0, 0, 64)),
        south(0, asset, Vector3(0, 0, -64));
    // The links go in as west, north, east, south, while the directions of FindNeighbour and the
    // stitch mask bits are 0 west, 1 east, 2 north, 3 south. Mixing the two orders would swap the
    // east and north edges.
    centre.SetNeighbours(&west, &north, &east, &south);
    const int32_t n = 4;
    struct Case
    {
        int32_t x, z;
        TerrainRenderer* owner;
        int32_t ownerX, ownerZ;
    };
    // Stepping over an edge wraps the coordinate into the linked terrain: x = -1 becomes 3 in the
    // west one and x = 4 becomes 0 in the east one.
    for (const Case& c : {Case{-1, 2, &west, n - 1, 2}, Case{n, 1, &east, 0, 1}, Case{3, n, &north, 3, 0},
                          Case{0, -1, &south, 0, n - 1}, Case{2, 2, &centre, 2, 2}})
    {
        TerrainRenderer* owner = nullptr;
        PatchNode* node = centre.FindNodeWithOwner(c.x, c.z, 0, &owner);
        ASSERT_NE(node, nullptr) << c.x << "," << c.z;
        EXPECT_EQ(owner, c.owner);
        EXPECT_EQ(node, c.owner->FindNode(c.ownerX, c.ownerZ, 0));
    }
    // No link, or two steps out: nothing.
    EXPECT_EQ(west.FindNode(-1, 0, 0), nullptr);
    EXPECT_EQ(centre.FindNode(-2, 0, 0), nullptr);
    // 65 samples give 4 x 4, 2 x 2 and 1 patch on levels 0 to 2, so level 3 does not exist.
    EXPECT_EQ(centre.FindNode(0, 0, 3), nullptr);
    // The neighbour in each direction, with its owner.
    PatchNode* corner = centre.FindNode(0, 0, 0);
    TerrainRenderer* owner = nullptr;
    EXPECT_EQ(centre.FindNeighbour(*corner, 0, &owner), west.FindNode(n - 1, 0, 0));
    EXPECT_EQ(owner, &west);
    EXPECT_EQ(centre.FindNeighbour(*corner, 1, &owner), centre.FindNode(1, 0, 0));
    EXPECT_EQ(owner, &centre);
    EXPECT_EQ(centre.FindNeighbour(*corner, 2, &owner), centre.FindNode(0, 1, 0));
    EXPECT_EQ(centre.FindNeighbour(*corner, 3, &owner), south.FindNode(0, n - 1, 0));
    EXPECT_EQ(owner, &south);
}

TEST_F(TerrainRendererTest, BalancingReachesIntoLinkedTerrains)
{
    TerrainAsset* fine = MakeAsset(129);
    TerrainAsset* flat = MakeAsset(129, false);
    TerrainRenderer west(0, fine, Vector3(0, 0, 0)), east(0, flat, Vector3(128, 0, 0));
    // Every patch of the west terrain needs its finest level near the camera,
    // the east terrain is flat: one leaf unless balancing splits it.
    for (PatchNode& node : west.GetNodes())
        node.error = node.level == 0 ? 0.0f : 1000.0f;
    const Vector3 camera(120, 0, 64);
    // Both terrains are selected before they are linked, so the east root starts as one 128-wide
    // leaf and its later split comes from balancing.
    west.SelectLodAt(camera, 60.0f, 600.0f, -1, 5.0f, 1000.0f);
    // The base-map distance is 1000 on the west and 0 on the east, so an east leaf made with the
    // west renderer's data would carry the full-material flag.
    east.SelectLodAt(camera, 60.0f, 600.0f, -1, 5.0f, 0.0f);
    EXPECT_EQ(east.GetRoot().state, PatchNodeState::Leaf);
    west.SetNeighbours(nullptr, nullptr, &east, nullptr);
    east.SetNeighbours(&west, nullptr, nullptr, nullptr);
    west.BalanceLevels();
    east.BalanceLevels();
    for (TerrainRenderer* renderer : {&west, &east})
        ExpectBalanced(*renderer);
    // The east leaves next to the west's finest ones are one level coarser, and
    // they were made with the east renderer's camera data (no base map distance).
    PatchNode* next = east.FindNode(0, 2, 1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->state, PatchNodeState::Leaf);
    EXPECT_FALSE(next->flags & kPatchDrawFullMaterial);
    EXPECT_EQ(east.GetRoot().state, PatchNodeState::Split);
}

TEST_F(TerrainRendererTest, StitchMasksFollowTheSameLevelNeighbours)
{
    TerrainAsset* asset = MakeAsset(65);
    TerrainRenderer renderer(0, asset, Vector3(0, 0, 0));
    PatchNode* leaf = renderer.FindNode(1, 1, 0);
    struct Case
    {
        PatchNodeState neighbour;
        bool bitSet;
    };
    for (const Case& c : {Case{PatchNodeState::Split, true}, Case{PatchNodeState::Leaf, true},
                          Case{PatchNodeState::None, false}})
    {
        for (int32_t direction = 0; direction < 4; ++direction)
        {
            for (int32_t d = 0; d < 4; ++d)
                renderer.FindNeighbour(*leaf, d, nullptr)->state = PatchNodeState::Leaf;
            renderer.FindNeighbour(*leaf, direction, nullptr)->state = c.neighbour;
            // A bit stays set while the neighbour's node is a leaf at this level or split finer,
            // since the finer side does the adapting. It is cleared for None, where a coarser leaf
            // covers that side: None in direction 2 gives 15 - 4 = 11.
            const int32_t mask = renderer.ComputeStitchMask(*leaf);
            EXPECT_EQ((mask >> direction) & 1, c.bitSet ? 1 : 0) << "direction " << direction;
            EXPECT_EQ(mask | (1 << direction), 15);
        }
    }
    // Unlinked borders keep their full edge.
    for (PatchNode& node : renderer.GetNodes())
        node.state = PatchNodeState::None;
    // The inner neighbours are None here, so only sides without a neighbour keep their bit: west
    // and south (1 + 8) for patch 0,0, east and north (2 + 4) for patch 3,3.
    EXPECT_EQ(renderer.ComputeStitchMask(*renderer.FindNode(0, 0, 0)), 1 | 8);
    EXPECT_EQ(renderer.ComputeStitchMask(*renderer.FindNode(3, 3, 0)), 2 | 4);
}

TEST_F(TerrainRendererTest, LeavesYieldOneRenderablePerMaterial)
{
    TerrainAsset* asset = MakeAsset(33);
    TerrainRenderer renderer(0, asset, Vector3(5, 0, 5));
    renderer.SetLightmapIndex(0, 3);
    renderer.SetLightmapIndex(1, 7);
    renderer.SetLightmapScaleOffset(0, Vector4(2, 2, 0.5f, 0.25f));
    auto* block = NewTagged<ParameterSheet>(kPropertyBlockCategory, kPropertyBlockCategory);
    renderer.SetPropertyBlock(block);
    const InstanceId passes[3] = {101, 102, 103};
    // From 100000 away the root is the one leaf, and it is nearer than the base-map distance of
    // 1000000, so the three passes are used and base-map material 200 is not.
    renderer.SelectLodAt(Vector3(-1e5f, 0, 0), 60.0f, 600.0f, -1, 5.0f, 1e6f);
    // Values out of range are brought into it: layer 40 ends up as 0 and probe usage 7 as 3. The
    // shadow argument 1 turns into casting mode 2.
    renderer.Submit(kCamera, 40, 1, 7, 55, passes, 3, 200);
    TransientRenderableList& list = GetCameraTransientList(kCamera);
    ASSERT_EQ(list.GetCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        auto* patch = static_cast<TerrainPatchRenderable*>(list.GetEntry(i).renderable);
        EXPECT_EQ(patch->GetMaterialId(), passes[i]);
        EXPECT_EQ(patch->GetLayer(), 0);
        EXPECT_EQ((patch->GetRenderableFlags() >> kShadowCastingShift) & 3u, 2u);
        EXPECT_TRUE(patch->GetRenderableFlags() & kShadowReceivingBit);
        EXPECT_EQ((patch->GetRenderableFlags() & kProbeUsageMask) >> kProbeUsageShift, 3u);
        EXPECT_EQ(patch->GetProbeAnchor(), 55);
        EXPECT_EQ(patch->GetLightmapIndex(0), 3);
        EXPECT_EQ(patch->GetLightmapIndex(1), 7);
        EXPECT_EQ(patch->GetLightmapUvTransform(0), Vector4(2, 2, 0.5f, 0.25f));
        EXPECT_EQ(patch->GetLightmapUvTransform(1), Vector4(1, 1, 0, 0));
        EXPECT_EQ(patch->GetPropertySheet(), block);
        EXPECT_EQ(patch->GetRenderer(), &renderer);
        EXPECT_EQ(patch->GetNode(), &renderer.GetRoot());
        // Local bounds are the node's less the terrain position; the matrix moves them back.
        EXPECT_EQ(patch->GetCachedLocalAABB().m_Center,
                  renderer.GetRoot().bounds.m_Center - Vector3(5, 0, 5));
        EXPECT_EQ(patch->GetWorldMatrix().GetPosition(), Vector3(5, 0, 5));
    }
    // One reference each, beside the renderer's and the test's.
    EXPECT_EQ(block->GetRefCount(), 5);
    list.Shrink(0);
    EXPECT_EQ(block->GetRefCount(), 2);

    // Beyond the base-map distance: the base-map material only, or nothing.
    renderer.SelectLodAt(Vector3(-1e5f, 0, 0), 60.0f, 600.0f, -1, 5.0f, 1.0f);
    renderer.Submit(kCamera, 3, 0, 0, 0, passes, 3, 200);
    ASSERT_EQ(list.GetCount(), 1u);
    auto* basemap = static_cast<TerrainPatchRenderable*>(list.GetEntry(0).renderable);
    EXPECT_EQ(basemap->GetMaterialId(), 200);
    EXPECT_EQ(basemap->GetLayer(), 3);
    EXPECT_EQ((basemap->GetRenderableFlags() >> kShadowCastingShift) & 3u, 0u);
    EXPECT_EQ(basemap->GetProbeAnchor(), 0);
    list.Shrink(0);
    renderer.Submit(kCamera, 3, 0, 0, 0, passes, 3, 0);
    EXPECT_EQ(list.GetCount(), 0u);
    renderer.SetPropertyBlock(nullptr);
    block->Release(kPropertyBlockCategory);
}

TEST_F(TerrainRendererTest, IndexBuffersAreMadeOncePerMaskAndRefilledWhenLost)
{
    TerrainAsset* asset = MakeAsset(33);
    TerrainRenderer renderer(0, asset, Vector3(0, 0, 0));
    SharedGpuBuffer* buffer = renderer.GetIndexBuffer(15);
    ASSERT_NE(buffer, nullptr);
    auto* recorded = static_cast<RecordingBuffer*>(buffer->GetDeviceBuffer());
    EXPECT_EQ(recorded->kind, kDeviceBufferIndex);
    EXPECT_EQ(recorded->usage, 0);
    EXPECT_EQ(recorded->updates, 1);
    // 16 x 16 quads of two triangles make 512, each with three 16-bit indices: 3072 bytes.
    EXPECT_EQ(recorded->size, 512 * 3 * 2);
    // The only reference is the renderer's own; a caller gets a borrowed pointer.
    EXPECT_EQ(buffer->GetRefCount(), 1);
    // Only the low four bits choose the buffer: 31 & 15 = 15.
    EXPECT_EQ(renderer.GetIndexBuffer(15 + 16), buffer);
    EXPECT_EQ(recorded->updates, 1);
    // With all four sides next to coarser patches, each edge joins its 16 segments into 8 and
    // saves 8 triangles: 512 - 4 * 8 = 480.
    EXPECT_EQ(static_cast<RecordingBuffer*>(renderer.GetIndexBuffer(0)->GetDeviceBuffer())->size,
              480 * 3 * 2);
    // A loss takes the contents but not the object, so the cached buffer is filled again in place
    // and pointers to it stay valid.
    device.MarkBuffersLost();
    EXPECT_EQ(renderer.GetIndexBuffer(15), buffer);
    EXPECT_EQ(recorded->updates, 2);
    EXPECT_FALSE(buffer->IsLost());
    // The triangles uploaded are the mask's.
    DynamicArray<uint32_t> expected(kStitchStripCategory);
    BuildStitchTriangles(15, expected);
    // Rotating each triangle to start at its smallest index makes the comparison blind to triangle
    // order and first corner, while winding and repeats still count.
    std::multiset<std::array<uint16_t, 3>> uploaded, wanted;
    const auto* indices = reinterpret_cast<const uint16_t*>(recorded->contents.data());
    for (size_t i = 0; i + 2 < recorded->contents.size() / 2; i += 3)
        uploaded.insert(Rotated({indices[i], indices[i + 1], indices[i + 2]}));
    for (uint32_t i = 0; i + 2 < expected.size(); i += 3)
        wanted.insert(Rotated({uint16_t(expected[i]), uint16_t(expected[i + 1]), uint16_t(expected[i + 2])}));
    EXPECT_EQ(uploaded, wanted);
}

TEST_F(TerrainRendererTest, VertexBuffersAreKeptReusedAndNeverOverwrittenWhileDrawn)
{
    TerrainAsset* asset = MakeAsset(33);
    TerrainRenderer renderer(0, asset, Vector3(0, 0, 0));
    const Vector3 far(-1e5f, 0, 0), near(8, 0, 8);
    // Frame 1: the root is a leaf.
    RunFrame(renderer, far);
    PatchNode& root = renderer.GetRoot();
    ASSERT_EQ(root.state, PatchNodeState::Leaf);
    ASSERT_NE(root.vertexBuffer, nullptr);
    SharedGpuBuffer* rootBuffer = root.vertexBuffer;
    auto* rootDevice = static_cast<RecordingBuffer*>(rootBuffer->GetDeviceBuffer());
    EXPECT_EQ(rootDevice->usage, 1);
    EXPECT_EQ(rootDevice->size, kPatchVertexStride * kPatchVertexCount);
    EXPECT_EQ(rootDevice->updates, 1);
    EXPECT_EQ(root.stitchMask, 15);
    // Frames 2 and 3: it stays a leaf and keeps its buffer without a refill.
    RunFrame(renderer, far);
    RunFrame(renderer, far);
    EXPECT_EQ(root.vertexBuffer, rootBuffer);
    EXPECT_EQ(rootDevice->updates, 1);

    // The camera comes close: the root splits, its buffer is free and the first child takes it.
    RunFrame(renderer, near);
    ASSERT_EQ(root.state, PatchNodeState::Split);
    EXPECT_EQ(root.vertexBuffer, nullptr);
    PatchNode* first = renderer.GetChild(root, 0);
    ASSERT_EQ(first->state, PatchNodeState::Leaf);
    // The root's freed buffer is on hand when the first child asks, so only the other three
    // children need new ones.
    EXPECT_EQ(first->vertexBuffer, rootBuffer);
    EXPECT_EQ(rootDevice->updates, 2);

    // Back to one leaf: the children's buffers go to the free list and the root
    // refills its vertices although its mask is still 15.
    RunFrame(renderer, far);
    EXPECT_EQ(root.state, PatchNodeState::Leaf);
    EXPECT_EQ(root.stitchMask, 15);
    // Four child buffers come back, the root takes one, three stay free.
    EXPECT_EQ(renderer.GetFreeVertexBuffers().size(), 3u);
    ASSERT_NE(root.vertexBuffer, nullptr);
    EXPECT_EQ(root.vertexBuffer, rootBuffer);
    // The mask did not change, but the buffer had held the first child's vertices in between; a
    // check of the mask alone would draw those for the root.
    EXPECT_EQ(rootDevice->updates, 3);

    // A free buffer that a pending draw still holds is replaced, not overwritten.
    RunFrame(renderer, near, /*keepQueue=*/true);
    SharedGpuBuffer* held = first->vertexBuffer;
    ASSERT_NE(held, nullptr);
    // One reference is the node's, the other belongs to the draw still in the queue.
    EXPECT_EQ(held->GetRefCount(), 2);
    const std::vector<uint8_t> heldContents =
        static_cast<RecordingBuffer*>(held->GetDeviceBuffer())->contents;
    const int32_t heldUpdates = static_cast<RecordingBuffer*>(held->GetDeviceBuffer())->updates;
    // All four child buffers are now held by queued draws, so the root cannot refill any of them.
    // The queue's reference also keeps the held buffer alive for the checks that follow.
    RunFrame(renderer, far, /*keepQueue=*/true);
    EXPECT_NE(root.vertexBuffer, held);
    EXPECT_TRUE(device.IsLiveBuffer(held->GetDeviceBuffer()));
    EXPECT_EQ(static_cast<RecordingBuffer*>(held->GetDeviceBuffer())->updates, heldUpdates);
    EXPECT_EQ(static_cast<RecordingBuffer*>(held->GetDeviceBuffer())->contents, heldContents);
    EndFrame();
}

TEST_F(TerrainRendererTest, DrawQueueNodesCarryTheBuffersAndDrawTheWholePatch)
{
    TerrainAsset* asset = MakeAsset(33);
    TerrainRenderer renderer(0, asset, Vector3(0, 0, 0));
    TerrainPatchRenderable* empty = ::new (GetTerrainPatchPool()->Allocate()) TerrainPatchRenderable();
    // Without a renderer, or with a renderer but no node, there is nothing to draw: -1 comes back
    // and the queue stays empty.
    EXPECT_EQ(empty->AddToDrawQueue(queue), -1);
    empty->SetPatch(&renderer, nullptr);
    EXPECT_EQ(empty->AddToDrawQueue(queue), -1);
    delete empty;
    EXPECT_EQ(queue.GetNodeCount(), 0u);

    auto* block = NewTagged<ParameterSheet>(kPropertyBlockCategory, kPropertyBlockCategory);
    renderer.SetPropertyBlock(block);
    renderer.SelectLodAt(Vector3(-1e5f, 0, 0), 60.0f, 600.0f, -1, 5.0f, 1e6f);
    const InstanceId pass = 0;
    renderer.Submit(kCamera, 0, 0, 0, 0, &pass, 1, 0);
    TransientRenderableList& list = GetCameraTransientList(kCamera);
    ASSERT_EQ(list.GetCount(), 1u);
    auto* patch = static_cast<TerrainPatchRenderable*>(list.GetEntry(0).renderable);
    // A draw job cannot fill buffers.
    EXPECT_EQ(patch->FillDrawNode(queue, true), kTransientHandBack);
    const int32_t answer = patch->AddToDrawQueue(queue);
    EXPECT_EQ(answer, renderer.GetNodeIndex(renderer.GetRoot()));
    ASSERT_EQ(queue.GetNodeCount(), 1u);
    const DrawNode& node = queue.GetNode(0);
    const auto* data = static_cast<const PatchDrawData*>(node.customData);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->vertexStride, 32);
    EXPECT_EQ(data->vertexBuffer, renderer.GetRoot().vertexBuffer);
    EXPECT_EQ(data->indexBuffer, renderer.GetCachedIndexBuffer(15));
    EXPECT_EQ(data->indexCount, data->indexBuffer->GetByteSize() / 2);
    EXPECT_EQ(data->indexCount, 512 * 3);
    EXPECT_EQ(data->vertexFormat, renderer.GetVertexFormat());
    EXPECT_EQ(data->vertexBuffer->GetRefCount(), 2);
    EXPECT_EQ(data->indexBuffer->GetRefCount(), 2);

    device.ClearCalls();
    const uint32_t channels = kPatchVertexChannels;
    node.drawCallback(queue.nodes.data(), 0, &channels, 0);
    EXPECT_EQ(device.Count("SetDrawParameterSheet"), 1u);
    ASSERT_EQ(device.Count("DrawBuffers"), 1u);
    EXPECT_EQ(device.lastRange.topology, kPrimitiveTriangles);
    EXPECT_EQ(device.lastRange.firstIndex, 0);
    EXPECT_EQ(device.lastRange.indexCount, 1536);
    EXPECT_EQ(device.lastRange.vertexCount, 289);
    ASSERT_EQ(device.lastBuffers.size(), 2u);
    // Slot 0 of the array carries the index buffer; the vertices follow in slot 1, which is why
    // the stride is read from stream 1.
    EXPECT_EQ(device.lastBuffers[0], data->indexBuffer->GetDeviceBuffer());
    EXPECT_EQ(device.lastBuffers[1], data->vertexBuffer->GetDeviceBuffer());
    EXPECT_EQ(device.lastStreams[1].stride, 32);
    // Without a property block no sheet is set.
    queue.GetNode(0).propertyBlock = nullptr;
    node.drawCallback(queue.nodes.data(), 0, &channels, 0);
    EXPECT_EQ(device.Count("SetDrawParameterSheet"), 1u);
    queue.GetNode(0).propertyBlock = block;
    // The draw data belongs to the queued node, so both pointers are copied out before the clear.
    // The renderer's reference keeps the buffers alive for the counts after it.
    SharedGpuBuffer* vertices = data->vertexBuffer;
    SharedGpuBuffer* indices = data->indexBuffer;
    queue.Clear();
    EXPECT_EQ(vertices->GetRefCount(), 1);
    EXPECT_EQ(indices->GetRefCount(), 1);
    list.Shrink(0);
    renderer.SetPropertyBlock(nullptr);
    block->Release(kPropertyBlockCategory);
}

TEST_F(TerrainRendererTest, ReleasedResourcesAreRebuiltOnTheNextFrame)
{
    TerrainAsset* asset = MakeAsset(65);
    TerrainRenderer renderer(0, asset, Vector3(0, 0, 0));
    RunFrame(renderer, Vector3(8, 0, 8));
    const size_t live = device.GetLiveBufferCount();
    ASSERT_GT(live, 0u);
    const VertexFormat* format = renderer.GetVertexFormat();
    // The draws of the frame hold their buffers until the queue lets go.
    EndFrame();
    // Had the queue still held draws, their references would keep buffers alive and the count
    // could not reach 0.
    renderer.ReleaseGpuResources();
    EXPECT_EQ(device.GetLiveBufferCount(), 0u);
    for (int32_t mask = 0; mask < 16; ++mask)
        EXPECT_EQ(renderer.GetCachedIndexBuffer(mask), nullptr);
    EXPECT_TRUE(renderer.GetFreeVertexBuffers().empty());
    for (PatchNode& node : renderer.GetNodes())
    {
        EXPECT_EQ(node.vertexBuffer, nullptr);
        EXPECT_EQ(node.indexBuffer, nullptr);
    }
    RunFrame(renderer, Vector3(8, 0, 8));
    EXPECT_EQ(device.GetLiveBufferCount(), live);
    EXPECT_EQ(renderer.GetVertexFormat(), format);
    // Lost contents are refilled at the next draw.
    device.MarkBuffersLost();
    // Neither the leaves nor their masks change in this frame, so the lost state has to trigger
    // the refill by itself.
    RunFrame(renderer, Vector3(8, 0, 8));
    for (PatchNode& node : renderer.GetNodes())
        if (node.state == PatchNodeState::Leaf)
        {
            EXPECT_FALSE(node.vertexBuffer->IsLost());
            EXPECT_FALSE(node.indexBuffer->IsLost());
        }
}

TEST_F(TerrainRendererTest, DataChangesReachTheNodes)
{
    TerrainAsset* asset = MakeAsset(33);
    TerrainRenderer renderer(0, asset, Vector3(1, 0, 0));
    Heightmap& map = asset->GetHeightmap();
    RunFrame(renderer, Vector3(-1e5f, 0, 0));
    ASSERT_NE(renderer.GetRoot().vertexBuffer, nullptr);
    std::vector<float> high(33 * 33, 0.75f);
    // Passing true leaves the patch errors pending, which the nodes then pick up as infinity.
    map.SetHeights(0, 0, 33, 33, high.data(), true);
    renderer.ReloadErrors();
    renderer.ReloadBounds();
    for (const PatchNode& node : renderer.GetNodes())
    {
        EXPECT_TRUE(std::isinf(node.error));
        EXPECT_TRUE(node.flags & kPatchVerticesDirty);
        EXPECT_EQ(node.bounds.m_Center,
                  map.GetPatchBounds(node.x, node.z, node.level).m_Center + Vector3(1, 0, 0));
    }
    map.SetResolution(65);
    renderer.RebuildNodes();
    EXPECT_EQ(renderer.GetLevels(), 2);
    EXPECT_EQ(renderer.GetNodes().size(), uint32_t(map.GetPatchIndex(0, 0, 2) + 1));
    // The old root's buffer moves to the free list instead of being destroyed with the node.
    EXPECT_EQ(renderer.GetFreeVertexBuffers().size(), 1u);
    for (const PatchNode& node : renderer.GetNodes())
    {
        EXPECT_EQ(node.state, PatchNodeState::None);
        EXPECT_EQ(node.vertexBuffer, nullptr);
    }
}

TEST_F(TerrainRendererTest, PatchRenderablesComeFromTheTerrainPool)
{
    DestroyTerrainPatchPool();
    CreateTerrainPatchPool();
    FixedSizePool* pool = GetTerrainPatchPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_GE(pool->GetElementSize(), int32_t(sizeof(TerrainPatchRenderable)));
    EXPECT_EQ(GetTerrainPatchPool(), pool);
    DestroyTerrainPatchPool();
    CreateTerrainPatchPool();
    // The vertex scratch: 32 x 289 + 31 bytes is past the stack limit.
    EXPECT_GT(uint32_t(kPatchVertexStride * kPatchVertexCount + 31), kPatchScratchStackLimit);
}

std::atomic<int> g_HeapAllocations{0};
void CountHeapAllocation(uint32_t, MemoryCategory category)
{
    // Temporary memory is left out of the count, so a steady frame may still use it.
    if (category != MemoryCategory::Temporary)
        ++g_HeapAllocations;
}

TEST_F(TerrainRendererTest, ASteadyFrameAllocatesNothing)
{
    TerrainAsset* asset = MakeAsset(129);
    TerrainRenderer renderer(0, asset, Vector3(0, 0, 0));
    // Three frames from the same camera let buffers, lists and pool reach the size this view needs
    // before counting starts.
    for (int i = 0; i < 3; ++i)
        RunFrame(renderer, Vector3(40, 0, 40));
    g_HeapAllocations = 0;
    SetAllocationObserver(&CountHeapAllocation);
    // The steps are called one by one, without filling the draw queue, so queue and drawing costs
    // are not part of the claim. The base-map distance is 1000 instead of 1e9, but the terrain is
    // only 128 wide, so the leaves still get the full material.
    renderer.SelectLodAt(Vector3(40, 0, 40), 60.0f, 600.0f, -1, 5.0f, 1000.0f);
    renderer.BalanceLevels();
    const InstanceId pass = 0;
    renderer.Submit(kCamera, 0, 0, 0, 0, &pass, 1, 0);
    // The renderables are destroyed while the observer is active, so their cleanup is held to the
    // same zero.
    GetCameraTransientList(kCamera).Shrink(0);
    EXPECT_EQ(g_HeapAllocations.load(), 0);
    // The count does see the heap.
    FreeTagged(AllocateTagged(64, kTerrainMemoryCategory, 16, __FILE__, __LINE__), kTerrainMemoryCategory);
    SetAllocationObserver(nullptr);
    EXPECT_EQ(g_HeapAllocations.load(), 1);
}

} // namespace

namespace
{

// The cache and the pool are made and destroyed by start-up callbacks, the
// pool's cleanup after the transient lists (cleanups run last to first).
TEST(TerrainStartupTest, TheStripCacheAndThePoolAreStartupCallbacks)
{
    const StartupCallbackTable& table = GetStartupCallbackTable();
    const StartupCallbackRecord* cache = nullptr;
    const StartupCallbackRecord* pool = nullptr;
    const StartupCallbackRecord* transient = nullptr;
    for (int32_t i = 0; i < table.GetCount(); ++i)
    {
        const StartupCallbackRecord& record = table.GetRecord(i);
        if (record.init == &CreateStitchStripCache)
            cache = &record;
        if (record.init == &CreateTerrainPatchPool)
            pool = &record;
        if (record.init == &CreateTransientMeshPool)
            transient = &record;
    }
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(cache->cleanup, &DestroyStitchStripCache);
    EXPECT_EQ(pool->cleanup, &DestroyTerrainPatchPool);
    ASSERT_NE(transient, nullptr);
    // Listed renderables live in the pool's memory, so the lists must be emptied first: the lower
    // key starts the pool earlier and, with cleanups in reverse, ends it later.
    EXPECT_LT(pool->orderKey, transient->orderKey);
}

} // namespace
