/*
 * Checks how lighting code finds scene objects and makes its output textures. Look-ups go from an
 * instance id to an object of one exact class, and gathering walks the light list with a bake mode
 * mask and an include-all switch. The texture test creates one texture of each kind from 0 to 7
 * and reads back its settings and pixels. The tests share the fixture's object system and light
 * list, so the order in which lights are made decides the order expected.
 */
#include "LightingSceneFixture.h"

#include "lighting/integration/LightingSceneQueries.h"

#include <vector>

namespace
{

class LightingSceneQueriesTest : public LightingSceneFixture
{
protected:
    // A light of the type and bake mode, listed whatever its state.
    Light* ListedLight(int32_t type, int32_t bakeMode, Entity** entityOut = nullptr)
    {
        Light* light = MakeLight(type, Vector3(), entityOut);
        light->GetSettings().bakeMode = bakeMode;
        return light;
    }
    // Copies the gathered array into a vector so results compare with ==, and hands out the
    // returned count separately so that both can be checked.
    std::vector<Light*> Gather(int32_t mask, bool includeAll, int32_t* count = nullptr)
    {
        DynamicArray<Light*> lights(MemoryCategory::Default);
        const int32_t appended = GatherLights(lights, mask, includeAll);
        if (count)
            *count = appended;
        return std::vector<Light*>(lights.begin(), lights.end());
    }
};

TEST_F(LightingSceneQueriesTest, LookUpsAnswerOnlyLiveObjectsOfExactlyTheirClass)
{
    Light* light = MakeLoose<Light>();
    auto* subLight = MakeLoose<SubclassedLight>();
    auto* renderer = MakeLoose<RigidMeshRenderer>();
    auto* subRenderer = MakeLoose<SubclassedRigidMeshRenderer>();
    auto* terrain = MakeLoose<Terrain>();
    auto* subTerrain = MakeLoose<SubclassedTerrain>();

    EXPECT_EQ(FindLightById(light->GetInstanceId()), light);
    EXPECT_EQ(FindRigidMeshRendererById(renderer->GetInstanceId()), renderer);
    EXPECT_EQ(FindTerrainById(terrain->GetInstanceId()), terrain);
    // A subclass instance is not the class.
    EXPECT_EQ(FindLightById(subLight->GetInstanceId()), nullptr);
    EXPECT_EQ(FindRigidMeshRendererById(subRenderer->GetInstanceId()), nullptr);
    EXPECT_EQ(FindTerrainById(subTerrain->GetInstanceId()), nullptr);
    // Another class under the id, and ids of nothing in memory: a stored id
    // is not loaded.
    EXPECT_EQ(FindLightById(terrain->GetInstanceId()), nullptr);
    EXPECT_EQ(FindTerrainById(renderer->GetInstanceId()), nullptr);
    // Zero, a positive id and a negative id, none of which belongs to an object made here.
    for (InstanceId absent : {InstanceId(0), InstanceId(12345), InstanceId(-999999)})
    {
        EXPECT_EQ(FindLightById(absent), nullptr);
        EXPECT_EQ(FindRigidMeshRendererById(absent), nullptr);
        EXPECT_EQ(FindTerrainById(absent), nullptr);
    }
    // Without the id-to-object map, nothing.
    const InstanceId id = light->GetInstanceId();
    // Takes the object system away in the middle of the test. The id was copied beforehand because
    // the light must not be touched afterwards, and the set-up below gives the framework's own
    // tear-down something to take apart.
    TearDown();
    EXPECT_EQ(FindLightById(id), nullptr);
    SetUp();
}

// Two results differ from a plain mask test. The light with bake mode 0 passes every mask, even 0,
// and the area light set to baked is gathered under the mixed bit: the baked mask gives {baked,
// none}, the mixed mask {none, mixed, area}.
TEST_F(LightingSceneQueriesTest, GatheringKeepsListOrderAndLightsWhoseModeFitsTheMask)
{
    LogCapture log;
    Light* baked = ListedLight(kLightPoint, kLightBakeBaked);
    Light* none = ListedLight(kLightSpot, 0);
    Light* mixed = ListedLight(kLightPoint, kLightBakeMixed);
    Light* area = ListedLight(kLightArea, kLightBakeBaked);
    Light* realtime = ListedLight(kLightDirectional, kLightBakeRealtime);

    struct Case
    {
        int32_t mask;
        bool includeAll;
        std::vector<Light*> expected;
    };
    const Case cases[] = {
        {kLightBakeBaked, false, {baked, none}},
        {kLightBakeMixed, false, {none, mixed, area}},
        {kLightBakeMixed | kLightBakeRealtime, false, {none, mixed, area, realtime}},
        {0, false, {none}},
        {0, true, {baked, none, mixed, area, realtime}},
    };
    for (const Case& c : cases)
    {
        // Starts at a value no gathering returns, so a count left unset shows up.
        int32_t count = -1;
        EXPECT_EQ(Gather(c.mask, c.includeAll, &count), c.expected) << c.mask << " " << c.includeAll;
        EXPECT_EQ(count, int32_t(c.expected.size()));
    }
    DynamicArray<Light*> inMask(MemoryCategory::Default);
    // The result counts what this call appended, not what the array holds: the second call returns
    // 2 again while the array grows to 4.
    EXPECT_EQ(GatherLightsInMask(inMask, kLightBakeBaked), 2);
    // Appended after what the array holds.
    EXPECT_EQ(GatherLightsInMask(inMask, kLightBakeBaked), 2);
    EXPECT_EQ(std::vector<Light*>(inMask.begin(), inMask.end()), (std::vector<Light*>{baked, none, baked, none}));
}

TEST_F(LightingSceneQueriesTest, DisabledInactiveAndAssetLightsAreNeverGathered)
{
    Light* kept = ListedLight(kLightPoint, kLightBakeBaked);
    Light* disabled = ListedLight(kLightPoint, kLightBakeBaked);
    Entity* inactiveEntity = nullptr;
    Light* inactive = ListedLight(kLightPoint, kLightBakeBaked, &inactiveEntity);
    Light* asset = ListedLight(kLightPoint, kLightBakeBaked);
    // Disabling and deactivating take a light off the list; put them back so
    // that the gathering's own checks are what leaves them out.
    disabled->SetEnabled(false);
    inactiveEntity->Deactivate(0);
    // A persistent light stays on the list, so unlike the other two it needs no appending. The
    // list then holds four: kept, asset, disabled and inactive.
    asset->SetPersistent(true);
    LightList::Append(GetLightList(), disabled);
    LightList::Append(GetLightList(), inactive);
    ASSERT_EQ(ListedLights().size(), 4u);
    // Include-all lifts only the mask test; these three lights stay out either way.
    for (bool includeAll : {false, true})
        EXPECT_EQ(Gather(kLightBakeBaked, includeAll), std::vector<Light*>{kept}) << includeAll;
    asset->SetPersistent(false);
}

TEST_F(LightingSceneQueriesTest, LightingTexturesStartBlackWithTheSettingsOfTheirKind)
{
    for (int32_t kind = 0; kind <= 7; ++kind)
    {
        SCOPED_TRACE(kind);
        Texture2D* texture = CreateTextureInCode(5, 3, kind, "lighting output");
        ASSERT_NE(texture, nullptr);
        // The texture was not made through MakeLoose, so it is entered by hand in the fixture's
        // list and id map. This comes before the checks, so a failing one still leaves it tracked.
        m_Loose.push_back(texture);
        m_LooseIds[texture] = texture->GetInstanceId();
        EXPECT_LT(texture->GetInstanceId(), 0);
        EXPECT_EQ(FindLiveObject(texture->GetInstanceId()), texture);
        EXPECT_EQ(texture->GetMemoryCategory(), kLightingTextureCategory);
        EXPECT_EQ(texture->GetVisibilityFlags(), kLightingTextureVisibility);
        EXPECT_STREQ(texture->GetName(), "lighting output");
        EXPECT_EQ(texture->GetDataWidth(), 5);
        EXPECT_EQ(texture->GetDataHeight(), 3);
        EXPECT_EQ(texture->GetTextureFormat(), kTexFormatR8G8B8A8);
        EXPECT_EQ(texture->GetMipLevelCount(), 1);
        EXPECT_TRUE(texture->IsUploaded());
        EXPECT_TRUE(texture->IsReadable());
        // Kinds 2 and 3 are linear, with usage mode 2 and colour space 0; the others have 0 and 1.
        // Point filtering is a separate choice: kind 2 is both linear and point filtered, while
        // kind 3 is linear with the default filter.
        const bool linear = kind == 2 || kind == 3;
        EXPECT_EQ(texture->GetUsageMode(), linear ? 2 : 0);
        EXPECT_EQ(texture->GetColorSpace(), linear ? 0 : 1);
        const bool point = kind == 0 || kind == 1 || kind == 2 || kind == 7;
        EXPECT_EQ(texture->GetSamplerSettings().filterMode, point ? 0 : SamplerSettings().filterMode);
        EXPECT_EQ(texture->GetPixelStorage()->GetReferenceCount(), 1);
        const TexturePixelStorage& storage = *texture->GetPixelStorage();
        // A 5 by 3 image at four bytes a texel needs 60 bytes. The loop covers the whole storage,
        // so alpha and any bytes past the image must be zero as well.
        ASSERT_GE(storage.bytes.size(), 5u * 3u * 4u);
        for (uint32_t i = 0; i < storage.bytes.size(); ++i)
            ASSERT_EQ(storage.bytes[i], 0) << i;
    }
}

} // namespace
