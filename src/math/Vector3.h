#pragma once

#include <cmath>
#include <limits>

struct Vector3
{
    float x, y, z;

    constexpr Vector3() : x(0), y(0), z(0) {}
    constexpr Vector3(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
    Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
    Vector3& operator*=(float s) { return *this = *this * s; }
    Vector3& operator/=(float s) { return *this = *this / s; }
    constexpr bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const Vector3& o) const { return !(*this == o); }

    // Any component differs (a NaN always does).
    bool NotEqual(const Vector3& o) const { return !(x == o.x) || !(y == o.y) || !(z == o.z); }
    float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }

    // +infinity in each component: the starting minimum of min/max accumulations.
    static const Vector3 Infinity;
    static const Vector3 Zero;
};

inline constexpr Vector3 Vector3::Infinity{std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::infinity()};
inline constexpr Vector3 Vector3::Zero{0.0f, 0.0f, 0.0f};

// The primary up hint of camera-facing geometry, and the fallback for a facing
// direction parallel to it.
inline constexpr Vector3 FixedUpAxes[2] = {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }
constexpr float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
constexpr Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
inline Vector3 Abs(const Vector3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
inline Vector3 Min(const Vector3& a, const Vector3& b)
{
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
inline Vector3 Max(const Vector3& a, const Vector3& b)
{
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}
inline float Magnitude(const Vector3& v) { return v.Magnitude(); }
// Plain normalisation; callers that may pass a zero vector test its length first.
inline Vector3 Normalize(const Vector3& v) { return v / v.Magnitude(); }
// Below this length a vector has no direction to keep.
constexpr float kNormalizationEpsilon = 1.0e-5f;
// v / |v|, or the fallback for a vector too short to have a direction.
inline Vector3 NormalizeSafe(const Vector3& v, const Vector3& fallback = Vector3())
{
    const float length = v.Magnitude();
    return length > kNormalizationEpsilon ? v / length : fallback;
}

// The same rule under the name the physics and camera code use.
inline Vector3 NormalizeVector3(const Vector3& v, const Vector3& fallback)
{
    return NormalizeSafe(v, fallback);
}

// A unit vector perpendicular to n.
Vector3 OrthoNormalVector(const Vector3& n);
// Makes a unit length and b (and c) unit length and perpendicular to the ones before.
void OrthoNormalize(Vector3& a, Vector3& b);
void OrthoNormalize(Vector3& a, Vector3& b, Vector3& c);
// Normalises through the largest component so that neither huge nor tiny vectors
// overflow; a zero vector gives (0, 1, 0) with inverse length 0.
Vector3 NormalizeRobust(const Vector3& v, float& inverseLength);
Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistance);
Vector3 RotateTowards(const Vector3& current, const Vector3& target, float maxRadians, float maxMagnitude);
// Interpolates direction on the sphere and magnitude linearly.
Vector3 Vector3Slerp(const Vector3& a, const Vector3& b, float t);
