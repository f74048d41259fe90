/*
 * Advances members by one time step and settles where they end up. IntegrateMembers parks each
 * start position in actualVelocity, and ComputeActualVelocities must run later to turn it into a
 * velocity that includes whatever moved the member in between. ResolveCollisions pushes
 * overlapping members apart, using the neighbour lists and the active lists those were built from.
 * Members on a link are left out of integration and pushes: TriggerLinkTraversals puts them there,
 * and AnimateLinkTraversals carries them across and hands them back to the corridor.
 */
#include "navigation/CrowdSimulation.h"

#include "navigation/ObstacleGeometry.h"

#include <algorithm>
#include <cmath>

// Moving the members: integration within the acceleration limit, the
// collision passes, and the traversal of off-mesh links one member per link.

namespace
{
float DistanceSqr2D(const Vector3& a, const Vector3& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    return dx * dx + dz * dz;
}

// Moves v towards wanted by at most limit.
void Approach(Vector3& v, const Vector3& wanted, float limit)
{
    const Vector3 dv = wanted - v;
    const float q = dv.SqrMagnitude();
    // With v at rest, wanted at 10 along x and a limit of 2, the step is 10 * (2 / 10) = 2. Past
    // this test q is above zero, so the division below is defined.
    if (q <= limit * limit)
        v = wanted;
    else
        v += dv * (limit / std::sqrt(q));
}
} // namespace

void IntegrateMembers(const CrowdJobRange& range, float dt)
{
    for (int32_t i = 0; i < range.count; ++i)
    {
        CrowdMember& m = range.members[range.first[i]];
        // Holds the start position, not a velocity, until ComputeActualVelocities runs. It is set
        // before the link check so that members on a link get a measured velocity too.
        m.actualVelocity = m.position;
        if (m.state == kMemberOnLink)
            continue;
        // The previous frame's velocity moves the member first.
        m.position += m.velocity * dt;
        // The largest change of velocity in this step: an acceleration of 8 over 0.02 seconds
        // allows 0.16.
        const float limit = m.params.maxAcceleration * dt;
        if (m.flags & kMemberBraking)
        {
            // Slowing down is immediate and ignores the acceleration limit; only speeding up again
            // is limited.
            if (m.desiredVelocity.SqrMagnitude() <= m.velocity.SqrMagnitude())
                m.velocity = m.newVelocity = m.desiredVelocity;
            else
            {
                Approach(m.velocity, m.desiredVelocity, limit);
                // Both targets are pulled back to the speed reached, so the three velocities agree
                // while braking.
                m.desiredVelocity = m.newVelocity = m.velocity;
            }
        }
        else
            Approach(m.velocity, m.newVelocity, limit);
    }
}

void ComputeActualVelocities(const CrowdJobRange& range, float dt)
{
    // A step of zero length yields zero velocity instead of a division by zero.
    const float inverse = dt > 0.0f ? 1.0f / dt : 0.0f;
    for (int32_t i = 0; i < range.count; ++i)
    {
        CrowdMember& m = range.members[range.first[i]];
        m.actualVelocity = (m.position - m.actualVelocity) * inverse;
    }
}

// Each pass first works out every displacement from unchanged positions and then applies them all,
// so the result does not depend on the order of the members. Repeated passes let a push spread
// through a group.
void CrowdSimulation::ResolveCollisions()
{
    for (int pass = 0; pass < kCrowdCollisionPasses; ++pass)
    {
        for (int32_t i = 0; i < m_ActiveMemberCount; ++i)
        {
            const int32_t slot = m_ActiveMembers[i];
            CrowdMember& a = m_Members[slot];
            if (a.state == kMemberOnLink)
                continue;
            a.displacement = Vector3::Zero;
            float n = 0.0f;
            for (int32_t k = 0; k < a.neighbourCount && k < kCrowdMaxNeighbours; ++k)
            {
                // An index into the active lists, not a slot: values below m_ActiveMemberCount are
                // members, the rest obstacles. The lists must therefore be the same as when
                // FindNeighbours ran.
                const int32_t id = a.neighbours[k].index;
                if (id >= 0 && id < m_ActiveMemberCount)
                {
                    const int32_t other = m_ActiveMembers[id];
                    const CrowdMember& b = m_Members[other];
                    Vector3 diff(a.position.x - b.position.x, 0.0f, a.position.z - b.position.z);
                    const float reach = a.params.radius + b.params.radius;
                    const float q = diff.SqrMagnitude();
                    if (q > reach * reach)
                        continue;
                    const float dist = std::sqrt(q);
                    float factor;
                    if (dist < kCrowdDistanceEpsilon)
                    {
                        // On the same spot: sideways to the way each wants to go,
                        // the two by slot order in opposite directions.
                        const Vector3& d = a.desiredVelocity;
                        diff = slot > other ? Vector3(-d.z, 0.0f, d.x) : Vector3(d.z, 0.0f, -d.x);
                        factor = kCrowdSameSpotPush;
                    }
                    else
                    {
                        const uint8_t theirs = b.params.priority;
                        // Equal priorities split the overlap, a member gives way fully to a higher
                        // one and not at all to a lower one.
                        const float share =
                            theirs == a.params.priority ? 0.5f : (theirs > a.params.priority ? 1.0f : 0.0f);
                        // Dividing by dist makes diff a unit vector. With two radii of 0.5 at
                        // distance 0.8 the overlap is 0.2, and equal members each take 0.1 times
                        // kCrowdPushFactor.
                        factor = share * (reach - dist) * kCrowdPushFactor / dist;
                    }
                    a.displacement += diff * factor;
                    n += 1.0f;
                    continue;
                }
                const int32_t j = id - m_ActiveMemberCount;
                if (j < 0 || j >= m_ActiveObstacleCount)
                    continue;
                const CrowdObstacle& o = m_Obstacles[m_ActiveObstacles[j]];
                const float bottom = a.position.y, top = a.position.y + a.params.height;
                float depth = 0.0f;
                bool overlaps = false;
                if (o.kind == kObstacleCapsule)
                    overlaps = CapsulePenetration(depth, o.position, o.extents, o.axis1, a.position,
                                                        a.params.radius, bottom, top);
                else if (o.kind == kObstacleBox)
                {
                    Vector3 corners[kBoxCornerCount];
                    BoxCorners(corners, o.position, o.extents, o.axis0, o.axis1, o.axis2);
                    overlaps = BoxPenetration(depth, corners, a.position, a.params.radius, bottom, top);
                }
                if (!overlaps)
                    continue;
                const Vector3 diff(a.position.x - o.position.x, 0.0f, a.position.z - o.position.z);
                const float length = diff.Magnitude();
                // At the centre of an obstacle there is no direction outwards, so +x is used.
                const Vector3 dir = length > kCrowdDistanceEpsilon ? diff / length : Vector3(1.0f, 0.0f, 0.0f);
                a.displacement += dir * (depth * kCrowdPushFactor);
                n += 1.0f;
            }
            // The pushes are averaged, so a member among many neighbours is not thrown away by
            // their sum. With no overlap n stays 0 and the division is skipped.
            if (n > kCrowdCountEpsilon)
                a.displacement /= n;
        }
        for (int32_t i = 0; i < m_ActiveMemberCount; ++i)
        {
            CrowdMember& a = m_Members[m_ActiveMembers[i]];
            if (a.state != kMemberOnLink)
                a.position += a.displacement;
        }
    }
}

void CrowdSimulation::TriggerLinkTraversals(float dt)
{
    for (int32_t i = 0; i < m_ActiveMemberCount; ++i)
    {
        const int32_t slot = m_ActiveMembers[i];
        CrowdMember& m = m_Members[slot];
        if (m.state == kMemberOnLink)
            continue;
        // A link can only be the last corner. The waiting state survives the next tests only when
        // that corner exists, so cornerPolygons[last] below is never read with last at -1.
        const int32_t last = m.cornerCount - 1;
        if (m.cornerCount > 0 && (m.cornerFlags[last] & kCornerLink))
        {
            const float reach = m.params.radius * kCrowdLinkTriggerFactor;
            const float d2 = DistanceSqr2D(m.position, m.cornerPoints[last]);
            // The second test catches fast members that would step over the trigger circle: at
            // speed 6 and a step of 0.1 the member covers 0.6, so a corner 0.5 away triggers now.
            if (reach * reach > d2 || m.velocity.SqrMagnitude() * dt * dt > d2)
                m.state = kMemberWaitingAtLink;
            else if (m.state == kMemberWaitingAtLink)
                m.state = kMemberWalking;
        }
        else if (m.state == kMemberWaitingAtLink)
            m.state = kMemberWalking;
        if (m.state != kMemberWaitingAtLink)
            continue;
        const dtPolyRef link = m.cornerPolygons[last];
        // Another member is on it: this one waits at the start.
        if (IsLinkInUse(link))
            continue;
        LinkTraversal& traversal = m_LinkTraversals[slot];
        // MoveOverLink supplies both end points. If it fails, the link has not been marked yet, so
        // nobody is kept waiting for it.
        if (!m.corridor.MoveOverLink(link, traversal.linkStart, traversal.linkEnd, m_MainQuery))
        {
            m.corridor.SetValid(false);
            continue;
        }
        // Marked within the loop, so a member later in the active list already finds the link
        // taken in this same call.
        MarkLinkInUse(link);
        // The member may still be some way from linkStart, and the first part of the animation
        // closes that gap.
        traversal.entryPoint = m.position;
        traversal.link = link;
        traversal.travelled = 0.0f;
        traversal.linkLength = std::sqrt(DistanceSqr2D(traversal.linkStart, traversal.linkEnd));
        m.state = kMemberOnLink;
        // The corners led up to the link and the neighbours belong to the ground just left, so
        // neither may steer the member on the link.
        m.cornerCount = 0;
        m.neighbourCount = 0;
    }
}

void CrowdSimulation::AnimateLinkTraversals(float dt)
{
    for (int32_t i = 0; i < m_ActiveMemberCount; ++i)
    {
        const int32_t slot = m_ActiveMembers[i];
        CrowdMember& m = m_Members[slot];
        LinkTraversal& t = m_LinkTraversals[slot];
        // Without kUpdateAutoLinks a member stays on its link until another call completes the
        // traversal or replaces its path. A stopped one pauses, as travelled does not grow.
        if (t.link == 0 || !(m.params.updateFlags & kUpdateAutoLinks) || (m.flags & kMemberStopped))
            continue;
        t.travelled += 2.0f * m.params.maxSpeed * dt;
        // The share of the travel spent reaching linkStart, capped by a fraction of the link so
        // that a short link is not used up by the approach.
        const float approach = std::min(m.params.radius * kCrowdLinkTriggerFactor,
                                        t.linkLength * kCrowdLinkApproachFraction);
        Vector3 heading;
        if (t.travelled < approach)
        {
            const float u = approach > 0.0f ? t.travelled / approach : 1.0f;
            m.position = t.entryPoint + (t.linkStart - t.entryPoint) * u;
            heading = t.linkStart - t.entryPoint;
        }
        else
        {
            const float span = t.linkLength - approach;
            // With a link length of 4 and an approach of 1, a travelled value of 2.5 gives u = 1.5
            // / 3 = 0.5, halfway across. A link without horizontal length has no span and goes
            // straight to its end.
            const float u = span != 0.0f ? (t.travelled - approach) / span : 1.0f;
            if (t.travelled < t.linkLength)
            {
                m.position = t.linkStart + (t.linkEnd - t.linkStart) * u;
                heading = t.linkEnd - t.linkStart;
            }
            else
            {
                // Ends the traversal but keeps linkStart and linkEnd in t, which the next lines
                // still read.
                CompleteLinkTraversal(slot, false);
                m.position = t.linkStart + (t.linkEnd - t.linkStart) * u;
                // Here u may exceed 1, which places the member beyond linkEnd. Moving the corridor
                // there brings the overshoot back to a position the corridor accepts.
                m.corridor.MovePosition(m.position, m_MainQuery, QueryFilterOf(m_Filters[slot]));
                m.position = m.corridor.position;
                heading = m.position - t.linkEnd;
            }
        }
        heading.y = 0.0f;
        const float length = heading.Magnitude();
        if (length > 0.0f)
            heading /= length;
        // The velocity faces along the travel, so that a member leaving the link carries on in
        // that direction. A zero heading leaves it at rest.
        m.velocity = m.newVelocity = heading * m.params.maxSpeed;
    }
}
