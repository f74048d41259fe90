/*
 * Evaluates a key gradient at four times per call with SSE2, and builds and sorts the keys it
 * reads. Sampling scales the float times to the 16-bit range of the stored key times, runs one
 * pass over the colour key times and one over the alpha key times, then takes the alpha byte from
 * the second. The passes rely on ascending times, which the setters establish by converting,
 * sorting and then completing to two keys. Colour and alpha sequences share the keys array but own
 * different channels of it, so a setter must leave the other's channels alone. The sample table is
 * filled through the same samplers.
 */
#include "math/Gradient.h"

#include <cstring>
#include <utility>

#include <emmintrin.h>

namespace {

uint32_t PackWord(PackedColor c)
{
    uint32_t word;
    std::memcpy(&word, &c, 4);
    return word;
}

// Key times from 0..1 to 0..65535, rounded, one multiply-add per lane.
__m128i ScaleTimes(const float times[4])
{
    __m128 t = _mm_loadu_ps(times);
    // max first so that NaN becomes 0.
    t = _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    // The conversion truncates, so adding 0.5 first rounds to nearest: 0.5 gives 32767.5, then
    // 32768. FloatToUnorm16 uses the same formula, which keeps sample times and key times on one
    // scale.
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(65535.0f)), _mm_set1_ps(0.5f)));
}

// Works bit by bit, so a mask may cover whole lanes, as the comparisons give, or single bytes, as
// in Combine.
__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// Per lane a + (((b - a) * w + kBlendRounding) >> 8) on each 8-bit channel, in
// 16-bit lanes. The product may wrap, but only its low 8 bits after the add
// survive the mask, and those are exact. w = 256 yields b exactly.
__m128i BlendKeys(uint32_t a, uint32_t b, __m128i weights)
{
    const __m128i zero = _mm_setzero_si128();
    // Each register holds the same pixel twice, widened to 16 bits per channel, so one difference
    // serves both halves of the output.
    const __m128i a16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(a)), zero);
    const __m128i b16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(b)), zero);
    const __m128i difference = _mm_sub_epi16(b16, a16);
    // Spreads the weights w0..w3 so that each covers the four channels of its pixel: wLow becomes
    // w0 four times and w1 four times, wHigh the same for w2 and w3. The saturating pack loses
    // nothing for weights of 0..256.
    const __m128i w16 = _mm_packs_epi32(weights, weights);
    const __m128i pairs = _mm_unpacklo_epi16(w16, w16);
    const __m128i wLow = _mm_unpacklo_epi32(pairs, pairs);
    const __m128i wHigh = _mm_unpackhi_epi32(pairs, pairs);
    const __m128i rounding = _mm_set1_epi16(kBlendRounding);
    const __m128i byteMask = _mm_set1_epi16(0xff);
    auto blend = [&](__m128i w) {
        // With a = 0, b = 255 and w = 255 the sum is 65153, which wraps to -383; the arithmetic
        // shift gives -2, and the mask turns that into 254, the same as 65153 >> 8.
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(difference, w), rounding);
        v = _mm_add_epi16(a16, _mm_srai_epi16(v, 8));
        // The mask has to come before the final pack, which saturates: an unmasked -2 would become
        // 0 instead of 254.
        return _mm_and_si128(v, byteMask);
    };
    return _mm_packus_epi16(blend(wLow), blend(wHigh));
}

int LaneMin(__m128i v)
{
    // Compares against the swapped halves, then against swapped neighbours, after which lane 0
    // holds the minimum of all four.
    __m128i other = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
    v = Select(_mm_cmplt_epi32(other, v), other, v);
    other = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = Select(_mm_cmplt_epi32(other, v), other, v);
    return _mm_cvtsi128_si32(v);
}

// One blended pass over a key sequence; every channel of the result comes from it.
__m128i SamplePass(const PackedColor* keys, const uint16_t* keyTimes, int count, __m128i times)
{
    __m128i result = _mm_set1_epi32(static_cast<int>(PackWord(kGradientDefault)));
    if (count > Gradient::kMaxKeys)
        count = Gradient::kMaxKeys;
    if (count <= 1)
        return result;

    // Clamping to the outer keys makes every lane end in some segment, so the last key finishes
    // whatever is still open.
    const __m128i first = _mm_set1_epi32(keyTimes[0]);
    const __m128i last = _mm_set1_epi32(keyTimes[count - 1]);
    times = Select(_mm_cmplt_epi32(times, first), first, times);
    times = Select(_mm_cmpgt_epi32(times, last), last, times);
    const __m128 timesFloat = _mm_cvtepi32_ps(times);

    // Segments that end before the earliest lane cannot contribute. With key times 0, 100, 200,
    // 300 and an earliest time of 150 the loop starts at i = 2, the segment 100..200. The bound
    // keeps at least the last segment.
    const int earliest = LaneMin(times);
    int i = 1;
    while (i < count - 1 && keyTimes[i] < earliest)
        ++i;

    __m128i finished = _mm_setzero_si128();
    for (; i < count; ++i)
    {
        const float start = keyTimes[i - 1];
        float span = static_cast<float>(keyTimes[i]) - start;
        if (span < kGradientMinSpan)
            span = kGradientMinSpan;
        __m128 fraction = _mm_mul_ps(_mm_sub_ps(timesFloat, _mm_set1_ps(start)), _mm_set1_ps(1.0f / span));
        // Lanes beyond this key are held at its end for now; they are not finished, so the next
        // segment overwrites them.
        fraction = _mm_min_ps(fraction, _mm_set1_ps(1.0f));
        // At the key itself the weight is 256: the key exactly, rising or falling.
        const __m128i atKey = _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(1.0f)));
        // Between keys the weight stays on a 255 scale: from black at 0 to white at 65535, time
        // 32768 gives weight 127 and a channel value of 127.
        const __m128i weights =
            Select(atKey, _mm_set1_epi32(256), _mm_cvttps_epi32(_mm_mul_ps(fraction, _mm_set1_ps(255.0f))));
        const __m128i blended = BlendKeys(PackWord(keys[i - 1]), PackWord(keys[i]), weights);
        // Finished lanes keep their earlier result. Their fraction may be negative in later
        // segments, and this selection discards what comes of it.
        result = Select(finished, result, blended);

        // Key + 1 > time is time <= key in integers. The flag is set after the selection above, so
        // a lane still takes the blend of the segment that contains it. Of several keys at one
        // time, the first therefore decides the value at that time.
        finished = _mm_or_si128(finished, _mm_cmpgt_epi32(_mm_set1_epi32(keyTimes[i] + 1), times));
        if (_mm_movemask_epi8(finished) == 0xffff)
            break;
    }
    return result;
}

// Walks from the last key to the first, so the earliest key at or after a time is written last and
// wins. With keys at 0, 100 and 200, time 50 takes key 2, then key 1, and key 0 no longer matches.
// Unlike SamplePass, a single key is enough here.
__m128i SteppedPass(const PackedColor* keys, const uint16_t* keyTimes, int count, __m128i times)
{
    if (count > Gradient::kMaxKeys)
        count = Gradient::kMaxKeys;
    if (count <= 0)
        return _mm_set1_epi32(static_cast<int>(PackWord(kGradientDefault)));
    __m128i result = _mm_set1_epi32(static_cast<int>(PackWord(keys[count - 1])));
    for (int i = count - 1; i >= 0; --i)
    {
        const __m128i atOrAfter = _mm_cmpgt_epi32(_mm_set1_epi32(keyTimes[i] + 1), times);
        result = Select(atOrAfter, _mm_set1_epi32(static_cast<int>(PackWord(keys[i]))), result);
    }
    return result;
}

void Combine(__m128i colors, __m128i alphas, PackedColor out[4])
{
    // Packing a colour with only alpha set gives the mask in the same byte layout as the pixels.
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(PackWord(PackedColor(0, 0, 0, 255))));
    const __m128i combined = Select(alphaMask, alphas, colors);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), combined);
}

} // namespace

// Does not look at the mode; the caller chooses between this and SampleStepped.
void Gradient::Sample(const Gradient& gradient, const float times[4], PackedColor out[4])
{
    const __m128i scaled = ScaleTimes(times);
    Combine(SamplePass(gradient.keys, gradient.colorTimes, gradient.colorKeyCount, scaled),
            SamplePass(gradient.keys, gradient.alphaTimes, gradient.alphaKeyCount, scaled), out);
}

void Gradient::SampleStepped(const Gradient& gradient, const float times[4], PackedColor out[4])
{
    const __m128i scaled = ScaleTimes(times);
    Combine(SteppedPass(gradient.keys, gradient.colorTimes, gradient.colorKeyCount, scaled),
            SteppedPass(gradient.keys, gradient.alphaTimes, gradient.alphaKeyCount, scaled), out);
}

// ---- keys, copies and the sample table ----------------------------------------------------------

void LerpPackedColors(PackedColor a, PackedColor b, const int32_t weights[4], PackedColor out[4])
{
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), BlendKeys(PackWord(a), PackWord(b), w));
}

uint16_t FloatToUnorm16(float value)
{
    // Written so that NaN lands on 0.
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    // An input of 1 gives 65535.5, which truncates to 65535, so the cast cannot overflow.
    return static_cast<uint16_t>(clamped * 65535.0f + 0.5f);
}

Gradient::Gradient()
    : keys(), colorTimes(), alphaTimes(), colorKeyCount(2), alphaKeyCount(2), mode(int32_t(GradientMode::Blend))
{
    keys[0] = keys[1] = kGradientDefault;
    colorTimes[1] = alphaTimes[1] = 65535;
}

void Gradient::Assign(const Gradient& source)
{
    std::memcpy(keys, source.keys, sizeof(keys));
    std::memcpy(colorTimes, source.colorTimes, sizeof(colorTimes));
    std::memcpy(alphaTimes, source.alphaTimes, sizeof(alphaTimes));
    colorKeyCount = source.colorKeyCount;
    alphaKeyCount = source.alphaKeyCount;
    mode = source.mode;
}

namespace {

// Walks forward and, after each exchange, one step back: a stable sort of the
// few keys, equal times keeping their order. swap(i) exchanges entries i, i + 1.
template <class Less, class Swap> void ExchangeSort(int count, Less&& outOfOrder, Swap&& swap)
{
    // The step back compares the moved entry with its new predecessor: 30, 10, 20 becomes 10, 30,
    // 20, then 10, 20, 30. The predicate must be strict, because two equal entries that counted as
    // out of order would be exchanged forever.
    int i = 0;
    while (i + 1 < count)
    {
        if (outOfOrder(i))
        {
            swap(i);
            if (i > 0)
                --i;
        }
        else
            ++i;
    }
}

int LimitKeyCount(int count)
{
    return count < 0 ? 0 : (count > Gradient::kMaxKeys ? Gradient::kMaxKeys : count);
}

} // namespace

void Gradient::SetColorKeys(const GradientColourStop* stops, int count)
{
    const int n = LimitKeyCount(count);
    for (int i = 0; i < n; ++i)
    {
        keys[i].r = uint8_t(FloatToByte(stops[i].color.r));
        keys[i].g = uint8_t(FloatToByte(stops[i].color.g));
        keys[i].b = uint8_t(FloatToByte(stops[i].color.b));
        colorTimes[i] = FloatToUnorm16(stops[i].time);
    }
    colorKeyCount = uint8_t(n);
    // Only red, green and blue travel with the colour times; moving whole keys would separate the
    // alphas from their alphaTimes.
    ExchangeSort(
        n, [this](int i) { return colorTimes[i] > colorTimes[i + 1]; },
        [this](int i)
        {
            std::swap(keys[i].r, keys[i + 1].r);
            std::swap(keys[i].g, keys[i + 1].g);
            std::swap(keys[i].b, keys[i + 1].b);
            std::swap(colorTimes[i], colorTimes[i + 1]);
        });
    // Must follow the store of the count, which it reads. With no stops, keys[0] still has its
    // former colour, and that colour then fills the range.
    EnsureTwoColorKeys();
}

void Gradient::SetAlphaKeys(const GradientAlphaStop* stops, int count)
{
    const int n = LimitKeyCount(count);
    for (int i = 0; i < n; ++i)
    {
        keys[i].a = uint8_t(FloatToByte(stops[i].alpha));
        alphaTimes[i] = FloatToUnorm16(stops[i].time);
    }
    alphaKeyCount = uint8_t(n);
    ExchangeSort(
        n, [this](int i) { return alphaTimes[i] > alphaTimes[i + 1]; },
        [this](int i)
        {
            std::swap(keys[i].a, keys[i + 1].a);
            std::swap(alphaTimes[i], alphaTimes[i + 1]);
        });
    EnsureTwoAlphaKeys();
}

void Gradient::SetKeys(const GradientColourStop* colorStops, int colorCount, const GradientAlphaStop* alphaStops,
                       int alphaCount)
{
    SetColorKeys(colorStops, colorCount);
    SetAlphaKeys(alphaStops, alphaCount);
}

void Gradient::EnsureTwoColorKeys()
{
    if (colorKeyCount >= 2)
        return;
    // SamplePass answers white for fewer than two keys, so a lone key is stretched over the whole
    // range. Its own time is dropped: one key at 0.3 becomes equal keys at 0 and 1.
    colorKeyCount = 2;
    keys[1].r = keys[0].r;
    keys[1].g = keys[0].g;
    keys[1].b = keys[0].b;
    colorTimes[0] = 0;
    colorTimes[1] = 65535;
}

void Gradient::EnsureTwoAlphaKeys()
{
    if (alphaKeyCount >= 2)
        return;
    alphaKeyCount = 2;
    keys[1].a = keys[0].a;
    alphaTimes[0] = 0;
    alphaTimes[1] = 65535;
}

void Gradient::BuildSampleTable(GradientSampleTable& table) const
{
    constexpr int kMax = GradientSampleTable::kMaxEntries;
    float* times = table.times;
    // The stored counts are bytes and can exceed eight; limiting them keeps the reads inside the
    // key arrays and the merged list within its sixteen entries.
    const int colorCount = LimitKeyCount(colorKeyCount);
    const int alphaCount = LimitKeyCount(alphaKeyCount);
    int n = 0;
    for (int i = 0; i < colorCount; ++i)
        times[n++] = colorTimes[i] / 65535.0f;
    for (int i = 0; i < alphaCount; ++i)
        times[n++] = alphaTimes[i] / 65535.0f;

    // Exact duplicates go: each is overwritten by the last time of the list.
    for (int i = 0; i < n; ++i)
    {
        int j = i + 1;
        while (j < n)
        {
            // Equal 16-bit times divide to identical floats, so exact comparison finds them. j
            // stays put after a replacement because the entry moved in has not been tested yet.
            if (times[j] == times[i])
                times[j] = times[--n];
            else
                ++j;
        }
    }
    // A stepped gradient changes at its keys: sampling just before each key
    // gives the colour that holds up to it.
    if (mode == int32_t(GradientMode::Stepped))
        for (int i = 0; i < n; ++i)
            times[i] -= 1.0f / 65535.0f;
    // Sorting has to wait until here, since removing duplicates disturbs the order.
    ExchangeSort(
        n, [times](int i) { return times[i] > times[i + 1]; }, [times](int i) { std::swap(times[i], times[i + 1]); });

    // Eight colour and eight alpha times with none in common fill the table, so the closing 1.0
    // replaces the greatest time instead of being appended.
    if (n == kMax)
        times[kMax - 1] = 1.0f;
    else
        times[n++] = 1.0f;
    // Rounds up to whole groups of four for the samplers: 5 becomes 8, and 16 stays 16, so the
    // padding never leaves the arrays.
    const int padded = (n + 3) & ~3;
    for (int i = n; i < padded; ++i)
        times[i] = 1.0f;

    for (int k = 0; k < padded; k += 4)
    {
        if (mode == int32_t(GradientMode::Blend))
            Sample(*this, times + k, table.colors + k);
        else
            SampleStepped(*this, times + k, table.colors + k);
    }
    table.count = n;
    // Runs over the valid times only; entries for the padding are not written.
    for (int j = 1; j < n; ++j)
        table.inverseLengths[j] = 1.0f / (times[j] - times[j - 1]);
}
