/*
 * Builds events with a small helper, sends them through a queue and checks which are kept, how
 * they are found and in what order they leave. Pushes of ignored and used events are dropped, a
 * search returns the newest event of a display or null, and pops take the oldest first. The second
 * test follows a command name through assignment, push and pop.
 */
#include "input/InputEventQueue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

InputEvent Make(int32_t type, int32_t display, uint16_t character = 0)
{
    InputEvent e(display);
    e.type = type;
    e.character = character;
    return e;
}

TEST(InputEventQueueTest, DropsIgnoredAndUsedEventsAndFindsTheNewestOfADisplay)
{
    InputEventQueue queue;
    queue.Push(Make(kInputIgnore, 0));
    queue.Push(Make(kInputUsed, 0));
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.FindLatestForDisplay(0), nullptr);
    queue.Push(Make(kInputKeyDown, 1, 'a'));
    queue.Push(Make(kInputKeyDown, 2, 'b'));
    queue.Push(Make(kInputKeyDown, 1, 'c'));
    queue.Push(Make(kInputKeyDown, 2, 'd'));
    ASSERT_EQ(queue.Count(), 4u);
    ASSERT_NE(queue.FindLatestForDisplay(1), nullptr);
    EXPECT_EQ(queue.FindLatestForDisplay(1)->character, 'c');
    EXPECT_EQ(queue.FindLatestForDisplay(3), nullptr);

    // Erasing index 1 of a, b, c, d removes b, so c moves down to index 1. Index 7 is past the end
    // and changes nothing.
    queue.EraseAt(1);
    queue.EraseAt(7);
    ASSERT_EQ(queue.Count(), 3u);
    EXPECT_EQ(queue.At(1).character, 'c');
    InputEvent out;
    ASSERT_TRUE(queue.PopFront(out));
    EXPECT_EQ(out.character, 'a');
    EXPECT_EQ(queue.Count(), 2u);
    queue.Clear();
    EXPECT_FALSE(queue.PopFront(out));
}

TEST(InputEventQueueTest, CopiesOwnTheirCommandName)
{
    InputEvent blank(4);
    EXPECT_EQ(blank.type, kInputIgnore);
    EXPECT_EQ(blank.displayIndex, 4);
    EXPECT_EQ(blank.GetCommandName(), nullptr);

    InputEventQueue queue;
    {
        InputEvent e = Make(kInputKeyDown, 0);
        e.SetCommandName("Copy");
        queue.Push(e);
        InputEvent assigned;
        assigned = e;
        EXPECT_NE(assigned.GetCommandName(), e.GetCommandName());
        EXPECT_STREQ(assigned.GetCommandName(), "Copy");
    }
    // The pushed event has been destroyed by now, so the name must live in the queue's own copy.
    EXPECT_STREQ(queue.At(0).GetCommandName(), "Copy");
    InputEvent out;
    // The target already holds a name, which the pop has to replace.
    out.SetCommandName("Old");
    ASSERT_TRUE(queue.PopFront(out));
    EXPECT_STREQ(out.GetCommandName(), "Copy");
}

} // namespace
