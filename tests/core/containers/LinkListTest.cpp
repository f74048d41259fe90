/*
 * Tests lists whose entries record where the matching link sits on the other side, so that either
 * side can be removed without a search. Removal fills the hole with the last entry, which makes
 * the stored indices the thing most likely to go stale; a shared checker follows them in both
 * directions. Message sending is tested with receivers that leave the list during delivery.
 */
#include "core/containers/LinkList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void ExpectConsistent(const LinkList& list)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        const LinkEntry& e = list.GetEntry(i);
        // A negative backIndex marks the partner as a member; otherwise the partner is another
        // list and backIndex is the slot of its entry for this one. The cast depends on this test.
        if (e.backIndex < 0)
        {
            auto* member = static_cast<LinkMember*>(e.partner);
            EXPECT_EQ(member->GetList(), &list);
            EXPECT_EQ(member->GetIndex(), int32_t(i));
        }
        else
        {
            auto* other = static_cast<LinkList*>(e.partner);
            // Must stop here on a bad index, since the next lines use it to read an entry.
            ASSERT_LT(uint32_t(e.backIndex), other->GetCount());
            EXPECT_EQ(other->GetEntry(uint32_t(e.backIndex)).partner, &list);
            EXPECT_EQ(other->GetEntry(uint32_t(e.backIndex)).backIndex, int32_t(i));
        }
    }
}

TEST(LinkList, MutualLinksAreDroppedFromBothSides)
{
    LinkList a, b, c, d;
    a.LinkMutual(b);
    a.LinkMutual(c);
    a.LinkMutual(d);
    b.LinkMutual(c);
    for (LinkList* l : {&a, &b, &c, &d})
        ExpectConsistent(*l);

    // Removing the first of three moves the third into slot 0.
    a.RemoveAt(0);
    ASSERT_EQ(a.GetCount(), 2u);
    EXPECT_EQ(a.GetEntry(0).partner, &d);
    EXPECT_EQ(d.GetEntry(0).backIndex, 0);
    // b still holds its entry for a: the removal was one-sided on purpose.
    b.RemoveAt(0);
    for (LinkList* l : {&a, &c, &d})
        ExpectConsistent(*l);

    c.LinkMutual(a);
    // Unlike RemoveAt, Clear also removes the entries held by the partners, so c is left with b
    // alone.
    a.Clear();
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(d.GetCount(), 0u);
    ASSERT_EQ(c.GetCount(), 1u);
    EXPECT_EQ(c.GetEntry(0).partner, &b);
    ExpectConsistent(b);
    ExpectConsistent(c);
}

TEST(LinkList, MembersBelongToOneListAndRelinkLast)
{
    LinkList list, other;
    LinkMember m[3];
    for (LinkMember& member : m)
        member.LinkTo(list);
    // Relinking removes m[0] first, which moves m[2] into slot 0, then appends it at slot 2.
    m[0].LinkTo(list);
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.GetEntry(2).partner, &m[0]);
    EXPECT_EQ(m[0].GetIndex(), 2);
    ExpectConsistent(list);

    m[1].LinkTo(other);
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(m[1].GetList(), &other);
    ExpectConsistent(list);
    m[2].Unlink();
    // A second Unlink must be harmless.
    m[2].Unlink();
    EXPECT_EQ(m[2].GetIndex(), -1);
    ExpectConsistent(list);

    list.Clear();
    EXPECT_EQ(m[0].GetList(), nullptr);
    EXPECT_EQ(m[0].GetIndex(), -1);
}

// Kept at file scope because the sender is a plain function and can't carry test state.
struct Delivery
{
    std::vector<void*> seen;
    LinkMember* leaver = nullptr;
};
Delivery s_Delivery;

void Deliver(void* partner, bool isMember, int32_t message, const void*)
{
    EXPECT_TRUE(isMember);
    EXPECT_EQ(message, 5);
    s_Delivery.seen.push_back(partner);
    if (partner == s_Delivery.leaver)
        s_Delivery.leaver->Unlink();
}

TEST(LinkList, ReceiversThatUnlinkThemselvesNeitherSkipNorRepeat)
{
    SetLinkMessageSender(Deliver);
    for (int leaving = 0; leaving < 4; ++leaving)
    {
        LinkList list;
        LinkMember m[4];
        for (LinkMember& member : m)
            member.LinkTo(list);
        s_Delivery = Delivery{};
        s_Delivery.leaver = &m[leaving];
        list.SendMessage(5);
        // Delivery runs from the last slot to the first. When a receiver leaves, the entry moved
        // into its slot has already been visited.
        EXPECT_EQ(s_Delivery.seen, (std::vector<void*>{&m[3], &m[2], &m[1], &m[0]})) << leaving;
        EXPECT_EQ(list.GetCount(), 3u);
        ExpectConsistent(list);
    }
    // The sender outlives the test, so it is reset here.
    SetLinkMessageSender(nullptr);
}

} // namespace
