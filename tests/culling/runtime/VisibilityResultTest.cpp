/*
 * Checks how culling results are allocated, filled, merged and freed, and how occlusion buffers
 * are combined and drawn. A small fixture builds a data block in memory; its counts size the
 * results, and its work area backs the query contexts that a ResultWriter opens on. Writers run in
 * the order Open, Report, Close, and the tests read the context's status after Close. Allocation
 * tests share one static request list, so they clear it, install the observer, make their calls
 * and remove the observer before asserting.
 */
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/VisibilityResult.h"
#include "culling/writer/VisibilityDataBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// The observer lambdas capture nothing, so they reach the list through this function-local static.
// It outlives a single test, which is why it is cleared before an observer is installed.
std::vector<std::pair<uint32_t, int32_t>>& ResultRequests()
{
    static std::vector<std::pair<uint32_t, int32_t>> requests;
    return requests;
}

// Owns a loaded block and the memory its work area is created in. The destructor body releases the
// block before the members are destroyed, so the work buffer is still alive at that point. The
// unique_ptr member rules out copies and the declared destructor suppresses a move, so one fixture
// releases one block.
struct ResultFixtureData
{
    explicit ResultFixtureData(int32_t objects = 10, int32_t clusters = 5)
    {
        VisibilityDataDescription d;
        d.objectCount = objects;
        d.clusterCount = clusters;
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(d);
        block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        buffer.reset(new WorkBufferBytes());
        area = QueryWorkArea::Create(buffer->bytes, block);
    }
    ~ResultFixtureData() { VisibilityData::Release(block, nullptr); }
    // The wrapper struct carries the 16-byte alignment along with the heap allocation, which a
    // plain byte array would not ask for.
    struct WorkBufferBytes
    {
        alignas(16) uint8_t bytes[kQueryWorkBufferBytes];
    };
    VisibilityData* block = nullptr;
    std::unique_ptr<WorkBufferBytes> buffer;
    QueryWorkArea* area = nullptr;
};

// Copies ValidCount() items rather than count: after an overflow count may be 6 while only 4 items
// were stored, and copying count items would run past them.
std::vector<int32_t> Listed(const VisibilityIndexList& list)
{
    return std::vector<int32_t>(list.items, list.items + list.ValidCount());
}

// Appears as 31 in the recorded requests, so an allocation charged to another category fails the
// comparison.
constexpr MemoryCategory kResultTestCategory = MemoryCategory(31);

} // namespace

TEST(VisibilityResultTest, CreateResultMakesItsBlocksInTheCategoryAndFreeResultTheBufferOnlyWithTheFlag)
{
    ResultFixtureData data(10, 5);
    ResultRequests().clear();
    SetAllocationObserver([](uint32_t size, MemoryCategory category)
                          { ResultRequests().push_back({size, CategoryIndex(category)}); });
    VisibilityResult* own = CreateResult(data.block, nullptr, kResultTestCategory);
    alignas(16) int32_t objects[10];
    VisibilityResult* borrowed = CreateResult(data.block, objects, kResultTestCategory);
    // Removed before the fatal assertions, since an early return from ASSERT_NE would otherwise
    // leave the observer recording during later tests.
    SetAllocationObserver(nullptr);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(borrowed, nullptr);
    // Six requests for the first result, then five for the second. 40 is ten 4-byte object indices
    // and 20 is five 4-byte cluster indices; the second result has no 40 because it uses the
    // caller's array.
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {40, 31}, {20, 31}, {32, 31}, {kOcclusionBufferBlockBytes, 31}, {128, 31}, {32, 31},
        {20, 31}, {32, 31}, {kOcclusionBufferBlockBytes, 31}, {128, 31}, {32, 31}};
    EXPECT_EQ(ResultRequests(), expected) << "the object buffer only when none is passed";
    EXPECT_EQ(borrowed->objects->items, objects);
    EXPECT_EQ(borrowed->objects->capacity, 10);
    EXPECT_EQ(borrowed->clusters->capacity, 5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(borrowed->occlusion) % 16, 0u);
    EXPECT_EQ(borrowed->occlusion->valid, 0);
    EXPECT_EQ(borrowed->objectFilter, nullptr);
    EXPECT_EQ(borrowed->occluders, nullptr);
    EXPECT_EQ(borrowed->distances, nullptr);
    EXPECT_EQ(borrowed->objectBits, nullptr);
    EXPECT_EQ(borrowed->sizes, nullptr);
    EXPECT_EQ(GetOcclusionBuffer(borrowed), borrowed->occlusion);
    EXPECT_EQ(GetOcclusionBuffer(borrowed), GetOcclusionBuffer(borrowed));
    // The flag has to match who provided the object buffer: true for the one CreateResult
    // allocated, false for the array on this test's stack, which must not reach the allocator.
    FreeResult(own, true, kResultTestCategory);
    FreeResult(borrowed, false, kResultTestCategory);
    // Null is accepted, and the next test relies on that when it frees the result CreateResult
    // refused to make.
    FreeResult(nullptr, true, kResultTestCategory);
    objects[9] = 1; // still ours
}

// Counts a block in memory claims beyond what any result is made for: the
// byte sizes wrapped in 32 bits from 2^30 under lists of the full capacity.
TEST(VisibilityResultTest, CountsBeyondTheResultBoundMakeNoResultAndAllocateNothing)
{
    // At 2^30 entries, four bytes each make 2^32, which is 0 in 32 bits. The middle pairs use the
    // largest signed 32-bit count, and the last two step one past the limit while the other count
    // stays at a harmless 1.
    const struct
    {
        uint32_t objects;
        uint32_t clusters;
    } cases[] = {{1u << 30, 0}, {0, 1u << 30}, {0x7FFFFFFFu, 0}, {0, 0x7FFFFFFFu},
                 {uint32_t(kMaximumResultEntries) + 1, 1}, {1, uint32_t(kMaximumResultEntries) + 1}};
    for (const auto& c : cases)
    {
        // Only the first word, the byte size and the two counts are filled in. The header
        // constants are byte offsets, hence the division by 4 to index 32-bit words.
        alignas(16) uint32_t header[VisibilityHeader::kLength / 4] = {};
        header[0] = 0xD6000012u;
        header[VisibilityHeader::kByteSize / 4] = sizeof(header);
        header[VisibilityHeader::kObjectCount / 4] = c.objects;
        header[VisibilityHeader::kClusterCount / 4] = c.clusters;
        ResultRequests().clear();
        SetAllocationObserver([](uint32_t size, MemoryCategory category)
                              { ResultRequests().push_back({size, CategoryIndex(category)}); });
        // The header is cast in place instead of going through LoadVisibilityData, so the refusal
        // has to come from CreateResult itself.
        VisibilityResult* result =
            CreateResult(reinterpret_cast<const VisibilityData*>(header), nullptr, kResultTestCategory);
        SetAllocationObserver(nullptr);
        EXPECT_EQ(result, nullptr) << c.objects << " " << c.clusters;
        EXPECT_TRUE(ResultRequests().empty());
        FreeResult(result, true, kResultTestCategory);
    }
}

TEST(ResultWriterTest, ObjectsAndClustersAreReportedOnceWithTheirStreamsAndFiltered)
{
    ResultFixtureData data(10, 5);
    VisibilityResult* result = CreateResult(data.block, nullptr, kResultTestCategory);
    ASSERT_NE(result, nullptr);
    float distances[10] = {}, sizes[10] = {};
    // Starts with all bits set, so any bit the writer fails to clear on opening shows up in the
    // final comparison.
    uint32_t bits[1] = {0xFFFFFFFFu};
    result->distances = distances;
    result->sizes = sizes;
    result->objectBits = bits;
    ViewState view;
    {
        QueryContext context(*data.area, 0);
        ResultWriter writer;
        writer.Open(context, result, view, true);
        // Only the first 4 and the first 2 are kept: the later ones are duplicates, and 11 and -1
        // lie outside the ten objects. Among the clusters below, the second 1 is a duplicate and 5
        // is one past the last valid index.
        for (int32_t object : {4, 2, 4, 11, -1, 2})
            writer.ReportObject(object, float(object) * 10, float(object));
        for (int32_t cluster : {1, 1, 3, 5})
            writer.ReportCluster(cluster);
        writer.Close();
        EXPECT_EQ(context.status, QueryStatus::Ok);
    }
    EXPECT_EQ(Listed(*result->objects), (std::vector<int32_t>{4, 2}));
    EXPECT_EQ(Listed(*result->clusters), (std::vector<int32_t>{1, 3}));
    // The streams follow the position in the list, not the object index: slot 0 belongs to object
    // 4 (4 * 10 = 40) and slot 1 to object 2.
    EXPECT_EQ(distances[0], 40.0f);
    EXPECT_EQ(distances[1], 20.0f);
    EXPECT_EQ(sizes[1], 2.0f);
    EXPECT_EQ(bits[0], (1u << 4) | (1u << 2)) << "the bit set is cleared when the writer opens";
    EXPECT_TRUE(result->occlusion->valid);
    // After a run the depth pointer refers to the result's own sample array.
    EXPECT_EQ(result->occlusion->depth, result->occlusion->samples);

    // A filter listing 3 and 7 lets only those through.
    alignas(16) int32_t listed[2] = {3, 7};
    VisibilityIndexList filter{listed, 2, 2};
    result->objectFilter = &filter;
    {
        QueryContext context(*data.area, 0);
        ResultWriter writer;
        // Opening the same result again starts its lists afresh, so the 4 and 2 from the first run
        // do not appear beside 3 and 7.
        writer.Open(context, result, view, true);
        for (int32_t object = 0; object < 10; ++object)
            writer.ReportObject(object, 0, 0);
        writer.Close();
    }
    EXPECT_EQ(Listed(*result->objects), (std::vector<int32_t>{3, 7}));
    FreeResult(result, true, kResultTestCategory);
}

TEST(ResultWriterTest, OverflowCountsEveryIndexAndEndsWithOutOfSpaceAndTheOutputMayNotBeTheInput)
{
    ResultFixtureData data(10, 5);
    VisibilityResult* result = CreateResult(data.block, nullptr, kResultTestCategory);
    ASSERT_NE(result, nullptr);
    // Only the stated capacity shrinks; the allocation still has room for ten indices. That
    // provokes the overflow without risking a write outside the block.
    result->objects->capacity = 4;
    ViewState view;
    {
        QueryContext context(*data.area, 0);
        ResultWriter writer;
        writer.Open(context, result, view, true);
        for (int32_t object = 0; object < 6; ++object)
            writer.ReportObject(object, 0, 0);
        writer.Close();
        EXPECT_EQ(context.status, QueryStatus::OutOfSpace);
    }
    // The count goes on past the capacity, so a caller can see that six entries were needed
    // although only 0 to 3 were stored.
    EXPECT_EQ(result->objects->count, 6);
    EXPECT_EQ(Listed(*result->objects), (std::vector<int32_t>{0, 1, 2, 3}));

    // Makes the input occluders the very buffer the writer would fill. The count of 2 and the
    // cleared valid flag are markers: if Open or Close touched the result before refusing, one of
    // them would change.
    result->occluders = result->occlusion;
    result->objects->count = 2;
    result->occlusion->valid = 0;
    {
        QueryContext context(*data.area, 0);
        ResultWriter writer;
        writer.Open(context, result, view, true);
        writer.Close();
        EXPECT_EQ(context.status, QueryStatus::InvalidInput);
    }
    EXPECT_EQ(result->objects->count, 2) << "nothing is written";
    EXPECT_EQ(result->occlusion->valid, 0);
    // Undoes the aliasing and the reduced capacity, so the result is freed in the shape
    // CreateResult gave it.
    result->occluders = nullptr;
    result->objects->capacity = 10;
    FreeResult(result, true, kResultTestCategory);
}

// Merges the same three parts in growing numbers, one, two and then three. Part 0 is both an input
// and the destination, so each call starts from what the previous one left there.
TEST(MergeResultsTest, PartsAreMergedOnceEachAndBuffersCombine)
{
    ResultFixtureData data(10, 5);
    VisibilityResult* parts[3] = {};
    for (VisibilityResult*& part : parts)
        part = CreateResult(data.block, nullptr, kResultTestCategory);
    // Resets the count and goes through Append, so the lists are filled by the list's own
    // bookkeeping.
    const auto fill = [](VisibilityIndexList& list, std::vector<int32_t> indices)
    {
        list.count = 0;
        for (int32_t i : indices)
            list.Append(i);
    };
    fill(*parts[0]->objects, {1, 5});
    fill(*parts[1]->objects, {5, 2, 9});
    fill(*parts[2]->objects, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    fill(*parts[0]->clusters, {4});
    fill(*parts[1]->clusters, {4, 0});
    CullingResultsHolder holder;
    holder.result = parts[0];
    // The holder shares part 0's item array, so merged indices land in place behind part 0's own,
    // while the holder keeps a separate count.
    holder.objects = parts[0]->objects->items;
    holder.objectCapacity = 10;

    MergeResults(&holder, data.block, parts, 1);
    EXPECT_EQ(holder.objectCount, 2) << "one part: only the count";
    EXPECT_EQ(parts[0]->objects->count, 2);

    // The first buffer is not valid: it takes the second's, samples included.
    OcclusionBuffer& second = *parts[1]->occlusion;
    second.valid = 1;
    second.depth = second.samples;
    second.farValue = 0.5f;
    // Covers columns 32 to 63 over the full height, so the sample at (40, 3) written below lies
    // inside the rectangle that gets merged.
    const int32_t right[4] = {32, 0, 64, 64};
    second.view.SetTile(right);
    second.samples[OcclusionSampleIndex(40, 3)] = 0.25f;
    // Part 0 gives 1 and 5; from part 1 the 5 is already present, so 2 and 9 follow in their
    // order. Cluster 4 is likewise dropped as a duplicate and 0 is appended.
    MergeResults(&holder, data.block, parts, 2);
    EXPECT_EQ(std::vector<int32_t>(holder.objects, holder.objects + holder.objectCount),
              (std::vector<int32_t>{1, 5, 2, 9}));
    EXPECT_EQ(Listed(*parts[0]->clusters), (std::vector<int32_t>{4, 0}));
    const OcclusionBuffer& first = *parts[0]->occlusion;
    EXPECT_EQ(first.valid, 1);
    // The pointer must refer to the first buffer's own samples. A pointer copied from the second
    // would dangle once that part is freed.
    EXPECT_EQ(first.depth, first.samples);
    EXPECT_EQ(first.samples[OcclusionSampleIndex(40, 3)], 0.25f);
    EXPECT_EQ(first.farValue, 0.5f);

    MergeResults(&holder, data.block, parts, 3);
    EXPECT_EQ(holder.objectCount, 10) << "never more than the object count";
    // Sorted before comparing, so the test fixes which indices are present and not the order in
    // which the third part adds them.
    std::vector<int32_t> merged(holder.objects, holder.objects + holder.objectCount);
    std::sort(merged.begin(), merged.end());
    EXPECT_EQ(merged, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (VisibilityResult* part : parts)
        FreeResult(part, true, kResultTestCategory);
}

TEST(OcclusionBufferTest, CombineKeepsTheLargerFarTheUnionRectangleAndTheLargerSamples)
{
    auto target = std::make_unique<OcclusionBuffer>();
    auto source = std::make_unique<OcclusionBuffer>();
    for (OcclusionBuffer* buffer : {target.get(), source.get()})
    {
        buffer->valid = 1;
        buffer->depth = buffer->samples;
    }
    // Rectangles are minimum x, minimum y, maximum x, maximum y with the maxima exclusive. The
    // union takes the smaller minima and larger maxima: {0, 0, 48, 64}.
    const int32_t left[4] = {0, 0, 32, 32}, lower[4] = {16, 32, 48, 64};
    target->view.SetTile(left);
    source->view.SetTile(lower);
    target->farValue = 0.9f;
    source->farValue = 0.4f;
    // Three cases: (20, 40) is set in both buffers and the larger 0.7 stays; (47, 63) is the last
    // sample inside the source's rectangle and is taken; (5, 5) is outside it, so its 0.8 must not
    // arrive.
    target->samples[OcclusionSampleIndex(20, 40)] = 0.7f;
    source->samples[OcclusionSampleIndex(20, 40)] = 0.3f;
    source->samples[OcclusionSampleIndex(47, 63)] = 0.6f;
    source->samples[OcclusionSampleIndex(5, 5)] = 0.8f; // outside the source's rectangle
    OcclusionBuffer::MergeFrom(*target, *source);
    EXPECT_EQ(target->farValue, 0.9f);
    EXPECT_EQ(target->view.rectangle[0], 0);
    EXPECT_EQ(target->view.rectangle[1], 0);
    EXPECT_EQ(target->view.rectangle[2], 48);
    EXPECT_EQ(target->view.rectangle[3], 64);
    EXPECT_EQ(target->samples[OcclusionSampleIndex(20, 40)], 0.7f);
    EXPECT_EQ(target->samples[OcclusionSampleIndex(47, 63)], 0.6f);
    EXPECT_EQ(target->samples[OcclusionSampleIndex(5, 5)], 0.0f);

    source->valid = 0;
    // Larger than the target's 0.9, so it would win the comparison if the cleared valid flag were
    // ignored.
    source->farValue = 2.0f;
    OcclusionBuffer::MergeFrom(*target, *source);
    EXPECT_EQ(target->farValue, 0.9f) << "an invalid source changes nothing";
}

namespace
{

// Sorts the quads it receives into walls and surfaces by colour alone, so DrawDebug can be checked
// by counts without inspecting geometry.
class QuadRecorder : public QueryDebugListener
{
public:
    void DrawLine(const float*, const float*, const float*) override {}
    void DrawBox(const float*, const float*, const float*) override {}
    void DrawQuad(const float (*)[3], const float* colour) override
    {
        const bool wallColour = colour[0] == kOcclusionWallColour[0] && colour[1] == kOcclusionWallColour[1] &&
                                colour[2] == kOcclusionWallColour[2];
        (wallColour ? walls : surfaces)++;
        // Once a surface quad has unequal channels this stays false for the rest of the recording;
        // wall quads are exempt because they have their own colour.
        grey = grey && (wallColour || (colour[0] == colour[1] && colour[1] == colour[2]));
    }
    void ReportValue(const char*, int32_t) override {}
    int surfaces = 0, walls = 0;
    bool grey = true;
};

} // namespace

TEST(OcclusionBufferTest, DrawDebugDrawsRunsOfAtMostSixteenEqualSamplesWithWallsOnTheBorder)
{
    auto buffer = std::make_unique<OcclusionBuffer>();
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, -1.1f, 0, 0, 1, 0};
    QueryView view;
    const float eye[3] = {0, 0, 0};
    view.SetMatrix(rows, eye, 0, true);
    const float margin[3] = {0, 0, 0};
    buffer->view.Build(view, margin, 0, 1, 0);
    buffer->valid = 1;
    buffer->depth = buffer->samples;
    std::fill(buffer->samples, buffer->samples + kOcclusionSampleCount, 0.5f);
    QuadRecorder uniform;
    OcclusionBuffer::DrawDebug(*buffer, uniform);
    // 64 rows form 63 neighbouring pairs, and 64 equal samples across split into 64 / 16 = 4 runs,
    // giving 252 surfaces. The walls come to 4 + 4 + 63 + 63 = 134.
    EXPECT_EQ(uniform.surfaces, 63 * 4) << "each pair of rows in four runs of 16";
    EXPECT_EQ(uniform.walls, 4 + 4 + 63 + 63) << "first and last row pairs, first and last columns";
    EXPECT_TRUE(uniform.grey);

    // One different sample in row 30: rows 29 and 30 end a run before it (one
    // more run), rows 30 and 31 end one before it and give it its own (two more).
    buffer->samples[OcclusionSampleIndex(20, 30)] = 0.25f;
    QuadRecorder split;
    OcclusionBuffer::DrawDebug(*buffer, split);
    EXPECT_EQ(split.surfaces, 63 * 4 + 1 + 2);
    // The changed sample at column 20, row 30 touches neither the border columns nor the first or
    // last row pair, so the wall count stays the same.
    EXPECT_EQ(split.walls, uniform.walls);

    buffer->valid = 0;
    QuadRecorder none;
    OcclusionBuffer::DrawDebug(*buffer, none);
    EXPECT_EQ(none.surfaces + none.walls, 0);
}
