#pragma once

#include "math/Vector2.h"
#include "physics2d/Physics2DConstants.h"

#include <cstdint>

// The library's polygon builder merges points closer than half its linear slop;
// our checks use the same squared distance so they agree with it.
constexpr float kPolygonWeldTolerance2D = (0.5f * 0.005f) * (0.5f * 0.005f);
// The library refuses hull edges not longer than its epsilon.
constexpr float kHullEdgeTolerance2D = kEpsilon2D * kEpsilon2D;
constexpr int32_t kMaxPolygonVertices2D = 8;

// True when the library's polygon builder will accept the points as one convex
// polygon (it asserts instead of refusing, so every polygon is checked first).
bool ValidatePolygonHull(const Vector2* points, int32_t count);
