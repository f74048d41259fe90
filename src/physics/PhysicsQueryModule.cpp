#include "physics/PhysicsQueryModule.h"

#include "core/memory/Allocation.h"
#include "math/Ray.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "physics/Collider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace
{

// The pre-filter of the candidate overlap: the query filter decides, and an
// accepted shape goes to the static or the dynamic list; the query itself
// keeps nothing.
class CollectingFilter final : public QueryFilter
{
public:
    CollectingFilter(uint32_t mask, bool triggers, ParticleCandidate* statics, ParticleCandidate* dynamics,
                     int32_t capacity)
        : QueryFilter(kPhysicsHitTouch, nullptr, mask, triggers), m_Statics(statics), m_Dynamics(dynamics),
          m_Capacity(capacity)
    {
    }
    uint32_t PreFilter(const PhysicsFilterData& filterData, const PhysicsShape* shape, const PhysicsActor* actor,
                       uint32_t& hitFlags) override
    {
        if (QueryFilter::PreFilter(filterData, shape, actor, hitFlags) == kPhysicsHitNone)
            return kPhysicsHitNone;
        const ParticleCandidate pair{const_cast<PhysicsActor*>(actor), const_cast<PhysicsShape*>(shape)};
        if (!actor->IsDynamic())
        {
            if (staticCount < m_Capacity)
                m_Statics[staticCount++] = pair;
        }
        else if (dynamicCount < m_Capacity)
            m_Dynamics[dynamicCount++] = pair;
        return kPhysicsHitNone;
    }
    uint32_t PostFilter(const PhysicsFilterData&, const PhysicsQueryHit&) override { return kPhysicsHitNone; }

    int32_t staticCount = 0;
    int32_t dynamicCount = 0;

private:
    ParticleCandidate* m_Statics;
    ParticleCandidate* m_Dynamics;
    int32_t m_Capacity;
};

// Candidate pairs and their bounds, from the per-call category; null blocks
// mean no candidates.
struct CandidateSet
{
    explicit CandidateSet(int32_t capacity)
    {
        if (capacity <= 0)
            return;
        pairs = static_cast<ParticleCandidate*>(
            AllocateTaggedWithFlags(uint32_t(sizeof(ParticleCandidate) * size_t(capacity)), 16, MemoryCategory::Temporary, kAllocateNullOnFailure, __FILE__, __LINE__));
        bounds = static_cast<AABB*>(AllocateTaggedWithFlags(uint32_t(sizeof(AABB) * size_t(capacity)), 16, MemoryCategory::Temporary, kAllocateNullOnFailure, __FILE__, __LINE__));
        if (!pairs || !bounds)
            return;
        room = capacity;
    }
    ~CandidateSet()
    {
        FreeTagged(pairs, MemoryCategory::Temporary);
        FreeTagged(bounds, MemoryCategory::Temporary);
    }
    CandidateSet(const CandidateSet&) = delete;
    CandidateSet& operator=(const CandidateSet&) = delete;

    ParticleCandidate* pairs = nullptr;
    AABB* bounds = nullptr;
    int32_t room = 0;
    int32_t count = 0;
};

// The box about every particle's current and next position, grown by the
// largest radius and the margin; false when no lane is a particle.
template <class Block>
bool ParticlesBox(const ParticleBlocks<Block>& blocks, int32_t particleCount, Vector3& centre, Vector3& extents)
{
    BoxMinMax box = BoxMinMax::Empty();
    float largestRadius = 0.0f;
    bool any = false;
    for (int32_t b = 0; b < blocks.blockCount; ++b)
    {
        const ParticleBlock& block = reinterpret_cast<const ParticleBlock&>(blocks.blocks[b]);
        for (int lane = 0; lane < 4; ++lane)
        {
            if (block.particleIndex[lane] >= particleCount)
                continue;
            any = true;
            BoxMinMax::Include(box, Vector3(block.currentX[lane], block.currentY[lane], block.currentZ[lane]));
            BoxMinMax::Include(box, Vector3(block.nextX[lane], block.nextY[lane], block.nextZ[lane]));
            largestRadius = std::max(largestRadius, block.radius[lane]);
        }
    }
    if (!any)
        return false;
    const Vector3 grow(largestRadius + kParticleCandidateMargin, largestRadius + kParticleCandidateMargin,
                       largestRadius + kParticleCandidateMargin);
    centre = (box.m_Min + box.m_Max) * 0.5f;
    extents = (box.m_Max - box.m_Min) * 0.5f + grow;
    return true;
}

struct Lane
{
    Vector3 current;
    Vector3 direction;
    float distance = 0.0f;
    float radius = 0.0f;
    AABB swept;
};

// The four swept boxes of a block, and the four lanes' motions.
void SweptBoxes(const ParticleBlock& block, Lane (&lanes)[4], AabbFourLanes& four)
{
    for (int i = 0; i < 4; ++i)
    {
        Lane& lane = lanes[i];
        lane.current = Vector3(block.currentX[i], block.currentY[i], block.currentZ[i]);
        const Vector3 next(block.nextX[i], block.nextY[i], block.nextZ[i]);
        const Vector3 displacement = next - lane.current;
        lane.distance = displacement.Magnitude();
        lane.direction = lane.distance > kParticleMinimumMove ? displacement / lane.distance : Vector3::Zero;
        if (!(lane.distance > kParticleMinimumMove))
            lane.distance = 0.0f;
        lane.radius = block.radius[i];
        const Vector3 half = Abs(displacement) * 0.5f;
        lane.swept = AABB(lane.current + displacement * 0.5f,
                          half + Vector3(lane.radius, lane.radius, lane.radius));
        four.centerX[i] = lane.swept.m_Center.x;
        four.centerY[i] = lane.swept.m_Center.y;
        four.centerZ[i] = lane.swept.m_Center.z;
        four.extentX[i] = lane.swept.m_Extent.x;
        four.extentY[i] = lane.swept.m_Extent.y;
        four.extentZ[i] = lane.swept.m_Extent.z;
    }
}

bool IsTriggerCollider(const Collider* collider)
{
    return collider->SupportsTrigger() && collider->IsTrigger();
}

// The candidates each lane's swept box overlaps, from one four-lane test per
// candidate; lists of count entries a lane, from the per-call category.
struct LaneCandidates
{
    explicit LaneCandidates(int32_t count)
    {
        indices = static_cast<int32_t*>(AllocateTaggedWithFlags(uint32_t(sizeof(int32_t) * 4 * size_t(count)), 16,
                                                                MemoryCategory::Temporary, kAllocateNullOnFailure,
                                                                __FILE__, __LINE__));
        stride = count;
    }
    ~LaneCandidates() { FreeTagged(indices, MemoryCategory::Temporary); }
    LaneCandidates(const LaneCandidates&) = delete;
    LaneCandidates& operator=(const LaneCandidates&) = delete;

    void Fill(const CandidateSet& candidates, const AabbFourLanes& four)
    {
        counts[0] = counts[1] = counts[2] = counts[3] = 0;
        for (int32_t c = 0; c < candidates.count; ++c)
        {
            const uint32_t mask = AabbFourLanesOverlapMask(four, candidates.bounds[c]);
            for (int lane = 0; lane < 4; ++lane)
                if (mask & (1u << lane))
                    indices[lane * stride + counts[lane]++] = c;
        }
    }
    const int32_t* Of(int lane) const { return indices + lane * stride; }

    int32_t* indices = nullptr;
    int32_t stride = 0;
    int32_t counts[4] = {0, 0, 0, 0};
};

// The closest hit of one particle among the candidates its swept box overlaps.
bool ClosestParticleHit(const CandidateSet& candidates, const int32_t* overlapping, int32_t overlapCount,
                        const Lane& lane, bool precise, int32_t particleIndex, ParticleCollision& out)
{
    const uint32_t hitFlags = precise ? kParticlePreciseHitFlags : kParticleHitFlags;
    const float threshold = precise ? kParticlePreciseThreshold : 0.0f;
    float best = FLT_MAX;
    for (int32_t k = 0; k < overlapCount; ++k)
    {
        const ParticleCandidate& pair = candidates.pairs[overlapping[k]];
        if (!pair.shape)
            continue;
        PhysicsQueryHit hit;
        if (!SweepParticleAgainstShape(*pair.shape, *pair.actor, lane.direction, lane.distance, lane.current,
                                       lane.radius, hit, hitFlags))
            continue;
        // A start inside the shape always counts; a hit on the way only past
        // the threshold.
        const bool startsInside = !(hit.distance > 0.0f);
        if (!startsInside && !(hit.distance > threshold))
            continue;
        const float squared = (lane.current - hit.position).SqrMagnitude();
        if (!(squared < best))
            continue;
        const auto* collider = static_cast<const Collider*>(pair.shape->userData);
        if (!collider || IsTriggerCollider(collider))
            continue;
        out.particleIndex = particleIndex;
        out.colliderId = collider->GetInstanceId();
        const PhysicsBody* body = collider->GetAttachedBody();
        out.bodyId = body ? body->GetInstanceId() : collider->GetInstanceId();
        out.origin = lane.current;
        out.direction = lane.direction;
        Vector3 normal = hit.normal;
        if (startsInside)
        {
            const Vector3 outward = lane.current - hit.position;
            const float length = outward.Magnitude();
            normal = length > kParticleNormalEpsilon ? outward / length : Vector3(0, 1, 0);
        }
        out.normal = normal;
        out.resolvedPosition = hit.position + normal * (lane.radius + kParticleContactSkin);
        best = squared;
    }
    return best != FLT_MAX;
}

bool AnyParticleHit(const CandidateSet& candidates, const int32_t* overlapping, int32_t overlapCount,
                    const Lane& lane)
{
    for (int32_t k = 0; k < overlapCount; ++k)
    {
        const ParticleCandidate& pair = candidates.pairs[overlapping[k]];
        PhysicsQueryHit hit;
        if (SweepParticleAgainstShape(*pair.shape, *pair.actor, lane.direction, lane.distance, lane.current,
                                      lane.radius, hit, 0))
            return true;
    }
    return false;
}

} // namespace

int32_t CollectOverlappingShapes(const Vector3& centre, const Vector3& extents, int32_t capacity,
                                 ParticleCandidate* out, uint32_t layerMask, bool includeDynamic,
                                 QueryTriggerMode trigger)
{
    PhysicsScene* scene = GetSdkScene();
    if (!scene || capacity < 1 || !out)
        return 0;
    auto* statics = static_cast<ParticleCandidate*>(
        AllocateTaggedWithFlags(uint32_t(sizeof(ParticleCandidate) * size_t(capacity)), 16, MemoryCategory::Temporary, kAllocateNullOnFailure, __FILE__, __LINE__));
    if (!statics)
        return 0;
    CollectingFilter filter(layerMask, ResolveQueryTriggers(trigger, GetPhysicsSettingValues().queriesReportTriggers),
                            statics, out, capacity);
    PhysicsQueryFilterData data;
    data.flags = kPhysicsQueryStatic | (includeDynamic ? kPhysicsQueryDynamic : 0u) | kPhysicsQueryPreFilter;
    PhysicsHitCallback none(nullptr, 0);
    PhysicsOverlap(*scene, PhysicsQueryGeometry::Box(extents), {Quaternion::Identity(), centre}, none, data, &filter);
    const int32_t total = std::min(filter.staticCount + filter.dynamicCount, capacity);
    // Static shapes win: they fill the list from its end down, over dynamic
    // ones when the two do not fit together.
    const int32_t keptStatics = std::min(filter.staticCount, capacity);
    for (int32_t i = 0; i < keptStatics; ++i)
        out[total - 1 - i] = statics[i];
    FreeTagged(statics, MemoryCategory::Temporary);
    return total;
}

AABB ShapeWorldBounds(const ParticleCandidate& pair)
{
    Vector3 lo, hi;
    pair.shape->GetWorldBounds(1.0f, lo, hi);
    const Vector3 margin(kParticleCandidateMargin, kParticleCandidateMargin, kParticleCandidateMargin);
    return AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f + margin);
}

bool SweepParticleAgainstShape(const PhysicsShape& shape, const PhysicsActor& actor, const Vector3& unitDirection,
                               float distance, const Vector3& position, float radius, PhysicsQueryHit& outHit,
                               uint32_t hitFlags)
{
    const PhysicsPose actorPose = actor.GetGlobalPose();
    const PhysicsPose local = shape.GetLocalPose();
    const PhysicsPose shapePose{actorPose.q * local.q, actorPose.p + RotateVectorByQuaternion(actorPose.q, local.p)};
    return PhysicsSweepAgainstShape(PhysicsQueryGeometry::Sphere(radius), {Quaternion::Identity(), position},
                                    unitDirection, distance, shape, shapePose, hitFlags, outHit);
}

void PhysicsQueryModule::CollideParticles(const ParticleBlocks<ParticleBlock>& blocks, int32_t particleCount,
                                          DynamicArray<ParticleCollision>& out, uint32_t layerMask,
                                          bool includeDynamic, int32_t candidateCapacity, int32_t triggerMode,
                                          bool precise)
{
    if (candidateCapacity < 1 || !blocks.blocks || blocks.blockCount <= 0)
        return;
    Vector3 centre, extents;
    if (!ParticlesBox(blocks, particleCount, centre, extents))
        return;
    CandidateSet candidates(candidateCapacity);
    if (!candidates.room)
        return;
    candidates.count = CollectOverlappingShapes(centre, extents, candidates.room, candidates.pairs, layerMask,
                                                includeDynamic, QueryTriggerMode(triggerMode));
    if (candidates.count == 0)
        return;
    for (int32_t c = 0; c < candidates.count; ++c)
        candidates.bounds[c] = ShapeWorldBounds(candidates.pairs[c]);
    LaneCandidates perLane(candidates.count);
    if (!perLane.indices)
        return;
    for (int32_t b = 0; b < blocks.blockCount; ++b)
    {
        const ParticleBlock& block = blocks.blocks[b];
        Lane lanes[4];
        AabbFourLanes four;
        SweptBoxes(block, lanes, four);
        if (!AabbOverlapFourByOne(four, candidates.bounds, size_t(candidates.count)))
            continue;
        perLane.Fill(candidates, four);
        for (int i = 0; i < 4; ++i)
        {
            if (block.particleIndex[i] >= particleCount)
                continue;
            ParticleCollision collision;
            if (ClosestParticleHit(candidates, perLane.Of(i), perLane.counts[i], lanes[i], precise,
                                   block.particleIndex[i], collision))
                out.PushBack(collision);
        }
    }
}

void PhysicsQueryModule::TestParticlesAgainstColliders(const ParticleBlocks<ParticleTestBlock>& blocks,
                                                       Collider* const* colliders, int32_t colliderCount)
{
    if (!GetSdkScene() || !blocks.blocks || blocks.blockCount <= 0 || !colliders || colliderCount <= 0)
        return;
    // Every lane counts here: the blocks carry no particle count.
    Vector3 centre, extents;
    if (!ParticlesBox(blocks, INT32_MAX, centre, extents))
        return;
    const AABB box(centre, extents);
    CandidateSet candidates(colliderCount);
    if (!candidates.room)
        return;
    for (int32_t i = 0; i < colliderCount; ++i)
    {
        Collider* collider = colliders[i];
        if (!collider || !collider->GetShape())
            continue;
        Entity* entity = collider->GetEntity();
        if (!entity || !entity->IsEffectivelyActive())
            continue;
        PhysicsShape* shape = collider->GetShape();
        const ParticleCandidate pair{shape->GetActor(), shape};
        if (!pair.actor)
            continue;
        const AABB bounds = ShapeWorldBounds(pair);
        if (!AABBOverlap(bounds, box))
            continue;
        candidates.pairs[candidates.count] = pair;
        candidates.bounds[candidates.count] = bounds;
        ++candidates.count;
    }
    if (candidates.count == 0)
        return;
    LaneCandidates perLane(candidates.count);
    if (!perLane.indices)
        return;
    for (int32_t b = 0; b < blocks.blockCount; ++b)
    {
        ParticleTestBlock& block = blocks.blocks[b];
        Lane lanes[4];
        AabbFourLanes four;
        SweptBoxes(block.particles, lanes, four);
        if (!AabbOverlapFourByOne(four, candidates.bounds, size_t(candidates.count)))
            continue;
        perLane.Fill(candidates, four);
        for (int i = 0; i < 4; ++i)
            block.result[i] = AnyParticleHit(candidates, perLane.Of(i), perLane.counts[i], lanes[i]) ? 1 : 0;
    }
}

bool PhysicsQueryModule::Raycast(const Ray& ray, float maxDistance, uint32_t layerMask, int32_t triggerMode,
                                 QueryHit* outHit)
{
    PhysicsManager* manager = GetPhysicsManager();
    if (!manager)
        return false;
    QueryHit hit;
    const bool found =
        manager->Raycast(ray.m_Origin, ray.m_Direction, maxDistance, hit, layerMask, QueryTriggerMode(triggerMode));
    if (found && outHit)
        *outHit = hit;
    return found;
}

void PhysicsQueryModule::RaycastMulti(const Ray& ray, float maxDistance, uint32_t layerMask, int32_t triggerMode,
                                      DynamicArray<QueryHit>& out)
{
    PhysicsManager* manager = GetPhysicsManager();
    if (!manager)
        return;
    const DynamicArray<QueryHit>& hits = manager->RaycastMulti(ray.m_Origin, ray.m_Direction, maxDistance, layerMask,
                                                               QueryTriggerMode(triggerMode));
    out.Reserve(out.size() + hits.size());
    for (const QueryHit& hit : hits)
        out.PushBack(hit);
}

Entity* PhysicsQueryModule::GetHitEntity(const QueryHit& hit)
{
    if (!hit.collider)
        return nullptr;
    if (PhysicsBody* body = hit.collider->GetAttachedBody())
        return body->GetEntity();
    return hit.collider->GetEntity();
}

void CreatePhysicsQueryModuleInterface()
{
    void* block = OperatorNew(sizeof(PhysicsQueryModule));
    SetPhysicsQueryModule(block ? new (block) PhysicsQueryModule() : nullptr);
}

void DestroyPhysicsQueryModuleInterface()
{
    if (PhysicsQueryModuleInterface* module = GetPhysicsQueryModule())
    {
        module->~PhysicsQueryModuleInterface();
        OperatorDelete(module);
    }
    SetPhysicsQueryModule(nullptr);
}
