/*
 * Links transforms into hierarchies and keeps their values in a TransformTree shared by the whole
 * hierarchy, in which each transform owns a slot and slots are chained parents first. A transform
 * without a tree lives on its stored values: BuildTree moves them into slots, and DropSlots writes
 * them back when a tree is given up. Setters change a slot, propagate change flags over the
 * subtree and queue the tree for interested systems. Messages go out through lists collected
 * beforehand and checked again before sending, because handlers may destroy or move transforms.
 * Tree and slot pointers must be read anew after anything that can replace the tree.
 */
#include "scene/transform/Transform.h"

#include "core/memory/DynamicArray.h"
#include "object/Entity.h"
#include "scene/transform/TransformChangeQueue.h"
#include "object/types/TypeRegistry.h"

MessageDescriptor kTransformChangedMessage = {"TransformChanged", 0, kNoMessageId, nullptr, 0};
MessageDescriptor kBeforeParentChangeMessage = {"BeforeParentChange", 0, kNoMessageId, nullptr, 0};
MessageDescriptor kParentChangedMessage = {"ParentChanged", 0, kNoMessageId, nullptr, kMessageDefaultHandled};
MessageDescriptor kChildrenChangedMessage = {"ChildrenChanged", 0, kNoMessageId, nullptr, kMessageDefaultHandled};
MessageDescriptor kRectChangedMessage = {"RectChanged", 0, kNoMessageId, nullptr, 0};

namespace
{
// Its one static object adds the descriptors during start-up; until then each holds kNoMessageId.
struct TransformMessagesAtStartup
{
    TransformMessagesAtStartup()
    {
        AddMessageDescriptor(&kTransformChangedMessage);
        AddMessageDescriptor(&kBeforeParentChangeMessage);
        AddMessageDescriptor(&kParentChangedMessage);
        AddMessageDescriptor(&kChildrenChangedMessage);
        AddMessageDescriptor(&kRectChangedMessage);
    }
} s_TransformMessagesAtStartup;

// The built-in integer type the transform-changed payload is sent as.
const TypeInfo* g_IntType = nullptr;
// While this is null, a waking root joins no scene list.
SceneRootList* (*g_NewRootListProvider)() = nullptr;
// Marks the transforms a hierarchy walk has met, so that damaged links (a child
// listed twice, parents in a loop) cannot make it visit one twice or run forever.
uint32_t g_WalkStamp = 0;
void (*g_TransformChangeListenerCollector)(Transform&) = nullptr;

// Zero without a change queue, so slots are then marked for no system.
uint32_t NodeMovedMask()
{
    const TransformChangeQueue* queue = GetTransformChangeQueue();
    return queue ? queue->GetInterestMask(kInterestNodeMoved) : 0u;
}
uint32_t ChildrenChangedMask()
{
    const TransformChangeQueue* queue = GetTransformChangeQueue();
    return queue ? queue->GetInterestMask(kInterestChildrenChanged) : 0u;
}

// Subtrees up to this size keep their message list on the stack.
constexpr int32_t kInlineMessageEntries = 249;
} // namespace

// ---- class --------------------------------------------------------------------------------------------

void Transform::InitClass()
{
    RegisterTransformMessageInterest();
    g_IntType = FindTypeById(kFirstBuiltinClassId);
}

void Transform::CleanupClass()
{
    DestroyTransformChangeQueue();
}

void RegisterTransformClass()
{
    RegisterClass<Transform>({kTransformClassId, "Transform", "", false, false, &Transform::InitClass, nullptr,
                              &Transform::CleanupClass});
    SetTransformClass(Transform::GetClassTypeInfo());
}

void SetNewRootListProvider(SceneRootList* (*provider)())
{
    g_NewRootListProvider = provider;
}

SceneRootList* Transform::TargetRootList()
{
    return g_NewRootListProvider ? g_NewRootListProvider() : nullptr;
}

// ---- construction ---------------------------------------------------------------------------------------

Transform::Transform(MemoryCategory category, int32_t creationMode)
    : TransformBase(category, creationMode), m_Tree(nullptr), m_Slot(-1), m_StoredRotation(Quaternion::Identity()),
      m_StoredPosition(0, 0, 0), m_StoredScale(1, 1, 1), m_Children(category), m_Parent(nullptr), m_Scene(nullptr)
{
    // Lets a walk over a scene's root list get from the link back to its transform.
    m_RootLink.owner = this;
}

Transform::~Transform()
{
    // Normally AboutToDestroy has done this already.
    DetachAllChangeListeners();
    GiveUpSubtreeSlots();
    UnlinkAll();
}

// Touches the stored copies alone. A transform that has a tree keeps its slot values until a wake
// that applies stored data, or until the tree is given up and overwrites these copies.
void Transform::Reset()
{
    TransformBase::Reset();
    m_StoredRotation = Quaternion::Identity();
    m_StoredPosition = Vector3(0, 0, 0);
    m_StoredScale = Vector3(1, 1, 1);
}

void Transform::SetStoredValues(const Vector3& position, const Quaternion& rotation, const Vector3& scale)
{
    m_StoredPosition = position;
    m_StoredRotation = rotation;
    m_StoredScale = scale;
}

// Listeners go first, while the transform is whole. The slots go before the links, so no tree
// still names this transform when parent and children forget it. The destructor repeats the three
// steps, which then find nothing left to do.
void Transform::AboutToDestroy()
{
    TransformBase::AboutToDestroy();
    DetachAllChangeListeners();
    GiveUpSubtreeSlots();
    UnlinkAll();
}

void Transform::WakeAfterLoad(int32_t mode)
{
    TransformBase::WakeAfterLoad(mode);
    EnsureTree();
    if (g_TransformChangeListenerCollector && GetEntity())
        g_TransformChangeListenerCollector(*this);
    // The tree can still be missing when no memory was to be had for it.
    if (!m_Tree)
        return;
    if (mode != kTransformMadeInCodeWake && mode != kTransformActivationWake)
    {
        // Stored data replaced the transform's values.
        TransformTree& tree = *m_Tree;
        // The slot may hold older values than the data just read, so the stored copies are written
        // over it. kTransformDataReplaced tells handlers that this was no move; an anchored
        // transform would otherwise take the loaded position for one.
        tree.SetLocalTRS(m_Slot, m_StoredPosition, m_StoredRotation, m_StoredScale);
        tree.MarkSubtreeChanged(m_Slot);
        tree.PropagateChanges(m_Slot, kTransformScaleChangeFlags | kTransformDataReplaced);
        Enqueue();
    }
    // Scene lists hold roots alone, so a transform with a parent stays out, as does a persistent
    // one or one already listed.
    if (m_Parent || IsPersistent() || m_RootLink.IsInList() || !g_NewRootListProvider)
        return;
    JoinRootList(g_NewRootListProvider());
}

// ---- links --------------------------------------------------------------------------------------------

void Transform::UnlinkFromParent()
{
    Transform* parent = m_Parent;
    if (!parent)
        return;
    // Cleared whether or not the parent's list names this transform; damaged links may hold one
    // side without the other.
    m_Parent = nullptr;
    DynamicArray<Transform*>& siblings = parent->m_Children;
    for (uint32_t i = 0; i < siblings.size(); ++i)
    {
        if (siblings[i] == this)
        {
            siblings.Erase(&siblings[i], &siblings[i] + 1);
            break;
        }
    }
}

void Transform::UnlinkAll()
{
    LeaveRootList();
    // Neither the parent nor the children may keep a pointer to a destroyed transform.
    UnlinkFromParent();
    for (Transform* child : m_Children)
    {
        // A child whose parent link names another transform keeps that link.
        if (child && child->m_Parent == this)
            child->m_Parent = nullptr;
    }
    m_Children.ResizeUninitialized(0);
}

Transform* Transform::RootOfHierarchy()
{
    // Slot 0 belongs to the root. Without a tree the parent links are climbed, and a loop ends
    // before the first transform met twice: with A under B and B under A, starting from A returns
    // B.
    if (m_Tree)
        return m_Tree->transforms[0];
    const uint32_t stamp = ++g_WalkStamp;
    Transform* t = this;
    t->m_WalkStamp = stamp;
    while (t->m_Parent && t->m_Parent->m_WalkStamp != stamp)
    {
        t = t->m_Parent;
        t->m_WalkStamp = stamp;
    }
    return t;
}

SceneRootList* Transform::GetScene() const
{
    if (m_Scene)
        return m_Scene;
    // The scene is recorded at the root alone. The const_cast is there because the climb stamps
    // the transforms it passes.
    return const_cast<Transform*>(this)->RootOfHierarchy()->m_Scene;
}

void Transform::LeaveRootList()
{
    m_RootLink.Unlink();
    m_Scene = nullptr;
}

void Transform::JoinRootList(SceneRootList* scene)
{
    if (!scene || m_RootLink.IsInList())
        return;
    // Inserting before the list's head puts the new root last. m_Scene is set together with the
    // link and cleared with it in LeaveRootList.
    ListNode::InsertBefore(&scene->head, &m_RootLink);
    m_Scene = scene;
}

// ---- building and giving up trees ---------------------------------------------------------------------

namespace
{
// Depth first, children in array order, with an explicit stack: enter (transform,
// parent's index in the walk or -1) in pre-order, leave (transform, its index,
// indices used so far) after its subtree. Only children whose parent link agrees
// are followed, and none twice.
template <class Enter, class Leave> int32_t WalkHierarchy(Transform* root, Enter&& enter, Leave&& leave)
{
    // nextChild is where the walk goes on once a child's subtree is finished.
    struct Frame
    {
        Transform* transform;
        int32_t index;
        int32_t nextChild;
    };
    DynamicArray<Frame> stack(MemoryCategory::Temporary);
    int32_t counter = 0;
    const uint32_t stamp = ++g_WalkStamp;
    auto visit = [&](Transform* t, int32_t parentIndex)
    {
        TransformWalkAccess::Stamp(t) = stamp;
        const int32_t index = counter++;
        enter(t, index, parentIndex);
        stack.PushBack({t, index, 0});
    };
    visit(root, -1);
    while (!stack.empty())
    {
        Frame& top = stack[stack.size() - 1];
        if (top.nextChild < top.transform->GetChildCount())
        {
            Transform* child = top.transform->GetChildTransform(top.nextChild++);
            // visit can move the stack's storage, so top must not be used after this call; the
            // next round fetches it again. The index is passed by value for the same reason.
            if (child && child->GetParentTransform() == top.transform && TransformWalkAccess::Stamp(child) != stamp)
                visit(child, top.index);
            continue;
        }
        // The counter minus the index is the subtree size. A root with two leaves has indices 0, 1
        // and 2: leaving the first leaf gives 2 - 1 = 1, and leaving the root gives 3 - 0 = 3.
        leave(top.transform, top.index, counter);
        stack.ResizeUninitialized(stack.size() - 1);
    }
    return counter;
}
} // namespace

uint32_t Transform::NextWalkStamp()
{
    return ++g_WalkStamp;
}

uint32_t& TransformWalkAccess::Stamp(Transform* transform)
{
    return transform->m_WalkStamp;
}

void Transform::BuildTree()
{
    // Damaged data not checked yet can leave a transform out of its parent's
    // children: it is appended there, as the load check does, so that the walk
    // from the root reaches it and it gets its slot.
    const uint32_t stamp = NextWalkStamp();
    m_WalkStamp = stamp;
    for (Transform* t = this; t->m_Parent && t->m_Parent->m_WalkStamp != stamp; t = t->m_Parent)
    {
        t->m_Parent->m_WalkStamp = stamp;
        if (t->m_Parent->FindChild(t) == t->m_Parent->GetChildCount())
            t->m_Parent->m_Children.PushBack(t);
    }
    Transform* root = RootOfHierarchy();
    // A first walk only counts, since the tree is created with its capacity. The second walk
    // visits in the same order and fills it.
    const int32_t count = WalkHierarchy(root, [](Transform*, int32_t, int32_t) {}, [](Transform*, int32_t, int32_t) {});
    TransformTree* tree = NewTransformTree(count);
    if (!tree)
        return;
    // Slots 0 to count - 1 are taken in one go, so a transform's index in the walk can serve as
    // its slot number and the root gets slot 0.
    tree->TakeLeadingFreeSlots(count);
    const uint32_t hasChangedBit = GetHasChangedSystemBit();
    // Trees the hierarchy's transforms held before; usually none or one.
    DynamicArray<TransformTree*> previous(MemoryCategory::Temporary);
    WalkHierarchy(
        root,
        [&](Transform* t, int32_t a, int32_t parentSlot)
        {
            tree->parent[a] = parentSlot;
            tree->transforms[a] = t;
            tree->changeBytes[a] = 0;
            // Values in an older tree are newer than the stored copies, so they win. Pending
            // change bits and interests come along as well, so a system still learns of changes
            // made before the rebuild.
            if (TransformTree* old = t->m_Tree)
            {
                const int32_t s = t->m_Slot;
                tree->trs[a] = old->trs[s];
                tree->scaleClasses[a] = old->scaleClasses[s];
                tree->SetMessageInterest(a, old->HasMessageInterest(s));
                tree->changedMasks[a] = old->changedMasks[s];
                tree->interestedMasks[a] = old->interestedMasks[s];
                // The tree's own mask is the union of its slots' masks and must take in each bit
                // set in a slot.
                tree->changedMask |= old->changedMasks[s];
                bool known = false;
                for (TransformTree* p : previous)
                    known = known || p == old;
                if (!known)
                    previous.PushBack(old);
            }
            else
            {
                tree->SetLocalTRS(a, t->m_StoredPosition, t->m_StoredRotation, t->m_StoredScale);
                Entity* entity = t->GetEntity();
                // Asked once here and cached. Transforms that bring a slot from an older tree keep
                // the interest recorded there.
                t->m_EntityHandlesChange = entity && entity->HasHandlerFor(kTransformChangedMessage);
                tree->SetMessageInterest(a, t->m_EntityHandlesChange || t->m_ChangeListeners);
                tree->changedMasks[a] = hasChangedBit;
                tree->interestedMasks[a] = hasChangedBit;
                tree->changedMask |= hasChangedBit;
            }
            t->m_Tree = tree;
            t->m_Slot = a;
        },
        [&](Transform*, int32_t a, int32_t counter) { tree->subtreeSize[a] = counter - a; });
    // Released after the walk, because later transforms may still read their values from the same
    // old tree, and once each, because the list holds no tree twice.
    for (TransformTree* old : previous)
        TransformTree::Release(old);
}

void Transform::BindCopiedSlots(TransformTree& tree, int32_t count)
{
    // Parents come before their children in the chain, so a parent's new slot is
    // known when its child is bound.
    for (int32_t i = 0; i < count; ++i)
    {
        // Expects a tree just filled by CopySubtree, with the slots packed from 0 in chain order.
        // The parent slot is found through m_Parent, so the links inside the subtree must be
        // intact; slot 0 gets -1 even if its transform still has a parent link.
        Transform* t = tree.transforms[i];
        t->m_Tree = &tree;
        t->m_Slot = i;
        tree.parent[i] = i == 0 ? -1 : t->m_Parent->m_Slot;
    }
}

void Transform::DropSlots(TransformTree& tree, int32_t slot)
{
    // Saves each slot's local values into the stored copies before cutting the transform loose, so
    // that nothing is lost when a tree is built again. The tree's arrays are left as they are: the
    // caller must release the tree or unlink the subtree.
    int32_t i = slot;
    for (int32_t n = tree.subtreeSize[slot]; n > 0; --n, i = tree.next[i])
    {
        Transform* t = tree.transforms[i];
        if (!t)
            continue;
        t->m_StoredPosition = tree.GetLocalPosition(i);
        t->m_StoredRotation = tree.GetLocalRotation(i);
        t->m_StoredScale = tree.GetLocalScale(i);
        t->m_Tree = nullptr;
        t->m_Slot = -1;
    }
}

void Transform::ReserveTreeCapacity(int32_t extra)
{
    // Doubling leaves room for later children: 6 transforms in a tree of 8 that need 4 more come
    // to 10, and the new tree holds 20. Tree and slot may be different afterwards, so callers read
    // them after this call.
    EnsureTree();
    const int32_t needed = m_Tree->subtreeSize[0] + extra;
    if (m_Tree->capacity < needed)
        ReallocateTree(needed * 2);
}

void Transform::ReallocateTree(int32_t capacity)
{
    EnsureTree();
    TransformTree* old = m_Tree;
    // A tree that could not hold the current hierarchy is refused. The subtree size at slot 0 is
    // the number of transforms in it.
    if (capacity == old->capacity || capacity < old->subtreeSize[0])
        return;
    TransformTree* tree = NewTransformTree(capacity);
    if (!tree)
        return;
    // The copy packs the slots in chain order, so slot numbers can change as well as the tree. The
    // old tree is released only when each transform is bound to the new one.
    BindCopiedSlots(*tree, old->CopySubtree(0, *tree, NodeMovedMask(), false));
    TransformTree::Release(old);
    if (TransformChangeQueue* queue = GetTransformChangeQueue())
        queue->EnqueueTree(*tree);
}

void Transform::ReleaseTrees()
{
    TransformTree* tree = m_Tree;
    if (!tree)
        return;
    DropSlots(*tree, 0);
    TransformTree::Release(tree);
}

void Transform::GiveUpSubtreeSlots()
{
    TransformTree* tree = m_Tree;
    if (!tree)
        return;
    // Slot 0 heads the whole hierarchy, so the entire tree goes. Below the root, the slots are
    // dropped and the ancestors marked first, since both steps read links that UnlinkSubtree takes
    // apart.
    const int32_t slot = m_Slot;
    if (slot == 0)
    {
        ReleaseTrees();
        return;
    }
    DropSlots(*tree, slot);
    tree->MarkAncestorsChanged(tree->parent[slot], ChildrenChangedMask());
    tree->UnlinkSubtree(slot);
}

void Transform::AppendChild(Transform* child)
{
    // A child that already has a parent is refused; the caller has to detach it first.
    if (!child || child->m_Parent || child == this)
        return;
    // A child that is this transform's root closes a loop, as only damaged data
    // holds: the links are made, the trees given up, and every later walk stays
    // bounded by its loop guards.
    if (child == RootOfHierarchy())
    {
        ReleaseTrees();
        child->LeaveRootList();
        child->m_Parent = this;
        m_Children.PushBack(child);
        return;
    }
    child->LeaveRootList();
    child->EnsureTree();
    EnsureTree();
    // The child is a root here, so its tree holds its entire hierarchy, all of which moves over.
    TransformTree* from = child->m_Tree;
    const int32_t count = from->subtreeSize[0];
    ReserveTreeCapacity(count);
    // Taken after the reservation, which may have replaced m_Tree and renumbered m_Slot.
    TransformTree& tree = *m_Tree;
    const uint32_t moved = NodeMovedMask();

    // The child's hierarchy goes after this transform's subtree in the chain.
    int32_t previous = tree.LastOfSubtree(m_Slot);
    // The slot that followed this subtree until now, or -1 at the chain's end. In a chain 0, 1, 2
    // with the child going under slot 1 and taking slot 3, previous is 1 and after is 2: the chain
    // becomes 0, 1, 3, 2 and is no longer in slot order.
    const int32_t after = tree.next[previous];
    // Slot order survives only an append at the chain's end into the next slots.
    bool ordered = tree.slotOrdered && after == -1;
    int32_t source = 0;
    for (int32_t k = 0; k < count; ++k, source = from->next[source])
    {
        const int32_t slot = tree.TakeFreeSlot();
        Transform* t = from->transforms[source];
        tree.trs[slot] = from->trs[source];
        tree.scaleClasses[slot] = from->scaleClasses[source];
        tree.subtreeSize[slot] = from->subtreeSize[source];
        tree.SetMessageInterest(slot, from->HasMessageInterest(source));
        tree.changeBytes[slot] = 0;
        tree.interestedMasks[slot] = from->interestedMasks[source];
        // Bits still pending are kept, and those systems that asked for moved nodes and are
        // interested in this slot are added.
        tree.changedMasks[slot] = (moved & from->interestedMasks[source]) | from->changedMasks[source];
        tree.changedMask |= tree.changedMasks[slot];
        tree.transforms[slot] = t;
        t->m_Tree = &tree;
        t->m_Slot = slot;
        // The chain lists parents first, so the parent of a later slot has its new slot number by
        // now. The first one goes under this transform.
        tree.parent[slot] = k == 0 ? m_Slot : t->m_Parent->m_Slot;
        tree.next[previous] = slot;
        tree.previous[slot] = previous;
        ordered = ordered && slot == previous + 1;
        previous = slot;
    }
    tree.slotOrdered = ordered;
    tree.next[previous] = after;
    if (after != -1)
        tree.previous[after] = previous;
    // Each ancestor's subtree has grown by the same count. Walks bounded by these sizes would
    // otherwise stop short of the new slots.
    for (int32_t p = m_Slot; p != -1; p = tree.parent[p])
        tree.subtreeSize[p] += count;
    tree.MarkAncestorsChanged(m_Slot, ChildrenChangedMask());
    // Nothing refers to the child's old tree any more: each transform in it was given its new tree
    // and slot in the loop.
    TransformTree::Release(from);

    child->m_Parent = this;
    m_Children.PushBack(child);
    Enqueue();
}

void Transform::DetachFromParent(bool updateHierarchy)
{
    // Both modes give the parent's tree its slots back, so that no later walk of
    // the parent's subtree meets the transforms destroyed next: the subtree moves
    // into a tree of its own until then.
    Transform* parent = m_Parent;
    if (!parent)
        return;
    // A parented transform at slot 0 is damaged data (a loop): its tree is given up.
    if (m_Tree && m_Slot == 0)
        ReleaseTrees();
    if (TransformTree* old = m_Tree)
    {
        const int32_t slot = m_Slot;
        TransformTree* tree = NewTransformTree(old->subtreeSize[slot]);
        if (tree)
        {
            // The order matters: the copy reads the old slots, the marking needs the old parent
            // slot, and binding overwrites m_Slot. That is why the slot number was kept in a local
            // first.
            const int32_t count = old->CopySubtree(slot, *tree, NodeMovedMask(), false);
            old->MarkAncestorsChanged(old->parent[slot], ChildrenChangedMask());
            old->UnlinkSubtree(slot);
            BindCopiedSlots(*tree, count);
            if (TransformChangeQueue* queue = GetTransformChangeQueue())
            {
                // Both trees have something to report: the old one lost children and the new one
                // holds moved nodes.
                queue->EnqueueTree(*old);
                queue->EnqueueTree(*tree);
            }
        }
        else
            GiveUpSubtreeSlots();
    }
    UnlinkFromParent();
    if (updateHierarchy)
    {
        MessageData empty;
        parent->SendMessageToEntity(kChildrenChangedMessage, empty);
    }
}

void Transform::HandOverInto(TransformBase& targetBase, bool copyValues)
{
    Transform& target = static_cast<Transform&>(targetBase);
    if (&target == this)
        return;
    // Both hierarchies give up their trees: the links change below, and the
    // values must survive in the stored copies.
    ReleaseTrees();
    target.ReleaseTrees();
    // Read after ReleaseTrees, which has just written the slot values into the stored copies.
    const Vector3 position = m_StoredPosition;
    const Quaternion rotation = m_StoredRotation;
    const Vector3 scale = m_StoredScale;

    // Has to happen while m_Parent still stands, since the scene may be recorded only at the root.
    SceneRootList* scene = GetScene();
    if (scene && scene != target.m_Scene)
    {
        target.LeaveRootList();
        target.JoinRootList(scene);
    }

    if (Transform* parent = m_Parent)
    {
        m_Parent = nullptr;
        DynamicArray<Transform*>& siblings = parent->m_Children;
        uint32_t index = 0;
        while (index < siblings.size() && siblings[index] != this)
            ++index;
        // A target that already has a parent stays there, and this transform merely leaves its
        // siblings. Otherwise the target takes over the same place in the list, which keeps the
        // sibling order, and leaves the root list because it is no root any more.
        if (target.m_Parent)
        {
            if (index < siblings.size())
                siblings.Erase(siblings.begin() + index, siblings.begin() + index + 1);
        }
        else
        {
            target.LeaveRootList();
            if (index < siblings.size())
                siblings[index] = &target;
            else
                siblings.PushBack(&target);
            target.m_Parent = parent;
        }
    }

    for (Transform* child : m_Children)
    {
        // The target itself can be one of the children and must not become its own child.
        if (!child || child == &target)
            continue;
        bool known = false;
        for (Transform* existing : target.m_Children)
            known = known || existing == child;
        if (known)
            continue;
        child->m_Parent = &target;
        target.m_Children.PushBack(child);
    }
    // The children belong to the target now; destroying this transform must not find them in its
    // list.
    m_Children.Free();

    if (copyValues)
    {
        target.SetStoredValues(position, rotation, scale);
        if (target.GetTypeInfo()->persistentClassId == kAnchoredTransformClassId)
            static_cast<AnchoredTransform&>(target).SetAnchor(position.x, position.y);
    }
}

// ---- local and world setters ----------------------------------------------------------------------------

void Transform::Enqueue()
{
    // A transform without a tree has nothing a system could look at.
    TransformChangeQueue* queue = GetTransformChangeQueue();
    if (queue && m_Tree)
        queue->EnqueueTree(*m_Tree);
}

void Transform::NotifyChanged(bool changed, uint32_t flags)
{
    // The tree's setters report whether the value differed, so setting an equal value sends
    // nothing and queues nothing.
    if (!changed)
        return;
    m_Tree->PropagateChanges(m_Slot, flags);
    Enqueue();
}

void Transform::OrIntoChangeByte(bool changed, uint32_t bits)
{
    // The bits wait in the slot until FlushPendingChanges or another propagation takes them up.
    // Only what fits into one byte is kept.
    if (changed)
        m_Tree->changeBytes[m_Slot] |= uint8_t(bits);
}

void Transform::SetLocalPosition(const Vector3& position)
{
    NotifyChanged(Tree().SetLocalPosition(m_Slot, position), kTransformPositionChanged);
}

void Transform::SetLocalRotation(const Quaternion& rotation)
{
    NotifyChanged(Tree().SetLocalRotation(m_Slot, rotation), kTransformRotationChanged);
}

void Transform::SetLocalScale(const Vector3& scale)
{
    NotifyChanged(Tree().SetLocalScale(m_Slot, scale), kTransformScaleChangeFlags);
}

void Transform::SetLocalPose(const Vector3& position, const Quaternion& rotation, const Vector3& scale)
{
    TransformTree& tree = Tree();
    // The two results are stored separately because || on the calls themselves would skip the
    // scale once the pose had changed. One notification covers both.
    const bool pose = tree.SetLocalPositionAndRotation(m_Slot, position, NormalizeTransformRotation(rotation));
    const bool scaled = tree.SetLocalScale(m_Slot, scale);
    NotifyChanged(pose || scaled,
                  scaled ? kTransformScaleChangeFlags : (kTransformPositionChanged | kTransformRotationChanged));
}

void Transform::SetLocalPositionNoNotify(const Vector3& position)
{
    OrIntoChangeByte(Tree().SetLocalPosition(m_Slot, position), kTransformPositionChanged);
}

void Transform::SetLocalRotationNoNotify(const Quaternion& rotation)
{
    OrIntoChangeByte(Tree().SetLocalRotation(m_Slot, rotation), kTransformRotationChanged);
}

void Transform::SetLocalScaleNoNotify(const Vector3& scale)
{
    OrIntoChangeByte(Tree().SetLocalScale(m_Slot, scale), kTransformScaleChanged);
}

Vector3 Transform::GetApproxWorldScale() const
{
    // Takes the diagonal of the scale matrix. This is exact when the other entries are zero; skew
    // from rotated parents with uneven scale is dropped.
    const Matrix3x3 m = GetWorldScaleMatrix();
    return {m.Get(0, 0), m.Get(1, 1), m.Get(2, 2)};
}

void Transform::SetWorldPosition(const Vector3& position)
{
    NotifyChanged(Tree().SetWorldPosition(m_Slot, position), kTransformPositionChanged);
}

// Unlike the local variants, this one records nothing in the change byte, so a caller that wants
// others told has to mark the change itself.
void Transform::SetWorldPositionNoNotify(const Vector3& position)
{
    Tree().SetWorldPosition(m_Slot, position);
}

void Transform::SetWorldRotation(const Quaternion& rotation)
{
    NotifyChanged(Tree().SetWorldRotation(m_Slot, rotation), kTransformRotationChanged);
}

void Transform::SetWorldRotationNoNotify(const Quaternion& rotation)
{
    Tree().SetWorldRotation(m_Slot, rotation);
}

void Transform::SetWorldPose(const Vector3& position, const Quaternion& rotation)
{
    NotifyChanged(Tree().SetWorldPose(m_Slot, position, rotation),
                  kTransformPositionChanged | kTransformRotationChanged);
}

void Transform::SetWorldPoseNoNotify(const Vector3& position, const Quaternion& rotation)
{
    Tree().SetWorldPose(m_Slot, position, rotation);
}

// The offset from the origin to the point depends on rotation and scale, not on position, so it
// can be taken at the present place. With the origin at x 5, the point at 7 and a target of 10,
// the answer is 10 - 2 = 8.
Vector3 Transform::PositionForLocalPointAt(const Vector3& target, const Vector3& localPoint) const
{
    return target - (LocalPointToWorld(localPoint) - GetWorldPosition());
}

void Transform::SetWorldPositionOfLocalPoint(const Vector3& target, const Vector3& localPoint)
{
    SetWorldPosition(PositionForLocalPointAt(target, localPoint));
}

// ---- change notification ----------------------------------------------------------------------------

void Transform::MarkChanged(uint32_t flags)
{
    Tree().PropagateChanges(m_Slot, flags);
    Enqueue();
}

void Transform::MarkChangedNoDispatch(uint32_t flags)
{
    // Marks the subtree for the systems interested in position or rotation and queues the tree,
    // but calls no handler. The flags stay in the change byte for a later flush.
    TransformTree& tree = Tree();
    tree.changeBytes[m_Slot] |= uint8_t(flags & kTransformChangeByteMask);
    uint32_t interest = 0;
    if (flags & kTransformPositionChanged)
        interest |= tree.positionInterest;
    if (flags & kTransformRotationChanged)
        interest |= tree.rotationInterest;
    tree.MarkSubtreeChanged(m_Slot, interest);
    Enqueue();
}

void Transform::MarkChangedAndNotifyHierarchy(uint32_t flags)
{
    // A new parent concerns the whole subtree and may change whether the entity is active. A new
    // sibling order concerns the parent's entity alone. When both flags are set, only the parent
    // change is handled.
    Tree().PropagateChanges(m_Slot, flags);
    if (flags & kTransformParentChanged)
    {
        if (Entity* entity = GetEntity())
            entity->RefreshActiveState();
        MessageData empty;
        SendMessageToSubtree(kParentChangedMessage, empty);
    }
    else if ((flags & kTransformSiblingOrderChanged) && m_Parent)
    {
        if (Entity* parentEntity = m_Parent->GetEntity())
        {
            MessageData empty;
            parentEntity->SendMessage(kChildrenChangedMessage, empty);
        }
    }
}

void Transform::FlushPendingChanges()
{
    TransformTree* tree = &Tree();
    Enqueue();
    const int32_t count = tree->subtreeSize[m_Slot];
    int32_t i = m_Slot;
    int32_t passed = 0;
    while (passed < count && i != -1)
    {
        const uint8_t pending = tree->changeBytes[i];
        // Slots with nothing pending are stepped over one at a time; a pending one accounts for
        // its whole subtree in a single step.
        if (pending == 0)
        {
            i = tree->next[i];
            ++passed;
            continue;
        }
        // The propagation covers the slot's subtree: skip past it.
        const int32_t size = tree->subtreeSize[i];
        // Size and next stop are read before the propagation, because its handlers may relink or
        // release the tree.
        int32_t skipTo = tree->next[tree->LastOfSubtree(i)];
        tree->PropagateChanges(i, pending);
        passed += size;
        // A handler that rebuilt or cut the hierarchy ends the walk; what is
        // still pending goes with the next flush.
        if (m_Tree != tree || tree->subtreeSize[m_Slot] != count)
            break;
        i = skipTo;
    }
}

void Transform::SendMessageToSubtree(const MessageDescriptor& message, MessageData& argument)
{
    TransformTree& tree = Tree();
    const int32_t count = tree.subtreeSize[m_Slot];
    TransformMessageEntry inlineEntries[kInlineMessageEntries];
    TransformMessageList list(inlineEntries, kInlineMessageEntries, count);
    // The receivers are collected before the first message is sent, since a handler may change the
    // chain this loop follows.
    int32_t i = m_Slot;
    for (int32_t k = 0; k < count; ++k, i = tree.next[i])
        list.Add(tree.transforms[i], 0);
    list.Send(this, message, argument);
}

bool Transform::HasChanged() const
{
    return (Tree().changedMasks[m_Slot] & GetHasChangedSystemBit()) != 0;
}

void Transform::SetHasChanged(bool value)
{
    TransformTree& tree = Tree();
    const uint32_t bit = GetHasChangedSystemBit();
    // Setting goes through the tree, while clearing touches this slot's mask alone. The tree's
    // combined mask may keep the bit, as other slots can still need it.
    if (value)
        tree.SetChangedBits(m_Slot, bit);
    else
        tree.changedMasks[m_Slot] &= ~bit;
}

uint32_t Transform::GetHasChangedMask()
{
    return GetHasChangedSystemBit();
}

uint32_t Transform::GetMessageMask() const
{
    const Entity* entity = GetEntity();
    return entity && entity->HasHandlerFor(kTransformChangedMessage) ? kTransformMessageMaskBit : 0u;
}

void Transform::SetEntityMessageMask(uint32_t mask)
{
    m_EntityHandlesChange = (mask & kTransformMessageMaskBit) != 0;
    RefreshMessageInterest();
}

void Transform::RefreshMessageInterest()
{
    // Without a tree nothing needs storing: BuildTree works the interest out when it hands out the
    // slot.
    if (m_Tree)
        m_Tree->SetMessageInterest(m_Slot, m_EntityHandlesChange || m_ChangeListeners);
}

// ---- change listeners -----------------------------------------------------------------------------------

void Transform::SetChangeListenerCollector(void (*collector)(Transform& transform))
{
    g_TransformChangeListenerCollector = collector;
}

void Transform::AttachChangeListener(TransformChangeListener& listener)
{
    // A listener has a single next link and so can be in one transform's list at a time. It is
    // taken out of its old list before being linked here, because detaching clears that link.
    if (listener.transform == this)
        return;
    DetachChangeListener(listener);
    listener.next = m_ChangeListeners;
    listener.transform = this;
    m_ChangeListeners = &listener;
    RefreshMessageInterest();
}

void Transform::DetachChangeListener(TransformChangeListener& listener)
{
    // Works on the transform the listener names, whichever object the call is made on.
    Transform* transform = listener.transform;
    if (!transform)
        return;
    // Walks the links themselves, so removing the first listener needs no special case.
    for (TransformChangeListener** link = &transform->m_ChangeListeners; *link; link = &(*link)->next)
    {
        if (*link == &listener)
        {
            *link = listener.next;
            break;
        }
    }
    listener.next = nullptr;
    listener.transform = nullptr;
    transform->RefreshMessageInterest();
}

void Transform::DetachAllChangeListeners()
{
    if (!m_ChangeListeners)
        return;
    // Each listener's back pointer is cleared, so none keeps the address of a transform about to
    // be destroyed.
    while (TransformChangeListener* listener = m_ChangeListeners)
    {
        m_ChangeListeners = listener->next;
        listener->next = nullptr;
        listener->transform = nullptr;
    }
    RefreshMessageInterest();
}

// ---- message lists --------------------------------------------------------------------------------------

TransformMessageList::TransformMessageList(TransformMessageEntry* inlineEntries, int32_t inlineCount,
                                           int32_t needed)
    : m_Entries(inlineEntries), m_Count(0), m_Capacity(inlineCount), m_Needed(needed), m_Allocated(false)
{
}

void TransformMessageList::Grow()
{
    // A list told it needs 600 entries goes from 249 to 600 in one step. When the expected number
    // already fitted, the capacity doubles, as from 249 to 498.
    const int32_t capacity = m_Needed > m_Capacity ? m_Needed : m_Capacity * 2;
    auto* entries = static_cast<TransformMessageEntry*>(
        AllocateTagged(uint32_t(capacity) * uint32_t(sizeof(TransformMessageEntry)), MemoryCategory::Temporary,
                       alignof(TransformMessageEntry), __FILE__, __LINE__));
    for (int32_t i = 0; i < m_Count; ++i)
        entries[i] = m_Entries[i];
    // The first array belongs to the caller and is not freed here.
    if (m_Allocated)
        FreeTagged(m_Entries, MemoryCategory::Temporary);
    m_Entries = entries;
    m_Capacity = capacity;
    m_Allocated = true;
}

TransformMessageList::~TransformMessageList()
{
    if (m_Allocated)
        FreeTagged(m_Entries, MemoryCategory::Temporary);
}

// Decides whether a collected entry may still get its message after earlier handlers have run. The
// id lookup compares addresses and comes before any access through the entry's pointer, which may
// be stale. After that the parent slots are climbed from the entry: reaching the root's slot means
// it is still below the root, and reaching -1 means it was moved away.
bool TransformMessageList::StillInSubtree(const TransformMessageEntry& entry, Transform* root,
                                          InstanceId rootId) const
{
    // An object a handler destroyed is no longer in the id map (objects made
    // without an id cannot be checked this way and are trusted).
    if (entry.id != 0 && FindLiveObject(entry.id) != entry.transform)
        return false;
    if (entry.transform == root)
        return true;
    // The root may have been destroyed too. Its id is passed in because it can no longer be read
    // from the object then.
    if (rootId != 0 && FindLiveObject(rootId) != root)
        return false;
    const TransformTree* tree = entry.transform->m_Tree;
    if (!tree || tree != root->m_Tree)
        return false;
    for (int32_t k = entry.transform->m_Slot; k != -1; k = tree->parent[k])
    {
        if (k == root->m_Slot)
            return true;
    }
    return false;
}

void TransformMessageList::SendTransformChanged(Transform* root)
{
    // Read before any handler runs, while the root is certain to exist.
    const InstanceId rootId = root->GetInstanceId();
    for (int32_t i = 0; i < m_Count; ++i)
    {
        const TransformMessageEntry& entry = m_Entries[i];
        // Before the first message no handler has run: the entries were
        // collected from the subtree as it stands, so only later ones are checked.
        if (i != 0 && !StillInSubtree(entry, root, rootId))
            continue;
        Transform* transform = entry.transform;
        // Listeners only mark themselves; none of them destroys anything.
        for (TransformChangeListener* listener = transform->m_ChangeListeners; listener; listener = listener->next)
            listener->onChanged(*listener, entry.flags);
        // A slot listed for no listener is one the entity's handlers asked for.
        if (!transform->m_EntityHandlesChange && transform->m_ChangeListeners)
            continue;
        Entity* entity = transform->GetEntity();
        if (!entity)
            continue;
        // The flags travel as the message's integer value, which is where a handler such as the
        // anchored transform's reads them.
        MessageData data{g_IntType, entry.flags, 0};
        entity->SendMessage(kTransformChangedMessage, data);
    }
}

void TransformMessageList::Send(Transform* root, const MessageDescriptor& message, MessageData& argument)
{
    const InstanceId rootId = root->GetInstanceId();
    for (int32_t i = 0; i < m_Count; ++i)
    {
        const TransformMessageEntry& entry = m_Entries[i];
        // Each entry is checked here, the first included. One that has left the subtree is
        // skipped, and the rest still get the message.
        if (!StillInSubtree(entry, root, rootId))
            continue;
        if (Entity* entity = entry.transform->GetEntity())
            entity->SendMessage(message, argument);
    }
}
