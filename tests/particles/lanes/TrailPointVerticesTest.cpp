#include "particles/lanes/LaneWriters.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

Matrix4x4 Identity()
{
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}

// Three points along x; segment k's side vector (0, k + 1), point k's (0, -(k + 10)).
struct ThreePoints
{
    Vector4 points[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}};
    Vector2 segments[2] = {{0, 1}, {0, 2}};
    Vector2 pointSides[3] = {{0, -10}, {0, -11}, {0, -12}};
    TrailRibbon Ribbon() const { return {points, segments, pointSides, 3}; }
};

std::vector<TrailVertex> Write(const ThreePoints& r, int32_t i, bool blueFirst, const Matrix4x4& m)
{
    std::vector<TrailVertex> out(4);
    TrailVertex* end = WriteTrailPointVertices(r.Ribbon(), i, 0.5f, PackedColor(10, 20, 30, 40), 0.25f, m, blueFirst,
                                               out.data());
    out.resize(size_t(end - out.data()));
    return out;
}

} // namespace

TEST(TrailPointVertices, InnerAndEndPointsTakeTheirSideVectorsAndTheEndsRepeatAVertex)
{
    const ThreePoints r;
    const Matrix4x4 identity = Identity();
    struct Case
    {
        int32_t point;
        // y of each vertex written, in order.
        std::vector<float> y;
    };
    // Inner: segment i - 1, point - o then point + o. Ends: the point array at
    // min(i + 1, n - 1) with the signs exchanged; the first vertex of the
    // first point and the second of the last point twice.
    const Case cases[] = {{0, {-5.5f, -5.5f, 5.5f}}, {1, {-0.5f, 0.5f}}, {2, {-6.0f, 6.0f, 6.0f}}};
    for (const Case& c : cases)
    {
        const std::vector<TrailVertex> v = Write(r, c.point, false, identity);
        ASSERT_EQ(v.size(), c.y.size()) << c.point;
        for (size_t k = 0; k < v.size(); ++k)
        {
            EXPECT_FLOAT_EQ(v[k].y, c.y[k]) << c.point << " " << k;
            EXPECT_FLOAT_EQ(v[k].x, float(c.point));
            EXPECT_FLOAT_EQ(v[k].u, 0.25f);
        }
        // v is 1 for a point's first vertex and 0 for its second.
        EXPECT_EQ(v.front().v, 1.0f);
        EXPECT_EQ(v.back().v, 0.0f);
        EXPECT_EQ(v.front().color, PackedColor(10, 20, 30, 40));
    }
}

TEST(TrailPointVertices, VerticesGoThroughTheMatrixAndTheColourFollowsTheDeviceOrder)
{
    const ThreePoints r;
    Matrix4x4 moved = Identity();
    moved.Get(0, 3) = 100.0f;
    moved.Get(2, 3) = -3.0f;
    const std::vector<TrailVertex> v = Write(r, 1, true, moved);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[0].x, 101.0f);
    EXPECT_FLOAT_EQ(v[0].z, -3.0f);
    EXPECT_EQ(v[0].color, PackedColor(30, 20, 10, 40));
}
