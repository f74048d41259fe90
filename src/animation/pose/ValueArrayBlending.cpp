/*
 * Implements schemas, masks, weights and the arithmetic on value arrays, partly with SSE
 * intrinsics. A weighted mix runs AccumulateWeighted for each input over shared weights and
 * touched marks, then CompleteWithDefaults once to fill up missing weight and normalise
 * quaternions. Layering works differently: BlendLayer is called layer by layer over one output,
 * and the unwritten mask tells which values still start from the base. SubtractReference produces
 * the differences that an additive layer adds back. Apart from the prefix copy, the kernels take
 * their length from one array and index the others by it, so those must be at least as long.
 */
#include "animation/pose/KernelConstants.h"
#include "animation/pose/PoseSimd.h"
#include "animation/pose/ValueArray.h"

#include <cstring>
#include <initializer_list>
#include <new>

using namespace posesimd;

namespace
{

// Lets arrays of different schemas meet: with 5 source and 3 destination elements, only the first
// 3 are copied.
template <class T> uint32_t MinCount(const RelativeArray<T>& a, const RelativeArray<T>& b)
{
    return a.count < b.count ? a.count : b.count;
}

template <class T> void CopyPrefix(const RelativeArray<T>& source, RelativeArray<T>& destination)
{
    const uint32_t n = MinCount(source, destination);
    // An empty array may have a null link, and memcpy must not be given a null pointer even for 0
    // bytes.
    if (n)
        std::memcpy(destination.begin(), source.begin(), n * sizeof(T));
}

template <class T> void CopyWhereSet(const RelativeArray<T>& source, RelativeArray<T>& destination,
                                     const RelativeArray<uint8_t>& mask)
{
    // Runs to the destination's count, so the mask needs that many bytes and the source an element
    // wherever the mask is set. The other destination elements keep their value.
    for (uint32_t i = 0; i < destination.count; ++i)
        if (mask[i])
            destination[i] = source[i];
}

// One value of a kind from one array to another.
void CopyValueOfKind(uint32_t type, const ValueArray& source, uint32_t sourceIndex, ValueArray& destination,
                     uint32_t destinationIndex)
{
    // The kind selects the array, and both indices count within that kind, not within the schema.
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
    // Entries bound to nothing or of an unknown kind own no storage, so their index must not be
    // used.
    default:
        break;
    }
}

// The loops below take the arrays' element pointers first: the byte stores of
// the masks could alias the arrays' links, which the compiler would reload on
// every step otherwise. Masked vectors are selected with lane masks, not branches.

// The weights and touched marks of a weighted add, four a step: a first touch
// restarts the weight from 0.
void AccumulateWeights(float* __restrict w, uint8_t* __restrict t, const uint8_t* __restrict m, uint32_t n,
                       float weight)
{
    const __m128 wv = _mm_set1_ps(weight);
    uint32_t i = 0;
    // Whole groups of four only, so the vector loads stay within the arrays: with n = 10 the
    // groups start at 0 and 4, and the scalar loop takes 8 and 9.
    for (; i + 4 <= n; i += 4)
    {
        const __m128 driven = ByteMask4(m + i);
        // An untouched lane is ANDed to 0, which discards a weight left from an earlier mix: with
        // 0.9 left over, inputs of 0.25 and 0.5 give 0.25 and then 0.75.
        const __m128 c = _mm_and_ps(ByteMask4(t + i), _mm_loadu_ps(w + i));
        _mm_storeu_ps(w + i, Select(driven, _mm_add_ps(c, wv), _mm_loadu_ps(w + i)));
        OrBytes4(t + i, m + i);
    }
    for (; i < n; ++i)
    {
        // The same rule for the last values, at most three. An undriven value keeps its weight
        // even when it is untouched.
        const float previous = t[i] ? w[i] : 0.0f;
        w[i] = m[i] ? previous + weight : w[i];
        t[i] = uint8_t(t[i] | (m[i] != 0));
    }
}

// The vector kinds' weighted accumulation: x, y, z += w·source, the fourth float kept.
void AccumulateVectors(RelativeArray<Float4>& accumulator, RelativeArray<float>& weights,
                       RelativeArray<uint8_t>& touched, const RelativeArray<Float4>& source,
                       const RelativeArray<uint8_t>& sourceMask, float weight, const float* start)
{
    // The restrict pointers promise that nothing written through one of them is reached through
    // another, so the source must not be the accumulator itself.
    Float4* __restrict acc = accumulator.begin();
    float* __restrict w = weights.begin();
    uint8_t* __restrict t = touched.begin();
    const Float4* __restrict src = source.begin();
    const uint8_t* __restrict m = sourceMask.begin();
    const uint32_t n = accumulator.count;
    const __m128 xyz = XyzMask();
    const __m128 wv = _mm_set1_ps(weight);
    // _mm_set_ps takes the highest lane first, so start[0] lands in x.
    const __m128 startVector = _mm_set_ps(0.0f, start[2], start[1], start[0]);
    for (uint32_t i = 0; i < n; ++i)
    {
        const __m128 driven = ByteMask(m[i]);
        // Set only for a value that this input drives and no earlier one has; its old x, y, z are
        // then replaced by the start vector before the addition.
        const __m128 first = _mm_andnot_ps(ByteMask(t[i]), driven);
        __m128 a = Select(_mm_and_ps(first, xyz), startVector, Load(acc[i]));
        a = _mm_add_ps(a, _mm_and_ps(_mm_and_ps(driven, xyz), _mm_mul_ps(wv, Load(src[i]))));
        Store(acc[i], a);
    }
    // Has to follow the loop: it sets the touched marks that the loop reads to recognise a first
    // touch.
    AccumulateWeights(w, t, m, n, weight);
}

// x, y, z += (1 - c)·default for touched values weighted below one.
void CompleteVectors(RelativeArray<Float4>& accumulator, const RelativeArray<uint8_t>& touched,
                     const RelativeArray<float>& weights, const RelativeArray<Float4>& defaults)
{
    Float4* __restrict acc = accumulator.begin();
    const float* __restrict w = weights.begin();
    const uint8_t* __restrict t = touched.begin();
    const Float4* __restrict d = defaults.begin();
    const uint32_t n = accumulator.count;
    const __m128 xyz = XyzMask();
    for (uint32_t i = 0; i < n; ++i)
    {
        // A weight of 0.75 with a default of 4 adds 0.25 · 4 = 1. Sums weighted one or more are
        // left as they are, not divided back to one, and untouched values get nothing.
        const float rest = t[i] && w[i] < 1.0f ? 1.0f - w[i] : 0.0f;
        Store(acc[i], _mm_add_ps(Load(acc[i]), _mm_and_ps(xyz, _mm_mul_ps(_mm_set1_ps(rest), Load(d[i])))));
    }
}

// Serves as a template argument, so the mode is settled before a loop starts and the loop body has
// no branch on it.
enum class LayerMode
{
    kAdditive,
    kPartial,
    kReplace,
};

LayerMode ModeOf(float t, bool additive)
{
    // Additive takes precedence and still scales by t at one or above. For an override, t = 1 and
    // t = 1.5 both replace, and anything below one is interpolated.
    return additive ? LayerMode::kAdditive : (t < 1.0f ? LayerMode::kPartial : LayerMode::kReplace);
}

template <LayerMode Mode>
void BlendVectorsIn(const Float4* __restrict base, const Float4* __restrict layer, const uint8_t* __restrict mask,
                    float t, uint32_t n, Float4* __restrict output, uint8_t* __restrict unwritten)
{
    const __m128 weight = _mm_set1_ps(t);
    for (uint32_t i = 0; i < n; ++i)
    {
        // The first layer to write a value continues from the base, later ones from the output so
        // far.
        const __m128 previous = Select(ByteMask(unwritten[i]), Load(base[i]), Load(output[i]));
        const __m128 d = Load(layer[i]);
        // All four lanes are blended here, unlike in the weighted mix, which keeps the fourth
        // float.
        __m128 out;
        if constexpr (Mode == LayerMode::kAdditive)
            out = _mm_add_ps(_mm_mul_ps(weight, d), previous);
        else if constexpr (Mode == LayerMode::kPartial)
            out = _mm_add_ps(previous, _mm_mul_ps(_mm_sub_ps(d, previous), weight));
        else
            out = d;
        // Outside the mask neither the output nor the mark changes. An unwritten value is
        // therefore not filled from the base here, and a later layer can still start from it.
        Store(output[i], Select(ByteMask(mask[i]), out, Load(output[i])));
        unwritten[i] = mask[i] ? 0 : unwritten[i];
    }
}

void BlendVectors(const RelativeArray<Float4>& base, const RelativeArray<Float4>& layer,
                  const RelativeArray<uint8_t>& layerMask, float t, bool additive, RelativeArray<Float4>& output,
                  RelativeArray<uint8_t>& unwritten)
{
    // The layer's count sets the length; base, mask, output and unwritten need at least as many
    // elements.
    const uint32_t n = layer.count;
    if (n == 0)
        return;
    switch (ModeOf(t, additive))
    {
    case LayerMode::kAdditive:
        BlendVectorsIn<LayerMode::kAdditive>(base.begin(), layer.begin(), layerMask.begin(), t, n, output.begin(),
                                             unwritten.begin());
        break;
    case LayerMode::kPartial:
        BlendVectorsIn<LayerMode::kPartial>(base.begin(), layer.begin(), layerMask.begin(), t, n, output.begin(),
                                            unwritten.begin());
        break;
    case LayerMode::kReplace:
        BlendVectorsIn<LayerMode::kReplace>(base.begin(), layer.begin(), layerMask.begin(), t, n, output.begin(),
                                            unwritten.begin());
        break;
    }
}

template <LayerMode Mode>
void BlendQuaternionsIn(const Float4* __restrict base, const Float4* __restrict layer, const uint8_t* __restrict mask,
                        float t, uint32_t n, Float4* __restrict output, uint8_t* __restrict unwritten)
{
    const __m128 weight = _mm_set1_ps(t);
    // Keeps w and scales x, y, z, so after normalising the rotation shrinks towards identity
    // without trigonometry. The angle is not linear in t: a quarter turn about z, (0, 0, 0.707,
    // 0.707), at t = 0.5 becomes (0, 0, 0.447, 0.894), about 53 degrees.
    const __m128 scale = _mm_set_ps(1.0f, t, t, t);
    for (uint32_t i = 0; i < n; ++i)
    {
        const __m128 previous = Select(ByteMask(unwritten[i]), Load(base[i]), Load(output[i]));
        __m128 d = Load(layer[i]);
        // The additive difference stands on the right of the product because SubtractReference
        // forms it as conjugate(reference) ⊗ value: at t = 1, the reference times that difference
        // gives the value back.
        __m128 out;
        if constexpr (Mode == LayerMode::kAdditive)
            out = QuaternionMultiply(previous, Normalize(_mm_mul_ps(d, scale)));
        else if constexpr (Mode == LayerMode::kPartial)
        {
            // q and -q are the same rotation; bringing the layer's signs into line with the
            // previous value makes the interpolation take the shorter way.
            d = _mm_xor_ps(d, OppositeSign(d, previous));
            // A straight-line mix of two unit quaternions is generally shorter than one, so it is
            // normalised before it is stored.
            out = Normalize(_mm_add_ps(previous, _mm_mul_ps(_mm_sub_ps(d, previous), weight)));
        }
        else
            out = d;
        Store(output[i], Select(ByteMask(mask[i]), out, Load(output[i])));
        unwritten[i] = mask[i] ? 0 : unwritten[i];
    }
}

template <LayerMode Mode>
void BlendFloatsIn(const float* __restrict base, const float* __restrict layer, const uint8_t* __restrict mask,
                   float t, uint32_t n, float* __restrict output, uint8_t* __restrict unwritten)
{
    const __m128 tv = _mm_set1_ps(t);
    // Used by the partial mode: t = 0.25 with 8 before and 4 in the layer gives 0.75 · 8 + 0.25 ·
    // 4 = 7.
    const __m128 rest = _mm_set1_ps(1.0f - t);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        // Serves twice, as the previous value of a written lane and as what a lane outside the
        // mask keeps.
        const __m128 o = _mm_loadu_ps(output + i);
        const __m128 previous = Select(ByteMask4(unwritten + i), _mm_loadu_ps(base + i), o);
        const __m128 d = _mm_loadu_ps(layer + i);
        __m128 out;
        if constexpr (Mode == LayerMode::kAdditive)
            out = _mm_add_ps(_mm_mul_ps(d, tv), previous);
        else if constexpr (Mode == LayerMode::kPartial)
            out = _mm_add_ps(_mm_mul_ps(rest, previous), _mm_mul_ps(tv, d));
        else
            out = d;
        _mm_storeu_ps(output + i, Select(ByteMask4(mask + i), out, o));
        // The marks are cleared only after previous is formed, since they chose between base and
        // output.
        for (uint32_t k = i; k < i + 4; ++k)
            unwritten[k] = mask[k] ? 0 : unwritten[k];
    }
    for (; i < n; ++i)
    {
        const float previous = unwritten[i] ? base[i] : output[i];
        const float d = layer[i];
        float out;
        if constexpr (Mode == LayerMode::kAdditive)
            out = d * t + previous;
        else if constexpr (Mode == LayerMode::kPartial)
            out = (1.0f - t) * previous + t * d;
        else
            out = d;
        output[i] = mask[i] ? out : output[i];
        unwritten[i] = mask[i] ? 0 : unwritten[i];
    }
}

// The three modes of a layer, chosen once per array.
template <template <LayerMode> class Kernel, class T>
void BlendArray(const RelativeArray<T>& base, const RelativeArray<T>& layer, const RelativeArray<uint8_t>& mask, float t,
                bool additive, RelativeArray<T>& output, RelativeArray<uint8_t>& unwritten)
{
    const uint32_t n = layer.count;
    if (n == 0)
        return;
    switch (ModeOf(t, additive))
    {
    case LayerMode::kAdditive:
        Kernel<LayerMode::kAdditive>::Run(base.begin(), layer.begin(), mask.begin(), t, n, output.begin(),
                                          unwritten.begin());
        break;
    case LayerMode::kPartial:
        Kernel<LayerMode::kPartial>::Run(base.begin(), layer.begin(), mask.begin(), t, n, output.begin(),
                                         unwritten.begin());
        break;
    case LayerMode::kReplace:
        Kernel<LayerMode::kReplace>::Run(base.begin(), layer.begin(), mask.begin(), t, n, output.begin(),
                                         unwritten.begin());
        break;
    }
}

// A function template cannot be a template template argument, so the kernel is wrapped in a class
// template whose Run is called by BlendArray for the chosen mode.
template <LayerMode Mode> struct QuaternionLayer
{
    static void Run(const Float4* b, const Float4* l, const uint8_t* m, float t, uint32_t n, Float4* o, uint8_t* u)
    {
        BlendQuaternionsIn<Mode>(b, l, m, t, n, o, u);
    }
};
// The float counterpart. Run must keep the parameter order in which BlendArray passes base, layer,
// mask, t, n, output and unwritten.
template <LayerMode Mode> struct FloatLayer
{
    static void Run(const float* b, const float* l, const uint8_t* m, float t, uint32_t n, float* o, uint8_t* u)
    {
        BlendFloatsIn<Mode>(b, l, m, t, n, o, u);
    }
};

void SubtractVectors(const RelativeArray<Float4>& reference, RelativeArray<Float4>& values,
                     const RelativeArray<uint8_t>& mask)
{
    // Clears the reference's fourth lane before the subtraction, so the value's fourth float
    // stays.
    const __m128 xyz = XyzMask();
    Float4* v = values.begin();
    const Float4* r = reference.begin();
    const uint8_t* m = mask.begin();
    for (uint32_t i = 0; i < values.count; ++i)
        if (m[i])
            Store(v[i], _mm_sub_ps(Load(v[i]), _mm_and_ps(xyz, Load(r[i]))));
}

void AddScaledVectorDifference(const RelativeArray<Float4>& a, const RelativeArray<Float4>& b,
                               RelativeArray<Float4>& output, float t, const RelativeArray<uint8_t>& mask)
{
    // Limits the scaled difference to x, y, z: with a = 7, b = 3 and t = 0.5, a masked component
    // gains 2.
    const __m128 xyz = XyzMask();
    const __m128 weight = _mm_set1_ps(t);
    Float4* o = output.begin();
    const Float4* pa = a.begin();
    const Float4* pb = b.begin();
    const uint8_t* m = mask.begin();
    for (uint32_t i = 0; i < output.count; ++i)
        if (m[i])
            Store(o[i], _mm_add_ps(Load(o[i]), _mm_and_ps(xyz, _mm_mul_ps(_mm_sub_ps(Load(pa[i]), Load(pb[i])), weight))));
}

} // namespace

// ---- the schema and the auxiliary blobs -------------------------------------------------------------

void ValueArraySchema::Init(ValueArraySchema* schema, uint32_t type, uint32_t count, BlobAllocator& allocator)
{
    // Starts from an empty array, so the early returns leave a consistent schema. Entries linked
    // before are not freed here; a schema that owns some has to release them first.
    schema->entries.count = 0;
    schema->entries.data.Set(nullptr);
    if (count == 0)
        return;
    auto* entries = static_cast<ValueSchemaEntry*>(allocator.Allocate(count * uint32_t(sizeof(ValueSchemaEntry)), 4));
    if (!entries)
        return;
    for (uint32_t i = 0; i < count; ++i)
        new (entries + i) ValueSchemaEntry{0, type, i};
    // The link is set before the count, so a count above 0 comes with a block whose entries are
    // already built.
    schema->entries.data.Set(entries);
    schema->entries.count = count;
}

ValueArraySchema* ValueArraySchema::Create(uint32_t type, uint32_t count, BlobAllocator& allocator)
{
    void* block = allocator.Allocate(uint32_t(sizeof(ValueArraySchema)), 4);
    if (!block)
        return nullptr;
    auto* schema = new (block) ValueArraySchema();
    // If the entry block is refused, the schema still comes back, but empty; a caller that asked
    // for entries can tell by the count.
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
    // As in Create, refused entries give an empty schema and not null.
    if (!entries)
        return schema;
    // Ids, kinds and indices are taken over unchanged, and the source must hold at least count
    // entries.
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
    // The lowest index wins among duplicates: in a non-empty schema fresh from Init every id is 0,
    // so a search for 0 gives 0. A null link ends the search at once, whatever the count.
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
    // Booleans and triggers are left out, as no weight is kept for them.
    const uint32_t total = counts.positions + counts.quaternions + counts.scales + counts.integers + counts.floats;
    if (total == 0)
        return weights;
    auto* block = static_cast<float*>(allocator.Allocate(total * 4, 4));
    if (!block)
    {
        // Unlike a schema, a weights record is not returned without its block, so the header is
        // given back before reporting failure.
        allocator.Deallocate(weights);
        return nullptr;
    }
    std::memset(block, 0, total * 4);
    float* next = block;
    // Hands out consecutive runs of the block; next is captured by reference and moves on with
    // each call. With 2 positions, 1 scale and 3 floats the block holds 6 floats (24 bytes):
    // positions at 0, scales at 2, floats at 3. Empty kinds keep count 0.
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
    // Matters when there are no positions and place has skipped this link: it then addresses the
    // same start as the first non-empty kind, and the block can be freed through it.
    weights->positions.data.Set(block);
    return weights;
}

void ValueArrayWeights::Fill(ValueArrayWeights& weights, uint8_t byteValue)
{
    // Sets bytes, not floats: 0 gives 0.0 and 255 gives NaN in every weight, while 1 gives a tiny
    // number and not 1.0.
    for (RelativeArray<float>* array :
         {&weights.positions, &weights.quaternions, &weights.scales, &weights.integers, &weights.floats})
        if (array->count != 0)
            std::memset(array->begin(), byteValue, array->count * 4);
}

// ---- masks -------------------------------------------------------------------------------------------

void ValueArrayMask::Copy(ValueArrayMask& destination, const ValueArrayMask& source)
{
    // The pointer to member picks the same kind in both masks. The source's own counts are not
    // consulted, so they must be at least the destination's.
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
        // The result is 0 or 1 whatever non-zero bytes come in: 2 and 4 give 1, where a bitwise
        // and would give 0.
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
        // Logical, not bitwise: 0 becomes 1 and any other byte 0, so inverting a 5 twice gives 1.
        for (uint32_t i = 0; i < (mask.*member).count; ++i)
            d[i] = uint8_t(!d[i]);
    }
}

// ---- copies ------------------------------------------------------------------------------------------

void ValueArray::Copy(const ValueArray& source, ValueArray& destination)
{
    // Elements are matched by position within their kind, not by id, and the destination keeps
    // what lies beyond the shorter count.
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
    // The map has one element per destination entry. Only -1 means none; any other value must be a
    // valid index of a source entry.
    for (uint32_t i = 0; i < destinationSchema.entries.count; ++i)
    {
        if (map[i] == -1)
            continue;
        const ValueSchemaEntry& from = sourceSchema.entries[uint32_t(map[i])];
        const ValueSchemaEntry& to = destinationSchema.entries[i];
        // The kinds must be equal, so a boolean does not fill a trigger although both lie in the
        // byte array. Two entries bound to nothing also match, and CopyValueOfKind then does
        // nothing.
        if (from.type == to.type)
            CopyValueOfKind(to.type, source, from.index, destination, to.index);
    }
}

void ValueArray::CopyFromBindings(const ValueArraySchema& sourceSchema, const ValueArray& source,
                                  const ValueArraySchema& destinationSchema, ValueArray& destination,
                                  const int32_t* map)
{
    // Here the map has one element per source entry. If two matching source entries lead to the
    // same destination, the later one stays.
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
    // Replaces x, y, z of a position on its first touch; scales begin from their own constant.
    static constexpr float kZeroStart[3] = {0.0f, 0.0f, 0.0f};
    AccumulateVectors(accumulator.positions, weights.positions, touched.positions, source.positions,
                      sourceMask.positions, weight, kZeroStart);
    AccumulateVectors(accumulator.scales, weights.scales, touched.scales, source.scales, sourceMask.scales, weight,
                      kScaleAccumulationStart);

    {
        Float4* __restrict acc = accumulator.quaternions.begin();
        float* __restrict w = weights.quaternions.begin();
        uint8_t* __restrict t = touched.quaternions.begin();
        const Float4* __restrict src = source.quaternions.begin();
        const uint8_t* __restrict m = sourceMask.quaternions.begin();
        const __m128 wv = _mm_set1_ps(weight);
        for (uint32_t i = 0; i < accumulator.quaternions.count; ++i)
        {
            const __m128 driven = ByteMask(m[i]);
            const __m128 first = _mm_andnot_ps(ByteMask(t[i]), driven);
            // A first touch clears the old sum in all four lanes, so quaternions need no start
            // vector.
            const __m128 a = _mm_andnot_ps(first, Load(acc[i]));
            const __m128 q = Load(src[i]);
            // The sign is chosen against the sum so far, because q and -q mean the same rotation
            // but would cancel when added. The sum is in general not of unit length until
            // CompleteWithDefaults normalises it.
            Store(acc[i], _mm_add_ps(a, _mm_and_ps(driven, _mm_xor_ps(_mm_mul_ps(wv, q), OppositeSign(q, a)))));
        }
        AccumulateWeights(w, t, m, accumulator.quaternions.count, weight);
    }
    {
        float* __restrict acc = accumulator.floats.begin();
        float* __restrict w = weights.floats.begin();
        uint8_t* __restrict t = touched.floats.begin();
        const float* __restrict src = source.floats.begin();
        const uint8_t* __restrict m = sourceMask.floats.begin();
        const uint32_t n = accumulator.floats.count;
        const __m128 wv = _mm_set1_ps(weight);
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 driven = ByteMask4(m + i);
            // Marks untouched lanes whether driven or not; the Select calls below give undriven
            // lanes their old value and weight back.
            const __m128 fresh = _mm_andnot_ps(ByteMask4(t + i), _mm_castsi128_ps(_mm_set1_epi32(-1)));
            const __m128 a = _mm_andnot_ps(fresh, _mm_loadu_ps(acc + i));
            const __m128 c = _mm_andnot_ps(fresh, _mm_loadu_ps(w + i));
            _mm_storeu_ps(acc + i, Select(driven, _mm_add_ps(a, _mm_mul_ps(wv, _mm_loadu_ps(src + i))), _mm_loadu_ps(acc + i)));
            _mm_storeu_ps(w + i, Select(driven, _mm_add_ps(c, wv), _mm_loadu_ps(w + i)));
            // Comes after both stores, since the marks decided which sums and weights start from
            // 0.
            OrBytes4(t + i, m + i);
        }
        for (; i < n; ++i)
        {
            const bool driven = m[i] != 0, fresh = t[i] == 0;
            const float a = fresh ? 0.0f : acc[i];
            const float c = fresh ? 0.0f : w[i];
            acc[i] = driven ? a + weight * src[i] : acc[i];
            w[i] = driven ? c + weight : w[i];
            t[i] = uint8_t(t[i] | driven);
        }
    }

    for (uint32_t i = 0; i < accumulator.integers.count; ++i)
    {
        if (!sourceMask.integers[i])
            continue;
        if (!touched.integers[i])
        {
            // Integers are not mixed: their weight is the greatest one so far, not a sum. A first
            // touch resets weight and value, and the value stays 0 if the input's weight is not
            // above this bound.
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
    // Meant to run once, after the last input: the weights are read but not raised to one, so a
    // second run would add the defaults again. Integers have no part in it.
    if (defaults)
    {
        CompleteVectors(accumulator.positions, touched.positions, weights.positions, defaults->positions);
        CompleteVectors(accumulator.scales, touched.scales, weights.scales, defaults->scales);
        Float4* __restrict acc = accumulator.quaternions.begin();
        const float* __restrict w = weights.quaternions.begin();
        const uint8_t* __restrict t = touched.quaternions.begin();
        const Float4* __restrict d = defaults->quaternions.begin();
        for (uint32_t i = 0; i < accumulator.quaternions.count; ++i)
        {
            const float rest = t[i] && w[i] < 1.0f ? 1.0f - w[i] : 0.0f;
            const __m128 a = Load(acc[i]);
            const __m128 q = Load(d[i]);
            // The default is brought to the sign of the sum first, for the same reason as the
            // inputs. With rest 0 the sum keeps its value.
            Store(acc[i], _mm_add_ps(a, _mm_xor_ps(_mm_mul_ps(_mm_set1_ps(rest), q), OppositeSign(q, a))));
        }
        float* __restrict accF = accumulator.floats.begin();
        const float* __restrict wF = weights.floats.begin();
        const uint8_t* __restrict tF = touched.floats.begin();
        const float* __restrict dF = defaults->floats.begin();
        const uint32_t n = accumulator.floats.count;
        const __m128 one = _mm_set1_ps(1.0f);
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 c = _mm_loadu_ps(wF + i);
            // Only lanes that are both touched and below one receive a share of the default; the
            // product is masked to 0 in the others.
            const __m128 partial = _mm_and_ps(ByteMask4(tF + i), _mm_cmplt_ps(c, one));
            _mm_storeu_ps(accF + i, _mm_add_ps(_mm_loadu_ps(accF + i),
                                               _mm_and_ps(partial, _mm_mul_ps(_mm_sub_ps(one, c), _mm_loadu_ps(dF + i)))));
        }
        for (; i < n; ++i)
            accF[i] += tF[i] && wF[i] < 1.0f ? (1.0f - wF[i]) * dF[i] : 0.0f;
    }
    // Needed with or without defaults, because the weighted sums are not of unit length. Untouched
    // quaternions are stored back unchanged.
    Float4* __restrict acc = accumulator.quaternions.begin();
    const uint8_t* __restrict t = touched.quaternions.begin();
    for (uint32_t i = 0; i < accumulator.quaternions.count; ++i)
    {
        const __m128 q = Load(acc[i]);
        Store(acc[i], Select(ByteMask(t[i]), Normalize(q), q));
    }
}

void ValueArray::BlendLayer(const ValueArray& base, const ValueArray& layer, const ValueArrayMask& layerMask,
                            float weight, bool additive, ValueArray& output, ValueArrayMask& unwritten)
{
    BlendVectors(base.positions, layer.positions, layerMask.positions, weight, additive, output.positions,
                 unwritten.positions);
    BlendVectors(base.scales, layer.scales, layerMask.scales, weight, additive, output.scales, unwritten.scales);

    BlendArray<QuaternionLayer>(base.quaternions, layer.quaternions, layerMask.quaternions, weight, additive,
                                output.quaternions, unwritten.quaternions);
    BlendArray<FloatLayer>(base.floats, layer.floats, layerMask.floats, weight, additive, output.floats,
                           unwritten.floats);

    // An integer is taken whole or not at all, and additive makes no difference to it.
    const bool switchIntegers = weight > kIntegerSwitchThreshold;
    for (uint32_t i = 0; i < layer.integers.count; ++i)
    {
        if (!layerMask.integers[i])
            continue;
        // At or below the threshold an unwritten integer still takes the base value: the mark is
        // cleared either way, so later layers will read the output.
        output.integers[i] = switchIntegers ? layer.integers[i]
                                            : (unwritten.integers[i] ? base.integers[i] : output.integers[i]);
        unwritten.integers[i] = 0;
    }
}

void ValueArray::SubtractReference(const ValueArray& reference, ValueArray& values, const ValueArrayMask& mask)
{
    // Scales are subtracted component by component like positions, not divided, which fits the
    // additive mode of BlendLayer, where they are added back.
    SubtractVectors(reference.positions, values.positions, mask.positions);
    SubtractVectors(reference.scales, values.scales, mask.scales);
    for (uint32_t i = 0; i < values.quaternions.count; ++i)
        if (mask.quaternions[i])
            Store(values.quaternions[i], Normalize(QuaternionMultiply(Conjugate(Load(reference.quaternions[i])),
                                                                      Load(values.quaternions[i]))));
    // A value of 5 against a reference of 3 leaves 2, of which an additive layer at weight 0.5
    // adds 1. Integers stay plain values, since BlendLayer switches them and does not add.
    for (uint32_t i = 0; i < values.floats.count; ++i)
        if (mask.floats[i])
            values.floats[i] -= reference.floats[i];
}

void ValueArray::AddScaledDifference(const ValueArray& a, const ValueArray& b, ValueArray& output, float weight,
                                     const ValueArrayMask& mask)
{
    // The lengths come from the output, so a, b and the mask need at least its counts.
    AddScaledVectorDifference(a.positions, b.positions, output.positions, weight, mask.positions);
    AddScaledVectorDifference(a.scales, b.scales, output.scales, weight, mask.scales);
    for (uint32_t i = 0; i < output.quaternions.count; ++i)
    {
        if (!mask.quaternions[i])
            continue;
        // The rotation leading from b to a: for unit quaternions, b times this difference gives a.
        const __m128 difference = QuaternionMultiply(Conjugate(Load(b.quaternions[i])), Load(a.quaternions[i]));
        // Applied on the right, on the same side as in the additive layer, and normalised so that
        // rounding does not build up over repeated calls.
        Store(output.quaternions[i],
              Normalize(QuaternionMultiply(Load(output.quaternions[i]), ScaleRotation(difference, weight))));
    }
    // With a = 7, b = 3 and weight 0.5, an output of 1 becomes 3. Integers and booleans are not
    // touched.
    for (uint32_t i = 0; i < output.floats.count; ++i)
        if (mask.floats[i])
            output.floats[i] += (a.floats[i] - b.floats[i]) * weight;
}
