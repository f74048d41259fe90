// Reading stored keyframe curves of the three value types with the binary
// reader and the byte-swapped reader, then evaluating each at a few times,
// wrapped, clamped and uncached. Whatever the stored count says, a curve holds
// no more keys than the input could carry, and no evaluation reads outside its
// keys (unsorted or non-finite keys only give wrong values).
#include "../tests/object/serialize/BinaryTestSupport.h"

#include "FuzzSupport.h"
#include "object/serialize/KeyframeCurveTransfer.h"
#include "object/serialize/SwappedBinaryReader.h"

#include <vector>

namespace
{

const float kTimes[] = {-1e30f, -3.5f, -0.0f, 0.25f, 1.0f, 2.5f, 17.0f, 1e30f};

template <class Curve> void CheckKeyCount(const Curve& curve, size_t inputSize)
{
    FUZZ_CHECK(size_t(curve.GetKeyCount()) * sizeof(curve.GetKey(0)) <= inputSize);
}

void Evaluate(KeyframeCurve& curve)
{
    for (int32_t mode : {0, 1, 2, 4, 8})
    {
        curve.SetPostWrapMode(mode);
        curve.SetPreWrapMode(8 - mode);
        for (float t : kTimes)
        {
            (void)curve.Evaluate(t);
            (void)curve.EvaluateUncached(t);
            if (curve.GetKeyCount() != 0)
                (void)curve.EvaluateClamped(t);
        }
    }
}

template <class Curve> void EvaluateClamped(Curve& curve)
{
    typename Curve::Value value;
    for (float t : kTimes)
        curve.EvaluateClamped(t, nullptr, value);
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
