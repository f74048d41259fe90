/*
 * Runs ComputeInstanceDirectLight on generated sample sets and compares its output with an
 * unculled gather, with zeros, or with the bytes that were there before. Plans describe a tree of
 * three node levels over samples, WriteSampleSet turns a plan into a block, and Gather keeps that
 * block together with the instance, output, work and visibility memory a call needs. The fake
 * system hooks must be in place during a run, so Gather installs them on construction and removes
 * them on destruction. Random plans use fixed seeds and repeat from run to run.
 */
#include "../../InstanceSampleWriter.h"
#include "../../LightSceneFixtures.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/kernels/InstanceDirectLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace instance_direct_light_test
{

using namespace instance_sample_writer;
using light_scene_fixtures::LightSet;
using light_scene_fixtures::V;
using system_layout_writer::AsInstance;
using system_layout_writer::FakeInstanceData;
using system_layout_writer::OutputStorage;

// Reset before each refused call, since the handler is a plain function and can keep its count
// only in a global.
int g_GatherErrors = 0;
bool CountGatherError(int32_t, int32_t, const char*)
{
    ++g_GatherErrors;
    return true;
}

// A cluster of samples around a centre, facing mostly down (-z directions).
Level2Plan Cluster(std::mt19937& rng, const float centre[3], int samples)
{
    std::uniform_real_distribution<float> offset(-0.4f, 0.4f), tilt(-0.6f, 0.6f);
    Level2Plan node;
    for (int s = 0; s < samples; ++s)
    {
        SamplePlan sample;
        for (int i = 0; i < 3; ++i)
            sample.position[i] = centre[i] + offset(rng);
        // With z fixed at -1 and tilts up to 0.6, the length lies between 1 and about 1.31, so the
        // division below is always defined.
        float d[3] = {tilt(rng), tilt(rng), -1.0f};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + 1.0f);
        for (int i = 0; i < 3; ++i)
            sample.direction[i] = d[i] / length;
        node.samples.push_back(sample);
    }
    return node;
}

// Level-0 nodes at x = 0, 10, 20, ...; each with two level-1 nodes of two or
// three level-2 clusters of 1 to 9 samples.
SampleSetPlan ScatteredPlan(std::mt19937& rng, int level0Nodes)
{
    std::uniform_int_distribution<int> samples(1, 9), clusters(2, 3);
    SampleSetPlan plan;
    for (int i = 0; i < level0Nodes; ++i)
    {
        Level0Plan n0;
        for (int j = 0; j < 2; ++j)
        {
            Level1Plan n1;
            // The count is drawn once, and k then runs down to 1 and doubles as the y position of
            // the cluster.
            for (int k = clusters(rng); k > 0; --k)
            {
                const float centre[3] = {10.0f * float(i) + 2.0f * float(j), float(k), 0.0f};
                n1.nodes.push_back(Cluster(rng, centre, samples(rng)));
            }
            n0.nodes.push_back(n1);
        }
        plan.nodes.push_back(n0);
    }
    return plan;
}

struct Gather
{
    SampleSetBlock block;
    FakeInstanceData data;
    OutputStorage output;
    std::vector<Quad> work;
    std::vector<const void*> visibility;

    Gather(const SampleSetPlan& plan, uint32_t outputCount, const LightSet& lights)
        : block(WriteSampleSet(plan)), output(outputCount, 0), visibility(lights.count(), nullptr)
    {
        system_layout_writer::InstallFakeSystemHooks();
        data.sampleSet = block.data();
        data.size = block.size;
        // Dividing by 16 and adding one rounds up to whole quads: 40 bytes give 3 quads, or 48
        // bytes. The size depends on the lights, so Run has to get the same set as the
        // constructor.
        work.assign(InstanceDirectLightWorkBufferSize(lights.handles.data(), lights.count()) / 16 + 1, Quad{});
    }
    ~Gather() { SetSystemDirectLightHooks(nullptr); }

    // Takes the pointers at the time of the call, so an output replaced after construction is
    // picked up.
    DirectLightingInput Input(const LightSet& lights)
    {
        DirectLightingInput input{};
        input.instanceData = AsInstance(data);
        input.lights = lights.handles.data();
        input.lightCount = lights.count();
        input.output = output.buffer();
        input.visibility = visibility.data();
        return input;
    }
    bool Run(const LightSet& lights)
    {
        // Starts at a negative value, so a successful run that never sets the time fails the check
        // below.
        int32_t elapsed = -2;
        const bool ok = ComputeInstanceDirectLight(Input(lights), work.data(), uint32_t(work.size() * 16), elapsed);
        EXPECT_TRUE(!ok || elapsed >= 0);
        return ok;
    }
    void Fill(unsigned char byte)
    {
        std::memset(output.buffer()->Elements(), byte, size_t(output.buffer()->elementCount) * 16);
    }
    const float* Element(uint32_t t) { return output.Element(t); }
};

// One light of each kind and a second point light, spread along x near the level-0 nodes at
// multiples of 10. Different nodes are thus reached by different lights, while the directional
// light has no position at all.
LightSet EveryKind()
{
    LightSet set;
    set.Point(V(1, 1, 2.5f), 4);
    set.Spot(V(10, 2, 3), V(0, 0, -1), 6, 1.2f);
    set.Directional(V(0.3f, 0.2f, -0.9f), V(0.5f, 0.4f, 0.3f, 1));
    set.Rectangle(V(20, 2, 2), V(1, 0, 0), V(0, 1, 0), V(0, 0, -1), 2, 2);
    set.Frustum(V(30, 2, 4), V(0, 0, -1), V(1, 0, 0), V(0, 1, 0), 0.8f, 0.8f, 8);
    set.Pyramid(V(40, 2, 4), V(0, 0, -1), V(1, 0, 0), V(0, 1, 0), 0.8f, 0.8f, 8);
    set.Point(V(52, 1, 1.5f), 3, V(0.2f, 1, 0.5f, 1));
    return set;
}

TEST(InstanceDirectLightTest, EqualsEveryLightAtEverySampleWithoutCulling)
{
    std::mt19937 rng(21);
    const LightSet lights = EveryKind();
    SampleSetPlan plan = ScatteredPlan(rng, 7);
    plan.looseSamples = 3;
    Gather g(plan, 0, lights);
    // The header counts words and a sample has four, so the division gives the number of samples,
    // loose ones included.
    const uint32_t samples = g.block.Word(4 * InstanceSampleHeader::kRecordWords) / 4;
    // The sample count is known only once the block is written, so the output starts empty and is
    // replaced here, with two elements more than there are samples.
    g.output = OutputStorage(samples + 2, 0);
    g.Fill(0xCD);
    ASSERT_TRUE(g.Run(lights));
    const std::vector<Quad> expected =
        GatherUnculled(g.block, lights.handles.data(), lights.count(), g.visibility.data(), samples + 2);
    int lit = 0;
    for (uint32_t t = 0; t < samples + 2; ++t)
    {
        // The tolerance grows with the value: about 1e-5 near zero and about 1e-3 for an expected
        // 100.
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(g.Element(t)[c], expected[t].f[c], 1e-5 * (1.0 + std::fabs(expected[t].f[c])))
                << "sample " << t << " lane " << c;
        lit += expected[t].f[0] > 0.0f;
    }
    // Without this check, a scene in which no light reaches a sample would pass with zeros on both
    // sides.
    EXPECT_GT(lit, int(samples / 2));
    // The loose samples and the elements past the samples were cleared.
    for (uint32_t t = samples - 3; t < samples + 2; ++t)
        EXPECT_EQ(g.Element(t)[0], 0.0f);
    EXPECT_EQ(g.output.buffer()->latestHash, 0u);
}

TEST(InstanceDirectLightTest, ClearsEveryCallAndLeavesUnreachedNodesAndUnwrittenLanesAtZero)
{
    std::mt19937 rng(4);
    LightSet lights;
    // Reaches the first level-0 node only (the second is 10 units away).
    lights.Point(V(0, 2, 1.5f), 4);

    // Node 0: one level-1 node, one level-2 node of six samples; node 1 far
    // away; then two loose samples right under the light.
    SampleSetPlan plan;
    const float near[3] = {0, 2, 0}, far[3] = {10, 2, 0};
    plan.nodes.push_back(Level0Plan{{Level1Plan{{Cluster(rng, near, 6)}}}});
    plan.nodes.push_back(Level0Plan{{Level1Plan{{Cluster(rng, far, 5)}}}});
    plan.looseSamples = 2;
    // Samples 4 and 5 fill half of a second block; its last two lanes, lit
    // inside node 0's box, would land on samples 6 and 7 of the unreached node.
    Gather g(plan, 13, lights);
    // The output is filled with a nonzero pattern before each pass, so a call that adds to old
    // contents or skips an element is noticed.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        g.Fill(0xAB);
        g.output.buffer()->latestHash = 77;
        ASSERT_TRUE(g.Run(lights));
        for (uint32_t t = 0; t < 6; ++t)
            EXPECT_GT(g.Element(t)[0], 0.0f) << "sample " << t;
        // The six near samples are 0 to 5, the five far ones 6 to 10 and the loose ones 11 and 12,
        // which makes the 13 elements. The loose samples stay dark although they sit under the
        // light, because no node refers to them.
        for (uint32_t t = 6; t < 13; ++t)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(g.Element(t)[c], 0.0f) << "sample " << t;
        EXPECT_EQ(g.output.buffer()->latestHash, 0u);
    }

    // No level-0 node at all: all zero, and true.
    SampleSetPlan empty;
    empty.looseSamples = 5;
    Gather none(empty, 5, lights);
    none.Fill(0x3C);
    ASSERT_TRUE(none.Run(lights));
    for (uint32_t t = 0; t < 5; ++t)
        EXPECT_EQ(none.Element(t)[0], 0.0f);
}

// Spoils one thing at a time and expects the same outcome: false, one error report, and the
// elapsed time and output left as they were.
TEST(InstanceDirectLightTest, RefusesInvalidInputsAndSampleSetsWithoutTouchingTheOutput)
{
    std::mt19937 rng(8);
    const LightSet lights = EveryKind();
    Gather g(ScatteredPlan(rng, 2), 64, lights);
    const SampleSetOffsets o = OffsetsOf(g.block);
    const uint32_t samples = g.block.Word(4 * InstanceSampleHeader::kRecordWords) / 4;
    const uint32_t level1 = g.block.Word(4 * InstanceSampleHeader::kLevel1Count);
    const uint32_t level2 = g.block.Word(4 * InstanceSampleHeader::kLevel2Count);

    struct Case
    {
        const char* what;
        // Byte offset of the word to overwrite, where 0 means that the block stays intact. Two
        // level-0 nodes with two level-1 nodes each make range 1 end at 4, so a 5 in its middle
        // entry makes the range decrease.
        uint64_t wordAt;
        uint32_t value;
        int input;
    };
    // input: 0 none spoiled; 1 no lights; 2 no output; 3 no visibility; 4 no
    // instance data; 5 no sample set; 6 block size cut; 7 small output; 8 small work buffer.
    const Case cases[] = {
        {"no lights", 0, 0, 1},
        {"no output", 0, 0, 2},
        {"no visibility", 0, 0, 3},
        {"no instance data", 0, 0, 4},
        {"no sample set", 0, 0, 5},
        {"block shorter than its header says", 0, 0, 6},
        {"level-2 count past the block", 4 * InstanceSampleHeader::kLevel2Count, 0x40000000u, 0},
        {"record words past the block", 4 * InstanceSampleHeader::kRecordWords, 0xFFFFFFFFu, 0},
        {"range 1 too short", 4 * InstanceSampleHeader::kRange1Length, 2, 0},
        {"range 1 decreasing", o.range1 + 4, 5, 0},
        {"range 1 past level-1", o.range1 + 8, level1 + 1, 0},
        {"range 2 negative", o.range2, 0xFFFFFFFFu, 0},
        {"range 2 past level-2", o.range2 + 4 * level1, level2 + 1, 0},
        {"range 3 past samples", o.range3 + 4 * level2, samples + 1, 0},
        {"output smaller than the samples", 0, 0, 7},
        {"work buffer too small", 0, 0, 8},
    };
    const SampleSetBlock pristine = g.block;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Undoes the previous case. The pointer and size are set again because the assignment may
        // move the block's storage and case 6 shortens the size.
        g.block = pristine;
        g.data.sampleSet = g.block.data();
        g.data.size = g.block.size;
        if (c.wordAt)
            g.block.PutWord(c.wordAt, c.value);
        DirectLightingInput input = g.Input(lights);
        FakeInstanceData noSet;
        // One element less than the samples need, the smallest shortage there is.
        OutputStorage small(samples - 1, 0);
        uint32_t workSize = uint32_t(g.work.size() * 16);
        switch (c.input)
        {
        case 1: input.lights = nullptr; break;
        case 2: input.output = nullptr; break;
        case 3: input.visibility = nullptr; break;
        case 4: input.instanceData = nullptr; break;
        case 5: input.instanceData = AsInstance(noSet); break;
        case 6: g.data.size -= 4; break;
        case 7: input.output = small.buffer(); break;
        // One byte below the reported size, so the limit itself is tested and not the slack of the
        // rounded buffer.
        case 8: workSize = InstanceDirectLightWorkBufferSize(lights.handles.data(), lights.count()) - 1; break;
        default: break;
        }
        g.Fill(0xAB);
        const std::vector<Quad> before(g.output.storage);
        g_GatherErrors = 0;
        RegisterReportHandler(CountGatherError, uint32_t(ReportSeverity::Error));
        // A marker that must survive, since a refused call may not write the time.
        int32_t elapsed = 99;
        EXPECT_FALSE(ComputeInstanceDirectLight(input, g.work.data(), workSize, elapsed));
        UnregisterReportHandler(CountGatherError, uint32_t(ReportSeverity::Error));
        EXPECT_EQ(g_GatherErrors, 1);
        EXPECT_EQ(elapsed, 99);
        // Compares raw bytes, so even a write that leaves a numerically equal value, such as -0
        // over 0, would count as a change.
        EXPECT_EQ(0, std::memcmp(before.data(), g.output.storage.data(), before.size() * sizeof(Quad)));
    }
}

} // namespace instance_direct_light_test
