/*
 * Checks how the global change queue gives out interest bits for transform messages, and how a
 * tree marks changed slots against such bits. Tests that need a fresh queue destroy the old one
 * first and register again afterwards, which also sets the index that GetHasChangedSystemIndex
 * returns.
 */
#include "TransformTestSupport.h"

#include "support/LogCapture.h"

#include <vector>

namespace
{

class TransformMessageInterestTest : public TransformFixture
{
};

TEST_F(TransformMessageInterestTest, StartUpReservesOneBitForPositionRotationAndScale)
{
    const TransformChangeQueue* queue = GetTransformChangeQueue();
    ASSERT_NE(queue, nullptr);
    const int32_t bit = GetHasChangedSystemIndex();
    ASSERT_GE(bit, 0);
    EXPECT_EQ(queue->GetMessageInterestMask(), 1u << bit);
    for (uint32_t flag : {kInterestPosition, kInterestRotation, kInterestScale})
        EXPECT_EQ(queue->GetInterestMask(flag), 1u << bit);
    EXPECT_EQ(queue->GetInterestMask(kInterestNodeMoved | kInterestChildrenChanged | kInterestReserved), 0u);

    // Destroying the queue also forgets the index, and registering again builds a new queue.
    DestroyTransformChangeQueue();
    EXPECT_EQ(GetTransformChangeQueue(), nullptr);
    EXPECT_EQ(GetHasChangedSystemIndex(), -1);
    RegisterTransformMessageInterest();
    EXPECT_NE(GetTransformChangeQueue(), nullptr);
}

TEST_F(TransformMessageInterestTest, WithEveryBitTakenNoMessagesAreAskedFor)
{
    DestroyTransformChangeQueue();
    // Registration below works on this queue, whose bits are handed out from 0 upwards until none
    // is left.
    TransformChangeQueue* queue = TransformChangeQueue::Create();
    for (int32_t i = 0; i < kMaxTransformSystems; ++i)
        ASSERT_EQ(queue->ReserveInterestBit(kInterestReserved), i);
    LogCapture log;
    RegisterTransformMessageInterest();
    EXPECT_EQ(GetHasChangedSystemIndex(), -1);
    EXPECT_EQ(queue->GetMessageInterestMask(), 0u);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_EQ(LogCapture::Records()[1].mode, 4u);
}

// root(a(c, d), b): marking a reaches a, c and d with each node's own interest.
TEST_F(TransformMessageInterestTest, MarkSubtreeChangedMarksExactlyTheSubtree)
{
    TransformChangeQueue* queue = GetTransformChangeQueue();
    const int32_t extra = queue->ReserveInterestBit(kInterestRotation);
    const uint32_t systemBit = 1u << GetHasChangedSystemIndex();
    const uint32_t extraBit = 1u << extra;
    Entity* root = MakeNode();
    Entity* a = MakeNode(root);
    Entity* c = MakeNode(a);
    Entity* d = MakeNode(a);
    Entity* b = MakeNode(root);
    TransformTree* tree = TransformOf(root)->GetTree();
    tree->positionInterest = systemBit;
    tree->rotationInterest = extraBit;
    tree->scaleInterest = 0;
    // The five nodes made above use the first five slots. Marks left from building the tree would
    // blur the result.
    for (int32_t i = 0; i < 5; ++i)
        tree->changedMasks[i] = 0;
    tree->changedMask = 0;
    // A mark is the node's own interest masked by what the tree offers. d asks for the top bit
    // too, which the tree does not offer, so only systemBit remains.
    const uint32_t interest[] = {systemBit | extraBit, extraBit, 0x80000000u | systemBit};
    Entity* subtree[] = {a, c, d};
    for (int i = 0; i < 3; ++i)
        tree->interestedMasks[TransformOf(subtree[i])->GetSlot()] = interest[i];
    // root and b ask for everything, so a 0 in their masks proves that they were not visited.
    tree->interestedMasks[TransformOf(root)->GetSlot()] = ~0u;
    tree->interestedMasks[TransformOf(b)->GetSlot()] = ~0u;

    tree->MarkSubtreeChanged(TransformOf(a)->GetSlot());
    EXPECT_EQ(tree->changedMasks[TransformOf(a)->GetSlot()], systemBit | extraBit);
    EXPECT_EQ(tree->changedMasks[TransformOf(c)->GetSlot()], extraBit);
    EXPECT_EQ(tree->changedMasks[TransformOf(d)->GetSlot()], systemBit);
    EXPECT_EQ(tree->changedMasks[TransformOf(root)->GetSlot()], 0u);
    EXPECT_EQ(tree->changedMasks[TransformOf(b)->GetSlot()], 0u);
    // The tree's own mask gathers the bits marked in its slots.
    EXPECT_EQ(tree->changedMask, systemBit | extraBit);
}

} // namespace
