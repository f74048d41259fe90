#pragma once

#include "core/memory/DynamicArray.h"
#include "scene/transform/TransformTree.h"

#include <cstdint>

// Source line of the refused 33rd system registration.
constexpr int kNoFreeTransformSystemLine = 2108;
// Source line of the start-up note that no message bit was free.
constexpr int kNoTransformMessageBitLine = 2109;
constexpr int32_t kMaxTransformSystems = 32;

// The engine systems that keep their own copies of transform data each own one
// bit; trees with changes for some system other than the has-changed one are
// queued here for them. One global record, main thread only.
struct TransformChangeQueue
{
    TransformChangeQueue();

    // The global queue, made empty; the existing one when there is one.
    static TransformChangeQueue* Create();
    // Frees the queue and clears the global; the trees still queued are unqueued.
    static void Destroy();

    // The lowest free bit, ORed into the mask of each interest named by flags;
    // -1 (logged) when all 32 are taken.
    int32_t RegisterSystem(uint32_t flags);
    int32_t ReserveInterestBit(uint32_t flags) { return RegisterSystem(flags); }
    // The system bits whose changes become transform-changed messages.
    uint32_t GetMessageInterestMask() const { return hasChangedBit; }
    // The OR of the masks named by flags.
    uint32_t GetInterestMask(uint32_t flags) const;
    // A new tree's position, rotation, scale and reserved interest.
    void CopyMasksToTree(TransformTree& tree) const;
    // Appends the tree once, when it has changes for a system other than the
    // has-changed one.
    void EnqueueTree(TransformTree& tree);
    void Enqueue(const TransformHandle& handle) { EnqueueTree(*handle.tree); }
    // The last queued tree takes the removed one's place.
    void Remove(TransformTree& tree);

    int32_t GetQueuedCount() const { return int32_t(trees.size()); }
    TransformTree* GetQueuedTree(int32_t index) const { return trees[uint32_t(index)]; }

    DynamicArray<TransformTree*> trees;
    // By interest flag 1, 2, 4, 8, 0x10 and 0x20.
    uint32_t interestMasks[kInterestKindCount];
    uint32_t allocatedSystems;
    uint32_t hasChangedBit;
};

// Null before the transform class's init hook and after its cleanup hook.
TransformChangeQueue* GetTransformChangeQueue();

// Start-up: the global queue, and the system bit of the transform-changed
// message reserved for position, rotation and scale changes. When no bit is
// free the message-interest mask stays 0 (no transform-changed messages), which
// is logged once.
void RegisterTransformMessageInterest();
// Shutdown: frees the queue and clears the global.
void DestroyTransformChangeQueue();

// The has-changed system's index (-1 when it has none) and its bit (0 then).
int32_t GetHasChangedSystemIndex();
uint32_t GetHasChangedSystemBit();
void SetHasChangedSystemIndex(int32_t index);
