/*
 * Tests how a clip's curves are sampled at a time: streamed cubic keys, evenly spaced dense frames
 * and constants, written to one value buffer in that order. The fixture encodes a small block list
 * into stream words and builds a CurveData from it, then compares sampled values with a slow
 * reference computed from the same list. The stream cache keeps its position between samples, so
 * the order of sample times within a test matters. Other tests feed damaged streams and oversized
 * counts, and check what is allocated, logged and released.
 */
#include "animation/pose/ClipSampling.h"
#include "PoseTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace
{

// One cubic segment for a curve. With u as the time since the block's start, the value is ((a*u +
// b)*u + c)*u + d, so d is the value exactly at the block's time.
struct Key
{
    uint32_t curve;
    float a, b, c, d;
};
// Keys that take effect together at one time. A curve the block doesn't name keeps its earlier
// key, still measured from that earlier block's time.
struct Block
{
    float time;
    std::vector<Key> keys;
};

uint32_t FloatWord(float f)
{
    // memcpy takes the float's bits unchanged; a cast to uint32_t would convert the number
    // instead, and reading through a cast pointer would break the aliasing rules.
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Encodes each block as its time, its key count and then five words per key: the curve index and
// four coefficients. A block with n keys thus takes 2 + 5n words, the figure behind the cursor and
// size checks below.
std::vector<uint32_t> StreamWords(const std::vector<Block>& blocks)
{
    std::vector<uint32_t> words;
    for (const Block& block : blocks)
    {
        words.push_back(FloatWord(block.time));
        words.push_back(uint32_t(block.keys.size()));
        for (const Key& k : block.keys)
            for (uint32_t w : {k.curve, FloatWord(k.a), FloatWord(k.b), FloatWord(k.c), FloatWord(k.d)})
                words.push_back(w);
    }
    return words;
}

// The streamed value by brute force: the last block not later than t that names the curve.
double StreamReference(const std::vector<Block>& blocks, uint32_t curve, float t)
{
    double value = 0.0;
    for (const Block& block : blocks)
    {
        // Stopping here relies on blocks sorted by time. A block exactly at t still counts, and of
        // two blocks with equal times the later one wins for a curve both name.
        if (block.time > t)
            break;
        for (const Key& k : block.keys)
            if (k.curve == curve)
            {
                // Double precision keeps the reference's own rounding well below the tolerances.
                // For curve 0 at 1.125 the key from 0.5 applies: u = 0.625, so -0.625^3 + 3 =
                // 2.7559.
                const double u = double(t) - double(block.time);
                value = ((double(k.a) * u + k.b) * u + k.c) * u + k.d;
            }
    }
    return value;
}

// 5 streamed curves (one group of four and a tail), 3 dense curves of 4 frames at
// 8 frames per second from 1 s, 2 constants; all inside the animation window.
class ClipSamplingTest : public ::testing::Test
{
protected:
    // Makes a new CurveData in the allocator and points curves at it. It returns void because the
    // ASSERT macros need that. denseCurves may be at most 3, the width of a DenseRow.
    void Build(const std::vector<uint32_t>& words, uint32_t streamCurves, uint32_t denseCurves,
               uint32_t constantCount)
    {
        curves = new (allocator.Allocate(sizeof(CurveData), 4)) CurveData();
        ASSERT_TRUE(
            RelativeArrayRef<uint32_t>(curves->stream.words, &allocator).Resize(uint32_t(words.size())));
        std::copy(words.begin(), words.end(), curves->stream.words.begin());
        curves->stream.curveCount = streamCurves;
        curves->dense.curveCount = denseCurves;
        curves->dense.frameCount = denseCurves ? 4 : 0;
        // At 8 frames per second from 1 s the frames fall at 1, 1.125, 1.25 and 1.375, all exact
        // in binary floating point, so tests can hit a frame precisely.
        curves->dense.sampleRate = 8;
        curves->dense.beginTime = 1;
        ASSERT_TRUE(RelativeArrayRef<float>(curves->dense.samples, &allocator).Resize(denseCurves * 4));
        // Samples are stored frame by frame: with 3 curves, sample 7 is frame 2, curve 1. With no
        // dense curves the loop doesn't run, so the division by denseCurves is never reached.
        for (uint32_t f = 0; f < 4 * denseCurves; ++f)
            curves->dense.samples[f] = DenseRow(f / denseCurves)[f % denseCurves];
        ASSERT_TRUE(RelativeArrayRef<float>(curves->constants, &allocator).Resize(constantCount));
        for (uint32_t i = 0; i < constantCount; ++i)
            curves->constants[i] = 100.0f + float(i);
    }
    void BuildDefault() { Build(StreamWords(blocks), 5, 3, 2); }

    // The third column is quadratic on purpose: halfway between frames 1 and 2, blending the rows
    // gives -2.5 while the curve itself would give -2.25, so the checks pin linear interpolation
    // between rows.
    static std::vector<float> DenseRow(uint32_t frame)
    {
        return {float(frame), 10.0f * float(frame) + 1.0f, -float(frame * frame)};
    }

    // Uses a new buffer for each call, so the cache is the only sampling state carried from one
    // call to the next. The values are copied out before the buffer is destroyed.
    std::vector<float> SampleAt(StreamCache& cache, float t)
    {
        ClipValueBuffer* buffer = ClipValueBuffer::CreateForClip(*curves, allocator);
        SampleClipCurves(*curves, t, cache, *buffer);
        std::vector<float> out(buffer->values, buffer->values + ClipData::CurveValueCount(*curves));
        ClipValueBuffer::Destroy(buffer, allocator);
        return out;
    }

    CountingBlobAllocator allocator;
    CurveData* curves = nullptr;
    // Holds 11 keys in 5 blocks, hence 5*2 + 11*5 = 65 words. Two blocks share the time 0.5 to
    // test ties, and the last, at 1e30, lies beyond the times sampled from this list.
    std::vector<Block> blocks = {
        {0.1f, {{0, 1, 2, 3, 4}, {1, 0, 0, 1, -1}, {2, 0.5f, 0, 0, 2}, {3, 0, 1, 0, 0}, {4, 1, 1, 1, 1}}},
        {0.25f, {{1, 0, 0, -2, 5}, {3, 1, 0, 0, 7}}},
        {0.5f, {{0, -1, 0, 0, 3}, {4, 0, 0, 0, 9}}},
        {0.5f, {{2, 0, 0, 4, 0}}},
        {1.0e30f, {{0, 0, 0, 0, 0}}},
    };
};

TEST_F(ClipSamplingTest, ValuesComeStreamedThenDenseThenConstant)
{
    BuildDefault();
    EXPECT_EQ(ClipData::CurveValueCount(*curves), 10u);
    StreamCache* cache = StreamCache::Create(*curves, allocator);
    ASSERT_NE(cache, nullptr);
    // (1.125 - 1) * 8 = 1, so the dense part must equal row 1, which is 1, 11, -1. Slots 0 to 4
    // are streamed, 5 to 7 dense, 8 and 9 constant.
    const float t = 1.125f; // dense frame 1
    const std::vector<float> out = SampleAt(*cache, t);
    for (uint32_t c = 0; c < 5; ++c)
        EXPECT_NEAR(out[c], StreamReference(blocks, c, t), 1e-4) << c;
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_NEAR(out[5 + c], DenseRow(1)[c], 1e-4) << c;
    EXPECT_EQ(out[8], 100.0f);
    EXPECT_EQ(out[9], 101.0f);
    StreamCache::Destroy(cache, allocator);
}

TEST_F(ClipSamplingTest, ClipWithoutCurvesWritesNothing)
{
    Build({}, 0, 0, 0);
    EXPECT_EQ(ClipData::CurveValueCount(*curves), 0u);
    StreamCache* cache = StreamCache::Create(*curves, allocator);
    float sentinel = 7.0f;
    // The buffer points at a single float, so a write to the first slot would change the sentinel.
    ClipValueBuffer buffer{&sentinel};
    SampleClipCurves(*curves, 0.5f, *cache, buffer);
    EXPECT_EQ(sentinel, 7.0f);
    StreamCache::Destroy(cache, allocator);
}

TEST_F(ClipSamplingTest, StreamCacheSeeksForwardAndRewinds)
{
    BuildDefault();
    StreamCache* cache = StreamCache::Create(*curves, allocator);
    StreamCache* fresh = StreamCache::Create(*curves, allocator);

    // Before the first block every entry is still zero.
    std::vector<float> before = SampleAt(*cache, 0.05f);
    for (uint32_t c = 0; c < 5; ++c)
        EXPECT_EQ(before[c], 0.0f);
    EXPECT_EQ(cache->cursor, 0u);

    // A block exactly at the requested time is consumed, both blocks at 0.5 are.
    SampleAt(*cache, 0.25f);
    // The cursor counts bytes: 27 words for the first block and 12 for the second make 39 words,
    // or 156 bytes.
    EXPECT_EQ(cache->cursor, (2 + 5 * 5 + 2 + 2 * 5) * 4u);
    const std::vector<float> first = SampleAt(*cache, 0.5f);
    const uint32_t cursor = cache->cursor;
    EXPECT_EQ(cursor, (2 + 5 * 5 + 2 + 2 * 5 + 2 + 2 * 5 + 2 + 5) * 4u);
    // Sampling the same time again must neither consume another block nor change a value.
    EXPECT_EQ(SampleAt(*cache, 0.5f), first);
    EXPECT_EQ(cache->cursor, cursor);
    EXPECT_EQ(cache->cachedTime, 0.5f);

    // Going back from 0.5 to 0.2 has to drop keys already taken. Curve 3 would otherwise keep its
    // key from 0.25, with value near 7, instead of (0.2 - 0.1)^2 = 0.01. A cache that never went
    // further must give exactly the same floats.
    const std::vector<float> rewound = SampleAt(*cache, 0.2f);
    EXPECT_EQ(rewound, SampleAt(*fresh, 0.2f));
    for (uint32_t c = 0; c < 5; ++c)
        EXPECT_NEAR(rewound[c], StreamReference(blocks, c, 0.2f), 1e-5) << c;
    StreamCache::Destroy(cache, allocator);
    StreamCache::Destroy(fresh, allocator);
}

// Counts 1 to 9 cover a tail alone, whole groups of four, and one or two groups followed by a
// tail.
TEST_F(ClipSamplingTest, EvaluateMatchesScalarReferenceForOneToNineCurves)
{
    // A fixed seed repeats the same coefficients on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coefficient(-3.0f, 3.0f);
    for (uint32_t n = 1; n <= 9; ++n)
    {
        std::vector<StreamKeyEntry> entries(n);
        for (StreamKeyEntry& e : entries)
            e = {coefficient(random), coefficient(random), coefficient(random), coefficient(random),
                 coefficient(random)};
        // This cache borrows the vector's storage, so it must not be passed to Destroy.
        StreamCache cache;
        cache.entries = entries.data();
        cache.entryCount = n;
        // The extra slot past n catches an evaluation that writes a full group of four where only
        // a tail remains.
        std::vector<float> out(n + 1, -99.0f);
        const float t = 0.75f;
        StreamCache::Evaluate(t, cache, out.data());
        for (uint32_t i = 0; i < n; ++i)
        {
            const double u = double(t) - entries[i].time;
            const double expected = ((entries[i].a * u + entries[i].b) * u + entries[i].c) * u + entries[i].d;
            // The tolerance grows with the value, since u can reach 3.75 and the cubic then runs
            // into the hundreds, where float rounding is coarser.
            EXPECT_NEAR(out[i], expected, 1e-3 * (1.0 + std::fabs(expected))) << n << " " << i;
        }
        EXPECT_EQ(out[n], -99.0f) << n;
    }
}

TEST_F(ClipSamplingTest, DenseFramesAndSampling)
{
    BuildDefault();
    const float frame = 0.125f;
    struct Case
    {
        float time;
        int32_t row0, row1;
        float fraction; // NaN: not checked
    };
    // Position is (time - 1) * 8. Slightly before the first frame, at -0.25, rows 0 and 1 are
    // extrapolated: the second curve gives 1 + 10 * -0.25 = -1.5. Further before, both rows are 0;
    // from the last frame on, both are 3. A NaN time falls to row 0.
    const Case cases[] = {
        {1.0f, 0, 1, 0.0f},
        {1.0f + 2 * frame, 2, 3, 0.0f},
        {1.0f + 1.5f * frame, 1, 2, 0.5f},
        {1.0f + 3 * frame, 3, 3, NAN},
        {50.0f, 3, 3, NAN},
        {1.0f - 0.25f * frame, 0, 1, -0.25f},
        {1.0f - 1.5f * frame, 0, 0, NAN},
        {-1.0e30f, 0, 0, NAN},
        {NAN, 0, 0, NAN},
    };
    for (const Case& c : cases)
    {
        const DenseFrames frames = DenseSamples::FindFrames(curves->dense, c.time);
        EXPECT_EQ(frames.row0, c.row0) << c.time;
        EXPECT_EQ(frames.row1, c.row1) << c.time;
        if (!std::isnan(c.fraction))
        {
            EXPECT_NEAR(frames.fraction, c.fraction, 1e-4) << c.time;
        }
        float out[3];
        DenseSamples::Sample(curves->dense, c.time, out);
        // Each case with a NaN fraction has equal rows, where the fraction has no effect, so 0
        // replaces it and NaN never reaches the expected value.
        const float fraction = c.row0 == c.row1 ? 0.0f : c.fraction;
        for (uint32_t k = 0; k < 3; ++k)
        {
            const float a = DenseRow(uint32_t(c.row0))[k], b = DenseRow(uint32_t(c.row1))[k];
            EXPECT_NEAR(out[k], a + (b - a) * fraction, 1e-3) << c.time << " " << k;
        }
    }
    // Exactly frame k gives row k.
    for (uint32_t k = 0; k < 4; ++k)
    {
        float out[3];
        DenseSamples::Sample(curves->dense, 1.0f + float(k) / 8.0f, out);
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(out[c], DenseRow(k)[c], 1e-4) << k;
    }
}

TEST_F(ClipSamplingTest, DenseSamplesShorterThanTheirFramesGiveZeros)
{
    BuildDefault();
    curves->dense.frameCount = 40; // claims more rows than the 4 stored
    // Time 4 asks for frame (4 - 1) * 8 = 24, whose samples would start at index 72 of 12. The
    // nonzero start values show that zeros are written, not that the output is left alone.
    float out[3] = {5, 5, 5};
    DenseSamples::Sample(curves->dense, 4.0f, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
}

// Counts that a damaged clip carries size nothing: the cache and the value
// buffer are refused before any block is asked for.
TEST_F(ClipSamplingTest, CurveCountsPastTheStoredDataAllocateNothing)
{
    struct Case
    {
        uint32_t streamed, dense;
    };
    // The default clip stores 5 curves' keys in 65 words and 3 dense curves in 12 samples.
    for (const Case c : {Case{66, 3}, Case{0x40000000u, 3}, Case{5, 13}, Case{5, 0x3FFFFFF0u}, Case{0xFFFFFFFFu, 0xFFFFFFFFu}})
    {
        // Rebuilt for each case because the counts are overwritten below. The allocation count is
        // read only afterwards, so that building the clip isn't included.
        BuildDefault();
        ASSERT_EQ(curves->stream.words.count, 65u);
        curves->stream.curveCount = c.streamed;
        curves->dense.curveCount = c.dense;
        const int before = allocator.allocations;
        LogCapture log;
        EXPECT_FALSE(ClipCurveCountsFitStoredData(*curves, nullptr));
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        EXPECT_EQ(StreamCache::Create(*curves, allocator), nullptr) << c.streamed << " " << c.dense;
        EXPECT_EQ(ClipValueBuffer::CreateForClip(*curves, allocator), nullptr) << c.streamed << " " << c.dense;
        EXPECT_LE(allocator.allocations - before, 1) << "at most the cache record itself";
        if (allocator.allocations != before)
        {
            EXPECT_EQ(allocator.lastSize, uint32_t(sizeof(StreamCache)));
        }
    }
    // The counts the data can fill are sampled as before.
    BuildDefault();
    EXPECT_TRUE(ClipCurveCountsFitStoredData(*curves, nullptr));
}

TEST_F(ClipSamplingTest, CreationAndRelease)
{
    BuildDefault();
    StreamCache* cache = StreamCache::Create(*curves, allocator);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->entryCount, 5u);
    EXPECT_EQ(cache->constantCount, 2u);
    EXPECT_EQ(cache->cursor, 0u);
    EXPECT_LT(cache->cachedTime, blocks[0].time);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(cache->entries[i].time == 0 && cache->entries[i].a == 0 && cache->entries[i].d == 0);
    // The total of 12 values replaces the clip's own constant count: what remains after 3 dense
    // and 5 streamed curves is 4 constants.
    StreamCache* forClip = StreamCache::CreateForClip(*curves, 12, allocator);
    EXPECT_EQ(forClip->constantCount, 12u - 3u - 5u);
    const size_t live = allocator.live.size();
    StreamCache::Destroy(cache, allocator);
    StreamCache::Destroy(forClip, allocator);
    // Each cache gives back two allocations, its record and its entries, so two caches lower the
    // live count by 4.
    EXPECT_EQ(allocator.live.size(), live - 4);
    const int deallocations = allocator.deallocations;
    StreamCache::Destroy(nullptr, allocator);
    ClipValueBuffer::Destroy(nullptr, allocator);
    EXPECT_EQ(allocator.deallocations, deallocations);

    // A buffer for zero values is still a valid object, with a null values pointer, and must be
    // destroyed like any other.
    ClipValueBuffer* empty = ClipValueBuffer::Create(0, allocator);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->values, nullptr);
    ClipValueBuffer* buffer = ClipValueBuffer::Create(6, allocator);
    EXPECT_EQ(allocator.lastAlignment, 4u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(buffer->values[i], 0.0f);
    ClipValueBuffer::Destroy(empty, allocator);
    ClipValueBuffer::Destroy(buffer, allocator);
    EXPECT_EQ(allocator.live.size(), live - 4);
    EXPECT_EQ(allocator.unknownDeallocations, 0);
}

// A damaged stream would make the seek read past its words or write past the
// cache's entries: it is refused once, logged, and its curves stay 0.
TEST_F(ClipSamplingTest, DamagedStreamsLeaveStreamedCurvesZero)
{
    // A key needs five words and a header two. The second stream promises 15 key words but has 5;
    // the last would need 5000000000, more than 32 bits can count. Each stream has at least 2
    // words, so the count of 2 curves alone doesn't make Create return null.
    const std::vector<std::vector<uint32_t>> damaged = {
        {FloatWord(0.0f), 0, FloatWord(1.0f), 1}, // a block without keys
        {FloatWord(0.0f), 3, 0, FloatWord(1), FloatWord(1), FloatWord(1), FloatWord(1)}, // keys past the end
        {FloatWord(0.0f), 1, 9, FloatWord(1), FloatWord(1), FloatWord(1), FloatWord(1)}, // curve 9 of 2
        {FloatWord(0.0f), 1, 0, FloatWord(1), FloatWord(1), FloatWord(1), FloatWord(1),
         FloatWord(0.5f)}, // torn header
        {FloatWord(0.0f), 1000000000u},
    };
    for (const std::vector<uint32_t>& words : damaged)
    {
        LogCapture log;
        Build(words, 2, 0, 0);
        StreamCache* cache = StreamCache::Create(*curves, allocator);
        ASSERT_NE(cache, nullptr);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        // The whole stream is refused, not just its damaged end: in the torn header case the first
        // block is intact and would give curve 0 the value 125 + 25 + 5 + 1 = 156.
        const std::vector<float> out = SampleAt(*cache, 5.0f);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[1], 0.0f);
        // An earlier time makes the cache go back, which must not log the damage a second time.
        SampleAt(*cache, 1.0f);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        StreamCache::Destroy(cache, allocator);
    }

    // A sound stream without its closing block stops at the end of its words.
    LogCapture log;
    Build(StreamWords({{0.0f, {{0, 0, 0, 1, 2}}}, {1.0f, {{1, 0, 0, 0, 3}}}}), 2, 0, 0);
    StreamCache* cache = StreamCache::Create(*curves, allocator);
    EXPECT_TRUE(LogCapture::Records().empty());
    const std::vector<float> out = SampleAt(*cache, 4.0f);
    // Curve 0 still runs from its key at 0, so 1 * 4 + 2 = 6, while curve 1 holds the constant 3.
    // The cursor ends after all 14 words, at byte 56.
    EXPECT_NEAR(out[0], 6.0f, 1e-5);
    EXPECT_EQ(out[1], 3.0f);
    EXPECT_EQ(cache->cursor, uint32_t(curves->stream.words.count * 4));
    StreamCache::Destroy(cache, allocator);
}

} // namespace
