/*
 * Carries ray, shape-cast and overlap queries from scripts to the physics manager and turns the
 * native results into managed ones. Casts that report hits go through one of three templates,
 * picked by result form: one out record, a new managed array, or the caller's own array. Each
 * template normalises the direction and hands the unit vector to a lambda that makes the manager
 * call. Results stay in native records until the query has returned; only then are values stored
 * and colliders wrapped. Filling hit arrays also depends on a cached class lookup, built per
 * script domain, which compares the managed and native record sizes.
 */
#include "physics/SceneQueryScriptEntryPoints.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "object/ManagerTable.h"
#include "physics/Collider.h"
#include "physics/PhysicsManager.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptManagerImages.h"

#include <cmath>
#include <cstring>


PhysicsManager* PhysicsManagerForScripts()
{
    PhysicsManager* manager = GetPhysicsManager();
    if (!manager)
        LogMessage(kPhysicsManagerMissingText, 0, __FILE__, kPhysicsManagerMissingLine, 1);
    return manager;
}

namespace
{

// The per-call temporaries of the array forms.
constexpr MemoryCategory kPerCallCategory = MemoryCategory(1);
// Passed to LogMessage in place of __LINE__, so the reported line number stays the same when code
// in this file moves.
constexpr int kHitLayoutMismatchLine = 40;

// Two words: kept in place rather than in a block of its own.
PhysicsQueryScriptClasses s_Classes = {nullptr, false};
// Null until the table is built and again after it is freed; otherwise it points at s_Classes. A
// built table can still hold a null queryHit, when the lookup found no class, so readers test
// both.
PhysicsQueryScriptClasses* s_Table = nullptr;

// The record's bytes before its collider field: copied as they are.
constexpr size_t kHitValueBytes = offsetof(QueryHit, collider);

// The direction made unit length; false for one not longer than the epsilon.
bool NormaliseDirection(const Vector3& direction, Vector3& unit)
{
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // The negated comparison also refuses a length that is not a number, which a plain "length <=
    // epsilon" would let through.
    if (!(length > kScriptQueryDirectionEpsilon))
        return false;
    // For example (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). The output is written only on
    // this path, so callers must not read it after false.
    unit = direction * (1.0f / length);
    return true;
}

// There is no range check: the enum has a fixed int32_t base, so a script value such as 7 survives
// the cast. ResolveQueryTriggers is declared to take values outside 0..2 as FromSettings.
QueryTriggerMode Trigger(int32_t trigger)
{
    return QueryTriggerMode(trigger);
}

// May create the wrapper, and that can run managed code, so do not walk a list owned by the
// manager while calling this.
ScriptObject* WrapCollider(Collider* collider)
{
    return collider ? GetOrCreateScriptObject(collider) : nullptr;
}

// The hit class when the array forms may use it.
ScriptClass* UsableHitClass()
{
    const PhysicsQueryScriptClasses* table = GetPhysicsQueryScriptClasses();
    // StoreHit steps through the array by sizeof(QueryHit). With another element size its writes
    // would land in the wrong bytes, so a mismatch is treated like a missing class.
    return table && table->queryHit && table->layoutMatches ? table->queryHit : nullptr;
}

// Needs only the class, not a matching layout, because a zero-length array has no element to
// write. Without the class the script gets null.
ScriptObject* EmptyHitArray()
{
    const PhysicsQueryScriptClasses* table = GetPhysicsQueryScriptClasses();
    return table && table->queryHit ? NewScriptArray(table->queryHit, int32_t(sizeof(QueryHit)), 0) : nullptr;
}

// Stores record i into element i of a managed hit array: the values, then the
// collider's wrapper through the barrier.
void StoreHit(ScriptObject* array, uint32_t index, const QueryHit& hit)
{
    void* element = ScriptArrayElementAddress(array, index, int32_t(sizeof(QueryHit)));
    // Copies the first 40 of the record's 48 bytes. The last 8 are the native Collider pointer,
    // which must not reach managed memory.
    std::memcpy(element, &hit, kHitValueBytes);
    // Clears the slot before the wrapper is made, so that while WrapCollider runs the element does
    // not pair the new values with a collider left from an earlier query.
    SetScriptArrayElementFieldRef(array, index, int32_t(sizeof(QueryHit)), uint32_t(kHitValueBytes), nullptr);
    SetScriptArrayElementFieldRef(array, index, int32_t(sizeof(QueryHit)), uint32_t(kHitValueBytes),
                                  WrapCollider(hit.collider));
}

void StoreOutHit(ScriptQueryHit* out, const QueryHit& hit)
{
    out->point = hit.point;
    out->normal = hit.normal;
    out->faceIndex = hit.faceIndex;
    out->distance = hit.distance;
    out->barycentricU = hit.barycentricU;
    out->barycentricV = hit.barycentricV;
    // A plain assignment here would bypass the runtime's write barrier, so the reference goes
    // through the store function.
    StoreScriptReference(&out->collider, WrapCollider(hit.collider));
}

// A native scratch array for up to count records: on the stack for the usual
// sizes, else a per-call block.
template <class T> class Scratch
{
public:
    explicit Scratch(uint32_t count)
    {
        // 128 records still fit inline; 129 hits take a block of 129 * 48 = 6192 bytes. The block
        // is raw memory on which no constructor or destructor runs, so T must stay a plain type
        // that can simply be assigned.
        if (count > kInline)
            m_Block = static_cast<T*>(AllocateTagged(uint32_t(sizeof(T)) * count, kPerCallCategory, 16, __FILE__,
                                                     __LINE__));
        // Null when the block could not be allocated, so every user tests Items() before the first
        // access. A count of 0 uses the inline array and is not null.
        m_Items = count > kInline ? m_Block : m_Inline;
    }
    ~Scratch()
    {
        // The category must be the one the block was allocated with.
        if (m_Block)
            FreeTagged(m_Block, kPerCallCategory);
    }
    // A copy would free the same block twice, and its m_Items could point into the other object's
    // inline array.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* Items() { return m_Items; }

private:
    // The inline array is part of the object even when a block is used: for hits that is 128 * 48
    // = 6144 bytes of stack per call.
    static constexpr uint32_t kInline = kSceneQueryBufferSize;
    T m_Inline[kInline];
    T* m_Block = nullptr;
    T* m_Items;
};

// The common path of the hit-array forms: run the query into a native buffer
// of the array's length, then store the records.
template <class Query> int32_t HitsIntoScriptArray(ScriptObject* array, Query&& query)
{
    const uint32_t capacity = GetScriptArrayLength(array);
    // Tested before the query runs, so an empty array or an unusable hit class costs no physics
    // work.
    if (capacity == 0 || !UsableHitClass())
        return 0;
    Scratch<QueryHit> scratch(capacity);
    if (!scratch.Items())
        return 0;
    // The query must return no more than the capacity it is given, since the loop below trusts the
    // count. Elements past the count keep their old contents: 3 hits in an array of 10 rewrite
    // elements 0 to 2, and the script has to go by the returned number.
    const int32_t count = query(scratch.Items(), int32_t(capacity));
    for (int32_t i = 0; i < count; ++i)
        StoreHit(array, uint32_t(i), scratch.Items()[i]);
    return count;
}

// Works like HitsIntoScriptArray but without the hit class check: the elements are single
// references, so no record layout is involved.
template <class Query> int32_t CollidersIntoScriptArray(ScriptObject* array, Query&& query)
{
    const uint32_t capacity = GetScriptArrayLength(array);
    if (capacity == 0)
        return 0;
    Scratch<Collider*> scratch(capacity);
    if (!scratch.Items())
        return 0;
    const int32_t count = query(scratch.Items(), int32_t(capacity));
    for (int32_t i = 0; i < count; ++i)
        SetScriptArrayElementRef(array, uint32_t(i), WrapCollider(scratch.Items()[i]));
    return count;
}

} // namespace

void BuildPhysicsQueryScriptClasses()
{
    // Drops whatever an earlier domain left, since its class pointer must not be carried into the
    // new one.
    FreePhysicsQueryScriptClasses();
    PhysicsQueryScriptClasses* table = &s_Classes;
    table->queryHit = FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace, kQueryHitScriptClass);
    table->layoutMatches = false;
    if (table->queryHit)
    {
        const int32_t size = GetScriptClassElementSize(table->queryHit);
        // Only the total size is compared, so the order of the managed fields has to be kept in
        // step with ScriptQueryHit by hand.
        table->layoutMatches = size == int32_t(sizeof(QueryHit));
        if (!table->layoutMatches)
            LogMessage(FormatString("The managed %s takes %d bytes where the player's hit record takes %d; the "
                                    "query forms that fill hit arrays are refused.",
                                    kQueryHitScriptClass, size, int32_t(sizeof(QueryHit)))
                           .c_str(),
                       0, __FILE__, kHitLayoutMismatchLine, 1);
    }
    // Set even when the class was not found. The failed lookup is then remembered, not repeated
    // and logged on each query, until the table is freed.
    s_Table = table;
}

// After this the next GetPhysicsQueryScriptClasses builds the table again. The reload registration
// is left in place.
void FreePhysicsQueryScriptClasses()
{
    s_Classes = {nullptr, false};
    s_Table = nullptr;
}

void RegisterPhysicsQueryScriptClasses()
{
    // The reload lists get the pair once, however often this is called.
    static bool registered = false;
    if (!registered)
        RegisterScriptReloadCallbacks(&BuildPhysicsQueryScriptClasses, &FreePhysicsQueryScriptClasses);
    registered = true;
}

const PhysicsQueryScriptClasses* GetPhysicsQueryScriptClasses()
{
    // Covers a query made before the domain's load callback has built the table. The result is
    // never null after this block, though its queryHit may be.
    if (!s_Table)
    {
        RegisterPhysicsQueryScriptClasses();
        BuildPhysicsQueryScriptClasses();
    }
    return s_Table;
}

ScriptObject* QueryHitsToScriptArray(const DynamicArray<QueryHit>& hits)
{
    ScriptClass* klass = UsableHitClass();
    if (!klass)
        return EmptyHitArray();
    // The list is the manager's: wrapping can run managed code, so the
    // records are copied out before the first wrapper is made.
    const uint32_t count = hits.size();
    // Null items mean the block for more than 128 hits could not be allocated; the script then
    // gets null, not an empty array. An empty list passes and yields a zero-length array.
    Scratch<QueryHit> scratch(count);
    if (!scratch.Items())
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        scratch.Items()[i] = hits[i];
    ScriptObject* array = NewScriptArray(klass, int32_t(sizeof(QueryHit)), count);
    if (!array)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        StoreHit(array, i, scratch.Items()[i]);
    return array;
}

// The cast entry points: a direction not longer than the epsilon, or no
// physics manager, answers as a miss; the cast itself gets the unit direction.
// The single-hit form clears the out hit's collider before anything else.
template <class Cast> bool CastToOutHit(const Vector3& direction, ScriptQueryHit* outHit, Cast&& cast)
{
    // Done first so that no early return leaves the collider of a previous hit in the record. On a
    // miss the other fields keep their old values, so scripts must test the returned bool.
    if (outHit)
        StoreScriptReference(&outHit->collider, nullptr);
    Vector3 unit;
    // Fetched before the direction is tested, so a missing manager is logged even when the
    // direction would be refused anyway.
    PhysicsManager* manager = PhysicsManagerForScripts();
    if (!outHit || !NormaliseDirection(direction, unit) || !manager)
        return false;
    // The cast fills a native record, and the script's record gets its values only after a hit is
    // reported.
    QueryHit hit;
    if (!cast(*manager, unit, hit))
        return false;
    StoreOutHit(outHit, hit);
    return true;
}

template <class Cast> ScriptObject* CastToHitArray(const Vector3& direction, Cast&& cast)
{
    Vector3 unit;
    PhysicsManager* manager = PhysicsManagerForScripts();
    if (!NormaliseDirection(direction, unit) || !manager)
        return EmptyHitArray();
    // The manager's list is passed on directly and copied inside, before any wrapper is made.
    return QueryHitsToScriptArray(cast(*manager, unit));
}

template <class Cast> int32_t CastIntoHitArray(const Vector3& direction, ScriptObject* hits, Cast&& cast)
{
    Vector3 unit;
    PhysicsManager* manager = PhysicsManagerForScripts();
    // Returning here leaves the caller's array untouched.
    if (!NormaliseDirection(direction, unit) || !manager)
        return 0;
    return HitsIntoScriptArray(hits,
                               [&](QueryHit* items, int32_t capacity) { return cast(*manager, unit, items, capacity); });
}

// ---- rays ----

bool ScriptRaycastAny(const Vector3& origin, const Vector3& direction, float maxDistance, uint32_t mask,
                      int32_t trigger)
{
    // Reports no hit record, so it repeats the checks of the cast templates instead of using one.
    Vector3 unit;
    PhysicsManager* manager = PhysicsManagerForScripts();
    if (!NormaliseDirection(direction, unit) || !manager)
        return false;
    return manager->RaycastAny(origin, unit, maxDistance, mask, Trigger(trigger));
}

bool ScriptRaycast(const Vector3& origin, const Vector3& direction, float maxDistance, ScriptQueryHit* outHit,
                   uint32_t mask, int32_t trigger)
{
    // The distance is passed on unscaled while the direction is normalised: (0, 0, 2) with a
    // distance of 10 asks for 10 along (0, 0, 1), not 20. Use unit in these lambdas, as the raw
    // direction is also in scope.
    return CastToOutHit(direction, outHit, [&](PhysicsManager& manager, const Vector3& unit, QueryHit& hit) {
        return manager.Raycast(origin, unit, maxDistance, hit, mask, Trigger(trigger));
    });
}

ScriptObject* ScriptRaycastMulti(const Vector3& origin, const Vector3& direction, float maxDistance, uint32_t mask,
                                 int32_t trigger)
{
    // decltype(auto) keeps the manager's exact return type, so a returned reference is not turned
    // into a copy of the list.
    return CastToHitArray(direction, [&](PhysicsManager& manager, const Vector3& unit) -> decltype(auto) {
        return manager.RaycastMulti(origin, unit, maxDistance, mask, Trigger(trigger));
    });
}

int32_t ScriptRaycastIntoArray(const Vector3& origin, const Vector3& direction, ScriptObject* hits,
                               float maxDistance, uint32_t mask, int32_t trigger)
{
    return CastIntoHitArray(direction, hits,
                            [&](PhysicsManager& manager, const Vector3& unit, QueryHit* items, int32_t capacity) {
                                return manager.RaycastIntoArray(origin, unit, items, capacity, maxDistance, mask,
                                                                Trigger(trigger));
                            });
}

// ---- capsule casts ----

bool ScriptCapsuleCast(const Vector3& point0, const Vector3& point1, float radius, const Vector3& direction,
                       float maxDistance, ScriptQueryHit* outHit, uint32_t mask, int32_t trigger)
{
    return CastToOutHit(direction, outHit, [&](PhysicsManager& manager, const Vector3& unit, QueryHit& hit) {
        return manager.CapsuleCast(point0, point1, radius, unit, maxDistance, hit, mask, Trigger(trigger));
    });
}

ScriptObject* ScriptCapsuleCastMulti(const Vector3& point0, const Vector3& point1, float radius,
                                     const Vector3& direction, float maxDistance, uint32_t mask, int32_t trigger)
{
    return CastToHitArray(direction, [&](PhysicsManager& manager, const Vector3& unit) -> decltype(auto) {
        return manager.CapsuleCastMulti(point0, point1, radius, unit, maxDistance, mask, Trigger(trigger));
    });
}

int32_t ScriptCapsuleCastIntoArray(const Vector3& point0, const Vector3& point1, float radius,
                                   const Vector3& direction, ScriptObject* hits, float maxDistance, uint32_t mask,
                                   int32_t trigger)
{
    return CastIntoHitArray(direction, hits,
                            [&](PhysicsManager& manager, const Vector3& unit, QueryHit* items, int32_t capacity) {
                                return manager.CapsuleCastIntoArray(point0, point1, radius, unit, items, capacity,
                                                                    maxDistance, mask, Trigger(trigger));
                            });
}

// ---- box casts ----

bool ScriptBoxCast(const Vector3& centre, const Vector3& halfExtents, const Vector3& direction,
                   const Quaternion& orientation, float maxDistance, ScriptQueryHit* outHit, uint32_t mask,
                   int32_t trigger)
{
    return CastToOutHit(direction, outHit, [&](PhysicsManager& manager, const Vector3& unit, QueryHit& hit) {
        return manager.BoxCast(centre, halfExtents, unit, orientation, maxDistance, hit, mask, Trigger(trigger));
    });
}

ScriptObject* ScriptBoxCastMulti(const Vector3& centre, const Vector3& halfExtents, const Vector3& direction,
                                 const Quaternion& orientation, float maxDistance, uint32_t mask, int32_t trigger)
{
    return CastToHitArray(direction, [&](PhysicsManager& manager, const Vector3& unit) -> decltype(auto) {
        return manager.BoxCastMulti(centre, halfExtents, unit, orientation, maxDistance, mask, Trigger(trigger));
    });
}

int32_t ScriptBoxCastIntoArray(const Vector3& centre, const Vector3& halfExtents, const Vector3& direction,
                               ScriptObject* hits, const Quaternion& orientation, float maxDistance, uint32_t mask,
                               int32_t trigger)
{
    return CastIntoHitArray(direction, hits,
                            [&](PhysicsManager& manager, const Vector3& unit, QueryHit* items, int32_t capacity) {
                                // The buffer and its capacity come before the orientation here,
                                // while the overlap form of the box takes the orientation first.
                                return manager.BoxCastIntoArray(centre, halfExtents, unit, items, capacity,
                                                                orientation, maxDistance, mask, Trigger(trigger));
                            });
}

// ---- overlaps ----

bool ScriptAnySphereOverlap(const Vector3& centre, float radius, uint32_t mask, int32_t trigger)
{
    PhysicsManager* manager = PhysicsManagerForScripts();
    // Overlaps have no direction to refuse, so the manager is the only thing tested before the
    // query.
    return manager && manager->AnySphereOverlap(centre, radius, mask, Trigger(trigger));
}

bool ScriptAnyCapsuleOverlap(const Vector3& point0, const Vector3& point1, float radius, uint32_t mask,
                             int32_t trigger)
{
    PhysicsManager* manager = PhysicsManagerForScripts();
    return manager && manager->AnyCapsuleOverlap(point0, point1, radius, mask, Trigger(trigger));
}

bool ScriptAnyBoxOverlap(const Vector3& centre, const Vector3& halfExtents, const Quaternion& orientation,
                         uint32_t mask, int32_t trigger)
{
    PhysicsManager* manager = PhysicsManagerForScripts();
    return manager && manager->AnyBoxOverlap(centre, halfExtents, orientation, mask, Trigger(trigger));
}

int32_t ScriptOverlapSphereIntoArray(const Vector3& centre, float radius, ScriptObject* colliders, uint32_t mask,
                                     int32_t trigger)
{
    PhysicsManager* manager = PhysicsManagerForScripts();
    // Checked before the array is looked at, so without a manager its elements stay as they were.
    if (!manager)
        return 0;
    return CollidersIntoScriptArray(colliders, [&](Collider** items, int32_t capacity) {
        return manager->OverlapSphereIntoArray(centre, radius, items, capacity, mask, Trigger(trigger));
    });
}

int32_t ScriptOverlapCapsuleIntoArray(const Vector3& point0, const Vector3& point1, float radius,
                                      ScriptObject* colliders, uint32_t mask, int32_t trigger)
{
    PhysicsManager* manager = PhysicsManagerForScripts();
    if (!manager)
        return 0;
    return CollidersIntoScriptArray(colliders, [&](Collider** items, int32_t capacity) {
        return manager->OverlapCapsuleIntoArray(point0, point1, radius, items, capacity, mask, Trigger(trigger));
    });
}

int32_t ScriptOverlapBoxIntoArray(const Vector3& centre, const Vector3& halfExtents, const Quaternion& orientation,
                                  ScriptObject* colliders, uint32_t mask, int32_t trigger)
{
    PhysicsManager* manager = PhysicsManagerForScripts();
    if (!manager)
        return 0;
    return CollidersIntoScriptArray(colliders, [&](Collider** items, int32_t capacity) {
        return manager->OverlapBoxIntoArray(centre, halfExtents, orientation, items, capacity, mask,
                                            Trigger(trigger));
    });
}

Vector2 ScriptGetHitTextureCoord(const ScriptQueryHit& hit, int32_t uvSet)
{
    // Turns the wrapper back into the native collider; a record without one passes null, which
    // gives (0, 0). No physics manager is needed. The barycentric pair is meaningful for ray hits,
    // the only conversion declared to copy it.
    const auto* collider =
        hit.collider ? static_cast<const Collider*>(GetScriptWrapperTarget(hit.collider)) : nullptr;
    return GetQueryHitTextureCoord(collider, Vector2(hit.barycentricU, hit.barycentricV), hit.point, hit.faceIndex,
                                   uvSet);
}
