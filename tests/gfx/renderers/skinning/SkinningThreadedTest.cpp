#include "SkinnedTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "gfx/device/threaded/ThreadedResources.h"

#include <atomic>
#include <thread>

namespace
{

// The real device behind the threaded one notes where the skin requests run
// and what the job's mesh block count is while they do.
class SkinNotingDevice : public RecordingGraphicsDevice
{
public:
    void RunSkinRequests(JobFunction function, SkinRequestRecord* records, int32_t count) override
    {
        thread = std::this_thread::get_id();
        // A test holds the render thread here to change the mesh in between.
        while (hold.load())
            std::this_thread::yield();
        requests += count;
        if (count > 0 && watched)
            countWhileRunning = watched->refCount.load();
        RecordingGraphicsDevice::RunSkinRequests(function, records, count);
    }
    static inline SkinNotingDevice* made = nullptr;
    static inline std::thread::id thread;
    static inline std::atomic<int32_t> requests{0};
    static inline std::atomic<int32_t> countWhileRunning{0};
    static inline MeshSharedData* watched = nullptr;
    static inline std::atomic<bool> hold{false};
};

GraphicsDevice* CreateSkinNotingDevice(int32_t, uint32_t)
{
    SkinNotingDevice::made = NewTagged<SkinNotingDevice>(kGraphicsDeviceCategory);
    return SkinNotingDevice::made;
}

class SkinningThreadedTest : public SkinnedFixture
{
protected:
    ThreadedGraphicsDevice* StartThreaded()
    {
        GetGraphicsDeviceCreators().backends[kDeviceTypeDirect3D11] = CreateSkinNotingDevice;
        InstallThreadedGraphicsDevice();
        auto* threaded = static_cast<ThreadedGraphicsDevice*>(
            CreateGraphicsDeviceOfType(kDeviceTypeDirect3D11, kDeviceFlagRenderThread));
        if (threaded)
            SetThreadGraphicsDevice(threaded);
        return threaded;
    }
    void StopThreaded(ThreadedGraphicsDevice* threaded)
    {
        SetThreadGraphicsDevice(&device);
        DeleteTagged(threaded, kGraphicsDeviceCategory);
        DestroyAdditionalDevices();
        GetGraphicsDeviceCreators() = GraphicsDeviceCreators();
        SetGraphicsThreadingMode(0);
    }
};

TEST_F(SkinningThreadedTest, ProcessorSkinningRunsOnTheRenderThreadWithTheBlockRetained)
{
    ThreadedGraphicsDevice* threaded = StartThreaded();
    ASSERT_NE(threaded, nullptr);
    {
        Mesh* mesh = MakeSkinnedMesh();
        SkinnedRenderer* renderer = MakeSkinned(mesh);
        renderer->WakeAfterLoad(kMadeInCodeWakeMode);
        renderer->SetBones(MakeBones(2));
        renderer->HandleBecameVisible();
        MeshSharedData* block = mesh->GetSharedData();
        // The upload's own hold on the block ends on the render thread first.
        threaded->FinishAndWait();
        SkinNotingDevice::watched = block;
        const int32_t held = block->refCount.load();
        SkinnedRenderer::UpdateAll(true, nullptr);
        threaded->FinishAndWait();
        EXPECT_EQ(SkinNotingDevice::requests.load(), 1);
        EXPECT_NE(SkinNotingDevice::thread, std::this_thread::get_id());
        EXPECT_GT(SkinNotingDevice::countWhileRunning.load(), held) << "the job holds the block while it runs";
        EXPECT_EQ(block->refCount.load(), held) << "and lets it go when done";
        auto* proxy = static_cast<ThreadedBufferProxy*>(renderer->GetOutputBuffer()->buffer);
        const std::vector<float> out = FloatsOf(proxy->real);
        ASSERT_EQ(out.size(), 18u);
        EXPECT_FLOAT_EQ(out[6], 21.0f);
        SkinNotingDevice::watched = nullptr;
        // The mesh's device buffers are the threaded device's: they go with it.
        DestroySceneObject(renderer);
        DestroySceneObject(mesh);
        threaded->FinishAndWait();
    }
    StopThreaded(threaded);
}

// A blend-shape job submitted on the main thread runs on the render thread
// after the mesh went away or got other blend shapes: it still computes from
// the data it was submitted with (and reads no freed memory).
struct LateMeshChange
{
    const char* name;
    bool destroyMesh;
};

class SkinningThreadedLateChangeTest : public SkinningThreadedTest, public testing::WithParamInterface<LateMeshChange>
{
};

TEST_P(SkinningThreadedLateChangeTest, BlendShapeJobUsesTheDataOfItsSubmission)
{
    ThreadedGraphicsDevice* threaded = StartThreaded();
    ASSERT_NE(threaded, nullptr);
    {
        SkinnedMeshSpec spec;
        spec.blendChannels = 1;
        Mesh* mesh = MakeSkinnedMesh(spec);
        SkinnedRenderer* renderer = MakeSkinned(mesh);
        renderer->WakeAfterLoad(kMadeInCodeWakeMode);
        renderer->SetBones(MakeBones(2));
        renderer->SetBlendShapeWeight(0, 100.0f);
        renderer->HandleBecameVisible();
        threaded->FinishAndWait();
        const int32_t before = SkinNotingDevice::requests.load();

        SkinNotingDevice::hold = true;
        SkinnedRenderer::UpdateAll(true, nullptr);
        if (GetParam().destroyMesh)
        {
            DestroySceneObject(mesh);
        }
        else
        {
            // Other shapes for the mesh: a delta of 50 instead of 1.
            BlendShapeData& shapes = mesh->EditBlendShapeData();
            shapes.Clear();
            std::vector<Vector3> deltas(spec.vertices, Vector3(0, 0, 50)), zeros(spec.vertices);
            ASSERT_TRUE(shapes.AddFrame("other", 100.0f, deltas.data(), zeros.data(), nullptr, spec.vertices));
        }
        SkinNotingDevice::hold = false;
        threaded->FinishAndWait();
        EXPECT_EQ(SkinNotingDevice::requests.load(), before + 1);

        auto* proxy = static_cast<ThreadedBufferProxy*>(renderer->GetOutputBuffer()->buffer);
        const std::vector<float> out = FloatsOf(proxy->real);
        ASSERT_EQ(out.size(), 18u);
        // Position and normal per vertex: vertex v at (v, 1, 0) follows bone v % 2
        // (at x = 10, 20) after the shape's full delta (0, 0, 1).
        for (int v = 0; v < 3; ++v)
        {
            SCOPED_TRACE(v);
            EXPECT_FLOAT_EQ(out[size_t(v) * 6 + 0], float(v + 10 * (v % 2 + 1)));
            EXPECT_FLOAT_EQ(out[size_t(v) * 6 + 1], 1.0f);
            EXPECT_FLOAT_EQ(out[size_t(v) * 6 + 2], 1.0f);
        }
        DestroySceneObject(renderer);
        if (!GetParam().destroyMesh)
            DestroySceneObject(mesh);
        threaded->FinishAndWait();
    }
    StopThreaded(threaded);
}

INSTANTIATE_TEST_SUITE_P(Changes, SkinningThreadedLateChangeTest,
                         testing::Values(LateMeshChange{"MeshDestroyed", true},
                                         LateMeshChange{"BlendShapesReplaced", false}),
                         [](const testing::TestParamInfo<LateMeshChange>& info) { return info.param.name; });

} // namespace
