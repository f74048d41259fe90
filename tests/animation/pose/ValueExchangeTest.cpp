/*
 * Exercises the functions that carry animation data between flat value arrays, skeleton poses and
 * sampled clip data. The base fixture builds one schema, one value array and a three-node
 * skeleton, and gives each source its own range of numbers, so a float tells where it was copied
 * from. The derived fixture adds a sample buffer and index tables, and takes its mask and output
 * array from the same schema, so the base set-up has to run first. Most tests fill the output with
 * another mark before the call and compare afterwards, which shows both what was written and what
 * was left alone.
 */
#include "animation/pose/ValueExchange.h"
#include "PoseTestSupport.h"
#include "animation/pose/PoseConversions.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace
{

// Compares raw bytes, so all four lanes of a Float4 count, and 0.0 and -0.0 are different. Both
// pointers must lead to at least 16 readable bytes.
bool Same(const void* a, const void* b)
{
    return std::memcmp(a, b, 16) == 0;
}

// Values of three positions, quaternions and scales, two floats, two integers
// and one boolean; a three-node skeleton with its default pose.
class ValueExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Placement new builds the schema in memory owned by the allocator, so it must not be
        // deleted.
        schema = new (allocator.Allocate(sizeof(ValueArraySchema), 4)) ValueArraySchema();
        // The counts of each kind here are the ones Fill writes to: three of each vector kind, two
        // floats, two integers and one boolean. Removing an entry without changing Fill would make
        // it write past an array.
        const uint32_t kinds[] = {kValuePosition,   kValuePosition,   kValuePosition, kValueQuaternion,
                                  kValueQuaternion, kValueQuaternion, kValueScale,    kValueScale,
                                  kValueScale,      kValueFloat,      kValueFloat,    kValueInteger,
                                  kValueInteger,    kValueBoolean};
        ASSERT_TRUE(RelativeArrayRef<ValueSchemaEntry>(schema->entries, &allocator).Resize(14));
        for (uint32_t i = 0; i < 14; ++i)
            schema->entries[i] = ValueSchemaEntry{i, kinds[i], 0};
        values = Fill(CreateValueArray(*schema, allocator), 0);
        skeleton = CreateSkeleton(3, 0, allocator);
        skeleton->nodes[1].parent = 0;
        skeleton->nodes[2].parent = 1;
        defaults = CreateSkeletonPose(*skeleton, allocator);
        // The default pose has x values of -10, -20 and -30. They are negative while every Fill
        // mark in use is zero or more, so a default can't be mistaken for a value.
        for (uint32_t i = 0; i < 3; ++i)
            defaults->transforms[i] = Transform(-10.0f * float(i + 1));
    }

    // Every float of the values tells its kind, index and the mark.
    ValueArray* Fill(ValueArray* v, float mark)
    {
        // With mark 0 the x values are 1 to 3, 11 to 13 and 21 to 23; with mark 100 they are 101
        // to 103, 111 to 113 and 121 to 123. Arrays with different marks therefore share no x
        // value.
        for (uint32_t j = 0; j < 3; ++j)
        {
            v->positions[j] = Float4{mark + 1 + float(j), 0.5f, 0.25f, 0};
            v->quaternions[j] = Float4{mark + 11 + float(j), 0, 0, 1};
            v->scales[j] = Float4{mark + 21 + float(j), 2, 2, 1};
        }
        v->floats[0] = mark + 31, v->floats[1] = mark + 32;
        v->integers[0] = int32_t(mark) + 41, v->integers[1] = int32_t(mark) + 42;
        // The boolean is 7 whatever the mark, so it can't show which array it came from.
        v->booleans[0] = 7;
        return v;
    }
    // Puts the mark in the x of all three parts. The rotation is not of unit length, which does no
    // harm because the tests expect these parts to be copied bit for bit.
    static TRSTransform Transform(float mark)
    {
        TRSTransform t;
        t.translation = {mark, 1, 2, 0};
        t.rotation = {mark, 0, 0, 1};
        t.scale = {mark, 3, 3, 1};
        return t;
    }

    CountingBlobAllocator allocator;
    ValueArraySchema* schema = nullptr;
    ValueArray* values = nullptr;
    Skeleton* skeleton = nullptr;
    SkeletonPose* defaults = nullptr;
    // Node 0 fully bound, node 1 not at all, node 2 position and scale only.
    const TransformValueBinding bindings[3] = {{0, 0, 0}, {-1, -1, -1}, {1, -1, 2}};
};

TEST_F(ValueExchangeTest, ValuesToPoseAndBack)
{
    SkeletonPose* pose = CreateSkeletonPose(*skeleton, allocator);
    // No exclusion table and no root skipping, so all three nodes are written. An index of -1
    // takes that part from the default pose: node 2 gets position 1 and scale 2 from the values
    // but keeps the default rotation.
    ValuesToPose(*skeleton, *defaults, *values, bindings, *pose, nullptr, false);
    EXPECT_TRUE(Same(&pose->transforms[0].translation, &values->positions[0]));
    EXPECT_TRUE(Same(&pose->transforms[0].rotation, &values->quaternions[0]));
    EXPECT_TRUE(Same(&pose->transforms[0].scale, &values->scales[0]));
    EXPECT_EQ(std::memcmp(&pose->transforms[1], &defaults->transforms[1], sizeof(TRSTransform)), 0);
    EXPECT_TRUE(Same(&pose->transforms[2].translation, &values->positions[1]));
    EXPECT_TRUE(Same(&pose->transforms[2].rotation, &defaults->transforms[2].rotation));
    EXPECT_TRUE(Same(&pose->transforms[2].scale, &values->scales[2]));

    // Skip root and an exclusion entry leave those nodes alone.
    SkeletonPose* partial = CreateSkeletonPose(*skeleton, allocator);
    // An entry of -1 lets its node through and another number, here 4, excludes it. Node 0 is
    // skipped as the root and node 2 by its entry, so only node 1 is written, with the default x
    // of -20; the other two keep the 0 of a new pose.
    const int32_t exclusion[3] = {-1, -1, 4};
    ValuesToPose(*skeleton, *defaults, *values, bindings, *partial, exclusion, true);
    EXPECT_EQ(partial->transforms[0].translation.x, 0.0f);
    EXPECT_EQ(partial->transforms[1].translation.x, defaults->transforms[1].translation.x);
    EXPECT_EQ(partial->transforms[2].translation.x, 0.0f);

    // Back: only the bound parts are written.
    ValueArray* out = Fill(CreateValueArray(*schema, allocator), 100);
    // Filled with the same mark as the output, this array stands for what the output held before
    // the call.
    ValueArray* before = Fill(CreateValueArray(*schema, allocator), 100);
    // The default pose serves as the source here. Position 0 turns from 101 to -10 and position 1
    // from 102 to -30, while position 2 has no binding and stays 103.
    PoseToValues(*skeleton, *defaults, bindings, *out);
    EXPECT_TRUE(Same(&out->positions[0], &defaults->transforms[0].translation));
    EXPECT_TRUE(Same(&out->positions[1], &defaults->transforms[2].translation));
    EXPECT_TRUE(Same(&out->positions[2], &before->positions[2]));
    EXPECT_TRUE(Same(&out->quaternions[0], &defaults->transforms[0].rotation));
    EXPECT_TRUE(Same(&out->quaternions[1], &before->quaternions[1]));
    EXPECT_TRUE(Same(&out->scales[2], &defaults->transforms[2].scale));
    EXPECT_TRUE(Same(&out->scales[1], &before->scales[1]));
}

TEST_F(ValueExchangeTest, ChainsWalkParentsFirstThroughTheNodeTable)
{
    // The walked skeleton 0 <- 1 <- 2 maps node n to rig node 2 - n.
    const int32_t nodeTable[3] = {2, 1, 0};
    struct Case
    {
        // The walk begins at node and climbs through the parents until it meets stop, which is
        // itself not written. The flags are indexed by walked node.
        int32_t node, stop;
        std::vector<bool> written;
    };
    // From 2 with stop 0 the walk writes 2 and 1. From 1 with stop 2 it never meets the stop,
    // since 2 is no ancestor of 1, and so runs up through the root. A start of -1, or a start
    // equal to the stop, writes nothing.
    const Case cases[] = {
        {-1, -1, {false, false, false}}, {2, 2, {false, false, false}}, {2, 0, {false, true, true}},
        {2, -1, {true, true, true}},     {1, 2, {true, true, false}},
    };
    for (const Case& c : cases)
    {
        SkeletonPose* pose = CreateSkeletonPose(*skeleton, allocator);
        ChainValuesToPose(*skeleton, *defaults, *values, bindings, nodeTable, *pose, c.node, c.stop);
        for (uint32_t n = 0; n < 3; ++n)
        {
            const TRSTransform& t = pose->transforms[n];
            // An x of 0 is enough to prove a node untouched: written translations have an x of 1,
            // 2 or -20 here.
            if (!c.written[n])
            {
                EXPECT_EQ(t.translation.x, 0.0f) << c.node << " " << c.stop << " " << n;
                continue;
            }
            // The pose is indexed by walked node, but bindings and defaults by rig node. Walked
            // node 2 maps to rig node 0, so it receives position 0.
            const uint32_t k = uint32_t(nodeTable[n]);
            const TransformValueBinding& b = bindings[k];
            const Float4* translation = b.position != -1 ? &values->positions[uint32_t(b.position)] : nullptr;
            EXPECT_TRUE(Same(&t.translation, translation ? static_cast<const void*>(translation)
                                                         : &defaults->transforms[k].translation))
                << c.node << " " << c.stop << " " << n;
            const Float4* rotation = b.rotation != -1 ? &values->quaternions[uint32_t(b.rotation)] : nullptr;
            EXPECT_TRUE(Same(&t.rotation, rotation ? static_cast<const void*>(rotation)
                                                   : &defaults->transforms[k].rotation));
        }

        ValueArray* out = Fill(CreateValueArray(*schema, allocator), 100);
        ValueArray* before = Fill(CreateValueArray(*schema, allocator), 100);
        // The same mapping the other way: the transform is read at the walked node and the binding
        // at the rig node. With start 2 and stop 0, position 0 becomes -30 and position 1 stays
        // 102.
        ChainPoseToValues(*skeleton, *defaults, bindings, nodeTable, *out, c.node, c.stop);
        // Rig node 0 (fully bound) is walked node 2; rig node 2 (position 1) is walked node 0.
        EXPECT_EQ(Same(&out->positions[0], &defaults->transforms[2].translation), c.written[2]) << c.node;
        EXPECT_EQ(Same(&out->positions[1], &defaults->transforms[0].translation), c.written[0]) << c.node;
        // Quaternion 0 is bound through rig node 0 alone, so it can change only when walked node 2
        // is visited.
        if (!c.written[2])
        {
            EXPECT_TRUE(Same(&out->quaternions[0], &before->quaternions[0]));
        }
    }
}

// Samples: a position at 0, a quaternion at 4, Euler triples at 8 and 11,
// scales at 14, a float at 17, integer entry numbers at 18 and 19.
class ClipSamplesTest : public ValueExchangeTest
{
protected:
    void SetUp() override
    {
        // Creates the allocator's schema and the default values that the lines below use.
        ValueExchangeTest::SetUp();
        samples.assign(24, 0.0f);
        // Sample k holds k + 0.5, so an output value names the sample it came from: 14.5 is sample
        // 14.
        for (int k = 0; k < 24; ++k)
            samples[size_t(k)] = 0.5f + float(k);
        // Entry numbers are cut towards zero, not rounded: 2.9 selects entry 2, which is 30, and
        // -0.5 selects entry 0, which is 10.
        samples[18] = 2.9f;
        samples[19] = -0.5f;
        mask = CreateValueArrayMask(*schema, allocator);
        out = Fill(CreateValueArray(*schema, allocator), 200);
        // The table refers to the fixture's arrays instead of holding copies, so a test can change
        // an index or an order and the next call sees it.
        table.positionIndices = positions;
        table.quaternionIndices = quaternions;
        table.eulerIndices = eulers;
        table.eulerOrders = orders;
        table.scaleIndices = scales;
        table.floatIndices = floats;
        table.integerIndices = integers;
        table.integerTable = integerTable;
        table.integerTableCount = 4;
    }

    std::vector<float> samples;
    ValueArrayMask* mask = nullptr;
    ValueArray* out = nullptr;
    ClipValueIndexTable table;
    // Each entry is the first sample of its value, and -1 means that the value has none. Position
    // 2 reads samples 3 to 5, which overlap the quaternion at 4; samples are only read, so they
    // may be shared.
    int16_t positions[3] = {0, -1, 3};
    int16_t quaternions[3] = {4, -1, -1};
    // Value 0 has both a quaternion and an Euler triple, which tests the precedence. Value 1 has
    // only the triple and value 2 has neither.
    int16_t eulers[3] = {8, 11, -1};
    int16_t orders[3] = {0, 4, 0};
    int16_t scales[3] = {-1, 14, -1};
    int16_t floats[2] = {17, -1};
    int16_t integers[2] = {18, 19};
    const int32_t integerTable[4] = {10, 20, 30, 40};
};

TEST_F(ClipSamplesTest, SamplesBecomeValuesWithTheirMask)
{
    // Both default mask bytes are tried, because with 0 or 1 alone a mask that ignored the
    // argument could still pass.
    for (uint8_t defaultMask : {uint8_t(0), uint8_t(1)})
    {
        ClipSamplesToValues(*values, samples.data(), table, 4, *out, *mask, defaultMask);
        const float* s = samples.data();
        EXPECT_TRUE(out->positions[0].x == s[0] && out->positions[0].z == s[2] && out->positions[0].w == 0);
        EXPECT_TRUE(Same(&out->positions[1], &values->positions[1]));
        EXPECT_EQ(out->positions[2].x, s[3]);
        // Quaternion samples win over Euler ones.
        EXPECT_TRUE(out->quaternions[0].x == s[4] && out->quaternions[0].w == s[7]);
        // The samples are degrees, and 0.017453292 is pi / 180. Value 1 uses the triple 11.5,
        // 12.5, 13.5 with order 4.
        const Quaternion euler = EulerToQuaternion(
            Vector3(s[11] * 0.017453292f, s[12] * 0.017453292f, s[13] * 0.017453292f), RotationOrder(4));
        EXPECT_NEAR(out->quaternions[1].x, euler.x, 1e-5f);
        EXPECT_NEAR(out->quaternions[1].w, euler.w, 1e-5f);
        EXPECT_TRUE(Same(&out->quaternions[2], &values->quaternions[2]));
        EXPECT_TRUE(Same(&out->scales[0], &values->scales[0]));
        // Fill left a 1 in this scale's fourth lane, so the 0 shows that the lane is written
        // although a scale has only three samples.
        EXPECT_TRUE(out->scales[1].x == s[14] && out->scales[1].z == s[16] && out->scales[1].w == 0);
        EXPECT_EQ(out->floats[0], s[17]);
        EXPECT_EQ(out->floats[1], values->floats[1]);
        EXPECT_EQ(out->integers[0], 30);
        EXPECT_EQ(out->integers[1], 10);
        EXPECT_EQ(out->booleans[0], 7);

        const uint8_t one = 1, d = defaultMask;
        // Values with samples get 1 and the others the default byte, so the pattern follows the
        // index arrays: {0, -1, 3} gives 1, d, 1. A quaternion counts as sampled from either
        // source.
        EXPECT_EQ(std::vector<uint8_t>(mask->positions.begin(), mask->positions.end()),
                  (std::vector<uint8_t>{one, d, one}));
        EXPECT_EQ(std::vector<uint8_t>(mask->quaternions.begin(), mask->quaternions.end()),
                  (std::vector<uint8_t>{one, one, d}));
        EXPECT_EQ(std::vector<uint8_t>(mask->scales.begin(), mask->scales.end()),
                  (std::vector<uint8_t>{d, one, d}));
        EXPECT_EQ(std::vector<uint8_t>(mask->floats.begin(), mask->floats.end()),
                  (std::vector<uint8_t>{one, d}));
        EXPECT_EQ(std::vector<uint8_t>(mask->integers.begin(), mask->integers.end()),
                  (std::vector<uint8_t>{one, one}));
    }
}

TEST_F(ClipSamplesTest, EulerTriplesInEveryOrder)
{
    std::mt19937 random(11);
    // The range exceeds a full turn both ways, so angles that wrap are covered too.
    std::uniform_real_distribution<float> degrees(-400.0f, 400.0f);
    // A quaternion sample would win over the Euler triple and hide what this test is about.
    quaternions[0] = -1;
    for (int16_t order = 0; order < 6; ++order)
    {
        orders[0] = order;
        samples[8] = samples[9] = samples[10] = 0.0f;
        ClipSamplesToValues(*values, samples.data(), table, 4, *out, *mask, 0);
        const Float4 q = out->quaternions[0];
        EXPECT_TRUE(std::fabs(q.x) < 1e-7f && std::fabs(q.y) < 1e-7f && std::fabs(q.z) < 1e-7f) << order;
        EXPECT_NEAR(q.w, 1.0f, 1e-7f) << order;
        for (int trial = 0; trial < 50; ++trial)
        {
            for (int k = 8; k < 11; ++k)
                samples[size_t(k)] = degrees(random);
            ClipSamplesToValues(*values, samples.data(), table, 4, *out, *mask, 0);
            // The conversion is done in double and rounded to float once, which keeps the expected
            // angles close enough for the narrow tolerance below.
            const double r = 3.14159265358979323846 / 180.0;
            const Quaternion expected = EulerToQuaternion(
                Vector3(float(samples[8] * r), float(samples[9] * r), float(samples[10] * r)),
                RotationOrder(order));
            const Float4 got = out->quaternions[0];
            // Comparing lane by lane also fixes the sign: q and -q are the same rotation, but only
            // one of them passes.
            EXPECT_NEAR(got.x, expected.x, 2e-6f) << order;
            EXPECT_NEAR(got.y, expected.y, 2e-6f) << order;
            EXPECT_NEAR(got.z, expected.z, 2e-6f) << order;
            EXPECT_NEAR(got.w, expected.w, 2e-6f) << order;
        }
    }
}

// An integer sample is a float from the clip's data: one that selects no entry
// of the table takes the default instead of reading outside it.
TEST_F(ClipSamplesTest, IntegerSamplesOutsideTheTableTakeTheDefault)
{
    // Valid entries are 0 to 3, so -1 and 4 are the nearest misses. NaN and infinity have no
    // integer value, and converting them is undefined in C++, so the range has to be tested on the
    // float.
    for (float sample : {-7.0f, -1.0f, 4.0f, 1.0e9f, NAN, INFINITY})
    {
        samples[18] = sample;
        ClipSamplesToValues(*values, samples.data(), table, 4, *out, *mask, 0);
        EXPECT_EQ(out->integers[0], values->integers[0]) << sample;
        EXPECT_EQ(mask->integers[0], 0) << sample;
    }
    // The highest kind of sample that still fits: 3.99 is cut to 3, the last entry.
    samples[18] = 3.99f;
    ClipSamplesToValues(*values, samples.data(), table, 4, *out, *mask, 0);
    EXPECT_EQ(out->integers[0], 40);
}

TEST_F(ClipSamplesTest, RangeValuesOfMaskedAnimatedValues)
{
    ClipData* clip = new (allocator.Allocate(sizeof(ClipData), 16)) ClipData();
    ASSERT_TRUE(RelativeArrayRef<FloatPair>(clip->valueRange, &allocator).Resize(24));
    // One pair for each sample, with the start first and the stop second: sample 14 ranges from 14
    // to 114.
    for (uint32_t i = 0; i < 24; ++i)
        clip->valueRange[i] = FloatPair{float(i), 100.0f + float(i)};
    // The round without reference values must come first, since the array added in the second
    // round is not removed again.
    for (bool withReference : {false, true})
    {
        if (withReference)
        {
            ASSERT_TRUE(RelativeArrayRef<float>(clip->referenceValues, &allocator).Resize(24));
            for (uint32_t i = 0; i < 24; ++i)
                clip->referenceValues[i] = -float(i);
        }
        ValueArrayMask::Fill(*mask, 1);
        // Position 2 and float 0 do have samples, so only the mask can keep them from being
        // written.
        mask->positions[2] = 0;
        mask->floats[0] = 0;
        ValueArray* start = Fill(CreateValueArray(*schema, allocator), 300);
        ValueArray* stop = Fill(CreateValueArray(*schema, allocator), 300);
        ValueArray* reference = Fill(CreateValueArray(*schema, allocator), 300);
        ValueArray* untouched = Fill(CreateValueArray(*schema, allocator), 300);
        ClipRangeValues(*clip, table, *mask, *start, *stop, *reference);
        // Without reference values the reference equals the start of the range, so y is 1; with
        // them it is the stored -1.
        const float sign = withReference ? -1.0f : 1.0f;
        EXPECT_TRUE(start->positions[0].x == 0 && start->positions[0].z == 2 && start->positions[0].w == 0);
        EXPECT_TRUE(stop->positions[0].x == 100 && stop->positions[0].z == 102);
        EXPECT_TRUE(reference->positions[0].y == sign * 1);
        EXPECT_TRUE(Same(&start->positions[1], &untouched->positions[1])); // not animated
        EXPECT_TRUE(Same(&start->positions[2], &untouched->positions[2])); // masked out
        EXPECT_TRUE(start->quaternions[0].x == 4 && stop->quaternions[0].w == 107 &&
                    reference->quaternions[0].z == sign * 6);
        // The stop of Euler value 1 comes from samples 11 to 13, so 111, 112 and 113 degrees are
        // converted as one triple.
        const Quaternion euler = EulerToQuaternion(
            Vector3(111 * 0.017453292f, 112 * 0.017453292f, 113 * 0.017453292f), RotationOrder(4));
        EXPECT_NEAR(stop->quaternions[1].y, euler.y, 1e-5f);
        EXPECT_TRUE(Same(&start->quaternions[2], &untouched->quaternions[2]));
        EXPECT_TRUE(start->scales[1].x == 14 && stop->scales[1].z == 116 &&
                    reference->scales[1].x == sign * 14);
        EXPECT_EQ(start->floats[0], untouched->floats[0]);
        // Integer 0 has a sample and a mask of 1 and still stays unchanged, as integers are given
        // no range.
        EXPECT_EQ(start->integers[0], untouched->integers[0]);
    }
}

} // namespace
