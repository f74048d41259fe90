/*
 * Picks a new horizontal velocity for crowd members by scoring candidate velocities against what
 * they might hit. For a member, SampleMembers calls Begin, adds neighbours, obstacles and boundary
 * walls as circles, sides and wall segments, then runs SampleAdaptive. That search scores a
 * pattern of candidates with ScoreSample, recentres on the cheapest and repeats at half the
 * radius. Begin must precede the adds, which use the member's position, radius and height, and
 * Prepare must follow them, because it derives side data and discards cached terms. The work is
 * done in 2D, with a vector's y holding world z.
 */
#include "navigation/VelocitySampler.h"

#include "navigation/ObstacleGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr float kPi = 3.14159265358979323846f;

Vector2 Flat(const Vector3& v)
{
    return {v.x, v.z};
}

// The share of segment p–q nearest to point, 0 for a zero-length segment.
float NearestShare(const Vector2& point, const Vector2& p, const Vector2& q)
{
    // For p = (0, 0), q = (4, 0) and point (1, 3) the share is 4 / 16 = 0.25; a point behind p is
    // clamped to 0.
    const Vector2 d = q - p;
    const float length = Dot(d, d);
    if (length <= 0.0f)
        return 0.0f;
    return std::clamp(Dot(point - p, d) / length, 0.0f, 1.0f);
}

// Narrows [t0, t1] to the times at which offset + speed × t lies in [-half, half].
inline bool NarrowSlab(float offset, float speed, float half, float& t0, float& t1)
{
    // Without motion on this axis there is no time to solve for: the interval is left as it was
    // and the answer is false.
    if (std::fabs(speed) <= kSamplerEpsilon)
        return false;
    // With offset -5, speed 2 and half 1 the inverse is -0.5, so entry is 2 and exit is 3. A
    // negative speed reaches the far face first, hence the swap.
    const float inverse = -1.0f / speed;
    float entry = (offset + half) * inverse, exit = (offset - half) * inverse;
    if (speed < 0.0f)
        std::swap(entry, exit);
    t0 = std::max(t0, entry);
    t1 = std::min(t1, exit);
    return true;
}
} // namespace

// Writes the centre point, then the rings from the outermost inwards, within a unit circle. The
// buffer needs 1 + divisions × rings entries, at most 22 after the clamps. Seven divisions and two
// rings give 15 points at radii 1 and 0.5.
int32_t BuildSamplePattern(Vector2* pattern, int32_t divisions, int32_t rings, float heading)
{
    divisions = std::clamp(divisions, 1, 7);
    rings = std::clamp(rings, 1, 3);
    const float da = 2.0f * kPi / float(divisions);
    int32_t count = 0;
    pattern[count++] = Vector2();
    for (int32_t j = 0; j < rings; ++j)
    {
        // Odd rings sit between the directions of the even ones.
        const float r = float(rings - j) / float(rings);
        float angle = heading + ((j & 1) ? 0.5f * da : 0.0f);
        for (int32_t i = 0; i < divisions; ++i, angle += da)
            pattern[count++] = Vector2(std::cos(angle) * r, std::sin(angle) * r);
    }
    return count;
}

// Resetting the counts is enough to forget the items; the flag must fall too, or ScoreSample could
// use terms computed for the previous ones.
void VelocitySampler::Clear()
{
    m_CircleCount = m_WallCount = m_SideCount = 0;
    m_ScoringReady = false;
}

void VelocitySampler::Begin(const Vector3& position, float radius, float height)
{
    Clear();
    m_Position = position;
    m_Radius = radius;
    m_Height = height;
}

void VelocitySampler::AddCircle(const Vector3& position, float radius, float weight, const Vector3& velocity)
{
    if (m_CircleCount >= kSamplerMaxItems)
        return;
    // The member's radius is added to the circle's, so scoring can treat the member as a moving
    // point. Once the array is full, further circles are dropped silently.
    m_Circles[m_CircleCount++] = {Flat(position), Flat(velocity), radius + m_Radius, weight};
}

void VelocitySampler::AddSide(const Vector2& p, const Vector2& q, const Vector2& velocity, float radius)
{
    if (m_SideCount >= kSamplerMaxItems)
        return;
    Side& s = m_Sides[m_SideCount++];
    s = {};
    // The radius arrives already widened by the member's. Weight 1 takes the obstacle's velocity
    // in full. Centre, direction and half length remain zero until Prepare fills them.
    s.p = p, s.q = q, s.velocity = velocity, s.radius = radius, s.weight = 1.0f;
}

void VelocitySampler::AddCapsule(const CrowdObstacle& obstacle, const Vector3& extents, const Vector3& axis,
                                 const Vector3& velocity)
{
    // The capsule is cut to the height band the member occupies. n is both the kind of footprint
    // and the number of points to read.
    Vector2 points[2];
    float r = 0.0f;
    int32_t n = CapsuleBandFootprint(points[0], points[1], r, obstacle.position, extents, axis, m_Position.y,
                                     m_Position.y + m_Height);
    // An upright capsule's segment in the band has no length: one circle.
    if (n == kFootprintSegment && points[0] == points[1])
        n = kFootprintDisc;
    for (int32_t i = 0; i < n; ++i)
        if (m_CircleCount < kSamplerMaxItems)
            m_Circles[m_CircleCount++] = {points[i], Flat(velocity), r + m_Radius, 1.0f};
    // The side covers the stretch between the two end circles, using the same combined radius.
    if (n == kFootprintSegment)
        AddSide(points[0], points[1], Flat(velocity), r + m_Radius);
}

// Reduces the box to its outline within the member's height band and adds the edges that face the
// member, or that it touches. Circles at the ends of those edges round off the corners. The
// outline itself is not widened, so each side and circle carries the member's radius.
void VelocitySampler::AddBox(const CrowdObstacle& obstacle, const Vector3& extents, const Vector3& axis0,
                             const Vector3& axis1, const Vector3& axis2, const Vector3& velocity)
{
    Vector3 corners[kBoxCornerCount];
    BoxCorners(corners, obstacle.position, extents, axis0, axis1, axis2);
    AvoidanceSegment segmentStorage[kBoxHullStackPoints];
    Vector2 pointStorage[kBoxHullStackPoints];
    DynamicArray<AvoidanceSegment> segments(MemoryCategory::Temporary);
    DynamicArray<Vector2> points(MemoryCategory::Temporary);
    segments.AssignExternal(segmentStorage, kBoxHullStackPoints);
    points.AssignExternal(pointStorage, kBoxHullStackPoints);
    const int32_t k =
        BoxAvoidanceSegments(segments, points, corners, m_Position.y, m_Position.y + m_Height, 0.0f);
    if (k <= 0)
        return;
    const Vector2 p = Flat(m_Position);
    uint8_t cornerStorage[kBoxHullStackPoints];
    DynamicArray<uint8_t> corner(MemoryCategory::Temporary);
    corner.AssignExternal(cornerStorage, kBoxHullStackPoints);
    corner.ResizeInitialized(uint32_t(k));
    for (int32_t l = 0; l < k; ++l)
    {
        const int32_t i = (l + 1) % k;
        const Vector2 a = points[uint32_t(l)], b = points[uint32_t(i)];
        // Hull outlines have a positive cross value at every corner: an edge
        // faces the member when the member lies on its outer side.
        const bool facing = (b.y - a.y) * (p.x - a.x) - (p.y - a.y) * (b.x - a.x) <= 0.0f;
        const Vector2 c = a + (b - a) * NearestShare(p, a, b);
        // Compared as a squared distance. Touching keeps an edge even when the member is on its
        // inner side.
        const bool touching = Dot(p - c, p - c) < kSamplerTouchingThreshold;
        if (!facing && !touching)
            continue;
        AddSide(a, b, Flat(velocity), m_Radius);
        // Corners are flagged rather than added here, because two neighbouring edges share one and
        // it should become a single circle.
        corner[uint32_t(l)] = corner[uint32_t(i)] = 1;
    }
    for (int32_t l = 0; l < k; ++l)
        if (corner[uint32_t(l)] && m_CircleCount < kSamplerMaxItems)
            m_Circles[m_CircleCount++] = {points[uint32_t(l)], Flat(velocity), m_Radius, 1.0f};
}

void VelocitySampler::AddWall(const Vector3& start, const Vector3& end)
{
    if (m_WallCount >= kSamplerMaxItems)
        return;
    const Vector2 s = Flat(start), e = Flat(end), p = Flat(m_Position);
    const Vector2 c = s + (e - s) * NearestShare(p, s, e);
    const bool touching = Dot(p - c, p - c) < kSamplerTouchingThreshold;
    // A wall seen from behind cannot be walked into.
    if (!touching && (p.x - s.x) * (e.y - s.y) - (e.x - s.x) * (p.y - s.y) < 0.0f)
        return;
    // The weight later divides the hit time, so at 0.5 a wall one second away counts like an
    // obstacle two seconds away.
    m_Walls[m_WallCount++] = {s, e, 0.5f, touching};
}

// Call after the last add: sides added later would lack direction and half length. The two
// divisions need a horizon and speed above 0, which SampleAdaptive checks beforehand.
void VelocitySampler::Prepare(float desiredSpeed, float timeHorizon, const AvoidanceLevel& level)
{
    for (int32_t i = 0; i < m_SideCount; ++i)
    {
        Side& s = m_Sides[i];
        s.centre = (s.p + s.q) * 0.5f;
        s.direction = s.q - s.p;
        const float length = s.direction.Magnitude();
        // A side too short to have a direction gets half length 0, which makes ScoreSample treat
        // it as a circle around its centre.
        if (length < kSamplerEpsilon)
        {
            s.direction = Vector2();
            s.halfLength = 0.0f;
        }
        else
        {
            s.direction = s.direction * (1.0f / length);
            s.halfLength = 0.5f * length;
        }
    }
    m_ScoringReady = false;
    m_Level = level;
    m_Horizon = timeHorizon;
    m_InverseHorizon = 1.0f / timeHorizon;
    m_InverseMaxSpeed = 1.0f / desiredSpeed;
}

void VelocitySampler::PrepareScoring(const Vector2& position, const Vector2& velocity) const
{
    // What a candidate does not change, once per position and velocity.
    m_ScoredPosition = position;
    // Position and velocity are remembered as the cache key. This const method writes to the
    // sampler, so one sampler must not score on two threads at once.
    m_ScoredVelocity = velocity;
    m_ScoringReady = true;
    for (int32_t i = 0; i < m_CircleCount; ++i)
    {
        const Circle& c = m_Circles[i];
        CircleTerms& t = m_CircleTerms[i];
        // The velocity a candidate is measured against. Weight 1 takes the other's velocity,
        // weight 0 the member's own current one, and 0.5 their average: own (2, 0) and other (-2,
        // 0) give (0, 0).
        t.base = c.velocity * c.weight + velocity * (1.0f - c.weight);
        t.offset = c.position - position;
        // Squared distance minus squared radius, so it is negative exactly when the member already
        // overlaps the circle.
        t.k = Dot(t.offset, t.offset) - c.radius * c.radius;
    }
    for (int32_t i = 0; i < m_SideCount; ++i)
    {
        const Side& s = m_Sides[i];
        SideTerms& t = m_SideTerms[i];
        t.base = s.velocity * s.weight + velocity * (1.0f - s.weight);
        t.normal = Vector2(-s.direction.y, s.direction.x);
        // The member's position in the side's own frame: the signed distance from its centre along
        // its direction, and next from its line.
        t.along = Dot(position, s.direction) - Dot(s.centre, s.direction);
        t.across = Dot(position, t.normal) - Dot(s.centre, t.normal);
        t.offset = s.centre - position;
        t.k = Dot(t.offset, t.offset) - s.radius * s.radius;
        // Unclamped: the hit point's share is this plus the way along.
        const Vector2 pq = s.q - s.p;
        const float length = Dot(pq, pq);
        t.share = length > 0.0f ? Dot(position - s.p, pq) / length : 0.0f;
    }
    for (int32_t i = 0; i < m_WallCount; ++i)
    {
        const Wall& w = m_Walls[i];
        WallTerms& t = m_WallTerms[i];
        t.edge = w.end - w.start;
        t.fromStart = position - w.start;
        t.numerator = t.edge.y * t.fromStart.x - t.fromStart.y * t.edge.x;
        t.inverseWeight = 1.0f / w.weight;
    }
}

// Answers a penalty, lower being better, built from the earliest weighted hit time and the
// distance from the desired and current velocities. The cached terms are rebuilt when position or
// velocity differs from the last call.
float VelocitySampler::ScoreSample(const Vector2& v, const Vector2& position, const Vector2& velocity,
                                   const Vector2& desired) const
{
    if (!m_ScoringReady || position != m_ScoredPosition || velocity != m_ScoredVelocity)
        PrepareScoring(position, velocity);
    // Starting at the horizon means later hits have no effect.
    float tmin = m_Horizon;
    for (int32_t i = 0; i < m_CircleCount; ++i)
    {
        // The first time the relative motion u brings the centres within the radius.
        const CircleTerms& c = m_CircleTerms[i];
        const Vector2 u = v - c.base;
        const float a = Dot(u, u);
        if (a < kSamplerEpsilon)
            continue;
        const float b = Dot(c.offset, u);
        // Moving apart without touching: both times are negative.
        if (b < 0.0f && c.k > 0.0f)
            continue;
        // With offset (5, 0), radius 1 and u = (2, 0): k = 24, a = 4, b = 10, so disc = 4 and the
        // times are 2 and 3. A negative value means the path misses the circle.
        const float disc = b * b - a * c.k;
        if (disc < 0.0f)
            continue;
        const float root = std::sqrt(disc), inverse = 1.0f / a;
        float t0 = (b - root) * inverse;
        const float t1 = (b + root) * inverse;
        // Opposite signs mean the member is already inside. The time becomes small when the way
        // out is long and large when it is short: -1 and 4 give 0.5, while -4 and 1 give 8. This
        // favours velocities that leave quickly.
        if (t0 < 0.0f && t1 > 0.0f)
            t0 = -2.0f * t0 / t1;
        if (t0 >= 0.0f && t0 < tmin)
            tmin = t0;
    }
    for (int32_t i = 0; i < m_SideCount; ++i)
    {
        const Side& s = m_Sides[i];
        const SideTerms& st = m_SideTerms[i];
        const Vector2 u = v - st.base;
        float t0 = -FLT_MAX, t1 = FLT_MAX;
        float share = st.share;
        if (s.halfLength < kSamplerEpsilon)
        {
            const float a = Dot(u, u);
            if (a < kSamplerEpsilon)
                continue;
            const float b = Dot(st.offset, u);
            const float disc = b * b - a * st.k;
            if (disc < 0.0f)
                continue;
            const float root = std::sqrt(disc);
            t0 = (b - root) / a;
            t1 = (b + root) / a;
            if (t0 < 0.0f && t1 > 0.0f)
                t0 = -2.0f * t0 / t1;
        }
        else
        {
            const float along = Dot(u, s.direction);
            bool hit = NarrowSlab(st.along, along, s.halfLength, t0, t1);
            // Together the two slabs form a rectangle around the side, and the remaining interval
            // is the time spent in both. hit stays false when there is no motion on either axis,
            // and t0 beyond t1 means the slabs are never occupied together.
            hit |= NarrowSlab(st.across, Dot(u, st.normal), s.radius, t0, t1);
            if (!hit || t0 > t1)
                continue;
            if (t0 < 0.0f && t1 > 0.0f)
                t0 = -2.0f * t0 / t1;
            // Where along p–q the hit lies: from P's share, moved by u × t0.
            share = std::clamp(st.share + t0 * along / (2.0f * s.halfLength), 0.0f, 1.0f);
        }
        // A share of 0 makes the factor below 1, so the time of a side scored as a circle is
        // unchanged.
        if (s.halfLength < kSamplerEpsilon)
            share = 0.0f;
        // Hits near the middle of a side count as sooner than near its ends.
        const float off = 1.0f - 2.0f * share;
        // The factor is 0.5 at the middle, 0.625 at a quarter of the way and 1 at either end.
        t0 *= 0.5f + 0.5f * off * off;
        if (t0 >= 0.0f && t0 < tmin)
            tmin = t0;
    }
    for (int32_t i = 0; i < m_WallCount; ++i)
    {
        const Wall& w = m_Walls[i];
        const WallTerms& wt = m_WallTerms[i];
        const float d = v.y * wt.edge.x - v.x * wt.edge.y;
        if (w.touching)
        {
            // Leading into the wall, or along it.
            if (d >= 0.0f)
            {
                // No hit can come sooner than 0, so the remaining walls need no test. d = 0 is
                // included, which covers a zero velocity.
                tmin = 0.0f;
                break;
            }
            continue;
        }
        // A miss counts as the largest time, which never lowers tmin below the horizon.
        float t = FLT_MAX;
        // From (0, 0) with v = (1, 0), a wall from (2, 1) to (2, -1) has numerator 4, d = 2 and rn
        // = 1: it is hit after t = 2, halfway along. Weight 0.5 turns that into 4. A d near 0
        // means moving parallel to the wall.
        if (std::fabs(d) >= kSamplerEpsilon)
        {
            // t = numerator / d ≥ 0 and r = rn / d within 0..1, tested by signs first.
            const float rn = v.y * wt.fromStart.x - wt.fromStart.y * v.x;
            if (wt.numerator * d >= 0.0f && rn * d >= 0.0f && std::fabs(rn) <= std::fabs(d))
                t = wt.numerator / d;
        }
        const float weighted = t * wt.inverseWeight;
        if (weighted <= tmin)
            tmin = weighted;
    }
    // With nothing hit, the scaled time is 1 and the last term is close to its weight; an
    // immediate hit leaves just the epsilon as divisor, which gives the largest penalty without
    // dividing by zero.
    return m_Level.desiredVelocityWeight * (desired - v).Magnitude() * m_InverseMaxSpeed +
           m_Level.currentVelocityWeight * (velocity - v).Magnitude() * m_InverseMaxSpeed +
           m_Level.impactTimeWeight / (m_InverseHorizon * tmin + kSamplerTimeEpsilon);
}

// Searches from coarse to fine and answers how many candidates were scored. The two unnamed floats
// are ignored; radius and height come from Begin.
int32_t VelocitySampler::SampleAdaptive(const Vector3& velocity, const Vector3& desired, float, float,
                                        float desiredSpeed, Vector3& newVelocity, float timeHorizon,
                                        const AvoidanceLevel& level)
{
    // Sides need no count of their own here, because capsules and boxes add circles along with
    // them. With nothing to avoid, the desired velocity is taken as it is.
    if (timeHorizon < kSamplerEpsilon || (m_WallCount == 0 && m_CircleCount == 0))
    {
        newVelocity = desired;
        return 0;
    }
    newVelocity = Vector3::Zero;
    // A member that does not want to move gets zero velocity, and the division by speed in Prepare
    // is avoided.
    if (desiredSpeed < kSamplerEpsilon)
        return 0;
    Prepare(desiredSpeed, timeHorizon, level);
    Vector2 pattern[kSamplerMaxPatternPoints];
    const int count = BuildSamplePattern(pattern, level.divisions, level.rings, std::atan2(desired.z, desired.x));
    const int depth = level.depth;
    const Vector2 want = Flat(desired), current = Flat(velocity), at = Flat(m_Position);
    // At speed 4 and bias 0.5 the first pass has radius 2 around half the desired velocity, so
    // before the sideways shift it reaches from standstill to full speed.
    float cr = (1.0f - level.velocityBias) * desiredSpeed;
    // The second part is perpendicular to the desired velocity and moves the centre to one side,
    // so candidates left and right of the heading are not mirror images.
    Vector2 c = want * level.velocityBias + Vector2(want.y, -want.x) * kSamplerSidewaysFactor;
    // The margin keeps rounding from rejecting candidates at exactly the desired speed.
    const float limit = (desiredSpeed + kSamplerSpeedMargin) * (desiredSpeed + kSamplerSpeedMargin);
    int32_t scored = 0;
    for (int k = 0; k < depth; ++k)
    {
        float best = FLT_MAX;
        Vector2 bv;
        for (int i = 0; i < count; ++i)
        {
            Vector2 candidate;
            // The desired velocity replaces the pattern's centre in the first pass and skips the
            // speed limit, so that pass has at least one candidate. In later passes the centre is
            // the previous best.
            if (k == 0 && i == 0)
                candidate = want;
            else
            {
                candidate = c + pattern[i] * cr;
                if (Dot(candidate, candidate) > limit)
                    continue;
            }
            const float penalty = ScoreSample(candidate, at, current, want);
            ++scored;
            // On equal penalties the earlier candidate stays, which lets the desired velocity win
            // ties in the first pass.
            if (penalty < best)
            {
                best = penalty;
                bv = candidate;
            }
        }
        c = bv;
        cr *= 0.5f;
    }
    newVelocity = Vector3(c.x, 0.0f, c.y);
    return scored;
}

void SampleMembers(const CrowdJobRange& range, const CrowdJobContext& context, VelocitySampler& sampler)
{
    sampler.Clear();
    for (int32_t i = 0; i < range.count; ++i)
    {
        CrowdMember& a = range.members[range.first[i]];
        if (a.state == kMemberOnLink)
            continue;
        if (!(a.params.updateFlags & kUpdateVelocitySampling))
        {
            a.newVelocity = a.desiredVelocity;
            continue;
        }
        // range.first points into the active member list, so the difference is this member's place
        // in it, the same numbering the neighbour entries use.
        const int32_t self = int32_t(range.first + i - context.activeMembers);
        sampler.Begin(a.position, a.params.radius, a.params.height);
        for (int32_t k = 0; k < a.neighbourCount && k < kCrowdMaxNeighbours; ++k)
        {
            const int32_t id = a.neighbours[k].index;
            if (id >= 0 && id < context.activeMemberCount)
            {
                const CrowdMember& b = context.members[context.activeMembers[id]];
                // Equal priorities share the avoidance. Against a higher priority this member
                // takes the neighbour's velocity in full; against a lower one its weight is 0.
                float w = b.params.priority == a.params.priority ? 0.5f
                                                                 : (b.params.priority > a.params.priority ? 1.0f : 0.0f);
                bool seen = false;
                for (int32_t n = 0; n < b.neighbourCount && n < kCrowdMaxNeighbours && !seen; ++n)
                    seen = b.neighbours[n].index == self;
                // A neighbour that does not list this member will not steer around it, so this
                // member takes the full share whatever the priorities.
                if (!seen)
                    w = 1.0f;
                // Other jobs integrate their members meanwhile: the copies of
                // the phase's start are read instead.
                const Vector3& position = context.phasePositions ? context.phasePositions[id] : b.position;
                const Vector3& velocity = context.phaseVelocities ? context.phaseVelocities[id] : b.velocity;
                sampler.AddCircle(position, b.params.radius, w, velocity);
                continue;
            }
            // Numbers past the active members denote obstacles: with 10 active members, id 12 is
            // active obstacle 2. A negative id ends up below 0 here and is skipped.
            const int32_t j = id - context.activeMemberCount;
            if (j < 0 || j >= context.activeObstacleCount)
                continue;
            const CrowdObstacle& o = context.obstacles[context.activeObstacles[j]];
            if (o.kind == kObstacleCapsule)
                sampler.AddCapsule(o, o.extents, o.axis1, o.velocity);
            else if (o.kind == kObstacleBox)
                sampler.AddBox(o, o.extents, o.axis0, o.axis1, o.axis2, o.velocity);
        }
        for (int32_t s = 0; s < a.boundary.segmentCount; ++s)
            sampler.AddWall(a.boundary.segments[s].start, a.boundary.segments[s].end);
        // A level outside the table falls back to level 0 rather than reading past its end.
        const uint8_t level = a.params.avoidanceLevel < kAvoidanceLevelCount ? a.params.avoidanceLevel : 0;
        sampler.SampleAdaptive(a.velocity, a.desiredVelocity, a.params.radius, a.params.height, a.desiredSpeed,
                               a.newVelocity, context.timeHorizon, context.avoidanceLevels[level]);
    }
}
