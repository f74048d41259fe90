/*
 * Exercises the quality level manager: validation ranges, level selection, the hooks it calls, the
 * stored preference and the reading of stored data. The base fixture sets up a fresh object system
 * for each test and owns the objects that Make creates; the derived one adds a registry store in a
 * temporary directory and counts back buffer hook calls. StoredOldLevels produces old layouts,
 * whose bytes and layout tree ReadByName feeds to a new manager. Hooks and the settings slot
 * outlive a test, so whatever is installed here is also removed here. Many expected values come
 * from the six built-in levels and change with them.
 */
#include "app/quality/QualityLevels.h"

#include "../../object/serialize/BinaryTestSupport.h"

#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "platform/windows/RegistryStore.h"
#include "support/TempDir.h"

#include <tuple>
#include <vector>
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A record of the first stored layout: a vertical-sync switch, no count.
struct OldLevel
{
    String name;
    // Upgraded to a count: true becomes a vsyncCount of 1 and false becomes 0.
    bool syncToVertical = false;
    int32_t lightLimit = 0;
};

// Older stored forms of the manager: version 4 with a list of first-layout
// records, or version 2 with one record field per built-in level.
class StoredOldLevels : public SceneObject
{
    GANNET_CLASS(StoredOldLevels, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The version is a member, so one class can store itself in either form; any value other
        // than 4 takes the version 2 branch.
        pass.SetVersion(int16_t(version));
        if (version == 4)
        {
            TransferArray(pass, levels, "m_Levels", 12, 0, [](Pass& p, OldLevel& level) {
                // A pass may decline the record, and then none of its fields are transferred.
                if (!p.BeginComposite(kArrayElementFieldName, kQualityLevelTypeName, &level, 0))
                    return;
                p.SetVersion(1);
                TransferString(p, level.name, "m_Name");
                TransferField(p, level.lightLimit, "m_LightLimit");
                TransferField(p, level.syncToVertical, "m_SyncToVertical");
                // The flag ends the record, so the pass is aligned here before the next record
                // begins.
                p.Align();
                p.EndComposite();
            });
            // Leaving the field out of the layout is what makes the manager fall back to level 3;
            // a stored 0 would name level 0 instead.
            if (withDefaults)
                TransferField(pass, desktopLevel, "m_DefaultDesktopLevel");
        }
        else
        {
            for (int32_t i = 0; i < kBuiltinQualityLevelCount; ++i)
            {
                // Each field is named after its built-in level, so this form has no list and no
                // count, and each composite holds just a light limit.
                if (!pass.BeginComposite(kBuiltinQualityLevelNames[i], kQualityLevelTypeName, &lights[i], 0))
                    continue;
                TransferField(pass, lights[i], "m_LightLimit");
                pass.EndComposite();
            }
        }
    }
    int32_t version = 4;
    bool withDefaults = false;
    int32_t desktopLevel = 0;
    std::vector<OldLevel> levels;
    // Six different values, so that a limit read into the wrong level shows up: level 2 has to
    // come back with 12.
    int32_t lights[kBuiltinQualityLevelCount] = {10, 11, 12, 13, 14, 15};
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredOldLevels)

class QualityLevelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shuts down whatever an earlier test left running, so that the registrations below go
        // into a new object system.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<QualityLevels>({kQualityLevelsClassId, "QualityLevels", "", false, true});
        RegisterClass<StoredOldLevels>({402, "StoredOldLevels"});
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override
    {
        // The objects are destroyed while the object system that created them is still up.
        for (SceneObject* object : made)
            DestroySceneObject(object);
        ShutdownObjectSystem();
    }
    // The fixture keeps the pointer in made and destroys the object in TearDown, so a test must
    // not destroy it itself. T has to be one of the classes registered in SetUp.
    template <class T> T* Make()
    {
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(object);
        return object;
    }
    // The stored object read by field name into a fresh manager.
    QualityLevels* ReadByName(SceneObject& stored)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        // The bytes and the layout tree must come from the stored object in the same state:
        // version and withDefaults choose which fields exist, so a change between the two calls
        // would make the tree describe other bytes.
        EXPECT_TRUE(WriteObjectToMemory(bytes, stored, 0));
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(stored, tree, 0);
        QualityLevels* manager = Make<QualityLevels>();
        // Starting without levels means that those checked later come from the data or from the
        // upgrade.
        manager->GetLevels().clear();
        ByteArrayBlockSource source(bytes);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        manager->TransferLayoutTreeRead(reader);
        reader.End();
        EXPECT_FALSE(reader.HasError());
        bytes.Free();
        return manager;
    }
    std::vector<SceneObject*> made;
};

TEST_F(QualityLevelsTest, ValidationKeepsEveryFieldInRange)
{
    QualityLevels* manager = Make<QualityLevels>();
    manager->GetLevels().clear();
    manager->Validate();
    // An empty list becomes built-in level 3 alone.
    ASSERT_EQ(manager->GetLevels().size(), 1u);
    EXPECT_STREQ(manager->GetLevels()[0].name.c_str(), kBuiltinQualityLevelNames[3]);
    EXPECT_EQ(manager->GetLevels()[0].particleBudget, 256);

    struct Case
    {
        int32_t samples, expectedSamples, cascades, expectedCascades, bones, expectedBones;
    };
    // Samples drop to the nearest lower of 0, 2, 4 and 8, so 3 gives 2, 5 gives 4 and 1 gives 0,
    // while 16 is capped at 8. Cascades and bones take 1, 2 or 4: 3 falls to 2, 0 rises to 1 and 9
    // is capped at 4.
    const Case cases[] = {{3, 2, 3, 2, 3, 2}, {5, 4, 0, 1, 0, 1}, {16, 8, 9, 4, 9, 4}, {1, 0, 2, 2, 4, 4}};
    for (const Case& c : cases)
    {
        // The reference is read after Validate returns, which works as long as Validate edits the
        // record in place.
        QualityLevel& level = manager->GetLevels()[0];
        level.backBufferSamples = c.samples;
        level.shadowCascadeCount = c.cascades;
        level.skinBonesPerVertex = c.bones;
        level.lodScale = 0.0f;
        level.lodLevelLimit = 9;
        manager->Validate();
        EXPECT_EQ(level.backBufferSamples, c.expectedSamples) << c.samples;
        EXPECT_EQ(level.shadowCascadeCount, c.expectedCascades) << c.cascades;
        EXPECT_EQ(level.skinBonesPerVertex, c.expectedBones) << c.bones;
        EXPECT_EQ(level.lodScale, kLodScaleMinimum);
        EXPECT_EQ(level.lodLevelLimit, 7);
    }

    // The rest of the ranges; the splits, flags, budget and upload limits stay.
    QualityLevel& level = manager->GetLevels()[0];
    // The first three values lie outside their ranges and come back as 10, 0 and 2. The others
    // must survive unchanged, even a budget of -5.
    level.textureMipSkip = 12;
    level.anisotropyMode = -1;
    level.vsyncCount = 5;
    level.shadowTwoSplit = 3.0f;
    level.lightingFlag = 7;
    level.particleBudget = -5;
    level.uploadRateLimit = 99;
    level.uploadBufferSize = 0;
    level.lodScale = 0.5f;
    manager->Validate();
    EXPECT_EQ(level.textureMipSkip, 10);
    EXPECT_EQ(level.anisotropyMode, 0);
    EXPECT_EQ(level.vsyncCount, 2);
    EXPECT_EQ(level.shadowTwoSplit, 3.0f);
    EXPECT_EQ(level.lightingFlag, 7);
    EXPECT_EQ(level.particleBudget, -5);
    EXPECT_EQ(level.uploadRateLimit, 99);
    EXPECT_EQ(level.uploadBufferSize, 0);
    EXPECT_EQ(level.lodScale, 0.5f);
}

TEST_F(QualityLevelsTest, ResetGivesTheSixLevelsAndTheCurrentLevelIsClamped)
{
    QualityLevels* manager = Make<QualityLevels>();
    manager->Reset();
    ASSERT_EQ(manager->GetLevels().size(), size_t(kBuiltinQualityLevelCount));
    // Reset selects the last level, not the first.
    EXPECT_EQ(manager->GetCurrentLevelIndex(), 5);
    EXPECT_EQ(manager->GetLevelNames().size(), 6u);
    EXPECT_EQ(manager->GetLevels()[3].lodScale, 1.0f);
    // With six levels the index is held in 0 to 5, so -5 gives 0 and 100 gives 5.
    manager->SetCurrentLevel(-5, true);
    EXPECT_EQ(manager->GetCurrentLevelIndex(), 0);
    manager->SetCurrentLevel(100, false);
    EXPECT_EQ(manager->GetCurrentLevelIndex(), 5);
    // Stepping up from the top level stays there and does not wrap to 0.
    manager->IncreaseLevel(false);
    EXPECT_EQ(manager->GetCurrentLevelIndex(), 5);
    manager->DecreaseLevel(false);
    EXPECT_EQ(manager->GetCurrentLevelIndex(), 4);
}

TEST_F(QualityLevelsTest, AChosenLevelHandsItsTextureSettingsToTheTextureLayer)
{
    // The hooks capture nothing, so they record into statics, and the list is cleared because a
    // static outlives the test.
    static std::vector<std::tuple<int32_t, bool, int32_t>> s_Calls;
    s_Calls.clear();
    static int32_t s_Limit = -1;
    QualityTextureHooks hooks;
    // A mip call is logged with -1 in the mode's place, and an anisotropy call with the last limit
    // seen, which tells the two apart and shows their order.
    hooks.setGlobalMipLimit = [](int32_t limit, bool reload) { s_Limit = limit, s_Calls.emplace_back(limit, reload, -1); };
    hooks.setGlobalAnisoMode = [](int32_t mode) { s_Calls.emplace_back(s_Limit, false, mode); };
    SetQualityTextureHooks(hooks);
    QualityLevels* manager = Make<QualityLevels>();
    // The hooks are already set, so the exact list of four calls also shows that Reset makes none.
    manager->Reset();
    manager->GetLevels()[1].textureMipSkip = 2;
    manager->GetLevels()[1].anisotropyMode = 0;
    manager->SetCurrentLevel(1, true);
    // Choosing the current level again still sends both settings, and the mip call has reload set
    // although false is passed here.
    manager->SetCurrentLevel(1, false);
    // With the hooks emptied, the next choice adds nothing to the log.
    SetQualityTextureHooks(QualityTextureHooks{});
    manager->SetCurrentLevel(0, true);
    using Call = std::tuple<int32_t, bool, int32_t>;
    // The anisotropic mode first, then the mip skip, which always reloads.
    EXPECT_EQ(s_Calls, (std::vector<Call>{{-1, false, 0}, {2, true, -1}, {2, false, 0}, {2, true, -1}}));
}

TEST_F(QualityLevelsTest, BinaryPassesGiveBackTheSameLevels)
{
    QualityLevels* manager = Make<QualityLevels>();
    manager->Reset();
    manager->SetCurrentLevel(2, false);
    QualityLevel& level = manager->GetLevels()[4];
    level.vsyncCount = 2;
    level.shadowFourSplits = Vector3(0.1f, 0.2f, 0.3f);
    level.lightingFlag = 0;
    // Were this field stored, the copy would show 9 and not the constructor's value.
    level.reservedFloat = 9.0f;
    level.uploadBufferSize = 64;
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *manager, 0));
    QualityLevels* again = Make<QualityLevels>();
    // Reset is not called on this object, so the six levels and index 2 must come from the bytes.
    ASSERT_TRUE(ReadObjectFromMemory(*again, bytes, 0));
    bytes.Free();
    ASSERT_EQ(again->GetLevels().size(), 6u);
    EXPECT_EQ(again->GetCurrentLevelIndex(), 2);
    const QualityLevel& read = again->GetLevels()[4];
    EXPECT_STREQ(read.name.c_str(), kBuiltinQualityLevelNames[4]);
    EXPECT_EQ(read.vsyncCount, 2);
    EXPECT_EQ(read.shadowFourSplits.y, 0.2f);
    EXPECT_EQ(read.lightingFlag, 0);
    EXPECT_EQ(read.softDepthFlag, 1);
    EXPECT_EQ(read.uploadBufferSize, 64);
    EXPECT_EQ(read.particleBudget, 1024);
    // Not stored: the constructor's value.
    EXPECT_EQ(read.reservedFloat, QualityLevel().reservedFloat);

    // Data of the other byte order reads the same.
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& w) { manager->Transfer(w); });
    QualityLevels* swapped = Make<QualityLevels>();
    // The flag goes with the swapping reader: on a little-endian machine, an index of 2 in the
    // other byte order would read as 33554432 if left unswapped.
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& r) { swapped->Transfer(r); }, kTransferSwapBytes);
    ASSERT_EQ(swapped->GetLevels().size(), 6u);
    EXPECT_EQ(swapped->GetCurrentLevelIndex(), 2);
    const QualityLevel& other = swapped->GetLevels()[4];
    EXPECT_STREQ(other.name.c_str(), kBuiltinQualityLevelNames[4]);
    EXPECT_EQ(other.vsyncCount, 2);
    EXPECT_EQ(other.shadowFourSplits.z, 0.3f);
    EXPECT_EQ(other.shadowDistance, read.shadowDistance);
    EXPECT_EQ(other.lightingFlag, 0);
    EXPECT_EQ(other.softDepthFlag, 1);
    EXPECT_EQ(other.lodScale, read.lodScale);
    EXPECT_EQ(other.uploadBufferSize, 64);
    EXPECT_EQ(other.particleBudget, 1024);
}

TEST_F(QualityLevelsTest, OlderLayoutsAreUpgraded)
{
    // Version 4 without the former default fields, six first-layout records.
    StoredOldLevels* stored = Make<StoredOldLevels>();
    // Six records match the built-in count, so the empty stored names are replaced by the built-in
    // ones.
    stored->levels.resize(6);
    stored->levels[1].syncToVertical = true;
    stored->levels[2].lightLimit = 7;
    QualityLevels* manager = ReadByName(*stored);
    ASSERT_EQ(manager->GetLevels().size(), 6u);
    EXPECT_EQ(manager->GetCurrentLevelIndex(), 3);
    EXPECT_STREQ(manager->GetLevels()[5].name.c_str(), kBuiltinQualityLevelNames[5]);
    EXPECT_EQ(manager->GetLevels()[1].vsyncCount, 1);
    EXPECT_EQ(manager->GetLevels()[0].vsyncCount, 0);
    EXPECT_EQ(manager->GetLevels()[2].lightLimit, 7);

    // The first former default field names the current level; with another
    // count of records the names stay.
    stored->levels.resize(2);
    stored->levels[0].name = "Mine";
    stored->withDefaults = true;
    stored->desktopLevel = 1;
    // Each call makes a new manager, so nothing carries over from the previous layout, and the
    // fixture still owns the old one.
    manager = ReadByName(*stored);
    EXPECT_EQ(manager->GetCurrentLevelIndex(), 1);
    EXPECT_STREQ(manager->GetLevels()[0].name.c_str(), "Mine");

    // Version 2: the six built-in levels, overlaid with their stored fields,
    // without the camera-dependent shadow projection.
    stored->version = 2;
    // The stored object still holds its two records and the default field, but the version 2
    // branch writes neither.
    manager = ReadByName(*stored);
    ASSERT_EQ(manager->GetLevels().size(), 6u);
    for (int32_t i = 0; i < kBuiltinQualityLevelCount; ++i)
    {
        EXPECT_EQ(manager->GetLevels()[size_t(i)].lightLimit, 10 + i);
        EXPECT_EQ(manager->GetLevels()[size_t(i)].shadowProjectionMode, 0);
        EXPECT_STREQ(manager->GetLevels()[size_t(i)].name.c_str(), kBuiltinQualityLevelNames[i]);
    }
    // Version 2 does not store the budget, so this is the value of built-in level 5.
    EXPECT_EQ(manager->GetLevels()[5].particleBudget, 4096);
}

} // namespace

namespace
{

// Shared by the hook and the tests; SetUp zeroes it before the hook is set.
int s_BackBufferApplies = 0;

// The level lives in the product's registry preferences, which need the
// application settings' names.
class QualityLevelPreferencesTest : public QualityLevelsTest
{
protected:
    void SetUp() override
    {
        QualityLevelsTest::SetUp();
        // A directory of its own for each test keeps one test's stored level from reaching the
        // next.
        SetRegistryStoreRoot(dir.Path().c_str());
        settings.publisherName = "Maker";
        settings.titleName = "Game";
        // The slot gets a plain pointer to a fixture member, so TearDown has to clear it before
        // the fixture is destroyed.
        SetManager(kApplicationSettingsSlot, &settings);
        s_BackBufferApplies = 0;
        SetQualityBackBufferHook([] { ++s_BackBufferApplies; });
    }
    void TearDown() override
    {
        SetQualityBackBufferHook(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        SetRegistryStoreRoot("");
        QualityLevelsTest::TearDown();
    }
    TempDir dir;
    ApplicationSettings settings{MemoryCategory::Default, 0};
};

TEST_F(QualityLevelPreferencesTest, TheChosenLevelIsStoredAndAWakeTakesTheStoredOneClamped)
{
    QualityLevels* manager = Make<QualityLevels>();
    manager->Reset();
    manager->SetCurrentLevel(2, false);
    // The fallback of -1 is no valid index, so a missing value cannot pass for a stored one.
    EXPECT_EQ(RegistryPreferences::GetInt(kQualityPreference, -1), 2);
    // What gets stored is the clamped index, 5 and not 100.
    manager->SetCurrentLevel(100, false);
    EXPECT_EQ(RegistryPreferences::GetInt(kQualityPreference, -1), 5);

    QualityLevels* woken = Make<QualityLevels>();
    woken->Reset();
    struct Case
    {
        int32_t stored, expected;
    };
    // The six levels allow 0 to 5, so a stored 9 wakes as 5 and a stored -3 as 0.
    for (const Case& c : {Case{1, 1}, Case{9, 5}, Case{-3, 0}})
    {
        RegistryPreferences::SetInt(kQualityPreference, c.stored);
        woken->WakeAfterLoad(0);
        EXPECT_EQ(woken->GetCurrentLevelIndex(), c.expected) << c.stored;
    }
    // Without a stored value the current level stays.
    RegistryPreferences::DeleteKey(kQualityPreference);
    // Choosing level 3 stores it, so the key must be deleted again below; otherwise the wake would
    // read 3 from the store and the check would prove nothing.
    woken->SetCurrentLevel(3, false);
    RegistryPreferences::DeleteKey(kQualityPreference);
    woken->WakeAfterLoad(0);
    EXPECT_EQ(woken->GetCurrentLevelIndex(), 3);
    // Neither the choices made with false nor the wakes call the back buffer hook.
    EXPECT_EQ(s_BackBufferApplies, 0);
}

TEST_F(QualityLevelPreferencesTest, OnlyExpensiveChangesOfSamplesOrVerticalSyncReapplyTheBackBuffer)
{
    QualityLevels* manager = Make<QualityLevels>();
    manager->Reset();
    // Levels 0 and 1 have no samples and no sync, 2 adds sync, 4 and 5 have two samples.
    manager->SetCurrentLevel(0, true);
    // The count is taken after the first expensive change, so the checks below do not depend on
    // whether that change called the hook.
    const int32_t fromUnknown = s_BackBufferApplies;
    manager->SetCurrentLevel(1, true);
    EXPECT_EQ(s_BackBufferApplies, fromUnknown) << "equal samples and sync";
    manager->SetCurrentLevel(4, false);
    EXPECT_EQ(s_BackBufferApplies, fromUnknown) << "not expensive";
    // The new level is compared with the one being left: 4 and 5 both have two samples, so nothing
    // is applied, although the last expensive choice was level 1, which has none.
    manager->SetCurrentLevel(5, true);
    EXPECT_EQ(s_BackBufferApplies, fromUnknown);
    // Level 2 lacks the two samples of level 5, so this expensive change calls the hook once.
    manager->SetCurrentLevel(2, true);
    EXPECT_EQ(s_BackBufferApplies, fromUnknown + 1);
    // Applying the level with false leaves the back buffer alone.
    manager->ApplyCurrentLevel(-1, false);
    EXPECT_EQ(s_BackBufferApplies, fromUnknown + 1);
}

} // namespace

namespace
{

TEST_F(QualityLevelPreferencesTest, SettersClampAndTheNotifyingOnesActOnlyOnAChange)
{
    static int s_TextureApplies = 0;
    // The static initializer runs once per program, so a repeated run of the test needs this
    // reset.
    s_TextureApplies = 0;
    QualityTextureHooks hooks;
    // This one hook is enough for counting, since each cheap apply calls it once.
    hooks.setGlobalAnisoMode = [](int32_t) { ++s_TextureApplies; };
    SetQualityTextureHooks(hooks);
    QualityLevels* manager = Make<QualityLevels>();
    manager->Reset();
    // Refers to the record of level 5, the current one after Reset. The setters write into that
    // record, so the checks can read it directly.
    const QualityLevel& level = manager->GetCurrentLevel();

    struct IntCase
    {
        void (QualityLevels::*set)(int32_t);
        int32_t QualityLevel::*field;
        int32_t value, expected;
    };
    // Each row pairs a setter with the field it writes. Cascades round as in validation, while the
    // upload rate is held in 1 to 33 and the buffer size in 2 to 512. The light limit is stored as
    // given, even -3.
    const IntCase ints[] = {
        {&QualityLevels::SetShadowProjectionMode, &QualityLevel::shadowProjectionMode, -1, 0},
        {&QualityLevels::SetShadowProjectionMode, &QualityLevel::shadowProjectionMode, 5, 1},
        {&QualityLevels::SetShadowMode, &QualityLevel::shadowMode, 3, 2},
        {&QualityLevels::SetShadowSizeClass, &QualityLevel::shadowSizeClass, -2, 0},
        {&QualityLevels::SetShadowSizeClass, &QualityLevel::shadowSizeClass, 7, 3},
        {&QualityLevels::SetShadowCascadeCount, &QualityLevel::shadowCascadeCount, 3, 2},
        {&QualityLevels::SetShadowCascadeCount, &QualityLevel::shadowCascadeCount, 0, 1},
        {&QualityLevels::SetShadowCascadeCount, &QualityLevel::shadowCascadeCount, 9, 4},
        {&QualityLevels::SetUploadRateLimit, &QualityLevel::uploadRateLimit, 0, 1},
        {&QualityLevels::SetUploadRateLimit, &QualityLevel::uploadRateLimit, 40, 33},
        {&QualityLevels::SetUploadBufferSize, &QualityLevel::uploadBufferSize, 1, 2},
        {&QualityLevels::SetUploadBufferSize, &QualityLevel::uploadBufferSize, 600, 512},
        {&QualityLevels::SetLightLimit, &QualityLevel::lightLimit, -3, -3},
        // Scripts may set what validation would not keep.
        {&QualityLevels::SetBackBufferSamples, &QualityLevel::backBufferSamples, 3, 3},
    };
    for (const IntCase& c : ints)
    {
        (manager->*c.set)(c.value);
        EXPECT_EQ(level.*c.field, c.expected) << c.value;
    }
    manager->SetShadowDistance(-1.0f);
    EXPECT_EQ(level.shadowDistance, 0.0f);
    manager->SetShadowTwoSplit(1.5f);
    EXPECT_EQ(level.shadowTwoSplit, 1.0f);
    // Each component is clamped to 0 to 1 by itself: -1 becomes 0, 0.5 stays and 2 becomes 1.
    manager->SetShadowFourSplits(Vector3(-1.0f, 0.5f, 2.0f));
    EXPECT_EQ(level.shadowFourSplits, Vector3(0.0f, 0.5f, 1.0f));

    // The cheap part of the level is applied again only when the value changes.
    const int32_t backBuffer = s_BackBufferApplies;
    manager->SetAnisotropyMode(level.anisotropyMode);
    manager->SetTextureMipSkip(level.textureMipSkip);
    // Zero also covers the table of setters above: none of them applied the texture settings.
    EXPECT_EQ(s_TextureApplies, 0);
    // Two changed values give two applies; the lod scale goes through the same apply as the
    // texture settings.
    manager->SetAnisotropyMode(0);
    manager->SetLodScale(3.0f);
    EXPECT_EQ(s_TextureApplies, 2);
    // The back buffer likewise.
    manager->SetVsyncCount(level.vsyncCount);
    manager->SetBackBufferSamples(level.backBufferSamples);
    EXPECT_EQ(s_BackBufferApplies, backBuffer);
    // A changed count calls the back buffer hook once and leaves the texture count at 2.
    manager->SetVsyncCount(2);
    EXPECT_EQ(s_BackBufferApplies, backBuffer + 1);
    EXPECT_EQ(s_TextureApplies, 2);
    SetQualityTextureHooks(QualityTextureHooks{});

    // An empty list keeps its index and stores nothing.
    RegistryPreferences::DeleteKey(kQualityPreference);
    // The reference named level points to a record that is destroyed here, so it must not be read
    // from this point on.
    manager->GetLevels().clear();
    // The last index of an empty list works out as 0 - 1, so clamping alone would not do.
    manager->SetCurrentLevel(3, true);
    EXPECT_EQ(manager->GetCurrentLevelIndex(), 5) << "never -1";
    EXPECT_EQ(RegistryPreferences::GetInt(kQualityPreference, -7), -7);
    // Setters on an empty list have no record to write.
    manager->SetShadowMode(1);
    manager->SetVsyncCount(0);
}

} // namespace

namespace
{

TEST_F(QualityLevelsTest, AStoredCountBeyondTheRecordsPresentLeavesTheExtraRecordsAtTheDefault)
{
    QualityLevels* manager = Make<QualityLevels>();
    manager->Reset();
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *manager, 0));
    LayoutTree tree(MemoryCategory::Default);
    // The tree is built from the object itself, so the layout stays right and just the count in
    // the bytes is false.
    BuildLayoutTree(*manager, tree, 0);
    // The count follows the current level: claim two records more than follow.
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 4, 4);
    // Guards the offset: should the layout move, the test stops here before overwriting some other
    // field.
    ASSERT_EQ(count, 6u);
    count = 8;
    std::memcpy(bytes.data() + 4, &count, 4);

    QualityLevels* read = Make<QualityLevels>();
    read->GetLevels().clear();
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    read->TransferLayoutTreeRead(reader);
    reader.End();
    bytes.Free();
    // The claimed count sets the size: six records are filled from the data, and the last two keep
    // what the constructor gave them.
    ASSERT_EQ(read->GetLevels().size(), 8u);
    EXPECT_EQ(read->GetLevels()[0].lightLimit, 0) << "read from the data";
    EXPECT_STREQ(read->GetLevels()[5].name.c_str(), kBuiltinQualityLevelNames[5]);
    const QualityLevel defaults;
    for (size_t i : {6u, 7u})
    {
        const QualityLevel& extra = read->GetLevels()[i];
        EXPECT_STREQ(extra.name.c_str(), defaults.name.c_str()) << i;
        EXPECT_EQ(extra.particleBudget, defaults.particleBudget) << i;
        EXPECT_EQ(extra.shadowProjectionMode, defaults.shadowProjectionMode) << i;
        EXPECT_EQ(extra.textureMipSkip, defaults.textureMipSkip) << i;
    }
    EXPECT_EQ(read->GetLodLevelFloor(), 0);

    // The binary reader bounds the count the same way.
    std::vector<uint8_t> stored = WriteWith([&](BinaryWriter& w) { manager->Transfer(w); });
    // A million records cannot fit in the bytes written for six, so a reader that took the count
    // as given would create them all for nothing.
    count = 1000000;
    std::memcpy(stored.data() + 4, &count, 4);
    QualityLevels* binary = Make<QualityLevels>();
    ReadWith(stored, [&](auto& r) { binary->Transfer(r); });
    // Sets just an upper limit; how many records this reader does create is left open.
    EXPECT_LT(binary->GetLevels().size(), 1000000u);
}

} // namespace
