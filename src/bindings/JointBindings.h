/*
 * Lists the script members of the joints and the force applier once, as rows of one X macro, so
 * that declarations and definitions come from the same rows. In each row the first word picks the
 * shape of the function, the second names the native class and the third the member. What may
 * follow is a value type, a field name or, in an OWN row, the return type and parameter list. The
 * SixAxisJoint rows name a field for reading but go through a setter for writing, while the
 * ForceApplier rows name the field in both directions.
 */
#pragma once

#include "physics/ForceApplier.h"
#include "physics/Joint.h"
#include "bindings/PhysicsBindingShapes.h"

// The joints and the force applier to scripts. A Joint member takes the
// wrapper of any joint; the records go by reference and are clamped by the
// joints' own setters.
#define GANNET_JOINT_SCRIPT_BINDINGS(X)                                                                      \
    X(OWN, Joint, GetPartnerBody, ScriptObject*, (ScriptObject * self))                                      \
    X(OWN, Joint, SetPartnerBody, void, (ScriptObject * self, ScriptObject * body))                          \
    X(GETR, Joint, GetPrimaryAxis)                                                                           \
    X(SETR, Joint, SetPrimaryAxis, Vector3)                                                                  \
    X(GETR, Joint, GetBodyAnchor)                                                                            \
    X(SETR, Joint, SetBodyAnchor, Vector3)                                                                   \
    X(SETR, Joint, SetPartnerAnchor, Vector3)                                                                \
    X(GETB, Joint, GetAutoPartnerAnchor)                                                                     \
    X(SETB, Joint, SetAutoPartnerAnchor)                                                                     \
    X(SET, Joint, SetBreakingForce, float)                                                                   \
    X(GET, Joint, GetBreakingTorque)                                                                         \
    X(SET, Joint, SetBreakingTorque, float)                                                                  \
    X(GETB, Joint, GetBodiesCollide)                                                                         \
    X(SETB, Joint, SetBodiesCollide)                                                                         \
    X(GETB, Joint, GetSolverPreprocessing)                                                                   \
    X(SETB, Joint, SetSolverPreprocessing)                                                                   \
    X(OWN, Joint, GetCurrentForce, void, (ScriptObject * self, Vector3 * out))                               \
    X(OWN, Joint, GetCurrentTorque, void, (ScriptObject * self, Vector3 * out))                              \
    X(GETR, HingeJoint, GetDrive)                                                                            \
    X(SETR, HingeJoint, SetDrive, HingeDriveSettings)                                                        \
    X(GETR, HingeJoint, GetLimits)                                                                           \
    X(SETR, HingeJoint, SetLimits, HingeLimitSettings)                                                       \
    X(SETR, HingeJoint, SetSpring, HingeSpringSettings)                                                      \
    X(GETB, HingeJoint, GetDriveOn)                                                                          \
    X(SETB, HingeJoint, SetDriveOn)                                                                          \
    X(GETB, HingeJoint, GetLimitsOn)                                                                         \
    X(SETB, HingeJoint, SetLimitsOn)                                                                         \
    X(GETB, HingeJoint, GetSpringOn)                                                                         \
    X(SETB, HingeJoint, SetSpringOn)                                                                         \
    X(GET, HingeJoint, GetSpeed)                                                                             \
    X(GET, HingeJoint, GetAngle)                                                                             \
    X(SET, SpringJoint, SetStiffness, float)                                                                 \
    X(SET, SpringJoint, SetDamping, float)                                                                   \
    X(SET, SpringJoint, SetMinLength, float)                                                                 \
    X(SET, SpringJoint, SetMaxLength, float)                                                                 \
    X(SET, SpringJoint, SetLengthTolerance, float)                                                           \
    X(GETR, SwingTwistJoint, GetSecondaryAxis)                                                               \
    X(SETR, SwingTwistJoint, SetSecondaryAxis, Vector3)                                                      \
    X(GETR, SwingTwistJoint, GetTwistRangeSpring)                                                            \
    X(SETR, SwingTwistJoint, SetTwistRangeSpring, JointSpringSettings)                                       \
    X(SETR, SwingTwistJoint, SetConeSpring, JointSpringSettings)                                             \
    X(GETR, SwingTwistJoint, GetTwistMinimum)                                                                \
    X(SETR, SwingTwistJoint, SetTwistMinimum, JointLimitSettings)                                            \
    X(SETR, SwingTwistJoint, SetTwistMaximum, JointLimitSettings)                                            \
    X(SETR, SwingTwistJoint, SetConeLimitY, JointLimitSettings)                                              \
    X(GETR, SwingTwistJoint, GetConeLimitZ)                                                                  \
    X(SETR, SwingTwistJoint, SetConeLimitZ, JointLimitSettings)                                              \
    X(GETB, SwingTwistJoint, GetProjectionOn)                                                                \
    X(SETB, SwingTwistJoint, SetProjectionOn)                                                                \
    X(GET, SwingTwistJoint, GetProjectionLinearTolerance)                                                    \
    X(SET, SwingTwistJoint, SetProjectionLinearTolerance, float)                                             \
    X(GET, SwingTwistJoint, GetProjectionAngularTolerance)                                                   \
    X(SET, SwingTwistJoint, SetProjectionAngularTolerance, float)                                            \
    X(FLDR, SixAxisJoint, GetSecondaryAxis, secondaryAxis)                                                   \
    X(SETR, SixAxisJoint, SetSecondaryAxis, Vector3)                                                         \
    X(SET, SixAxisJoint, SetLinearMotionX, int32_t)                                                          \
    X(SET, SixAxisJoint, SetLinearMotionY, int32_t)                                                          \
    X(FLD, SixAxisJoint, GetLinearMotionZ, motionZ)                                                          \
    X(SET, SixAxisJoint, SetLinearMotionZ, int32_t)                                                          \
    X(FLD, SixAxisJoint, GetTwistMotion, motionTwist)                                                        \
    X(SET, SixAxisJoint, SetTwistMotion, int32_t)                                                            \
    X(FLD, SixAxisJoint, GetSwingMotionY, motionSwingY)                                                      \
    X(SET, SixAxisJoint, SetSwingMotionY, int32_t)                                                           \
    X(SET, SixAxisJoint, SetSwingMotionZ, int32_t)                                                           \
    X(FLDR, SixAxisJoint, GetLinearLimitSpring, linearLimitSpring)                                           \
    X(SETR, SixAxisJoint, SetLinearLimitSpring, JointSpringSettings)                                         \
    X(FLDR, SixAxisJoint, GetTwistRangeSpring, twistRangeSpring)                                             \
    X(SETR, SixAxisJoint, SetTwistRangeSpring, JointSpringSettings)                                          \
    X(FLDR, SixAxisJoint, GetConeSpring, coneSpring)                                                         \
    X(SETR, SixAxisJoint, SetConeSpring, JointSpringSettings)                                                \
    X(SETR, SixAxisJoint, SetLinearLimit, JointLimitSettings)                                                \
    X(FLDR, SixAxisJoint, GetTwistMinimum, twistMinimum)                                                     \
    X(SETR, SixAxisJoint, SetTwistMinimum, JointLimitSettings)                                               \
    X(SETR, SixAxisJoint, SetTwistMaximum, JointLimitSettings)                                               \
    X(FLDR, SixAxisJoint, GetConeLimitY, coneLimitY)                                                         \
    X(SETR, SixAxisJoint, SetConeLimitY, JointLimitSettings)                                                 \
    X(FLDR, SixAxisJoint, GetConeLimitZ, coneLimitZ)                                                         \
    X(SETR, SixAxisJoint, SetConeLimitZ, JointLimitSettings)                                                 \
    X(FLDR, SixAxisJoint, GetTargetPosition, targetPosition)                                                 \
    X(SETR, SixAxisJoint, SetTargetPosition, Vector3)                                                        \
    X(FLDR, SixAxisJoint, GetTargetVelocity, targetVelocity)                                                 \
    X(SETR, SixAxisJoint, SetTargetVelocity, Vector3)                                                        \
    X(FLDR, SixAxisJoint, GetDriveX, driveX)                                                                 \
    X(SETR, SixAxisJoint, SetDriveX, JointDriveSettings)                                                     \
    X(FLDR, SixAxisJoint, GetDriveY, driveY)                                                                 \
    X(SETR, SixAxisJoint, SetDriveY, JointDriveSettings)                                                     \
    X(FLDR, SixAxisJoint, GetDriveZ, driveZ)                                                                 \
    X(SETR, SixAxisJoint, SetDriveZ, JointDriveSettings)                                                     \
    X(FLDR, SixAxisJoint, GetTargetRotation, targetRotation)                                                 \
    X(SETR, SixAxisJoint, SetTargetRotation, Quaternion)                                                     \
    X(FLDR, SixAxisJoint, GetTargetAngularVelocity, targetAngularVelocity)                                   \
    X(SETR, SixAxisJoint, SetTargetAngularVelocity, Vector3)                                                 \
    X(FLD, SixAxisJoint, GetRotationDriveMode, rotationDriveMode)                                            \
    X(SET, SixAxisJoint, SetRotationDriveMode, int32_t)                                                      \
    X(FLDR, SixAxisJoint, GetTwistDrive, twistDrive)                                                         \
    X(SETR, SixAxisJoint, SetTwistDrive, JointDriveSettings)                                                 \
    X(FLDR, SixAxisJoint, GetSwingDrive, swingDrive)                                                         \
    X(SETR, SixAxisJoint, SetSwingDrive, JointDriveSettings)                                                 \
    X(FLDR, SixAxisJoint, GetSlerpDrive, slerpDrive)                                                         \
    X(SETR, SixAxisJoint, SetSlerpDrive, JointDriveSettings)                                                 \
    X(FLD, SixAxisJoint, GetProjectionMode, projectionMode)                                                  \
    X(SET, SixAxisJoint, SetProjectionMode, int32_t)                                                         \
    X(FLD, SixAxisJoint, GetProjectionLinearTolerance, projectionLinearTolerance)                            \
    X(SET, SixAxisJoint, SetProjectionLinearTolerance, float)                                                \
    X(FLD, SixAxisJoint, GetProjectionAngularTolerance, projectionAngularTolerance)                          \
    X(SET, SixAxisJoint, SetProjectionAngularTolerance, float)                                               \
    X(FLDB, SixAxisJoint, GetWorldSpaceAxes, worldSpaceAxes)                                                 \
    X(SETB, SixAxisJoint, SetWorldSpaceAxes)                                                                 \
    X(FLDB, SixAxisJoint, GetSwapBodies, swapBodies)                                                         \
    X(SETB, SixAxisJoint, SetSwapBodies)                                                                     \
    X(FLDR, ForceApplier, GetWorldForce, worldForce)                                                         \
    X(FSETR, ForceApplier, SetWorldForce, worldForce)                                                        \
    X(FLDR, ForceApplier, GetLocalForce, localForce)                                                         \
    X(FSETR, ForceApplier, SetLocalForce, localForce)                                                        \
    X(FLDR, ForceApplier, GetWorldTorque, worldTorque)                                                       \
    X(FSETR, ForceApplier, SetWorldTorque, worldTorque)                                                      \
    X(FLDR, ForceApplier, GetLocalTorque, localTorque)                                                       \
    X(FSETR, ForceApplier, SetLocalTorque, localTorque)

// Turns the rows into declarations for the includers; the joint source expands the same list again
// for the definitions. An OWN row also needs a body written by hand, named class, underscore,
// member: the row with Joint and GetPartnerBody belongs to Joint_GetPartnerBody. In the list
// above, each row but the last ends in a backslash that joins it to the next. Dropping one would
// cut the list short there, and a line comment inside the list would swallow the rows after it,
// because lines are joined before comments are removed.
GANNET_JOINT_SCRIPT_BINDINGS(GANNET_PB_DECLARE)
