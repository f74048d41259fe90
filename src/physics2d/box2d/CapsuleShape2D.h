#pragma once

#include <box2d/b2_collision.h>
#include <box2d/b2_distance.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_shape.h>

// Half width of the thin box the world sees: small against any radius a
// collider allows, large enough for the library's face normals to stay sound.
constexpr float kCapsuleCoreHalfWidth = 0.1f * b2_linearSlop;

// Shape type of the capsule, after the library's circle, edge, polygon and chain.
constexpr int32 kCapsuleShapeType2D = 4;

// A capsule: the two centre points of its straight part and its radius. The
// world sees it as a rounded thin box (a polygon whose skin is the radius), so
// the library's contact, time-of-impact and distance routines handle it; what
// the polygon routines would get wrong (they ignore the skin) is answered here.
struct CapsuleShape2D
{
    int32 type = kCapsuleShapeType2D;
    float radius = 0.5f;
    b2Vec2 centre1 = b2Vec2(0.0f, -0.5f);
    b2Vec2 centre2 = b2Vec2(0.0f, 0.5f);

    // The three ways of setting it.
    void Set(float r, const b2Vec2& c1, const b2Vec2& c2);
    // Centres on the local y axis, symmetric about the origin, height apart.
    void Set(float r, float height);
    // The same points turned by angle (radians) and moved to centre.
    void Set(float r, float height, const b2Vec2& centre, float angle);

    int32 GetChildCount() const { return 1; }
    bool TestPoint(const b2Transform& xf, const b2Vec2& p) const;
    bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf) const;
    void ComputeAABB(b2AABB* aabb, const b2Transform& xf) const;
    void ComputeMass(b2MassData* massData, float density) const;
    float ComputeArea() const;
    // The two centre points with the radius; the capsule must outlive the proxy.
    void GetDistanceProxy(b2DistanceProxy& proxy) const { proxy.Set(&centre1, 2, radius); }
    // The rounded thin box the world carries.
    void MakeWorldShape(b2PolygonShape& out) const;
    // False when the polygon cannot be such a box (true for a few others too).
    static bool MayBeWorldShape(const b2PolygonShape& polygon)
    {
        // Its first edge spans the core's width (within 1%, compared squared).
        constexpr float low = 2.0f * 0.99f * kCapsuleCoreHalfWidth, high = 2.0f * 1.01f * kCapsuleCoreHalfWidth;
        if (polygon.m_count != 4)
            return false;
        const float widthSquared = b2DistanceSquared(polygon.m_vertices[0], polygon.m_vertices[1]);
        return widthSquared >= low * low && widthSquared <= high * high;
    }
};

// Overlap and time of impact of a capsule against any shape of the library.
bool TestOverlapCapsule2D(const CapsuleShape2D& capsule, const b2Transform& xfA, const b2Shape& other, int32 child,
                          const b2Transform& xfB);
bool TestOverlapCapsules2D(const CapsuleShape2D& a, const b2Transform& xfA, const CapsuleShape2D& b,
                           const b2Transform& xfB);
