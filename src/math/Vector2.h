/*
 * Two-component float vector whose compound operators are built on the plain ones, with
 * scalar-first scaling and the dot product as free functions.
 */
#pragma once

#include <cmath>

struct Vector2
{
    float x, y;

    constexpr Vector2() : x(0), y(0) {}
    constexpr Vector2(float inX, float inY) : x(inX), y(inY) {}

    /* Counts floats from x, so y must stay declared directly after it and i must be 0 or 1. */
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    Vector2& operator+=(const Vector2& o) { return *this = *this + o; }
    Vector2& operator-=(const Vector2& o) { return *this = *this - o; }
    Vector2& operator*=(float s) { return *this = *this * s; }
    /* Exact comparison without a tolerance: 0 equals -0, and a vector holding a NaN differs even
       from itself. */
    constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Vector2& o) const { return !(*this == o); }

    float Magnitude() const { return std::sqrt(x * x + y * y); }
};

constexpr Vector2 operator*(float s, const Vector2& v) { return v * s; }
constexpr float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
