/*
 * Turns each walking member's place on its path into a velocity wish for the coming step. For each
 * member in the job's range, the direction comes from the next corner or the target, the speed
 * from the member's limits and the distance left, and neighbours then push the result apart.
 * Neighbour positions come from the context's phase positions, not from the members, because
 * arriving moves a member in the middle of the loop.
 */
#include "navigation/CrowdSimulation.h"

#include <cmath>

namespace
{
float Distance2D(const Vector3& a, const Vector3& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The corridor shrinks to its last polygon with the member standing on the target.
void Arrive(CrowdMember& m)
{
    CollapseCorridorToTarget(m.corridor);
    m.position = m.corridor.position;
    m.velocity = Vector3::Zero;
    m.boundary.Reset();
    m.flags |= kMemberBraking;
}
} // namespace

void CollapseCorridorToTarget(PathCorridor& corridor)
{
    corridor.position = corridor.target;
    if (corridor.count > 0)
    {
        // The last polygon must be copied to the front before the count drops, or the one holding
        // the target is lost.
        corridor.path[0] = corridor.path[corridor.count - 1];
        corridor.count = 1;
    }
}

void SteerMembers(const CrowdJobRange& range, const CrowdJobContext& context, float dt)
{
    for (int32_t i = 0; i < range.count; ++i)
    {
        CrowdMember& m = range.members[range.first[i]];
        m.flags &= uint8_t(~kMemberBraking);
        if (m.state != kMemberWalking)
        {
            m.desiredSpeed = 0.0f;
            m.desiredVelocity = Vector3::Zero;
            continue;
        }
        Vector3 direction;
        if (m.cornerCount > 0)
            direction = m.cornerPoints[0] - m.position;
        else if (m.corridor.count >= 1)
            direction = m.corridor.target - m.position;
        direction.y = 0.0f;
        const float length = direction.Magnitude();
        if (length != 0.0f)
            direction /= length;

        const CrowdMemberParams& p = m.params;
        m.desiredSpeed = (m.flags & kMemberStopped) ? 0.0f : p.maxSpeed;
        if (p.stoppingDistance > m.remainingDistance && (m.cornerCount > 0 || m.corridor.count > 1))
            m.desiredSpeed = 0.0f;

        if (p.updateFlags & kUpdateAutoBraking)
        {
            const float reach = 2.0f * p.radius;
            bool known = false;
            float end = 0.0f;
            // The distance left is known only when no corner remains or the last corner carries
            // the end flag; otherwise the corners stop short of the target and no braking is done.
            if (m.cornerCount == 0)
                known = true, end = Distance2D(m.position, m.corridor.target);
            else if (m.cornerFlags[m.cornerCount - 1] & kCornerEnd)
                known = true, end = Distance2D(m.position, m.cornerPoints[m.cornerCount - 1]);
            const float speed = m.velocity.Magnitude();
            const float step = speed * dt;
            // Arrives when this step covers the rest. With radius 0.5, speed 3 and dt 0.02 the
            // step is 0.06, so 0.05 left means snapping to the target instead of overshooting it.
            if (known && ((end < reach && step + kCrowdArrivalEpsilon > end) || (step > reach && step > end)))
            {
                m.desiredSpeed = 0.0f;
                Arrive(m);
            }
            else if (known && end < reach && speed * reach > p.maxSpeed * end)
            {
                // Faster than a speed falling linearly to 0 at the end: slow down.
                m.desiredSpeed = speed - speed * speed * dt / (2.0f * end);
                // The speed just set brakes evenly at v * v / (2 * end), which stops exactly at
                // the end: speed 2, 0.5 left and dt 0.02 give 2 - 0.08 = 1.92.
                m.boundary.Reset();
                m.flags |= kMemberBraking;
            }
        }
        m.desiredVelocity = direction * m.desiredSpeed;

        // Separation from the neighbours as they stood when the phase began.
        const float reach = p.radius * kCrowdSeparationFactor;
        Vector3 displacement;
        int32_t n = 0;
        for (int32_t k = 0; k < m.neighbourCount && k < kCrowdMaxNeighbours; ++k)
        {
            const int32_t index = m.neighbours[k].index;
            if (index < 0 || index >= context.activeMemberCount)
                continue;
            const Vector3& other = context.phasePositions[index];
            Vector3 diff = m.position - other;
            diff.y = 0.0f;
            const float q = diff.SqrMagnitude();
            if (q < kCrowdDistanceEpsilon || q > reach * reach)
                continue;
            const float dist = std::sqrt(q);
            const uint8_t theirs = context.members[context.activeMembers[index]].params.priority;
            // A neighbour with a larger priority number makes this member give way fully, a
            // smaller one not at all; equal numbers halve the push.
            const float share = theirs == p.priority ? 0.5f : (theirs > p.priority ? 1.0f : 0.0f);
            const float ratio = dist / reach;
            const float weight = 2.0f * share * kCrowdPushFactor * (1.0f - ratio * ratio) / dist;
            displacement += diff * weight;
            ++n;
        }
        if (float(n) > kCrowdCountEpsilon)
        {
            m.desiredVelocity += displacement / float(n);
            const float squared = m.desiredVelocity.SqrMagnitude();
            // With a desired speed of 0 the limit is 0 too, so neighbours cannot push a stopped
            // member into motion.
            const float limit = m.desiredSpeed * m.desiredSpeed;
            if (squared > limit)
                m.desiredVelocity *= limit / squared;
        }
    }
}
