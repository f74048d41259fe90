#pragma once

// Paths written as point lists, and back, for the tests of polygon paths and their users.
#include "math/PolygonPathList.h"

#include <initializer_list>
#include <vector>

inline PolygonPath MakePath(std::initializer_list<Vector2> points)
{
    PolygonPath path(kPolygonPathCategory);
    for (const Vector2& p : points)
        path.PushBack(p);
    return path;
}

inline std::vector<Vector2> Points(const PolygonPath& path)
{
    return std::vector<Vector2>(path.begin(), path.end());
}
