/*
 * Checks where the debug view's selection lands after stepping by entry, stepping by system,
 * enabling and disabling. Each test writes object and system records into the precomputed lighting
 * map with Fill, sets up the view and calls the stepping functions. Those receive only the view,
 * so the list reaches them through the settings object that SetUp places in the manager slot.
 * Selections carry over from call to call within a test, which makes the order of the calls part
 * of the expectation.
 */
#include "../integration/LightingSceneFixture.h"

#include "gfx/lighting/BakedLightingSettings.h"
#include "lighting/debug/LightingDebugStepping.h"

#include <vector>

namespace
{

class LightingDebugSteppingTest : public LightingSceneFixture
{
protected:
    void RegisterMoreClasses() override
    {
        LightingSceneFixture::RegisterMoreClasses();
        RegisterBakedLightingSettingsClass();
    }
    void SetUp() override
    {
        LightingSceneFixture::SetUp();
        settings = Make<BakedLightingSettings>();
        SetManager(kBakedLightingSettingsSlot, settings);
    }
    void TearDown() override
    {
        // Emptied before the base class tears down, so the slot does not refer to the settings
        // during that cleanup.
        SetManager(kBakedLightingSettingsSlot, nullptr);
        LightingSceneFixture::TearDown();
    }
    static Hash128 Id(uint8_t seed)
    {
        Hash128 id{};
        // Only the first byte differs, so Id(0) equals an empty Hash128; the tests use seeds from
        // 1 up to keep real systems apart from a cleared id.
        id.m_Bytes[0] = seed;
        return id;
    }
    // One object record per (object, system seed); each new seed gets a
    // lighting record whose back index is its first object record.
    void Fill(const std::vector<std::pair<InstanceId, uint8_t>>& records)
    {
        // Records are appended to what the map already holds. Objects a, b and c with seeds 1, 1
        // and 2 give two systems, with firstRenderer 0 and 2, and the system indices 0, 0 and 1.
        PrecomputedLightingMap& map = settings->GetPrecomputedLightingMap();
        for (const auto& [object, seed] : records)
        {
            int32_t system = -1;
            for (uint32_t s = 0; s < map.systems.size(); ++s)
                if (map.systems[s].firstHash == Id(seed))
                    system = int32_t(s);
            if (system < 0)
            {
                PrecomputedLightingSystemRecord record;
                // The object record is appended further down, so the current size is the index it
                // is about to get.
                record.firstRenderer = int32_t(map.renderers.size());
                record.firstHash = Id(seed);
                map.systems.PushBack(record);
                system = int32_t(map.systems.size() - 1);
            }
            PrecomputedLightingRendererRecord record;
            record.renderer = object;
            record.systemIndex = system;
            map.renderers.PushBack(record);
        }
        // Has to follow the last append, so that the index covers the new records too.
        map.RebuildRendererIndex();
    }
    std::vector<InstanceId> Renderers(int count)
    {
        std::vector<InstanceId> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(MakeLoose<RigidMeshRenderer>()->GetInstanceId());
        return ids;
    }

    BakedLightingSettings* settings = nullptr;
    LightingDebugView view;
};

TEST_F(LightingDebugSteppingTest, SteppingByEntriesWrapsOnceAndKeepsTheDeltasSign)
{
    const std::vector<InstanceId> ids = Renderers(5);
    // One system per object, so entry i carries seed i + 1, which the id check in the loop relies
    // on.
    Fill({{ids[0], 1}, {ids[1], 2}, {ids[2], 3}, {ids[3], 4}, {ids[4], 5}});
    struct Case
    {
        int32_t from;
        int32_t delta;
        int32_t to;
    };
    // The target is from + delta modulo 5, never negative: 3 + 7 = 10 gives 0, and 1 - 12 = -11
    // gives 4, where the C++ remainder alone would be -1.
    for (const Case c : {Case{0, -1, 4}, Case{3, 7, 0}, Case{2, 0, 2}, Case{4, 1, 0}, Case{1, -12, 4}, Case{0, 5, 0}})
    {
        view.currentIndex = c.from;
        lighting_debug_view::SelectRelative(view, c.delta);
        EXPECT_EQ(view.currentIndex, c.to) << c.from << " by " << c.delta;
        EXPECT_EQ(view.selectedObject, ids[size_t(c.to)]);
        EXPECT_EQ(view.systemId, Id(uint8_t(c.to + 1)));
    }
}

TEST_F(LightingDebugSteppingTest, SteppingBySystemCountsOnlyEntriesOfAnotherSystem)
{
    const std::vector<InstanceId> ids = Renderers(6);
    Fill({{ids[0], 1}, {ids[1], 1}, {ids[2], 2}, {ids[3], 2}, {ids[4], 3}, {ids[5], 1}});
    view.currentIndex = 0;
    // Set along with the index, so that the view starts as if entry 0 of system 1 had been
    // selected.
    view.systemId = Id(1);
    // Entry 1 shares system 1 and is not counted, so a single step reaches entry 2.
    lighting_debug_view::SelectNextSystem(view, 1);
    EXPECT_EQ(view.currentIndex, 2);
    lighting_debug_view::SelectNextSystem(view, 2);
    EXPECT_EQ(view.currentIndex, 5) << "system 3 at 4, then system 1 at 5";
    EXPECT_EQ(view.systemId, Id(1));
    // The entry just before 5 already belongs to another system, so one step back is enough.
    lighting_debug_view::SelectNextSystem(view, -1);
    EXPECT_EQ(view.currentIndex, 4);
    EXPECT_EQ(view.selectedObject, ids[4]);
}

TEST_F(LightingDebugSteppingTest, OneSharedSystemOrAnEmptyListLeavesTheSelection)
{
    // The map is still empty here; the values match no entry, so any write to the index or the
    // object would show.
    view.currentIndex = 1;
    view.systemId = Id(9);
    view.selectedObject = 77;
    lighting_debug_view::SelectRelative(view, 1);
    lighting_debug_view::SelectNextSystem(view, 1);
    EXPECT_EQ(view.currentIndex, 1);
    EXPECT_EQ(view.selectedObject, 77);

    const std::vector<InstanceId> ids = Renderers(3);
    Fill({{ids[0], 4}, {ids[1], 4}, {ids[2], 4}});
    view.systemId = Id(4);
    view.selectedObject = ids[1];
    // No entry has another system, so the search has to end by itself in both directions and leave
    // the place as it was.
    lighting_debug_view::SelectNextSystem(view, 1);
    lighting_debug_view::SelectNextSystem(view, -3);
    EXPECT_EQ(view.currentIndex, 1);
    EXPECT_EQ(view.selectedObject, ids[1]);
}

TEST_F(LightingDebugSteppingTest, ATerrainGivesOneEntryAndAnUnknownIdSelectsNoObject)
{
    const InstanceId terrain = MakeLoose<Terrain>()->GetInstanceId();
    const std::vector<InstanceId> ids = Renderers(1);
    // Five records become three entries: the terrain's three collapse into one that keeps its
    // first system, 2, and the object id 0 gives an entry without an object.
    Fill({{ids[0], 1}, {terrain, 2}, {terrain, 3}, {terrain, 4}, {0, 5}});
    DynamicArray<LightingDebugEntry> entries{kLightingDebugViewCategory};
    BuildLightingDebugEntries(entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].object->GetInstanceId(), terrain);
    EXPECT_EQ(entries[1].systemId, Id(2));
    EXPECT_EQ(entries[2].object, nullptr);
    EXPECT_EQ(entries[2].systemId, Id(5));

    view.currentIndex = 1;
    lighting_debug_view::SelectRelative(view, 1);
    // Entry 2 has no object, yet the step still takes over its system id.
    EXPECT_EQ(view.selectedObject, 0);
    EXPECT_EQ(view.systemId, Id(5));
}

TEST_F(LightingDebugSteppingTest, EnablingSelectsTheFirstEntryAndAChangeDropsTheSelection)
{
    const std::vector<InstanceId> ids = Renderers(3);
    Fill({{ids[0], 1}, {ids[1], 2}, {ids[2], 3}});
    // Starts away from the expected values, so that the resets made by enabling can be seen.
    view.currentIndex = 2;
    view.cachedKey = Id(8);
    lighting_debug_view::SetEnabled(view, true);
    EXPECT_TRUE(view.enabled);
    EXPECT_EQ(view.currentIndex, 0);
    EXPECT_EQ(view.selectedObject, ids[0]);
    EXPECT_EQ(view.cachedKey, Hash128{});
    EXPECT_GT(view.nextStepTime, 0.0);

    // Enabling again keeps the place; disabling drops it.
    lighting_debug_view::SelectRelative(view, 2);
    lighting_debug_view::SetEnabled(view, true);
    EXPECT_EQ(view.currentIndex, 2);
    lighting_debug_view::SetEnabled(view, false);
    EXPECT_FALSE(view.enabled);
    EXPECT_EQ(view.currentIndex, 0);
    EXPECT_EQ(view.selectedObject, 0);
    EXPECT_EQ(view.systemId, Hash128{});
}

} // namespace
