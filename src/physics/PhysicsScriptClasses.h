#pragma once

#include "object/managed/ScriptClasses.h"
#include "core/script/ScriptRuntimeTypes.h"

// The managed classes and methods the 3D module's native code hands objects
// to: the collision record and its contact points, the mover's hit report,
// two methods of the physics class, and the hit record of the queries and
// sweeps. Eight words, in this order.
struct PhysicsScriptClasses
{
    ScriptClass* collision;
    ScriptClass* contactPoint;
    ScriptClass* moverHit;
    ScriptMethodRef simulationStarted;
    ScriptMethodRef simulationFinished;
    ScriptClass* queryHit;
};
static_assert(sizeof(PhysicsScriptClasses) == 8 * sizeof(void*), "eight words");

constexpr const char* kCollisionScriptClass = "Collision";
constexpr const char* kContactPointScriptClass = "ContactPoint";
constexpr const char* kMoverHitScriptClass = "ControllerColliderHit";
constexpr const char* kPhysicsScriptClass = "Physics";
constexpr const char* kSimulationStartedScriptMethod = "OnSimulationStarted";
constexpr const char* kSimulationFinishedScriptMethod = "OnSimulationFinished";

// Built the first time it is asked for, which also puts the build on the
// after-load list and the release on the before-unload list: built again
// after every script load, freed before the domain unloads. Null only when
// its block could not be had. A class or method not found stays null; the
// collision and hit-report classes and the methods log their absence.
const PhysicsScriptClasses* GetPhysicsScriptClasses();
// The current table without building one; null when there is none.
const PhysicsScriptClasses* PeekPhysicsScriptClasses();
void BuildPhysicsScriptClasses();
void FreePhysicsScriptClasses();
