/*
 * Answers ray, sweep and overlap questions against the physics scene and turns the engine's hits
 * into the program's own records. A query builds a filter from the mask and trigger mode, runs the
 * engine call with a hit callback, and converts what was accepted. The filter's hit kind sets the
 * shape of the answer: blocking hits yield one nearest or any result, touching hits yield them all
 * through a collector. List results live in the manager's shared buffers, so a returned reference
 * holds its contents only until the next query that fills the same list. With no scene, a query
 * reports nothing.
 */
#include "physics/SceneQueries.h"

#include "gfx/mesh/Mesh.h"
#include "object/Entity.h"
#include "physics/Collider.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/TerrainColliderSeam.h"
#include "scene/transform/Transform.h"

#include <cfloat>
#include <cmath>

// A query's own Exclude or Include wins over the manager's setting. Any other mode value, not just
// one named for it, falls back to queriesReportTriggers.
bool ResolveQueryTriggers(QueryTriggerMode mode, bool queriesReportTriggers)
{
    switch (mode)
    {
    case QueryTriggerMode::Exclude:
        return false;
    case QueryTriggerMode::Include:
        return true;
    default:
        return queriesReportTriggers;
    }
}

// The engine's capsule lies along its own X axis, so the pose is the midpoint of the two points
// plus the shortest turn from +X to the direction point0 to point1.
PhysicsPose MakeCapsuleQueryPose(const Vector3& point0, const Vector3& point1)
{
    PhysicsPose pose;
    pose.p = (point0 + point1) * 0.5f;
    const Vector3 d = point1 - point0;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The unnormalised shortest-arc quaternion is the cross product of +X and d, which is (0,
    // -d.z, d.y), with |d| + d.x as w. For d = (0, 2, 0) this gives (0, 0, 2, 2), which normalises
    // to about (0, 0, 0.707, 0.707), a quarter turn about Z that carries X onto Y.
    const float w = length + d.x;
    // When d points along -X, w and the cross product both vanish and leave no axis to normalise,
    // so a half turn about Z is used. Two equal points also give w = 0 and land here; their
    // capsule is a sphere, so its rotation makes no difference.
    if (w < kCapsuleRotationTolerance)
    {
        pose.q = Quaternion(0.0f, 0.0f, 1.0f, 0.0f);
        return pose;
    }
    Quaternion q(0.0f, -d.z, d.y, w);
    const float norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (norm != 0.0f)
        q = Quaternion(q.x / norm, q.y / norm, q.z / norm, q.w / norm);
    pose.q = q;
    return pose;
}

// Runs before the exact geometry test and refuses candidates from the cheapest check to the
// dearest. What survives gets the query's hit kind, which tells the engine whether to stop at the
// shape or to go on collecting past it.
uint32_t QueryFilter::PreFilter(const PhysicsFilterData& filterData, const PhysicsShape* shape,
                                const PhysicsActor* actor, uint32_t& hitFlags)
{
    (void)hitFlags;
    // A body being swept is passed as ignoredActor so that it can't hit its own shapes. The scene
    // queries pass null here.
    if (actor == ignoredActor)
        return kPhysicsHitNone;
    if ((shape->GetFlags() & kPhysicsShapeTrigger) && !reportTriggers)
        return kPhysicsHitNone;
    // An actor with no userData has no body to ask, so it passes this check and goes on to the
    // layer test.
    if (const auto* body = static_cast<const PhysicsBody*>(actor->userData); body && !body->GetCollisionsOn())
        return kPhysicsHitNone;
    const PhysicsFilterData shapeData = shape->GetQueryFilterData();
    // The layer is held in the low byte of word0. The modulo keeps the shift below 32, the width
    // of the mask, where a larger shift would be undefined: a byte of 37 tests bit 5.
    const uint32_t layer = (shapeData.word0 & 0xFFu) % 32u;
    if (!((layerMask >> layer) & 1u))
        return kPhysicsHitNone;
    // A non-zero word1 is read as the address of a Collider, so whoever fills it must store a live
    // collider or zero. The pair check runs only when both sides supply one.
    if (filterData.word1 && shapeData.word1)
    {
        const auto* ours = reinterpret_cast<const Collider*>(filterData.word1);
        const auto* theirs = reinterpret_cast<const Collider*>(shapeData.word1);
        // An ignored pair may be recorded on either collider, so both are asked.
        if (ours->IsIgnoring(theirs) || theirs->IsIgnoring(ours))
            return kPhysicsHitNone;
    }
    return uint32_t(hitKind);
}

// Refuses hits at distance zero or below, which is how a shape already touching the start of a
// cast shows up. Written as a greater-than test, it refuses a NaN distance as well.
uint32_t QueryFilter::PostFilter(const PhysicsFilterData& filterData, const PhysicsQueryHit& hit)
{
    (void)filterData;
    return hit.distance > 0.0f ? uint32_t(hitKind) : kPhysicsHitNone;
}

// Uses the filter stage itself as the delivery route: the collider goes to the callback, then the
// hit is refused so that none is stored. The callback receives null for a hit without a shape.
uint32_t CallbackQueryFilter::PostFilter(const PhysicsFilterData& filterData, const PhysicsQueryHit& hit)
{
    (void)filterData;
    overlapCallback->OnCollider(hit.shape ? static_cast<Collider*>(hit.shape->userData) : nullptr);
    return kPhysicsHitNone;
}

SceneQueryBuffers::SceneQueryBuffers()
    : sweepHits(kPhysicsCategory), rayHits(kPhysicsCategory), overlapHits(kPhysicsCategory),
      colliders(kPhysicsCategory), hits(kPhysicsCategory)
{
    // The three raw hit arrays are given their full size, because the engine writes straight into
    // their storage and is told this same count. The two result lists are only reserved: they
    // start empty and can grow past this number.
    sweepHits.ResizeInitialized(kSceneQueryBufferSize);
    rayHits.ResizeInitialized(kSceneQueryBufferSize);
    overlapHits.ResizeInitialized(kSceneQueryBufferSize);
    colliders.Reserve(kSceneQueryBufferSize);
    hits.Reserve(kSceneQueryBufferSize);
}

// Translates a triangle number of the engine's mesh into that of the source mesh, since the two
// can be ordered differently. With a remap of {2, 0, 1}, face 0 becomes 2, while face 5 is out of
// range and becomes kPhysicsNoFaceIndex.
uint32_t SourceTriangleIndex(const PhysicsShape& shape, uint32_t faceIndex)
{
    PhysicsMesh* mesh = nullptr;
    Vector3 scale;
    if (faceIndex == kPhysicsNoFaceIndex || !shape.GetMeshGeometry(mesh, scale) || !mesh ||
        mesh->GetGeometryType() != PhysicsGeometryType::TriangleMesh)
        return faceIndex;
    const uint32_t* remap = mesh->GetTrianglesRemap();
    // Without a remap table the index is returned as it came.
    if (!remap)
        return faceIndex;
    return faceIndex < mesh->GetTriangleCount() ? remap[faceIndex] : kPhysicsNoFaceIndex;
}

// Fills the fields that rays and sweeps share. It leaves the barycentric pair alone, so a caller
// must set it, as ConvertRaycastHit and ConvertCastHit do.
void ConvertQueryHit(const PhysicsQueryHit& from, QueryHit& to)
{
    to.collider = from.shape ? static_cast<Collider*>(from.shape->userData) : nullptr;
    to.point = from.position;
    to.normal = from.normal;
    to.distance = from.distance;
    // Only triangle meshes report a face; a hit on any other geometry, or one without a shape,
    // ends up with -1.
    uint32_t face = kPhysicsNoFaceIndex;
    if (from.shape && from.shape->GetGeometryType() == PhysicsGeometryType::TriangleMesh)
        face = SourceTriangleIndex(*from.shape, from.faceIndex);
    to.faceIndex = face != kPhysicsNoFaceIndex ? int32_t(face) : -1;
}

void ConvertRaycastHit(const PhysicsQueryHit& from, QueryHit& to)
{
    ConvertQueryHit(from, to);
    to.barycentricU = from.u;
    to.barycentricV = from.v;
}

// Blends the three corners' texture coordinates by the hit's barycentrics. A missing triangle,
// channel or vertex yields (0, 0), which can't be told apart from a real coordinate of zero.
Vector2 InterpolateMeshTextureCoord(const Mesh& mesh, int32_t faceIndex, const Vector2& barycentric, int32_t uvSet)
{
    uint32_t corners[3];
    if (faceIndex < 0 || !mesh.GetTriangle(uint32_t(faceIndex), corners))
        return Vector2(0.0f, 0.0f);
    // Only set 1 selects the second channel; every other value reads channel 0. A mesh without the
    // second channel falls back to channel 0 too.
    StridedPointer channel = {nullptr, 0};
    if (uvSet == 1)
        channel = mesh.GetTexCoordBegin(1);
    if (!channel.pointer)
        channel = mesh.GetTexCoordBegin(0);
    if (!channel.pointer || channel.stride == 0)
        return Vector2(0.0f, 0.0f);
    // The triangle's indices are checked against the vertex count because the reads below are raw
    // pointer arithmetic with no bounds of their own.
    const uint32_t count = mesh.GetVertexCount();
    if (corners[0] >= count || corners[1] >= count || corners[2] >= count)
        return Vector2(0.0f, 0.0f);
    // Steps by the channel's stride and reads two consecutive floats, so the channel must store
    // its coordinates as floats.
    auto uv = [&](uint32_t vertex) {
        const auto* values = reinterpret_cast<const float*>(channel.pointer + size_t(vertex) * channel.stride);
        return Vector2(values[0], values[1]);
    };
    const float u = barycentric.x;
    const float v = barycentric.y;
    // u and v weight the second and third corners, and the first takes the remainder. With u =
    // 0.25 and v = 0.5 the weights are 0.25, 0.25 and 0.5.
    return uv(corners[0]) * (1.0f - u - v) + uv(corners[1]) * u + uv(corners[2]) * v;
}

// Mesh colliders interpolate from the hit triangle, terrain is mapped from the hit position, and
// anything else gives (0, 0). The face index and barycentrics must come from the same ray hit,
// since sweeps report zero barycentrics.
Vector2 GetQueryHitTextureCoord(const Collider* collider, const Vector2& barycentric, const Vector3& point,
                                int32_t faceIndex, int32_t uvSet)
{
    if (!collider)
        return Vector2(0.0f, 0.0f);
    if (collider->IsDerivedFrom(MeshCollider::GetClassTypeInfo()))
    {
        const Mesh* mesh = static_cast<const MeshCollider*>(collider)->ResolveMesh();
        return mesh ? InterpolateMeshTextureCoord(*mesh, faceIndex, barycentric, uvSet) : Vector2(0.0f, 0.0f);
    }
    float scaleX = 0.0f;
    float scaleZ = 0.0f;
    // On terrain the coordinate is the horizontal offset from the transform's position times a
    // scale; the transform's rotation plays no part. With the origin at x = 100, a hit at x = 350
    // and scaleX = 0.002, the first coordinate is 0.5.
    if (GetTerrainColliderScale(*collider, scaleX, scaleZ))
    {
        const Transform* transform = collider->GetTransformComponent();
        const Vector3 origin = transform ? transform->GetWorldPosition() : Vector3::Zero;
        return Vector2((point.x - origin.x) * scaleX, (point.z - origin.z) * scaleZ);
    }
    return Vector2(0.0f, 0.0f);
}

// ---- the manager's queries ---------------------------------------------------------------------------

namespace
{

// A shape's userData is taken to be its Collider. A hit without a shape gives null, so results
// built from this can contain null entries.
Collider* ColliderOf(const PhysicsQueryHit& hit)
{
    return hit.shape ? static_cast<Collider*>(hit.shape->userData) : nullptr;
}

// Lets an overlap return more colliders than the raw hit array holds: each batch of touches is
// appended to the shared list, and returning true asks for more. Nothing removes duplicates, so a
// collider reported twice is listed twice.
class ColliderListCollector final : public PhysicsHitCallback
{
public:
    ColliderListCollector(SceneQueryBuffers& buffers)
        : PhysicsHitCallback(buffers.overlapHits.data(), kSceneQueryBufferSize), m_List(buffers.colliders)
    {
    }
    bool ProcessTouches(const PhysicsQueryHit* buffer, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            m_List.PushBack(ColliderOf(buffer[i]));
        return true;
    }

private:
    DynamicArray<Collider*>& m_List;
};

// Writes into the caller's array and stops the query once there is no room left. The array must
// hold at least capacity entries, and only the first written of them are set.
class ColliderArrayCollector final : public PhysicsHitCallback
{
public:
    ColliderArrayCollector(SceneQueryBuffers& buffers, Collider** out, int32_t room)
        : PhysicsHitCallback(buffers.overlapHits.data(), kSceneQueryBufferSize), items(out), capacity(room)
    {
    }
    bool ProcessTouches(const PhysicsQueryHit* buffer, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            // The test comes before the write, so a full array ends the query only when a further
            // hit arrives. With room for 2 and 3 touches, two are stored, the third returns false,
            // and written stays 2.
            if (written >= capacity)
                return false;
            items[written++] = ColliderOf(buffer[i]);
        }
        return true;
    }
    Collider** items;
    int32_t capacity;
    int32_t written = 0;
};

// Both kinds of cast use the same engine hit record, but only a ray's barycentrics are passed on,
// so the conversion has to know which kind made the hit.
enum class CastKind
{
    Ray,
    Sweep,
};

void ConvertCastHit(CastKind kind, const PhysicsQueryHit& from, QueryHit& to)
{
    if (kind == CastKind::Ray)
    {
        ConvertRaycastHit(from, to);
        return;
    }
    ConvertQueryHit(from, to);
    // These are cleared explicitly because the target may be an element of the caller's array that
    // still holds older values.
    to.barycentricU = 0.0f;
    to.barycentricV = 0.0f;
    // A sweep that starts in contact has no travelled contact point to report, so its point is set
    // to zero instead of passing on the engine's position. The collider and normal are still
    // filled in.
    if (!(to.distance > 0.0f))
        to.point = Vector3::Zero;
}

// Converts each batch as it arrives and appends it to the shared list, so the raw array can be
// reused for the next batch and the list isn't limited to its size.
class HitListCollector final : public PhysicsHitCallback
{
public:
    HitListCollector(CastKind kind, DynamicArray<PhysicsQueryHit>& touches, DynamicArray<QueryHit>& list)
        : PhysicsHitCallback(touches.data(), kSceneQueryBufferSize), m_Kind(kind), m_List(list)
    {
    }
    bool ProcessTouches(const PhysicsQueryHit* buffer, uint32_t count) override
    {
        // PushBack hands back the new element, which is converted in place.
        for (uint32_t i = 0; i < count; ++i)
            ConvertCastHit(m_Kind, buffer[i], m_List.PushBack(QueryHit()));
        return true;
    }

private:
    CastKind m_Kind;
    DynamicArray<QueryHit>& m_List;
};

// The counterpart of ColliderArrayCollector for casts, with the same rule: it never writes past
// capacity, and it ends the query when a hit finds no room.
class HitArrayCollector final : public PhysicsHitCallback
{
public:
    HitArrayCollector(CastKind kind, DynamicArray<PhysicsQueryHit>& touches, QueryHit* out, int32_t room)
        : PhysicsHitCallback(touches.data(), kSceneQueryBufferSize), items(out), capacity(room), m_Kind(kind)
    {
    }
    bool ProcessTouches(const PhysicsQueryHit* buffer, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (written >= capacity)
                return false;
            ConvertCastHit(m_Kind, buffer[i], items[written++]);
        }
        return true;
    }
    QueryHit* items;
    int32_t capacity;
    int32_t written = 0;

private:
    CastKind m_Kind;
};

// Callers may pass infinity for an unlimited cast; the engine is given the largest finite float
// instead. Other values, negative ones included, pass through unchanged.
float FiniteDistance(float distance)
{
    return distance == INFINITY ? FLT_MAX : distance;
}

PhysicsQueryFilterData FilterData(uint32_t flags)
{
    PhysicsQueryFilterData data;
    data.flags = flags;
    return data;
}

// The two points are the centres of the end caps, so the half height covers only the part between
// them. Points 2 apart with radius 0.5 give a half height of 1 and a capsule 3 long overall. It
// pairs with MakeCapsuleQueryPose, which must be given the same points.
PhysicsQueryGeometry CapsuleGeometry(const Vector3& point0, const Vector3& point1, float radius)
{
    const Vector3 d = point1 - point0;
    return PhysicsQueryGeometry::Capsule(radius, 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
}

PhysicsPose BoxPose(const Vector3& centre, const Quaternion& orientation)
{
    PhysicsPose pose;
    pose.q = orientation;
    pose.p = centre;
    return pose;
}

PhysicsPose SpherePose(const Vector3& centre)
{
    PhysicsPose pose;
    pose.q = Quaternion::Identity();
    pose.p = centre;
    return pose;
}

// Limits the radius from above only; smaller values, zero and negatives included, pass through.
float BoundSphereRadius(float radius)
{
    return radius > kQuerySphereRadiusBound ? kQuerySphereRadiusBound : radius;
}

} // namespace

// The settings every query reads.
#define GANNET_QUERY_SETUP(kind, actor)                                                                           \
    PhysicsScene* scene = GetSdkScene();                                                                          \
    QueryFilter filter((kind), (actor), mask, ResolveQueryTriggers(trigger, queriesReportTriggers));               \
    const uint32_t hitFlags = queriesReportBackFaces ? kSceneQueryHitFlagsBothSides : kSceneQueryHitFlags

bool PhysicsManager::RaycastAny(const Vector3& origin, const Vector3& direction, float maxDistance, uint32_t mask,
                                QueryTriggerMode trigger)
{
    // The macro takes mask and trigger by name from the enclosing method and declares scene,
    // filter and hitFlags, so each method that uses it needs parameters with those names. A method
    // with no use for one of the locals casts it to void.
    GANNET_QUERY_SETUP(kPhysicsHitBlock, nullptr);
    (void)hitFlags;
    if (!scene)
        return false;
    // A callback without a touch buffer can keep only the blocking hit, which is all a yes-or-no
    // answer needs. For the same reason no hit details are requested, and the any-hit flag lets
    // the engine stop at the first hit it accepts.
    PhysicsHitCallback single(nullptr, 0);
    PhysicsRaycast(*scene, origin, direction, FiniteDistance(maxDistance), single, 0,
                   FilterData(kSceneQueryFlagsPostFiltered | kPhysicsQueryAnyHit), &filter);
    return single.hasBlock;
}

bool PhysicsManager::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, QueryHit& outHit,
                             uint32_t mask, QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitBlock, nullptr);
    if (!scene)
        return false;
    PhysicsHitCallback single(nullptr, 0);
    PhysicsRaycast(*scene, origin, direction, FiniteDistance(maxDistance), single, hitFlags,
                   FilterData(kSceneQueryFlagsPostFiltered), &filter);
    // outHit is written only on success, so on false the caller's record keeps its former
    // contents.
    if (!single.hasBlock || !single.block.shape)
        return false;
    ConvertRaycastHit(single.block, outHit);
    return true;
}

const DynamicArray<QueryHit>& PhysicsManager::RaycastMulti(const Vector3& origin, const Vector3& direction,
                                                           float maxDistance, uint32_t mask, QueryTriggerMode trigger)
{
    // Hits are marked as touches because a blocking hit would cut off those behind it.
    GANNET_QUERY_SETUP(kPhysicsHitTouch, nullptr);
    // The list is emptied before the scene check, so that a query without a scene doesn't hand
    // back the previous query's hits.
    sceneQueries.hits.ResizeUninitialized(0);
    if (!scene)
        return sceneQueries.hits;
    HitListCollector collector(CastKind::Ray, sceneQueries.rayHits, sceneQueries.hits);
    PhysicsRaycast(*scene, origin, direction, FiniteDistance(maxDistance), collector, hitFlags,
                   FilterData(kSceneQueryFlagsPostFiltered), &filter);
    return sceneQueries.hits;
}

// Returns how many entries were written, at most capacity. A result equal to capacity may mean
// that further hits were left out, and nothing here sorts the entries by distance.
int32_t PhysicsManager::RaycastIntoArray(const Vector3& origin, const Vector3& direction, QueryHit* hits,
                                         int32_t capacity, float maxDistance, uint32_t mask, QueryTriggerMode trigger)
{
    if (capacity <= 0 || !hits)
        return 0;
    GANNET_QUERY_SETUP(kPhysicsHitTouch, nullptr);
    if (!scene)
        return 0;
    HitArrayCollector collector(CastKind::Ray, sceneQueries.rayHits, hits, capacity);
    PhysicsRaycast(*scene, origin, direction, FiniteDistance(maxDistance), collector, hitFlags,
                   FilterData(kSceneQueryFlagsPostFiltered), &filter);
    return collector.written;
}

namespace
{

// The sweeps of every query shape: the nearest blocking hit, every hit into
// the shared list, or into the caller's array.
bool SweepClosest(PhysicsScene* scene, const PhysicsQueryGeometry& geometry, const PhysicsPose& pose,
                  const Vector3& direction, float maxDistance, uint32_t hitFlags, QueryFilter& filter,
                  QueryHit& outHit)
{
    if (!scene)
        return false;
    PhysicsHitCallback single(nullptr, 0);
    PhysicsSweep(*scene, geometry, pose, direction, maxDistance, single, hitFlags,
                 FilterData(kSceneQueryFlagsPostFiltered), &filter);
    if (!single.hasBlock || !single.block.shape)
        return false;
    ConvertCastHit(CastKind::Sweep, single.block, outHit);
    return true;
}

// Passes kSceneQueryFlags where SweepClosest passes the post-filtered flags, so shapes touching at
// the start can reach the list; ConvertCastHit gives those a zero point.
const DynamicArray<QueryHit>& SweepIntoList(PhysicsScene* scene, SceneQueryBuffers& buffers,
                                            const PhysicsQueryGeometry& geometry, const PhysicsPose& pose,
                                            const Vector3& direction, float maxDistance, uint32_t hitFlags,
                                            QueryFilter& filter)
{
    buffers.hits.ResizeUninitialized(0);
    if (!scene)
        return buffers.hits;
    HitListCollector collector(CastKind::Sweep, buffers.sweepHits, buffers.hits);
    PhysicsSweep(*scene, geometry, pose, direction, maxDistance, collector, hitFlags, FilterData(kSceneQueryFlags),
                 &filter);
    return buffers.hits;
}

// The caller has refused an empty array before the query's set-up.
int32_t SweepIntoArray(PhysicsScene* scene, SceneQueryBuffers& buffers, const PhysicsQueryGeometry& geometry,
                       const PhysicsPose& pose, const Vector3& direction, float maxDistance, uint32_t hitFlags,
                       QueryFilter& filter, QueryHit* hits, int32_t capacity)
{
    if (!scene)
        return 0;
    // The raw touches go to the shared sweepHits array and only converted hits to the caller's, so
    // the caller's array may be smaller than a batch.
    HitArrayCollector collector(CastKind::Sweep, buffers.sweepHits, hits, capacity);
    PhysicsSweep(*scene, geometry, pose, direction, maxDistance, collector, hitFlags, FilterData(kSceneQueryFlags),
                 &filter);
    return collector.written;
}

} // namespace

bool PhysicsManager::CapsuleCast(const Vector3& point0, const Vector3& point1, float radius, const Vector3& direction,
                                 float maxDistance, QueryHit& outHit, uint32_t mask, QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitBlock, nullptr);
    return SweepClosest(scene, CapsuleGeometry(point0, point1, radius), MakeCapsuleQueryPose(point0, point1),
                        direction, maxDistance, hitFlags, filter, outHit);
}

const DynamicArray<QueryHit>& PhysicsManager::CapsuleCastMulti(const Vector3& point0, const Vector3& point1,
                                                               float radius, const Vector3& direction,
                                                               float maxDistance, uint32_t mask,
                                                               QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitTouch, nullptr);
    return SweepIntoList(scene, sceneQueries, CapsuleGeometry(point0, point1, radius),
                         MakeCapsuleQueryPose(point0, point1), direction, maxDistance, hitFlags, filter);
}

// The refusal of an empty or null array has to stay here, as SweepIntoArray doesn't repeat it. The
// same holds for BoxCastIntoArray.
int32_t PhysicsManager::CapsuleCastIntoArray(const Vector3& point0, const Vector3& point1, float radius,
                                             const Vector3& direction, QueryHit* hits, int32_t capacity,
                                             float maxDistance, uint32_t mask, QueryTriggerMode trigger)
{
    if (capacity <= 0 || !hits)
        return 0;
    GANNET_QUERY_SETUP(kPhysicsHitTouch, nullptr);
    return SweepIntoArray(scene, sceneQueries, CapsuleGeometry(point0, point1, radius),
                          MakeCapsuleQueryPose(point0, point1), direction, maxDistance, hitFlags, filter, hits,
                          capacity);
}

bool PhysicsManager::BoxCast(const Vector3& centre, const Vector3& halfExtents, const Vector3& direction,
                             const Quaternion& orientation, float maxDistance, QueryHit& outHit, uint32_t mask,
                             QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitBlock, nullptr);
    return SweepClosest(scene, PhysicsQueryGeometry::Box(halfExtents), BoxPose(centre, orientation), direction,
                        maxDistance, hitFlags, filter, outHit);
}

const DynamicArray<QueryHit>& PhysicsManager::BoxCastMulti(const Vector3& centre, const Vector3& halfExtents,
                                                           const Vector3& direction, const Quaternion& orientation,
                                                           float maxDistance, uint32_t mask, QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitTouch, nullptr);
    return SweepIntoList(scene, sceneQueries, PhysicsQueryGeometry::Box(halfExtents), BoxPose(centre, orientation),
                         direction, maxDistance, hitFlags, filter);
}

int32_t PhysicsManager::BoxCastIntoArray(const Vector3& centre, const Vector3& halfExtents, const Vector3& direction,
                                         QueryHit* hits, int32_t capacity, const Quaternion& orientation,
                                         float maxDistance, uint32_t mask, QueryTriggerMode trigger)
{
    if (capacity <= 0 || !hits)
        return 0;
    GANNET_QUERY_SETUP(kPhysicsHitTouch, nullptr);
    return SweepIntoArray(scene, sceneQueries, PhysicsQueryGeometry::Box(halfExtents), BoxPose(centre, orientation),
                          direction, maxDistance, hitFlags, filter, hits, capacity);
}

namespace
{

// Stops at the first accepted shape. The answer comes from HasAnyHits instead of hasBlock because
// the flags include kPhysicsQueryNoBlock, so the find need not be recorded as a blocking hit.
bool AnyOverlap(PhysicsScene* scene, const PhysicsQueryGeometry& geometry, const PhysicsPose& pose,
                QueryFilter& filter)
{
    if (!scene)
        return false;
    PhysicsHitCallback single(nullptr, 0);
    PhysicsOverlap(*scene, geometry, pose, single,
                   FilterData(kSceneQueryFlags | kPhysicsQueryAnyHit | kPhysicsQueryNoBlock), &filter);
    return single.HasAnyHits();
}

} // namespace

bool PhysicsManager::AnySphereOverlap(const Vector3& centre, float radius, uint32_t mask, QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitBlock, nullptr);
    (void)hitFlags;
    return AnyOverlap(scene, PhysicsQueryGeometry::Sphere(BoundSphereRadius(radius)), SpherePose(centre), filter);
}

bool PhysicsManager::AnyCapsuleOverlap(Vector3 point0, Vector3 point1, float radius, uint32_t mask,
                                       QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitBlock, nullptr);
    (void)hitFlags;
    return AnyOverlap(scene, CapsuleGeometry(point0, point1, radius), MakeCapsuleQueryPose(point0, point1), filter);
}

bool PhysicsManager::AnyBoxOverlap(const Vector3& centre, const Vector3& halfExtents, const Quaternion& orientation,
                                   uint32_t mask, QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitBlock, nullptr);
    (void)hitFlags;
    return AnyOverlap(scene, PhysicsQueryGeometry::Box(halfExtents), BoxPose(centre, orientation), filter);
}

namespace
{

// Empties and refills the shared collider list. Every list overlap returns this same list, so a
// caller that needs two results at once must copy the first.
const DynamicArray<Collider*>& OverlapIntoList(PhysicsScene* scene, SceneQueryBuffers& buffers,
                                               const PhysicsQueryGeometry& geometry, const PhysicsPose& pose,
                                               QueryFilter& filter)
{
    buffers.colliders.ResizeUninitialized(0);
    if (!scene)
        return buffers.colliders;
    ColliderListCollector collector(buffers);
    PhysicsOverlap(*scene, geometry, pose, collector, FilterData(kSceneQueryFlags), &filter);
    return buffers.colliders;
}

int32_t OverlapIntoArray(PhysicsScene* scene, SceneQueryBuffers& buffers, const PhysicsQueryGeometry& geometry,
                         const PhysicsPose& pose, Collider** colliders, int32_t capacity, QueryFilter& filter)
{
    // Unlike the sweeps, the overlaps check the caller's array here, so the public methods pass
    // their arguments on untested.
    if (!scene || capacity <= 0 || !colliders)
        return 0;
    ColliderArrayCollector collector(buffers, colliders, capacity);
    PhysicsOverlap(*scene, geometry, pose, collector, FilterData(kSceneQueryFlags), &filter);
    return collector.written;
}

} // namespace

const DynamicArray<Collider*>& PhysicsManager::OverlapSphere(const Vector3& centre, float radius, uint32_t mask,
                                                             QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitTouch, nullptr);
    (void)hitFlags;
    return OverlapIntoList(scene, sceneQueries, PhysicsQueryGeometry::Sphere(BoundSphereRadius(radius)),
                           SpherePose(centre), filter);
}

const DynamicArray<Collider*>& PhysicsManager::OverlapCapsule(const Vector3& point0, const Vector3& point1,
                                                              float radius, uint32_t mask, QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitTouch, nullptr);
    (void)hitFlags;
    return OverlapIntoList(scene, sceneQueries, CapsuleGeometry(point0, point1, radius),
                           MakeCapsuleQueryPose(point0, point1), filter);
}

const DynamicArray<Collider*>& PhysicsManager::OverlapBox(const Vector3& centre, const Vector3& halfExtents,
                                                          const Quaternion& orientation, uint32_t mask,
                                                          QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitTouch, nullptr);
    (void)hitFlags;
    return OverlapIntoList(scene, sceneQueries, PhysicsQueryGeometry::Box(halfExtents), BoxPose(centre, orientation),
                           filter);
}

int32_t PhysicsManager::OverlapSphereIntoArray(const Vector3& centre, float radius, Collider** colliders,
                                               int32_t capacity, uint32_t mask, QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitTouch, nullptr);
    (void)hitFlags;
    return OverlapIntoArray(scene, sceneQueries, PhysicsQueryGeometry::Sphere(BoundSphereRadius(radius)),
                            SpherePose(centre), colliders, capacity, filter);
}

int32_t PhysicsManager::OverlapCapsuleIntoArray(const Vector3& point0, const Vector3& point1, float radius,
                                                Collider** colliders, int32_t capacity, uint32_t mask,
                                                QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitTouch, nullptr);
    (void)hitFlags;
    return OverlapIntoArray(scene, sceneQueries, CapsuleGeometry(point0, point1, radius),
                            MakeCapsuleQueryPose(point0, point1), colliders, capacity, filter);
}

int32_t PhysicsManager::OverlapBoxIntoArray(const Vector3& centre, const Vector3& halfExtents,
                                            const Quaternion& orientation, Collider** colliders, int32_t capacity,
                                            uint32_t mask, QueryTriggerMode trigger)
{
    GANNET_QUERY_SETUP(kPhysicsHitTouch, nullptr);
    (void)hitFlags;
    return OverlapIntoArray(scene, sceneQueries, PhysicsQueryGeometry::Box(halfExtents), BoxPose(centre, orientation),
                            colliders, capacity, filter);
}

// Uses a filter of its own in place of the set-up macro, and reports through the callback while
// the query is still running. It doesn't touch the manager's shared result lists.
bool PhysicsManager::OverlapBoxWithCallback(const Vector3& centre, const Vector3& halfExtents,
                                            const Quaternion& orientation, uint32_t mask, QueryTriggerMode trigger,
                                            OverlapCallback& callback)
{
    PhysicsScene* scene = GetSdkScene();
    if (!scene)
        return false;
    CallbackQueryFilter filter(mask, ResolveQueryTriggers(trigger, queriesReportTriggers), callback);
    // One local slot is enough, because CallbackQueryFilter refuses each hit after reporting it.
    // The post-filtered flags are essential here: without that stage the callback would not be
    // called.
    PhysicsQueryHit touch;
    PhysicsHitCallback touches(&touch, 1);
    return PhysicsOverlap(*scene, PhysicsQueryGeometry::Box(halfExtents), BoxPose(centre, orientation), touches,
                          FilterData(kSceneQueryFlagsPostFiltered), &filter);
}

// Sweeps all of an actor's shapes from where it stands and reports the nearest hit. The call takes
// the actor and no scene, and the actor is also given to the filter so that it ignores itself.
bool PhysicsManager::SweepBody(PhysicsActor* actor, const Vector3& direction, float maxDistance, QueryHit& outHit,
                               uint32_t mask, QueryTriggerMode trigger)
{
    if (!actor)
        return false;
    GANNET_QUERY_SETUP(kPhysicsHitBlock, actor);
    (void)scene;
    PhysicsQueryHit hit;
    uint32_t shapeIndex = 0;
    if (!PhysicsSweepActorSingle(*actor, direction, FiniteDistance(maxDistance), hitFlags, hit, shapeIndex,
                                 FilterData(kSceneQueryFlagsPostFiltered), &filter))
        return false;
    ConvertCastHit(CastKind::Sweep, hit, outHit);
    return true;
}

const DynamicArray<QueryHit>& PhysicsManager::SweepBodyMulti(PhysicsActor* actor, const Vector3& direction,
                                                             float maxDistance, uint32_t mask,
                                                             QueryTriggerMode trigger)
{
    // Emptied first, so a null actor yields an empty list and not the last query's hits.
    sceneQueries.hits.ResizeUninitialized(0);
    if (!actor)
        return sceneQueries.hits;
    GANNET_QUERY_SETUP(kPhysicsHitTouch, actor);
    (void)scene;
    uint32_t shapeIndices[kSceneQueryBufferSize];
    bool overflow = false;
    const uint32_t count = PhysicsSweepActorMultiple(*actor, direction, FiniteDistance(maxDistance), hitFlags,
                                                     sceneQueries.sweepHits.data(), shapeIndices,
                                                     kSceneQueryBufferSize, overflow,
                                                     FilterData(kSceneQueryFlagsPostFiltered), &filter);
    // This path has no collector to take further batches, so the result is capped at
    // kSceneQueryBufferSize hits. The clamp also keeps the loop within sweepHits.
    sceneQueries.hits.ResizeUninitialized(count < kSceneQueryBufferSize ? count : kSceneQueryBufferSize);
    for (uint32_t i = 0; i < sceneQueries.hits.size(); ++i)
    {
        // The resize leaves the elements uninitialised, so each is reset before the conversion
        // fills it.
        sceneQueries.hits[i] = QueryHit();
        ConvertCastHit(CastKind::Sweep, sceneQueries.sweepHits[i], sceneQueries.hits[i]);
    }
    return sceneQueries.hits;
}

#undef GANNET_QUERY_SETUP
