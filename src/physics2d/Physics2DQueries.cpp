/*
 * Answers ray and overlap queries against the Box2D world with colliders instead of fixtures. The
 * module operations build a filter and a shape or segment, and the two cores, RunOverlapQuery2D
 * and RunRayQuery2D, walk the broad phase, test exact shapes and sort what they found. A collider
 * may own several fixtures, so each query takes a new stamp and marks the colliders it has
 * recorded. Those marks live in the colliders themselves, so one query has to finish before the
 * next one begins. Results are appended to the caller's array.
 */
#include "physics2d/Physics2DQueries.h"

#include "object/Entity.h"
#include "physics2d/Body2D.h"
#include "physics2d/CapsuleCollider2D.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DWorld.h"
#include "physics2d/box2d/Box2DSettings.h"
#include "scene/transform/Transform.h"

#include <box2d/b2_body.h>
#include <box2d/b2_broad_phase.h>
#include <box2d/b2_chain_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{

constexpr float kDegreesToRadians2D = b2_pi / 180.0f;
// b2TestOverlap's own tolerance.
constexpr float kOverlapTolerance2D = 10.0f * b2_epsilon;

// The last stamp handed out, shared by overlap and ray queries so that neither takes the other's
// marks for its own.
uint32_t s_QueryStamp = 0;

bool Finite(const b2Vec2& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

b2Vec2 ToB2(const Vector2& v)
{
    return b2Vec2(v.x, v.y);
}

Vector2 ToVector2(const b2Vec2& v)
{
    return Vector2(v.x, v.y);
}

// The fixture's user data holds its collider's address. The const_cast only serves to reach
// GetUserData; the fixture is not changed.
Collider2D* ColliderOf(const b2Fixture* fixture)
{
    return reinterpret_cast<Collider2D*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

} // namespace

// ---- filter -----------------------------------------------------------------------------------------

void NormaliseDepthRange2D(float& minDepth, float& maxDepth)
{
    // Open ends, marked by the no-limit value, become the finite depth limits, and reversed bounds
    // are exchanged, so 5 and -5 become -5 and 5. RayIntersectionMulti relies on the exchange for
    // rays that run towards lower z.
    if (minDepth == -kNoBreakLimit2D)
        minDepth = kMinimumDepth2D;
    if (maxDepth == kNoBreakLimit2D)
        maxDepth = kMaximumDepth2D;
    if (!(maxDepth > minDepth))
        std::swap(minDepth, maxDepth);
}

QueryFilter2D MakeQueryFilter2D(int32_t layerMask, float minDepth, float maxDepth, const Collider2D* excluded)
{
    QueryFilter2D filter;
    // The cast keeps the bit pattern, so a mask of -1 selects all 32 layers.
    filter.layerMask = uint32_t(layerMask);
    NormaliseDepthRange2D(minDepth, maxDepth);
    filter.minDepth = minDepth;
    filter.maxDepth = maxDepth;
    filter.excludedCollider = excluded;
    // Read once when the filter is built, so the setting holds for the whole query.
    filter.reportSensors = GetPhysics2DSettingValues().reportSensorsInQueries;
    return filter;
}

// Gives 0 when the collider has no entity or the entity has no transform, the same depth
// DepthInRange assumes without a transform.
float ColliderDepth2D(const Collider2D& collider)
{
    Entity* entity = collider.GetEntity();
    auto* transform = entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
    return transform ? transform->GetWorldPosition().z : 0.0f;
}

bool QueryFilter2D::HasLayer(const Entity& entity) const
{
    // The layer number becomes one bit, so layer 5 is tested against 1 << 5 = 32. Masking with 31
    // keeps the shift below the width of the type.
    return (layerMask & (1u << (entity.GetLayer() & 31u))) != 0;
}

bool QueryFilter2D::DepthInRange(const Entity& entity, float* depth) const
{
    auto* transform = static_cast<Transform*>(entity.GetTransform());
    const float z = transform ? transform->GetWorldPosition().z : 0.0f;
    // Both bounds are included, and the negated form also rejects a NaN depth. The output is
    // written only when the depth is accepted.
    if (!(z >= minDepth && z <= maxDepth))
        return false;
    if (depth)
        *depth = z;
    return true;
}

// ---- fixture shapes ---------------------------------------------------------------------------------

const CapsuleShape2D* FixtureCapsule2D(const b2Fixture* fixture)
{
    // A capsule collider is present in the world as a polygon, so its exact round shape has to
    // come from the collider. The shape test comes first and spares most other fixtures the
    // collider lookup; a polygon that merely looks similar is then refused by the collider's type.
    if (fixture->GetType() != b2Shape::e_polygon ||
        !CapsuleShape2D::MayBeWorldShape(*static_cast<const b2PolygonShape*>(fixture->GetShape())))
        return nullptr;
    Collider2D* collider = ColliderOf(fixture);
    if (!collider || !collider->IsDerivedFrom(CapsuleCollider2D::GetClassTypeInfo()))
        return nullptr;
    return &static_cast<CapsuleCollider2D*>(collider)->capsule;
}

bool TestFixturePoint2D(const b2Fixture* fixture, const b2Vec2& point)
{
    // The point is in world space; the body's transform places the capsule, as Box2D does for its
    // own shapes.
    if (const CapsuleShape2D* capsule = FixtureCapsule2D(fixture))
        return capsule->TestPoint(fixture->GetBody()->GetTransform(), point);
    return fixture->TestPoint(point);
}

bool RayCastFixture2D(const b2Fixture* fixture, int32 child, const b2RayCastInput& input, b2RayCastOutput& output)
{
    // A capsule is a single piece, so the child index matters only to Box2D's own shapes, such as
    // chains, where it picks the edge.
    if (const CapsuleShape2D* capsule = FixtureCapsule2D(fixture))
        return capsule->RayCast(&output, input, fixture->GetBody()->GetTransform());
    return fixture->RayCast(&output, input, child);
}

// Box2D's proxy may point into the shape it was set from, so the fixture has to outlive the proxy.
void SetFixtureProxy2D(b2DistanceProxy& proxy, const b2Fixture* fixture, int32 child)
{
    if (const CapsuleShape2D* capsule = FixtureCapsule2D(fixture))
        capsule->GetDistanceProxy(proxy);
    else
        proxy.Set(fixture->GetShape(), child);
}

bool ProxiesOverlap2D(const b2DistanceProxy& a, const b2Transform& xfA, const b2DistanceProxy& b,
                      const b2Transform& xfB)
{
    b2DistanceInput input;
    // Copied proxies of chains point into their own buffers: point them at ours.
    input.proxyA = a;
    input.proxyB = b;
    // A proxy that uses its own buffer still points to the original's buffer after the copy. Other
    // proxies point to vertices held by their shape, and that pointer stays valid when copied.
    if (a.m_vertices == a.m_buffer)
        input.proxyA.m_vertices = input.proxyA.m_buffer;
    if (b.m_vertices == b.m_buffer)
        input.proxyB.m_vertices = input.proxyB.m_buffer;
    input.transformA = xfA;
    input.transformB = xfB;
    // The rounding radii count, so circles and capsules overlap by their outline rather than by
    // their centre or core segment.
    input.useRadii = true;
    b2SimplexCache cache;
    // An empty cache makes b2Distance start afresh; the count must be set because the cache is
    // otherwise uninitialised.
    cache.count = 0;
    b2DistanceOutput output;
    b2Distance(&output, &cache, &input);
    return output.distance < kOverlapTolerance2D;
}

// ---- result bookkeeping -----------------------------------------------------------------------------

uint32_t NextQueryStamp2D()
{
    // After 0xFFFFFFFF the counter wraps to 0 and is moved on to 1, so 0 is never a running
    // query's stamp.
    if (++s_QueryStamp == 0)
        s_QueryStamp = 1;
    return s_QueryStamp;
}

// Returns the index of this collider's record in the results, or -1 if this query has none. Slots
// below base belong to entries the caller already had in the array.
int32_t FindStampedHit2D(Collider2D* collider, uint32_t stamp, const QueryHit2D* results, uint32_t base,
                         uint32_t count)
{
    if (collider->queryStamp != stamp)
        return -1;
    const uint32_t slot = collider->querySlot;
    // A stamp that came round again must also name this collider's slot.
    return slot >= base && slot < count && results[slot].collider == collider ? int32_t(slot) : -1;
}

// The slot must be the index the record has or is about to get; FindStampedHit2D looks there and
// nowhere else. Sorting moves records, so slots are valid only while the query is still
// collecting.
void StampHit2D(Collider2D* collider, uint32_t stamp, uint32_t slot)
{
    collider->queryStamp = stamp;
    collider->querySlot = slot;
}

namespace
{

// The float's bits turned so that unsigned order is float order (-0 before +0).
uint32_t SortableBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    // Negative values are inverted so that larger magnitudes sort lower, and the others get the
    // top bit so that they sort above all negatives: -1 gives 0x407FFFFF, +0 gives 0x80000000 and
    // 1 gives 0xBF800000.
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

} // namespace

// Sorts the records in place by ascending fraction. Equal fractions have no promised order,
// because std::sort, used for short lists, is not stable.
void SortHitsByFraction2D(QueryHit2D* first, QueryHit2D* last)
{
    const uint32_t count = uint32_t(last - first);
    auto byFraction = [](const QueryHit2D& a, const QueryHit2D& b) { return a.fraction < b.fraction; };
    if (count < 256)
    {
        std::sort(first, last, byFraction);
        return;
    }
    // Long lists (a ray along a row of colliders) sort their keys by radix,
    // three passes of 11 bits, and move each record once.
    struct Key
    {
        uint32_t bits;
        uint32_t index;
    };
    DynamicArray<Key> keys(MemoryCategory::Temporary), spare(MemoryCategory::Temporary);
    // If the temporary keys cannot be allocated, the records are sorted directly, with the same
    // order by fraction.
    if (!keys.ResizeUninitialized(count) || !spare.ResizeUninitialized(count))
    {
        std::sort(first, last, byFraction);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        keys[i] = {SortableBits(first[i].fraction), i};
    Key* from = keys.data();
    Key* to = spare.data();
    // Shifts 0, 11 and 22 cover all 32 bits, from the lowest digit to the highest. Each pass must
    // keep the order of equal digits, or the work of the passes before it would be lost.
    for (uint32_t shift = 0; shift < 33; shift += 11)
    {
        uint32_t offsets[2048] = {};
        for (uint32_t i = 0; i < count; ++i)
            ++offsets[(from[i].bits >> shift) & 2047u];
        // Turns the counts into start positions: counts 3, 0, 2 become 0, 3, 3.
        uint32_t sum = 0;
        for (uint32_t& offset : offsets)
        {
            const uint32_t n = offset;
            offset = sum;
            sum += n;
        }
        // Reading front to back and advancing each digit's position keeps equal digits in their
        // earlier order.
        for (uint32_t i = 0; i < count; ++i)
            to[offsets[(from[i].bits >> shift) & 2047u]++] = from[i];
        std::swap(from, to);
    }
    // Slot i takes record from[i].index: follow each cycle of that permutation
    // once, marking the slots done in the other key array.
    uint32_t* done = reinterpret_cast<uint32_t*>(to);
    std::memset(done, 0, size_t(count) * sizeof(uint32_t));
    for (uint32_t i = 0; i < count; ++i)
    {
        // Slots already filled by an earlier cycle, and records already in place, need no move.
        if (done[i] || from[i].index == i)
            continue;
        // The first record of the cycle is saved because its slot is overwritten first. With
        // source indices 2, 0, 1, slot 0 takes record 2, slot 2 takes record 1, and slot 1 takes
        // the saved record 0.
        const QueryHit2D held = first[i];
        uint32_t slot = i;
        for (;;)
        {
            done[slot] = 1;
            const uint32_t source = from[slot].index;
            if (source == i)
            {
                first[slot] = held;
                break;
            }
            first[slot] = first[source];
            slot = source;
        }
    }
}

// Copies the first hits only; as the list is already sorted, the ones cut off are the last in
// order. A negative capacity copies nothing and returns 0.
int32_t CopyHits2D(const DynamicArray<QueryHit2D>& hits, QueryHit2D* out, int32_t capacity)
{
    const int32_t count = std::min(int32_t(hits.size()), capacity);
    for (int32_t i = 0; i < count; ++i)
        out[i] = hits[uint32_t(i)];
    return count < 0 ? 0 : count;
}

// ---- overlap shapes ---------------------------------------------------------------------------------

void MakeQueryCapsule2D(CapsuleShape2D& capsule, const Vector2& size, int32_t direction)
{
    // The negated sense of the comparison matters: zero, negative and NaN sizes all fall back to
    // the minimum.
    const float width = size.x > kMinimumMass2D ? size.x : kMinimumMass2D;
    const float height = size.y > kMinimumMass2D ? size.y : kMinimumMass2D;
    const bool horizontal = direction == 1;
    const float radius = 0.5f * (horizontal ? height : width);
    // The straight part is the long side less the two round ends. A vertical size of 1 by 3 gives
    // radius 0.5, length 2 and centres at y -1 and 1. If the side along the direction is the
    // shorter one, the length drops to the minimum, leaving almost a circle as wide as the other
    // side.
    float length = horizontal ? width - height : height - width;
    if (length <= kMinimumMass2D)
        length = kMinimumMass2D;
    const b2Vec2 half = horizontal ? b2Vec2(0.5f * length, 0.0f) : b2Vec2(0.0f, 0.5f * length);
    capsule.Set(radius, -half, half);
}

void OverlapShape2D::SetPoint(const Vector2& p)
{
    kind = kPoint;
    point = ToB2(p);
}

void OverlapShape2D::SetCircle(const Vector2& centre, float radius)
{
    // A radius that is too small, negative or NaN turns the query into a point test, so callers
    // never hand Box2D a degenerate circle.
    if (!(radius >= kPointQueryRadius2D))
    {
        SetPoint(centre);
        return;
    }
    kind = kCircle;
    circle.m_p = ToB2(centre);
    circle.m_radius = radius;
}

void OverlapShape2D::SetBox(const Vector2& centre, const Vector2& size, float angleDegrees)
{
    kind = kBox;
    const float width = size.x > kMinimumMass2D ? size.x : kMinimumMass2D;
    const float height = size.y > kMinimumMass2D ? size.y : kMinimumMass2D;
    // Takes half extents, so a 4 by 2 box passes 2 and 1; the angle arrives in degrees and is
    // converted here.
    SetPolygonAsBox2D(box, 0.5f * width, 0.5f * height, ToB2(centre), angleDegrees * kDegreesToRadians2D);
}

void OverlapShape2D::SetCapsule(const Vector2& centre, const Vector2& size, int32_t direction, float angleDegrees)
{
    kind = kCapsule;
    CapsuleShape2D local;
    MakeQueryCapsule2D(local, size, direction);
    const b2Transform xf(ToB2(centre), b2Rot(angleDegrees * kDegreesToRadians2D));
    // Built around the origin and then moved into world space, so that later steps can use the
    // identity transform for every kind of query shape.
    capsule.Set(local.radius, b2Mul(xf, local.centre1), b2Mul(xf, local.centre2));
}

// The shape is already in world space, hence the identity transform. For a point both corners are
// the same, and the broad phase still finds the boxes that contain it.
void OverlapShape2D::ComputeAABB(b2AABB& out) const
{
    b2Transform identity;
    identity.SetIdentity();
    switch (kind)
    {
    case kPoint:
        out.lowerBound = point;
        out.upperBound = point;
        break;
    case kCircle:
        circle.ComputeAABB(&out, identity, 0);
        break;
    case kBox:
        box.ComputeAABB(&out, identity, 0);
        break;
    case kCapsule:
        capsule.ComputeAABB(&out, identity);
        break;
    default:
        // An unknown kind overlaps nothing: the caller's finiteness check refuses it.
        out.lowerBound.Set(NAN, NAN);
        out.upperBound = out.lowerBound;
        break;
    }
}

// The proxy refers to this object's own point, circle or box, so the shape must stay alive and
// unmoved while the proxy is in use.
void OverlapShape2D::SetProxy(b2DistanceProxy& proxy) const
{
    switch (kind)
    {
    case kPoint:
        proxy.Set(&point, 1, 0.0f);
        break;
    case kCircle:
        proxy.Set(&circle, 0);
        break;
    case kBox:
        proxy.Set(&box, 0);
        break;
    case kCapsule:
        capsule.GetDistanceProxy(proxy);
        break;
    }
}

// ---- overlap core -----------------------------------------------------------------------------------

namespace
{

// Keeps the depth that the filter has already worked out, so that sorting need not read the
// transform again.
struct DepthEntry2D
{
    Collider2D* collider;
    float depth;
};

// Collects the colliders that touch the query shape. It holds references to the shape and the
// filter, and its proxy points into the shape, so both must outlive it.
class OverlapQuery2D : public b2QueryCallback
{
public:
    OverlapQuery2D(const OverlapShape2D& shape, const QueryFilter2D& filter)
        : m_Shape(shape), m_Filter(filter), m_Found(MemoryCategory::Temporary)
    {
        m_Identity.SetIdentity();
        shape.SetProxy(m_Proxy);
        // Taken once per query: a collider that carries this stamp has already been recorded.
        m_Stamp = NextQueryStamp2D();
    }

    bool ReportFixture(b2Fixture* fixture) override
    {
        // The checks run from filter to stamp to exact shape test, so the costly distance test is
        // skipped for refused or already recorded colliders. Each path returns true, because false
        // would end the broad-phase walk.
        float depth = 0.0f;
        if (!m_Filter.Accepts(fixture, &depth))
            return true;
        Collider2D* collider = ColliderOf(fixture);
        if (collider->queryStamp == m_Stamp)
            return true; // already found
        if (!Meets(fixture))
            return true;
        // Stamped only after a real overlap: a fixture that misses must not keep the collider's
        // other fixtures from being tested.
        collider->queryStamp = m_Stamp;
        m_Found.PushBack({collider, depth});
        return true;
    }

    DynamicArray<DepthEntry2D>& Found() { return m_Found; }

private:
    bool Meets(const b2Fixture* fixture) const
    {
        // A point is tested for containment directly, without the distance algorithm.
        if (m_Shape.kind == OverlapShape2D::kPoint)
            return TestFixturePoint2D(fixture, m_Shape.point);
        const b2Transform& xf = fixture->GetBody()->GetTransform();
        // A chain has one child per edge, and one overlapping child is enough.
        const int32 children = fixture->GetShape()->GetChildCount();
        for (int32 child = 0; child < children; ++child)
        {
            b2DistanceProxy proxy;
            SetFixtureProxy2D(proxy, fixture, child);
            if (ProxiesOverlap2D(m_Proxy, m_Identity, proxy, xf))
                return true;
        }
        return false;
    }

    const OverlapShape2D& m_Shape;
    const QueryFilter2D& m_Filter;
    b2DistanceProxy m_Proxy;
    b2Transform m_Identity;
    uint32_t m_Stamp = 0;
    DynamicArray<DepthEntry2D> m_Found;
};

} // namespace

// Appends the colliders in order of ascending depth and returns how many were added, not the size
// of the array. Colliders at equal depth come in no fixed order.
int32_t RunOverlapQuery2D(const b2World& world, const OverlapShape2D& shape, const QueryFilter2D& filter,
                          DynamicArray<Collider2D*>& out)
{
    OverlapQuery2D query(shape, filter);
    b2AABB box;
    shape.ComputeAABB(box);
    // An unknown shape kind or a non-finite position ends here, before the broad phase is given
    // such a box.
    if (!Finite(box.lowerBound) || !Finite(box.upperBound))
        return 0;
    world.QueryAABB(&query, box);
    DynamicArray<DepthEntry2D>& found = query.Found();
    std::sort(found.begin(), found.end(),
              [](const DepthEntry2D& a, const DepthEntry2D& b) { return a.depth < b.depth; });
    // Counts the entries already in the array, so the appends below cause at most one
    // reallocation.
    if (!found.empty())
        out.Reserve(out.size() + found.size());
    for (const DepthEntry2D& entry : found)
        out.PushBack(entry.collider);
    return int32_t(found.size());
}

// ---- ray core ---------------------------------------------------------------------------------------

namespace
{

// The callback the broad phase invokes for each box the ray meets. It keeps one record per
// collider, the one with the smallest fraction.
struct RayQuery2D
{
    const b2BroadPhase* broadPhase;
    const QueryFilter2D* filter;
    DynamicArray<QueryHit2D>* out;
    // Size of the output before this query; earlier entries belong to the caller and are not
    // matched.
    uint32_t base;
    uint32_t stamp;
    b2Vec2 origin;
    float length;

    float RayCastCallback(const b2RayCastInput& input, int32 proxyId)
    {
        // The proxy names the fixture and, for chains, the child whose box was met; only that
        // child is tested.
        const auto* proxy = static_cast<const b2FixtureProxy*>(broadPhase->GetUserData(proxyId));
        const b2Fixture* fixture = proxy->fixture;
        // The filter reads the collider next: fetch it while the shape is tested.
        __builtin_prefetch(reinterpret_cast<const void*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer));
        b2RayCastOutput output;
        // Returning the current maximum leaves the ray at its present length.
        if (!RayCastFixture2D(fixture, proxy->childIndex, input, output))
            return input.maxFraction;
        // Box2D reads a negative result as "skip this proxy", which leaves the ray's length
        // unchanged.
        if (!filter->Accepts(fixture))
            return -1.0f;
        Collider2D* collider = ColliderOf(fixture);
        QueryHit2D hit;
        const float fraction = output.fraction;
        // Interpolates along the segment: with p1 at x 0, p2 at x 10 and a fraction of 0.3, the
        // point lies at x 3.
        const b2Vec2 point = (1.0f - fraction) * input.p1 + fraction * input.p2;
        hit.centroid = hit.point = ToVector2(point);
        hit.normal = ToVector2(output.normal);
        hit.fraction = fraction;
        // The point lies on the segment: its distance is the fraction of the length.
        hit.distance = fraction > 0.0f ? fraction * length : 0.0f;
        hit.collider = collider;
        // Fixtures arrive in tree order, not by distance. If a collider is first met at 0.6 and
        // then at 0.3, the second crossing overwrites the first record and no new one is added.
        const int32_t slot = FindStampedHit2D(collider, stamp, out->data(), base, out->size());
        if (slot >= 0)
        {
            QueryHit2D& kept = (*out)[uint32_t(slot)];
            if (fraction < kept.fraction)
                kept = hit;
        }
        else
        {
            StampHit2D(collider, stamp, out->size());
            out->PushBack(hit);
        }
        // Never shorten the ray: every crossing is collected.
        return 1.0f;
    }
};

} // namespace

// Appends at most one hit per collider along the segment, sorted by fraction, and returns the
// number added. Colliders around the origin come from a point overlap, the others from the ray. A
// non-finite origin gives no hits.
int32_t RunRayQuery2D(const b2World& world, const b2Vec2& origin, const b2Vec2& end, const QueryFilter2D& filter,
                      bool startInside, DynamicArray<QueryHit2D>& out)
{
    const uint32_t base = out.size();
    if (!Finite(origin))
        return 0;
    const b2Vec2 ray = end - origin;
    // A non-finite end, or a segment whose squared length does not exceed the limit, cannot be
    // cast; only the test at the origin can then report anything.
    const bool hasLength = Finite(end) && ray.LengthSquared() > kEpsilon2D;

    // Either the caller or the global setting is enough to turn this on.
    if (startInside || GetPhysics2DSettingValues().reportStartInsideInQueries)
    {
        OverlapShape2D point;
        point.SetPoint(ToVector2(origin));
        DynamicArray<Collider2D*> inside(MemoryCategory::Temporary);
        RunOverlapQuery2D(world, point, filter, inside);
        // These hits have no surface, so their normal points back along the ray; it stays zero
        // when the ray has no length to take a direction from.
        b2Vec2 back(0.0f, 0.0f);
        if (hasLength)
        {
            back = -ray;
            back.Normalize();
        }
        for (Collider2D* collider : inside)
        {
            QueryHit2D hit;
            hit.centroid = hit.point = ToVector2(origin);
            hit.normal = ToVector2(back);
            hit.collider = collider;
            out.PushBack(hit);
        }
    }
    if (!hasLength)
        return int32_t(out.size() - base);

    RayQuery2D query;
    query.broadPhase = &world.GetContactManager().m_broadPhase;
    query.filter = &filter;
    query.out = &out;
    query.base = base;
    // Drawn after the point overlap, which stamped the colliders with a number of its own. The
    // loop below marks those hits again, so that the ray finds their records instead of adding
    // second ones.
    query.stamp = NextQueryStamp2D();
    query.origin = origin;
    query.length = ray.Length();
    for (uint32_t i = base; i < out.size(); ++i)
        StampHit2D(out[i].collider, query.stamp, i);
    b2RayCastInput input;
    input.p1 = origin;
    input.p2 = end;
    input.maxFraction = 1.0f;
    query.broadPhase->RayCast(&query, input);
    // Sorts only the part this query added; what the caller had in front stays as it was.
    SortHitsByFraction2D(out.begin() + base, out.end());
    return int32_t(out.size() - base);
}

// ---- unbounded queries ----------------------------------------------------------------------------

// The end of a ray of the distance along the (normalised) direction; an
// unbounded distance casts over kLargeValue2D.
b2Vec2 QueryEnd2D(const Vector2& origin, Vector2 direction, float distance, bool& unbounded)
{
    const float lengthSquared = direction.x * direction.x + direction.y * direction.y;
    // A zero direction is left as it is, which avoids a division by zero. The end then equals the
    // origin and the ray has no length.
    if (lengthSquared != 0.0f)
        direction = direction / std::sqrt(lengthSquared);
    unbounded = distance == kNoBreakLimit2D;
    if (unbounded)
        distance = kLargeValue2D;
    b2Vec2 end = ToB2(origin + direction * distance);
    // With very large coordinates the length can overflow to infinity; the end is then recomputed
    // at a fixed distance.
    if (!std::isfinite((end - ToB2(origin)).Length()))
        end = ToB2(origin + direction * kUnboundedFractionScale2D);
    return end;
}

// Rescales the fraction alone. The distance was already worked out from the fraction of the
// segment really cast and must not be multiplied again.
void ScaleUnboundedFractions2D(QueryHit2D* first, QueryHit2D* last)
{
    for (; first != last; ++first)
        first->fraction *= kUnboundedFractionScale2D;
}

// ---- module operations: rays ------------------------------------------------------------------------

namespace
{

const b2World* QueryWorld()
{
    return GetB2World2D();
}

} // namespace

// The end is given directly, so fractions refer to the segment as passed and need no rescaling.
int32_t Physics2DModule::SegmentCastMulti(const Vector2& start, const Vector2& end, int32_t layerMask,
                                          float minDepth, float maxDepth, const Collider2D* excluded,
                                          bool startInside, DynamicArray<QueryHit2D>& out)
{
    const b2World* world = QueryWorld();
    if (!world)
        return 0;
    return RunRayQuery2D(*world, ToB2(start), ToB2(end), MakeQueryFilter2D(layerMask, minDepth, maxDepth, excluded),
                         startInside, out);
}

int32_t Physics2DModule::SegmentCastInto(const Vector2& start, const Vector2& end, int32_t layerMask,
                                         float minDepth, float maxDepth, const Collider2D* excluded,
                                         bool startInside, QueryHit2D* out, int32_t capacity)
{
    if (capacity <= 0 || !out)
        return 0;
    // The full list is collected and sorted before it is cut, because the broad phase does not
    // deliver the nearest hits first.
    DynamicArray<QueryHit2D> hits(MemoryCategory::Temporary);
    SegmentCastMulti(start, end, layerMask, minDepth, maxDepth, excluded, startInside, hits);
    return CopyHits2D(hits, out, capacity);
}

int32_t Physics2DModule::RaycastMulti(const Vector2& origin, const Vector2& direction, float distance,
                                      int32_t layerMask, float minDepth, float maxDepth, const Collider2D* excluded,
                                      bool startInside, DynamicArray<QueryHit2D>& out)
{
    const b2World* world = QueryWorld();
    if (!world)
        return 0;
    bool unbounded = false;
    const b2Vec2 end = QueryEnd2D(origin, direction, distance, unbounded);
    // An index rather than a pointer, since the query may reallocate the array; it also keeps the
    // caller's earlier hits from being rescaled.
    const uint32_t base = out.size();
    const int32_t count = RunRayQuery2D(*world, ToB2(origin), end,
                                        MakeQueryFilter2D(layerMask, minDepth, maxDepth, excluded), startInside, out);
    if (unbounded)
        ScaleUnboundedFractions2D(out.begin() + base, out.end());
    return count;
}

int32_t Physics2DModule::RaycastInto(const Vector2& origin, const Vector2& direction, float distance,
                                     int32_t layerMask, float minDepth, float maxDepth, const Collider2D* excluded,
                                     bool startInside, QueryHit2D* out, int32_t capacity)
{
    if (capacity <= 0 || !out)
        return 0;
    DynamicArray<QueryHit2D> hits(MemoryCategory::Temporary);
    RaycastMulti(origin, direction, distance, layerMask, minDepth, maxDepth, excluded, startInside, hits);
    return CopyHits2D(hits, out, capacity);
}

// Casts a ray through 3D space against flat colliders. The ray is projected onto the xy plane to
// find candidates, and each candidate is then checked at the point where the ray crosses the plane
// of its depth.
int32_t Physics2DModule::RayIntersectionMulti(const Vector3& origin, const Vector3& direction, float distance,
                                              int32_t layerMask, const Collider2D* excluded,
                                              DynamicArray<QueryHit2D>& out)
{
    const b2World* world = QueryWorld();
    if (!world)
        return 0;
    Vector3 d = direction;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Refuses a zero, infinite or NaN direction before the division below.
    if (!(length > 0.0f) || !std::isfinite(length))
        return 0;
    d = d * (1.0f / length);
    float tScale = 1.0f;
    // Fractions are relative to a bounded distance; for an unbounded ray the scale stays 1, so the
    // fraction is the distance t itself.
    if (distance == kNoBreakLimit2D)
        distance = kLargeValue2D;
    else
        tScale = 1.0f / distance;
    const float zEnd = origin.z + d.z * distance;
    // A ray that hardly changes in z has no usable crossing with a depth plane, and t below would
    // divide by almost nothing. A distance of 0 ends here too.
    if (!(std::fabs(origin.z - zEnd) > kRayParallelTolerance2D))
        return 0; // along the world's plane (or not a number)

    const b2Vec2 start(origin.x, origin.y);
    const b2Vec2 end(origin.x + d.x * distance, origin.y + d.y * distance);
    DynamicArray<QueryHit2D> hits(MemoryCategory::Temporary);
    // The depth range is the stretch of z the ray covers. Starting inside is always requested: a
    // ray straight along z projects to a single point, so only that test can find its colliders.
    RunRayQuery2D(*world, start, end, MakeQueryFilter2D(layerMask, origin.z, zEnd, excluded), true, hits);

    // In the order the ray reaches the colliders' depths.
    struct Ordered
    {
        uint32_t index;
        float depth;
    };
    DynamicArray<Ordered> order(MemoryCategory::Temporary);
    order.Reserve(hits.size());
    for (uint32_t i = 0; i < hits.size(); ++i)
        order.PushBack({i, ColliderDepth2D(*hits[i].collider)});
    // Towards higher z the lowest depth is reached first, towards lower z the highest.
    const bool forward = d.z > 0.0f;
    std::sort(order.begin(), order.end(), [forward](const Ordered& a, const Ordered& b) {
        return forward ? a.depth < b.depth : a.depth > b.depth;
    });

    const uint32_t base = out.size();
    for (const Ordered& entry : order)
    {
        QueryHit2D hit = hits[entry.index];
        // The plane of the collider's depth, facing the ray.
        const float t = (entry.depth - origin.z) / d.z;
        if (!(t >= 0.0f) || !std::isfinite(t))
            continue;
        const Vector2 at(origin.x + d.x * t, origin.y + d.y * t);
        // Crossing the projected segment is not enough, because the ray may pass the collider's
        // outline at another depth. Only a collider that contains the crossing point is a hit.
        if (!hit.collider->OverlapPoint(at))
            continue;
        hit.point = at;
        // As scripts have always seen it: the distance too is t scaled.
        hit.distance = hit.fraction = t * tScale;
        out.PushBack(hit);
    }
    return int32_t(out.size() - base);
}

int32_t Physics2DModule::RayIntersectionInto(const Vector3& origin, const Vector3& direction, float distance,
                                             int32_t layerMask, const Collider2D* excluded, QueryHit2D* out,
                                             int32_t capacity)
{
    if (capacity <= 0 || !out)
        return 0;
    DynamicArray<QueryHit2D> hits(MemoryCategory::Temporary);
    RayIntersectionMulti(origin, direction, distance, layerMask, excluded, hits);
    return CopyHits2D(hits, out, capacity);
}

// ---- module operations: overlaps --------------------------------------------------------------------

namespace
{

int32_t Overlap(const OverlapShape2D& shape, int32_t layerMask, float minDepth, float maxDepth,
                const Collider2D* excluded, DynamicArray<Collider2D*>& out)
{
    const b2World* world = QueryWorld();
    if (!world)
        return 0;
    return RunOverlapQuery2D(*world, shape, MakeQueryFilter2D(layerMask, minDepth, maxDepth, excluded), out);
}

// The list is sorted by depth, so the result is an accepted collider with the lowest z, or null if
// there is none.
Collider2D* FirstOverlap(const OverlapShape2D& shape, int32_t layerMask, float minDepth, float maxDepth,
                         const Collider2D* excluded)
{
    DynamicArray<Collider2D*> found(MemoryCategory::Temporary);
    return Overlap(shape, layerMask, minDepth, maxDepth, excluded, found) > 0 ? found[0] : nullptr;
}

} // namespace

int32_t Physics2DModule::OverlapPointMulti(const Vector2& point, int32_t layerMask, float minDepth, float maxDepth,
                                           const Collider2D* excluded, DynamicArray<Collider2D*>& out)
{
    OverlapShape2D shape;
    shape.SetPoint(point);
    return Overlap(shape, layerMask, minDepth, maxDepth, excluded, out);
}

Collider2D* Physics2DModule::OverlapPoint(const Vector2& point, int32_t layerMask, float minDepth, float maxDepth,
                                          const Collider2D* excluded)
{
    OverlapShape2D shape;
    shape.SetPoint(point);
    return FirstOverlap(shape, layerMask, minDepth, maxDepth, excluded);
}

int32_t Physics2DModule::OverlapCircleMulti(const Vector2& centre, float radius, int32_t layerMask, float minDepth,
                                            float maxDepth, const Collider2D* excluded,
                                            DynamicArray<Collider2D*>& out)
{
    OverlapShape2D shape;
    shape.SetCircle(centre, radius);
    return Overlap(shape, layerMask, minDepth, maxDepth, excluded, out);
}

Collider2D* Physics2DModule::OverlapCircle(const Vector2& centre, float radius, int32_t layerMask, float minDepth,
                                           float maxDepth, const Collider2D* excluded)
{
    OverlapShape2D shape;
    shape.SetCircle(centre, radius);
    return FirstOverlap(shape, layerMask, minDepth, maxDepth, excluded);
}

int32_t Physics2DModule::OverlapBoxMulti(const Vector2& centre, const Vector2& size, float angle, int32_t layerMask,
                                         float minDepth, float maxDepth, const Collider2D* excluded,
                                         DynamicArray<Collider2D*>& out)
{
    OverlapShape2D shape;
    shape.SetBox(centre, size, angle);
    return Overlap(shape, layerMask, minDepth, maxDepth, excluded, out);
}

Collider2D* Physics2DModule::OverlapBox(const Vector2& centre, const Vector2& size, float angle, int32_t layerMask,
                                        float minDepth, float maxDepth, const Collider2D* excluded)
{
    OverlapShape2D shape;
    shape.SetBox(centre, size, angle);
    return FirstOverlap(shape, layerMask, minDepth, maxDepth, excluded);
}

int32_t Physics2DModule::OverlapCapsuleMulti(const Vector2& centre, const Vector2& size, int32_t capsuleDirection,
                                             float angle, int32_t layerMask, float minDepth, float maxDepth,
                                             const Collider2D* excluded, DynamicArray<Collider2D*>& out)
{
    OverlapShape2D shape;
    shape.SetCapsule(centre, size, capsuleDirection, angle);
    return Overlap(shape, layerMask, minDepth, maxDepth, excluded, out);
}

Collider2D* Physics2DModule::OverlapCapsule(const Vector2& centre, const Vector2& size, int32_t capsuleDirection,
                                            float angle, int32_t layerMask, float minDepth, float maxDepth,
                                            const Collider2D* excluded)
{
    OverlapShape2D shape;
    shape.SetCapsule(centre, size, capsuleDirection, angle);
    return FirstOverlap(shape, layerMask, minDepth, maxDepth, excluded);
}

// ---- module services --------------------------------------------------------------------------------

bool Physics2DModule::RaycastFirstHit3D(const Vector3& origin, const Vector3& direction, float distance,
                                        int32_t layerMask, QueryHit2D* hit)
{
    // Ordered by depth along the ray, so a capacity of 1 keeps the first collider reached. A null
    // hit gives false, as RayIntersectionInto then returns 0.
    return RayIntersectionInto(origin, direction, distance, layerMask, nullptr, hit, 1) == 1;
}

Entity* Physics2DModule::GetHitEntity(const QueryHit2D& hit)
{
    if (!hit.collider)
        return nullptr;
    // A collider attached to a body reports the body's entity, which may differ from the entity
    // that carries the collider.
    if (Body2D* body = hit.collider->GetAttachedBody2D(false))
        return body->GetEntity();
    return hit.collider->GetEntity();
}

// Accepts ids of entities and of components, and writes the found colliders without gaps. Ids that
// lead to no collider are skipped, so positions do not match the input, and out needs room for
// count entries.
int32_t Physics2DModule::CollectColliders(const int32_t* instanceIds, Collider2D** out, int32_t count)
{
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        SceneObject* object = FindLiveObject(instanceIds[i]);
        if (!object)
            continue;
        Entity* entity = nullptr;
        if (object->IsDerivedFrom(Entity::GetClassTypeInfo()))
            entity = static_cast<Entity*>(object);
        else if (object->IsDerivedFrom(Component::GetClassTypeInfo()))
            entity = static_cast<Component*>(object)->GetEntity();
        if (Collider2D* collider = entity ? entity->GetComponent<Collider2D>() : nullptr)
            out[written++] = collider;
    }
    return written;
}

void Physics2DModule::RaycastSegmentsAgainstColliders(SegmentLanes2D* records, int32_t recordCount,
                                                      Collider2D* const* colliders, int32_t colliderCount)
{
    // Each record holds four segments in parallel arrays, and each lane is tested on its own
    // against the colliders until one is hit.
    for (int32_t r = 0; r < recordCount; ++r)
    {
        SegmentLanes2D& record = records[r];
        for (int lane = 0; lane < 4; ++lane)
        {
            b2RayCastInput input;
            input.p1.Set(record.startX[lane], record.startY[lane]);
            input.p2.Set(record.endX[lane], record.endY[lane]);
            input.maxFraction = 1.0f;
            bool hit = false;
            for (int32_t c = 0; c < colliderCount && !hit; ++c)
            {
                if (!colliders[c])
                    continue;
                for (b2Fixture* fixture : colliders[c]->fixtures)
                {
                    b2RayCastOutput output;
                    // The containment test comes first so that a segment starting inside a fixture
                    // counts as a hit, which a ray cast from inside may not report.
                    if (TestFixturePoint2D(fixture, input.p1) || RayCastFixture2D(fixture, 0, input, output))
                    {
                        hit = true;
                        break;
                    }
                }
            }
            // Only hits are written; the lane of a miss keeps the value the caller put there.
            if (hit)
                record.hit[lane] = 1;
        }
    }
}
