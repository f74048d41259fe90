/*
 * Runs a table of vectors through NormalizeVector3 and compares the components with the expected
 * unit vector or the caller's fallback.
 */
#include "math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Vector3NormalizeTest, NormalizeVector3DividesByTheLengthOrGivesTheFallback)
{
    const Vector3 fallback(0.0f, 0.0f, 1.0f);
    struct Case
    {
        Vector3 in;
        Vector3 expected;
    };
    const float tiny = kNormalizationEpsilon * 0.5f;
    // The first case has length 5, hence 0.6 and 0.8. A length equal to the epsilon still counts
    // as too short.
    const Case cases[] = {
        {{3.0f, 0.0f, 4.0f}, {0.6f, 0.0f, 0.8f}},
        {{0.0f, -2.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
        {{1e10f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        // At or below the epsilon the vector has no direction.
        {{0.0f, 0.0f, 0.0f}, fallback},
        {{tiny, 0.0f, 0.0f}, fallback},
        {{kNormalizationEpsilon, 0.0f, 0.0f}, fallback},
        {{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f}, fallback},
    };
    for (const Case& c : cases)
    {
        const Vector3 out = NormalizeVector3(c.in, fallback);
        // A NaN in the output would fail this check, since it is not near anything.
        EXPECT_NEAR(out.x, c.expected.x, 1e-6f) << c.in.x << " " << c.in.y << " " << c.in.z;
        EXPECT_NEAR(out.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-6f);
    }
}
