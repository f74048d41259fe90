/*
 * Supplies the joint and force area members that the shared table cannot express as a plain getter
 * or setter, and expands that table for the rest. Each function resolves the wrapper with
 * PhysicsSelf and makes a single native call, adding only a conversion of the argument or the
 * result where one is needed.
 */
#include "bindings/Physics2DJointBindings.h"

// Rows marked OWN in the header get their bodies below; a new OWN row needs one here as well.
GANNET_PHYSICS2D_JOINT_SCRIPT_BINDINGS(GANNET_P2B_DEFINE)

void Joint2D_SetPartnerBody(ScriptObject* self, ScriptObject* body)
{
    Joint2D* joint = PhysicsSelf<Joint2D>(self);
    // The partner body travels as an instance id and not as a pointer, the same way
    // Collider2D_SetMaterial passes its material.
    joint->SetPartnerBody(GetArgumentInstanceId(body));
}

void Joint2D_GetReactionForce(ScriptObject* self, float timeStep, Vector2* out)
{
    // The result is complete in a local before it is stored through out, so out is left unwritten
    // if the native call does not return. A struct goes back through a pointer, while the float
    // results below are returned directly.
    const Vector2 force = PhysicsSelf<Joint2D>(self)->GetReactionForce(timeStep);
    *out = force;
}

float Joint2D_GetReactionTorque(ScriptObject* self, float timeStep)
{
    // The script supplies the time step and it is passed on unchanged, with no check for zero or
    // negative values here. The motor force and motor torque functions below do the same.
    return PhysicsSelf<Joint2D>(self)->GetReactionTorque(timeStep);
}

float RevoluteJoint2D_GetMotorTorque(ScriptObject* self, float timeStep)
{
    return PhysicsSelf<RevoluteJoint2D>(self)->GetMotorTorque(timeStep);
}

float PrismaticJoint2D_GetMotorForce(ScriptObject* self, float timeStep)
{
    return PhysicsSelf<PrismaticJoint2D>(self)->GetMotorForce(timeStep);
}

float WheelJoint2D_GetMotorTorque(ScriptObject* self, float timeStep)
{
    return PhysicsSelf<WheelJoint2D>(self)->GetMotorTorque(timeStep);
}

void ForceArea2D_SetLayerMask(ScriptObject* self, int32_t mask)
{
    // Scripts hold the mask as a signed int; the cast keeps its bits, so -1 arrives as 0xFFFFFFFF
    // with every layer bit set.
    PhysicsSelf<ForceArea2D>(self)->SetLayerMask(uint32_t(mask));
}
