/*
 * Runs polylines and moving streaks through update, per-view geometry preparation, node filling
 * and batched drawing on a recording device. The first test calls the preparation functions with
 * hand-made views, the second raises the per-kind callback lists with camera components. Both
 * prepare a view twice and expect two new chunks, one for each kind. A renderer's cache holds its
 * latest build, so a view is checked before the next one is prepared.
 */
#include "LinesTestSupport.h"
#include "gfx/camera/Camera.h"
#include "gfx/view/CameraManager.h"
#include "object/Behaviour.h"
#include "app/SharedOperations.h"
#include "support/FixedDisplay.h"

#include <set>

namespace
{

class LinesEndToEndTest : public LinesFixture
{
};

// The nodes of the renderers as the draw-node preparation makes them.
void FillNodes(DrawNodeQueue& queue, const std::vector<RenderableBase*>& renderables)
{
    for (RenderableBase* renderable : renderables)
    {
        DrawNodeFillContext context;
        // The loop variable serves as a one-element array for the length of the filler call. Going
        // one by one lets a list mix kinds and keeps the nodes in list order; a kind without a
        // filler adds nothing.
        context.renderables = &renderable;
        context.count = 1;
        context.queue = &queue;
        if (DrawNodeFiller filler = GetRendererRegistry().GetNodeFiller(renderable->GetRenderableKind()))
            filler(context);
    }
}

} // namespace

TEST_F(LinesEndToEndTest, TwoCamerasDrawTenPolylinesAndTenMovingStreaksForSixtyFrames)
{
    std::vector<PolylineRenderer*> lines;
    std::vector<StreakRenderer*> streaks;
    for (int i = 0; i < 10; ++i)
    {
        // The middle point bends the line, so the corner setting matters. For i = 4 the points are
        // (4,0,0), (4,1,0), (5,2,0) with 1 corner vertex and no caps.
        lines.push_back(MakePolyline({{float(i), 0, 0}, {float(i), 1, 0}, {float(i) + 1, 2, 0}}, i % 3, i % 2));
        Entity* entity = MakeNode();
        entity->Activate();
        auto* streak = MakeOn<StreakRenderer>(entity);
        streak->Reset();
        streak->UnshareSettings().cornerVertices = i % 4;
        streaks.push_back(streak);
    }
    std::vector<RenderableBase*> lineRenderables(lines.begin(), lines.end());
    std::vector<RenderableBase*> streakRenderables(streaks.begin(), streaks.end());
    const TestView views[2] = {MakeView(0.0f, 1), MakeView(3.0f, 3)};
    for (int frame = 0; frame < 60; ++frame)
    {
        NextFrame();
        for (size_t s = 0; s < streaks.size(); ++s)
        {
            // Streak 3 in frame 30 stands at (3, 7.5, 0) with the clock at 0.5. Position and clock
            // are both set before the update that follows them.
            TransformOf(streaks[s]->GetEntity())->SetLocalPosition(Vector3(float(s), 0.25f * float(frame), 0));
            streaks[s]->OnTransformMoved();
            Now() = frame / 60.0;
            streaks[s]->UpdateBeforeRender();
            streaks[s]->GetWorldAABB();
        }
        FlushActiveRenderers(true);
        for (const TestView& view : views)
        {
            const size_t before = ChunksIssued();
            // The camera renders its frame twice: the second time reuses the chunks.
            for (int pass = 0; pass < 2; ++pass)
            {
                PrepareLines(lines, view);
                PrepareStreaks(streaks, view);
            }
            // One chunk for the ten polylines and one for the ten streaks. A third would mean that
            // the second pass did not find the first build.
            ASSERT_EQ(ChunksIssued() - before, 2u) << "frame " << frame;

            DrawNodeQueue queue;
            FillNodes(queue, lineRenderables);
            FillNodes(queue, streakRenderables);
            ASSERT_EQ(queue.GetNodeCount(), 20u);
            std::set<std::pair<int32_t, uint32_t>> ranges;
            for (uint32_t n = 0; n < queue.GetNodeCount(); ++n)
            {
                const auto* data = static_cast<const DynamicChunkNodeData*>(queue.GetNode(n).customData);
                ASSERT_NE(data, nullptr);
                EXPECT_GT(data->vertexCount, 0u);
                // Offsets count from the start of a chunk, so the chunk id is needed to tell a
                // line's range from a streak's.
                ranges.insert({data->cache.chunk.chunkId, data->cache.vertexByteOffset});
                const std::vector<StripVertex> built = Built(data->cache);
                ASSERT_EQ(built.size(), data->vertexCount);
                for (const StripVertex& v : built)
                    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            }
            EXPECT_EQ(ranges.size(), 20u) << "every node draws its own range";
            // The batched callback draws each chunk's ranges in one device draw.
            const size_t draws = device.Count("DrawBuffers");
            // The lines filled nodes 0 to 9 and the streaks 10 to 19. A batch callback gets the
            // whole node array and picks its ten by index.
            for (uint32_t first : {0u, 10u})
            {
                std::vector<BatchItem> items;
                for (uint32_t n = first; n < first + 10; ++n)
                    items.push_back({n, 0});
                BatchDrawRequest request{items.data(), int32_t(items.size()), false, nullptr};
                queue.GetNode(first).batchCallback(queue.nodes.data(), request, nullptr);
            }
            EXPECT_EQ(device.Count("DrawBuffers") - draws, 2u);
            queue.Clear();
        }
        // Clearing resets the recorded counts, so it must stay outside the pairs of before and
        // after readings above.
        device.ClearCalls();
    }
}

namespace
{

// With the camera class: the kinds' lists raised as the cull completion
// raises them, with the camera component and its world-to-view matrix.
class LinesCameraTest : public LinesFixture
{
protected:
    void RegisterMoreLineClasses() override
    {
        RegisterBehaviourClass();
        RegisterClass<Camera>({kCameraClassId, "Camera", "", false, false, &Camera::InitClass, nullptr, nullptr});
    }
    // The display and a fresh camera manager are in place before the base setup; destroying first
    // drops a manager that may already exist.
    void SetUp() override
    {
        SetDisplayManager(&screen);
        DestroyCameraManager();
        CreateCameraManager();
        LinesFixture::SetUp();
    }
    // The base fixture ends while the camera manager and the display still exist, and the display
    // is detached before the screen member is destroyed.
    void TearDown() override
    {
        LinesFixture::TearDown();
        DestroyCameraManager();
        SetDisplayManager(nullptr);
    }
    Camera* MakeCamera(const Vector3& position, uint32_t mask)
    {
        Entity* entity = MakeNode();
        TransformOf(entity)->SetLocalPosition(position);
        entity->Activate();
        auto* camera = Make<Camera>();
        camera->Reset();
        entity->AddComponent(camera);
        camera->SetVisibleLayers(mask);
        return camera;
    }
    // A kind's callback list is found by adding the kind to a base index. The callbacks get the
    // array, its count, the camera and a pointer to its world-to-view matrix.
    static void Raise(uint32_t kind, std::vector<RenderableBase*>& list, Camera* camera)
    {
        GetEventCallbackLists().lists[kRenderableKindEventListBase + kind].Invoke4(
            list.data(), int32_t(list.size()), camera, &camera->GetWorldToViewMatrix());
    }
    FixedDisplay screen{800, 600};
};

} // namespace

TEST_F(LinesCameraTest, EachCameraBuildsItsViewOnceThroughTheKindsLists)
{
    PolylineRenderer* line = MakePolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 2, 1);
    Entity* entity = MakeNode();
    entity->Activate();
    auto* streak = MakeOn<StreakRenderer>(entity);
    streak->OnTransformMoved();
    streak->UpdateBeforeRender();
    std::vector<RenderableBase*> lines{line};
    std::vector<RenderableBase*> streaks{streak};
    Camera* cameras[2] = {MakeCamera(Vector3(0, 0, -10), 1), MakeCamera(Vector3(0, 0, -10), 2)};
    for (int frame = 0; frame < 3; ++frame)
    {
        NextFrame();
        for (Camera* camera : cameras)
        {
            const size_t before = ChunksIssued();
            for (int pass = 0; pass < 2; ++pass)
            {
                Raise(kPolylineRenderableKind, lines, camera);
                Raise(kStreakRenderableKind, streaks, camera);
            }
            EXPECT_EQ(ChunksIssued() - before, 2u) << "equal matrices, other masks: a build each";
            // The line has a single cache that the next camera's build overwrites, so it is
            // compared inside the camera loop.
            const DynamicChunkGeometryCache& cache = line->GetGeometryCache();
            EXPECT_EQ(cache.cullingMask, camera->GetCullingMask());
            // The 64 bytes are the sixteen floats of the matrix, compared bit for bit.
            EXPECT_EQ(std::memcmp(cache.viewProjection.m_Data, camera->GetViewProjectionMatrix().m_Data, 64), 0);
            EXPECT_EQ(cache.builtVertexCount, line->ComputeVertexCount());
            EXPECT_EQ(streak->GetGeometryCache().builtVertexCount, 4u);
        }
    }
}
