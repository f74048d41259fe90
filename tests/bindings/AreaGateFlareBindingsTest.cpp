/*
 * Calls the script-facing functions for visibility portals, flare sources and culling areas on
 * live scene objects and checks what arrives behind them. Portal calls are read back through a
 * recorder put in place of the culling hook, as index and flag pairs in call order. Flare setters
 * are checked through the source's registry entry, both before the source has one and while it is
 * registered. The hook and the recorded list outlive a test, so set-up empties the list and
 * tear-down removes the hook.
 */
#include "SceneValueClasses.h"

#include "scene/culling/CullingArea.h"
#include "scene/culling/CullingSetupHooks.h"
#include "scene/culling/VisibilityPortal.h"
#include "math/Quaternion.h"
#include "scene/effects/EffectsTestSupport.h"
#include "bindings/AreaGateFlareBindings.h"

#include <utility>
#include <vector>

namespace
{

// The hook lambda in SetUp captures nothing, so it reaches its list through this function instead
// of through a fixture member.
std::vector<std::pair<int32_t, bool>>& PassedStates()
{
    static std::vector<std::pair<int32_t, bool>> passed;
    return passed;
}

class AreaGateFlareBindingsTest : public EffectsFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // The base call has to stay: FlareSource and the other classes used here are not
        // registered below.
        EffectsFixture::RegisterMoreClasses();
        RegisterClass<CullingArea>({kCullingAreaClassId, "CullingArea"});
        RegisterClass<VisibilityPortal>({kVisibilityPortalClassId, "VisibilityPortal"});
    }
    void SetUp() override
    {
        EffectsFixture::SetUp();
        PassedStates().clear();
        GetCullingSetupHooks().setPortalOpen = [](int32_t index, bool open) { PassedStates().push_back({index, open}); };
    }
    void TearDown() override
    {
        // Removed before the base tears down, so nothing done there is recorded and the lambda
        // does not stay installed for later tests.
        GetCullingSetupHooks().setPortalOpen = nullptr;
        EffectsFixture::TearDown();
    }
    // Looks the entry up again on every call, so a test sees the latest values. A missing entry
    // fails the expectation and yields an empty record, which keeps the caller's comparison from
    // reading through null.
    static const FlareRecord& RecordOf(const FlareSource& source)
    {
        const FlareRecord* record = GetFlareRegistry()->GetRecord(source.GetRegistryIndex());
        EXPECT_NE(record, nullptr);
        static FlareRecord none;
        return record ? *record : none;
    }

    WrappedObjects scripts;
};

TEST_F(AreaGateFlareBindingsTest, ThePortalPassesItsFlagOnlyWhileItsEntityIsActive)
{
    Entity* entity = nullptr;
    auto* portal = MakeOnActiveEntity<VisibilityPortal>(&entity);
    ScriptObject* self = scripts.Wrap(portal);
    // Not in the culling data: only stored.
    VisibilityPortalSetOpen(self, 0);
    EXPECT_FALSE(portal->IsOpen());
    EXPECT_TRUE(PassedStates().empty());

    portal->SetPortalIndex(3);
    VisibilityPortalSetOpen(self, 0);
    entity->SetActive(false);
    // Drops whatever the calls above recorded, so that the exact comparison below sees the next
    // setter alone.
    PassedStates().clear();
    VisibilityPortalSetOpen(self, 0);
    // The flag just set is closed, yet {3, true} is passed: while its entity is inactive the
    // portal reports itself open.
    EXPECT_EQ(PassedStates(), (std::vector<std::pair<int32_t, bool>>{{3, true}}));
    entity->SetActive(true);
    // No setter ran in between. Activation itself passes the stored flag, which is closed.
    EXPECT_EQ(PassedStates().back(), (std::pair<int32_t, bool>{3, false}));
    VisibilityPortalSetOpen(self, 1);
    EXPECT_EQ(PassedStates().back(), (std::pair<int32_t, bool>{3, true}));

    // Without the culling module nothing is passed on.
    GetCullingSetupHooks().setPortalOpen = nullptr;
    PassedStates().clear();
    VisibilityPortalSetOpen(self, 0);
    EXPECT_TRUE(PassedStates().empty());
    EXPECT_FALSE(portal->IsOpen());
}

TEST_F(AreaGateFlareBindingsTest, AnUnregisteredSourceOnlyStoresAndItsEntryLaterCarriesTheValues)
{
    Entity* entity = MakeNode();
    TransformOf(entity)->SetLocalPosition(Vector3(4, 5, 6));
    auto* source = Make<FlareSource>();
    source->Reset();
    ScriptObject* self = scripts.Wrap(source);
    const Color color(0.5f, 0.25f, 1.0f, 1.0f);
    auto* definition = MakeLoose<FlareDefinition>();
    FlareSourceSetColor(self, &color);
    FlareSourceSetIntensity(self, 3.0f);
    FlareSourceSetNonOccludingLayers(self, 0x30);
    FlareSourceSetAsset(self, scripts.Wrap(definition));
    // An index of -1 means the source has no registry entry.
    EXPECT_EQ(source->GetRegistryIndex(), -1);
    EXPECT_TRUE(GetFlareRegistry()->GetRecords().empty());
    Color back;
    FlareSourceGetColor(self, &back);
    EXPECT_EQ(back, color);
    EXPECT_EQ(FlareSourceGetIntensity(self), 3.0f);

    entity->AddComponent(source);
    entity->Activate();
    // Stops the test on -1, because everything after this reads the entry.
    ASSERT_NE(source->GetRegistryIndex(), -1);
    const FlareRecord& record = RecordOf(*source);
    EXPECT_EQ(record.tint, color);
    EXPECT_EQ(record.intensity, 3.0f);
    EXPECT_EQ(record.nonOccludingLayers, 0x30u);
    EXPECT_EQ(record.definition, definition->GetInstanceId());
    ExpectNear(record.location, Vector3(4, 5, 6));

    // While registered every setter rewrites the entry.
    const Color red(1, 0, 0, 1);
    FlareSourceSetColor(self, &red);
    EXPECT_EQ(RecordOf(*source).tint, red);
    FlareSourceSetAsset(self, nullptr);
    // A cleared asset is held as instance id 0.
    EXPECT_EQ(RecordOf(*source).definition, 0);
}

TEST_F(AreaGateFlareBindingsTest, ADirectionalSourcesEntryHoldsItsForwardAxis)
{
    Entity* entity = MakeNode();
    TransformOf(entity)->SetLocalPosition(Vector3(4, 5, 6));
    // Turns +Z onto +X, so the forward axis is (1, 0, 0) and cannot be mistaken for the position
    // (4, 5, 6).
    TransformOf(entity)->SetLocalRotation(FromToRotation(Vector3(0, 0, 1), Vector3(1, 0, 0)));
    // Here the entity is active before the source is added, the reverse of the previous test.
    entity->Activate();
    auto* source = Make<FlareSource>();
    source->Reset();
    source->SetInfiniteDistance(true);
    entity->AddComponent(source);
    const Color color(0, 1, 0, 1);
    FlareSourceSetColor(scripts.Wrap(source), &color);
    ExpectNear(RecordOf(*source).location, Vector3(1, 0, 0));
    EXPECT_EQ(RecordOf(*source).tint, color);
}

TEST_F(AreaGateFlareBindingsTest, TheCullingAreaBoxCrossesAsItIs)
{
    auto* area = MakeLoose<CullingArea>();
    ScriptObject* self = scripts.Wrap(area);
    // The negative width is deliberate input: -4 must come back as -4, neither clamped nor made
    // positive.
    const Vector3 center(1, -2, 3), size(-4, 5, 0.5f);
    CullingAreaSetCenter(self, &center);
    CullingAreaSetSize(self, &size);
    Vector3 centerOut, sizeOut;
    CullingAreaGetCenter(self, &centerOut);
    CullingAreaGetSize(self, &sizeOut);
    EXPECT_EQ(centerOut, center);
    EXPECT_EQ(sizeOut, size);
    // The raised text is the exception name, a colon and an empty message.
    EXPECT_EQ(WrappedObjects::Raised([&] { CullingAreaGetSize(nullptr, &sizeOut); }),
              std::string(kNullReferenceRaise) + ": ");
}

} // namespace
