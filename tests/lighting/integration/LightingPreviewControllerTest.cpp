/*
 * Checks how the preview controller moves through a list of entries, compares their keys and
 * switches on and off. A derived class supplies the list, a fixed clock and a counter for
 * destroyed objects, so results depend on neither real time nor a scene.
 */
#include "lighting/integration/LightingPreviewController.h"

#include <gtest/gtest.h>

namespace
{

// Entries with references 1..n; keys chosen by the test.
class ListedController : public LightingPreviewController
{
public:
    std::vector<Entry> entries;
    int destroyed = 0;
    double now = 100.0;

protected:
    void GatherEntries(EntryList& out) override { out.assign(entries.begin(), entries.end()); }
    void DestroyOwnedObject() override { ++destroyed; }
    double Now() const override { return now; }
};

ListedController::Entry MakeEntry(uintptr_t reference, uint32_t key)
{
    ListedController::Entry entry;
    entry.reference = reference;
    entry.key[0] = key;
    return entry;
}

TEST(LightingPreviewControllerTest, StepsWrapAtBothEndsWithTheRemainderOfTheirCount)
{
    ListedController controller;
    for (uint32_t i = 0; i < 5; ++i)
        controller.entries.push_back(MakeEntry(i + 1, i));
    // The target is from + steps, wrapped into 0 to 4. For example, 0 + 7 gives 7 - 5 = 2, and 3 -
    // 13 = -10 gives 0, so a negative remainder must be brought back into range.
    const struct
    {
        int32_t from;
        int32_t steps;
        int32_t to;
    } cases[] = {{0, -1, 4}, {4, 1, 0}, {0, 7, 2}, {3, -13, 0}, {2, 0, 2}, {1, 5, 1}};
    for (const auto& c : cases)
    {
        controller.Step(c.from - controller.GetIndex());
        ASSERT_EQ(controller.GetIndex(), c.from);
        controller.Step(c.steps);
        EXPECT_EQ(controller.GetIndex(), c.to) << c.from << " + " << c.steps;
        EXPECT_EQ(controller.GetCurrent().reference, uintptr_t(c.to + 1));
    }
    ListedController empty;
    // With no entries there is no count to divide by, so the index has to stay at 0.
    empty.Step(3);
    EXPECT_EQ(empty.GetIndex(), 0);
}

TEST(LightingPreviewControllerTest, EnablingTwiceKeepsTheIndexAndAChangeResetsIt)
{
    ListedController controller;
    for (uint32_t i = 0; i < 3; ++i)
        controller.entries.push_back(MakeEntry(i + 1, i));
    controller.SetInterval(2.0);
    controller.SetEnabled(true);
    EXPECT_TRUE(controller.IsEnabled());
    // The fixed clock reads 100 and the interval is 2, hence 102.
    EXPECT_DOUBLE_EQ(controller.GetNextSwitchTime(), 102.0);
    EXPECT_EQ(controller.destroyed, 1);
    controller.Step(2);
    // Enabling again changes nothing, so neither the index nor the destroy count moves. A real
    // change of state resets the index and destroys the owned object, in both directions.
    controller.SetEnabled(true);
    EXPECT_EQ(controller.GetIndex(), 2);
    EXPECT_EQ(controller.destroyed, 1);
    controller.SetEnabled(false);
    EXPECT_EQ(controller.GetIndex(), 0);
    EXPECT_EQ(controller.destroyed, 2);
}

TEST(LightingPreviewControllerTest, StepToDifferentSkipsEntriesWithTheCurrentKey)
{
    ListedController controller;
    const uint32_t keys[] = {7, 7, 8, 7, 9};
    for (uint32_t i = 0; i < 5; ++i)
        controller.entries.push_back(MakeEntry(i + 1, keys[i]));
    // Leaves the index at 0 and makes entry 0, with key 7, the one to compare with.
    controller.Step(0);
    controller.StepToDifferent(1);
    EXPECT_EQ(controller.GetIndex(), 2);
    // The argument gives a direction here, not a distance: from index 2 the entry before it
    // already has another key, so the walk ends at 1. Moving three places would have ended at 4.
    controller.StepToDifferent(-3);
    EXPECT_EQ(controller.GetIndex(), 1);
    // Index 0 has key 7 like the current entry and is skipped, so the walk wraps to index 4 with
    // key 9.
    controller.StepToDifferent(-1);
    EXPECT_EQ(controller.GetIndex(), 4) << "wraps back past the start";
    // An entry without a reference is stepped to but not copied.
    controller.entries[0].reference = 0;
    controller.entries[0].key[0] = 3;
    controller.StepToDifferent(1);
    EXPECT_EQ(controller.GetIndex(), 0);
    // The index has moved on to 0, but the current entry is still the one copied at index 4, whose
    // reference is 5.
    EXPECT_EQ(controller.GetCurrent().reference, 5u);
}

} // namespace
