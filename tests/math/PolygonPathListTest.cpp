/*
 * Drives a polygon path list through resizing, slot assignment, shape building, point clean-up,
 * copying and sprite tracing, then checks the points it holds. Paths are built with MakePath and
 * read back through Points as plain vectors, so one comparison covers count, order and values.
 * Each test builds its own lists, and FakeSprite plays the outline source, recording the arguments
 * the list hands on.
 */
#include "math/PolygonPathList.h"
#include "PolygonPathTestSupport.h"

#include <gtest/gtest.h>
#include "support/LogCapture.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Allows 1e-6 per coordinate, for computed points. The size check must come first because path[i]
// is indexed by the expected list. A failing ASSERT leaves only this helper, so the calling test
// carries on.
void ExpectNear(const PolygonPath& path, std::initializer_list<Vector2> expected)
{
    ASSERT_EQ(path.size(), expected.size());
    uint32_t i = 0;
    for (const Vector2& e : expected)
    {
        EXPECT_NEAR(path[i].x, e.x, 1e-6f) << "point " << i;
        EXPECT_NEAR(path[i].y, e.y, 1e-6f) << "point " << i;
        ++i;
    }
}

} // namespace

TEST(PolygonPathList, ResizeGrowsWithEmptyPathsAndShrinks)
{
    PolygonPathList list;
    ASSERT_TRUE(list.Resize(3));
    ASSERT_EQ(list.GetPathCount(), 3u);
    for (const PolygonPath& path : list)
    {
        EXPECT_EQ(path.size(), 0u);
        EXPECT_EQ(path.GetLabel(), kPolygonPathCategory);
    }
    // Slots 0 and 2 get different points, so the shrink to one path shows that the front slot is
    // kept and the tail dropped.
    list[2] = MakePath({{1, 2}, {3, 4}});
    list[0] = MakePath({{5, 6}});
    ASSERT_TRUE(list.Resize(1));
    ASSERT_EQ(list.GetPathCount(), 1u);
    EXPECT_EQ(Points(list[0]), (std::vector<Vector2>{{5, 6}}));

    const PolygonPath fill = MakePath({{7, 8}, {9, 10}});
    // The fill value applies only to new slots: growing from 1 to 40 fills 1 to 39 and leaves slot
    // 0 with its own point.
    ASSERT_TRUE(list.Resize(40, fill));
    ASSERT_EQ(list.GetPathCount(), 40u);
    EXPECT_EQ(Points(list[0]), (std::vector<Vector2>{{5, 6}}));
    for (uint32_t i = 1; i < 40; ++i)
        EXPECT_EQ(Points(list[i]), Points(fill)) << i;
    // Filling from one of the list's own paths survives the move of the storage.
    ASSERT_TRUE(list.Resize(200, list[39]));
    EXPECT_EQ(Points(list[199]), Points(fill));
}

TEST(PolygonPathList, TooManyPathsRaiseTheLengthError)
{
    PolygonPathList list;
    // One past the limit is the smallest count that must throw. The list still has to be empty
    // after both failures.
    EXPECT_THROW(list.Resize(kPolygonPathListMaxCount + 1), std::length_error);
    EXPECT_THROW(list.Reserve(0xFFFFFFFFu), std::length_error);
    EXPECT_EQ(list.GetPathCount(), 0u);
}

TEST(PolygonPathList, SetPathCopiesIntoTheSlot)
{
    PolygonPathList list;
    const PolygonPath triangle = MakePath({{0, 0}, {1, 0}, {0, 1}});
    // On an empty list, index 0 equals the path count and creates the slot instead of being
    // rejected.
    list.SetPath(0, triangle);
    ASSERT_EQ(list.GetPathCount(), 1u);
    EXPECT_EQ(Points(list[0]), Points(triangle));

    list.Resize(2);
    list.SetPath(1, triangle);
    // The source is the destination slot itself, so the copy must not clear the slot before
    // reading from it.
    list.SetPath(1, list[1]);
    EXPECT_EQ(Points(list[1]), Points(triangle));
}

TEST(PolygonPathList, SetPathOutOfRangeIsLoggedAndIgnored)
{
    PolygonPathList list;
    list.Resize(2);
    list.SetPath(0, MakePath({{1, 1}}));
    const PolygonPath other = MakePath({{9, 9}});
    // With two paths, 3 is well past the end, 2 is the first index beyond it, and -1 would turn
    // into a huge value if treated as unsigned.
    for (int index : {3, 2, -1})
    {
        // Scoped to one iteration, so the count of one record below applies to this index alone.
        LogCapture log;
        list.SetPath(index, other);
        ASSERT_EQ(LogCapture::Records().size(), 1u) << index;
        // The logged line number and mode are matched as literals, so a change to either in the
        // list's code has to be repeated here.
        EXPECT_EQ(LogCapture::Records()[0].line, 31) << index;
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u) << index;
        ASSERT_EQ(list.GetPathCount(), 2u);
        EXPECT_EQ(Points(list[0]), (std::vector<Vector2>{{1, 1}}));
        EXPECT_EQ(list[1].size(), 0u);
    }
    // Only index 0 of an empty list grows it.
    PolygonPathList empty;
    LogCapture log;
    empty.SetPath(1, other);
    EXPECT_EQ(empty.GetPathCount(), 0u);
}

TEST(PolygonPathList, SetSinglePathReplacesEverything)
{
    const Vector2 points[] = {{1, 2}, {3, 4}, {5, 6}};
    PolygonPathList fresh;
    fresh.SetSinglePath(points, 3);
    ASSERT_EQ(fresh.GetPathCount(), 1u);
    EXPECT_EQ(fresh[0].GetLabel(), kSinglePolygonPathCategory);
    EXPECT_EQ(Points(fresh[0]), (std::vector<Vector2>(points, points + 3)));

    PolygonPathList list;
    // The old path has four points and the new one two, so any leftover points would show in the
    // comparison.
    list.Resize(3, MakePath({{7, 7}, {8, 8}, {9, 9}, {10, 10}}));
    list.SetSinglePath(points, 2);
    ASSERT_EQ(list.GetPathCount(), 1u);
    EXPECT_EQ(Points(list[0]), (std::vector<Vector2>(points, points + 2)));
}

TEST(PolygonPathList, BuiltInShapes)
{
    PolygonPathList list;
    list.Resize(3);
    // Points start at the top and run clockwise: for n points, point i lies at centre + (rx sin(2
    // pi i / n), ry cos(2 pi i / n)). With n = 4, i = 1 gives (1, 0).
    list.SetEllipse(4, Vector2(1, 1), Vector2(0, 0));
    ASSERT_EQ(list.GetPathCount(), 1u);
    ExpectNear(list[0], {{0, 1}, {1, 0}, {0, -1}, {-1, 0}});

    // Two points give only the top and bottom, 20 + 3 and 20 - 3; the x radius of 2 has no effect.
    list.SetEllipse(2, Vector2(2, 3), Vector2(10, 20));
    ExpectNear(list[0], {{10, 23}, {10, 17}});

    list.SetDefaultSquare();
    ASSERT_EQ(list.GetPathCount(), 1u);
    EXPECT_EQ(Points(list[0]), (std::vector<Vector2>{{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}));
}

TEST(PolygonPathList, RemoveNonFinitePointsZeroesThemInPlace)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PolygonPathList list;
    list.Resize(2);
    // One bad coordinate zeroes the whole point: (nan, 2) becomes (0, 0), not (0, 2). The point
    // stays in the path, so the indices of its neighbours hold.
    list[0] = MakePath({{nan, 2}, {1, 2}, {3, inf}});
    // The largest float is finite and must survive; -0.0f compares equal to the expected 0.
    list[1] = MakePath({{-inf, -inf}, {std::numeric_limits<float>::max(), -0.0f}});
    list.RemoveNonFinitePoints();
    EXPECT_EQ(Points(list[0]), (std::vector<Vector2>{{0, 0}, {1, 2}, {0, 0}}));
    EXPECT_EQ(Points(list[1]), (std::vector<Vector2>{{0, 0}, {std::numeric_limits<float>::max(), 0}}));
}

TEST(PolygonPathList, CopiesAreIndependent)
{
    PolygonPathList list;
    list.Resize(2, MakePath({{1, 1}}));
    PolygonPathList copy(list);
    // Written after the copy was made, so storage shared between the two lists would show up in
    // copy[0].
    list[0][0] = Vector2(5, 5);
    ASSERT_EQ(copy.GetPathCount(), 2u);
    EXPECT_EQ(Points(copy[0]), (std::vector<Vector2>{{1, 1}}));

    PolygonPathList longer;
    longer.Resize(5, MakePath({{2, 2}}));
    // Assigning a shorter list must also drop the three surplus paths, 5 down to 2.
    longer = list;
    ASSERT_EQ(longer.GetPathCount(), 2u);
    EXPECT_EQ(Points(longer[0]), (std::vector<Vector2>{{5, 5}}));
    copy = longer;
    EXPECT_EQ(Points(copy[0]), (std::vector<Vector2>{{5, 5}}));
}

namespace
{
// Records its arguments and the path count it finds, then writes two fixed paths. pathsOnEntry
// starts at 99 so that the expected 0 can only come from a call.
class FakeSprite : public SpriteOutlineSource
{
public:
    void GetOutline(float detail, uint8_t option1, bool option2, int32_t extrude, PolygonPathList& outlines) override
    {
        ++calls;
        seenDetail = detail;
        seenOption1 = option1;
        seenOption2 = option2;
        seenExtrude = extrude;
        pathsOnEntry = outlines.GetPathCount();
        outlines.Resize(2);
        outlines[0] = MakePath({{0, 0}, {1, 0}, {1, 1}});
        outlines[1] = MakePath({{-1, -1}});
    }

    int calls = 0;
    float seenDetail = 0;
    uint8_t seenOption1 = 0;
    bool seenOption2 = false;
    int32_t seenExtrude = 0;
    uint32_t pathsOnEntry = 99;
};
} // namespace

TEST(PolygonPathList, SetFromSpriteOutlineTracesIntoAClearedListAndOffsets)
{
    FakeSprite sprite;
    PolygonPathList list;
    list.Resize(4, MakePath({{9, 9}}));
    // The extrude value of -1 seen below is supplied by the list, not by this call. The offset is
    // added after tracing: (-1, -1) + (10, 20) = (9, 19).
    list.SetFromSpriteOutline(sprite, Vector2(10, 20), 0.25f, 200, true);
    EXPECT_EQ(sprite.calls, 1);
    EXPECT_EQ(sprite.pathsOnEntry, 0u);
    EXPECT_EQ(sprite.seenDetail, 0.25f);
    EXPECT_EQ(sprite.seenOption1, 200);
    EXPECT_TRUE(sprite.seenOption2);
    EXPECT_EQ(sprite.seenExtrude, -1);
    ASSERT_EQ(list.GetPathCount(), 2u);
    EXPECT_EQ(Points(list[0]), (std::vector<Vector2>{{10, 20}, {11, 20}, {11, 21}}));
    EXPECT_EQ(Points(list[1]), (std::vector<Vector2>{{9, 19}}));

    // Reuses the list that already holds shifted paths; a zero offset must give the raw outline,
    // with nothing left of the earlier (10, 20).
    list.SetFromSpriteOutline(sprite, Vector2(0, 0), 1.0f, 0, false);
    EXPECT_EQ(Points(list[0]), (std::vector<Vector2>{{0, 0}, {1, 0}, {1, 1}}));
}
