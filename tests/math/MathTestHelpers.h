/*
 * Compares vectors, rotations and matrices for the math tests within an absolute tolerance. The
 * comparison helpers return gtest results that carry the mismatching values, so they belong inside
 * EXPECT_TRUE. MakeMatrix builds literal matrices to compare against, and AllZero checks a result
 * exactly.
 */
#pragma once

#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>

inline ::testing::AssertionResult NearVector(const Vector3& actual, const Vector3& expected, float tolerance)
{
    // The negated <= makes a NaN component fail, which a plain > test would let through. A
    // tolerance of 0 demands equal values.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                                 << ") vs (" << expected.x << ", " << expected.y << ", "
                                                 << expected.z << ")";
    return ::testing::AssertionSuccess();
}

// Same rotation: q and -q are equal.
inline ::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b, float tolerance)
{
    // Both quaternions must have unit length: only then does a dot product of 1 or -1 mean the
    // same rotation.
    if (std::fabs(std::fabs(Dot(a, b)) - 1.0f) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

inline ::testing::AssertionResult NearMatrix(const Matrix4x4& actual, const Matrix4x4& expected, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << actual[i] << " vs " << expected[i];
    return ::testing::AssertionSuccess();
}

// Pass exactly sixteen values, column by column: the list's length alone ends the loop.
inline Matrix4x4 MakeMatrix(std::initializer_list<float> columnMajor)
{
    Matrix4x4 m;
    int i = 0;
    for (float v : columnMajor)
        m[i++] = v;
    return m;
}

inline bool AllZero(const Matrix4x4& m)
{
    for (int i = 0; i < 16; ++i)
        if (m[i] != 0.0f)
            return false;
    return true;
}
