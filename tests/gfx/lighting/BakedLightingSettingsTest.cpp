/*
 * Tests the settings object that holds a scene's lightmaps, light probe reference, precomputed
 * lighting map and lighting parameters, and the scene events that merge, renumber and remove such
 * data. The fixture installs one settings object as the active manager, along with doubles for
 * renderers, terrain and the lighting module that record what they are told. Lightmaps of several
 * scenes sit in one array, with a range per scene, and renderers index into it, so a change to the
 * array has to be matched by a shift of renderer indices. The texture table is reference counted
 * and is copied before a change while somebody else holds it.
 */
#include "LightingTestSupport.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/PrecomputedLightingIntegration.h"
#include "gfx/shaders/SheetTextureSources.h"
#include "gfx/textures/BuiltinTextures.h"
#include "resources/Scene.h"
#include "resources/SceneManager.h"
#include "object/managed/ScriptExceptions.h"
#include "object/serialize/BinaryTestSupport.h"
#include "object/serialize/ReferenceRemapper.h"
#include "support/LayoutTreeRead.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace
{
// Stands in for the renderer class (its persistent id) with the two lightmap indices.
class LitRendererDouble : public SceneObject
{
    GANNET_CLASS(LitRendererDouble, SceneObject)
public:
    using SceneObject::SceneObject;
    // The first value is the lightmap index and the second the atlas index. Both 0xFFFE and 0xFFFF
    // mean that there is none.
    uint16_t slots[2] = {0, 0};
};

uint16_t* SlotsOfDouble(SceneObject* object)
{
    // Null and objects of other classes give no slots, so the cast below is reached just for
    // objects that really have them.
    if (!object || !object->IsDerivedFrom(LitRendererDouble::GetClassTypeInfo()))
        return nullptr;
    return static_cast<LitRendererDouble*>(object)->slots;
}

struct TerrainDouble : TerrainModuleInterface
{
    // Holds the lightmap start and delta followed by the atlas start and delta, in the order of
    // the call.
    std::vector<std::array<int32_t, 4>> shifts;
    // Holds the lightmap offset and the atlas offset; a scene shift has no start index.
    std::vector<std::pair<int32_t, int32_t>> sceneShifts;
    void ShiftLightmapIndices(int32_t a, int32_t b, int32_t c, int32_t d) override { shifts.push_back({a, b, c, d}); }
    void OffsetLightmapIndices(const WakeBuckets*, int32_t a, int32_t b) override
    {
        sceneShifts.emplace_back(a, b);
    }
};

// Reports success for both kinds of load and keeps the arguments, so tests can check which scenes
// were loaded and whether an unload led to a refresh.
struct PrecomputedLightingDouble : LightingModuleInterface
{
    std::vector<int32_t> loaded;
    std::vector<std::string> refreshes;
    bool LoadSceneLightingData(int32_t scene) override
    {
        loaded.push_back(scene);
        return true;
    }
    bool LoadLightingData(const char* path) override
    {
        refreshes.emplace_back(path);
        return true;
    }
};

void RegisterSettingsTestClasses()
{
    RegisterLightingTestClasses();
    RegisterBakedLightingSettingsClass();
    // The double is registered under the scene renderer's class id, so code that finds renderers
    // by that id finds the double.
    RegisterClass<LitRendererDouble>({kSceneRendererClassId, "LitRendererDouble"});
}

class BakedLightingSettingsTest : public LightingFixture
{
protected:
    // Set in the constructor so that the callback is in place before SetUp enters the base
    // fixture.
    BakedLightingSettingsTest() { registerMore = &RegisterSettingsTestClasses; }
    void SetUp() override
    {
        LightingFixture::SetUp();
        GetRendererLightmapSlotsHook() = &SlotsOfDouble;
        SetTerrainModule(&terrain);
        SetLightingModule(&lighting);
        active = Make<BakedLightingSettings>();
        SetManager(kBakedLightingSettingsSlot, active);
    }
    // The terrain and lighting doubles are members of the fixture, so the global pointers to them
    // are cleared before they are destroyed. The manager slot and the renderer hook are cleared
    // before the base fixture is torn down, too.
    void TearDown() override
    {
        SetManager(kBakedLightingSettingsSlot, nullptr);
        SetTerrainModule(nullptr);
        SetLightingModule(nullptr);
        GetRendererLightmapSlotsHook() = nullptr;
        LightingFixture::TearDown();
    }

    // A renderer marked persistent stands for a stored object, which a shift over the loaded
    // renderers must leave alone.
    LitRendererDouble* MakeRenderer(uint16_t low, uint16_t high, bool persistent = false)
    {
        auto* renderer = Make<LitRendererDouble>();
        renderer->slots[0] = low;
        renderer->slots[1] = high;
        renderer->SetPersistent(persistent);
        return renderer;
    }
    // With first 0 the entries refer to no texture, which is enough where the count alone matters.
    // Otherwise the ids are consecutive: Entries(3, 200) gives 200, 201 and 202, so a test can
    // tell which entries survived a removal.
    static DynamicArray<LightmapEntry> Entries(uint32_t count, InstanceId first = 0)
    {
        DynamicArray<LightmapEntry> entries(MemoryCategory::Default);
        // The new elements hold no defined values until the loop below has written both ids of
        // each one.
        entries.ResizeUninitialized(count);
        for (uint32_t i = 0; i < count; ++i)
            entries[i] = LightmapEntry{first ? first + InstanceId(i) : 0, 0};
        return entries;
    }
    // One position is enough for a merge to accept the probe data; data without positions is
    // passed over.
    LightProbeData* MakeProbesWithPositions()
    {
        auto* data = Make<LightProbeData>();
        data->GetCells().mesh.positions.PushBack(Vector3(1, 2, 3));
        return data;
    }
    // A scene map with systemCount systems, one renderer each, two atlases.
    static void FillMap(PrecomputedLightingMap& map, InstanceId firstRenderer, int32_t systemCount)
    {
        for (int32_t i = 0; i < systemCount; ++i)
        {
            // Renderer ids count up from firstRenderer and record i belongs to system i, so the
            // expected result of FindRendererRecord is the id's distance from firstRenderer, plus
            // the records merged in before it.
            map.renderers.PushBack(PrecomputedLightingRendererRecord{firstRenderer + i, {}, i, {}});
            map.systems.PushBack(PrecomputedLightingSystemRecord{i, 1, uint32_t(i % 2), 0, 0, {}, {}});
        }
        map.atlases.PushBack(PrecomputedLightingAtlasRecord{0, {}, 0});
        map.atlases.PushBack(PrecomputedLightingAtlasRecord{0, {}, 1});
        // The index is rebuilt after the records are pushed, because the tests look renderers up
        // by id.
        map.RebuildRendererIndex();
    }

    TerrainDouble terrain;
    PrecomputedLightingDouble lighting;
    BakedLightingSettings* active = nullptr;
};

// ---- class, table and parameters ---------------------------------------------------------------

TEST_F(BakedLightingSettingsTest, ClassSlotAndDefaultsAndResetKeepsTheLightmaps)
{
    EXPECT_EQ(FindTypeById(157), BakedLightingSettings::GetClassTypeInfo());
    EXPECT_EQ(GetBakedLightingSettings(), active);
    EXPECT_EQ(active->GetUpdateShare(), 25);
    const LightingParameters& p = active->GetLightingParameters();
    EXPECT_EQ(p.factor1, 1.0f);
    EXPECT_EQ(p.factor2, 1.0f);
    EXPECT_EQ(p.factor3, 1.0f);
    EXPECT_EQ(p.factor4, 1.0f);
    EXPECT_EQ(p.mode, 0);
    EXPECT_TRUE(p.flagA);
    EXPECT_TRUE(p.flagB);
    EXPECT_EQ(active->GetLightmapsMode(), 1);

    // These values differ from the defaults checked above, so the checks after Reset cannot pass
    // by accident. The two lightmaps are the part that Reset must keep.
    active->SetUpdateShare(90);
    active->GetLightingParameters().factor2 = 3.0f;
    active->GetLightingParameters().flagB = false;
    active->SetLightmaps(Entries(2));
    active->Reset();
    EXPECT_EQ(active->GetUpdateShare(), 25);
    EXPECT_EQ(active->GetLightingParameters().factor2, 1.0f);
    EXPECT_TRUE(active->GetLightingParameters().flagB);
    EXPECT_EQ(active->GetLightmaps().size(), 2u);
}

TEST(LightingParametersTest, RealtimeEnvironmentLightingNeedsTheSecondSwitchAndModeZeroOrTheFirstOff)
{
    struct Case
    {
        int32_t mode;
        bool flagA;
        bool flagB;
        bool active;
    };
    // The rows amount to flagB && (mode == 0 || !flagA). Modes 7 and -1 show that values outside
    // the usual ones are treated like any other nonzero mode.
    const Case cases[] = {
        {0, true, true, true},  {0, false, true, true},  {1, false, true, true},  {1, true, true, false},
        {0, true, false, false}, {0, false, false, false}, {7, false, false, false}, {-1, true, true, false},
    };
    for (const Case& c : cases)
    {
        LightingParameters p;
        p.mode = c.mode;
        p.flagA = c.flagA;
        p.flagB = c.flagB;
        EXPECT_EQ(p.IsActive(), c.active) << c.mode << " " << c.flagA << " " << c.flagB;
    }
}

TEST_F(BakedLightingSettingsTest, ASharedTableIsCopiedBeforeAChangeAndTheReaderKeepsItsValues)
{
    active->SetLightmaps(Entries(1));
    // The settings hold one reference and the reader the other, which is what marks the table as
    // shared.
    LightmapTextureTable* reader = active->AcquireTextureTable();
    EXPECT_EQ(reader->GetReferenceCount(), 2);

    // The change meets a shared table, so the settings move to a copy and drop their reference to
    // the old one. Both tables end with a count of 1, and the reader still sees mode 1 while the
    // settings see 2.
    active->SetLightmapsMode(2);
    LightmapTextureTable& own = active->GetTextureTable();
    EXPECT_NE(&own, reader);
    EXPECT_EQ(own.GetReferenceCount(), 1);
    EXPECT_EQ(reader->GetReferenceCount(), 1);
    EXPECT_EQ(reader->lightmapsMode, 1);
    EXPECT_EQ(own.lightmapsMode, 2);
    ASSERT_EQ(own.pairs.size(), 1u);
    EXPECT_EQ(own.pairs[0].colorTexture, reader->pairs[0].colorTexture);
    // The reader's is the last reference to the old table, and releasing it is the reader's duty.
    reader->Release();

    // Unshared, changes stay in place.
    LightmapTextureTable* before = &active->GetTextureTable();
    active->SetLightmapsMode(0);
    EXPECT_EQ(&active->GetTextureTable(), before);
}

TEST_F(BakedLightingSettingsTest, TextureIdsOfZeroAndUnresolvableReferencesAreTheDefaultTexturesId)
{
    // The built-in textures are created first, so that the default id compared below belongs to an
    // existing texture.
    CreateBuiltinTextures();
    const int32_t defaultId = GetTextureIdOrDefault(nullptr);
    EXPECT_EQ(defaultId, GetBuiltinDefaultTexture()->GetTextureId());
    Texture2D* colour = MakeTexture(4, 4);
    DynamicArray<LightmapEntry> entries(MemoryCategory::Default);
    entries.PushBack(LightmapEntry{colour->GetInstanceId(), 0});
    // The first id belongs to no object, while the second is valid. Each half of a pair is
    // resolved by itself, so one bad reference does not cost the other its texture.
    entries.PushBack(LightmapEntry{987654, colour->GetInstanceId()});
    active->SetLightmaps(entries);
    const LightmapTextureTable& table = active->GetTextureTable();
    ASSERT_EQ(table.pairs.size(), 2u);
    EXPECT_EQ(table.pairs[0].colorTexture, colour->GetTextureId());
    EXPECT_EQ(table.pairs[0].secondTexture, defaultId);
    EXPECT_EQ(table.pairs[1].colorTexture, defaultId);
    EXPECT_EQ(table.pairs[1].secondTexture, colour->GetTextureId());
    DestroyBuiltinTextures();
}

TEST_F(BakedLightingSettingsTest, AtlasTexturesAreCopiedIntoAnUnsharedTable)
{
    // Holding the table makes it shared, so SetAtlasTextures has to write to a copy and the reader
    // keeps an empty list.
    LightmapTextureTable* reader = active->AcquireTextureTable();
    const AtlasTextureTriple triples[2] = {{{1, 2, 3}}, {{4, 5, 6}}};
    active->SetAtlasTextures(triples, 2);
    EXPECT_EQ(reader->atlasTextures.size(), 0u);
    ASSERT_EQ(active->GetTextureTable().atlasTextures.size(), 2u);
    EXPECT_EQ(active->GetTextureTable().atlasTextures[1].textures[2], 6);
    reader->Release();
}

// ---- appending, removing and shifting -----------------------------------------------------------

TEST_F(BakedLightingSettingsTest, AppendingStopsAt65533LightmapsWithTheError)
{
    // Appending nothing succeeds but records no range, so the scene has nothing to remove later.
    EXPECT_TRUE(active->AppendSceneLightmaps(5, Entries(0)));
    EXPECT_EQ(active->GetLightmapRanges().size(), 0u);

    // The limit keeps the two none values free: with 65533 lightmaps the highest index is 65532,
    // below 0xFFFE (65534) and 0xFFFF (65535).
    EXPECT_TRUE(active->AppendSceneLightmaps(5, Entries(65532)));
    EXPECT_TRUE(active->AppendSceneLightmaps(6, Entries(1)));
    EXPECT_EQ(active->GetLightmaps().size(), 65533u);
    EXPECT_EQ(active->GetTextureTable().pairs.size(), 65533u);

    LogCapture log;
    EXPECT_FALSE(active->AppendSceneLightmaps(7, Entries(1)));
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, 1u);
    EXPECT_NE(log.Records()[0].message.find("65533"), std::string::npos);
    // A refused append changes neither the lightmaps nor the ranges, so the caller has nothing to
    // undo.
    EXPECT_EQ(active->GetLightmaps().size(), 65533u);
    EXPECT_EQ(active->GetLightmapRanges().size(), 2u);
}

TEST_F(BakedLightingSettingsTest, RemovingAScenesLightmapsLowersLaterRangesAndTheLastGivesNoShift)
{
    // The scenes occupy indices 0 to 1, 2 to 4 and 5, in that order.
    active->AppendSceneLightmaps(1, Entries(2, 100));
    active->AppendSceneLightmaps(2, Entries(3, 200));
    active->AppendSceneLightmaps(3, Entries(1, 300));

    // The returned shift tells the caller how to correct renderer indices: those from 5 on, the
    // first index after the removed range, move by -3. Entry 300 therefore goes from index 5 to 2,
    // and so does the start of its scene's range.
    const LightmapShift middle = active->RemoveSceneLightmaps(2);
    EXPECT_EQ(middle.start, 5);
    EXPECT_EQ(middle.delta, -3);
    ASSERT_EQ(active->GetLightmaps().size(), 3u);
    EXPECT_EQ(active->GetLightmaps()[2].colorTexture, 300);
    ASSERT_EQ(active->GetLightmapRanges().size(), 2u);
    EXPECT_EQ(active->GetLightmapRanges()[1].start, 2);

    // No lightmap follows the last range, so no index has to move. A start of -1 with delta 0 says
    // so, and an unknown scene gives the same start.
    const LightmapShift last = active->RemoveSceneLightmaps(3);
    EXPECT_EQ(last.start, -1);
    EXPECT_EQ(last.delta, 0);
    EXPECT_EQ(active->GetLightmaps().size(), 2u);
    const LightmapShift unknown = active->RemoveSceneLightmaps(42);
    EXPECT_EQ(unknown.start, -1);
}

TEST_F(BakedLightingSettingsTest, ShiftingMovesSceneRenderersFromTheStartAndLeavesTheNoneValues)
{
    struct Case
    {
        uint16_t low, high, expectLow, expectHigh;
    };
    // lightmaps from 4 by -2, atlases from 1 by +3.
    const Case cases[] = {
        {4, 1, 2, 4}, {3, 0, 3, 0}, {0xFFFE, 0xFFFF, 0xFFFE, 0xFFFF}, {0xFFFF, 0xFFFE, 0xFFFF, 0xFFFE}, {9, 7, 7, 10},
    };
    std::vector<LitRendererDouble*> renderers;
    for (const Case& c : cases)
        renderers.push_back(MakeRenderer(c.low, c.high));
    // It has the same indices as the last row above, so the persistent flag alone accounts for its
    // staying at 9 and 7.
    LitRendererDouble* stored = MakeRenderer(9, 7, true);

    ShiftRendererLightmapIndices(4, -2, 1, 3);
    for (size_t i = 0; i < renderers.size(); ++i)
    {
        EXPECT_EQ(renderers[i]->slots[0], cases[i].expectLow) << i;
        EXPECT_EQ(renderers[i]->slots[1], cases[i].expectHigh) << i;
    }
    EXPECT_EQ(stored->slots[0], 9);
    EXPECT_EQ(stored->slots[1], 7);
    ASSERT_EQ(terrain.shifts.size(), 1u);
    EXPECT_EQ(terrain.shifts[0], (std::array<int32_t, 4>{4, -2, 1, 3}));

    // When there is nothing to move the terrain is not called either, so its count stays at 1.
    ShiftRendererLightmapIndices(0, 0, 0, 0);
    EXPECT_EQ(terrain.shifts.size(), 1u);
}

TEST_F(BakedLightingSettingsTest, ShiftingASceneMovesOnlyItsOwnRenderers)
{
    LitRendererDouble* inScene = MakeRenderer(1, 0xFFFE);
    LitRendererDouble* outside = MakeRenderer(1, 1);
    // The record lists the objects of one scene. The renderer left out of it starts with the same
    // lightmap index, so membership in the record is what decides.
    WakeBuckets record(MemoryCategory::Default);
    record.Add(inScene);
    ShiftSceneRendererLightmapIndices(record, 10, 2);
    EXPECT_EQ(inScene->slots[0], 11);
    // The none value takes no offset; adding 2 to 0xFFFE would wrap it round to index 0.
    EXPECT_EQ(inScene->slots[1], 0xFFFE);
    EXPECT_EQ(outside->slots[0], 1);
    ASSERT_EQ(terrain.sceneShifts.size(), 1u);
    EXPECT_EQ(terrain.sceneShifts[0], std::make_pair(10, 2));
}

// ---- scene events --------------------------------------------------------------------------------

TEST_F(BakedLightingSettingsTest, AReplacingLoadMakesTheActiveSettingsTheReference)
{
    active->SetLightmaps(Entries(3));
    FillMap(active->GetPrecomputedLightingMap(), 50, 2);
    // A replacing load needs no scene record, because the active settings already hold the loaded
    // data. They get ranges that assign their 3 lightmaps and 2 systems to scene 8, which a later
    // unload of that scene relies on.
    OnSceneLoadedForBakedLighting(8, nullptr, kSceneLoadReplace);
    ASSERT_EQ(active->GetLightmapRanges().size(), 1u);
    EXPECT_EQ(active->GetLightmapRanges()[0].scene, 8);
    EXPECT_EQ(active->GetLightmapRanges()[0].count, 3);
    ASSERT_EQ(active->GetPrecomputedLightingMap().systemRanges.size(), 1u);
    EXPECT_EQ(active->GetPrecomputedLightingMap().systemRanges[0].count, 2);
    EXPECT_EQ(lighting.loaded, std::vector<int32_t>{8});
}

TEST_F(BakedLightingSettingsTest, AnAddedSceneIsMergedRenumberedAndGivenBackOnUnload)
{
    active->AppendSceneLightmaps(1, Entries(2, 100));
    FillMap(active->GetPrecomputedLightingMap(), 50, 2);
    // Assigns the existing map records to scene 1, so that unloading the scene below can find and
    // remove them.
    active->GetPrecomputedLightingMap().ResetSceneRanges(1);
    LitRendererDouble* activeRenderer = MakeRenderer(1, 1);

    auto* added = Make<BakedLightingSettings>();
    added->SetLightmaps(Entries(3, 200));
    // The mode differs from the active one, which stays at 1. The merge goes ahead with a single
    // logged message naming the added mode.
    added->SetLightmapsMode(2);
    FillMap(added->GetPrecomputedLightingMap(), 60, 2);
    LightProbeData* probes = MakeProbesWithPositions();
    added->SetLightProbeData(probes);
    LitRendererDouble* addedRenderer = MakeRenderer(2, 1);
    WakeBuckets record(MemoryCategory::Default);
    record.Add(added);
    record.Add(addedRenderer);

    LogCapture log;
    OnSceneLoadedForBakedLighting(2, &record, kSceneLoadAdd);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, 0x200u);
    EXPECT_NE(log.Records()[0].message.find(GetLightmapsModeName(2)), std::string::npos);
    EXPECT_EQ(active->GetLightmapsMode(), 1);
    EXPECT_EQ(active->GetLightmaps().size(), 5u);
    // The active settings already hold 2 lightmaps and 2 atlases, so the added renderer goes from
    // 2 to 4 and from 1 to 3. Renderer 61 was record 1 of its map and becomes record 3 for the
    // same reason.
    EXPECT_EQ(addedRenderer->slots[0], 4);
    EXPECT_EQ(addedRenderer->slots[1], 3);
    EXPECT_EQ(active->GetPrecomputedLightingMap().systems.size(), 4u);
    EXPECT_EQ(active->GetPrecomputedLightingMap().FindRendererRecord(61), 3);
    EXPECT_EQ(active->GetLightProbeData(), probes);
    EXPECT_EQ(lighting.loaded, std::vector<int32_t>{2});

    // The first scene goes: the later lightmaps and atlases move down.
    OnSceneUnloadedForBakedLighting(1);
    EXPECT_EQ(lighting.refreshes, std::vector<std::string>{""});
    EXPECT_EQ(active->GetLightmaps().size(), 3u);
    // Removing scene 1 takes away 2 lightmaps and 2 atlases, so 4 goes back to 2 and 3 to 1. The
    // other renderer's lightmap index 1 lies below the shift start of 2 and is left as it is.
    EXPECT_EQ(addedRenderer->slots[0], 2);
    EXPECT_EQ(addedRenderer->slots[1], 1);
    EXPECT_EQ(activeRenderer->slots[0], 1);
    EXPECT_EQ(active->GetPrecomputedLightingMap().systems.size(), 2u);
}

TEST_F(BakedLightingSettingsTest, SettingsWithoutLightmapsOrSystemsMergeOnlyTheirProbeData)
{
    active->AppendSceneLightmaps(1, Entries(2, 100));
    auto* added = Make<BakedLightingSettings>();
    // The mode differs from the active one here too, but with no lightmaps or systems to merge
    // there is no message and no renderer moves.
    added->SetLightmapsMode(0);
    LightProbeData* probes = MakeProbesWithPositions();
    added->SetLightProbeData(probes);
    LitRendererDouble* addedRenderer = MakeRenderer(0, 0);
    WakeBuckets record(MemoryCategory::Default);
    record.Add(added);
    record.Add(addedRenderer);
    LogCapture log;
    MergeSceneBakedLighting(2, record);
    EXPECT_TRUE(log.Records().empty());
    EXPECT_EQ(addedRenderer->slots[0], 0);
    EXPECT_EQ(active->GetLightmaps().size(), 2u);
    EXPECT_EQ(active->GetLightProbeData(), probes);

    // Probe data without positions is not taken.
    auto* empty = Make<LightProbeData>();
    added->SetLightProbeData(empty);
    // The earlier probes stay in place, so a scene with empty probe data cannot wipe out those
    // already in use.
    MergeSceneBakedLighting(3, record);
    EXPECT_EQ(active->GetLightProbeData(), probes);
}

TEST_F(BakedLightingSettingsTest, ARefusedMergeLeavesTheAddedRenderersWithoutLightmaps)
{
    // 65530 + 4 is 65534, one more than the limit allows.
    active->AppendSceneLightmaps(1, Entries(65530));
    auto* added = Make<BakedLightingSettings>();
    added->SetLightmaps(Entries(4));
    LitRendererDouble* addedRenderer = MakeRenderer(2, 0xFFFF);
    // Starts with the same index as the added renderer but is not in the record, which shows that
    // the reset is confined to the scene whose merge was refused.
    LitRendererDouble* activeRenderer = MakeRenderer(2, 0xFFFF);
    WakeBuckets record(MemoryCategory::Default);
    record.Add(added);
    record.Add(addedRenderer);
    LogCapture log;
    MergeSceneBakedLighting(2, record);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_NE(log.Records()[0].message.find("65533"), std::string::npos);
    EXPECT_EQ(active->GetLightmaps().size(), 65530u);
    // Its old index 2 would now point at a lightmap of another scene, so the renderer is set to
    // have none.
    EXPECT_EQ(addedRenderer->slots[0], kNoLightmapIndex);
    EXPECT_EQ(activeRenderer->slots[0], 2);
    // Nothing to give back on unload.
    EXPECT_EQ(active->RemoveSceneLightmaps(2).start, -1);
}

TEST_F(BakedLightingSettingsTest, TheNewActiveSceneTakesTheOldScenesLightingThroughTheEventList)
{
    auto* oldSettings = Make<BakedLightingSettings>();
    auto* newSettings = Make<BakedLightingSettings>();
    oldSettings->AppendSceneLightmaps(1, Entries(2, 100));
    FillMap(oldSettings->GetPrecomputedLightingMap(), 70, 1);
    LightProbeData* probes = MakeProbesWithPositions();
    oldSettings->SetLightProbeData(probes);
    const AtlasTextureTriple triple = {{7, 8, 9}};
    oldSettings->SetAtlasTextures(&triple, 1);

    Scene* from = Scene::Create(1, "a", "", Hash128(), 0);
    Scene* to = Scene::Create(2, "b", "", Hash128(), 1);
    // A scene stores the ids of its own managers alone, so the table slot has to be reduced by the
    // number of global slots to give the index in this array.
    from->GetSceneManagerIds().ids[kBakedLightingSettingsSlot - kGlobalManagerSlotCount] = oldSettings->GetInstanceId();
    to->GetSceneManagerIds().ids[kBakedLightingSettingsSlot - kGlobalManagerSlotCount] = newSettings->GetInstanceId();
    // The call goes through the event list and not straight to the handler, so the test also fails
    // if the handler was not registered for this event.
    GetEventCallbackLists().lists[kActiveSceneChangedEventList].Invoke2(from, to);

    EXPECT_EQ(newSettings->GetLightProbeData(), probes);
    EXPECT_EQ(newSettings->GetLightmaps().size(), 2u);
    ASSERT_EQ(newSettings->GetLightmapRanges().size(), 1u);
    EXPECT_EQ(newSettings->GetLightmapRanges()[0].count, 2);
    EXPECT_EQ(newSettings->GetPrecomputedLightingMap().FindRendererRecord(70), 0);
    // The texture table moves along with the data: the lightmap pairs match the 2 entries, and the
    // atlas textures set on the old settings are there as well.
    EXPECT_EQ(newSettings->GetTextureTable().pairs.size(), 2u);
    ASSERT_EQ(newSettings->GetTextureTable().atlasTextures.size(), 1u);
    EXPECT_EQ(newSettings->GetTextureTable().atlasTextures[0].textures[1], 8);
    from->Release();
    to->Release();
}

// ---- decode values, mode names and the script setter --------------------------------------------

TEST_F(BakedLightingSettingsTest, DecodeValuesFollowTheColourSpaceAndTheFirstLightmap)
{
    // No settings manager: linear.
    const Vector4 linear = GetDefaultLightmapDecodeValues();
    EXPECT_EQ(linear.x, kLightmapDecodeRange);
    EXPECT_EQ(linear.y, kLightmapDecodeLinearExponent);
    EXPECT_EQ(linear.z, 0.0f);
    EXPECT_EQ(linear.w, 0.0f);

    // With no lightmap to ask, the values are those of kind 0.
    const Vector4 none = active->GetLightmapDecodeValues();
    const Vector4 kind0 = GetLightingSettingValue(0, nullptr);
    EXPECT_EQ(none.x, kind0.x);
    EXPECT_EQ(none.y, kind0.y);
    Texture2D* colour = MakeTexture(2, 2);
    // The usage mode of the first lightmap's colour texture picks the kind, so mode 3 must give
    // the values of kind 3.
    colour->SetUsageMode(3);
    active->SetLightmaps(Entries(1, colour->GetInstanceId()));
    const Vector4 kind3 = GetLightingSettingValue(3, nullptr);
    const Vector4 first = active->GetLightmapDecodeValues();
    EXPECT_EQ(first.x, kind3.x);
    EXPECT_EQ(first.y, kind3.y);
}

TEST_F(BakedLightingSettingsTest, ModeNamesAndTheScriptSetterRefuseValuesOutside0To2)
{
    // Values outside the range share one fallback name, which differs from the name of mode 2.
    EXPECT_STREQ(GetLightmapsModeName(3), GetLightmapsModeName(-1));
    EXPECT_STRNE(GetLightmapsModeName(2), GetLightmapsModeName(3));
    SetLightmapsModeFromScript(*active, 2);
    EXPECT_EQ(active->GetLightmapsMode(), 2);
    try
    {
        SetLightmapsModeFromScript(*active, 3);
        // Reached when the setter does not throw; without it a silently accepted value would skip
        // the catch block and its check.
        ADD_FAILURE() << "no exception";
    }
    catch (const ScriptRaise& raise)
    {
        EXPECT_STREQ(raise.className, kArgumentExceptionName);
    }
    // The refused value was rejected before anything was stored, so the mode is still the 2 set
    // above.
    EXPECT_EQ(active->GetLightmapsMode(), 2);
}

// ---- stored form ---------------------------------------------------------------------------------

TEST_F(BakedLightingSettingsTest, StoredFieldsRoundTripInBothByteOrdersAndTheReaderUnsharesFirst)
{
    active->SetLightmaps(Entries(2, 300));
    active->SetLightmapsMode(2);
    active->SetLightProbeDataId(77);
    active->SetUpdateShare(40);
    active->GetLightingParameters().factor3 = 0.5f;
    active->GetLightingParameters().mode = 1;
    FillMap(active->GetPrecomputedLightingMap(), 80, 2);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { active->Transfer(pass); });
    // Map (5 counts, 2 renderers, 2 systems, 2 atlases), probe reference, lightmaps,
    // mode, parameters (24 with padding), share.
    EXPECT_EQ(bytes.size(), 20u + 2 * 48 + 2 * 52 + 2 * 24 + 12 + 4 + 2 * 24 + 4 + 24 + 4);
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& pass) { active->Transfer(pass); });

    // The first round reads the plain bytes, and the second reads the mirrored ones with byte
    // swapping. Both must give the same object.
    for (int swapped = 0; swapped < 2; ++swapped)
    {
        auto* read = Make<BakedLightingSettings>();
        // Holding the table while the object is read forces the reading pass to copy it first. The
        // held table must still show the default mode 1 afterwards, although the stored mode is 2.
        LightmapTextureTable* reader = read->AcquireTextureTable();
        if (swapped)
            ReadWith<SwappedBinaryReader>(
                mirrored, [&](auto& pass) { read->Transfer(pass); }, kTransferSwapBytes);
        else
            ReadWith(bytes, [&](auto& pass) { read->Transfer(pass); });
        EXPECT_EQ(reader->lightmapsMode, 1) << swapped;
        reader->Release();
        EXPECT_EQ(read->GetLightmapsMode(), 2);
        ASSERT_EQ(read->GetLightmaps().size(), 2u);
        EXPECT_EQ(read->GetLightmaps()[1].colorTexture, 301);
        EXPECT_EQ(read->GetLightProbeDataId(), 77);
        EXPECT_EQ(read->GetUpdateShare(), 40);
        EXPECT_EQ(read->GetLightingParameters().factor3, 0.5f);
        EXPECT_EQ(read->GetLightingParameters().mode, 1);
        // The lookup by id has to work right after reading, without a call to RebuildRendererIndex
        // from here.
        EXPECT_EQ(read->GetPrecomputedLightingMap().FindRendererRecord(81), 1);
    }
}

TEST_F(BakedLightingSettingsTest, ModeOneWithoutFlagAIsStoredAsZeroAndAPendingConversionRunsOnAnyPass)
{
    LightingParameters p;
    p.mode = 1;
    p.flagA = false;
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { p.Transfer(pass, "p"); });
    LightingParameters read;
    // A value that is neither the stored 0 nor the default shape of the source, so a result of 0
    // must have come from the bytes.
    read.mode = 5;
    ReadWith(bytes, [&](auto& pass) { read.Transfer(pass, "p"); });
    EXPECT_EQ(read.mode, 0);
    EXPECT_FALSE(read.flagA);
    // Only the stored value is normalised; writing leaves the object itself at mode 1.
    EXPECT_EQ(p.mode, 1);

    // A word of 2 marks a conversion as pending, and 1 is its state when done. The conversion
    // turns flagA on and flagB off, so flagA is cleared first to make that change visible.
    active->GetTextureTable().conversionWord = 2;
    active->GetLightingParameters().flagA = false;
    // The bytes are not needed. The pass is run for its side effect, which shows that writing
    // triggers the conversion just as reading does.
    WriteWith([&](auto& pass) { active->Transfer(pass); });
    EXPECT_EQ(active->GetTextureTable().conversionWord, 1);
    EXPECT_TRUE(active->GetLightingParameters().flagA);
    EXPECT_FALSE(active->GetLightingParameters().flagB);
}

// Older stored forms: no lightmaps mode, and up to version 1 the former bool in the parameters.
struct FormerParameters
{
    // The factors and mode differ from the current defaults, so a test can tell a value that was
    // read from one that was left alone.
    float factors[4] = {2.0f, 2.0f, 2.0f, 2.0f};
    int32_t mode = 7;
    bool flagA = false, flagB = true, former = false;
};

// Writes the older layouts that the current class must still read. The version member picks the
// layout version, and the field names in the stream decide what the reader can match.
class FormerBakedLightingSettings : public PerSceneManager
{
    GANNET_CLASS(FormerBakedLightingSettings, PerSceneManager)
    GANNET_TRANSFER_ENTRIES()
public:
    using PerSceneManager::PerSceneManager;
    int16_t version = 1;
    FormerParameters parameters;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(version);
        if (pass.BeginComposite("m_LightingParameters", kLightingParametersTypeName, &parameters, 0))
        {
            // The composite has a version of its own: 1 goes with object versions up to 1, and 2
            // with later ones. The former bool is written in either case, but it affects the
            // expected mode just for version 1.
            pass.SetVersion(version <= 1 ? 1 : 2);
            for (float& f : parameters.factors)
                pass.TransferScalar(f, (&f == parameters.factors ? "m_Factor1" : "m_Unused"), kFloatTypeName, 0);
            pass.TransferScalar(parameters.mode, "m_Mode", kSInt32TypeName, 0);
            pass.TransferScalar(parameters.flagA, "m_FlagA", kBoolTypeName, 0);
            pass.TransferScalar(parameters.flagB, "m_FlagB", kBoolTypeName, 0);
            pass.TransferScalar(parameters.former, kLightingParametersFormerModeField, kBoolTypeName, 0);
            pass.Align();
            pass.EndComposite();
        }
    }
};
GANNET_DEFINE_TRANSFER_ENTRIES(FormerBakedLightingSettings)

TEST_F(BakedLightingSettingsTest, OlderVersionsUpgradeTheModeTheLightmapsModeAndTheFlags)
{
    RegisterClass<FormerBakedLightingSettings>({911, "FormerBakedLightingSettings"});
    struct Case
    {
        int16_t version;
        bool former;
        int32_t expectMode;
        int32_t expectLightmapsMode;
        bool expectFlagB;
    };
    // In version 1 the former bool replaces the stored mode 7: true gives 0 and false gives 1, and
    // the flags are converted as well. Version 3 keeps mode 7 and flagB but resets the lightmaps
    // mode to 1. Version 6 leaves the lightmaps mode at the 2 set before reading.
    const Case cases[] = {
        {1, true, 0, 1, false},
        {1, false, 1, 1, false},
        {3, false, 7, 1, true},
        {6, false, 7, 2, true},
    };
    for (const Case& c : cases)
    {
        FormerBakedLightingSettings older(MemoryCategory::Default, 0);
        older.version = c.version;
        older.parameters.former = c.former;
        auto* read = Make<BakedLightingSettings>();
        // The older form has no lightmaps mode, so starting from 2 separates an upgrade that sets
        // 1 from one that leaves the field untouched.
        read->SetLightmapsMode(2);
        ReadThroughLayoutTree(older, *read);
        const LightingParameters& p = read->GetLightingParameters();
        EXPECT_EQ(p.factor1, 2.0f) << c.version;
        EXPECT_EQ(p.factor2, 1.0f) << c.version;
        EXPECT_EQ(p.mode, c.expectMode) << c.version << c.former;
        EXPECT_EQ(read->GetLightmapsMode(), c.expectLightmapsMode) << c.version;
        // The flag is checked for version 1 alone, where the conversion must turn the stored false
        // into true.
        EXPECT_TRUE(p.flagA || c.version > 1) << c.version;
        EXPECT_EQ(p.flagB, c.expectFlagB) << c.version;
        EXPECT_EQ(read->GetTextureTable().conversionWord, 1);
    }
}

// Records the ids in the order they are visited and answers with id + 1000, so a replaced
// reference is easy to recognise.
class RecordingRemap : public ReferenceRemapFunction
{
public:
    std::vector<InstanceId> seen;
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id + 1000;
    }
};

TEST_F(BakedLightingSettingsTest, TheRemapperVisitsEveryReferenceAndUnsharesOnlyWhenWriting)
{
    DynamicArray<LightmapEntry> entries(MemoryCategory::Default);
    entries.PushBack(LightmapEntry{11, 12});
    active->SetLightmaps(entries);
    active->SetLightProbeDataId(5);
    FillMap(active->GetPrecomputedLightingMap(), 90, 1);
    LightmapTextureTable* reader = active->AcquireTextureTable();

    RecordingRemap remap;
    // With false as the second argument the remapper just looks: the ids reach the function, but
    // its answers are not stored.
    ReferenceRemapper looking(0, false);
    looking.SetFunction(&remap);
    active->TransferReferences(looking);
    // The order is the map's renderer, the probe data, then both textures of the lightmap.
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{90, 5, 11, 12}));
    // A pass that changes nothing must not copy the table, even though the reader shares it.
    EXPECT_EQ(&active->GetTextureTable(), reader);
    EXPECT_EQ(active->GetLightProbeDataId(), 5);

    ReferenceRemapper writing(0, true);
    writing.SetFunction(&remap);
    active->TransferReferences(writing);
    // Writing changes the lightmap references, so the settings have to leave the shared table to
    // the reader.
    EXPECT_NE(&active->GetTextureTable(), reader);
    EXPECT_EQ(active->GetLightProbeDataId(), 1005);
    EXPECT_EQ(active->GetLightmaps()[0].secondTexture, 1012);
    // The renderer is found under its new id 1090, so the lookup has followed the rewritten
    // record.
    EXPECT_EQ(active->GetPrecomputedLightingMap().FindRendererRecord(1090), 0);
    reader->Release();
}
} // namespace
