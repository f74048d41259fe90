/*
 * Runs batches of probe queries against a tiny two-probe octree and compares the blended
 * coefficients with values that encode probe, channel and coefficient. A dirty query first gets
 * its weight list from the octree and is then marked clean; a clean one is evaluated with the list
 * it already has, which lets tests write lists by hand. The other tests cover how a batch stops at
 * a bad query, and how timing, profile scopes and the float control word behave. Counter sources
 * and profile hooks are global, so a test that sets them also clears them.
 */
#include "KernelReports.h"

#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/KernelProfiling.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/ProbeQueries.h"
#include "lighting/runtime/base/LightingThread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A root-only octree over the unit cube: corners with x high are probe 1,
// the others probe 0. Probe p's channel c holds coefficients 10 p + c + k / 4.
struct QueryScene
{
    std::vector<uint8_t> octree = std::vector<uint8_t>(20 + 32, 0);
    std::vector<float> sh;
    ProbeSetCore core;
    ProbeSetInstance set;
    std::vector<ProbeInterpolationEntry> weights = std::vector<ProbeInterpolationEntry>(16);
    // Query q writes its three channels to out[2 q] and its extras to the first row of out[2 q +
    // 1].
    float out[4][3][4] = {};
    // The queries point into out and weights, and set points at core, so a scene must stay where
    // it was built; a copy would still point into the first one.
    ProbeQuery queries[2] = {};
    ProbeQueryRequest request{};

    QueryScene()
    {
        for (uint32_t c = 0; c < 8; ++c)
        {
            const uint32_t probe = c & 1;
            std::memcpy(octree.data() + 20 + 4 * c, &probe, 4);
        }
        // Values run by probe, then channel, then coefficient, so each one names its place: 11.5
        // is probe 1, channel 1, coefficient 2.
        for (uint32_t p = 0; p < 2; ++p)
            for (uint32_t c = 0; c < 3; ++c)
                for (uint32_t k = 0; k < 4; ++k)
                    sh.push_back(10.0f * p + c + k / 4.0f);
        core.probeCount = 2;
        core.axes[0][0] = core.axes[1][1] = core.axes[2][2] = 1.0f;
        core.compressedData.data = octree.data();
        core.compressedData.byteSize = int32_t(octree.size());
        core.compressedData.blockType = 17;
        set.probeSet = &core;
        set.coefficientCount = 4;
        set.shValues = sh.data();
        UpdateProbeSetBounds(set);
        for (int q = 0; q < 2; ++q)
        {
            ProbeQuery& query = queries[q];
            const float x = q == 0 ? 0.25f : 0.5f;
            const float point[4] = {x, 0.5f, 0.5f, 1.0f};
            std::memcpy(query.point, point, sizeof(point));
            query.red = out[2 * q][0];
            query.green = out[2 * q][1];
            query.blue = out[2 * q][2];
            query.extra = out[2 * q + 1][0];
            query.weights = weights.data() + 8 * q;
            query.format = probe_queries::kFormatFloat;
            query.weightCapacity = 8;
            query.coefficientCount = 4;
            query.extraCount = 2;
            query.dirty = 1;
        }
        // Clears nothing: the fill makes the zeros expected in the extras provable as written.
        std::memset(out, 0xEE, sizeof(out));
        request.probeSets = &set;
        request.probeSetCount = 1;
        request.queries = queries;
        request.queryCount = 2;
    }
    ~QueryScene() { core.compressedData.data = nullptr; }
};

uint64_t g_QueryClock = 0;
// Moves on by 1500 ticks per reading, so two successive readings differ by 1500 whatever the
// start. At a million ticks a second that is 1500 microseconds.
uint64_t QueryCounter()
{
    const uint64_t now = g_QueryClock;
    g_QueryClock += 1500;
    return now;
}
uint64_t QueryFrequency()
{
    return 1000000;
}

using ProbeQueriesTest = KernelReports;
} // namespace

TEST_F(ProbeQueriesTest, QueriesBlendTheirProbesCoefficientsPerChannel)
{
    QueryScene scene;
    g_QueryClock = 0;
    SetPerformanceCounterSource(QueryCounter, QueryFrequency);
    // Neither a time the fake clock can give nor the -1 that marks an overflow, so a time left
    // unwritten shows.
    int32_t time = -2;
    ASSERT_TRUE(EvaluateProbeQueries(&scene.request, &time));
    SetPerformanceCounterSource(nullptr, nullptr);
    EXPECT_EQ(time, 1500);
    // x = 0.25: probe 0 weighs 0.75, probe 1 0.25.
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_NEAR(scene.out[0][c][k], c + k / 4.0f + 2.5f, 1e-5f) << c << k;
    // Query 1 sits at x = 0.5, so red's first coefficient is 0.5 x 0 + 0.5 x 10.
    EXPECT_NEAR(scene.out[2][0][0], 5.0f, 1e-5f);
    EXPECT_EQ(scene.out[1][0][0], 0.0f);
    EXPECT_EQ(scene.out[1][0][1], 0.0f);
    EXPECT_EQ(scene.queries[0].dirty, 0);
    // The eight corners merge by probe: at x = 0.25 the four low ones weigh 0.75 x 0.5 x 0.5 =
    // 0.1875 each and add up to 0.75.
    EXPECT_EQ(scene.queries[0].weightCount, 2);

    // A clean query keeps its weights; half outputs carry the same values.
    scene.weights[0] = {0, 1, 1.0f};
    // The list now names probe 1 alone. Since the query is clean, red must start at 10; a
    // recomputed list would bring back 2.5.
    scene.queries[0].weightCount = 1;
    scene.queries[0].format = probe_queries::kFormatHalf;
    uint16_t halves[4] = {};
    scene.queries[0].red = halves;
    // Leaves query 1 out. Green and blue of query 0 still point at float rows, which are large
    // enough for four halves.
    scene.request.queryCount = 1;
    ASSERT_TRUE(EvaluateProbeQueries(&scene.request, nullptr));
    float decoded[4];
    DecodeHalfEntries(halves, decoded, 1);
    EXPECT_EQ(decoded[0], 10.0f);
    EXPECT_EQ(decoded[3], 10.75f);
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(ProbeQueriesTest, ABadQueryStopsTheBatch)
{
    QueryScene scene;
    scene.queries[0].format = 2;
    EXPECT_FALSE(EvaluateProbeQueries(&scene.request, nullptr));
    EXPECT_EQ(ErrorCount(), 1);
    // Still dirty, so the batch ended at query 0 without reaching this one.
    EXPECT_EQ(scene.queries[1].dirty, 1);

    QueryScene noWeights;
    noWeights.queries[1].weights = nullptr;
    // Restarts the error count, so the next check sees the reports of one call.
    Kinds().clear();
    EXPECT_FALSE(EvaluateProbeQueries(&noWeights.request, nullptr));
    EXPECT_EQ(ErrorCount(), 1);
    // Query 0 was finished before query 1 failed: queries are checked as their turn comes, and a
    // failed batch keeps the work already done.
    EXPECT_EQ(noWeights.queries[0].dirty, 0);

    Kinds().clear();
    EXPECT_FALSE(EvaluateProbeQueries(nullptr, nullptr));
    QueryScene badSet;
    badSet.set.probeSet = nullptr;
    EXPECT_FALSE(EvaluateProbeQueries(&badSet.request, nullptr));
    EXPECT_EQ(ErrorCount(), 2);
    // Neither sets nor a finder: nothing to do.
    QueryScene empty;
    empty.request.probeSets = nullptr;
    EXPECT_TRUE(EvaluateProbeQueries(&empty.request, nullptr));
    // The call succeeds without touching the query, which stays dirty for a later batch.
    EXPECT_EQ(empty.queries[0].dirty, 1);
}

TEST_F(ProbeQueriesTest, FloatAndPackedProbeSetsBlendInOneList)
{
    QueryScene scene;
    // Set 1 holds packed coefficients only: bytes of 255 decode to 2 with a range of 2.
    std::vector<uint8_t> packed(2 * 3 * 4, 255);
    ProbeSetInstance sets[2] = {scene.set, scene.set};
    // With the float store gone, this set's coefficients can come only from the bytes.
    sets[1].shValues = nullptr;
    sets[1].packedValues = packed.data();
    sets[1].decodeRange = 2.0f;
    scene.request.probeSets = sets;
    scene.request.probeSetCount = 2;
    scene.request.queryCount = 1;
    // Marked clean so that the handwritten list below is used as it stands.
    scene.queries[0].dirty = 0;
    scene.queries[0].weightCount = 3;
    scene.weights[0] = {0, 1, 0.25f};
    scene.weights[1] = {1, 0, 0.5f};
    // Repeats the first entry on purpose, after one from the other set. Both count, so set 0's
    // probe 1 weighs 0.5 in all, and coefficient 0 of red becomes 0.5 x 10 + 0.5 x 2 = 6.
    scene.weights[2] = {0, 1, 0.25f};
    ASSERT_TRUE(EvaluateProbeQueries(&scene.request, nullptr));
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_NEAR(scene.out[0][c][k], 0.5f * (10.0f + c + k / 4.0f) + 0.5f * 2.0f, 1e-5f) << c << k;
    EXPECT_EQ(ErrorCount(), 0);
}

namespace
{
int g_QueryScopesOpened = 0, g_QueryScopesClosed = 0;
void* OpenQueryScope(const char*)
{
    // Counts openings and hands back a non-null token, so an open scope can be told from none.
    ++g_QueryScopesOpened;
    return &g_QueryScopesOpened;
}
void CloseQueryScope(void*)
{
    ++g_QueryScopesClosed;
}
// 3000 ticks of a second each between two readings.
uint64_t g_SlowQueryClock = 0;
uint64_t SlowQueryCounter()
{
    const uint64_t now = g_SlowQueryClock;
    g_SlowQueryClock += 3000;
    return now;
}
uint64_t SlowQueryFrequency()
{
    return 1;
}
} // namespace

TEST_F(ProbeQueriesTest, TheProfileScopeClosesAndTheTimeSaturatesWhateverTheBatchDoes)
{
    g_KernelProfileBegin = OpenQueryScope;
    g_KernelProfileEnd = CloseQueryScope;
    g_QueryScopesOpened = g_QueryScopesClosed = 0;
    const uint16_t before = ReadX87ControlWord();
    QueryScene failing;
    // Query 0 is valid, so the failure comes in the middle of the batch, with the scope open and
    // the float state already changed.
    failing.queries[1].format = 7;
    EXPECT_FALSE(EvaluateProbeQueries(&failing.request, nullptr));
    EXPECT_EQ(g_QueryScopesOpened, 1);
    EXPECT_EQ(g_QueryScopesClosed, 1);
    EXPECT_EQ(ReadX87ControlWord(), before);
    EXPECT_EQ(ErrorCount(), 1);

    // 3000 seconds in microseconds exceed the time's range.
    QueryScene slow;
    SetPerformanceCounterSource(SlowQueryCounter, SlowQueryFrequency);
    int32_t time = 0;
    EXPECT_TRUE(EvaluateProbeQueries(&slow.request, &time));
    SetPerformanceCounterSource(nullptr, nullptr);
    // The hooks are cleared before the last checks, so later tests do not call into these
    // counters.
    g_KernelProfileBegin = nullptr;
    g_KernelProfileEnd = nullptr;
    // 3000 seconds are 3,000,000,000 microseconds, above the 2,147,483,647 an int32_t holds; the
    // result is -1 instead of a wrapped value.
    EXPECT_EQ(time, -1);
    EXPECT_EQ(g_QueryScopesClosed, 2);
}
