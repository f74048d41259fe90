/*
 * Tests what happens around a present: how frames are paced with event queries, when separate
 * surfaces are resolved or copied to the window, and how fences and upload flushes behave. The
 * fixture sets up a window on the fake runtime and replaces the sleep between polls with a
 * counter, so waits take no time and can be counted. Tests then present and compare the recorded
 * calls, either the pacing calls alone or everything sent since the last mark. Hooks and settings
 * are shared by the process, so tear-down takes them out again.
 */
#include "D3D11DeviceFixture.h"

#include "app/FatalError.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/d3d11/D3D11Present.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11SwapChain.h"
#include "object/ManagerTable.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// Kept outside the fixture because the sleep hook is a plain function pointer and has no way to
// reach the test object.
int s_Sleeps = 0;
void CountSleep(uint32_t)
{
    ++s_Sleeps;
}

// Claims to present each frame itself, the one answer the headset test needs.
struct HeadsetModule : VrModuleInterface
{
    bool PresentsEachFrame() override { return true; }
};

// The device with a 640 x 480 window on the fake runtime; the limiter's
// sleeps are counted instead of slept.
class D3D11PresentTest : public D3D11DeviceTest
{
protected:
    void SetUp() override
    {
        D3D11DeviceTest::SetUp();
        // Installed before any present, so that no test really sleeps while it polls.
        SetD3D11PollSleep(&CountSleep);
        s_Sleeps = 0;
        // Without a device the rest would dereference null. TearDown still runs after this early
        // return, and what it does does not use the device directly.
        if (!device)
            return;
        // Bit n stands for n samples, so 1, 2 and 4 are allowed. The test with a multisampled
        // surface needs the 4.
        GetGraphicsCaps().renderTextureSampleCounts[0] = (1u << 1) | (1u << 2) | (1u << 4);
        GetGraphicsCaps().renderTextureSampleCountsAlt[0] = (1u << 1) | (1u << 2) | (1u << 4);
        SetManager(kApplicationSettingsSlot, &settings);
        CreateTextureIdMap();
        MakeWindow(640, 480, 640, 480, 1);
        // Counts the queries that exist once the window is up, so that Q(1) names the first one
        // made by a test however many the device already has.
        for (const FakeObjectState& object : FakeD3D11Objects())
            m_QueriesBefore += object.name.rfind("query", 0) == 0;
    }
    void TearDown() override
    {
        SetD3D11PollSleep(nullptr);
        SetD3D11WindowRectQuery(nullptr);
        SetD3D11PresentPassSource(nullptr);
        // The settings are a member of this fixture, so the manager table must let go of them
        // before the object is destroyed.
        SetManager(kApplicationSettingsSlot, nullptr);
        D3D11DeviceTest::TearDown();
        DestroyTextureIdMap();
    }
    void MakeWindow(int32_t width, int32_t height, int32_t renderWidth, int32_t renderHeight, int32_t samples)
    {
        // The trailing Sent() discards the calls made by the set-up, which leaves a test with only
        // those that follow. The assertion ends this helper alone, not the test that called it.
        int32_t outputs[4] = {};
        ASSERT_TRUE(D3D11SetScreenParameters(device, &window, width, height, renderWidth, renderHeight, 60, false,
                                             false, 1, samples, outputs));
        Sent();
    }
    // The calls of interest since the last look: presents, query work and flushes.
    std::vector<std::string> Pacing()
    {
        std::vector<std::string> found;
        const auto& calls = FakeD3D11Calls();
        // Keeps only calls that matter to pacing, so that tests can compare the whole list without
        // naming the draws and binds in between.
        for (size_t i = m_Seen; i < calls.size(); ++i)
        {
            const std::string& call = calls[i];
            if (call.find(".Present(") != std::string::npos || call.find("CreateQuery") != std::string::npos ||
                call.rfind("context.End(", 0) == 0 || call.rfind("context.GetData(", 0) == 0 ||
                (call.rfind("query", 0) == 0 && call.find(".Release") != std::string::npos))
                found.push_back(call);
        }
        // Both positions move to the end of the log: the one used here and the fixture's own mark,
        // so a later Sent() does not repeat these calls.
        m_Seen = calls.size();
        Mark();
        return found;
    }
    void Present()
    {
        // Starts the window for Pacing at this present, leaving out anything sent earlier in the
        // test.
        m_Seen = FakeD3D11Calls().size();
        device->Present(0);
    }

    // Where the first call starting with prefix stands, or -1.
    static int FirstStarting(const std::vector<std::string>& calls, const std::string& prefix)
    {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0)
                return int(i);
        // Because -1 is less than any real position, one check against 0 and a chain of
        // greater-than checks prove both presence and order.
        return -1;
    }

    // The name of the n-th event query the frames make.
    std::string Q(int n) const { return "query0." + std::to_string(m_QueriesBefore + n); }

    ApplicationSettings settings;
    int window = 0;

private:
    size_t m_Seen = 0;
    int m_QueriesBefore = 0;
};

TEST_F(D3D11PresentTest, TwoBufferedFramesWaitForTheOldestAfterTheThird)
{
    device->SetMaxBufferedFrames(2);
    Present();
    EXPECT_EQ(Pacing(), (std::vector<std::string>{"swapchain0.Present(1,0)", "device.CreateQuery(0)",
                                                  "context.End(" + Q(1) + ")"}));
    Present();
    Pacing();
    // The third query makes three pending against a limit of two, so the oldest, Q(1), is polled
    // and released and two remain. The first two presents stay within the limit and wait for
    // nothing.
    Present();
    EXPECT_EQ(Pacing(),
              (std::vector<std::string>{"swapchain0.Present(1,0)", "device.CreateQuery(0)", "context.End(" + Q(3) + ")",
                                        "context.GetData(" + Q(1) + ",0,0)", Q(1) + ".Release"}));
    EXPECT_EQ(device->GetPendingFrameQueryCount(), 2);
    EXPECT_EQ(s_Sleeps, 0);
}

TEST_F(D3D11PresentTest, NoBufferedFramesWaitEveryFrameAndNegativeSwitchesOff)
{
    // Two polls answer "not yet": two sleeps before the third says done.
    FakeD3D11GetScript().queryPollsUntilDone = 2;
    // With a limit of 0 the query just made is already one too many, so each present waits for its
    // own frame.
    device->SetMaxBufferedFrames(0);
    Present();
    EXPECT_EQ(Pacing(), (std::vector<std::string>{"swapchain0.Present(1,0)", "device.CreateQuery(0)",
                                                  "context.End(" + Q(1) + ")", "context.GetData(" + Q(1) + ",0,0)",
                                                  "context.GetData(" + Q(1) + ",0,0)", "context.GetData(" + Q(1) + ",0,0)",
                                                  Q(1) + ".Release"}));
    EXPECT_EQ(s_Sleeps, 2);
    EXPECT_EQ(device->GetPendingFrameQueryCount(), 0);

    // A negative limit makes no query at all, unlike 0, which makes one and waits for it.
    device->SetMaxBufferedFrames(-1);
    Present();
    EXPECT_EQ(Pacing(), std::vector<std::string>{"swapchain0.Present(1,0)"});
}

TEST_F(D3D11PresentTest, AQueryThatNeverCompletesIsGivenUpAfterItsPolls)
{
    // In the fake runtime -1 means the query never reports done, as with a GPU that has stopped
    // answering.
    FakeD3D11GetScript().queryPollsUntilDone = -1;
    device->SetMaxBufferedFrames(0);
    Present();
    const std::vector<std::string> calls = Pacing();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "context.GetData(" + Q(1) + ",0,0)"), kD3D11MaxQueryPolls);
    EXPECT_EQ(calls.back(), Q(1) + ".Release");
    // One sleep fewer than polls: there is nothing left to wait for after the last one. The query
    // is then released like a finished one, so it does not stay pending and stall later frames.
    EXPECT_EQ(s_Sleeps, kD3D11MaxQueryPolls - 1);
    EXPECT_EQ(device->GetPendingFrameQueryCount(), 0);
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());
}

TEST_F(D3D11PresentTest, TheHeadsetPresentingMeansNoSyncAndNoQuery)
{
    HeadsetModule headset;
    SetVrModule(&headset);
    Present();
    // The sync interval drops from 1 to 0, and no query follows even though the buffered frame
    // limit was left alone.
    EXPECT_EQ(Pacing(), std::vector<std::string>{"swapchain0.Present(0,0)"});
    // The module lives on this test's stack, so the shared pointer must be cleared before it goes
    // out of scope.
    SetVrModule(nullptr);
}

TEST_F(D3D11PresentTest, TheFrameIndexCyclesThroughTheFramesInFlight)
{
    // The frame count is fixed when a device is made, so the fixture's device is replaced by one
    // created with the option set. The old one is deleted first, and the base fixture then owns
    // the new one.
    DeleteTagged(device, kGraphicsDeviceCategory);
    SetArguments({std::string("-") + kOptionD3D11FramesInFlight, "3"});
    device = static_cast<D3D11GraphicsDevice*>(CreateD3D11GraphicsDevice());
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->GetFramesInFlight(), 3);
    // Without a swap chain a present does not advance it.
    device->Present(0);
    EXPECT_EQ(device->GetFrameIndex(), 0);
    MakeWindow(640, 480, 640, 480, 1);
    std::vector<int32_t> indices;
    for (int frame = 0; frame < 4; ++frame)
    {
        device->Present(0);
        indices.push_back(device->GetFrameIndex());
    }
    // The index is read after each present and advances modulo 3: 0 becomes 1, then 2, then wraps
    // to 0, then 1 again.
    EXPECT_EQ(indices, (std::vector<int32_t>{1, 2, 0, 1}));
}

TEST_F(D3D11PresentTest, AFailedPresentIsLoggedOnceAndPresentingGoesOn)
{
    // The set remembers which messages were logged, and is what reduces two failures to one
    // record.
    CreateLoggedOnceSet();
    FakeD3D11GetScript().presentResult = DXGI_ERROR_DEVICE_REMOVED;
    LogCapture log;
    Present();
    Present();
    int presents = 0;
    for (const std::string& call : FakeD3D11Calls())
        presents += call == "swapchain0.Present(1,0)";
    EXPECT_EQ(presents, 2);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    // The hexadecimal value of DXGI_ERROR_DEVICE_REMOVED, so the log line has to carry the result
    // code.
    EXPECT_NE(LogCapture::Records()[0].message.find("887a0005"), std::string::npos);
    DestroyLoggedOnceSet();
}

TEST_F(D3D11PresentTest, UploadsFlushPastSixtyFourMebibytes)
{
    Mark();
    // 0x3FFFFFF is 67,108,863, one byte short of 64 MiB (67,108,864), so this only adds to the
    // count. The single byte below reaches the limit exactly, which is enough to flush and start
    // again from 0.
    CountUploadBytes(0x3FFFFFF);
    EXPECT_EQ(GetCountedUploadBytes(), 0x3FFFFFFu);
    EXPECT_TRUE(Sent().empty());
    CountUploadBytes(1);
    EXPECT_EQ(Sent(), std::vector<std::string>{"context.Flush"});
    EXPECT_EQ(GetCountedUploadBytes(), 0u);
}

TEST_F(D3D11PresentTest, SeparateSurfacesAreResolvedClearedAndBlitted)
{
    // The window draws its one surface itself: no copy.
    const uint32_t pass[4] = {1, 0, 0, 0};
    device->BlitAndPresentFrame(pass);
    for (const std::string& call : Sent())
        EXPECT_TRUE(call.find("ResolveSubresource") == std::string::npos &&
                    call.find("ClearRenderTargetView") == std::string::npos)
            << call;

    // Rendering at 320 x 240 with 4 samples into a 640 x 480 window: the
    // multisampled surface resolves into the scaled copy, which is drawn over
    // the window's buffer after the part outside the image is cleared.
    MakeWindow(640, 480, 320, 240, 4);
    ASSERT_TRUE(IsD3D11SwapChainSeparate());
    D3D11RenderSurface* main = GetMainColorSurface(0);
    D3D11RenderSurface* copy = GetResolveTarget(0);
    D3D11RenderSurface* present = GetPresentSurface(0);
    // Three distinct roles are needed here: what is rendered to, what it resolves into, and what
    // the window shows. If copy and present were the same surface, there would be nothing to draw.
    ASSERT_TRUE(main && copy && present && copy != present);
    ASSERT_GT(main->samples, 1);
    // A 480-pixel-wide image in a 640-pixel window leaves 80 pixels on either side (80 + 480 +
    // 80), so there is an uncovered part to clear. The lambda captures nothing, which lets it
    // serve as a plain function pointer.
    SetD3D11WindowRectQuery([](RectInt& out) {
        out = {80, 0, 480, 480};
        return true;
    });
    // Drawing the copy needs a projection of its own, so the caller's is noted here and must be
    // back, byte for byte, afterwards.
    const Matrix4x4 projection = device->GetProjectionMatrix();
    device->BlitAndPresentFrame(pass);
    const std::vector<std::string> sent = Sent();
    const auto at = [&](const std::string& prefix) { return FirstStarting(sent, prefix); };
    // The destination comes first in the call text and the source second, as in the parameters of
    // ResolveSubresource.
    const int resolve = at("context.ResolveSubresource(" + FakeD3D11ObjectName(copy->texture) + ",0," +
                           FakeD3D11ObjectName(main->texture) + ",0,");
    const int clear = at("context.ClearRenderTargetView(");
    const int viewport = at("context.RSSetViewports(1,80 0 480 480 0 1)");
    const int presentCall = at("swapchain0.Present(1,0)");
    EXPECT_GE(resolve, 0);
    EXPECT_GT(clear, resolve);
    EXPECT_GT(viewport, clear);
    EXPECT_GT(presentCall, viewport);
    // One clear for each view of the present surface, no more and no fewer.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& call) { return call.rfind("context.ClearRenderTargetView(", 0) == 0; }),
              int(present->views.size()));
    EXPECT_EQ(std::memcmp(&device->GetProjectionMatrix(), &projection, sizeof projection), 0);
}

int s_PassAsks = 0;
const uint32_t* CountedPass()
{
    // Static because the caller gets a pointer to it that has to stay valid after the return.
    static const uint32_t pass[4] = {1, 0, 0, 0};
    ++s_PassAsks;
    return pass;
}

// A plain present asks for the copy's pass only when a surface is apart from
// the swap chain, and then draws the copy's quad before presenting.
TEST_F(D3D11PresentTest, APresentDrawsTheCopyWithTheSuppliedPass)
{
    s_PassAsks = 0;
    SetD3D11PresentPassSource(&CountedPass);
    Present();
    EXPECT_EQ(s_PassAsks, 0) << "the window draws its one surface itself";

    // A render size unlike the window's makes the surface separate even with one sample, so the
    // present needs a copy but no resolve.
    MakeWindow(640, 480, 320, 240, 1);
    ASSERT_TRUE(IsD3D11SwapChainSeparate());
    device->Present(0);
    EXPECT_EQ(s_PassAsks, 1);
    const std::vector<std::string> sent = Sent();
    const auto at = [&](const std::string& prefix) { return FirstStarting(sent, prefix); };
    // No window rectangle was supplied in this test, so the viewport spans the full 640 x 480.
    const int viewport = at("context.RSSetViewports(1,0 0 640 480 0 1)");
    const int texture = at("context.PSSetShaderResources(0,1,srv");
    // The quad: two triangles over the whole window.
    const int draw = at("context.DrawIndexed(6,0,0)");
    const int present = at("swapchain0.Present(1,0)");
    EXPECT_GE(viewport, 0);
    EXPECT_GE(texture, 0);
    // Viewport and texture may be set in either order, but both must be in place before the draw,
    // and the draw before the present.
    EXPECT_GT(draw, viewport);
    EXPECT_GT(draw, texture);
    EXPECT_GT(present, draw);
    for (const std::string& call : sent)
        EXPECT_EQ(call.find("ClearRenderTargetView"), std::string::npos) << "the image covers the window: " << call;

}

// The material behind the pass is the main thread's: a device the render
// thread owns never asks for it, and copies with the pass the main thread
// applied ahead of the present, or not at all while there is none.
TEST_F(D3D11PresentTest, ARenderThreadPresentCopiesWithThePassTheMainThreadApplied)
{
    s_PassAsks = 0;
    SetD3D11PresentPassSource(&CountedPass);
    MakeWindow(640, 480, 320, 240, 1);
    ASSERT_TRUE(IsD3D11SwapChainSeparate());
    // The quad's draw (where in the dynamic buffer it lands varies).
    const auto draws = [](const std::vector<std::string>& sent) {
        return std::count_if(sent.begin(), sent.end(),
                             [](const std::string& call) { return call.rfind("context.DrawIndexed(6,", 0) == 0; });
    };
    device->SetRenderThreadOwned(true);
    // Starts with no captured pass. The copy is then left out, but the present still has to be
    // sent.
    CaptureD3D11PresentPass(nullptr);
    device->Present(0);
    std::vector<std::string> sent = Sent();
    EXPECT_EQ(draws(sent), 0);
    EXPECT_GE(FirstStarting(sent, "swapchain0.Present(1,0)"), 0);

    const uint32_t pass[4] = {1, 0, 0, 0};
    CaptureD3D11PresentPass(pass);
    // One capture serves two presents: drawing does not use the pass up, so the main thread need
    // not supply it again for each frame.
    for (int frame = 0; frame < 2; ++frame)
    {
        device->Present(0);
        sent = Sent();
        EXPECT_EQ(draws(sent), 1) << frame;
        EXPECT_GT(FirstStarting(sent, "swapchain0.Present(1,0)"), FirstStarting(sent, "context.DrawIndexed(6,"));
    }
    // Takes back the pass and the ownership, both set by this test, while its local array still
    // exists.
    CaptureD3D11PresentPass(nullptr);
    device->SetRenderThreadOwned(false);
    EXPECT_EQ(s_PassAsks, 0);
}

} // namespace

// A fence is an event query that only the context's thread asks: a wait on
// another thread returns once that thread has polled it done.
TEST_F(D3D11PresentTest, AFenceWaitedForOnAnotherThreadIsPolledHereOnly)
{
    FakeD3D11GetScript().queryPollsUntilDone = 2;
    // Skips what the set-up sent, so the next look shows only the calls that insert the fence.
    Pacing();
    const int32_t fence = device->InsertFence();
    ASSERT_NE(fence, 0);
    EXPECT_EQ(Pacing(), (std::vector<std::string>{"device.CreateQuery(0)", "context.End(" + Q(1) + ")"}));
    std::atomic<bool> returned{false};
    // This thread only waits; it must send no context calls, since the context belongs to the
    // thread that runs the test.
    std::thread waiter([&] {
        device->WaitForFence(fence);
        returned.store(true);
    });
    // Polls about once a millisecond, for up to 5000 rounds, and stops as soon as the waiter
    // reports back. Without these polls nothing would complete the fence.
    for (int i = 0; i < 5000 && !returned.load(); ++i)
    {
        device->PollFences();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_TRUE(returned.load());
    // Two polls answer that it is not done and the third that it is, after which the query is
    // released. Exactly three in the log shows that the waiter added none and that later rounds do
    // not ask again.
    EXPECT_EQ(Pacing(), (std::vector<std::string>{"context.GetData(" + Q(1) + ",0,0)", "context.GetData(" + Q(1) + ",0,0)",
                                                  "context.GetData(" + Q(1) + ",0,0)", Q(1) + ".Release"}));
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());
}
