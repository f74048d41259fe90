/*
 * Answers questions about the parent and child links of transforms and changes those links,
 * keeping the slot chains of their trees in step. SetParent checks the request, edits the children
 * arrays and m_Parent, then has MoveSlots relink or copy the slots before it restores values,
 * sends messages and updates the root list. MoveToSiblingPosition reorders one children array and
 * relinks the same run of slots. Both rely on a subtree being one unbroken run of its tree's
 * chain, named by its first and last slot, with the insertion point given as the slot to link
 * behind.
 */
#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"
#include "scene/transform/TransformChangeQueue.h"

namespace
{
uint32_t InterestMask(uint32_t flags)
{
    // Without a queue the mask is 0, so callers need no check of their own.
    const TransformChangeQueue* queue = GetTransformChangeQueue();
    return queue ? queue->GetInterestMask(flags) : 0u;
}

void EnqueueTree(TransformTree* tree)
{
    if (TransformChangeQueue* queue = GetTransformChangeQueue(); queue && tree)
        queue->EnqueueTree(*tree);
}

uint32_t ActivationStateOf(const Transform* t)
{
    const Entity* entity = t ? t->GetEntity() : nullptr;
    return entity ? entity->GetActivationState() : 0u;
}

void SendChildrenChanged(Transform* t)
{
    MessageData empty;
    t->SendMessageToEntity(kChildrenChangedMessage, empty);
}

void InsertAt(DynamicArray<Transform*>& children, uint32_t index, Transform* child)
{
    // The push only makes room; its value is overwritten by the shift. Inserting X at 1 in A, B, C
    // gives A, B, C, X, then A, B, B, C, then A, X, B, C. The index must not exceed the old size.
    children.PushBack(child);
    for (uint32_t j = children.size() - 1; j > index; --j)
        children[j] = children[j - 1];
    children[index] = child;
}

bool EraseFrom(DynamicArray<Transform*>& children, const Transform* child)
{
    for (uint32_t i = 0; i < children.size(); ++i)
    {
        if (children[i] == child)
        {
            children.Erase(children.begin() + i, children.begin() + i + 1);
            return true;
        }
    }
    return false;
}
} // namespace

// ---- queries --------------------------------------------------------------------------------------

int32_t Transform::GetDepth() const
{
    int32_t depth = 0;
    // A root has depth 0. The cap ends the walk even if the parent links run in a circle.
    for (const Transform* p = m_Parent; p && depth < kMaxHierarchyDepth; p = p->m_Parent)
        ++depth;
    return depth;
}

bool Transform::IsChildOf(const Transform* ancestor) const
{
    if (!ancestor)
        return false;
    int32_t steps = 0;
    // The walk starts at the transform itself, so it counts as its own child. SetParent needs this
    // to refuse a transform as its own parent.
    for (const Transform* t = this; t && steps <= kMaxHierarchyDepth; t = t->m_Parent, ++steps)
    {
        if (t == ancestor)
            return true;
    }
    return false;
}

int32_t Transform::GetSiblingIndex() const
{
    return m_Parent ? m_Parent->FindChild(this) : 0;
}

int32_t Transform::FindChild(const Transform* child) const
{
    const uint32_t count = m_Children.size();
    for (uint32_t i = 0; i < count; ++i)
    {
        if (m_Children[i] == child)
            return int32_t(i);
    }
    // A child that is not listed gives the count, one past the last valid index, and not -1.
    return int32_t(count);
}

int32_t Transform::GetLastDescendantIndex()
{
    EnsureTree();
    Transform* t = this;
    // Following the last child of each last child ends at the final slot of the subtree's run,
    // behind which new slots can be linked. A transform without children gives its own slot.
    while (!t->m_Children.empty())
        t = t->m_Children[t->m_Children.size() - 1];
    return t->m_Slot;
}

// ---- moves ----------------------------------------------------------------------------------------

bool Transform::SetParent(Transform* newParent, uint32_t flags)
{
    Transform* oldParent = m_Parent;
    if (newParent == oldParent)
        return true;
    if ((ActivationStateOf(this) | ActivationStateOf(newParent)) & kBeingDestroyed)
        return false;
    if ((ActivationStateOf(oldParent) | ActivationStateOf(newParent)) & kPassRunningMask)
    {
        LogMessage("The parent of a transform cannot change while its entity is being activated or deactivated",
                   0, "", kSetParentDuringActivationLine, 1, this, GetInstanceId());
        return false;
    }
    // A parent from inside the moved subtree would close a loop in the links.
    if (newParent && newParent->IsChildOf(this))
        return false;

    const bool linksOnly = (flags & kLinksOnly) != 0;
    MessageData empty;
    if (!linksOnly)
        SendMessageToSubtree(kBeforeParentChangeMessage, empty);

    Vector3 worldPosition;
    Quaternion worldRotation;
    Matrix3x3 worldScale;
    // The world pose is read under the old parent and written back under the new one. With
    // unrotated, unscaled parents at x = 10 and x = 5, a local x of 2 is world 12 and becomes
    // local 7.
    const bool keepPose = !linksOnly && (flags & kKeepWorldPose);
    if (keepPose)
    {
        TransformTree& tree = Tree();
        tree.GetWorldPose(m_Slot, worldPosition, worldRotation);
        tree.GetWorldScaleMatrix(m_Slot, worldScale);
    }
    // The comparison is for the exact class, so a class derived from AnchoredTransform does not
    // take the layout path.
    AnchoredTransform* anchored = GetTypeInfo() == AnchoredTransform::GetClassTypeInfo()
                                      ? static_cast<AnchoredTransform*>(this)
                                      : nullptr;
    AnchoredTransform::LayoutRecord layout{};
    if (anchored)
        layout = anchored->SaveLayoutForReparent();

    if (linksOnly)
    {
        // The trees follow the links: both hierarchies keep their values in the
        // stored copies and build their trees again when next used.
        ReleaseTrees();
        if (newParent)
            newParent->ReleaseTrees();
    }
    if (oldParent)
        EraseFrom(oldParent->m_Children, this);
    int32_t after = -1;
    if (newParent)
    {
        if (!linksOnly)
        {
            // Both trees must exist before they are compared and before slots are read from them.
            // Room is reserved only for a subtree from another tree, since a move within one tree
            // reuses its slots.
            EnsureTree();
            newParent->EnsureTree();
            if (!oldParent || oldParent->m_Tree != newParent->m_Tree)
                newParent->ReserveTreeCapacity(m_Tree->subtreeSize[m_Slot]);
            // Taken while the transform is in neither children array, so that a
            // move to its grandparent does not splice behind its own subtree.
            after = newParent->GetLastDescendantIndex();
        }
        newParent->m_Children.PushBack(this);
    }
    m_Parent = newParent;

    if (!linksOnly)
    {
        // MoveSlots gets the old parent as an argument because m_Parent already names the new one.
        // Afterwards m_Tree and m_Slot are used for the subtree's new place, so the marking and
        // the pose must follow it.
        MoveSlots(oldParent, newParent, after);
        const uint32_t childrenMask = InterestMask(kInterestChildrenChanged);
        if (oldParent)
        {
            oldParent->m_Tree->MarkAncestorsChanged(oldParent->m_Slot, childrenMask);
            EnqueueTree(oldParent->m_Tree);
        }
        if (newParent)
            newParent->m_Tree->MarkAncestorsChanged(newParent->m_Slot, childrenMask);
        m_Tree->MarkSubtreeChanged(m_Slot);
        if (keepPose)
            m_Tree->SetWorldPoseAndScaleMatrix(m_Slot, worldPosition, worldRotation, worldScale);
        if (anchored)
            anchored->RestoreLayoutAfterReparent(layout, keepPose);
        EnqueueTree(m_Tree);
        // These notifications come after links, slots and values are in place, but before the root
        // list is updated below.
        MarkChangedAndNotifyHierarchy(kTransformScaleChangeFlags | kTransformParentChanged);
        if (oldParent)
            SendChildrenChanged(oldParent);
        if (newParent)
            SendChildrenChanged(newParent);
    }
    else if (anchored)
        anchored->RestoreLayoutAfterReparent(layout, false);

    // Equal parents returned early, so a transform without an old parent has a new one and stops
    // being a root. A move between two parents touches no root list.
    if (!oldParent)
        LeaveRootList();
    else if (!newParent)
    {
        SceneRootList* scene = oldParent->GetScene();
        if (!scene)
            scene = TargetRootList();
        if (CanBeSceneRoot() && scene && m_Scene != scene)
        {
            // The activation refresh above may have woken it into the target
            // scene already; it belongs to its old root's.
            LeaveRootList();
            JoinRootList(scene);
        }
    }
    return true;
}

// Handles four cases: a whole tree going under a parent, a subtree becoming its own tree, a move
// within one tree, and a move between trees. At least one parent is not null; after is unused when
// there is no new parent.
void Transform::MoveSlots(Transform* oldParent, Transform* newParent, int32_t after)
{
    TransformTree* from = m_Tree;
    const int32_t s = m_Slot;
    const int32_t n = from->subtreeSize[s];
    const uint32_t moved = InterestMask(kInterestNodeMoved);
    if (!oldParent)
    {
        // The root of its own tree goes under a parent of another tree.
        TransformTree* to = newParent->m_Tree;
        int32_t first, last;
        from->CopySubtree(0, *to, moved, false, first, last);
        to->LinkAfter(after, first, last);
        to->AddToSubtreeSizes(newParent->m_Slot, n);
        to->RebindSubtree(first);
        TransformTree::Release(from);
        return;
    }
    const int32_t last = from->LastOfSubtree(s);
    if (!newParent)
    {
        // Out to a tree of exactly the subtree's size.
        TransformTree* to = NewTransformTree(n);
        // The copy comes first because it reads the old run. Unlinking and freeing follow, and the
        // old parent's sizes drop by n, such as 3 for a transform with two leaf children.
        from->CopySubtree(s, *to, moved, false);
        from->Unlink(s, last);
        ReleaseSubtreeSlots(*from, s, last);
        from->AddToSubtreeSizes(oldParent->m_Slot, -n);
        to->RebindSubtree(0);
        return;
    }
    TransformTree* to = newParent->m_Tree;
    if (to == from)
    {
        // Within one tree only the chain is relinked.
        from->Unlink(s, last);
        // With the chain P, A, a, B, where a is A's child, moving A under B links the run A, a
        // behind B and gives P, B, A, a.
        from->AddToSubtreeSizes(oldParent->m_Slot, -n);
        from->LinkAfter(after, s, last);
        from->AddToSubtreeSizes(newParent->m_Slot, n);
        from->RebindSubtree(s);
        return;
    }
    int32_t first, copyLast;
    from->CopySubtree(s, *to, moved, false, first, copyLast);
    from->Unlink(s, last);
    from->AddToSubtreeSizes(oldParent->m_Slot, -n);
    ReleaseSubtreeSlots(*from, s, last);
    to->LinkAfter(after, first, copyLast);
    to->AddToSubtreeSizes(newParent->m_Slot, n);
    to->RebindSubtree(first);
}

void Transform::ReleaseSubtreeSlots(TransformTree& tree, int32_t first, int32_t last)
{
    // Free slots name no transform: a destroyed transform must never be found there.
    for (int32_t i = first;; i = tree.next[i])
    {
        tree.transforms[i] = nullptr;
        tree.SetMessageInterest(i, false);
        // The test follows the clearing so that the last slot is cleared too. The slots go to the
        // free list only after the loop, which still needs their next links.
        if (i == last)
            break;
    }
    tree.ReleaseToFreeList(first, last);
}

void Transform::MoveToSiblingPosition(uint32_t index, bool notify)
{
    Transform* parent = m_Parent;
    if (!parent)
        return;
    DynamicArray<Transform*>& siblings = parent->m_Children;
    const uint32_t count = siblings.size();
    if (index < count && siblings[index] == this)
        return;
    // Limits the index to the last position: with 4 siblings, 9 becomes 3. The zero case keeps
    // count - 1 from wrapping around.
    index = count == 0 ? 0 : (index < count - 1 ? index : count - 1);
    // The index is the position after removal: moving A to 2 in A, B, C, D gives B, C, D and then
    // B, C, A, D.
    EraseFrom(siblings, this);
    InsertAt(siblings, index, this);
    // Without a tree there is no chain to relink, and the call ends here without notifying.
    if (!m_Tree)
        return;
    TransformTree& tree = *m_Tree;
    const int32_t s = m_Slot;
    const int32_t last = tree.LastOfSubtree(s);
    // The array already has the new order, so the run goes behind the whole subtree of the sibling
    // now before it, or directly behind the parent when it is first.
    const int32_t after = index == 0 ? parent->m_Slot : siblings[index - 1]->GetLastDescendantIndex();
    tree.Unlink(s, last);
    tree.LinkAfter(after, s, last);
    if (!notify)
        return;
    tree.MarkAncestorsChanged(parent->m_Slot, InterestMask(kInterestChildrenChanged));
    EnqueueTree(&tree);
    tree.PropagateChanges(s, kTransformSiblingOrderChanged);
    SendChildrenChanged(parent);
}
