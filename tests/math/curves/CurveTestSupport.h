/*
 * Builds curves for the tests from literal key lists and opens their members through a derived
 * probe type. The Make functions pass the keys to SetKeys in one call and in the order given, so a
 * test can also form lists that do not ascend. KeyTimes reads the times back in stored order.
 */
#pragma once

#include "math/curves/KeyframeCurve.h"

#include <initializer_list>
#include <vector>

// A curve with its caches, keys and stored words open to the tests.
template <class Curve> struct CurveProbe : Curve
{
    using Curve::m_Cache0;
    using Curve::m_Cache1;
    using Curve::m_Keys;
    using Curve::m_PostWrapMode;
    using Curve::m_PreWrapMode;
};
using FloatCurve = CurveProbe<KeyframeCurve>;
using VectorCurve = CurveProbe<VectorKeyframeCurve>;
using RotationCurve = CurveProbe<QuaternionKeyframeCurve>;

// The keys as given, not sorted (SetKeys).
template <class Curve, class Key = typename Curve::KeyType> Curve MakeCurve(std::initializer_list<Key> keys)
{
    Curve curve;
    // The vector lives until the function returns, so the pointer handed to SetKeys stays valid
    // through the call.
    const std::vector<Key> list(keys);
    curve.SetKeys(list.data(), uint32_t(list.size()));
    return curve;
}

inline FloatCurve MakeFloatCurve(std::initializer_list<Keyframe> keys)
{
    return MakeCurve<FloatCurve>(keys);
}

inline std::vector<float> KeyTimes(const KeyframeCurve& curve)
{
    std::vector<float> times;
    for (const Keyframe& key : curve.GetKeys())
        times.push_back(key.time);
    return times;
}

inline VectorKeyframe MakeVectorKey(float time, Vector3 value, Vector3 inSlope = {}, Vector3 outSlope = {})
{
    VectorKeyframe key;
    key.time = time;
    key.value = value;
    key.inSlope = inSlope;
    key.outSlope = outSlope;
    return key;
}

// The default slopes spell out four zeros, so flatness in w does not depend on how Quaternion
// initialises itself.
inline QuaternionKeyframe MakeRotationKey(float time, Quaternion value, Quaternion inSlope = {0, 0, 0, 0},
                                          Quaternion outSlope = {0, 0, 0, 0})
{
    QuaternionKeyframe key;
    key.time = time;
    key.value = value;
    key.inSlope = inSlope;
    key.outSlope = outSlope;
    return key;
}
