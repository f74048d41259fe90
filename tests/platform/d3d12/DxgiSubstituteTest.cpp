/*
 * Exercises the DXGI substitute from the factory down: adapters, devices made on them, outputs,
 * and swap chains on a window, plus the library seam that hands the substitute out by name. The
 * fixture gives each test its own factory and skips where lavapipe or vkd3d cannot be loaded.
 * Interfaces are reference counted and released by hand, and the swap chain test depends on exact
 * counts. Outputs are read from the process-wide monitor table, which its test replaces and then
 * puts back.
 */
#include "platform/d3d12/D3D12Api.h"
#include "platform/d3d12/D3D12Library.h"
#include "platform/d3d12/DxgiSubstitute.h"
#include "platform/d3d12/DxgiSwapChain.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/MonitorTable.h"

#include "support/VulkanTestEnvironment.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

// vkd3d and the driver keep blocks until the process ends; mapped for good,
// they are reported under their own names.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its unmangled name, hence the extern "C". Each leak: entry
    // is a pattern matched against the module, function and source names in a leak's stack.
    return "leak:libvulkan_lvp.so\nleak:libLLVM\nleak:libvkd3d.so\nleak:libvkd3d-shader.so\n";
}

namespace
{

// Units from 128 up become '?', which is enough for comparing and printing ASCII names.
std::string Narrow(const WCHAR* text)
{
    std::string out;
    for (; *text; ++text)
        out += *text < 128 ? char(*text) : '?';
    return out;
}

class DxgiSubstituteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RTLD_NODELETE keeps vkd3d mapped to the end of the process, so its name can still be
        // resolved when leaks are reported at exit.
        if (!PinLavapipe() || !dlopen("libvkd3d.so.1", RTLD_NOW | RTLD_NODELETE))
            GTEST_SKIP() << "lavapipe or vkd3d is not installed";
        // The final 0 means do not overwrite: a VKD3D_DEBUG set by whoever runs the tests stays in
        // force.
        setenv("VKD3D_DEBUG", "none", 0);
        ASSERT_TRUE(D3D12Succeeded(
            CreateSubstituteDXGIFactory2(0, __uuidof(IDXGIFactory4), reinterpret_cast<void**>(&m_Factory))));
        ASSERT_NE(m_Factory, nullptr);
    }
    // GoogleTest calls TearDown after a skipped SetUp as well, so m_Factory may still be null
    // here.
    void TearDown() override { ReleaseD3D12Object(m_Factory); }

    IDXGIFactory4* m_Factory = nullptr;
};

TEST_F(DxgiSubstituteTest, TheAdaptersAreTheVulkanPhysicalDevices)
{
    IDXGIAdapter* adapter = nullptr;
    ASSERT_TRUE(D3D12Succeeded(m_Factory->EnumAdapters(0, &adapter)));
    IDXGIAdapter* none = nullptr;
    // One device is expected, so index 1 is already past the end; the caller's pointer must stay
    // null.
    EXPECT_EQ(m_Factory->EnumAdapters(1, &none), kDXGINotFound);
    EXPECT_EQ(none, nullptr);

    IDXGIAdapter3* adapter3 = nullptr;
    ASSERT_TRUE(D3D12Succeeded(adapter->QueryInterface(__uuidof(IDXGIAdapter3), reinterpret_cast<void**>(&adapter3))));
    void* unknown = nullptr;
    EXPECT_EQ(adapter->QueryInterface(__uuidof(ID3D12Device), &unknown), kD3D12NoInterface);
    DXGI_ADAPTER_DESC1 description = {};
    ASSERT_TRUE(D3D12Succeeded(adapter3->GetDesc1(&description)));
    // lavapipe: Mesa's vendor id, a CPU device, its memory in one local heap.
    EXPECT_EQ(Narrow(description.Description).rfind("llvmpipe", 0), 0u) << Narrow(description.Description);
    EXPECT_EQ(description.VendorId, 0x10005u);
    // Masked, because other flags may be set beside the software one.
    EXPECT_EQ(description.Flags & DXGI_ADAPTER_FLAG_SOFTWARE, DXGI_ADAPTER_FLAG_SOFTWARE);
    // Only the sum has to be positive, so the check holds whether the memory is reported as
    // dedicated or as shared.
    EXPECT_GT(description.DedicatedVideoMemory + description.SharedSystemMemory, 0u);

    DXGI_QUERY_VIDEO_MEMORY_INFO local = {};
    ASSERT_TRUE(D3D12Succeeded(adapter3->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &local)));
    // The local budget and the dedicated memory must agree: both zero or both positive.
    EXPECT_EQ(local.Budget > 0, description.DedicatedVideoMemory > 0);
    EXPECT_EQ(local.CurrentReservation, 0u);
    EXPECT_TRUE(D3D12Succeeded(adapter3->SetVideoMemoryReservation(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, 1234)));
    // Node 1 is refused. The read that follows still gives 1234, which shows that the refused call
    // changed nothing.
    EXPECT_EQ(adapter3->SetVideoMemoryReservation(1, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, 1), kD3D12InvalidArgument);
    adapter3->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &local);
    EXPECT_EQ(local.CurrentReservation, 1234u);
    // Reservations are kept per segment group: the 1234 set on the local group must not appear
    // here.
    DXGI_QUERY_VIDEO_MEMORY_INFO shared = {};
    adapter3->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL, &shared);
    EXPECT_EQ(shared.CurrentReservation, 0u);

    // WARP is the first CPU device; a LUID finds its adapter again.
    IDXGIAdapter1* warp = nullptr;
    ASSERT_TRUE(D3D12Succeeded(m_Factory->EnumWarpAdapter(__uuidof(IDXGIAdapter1), reinterpret_cast<void**>(&warp))));
    DXGI_ADAPTER_DESC1 warpDescription = {};
    warp->GetDesc1(&warpDescription);
    // Matching LUIDs show that both pointers stand for the same adapter, although they may be
    // different objects.
    EXPECT_EQ(warpDescription.AdapterLuid.LowPart, description.AdapterLuid.LowPart);
    IDXGIAdapter* byLuid = nullptr;
    EXPECT_TRUE(D3D12Succeeded(m_Factory->EnumAdapterByLuid(description.AdapterLuid, __uuidof(IDXGIAdapter),
                                                            reinterpret_cast<void**>(&byLuid))));
    warp->Release();
    ReleaseD3D12Object(byLuid);
    adapter3->Release();
    adapter->Release();
}

TEST_F(DxgiSubstituteTest, TheDeviceIsMadeOnTheChosenAdapter)
{
    IDXGIAdapter1* adapter = nullptr;
    ASSERT_TRUE(D3D12Succeeded(m_Factory->EnumAdapters1(0, &adapter)));
    ID3D12Device* device = nullptr;
    // A null adapter is refused rather than replaced by a default one, so callers have to choose
    // an adapter first.
    EXPECT_EQ(CreateD3D12DeviceOnAdapter(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device),
                                         reinterpret_cast<void**>(&device)),
              kD3D12InvalidArgument);
    ASSERT_TRUE(D3D12Succeeded(CreateD3D12DeviceOnAdapter(adapter, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device),
                                                          reinterpret_cast<void**>(&device))));
    DXGI_ADAPTER_DESC1 description = {};
    adapter->GetDesc1(&description);
    LUID luid = {};
    // The LUID is the link between the two APIs: the device reports the one of the adapter it was
    // made on.
    device->GetAdapterLuid(&luid);
    EXPECT_EQ(luid.LowPart, description.AdapterLuid.LowPart);
    device->Release();
    adapter->Release();
}

TEST_F(DxgiSubstituteTest, OutputsComeFromTheMonitorTable)
{
    IDXGIAdapter* adapter = nullptr;
    ASSERT_TRUE(D3D12Succeeded(m_Factory->EnumAdapters(0, &adapter)));
    // saved is a copy while table is a reference, so the edits below change the live table and the
    // copy restores it at the end.
    MonitorTable saved = GetMonitorTable();
    MonitorTable& table = GetMonitorTable();
    table = MonitorTable();
    IDXGIOutput* output = nullptr;
    // The table was just emptied, so even output 0 does not exist.
    EXPECT_EQ(adapter->EnumOutputs(0, &output), kDXGINotFound);
    table.count = 1;
    table.records[0].present = 1;
    table.records[0].left = 10;
    table.records[0].nativeWidth = 800;
    table.records[0].nativeHeight = 600;
    // The name is UTF-8: the two bytes C3 A9 decode to the single unit 0xE9. "Screen " fills units
    // 0 to 6, so that character lands at 7 and the terminator at 8.
    std::snprintf(table.records[0].deviceName, sizeof(table.records[0].deviceName), "Screen \xC3\xA9");
    ASSERT_TRUE(D3D12Succeeded(adapter->EnumOutputs(0, &output)));
    DXGI_OUTPUT_DESC description = {};
    output->GetDesc(&description);
    EXPECT_EQ(description.DesktopCoordinates.left, 10);
    // The right edge is left plus native width, 10 + 800.
    EXPECT_EQ(description.DesktopCoordinates.right, 810);
    EXPECT_EQ(description.DesktopCoordinates.bottom, 600);
    EXPECT_EQ(description.AttachedToDesktop, 1);
    EXPECT_EQ(description.DeviceName[7], WCHAR(0xE9));
    EXPECT_EQ(description.DeviceName[8], 0);
    output->Release();
    table = saved;
    adapter->Release();
}

TEST(D3D12LibrarySeamTest, TheDxgiNameIsTheSubstituteAndEventsResetWhenSeen)
{
    const D3D12LibrarySeam& seam = GetD3D12LibrarySeam();
    void* dxgi = seam.loadLibrary(kDXGILibraryName);
    ASSERT_NE(dxgi, nullptr);
    // The export must be the very function the fixture calls, compared by address; a name the
    // substitute does not offer gives null.
    EXPECT_EQ(seam.getExport(dxgi, "CreateDXGIFactory2"), reinterpret_cast<void*>(&CreateSubstituteDXGIFactory2));
    EXPECT_EQ(seam.getExport(dxgi, "CreateDXGIFactory1"), nullptr);
    EXPECT_EQ(seam.freeLibrary(dxgi), 1);
    EXPECT_EQ(seam.loadLibrary("libgannet-no-such-library.so"), nullptr);

    D3D12EventHandle event = CreateD3D12Event();
    // A timeout of 0 only polls. The event starts unsignalled, and a successful wait resets it, so
    // the poll after the 1000 wait fails again.
    EXPECT_FALSE(seam.waitForEvent(event, 0));
    SignalD3D12Event(event);
    EXPECT_TRUE(seam.waitForEvent(event, 1000));
    EXPECT_FALSE(seam.waitForEvent(event, 0));
    // Every signal is counted, also those that came before a wait saw one.
    SignalD3D12Event(event);
    SignalD3D12Event(event);
    // One signal before and two now make 3, although the last two will satisfy a single wait.
    EXPECT_EQ(CountD3D12EventSignals(event), 3u);
    EXPECT_TRUE(seam.waitForEvent(event, 0));
    // Waiting resets the event but leaves the count alone.
    EXPECT_EQ(CountD3D12EventSignals(event), 3u);
    CloseD3D12Event(event);
}

// Swap chains on a window without a display surface: buffers, turns and
// resizes work, presents show nothing.
TEST_F(DxgiSubstituteTest, SwapChainsTurnTheirBuffersAndRefuseWhatDxgiRefuses)
{
    IDXGIAdapter1* adapter = nullptr;
    ASSERT_TRUE(D3D12Succeeded(m_Factory->EnumAdapters1(0, &adapter)));
    ID3D12Device* device = nullptr;
    ASSERT_TRUE(D3D12Succeeded(CreateD3D12DeviceOnAdapter(adapter, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device),
                                                          reinterpret_cast<void**>(&device))));
    // A zeroed description asks for a direct queue, the list type with value 0.
    D3D12_COMMAND_QUEUE_DESC queueDesc = {};
    ID3D12CommandQueue* queue = nullptr;
    ASSERT_TRUE(D3D12Succeeded(
        device->CreateCommandQueue(&queueDesc, __uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&queue))));
    WindowClassDescription windowClass;
    windowClass.name = "DxgiSwapChainTest";
    windowClass.procedure = DefaultWindowProcedure;
    // The class has to be registered before a window can name it, and at the end the window goes
    // before the class.
    RegisterWindowClass(windowClass);
    WindowCreation creation;
    creation.className = windowClass.name;
    creation.width = 16;
    creation.height = 8;
    void* window = CreateNativeWindow(creation);
    ASSERT_NE(window, nullptr);

    DXGI_SWAP_CHAIN_DESC1 desc = {};
    desc.Width = 16;
    desc.Height = 8;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 3;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    IDXGISwapChain1* chain1 = nullptr;
    // The unary plus turns each lambda into a plain function pointer; without it the three would
    // have different types and the braced list could not be looped over.
    for (auto bad : {+[](DXGI_SWAP_CHAIN_DESC1& d) { d.SampleDesc.Count = 4; },
                     +[](DXGI_SWAP_CHAIN_DESC1& d) { d.BufferCount = 1; },
                     +[](DXGI_SWAP_CHAIN_DESC1& d) { d.Format = DXGI_FORMAT_BC1_UNORM; }})
    {
        // Working on a copy gives each attempt exactly one wrong field and leaves desc valid for
        // the real creation below.
        DXGI_SWAP_CHAIN_DESC1 wrong = desc;
        bad(wrong);
        EXPECT_EQ(m_Factory->CreateSwapChainForHwnd(queue, window, &wrong, nullptr, nullptr, &chain1),
                  kD3D12InvalidArgument);
        EXPECT_EQ(chain1, nullptr);
    }
    EXPECT_EQ(m_Factory->CreateSwapChainForHwnd(queue, nullptr, &desc, nullptr, nullptr, &chain1),
              kD3D12InvalidArgument);
    ASSERT_TRUE(D3D12Succeeded(m_Factory->CreateSwapChainForHwnd(queue, window, &desc, nullptr, nullptr, &chain1)));
    IDXGISwapChain3* chain = nullptr;
    ASSERT_TRUE(D3D12Succeeded(chain1->QueryInterface(__uuidof(IDXGISwapChain3), reinterpret_cast<void**>(&chain))));
    // Drops the reference from creation, so that chain holds the only one left and the last
    // Release can be checked to return 0.
    chain1->Release();
    EXPECT_FALSE(IsSubstituteSwapChainOnSurface(chain));

    ID3D12Resource* buffer = nullptr;
    // GetBuffer hands out a counted reference; this one is kept on purpose until the resize checks
    // below.
    ASSERT_TRUE(D3D12Succeeded(chain->GetBuffer(0, __uuidof(ID3D12Resource), reinterpret_cast<void**>(&buffer))));
    D3D12_RESOURCE_DESC bufferDesc;
    buffer->GetDesc(&bufferDesc);
    EXPECT_EQ(bufferDesc.Width, 16u);
    EXPECT_EQ(bufferDesc.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    void* none = nullptr;
    // Three buffers have indices 0 to 2, so 3 is the first invalid one.
    EXPECT_EQ(chain->GetBuffer(3, __uuidof(ID3D12Resource), &none), kDXGIInvalidCall);

    // Presents take the buffers in turn; tearing needs a windowed swap chain
    // made for it.
    for (UINT i = 0; i < 3; ++i)
    {
        EXPECT_EQ(chain->GetCurrentBackBufferIndex(), i);
        EXPECT_TRUE(D3D12Succeeded(chain->Present1(1, 0, nullptr)));
    }
    // After presents from 0, 1 and 2 the turn wraps round to 0.
    EXPECT_EQ(chain->GetCurrentBackBufferIndex(), 0u);
    // desc.Flags was left at 0, so this swap chain was not created for tearing.
    EXPECT_EQ(chain->Present1(0, DXGI_PRESENT_ALLOW_TEARING, nullptr), kDXGIInvalidCall);
    EXPECT_TRUE(D3D12Succeeded(chain->SetFullscreenState(TRUE, nullptr)));
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullScreen = {};
    chain->GetFullscreenDesc(&fullScreen);
    EXPECT_EQ(fullScreen.Windowed, 0);
    EXPECT_TRUE(D3D12Succeeded(chain->Present1(0, DXGI_PRESENT_RESTART, nullptr)));
    chain->SetFullscreenState(FALSE, nullptr);

    // A buffer held elsewhere keeps the buffers from being resized.
    EXPECT_EQ(chain->ResizeBuffers(3, 32, 4, DXGI_FORMAT_UNKNOWN, 0), kDXGIInvalidCall);
    // Gives up the outside reference; the same resize call that was just refused must now succeed.
    buffer->Release();
    ASSERT_TRUE(D3D12Succeeded(chain->ResizeBuffers(3, 32, 4, DXGI_FORMAT_UNKNOWN, 0)));
    DXGI_SWAP_CHAIN_DESC resized = {};
    chain->GetDesc(&resized);
    // The new size is 32 by 4; DXGI_FORMAT_UNKNOWN in the call means keep the current format.
    EXPECT_EQ(resized.BufferDesc.Width, 32u);
    EXPECT_EQ(resized.BufferDesc.Height, 4u);
    // Resizing starts the turn again at buffer 0.
    EXPECT_EQ(chain->GetCurrentBackBufferIndex(), 0u);

    // A count of 0 shows that nothing else holds the swap chain, and it is gone before its window
    // and queue are.
    EXPECT_EQ(chain->Release(), 0u);
    DestroyNativeWindow(window);
    UnregisterWindowClass(windowClass.name, nullptr);
    queue->Release();
    device->Release();
    adapter->Release();
}

} // namespace
