/*
 * Hands out the 32 system bits and keeps the list of trees with changes for those systems.
 * Registration ORs a system's bit into one mask per interest, and trees take copies of some of
 * those masks. A tree's changed bits then decide whether it is queued, and its queueIndex mirrors
 * its slot in the array. The has-changed bit is held both as a global index and in the queue, so
 * both are set through one function.
 */
#include "scene/transform/TransformChangeQueue.h"

#include "core/log/LogMessage.h"

#include <new>

namespace
{
TransformChangeQueue* g_Queue = nullptr;
int32_t g_HasChangedSystemIndex = -1;

// The interest flags in the order of the queue's masks.
constexpr uint32_t kInterestFlags[kInterestKindCount] = {kInterestPosition,  kInterestRotation,
                                                         kInterestScale,     kInterestNodeMoved,
                                                         kInterestChildrenChanged, kInterestReserved};
} // namespace

TransformChangeQueue::TransformChangeQueue()
    : trees(kTransformQueueArrayCategory), interestMasks{}, allocatedSystems(0), hasChangedBit(0)
{
}

TransformChangeQueue* GetTransformChangeQueue()
{
    return g_Queue;
}

TransformChangeQueue* TransformChangeQueue::Create()
{
    if (g_Queue)
        return g_Queue;
    void* memory = AllocateTagged(sizeof(TransformChangeQueue), kTransformCategory, 16, __FILE__, __LINE__);
    // Placement new into tagged memory is why Destroy calls the destructor by hand before
    // FreeTagged.
    g_Queue = memory ? new (memory) TransformChangeQueue() : nullptr;
    return g_Queue;
}

void TransformChangeQueue::Destroy()
{
    TransformChangeQueue* queue = g_Queue;
    if (!queue)
        return;
    // Trees outlive the queue in tests and at shutdown; they must not keep an
    // index into an array that is gone.
    for (TransformTree* tree : queue->trees)
        tree->queueIndex = -1;
    g_Queue = nullptr;
    // A stale index would make RegisterTransformMessageInterest return early on the next queue,
    // leaving its hasChangedBit at 0.
    g_HasChangedSystemIndex = -1;
    queue->~TransformChangeQueue();
    FreeTagged(queue, kTransformCategory);
}

int32_t TransformChangeQueue::RegisterSystem(uint32_t flags)
{
    for (int32_t i = 0; i < kMaxTransformSystems; ++i)
    {
        // With allocatedSystems at 0b1011, i stops at 2 and the bit is 0b100. The bit is taken
        // even if flags names no interest.
        const uint32_t bit = 1u << i;
        if (allocatedSystems & bit)
            continue;
        allocatedSystems |= bit;
        for (int32_t k = 0; k < kInterestKindCount; ++k)
        {
            if (flags & kInterestFlags[k])
                interestMasks[k] |= bit;
        }
        return i;
    }
    LogMessage("No transform change system bit is free: all 32 are registered", 0, __FILE__,
               kNoFreeTransformSystemLine, 1);
    return -1;
}

uint32_t TransformChangeQueue::GetInterestMask(uint32_t flags) const
{
    uint32_t mask = 0;
    for (int32_t k = 0; k < kInterestKindCount; ++k)
    {
        if (flags & kInterestFlags[k])
            mask |= interestMasks[k];
    }
    return mask;
}

void TransformChangeQueue::CopyMasksToTree(TransformTree& tree) const
{
    tree.positionInterest = interestMasks[0];
    tree.rotationInterest = interestMasks[1];
    tree.scaleInterest = interestMasks[2];
    tree.reservedInterest = interestMasks[5];
}

void TransformChangeQueue::EnqueueTree(TransformTree& tree)
{
    // With hasChangedBit 0b001, a changedMask of 0b001 leaves nothing and is not queued, while
    // 0b101 leaves 0b100 and is.
    if (tree.queueIndex != -1 || (tree.changedMask & ~hasChangedBit) == 0)
        return;
    tree.queueIndex = int32_t(trees.size());
    trees.PushBack(&tree);
}

void TransformChangeQueue::Remove(TransformTree& tree)
{
    const int32_t index = tree.queueIndex;
    if (index == -1)
        return;
    tree.queueIndex = -1;
    const uint32_t size = trees.size();
    // The slot must really hold this tree before anything is moved, or another tree would be
    // dropped.
    if (uint32_t(index) >= size || trees[uint32_t(index)] != &tree)
        return;
    TransformTree* last = trees[size - 1];
    trees[uint32_t(index)] = last;
    // Removing A from [A, B, C] gives [C, B] with C's index 0. When the tree is itself last, its
    // index must stay -1 or it could not be queued again.
    if (last != &tree)
        last->queueIndex = index;
    trees.ResizeUninitialized(size - 1);
}

void RegisterTransformMessageInterest()
{
    TransformChangeQueue* queue = TransformChangeQueue::Create();
    // A repeated call stops here, so it does not use up a second bit.
    if (!queue || GetHasChangedSystemIndex() >= 0)
        return;
    const int32_t bit = queue->ReserveInterestBit(kInterestPosition | kInterestRotation | kInterestScale);
    SetHasChangedSystemIndex(bit);
    if (bit < 0)
        LogMessage("No system bit was free for transform-changed messages: components are not told of moves", 0,
                   __FILE__, kNoTransformMessageBitLine, 4);
}

void DestroyTransformChangeQueue()
{
    TransformChangeQueue::Destroy();
}

int32_t GetHasChangedSystemIndex()
{
    return g_HasChangedSystemIndex;
}

uint32_t GetHasChangedSystemBit()
{
    // The test avoids shifting by -1, which is undefined.
    return g_HasChangedSystemIndex >= 0 ? 1u << g_HasChangedSystemIndex : 0u;
}

void SetHasChangedSystemIndex(int32_t index)
{
    g_HasChangedSystemIndex = index;
    if (g_Queue)
        g_Queue->hasChangedBit = index >= 0 ? 1u << index : 0u;
}
