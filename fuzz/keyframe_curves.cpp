// Reading stored keyframe curves of the three value types with the binary
// reader and the byte-swapped reader, then evaluating each at a few times,
// wrapped, clamped and uncached. Whatever the stored count says, a curve holds
// no more keys than the input could carry, and no evaluation reads outside its
// keys (unsorted or non-finite keys only give wrong values). On keys of moderate
// size the cached evaluations give a number wherever the uncached one does,
// whatever time the cache was filled at before.
#include "../tests/object/serialize/BinaryTestSupport.h"

#include "FuzzSupport.h"
#include "object/serialize/KeyframeCurveTransfer.h"
#include "object/serialize/SwappedBinaryReader.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
// In this order: a far time first leaves a cache that the nearer ones may hit.
const float kTimes[] = {-kInf, -1e30f, -3.5f, -0.0f, 0.25f, 1.0f, 2.5f, 17.0f, 1e20f, 1e30f, kMax, kInf,
                        std::numeric_limits<float>::quiet_NaN(), -7.25f};

// Keys whose every field is finite and at most this large (a slope may be the
// step marker) keep both the cubic and the Hermite form far from overflow, so a
// NaN there can only come from the evaluation itself.
constexpr float kModerate = 1e6f;

bool Moderate(float x, bool slope)
{
    return std::fabs(x) <= kModerate || (slope && x == kStepMarker);
}
bool Moderate(const Keyframe& k)
{
    return Moderate(k.time, false) && Moderate(k.value, false) && Moderate(k.inSlope, true) &&
           Moderate(k.outSlope, true);
}
template <class Key> bool Moderate(const Key& k)
{
    using Traits = CurveValueTraits<decltype(Key::value)>;
    if (!Moderate(k.time, false))
        return false;
    for (int c = 0; c < Traits::kComponents; ++c)
    {
        if (!Moderate(Traits::Get(k.value, c), false) || !Moderate(Traits::Get(k.inSlope, c), true) ||
            !Moderate(Traits::Get(k.outSlope, c), true))
            return false;
    }
    return true;
}
template <class Curve> bool HasModerateKeys(const Curve& curve)
{
    for (uint32_t i = 0; i < curve.GetKeyCount(); ++i)
        if (!Moderate(curve.GetKey(i)))
            return false;
    return true;
}

template <class Value> bool HasNaN(const Value& value)
{
    for (int c = 0; c < CurveValueTraits<Value>::kComponents; ++c)
        if (std::isnan(CurveValueTraits<Value>::Get(value, c)))
            return true;
    return false;
}

template <class Curve> void CheckKeyCount(const Curve& curve, size_t inputSize)
{
    FUZZ_CHECK(size_t(curve.GetKeyCount()) * sizeof(curve.GetKey(0)) <= inputSize);
}

// Every time through the curve's own cache, which stays filled from one time to
// the next; with moderate keys the cached value is a number wherever the
// uncached one is, with the wrap modes and clamped.
void EvaluateAllTimes(KeyframeCurve& curve, KeyframeCurve& clampedReference, bool moderate)
{
    for (float t : kTimes)
    {
        const float cached = curve.Evaluate(t);
        const float uncached = curve.EvaluateUncached(t);
        if (moderate)
            FUZZ_CHECK(!std::isnan(cached) || std::isnan(uncached));
        if (curve.GetKeyCount() != 0)
        {
            const float clamped = curve.EvaluateClamped(t);
            if (moderate)
                FUZZ_CHECK(!std::isnan(clamped) || std::isnan(clampedReference.EvaluateUncached(t)));
        }
    }
}

void Evaluate(KeyframeCurve& curve)
{
    const bool moderate = HasModerateKeys(curve);
    KeyframeCurve clampedReference = curve;
    clampedReference.SetPreWrapMode(8);
    clampedReference.SetPostWrapMode(8);
    // The stored modes as read (any number), then each mode through its code.
    EvaluateAllTimes(curve, clampedReference, moderate);
    for (int32_t mode : {0, 1, 2, 4, 8})
    {
        curve.SetPostWrapMode(mode);
        curve.SetPreWrapMode(8 - mode);
        EvaluateAllTimes(curve, clampedReference, moderate);
    }
}

// No uncached path to compare with: on moderate keys the clamped value of every
// component is a number.
template <class Curve> void EvaluateClamped(Curve& curve)
{
    const bool moderate = HasModerateKeys(curve);
    typename Curve::Value value;
    for (float t : kTimes)
    {
        curve.EvaluateClamped(t, nullptr, value);
        if (moderate && curve.GetKeyCount() != 0)
            FUZZ_CHECK(!HasNaN(value));
    }
}

template <class Curve, class Check> void ReadEveryWay(const std::vector<uint8_t>& bytes, Check&& check)
{
    {
        Curve curve;
        ReadWith(bytes, [&](auto& reader) { curve.Transfer(reader, "m_Curve"); });
        CheckKeyCount(curve, bytes.size());
        check(curve);
    }
    {
        Curve curve;
        ReadWith<SwappedBinaryReader>(bytes, [&](auto& reader) { curve.Transfer(reader, "m_Curve"); },
                                      kTransferSwapBytes);
        CheckKeyCount(curve, bytes.size());
        check(curve);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::vector<uint8_t> bytes(data, data + size);
    ReadEveryWay<KeyframeCurve>(bytes, [](KeyframeCurve& c) { Evaluate(c); });
    ReadEveryWay<VectorKeyframeCurve>(bytes, [](VectorKeyframeCurve& c) { EvaluateClamped(c); });
    ReadEveryWay<QuaternionKeyframeCurve>(bytes, [](QuaternionKeyframeCurve& c) { EvaluateClamped(c); });
    return 0;
}
