/*
 * Holds the rows for the physics settings and for the surface material constructor, and expands
 * them into the prototypes that the definitions must match. Most settings come as a getter and
 * setter pair that use the same value type. Gravity travels through a Vector3 pointer both ways,
 * and flags travel as uint8_t.
 */
#pragma once

#include "math/Vector3.h"
#include "physics/SceneQueryScriptEntryPoints.h"
#include "bindings/PhysicsBindingShapes.h"


// The world-wide 3D physics settings to scripts, and the constructor of
// surface materials made in scripts. Without a physics manager every getter
// answers the manager's default and every setter changes nothing, each with
// an error line.

#define GANNET_PHYSICS_SETTINGS_SCRIPT_BINDINGS(X)                                                           \
    X(WORLD, Physics, GetGravity, void, (Vector3 * out))                                                     \
    X(WORLD, Physics, SetGravity, void, (const Vector3* value))                                              \
    X(WORLD, Physics, GetDefaultContactOffset, float, ())                                                    \
    X(WORLD, Physics, SetDefaultContactOffset, void, (float value))                                          \
    X(WORLD, Physics, GetBounceThreshold, float, ())                                                         \
    X(WORLD, Physics, SetBounceThreshold, void, (float value))                                               \
    X(WORLD, Physics, GetRetiredSetting, float, ())                                                          \
    X(WORLD, Physics, SetRetiredSetting, void, (float value))                                                \
    X(WORLD, Physics, GetSolverIterationCount, int32_t, ())                                                  \
    X(WORLD, Physics, SetSolverIterationCount, void, (int32_t value))                                        \
    X(WORLD, Physics, GetSolverVelocityIterationCount, int32_t, ())                                          \
    X(WORLD, Physics, SetSolverVelocityIterationCount, void, (int32_t value))                                \
    X(WORLD, Physics, GetSleepThreshold, float, ())                                                          \
    X(WORLD, Physics, SetSleepThreshold, void, (float value))                                                \
    X(WORLD, Physics, GetQueriesReportTriggers, uint8_t, ())                                                 \
    X(WORLD, Physics, SetQueriesReportTriggers, void, (uint8_t value))                                       \
    X(WORLD, Physics, GetQueriesReportBackFaces, uint8_t, ())                                                \
    X(WORLD, Physics, SetQueriesReportBackFaces, void, (uint8_t value))                                      \
    X(WORLD, Physics, SetLayerPairIgnored, void, (int32_t layerA, int32_t layerB, uint8_t ignore))           \
    X(WORLD, Physics, IsLayerPairIgnored, uint8_t, (int32_t layerA, int32_t layerB))                         \
    X(OWN, SurfaceMaterial, Create, void, (ScriptObject * self, ScriptObject * name))

// The shape word decides the name of the C++ function. The WORLD row for GetGravity belongs to
// ScriptGetGravity, with no self, while the OWN row for Create belongs to SurfaceMaterial_Create,
// whose first parameter is the managed object. A new setting needs its row here and a definition
// named in the same way. When a parameter type changes, change the row and the definition
// together.
GANNET_PHYSICS_SETTINGS_SCRIPT_BINDINGS(GANNET_PB_DECLARE)
