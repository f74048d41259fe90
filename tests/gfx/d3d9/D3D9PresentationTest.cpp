/*
 * Checks how present parameters are chosen from what an adapter offers, and how plugins reach the
 * Direct3D object and device. Each test scripts the fake runtime, starts it through Start and then
 * either reads the filled D3DPRESENT_PARAMETERS or asks the plugin registry. No device is created
 * here, so only the Direct3D object is present. Video memory and multisampling support are
 * process-wide caps, set to known values for the test and put back afterwards.
 */
#include "FakeD3D9Runtime.h"

#include "app/PluginInterfaceRegistry.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/d3d9/D3D9Presentation.h"
#include "gfx/device/GraphicsCaps.h"
#include "platform/d3d/D3DRuntimeLibraries.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

// The fake runtime's default adapter: display format X8R8G8B8 with every
// back buffer in both modes, every depth format, 2 and 4 samples.
class D3D9PresentationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeD3D9Reset();
        std::filesystem::create_symlink(GANNET_FAKE_D3D9_PATH, m_Folder.Path() / GetD3D9LibraryName());
        SetD3DRuntimeFolder(m_Folder.Path().string().c_str());
        m_SavedMemory = GetGraphicsCaps().videoMemoryMB;
        m_SavedMultisampling = GetGraphicsCaps().supportsMultisampling;
        // As the capabilities of this device would say.
        GetGraphicsCaps().videoMemoryMB = 4096;
        GetGraphicsCaps().supportsMultisampling = true;
    }
    void TearDown() override
    {
        ShutdownD3D9();
        ForgetD3DRuntimeLibraries();
        SetD3DRuntimeFolder(String());
        GetGraphicsCaps().videoMemoryMB = m_SavedMemory;
        GetGraphicsCaps().supportsMultisampling = m_SavedMultisampling;
    }
    void Start(uint32_t intervals)
    {
        // The intervals go into the script before the runtime starts, so whatever initialization
        // reads from the caps is already the wanted value.
        FakeD3D9GetScript().caps.presentationIntervals = intervals;
        ASSERT_TRUE(InitializeD3D9(D3DDEVTYPE_HAL));
    }

    TempDir m_Folder;
    float m_SavedMemory = 0;
    bool m_SavedMultisampling = false;
};

TEST_F(D3D9PresentationTest, FormatsIntervalAndSamplesFromTheBestCombination)
{
    struct Case
    {
        const char* name;
        uint32_t intervals;
        D3DFORMAT desktop;
        bool windowed;
        int32_t vSync;
        int32_t samples;
        D3DFORMAT backBuffer;
        D3DFORMAT depth;
        uint32_t interval;
        D3DMULTISAMPLE_TYPE multisample;
    };
    // The bits offer intervals one (0x1), two (0x2) and immediate (0x80000000). The case with only
    // 0x1 cannot have immediate, so turning sync off falls back to the default interval.
    const uint32_t all = 0x80000003u;
    // 21 and 75 are the numbers of D3DFMT_A8R8G8B8 and D3DFMT_D24S8, named in the first row. A
    // sample count the adapter lacks goes down to the next one it has, so 3 becomes 2, and 1 means
    // no multisampling. With no matching combination, the desktop format and D16 are used, with no
    // samples.
    const Case cases[] = {
        // The first of the best: desktop match, alpha variant, alpha format.
        {"windowed", all, D3DFMT_X8R8G8B8, true, 1, 0, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DPRESENT_INTERVAL_ONE, 0},
        {"windowed caps sync at one", all, D3DFMT_X8R8G8B8, true, 2, 0, 21, 75, D3DPRESENT_INTERVAL_ONE, 0},
        {"full screen two", all, D3DFMT_X8R8G8B8, false, 2, 0, 21, 75, D3DPRESENT_INTERVAL_TWO, 0},
        {"immediate when supported", all, D3DFMT_X8R8G8B8, true, 0, 0, 21, 75, D3DPRESENT_INTERVAL_IMMEDIATE, 0},
        {"default otherwise", 0x1, D3DFMT_X8R8G8B8, true, 0, 0, 21, 75, D3DPRESENT_INTERVAL_DEFAULT, 0},
        {"four samples", all, D3DFMT_X8R8G8B8, true, 1, 4, 21, 75, D3DPRESENT_INTERVAL_ONE, 4},
        {"three samples give two", all, D3DFMT_X8R8G8B8, true, 1, 3, 21, 75, D3DPRESENT_INTERVAL_ONE, 2},
        {"one sample is none", all, D3DFMT_X8R8G8B8, true, 1, 1, 21, 75, D3DPRESENT_INTERVAL_ONE, 0},
        // Full screen takes any display format.
        {"full screen other desktop", all, D3DFMT_R5G6B5, false, 1, 0, 21, 75, D3DPRESENT_INTERVAL_ONE, 0},
        // No windowed combination on this desktop format.
        {"no candidate", all, D3DFMT_R5G6B5, true, 1, 4, D3DFMT_R5G6B5, D3DFMT_D16, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShutdownD3D9();
        FakeD3D9Reset();
        Start(c.intervals);
        D3DPRESENT_PARAMETERS params = {};
        // 99 is no valid interval, so a path that forgot to write the field would show up, also in
        // the case that expects 0.
        params.presentationInterval = 99;
        ChooseD3D9PresentFormats(800, 600, c.desktop, c.windowed, c.vSync, c.samples, params);
        EXPECT_EQ(params.backBufferFormat, c.backBuffer);
        EXPECT_EQ(params.autoDepthStencilFormat, c.depth);
        EXPECT_EQ(params.presentationInterval, c.interval);
        EXPECT_EQ(params.multiSampleType, c.multisample);
        EXPECT_EQ(params.multiSampleQuality, 0u);
    }
}

TEST_F(D3D9PresentationTest, ScoresPreferAlphaOverAMatchingOpaqueFormat)
{
    // Only X8R8G8B8 and A2R10G10B10 back buffers: the alpha format wins.
    FakeD3D9GetScript().deviceType = [](D3DDEVTYPE, D3DFORMAT, D3DFORMAT backBuffer, BOOL) {
        // Without A8R8G8B8 the choice is between an exact desktop match that has no alpha and a
        // format with two alpha bits.
        return backBuffer == D3DFMT_X8R8G8B8 || backBuffer == D3DFMT_A2R10G10B10;
    };
    Start(0x1);
    D3DPRESENT_PARAMETERS params = {};
    ChooseD3D9PresentFormats(640, 480, D3DFMT_X8R8G8B8, true, 1, 0, params);
    EXPECT_EQ(params.backBufferFormat, D3DFMT_A2R10G10B10);
}

TEST_F(D3D9PresentationTest, PluginsFindTheObjectAndTheDeviceUnderTheInterfaceId)
{
    Start(0x1);
    InstallD3D9DeviceCreators();
    const uint32_t* w = kD3D9PluginInterfaceWords;
    void* slot = GetPluginInterfaceRegistry()->GetInterface(PluginInterfaceId{w[0], w[1], w[2], w[3]});
    ASSERT_NE(slot, nullptr);
    // The registry hands out the address of a slot that holds the table's pointer, hence the two
    // levels of indirection.
    const D3D9PluginInterface* table = *static_cast<D3D9PluginInterface**>(slot);
    ASSERT_EQ(table, GetD3D9PluginInterface());
    EXPECT_EQ(table->GetD3D(), GetD3D9Object());
    // The runtime has been started but no device made, so plugins must expect null here.
    EXPECT_EQ(table->GetDevice(), nullptr);
    // The last word is compared with a literal, so a change to the constant alone fails this test.
    EXPECT_EQ(PluginInterfaceId({0x23D53C4C, 0xE90746A5, 0xB6F82AC3, 0xAC825B19}).w3, w[3]);
}

} // namespace
