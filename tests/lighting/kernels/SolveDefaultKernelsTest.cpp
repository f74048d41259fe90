/*
 * Solves one small lightmap twice, through the SolveRadiosity entry point and by calling
 * SolveTextureGather directly, and requires the same bytes from both. The two runs read the same
 * block and the same input buffer list, but each has its own output, change values and scratch.
 * The input's id and expected count go into the table behind the block before either run.
 */
#include "../LightingDataBuilder.h"
#include "KernelReports.h"

#include "lighting/kernels/SolveEntryPoints.h"
#include "lighting/kernels/TextureGather.h"
#include "lighting/runtime/data/LightingDataObjects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
namespace ldb = lighting_data_builder;

struct SolveDefaultKernels : KernelReports
{
};

// An 8 x 8 lightmap in one record of 64 texels with 4 samples of one input,
// followed by the solve input table (the input's id and expected count).
TEST_F(SolveDefaultKernels, RadiosityRunsTheTextureGather)
{
    // Slot 0 must still hold the default kernel. With a replacement left in it, the comparison
    // below would test something other than the gather.
    ASSERT_EQ(SolveKernels().radiosity[0], DefaultSolveKernels().radiosity[0]);
    ldb::GatherRecordPlan r;
    for (int s = 0; s < 4; ++s)
    {
        r.sampleWeight.push_back(uint16_t(20000 + 1000 * s));
        r.texelIndex.push_back(uint32_t(s));
    }
    r.inputSampleCount = {4};
    for (int k = 0; k < 64; ++k)
    {
        // The largest weight is 40 + 3 * 63 + 3 = 232, so none wraps in its byte.
        for (int s = 0; s < 4; ++s)
            r.weights.push_back(uint8_t(40 + 3 * k + s));
        r.columns.push_back(uint16_t(k % 8));
        r.rows.push_back(uint16_t(k / 8));
    }
    const std::vector<uint8_t> id = ldb::Id(4);
    size_t tableAt = 0;
    ldb::Block data = ldb::LayOutGatherBlock(int32_t(8u | (8u << 16)), 1, {r}, 16 + 16 + 4, true, &tableAt);
    std::memcpy(data.data() + tableAt, id.data(), 16);
    ldb::Put(data, tableAt + 16, int32_t(5));
    ldb::Buffer input = ldb::MakeFloatBuffer(
        id, {{0.1f, 0.2f, 0.3f, 0}, {0.4f, 0.5f, 0.6f, 0}, {0.7f, 0.8f, 0.9f, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});

    RadiosityCore core;
    core.radiosityBlock.data = data.data();
    core.radiosityBlock.byteSize = int32_t(data.size);
    LightingBuffer* candidates[1] = {reinterpret_cast<LightingBuffer*>(input.data())};
    // The fill marks bytes that a run has not written. Each output holds 8 bytes for each of the
    // 64 texels.
    std::vector<uint8_t> solved(64 * 8, 0xEE), direct(64 * 8, 0xEE);
    std::vector<float> change(2, 0.0f), directChange(2, 0.0f);
    RadiositySolveRequest request{};
    request.radiosityCore = &core;
    request.inputBuffers = candidates;
    request.outputFormat = 0;
    request.output = solved.data();
    request.changeAccumulators = change.data();
    std::vector<ldb::Quad> scratch(64);
    int32_t time = -1, written = 0;
    ASSERT_TRUE(SolveRadiosity(&request, scratch.data(), &time, &written));
    EXPECT_EQ(written, 64);

    // The same gather called directly.
    TextureGatherObject object{data.data(), 0, 0};
    TextureGatherTask task{};
    task.object = &object;
    task.encoding = 0;
    task.channelOrder = 0;
    task.outputScale = 1.0f;
    task.rowStride = 8;
    task.directionMapStride = 8;
    task.outputTexels = direct.data();
    task.recordChange = directChange.data();
    std::vector<ldb::Quad> work(64);
    int32_t directWritten = 0;
    ASSERT_TRUE(SolveTextureGather(&task, data.data(), candidates, work.data(), &directWritten));
    EXPECT_EQ(solved, direct);
    // Two untouched outputs would also compare equal, so this rules out that both runs wrote
    // nothing.
    EXPECT_NE(solved, std::vector<uint8_t>(64 * 8, 0xEE));
    EXPECT_EQ(ErrorCount(), 0);
}
} // namespace
