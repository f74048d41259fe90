/*
 * Keeps a rectangle as a size and an offset and turns it into one four-point Box2D polygon.
 * CreateShapes asks the base class for the body and shape matrix, carries the corners through that
 * matrix and hands the polygon back to the base class, which makes the fixture. The setters
 * compare with the stored value first and then rebuild through RecreateFixtures, which calls
 * CreateShapes again.
 */
#include "physics2d/BoxCollider2D.h"

#include "object/Entity.h"
#include "physics2d/PolygonCollider2D.h"
#include "physics2d/box2d/Box2DSettings.h"
#include "gfx/renderers/base/EntityRendererBounds.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <cfloat>
#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(BoxCollider2D)

namespace
{

// Also raises zero and negative sides, so the rectangle keeps an area.
Vector2 RaisedToMinimum(Vector2 v)
{
    if (v.x <= kMinimumExtent2D)
        v.x = kMinimumExtent2D;
    if (v.y <= kMinimumExtent2D)
        v.y = kMinimumExtent2D;
    return v;
}

Vector2 Through(const Matrix4x4& m, float x, float y)
{
    const Vector3 p = m.MultiplyPoint3(Vector3(x, y, 0.0f));
    return Vector2(p.x, p.y);
}

} // namespace

void BoxCollider2D::Reset()
{
    Super::Reset();
    size = Vector2(kDefaultUnit2D, kDefaultUnit2D);
}

void BoxCollider2D::CheckConsistency()
{
    Super::CheckConsistency();
    // One non-finite side discards both, as the other is not kept on its own.
    if (!std::isfinite(size.x) || !std::isfinite(size.y))
        size = Vector2(kDefaultUnit2D, kDefaultUnit2D);
    else
        size = RaisedToMinimum(size);
}

void BoxCollider2D::SetSize(const Vector2& value)
{
    const Vector2 d = value - size;
    if (d.x * d.x + d.y * d.y <= kOffsetTolerance2D * kOffsetTolerance2D)
        return;
    size = RaisedToMinimum(value);
    RecreateFixtures(true, nullptr);
}

void BoxCollider2D::CreateShapes(Body2D* excludedBody)
{
    Matrix4x4 matrix;
    b2Body* body = BodyForShapes(matrix, excludedBody);
    if (!body)
        return;
    const float ox = offset.x, oy = offset.y, hx = size.x * 0.5f, hy = size.y * 0.5f;
    // Counter-clockwise from the lower left before the matrix applies: offset (1, 0) and size (2,
    // 4) give (0, -2), (2, -2), (2, 2), (0, 2).
    const Vector2 corners[4] = {Through(matrix, ox - hx, oy - hy), Through(matrix, ox + hx, oy - hy),
                                Through(matrix, ox + hx, oy + hy), Through(matrix, ox - hx, oy + hy)};
    // A matrix that flattens the box, such as a zero scale, can spoil the hull. The collider is
    // then marked invalid and gets no fixture.
    if (!ValidatePolygonHull(corners, 4))
    {
        shapeState = kShapeInvalid;
        return;
    }
    b2Vec2 points[4];
    for (int i = 0; i < 4; ++i)
        points[i].Set(corners[i].x, corners[i].y);
    b2PolygonShape polygon;
    if (!SetPolygonPoints2D(polygon, points, 4))
    {
        shapeState = kShapeInvalid;
        return;
    }
    b2FixtureDef def;
    def.shape = &polygon;
    CreateFixtures(matrix, def, body, nullptr);
}

void BoxCollider2D::FitToRenderer()
{
    Entity* entity = GetEntity();
    AABB bounds;
    if (!entity || !GetEntityRendererBounds(*entity, bounds))
        return;
    // The bounds hold half sizes, hence the factor of 2.
    size = Vector2(2.0f * bounds.m_Extent.x, 2.0f * bounds.m_Extent.y);
    offset = Vector2(bounds.m_Center.x, bounds.m_Center.y);
}

void BoxCollider2D::ApplyOutlinePaths(const void* data)
{
    const auto* paths = static_cast<const OutlinePaths2D*>(data);
    if (!paths)
        return;
    Vector2 low(FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX);
    bool any = false;
    for (uint32_t i = 0; i < paths->count; ++i)
    {
        const OutlinePath2D& path = paths->paths[i];
        for (uint32_t j = 0; j < path.count; ++j)
        {
            const Vector2& p = path.points[j];
            low = Vector2(std::fmin(low.x, p.x), std::fmin(low.y, p.y));
            high = Vector2(std::fmax(high.x, p.x), std::fmax(high.y, p.y));
            any = true;
        }
    }
    // Without a single point the limits are still at their FLT_MAX start values and must not be
    // used.
    if (!any)
        return;
    // Box around all paths: points (0, 0) and (4, 2) give offset (2, 1) and size (4, 2).
    SetOffset((low + high) * 0.5f);
    SetSize(high - low);
}
