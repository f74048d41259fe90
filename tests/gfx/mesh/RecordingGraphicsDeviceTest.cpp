// The shared recording device itself: what the mesh and renderer tests rely on.
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace
{

TEST(RecordingGraphicsDevice, RecordsCallsAndBufferContentsAndLosesBuffersOnRequest)
{
    RecordingGraphicsDevice device;
    DeviceBuffer* buffer = device.CreateVertexBuffer();
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    // The usage 2 and the size 6 passed here are what the buffer must report below; the bytes must
    // have been copied into its contents.
    device.UpdateBuffer(buffer, 2, 0, 6, bytes, 1);
    device.SetBufferName(buffer, "mesh");
    const auto* recorded = static_cast<RecordingBuffer*>(buffer);
    EXPECT_EQ(recorded->contents, std::vector<uint8_t>(bytes, bytes + 6));
    EXPECT_EQ(recorded->name, "mesh");
    EXPECT_EQ(buffer->usage, 2);
    EXPECT_EQ(buffer->size, 6);
    // The list is taken here, before the later updates, so it holds exactly the create, the update
    // and the naming.
    const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "CreateVertexBuffer");
    EXPECT_EQ(calls[1].name, "UpdateBuffer");
    // Pointers are written as "set" instead of as addresses, which keeps the text the same from
    // run to run: buffer, 2, 0, 6, data, 1.
    EXPECT_EQ(calls[1].arguments, "set;2;0;6;set;1;");

    // A lost buffer stays alive and keeps its identity; the next update of it clears the mark.
    device.MarkBuffersLost();
    EXPECT_TRUE(buffer->IsLost());
    device.UpdateBuffer(buffer, 1, 0, 2, bytes, 0);
    EXPECT_FALSE(buffer->IsLost());

    // The features are a bit mask indexed by feature number: 1 << 5 answers yes for 5 and no for
    // 4.
    device.features = 1u << 5;
    EXPECT_FALSE(device.QueryFeature(4));
    EXPECT_TRUE(device.QueryFeature(5));
    device.DeleteBuffer(buffer);
    EXPECT_EQ(device.GetLiveBufferCount(), 0u);
}

TEST(RecordingGraphicsDevice, CapabilitiesApplyAndComeBackAndJobsRunOnWorkerContexts)
{
    // The device lives in the inner scope so that its destruction, which puts the earlier
    // capabilities back, happens before the last two checks.
    const RecordingDeviceCaps before = RecordingGraphicsDevice::CurrentCaps();
    {
        RecordingGraphicsDevice device;
        RecordingDeviceCaps caps;
        caps.requiredChannels = 0x86;
        caps.halfFloatVertices = true;
        caps.dynamicSkinBuffers = true;
        device.ApplyCaps(caps);
        EXPECT_EQ(GetGraphicsCaps().requiredVertexChannels, 0x86u);
        EXPECT_TRUE(GetGraphicsCaps().supportsHalfFloatVertices);
        EXPECT_TRUE(GetGraphicsCaps().dynamicSkinBuffers);

        // Without contexts the jobs run in order on the caller; with them each
        // job names the context that ran it.
        DeviceJobItem items[6] = {};
        // Being static, the counter can be used by a lambda that captures nothing. It also
        // outlives the test, hence the reset for a repeated run.
        static std::atomic<int> ran{0};
        ran = 0;
        auto job = [](DeviceJobItem* item, void*) {
            EXPECT_EQ(GetGraphicsDevice(), item->device);
            ++ran;
        };
        SetThreadGraphicsDevice(&device);
        device.ExecuteDeviceJobs(6, job, items, nullptr, JobGroup{});
        EXPECT_EQ(items[0].device, &device);
        device.SetWorkerContexts(2);
        // The caller has no device of its own now, so the equality checked in the job can only
        // hold if the worker contexts are set on the threads that run it.
        SetThreadGraphicsDevice(nullptr);
        device.ExecuteDeviceJobs(6, job, items, nullptr, JobGroup{});
        EXPECT_EQ(ran.load(), 6 + 6);
        std::set<GraphicsDevice*> contexts;
        for (const DeviceJobItem& item : items)
            contexts.insert(item.device);
        // The second round overwrote each item's device. Both contexts must have taken a share of
        // the six items, and the device itself must not appear.
        EXPECT_EQ(contexts, (std::set<GraphicsDevice*>{device.GetWorkerContext(0), device.GetWorkerContext(1)}));
    }
    EXPECT_EQ(GetGraphicsCaps().requiredVertexChannels, before.requiredChannels);
    EXPECT_EQ(GetGraphicsCaps().supportsHalfFloatVertices, before.halfFloatVertices);
}

} // namespace
