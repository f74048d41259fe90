/*
 * Checks that applying a quality level writes its scale and level limit to the global LOD manager,
 * and that the level floor counts only while the world runs.
 */
#include "LodTestSupport.h"

#include "app/quality/QualityLevels.h"
#include "object/ManagerTable.h"

namespace
{

using QualityLodTest = LodFixture;

TEST_F(QualityLodTest, TheCurrentLevelSetsTheScaleAndTheLimitOfTheGlobalManager)
{
    QualityLevels levels(MemoryCategory::Default, 0);
    levels.Reset();
    levels.GetLevels()[5].lodScale = 2.5f;
    levels.GetLevels()[5].lodLevelLimit = 1;
    levels.SetLodLevelFloor(3);
    LodManager& manager = *GetLodManager();
    levels.ApplyCurrentLevel(-1, false);
    EXPECT_EQ(manager.lodScale, 2.5f);
    EXPECT_EQ(manager.maxLevel, 1);
    // While the world runs the floor wins.
    SetWorldRunning(true);
    // The level still asks for a limit of 1, so a result of 3 can only come from the floor.
    levels.ApplyCurrentLevel(-1, false);
    SetWorldRunning(false);
    EXPECT_EQ(manager.maxLevel, 3);
    levels.SetLodScale(0.5f);
    EXPECT_EQ(manager.lodScale, 0.5f);
}

} // namespace
