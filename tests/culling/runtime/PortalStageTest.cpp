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
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{

constexpr MemoryCategory kStageTestCategory = MemoryCategory(31);
// Depth 0 at z = -1, 1 at z = -100, looking down -z, 90 degrees wide.
constexpr float kStageDepthScale = 100.0f / 99.0f;

std::vector<float> StageRows(float eyeX = 0, float eyeY = 0, float eyeZ = 0)
{
    // The view from (eyeX, eyeY, eyeZ): the projection times a translation.
    const float a = kStageDepthScale;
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
    s.rooms = {{{-8, -8, -10}, {8, 8, 8}, 0, {}},
               {{-8, -8, -20}, {8, 8, -10}, 1, {}},
               {{-8, -8, -30}, {8, 8, -20}, 2, {1}},
               {{-8, -8, -40}, {8, 8, -30}, 3, {}}};
    s.clusterCount = 4;
    s.gateCount = 1;
    s.openings = {
        {0, 1, 2, -10, {-1, -1, 0}, {1, 1, 0}, 0},       {1, 0, 2, -10, {-1, -1, 0}, {1, 1, 0}, 0},
        {1, 2, 2, -20, {0.5f, -1, 0}, {1.5f, 1, 0}, -1}, {2, 1, 2, -20, {0.5f, -1, 0}, {1.5f, 1, 0}, -1},
        {0, -1, 0, 8, {0, -1, -10}, {0, 1, -8.5f}, -1},
    };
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

struct StageData
{
    explicit StageData(const VisibilityRooms& rooms) : scene(rooms)
    {
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(rooms.Describe());
        block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        gates = AllocateGateStates(block);
    }
    ~StageData()
    {
        FreeGateStates(gates);
        VisibilityData::Release(block, nullptr);
    }
    VisibilityRooms scene;
    VisibilityData* block = nullptr;
    GateStates* gates = nullptr;
};

struct StageResult
{
    explicit StageResult(const VisibilityData* data) : result(CreateResult(data, nullptr, kStageTestCategory))
    {
    }
    ~StageResult() { FreeResult(result, true, kStageTestCategory); }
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

SceneCullInputs StageInputs(const StageData& data, const std::vector<float>& rows, const float eye[3])
{
    SceneCullInputs inputs;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            inputs.viewProjection[4 * c + r] = rows[size_t(4 * r + c)];
    std::copy(eye, eye + 3, inputs.position);
    inputs.planeCount = 6;
    inputs.data = data.block;
    inputs.gates = data.gates;
    return inputs;
}

std::set<int32_t> DataIndices(const VisibilityRooms& rooms, std::initializer_list<int32_t> objects)
{
    const std::vector<int32_t> index = rooms.ObjectIndices();
    std::set<int32_t> out;
    for (int32_t o : objects)
        out.insert(index[size_t(o)]);
    return out;
}

} // namespace

TEST(PortalStageTest, TheCameraSeesThroughTheOpenDoorOnlyAndBehindNoSolidWall)
{
    StageData data(StageRooms());
    ASSERT_NE(data.block, nullptr);
    const float eye[3] = {0, 0, 0};
    const SceneCullInputs inputs = StageInputs(data, StageRows(), eye);
    StageResult open(data.block);
    ASSERT_FALSE(VisibilityQuery(open.result, inputs, 0, 0, 1));
    EXPECT_EQ(open.Objects(), DataIndices(data.scene, {0, 1, 3}));
    EXPECT_EQ(open.Clusters(), (std::set<int32_t>{0, 1, 2}));
    EXPECT_EQ(open.result->clusters->count, 3) << "cluster 1, reached twice, is listed once";

    SetGateState(data.block, data.gates, 0, false);
    StageResult closed(data.block);
    ASSERT_FALSE(VisibilityQuery(closed.result, inputs, 0, 0, 1));
    EXPECT_EQ(closed.Objects(), DataIndices(data.scene, {0}));
    EXPECT_EQ(closed.Clusters(), (std::set<int32_t>{0}));

    // The depth image: each cell's far depth under its coverage, 1 where the
    // window sees out of the data.
    const auto depthAt = [](float z) { return kStageDepthScale * (-z - 1.0f) / -z; };
    EXPECT_NEAR(open.Depth(10, 32), depthAt(-10), 1e-3f);
    EXPECT_NEAR(open.Depth(30, 32), depthAt(-20), 1e-3f);
    EXPECT_NEAR(open.Depth(33, 32), depthAt(-30), 1e-3f);
    EXPECT_NEAR(closed.Depth(30, 32), depthAt(-10), 1e-3f);
    EXPECT_EQ(open.Depth(60, 32), 1.0f);
    EXPECT_EQ(open.result->occlusion->farValue, 1.0f);
    float largest = 0.0f;
    for (float sample : open.result->occlusion->samples)
        largest = std::max(largest, sample);
    EXPECT_EQ(largest, open.result->occlusion->farValue);
}
