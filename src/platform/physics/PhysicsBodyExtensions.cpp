/*
 * Derives an actor's mass from a density and the volume of its simulating shapes, and the velocity
 * of a world point that moves with an actor.
 */
#include "platform/physics/PhysicsBodyExtensions.h"

#include "platform/physics/PhysicsLayerAccess.h"

#include <cmath>

bool PhysicsUpdateMassAndInertiaFromDensity(PhysicsActor& actor, float density, const Vector3* massLocalPosition)
{
    if (!actor.IsDynamic() || !std::isfinite(density) || !(density > 0.0f))
        return false;
    double volume = 0.0;
    PhysicsShape* batch[16];
    const uint32_t count = actor.GetShapeCount();
    // Shapes are fetched 16 at a time into the stack array: 40 shapes take reads from 0, 16 and
    // 32.
    for (uint32_t start = 0; start < count; start += 16)
    {
        const uint32_t got = actor.GetShapes(batch, 16, start);
        for (uint32_t i = 0; i < got; ++i)
        {
            if (batch[i]->GetFlags() & kPhysicsShapeSimulation)
                volume += GetLayerShapeVolume(*batch[i]);
        }
    }
    // The actor spreads a mass over its simulating shapes by volume, which is
    // one density for all of them.
    actor.SetMassAndUpdateInertia(float(volume * density), massLocalPosition);
    return true;
}

Vector3 PhysicsGetVelocityAtPosition(const PhysicsActor& actor, const Vector3& worldPoint)
{
    const PhysicsPose pose = actor.GetGlobalPose();
    // The centre of mass is kept in the actor's frame, so the pose takes it to the world before
    // the offset is formed.
    const Vector3 centre = RotateVectorByQuaternion(pose.q, actor.GetCMassLocalPose().p) + pose.p;
    return actor.GetLinearVelocity() + Cross(actor.GetAngularVelocity(), worldPoint - centre);
}
