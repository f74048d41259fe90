#pragma once

#include "platform/physics/PhysicsLayer.h"

#include <cfloat>
#include <cstdint>

// The scene's ray casts, sweeps and overlaps. Each runs at once on the
// calling thread against the scene's current poses and must not overlap a
// step (a scene that is simulating answers no hits). What a query asks for is
// said by its query flags; which shapes take part and what they count as is
// said by its filter callback; what it finds goes to its hit callback.

// Query flags.
constexpr uint32_t kPhysicsQueryStatic = 0x1;
constexpr uint32_t kPhysicsQueryDynamic = 0x2;
// The filter callback's PreFilter is asked about every candidate shape.
constexpr uint32_t kPhysicsQueryPreFilter = 0x4;
// The filter callback's PostFilter is asked about every hit found.
constexpr uint32_t kPhysicsQueryPostFilter = 0x8;
// The first hit of any kind ends the query and is held as its block.
constexpr uint32_t kPhysicsQueryAnyHit = 0x10;
// Every hit counts as a touch, whatever the filter answers.
constexpr uint32_t kPhysicsQueryNoBlock = 0x20;

// Hit flags besides position, normal, distance and texture coordinates
// (PhysicsLayer.h): triangle meshes report the triangles they are hit from
// behind as well.
constexpr uint32_t kPhysicsHitMeshBothSides = 0x80;

// What a filter makes of a shape or a hit.
constexpr uint32_t kPhysicsHitNone = 0;
// Collected by the hit callback's touch buffer.
constexpr uint32_t kPhysicsHitTouch = 1;
// Competes for the closest hit; a block ends the ray or sweep there.
constexpr uint32_t kPhysicsHitBlock = 2;

// No triangle: the shape is not a triangle mesh.
constexpr uint32_t kPhysicsNoFaceIndex = 0xFFFFFFFFu;

// One hit of a ray, sweep or overlap. Overlaps fill shape and actor only.
struct PhysicsQueryHit
{
    PhysicsActor* actor = nullptr;
    PhysicsShape* shape = nullptr;
    // The triangle of a triangle-mesh shape, else kPhysicsNoFaceIndex.
    uint32_t faceIndex = kPhysicsNoFaceIndex;
    // The hit fields filled (kPhysicsHitPosition ...).
    uint32_t flags = 0;
    Vector3 position;
    Vector3 normal;
    float distance = FLT_MAX;
    // The barycentric coordinates of a ray hit on a triangle; 0 elsewhere.
    float u = 0.0f;
    float v = 0.0f;
};

struct PhysicsQueryFilterData
{
    // Handed to the filter callback with every shape.
    PhysicsFilterData data;
    uint32_t flags = kPhysicsQueryStatic | kPhysicsQueryDynamic;
};

class PhysicsQueryFilterCallback
{
public:
    // kPhysicsHitNone drops the shape; hitFlags may be narrowed for it.
    virtual uint32_t PreFilter(const PhysicsFilterData& filterData, const PhysicsShape* shape,
                               const PhysicsActor* actor, uint32_t& hitFlags) = 0;
    // kPhysicsHitNone drops the hit.
    virtual uint32_t PostFilter(const PhysicsFilterData& filterData, const PhysicsQueryHit& hit) = 0;

protected:
    ~PhysicsQueryFilterCallback() = default;
};

// Where a query's hits go: the closest block, and touches into a buffer that
// is handed over whenever it is full and once more at the end with the rest.
class PhysicsHitCallback
{
public:
    PhysicsHitCallback(PhysicsQueryHit* touchBuffer, uint32_t touchCapacity)
        : touches(touchBuffer), maxTouches(touchBuffer ? touchCapacity : 0)
    {
    }
    virtual ~PhysicsHitCallback() = default;
    // False ends the query; the touches are then dropped from the buffer.
    virtual bool ProcessTouches(const PhysicsQueryHit* buffer, uint32_t count)
    {
        (void)buffer;
        (void)count;
        return false;
    }
    // Once, after the last hand-over.
    virtual void FinalizeQuery() {}
    bool HasAnyHits() const { return hasBlock || touchCount > 0; }

    PhysicsQueryHit block;
    bool hasBlock = false;
    PhysicsQueryHit* touches;
    uint32_t maxTouches;
    // The touches in the buffer now (after the end: those of the last batch).
    uint32_t touchCount = 0;
};

// A shape to sweep or test for overlap. A capsule lies along the X axis of
// its pose, halfHeight being half its cylinder's length.
struct PhysicsQueryGeometry
{
    PhysicsGeometryType type = PhysicsGeometryType::Sphere;
    Vector3 halfExtents;
    float radius = 0.0f;
    float halfHeight = 0.0f;

    static PhysicsQueryGeometry Sphere(float radius)
    {
        PhysicsQueryGeometry g;
        g.radius = radius;
        return g;
    }
    static PhysicsQueryGeometry Box(const Vector3& halfExtents)
    {
        PhysicsQueryGeometry g;
        g.type = PhysicsGeometryType::Box;
        g.halfExtents = halfExtents;
        return g;
    }
    static PhysicsQueryGeometry Capsule(float radius, float halfHeight)
    {
        PhysicsQueryGeometry g;
        g.type = PhysicsGeometryType::Capsule;
        g.radius = radius;
        g.halfHeight = halfHeight;
        return g;
    }
};

// A distance beyond the scene's bounds (an infinite one included) is cut to
// them. Each answers whether the callback holds a block or touches.
bool PhysicsRaycast(PhysicsScene& scene, const Vector3& origin, const Vector3& unitDirection, float distance,
                    PhysicsHitCallback& hits, uint32_t hitFlags, const PhysicsQueryFilterData& filter,
                    PhysicsQueryFilterCallback* filterCallback);
// A sweep that starts in contact with a shape (or inside it) hits that shape
// at distance 0, with the normal against the sweep's direction.
bool PhysicsSweep(PhysicsScene& scene, const PhysicsQueryGeometry& geometry, const PhysicsPose& pose,
                  const Vector3& unitDirection, float distance, PhysicsHitCallback& hits, uint32_t hitFlags,
                  const PhysicsQueryFilterData& filter, PhysicsQueryFilterCallback* filterCallback);
// Shapes that touch or cut into the geometry; hits at distance 0.
bool PhysicsOverlap(PhysicsScene& scene, const PhysicsQueryGeometry& geometry, const PhysicsPose& pose,
                    PhysicsHitCallback& hits, const PhysicsQueryFilterData& filter,
                    PhysicsQueryFilterCallback* filterCallback);

// ---- the rigid-body extension ----
// Sweeps every sphere, box and capsule shape of the actor (in its scene) from
// where it stands. The closest hit of all, with the index of the actor's shape
// that made it; false without hits.
bool PhysicsSweepActorSingle(PhysicsActor& actor, const Vector3& unitDirection, float distance, uint32_t hitFlags,
                             PhysicsQueryHit& outHit, uint32_t& outShapeIndex, const PhysicsQueryFilterData& filter,
                             PhysicsQueryFilterCallback* filterCallback);
// Every hit as touches into hits (capacity entries) with the index of the
// sweeping shape in shapeIndices; the count written. overflow tells that
// hits were lost for want of room.
uint32_t PhysicsSweepActorMultiple(PhysicsActor& actor, const Vector3& unitDirection, float distance,
                                   uint32_t hitFlags, PhysicsQueryHit* hits, uint32_t* shapeIndices,
                                   uint32_t capacity, bool& overflow, const PhysicsQueryFilterData& filter,
                                   PhysicsQueryFilterCallback* filterCallback);

// ---- repeated sweeps of one mover ----
// A shape met by the sweeps of one move, with its world bounds.
struct PhysicsSweepCandidate
{
    PhysicsShape* shape = nullptr;
    Vector3 low;
    Vector3 high;
};
// The query shapes whose bounds meet [low, high] and that pass the filter
// (kinds and pre-filter, once each); answers the count written (at most capacity).
uint32_t PhysicsGatherSweepCandidates(PhysicsScene& scene, const Vector3& low, const Vector3& high,
                                      const PhysicsQueryFilterData& filter, PhysicsQueryFilterCallback* filterCallback,
                                      PhysicsSweepCandidate* out, uint32_t capacity);
// The closest hit of a sweep against those shapes only; false without one.
// A cast that starts inside a shape meets it at distance 0, unless such hits
// are skipped.
bool PhysicsSweepCandidates(const PhysicsSweepCandidate* candidates, uint32_t count,
                            const PhysicsQueryGeometry& geometry, const PhysicsPose& pose,
                            const Vector3& unitDirection, float distance, bool skipStartingOverlaps,
                            PhysicsQueryHit& outHit);

// ---- single-pair sweeps ----
// Hit flag: a sweep that starts touching or inside the shape reports distance
// 0 with the shape's closest point as position and the normal pointing out of
// the shape towards the geometry.
constexpr uint32_t kPhysicsHitInitialOverlap = 0x200;
// The geometry at pose moved along unitDirection for distance against one
// shape at shapePose, outside any scene. Without kPhysicsHitInitialOverlap a
// start inside the shape is still a hit at distance 0, with the normal against
// the sweep's direction. False when the geometry misses or cannot be swept
// (triangle meshes and height fields meet moving sweeps only).
bool PhysicsSweepAgainstShape(const PhysicsQueryGeometry& geometry, const PhysicsPose& pose,
                              const Vector3& unitDirection, float distance, const PhysicsShape& shape,
                              const PhysicsPose& shapePose, uint32_t hitFlags, PhysicsQueryHit& outHit);
