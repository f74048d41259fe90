/*
 * Turns a clip's stored curves into one array of floats for a clip time, in the order streamed,
 * dense, constant. A StreamCache remembers the cubic piece each streamed curve has reached, so
 * sampling forward reads only new key blocks, while an earlier time starts again from the first.
 * Dense curves keep no state and are interpolated between two stored rows. Init checks the key
 * stream once and the seek relies on that, so a cache must stay with the curve data it was made
 * from.
 */
#include "animation/pose/ClipSampling.h"

#include "animation/pose/KernelConstants.h"
#include "core/log/LogMessage.h"
#include "object/types/SceneObject.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <emmintrin.h>

namespace
{
// A block is a time and a key count, then that many keys, each a curve index and the coefficients
// a to d. A block with 2 keys takes 2 + 2 x 5 = 12 words.
constexpr uint32_t kBlockHeaderWords = 2;
constexpr uint32_t kKeyWords = 5;

float WordAsFloat(uint32_t word)
{
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}
} // namespace

namespace
{
bool CountsFit(const CurveData& curves)
{
    // A null array counts as holding nothing, so it passes only with a curve count of 0.
    const uint32_t words = curves.stream.words.begin() ? curves.stream.words.count : 0;
    const uint32_t samples = curves.dense.samples.begin() ? curves.dense.samples.count : 0;
    return curves.stream.curveCount <= words && curves.dense.curveCount <= samples;
}
} // namespace

bool ClipCurveCountsFitStoredData(const CurveData& curves, const SceneObject* clip)
{
    if (CountsFit(curves))
        return true;
    const char* name = clip ? clip->GetName() : nullptr;
    char message[384];
    std::snprintf(message, sizeof(message),
                  "The clip '%s' names more curves (%u streamed, %u dense) than its stored data holds (%u stream "
                  "words, %u dense samples); it is not sampled",
                  name ? name : "", curves.stream.curveCount, curves.dense.curveCount,
                  curves.stream.words.begin() ? curves.stream.words.count : 0u,
                  curves.dense.samples.begin() ? curves.dense.samples.count : 0u);
    LogMessage(message, 0, __FILE__, __LINE__, 1, clip);
    return false;
}

bool IsSampleStreamSound(const SampleStream& stream)
{
    const uint32_t* words = stream.words.begin();
    const uint32_t count = words ? stream.words.count : 0;
    uint32_t at = 0;
    while (at < count)
    {
        if (count - at < kBlockHeaderWords)
            return false;
        const uint32_t keys = words[at + 1];
        const uint32_t left = count - at - kBlockHeaderWords;
        // Dividing avoids the overflow that keys x 5 could have with a huge key count. With 10
        // words left, 2 keys pass and 3 do not.
        if (keys == 0 || keys > left / kKeyWords)
            return false;
        const uint32_t* key = words + at + kBlockHeaderWords;
        // Seek indexes the entries with key[0] unchecked, so its range has to be proved here.
        for (uint32_t k = 0; k < keys; ++k, key += kKeyWords)
            if (key[0] >= stream.curveCount)
                return false;
        at += kBlockHeaderWords + keys * kKeyWords;
    }
    return true;
}

void StreamCache::Seek(float time, const uint32_t* words, StreamCache& cache)
{
    uint32_t cursor = cache.cursor;
    const uint32_t end = cache.streamEnd;
    StreamKeyEntry* entries = cache.entries;
    // The cursor and the end count bytes while the stream is indexed in words, hence the division
    // by 4 below and the factor 4 on each advance.
    while (cursor < end && end - cursor >= kBlockHeaderWords * 4)
    {
        const uint32_t* block = words + cursor / 4;
        const float blockTime = WordAsFloat(block[0]);
        // Blocks have to lie in ascending time, since the seek stops at the first later one. The
        // negated test also stops at a time that is not a number.
        if (!(blockTime <= time))
            break;
        const uint32_t keys = block[1];
        const uint32_t* key = block + kBlockHeaderWords;
        for (uint32_t k = 0; k < keys; ++k, key += kKeyWords)
        {
            StreamKeyEntry& entry = entries[key[0]];
            entry.time = blockTime;
            entry.a = WordAsFloat(key[1]);
            entry.b = WordAsFloat(key[2]);
            entry.c = WordAsFloat(key[3]);
            entry.d = WordAsFloat(key[4]);
        }
        cursor += (kBlockHeaderWords + keys * kKeyWords) * 4;
    }
    cache.cursor = cursor;
    cache.cachedTime = time;
}

void EvaluateCubicKeys4(float time, const StreamKeyEntry* keys, float* out)
{
    // Rows time, a, b, c of the four entries, transposed into columns; d gathered.
    __m128 t = _mm_loadu_ps(&keys[0].time);
    __m128 a = _mm_loadu_ps(&keys[1].time);
    __m128 b = _mm_loadu_ps(&keys[2].time);
    __m128 c = _mm_loadu_ps(&keys[3].time);
    // An entry is five floats, so a four-float load takes time to c and leaves d behind. After the
    // transpose t holds the four times, and a, b and c the four coefficients of their kind.
    _MM_TRANSPOSE4_PS(t, a, b, c);
    const __m128 d = _mm_set_ps(keys[3].d, keys[2].d, keys[1].d, keys[0].d);
    const __m128 u = _mm_sub_ps(_mm_set1_ps(time), t);
    __m128 v = _mm_add_ps(_mm_mul_ps(a, u), b);
    v = _mm_add_ps(_mm_mul_ps(v, u), c);
    v = _mm_add_ps(_mm_mul_ps(v, u), d);
    _mm_storeu_ps(out, v);
}

void StreamCache::Evaluate(float time, const StreamCache& cache, float* out)
{
    const StreamKeyEntry* entries = cache.entries;
    const uint32_t count = cache.entryCount;
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
        EvaluateCubicKeys4(time, entries + i, out + i);
    // The last one to three entries use the same formula. A piece with time 1, a = b = 0, c = 2
    // and d = 3 gives 2 x 0.5 + 3 = 4 at time 1.5.
    for (; i < count; ++i)
    {
        const StreamKeyEntry& e = entries[i];
        const float u = time - e.time;
        out[i] = ((e.a * u + e.b) * u + e.c) * u + e.d;
    }
}

void StreamCache::Sample(const CurveData& curves, StreamCache& cache, float time, float* out)
{
    if (time != cache.cachedTime)
    {
        if (time < cache.cachedTime)
        {
            // An entry keeps only its current piece, so an earlier time replays the stream from
            // its start. Without the zeroing, a curve whose first key lies after the new time
            // would keep a later piece instead of giving 0.
            FillEntries(cache, StreamKeyEntry{});
            cache.cachedTime = kStreamTimeBeforeKeys;
            cache.cursor = 0;
        }
        Seek(time, curves.stream.words.begin(), cache);
    }
    Evaluate(time, cache, out);
}

void StreamCache::FillEntries(StreamCache& cache, const StreamKeyEntry& value)
{
    for (uint32_t i = 0; i < cache.entryCount; ++i)
        cache.entries[i] = value;
}

bool StreamCache::Init(const CurveData& curves, StreamCache& cache, BlobAllocator& allocator,
                       const SceneObject* context)
{
    const uint32_t count = curves.stream.curveCount;
    // Cleared before any early return: after a failure CreateCache frees only the record, which is
    // enough because no entries exist then.
    cache.entries = nullptr;
    cache.entryCount = 0;
    if (!CountsFit(curves))
        return false;
    if (count != 0)
    {
        // The size is worked out in 64 bits because Allocate is given 32: at 20 bytes an entry,
        // counts above 214748364 are refused instead of wrapping to a small block.
        void* block = uint64_t(count) * sizeof(StreamKeyEntry) <= UINT32_MAX
                          ? allocator.Allocate(uint32_t(count * sizeof(StreamKeyEntry)), 4)
                          : nullptr;
        if (!block)
            return false;
        cache.entries = static_cast<StreamKeyEntry*>(block);
        cache.entryCount = count;
        FillEntries(cache, StreamKeyEntry{});
    }
    cache.cachedTime = kStreamTimeBeforeKeys;
    cache.cursor = 0;
    cache.streamEnd = 0;
    // A damaged stream does not fail the call. With an end of 0 Seek reads no block and the
    // entries stay zero, while dense and constant curves still sample normally.
    if (IsSampleStreamSound(curves.stream))
        cache.streamEnd = curves.stream.words.begin() ? curves.stream.words.count * 4 : 0;
    else
        LogMessage("The clip's curve stream is damaged (a block without keys, past the end of the stream, or "
                   "naming a curve the stream does not have); its streamed curves are left at 0.",
                   0, __FILE__, __LINE__, 1, context);
    return true;
}

namespace
{
StreamCache* CreateCache(const CurveData& curves, uint32_t constantCount, BlobAllocator& allocator,
                         const SceneObject* context)
{
    void* block = allocator.Allocate(uint32_t(sizeof(StreamCache)), alignof(StreamCache));
    if (!block)
        return nullptr;
    StreamCache* cache = new (block) StreamCache();
    cache->constantCount = constantCount;
    if (!StreamCache::Init(curves, *cache, allocator, context))
    {
        allocator.Deallocate(cache);
        return nullptr;
    }
    return cache;
}
} // namespace

StreamCache* StreamCache::Create(const CurveData& curves, BlobAllocator& allocator,
                                 const SceneObject* context)
{
    return CreateCache(curves, curves.constants.count, allocator, context);
}

StreamCache* StreamCache::CreateForClip(const CurveData& curves, uint32_t totalCount,
                                        BlobAllocator& allocator, const SceneObject* context)
{
    // Added in 64 bits so the sum cannot wrap. A total of 10 with 3 dense and 4 streamed curves
    // leaves 3 constants; a total below 7 leaves 0, not a huge unsigned difference.
    const uint64_t curved = uint64_t(curves.dense.curveCount) + curves.stream.curveCount;
    const uint32_t constants = totalCount > curved ? uint32_t(totalCount - curved) : 0;
    return CreateCache(curves, constants, allocator, context);
}

void StreamCache::FreeEntries(StreamCache& cache, BlobAllocator& allocator)
{
    if (cache.entries)
        allocator.Deallocate(cache.entries);
    cache.entries = nullptr;
    cache.entryCount = 0;
}

void StreamCache::Destroy(StreamCache* cache, BlobAllocator& allocator)
{
    if (!cache)
        return;
    FreeEntries(*cache, allocator);
    allocator.Deallocate(cache);
}

ClipValueBuffer* ClipValueBuffer::Create(uint32_t n, BlobAllocator& allocator)
{
    void* block = allocator.Allocate(uint32_t(sizeof(ClipValueBuffer)), alignof(ClipValueBuffer));
    if (!block)
        return nullptr;
    ClipValueBuffer* buffer = new (block) ClipValueBuffer();
    // An empty buffer is a valid result with null values, unlike the null returned on failure.
    if (n == 0)
        return buffer;
    void* values = uint64_t(n) * 4 <= UINT32_MAX ? allocator.Allocate(n * 4, 4) : nullptr;
    if (!values)
    {
        allocator.Deallocate(buffer);
        return nullptr;
    }
    std::memset(values, 0, size_t(n) * 4);
    buffer->values = static_cast<float*>(values);
    return buffer;
}

ClipValueBuffer* ClipValueBuffer::CreateForClip(const CurveData& curves, BlobAllocator& allocator)
{
    if (!CountsFit(curves))
        return nullptr;
    return Create(ClipData::CurveValueCount(curves), allocator);
}

void ClipValueBuffer::Destroy(void* record, BlobAllocator& allocator)
{
    if (!record)
        return;
    void* array;
    // The record's type is unknown here, so its first pointer is copied out as bytes, before the
    // record holding it is freed.
    std::memcpy(&array, record, sizeof(array));
    if (array)
        allocator.Deallocate(array);
    allocator.Deallocate(record);
}

void LerpFloatArrays(const float* row0, float fraction, const float* row1, uint32_t count, float* out)
{
    const __m128 f = _mm_set1_ps(fraction);
    uint32_t k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const __m128 a = _mm_loadu_ps(row0 + k);
        const __m128 b = _mm_loadu_ps(row1 + k);
        _mm_storeu_ps(out + k, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), f)));
    }
    for (; k < count; ++k)
        out[k] = row0[k] + (row1[k] - row0[k]) * fraction;
}

void CopyConstantValues(const RelativeArray<float>& constants, uint32_t n, float* out)
{
    const float* values = constants.begin();
    const uint32_t available = values ? constants.count : 0;
    // Slots past the available constants are left as they were, which is 0 in a buffer fresh from
    // Create.
    const uint32_t count = n < available ? n : available;
    if (count)
        std::memcpy(out, values, size_t(count) * 4);
}

DenseFrames DenseSamples::FindFrames(const DenseSamples& dense, float time)
{
    float f = (time - dense.beginTime) * dense.sampleRate;
    // Far outside the frames both rows are clamped alike; the bounds keep the
    // conversion to an integer defined (and take a non-number to the first row).
    const float last = float(dense.frameCount);
    if (!(f >= -2.0f))
        f = -2.0f;
    if (f > last)
        f = last;
    // With 5 frames at rate 30 from time 0, time 0.05 gives f = 1.5, so rows 1 and 2 at fraction
    // 0.5.
    const int32_t whole = int32_t(f);
    DenseFrames frames;
    frames.fraction = f - float(whole);
    const int32_t top = dense.frameCount - 1;
    const auto clamp = [top](int32_t row) { return row < 0 ? 0 : row > top ? (top < 0 ? 0 : top) : row; };
    frames.row0 = clamp(whole);
    // From the last row on both indices land on it and the fraction has no effect: with 5 frames,
    // f = 4.5 gives row 4 twice.
    frames.row1 = clamp(whole + 1);
    return frames;
}

void DenseSamples::Sample(const DenseSamples& dense, float time, float* out)
{
    const uint32_t curves = dense.curveCount;
    const float* samples = dense.samples.begin();
    // The 64-bit product keeps large counts from wrapping past the test. Data too short for its
    // frames gives zeros rather than a read beyond the samples.
    if (dense.frameCount <= 0 || !samples || uint64_t(dense.frameCount) * curves > dense.samples.count)
    {
        std::memset(out, 0, size_t(curves) * 4);
        return;
    }
    const DenseFrames frames = FindFrames(dense, time);
    LerpFloatArrays(samples + size_t(frames.row0) * curves, frames.fraction,
                    samples + size_t(frames.row1) * curves, curves, out);
}

void SampleClipCurves(const CurveData& curves, float time, StreamCache& cache, ClipValueBuffer& buffer)
{
    float* out = buffer.values;
    const uint32_t streamed = curves.stream.curveCount;
    if (streamed != 0)
        StreamCache::Sample(curves, cache, time, out);
    // Each part starts where the one before ends: 4 streamed, 3 dense and 3 constant values fill 0
    // to 3, 4 to 6 and 7 to 9. The buffer needs room for both curve counts plus the cache's
    // constant count.
    out += streamed;
    if (curves.dense.curveCount != 0)
        DenseSamples::Sample(curves.dense, time, out);
    out += curves.dense.curveCount;
    CopyConstantValues(curves.constants, cache.constantCount, out);
}
