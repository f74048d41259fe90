/*
 * Fits a capsule into a box given by size, offset and direction. CreateShapes carries the
 * midpoints of the four sides through the shape matrix, measures both axes there and derives the
 * radius and the two cap centres. The capsule stays in a member, and a polygon made from it goes
 * to the base class along with it. Changes of size or direction rebuild the fixtures.
 */
#include "physics2d/CapsuleCollider2D.h"

#include "object/Entity.h"
#include "physics2d/PolygonCollider2D.h"
#include "physics2d/box2d/Box2DSettings.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(CapsuleCollider2D)

namespace
{

Vector2 Through(const Matrix4x4& m, float x, float y)
{
    const Vector3 p = m.MultiplyPoint3(Vector3(x, y, 0.0f));
    return Vector2(p.x, p.y);
}

// The axis from a to b, normalised unless too short to count.
Vector2 Axis(const Vector2& a, const Vector2& b, float& length)
{
    const Vector2 d = b - a;
    length = std::sqrt(d.x * d.x + d.y * d.y);
    // Too short to divide by: the length is reported as 0 and the difference returned as it is,
    // which avoids a division by zero.
    if (length < kEpsilon2D)
    {
        length = 0.0f;
        return d;
    }
    return d / length;
}

} // namespace

void CapsuleCollider2D::Reset()
{
    Super::Reset();
    size = Vector2(kDefaultHalfUnit2D, kDefaultUnit2D);
    direction = kCapsuleVertical;
}

void CapsuleCollider2D::CheckConsistency()
{
    Super::CheckConsistency();
    if (!std::isfinite(size.x) || !std::isfinite(size.y))
        size = Vector2(kDefaultUnit2D, kDefaultUnit2D);
    else
    {
        if (size.x <= kMinimumExtent2D)
            size.x = kMinimumExtent2D;
        if (size.y <= kMinimumExtent2D)
            size.y = kMinimumExtent2D;
    }
    // A loaded value outside the two directions falls back to vertical.
    if (direction != kCapsuleVertical && direction != kCapsuleHorizontal)
        direction = kCapsuleVertical;
}

void CapsuleCollider2D::SetSize(const Vector2& value)
{
    const Vector2 d = value - size;
    if (d.x * d.x + d.y * d.y <= kOffsetTolerance2D * kOffsetTolerance2D)
        return;
    size = value;
    if (size.x <= kMinimumExtent2D)
        size.x = kMinimumExtent2D;
    if (size.y <= kMinimumExtent2D)
        size.y = kMinimumExtent2D;
    RecreateFixtures(true, nullptr);
}

void CapsuleCollider2D::SetDirection(int32_t value)
{
    if (value == direction)
        return;
    direction = value;
    RecreateFixtures(true, nullptr);
}

void CapsuleCollider2D::CreateShapes(Body2D* excludedBody)
{
    Matrix4x4 matrix;
    b2Body* body = BodyForShapes(matrix, excludedBody);
    if (!body)
        return;
    const float ox = offset.x, oy = offset.y, hx = size.x * 0.5f, hy = size.y * 0.5f;
    // Measured after the matrix, so scale is already contained in the lengths k and n.
    const Vector2 left = Through(matrix, ox - hx, oy), right = Through(matrix, ox + hx, oy);
    const Vector2 bottom = Through(matrix, ox, oy - hy), top = Through(matrix, ox, oy + hy);
    float k = 0.0f, n = 0.0f;
    const Vector2 u = Axis(left, right, k);
    const Vector2 v = Axis(bottom, top, n);

    float r, d;
    Vector2 c1, c2;
    if (direction == kCapsuleHorizontal)
    {
        r = n * 0.5f;
        // A capsule with almost no radius gets no fixture and is marked invalid.
        if (r * r < kPolygonWeldTolerance2D)
        {
            shapeState = kShapeInvalid;
            return;
        }
        // The cap centres lie one radius inside the ends: k = 4 and n = 2 give r = 1 and centres 2
        // apart. If the box is not longer than it is high, that would make them meet or cross, so
        // they stay kMinimumExtent2D apart.
        d = k > n ? r : (k - kMinimumExtent2D) * 0.5f;
        c1 = left + u * d;
        c2 = right - u * d;
    }
    else
    {
        r = k * 0.5f;
        if (r * r < kPolygonWeldTolerance2D)
        {
            shapeState = kShapeInvalid;
            return;
        }
        // The same rule with the axes exchanged.
        d = n > k ? r : (n - kMinimumExtent2D) * 0.5f;
        c1 = bottom + v * d;
        c2 = top - v * d;
    }
    capsule.Set(r, b2Vec2(c1.x, c1.y), b2Vec2(c2.x, c2.y));
    b2PolygonShape world;
    capsule.MakeWorldShape(world);
    b2FixtureDef def;
    def.shape = &world;
    CreateFixtures(matrix, def, body, nullptr, &capsule);
}
