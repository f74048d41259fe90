/*
 * Tests how the slot arrays of a transform hierarchy are laid out, built, grown, copied and
 * released, and how scale classes are derived and folded. Most tests build entities with MakeNode,
 * act through a Transform and then read the tree's arrays by slot. Building or reallocating can
 * replace the tree, so the pointer is fetched again after such a call. Trees that a test makes
 * with NewTransformTree are released by that test.
 */
#include "TransformTestSupport.h"

#include <cstdint>

namespace
{

class TransformTreeTest : public TransformFixture
{
};

// Turns pointers into integers so that alignment and the order of separate arrays can be checked
// with plain arithmetic.
uintptr_t Address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

TEST_F(TransformTreeTest, ANewTreeIsOneBlockWithItsArraysInOrderAndEverySlotFree)
{
    TransformChangeQueue* queue = GetTransformChangeQueue();
    ASSERT_NE(queue, nullptr);
    // Registered before the tree is made, because the new tree is expected to carry the queue's
    // interest masks. A system owns one bit: the one from the class hooks has bit 0, so this one
    // has bit 1, which is the value 2 checked at the end.
    queue->RegisterSystem(kInterestPosition | kInterestReserved);
    AllocationCounter counter;
    TransformTree* tree = NewTransformTree(5);
    EXPECT_EQ(counter[kTransformCategory], 1) << "one block";
    EXPECT_EQ(Address(tree) % 16, 0u);
    EXPECT_EQ(Address(tree->trs) % 16, 0u);
    // Listed in the expected order of addresses; a new array must be entered at its place in the
    // block.
    const void* arrays[] = {tree->trs,          tree->parent,       tree->subtreeSize,     tree->messageInterest,
                            tree->transforms,   tree->changeBytes,  tree->scaleClasses,    tree->changedMasks,
                            tree->interestedMasks, tree->next,      tree->previous};
    for (size_t i = 1; i < std::size(arrays); ++i)
        EXPECT_LT(Address(arrays[i - 1]), Address(arrays[i])) << "array " << i << " follows the one before";
    for (const void* a : {(const void*)tree->parent, (const void*)tree->subtreeSize, (const void*)tree->scaleClasses,
                          (const void*)tree->next, (const void*)tree->previous})
        EXPECT_EQ(Address(a) % 4, 0u);
    EXPECT_EQ(Address(tree->transforms) % alignof(Transform*), 0u);

    EXPECT_EQ(tree->capacity, 5);
    EXPECT_EQ(tree->freeHead, 0);
    EXPECT_EQ(tree->queueIndex, -1);
    EXPECT_EQ(tree->changedMask, 0u);
    // The free slots form a doubly linked chain from slot 0: next reads 1, 2, 3, 4, -1 and
    // previous reads -1, 0, 1, 2, 3.
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(tree->next[i], i == 4 ? -1 : i + 1);
        EXPECT_EQ(tree->previous[i], i - 1);
    }
    EXPECT_EQ(tree->positionInterest, queue->GetInterestMask(kInterestPosition));
    EXPECT_EQ(tree->rotationInterest, queue->GetInterestMask(kInterestRotation));
    EXPECT_EQ(tree->scaleInterest, queue->GetInterestMask(kInterestScale));
    EXPECT_EQ(tree->reservedInterest, queue->GetInterestMask(kInterestReserved));
    EXPECT_EQ(tree->reservedInterest, 2u) << "the second system asked for the reserved interest";
    TransformTree::Release(tree);
}

// root(a(c, d), b(e)) built from its transforms: pre-order, children in order.
TEST_F(TransformTreeTest, BuildTreeNumbersTheHierarchyInPreOrderWithExactCapacity)
{
    Entity* root = MakeNode();
    Entity* a = MakeNode(root);
    Entity* b = MakeNode(root);
    Entity* c = MakeNode(a);
    Entity* d = MakeNode(a);
    Entity* e = MakeNode(b);
    Transform* t = TransformOf(root);
    // Kept only to compare addresses; it is not read after the build.
    TransformTree* before = t->GetTree();
    AllocationCounter counter;
    t->BuildTree();
    EXPECT_EQ(counter[kTransformCategory], 1);
    TransformTree* tree = t->GetTree();
    EXPECT_NE(tree, before);
    EXPECT_EQ(tree->capacity, 6);
    EXPECT_EQ(tree->freeHead, -1);
    // Creation order was root, a, b, c, d, e, but a's children come before b in pre-order, so b
    // lands in slot 4 and e names 4 as its parent. The sizes count the node itself: a has 1 + 2 =
    // 3, b has 1 + 1 = 2, and the root has 1 + 3 + 2 = 6.
    const Entity* order[] = {root, a, c, d, b, e};
    const int32_t parents[] = {-1, 0, 1, 1, 0, 4};
    const int32_t sizes[] = {6, 3, 1, 1, 2, 1};
    for (int32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(TransformOf(const_cast<Entity*>(order[i]))->GetSlot(), i);
        EXPECT_EQ(tree->transforms[i], TransformOf(const_cast<Entity*>(order[i])));
        EXPECT_EQ(tree->parent[i], parents[i]);
        EXPECT_EQ(tree->subtreeSize[i], sizes[i]);
        EXPECT_EQ(tree->next[i], i == 5 ? -1 : i + 1);
        EXPECT_EQ(TransformOf(const_cast<Entity*>(order[i]))->GetTree(), tree);
    }
    EXPECT_EQ(t->GetHierarchyCount(), 6);
    EXPECT_EQ(t->GetHierarchyCapacity(), 6);
}

TEST_F(TransformTreeTest, BuildTreeKeepsValuesAndMasksOfSlotsThatHadATree)
{
    Entity* root = MakeNode();
    Entity* child = MakeNode(root);
    TransformOf(child)->SetLocalPosition(Vector3(1, 2, 3));
    TransformOf(child)->SetLocalScale(Vector3(-1, 1, 1));
    // Cleared on the child alone, so the child and the root must differ after the build. A build
    // that gave every slot the same default mask would fail one of the two checks at the end.
    TransformOf(child)->SetHasChanged(false);
    TransformOf(root)->BuildTree();
    const TransformTree* tree = TransformOf(root)->GetTree();
    EXPECT_EQ(TransformOf(child)->GetLocalPosition(), Vector3(1, 2, 3));
    // The child is second in pre-order, hence slot 1. Its scale has unequal axes and one negative
    // sign, which sets both flags.
    EXPECT_EQ(tree->scaleClasses[1], kScaleNonUniform | kScaleMirrored);
    EXPECT_FALSE(TransformOf(child)->HasChanged()) << "the changed mask came from the old slot";
    EXPECT_TRUE(TransformOf(root)->HasChanged());
}

TEST_F(TransformTreeTest, AHierarchyGrownChildByChildReallocatesLogarithmically)
{
    Entity* root = MakeNode();
    std::vector<Entity*> children;
    for (int i = 0; i < 1000; ++i)
        children.push_back(MakeNode());
    AllocationCounter counter;
    for (Entity* child : children)
        TransformOf(root)->AppendChild(TransformOf(child));
    // Each child's own one-slot tree was made before; only the growth counts here.
    EXPECT_LE(counter[kTransformCategory], 10) << "doubling of what is needed";
    // By the (count + extra) x 2 rule of the reserve test, one slot would grow to 4, 10, 22, 46,
    // 94, 190, 382, 766 and 1534. That makes nine requests, inside the bounds of 8 and 10.
    EXPECT_GE(counter[kTransformCategory], 8);
    Transform* t = TransformOf(root);
    EXPECT_EQ(t->GetHierarchyCount(), 1001);
    EXPECT_GE(t->GetHierarchyCapacity(), 1001);
    const TransformTree* tree = t->GetTree();
    int32_t slot = 0;
    // Follows the next links instead of counting slots up, because only the chain promises
    // pre-order. The step after the last child must give -1. The ASSERT stops the walk at the
    // first wrong transform, before a bad link is followed further.
    for (int i = 0; i <= 1000; ++i, slot = tree->next[slot])
    {
        Transform* expected = i == 0 ? t : TransformOf(children[size_t(i - 1)]);
        ASSERT_EQ(tree->transforms[slot], expected) << "chain position " << i;
        EXPECT_EQ(expected->GetSlot(), slot);
        EXPECT_EQ(tree->parent[slot], i == 0 ? -1 : 0);
    }
    EXPECT_EQ(slot, -1);
}

TEST_F(TransformTreeTest, ReserveReallocatesOnlyWhenTheCapacityIsSmaller)
{
    Entity* root = MakeNode();
    // The inner call makes a child and the outer one a grandchild, so the hierarchy is a chain of
    // three.
    MakeNode(MakeNode(root));
    Transform* t = TransformOf(root);
    t->BuildTree();
    ASSERT_EQ(t->GetHierarchyCapacity(), 3);
    t->ReserveTreeCapacity(0);
    EXPECT_EQ(t->GetHierarchyCapacity(), 3);
    // Three used slots plus two extra need 5, more than the capacity of 3, so the tree grows to (3
    // + 2) x 2 = 10.
    t->ReserveTreeCapacity(2);
    EXPECT_EQ(t->GetHierarchyCapacity(), 10) << "(count + extra) x 2";
    TransformTree* grown = t->GetTree();
    // 3 + 7 = 10 fits exactly, so this is the largest request that must leave the tree alone.
    t->ReserveTreeCapacity(7);
    EXPECT_EQ(t->GetTree(), grown);
    t->ReallocateTree(10);
    EXPECT_EQ(t->GetTree(), grown) << "the same capacity is no reallocation";
}

TEST_F(TransformTreeTest, ReallocateCopiesTheChainIntoLeadingSlotsAndRebindsEveryTransform)
{
    Entity* root = MakeNode();
    Entity* a = MakeNode(root);
    Entity* b = MakeNode(a);
    Entity* c = MakeNode(root);
    TransformOf(b)->SetLocalPosition(Vector3(4, 5, 6));
    // A detached and re-appended subtree leaves the chain out of slot order.
    TransformOf(a)->DetachFromParent(true);
    // The hierarchy is now root, c, a, b in a single line, with b still under a. The reallocation
    // has to follow the chain, as copying slot by slot could keep the old order.
    TransformOf(c)->AppendChild(TransformOf(a));
    const TransformChangeQueue* queue = GetTransformChangeQueue();
    const_cast<TransformChangeQueue*>(queue)->RegisterSystem(kInterestNodeMoved);
    Transform* t = TransformOf(root);
    t->ReallocateTree(8);
    const TransformTree* tree = t->GetTree();
    EXPECT_EQ(tree->capacity, 8);
    const Entity* order[] = {root, c, a, b};
    const int32_t parents[] = {-1, 0, 1, 2};
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(TransformOf(const_cast<Entity*>(order[i]))->GetSlot(), i);
        EXPECT_EQ(TransformOf(const_cast<Entity*>(order[i]))->GetTree(), tree);
        EXPECT_EQ(tree->parent[i], parents[i]);
    }
    // Four of the eight slots are taken by the chain, so the free chain starts right behind them.
    EXPECT_EQ(tree->freeHead, 4);
    EXPECT_EQ(TransformOf(b)->GetLocalPosition(), Vector3(4, 5, 6));
    EXPECT_EQ(tree->queueIndex, -1) << "the node-moved system is not interested in these slots";
}

TEST_F(TransformTreeTest, ReleaseTreesLeavesEveryValueInTheStoredCopies)
{
    Entity* root = MakeNode();
    Entity* child = MakeNode(root);
    TransformOf(root)->SetLocalPosition(Vector3(1, 0, 0));
    TransformOf(child)->SetLocalPose(Vector3(0, 2, 0), Quaternion(0, 0, 1, 0), Vector3(3, 3, 3));
    // Called on the child, yet it releases the tree of the whole hierarchy, so the root loses its
    // tree as well.
    TransformOf(child)->ReleaseTrees();
    for (Entity* e : {root, child})
        EXPECT_EQ(TransformOf(e)->GetTree(), nullptr);
    // The stored values are read before the world position, since that query builds a tree again.
    // The child's own rotation and scale do not enter its own position, which is (1, 0, 0) + (0,
    // 2, 0).
    EXPECT_EQ(TransformOf(root)->GetStoredPosition(), Vector3(1, 0, 0));
    EXPECT_EQ(TransformOf(child)->GetStoredPosition(), Vector3(0, 2, 0));
    EXPECT_EQ(TransformOf(child)->GetStoredRotation(), Quaternion(0, 0, 1, 0));
    EXPECT_EQ(TransformOf(child)->GetStoredScale(), Vector3(3, 3, 3));
    EXPECT_EQ(TransformOf(child)->GetWorldPosition(), Vector3(1, 2, 0)) << "built again when used";
}

TEST_F(TransformTreeTest, DeepChainsBuildWithoutRecursionAndParentLoopsEnd)
{
    // At 20000 levels a recursive walk could exhaust the stack. CheckTreeConsistency recurses once
    // per level, so it is no fit for this chain.
    std::vector<Entity*> chain{MakeNode()};
    for (int i = 1; i < 20000; ++i)
        chain.push_back(MakeNode(chain.back()));
    Transform* leaf = TransformOf(chain.back());
    TransformOf(chain.front())->BuildTree();
    // In a chain without branches the slot equals the depth, so the last of 20000 nodes has slot
    // 19999.
    EXPECT_EQ(leaf->GetSlot(), 19999);
    EXPECT_EQ(TransformOf(chain.front())->GetTree()->subtreeSize[0], 20000);
    leaf->SetLocalPosition(Vector3(0, 1, 0));
    TransformOf(chain.front())->SetLocalPosition(Vector3(1, 0, 0));
    ExpectNear(leaf->GetWorldPosition(), Vector3(1, 1, 0));
    // The reciprocal estimate's rounding adds up over the levels.
    ExpectNear(leaf->WorldPointToLocal(Vector3(1, 1, 0)), Vector3(0, 0, 0), 1e-2f);

    // a <-> b: appending the root to its own child links a loop.
    Entity* a = MakeNode();
    Entity* b = MakeNode(a);
    // Each of the two is now the other's parent, so neither is a root from which a tree could be
    // numbered. Both are left without a tree, and the count has to stop after meeting each once.
    TransformOf(b)->AppendChild(TransformOf(a));
    EXPECT_EQ(TransformOf(a)->GetParentTransform(), TransformOf(b));
    EXPECT_EQ(TransformOf(a)->GetTree(), nullptr);
    EXPECT_EQ(TransformOf(a)->GetHierarchyCount(), 2) << "each transform once";
    // The setter has to work without a tree. Only finiteness is checked below, because a loop of
    // parents has no well-defined world position.
    TransformOf(a)->SetLocalPosition(Vector3(1, 2, 3));
    EXPECT_TRUE(IsFinite(TransformOf(b)->GetWorldPosition()));
    // Cut the loop again so teardown sees a plain hierarchy.
    TransformOf(a)->DetachFromParent(true);
}

// Uses no fixture, as the class follows from the vector alone and needs no object system.
TEST(ScaleClassTest, ClassesOfLocalScales)
{
    struct Case
    {
        Vector3 scale;
        ScaleClass expected;
    };
    // The results combine 1 for uniform, 2 for non-uniform and 4 for mirrored. An odd number of
    // negative axes mirrors: (-1, -1, 1) gives 2, while (-1, -1, -1) gives 2 + 4 = 6. Negative
    // zero counts as a negative axis, and a deviation of 1e-6 from one still counts as one.
    const Case cases[] = {
        {{-1, 1, 1}, 6}, {{2, 2, 2}, 1},  {{1, 1, 1}, 0},  {{-1, -1, 1}, 2}, {{-0.0f, 1, 1}, 6},
        {{1, 2, 1}, 2},  {{-1, -1, -1}, 6}, {{1, 1, 1 + 1e-6f}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyScale(c.scale), c.expected) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
}

TEST_F(TransformTreeTest, WorldScaleClassesFoldTheAncestors)
{
    struct Case
    {
        Vector3 parent;
        Vector3 child;
        ScaleClass expected;
    };
    // The fold joins the bits, except that two mirrorings cancel: 6 with 6 leaves 2. Uniform gives
    // way to non-uniform: 1 with 6 would be 7 and becomes 6, and 1 with 2 would be 3 and becomes
    // 2.
    const Case cases[] = {
        {{-1, 1, 1}, {1, -1, 1}, 2}, // two mirrored levels
        {{2, 2, 2}, {-1, 1, 1}, 6},  // a mirrored child of a uniform parent
        {{2, 2, 2}, {1, 1, 1}, 1},
        {{1, 1, 1}, {1, 1, 1}, 0},
        {{2, 2, 2}, {1, 3, 1}, 2}, // bit 1 cleared when bit 2 is set
    };
    for (const Case& c : cases)
    {
        Entity* parent = MakeNode();
        Entity* child = MakeNode(parent);
        TransformOf(parent)->SetLocalScale(c.parent);
        TransformOf(child)->SetLocalScale(c.child);
        EXPECT_EQ(TransformOf(child)->GetWorldScaleClass(), c.expected);
        EXPECT_EQ(TransformOf(parent)->GetWorldScaleClass(), ClassifyScale(c.parent)) << "a root has its own class";
        TransformOf(child)->DetachFromParent(true);
    }
}

TEST_F(TransformTreeTest, CopyingALeafSubtreeCopiesOneSlot)
{
    Entity* root = MakeNode();
    Entity* leaf = MakeNode(root);
    TransformOf(leaf)->SetLocalPosition(Vector3(7, 0, 0));
    const TransformTree* source = TransformOf(root)->GetTree();
    TransformTree* destination = NewTransformTree(4);
    // With the last argument true, both masks of the copied slot become exactly the given 0x40,
    // whatever the source held. The leaf takes free slot 0 and ends its own chain there, and slot
    // 1 becomes the free head, so its previous link must turn to -1.
    EXPECT_EQ(source->CopySubtree(TransformOf(leaf)->GetSlot(), *destination, 0x40, true), 1);
    EXPECT_EQ(destination->freeHead, 1);
    EXPECT_EQ(destination->previous[1], -1);
    EXPECT_EQ(destination->next[0], -1);
    EXPECT_EQ(destination->GetLocalPosition(0), Vector3(7, 0, 0));
    EXPECT_EQ(destination->changedMasks[0], 0x40u);
    EXPECT_EQ(destination->interestedMasks[0], 0x40u);
    EXPECT_EQ(destination->transforms[0], TransformOf(leaf));
    TransformTree::Release(destination);
}

TEST_F(TransformTreeTest, CopyingWithoutResetKeepsTheInterestsAndGainsTheInterestedChanges)
{
    Entity* root = MakeNode();
    Entity* child = MakeNode(root);
    Entity* grandchild = MakeNode(child);
    const TransformTree* constSource = TransformOf(root)->GetTree();
    // The cast lets the test write masks straight into the live tree, giving the two slots
    // different interests without registering systems.
    auto* source = const_cast<TransformTree*>(constSource);
    const int32_t c = TransformOf(child)->GetSlot();
    const int32_t g = TransformOf(grandchild)->GetSlot();
    source->SetLocalTRS(g, Vector3(1, 2, 3), Quaternion::Identity(), Vector3(1, -2, 1));
    EXPECT_EQ(source->scaleClasses[g], kScaleNonUniform | kScaleMirrored);
    source->interestedMasks[c] = 0x0F;
    source->changedMasks[c] = 0x100;
    source->interestedMasks[g] = 0x30;
    source->changedMasks[g] = 0;

    TransformTree* destination = NewTransformTree(4);
    // Set beforehand to show that the copy adds to the tree-wide mask and does not overwrite it.
    destination->changedMask = 0x1000;
    // With false, a slot keeps its interests and gains only the given bits it is interested in.
    // The child gets 0x22 & 0x0F = 0x02 on top of 0x100, so 0x102; the grandchild gets 0x22 & 0x30
    // = 0x20. The tree-wide mask collects 0x1000, 0x102 and 0x20 into 0x1122.
    EXPECT_EQ(source->CopySubtree(c, *destination, 0x22, false), 2);
    EXPECT_EQ(destination->interestedMasks[0], 0x0Fu);
    EXPECT_EQ(destination->changedMasks[0], 0x102u);
    EXPECT_EQ(destination->interestedMasks[1], 0x30u);
    EXPECT_EQ(destination->changedMasks[1], 0x20u);
    EXPECT_EQ(destination->changedMask, 0x1122u);
    // The two copied nodes fill slots 0 and 1 in pre-order, so slot 2 heads the free chain and
    // slot 1 ends the used one.
    EXPECT_EQ(destination->freeHead, 2);
    EXPECT_EQ(destination->next[1], -1);
    EXPECT_EQ(destination->subtreeSize[0], 2);
    EXPECT_EQ(destination->scaleClasses[1], kScaleNonUniform | kScaleMirrored);
    EXPECT_EQ(destination->GetLocalPosition(1), Vector3(1, 2, 3));
    TransformTree::Release(destination);
}

} // namespace
