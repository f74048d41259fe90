#pragma once

#include "object/managed/ScriptClasses.h"
#include "core/script/ScriptRuntimeTypes.h"

// The managed classes and methods the 2D module's native code hands objects
// to: the collision record and its contact points, two methods of the 2D
// physics class, and the hit record of the queries. Seven words, in this order.
struct Physics2DScriptClasses
{
    ScriptClass* collision;
    ScriptClass* contactPoint;
    ScriptMethodRef simulationStarted;
    ScriptMethodRef simulationFinished;
    ScriptClass* queryHit;
};
static_assert(sizeof(Physics2DScriptClasses) == 7 * sizeof(void*), "seven words");

constexpr const char* kCollision2DScriptClass = "Collision2D";
constexpr const char* kContactPoint2DScriptClass = "ContactPoint2D";
constexpr const char* kPhysics2DScriptClass = "Physics2D";
constexpr const char* kSimulationStarted2DScriptMethod = "OnSimulationStarted";
constexpr const char* kSimulationFinished2DScriptMethod = "OnSimulationFinished";
constexpr const char* kQueryHit2DScriptClass = "QueryHit2D";

// Built the first time it is asked for, which also puts the build on the
// after-load list and the release on the before-unload list: built again
// after every script load, freed before the domain unloads. Null only when
// its block could not be had. A class or method not found stays null; the
// collision class and the two methods log their absence.
const Physics2DScriptClasses* GetPhysics2DScriptClasses();
// The current table without building one; null when there is none.
const Physics2DScriptClasses* PeekPhysics2DScriptClasses();
void BuildPhysics2DScriptClasses();
void ReleasePhysics2DScriptClasses();
