/*
 * Packs one rotation curve's keys into quantised times, values and slopes, and rebuilds the keys
 * from them. Compress and Decompress take the three in the same order and share one float buffer
 * between values and slopes, so the values must be dealt with before the slopes overwrite them.
 * The slope count alone records which layout was packed: 4 floats per key when in- and out-slopes
 * agree, 8 when they differ.
 */
#include "gfx/mesh/CompressedRotationCurve.h"

#include "core/log/LogMessage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

Quaternion ToQuaternion(const float* f)
{
    return Quaternion(f[0], f[1], f[2], f[3]);
}

} // namespace

void PackKeyTimes(PackedIntArray& times, const QuaternionKeyframeCurve& curve)
{
    const uint32_t n = curve.GetKeyCount();
    // Starting from 0 keeps the origin at 0 or below. A NaN time cannot replace it, because
    // std::min keeps its first argument when the comparison is false.
    float origin = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
        origin = std::min(origin, curve.GetKey(i).time);
    DynamicArray<uint32_t> deltas(MemoryCategory::Temporary);
    if (!deltas.ResizeUninitialized(n))
    {
        times.Clear();
        return;
    }
    uint32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float scaled = kRotationCurveTimeScale * (curve.GetKey(i).time - origin);
        // The nearest step, kept inside the 32-bit range (a NaN counts as 0):
        // a decoded time, a step count divided by the scale, packs to the same step.
        const double clamped = scaled > 0.0f ? std::min(double(scaled), double(UINT32_MAX)) : 0.0;
        // In double, the upper clamp plus a half still truncates to UINT32_MAX, so the cast stays
        // in range.
        const uint32_t d = uint32_t(clamped + 0.5);
        // Times 0, 0.5 and 1.25 give steps 0, 50000 and 125000, hence deltas 0, 50000 and 75000.
        // For a key earlier than its predecessor the unsigned difference wraps, and the wrapping
        // sum in UnpackKeyTimes undoes it.
        deltas[i] = d - previous;
        previous = d;
    }
    times.PackUInt32(deltas.data(), n);
}

void UnpackKeyTimes(const PackedIntArray& times, QuaternionKeyframe* keys)
{
    DynamicArray<uint32_t> deltas(MemoryCategory::Temporary);
    if (!deltas.ResizeUninitialized(times.itemCount))
        return;
    times.UnpackUInt32(deltas.data());
    uint32_t sum = 0;
    for (uint32_t i = 0; i < times.itemCount; ++i)
    {
        sum += deltas[i];
        keys[i].time = float(sum) / kRotationCurveTimeScale;
    }
}

void CompressedRotationCurve::Compress(const NamedQuaternionCurve& source)
{
    const QuaternionKeyframeCurve& curve = source.curve;
    const uint32_t n = curve.GetKeyCount();
    PackKeyTimes(times, curve);

    DynamicArray<float> buffer(MemoryCategory::Temporary);
    if (!buffer.ResizeUninitialized(n * 8))
        return;
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(&buffer[i * 4], &curve.GetKey(i).value, 16);
    values.Pack(buffer.data(), n);

    bool same = true;
    for (uint32_t i = 0; i < n && same; ++i)
    {
        const QuaternionKeyframe& key = curve.GetKey(i);
        for (int c = 0; c < 4; ++c)
            same = same && key.inSlope[c] == key.outSlope[c];
    }
    // With 3 keys, in-slopes fill floats 0 to 11 and out-slopes 12 to 23. When they agree, only
    // the first 12 are packed.
    for (uint32_t i = 0; i < n; ++i)
    {
        std::memcpy(&buffer[i * 4], &curve.GetKey(i).inSlope, 16);
        std::memcpy(&buffer[(n + i) * 4], &curve.GetKey(i).outSlope, 16);
    }
    const uint32_t slopeItems = (same ? 4 : 8) * n;
    slopes.Pack(buffer.data(), 1, 4, slopeItems, kRotationCurveSlopeBits, false);

    preInfinity = curve.GetStoredPreWrapMode();
    postInfinity = curve.GetStoredPostWrapMode();
    path = source.path;
}

bool CompressedRotationCurve::Decompress(NamedQuaternionCurve& out) const
{
    out.path = path;
    const uint32_t n = times.itemCount;
    const uint64_t slopeItems = slopes.itemCount;
    // The products are taken in 64 bits, so a huge key count cannot wrap round to a matching slope
    // count.
    if (values.itemCount != n || (slopeItems != uint64_t(n) * 4 && slopeItems != uint64_t(n) * 8))
    {
        LogMessage("A compressed rotation curve holds key, value and slope counts that do not agree; the curve is "
                   "left empty",
                   0, __FILE__, kCompressedRotationCurveBadLine, 1);
        out.curve.SetKeys(nullptr, 0);
        return false;
    }
    DynamicArray<QuaternionKeyframe> keys(MemoryCategory::Temporary);
    DynamicArray<float> buffer(MemoryCategory::Temporary);
    if (!keys.ResizeInitialized(n) || !buffer.ResizeInitialized(uint32_t(std::max<uint64_t>(slopeItems, n * 4ull))))
    {
        out.curve.SetKeys(nullptr, 0);
        return false;
    }
    UnpackKeyTimes(times, keys.data());
    values.Unpack(buffer.data());
    for (uint32_t i = 0; i < n; ++i)
        keys[i].value = ToQuaternion(&buffer[i * 4]);
    slopes.Unpack(buffer.data(), 1, 4);
    const bool separate = slopeItems == uint64_t(n) * 8;
    for (uint32_t i = 0; i < n; ++i)
    {
        keys[i].inSlope = ToQuaternion(&buffer[i * 4]);
        // Without a separate second half, the out-slope is read from the in-slope's place.
        keys[i].outSlope = ToQuaternion(&buffer[(separate ? n + i : i) * 4]);
    }
    out.curve.SetKeys(keys.data(), n);
    out.curve.SetStoredPreWrapMode(preInfinity);
    out.curve.SetStoredPostWrapMode(postInfinity);
    return true;
}
