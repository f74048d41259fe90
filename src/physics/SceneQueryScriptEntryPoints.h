#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "physics/SceneQueries.h"
#include "core/script/ScriptRuntimeTypes.h"

#include <cstddef>
#include <cstdint>

// The 3D query calls the script bindings make with the script's arguments.
// Each fetches the physics manager and answers as for a miss (false, 0 or an
// empty managed array) when there is none, with an error line. Results are collected natively
// first and then stored into managed memory, every reference through the
// runtime's write barrier: no managed slot ever holds a native pointer.

class PhysicsManager;

constexpr const char* kPhysicsManagerMissingText =
    "The physics settings manager is missing; the physics call answers its default.";
constexpr int kPhysicsManagerMissingLine = 60;

// The manager in its slot; null after logging that the entry point found none
// (one line per call: scripts reach the world through these).
PhysicsManager* PhysicsManagerForScripts();

// The managed hit record: QueryHit with the collider's wrapper in place of
// the collider.
struct ScriptQueryHit
{
    Vector3 point;
    Vector3 normal;
    int32_t faceIndex;
    float distance;
    float barycentricU;
    float barycentricV;
    ScriptObject* collider;
};
static_assert(sizeof(ScriptQueryHit) == sizeof(QueryHit), "one layout for both");
static_assert(offsetof(ScriptQueryHit, collider) == offsetof(QueryHit, collider), "one layout for both");

constexpr const char* kQueryHitScriptClass = "RaycastHit";

struct PhysicsQueryScriptClasses
{
    ScriptClass* queryHit;
    // The managed record's element size equals QueryHit's; the array forms
    // refuse to run otherwise.
    bool layoutMatches;
};
// Looked up in the engine assembly as each script domain loads, or on first
// use before that; the layout is checked and a mismatch logged then.
const PhysicsQueryScriptClasses* GetPhysicsQueryScriptClasses();
void BuildPhysicsQueryScriptClasses();
// Puts the build and the release on the script domain's load and unload
// lists, so that the layout is checked as each domain loads (once).
void RegisterPhysicsQueryScriptClasses();
void FreePhysicsQueryScriptClasses();

// A new managed array of the hit class with the list's records, each collider
// wrapped; empty when the class's layout differs, null without the class.
ScriptObject* QueryHitsToScriptArray(const DynamicArray<QueryHit>& hits);

bool ScriptRaycastAny(const Vector3& origin, const Vector3& direction, float maxDistance, uint32_t mask,
                      int32_t trigger);
bool ScriptRaycast(const Vector3& origin, const Vector3& direction, float maxDistance, ScriptQueryHit* outHit,
                   uint32_t mask, int32_t trigger);
ScriptObject* ScriptRaycastMulti(const Vector3& origin, const Vector3& direction, float maxDistance, uint32_t mask,
                                 int32_t trigger);
int32_t ScriptRaycastIntoArray(const Vector3& origin, const Vector3& direction, ScriptObject* hits,
                               float maxDistance, uint32_t mask, int32_t trigger);

bool ScriptCapsuleCast(const Vector3& point0, const Vector3& point1, float radius, const Vector3& direction,
                       float maxDistance, ScriptQueryHit* outHit, uint32_t mask, int32_t trigger);
ScriptObject* ScriptCapsuleCastMulti(const Vector3& point0, const Vector3& point1, float radius,
                                     const Vector3& direction, float maxDistance, uint32_t mask, int32_t trigger);
int32_t ScriptCapsuleCastIntoArray(const Vector3& point0, const Vector3& point1, float radius,
                                   const Vector3& direction, ScriptObject* hits, float maxDistance, uint32_t mask,
                                   int32_t trigger);

bool ScriptBoxCast(const Vector3& centre, const Vector3& halfExtents, const Vector3& direction,
                   const Quaternion& orientation, float maxDistance, ScriptQueryHit* outHit, uint32_t mask,
                   int32_t trigger);
ScriptObject* ScriptBoxCastMulti(const Vector3& centre, const Vector3& halfExtents, const Vector3& direction,
                                 const Quaternion& orientation, float maxDistance, uint32_t mask, int32_t trigger);
int32_t ScriptBoxCastIntoArray(const Vector3& centre, const Vector3& halfExtents, const Vector3& direction,
                               ScriptObject* hits, const Quaternion& orientation, float maxDistance, uint32_t mask,
                               int32_t trigger);

bool ScriptAnySphereOverlap(const Vector3& centre, float radius, uint32_t mask, int32_t trigger);
bool ScriptAnyCapsuleOverlap(const Vector3& point0, const Vector3& point1, float radius, uint32_t mask,
                             int32_t trigger);
bool ScriptAnyBoxOverlap(const Vector3& centre, const Vector3& halfExtents, const Quaternion& orientation,
                         uint32_t mask, int32_t trigger);

// Into a managed array of colliders: the count stored.
int32_t ScriptOverlapSphereIntoArray(const Vector3& centre, float radius, ScriptObject* colliders, uint32_t mask,
                                     int32_t trigger);
int32_t ScriptOverlapCapsuleIntoArray(const Vector3& point0, const Vector3& point1, float radius,
                                      ScriptObject* colliders, uint32_t mask, int32_t trigger);
int32_t ScriptOverlapBoxIntoArray(const Vector3& centre, const Vector3& halfExtents, const Quaternion& orientation,
                                  ScriptObject* colliders, uint32_t mask, int32_t trigger);

Vector2 ScriptGetHitTextureCoord(const ScriptQueryHit& hit, int32_t uvSet);
