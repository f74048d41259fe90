#pragma once

#include "animation/clips/ClipConstants.h"
#include "animation/pose/StoredAnimationRecords.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "gfx/mesh/CompressedRotationCurve.h"
#include "math/curves/KeyframeCurve.h"
#include "object/serialize/KeyframeCurveTransfer.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <type_traits>

// The curves of a clip, each naming what it animates: transform curves by the
// entity's path below the clip's root, generic ones also by attribute, the
// component's class id and, for a script component, the script.

// The rotation curve record of the mesh library's compression (path, curve),
// with the in-memory word.
struct RotationCurveEntry : NamedQuaternionCurve
{
    uint32_t word = 0;
};

struct VectorCurveEntry
{
    String path;
    VectorKeyframeCurve curve;
    uint32_t word = 0;
};

struct FloatCurveEntry
{
    String path;
    String attribute;
    int32_t classId = 0;
    InstanceId script = 0;
    KeyframeCurve curve;
    uint32_t word = 0;
};

struct ObjectCurveEntry
{
    ObjectCurveEntry() : keys(kClipLinkCategory) {}
    ObjectCurveEntry(const ObjectCurveEntry& other)
        : path(other.path), attribute(other.attribute), classId(other.classId), script(other.script),
          keys(kClipLinkCategory)
    {
        keys = other.keys;
    }
    ObjectCurveEntry& operator=(const ObjectCurveEntry& other)
    {
        path = other.path;
        attribute = other.attribute;
        classId = other.classId;
        script = other.script;
        keys = other.keys;
        return *this;
    }

    String path;
    String attribute;
    int32_t classId = 0;
    InstanceId script = 0;
    DynamicArray<ObjectKeyframe> keys;
};

// Least stored bytes: an empty curve (key count and three words) or key array,
// empty strings, the class id and a reference.
constexpr uint32_t kStoredTransformEntryMinBytes = 16 + 4;
constexpr uint32_t kStoredFloatEntryMinBytes = 16 + 4 + 4 + 4 + kStoredObjectRefBytes;
constexpr uint32_t kStoredObjectEntryMinBytes = 4 + 4 + 4 + 4 + kStoredObjectRefBytes;
constexpr uint32_t kStoredObjectKeyBytes = 4 + kStoredObjectRefBytes;

// Curve, then path. No references.
template <class Pass, class Entry>
void TransferTransformCurveEntry(Pass& pass, Entry& entry, const char* name, const char* typeName)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite(name, typeName, &entry, 0))
        return;
    entry.curve.Transfer(pass, kEntryCurveFieldName);
    TransferString(pass, entry.path, kEntryPathFieldName);
    pass.EndComposite();
}

template <class Pass> void TransferCurveEntry(Pass& pass, RotationCurveEntry& entry, const char* name)
{
    TransferTransformCurveEntry(pass, entry, name, kRotationCurveEntryTypeName);
}
template <class Pass> void TransferCurveEntry(Pass& pass, VectorCurveEntry& entry, const char* name)
{
    TransferTransformCurveEntry(pass, entry, name, kVectorCurveEntryTypeName);
}

// Curve, attribute, path, class id, script.
template <class Pass> void TransferCurveEntry(Pass& pass, FloatCurveEntry& entry, const char* name)
{
    if (!pass.BeginComposite(name, kFloatCurveEntryTypeName, &entry, 0))
        return;
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        entry.curve.Transfer(pass, kEntryCurveFieldName);
        TransferString(pass, entry.attribute, kEntryAttributeFieldName);
        TransferString(pass, entry.path, kEntryPathFieldName);
        pass.TransferScalar(entry.classId, kEntryClassIdFieldName, kSInt32TypeName, 0);
    }
    TransferObjectRef(pass, entry.script, kEntryScriptFieldName, kPPtrTypeName);
    pass.EndComposite();
}

// Keys, attribute, path, class id, script.
template <class Pass> void TransferCurveEntry(Pass& pass, ObjectCurveEntry& entry, const char* name)
{
    if (!pass.BeginComposite(name, kObjectCurveEntryTypeName, &entry, 0))
        return;
    TransferArray(pass, entry.keys, kEntryKeysFieldName, kStoredObjectKeyBytes, 0,
                  [](Pass& p, ObjectKeyframe& key) { TransferObjectKeyframe(p, key, kArrayElementFieldName); });
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferString(pass, entry.attribute, kEntryAttributeFieldName);
        TransferString(pass, entry.path, kEntryPathFieldName);
        pass.TransferScalar(entry.classId, kEntryClassIdFieldName, kSInt32TypeName, 0);
    }
    TransferObjectRef(pass, entry.script, kEntryScriptFieldName, kPPtrTypeName);
    pass.EndComposite();
}

template <class Entry> constexpr uint32_t StoredCurveEntryMinBytes()
{
    if constexpr (std::is_same_v<Entry, FloatCurveEntry>)
        return kStoredFloatEntryMinBytes;
    else if constexpr (std::is_same_v<Entry, ObjectCurveEntry>)
        return kStoredObjectEntryMinBytes;
    else
        return kStoredTransformEntryMinBytes;
}

// An entry array: a 32-bit count, then the entries; counts are bounded by the
// bytes left before anything is resized.
template <class Pass, class Container>
void TransferCurveEntryArray(Pass& pass, Container& entries, const char* name, uint32_t metaFlags = 0)
{
    using Entry = typename Container::value_type;
    TransferArray(pass, entries, name, StoredCurveEntryMinBytes<Entry>(), metaFlags,
                  [](Pass& p, Entry& entry) { TransferCurveEntry(p, entry, kArrayElementFieldName); });
}
