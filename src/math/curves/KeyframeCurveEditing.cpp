/*
 * Moves, scales, sorts and re-slopes keys that a curve already holds. The float edits that change
 * key times leave the caches empty, directly or through AddKey and RemoveKeys, because a cached
 * cubic would go on answering for the old keys. The quaternion edits settle the signs of the key
 * values before they compute slopes, since a slope taken across a sign change would describe a
 * swing the rotation does not make.
 */
#include "math/curves/KeyframeCurve.h"

#include "math/curves/CurveInterpolation.h"
#include "core/log/LogMessage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

int32_t KeyframeCurve::AddKeySmoothed(float time, float value)
{
    const int32_t index = AddKey(Keyframe(time, value));
    if (index < 0)
        return -1;
    // The new key changes the secants of both neighbours, so their slopes are computed again along
    // with its own.
    if (index > 0)
        SmoothTangents(index - 1, 0.0f);
    SmoothTangents(index, 0.0f);
    if (index + 1 < int32_t(m_Keys.size()))
        SmoothTangents(index + 1, 0.0f);
    return index;
}

int32_t KeyframeCurve::MoveKey(int32_t index, const Keyframe& key)
{
    if (index < 0 || index >= int32_t(m_Keys.size()))
        return -1;
    const Keyframe original = m_Keys[uint32_t(index)];
    RemoveKeys(index, index + 1);

    Keyframe moved = key;
    const int32_t n = int32_t(m_Keys.size());
    const int32_t segment = FindSegmentIndex(moved.time);
    bool collides = false;
    if (segment >= 0)
    {
        // FindSegmentIndex gives time(i) < t <= time(i + 1), so a match can sit on the right key:
        // with keys at 0, 1 and 2 and t = 1 the segment is 0 and near(1) reports the collision.
        auto near = [&](int32_t i) { return std::fabs(moved.time - m_Keys[uint32_t(i)].time) < kCurveKeyTolerance; };
        collides = (segment - 1 >= 0 && near(segment - 1)) || near(segment) || (segment + 1 < n && near(segment + 1)) ||
                   near(n - 1);
    }
    else if (n != 0)
        collides = moved.time == m_Keys[0].time || moved.time == m_Keys[uint32_t(n - 1)].time;
    if (collides)
        moved.time = original.time;

    const int32_t result = AddKey(moved);
    // Only a curve whose keys share times can refuse the old time too: the key
    // goes back where it was rather than being lost.
    if (result < 0)
        m_Keys.Insert(uint32_t(index), original);
    return result;
}

void KeyframeCurve::ScaleTime(float factor)
{
    // The negated comparison also refuses a factor that is not a number.
    if (!(factor > 0.0f) || !std::isfinite(factor))
    {
        char message[128];
        std::snprintf(message, sizeof(message),
                      "Keyframe curve time scale %g is not a positive finite factor; the curve is unchanged",
                      double(factor));
        LogMessage(message, 0, __FILE__, __LINE__, 4);
        return;
    }
    for (Keyframe& key : m_Keys)
    {
        key.time *= factor;
        // A slope is value per time: a rise of 3 over a time of 1 has slope 3, and with factor 2
        // it takes a time of 2 at slope 1.5.
        key.inSlope /= factor;
        key.outSlope /= factor;
    }
    InvalidateCache();
}

void KeyframeCurve::SetLinearTangents()
{
    const uint32_t n = m_Keys.size();
    if (n < 2)
        return;
    for (uint32_t j = 0; j + 1 < n; ++j)
    {
        Keyframe& left = m_Keys[j];
        Keyframe& right = m_Keys[j + 1];
        const float slope = CurveSecant(left.value - right.value, left.time - right.time);
        left.outSlope = slope;
        right.inSlope = slope;
    }
}

void KeyframeCurve::SortKeysByTime()
{
    std::sort(m_Keys.begin(), m_Keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    InvalidateCache();
}

void QuaternionKeyframeCurve::EnsureContinuity()
{
    if (!IsValid())
        return;
    const uint32_t n = m_Keys.size();
    Quaternion previous = m_Keys[n - 1].value;
    for (QuaternionKeyframe& key : m_Keys)
    {
        // q and -q are the same rotation, so the negation changes only the path between keys.
        if (Dot(previous, key.value) < 0.0f)
            key.value = -key.value;
        previous = key.value;
    }
    for (uint32_t i = 0; i < n; ++i)
        SmoothTangents(int32_t(i), 0.0f);
}

void QuaternionKeyframeCurve::AlignClosingKey()
{
    const uint32_t n = m_Keys.size();
    if (n < 2)
        return;
    QuaternionKeyframe& last = m_Keys[n - 1];
    if (Dot(m_Keys[n - 2].value, last.value) < 0.0f)
        last.value = -last.value;
    SmoothTangentsLooped(int32_t(n - 1), 0.0f);
}
