/*
 * Checks the capability record from creation to the moment it accepts or refuses a device. Most
 * tests work on a record of their own, made through a holder, so their changes stay out of the
 * record the process shares. The derived-flag tests set capabilities, write a small memory table
 * file for the system information to read, and then call ComputeDerivedFlags, which sets the
 * flags, fills the report fields and raises an event. The device-check tests fill the version and
 * capability areas and read the refusal text, where an empty text means the device passes. Memory
 * path, event list and manager slot are shared by the process, so the fixtures put them back after
 * each test.
 */
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "object/ManagerTable.h"
#include "platform/windows/SystemInformation.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// A record of its own, made and destroyed the way the start-up table does.
class OwnCaps
{
public:
    OwnCaps() { GraphicsCaps::CreateInstance(&m_Holder); }
    ~OwnCaps() { GraphicsCaps::DestroyInstance(&m_Holder); }
    GraphicsCaps& operator*() { return *m_Holder.instance; }
    GraphicsCaps* operator->() { return m_Holder.instance; }
    GraphicsCapsHolder& Holder() { return m_Holder; }

private:
    // Has to start without an instance, because CreateInstance keeps a record that the holder
    // already has.
    GraphicsCapsHolder m_Holder;
};

TEST(GraphicsCaps, TheNullDeviceUpdatesTexturesByRegion)
{
    OwnCaps caps;
    // The default is already 0, so the field is set first; otherwise the check would pass even if
    // FillNullDeviceCaps never wrote it.
    caps->texturesUpdateThroughPixelCopy = 1;
    FillNullDeviceCaps(*caps);
    EXPECT_EQ(caps->texturesUpdateThroughPixelCopy, 0);
}

TEST(GraphicsCaps, DefaultsAfterConstruction)
{
    OwnCaps caps;
    for (const String* text :
         {&caps->rendererName, &caps->vendorName, &caps->apiVersionText, &caps->apiDescription, &caps->driverVersionText})
        EXPECT_TRUE(text->empty());

    // Flags, counts and levels are all widened to long long so that one loop can compare them; the
    // name tells which entry failed.
    struct Value
    {
        const char* name;
        long long actual, expected;
    };
    // These are the values a back end finds before it fills in anything, so a field it leaves
    // alone keeps the one listed here. Several start switched on, such as supportsShadowSampling
    // and clearsSubRectangles, and have to be cleared explicitly by a device without them.
    const Value values[] = {
        {"vendorId", caps->vendorId, 0},
        {"deviceId", caps->deviceId, 0},
        {"shaderLevel", caps->shaderLevel, 20},
        {"graphicsTier", caps->graphicsTier, 2},
        {"vertexChannelMask", caps->vertexChannelMask, 4},
        {"usesOpenGLConventions", caps->usesOpenGLConventions, 0},
        {"usesReversedDepth", caps->usesReversedDepth, 0},
        {"maxSwapInterval", caps->maxSwapInterval, 0},
        {"maxAnisotropy", caps->maxAnisotropy, 1},
        {"maxTextureUnits", caps->maxTextureUnits, 8},
        {"maxTextureSize", caps->maxTextureSize, 256},
        {"maxCubemapSize", caps->maxCubemapSize, 64},
        {"maxRenderTextureSize", caps->maxRenderTextureSize, 128},
        {"max3DTextureSize", caps->max3DTextureSize, 1},
        {"maxRenderTargets", caps->maxRenderTargets, 1},
        {"maxRandomWriteTargets", caps->maxRandomWriteTargets, 0},
        {"supportsMultisampling", caps->supportsMultisampling, 0},
        {"supportsAdvancedBlendOps", caps->supportsAdvancedBlendOps, 0},
        {"direct3D9DeviceFlag", caps->direct3D9DeviceFlag, 1},
        {"supportsRenderTextureMipMaps", caps->supportsRenderTextureMipMaps, 0},
        {"filtersHalfFloatTextures", caps->filtersHalfFloatTextures, 1},
        {"filtersFloatTextures", caps->filtersFloatTextures, 1},
        {"filtersFormat1", caps->filtersFormat1, 1},
        {"supports32BitIndices", caps->supports32BitIndices, 0},
        {"nonPowerOfTwoTextures", caps->nonPowerOfTwoTextures, 0},
        {"supportsSRGBRendering", caps->supportsSRGBRendering, 0},
        {"clearsSubRectangles", caps->clearsSubRectangles, 1},
        {"supportsCubeRenderTextures", caps->supportsCubeRenderTextures, 1},
        {"supports3DRenderTextures", caps->supports3DRenderTextures, 0},
        {"supportsShadowSampling", caps->supportsShadowSampling, 1},
        {"scriptFeatureFlag", caps->scriptFeatureFlag, 1},
        {"nativeDepthRenderTexture", caps->nativeDepthRenderTexture, 0},
        {"nativeShadowMapRenderTexture", caps->nativeShadowMapRenderTexture, 1},
        {"rendererFlagA", caps->rendererFlagA, 0},
        {"rendererFlagB", caps->rendererFlagB, 1},
        {"vertexColorsBlueFirst", caps->vertexColorsBlueFirst, 0},
        {"texturesUpdateThroughPixelCopy", caps->texturesUpdateThroughPixelCopy, 0},
        {"renderingPath2Allowed", caps->renderingPath2Allowed, 0},
        {"renderingPath3Allowed", caps->renderingPath3Allowed, 0},
        {"sparseTextureTier", caps->sparseTextureTier, 0},
        {"cameraFlagC", caps->cameraFlagC, 0},
        {"featureLevelIndex", caps->direct3D11.featureLevelIndex, 0},
        {"openGLContextKind", caps->openGL.openGLContextKind, 0},
        {"pixelShaderVersion", caps->direct3D9.deviceCaps.pixelShaderVersion, 0},
    };
    for (const Value& value : values)
        EXPECT_EQ(value.actual, value.expected) << value.name;
    // Compared apart from the table, whose integer columns would not hold a fraction.
    EXPECT_EQ(caps->videoMemoryMB, kMinimumVideoMemoryMB);

    for (int f = 0; f < kTextureFormatCount; ++f)
        EXPECT_FALSE(caps->textureFormatSupported[f]) << f;
    for (int f = 0; f < kRenderTextureFormatCount; ++f)
    {
        // Formats 7 and 9 start as supported, the other render-texture formats do not.
        EXPECT_EQ(caps->renderTextureFormatSupported[f], f == 7 || f == 9) << f;
        // The random-write flags and the sample masks start the other way round from the support
        // flags: everything is permitted, with all 32 bits set in each mask.
        EXPECT_TRUE(caps->renderTextureFormatRandomWrite[f]) << f;
        EXPECT_EQ(caps->renderTextureSampleCounts[f], ~0u) << f;
        EXPECT_EQ(caps->renderTextureSampleCountsAlt[f], ~0u) << f;
    }
    for (uint32_t mask : caps->depthSampleCounts)
        EXPECT_EQ(mask, ~0u);
}

TEST(GraphicsCaps, OneStartupRecordCreatesAndDestroysTheRecord)
{
    // The record is looked up by its init function rather than by its position, so other start-up
    // records may come and go around it.
    int records = 0;
    const StartupCallbackTable& table = GetStartupCallbackTable();
    for (int32_t i = 0; i < table.GetCount(); ++i)
    {
        const StartupCallbackRecord& record = table.GetRecord(i);
        if (record.init == &GraphicsCaps::CreateInstance)
        {
            ++records;
            EXPECT_EQ(record.cleanup, &GraphicsCaps::DestroyInstance);
            // The argument is what CreateInstance receives as its holder, so it cannot be null.
            EXPECT_NE(record.argument, nullptr);
        }
    }
    EXPECT_EQ(records, 1);

    // A local holder lets create and destroy run twice each without touching the process's record.
    GraphicsCapsHolder holder;
    GraphicsCaps::CreateInstance(&holder);
    GraphicsCaps* made = holder.instance;
    ASSERT_NE(made, nullptr);
    // Differs from the default of 20, so a record constructed anew at the same address would be
    // noticed as well as a replaced pointer.
    made->shaderLevel = 45;
    GraphicsCaps::CreateInstance(&holder);
    EXPECT_EQ(holder.instance.load(), made) << "a second create keeps the record";
    EXPECT_EQ(made->shaderLevel, 45);
    // Gives the record a heap buffer to free when it is destroyed.
    made->rendererName = "a renderer name longer than the inline buffer";
    GraphicsCaps::DestroyInstance(&holder);
    EXPECT_EQ(holder.instance.load(), nullptr);
    // Destroying through an empty holder has to do nothing.
    GraphicsCaps::DestroyInstance(&holder);
    EXPECT_EQ(holder.instance.load(), nullptr);

    // The process's record is there whenever it is asked for.
    EXPECT_EQ(&GetGraphicsCaps(), &GetGraphicsCaps());
}

TEST(GraphicsCaps, ReleaseTextsEmptiesAndFreesEveryText)
{
    OwnCaps caps;
    // Forty characters do not fit the 15 that a String holds inline, so each text needs a heap
    // buffer.
    const std::string longText(40, 'x');
    String* texts[] = {&caps->rendererName, &caps->vendorName, &caps->apiVersionText, &caps->apiDescription,
                       &caps->driverVersionText};
    for (String* text : texts)
        *text = longText.c_str();
    // Replaces a long text by a short one. Wherever the String keeps the short text, it must end
    // up empty and at the inline capacity like the others.
    caps->vendorName = "short";
    // Proves that a heap buffer exists at all; without this the capacity check after the release
    // could pass with nothing freed.
    ASSERT_GT(caps->rendererName.capacity(), 15u);
    caps->ReleaseTexts();
    for (String* text : texts)
    {
        EXPECT_TRUE(text->empty());
        EXPECT_EQ(text->capacity(), 15u) << "the heap buffer is gone";
    }
}

// ---- derived flags ----

int g_EventCalls = 0;
// One entry per event, holding path 2 and then path 3 as a listener finds them at that moment.
std::vector<std::pair<bool, bool>> g_FlagsAtEvent;
// The callback takes no arguments, so it reaches the record under test through this pointer, which
// SetUp sets before registering the callback.
GraphicsCaps* g_Observed = nullptr;

void OnCapsSet()
{
    ++g_EventCalls;
    g_FlagsAtEvent.push_back({g_Observed->renderingPath2Allowed, g_Observed->renderingPath3Allowed});
}

// Listens to the capabilities event and controls the amount of memory the system reports, the two
// things around ComputeDerivedFlags that lie outside the record.
class DerivedFlagsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These globals outlive a test, so what the previous one counted has to go first.
        g_EventCalls = 0;
        g_FlagsAtEvent.clear();
        g_Observed = &*m_Caps;
        GetEventCallbackLists().lists[kGraphicsCapsSetList].Register(&OnCapsSet, nullptr);
    }
    void TearDown() override
    {
        // The list belongs to the process. A callback left in it would run in later tests and read
        // through g_Observed after the record is gone.
        GetEventCallbackLists().lists[kGraphicsCapsSetList].Unregister(&OnCapsSet);
        // Takes the path off the file, which lies in this fixture's temporary directory.
        SetMemoryTablePath(nullptr);
    }
    // The memory the system reports, in MB; -1 for a system that does not tell.
    void ReportMemory(long long megabytes)
    {
        // Writes the single line the memory figure is taken from, in kB: 450 MB becomes 460800 kB.
        // A negative amount leaves the file empty, so there is no figure to find.
        const std::string path = m_Dir / "meminfo";
        std::ofstream file(path);
        if (megabytes >= 0)
            file << "MemTotal:       " << megabytes * 1024 << " kB\n";
        // Closing writes out the buffered text before the path is handed over for reading.
        file.close();
        SetMemoryTablePath(path.c_str());
    }

    TempDir m_Dir;
    OwnCaps m_Caps;
};

TEST_F(DerivedFlagsTest, RenderingPathsFollowLevelDepthTexturesMemoryAndTargets)
{
    // Inputs of one call and the two flags expected from it.
    struct Case
    {
        int shaderLevel;
        bool depthTextures;
        long long memoryMB;
        int targets;
        bool path2, path3;
    };
    // Path 2 needs shader level 30, depth textures and 450 MB of memory; path 3 needs four render
    // targets besides. The cases sit on both sides of each limit: 449 MB refuses both paths, 450
    // allows both, and three targets at 8192 MB leave path 2 alone. Memory that is not told (-1)
    // counts as enough. A high level does not make up for missing depth textures, as the case with
    // level 50 shows.
    const Case cases[] = {
        {30, true, 450, 4, true, true},   {30, true, 449, 4, false, false}, {30, true, -1, 4, true, true},
        {30, true, 8192, 3, true, false}, {29, true, 8192, 8, false, false}, {50, false, 8192, 8, false, false},
        {20, true, 8192, 8, false, false}, {40, true, 450, 8, true, true},
    };
    for (const Case& c : cases)
    {
        m_Caps->shaderLevel = c.shaderLevel;
        // Render-texture format 1 is the one the rendering paths look at for depth textures.
        m_Caps->renderTextureFormatSupported[1] = c.depthTextures;
        m_Caps->maxRenderTargets = c.targets;
        // Has to come before ComputeDerivedFlags, which works from the memory reported at that
        // time.
        ReportMemory(c.memoryMB);
        g_FlagsAtEvent.clear();
        m_Caps->ComputeDerivedFlags();
        EXPECT_EQ(m_Caps->renderingPath2Allowed, c.path2) << c.shaderLevel << " " << c.memoryMB << " " << c.targets;
        EXPECT_EQ(m_Caps->renderingPath3Allowed, c.path3) << c.shaderLevel << " " << c.memoryMB << " " << c.targets;
        // Stops the test here if no event came, since the next line reads entry 0.
        ASSERT_EQ(g_FlagsAtEvent.size(), 1u) << "the event runs once per call";
        // Listeners may rely on the flags, so the event must come after both are final.
        EXPECT_EQ(g_FlagsAtEvent[0], std::make_pair(c.path2, c.path3)) << "the event sees both flags set";
    }
    // Counted over all eight cases, so an event raised by anything other than ComputeDerivedFlags
    // would show.
    EXPECT_EQ(g_EventCalls, int(std::size(cases)));
}

TEST_F(DerivedFlagsTest, VideoMemoryNeverBelowTheMinimum)
{
    ReportMemory(4096);
    // A value below the minimum is raised in place, while the 2048 set further down is above it
    // and must be kept as it is.
    m_Caps->videoMemoryMB = 1.0f;
    m_Caps->ComputeDerivedFlags();
    EXPECT_EQ(m_Caps->videoMemoryMB, kMinimumVideoMemoryMB);
    m_Caps->videoMemoryMB = 2048.0f;
    m_Caps->ComputeDerivedFlags();
    EXPECT_EQ(m_Caps->videoMemoryMB, 2048.0f);
}

// Each report flag follows its own capability and no other; the level is 2
// only with full non-power-of-two textures.
TEST_F(DerivedFlagsTest, TheReportFieldsFollowTheBackEndsCapabilities)
{
    GraphicsCaps& caps = *m_Caps;
    // Position i here is the source of reportCapabilityFlags[i], so the order matters. The last
    // flag comes from a number, sparseTextureTier, and not from a bool; the null entry marks it
    // for the loops.
    bool* const graphics[GraphicsCaps::kReportCapabilityFlagCount] = {
        &caps.supportsShadowSampling,  &caps.supportsCubeRenderTextures, &caps.supports3DTextures,
        &caps.supports3DRenderTextures, &caps.supports2DArrayTextures,   &caps.supportsCubeArrayTextures,
        &caps.supportsComputeShaders,  &caps.supportsInstancing,         &caps.supportsMultisampling,
        &caps.supportsSRGBRendering,   &caps.supportsReadableDepth,      nullptr};
    bool* const processor[2] = {&caps.supportsGPUSkinning, &caps.supportsIndirectDraws};
    // Needed before each round because shadow sampling and cube render textures start as true and
    // would count as extra flags.
    auto clearAll = [&] {
        for (bool* flag : graphics)
            if (flag)
                *flag = false;
        for (bool* flag : processor)
            *flag = false;
        caps.sparseTextureTier = 0;
    };
    // Counts over both report arrays, so a capability that sets a second flag in either one makes
    // the count 2.
    auto setCount = [&] {
        int set = 0;
        for (bool flag : caps.reportCapabilityFlags)
            set += flag;
        for (bool flag : caps.reportProcessorFlags)
            set += flag;
        return set;
    };
    ReportMemory(4096);
    clearAll();
    // Called directly here. The loops below go through ComputeDerivedFlags instead, which shows
    // that it refreshes the report too and clears the flag of the previous round.
    caps.FillReportFields();
    EXPECT_EQ(setCount(), 0);
    for (int i = 0; i < GraphicsCaps::kReportCapabilityFlagCount; ++i)
    {
        clearAll();
        if (graphics[i])
            *graphics[i] = true;
        else
            caps.sparseTextureTier = 1;
        caps.ComputeDerivedFlags();
        EXPECT_TRUE(caps.reportCapabilityFlags[i]) << "flag " << i;
        EXPECT_EQ(setCount(), 1) << "flag " << i;
    }
    for (int i = 0; i < 2; ++i)
    {
        clearAll();
        *processor[i] = true;
        caps.ComputeDerivedFlags();
        EXPECT_TRUE(caps.reportProcessorFlags[i]) << "processor flag " << i;
        EXPECT_EQ(setCount(), 1) << "processor flag " << i;
    }
    // Values 0 and 1 of nonPowerOfTwoTextures both give level 1, and 2 gives level 2.
    for (const auto& [npot, level] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{2, 2}})
    {
        caps.nonPowerOfTwoTextures = npot;
        caps.FillReportFields();
        EXPECT_EQ(caps.reportCapabilityLevel, level) << npot;
    }
}

// The null device knows only its defaults: restricted non-power-of-two
// textures, shadow sampling and cube targets, nothing else.
TEST_F(DerivedFlagsTest, TheNullDeviceReportsItsDefaults)
{
    ReportMemory(4096);
    FillNullDeviceCaps(*m_Caps);
    // Has to follow FillNullDeviceCaps, as the report is worked out from the capabilities in the
    // record at this point.
    m_Caps->ComputeDerivedFlags();
    EXPECT_EQ(m_Caps->reportCapabilityLevel, 1);
    // The two leading entries are shadow sampling and cube render textures, in the order of the
    // sources listed in the test above.
    const bool expected[GraphicsCaps::kReportCapabilityFlagCount] = {true,  true,  false, false, false, false,
                                                                     false, false, false, false, false, false};
    for (int i = 0; i < GraphicsCaps::kReportCapabilityFlagCount; ++i)
        EXPECT_EQ(m_Caps->reportCapabilityFlags[i], expected[i]) << "flag " << i;
    EXPECT_FALSE(m_Caps->reportProcessorFlags[0]);
    EXPECT_FALSE(m_Caps->reportProcessorFlags[1]);
}

// ---- the start-up device check ----

class DeviceCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Caps->rendererName = "Test renderer";
        // A device that passes every test unless a case says otherwise.
        m_Caps->supportsSRGBRendering = true;
        // Kind, major and minor version: kind 1 with version 4.5.
        m_Caps->openGL = {1, 4, 5};
        Direct3D9DeviceCaps& d3d9 = m_Caps->direct3D9.deviceCaps;
        // Direct3D 9 keeps the version in the low 16 bits, major byte first, so 0x0300 is 3.0; the
        // high half marks vertex or pixel shaders.
        d3d9.vertexShaderVersion = 0xFFFE0300;
        d3d9.pixelShaderVersion = 0xFFFF0300;
        d3d9.sourceBlendCaps = kD3D9BlendSourceColor;
        d3d9.destinationBlendCaps = kD3D9BlendDestinationColor;
        d3d9.stencilCaps = kD3D9StencilTwoSided;
        // Render-texture format 0 is the one the Direct3D 9 test asks for.
        m_Caps->renderTextureFormatSupported[0] = true;
    }
    // The slot is shared by the process and may point at m_Settings, which ends with this fixture.
    void TearDown() override { SetManager(kApplicationSettingsSlot, nullptr); }

    std::string Check(int32_t deviceType)
    {
        // Starts with a text so that a passing device proves that the output is emptied and not
        // just left alone.
        String out("stale");
        m_Caps->CheckDeviceSupported(out, deviceType);
        return out.c_str();
    }

    OwnCaps m_Caps;
    ApplicationSettings m_Settings;
};

TEST_F(DeviceCheckTest, LinearColourSpaceNeedsSRGBRenderingExceptOnTheNullDevice)
{
    EXPECT_EQ(Check(2), "") << "no settings: colour space unknown";
    // The value 1 selects the linear colour space, 0 the one without this requirement.
    m_Settings.colorSpace = 1;
    SetManager(kApplicationSettingsSlot, &m_Settings);
    EXPECT_EQ(Check(2), "");
    m_Caps->supportsSRGBRendering = false;
    // SetUp made the record pass the version tests of these types, so a refusal here can come from
    // nothing but the missing sRGB rendering.
    for (int type : {1, 2, 8, 11, 17, 18, 21})
        EXPECT_NE(Check(type).find("Test renderer"), std::string::npos) << type;
    EXPECT_EQ(Check(4), "") << "the null device is never refused for it";
    // sRGB rendering is still off, so it is the colour space alone that lifts the refusal.
    m_Settings.colorSpace = 0;
    EXPECT_EQ(Check(2), "");
}

// No settings are installed here, so the colour-space test stays out of the way and each refusal
// comes from the device type's own test.
TEST_F(DeviceCheckTest, VersionAndCapabilityTestsPerDeviceType)
{
    struct Case
    {
        int type;
        int kind, major, minor;
        uint32_t vertex, pixel, sourceBlend, destinationBlend, stencil;
        bool renderTextures;
        // Empty: passes; otherwise a piece the refusal text holds.
        const char* refusal;
    };
    // Versions without the high half, which show that the test looks at the low 16 bits.
    constexpr uint32_t V2 = 0x200, P2 = 0x200, S = kD3D9BlendSourceColor, D = kD3D9BlendDestinationColor,
                       T = kD3D9StencilTwoSided;
    // For types 8 and 11, kind 1 needs version 2.0 and kinds 3 and 4 need 3.1; for type 8, kind 2
    // needs 3.0 and kinds 0 and 5 pass with 0.0. In the Direct3D 9 rows 0x1FF reads as major 1,
    // minor 255, and 0xFFFF0104 as 1.4. A vertex version of 0 passes there while 0x101 is refused,
    // and that refusal quotes the pixel version.
    const Case cases[] = {
        // OpenGL types 8 and 11.
        {8, 1, 2, 0, 0, 0, 0, 0, 0, true, ""},
        {8, 1, 1, 9, 0, 0, 0, 0, 0, true, "OpenGL 1.9"},
        {11, 1, 1, 9, 0, 0, 0, 0, 0, true, "OpenGL 1.9"},
        {11, 2, 0, 0, 0, 0, 0, 0, 0, true, "does not tell"},
        {8, 2, 2, 9, 0, 0, 0, 0, 0, true, "OpenGL ES 2.9"},
        {8, 2, 3, 0, 0, 0, 0, 0, 0, true, ""},
        {8, 3, 3, 0, 0, 0, 0, 0, 0, true, "3.0, and 3.1"},
        {11, 4, 3, 0, 0, 0, 0, 0, 0, true, "3.0, and 3.1"},
        {8, 3, 3, 1, 0, 0, 0, 0, 0, true, ""},
        {11, 4, 3, 1, 0, 0, 0, 0, 0, true, ""},
        {8, 5, 0, 0, 0, 0, 0, 0, 0, true, ""},
        {8, 0, 0, 0, 0, 0, 0, 0, 0, true, ""},
        // OpenGL type 17 tests the version whatever the kind.
        {17, 7, 3, 1, 0, 0, 0, 0, 0, true, ""},
        {17, 7, 3, 0, 0, 0, 0, 0, 0, true, "core 3.0"},
        // Direct3D 9.
        {1, 0, 0, 0, 0, P2, S, D, T, true, ""},
        {1, 0, 0, 0, V2, P2, S, D, T, true, ""},
        {1, 0, 0, 0, 0x101, P2, S, D, T, true, "pixel shaders 2.0"},
        {1, 0, 0, 0, V2, 0x1FF, S, D, T, true, "pixel shaders 1.255"},
        {1, 0, 0, 0, V2, 0xFFFF0104, S, D, T, true, "pixel shaders 1.4"},
        {1, 0, 0, 0, V2, P2, S, D, T, false, "render into textures"},
        {1, 0, 0, 0, V2, P2, 0, D, T, true, "blend factors"},
        {1, 0, 0, 0, V2, P2, S, 0, T, true, "blend factors"},
        {1, 0, 0, 0, V2, P2, S, D, 0, true, "two-sided stencil"},
        // The shader test comes first.
        {1, 0, 0, 0, 0, 0, 0, 0, 0, false, "pixel shaders 0.0"},
        // Types with no test of their own, whatever their areas hold.
        {2, 1, 0, 0, 0, 0, 0, 0, 0, false, ""},
        {18, 1, 0, 0, 0, 0, 0, 0, 0, false, ""},
        {21, 1, 0, 0, 0, 0, 0, 0, 0, false, ""},
        {4, 1, 0, 0, 0, 0, 0, 0, 0, false, ""},
    };
    for (const Case& c : cases)
    {
        // Every area is written in each round, whatever the type, so nothing is carried over from
        // the case before.
        m_Caps->openGL = {c.kind, c.major, c.minor};
        Direct3D9DeviceCaps& d3d9 = m_Caps->direct3D9.deviceCaps;
        d3d9.vertexShaderVersion = c.vertex;
        d3d9.pixelShaderVersion = c.pixel;
        d3d9.sourceBlendCaps = c.sourceBlend;
        d3d9.destinationBlendCaps = c.destinationBlend;
        d3d9.stencilCaps = c.stencil;
        m_Caps->renderTextureFormatSupported[0] = c.renderTextures;
        const std::string text = Check(c.type);
        const std::string where = "type " + std::to_string(c.type) + " kind " + std::to_string(c.kind) + " " +
                                  std::to_string(c.major) + "." + std::to_string(c.minor);
        if (!*c.refusal)
        {
            EXPECT_EQ(text, "") << where;
            continue;
        }
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a test for the prefix.
        EXPECT_EQ(text.rfind("Graphics device 'Test renderer'", 0), 0u) << where << ": " << text;
        EXPECT_NE(text.find(c.refusal), std::string::npos) << where << ": " << text;
    }
}

TEST_F(DeviceCheckTest, RendererNameIsQuotedNeverInterpreted)
{
    // If the name were used as a format string, these sequences would consume arguments that do
    // not exist, and the doubled percent sign would shrink to one. Version 1.1 of kind 1 is
    // refused, so the name does reach the text.
    m_Caps->rendererName = "GPU %s %n %d%%";
    m_Caps->openGL = {1, 1, 0};
    EXPECT_EQ(Check(8).rfind("Graphics device 'GPU %s %n %d%%'", 0), 0u) << Check(8);
}

} // namespace
