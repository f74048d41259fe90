#include "culling/runtime/PortalProjection.h"
#include "culling/runtime/Coverage.h"
#include "culling/runtime/CoverageLayout.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{

// Along -z from the origin, 90 degrees wide, the whole raster.
ViewState ProjectionView()
{
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1.1f, 0, 0, -1, 0};
    QueryView view;
    const float eye[3] = {0, 0, 0};
    view.SetMatrix(rows, eye, 0, true);
    ViewState state;
    const float margin[3] = {0, 0, 0};
    state.Build(view, margin, 0, 1, 0);
    return state;
}

const int32_t kWholeRaster[4] = {0, 0, 64, 64};

} // namespace

TEST(PortalProjectionTest, RectanglesOfOpeningsInFrontBehindAndAcrossTheEye)
{
    const ViewState view = ProjectionView();
    ProjectedOpening opening;
    int32_t r[4];
    struct Case
    {
        const char* name;
        float lo[3], hi[3];
        bool visible;
        int32_t rect[4];
    };
    // An opening on z (side 4) at z = -2 spanning x, y -1 .. 1: NDC -0.5 .. 0.5, pixels 16 .. 48.
    const Case cases[] = {
        {"in front", {-1, -1, -2}, {1, 1, -2}, true, {16, 16, 49, 49}},
        {"behind the eye", {-1, -1, 2}, {1, 1, 3}, false, {0, 0, 0, 0}},
        {"across the eye to the right", {0.5f, -0.5f, -3}, {4, 0.5f, 1}, true, {0, 0, 64, 64}},
        // The far plane lies at z = -11.
        {"beyond the far plane", {-1, -1, -20}, {1, 1, -15}, false, {0, 0, 0, 0}},
        {"from behind the eye to beyond the far plane", {-1, -1, -20}, {1, 1, 1}, true, {0, 0, 64, 64}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ProjectOpening(c.lo, c.hi, 4, view, true, kWholeRaster, opening, r), c.visible) << c.name;
        if (c.visible && c.rect[0] == 16)
        {
            for (int32_t k = 0; k < 4; ++k)
                EXPECT_EQ(r[k], c.rect[k]) << c.name << " " << k;
        }
    }
    // Across the eye plane above and right of the eye only: those bounds go to
    // the limits, the left and lower ones stay where the front corners put them.
    const float lo[3] = {0.5f, 0.2f, -3}, hi[3] = {4, 0.5f, 1};
    ASSERT_TRUE(ProjectOpening(lo, hi, 0, view, true, kWholeRaster, opening, r));
    EXPECT_EQ(r[2], 64);
    EXPECT_EQ(r[3], 64);
    EXPECT_GT(r[0], 32) << "every crossing lies right of the eye";
    EXPECT_GT(r[1], 32);
    // Without near clipping the eight corners' projections alone bound it,
    // those behind the eye mirrored through it.
    ASSERT_TRUE(ProjectOpening(lo, hi, 0, view, false, kWholeRaster, opening, r));
    float bounds[2][2] = {{64, 64}, {0, 0}};
    for (int32_t corner = 0; corner < 8; ++corner)
    {
        const float p[3] = {corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1],
                            corner & 4 ? hi[2] : lo[2]};
        for (int32_t k = 0; k < 2; ++k)
        {
            const float pixel = (p[k] / -p[2] + 1.0f) * 32.0f;
            bounds[0][k] = std::min(bounds[0][k], pixel);
            bounds[1][k] = std::max(bounds[1][k], pixel);
        }
    }
    for (int32_t k = 0; k < 2; ++k)
    {
        EXPECT_EQ(r[k], std::clamp(int32_t(std::floor(bounds[0][k])), 0, 64)) << k;
        EXPECT_EQ(r[k + 2], std::clamp(int32_t(std::floor(bounds[1][k])) + 1, 0, 64)) << k;
    }
    EXPECT_LT(r[3], 64) << "the upper bound stays where the corners put it";
    // The source rectangle clips the result.
    const int32_t source[4] = {20, 10, 30, 40};
    const float front[3] = {-1, -1, -2}, frontHigh[3] = {1, 1, -2};
    ASSERT_TRUE(ProjectOpening(front, frontHigh, 4, view, true, source, opening, r));
    EXPECT_EQ(r[0], 20);
    EXPECT_EQ(r[1], 16);
    EXPECT_EQ(r[2], 30);
    EXPECT_EQ(r[3], 40);
    const int32_t away[4] = {50, 50, 60, 60};
    EXPECT_FALSE(ProjectOpening(front, frontHigh, 4, view, true, away, opening, r));
    // The quad's corners and the thickness across it.
    ASSERT_TRUE(ProjectOpening(front, frontHigh, 4, view, true, kWholeRaster, opening, r));
    EXPECT_FLOAT_EQ(opening.w[0], 2.0f);
    EXPECT_FLOAT_EQ(opening.thickness[3], 0.0f) << "the opening has no depth on its own axis";
}

namespace
{

// Whether the ray from the eye along (nx, ny, -1) meets the box ahead of the eye.
bool ReferenceRayHitsBox(const float lo[3], const float hi[3], double nx, double ny)
{
    const double d[3] = {nx, ny, -1.0};
    double near = 0.0, far = 1e30;
    for (int32_t i = 0; i < 3; ++i)
    {
        if (d[i] == 0.0)
        {
            if (0.0 < lo[i] || 0.0 > hi[i])
                return false;
            continue;
        }
        double t0 = lo[i] / d[i], t1 = hi[i] / d[i];
        if (t0 > t1)
            std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
    }
    return near <= far && far > 0.0;
}

// A pixel touched by the opening: one of its 16 sub-samples sees the box.
bool ReferencePixelTouched(const float lo[3], const float hi[3], int32_t px, int32_t py)
{
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
        {
            const double x = px + (i + 0.5) / 4.0, y = py + (j + 0.5) / 4.0;
            if (ReferenceRayHitsBox(lo, hi, x / 32.0 - 1.0, y / 32.0 - 1.0))
                return true;
        }
    return false;
}

struct RasterTarget
{
    RasterTarget() { region.words = words; }
    void Fill(uint32_t value) { std::fill(words, words + 128, value); }
    uint32_t words[128] = {};
    CoverageRegion region{0, 0, 8, 16, nullptr};
    bool Open(int32_t x, int32_t y) const
    {
        return (region.Word(x / 8, y / 4) >> CoverageLayout::PixelBit(x % 8, y % 4)) & 1u;
    }
};

} // namespace

namespace
{

// The side an opening on axis is approached from, as the traversal finds it
// for an eye at the origin: the portal's own side, or, with the eye within
// tolerance of its plane, the side of the largest gap on the other two axes;
// -1 when the eye stands in the opening.
int32_t ApproachSide(const float lo[3], const float hi[3], int32_t axis)
{
    const float tolerance = 0.01f;
    if (lo[axis] > tolerance)
        return 2 * axis + 1;
    if (hi[axis] < -tolerance)
        return 2 * axis;
    int32_t side = -1;
    float largest = 0.0f;
    for (int32_t step = 1; step < 3; ++step)
    {
        const int32_t i = (axis + step) % 3;
        if (lo[i] > largest)
            largest = lo[i], side = 2 * i + 1;
        if (-hi[i] > largest)
            largest = -hi[i], side = 2 * i;
    }
    return side;
}

} // namespace

TEST(PortalRasterTest, RasterisationIsConservativeAndTheStrategiesAgree)
{
    const ViewState view = ProjectionView();
    float edges[6][3][4];
    BuildPortalEdgeSetups(view, edges);
    std::mt19937 random(21);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    RasterTarget source;
    int32_t touchedOpenings = 0;
    int64_t rasterised = 0, reference = 0;
    for (int32_t trial = 0; trial < 600; ++trial)
    {
        const int32_t axis = int32_t(random() % 3);
        const int32_t kind = trial % 5;
        // small, thin, edge-on, large, crossing the eye plane
        const float size = kind == 0 ? 0.05f : kind == 3 ? 6.0f : 1.5f;
        float centre[3] = {(unit(random) - 0.5f) * 4, (unit(random) - 0.5f) * 4, -0.5f - unit(random) * 5};
        if (kind == 2)
            centre[axis] = 0.0f;
        if (kind == 4)
            centre[2] = (unit(random) - 0.5f) * 2;
        float lo[3], hi[3];
        for (int32_t i = 0; i < 3; ++i)
        {
            // An opening is its portal's plane widened by a margin, or a thin gate box.
            const float half =
                i == axis ? (kind == 1 ? 0.0f : size * 0.05f * unit(random)) : size * (0.2f + unit(random));
            lo[i] = centre[i] - half;
            hi[i] = centre[i] + half;
        }
        const int32_t side = ApproachSide(lo, hi, axis);
        if (side < 0)
            continue;
        for (uint32_t& w : source.words)
            w = trial % 2 ? 0xFFFFFFFFu : uint32_t(random()) | uint32_t(random());
        ProjectedOpening opening;
        int32_t rect[4];
        const bool visible = ProjectOpening(lo, hi, side, view, true, kWholeRaster, opening, rect);
        RasterTarget a, b, c, d;
        if (visible)
        {
            RasterizePortal(a.region, rect, opening, edges[side], source.region);
            RasterizePortal(b.region, rect, opening, edges[side], source.region, RasterStrategy::Blocks);
            RasterizePortal(c.region, rect, opening, edges[side], source.region, RasterStrategy::SuperBlocks);
            RasterizePortal(d.region, rect, opening, edges[side], source.region, RasterStrategy::Rows);
        }
        bool touched = false;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
            {
                if (a.Open(x, y))
                {
                    ASSERT_TRUE(source.Open(x, y)) << trial << " only where the source is open";
                    ++rasterised;
                }
                if (!ReferencePixelTouched(lo, hi, x, y))
                    continue;
                reference += source.Open(x, y);
                touched = true;
                ASSERT_TRUE(visible) << trial << " kind " << kind;
                ASSERT_TRUE(x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3])
                    << trial << " kind " << kind << " pixel " << x << "," << y;
                ASSERT_EQ(a.Open(x, y), source.Open(x, y))
                    << trial << " kind " << kind << " pixel " << x << "," << y;
            }
        touchedOpenings += touched;
        for (int32_t i = 0; i < 128; ++i)
        {
            ASSERT_EQ(b.words[i], a.words[i]) << trial << " word " << i;
            ASSERT_EQ(c.words[i], a.words[i]) << trial << " word " << i;
            ASSERT_EQ(d.words[i], a.words[i]) << trial << " word " << i;
        }
        if (visible)
        {
            EXPECT_FALSE(RasterizePortal(a.region, rect, opening, edges[side], source.region))
                << "nothing new the second time";
        }
    }
    EXPECT_GT(touchedOpenings, 300);
    // Conservative, not lavish: the extra pixels are a thin rim.
    EXPECT_LT(rasterised, reference + reference / 4);
}

TEST(PortalRasterTest, TheSidesSetUpPicksTheSlabFaceThatBoundsEachCorner)
{
    // Slabs seen from their own side and from the other: both quads hold the
    // outline, but only the side's own set-up takes each corner from the face
    // that bounds it, so the other one must widen its edges to get there.
    const ViewState view = ProjectionView();
    float edges[6][3][4];
    BuildPortalEdgeSetups(view, edges);
    struct Case
    {
        float lo[3], hi[3];
        int32_t side;
        bool tighter;
    };
    // Straight ahead the far face is the near one scaled about the centre, so
    // widening its edges gives the near face again.
    const Case cases[] = {
        {{-1.0f, -1.0f, -2.2f}, {1.5f, 1.2f, -2.0f}, 4, false},
        {{1.0f, -0.5f, -3.0f}, {1.3f, 0.5f, -2.0f}, 1, true},
        {{-0.6f, 0.4f, -4.0f}, {0.8f, 0.7f, -2.0f}, 3, true},
    };
    RasterTarget source;
    source.Fill(0xFFFFFFFFu);
    for (const Case& c : cases)
    {
        ProjectedOpening opening;
        int32_t rect[4];
        ASSERT_TRUE(ProjectOpening(c.lo, c.hi, c.side, view, true, kWholeRaster, opening, rect));
        RasterTarget own, other;
        RasterizePortal(own.region, rect, opening, edges[c.side], source.region);
        RasterizePortal(other.region, rect, opening, edges[c.side ^ 1], source.region);
        int32_t touched = 0, ownCount = 0, otherCount = 0;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
            {
                const bool t = ReferencePixelTouched(c.lo, c.hi, x, y);
                touched += t;
                ownCount += own.Open(x, y);
                otherCount += other.Open(x, y);
                if (t)
                {
                    ASSERT_TRUE(own.Open(x, y)) << c.side << " " << x << "," << y;
                    ASSERT_TRUE(other.Open(x, y)) << c.side << " " << x << "," << y;
                }
            }
        EXPECT_LT(ownCount, touched + touched / 10) << c.side;
        if (c.tighter)
            EXPECT_LT(ownCount, otherCount) << c.side;
        else
            EXPECT_EQ(ownCount, otherCount) << c.side;
    }
}

TEST(PortalRasterTest, ATargetWithEveryBitAlreadySetGainsNothing)
{
    const ViewState view = ProjectionView();
    const float lo[3] = {-1, -1, -2}, hi[3] = {1, 1, -2};
    ProjectedOpening opening;
    int32_t rect[4];
    ASSERT_TRUE(ProjectOpening(lo, hi, 4, view, true, kWholeRaster, opening, rect));
    float edges[6][3][4];
    BuildPortalEdgeSetups(view, edges);
    RasterTarget source, target;
    source.Fill(0xFFFFFFFFu);
    EXPECT_TRUE(RasterizePortal(target.region, rect, opening, edges[4], source.region));
    EXPECT_TRUE(target.Open(32, 32));
    EXPECT_FALSE(target.Open(8, 8));
    target.Fill(0xFFFFFFFFu);
    EXPECT_FALSE(RasterizePortal(target.region, rect, opening, edges[4], source.region));
}
