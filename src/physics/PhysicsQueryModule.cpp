/*
 * Collides blocks of four moving particles with the scene and answers ray queries for other
 * modules. A particle pass builds one box around all the moves, collects the shapes in it, sorts
 * them into a grid, and then for each block narrows from grid cells to box overlaps to exact
 * sphere sweeps. CollideParticles takes its shapes from a scene query and appends the closest
 * hits; TestParticlesAgainstColliders takes them from the caller's list and writes a flag per
 * lane. The working arrays last for one call, and a failed allocation ends the pass early.
 */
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
    // Both lists must have room for capacity pairs, as each is filled up to that number on its
    // own.
    CollectingFilter(uint32_t mask, bool triggers, ParticleCandidate* statics, ParticleCandidate* dynamics,
                     int32_t capacity)
        : QueryFilter(kPhysicsHitTouch, nullptr, mask, triggers), m_Statics(statics), m_Dynamics(dynamics),
          m_Capacity(capacity)
    {
    }
    uint32_t PreFilter(const PhysicsFilterData& filterData, const PhysicsShape* shape, const PhysicsActor* actor,
                       uint32_t& hitFlags) override
    {
        // The base filter applies the layer mask and trigger choice given to the constructor; a
        // shape it turns down reaches neither list.
        if (QueryFilter::PreFilter(filterData, shape, actor, hitFlags) == kPhysicsHitNone)
            return kPhysicsHitNone;
        const ParticleCandidate pair{const_cast<PhysicsActor*>(actor), const_cast<PhysicsShape*>(shape)};
        if (!actor->IsDynamic())
        {
            // Once a list is full, further shapes of its kind are dropped, while the other list
            // can still grow.
            if (staticCount < m_Capacity)
                m_Statics[staticCount++] = pair;
        }
        else if (dynamicCount < m_Capacity)
            m_Dynamics[dynamicCount++] = pair;
        // Answering none even for accepted shapes keeps the query from storing hits or stopping at
        // one, so it goes on to offer the remaining shapes.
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
    // The room stays 0 unless both blocks were obtained, so callers need to test room alone.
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
    // The box starts empty and grows with the particles; the separate flag tells whether it ever
    // did.
    BoxMinMax box = BoxMinMax::Empty();
    float largestRadius = 0.0f;
    bool any = false;
    for (int32_t b = 0; b < blocks.blockCount; ++b)
    {
        // Each block is read through its leading ParticleBlock, so a type used with this template
        // must begin with one.
        const ParticleBlock& block = reinterpret_cast<const ParticleBlock&>(blocks.blocks[b]);
        for (int lane = 0; lane < 4; ++lane)
        {
            // An index at or past the particle count marks an unused lane, whose positions must
            // not stretch the box.
            if (block.particleIndex[lane] >= particleCount)
                continue;
            any = true;
            const Vector3 current(block.currentX[lane], block.currentY[lane], block.currentZ[lane]);
            const Vector3 next(block.nextX[lane], block.nextY[lane], block.nextZ[lane]);
            box.m_Min = Min(box.m_Min, Min(current, next));
            box.m_Max = Max(box.m_Max, Max(current, next));
            largestRadius = std::max(largestRadius, block.radius[lane]);
        }
    }
    if (!any)
        return false;
    // The largest radius is added on each axis for all particles: a box somewhat too big costs
    // extra candidates, one too small would lose hits.
    const Vector3 grow(largestRadius + kParticleCandidateMargin, largestRadius + kParticleCandidateMargin,
                       largestRadius + kParticleCandidateMargin);
    centre = (box.m_Min + box.m_Max) * 0.5f;
    extents = (box.m_Max - box.m_Min) * 0.5f + grow;
    return true;
}

// One particle of a block, unpacked from the four-wide layout. Direction and distance are valid
// only after Measure, which is left until a lane has candidates to spare the square root.
struct Lane
{
    Vector3 current;
    Vector3 displacement;
    Vector3 direction;
    float distance = 0.0f;
    float radius = 0.0f;

    // The direction and length of the move, for the lanes that get swept.
    void Measure()
    {
        distance = displacement.Magnitude();
        // A move at or below the minimum gets a zero direction and distance, which avoids dividing
        // by almost nothing and makes the sweep a test at the starting position. The negated
        // comparison below sends a length that is not a number the same way.
        direction = distance > kParticleMinimumMove ? displacement / distance : Vector3::Zero;
        if (!(distance > kParticleMinimumMove))
            distance = 0.0f;
    }
};

// The four swept boxes of a block, and where the four lanes start and go.
void SweptBoxes(const ParticleBlock& block, Lane (&lanes)[4], AabbFourLanes& four)
{
    // All four lanes are unpacked, used or not; CollideParticles passes over the unused ones later
    // by their index.
    for (int i = 0; i < 4; ++i)
    {
        Lane& lane = lanes[i];
        lane.current = Vector3(block.currentX[i], block.currentY[i], block.currentZ[i]);
        const Vector3 next(block.nextX[i], block.nextY[i], block.nextZ[i]);
        lane.displacement = next - lane.current;
        lane.radius = block.radius[i];
        // The box is centred halfway along the move and reaches half the move plus the radius.
        // From x = 2 to x = 6 with radius 0.5 the centre is 4 and the extent 2.5, covering 1.5 to
        // 6.5.
        four.centerX[i] = lane.current.x + lane.displacement.x * 0.5f;
        four.centerY[i] = lane.current.y + lane.displacement.y * 0.5f;
        four.centerZ[i] = lane.current.z + lane.displacement.z * 0.5f;
        four.extentX[i] = std::fabs(lane.displacement.x) * 0.5f + lane.radius;
        four.extentY[i] = std::fabs(lane.displacement.y) * 0.5f + lane.radius;
        four.extentZ[i] = std::fabs(lane.displacement.z) * 0.5f + lane.radius;
    }
}

bool IsTriggerCollider(const Collider* collider)
{
    return collider->SupportsTrigger() && collider->IsTrigger();
}

// The candidates on a coarse grid over the two widest axes of their bounds,
// so that a block is tested only against the candidates in the cells its
// four swept boxes reach: the far ones cannot overlap it, and the answers
// are those of testing all. Candidates spanning many cells are kept aside
// and go with every block; candidates whose bounds are not numbers meet
// nothing and are left out. Blocks from the per-call category.
class CandidateGrid
{
public:
    // Builds the lookup in one go: total bounds, cell layout, a count per cell, then the entries.
    // Every early return after a failed allocation leaves ready false, and the grid must not be
    // used then. The candidate set is kept by reference and has to outlive the grid.
    explicit CandidateGrid(const CandidateSet& candidates) : m_Candidates(candidates)
    {
        const int32_t count = candidates.count;
        BoxMinMax all = BoxMinMax::Empty();
        for (int32_t c = 0; c < count; ++c)
            if (IsUsable(candidates.bounds[c]))
            {
                BoxMinMax::Include(all, candidates.bounds[c].m_Center - candidates.bounds[c].m_Extent);
                BoxMinMax::Include(all, candidates.bounds[c].m_Center + candidates.bounds[c].m_Extent);
            }
        const Vector3 size = all.m_Max - all.m_Min;
        // A few candidates cost less to test than to look up, and bounds
        // without end fit no grid: then all of them go with every block.
        if (count <= kMaxCandidatesWithoutGrid || !std::isfinite(size.x) || !std::isfinite(size.y) ||
            !std::isfinite(size.z))
        {
            // The identity list makes an index into the gathered entries equal to the candidate
            // index, so callers treat this case like the gridded one.
            m_Gathered = Allocate<int32_t>(size_t(count));
            if (!m_Gathered)
                return;
            for (int32_t c = 0; c < count; ++c)
                m_Gathered[c] = c;
            m_All = true;
            ready = true;
            return;
        }
        // The two widest axes.
        int axes[3] = {0, 1, 2};
        // Sorts axis numbers by falling size. A size of (10, 2, 40) gives axes 2 and 0, and the
        // flat y axis is left out of the lookup.
        std::sort(axes, axes + 3, [&size](int p, int q) { return size[p] > size[q]; });
        m_Axis[0] = axes[0];
        m_Axis[1] = axes[1];
        // The lower limit keeps a flat or pointlike spread from causing a division by zero.
        const float a = std::max(size[m_Axis[0]], 1e-6f), b = std::max(size[m_Axis[1]], 1e-6f);
        // About one cell a candidate, shaped like the area they cover.
        const float across = std::sqrt(float(count) * a / b);
        // For 100 candidates over 40 by 10 units, across is sqrt(100 * 40 / 10) = 20, and the
        // second axis gets 100 / 20 = 5 cells, so each cell is 2 by 2 units.
        m_Cells[0] = std::clamp(int32_t(across + 0.5f), 1, kMaxCellsPerAxis);
        m_Cells[1] = std::clamp(int32_t(float(count) / float(m_Cells[0]) + 0.5f), 1, kMaxCellsPerAxis);
        for (int k = 0; k < 2; ++k)
        {
            m_Origin[k] = all.m_Min[m_Axis[k]];
            const float extent = std::max(size[m_Axis[k]], 1e-6f);
            // Cells per unit of length: CellsOf multiplies by this to turn a world distance from
            // the origin into a cell number.
            m_Scale[k] = float(m_Cells[k]) / extent;
        }
        const int32_t cells = m_Cells[0] * m_Cells[1];
        // One element more than there are cells, so the end of the last cell can be read like that
        // of the others.
        m_Start = Allocate<int32_t>(size_t(cells) + 1);
        m_Stamp = Allocate<int32_t>(size_t(count));
        m_Gathered = Allocate<int32_t>(size_t(count));
        m_GatheredBounds = Allocate<AABB>(size_t(count));
        m_Wide = Allocate<int32_t>(size_t(count));
        if (!m_Start || !m_Stamp || !m_Gathered || !m_GatheredBounds || !m_Wide)
            return;
        std::fill(m_Start, m_Start + cells + 1, 0);
        // Callers stamp with block numbers from 0 up, so -1 means not yet taken.
        std::fill(m_Stamp, m_Stamp + count, -1);
        // Two passes: count per cell, then place.
        int32_t entries = 0;
        for (int32_t c = 0; c < count; ++c)
        {
            int32_t lo[2], hi[2];
            if (!CellsOf(candidates.bounds[c], lo, hi))
                continue;
            // A candidate over 4 by 4 cells is still entered; one over 3 by 6 goes to the wide
            // list. This bounds the entries at 16 per candidate.
            if ((hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) > kMaxCellsPerCandidate)
            {
                m_Wide[m_WideCount++] = c;
                continue;
            }
            // Counts go one place to the right of their cell, so that the running sum below turns
            // them into start positions.
            for (int32_t i = lo[0]; i <= hi[0]; ++i)
                for (int32_t j = lo[1]; j <= hi[1]; ++j)
                    ++m_Start[i * m_Cells[1] + j + 1];
            entries += (hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1);
        }
        // Counts of 2, 0 and 1 are stored as 0, 2, 0, 1 and become 0, 2, 2, 3: the first cell owns
        // entries 0 and 1, the second none, the third entry 2.
        for (int32_t k = 0; k < cells; ++k)
            m_Start[k + 1] += m_Start[k];
        // At least one element is requested, since all candidates may be wide or outside and leave
        // no entries.
        m_Entries = Allocate<int32_t>(size_t(std::max(entries, 1)));
        int32_t* cursor = Allocate<int32_t>(size_t(cells));
        if (!m_Entries || !cursor)
        {
            Free(cursor);
            return;
        }
        // Placing entries moves the positions forward, so it works on a copy; Gather still needs
        // the original starts.
        std::copy(m_Start, m_Start + cells, cursor);
        for (int32_t c = 0; c < count; ++c)
        {
            int32_t lo[2], hi[2];
            // Must skip exactly what the counting pass skipped. An extra candidate here would
            // write into the next cell's entries or past the end.
            if (!CellsOf(candidates.bounds[c], lo, hi) ||
                (hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) > kMaxCellsPerCandidate)
                continue;
            for (int32_t i = lo[0]; i <= hi[0]; ++i)
                for (int32_t j = lo[1]; j <= hi[1]; ++j)
                    m_Entries[cursor[i * m_Cells[1] + j]++] = c;
        }
        Free(cursor);
        // Set last, when every array is filled.
        ready = true;
    }
    ~CandidateGrid()
    {
        Free(m_Start);
        Free(m_Stamp);
        Free(m_Gathered);
        Free(m_GatheredBounds);
        Free(m_Wide);
        Free(m_Entries);
    }
    CandidateGrid(const CandidateGrid&) = delete;
    CandidateGrid& operator=(const CandidateGrid&) = delete;

    // The candidates of the cells the four boxes reach, each once, in
    // candidate order; answers their count. stamp tells this block from the
    // ones before.
    int32_t Gather(const AabbFourLanes& four, int32_t stamp)
    {
        // The identity list from the constructor already holds the answer, so neither stamps nor
        // boxes matter here.
        if (m_All)
            return m_Candidates.count;
        int32_t n = 0;
        // A candidate lying in several cells, or reached by several lanes, is taken once per
        // stamp. That also keeps the list within its count-sized block.
        auto take = [&](int32_t c) {
            if (m_Stamp[c] == stamp)
                return;
            m_Stamp[c] = stamp;
            m_Gathered[n++] = c;
        };
        // Wide candidates are in no cell and would be missed if they were not added here.
        for (int32_t w = 0; w < m_WideCount; ++w)
            take(m_Wide[w]);
        for (int lane = 0; lane < 4; ++lane)
        {
            const AABB box(Vector3(four.centerX[lane], four.centerY[lane], four.centerZ[lane]),
                           Vector3(four.extentX[lane], four.extentY[lane], four.extentZ[lane]));
            int32_t lo[2], hi[2];
            // A lane whose box misses the grid adds nothing; the other lanes still do.
            if (!CellsOf(box, lo, hi))
                continue;
            for (int32_t i = lo[0]; i <= hi[0]; ++i)
                for (int32_t j = lo[1]; j <= hi[1]; ++j)
                {
                    const int32_t cell = i * m_Cells[1] + j;
                    for (int32_t e = m_Start[cell]; e < m_Start[cell + 1]; ++e)
                        take(m_Entries[e]);
                }
        }
        // The closest hit keeps the first of equally near candidates: back to
        // candidate order (the lists are short and nearly in order).
        for (int32_t k = 1; k < n; ++k)
            for (int32_t j = k; j > 0 && m_Gathered[j - 1] > m_Gathered[j]; --j)
                std::swap(m_Gathered[j - 1], m_Gathered[j]);
        // The bounds are copied side by side in gathered order, because the four-lane tests walk
        // one contiguous array, and entry k there must match entry k of the index list.
        for (int32_t k = 0; k < n; ++k)
            m_GatheredBounds[k] = m_Candidates.bounds[m_Gathered[k]];
        return n;
    }
    const int32_t* Gathered() const { return m_Gathered; }
    // Without a grid the gathered order is the candidate order, so the candidates' own bounds
    // serve and no copy is made.
    const AABB* GatheredBounds() const { return m_All ? m_Candidates.bounds : m_GatheredBounds; }

    bool ready = false;

private:
    static constexpr int32_t kMaxCandidatesWithoutGrid = 16;
    static constexpr int32_t kMaxCellsPerAxis = 256;
    static constexpr int32_t kMaxCellsPerCandidate = 16;

    template <class T> static T* Allocate(size_t count)
    {
        return static_cast<T*>(AllocateTaggedWithFlags(uint32_t(sizeof(T) * count), 16, MemoryCategory::Temporary,
                                                       kAllocateNullOnFailure, __FILE__, __LINE__));
    }
    static void Free(void* block) { FreeTagged(block, MemoryCategory::Temporary); }
    static bool IsUsable(const AABB& box)
    {
        // Comparisons with a value that is not a number are false, so such bounds fail here along
        // with inverted ones.
        const Vector3 lo = box.m_Center - box.m_Extent, hi = box.m_Center + box.m_Extent;
        return lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z;
    }
    // The cell rows and columns the box covers on the grid; false when it
    // misses the grid (or is not made of numbers).
    bool CellsOf(const AABB& box, int32_t (&lo)[2], int32_t (&hi)[2]) const
    {
        for (int k = 0; k < 2; ++k)
        {
            // Lower and upper edge in cell units. With origin 0 and scale 0.5, a box from 3 to 7
            // gives 1.5 and 3.5, which are cells 1 to 3.
            const float a = (box.m_Center[m_Axis[k]] - box.m_Extent[m_Axis[k]] - m_Origin[k]) * m_Scale[k];
            const float b = (box.m_Center[m_Axis[k]] + box.m_Extent[m_Axis[k]] - m_Origin[k]) * m_Scale[k];
            const float last = float(m_Cells[k] - 1);
            // The negated test also catches values that are not numbers, which must not reach the
            // integer conversions below.
            if (!(a <= b) || b < 0.0f || a > float(m_Cells[k]))
                return false;
            // An edge lying exactly on the far border gives the cell count itself and is pulled
            // back to the last cell.
            lo[k] = a <= 0.0f ? 0 : int32_t(std::min(std::floor(a), last));
            // The comparison comes before the conversion, so a very large box is clamped as a
            // float and does not overflow the integer.
            hi[k] = b >= last ? m_Cells[k] - 1 : int32_t(std::floor(b));
        }
        return true;
    }

    const CandidateSet& m_Candidates;
    // The starting values of axes, cells and scales are placeholders that stay when the
    // constructor takes the path without a grid.
    int m_Axis[2] = {0, 2};
    int32_t m_Cells[2] = {1, 1};
    float m_Origin[2] = {0.0f, 0.0f};
    float m_Scale[2] = {1.0f, 1.0f};
    // Start and entries belong together: the candidates of cell c are the entries from m_Start[c]
    // up to, not including, m_Start[c + 1], where c is row times m_Cells[1] plus column.
    int32_t* m_Start = nullptr;
    int32_t* m_Entries = nullptr;
    int32_t* m_Stamp = nullptr;
    int32_t* m_Gathered = nullptr;
    AABB* m_GatheredBounds = nullptr;
    int32_t* m_Wide = nullptr;
    int32_t m_WideCount = 0;
    bool m_All = false;
};

// The candidates each lane's swept box overlaps, from one four-lane test per
// candidate the block gathered, in candidate order; lists of count entries a
// lane, from the per-call category.
struct LaneCandidates
{
    // Reserves the worst case, in which each lane overlaps every candidate, so Fill needs no
    // bounds checks. A failed allocation shows as null indices, which callers test.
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

    void Fill(const CandidateGrid& grid, int32_t gathered, const AabbFourLanes& four)
    {
        // The lists are reused from block to block, so resetting the counts is what discards the
        // previous block's entries.
        counts[0] = counts[1] = counts[2] = counts[3] = 0;
        for (int32_t k = 0; k < gathered; ++k)
        {
            // Bit i of the mask stands for lane i: a mask of 5 adds the candidate to lanes 0 and
            // 2. The stored number is the candidate's index, not its place in the gathered list.
            const uint32_t mask = AabbFourLanesOverlapMask(four, grid.GatheredBounds()[k]);
            for (int lane = 0; lane < 4; ++lane)
                if (mask & (1u << lane))
                    indices[lane * stride + counts[lane]++] = grid.Gathered()[k];
        }
    }
    // Each lane has its own run of stride entries: with a stride of 10, lane 2 starts at entry 20.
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
    // In precise mode a hit on the way must lie farther along the move than this threshold;
    // otherwise any distance above zero will do.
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
        // Nearness is measured from the particle's start to the contact point, not along the
        // sweep. The strict comparison keeps the earlier candidate on a tie, which is why Gather
        // restores candidate order.
        const float squared = (lane.current - hit.position).SqrMagnitude();
        if (!(squared < best))
            continue;
        const auto* collider = static_cast<const Collider*>(pair.shape->userData);
        // Triggers are dropped before best is updated, so a near trigger does not hide a solid
        // collider behind it.
        if (!collider || IsTriggerCollider(collider))
            continue;
        out.particleIndex = particleIndex;
        out.colliderId = collider->GetInstanceId();
        const PhysicsBody* body = collider->GetAttachedBody();
        // A collider without a body reports its own id here, so the field is filled for static
        // geometry too.
        out.bodyId = body ? body->GetInstanceId() : collider->GetInstanceId();
        out.origin = lane.current;
        out.direction = lane.direction;
        Vector3 normal = hit.normal;
        if (startsInside)
        {
            // For a start inside the shape the normal is rebuilt as the direction from the contact
            // to the particle. When the two nearly coincide that direction means nothing, and
            // straight up is used.
            const Vector3 outward = lane.current - hit.position;
            const float length = outward.Magnitude();
            normal = length > kParticleNormalEpsilon ? outward / length : Vector3(0, 1, 0);
        }
        out.normal = normal;
        // Puts the particle's centre one radius plus a small skin away from the contact, along the
        // normal.
        out.resolvedPosition = hit.position + normal * (lane.radius + kParticleContactSkin);
        best = squared;
    }
    // The output is written only together with best, so it holds a result exactly when this is
    // true.
    return best != FLT_MAX;
}

// Stops at the first shape the sweep meets, because the caller wants a yes or no. It asks for no
// hit details and applies neither the distance threshold nor the trigger test of
// ClosestParticleHit.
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

// Fills out with at most capacity shapes touching the box and returns how many; without a scene,
// room or output it returns 0. Dynamic shapes are written straight into out and static ones into a
// temporary list, since their final places depend on both counts.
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
    // The trigger mode is resolved against the current settings before the query starts, so one
    // choice holds for all its shapes.
    CollectingFilter filter(layerMask, ResolveQueryTriggers(trigger, GetPhysicsSettingValues().queriesReportTriggers),
                            statics, out, capacity);
    PhysicsQueryFilterData data;
    // The pre-filter flag is essential: the shapes are gathered inside PreFilter, not from the
    // query's result.
    data.flags = kPhysicsQueryStatic | (includeDynamic ? kPhysicsQueryDynamic : 0u) | kPhysicsQueryPreFilter;
    // A callback without a hit buffer is enough, because the filter accepts nothing into the
    // query.
    PhysicsHitCallback none(nullptr, 0);
    PhysicsOverlap(*scene, PhysicsQueryGeometry::Box(extents), {Quaternion::Identity(), centre}, none, data, &filter);
    const int32_t total = std::min(filter.staticCount + filter.dynamicCount, capacity);
    // Static shapes win: they fill the list from its end down, over dynamic
    // ones when the two do not fit together.
    const int32_t keptStatics = std::min(filter.staticCount, capacity);
    // With capacity 4, three statics and two dynamics, total is 4: the statics take places 3, 2
    // and 1, and one dynamic shape stays at 0. With one static and two dynamics nothing is
    // overwritten, as the static lands at 2.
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
    // Changes corners into centre and half extent, with the margin added to each side.
    return AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f + margin);
}

bool SweepParticleAgainstShape(const PhysicsShape& shape, const PhysicsActor& actor, const Vector3& unitDirection,
                               float distance, const Vector3& position, float radius, PhysicsQueryHit& outHit,
                               uint32_t hitFlags)
{
    // A shape's pose is stored relative to its actor, so the two are combined: the local offset is
    // turned by the actor's rotation before the actor's position is added.
    const PhysicsPose actorPose = actor.GetGlobalPose();
    const PhysicsPose local = shape.GetLocalPose();
    const PhysicsPose shapePose{actorPose.q * local.q, actorPose.p + RotateVectorByQuaternion(actorPose.q, local.p)};
    // The particle is swept as a sphere, for which rotation makes no difference, hence the
    // identity.
    return PhysicsSweepAgainstShape(PhysicsQueryGeometry::Sphere(radius), {Quaternion::Identity(), position},
                                    unitDirection, distance, shape, shapePose, hitFlags, outHit);
}

// Appends at most one collision per used lane, in block and lane order, and leaves entries already
// in the output alone. The candidate capacity limits how many shapes are considered for the whole
// call, so in a crowded box some shapes may be left out.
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
    // World bounds are computed once per shape here and then reused for every block.
    for (int32_t c = 0; c < candidates.count; ++c)
        candidates.bounds[c] = ShapeWorldBounds(candidates.pairs[c]);
    // The count must be final by now, because the grid and the lane lists size their arrays by it.
    CandidateGrid grid(candidates);
    LaneCandidates perLane(candidates.count);
    if (!grid.ready || !perLane.indices)
        return;
    for (int32_t b = 0; b < blocks.blockCount; ++b)
    {
        const ParticleBlock& block = blocks.blocks[b];
        Lane lanes[4];
        AabbFourLanes four;
        SweptBoxes(block, lanes, four);
        // The block number serves as the stamp, as it differs for each Gather call on this grid.
        const int32_t gathered = grid.Gather(four, b);
        // A quick test of the whole block, so the lane lists are built only when at least one box
        // overlaps something.
        if (!AabbOverlapFourByOne(four, grid.GatheredBounds(), size_t(gathered)))
            continue;
        perLane.Fill(grid, gathered, four);
        for (int i = 0; i < 4; ++i)
        {
            // Unused lanes were swept along with the block and may have found candidates, so they
            // are dropped here by index.
            if (block.particleIndex[i] >= particleCount || perLane.counts[i] == 0)
                continue;
            lanes[i].Measure();
            ParticleCollision collision;
            if (ClosestParticleHit(candidates, perLane.Of(i), perLane.counts[i], lanes[i], precise,
                                   block.particleIndex[i], collision))
                out.PushBack(collision);
        }
    }
}

// Tests particles against a given list of colliders without a scene query, so no layer mask or
// trigger mode applies. Results are written for the blocks that reach the end of the loop below;
// the others keep the values they came with.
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
    // Sized for the whole list, so the filtering loop below can append without checking room.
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
        // A shape not attached to an actor has no world pose to sweep against.
        if (!pair.actor)
            continue;
        const AABB bounds = ShapeWorldBounds(pair);
        // Colliders outside the box around all the particles are dropped once here and not again
        // for each block.
        if (!AABBOverlap(bounds, box))
            continue;
        candidates.pairs[candidates.count] = pair;
        candidates.bounds[candidates.count] = bounds;
        ++candidates.count;
    }
    if (candidates.count == 0)
        return;
    CandidateGrid grid(candidates);
    LaneCandidates perLane(candidates.count);
    if (!grid.ready || !perLane.indices)
        return;
    for (int32_t b = 0; b < blocks.blockCount; ++b)
    {
        ParticleTestBlock& block = blocks.blocks[b];
        Lane lanes[4];
        AabbFourLanes four;
        SweptBoxes(block.particles, lanes, four);
        const int32_t gathered = grid.Gather(four, b);
        if (!AabbOverlapFourByOne(four, grid.GatheredBounds(), size_t(gathered)))
            continue;
        perLane.Fill(grid, gathered, four);
        for (int i = 0; i < 4; ++i)
        {
            bool hit = false;
            if (perLane.counts[i] > 0)
            {
                lanes[i].Measure();
                hit = AnyParticleHit(candidates, perLane.Of(i), perLane.counts[i], lanes[i]);
            }
            // A lane without candidates is written as 0, so within a tested block no lane keeps an
            // old result.
            block.result[i] = hit ? 1 : 0;
        }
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
    // The caller's hit is left untouched on a miss and may be null when only the answer matters.
    if (found && outHit)
        *outHit = hit;
    return found;
}

// Appends to the output without clearing it, so several rays can share one array; without a
// manager nothing is added.
void PhysicsQueryModule::RaycastMulti(const Ray& ray, float maxDistance, uint32_t layerMask, int32_t triggerMode,
                                      DynamicArray<QueryHit>& out)
{
    PhysicsManager* manager = GetPhysicsManager();
    if (!manager)
        return;
    const DynamicArray<QueryHit>& hits = manager->RaycastMulti(ray.m_Origin, ray.m_Direction, maxDistance, layerMask,
                                                               QueryTriggerMode(triggerMode));
    // Reserving for the old and new entries together avoids growing the array step by step in the
    // loop.
    out.Reserve(out.size() + hits.size());
    for (const QueryHit& hit : hits)
        out.PushBack(hit);
}

Entity* PhysicsQueryModule::GetHitEntity(const QueryHit& hit)
{
    if (!hit.collider)
        return nullptr;
    // The body comes first, so a hit on a child collider is credited to the entity that carries
    // the body. A collider without a body answers with its own entity.
    if (PhysicsBody* body = hit.collider->GetAttachedBody())
        return body->GetEntity();
    return hit.collider->GetEntity();
}

void CreatePhysicsQueryModuleInterface()
{
    // Memory and construction are separate steps, which DestroyPhysicsQueryModuleInterface
    // mirrors. If no memory is obtained, null is registered.
    void* block = OperatorNew(sizeof(PhysicsQueryModule));
    SetPhysicsQueryModule(block ? new (block) PhysicsQueryModule() : nullptr);
}

void DestroyPhysicsQueryModuleInterface()
{
    if (PhysicsQueryModuleInterface* module = GetPhysicsQueryModule())
    {
        // The destructor is called by hand because the object was built with placement new;
        // OperatorDelete then returns the block to the allocator that OperatorNew took it from.
        module->~PhysicsQueryModuleInterface();
        OperatorDelete(module);
    }
    // Clears the registered pointer so that later lookups find null and not the freed module, and
    // a second call here finds nothing to destroy.
    SetPhysicsQueryModule(nullptr);
}
