/*
 * Checks how a QueryView becomes the ViewState that box culling reads: rectangle, planes, frustum
 * box, matrix and flags. ViewOf turns a matrix given by rows into a view, Built runs
 * ViewState::Build on it, and the tests then read the state's fields or call BoxVisible and
 * DrawFrustum. The base is one 90 degree perspective matrix, with a row or an element changed
 * where another flag is wanted, so expected numbers can be worked out by hand.
 */
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityQuery.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

// Looking along +z, 90 degrees both ways, near 1, far 10; by rows.
constexpr float kNearZ = 1.0f, kFarZ = 10.0f;
// Row 2 puts depth at 0 on the near plane and 1 on the far plane: z = 1 gives 10/9 - 10/9 = 0, and
// z = 10 gives (100 - 10) / 9 = 10, which divided by w = z = 10 is 1.
const float kPerspectiveRows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, kFarZ / (kFarZ - kNearZ),
                                    -kNearZ * kFarZ / (kFarZ - kNearZ), 0, 0, 1, 0};

// The last argument tells SetMatrix that the matrix already lies by rows, so it is taken without a
// transpose; depth mode 0 leaves row 2 as given.
QueryView ViewOf(const float rows[16])
{
    QueryView view;
    const float eye[3] = {0, 0, 0};
    view.SetMatrix(rows, eye, 0, true);
    return view;
}

ViewState Built(const QueryView& view, int32_t part, int32_t parts, int32_t columns = 0, float margin = 0)
{
    ViewState state;
    const float margins[3] = {margin, margin, margin};
    state.Build(view, margins, part, parts, columns);
    return state;
}

class CountingLines : public QueryDebugListener
{
public:
    void DrawLine(const float*, const float*, const float* colour) override
    {
        ++lines;
        white = white && colour[0] == 1 && colour[1] == 1 && colour[2] == 1 && colour[3] == 1;
    }
    void DrawBox(const float*, const float*, const float*) override {}
    void DrawQuad(const float (*)[3], const float*) override {}
    void ReportValue(const char*, int32_t) override {}
    int lines = 0;
    bool white = true;
};

} // namespace

TEST(ViewStateTest, SplitGridTakesTheSmallestSurplus)
{
    const struct
    {
        int32_t parts, columns, rows;
    } cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 2, 2}, {5, 3, 2}, {6, 3, 2}, {7, 4, 2}, {8, 4, 2}, {16, 4, 4}};
    // Five parts go into 3 by 2 with one cell spare, while three fit 3 by 1 exactly and so do not
    // take 2 by 2.
    for (const auto& c : cases)
    {
        const SplitSize split = SplitGrid(c.parts);
        EXPECT_EQ(split.columns, c.columns) << c.parts;
        EXPECT_EQ(split.rows, c.rows) << c.parts;
    }
}

TEST(ViewStateTest, PartRectanglesRunDownEachColumnAndCoverMissingParts)
{
    const QueryView view = ViewOf(kPerspectiveRows);
    using Rect = std::array<int32_t, 4>;
    // A rectangle is minimum x and y, then maximum x and y, on a 64 by 64 grid. Six parts make
    // three columns with edges at 0, 32, 48 and 64, so part 2 starts the second column. With five
    // parts the cell of the absent sixth goes to part 3, whose right edge moves from 48 to 64.
    const struct
    {
        int32_t part, parts, columns;
        Rect rectangle;
    } cases[] = {
        {0, 1, 0, {0, 0, 64, 64}},  {0, 6, 0, {0, 0, 32, 32}},   {1, 6, 0, {0, 32, 32, 64}},
        {2, 6, 0, {32, 0, 48, 32}}, {5, 6, 0, {48, 32, 64, 64}}, {2, 5, 0, {32, 0, 48, 32}},
        {3, 5, 0, {32, 32, 64, 64}}, {4, 5, 0, {48, 0, 64, 32}}, {2, 4, 2, {32, 0, 64, 32}},
        {3, 4, 2, {32, 32, 64, 64}},
    };
    for (const auto& c : cases)
    {
        const ViewState state = Built(view, c.part, c.parts, c.columns);
        EXPECT_EQ((Rect{state.rectangle[0], state.rectangle[1], state.rectangle[2], state.rectangle[3]}), c.rectangle)
            << "part " << c.part << " of " << c.parts;
    }
    // One part: the side planes are the view's own, row 3 -/+ rows 0 and 1.
    const ViewState whole = Built(view, 0, 1);
    for (int32_t i = 0; i < 4; ++i)
    {
        // A point is inside where the plane's value is not negative. For this matrix plane 2 is z
        // - x, plane 3 z + x, plane 4 z - y and plane 5 z + y.
        EXPECT_FLOAT_EQ(whole.planes[2][i], kPerspectiveRows[12 + i] - kPerspectiveRows[i]);
        EXPECT_FLOAT_EQ(whole.planes[3][i], kPerspectiveRows[12 + i] + kPerspectiveRows[i]);
        EXPECT_FLOAT_EQ(whole.planes[4][i], kPerspectiveRows[12 + i] - kPerspectiveRows[4 + i]);
        EXPECT_FLOAT_EQ(whole.planes[5][i], kPerspectiveRows[12 + i] + kPerspectiveRows[4 + i]);
    }
    EXPECT_EQ(whole.planeCount, 6);
    EXPECT_NEAR(whole.frustumMin[0], -10.0f, 1e-4f);
    EXPECT_NEAR(whole.frustumMax[1], 10.0f, 1e-4f);
    EXPECT_NEAR(whole.frustumMin[2], 1.0f, 1e-4f);
    EXPECT_NEAR(whole.frustumMax[2], 10.0f, 1e-4f);
}

TEST(ViewStateTest, CameraFormBuildsTheProjectionTimesTheTransposedViewMatrix)
{
    QueryView view;
    view.cameraForm = 1;
    view.viewMatrixOrder = 0;
    // Stored by columns: a translation by 5 along z.
    view.viewMatrix[14] = 5;
    // Extents of 1 to each side at a near distance of 1 open 45 degrees each way, the same
    // projection as kPerspectiveRows.
    const float extents[6] = {-1, 1, 1, -1, kNearZ, kFarZ};
    std::copy(extents, extents + 6, view.frustumExtents);
    const ViewState state = Built(view, 0, 1);
    for (int32_t i : {0, 5, 10, 14})
        EXPECT_FLOAT_EQ(state.matrix[i], kPerspectiveRows[i]) << i;
    // Moving by 5 before projecting adds 5 times column 2 to column 3: 10/9 * 5 - 10/9 = 40/9 in
    // row 2, and 1 * 5 + 0 = 5 in row 3.
    EXPECT_FLOAT_EQ(state.matrix[11], kPerspectiveRows[10] * 5 + kPerspectiveRows[11]);
    EXPECT_FLOAT_EQ(state.matrix[15], 5.0f);
    EXPECT_FLOAT_EQ(state.transposed[14], state.matrix[11]);
}

TEST(ViewStateTest, FlagsFollowTheMatrixAndTheMargin)
{
    const ViewState perspective = Built(ViewOf(kPerspectiveRows), 0, 1);
    EXPECT_EQ(perspective.orthographic, 0);
    EXPECT_EQ(perspective.finiteFar, 1);
    EXPECT_EQ(perspective.mirrored, 0);
    EXPECT_EQ(perspective.hasMargin, 0);

    const float orthographicRows[16] = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 1};
    EXPECT_EQ(Built(ViewOf(orthographicRows), 0, 1).orthographic, 1);

    float noFar[16];
    std::copy(kPerspectiveRows, kPerspectiveRows + 16, noFar);
    // With row 2 equal to row 3 the far plane, row 3 minus row 2, is all zeros and bounds nothing,
    // so the frustum box has to stay open.
    std::copy(kPerspectiveRows + 12, kPerspectiveRows + 16, noFar + 8);
    const ViewState open = Built(ViewOf(noFar), 0, 1);
    EXPECT_EQ(open.finiteFar, 0);
    EXPECT_LT(open.frustumMin[0], -1e30f);
    EXPECT_GT(open.frustumMax[2], 1e30f);

    float mirroredRows[16];
    std::copy(kPerspectiveRows, kPerspectiveRows + 16, mirroredRows);
    mirroredRows[0] = -1;
    EXPECT_EQ(Built(ViewOf(mirroredRows), 0, 1).mirrored, 1);

    const ViewState withMargin = Built(ViewOf(kPerspectiveRows), 0, 1, 0, 0.25f);
    EXPECT_EQ(withMargin.hasMargin, 1);
    EXPECT_LT(withMargin.frustumMin[1], -1e30f) << "a margin makes the frustum box all-enclosing";
}

TEST(ViewStateTest, BoxVisibleDropsBoxesOutsideTheFrustumBoxOrBehindAPlaneAndKeepsTouchingOnes)
{
    ViewState state = Built(ViewOf(kPerspectiveRows), 0, 1);
    const struct
    {
        std::array<float, 3> minimum, maximum;
        bool visible;
    } cases[] = {
        {{-1, -1, 4}, {1, 1, 5}, true},
        {{-1, -1, 11}, {1, 1, 12}, false},      // beyond the frustum box in z
        {{8, 8, 1.5f}, {9, 9, 2}, false},       // inside the box, behind the right and top planes
        {{3, 0, 2}, {4, 1, 3}, true},           // its best corner (3, 1, 3) on the right plane x = z
        {{-1, -1, -5}, {1, 1, 0.5f}, false},    // before the near plane
    };
    // Against z - x the third box does best at x = 8, z = 2, which gives -6, so it goes although
    // it lies within the frustum box. The fourth reaches 3 - 3 = 0 and stays, because zero counts
    // as inside.
    for (const auto& c : cases)
        EXPECT_EQ(state.BoxVisible(c.minimum.data(), c.maximum.data()), c.visible)
            << c.minimum[0] << " " << c.minimum[2];
    // An extra plane x <= 0.5 drops the box that only it excludes.
    QueryView withExtra = ViewOf(kPerspectiveRows);
    const float extra[1][4] = {{-1, 0, 0, 0.5f}};
    withExtra.SetExtraPlanes(extra, 1);
    const ViewState bounded = Built(withExtra, 0, 1);
    // For the plane 0.5 - x the first box reaches 1.5 at x = -1 and stays; the second reaches at
    // best -0.5 at x = 1 and goes.
    const float inside[3] = {-1, -1, 4}, insideMax[3] = {0, 1, 5}, beyond[3] = {1, -1, 4}, beyondMax[3] = {2, 1, 5};
    EXPECT_TRUE(bounded.BoxVisible(inside, insideMax));
    EXPECT_FALSE(bounded.BoxVisible(beyond, beyondMax));
    EXPECT_TRUE(state.BoxVisible(beyond, beyondMax));
    // The point at 100 is also beyond the frustum box, whose maximum is 10, so a plane count of
    // zero has to bypass that test too.
    state.planeCount = 0;
    const float far[3] = {100, 100, 100};
    EXPECT_TRUE(state.BoxVisible(far, far)) << "no planes keep every box";
}

TEST(ViewStateTest, DrawFrustumDrawsTwelveWhiteLinesOrFourWithoutAFarPlane)
{
    CountingLines finite;
    Built(ViewOf(kPerspectiveRows), 0, 1).DrawFrustum(finite);
    EXPECT_EQ(finite.lines, 12);
    EXPECT_TRUE(finite.white);
    float noFar[16];
    std::copy(kPerspectiveRows, kPerspectiveRows + 16, noFar);
    std::copy(kPerspectiveRows + 12, kPerspectiveRows + 16, noFar + 8);
    CountingLines open;
    Built(ViewOf(noFar), 0, 1).DrawFrustum(open);
    EXPECT_EQ(open.lines, 4);
}
