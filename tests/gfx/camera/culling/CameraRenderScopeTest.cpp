/*
 * Checks what a camera's render scope holds between Begin and End: visible lights, prepared data,
 * index arrays, an occlusion query and shadow records. Light settings are reference counted, so
 * most tests on them follow one count up as arrays and prepared copies take references, and down
 * again as these are released. A fake culling module stands in for the real one and notes the
 * handles given back to it, which shows what End released. The light array is also tested alone,
 * for its storage and for copies that share settings.
 */
#include "gfx/camera/culling/CameraRenderScope.h"

#include "FakeCullingModule.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightSettings.h"

#include <gtest/gtest.h>

namespace {

constexpr MemoryCategory kSettingsCategory = MemoryCategory(52);

// Append leaves the settings pointer to the caller, so the reference the array will later release
// has to be taken here first.
void AddLight(VisibleLightArray& lights, LightSettings* settings)
{
    settings->Retain();
    lights.Append().settings = settings;
}

// Keeps one reference of its own for the length of a test. The settings therefore survive the
// scopes, and a count of 1 means that everyone else has let go.
struct SettingsHolder
{
    SettingsHolder() : settings(LightSettings::Create(kSettingsCategory)) {}
    ~SettingsHolder() { settings->Release(); }
    LightSettings* settings;
};

} // namespace

TEST(CameraRenderScopeTest, ClosingAnUnculledScopeFreesOnlyEmptyArrays)
{
    FakeCullingModule module;
    CameraRenderScope scope;
    CameraRenderScope::Begin(scope);
    EXPECT_EQ(scope.replacementTag, -1);
    EXPECT_EQ(scope.culled, 0);
    EXPECT_EQ(scope.prepared, nullptr);
    CameraRenderScope::End(scope);
    EXPECT_TRUE(module.queriesReleased.empty());
    EXPECT_TRUE(module.shadowReleased.empty());
    // No index arrays were allocated, so their pointers have to be null after End as well.
    for (const IndexArray& array : scope.visible)
        EXPECT_EQ(array.indices, nullptr);
    EXPECT_TRUE(scope.cullFence.IsEmpty());
}

TEST(CameraRenderScopeTest, PreparedDataOutlivesTheScopeWhileReferenced)
{
    SettingsHolder light;
    CameraRenderScope scope;
    CameraRenderScope::Begin(scope);
    AddLight(scope.visibleLights, light.settings);
    PreparedRenderData* data = CameraRenderScope::GetPreparedRenderData(scope);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(CameraRenderScope::GetPreparedRenderData(scope), data) << "built once";
    EXPECT_EQ(data->GetRefCount(), 1);
    // One reference is the holder's, one the scope's light array's and one the prepared copy's.
    EXPECT_EQ(light.settings->GetRefCount(), 3) << "the copy holds its own reference";
    // The second reference keeps the data alive when End gives up the scope's own, and the count
    // goes from 2 back to 1.
    data->Retain();
    CameraRenderScope::End(scope);
    EXPECT_EQ(scope.prepared, nullptr);
    EXPECT_EQ(data->GetRefCount(), 1);
    EXPECT_EQ(light.settings->GetRefCount(), 2) << "the scope's reference went, the prepared copy's stays";
    // Drops the last reference. The prepared data goes and takes its light reference with it, so
    // only the holder's is left; data must not be used after this.
    ReleasePreparedRenderData(data);
    EXPECT_EQ(light.settings->GetRefCount(), 1) << "the last release deleted the prepared data";
}

namespace {

// The item tables the reflection probes would hand over: one cube and one card item.
void TwoItemTables(EnvironmentItemArrays& into)
{
    // Each table gets one entry with values that differ from table to table, so a copy that mixed
    // them up would be noticed.
    into.cubeBoxes.ResizeUninitialized(1);
    into.cubeBoxes[0] = AABB(Vector3(1, 2, 3), Vector3(4, 5, 6));
    into.cubeRecords.ResizeUninitialized(1);
    into.cubeRecords[0] = ProbeCubeRecord{17, Vector4{1, 0, 0, 0}, Vector3(1, 2, 3), 1.0f, 4};
    into.cardPlanes.ResizeUninitialized(1);
    into.cardPlanes[0] = ProbeCardPlane{Vector3(0, 1, 0), Vector3(0, 0, 1)};
    into.cardRecords.ResizeUninitialized(1);
    into.cardRecords[0] = ProbeCardRecord{Vector3(1, 0, 0), Vector3(0, 1, 0), 23, Vector4{2, 0, 0, 0}};
}

} // namespace

TEST(CameraRenderScopeTest, PreparedDataKeepsTheEnvironmentAndLightDataAsTheyStoodWhenMade)
{
    HiddenObjectHolder::Create();
    GetHiddenObjectHolder()->SetDefaultEnvironment(41, 0.5f);
    HiddenObjectHolder::SetItemSource(&TwoItemTables);
    SphericalHarmonics9 ambient;
    ambient.SetZero();
    ambient.m_Coefficients[0] = 0.75f;
    // The ambient lighting and the probe settings are global, so their old values are kept here
    // and put back at the end for the tests that follow.
    const SphericalHarmonics9 savedAmbient = GetSceneAmbientLighting().ambientHarmonics;
    const int32_t savedMode = GetBakedProbeSettings().probeMode;
    GetSceneAmbientLighting().ambientHarmonics = ambient;
    GetBakedProbeSettings().probeMode = 2;

    CameraRenderScope scope;
    CameraRenderScope::Begin(scope);
    // This first call takes the snapshot, so the holder, the item source and the lighting have to
    // be set up before it.
    PreparedRenderData* data = CameraRenderScope::GetPreparedRenderData(scope);
    ASSERT_NE(data, nullptr);
    // What the holder and the lighting said then, in the scope's category.
    const EnvironmentItemArrays& items = data->environment.items;
    EXPECT_EQ(data->environment.settings.defaultTexture, 41);
    EXPECT_EQ(data->environment.settings.defaultIntensity, 0.5f);
    ASSERT_EQ(items.cubeBoxes.size(), 1u);
    // The box was built with the extent (4, 5, 6), so y is 5.
    EXPECT_EQ(items.cubeBoxes[0].m_Extent.y, 5.0f);
    ASSERT_EQ(items.cubeRecords.size(), 1u);
    EXPECT_EQ(items.cubeRecords[0].textureId, 17);
    ASSERT_EQ(items.cardPlanes.size(), 1u);
    EXPECT_EQ(items.cardPlanes[0].normal.z, 1.0f);
    ASSERT_EQ(items.cardRecords.size(), 1u);
    EXPECT_EQ(items.cardRecords[0].textureId, 23);
    for (MemoryCategory category : {items.cubeBoxes.GetLabel(), items.cubeRecords.GetLabel(),
                                    items.cardPlanes.GetLabel(), items.cardRecords.GetLabel()})
        EXPECT_EQ(category, kCameraScopeCategory);
    EXPECT_EQ(data->lightData.ambient.m_Coefficients[0], 0.75f);
    EXPECT_EQ(data->lightData.probeMode, 2);

    // Later changes leave the made data as it was.
    GetHiddenObjectHolder()->SetDefaultEnvironment(0, 1.0f);
    HiddenObjectHolder::SetItemSource(nullptr);
    GetSceneAmbientLighting().ambientHarmonics.SetZero();
    // Asking again returns the same object and does not build a new one from the changed sources.
    EXPECT_EQ(CameraRenderScope::GetPreparedRenderData(scope), data);
    EXPECT_EQ(data->environment.settings.defaultTexture, 41);
    EXPECT_EQ(data->environment.items.cubeRecords.size(), 1u);
    EXPECT_EQ(data->lightData.ambient.m_Coefficients[0], 0.75f);
    CameraRenderScope::End(scope);

    // Without item source the snapshot has no items but the settings block.
    HiddenObjectSnapshot snapshot(kCameraScopeCategory);
    // Filled in advance, so the zero below shows that CopySnapshot empties old items and does not
    // merely add none.
    TwoItemTables(snapshot.items);
    GetHiddenObjectHolder()->CopySnapshot(snapshot);
    EXPECT_EQ(snapshot.items.cubeBoxes.size() + snapshot.items.cardRecords.size(), 0u);
    // This is the intensity set by the later SetDefaultEnvironment call, as the snapshot reads the
    // holder as it is now.
    EXPECT_EQ(snapshot.settings.defaultIntensity, 1.0f);
    GetSceneAmbientLighting().ambientHarmonics = savedAmbient;
    GetBakedProbeSettings().probeMode = savedMode;
    HiddenObjectHolder::Destroy();
}

TEST(CameraRenderScopeTest, StereoScopesReleaseEachEyesReferencesOnce)
{
    SettingsHolder light;
    CameraRenderScope eyes[2];
    for (CameraRenderScope& eye : eyes)
    {
        CameraRenderScope::Begin(eye);
        AddLight(eye.visibleLights, light.settings);
        CameraRenderScope::GetPreparedRenderData(eye);
    }
    // One reference for the holder and two for each eye, its array's and its prepared copy's: 1 +
    // 2 * 2 = 5. Each End then drops two, giving 3 and 1.
    EXPECT_EQ(light.settings->GetRefCount(), 5);
    CameraRenderScope::End(eyes[0]);
    EXPECT_EQ(light.settings->GetRefCount(), 3);
    CameraRenderScope::End(eyes[1]);
    EXPECT_EQ(light.settings->GetRefCount(), 1);
}

TEST(VisibleLightArrayTest, ReserveCopiesBorrowedStorageIntoAnOwnedBlock)
{
    VisibleLightRecord external[4] = {};
    external[0].shadowSlot = 7;
    external[1].shadowSlot = 8;
    VisibleLightArray lights;
    // The array borrows four records of stack memory and uses two of them.
    lights.entries.AssignExternal(external, 4);
    lights.entries.ResizeUninitialized(2);
    // Three would fit into the borrowed four, yet the array still has to move to memory of its
    // own. The size stays at 2 and the two records are carried over.
    ASSERT_TRUE(lights.Reserve(3));
    EXPECT_FALSE(lights.entries.IsBorrowed());
    EXPECT_NE(lights.entries.data(), external);
    EXPECT_GE(lights.entries.capacity(), 3u);
    ASSERT_EQ(lights.entries.size(), 2u);
    EXPECT_EQ(lights.entries[0].shadowSlot, 7);
    EXPECT_EQ(lights.entries[1].shadowSlot, 8);
}

TEST(VisibleLightArrayTest, CopySharedRaisesEveryReferenceAndReleaseAllFreesAtZero)
{
    SettingsHolder kept;
    LightSettings* dropped = LightSettings::Create(kSettingsCategory);
    VisibleLightArray source;
    AddLight(source, kept.settings);
    // Create's reference passes to the array without a Retain, so releasing the arrays is what
    // frees these settings.
    source.Append().settings = dropped; // the table's is the only reference
    source.hasMainLight = 1;
    source.localStart = 1;
    source.counts[ActiveLightTable::kFirstPoint] = 1;
    source.anyDirectionalShadows = 1;

    VisibleLightArray copy;
    VisibleLightArray::CopyShared(source, copy);
    EXPECT_EQ(copy.entries.size(), 2u);
    EXPECT_EQ(copy.hasMainLight, 1);
    EXPECT_EQ(copy.localStart, 1);
    EXPECT_EQ(copy.counts[ActiveLightTable::kFirstPoint], 1);
    EXPECT_EQ(copy.anyDirectionalShadows, 1);
    // The holder, the source and the copy each have one reference to kept; dropped has no holder,
    // so its count is one lower.
    EXPECT_EQ(kept.settings->GetRefCount(), 3);
    EXPECT_EQ(dropped->GetRefCount(), 2);

    // The copy keeps dropped alive with the count at 1. The pointer may be read until the copy is
    // released, but not after.
    source.ReleaseAll();
    EXPECT_EQ(source.entries.data(), nullptr);
    EXPECT_EQ(dropped->GetRefCount(), 1);
    copy.ReleaseAll(); // the last reference of dropped: destroyed and freed here
    EXPECT_EQ(kept.settings->GetRefCount(), 1);
}

TEST(CameraRenderScopeTest, VisibleIndexArraysAndTheOcclusionQuery)
{
    FakeCullingModule module;
    // The lists below ask for 10 entries in array 0 and the module reports 40, so the capacity of
    // that array tells which of the two sized it.
    module.entryCount = 40;
    int occlusionData = 0;
    RendererListDescriptor lists[kRendererListCount] = {{nullptr, nullptr, 10}, {nullptr, nullptr, 20},
                                                        {nullptr, nullptr, 0},  {nullptr, nullptr, 3},
                                                        {nullptr, nullptr, 4}};
    {
        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        // Set to something other than zero so that the checks below can see them being reset; this
        // happens even when there is no occlusion data and no query is started.
        scope.visibleLights.localStart = 2;
        scope.visibleLights.counts[3] = 5;
        PrepareOcclusionIndexArray(scope, nullptr);
        EXPECT_EQ(scope.occlusionQuery, 0u);
        EXPECT_EQ(scope.visibleLights.localStart, 0);
        EXPECT_EQ(scope.visibleLights.counts[3], 0);
        AllocateVisibleIndexArrays(scope, lists);
        const int32_t expected[kRendererListCount] = {10, 20, 0, 3, 4};
        for (int32_t i = 0; i < kRendererListCount; ++i)
        {
            EXPECT_EQ(scope.visible[i].capacity, expected[i]) << i;
            EXPECT_EQ(scope.visible[i].count, 0);
        }
        CameraRenderScope::End(scope);
        EXPECT_TRUE(module.queriesReleased.empty());
    }
    {
        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        PrepareOcclusionIndexArray(scope, &occlusionData);
        EXPECT_EQ(scope.occlusionQuery, FakeCullingModule::kQueryHandle);
        EXPECT_EQ(module.queryMode, 2);
        EXPECT_EQ(scope.visible[0].capacity, 40);
        // The module writes its results straight into array 0, so that array has to stay where it
        // is as long as the query exists.
        EXPECT_EQ(module.resultStorage, scope.visible[0].indices);
        int32_t* queryArray = scope.visible[0].indices;
        // Array 0 is left alone this time: a new one of 10 entries would take away the storage the
        // query points to.
        AllocateVisibleIndexArrays(scope, lists);
        EXPECT_EQ(scope.visible[0].indices, queryArray) << "the query keeps array 0";
        EXPECT_EQ(scope.visible[0].capacity, 40);
        CameraRenderScope::End(scope);
        EXPECT_EQ(module.queriesReleased, (std::vector<uint32_t>{FakeCullingModule::kQueryHandle}));
        EXPECT_EQ(module.releaseCategory, 2);
    }
}

TEST(CameraRenderScopeTest, EndReleasesShadowRecords)
{
    FakeCullingModule module;
    CameraRenderScope scope;
    CameraRenderScope::Begin(scope);
    ShadowCasterRecord record;
    // The record is initialised before any arrays are allocated into it.
    InitShadowCasterRecord(record);
    const int32_t counts[kRendererListCount] = {4, 0, 2, 0, 1};
    AllocateShadowIndexArrays(counts, record);
    record.moduleHandle = 9;
    // Pushed once its arrays and handle are filled in, since the scope's record is what End works
    // on. The test frees nothing itself.
    scope.shadowRecords.PushBack(record);
    EXPECT_EQ(scope.shadowRecords[0].casters[0].capacity, 4);
    // A count of zero allocates nothing and leaves the pointer null.
    EXPECT_EQ(scope.shadowRecords[0].casters[1].indices, nullptr);
    CameraRenderScope::End(scope);
    EXPECT_EQ(module.shadowReleased, (std::vector<uint32_t>{9}));
    EXPECT_TRUE(scope.shadowRecords.empty());
}
