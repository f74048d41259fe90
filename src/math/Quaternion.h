#pragma once

#include "math/Vector3.h"

#include <cmath>

struct Matrix3x3;
struct Matrix4x4;

// A rotation as (x, y, z, w) with w last; rotations are unit quaternions.
struct Quaternion
{
    float x, y, z, w;

    constexpr Quaternion() : x(0), y(0), z(0), w(1) {}
    constexpr Quaternion(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }

    constexpr Quaternion operator+(const Quaternion& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr Quaternion operator-(const Quaternion& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr Quaternion operator-() const { return {-x, -y, -z, -w}; }
    constexpr Quaternion operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    constexpr bool operator!=(const Quaternion& o) const { return !(*this == o); }

    // Hamilton product: (a * b) rotates by b first, then by a.
    constexpr Quaternion operator*(const Quaternion& b) const
    {
        return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y + y * b.w + z * b.x - x * b.z,
                w * b.z + z * b.w + x * b.y - y * b.x, w * b.w - x * b.x - y * b.y - z * b.z};
    }
};

constexpr float Dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
constexpr Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }
inline Quaternion Normalize(const Quaternion& q) { return q * (1.0f / std::sqrt(Dot(q, q))); }

// The sequence in which the three axis rotations of Euler angles are applied,
// first to last; the product is written with the last-applied rotation leftmost.
enum RotationOrder : int
{
    kRotationXYZ = 0, // Qz * Qy * Qx
    kRotationXZY = 1, // Qy * Qz * Qx
    kRotationYZX = 2, // Qx * Qz * Qy
    kRotationYXZ = 3, // Qz * Qx * Qy
    kRotationZXY = 4, // Qy * Qx * Qz
    kRotationZYX = 5, // Qx * Qy * Qz
};
constexpr RotationOrder kDefaultRotationOrder = kRotationZXY;
constexpr int kRotationOrderCount = 6;

void QuaternionToMatrix3x3(const Quaternion& q, Matrix3x3& out);
void QuaternionToMatrix4x4(const Quaternion& q, Matrix4x4& out);
Vector3 RotateVectorByQuaternion(const Quaternion& q, const Vector3& v);
void Matrix3x3ToQuaternion(const Matrix3x3& m, Quaternion& out);
void Matrix4x4ToQuaternion(const Matrix4x4& m, Quaternion& out);
// Angles in radians. An order outside 0..5 gives the identity.
Quaternion EulerToQuaternion(const Vector3& angles, RotationOrder order = kDefaultRotationOrder);
// Outer angles in -pi..pi, the middle one in -pi/2..pi/2. An order outside 0..5 gives zeros.
Vector3 QuaternionToEuler(const Quaternion& q, RotationOrder order = kDefaultRotationOrder);
float QuaternionAngle(const Quaternion& a, const Quaternion& b);
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t);
Quaternion FromToRotation(const Vector3& from, const Vector3& to);
Quaternion FromToRotationNormalized(const Vector3& from, const Vector3& to);
// False, with out unchanged, when forward is too short or parallel to up.
bool LookRotation(const Vector3& forward, const Vector3& up, Quaternion& out);
