#pragma once

#include "app/Physics2DQueryRecords.h"
#include "core/memory/DynamicArray.h"
#include "math/Vector2.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Physics2DConstants.h"
#include "physics2d/box2d/CapsuleShape2D.h"

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_distance.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <cfloat>
#include <cstdint>

class b2Body;
class b2Fixture;
class b2World;
class Collider2D;
class Entity;

// The filter every 2D query applies to each fixture it meets.
struct QueryFilter2D
{
    uint32_t layerMask = ~0u;
    float minDepth = kMinimumDepth2D;
    float maxDepth = kMaximumDepth2D;
    const Collider2D* excludedCollider = nullptr;
    // Casts only: fixtures of this body are skipped.
    const b2Body* excludedBody = nullptr;
    bool reportSensors = true;

    // In order: sensors (unless reported), a fixture without collider or of the
    // excluded collider, the excluded body, an entity missing or off the mask,
    // a depth outside the range. The collider's depth goes to depth.
    bool Accepts(const b2Fixture* fixture, float* depth = nullptr) const
    {
        if (fixture->IsSensor() && !reportSensors)
            return false;
        const auto* collider = reinterpret_cast<const Collider2D*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
        if (!collider || collider == excludedCollider)
            return false;
        if (excludedBody && fixture->GetBody() == excludedBody)
            return false;
        Entity* entity = collider->GetEntity();
        if (!entity)
            return false;
        // A mask of every layer and a range of every depth need not look further.
        if (layerMask != ~0u && !HasLayer(*entity))
            return false;
        if (!depth && minDepth <= -FLT_MAX && maxDepth >= FLT_MAX)
            return true;
        return DepthInRange(*entity, depth);
    }

private:
    bool HasLayer(const Entity& entity) const;
    bool DepthInRange(const Entity& entity, float* depth) const;
};

// An unbounded end (minus or plus the no-break limit) becomes the depth
// bound; a range whose maximum is not above its minimum is turned round.
void NormaliseDepthRange2D(float& minDepth, float& maxDepth);
// The filter of a query with these arguments, its range normalised and the
// sensor rule read from the options.
QueryFilter2D MakeQueryFilter2D(int32_t layerMask, float minDepth, float maxDepth, const Collider2D* excluded);

// The world depth of a collider's entity (0 without a transform).
float ColliderDepth2D(const Collider2D& collider);

// The capsule of a capsule collider's fixture: the world carries it as a
// rounded thin box whose own point and ray tests ignore the rounded skin, so
// every query asks the capsule instead.
const CapsuleShape2D* FixtureCapsule2D(const b2Fixture* fixture);
bool TestFixturePoint2D(const b2Fixture* fixture, const b2Vec2& point);
bool RayCastFixture2D(const b2Fixture* fixture, int32 child, const b2RayCastInput& input, b2RayCastOutput& output);
// The distance proxy of a fixture's child (the capsule's two centres and
// radius for a capsule). The proxy may point into the shape: set it in place.
void SetFixtureProxy2D(b2DistanceProxy& proxy, const b2Fixture* fixture, int32 child);
// Whether two proxies under their transforms touch, with the tolerance of the
// library's overlap test.
bool ProxiesOverlap2D(const b2DistanceProxy& a, const b2Transform& xfA, const b2DistanceProxy& b,
                      const b2Transform& xfB);

// Marks that give each collider one slot in a query's results: a new stamp
// per pass, the collider's slot remembered with it.
uint32_t NextQueryStamp2D();
// The slot of collider within results[base..] for the stamp, or -1.
int32_t FindStampedHit2D(Collider2D* collider, uint32_t stamp, const QueryHit2D* results, uint32_t base,
                         uint32_t count);
void StampHit2D(Collider2D* collider, uint32_t stamp, uint32_t slot);

// The end of a query of the distance along the direction (normalised unless
// zero). kNoBreakLimit2D is unbounded: the query then runs over kLargeValue2D,
// and a segment whose length is not finite ends kUnboundedFractionScale2D away.
b2Vec2 QueryEnd2D(const Vector2& origin, Vector2 direction, float distance, bool& unbounded);
// What an unbounded query does to its hits' fractions at the end.
void ScaleUnboundedFractions2D(QueryHit2D* first, QueryHit2D* last);

// Sorts hits by increasing fraction (equal fractions in no defined order).
void SortHitsByFraction2D(QueryHit2D* first, QueryHit2D* last);
// Copies the first min(capacity, count) hits; returns how many.
int32_t CopyHits2D(const DynamicArray<QueryHit2D>& hits, QueryHit2D* out, int32_t capacity);

// The shape of an overlap query, placed in world space.
struct OverlapShape2D
{
    enum Kind
    {
        kPoint,
        kCircle,
        kBox,
        kCapsule,
    };
    Kind kind = kPoint;
    b2Vec2 point = b2Vec2(0.0f, 0.0f);
    b2CircleShape circle;
    b2PolygonShape box;
    CapsuleShape2D capsule;

    void SetPoint(const Vector2& p);
    // A radius below kPointQueryRadius2D makes a point query at the centre.
    void SetCircle(const Vector2& centre, float radius);
    // Sizes not above kMinimumMass2D are raised to it; angle in degrees.
    void SetBox(const Vector2& centre, const Vector2& size, float angleDegrees);
    void SetCapsule(const Vector2& centre, const Vector2& size, int32_t direction, float angleDegrees);
    void ComputeAABB(b2AABB& box) const;
    void SetProxy(b2DistanceProxy& proxy) const;
};

// The capsule a capsule query or cast of this box size and direction (0
// vertical, 1 horizontal) uses, centred on the origin and not yet turned.
void MakeQueryCapsule2D(CapsuleShape2D& capsule, const Vector2& size, int32_t direction);

// Colliders whose shapes meet the query shape, each once, sorted by depth;
// appended to out, their number returned.
int32_t RunOverlapQuery2D(const b2World& world, const OverlapShape2D& shape, const QueryFilter2D& filter,
                          DynamicArray<Collider2D*>& out);
// The ray core: hits from origin to end appended to out (start-inside hits
// first when asked or set in the options), one per collider, sorted by
// fraction when the ray has length. Returns the number appended.
int32_t RunRayQuery2D(const b2World& world, const b2Vec2& origin, const b2Vec2& end, const QueryFilter2D& filter,
                      bool startInside, DynamicArray<QueryHit2D>& out);
