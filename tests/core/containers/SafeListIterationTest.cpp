/*
 * Tests a walk over a circular intrusive list whose nodes may be unlinked or inserted between
 * calls to Next. Items carry their links by deriving from ListNode, and Values reads the list back
 * to show that the walk left no node of its own in it.
 */
#include "core/containers/SafeListIteration.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Item : ListNode
{
    int value = 0;
};

std::vector<int> Values(ListNode& head)
{
    std::vector<int> out;
    // Arriving at the head again ends the loop, so an empty list gives an empty vector.
    for (ListNode* n = head.next; n != &head; n = n->next)
        out.push_back(static_cast<Item*>(n)->value);
    return out;
}
} // namespace

TEST(SafeListIterationTest, TheWalkSurvivesRemovalsAndAdditionsMadeDuringIt)
{
    ListNode head;
    head.InitHead();
    Item items[6];
    for (int i = 0; i < 4; ++i)
    {
        items[i].value = i;
        ListNode::InsertBefore(&head, &items[i]);
    }
    items[4].value = 4;
    items[5].value = 5;
    std::vector<int> visited;
    SafeListIteration walk(head);
    while (ListNode* node = walk.Next())
    {
        Item* item = static_cast<Item*>(node);
        visited.push_back(item->value);
        if (item->value == 0)
        {
            item->Unlink();                          // the current one goes
            items[2].Unlink();                       // one ahead goes: not visited
            ListNode::InsertBefore(&head, &items[4]); // appended: visited
        }
        if (item->value == 4)
            ListNode::InsertBefore(&items[1], &items[5]); // behind the cursor: not visited
    }
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 3, 4}));
    // Item 5 went in before item 1 while the walk stood on 4, hence its place in front.
    EXPECT_EQ(Values(head), (std::vector<int>{5, 1, 3, 4})) << "the cursor left the list";
    EXPECT_EQ(walk.Next(), nullptr);

    ListNode empty;
    empty.InitHead();
    SafeListIteration none(empty);
    EXPECT_EQ(none.Next(), nullptr);
    EXPECT_TRUE(empty.IsEmptyList());
}
