#include "physics2d/PolygonCollider2D.h"

#include <cmath>

namespace
{

float Cross(const Vector2& a, const Vector2& b)
{
    return a.x * b.y - a.y * b.x;
}

float DistanceSquared(const Vector2& a, const Vector2& b)
{
    const Vector2 d = a - b;
    return d.x * d.x + d.y * d.y;
}

} // namespace

bool ValidatePolygonHull(const Vector2* points, int32_t count)
{
    if (!points || count < 3 || count > kMaxPolygonVertices2D)
        return false;

    Vector2 accepted[kMaxPolygonVertices2D];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        bool unique = true;
        for (int32_t j = 0; j < n && unique; ++j)
            unique = !(DistanceSquared(points[i], accepted[j]) < kPolygonWeldTolerance2D);
        if (unique)
            accepted[n++] = points[i];
    }
    if (n < 3)
        return false;

    int32_t start = 0;
    for (int32_t i = 1; i < n; ++i)
    {
        const float x = accepted[i].x, bestX = accepted[start].x;
        if (x > bestX || (x == bestX && accepted[i].y < accepted[start].y))
            start = i;
    }

    int32_t hull[kMaxPolygonVertices2D];
    int32_t hullCount = 0;
    int32_t current = start;
    for (;;)
    {
        if (hullCount == kMaxPolygonVertices2D)
            return false;
        hull[hullCount++] = current;
        int32_t e = current == 0 ? 1 : 0;
        for (int32_t j = 0; j < n; ++j)
        {
            if (j == e || j == current)
                continue;
            const Vector2 r = accepted[e] - accepted[current];
            const Vector2 v = accepted[j] - accepted[current];
            const float c = Cross(r, v);
            if (c < 0.0f || (c == 0.0f && DistanceSquared(accepted[j], accepted[current]) >
                                              DistanceSquared(accepted[e], accepted[current])))
                e = j;
        }
        current = e;
        if (current == start)
            break;
    }
    if (hullCount < 3)
        return false;

    Vector2 centre(0.0f, 0.0f);
    for (int32_t i = 0; i < hullCount; ++i)
    {
        const int32_t next = i + 1 < hullCount ? i + 1 : 0;
        if (!(DistanceSquared(accepted[hull[next]], accepted[hull[i]]) > kHullEdgeTolerance2D))
            return false;
        centre += accepted[hull[i]];
    }
    centre = centre * (1.0f / float(hullCount));
    float area = 0.0f;
    for (int32_t i = 0; i < hullCount; ++i)
    {
        const int32_t next = i + 1 < hullCount ? i + 1 : 0;
        area += 0.5f * Cross(accepted[hull[i]] - centre, accepted[hull[next]] - centre);
    }
    return std::isfinite(area) && area > kEpsilon2D;
}
