/*
 * Keeps a circle as a radius and an offset and builds one Box2D circle from them. The centre goes
 * through the shape matrix, but the radius is scaled separately, since a circle cannot follow
 * unequal scale factors. Radii are clamped when set, loaded or fitted, and again after scaling.
 */
#include "physics2d/CircleCollider2D.h"

#include "object/Entity.h"
#include "gfx/renderers/base/EntityRendererBounds.h"
#include "scene/transform/Transform.h"

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>

#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(CircleCollider2D)

namespace
{

float ClampRadius(float r)
{
    if (r < kMinimumExtent2D)
        r = kMinimumExtent2D;
    if (r > kMaximumValue2D)
        r = kMaximumValue2D;
    return r;
}

} // namespace

void CircleCollider2D::Reset()
{
    Super::Reset();
    radius = kDefaultHalfUnit2D;
}

void CircleCollider2D::CheckConsistency()
{
    Super::CheckConsistency();
    // A NaN fails both tests of the clamp: it takes the smallest radius.
    radius = std::isnan(radius) ? kMinimumExtent2D : ClampRadius(radius);
}

void CircleCollider2D::SetRadius(float value)
{
    // A NaN fails this test and goes on to become the smallest radius.
    if (std::fabs(value - radius) <= kChangeTolerance2D)
        return;
    radius = std::isnan(value) ? kMinimumExtent2D : ClampRadius(value);
    // Without fixtures the value is merely stored; the next CreateShapes picks it up.
    if (!fixtures.empty())
        RecreateFixtures(true, nullptr);
}

void CircleCollider2D::CreateShapes(Body2D* excludedBody)
{
    Matrix4x4 matrix;
    b2Body* body = BodyForShapes(matrix, excludedBody);
    if (!body)
        return;
    const Vector3 centre = matrix.MultiplyPoint3(Vector3(offset.x, offset.y, 0.0f));
    float s = 1.0f;
    // BodyForShapes has returned null for a collider without an entity, so GetEntity can be
    // dereferenced here.
    if (auto* transform = static_cast<Transform*>(GetEntity()->GetTransform()))
    {
        const Vector3 scale = transform->GetApproxWorldScale();
        // The sign of a mirrored scale is dropped: radius 0.5 under scale (2, -3) gives 0.5 * 3 =
        // 1.5.
        s = std::fmax(std::fabs(scale.x), std::fabs(scale.y));
    }
    float r = radius * s;
    // Written as a negation so that a NaN also ends at the smallest radius.
    if (!(r > kMinimumExtent2D))
        r = kMinimumExtent2D;
    if (r > kMaximumValue2D)
        r = kMaximumValue2D;
    b2CircleShape circle;
    circle.m_radius = r;
    circle.m_p.Set(centre.x, centre.y);
    b2FixtureDef def;
    def.shape = &circle;
    CreateFixtures(matrix, def, body, nullptr);
}

void CircleCollider2D::FitToRenderer()
{
    Entity* entity = GetEntity();
    AABB bounds;
    if (!entity || !GetEntityRendererBounds(*entity, bounds))
        return;
    radius = ClampRadius(std::fmax(bounds.m_Extent.x, bounds.m_Extent.y));
    offset = Vector2(bounds.m_Center.x, bounds.m_Center.y);
}
