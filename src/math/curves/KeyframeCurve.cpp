#include "math/curves/KeyframeCurve.h"

#include "math/curves/CurveInterpolation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int32_t WrapModeFromExternalCode(int32_t code)
{
    switch (code)
    {
    case 2:
        return int32_t(CurveWrapMode::Repeat);
    case 4:
        return int32_t(CurveWrapMode::PingPong);
    case 0:
        return int32_t(CurveWrapMode::Unspecified);
    default:
        return int32_t(CurveWrapMode::Clamp);
    }
}

int32_t ExternalCodeFromWrapMode(int32_t storedMode)
{
    switch (CurveWrapMode(storedMode))
    {
    case CurveWrapMode::Repeat:
        return 2;
    case CurveWrapMode::PingPong:
        return 4;
    case CurveWrapMode::Unspecified:
        return 0;
    default:
        return 8;
    }
}

namespace
{

// Into [low, high]. Not a number becomes high: it comes only from wrapping an
// infinite time past the last key, where the uncached path gives the last key.
float ClampInto(float value, float low, float high)
{
    return value < high ? (value > low ? value : low) : high;
}

// First key whose time is above t (upper bound) or not below it (lower bound).
template <class Key> int32_t UpperBound(const Key* keys, int32_t n, float time)
{
    return int32_t(std::upper_bound(keys, keys + n, time, [](float t, const Key& k) { return t < k.time; }) - keys);
}
template <class Key> int32_t LowerBound(const Key* keys, int32_t n, float time)
{
    return int32_t(std::lower_bound(keys, keys + n, time, [](const Key& k, float t) { return k.time < t; }) - keys);
}

} // namespace

template <class Key> void KeyframeCurveBase<Key>::Assign(const KeyframeCurveBase& source)
{
    m_Cache0 = source.m_Cache0;
    m_Cache1 = source.m_Cache1;
    m_Keys.Assign(source.m_Keys);
    m_PreWrapMode = source.m_PreWrapMode;
    m_PostWrapMode = source.m_PostWrapMode;
    m_RotationOrder = source.m_RotationOrder;
}

template <class Key> bool KeyframeCurveBase<Key>::IsValid() const
{
    const uint32_t n = m_Keys.size();
    return n != 0 && std::isfinite(m_Keys[0].time) && std::isfinite(m_Keys[n - 1].time);
}

template <class Key> CurveTimeRange KeyframeCurveBase<Key>::GetRange() const
{
    const uint32_t n = m_Keys.size();
    if (n == 0)
        return {kStepMarker, -kStepMarker};
    return {m_Keys[0].time, m_Keys[n - 1].time};
}

template <class Key> int32_t KeyframeCurveBase<Key>::SetPreWrapMode(int32_t code)
{
    m_PreWrapMode = WrapModeFromExternalCode(code);
    InvalidateCache();
    return m_PreWrapMode;
}

template <class Key> int32_t KeyframeCurveBase<Key>::SetPostWrapMode(int32_t code)
{
    m_PostWrapMode = WrapModeFromExternalCode(code);
    InvalidateCache();
    return m_PostWrapMode;
}

namespace
{

// The searches and the segment cubic, inlined into the evaluation paths: a miss
// at random times is short enough that the calls would show.
template <class Key>
[[gnu::always_inline]] inline void KeysAround(const Key* keys, int32_t n, int32_t hint, float time, int32_t& left,
                                              int32_t& right)
{
    // A hint outside the keys (a cache last used on another curve) is no hint.
    if (hint >= 0 && hint < n)
    {
        // Past the hint's key the three segments after it are tried, else the
        // three before it. One test first says whether t lies in that window at
        // all: it goes the same way for a whole run of playback or of random
        // sampling, where tests of the single keys would often be mispredicted.
        const float hintTime = keys[hint].time;
        const float windowFirst = keys[hint >= 2 ? hint - 2 : 0].time;
        const float windowEnd = keys[hint + 3 < n ? hint + 3 : n - 1].time;
        const bool inWindow = (time >= windowFirst) & ((time <= hintTime) | (time < windowEnd));
        if (inWindow)
        {
            int32_t l = hint;
            if (time > hintTime)
            {
                // Stops at the window's end key at the latest, which lies after t.
                while (keys[l + 1].time <= time)
                    ++l;
                left = l;
                right = l + 1;
            }
            else
            {
                // Stops at the window's first key at the latest, which lies at or before t.
                while (time < keys[l].time)
                    --l;
                left = l;
                right = std::min(l + 1, n - 1);
            }
            return;
        }
    }
    const int32_t upper = UpperBound(keys, n, time);
    left = upper - 1;
    right = std::min(upper, n - 1);
}

// The keys of the segment that holds time. An unsorted key list (a damaged file)
// could put the left key before the first inside the range: it is clamped, so
// such a curve gives a wrong value but never reads outside its keys.
template <class Key>
[[gnu::always_inline]] inline void SegmentKeys(const Key* keys, int32_t n, int32_t hint, float time, int32_t& left,
                                               int32_t& right)
{
    KeysAround(keys, n, hint, time, left, right);
    if (left < 0)
        left = 0;
    if (right < left)
        right = left;
}

template <class Key, class Cache>
[[gnu::always_inline]] inline void SegmentCache(const Key* keys, Cache& cache, int32_t left, int32_t right,
                                                float offset)
{
    using Traits = CurveValueTraits<decltype(Key::value)>;
    const Key& l = keys[left];
    const Key& r = keys[right];
    cache.index = left;
    cache.begin = l.time + offset;
    cache.end = r.time + offset;

    float dx = r.time - l.time;
    // The true span, also when it is 0 (at the last key, or keys sharing a time)
    // or negative (a damaged key order): the cubic is not followed beyond its keys.
    cache.length = dx;
    if (!(dx >= kCurveMinSegmentLength))
        dx = kCurveSegmentLengthReplacement;
    // One division for both coefficients of every component.
    const float inverse = 1.0f / dx;
    const float inverse2 = inverse * inverse;
    const float inverse3 = inverse2 * inverse;
    bool anyStepped = false;
    for (int c = 0; c < Traits::kComponents; ++c)
    {
        const float outSlope = Traits::Get(l.outSlope, c);
        const float inSlope = Traits::Get(r.inSlope, c);
        const float m1 = outSlope * dx;
        const float m2 = inSlope * dx;
        const float dy = Traits::Get(r.value, c) - Traits::Get(l.value, c);
        float& a = Traits::Get(cache.a, c);
        float& b = Traits::Get(cache.b, c);
        float& slope = Traits::Get(cache.c, c);
        float& d = Traits::Get(cache.d, c);
        a = (m1 + m2 - 2.0f * dy) * inverse3;
        b = (3.0f * dy - 2.0f * m1 - m2) * inverse2;
        slope = outSlope;
        d = Traits::Get(l.value, c);
        if (IsSteppedSegment(outSlope, inSlope))
        {
            anyStepped = true;
            a = b = slope = 0.0f;
        }
    }
    if (Traits::kStepsWhole && anyStepped)
    {
        cache.a = cache.b = cache.c = Traits::Zero();
        cache.d = l.value;
    }
}

} // namespace

template <class Key>
void KeyframeCurveBase<Key>::FindKeysAround(int32_t hint, float time, int32_t& left, int32_t& right) const
{
    KeysAround(m_Keys.data(), int32_t(m_Keys.size()), hint, time, left, right);
}

template <class Key> bool KeyframeCurveBase<Key>::FillClampedCache(float time, Cache& cache) const
{
    const int32_t n = int32_t(m_Keys.size());
    if (n == 0)
        return false;
    const Key& first = m_Keys[0];
    const Key& last = m_Keys[n - 1];
    if (time > last.time)
        cache.SetConstant(last.time, kStepMarker, last.value);
    else if (time < first.time)
        cache.SetConstant(time - kCurvePreClampMargin, first.time, first.value);
    else
    {
        int32_t left, right;
        SegmentKeys(m_Keys.data(), n, cache.index, time, left, right);
        SegmentCache(m_Keys.data(), cache, left, right, 0.0f);
    }
    return true;
}

template <class Key> int32_t KeyframeCurveBase<Key>::FindSegmentIndex(float time) const
{
    const Key* keys = m_Keys.data();
    const int32_t n = int32_t(m_Keys.size());
    if (n < 2 || !(keys[0].time < time && time < keys[n - 1].time))
        return -1;
    return std::clamp(LowerBound(keys, n, time) - 1, 0, n - 2);
}

template <class Key> int32_t KeyframeCurveBase<Key>::FindSegmentWithHint(int32_t hint, float time) const
{
    const Key* keys = m_Keys.data();
    const int32_t n = int32_t(m_Keys.size());
    if (n < 2)
        return -1;
    if (hint >= 0 && hint < n)
    {
        if (time > keys[hint].time && hint + 3 < n)
        {
            for (int32_t i = 0; i < 3; ++i)
                if (keys[hint + 1 + i].time > time)
                    return hint + i;
        }
        else if (time <= keys[hint].time && hint - 3 >= 0)
        {
            for (int32_t j = 0; j < 3; ++j)
                if (time > keys[hint - 1 - j].time)
                    return hint - 1 - j;
        }
    }
    return std::clamp(LowerBound(keys, n, time) - 1, 0, n - 2);
}

template <class Key> int32_t KeyframeCurveBase<Key>::FindNearestKeyIndex(float time) const
{
    const Key* keys = m_Keys.data();
    const int32_t n = int32_t(m_Keys.size());
    if (n == 0)
        return -1;
    const int32_t lower = LowerBound(keys, n, time);
    if (lower == n)
        return n - 1;
    const int32_t previous = std::max(lower - 1, 0);
    return std::fabs(keys[lower].time - time) < std::fabs(keys[previous].time - time) ? lower : previous;
}

template <class Key>
void KeyframeCurveBase<Key>::BuildSegmentCache(Cache& cache, int32_t left, int32_t right, float offset) const
{
    SegmentCache(m_Keys.data(), cache, left, right, offset);
}

// ---- the float curve's wrapped evaluation ------------------------------------------------------

float KeyframeCurve::EvaluateMiss(float time, Cache& cache)
{
    if (!IsValid())
        return 0.0f;
    const Keyframe* keys = m_Keys.data();
    const int32_t n = int32_t(m_Keys.size());
    const float first = keys[0].time;
    const float last = keys[n - 1].time;
    // Keys all at one time (possible when a key list is set at once) leave the
    // wrapping modes no period: they act as Clamp instead of dividing by zero.
    const bool noPeriod = !(last > first);
    int32_t left, right;
    if (time >= last)
    {
        const CurveWrapMode mode = noPeriod ? CurveWrapMode::Clamp : CurveWrapMode(m_PostWrapMode);
        if (mode == CurveWrapMode::Clamp)
            cache.SetConstant(last, kStepMarker, keys[n - 1].value);
        else if (mode == CurveWrapMode::Repeat)
        {
            const float wrapped = ClampInto(RepeatTime(time, first, last), first, last);
            SegmentKeys(keys, n, cache.index, wrapped, left, right);
            SegmentCache(keys, cache, left, right, time - wrapped);
        }
        else
            return EvaluateUncached(time);
    }
    else if (time < first)
    {
        const CurveWrapMode mode = noPeriod ? CurveWrapMode::Clamp : CurveWrapMode(m_PreWrapMode);
        if (mode == CurveWrapMode::Clamp)
            cache.SetConstant(time - kCurvePreClampMargin, first, keys[0].value);
        else if (mode == CurveWrapMode::Repeat)
        {
            const float wrapped = RepeatTime(time, first, last);
            SegmentKeys(keys, n, cache.index, wrapped, left, right);
            SegmentCache(keys, cache, left, right, time - wrapped);
        }
        else
            return EvaluateUncached(time);
    }
    else
    {
        SegmentKeys(m_Keys.data(), n, cache.index, time, left, right);
        SegmentCache(m_Keys.data(), cache, left, right, 0.0f);
    }
    return cache.EvaluateFilled(time);
}

float KeyframeCurve::WrapTime(float time) const
{
    const uint32_t n = m_Keys.size();
    if (n == 0)
        return time;
    const float first = m_Keys[0].time;
    const float last = m_Keys[n - 1].time;
    int32_t mode;
    if (first > time)
        mode = m_PreWrapMode;
    else if (time > last)
        mode = m_PostWrapMode;
    else
        return time;
    if (!(last > first) || mode == int32_t(CurveWrapMode::Clamp))
        return first > time ? first : last;
    if (mode == int32_t(CurveWrapMode::PingPong))
        return PingPongTime(time, first, last);
    return RepeatTime(time, first, last);
}

float KeyframeCurve::EvaluateUncached(float time)
{
    const uint32_t n = m_Keys.size();
    if (n == 0)
        return 0.0f;
    if (n == 1)
        return m_Keys[0].value;
    const float wrapped = WrapTime(time);
    int32_t left, right;
    SegmentKeys(m_Keys.data(), int32_t(n), m_Cache0.index, wrapped, left, right);
    const Keyframe& l = m_Keys[uint32_t(left)];
    const Keyframe& r = m_Keys[uint32_t(right)];
    if (IsSteppedSegment(l.outSlope, r.inSlope))
        return l.value;
    const float dx = r.time - l.time;
    float u = 0.0f, m0 = 0.0f, m1 = 0.0f;
    if (dx != 0.0f)
    {
        u = (wrapped - l.time) / dx;
        m0 = l.outSlope * dx;
        m1 = r.inSlope * dx;
    }
    return HermiteInterpolate(u, l.value, m0, m1, r.value);
}

// ---- editing shared by the three curves ---------------------------------------------------------

namespace
{

template <class Value> bool IsFiniteValue(const Value& value)
{
    for (int c = 0; c < CurveValueTraits<Value>::kComponents; ++c)
        if (!std::isfinite(CurveValueTraits<Value>::Get(value, c)))
            return false;
    return true;
}

// A key split out of a stepped segment keeps the step.
void StepSplitKey(const Keyframe& left, const Keyframe& right, Keyframe& key)
{
    StepFloatSlope(left, right, key.inSlope);
    StepFloatSlope(left, right, key.outSlope);
    StepFloatValue(left, right, key.value);
}
void StepSplitKey(const VectorKeyframe& left, const VectorKeyframe& right, VectorKeyframe& key)
{
    StepVectorSlope(left, right, key.inSlope);
    StepVectorSlope(left, right, key.outSlope);
    StepVectorValue(left, right, key.value);
}
void StepSplitKey(const QuaternionKeyframe& left, const QuaternionKeyframe& right, QuaternionKeyframe& key)
{
    StepQuaternionSlope(left, right, key.inSlope);
    StepQuaternionSlope(left, right, key.outSlope);
    StepQuaternionValue(left, right, key.value);
}

} // namespace

template <class Key> int32_t KeyframeCurveBase<Key>::AddKey(const Key& key)
{
    InvalidateCache();
    const int32_t n = int32_t(m_Keys.size());
    const int32_t at = LowerBound(m_Keys.data(), n, key.time);
    if (at < n && !(m_Keys[uint32_t(at)].time > key.time))
        return -1;
    if (!m_Keys.Insert(uint32_t(at), key))
        return -1;
    return at;
}

template <class Key> void KeyframeCurveBase<Key>::RemoveKeys(int32_t first, int32_t last)
{
    InvalidateCache();
    const int32_t n = int32_t(m_Keys.size());
    first = std::clamp(first, 0, n);
    last = std::clamp(last, first, n);
    m_Keys.Erase(m_Keys.data() + first, m_Keys.data() + last);
}

template <class Key> void KeyframeCurveBase<Key>::RemoveNonFiniteKeys()
{
    Key* keys = m_Keys.data();
    const uint32_t n = m_Keys.size();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (std::isfinite(keys[i].time) && IsFiniteValue(keys[i].value))
            keys[kept++] = keys[i];
    }
    m_Keys.ResizeUninitialized(kept);
}

template <class Key> void KeyframeCurveBase<Key>::SetKeys(const Key* keys, uint32_t count)
{
    // The keys may be this curve's own: a shrink keeps the block, so move them.
    if (m_Keys.ResizeUninitialized(count) && count != 0)
        std::memmove(static_cast<void*>(m_Keys.data()), keys, size_t(count) * sizeof(Key));
    RemoveNonFiniteKeys();
    InvalidateCache();
}

namespace
{

// Both slopes of key index from the secants arriving from key previous and
// leaving to key next, over the raw time differences: ½(1 + bias) of the first
// and ½(1 - bias) of the second, per component.
template <class Key> void SmoothKey(Key* keys, int32_t index, int32_t previous, int32_t next, float bias)
{
    using Traits = CurveValueTraits<decltype(Key::value)>;
    Key& key = keys[index];
    const float previousGap = key.time - keys[previous].time;
    const float nextGap = keys[next].time - key.time;
    for (int c = 0; c < Traits::kComponents; ++c)
    {
        const float here = Traits::Get(key.value, c);
        const float incoming = CurveSecant(here - Traits::Get(keys[previous].value, c), previousGap);
        const float outgoing = CurveSecant(Traits::Get(keys[next].value, c) - here, nextGap);
        const float slope = 0.5f * (1.0f + bias) * incoming + 0.5f * (1.0f - bias) * outgoing;
        Traits::Get(key.inSlope, c) = slope;
        Traits::Get(key.outSlope, c) = slope;
    }
}

} // namespace

template <class Key> void KeyframeCurveBase<Key>::SmoothTangents(int32_t index, float bias)
{
    const int32_t n = int32_t(m_Keys.size());
    if (n < 2 || index < 0 || index >= n)
        return;
    // The end keys take the one secant they have, whatever the bias.
    if (index == 0)
        SmoothKey(m_Keys.data(), 0, 0, 1, -1.0f);
    else if (index == n - 1)
        SmoothKey(m_Keys.data(), n - 1, n - 2, n - 1, 1.0f);
    else
        SmoothKey(m_Keys.data(), index, index - 1, index + 1, bias);
    InvalidateCache();
}

template <class Key> void KeyframeCurveBase<Key>::SmoothTangentsLooped(int32_t index, float bias)
{
    const int32_t n = int32_t(m_Keys.size());
    if (n < 2 || index < 0 || index >= n)
        return;
    // Across the seam key 0 follows key n - 2 and the last key precedes key 1;
    // the raw time differences make one secant's gap negative there.
    SmoothKey(m_Keys.data(), index, index == 0 ? n - 2 : index - 1, index == n - 1 ? 1 : index + 1, bias);
    InvalidateCache();
}

template <class Key> void KeyframeCurveBase<Key>::CloseLoop(float time)
{
    if (!IsValid())
        return;
    Key seam = m_Keys[0];
    seam.time = time;
    seam.inSlope = seam.outSlope;
    AddKey(seam);
    SmoothTangentsLooped(0, 0.0f);
    SmoothTangentsLooped(int32_t(m_Keys.size()) - 1, 0.0f);
}

template <class Key> Key KeyframeCurveBase<Key>::KeyAtTime(const Key& left, const Key& right, float time)
{
    const float dx = right.time - left.time;
    // A segment without length splits at its left end.
    const bool degenerate = !(dx > kCurveTinySegmentLength);
    const float u = degenerate ? 0.0f : (time - left.time) / dx;
    if (u < kKeyFractionLower || u > kKeyFractionUpper)
    {
        Key copy = u < kKeyFractionLower ? left : right;
        copy.time = time;
        copy.inSlope = copy.outSlope = Traits::Zero();
        return copy;
    }
    Key key = left;
    key.time = time;
    for (int c = 0; c < Traits::kComponents; ++c)
    {
        const float p0 = Traits::Get(left.value, c);
        const float p1 = Traits::Get(right.value, c);
        const float m0 = Traits::Get(left.outSlope, c) * dx;
        const float m1 = Traits::Get(right.inSlope, c) * dx;
        const float slope = degenerate ? kCurveDegenerateSlope : HermiteDerivative(u, p0, m0, m1, p1) / dx;
        Traits::Get(key.value, c) = HermiteInterpolate(u, p0, m0, m1, p1);
        Traits::Get(key.inSlope, c) = slope;
        Traits::Get(key.outSlope, c) = slope;
    }
    StepSplitKey(left, right, key);
    return key;
}

template <class Key>
bool KeyframeCurveBase<Key>::CutRange(const KeyframeCurveBase& source, KeyframeCurveBase& destination, float begin,
                                      float end)
{
    // A range that is not finite would shift every key out of the curve, and a
    // reversed one would leave the keys descending: both are empty ranges.
    if (!source.IsValid() || !std::isfinite(begin) || !std::isfinite(end))
        return false;
    const Key* keys = source.m_Keys.data();
    const int32_t n = int32_t(source.m_Keys.size());
    const float first = keys[0].time;
    const float last = keys[n - 1].time;
    const float from = first > begin ? first : (begin > last ? last : begin);
    const float to = first > end ? first : (end > last ? last : end);
    int32_t i0 = source.FindNearestKeyIndex(from);
    int32_t i1 = source.FindNearestKeyIndex(to);
    if (std::fabs(from - to) <= kCurveCutTolerance || to < from)
        return false;

    DynamicArray<Key> list(kKeyframeCategory);
    list.Reserve(uint32_t(std::max(i1 - i0, 0) + 3));
    // A split key needs a segment inside the range; a damaged (unsorted) source
    // may offer none, and the nearest key stands in.
    auto splitAt = [&](float time, int32_t nearest)
    {
        const int32_t segment = source.FindSegmentIndex(time);
        return segment < 0 ? keys[nearest] : KeyAtTime(keys[segment], keys[segment + 1], time);
    };
    if (std::fabs(from - keys[i0].time) <= kCurveCutTolerance)
        list.PushBack(keys[i0++]);
    else
    {
        list.PushBack(splitAt(from, i0));
        if (from > keys[i0].time)
            ++i0;
    }
    Key endKey;
    if (std::fabs(to - keys[i1].time) <= kCurveCutTolerance)
        endKey = keys[i1];
    else
    {
        endKey = splitAt(to, i1);
        if (to > keys[i1].time)
            ++i1;
    }
    for (int32_t i = i0; i < i1; ++i)
        list.PushBack(keys[i]);
    list.PushBack(endKey);

    for (Key& key : list)
        key.time -= begin;
    destination.m_Keys.Assign(list);
    destination.RemoveNonFiniteKeys();
    destination.InvalidateCache();
    return destination.IsValid();
}

template <class Key>
void KeyframeCurveBase<Key>::SetComponentFromCurve(const KeyframeCurve& source, int32_t component,
                                                   KeyframeCurveBase& destination, const Value& defaultValue)
{
    if (component < 0 || component >= Traits::kComponents)
        return;
    if (component == 0)
    {
        // Through the external code, so stored modes outside 0..3 become Clamp.
        destination.SetPreWrapMode(source.GetPreWrapMode());
        destination.SetPostWrapMode(source.GetPostWrapMode());
    }
    const DynamicArray<Keyframe>& from = source.GetKeys();
    DynamicArray<Key>& to = destination.m_Keys;
    auto setComponent = [component](Key& key, float value, float inSlope, float outSlope)
    {
        Traits::Get(key.value, component) = value;
        Traits::Get(key.inSlope, component) = inSlope;
        Traits::Get(key.outSlope, component) = outSlope;
    };

    if (to.empty())
    {
        to.Reserve(from.size());
        for (const Keyframe& s : from)
        {
            Key key;
            key.time = s.time;
            key.value = defaultValue;
            key.inSlope = key.outSlope = Traits::Zero();
            setComponent(key, s.value, s.inSlope, s.outSlope);
            to.PushBack(key);
        }
        destination.m_RotationOrder = source.GetRotationOrder();
        destination.InvalidateCache();
        return;
    }

    // Pass 1: a key at every time of the source, splitting the destination's
    // segments so that its other components keep their shape. The hint follows
    // the ascending source times and starts over after an insertion.
    int32_t hint = -1;
    for (const Keyframe& s : from)
    {
        const float time = s.time;
        if (to.size() > 1 && destination.IsValid())
        {
            const int32_t segment = destination.FindSegmentWithHint(hint, time);
            const Key& left = to[uint32_t(segment)];
            const Key& right = to[uint32_t(segment + 1)];
            if (std::fabs(time - left.time) <= kCurveMergeTolerance ||
                std::fabs(time - right.time) <= kCurveMergeTolerance)
            {
                hint = segment;
                continue;
            }
            destination.AddKey(KeyAtTime(left, right, time));
        }
        else
        {
            Key copy = to[0];
            copy.time = time;
            destination.AddKey(copy);
        }
        hint = -1;
    }

    // Pass 2: component c of every destination key from the source.
    const bool sourceHasSegments = from.size() > 1 && source.IsValid();
    hint = -1;
    for (Key& key : to)
    {
        float value = 0.0f, inSlope = 0.0f, outSlope = 0.0f;
        if (sourceHasSegments)
        {
            const int32_t segment = source.FindSegmentWithHint(hint, key.time);
            hint = segment;
            const Keyframe& left = from[uint32_t(segment)];
            const Keyframe& right = from[uint32_t(segment + 1)];
            Keyframe at;
            if (std::fabs(key.time - left.time) <= kCurveMergeTolerance)
                at = left;
            else if (std::fabs(key.time - right.time) <= kCurveMergeTolerance)
                at = right;
            else
                at = KeyframeCurve::KeyAtTime(left, right, key.time);
            value = at.value;
            inSlope = at.inSlope;
            outSlope = at.outSlope;
        }
        else if (from.size() == 1)
            value = from[0].value;
        setComponent(key, value, inSlope, outSlope);
    }
    destination.InvalidateCache();
}

template class KeyframeCurveBase<Keyframe>;
template class KeyframeCurveBase<VectorKeyframe>;
template class KeyframeCurveBase<QuaternionKeyframe>;
