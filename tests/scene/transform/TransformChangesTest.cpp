/*
 * Tests how a change to one transform spreads: the payload each listener gets, the order of
 * delivery, and the state left in the tree. Setters leave bits in per-slot change bytes; a
 * dispatch or a flush combines them down the child chain, clears them and then sends messages to
 * listening entities. Separate masks serve registered systems, whose trees wait in a shared queue,
 * and the has-changed flag is one such system. Most tests build the same two-level hierarchy,
 * clear the received messages, act once and compare the full list of payloads, so both order and
 * bits matter. The last tests cover waking and root lists.
 */
#include "TransformTestSupport.h"

#include "resources/objects/ObjectDestruction.h"
#include "support/LogCapture.h"

#include <string>

namespace
{

class TransformChangesTest : public TransformFixture
{
protected:
    // node(child1(grand1), child2(grand2)), every entity listening.
    void MakeTwoLevels()
    {
        m_Node = MakeNode(nullptr, true);
        m_Child1 = MakeNode(m_Node, true);
        m_Grand1 = MakeNode(m_Child1, true);
        m_Child2 = MakeNode(m_Node, true);
        m_Grand2 = MakeNode(m_Child2, true);
        // Drops whatever building the hierarchy sent, so a test can compare the whole list with
        // its expected payloads.
        Received().clear();
    }
    Entity* m_Node = nullptr;
    Entity* m_Child1 = nullptr;
    Entity* m_Grand1 = nullptr;
    Entity* m_Child2 = nullptr;
    Entity* m_Grand2 = nullptr;
};

using Payloads = std::vector<std::pair<Entity*, uint32_t>>;

// The moved node gets 0x01 for position. Each descendant gets 0x11, the same bit with 0x10 added
// to say that the change came from an ancestor. Delivery is depth first: a child's subtree is
// finished before its sibling starts.
TEST_F(TransformChangesTest, APositionChangeReachesTheSubtreeAsThroughAnAncestor)
{
    MakeTwoLevels();
    TransformOf(m_Node)->SetLocalPosition(Vector3(1, 0, 0));
    EXPECT_EQ(ChangedPayloads(), (Payloads{{m_Node, 0x01}, {m_Child1, 0x11}, {m_Grand1, 0x11}, {m_Child2, 0x11},
                                           {m_Grand2, 0x11}}));
    for (const ReceivedMessage& m : Received())
    {
        EXPECT_EQ(m.argumentType, FindTypeById(kFirstBuiltinClassId)) << "a built-in integer";
        EXPECT_EQ(m.extra, 0u);
    }
}

TEST_F(TransformChangesTest, AChainOutOfSlotOrderGivesTheSamePayloads)
{
    Entity* node = MakeNode(nullptr, true);
    Entity* child1 = MakeNode(node, true);
    Entity* child2 = MakeNode(node, true);
    Entity* grand1 = MakeNode(child1, true); // inserted before child2 in the chain
    // Guards the premise: the last node made comes before child2 in the chain, so a walk by slot
    // number and a walk along the chain would differ. If the builder ever ordered the slots, this
    // test would no longer cover the case.
    ASSERT_FALSE(TransformOf(node)->GetTree()->slotOrdered);
    Received().clear();
    TransformOf(node)->SetLocalPosition(Vector3(1, 0, 0));
    EXPECT_EQ(ChangedPayloads(), (Payloads{{node, 0x01}, {child1, 0x11}, {grand1, 0x11}, {child2, 0x11}}));
    EXPECT_TRUE(TransformOf(grand1)->HasChanged());
}

TEST_F(TransformChangesTest, PendingBytesOfTheChildrenJoinALaterChange)
{
    MakeTwoLevels();
    // Leaves the scale bit 0x08 in child1's change byte without a message, to be picked up by the
    // next dispatch above it.
    TransformOf(m_Child1)->SetLocalScaleNoNotify(Vector3(2, 2, 2));
    EXPECT_TRUE(Received().empty());
    TransformOf(m_Node)->SetLocalRotation(Quaternion(0, 1, 0, 0));
    const Payloads payloads = ChangedPayloads();
    ASSERT_EQ(payloads.size(), 5u);
    EXPECT_EQ(payloads[0], std::make_pair(m_Node, 0x02u));
    // 8 is child1's own pending scale, 2 the rotation from the node and 0x11 the position effect
    // of an ancestor. Together they give 0x1B; removing 0x10 leaves 0x0B, because child1 also
    // changed by itself. Its child grand1 has no change of its own and keeps 0x10, which gives
    // 0x1B again.
    EXPECT_EQ(payloads[1], std::make_pair(m_Child1, 0x0Bu)) << "(8 | 2 | 0x11) & 0xEF";
    EXPECT_EQ(payloads[2], std::make_pair(m_Grand1, 0x1Bu)) << "inherits the child's bits";
    // Nothing was pending here, so it is the plain inherited form: 0x02 | 0x11.
    EXPECT_EQ(payloads[3], std::make_pair(m_Child2, 0x13u));
}

TEST_F(TransformChangesTest, AChangeMarkedWithoutDispatchWaitsForTheNextFlush)
{
    MakeTwoLevels();
    TransformOf(m_Child1)->MarkChangedNoDispatch(0x03);
    EXPECT_TRUE(Received().empty());
    // The has-changed flag is set at once for the whole subtree, while the messages wait. Code
    // that polls the flag need not wait for a flush.
    EXPECT_TRUE(TransformOf(m_Grand1)->HasChanged()) << "the systems' bits cover the subtree";
    TransformOf(m_Node)->FlushPendingChanges();
    // The flush starts at the node, but the node and child2's branch have nothing pending and stay
    // silent. Grand1 gets 0x03 | 0x10.
    EXPECT_EQ(ChangedPayloads(), (Payloads{{m_Child1, 0x03}, {m_Grand1, 0x13}}));
}

TEST_F(TransformChangesTest, PayloadOnlyFlagsStillSpreadPositionThroughTheSubtree)
{
    MakeTwoLevels();
    TransformOf(m_Node)->MarkChanged(kTransformSiblingOrderChanged);
    const Payloads payloads = ChangedPayloads();
    ASSERT_EQ(payloads.size(), 5u);
    // The node's own payload is the bare flag 0x100, without a position bit. Its descendants get
    // 0x100 | 0x11 = 0x111.
    EXPECT_EQ(payloads[0], std::make_pair(m_Node, 0x100u));
    for (size_t i = 1; i < payloads.size(); ++i)
        EXPECT_EQ(payloads[i].second, 0x111u) << "0x11 from the ancestor, with the payload bit";
}

TEST_F(TransformChangesTest, EveryChangeByteIsClearBeforeTheFirstMessage)
{
    MakeTwoLevels();
    // A change left pending deep in the tree makes the test stricter: that byte too must be clear
    // when the first handler runs, before its own message is sent.
    TransformOf(m_Grand2)->SetLocalPositionNoNotify(Vector3(0, 0, 1));
    int calls = 0;
    OnTransformChanged() = [&](TransformListener* listener, uint32_t)
    {
        ++calls;
        const TransformTree* tree = TransformOf(listener->GetEntity())->GetTree();
        // n counts nodes and i is the slot, which follows the next links from the root. Stopping
        // on the count avoids relying on how the chain ends.
        for (int32_t i = 0, n = 0; n < tree->subtreeSize[0]; ++n, i = tree->next[i])
            EXPECT_EQ(tree->changeBytes[i], 0) << "slot " << i;
    };
    TransformOf(m_Node)->SetLocalPosition(Vector3(0, 5, 0));
    EXPECT_EQ(calls, 5);
}

TEST_F(TransformChangesTest, AHandlerThatMovesATransformStartsANewPropagationAndTheFirstGoesOn)
{
    MakeTwoLevels();
    bool moved = false;
    OnTransformChanged() = [&](TransformListener* listener, uint32_t)
    {
        // The flag limits the handler to one extra move, so a second message to child1 could not
        // start another propagation.
        if (listener->GetEntity() == m_Child1 && !moved)
        {
            moved = true;
            TransformOf(m_Child2)->SetLocalPosition(Vector3(0, 0, 3));
        }
    };
    TransformOf(m_Node)->SetLocalPosition(Vector3(1, 0, 0));
    // The inner propagation runs to its end inside child1's handler. Child2 and grand2 therefore
    // appear before child1, whose own entry is recorded after its handler returns. The outer list
    // then goes on and delivers 0x11 to both again, so they hear two separate changes.
    EXPECT_EQ(ChangedPayloads(),
              (Payloads{{m_Node, 0x01}, {m_Child2, 0x01}, {m_Grand2, 0x11}, {m_Child1, 0x11}, {m_Grand1, 0x11},
                        {m_Child2, 0x11}, {m_Grand2, 0x11}}));
}

TEST_F(TransformChangesTest, AHandlerThatDestroysASiblingsEntityIsNoUseAfterFree)
{
    MakeTwoLevels();
    OnTransformChanged() = [&](TransformListener* listener, uint32_t)
    {
        // Liveness is asked by id. Once the entity is destroyed, its pointer serves just as a
        // lookup key and is not dereferenced.
        if (listener->GetEntity() == m_Child1 && FindLiveObject(m_Ids[m_Child2]))
            DestroyEntityHierarchy(m_Child2);
    };
    TransformOf(m_Node)->SetLocalPosition(Vector3(1, 0, 0));
    EXPECT_EQ(ChangedPayloads(), (Payloads{{m_Node, 0x01}, {m_Child1, 0x11}, {m_Grand1, 0x11}}))
        << "the destroyed sibling and its child get nothing";
    // The node, child1 and grand1 remain. Messages already lined up for the destroyed pair are
    // dropped, and grand1, which comes later in the tour than the handler that destroyed them,
    // still gets its own.
    EXPECT_EQ(TransformOf(m_Node)->GetHierarchyCount(), 3);
}

TEST_F(TransformChangesTest, MessageListsOfLargeSubtreesUseTemporaryMemory)
{
    // The two sizes sit on either side of the limit: 249 receivers need no temporary memory, while
    // 250 cost a single allocation.
    for (int32_t n : {249, 250})
    {
        Entity* root = MakeNode(nullptr, true);
        for (int32_t i = 1; i < n; ++i)
            MakeNode(root, true);
        Received().clear();
        // Counting starts after the tree is built, so the figures cover the move alone.
        AllocationCounter counter;
        TransformOf(root)->SetLocalPosition(Vector3(1, 2, 3));
        EXPECT_EQ(int32_t(Received().size()), n);
        EXPECT_EQ(counter[MemoryCategory::Temporary], n == 249 ? 0 : 1) << n << " nodes";
        EXPECT_EQ(counter[kTransformCategory], 0);
    }
}

TEST_F(TransformChangesTest, FlushSendsOneMessageToEachListenerBelowAPendingNode)
{
    MakeTwoLevels();
    Entity* quiet = MakeNode(m_Child2, true);
    TransformOf(m_Child1)->SetLocalPositionNoNotify(Vector3(1, 0, 0));
    TransformOf(m_Grand1)->SetLocalRotationNoNotify(Quaternion(1, 0, 0, 0));
    TransformOf(m_Grand2)->SetLocalScaleNoNotify(Vector3(1, 1, 4));
    Received().clear();
    TransformOf(m_Node)->FlushPendingChanges();
    // Child1 has its position bit, 0x01. Grand1 has its own rotation, 0x02, joined with 0x11 from
    // child1 and without 0x10, which makes 0x03: one message, not two. Grand2 has just its scale,
    // 0x08.
    EXPECT_EQ(ChangedPayloads(), (Payloads{{m_Child1, 0x01}, {m_Grand1, 0x03}, {m_Grand2, 0x08}}))
        << "listeners outside the pending subtrees (node, child2, its other child) hear nothing";
    (void)quiet;
    const TransformTree* tree = TransformOf(m_Node)->GetTree();
    for (int32_t i = 0, n = 0; n < tree->subtreeSize[0]; ++n, i = tree->next[i])
        EXPECT_EQ(tree->changeBytes[i], 0);
}

TEST_F(TransformChangesTest, HierarchyMessagesGoToTheSubtreeOrTheParentAndNeverQueue)
{
    TransformChangeQueue* queue = GetTransformChangeQueue();
    // Registered before the hierarchy is made. The slots' interest is still set by hand below, so
    // all five nodes are certain to concern this system.
    const uint32_t bit = 1u << queue->RegisterSystem(kInterestPosition);
    MakeTwoLevels();
    TransformTree* tree = TransformOf(m_Node)->GetTree();
    for (int32_t i = 0; i < 5; ++i)
        tree->interestedMasks[i] |= bit;
    // A change for that system is pending: only a queueing operation would queue the tree.
    tree->changedMask |= bit;

    // A new parent concerns the moved node and everything below it, so child1 and grand1 hear of
    // it. A new sibling order, tried further down, concerns the parent alone.
    TransformOf(m_Child1)->MarkChangedAndNotifyHierarchy(kTransformParentChanged);
    std::vector<Entity*> parentChanged;
    for (const ReceivedMessage& m : Received())
    {
        if (m.messageId == kParentChangedMessage.id)
        {
            parentChanged.push_back(m.entity);
            EXPECT_EQ(m.argumentType, nullptr);
            EXPECT_EQ(m.payload, 0u);
            EXPECT_EQ(m.extra, 0u);
        }
    }
    EXPECT_EQ(parentChanged, (std::vector<Entity*>{m_Child1, m_Grand1}));
    // An index of -1 means the tree is not in the queue.
    EXPECT_EQ(tree->queueIndex, -1);

    Received().clear();
    TransformOf(m_Child2)->MarkChangedAndNotifyHierarchy(kTransformSiblingOrderChanged);
    int childrenChanged = 0;
    for (const ReceivedMessage& m : Received())
    {
        if (m.messageId == kChildrenChangedMessage.id)
        {
            ++childrenChanged;
            EXPECT_EQ(m.entity, m_Node);
        }
    }
    EXPECT_EQ(childrenChanged, 1);
    EXPECT_EQ(tree->queueIndex, -1);
}

TEST_F(TransformChangesTest, SystemsTakeTheLowestFreeBitUpToThirtyTwo)
{
    TransformChangeQueue* queue = GetTransformChangeQueue();
    EXPECT_EQ(GetHasChangedSystemIndex(), 0) << "registered first, by the class init hook";
    EXPECT_EQ(queue->hasChangedBit, 1u);
    EXPECT_EQ(Transform::GetHasChangedMask(), 1u);
    EXPECT_EQ(queue->GetInterestMask(kInterestPosition | kInterestRotation | kInterestScale), 1u);
    EXPECT_EQ(queue->GetInterestMask(kInterestNodeMoved), 0u);
    // Bit 0 is taken by the has-changed system, so the loop fills bits 1 to 31. Odd indices ask
    // for moved nodes, which sets every second bit from bit 1 on: 0xAAAAAAAA.
    for (int32_t i = 1; i < 32; ++i)
        EXPECT_EQ(queue->RegisterSystem(i % 2 ? kInterestNodeMoved : kInterestChildrenChanged), i);
    EXPECT_EQ(queue->GetInterestMask(kInterestNodeMoved), 0xAAAAAAAAu);
    LogCapture log;
    // With all 32 bits in use the call returns -1 and logs one record. The interest masks stay as
    // they were, as the last check shows.
    EXPECT_EQ(queue->RegisterSystem(kInterestPosition), -1);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kNoFreeTransformSystemLine);
    EXPECT_EQ(queue->GetInterestMask(kInterestPosition), 1u);
}

TEST_F(TransformChangesTest, OnlyTheHasChangedSystemNeverQueuesATree)
{
    MakeTwoLevels();
    // Tries three routes: a setter, an explicit mark and a flush. None may queue the tree while no
    // system other than has-changed is registered.
    TransformOf(m_Node)->SetLocalPose(Vector3(1, 1, 1), Quaternion(0, 1, 0, 0), Vector3(2, 3, 4));
    TransformOf(m_Grand1)->MarkChanged(0x0B);
    TransformOf(m_Node)->FlushPendingChanges();
    EXPECT_EQ(TransformOf(m_Node)->GetTree()->queueIndex, -1);
    EXPECT_EQ(GetTransformChangeQueue()->GetQueuedCount(), 0);
}

TEST_F(TransformChangesTest, TheQueueHoldsATreeOnceAndFillsHolesFromTheEnd)
{
    TransformChangeQueue* queue = GetTransformChangeQueue();
    TransformTree* trees[3];
    for (TransformTree*& tree : trees)
    {
        tree = NewTransformTree(1);
        tree->changedMask = 0x4;
    }
    // The second call for the same tree must change nothing. The queue then holds 0, 1, 2;
    // removing 0 moves the last tree into the hole, giving 2, 1, and the moved tree's queueIndex
    // has to become 0 with it.
    queue->EnqueueTree(*trees[0]);
    queue->EnqueueTree(*trees[0]);
    queue->EnqueueTree(*trees[1]);
    queue->Enqueue({trees[2], 0});
    EXPECT_EQ(queue->GetQueuedCount(), 3);
    queue->Remove(*trees[0]);
    EXPECT_EQ(trees[0]->queueIndex, -1);
    EXPECT_EQ(queue->GetQueuedTree(0), trees[2]);
    EXPECT_EQ(trees[2]->queueIndex, 0);
    // Releasing a queued tree also takes it out of the queue, so no entry is left pointing at
    // freed memory. Tree 1 moves into index 0.
    TransformTree::Release(trees[2]);
    EXPECT_EQ(queue->GetQueuedCount(), 1);
    EXPECT_EQ(queue->GetQueuedTree(0), trees[1]);
    EXPECT_EQ(trees[1]->queueIndex, 0);
    TransformTree::Release(trees[1]);
    TransformTree::Release(trees[0]);
    EXPECT_EQ(queue->GetQueuedCount(), 0);
}

TEST_F(TransformChangesTest, SystemsRegisteredLaterDoNotReachExistingTrees)
{
    Entity* e = MakeNode();
    const uint32_t bit = 1u << GetTransformChangeQueue()->RegisterSystem(kInterestPosition);
    // A tree takes its interest masks when it is created, so a system has to register before the
    // trees it wants to follow are made.
    EXPECT_EQ(TransformOf(e)->GetTree()->positionInterest & bit, 0u);
    TransformTree* fresh = NewTransformTree(2);
    EXPECT_NE(fresh->positionInterest & bit, 0u);
    TransformTree::Release(fresh);
}

TEST_F(TransformChangesTest, HasChangedFollowsChangesOfTheTransformAndItsAncestors)
{
    MakeTwoLevels();
    Transform* grand = TransformOf(m_Grand1);
    EXPECT_TRUE(grand->HasChanged()) << "right after it was built";
    grand->SetHasChanged(false);
    TransformOf(m_Child2)->SetLocalPosition(Vector3(1, 0, 0));
    EXPECT_FALSE(grand->HasChanged()) << "a change elsewhere";
    TransformOf(m_Node)->SetLocalPosition(Vector3(0, 1, 0));
    EXPECT_TRUE(grand->HasChanged()) << "a change of an ancestor";
    grand->SetHasChanged(false);
    grand->SetLocalScaleNoNotify(Vector3(2, 1, 1));
    EXPECT_TRUE(grand->HasChanged());

    TransformTree* tree = grand->GetTree();
    // Emptied by hand so that the next call shows whether setting the flag also marks the tree.
    tree->changedMask = 0;
    grand->SetHasChanged(true);
    EXPECT_EQ(tree->changedMask, Transform::GetHasChangedMask());
    grand->SetHasChanged(false);
    // The tree's mask covers all of its slots, so clearing one slot must not clear it: another
    // slot may still be marked. The mask can thus stay set while no slot is.
    EXPECT_EQ(tree->changedMask, Transform::GetHasChangedMask()) << "false clears the slot's bit only";
}

TEST_F(TransformChangesTest, TheMessageMaskFollowsTheEntitysHandlers)
{
    Entity* e = MakeNode();
    Transform* t = TransformOf(e);
    EXPECT_EQ(t->GetMessageMask(), 0u);
    EXPECT_FALSE(t->GetTree()->HasMessageInterest(t->GetSlot()));
    auto* listener = Make<TransformListener>();
    e->AddComponent(listener);
    // 8 is the bit the listener's handler adds; it shows up in the entity's mask and in the
    // transform's.
    EXPECT_EQ(t->GetMessageMask(), 8u);
    EXPECT_EQ(e->GetMessageMask() & 8u, 8u);
    EXPECT_TRUE(t->GetTree()->HasMessageInterest(t->GetSlot()));
    // Sets the transform's side directly while the listener is still attached, to show that the
    // tree's interest follows this call.
    t->SetEntityMessageMask(0);
    EXPECT_FALSE(t->GetTree()->HasMessageInterest(t->GetSlot()));
    // The component is detached before it is destroyed, so the entity does not keep a pointer to a
    // dead object.
    e->RemoveComponentAtIndex(uint32_t(e->IndexOfComponent(listener)));
    DestroySceneObject(listener);
    EXPECT_EQ(t->GetMessageMask(), 0u);
    auto* loose = Make<Transform>();
    EXPECT_EQ(loose->GetMessageMask(), 0u) << "no entity";
    DestroySceneObject(loose);
}

TEST_F(TransformChangesTest, MadeInCodeBuildsQuietlyAndStoredDataWakesWithDataReplaced)
{
    Entity* e = Make<Entity>();
    auto* t = Make<Transform>();
    e->AddComponentRaw(t);
    e->AddComponentRaw(Make<TransformListener>());
    // The raw adds leave the message mask to the caller. Without this call the listener might hear
    // nothing, and the check for silence below would prove little.
    e->UpdateMessageMask();
    // Entered in the fixture's lists by hand, since this entity was not built by MakeNode.
    m_Entities.push_back(e);
    m_Ids[e] = e->GetInstanceId();
    t->Reset();
    t->SetStoredValues(Vector3(1, 2, 3), Quaternion(0, 0, 0, 1), Vector3(2, 2, 2));
    t->WakeAfterLoad(kTransformMadeInCodeWake);
    ASSERT_NE(t->GetTree(), nullptr);
    EXPECT_EQ(t->GetLocalPosition(), Vector3(1, 2, 3));
    EXPECT_TRUE(Received().empty()) << "made in code marks no change";

    t->SetStoredValues(Vector3(4, 5, 6), Quaternion(0, 0, 1, 0), Vector3(1, 1, 1));
    t->WakeAfterLoad(0);
    EXPECT_EQ(t->GetLocalPosition(), Vector3(4, 5, 6));
    EXPECT_EQ(t->GetLocalRotation(), Quaternion(0, 0, 1, 0));
    // 0x8B is position, rotation and scale, 0x01 | 0x02 | 0x08, with 0x80 on top for data replaced
    // as a whole. The tree exists by now, so this wake writes into it and announces the change.
    EXPECT_EQ(ChangedPayloads(), (Payloads{{e, 0x8B}}));
}

TEST_F(TransformChangesTest, AWokenRootJoinsTheReceivingRootListAndLeavesItWhenDestroyed)
{
    static SceneRootList list;
    // Installed before the nodes are made, because a root joins the list when it wakes.
    SetNewRootListProvider([]() { return &list; });
    Entity* e = MakeNode();
    Entity* child = MakeNode(e);
    EXPECT_EQ(TransformOf(e)->GetRootList(), &list);
    EXPECT_EQ(TransformOf(child)->GetRootList(), nullptr) << "a parented transform joins none";
    // The child is not linked into the list itself but still reports the scene of its root.
    EXPECT_EQ(TransformOf(child)->GetScene(), &list);
    Transform* root = TransformOf(e);
    TransformTree* tree = root->GetTree();
    ASSERT_NE(tree, nullptr);
    DestroyEntityHierarchy(e);
    // The root must unlink itself when destroyed; the list is static and would otherwise keep a
    // link to a dead transform.
    EXPECT_TRUE(list.head.IsEmptyList());
    SetNewRootListProvider(nullptr);
}

} // namespace
