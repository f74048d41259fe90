#include "animation/pose/KernelConstants.h"
#include "animation/pose/PoseSimd.h"
#include "animation/pose/ValueArray.h"

#include <cstring>
#include <initializer_list>
#include <new>

using namespace posesimd;

namespace
{

template <class T> uint32_t MinCount(const RelativeArray<T>& a, const RelativeArray<T>& b)
{
    return a.count < b.count ? a.count : b.count;
}

template <class T> void CopyPrefix(const RelativeArray<T>& source, RelativeArray<T>& destination)
{
    const uint32_t n = MinCount(source, destination);
    if (n)
        std::memcpy(destination.begin(), source.begin(), n * sizeof(T));
}

template <class T> void CopyWhereSet(const RelativeArray<T>& source, RelativeArray<T>& destination,
                                     const RelativeArray<uint8_t>& mask)
{
    for (uint32_t i = 0; i < destination.count; ++i)
        if (mask[i])
            destination[i] = source[i];
}

// One value of a kind from one array to another.
void CopyValueOfKind(uint32_t type, const ValueArray& source, uint32_t sourceIndex, ValueArray& destination,
                     uint32_t destinationIndex)
{
    switch (type)
    {
    case kValueFloat:
        destination.floats[destinationIndex] = source.floats[sourceIndex];
        break;
    case kValueInteger:
        destination.integers[destinationIndex] = source.integers[sourceIndex];
        break;
    case kValueBoolean:
    case kValueTrigger:
        destination.booleans[destinationIndex] = source.booleans[sourceIndex];
        break;
    case kValuePosition:
        destination.positions[destinationIndex] = source.positions[sourceIndex];
        break;
    case kValueQuaternion:
        destination.quaternions[destinationIndex] = source.quaternions[sourceIndex];
        break;
    case kValueScale:
        destination.scales[destinationIndex] = source.scales[sourceIndex];
        break;
    default:
        break;
    }
}

// The vector kinds' weighted accumulation: x, y, z += w·source, the fourth float kept.
void AccumulateVectors(RelativeArray<Float4>& accumulator, RelativeArray<float>& weights,
                       RelativeArray<uint8_t>& touched, const RelativeArray<Float4>& source,
                       const RelativeArray<uint8_t>& sourceMask, float weight, const float* start)
{
    const __m128 xyz = XyzMask();
    const __m128 w = _mm_set1_ps(weight);
    const __m128 startVector = _mm_set_ps(0.0f, start[2], start[1], start[0]);
    for (uint32_t i = 0; i < accumulator.count; ++i)
    {
        if (!sourceMask[i])
            continue;
        __m128 a = Load(accumulator[i]);
        if (!touched[i])
        {
            weights[i] = 0.0f;
            a = Select(xyz, startVector, a);
            touched[i] = 1;
        }
        weights[i] += weight;
        a = _mm_add_ps(a, _mm_and_ps(xyz, _mm_mul_ps(w, Load(source[i]))));
        Store(accumulator[i], a);
    }
}

// x, y, z += (1 - c)·default for touched values weighted below one.
void CompleteVectors(RelativeArray<Float4>& accumulator, const RelativeArray<uint8_t>& touched,
                     const RelativeArray<float>& weights, const RelativeArray<Float4>& defaults)
{
    const __m128 xyz = XyzMask();
    for (uint32_t i = 0; i < accumulator.count; ++i)
    {
        if (!touched[i] || !(weights[i] < 1.0f))
            continue;
        const __m128 rest = _mm_set1_ps(1.0f - weights[i]);
        Store(accumulator[i], _mm_add_ps(Load(accumulator[i]), _mm_and_ps(xyz, _mm_mul_ps(rest, Load(defaults[i])))));
    }
}

void BlendVectors(const RelativeArray<Float4>& base, const RelativeArray<Float4>& layer,
                  const RelativeArray<uint8_t>& layerMask, float t, bool additive, RelativeArray<Float4>& output,
                  RelativeArray<uint8_t>& unwritten)
{
    const __m128 weight = _mm_set1_ps(t);
    for (uint32_t i = 0; i < layer.count; ++i)
    {
        if (!layerMask[i])
            continue;
        const __m128 previous = unwritten[i] ? Load(base[i]) : Load(output[i]);
        const __m128 d = Load(layer[i]);
        __m128 out;
        if (additive)
            out = _mm_add_ps(_mm_mul_ps(weight, d), previous);
        else if (t < 1.0f)
            out = _mm_add_ps(previous, _mm_mul_ps(_mm_sub_ps(d, previous), weight));
        else
            out = d;
        Store(output[i], out);
        unwritten[i] = 0;
    }
}

void SubtractVectors(const RelativeArray<Float4>& reference, RelativeArray<Float4>& values,
                     const RelativeArray<uint8_t>& mask)
{
    const __m128 xyz = XyzMask();
    for (uint32_t i = 0; i < values.count; ++i)
        if (mask[i])
            Store(values[i], _mm_sub_ps(Load(values[i]), _mm_and_ps(xyz, Load(reference[i]))));
}

void AddScaledVectorDifference(const RelativeArray<Float4>& a, const RelativeArray<Float4>& b,
                               RelativeArray<Float4>& output, float t, const RelativeArray<uint8_t>& mask)
{
    const __m128 xyz = XyzMask();
    const __m128 weight = _mm_set1_ps(t);
    for (uint32_t i = 0; i < output.count; ++i)
        if (mask[i])
            Store(output[i], _mm_add_ps(Load(output[i]),
                                        _mm_and_ps(xyz, _mm_mul_ps(_mm_sub_ps(Load(a[i]), Load(b[i])), weight))));
}

} // namespace

// ---- the schema and the auxiliary blobs -------------------------------------------------------------

void ValueArraySchema::Init(ValueArraySchema* schema, uint32_t type, uint32_t count, BlobAllocator& allocator)
{
    schema->entries.count = 0;
    schema->entries.data.Set(nullptr);
    if (count == 0)
        return;
    auto* entries = static_cast<ValueSchemaEntry*>(allocator.Allocate(count * uint32_t(sizeof(ValueSchemaEntry)), 4));
    if (!entries)
        return;
    for (uint32_t i = 0; i < count; ++i)
        new (entries + i) ValueSchemaEntry{0, type, i};
    schema->entries.data.Set(entries);
    schema->entries.count = count;
}

ValueArraySchema* ValueArraySchema::Create(uint32_t type, uint32_t count, BlobAllocator& allocator)
{
    void* block = allocator.Allocate(uint32_t(sizeof(ValueArraySchema)), 4);
    if (!block)
        return nullptr;
    auto* schema = new (block) ValueArraySchema();
    Init(schema, type, count, allocator);
    return schema;
}

ValueArraySchema* ValueArraySchema::Clone(const ValueArraySchema& source, uint32_t count, BlobAllocator& allocator)
{
    void* block = allocator.Allocate(uint32_t(sizeof(ValueArraySchema)), 4);
    if (!block)
        return nullptr;
    auto* schema = new (block) ValueArraySchema();
    if (count == 0)
        return schema;
    auto* entries = static_cast<ValueSchemaEntry*>(allocator.Allocate(count * uint32_t(sizeof(ValueSchemaEntry)), 4));
    if (!entries)
        return schema;
    std::memcpy(entries, source.entries.begin(), count * sizeof(ValueSchemaEntry));
    schema->entries.data.Set(entries);
    schema->entries.count = count;
    return schema;
}

int32_t ValueArraySchema::FindById(const ValueArraySchema* schema, uint32_t id)
{
    if (!schema)
        return -1;
    const ValueSchemaEntry* entries = schema->entries.begin();
    for (uint32_t i = 0; entries && i < schema->entries.count; ++i)
        if (entries[i].id == id)
            return int32_t(i);
    return -1;
}

ValueArrayWeights* ValueArrayWeights::Create(const ValueArraySchema& schema, BlobAllocator& allocator)
{
    const ValueCounts counts = CountValues(schema);
    void* header = allocator.Allocate(uint32_t(sizeof(ValueArrayWeights)), 4);
    if (!header)
        return nullptr;
    auto* weights = new (header) ValueArrayWeights();
    const uint32_t total = counts.positions + counts.quaternions + counts.scales + counts.integers + counts.floats;
    if (total == 0)
        return weights;
    auto* block = static_cast<float*>(allocator.Allocate(total * 4, 4));
    if (!block)
    {
        allocator.Deallocate(weights);
        return nullptr;
    }
    std::memset(block, 0, total * 4);
    float* next = block;
    const auto place = [&next](RelativeArray<float>& array, uint32_t n)
    {
        if (n == 0)
            return;
        array.data.Set(next);
        array.count = n;
        next += n;
    };
    place(weights->positions, counts.positions);
    place(weights->quaternions, counts.quaternions);
    place(weights->scales, counts.scales);
    place(weights->integers, counts.integers);
    place(weights->floats, counts.floats);
    weights->positions.data.Set(block);
    return weights;
}

void ValueArrayWeights::Fill(ValueArrayWeights& weights, uint8_t byteValue)
{
    for (RelativeArray<float>* array :
         {&weights.positions, &weights.quaternions, &weights.scales, &weights.integers, &weights.floats})
        if (array->count != 0)
            std::memset(array->begin(), byteValue, array->count * 4);
}

// ---- masks -------------------------------------------------------------------------------------------

void ValueArrayMask::Copy(ValueArrayMask& destination, const ValueArrayMask& source)
{
    for (auto member : {&ValueArrayMask::positions, &ValueArrayMask::quaternions, &ValueArrayMask::scales,
                        &ValueArrayMask::floats, &ValueArrayMask::integers})
        if ((destination.*member).count)
            std::memcpy((destination.*member).begin(), (source.*member).begin(), (destination.*member).count);
}

void ValueArrayMask::And(ValueArrayMask& destination, const ValueArrayMask& other)
{
    for (auto member : {&ValueArrayMask::positions, &ValueArrayMask::quaternions, &ValueArrayMask::scales,
                        &ValueArrayMask::floats, &ValueArrayMask::integers})
    {
        uint8_t* d = (destination.*member).begin();
        const uint8_t* o = (other.*member).begin();
        for (uint32_t i = 0; i < (destination.*member).count; ++i)
            d[i] = uint8_t(d[i] && o[i]);
    }
}

void ValueArrayMask::Invert(ValueArrayMask& mask)
{
    for (auto member : {&ValueArrayMask::positions, &ValueArrayMask::quaternions, &ValueArrayMask::scales,
                        &ValueArrayMask::floats, &ValueArrayMask::integers})
    {
        uint8_t* d = (mask.*member).begin();
        for (uint32_t i = 0; i < (mask.*member).count; ++i)
            d[i] = uint8_t(!d[i]);
    }
}

// ---- copies ------------------------------------------------------------------------------------------

void ValueArray::Copy(const ValueArray& source, ValueArray& destination)
{
    CopyPrefix(source.positions, destination.positions);
    CopyPrefix(source.quaternions, destination.quaternions);
    CopyPrefix(source.scales, destination.scales);
    CopyPrefix(source.floats, destination.floats);
    CopyPrefix(source.integers, destination.integers);
    CopyPrefix(source.booleans, destination.booleans);
}

void ValueArray::CopyMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask)
{
    CopyWhereSet(source.positions, destination.positions, mask.positions);
    CopyWhereSet(source.quaternions, destination.quaternions, mask.quaternions);
    CopyWhereSet(source.scales, destination.scales, mask.scales);
    CopyWhereSet(source.floats, destination.floats, mask.floats);
    CopyWhereSet(source.integers, destination.integers, mask.integers);
}

void ValueArray::CopyToBindings(const ValueArraySchema& sourceSchema, const ValueArray& source,
                                const ValueArraySchema& destinationSchema, ValueArray& destination,
                                const int32_t* map)
{
    for (uint32_t i = 0; i < destinationSchema.entries.count; ++i)
    {
        if (map[i] == -1)
            continue;
        const ValueSchemaEntry& from = sourceSchema.entries[uint32_t(map[i])];
        const ValueSchemaEntry& to = destinationSchema.entries[i];
        if (from.type == to.type)
            CopyValueOfKind(to.type, source, from.index, destination, to.index);
    }
}

void ValueArray::CopyFromBindings(const ValueArraySchema& sourceSchema, const ValueArray& source,
                                  const ValueArraySchema& destinationSchema, ValueArray& destination,
                                  const int32_t* map)
{
    for (uint32_t i = 0; i < sourceSchema.entries.count; ++i)
    {
        if (map[i] == -1)
            continue;
        const ValueSchemaEntry& from = sourceSchema.entries[i];
        const ValueSchemaEntry& to = destinationSchema.entries[uint32_t(map[i])];
        if (from.type == to.type)
            CopyValueOfKind(to.type, source, from.index, destination, to.index);
    }
}

// ---- blending ----------------------------------------------------------------------------------------

void ValueArray::AccumulateWeighted(ValueArray& accumulator, ValueArrayWeights& weights, ValueArrayMask& touched,
                                    const ValueArray& source, const ValueArrayMask& sourceMask, float weight)
{
    static constexpr float kZeroStart[3] = {0.0f, 0.0f, 0.0f};
    AccumulateVectors(accumulator.positions, weights.positions, touched.positions, source.positions,
                      sourceMask.positions, weight, kZeroStart);
    AccumulateVectors(accumulator.scales, weights.scales, touched.scales, source.scales, sourceMask.scales, weight,
                      kScaleAccumulationStart);

    const __m128 w = _mm_set1_ps(weight);
    for (uint32_t i = 0; i < accumulator.quaternions.count; ++i)
    {
        if (!sourceMask.quaternions[i])
            continue;
        __m128 a = Load(accumulator.quaternions[i]);
        if (!touched.quaternions[i])
        {
            weights.quaternions[i] = 0.0f;
            a = _mm_setzero_ps();
            touched.quaternions[i] = 1;
        }
        weights.quaternions[i] += weight;
        const __m128 q = Load(source.quaternions[i]);
        a = _mm_add_ps(a, _mm_xor_ps(_mm_mul_ps(w, q), OppositeSign(q, a)));
        Store(accumulator.quaternions[i], a);
    }

    for (uint32_t i = 0; i < accumulator.floats.count; ++i)
    {
        if (!sourceMask.floats[i])
            continue;
        if (!touched.floats[i])
        {
            weights.floats[i] = 0.0f;
            accumulator.floats[i] = 0.0f;
            touched.floats[i] = 1;
        }
        weights.floats[i] += weight;
        accumulator.floats[i] += weight * source.floats[i];
    }

    for (uint32_t i = 0; i < accumulator.integers.count; ++i)
    {
        if (!sourceMask.integers[i])
            continue;
        if (!touched.integers[i])
        {
            weights.integers[i] = kIntegerWeightLowerBound;
            accumulator.integers[i] = 0;
            touched.integers[i] = 1;
        }
        // The heaviest input wins; an earlier one keeps a tie.
        if (weight > weights.integers[i])
        {
            weights.integers[i] = weight;
            accumulator.integers[i] = source.integers[i];
        }
    }
}

void ValueArray::CompleteWithDefaults(ValueArray& accumulator, const ValueArrayMask& touched,
                                      const ValueArrayWeights& weights, const ValueArray* defaults)
{
    if (defaults)
    {
        CompleteVectors(accumulator.positions, touched.positions, weights.positions, defaults->positions);
        CompleteVectors(accumulator.scales, touched.scales, weights.scales, defaults->scales);
        for (uint32_t i = 0; i < accumulator.quaternions.count; ++i)
        {
            if (!touched.quaternions[i] || !(weights.quaternions[i] < 1.0f))
                continue;
            const __m128 a = Load(accumulator.quaternions[i]);
            const __m128 d = Load(defaults->quaternions[i]);
            const __m128 rest = _mm_set1_ps(1.0f - weights.quaternions[i]);
            Store(accumulator.quaternions[i], _mm_add_ps(a, _mm_xor_ps(_mm_mul_ps(rest, d), OppositeSign(d, a))));
        }
        for (uint32_t i = 0; i < accumulator.floats.count; ++i)
            if (touched.floats[i] && weights.floats[i] < 1.0f)
                accumulator.floats[i] += (1.0f - weights.floats[i]) * defaults->floats[i];
    }
    for (uint32_t i = 0; i < accumulator.quaternions.count; ++i)
        if (touched.quaternions[i])
            Store(accumulator.quaternions[i], Normalize(Load(accumulator.quaternions[i])));
}

void ValueArray::BlendLayer(const ValueArray& base, const ValueArray& layer, const ValueArrayMask& layerMask,
                            float weight, bool additive, ValueArray& output, ValueArrayMask& unwritten)
{
    BlendVectors(base.positions, layer.positions, layerMask.positions, weight, additive, output.positions,
                 unwritten.positions);
    BlendVectors(base.scales, layer.scales, layerMask.scales, weight, additive, output.scales, unwritten.scales);

    const __m128 t = _mm_set1_ps(weight);
    for (uint32_t i = 0; i < layer.quaternions.count; ++i)
    {
        if (!layerMask.quaternions[i])
            continue;
        const __m128 previous = unwritten.quaternions[i] ? Load(base.quaternions[i]) : Load(output.quaternions[i]);
        __m128 d = Load(layer.quaternions[i]);
        __m128 out;
        if (additive)
            out = QuaternionMultiply(previous, ScaleRotation(d, weight));
        else if (weight < 1.0f)
        {
            d = _mm_xor_ps(d, OppositeSign(d, previous));
            out = Normalize(_mm_add_ps(previous, _mm_mul_ps(_mm_sub_ps(d, previous), t)));
        }
        else
            out = d;
        Store(output.quaternions[i], out);
        unwritten.quaternions[i] = 0;
    }

    for (uint32_t i = 0; i < layer.floats.count; ++i)
    {
        if (!layerMask.floats[i])
            continue;
        const float previous = unwritten.floats[i] ? base.floats[i] : output.floats[i];
        const float d = layer.floats[i];
        if (additive)
            output.floats[i] = d * weight + previous;
        else if (weight < 1.0f)
            output.floats[i] = (1.0f - weight) * previous + weight * d;
        else
            output.floats[i] = d;
        unwritten.floats[i] = 0;
    }

    const bool switchIntegers = weight > kIntegerSwitchThreshold;
    for (uint32_t i = 0; i < layer.integers.count; ++i)
    {
        if (!layerMask.integers[i])
            continue;
        output.integers[i] = switchIntegers ? layer.integers[i]
                                            : (unwritten.integers[i] ? base.integers[i] : output.integers[i]);
        unwritten.integers[i] = 0;
    }
}

void ValueArray::SubtractReference(const ValueArray& reference, ValueArray& values, const ValueArrayMask& mask)
{
    SubtractVectors(reference.positions, values.positions, mask.positions);
    SubtractVectors(reference.scales, values.scales, mask.scales);
    for (uint32_t i = 0; i < values.quaternions.count; ++i)
        if (mask.quaternions[i])
            Store(values.quaternions[i], Normalize(QuaternionMultiply(Conjugate(Load(reference.quaternions[i])),
                                                                      Load(values.quaternions[i]))));
    for (uint32_t i = 0; i < values.floats.count; ++i)
        if (mask.floats[i])
            values.floats[i] -= reference.floats[i];
}

void ValueArray::AddScaledDifference(const ValueArray& a, const ValueArray& b, ValueArray& output, float weight,
                                     const ValueArrayMask& mask)
{
    AddScaledVectorDifference(a.positions, b.positions, output.positions, weight, mask.positions);
    AddScaledVectorDifference(a.scales, b.scales, output.scales, weight, mask.scales);
    for (uint32_t i = 0; i < output.quaternions.count; ++i)
    {
        if (!mask.quaternions[i])
            continue;
        const __m128 difference = QuaternionMultiply(Conjugate(Load(b.quaternions[i])), Load(a.quaternions[i]));
        Store(output.quaternions[i],
              Normalize(QuaternionMultiply(Load(output.quaternions[i]), ScaleRotation(difference, weight))));
    }
    for (uint32_t i = 0; i < output.floats.count; ++i)
        if (mask.floats[i])
            output.floats[i] += (a.floats[i] - b.floats[i]) * weight;
}
