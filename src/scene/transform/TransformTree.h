#pragma once

#include "core/memory/Allocation.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>

class Transform;

// Storage of transform hierarchies and of the change queue.
constexpr MemoryCategory kTransformCategory = MemoryCategory(5);
// The change queue's array of trees.
constexpr MemoryCategory kTransformQueueArrayCategory = MemoryCategory(68);

// ---- scale classes ------------------------------------------------------------------------------------

// Bits of a scale's class; a slot's class is always 0, 1, 2 or 6.
using ScaleClass = uint32_t;
constexpr ScaleClass kScaleUnit = 0;
constexpr ScaleClass kScaleUniform = 1;
constexpr ScaleClass kScaleNonUniform = 2;
constexpr ScaleClass kScaleMirrored = 4;

// Components closer than this count as equal when a scale is classified.
constexpr float kScaleClassTolerance = 1.0e-5f;
// A quaternion whose squared length is at most this is stored as the identity.
constexpr float kRotationNormalizeTolerance = 1.0e-12f;
// Scale components smaller than this in magnitude are replaced by the substitute
// before they are inverted, so inverse matrices and local points stay finite.
constexpr float kZeroScaleTolerance = 1.0e-15f;
constexpr float kZeroScaleSubstitute = 1.0e-15f;

// The class of a scale: mirrored from the sign bits (a negative zero counts), then
// non-uniform, then uniform-but-not-one.
ScaleClass ClassifyScale(const Vector3& scale);
// Folds an ancestor's class into a world class being accumulated.
constexpr ScaleClass FoldScaleClass(ScaleClass accumulated, ScaleClass ancestor)
{
    return (accumulated | ancestor) ^ (accumulated & ancestor & kScaleMirrored);
}

// ---- change flags and interests ---------------------------------------------------------------------

// The bits of a slot's change byte and of the transform-changed payload.
constexpr uint32_t kTransformPositionChanged = 0x01;
constexpr uint32_t kTransformRotationChanged = 0x02;
constexpr uint32_t kTransformScaleChanged = 0x08;
constexpr uint32_t kTransformChangedByAncestor = 0x10;
constexpr uint32_t kTransformParentChanged = 0x40;
constexpr uint32_t kTransformDataReplaced = 0x80;
constexpr uint32_t kTransformSiblingOrderChanged = 0x100;
// Of what is ORed into a change byte only these bits are kept.
constexpr uint32_t kTransformChangeByteMask = 0x1F;
// What a scale change announces: position, rotation and scale.
constexpr uint32_t kTransformScaleChangeFlags = 0x0B;

// The interests a system declares when it registers.
constexpr uint32_t kInterestPosition = 0x01;
constexpr uint32_t kInterestRotation = 0x02;
constexpr uint32_t kInterestScale = 0x04;
constexpr uint32_t kInterestNodeMoved = 0x08;
constexpr uint32_t kInterestChildrenChanged = 0x10;
constexpr uint32_t kInterestReserved = 0x20;
constexpr int32_t kInterestKindCount = 6;

// ---- the tree ---------------------------------------------------------------------------------------

// One slot's local values, each in a 16-byte vector; the fourth float of the
// position and of the scale has no meaning.
struct alignas(16) TransformTRS
{
    float position[4];
    Quaternion rotation;
    float scale[4];
};
static_assert(sizeof(TransformTRS) == 48);

// The numbers of one whole hierarchy: a header and parallel arrays indexed by
// slot, in one block. Used slots form one depth-first chain from slot 0 through
// next; free slots a second chain from the free head. Main thread only.
struct TransformTree
{
    int32_t capacity;
    int32_t freeHead;
    TransformTRS* trs;
    int32_t* parent;
    int32_t* subtreeSize;
    uint32_t* messageInterest;
    Transform** transforms;
    uint8_t* changeBytes;
    int32_t queueIndex;
    uint32_t changedMask;
    uint32_t positionInterest;
    uint32_t rotationInterest;
    uint32_t scaleInterest;
    uint32_t reservedInterest;
    uint32_t* changedMasks;
    uint32_t* interestedMasks;
    ScaleClass* scaleClasses;
    int32_t* next;
    int32_t* previous;
    // True while the used chain runs 0, 1, 2, ...: a subtree is then a range of
    // slots, and subtree passes run over indices instead of along next.
    bool slotOrdered;

    // Removes the tree from the change queue and frees it; nothing for null.
    static void Release(TransformTree* tree);

    // ---- slots -------------------------------------------------------------------------------------
    // Takes slots 0 .. count - 1 out of a free chain that still runs 0, 1, ...
    void TakeLeadingFreeSlots(int32_t count);
    // The first free slot, taken out of the free chain; -1 when none is left.
    int32_t TakeFreeSlot();
    // The last slot of the subtree along the chain.
    int32_t LastOfSubtree(int32_t slot) const;
    // Takes a subtree (not slot 0) out of the chain and gives its slots back to
    // the free chain; the ancestors' subtree sizes shrink. Answers its size.
    int32_t UnlinkSubtree(int32_t slot);
    bool HasMessageInterest(int32_t slot) const
    {
        return (messageInterest[uint32_t(slot) >> 5] >> (uint32_t(slot) & 31)) & 1u;
    }
    void SetMessageInterest(int32_t slot, bool on)
    {
        const uint32_t bit = 1u << (uint32_t(slot) & 31);
        uint32_t& word = messageInterest[uint32_t(slot) >> 5];
        word = on ? (word | bit) : (word & ~bit);
    }

    // ---- local values --------------------------------------------------------------------------------
    Vector3 GetLocalPosition(int32_t slot) const
    {
        const float* p = trs[slot].position;
        return {p[0], p[1], p[2]};
    }
    Quaternion GetLocalRotation(int32_t slot) const { return trs[slot].rotation; }
    Vector3 GetLocalScale(int32_t slot) const
    {
        const float* s = trs[slot].scale;
        return {s[0], s[1], s[2]};
    }
    // Stores the three values and the scale class of the scale.
    void SetLocalTRS(int32_t slot, const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    ScaleClass ComputeScaleClass(int32_t slot) const;
    ScaleClass UpdateScaleClass(int32_t slot);

    // Each stores, compares with float equality and, on a change, marks the
    // subtree for the systems of its kind; true when the value changed.
    bool SetLocalPosition(int32_t slot, const Vector3& position);
    bool SetLocalRotation(int32_t slot, const Quaternion& rotation);
    bool SetLocalScale(int32_t slot, const Vector3& scale);
    // The position, plus the rotation systems when the rotation changed.
    bool SetLocalPositionAndRotation(int32_t slot, const Vector3& position, const Quaternion& rotation,
                                     bool* rotationChanged = nullptr);

    // Euler angles in degrees of the order, stored as a rotation; true when it changed.
    bool SetLocalEulerAngles(int32_t slot, const Vector3& degrees, int order);
    // The world rotation turned about a world axis by the angle (radians).
    bool RotateAroundWorldAxis(int32_t slot, const Vector3& axis, float radians);

    // ---- change marks ------------------------------------------------------------------------------
    // Every slot of the subtree: changed |= mask AND interested; the tree's mask gets the same bits.
    void MarkSubtreeChanged(int32_t slot, uint32_t mask);
    // The same with the tree's position, rotation and scale systems.
    void MarkSubtreeChanged(int32_t slot);
    // The slot and each ancestor up to the root.
    void MarkAncestorsChanged(int32_t slot, uint32_t mask);
    void SetChangedBits(int32_t slot, uint32_t bits)
    {
        changedMasks[slot] |= bits;
        changedMask |= bits;
    }
    // Spreads flags over the subtree's change bytes, clears them and sends the
    // transform-changed message to every listening slot of the subtree.
    void PropagateChanges(int32_t slot, uint32_t flags);

    // Copies the subtree's slots in chain order into slots 0 .. n - 1 of a tree
    // whose free chain still runs 0, 1, ...; parent indices are the caller's.
    // With reset both masks become mask; otherwise the slots keep their masks and
    // gain mask AND interested. Answers n.
    int32_t CopySubtree(int32_t slot, TransformTree& destination, uint32_t mask, bool reset) const;
    // The same into free slots of any tree, taken from its free head, so that the
    // copies are chained to each other first .. last and out of the free chain.
    // The destination must have n free slots. Answers n.
    int32_t CopySubtree(int32_t slot, TransformTree& destination, uint32_t mask, bool reset, int32_t& first,
                        int32_t& last) const;
    // Values, scale class, subtree size, transform and message-interest bit of a
    // slot of source into a slot of this tree; the change byte becomes 0.
    void CopySlot(int32_t destinationSlot, int32_t sourceSlot, const TransformTree& source);

    // ---- chain primitives ------------------------------------------------------------------------
    // Splices the chain first .. last in behind after.
    void LinkAfter(int32_t after, int32_t first, int32_t last);
    // Takes first .. last out of the chain it is in.
    void Unlink(int32_t first, int32_t last);
    // Pushes first .. last on the front of the free chain.
    void ReleaseToFreeList(int32_t first, int32_t last);
    // The slot and every ancestor.
    void AddToSubtreeSizes(int32_t slot, int32_t delta);
    // Each slot of the subtree at first binds its transform to it, and takes its
    // parent transform's slot as parent index.
    void RebindSubtree(int32_t first);
    // The clone transforms in the subtree at first (a copy of source's slots, parent
    // indices already set) bind to their slots and take their parent and children
    // links from the clones of their originals: oldSlots[i] is the source slot
    // copied into slot i, cloneSlots[source slot] the slot of its copy.
    void RebindClones(const TransformTree& source, const int32_t* oldSlots, const int32_t* cloneSlots,
                      int32_t first);

    // ---- world values --------------------------------------------------------------------------------
    Vector3 GetWorldPosition(int32_t slot) const;
    Quaternion GetWorldRotation(int32_t slot) const;
    void GetWorldPose(int32_t slot, Vector3& position, Quaternion& rotation) const;
    Vector3 LocalPointToWorld(int32_t slot, const Vector3& point) const;
    Vector3 LocalVectorToWorld(int32_t slot, const Vector3& vector) const;
    Vector3 RotateToWorld(int32_t slot, const Vector3& direction) const;
    Vector3 WorldPointToLocal(int32_t slot, const Vector3& point) const;
    Vector3 WorldVectorToLocal(int32_t slot, const Vector3& vector) const;
    Vector3 RotateToLocal(int32_t slot, const Vector3& direction) const;
    void GetWorldMatrix(int32_t slot, Matrix4x4& out) const;
    void GetInverseWorldMatrix(int32_t slot, Matrix4x4& out) const;
    void GetWorldPoseMatrix(int32_t slot, Matrix4x4& out) const;
    void GetInverseWorldPoseMatrix(int32_t slot, Matrix4x4& out) const;
    // W = RS(root) ... RS(slot), and its inverse.
    void GetWorldRotationScale(int32_t slot, Matrix3x3& out) const;
    void GetInverseWorldRotationScale(int32_t slot, Matrix3x3& out) const;
    // R(world rotation)^-1 W.
    void GetWorldScaleMatrix(int32_t slot, Matrix3x3& out) const;
    ScaleClass GetWorldScaleClass(int32_t slot) const;

    // ---- world setters (converted into the parent's space; a root takes the value) ----------------
    Vector3 WorldPositionToLocal(int32_t slot, const Vector3& position) const;
    Quaternion WorldRotationToLocal(int32_t slot, const Quaternion& rotation) const;
    void WorldPoseToLocal(int32_t slot, const Vector3& position, const Quaternion& rotation, Vector3& localPosition,
                          Quaternion& localRotation) const;
    bool SetWorldPosition(int32_t slot, const Vector3& position);
    bool SetWorldRotation(int32_t slot, const Quaternion& rotation);
    bool SetWorldPose(int32_t slot, const Vector3& position, const Quaternion& rotation);
    // Position, rotation and the local scale that best gives the world scale
    // matrix; sets no change byte. True when anything changed.
    bool SetWorldPoseAndScaleMatrix(int32_t slot, const Vector3& position, const Quaternion& rotation,
                                    const Matrix3x3& worldScale);
};

// A tree of the capacity with every slot free and the queue's interest masks.
TransformTree* NewTransformTree(int32_t capacity);

// {tree, slot} of a transform.
struct TransformHandle
{
    TransformTree* tree;
    int32_t slot;
};

// The quaternion divided by its length; the identity when it is too short.
Quaternion NormalizeTransformRotation(const Quaternion& rotation);
