/*
 * Checks root counts, values and output order for a cubic solver with leading coefficient 1 and
 * for a quadratic solver taking all three coefficients. Callers may depend on the order of the
 * roots, so it is pinned along with the values. Outputs are preset to NaN or 99 where a missing or
 * unwanted write should show.
 */
#include "math/RootSolvers.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(SolveCubic, ThreeRealRootsComeInTrigonometricOrder)
{
    double x0 = 0, x1 = 0, x2 = 0;
    // (x - 1)(x - 2)(x - 3). Around the centre 2 the roots are 2 + 1.1547 cos(angle) at 30, 150
    // and 270 degrees, which gives 3, 1, 2: not sorted.
    ASSERT_EQ(SolveCubic(-6, 11, -6, x0, x1, x2), 3);
    EXPECT_NEAR(x0, 3.0, 1e-9);
    EXPECT_NEAR(x1, 1.0, 1e-9);
    EXPECT_NEAR(x2, 2.0, 1e-9);
}

TEST(SolveCubic, SingleRealRoot)
{
    struct Case
    {
        double a, b, c, root;
    };
    const Case cases[] = {
        {0, 0, -8, 2},         // x^3 - 8
        {0, 0, 8, -2},         // x^3 + 8: the textbook term sqrt(D) - q is 0 here
        {0, 1, 10, -2},        // x^3 + x + 10 = (x + 2)(x^2 - 2x + 5)
        {-1, 0, -4, 2},        // x^3 - x^2 - 4 = (x - 2)(x^2 + x + 2)
    };
    for (const Case& c : cases)
    {
        double x0 = NAN, x1 = NAN, x2 = NAN;
        ASSERT_EQ(SolveCubic(c.a, c.b, c.c, x0, x1, x2), 1) << c.a << " " << c.b << " " << c.c;
        EXPECT_NEAR(x0, c.root, 1e-9) << c.a << " " << c.b << " " << c.c;
    }
}

TEST(SolveCubic, RepeatedRootsAreFinite)
{
    struct Case
    {
        double a, b, c;
        double roots[3];
    };
    // A repeated root is counted and returned each time. The tolerance is wider than above because
    // rounding errors near a double root grow to about their square root.
    const Case cases[] = {
        {0, 0, 0, {0, 0, 0}},      // x^3: p = q = 0
        {-3, 3, -1, {1, 1, 1}},    // (x - 1)^3
        {-5, 8, -4, {2, 1, 2}},    // (x - 2)^2 (x - 1): D is about 0, -q/r about -1
    };
    for (const Case& c : cases)
    {
        double x[3] = {NAN, NAN, NAN};
        ASSERT_EQ(SolveCubic(c.a, c.b, c.c, x[0], x[1], x[2]), 3) << c.a << " " << c.b << " " << c.c;
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE(std::isfinite(x[i]));
            EXPECT_NEAR(x[i], c.roots[i], 1e-5) << c.a << " " << c.b << " " << c.c << " root " << i;
        }
    }
}

TEST(SolveQuadratic, RootCounts)
{
    float x0 = 99, x1 = 99;
    // With no x term at all there is no root, even though 5 = 0 has no solution either way, and x0
    // keeps its 99.
    EXPECT_EQ(SolveQuadratic(0, 0, 5, x0, x1), 0);
    EXPECT_EQ(x0, 99);
    ASSERT_EQ(SolveQuadratic(0, 2, 4, x0, x1), 1);
    EXPECT_FLOAT_EQ(x0, -2);
    EXPECT_EQ(SolveQuadratic(1, 0, 1, x0, x1), 0);
    ASSERT_EQ(SolveQuadratic(1, -5, 6, x0, x1), 2);
    EXPECT_FLOAT_EQ(x0, 3);
    EXPECT_FLOAT_EQ(x1, 2);
    // The root with +sqrt(D) comes first: (0 + 8) / -4 = -2, then 2. A negative leading
    // coefficient therefore puts the smaller root first, while the case above gives 3 before 2.
    ASSERT_EQ(SolveQuadratic(-2, 0, 8, x0, x1), 2);
    EXPECT_FLOAT_EQ(x0, -2);
    EXPECT_FLOAT_EQ(x1, 2);
}
