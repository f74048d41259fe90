/*
 * Checks the defaults of the application settings, their stored byte layout, the repair of stored
 * values and the effects they have on cursor, log detail and colors. Write and Read turn an object
 * into bytes and back by handing its Transfer method a writing or a reading pass. Round trips are
 * judged by writing the restored object again and comparing bytes, which covers each transferred
 * field without naming it. The hook table and the manager slot are shared between tests, so
 * whatever fills them has to be cleared before the test ends.
 */
#include "app/settings/ApplicationSettings.h"
#include "support/LayoutTreeRead.h"
#include "object/ObjectTestSupport.h"
#include "object/serialize/BinaryTestSupport.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTree.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Gives each test a reset settings object on top of the object system. TearDown takes the parts
// down in the opposite order of SetUp: the converters and the former-name registry go first, the
// object system they were added to goes last.
class ApplicationSettingsTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        ApplicationSettings::InitType();
        settings.Reset();
    }
    void TearDown() override
    {
        // The hook table outlives the fixture. Without this, the functions one test installed
        // would still be called by settings woken in a later test.
        GetApplicationSettingsHooks() = {};
        UnregisterBuiltinFieldConverters();
        DestroyFormerFieldNameRegistry();
        ObjectSystemTest::TearDown();
    }
    // The parameter is not const because writing can change the object: the test of out-of-range
    // values sees reservedInt8 go from 0 to 1 in memory during this call.
    static std::vector<uint8_t> Write(ApplicationSettings& s)
    {
        return WriteWith([&](auto& pass) { s.Transfer(pass); });
    }
    // Runs the same Transfer method as Write, only with a reading pass, so the two directions
    // cannot disagree about field order or padding unless Transfer itself treats them differently.
    static void Read(const std::vector<uint8_t>& bytes, ApplicationSettings& into)
    {
        ReadWith(bytes, [&](auto& pass) { into.Transfer(pass); });
    }

    ApplicationSettings settings;
};

// Values away from the defaults in every part of the transfer order.
void MakeDistinct(ApplicationSettings& s)
{
    // The object must have been reset before it comes here, since logDetailModes[5] below needs
    // the six entries that Reset provides. The lists are appended to, so a second call on the same
    // object would leave two entries in each.
    s.appUuid[0] = 0x11223344;
    s.appUuid[3] = 0x55667788;
    s.publisherName = "Publisher";
    s.titleName = "A Title";
    s.cursorTexture = 42;
    s.cursorHotPoint = {3, 4};
    s.splash.overlayAlpha = 0.5f;
    s.splash.motionMode = 2;
    s.splash.imageSequence.PushBack({7, 1.5f});
    s.splash.headsetImage = 9;
    s.startWidth = 1920;
    s.colorSpace = 1;
    s.logDetailModes[5] = 2;
    s.reservedFlag30 = true;
    s.renderJobsMode = 1;
    s.reservedUInt1 = 0xDEADBEEF;
    s.aspectRatioFilter[0] = false;
    s.versionText = "2.5.1";
    s.reservedObjectRefList.PushBack(13);
    s.reservedEnum1 = 3;
    s.serviceIdentifier = "svc";
    s.reservedString2 = "tail";
    s.reservedFlag41 = true;
}

TEST_F(ApplicationSettingsTest, DefaultsAndWhatResetLeavesAlone)
{
    EXPECT_EQ(settings.startWidth, 1024);
    EXPECT_EQ(settings.startHeight, 768);
    EXPECT_EQ(settings.altStartWidth, 960);
    EXPECT_EQ(settings.altStartHeight, 600);
    EXPECT_EQ(settings.configDialogMode, 1);
    EXPECT_TRUE(settings.startFullScreen);
    EXPECT_TRUE(settings.fullScreenToggleAllowed);
    EXPECT_EQ(settings.fullScreenStyleD3D9, 1);
    EXPECT_EQ(settings.fullScreenStyleD3D11, 1);
    EXPECT_EQ(settings.reservedInt3, 60);
    EXPECT_EQ(settings.reservedInt8, 2);
    ASSERT_EQ(settings.logDetailModes.size(), 6u);
    for (int32_t mode : settings.logDetailModes)
        EXPECT_EQ(mode, 1);
    for (bool flag : settings.aspectRatioFilter)
        EXPECT_TRUE(flag);
    // Only the lengths of the two texts are checked here. They also enter the image size and the
    // later flag offsets in the padding test, so a default of another length changes those numbers
    // too.
    EXPECT_EQ(settings.packageIdentifier.size(), 23u);
    EXPECT_EQ(settings.versionText.size(), 3u);
    EXPECT_EQ(settings.splash.GetOverlayAlpha(), 1.0f);

    // Every field checked below now differs from its default, so a default seen after the second
    // Reset was put there by Reset, and a distinct value was left alone by it.
    MakeDistinct(settings);
    // A seventh entry, so that Reset has something to cut off.
    settings.logDetailModes.PushBack(4);
    settings.reservedString1 = "one";
    settings.Reset();
    EXPECT_EQ(settings.startWidth, 1024);
    EXPECT_EQ(settings.colorSpace, 0);
    EXPECT_EQ(settings.cursorTexture, 0);
    EXPECT_EQ(settings.splash.headsetImage, 0);
    EXPECT_EQ(settings.versionText, kDefaultVersionText);
    // Resized to six; the entries that existed keep their values.
    ASSERT_EQ(settings.logDetailModes.size(), 6u);
    // MakeDistinct stored this 2. Reset changes the length from seven back to six but does not
    // refill the array with 1.
    EXPECT_EQ(settings.logDetailModes[5], 2);
    // Left alone.
    EXPECT_EQ(settings.appUuid[0], 0x11223344u);
    EXPECT_EQ(settings.publisherName, "Publisher");
    EXPECT_EQ(settings.titleName, "A Title");
    EXPECT_EQ(settings.serviceIdentifier, "svc");
    EXPECT_EQ(settings.reservedString1, "one");
    EXPECT_EQ(settings.reservedString2, "tail");
    EXPECT_FALSE(settings.aspectRatioFilter[0]);
    EXPECT_EQ(settings.reservedObjectRefList.size(), 1u);
    EXPECT_EQ(settings.splash.imageSequence.size(), 1u);
}

TEST_F(ApplicationSettingsTest, BinaryImagePadsExactlyAtTheAlignmentSteps)
{
    // Every flag set, so that a flag written where padding belongs shows.
    for (bool* flag : {&settings.reservedFlag1, &settings.reservedFlag2, &settings.reservedFlag4,
                       &settings.reservedFlag12, &settings.fullScreenToggleAllowed, &settings.reservedFlag24,
                       &settings.reservedFlag25, &settings.reservedFlag26, &settings.reservedFlag30,
                       &settings.reservedFlag31, &settings.reservedFlag37, &settings.reservedFlag39,
                       &settings.reservedFlag40, &settings.reservedFlag41, &settings.splash.includeBuiltInLogo})
        *flag = true;
    const std::vector<uint8_t> image = Write(settings);
    // Defaults: the 23- and 3-character texts, six log modes, empty lists.
    ASSERT_EQ(image.size(), 465u);
    // Ends right after reservedFlag41, without padding.
    EXPECT_EQ(image.back(), 1);
    // One flag byte in the image and the count of zero bytes that must follow it before the next
    // field.
    struct Step
    {
        size_t flagAt;
        size_t padding;
    };
    // The padding fills up to the next multiple of four. A flag at 81 ends at 82 and needs two
    // bytes to reach 84; the one at 283 ends at 284, already a multiple, and needs none. After 448
    // the first of the two steps reaches 452 and the second adds nothing. A field added, removed
    // or resized in Transfer shifts every offset behind it.
    const Step steps[] = {
        {16, 3},  // reservedFlag1
        {28, 3},  // reservedFlag2
        {81, 2},  // splash includeBuiltInLogo
        {225, 2}, // reservedFlag4
        {283, 0}, // reservedFlag12 closes eight flags
        {304, 3}, // fullScreenToggleAllowed
        {328, 3}, {332, 3}, {336, 3}, // reservedFlag24 to 26, each aligned
        {344, 3}, // reservedFlag30
        {368, 3}, // reservedFlag31
        {385, 2}, // reservedFlag37
        {445, 2}, // reservedFlag39
        {448, 3}, // reservedFlag40, two steps
    };
    for (const Step& step : steps)
    {
        EXPECT_EQ(image[step.flagAt], 1) << step.flagAt;
        // With a padding of 0 this loop does not run, and only the flag byte itself is checked.
        for (size_t i = 1; i <= step.padding; ++i)
            EXPECT_EQ(image[step.flagAt + i], 0) << step.flagAt + i;
    }
}

TEST_F(ApplicationSettingsTest, EveryReaderRestoresTheWrittenImage)
{
    MakeDistinct(settings);
    const std::vector<uint8_t> image = Write(settings);
    // The first round uses distinct values, the second plain defaults, so that empty lists and
    // default texts pass through each reader as well.
    for (int defaults = 0; defaults < 2; ++defaults)
    {
        ApplicationSettings source;
        source.Reset();
        if (!defaults)
            MakeDistinct(source);
        const std::vector<uint8_t> expected = Write(source);

        // Not reset before reading: the bytes alone have to supply every value that the second
        // write puts out.
        ApplicationSettings binary;
        Read(expected, binary);
        EXPECT_EQ(Write(binary), expected);

        ApplicationSettings swapped;
        // The writer and the reader of this pair belong together. What the first mirrors the
        // second has to turn back, so the restored object writes the same plain image as the
        // source.
        const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& pass) { source.Transfer(pass); });
        ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { swapped.Transfer(pass); });
        EXPECT_EQ(Write(swapped), expected);

        ApplicationSettings tree;
        // Reading through a layout tree leaves a field alone when the data lack it, so the object
        // starts from known defaults here.
        tree.Reset();
        ReadThroughLayoutTree(source, tree);
        EXPECT_EQ(Write(tree), expected);
        // These objects live only for one round of the loop, so each is unregistered before it
        // goes out of scope.
        UnregisterManager(&binary);
        UnregisterManager(&swapped);
        UnregisterManager(&tree);
        UnregisterManager(&source);
    }
    // Writing the fixture object again must give the same bytes. Neither its first write nor the
    // work on the other objects may have changed it.
    EXPECT_EQ(image, Write(settings));
}

TEST_F(ApplicationSettingsTest, StoredValuesOutOfRangeAreFixed)
{
    // Stored color space, number of stored log modes, and the color space expected after the
    // repair. 7 is brought down to 1 and -3 up to 0; two log modes are too few and nine too many.
    struct Case
    {
        int32_t colorSpace;
        uint32_t logModes;
        int32_t expectedColorSpace;
    };
    for (const Case& c : {Case{7, 2, 1}, Case{-3, 9, 0}})
    {
        ApplicationSettings source;
        source.Reset();
        source.colorSpace = c.colorSpace;
        source.logDetailModes.ResizeInitialized(c.logModes);
        for (uint32_t i = 0; i < c.logModes; ++i)
            source.logDetailModes[i] = int32_t(10 + i);
        // The image receives this 0, so the reader really meets the bad value although the source
        // has been corrected by the time Write returns.
        source.reservedInt8 = 0;
        source.splash.wideBackgroundRatio = -0.5f;
        source.splash.tallBackgroundRatio = -1;
        const std::vector<uint8_t> image = Write(source);
        // The write stored the value first and fixed memory afterwards.
        EXPECT_EQ(source.reservedInt8, 1);

        ApplicationSettings read;
        Read(image, read);
        // Called by hand because Read only runs the transfer.
        read.CheckConsistency();
        EXPECT_EQ(read.colorSpace, c.expectedColorSpace);
        ASSERT_EQ(read.logDetailModes.size(), 6u);
        // With two stored modes the result is 10, 11, 1, 1, 1, 1. With nine, 10 to 15 stay and the
        // last three are dropped.
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(read.logDetailModes[i], i < c.logModes ? int32_t(10 + i) : 1) << i;
        EXPECT_EQ(read.reservedInt8, 1);
        EXPECT_EQ(read.splash.wideBackgroundRatio, 0.0f);
        EXPECT_EQ(read.splash.GetTallBackgroundRatio(), 0.0f);

        // The repaired object goes through one more round without CheckConsistency, so the 1 has
        // to come from the stored bytes or the transfer.
        ApplicationSettings again;
        Read(Write(read), again);
        EXPECT_EQ(again.reservedInt8, 1);
        UnregisterManager(&source);
        UnregisterManager(&read);
        UnregisterManager(&again);
    }
}

// Settings as an older build stored them: two fields under former names, and
// no reservedFlag30 at all.
class OlderSettings : public GlobalManager
{
    GANNET_CLASS(OlderSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    OlderSettings(MemoryCategory category, int32_t mode) : GlobalManager(category, mode) {}
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The names given here are what the reader matches. This one has to arrive in
        // altStartWidth and the next in usageReportsEnabled, while startHeight still has its
        // present name.
        TransferField(pass, width, "defaultWindowedWidth");
        TransferField(pass, analytics, "analyticsEnabled");
        // The flag before takes one byte; this step brings the following integer back to a
        // multiple of four.
        pass.Align();
        TransferField(pass, startHeight, "startHeight");
    }
    // 1280 and the 720 below differ from the defaults 960 and 768, so finding them in the settings
    // proves that the fields were matched.
    int32_t width = 1280;
    bool analytics = false;
    int32_t startHeight = 720;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OlderSettings)

TEST_F(ApplicationSettingsTest, OlderDataMatchUnderFormerNamesAndMissingFieldsStay)
{
    RegisterClass<OlderSettings>({431, "OlderSettings"});
    RegisterClass<ApplicationSettings>({kApplicationSettingsClassId, "ApplicationSettings"});
    // Built after both registrations, so that the tables cover both classes.
    GetTypeRegistry()->BuildIdTables();
    OlderSettings older(MemoryCategory::Default, 0);
    // Set to true beforehand, so that a reader which cleared fields missing from the data would be
    // noticed.
    settings.reservedFlag30 = true;
    ReadThroughLayoutTree(older, settings);
    EXPECT_EQ(settings.altStartWidth, 1280);
    EXPECT_FALSE(settings.usageReportsEnabled);
    EXPECT_EQ(settings.startHeight, 720);
    EXPECT_TRUE(settings.reservedFlag30);
    EXPECT_EQ(settings.startWidth, 1024);
    UnregisterManager(&older);
}

// Notes each id in the order of the visits and answers with the id plus 100, so a test can check
// both the order and that the new id was stored back: 1 becomes 101 and 8 becomes 108.
struct Recorder : ReferenceRemapFunction
{
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id + 100;
    }
    std::vector<InstanceId> seen;
};

TEST_F(ApplicationSettingsTest, ReferencePassVisitsTheSitesInOrder)
{
    // The ids are numbered in the order in which the pass should meet them, so the expected list
    // is simply 1 to 8. A reference that is skipped, repeated or moved breaks the sequence.
    settings.cursorTexture = 1;
    settings.splash.imageSequence.PushBack({2, 1});
    settings.splash.imageSequence.PushBack({3, 1});
    settings.splash.wideBackground = 4;
    settings.splash.tallBackground = 5;
    settings.splash.headsetImage = 6;
    settings.reservedObjectRef = 7;
    settings.reservedObjectRefList.PushBack(8);
    Recorder recorder;
    ReferenceRemapper pass(0, true);
    pass.SetFunction(&recorder);
    settings.TransferReferences(pass);
    EXPECT_EQ(recorder.seen, (std::vector<InstanceId>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(settings.reservedObjectRefList[0], 108);
    EXPECT_EQ(settings.cursorTexture, 101);
}

// Static members, because the hook lambdas below capture nothing and can still reach them. The
// values stay from one case to the next, so the cursor list has to be cleared each time.
struct HookLog
{
    static inline bool device = false;
    static inline std::vector<InstanceId> cursors;
    static inline int modes[6] = {};
};

TEST_F(ApplicationSettingsTest, WakingInstallsTheCursorWithADeviceAndTheLogDetail)
{
    ApplicationSettingsHooks& hooks = GetApplicationSettingsHooks();
    hooks.hasGraphicsDevice = [] { return HookLog::device; };
    hooks.installDefaultCursor = [](InstanceId texture, float, float) { HookLog::cursors.push_back(texture); };
    hooks.setLogDetailMode = [](int type, int mode) { HookLog::modes[type] = mode; };
    struct Case
    {
        int32_t mode;
        bool device;
        bool installs;
    };
    // A cursor is installed for load modes 1 and 2 when there is a device. Mode 0 installs none
    // even with a device, and mode 1 none without one.
    for (const Case& c : {Case{1, true, true}, Case{2, true, true}, Case{0, true, false}, Case{1, false, false}})
    {
        HookLog::device = c.device;
        HookLog::cursors.clear();
        settings.WakeAfterLoad(c.mode);
        // No texture: the system arrow.
        EXPECT_EQ(HookLog::cursors, c.installs ? std::vector<InstanceId>{0} : std::vector<InstanceId>{})
            << c.mode << c.device;
    }
    // Each type gets its own number as mode, so a mode handed over under the wrong type shows up.
    for (uint32_t i = 0; i < 6; ++i)
        settings.logDetailModes[i] = int32_t(i);
    // Load mode 0, and no device left from the last case: the log detail has to be passed on even
    // where no cursor is installed.
    settings.WakeAfterLoad(0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(HookLog::modes[i], i);
}

} // namespace

namespace {

TEST_F(ApplicationSettingsTest, AspectRatioFilterClassifiesSizesByTheirNearestFixedRatio)
{
    // Hides the fixture's object of the same name. It is not reset, which is enough here because
    // the loop below writes every filter entry.
    ApplicationSettings settings;
    // Refuse everything but 16:9.
    for (bool& allowed : settings.aspectRatioFilter)
        allowed = false;
    // Entry 4 stands for 16:9, and entry 0, used further down, for sizes that match none of the
    // fixed ratios.
    settings.aspectRatioFilter[4] = true;
    // 1366x768 is about 1.7786 against 1.7778 for 16:9, so the comparison has to find the nearest
    // ratio and cannot ask for an exact one.
    const std::pair<int32_t, int32_t> allowed[] = {{1920, 1080}, {1366, 768}, {1280, 720}};
    // 4:3, 5:4 and 16:10, then a portrait size that fits no fixed ratio, and a size with zero
    // height, which must be answered without being allowed.
    const std::pair<int32_t, int32_t> refused[] = {{1024, 768}, {1280, 1024}, {1920, 1200}, {768, 1024}, {0, 0}};
    for (const auto& [w, h] : allowed)
        EXPECT_TRUE(settings.IsAspectRatioAllowed(w, h)) << w << "x" << h;
    for (const auto& [w, h] : refused)
        EXPECT_FALSE(settings.IsAspectRatioAllowed(w, h)) << w << "x" << h;
    settings.aspectRatioFilter[0] = true;
    EXPECT_TRUE(settings.IsAspectRatioAllowed(768, 1024)) << "any other ratio";
    // Still refused: 4:3 has an entry of its own and does not fall under entry 0.
    EXPECT_FALSE(settings.IsAspectRatioAllowed(1024, 768));
}

} // namespace

// Runs without the fixture, so the manager slot is filled and emptied by the test itself. The
// conversion finds the color space through that slot, and with no settings there it copies the
// color.
TEST(ColorToActiveSpaceTest, LinearProjectsConvertRedGreenAndBlueOnly)
{
    // Blue is 1.0, which the curve maps to itself; red at 0.5 falls to about 0.214. Alpha lies
    // between 0 and 1 as well, so converting it by mistake would change it.
    const Color gamma(0.5f, 0.25f, 1.0f, 0.3f);
    Color out;
    ColorToActiveSpace(out, gamma);
    EXPECT_EQ(out, gamma) << "no settings: a copy";
    ApplicationSettings settings;
    settings.colorSpace = kColorSpaceLinear;
    SetManager(kApplicationSettingsSlot, &settings);
    ColorToActiveSpace(out, gamma);
    EXPECT_FLOAT_EQ(out.r, SrgbToLinear(0.5f));
    EXPECT_FLOAT_EQ(out.g, SrgbToLinear(0.25f));
    EXPECT_FLOAT_EQ(out.b, 1.0f);
    EXPECT_EQ(out.a, 0.3f) << "alpha is kept";
    settings.colorSpace = 0;
    ColorToActiveSpace(out, gamma);
    EXPECT_EQ(out, gamma) << "gamma space: a copy";
    // The slot holds a pointer to a local object and has to be emptied before that object goes.
    SetManager(kApplicationSettingsSlot, nullptr);
}
