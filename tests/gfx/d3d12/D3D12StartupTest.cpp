/*
 * Tests starting and stopping the D3D12 back end: libraries, factory, adapter, device and queues.
 * Faults are injected through the shared Faults record before InitializeD3D12 runs, and after a
 * failure or a shutdown ExpectNothingLeft demands that the globals are null and the library loads
 * and frees balance. Later tests go one layer up, to the shared device core and to the creator
 * table through which the engine probes and builds a device.
 */
#include "D3D12TestSupport.h"

#include "core/memory/NewTagged.h"
#include "gfx/d3d12/D3D12DeviceCreation.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/windows/MonitorTable.h"

#include <cstdio>

// LeakSanitizer looks this function up by its exact name, so it needs C linkage.
extern "C" const char* __lsan_default_suppressions()
{
    return kVkd3dLeakSuppressions;
}

namespace
{

// True when any captured line contains the text. Callers hold a PrintCapture while the start-up
// runs.
bool Logged(const std::string& text)
{
    for (const std::string& line : PrintCapture::Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Checks the state after a failed start or a complete shutdown. The last comparison catches a
// library that was loaded and freed an unequal number of times even though the getters look empty.
void ExpectNothingLeft()
{
    EXPECT_FALSE(IsD3D12LibraryLoaded());
    EXPECT_FALSE(IsDXGILibraryLoaded());
    EXPECT_EQ(GetD3D12Device(), nullptr);
    EXPECT_EQ(GetD3D12DirectQueue(), nullptr);
    EXPECT_EQ(GetD3D12CopyQueue(), nullptr);
    EXPECT_EQ(GetDXGIFactory4(), nullptr);
    EXPECT_EQ(GetDXGIAdapter(), nullptr);
    EXPECT_EQ(GetD3D12RootSignatureSerializer(), nullptr);
    EXPECT_EQ(Faults().loads, Faults().frees);
}

using D3D12StartupTest = D3D12Test;

TEST_F(D3D12StartupTest, StartsOnLavapipeAndReadsTheDevice)
{
    ASSERT_TRUE(InitializeD3D12());
    EXPECT_NE(GetD3D12Device(), nullptr);
    EXPECT_NE(GetD3D12DirectQueue(), nullptr);
    EXPECT_NE(GetD3D12CopyQueue(), nullptr);
    EXPECT_NE(GetD3D12RootSignatureSerializer(), nullptr);
    EXPECT_EQ(GetD3D12InfoQueue(), nullptr);
    EXPECT_FALSE(IsD3D12DebugLayerOn());
    EXPECT_FALSE(IsD3D12WarpAdapter());
    EXPECT_TRUE(IsD3D12SoftwareAdapter());
    // 0xb000 is feature level 11_0.
    EXPECT_EQ(GetD3D12MaxFeatureLevel(), 0xb000u);
    EXPECT_GE(GetD3D12ResourceBindingTier(), 1u);
    for (uint32_t type = 0; type < 4; ++type)
        EXPECT_GT(GetDescriptorIncrementSize(type), 0u) << type;
    // D3D12 has four descriptor heap types, 0 to 3; a type past the end answers 0 rather than
    // reading beyond the table.
    EXPECT_EQ(GetDescriptorIncrementSize(4), 0u);
    // The queues are the two the back end asked for.
    D3D12_COMMAND_QUEUE_DESC direct = {}, copy = {};
    GetD3D12DirectQueue()->GetDesc(&direct);
    GetD3D12CopyQueue()->GetDesc(&copy);
    EXPECT_EQ(direct.Type, D3D12_COMMAND_LIST_TYPE_DIRECT);
    EXPECT_EQ(copy.Type, D3D12_COMMAND_LIST_TYPE_COPY);
    EXPECT_EQ(direct.Flags, D3D12_COMMAND_QUEUE_FLAG_DISABLE_GPU_TIMEOUT);
    EXPECT_FALSE(IsTearingSupported());

    // The budget and the reservation the adapter was told.
    EXPECT_EQ(GetD3D12VideoMemoryReservation(), 64ull << 20);
    EXPECT_EQ(GetD3D12AllocationHeadroom(), 64ull << 20);
    EXPECT_EQ(GetD3D12RestoreThreshold(), 128ull << 20);
    DXGI_QUERY_VIDEO_MEMORY_INFO local = {};
    ASSERT_TRUE(D3D12Succeeded(GetDXGIAdapter()->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &local)));
    // Asks the adapter itself, which shows that the reservation was passed on and not merely
    // stored.
    EXPECT_EQ(local.CurrentReservation, 64ull << 20);

    // Returns 1 when there was something to shut down and 0 on the repeated call, which must be
    // harmless.
    EXPECT_EQ(ShutdownD3D12(), 1);
    ExpectNothingLeft();
    EXPECT_EQ(ShutdownD3D12(), 0);
}

// Each failing step logs its name (and result), releases what exists and
// unloads both libraries.
TEST_F(D3D12StartupTest, EveryFailingStepLeavesNothing)
{
    // The arrange step is a plain function pointer, so the lambdas capture nothing and set their
    // fault through the global record.
    struct Case
    {
        const char* name;
        void (*arrange)();
        const char* logged;
    };
    // Where a fault holds a number and a result, the number picks the call that fails: queue 1 is
    // the direct queue and queue 2 the copy queue, created in that order.
    const Case cases[] = {
        {"library", [] { Faults().failD3D12Load = true; }, "the Direct3D 12 library cannot be loaded"},
        {"dxgi", [] { Faults().failDxgiLoad = true; }, "the DXGI library cannot be loaded"},
        {"factory entry", [] { Faults().missingExport = "CreateDXGIFactory2"; }, "no CreateDXGIFactory2"},
        {"factory", [] { Faults().factoryResult = HRESULT(0x887A0004u); }, "factory cannot be created (0x887a0004)"},
        {"adapter", [] { SetD3D12AdapterIndex(64); }, "no adapter at the requested index (0x8000ffff)"},
        {"device entry", [] { Faults().missingExport = "D3D12CreateDevice"; }, "no D3D12CreateDevice"},
        {"device", [] { Faults().deviceResult = HRESULT(0x887A0004u); }, "device cannot be created (0x887a0004)"},
        {"serializer", [] { Faults().missingExport = "D3D12SerializeRootSignature"; }, "no D3D12SerializeRootSignature"},
        {"direct queue", [] { Faults().queue = {1, kD3D12OutOfMemory}; }, "direct queue cannot be created (0x8007000e)"},
        {"copy queue", [] { Faults().queue = {2, kD3D12OutOfMemory}; }, "copy queue cannot be created (0x8007000e)"},
        {"options", [] { Faults().options = {1, kD3D12InvalidArgument}; }, "options cannot be read (0x80070057)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starting from a fresh record keeps one case's fault out of the next and restarts the
        // load and free counts that ExpectNothingLeft compares.
        Faults() = D3D12Faults();
        // Undoes the index 64 that the adapter case sets.
        SetD3D12AdapterIndex(0);
        c.arrange();
        PrintCapture log;
        EXPECT_FALSE(InitializeD3D12());
        EXPECT_TRUE(Logged(c.logged));
        ExpectNothingLeft();
    }
    // The adapter index is an input: start-up leaves it as it was.
    EXPECT_EQ(GetD3D12AdapterIndex(), 0);
}

TEST_F(D3D12StartupTest, TheDebugOptionFailsWithoutADebugLayer)
{
    // The option is wanted for the whole start-up, so the object lives until the end of the test.
    D3D12CommandLine line({"-force-d3d12-debug"});
    PrintCapture log;
    EXPECT_FALSE(InitializeD3D12());
    // 0x80004001 is E_NOTIMPL. Asking for the debug layer makes it a requirement: start-up fails
    // instead of going on without it.
    EXPECT_TRUE(Logged("the debug layer cannot be had (0x80004001)"));
    EXPECT_TRUE(Logged("the debug layer cannot be enabled"));
    ExpectNothingLeft();
}

TEST_F(D3D12StartupTest, AFailingFeatureLevelQueryStillStartsAtElevenZero)
{
    // Unlike the steps in the failure table, this query has a fallback: the error is logged and
    // level 11_0 is assumed.
    Faults().levels = {1, kD3D12Fail};
    PrintCapture log;
    ASSERT_TRUE(InitializeD3D12());
    EXPECT_EQ(GetD3D12MaxFeatureLevel(), 0xb000u);
    EXPECT_TRUE(Logged("feature levels cannot be read (0x80004005)"));
}

TEST_F(D3D12StartupTest, WarpTakesTheSoftwareAdapterAndNoOutput)
{
    // Two monitors, so that output 1 exists on a plain start.
    MonitorTable saved = GetMonitorTable();
    // A reference to the live table, whereas saved is a copy; the assignment at the end puts the
    // original contents back.
    MonitorTable& table = GetMonitorTable();
    table.count = 2;
    for (int i = 0; i < 2; ++i)
    {
        table.records[i] = MonitorRecord();
        table.records[i].present = 1;
        table.records[i].nativeWidth = 640;
        table.records[i].nativeHeight = 480;
        // The second monitor begins at x 640, which is how the chosen output is recognised below.
        table.records[i].left = 640 * i;
        std::snprintf(table.records[i].deviceName, sizeof(table.records[i].deviceName), "Display%d", i + 1);
    }
    SetD3D12OutputIndex(1);
    ASSERT_TRUE(InitializeD3D12());
    ASSERT_NE(GetD3D12Output(), nullptr);
    DXGI_OUTPUT_DESC output = {};
    GetD3D12Output()->GetDesc(&output);
    EXPECT_EQ(output.DesktopCoordinates.left, 640);
    // Index 7 is the character after the seven letters of "Display", so '2' identifies the second
    // record.
    EXPECT_EQ(output.DeviceName[7], u'2');
    ShutdownD3D12();
    {
        // The inner scope confines the option to this second start.
        D3D12CommandLine line({"-force-d3d12-warp"});
        ASSERT_TRUE(InitializeD3D12());
        EXPECT_TRUE(IsD3D12WarpAdapter());
        // Output index 1 is still requested here, and the WARP adapter yields no output all the
        // same.
        EXPECT_EQ(GetD3D12Output(), nullptr);
        DXGI_ADAPTER_DESC1 description = {};
        GetDXGIAdapter()->GetDesc1(&description);
        EXPECT_NE(description.Flags & DXGI_ADAPTER_FLAG_SOFTWARE, 0u);
        ShutdownD3D12();
    }
    table = saved;
}

TEST_F(D3D12StartupTest, TearingIsSetOnlyWhenTheFactoryReportsIt)
{
    SetSubstituteTearingSupported(true);
    ASSERT_TRUE(InitializeD3D12());
    EXPECT_TRUE(IsTearingSupported());
    ShutdownD3D12();
    // The flag belongs to the running start-up and must not survive a shutdown.
    EXPECT_FALSE(IsTearingSupported());
}

// A device whose shared parts cannot be made is no device: the start-up is
// let go again and nothing is left.
TEST_F(D3D12StartupTest, AFailedContextHeapOrFenceFailsTheDeviceCleanly)
{
    // The pointer to member lets one loop arm a different method's fault for each case.
    struct Case
    {
        const char* name;
        D3D12Faults::MethodFault D3D12Faults::*fault;
    };
    const Case cases[] = {{"allocator", &D3D12Faults::allocator},
                          {"list", &D3D12Faults::list},
                          {"heap", &D3D12Faults::heap},
                          {"fence", &D3D12Faults::fence},
                          {"upload buffer", &D3D12Faults::committed}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Faults() = D3D12Faults();
        // The start-up has to succeed before the fault is armed, so that the failure falls in
        // D3D12DeviceCore::Create.
        ASSERT_TRUE(InitializeD3D12());
        (Faults().*c.fault) = {1, kD3D12OutOfMemory, true};
        EXPECT_EQ(D3D12DeviceCore::Create(), nullptr);
        ShutdownD3D12();
        ExpectNothingLeft();
    }
}

TEST_F(D3D12StartupTest, TheDeviceTypeProbesAndBuildsTheDevice)
{
    InstallD3D12DeviceCreators();
    GraphicsDeviceCreators& creators = GetGraphicsDeviceCreators();
    ASSERT_NE(creators.canStart[kDeviceTypeDirect3D12], nullptr);
    String why;
    // The probe answers by starting the back end and must let it go again before returning.
    EXPECT_TRUE(creators.canStart[kDeviceTypeDirect3D12](kDeviceTypeDirect3D12, why)) << why.c_str();
    ExpectNothingLeft();
    Faults().failD3D12Load = true;
    EXPECT_FALSE(creators.canStart[kDeviceTypeDirect3D12](kDeviceTypeDirect3D12, why));
    // The reason string is filled in for the caller when the probe fails.
    EXPECT_NE(std::string(why.c_str()).find("not installed"), std::string::npos) << why.c_str();
    // The creator reports the same failure as a null device.
    EXPECT_EQ(creators.backends[kDeviceTypeDirect3D12](kDeviceTypeDirect3D12, 0), nullptr);
    ExpectNothingLeft();
    Faults().failD3D12Load = false;

    GraphicsDevice* device = creators.backends[kDeviceTypeDirect3D12](kDeviceTypeDirect3D12, 0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceType(), kDeviceTypeDirect3D12);
    EXPECT_EQ(device->GetNativeDeviceObject(kDeviceTypeDirect3D12), GetD3D12Device());
    // Deleting the device also shuts the back end down: the check that follows finds nothing left
    // without an explicit ShutdownD3D12.
    DeleteTagged(device, kGraphicsDeviceCategory);
    ExpectNothingLeft();
}

} // namespace
