/*
 * Checks how the D3D11 back end picks feature levels, adapter, output and driver type, how it
 * falls back when creation fails, and what it releases. A test sets options, library links and the
 * fake runtime's script, calls CreateD3D11Device or a DXGI helper, then reads the recorded calls
 * and the remaining objects. The device, factory, output and library handles are global state, so
 * tests that loop shut down and reset between cases. The reset comes before any change to the
 * script, and library handles have to be forgotten separately.
 */
#include "D3D11FakeRuntimeFixture.h"

#include "gfx/d3d/DxgiAdapters.h"
#include "support/LogCapture.h"

namespace
{

using Levels = std::vector<D3D_FEATURE_LEVEL>;

// Copies the engine's array into a standard vector so that the results can be compared, and
// printed on a mismatch.
std::vector<D3D_FEATURE_LEVEL> BuiltList()
{
    DynamicArray<D3D_FEATURE_LEVEL> levels(MemoryCategory(68));
    BuildFeatureLevelList(levels);
    return std::vector<D3D_FEATURE_LEVEL>(levels.begin(), levels.end());
}

class FeatureLevelListTest : public D3D11FakeRuntimeTest
{
};

TEST_F(FeatureLevelListTest, ForcedLevelsComeFirstInOptionOrderThenTheFourFixedLevels)
{
    const Levels fixed = {0xb100, 0xb000, 0xa100, 0xa000};
    const struct
    {
        std::vector<std::string> options;
        Levels forced;
    } cases[] = {
        {{}, {}},
        {{"-force-feature-level-9-1"}, {0x9100}},
        {{"-force-feature-level-9-2"}, {0x9200}},
        {{"-force-feature-level-9-3"}, {0x9300}},
        {{"-force-feature-level-10-0"}, {0xa000}},
        {{"-force-feature-level-10-1"}, {0xa100}},
        {{"-force-feature-level-11-0"}, {0xb000}},
        {{"-force-feature-level-11-1"}, {0xb100}},
        // The options' own order, not the command line's.
        {{"-force-feature-level-11-1", "-force-feature-level-9-1", "-force-feature-level-10-0"},
         {0x9100, 0xa000, 0xb100}},
    };
    for (const auto& c : cases)
    {
        SetArguments(c.options);
        // A forced level is put in front and not removed from the fixed part. Forcing 10.0 gives
        // a000, b100, b000, a100, a000, with a000 twice.
        Levels expected = c.forced;
        expected.insert(expected.end(), fixed.begin(), fixed.end());
        EXPECT_EQ(BuiltList(), expected) << (c.options.empty() ? "no option" : c.options[0]);
    }
}

class D3D11DeviceCreationTest : public D3D11FakeRuntimeTest
{
};

TEST_F(D3D11DeviceCreationTest, AMissingLibraryOrEntryPointFailsWithOneLogLine)
{
    {
        LinkLibrary(GetD3D11LibraryName(), "");
        LogCapture log;
        EXPECT_FALSE(CreateD3D11Device());
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        EXPECT_TRUE(FakeD3D11Objects().empty());
        EXPECT_EQ(GetD3D11Device(), nullptr);
    }
    {
        // The library is there but has no D3D11CreateDevice, so the failure comes at the lookup
        // and the log message names the missing entry point.
        LinkLibrary(GetD3D11LibraryName(), GANNET_FAKE_DXGI_OLDER_PATH);
        LogCapture log;
        EXPECT_FALSE(CreateD3D11Device());
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find("D3D11CreateDevice"), std::string::npos);
        EXPECT_TRUE(FakeD3D11CreateDeviceCalls().empty());
        EXPECT_TRUE(FakeD3D11Objects().empty());
    }
}

TEST_F(D3D11DeviceCreationTest, CreationFlagsFollowTheTwoOptions)
{
    const struct
    {
        std::vector<std::string> options;
        UINT flags;
    } cases[] = {
        {{}, 0x1},
        {{"-force-d3d11-multithreaded"}, 0x0},
        {{"-force-d3d11-no-threading-optimizations"}, 0x9},
        {{"-force-d3d11-multithreaded", "-force-d3d11-no-threading-optimizations"}, 0x8},
    };
    for (const auto& c : cases)
    {
        // Starts the call record afresh, so that the count of one holds for each case and index 0
        // is the current call.
        FakeD3D11Reset();
        SetArguments(c.options);
        ASSERT_TRUE(CreateD3D11Device());
        ASSERT_EQ(FakeD3D11CreateDeviceCalls().size(), 1u);
        EXPECT_EQ(FakeD3D11CreateDeviceCalls()[0].flags, c.flags);
        EXPECT_EQ(FakeD3D11CreateDeviceCalls()[0].sdkVersion, 7u);
        ShutdownD3D11();
    }
}

TEST_F(D3D11DeviceCreationTest, TheRequestedAdapterIsPassedExplicitlyWhenDXGIIsThere)
{
    const struct
    {
        bool dxgi;
        int requested;
        int passed;
        // D3D11 accepts an explicit adapter only with the driver type UNKNOWN, and without one the
        // type has to be named. The two columns therefore change together; -1 is how the fake
        // records that no adapter was passed.
        D3D_DRIVER_TYPE type;
    } cases[] = {
        {true, 0, 0, D3D_DRIVER_TYPE_UNKNOWN},
        {true, 1, 1, D3D_DRIVER_TYPE_UNKNOWN},
        // Past the adapters: none is chosen.
        {true, 5, -1, D3D_DRIVER_TYPE_HARDWARE},
        {false, 0, -1, D3D_DRIVER_TYPE_HARDWARE},
    };
    for (const auto& c : cases)
    {
        // Loaded libraries are kept across device shutdowns, so without this the new DXGI link
        // would have no effect after the first case.
        ForgetD3DRuntimeLibraries();
        FakeD3D11Reset();
        FakeD3D11GetScript().adapters = {FakeAdapterScript{}, FakeAdapterScript{}};
        LinkLibrary(GetDXGILibraryName(), c.dxgi ? GANNET_FAKE_D3D11_PATH : "");
        GetGraphicsDeviceOptions().adapterIndex = c.requested;
        ASSERT_TRUE(CreateD3D11Device());
        ASSERT_EQ(FakeD3D11CreateDeviceCalls().size(), 1u);
        EXPECT_EQ(FakeD3D11CreateDeviceCalls()[0].adapterIndex, c.passed) << c.requested;
        EXPECT_EQ(FakeD3D11CreateDeviceCalls()[0].driverType, c.type) << c.requested;
        // Without a factory of its own the back end reaches the device's.
        EXPECT_NE(GetD3D11Factory(), nullptr);
        ShutdownD3D11();
        // Covers the factory as well, whether it was created through DXGI or reached from the
        // device.
        EXPECT_EQ(LiveObjects(), std::vector<std::string>{}) << c.requested;
    }
}

// Reports a fixed adapter LUID, split into its low and high halves, as a headset would.
class AdapterVrModule : public VrModuleInterface
{
public:
    explicit AdapterVrModule(LUID luid) : m_Luid(luid) {}
    bool GetAdapterLuid(uint32_t& low, int32_t& high) override
    {
        low = m_Luid.lowPart;
        high = m_Luid.highPart;
        return true;
    }

private:
    LUID m_Luid;
};

TEST_F(D3D11DeviceCreationTest, TheHeadsetsAdapterIsChosenByItsLuidAndAMissingOneWarnsOnce)
{
    FakeD3D11GetScript().adapters = {FakeAdapterScript{}, FakeAdapterScript{}};
    // Only the second adapter carries this LUID, so index 1 can come from the match and not from
    // the default choice of adapter 0.
    FakeD3D11GetScript().adapters[1].luid = {0x77, 3};
    {
        AdapterVrModule vr({0x77, 3});
        SetVrModule(&vr);
        LogCapture log;
        ASSERT_TRUE(CreateD3D11Device());
        EXPECT_EQ(FakeD3D11CreateDeviceCalls().at(0).adapterIndex, 1);
        EXPECT_TRUE(LogCapture::Records().empty());
        ShutdownD3D11();
        // The module is a local object, so the global pointer to it is cleared before the scope
        // ends.
        SetVrModule(nullptr);
    }
    {
        FakeD3D11Reset();
        FakeD3D11GetScript().adapters = {FakeAdapterScript{}, FakeAdapterScript{}};
        AdapterVrModule vr({0x1234, 0});
        SetVrModule(&vr);
        LogCapture log;
        ASSERT_TRUE(CreateD3D11Device());
        // With no adapter of that LUID, creation still succeeds: no adapter is passed and the
        // driver type becomes HARDWARE, at the price of one log record.
        EXPECT_EQ(FakeD3D11CreateDeviceCalls().at(0).adapterIndex, -1);
        EXPECT_EQ(FakeD3D11CreateDeviceCalls().at(0).driverType, D3D_DRIVER_TYPE_HARDWARE);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 512u);
        SetVrModule(nullptr);
    }
}

TEST_F(D3D11DeviceCreationTest, TheMonitorOptionPicksTheAdaptersOutputCountingFromZero)
{
    const struct
    {
        int monitor;
        std::string output;
    } cases[] = {
        {kOptionNotGiven, ""}, {0, ""}, {1, "output0.1"}, {2, "output0.2"}, {3, ""}, {9, ""},
    };
    for (const auto& c : cases)
    {
        FakeD3D11Reset();
        FakeD3D11GetScript().adapters[0].outputCount = 3;
        GetCommandLineStartupOptions().monitor = c.monitor;
        ASSERT_TRUE(CreateD3D11Device());
        EXPECT_EQ(FakeD3D11ObjectName(GetD3D11Output()), c.output) << c.monitor;
        ShutdownD3D11();
        EXPECT_EQ(LiveObjects(), std::vector<std::string>{}) << c.monitor;
    }
}

TEST_F(D3D11DeviceCreationTest, InBatchModeAFailedHardwareAttemptIsRetriedOnceWithWarp)
{
    FakeD3D11GetScript().hardwareAvailable = false;
    FakeD3D11GetScript().adapters[0].outputCount = 2;
    // Asks for an output as well, so that the test can see it dropped along with the adapter when
    // the software attempt starts.
    GetCommandLineStartupOptions().monitor = 1;
    SetBatchMode(true);
    ASSERT_TRUE(CreateD3D11Device());
    const auto& calls = FakeD3D11CreateDeviceCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].driverType, D3D_DRIVER_TYPE_UNKNOWN);
    EXPECT_EQ(calls[1].adapterIndex, -1);
    EXPECT_EQ(calls[1].driverType, D3D_DRIVER_TYPE_WARP);
    // Only the adapter and driver type change between the attempts; the flags and the level list
    // are reused as they were.
    EXPECT_EQ(calls[1].flags, calls[0].flags);
    EXPECT_EQ(calls[1].levels, calls[0].levels);
    // Adapter and output go before the software attempt.
    const int second = IndexOfCall("D3D11CreateDevice", IndexOfCall("D3D11CreateDevice") + 1);
    EXPECT_LT(IndexOfCall("adapter0.Release"), second);
    EXPECT_LT(IndexOfCall("output0.1.Release"), second);
    // The output belonged to the hardware adapter, so it is not kept for the software device, even
    // though the monitor option named it.
    EXPECT_EQ(GetD3D11Output(), nullptr);
}

TEST_F(D3D11DeviceCreationTest, OutsideBatchModeAFailureLogsTheResultAndReleasesEverything)
{
    FakeD3D11GetScript().hardwareAvailable = false;
    FakeD3D11GetScript().adapters[0].outputCount = 2;
    GetCommandLineStartupOptions().monitor = 1;
    LogCapture log;
    EXPECT_FALSE(CreateD3D11Device());
    EXPECT_EQ(FakeD3D11CreateDeviceCalls().size(), 1u);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    // The message carries the failed call's HRESULT as hexadecimal digits.
    EXPECT_NE(LogCapture::Records()[0].message.find("887a0004"), std::string::npos);
    EXPECT_EQ(LiveObjects(), std::vector<std::string>{});
    EXPECT_EQ(GetD3D11Factory(), nullptr);
    EXPECT_EQ(GetD3D11Output(), nullptr);
    // Read together with the empty list of live objects: nothing was left over, and nothing was
    // released more often than it was acquired.
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

TEST_F(D3D11DeviceCreationTest, TheWarpOptionSkipsTheHardwareAttempt)
{
    SetArguments({"-force-d3d11-warp"});
    ASSERT_TRUE(CreateD3D11Device());
    ASSERT_EQ(FakeD3D11CreateDeviceCalls().size(), 1u);
    EXPECT_EQ(FakeD3D11CreateDeviceCalls()[0].driverType, D3D_DRIVER_TYPE_WARP);
    // As with HARDWARE, the WARP type may not be combined with an explicit adapter, so none is
    // passed.
    EXPECT_EQ(FakeD3D11CreateDeviceCalls()[0].adapterIndex, -1);
}

TEST_F(D3D11DeviceCreationTest, ARuntimeWithout11_1IsAskedAgainWithoutThatLevel)
{
    FakeD3D11GetScript().knowsLevel11_1 = false;
    FakeD3D11GetScript().maxLevel = D3D_FEATURE_LEVEL_11_0;
    ASSERT_TRUE(CreateD3D11Device());
    const auto& calls = FakeD3D11CreateDeviceCalls();
    ASSERT_EQ(calls.size(), 2u);
    // A runtime that does not know level 11.1 refuses the whole list with E_INVALIDARG instead of
    // skipping the entry. The second call drops b100 and keeps the driver type, so this retry is
    // not the software fallback.
    EXPECT_EQ(calls[0].result, E_INVALIDARG);
    EXPECT_EQ(calls[1].levels, (Levels{0xb000, 0xa100, 0xa000}));
    EXPECT_EQ(calls[1].driverType, calls[0].driverType);
    EXPECT_EQ(GetD3D11Device()->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
}

TEST_F(D3D11DeviceCreationTest, ARuntimeWithout11_1AndWithoutHardwareStillGetsWarpInBatchMode)
{
    FakeD3D11GetScript().knowsLevel11_1 = false;
    FakeD3D11GetScript().hardwareAvailable = false;
    SetBatchMode(true);
    ASSERT_TRUE(CreateD3D11Device());
    const auto& calls = FakeD3D11CreateDeviceCalls();
    // Both fallbacks combine: hardware with the full list, hardware without 11.1, WARP with the
    // full list, WARP without 11.1. The software attempt starts again from the full list,
    // otherwise there would be three calls.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].driverType, D3D_DRIVER_TYPE_WARP);
    EXPECT_EQ(calls[3].driverType, D3D_DRIVER_TYPE_WARP);
    EXPECT_EQ(calls[3].levels, (Levels{0xb000, 0xa100, 0xa000}));
}

TEST_F(D3D11DeviceCreationTest, TheNewerInterfacesAreAskedForInOrderAndMayBeAbsent)
{
    ASSERT_TRUE(CreateD3D11Device());
    const int device1 = IndexOfCall("device.QueryInterface(a04bfb29)");
    const int device2 = IndexOfCall("device.QueryInterface(9d06dffa)");
    const int context2 = IndexOfCall("context.QueryInterface(420d5b32)");
    // Checked on its own because the comparisons below only order the calls: once the first index
    // is known to be a real one, the larger indices must be real too.
    EXPECT_GE(device1, 0);
    EXPECT_LT(device1, device2);
    EXPECT_LT(device2, context2);
    // The adapter is needed only for the creation call and is released before the newer interfaces
    // are queried.
    EXPECT_LT(IndexOfCall("adapter0.Release"), device1);
    EXPECT_NE(GetD3D11Device1(), nullptr);
    EXPECT_NE(GetD3D11Device2(), nullptr);
    EXPECT_NE(GetD3D11Context2(), nullptr);
    EXPECT_NE(GetD3D11Factory2(), nullptr);
    ShutdownD3D11();

    FakeD3D11Reset();
    // With these interfaces missing, creation still succeeds and their getters return null, so
    // code that uses them has to test for null first.
    FakeD3D11GetScript().hasDevice1 = false;
    FakeD3D11GetScript().hasDevice2 = false;
    FakeD3D11GetScript().hasContext2 = false;
    FakeD3D11GetScript().hasFactory2 = false;
    ASSERT_TRUE(CreateD3D11Device());
    EXPECT_EQ(GetD3D11Device1(), nullptr);
    EXPECT_EQ(GetD3D11Device2(), nullptr);
    EXPECT_EQ(GetD3D11Context2(), nullptr);
    EXPECT_EQ(GetD3D11Factory2(), nullptr);
    EXPECT_NE(GetD3D11Device(), nullptr);
}

TEST_F(D3D11DeviceCreationTest, WithoutDXGITheFactoryIsReachedThroughTheDevice)
{
    LinkLibrary(GetDXGILibraryName(), "");
    ASSERT_TRUE(CreateD3D11Device());
    // The factory is the one behind the device, reached by way of its DXGI device and adapter,
    // since none could be created directly.
    EXPECT_EQ(FakeD3D11ObjectName(GetD3D11Factory()), "implicitFactory");
    // The DXGI device and its adapter were released again.
    for (const FakeObjectState& object : FakeD3D11Objects())
    {
        if (object.name == "adapter0")
        {
            EXPECT_EQ(object.refs, 0);
        }
    }
    // The interfaces of one COM object share its reference count. A DXGI device pointer that was
    // not released would raise this to 4.
    EXPECT_EQ(FakeD3D11RefCount(GetD3D11Device()), 3); // device, device1, device2
}

TEST_F(D3D11DeviceCreationTest, ShutdownReleasesEveryObjectAndASecondCreationReusesTheLibraries)
{
    FakeD3D11GetScript().adapters[0].outputCount = 3;
    GetCommandLineStartupOptions().monitor = 2;
    ASSERT_TRUE(CreateD3D11Device());
    void* d3d11 = GetLoadedD3D11RuntimeLibrary();
    void* dxgi = GetLoadedDXGIRuntimeLibrary();
    ASSERT_NE(d3d11, nullptr);
    ASSERT_NE(dxgi, nullptr);
    ShutdownD3D11();
    // ClearState drops the references the context holds through its bindings. D3D11 may put off
    // destroying objects, and the Flush after it lets that work finish before the context itself
    // goes.
    EXPECT_LT(IndexOfCall("context.ClearState"), IndexOfCall("context.Flush"));
    EXPECT_EQ(LiveObjects(), std::vector<std::string>{});
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
    EXPECT_EQ(GetD3D11Device(), nullptr);
    EXPECT_EQ(GetD3D11Context(), nullptr);
    EXPECT_EQ(GetD3D11Factory(), nullptr);

    // The kept handles serve even when the files are gone.
    LinkLibrary(GetD3D11LibraryName(), "");
    LinkLibrary(GetDXGILibraryName(), "");
    ASSERT_TRUE(CreateD3D11Device());
    // The same handles as before the shutdown show that the libraries were not loaded a second
    // time.
    EXPECT_EQ(GetLoadedD3D11RuntimeLibrary(), d3d11);
    EXPECT_EQ(GetLoadedDXGIRuntimeLibrary(), dxgi);
    ShutdownD3D11();
    EXPECT_EQ(LiveObjects(), std::vector<std::string>{});
}

// These tests create a factory without a device, so no ShutdownD3D11 call releases it; the factory
// goes here, before the base class cleans up.
class DxgiAdaptersTest : public D3D11FakeRuntimeTest
{
protected:
    void TearDown() override
    {
        ReleaseDXGIFactory();
        D3D11FakeRuntimeTest::TearDown();
    }
};

TEST_F(DxgiAdaptersTest, TheFactoryEntryIsLookedUpUnderTheFirstNameThenTheSecond)
{
    ASSERT_TRUE(EnsureDXGIFactory());
    EXPECT_EQ(FakeD3D11FactoryEntryUsed(), "CreateDXGIFactory1");
    // Both steps are needed before the next lookup: a factory that still exists would be reused,
    // and a loaded library would hide the new link.
    ReleaseDXGIFactory();
    ForgetD3DRuntimeLibraries();

    LinkLibrary(GetDXGILibraryName(), GANNET_FAKE_DXGI_OLDER_PATH);
    ASSERT_TRUE(EnsureDXGIFactory());
    EXPECT_EQ(FakeD3D11FactoryEntryUsed(), "CreateDXGIFactory");
    ReleaseDXGIFactory();

    // The entry point is found this time but its call fails, which has to leave the global factory
    // null instead of half set.
    FakeD3D11GetScript().failingCalls.insert("CreateDXGIFactory");
    EXPECT_FALSE(EnsureDXGIFactory());
    EXPECT_EQ(GetDXGIFactory(), nullptr);
}

TEST_F(DxgiAdaptersTest, FindAdapterByIndexReleasesTheAdaptersItSkips)
{
    FakeD3D11GetScript().adapters.assign(3, FakeAdapterScript{});
    IDXGIAdapter* adapter = FindAdapterByIndex(2);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(FakeD3D11ObjectName(adapter), "adapter2");
    // Adapters 0 and 1 were opened on the way to index 2 and are gone again. The returned adapter
    // holds one reference that the caller must release, while the factory stays for later calls.
    EXPECT_EQ(LiveObjects(), (std::vector<std::string>{"factory=1", "adapter2=1"}));
    adapter->Release();
    // An index equal to the adapter count gives null, and the adapters passed over on the way
    // leave no references behind.
    EXPECT_EQ(FindAdapterByIndex(3), nullptr);
    EXPECT_EQ(LiveObjects(), (std::vector<std::string>{"factory=1"}));
}

TEST_F(DxgiAdaptersTest, GlobalOutputsAreCountedAcrossAdaptersInOrder)
{
    FakeD3D11GetScript().adapters.assign(2, FakeAdapterScript{});
    FakeD3D11GetScript().adapters[0].outputCount = 2;
    FakeD3D11GetScript().adapters[1].outputCount = 3;
    const struct
    {
        int index;
        bool found;
        std::string adapter;
        char16_t display;
    } cases[] = {
        {0, true, "adapter0", u'1'}, {1, true, "adapter0", u'2'}, {2, true, "adapter1", u'1'},
        {4, true, "adapter1", u'3'}, {5, false, "", 0},
    };
    for (const auto& c : cases)
    {
        DXGI_OUTPUT_DESC description = {};
        IDXGIAdapter* adapter = nullptr;
        EXPECT_EQ(FindAdapterForGlobalOutput(c.index, description, adapter), c.found) << c.index;
        EXPECT_EQ(FakeD3D11ObjectName(adapter), c.adapter) << c.index;
        if (c.found)
        {
            // Windows display names have the form \\.\DISPLAY1, where eleven characters come
            // before the digit.
            EXPECT_EQ(description.deviceName[11], c.display) << c.index;
        }
        // A found adapter belongs to the caller; when none is found the pointer is still null
        // here. The check after it then shows that the outputs looked at during the search were
        // released too.
        SafeRelease(adapter);
        EXPECT_EQ(LiveObjects(), (std::vector<std::string>{"factory=1"})) << c.index;
    }
}

} // namespace
