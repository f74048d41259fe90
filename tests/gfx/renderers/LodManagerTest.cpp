/*
 * Checks how the level-of-detail manager turns a selector's levels into group records, picks
 * levels by distance, fades between them and remembers the result for each camera. Tests of the
 * choice alone build a record by hand and pass it through Select, while the others register groups
 * and read the masks back through GetCameraLevels or SelectLevels. Bit n of a mask stands for
 * level n. Record 0 is a placeholder, so real groups start at index 1. Camera states depend on the
 * clock s_Now, which the tests move forward by hand, since a refresh within the minimum interval
 * keeps the old masks.
 */
#include "LodTestSupport.h"

#include <bit>
#include <cmath>

namespace
{

// The field holds either the bits of a float or one of the fade codes. The result is a band width
// only when no code is stored.
float FadeOf(const LodGroupRecord& record, int32_t level)
{
    return std::bit_cast<float>(record.levelFade[level]);
}

// A record of its own, for the level choice alone.
LodGroupRecord MakeRecord(std::initializer_list<float> distances, float size = 1.0f)
{
    LodGroupRecord record{};
    record.worldSize = size;
    for (float distance : distances)
    {
        record.levelDistance[record.levelCount++] = distance;
        // The cull distance is the largest level distance, so a hand-made record keeps the same
        // rule as a registered one.
        record.cullDistance = std::max(record.cullDistance, distance);
    }
    return record;
}

// The state a group carries from frame to frame: the levels shown, one bit each, and the blend
// between them.
struct Chosen
{
    uint8_t mask;
    float fade;
};

// Takes the earlier state by value and returns the new one, so a test can feed the result of one
// frame into the next. The default state is that of a group not shown before.
Chosen Select(const LodGroupRecord& record, float distance, uint32_t start = 0, float step = 0.0f,
              Chosen state = {0, 0.0f})
{
    // The start level is passed both as an index and as its bit; start 1 gives the bit 2.
    LodManager::SelectLevel(record, distance, start, 1u << start, step, state.mask, state.fade);
    return state;
}

using LodManagerTest = LodFixture;

TEST_F(LodManagerTest, GroupRecordsTakeTheSelectorsLevelsAndFades)
{
    LodManager& manager = *GetLodManager();
    LodSelector* selector = MakeSelector({0.5f, 0.25f, 0.1f});
    std::vector<LodLevel> levels = selector->GetLevels();
    for (LodLevel& level : levels)
        level.fadeTransitionWidth = 0.5f;
    selector->SetLevels(levels);

    // No fading: only the distances, the largest is the cull distance.
    const int32_t index = manager.RegisterGroup(selector, Vector3(1, 2, 3), 10.0f);
    ASSERT_EQ(index, 1);
    // The reference stays in use across the updates below, which rewrite this record in place.
    const LodGroupRecord& record = manager.GetGroup(index);
    EXPECT_EQ(record.levelCount, 3);
    // Distance is size over relative screen height: 10 / 0.5 = 20, 10 / 0.25 = 40 and 10 / 0.1 =
    // 100.
    EXPECT_FLOAT_EQ(record.levelDistance[0], 20.0f);
    EXPECT_FLOAT_EQ(record.levelDistance[1], 40.0f);
    EXPECT_FLOAT_EQ(record.levelDistance[2], 100.0f);
    EXPECT_FLOAT_EQ(record.cullDistance, 100.0f);
    EXPECT_EQ(record.levelFade[0] | record.levelFade[1] | record.levelFade[2], 0u);
    EXPECT_EQ(record.owner, selector);
    EXPECT_EQ(record.forcedMask, 0);

    // Cross-fade over distance: every level gets a band ending at its distance.
    selector->SetFadeMode(1);
    manager.UpdateGroup(index, selector, Vector3(1, 2, 3), 10.0f);
    // The stored value is the width of the band. With a transition width of 0.5 it starts halfway
    // between this level's height and the one before, which is 1 for the first level: 0.5 + 0.5 *
    // (1 - 0.5) = 0.75. The band runs from 10 / 0.75 = 13.33 to 20 and is 6.67 wide.
    EXPECT_NEAR(FadeOf(record, 0), 20.0f - 10.0f / 0.75f, 1e-4f);
    // The same rule gives 0.25 + 0.5 * (0.5 - 0.25) = 0.375 here and 0.1 + 0.5 * (0.25 - 0.1) =
    // 0.175 for the last level.
    EXPECT_NEAR(FadeOf(record, 1), 40.0f - 10.0f / 0.375f, 1e-4f);
    EXPECT_NEAR(FadeOf(record, 2), 100.0f - 10.0f / 0.175f, 1e-4f);

    // The in-level blend for all but the last level, which cross-fades.
    selector->SetFadeMode(2);
    manager.UpdateGroup(index, selector, Vector3(1, 2, 3), 10.0f);
    EXPECT_EQ(record.levelFade[0], kLodFadeInLevelBlend);
    EXPECT_EQ(record.levelFade[1], kLodFadeInLevelBlend);
    EXPECT_NEAR(FadeOf(record, 2), 100.0f - 10.0f / 0.175f, 1e-4f);

    // Animated: the first fading level and the later ones have their codes.
    selector->SetAnimateCrossFade(true);
    manager.UpdateGroup(index, selector, Vector3(1, 2, 3), 10.0f);
    EXPECT_EQ(record.levelFade[1], kLodFadeInLevelBlend);
    // The blended levels do not count as fading, so the last level is the first one that does and
    // gets the first code.
    EXPECT_EQ(record.levelFade[2], kLodFadeAnimatedFirst);
    selector->SetFadeMode(1);
    manager.UpdateGroup(index, selector, Vector3(1, 2, 3), 10.0f);
    EXPECT_EQ(record.levelFade[0], kLodFadeAnimatedFirst);
    EXPECT_EQ(record.levelFade[1], kLodFadeAnimatedLater);
    EXPECT_EQ(record.levelFade[2], kLodFadeAnimatedLater);

    // A model of no size never fades.
    manager.UpdateGroup(index, selector, Vector3(1, 2, 3), 0.0f);
    // The animation is still switched on here, so this also shows that size 0 clears the codes and
    // not just the band widths.
    EXPECT_EQ(record.levelFade[0] | record.levelFade[1] | record.levelFade[2], 0u);
    EXPECT_EQ(record.cullDistance, 0.0f);
}

TEST_F(LodManagerTest, EightOrMoreLevelsDropTheAnimationAndNeverWritePastTheRecord)
{
    LodManager& manager = *GetLodManager();
    // Eight fills the record exactly and nine goes one past it; both must end with eight levels
    // and the same cull distance.
    for (int32_t count : {8, 9})
    {
        std::vector<LodLevel> levels;
        levels.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i)
            levels[size_t(i)].screenRelativeHeight = 0.9f - 0.1f * float(i);
        LodSelector* selector = MakeSelector({});
        selector->SetLevels(levels);
        selector->SetFadeMode(1);
        selector->SetAnimateCrossFade(true);
        LogCapture log;
        const int32_t index = manager.RegisterGroup(selector, Vector3(0, 0, 0), 1.0f);
        const LodGroupRecord& record = manager.GetGroup(index);
        EXPECT_EQ(record.levelCount, 8) << count;
        // The heights fall from 0.9 in steps of 0.1, so the eighth is 0.2 and gives 1 / 0.2 = 5.
        // Counting the ninth, 0.1, would give 10.
        EXPECT_FLOAT_EQ(record.cullDistance, 1.0f / 0.2f) << "the ninth level takes no part";
        // Each registration logs a single message, with the selector as its context. The later
        // checks index this record, so a missing one must stop the test.
        ASSERT_EQ(LogCapture::Records().size(), 1u) << count;
        EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
        EXPECT_EQ(LogCapture::Records()[0].context, selector);
        EXPECT_NE(LogCapture::Records()[0].message.find('8'), std::string::npos);
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_NE(record.levelFade[i], kLodFadeAnimatedFirst);
    }
}

TEST_F(LodManagerTest, LevelsAreChosenByScaledDistance)
{
    const LodGroupRecord record = MakeRecord({10.0f, 20.0f});
    struct Case
    {
        float distance;
        uint32_t start;
        uint8_t mask;
    };
    // A level ends just before its distance: 9.99 still shows level 0 and 10 already shows level
    // 1. At 20, the last distance, nothing is shown.
    const Case cases[] = {
        {5.0f, 0, 1},  {9.99f, 0, 1}, {10.0f, 0, 2}, {19.0f, 0, 2},
        {20.0f, 0, 0}, {50.0f, 0, 0},
        // The finest level allowed: only level 1 is shown, then nothing.
        {1.0f, 1, 2},  {1.0f, 2, 0},
    };
    for (const Case& c : cases)
    {
        const Chosen chosen = Select(record, c.distance, c.start);
        EXPECT_EQ(chosen.mask, c.mask) << c.distance << " from " << c.start;
        EXPECT_EQ(chosen.fade, 0.0f);
    }
    // A forced level shows beyond the cull distance, without fading.
    LodGroupRecord forced = record;
    forced.forcedMask = 1;
    // The earlier state shows two levels in mid-fade, so the result proves that a forced mask
    // replaces both the mask and the fade.
    const Chosen chosen = Select(forced, 500.0f, 0, 0.0f, {3, 0.5f});
    EXPECT_EQ(chosen.mask, 1);
    EXPECT_EQ(chosen.fade, 0.0f);
}

TEST_F(LodManagerTest, DistanceBandsAndInLevelBlendsGiveTheirFades)
{
    LodGroupRecord record = MakeRecord({10.0f, 20.0f}, 2.0f);
    // A band 4 wide that ends at the switch distance of 10, so it begins at 6.
    record.levelFade[0] = std::bit_cast<uint32_t>(4.0f);
    // Inside the band before the switch: both levels, F from 1 down to 0.
    Chosen chosen = Select(record, 7.0f);
    EXPECT_EQ(chosen.mask, 3);
    // The fade is the part of the band still ahead: (10 - 7) / 4 = 0.75. At distance 5 the band
    // has not begun and level 0 stands alone.
    EXPECT_FLOAT_EQ(chosen.fade, 0.75f);
    chosen = Select(record, 5.0f);
    EXPECT_EQ(chosen.mask, 1);
    EXPECT_EQ(chosen.fade, 0.0f);

    record.levelFade[0] = kLodFadeInLevelBlend;
    record.levelFade[1] = kLodFadeInLevelBlend;
    chosen = Select(record, 6.0f);
    EXPECT_EQ(chosen.mask, 1);
    // For level 0 the blend runs from the world size, 2, to the switch at 10, so distance 6 gives
    // 4 / 8 = 0.5. Only one level is shown and the fade describes its own blend.
    EXPECT_FLOAT_EQ(chosen.fade, (6.0f - 2.0f) / (10.0f - 2.0f));
    chosen = Select(record, 15.0f);
    EXPECT_EQ(chosen.mask, 2);
    // Later levels start at the distance of the level before: (15 - 10) / (20 - 10) = 0.5.
    EXPECT_FLOAT_EQ(chosen.fade, 0.5f);
}

TEST_F(LodManagerTest, AnimatedCrossFadesStepOverTimeAndSnapWithoutTime)
{
    LodGroupRecord record = MakeRecord({10.0f, 20.0f});
    record.levelFade[0] = kLodFadeAnimatedFirst;
    record.levelFade[1] = kLodFadeAnimatedLater;
    // A fade of 1 s in 0.25 s frames, from level 0 to level 1.
    Chosen state{1, 0.0f};
    std::vector<float> fades;
    for (int frame = 0; frame < 5; ++frame)
    {
        // The state is fed back in, since the fade lives there. The first frame starts it at 1 and
        // shows both levels, and each later frame takes off 0.25. The fifth frame reaches 0 and
        // leaves level 1 alone.
        state = Select(record, 15.0f, 0, 0.25f, state);
        if (state.mask == 3)
            fades.push_back(state.fade);
    }
    EXPECT_EQ(fades, (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f}));
    EXPECT_EQ(state.mask, 2);
    EXPECT_EQ(state.fade, 0.0f);

    // Without time the switch is immediate.
    state = Select(record, 5.0f, 0, 0.0f, {2, 0.0f});
    EXPECT_EQ(state.mask, 1);
    // Beyond the cull distance an animated last level fades out to the bit past it.
    state = Select(record, 30.0f, 0, 0.5f, {2, 0.0f});
    // The record has two levels, so bit 2 stands for nothing to show. Level 1 and that bit make 2
    // + 4 = 6 while the last level fades out.
    EXPECT_EQ(state.mask, 6);
    EXPECT_EQ(state.fade, 1.0f);
    state = Select(record, 30.0f, 0, 0.0f, state);
    // With no time step the fade ends at once. Only the bit past the last level is left, so no
    // real level is drawn.
    EXPECT_EQ(state.mask, 4);
}

TEST_F(LodManagerTest, CamerasSeeGroupsThroughTheirOwnStates)
{
    LodManager& manager = *GetLodManager();
    LodSelector* selector = MakeSelector({0.5f, 0.25f});
    // Distances 2 and 4 in view units; a vertical view of 90 degrees is 2 units high.
    const int32_t near = manager.RegisterGroup(selector, Vector3(0, 0, 1), 1.0f);
    const int32_t far = manager.RegisterGroup(selector, Vector3(0, 0, 3), 1.0f);
    LodViewParameters view;
    view.fieldOfView = 90.0f;
    CameraLodLevels levels;
    manager.GetCameraLevels(levels, view, 101, 0.0f);
    // Two groups and the placeholder.
    ASSERT_EQ(levels.count, 3);
    EXPECT_EQ(levels.masks[near], 2) << "distance 2 is at the switch: the next level";
    EXPECT_EQ(levels.masks[far], 0) << "distance 6 is beyond the cull distance";

    // With lodScale 2 every level is kept up to twice the distance.
    manager.lodScale = 2.0f;
    // Moves the clock past the refresh interval, or the next call would return the masks it
    // already has.
    s_Now += 1.0;
    manager.GetCameraLevels(levels, view, 101, 0.0f);
    // The scale halves the distances to 1 and 3, which fall into level 0 and level 1.
    EXPECT_EQ(levels.masks[near], 1);
    EXPECT_EQ(levels.masks[far], 2);
    // Refreshed at most once per interval.
    manager.lodScale = 1.0f;
    s_Now += kLodMinimumRefreshInterval / 2;
    manager.GetCameraLevels(levels, view, 101, 0.0f);
    // With the scale back at 1 a fresh choice would give 2. The old mask shows that only half an
    // interval has passed.
    EXPECT_EQ(levels.masks[near], 1);
    // A forced group shows beyond its cull distance too.
    manager.SetForcedMask(far, 1);
    s_Now += 1.0;
    manager.GetCameraLevels(levels, view, 101, 0.0f);
    EXPECT_EQ(levels.masks[far], 1);
    manager.SetForcedMask(far, 0);

    // An orthographic view takes k as the distance of every group.
    view.orthographic = 1;
    view.orthographicSize = 0.5f;
    // The distance is 2 * 0.5 = 1 for both groups, below the first switch at 2, whatever their
    // depth. The new key 202 gets a state of its own, so camera 101 is not disturbed.
    manager.GetCameraLevels(levels, view, 202, 0.0f);
    EXPECT_EQ(levels.masks[near], 1);
    EXPECT_EQ(levels.masks[far], 1);
    EXPECT_EQ(manager.GetCameraStateCount(), 2);

    // Unused states go after the fade duration; a destroyed camera at once.
    s_Now += manager.fadeDuration * 0.9;
    // Using camera 202 here renews its state. After the next step it is 0.5 durations old, while
    // camera 101 is 0.9 + 0.5 = 1.4 durations old and is dropped.
    manager.GetCameraLevels(levels, view, 202, 0.0f);
    s_Now += manager.fadeDuration * 0.5;
    manager.DropStaleCameraStates();
    EXPECT_EQ(manager.FindCameraState(101), nullptr);
    ASSERT_NE(manager.FindCameraState(202), nullptr);
    manager.ForgetCamera(202);
    EXPECT_EQ(manager.GetCameraStateCount(), 0);
}

TEST_F(LodManagerTest, RemovingAGroupMovesTheLastOneAndItsCameraStates)
{
    LodManager& manager = *GetLodManager();
    LodSelector* owners[3] = {MakeSelector({0.5f}), MakeSelector({0.5f}), MakeSelector({0.5f})};
    for (LodSelector* owner : owners)
        manager.RegisterGroup(owner, Vector3(0, 0, 1), 1.0f);
    LodViewParameters view;
    CameraLodLevels levels;
    manager.GetCameraLevels(levels, view, 7, 0.0f);
    // Gives the last group a mask the others do not have, so it can be recognised after it moves.
    manager.SetForcedMask(3, 4);
    s_Now += 1.0;
    manager.GetCameraLevels(levels, view, 7, 0.0f);
    ASSERT_EQ(levels.masks[3], 4);

    // Group 3 takes the freed place 1. Its selector must learn the new index, and the stored
    // camera masks must move along, or the group would go on with another group's state.
    manager.RemoveGroup(1);
    EXPECT_EQ(manager.GetGroupCount(), 3);
    EXPECT_EQ(manager.GetGroup(1).owner, owners[2]);
    EXPECT_EQ(owners[2]->GetGroupIndex(), 1);
    const CameraLodState* state = manager.FindCameraState(7);
    ASSERT_EQ(state->masks.size(), 3u);
    EXPECT_EQ(state->masks[1], 4);

    // Index 0 is not a real group, so removing it changes nothing. Clear below also keeps the
    // placeholder and cuts the camera states down to it.
    manager.RemoveGroup(0);
    EXPECT_EQ(manager.GetGroupCount(), 3) << "the placeholder stays";
    manager.Clear();
    EXPECT_EQ(manager.GetGroupCount(), 1);
    EXPECT_EQ(manager.FindCameraState(7)->masks.size(), 1u);
}

TEST_F(LodManagerTest, ManagersAreCollectedByTheirIds)
{
    // Static so that the collector, a lambda without captures, can reach the manager. It is set
    // again on every run because it points at a local object.
    static LodManager* s_Terrain = nullptr;
    LodManager terrain(MemoryCategory::Default);
    s_Terrain = &terrain;
    EXPECT_EQ(GetLodManager()->GetId(), 0);
    EXPECT_EQ(terrain.GetId(), 1);
    SetTerrainLodManagerCollector([](LodCameraKey, LodManager** managers, int32_t count)
                                  {
                                      // The manager's id is its place in the array, so it is
                                      // checked against the count before the write.
                                      if (s_Terrain->GetId() < count)
                                          managers[s_Terrain->GetId()] = s_Terrain;
                                  });
    DynamicArray<LodManager*> managers(MemoryCategory::Default);
    CollectLodManagers(1, managers, false);
    ASSERT_EQ(managers.size(), 2u);
    EXPECT_EQ(managers[0], GetLodManager());
    EXPECT_EQ(managers[1], &terrain);
    CollectLodManagers(1, managers, true);
    // With the last argument true the terrain manager's place stays in the array but holds null,
    // so ids still work as indices.
    EXPECT_EQ(managers[1], nullptr);
    // The collector is global and leads to a manager that ends with this test, so it is
    // unregistered first.
    SetTerrainLodManagerCollector(nullptr);
    managers.Free();
}

TEST(LodFadeTest, RendererFadesFollowTheirLevelsInTheGroupsState)
{
    // The fade of a renderer depends on which levels it belongs to and on which the group shows. A
    // group fade of 0.4 between levels 1 and 2 gives a renderer of level 2 the rest, 1 - 0.4 =
    // 0.6. A fade of 0 is lifted to 1 / 255, and 0.5 becomes 127 / 255, just below the middle.
    struct Case
    {
        uint32_t levelMask, groupMask;
        float groupFade, expected;
    };
    const Case cases[] = {
        // One level shown: the in-level blend, negated; none near zero.
        {1, 1, 0.3f, -0.3f},
        {1, 1, 0.00001f, 0.0f},
        // Two levels: in both 0; the nearer level takes F, the farther 1 - F.
        {3, 3, 0.25f, 0.0f},
        {1, 3, 0.25f, 0.25f},
        {2, 3, 0.25f, 0.75f},
        {4, 6, 0.4f, 0.6f},
        // Limited near the ends and the middle.
        {1, 3, 0.0f, 1.0f / 255.0f},
        {2, 3, 0.0f, 254.0f / 255.0f},
        {1, 3, 0.5f, 127.0f / 255.0f},
        // More than two levels, or none.
        {1, 7, 0.5f, 0.0f},
        {1, 0, 0.5f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ComputeLodFade(c.levelMask, c.groupMask, c.groupFade), c.expected)
            << c.levelMask << " in " << c.groupMask << " at " << c.groupFade;
}

} // namespace

namespace
{

using LodManagerBatchTest = LodFixture;

TEST_F(LodManagerBatchTest, GroupsDecidedFourAtATimeMatchTheOneGroupChoice)
{
    LodManager& manager = *GetLodManager();
    LodSelector* selector = MakeSelector({0.5f, 0.25f});
    // Around the cull distance 4 of a 2-unit-high view: exactly at it, just
    // inside, beyond, near and far; and one forced group far away.
    const float zs[] = {2.0f, std::nextafter(2.0f, 0.0f), 2.5f, 0.4f, 1.2f, 50.0f, 1.9999f, 2.0001f, 0.0f, 300.0f, 1.0f};
    // Eleven groups take the indices 1 to 11 in the order of the array, so the value at array
    // place i belongs to group i + 1.
    for (float z : zs)
        manager.RegisterGroup(selector, Vector3(0, 0, z), 1.0f);
    // Group 10 is the one at depth 300, far past the cull distance, so only the forced mask can
    // make it visible.
    manager.SetForcedMask(10, 2);
    LodViewParameters view;
    view.fieldOfView = 90.0f;
    std::vector<uint8_t> masks(size_t(manager.GetGroupCount()));
    std::vector<float> fades(masks.size());
    manager.SelectLevels(view, 0.0f, masks.data(), fades.data());
    // The view factor, 2 * tan(45 degrees), comes to about 2, so depth 2 lands on the cull
    // distance of 4.
    const float k = 2.0f * std::tan(45.0f * float(M_PI / 180.0));
    // Starts at 1 because the placeholder in slot 0 has no selector and nothing to compare.
    for (int32_t g = 1; g < manager.GetGroupCount(); ++g)
    {
        const LodGroupRecord& record = manager.GetGroup(g);
        const float dz = record.worldReferencePoint.z;
        // Worked out in double and rounded to float once, at the end. Group 2 differs from group 1
        // by a single float step, so extra rounding on the way could put it on the wrong side of
        // the limit.
        const float distance = float(std::sqrt(double(dz) * dz * double(k) * double(k)));
        uint8_t mask = 0;
        float fade = 0.0f;
        LodManager::SelectLevel(record, distance, 0, 1, 0.0f, mask, fade);
        EXPECT_EQ(masks[size_t(g)], mask) << "group " << g << " at " << dz;
    }
    EXPECT_EQ(masks[1], 0) << "exactly at the cull distance";
    // One float step nearer than group 1 is already inside the cull distance, so the last level is
    // shown.
    EXPECT_EQ(masks[2], 2);
    EXPECT_EQ(masks[10], 2) << "forced";
}

} // namespace
