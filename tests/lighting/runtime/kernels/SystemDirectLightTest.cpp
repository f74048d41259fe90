/*
 * Runs SolveSystemDirectLight on small synthetic layouts and compares the written cells with
 * hand-worked or unculled results. GridPlan describes a row of cells, Harness turns a plan into a
 * layout block, fake system, output and work buffer, and its Solve runs one solve whose result
 * Values reads back. Output is often filled with 0xAB bytes first, so a written cell can be told
 * from one left alone. A Harness keeps its output hashes between solves, so order matters:
 * repeating the same inputs takes the skipping path. Error counts and timer ticks live in globals
 * that are reset before each use.
 */
#include "../../LightSceneFixtures.h"
#include "../../SystemLayoutWriter.h"
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingThread.h"
#include "lighting/runtime/kernels/SystemDirectLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace system_direct_light_test
{

using namespace light_scene_fixtures;
using namespace system_layout_writer;

// A row of n unit cells along x, each with its records; the records' sample
// directions (negated surface normals) random within 35 degrees of -z, so the
// surfaces face up.
LayoutPlan GridPlan(uint32_t n, std::mt19937& rng, int maxRecords = 6)
{
    LayoutPlan plan;
    plan.rootMax[0] = float(n);
    std::uniform_int_distribution<int> code(0, 255), records(1, maxRecords);
    std::uniform_real_distribution<float> tilt(-0.7f, 0.7f);
    for (uint32_t t = 0; t < n; ++t)
    {
        CellPlan cell;
        cell.min[0] = float(t);
        cell.max[0] = float(t + 1);
        // The bounds start inverted, low at 255 and high at 0, so the first record sets both. The
        // record count is drawn from 1 upwards, so there is a first record.
        uint8_t lo[4] = {255, 255, 255, 0}, hi[4] = {0, 0, 0, 0};
        const int count = records(rng);
        for (int r = 0; r < count; ++r)
        {
            RecordPlan record;
            for (int k = 0; k < 4; ++k)
            {
                record.x[k] = uint8_t(code(rng));
                record.y[k] = uint8_t(code(rng));
                record.z[k] = uint8_t(code(rng));
            }
            float n3[3] = {tilt(rng), tilt(rng), -1.0f};
            const float length = std::sqrt(n3[0] * n3[0] + n3[1] * n3[1] + 1.0f);
            for (float& c : n3)
                c /= length;
            EncodeNormal(n3, record.normal);
            for (int i = 0; i < 3; ++i)
            {
                lo[i] = std::min(lo[i], record.normal[i]);
                hi[i] = std::max(hi[i], record.normal[i]);
            }
            cell.records.push_back(record);
        }
        // Never a single normal by accident: widen by one code.
        for (int i = 0; i < 3; ++i)
        {
            // Codes 128 to 128 become 127 to 129, and at the ends of the byte 0 to 0 becomes 0 to
            // 1, so low stays below high. Equal bounds would mark the cell as having one normal,
            // and the solve then evaluates a single record for it.
            cell.normalMin[i] = uint8_t(std::max(int(lo[i]) - 1, 0));
            cell.normalMax[i] = uint8_t(std::min(int(hi[i]) + 1, 255));
        }
        plan.cells.push_back(cell);
    }
    return plan;
}

// One system, its output and work buffer; solves a light set into it.
struct Harness
{
    // data.layout points into this block and output is sized from the same plan, so they belong
    // together for as long as a solve can run.
    LayoutBlock layout;
    FakeSystemData data;
    OutputStorage output;
    std::vector<Quad> work;
    int32_t elapsed = -7;

    Harness(const LayoutPlan& plan, int32_t format = 0)
        : layout(WriteLayout(plan)), output(uint32_t(plan.cells.size()), format)
    {
        InstallFakeSystemHooks();
        data.layout = layout.data();
    }

    DirectLightingInput Input(const LightSet& set, const std::vector<const void*>& visibility,
                              const float* transform = nullptr)
    {
        // The result holds raw pointers into set, visibility and output, which must outlive the
        // solve. Instance data stays null.
        return DirectLightingInput{AsSystem(data), nullptr,       set.handles.data(), set.count(),
                                   output.buffer(), transform,   visibility.data()};
    }

    bool Solve(const LightSet& set, std::vector<const void*> visibility = {}, const float* transform = nullptr)
    {
        // The solve wants one entry per light even when no mask is used; a null entry leaves the
        // light seen by every record.
        if (visibility.empty())
            visibility.assign(set.count(), nullptr);
        const uint32_t size = DirectLightingWorkBufferSize(set.handles.data(), set.count());
        // size need not be a multiple of 16, so one more Quad covers the remainder: 40 bytes give
        // 40 / 16 + 1 = 3 Quads. The solve is still told the exact size.
        work.assign(size / 16 + 1, Quad{});
        return SolveSystemDirectLight(Input(set, visibility, transform), work.data(), size, elapsed);
    }

    std::vector<Quad> Values()
    {
        // Copies 16 bytes per element, which fits four floats. Format 1 uses 8 bytes per element,
        // so its test reads the buffer directly.
        std::vector<Quad> v(output.buffer()->elementCount);
        std::memcpy(v.data(), output.buffer()->Elements(), v.size() * 16);
        return v;
    }
    void Fill(unsigned char byte)
    {
        std::memset(output.buffer()->Elements(), byte, output.buffer()->elementCount * 16);
    }
};

int g_Errors = 0;
bool CountError(int32_t, int32_t, const char*)
{
    ++g_Errors;
    return true;
}

// Counts error reports for the length of its scope. The constructor resets the shared counter, so
// two instances must not be alive at once.
struct ErrorCounter
{
    ErrorCounter()
    {
        g_Errors = 0;
        RegisterReportHandler(CountError, uint32_t(ReportSeverity::Error));
    }
    ~ErrorCounter() { UnregisterReportHandler(CountError, uint32_t(ReportSeverity::Error)); }
};

// The allowance is absolute near zero and relative for large values: with tolerance 1e-5, an
// expected 0 allows 1e-5 and an expected 99 allows 1e-3. A failed ASSERT leaves only this helper;
// the calling test goes on.
void ExpectNear(const std::vector<Quad>& a, const std::vector<Quad>& b, double tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t t = 0; t < a.size(); ++t)
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(a[t].f[c], b[t].f[c], tolerance * (1.0 + std::fabs(b[t].f[c]))) << "cell " << t << " lane " << c;
}

TEST(SystemDirectLightTest, RefusesMissingInputsAndLayoutsThatDoNotFitTheOutput)
{
    std::mt19937 rng(1);
    Harness h(GridPlan(40, rng));
    LightSet set;
    set.Point(V(3, 0.5f, 0.5f), 2);
    std::vector<const void*> visibility(1, nullptr);
    const uint32_t size = DirectLightingWorkBufferSize(set.handles.data(), 1);
    // Known contents in the work buffer, the output and latestHash show whether a refused solve
    // touched any of them.
    h.work.assign(size / 16 + 2, Quad{{1, 2, 3, 4}});
    h.Fill(0xAB);
    h.output.buffer()->latestHash = 5;

    LayoutPlan shortPlan = GridPlan(39, rng);
    LayoutBlock shortLayout = WriteLayout(shortPlan);
    FakeSystemData shortData;
    shortData.layout = shortLayout.data();
    LayoutBlock badRanges = WriteLayout(GridPlan(40, rng));
    uint32_t rangesOffset;
    std::memcpy(&rangesOffset, badRanges.data() + SystemLightingLayoutOffsets::kCellRanges, 4);
    const int32_t swapped[2] = {3, 1};
    // Entries 10 and 11 become 3 and 1, so the range that starts at 3 would end at 1.
    std::memcpy(badRanges.data() + rangesOffset + 4 * 10, swapped, 8);
    FakeSystemData badRangeData;
    badRangeData.layout = badRanges.data();
    LayoutBlock notFromZero = WriteLayout(GridPlan(40, rng));
    std::memcpy(&rangesOffset, notFromZero.data() + SystemLightingLayoutOffsets::kCellRanges, 4);
    const int32_t one = 1;
    std::memcpy(notFromZero.data() + rangesOffset, &one, 4);
    FakeSystemData notFromZeroData;
    notFromZeroData.layout = notFromZero.data();
    FakeSystemData noLayout;

    struct Case
    {
        const char* what;
        DirectLightingInput input;
        uint32_t size;
    };
    const DirectLightingInput good = h.Input(set, visibility);
    // Copies the good input and changes one field, so each row of the table has a single reason to
    // be refused.
    auto with = [&](auto change) {
        DirectLightingInput input = good;
        change(input);
        return input;
    };
    const Case cases[] = {
        {"no system or instance", with([](auto& i) { i.system = nullptr; }), size},
        {"no lights", with([](auto& i) { i.lights = nullptr; }), size},
        {"no output", with([](auto& i) { i.output = nullptr; }), size},
        {"no visibility", with([](auto& i) { i.visibility = nullptr; }), size},
        {"no layout", with([&](auto& i) { i.system = AsSystem(noLayout); }), size},
        {"cell count differs", with([&](auto& i) { i.system = AsSystem(shortData); }), size},
        {"ranges decrease", with([&](auto& i) { i.system = AsSystem(badRangeData); }), size},
        {"ranges not from 0", with([&](auto& i) { i.system = AsSystem(notFromZeroData); }), size},
        {"work buffer too small", good, size - 1},
    };
    const std::vector<Quad> workBefore = h.work;
    for (const Case& c : cases)
    {
        ErrorCounter errors;
        int32_t elapsed = -7;
        EXPECT_FALSE(SolveSystemDirectLight(c.input, h.work.data(), c.size, elapsed)) << c.what;
        EXPECT_EQ(g_Errors, 1) << c.what;
        EXPECT_EQ(elapsed, -7) << c.what;
        EXPECT_EQ(h.output.buffer()->latestHash, 5u) << c.what;
        // Compares each cell with cell 0, and the bit check after the loop ties cell 0 to the
        // fill. 0xABABABAB is a finite float, about -1.2e-12, so equality works here, as it would
        // not for a NaN.
        for (uint32_t t = 0; t < 40; ++t)
            ASSERT_EQ(h.output.Element(t)[0], h.Values()[0].f[0]);
        EXPECT_EQ(std::memcmp(h.work.data(), workBefore.data(), workBefore.size() * 16), 0) << c.what;
    }
    uint32_t bits;
    std::memcpy(&bits, h.output.Element(0), 4);
    EXPECT_EQ(bits, 0xABABABABu);
    // The instance data alone passes the first check; a system solve then has no layout.
    ErrorCounter errors;
    // The address of i merely serves as a non-null value; the refusal has to come before anything
    // reads through it.
    const DirectLightingInput instanceOnly =
        with([](auto& i) { i.system = nullptr, i.instanceData = reinterpret_cast<const LightingInstanceData*>(&i); });
    int32_t elapsed = -7;
    EXPECT_FALSE(SolveSystemDirectLight(instanceOnly, h.work.data(), size, elapsed));
    EXPECT_EQ(g_Errors, 1);
}

// latestHash identifies the inputs of the last solve that ran. A solve with the same hash leaves
// the output alone and copies the hash to confirmedHash, so the steps below depend on state
// carried over in one Harness.
TEST(SystemDirectLightTest, AnUnchangedSolveIsSkippedAndConfirmed)
{
    std::mt19937 rng(2);
    Harness h(GridPlan(40, rng));
    // No surviving light: the point light is left out, the spot is far away.
    LightSet dark;
    dark.Point(V(3, 0.5f, 0.5f), 2);
    dark.Spot(V(500, 0, 0), V(1, 0, 0), 2, 1);
    h.Fill(0xAB);
    // The spot sits at x = 500 with range 2, far past the end of the row at 40. With nothing to
    // add, the solve still has to clear the output and store a hash.
    ASSERT_TRUE(h.Solve(dark, {kLightLeftOutOfSolve, nullptr}));
    EXPECT_EQ(h.output.buffer()->latestHash, 0xFFFFFFFFu);
    for (const Quad& q : h.Values())
        for (float f : q.f)
            ASSERT_EQ(f, 0.0f);
    h.Fill(0xAB);
    // 9 is a marker that changes only when a solve is skipped as unchanged, which tells the two
    // paths apart.
    h.output.buffer()->confirmedHash = 9;
    ASSERT_TRUE(h.Solve(dark, {kLightLeftOutOfSolve, nullptr}));
    EXPECT_EQ(h.output.buffer()->confirmedHash, 0xFFFFFFFFu);
    uint32_t bits;
    std::memcpy(&bits, h.output.Element(17), 4);
    EXPECT_EQ(bits, 0xABABABABu);

    // Lit twice by the same lights: the second solve writes nothing.
    LightSet lit;
    lit.Point(V(3, 0.5f, 2), 4);
    lit.Directional(V(0, 0, -1));
    h.output.buffer()->confirmedHash = 9;
    ASSERT_TRUE(h.Solve(lit));
    const uint32_t latest = h.output.buffer()->latestHash;
    EXPECT_NE(latest, 0xFFFFFFFFu);
    EXPECT_EQ(h.output.buffer()->confirmedHash, 9u);
    EXPECT_GT(h.Values()[3].f[0], 0.0f);
    h.Fill(0xAB);
    ASSERT_TRUE(h.Solve(lit));
    EXPECT_EQ(h.output.buffer()->confirmedHash, latest);
    std::memcpy(&bits, h.output.Element(3), 4);
    EXPECT_EQ(bits, 0xABABABABu);
    // A flagged light makes every solve run.
    lit.handles[0] = lit.handles[0];
    // The output still holds the 0xAB fill, a negative number, so a positive value afterwards
    // proves that the cell was written again.
    const_cast<RuntimeLight*>(lit.handles[0])->flags = 1;
    ASSERT_TRUE(h.Solve(lit));
    EXPECT_GT(h.Values()[3].f[0], 0.0f);
}

// A cell with several normals is evaluated in blocks of four records and averaged over its record
// count. A cell with equal normal bounds is evaluated once, at its first record, without
// averaging. Record numbers run on across cells, so cell 1 starts at record 5.
TEST(SystemDirectLightTest, DirectionalOnlyCellsShareBlocksOfFourRecords)
{
    // Cell 0: five records with different normals; cell 1: one normal, seven records.
    LayoutPlan plan;
    plan.rootMax[0] = 2;
    CellPlan five, single;
    five.max[0] = 1;
    const float normals[5][3] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, 0.6f, 0.8f}, {-0.6f, 0, 0.8f}, {0.8f, 0, 0.6f}};
    for (const auto& n : normals)
    {
        RecordPlan r;
        EncodeNormal(n, r.normal);
        five.records.push_back(r);
    }
    single.min[0] = 1;
    single.max[0] = 2;
    RecordPlan up;
    EncodeNormal(normals[1], up.normal);
    single.records.assign(7, up);
    std::memcpy(single.normalMin, up.normal, 4);
    std::memcpy(single.normalMax, up.normal, 4);
    // Cell 2: one normal and no records: nothing to evaluate (its first record
    // would be past the last one).
    CellPlan empty = single;
    empty.records.clear();
    empty.min[0] = 2;
    empty.max[0] = 3;
    plan.rootMax[0] = 3;
    plan.cells = {five, single, empty};
    Harness h(plan);
    // Nibbles of records 0 to 4 (cell 0): only record 0's is set, so a
    // block evaluated at index 0 lights all four lanes and record 4 alone
    // gets nothing; records 5 to 11 (cell 1) all set.
    const uint8_t bits[8] = {0x0F, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    LightSet set;
    set.Directional(V(0, 0, -1));
    ASSERT_TRUE(h.Solve(set, {bits}));
    const std::vector<Quad> v = h.Values();
    auto decoded = [](const RecordPlan& r) {
        double n[3];
        for (int i = 0; i < 3; ++i)
            n[i] = r.normal[i] * double(kNormalCodeScale[i]) + kNormalCodeOffset[i];
        return std::max(0.0, -n[2]);
    };
    // The direction lanes hold the stored (negated) normals: light travelling -z
    // meets them with -n_z, which is 0 for every normal pointing up.
    double blockSum = 0;
    for (int r = 0; r < 4; ++r)
        blockSum += decoded(five.records[size_t(r)]);
    // blockSum is 0 for these upward normals; the added 1e-3 keeps the tolerance at 1e-6 instead
    // of 0.
    EXPECT_NEAR(v[0].f[0], blockSum * (1.0 / 5.0), 1e-3 * (blockSum + 1e-3));
    EXPECT_EQ(v[1].f[0], float(decoded(up)));
    // Seen by every record (the shared mask), the empty cell still gets nothing.
    Harness shared(plan);
    ASSERT_TRUE(shared.Solve(set));
    const std::vector<Quad> sharedValues = shared.Values();
    for (float f : sharedValues[2].f)
        EXPECT_EQ(f, 0.0f);

    // Light travelling +z: every record lit.
    LightSet upward;
    upward.Directional(V(0, 0, 1));
    Harness lit(plan);
    ASSERT_TRUE(lit.Solve(upward, {bits}));
    const std::vector<Quad> w = lit.Values();
    auto cosine = [](const RecordPlan& r) {
        return std::max(0.0, r.normal[2] * double(kNormalCodeScale[2]) + kNormalCodeOffset[2]);
    };
    double litSum = 0;
    for (int r = 0; r < 4; ++r)
        litSum += cosine(five.records[size_t(r)]);
    // The nominal cosines of records 0 to 3 are 1, 0.8, 0.8 and 0.8, so the cell gets 3.4 / 5 =
    // 0.68. With record 4 lit too, its 0.6 would make it 4 / 5 = 0.8. The divisor stays 5 although
    // one record is masked.
    EXPECT_NEAR(w[0].f[0], litSum / 5.0, 1e-3 * litSum);
    // One evaluation of record 5, not divided: exactly its cosine.
    const float expected = std::max(0.0f, float(up.normal[2]) * kNormalCodeScale[2] + kNormalCodeOffset[2]);
    EXPECT_NEAR(w[1].f[0], expected, 1e-6f);
    EXPECT_EQ(w[1].f[0], w[1].f[1]);
}

// Cells are handled in groups of 32. The point light at x = 5 with range 3 reaches x = 2 to 8, so
// only the first group has a light; the 0xAB fill shows that the zeros elsewhere were really
// written.
TEST(SystemDirectLightTest, GroupsWithoutLightsAreWrittenAsZeroWithoutVisitingTheirCells)
{
    std::mt19937 rng(3);
    LayoutPlan plan = GridPlan(70, rng);
    // Cells of the third group (64 to 69) that a visit would turn into NaN.
    for (uint32_t t = 64; t < 70; ++t)
        plan.cells[t].min[1] = NAN;
    Harness h(plan);
    LightSet set;
    set.Point(V(5, 0.5f, 2.5f), 3);
    h.Fill(0xAB);
    ASSERT_TRUE(h.Solve(set));
    const std::vector<Quad> v = h.Values();
    EXPECT_GT(v[5].f[0], 0.0f);
    for (uint32_t t = 32; t < 70; ++t)
        for (float f : v[t].f)
            ASSERT_EQ(f, 0.0f) << t;
    ExpectNear(v, EvaluateUnculled(AsSystem(h.data), set.handles.data(), set.count(),
                                   std::vector<const void*>(1, nullptr).data()),
               1e-5);
}

// Format 0 stores four floats per cell, format 1 four half floats, and format 2 is accepted but
// writes nothing. The harnesses share one plan, so the halves must equal the converted floats bit
// for bit.
TEST(SystemDirectLightTest, OutputFormats)
{
    std::mt19937 rng(4);
    const LayoutPlan plan = GridPlan(10, rng);
    LightSet set;
    set.Point(V(3, 0.5f, 2), 4, V(1, 0.5f, 0.25f, 2));
    Harness floats(plan, 0), halves(plan, 1), none(plan, 2);
    ASSERT_TRUE(floats.Solve(set));
    ASSERT_TRUE(halves.Solve(set));
    none.Fill(0xAB);
    ASSERT_TRUE(none.Solve(set));
    for (uint32_t t = 0; t < 10; ++t)
    {
        const float* f = floats.output.Element(0) + 4 * t;
        uint16_t h[4];
        std::memcpy(h, halves.output.buffer()->Elements() + 8 * t, 8);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(h[c], LightingRuntime::FloatToHalf(f[c])) << t << " " << c;
    }
    // Two dark results would also agree, so cell 3, below the light, must have something in its
    // fourth lane.
    EXPECT_GT(floats.Values()[3].f[3], 0.0f);
    for (const Quad& q : none.Values())
    {
        uint32_t bits;
        std::memcpy(&bits, q.f, 4);
        ASSERT_EQ(bits, 0xABABABABu);
    }
}

// An identity transform gives the same light but another hash, so going from no transform to
// identity counts as a change.
TEST(SystemDirectLightTest, TransformsMoveTheSystemAndEnterTheHash)
{
    std::mt19937 rng(5);
    const LayoutPlan plan = GridPlan(50, rng);
    LightSet set;
    set.Point(V(10, 0.5f, 2), 4);
    set.Spot(V(30, 0.5f, 3), V(0, 0, -1), 5, 1.5f);
    set.Directional(V(0.3f, 0, -0.95f));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Harness plain(plan), same(plan), moved(plan);
    ASSERT_TRUE(plain.Solve(set));
    ASSERT_TRUE(same.Solve(set, {}, identity));
    ExpectNear(same.Values(), plain.Values(), 1e-6);
    EXPECT_NE(same.output.buffer()->latestHash, plain.output.buffer()->latestHash);

    // The system and its lights moved by (7, -3, 2): the same light.
    const float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, -3, 2, 1};
    LightSet shifted;
    shifted.Point(V(17, -2.5f, 4), 4);
    shifted.Spot(V(37, -2.5f, 5), V(0, 0, -1), 5, 1.5f);
    shifted.Directional(V(0.3f, 0, -0.95f));
    ASSERT_TRUE(moved.Solve(shifted, {}, translation));
    ExpectNear(moved.Values(), plain.Values(), 1e-4);
    EXPECT_GT(plain.Values()[10].f[0], 0.0f);
}

// State of the fake timer: even reads return the start ticks and odd reads the end ticks, counted
// from g_Tick = 0 at the start of each case.
uint64_t g_Ticks[2];
int g_Tick = 0;
uint64_t g_Frequency = 1;

TEST(SystemDirectLightTest, ElapsedTimeInWholeMicroseconds)
{
    std::mt19937 rng(6);
    Harness h(GridPlan(4, rng));
    LightSet set;
    set.Directional(V(0, 0, -1));
    struct Case
    {
        uint64_t before, after, frequency;
        int32_t expected;
    };
    const Case cases[] = {
        {100, 1334, 1000000, 1234},    // 1234 units
        {0, 5, 3000000, 2},            // 1.67 rounds to 2
        {0, 4, 3000000, 1},            // 1.33 rounds to 1
        {0, 2147483647, 1000000, 2147483647},
        {0, 2147483648ull, 1000000, -1},  // beyond 32 bits
    };
    for (const Case& c : cases)
    {
        g_Ticks[0] = c.before;
        g_Ticks[1] = c.after;
        g_Tick = 0;
        g_Frequency = c.frequency;
        SetPerformanceCounterSource([] { return g_Ticks[g_Tick++ & 1]; }, [] { return g_Frequency; });
        // From the second case on the inputs are unchanged, so the solve is skipped; elapsed has
        // to be set on that path too.
        ASSERT_TRUE(h.Solve(set));
        EXPECT_EQ(h.elapsed, c.expected) << c.after;
    }
    SetPerformanceCounterSource(nullptr, nullptr);
}

// A random mix of lights over a row of n cells.
void AddRandomLights(LightSet& set, uint32_t count, float length, std::mt19937& rng)
{
    // Lights reach one unit beyond the ends of the row and, with z shifted by 2, lie between z = 1
    // and 4. C++ leaves the order of random draws within one call open, so a seed need not give
    // the same lights on every toolchain; compare with a reference, not with stored numbers.
    std::uniform_real_distribution<float> x(-1, length + 1), yz(-1, 2), range(1, 6), angle(0.5f, 2.0f);
    std::uniform_int_distribution<int> kind(0, 5);
    for (uint32_t i = 0; i < count; ++i)
    {
        const LightVector p = V(x(rng), yz(rng), yz(rng) + 2.0f);
        const LightVector down = V(0.2f * yz(rng), 0.2f * yz(rng), -1);
        const float l = std::sqrt(down.v[0] * down.v[0] + down.v[1] * down.v[1] + 1);
        const LightVector axis = V(down.v[0] / l, down.v[1] / l, -1 / l);
        switch (kind(rng))
        {
        case 0: set.Spot(p, axis, range(rng), angle(rng)); break;
        case 1: set.Point(p, range(rng)); break;
        case 2: set.Directional(axis); break;
        case 3: set.Rectangle(p, V(1, 0, 0), V(0, 1, 0), V(0, 0, -1), range(rng) * 0.3f, 0.5f); break;
        case 4: set.Frustum(p, V(0, 0, -1), V(1, 0, 0), V(0, -1, 0), angle(rng), angle(rng), range(rng)); break;
        default: set.Pyramid(p, V(0, 0, -1), V(1, 0, 0), V(0, -1, 0), angle(rng), angle(rng), range(rng)); break;
        }
    }
}

TEST(SystemDirectLightTest, CullingNeverChangesAResult)
{
    std::mt19937 rng(278);
    const uint32_t cells[] = {100, 700, 2000};
    const uint32_t lights[] = {1, 17, 64};
    for (int s = 0; s < 3; ++s)
    {
        SCOPED_TRACE(s);
        Harness h(GridPlan(cells[s], rng));
        LightSet set;
        // Scenario 0 has one light, which may fall anywhere along the row. The others start in the
        // first twentieth, 35 units of 700, because the loop below moves light i on by i * cells /
        // lights, about 41 units per light for 17 lights.
        AddRandomLights(set, lights[s], float(cells[s]) * (s == 0 ? 1.0f : 0.05f), rng);
        // Spread the lights over the whole row.
        for (size_t i = 0; i < set.handles.size(); ++i)
        {
            // The position directly follows the light's head, so head + 1 is read as a
            // LightVector. Directional lights have no position to move.
            auto* head = const_cast<RuntimeLight*>(set.handles[i]);
            if (head->kind != kLightKindDirectional)
                reinterpret_cast<LightVector*>(head + 1)->v[0] += float(i) * float(cells[s]) / float(lights[s]);
        }
        ASSERT_TRUE(h.Solve(set));
        double total = 0;
        for (const Quad& q : h.Values())
            total += q.f[0];
        EXPECT_GT(total, 0.0);
        ExpectNear(h.Values(),
                   EvaluateUnculled(AsSystem(h.data), set.handles.data(), set.count(),
                                    std::vector<const void*>(set.count(), nullptr).data()),
                   1e-5);
    }
}

TEST(SystemDirectLightTest, TheSolveStaysInsideAnExactlySizedWorkBuffer)
{
    std::mt19937 rng(7);
    Harness h(GridPlan(300, rng));
    LightSet set;
    AddRandomLights(set, 33, 300, rng);
    const uint32_t size = DirectLightingWorkBufferSize(set.handles.data(), set.count());
    // Harness::Solve rounds its buffer up, so the solve is called directly here. The 8 extra Quads
    // leave 113 to 128 guard bytes behind size, depending on size % 16.
    std::vector<Quad> buffer(size / 16 + 8);
    std::memset(buffer.data(), 0x5C, buffer.size() * 16);
    std::vector<const void*> visibility(set.count(), nullptr);
    int32_t elapsed = 0;
    ASSERT_TRUE(SolveSystemDirectLight(h.Input(set, visibility), buffer.data(), size, elapsed));
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    // Starts at the exact byte size, so a write that rounds up to a whole Quad is caught as well.
    for (size_t i = size; i < buffer.size() * 16; ++i)
        ASSERT_EQ(bytes[i], 0x5C) << i - size;
}

} // namespace system_direct_light_test
