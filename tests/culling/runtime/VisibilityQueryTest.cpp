/*
 * Exercises a visibility query from its view and work memory up to the outer call.
 * QueryWorkArea::Create places a record and an arena in a caller's buffer and binds loaded data to
 * it; QueryContext borrows nearly the whole arena for one query and gives it back when it closes.
 * RunVisibilityQuery works on such an area and answers with a status, while VisibilityQuery
 * allocates the buffer itself and reduces the outcome to one bool. Buffer and data have to outlive
 * the area that points into them.
 */
#include "culling/runtime/FloatingPointScope.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/WorkArena.h"
#include "culling/writer/VisibilityDataBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

struct LoadedVisibilityData
{
    // The byte vector dies with the constructor, so block refers to the loader's own copy. It is
    // null if the load is refused, which Release accepts.
    explicit LoadedVisibilityData(const VisibilityDataDescription& d)
    {
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(d);
        block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
    }
    ~LoadedVisibilityData() { VisibilityData::Release(block, nullptr); }
    VisibilityData* block = nullptr;
};

struct WorkBuffer
{
    // The 16 spare bytes let a test begin at an odd address and still pass the full
    // kQueryWorkBufferBytes.
    alignas(16) uint8_t bytes[kQueryWorkBufferBytes + 16];
};

class RecordingQueryListener : public QueryDebugListener
{
public:
    void DrawLine(const float*, const float*, const float*) override { ++lines; }
    void DrawBox(const float*, const float*, const float*) override { ++boxes; }
    void DrawQuad(const float (*)[3], const float*) override { ++quads; }
    void ReportValue(const char* name, int32_t value) override { reports.push_back({name, value}); }
    int lines = 0, boxes = 0, quads = 0;
    std::vector<std::pair<std::string, int32_t>> reports;
};

// A perspective-like view that is not the identity.
QueryView SomeView()
{
    QueryView view;
    // Stored by columns: element 11 is row 3, column 2, so w = z, and element 14 puts -0.2 in row
    // 2, column 3.
    const float m[16] = {1.2f, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1.01f, 1, 0, 0, -0.2f, 0};
    const float eye[3] = {0, 0, 0};
    view.SetMatrix(m, eye, 0, false);
    return view;
}

} // namespace

TEST(QueryViewTest, SetMatrixTransposesAColumnMatrixAndConvertsDepthModeOne)
{
    float columns[16];
    for (int i = 0; i < 16; ++i)
        columns[i] = float(i);
    const float eye[3] = {1, 2, 3};
    QueryView view;
    view.cameraForm = 1;
    view.SetMatrix(columns, eye, 0, false);
    EXPECT_EQ(view.matrix[1], 4.0f) << "row 0, column 1 is the stored element 4";
    EXPECT_EQ(view.matrix[4], 1.0f);
    EXPECT_EQ(view.position[2], 3.0f);
    EXPECT_EQ(view.cameraForm, 0);
    view.SetMatrix(columns, eye, 1, true);
    // Depth mode 1 replaces row 2 by the mean of rows 2 and 3, which turns a depth range of -1 to
    // 1 into 0 to 1. For column 0 that is (8 + 12) / 2 = 10; row 3 is left alone.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(view.matrix[8 + c], (columns[8 + c] + columns[12 + c]) * 0.5f) << c;
    EXPECT_EQ(view.matrix[12], 12.0f);
    EXPECT_EQ(view.depthMode, 1);

    SceneCullInputs inputs;
    inputs.planeCount = 8;
    inputs.planes[6][0] = 1;
    inputs.planes[7][3] = 5;
    const QueryView fromCamera = MakeQueryView(inputs);
    EXPECT_EQ(fromCamera.extraPlaneCount, 2);
    EXPECT_EQ(fromCamera.extraPlanes[0][0], 1.0f);
    EXPECT_EQ(fromCamera.extraPlanes[1][3], 5.0f);
    inputs.planeCount = 6;
    EXPECT_EQ(MakeQueryView(inputs).extraPlaneCount, 0) << "the camera's own six planes are no extra planes";
}

TEST(WorkArenaTest, CarvesRoundUpFailPastTheEndAndReleaseInOppositeOrder)
{
    alignas(16) uint8_t buffer[128];
    WorkArena arena;
    arena.Reset(buffer, buffer + sizeof(buffer));
    void* a = arena.Allocate(1);
    // 17 rounds up to 32, which leaves current at 16 + 32 = 48 and 80 bytes free.
    void* b = arena.Allocate(17);
    EXPECT_EQ(a, buffer);
    EXPECT_EQ(b, buffer + 16);
    EXPECT_EQ(arena.Allocate(81), nullptr) << "96 bytes do not fit in the 80 left";
    EXPECT_EQ(arena.current, buffer + 48) << "a failed carve moves nothing";
    // Three words take a 16-byte header plus 12 bytes rounded up to 16, moving current from 48 to
    // 80.
    uint32_t* words = arena.AllocateWords(3);
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words[-4], 3u) << "the header's first word is the length in words";
    EXPECT_EQ(arena.current, buffer + 80);
    // A release sets current back to the start of what is released, so the last carve has to go
    // first. Afterwards 16 + 112 = 128 fills the buffer to its last byte.
    arena.ReleaseWords(words);
    arena.Release(b);
    EXPECT_EQ(arena.current, buffer + 16);
    EXPECT_NE(arena.Allocate(112), nullptr);
}

TEST(QueryWorkAreaTest, CreateAndBindPlaceTheRecordTheArenaAndTheTableViews)
{
    VisibilityDataDescription d;
    d.nodeCount = 9;
    d.tileCount = 5;
    d.pathLength = 7;
    LoadedVisibilityData data(d);
    ASSERT_NE(data.block, nullptr);
    auto buffer = std::make_unique<WorkBuffer>();
    // An odd start forces Create to align the record itself; the arena's end is still counted from
    // this address and not from the record.
    uint8_t* start = buffer->bytes + 1;
    QueryWorkArea* area = QueryWorkArea::Create(start, data.block);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(area), buffer->bytes + alignof(QueryWorkArea))
        << "the first boundary of the record's alignment";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(area->arena.begin) % 16, 0u);
    EXPECT_GE(area->arena.begin, reinterpret_cast<uint8_t*>(area + 1));
    EXPECT_LT(area->arena.begin, reinterpret_cast<uint8_t*>(area + 1) + 16);
    EXPECT_EQ(area->arena.end, start + kQueryWorkBufferBytes);
    EXPECT_EQ(area->data, data.block);
    ASSERT_NE(area->nodeTable, nullptr);
    EXPECT_EQ(area->nodeTable->count, 9u);
    EXPECT_EQ(area->nodeTable->entrySize, 4u);
    ASSERT_NE(area->pathMatrix, nullptr);
    EXPECT_EQ(area->pathMatrix->count, 2u) << "ceil(5 * 7 / 32) words";
    EXPECT_EQ(area->pathLength, 7);
    EXPECT_EQ(area->arenaCounter, 3) << "1 at creation, one per view";

    // Another version leaves the area unbound, and the views go back.
    alignas(16) uint32_t old[64] = {0xD6000011u};
    // Both table views are carved from the arena, so unbinding releases them and takes the counter
    // from 3 back to 1.
    area->Bind(reinterpret_cast<VisibilityData*>(old), nullptr);
    EXPECT_EQ(area->data, nullptr);
    EXPECT_EQ(area->nodeTable, nullptr);
    EXPECT_EQ(area->arena.current, area->arena.begin);
    EXPECT_EQ(area->arenaCounter, 1);
}

TEST(QueryContextTest, OpenTakesAllButSixteenBytesAndStartsThirteenCountersAtMinusOne)
{
    LoadedVisibilityData data{VisibilityDataDescription()};
    auto buffer = std::make_unique<WorkBuffer>();
    QueryWorkArea* area = QueryWorkArea::Create(buffer->bytes, data.block);
    uint8_t* before = area->arena.current;
    const size_t free = area->arena.Free();
    {
        QueryContext context(*area, 0);
        // Sixteen bytes stay behind and the rest is rounded down to a multiple of 16: with 1000
        // free, 984 becomes 976.
        EXPECT_EQ(context.arena.size, (free - 16) & ~size_t(15));
        EXPECT_EQ(context.arena.begin, before);
        ASSERT_NE(context.counters, nullptr);
        EXPECT_EQ(reinterpret_cast<uint32_t*>(context.counters)[-4], 13u);
        for (int32_t i = 0; i < kQueryCounterCount; ++i)
            EXPECT_EQ(context.counters[i], -1) << i;
        context.Count(5, 2);
        EXPECT_EQ(context.counters[5], 2) << "a negative counter counts from 0";
    }
    EXPECT_EQ(area->arena.current, before) << "the sub-arena goes back at close";
}

TEST(QueryContextTest, CloseReportsTheSevenCountersInOrderOnlyWhenCounted)
{
    LoadedVisibilityData data{VisibilityDataDescription()};
    auto buffer = std::make_unique<WorkBuffer>();
    QueryWorkArea* area = QueryWorkArea::Create(buffer->bytes, data.block);
    RecordingQueryListener listener;
    area->listener = &listener;
    {
        QueryContext context(*area, kQueryReportCounters);
        // Each counter goes from -1 to its own number plus one, so a reported value identifies its
        // counter. Counters 5 and 12 are counted but are not among the seven reported, so 6 and 13
        // do not appear in the list.
        for (int32_t counter : {11, 4, 6, 0, 12, 5})
            context.Count(counter, counter + 1);
        // Zero is not the same as -1: a counter standing at 0 is reported.
        context.counters[3] = 0;
    }
    std::vector<int32_t> reported;
    for (const auto& report : listener.reports)
        reported.push_back(report.second);
    EXPECT_EQ(reported, (std::vector<int32_t>{1, 0, 7, 5, 12})) << "counters 0, 3, 6, 4, 11; 1 and 2 never counted";
    listener.reports.clear();
    {
        QueryContext context(*area, 0);
        context.Count(0);
    }
    EXPECT_TRUE(listener.reports.empty()) << "without the flag nothing is reported";
}

TEST(VisibilityQueryTest, ArgumentsOutsideTheirRangesAndADegenerateMatrixAreInvalidInput)
{
    VisibilityDataDescription description;
    description.nodeTypes = {3};
    LoadedVisibilityData data{description};
    auto buffer = std::make_unique<WorkBuffer>();
    QueryWorkArea* area = QueryWorkArea::Create(buffer->bytes, data.block);
    const QueryView view = SomeView();
    struct Case
    {
        // Parts run from 1 to 16 and part from 0 to parts - 1, while 0 columns leaves the grid to
        // be chosen. A given column count has to suit the parts: 5 in 2 columns is refused, and so
        // is 5 in 1.
        int32_t part, parts, columns;
    } invalid[] = {{0, 0, 0}, {0, 17, 0}, {3, 3, 0}, {-1, 2, 0}, {0, 6, 5}, {0, 5, 2}, {0, 5, 1}, {0, 4, -1}};
    for (const Case& c : invalid)
        EXPECT_EQ(RunVisibilityQuery(*area, 0, nullptr, view, 0, 0, nullptr, c.part, c.parts, c.columns),
                  QueryStatus::InvalidInput)
            << c.part << " of " << c.parts << " in " << c.columns;
    // Anything but InvalidInput shows only that the arguments pass; the query may still end with
    // another status.
    for (const Case& c : {Case{0, 1, 0}, Case{5, 6, 0}, Case{3, 4, 2}, Case{15, 16, 4}})
        EXPECT_NE(RunVisibilityQuery(*area, 0, nullptr, view, 0, 0, nullptr, c.part, c.parts, c.columns),
                  QueryStatus::InvalidInput)
            << c.part << " of " << c.parts << " in " << c.columns;
    EXPECT_EQ(RunVisibilityQuery(*area, 0, nullptr, QueryView(), 0, 0, nullptr, 0, 1, 0), QueryStatus::InvalidInput)
        << "the identity matrix";
    area->Bind(nullptr, nullptr);
    EXPECT_EQ(RunVisibilityQuery(*area, 0, nullptr, view, 0, 0, nullptr, 0, 1, 0), QueryStatus::NoData);
}

TEST(VisibilityQueryTest, OneWorkBufferPerCallAndTheThreadsMasksComeBackForEveryStatus)
{
    LoadedVisibilityData data{VisibilityDataDescription()};
    static std::vector<std::pair<uint32_t, int32_t>> s_Requests;
    // Divide-by-zero unmasked, rounding toward zero.
    const uint32_t saved = FloatingPointScope::Read();
    const uint32_t custom = (saved & ~0x0200u) | 0x6000u;
    SceneCullInputs inputs;
    const QueryView some = SomeView();
    // Turns the rows back into columns: element 14 takes matrix[2 * 4 + 3], which is matrix[11].
    for (int i = 0; i < 16; ++i)
        inputs.viewProjection[i] = some.matrix[(i % 4) * 4 + i / 4];
    // The cases are missing data, a refused part count, and arguments that pass. The work buffer
    // is requested exactly once in all three.
    struct Case
    {
        const VisibilityData* data;
        int32_t parts;
    } cases[] = {{nullptr, 1}, {data.block, 17}, {data.block, 1}};
    for (const Case& c : cases)
    {
        inputs.data = c.data;
        s_Requests.clear();
        SetAllocationObserver([](uint32_t size, MemoryCategory category)
                              { s_Requests.push_back({size, CategoryIndex(category)}); });
        // The control word is changed right before the call and put back as soon as it has been
        // read, so the checks below do not run with an unmasked exception.
        FloatingPointScope::Write(custom);
        const bool unavailable = VisibilityQuery(nullptr, inputs, 0, 0, c.parts);
        const uint32_t after = FloatingPointScope::Read();
        FloatingPointScope::Write(saved);
        SetAllocationObserver(nullptr);
        EXPECT_TRUE(unavailable) << "no status but success culls";
        EXPECT_EQ(s_Requests, (std::vector<std::pair<uint32_t, int32_t>>{{kQueryWorkBufferBytes, 2}}));
        // Only the masks and the rounding bits are compared, since arithmetic in the call may set
        // the sticky exception flags of the same register.
        EXPECT_EQ(after & 0x1F80u, custom & 0x1F80u);
        EXPECT_EQ(after & 0x6000u, 0x6000u);
    }
    {
        FloatingPointScope scope;
        EXPECT_EQ(FloatingPointScope::Read() & kFloatingPointExceptionMasks, kFloatingPointExceptionMasks);
    }
    EXPECT_EQ(FloatingPointScope::Read(), saved);
}
