// The collision module's frame planes and its pass: the plane test, the world
// query (with its cache for the cheaper qualities) and the response.

#include "particles/modules/ParticleCollisionModule.h"

#include "app/ModuleInterfaces.h"
#include "app/Physics2DQueryRecords.h"
#include "app/PhysicsQueryRecords.h"
#include "core/memory/DynamicArray.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "particles/modules/ChildEmitterModule.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>

namespace
{

// Handed to the arrays the pass allocates itself: the records, the query blocks, the hits and the
// response's curve values.
constexpr MemoryCategory kCollisionPassCategory = MemoryCategory(68);
// A cached hit closer to parallel than this to the new segment is no hit.
constexpr float kCachedHitThreshold = 1.0e-6f;
// The cached segments are a few cells long.
constexpr float kCacheCellLengthFactor = 2.0f;
// A normal shorter than this cannot be normalised.
constexpr float kPlaneNormalEpsilon = 1.0e-6f;

Vector3 At(const ParticleFloatChannel& x, const ParticleFloatChannel& y, const ParticleFloatChannel& z, uint32_t i)
{
    return Vector3(x[i], y[i], z[i]);
}

// The largest size axis times the factor: size 2 with a factor of 0.5 gives radius 1. TestPlanes
// computes the same value four lanes at a time, and AddPlaneRecord uses this one for the contact,
// so the two must stay in step.
float RadiusOf(const ParticleArrays& a, uint32_t i, float factor)
{
    float s = a.size[i];
    if (a.has3DSize)
        s = std::max(s, std::max(a.sizeY[i], a.sizeZ[i]));
    return s * factor;
}

// The lane comes from the particle's absolute index, not its place in a window: particle 6 takes
// lane 2 wherever the window starts.
float LaneStep(__m128 stepPerLane, uint32_t index)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, stepPerLane);
    return lanes[index & 3u];
}

// The rotation of a matrix as three orthonormal axes; a degenerate axis
// becomes a fixed unit axis.
Matrix4x4 RotationOf(const Matrix4x4& m)
{
    // Gram-Schmidt: the second axis loses its part along the first, and the third is their cross
    // product rather than the matrix's own, so scale and shear drop out.
    Vector3 x = NormalizeSafe(m.GetAxis(0), Vector3(1.0f, 0.0f, 0.0f));
    Vector3 y = m.GetAxis(1);
    y = NormalizeSafe(y - x * Dot(x, y), Vector3(0.0f, 1.0f, 0.0f));
    Vector3 z = Cross(x, y);
    z = NormalizeSafe(z, Vector3(0.0f, 0.0f, 1.0f));
    Matrix4x4 r;
    r.SetIdentity();
    r.SetAxes(x, y, z);
    return r;
}

} // namespace

ParticleCollisionModule::ParticleCollisionModule() : ParticleModule(false)
{
    // Seeded here and not in SetDefaults, so Reset does not restart the random sequence.
    random.Seed(0);
    SetDefaults();
}

void ParticleCollisionModule::Reset()
{
    SetDefaults();
}

void ParticleCollisionModule::SetDefaults()
{
    enabled = false;
    type = kParticleCollisionPlanes;
    worldKind = kParticleCollisionWorld3D;
    dampen.mode = bounce.mode = lifetimeLoss.mode = int16_t(ParticleCurveMode::Constant);
    // With dampen 0 and bounce 1 the response gets D = 1 and B = 0: the velocity is mirrored about
    // the surface at full speed.
    dampen.SetScalar(0.0f);
    bounce.SetScalar(1.0f);
    lifetimeLoss.SetScalar(0.0f);
    // A squared speed is not below 0, so this default kills no slow particle.
    minKillSpeed = 0.0f;
    maxKillSpeed = kDefaultMaxKillSpeed;
    radiusScale = 1.0f;
    includeDynamicColliders = true;
    acceptInitialOverlaps = true;
    maxCollisionShapes = 256;
    collidesWith = 0xFFFFFFFFu;
    quality = 0;
    voxelSize = kDefaultCollisionVoxelSize;
    recordCollisionEvents = false;
}

// Both the frame planes and the pass take their matrix from here, so planes and particles agree on
// what the simulation space is.
Matrix4x4 ParticleCollisionModule::SimulationToWorld(const PlaybackModule& playback, const ParticleSystemState& state)
{
    if (playback.simulationSpace == kParticleSpaceWorld)
        return IdentityMatrix4x4();
    if (playback.simulationSpace == kParticleSpaceLocal)
        return state.emitterToWorld;
    // The custom space: emitter to world after simulation to emitter.
    Matrix4x4 simulationToEmitter;
    // Without an inverse the custom space is treated like the local one.
    if (!state.emitterToSimulation.InvertAffine(simulationToEmitter))
        return state.emitterToWorld;
    return state.emitterToWorld * simulationToEmitter;
}

// Turns the referenced transforms into world-space planes n·p + distance = 0. Skipped slots leave
// no gap, so an index into the result need not be the slot number, but slot order is kept;
// TestPlanes relies on it to choose between planes.
void ParticleCollisionModule::PreparePlanes(ParticleSystemState& state)
{
    // Emptied before the type check, so a module switched to world collisions keeps no planes from
    // an earlier frame.
    state.collisionPlanes.ResizeUninitialized(0);
    if (type != kParticleCollisionPlanes)
        return;
    for (int32_t i = 0; i < kParticleCollisionPlaneSlots; ++i)
    {
        if (planes[i] == 0)
            continue;
        SceneObject* object = ResolveObjectRef(planes[i], false);
        // A reference that resolves to nothing, or to something other than a Transform, drops its
        // slot without an error.
        if (!object || !object->IsDerivedFrom(Transform::GetClassTypeInfo()))
            continue;
        const Transform& transform = *static_cast<Transform*>(object);
        Vector3 normal = RotateVectorByQuaternion(transform.GetWorldRotation(), kCollisionPlaneLocalAxis);
        // The sign makes n·p + distance positive on the side the normal points to. For an upward
        // plane at height 3 the distance is -3, and a point at height 5 gives 2.
        float distance = -Dot(normal, transform.GetWorldPosition());
        const float length = normal.Magnitude();
        if (length < kPlaneNormalEpsilon)
            continue;
        // The distance was computed with the unscaled normal, so both are divided by the same
        // length; scaling one alone would move the plane.
        normal = normal / length;
        distance /= length;
        state.collisionPlanes.PushBack({normal, distance, transform.GetInstanceId()});
    }
}

void ParticleCollisionModule::ReleasePlanes(ParticleSystemState& state)
{
    state.collisionPlanes.Free();
}

// Rewrites the planes in place, from world space to simulation space. It must run once after each
// PreparePlanes: a second call would transform planes that are already converted.
void ParticleCollisionModule::TransformPlanesToSimulationSpace(const PlaybackModule& playback,
                                                               ParticleSystemState& state)
{
    if (type != kParticleCollisionPlanes || playback.simulationSpace == kParticleSpaceWorld ||
        state.collisionPlanes.empty())
        return;
    Matrix4x4 worldToSimulation;
    // With no inverse the planes stay in world space.
    if (!SimulationToWorld(playback, state).InvertAffine(worldToSimulation))
        return;
    for (ParticleCollisionPlane& plane : state.collisionPlanes)
    {
        Vector3 normal = NormalizeSafe(worldToSimulation.MultiplyVector3(plane.normal), Vector3(0.0f, 0.0f, 1.0f));
        if (normal.SqrMagnitude() < kPlaneNormalEpsilon)
            normal = Vector3(0.0f, 0.0f, 1.0f);
        // The plane's point nearest the origin is moved as a point and the distance derived anew
        // from it. Normal (0, 1, 0) with distance -3 gives (0, 3, 0); for an unrotated, unscaled
        // emitter at height 1 that becomes (0, 2, 0), so the distance is -2.
        const Vector3 point = worldToSimulation.MultiplyPoint3(plane.normal * -plane.distance);
        float distance = -Dot(normal, point);
        const float length = normal.Magnitude();
        plane.normal = normal / length;
        plane.distance = distance / length;
    }
}

namespace
{

// The working state of one Step. TestPlanes or WorldPass appends to the records, in simulation
// space, and Respond then applies them to the particle arrays. Step fills the members by position
// in a braced list, so a change of their order here must be made there too.
struct CollisionPass
{
    ParticleCollisionModule& module;
    const PlaybackModule& playback;
    ParticleSystemState& state;
    ParticleArrays& a;
    uint32_t first;
    // One past the last particle, not the length of the range: the pass covers [first, count).
    uint32_t count;
    // The time step of each lane; velocity times this gives the motion that led to the current
    // position.
    __m128 stepPerLane;
    // Half the module's radius scale, since the particle size is a diameter.
    float radiusFactor;
    bool worldSpace;
    Matrix4x4 simulationToWorld;
    DynamicArray<ParticleCollisionRecord> records{kCollisionPassCategory};

    Vector3 Position(uint32_t i) const { return At(a.positionX, a.positionY, a.positionZ, i); }
    // The particle's own velocity plus the animated part. Respond takes the animated part off
    // again before it stores the result.
    Vector3 Velocity(uint32_t i) const
    {
        return At(a.velocityX, a.velocityY, a.velocityZ, i) +
               At(a.animatedVelocityX, a.animatedVelocityY, a.animatedVelocityZ, i);
    }

    // Four particles a time: each lane's first plane in slot order within
    // its radius and not moving along it; the records in particle order.
    void TestPlanes()
    {
        const DynamicArray<ParticleCollisionPlane, 16>& planes = state.collisionPlanes;
        if (planes.empty())
            return;
        uint32_t i = first;
        // Whole groups counted from first, the rest going to the scalar loop: first 2 and count 13
        // give 11 particles, so groups cover 2 to 9 and the loop below takes 10 to 12.
        const uint32_t groupEnd = first + (count - first) / 4u * 4u;
        const __m128 factor = _mm_set1_ps(radiusFactor);
        const __m128 zero = _mm_setzero_ps();
        for (; i < groupEnd; i += 4)
        {
            // Unaligned loads, because first need not be a multiple of four.
            const __m128 px = _mm_loadu_ps(a.positionX.data() + i);
            const __m128 py = _mm_loadu_ps(a.positionY.data() + i);
            const __m128 pz = _mm_loadu_ps(a.positionZ.data() + i);
            const __m128 vx = _mm_add_ps(_mm_loadu_ps(a.velocityX.data() + i), _mm_loadu_ps(a.animatedVelocityX.data() + i));
            const __m128 vy = _mm_add_ps(_mm_loadu_ps(a.velocityY.data() + i), _mm_loadu_ps(a.animatedVelocityY.data() + i));
            const __m128 vz = _mm_add_ps(_mm_loadu_ps(a.velocityZ.data() + i), _mm_loadu_ps(a.animatedVelocityZ.data() + i));
            __m128 size = _mm_loadu_ps(a.size.data() + i);
            if (a.has3DSize)
                size = _mm_max_ps(size, _mm_max_ps(_mm_loadu_ps(a.sizeY.data() + i), _mm_loadu_ps(a.sizeZ.data() + i)));
            const __m128 d = _mm_mul_ps(size, factor);
            // Per lane the first plane hit, as its index; -1 for none.
            int32_t hitPlane[4] = {-1, -1, -1, -1};
            // One bit per lane still without a plane. Hits in lanes 0 and 2 (0101) leave 1010, so
            // a later plane cannot replace an earlier one, and the search ends at 0.
            int open = 0xF;
            for (uint32_t k = 0; k < planes.size() && open; ++k)
            {
                const ParticleCollisionPlane& plane = planes[k];
                const __m128 nx = _mm_set1_ps(plane.normal.x), ny = _mm_set1_ps(plane.normal.y),
                             nz = _mm_set1_ps(plane.normal.z);
                // Signed distance of the particle's centre from the plane.
                const __m128 along = _mm_add_ps(
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, px), _mm_mul_ps(ny, py)), _mm_mul_ps(nz, pz)),
                    _mm_set1_ps(plane.distance));
                const __m128 approach =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, vx), _mm_mul_ps(ny, vy)), _mm_mul_ps(nz, vz));
                // Centres already behind the plane count too, as their distance is negative. The
                // non-zero approach is required because AddPlaneRecord divides by it.
                const int hits =
                    _mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(along, d), _mm_cmpneq_ps(approach, zero))) & open;
                if (!hits)
                    continue;
                for (int lane = 0; lane < 4; ++lane)
                    if (hits & (1 << lane))
                        hitPlane[lane] = int32_t(k);
                open &= ~hits;
            }
            if (open == 0xF)
                continue;
            for (uint32_t lane = 0; lane < 4; ++lane)
                if (hitPlane[lane] >= 0)
                    AddPlaneRecord(i + lane, planes[uint32_t(hitPlane[lane])]);
        }
        // The same test for the last one to three particles; the break keeps it to one record per
        // particle, as in the groups.
        for (; i < count; ++i)
        {
            const Vector3 p = Position(i);
            const Vector3 v = Velocity(i);
            const float d = RadiusOf(a, i, radiusFactor);
            for (const ParticleCollisionPlane& plane : planes)
                if (Dot(plane.normal, p) + plane.distance <= d && Dot(plane.normal, v) != 0.0f)
                {
                    AddPlaneRecord(i, plane);
                    break;
                }
        }
    }

    // Solves for the time at which the centre was exactly one radius from the plane, negative when
    // that lies in the past. With radius 0.5, height 0.3 and vertical speed -2, f = 0.2 / -2 =
    // -0.1 and the contact is at height 0.5.
    void AddPlaneRecord(uint32_t i, const ParticleCollisionPlane& plane)
    {
        const Vector3 p = Position(i);
        const Vector3 v = Velocity(i);
        const float d = RadiusOf(a, i, radiusFactor);
        const float along = Dot(plane.normal, p) + plane.distance;
        const float f = (d - along) / Dot(plane.normal, v);
        // For a plane the two segment fields hold the position and the velocity, not a tested
        // segment. The plane's transform id serves as both collider and component.
        records.PushBack({int32_t(i), p, v, plane.normal, p + v * f, plane.id, plane.id});
    }

    void WorldPass();
    template <class Block> void FillBlocks(Block* blocks, uint32_t windowStart, uint32_t windowEnd, bool cached,
                                           float cellLength);
    void Respond(bool cached);
};

// Packs the window's particles into blocks of four lanes as world-space segments, for either
// query's block type. Uncached, a segment is the motion of this step; cached, it starts at the
// same point and runs one cache length along the motion.
template <class Block>
void CollisionPass::FillBlocks(Block* blocks, uint32_t windowStart, uint32_t windowEnd, bool cached, float cellLength)
{
    const uint32_t length = windowEnd - windowStart;
    // Rounded up: 10 particles need 3 blocks, the last with two padding lanes.
    const uint32_t blockCount = (length + 3u) / 4u;
    for (uint32_t b = 0; b < blockCount; ++b)
    {
        Block& block = blocks[b];
        Vector3 start0, end0;
        float radius0 = 0.0f;
        for (uint32_t lane = 0; lane < 4; ++lane)
        {
            const uint32_t i = windowStart + b * 4u + lane;
            Vector3 start, end;
            float radius;
            int32_t index;
            if (i < windowEnd)
            {
                const Vector3 p = Position(i);
                const Vector3 motion = Velocity(i) * LaneStep(stepPerLane, i);
                // The position before this step, since the arrays already hold the integrated one.
                start = p - motion;
                // The length is applied before the change to world space, so it is measured in
                // simulation units like the cache's own keys.
                end = cached ? start + NormalizeSafe(motion, Vector3()) * cellLength : p;
                radius = RadiusOf(a, i, radiusFactor);
                if (!worldSpace)
                {
                    start = simulationToWorld.MultiplyPoint3(start);
                    end = simulationToWorld.MultiplyPoint3(end);
                }
                index = int32_t(i);
                // Kept for the padding. Because the block count is rounded up from the window's
                // length, lane 0 names a particle in each block, so these are set before a padding
                // lane reads them.
                if (lane == 0)
                    start0 = start, end0 = end, radius0 = radius;
            }
            else
            {
                // Padding repeats the first lane and names no particle.
                start = start0, end = end0, radius = radius0;
                // One past the window, so the range checks in WorldPass discard a hit reported for
                // a padding lane.
                index = int32_t(windowEnd);
            }
            block.particleIndex[lane] = index;
            // The two block types name their fields differently, so just the matching branch may
            // be compiled. The 2D block takes the start's z but no z for the end.
            if constexpr (std::is_same_v<Block, ParticleBlock>)
            {
                block.currentX[lane] = start.x, block.currentY[lane] = start.y, block.currentZ[lane] = start.z;
                block.nextX[lane] = end.x, block.nextY[lane] = end.y, block.nextZ[lane] = end.z;
            }
            else
            {
                block.startX[lane] = start.x, block.startY[lane] = start.y, block.startZ[lane] = start.z;
                block.endX[lane] = end.x, block.endY[lane] = end.y;
            }
            block.radius[lane] = radius;
        }
    }
}

// Chooses the window of particles to query, runs the 3D or 2D query on it and brings the hits back
// to simulation space. For the cached qualities it then stores the hits and answers the particles
// outside the window from the cache.
void CollisionPass::WorldPass()
{
    const bool cached = module.quality > 0;
    const bool is2D = module.worldKind == kParticleCollisionWorld2D;
    PhysicsQueryModuleInterface* physics3D = is2D ? nullptr : GetPhysicsQueryModule();
    Physics2DModuleInterface* physics2D = is2D ? GetPhysics2DModule() : nullptr;
    // Leaves before the cursor and the budget are touched.
    if (!physics3D && !physics2D)
        return;

    // The window of particles this step queries.
    uint32_t windowStart = first, windowEnd = count;
    if (cached)
    {
        // Starts over when the cursor has run past the end or the particle count has dropped below
        // it.
        if (state.collisionCursor < int32_t(first) || state.collisionCursor >= int32_t(count))
            state.collisionCursor = int32_t(first);
        // The budget lives in the system state and is used up across calls; a negative one counts
        // as 0.
        const uint32_t remaining = uint32_t(std::max(0, state.collisionBudget));
        windowStart = uint32_t(state.collisionCursor);
        // Added in 64 bits, so a large budget cannot wrap the sum. Cursor 90, budget 64 and count
        // 100 give the window 90 to 99.
        windowEnd = uint32_t(std::min<uint64_t>(count, uint64_t(windowStart) + remaining));
        // Advanced by the whole budget, not by the clipped window: the example gives 154, which
        // the range check above sends back to first on the next call unless the count has grown
        // past it.
        state.collisionCursor = int32_t(std::min<uint64_t>(INT32_MAX, uint64_t(windowStart) + remaining));
        const uint32_t left = remaining - std::min(remaining, windowEnd - windowStart);
        // What is left, rounded up to whole groups of four: 64 - 10 = 54 becomes 56.
        state.collisionBudget = int32_t((left + 3u) & ~3u);
    }
    const float cellLength = std::max(module.voxelSize * kCacheCellLengthFactor, module.voxelSize);

    Matrix4x4 worldToSimulation = IdentityMatrix4x4();
    Matrix4x4 rotationBack = IdentityMatrix4x4();
    if (!worldSpace)
    {
        if (!simulationToWorld.InvertAffine(worldToSimulation))
            worldToSimulation = IdentityMatrix4x4();
        // Normals go back through the rotation alone; points and segments use the full inverse.
        rotationBack = RotationOf(worldToSimulation);
    }

    const uint32_t firstResult = records.size();
    // Empty when the budget is spent; the cache then answers for all particles of the range.
    if (windowEnd > windowStart)
    {
        if (physics3D)
        {
            const uint32_t blockCount = (windowEnd - windowStart + 3u) / 4u;
            DynamicArray<ParticleBlock, 16> blocks{kCollisionPassCategory};
            // A failed allocation ends the pass with no records, before the cache is consulted.
            if (!blocks.ResizeUninitialized(blockCount))
                return;
            FillBlocks(blocks.data(), windowStart, windowEnd, cached, cellLength);
            ParticleBlocks<ParticleBlock> view;
            view.blocks = blocks.data();
            view.blockCount = int32_t(blockCount);
            DynamicArray<ParticleCollision> hits{kCollisionPassCategory};
            // Dynamic colliders are left out for the cached qualities: a stored contact would stay
            // behind when its collider moved.
            physics3D->CollideParticles(view, int32_t(windowEnd), hits, module.collidesWith,
                                        module.quality == 0 && module.includeDynamicColliders,
                                        module.maxCollisionShapes, 0, module.acceptInitialOverlaps);
            for (const ParticleCollision& hit : hits)
            {
                // Wraps for an index below the window, so it may be used only after the range
                // check. With the window at 5, particle 11 has offset 6: block 1, lane 2.
                const uint32_t offset = uint32_t(hit.particleIndex) - windowStart;
                if (hit.particleIndex < int32_t(windowStart) || hit.particleIndex >= int32_t(windowEnd))
                    continue;
                const ParticleBlock& block = blocks[offset / 4u];
                const uint32_t lane = offset & 3u;
                const Vector3 tested(block.nextX[lane] - block.currentX[lane], block.nextY[lane] - block.currentY[lane],
                                     block.nextZ[lane] - block.currentZ[lane]);
                // The query's direction is scaled by the length of the segment sent, which
                // restores the full segment vector the cache stores.
                records.PushBack({hit.particleIndex, hit.origin, hit.direction * tested.Magnitude(), hit.normal,
                                  hit.resolvedPosition, hit.colliderId, hit.bodyId});
            }
        }
        else
        {
            // The 2D query walks the records from index 0 up to the end
            // index: the records before the window name no particle.
            const uint32_t lead = windowStart / 4u;
            const uint32_t blockCount = (windowEnd + 3u) / 4u;
            DynamicArray<ParticleSegments2D, 16> blocks{kCollisionPassCategory};
            if (!blocks.ResizeUninitialized(blockCount))
                return;
            for (uint32_t b = 0; b < lead; ++b)
            {
                blocks[b] = ParticleSegments2D{};
                for (int lane = 0; lane < 4; ++lane)
                    blocks[b].particleIndex[lane] = int32_t(windowEnd);
            }
            // Keep the window's lanes where the query expects them.
            const uint32_t alignedStart = lead * 4u;
            // The storage starts uninitialised and FillBlocks writes just the fields it knows, so
            // the blocks are cleared first.
            for (uint32_t b = lead; b < blockCount; ++b)
                blocks[b] = ParticleSegments2D{};
            // Filling from a multiple of four puts particle i in block i / 4, lane i & 3, which is
            // how the hits are looked up below. A window from 10 has lead 2 and fills from 8.
            FillBlocks(blocks.data() + lead, alignedStart, windowEnd, cached, cellLength);
            // The fill also gave real indices to particles ahead of the window, 8 and 9 in that
            // case; they are renamed so that they count as no particle.
            for (uint32_t i = alignedStart; i < windowStart; ++i)
                blocks[lead].particleIndex[i - alignedStart] = int32_t(windowEnd);
            DynamicArray<ParticleCollision2D> hits{kCollisionPassCategory};
            physics2D->CollideParticles(blocks.data(), int32_t(windowEnd), hits, int32_t(module.collidesWith));
            for (const ParticleCollision2D& hit : hits)
            {
                if (hit.particleIndex < int32_t(windowStart) || hit.particleIndex >= int32_t(windowEnd))
                    continue;
                const ParticleSegments2D& block = blocks[uint32_t(hit.particleIndex) / 4u];
                const uint32_t lane = uint32_t(hit.particleIndex) & 3u;
                const Vector3 tested(block.endX[lane] - block.startX[lane], block.endY[lane] - block.startY[lane], 0.0f);
                records.PushBack({hit.particleIndex, hit.start, hit.direction * tested.Magnitude(), hit.normal,
                                  hit.position, hit.colliderId, hit.bodyId});
            }
        }
    }

    // The results back in simulation space.
    if (!worldSpace)
        for (uint32_t r = firstResult; r < records.size(); ++r)
        {
            ParticleCollisionRecord& record = records[r];
            // Contact and start move as points, the segment as a vector without translation.
            record.segmentStart = worldToSimulation.MultiplyPoint3(record.segmentStart);
            record.segmentVector = worldToSimulation.MultiplyVector3(record.segmentVector);
            record.contact = worldToSimulation.MultiplyPoint3(record.contact);
            record.normal = NormalizeSafe(rotationBack.MultiplyVector3(record.normal), Vector3(0.0f, 1.0f, 0.0f));
        }

    if (!cached)
        return;
    // Every result into the cache, the particles outside the window answered from it.
    for (uint32_t r = firstResult; r < records.size(); ++r)
    {
        const ParticleCollisionRecord& record = records[r];
        // Stored after the conversion, because the look-ups below search with simulation-space
        // segments. Storing before them lets this step's hits serve the other particles at once.
        module.queryCache.Store(record.segmentStart, record.segmentVector, record.normal, record.contact,
                                uint32_t(record.colliderId), uint32_t(record.componentId), module.voxelSize);
    }
    // Pairs the particle's own motion with a contact and normal found for some other segment;
    // Respond must therefore intersect again. The outputs are uninitialised and read only when
    // Find succeeds.
    auto lookUp = [&](uint32_t from, uint32_t to)
    {
        for (uint32_t i = from; i < to; ++i)
        {
            const Vector3 motion = Velocity(i) * LaneStep(stepPerLane, i);
            const Vector3 start = Position(i) - motion;
            Vector3 normal, contact;
            uint32_t colliderId, componentId;
            if (module.queryCache.Find(start, motion, module.voxelSize, normal, contact, colliderId, componentId))
                records.PushBack(
                    {int32_t(i), start, motion, normal, contact, int32_t(colliderId), int32_t(componentId)});
        }
    };
    // Particles inside the window that the query missed are not looked up. These records follow
    // the window's, so the list is no longer in particle order.
    lookUp(first, std::min(windowStart, count));
    lookUp(std::max(windowEnd, first), count);
}

// Applies each record to its particle: age and kill test, mirrored position and velocity, then
// child emitters and the event. Position and velocity are read anew for each record, so a second
// record for one particle works on the result of the first.
void CollisionPass::Respond(bool cached)
{
    const float minKill2 = module.minKillSpeed * module.minKillSpeed;
    const float maxKill2 = module.maxKillSpeed * module.maxKillSpeed;
    const uint32_t recordCount = records.size();
    // The three curves once per group of four records, at time 0.
    const uint32_t padded = (recordCount + 3u) & ~3u;
    DynamicArray<float, 16> values{kCollisionPassCategory};
    // Three runs of equal length, for dampen, bounce and lifetime loss: 5 records pad to 8, so 24
    // floats. The padding also keeps each run on a 16-byte boundary, which the aligned store below
    // needs.
    values.ResizeUninitialized(padded * 3u);
    float* dampenValues = values.data();
    float* bounceValues = dampenValues + padded;
    float* lossValues = bounceValues + padded;
    ParticleCurve* curves[3] = {&module.dampen, &module.bounce, &module.lifetimeLoss};
    float* outputs[3] = {dampenValues, bounceValues, lossValues};
    for (uint32_t g = 0; g < padded; g += 4)
        for (int c = 0; c < 3; ++c)
        {
            alignas(16) uint32_t bits[4];
            // Four numbers per curve and group, drawn in a fixed order whatever the curve's mode.
            // Changing the order or skipping a draw would change the results for a given seed.
            module.random.Next(bits);
            alignas(16) float randoms[4];
            for (int lane = 0; lane < 4; ++lane)
                randoms[lane] = float(bits[lane] & kRandomFloatMask) * kRandomFloatScale;
            _mm_store_ps(outputs[c] + g, curves[c]->Evaluate4(_mm_setzero_ps(), _mm_load_ps(randoms)));
        }

    const Matrix4x4 toWorld = simulationToWorld;
    // The decrement sits in the test so that the unsigned index stops at 0; the curve values are
    // found by the same index as the record.
    for (uint32_t r = recordCount; r-- > 0;)
    {
        ParticleCollisionRecord& record = records[r];
        const uint32_t i = uint32_t(record.particle);
        if (i >= a.GetCount())
            continue;
        const Vector3 n = record.normal;
        Vector3 c = record.contact;
        const Vector3 p = Position(i);
        const Vector3 v = Velocity(i);
        const Vector3 animated = At(a.animatedVelocityX, a.animatedVelocityY, a.animatedVelocityZ, i);
        // The stored contact and normal came from another or a longer segment, so they are taken
        // as a plane and cut with this step's motion. This covers the window's own hits too, which
        // may lie beyond the distance moved.
        if (cached)
        {
            const Vector3 motion = v * LaneStep(stepPerLane, i);
            const Vector3 start = p - motion;
            const float e = Dot(n, motion);
            // Drops motion along the surface or away from it, and keeps the division below from a
            // divisor near 0.
            if (std::fabs(e) < kCachedHitThreshold || e >= 0.0f)
                continue;
            // The fraction of the step at which the surface is met. Start height 1, motion -2 and
            // surface height 0 give (0 - 1) / -2 = 0.5; outside 0 to 1 the particle does not reach
            // it in this step.
            const float u = (Dot(n, c) - Dot(n, start)) / e;
            if (u < 0.0f || u > 1.0f)
                continue;
            c = start + motion * u;
        }
        const float D = 1.0f - std::clamp(dampenValues[r], 0.0f, 1.0f);
        // The share of the normal part taken away after mirroring: bounce 0 gives 1 and leaves
        // sliding, 1 gives 0 and keeps it all, 2 gives -1 and doubles it.
        const float B = 1.0f - std::clamp(bounceValues[r], 0.0f, kMaxCollisionBounce);
        const float L = std::clamp(lossValues[r], 0.0f, 1.0f);

        // Age runs in percent of the lifetime, so a loss of 0.25 adds 25.
        float age = a.age[i] + L * 100.0f;
        const float speed2 = v.SqrMagnitude();
        // The speed tested is the one before the bounce, animated part included. A killed particle
        // still goes through the rest of the loop, so it bounces, queues its children and records
        // its event.
        if (age > 100.0f || speed2 < minKill2 || speed2 > maxKill2)
            age = 100.0f + kCollisionKilledAgeExtra;
        a.age[i] = age;

        // The part of the path beyond the contact is mirrored and damped like the velocity. Height
        // 0.3 with the contact at 0.5 gives -0.2, which becomes 0.2 and a new height of 0.7 when D
        // is 1 and B is 0.
        Vector3 x = p - c;
        x = (x - n * (2.0f * Dot(n, x))) * D;
        x = x - n * (Dot(n, x) * B);
        const Vector3 position = c + x;
        // For v = (3, -4, 0), an upward normal, dampen 0.5 and bounce 0.5, this gives (1.5, 2, 0),
        // and the next line takes off half of the normal part: (1.5, 1, 0).
        Vector3 w = (v - n * (2.0f * Dot(n, v))) * D;
        w = w - n * (Dot(n, w) * B);
        // The arrays keep the animated velocity apart, so storing the sum would count it twice at
        // the next read.
        const Vector3 velocity = w - animated;
        a.positionX[i] = position.x, a.positionY[i] = position.y, a.positionZ[i] = position.z;
        a.velocityX[i] = velocity.x, a.velocityY[i] = velocity.y, a.velocityZ[i] = velocity.z;

        for (uint32_t s = 0; s < state.collisionSnapshotCount; ++s)
        {
            // Each child its own draws, from the seed recurrence.
            RandomState childRandom;
            // The counter in the system state moves on by one per child, so the seeds depend on
            // the order in which records and snapshots are walked.
            childRandom.Seed(state.collisionChildSeed++);
            ChildEmitterModule::QueueCollisionChild(playback, state, a, i, s, childRandom);
        }

        if (a.recordsCollisionEvents && record.colliderId != 0)
        {
            // Carries the velocity from before the bounce, and for cached hits the contact
            // computed anew above.
            ParticleCollisionEvent event{c, n, v, record.colliderId, record.componentId};
            if (!worldSpace)
            {
                event.intersection = toWorld.MultiplyPoint3(c);
                event.normal = toWorld.MultiplyVector3(n);
                event.velocity = toWorld.MultiplyVector3(v);
            }
            a.collisionEvents.PushBack(event);
        }
    }
}

} // namespace

// Runs one collision pass: gather the records, respond to them, then tidy the arrays. The range
// ends at the current particle count; the end argument is not read.
void ParticleCollisionModule::Step(const PlaybackModule& playback, ParticleSystemState& state,
                                   ParticleArrays& particles, uint32_t first, uint32_t /*end*/, __m128 stepPerLane)
{
    const uint32_t count = particles.GetCount();
    if (first >= count)
        return;
    // Set before the pass, because Respond checks the arrays' flag and not the module's setting.
    particles.SetCollisionEventRecording(recordCollisionEvents);
    CollisionPass pass{*this,
                       playback,
                       state,
                       particles,
                       first,
                       count,
                       stepPerLane,
                       radiusScale * 0.5f,
                       playback.simulationSpace == kParticleSpaceWorld,
                       SimulationToWorld(playback, state)};
    pass.records.Reserve(std::min(count, 32u));
    if (type == kParticleCollisionPlanes)
        pass.TestPlanes();
    else
        pass.WorldPass();
    if (pass.records.empty())
        return;
    // The flag must match the condition WorldPass uses for its cache, as it makes Respond cut the
    // contacts with the step's motion again.
    pass.Respond(type == kParticleCollisionWorld && quality > 0);
    if (particles.recordsCollisionEvents)
        particles.SortCollisionEvents();
    // Re-pads the last group of four.
    particles.Resize(particles.GetCount());
}
