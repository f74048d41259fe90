/*
 * Keeps one shared set of solver settings, starting from the library's own constants, and applies
 * the parts that shapes, fixtures and contacts hold. Polygon radius is read when a shape is built
 * here, so a later change leaves existing shapes alone. The restitution threshold is instead
 * pushed to the registered world when it changes.
 */
#include "physics2d/box2d/Box2DSettings.h"

#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <cmath>

namespace
{

SolverSettings2D s_Settings = GetLibrarySolverSettings2D();
b2World* s_World = nullptr;

} // namespace

SolverSettings2D GetLibrarySolverSettings2D()
{
    return {b2_polygonRadius,     1.0f, // the library's default fixture restitution threshold
            b2_maxLinearCorrection, b2_maxAngularCorrection,
            b2_maxTranslation,    b2_maxTranslationSquared,
            b2_maxRotation,       b2_maxRotationSquared,
            b2_baumgarte,         b2_toiBaumgarte,
            b2_timeToSleep,       b2_linearSleepTolerance,
            b2_angularSleepTolerance};
}

const SolverSettings2D& GetSolverSettings2D()
{
    return s_Settings;
}

void SetSolverSettingsWorld2D(b2World* world)
{
    s_World = world;
}

void SetSolverSettings2D(const SolverSettings2D& settings)
{
    // Compared before the copy, which would otherwise hide the change.
    const bool thresholdChanged = settings.velocityThreshold != s_Settings.velocityThreshold;
    s_Settings = settings;
    if (thresholdChanged && s_World && !s_World->IsLocked())
        ApplyVelocityThreshold2D(*s_World);
}

void ApplyVelocityThreshold2D(b2World& world)
{
    const float threshold = s_Settings.velocityThreshold;
    for (b2Body* body = world.GetBodyList(); body; body = body->GetNext())
        for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
            fixture->SetRestitutionThreshold(threshold);
    // Contacts keep their own threshold from when they were made, so setting the fixtures alone
    // would miss them.
    for (b2Contact* contact = world.GetContactList(); contact; contact = contact->GetNext())
        contact->SetRestitutionThreshold(threshold);
}

void SetPolygonAsBox2D(b2PolygonShape& shape, float halfWidth, float halfHeight)
{
    shape.SetAsBox(halfWidth, halfHeight);
    shape.m_radius = s_Settings.polygonRadius;
}

void SetPolygonAsBox2D(b2PolygonShape& shape, float halfWidth, float halfHeight, const b2Vec2& centre, float angle)
{
    shape.SetAsBox(halfWidth, halfHeight, centre, angle);
    shape.m_radius = s_Settings.polygonRadius;
}

// Returns false with the shape untouched when the points cannot make a polygon. Points closer than
// half the linear slop count as one, so a triangle with a repeated corner passes with 3, and two
// points plus a repeat fail.
bool SetPolygonPoints2D(b2PolygonShape& shape, const b2Vec2* points, int32 count)
{
    if (count < 3 || count > b2_maxPolygonVertices)
        return false;
    // The library asserts (and in release builds leaves a broken hull) when the
    // points have no area: check the welded hull first.
    int32 distinct = 0;
    b2Vec2 kept[b2_maxPolygonVertices];
    for (int32 i = 0; i < count; ++i)
    {
        bool unique = true;
        for (int32 j = 0; j < distinct; ++j)
            if (b2DistanceSquared(points[i], kept[j]) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop))
                unique = false;
        if (unique)
            kept[distinct++] = points[i];
    }
    if (distinct < 3)
        return false;
    // Sums twice the signed area as a fan from the first point: a unit square gives 2, or -2
    // clockwise, and (0, 0), (1, 0), (2, 0) gives 0.
    float area = 0.0f;
    for (int32 i = 1; i + 1 < distinct; ++i)
        area += b2Cross(kept[i] - kept[0], kept[i + 1] - kept[0]);
    // Written as a negation so that a NaN area is rejected too.
    if (!(std::abs(area) > b2_epsilon))
        return false;
    shape.Set(kept, distinct);
    shape.m_radius = s_Settings.polygonRadius;
    return true;
}
