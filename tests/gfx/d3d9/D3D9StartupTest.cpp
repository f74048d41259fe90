/*
 * Starts the D3D9 layer on a scripted fake runtime and checks what start-up leaves behind: the
 * chosen adapter and default format, the format combinations, the object's reference count and the
 * loaded library. The fixture links the runtime into a temporary folder. A test then fills in the
 * fake's script and calls InitializeD3D9, in that order, because the script is read during
 * start-up. Script, call log and graphics options are shared by the whole process, so they are
 * reset around each fixture test. The last tests check plain lookup tables and need no runtime.
 */
#include "FakeD3D9Runtime.h"

#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9Caps.h"
#include "gfx/d3d9/D3D9Formats.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/d3d/D3DRuntimeLibraries.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Points the runtime search at a folder whose d3d9 library is a link to the
// fake runtime (or to another library, or missing), with a fresh script.
class D3D9StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeD3D9Reset();
        LinkRuntime(GANNET_FAKE_D3D9_PATH);
    }

    // Shuts down first, while the runtime library and its folder are still in place. The folders
    // themselves go later, when m_Folders is destroyed with the fixture.
    void TearDown() override
    {
        ShutdownD3D9();
        ForgetD3DRuntimeLibraries();
        SetD3DRuntimeFolder(String());
        // The adapter tests change this process-wide option, and the other tests expect adapter 0.
        GetGraphicsDeviceOptions().adapterIndex = 0;
    }

    // Makes a new folder on each call, so the link never meets one left by an earlier call, and
    // the newest folder is the one searched. An empty target leaves the folder without a library,
    // which makes loading fail.
    void LinkRuntime(const std::string& target)
    {
        m_Folders.push_back(std::make_unique<TempDir>());
        if (!target.empty())
            std::filesystem::create_symlink(target, m_Folders.back()->Path() / GetD3D9LibraryName());
        SetD3DRuntimeFolder(m_Folders.back()->Path().string().c_str());
    }

    static bool Called(const std::string& call)
    {
        const auto& calls = FakeD3D9Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    // Copies the records out. A null list gives an empty vector, so a caller cannot tell "not
    // started" from "nothing found" by this alone.
    static std::vector<D3D9FormatCombination> Combinations()
    {
        std::vector<D3D9FormatCombination> out;
        if (const D3D9FormatCombinationList* list = GetD3D9FormatCombinations())
            for (const D3D9FormatCombination& record : list->combinations)
                out.push_back(record);
        return out;
    }

private:
    std::vector<std::unique_ptr<TempDir>> m_Folders;
};

TEST_F(D3D9StartupTest, EachStartupFailureReleasesWhatExistsAndUnloads)
{
    struct Case
    {
        const char* name;
        bool missingLibrary;
        bool noEntry;
        bool createFails;
        HRESULT displayMode;
        bool deviceTypeFails;
        // True when start-up gets as far as creating the Direct3D object. The reference count must
        // then be 0 after the failure, and -1 when no object was ever made.
        bool objectMade;
    };
    // Each row breaks a single step and lets the others succeed, so the failure can only come from
    // the step it names.
    const Case cases[] = {
        {"library", true, false, false, D3D_OK, false, false},
        {"entry point", false, true, false, D3D_OK, false, false},
        {"null object", false, false, true, D3D_OK, false, false},
        {"display mode", false, false, false, D3DERR_INVALIDCALL, false, true},
        {"device type", false, false, false, D3D_OK, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // SetUp has reset the fake once, but the rows share it. The object count must start afresh
        // here, or a row expecting -1 could see the count of an earlier one.
        FakeD3D9Reset();
        // A missing library takes precedence, then the library without the entry point; the
        // remaining rows use the full fake and fail through the script.
        LinkRuntime(c.missingLibrary ? std::string() : c.noEntry ? GANNET_FAKE_D3D9_NO_ENTRY_PATH
                                                                  : GANNET_FAKE_D3D9_PATH);
        FakeD3D9Script& script = FakeD3D9GetScript();
        script.createFails = c.createFails;
        script.displayModeResult = c.displayMode;
        if (c.deviceTypeFails)
            script.deviceType = [](D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) { return false; };

        EXPECT_FALSE(InitializeD3D9(D3DDEVTYPE_HAL));
        EXPECT_EQ(GetD3D9Object(), nullptr);
        EXPECT_EQ(GetD3D9FormatCombinations(), nullptr);
        EXPECT_EQ(GetLoadedD3D9RuntimeLibrary(), nullptr);
        EXPECT_EQ(FakeD3D9ObjectRefs(), c.objectMade ? 0 : -1);
    }
}

TEST_F(D3D9StartupTest, StartsWithTheSdkVersionAndAnOutOfRangeAdapterBecomesZero)
{
    // With two adapters the valid indices are 0 and 1, so 2 is the first one out of range.
    FakeD3D9GetScript().adapterCount = 2;
    GetGraphicsDeviceOptions().adapterIndex = 2;
    ASSERT_TRUE(InitializeD3D9(D3DDEVTYPE_REF));
    EXPECT_EQ(FakeD3D9SdkVersion(), 32u);
    EXPECT_EQ(GetD3D9Api().adapter, 0u);
    // In the next check the arguments are adapter 0, device type 2 (D3DDEVTYPE_REF), format 22
    // (D3DFMT_X8R8G8B8) twice, and 1 for windowed.
    EXPECT_TRUE(Called("d3d.GetAdapterDisplayMode(0)"));
    // The display format as both formats, windowed.
    EXPECT_TRUE(Called("d3d.CheckDeviceType(0,2,22,22,1)"));
    EXPECT_EQ(GetD3D9Api().deviceType, D3DDEVTYPE_REF);

    ShutdownD3D9();
    EXPECT_EQ(FakeD3D9ObjectRefs(), 0);
    EXPECT_EQ(GetLoadedD3D9RuntimeLibrary(), nullptr);
    // A second shutdown must do nothing: the count stays at 0 instead of dropping below it.
    ShutdownD3D9();
    EXPECT_EQ(FakeD3D9ObjectRefs(), 0);

    // Index 1 is the last valid one and must be kept as it is.
    FakeD3D9Reset();
    FakeD3D9GetScript().adapterCount = 2;
    GetGraphicsDeviceOptions().adapterIndex = 1;
    ASSERT_TRUE(InitializeD3D9(D3DDEVTYPE_HAL));
    EXPECT_EQ(GetD3D9Api().adapter, 1u);
}

TEST_F(D3D9StartupTest, SmallModesDoNotCountAndLeaveNoCombination)
{
    // Starts with the default modes to get a live object, then swaps in the small ones and calls
    // the enumeration directly on that object.
    ASSERT_TRUE(InitializeD3D9(D3DDEVTYPE_HAL));
    // The first two modes are large in one direction and too small in the other, 511 wide by 768
    // high and 1024 wide by 383 high, so both width and height have to be tested.
    FakeD3D9GetScript().modes = {{D3DFMT_R5G6B5, {{511, 768, 60, 23}, {1024, 383, 60, 23}}},
                                 {D3DFMT_X1R5G5B5, {{640, 200, 60, 24}}}};
    D3D9FormatCombinationList list;
    EXPECT_FALSE(EnumerateD3D9Formats(GetD3D9Object(), 0, D3DDEVTYPE_HAL, list));
    // With no counted mode the enumeration fails, yet it still leaves X8R8G8B8 as the default
    // format.
    EXPECT_EQ(list.defaultDisplayFormat, D3DFMT_X8R8G8B8);
    EXPECT_TRUE(list.combinations.empty());
}

TEST_F(D3D9StartupTest, InitialisationFailsWithoutAnyCountedMode)
{
    FakeD3D9GetScript().modes = {{D3DFMT_X8R8G8B8, {{320, 240, 60, 22}}}};
    EXPECT_FALSE(InitializeD3D9(D3DDEVTYPE_HAL));
    EXPECT_EQ(FakeD3D9ObjectRefs(), 0);
    EXPECT_EQ(GetLoadedD3D9RuntimeLibrary(), nullptr);
}

TEST_F(D3D9StartupTest, DisplayFormatsKeepTheirFirstOrderAndTheFirstCountedCandidateIsTheDefault)
{
    FakeD3D9Script& script = FakeD3D9GetScript();
    // X8R8G8B8 has only a small mode; X1R5G5B5 lists a 16-bit and a 32-bit
    // mode, R5G6B5 repeats the 32-bit one, and a format outside the counted
    // set is skipped.
    script.modes = {{D3DFMT_X8R8G8B8, {{320, 240, 60, 22}}},
                    {D3DFMT_X1R5G5B5, {{800, 600, 60, 24}, {800, 600, 60, 22}, {800, 600, 60, 50}}},
                    {D3DFMT_R5G6B5, {{800, 600, 60, 22}, {800, 600, 60, 23}}}};
    // One back buffer per display format keeps the list short.
    script.deviceType = [](D3DDEVTYPE, D3DFORMAT display, D3DFORMAT backBuffer, BOOL windowed) {
        // This also lets the start-up check pass, since that one asks for the desktop format as
        // both display and back buffer, windowed.
        return display == backBuffer && windowed;
    };
    ASSERT_TRUE(InitializeD3D9(D3DDEVTYPE_HAL));
    EXPECT_EQ(GetD3D9DefaultDisplayFormat(), D3DFMT_X1R5G5B5);
    std::vector<D3DFORMAT> displays;
    for (const D3D9FormatCombination& record : Combinations())
        displays.push_back(record.displayFormat);
    // X8R8G8B8 adds nothing. X1R5G5B5 adds 24 and 22 and drops 50. R5G6B5 then finds 22 already
    // present and adds only 23.
    EXPECT_EQ(displays, (std::vector<D3DFORMAT>{24, 22, 23}));
}

TEST_F(D3D9StartupTest, CombinationsFollowTheCandidateOrdersAndKeepOnlyAcceptedFormats)
{
    FakeD3D9Script& script = FakeD3D9GetScript();
    script.modes = {{D3DFMT_A2R10G10B10, {{1920, 1080, 60, 35}}}};
    script.caps.presentationIntervals = 0x80000003u;
    // 21, 23 and 24 back buffers; full screen only for 23 (and the desktop's
    // own format for the start-up check).
    script.deviceType = [](D3DDEVTYPE, D3DFORMAT display, D3DFORMAT backBuffer, BOOL windowed) {
        return display == D3DFMT_X8R8G8B8 || backBuffer == D3DFMT_A8R8G8B8 || backBuffer == D3DFMT_X1R5G5B5 ||
               (backBuffer == D3DFMT_R5G6B5 && !windowed);
    };
    // D24S8 is a format but fails to match; D24X8, D16 and D32 work; no depth
    // at all for 24.
    script.deviceFormat = [](D3DFORMAT, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
        return usage == D3DUSAGE_DEPTHSTENCIL && type == D3DRTYPE_SURFACE &&
               (format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D16 || format == D3DFMT_D32);
    };
    // Refusing every depth format for a back buffer removes its combinations altogether, which is
    // how X1R5G5B5 disappears from the result.
    script.depthStencilMatch = [](D3DFORMAT, D3DFORMAT backBuffer, D3DFORMAT depth) {
        return backBuffer != D3DFMT_X1R5G5B5 && depth != D3DFMT_D24S8;
    };
    script.multiSample = [](D3DFORMAT surface, BOOL windowed, D3DMULTISAMPLE_TYPE type) {
        return surface == D3DFMT_A8R8G8B8 && (type == 8 || type == 2 || (type == 16 && windowed));
    };
    ASSERT_TRUE(InitializeD3D9(D3DDEVTYPE_HAL));
    EXPECT_EQ(GetD3D9DefaultDisplayFormat(), D3DFMT_A2R10G10B10);

    const std::vector<D3D9FormatCombination> list = Combinations();
    // The device accepts five pairs: A8R8G8B8 and X1R5G5B5 both full screen and windowed, and
    // R5G6B5 full screen. The two X1R5G5B5 pairs have no depth format, which leaves three.
    ASSERT_EQ(list.size(), 3u);
    const std::vector<D3DFORMAT> depths = {D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D32};
    struct Expected
    {
        D3DFORMAT backBuffer;
        bool windowed;
        std::vector<uint32_t> samples;
    };
    // Full screen comes before windowed for the same back buffer. Sample count 0 is listed even
    // where the script accepts no multisampling, and 16 appears only in the windowed row because
    // the script ties it to windowed.
    const Expected expected[] = {
        {D3DFMT_A8R8G8B8, false, {0, 2, 8}},
        {D3DFMT_A8R8G8B8, true, {0, 2, 8, 16}},
        {D3DFMT_R5G6B5, false, {0}},
    };
    for (size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE(i);
        const D3D9FormatCombination& record = list[i];
        EXPECT_EQ(record.displayFormat, D3DFMT_A2R10G10B10);
        EXPECT_EQ(record.backBufferFormat, expected[i].backBuffer);
        EXPECT_EQ(record.windowed, expected[i].windowed);
        EXPECT_EQ(record.presentationIntervals, 0x80000003u);
        // The record keeps its lists as arrays with separate counts, so only the first count
        // entries are compared.
        EXPECT_EQ(std::vector<D3DFORMAT>(record.depthFormats, record.depthFormats + record.depthFormatCount), depths);
        EXPECT_EQ(std::vector<uint32_t>(record.sampleCounts, record.sampleCounts + record.sampleCountCount),
                  expected[i].samples);
    }
}

TEST_F(D3D9StartupTest, FailingCapsEndTheEnumerationWithNoCombination)
{
    // The display mode and device type checks still pass here; the caps query is what fails, and
    // the object must be released all the same.
    FakeD3D9GetScript().capsResult = D3DERR_INVALIDCALL;
    EXPECT_FALSE(InitializeD3D9(D3DDEVTYPE_HAL));
    EXPECT_EQ(FakeD3D9ObjectRefs(), 0);
}

TEST(D3D9FormatTablesTest, FormatBits)
{
    // Bits per pixel, also for block formats: a DXT1 block is 8 bytes for 16 pixels, so 64 / 16 =
    // 4, and a DXT3 or DXT5 block is 16 bytes, so 128 / 16 = 8.
    const std::pair<D3DFORMAT, int> cases[] = {
        {0, 0},   {kD3D9FormatNULL, 0},  {20, 32}, {21, 32}, {22, 32}, {31, 32}, {32, 32}, {35, 32},
        {75, 32}, {77, 32},              {79, 32}, {112, 32}, {114, 32}, {kD3D9FormatINTZ, 32},
        {23, 16}, {24, 16},              {25, 16}, {26, 16}, {30, 16}, {51, 16}, {70, 16}, {73, 16},
        {80, 16}, {81, 16},              {111, 16}, {kD3D9FormatDF16, 16}, {28, 8}, {50, 8},
        {D3DFMT_DXT3, 8}, {D3DFMT_DXT5, 8}, {113, 64}, {115, 64}, {116, 128}, {D3DFMT_DXT1, 4},
        // Not in the table: logged and counted as 32.
        {D3DFMT_D32, 32}, {999, 32},
    };
    for (const auto& [format, bits] : cases)
        EXPECT_EQ(GetD3D9FormatBits(format), bits) << format;
}

TEST(D3D9FormatTablesTest, StencilBitsSampleTypesAndErrorTexts)
{
    EXPECT_EQ(GetDepthFormatStencilBits(D3DFMT_D24S8), 8);
    EXPECT_EQ(GetDepthFormatStencilBits(kD3D9FormatINTZ), 8);
    EXPECT_EQ(GetDepthFormatStencilBits(D3DFMT_D24X4S4), 4);
    EXPECT_EQ(GetDepthFormatStencilBits(D3DFMT_D15S1), 1);
    for (D3DFORMAT none : {D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D32, kD3D9FormatDF16})
        EXPECT_EQ(GetDepthFormatStencilBits(none), 0) << none;

    EXPECT_EQ(SampleCountToMultisampleType(0), 0u);
    EXPECT_EQ(SampleCountToMultisampleType(1), 0u);
    // From 2 to 16 the multisample type equals the sample count. The values just outside, 0, 1 and
    // 17, give type 0, which means no multisampling.
    for (uint32_t n = 2; n <= 16; ++n)
        EXPECT_EQ(SampleCountToMultisampleType(n), n);
    EXPECT_EQ(SampleCountToMultisampleType(17), 0u);

    EXPECT_STREQ(D3D9ErrorText(D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
    EXPECT_STREQ(D3D9ErrorText(D3D_OK), "D3D_OK");
    EXPECT_STREQ(D3D9ErrorText(HRESULT(0x12345678)), "0x12345678");
}

TEST(D3D9FormatTablesTest, UnknownErrorTextsAreKeptPerThread)
{
    // The pointer is held across the other thread's call. With one shared buffer it would read
    // 0x22222222 afterwards. The other thread copies its text into a string before it ends,
    // because a per-thread buffer does not outlive its thread.
    const char* mine = D3D9ErrorText(HRESULT(0x11111111));
    std::string other;
    std::thread([&] { other = D3D9ErrorText(HRESULT(0x22222222)); }).join();
    EXPECT_STREQ(mine, "0x11111111");
    EXPECT_EQ(other, "0x22222222");
}

} // namespace
