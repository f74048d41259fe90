/*
 * Moves the stored values and links of transforms through the different transfer passes and
 * repairs them after a copy. Transfer works on the stored copies, which SyncStoredTRS fills from
 * the live tree before a binary write, and links travel as instance ids that are resolved back to
 * pointers. CheckAfterDataCopy then makes the numbers usable and brings parent and children links
 * into agreement, treating the parent link as the one that decides.
 */
#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace
{
// The transform of a stored link; an object of another class counts as null,
// logged only where the caller asks (a null child is logged by the check after
// the read).
Transform* ResolveTransformLink(InstanceId id, bool threaded, const char* name, bool logWrongClass)
{
    SceneObject* object = ResolveObjectRef(id, threaded);
    const TypeInfo* type = object ? object->GetTypeInfo() : nullptr;
    // An object without type information counts as the wrong class too. The cast at the end relies
    // on this test.
    if (object && !(type && type->IsDerivedFrom(Transform::GetClassTypeInfo())))
    {
        if (logWrongClass)
        {
            char text[256];
            std::snprintf(text, sizeof(text), "The stored %s names an object of class \"%s\"; it is dropped", name,
                          type && type->name ? type->name : "");
            LogMessage(text, 0, "", kTransformWrongClassParentLine, 1, nullptr, id);
        }
        return nullptr;
    }
    return static_cast<Transform*>(object);
}

// A stored link to a transform. Reading (and a rewriting remap) resolves it.
template <class Pass>
void TransferTransformLink(Pass& pass, Transform*& pointer, const char* name, uint32_t metaFlags, bool logWrongClass)
{
    InstanceId id = InstanceIdOf(pointer);
    // Kept to tell whether the pass changed the id. When the field was not read and the id is the
    // same, the existing pointer stays as it is.
    const InstanceId before = id;
    TransferObjectRef(pass, id, name, kTransformReferenceType, metaFlags);
    bool resolve = false;
    bool threaded = false;
    if constexpr (PassTraits<Pass>::kReads)
    {
        resolve = FieldWasRead(pass) || id != before;
        threaded = pass.HasTransferFlag(kTransferThreadedResolve);
    }
    else if constexpr (PassTraits<Pass>::kRemapsReferences)
        resolve = pass.WritesBack();
    if (resolve)
        pointer = ResolveTransformLink(id, threaded, name, logWrongClass);
}

// The children as stored by the layout-tree reader: stored references of the
// fixed 12 bytes are read at their computed positions, without a look-up of each
// element by name; other stored forms go through the look-up and its converters.
void ReadChildrenLayoutTree(LayoutTreeReader& pass, DynamicArray<Transform*>& children)
{
    uint32_t count = 0;
    // When the array cannot be opened the children stay untouched, and EndArray is not called.
    if (!pass.BeginArray(kTransformChildrenField, kVectorTypeName, count))
        return;
    ResizeForRead(pass, children, count);
    // The count is taken again from the array, so the loops below write only to entries that exist
    // after the resize.
    count = children.size();
    uint32_t first = 0;
    if (count && pass.OpenFixedSizeElements(kTransformReferenceType, count, kStoredObjectRefBytes, first))
    {
        const bool stored = pass.HasTransferFlag(kTransferObjectRefs);
        ObjectRefConverter* converter = pass.GetObjectRefConverter();
        const bool threaded = pass.HasTransferFlag(kTransferThreadedResolve);
        for (uint32_t k = 0; k < count; ++k)
        {
            int32_t fileId = 0;
            int64_t pathId = 0;
            // Each element is a 4-byte file id followed at once by an 8-byte path id. With first =
            // 100, element 2 starts at 124 and its path id at 128.
            const uint32_t at = first + k * kStoredObjectRefBytes;
            pass.ReadValueAt(at, fileId);
            pass.ReadValueAt(at + 4, pathId);
            InstanceId id = fileId;
            // Stored references need the converter; a path id of 0, or no converter, gives the
            // null id. Without the flag the file id is itself the instance id.
            if (stored)
                id = pathId == 0 || !converter ? 0 : converter->FromStored(fileId, pathId);
            children[k] = ResolveTransformLink(id, threaded, kArrayElementFieldName, false);
        }
    }
    else
    {
        for (uint32_t k = 0; k < count; ++k)
            TransferTransformLink(pass, children[k], kArrayElementFieldName, 0, false);
    }
    pass.EndArray();
}

bool IsFiniteBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // Infinities and NaNs have all eight exponent bits set. 1.0f is 0x3F800000 and passes;
    // infinity is 0x7F800000 and does not.
    return (bits & 0x7F800000u) != 0x7F800000u;
}

void ZeroNonFinite(float& value)
{
    if (!IsFiniteBits(value))
        value = 0.0f;
}

void LogLinkError(const char* what, int line, const Transform* context)
{
    LogMessage(what, 0, "", line, 1, context, context ? context->GetInstanceId() : 0);
}
} // namespace

template <class Pass> void Transform::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    // While a tree exists it holds the current values, so the stored copies are refreshed before
    // they are written.
    if constexpr (std::is_same_v<Pass, BinaryWriter>)
    {
        if (m_Tree)
            SyncStoredTRS();
    }
    TransferQuaternion(pass, m_StoredRotation, kTransformRotationField);
    TransferVector3(pass, m_StoredPosition, kTransformPositionField);
    TransferVector3(pass, m_StoredScale, kTransformScaleField);
    // Copies of data between objects leave the hierarchy links alone.
    if (pass.HasTransferFlag(kTransferKeepOwner))
        return;
    if constexpr (std::is_same_v<Pass, LayoutTreeReader>)
        ReadChildrenLayoutTree(pass, m_Children);
    else
        TransferArray(pass, m_Children, kTransformChildrenField, kStoredObjectRefBytes, kTransformChildrenMetaFlags,
                      [](Pass& p, Transform*& child)
                      { TransferTransformLink(p, child, kArrayElementFieldName, 0, false); });
    // A parent of the wrong class is logged here because CheckAfterDataCopy could not tell the
    // resulting null from a root's missing parent.
    TransferTransformLink(pass, m_Parent, kTransformParentField, kTransformParentMetaFlags, true);
}

GANNET_DEFINE_TRANSFER_ENTRIES(Transform)

template <class Pass> void AnchoredTransform::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    TransferVector2(pass, m_AnchorMin, kAnchorMinField);
    TransferVector2(pass, m_AnchorMax, kAnchorMaxField);
    TransferVector2(pass, m_AnchoredPosition, kAnchoredPositionField);
    TransferVector2(pass, m_SizeDelta, kSizeDeltaField);
    TransferVector2(pass, m_Pivot, kPivotField);
    // A read replaces the layout fields, so it sets the dirty mark; other passes leave the mark
    // alone.
    if constexpr (PassTraits<Pass>::kReads)
        m_Dirty = 1;
}

GANNET_DEFINE_TRANSFER_ENTRIES(AnchoredTransform)

void Transform::SyncStoredTRS()
{
    // Without a tree the stored copies already hold the values.
    if (!m_Tree)
        return;
    m_StoredPosition = m_Tree->GetLocalPosition(m_Slot);
    m_StoredRotation = m_Tree->GetLocalRotation(m_Slot);
    m_StoredScale = m_Tree->GetLocalScale(m_Slot);
}

// The steps build on each other: the numbers are made finite before the rotation is normalised,
// and parent loops are cut before the parent's list is completed, as the cut may take away this
// transform's own parent.
void Transform::CheckAfterDataCopy()
{
    if (GetEntity())
        GetIndexInEntity();

    float* values[] = {&m_StoredRotation.x, &m_StoredRotation.y, &m_StoredRotation.z, &m_StoredRotation.w,
                       &m_StoredPosition.x, &m_StoredPosition.y, &m_StoredPosition.z, &m_StoredScale.x,
                       &m_StoredScale.y,    &m_StoredScale.z};
    // One NaN left in the rotation would make the length NaN, fail the tolerance test below and
    // spread to all four components through the division.
    for (float* value : values)
        ZeroNonFinite(*value);
    const Quaternion& q = m_StoredRotation;
    // The squares are summed in double because they can exceed the float range: 1e30 squared is
    // 1e60, while a float ends near 3.4e38.
    const float length = float(std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z +
                                         double(q.w) * q.w));
    // A rotation too short to give a direction becomes the identity. Otherwise it is scaled to
    // length one, so (0, 0, 0, 2) becomes (0, 0, 0, 1). The new value is complete before the
    // assignment changes what q refers to.
    if (double(length) < kStoredRotationLengthTolerance)
        m_StoredRotation = Quaternion::Identity();
    else
        m_StoredRotation = Quaternion(q.x / length, q.y / length, q.z / length, q.w / length);

    CutParentLoop();

    if (Transform* parent = m_Parent)
    {
        bool listed = false;
        for (Transform* sibling : parent->m_Children)
            listed = listed || sibling == this;
        // The parent link wins over a list that lacks this transform; it is appended, so it
        // becomes the last sibling.
        if (!listed)
            parent->m_Children.PushBack(this);
    }

    uint32_t i = 0;
    // The index stands still after a removal, because the next entry has moved into its place.
    while (i < m_Children.size())
    {
        Transform* child = m_Children[i];
        if (!child)
        {
            m_Children.Erase(m_Children.begin() + i, m_Children.begin() + i + 1);
            LogLinkError("A stored transform lists a missing child; the entry is removed", kTransformNullChildLine,
                         this);
            continue;
        }
        // If A lists C but C names B as its parent, A drops the entry. B gains C, if it lacks it,
        // when C itself is checked.
        if (child->m_Parent != this)
        {
            m_Children.Erase(m_Children.begin() + i, m_Children.begin() + i + 1);
            LogLinkError("A stored transform is listed as a child of a transform that is not its parent; the entry "
                         "is removed",
                         kTransformForeignChildLine, child);
            continue;
        }
        bool removed = false;
        // The first entry keeps its place and later copies go, so C, D, C, C becomes C, D. However
        // many are removed, the child is logged once.
        for (uint32_t k = i + 1; k < m_Children.size();)
        {
            if (m_Children[k] == child)
            {
                m_Children.Erase(m_Children.begin() + k, m_Children.begin() + k + 1);
                removed = true;
            }
            else
                ++k;
        }
        if (removed)
            LogLinkError("A stored transform is listed more than once as a child; the copies are removed",
                         kTransformDuplicateChildLine, child);
        ++i;
    }
}

// Walks up from this transform until it reaches a root or a transform already met. The loop need
// not contain the starting transform: from X with parents X to A, A to B and B to A, it is B that
// loses its parent.
void Transform::CutParentLoop()
{
    // The walk marks what it met; meeting a mark again means the parent links
    // run in a circle, and the transform whose parent closed it becomes a root.
    const uint32_t stamp = NextWalkStamp();
    Transform* t = this;
    t->m_WalkStamp = stamp;
    while (Transform* parent = t->m_Parent)
    {
        if (parent->m_WalkStamp == stamp)
        {
            t->m_Parent = nullptr;
            // The former parent must forget the transform as well, or its list would name a child
            // that has no parent. The loop goes on after a match and removes repeated entries too.
            DynamicArray<Transform*>& siblings = parent->m_Children;
            for (uint32_t k = 0; k < siblings.size();)
            {
                if (siblings[k] == t)
                    siblings.Erase(siblings.begin() + k, siblings.begin() + k + 1);
                else
                    ++k;
            }
            LogLinkError("The stored parents of a transform form a loop; the transform that closes it loses its "
                         "parent",
                         kTransformParentLoopLine, t);
            return;
        }
        parent->m_WalkStamp = stamp;
        t = parent;
    }
}
