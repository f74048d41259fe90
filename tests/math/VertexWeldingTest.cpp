/*
 * Checks vertex welding, which merges equal vertices in place and rewrites the triangle indices to
 * match. Mesh holds the arrays that go into a call together and are changed together: positions,
 * optional attribute records, indices and the remap output. A call returns true when vertices were
 * merged. It returns false both when there was nothing to merge and when the input was refused,
 * and a refusal also logs an error.
 */
#include "math/VertexWelding.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

struct Mesh
{
    DynamicArray<Vector3> positions{MemoryCategory::Default};
    DynamicArray<WeldAttributeRecord> attributes{MemoryCategory::Default};
    DynamicArray<uint16_t> indices{MemoryCategory::Default};
    DynamicArray<uint16_t> remap{MemoryCategory::Default};

    Mesh(std::initializer_list<Vector3> points, std::initializer_list<uint16_t> triangle)
    {
        for (const Vector3& p : points)
            positions.PushBack(p);
        for (uint16_t i : triangle)
            indices.PushBack(i);
    }
    void AddAttribute(float u, uint32_t tag)
    {
        // The record starts out as zeros so that the words not set here match between records.
        // Word 0 takes the float's bits and is compared with a tolerance; word 4 has to be equal.
        WeldAttributeRecord record{};
        std::memcpy(&record.words[0], &u, sizeof(u));
        record.words[4] = tag;
        attributes.PushBack(record);
    }
    std::vector<uint16_t> Indices() const { return {indices.begin(), indices.end()}; }
};

TEST(VertexWeldingTest, DuplicatesMergeAndIndicesFollowTheKeptVertices)
{
    Mesh mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {-0.0f, 0, 0}}, {0, 1, 3, 2, 4, 5});
    // Vertices 2 and 5 merge into 0 and vertex 4 into 1, while vertex 3 moves down to slot 2. The
    // indices 0 1 3 2 4 5 therefore become 0 1 2 0 1 0.
    ASSERT_TRUE(WeldVerticesByPosition(mesh.positions, mesh.indices, mesh.remap));
    ASSERT_EQ(mesh.positions.size(), 3u);
    EXPECT_EQ(mesh.positions[2], Vector3(0, 1, 0));
    // Negative zero is the same position as zero.
    EXPECT_EQ(mesh.Indices(), (std::vector<uint16_t>{0, 1, 2, 0, 1, 0}));
    // The remap has one entry for each vertex before the merge, not for each one kept.
    EXPECT_EQ(mesh.remap.size(), 6u);
}

TEST(VertexWeldingTest, NoDuplicateAndNaNLeaveEverythingAsItWas)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN is not equal to itself, so the first two points stay apart although they look alike.
    Mesh mesh({{nan, 0, 0}, {nan, 0, 0}, {1, 2, 3}}, {2, 1, 0});
    EXPECT_FALSE(WeldVerticesByPosition(mesh.positions, mesh.indices, mesh.remap));
    EXPECT_EQ(mesh.positions.size(), 3u);
    EXPECT_EQ(mesh.Indices(), (std::vector<uint16_t>{2, 1, 0}));
}

TEST(VertexWeldingTest, AttributesMergeWithinToleranceButTheirLastFourWordsMustMatch)
{
    // The positions are all equal, so the attributes alone decide what merges.
    Mesh mesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 1, 2, 3});
    mesh.AddAttribute(0.5f, 7);
    mesh.AddAttribute(0.5f + 0.5f * kWeldAttributeTolerance, 7); // merges with 0
    mesh.AddAttribute(0.5f, 8);                                  // other tag: kept apart
    mesh.AddAttribute(0.5f + 10 * kWeldAttributeTolerance, 7);   // too far: kept apart
    ASSERT_TRUE(WeldVertices(mesh.positions, mesh.attributes, mesh.indices, mesh.remap));
    EXPECT_EQ(mesh.positions.size(), 3u);
    EXPECT_EQ(mesh.attributes.size(), 3u);
    EXPECT_EQ(mesh.attributes[1].words[4], 8u);
    EXPECT_EQ(mesh.Indices(), (std::vector<uint16_t>{0, 0, 1, 2}));
}

TEST(VertexWeldingTest, BadInputIsRefusedWithALoggedErrorAndNothingChanged)
{
    LogCapture log;
    // Index 2 is one past the last of the two vertices.
    Mesh outOfRange({{0, 0, 0}, {0, 0, 0}}, {0, 1, 2});
    EXPECT_FALSE(WeldVerticesByPosition(outOfRange.positions, outOfRange.indices, outOfRange.remap));
    EXPECT_EQ(outOfRange.positions.size(), 2u);

    Mesh mismatched({{0, 0, 0}, {0, 0, 0}}, {0, 1});
    // One attribute record for two vertices does not match up.
    mismatched.AddAttribute(0, 0);
    EXPECT_FALSE(WeldVertices(mismatched.positions, mismatched.attributes, mismatched.indices, mismatched.remap));
    EXPECT_EQ(mismatched.positions.size(), 2u);

    Mesh huge({}, {});
    // One vertex above the limit, all at one place, so a merge would visibly shrink the array.
    for (uint32_t i = 0; i < kWeldMaxVertices + 1; ++i)
        huge.positions.PushBack(Vector3(0, 0, 0));
    EXPECT_FALSE(WeldVerticesByPosition(huge.positions, huge.indices, huge.remap));
    EXPECT_EQ(huge.positions.size(), kWeldMaxVertices + 1);

    // One record for each of the three refused calls.
    ASSERT_EQ(LogCapture::Records().size(), 3u);
    for (const auto& record : LogCapture::Records())
        EXPECT_EQ(record.mode, 1u);
}

TEST(VertexWeldingTest, TableSizeIsTheNextPowerOfTwo)
{
    // An exact power of two stays as it is, and 0 gives 1 rather than an empty table.
    const uint32_t cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {65535, 65536}, {65536, 65536}};
    for (const auto& c : cases)
        EXPECT_EQ(WeldTableSize(c[0]), c[1]) << c[0];
}

} // namespace
