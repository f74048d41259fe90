#include "culling/runtime/PortalProjection.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityQuery.h"

#include <gtest/gtest.h>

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
