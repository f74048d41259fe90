/*
 * Exercises the hooks that size, build, fill and solve cube-map instances, by way of the shared
 * integration hook table and a few free functions such as ComposeWorkSize. The fixture installs
 * the data hooks, then the instance hooks, and offers one small cube map made from stored fixture
 * blocks. A test changes a field of that cube map or of a request, calls a hook and compares the
 * answer with arithmetic done by hand. A global counter fed by a report handler tells reported
 * refusals from silent ones, so an asserted count includes the calls made earlier in the same
 * test.
 */
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/integration/LightingRuntimeInstanceHooks.h"
#include "lighting/kernels/CubeMapQueries.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/SolveEntryPoints.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/DataBlockFixtures.h"
#include "lighting/runtime/data/LightingDataValidation.h"
#include "lighting/runtime/kernels/InstanceComposeBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace lighting_instance_hooks_test
{

// A global because the report handler is a bare function with no user argument to carry a counter.
int g_InstanceHookReports = 0;
// Drops the report's numbers and text, so the tests prove that a report was raised and how often,
// not what it said.
bool CountInstanceHookReport(int32_t, int32_t, const char*)
{
    ++g_InstanceHookReports;
    return true;
}

// A stored block's bytes with the zero slack behind them, 16-byte aligned.
struct InstanceHookBlock
{
    // Counted in 8-byte words. The division drops up to seven bytes and the four extra words make
    // up for them: 45 bytes with slack give 5 + 4 words, 72 bytes.
    std::vector<uint64_t> storage;
    DataBlockRef ref;
    explicit InstanceHookBlock(const DataBlockFixtures::BlockWriter& writer)
        : storage((writer.Size() + DataBlockRef::kPayloadSlack) / 8 + 4, 0)
    {
        std::memcpy(storage.data(), writer.Bytes().data(), writer.Size());
        // The reference points into this object's vector, so it is good for as long as the block
        // lives. A copy of the block would still refer to the original's storage.
        ref.data = storage.data();
        // The written bytes alone; the slack behind them is not part of the stated size.
        ref.byteSize = int32_t(writer.Size());
        ref.blockType = writer.type;
    }
};

class LightingRuntimeInstanceHooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallLightingRuntimeDataHooks();
        InstallLightingRuntimeInstanceHooks();
        RegisterReportHandler(&CountInstanceHookReport, 0xFF);
        // The counter outlives the fixture, so without this a test would start with the reports of
        // the one before.
        g_InstanceHookReports = 0;
        cubeMap.id = SystemId{0x71, 0x72};
        cubeMap.cubeBlock = cube.ref;
        cubeMap.indexBlock = index.ref;
        cubeMap.faceSize = 8;
        // These three records account for the 16 * 3 bytes in the expected compose work size.
        cubeMap.extraCount = 3;
    }
    void TearDown() override
    {
        // Takes the same function and mask as the registration; the hooks then come out in the
        // reverse order of their installation.
        UnregisterReportHandler(&CountInstanceHookReport, 0xFF);
        UninstallLightingRuntimeInstanceHooks();
        UninstallLightingRuntimeDataHooks();
    }

    // A cube block of three entries and two inputs; an index block of two nodes.
    InstanceHookBlock cube{DataBlockFixtures::RadiosityLikeBlock(10)};
    InstanceHookBlock index{DataBlockFixtures::IndexBlock()};
    // Holds references into the two blocks above, which must therefore stay alive while a hook
    // reads the cube map.
    CubeMapCore cubeMap;
};

TEST_F(LightingRuntimeInstanceHooksTest, TheSurfaceHoldsTheSixFacesOfTheFaceSize)
{
    // Face size 8 gives 6 * 64 = 384. Zero is accepted as an empty surface, whereas 3 and -8 are
    // refused. 8192 still passes with 402,653,184, and its double is refused although 6 * 16384 *
    // 16384 would fit an int32_t.
    const struct
    {
        int32_t face;
        bool answered;
        int32_t size;
    } cases[] = {{8, true, 6 * 64}, {1, true, 6}, {0, true, 0}, {8192, true, 6 * 8192 * 8192},
                 {3, false, 0}, {-8, false, 0}, {16384, false, 0}};
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    for (const auto& c : cases)
    {
        cubeMap.faceSize = c.face;
        int32_t extents[2] = {-1, -1};
        // Preset to -1 so that the valid answer 0 for an empty surface differs from an output that
        // was not written.
        int32_t size = -1;
        ASSERT_EQ(c.answered, hooks.getInstanceSurfaceWords(&cubeMap, extents, &size)) << c.face;
        if (!c.answered)
            continue;
        EXPECT_EQ(c.face, extents[0]) << c.face;
        EXPECT_EQ(c.face, extents[1]) << c.face;
        EXPECT_EQ(c.size, size) << c.face;
    }
    int32_t extents[2], size;
    EXPECT_FALSE(hooks.getInstanceSurfaceWords(nullptr, extents, &size));
}

TEST_F(LightingRuntimeInstanceHooksTest, TheComposeWorkIsTheCubeMapUpdatesWork)
{
    // 96 x 16 texel groups, the cube block's words rounded to 16 bytes, 16 per extra record.
    const int32_t words = (cube.ref.byteSize + 7) / 8;
    // With a face size of 8 the texel groups take 96 * 16 = 1536 bytes. A cube block of 20 bytes,
    // say, would be 3 words or 24 bytes, rounded up to 32, and the records add 48, giving 1616.
    EXPECT_EQ(96 * 16 + (8 * words + 15) / 16 * 16 + 16 * 3, ComposeWorkSize(&cubeMap));
    EXPECT_EQ(GetCubeMapWorkSize(&cubeMap), ComposeWorkSize(&cubeMap));
    // Without the cube block neither its words nor the extra records count.
    cubeMap.cubeBlock = {};
    EXPECT_EQ(96 * 16, ComposeWorkSize(&cubeMap));
    // A single texel still pays for a whole group: 96 bytes, not the 24 that 1536 / 64 would
    // suggest.
    cubeMap.faceSize = 1;
    EXPECT_EQ(96, ComposeWorkSize(&cubeMap));
    EXPECT_EQ(0, g_InstanceHookReports);
    // Data that is no cube map is refused with its report.
    cubeMap.indexBlock = {};
    // Failure is -1, so a caller has to test the result before turning it into an allocation size.
    EXPECT_EQ(-1, ComposeWorkSize(&cubeMap));
    EXPECT_EQ(1, g_InstanceHookReports);
}

TEST_F(LightingRuntimeInstanceHooksTest, TheOutputKeysAreTheSystemsTheCubeBlockIsSolvedFrom)
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    ASSERT_TRUE(hooks.lightingDataHasOutputs(&cubeMap));
    ASSERT_EQ(2, hooks.lightingDataOutputKeyCount(&cubeMap));
    const SystemId expected[2] = {{0x0102030405060708ull, 0x1112131415161718ull},
                                  {0x2122232425262728ull, 0x3132333435363738ull}};
    for (int32_t k = 0; k < 2; ++k)
    {
        uint32_t key[4] = {};
        EXPECT_TRUE(hooks.lightingDataOutputKey(&cubeMap, k, key));
        // The key is four 32-bit words holding the id's 16 bytes in memory order, hence the
        // comparison by bytes.
        EXPECT_EQ(0, std::memcmp(key, &expected[k], 16)) << k;
    }
    EXPECT_EQ(0, g_InstanceHookReports);
    // Past the last key: the invalid id, reported.
    uint32_t key[4] = {};
    EXPECT_FALSE(hooks.lightingDataOutputKey(&cubeMap, 2, key));
    EXPECT_EQ(0, std::memcmp(key, &InvalidSystemId, 16));
    EXPECT_EQ(1, g_InstanceHookReports);
    // An index block alone carries no outputs.
    cubeMap.cubeBlock = {};
    EXPECT_FALSE(hooks.lightingDataHasOutputs(&cubeMap));
    // No outputs at all is answered with -1, not with a count of 0.
    EXPECT_EQ(-1, hooks.lightingDataOutputKeyCount(&cubeMap));
    EXPECT_FALSE(hooks.lightingDataHasOutputs(nullptr));
}

TEST_F(LightingRuntimeInstanceHooksTest, KeyedObjectsSlotsAndTheParameterBufferHoldOneEntryPerNode)
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    // Two nodes: a value buffer of two float entries carrying the cube map's id.
    ASSERT_EQ(32 + 2 * 16, hooks.lightingInstanceKeyedSize(&cubeMap, 0));
    // Exactly the 32 + 2 * 16 = 64 bytes the size hook asks for, so the object is built in place
    // with no room to spare.
    alignas(16) uint8_t keyed[64];
    // Filled with a pattern so that the count and id read back below must have been written by the
    // builder.
    std::memset(keyed, 0xCD, sizeof(keyed));
    auto* buffer = static_cast<LightingBuffer*>(hooks.buildLightingInstanceKeyed(keyed, &cubeMap, 0));
    ASSERT_EQ(static_cast<void*>(keyed), static_cast<void*>(buffer));
    EXPECT_EQ(2, GetEntryCount(*buffer));
    EXPECT_EQ(0, std::memcmp(buffer->id, &cubeMap.id, 16));

    EXPECT_EQ(2, hooks.lightingInstanceSlotSize(&cubeMap, 0));
    EXPECT_EQ(2, hooks.lightingInstanceSlotSize(&cubeMap, -1));
    // An unknown slot kind gives -1 silently; the report count checked further down is still 0.
    EXPECT_EQ(-1, hooks.lightingInstanceSlotSize(&cubeMap, 7));

    ASSERT_EQ(2, hooks.instanceParameterBufferSize(&cubeMap));
    uint8_t bytes[2] = {9, 9};
    EXPECT_EQ(static_cast<void*>(bytes), hooks.createInstanceParameterBuffer(bytes, &cubeMap));
    EXPECT_EQ(0, bytes[0] | bytes[1]);
    // Makes the bytes nonzero first, as the reset after it could not be seen on a buffer that
    // creation had just cleared.
    ASSERT_TRUE(FillNodeBytes(&cubeMap, bytes, 1.0f));
    hooks.resetInstanceParameterBuffer(&cubeMap, bytes);
    EXPECT_EQ(0, bytes[0] | bytes[1]);
    EXPECT_EQ(0, g_InstanceHookReports);
    // Null memory is reported and builds nothing.
    EXPECT_EQ(nullptr, hooks.createInstanceParameterBuffer(nullptr, &cubeMap));
    EXPECT_EQ(1, g_InstanceHookReports);
}

TEST_F(LightingRuntimeInstanceHooksTest, ACubeMapsWorkBlockIsTheEnvironmentBufferItsFacesUpdate)
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    constexpr int32_t kFace = 2;
    const int32_t size = hooks.lightingCubeWorkSize(kFace, 0);
    ASSERT_EQ(GetEnvironmentBufferSize(kFace, 0), size);
    // A face size of 0 has no work size here, and this refusal raises no report.
    EXPECT_EQ(-1, hooks.lightingCubeWorkSize(0, 0));
    std::vector<uint64_t> memory(size_t(size) / 8 + 2, 0);
    void* work = hooks.buildLightingCubeWork(memory.data(), kFace, 0);
    ASSERT_NE(nullptr, work);
    // Every texel one colour: every level and the root read it.
    std::vector<float> texels(6 * kFace * kFace * 4);
    for (size_t t = 0; t < texels.size(); t += 4)
    {
        texels[t] = 0.5f;
        texels[t + 1] = 0.25f;
        texels[t + 2] = 2.0f;
        texels[t + 3] = 1.0f;
    }
    ASSERT_TRUE(hooks.computeLightingCube(work, texels.data(), kFace));
    const LightingBuffer& buffer = *static_cast<const LightingBuffer*>(work);
    // Looks at the first entry and the last but one. With equal texels the expected colour does
    // not depend on how the levels are weighted.
    for (int32_t entry : {0, GetEntryCount(buffer) - 2})
    {
        float value[4];
        ReadLightingEntry(buffer, entry, value);
        EXPECT_NEAR(0.5f, value[0], 1e-6f) << entry;
        EXPECT_NEAR(2.0f, value[2], 1e-6f) << entry;
    }
    EXPECT_EQ(0, g_InstanceHookReports);
    // Faces of another size than the buffer's are refused.
    EXPECT_FALSE(hooks.computeLightingCube(work, texels.data(), 1));
    EXPECT_FALSE(hooks.computeLightingCube(nullptr, texels.data(), kFace));
    EXPECT_EQ(2, g_InstanceHookReports);
}

TEST_F(LightingRuntimeInstanceHooksTest, TheCubeMapStageResamplesTheEnvironmentOntoTheFaces)
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    constexpr int32_t kSource = 2, kTarget = 4;
    std::vector<float> source(6 * kSource * kSource * 4, 0.75f);
    std::vector<uint16_t> faces[6];
    LightingCubemapBlock block;
    InitCubemapBlock(block);
    block.cubeTexels = source.data();
    block.cubeFaceSize = kSource;
    block.faceSize = kTarget;
    for (int f = 0; f < 6; ++f)
    {
        faces[f].assign(kTarget * kTarget * 4, 0);
        block.faces[f] = faces[f].data();
    }
    block.faceMode = 0;
    // 0.75 * 2 = 1.5, which a half float holds exactly: 0x3C00 is 1.0 and 0x200, half of the 1024
    // mantissa steps, adds 0.5.
    block.intensity = 2.0f;
    // The size is computed from the block, so the face sizes have to be set before this call.
    const int32_t size = CubemapWorkSize(block);
    ASSERT_GT(size, 0);
    std::vector<uint64_t> work(size_t(size) / 8 + 2);
    // No real duration is negative, so -7 shows whether the hook wrote the value.
    int32_t elapsed = -7;
    ASSERT_TRUE(hooks.computeInstanceFromCubemap(&block, work.data(), &elapsed));
    EXPECT_GE(elapsed, 0);
    // A uniform environment stays uniform, scaled by the intensity: 1.5 as a half.
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(0x3E00, faces[f][0]) << f;
    EXPECT_EQ(0, g_InstanceHookReports);

    // Refused with a warning, nothing written and elapsed untouched.
    const auto refuse = [&](const char* what, LightingCubemapBlock changed, void* buffer) {
        // The successful run left 0x3E00 here. Clearing the texel, the time and the counter lets
        // each refusal be judged by itself.
        faces[5][0] = 0;
        elapsed = -7;
        g_InstanceHookReports = 0;
        EXPECT_FALSE(hooks.computeInstanceFromCubemap(&changed, buffer, &elapsed)) << what;
        EXPECT_EQ(-7, elapsed) << what;
        EXPECT_EQ(1, g_InstanceHookReports) << what;
        EXPECT_EQ(0, faces[5][0]) << what;
    };
    LightingCubemapBlock changed = block;
    refuse("no work buffer", block, nullptr);
    changed.cubeTexels = nullptr;
    refuse("no cube map", changed, work.data());
    // Starts again from the good block, so each case has one fault and the refusal can be put down
    // to it.
    changed = block;
    changed.faces[2] = nullptr;
    refuse("a face without storage", changed, work.data());
    changed = block;
    changed.faceSize = 3;
    // The work buffer was sized for faces of 4, so space is not what makes 3 fail.
    refuse("a face size that is no power of two", changed, work.data());
    g_InstanceHookReports = 0;
    EXPECT_FALSE(hooks.computeInstanceFromCubemap(nullptr, work.data(), &elapsed));
    EXPECT_EQ(1, g_InstanceHookReports);
}

// What the cube-map solve kernel was handed.
struct ComposeSolveSeen
{
    int calls = 0;
    CubeMapSolveRequest request{};
    void* work = nullptr;
};
ComposeSolveSeen g_ComposeSolveSeen;
// Stands in for the solve kernel: it copies the request, since a reference might not outlive the
// call, and reports success without touching the faces.
bool RecordComposeSolve(const void*, const CubeMapSolveRequest& request, void* work, LightingBuffer* const*, int32_t*)
{
    ++g_ComposeSolveSeen.calls;
    g_ComposeSolveSeen.request = request;
    g_ComposeSolveSeen.work = work;
    return true;
}

TEST_F(LightingRuntimeInstanceHooksTest, TheComposeSolvesTheCubeMapFromTheKeyOutputsIntoTheFaces)
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    SolveKernelTable& kernels = SolveKernels();
    // Replaces each cube-map entry, so the recorder is reached whichever variant the dispatch
    // picks.
    for (CubeMapSolveKernel& kernel : kernels.cubeMap)
        kernel = &RecordComposeSolve;
    std::vector<uint16_t> faces[6];
    LightingComposeBlock block;
    InitComposeBlock(block);
    block.instanceData = &cubeMap;
    for (int f = 0; f < 6; ++f)
    {
        faces[f].assign(8 * 8 * 4, 0);
        block.faces[f] = faces[f].data();
    }
    block.faceMode = 6;
    // The instance asks for its inputs by id and count; neither key has an output yet.
    block.instanceFlag = 1;
    const void* outputs[2] = {nullptr, nullptr};
    // The array's own address is expected in the request, so the hook passes it on without
    // copying, null entries included.
    block.outputs = outputs;
    block.outputCount = 2;
    std::vector<uint64_t> work(size_t(ComposeWorkSize(&cubeMap)) / 8 + 2);
    g_ComposeSolveSeen = {};
    int32_t elapsed = -7;
    EXPECT_TRUE(hooks.composeInstanceOutput(&block, work.data(), &elapsed));
    // The table is shared by the whole process. It is restored before the first fatal assertion,
    // which would otherwise leave the recorder in place for later tests.
    kernels = DefaultSolveKernels();
    EXPECT_GE(elapsed, 0);
    ASSERT_EQ(1, g_ComposeSolveSeen.calls);
    EXPECT_EQ(&cubeMap, g_ComposeSolveSeen.request.cubeMap);
    EXPECT_EQ(static_cast<const void*>(outputs), static_cast<const void*>(g_ComposeSolveSeen.request.inputBuffers));
    EXPECT_EQ(1u, g_ComposeSolveSeen.request.gatherByCount);
    EXPECT_EQ(6u, g_ComposeSolveSeen.request.outputFormat);
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(block.faces[f], g_ComposeSolveSeen.request.faceOutputs[f]) << f;
    // The matched inputs head the work buffer, the kernel's space follows.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(work.data()) + solve_entry::InputSlotBytes(2), g_ComposeSolveSeen.work);
    EXPECT_EQ(0, g_InstanceHookReports);
}

TEST_F(LightingRuntimeInstanceHooksTest, TheComposeRefusesFewerOutputsThanTheCubeBlockHasInputs)
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    std::vector<uint16_t> faces[6];
    LightingComposeBlock block;
    InitComposeBlock(block);
    block.instanceData = &cubeMap;
    for (int f = 0; f < 6; ++f)
    {
        faces[f].assign(8 * 8 * 4, 0);
        block.faces[f] = faces[f].data();
    }
    // The cube block has two inputs: one output would be read past its end.
    const void* outputs[1] = {nullptr};
    block.outputs = outputs;
    block.outputCount = 1;
    std::vector<uint64_t> work(size_t(ComposeWorkSize(&cubeMap)) / 8 + 2);
    int32_t elapsed = -7;
    EXPECT_FALSE(hooks.composeInstanceOutput(&block, work.data(), &elapsed));
    EXPECT_EQ(-7, elapsed);
    EXPECT_EQ(1, g_InstanceHookReports);
    // A missing array is refused although the count still says 1; each refusal in this test adds
    // one report.
    block.outputs = nullptr;
    EXPECT_FALSE(hooks.composeInstanceOutput(&block, work.data(), &elapsed));
    EXPECT_EQ(2, g_InstanceHookReports);
    // A cube map without its cube block has nothing to solve.
    cubeMap.cubeBlock = {};
    EXPECT_FALSE(hooks.composeInstanceOutput(&block, work.data(), &elapsed));
    EXPECT_EQ(3, g_InstanceHookReports);
    EXPECT_FALSE(hooks.composeInstanceOutput(nullptr, work.data(), &elapsed));
    EXPECT_EQ(4, g_InstanceHookReports);
}

TEST_F(LightingRuntimeInstanceHooksTest, ASystemsParameterStateIsResetToTheQuantisedValue)
{
    InstanceHookBlock core(DataBlockFixtures::InputCoreBlock());
    SystemInputData input;
    input.id = SystemId{0x11, 0x22};
    input.core = core.ref;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    // Two clusters.
    alignas(16) uint8_t memory[32 + 2];
    // The state is laid out in the memory above, a 32-byte header followed by one byte per
    // cluster.
    ClusterByteBuffer* state = InitByteBuffer(input.id, 2, memory);
    ASSERT_NE(nullptr, state);
    // The value is clamped to 0..1, scaled by 255 and truncated: 0.5 gives 127.5 and so 127, 3.0
    // becomes 255 and -1.0 becomes 0. NaN also ends as 0.
    const struct
    {
        float value;
        uint8_t byte;
    } cases[] = {{0.5f, 127}, {1.0f, 255}, {3.0f, 255}, {-1.0f, 0}, {std::nanf(""), 0}};
    for (const auto& c : cases)
    {
        // 0x5A is 90, which no case expects, so a call that writes nothing fails the comparison.
        std::memset(state->Data(), 0x5A, 2);
        EXPECT_TRUE(hooks.resetSystemParameterState(&input, state, c.value)) << c.value;
        EXPECT_EQ(c.byte, state->Data()[0]) << c.value;
        EXPECT_EQ(c.byte, state->Data()[1]) << c.value;
    }
    EXPECT_EQ(0, g_InstanceHookReports);
    // A state of another system or size is refused and left alone.
    state->Data()[0] = 7;
    state->count = 3;
    EXPECT_FALSE(hooks.resetSystemParameterState(&input, state, 0.0f));
    state->count = 2;
    // The count is right again here, which leaves the id as the sole mismatch.
    state->systemId = SystemId{0x33, 0x44};
    EXPECT_FALSE(hooks.resetSystemParameterState(&input, state, 0.0f));
    EXPECT_FALSE(hooks.resetSystemParameterState(&input, nullptr, 0.0f));
    EXPECT_EQ(7, state->Data()[0]);
    EXPECT_EQ(3, g_InstanceHookReports);
    input.core = {};
}

TEST_F(LightingRuntimeInstanceHooksTest, InstallingAndUninstallingLeaveTheDataHooksInPlace)
{
    // A second installation on top of the one in SetUp. The single uninstall below undoes both, so
    // installations are not counted.
    InstallLightingRuntimeInstanceHooks();
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    int32_t extents[2], size;
    EXPECT_TRUE(hooks.getInstanceSurfaceWords(&cubeMap, extents, &size));
    EXPECT_EQ(2, hooks.instanceDataSize(&cubeMap, 2));
    // TearDown uninstalls once more after this, so removing hooks that are already gone has to be
    // harmless.
    UninstallLightingRuntimeInstanceHooks();
    // The entries remain callable after the removal and answer with their failure values.
    EXPECT_FALSE(GetLightingIntegrationHooks().getInstanceSurfaceWords(&cubeMap, extents, &size));
    EXPECT_EQ(-1, GetLightingIntegrationHooks().lightingCubeWorkSize(2, 0));
    EXPECT_EQ(2, GetLightingIntegrationHooks().instanceDataSize(&cubeMap, 2));
}

} // namespace lighting_instance_hooks_test
