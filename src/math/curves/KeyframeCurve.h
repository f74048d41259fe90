#pragma once

#include "math/curves/CurveConstants.h"
#include "math/curves/Keyframe.h"
#include "core/memory/DynamicArray.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>

// Keyframe curves: a time maps to a value through keys in ascending time, each
// with a value and an incoming and an outgoing slope; between two keys the value
// follows the cubic Hermite segment that meets both. The float, Vector3 and
// Quaternion curves share one design (KeyframeCurveBase) and one stored form.
//
// Evaluation keeps the last segment, already turned into cubic coefficients, in
// a cache: sampling at slowly advancing times costs two comparisons and a cubic.
// A curve evaluated from several threads needs one cache per thread.

// The stored numbering of the wrap modes, kept in memory too. Any other stored
// number evaluates as Unspecified.
enum class CurveWrapMode : int32_t
{
    // The time is reflected back and forth over the key range.
    PingPong = 0,
    // The time wraps with period last - first, on the cached path.
    Repeat = 1,
    // The value of the first or last key.
    Clamp = 2,
    // Wrapped as Repeat, through the uncached path.
    Unspecified = 3,
};

// The clip and script interfaces number the modes apart: 0 unspecified,
// 2 repeat, 4 ping-pong, 1, 8 and anything else clamp. These two are the only
// place where the numberings meet.
int32_t WrapModeFromExternalCode(int32_t code);
int32_t ExternalCodeFromWrapMode(int32_t storedMode);

// How the curves reach the components of a value type.
template <class T> struct CurveValueTraits;
template <> struct CurveValueTraits<float>
{
    static constexpr int kComponents = 1;
    // One stepped component steps only itself.
    static constexpr bool kStepsWhole = false;
    static constexpr float Zero() { return 0.0f; }
    static float& Get(float& v, int) { return v; }
    static float Get(const float& v, int) { return v; }
};
template <> struct CurveValueTraits<Vector3>
{
    static constexpr int kComponents = 3;
    static constexpr bool kStepsWhole = false;
    static constexpr Vector3 Zero() { return Vector3(0, 0, 0); }
    static float& Get(Vector3& v, int c) { return v[c]; }
    static float Get(const Vector3& v, int c) { return v[c]; }
};
template <> struct CurveValueTraits<Quaternion>
{
    static constexpr int kComponents = 4;
    // A rotation is stepped as a whole.
    static constexpr bool kStepsWhole = true;
    static constexpr Quaternion Zero() { return Quaternion(0, 0, 0, 0); }
    static float& Get(Quaternion& v, int c) { return v[c]; }
    static float Get(const Quaternion& v, int c) { return v[c]; }
};

// One segment as a cubic: value = ((a u + b) u + c) u + d with u = time - begin,
// for begin <= time < end. Empty while begin is the step marker.
//
// u is held to [0, length], the span of the keys the cubic was built for. A
// constant segment (before the first or after the last key) has length 0 and
// gives d however far the time lies from begin, where the cubic alone would
// take 0 * inf once u * u overflows. Within the keys' span it changes nothing.
template <class T> struct CurveSegmentCache
{
    // Left key of the segment; where the next search starts.
    int32_t index = 0;
    float begin = kStepMarker;
    float end = 0.0f;
    float length = 0.0f;
    T a = CurveValueTraits<T>::Zero();
    T b = CurveValueTraits<T>::Zero();
    T c = CurveValueTraits<T>::Zero();
    T d = CurveValueTraits<T>::Zero();

    // The coefficients stay as they are.
    void Reset()
    {
        index = 0;
        begin = kStepMarker;
    }
    // Both comparisons, then one branch for the caller: a branch on the first
    // alone would go either way at random times.
    bool Covers(float time) const { return int(begin <= time) & int(time < end); }
    // For a time the cache covers, so u is not below 0.
    T Evaluate(float time) const
    {
        float u = time - begin;
        // One min, no branch; not a number (an infinite time at an infinite
        // begin) becomes length.
        u = u < length ? u : length;
        // The two halves of the cubic in parallel: a shorter chain than Horner's.
        return (a * u + b) * (u * u) + (c * u + d);
    }
    // For the time the cache was just filled for, which may lie before begin:
    // far from the keys a wrapped segment's shifted begin rounds past it (by up
    // to a unit in the time's last place), and a damaged key order can give a
    // segment that starts after it. The value is then the segment's first.
    T EvaluateFilled(float time) const { return Evaluate(time > begin ? time : begin); }
    void SetConstant(float from, float to, const T& value)
    {
        begin = from;
        end = to;
        length = 0.0f;
        a = b = c = CurveValueTraits<T>::Zero();
        d = value;
    }
};

// First and last key time.
struct CurveTimeRange
{
    float first;
    float last;
};

class KeyframeCurve;

template <class Key> class KeyframeCurveBase
{
public:
    using KeyType = Key;
    using Value = decltype(Key::value);
    using Cache = CurveSegmentCache<Value>;
    using Traits = CurveValueTraits<Value>;

    // Empty, both wrap modes Clamp, rotation order 4, keys in kKeyframeCategory.
    KeyframeCurveBase() : m_Keys(kKeyframeCategory) {}
    // The copy's keys take the source array's memory category.
    KeyframeCurveBase(const KeyframeCurveBase& other) = default;
    KeyframeCurveBase& operator=(const KeyframeCurveBase& other)
    {
        Assign(other);
        return *this;
    }
    // Caches, keys and the three words; the keys keep this array's category.
    void Assign(const KeyframeCurveBase& source);

    uint32_t GetKeyCount() const { return m_Keys.size(); }
    const Key& GetKey(uint32_t index) const { return m_Keys[index]; }
    const DynamicArray<Key>& GetKeys() const { return m_Keys; }

    void InvalidateCache()
    {
        m_Cache0.Reset();
        m_Cache1.Reset();
    }
    // At least one key, and finite first and last times.
    bool IsValid() const;
    // (marker, -marker) for an empty curve.
    CurveTimeRange GetRange() const;

    // The setters take external codes and answer the stored mode; both empty the
    // caches. The getters answer external codes.
    int32_t SetPreWrapMode(int32_t code);
    int32_t SetPostWrapMode(int32_t code);
    int32_t GetPreWrapMode() const { return ExternalCodeFromWrapMode(m_PreWrapMode); }
    int32_t GetPostWrapMode() const { return ExternalCodeFromWrapMode(m_PostWrapMode); }
    // The stored numbers as they are, for decoders of stored curves; both empty the caches.
    void SetStoredPreWrapMode(int32_t mode)
    {
        m_PreWrapMode = mode;
        InvalidateCache();
    }
    void SetStoredPostWrapMode(int32_t mode)
    {
        m_PostWrapMode = mode;
        InvalidateCache();
    }
    int32_t GetStoredPreWrapMode() const { return m_PreWrapMode; }
    int32_t GetStoredPostWrapMode() const { return m_PostWrapMode; }
    // The Euler order (0..5) the curve carries with its data; evaluation never reads it.
    int32_t GetRotationOrder() const { return m_RotationOrder; }
    void SetRotationOrder(int32_t order) { m_RotationOrder = order; }

    // Clamped at both ends, through the caller's cache or the curve's second one.
    // An empty curve gives zero.
    void EvaluateClamped(float time, Cache* cache, Value& result)
    {
        if (m_Keys.size() == 1)
        {
            result = m_Keys[0].value;
            return;
        }
        Cache& used = cache ? *cache : m_Cache1;
        if (used.Covers(time)) [[likely]]
        {
            result = used.Evaluate(time);
            return;
        }
        if (!FillClampedCache(time, used))
        {
            result = Traits::Zero();
            return;
        }
        result = used.EvaluateFilled(time);
    }

    // ---- key searches (on key times; n keys) ----

    // l is the last key at or before t and r = min(l + 1, n - 1): l = -1 before the
    // first key, l = r = n - 1 at or after the last. The hint (a key index, -1 for
    // none) is tried with its three neighbours on either side first.
    void FindKeysAround(int32_t hint, float time, int32_t& left, int32_t& right) const;
    // The i with time(i) < t <= time(i + 1); -1 unless first < t < last.
    int32_t FindSegmentIndex(float time) const;
    // The segment of t without a range test (clamped to [0, n - 2]); the hint
    // spares the search when t lies in one of the three segments beside it.
    // -1 for fewer than two keys.
    int32_t FindSegmentWithHint(int32_t hint, float time) const;
    // The key nearest to t; a tie goes to the earlier key. -1 for no keys.
    int32_t FindNearestKeyIndex(float time) const;
    // The cubic of the segment (left, right), covering its times shifted by offset.
    void BuildSegmentCache(Cache& cache, int32_t left, int32_t right, float offset) const;

    // ---- editing ----

    // Inserts in time order and answers the index; -1, with nothing changed, when
    // a key has that time. Empties the caches.
    int32_t AddKey(const Key& key);
    // Removes [first, last); empties the caches.
    void RemoveKeys(int32_t first, int32_t last);
    // Removes keys whose time or value is infinite or not a number; slopes may
    // hold the step marker and are not tested. The caches are left alone.
    void RemoveNonFiniteKeys();
    // The keys become the given ones (as they are, not sorted), less the
    // non-finite ones; empties the caches.
    void SetKeys(const Key* keys, uint32_t count);
    // Slopes of key index from its neighbours, the curve seen as a loop: key 0
    // takes key n - 2 as its predecessor and key n - 1 key 1 as its successor.
    void SmoothTangentsLooped(int32_t index, float bias);
    // Adds a copy of the first key at time (refused silently when a key has that
    // time) and smooths the first and last key as a loop.
    void CloseLoop(float time);

    // The key that splits the segment (left, right) at time, so that the two
    // halves follow the old segment; near an end a copy of that end key with
    // zero slopes. Stepped segments keep their step.
    static Key KeyAtTime(const Key& left, const Key& right, float time);
    // destination gets the keys of source between begin and end, shifted by
    // -begin, with split keys at the ends. False, with the destination as it was,
    // for a source that is empty or has non-finite ends, and for an empty range.
    static bool CutRange(const KeyframeCurveBase& source, KeyframeCurveBase& destination, float begin, float end);

    // The stored form, one body for every serialization pass: keys, pre-wrap,
    // post-wrap and rotation order. It lives with the passes
    // (object/serialize/KeyframeCurveTransfer.h), which stand above this library.
    template <class Pass> void Transfer(Pass& pass, const char* name, uint32_t metaFlags = 0);

protected:
    // Fills the cache of a clamped evaluation; false for an empty curve.
    bool FillClampedCache(float time, Cache& cache) const;
    // Slopes of key index from the secants to its neighbours, weighted by bias
    // (1: only the incoming one, -1: only the outgoing one).
    void SmoothTangents(int32_t index, float bias);
    // Component c of every destination key from the float curve, adding the
    // float curve's key times first.
    static void SetComponentFromCurve(const KeyframeCurve& source, int32_t component,
                                      KeyframeCurveBase& destination, const Value& defaultValue);

    Cache m_Cache0;
    Cache m_Cache1;
    DynamicArray<Key> m_Keys;
    int32_t m_PreWrapMode = int32_t(CurveWrapMode::Clamp);
    int32_t m_PostWrapMode = int32_t(CurveWrapMode::Clamp);
    int32_t m_RotationOrder = 4;
};

// The float curve: besides clamped evaluation it evaluates with both wrap modes.
class KeyframeCurve : public KeyframeCurveBase<Keyframe>
{
public:
    using Base = KeyframeCurveBase<Keyframe>;
    using Base::EvaluateClamped;
    using Base::SmoothTangents;

    // With the wrap modes, through the caller's cache or the curve's first one.
    // An empty curve, or one with a non-finite end time, gives 0.
    float Evaluate(float time, Cache* cache = nullptr)
    {
        if (m_Keys.size() == 1)
            return m_Keys[0].value;
        Cache& used = cache ? *cache : m_Cache0;
        if (used.Covers(time)) [[likely]]
            return used.Evaluate(time);
        return EvaluateMiss(time, used);
    }
    float EvaluateClamped(float time, Cache* cache = nullptr)
    {
        float result;
        EvaluateClamped(time, cache, result);
        return result;
    }
    // Wraps the time, searches and evaluates the Hermite segment directly.
    float EvaluateUncached(float time);
    // The time the wrap modes map t to; times in the key range pass unchanged.
    float WrapTime(float time) const;

    // Adds {time, value, 0, 0} and smooths the key before it, the key and the key
    // after it; -1 when a key has that time.
    int32_t AddKeySmoothed(float time, float value);
    // Takes key index out and inserts key in its place in time order; a time that
    // lands on another key keeps the old time. The new index, or -1 (nothing
    // changed) for an index outside the keys.
    int32_t MoveKey(int32_t index, const Keyframe& key);
    // Times times factor, slopes divided by it. A factor that is not positive and
    // finite would break the time order or the slopes: the curve stays as it was
    // and a warning is logged.
    void ScaleTime(float factor);
    // Each segment's secant becomes the outSlope of its left and the inSlope of
    // its right key. The caches are left alone (it runs on curves just built).
    void SetLinearTangents();
    // Keys in ascending time through an unstable sort (keys of equal times keep
    // no order); empties the caches.
    void SortKeysByTime();

private:
    float EvaluateMiss(float time, Cache& cache);
};

class VectorKeyframeCurve : public KeyframeCurveBase<VectorKeyframe>
{
public:
    // Component c (0..2) of the destination from a float curve; component 0 also
    // takes the float curve's wrap modes, an empty destination its rotation order.
    static void SetComponentFromCurve(const KeyframeCurve& source, int32_t component,
                                      VectorKeyframeCurve& destination, const Vector3& defaultValue)
    {
        KeyframeCurveBase::SetComponentFromCurve(source, component, destination, defaultValue);
    }
};

class QuaternionKeyframeCurve : public KeyframeCurveBase<QuaternionKeyframe>
{
public:
    using KeyframeCurveBase::SmoothTangents;

    // Keeps every key in the hemisphere of the one before it (the first in that
    // of the last), then smooths every key.
    void EnsureContinuity();
    // After a loop is closed: the last key is brought into the hemisphere of the
    // one before it and smoothed as a loop.
    void AlignClosingKey();
    static void SetComponentFromCurve(const KeyframeCurve& source, int32_t component,
                                      QuaternionKeyframeCurve& destination, const Quaternion& defaultValue)
    {
        KeyframeCurveBase::SetComponentFromCurve(source, component, destination, defaultValue);
    }
};

extern template class KeyframeCurveBase<Keyframe>;
extern template class KeyframeCurveBase<VectorKeyframe>;
extern template class KeyframeCurveBase<QuaternionKeyframe>;
