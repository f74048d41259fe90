/*
 * Runs processor skinning through a threaded device and checks which thread does the work and how
 * long the mesh's shared block is held. SkinNotingDevice is registered as a backend creator, so
 * the threaded device wraps it, and its override records thread, request count and reference count
 * in static members. The test reads them only after FinishAndWait, when the render thread has
 * worked off its queue, and then puts the process-wide device state back.
 */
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
        requests += count;
        // Read before the request is passed on, while the job's own hold is in place; with no
        // watched block, as during the set-up, the count is left alone.
        if (count > 0 && watched)
            countWhileRunning = watched->refCount.load();
        RecordingGraphicsDevice::RunSkinRequests(function, records, count);
    }
    static inline SkinNotingDevice* made = nullptr;
    static inline std::thread::id thread;
    static inline std::atomic<int32_t> requests{0};
    static inline std::atomic<int32_t> countWhileRunning{0};
    static inline MeshSharedData* watched = nullptr;
};

GraphicsDevice* CreateSkinNotingDevice(int32_t, uint32_t)
{
    SkinNotingDevice::made = NewTagged<SkinNotingDevice>(kGraphicsDeviceCategory);
    return SkinNotingDevice::made;
}

using SkinningThreadedTest = SkinnedFixture;

TEST_F(SkinningThreadedTest, ProcessorSkinningRunsOnTheRenderThreadWithTheBlockRetained)
{
    GetGraphicsDeviceCreators().backends[kDeviceTypeDirect3D11] = CreateSkinNotingDevice;
    InstallThreadedGraphicsDevice();
    auto* threaded = static_cast<ThreadedGraphicsDevice*>(
        CreateGraphicsDeviceOfType(kDeviceTypeDirect3D11, kDeviceFlagRenderThread));
    ASSERT_NE(threaded, nullptr);
    SetThreadGraphicsDevice(threaded);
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
        // The baseline is taken once the queue is empty, so a rise during UpdateAll is the
        // skinning job's and not a pending upload's.
        const int32_t held = block->refCount.load();
        SkinnedRenderer::UpdateAll(true, nullptr);
        threaded->FinishAndWait();
        EXPECT_EQ(SkinNotingDevice::requests.load(), 1);
        EXPECT_NE(SkinNotingDevice::thread, std::this_thread::get_id());
        EXPECT_GT(SkinNotingDevice::countWhileRunning.load(), held) << "the job holds the block while it runs";
        EXPECT_EQ(block->refCount.load(), held) << "and lets it go when done";
        // The renderer's output buffer is the threaded device's proxy; the floats lie in the real
        // buffer behind it, which can be read here because the queue was drained.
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
    // The fixture's device becomes current again before the threaded one is deleted, so the
    // thread's device pointer doesn't dangle.
    SetThreadGraphicsDevice(&device);
    DeleteTagged(threaded, kGraphicsDeviceCategory);
    DestroyAdditionalDevices();
    GetGraphicsDeviceCreators() = GraphicsDeviceCreators();
    SetGraphicsThreadingMode(0);
}

} // namespace
