#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <cstddef>
#include <xmmintrin.h>

struct Matrix3x3;

// 4x4 matrix, column-major: element (row r, column c) at c * 4 + r; translation in
// 12, 13, 14; bottom row in 3, 7, 11, 15. Points are column vectors on the right
// (p' = M * p) and A * B applies B first. Builders write every element, so a
// matrix may be built over uninitialised storage.
struct Matrix4x4
{
    float m_Data[16];

    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }
    float& Get(int row, int column) { return m_Data[column * 4 + row]; }
    float Get(int row, int column) const { return m_Data[column * 4 + row]; }

    Vector3 GetAxis(int c) const { return {m_Data[c * 4], m_Data[c * 4 + 1], m_Data[c * 4 + 2]}; }
    Vector3 GetPosition() const { return {m_Data[12], m_Data[13], m_Data[14]}; }
    float GetFirstAxisLength() const { return GetAxis(0).Magnitude(); }
    Vector4 GetRow(int r) const { return {m_Data[r], m_Data[4 + r], m_Data[8 + r], m_Data[12 + r]}; }

    // M * (p, 1), x, y, z only (no division by w).
    Vector3 MultiplyPoint3(const Vector3& p) const
    {
        return {m_Data[0] * p.x + m_Data[4] * p.y + m_Data[8] * p.z + m_Data[12],
                m_Data[1] * p.x + m_Data[5] * p.y + m_Data[9] * p.z + m_Data[13],
                m_Data[2] * p.x + m_Data[6] * p.y + m_Data[10] * p.z + m_Data[14]};
    }
    // Upper 3x3 * v.
    Vector3 MultiplyVector3(const Vector3& v) const
    {
        return {m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z,
                m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z,
                m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z};
    }
    Vector4 Multiply(const Vector4& v) const
    {
        Vector4 r;
        for (int i = 0; i < 4; ++i)
            r[i] = m_Data[i] * v.x + m_Data[4 + i] * v.y + m_Data[8 + i] * v.z + m_Data[12 + i] * v.w;
        return r;
    }

    Matrix4x4& SetIdentity();
    Matrix4x4& SetZero();
    Matrix4x4& FromMatrix3x3(const Matrix3x3& m);
    Matrix4x4& SetAxes(const Vector3& x, const Vector3& y, const Vector3& z);
    Matrix4x4& SetRows(const Vector3& a, const Vector3& b, const Vector3& c);
    // The view matrix of a cube face from its right, up and forward vectors
    // (the rows of the rotation).
    static Matrix4x4 FromAxes(const Vector3& right, const Vector3& up, const Vector3& forward)
    {
        Matrix4x4 m;
        m.SetRows(right, up, forward);
        return m;
    }
    Matrix4x4& SetAxesAndPosition(const Vector3& position, const Vector3& x, const Vector3& y, const Vector3& z);
    Matrix4x4& SetTranslate(const Vector3& v);
    Matrix4x4& SetScale(const Vector3& v);
    // The view matrix of a camera at eye looking at target: the camera looks
    // down its -z axis with up along +y, as the cameras' own view matrices do.
    Matrix4x4& SetLookAt(const Vector3& eye, const Vector3& target, const Vector3& up);
    // this * scale(v).
    Matrix4x4& Scale(const Vector3& v);
    // this * translation(v).
    Matrix4x4& Translate(const Vector3& v);
    // this = this * other.
    Matrix4x4& MultiplyInPlace(const Matrix4x4& other);
    // out = a * b, four-wide; both inputs are read before out is written, so out may alias either.
    static void MultiplySimd(const Matrix4x4& a, const Matrix4x4& b, Matrix4x4& out);

    float Determinant() const;
    // General inverse; false with out all zeros when singular.
    bool Invert(Matrix4x4& out) const;
    // Inverse of a matrix with bottom row 0, 0, 0, 1; false with out all zeros when singular.
    bool InvertAffine(Matrix4x4& out) const;
    // Either of the two: the affine inverse for a bottom row of exactly
    // 0, 0, 0, 1, else the general one.
    bool Inverse(Matrix4x4& out) const;
    Matrix4x4& Transpose();
    bool IsIdentity(float tolerance) const;
    static bool ApproximatelyEqual(const Matrix4x4& a, const Matrix4x4& b, float tolerance);

    // Vertical field of view in degrees; clip depth -1 at near, +1 at far.
    Matrix4x4& SetPerspective(float fovY, float aspect, float zNear, float zFar);
    Matrix4x4& SetPerspectiveCotan(float cotangent, float zNear, float zFar);
    // Note the argument order: top before bottom. Top below bottom flips the image.
    Matrix4x4& SetFrustum(float left, float right, float top, float bottom, float zNear, float zFar);
    Matrix4x4& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);
    // Rebuilds this projection for new near and far planes.
    Matrix4x4& AdjustDepthRange(float previousNear, float zNear, float zFar);

    Matrix4x4& SetTR(const Vector3& position, const Quaternion& rotation);
    Matrix4x4& SetTRS(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    Matrix4x4& SetTRInverse(const Vector3& position, const Quaternion& rotation);
};

// Inline: the per-bone and per-node products of the skinning and transform
// walks are each a handful of instructions, which a call would double.
inline void Matrix4x4::MultiplySimd(const Matrix4x4& a, const Matrix4x4& b, Matrix4x4& out)
{
    const __m128 a0 = _mm_loadu_ps(a.m_Data);
    const __m128 a1 = _mm_loadu_ps(a.m_Data + 4);
    const __m128 a2 = _mm_loadu_ps(a.m_Data + 8);
    const __m128 a3 = _mm_loadu_ps(a.m_Data + 12);
    __m128 result[4];
    for (int c = 0; c < 4; ++c)
    {
        const __m128 column = _mm_loadu_ps(b.m_Data + c * 4);
        __m128 r = _mm_mul_ps(a0, _mm_shuffle_ps(column, column, _MM_SHUFFLE(0, 0, 0, 0)));
        r = _mm_add_ps(r, _mm_mul_ps(a1, _mm_shuffle_ps(column, column, _MM_SHUFFLE(1, 1, 1, 1))));
        r = _mm_add_ps(r, _mm_mul_ps(a2, _mm_shuffle_ps(column, column, _MM_SHUFFLE(2, 2, 2, 2))));
        r = _mm_add_ps(r, _mm_mul_ps(a3, _mm_shuffle_ps(column, column, _MM_SHUFFLE(3, 3, 3, 3))));
        result[c] = r;
    }
    for (int c = 0; c < 4; ++c)
        _mm_storeu_ps(out.m_Data + c * 4, result[c]);
}

inline Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b)
{
    Matrix4x4 r;
    Matrix4x4::MultiplySimd(a, b, r);
    return r;
}

// out = a * b for affine matrices: the upper three rows, bottom row 0, 0, 0, 1.
void MultiplyAffine(const Matrix4x4& a, const Matrix4x4& b, Matrix4x4& out);

enum MatrixScaleClass : int
{
    kMatrixNoScale = 0,
    kMatrixUniformScale = 1,
    kMatrixNonUniformScale = 2,
};
int ClassifyMatrixScale(const Matrix4x4& m, float tolerance);

// Upper 3x3 of m times each of count packed vectors.
void TransformDirections(const Matrix4x4& m, const Vector3* in, Vector3* out, size_t count);
void TransformDirectionsStrided(const Matrix4x4& m, const void* in, size_t inStride, void* out, size_t outStride,
                                size_t count);
// m * (in[i], 1), x, y, z only.
void TransformPointsStrided(const Matrix4x4& m, const void* in, size_t inStride, void* out, size_t outStride,
                            size_t count);
