#pragma once

#include "math/curves/KeyframeCurve.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

// The stored form of the keyframe curves and their keys, in every pass. The curve
// (version 2): its keys as an array, then the pre-wrap mode, the post-wrap mode and
// the rotation order as signed 32-bit words in the stored wrap-mode numbering. A key
// (version 2): time, value, inSlope, outSlope, each vector as its components. Every
// element is a multiple of 4 bytes, so nothing is aligned.

// The stored names, matched by name in the layout-tree pass; the sample-project
// generator writes curves under the same names.
inline constexpr const char* kCurveKeysFieldName = "m_Keys";
inline constexpr const char* kCurvePreWrapModeFieldName = "m_PreWrapMode";
inline constexpr const char* kCurvePostWrapModeFieldName = "m_PostWrapMode";
inline constexpr const char* kCurveRotationOrderFieldName = "m_RotationOrder";
inline constexpr const char* kKeyTimeFieldName = "time";
inline constexpr const char* kKeyValueFieldName = "value";
inline constexpr const char* kKeyInSlopeFieldName = "inSlope";
inline constexpr const char* kKeyOutSlopeFieldName = "outSlope";
constexpr int16_t kKeyframeCurveVersion = 2;
constexpr int16_t kKeyframeVersion = 2;

template <class Key> struct StoredCurveTypeNames;
template <> struct StoredCurveTypeNames<Keyframe>
{
    static constexpr const char* kCurve = "KeyframeCurve";
    static constexpr const char* kKey = "Keyframe";
};
template <> struct StoredCurveTypeNames<VectorKeyframe>
{
    static constexpr const char* kCurve = "VectorKeyframeCurve";
    static constexpr const char* kKey = "VectorKeyframe";
};
template <> struct StoredCurveTypeNames<QuaternionKeyframe>
{
    static constexpr const char* kCurve = "QuaternionKeyframeCurve";
    static constexpr const char* kKey = "QuaternionKeyframe";
};

template <class Pass> void TransferKeyValue(Pass& pass, float& value, const char* name)
{
    pass.TransferScalar(value, name, kFloatTypeName, 0);
}
template <class Pass> void TransferKeyValue(Pass& pass, Vector3& value, const char* name)
{
    TransferVector3(pass, value, name);
}
template <class Pass> void TransferKeyValue(Pass& pass, Quaternion& value, const char* name)
{
    TransferQuaternion(pass, value, name);
}

template <class Pass, class Key> void TransferKeyframe(Pass& pass, Key& key, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, StoredCurveTypeNames<Key>::kKey, &key, metaFlags))
        return;
    pass.SetVersion(kKeyframeVersion);
    if constexpr (PassTraits<Pass>::kMovesBytes)
    {
        // A key is floats only, without gaps: one run of words (each swapped when the
        // pass swaps).
        static_assert(sizeof(Key) % sizeof(float) == 0);
        pass.TransferArrayElements(reinterpret_cast<float*>(&key), uint32_t(sizeof(Key) / sizeof(float)), kFloatTypeName);
    }
    else
    {
        pass.TransferScalar(key.time, kKeyTimeFieldName, kFloatTypeName, 0);
        TransferKeyValue(pass, key.value, kKeyValueFieldName);
        TransferKeyValue(pass, key.inSlope, kKeyInSlopeFieldName);
        TransferKeyValue(pass, key.outSlope, kKeyOutSlopeFieldName);
    }
    pass.EndComposite();
}

// The key list of a curve: a 32-bit count, then the keys. A reading pass bounds the
// stored count by the bytes left before it resizes the array (which takes the
// reader's memory category when it has no storage yet).
template <class Pass, class Key>
void TransferKeyframeArray(Pass& pass, DynamicArray<Key>& keys, const char* name, uint32_t metaFlags = 0)
{
    TransferArray(pass, keys, name, uint32_t(sizeof(Key)), metaFlags,
                  [](Pass& p, Key& key) { TransferKeyframe(p, key, kArrayElementFieldName); });
}

template <class Key>
template <class Pass>
void KeyframeCurveBase<Key>::Transfer(Pass& pass, const char* name, uint32_t metaFlags)
{
    // A curve holds no object references.
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (pass.BeginComposite(name, StoredCurveTypeNames<Key>::kCurve, this, metaFlags))
    {
        pass.SetVersion(kKeyframeCurveVersion);
        TransferKeyframeArray(pass, m_Keys, kCurveKeysFieldName, 1);
        if constexpr (PassTraits<Pass>::kReads)
        {
            // A count that did not fit the stored data sent the reader to its error
            // path: whatever the keys hold then is not the file's.
            if (pass.HasError())
                m_Keys.ResizeUninitialized(0);
        }
        pass.TransferScalar(m_PreWrapMode, kCurvePreWrapModeFieldName, kSInt32TypeName, 1);
        pass.TransferScalar(m_PostWrapMode, kCurvePostWrapModeFieldName, kSInt32TypeName, 1);
        pass.TransferScalar(m_RotationOrder, kCurveRotationOrderFieldName, kSInt32TypeName, 1);
        pass.EndComposite();
    }
    if constexpr (PassTraits<Pass>::kReads)
        InvalidateCache();
}
