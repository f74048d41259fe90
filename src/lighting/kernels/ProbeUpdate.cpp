/*
 * Computes spherical-harmonic lighting coefficients for probes, one group of a solve table at a
 * time, in a scalar and an SSE kernel. For a group, ViewGroup finds its arrays in the table,
 * GatherGroup expands the entries shared by its probes into scratch records, and GroupNeedsUpdate
 * decides from the gathered total whether to go on. A loop over the probes then sums the same
 * records with per-probe weights and directions. Each group overwrites the scratch, so gathering
 * and summing have to stay paired. The group accumulators are written through the request and
 * carry skipped change into a later call.
 */
#include "lighting/kernels/ProbeUpdate.h"

#include "lighting/runtime/data/LightingDataObjects.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace probe_update_detail
{
using namespace probe_update;

// Pointers into the solve table, owned by the table, so a view must not outlive it. Weights,
// sources and counts are shared by the group's probes, while nibbles and directions hold one row
// per probe.
struct GroupView
{
    int32_t probes;
    int32_t entries;
    const uint16_t* weights;
    const uint32_t* sources;
    const uint16_t* perInputCounts;
    const uint8_t* nibbles;
    const uint8_t* directions;
    const uint32_t* outputIndices;
    // Bytes from one probe's nibble row to the next. Two entries share a byte and an odd count
    // rounds up, so 5 entries take 3 bytes.
    int32_t nibbleStride;
};

// Rounds up to a multiple of 4: 13 becomes 16 and 16 stays. It works on the address, not on the
// offset in the table, so where the aligned arrays are looked for depends on the alignment of the
// table's base.
inline uintptr_t AlignUp4(uintptr_t a)
{
    return (a + 3u) & ~uintptr_t(3);
}

// Walks the group's data in storage order, each array starting where the one before it ends.
// Nothing is checked against a table size, so g must be below the group count.
GroupView ViewGroup(const uint8_t* table, uint32_t g)
{
    const uint8_t* recordAddress = table + kHeaderBytes + kGroupRecordBytes * g;
    GroupRecord record;
    std::memcpy(&record, recordAddress, sizeof(record));
    GroupView v;
    v.probes = record.probeCount;
    v.entries = record.entryCount;
    // The offset counts from this record, not from the table's start, so a record cannot be moved
    // without adjusting it.
    const uint8_t* data = recordAddress + record.dataOffset;
    v.weights = reinterpret_cast<const uint16_t*>(data);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(AlignUp4(uintptr_t(data + 2 * size_t(v.entries))));
    v.sources = reinterpret_cast<const uint32_t*>(s);
    v.perInputCounts = reinterpret_cast<const uint16_t*>(s + 4 * size_t(v.entries));
    // Four bytes are stepped over per input slot, although the counts are read as 16-bit values.
    // With 10 entries and 3 slots the nibbles begin 52 bytes after the sources.
    v.nibbles = s + 4 * (size_t(v.entries) + record.inputSlotCount);
    v.nibbleStride = (v.entries + 1) / 2;
    v.directions = v.nibbles + size_t(v.probes) * size_t(v.nibbleStride);
    // The direction rows are bytes and can end anywhere, so the 32-bit indices start at the next
    // multiple of 4.
    v.outputIndices = reinterpret_cast<const uint32_t*>(
        AlignUp4(uintptr_t(v.directions + size_t(v.probes) * size_t(v.entries))));
    return v;
}

// Copies the word instead of casting the pointer, so the offset needs no alignment.
uint32_t TableWord(const uint8_t* table, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, table + offset, 4);
    return v;
}

// An entry as four floats: float entries, half entries converted exactly, and
// the zero vector for a precision without storage.
inline __m128 ProbeInputEntry(const LightingBuffer* buffer, uint32_t index)
{
    const uint8_t* entries = buffer->Texels();
    // Float entries are loaded with the aligned instruction, so the texels must start on a 16-byte
    // boundary. Half entries are copied and have no such need.
    if (buffer->texelFormat == 0)
        return _mm_load_ps(reinterpret_cast<const float*>(entries + 16 * size_t(index)));
    if (buffer->texelFormat == 1)
    {
        uint16_t h[4];
        std::memcpy(h, entries + 8 * size_t(index), 8);
        return _mm_setr_ps(HalfBitsToFloat(h[0]), HalfBitsToFloat(h[1]), HalfBitsToFloat(h[2]), HalfBitsToFloat(h[3]));
    }
    return _mm_setzero_ps();
}

// Rounds up to whole blocks of 16: 0 stays 0, 16 stays 16 and 17 becomes 32. WorkSize and
// GatherGroup both size the scratch with it and must agree.
inline int32_t PaddedEntries(int32_t entries)
{
    return (entries + kEntryBlock - 1) / kEntryBlock * kEntryBlock;
}

// Expands the group's entries into the scratch records and gives the group total.
__m128 GatherGroup(const GroupView& v, uint32_t inputCount, LightingBuffer* const* inputs, float* records)
{
    const __m128 zero = _mm_setzero_ps();
    __m128 total = zero;
    // Runs on across the inputs and indexes weights, sources and records alike, so the table must
    // list entries in input order. Counts of 3 and 2 give entries 0 to 2 to the first input and 3
    // and 4 to the second.
    int32_t e = 0;
    for (uint32_t j = 0; j < inputCount; ++j)
    {
        const int32_t count = v.perInputCounts[j];
        const LightingBuffer* input = inputs[j];
        float* rec = records + size_t(e) * 16;
        if (!input)
        {
            // The records still hold the previous group's values, so an absent input has to clear
            // its share. The index advances as well, or later inputs would read the wrong weights
            // and sources.
            std::memset(rec, 0, size_t(count) * kRecordBytes);
            e += count;
            continue;
        }
        __m128 sum = zero;
        for (int32_t k = 0; k < count; ++k, ++e, rec += 16)
        {
            const __m128 weight = _mm_set1_ps(float(v.weights[e]) * kEntryWeightScale);
            const __m128 value = _mm_mul_ps(ProbeInputEntry(input, v.sources[e]), weight);
            _mm_store_ps(rec, value);
            // With a channel repeated in four lanes, the kernels can multiply it by a whole basis
            // vector at once.
            _mm_store_ps(rec + 4, _mm_shuffle_ps(value, value, _MM_SHUFFLE(0, 0, 0, 0)));
            _mm_store_ps(rec + 8, _mm_shuffle_ps(value, value, _MM_SHUFFLE(1, 1, 1, 1)));
            _mm_store_ps(rec + 12, _mm_shuffle_ps(value, value, _MM_SHUFFLE(2, 2, 2, 2)));
            sum = _mm_add_ps(sum, value);
        }
        // A stale input lights the probes but reports no change.
        if (input->excludeChangeLane != 0)
            sum = _mm_and_ps(sum, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
        total = _mm_add_ps(total, sum);
    }
    // Entries no input count covers, and the padding, weigh nothing.
    const int32_t padded = PaddedEntries(v.entries > e ? v.entries : e);
    // The probe loops run to the entry count of the table, so records without an input must read
    // as black, not as leftovers of the group before. With 20 entries, all covered, records 20 to
    // 31 are cleared.
    std::memset(records + size_t(e) * 16, 0, size_t(padded - e) * kRecordBytes);
    return total;
}

// False when the group's relative change stays below the threshold.
bool GroupNeedsUpdate(float threshold, const ProbeSolveRequest& request, uint32_t g, __m128 total)
{
    // Written as a negated test so that a NaN threshold updates too, like zero and negative ones.
    // The accumulator is left untouched on this path.
    if (!(threshold > 0.0f))
        return true;
    alignas(16) float t[4];
    _mm_store_ps(t, total);
    // The fourth lane of the total carries the change. It adds up while a group is skipped, so a
    // slow drift still triggers an update in the end.
    const float a = request.groupAccumulators[g] + t[3];
    request.groupAccumulators[g] = a;
    const float luminance = t[0] * kLuminanceWeights[0] + t[1] * kLuminanceWeights[1] + t[2] * kLuminanceWeights[2];
    // The floor keeps a dark group from dividing by almost nothing. With luminance 0.9, floor 0.1
    // and a change of 0.02 per call, a threshold of 0.05 skips two calls and updates on the third,
    // at 0.06.
    const float ratio = a / (luminance + request.changeFloor * kChangeFloorFactor);
    // A group with no light, no change and no floor gives 0 / 0, and the comparison with NaN is
    // false, so it is updated.
    if (threshold > ratio)
        return false;
    // Cleared only once the update is decided, since a skipped group has to keep what it has
    // gathered.
    request.groupAccumulators[g] = 0.0f;
    return true;
}

inline float ProbeClamp01(float x)
{
    x = x > 0.0f ? x : 0.0f; // NaN ends as 0
    return x < 1.0f ? x : 1.0f;
}

// In lanes 1 to 3 a ratio from -0.5 to 0.5 fills the byte and 0 lands on 128. The clamp comes
// before the cast, so the value stays within 0 to 255.
inline uint8_t PackLaneByte(float x, int lane)
{
    return uint8_t(int32_t(ProbeClamp01(x + kPackOffsetA[lane]) * kPackByteScaleB[lane] + 0.5f));
}

// The packed form of one channel's four coefficients, with division.
void PackChannelScalar(const float c[4], float scale, uint8_t* out)
{
    // With scale 1, the coefficients 0.25, 0.125, 0 and -0.25 give k = 0.25, 0.0625, 0 and -0.125,
    // then a root of 0.5 and ratios 0.25, 0 and -0.5, and so the bytes 128, 191, 128 and 0.
    float k[4];
    for (int i = 0; i < 4; ++i)
        k[i] = c[i] * (scale * kPackScaleP[i]);
    // The square root spends more of the byte's steps on dark values.
    out[0] = PackLaneByte(std::sqrt(ProbeClamp01(k[0])), 0);
    // A constant term that is zero, negative or NaN has no usable ratio, so these lanes fall back
    // to 0 and pack as 128.
    for (int i = 1; i < 4; ++i)
        out[i] = PackLaneByte(k[0] > 0.0f ? k[i] / k[0] : 0.0f, i);
}

// The same with a reciprocal estimate and one Newton step.
void PackChannelVector(__m128 c, __m128 scaleP, uint8_t* out)
{
    const __m128 k = _mm_mul_ps(c, scaleP);
    const __m128 k0 = _mm_shuffle_ps(k, k, _MM_SHUFFLE(0, 0, 0, 0));
    __m128 r = _mm_rcp_ps(k0);
    // The estimate is good to about 12 bits and this step roughly doubles them. It is still not
    // the exact quotient, so a byte close to a rounding edge may differ from the scalar form.
    r = _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(k0, r)));
    // For k0 = 0 the estimate is infinite and the Newton step turns it into NaN. The mask replaces
    // that with 0, as the scalar test does.
    r = _mm_and_ps(r, _mm_cmpgt_ps(k0, _mm_setzero_ps()));
    const __m128 ratio = _mm_mul_ps(k, r);
    const __m128 one = _mm_set1_ps(1.0f);
    // The maximum returns its second operand when the first is NaN, so the order of the operands
    // makes NaN end as 0.
    const __m128 root = _mm_sqrt_ps(_mm_min_ps(_mm_max_ps(k0, _mm_setzero_ps()), one));
    const __m128 lane0 = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0));
    __m128 x = _mm_or_ps(_mm_and_ps(lane0, root), _mm_andnot_ps(lane0, ratio));
    // The unaligned load is needed because the constant arrays promise only float alignment.
    x = _mm_add_ps(x, _mm_loadu_ps(kPackOffsetA));
    x = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), one);
    x = _mm_add_ps(_mm_mul_ps(x, _mm_loadu_ps(kPackByteScaleB)), _mm_set1_ps(0.5f));
    const __m128i b32 = _mm_cvttps_epi32(x);
    // The lanes already lie in 0 to 255, so neither saturating pack alters them. The low four
    // bytes end up in lane order.
    const __m128i b16 = _mm_packs_epi32(b32, b32);
    const uint32_t word = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(b16, b16)));
    std::memcpy(out, &word, 4);
}

// Even entries sit in the low nibble and odd ones in the high: entry 5 is the high half of byte 2.
// Squaring spreads the weights over 0 to 225, finer near zero.
inline float NibbleWeight(const uint8_t* nibbles, int32_t e)
{
    const uint32_t n = (nibbles[e >> 1] >> ((e & 1) * 4)) & 0xFu;
    return float(n * n);
}

// Nine consecutive floats per channel, constant term first. The band factors are applied here once
// per probe because the Basis8 rows leave them out, unlike Basis4, which has its factor built in.
void WriteSecondOrder(float* out, const float c0[3], const float c8[3][8])
{
    for (int ch = 0; ch < 3; ++ch)
    {
        float* o = out + ch * 9;
        o[0] = c0[ch];
        for (int k = 0; k < 3; ++k)
            o[1 + k] = c8[ch][k] * kBandOneFactor;
        for (int k = 0; k < 5; ++k)
            o[4 + k] = c8[ch][3 + k] * kBandTwoFactors[k];
    }
}

struct ProbeTable
{
    const uint8_t* table;
    uint32_t groups;
    uint32_t inputs;
};

// Reads the group and input counts at bytes 8 and 12 of the header. The caller's input array must
// have one pointer for each counted input.
ProbeTable ReadProbeTable(const ProbeSolveRequest& request)
{
    const uint8_t* table = static_cast<const uint8_t*>(request.probeSet->solveTable.data);
    return {table, TableWord(table, 8), TableWord(table, 12)};
}
} // namespace probe_update_detail

namespace probe_update
{
void Direction(uint8_t index, float out[3])
{
    // Spherical Fibonacci: equal-area bands in z, golden-angle steps around.
    const double golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
    // Takes the middle of each band, so z runs from 0.99609375 at index 0 to -0.99609375 at 255.
    // Neither pole is hit and the radius stays above 0.
    const double z = 1.0 - (2.0 * double(index) + 1.0) / 256.0;
    const double radius = std::sqrt(1.0 - z * z);
    const double angle = golden * double(index);
    out[0] = float(radius * std::cos(angle));
    out[1] = float(radius * std::sin(angle));
    out[2] = float(z);
}

namespace
{
// Holds a row for each value a direction byte can take, so the kernels index it without a range
// check.
struct ProbeBasisTables
{
    // The alignment lets the vectorised kernel read rows as __m128: one vector per row here, two
    // per row in basis8.
    alignas(16) float basis4[256][4];
    alignas(16) float basis8[256][8];
    ProbeBasisTables()
    {
        for (int d = 0; d < 256; ++d)
        {
            float v[3];
            Direction(uint8_t(d), v);
            const float x = v[0], y = v[1], z = v[2];
            // The order of the last five must match kBandTwoFactors, and that of the first three
            // is shared with basis4.
            const float b8[8] = {y, z, x, x * y, y * z, 3.0f * z * z - 1.0f, x * z, x * x - y * y};
            std::memcpy(basis8[d], b8, sizeof(b8));
            basis4[d][0] = 1.0f;
            for (int k = 0; k < 3; ++k)
                basis4[d][1 + k] = b8[k] * kBandOneFactor;
        }
    }
};

const ProbeBasisTables& BasisTables()
{
    // Built on the first call, and once only even when several threads arrive together.
    static const ProbeBasisTables tables;
    return tables;
}
} // namespace

const float (*Basis4())[4]
{
    return BasisTables().basis4;
}

const float (*Basis8())[8]
{
    return BasisTables().basis8;
}

// Takes the largest entry count, since groups reuse the scratch one after another. A largest group
// of 20 entries needs 32 records, or 2048 bytes.
uint32_t WorkSize(const void* solveTable)
{
    const uint8_t* table = static_cast<const uint8_t*>(solveTable);
    const uint32_t groups = probe_update_detail::TableWord(table, 8);
    int32_t largest = 0;
    for (uint32_t g = 0; g < groups; ++g)
    {
        uint16_t entries;
        std::memcpy(&entries, table + kHeaderBytes + kGroupRecordBytes * g + 2, 2);
        largest = entries > largest ? entries : largest;
    }
    return uint32_t(probe_update_detail::PaddedEntries(largest)) * kRecordBytes;
}
} // namespace probe_update

int32_t UpdateProbesScalar(const ProbeSolveRequest& request, void* workSpace, LightingBuffer* const* inputs,
                           float threshold)
{
    using namespace probe_update_detail;
    const ProbeTable t = ReadProbeTable(request);
    float* records = static_cast<float*>(workSpace);
    const float (*basis4)[4] = Basis4();
    const float (*basis8)[8] = Basis8();
    // Nine coefficients select second order and any other count is handled as first order. Second
    // order has no packed form, so it needs the float output.
    const bool secondOrder = request.coefficientCount == 9;
    int32_t updated = 0;
    for (uint32_t g = 0; g < t.groups; ++g)
    {
        const GroupView v = ViewGroup(t.table, g);
        // Gathering comes before the decision because its total is what is tested. A skipped group
        // saves only the work per probe.
        const __m128 total = GatherGroup(v, t.inputs, inputs, records);
        if (!GroupNeedsUpdate(threshold, request, g, total))
            continue;
        for (int32_t p = 0; p < v.probes; ++p)
        {
            const uint8_t* nibbles = v.nibbles + size_t(p) * size_t(v.nibbleStride);
            const uint8_t* directions = v.directions + size_t(p) * size_t(v.entries);
            // Scatters the result: a group's probes need not be neighbours in the output.
            const uint32_t outIndex = v.outputIndices[p];
            if (!secondOrder)
            {
                // Even and odd entries in two sums, added at the end (the
                // vectorised kernel's order).
                float c2[2][3][4] = {};
                for (int32_t e = 0; e < v.entries; ++e)
                {
                    const float w = NibbleWeight(nibbles, e);
                    const float* b = basis4[directions[e]];
                    const float* rec = records + size_t(e) * 16;
                    const int half = e & 1;
                    for (int k = 0; k < 4; ++k)
                    {
                        const float s = w * b[k];
                        c2[half][0][k] += rec[4] * s;
                        c2[half][1][k] += rec[8] * s;
                        c2[half][2][k] += rec[12] * s;
                    }
                }
                float c[3][4];
                for (int ch = 0; ch < 3; ++ch)
                    for (int k = 0; k < 4; ++k)
                        c[ch][k] = c2[0][ch][k] + c2[1][ch][k];
                // A probe takes 12 floats, four per channel, so output index 2 starts at float 24.
                // Without a float output the same sums go out as 12 bytes.
                if (request.shOutput)
                    std::memcpy(request.shOutput + size_t(outIndex) * 12, c, sizeof(c));
                else
                    for (int ch = 0; ch < 3; ++ch)
                        PackChannelScalar(c[ch], request.outputScale,
                                          request.packedOutput + size_t(outIndex) * 12 + 4 * ch);
            }
            else
            {
                float c0[3] = {};
                float c8[3][8] = {};
                for (int32_t e = 0; e < v.entries; ++e)
                {
                    const float w = NibbleWeight(nibbles, e);
                    const float* b = basis8[directions[e]];
                    const float* rec = records + size_t(e) * 16;
                    // The constant basis function is 1, so this term needs just the weighted
                    // colour.
                    for (int ch = 0; ch < 3; ++ch)
                        c0[ch] += rec[ch] * w;
                    for (int k = 0; k < 8; ++k)
                    {
                        const float s = w * b[k];
                        c8[0][k] += rec[4] * s;
                        c8[1][k] += rec[8] * s;
                        c8[2][k] += rec[12] * s;
                    }
                }
                WriteSecondOrder(request.shOutput + size_t(outIndex) * 27, c0, c8);
            }
        }
        updated += v.probes;
    }
    return updated;
}

// Takes the same steps as the scalar kernel, 16 entries at a time, and adds the entries in the
// same order, because float sums depend on it.
int32_t UpdateProbesVectorised(const ProbeSolveRequest& request, void* workSpace, LightingBuffer* const* inputs,
                               float threshold)
{
    using namespace probe_update_detail;
    const ProbeTable t = ReadProbeTable(request);
    float* records = static_cast<float*>(workSpace);
    const __m128* basis4 = reinterpret_cast<const __m128*>(Basis4());
    const __m128* basis8 = reinterpret_cast<const __m128*>(Basis8());
    const bool secondOrder = request.coefficientCount == 9;
    const __m128 scaleP = _mm_mul_ps(_mm_set1_ps(request.outputScale), _mm_loadu_ps(kPackScaleP));
    const __m128i nibbleMask = _mm_set1_epi8(0x0F);
    int32_t updated = 0;
    for (uint32_t g = 0; g < t.groups; ++g)
    {
        const GroupView v = ViewGroup(t.table, g);
        const __m128 total = GatherGroup(v, t.inputs, inputs, records);
        if (!GroupNeedsUpdate(threshold, request, g, total))
            continue;
        const int32_t blocks = v.entries / kEntryBlock;
        for (int32_t p = 0; p < v.probes; ++p)
        {
            const uint8_t* nibbles = v.nibbles + size_t(p) * size_t(v.nibbleStride);
            const uint8_t* directions = v.directions + size_t(p) * size_t(v.entries);
            const uint32_t outIndex = v.outputIndices[p];
            // In second order, entries 0 to 5 hold a low and a high half per channel and entry 6
            // the colour.
            __m128 acc[7];
            for (__m128& a : acc)
                a = _mm_setzero_ps();
            alignas(16) float w[kEntryBlock];
            // Goes one past the full blocks to take the rest: 40 entries make two blocks and a
            // tail of 8. With 32 entries the tail is empty and the loop breaks.
            for (int32_t block = 0; block <= blocks; ++block)
            {
                const int32_t first = block * kEntryBlock;
                const int32_t n = block < blocks ? kEntryBlock : v.entries - first;
                if (n == 0)
                    break;
                if (n == kEntryBlock)
                {
                    // Sixteen nibbles from eight bytes, low nibble first, squared.
                    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(nibbles + first / 2));
                    const __m128i lo = _mm_and_si128(bytes, nibbleMask);
                    // The shift works on 16-bit lanes and pulls in bits of the neighbouring byte,
                    // which the mask removes.
                    const __m128i hi = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibbleMask);
                    const __m128i n8 = _mm_unpacklo_epi8(lo, hi);
                    const __m128i zero = _mm_setzero_si128();
                    // SSE2 has no byte multiply, so the nibbles are widened before squaring.
                    const __m128i n16lo = _mm_unpacklo_epi8(n8, zero);
                    const __m128i n16hi = _mm_unpackhi_epi8(n8, zero);
                    const __m128i sqlo = _mm_mullo_epi16(n16lo, n16lo);
                    const __m128i sqhi = _mm_mullo_epi16(n16hi, n16hi);
                    _mm_store_ps(w, _mm_cvtepi32_ps(_mm_unpacklo_epi16(sqlo, zero)));
                    _mm_store_ps(w + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(sqlo, zero)));
                    _mm_store_ps(w + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(sqhi, zero)));
                    _mm_store_ps(w + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(sqhi, zero)));
                }
                else
                    for (int32_t i = 0; i < n; ++i)
                        w[i] = NibbleWeight(nibbles, first + i);
                const uint8_t* d = directions + first;
                const float* rec = records + size_t(first) * 16;
                if (!secondOrder)
                {
                    // acc[0..2] take the even entries, acc[3..5] the odd ones
                    // (blocks start at even entries).
                    int32_t i = 0;
                    // Two records per turn: offsets 4, 8 and 12 are the even entry's channels, 20,
                    // 24 and 28 the odd one's.
                    for (; i + 1 < n; i += 2, rec += 32)
                    {
                        const __m128 s0 = _mm_mul_ps(_mm_set1_ps(w[i]), basis4[d[i]]);
                        const __m128 s1 = _mm_mul_ps(_mm_set1_ps(w[i + 1]), basis4[d[i + 1]]);
                        acc[0] = _mm_add_ps(acc[0], _mm_mul_ps(_mm_load_ps(rec + 4), s0));
                        acc[1] = _mm_add_ps(acc[1], _mm_mul_ps(_mm_load_ps(rec + 8), s0));
                        acc[2] = _mm_add_ps(acc[2], _mm_mul_ps(_mm_load_ps(rec + 12), s0));
                        acc[3] = _mm_add_ps(acc[3], _mm_mul_ps(_mm_load_ps(rec + 20), s1));
                        acc[4] = _mm_add_ps(acc[4], _mm_mul_ps(_mm_load_ps(rec + 24), s1));
                        acc[5] = _mm_add_ps(acc[5], _mm_mul_ps(_mm_load_ps(rec + 28), s1));
                    }
                    // A tail of odd length leaves one entry. Its index is even, so it joins the
                    // even sums.
                    if (i < n)
                    {
                        const __m128 s0 = _mm_mul_ps(_mm_set1_ps(w[i]), basis4[d[i]]);
                        acc[0] = _mm_add_ps(acc[0], _mm_mul_ps(_mm_load_ps(rec + 4), s0));
                        acc[1] = _mm_add_ps(acc[1], _mm_mul_ps(_mm_load_ps(rec + 8), s0));
                        acc[2] = _mm_add_ps(acc[2], _mm_mul_ps(_mm_load_ps(rec + 12), s0));
                    }
                }
                else
                {
                    for (int32_t i = 0; i < n; ++i, rec += 16)
                    {
                        const __m128 wv = _mm_set1_ps(w[i]);
                        const __m128 slo = _mm_mul_ps(wv, basis8[2 * d[i]]);
                        const __m128 shi = _mm_mul_ps(wv, basis8[2 * d[i] + 1]);
                        const __m128 r = _mm_load_ps(rec + 4), gr = _mm_load_ps(rec + 8), b = _mm_load_ps(rec + 12);
                        acc[6] = _mm_add_ps(acc[6], _mm_mul_ps(_mm_load_ps(rec), wv));
                        acc[0] = _mm_add_ps(acc[0], _mm_mul_ps(r, slo));
                        acc[1] = _mm_add_ps(acc[1], _mm_mul_ps(r, shi));
                        acc[2] = _mm_add_ps(acc[2], _mm_mul_ps(gr, slo));
                        acc[3] = _mm_add_ps(acc[3], _mm_mul_ps(gr, shi));
                        acc[4] = _mm_add_ps(acc[4], _mm_mul_ps(b, slo));
                        acc[5] = _mm_add_ps(acc[5], _mm_mul_ps(b, shi));
                    }
                }
            }
            if (!secondOrder)
            {
                for (int ch = 0; ch < 3; ++ch)
                    acc[ch] = _mm_add_ps(acc[ch], acc[3 + ch]);
                if (request.shOutput)
                {
                    float* out = request.shOutput + size_t(outIndex) * 12;
                    // The aligned store holds for any index once the output's base is aligned, as
                    // a probe takes 48 bytes.
                    _mm_store_ps(out, acc[0]);
                    _mm_store_ps(out + 4, acc[1]);
                    _mm_store_ps(out + 8, acc[2]);
                }
                else
                    for (int ch = 0; ch < 3; ++ch)
                        PackChannelVector(acc[ch], scaleP, request.packedOutput + size_t(outIndex) * 12 + 4 * ch);
            }
            else
            {
                alignas(16) float c0v[4];
                // The fourth lane holds the summed change, which WriteSecondOrder does not read.
                _mm_store_ps(c0v, acc[6]);
                alignas(16) float c8[3][8];
                for (int ch = 0; ch < 3; ++ch)
                {
                    _mm_store_ps(c8[ch], acc[2 * ch]);
                    _mm_store_ps(c8[ch] + 4, acc[2 * ch + 1]);
                }
                WriteSecondOrder(request.shOutput + size_t(outIndex) * 27, c0v, c8);
            }
        }
        updated += v.probes;
    }
    return updated;
}
