/*
 * Tests start-up, clearing, resizing and shutdown of the D3D12 device, mostly through the calls
 * recorded in Faults() and through COM reference counts. The fixture registers a device event
 * callback before a test creates the device. That callback samples the back buffer's reference
 * count as it runs, so later assertions can tell whether an event came before or after a release.
 * Device options, callback lists and the event log are reached through global accessors, so set-up
 * and tear-down bring them back to a known state. Pixel checks record a copy into a readback
 * buffer, wait for the GPU and only then map it.
 */
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12SwapChain.h"

#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/PluginGraphicsInterfaces.h"
#include "gfx/plugins/NativePlugins.h"

#include "D3D12TestSupport.h"

#include <algorithm>
#include <cstring>

namespace
{

// The plug-in events, each with the back buffer's reference count (0 when
// it is gone) at the time.
std::vector<std::pair<int, ULONG>>& PluginEvents()
{
    // The static outlives a single test, so SetUp has to clear it; otherwise the event counts
    // would include earlier devices.
    static std::vector<std::pair<int, ULONG>> events;
    return events;
}

// COM reports the count only as the result of Release, so a balanced pair reads it without
// changing it: a count of 2 goes to 3 and back, and 2 is returned.
ULONG References(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

void OnPluginEvent(int kind)
{
    // The device is looked up at the time of the event, so a non-zero count proves that both the
    // device and its back buffer were still reachable then.
    D3D12GraphicsDevice* device = GetD3D12GraphicsDevice();
    ID3D12Resource* back = device ? device->GetBackBufferColorViews().resource : nullptr;
    PluginEvents().push_back({kind, back ? References(back) : 0});
}

// Gives the index of the first equal entry, or calls.size() when there is none; a result is a real
// position only while it is below the size.
size_t Position(const std::vector<std::string>& calls, const std::string& call)
{
    return size_t(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

class D3D12GraphicsDeviceTest : public D3D12Test
{
protected:
    void SetUp() override
    {
        D3D12Test::SetUp();
        if (IsSkipped())
            return;
        PluginEvents().clear();
        // This has to precede Create, because the start-up event is sent before Create returns.
        GetEventCallbackLists().lists[kDeviceEventCallbackList].Register(&OnPluginEvent, nullptr);
        GetGraphicsDeviceOptions().threadingOption = kThreadingAutomatic;
    }
    void TearDown() override
    {
        if (m_Started)
        {
            // The device goes while the callback is still registered, so its shutdown event is
            // still recorded.
            Destroy();
            GetEventCallbackLists().lists[kDeviceEventCallbackList].Unregister(&OnPluginEvent);
            GetGraphicsDeviceOptions().threadingOption = kThreadingAutomatic;
        }
        D3D12Test::TearDown();
    }
    D3D12GraphicsDevice* Create()
    {
        m_Graphics = D3D12GraphicsDevice::Create();
        return m_Graphics;
    }
    void Destroy()
    {
        // The pointer is cleared because some tests destroy the device themselves and TearDown
        // then comes here again.
        DeleteTagged(m_Graphics, kGraphicsDeviceCategory);
        m_Graphics = nullptr;
    }

    D3D12GraphicsDevice* m_Graphics = nullptr;
};

} // namespace

TEST_F(D3D12GraphicsDeviceTest, FailedStartUpBuildsNothing)
{
    for (int fault = 0; fault < 2; ++fault)
    {
        // A fresh fault set also empties the recorded calls and drops the previous turn's fault,
        // so each failure is seen alone.
        Faults() = D3D12Faults();
        if (fault == 0)
            Faults().failD3D12Load = true;
        else
            Faults().deviceResult = kD3D12Fail;
        EXPECT_EQ(Create(), nullptr);
        EXPECT_EQ(GetD3D12GraphicsDevice(), nullptr);
        EXPECT_TRUE(Faults().calls.empty());
        EXPECT_TRUE(PluginEvents().empty());
        EXPECT_EQ(GetD3D12Device(), nullptr);
    }
}

TEST_F(D3D12GraphicsDeviceTest, ConstructionFollowsItsOrderAndTellsPluginsLast)
{
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(GetD3D12GraphicsDevice(), m_Graphics);
    EXPECT_EQ(m_Graphics->GetDeviceType(), kDeviceTypeDirect3D12);
    const std::vector<std::string>& calls = Faults().calls;
    // A heap entry carries the descriptor heap type and size: type 2 is RTV, type 3 is DSV. A
    // signature entry carries the argument stride, 16 bytes for a draw's four UINTs and 12 for a
    // dispatch's three. A fence entry carries the initial value, 3 for the frame fence and 0 for
    // the copy fence.
    const size_t rtv = Position(calls, "heap:2:8");
    const size_t dsv = Position(calls, "heap:3:1");
    const size_t draw = Position(calls, "signature:16");
    const size_t dispatch = Position(calls, "signature:12");
    const size_t frame = Position(calls, "fence:3");
    const size_t copy = Position(calls, "fence:0");
    // Together with the chain below this proves that the earlier five were found as well, since a
    // missing entry would sit at calls.size() and break the chain.
    ASSERT_LT(copy, calls.size());
    EXPECT_LT(rtv, dsv);
    EXPECT_LT(dsv, draw);
    EXPECT_LT(draw, dispatch);
    EXPECT_LT(dispatch, frame);
    EXPECT_LT(frame, copy);
    // The null descriptors' heap (CBV/SRV/UAV, not shader-visible) after the fences.
    EXPECT_LT(copy, Position(calls, "heap:0:256"));

    EXPECT_EQ(m_Graphics->Core().GetFrameFence().LastValue(), 3u);
    EXPECT_EQ(m_Graphics->Core().GetCopyFence().LastValue(), 0u);
    EXPECT_EQ(m_Graphics->GetFrameIndex(), 0u);
    // A slot that starts at the fence's own initial value counts as passed already, so its first
    // use needs no wait.
    for (int slot = 0; slot < kD3D12FrameSlotCount; ++slot)
        EXPECT_EQ(m_Graphics->GetFrameSlotFenceValue(slot), 3u);
    EXPECT_FALSE(m_Graphics->IsWorkerThreaded());
    ASSERT_EQ(PluginEvents().size(), 1u);
    EXPECT_EQ(PluginEvents()[0].first, 0);
}

TEST_F(D3D12GraphicsDeviceTest, AnyThreadingOptionGivesAThreadedWorker)
{
    for (int32_t option : {kThreadingAutomatic, kThreadingDirect, kThreadingRenderThread, kThreadingNoRenderThread})
    {
        GetGraphicsDeviceOptions().threadingOption = option;
        ASSERT_NE(Create(), nullptr);
        // The automatic option is the one that keeps the worker inline; the other three, direct
        // included, give it a thread.
        EXPECT_EQ(m_Graphics->IsWorkerThreaded(), option != kThreadingAutomatic) << option;
        Destroy();
    }
}

TEST_F(D3D12GraphicsDeviceTest, DestructionReleasesEveryObjectAfterTellingPlugins)
{
    ASSERT_NE(Create(), nullptr);
    D3D12DeviceCore& core = m_Graphics->Core();
    // Something in every pool: a draw's heaps, an upload page, a root signature.
    GraphicsStateBlock state = m_Graphics->GetRequestedState();
    state.layout.srvCounts[1] = 1;
    BindingTables bindings;
    std::memset(&bindings, 0, sizeof bindings);
    bindings.stages[1].srvs[0] = core.GetNullDescriptors().texture.cpu;
    core.GetContext().ApplyGraphicsState(state, &bindings);
    m_Graphics->Present(0);

    // These are fetched while the device lives: core refers into it and must not be used after
    // Destroy.
    IUnknown* held[] = {m_Graphics->GetBackBufferColorViews().resource, m_Graphics->GetBackBufferDepthViews().resource,
                        core.GetDrawIndirectSignature(), core.GetDispatchIndirectSignature(),
                        core.GetPipelineCaches().rootSignatures.Get(state.layout)->rootSignature};
    for (IUnknown* object : held)
    {
        ASSERT_NE(object, nullptr);
        object->AddRef();
    }
    // Taken after the loop above, so it includes the test's own reference, just as the count
    // sampled during the shutdown event does.
    const ULONG backBufferReferences = References(held[0]);
    Destroy();
    // Zero means that the test held the last reference, so the device gave up all of its own.
    for (IUnknown* object : held)
        EXPECT_EQ(object->Release(), 0u);
    ASSERT_EQ(PluginEvents().size(), 2u);
    EXPECT_EQ(PluginEvents()[1].first, 1);
    EXPECT_EQ(PluginEvents()[1].second, backBufferReferences) << "the shutdown event comes before the back buffer goes";
    EXPECT_EQ(GetD3D12GraphicsDevice(), nullptr);
    EXPECT_EQ(GetD3D12Device(), nullptr);
    EXPECT_FALSE(IsD3D12LibraryLoaded());
}

TEST_F(D3D12GraphicsDeviceTest, ClearWritesTheBackBufferWithReversedDepth)
{
    ASSERT_NE(Create(), nullptr);
    m_Graphics->SetViewport(RectInt{2, 0, 4, 4});
    D3D12CommandContext& context = m_Graphics->Core().GetContext();
    {
        // The inner scope ends the spy before the read-back is recorded on the same context.
        CommandListSpy spy(context.GetCommandList());
        m_Graphics->Clear(kClearColor | kClearDepth, Color(1.0f, 0.0f, 0.0f, 1.0f), 0.25f, 0);
        EXPECT_EQ(spy.lastClearFlags, D3D12_CLEAR_FLAG_DEPTH);
        // Depth is reversed on its way to the API: 1 - 0.25 = 0.75.
        EXPECT_FLOAT_EQ(spy.lastClearDepth, 0.75f);
    }

    // Read two pixels of the first row back: outside and inside the viewport.
    ID3D12Resource* back = m_Graphics->GetBackBufferColorViews().resource;
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
    ID3D12Resource* readback = RecordReadBack(context, back, footprint);
    ASSERT_NE(readback, nullptr);
    m_Graphics->FinishAndWait();

    uint8_t* mapped = nullptr;
    ASSERT_TRUE(D3D12Succeeded(readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped))));
    const uint8_t red[4] = {255, 0, 0, 255};
    EXPECT_NE(std::memcmp(mapped, red, 4), 0) << "pixel 0 lies outside the viewport";
    // The viewport covers columns 2 to 5, so column 3 is inside; at four bytes a pixel it starts
    // at byte 12.
    EXPECT_EQ(std::memcmp(mapped + 3 * 4, red, 4), 0) << int(mapped[12]) << "," << int(mapped[13]);
    readback->Unmap(0, nullptr);
    ReleaseD3D12Object(readback);
}

// lavapipe renders to half-float RGBA, so high-range render textures get it.
TEST_F(D3D12GraphicsDeviceTest, TheDefaultRenderTextureFormatsAre8BitAndHalfFloatRGBA)
{
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(m_Graphics->GetDefaultRenderTextureFormat(), 0);
    ASSERT_TRUE(GetGraphicsCaps().renderTextureFormatSupported[2]);
    EXPECT_EQ(m_Graphics->GetDefaultHDRRenderTextureFormat(), 2);
}

TEST_F(D3D12GraphicsDeviceTest, StateDescriptionsAreInterned)
{
    ASSERT_NE(Create(), nullptr);
    RasterStateDescription raster = {2, 1, 0.5f};
    DeviceRasterState* a = m_Graphics->CreateRasterState(raster);
    DeviceRasterState* b = m_Graphics->CreateRasterState(raster);
    EXPECT_EQ(a, b);
    raster.cullMode = 1;
    EXPECT_NE(m_Graphics->CreateRasterState(raster), a);
    // The interned object begins with its own copy of the description, so changing the local one
    // to 1 leaves it at 2.
    EXPECT_EQ(reinterpret_cast<const RasterStateDescription*>(a)->cullMode, 2);
}

// A window-less run's screen size reaches the off-screen pair: the resize
// without a swap chain makes it again at that size, bound and cleared whole,
// while the frame that drew into the old pair still holds it.
TEST_F(D3D12GraphicsDeviceTest, AResizeWithoutASwapChainRemakesTheOffscreenBackBuffer)
{
    ASSERT_NE(Create(), nullptr);
    ID3D12Resource* old = m_Graphics->GetBackBufferColorViews().resource;
    // Besides making the count readable later, this reference keeps the old address in use, so the
    // new buffer cannot get the same one and upset the comparison.
    old->AddRef();
    m_Graphics->Clear(kClearColor, Color(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0);
    D3D12ResizeSwapChain(40, 30);
    ID3D12Resource* back = m_Graphics->GetBackBufferColorViews().resource;
    ASSERT_NE(back, old);
    EXPECT_GT(References(old), 1u) << "the old buffer waits for the GPU";
    D3D12_RESOURCE_DESC desc = {};
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 40u);
    EXPECT_EQ(desc.Height, 30u);
    m_Graphics->GetBackBufferDepthViews().resource->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 40u);
    EXPECT_EQ(desc.Height, 30u);
    EXPECT_TRUE(m_Graphics->ResizeOffscreenBackBuffer(40, 30)) << "the same size keeps the pair";
    EXPECT_EQ(m_Graphics->GetBackBufferColorViews().resource, back);
    EXPECT_FALSE(m_Graphics->ResizeOffscreenBackBuffer(0, 30));

    m_Graphics->Clear(kClearColor, Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    D3D12CommandContext& context = m_Graphics->Core().GetContext();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
    ID3D12Resource* readback = RecordReadBack(context, back, footprint);
    ASSERT_NE(readback, nullptr);
    m_Graphics->FinishAndWait();
    uint8_t* mapped = nullptr;
    ASSERT_TRUE(D3D12Succeeded(readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped))));
    const uint8_t red[4] = {255, 0, 0, 255};
    // Rows are 40 * 4 = 160 bytes, padded to D3D12's 256-byte pitch, so the last pixel is at 29 *
    // 256 + 39 * 4 = 7580. Using the width instead of RowPitch would read the wrong row.
    EXPECT_EQ(std::memcmp(mapped + 29 * footprint.Footprint.RowPitch + 39 * 4, red, 4), 0) << "the last pixel";
    readback->Unmap(0, nullptr);
    ReleaseD3D12Object(readback);
    // The slot index wraps after three presents, so four frames come back to the slot that held
    // the old pair and let it be released.
    for (int frame = 0; frame < 4; ++frame)
        m_Graphics->PresentFrame();
    m_Graphics->FinishAndWait();
    EXPECT_EQ(References(old), 1u) << "let go once the GPU passed it";
    old->Release();
}
