#pragma once

#include "math/Vector3.h"

struct Matrix4x4;

// 3x3 matrix, column-major: element (row r, column c) at c * 3 + r.
struct Matrix3x3
{
    float m_Data[9];

    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }
    float& Get(int row, int column) { return m_Data[column * 3 + row]; }
    float Get(int row, int column) const { return m_Data[column * 3 + row]; }

    Vector3 GetColumn(int c) const { return {m_Data[c * 3], m_Data[c * 3 + 1], m_Data[c * 3 + 2]}; }
    void SetColumn(int c, const Vector3& v)
    {
        m_Data[c * 3] = v.x;
        m_Data[c * 3 + 1] = v.y;
        m_Data[c * 3 + 2] = v.z;
    }

    Vector3 MultiplyVector(const Vector3& v) const
    {
        return {m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z};
    }
    Vector3 operator*(const Vector3& v) const { return MultiplyVector(v); }

    Matrix3x3& SetIdentity();
    Matrix3x3& SetZero();
    Matrix3x3& FromMatrix4x4(const Matrix4x4& m);
    // this * diag(v).
    Matrix3x3& Scale(const Vector3& v);
    // this = this * other.
    Matrix3x3& MultiplyInPlace(const Matrix3x3& other);
    Matrix3x3& Transpose();
    // this = (this^-1)^T, the normal matrix. On a singular matrix this becomes all zeros.
    bool InvertTranspose();
    // Rotation about a unit axis by angle radians.
    Matrix3x3& SetAxisAngle(const Vector3& axis, float angle);
    // Rotation taking unit vector from onto unit vector to.
    Matrix3x3& SetFromToRotation(const Vector3& from, const Vector3& to);
};

// Rotation of the default Euler order (Z, then X, then Y): Ry * Rx * Rz.
void EulerToMatrix3x3(const Vector3& angles, Matrix3x3& out);
// Columns right, up, forward; false (out the identity, or untouched when the
// rebuilt up is not unit length) when forward is too short or parallel to up.
bool LookRotationToMatrix(const Vector3& forward, const Vector3& up, Matrix3x3& out);
