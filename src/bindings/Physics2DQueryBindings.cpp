/*
 * Runs 2D physics queries for scripts and turns the native results into script objects. Each
 * Script2D function copies its vectors or ray into locals, or reduces two corners to a box, then
 * calls the Physics2DModule of the current world. Casts go through SingleCast, CastIntoArray or
 * CastMulti, and overlaps with several answers through OverlapMulti or OverlapIntoArray; these
 * templates own the buffers, the null checks and the conversion, while the entry point's lambda
 * only makes the module call. Hit records reach a script through StoreQueryHit2D, and arrays of
 * them only when the script class and QueryHit2D have the same byte size. The one state kept
 * between calls is the marker that stops the size mismatch message from repeating.
 */
#include "bindings/Physics2DQueryBindings.h"

#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "core/text/TextUtilities.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DScriptClasses.h"
#include "physics2d/Physics2DWorld.h"
#include "script/manager/ScriptComponentSearch.h"
#include "script/manager/ScriptManager.h"

#include <cmath>
#include <cstring>

namespace
{

// The per-call buffers of the queries.
constexpr MemoryCategory kPerCallCategory = MemoryCategory(1);
// Handed to LogMessage next to __FILE__ as a fixed number, so the reported position stays the same
// when lines are added or removed above the call.
constexpr int kHit2DLayoutMismatchLine = 90;
// Nothing is excluded and nothing overridden by the script entry points.
constexpr const Collider2D* kNoExcludedCollider = nullptr;
// Segment casts and raycasts take this flag. The circle, box and capsule casts take
// kExcludeBodyOff in the same place, and the 3D ray casts take neither, so the two constants are
// not interchangeable in meaning although both are false.
constexpr bool kStartInsideOff = false;
constexpr bool kExcludeBodyOff = false;

// Gives null when there is no world or the world has no module, so every caller tests the result.
// It is looked up afresh for each query and never stored, which keeps a query from using the
// module of an earlier world.
Physics2DModule* Module()
{
    Physics2DWorld* world = Physics2DWorld::Get();
    return world ? world->GetModule() : nullptr;
}

// A null collider becomes a null script reference. The single overlaps rely on this to report that
// nothing was found, and StoreQueryHit2D relies on it for a hit that carries no collider.
ScriptObject* WrapCollider(Collider2D* collider)
{
    return collider ? GetOrCreateScriptObject(collider) : nullptr;
}

// A single-record cast: written natively, then handed over on a hit; the
// caller's record is untouched on a miss.
template <class Cast> void SingleCast(ScriptQueryHit2D* result, Cast&& cast)
{
    Physics2DModule* module = Module();
    if (!module)
        return;
    // The cast fills a native record first because ScriptQueryHit2D holds a script reference where
    // QueryHit2D holds a native pointer; the module cannot write into the script's record
    // directly.
    QueryHit2D hit;
    // Each lambda passes a capacity of 1, so 1 means the record was filled. With any other count
    // the record is not read.
    if (cast(*module, &hit) == 1)
        StoreQueryHit2D(result, hit);
}

// Casts into the caller's array: a native buffer of the array's capacity,
// then each record handed over in order.
template <class Cast> int32_t CastIntoArray(ScriptObject* results, Cast&& cast)
{
    const uint32_t capacity = GetScriptArrayLength(results);
    Physics2DModule* module = Module();
    // An empty array or a missing module ends the call before anything is allocated. The script
    // sees 0, the same answer as for a query that hit nothing.
    if (capacity == 0 || !module)
        return 0;
    DynamicArray<QueryHit2D> hits(kPerCallCategory);
    // The records need no initial values because only the first count of them, those the cast
    // reports as written, are read afterwards. If the buffer cannot be sized, the answer is again
    // 0.
    if (!hits.ResizeUninitialized(capacity))
        return 0;
    const int32_t count = cast(*module, hits.data(), int32_t(capacity));
    // The return value is the number of records actually stored, which can be 0 even after hits
    // when the array's element size does not match. Elements beyond that number keep whatever the
    // script had in them.
    return QueryHits2DIntoScriptArray(results, hits.data(), count);
}

// Casts into a buffer that the module may grow, so the number of hits is not limited by the
// caller. Without a module the buffer stays empty and the script still gets an array of length 0;
// null comes back only when the hit class is unusable or the array could not be made.
template <class Cast> ScriptObject* CastMulti(Cast&& cast)
{
    DynamicArray<QueryHit2D> hits(kPerCallCategory);
    if (Physics2DModule* module = Module())
        cast(*module, hits);
    // The buffer dies with this call, so the records must be converted into the script array
    // before returning.
    return HitBufferToScriptArray2D(hits.data(), int32_t(hits.size()));
}

// Collects native collider pointers first and creates the script array afterwards, because its
// length is known only once the query is done. A missing module gives an empty array, and a
// missing element class gives null.
template <class Overlap> ScriptObject* OverlapMulti(Overlap&& overlap)
{
    DynamicArray<Collider2D*> colliders(kPerCallCategory);
    if (Physics2DModule* module = Module())
        overlap(*module, colliders);
    ScriptClass* elementClass = GetCollider2DArrayElementClass();
    if (!elementClass)
        return nullptr;
    // The elements are references and not records, so the element size is that of a script
    // reference and no layout check like the one for hits is needed.
    ScriptObject* array = NewScriptArray(elementClass, int32_t(kScriptReferenceSize), colliders.size());
    // An empty result skips the fill and returns the zero-length array as it is.
    if (array && !colliders.empty())
        FillScriptArrayFromVector(array, colliders, 0);
    return array;
}

// Unlike CastIntoArray, which tells the module the capacity, this gathers all the colliders and
// cuts the list afterwards. A return value equal to the array's length can therefore mean that
// more colliders were found than fitted.
template <class Overlap> int32_t OverlapIntoArray(ScriptObject* results, Overlap&& overlap)
{
    const uint32_t capacity = GetScriptArrayLength(results);
    Physics2DModule* module = Module();
    if (capacity == 0 || !module)
        return 0;
    DynamicArray<Collider2D*> colliders(kPerCallCategory);
    overlap(*module, colliders);
    // With 5 colliders and an array of 3, count is 3: the first three in the module's order are
    // stored and the other two dropped. With 2 colliders and an array of 3, count is 2.
    const uint32_t count = colliders.size() < capacity ? colliders.size() : capacity;
    // Slots from count onwards are not cleared, so references from an earlier query can remain
    // there. The script must go by the returned count and not look for the first null.
    for (uint32_t i = 0; i < count; ++i)
        SetScriptArrayElementRef(results, i, WrapCollider(colliders[i]));
    return int32_t(count);
}

// The box spanned by two corners, in either order.
void CornerBox(const Vector2& a, const Vector2& b, Vector2& centre, Vector2& size)
{
    // For corners (4, 1) and (0, 3) the centre is (2, 2) and the size (4, 2).
    centre = Vector2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
    // The absolute value makes the order of the corners irrelevant; without it the example above
    // would still give 4 for x but -2 for y. Equal corners give a size of zero, which is passed on
    // unchanged.
    size = Vector2(std::fabs(a.x - b.x), std::fabs(a.y - b.y));
}

} // namespace

// Answers the class for arrays of hits, or null if the class is not there or its element size
// differs from QueryHit2D. A missing class gives null without a message; only the size mismatch is
// logged.
ScriptClass* GetQueryHit2DArrayClass()
{
    const Physics2DScriptClasses* classes = GetPhysics2DScriptClasses();
    ScriptClass* hit = classes ? classes->queryHit : nullptr;
    if (!hit)
        return nullptr;
    const int32_t size = GetScriptClassElementSize(hit);
    // The native size is used as the stride when elements are addressed, so a class of another
    // size would put every record after the first in the wrong place. Only the total size is
    // compared: fields swapped within the same size would pass, so the order of the fields must be
    // kept in step by hand.
    if (size == int32_t(sizeof(QueryHit2D)))
        return hit;
    // Logged once per table: a new table is built for every script domain.
    static const Physics2DScriptClasses* logged = nullptr;
    // The marker holds the address of the table last complained about. Repeated queries against
    // that table fail quietly, while a table at another address is reported once more.
    if (logged != classes)
        LogMessage(
            FormatString("The managed %s takes %d bytes where the player's 2D hit record takes %d; the "
                         "2D queries hand no hits to scripts.",
                         kQueryHit2DScriptClass, size, int32_t(sizeof(QueryHit2D)))
                .c_str(),
            0, __FILE__, kHit2DLayoutMismatchLine, 1);
    logged = classes;
    return nullptr;
}

// Prefers the script class of Collider2D and falls back to the common root object class, whose
// arrays can hold a reference to any class. Overlaps thus still return an array when the collider
// class is not found; null is left for the case where no root class is available either.
ScriptClass* GetCollider2DArrayElementClass()
{
    if (ScriptClass* collider = FindScriptClassForType(Collider2D::GetClassTypeInfo()))
        return collider;
    const ScriptManager* manager = GetScriptManagerObject();
    return manager ? manager->GetCommonClasses().RootObject() : nullptr;
}

// Copies field by field although the record sizes are required to match: the collider is a native
// pointer on one side and a script reference on the other, so a plain memory copy would hand the
// script a native address.
void StoreQueryHit2D(ScriptQueryHit2D* out, const QueryHit2D& hit)
{
    out->centroid = hit.centroid;
    out->point = hit.point;
    out->normal = hit.normal;
    out->distance = hit.distance;
    out->fraction = hit.fraction;
    StoreScriptReference(&out->collider, WrapCollider(hit.collider));
}

// Stores as many hits as fit and returns that number. It returns 0 without touching the array if
// there are no hits, the array is empty or its elements have a different size.
int32_t QueryHits2DIntoScriptArray(ScriptObject* array, const QueryHit2D* hits, int32_t count)
{
    const uint32_t capacity = GetScriptArrayLength(array);
    // The sign is tested before the conversion to unsigned below; a count of -1 would otherwise
    // become 4294967295 and fill the whole array from beyond the hits.
    if (count <= 0 || capacity == 0)
        return 0;
    // The caller's array must hold whole records of our layout.
    if (GetScriptArrayElementSize(GetScriptRuntimeApi().GetObjectClass(array)) != int32_t(sizeof(QueryHit2D)))
        return 0;
    // With 8 hits and room for 5, written is 5; with 2 hits and room for 5 it is 2.
    const uint32_t written = uint32_t(count) < capacity ? uint32_t(count) : capacity;
    // The element address is worked out with sizeof(QueryHit2D) as the stride, which is correct
    // only because the element size was compared just before.
    for (uint32_t i = 0; i < written; ++i)
        StoreQueryHit2D(
            static_cast<ScriptQueryHit2D*>(ScriptArrayElementAddress(array, i, sizeof(QueryHit2D))), hits[i]);
    return int32_t(written);
}

// Builds a new array sized to the hits. Null means that the class was unusable or the array could
// not be created, whereas a query without hits yields an array of length 0; callers pass this
// difference on to the script.
ScriptObject* HitBufferToScriptArray2D(const QueryHit2D* hits, int32_t count)
{
    ScriptClass* hitClass = GetQueryHit2DArrayClass();
    if (!hitClass)
        return nullptr;
    // A zero or negative count asks for length 0, so the conversion to unsigned never sees a
    // negative number.
    ScriptObject* array =
        NewScriptArray(hitClass, int32_t(sizeof(QueryHit2D)), count > 0 ? uint32_t(count) : 0);
    // The array was made with exactly count elements, so the limit inside
    // QueryHits2DIntoScriptArray cuts nothing off here.
    if (array && count > 0)
        QueryHits2DIntoScriptArray(array, hits, count);
    return array;
}

// ---- casts of one record ----

void Script2DSegmentCast(const Vector2* start, const Vector2* end, int32_t layerMask, float minDepth,
                         float maxDepth, ScriptQueryHit2D* result)
{
    // The pointers are read before the module is looked up, so they must be valid even when no
    // world exists. The lambda captures the copies by reference, which works because SingleCast
    // runs it before returning and keeps nothing.
    const Vector2 a = *start, b = *end;
    SingleCast(result,
               [&](Physics2DModule& module, QueryHit2D* hit)
               {
                   // The final 1 is the capacity and matches the single record that SingleCast
                   // provides. Raising it would let the module write past that record.
                   return module.SegmentCastInto(a, b, layerMask, minDepth, maxDepth, kNoExcludedCollider,
                                                 kStartInsideOff, hit, 1);
               });
}

// The direction and distance go to the module exactly as given; nothing here normalises the
// direction or limits the distance.
void Script2DRaycast(const Vector2* origin, const Vector2* direction, float distance, int32_t layerMask,
                     float minDepth, float maxDepth, ScriptQueryHit2D* result)
{
    const Vector2 o = *origin, d = *direction;
    SingleCast(result,
               [&](Physics2DModule& module, QueryHit2D* hit)
               {
                   return module.RaycastInto(o, d, distance, layerMask, minDepth, maxDepth,
                                             kNoExcludedCollider, kStartInsideOff, hit, 1);
               });
}

void Script2DCircleCast(const Vector2* origin, float radius, const Vector2* direction, float distance,
                        int32_t layerMask, float minDepth, float maxDepth, ScriptQueryHit2D* result)
{
    const Vector2 o = *origin, d = *direction;
    SingleCast(result,
               [&](Physics2DModule& module, QueryHit2D* hit)
               {
                   return module.CircleCastInto(o, radius, d, distance, layerMask, minDepth, maxDepth,
                                                kNoExcludedCollider, kExcludeBodyOff, hit, 1);
               });
}

// The angle is forwarded without a change of unit, so the script side and BoxCastInto must agree
// on it.
void Script2DBoxCast(const Vector2* origin, const Vector2* size, float angle, const Vector2* direction,
                     float distance, int32_t layerMask, float minDepth, float maxDepth,
                     ScriptQueryHit2D* result)
{
    const Vector2 o = *origin, s = *size, d = *direction;
    SingleCast(result,
               [&](Physics2DModule& module, QueryHit2D* hit)
               {
                   return module.BoxCastInto(o, s, angle, d, distance, layerMask, minDepth, maxDepth,
                                             kNoExcludedCollider, kExcludeBodyOff, hit, 1);
               });
}

// The capsule direction travels as a plain integer and is not checked here, so its values on the
// script side have to match those CapsuleCastInto expects.
void Script2DCapsuleCast(const Vector2* origin, const Vector2* size, int32_t capsuleDirection, float angle,
                         const Vector2* direction, float distance, int32_t layerMask, float minDepth,
                         float maxDepth, ScriptQueryHit2D* result)
{
    const Vector2 o = *origin, s = *size, d = *direction;
    SingleCast(result,
               [&](Physics2DModule& module, QueryHit2D* hit)
               {
                   return module.CapsuleCastInto(o, s, capsuleDirection, angle, d, distance, layerMask,
                                                 minDepth, maxDepth, kNoExcludedCollider, kExcludeBodyOff,
                                                 hit, 1);
               });
}

// Takes a whole Ray in place of 2D vectors and has no depth range, so the layer mask and the
// distance are the only limits a script can set on it.
void Script2DRay3DCast(const Ray* ray, float distance, int32_t layerMask, ScriptQueryHit2D* result)
{
    const Ray local = *ray;
    SingleCast(result,
               [&](Physics2DModule& module, QueryHit2D* hit)
               {
                   return module.RayIntersectionInto(local.m_Origin, local.m_Direction, distance, layerMask,
                                                     kNoExcludedCollider, hit, 1);
               });
}

// ---- casts into the caller's array ----

int32_t Script2DSegmentCastIntoArray(const Vector2* start, const Vector2* end, ScriptObject* results,
                                     int32_t layerMask, float minDepth, float maxDepth)
{
    const Vector2 a = *start, b = *end;
    return CastIntoArray(results,
                         [&](Physics2DModule& module, QueryHit2D* hits, int32_t capacity)
                         {
                             // The capacity comes from CastIntoArray and equals both the length of
                             // the script's array and the size of the native buffer. It must be
                             // passed on as it is, since it is what bounds the module's writes.
                             return module.SegmentCastInto(a, b, layerMask, minDepth, maxDepth,
                                                           kNoExcludedCollider, kStartInsideOff, hits,
                                                           capacity);
                         });
}

int32_t Script2DRaycastIntoArray(const Vector2* origin, const Vector2* direction, ScriptObject* results,
                                 float distance, int32_t layerMask, float minDepth, float maxDepth)
{
    const Vector2 o = *origin, d = *direction;
    return CastIntoArray(results,
                         [&](Physics2DModule& module, QueryHit2D* hits, int32_t capacity)
                         {
                             return module.RaycastInto(o, d, distance, layerMask, minDepth, maxDepth,
                                                       kNoExcludedCollider, kStartInsideOff, hits, capacity);
                         });
}

int32_t Script2DCircleCastIntoArray(const Vector2* origin, float radius, const Vector2* direction,
                                    ScriptObject* results, float distance, int32_t layerMask, float minDepth,
                                    float maxDepth)
{
    const Vector2 o = *origin, d = *direction;
    // The lambda has to return the module's count: CastIntoArray uses it to decide how many of the
    // uninitialised records may be read.
    return CastIntoArray(results,
                         [&](Physics2DModule& module, QueryHit2D* hits, int32_t capacity)
                         {
                             return module.CircleCastInto(o, radius, d, distance, layerMask, minDepth,
                                                          maxDepth, kNoExcludedCollider, kExcludeBodyOff,
                                                          hits, capacity);
                         });
}

int32_t Script2DBoxCastIntoArray(const Vector2* origin, const Vector2* size, float angle,
                                 const Vector2* direction, ScriptObject* results, float distance,
                                 int32_t layerMask, float minDepth, float maxDepth)
{
    const Vector2 o = *origin, s = *size, d = *direction;
    return CastIntoArray(results,
                         [&](Physics2DModule& module, QueryHit2D* hits, int32_t capacity)
                         {
                             return module.BoxCastInto(o, s, angle, d, distance, layerMask, minDepth,
                                                       maxDepth, kNoExcludedCollider, kExcludeBodyOff, hits,
                                                       capacity);
                         });
}

int32_t Script2DCapsuleCastIntoArray(const Vector2* origin, const Vector2* size, int32_t capsuleDirection,
                                     float angle, const Vector2* direction, ScriptObject* results,
                                     float distance, int32_t layerMask, float minDepth, float maxDepth)
{
    const Vector2 o = *origin, s = *size, d = *direction;
    return CastIntoArray(results,
                         [&](Physics2DModule& module, QueryHit2D* hits, int32_t capacity)
                         {
                             return module.CapsuleCastInto(o, s, capsuleDirection, angle, d, distance,
                                                           layerMask, minDepth, maxDepth, kNoExcludedCollider,
                                                           kExcludeBodyOff, hits, capacity);
                         });
}

// Shares CastIntoArray with the 2D shapes, so the 3D ray follows the same rules for an empty
// array, a missing module and the returned count.
int32_t Script2DRay3DCastIntoArray(const Ray* ray, ScriptObject* results, float distance, int32_t layerMask)
{
    const Ray local = *ray;
    return CastIntoArray(results,
                         [&](Physics2DModule& module, QueryHit2D* hits, int32_t capacity)
                         {
                             return module.RayIntersectionInto(local.m_Origin, local.m_Direction, distance,
                                                               layerMask, kNoExcludedCollider, hits,
                                                               capacity);
                         });
}

// ---- casts into a new array ----

ScriptObject* Script2DSegmentCastMulti(const Vector2* start, const Vector2* end, int32_t layerMask,
                                       float minDepth, float maxDepth)
{
    const Vector2 a = *start, b = *end;
    return CastMulti(
        [&](Physics2DModule& module, DynamicArray<QueryHit2D>& hits)
        {
            // The Multi calls append to a growing array and take no capacity, so the lambda
            // returns nothing and CastMulti takes the count from the size of the array.
            module.SegmentCastMulti(a, b, layerMask, minDepth, maxDepth, kNoExcludedCollider, kStartInsideOff,
                                    hits);
        });
}

ScriptObject* Script2DRaycastMulti(const Vector2* origin, const Vector2* direction, float distance,
                                   int32_t layerMask, float minDepth, float maxDepth)
{
    const Vector2 o = *origin, d = *direction;
    return CastMulti(
        [&](Physics2DModule& module, DynamicArray<QueryHit2D>& hits)
        {
            module.RaycastMulti(o, d, distance, layerMask, minDepth, maxDepth, kNoExcludedCollider,
                                kStartInsideOff, hits);
        });
}

ScriptObject* Script2DCircleCastMulti(const Vector2* origin, float radius, const Vector2* direction,
                                      float distance, int32_t layerMask, float minDepth, float maxDepth)
{
    const Vector2 o = *origin, d = *direction;
    return CastMulti(
        [&](Physics2DModule& module, DynamicArray<QueryHit2D>& hits)
        {
            module.CircleCastMulti(o, radius, d, distance, layerMask, minDepth, maxDepth, kNoExcludedCollider,
                                   kExcludeBodyOff, hits);
        });
}

ScriptObject* Script2DBoxCastMulti(const Vector2* origin, const Vector2* size, float angle,
                                   const Vector2* direction, float distance, int32_t layerMask,
                                   float minDepth, float maxDepth)
{
    const Vector2 o = *origin, s = *size, d = *direction;
    return CastMulti(
        [&](Physics2DModule& module, DynamicArray<QueryHit2D>& hits)
        {
            module.BoxCastMulti(o, s, angle, d, distance, layerMask, minDepth, maxDepth, kNoExcludedCollider,
                                kExcludeBodyOff, hits);
        });
}

ScriptObject* Script2DCapsuleCastMulti(const Vector2* origin, const Vector2* size, int32_t capsuleDirection,
                                       float angle, const Vector2* direction, float distance,
                                       int32_t layerMask, float minDepth, float maxDepth)
{
    const Vector2 o = *origin, s = *size, d = *direction;
    return CastMulti(
        [&](Physics2DModule& module, DynamicArray<QueryHit2D>& hits)
        {
            module.CapsuleCastMulti(o, s, capsuleDirection, angle, d, distance, layerMask, minDepth, maxDepth,
                                    kNoExcludedCollider, kExcludeBodyOff, hits);
        });
}

// Returns the same hit records as the other new-array casts, so the layout check in
// GetQueryHit2DArrayClass applies to 3D rays as well.
ScriptObject* Script2DRay3DCastMulti(const Ray* ray, float distance, int32_t layerMask)
{
    const Ray local = *ray;
    return CastMulti(
        [&](Physics2DModule& module, DynamicArray<QueryHit2D>& hits)
        {
            module.RayIntersectionMulti(local.m_Origin, local.m_Direction, distance, layerMask,
                                        kNoExcludedCollider, hits);
        });
}

// ---- overlaps answering one collider ----

ScriptObject* Script2DOverlapPoint(const Vector2* point, int32_t layerMask, float minDepth, float maxDepth)
{
    const Vector2 p = *point;
    Physics2DModule* module = Module();
    // Null is returned both when no collider is found and when there is no module; the script
    // cannot tell the two apart.
    return module ? WrapCollider(module->OverlapPoint(p, layerMask, minDepth, maxDepth, kNoExcludedCollider))
                  : nullptr;
}

ScriptObject* Script2DOverlapCircle(const Vector2* centre, float radius, int32_t layerMask, float minDepth,
                                    float maxDepth)
{
    const Vector2 c = *centre;
    Physics2DModule* module = Module();
    return module ? WrapCollider(
                        module->OverlapCircle(c, radius, layerMask, minDepth, maxDepth, kNoExcludedCollider))
                  : nullptr;
}

ScriptObject* Script2DOverlapBox(const Vector2* centre, const Vector2* size, float angle, int32_t layerMask,
                                 float minDepth, float maxDepth)
{
    const Vector2 c = *centre, s = *size;
    Physics2DModule* module = Module();
    return module ? WrapCollider(
                        module->OverlapBox(c, s, angle, layerMask, minDepth, maxDepth, kNoExcludedCollider))
                  : nullptr;
}

ScriptObject* Script2DOverlapCorners(const Vector2* cornerA, const Vector2* cornerB, int32_t layerMask,
                                     float minDepth, float maxDepth)
{
    Vector2 c, s;
    // Turns the corners into a centre and a size so that the box overlap can be reused. The angle
    // of 0 in the call below keeps the box aligned to the axes, as two corners alone describe no
    // rotation.
    CornerBox(*cornerA, *cornerB, c, s);
    Physics2DModule* module = Module();
    return module ? WrapCollider(
                        module->OverlapBox(c, s, 0.0f, layerMask, minDepth, maxDepth, kNoExcludedCollider))
                  : nullptr;
}

ScriptObject* Script2DOverlapCapsule(const Vector2* centre, const Vector2* size, int32_t capsuleDirection,
                                     float angle, int32_t layerMask, float minDepth, float maxDepth)
{
    const Vector2 c = *centre, s = *size;
    Physics2DModule* module = Module();
    return module ? WrapCollider(module->OverlapCapsule(c, s, capsuleDirection, angle, layerMask, minDepth,
                                                        maxDepth, kNoExcludedCollider))
                  : nullptr;
}

// ---- overlaps into a new array ----

ScriptObject* Script2DOverlapPointMulti(const Vector2* point, int32_t layerMask, float minDepth,
                                        float maxDepth)
{
    const Vector2 p = *point;
    // The lambda runs inside this call, so capturing the local copy by reference is enough. It
    // only appends colliders; making the array and storing the references is left to OverlapMulti.
    return OverlapMulti(
        [&](Physics2DModule& module, DynamicArray<Collider2D*>& out)
        { module.OverlapPointMulti(p, layerMask, minDepth, maxDepth, kNoExcludedCollider, out); });
}

ScriptObject* Script2DOverlapCircleMulti(const Vector2* centre, float radius, int32_t layerMask,
                                         float minDepth, float maxDepth)
{
    const Vector2 c = *centre;
    return OverlapMulti(
        [&](Physics2DModule& module, DynamicArray<Collider2D*>& out)
        { module.OverlapCircleMulti(c, radius, layerMask, minDepth, maxDepth, kNoExcludedCollider, out); });
}

ScriptObject* Script2DOverlapBoxMulti(const Vector2* centre, const Vector2* size, float angle,
                                      int32_t layerMask, float minDepth, float maxDepth)
{
    const Vector2 c = *centre, s = *size;
    return OverlapMulti(
        [&](Physics2DModule& module, DynamicArray<Collider2D*>& out)
        { module.OverlapBoxMulti(c, s, angle, layerMask, minDepth, maxDepth, kNoExcludedCollider, out); });
}

ScriptObject* Script2DOverlapCornersMulti(const Vector2* cornerA, const Vector2* cornerB, int32_t layerMask,
                                          float minDepth, float maxDepth)
{
    Vector2 c, s;
    // Corners in any order describe the same box, so swapping cornerA and cornerB does not change
    // the query.
    CornerBox(*cornerA, *cornerB, c, s);
    return OverlapMulti(
        [&](Physics2DModule& module, DynamicArray<Collider2D*>& out)
        { module.OverlapBoxMulti(c, s, 0.0f, layerMask, minDepth, maxDepth, kNoExcludedCollider, out); });
}

ScriptObject* Script2DOverlapCapsuleMulti(const Vector2* centre, const Vector2* size,
                                          int32_t capsuleDirection, float angle, int32_t layerMask,
                                          float minDepth, float maxDepth)
{
    const Vector2 c = *centre, s = *size;
    return OverlapMulti(
        [&](Physics2DModule& module, DynamicArray<Collider2D*>& out)
        {
            module.OverlapCapsuleMulti(c, s, capsuleDirection, angle, layerMask, minDepth, maxDepth,
                                       kNoExcludedCollider, out);
        });
}

// ---- overlaps into the caller's array ----

int32_t Script2DOverlapPointIntoArray(const Vector2* point, ScriptObject* results, int32_t layerMask,
                                      float minDepth, float maxDepth)
{
    const Vector2 p = *point;
    // Uses the same module call as Script2DOverlapPointMulti. The difference lies in the template:
    // OverlapIntoArray writes into the existing array and returns a count instead of creating a
    // new array.
    return OverlapIntoArray(
        results, [&](Physics2DModule& module, DynamicArray<Collider2D*>& out)
        { module.OverlapPointMulti(p, layerMask, minDepth, maxDepth, kNoExcludedCollider, out); });
}

int32_t Script2DOverlapCircleIntoArray(const Vector2* centre, float radius, ScriptObject* results,
                                       int32_t layerMask, float minDepth, float maxDepth)
{
    const Vector2 c = *centre;
    return OverlapIntoArray(
        results, [&](Physics2DModule& module, DynamicArray<Collider2D*>& out)
        { module.OverlapCircleMulti(c, radius, layerMask, minDepth, maxDepth, kNoExcludedCollider, out); });
}

int32_t Script2DOverlapBoxIntoArray(const Vector2* centre, const Vector2* size, float angle,
                                    ScriptObject* results, int32_t layerMask, float minDepth, float maxDepth)
{
    const Vector2 c = *centre, s = *size;
    return OverlapIntoArray(
        results, [&](Physics2DModule& module, DynamicArray<Collider2D*>& out)
        { module.OverlapBoxMulti(c, s, angle, layerMask, minDepth, maxDepth, kNoExcludedCollider, out); });
}

int32_t Script2DOverlapCornersIntoArray(const Vector2* cornerA, const Vector2* cornerB, ScriptObject* results,
                                        int32_t layerMask, float minDepth, float maxDepth)
{
    Vector2 c, s;
    // Both outputs are set here before the lambda captures them, so c and s must not be used above
    // this call.
    CornerBox(*cornerA, *cornerB, c, s);
    return OverlapIntoArray(
        results, [&](Physics2DModule& module, DynamicArray<Collider2D*>& out)
        { module.OverlapBoxMulti(c, s, 0.0f, layerMask, minDepth, maxDepth, kNoExcludedCollider, out); });
}

int32_t Script2DOverlapCapsuleIntoArray(const Vector2* centre, const Vector2* size, int32_t capsuleDirection,
                                        float angle, ScriptObject* results, int32_t layerMask, float minDepth,
                                        float maxDepth)
{
    const Vector2 c = *centre, s = *size;
    // An array shorter than the result limits only what is stored, not the work done: the module
    // still gathers every overlapping collider it finds before the list is cut.
    return OverlapIntoArray(results,
                            [&](Physics2DModule& module, DynamicArray<Collider2D*>& out)
                            {
                                module.OverlapCapsuleMulti(c, s, capsuleDirection, angle, layerMask, minDepth,
                                                           maxDepth, kNoExcludedCollider, out);
                            });
}
