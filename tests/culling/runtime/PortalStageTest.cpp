/*
 * Runs visibility queries over small hand-built scenes and compares the reported objects, clusters
 * and 64 by 64 depth image with values worked out from the geometry. A scene description is turned
 * into bytes by VisibilityDataBuilder, loaded as a block, and queried into a StageResult. Some
 * tests call VisibilityQuery, which gives a bool that is true on failure; others call
 * RunVisibilityQuery on a work area, where the exact status can be checked. Blocks, gate states
 * and results are freed by small owner types, so a block is declared before the results made from
 * it and outlives them. Further tests drive the depth writes and the box clipping without a scene,
 * or damage a description or its bytes and expect a refusal.
 */
#include "culling/runtime/Coverage.h"
#include "culling/runtime/CoverageLayout.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/PortalTraversal.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/VisibilityResult.h"
#include "support/VisibilityRooms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{

// StageResult creates and frees its results under this one category, so that the two calls agree.
constexpr MemoryCategory kStageTestCategory = MemoryCategory(31);
// Depth 0 at z = -1, 1 at z = -100, looking down -z, 90 degrees wide.
constexpr float kStageDepthScale = 100.0f / 99.0f;

std::vector<float> StageRows(float eyeX = 0, float eyeY = 0, float eyeZ = 0)
{
    // The view from (eyeX, eyeY, eyeZ): the projection times a translation.
    const float a = kStageDepthScale;
    // The matrix goes in row by row. With d = eyeZ - z, the distance in front of the eye, the last
    // row gives w = d and the third gives a * (d - 1), so depth is a * (d - 1) / d: 0 at d = 1,
    // 0.909 at d = 10 and 1 at d = 100.
    return {1, 0, 0, -eyeX, 0, 1, 0, -eyeY, 0, 0, -a, -a + a * eyeZ, 0, 0, -1, eyeZ};
}

// Rooms along -z: A (the camera's), B behind a door, C behind an opening off
// to the side, D behind a solid wall, and a window from A out of the data.
VisibilityRooms StageRooms()
{
    VisibilityRooms s;
    const float lo[3] = {-8, -8, -40}, hi[3] = {8, 8, 8};
    std::copy(lo, lo + 3, s.tileLo);
    std::copy(hi, hi + 3, s.tileHi);
    std::copy(lo, lo + 3, s.dataLo);
    std::copy(hi, hi + 3, s.dataHi);
    // Each room is its box, its cluster and a list of further clusters. C names cluster 1 again
    // beside its own cluster 2, so a walk through B and C meets cluster 1 twice.
    s.rooms = {{{-8, -8, -10}, {8, 8, 8}, 0, {}},
               {{-8, -8, -20}, {8, 8, -10}, 1, {}},
               {{-8, -8, -30}, {8, 8, -20}, 2, {1}},
               {{-8, -8, -40}, {8, 8, -30}, 3, {}}};
    s.clusterCount = 4;
    s.gateCount = 1;
    // An opening holds the room it leaves, the room it enters, the axis and position of its plane,
    // its rectangle and its gate. It works one way, so a passage takes two entries, and the wall
    // between C and D has none. Target -1 leads out of the data; gate -1 means no gate. From an
    // eye at the origin the door spans x / -z from -0.1 to 0.1, pixels 28.8 to 35.2, and the side
    // opening 0.025 to 0.075, pixels 32.8 to 34.4.
    s.openings = {
        {0, 1, 2, -10, {-1, -1, 0}, {1, 1, 0}, 0},       {1, 0, 2, -10, {-1, -1, 0}, {1, 1, 0}, 0},
        {1, 2, 2, -20, {0.5f, -1, 0}, {1.5f, 1, 0}, -1}, {2, 1, 2, -20, {0.5f, -1, 0}, {1.5f, 1, 0}, -1},
        {0, -1, 0, 8, {0, -1, -10}, {0, 1, -8.5f}, -1},
    };
    // Seen from the origin, object 3 spans x / -z from 1 / 26 = 0.038 to 1.4 / 25 = 0.056, inside
    // the side opening's 0.025 to 0.075. Object 2 starts at 5 / 12 = 0.417, well past the door's
    // edge at 0.1. Moving a box or an opening can change the expected sets in several tests.
    s.objects = {
        {{-1, -1, -6}, {1, 1, -5}, 0},               // 0: in front of the camera
        {{-0.5f, -0.5f, -15}, {0.5f, 0.5f, -14}, 1}, // 1: through the door
        {{5, -1, -12}, {6, 1, -11}, 1},              // 2: beside the door, hidden
        {{1, -0.5f, -26}, {1.4f, 0.5f, -25}, 2},     // 3: through the door and the side opening
        {{-4, -0.5f, -26}, {-3, 0.5f, -25}, 2},      // 4: hidden in C
        {{-0.5f, -0.5f, -35}, {0.5f, 0.5f, -34}, 3}, // 5: behind the solid wall
        {{-1, -1, 3}, {1, 1, 4}, 0},                 // 6: behind the camera
    };
    return s;
}

// Owns a loaded block and the gate states made for it, and keeps the room description so that
// tests can translate object numbers. SceneCullInputs borrows both pointers, so this has to
// outlive every query made with them.
struct StageData
{
    explicit StageData(const VisibilityRooms& rooms) : scene(rooms)
    {
        // The bytes live only until the constructor returns, while the block is used for the whole
        // test.
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(rooms.Describe());
        block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        // Needs the loaded block, so it comes last.
        gates = AllocateGateStates(block);
    }
    ~StageData()
    {
        // The gate states were made from the block, so they go before it.
        FreeGateStates(gates);
        VisibilityData::Release(block, nullptr);
    }
    VisibilityRooms scene;
    VisibilityData* block = nullptr;
    GateStates* gates = nullptr;
};

// Owns one query result and offers its lists as sets, which makes comparisons independent of the
// order in which the walk found the entries.
struct StageResult
{
    explicit StageResult(const VisibilityData* data) : result(CreateResult(data, nullptr, kStageTestCategory))
    {
    }
    ~StageResult() { FreeResult(result, true, kStageTestCategory); }
    // Reads only ValidCount() entries, because count goes on past the capacity when a list is
    // full. A set also swallows duplicates, so a test that cares about them has to look at count
    // itself.
    std::set<int32_t> Objects() const
    {
        return {result->objects->items, result->objects->items + result->objects->ValidCount()};
    }
    std::set<int32_t> Clusters() const
    {
        return {result->clusters->items, result->clusters->items + result->clusters->ValidCount()};
    }
    float Depth(int32_t x, int32_t y) const { return result->occlusion->samples[OcclusionSampleIndex(x, y)]; }
    VisibilityResult* result;
};

// The inputs hold plain pointers to the block and its gate states. A gate changed after this call
// is therefore seen by the next query with the same inputs, which the first test relies on when it
// closes the door.
SceneCullInputs StageInputs(const StageData& data, const std::vector<float>& rows, const float eye[3])
{
    SceneCullInputs inputs;
    // Turns the row order of StageRows into column order: the element at row r, column c moves
    // from 4 * r + c to 4 * c + r, so -eyeX goes from index 3 to index 12.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            inputs.viewProjection[4 * c + r] = rows[size_t(4 * r + c)];
    std::copy(eye, eye + 3, inputs.position);
    inputs.planeCount = 6;
    inputs.data = data.block;
    inputs.gates = data.gates;
    return inputs;
}

// Translates object numbers of the room list into the indices a query reports, which follow the
// order of the built data. There the objects are grouped by room, so object 6, which lies in A,
// comes directly after object 0, and object 1 moves to index 2.
std::set<int32_t> DataIndices(const VisibilityRooms& rooms, std::initializer_list<int32_t> objects)
{
    const std::vector<int32_t> index = rooms.ObjectIndices();
    std::set<int32_t> out;
    for (int32_t o : objects)
        out.insert(index[size_t(o)]);
    return out;
}

} // namespace

// Checks one view with the door open and closed: first the object and cluster lists, then the
// depth image at pixels chosen to look at a particular wall or opening.
TEST(PortalStageTest, TheCameraSeesThroughTheOpenDoorOnlyAndBehindNoSolidWall)
{
    StageData data(StageRooms());
    ASSERT_NE(data.block, nullptr);
    const float eye[3] = {0, 0, 0};
    const SceneCullInputs inputs = StageInputs(data, StageRows(), eye);
    StageResult open(data.block);
    // The last three arguments are the flags, the part to run and the number of parts; 0, 0, 1 is
    // the whole query without flags.
    ASSERT_FALSE(VisibilityQuery(open.result, inputs, 0, 0, 1));
    EXPECT_EQ(open.Objects(), DataIndices(data.scene, {0, 1, 3}));
    EXPECT_EQ(open.Clusters(), (std::set<int32_t>{0, 1, 2}));
    // Checked on the raw count, since Clusters() would hide a second entry.
    EXPECT_EQ(open.result->clusters->count, 3) << "cluster 1, reached twice, is listed once";

    // Both directions of the door carry gate 0, so this one change shuts the only way out of A
    // into another room. B, C and their objects drop out together.
    SetGateState(data.block, data.gates, 0, false);
    StageResult closed(data.block);
    ASSERT_FALSE(VisibilityQuery(closed.result, inputs, 0, 0, 1));
    EXPECT_EQ(closed.Objects(), DataIndices(data.scene, {0}));
    EXPECT_EQ(closed.Clusters(), (std::set<int32_t>{0}));

    // The depth image: each cell's far depth under its coverage, 1 where the
    // window sees out of the data.
    const auto depthAt = [](float z) { return kStageDepthScale * (-z - 1.0f) / -z; };
    // Pixel 10 lies left of the door's 28.8 to 35.2 and sees A's end wall at -10. Pixel 30 is in
    // the door but left of the side opening, so it reaches B's end at -20. Pixel 33 passes both
    // and reaches C's end at -30. The depths are 0.909, 0.960 and 0.976.
    EXPECT_NEAR(open.Depth(10, 32), depthAt(-10), 1e-3f);
    EXPECT_NEAR(open.Depth(30, 32), depthAt(-20), 1e-3f);
    EXPECT_NEAR(open.Depth(33, 32), depthAt(-30), 1e-3f);
    // With the door shut the same pixel stops at A's own end wall.
    EXPECT_NEAR(closed.Depth(30, 32), depthAt(-10), 1e-3f);
    // The window lies in the plane x = 8 from z = -10 to -8.5, so it covers x / -z from 0.8 to
    // 0.941, pixels 57.6 to 62.1.
    EXPECT_EQ(open.Depth(60, 32), 1.0f);
    EXPECT_EQ(open.result->occlusion->farValue, 1.0f);
    // The far value has to equal the largest sample exactly, not merely bound it.
    float largest = 0.0f;
    for (float sample : open.result->occlusion->samples)
        largest = std::max(largest, sample);
    EXPECT_EQ(largest, open.result->occlusion->farValue);
}

namespace
{

// Gives the samples 16-byte alignment, which a plain array of floats does not promise, and starts
// them all at 0.
struct alignas(16) StageSamples
{
    float values[kOcclusionSampleCount] = {};
};

} // namespace

// Checks the write against a plain loop over pixels. A set bit raises its sample to the given
// depth but never lowers it, and the target keeps track of the farthest depth written.
TEST(OcclusionWriteTest, CoverageBitsRaiseTheirSamplesAndTheFarthestDepthFollows)
{
    // One word covers 8 by 4 pixels, so 128 words, 8 across and 16 down, are enough for the whole
    // image.
    std::vector<uint32_t> ones(128, 0xFFFFFFFFu);
    // The shared full coverage: every sample of the rectangle takes d.
    auto samples = std::make_unique<StageSamples>();
    DepthTarget target{samples->values, 0.0f, 0};
    // The bounds count words, with the upper ends left out: columns 2 to 4 and rows 3 to 5 are
    // pixels 16 to 39 across and 12 to 23 down, the rectangle tested below.
    CoverageRegion whole{2, 3, 5, 6, ones.data()};
    OcclusionBuffer::WriteCoverageDepth(whole, target, 0.5f);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
        {
            // 0.5 and 0 are exact as floats and are stored unchanged, so the comparison can be
            // exact.
            const bool inside = x >= 16 && x < 40 && y >= 12 && y < 24;
            ASSERT_EQ(samples->values[OcclusionSampleIndex(x, y)], inside ? 0.5f : 0.0f) << x << "," << y;
        }
    EXPECT_EQ(target.farthest, 0.5f);
    // A lower depth changes nothing, and the farthest stays.
    OcclusionBuffer::WriteCoverageDepth(whole, target, 0.25f);
    EXPECT_EQ(samples->values[OcclusionSampleIndex(20, 15)], 0.5f);
    EXPECT_EQ(target.farthest, 0.5f);

    // Mixed words raise exactly their bits; four words at a time or one give the same.
    std::mt19937 random(7);
    // Fifteen words for the region below, five across and three down, stored row by row.
    std::vector<uint32_t> words(15);
    // About a third of the words are empty, two ninths full and the rest mixed, so that full,
    // empty and partial words stand side by side in one write.
    for (uint32_t& w : words)
        w = random() % 3 == 0 ? 0u : random() % 3 == 0 ? 0xFFFFFFFFu : uint32_t(random());
    auto together = std::make_unique<StageSamples>();
    auto apart = std::make_unique<StageSamples>();
    // Both images start from the same values, 0 to 0.6 in steps of 0.1. The depth 0.35 written
    // below falls between two steps, so set bits raise 0 to 0.3 and leave 0.4 to 0.6 alone.
    for (int32_t i = 0; i < kOcclusionSampleCount; ++i)
        together->values[i] = apart->values[i] = float(i % 7) * 0.1f;
    // The farthest value starts at 0.6, the largest sample already present.
    DepthTarget a{together->values, 0.6f, 0}, b{apart->values, 0.6f, 0};
    const CoverageRegion region{1, 2, 6, 5, words.data()};
    OcclusionBuffer::WriteCoverageDepth(region, a, 0.35f);
    for (int32_t i = 0; i < 15; ++i)
    {
        // Word i sits in column 1 + i % 5 and row 2 + i / 5 of the word grid: word 7 is at (3, 3)
        // and becomes the region from (3, 3) to (4, 4).
        const uint8_t x = uint8_t(1 + i % 5), y = uint8_t(2 + i / 5);
        const CoverageRegion one{x, y, uint8_t(x + 1), uint8_t(y + 1), &words[size_t(i)]};
        OcclusionBuffer::WriteCoverageDepth(one, b, 0.35f);
    }
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
        {
            const int32_t i = OcclusionSampleIndex(x, y);
            const float before = float(i % 7) * 0.1f;
            // Finds the word that covers the pixel, then the bit within it. Pixel (20, 15) is in
            // word column 2, row 3, at local position (4, 3). Pixels outside the region have no
            // bit and must keep their old value.
            const int32_t tx = x / 8, ty = y / 4;
            bool set = false;
            if (region.Contains(tx, ty))
                set = (region.Word(tx, ty) >> CoverageLayout::PixelBit(x % 8, y % 4)) & 1u;
            ASSERT_EQ(together->values[i], set ? std::max(before, 0.35f) : before) << x << "," << y;
            ASSERT_EQ(apart->values[i], together->values[i]) << x << "," << y;
        }
}

// Compares the rectangle query with a search of every pixel. A rectangle is visible if at least
// one of its pixels has its coverage bit set and a sample no smaller than the depth asked for;
// both must hold at the same pixel.
TEST(OcclusionWriteTest, AnyVisibleInRectCountsOpenPixelsWhoseSampleIsDeepEnough)
{
    std::vector<uint32_t> words(128);
    std::mt19937 random(9);
    // The AND of two random words leaves each bit set about one time in four, so that small
    // rectangles often come out empty and both answers occur.
    for (uint32_t& w : words)
        w = uint32_t(random()) & uint32_t(random());
    const CoverageRegion region{0, 0, 8, 16, words.data()};
    auto samples = std::make_unique<StageSamples>();
    for (float& s : samples->values)
        s = float(random() % 100) / 100.0f;
    for (int32_t trial = 0; trial < 400; ++trial)
    {
        // Corners are pixels as x0, y0, x1, y1 with the upper ends left out. The braces evaluate
        // the calls from left to right, which keeps the sequence of rectangles the same on every
        // run.
        int32_t r[4] = {int32_t(random() % 64), int32_t(random() % 64), 0, 0};
        r[2] = r[0] + 1 + int32_t(random() % 12);
        r[3] = r[1] + 1 + int32_t(random() % 12);
        // Holds the rectangle inside the image. The lower corner is at most 63, so at least one
        // pixel always remains.
        r[2] = std::min(r[2], 64);
        r[3] = std::min(r[3], 64);
        const float depth = float(random() % 100) / 100.0f;
        bool expected = false;
        for (int32_t y = r[1]; y < r[3]; ++y)
            for (int32_t x = r[0]; x < r[2]; ++x)
                expected =
                    expected ||
                    (((words[size_t((y / 4) * 8 + x / 8)] >> CoverageLayout::PixelBit(x % 8, y % 4)) & 1u) &&
                     samples->values[OcclusionSampleIndex(x, y)] >= depth);
        ASSERT_EQ(CoverageRegion::AnyVisibleInRect(region, r, samples->values, depth), expected) << trial;
    }
}

// Checks which planes of the 90 degree view pass through a box, and how far the box shrinks when
// cut by them. Boxes are given as the three lower bounds followed by the three upper ones.
TEST(CellDepthTest, PlanesCuttingABoxAndTheBoxClippedByThem)
{
    QueryView queryView;
    const std::vector<float> rows = StageRows();
    const float eye[3] = {0, 0, 0};
    // The matrix and the eye handed over here have to describe the same view.
    queryView.SetMatrix(rows.data(), eye, 0, true);
    ViewState view;
    const float margin[3] = {0, 0, 0};
    view.Build(queryView, margin, 0, 1, 0);
    PlaneList list;
    const float inside[6] = {-1, -1, -6, 1, 1, -5};
    // At z = -5, the narrowest place, the view reaches from -5 to 5 in x and y, so this box is
    // wholly inside. A null second list means that all planes are tried.
    EXPECT_FALSE(view.PlanesCuttingBox(list, nullptr, inside));
    // Half outside the right plane x = -z: only that plane cuts it.
    float half[6] = {2, -1, -6, 8, 1, -5};
    ASSERT_TRUE(view.PlanesCuttingBox(list, nullptr, half));
    ASSERT_EQ(list.count, 1);
    // Changes the box in place. The view is widest at z = -6, where it ends at x = 6, so the upper
    // x falls from 8 to 6. The edge at x = 2 is inside at every depth, so the other bounds stay.
    view.ClipBoxByPlanes(list, half);
    EXPECT_FLOAT_EQ(half[0], 2.0f);
    EXPECT_FLOAT_EQ(half[3], 6.0f) << "the inside part reaches x = 6 at z = -6";
    EXPECT_FLOAT_EQ(half[2], -6.0f);
    EXPECT_FLOAT_EQ(half[5], -5.0f);
    // Across the near plane: the near plane is listed and the box ends at z = -1.
    float across[6] = {-0.5f, -0.5f, -4, 0.5f, 0.5f, 3};
    ASSERT_TRUE(view.PlanesCuttingBox(list, nullptr, across));
    // The near plane has index 0 and comes first. The number of planes is left open here, because
    // the part of the box behind the eye also lies outside the side planes.
    EXPECT_EQ(list.indices[0], 0);
    view.ClipBoxByPlanes(list, across);
    // Once the box ends at z = -1 the view there reaches from -1 to 1, wider than the box, so the
    // side planes take nothing more away.
    EXPECT_FLOAT_EQ(across[5], -1.0f);
    EXPECT_FLOAT_EQ(across[2], -4.0f);
    // Only the listed planes count.
    PlaneList onlyNear;
    // The same box as the one cut by the right plane above, but with the search limited to the
    // near plane, which does not touch it.
    onlyNear.count = 1;
    onlyNear.indices[0] = 0;
    float wide[6] = {2, -1, -6, 8, 1, -5};
    EXPECT_FALSE(view.PlanesCuttingBox(list, &onlyNear, wide));
}

// Splits one view into six parts, runs each into a result of its own and merges them. The merged
// result has to match the undivided query in objects, clusters, depth image and far value.
TEST(PortalStageTest, SixPartsMergedGiveWhatOnePartGives)
{
    StageData data(StageRooms());
    const float eye[3] = {0.5f, 0.3f, 2.0f};
    const SceneCullInputs inputs = StageInputs(data, StageRows(eye[0], eye[1], eye[2]), eye);
    StageResult whole(data.block);
    ASSERT_FALSE(VisibilityQuery(whole.result, inputs, 0, 0, 1));
    // Held by pointer so that growth of the vector moves pointers and not results: StageResult
    // frees its result when destroyed, and a copy would free the same one again. The second vector
    // only borrows the results for the merge.
    std::vector<std::unique_ptr<StageResult>> parts;
    std::vector<VisibilityResult*> results;
    for (int32_t p = 0; p < 6; ++p)
    {
        parts.push_back(std::make_unique<StageResult>(data.block));
        // Part p of 6 over the same inputs; nothing is carried from one part to the next.
        ASSERT_FALSE(VisibilityQuery(parts.back()->result, inputs, 0, p, 6)) << p;
        results.push_back(parts.back()->result);
    }
    CullingResultsHolder holder;
    // Room for every object of the scene, since any of them may turn up in the merged list.
    holder.objectCapacity = int32_t(data.scene.objects.size());
    // The merge goes into the first result, which is why the comparisons below read parts[0].
    MergeResults(&holder, data.block, results.data(), 6);
    EXPECT_EQ(parts[0]->Objects(), whole.Objects());
    EXPECT_EQ(parts[0]->Clusters(), whole.Clusters());
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            ASSERT_NEAR(parts[0]->Depth(x, y), whole.Depth(x, y), 1e-6f) << x << "," << y;
    EXPECT_EQ(parts[0]->result->occlusion->farValue, whole.result->occlusion->farValue);
}

// Checks the query against rays marched through the room description. The comparison goes one way:
// an object that a ray reaches must be reported, while one that is reported though no ray reached
// it is no error, since the rays only sample the image.
TEST(PortalStageTest, NoObjectARayMarchThroughTheRoomsReachesIsCulled)
{
    StageData data(StageRooms());
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int32_t seenByReference = 0;
    for (int32_t trial = 0; trial < 12; ++trial)
    {
        // Trials 2, 5, 8 and 11 run with the door closed and the other eight with it open. The
        // gate is set anew in each trial, because its state lasts from one query to the next.
        const bool doorOpen = trial % 3 != 2;
        SetGateState(data.block, data.gates, 0, doorOpen);
        // The eye stays within A: x and y between -5 and 5, z between -8.5 and 5.5, while the room
        // runs from -10 to 8.
        const float eye[3] = {(unit(random) - 0.5f) * 10, (unit(random) - 0.5f) * 10,
                              -8.5f + unit(random) * 14};
        const SceneCullInputs inputs = StageInputs(data, StageRows(eye[0], eye[1], eye[2]), eye);
        StageResult query(data.block);
        ASSERT_FALSE(VisibilityQuery(query.result, inputs, 0, 0, 1)) << trial;
        const std::set<int32_t> found = query.Objects();
        std::vector<bool> seen(data.scene.objects.size(), false);
        const VisibilityRoomsRayMarch march(data.scene);
        const double from[3] = {eye[0], eye[1], eye[2]};
        for (int32_t py = 0; py < 64; ++py)
            for (int32_t px = 0; px < 64; ++px)
                for (int32_t s = 0; s < 16; ++s)
                {
                    // Sample offsets are 0.125, 0.375, 0.625 and 0.875 of a pixel, so the first
                    // ray of pixel 0 has nx = 0.125 / 32 - 1 = -0.996. Because the view is 90
                    // degrees wide, nx and ny serve directly as the slope of a ray whose z is -1.
                    const double nx = (px + (s % 4 + 0.5) / 4.0) / 32.0 - 1.0;
                    const double ny = (py + (s / 4 + 0.5) / 4.0) / 32.0 - 1.0;
                    const double dir[3] = {nx, ny, -1.0};
                    march.MarchRay(from, dir, {doorOpen}, seen);
                }
        for (size_t o = 0; o < seen.size(); ++o)
        {
            seenByReference += seen[o];
            EXPECT_TRUE(!seen[o] || found.count(int32_t(o))) << "trial " << trial << " object " << o;
        }
    }
    // Guards against an empty test: if the rays reached next to nothing, the checks above would
    // pass whatever the query did.
    EXPECT_GT(seenByReference, 10);
}

// Gives a query a depth image from elsewhere as occluders. The output must hold the smaller depth
// at each sample, and the objects must be tested against the given image too.
TEST(PortalStageTest, AnInputBufferLeavesEachSampleTheSmallerOfTheTwo)
{
    StageData data(StageRooms());
    const float eye[3] = {0, 0, 0};
    const SceneCullInputs inputs = StageInputs(data, StageRows(), eye);
    StageResult plain(data.block);
    ASSERT_FALSE(VisibilityQuery(plain.result, inputs, 0, 0, 1));
    StageResult occluders(data.block);
    OcclusionBuffer& input = *occluders.result->occlusion;
    // Starts from a complete buffer and then replaces the samples and the far value.
    input = *plain.result->occlusion;
    // depth is a pointer, so after the copy it has to be aimed at this buffer's own samples, or
    // the values written below would not be the ones it leads to.
    input.depth = input.samples;
    // Values from 0 to 1 in steps of 0.1, so that the input is the smaller one at some samples and
    // the larger at others.
    for (int32_t i = 0; i < kOcclusionSampleCount; ++i)
        input.samples[i] = float(i % 11) / 10.0f;
    // Set below the 1.0 of the plain query, so that the far value expected below can only come
    // from the other side.
    input.farValue = 0.5f;
    StageResult merged(data.block);
    // Only borrowed: the buffer belongs to the occluders result, which is declared earlier and so
    // is destroyed later.
    merged.result->occluders = &input;
    ASSERT_FALSE(VisibilityQuery(merged.result, inputs, 0, 0, 1));
    for (int32_t i = 0; i < kOcclusionSampleCount; ++i)
        ASSERT_EQ(merged.result->occlusion->samples[i],
                  std::min(plain.result->occlusion->samples[i], input.samples[i]))
            << i;
    EXPECT_EQ(merged.result->occlusion->farValue, 1.0f) << "the larger of the two far values";
    // Objects are tested against the input samples: a depth of 0 everywhere hides all.
    std::fill(input.samples, input.samples + kOcclusionSampleCount, 0.0f);
    StageResult hidden(data.block);
    hidden.result->occluders = &input;
    ASSERT_FALSE(VisibilityQuery(hidden.result, inputs, 0, 0, 1));
    EXPECT_TRUE(hidden.Objects().empty());
}

namespace
{

// Collects the counters a query reports, by number.
class StageCounterListener : public QueryDebugListener
{
public:
    void DrawLine(const float*, const float*, const float*) override {}
    // The first colour component is enough of a key, since the tests only add up the counts of all
    // colours.
    void DrawBox(const float*, const float*, const float* colour) override { ++boxes[colour[0]]; }
    void DrawQuad(const float (*)[3], const float*) override {}
    void ReportValue(const char* name, int32_t value) override
    {
        // The listener is told names while the tests ask by number, so the table translates. A
        // name outside the table is ignored, and a later report of the same counter replaces the
        // earlier one.
        for (const QueryCounterName& entry : kReportedQueryCounters)
            if (std::string(entry.name) == name)
                counters[entry.counter] = value;
    }
    // A counter that was not reported reads as 0.
    int32_t Counter(int32_t k) const
    {
        const auto found = counters.find(k);
        return found == counters.end() ? 0 : found->second;
    }
    std::map<int32_t, int32_t> counters;
    // Boxes drawn, by the red of their colour.
    std::map<float, int32_t> boxes;
};

// A from which B is seen directly and through C, which lies beside B; with
// the way back from B into C, B waits until C is done.
VisibilityRooms ReopenRooms(bool wayBack)
{
    VisibilityRooms s;
    const float lo[3] = {-8, -8, -20}, hi[3] = {8, 8, 8};
    std::copy(lo, lo + 3, s.tileLo);
    std::copy(hi, hi + 3, s.tileHi);
    std::copy(lo, lo + 3, s.dataLo);
    std::copy(hi, hi + 3, s.dataHi);
    // A takes the full width in front; behind it B lies at x > 0 and C at x < 0, and the two share
    // the wall at x = 0.
    s.rooms = {{{-8, -8, -10}, {8, 8, 8}, 0, {}},
               {{0, -8, -20}, {8, 8, -10}, 1, {}},
               {{-8, -8, -20}, {0, 8, -10}, 2, {}}};
    s.clusterCount = 3;
    // From the eye at (-6, 0, 0) the opening into B covers slopes 0.7 to 0.8 and the one into C
    // 0.4 to 0.5. Rays through C meet the wall at x = 0 between z = -15 and z = -12, inside the
    // opening that leads on into B.
    s.openings = {
        {0, 1, 2, -10, {1, -1, 0}, {2, 1, 0}, -1},
        {0, 2, 2, -10, {-2, -1, 0}, {-1, 1, 0}, -1},
        {2, 1, 0, 0, {0, -1, -19}, {0, 1, -11}, -1},
    };
    if (wayBack)
        s.openings.push_back({1, 2, 0, 0, {0, -1, -19}, {0, 1, -11}, -1});
    // Only the way through C reaches it.
    s.objects = {{{1.5f, -0.5f, -19}, {2.5f, 0.5f, -18}, 1}};
    return s;
}

} // namespace

// The same object is found either way, but the order of work differs. Without the way back B is
// processed early, gains coverage from C and is processed again: A, B, C, B, four cells and one
// reopening. With it B is put behind C, so three cells suffice and one reordering is counted.
TEST(PortalTraversalLoopTest, ACellBehindAQueuedOneWaitsAndAProcessedOneThatGainsCoverageIsProcessedAgain)
{
    for (const bool wayBack : {false, true})
    {
        StageData data(ReopenRooms(wayBack));
        const float eye[3] = {-6, 0, 0};
        SceneCullInputs inputs = StageInputs(data, StageRows(eye[0], eye[1], eye[2]), eye);
        StageCounterListener listener;
        // The counters come back through this listener, and the query is run with
        // kQueryReportCounters for that.
        inputs.listener = &listener;
        StageResult result(data.block);
        ASSERT_FALSE(VisibilityQuery(result.result, inputs, kQueryReportCounters, 0, 1));
        EXPECT_EQ(result.Objects(), (std::set<int32_t>{0})) << wayBack;
        EXPECT_EQ(listener.Counter(TraversalCounter::kReorderings), wayBack ? 1 : 0) << wayBack;
        EXPECT_EQ(listener.Counter(TraversalCounter::kReopened), wayBack ? 0 : 1) << wayBack;
        EXPECT_EQ(listener.Counter(TraversalCounter::kTilesBegun), 1);
        EXPECT_EQ(listener.Counter(TraversalCounter::kCellsProcessed), wayBack ? 3 : 4) << wayBack;
        // A into B, A into C and C into B. The way back from B into C adds no coverage, so the
        // number is the same in both runs.
        EXPECT_EQ(listener.Counter(TraversalCounter::kPortalsAdded), 3) << wayBack;
        EXPECT_EQ(listener.Counter(TraversalCounter::kPortalsToOtherTiles), 0);
    }
}

// Here the eye is 0.0005 from the door's plane. An opening that reaches 1 to each side spans
// slopes of about 2000 at that distance, far beyond the view, so B has to get the full coverage.
TEST(PortalTraversalLoopTest, AnEyeStandingInAnOpeningHandsTheTargetItsWholeCoverage)
{
    // Just inside A, within one step of the door's plane, looking into B:
    // projected from there the opening would be a line.
    for (const bool gate : {false, true})
    {
        VisibilityRooms rooms = StageRooms();
        // Runs the entry from A into B once as a plain opening and once as a gated one, since both
        // have to handle the near eye.
        rooms.openings[0].gate = gate ? 0 : -1;
        rooms.objects = {{{0.5f, -0.2f, -13}, {1.5f, 0.2f, -12}, 1}};
        StageData data(rooms);
        const float eye[3] = {0, 0, -9.9995f};
        const SceneCullInputs inputs = StageInputs(data, StageRows(eye[0], eye[1], eye[2]), eye);
        StageResult result(data.block);
        // From the eye, not the near rectangle, which already lies in B.
        ASSERT_FALSE(VisibilityQuery(result.result, inputs, kQueryNoEyeDistance, 0, 1));
        EXPECT_EQ(result.Objects(), (std::set<int32_t>{0})) << gate;
        // B's far wall lies 10 in front of the eye.
        EXPECT_NEAR(result.Depth(40, 40), kStageDepthScale * (10.0f - 1.0f) / 10.0f, 1e-3f) << gate;
    }
}

// Checks where a query may start. With kQueryNoEyeDistance a perspective view starts at the eye,
// otherwise at the near rectangle one unit ahead; the bounds themselves count as inside. The data
// ends at z = 8, so an eye at 8.5 is outside while its near rectangle at 7.5 is inside.
TEST(PortalStageTest, TheStartRegionMustLieInTheData)
{
    StageData data(StageRooms());
    struct Case
    {
        const char* name;
        float eye[3];
        uint32_t flags;
        bool orthographic;
        bool unavailable;
    };
    const Case cases[] = {
        {"the eye exactly on the data's bounds", {0, 0, 8}, kQueryNoEyeDistance, false, false},
        {"the eye beyond them", {0, 0, 8.5f}, kQueryNoEyeDistance, false, true},
        {"the near rectangle inside while the eye is outside", {0, 0, 8.5f}, 0, false, false},
        {"an orthographic view starts from its near rectangle",
         {0, 0, 8.5f},
         kQueryNoEyeDistance,
         true,
         false},
    };
    for (const Case& c : cases)
    {
        std::vector<float> rows = StageRows(c.eye[0], c.eye[1], c.eye[2]);
        if (c.orthographic)
            rows = {0.2f, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0, -0.01f, c.eye[2] * 0.01f - 0.01f, 0, 0, 0, 1};
        const SceneCullInputs inputs = StageInputs(data, rows, c.eye);
        StageResult result(data.block);
        // True means that the query could not be answered.
        EXPECT_EQ(VisibilityQuery(result.result, inputs, c.flags, 0, 1), c.unavailable) << c.name;
    }
}

// Looks for the smallest arena in which the query succeeds by moving its end, then checks that a
// slightly smaller one gives OutOfSpace and not some other failure.
TEST(PortalStageTest, AWorkBufferWithoutRoomForTheBlockPoolEndsOutOfSpace)
{
    StageData data(StageRooms());
    std::vector<float> rows = StageRows();
    QueryView view;
    const float eye[3] = {0, 0, 0};
    view.SetMatrix(rows.data(), eye, 0, true);
    struct alignas(16) Buffer
    {
        uint8_t bytes[kQueryWorkBufferBytes];
    };
    auto buffer = std::make_unique<Buffer>();
    QueryWorkArea* area = QueryWorkArea::Create(buffer->bytes, data.block);
    // Kept so that the arena can be given back its full size at the end.
    uint8_t* const end = area->arena.end;
    // The smallest arena the query runs in; a little less runs out.
    size_t low = 0, high = size_t(end - area->arena.current);
    // The search needs a size known to work as its upper end, so the full arena is tried first. No
    // result is passed; only the status matters here.
    ASSERT_EQ(RunVisibilityQuery(*area, 0, nullptr, view, 0, 0.05f, nullptr, 0, 1, 0), QueryStatus::Ok);
    // high is always a size that worked, and low one that failed or 0. The loop halves the gap
    // between them until at most 16 bytes are left.
    while (high - low > 16)
    {
        const size_t middle = (low + high) / 2;
        // Measured from the arena's current position, so each trial offers exactly middle bytes to
        // the query.
        area->arena.end = area->arena.current + middle;
        (RunVisibilityQuery(*area, 0, nullptr, view, 0, 0.05f, nullptr, 0, 1, 0) == QueryStatus::Ok ? high
                                                                                                    : low) =
            middle;
    }
    // high - low is at most 16 now, so high - 32 lies at least 16 bytes below low and is short for
    // certain.
    area->arena.end = area->arena.current + high - 32;
    EXPECT_EQ(RunVisibilityQuery(*area, 0, nullptr, view, 0, 0.05f, nullptr, 0, 1, 0),
              QueryStatus::OutOfSpace);
    // The block pool is taken from this arena, so the smallest size that works must be larger than
    // the pool alone.
    EXPECT_GT(high, sizeof(CoverageBlockPool));
    area->arena.end = end;
}

namespace
{

// Runs one query of the data from eye into result; its status.
QueryStatus RunStageQuery(const VisibilityData* block, const GateStates* gates, VisibilityResult* result,
                          const float eye[3], const ReferenceView* reference = nullptr, uint32_t flags = 0)
{
    struct alignas(16) Buffer
    {
        uint8_t bytes[kQueryWorkBufferBytes];
    };
    auto buffer = std::make_unique<Buffer>();
    QueryWorkArea* area = QueryWorkArea::Create(buffer->bytes, block);
    area->gates = gates;
    QueryView view;
    const std::vector<float> rows = StageRows(eye[0], eye[1], eye[2]);
    view.SetMatrix(rows.data(), eye, 0, true);
    return RunVisibilityQuery(*area, flags, result, view, 0, 0.05f, reference, 0, 1, 0);
}

// Loads a block straight from a description, for tests that edit tables which the room list cannot
// express. A refused load leaves block null, so most tests assert on it before the query.
struct StageBlock
{
    explicit StageBlock(const VisibilityDataDescription& d)
    {
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(d);
        block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
    }
    ~StageBlock() { VisibilityData::Release(block, nullptr); }
    VisibilityData* block = nullptr;
};

} // namespace

// Runs edited copies of the same data and checks which objects pass the tests made when a cell's
// objects are reported. Clusters are expected unchanged in each case, since none of these tests on
// objects applies to them.
TEST(CellFlushTest, DistanceRangesSizesAndRunStreamsDecideWhichObjectsAreReported)
{
    const VisibilityRooms rooms = StageRooms();
    const float eye[3] = {0, 0, 0};
    const std::vector<int32_t> index = rooms.ObjectIndices();
    // In data order: A's objects 0 and 6, B's 1 and 2, C's 3 and 4, D's 5.
    const VisibilityDataDescription plain = rooms.Describe();
    struct Case
    {
        const char* name;
        VisibilityDataDescription description;
        float sizeThreshold;
        std::set<int32_t> visible;
    };
    std::vector<Case> cases;
    cases.push_back({"as laid out", plain, 0.0f, DataIndices(rooms, {0, 1, 3})});
    {
        VisibilityDataDescription d = plain;
        d.objectDistanceRecords.resize(size_t(d.objectCount));
        // Each record is the box with two squared distances beside it: the smallest after the
        // lower corner, the largest after the upper. Starting from 0 and 1e9 lets everything
        // through, so that only the two edits below have an effect.
        for (size_t i = 0; i < d.objectDistanceRecords.size(); ++i)
        {
            const auto& box = d.objectBoxes[i];
            d.objectDistanceRecords[i] = {box[0], box[1], box[2], 0.0f, box[3], box[4], box[5], 1e9f};
        }
        // Object 0 (25 away squared) only up to 20; object 1 (196) only from 300.
        d.objectDistanceRecords[size_t(index[0])][7] = 20.0f;
        d.objectDistanceRecords[size_t(index[1])][3] = 300.0f;
        cases.push_back({"distance ranges", d, 0.0f, DataIndices(rooms, {3})});
    }
    // Object 0 is 2 wide at distance 5, object 1 is 1 wide at 14 and object 3 is 0.4 wide at 25,
    // so only the first is large enough.
    cases.push_back({"a minimum projected size", plain, 0.01f, DataIndices(rooms, {0})});
    {
        VisibilityDataDescription d = plain;
        // An object run now takes 20 + 15 = 35 bits and a cluster run 17 + 16 = 33, so one run no
        // longer fits in 32 bits and reading has to go across words.
        d.objectIndexWidth = 20;
        d.objectRunWidth = 15;
        d.clusterIndexWidth = 17;
        d.clusterRunWidth = 16;
        cases.push_back({"fields wider than a word together", d, 0.0f, DataIndices(rooms, {0, 1, 3})});
    }
    {
        // Object 0 listed in C as well, whose flush comes first and whose
        // rectangle it misses; and an object off to the side of A listed in
        // C too: each is still found in A.
        VisibilityRooms more = rooms;
        more.objects.push_back({{-5, -0.5f, -6}, {-4, 0.5f, -5}, 0});
        VisibilityDataDescription d = more.Describe();
        // Worked out again from the longer list: the new object lies in A and moves the indices of
        // the later rooms' objects.
        const std::vector<int32_t> moreIndex = more.ObjectIndices();
        CellRecordDescription& c = d.tiles[0].cellRecords[2];
        // Copied by value, because the push_back calls below may move the vector's storage.
        const auto own = d.objectRuns[c.firstObjectRun];
        // The runs of a cell must lie together, so C gets a new stretch at the end of the table:
        // its own run first, then one for each added object. The runs of the other cells stay
        // where they are.
        c.firstObjectRun = uint32_t(d.objectRuns.size());
        d.objectRuns.push_back(own);
        d.objectRuns.push_back({uint32_t(moreIndex[7]), 1});
        d.objectRuns.push_back({uint32_t(moreIndex[0]), 1});
        // From two objects to four, in step with the two runs of length 1 added above.
        c.objectCount += 2;
        std::set<int32_t> visible;
        for (int32_t o : {0, 1, 3, 7})
            visible.insert(moreIndex[size_t(o)]);
        cases.push_back({"an object in two cells", d, 0.0f, visible});
    }
    for (const Case& c : cases)
    {
        StageBlock data(c.description);
        ASSERT_NE(data.block, nullptr) << c.name;
        StageResult result(data.block);
        ReferenceView reference;
        reference.sizeThreshold = c.sizeThreshold;
        ASSERT_EQ(RunStageQuery(data.block, nullptr, result.result, eye, &reference), QueryStatus::Ok)
            << c.name;
        EXPECT_EQ(result.Objects(), c.visible) << c.name;
        // The sets hide repeats, so the raw count is what shows that an object listed in two cells
        // was reported once.
        EXPECT_EQ(result.result->objects->count, int32_t(c.visible.size())) << c.name << ": each object once";
        EXPECT_EQ(result.Clusters(), (std::set<int32_t>{0, 1, 2})) << c.name;
    }
}

// With no room at all the query ends in OutOfSpace, yet count still reaches the three clusters it
// would have listed. count may thus be larger than the capacity, which is why the lists are read
// through ValidCount().
TEST(CellFlushTest, AListWithoutRoomStillCountsItsEntries)
{
    StageBlock data(StageRooms().Describe());
    StageResult result(data.block);
    result.result->clusters->capacity = 0;
    const float eye[3] = {0, 0, 0};
    EXPECT_EQ(RunStageQuery(data.block, nullptr, result.result, eye), QueryStatus::OutOfSpace);
    EXPECT_EQ(result.result->clusters->count, 3);
}

// Checks the largest distance kept per direction. Every code but one is 0, the short distance, so
// an object with code 1 stays visible only if the query picks exactly the slot named by the case.
TEST(CellFlushTest, DirectionDistancesHideObjectsTheEyeIsTooFarFrom)
{
    // One object in A; its record points every face at slot 0 and distance 0
    // of the tables: code 0 reads distance 1 (hidden from 2 on), code 1
    // distance 100.
    struct Case
    {
        const char* name;
        float centre[3];
        int32_t slot;
        uint8_t code;
        bool visible;
    };
    const Case cases[] = {
        {"straight ahead, near reach", {0, 0, -5.5f}, (16 * 8 + 8), 0, false},
        {"straight ahead, far reach", {0, 0, -5.5f}, (16 * 8 + 8), 1, true},
        // v = (5, 0, 5): x dominant, z at the grid's end, kept on cell 15.
        {"a component as large as the dominant one", {-5, 0, -5}, (16 * 15 + 8), 1, true},
    };
    for (const Case& c : cases)
    {
        VisibilityRooms rooms = StageRooms();
        rooms.objects = {{{c.centre[0] - 0.5f, c.centre[1] - 0.5f, c.centre[2] - 0.5f},
                          {c.centre[0] + 0.5f, c.centre[1] + 0.5f, c.centre[2] + 0.5f},
                          0}};
        VisibilityDataDescription d = rooms.Describe();
        d.flags = 1;
        d.withDirection = true;
        d.direction.slots = 1;
        d.direction.records.assign(64, 0);
        // Puts the object's centre into its record; the directions to the eye are taken from
        // there.
        std::memcpy(d.direction.records.data() + 48, c.centre, 12);
        d.direction.codes.assign(128, 0);
        // Codes are four bits wide, two to a byte, the even slot in the lower half. Slot 136 is
        // the lower half of byte 68, and slot 248 that of byte 124.
        d.direction.codes[size_t(c.slot / 2)] = uint8_t(c.code << (4 * (c.slot % 2)));
        const float one = 1.0f, hundred = 100.0f;
        uint32_t bits[2];
        std::memcpy(&bits[0], &one, 4);
        std::memcpy(&bits[1], &hundred, 4);
        // Distances are stored as the upper 16 bits of a float. 1.0 is 0x3F800000 and 100.0 is
        // 0x42C80000, so both keep their exact value as 0x3F80 and 0x42C8.
        d.direction.distances = {uint16_t(bits[0] >> 16), uint16_t(bits[1] >> 16)};
        // What follows the code table reads as code 0.
        StageBlock data(d);
        ASSERT_NE(data.block, nullptr);
        StageResult result(data.block);
        const float eye[3] = {0, 0, 0};
        ASSERT_EQ(RunStageQuery(data.block, nullptr, result.result, eye, nullptr, kQueryObjectDistanceTest),
                  QueryStatus::Ok)
            << c.name;
        EXPECT_EQ(result.Objects().size(), c.visible ? 1u : 0u) << c.name;
        StageResult untested(data.block);
        ASSERT_EQ(RunStageQuery(data.block, nullptr, untested.result, eye), QueryStatus::Ok);
        // The same data queried without kQueryObjectDistanceTest: the table alone must hide
        // nothing.
        EXPECT_EQ(untested.Objects().size(), 1u) << c.name << ": without the query flag no object is hidden";
    }
}

// Each case breaks one index or count in a fresh copy of valid data. The block still loads, so it
// is the query that has to notice the bad record when it gets there and end with InvalidInput.
TEST(PortalTraversalLoopTest, RecordsThatPointOutsideTheirTablesEndTheQueryAsInvalid)
{
    const VisibilityDataDescription plain = StageRooms().Describe();
    struct Case
    {
        const char* name;
        void (*damage)(VisibilityDataDescription&);
    };
    const Case cases[] = {
        {"a target cell beyond the tile's cells", [](VisibilityDataDescription& d)
         { d.tiles[0].portals[2][1] = (d.tiles[0].portals[2][1] & 0xFFFFu) | (9u << 16); }},
        {"a cell's portals beyond the portal table",
         [](VisibilityDataDescription& d) { d.tiles[0].cellRecords[1].portalCount = 40; }},
        {"gate entries beyond the gate-index table",
         [](VisibilityDataDescription& d) { d.tiles[0].portals[0][2] = 3u | (0u << 12); }},
        {"a gate index beyond the gates", [](VisibilityDataDescription& d) { d.gateIndices[0] = 5; }},
        {"a gate box beyond the box table",
         [](VisibilityDataDescription& d) { d.tiles[0].portals[0][3] = 7u << 12; }},
        {"an object index beyond the objects",
         [](VisibilityDataDescription& d) { d.objectRuns[1].first = 50; }},
        {"an object run beyond the stream",
         [](VisibilityDataDescription& d) { d.tiles[0].cellRecords[1].firstObjectRun = 90; }},
    };
    const float eye[3] = {0, 0, 0};
    for (const Case& c : cases)
    {
        VisibilityDataDescription d = plain;
        c.damage(d);
        StageBlock data(d);
        ASSERT_NE(data.block, nullptr) << c.name;
        // Real gate states are passed so that the door is looked up; with null ones it would
        // simply count as open.
        GateStates* gates = AllocateGateStates(data.block);
        StageResult result(data.block);
        EXPECT_EQ(RunStageQuery(data.block, gates, result.result, eye), QueryStatus::InvalidInput) << c.name;
        FreeGateStates(gates);
    }
}

namespace
{

// Two tiles along -z: the camera's room in the near one, with an opening into
// the room of the far one, which has a door back. Tile keys are the tile
// tree's nodes: 2 near (the root's high child), 1 far.
VisibilityDataDescription TwoTiles()
{
    VisibilityDataDescription d;
    const float dataLo[3] = {-8, -8, -30}, dataHi[3] = {8, 8, 8};
    std::copy(dataLo, dataLo + 3, d.boundsMin);
    std::copy(dataHi, dataHi + 3, d.boundsMax);
    // The root splits on axis 2 at z = -10 and has two leaves, marked 3. tileOf leads from a node
    // to its place in tiles: node 1 to the far tile at 0, node 2 to the near tile at 1.
    d.nodeTypes = {2, 3, 3};
    d.splits = {-10, 0, 0};
    d.tileOf = {-1, 0, 1};
    d.tileCount = 3;
    d.pathLength = 2;
    // Key 0: marker; key 1: marker, low; key 2: marker, high.
    d.pathWords = {0x2u | (0x3u << 2) | (0x1u << 4)};
    d.objectCount = 2;
    d.objectBoxes = {{-1, -1, -6, 1, 1, -5}, {-0.5f, -0.5f, -15, 0.5f, 0.5f, -14}};
    d.objectRuns = {{0, 1}, {1, 1}};
    d.clusterCount = 2;
    d.gateUserIds = {1000};
    d.boxTable = {-1, -1, -10.05f, 1, 1, -9.95f};
    d.gateIndices = {0};
    // Makes a tile with a single cell that fills it, so the cell tree is one leaf and the cell's
    // box is the tile's own bounds.
    const auto tile = [](float zLow, float zHigh, uint32_t run, int32_t cluster)
    {
        TileDescription t;
        t.boundsMin[0] = t.boundsMin[1] = -8;
        t.boundsMax[0] = t.boundsMax[1] = 8;
        t.boundsMin[2] = zLow;
        t.boundsMax[2] = zHigh;
        t.cellCount = 1;
        t.cellTree = {3};
        t.leafWidth = 2;
        t.leafCodes = {0};
        CellRecordDescription c;
        c.firstObjectRun = run;
        c.objectCount = 1;
        c.cluster = cluster;
        c.portalCount = 1;
        t.QuantiseBox(t.boundsMin, t.boundsMax, c.box);
        t.cellRecords = {c};
        return t;
    };
    TileDescription far = tile(-30, -10, 1, 1), near = tile(-10, 8, 0, 0);
    const float lo[3] = {-1, -1, 0}, hi[3] = {1, 1, 0};
    // Portals name their target by tile key and not by its place in tiles: the near tile points at
    // key 1, the far one back at key 2.
    near.portals = {near.Portal(4, -10, lo, hi, 0, 1)};
    far.portals = {TileDescription::GatePortal(5, 0, 2, 0, 1, 0)};
    // The order has to agree with tileOf above.
    d.tiles = {far, near};
    return d;
}

} // namespace

// The near tile leads into the far one, whose door leads back. The door is open, so it is only the
// finished state of the near tile that keeps the walk from going round in a circle.
TEST(PortalTraversalLoopTest, PortalsLeadIntoLaterTilesButNotBackIntoFinishedOnes)
{
    StageBlock data(TwoTiles());
    ASSERT_NE(data.block, nullptr);
    GateStates* gates = AllocateGateStates(data.block);
    StageCounterListener listener;
    struct alignas(16) Buffer
    {
        uint8_t bytes[kQueryWorkBufferBytes];
    };
    auto buffer = std::make_unique<Buffer>();
    // Set up by hand and not through RunStageQuery, because the area also needs a listener here.
    QueryWorkArea* area = QueryWorkArea::Create(buffer->bytes, data.block);
    area->gates = gates;
    area->listener = &listener;
    QueryView view;
    const std::vector<float> rows = StageRows();
    const float eye[3] = {0, 0, 0};
    view.SetMatrix(rows.data(), eye, 0, true);
    StageResult result(data.block);
    ASSERT_EQ(
        RunVisibilityQuery(*area, kQueryReportCounters, result.result, view, 0, 0.05f, nullptr, 0, 1, 0),
        QueryStatus::Ok);
    EXPECT_EQ(result.Objects(), (std::set<int32_t>{0, 1}));
    EXPECT_EQ(result.Clusters(), (std::set<int32_t>{0, 1}));
    EXPECT_EQ(listener.Counter(TraversalCounter::kTilesBegun), 2) << "the near tile is not begun again";
    EXPECT_EQ(listener.Counter(TraversalCounter::kPortalsToOtherTiles), 1);
    // One cell in each tile, each processed once.
    EXPECT_EQ(listener.Counter(TraversalCounter::kCellsProcessed), 2);
    FreeGateStates(gates);
}

namespace
{

// The two tiles as data joining two blocks. The near block holds the near
// tile as node 1 of a tree of its own, its portal naming the far tile by the
// block's key 2 (or, with extra, held outside the tile under the data's key);
// the far block holds the far tile alone, with its object, cluster and gate
// as the data's second and its door back as an extra portal.
CombinedDataDescription CombinedTwoTiles(bool extra)
{
    const VisibilityDataDescription whole = TwoTiles();
    CombinedDataDescription c;
    c.shared = whole;
    // The far block's gate is meant to become the second one, so a first entry is put before it. A
    // gate index used without the remap would then land on the wrong gate.
    c.shared.gateUserIds = {999, 1000};

    CombinedBlockDescription nearBlock;
    VisibilityDataDescription& n = nearBlock.block;
    n = whole;
    n.tiles = {whole.tiles[1]};
    n.tileOf = {-1, 0, -1};
    n.objectCount = 1;
    n.objectBoxes = {whole.objectBoxes[0]};
    n.objectRuns = {{0, 1}};
    n.gateUserIds.clear();
    n.gateIndices.clear();
    n.boxTable.clear();
    n.clusterCount = 1;
    n.tiles[0].cellRecords[0].firstObjectRun = 0;
    nearBlock.objectRemap = {0};
    // Leads from the block's own keys to the keys of the joined data: its node 1 is the near tile,
    // key 2 there, and its key 2 stands for the far tile, key 1 there.
    nearBlock.tileRemap = {0, 2, 1};
    std::array<uint32_t, 4> portal = whole.tiles[1].portals[0];
    if (extra)
    {
        // An extra portal already carries the data's key and goes through no remap, so it is taken
        // over unchanged. The tile's own table and the cell's count have to be emptied with it, or
        // the portal would exist twice.
        nearBlock.extraPortals = {portal};
        n.tiles[0].portals.clear();
        n.tiles[0].cellRecords[0].portalCount = 0;
    }
    else
    {
        // Replaces only the tile key and keeps the other bits of the word. Key 2 of this block
        // becomes key 1 of the data through tileRemap.
        portal[0] = (portal[0] & ~kPortalTileKeyMask) | 2u;
        n.tiles[0].portals = {portal};
    }

    CombinedBlockDescription farBlock;
    VisibilityDataDescription& f = farBlock.block;
    f = whole;
    // The far block's tree is a single leaf, so its only tile is node 0.
    f.nodeTypes = {3};
    f.splits = {0};
    f.tileOf = {0};
    f.tileCount = 1;
    f.pathLength = 1;
    f.pathWords = {};
    f.tiles = {whole.tiles[0]};
    f.objectCount = 1;
    f.objectBoxes = {whole.objectBoxes[1]};
    f.objectRuns = {{0, 1}};
    f.clusterCount = 1;
    // Inside the block everything counts from 0 again. objectRemap turns object 0 into 1,
    // clusterBase turns cluster 0 into 1, and gateRemap turns gate 0 into 1.
    f.tiles[0].cellRecords[0].firstObjectRun = 0;
    f.tiles[0].cellRecords[0].cluster = 0;
    f.tiles[0].cellRecords[0].portalCount = 0;
    farBlock.extraPortals = {whole.tiles[0].portals[0]};
    f.tiles[0].portals.clear();
    farBlock.objectRemap = {1};
    farBlock.gateRemap = {1};
    farBlock.clusterBase = 1;

    c.blocks = {nearBlock, farBlock};
    c.nodes.resize(3);
    // Each node gives its block, the node within that block and, for each cell, the first extra
    // portal and their number. Data node 2 is node 1 of the near block; data node 1 is node 0 of
    // the far block.
    c.nodes[2] = {0, 1,
                  extra ? std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}
                        : std::vector<std::pair<uint32_t, uint32_t>>{}};
    c.nodes[1] = {1, 0, {{0, 1}}};
    return c;
}

} // namespace

// The joined data has to give the same objects and clusters as the single block, whether the
// portal between the tiles is stored in its tile or beside it. The second half damages the join in
// several ways and expects InvalidInput.
TEST(PortalTraversalLoopTest, DataJoiningBlocksFindsWhatTheSameTilesInOneBlockFind)
{
    StageBlock one(TwoTiles());
    ASSERT_NE(one.block, nullptr);
    const float eye[3] = {0, 0, 0};
    StageResult single(one.block);
    ASSERT_EQ(RunStageQuery(one.block, nullptr, single.result, eye), QueryStatus::Ok);
    ASSERT_EQ(single.Objects(), (std::set<int32_t>{0, 1}));
    for (const bool extra : {false, true})
    {
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::BuildCombined(CombinedTwoTiles(extra));
        VisibilityData* block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(block, nullptr) << extra;
        GateStates* gates = AllocateGateStates(block);
        StageResult joined(block);
        ASSERT_EQ(RunStageQuery(block, gates, joined.result, eye), QueryStatus::Ok) << extra;
        EXPECT_EQ(joined.Objects(), single.Objects()) << extra;
        EXPECT_EQ(joined.Clusters(), single.Clusters()) << extra;
        FreeGateStates(gates);
        VisibilityData::Release(block, nullptr);
    }

    // Damaged joins end the query as invalid: a block key remapped beyond the
    // tree, extra portals beyond their table, an object beyond the remap's
    // targets, a record whose block lies outside the data.
    struct Case
    {
        const char* name;
        void (*damage)(CombinedDataDescription&);
    };
    // The valid values are keys up to 2, one extra portal and objects 0 and 1, so 9, a count of 4
    // and object 7 each lie outside.
    const Case cases[] = {
        {"a block key remapped beyond the tree",
         [](CombinedDataDescription& c) {
             c.blocks[0].tileRemap = {0, 2, 9};
         }},
        {"extra portals beyond the table",
         [](CombinedDataDescription& c) {
             c.nodes[1].extraCells = {{0, 4}};
         }},
        {"a shared object beyond the objects",
         [](CombinedDataDescription& c) { c.blocks[1].objectRemap = {7}; }},
        {"a block's sections beyond its size",
         [](CombinedDataDescription& c) { c.blocks[1].block.declaredSize = 0xB0; }},
    };
    for (const Case& k : cases)
    {
        CombinedDataDescription c = CombinedTwoTiles(false);
        k.damage(c);
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::BuildCombined(c);
        VisibilityData* block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(block, nullptr) << k.name;
        StageResult result(block);
        EXPECT_EQ(RunStageQuery(block, nullptr, result.result, eye), QueryStatus::InvalidInput) << k.name;
        VisibilityData::Release(block, nullptr);
    }
    // This last damage is made in the finished bytes: a record's block offset is set to the total
    // size, the first position past the end.
    std::vector<uint8_t> bytes = VisibilityDataBuilder::BuildCombined(CombinedTwoTiles(false));
    const uint32_t section = VisibilityDataBuilder::Word(bytes, VisibilityHeader::kRemap);
    const uint32_t records = VisibilityDataBuilder::Word(bytes, section + CombinedSection::kRecords);
    VisibilityDataBuilder::SetWord(bytes, records + 32 + 4 * CombinedRecordWord::kBlock,
                                   uint32_t(bytes.size()));
    VisibilityData* block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(block, nullptr);
    StageResult result(block);
    EXPECT_EQ(RunStageQuery(block, nullptr, result.result, eye), QueryStatus::InvalidInput)
        << "a block outside the data";
    VisibilityData::Release(block, nullptr);
}

// Shows the two places where a misplaced section is caught. Sections named in the header are
// checked on loading, which then returns null; those named in a tile's record are checked when the
// query reaches the tile.
TEST(PortalTraversalLoopTest, SectionsOffAWordBoundaryAreRefused)
{
    std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(StageRooms().Describe());
    {
        // A header section two bytes off: the block is refused when it loads.
        std::vector<uint8_t> shifted = bytes;
        VisibilityDataBuilder::SetWord(shifted, VisibilityHeader::kObjectBounds,
                                       VisibilityDataBuilder::Word(shifted, VisibilityHeader::kObjectBounds) +
                                           2);
        EXPECT_EQ(LoadVisibilityData(shifted.data(), uint32_t(shifted.size())), nullptr);
    }
    // A tile's leaf codes two bytes off: the query ends as invalid.
    const uint32_t table = VisibilityDataBuilder::Word(bytes, VisibilityHeader::kNodeTable);
    const uint32_t record = VisibilityDataBuilder::Word(bytes, table);
    const size_t field = record + 4 * TileRecord::kLeafCodes;
    VisibilityDataBuilder::SetWord(bytes, field, VisibilityDataBuilder::Word(bytes, field) + 2);
    VisibilityData* block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(block, nullptr);
    StageResult result(block);
    const float eye[3] = {0, 0, 0};
    EXPECT_EQ(RunStageQuery(block, nullptr, result.result, eye), QueryStatus::InvalidInput);
    VisibilityData::Release(block, nullptr);
}

// Expects one box for each visible object and one for each portal that added coverage, and none
// from a query without flags.
TEST(PortalTraversalLoopTest, DebugFlagsDrawTheVisibleBoxesAndThePortalsThatAddedCoverage)
{
    StageData data(StageRooms());
    const float eye[3] = {0, 0, 0};
    SceneCullInputs inputs = StageInputs(data, StageRows(), eye);
    StageCounterListener listener;
    inputs.listener = &listener;
    StageResult result(data.block);
    ASSERT_FALSE(VisibilityQuery(result.result, inputs,
                                 kQueryReportCounters | kQueryDrawVisibleBoxes | kQueryDrawPortals, 0, 1));
    int32_t drawn = 0;
    for (const auto& entry : listener.boxes)
        drawn += entry.second;
    // Summed over all colours, so the check does not depend on which colour is used for what.
    EXPECT_EQ(drawn, int32_t(result.Objects().size()) + listener.Counter(TraversalCounter::kPortalsAdded));
    // Without this the sum would also hold if no portal had been drawn or counted.
    EXPECT_GT(listener.Counter(TraversalCounter::kPortalsAdded), 0);
    StageCounterListener quiet;
    inputs.listener = &quiet;
    ASSERT_FALSE(VisibilityQuery(result.result, inputs, 0, 0, 1));
    EXPECT_TRUE(quiet.boxes.empty()) << "nothing is drawn without the flags";
}

// The start point lies inside the data's bounds, yet its leaf leads to no cell. The query must
// then report OutsideData and not an empty success.
TEST(PortalStageTest, AStartInNoCellLeavesTheWalkEmptyAndTheViewOutsideTheData)
{
    VisibilityDataDescription d = StageRooms().Describe();
    // The leaf of room A, where the near rectangle lies, names no cell.
    TileDescription& t = d.tiles[0];
    const std::vector<uint32_t> codes = t.leafCodes;
    // A code with all leafWidth bits set stands for no cell; code 0 was room A.
    for (uint32_t& code : t.leafCodes)
        if (code == 0)
            code = (1u << t.leafWidth) - 1;
    // Makes sure that a leaf was really changed, since otherwise the query would start in A as
    // usual.
    ASSERT_NE(t.leafCodes, codes);
    StageBlock data(d);
    StageResult result(data.block);
    const float eye[3] = {0, 0, 0};
    EXPECT_EQ(RunStageQuery(data.block, nullptr, result.result, eye), QueryStatus::OutsideData);
}
