/*
 * Checks the overlap tests that take four boxes at once against the one-pair AABBOverlap.
 * MakeLanes turns four boxes into the per-component layout, and ScalarFourByOne gives the expected
 * answer by brute force. One test compares both on seeded random boxes, the other pins touching
 * faces, NaN and an empty array in each lane position.
 */
#include "math/AABB.h"
#include "math/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

AabbFourLanes MakeLanes(const AABB (&four)[4])
{
    AabbFourLanes lanes{};
    for (int i = 0; i < 4; ++i)
    {
        // Box i goes to lane i in all six arrays; the mask test relies on this, since it expects
        // bit i to stand for four[i].
        lanes.centerX[i] = four[i].m_Center.x;
        lanes.centerY[i] = four[i].m_Center.y;
        lanes.centerZ[i] = four[i].m_Center.z;
        lanes.extentX[i] = four[i].m_Extent.x;
        lanes.extentY[i] = four[i].m_Extent.y;
        lanes.extentZ[i] = four[i].m_Extent.z;
    }
    return lanes;
}

// The reference: four scalar tests per array box.
bool ScalarFourByOne(const AABB (&four)[4], const AABB* boxes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        for (const AABB& lane : four)
            if (AABBOverlap(lane, boxes[i]))
                return true;
    // Also the answer for a count of zero, where boxes is never read.
    return false;
}

TEST(AabbOverlapFourByOneTest, AgreesWithTheScalarTestOnRandomBoxes)
{
    RandomState random{};
    random.Seed(7);
    // Uses the low 24 bits, which a float holds exactly: 0 maps to -range and 0xFFFFFF to +range.
    auto value = [&](float range) { return (float(random.Next() & 0xFFFFFF) / float(0xFFFFFF) * 2.0f - 1.0f) * range; };
    for (int round = 0; round < 2000; ++round)
    {
        AABB four[4];
        for (AABB& box : four)
            box = AABB({value(10), value(10), value(10)}, {std::fabs(value(2)), std::fabs(value(2)), std::fabs(value(2))});
        // One to five boxes, so the array length varies and boxes[0] always exists for the mask
        // check below.
        std::vector<AABB> boxes(1 + round % 5);
        for (AABB& box : boxes)
            box = AABB({value(10), value(10), value(10)}, {std::fabs(value(2)), std::fabs(value(2)), std::fabs(value(2))});
        const AabbFourLanes lanes = MakeLanes(four);
        ASSERT_EQ(AabbOverlapFourByOne(lanes, boxes.data(), boxes.size()),
                  ScalarFourByOne(four, boxes.data(), boxes.size()))
            << "round " << round;
        uint32_t expected = 0;
        // Builds one bit per lane: if only lanes 0 and 2 overlap, the mask is 1 | 4 = 5.
        for (int lane = 0; lane < 4; ++lane)
            expected |= AABBOverlap(four[lane], boxes[0]) ? 1u << lane : 0u;
        ASSERT_EQ(AabbFourLanesOverlapMask(lanes, boxes[0]), expected) << "round " << round;
    }
}

TEST(AabbOverlapFourByOneTest, EdgeCases)
{
    const AABB unit({0, 0, 0}, {1, 1, 1});
    const AABB far({100, 100, 100}, {1, 1, 1});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        AABB lane;
        bool expected;
    };
    // The unit box ends at 1. The touching box starts at 2 - 1 = 1 and counts; the one apart
    // starts at 1.01 on z and does not. Comparisons with NaN are false, so the test must read that
    // as no overlap.
    const Case cases[] = {
        {"touching faces count (inclusive)", AABB({2, 0, 0}, {1, 1, 1}), true},
        {"apart on one axis only", AABB({0, 0, 2.01f}, {1, 1, 1}), false},
        {"inside", AABB({0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}), true},
        {"a NaN centre never overlaps", AABB({nan, 0, 0}, {1, 1, 1}), false},
    };
    for (const Case& c : cases)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            // The other three lanes are far away, so the result hangs on this lane alone.
            AABB four[4] = {far, far, far, far};
            four[lane] = c.lane;
            EXPECT_EQ(AabbOverlapFourByOne(MakeLanes(four), &unit, 1), c.expected) << c.name << " lane " << lane;
        }
    }
    AABB four[4] = {unit, unit, unit, unit};
    EXPECT_FALSE(AabbOverlapFourByOne(MakeLanes(four), &unit, 0));
}

} // namespace
