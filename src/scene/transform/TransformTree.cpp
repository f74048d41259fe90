/*
 * Keeps a transform hierarchy in parallel arrays indexed by slot, with next and previous chaining
 * a node directly before its descendants, so a subtree is subtreeSize consecutive links. Free
 * slots share the same two link arrays under freeHead. Local setters store a value, then mark the
 * whole subtree in changedMasks, filtered by interestedMasks; PropagateChanges separately turns
 * the pending changeBytes into messages. World values are not cached: getters walk the parent
 * links on each call, slot to root for local-to-world and root to slot for most of the way back.
 * World setters convert into the parent's space and end in the local setters.
 */
#include "scene/transform/TransformTree.h"

#include "core/memory/CompoundAllocation.h"
#include "core/memory/DynamicArray.h"
#include "scene/transform/Transform.h"
#include "scene/transform/TransformChangeQueue.h"
#include "scene/transform/TransformSimd.h"

#include <cmath>
#include <cstddef>
#include <cstring>

using namespace transform_simd;

// ---- scale classes ------------------------------------------------------------------------------------

ScaleClass ClassifyScale(const Vector3& s)
{
    // An exclusive-or of the three sign bits, true for an odd number of negative axes. Scale (-1,
    // 1, 1) is mirrored; (-1, -1, 1) is not, but fails the spread test below and ends as
    // non-uniform. The sign bit of a negative zero counts too.
    const bool mirrored = std::signbit(s.x) != (std::signbit(s.y) != std::signbit(s.z));
    if (mirrored)
        return kScaleNonUniform | kScaleMirrored;
    const float e = kScaleClassTolerance;
    // The three pairwise differences are compared, so the spread between the largest and smallest
    // axis decides. A NaN difference compares false and falls through.
    if (std::fabs(s.z - s.x) > e || std::fabs(s.x - s.y) > e || std::fabs(s.y - s.z) > e)
        return kScaleNonUniform;
    // The axes are already known to be close to each other here. All three must be away from 1 to
    // be uniform; if one is within the tolerance of 1, the scale counts as unit.
    if (std::fabs(s.x - 1.0f) > e && std::fabs(s.y - 1.0f) > e && std::fabs(s.z - 1.0f) > e)
        return kScaleUniform;
    return kScaleUnit;
}

Quaternion NormalizeTransformRotation(const Quaternion& q)
{
    const float squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Written as "not above" so that a NaN length is stored as it came.
    if (squared <= kRotationNormalizeTolerance)
        return Quaternion::Identity();
    // For example (0, 0, 0, 2) has a squared length of 4, an inverse of 0.5 and becomes (0, 0, 0,
    // 1).
    const float inverse = 1.0f / std::sqrt(squared);
    return {q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse};
}

// ---- allocation ---------------------------------------------------------------------------------------

TransformTree* NewTransformTree(int32_t capacity)
{
    // The tree and its arrays are planned first and then allocated as one block, which is why
    // Release frees a single pointer. A failed allocation returns null before any field is
    // touched.
    const uint32_t n = uint32_t(capacity);
    TransformTree* tree = nullptr;
    CompoundAllocation plan;
    // The first entry is the tree itself, whose address goes into the local pointer; the later
    // entries name entry 0 and the offset of the field inside it that receives the array's
    // address.
    plan.AddArray(reinterpret_cast<uintptr_t>(&tree), -1, 1, sizeof(TransformTree), 16);
    auto add = [&](size_t field, uint32_t count, uint32_t size, uint32_t alignment)
    { plan.AddArray(uintptr_t(field), 0, count, size, alignment); };
    // The 16-byte alignment is required by the aligned SSE loads and stores used on position,
    // rotation and scale.
    add(offsetof(TransformTree, trs), n, sizeof(TransformTRS), 16);
    add(offsetof(TransformTree, parent), n, 4, 4);
    add(offsetof(TransformTree, subtreeSize), n, 4, 4);
    // One bit per slot, rounded up to whole words: 32 slots take one word, 33 take two.
    add(offsetof(TransformTree, messageInterest), (n + 31) / 32, 4, 4);
    add(offsetof(TransformTree, transforms), n, sizeof(Transform*), alignof(Transform*));
    add(offsetof(TransformTree, changeBytes), n, 1, 1);
    add(offsetof(TransformTree, scaleClasses), n, sizeof(ScaleClass), 4);
    add(offsetof(TransformTree, changedMasks), n, 4, 4);
    add(offsetof(TransformTree, interestedMasks), n, 4, 4);
    add(offsetof(TransformTree, next), n, 4, 4);
    add(offsetof(TransformTree, previous), n, 4, 4);
    if (!plan.Allocate(kTransformCategory))
        return nullptr;
    tree->capacity = capacity;
    // The free chain starts in slot order, 0, 1, 2 and so on. TakeLeadingFreeSlots relies on this,
    // and a tree filled from it is slot-ordered from the start.
    for (int32_t i = 0; i < capacity; ++i)
    {
        tree->next[i] = i + 1;
        tree->previous[i] = i - 1;
    }
    if (capacity > 0)
        tree->next[capacity - 1] = -1;
    tree->freeHead = capacity > 0 ? 0 : -1;
    tree->queueIndex = -1;
    tree->slotOrdered = true;
    tree->changedMask = 0;
    tree->positionInterest = tree->rotationInterest = tree->scaleInterest = tree->reservedInterest = 0;
    // Runs after the interest masks are zeroed, so that whatever the queue writes into the tree is
    // not wiped again.
    if (const TransformChangeQueue* queue = GetTransformChangeQueue())
        queue->CopyMasksToTree(*tree);
    // Only the message bits are cleared besides: slots set them one at a time.
    std::memset(tree->messageInterest, 0, size_t((n + 31) / 32) * 4);
    return tree;
}

// Accepts null. The tree leaves the change queue while its memory is still valid, and only then is
// the block freed together with the arrays.
void TransformTree::Release(TransformTree* tree)
{
    if (!tree)
        return;
    if (TransformChangeQueue* queue = GetTransformChangeQueue())
        queue->Remove(*tree);
    FreeTagged(tree, kTransformCategory);
}

// ---- slots --------------------------------------------------------------------------------------------

void TransformTree::TakeLeadingFreeSlots(int32_t count)
{
    // Takes slots 0 to count - 1 in one step and leaves them linked as a chain. The free chain
    // must still begin with those slots in order, as in a new tree, and hold at least count of
    // them. With count 3 of 8, slot 2 becomes the end of the chain and slot 3 the new free head.
    if (count <= 0)
        return;
    const int32_t last = count - 1;
    freeHead = next[last];
    if (freeHead != -1)
        previous[freeHead] = -1;
    next[last] = -1;
}

// Pops the head of the free chain and returns it with both links cleared, or returns -1 when no
// slot is free. The slot's other arrays are left for the caller to fill.
int32_t TransformTree::TakeFreeSlot()
{
    const int32_t slot = freeHead;
    if (slot == -1)
        return -1;
    freeHead = next[slot];
    if (freeHead != -1)
        previous[freeHead] = -1;
    next[slot] = -1;
    previous[slot] = -1;
    return slot;
}

// Follows size - 1 links, which works because descendants directly follow their root in the chain.
// A leaf has size 1 and is its own last slot.
int32_t TransformTree::LastOfSubtree(int32_t slot) const
{
    int32_t last = slot;
    for (int32_t i = subtreeSize[slot] - 1; i > 0; --i)
        last = next[last];
    return last;
}

// Removes a subtree and returns its slots to the free chain, answering how many there were. The
// Transform objects are not deleted; the tree only drops its pointers to them.
int32_t TransformTree::UnlinkSubtree(int32_t slot)
{
    const int32_t count = subtreeSize[slot];
    // Found before any link changes, since the walk needs the subtree's sizes and next links.
    const int32_t last = LastOfSubtree(slot);
    Unlink(slot, last);
    // Starts at the parent, so the ancestors shrink by count while the removed root keeps its own
    // size. A parent of -1 makes this a no-op.
    AddToSubtreeSizes(parent[slot], -count);
    // Counted rather than run to a sentinel. The inner links are still intact at this point;
    // ReleaseToFreeList afterwards joins the last one to the free chain.
    for (int32_t i = slot, k = 0; k < count; ++k, i = next[i])
    {
        transforms[i] = nullptr;
        SetMessageInterest(i, false);
    }
    ReleaseToFreeList(slot, last);
    return count;
}

// Splices the chain first to last in behind a slot. Only links and slotOrdered are updated: parent
// links and the ancestors' subtree sizes are the caller's part.
void TransformTree::LinkAfter(int32_t after, int32_t first, int32_t last)
{
    const int32_t old = next[after];
    // Slot order survives only an append at the chain's end into the slots that follow it.
    bool ordered = slotOrdered && old == -1;
    // After slot 4 at the end of the chain, the new slots must be 5, 6, 7 and so on. The first
    // mismatch ends the loop with ordered false, and a flag that was already false is not raised
    // again.
    for (int32_t i = first, expected = after + 1; ordered; i = next[i], ++expected)
    {
        ordered = i == expected;
        if (i == last)
            break;
    }
    slotOrdered = ordered;
    next[after] = first;
    previous[first] = after;
    next[last] = old;
    if (old != -1)
        previous[old] = last;
}

// Cuts first to last out of the chain and closes the gap, leaving the links inside the piece as
// they are, so it can be relinked or freed whole.
void TransformTree::Unlink(int32_t first, int32_t last)
{
    const int32_t p = previous[first];
    const int32_t n = next[last];
    previous[first] = -1;
    if (p != -1)
        next[p] = n;
    next[last] = -1;
    // Removing the tail keeps the remaining slots consecutive. With something behind the piece,
    // slot numbers now jump at the gap, so range walks over slot numbers are no longer valid.
    if (n != -1)
    {
        previous[n] = p;
        slotOrdered = false;
    }
}

// Pushes a whole chain in front of the free chain without visiting its inner slots. The piece must
// already be unlinked, as both of its ends are overwritten.
void TransformTree::ReleaseToFreeList(int32_t first, int32_t last)
{
    next[last] = freeHead;
    if (freeHead != -1)
        previous[freeHead] = last;
    previous[first] = -1;
    freeHead = first;
}

// Changes the given slot and every ancestor up to the root; -1 changes nothing.
void TransformTree::AddToSubtreeSizes(int32_t slot, int32_t delta)
{
    for (int32_t p = slot; p != -1; p = parent[p])
        subtreeSize[p] += delta;
}

// ---- local values ---------------------------------------------------------------------------------------

ScaleClass TransformTree::ComputeScaleClass(int32_t slot) const
{
    return ClassifyScale(GetLocalScale(slot));
}

ScaleClass TransformTree::UpdateScaleClass(int32_t slot)
{
    const ScaleClass scaleClass = ComputeScaleClass(slot);
    scaleClasses[slot] = scaleClass;
    return scaleClass;
}

// Writes all three values as given: the rotation is not normalized, and nothing is marked as
// changed. Only the scale class is kept in step.
void TransformTree::SetLocalTRS(int32_t slot, const Vector3& position, const Quaternion& rotation,
                                const Vector3& scale)
{
    TransformTRS& t = trs[slot];
    _mm_store_ps(t.position, Load3(position));
    t.rotation = rotation;
    _mm_store_ps(t.scale, Load3(scale));
    UpdateScaleClass(slot);
}

namespace
{
// Float equality per lane (so +0 == -0 and NaN never equals) over the lanes of the mask.
inline bool Differs(V a, V b, int lanes)
{
    // The compare yields one bit per lane, x lowest. A difference in the fourth lane alone gives
    // 8, and 8 & 7 is 0, so positions and scales ignore it.
    return (_mm_movemask_ps(_mm_cmpneq_ps(a, b)) & lanes) != 0;
}
constexpr int kLanesXYZ = 7;
constexpr int kLanesXYZW = 15;
} // namespace

bool TransformTree::SetLocalPosition(int32_t slot, const Vector3& position)
{
    const V value = Load3(position);
    float* stored = trs[slot].position;
    const bool changed = Differs(value, Load(stored), kLanesXYZ);
    // Stored even when the comparison found no difference, because a negative zero equals a
    // positive one there. The comparison has to come first, as this overwrites the old value.
    _mm_store_ps(stored, value);
    if (changed)
        MarkSubtreeChanged(slot, positionInterest);
    return changed;
}

bool TransformTree::SetLocalRotation(int32_t slot, const Quaternion& rotation)
{
    // Normalized before comparing, so the test is against what is really stored. The compare is
    // per component: q and -q count as a change although they describe the same rotation.
    const V value = Load(NormalizeTransformRotation(rotation));
    Quaternion& stored = trs[slot].rotation;
    const bool changed = Differs(value, Load(stored), kLanesXYZW);
    _mm_store_ps(&stored.x, value);
    if (changed)
        MarkSubtreeChanged(slot, rotationInterest | positionInterest);
    return changed;
}

bool TransformTree::SetLocalScale(int32_t slot, const Vector3& scale)
{
    const V value = Load3(scale);
    float* stored = trs[slot].scale;
    const bool changed = Differs(value, Load(stored), kLanesXYZ);
    _mm_store_ps(stored, value);
    // Runs whether or not a change was found: going from 0 to -0 compares equal but can alter the
    // sign pattern that ClassifyScale looks at. It reads the stored scale, so it must follow the
    // store.
    UpdateScaleClass(slot);
    if (changed)
        MarkSubtreeChanged(slot, scaleInterest | rotationInterest | positionInterest);
    return changed;
}

// Sets both values with a single marking walk. The optional rotationChanged is also written when
// nothing changed; the return value covers either part.
bool TransformTree::SetLocalPositionAndRotation(int32_t slot, const Vector3& position, const Quaternion& rotation,
                                                bool* rotationChanged)
{
    TransformTRS& t = trs[slot];
    const V p = Load3(position);
    const V q = Load(NormalizeTransformRotation(rotation));
    const bool positionDiffers = Differs(p, Load(t.position), kLanesXYZ);
    const bool rotationDiffers = Differs(q, Load(t.rotation), kLanesXYZW);
    _mm_store_ps(t.position, p);
    _mm_store_ps(&t.rotation.x, q);
    if (rotationChanged)
        *rotationChanged = rotationDiffers;
    if (!positionDiffers && !rotationDiffers)
        return false;
    // Position is marked even if only the rotation differs, for the sake of the descendants;
    // rotation interest is added only when the rotation differs.
    MarkSubtreeChanged(slot, positionInterest | (rotationDiffers ? rotationInterest : 0u));
    return true;
}

// ---- change marks ---------------------------------------------------------------------------------------

void TransformTree::MarkSubtreeChanged(int32_t slot, uint32_t mask)
{
    // Adds to each node's pending bits those of mask it is interested in, and gathers the bits
    // really set into the tree-wide changedMask. Mask 6 on a node interested in 2 sets only 2.
    // Bits accumulate; nothing is cleared here.
    const int32_t count = subtreeSize[slot];
    uint32_t all = 0;
    if (slotOrdered)
    {
        // In slot order the subtree is the range from slot to slot + count - 1, so the arrays can
        // be run through directly instead of chasing next links.
        uint32_t* changed = changedMasks + slot;
        const uint32_t* interested = interestedMasks + slot;
        for (int32_t k = 0; k < count; ++k)
        {
            const uint32_t bits = mask & interested[k];
            changed[k] |= bits;
            all |= bits;
        }
    }
    else
    {
        int32_t i = slot;
        for (int32_t n = count; n > 0; --n)
        {
            const uint32_t bits = mask & interestedMasks[i];
            changedMasks[i] |= bits;
            all |= bits;
            i = next[i];
        }
    }
    changedMask |= all;
}

void TransformTree::MarkSubtreeChanged(int32_t slot)
{
    MarkSubtreeChanged(slot, positionInterest | rotationInterest | scaleInterest);
}

// Marks the slot itself as well as its ancestors, but no siblings or other descendants.
void TransformTree::MarkAncestorsChanged(int32_t slot, uint32_t mask)
{
    for (int32_t i = slot; i != -1; i = parent[i])
    {
        const uint32_t bits = mask & interestedMasks[i];
        changedMasks[i] |= bits;
        changedMask |= bits;
    }
}

namespace
{
// Subtrees up to this size keep their message list on the stack.
constexpr int32_t kInlineMessageEntries = 249;
} // namespace

namespace
{
bool AnyByteSet(const uint8_t* bytes, int32_t count)
{
    // Tests eight bytes at a time and the rest singly: 11 bytes are one word and three bytes. The
    // memcpy allows an unaligned start. A count of 0 reads nothing and answers false, as for a
    // leaf.
    int32_t k = 0;
    for (; k + 8 <= count; k += 8)
    {
        uint64_t word;
        std::memcpy(&word, bytes + k, 8);
        if (word)
            return true;
    }
    for (; k < count; ++k)
    {
        if (bytes[k])
            return true;
    }
    return false;
}
} // namespace

void TransformTree::PropagateChanges(int32_t slot, uint32_t flags)
{
    const int32_t count = subtreeSize[slot];
    // Only the bits of flags inside the byte mask join the stored changes; the full flags are
    // still added to every message below.
    const uint32_t own = changeBytes[slot] | (flags & kTransformChangeByteMask);
    TransformMessageEntry inlineEntries[kInlineMessageEntries];
    TransformMessageList list(inlineEntries, kInlineMessageEntries, count);

    // Nothing pending below the slot (the usual case): every descendant's byte
    // would be the slot's plus position and "through an ancestor", and all of
    // them are cleared at once, so only the listeners need visiting.
    const uint32_t inherited = own | kTransformPositionChanged | kTransformChangedByAncestor;
    if (slotOrdered && !AnyByteSet(changeBytes + slot + 1, count - 1))
    {
        changeBytes[slot] = 0;
        const uint32_t end = uint32_t(slot + count);
        // Visits only the words of the bit set that overlap the range. Slot 30 with count 5 covers
        // 30 to 34, hence words 0 and 1, and the bits of other slots in those words are skipped.
        // Lowest bit first keeps parents before children.
        for (uint32_t word = uint32_t(slot) >> 5; word <= (end - 1) >> 5; ++word)
        {
            uint32_t bits = messageInterest[word];
            while (bits)
            {
                const uint32_t i = word * 32 + uint32_t(__builtin_ctz(bits));
                bits &= bits - 1;
                if (i < uint32_t(slot) || i >= end)
                    continue;
                list.Add(transforms[i], flags | (i == uint32_t(slot) ? own : inherited));
            }
        }
        list.SendTransformChanged(transforms[slot]);
        return;
    }

    // The root's byte is stored first because its children read it through parent[d] in the loop
    // below.
    changeBytes[slot] = uint8_t(own);
    // Descendants, parents before children: a node without changes of its own
    // inherits its parent's bits plus position and "through an ancestor"; one
    // with changes of its own keeps them, gains the parent's and loses that bit.
    int32_t d = next[slot];
    for (int32_t k = 1; k < count; ++k)
    {
        const uint32_t mine = changeBytes[d];
        // The parent's byte is final by now, since parents precede children in the chain, so
        // changes flow down any depth in one pass. A child below a node that lost the ancestor bit
        // still gets it from this expression.
        uint32_t byte = mine | changeBytes[parent[d]] | (kTransformPositionChanged | kTransformChangedByAncestor);
        if (mine != 0)
            byte &= ~kTransformChangedByAncestor;
        changeBytes[d] = uint8_t(byte);
        d = next[d];
    }

    // Every byte is cleared before the first message goes out: a handler that
    // moves transforms again starts a propagation of its own.
    int32_t i = slot;
    // A separate pass: clearing a byte in the loop above would take it away from children not yet
    // visited.
    for (int32_t k = 0; k < count; ++k)
    {
        if (HasMessageInterest(i))
            list.Add(transforms[i], flags | changeBytes[i]);
        changeBytes[i] = 0;
        i = next[i];
    }
    list.SendTransformChanged(transforms[slot]);
}

namespace
{
// The masks of a copy of source slot n in slot d: with reset both become mask;
// otherwise the copy keeps the source's and gains mask AND interested. Answers
// the changed bits the destination tree's mask must gain.
uint32_t CopySlotMasks(TransformTree& destination, int32_t d, const TransformTree& source, int32_t n, uint32_t mask,
                       bool reset)
{
    // A reset copy reports 0, so the destination's tree-wide mask gains nothing even though the
    // slot's own bits are set.
    if (reset)
    {
        destination.changedMasks[d] = mask;
        destination.interestedMasks[d] = mask;
        return 0;
    }
    // With mask 6, source interest 2 and source changes 1, the copy's changes become 3.
    const uint32_t changed = (mask & source.interestedMasks[n]) | source.changedMasks[n];
    destination.interestedMasks[d] = source.interestedMasks[n];
    destination.changedMasks[d] = changed;
    return changed;
}
} // namespace

// Copies a subtree into slots 0 to count - 1 of a new tree, in chain order, so the copy is
// slot-ordered even if the source is not. Parent links are not copied, as the slot numbers differ;
// they are set afterwards, for instance by RebindSubtree.
int32_t TransformTree::CopySubtree(int32_t slot, TransformTree& destination, uint32_t mask,
                                           bool reset) const
{
    const int32_t count = subtreeSize[slot];
    destination.TakeLeadingFreeSlots(count);
    int32_t n = slot;
    uint32_t all = 0;
    for (int32_t i = 0; i < count; ++i, n = next[n])
    {
        destination.CopySlot(i, n, *this);
        all |= CopySlotMasks(destination, i, *this, n, mask, reset);
    }
    destination.changedMask |= all;
    return count;
}

// The copied pointer still names the source's Transform until the slots are rebound. Pending
// change bytes stay behind: the copy starts with none.
void TransformTree::CopySlot(int32_t d, int32_t n, const TransformTree& source)
{
    trs[d] = source.trs[n];
    scaleClasses[d] = source.scaleClasses[n];
    subtreeSize[d] = source.subtreeSize[n];
    transforms[d] = source.transforms[n];
    SetMessageInterest(d, source.HasMessageInterest(n));
    changeBytes[d] = 0;
}

// Copies into a tree already in use, taking whatever slots head its free chain, which must hold at
// least count. The result is a detached chain from first to last that LinkAfter can splice in;
// ancestor sizes are not adjusted.
int32_t TransformTree::CopySubtree(int32_t slot, TransformTree& destination, uint32_t mask, bool reset,
                                   int32_t& first, int32_t& last) const
{
    const int32_t count = subtreeSize[slot];
    first = destination.freeHead;
    last = -1;
    int32_t n = slot;
    int32_t d = first;
    uint32_t all = 0;
    for (int32_t k = 0; k < count; ++k, n = next[n])
    {
        destination.CopySlot(d, n, *this);
        all |= CopySlotMasks(destination, d, *this, n, mask, reset);
        last = d;
        d = destination.next[d];
    }
    // After the loop d is the first free slot that was not used, or -1.
    destination.changedMask |= all;
    // The copies are still chained by the free chain's links: cut them out of it.
    destination.freeHead = d;
    if (d != -1)
        destination.previous[d] = -1;
    if (last != -1)
        destination.next[last] = -1;
    destination.previous[first] = -1;
    return count;
}

// Points cloned Transforms at their slots and at each other. The two maps run in opposite
// directions: if original slot 7 was cloned into slot 2, oldSlots[2] is 7 and cloneSlots[7] is 2.
// The parent links and the clone pointers in transforms must be in place beforehand.
void TransformTree::RebindClones(const TransformTree& source, const int32_t* oldSlots, const int32_t* cloneSlots,
                                 int32_t first)
{
    int32_t i = first;
    for (int32_t n = subtreeSize[first]; n > 0; --n, i = next[i])
    {
        Transform* clone = transforms[i];
        const Transform* original = source.transforms[oldSlots[i]];
        clone->m_Tree = this;
        clone->m_Slot = i;
        clone->m_Parent = parent[i] < 0 ? nullptr : transforms[parent[i]];
        // The original's listeners stay its own: the clone's attach when they wake.
        clone->m_EntityHandlesChange = original->m_EntityHandlesChange;
        SetMessageInterest(i, clone->m_EntityHandlesChange || clone->m_ChangeListeners);
        const uint32_t count = original->m_Children.size();
        clone->m_Children.ResizeUninitialized(count);
        // Goes from the original's child to its slot, to the clone's slot, to the clone, which
        // preserves child order. Each child must therefore have an entry in cloneSlots.
        for (uint32_t k = 0; k < count; ++k)
            clone->m_Children[k] = transforms[cloneSlots[original->m_Children[k]->m_Slot]];
    }
}

// Moves existing Transforms over to this tree and derives the parent links from their m_Parent
// pointers.
void TransformTree::RebindSubtree(int32_t first)
{
    int32_t i = first;
    for (int32_t k = subtreeSize[first]; k > 0; --k, i = next[i])
    {
        Transform* t = transforms[i];
        t->m_Tree = this;
        t->m_Slot = i;
        // The parent's m_Slot has already been renewed, because chain order puts it earlier; for
        // first itself it must be current on entry. Slot 0 is the root and gets -1 regardless of
        // m_Parent.
        parent[i] = i == 0 ? -1 : (t->m_Parent ? t->m_Parent->m_Slot : -1);
    }
}

// ---- world values ---------------------------------------------------------------------------------------

namespace
{
// The slots from a slot up to the root, handed out root first. Hierarchies are
// shallow; an unusually deep one takes temporary memory.
class RootFirstPath
{
public:
    RootFirstPath(const TransformTree& tree, int32_t slot) : m_Heap(MemoryCategory::Temporary)
    {
        // Walks up twice: once for the depth, once filling from the back. For root 0, child 3 and
        // slot 5 the depth is 3, and 5, 3, 0 land at indices 2, 1, 0. Slot -1 gives an empty path.
        int32_t depth = 0;
        for (int32_t k = slot; k != -1; k = tree.parent[k])
            ++depth;
        m_Slots = m_Inline;
        if (depth > kInline)
        {
            m_Heap.ResizeUninitialized(uint32_t(depth));
            m_Slots = m_Heap.data();
        }
        m_Count = depth;
        int32_t at = depth;
        for (int32_t k = slot; k != -1; k = tree.parent[k])
            m_Slots[--at] = k;
    }
    int32_t Count() const { return m_Count; }
    int32_t operator[](int32_t i) const { return m_Slots[i]; }

private:
    static constexpr int32_t kInline = 128;
    int32_t m_Inline[kInline];
    int32_t* m_Slots;
    int32_t m_Count;
    DynamicArray<int32_t> m_Heap;
};

inline V PositionOf(const TransformTree& tree, int32_t k)
{
    return Load(tree.trs[k].position);
}
inline V RotationOf(const TransformTree& tree, int32_t k)
{
    return Load(tree.trs[k].rotation);
}
inline V ScaleOf(const TransformTree& tree, int32_t k)
{
    return Load(tree.trs[k].scale);
}

// Uses the ancestors' scales only for their signs, and not the slot's own scale. Under a parent
// scaled (-1, 1, 1), rotation (x, y, z, w) enters the product as (x, -y, -z, w).
inline V WorldRotationV(const TransformTree& tree, int32_t slot)
{
    V q = RotationOf(tree, slot);
    for (int32_t k = tree.parent[slot]; k != -1; k = tree.parent[k])
        q = QuatMultiply(RotationOf(tree, k), Mirror(ScaleOf(tree, k), q));
    return q;
}

// Each ancestor is multiplied on the left, giving M(root) ... M(parent) M(slot).
inline Affine WorldAffine(const TransformTree& tree, int32_t slot)
{
    Affine m = LocalAffine(tree.trs[slot]);
    for (int32_t k = tree.parent[slot]; k != -1; k = tree.parent[k])
        m = Multiply(LocalAffine(tree.trs[k]), m);
    return m;
}

// The inverse product runs the other way, so each ancestor goes on the right. Where a scale is
// near zero the guarded reciprocal stands in, and the result is not an exact inverse on that axis.
inline Affine InverseWorldAffine(const TransformTree& tree, int32_t slot)
{
    Affine m = LocalInverseAffine(tree.trs[slot]);
    for (int32_t k = tree.parent[slot]; k != -1; k = tree.parent[k])
        m = Multiply(m, LocalInverseAffine(tree.trs[k]));
    return m;
}

// The point taken from world space into the space of slot (root first).
inline V WorldToSpaceOf(const TransformTree& tree, int32_t slot, V v, bool withTranslation)
{
    // Undoes each level in the reverse of the order LocalAffine applies it: translation, then
    // rotation, then scale. It must begin at the root, whose transform was applied last. The
    // slot's own level is included.
    const RootFirstPath path(tree, slot);
    for (int32_t i = 0; i < path.Count(); ++i)
    {
        const int32_t k = path[i];
        if (withTranslation)
            v = _mm_sub_ps(v, PositionOf(tree, k));
        v = _mm_mul_ps(GuardedReciprocal(ScaleOf(tree, k)), RotateInverse(RotationOf(tree, k), v));
    }
    return v;
}

// A world rotation taken into the space of slot (root first).
inline V WorldRotationToSpaceOf(const TransformTree& tree, int32_t slot, V q)
{
    // Reverses WorldRotationV level by level. Mirror undoes itself when applied twice, so the same
    // call serves both directions.
    const RootFirstPath path(tree, slot);
    for (int32_t i = 0; i < path.Count(); ++i)
    {
        const int32_t k = path[i];
        q = Mirror(ScaleOf(tree, k), QuatMultiply(Conjugate(RotationOf(tree, k)), q));
    }
    return q;
}

void RigidAffine(V q, V t, Affine& m)
{
    RotationColumns(q, m.c0, m.c1, m.c2);
    m.t = t;
}
} // namespace

// Starts from the slot's own position, so its rotation and scale play no part. Local (1, 0, 0)
// under an unrotated parent of scale 2 at (5, 0, 0) gives 1 * 2 + 5 = 7 on x.
Vector3 TransformTree::GetWorldPosition(int32_t slot) const
{
    V v = PositionOf(*this, slot);
    for (int32_t k = parent[slot]; k != -1; k = parent[k])
        v = _mm_add_ps(Rotate(RotationOf(*this, k), _mm_mul_ps(ScaleOf(*this, k), v)), PositionOf(*this, k));
    return Store3(v);
}

Quaternion TransformTree::GetWorldRotation(int32_t slot) const
{
    return StoreQ(WorldRotationV(*this, slot));
}

void TransformTree::GetWorldPose(int32_t slot, Vector3& position, Quaternion& rotation) const
{
    V v = PositionOf(*this, slot);
    V q = RotationOf(*this, slot);
    for (int32_t k = parent[slot]; k != -1; k = parent[k])
    {
        const V r = RotationOf(*this, k);
        const V s = ScaleOf(*this, k);
        v = _mm_add_ps(Rotate(r, _mm_mul_ps(s, v)), PositionOf(*this, k));
        q = QuatMultiply(r, Mirror(s, q));
    }
    position = Store3(v);
    rotation = StoreQ(q);
}

Vector3 TransformTree::LocalPointToWorld(int32_t slot, const Vector3& point) const
{
    V v = Load3(point);
    // Begins at the slot itself, unlike GetWorldPosition, because the point lies inside the slot's
    // space.
    for (int32_t k = slot; k != -1; k = parent[k])
        v = _mm_add_ps(Rotate(RotationOf(*this, k), _mm_mul_ps(ScaleOf(*this, k), v)), PositionOf(*this, k));
    return Store3(v);
}

Vector3 TransformTree::LocalVectorToWorld(int32_t slot, const Vector3& vector) const
{
    V v = Load3(vector);
    for (int32_t k = slot; k != -1; k = parent[k])
        v = Rotate(RotationOf(*this, k), _mm_mul_ps(ScaleOf(*this, k), v));
    return Store3(v);
}

// Carries a direction without stretching it: ancestor scales contribute only their signs, and the
// slot's own scale is ignored.
Vector3 TransformTree::RotateToWorld(int32_t slot, const Vector3& direction) const
{
    V v = Rotate(RotationOf(*this, slot), Load3(direction));
    for (int32_t k = parent[slot]; k != -1; k = parent[k])
        v = Rotate(RotationOf(*this, k), FlipBySign(ScaleOf(*this, k), v));
    return Store3(v);
}

Vector3 TransformTree::WorldPointToLocal(int32_t slot, const Vector3& point) const
{
    return Store3(WorldToSpaceOf(*this, slot, Load3(point), true));
}

Vector3 TransformTree::WorldVectorToLocal(int32_t slot, const Vector3& vector) const
{
    return Store3(WorldToSpaceOf(*this, slot, Load3(vector), false));
}

// The inverse of RotateToWorld: ancestors are undone root first, each rotation before its sign
// flip, and the slot's own rotation comes last.
Vector3 TransformTree::RotateToLocal(int32_t slot, const Vector3& direction) const
{
    V v = Load3(direction);
    const int32_t up = parent[slot];
    if (up != -1)
    {
        const RootFirstPath path(*this, up);
        for (int32_t i = 0; i < path.Count(); ++i)
        {
            const int32_t k = path[i];
            v = FlipBySign(ScaleOf(*this, k), RotateInverse(RotationOf(*this, k), v));
        }
    }
    return Store3(RotateInverse(RotationOf(*this, slot), v));
}

void TransformTree::GetWorldMatrix(int32_t slot, Matrix4x4& out) const
{
    StoreMatrix(WorldAffine(*this, slot), out);
}

void TransformTree::GetInverseWorldMatrix(int32_t slot, Matrix4x4& out) const
{
    StoreMatrix(InverseWorldAffine(*this, slot), out);
}

void TransformTree::GetWorldPoseMatrix(int32_t slot, Matrix4x4& out) const
{
    Vector3 position;
    Quaternion rotation;
    GetWorldPose(slot, position, rotation);
    Affine m;
    RigidAffine(Load(rotation), Load3(position), m);
    StoreMatrix(m, out);
}

void TransformTree::GetInverseWorldPoseMatrix(int32_t slot, Matrix4x4& out) const
{
    Vector3 position;
    Quaternion rotation;
    GetWorldPose(slot, position, rotation);
    Affine m;
    // A factor of 1 per axis leaves the plain transposed rotation, which inverts a unit rotation.
    // The translation is then the rotated, negated position: without rotation, (5, 0, 0) becomes
    // (-5, 0, 0).
    ScaledTransposedRotation(Load(rotation), _mm_set1_ps(1.0f), m.c0, m.c1, m.c2);
    m.t = _mm_sub_ps(_mm_setzero_ps(), Apply3(m, Load3(position)));
    StoreMatrix(m, out);
}

void TransformTree::GetWorldRotationScale(int32_t slot, Matrix3x3& out) const
{
    StoreMatrix3(WorldAffine(*this, slot), out);
}

void TransformTree::GetInverseWorldRotationScale(int32_t slot, Matrix3x3& out) const
{
    StoreMatrix3(InverseWorldAffine(*this, slot), out);
}

// Removes the world rotation from the world matrix and returns what is left. For a root that is
// its scale on the diagonal; rotated children under non-uniform scales can also leave off-diagonal
// terms.
void TransformTree::GetWorldScaleMatrix(int32_t slot, Matrix3x3& out) const
{
    const Affine world = WorldAffine(*this, slot);
    Affine inverseRotation;
    ScaledTransposedRotation(WorldRotationV(*this, slot), _mm_set1_ps(1.0f), inverseRotation.c0, inverseRotation.c1,
                             inverseRotation.c2);
    inverseRotation.t = _mm_setzero_ps();
    StoreMatrix3(Multiply(inverseRotation, world), out);
}

ScaleClass TransformTree::GetWorldScaleClass(int32_t slot) const
{
    ScaleClass a = scaleClasses[slot];
    for (int32_t k = parent[slot]; k != -1; k = parent[k])
        a = FoldScaleClass(a, scaleClasses[k]);
    // Non-uniform wins over uniform if folding left both bits set.
    if (a & kScaleNonUniform)
        a &= ~kScaleUniform;
    return a;
}

// ---- world setters --------------------------------------------------------------------------------------

Vector3 TransformTree::WorldPositionToLocal(int32_t slot, const Vector3& position) const
{
    // Converts into the parent's space, not the slot's own, since that is where a local position
    // lives. A root's value is returned unchanged.
    const int32_t up = parent[slot];
    return up == -1 ? position : Store3(WorldToSpaceOf(*this, up, Load3(position), true));
}

Quaternion TransformTree::WorldRotationToLocal(int32_t slot, const Quaternion& rotation) const
{
    const int32_t up = parent[slot];
    return up == -1 ? rotation : StoreQ(WorldRotationToSpaceOf(*this, up, Load(rotation)));
}

// Does the work of the two conversions above along one path, so the ancestors are collected only
// once.
void TransformTree::WorldPoseToLocal(int32_t slot, const Vector3& position, const Quaternion& rotation,
                                     Vector3& localPosition, Quaternion& localRotation) const
{
    const int32_t up = parent[slot];
    if (up == -1)
    {
        localPosition = position;
        localRotation = rotation;
        return;
    }
    V v = Load3(position);
    V q = Load(rotation);
    const RootFirstPath path(*this, up);
    for (int32_t i = 0; i < path.Count(); ++i)
    {
        const int32_t k = path[i];
        const V r = RotationOf(*this, k);
        const V s = ScaleOf(*this, k);
        v = _mm_mul_ps(GuardedReciprocal(s), RotateInverse(r, _mm_sub_ps(v, PositionOf(*this, k))));
        q = Mirror(s, QuatMultiply(Conjugate(r), q));
    }
    localPosition = Store3(v);
    localRotation = StoreQ(q);
}

// The conversion uses the ancestors' current values, so when several levels are set, parents have
// to come before children.
bool TransformTree::SetWorldPosition(int32_t slot, const Vector3& position)
{
    return SetLocalPosition(slot, WorldPositionToLocal(slot, position));
}

bool TransformTree::SetWorldRotation(int32_t slot, const Quaternion& rotation)
{
    return SetLocalRotation(slot, WorldRotationToLocal(slot, rotation));
}

bool TransformTree::SetWorldPose(int32_t slot, const Vector3& position, const Quaternion& rotation)
{
    Vector3 localPosition;
    Quaternion localRotation;
    WorldPoseToLocal(slot, position, rotation, localPosition, localRotation);
    return SetLocalPositionAndRotation(slot, localPosition, localRotation);
}

bool TransformTree::SetWorldPoseAndScaleMatrix(int32_t slot, const Vector3& position, const Quaternion& rotation,
                                               const Matrix3x3& worldScale)
{
    // The pose goes first because the scale step below reads back the local rotation stored here.
    bool changed = SetWorldPose(slot, position, rotation);
    Affine parentInverse;
    const int32_t up = parent[slot];
    if (up == -1)
    {
        // The arguments run from the highest lane to the lowest, so this is the column (1, 0, 0);
        // the three together form the identity for a root.
        parentInverse.c0 = _mm_set_ps(0, 0, 0, 1);
        parentInverse.c1 = _mm_set_ps(0, 0, 1, 0);
        parentInverse.c2 = _mm_set_ps(0, 1, 0, 0);
    }
    else
        parentInverse = InverseWorldAffine(*this, up);
    // Only the linear part matters for a scale, so translations are zeroed throughout.
    parentInverse.t = _mm_setzero_ps();
    Affine worldRotation, scale;
    RotationColumns(Load(NormalizeTransformRotation(rotation)), worldRotation.c0, worldRotation.c1, worldRotation.c2);
    worldRotation.t = _mm_setzero_ps();
    scale.c0 = Load3(worldScale.GetColumn(0));
    scale.c1 = Load3(worldScale.GetColumn(1));
    scale.c2 = Load3(worldScale.GetColumn(2));
    scale.t = _mm_setzero_ps();
    // The wanted world matrix, rotation times scale, brought into the parent's space. Removing the
    // local rotation below leaves the local scale matrix.
    const Affine local = Multiply(parentInverse, Multiply(worldRotation, scale));
    Affine inverseLocalRotation;
    ScaledTransposedRotation(RotationOf(*this, slot), _mm_set1_ps(1.0f), inverseLocalRotation.c0,
                             inverseLocalRotation.c1, inverseLocalRotation.c2);
    inverseLocalRotation.t = _mm_setzero_ps();
    Matrix3x3 m;
    StoreMatrix3(Multiply(inverseLocalRotation, local), m);
    // Only the diagonal is kept, as a local scale cannot hold shear. For a root, a world scale of
    // diagonal (2, 3, 4) comes back as (2, 3, 4). The compound assignment calls SetLocalScale even
    // if the pose already changed.
    changed |= SetLocalScale(slot, Vector3(m.Get(0, 0), m.Get(1, 1), m.Get(2, 2)));
    return changed;
}
