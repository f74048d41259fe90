/*
 * Binds pairs of actors, or an actor and the world, with Bullet constraints and keeps the joints
 * in one global linked list that the scene's hooks walk. Creating a joint only records its actors,
 * frames and settings; the Bullet constraint is built in the hook before the step, which also adds
 * it to the world and copies the settings in. During the solve Bullet drives its own hinge and
 * fixed constraints, while the distance and six-axis kinds plan their own rows. The hook after the
 * step reads the force, marks breaks and projects drift, and the fetch then reports the breaks.
 * Joints must not be created or released while a hook walks the list.
 */
#include "platform/physics/PhysicsJoints.h"

#include "platform/physics/BulletAligned.h"
#include "platform/physics/BulletConversions.h"
#include "platform/physics/PhysicsJointHooks.h"

#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btFixedConstraint.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>
#include <new>
#include <utility>

namespace
{

// The default contact distance of a limit: this share of the room between its
// ends, at most the cap.
constexpr float kDefaultContactShare = 0.49f;
constexpr float kDefaultContactCap = 0.1f;
// Directions shorter than this are not taken.
constexpr btScalar kTinyLength = btScalar(1e-6);
// The error reduction of hard rows, as a share of the error per step.
constexpr btScalar kHardRowErp = btScalar(0.2);

btScalar WrapAngle(btScalar angle)
{
    while (angle > SIMD_PI)
        angle -= SIMD_2_PI;
    while (angle <= -SIMD_PI)
        angle += SIMD_2_PI;
    return angle;
}

// The turn of q about X, in (-pi, pi].
btScalar TwistAngle(const btQuaternion& q)
{
    // q and -q are the same rotation. With w made non-negative the half angle lies within a
    // quarter turn of zero, so twice the arc tangent never runs past a half turn. For 90 degrees
    // about X, x = w = 0.7071, the arc tangent is pi/4 and the result pi/2.
    btQuaternion r = q;
    if (r.w() < 0)
        r = -r;
    return WrapAngle(btScalar(2) * btAtan2(r.x(), r.w()));
}

// The swing left once the twist about X is taken out, as a rotation vector
// about Y and Z.
void SwingAngles(const btQuaternion& q, btScalar& aboutY, btScalar& aboutZ)
{
    btQuaternion r = q;
    if (r.w() < 0)
        r = -r;
    // For a unit quaternion this is the cosine of half the swing angle, so it falls to zero as the
    // swing nears a half turn. There the twist is undefined, and dividing by this length would
    // blow up.
    const btScalar twistLength = btSqrt(r.x() * r.x() + r.w() * r.w());
    aboutY = aboutZ = 0;
    if (twistLength < kTinyLength)
    {
        // A half-turn swing: any axis in the plane; take the quaternion's own.
        aboutY = SIMD_PI * (r.y() >= 0 ? 1 : -1);
        return;
    }
    const btQuaternion twist(r.x() / twistLength, 0, 0, r.w() / twistLength);
    // Splits r into swing * twist, the twist applied first. The product has no X part, which is
    // why only Y and Z are read below. For a pure 90 degree turn about Y the twist is identity, y
    // = w = 0.7071, and aboutY comes out as pi/2 with aboutZ zero.
    const btQuaternion swing = r * twist.inverse();
    const btScalar sy = swing.y(), sz = swing.z();
    const btScalar length = btSqrt(sy * sy + sz * sz);
    if (length < kTinyLength)
        return;
    const btScalar angle = btScalar(2) * btAtan2(length, btFabs(swing.w()));
    const btScalar sign = swing.w() < 0 ? -1 : 1;
    aboutY = sign * angle * sy / length;
    aboutZ = sign * angle * sz / length;
}

// The rotation vector of q (the shorter way round).
btVector3 RotationVector(const btQuaternion& q)
{
    btQuaternion r = q;
    if (r.w() < 0)
        r = -r;
    // The vector part is the axis times the sine of half the angle. Dividing by its length gives
    // the axis, and a rotation too small to have a usable axis counts as none.
    const btVector3 v(r.x(), r.y(), r.z());
    const btScalar length = v.length();
    if (length < kTinyLength)
        return btVector3(0, 0, 0);
    return v * (btScalar(2) * btAtan2(length, r.w()) / length);
}

class JointState;

// Every joint, so that the step can find those of its scene.
JointState* s_First = nullptr;
// Kept in step with the list by the JointState constructor and destructor alone.
uint32_t s_Count = 0;

// One constraint row as the step plans it: the Jacobian, the velocity the row
// aims at and the bounds of its impulse. Hard rows add the share of their
// position error that the solver asks for.
struct PlannedRow
{
    // btVector3 does not clear itself, so a row has to start from LinearRow or AngularRow, which
    // fill all four vectors.
    btVector3 linearA, angularA, linearB, angularB;
    btScalar velocity = 0;
    // The change of value still wanted, so it has the opposite sign to the drift. It is read only
    // when hard is set.
    btScalar positionError = 0;
    bool hard = false;
    // Impulse bounds, not forces. Left infinite on both sides the row acts as an equality; a limit
    // closes one side with zero.
    btScalar lower = -SIMD_INFINITY;
    btScalar upper = SIMD_INFINITY;
};

// The six-axis plan needs 11 at most. Linear: two locked axes, one limited axis and its drive make
// 4. Angular: both ends of a twist range, two swing rows and three slerp drive rows make 7. Adding
// kinds of rows to Plan means checking this sum again.
constexpr int kMaxRows = 16;

// A constraint of ours: its rows are planned in the first solver pass and
// written in the second, on the same body poses.
class PlannedConstraint : public btTypedConstraint
{
public:
    // Both frames are relative to the bodies' centres of mass, not to the actors' origins;
    // BeforeStep does the conversion. The type is none of Bullet's stock constraints, so nothing
    // should cast this object by its type.
    PlannedConstraint(btRigidBody& a, btRigidBody& b, const btTransform& frameA, const btTransform& frameB)
        : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b), m_FrameA(frameA), m_FrameB(frameB)
    {
    }
    // Bullet asks here for the number of rows, reserves them, and then calls getInfo2 to have them
    // written. The rows must therefore be complete and counted now, and getInfo2 may write no more
    // than m_Count of them.
    void getInfo1(btConstraintInfo1* info) override
    {
        m_Count = 0;
        // Limit divides by the step and Spring scales with it, so a step length that is unset or
        // zero falls back to a sixtieth of a second.
        m_Step = m_StepLength > 0 ? m_StepLength : btScalar(1.0 / 60.0);
        Plan();
        info->m_numConstraintRows = m_Count;
        info->nub = 6 - m_Count > 0 ? 6 - m_Count : 0;
    }
    void getInfo2(btConstraintInfo2* info) override
    {
        for (int i = 0; i < m_Count; ++i)
        {
            const PlannedRow& row = m_Rows[i];
            // The solver's rows lie inside larger structures; rowskip is the distance between two
            // rows counted in scalars, so each array is indexed by it and not by i.
            const int at = i * info->rowskip;
            for (int k = 0; k < 3; ++k)
            {
                info->m_J1linearAxis[at + k] = row.linearA[k];
                info->m_J1angularAxis[at + k] = row.angularA[k];
                info->m_J2linearAxis[at + k] = row.linearB[k];
                info->m_J2angularAxis[at + k] = row.angularB[k];
            }
            btScalar target = row.velocity;
            // fps is one over the solver's step. An error of 0.1 at 60 steps a second adds 0.1 *
            // 60 * 0.2 = 1.2 to the target velocity, which closes a fifth of the error in one
            // step. Closing all of it at once would feed a large velocity into the bodies.
            if (row.hard)
                target += row.positionError * info->fps * kHardRowErp;
            info->m_constraintError[at] = target;
            info->m_lowerLimit[at] = row.lower;
            info->m_upperLimit[at] = row.upper;
        }
    }
    // The rows carry their own error reduction and bounds, so Bullet's per-axis parameters have
    // nothing to change here.
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }
    void SetStepLength(btScalar step) { m_StepLength = step; }

protected:
    virtual void Plan() = 0;

    btTransform WorldFrameA() const { return m_rbA.getCenterOfMassTransform() * m_FrameA; }
    btTransform WorldFrameB() const { return m_rbB.getCenterOfMassTransform() * m_FrameB; }

    // How readily the row's rate changes per unit of impulse, turning included. Two bodies of mass
    // 2 joined at their centres give 0.5 + 0.5 = 1. An immovable body adds nothing, so two of them
    // give zero.
    btScalar InverseMassAlong(const PlannedRow& row) const
    {
        btScalar sum = 0;
        sum += row.linearA.length2() * m_rbA.getInvMass();
        sum += row.angularA.dot(m_rbA.getInvInertiaTensorWorld() * row.angularA);
        sum += row.linearB.length2() * m_rbB.getInvMass();
        sum += row.angularB.dot(m_rbB.getInvInertiaTensorWorld() * row.angularB);
        return sum;
    }
    // The row's rate at the start of the solve: the bodies' velocities with
    // this step's forces (gravity among them) already applied, as the solver
    // sees them.
    btScalar VelocityAlong(const PlannedRow& row) const
    {
        // A body at rest under gravity of 9.81 already counts as falling at 0.1635 after 1/60 of a
        // second. Without that share Spring would solve for a velocity that lags the load by a
        // step, and a bounce would be measured from the wrong speed.
        const btScalar dt = m_Step;
        auto rate = [dt](const btRigidBody& body, const btVector3& linear, const btVector3& angular) {
            const btVector3 v = body.getLinearVelocity() + body.getTotalForce() * body.getInvMass() * dt;
            const btVector3 w = body.getAngularVelocity() + body.getInvInertiaTensorWorld() * body.getTotalTorque() * dt;
            return linear.dot(v) + angular.dot(w);
        };
        return rate(m_rbA, row.linearA, row.angularA) + rate(m_rbB, row.linearB, row.angularB);
    }
    // A row along n between the two anchors: its rate is d(pB - pA).n / dt.
    PlannedRow LinearRow(const btVector3& n, const btVector3& anchorA, const btVector3& anchorB) const
    {
        // The anchor's velocity is v + w x r, and (w x r).n equals w.(r x n), so the angular part
        // of the row is the lever arm crossed with n. A takes the negated pair, because the row
        // measures B relative to A.
        PlannedRow row;
        const btVector3 rA = anchorA - m_rbA.getCenterOfMassPosition();
        const btVector3 rB = anchorB - m_rbB.getCenterOfMassPosition();
        row.linearA = -n;
        row.angularA = -rA.cross(n);
        row.linearB = n;
        row.angularB = rB.cross(n);
        return row;
    }
    // A row about n: its rate is (wB - wA).n.
    static PlannedRow AngularRow(const btVector3& n)
    {
        PlannedRow row;
        row.linearA = row.linearB = btVector3(0, 0, 0);
        row.angularA = -n;
        row.angularB = n;
        return row;
    }
    void Push(const PlannedRow& row)
    {
        // A row beyond the array is dropped without notice, so the order of calls in Plan decides
        // which rows would survive.
        if (m_Count < kMaxRows)
            m_Rows[m_Count++] = row;
    }
    // Holds the row's value at zero.
    void Lock(PlannedRow row, btScalar value)
    {
        // The row's bounds stay infinite, so it pushes and pulls alike. A value of 0.02 gives an
        // error of -0.02, and at 60 steps a second getInfo2 then aims at -0.24.
        row.hard = true;
        row.positionError = -value;
        Push(row);
    }
    // Keeps value at or below limit (upper) or at or above it; acts from
    // contact before the limit. A soft limit springs back once past it.
    void Limit(PlannedRow row, btScalar value, btScalar limit, bool upper, const PhysicsJointLimitParameters& p)
    {
        // Room is positive on the allowed side for either kind of limit and negative once past it,
        // so the tests below need no case for the direction.
        const btScalar room = upper ? limit - value : value - limit;
        // The second test keeps a limit that is reached or passed in force whatever the contact
        // distance is, even a negative one.
        if (room > btScalar(p.contactDistance) && room > 0)
            return;
        // A soft limit has no approach phase: inside the contact distance it does nothing, and
        // past the limit it works as a one-sided spring. The side passed on lets it push only back
        // towards the allowed range.
        if (p.stiffness > 0 || p.damping > 0)
        {
            if (room > 0)
                return;
            Spring(row, limit - value, 0, p.stiffness, p.damping, SIMD_INFINITY, upper ? -1 : 1);
            return;
        }
        // Take an upper limit of 1.57, a value of 1.50 and a step of 1/60. The target becomes 0.07
        // * 60 = 4.2, and since the bound set below allows only negative impulses, slower motion
        // is untouched and faster motion is cut to 4.2, arriving at the limit without
        // overshooting.
        const btScalar velocity = VelocityAlong(row);
        if (room > 0)
        {
            // Not there yet: only as fast as reaches the limit this step.
            row.velocity = (limit - value) / m_Step;
        }
        else
        {
            row.hard = true;
            row.positionError = limit - value;
            // The speed into the limit, whichever side it is on. Meeting an upper limit at 3 with
            // a threshold of 0.5 and a restitution of 0.5 gives a target of -1.5. The row then
            // stops being hard, since adding the error share to the rebound would put in extra
            // speed.
            const btScalar approach = upper ? velocity : -velocity;
            if (p.restitution > 0 && approach > btScalar(p.bounceThreshold))
            {
                row.velocity = -velocity * btScalar(p.restitution);
                row.hard = false;
            }
        }
        // The open side is what makes this a limit and not a lock: the row can hold the value back
        // but never drag it towards the limit from inside.
        if (upper)
            row.upper = 0;
        else
            row.lower = 0;
        Push(row);
    }
    // A spring towards error 0 at target velocity, solved implicitly so that
    // any stiffness stays stable; side > 0 only pushes, < 0 only pulls.
    void Spring(PlannedRow row, btScalar error, btScalar targetVelocity, float stiffness, float damping,
                btScalar forceLimit, int side)
    {
        // With both bodies immovable, or nearly so, no impulse could move the row, and the spring
        // is left out.
        const btScalar inverseMass = InverseMassAlong(row);
        if (inverseMass < kTinyLength)
            return;
        const btScalar dt = m_Step;
        const btScalar a = dt * inverseMass;
        const btScalar v = VelocityAlong(row);
        const btScalar ks = stiffness, kd = damping;
        // Solves v' = v + a * (ks * (error - dt * v') + kd * (target - v')) for v', the velocity
        // at the end of the step. At rest with inverse mass 1, dt 0.1, ks 100, kd 0 and error 1,
        // that is 10 / 2 = 5. A stiffer spring tends to error / dt = 10, which just reaches the
        // goal, so it cannot overshoot in the step.
        row.velocity = (v + a * ks * error + a * kd * targetVelocity) / (1 + a * (kd + dt * ks));
        // The solver bounds impulses, so the force is multiplied by the step: 600 at 1/60 of a
        // second allows 10.
        const btScalar bound = forceLimit * dt;
        row.lower = side > 0 ? 0 : -bound;
        row.upper = side < 0 ? 0 : bound;
        Push(row);
    }

    btTransform m_FrameA;
    btTransform m_FrameB;
    // The length given by SetStepLength, zero until then. m_Step is the value the planning uses,
    // taken from this one in getInfo1.
    btScalar m_StepLength = 0;
    btScalar m_Step = btScalar(1.0 / 60.0);
    PlannedRow m_Rows[kMaxRows];
    int m_Count = 0;
};

// One row along the anchor line between a minimum and a maximum distance.
class DistanceConstraint final : public PlannedConstraint
{
public:
    using PlannedConstraint::PlannedConstraint;
    float minimum = 0, maximum = 0, tolerance = 0, stiffness = 0, damping = 0;
    uint32_t flags = 0;

    btScalar Distance() const { return (WorldFrameB().getOrigin() - WorldFrameA().getOrigin()).length(); }

protected:
    void Plan() override
    {
        const btVector3 pA = WorldFrameA().getOrigin();
        const btVector3 pB = WorldFrameB().getOrigin();
        const btVector3 d = pB - pA;
        const btScalar length = d.length();
        // Anchors at the same point give no direction to act along, so no row is planned for this
        // step.
        if (length < kTinyLength)
            return;
        // The row points from A's anchor to B's, so a positive rate means they are moving apart:
        // the maximum pulls with negative impulses, the minimum pushes with positive ones.
        const PlannedRow row = LinearRow(d / length, pA, pB);
        const bool spring = (flags & kPhysicsDistanceSpringEnabled) != 0;
        PhysicsJointLimitParameters p;
        p.stiffness = spring ? stiffness : 0.0f;
        p.damping = spring ? damping : 0.0f;
        // The tolerance decides when the row starts, not where it aims. With a maximum of 2 and a
        // tolerance of 0.025 nothing happens up to 2.025; beyond that the error is measured from
        // 2. For a tolerance of zero or more the limit is already passed here, so the contact
        // distance plays no part.
        if ((flags & kPhysicsDistanceMaxEnabled) && length > maximum + tolerance)
        {
            if (spring)
                Spring(row, maximum - length, 0, stiffness, damping, SIMD_INFINITY, -1);
            else
                Limit(row, length, maximum, true, p);
        }
        if ((flags & kPhysicsDistanceMinEnabled) && length < minimum - tolerance)
        {
            if (spring)
                Spring(row, minimum - length, 0, stiffness, damping, SIMD_INFINITY, 1);
            else
                Limit(row, length, minimum, false, p);
        }
    }
};

// Six axes of actor B's frame against actor A's: the linear axes locked,
// limited within one sphere or free; the twist about X within a range; the
// swing of X within an elliptic cone; six drives towards a target pose and
// velocity.
class SixAxisConstraint final : public PlannedConstraint
{
public:
    using PlannedConstraint::PlannedConstraint;
    // These fields are a copy for the solver. SixAxisImpl::PrepareStep overwrites them before each
    // step, so a change made only here does not last.
    int32_t motion[6] = {kPhysicsMotionFree, kPhysicsMotionFree, kPhysicsMotionFree,
                         kPhysicsMotionFree, kPhysicsMotionFree, kPhysicsMotionFree};
    PhysicsJointLinearLimit linearLimit;
    PhysicsJointAngularLimitPair twistLimit;
    PhysicsJointLimitCone swingLimit;
    PhysicsJointDrive drives[6];
    PhysicsPose drivePose;
    Vector3 driveLinearVelocity = Vector3::Zero;
    Vector3 driveAngularVelocity = Vector3::Zero;

protected:
    // Either value is enough: damping without stiffness is a pure velocity drive, which ignores
    // the target pose.
    static bool Drives(const PhysicsJointDrive& drive) { return drive.stiffness > 0 || drive.damping > 0; }

    void Plan() override
    {
        const btTransform ta = WorldFrameA();
        const btTransform tb = WorldFrameB();
        const btVector3 pA = ta.getOrigin(), pB = tb.getOrigin();
        const btMatrix3x3& basisA = ta.getBasis();
        const btVector3 axes[3] = {basisA.getColumn(0), basisA.getColumn(1), basisA.getColumn(2)};
        const btVector3 d = pB - pA;

        // Linear axes.
        btVector3 limited(0, 0, 0);
        for (int i = 0; i < 3; ++i)
        {
            // Limited axes are summed into one offset, so they share a single round limit and a
            // single row. Offsets of 3 and 4 along two limited axes give a reach of 5, and it is
            // this 5 that is held against the limit, not each axis alone.
            if (motion[i] == kPhysicsMotionLocked)
                Lock(LinearRow(axes[i], pA, pB), d.dot(axes[i]));
            else if (motion[i] == kPhysicsMotionLimited)
                limited += axes[i] * d.dot(axes[i]);
        }
        const btScalar reach = limited.length();
        // At the centre there is no direction for the row, and no limit to enforce either.
        if (reach > kTinyLength)
            Limit(LinearRow(limited / reach, pA, pB), reach, btScalar(linearLimit.value), true, linearLimit);

        // Angular axes: B's rotation in A's frame, split into swing and twist.
        btQuaternion q = ta.getRotation().inverse() * tb.getRotation();
        if (q.w() < 0)
            q = -q;
        const btScalar twist = TwistAngle(q);
        btScalar swingY, swingZ;
        SwingAngles(q, swingY, swingZ);
        // The twist is taken about the direction midway between both X axes, which is X itself
        // while there is no swing. Opposed X axes cancel out and leave nothing to normalise, so
        // B's own axis stands in.
        btVector3 twistAxis = axes[0] + tb.getBasis().getColumn(0);
        twistAxis = twistAxis.length() > kTinyLength ? twistAxis.normalized() : tb.getBasis().getColumn(0);

        if (motion[kPhysicsAxisTwist] == kPhysicsMotionLocked)
            Lock(AngularRow(twistAxis), twist);
        else if (motion[kPhysicsAxisTwist] == kPhysicsMotionLimited)
        {
            // Both ends are offered; Limit drops the one that is out of reach. In a narrow range
            // with a wide contact distance both can become rows.
            Limit(AngularRow(twistAxis), twist, btScalar(twistLimit.lower), false, twistLimit);
            Limit(AngularRow(twistAxis), twist, btScalar(twistLimit.upper), true, twistLimit);
        }
        const bool limitY = motion[kPhysicsAxisSwing1] == kPhysicsMotionLimited;
        const bool limitZ = motion[kPhysicsAxisSwing2] == kPhysicsMotionLimited;
        // The swing angles are measured in A's frame, so their rows turn about A's Y and Z and not
        // B's.
        if (motion[kPhysicsAxisSwing1] == kPhysicsMotionLocked)
            Lock(AngularRow(axes[1]), swingY);
        if (motion[kPhysicsAxisSwing2] == kPhysicsMotionLocked)
            Lock(AngularRow(axes[2]), swingZ);
        if (limitY || limitZ)
        {
            // An axis that is locked or free counts as zero here and so has no say in the cone.
            // The radii are floored because a cone angle of zero would otherwise divide by zero.
            const btScalar y = limitY ? swingY : 0, z = limitZ ? swingZ : 0;
            const btScalar radiusY = btMax(btScalar(swingLimit.yAngle), kTinyLength);
            const btScalar radiusZ = btMax(btScalar(swingLimit.zAngle), kTinyLength);
            // This is 1 on the edge of the ellipse, and dividing the angle by it gives the cone's
            // opening in the direction of the swing. With yAngle 0.5, zAngle 1 and a swing of 0.6
            // about Y alone, measure is 1.2 and the limit 0.6 / 1.2 = 0.5.
            const btScalar measure = btSqrt((y / radiusY) * (y / radiusY) + (z / radiusZ) * (z / radiusZ));
            const btScalar angle = btSqrt(y * y + z * z);
            if (angle > kTinyLength && measure > kTinyLength)
            {
                const btVector3 n = (axes[1] * y + axes[2] * z) / angle;
                Limit(AngularRow(n), angle, angle / measure, true, swingLimit);
            }
        }

        // Drives.
        const btTransform target = ToBt(drivePose);
        const btVector3 targetVelocity = ToBt(driveLinearVelocity);
        const btVector3 targetSpin = ToBt(driveAngularVelocity);
        // A drive on a locked axis is skipped, as it would pull against the lock. The target
        // position is given in A's frame, like the offset it is compared with.
        for (int i = 0; i < 3; ++i)
            if (Drives(drives[i]) && motion[i] != kPhysicsMotionLocked)
                Spring(LinearRow(axes[i], pA, pB), target.getOrigin()[i] - d.dot(axes[i]), targetVelocity[i],
                       drives[i].stiffness, drives[i].damping, btScalar(drives[i].forceLimit), 0);
        const btQuaternion goal = target.getRotation();
        if (Drives(drives[kPhysicsDriveSlerp]))
        {
            const PhysicsJointDrive& drive = drives[kPhysicsDriveSlerp];
            // The turn that takes the present rotation to the goal, expressed in A's frame, hence
            // the rows about A's three axes. This drive replaces the twist and swing drives: the
            // return below keeps them from adding to it.
            const btVector3 error = RotationVector(goal * q.inverse());
            for (int i = 0; i < 3; ++i)
                Spring(AngularRow(axes[i]), error[i], targetSpin[i], drive.stiffness, drive.damping,
                       btScalar(drive.forceLimit), 0);
            return;
        }
        if (Drives(drives[kPhysicsDriveTwist]) && motion[kPhysicsAxisTwist] != kPhysicsMotionLocked)
        {
            const PhysicsJointDrive& drive = drives[kPhysicsDriveTwist];
            // The difference is wrapped so that the drive takes the shorter way. From -3.0 to a
            // goal of 3.0 the plain difference is 6.0; wrapped it is -0.283.
            Spring(AngularRow(twistAxis), WrapAngle(TwistAngle(goal) - twist), targetSpin[0], drive.stiffness,
                   drive.damping, btScalar(drive.forceLimit), 0);
        }
        if (Drives(drives[kPhysicsDriveSwing]))
        {
            const PhysicsJointDrive& drive = drives[kPhysicsDriveSwing];
            btScalar goalY, goalZ;
            SwingAngles(goal, goalY, goalZ);
            if (motion[kPhysicsAxisSwing1] != kPhysicsMotionLocked)
                Spring(AngularRow(axes[1]), goalY - swingY, targetSpin[1], drive.stiffness, drive.damping,
                       btScalar(drive.forceLimit), 0);
            if (motion[kPhysicsAxisSwing2] != kPhysicsMotionLocked)
                Spring(AngularRow(axes[2]), goalZ - swingZ, targetSpin[2], drive.stiffness, drive.damping,
                       btScalar(drive.forceLimit), 0);
        }
    }
};

// Bullet's hinge turns about the Z axis of its frames, ours about X: the
// frames are turned so that Bullet's X, Y, Z are our Y, Z, X.
const btTransform& HingeAxisSwap()
{
    // The numbers are given by rows, so the columns read Y, Z, X. Multiplied onto a frame from the
    // right, this renames the frame's axes without moving its origin.
    static const btTransform swap(btMatrix3x3(0, 0, 1, 1, 0, 0, 0, 1, 0), btVector3(0, 0, 0));
    return swap;
}

// What every kind shares: actors, frames, thresholds, flags, the Bullet
// constraint and where it is in a world.
class JointState
{
public:
    // A new joint goes to the head of the list. Nothing of Bullet is created yet; that waits for
    // the first BeforeStep whose scene holds the actors.
    JointState(uint32_t type, PhysicsActor* actor0, const PhysicsPose& frame0, PhysicsActor* actor1,
               const PhysicsPose& frame1)
        : m_Type(type)
    {
        m_Actors[0] = actor0;
        m_Actors[1] = actor1;
        m_Frames[0] = frame0;
        m_Frames[1] = frame1;
        m_Next = s_First;
        if (s_First)
            s_First->m_Previous = this;
        s_First = this;
        ++s_Count;
    }
    virtual ~JointState()
    {
        // The kind's own destructor has already destroyed the constraint. That order matters,
        // because the constraint refers to this body.
        UnmakeAligned(m_WorldBody);
        if (m_Previous)
            m_Previous->m_Next = m_Next;
        else
            s_First = m_Next;
        if (m_Next)
            m_Next->m_Previous = m_Previous;
        --s_Count;
    }
    JointState(const JointState&) = delete;
    JointState& operator=(const JointState&) = delete;

    // The scene whose step simulates the joint; null while the actors are in
    // no scene or in two.
    PhysicsScene* TargetScene() const
    {
        // An empty slot stands for the world only until an actor is forgotten. After that the
        // joint belongs to no scene, even if its other actor is still in one.
        if (m_Orphaned)
            return nullptr;
        PhysicsScene* scene = nullptr;
        for (PhysicsActor* actor : m_Actors)
        {
            if (!actor)
                continue;
            PhysicsScene* own = actor->GetScene();
            if (!own || (scene && own != scene))
                return nullptr;
            scene = own;
        }
        return scene;
    }

    // Brings the Bullet side in line with the joint before the solve: it leaves a world it no
    // longer belongs to, rebuilds when a body or frame changed, joins the scene's world if needed,
    // and lastly hands the kind its settings. PrepareStep comes last because it works on the built
    // constraint.
    void BeforeStep(PhysicsScene& scene, float elapsed)
    {
        btDiscreteDynamicsWorld* world = PhysicsLayerSceneWorld(&scene);
        PhysicsScene* target = TargetScene();
        // The hook runs over joints of other scenes too. One that neither belongs to this scene
        // nor sits in its world is left alone; one that sits here but has moved away goes on to be
        // removed.
        if (target != &scene && m_World != world)
            return;
        if (target != &scene || (m_Flags & kPhysicsConstraintBroken))
        {
            LeaveWorld();
            return;
        }
        btRigidBody* bodies[2];
        for (int i = 0; i < 2; ++i)
        {
            // Bullet places a body by its centre of mass, so moving that centre shifts the
            // constraint's frames just as a new body does. Either change calls for a rebuild.
            bodies[i] = m_Actors[i] ? PhysicsLayerActorBody(m_Actors[i]) : WorldBody();
            const PhysicsPose centre = m_Actors[i] ? m_Actors[i]->GetCMassLocalPose() : PhysicsPose();
            if (bodies[i] != m_BuiltBodies[i] || !SamePose(centre, m_BuiltCentres[i]))
                m_Rebuild = true;
        }
        if (m_Rebuild || !m_Constraint)
        {
            DestroyConstraint();
            btTransform frames[2];
            for (int i = 0; i < 2; ++i)
            {
                m_BuiltBodies[i] = bodies[i];
                m_BuiltCentres[i] = m_Actors[i] ? m_Actors[i]->GetCMassLocalPose() : PhysicsPose();
                // Turns a frame given from the actor's origin into one given from its centre of
                // mass. With the centre at (0, 1, 0) and the frame at (0, 3, 0), neither turned,
                // the result is (0, 2, 0).
                frames[i] = ToBt(m_BuiltCentres[i]).inverse() * ToBt(m_Frames[i]);
            }
            m_Constraint = Build(*bodies[0], *bodies[1], frames[0], frames[1]);
            m_Rebuild = false;
            if (!bodies[0] || !bodies[1] || !m_Constraint)
                return;
            m_Constraint->setJointFeedback(&m_Feedback);
            m_Constraint->setUserConstraintPtr(this);
            // A fresh constraint has Bullet's defaults, so the kind has to write its settings
            // again even if no setter was called.
            m_SettingsDirty = true;
        }
        const bool collide = (m_Flags & kPhysicsConstraintCollisionEnabled) != 0;
        // Re-added when the collide switch changed (Bullet pairs the bodies as
        // the constraint is added) or the actors moved to this scene.
        if (m_World && (m_AddedCollide != collide || m_World != world))
            LeaveWorld();
        if (!m_World)
        {
            world->addConstraint(m_Constraint, !collide);
            m_World = world;
            m_AddedCollide = collide;
            if (!collide)
                ForgetContacts(*world, *bodies[0], *bodies[1]);
        }
        // If Bullet does not solve the constraint in this step, for example because its bodies are
        // asleep, AfterStep reads zero and not the force of an earlier step.
        m_Feedback.m_appliedForceBodyA.setZero();
        m_Feedback.m_appliedTorqueBodyA.setZero();
        m_Feedback.m_appliedForceBodyB.setZero();
        m_Feedback.m_appliedTorqueBodyB.setZero();
        PrepareStep(elapsed);
        m_SettingsDirty = false;
    }

    void AfterStep(PhysicsScene& scene)
    {
        // A broken joint stops here, so GetConstraintForce goes on returning the force and torque
        // that broke it.
        if (!m_World || m_World != PhysicsLayerSceneWorld(&scene) || (m_Flags & kPhysicsConstraintBroken))
            return;
        m_Force = FromBt(m_Feedback.m_appliedForceBodyA);
        m_Torque = FromBt(m_Feedback.m_appliedTorqueBodyA);
        if (m_Force.Magnitude() > m_BreakForce || m_Torque.Magnitude() > m_BreakTorque)
        {
            // Disabling stops the constraint from being solved at once; the next BeforeStep takes
            // it out of the world. The scene is noted so that its fetch can report the break.
            // Nothing here clears the broken flag again, so the joint stays out for the rest of
            // its life.
            m_Flags |= kPhysicsConstraintBroken;
            m_Constraint->setEnabled(false);
            m_BrokenIn = &scene;
            return;
        }
        if (m_Flags & kPhysicsConstraintProjection)
            Project();
    }

    // Once per break: the scene's fetch reports it.
    bool TakeBreak(PhysicsScene& scene)
    {
        if (m_BrokenIn != &scene)
            return false;
        m_BrokenIn = nullptr;
        return true;
    }

    // Has to run while the actor's body still exists, because removing a constraint from a Bullet
    // world also touches both of its bodies. A break not yet delivered is kept and is still
    // reported at the fetch.
    void ForgetActor(PhysicsActor& actor)
    {
        for (PhysicsActor*& slot : m_Actors)
            if (slot == &actor)
            {
                // Until it is given actors again: binding the world instead
                // would pin the other body where it is.
                slot = nullptr;
                m_Orphaned = true;
                DestroyConstraint();
            }
    }

    // The world side of the joint: a body of its own that never moves, so that
    // the bookkeeping Bullet keeps on bodies lives and dies with the joint.
    btRigidBody* WorldBody()
    {
        // Made on first need, with mass zero and at the origin, and never added to a world. A
        // frame on the world side is therefore a plain world pose.
        if (!m_WorldBody)
        {
            btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, nullptr);
            m_WorldBody = MakeAligned<btRigidBody>(info);
        }
        return m_WorldBody;
    }

    JointState* Next() const { return m_Next; }
    virtual void* UserData() const = 0;

protected:
    static bool SamePose(const PhysicsPose& a, const PhysicsPose& b)
    {
        return a.p == b.p && a.q.x == b.q.x && a.q.y == b.q.y && a.q.z == b.q.z && a.q.w == b.q.w;
    }
    // A pair that no longer collides keeps no stale contact points.
    static void ForgetContacts(btDiscreteDynamicsWorld& world, const btRigidBody& a, const btRigidBody& b)
    {
        btDispatcher* dispatcher = world.getDispatcher();
        for (int i = 0; i < dispatcher->getNumManifolds(); ++i)
        {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
            // A manifold may hold the pair in either order. Only its points are cleared; the
            // manifold itself stays with the dispatcher.
            if ((manifold->getBody0() == &a && manifold->getBody1() == &b) ||
                (manifold->getBody0() == &b && manifold->getBody1() == &a))
                manifold->clearManifold();
        }
    }
    // The constraint is kept, so a joint that only changes its collide switch can be added again
    // without a rebuild.
    void LeaveWorld()
    {
        if (m_World && m_Constraint)
            m_World->removeConstraint(m_Constraint);
        m_World = nullptr;
    }
    // Each kind calls this from its own destructor, while DestroyBuilt is
    // still its own.
    void DestroyConstraint()
    {
        if (!m_Constraint)
            return;
        // The world must let go first, since removal still reads the constraint that DestroyBuilt
        // frees.
        LeaveWorld();
        DestroyBuilt();
        m_Constraint = nullptr;
        m_BuiltBodies[0] = m_BuiltBodies[1] = nullptr;
    }
    // The world frame of a slot now, through the actor's pose.
    btTransform WorldFrame(uint32_t slot) const
    {
        // Uses the actor's own pose and the frame as it was given, so it needs no built constraint
        // and works outside a scene as well.
        const btTransform actor = m_Actors[slot] ? ToBt(m_Actors[slot]->GetGlobalPose()) : btTransform::getIdentity();
        return actor * ToBt(m_Frames[slot]);
    }
    btVector3 AngularVelocity(uint32_t slot) const
    {
        return m_Actors[slot] ? ToBt(m_Actors[slot]->GetAngularVelocity()) : btVector3(0, 0, 0);
    }

    virtual btTypedConstraint* Build(btRigidBody& a, btRigidBody& b, const btTransform& frameA,
                                     const btTransform& frameB) = 0;
    // Frees what Build made.
    virtual void DestroyBuilt() = 0;
    virtual void PrepareStep(float elapsed) = 0;
    // Which errors projection mends: the anchors' distance, the frames' turn.
    virtual bool ProjectsPosition() const { return true; }
    // 0 none, 1 the X axes only, 2 the whole rotation.
    virtual int ProjectsRotation() const { return 2; }

    void Project()
    {
        const btTransform a = WorldFrame(0), b = WorldFrame(1);
        // The dependent actor moves: actor 1 onto actor 0 unless only the
        // other direction is asked for or actor 1 cannot move.
        auto movable = [&](uint32_t slot) {
            PhysicsActor* actor = m_Actors[slot];
            return actor && actor->IsDynamic() && !(actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic);
        };
        uint32_t moved = 1;
        // If actor 0 was chosen because actor 1 cannot move, it must itself be movable, or nothing
        // is projected.
        if ((m_Flags & kPhysicsConstraintProjection) == kPhysicsConstraintProjectToActor1 || !movable(1))
            moved = 0;
        if (!movable(moved))
            return;
        const btTransform& fixed = moved == 1 ? a : b;
        const btTransform& moving = moved == 1 ? b : a;
        btQuaternion turn = btQuaternion::getIdentity();
        if (const int rotation = ProjectsRotation())
        {
            btQuaternion relative = moving.getRotation().inverse() * fixed.getRotation();
            if (rotation == 1)
            {
                // Only the X axes are brought together, which leaves the joint's free turn about X
                // as it is. Nearly opposed axes have no unique shortest arc between them, so they
                // are not corrected in this step.
                const btVector3 from = moving.getBasis().getColumn(0), to = fixed.getBasis().getColumn(0);
                relative = from.dot(to) > btScalar(-0.9999) ? shortestArcQuat(from, to) : btQuaternion::getIdentity();
                // Rounding can lift w slightly above 1, where the arc cosine has no value; the
                // minimum prevents that.
                if (btScalar(2) * btAcos(btMin(btScalar(1), btFabs(relative.w()))) > m_ProjectionAngular)
                    turn = relative;
            }
            else
            {
                // The turn in world space that carries the moving frame onto the fixed one. It is
                // multiplied from the left below, as is the shortest arc of the other case.
                relative = fixed.getRotation() * moving.getRotation().inverse();
                if (RotationVector(relative).length() > m_ProjectionAngular)
                    turn = relative;
            }
        }
        btVector3 shift(0, 0, 0);
        if (ProjectsPosition())
        {
            const btVector3 error = fixed.getOrigin() - moving.getOrigin();
            // The tolerance is a trigger, not an amount left over. With a tolerance of 0.01 an
            // error of 0.03 is mended by the full 0.03, and one of 0.009 is left to the solver.
            if (error.length() > m_ProjectionLinear)
                shift = error;
        }
        if (shift.isZero() && turn == btQuaternion::getIdentity())
            return;
        // Turn about the moving frame's anchor, then carry it onto the other.
        PhysicsActor& actor = *m_Actors[moved];
        const btTransform pose = ToBt(actor.GetGlobalPose());
        const btVector3 anchor = moving.getOrigin();
        btTransform next;
        // The anchor stays put under the turn and then moves by the shift, so when the position is
        // mended it lands exactly on the fixed anchor.
        next.setRotation(turn * pose.getRotation());
        next.setOrigin(anchor + quatRotate(turn, pose.getOrigin() - anchor) + shift);
        actor.SetGlobalPose(FromBt(next), false);
    }

    uint32_t m_Type;
    PhysicsActor* m_Actors[2];
    PhysicsPose m_Frames[2];
    float m_BreakForce = kPhysicsLargestValue;
    float m_BreakTorque = kPhysicsLargestValue;
    uint32_t m_Flags = 0;
    float m_MinResponse = 0.0f;
    // These defaults leave projection idle in practice: an angle error is at most a half turn, so
    // it does not exceed pi. Setting the flag has an effect only once a tolerance is lowered.
    float m_ProjectionLinear = 1e10f;
    float m_ProjectionAngular = SIMD_PI;
    Vector3 m_Force = Vector3::Zero;
    Vector3 m_Torque = Vector3::Zero;
    bool m_Rebuild = true;
    bool m_Orphaned = false;
    bool m_SettingsDirty = true;
    btTypedConstraint* m_Constraint = nullptr;

private:
    btDiscreteDynamicsWorld* m_World = nullptr;
    btRigidBody* m_WorldBody = nullptr;
    bool m_AddedCollide = false;
    btJointFeedback m_Feedback;
    // What the present constraint was built against. BeforeStep compares it with the actors as
    // they are now to decide on a rebuild.
    btRigidBody* m_BuiltBodies[2] = {nullptr, nullptr};
    PhysicsPose m_BuiltCentres[2];
    PhysicsScene* m_BrokenIn = nullptr;
    JointState* m_Previous = nullptr;
    JointState* m_Next = nullptr;
};

// The PhysicsJoint interface over the shared state.
template <class Interface> class CommonJoint : public Interface, public JointState
{
public:
    using JointState::JointState;
    uint32_t GetType() const override { return m_Type; }
    void GetActors(PhysicsActor*& actor0, PhysicsActor*& actor1) const override
    {
        actor0 = m_Actors[0];
        actor1 = m_Actors[1];
    }
    void SetActors(PhysicsActor* actor0, PhysicsActor* actor1) override
    {
        // An orphaned joint accepts even the pair it already holds. After an actor was forgotten
        // its slot is null, and passing that null again is how a caller states that the world is
        // meant.
        if (actor0 == m_Actors[0] && actor1 == m_Actors[1] && !m_Orphaned)
            return;
        m_Actors[0] = actor0;
        m_Actors[1] = actor1;
        m_Orphaned = false;
        // The old constraint stays as it is until the next BeforeStep replaces it.
        m_Rebuild = true;
    }
    // The mask keeps any slot number inside the array; 2 reads slot 0.
    PhysicsPose GetLocalPose(uint32_t slot) const override { return m_Frames[slot & 1]; }
    void SetLocalPose(uint32_t slot, const PhysicsPose& pose) override
    {
        m_Frames[slot & 1] = pose;
        m_Rebuild = true;
    }
    void SetBreakForce(float force, float torque) override
    {
        m_BreakForce = force;
        m_BreakTorque = torque;
    }
    void GetBreakForce(float& force, float& torque) const override
    {
        force = m_BreakForce;
        torque = m_BreakTorque;
    }
    uint32_t GetConstraintFlags() const override { return m_Flags; }
    void SetConstraintFlags(uint32_t flags) override
    {
        // Broken is the layer's to set: it cannot be set or cleared from outside.
        m_Flags = (flags & ~kPhysicsConstraintBroken) | (m_Flags & kPhysicsConstraintBroken);
    }
    void SetMinResponseThreshold(float value) override { m_MinResponse = value; }
    float GetMinResponseThreshold() const override { return m_MinResponse; }
    void GetConstraintForce(Vector3& force, Vector3& torque) const override
    {
        force = m_Force;
        torque = m_Torque;
    }
    void SetProjectionLinearTolerance(float value) override { m_ProjectionLinear = value; }
    float GetProjectionLinearTolerance() const override { return m_ProjectionLinear; }
    void SetProjectionAngularTolerance(float radians) override { m_ProjectionAngular = radians; }
    float GetProjectionAngularTolerance() const override { return m_ProjectionAngular; }
    // The base is a template parameter, so the inherited field is only found through this.
    void* UserData() const override { return this->userData; }

protected:
    void MarkSettings() { m_SettingsDirty = true; }
};

// Takes the concrete type, as MakeAligned made it. A JointState pointer may point inside the
// object and not at its start. The joint no longer exists after this call.
template <class T> void ReleaseJoint(T* joint)
{
    UnmakeAligned(joint);
}

class RevoluteImpl final : public CommonJoint<PhysicsRevoluteJoint>
{
public:
    RevoluteImpl(PhysicsActor* a0, const PhysicsPose& f0, PhysicsActor* a1, const PhysicsPose& f1)
        : CommonJoint(kPhysicsJointRevolute, a0, f0, a1, f1)
    {
    }
    ~RevoluteImpl() override { DestroyConstraint(); }
    void SetLimit(const PhysicsJointAngularLimitPair& limit) override
    {
        m_Limit = limit;
        MarkSettings();
    }
    PhysicsJointAngularLimitPair GetLimit() const override { return m_Limit; }
    void SetDriveVelocity(float value) override { m_DriveVelocity = value; }
    float GetDriveVelocity() const override { return m_DriveVelocity; }
    void SetDriveForceLimit(float value) override { m_DriveForceLimit = value; }
    float GetDriveForceLimit() const override { return m_DriveForceLimit; }
    uint32_t GetRevoluteFlags() const override { return m_RevoluteFlags; }
    void SetRevoluteFlag(uint32_t flag, bool on) override
    {
        m_RevoluteFlags = on ? (m_RevoluteFlags | flag) : (m_RevoluteFlags & ~flag);
        MarkSettings();
    }
    float GetAngle() const override
    {
        // Actor 1 seen from actor 0, between -pi and pi. It is computed from the actors' poses, so
        // the sign is ours and not that of Bullet's hinge.
        const btQuaternion q = WorldFrame(0).getRotation().inverse() * WorldFrame(1).getRotation();
        return float(TwistAngle(q));
    }
    float GetVelocity() const override
    {
        // Positive when actor 1 turns faster than actor 0 about X, the same sense as GetAngle.
        const btVector3 axis = WorldFrame(0).getBasis().getColumn(0);
        return float((AngularVelocity(1) - AngularVelocity(0)).dot(axis));
    }
    void Release() override { ReleaseJoint(this); }

protected:
    btTypedConstraint* Build(btRigidBody& a, btRigidBody& b, const btTransform& frameA,
                             const btTransform& frameB) override
    {
        // The last argument chooses the frame Bullet measures the angle from, and with it the
        // sign. The negated limits and drive velocity in PrepareStep depend on it being false.
        m_Hinge = MakeAligned<btHingeConstraint>(a, b, frameA * HingeAxisSwap(), frameB * HingeAxisSwap(), false);
        return m_Hinge;
    }
    void DestroyBuilt() override
    {
        UnmakeAligned(m_Hinge);
        m_Hinge = nullptr;
    }
    int ProjectsRotation() const override { return 1; }
    void PrepareStep(float elapsed) override
    {
        // Only a bouncy limit and a free-spinning drive depend on the speed.
        const bool limit = (m_RevoluteFlags & kPhysicsRevoluteLimitEnabled) != 0;
        bool drive = (m_RevoluteFlags & kPhysicsRevoluteDriveEnabled) != 0;
        const bool bouncy = limit && m_Limit.restitution > 0;
        const bool freeSpin = drive && (m_RevoluteFlags & kPhysicsRevoluteDriveFreeSpin);
        const float velocity = bouncy || freeSpin ? GetVelocity() : 0.0f;
        // A bouncy limit is written anew each step because its restitution depends on the present
        // speed; otherwise only a changed setting or a new hinge gets here. A range of -0.5 to 1.0
        // is passed as -1.0 to 0.5. With the limit off, a lower end above the upper one tells
        // Bullet there is no limit.
        if (bouncy || m_SettingsDirty)
        {
            // Bullet's hinge angle is actor 0 against actor 1: the limits flip.
            if (limit)
            {
                const float bounce = bouncy && std::fabs(velocity) > m_Limit.bounceThreshold ? m_Limit.restitution : 0.0f;
                m_Hinge->setLimit(btScalar(-m_Limit.upper), btScalar(-m_Limit.lower), btScalar(0.9), btScalar(0.3),
                                  btScalar(bounce));
            }
            else
                m_Hinge->setLimit(btScalar(1), btScalar(-1));
        }
        // With a target of 5, a joint turning at 3 is driven and one at 7 coasts, where a plain
        // motor would brake it. A target of zero has no way to outrun, so the motor stays off.
        if (freeSpin)
        {
            // Free spin: no drive while the joint outruns the target its way.
            if (m_DriveVelocity == 0.0f)
                drive = false;
            else if (m_DriveVelocity > 0.0f ? velocity > m_DriveVelocity : velocity < m_DriveVelocity)
                drive = false;
        }
        // The second test gives a motor that is still on one last call to switch it off. Bullet
        // takes the largest impulse here, so the force is multiplied by the step. As this runs
        // each step while driven, the drive setters need not mark the settings.
        if (drive || m_Hinge->getEnableAngularMotor())
            m_Hinge->enableAngularMotor(drive, btScalar(-m_DriveVelocity),
                                        btScalar(m_DriveForceLimit) * btScalar(elapsed));
    }

private:
    btHingeConstraint* m_Hinge = nullptr;
    PhysicsJointAngularLimitPair m_Limit;
    float m_DriveVelocity = 0.0f;
    float m_DriveForceLimit = kPhysicsLargestValue;
    uint32_t m_RevoluteFlags = 0;
};

class FixedImpl final : public CommonJoint<PhysicsFixedJoint>
{
public:
    FixedImpl(PhysicsActor* a0, const PhysicsPose& f0, PhysicsActor* a1, const PhysicsPose& f1)
        : CommonJoint(kPhysicsJointFixed, a0, f0, a1, f1)
    {
    }
    ~FixedImpl() override { DestroyConstraint(); }
    void Release() override { ReleaseJoint(this); }

protected:
    btTypedConstraint* Build(btRigidBody& a, btRigidBody& b, const btTransform& frameA,
                             const btTransform& frameB) override
    {
        // With the share of 0.8 set below, an error of 0.01 shrinks to about 0.002 in one step.
        m_Fixed = MakeAligned<btFixedConstraint>(a, b, frameA, frameB);
        // A weld mends its error briskly: Bullet's default leaves a lever
        // sagging under its own weight.
        if (m_Fixed)
            for (int axis = 0; axis < 6; ++axis)
                m_Fixed->setParam(BT_CONSTRAINT_STOP_ERP, btScalar(0.8), axis);
        return m_Fixed;
    }
    void DestroyBuilt() override
    {
        UnmakeAligned(m_Fixed);
        m_Fixed = nullptr;
    }
    void PrepareStep(float) override {}

private:
    btFixedConstraint* m_Fixed = nullptr;
};

class DistanceImpl final : public CommonJoint<PhysicsDistanceJoint>
{
public:
    DistanceImpl(PhysicsActor* a0, const PhysicsPose& f0, PhysicsActor* a1, const PhysicsPose& f1)
        : CommonJoint(kPhysicsJointDistance, a0, f0, a1, f1)
    {
    }
    ~DistanceImpl() override { DestroyConstraint(); }
    void SetMinDistance(float value) override { m_Min = value; }
    float GetMinDistance() const override { return m_Min; }
    void SetMaxDistance(float value) override { m_Max = value; }
    float GetMaxDistance() const override { return m_Max; }
    void SetTolerance(float value) override { m_Tolerance = value; }
    float GetTolerance() const override { return m_Tolerance; }
    void SetStiffness(float value) override { m_Stiffness = value; }
    float GetStiffness() const override { return m_Stiffness; }
    void SetDamping(float value) override { m_Damping = value; }
    float GetDamping() const override { return m_Damping; }
    uint32_t GetDistanceFlags() const override { return m_DistanceFlags; }
    void SetDistanceFlags(uint32_t flags) override { m_DistanceFlags = flags; }
    float GetDistance() const override
    {
        return float((WorldFrame(1).getOrigin() - WorldFrame(0).getOrigin()).length());
    }
    void Release() override { ReleaseJoint(this); }

protected:
    btTypedConstraint* Build(btRigidBody& a, btRigidBody& b, const btTransform& frameA,
                             const btTransform& frameB) override
    {
        m_Distance = MakeAligned<DistanceConstraint>(a, b, frameA, frameB);
        return m_Distance;
    }
    void DestroyBuilt() override
    {
        UnmakeAligned(m_Distance);
        m_Distance = nullptr;
    }
    // The anchors are meant to stand apart, so moving one onto the other would destroy the very
    // distance the joint allows. For the same reason the rotation is left free.
    bool ProjectsPosition() const override { return false; }
    int ProjectsRotation() const override { return 0; }
    void PrepareStep(float elapsed) override
    {
        // Copied in full before each step, so the setters only store their value and take effect
        // with the next step.
        m_Distance->minimum = m_Min;
        m_Distance->maximum = m_Max;
        m_Distance->tolerance = m_Tolerance;
        m_Distance->stiffness = m_Stiffness;
        m_Distance->damping = m_Damping;
        m_Distance->flags = m_DistanceFlags;
        m_Distance->SetStepLength(btScalar(elapsed));
    }

private:
    DistanceConstraint* m_Distance = nullptr;
    float m_Min = 0.0f;
    // The maximum is enabled by default and starts at zero, so a new joint holds its anchors
    // within the tolerance of each other until a maximum is set.
    float m_Max = 0.0f;
    float m_Tolerance = 0.025f;
    float m_Stiffness = 0.0f;
    float m_Damping = 0.0f;
    uint32_t m_DistanceFlags = kPhysicsDistanceMaxEnabled;
};

class SixAxisImpl final : public CommonJoint<PhysicsSixAxisJoint>
{
public:
    SixAxisImpl(PhysicsActor* a0, const PhysicsPose& f0, PhysicsActor* a1, const PhysicsPose& f1)
        : CommonJoint(kPhysicsJointSixAxis, a0, f0, a1, f1)
    {
        // A new six-axis joint holds everything, as a fixed joint does.
        for (int32_t& m : m_Motion)
            m = kPhysicsMotionLocked;
        m_Linear.value = kPhysicsLargestValue;
        m_Twist.lower = -SIMD_HALF_PI;
        m_Twist.upper = SIMD_HALF_PI;
        m_Swing.yAngle = m_Swing.zAngle = SIMD_HALF_PI;
    }
    ~SixAxisImpl() override { DestroyConstraint(); }
    void SetMotion(uint32_t axis, int32_t motion) override
    {
        // An axis out of range is ignored here and reads as free in GetMotion; SetDrive and
        // GetDrive treat their index the same way.
        if (axis < 6)
            m_Motion[axis] = motion;
    }
    int32_t GetMotion(uint32_t axis) const override { return axis < 6 ? m_Motion[axis] : kPhysicsMotionFree; }
    void SetLinearLimit(const PhysicsJointLinearLimit& limit) override { m_Linear = limit; }
    PhysicsJointLinearLimit GetLinearLimit() const override { return m_Linear; }
    void SetTwistLimit(const PhysicsJointAngularLimitPair& limit) override { m_Twist = limit; }
    PhysicsJointAngularLimitPair GetTwistLimit() const override { return m_Twist; }
    void SetSwingLimit(const PhysicsJointLimitCone& limit) override { m_Swing = limit; }
    PhysicsJointLimitCone GetSwingLimit() const override { return m_Swing; }
    void SetDrive(uint32_t index, const PhysicsJointDrive& drive) override
    {
        if (index < 6)
            m_Drives[index] = drive;
    }
    PhysicsJointDrive GetDrive(uint32_t index) const override
    {
        return index < 6 ? m_Drives[index] : PhysicsJointDrive();
    }
    void SetDrivePosition(const PhysicsPose& pose) override { m_DrivePose = pose; }
    PhysicsPose GetDrivePosition() const override { return m_DrivePose; }
    void SetDriveVelocity(const Vector3& linear, const Vector3& angular) override
    {
        m_DriveLinear = linear;
        m_DriveAngular = angular;
    }
    void GetDriveVelocity(Vector3& linear, Vector3& angular) const override
    {
        linear = m_DriveLinear;
        angular = m_DriveAngular;
    }
    void Release() override { ReleaseJoint(this); }

protected:
    btTypedConstraint* Build(btRigidBody& a, btRigidBody& b, const btTransform& frameA,
                             const btTransform& frameB) override
    {
        m_Six = MakeAligned<SixAxisConstraint>(a, b, frameA, frameB);
        return m_Six;
    }
    void DestroyBuilt() override
    {
        UnmakeAligned(m_Six);
        m_Six = nullptr;
    }
    bool ProjectsPosition() const override
    {
        // An offset along a limited or free axis is allowed movement and not drift, so the
        // position is mended only when all three linear axes are locked. The rotation follows the
        // same rule.
        return m_Motion[0] == kPhysicsMotionLocked && m_Motion[1] == kPhysicsMotionLocked &&
               m_Motion[2] == kPhysicsMotionLocked;
    }
    int ProjectsRotation() const override
    {
        return m_Motion[3] == kPhysicsMotionLocked && m_Motion[4] == kPhysicsMotionLocked &&
                       m_Motion[5] == kPhysicsMotionLocked
                   ? 2
                   : 0;
    }
    void PrepareStep(float elapsed) override
    {
        // The constraint may have been rebuilt since the last step, so everything is copied each
        // time and no setting depends on the dirty flag.
        for (int i = 0; i < 6; ++i)
        {
            m_Six->motion[i] = m_Motion[i];
            m_Six->drives[i] = m_Drives[i];
        }
        m_Six->linearLimit = m_Linear;
        m_Six->twistLimit = m_Twist;
        m_Six->swingLimit = m_Swing;
        m_Six->drivePose = m_DrivePose;
        m_Six->driveLinearVelocity = m_DriveLinear;
        m_Six->driveAngularVelocity = m_DriveAngular;
        m_Six->SetStepLength(btScalar(elapsed));
    }

private:
    SixAxisConstraint* m_Six = nullptr;
    int32_t m_Motion[6];
    PhysicsJointLinearLimit m_Linear;
    PhysicsJointAngularLimitPair m_Twist;
    PhysicsJointLimitCone m_Swing;
    PhysicsJointDrive m_Drives[6];
    PhysicsPose m_DrivePose;
    Vector3 m_DriveLinear = Vector3::Zero;
    Vector3 m_DriveAngular = Vector3::Zero;
};

template <class T>
T* CreateJoint(PhysicsSdk& sdk, PhysicsActor* actor0, const PhysicsPose& frame0, PhysicsActor* actor1,
               const PhysicsPose& frame1)
{
    // Two empty slots would tie the world to itself, and one actor in both slots would tie a body
    // to itself; neither leaves anything to solve. An accepted joint enters the list through its
    // constructor.
    if ((!actor0 && !actor1) || actor0 == actor1)
    {
        sdk.GetFoundation().ReportError(kPhysicsReportInvalidParameter,
                                        "a joint needs two different actors, one of which may be the world",
                                        __FILE__, __LINE__);
        return nullptr;
    }
    T* joint = MakeAligned<T>(actor0, frame0, actor1, frame1);
    if (!joint)
        sdk.GetFoundation().ReportError(kPhysicsReportOutOfMemory, "joint could not be created", __FILE__, __LINE__);
    return joint;
}

} // namespace

float PhysicsDefaultAngularPairContactDistance(float lower, float upper)
{
    // A range from -0.05 to 0.05 gives 0.049, just under half the room, so the zones at both ends
    // do not meet. A range of 3.14 would give 1.54 and is cut to 0.1. An empty or reversed range
    // gives zero.
    const float share = kDefaultContactShare * (upper - lower);
    return share < kDefaultContactCap ? (share > 0.0f ? share : 0.0f) : kDefaultContactCap;
}

float PhysicsDefaultConeContactDistance(float yAngle, float zAngle)
{
    // The narrower angle decides, so the zone fits the cone in both directions: 0.1 and 0.5 give
    // 0.049.
    const float smaller = yAngle < zAngle ? yAngle : zAngle;
    const float share = kDefaultContactShare * smaller;
    return share < kDefaultContactCap ? (share > 0.0f ? share : 0.0f) : kDefaultContactCap;
}

PhysicsRevoluteJoint* CreatePhysicsRevoluteJoint(PhysicsSdk& sdk, PhysicsActor* actor0, const PhysicsPose& frame0,
                                                 PhysicsActor* actor1, const PhysicsPose& frame1)
{
    return CreateJoint<RevoluteImpl>(sdk, actor0, frame0, actor1, frame1);
}

PhysicsFixedJoint* CreatePhysicsFixedJoint(PhysicsSdk& sdk, PhysicsActor* actor0, const PhysicsPose& frame0,
                                           PhysicsActor* actor1, const PhysicsPose& frame1)
{
    return CreateJoint<FixedImpl>(sdk, actor0, frame0, actor1, frame1);
}

PhysicsDistanceJoint* CreatePhysicsDistanceJoint(PhysicsSdk& sdk, PhysicsActor* actor0, const PhysicsPose& frame0,
                                                 PhysicsActor* actor1, const PhysicsPose& frame1)
{
    return CreateJoint<DistanceImpl>(sdk, actor0, frame0, actor1, frame1);
}

PhysicsSixAxisJoint* CreatePhysicsSixAxisJoint(PhysicsSdk& sdk, PhysicsActor* actor0, const PhysicsPose& frame0,
                                               PhysicsActor* actor1, const PhysicsPose& frame1)
{
    return CreateJoint<SixAxisImpl>(sdk, actor0, frame0, actor1, frame1);
}

uint32_t GetPhysicsJointCount()
{
    return s_Count;
}

void PhysicsJointsBeforeStep(PhysicsScene& scene, float elapsed)
{
    // Goes over all joints, whatever their scene; each decides for itself whether this step
    // concerns it.
    for (JointState* joint = s_First; joint; joint = joint->Next())
        joint->BeforeStep(scene, elapsed);
}

void PhysicsJointsAfterStep(PhysicsScene& scene)
{
    for (JointState* joint = s_First; joint; joint = joint->Next())
        joint->AfterStep(scene);
}

void PhysicsJointsDeliverBreaks(PhysicsScene& scene, PhysicsSimulationEventCallback* callback)
{
    // Gathered first: the callback may release joints.
    btAlignedObjectArray<PhysicsConstraintInfo> infos;
    // Taking a break clears it, so it is reported once, and without a callback it is dropped. The
    // callback gets the joints' user data and not the joints, in an array that lives only for the
    // duration of the call.
    for (JointState* joint = s_First; joint; joint = joint->Next())
        if (joint->TakeBreak(scene))
        {
            PhysicsConstraintInfo info;
            info.externalReference = joint->UserData();
            infos.push_back(info);
        }
    if (callback && infos.size())
        callback->OnConstraintsBroken(&infos[0], uint32_t(infos.size()));
}

void PhysicsJointsForgetActor(PhysicsActor& actor)
{
    // The joints themselves stay alive and in the list; whoever created them still has to release
    // them or give them new actors.
    for (JointState* joint = s_First; joint; joint = joint->Next())
        joint->ForgetActor(actor);
}
