/*
 * Answers geometric queries for a capsule, treated as every point within the radius of the segment
 * between its two centres, and builds the polygon that stands for it in the world. Point, ray, box
 * and mass queries are worked out directly from the segment and radius. The overlap tests instead
 * pass the segment as a two-point proxy to the library's distance routine. Nothing is cached, so a
 * change to the centres or radius takes effect at the next call, but a world shape made earlier
 * has to be made again.
 */
#include "physics2d/box2d/CapsuleShape2D.h"

#include <cmath>
#include <initializer_list>

// Equal centres are accepted and make a circle; the methods below handle a straight part of zero
// length.
void CapsuleShape2D::Set(float r, const b2Vec2& c1, const b2Vec2& c2)
{
    radius = r;
    centre1 = c1;
    centre2 = c2;
}

// The height is that of the straight part, without the caps: radius 0.5 and height 1 put the
// centres at y -0.5 and 0.5, for a full length of 2.
void CapsuleShape2D::Set(float r, float height)
{
    Set(r, b2Vec2(0.0f, -0.5f * height), b2Vec2(0.0f, 0.5f * height));
}

void CapsuleShape2D::Set(float r, float height, const b2Vec2& centre, float angle)
{
    const b2Rot q(angle);
    // With height 2, centre (3, 0) and a quarter turn, centre1 becomes (4, 0) and centre2 (2, 0).
    Set(r, centre + b2Mul(q, b2Vec2(0.0f, -0.5f * height)), centre + b2Mul(q, b2Vec2(0.0f, 0.5f * height)));
}

bool CapsuleShape2D::TestPoint(const b2Transform& xf, const b2Vec2& p) const
{
    const b2Vec2 local = b2MulT(xf, p);
    const b2Vec2 d = centre2 - centre1;
    const float lengthSquared = b2Dot(d, d);
    // Equal centres would divide by zero; with t at 0 the test is made against centre1.
    float t = lengthSquared > 0.0f ? b2Dot(local - centre1, d) / lengthSquared : 0.0f;
    // Clamping to the segment gives the round ends. For centres (0, -0.5) and (0, 0.5) and radius
    // 0.5, the point (0.3, 0.8) has t 1.3, cut to 1; its squared distance 0.18 is within 0.25.
    t = b2Clamp(t, 0.0f, 1.0f);
    const b2Vec2 closest = centre1 + t * d;
    return b2DistanceSquared(local, closest) <= radius * radius;
}

bool CapsuleShape2D::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf) const
{
    // In local space: the segment against the two cap circles and the two sides.
    const b2Vec2 p1 = b2MulT(xf.q, input.p1 - xf.p);
    const b2Vec2 p2 = b2MulT(xf.q, input.p2 - xf.p);
    const b2Vec2 r = p2 - p1;
    // Shrinks with each accepted hit, so whichever order the parts are tried in, the nearest one
    // remains.
    float best = input.maxFraction;
    b2Vec2 bestNormal(0.0f, 0.0f);
    bool hit = false;

    auto circle = [&](const b2Vec2& c) {
        const b2Vec2 s = p1 - c;
        const float b = b2Dot(s, s) - radius * radius;
        const float cc = b2Dot(s, r);
        const float rr = b2Dot(r, r);
        const float sigma = cc * cc - rr * b;
        if (sigma < 0.0f || rr < b2_epsilon)
            return;
        // The entry root, still scaled by rr. A start inside the circle makes it negative, so that
        // circle gives no hit. From (-2, 0) to (2, 0) against radius 0.5 at the origin, a is 6 and
        // rr 16, so the fraction is 0.375.
        float a = -(cc + std::sqrt(sigma));
        if (0.0f <= a && a <= best * rr)
        {
            a /= rr;
            best = a;
            bestNormal = s + a * r;
            bestNormal.Normalize();
            hit = true;
        }
    };
    circle(centre1);
    circle(centre2);

    const b2Vec2 d = centre2 - centre1;
    const float length = d.Length();
    if (length > b2_epsilon)
    {
        const b2Vec2 axis = (1.0f / length) * d;
        const b2Vec2 normal(axis.y, -axis.x);
        for (float side : {1.0f, -1.0f})
        {
            const b2Vec2 n = side * normal;
            const b2Vec2 origin = centre1 + radius * n;
            const float denominator = b2Dot(n, r);
            // Only a ray moving against the outward normal can enter through this side; this also
            // keeps the division below from zero.
            if (denominator >= 0.0f)
                continue; // parallel or leaving this side
            const float t = b2Dot(n, origin - p1) / denominator;
            if (t < 0.0f || t > best)
                continue;
            const b2Vec2 at = p1 + t * r;
            const float along = b2Dot(at - centre1, axis);
            // Beyond the ends of the straight part the surface is a cap, which the circles have
            // covered.
            if (along < 0.0f || along > length)
                continue;
            best = t;
            bestNormal = n;
            hit = true;
        }
    }
    if (!hit)
        return false;
    output->fraction = best;
    // The fraction needs no conversion, since a rotation and a shift keep lengths. On a miss the
    // output is left untouched.
    output->normal = b2Mul(xf.q, bestNormal);
    return true;
}

void CapsuleShape2D::ComputeAABB(b2AABB* aabb, const b2Transform& xf) const
{
    // The caps look the same at any rotation, so only the centres need transforming.
    const b2Vec2 a = b2Mul(xf, centre1);
    const b2Vec2 b = b2Mul(xf, centre2);
    const b2Vec2 extent(radius, radius);
    aabb->lowerBound = b2Min(a, b) - extent;
    aabb->upperBound = b2Max(a, b) + extent;
}

float CapsuleShape2D::ComputeArea() const
{
    const float height = b2Distance(centre1, centre2);
    return b2_pi * radius * radius + 2.0f * radius * height;
}

void CapsuleShape2D::ComputeMass(b2MassData* massData, float density) const
{
    const float r = radius;
    const float h = b2Distance(centre1, centre2);
    const float circleMass = density * b2_pi * r * r;
    const float boxMass = density * 2.0f * r * h;
    massData->mass = circleMass + boxMass;
    massData->center = 0.5f * (centre1 + centre2);

    // About the centre: the rectangle (2r by h) and the two half discs, each
    // moved by the parallel-axis rule from its own centroid to its cap end.
    const float boxInertia = boxMass * (4.0f * r * r + h * h) / 12.0f;
    const float halfDiscMass = 0.5f * circleMass;
    const float centroidOffset = 4.0f * r / (3.0f * b2_pi);
    // A half disc has the same inertia per mass about the middle of its flat edge as a full disc
    // about its centre.
    const float halfDiscAboutFlat = 0.5f * halfDiscMass * r * r;
    const float halfDiscAboutCentroid = halfDiscAboutFlat - halfDiscMass * centroidOffset * centroidOffset;
    const float distance = 0.5f * h + centroidOffset;
    // With h at 0 the centroid terms cancel and this leaves half of circleMass times r squared,
    // the inertia of a plain disc.
    const float capInertia = 2.0f * (halfDiscAboutCentroid + halfDiscMass * distance * distance);
    // The library expects the inertia about the body's local origin, not the centre of mass, hence
    // the last term.
    massData->I = boxInertia + capInertia + massData->mass * b2Dot(massData->center, massData->center);
}

void CapsuleShape2D::MakeWorldShape(b2PolygonShape& out) const
{
    const b2Vec2 d = centre2 - centre1;
    const float length = d.Length();
    // The box is long along its own y axis, so a quarter turn is taken off: centres along x give
    // -pi/2.
    const float angle = length > b2_epsilon ? std::atan2(d.y, d.x) - 0.5f * b2_pi : 0.0f;
    // Close or equal centres would flatten the box to nothing; the lower limit makes it a tiny
    // square.
    const float halfHeight = b2Max(0.5f * length, kCapsuleCoreHalfWidth);
    out.SetAsBox(kCapsuleCoreHalfWidth, halfHeight, 0.5f * (centre1 + centre2), angle);
    out.m_radius = radius;
}

namespace
{

// Whether the two proxies, placed by their transforms, touch with their radii.
bool ProxiesOverlap(b2DistanceInput& input, const b2Transform& xfA, const b2Transform& xfB)
{
    input.transformA = xfA;
    input.transformB = xfB;
    input.useRadii = true;
    b2SimplexCache cache;
    // An empty cache makes the library start afresh; the struct does not clear itself, and a stray
    // count would be read as old vertices.
    cache.count = 0;
    b2DistanceOutput output;
    b2Distance(&output, &cache, &input);
    // With radii in use the library reports 0 for overlapping shapes, so the small margin only
    // absorbs rounding.
    return output.distance < 10.0f * b2_epsilon;
}

} // namespace

bool TestOverlapCapsule2D(const CapsuleShape2D& capsule, const b2Transform& xfA, const b2Shape& other, int32 child,
                          const b2Transform& xfB)
{
    b2DistanceInput input;
    capsule.GetDistanceProxy(input.proxyA);
    input.proxyB.Set(&other, child);
    return ProxiesOverlap(input, xfA, xfB);
}

bool TestOverlapCapsules2D(const CapsuleShape2D& a, const b2Transform& xfA, const CapsuleShape2D& b,
                           const b2Transform& xfB)
{
    b2DistanceInput input;
    a.GetDistanceProxy(input.proxyA);
    b.GetDistanceProxy(input.proxyB);
    return ProxiesOverlap(input, xfA, xfB);
}
