/*
 * Checks how the D3D11 swap chain is chosen, created, resized and released, against a fake runtime
 * that records calls as text and counts references. Two plain tests feed the choosers of sample
 * count and layout from tables. The device tests go through D3D11SetScreenParameters, then compare
 * the recorded calls with the state read back from the fake chain and from the main, present,
 * resolve and depth surfaces. The graphics caps, the settings manager slot and the current swap
 * chain are shared state, so a test that wants a fresh chain calls ForgetD3D11SwapChain before its
 * next set-up.
 */
#include "D3D11DeviceFixture.h"

#include "app/quality/QualityLevels.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "gfx/d3d11/D3D11SwapChain.h"
#include "object/ManagerTable.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"

#include <gtest/gtest.h>

namespace
{

// Bit n of a mask stands for support of n samples, and the choice is the highest supported count
// not above the request. So 8 against bits 1, 2 and 4 gives 4, and 3 against bits 1 and 2 gives 2.
// A request of 0 and an empty mask both end at 1.
TEST(D3D11SwapChainTest, SampleCountsFollowTheFormatsMask)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // The caps outlive this test, so both masks are kept here and written back at the end. The
    // checks between are EXPECTs, which carry on after a failure, so the restore is still reached.
    const uint32_t saved = caps.renderTextureSampleCounts[0];
    const uint32_t savedAlt = caps.renderTextureSampleCountsAlt[0];
    struct Case
    {
        int32_t requested;
        uint32_t mask;
        int32_t expected;
    };
    const Case cases[] = {
        {8, (1u << 1) | (1u << 2) | (1u << 4), 4},
        {3, (1u << 1) | (1u << 2), 2},
        {0, ~0u, 1},
        {1, 0u, 1},
        {8, ~0u, 8},
    };
    for (const Case& c : cases)
    {
        caps.renderTextureSampleCounts[0] = c.mask;
        EXPECT_EQ(ChooseD3D11BackBufferSampleCount(c.requested, 64, 64, false), c.expected) << c.requested;
    }
    // Linear output reads the mask of the sRGB form.
    caps.renderTextureSampleCounts[0] = ~0u;
    // The plain mask still allows 8 samples, so the answer of 2 below can only come from this
    // alternate mask.
    caps.renderTextureSampleCountsAlt[0] = (1u << 1) | (1u << 2);
    EXPECT_EQ(ChooseD3D11BackBufferSampleCount(8, 64, 64, true), 2);
    // -1 asks the quality level, fitted to the video memory.
    const QualityLevels* levels = GetQualityLevels();
    // Without quality levels the wish is 0, which the expectation lifts to 1. The plain mask is
    // still all ones here, so it does not lower the fitted count any further.
    const int32_t wanted = levels ? levels->GetCurrentLevel().backBufferSamples : 0;
    const int32_t fitted = ClampAntiAliasingToVideoMemory(1280, 720, 4, 4, 4, wanted);
    EXPECT_EQ(ChooseD3D11BackBufferSampleCount(-1, 1280, 720, false), fitted < 1 ? 1 : fitted);
    caps.renderTextureSampleCounts[0] = saved;
    caps.renderTextureSampleCountsAlt[0] = savedAlt;
}

// By these rows a chain is scaled when the window is larger than the render size, and separate
// when it is scaled or when stereo meets more than one sample. A separate chain holds one sample
// whatever was asked: 1920x1080 over 1280x720 with 4 samples gives 1, while equal sizes without
// stereo keep the 4.
TEST(D3D11SwapChainTest, LayoutByWindowRenderSizeAndStereo)
{
    struct Case
    {
        int32_t windowWidth, windowHeight, renderWidth, renderHeight;
        bool stereo;
        int32_t samples;
        D3D11SwapChainLayout expected;
    };
    const Case cases[] = {
        {1280, 720, 1280, 720, false, 4, {false, false, 4}},
        {1920, 1080, 1280, 720, false, 4, {true, true, 1}},
        {1280, 720, 1280, 720, true, 4, {false, true, 1}},
        {1280, 720, 1280, 720, true, 1, {false, false, 1}},
    };
    for (const Case& c : cases)
    {
        const D3D11SwapChainLayout layout = ChooseD3D11SwapChainLayout(c.windowWidth, c.windowHeight, c.renderWidth,
                                                                       c.renderHeight, c.stereo, c.samples);
        EXPECT_EQ(layout.scaled, c.expected.scaled) << c.windowWidth << " " << c.stereo;
        EXPECT_EQ(layout.separate, c.expected.separate) << c.windowWidth << " " << c.stereo;
        EXPECT_EQ(layout.swapChainSamples, c.expected.swapChainSamples) << c.windowWidth << " " << c.stereo;
    }
}

// The swap chain on the fake runtime, through the screen entries.
class D3D11SwapChainDeviceTest : public D3D11DeviceTest
{
protected:
    void SetUp() override
    {
        D3D11DeviceTest::SetUp();
        if (!device)
            return;
        // Both masks allow 1, 2, 4 and 8 samples, so the counts of 1, 2 and 4 that the tests ask
        // for are not lowered by the caps.
        GetGraphicsCaps().renderTextureSampleCounts[0] = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 8);
        GetGraphicsCaps().renderTextureSampleCountsAlt[0] = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 8);
        SetManager(kApplicationSettingsSlot, &settings);
        CreateTextureIdMap();
    }
    void TearDown() override
    {
        // The slot points at a member of this fixture, so it is emptied before that member dies.
        // The id map is destroyed last and therefore still exists while the base tears down.
        SetManager(kApplicationSettingsSlot, nullptr);
        D3D11DeviceTest::TearDown();
        DestroyTextureIdMap();
    }

    // Fixes the refresh rate at 60, which comes back in the recorded calls as refresh60/1. The
    // window is the address of an int: the tests compare that address and read nothing through it.
    bool Set(int32_t windowWidth, int32_t windowHeight, int32_t renderWidth, int32_t renderHeight, int32_t samples,
             bool stereo = false, bool fullScreen = false)
    {
        return D3D11SetScreenParameters(device, &window, windowWidth, windowHeight, renderWidth, renderHeight, 60,
                                        fullScreen, stereo, 1, samples, outputs);
    }
    // Uses EXPECT because a fatal ASSERT cannot leave a function that returns a value. Without a
    // chain the test is marked as failed and the caller goes on with a zeroed state.
    FakeSwapChainState Chain()
    {
        FakeSwapChainState state = {};
        EXPECT_TRUE(FakeD3D11GetSwapChain(D3D11SwapChainSlot(), state));
        return state;
    }
    // Matches from the start of the call text, so the opening bracket in a prefix matters:
    // "factory.CreateSwapChain(" does not count the calls to factory.CreateSwapChainForHwnd.
    static int Count(const std::vector<std::string>& calls, const std::string& prefix)
    {
        return int(std::count_if(calls.begin(), calls.end(),
                                 [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
    }
    // Unlike Count, this needs the whole text to be equal, arguments included.
    static bool Has(const std::vector<std::string>& calls, const std::string& call)
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    ApplicationSettings settings;
    int window = 0;
    // The start value differs from the 4 and 0 expected after a set-up, so an element that was
    // left unwritten shows up.
    int32_t outputs[4] = {-1, -1, -1, -1};
};

TEST_F(D3D11SwapChainDeviceTest, AWindowOfTheRenderSizeRendersIntoTheSwapChainsBuffer)
{
    // Equal sizes without stereo make a chain that is neither scaled nor separate, so the 4
    // samples go into the swap chain's own description.
    ASSERT_TRUE(Set(1280, 720, 1280, 720, 4));
    const std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, "factory.CreateSwapChainForHwnd(1280x720,format28,stereo0,samples4,usage30,buffers1,effect0,"
                          "flags2,refresh60/1,windowed1)"))
        << ::testing::PrintToString(sent);
    EXPECT_TRUE(Has(sent, "factory.MakeWindowAssociation(window,3)"));
    EXPECT_EQ(Count(sent, "factory.CreateSwapChain("), 0);
    EXPECT_EQ(outputs[0], 4);
    EXPECT_EQ(outputs[1], 4);
    EXPECT_EQ(outputs[2], 4);
    EXPECT_EQ(outputs[3], 0);
    const FakeSwapChainState chain = Chain();
    EXPECT_EQ(chain.window, &window);
    EXPECT_FALSE(chain.fullScreen);
    EXPECT_FALSE(IsD3D11SwapChainScaled());
    EXPECT_FALSE(IsD3D11SwapChainSeparate());
    EXPECT_EQ(GetD3D11SwapChainSampleCount(), 4);
    EXPECT_EQ(GetD3D11SyncInterval(), 1);
    D3D11RenderSurface* main = GetMainColorSurface(0);
    EXPECT_EQ(GetPresentSurface(0), main);
    EXPECT_EQ(GetResolveTarget(0), main);
    // The casts bring both sides to plain addresses. Equality means that the main surface wraps
    // the chain's buffer itself and has no texture of its own.
    EXPECT_EQ(static_cast<const void*>(static_cast<ID3D11Texture2D*>(static_cast<void*>(main->texture))),
              chain.buffer);
    EXPECT_EQ(main->samples, 4);
    EXPECT_EQ(main->backBuffer, 1);
    // The view in the surface's colour space and the one without sRGB, and a
    // multisampled shader view of the buffer.
    ASSERT_EQ(main->views.size(), 2u);
    EXPECT_EQ(main->views[0].key, 0u);
    EXPECT_EQ(main->views[1].key, kD3D11LinearViewKey);
    EXPECT_NE(main->views[0].view, nullptr);
    EXPECT_NE(main->shaderView, nullptr);
    // The prefix stops before the number in the buffer's name, so views of any back buffer count.
    // Two are expected, one for each view key checked above.
    EXPECT_EQ(Count(sent, "device.CreateRenderTargetView(backbuffer"), 2);
    EXPECT_TRUE(Has(sent, "device.CreateRenderTargetView(" + FakeD3D11ObjectName(chain.buffer) + ",6,format28)"));
    D3D11DepthSurface* depth = GetBackBufferDepthSurface(0);
    EXPECT_EQ(depth->width, 1280);
    EXPECT_EQ(depth->samples, 4);
    EXPECT_NE(depth->depthStencilView, nullptr);
    // The window's surfaces are bound, and the placeholders stand for them.
    EXPECT_EQ(GetCurrentD3D11BackBufferColor(), main);
    EXPECT_EQ(GetActiveD3D11Color(), main);
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty()) << ::testing::PrintToString(FakeD3D11InvalidCalls());
}

TEST_F(D3D11SwapChainDeviceTest, AWindowLargerThanTheRenderSizeDrawsFromSurfacesOfItsOwn)
{
    for (int32_t samples : {4, 1})
    {
        ASSERT_TRUE(Set(1920, 1080, 1280, 720, samples)) << samples;
        const FakeSwapChainState chain = Chain();
        // A scaled chain is made with one sample in both rounds; the requested count goes to the
        // engine's own surface, checked below.
        EXPECT_EQ(chain.desc.sampleDesc.count, 1u);
        EXPECT_EQ(chain.desc.width, 1920u);
        EXPECT_TRUE(IsD3D11SwapChainScaled());
        EXPECT_TRUE(IsD3D11SwapChainSeparate());
        D3D11RenderSurface* main = GetMainColorSurface(0);
        D3D11RenderSurface* present = GetPresentSurface(0);
        EXPECT_NE(main, present);
        EXPECT_EQ(static_cast<const void*>(static_cast<ID3D11Texture2D*>(static_cast<void*>(present->texture))),
                  chain.buffer);
        EXPECT_EQ(present->width, 1920);
        EXPECT_EQ(present->backBuffer, 0);
        EXPECT_EQ(main->width, 1280);
        EXPECT_EQ(main->samples, samples);
        EXPECT_NE(main->textureId, 0);
        EXPECT_NE(main->texture, nullptr);
        EXPECT_NE(main->texture, present->texture);
        EXPECT_NE(device->GetNativeTexture(main->textureId), nullptr) << "the engine samples it by its id";
        // A single-sample copy to scale from exists only when the engine's surface is multisampled.
        D3D11RenderSurface* resolve = GetResolveTarget(0);
        // The resolve surface itself is there in both rounds. That no copy is needed shows as a
        // null texture inside it, not as a null pointer.
        EXPECT_EQ(resolve->texture != nullptr, samples > 1) << samples;
        if (samples > 1)
        {
            EXPECT_EQ(resolve->samples, 1);
            EXPECT_EQ(resolve->width, 1280);
        }
        // The next set-up with another sample count starts afresh.
        ForgetD3D11SwapChain();
    }
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty()) << ::testing::PrintToString(FakeD3D11InvalidCalls());
}

TEST_F(D3D11SwapChainDeviceTest, StereoTakesTheFlipModelOfTheSecondFactoryOrFails)
{
    // Stereo has to be switched on in the script before the set-up. The same request fails at the
    // end of this test, once it is switched off.
    FakeD3D11GetScript().windowedStereo = true;
    ASSERT_TRUE(Set(1280, 720, 1280, 720, 4, true));
    const FakeSwapChainState chain = Chain();
    // DXGI's flip model needs at least two buffers and takes no multisampled ones. The chain
    // therefore gets 2 buffers of 1 sample, and the 4 samples move to a separate main surface for
    // each eye.
    EXPECT_EQ(chain.desc.swapEffect, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL);
    EXPECT_EQ(chain.desc.bufferCount, 2u);
    EXPECT_EQ(chain.desc.sampleDesc.count, 1u);
    EXPECT_EQ(chain.desc.stereo, 1);
    EXPECT_EQ(GetD3D11ViewCount(), 2);
    EXPECT_TRUE(IsD3D11SwapChainSeparate());
    for (int32_t view = 0; view < 2; ++view)
    {
        EXPECT_EQ(GetMainColorSurface(view)->samples, 4);
        EXPECT_NE(GetMainColorSurface(view)->texture, nullptr);
        ASSERT_EQ(GetPresentSurface(view)->views.size(), 2u);
    }
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(Count(sent, "device.CreateRenderTargetView(backbuffer"), 4) << "a slice view per eye, twice";
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty()) << ::testing::PrintToString(FakeD3D11InvalidCalls());
    ForgetD3D11SwapChain();

    // Linear output: a flip-model chain holds no sRGB buffers, so its buffers
    // stay linear and the sRGB conversion is the render-target view's.
    settings.colorSpace = 1;
    ASSERT_TRUE(Set(1280, 720, 1280, 720, 4, true));
    EXPECT_EQ(Chain().desc.format, DXGI_FORMAT_R8G8B8A8_UNORM);
    // Four again and not eight: Sent gives the calls since the previous Sent, so the views of the
    // first chain are no longer among them.
    EXPECT_EQ(Count(Sent(), "device.CreateRenderTargetView(backbuffer" ), 4);
    // The resize has to keep the linear buffer format as well as take the new size, so both are
    // read back.
    D3D11ResizeSwapChain(0, 1024, 576);
    EXPECT_EQ(Chain().desc.width, 1024u);
    EXPECT_EQ(Chain().desc.format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty()) << ::testing::PrintToString(FakeD3D11InvalidCalls());
    ForgetD3D11SwapChain();
    settings.colorSpace = 0;

    // Without stereo from the runtime, or without the second factory, stereo
    // fails and leaves no swap chain.
    FakeD3D11GetScript().windowedStereo = false;
    EXPECT_FALSE(Set(1280, 720, 1280, 720, 4, true));
    // The previous chain was forgotten before this attempt, so a null slot shows that the failed
    // set-up left nothing half made.
    EXPECT_EQ(D3D11SwapChainSlot(), nullptr);
    EXPECT_EQ(Count(Sent(), "factory.CreateSwapChain("), 0) << "the plain factory has no stereo";
}

TEST_F(D3D11SwapChainDeviceTest, WithoutTheSecondFactoryOrWhenItFailsThePlainFactoryServes)
{
    // An entry fails just the call of that exact name, so CreateSwapChain still works although its
    // name is the beginning of this one.
    FakeD3D11GetScript().failingCalls.insert("CreateSwapChainForHwnd");
    ASSERT_TRUE(Set(800, 600, 800, 600, 1));
    std::vector<std::string> sent = Sent();
    EXPECT_EQ(Count(sent, "factory.CreateSwapChainForHwnd("), 1);
    EXPECT_TRUE(Has(sent, "factory.CreateSwapChain(800x600,format28,stereo0,samples1,usage30,buffers1,effect0,flags2,"
                          "refresh60/1,windowed1)"))
        << ::testing::PrintToString(sent);
    // The plain factory yields no IDXGISwapChain1, so the slot for that interface stays empty
    // although the set-up succeeded.
    EXPECT_EQ(D3D11SwapChain1Slot(), nullptr);
    ForgetD3D11SwapChain();
    // Both fail: no swap chain, and the set-up says so.
    FakeD3D11GetScript().failingCalls.insert("CreateSwapChain");
    // The entry for the first call is still in the set, so both ways of making a chain now fail.
    EXPECT_FALSE(Set(800, 600, 800, 600, 1));
    EXPECT_EQ(D3D11SwapChainSlot(), nullptr);
}

TEST_F(D3D11SwapChainDeviceTest, LaterSetUpsResizeInPlaceOrRecreateForAnotherSampleCount)
{
    // Full screen on the device's output: none here, which is the
    // containing output of the window.
    ASSERT_TRUE(Set(1280, 720, 1280, 720, 4, false, true));
    // Kept as an address only. It tells later whether the chain was reused, and after the release
    // it is still the key to the fake's reference count.
    const void* first = D3D11SwapChainSlot();
    std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, "swapchain0.SetFullscreenState(1,null)")) << ::testing::PrintToString(sent);
    EXPECT_TRUE(Chain().fullScreen);

    // The same count: resized in place, in full screen the target twice (the
    // second time at any refresh rate), the buffers with their surfaces
    // released first.
    ASSERT_TRUE(Set(1600, 900, 1600, 900, 4, false, true));
    sent = Sent();
    EXPECT_EQ(D3D11SwapChainSlot(), first);
    EXPECT_TRUE(Has(sent, "swapchain0.ResizeTarget(1600x900,refresh60/1,format28)")) << ::testing::PrintToString(sent);
    EXPECT_TRUE(Has(sent, "swapchain0.ResizeTarget(1600x900,refresh0/0,format28)"));
    // DXGI refuses ResizeBuffers while references to the old buffers remain, which is why the
    // surfaces must let go of them before this call.
    EXPECT_TRUE(Has(sent, "swapchain0.ResizeBuffers(1,1600x900,format28,flags2)"));
    EXPECT_EQ(GetMainColorSurface(0)->width, 1600);
    EXPECT_EQ(Chain().desc.width, 1600u);
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty()) << ::testing::PrintToString(FakeD3D11InvalidCalls());

    // Another count: full screen is left and the chain made again.
    ASSERT_TRUE(Set(1600, 900, 1600, 900, 2, false, false));
    sent = Sent();
    // ResizeBuffers has no argument for a sample count, so going from 4 to 2 takes a new chain.
    // DXGI wants a chain to be windowed before its final release, hence the step out of full
    // screen.
    EXPECT_TRUE(Has(sent, "swapchain0.SetFullscreenState(0,null)"));
    EXPECT_EQ(Count(sent, "factory.CreateSwapChainForHwnd("), 1);
    EXPECT_EQ(FakeD3D11RefCount(first), 0) << "the old chain is released";
    EXPECT_EQ(Chain().desc.sampleDesc.count, 2u);
    EXPECT_FALSE(Chain().fullScreen);
}

TEST_F(D3D11SwapChainDeviceTest, ResizingAndRestoringFullScreen)
{
    ASSERT_TRUE(Set(1280, 720, 1280, 720, 1, false, true));
    const void* oldBuffer = Chain().buffer;
    Mark();
    D3D11ResizeSwapChain(7, 1024, 600);
    std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, "swapchain0.ResizeBuffers(1,1024x600,format28,flags2)")) << ::testing::PrintToString(sent);
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty()) << ::testing::PrintToString(FakeD3D11InvalidCalls());
    // The count reaches zero only when the surface and its views have all let go of the old
    // buffer.
    EXPECT_EQ(FakeD3D11RefCount(oldBuffer), 0);
    EXPECT_EQ(GetMainColorSurface(0)->width, 1024);
    EXPECT_EQ(GetBackBufferDepthSurface(0)->height, 600);
    // The earlier view belonged to the released buffer, so one must have been made for the new
    // buffer.
    EXPECT_NE(GetMainColorSurface(0)->views[0].view, nullptr);

    // Full screen was asked for: entered again only when the chain left it.
    D3D11RestoreFullScreen();
    EXPECT_FALSE(Has(Sent(), "swapchain0.SetFullscreenState(1,null)"));
    // Called on the chain directly, past the engine's own functions, to play the system taking
    // full screen away. The Mark after it drops this call from the log that Sent returns.
    D3D11SwapChainSlot()->SetFullscreenState(0, nullptr);
    Mark();
    D3D11RestoreFullScreen();
    EXPECT_TRUE(Has(Sent(), "swapchain0.SetFullscreenState(1,null)"));
    // This set-up withdraws the wish for full screen, so the restore below has nothing to send.
    ASSERT_TRUE(Set(1280, 720, 1280, 720, 1, false, false));
    Mark();
    D3D11RestoreFullScreen();
    EXPECT_TRUE(Sent().empty()) << "a window that was not asked to be full screen";
}

TEST_F(D3D11SwapChainDeviceTest, TheDeviceLeavesFullScreenAndReleasesEveryWindowObject)
{
    // With these sizes and 4 samples the main, resolve and present surfaces all hold textures, and
    // full screen gives the device a state to leave.
    ASSERT_TRUE(Set(1920, 1080, 1280, 720, 4, false, true));
    DeleteTagged(device, kGraphicsDeviceCategory);
    // The object is gone, so the fixture's pointer is cleared before the teardown runs.
    device = nullptr;
    const std::vector<std::string>& calls = FakeD3D11Calls();
    EXPECT_TRUE(Has(calls, "swapchain0.SetFullscreenState(0,null)"));
    for (const FakeObjectState& object : FakeD3D11Objects())
    {
        // Inside the loop this flag hides the fixture's window member. Name prefixes pick out the
        // chain, its buffers and the render-target and depth views; other kinds of object are not
        // checked here.
        const bool window = object.name.rfind("swapchain", 0) == 0 || object.name.rfind("backbuffer", 0) == 0 ||
                            object.name.rfind("rtv", 0) == 0 || object.name.rfind("dsv", 0) == 0;
        EXPECT_TRUE(!window || object.refs == 0) << object.name << " keeps " << object.refs;
    }
    // A count of zero could also be reached with one release too many, so that is checked
    // separately.
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

} // namespace
