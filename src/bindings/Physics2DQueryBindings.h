/*
 * Declares the native entry points that scripts call for 2D casts and overlap tests, together with
 * the helpers that carry results back to managed memory. One macro list holds each entry's name,
 * return type and parameters, and expanding it at the end of the header turns it into
 * declarations. A query's native records reach scripts in three ways: one record written in place,
 * records copied into an array the caller owns, or a new array made to size. The two class getters
 * supply the element types such arrays need, and the script-side record must match the native one
 * byte for byte, which is checked at compile time.
 */
#pragma once

#include "app/Physics2DQueryRecords.h"
#include "math/Ray.h"
#include "math/Vector2.h"
#include "bindings/Physics2DBindingShapes.h"

#include <cstddef>

class Collider2D;

// The 2D hit record as scripts hold it: the engine's layout with the
// collider's wrapper in place of its pointer.
struct ScriptQueryHit2D
{
    // The fields up to the collider are plain values that mean the same in both records, so they
    // must stand in the same order here as in QueryHit2D. The checks below look only at total size
    // and the collider's place, so swapping two fields of equal size in one record would still
    // compile and give scripts the wrong value under each name.
    Vector2 centroid;
    Vector2 point;
    Vector2 normal;
    // The two floats take eight bytes together, which keeps the pointer after them aligned without
    // padding. With an eight-byte Vector2 and 64-bit pointers, the vectors fill bytes 0 to 23, the
    // floats 24 to 31, and the collider starts at 32, for a record of 40 bytes.
    float distance;
    float fraction;
    // A managed reference, not a native pointer, though it takes the same room. When the record
    // sits in the managed heap the collector follows this field, so it has to hold null or a real
    // wrapper whenever a collection can run. Copying a whole QueryHit2D over the record would
    // break that, and assigning the field directly would bypass the write barrier; StoreQueryHit2D
    // exists to do both parts properly.
    ScriptObject* collider;
};
// Equal size means equal stride in an array. With 40-byte records, element 3 starts at byte 120
// whichever of the two types does the arithmetic. If one record grew, an array sized by one type
// and indexed by the other would drift further off with each element and finally run past its end.
static_assert(sizeof(ScriptQueryHit2D) == sizeof(QueryHit2D), "one layout for both");
// Size alone would not notice a collider that had moved. With the collider placed first in one
// record, both would still be 40 bytes on a 64-bit build, yet one would keep the reference at byte
// 0 and the other at byte 32, and the collector would take coordinates for an object. Change the
// two structs together, along with the managed class that mirrors them.
static_assert(offsetof(ScriptQueryHit2D, collider) == offsetof(QueryHit2D, collider), "one layout for both");

// The managed class of hit arrays: the 2D table's hit class when its element
// takes a whole record, else null (logged once per table).
ScriptClass* GetQueryHit2DArrayClass();
// The managed element class of collider arrays: the managed 2D collider
// class, else the root object class of the script manager.
ScriptClass* GetCollider2DArrayElementClass();

// Native records handed to scripts: each record's values and then its
// collider's wrapper, stored through the write barrier, since making a
// wrapper can run a collection that must never find a native pointer in
// managed storage.
void StoreQueryHit2D(ScriptQueryHit2D* out, const QueryHit2D& hit);
// Up to the array's length of records written into the caller's array; the
// number written. Elements beyond it are untouched.
int32_t QueryHits2DIntoScriptArray(ScriptObject* array, const QueryHit2D* hits, int32_t count);
// A new array of exactly the records, never null while the class exists.
ScriptObject* HitBufferToScriptArray2D(const QueryHit2D* hits, int32_t count);

// Each entry is X(shape, Class, Method, return type, (parameters)); the inner parentheses let the
// parameter list pass as one macro argument despite its commas. Single casts write through result,
// the IntoArray forms return a count, and the Multi forms return an object. The plain overlaps
// return an object too, so only the name separates them from their Multi forms. Arguments are
// matched by position with the managed declaration, so swapping two floats such as minDepth and
// maxDepth compiles but misreads the call. A // comment inside the list would swallow the lines
// after it, because the backslashes join them first.
#define GANNET_PHYSICS2D_QUERY_SCRIPT_BINDINGS(X)                                                            \
    X(WORLD, Physics2D, SegmentCast, void,                                                                   \
      (const Vector2* start, const Vector2* end, int32_t layerMask, float minDepth, float maxDepth,          \
       ScriptQueryHit2D* result))                                                                            \
    X(WORLD, Physics2D, Raycast, void,                                                                       \
      (const Vector2* origin, const Vector2* direction, float distance, int32_t layerMask, float minDepth,   \
       float maxDepth, ScriptQueryHit2D* result))                                                            \
    X(WORLD, Physics2D, CircleCast, void,                                                                    \
      (const Vector2* origin, float radius, const Vector2* direction, float distance, int32_t layerMask,     \
       float minDepth, float maxDepth, ScriptQueryHit2D* result))                                            \
    X(WORLD, Physics2D, BoxCast, void,                                                                       \
      (const Vector2* origin, const Vector2* size, float angle, const Vector2* direction, float distance,    \
       int32_t layerMask, float minDepth, float maxDepth, ScriptQueryHit2D* result))                         \
    X(WORLD, Physics2D, CapsuleCast, void,                                                                   \
      (const Vector2* origin, const Vector2* size, int32_t capsuleDirection, float angle,                    \
       const Vector2* direction, float distance, int32_t layerMask, float minDepth, float maxDepth,          \
       ScriptQueryHit2D* result))                                                                            \
    X(WORLD, Physics2D, Ray3DCast, void,                                                                     \
      (const Ray* ray, float distance, int32_t layerMask, ScriptQueryHit2D* result))                         \
    X(WORLD, Physics2D, SegmentCastIntoArray, int32_t,                                                       \
      (const Vector2* start, const Vector2* end, ScriptObject* results, int32_t layerMask, float minDepth,   \
       float maxDepth))                                                                                      \
    X(WORLD, Physics2D, RaycastIntoArray, int32_t,                                                           \
      (const Vector2* origin, const Vector2* direction, ScriptObject* results, float distance,               \
       int32_t layerMask, float minDepth, float maxDepth))                                                   \
    X(WORLD, Physics2D, CircleCastIntoArray, int32_t,                                                        \
      (const Vector2* origin, float radius, const Vector2* direction, ScriptObject* results, float distance, \
       int32_t layerMask, float minDepth, float maxDepth))                                                   \
    X(WORLD, Physics2D, BoxCastIntoArray, int32_t,                                                           \
      (const Vector2* origin, const Vector2* size, float angle, const Vector2* direction,                    \
       ScriptObject* results, float distance, int32_t layerMask, float minDepth, float maxDepth))            \
    X(WORLD, Physics2D, CapsuleCastIntoArray, int32_t,                                                       \
      (const Vector2* origin, const Vector2* size, int32_t capsuleDirection, float angle,                    \
       const Vector2* direction, ScriptObject* results, float distance, int32_t layerMask, float minDepth,   \
       float maxDepth))                                                                                      \
    X(WORLD, Physics2D, Ray3DCastIntoArray, int32_t,                                                         \
      (const Ray* ray, ScriptObject* results, float distance, int32_t layerMask))                            \
    X(WORLD, Physics2D, SegmentCastMulti, ScriptObject*,                                                     \
      (const Vector2* start, const Vector2* end, int32_t layerMask, float minDepth, float maxDepth))         \
    X(WORLD, Physics2D, RaycastMulti, ScriptObject*,                                                         \
      (const Vector2* origin, const Vector2* direction, float distance, int32_t layerMask, float minDepth,   \
       float maxDepth))                                                                                      \
    X(WORLD, Physics2D, CircleCastMulti, ScriptObject*,                                                      \
      (const Vector2* origin, float radius, const Vector2* direction, float distance, int32_t layerMask,     \
       float minDepth, float maxDepth))                                                                      \
    X(WORLD, Physics2D, BoxCastMulti, ScriptObject*,                                                         \
      (const Vector2* origin, const Vector2* size, float angle, const Vector2* direction, float distance,    \
       int32_t layerMask, float minDepth, float maxDepth))                                                   \
    X(WORLD, Physics2D, CapsuleCastMulti, ScriptObject*,                                                     \
      (const Vector2* origin, const Vector2* size, int32_t capsuleDirection, float angle,                    \
       const Vector2* direction, float distance, int32_t layerMask, float minDepth, float maxDepth))         \
    X(WORLD, Physics2D, Ray3DCastMulti, ScriptObject*, (const Ray* ray, float distance, int32_t layerMask))  \
    X(WORLD, Physics2D, OverlapPoint, ScriptObject*,                                                         \
      (const Vector2* point, int32_t layerMask, float minDepth, float maxDepth))                             \
    X(WORLD, Physics2D, OverlapCircle, ScriptObject*,                                                        \
      (const Vector2* centre, float radius, int32_t layerMask, float minDepth, float maxDepth))              \
    X(WORLD, Physics2D, OverlapBox, ScriptObject*,                                                           \
      (const Vector2* centre, const Vector2* size, float angle, int32_t layerMask, float minDepth,           \
       float maxDepth))                                                                                      \
    X(WORLD, Physics2D, OverlapCorners, ScriptObject*,                                                       \
      (const Vector2* cornerA, const Vector2* cornerB, int32_t layerMask, float minDepth, float maxDepth))   \
    X(WORLD, Physics2D, OverlapCapsule, ScriptObject*,                                                       \
      (const Vector2* centre, const Vector2* size, int32_t capsuleDirection, float angle, int32_t layerMask, \
       float minDepth, float maxDepth))                                                                      \
    X(WORLD, Physics2D, OverlapPointMulti, ScriptObject*,                                                    \
      (const Vector2* point, int32_t layerMask, float minDepth, float maxDepth))                             \
    X(WORLD, Physics2D, OverlapCircleMulti, ScriptObject*,                                                   \
      (const Vector2* centre, float radius, int32_t layerMask, float minDepth, float maxDepth))              \
    X(WORLD, Physics2D, OverlapBoxMulti, ScriptObject*,                                                      \
      (const Vector2* centre, const Vector2* size, float angle, int32_t layerMask, float minDepth,           \
       float maxDepth))                                                                                      \
    X(WORLD, Physics2D, OverlapCornersMulti, ScriptObject*,                                                  \
      (const Vector2* cornerA, const Vector2* cornerB, int32_t layerMask, float minDepth, float maxDepth))   \
    X(WORLD, Physics2D, OverlapCapsuleMulti, ScriptObject*,                                                  \
      (const Vector2* centre, const Vector2* size, int32_t capsuleDirection, float angle, int32_t layerMask, \
       float minDepth, float maxDepth))                                                                      \
    X(WORLD, Physics2D, OverlapPointIntoArray, int32_t,                                                      \
      (const Vector2* point, ScriptObject* results, int32_t layerMask, float minDepth, float maxDepth))      \
    X(WORLD, Physics2D, OverlapCircleIntoArray, int32_t,                                                     \
      (const Vector2* centre, float radius, ScriptObject* results, int32_t layerMask, float minDepth,        \
       float maxDepth))                                                                                      \
    X(WORLD, Physics2D, OverlapBoxIntoArray, int32_t,                                                        \
      (const Vector2* centre, const Vector2* size, float angle, ScriptObject* results, int32_t layerMask,    \
       float minDepth, float maxDepth))                                                                      \
    X(WORLD, Physics2D, OverlapCornersIntoArray, int32_t,                                                    \
      (const Vector2* cornerA, const Vector2* cornerB, ScriptObject* results, int32_t layerMask,             \
       float minDepth, float maxDepth))                                                                      \
    X(WORLD, Physics2D, OverlapCapsuleIntoArray, int32_t,                                                    \
      (const Vector2* centre, const Vector2* size, int32_t capsuleDirection, float angle,                    \
       ScriptObject* results, int32_t layerMask, float minDepth, float maxDepth))

// Runs the list once with the declaring macro, so adding an entry above is enough to declare its
// function here. No semicolon follows, so the macro passed in has to end its own declarations. The
// expansion stands after ScriptQueryHit2D because the names in the list are looked up here, not
// where the list is defined. The list stays defined after this point, so a file that includes this
// header can expand it again with another macro, for instance to build a table whose entries agree
// with these declarations.
GANNET_PHYSICS2D_QUERY_SCRIPT_BINDINGS(GANNET_P2B_DECLARE)
