/*
 * Checks the 4x4 matrix operations, and the 3x3 inverse transpose, against hand-worked numbers,
 * slower reference computations or algebraic identities such as m times its inverse. Two fixtures
 * feed many of the tests: SomeAffine has the bottom row 0, 0, 0, 1, while SomeGeneral does not, so
 * shortcuts that hold just for affine matrices show up as errors. Failure paths start from a
 * filled output matrix, so that zeros found afterwards must have been written by the call. A
 * tolerance of 0 is used where the arithmetic is expected to be exact.
 */
#include "math/Matrix4x4.h"

#include "MathTestHelpers.h"
#include "math/MathTolerances.h"
#include "math/Matrix3x3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

Matrix4x4 SomeAffine()
{
    Matrix4x4 m;
    m.SetTRS(Vector3(1, -2, 3), EulerToQuaternion(Vector3(0.3f, -1.1f, 2.0f)), Vector3(2, 0.5f, 3));
    return m;
}

// The list is in column order, so the bottom row is 0.5, 0, 1, 5. It is deliberately not affine,
// and code that assumes a bottom row of 0, 0, 0, 1 gives wrong results on it.
Matrix4x4 SomeGeneral()
{
    return MakeMatrix({2, 1, 0, 0.5f, -1, 3, 1, 0, 0, 2, 4, 1, 1, 0, -2, 5});
}

TEST(Matrix4x4, StorageIsColumnMajorAndPointsMultiplyOnTheRight)
{
    Matrix4x4 t;
    t.SetTranslate(Vector3(1, 2, 3));
    // Elements 12 to 14 are the fourth column, so Get(0, 3), row first and column second, reads
    // the same element as index 12.
    EXPECT_EQ(t[12], 1.0f);
    EXPECT_EQ(t[13], 2.0f);
    EXPECT_EQ(t[14], 3.0f);
    EXPECT_EQ(t.Get(0, 3), 1.0f);

    Matrix4x4 s;
    s.SetScale(Vector3(2, 2, 2));
    // t * s scales first, then translates.
    const Matrix4x4 ts = t * s;
    // Scaling takes (1, 1, 1) to (2, 2, 2) and the move then gives (3, 4, 5). In the other order
    // the point moves to (2, 3, 4) first and doubles to (4, 6, 8).
    EXPECT_TRUE(NearVector(ts.MultiplyPoint3(Vector3(1, 1, 1)), Vector3(3, 4, 5), 0));
    const Matrix4x4 st = s * t;
    EXPECT_TRUE(NearVector(st.MultiplyPoint3(Vector3(1, 1, 1)), Vector3(4, 6, 8), 0));
}

TEST(Matrix4x4, MultiplySimdMatchesTheDefinitionAndMayAliasItsInputs)
{
    const Matrix4x4 a = SomeGeneral();
    const Matrix4x4 b = SomeAffine();
    Matrix4x4 expected;
    // The reference product sums row r of a against column c of b, using Get alone so that it does
    // not depend on the routine under test.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.Get(r, k) * b.Get(k, c);
            expected.Get(r, c) = sum;
        }
    Matrix4x4 out;
    Matrix4x4::MultiplySimd(a, b, out);
    EXPECT_TRUE(NearMatrix(out, expected, 1e-5f));

    // The output may be the same object as either operand. An implementation that stored a result
    // column before it had finished reading the inputs would fail in one of these two calls.
    Matrix4x4 left = a;
    Matrix4x4::MultiplySimd(left, b, left);
    EXPECT_TRUE(NearMatrix(left, expected, 1e-5f));
    Matrix4x4 right = b;
    Matrix4x4::MultiplySimd(a, right, right);
    EXPECT_TRUE(NearMatrix(right, expected, 1e-5f));

    Matrix4x4 inPlace = a;
    inPlace.MultiplyInPlace(b);
    EXPECT_TRUE(NearMatrix(inPlace, expected, 1e-5f));
    // Here both operands and the destination are one matrix, the strictest form of aliasing.
    Matrix4x4 square = a;
    square.MultiplyInPlace(square);
    EXPECT_TRUE(NearMatrix(square, a * a, 0));
}

TEST(Matrix4x4, MultiplyAffineComputesTheUpperRowsAndFixesTheBottomRow)
{
    const Matrix4x4 a = SomeAffine();
    Matrix4x4 b;
    b.SetTRS(Vector3(-4, 0, 1), EulerToQuaternion(Vector3(1, 2, 3)), Vector3(1, 1, 2));
    Matrix4x4 out;
    MultiplyAffine(a, b, out);
    EXPECT_TRUE(NearMatrix(out, a * b, 1e-5f));
    // The bottom row is compared exactly, since it must be set to constants and not carry rounding
    // from a product.
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_EQ(out[15], 1.0f);
}

TEST(Matrix4x4, TranslateAndScaleActOnTheRight)
{
    // A general matrix is needed to see element 15 change: with the bottom row 0.5, 0, 1, 5 the
    // move gives 0.5 * 1 + 0 * -2 + 1 * 0.5 + 5 = 6. An affine matrix would keep it at 1 and hide
    // a missing update.
    Matrix4x4 m = SomeGeneral();
    Matrix4x4 t;
    t.SetTranslate(Vector3(1, -2, 0.5f));
    Matrix4x4 expected = m * t;
    m.Translate(Vector3(1, -2, 0.5f));
    EXPECT_TRUE(NearMatrix(m, expected, 1e-5f)) << "element 15 included";

    Matrix4x4 n = SomeGeneral();
    Matrix4x4 s;
    s.SetScale(Vector3(2, 3, -1));
    expected = n * s;
    n.Scale(Vector3(2, 3, -1));
    // Scaling on the right multiplies each of the first three columns by one factor. The other
    // terms of the full product are zero, so both ways must agree without tolerance.
    EXPECT_TRUE(NearMatrix(n, expected, 0));
}

TEST(Matrix4x4, InvertGivesTheInverseOfRegularMatrices)
{
    Matrix4x4 identity, out;
    identity.SetIdentity();
    ASSERT_TRUE(identity.Invert(out));
    EXPECT_TRUE(NearMatrix(out, identity, 0));

    for (const Matrix4x4& m : {SomeGeneral(), SomeAffine()})
    {
        ASSERT_TRUE(m.Invert(out));
        // The product is checked from both sides, which also catches an inverse that is accurate
        // in one order only.
        EXPECT_TRUE((m * out).IsIdentity(1e-5f));
        EXPECT_TRUE((out * m).IsIdentity(1e-5f));
    }
    // A leading zero forces every pivot exchange.
    const Matrix4x4 permutation = MakeMatrix({0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0});
    ASSERT_TRUE(permutation.Invert(out));
    EXPECT_TRUE((permutation * out).IsIdentity(0));
}

TEST(Matrix4x4, InvertOfASingularMatrixFailsWithAllZeros)
{
    Matrix4x4 zero;
    zero.SetZero();
    // Three ways to be singular: no content at all, row 2 equal to row 0, and an empty fourth
    // column. The last two have plenty of nonzero elements, so the failure has to be found during
    // elimination.
    Matrix4x4 twoEqualRows = SomeGeneral();
    for (int c = 0; c < 4; ++c)
        twoEqualRows.Get(2, c) = twoEqualRows.Get(0, c);
    Matrix4x4 flatColumn = SomeGeneral();
    for (int r = 0; r < 4; ++r)
        flatColumn.Get(r, 3) = 0;

    for (const Matrix4x4& m : {zero, twoEqualRows, flatColumn})
    {
        // Starting from a filled matrix proves that the failing call clears the output instead of
        // leaving it alone.
        Matrix4x4 out = SomeGeneral();
        EXPECT_FALSE(m.Invert(out));
        EXPECT_TRUE(AllZero(out));
    }
}

TEST(Matrix4x4, InvertAffine)
{
    const Matrix4x4 m = SomeAffine();
    Matrix4x4 out, general;
    ASSERT_TRUE(m.InvertAffine(out));
    ASSERT_TRUE(m.Invert(general));
    EXPECT_TRUE(NearMatrix(out, general, 1e-5f));
    EXPECT_EQ(out[15], 1.0f);
    EXPECT_EQ(out[3], 0.0f);

    // The linear part is zero while the translation is (5, 6, 7), so a version that cleared just
    // the 3x3 part would leave a nonzero column behind.
    Matrix4x4 flat;
    flat.SetTranslate(Vector3(5, 6, 7));
    flat[0] = flat[5] = flat[10] = 0;
    out = m;
    EXPECT_FALSE(flat.InvertAffine(out));
    EXPECT_TRUE(AllZero(out)) << "translation zeroed too";
}

TEST(Matrix4x4, DeterminantExpandsAllElements)
{
    Matrix4x4 s;
    s.SetScale(Vector3(2, 3, 4));
    EXPECT_FLOAT_EQ(s.Determinant(), 24.0f);
    // The 3x3 determinant would still be 24 here. Only an expansion that includes element 15
    // halves it to 12.
    s[15] = 0.5f;
    EXPECT_FLOAT_EQ(s.Determinant(), 12.0f);
    const Matrix4x4 g = SomeGeneral();
    Matrix4x4 inverse;
    ASSERT_TRUE(g.Invert(inverse));
    EXPECT_NEAR(g.Determinant() * inverse.Determinant(), 1.0f, 1e-5f);
}

TEST(Matrix3x3, InvertTransposeIsTheNormalMatrixAndZeroesWhenSingular)
{
    Matrix3x3 m;
    m.FromMatrix4x4(SomeAffine());
    Matrix3x3 normal = m;
    ASSERT_TRUE(normal.InvertTranspose());
    // (M^-1)^T times M^T is the identity.
    Matrix3x3 check = normal;
    Matrix3x3 transposed = m;
    transposed.Transpose();
    // Transposing the inverse transpose gives back the plain inverse, so multiplying it with m
    // must give the identity.
    check.Transpose();
    check.MultiplyInPlace(m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(check.Get(r, c), r == c ? 1.0f : 0.0f, 1e-5f);

    // A zero in the middle of the diagonal makes the determinant 0, and the matrix must then be
    // cleared in place, including the two ones that were left.
    Matrix3x3 singular;
    singular.SetIdentity();
    singular.Get(1, 1) = 0;
    EXPECT_FALSE(singular.InvertTranspose());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(singular[i], 0.0f);
}

TEST(Matrix4x4, PerspectiveMapsNearAndFarToMinusOneAndOne)
{
    Matrix4x4 p;
    p.SetPerspective(60.0f, 1.5f, 0.3f, 1000.0f);
    // The field of view is the full vertical angle in degrees, so half of 60 enters the tangent.
    // The cotangent is about 1.732, and dividing by the aspect of 1.5 gives about 1.155 for x.
    const float cotangent = 1.0f / std::tan(30.0f * kPi / 180.0f);
    EXPECT_NEAR(p[5], cotangent, 1e-5f);
    EXPECT_NEAR(p[0], cotangent / 1.5f, 1e-5f);
    // Element 11 is row 3, column 2: it makes w equal to -z, so the near point gets w = 0.3 and
    // the division by w below is the perspective divide.
    EXPECT_EQ(p[11], -1.0f);
    EXPECT_EQ(p[15], 0.0f);
    const Vector4 nearPoint = p.Multiply(Vector4(0, 0, -0.3f, 1));
    const Vector4 farPoint = p.Multiply(Vector4(0, 0, -1000.0f, 1));
    EXPECT_NEAR(nearPoint.z / nearPoint.w, -1.0f, 1e-5f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-4f);

    Matrix4x4 c;
    c.SetPerspectiveCotan(cotangent, 0.3f, 1000.0f);
    // This builder takes no aspect ratio, so x and y get the same factor. Replacing element 0 with
    // the value that includes the aspect must make the two matrices agree.
    EXPECT_EQ(c[0], c[5]);
    EXPECT_TRUE(NearMatrix(c, p, 0) == false);
    c[0] = p[0];
    EXPECT_TRUE(NearMatrix(c, p, 1e-6f));
}

TEST(Matrix4x4, FrustumKeepsItsArgumentOrder)
{
    Matrix4x4 f;
    // The order is left, right, top, bottom, near, far. Width is 3 - (-1) = 4 and height 2 - (-1)
    // = 3, which gives 2 / 4 and 2 / 3; the off-centre terms are (3 - 1) / 4 and (2 - 1) / 3.
    f.SetFrustum(-1, 3, 2, -1, 1, 10);
    EXPECT_FLOAT_EQ(f[0], 2.0f / 4.0f);
    EXPECT_FLOAT_EQ(f[8], 2.0f / 4.0f);
    EXPECT_FLOAT_EQ(f[5], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(f[9], 1.0f / 3.0f);
    // Top below bottom flips the image instead of being reordered.
    Matrix4x4 flipped;
    flipped.SetFrustum(-1, 3, -1, 2, 1, 10);
    EXPECT_FLOAT_EQ(flipped[5], -2.0f / 3.0f);
}

TEST(Matrix4x4, OrthoMapsTheBoxToTheClipCube)
{
    Matrix4x4 o;
    // Unlike SetFrustum, bottom comes before top here. The planes are distances in front of the
    // viewer, so near 1 and far 11 lie at z = -1 and z = -11.
    o.SetOrtho(-2, 6, -1, 3, 1, 11);
    EXPECT_TRUE(NearVector(o.MultiplyPoint3(Vector3(-2, -1, -1)), Vector3(-1, -1, -1), 1e-6f));
    EXPECT_TRUE(NearVector(o.MultiplyPoint3(Vector3(6, 3, -11)), Vector3(1, 1, 1), 1e-6f));
    EXPECT_EQ(o[15], 1.0f);
}

TEST(Matrix4x4, AdjustDepthRangeRebuildsForNewPlanes)
{
    Matrix4x4 p, expected;
    p.SetPerspective(75.0f, 16.0f / 9.0f, 0.5f, 100.0f);
    // The first argument is the near distance the matrix was built with; the other two are the new
    // planes.
    p.AdjustDepthRange(0.5f, 2.0f, 40.0f);
    expected.SetPerspective(75.0f, 16.0f / 9.0f, 2.0f, 40.0f);
    EXPECT_TRUE(NearMatrix(p, expected, 1e-5f));

    Matrix4x4 off, offExpected;
    off.SetFrustum(-1, 3, 2, -1, 1, 10);
    off.AdjustDepthRange(1, 2, 20);
    // Moving the near plane from 1 to 2 doubles the window on it, because the viewing angles stay
    // the same.
    offExpected.SetFrustum(-2, 6, 4, -2, 2, 20);
    EXPECT_TRUE(NearMatrix(off, offExpected, 1e-5f));

    Matrix4x4 o, oExpected;
    o.SetOrtho(-2, 6, -1, 3, 1, 11);
    o.AdjustDepthRange(1, 5, 50);
    // An orthographic box has no such angles, so its sides stay put and only the depth terms
    // change.
    oExpected.SetOrtho(-2, 6, -1, 3, 5, 50);
    EXPECT_TRUE(NearMatrix(o, oExpected, 1e-6f));
}

TEST(Matrix4x4, ClassifyMatrixScale)
{
    Matrix4x4 rotation;
    rotation.SetTR(Vector3(4, 5, 6), EulerToQuaternion(Vector3(0.4f, 1.3f, -2.2f)));
    Matrix4x4 doubled = rotation;
    doubled.Scale(Vector3(2, 2, 2));
    Matrix4x4 stretched = rotation;
    // Scale acts on the columns, so their lengths become 1, 2, 1 whatever the rotation is. A
    // column of length 0 below counts as non-uniform too.
    stretched.Scale(Vector3(1, 2, 1));
    Matrix4x4 zeroColumn = rotation;
    zeroColumn.Scale(Vector3(1, 0, 1));

    EXPECT_EQ(ClassifyMatrixScale(rotation, 1e-4f), kMatrixNoScale);
    EXPECT_EQ(ClassifyMatrixScale(doubled, 1e-4f), kMatrixUniformScale);
    EXPECT_EQ(ClassifyMatrixScale(stretched, 1e-4f), kMatrixNonUniformScale);
    EXPECT_EQ(ClassifyMatrixScale(zeroColumn, 1e-4f), kMatrixNonUniformScale);
}

TEST(Matrix4x4, ArrayTransformsMatchSingleTransformsAtEveryTailLength)
{
    const Matrix4x4 m = SomeAffine();
    struct Record
    {
        Vector3 position;
        float pad;
    };
    // The counts cover an empty array and lengths around multiples of four: 7 leaves three
    // elements over and 9 leaves one.
    for (size_t count : {0u, 1u, 3u, 4u, 7u, 9u})
    {
        // One extra output record stands guard behind the last element to be written.
        std::vector<Record> in(count), out(count + 1);
        std::vector<Vector3> packed(count), packedOut(count);
        for (size_t i = 0; i < count; ++i)
        {
            in[i] = {Vector3(float(i), 1.0f - float(i), 0.5f * float(i)), 42.0f};
            packed[i] = in[i].position;
        }
        // The input padding is 42, so -7 distinguishes padding left untouched from padding copied
        // along with the point.
        for (Record& r : out)
            r.pad = -7.0f;
        TransformPointsStrided(m, in.data(), sizeof(Record), out.data(), sizeof(Record), count);
        TransformDirections(m, packed.data(), packedOut.data(), count);
        for (size_t i = 0; i < count; ++i)
        {
            EXPECT_TRUE(NearVector(out[i].position, m.MultiplyPoint3(in[i].position), 1e-5f));
            EXPECT_TRUE(NearVector(packedOut[i], m.MultiplyVector3(packed[i]), 1e-5f));
            EXPECT_EQ(out[i].pad, -7.0f) << "only x, y, z are written";
        }
        EXPECT_EQ(out[count].position, Vector3()) << "nothing past the end";

        // In place, packed: every point is read before it is overwritten.
        std::vector<Vector3> inPlace = packed;
        TransformPointsStrided(m, inPlace.data(), sizeof(Vector3), inPlace.data(), sizeof(Vector3), count);
        TransformDirectionsStrided(m, packed.data(), sizeof(Vector3), packedOut.data(), sizeof(Vector3), count);
        for (size_t i = 0; i < count; ++i)
        {
            EXPECT_TRUE(NearVector(inPlace[i], m.MultiplyPoint3(packed[i]), 1e-5f));
            EXPECT_TRUE(NearVector(packedOut[i], m.MultiplyVector3(packed[i]), 1e-5f));
        }
    }
}

TEST(Matrix4x4, BuildersFillEveryElement)
{
    Matrix4x4 axes;
    // NaN marks elements the builder has not written: NearMatrix rejects NaN even when the
    // expected value is zero.
    for (int i = 0; i < 16; ++i)
        axes[i] = NAN;
    axes.SetAxes(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9));
    EXPECT_TRUE(NearMatrix(axes, MakeMatrix({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1}), 0));
    Matrix4x4 rows;
    for (int i = 0; i < 16; ++i)
        rows[i] = NAN;
    rows.SetRows(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9));
    // The expected list is in column order, so vectors stored as rows appear in it transposed.
    EXPECT_TRUE(NearMatrix(rows, MakeMatrix({1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, 0, 0, 0, 1}), 0));
    Matrix4x4 perspective;
    for (int i = 0; i < 16; ++i)
        perspective[i] = NAN;
    perspective.SetPerspective(60, 1, 1, 10);
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(std::isnan(perspective[i]));
}


TEST(Matrix4x4FromAxes, FaceViewTakesItsAxesToTheUnitAxes)
{
    // The +X cube face: right -Z, up -Y, forward +X.
    const Matrix4x4 view = Matrix4x4::FromAxes({0, 0, -1}, {0, -1, 0}, {1, 0, 0});
    // The axes are stored as rows, so forward lands on +Z. Stored as columns they would send (1,
    // 0, 0) to (0, 0, -1), and both signs checked here would be wrong.
    const Vector3 forward = view.MultiplyVector3({1, 0, 0});
    const Vector3 right = view.MultiplyVector3({0, 0, -1});
    EXPECT_FLOAT_EQ(forward.z, 1.0f);
    EXPECT_FLOAT_EQ(right.x, 1.0f);
    EXPECT_EQ(view[15], 1.0f);
    EXPECT_EQ(view[12], 0.0f);
}

} // namespace

TEST(Matrix4x4, InverseOfAffineAndProjectiveMatricesTimesTheMatrixIsTheIdentity)
{
    const auto fromRows = [](std::initializer_list<float> values)
    {
        Matrix4x4 m;
        int i = 0;
        for (float v : values)
        {
            // Element i goes to row i / 4, column i % 4, so the matrices below read as they are
            // written; the eighth value, index 7, is the y translation of an affine matrix.
            m.Get(i / 4, i % 4) = v;
            ++i;
        }
        return m;
    };
    const Matrix4x4 cases[] = {
        fromRows({2, 0, 0, 1, 0, 3, 0, -2, 0, 0, 4, 5, 0, 0, 0, 1}),                 // affine: scale and move
        fromRows({0, -1, 0, 3, 1, 0, 0, 0, 0, 0, 1, -7, 0, 0, 0, 1}),                // affine: a quarter turn
        fromRows({1.2f, 0, 0.1f, 0, 0, 1.5f, 0.2f, 0, 0, 0, 1.01f, -0.2f, 0, 0, 1, 0}), // projective
        fromRows({0.5f, 0.1f, 0, 0.3f, 0, 0.4f, 0.2f, 0, 0.1f, 0, 2, 0.5f, 0.2f, 0.1f, 0.3f, 1}),
    };
    Matrix4x4 out;
    for (const Matrix4x4& m : cases)
    {
        Matrix4x4 inverse, product;
        ASSERT_TRUE(m.Inverse(inverse));
        Matrix4x4::MultiplySimd(m, inverse, product);
        EXPECT_TRUE(product.IsIdentity(1e-5f));
    }
    // Random projective matrices agree with the general inverse.
    uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly. Dividing by 2^24 gives [0, 1), which is then
        // stretched to [-1, 1).
        return float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f;
    };
    for (int n = 0; n < 100; ++n)
    {
        Matrix4x4 m;
        for (float& v : m.m_Data)
            v = next();
        // This moves the corner element into the range 1 to 3, away from zero.
        m.Get(3, 3) += 2.0f;
        Matrix4x4 fast, reference;
        if (!m.Invert(reference))
            continue;
        ASSERT_TRUE(m.Inverse(fast));
        EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(fast, reference, 1e-3f)) << n;
    }
    // Row 1 is twice row 0 in both matrices. They differ in the bottom row, so singular input is
    // tried in affine as well as projective form.
    Matrix4x4 singular = fromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
    Matrix4x4 projectiveSingular = fromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 1, 0, 0, 1});
    EXPECT_FALSE(projectiveSingular.Inverse(out));
    EXPECT_FALSE(singular.Inverse(out));
}

TEST(Matrix4x4, DeterminantIsTheFullFourByFourDeterminant)
{
    const struct
    {
        float diagonal[4];
        float corner; // element (3, 0)
        float expected;
    } cases[] = {
        {{1, 1, 1, 1}, 0, 1},
        {{2, 3, 4, 1}, 0, 24},
        {{-1, 1, 1, 1}, 0, -1},
        {{1, 1, 1, 0}, 0, 0},
        {{2, 1, 1, 1}, 5, 2}, // a lower-triangular entry leaves the product of the diagonal
    };
    for (const auto& c : cases)
    {
        Matrix4x4 m;
        m.SetIdentity();
        for (int i = 0; i < 4; ++i)
            m.Get(i, i) = c.diagonal[i];
        m.Get(3, 0) = c.corner;
        EXPECT_FLOAT_EQ(m.Determinant(), c.expected);
    }
    // Row 3 of a projection standing in for row 2 flips the sign.
    Matrix4x4 swapped;
    // The result is the identity with rows 2 and 3 exchanged, and one exchange gives -1. The upper
    // 3x3 part has an empty row and would give 0.
    swapped.SetIdentity();
    swapped.Get(2, 2) = 0;
    swapped.Get(2, 3) = 1;
    swapped.Get(3, 3) = 0;
    swapped.Get(3, 2) = 1;
    EXPECT_FLOAT_EQ(swapped.Determinant(), -1.0f);
}

TEST(Matrix4x4LookAtTest, TheEyeGoesToTheOriginAndTheTargetDownMinusZ)
{
    struct Case
    {
        Vector3 eye, target, up;
    };
    // Up is perpendicular to the view direction in each case. The third looks straight down the y
    // axis, so it needs z as up: a parallel up vector would leave the sideways axis undefined.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 2, 3}, {4, 2, 3}, {0, 1, 0}},
        {{-2, 5, 1}, {-2, 0, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        Matrix4x4 view;
        view.SetLookAt(c.eye, c.target, c.up);
        const Vector3 eye = view.MultiplyPoint3(c.eye);
        const Vector3 target = view.MultiplyPoint3(c.target);
        // The view must keep lengths: in the second case the target is 3 units away and has to
        // land at z = -3.
        const float distance = (c.target - c.eye).Magnitude();
        EXPECT_NEAR(eye.Magnitude(), 0.0f, 1e-5f);
        EXPECT_NEAR(target.x, 0.0f, 1e-5f);
        EXPECT_NEAR(target.y, 0.0f, 1e-5f);
        EXPECT_NEAR(target.z, -distance, 1e-5f);
        // Up stays up: a point above the eye has positive view y.
        EXPECT_GT(view.MultiplyPoint3(c.eye + c.up).y, 0.9f);
        EXPECT_EQ(view.GetRow(3).w, 1.0f);
        EXPECT_EQ(view.GetRow(3).x, 0.0f);
    }
}
