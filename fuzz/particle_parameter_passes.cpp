// Reading the curve and colour parameters of the particle modules with the
// binary reader, the byte-swapped reader and the layout-tree reader (under the
// current layout), then evaluating them the way the module updates do: four
// lanes in every mode, the value and integral ranges, the gradient tables.
// Whatever the stored counts and modes say, no read leaves the input or its
// keys, the fast forms are valid only for curves that qualify for them, and a
// gradient never holds more than its eight keys.
#include "../tests/object/serialize/BinaryTestSupport.h"

#include "FuzzSupport.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "particles/modules/ParticleModuleTransfers.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{

template <class T> const LayoutTree& CurrentLayout()
{
    static LayoutTree* tree = []
    {
        auto* built = new LayoutTree(MemoryCategory::Default);
        T model;
        TypeLayoutBuilder builder(*built, 0, nullptr, 0);
        builder.BeginField(kTransferRootFieldName, "Root", nullptr, 0);
        model.Transfer(builder, "m_Value");
        builder.EndField();
        return built;
    }();
    return *tree;
}

template <class T> void ReadByName(T& value, const std::vector<uint8_t>& data)
{
    const DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&CurrentLayout<T>(), 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    reader.BeginField(kTransferRootFieldName, "Root", nullptr, true);
    value.Transfer(reader, "m_Value");
    reader.EndField();
    reader.End();
}

template <class T, class Check> void ReadEveryWay(const std::vector<uint8_t>& bytes, Check&& check)
{
    {
        T value;
        ReadWith(bytes, [&](auto& reader) { value.Transfer(reader, "m_Value"); });
        check(value);
    }
    {
        T value;
        ReadWith<SwappedBinaryReader>(bytes, [&](auto& reader) { value.Transfer(reader, "m_Value"); },
                                      kTransferSwapBytes);
        check(value);
    }
    {
        T value;
        ReadByName(value, bytes);
        check(value);
    }
}

// Keeps a value the checks do not read from being optimised away.
void Use(__m128 value)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, value);
    volatile float sink = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    (void)sink;
}

const float kTimes[4] = {0.0f, 0.37f, 1.0f, std::numeric_limits<float>::quiet_NaN()};
const float kRandoms[4] = {0.0f, 0.5f, 1.0f, -3.0f};

void CheckCurve(ParticleCurve& curve, size_t inputSize)
{
    FUZZ_CHECK(size_t(curve.maxCurve.GetKeyCount() + curve.minCurve.GetKeyCount()) * sizeof(Keyframe) <= inputSize);
    if (curve.fastFormsValid)
        FUZZ_CHECK(curve.maxCurve.GetKeyCount() <= 3);
    const int16_t stored = curve.mode;
    for (int16_t mode : {stored, int16_t(0), int16_t(1), int16_t(2), int16_t(3)})
    {
        curve.mode = mode;
        for (bool fast : {curve.fastFormsValid, false})
        {
            const bool was = curve.fastFormsValid;
            curve.fastFormsValid = fast && curve.BuildTwoSegmentForms(curve.scalar, mode);
            Use(curve.Evaluate4(_mm_loadu_ps(kTimes), _mm_loadu_ps(kRandoms)));
            curve.fastFormsValid = was;
        }
        Use(curve.GetRange());
        Use(curve.GetIntegralRange());
        Use(curve.GetSecondIntegralRange());
    }
    curve.mode = stored;
}

void CheckGradient(ParticleGradient& gradient)
{
    for (const Gradient* g : {&gradient.maxGradient, &gradient.minGradient})
    {
        FUZZ_CHECK(g->colorKeyCount >= 2 && g->colorKeyCount <= Gradient::kMaxKeys);
        FUZZ_CHECK(g->alphaKeyCount >= 2 && g->alphaKeyCount <= Gradient::kMaxKeys);
    }
    const int16_t stored = gradient.mode;
    for (int16_t mode : {stored, int16_t(0), int16_t(1), int16_t(2), int16_t(3), int16_t(4)})
    {
        gradient.mode = mode;
        PackedColor out[4];
        (gradient.*gradient.ChooseEvaluate4())(out, kTimes, kRandoms);
        GradientSampleTable first, second;
        gradient.BuildKeyTables(first, second);
        FUZZ_CHECK(first.count <= GradientSampleTable::kMaxEntries);
    }
    gradient.mode = stored;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::vector<uint8_t> bytes(data, data + size);
    ReadEveryWay<ParticleCurve>(bytes, [&](ParticleCurve& c) { CheckCurve(c, size); });
    ReadEveryWay<ParticleGradient>(bytes, [](ParticleGradient& g) { CheckGradient(g); });
    return 0;
}
