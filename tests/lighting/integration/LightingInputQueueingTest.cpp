/*
 * Checks which systems LightingManager queues for an input rebuild when an object, a region of it
 * or everything is marked dirty, and which items BuildMetaPassItems makes from a system's records.
 * Both fixtures fill a PrecomputedLightingMap by hand and rebuild its renderer index last. The
 * queueing tests mark something, then read pendingInputRebuild through QueuedCells, which turns
 * identifiers back into grid cells and empties the queue for the next check. The item tests need
 * no manager and pass their own map in.
 */
#include "LightingSceneFixture.h"

#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/PrecomputedLightingMap.h"
#include "lighting/integration/LightingInputLighting.h"
#include "lighting/integration/PrecomputedLightingManager.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Identifiers differ in byte 0 alone, 0x60 for index 0 up to 0x66 for index 6, so a higher index
// also sorts later. The expected queue orders rest on that.
Hash128 QueueSystemId(uint32_t index)
{
    Hash128 id;
    for (int i = 0; i < 16; ++i)
        id.m_Bytes[i] = uint8_t(i == 0 ? 0x60 + index : 0x20 + i);
    return id;
}

constexpr InstanceId kTerrain = 700;
constexpr InstanceId kRenderer = 701;
constexpr InstanceId kUnlit = 702;
constexpr uint32_t kColumns = 3;
constexpr uint32_t kRows = 2;
// The terrain's cells are systems 0 to 5 (row-major); the renderer's system is 6.
constexpr uint32_t kRendererSystem = kColumns * kRows;

class LightingInputQueueingTest : public LightingSceneFixture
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
        PrecomputedLightingMap& map = settings->GetPrecomputedLightingMap();
        // The bound is inclusive: indices 0 to 5 are the terrain's cells and 6 is the lone
        // renderer, one record per system. kUnlit gets no record, which makes it the object
        // without a system.
        for (uint32_t i = 0; i <= kRendererSystem; ++i)
        {
            PrecomputedLightingSystemRecord system;
            system.firstRenderer = int32_t(i);
            system.rendererCount = 1;
            system.firstHash = QueueSystemId(i);
            map.systems.PushBack(system);
            PrecomputedLightingRendererRecord renderer;
            renderer.renderer = i == kRendererSystem ? kRenderer : kTerrain;
            renderer.systemIndex = int32_t(i);
            map.renderers.PushBack(renderer);
        }
        map.grids.PushBack(PrecomputedLightingGridRecord{0, kColumns, kRows});
        map.RebuildRendererIndex();
        manager = new LightingManager;
    }
    void TearDown() override
    {
        delete manager;
        SetManager(kBakedLightingSettingsSlot, nullptr);
        LightingSceneFixture::TearDown();
    }
    // The queued cells as (column, row), in queue order; the renderer's system as (-1, -1).
    std::vector<std::pair<int, int>> QueuedCells()
    {
        std::vector<std::pair<int, int>> cells;
        // System 4 reads back as column 4 % 3 = 1, row 4 / 3 = 1. An identifier queued twice would
        // be listed twice, so the comparisons also catch duplicates.
        for (uint32_t i = 0; i < manager->pendingInputRebuild.Size(); ++i)
            for (uint32_t s = 0; s <= kRendererSystem; ++s)
                if (manager->pendingInputRebuild.begin[i] == QueueSystemId(s))
                    cells.push_back(s == kRendererSystem ? std::pair{-1, -1}
                                                         : std::pair{int(s % kColumns), int(s / kColumns)});
        manager->pendingInputRebuild.Clear();
        return cells;
    }

    BakedLightingSettings* settings = nullptr;
    LightingManager* manager = nullptr;
};

TEST_F(LightingInputQueueingTest, AnObjectQueuesItsSystemOnceAndAnObjectWithoutOneQueuesNothing)
{
    EXPECT_TRUE(manager->MarkObjectInputDirty(kRenderer));
    // True says that the object has a system, not that the queue grew: the second mark answers the
    // same and adds no entry.
    EXPECT_TRUE(manager->MarkObjectInputDirty(kRenderer));
    EXPECT_EQ(QueuedCells(), (std::vector<std::pair<int, int>>{{-1, -1}}));
    EXPECT_FALSE(manager->MarkObjectInputDirty(kUnlit));
    EXPECT_EQ(manager->pendingInputRebuild.Size(), 0u);
}

TEST_F(LightingInputQueueingTest, ARegionQueuesTheGridCellsItTouches)
{
    using Cells = std::vector<std::pair<int, int>>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // In cell units, x from 0.4 to 0.8 is 1.2 to 2.4, so columns 1 and 2, and y from 0.1 to 0.2 is
    // 0.2 to 0.4, so row 0. A point at y 0.5 lands on exactly 1.0 and spans no row. Edges at 3.0e9
    // are beyond a 32-bit integer even before scaling and must still give the whole grid.
    struct Case
    {
        float x, y, width, height;
        Cells cells;
    };
    // Cells are 1/3 wide and 1/2 high; the queue keeps identifier order,
    // which here is the cells' row-major order.
    const Case cases[] = {
        {0.1f, 0.1f, 0.0f, 0.0f, {{0, 0}}},         // zero size inside a cell
        {0.5f, 0.5f, 0.0f, 0.0f, {}},               // zero size on a row boundary
        {0.4f, 0.1f, 0.4f, 0.1f, {{1, 0}, {2, 0}}}, // two columns
        {0.0f, 0.0f, 1.0f, 1.0f, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {-5.0f, 0.6f, 5.2f, 9.0f, {{0, 1}}}, // clamped to the grid
        {2.0f, 0.0f, 1.0f, 1.0f, {}},        // wholly outside
        {-3.0e9f, -3.0e9f, 6.0e9f, 6.0e9f, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {nan, 0.1f, 0.1f, 0.1f, {}},
        {0.1f, 0.1f, inf, 0.1f, {}},
        {0.1f, -inf, 0.1f, 0.1f, {}},
    };
    for (const Case& c : cases)
    {
        manager->MarkRegionInputDirty(kTerrain, c.x, c.y, c.width, c.height);
        EXPECT_EQ(QueuedCells(), c.cells) << c.x << ", " << c.y << ", " << c.width << " x " << c.height;
    }
}

TEST_F(LightingInputQueueingTest, ARegionOfAnObjectWithoutAGridQueuesTheObjectsSystem)
{
    // The rectangle plays no part without a grid: even this one of zero size queues the object's
    // system.
    manager->MarkRegionInputDirty(kRenderer, 0.9f, 0.9f, 0.0f, 0.0f);
    EXPECT_EQ(QueuedCells(), (std::vector<std::pair<int, int>>{{-1, -1}}));
    manager->MarkRegionInputDirty(kUnlit, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(manager->pendingInputRebuild.Size(), 0u);
}

TEST_F(LightingInputQueueingTest, EveryRegisteredSystemIsQueuedByMarkingAll)
{
    // Null systems will do here, as the queue holds identifiers. System 4 is entered before 1, yet
    // 1 is expected first.
    manager->systemById[QueueSystemId(4)] = nullptr;
    manager->systemById[QueueSystemId(1)] = nullptr;
    manager->MarkAllInputsDirty();
    EXPECT_EQ(QueuedCells(), (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}}));
    // The null entries leave the table before TearDown deletes the manager.
    manager->systemById.clear();
}
} // namespace

namespace
{
class MetaPassItemsTest : public LightingSceneFixture
{
protected:
    void RegisterMoreClasses() override
    {
        LightingSceneFixture::RegisterMoreClasses();
        RegisterBakedLightingSettingsClass();
    }
    // Systems 0 and 1: the terrain's grid of 2 x 1 cells; system 2: two
    // renderer records of objects that are no terrains.
    void Fill(InstanceId terrain)
    {
        const Vector4 scaleOffsets[4] = {
            {0.5f, 0.25f, 0.1f, 0.2f}, {0.5f, 0.25f, 0.6f, 0.2f}, {2, 3, 4, 5}, {6, 7, 8, 9}};
        const InstanceId objects[4] = {terrain, terrain, 801, 802};
        // System 2 covers records 2 and 3 (first 2, count 2); systems 0 and 1 have the one record
        // of their own index.
        for (uint32_t i = 0; i < 3; ++i)
        {
            PrecomputedLightingSystemRecord system;
            system.firstRenderer = int32_t(i);
            system.rendererCount = i == 2 ? 2 : 1;
            system.firstHash = QueueSystemId(i);
            map.systems.PushBack(system);
        }
        for (uint32_t i = 0; i < 4; ++i)
        {
            PrecomputedLightingRendererRecord record;
            record.renderer = objects[i];
            record.scaleOffset = scaleOffsets[i];
            record.systemIndex = int32_t(i < 2 ? i : 2);
            map.renderers.PushBack(record);
        }
        map.grids.PushBack(PrecomputedLightingGridRecord{0, 2, 1});
        map.RebuildRendererIndex();
    }

    PrecomputedLightingMap map;
};

TEST_F(MetaPassItemsTest, EachRecordGivesOneItemAndATerrainCellTakesItsPlaceInTheGrid)
{
    Terrain* terrain = Make<Terrain>();
    terrain->dynamicLightmapScaleOffset = Vector4(2.0f, 4.0f, 0.5f, 0.25f);
    Fill(terrain->GetInstanceId());
    DynamicArray<MetaPassItem> items(MemoryCategory::Temporary);

    BuildMetaPassItems(QueueSystemId(2), map, items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 801);
    EXPECT_EQ(items[0].lightmapScaleOffset, Vector4(2, 3, 4, 5));
    EXPECT_EQ(items[1].id, 802);
    EXPECT_EQ(items[1].lightmapScaleOffset, Vector4(6, 7, 8, 9));
    for (const MetaPassItem& item : items)
    {
        EXPECT_EQ(item.textureScale, Vector2(1, 1));
        EXPECT_EQ(item.textureOffset, Vector2(0, 0));
    }

    // The second cell: texture scale-offset (1/2, 1, 1/2, 0); the lightmap's
    // s = (0.5, 0.25, 0.6, 0.2) against the terrain's (2, 4, 0.5, 0.25).
    BuildMetaPassItems(QueueSystemId(1), map, items);
    // The list still held the two items of system 2, so a size of 1 shows that a call refills it
    // and does not append.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, terrain->GetInstanceId());
    // Each of the two columns spans 1/2 of the texture, and column 1 starts at 1/2. The single row
    // keeps scale 1 and offset 0.
    EXPECT_EQ(items[0].textureScale, Vector2(0.5f, 1.0f));
    EXPECT_EQ(items[0].textureOffset, Vector2(0.5f, 0.0f));
    // The terrain's transform applies first and the cell's s after it: x scale 0.5 * 2 = 1, x
    // offset 0.5 * 0.5 + 0.6 = 0.85, y offset 0.25 * 0.25 + 0.2 = 0.2625.
    EXPECT_EQ(items[0].lightmapScaleOffset,
              Vector4(0.5f * 2.0f, 4.0f * 0.25f, 0.5f * 0.5f + 0.6f, 0.25f * 0.25f + 0.2f));

    // An unknown system has no items; the list is emptied.
    BuildMetaPassItems(QueueSystemId(9), map, items);
    EXPECT_TRUE(items.empty());
}
} // namespace
