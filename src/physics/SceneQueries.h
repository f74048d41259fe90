#pragma once

#include "app/PhysicsQueryRecords.h"
#include "core/memory/DynamicArray.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "platform/physics/PhysicsQueries.h"

#include <cstdint>

class Collider;
class Mesh;

static_assert(sizeof(QueryHit) == 48, "the managed hit type has this layout");

enum class QueryTriggerMode : int32_t
{
    FromSettings = 0,
    Exclude = 1,
    Include = 2,
};

// Query flags of the queries: static and dynamic shapes with the pre-filter;
// rays, single shape casts and body sweeps add the post-filter, the yes/no
// queries any-hit (and no-block for overlaps).
constexpr uint32_t kSceneQueryFlags = kPhysicsQueryStatic | kPhysicsQueryDynamic | kPhysicsQueryPreFilter;
constexpr uint32_t kSceneQueryFlagsPostFiltered = kSceneQueryFlags | kPhysicsQueryPostFilter;
// Position, normal, distance and texture coordinates; with the back-face
// setting, mesh triangles from both sides.
constexpr uint32_t kSceneQueryHitFlags = kPhysicsHitPosition | kPhysicsHitNormal | kPhysicsHitDistance | kPhysicsHitUv;
constexpr uint32_t kSceneQueryHitFlagsBothSides = kSceneQueryHitFlags | kPhysicsHitMeshBothSides;

// Room of every query buffer.
constexpr uint32_t kSceneQueryBufferSize = 128;
// The largest sphere radius an overlap uses.
constexpr float kQuerySphereRadiusBound = 1.0e6f;
// Below this |d| + d.x the capsule pose is the half turn about Z.
constexpr float kCapsuleRotationTolerance = 1.0e-6f;
// The script entry points refuse directions not longer than this.
constexpr float kScriptQueryDirectionEpsilon = 1.0e-5f;

// Outside 0..2: as FromSettings.
bool ResolveQueryTriggers(QueryTriggerMode mode, bool queriesReportTriggers);

// The pose a capsule query sweeps or tests: the midpoint, with the rotation
// that turns the capsule's axis (+X) onto point1 - point0.
PhysicsPose MakeCapsuleQueryPose(const Vector3& point0, const Vector3& point1);

// The filter of every query: the pre-filter drops the ignored actor's shapes,
// triggers unless reported, shapes of bodies with collisions off, shapes
// outside the layer mask and pairs that ignore each other; the post-filter
// drops hits at distance 0 or less.
class QueryFilter : public PhysicsQueryFilterCallback
{
public:
    QueryFilter(int32_t kind, PhysicsActor* ignored, uint32_t mask, bool triggers)
        : hitKind(kind), ignoredActor(ignored), layerMask(mask), reportTriggers(triggers)
    {
    }
    uint32_t PreFilter(const PhysicsFilterData& filterData, const PhysicsShape* shape, const PhysicsActor* actor,
                       uint32_t& hitFlags) override;
    uint32_t PostFilter(const PhysicsFilterData& filterData, const PhysicsQueryHit& hit) override;

    int32_t hitKind;
    PhysicsActor* ignoredActor;
    uint32_t layerMask;
    bool reportTriggers;
};

class OverlapCallback
{
public:
    virtual void OnCollider(Collider* collider) = 0;

protected:
    ~OverlapCallback() = default;
};

// Hands every shape that passes the pre-filter to the callback and keeps none.
class CallbackQueryFilter final : public QueryFilter
{
public:
    CallbackQueryFilter(uint32_t mask, bool triggers, OverlapCallback& callback)
        : QueryFilter(kPhysicsHitTouch, nullptr, mask, triggers), overlapCallback(&callback)
    {
    }
    uint32_t PostFilter(const PhysicsFilterData& filterData, const PhysicsQueryHit& hit) override;

    OverlapCallback* overlapCallback;
};

// The manager's preallocated query arrays: touch buffers of the three hit
// kinds and the two result lists. A returned list is valid until the next
// query that fills it. Main thread only, not reentrant.
struct SceneQueryBuffers
{
    SceneQueryBuffers();

    DynamicArray<PhysicsQueryHit> sweepHits;
    DynamicArray<PhysicsQueryHit> rayHits;
    DynamicArray<PhysicsQueryHit> overlapHits;
    DynamicArray<Collider*> colliders;
    DynamicArray<QueryHit> hits;
};

// The source mesh's triangle for the layer's triangle of a hit on a triangle
// mesh shape: cooking leaves out triangles that repeat a vertex, and the
// mesh's remap gives the kept ones back their own indices.
uint32_t SourceTriangleIndex(const PhysicsShape& shape, uint32_t faceIndex);

// Fills point, normal, distance, faceIndex and collider; the ray form copies
// the barycentric coordinates as well.
void ConvertQueryHit(const PhysicsQueryHit& from, QueryHit& to);
void ConvertRaycastHit(const PhysicsQueryHit& from, QueryHit& to);

// The texture coordinate at a hit: interpolated from the mesh of a mesh
// collider, from the position on a terrain collider, (0, 0) otherwise.
Vector2 GetQueryHitTextureCoord(const Collider* collider, const Vector2& barycentric, const Vector3& point,
                                int32_t faceIndex, int32_t uvSet);
// The mesh part of the above: the UV set (1 falls back to 0 when the mesh
// lacks it) at the triangle's barycentric point; (0, 0) without one.
Vector2 InterpolateMeshTextureCoord(const Mesh& mesh, int32_t faceIndex, const Vector2& barycentric, int32_t uvSet);
