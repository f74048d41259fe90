/*
 * Moves nodes between parents in small hand-made hierarchies and checks the parent, child and
 * sibling links together with the TransformTree slots behind them. Most moves end in ExpectSound,
 * which examines the whole tree that a node currently belongs to, so a move between two trees is
 * checked from a node in both. Message tests clear Received() once the setup is done, then read it
 * back through Messages and MessageOrder, where receivers are numbered by their place in
 * m_Entities. Static test state, such as the new-root provider and the Reparenter target, is reset
 * by the test that set it.
 */
#include "TransformTestSupport.h"

#include "support/LogCapture.h"

#include <algorithm>

namespace
{

class TransformHierarchyTest : public TransformFixture
{
protected:
    // Goes up to the root first, so whichever node is passed, the whole tree is examined.
    // CheckTreeConsistency answers with a text that is empty for a sound tree, so a failure prints
    // what is wrong.
    static void ExpectSound(Transform* t)
    {
        EXPECT_EQ(CheckTreeConsistency(*t->GetRoot()->GetHierarchyHandle().tree), "");
    }
    // Lists the receivers of one message id in order of arrival, as indices into m_Entities: the
    // first node made is 0. A receiver missing from m_Entities would show up as the size of that
    // list.
    std::vector<int32_t> Messages(int32_t id)
    {
        std::vector<int32_t> out;
        for (const ReceivedMessage& m : Received())
            if (m.messageId == id)
                out.push_back(int32_t(std::find(m_Entities.begin(), m_Entities.end(), m.entity) - m_Entities.begin()));
        return out;
    }
    // Folds runs of the same id into one entry, so ids 5, 5, 7 become 5, 7 however many nodes
    // heard each message. An id that returns after another one is listed again, so interleaved
    // messages do not pass for ordered ones.
    std::vector<int32_t> MessageOrder()
    {
        std::vector<int32_t> out;
        for (const ReceivedMessage& m : Received())
            if (out.empty() || out.back() != m.messageId)
                out.push_back(m.messageId);
        return out;
    }
};

TEST_F(TransformHierarchyTest, QueriesAnswerFromTheLinks)
{
    // The tree is root(a, b(c)), which puts c at depth 2 and makes it the last node in pre-order.
    Entity* root = MakeNode();
    Entity* a = MakeNode(root);
    Entity* b = MakeNode(root);
    Entity* c = MakeNode(b);
    Transform* tc = TransformOf(c);
    EXPECT_EQ(tc->GetRoot(), TransformOf(root));
    EXPECT_EQ(tc->GetDepth(), 2);
    // A transform counts as a child of itself, so callers that need a strict descendant must rule
    // out equality themselves.
    EXPECT_TRUE(tc->IsChildOf(tc));
    EXPECT_TRUE(tc->IsChildOf(TransformOf(root)));
    EXPECT_FALSE(tc->IsChildOf(TransformOf(a)));
    EXPECT_FALSE(tc->IsChildOf(nullptr));
    EXPECT_EQ(TransformOf(b)->GetSiblingIndex(), 1);
    EXPECT_EQ(TransformOf(root)->GetSiblingIndex(), 0);
    // FindChild looks at direct children only. c is a grandchild, so the answer is the child
    // count, 2, and not -1.
    EXPECT_EQ(TransformOf(root)->FindChild(tc), 2) << "the end position";
    EXPECT_EQ(TransformOf(root)->GetLastDescendantIndex(), tc->GetSlot());
    EXPECT_EQ(TransformOf(a)->GetLastDescendantIndex(), TransformOf(a)->GetSlot());
    EXPECT_TRUE(TransformOf(root)->CanBeSceneRoot());
    EXPECT_FALSE(tc->CanBeSceneRoot());
    TransformOf(root)->SetPersistent(true);
    EXPECT_FALSE(TransformOf(root)->CanBeSceneRoot());
    TransformOf(root)->SetPersistent(false);

    // Both lists are locals and go out of scope before the fixture's TearDown runs, so both
    // transforms leave them again at the end.
    SceneRootList rootScene;
    SceneRootList own;
    EXPECT_EQ(tc->GetScene(), nullptr);
    TransformOf(root)->JoinRootList(&rootScene);
    EXPECT_EQ(tc->GetScene(), &rootScene) << "the root's";
    tc->JoinRootList(&own);
    EXPECT_EQ(tc->GetScene(), &own) << "its own when linked";
    tc->LeaveRootList();
    TransformOf(root)->LeaveRootList();
}

// The four slot moves, each on root(a(a1, a2), b) and other(o1) with a moved node.
TEST_F(TransformHierarchyTest, EveryMoveKeepsBothTreesSoundAndTheWorldPose)
{
    // Only SameTree leaves the nodes in their slots. The other three copy the subtree into a
    // different tree: RootUnderOtherTree merges two trees, ChildToRoot splits one, and OtherTree
    // carries a subtree from one to the other.
    enum Move
    {
        RootUnderOtherTree,
        ChildToRoot,
        SameTree,
        OtherTree
    };
    for (Move move : {RootUnderOtherTree, ChildToRoot, SameTree, OtherTree})
    {
        SCOPED_TRACE(int(move));
        // Every round starts from fresh nodes: five in the tree of root and two in the tree of
        // other.
        Entity* root = MakeNode();
        Entity* a = MakeNode(root);
        Entity* a1 = MakeNode(a);
        MakeNode(a);
        Entity* b = MakeNode(root);
        Entity* other = MakeNode();
        Entity* o1 = MakeNode(other);
        // The quaternion has unit length (0.36 + 0.64 = 1) and the scale is uniform. A non-uniform
        // scale under a rotation could shear the subtree, and then no local pose would reproduce
        // the old world pose.
        TransformOf(root)->SetLocalPose(Vector3(1, 2, 3), Quaternion(0, 0.6f, 0, 0.8f), Vector3(2, 2, 2));
        TransformOf(a)->SetLocalPosition(Vector3(0, 1, 0));
        TransformOf(a1)->SetLocalPosition(Vector3(3, 0, 0));
        TransformOf(other)->SetLocalPose(Vector3(-4, 0, 1), Quaternion(0.6f, 0, 0, 0.8f), Vector3(1, 1, 1));
        TransformOf(o1)->SetLocalPosition(Vector3(0, 0, 5));
        // Without a system registered for this interest the mask read below would be 0, and the
        // check of changedMasks could never find a bit.
        GetTransformChangeQueue()->RegisterSystem(kInterestNodeMoved);

        Transform* moved = nullptr;
        Transform* target = nullptr;
        switch (move)
        {
        case RootUnderOtherTree: moved = TransformOf(other), target = TransformOf(a1); break;
        case ChildToRoot: moved = TransformOf(a), target = nullptr; break;
        case SameTree: moved = TransformOf(a1), target = TransformOf(b); break;
        case OtherTree: moved = TransformOf(a), target = TransformOf(o1); break;
        }
        // The subtree is gathered in pre-order before the move. Transform pointers outlive a
        // change of slot or tree, so the same objects can be compared with their old positions
        // afterwards.
        std::vector<Transform*> subtree;
        // A std::function and not a plain lambda with auto, because the body calls itself by name.
        std::function<void(Transform*)> collect = [&](Transform* t)
        {
            subtree.push_back(t);
            for (int32_t i = 0; i < t->GetChildCount(); ++i)
                collect(t->GetChildTransform(i));
        };
        collect(moved);
        std::vector<Vector3> positions;
        for (Transform* t : subtree)
            positions.push_back(t->GetWorldPosition());
        const Quaternion rotation = moved->GetWorldRotation();
        // oldTree is compared by address only, and only in the SameTree round, because a move out
        // of a tree may end that tree's life.
        TransformTree* oldTree = moved->GetTree();
        const int32_t oldSlot = moved->GetSlot();
        const uint32_t movedBit = GetTransformChangeQueue()->GetInterestMask(kInterestNodeMoved);
        // A slot records a change only for bits it has asked for, so the moved nodes have to opt
        // in before the move.
        for (Transform* t : subtree)
            t->GetTree()->interestedMasks[t->GetSlot()] |= movedBit;

        ASSERT_TRUE(moved->SetParent(target, Transform::kKeepWorldPose));
        EXPECT_EQ(moved->GetParent(), target);
        // The three calls together reach every tree of the round whichever move ran. After a merge
        // some of them examine the same tree again.
        ExpectSound(moved);
        ExpectSound(TransformOf(root));
        ExpectSound(TransformOf(other));
        for (size_t i = 0; i < subtree.size(); ++i)
            ExpectNear(subtree[i]->GetWorldPosition(), positions[i], 2e-4f);
        const Quaternion now = moved->GetWorldRotation();
        // q and -q are the same rotation, so the absolute dot product is compared with 1 and not
        // the components one by one.
        EXPECT_NEAR(std::fabs(now.x * rotation.x + now.y * rotation.y + now.z * rotation.z + now.w * rotation.w),
                    1.0f, 1e-5f);
        // The node-moved bit tells systems that data now sits in another slot. A move inside one
        // tree changes links only and must not raise it.
        const bool copied = move != SameTree;
        EXPECT_EQ((moved->GetTree()->changedMasks[moved->GetSlot()] & movedBit) != 0, copied);
        if (move == SameTree)
        {
            EXPECT_EQ(moved->GetTree(), oldTree);
            EXPECT_EQ(moved->GetSlot(), oldSlot) << "no slot is copied";
        }
        if (move == ChildToRoot)
        {
            // a and its two children make three slots, with no spare room.
            EXPECT_EQ(moved->GetHierarchyCapacity(), 3) << "exactly the subtree's size";
            // The freed slots come first in the old tree's free chain and are reused first.
            const TransformTree* tree = TransformOf(root)->GetTree();
            EXPECT_EQ(tree->freeHead, oldSlot);
            // other brings two nodes and a's subtree left three free slots, so they fit without
            // growth. The first copied node, other itself, takes the head of the free chain, the
            // slot a used to have.
            TransformOf(other)->SetParent(TransformOf(b), Transform::kKeepWorldPose);
            EXPECT_EQ(TransformOf(other)->GetTree(), tree);
            EXPECT_EQ(TransformOf(other)->GetSlot(), oldSlot);
            ExpectSound(TransformOf(root));
        }
        if (move == RootUnderOtherTree)
        {
            // Both roots share one tree now, which holds 5 + 2 = 7 nodes.
            EXPECT_EQ(moved->GetTree(), TransformOf(root)->GetTree()) << "the old tree was released";
            EXPECT_EQ(TransformOf(root)->GetHierarchyCount(), 7);
        }
        // Remove this round's nodes.
        for (Entity* e : m_Entities)
            if (FindLiveObject(m_Ids[e]) == e)
                DestroyEntityWithComponents(e);
        // The loop destroys an entity only while its recorded id still leads to the same pointer,
        // which passes over one that is already gone. Emptying the list keeps dead pointers out of
        // the next round.
        m_Entities.clear();
    }
}

// The pre-order chain is g, p, c before and after the move, so c is taken from the very place
// where it is put back. Relinking that reads the end of the chain at the wrong moment could drop c
// or link it to itself.
TEST_F(TransformHierarchyTest, MovingToTheGrandparentFromItsLastPlaceKeepsOneChain)
{
    Entity* g = MakeNode();
    Entity* p = MakeNode(g);
    Entity* c = MakeNode(p);
    ASSERT_EQ(TransformOf(g)->GetLastDescendantIndex(), TransformOf(c)->GetSlot());
    ASSERT_TRUE(TransformOf(c)->SetParent(TransformOf(g)));
    ExpectSound(TransformOf(g));
    EXPECT_EQ(TransformOf(g)->GetChildTransform(1), TransformOf(c));
    EXPECT_EQ(TransformOf(g)->GetHierarchyCount(), 3);
}

TEST_F(TransformHierarchyTest, RefusedMovesChangeNothing)
{
    Entity* root = MakeNode();
    Entity* a = MakeNode(root);
    Entity* b = MakeNode(a);
    TransformOf(root)->BuildTree();
    LogCapture log;
    // The result says whether the transform is under the wanted parent, not whether anything
    // moved, so asking for the current parent succeeds.
    EXPECT_TRUE(TransformOf(a)->SetParent(TransformOf(root))) << "the current parent";
    EXPECT_FALSE(TransformOf(a)->SetParent(TransformOf(a)));
    // A parent taken from the node's own subtree would close a loop, whether it is a child, as
    // here, or a grandchild, as in the next check.
    EXPECT_FALSE(TransformOf(a)->SetParent(TransformOf(b)));
    EXPECT_FALSE(TransformOf(root)->SetParent(TransformOf(b)));
    EXPECT_TRUE(Received().empty());
    // These refusals are silent, unlike the refusal during an activation pass, which logs an
    // error.
    EXPECT_TRUE(LogCapture::Records().empty());
    EXPECT_EQ(TransformOf(b)->GetParent(), TransformOf(a));
    ExpectSound(TransformOf(root));
}

// A component that tries to reparent its transform while the activation pass runs.
class Reparenter : public Component
{
    GANNET_CLASS(Reparenter, Component)
public:
    using Component::Component;
    // Does nothing while target is null, so deactivations outside the part under test do not try
    // to move anything.
    void Deactivate(int32_t) override
    {
        if (target)
            result = static_cast<Transform*>(GetEntity()->GetTransform())->SetParent(target);
    }
    inline static Transform* target = nullptr;
    // Stays -1 until SetParent has been called, so a 0 proves that the move was tried and refused.
    inline static int result = -1;
};

TEST_F(TransformHierarchyTest, AMoveDuringAnActivationIsRefusedWithAnError)
{
    RegisterClass<Reparenter>({332, "Reparenter"});
    Entity* root = MakeNode();
    Entity* other = MakeNode();
    Entity* a = MakeNode(root);
    a->AddComponent(Make<Reparenter>());
    root->Activate();
    a->Activate();
    Reparenter::target = TransformOf(other);
    LogCapture log;
    // The deactivation runs on the parent while the child's components hear of it.
    root->SetActive(false);
    Reparenter::target = nullptr;
    EXPECT_EQ(Reparenter::result, 0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kSetParentDuringActivationLine);
    // The record names the transform that was to be moved, not the parent whose activation is
    // changing.
    EXPECT_EQ(LogCapture::Records()[0].context, TransformOf(a));
    EXPECT_EQ(TransformOf(a)->GetParent(), TransformOf(root));
}

TEST_F(TransformHierarchyTest, MessagesOfAMoveComeInOrderAndFlagEightSendsNone)
{
    Entity* p0 = MakeNode(nullptr, true);
    Entity* p1 = MakeNode(nullptr, true);
    Entity* t = MakeNode(p0, true);
    Entity* child = MakeNode(t, true);
    (void)child;
    TransformOf(p0)->BuildTree();
    // Drops whatever the setup sent, so the lists below hold messages of the move alone.
    Received().clear();
    ASSERT_TRUE(TransformOf(t)->SetParent(TransformOf(p1)));
    EXPECT_EQ(MessageOrder(), (std::vector<int32_t>{kBeforeParentChangeMessage.id, kTransformChangedMessage.id,
                                                    kParentChangedMessage.id, kChildrenChangedMessage.id}));
    // The moved node hears first and then its descendants: 2 is t and 3 is its child.
    EXPECT_EQ(Messages(kBeforeParentChangeMessage.id), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(Messages(kParentChangedMessage.id), (std::vector<int32_t>{2, 3}));
    // Both parents are told, the one that lost the child (0) before the one that gained it (1).
    EXPECT_EQ(Messages(kChildrenChangedMessage.id), (std::vector<int32_t>{0, 1}));
    const auto payloads = ChangedPayloads();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0].second, 0x4Bu);
    // The child gets the same bits as the moved node plus the one that says the change came from
    // above.
    EXPECT_EQ(payloads[1].second, 0x4Bu | kTransformChangedByAncestor);

    Received().clear();
    // The links change as usual, but no receiver hears of it, so a caller that passes this flag
    // has to tell others itself.
    ASSERT_TRUE(TransformOf(t)->SetParent(TransformOf(p0), Transform::kLinksOnly));
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(TransformOf(t)->GetParent(), TransformOf(p0));
    ExpectSound(TransformOf(p0));
    ExpectSound(TransformOf(p1));
}

TEST_F(TransformHierarchyTest, RootsLeaveAndJoinSceneListsAsTheyGainAndLoseParents)
{
    // Static, so that the provider lambda below can name it without a capture.
    static SceneRootList target;
    SceneRootList scene;
    Entity* root = MakeNode();
    Entity* a = MakeNode(root);
    Entity* other = MakeNode();
    SetNewRootListProvider([]() { return &target; });
    TransformOf(root)->JoinRootList(&scene);
    TransformOf(other)->JoinRootList(&scene);
    ASSERT_TRUE(TransformOf(other)->SetParent(TransformOf(root)));
    EXPECT_EQ(TransformOf(other)->GetRootList(), nullptr);
    // A node that becomes a root goes to the list its former root was in. The provider is not
    // needed for that.
    ASSERT_TRUE(TransformOf(a)->SetParent(nullptr));
    EXPECT_EQ(TransformOf(a)->GetRootList(), &scene) << "the old root's scene";
    TransformOf(root)->LeaveRootList();
    // The former root is in no list now, so the provider decides.
    ASSERT_TRUE(TransformOf(other)->SetParent(nullptr));
    EXPECT_EQ(TransformOf(other)->GetRootList(), &target) << "else the target scene";
    // A persistent transform stays out of the lists even when it becomes a root and a provider is
    // set.
    Entity* persistent = MakeNode(root);
    TransformOf(persistent)->SetPersistent(true);
    ASSERT_TRUE(TransformOf(persistent)->SetParent(nullptr));
    EXPECT_EQ(TransformOf(persistent)->GetRootList(), nullptr);
    TransformOf(persistent)->SetPersistent(false);
    // a is still linked into the local list and other into the static one, so both leave before
    // the test ends.
    for (Transform* t : {TransformOf(a), TransformOf(other)})
        t->LeaveRootList();
    SetNewRootListProvider(nullptr);
}

TEST_F(TransformHierarchyTest, AnAnchoredTransformKeepsItsLayoutAcrossAMove)
{
    Entity* root = MakeNode();
    // This entity does not come from MakeNode, so it is entered into m_Entities and m_Ids by hand.
    Entity* e = Make<Entity>();
    auto* anchored = Make<AnchoredTransform>();
    anchored->Reset();
    e->AddComponent(anchored);
    m_Entities.push_back(e);
    m_Ids[e] = e->GetInstanceId();
    anchored->SetAnchorMin(Vector2(0.25f, 0.5f));
    anchored->SetAnchorMax(Vector2(0.75f, 0.5f));
    anchored->SetSizeDelta(Vector2(30, 20));
    anchored->SetPivot(Vector2(0, 1));
    anchored->SetLocalPosition(Vector3(3, 4, 5));
    EXPECT_EQ(anchored->GetAnchoredPosition(), Vector2(3, 4)) << "a move moves the anchored position";
    TransformOf(root)->SetLocalPosition(Vector3(-2, 0, 1));
    TransformOf(root)->SetLocalScale(Vector3(2, 1, 0.5f));
    // A turn of 45 degrees about y (sine and cosine of 22.5). With the offset and the uneven
    // scale, the local position must differ from the world position for the pose to hold.
    TransformOf(root)->SetLocalRotation(Quaternion(0, 0.3826834f, 0, 0.9238795f));
    // With the default flags the world pose is kept, so the anchored position is what has to give
    // way.
    ASSERT_TRUE(anchored->SetParent(TransformOf(root)));
    ExpectNear(anchored->GetWorldPosition(), Vector3(3, 4, 5));
    // The plain parent is a rectangle of no size: the pivot sits on the anchored position.
    const Vector3 local = anchored->GetLocalPosition();
    EXPECT_NEAR(anchored->GetAnchoredPosition().x, local.x, 1e-4f);
    EXPECT_NEAR(anchored->GetAnchoredPosition().y, local.y, 1e-4f);
    // Anchors, size and pivot are inputs of the layout and must come through a move untouched.
    EXPECT_EQ(anchored->GetAnchorMin(), Vector2(0.25f, 0.5f));
    EXPECT_EQ(anchored->GetAnchorMax(), Vector2(0.75f, 0.5f));
    EXPECT_EQ(anchored->GetSizeDelta(), Vector2(30, 20));
    EXPECT_EQ(anchored->GetPivot(), Vector2(0, 1));
    ExpectSound(TransformOf(root));

    // Without the world pose only the layout is kept: the local offset stays.
    Entity* other = MakeNode();
    // The new parent sits 10 up, so keeping the world pose would push the local y down by 10. With
    // flags 0 the node moves along with its parent instead.
    TransformOf(other)->SetLocalPosition(Vector3(0, 10, 0));
    anchored->SetAnchoredPosition(Vector2(0.5f, 0.5f));
    const Vector3 before = anchored->GetLocalPosition();
    ASSERT_TRUE(anchored->SetParent(TransformOf(other), 0));
    EXPECT_EQ(anchored->GetAnchoredPosition(), Vector2(0.5f, 0.5f));
    ExpectNear(anchored->GetLocalPosition(), before);
}

TEST_F(TransformHierarchyTest, SiblingMovesRelinkTheChainAndTellTheParent)
{
    Entity* root = MakeNode(nullptr, true);
    Entity* a = MakeNode(root);
    Entity* b = MakeNode(root);
    // b gets a child so that its siblings are relinked around a subtree and not just around single
    // nodes.
    MakeNode(b);
    Entity* c = MakeNode(root);
    Transform* tr = TransformOf(root);
    tr->BuildTree();
    Received().clear();
    TransformOf(b)->MoveToSiblingPosition(1, true);
    EXPECT_TRUE(Received().empty()) << "its own index does nothing";
    // The order goes from a, b, c to b, c, a.
    TransformOf(a)->MoveToSiblingPosition(Transform::kLastSibling, true);
    EXPECT_EQ(tr->GetChildTransform(2), TransformOf(a));
    ExpectSound(tr);
    EXPECT_EQ(Messages(kChildrenChangedMessage.id), (std::vector<int32_t>{0}));
    // The order goes from b, c, a to c, b, a, this time without telling the parent.
    TransformOf(c)->MoveToSiblingPosition(0, false);
    EXPECT_EQ(tr->GetChildTransform(0), TransformOf(c));
    EXPECT_EQ(tr->GetChildTransform(1), TransformOf(b));
    ExpectSound(tr);
    EXPECT_EQ(Messages(kChildrenChangedMessage.id), (std::vector<int32_t>{0})) << "no notify, no message";
}

TEST_F(TransformHierarchyTest, DetachGivesTheSlotsBackAndDestroyingAChildLeavesTheParentSound)
{
    Entity* root = MakeNode(nullptr, true);
    Entity* a = MakeNode(root);
    MakeNode(a);
    Entity* b = MakeNode(root);
    Transform* tr = TransformOf(root);
    tr->BuildTree();
    // Read before the detach, because a has a slot in another tree afterwards.
    const int32_t slot = TransformOf(a)->GetSlot();
    Received().clear();
    TransformOf(a)->DetachFromParent(true);
    EXPECT_EQ(tr->GetTree()->freeHead, slot) << "the front of the free chain";
    // The tree had four nodes, and a takes its child along.
    EXPECT_EQ(tr->GetHierarchyCount(), 2);
    EXPECT_EQ(Messages(kChildrenChangedMessage.id), (std::vector<int32_t>{0}));
    ExpectSound(tr);

    // Destroying a child while the parent lives on, then moving and flushing the parent.
    Entity* d = MakeNode(b);
    TransformOf(d)->DetachFromParent(false);
    DestroyEntityWithComponents(d);
    Entity* other = MakeNode();
    ASSERT_TRUE(TransformOf(b)->SetParent(TransformOf(other)));
    // Changes the position but leaves the change pending, so the flush has to walk the tree b has
    // just moved to. A link left over from d would be followed here.
    TransformOf(b)->SetLocalPositionNoNotify(Vector3(1, 0, 0));
    TransformOf(b)->FlushPendingChanges();
    ExpectSound(TransformOf(other));
    ExpectSound(tr);
}

} // namespace
