/*
 * Gives scripts the joint and force applier members by expanding the shared row list into
 * definitions, then adds by hand the members that need more than a plain get or set: the partner
 * body, which travels as an instance id, and the force and torque, which the joint reports
 * together.
 */
#include "bindings/JointBindings.h"

// Rows marked OWN have their bodies below; a new OWN row needs one here too, with the signature
// its row gives.
GANNET_JOINT_SCRIPT_BINDINGS(GANNET_PB_DEFINE)

ScriptObject* Joint_GetPartnerBody(ScriptObject* self)
{
    // The joint answers with an id, not a pointer, so the id has to be turned into a script object
    // before it is returned.
    return ScriptObjectResultById(PhysicsSelf<Joint>(self)->GetPartnerBody());
}

void Joint_SetPartnerBody(ScriptObject* self, ScriptObject* body)
{
    Joint* joint = PhysicsSelf<Joint>(self);
    // The reverse of the getter: the wrapper is reduced to its instance id, and that id is what
    // the joint is given.
    joint->SetPartnerBody(GetArgumentInstanceId(body));
}

void Joint_GetCurrentForce(ScriptObject* self, Vector3* out)
{
    // One call fills both vectors, so the torque is fetched here as well and dropped; only the
    // force reaches the script.
    Vector3 force, torque;
    PhysicsSelf<Joint>(self)->GetConstraintForce(force, torque);
    *out = force;
}

void Joint_GetCurrentTorque(ScriptObject* self, Vector3* out)
{
    // The same paired call as in Joint_GetCurrentForce, this time keeping the second vector. The
    // argument order matters: both are Vector3, so a swap would compile and hand back the wrong
    // one.
    Vector3 force, torque;
    PhysicsSelf<Joint>(self)->GetConstraintForce(force, torque);
    *out = torque;
}
