/*
 * Tests box visibility against a 64 by 64 grid of depth samples, where 0 is the near plane and
 * larger values lie deeper. Each test builds a buffer with a known view and a uniform fill, then
 * plants single deep samples to see which of them a query reads. TestBox answers 1 for seen and 0
 * for hidden: validity comes first, then the view's planes, then the samples under the projected
 * box. TestSampleRect is also called directly to pin down its half-open bounds.
 */
#include "culling/runtime/FloatingPointScope.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityQuery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <xmmintrin.h>

namespace
{

// Looking along +z, 90 degrees both ways, near 1, far 10; by rows.
const float kBoxTestRows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 10.0f / 9.0f, -10.0f / 9.0f, 0, 0, 1, 0};

// The samples are filled in either case; a null depth pointer is what tells the buffer to do
// without them, leaving the view's planes to decide.
std::unique_ptr<OcclusionBuffer> BoxTestBuffer(bool withSamples, float fill)
{
    auto buffer = std::make_unique<OcclusionBuffer>();
    QueryView view;
    const float eye[3] = {0, 0, 0};
    view.SetMatrix(kBoxTestRows, eye, 0, true);
    const float margin[3] = {0, 0, 0};
    buffer->view.Build(view, margin, 0, 1, 0);
    buffer->valid = 1;
    buffer->depth = withSamples ? buffer->samples : nullptr;
    for (float& s : buffer->samples)
        s = fill;
    return buffer;
}

// The clip depth of the box's nearest corner, as the test forms it.
float NearestDepth(const ViewState& v, const float low[3], const float high[3])
{
    float c[3];
    // A set sign mask picks the low bound on that axis. The expression has to give the same float
    // as TestBox, to the last bit, because a case below differs from it by a single representable
    // step; regrouping the terms could break that case.
    for (int32_t i = 0; i < 3; ++i)
        c[i] = v.signMasks[0][i] ? low[i] : high[i];
    const float* m = v.matrix;
    return (m[8] * c[0] + m[9] * c[1] + m[10] * c[2] + m[11]) / (m[12] * c[0] + m[13] * c[1] + m[14] * c[2] + m[15]);
}

} // namespace

TEST(OcclusionBoxTest, ValidityViewPlanesAndTheNearPlaneDecideBeforeAnySample)
{
    const float ahead[2][3] = {{-0.5f, -0.5f, 4}, {0.5f, 0.5f, 5}};
    const float behind[2][3] = {{-0.5f, -0.5f, -5}, {0.5f, 0.5f, -4}};
    const float beside[2][3] = {{20, -0.5f, 4}, {21, 0.5f, 5}};
    const float acrossNear[2][3] = {{-0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 5}};

    auto invalid = BoxTestBuffer(true, 0.0f);
    // The box behind the eye would be rejected by the planes, as the next buffer shows, so an
    // answer of 1 proves that validity is looked at first.
    invalid->valid = 0;
    EXPECT_EQ(invalid->TestBox(behind[0], behind[1]), 1) << "an empty buffer hides nothing";

    auto noSamples = BoxTestBuffer(false, 0.0f);
    EXPECT_EQ(noSamples->TestBox(ahead[0], ahead[1]), 1);
    EXPECT_EQ(noSamples->TestBox(behind[0], behind[1]), 0);
    EXPECT_EQ(noSamples->TestBox(beside[0], beside[1]), 0);

    // Every sample at the near plane: only what reaches the near plane shows.
    auto wall = BoxTestBuffer(true, 0.0f);
    EXPECT_EQ(wall->TestBox(ahead[0], ahead[1]), 0);
    EXPECT_EQ(wall->TestBox(acrossNear[0], acrossNear[1]), 1);
    EXPECT_EQ(wall->TestBox(behind[0], behind[1]), 0);
}

TEST(OcclusionBoxTest, ABoxIsSeenWhereASampleUnderItLiesAtItsNearestDepthOrBehind)
{
    const float low[3] = {-0.5f, -0.5f, 4}, high[3] = {0.5f, 0.5f, 5};
    auto buffer = BoxTestBuffer(true, 0.0f);
    // For the near face at z = 4 this is (40/9 - 10/9) / 4, about 0.833.
    const float d = NearestDepth(buffer->view, low, high);
    ASSERT_GT(d, 0.5f);
    // The box covers clip -0.125 .. 0.125: samples 28 .. 35.
    struct Case
    {
        int32_t x, y;
        float value;
        int32_t expected;
    } cases[] = {
        {32, 32, d, 1},                        // equal depth: seen
        {32, 32, std::nextafter(d, 0.0f), 0},  // just in front
        {30, 29, 1.0f, 1},                     // any sample under the box
        {20, 32, 1.0f, 0},                     // a deep sample beside it does not help
        {32, 50, 1.0f, 0},
    };
    for (const Case& c : cases)
    {
        // Reset for each case, so the one planted sample is the sole deep value.
        for (float& s : buffer->samples)
            s = 0.0f;
        buffer->samples[OcclusionSampleIndex(c.x, c.y)] = c.value;
        EXPECT_EQ(buffer->TestBox(low, high), c.expected) << c.x << ", " << c.y;
    }
}

TEST(OcclusionBoxTest, SampleRectanglesCountOnlyTheirOwnSamplesAndNothingOutsideTheGrid)
{
    auto buffer = BoxTestBuffer(true, 0.0f);
    buffer->samples[OcclusionSampleIndex(5, 6)] = 1.0f;
    buffer->samples[OcclusionSampleIndex(63, 63)] = 1.0f;
    struct Case
    {
        int32_t x0, y0, x1, y1;
        bool expected;
    } cases[] = {
        {5, 6, 6, 7, true},     {0, 0, 64, 64, true},  {6, 6, 8, 7, false},  {0, 6, 5, 7, false},
        {4, 7, 8, 12, false},   {4, 0, 8, 6, false},   {64, 0, 70, 64, false}, {-9, -9, 0, 64, false},
        {60, 60, 99, 99, true}, {7, 3, 5, 9, false},   {1, 5, 9, 9, true},
    };
    for (const Case& c : cases)
    {
        const int32_t low[2] = {c.x0, c.y0}, high[2] = {c.x1, c.y1};
        EXPECT_EQ(buffer->TestSampleRect(low, high, 0.5f), c.expected)
            << c.x0 << " " << c.y0 << " " << c.x1 << " " << c.y1;
    }
    // A box projecting off the raster after the view's planes let it pass,
    // through a view whose rectangle is a corner of the raster.
    const int32_t corner[4] = {0, 0, 8, 8};
    // The box covers samples 28 to 35, outside this 8 by 8 corner. With all samples at the far
    // depth, a 0 can only come from the rectangle being empty after clipping.
    buffer->view.SetTile(corner);
    for (float& s : buffer->samples)
        s = 1.0f;
    const float low[3] = {-0.5f, -0.5f, 4}, high[3] = {0.5f, 0.5f, 5};
    EXPECT_EQ(buffer->TestBox(low, high), 0);
}

TEST(OcclusionBoxTest, DegenerateBoxesAreAnsweredAndTheExceptionMasksComeBack)
{
    auto buffer = BoxTestBuffer(true, 0.0f);
    const float nan = std::nanf("");
    // The huge box is 6e38 wide, more than a float can hold, and surrounds the eye sideways.
    const float huge[3] = {-3e38f, -3e38f, 2}, hugeHigh[3] = {3e38f, 3e38f, 3e38f};
    const float nanLow[3] = {nan, -0.5f, 4}, nanHigh[3] = {0.5f, 0.5f, 5};
    // The low six bits are sticky exception flags that arithmetic may set, so they are cleared
    // here and left out of the comparison below. With the two exceptions unmasked, an invalid
    // operation in TestBox would trap unless it masks them itself.
    const uint32_t before = FloatingPointScope::Read();
    // Invalid-operation and divide-by-zero unmasked, rounding towards zero.
    const uint32_t changed = ((before & ~0x3Fu) & ~(0x0080u | 0x0200u)) | 0x6000u;
    FloatingPointScope::Write(changed);
    const int32_t hugeHidden = buffer->TestBox(huge, hugeHigh);
    // Sample (0, 63) lies in a corner of the grid, so finding it shows that the clipped box still
    // reaches the raster's edges.
    buffer->samples[OcclusionSampleIndex(0, 63)] = 1.0f;
    const int32_t hugeSeen = buffer->TestBox(huge, hugeHigh);
    const int32_t nanResult = buffer->TestBox(nanLow, nanHigh);
    const uint32_t after = FloatingPointScope::Read();
    // The caller's state goes back before the first expectation, so the test framework does not
    // run with exceptions unmasked.
    FloatingPointScope::Write(before);
    EXPECT_EQ(after & ~0x3Fu, changed & ~0x3Fu) << "masks and rounding as the caller left them";
    EXPECT_EQ(hugeHidden, 0) << "clipped to the view, behind the near wall";
    EXPECT_EQ(hugeSeen, 1) << "one deep sample in the raster's corner";
    // Either answer will do for a box without a defined extent; what counts is that the call
    // returns and gives 0 or 1.
    EXPECT_TRUE(nanResult == 0 || nanResult == 1);
}
