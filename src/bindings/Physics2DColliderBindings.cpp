/*
 * Carries script calls on 2D colliders and surface materials to the native objects and turns the
 * answers back into managed values. A typical function resolves the wrapper to its native object,
 * copies pointer or array arguments into native storage, makes one engine call and converts the
 * result. Point arrays come in through CopyPoints and go out through PointsToScriptArray, while
 * query hits pass through a native buffer in HitsIntoArray before they reach the script's own
 * array. Polygon paths are edited in place, so each polygon setter has to end with OnPathsChanged.
 * No state is kept here between calls.
 */
#include "bindings/Physics2DColliderBindings.h"

#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "physics2d/Body2D.h"
#include "bindings/Physics2DQueryBindings.h"
#include "object/managed/ScriptClasses.h"
#include "scene/script/ScriptWrappers.h"

namespace
{

// The per-call copies of point arrays and hit buffers.
constexpr MemoryCategory kPerCallCategory = MemoryCategory(1);
// Labels the point copies that the edge chain and polygon setters build; the hit buffers of
// HitsIntoArray use kPerCallCategory instead.
constexpr MemoryCategory kPointPathCategory = MemoryCategory(68);
// Given to the type's factory when SurfaceMaterial2D_Create makes a native material for a script.
constexpr MemoryCategory kScriptMadeCategory = MemoryCategory(50);
constexpr int32_t kMaterialWakeMode = 0;

// Used by the Collider2D members only. Edge chain and polygon members call PhysicsSelf with their
// own type, because they need members such as points that the base pointer does not offer.
Collider2D* Self(ScriptObject* self)
{
    return PhysicsSelf<Collider2D>(self);
}

// The array's points copied out of managed storage before any engine work,
// which may run managed code.
bool CopyPoints(ScriptObject* array, DynamicArray<Vector2>& out)
{
    // Read once, so the size of the copy and the loop bound below cannot disagree.
    const uint32_t count = GetScriptArrayLength(array);
    // The new elements hold no defined values until the loop has written them, so the loop has to
    // cover the full count. A false return tells the caller to leave its collider as it is.
    if (!out.ResizeUninitialized(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = *static_cast<const Vector2*>(ScriptArrayElementAddress(array, i, int32_t(sizeof(Vector2))));
    return true;
}

// Path points lie next to each other, so the stride is the size of one Vector2.
ScriptObject* PathToScriptArray(const PolygonPath& path)
{
    return PointsToScriptArray(path.data(), path.size(), CoreScriptClasses().Vector2Class, sizeof(Vector2));
}

// Runs a query into a native buffer as long as the script's array, then converts the hits into
// that array. The query is called at most once and before this function returns, which is why
// callers may pass lambdas that capture their locals by reference. With an array of 8 elements the
// query is told 8; if it returns 3, only that count is passed on for conversion.
template <class Query> int32_t HitsIntoArray(ScriptObject* results, Query&& query)
{
    const uint32_t capacity = GetScriptArrayLength(results);
    // An array without room ends the call before the query runs, so 0 here does not mean that
    // nothing was hit.
    if (capacity == 0)
        return 0;
    DynamicArray<QueryHit2D> hits(kPerCallCategory);
    // Without a buffer the result is also 0, and the script's array has not been written to.
    if (!hits.ResizeUninitialized(capacity))
        return 0;
    // The buffer starts uninitialized, so the query must fill the elements from 0 up to the count
    // it returns and must not return more than capacity.
    const int32_t count = query(hits.data(), int32_t(capacity));
    // The managed array is written only after the query has finished, and the value returned to
    // the script is the one this conversion gives.
    return QueryHits2DIntoScriptArray(results, hits.data(), count);
}

} // namespace

// Expands the header's table into definitions. The rows marked OWN have their bodies written out
// below, and each body has to keep the return type and parameters given in its row.
GANNET_PHYSICS2D_COLLIDER_SCRIPT_BINDINGS(GANNET_P2B_DEFINE)

ScriptObject* PointsToScriptArray(const Vector2* points, uint32_t count, ScriptClass* elementClass,
                                  size_t stride)
{
    // Null points override whatever count was passed, so the caller gets an empty array and the
    // copy loop never reads through the null pointer.
    if (!points)
        count = 0;
    // A missing element class gives a null result, unlike missing points, which still give an
    // array of length 0.
    if (!elementClass)
        return nullptr;
    // The managed elements are packed at the size of a Vector2; stride describes the source only.
    ScriptObject* array = NewScriptArray(elementClass, int32_t(sizeof(Vector2)), count);
    if (!array)
        return nullptr;
    // Stepping in bytes lets the points sit inside larger records. With a stride of 24, element 2
    // is read from byte 48, and only the Vector2 found there is copied.
    const auto* bytes = reinterpret_cast<const char*>(points);
    // The index is widened to size_t before the multiplication, so the byte offset is not computed
    // in 32 bits on a 64-bit platform.
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(ScriptArrayElementAddress(array, i, int32_t(sizeof(Vector2))), bytes + size_t(i) * stride,
                    sizeof(Vector2));
    return array;
}

// ---- the collider base ----

ScriptObject* Collider2D_GetAttachedBody2D(ScriptObject* self)
{
    return ScriptObjectResult(Self(self)->GetAttachedBody2D(true));
}

// The collider holds a reference that is resolved anew on each read. A reference that yields no
// object, or an object that is not a SurfaceMaterial2D, comes back to the script as null.
ScriptObject* Collider2D_GetMaterial(ScriptObject* self)
{
    SceneObject* material = ObjectRef::Get(Self(self)->GetMaterial());
    // The null test has to come first, since the type test is a call on the object itself.
    return material && material->IsDerivedFrom(SurfaceMaterial2D::GetClassTypeInfo())
               ? ScriptObjectResult(material)
               : nullptr;
}

void Collider2D_SetMaterial(ScriptObject* self, ScriptObject* material)
{
    Collider2D* collider = Self(self);
    // Hands over an instance id and not a pointer, which fits the lookup that
    // Collider2D_GetMaterial does later.
    collider->SetMaterial(GetArgumentInstanceId(material));
}

uint8_t Collider2D_IsTouching(ScriptObject* self, ScriptObject* other)
{
    const Collider2D* collider = Self(self);
    // The other collider is an argument and not the receiver, so it is converted with
    // GetNativeArgument and not with Self.
    return ScriptBoolResult(collider->IsTouching(GetNativeArgument<Collider2D>(other)));
}

uint8_t Collider2D_IsTouchingAnyLayer(ScriptObject* self, int32_t layerMask)
{
    // The cast keeps the bit pattern: a script mask of -1 becomes 0xFFFFFFFF, with all 32 layer
    // bits set.
    return ScriptBoolResult(Self(self)->IsTouchingAnyLayer(uint32_t(layerMask)));
}

uint8_t Collider2D_OverlapPoint(ScriptObject* self, const Vector2* point)
{
    const Collider2D* collider = Self(self);
    // Here local means a copy in this stack frame, not local space; no coordinates are converted
    // before OverlapPoint gets them.
    const Vector2 local = *point;
    return ScriptBoolResult(collider->OverlapPoint(local));
}

int32_t Collider2D_Raycast(ScriptObject* self, const Vector2* direction, ScriptObject* results,
                           float distance, int32_t layerMask, float minDepth, float maxDepth)
{
    // No origin is among the arguments, so where the ray starts is left to Collider2D::Raycast.
    // The layer mask and the depth range are passed on as they came.
    const Collider2D* collider = Self(self);
    // Copied before HitsIntoArray starts its work, so the query does not read through the script's
    // pointer.
    const Vector2 local = *direction;
    return HitsIntoArray(
        results, [&](QueryHit2D* hits, int32_t capacity)
        { return collider->Raycast(local, distance, layerMask, minDepth, maxDepth, hits, capacity); });
}

int32_t Collider2D_Cast(ScriptObject* self, const Vector2* direction, ScriptObject* results, float distance,
                        uint8_t ignoreSiblings)
{
    const Collider2D* collider = Self(self);
    const Vector2 local = *direction;
    // The script's one-byte flag becomes a real bool before the lambda captures it. Unlike
    // Collider2D_Raycast, this call has no layer mask or depth range.
    const bool siblings = ScriptBoolArgument(ignoreSiblings);
    return HitsIntoArray(results, [&](QueryHit2D* hits, int32_t capacity)
                         { return collider->Cast(local, distance, siblings, hits, capacity); });
}

// ---- edge chains ----

int32_t EdgeChainCollider2D_GetEdgeCount(ScriptObject* self)
{
    // The chain is open, with no edge from the last point back to the first: 5 points make 4
    // edges, and 2 points make 1.
    return int32_t(PhysicsSelf<EdgeChainCollider2D>(self)->GetPoints().size()) - 1;
}

int32_t EdgeChainCollider2D_GetPointCount(ScriptObject* self)
{
    return int32_t(PhysicsSelf<EdgeChainCollider2D>(self)->GetPoints().size());
}

ScriptObject* EdgeChainCollider2D_GetPoints(ScriptObject* self)
{
    // The reference avoids a native copy, but the script receives a new array. Changing its
    // elements does not move the chain until the array is passed to EdgeChainCollider2D_SetPoints.
    const DynamicArray<Vector2>& points = PhysicsSelf<EdgeChainCollider2D>(self)->GetPoints();
    return PointsToScriptArray(points.data(), points.size(), CoreScriptClasses().Vector2Class,
                               sizeof(Vector2));
}

void EdgeChainCollider2D_SetPoints(ScriptObject* self, ScriptObject* points)
{
    EdgeChainCollider2D* chain = PhysicsSelf<EdgeChainCollider2D>(self);
    DynamicArray<Vector2> copy(kPointPathCategory);
    // The order of the two tests matters: when the copy fails, the chain's SetPoints is not
    // called, so the old points stay. A false result from either step ends in the same logged
    // message, and no exception is raised.
    if (!CopyPoints(points, copy) || !chain->SetPoints(copy.data(), copy.size()))
        LogMessage(kEdgeChainTooFewPointsText, 0, __FILE__, kEdgeChainTooFewPointsLine, 1);
}

void EdgeChainCollider2D_Reset(ScriptObject* self)
{
    // Held as a SceneObject, so the lookup of Reset starts in that base class and not in
    // EdgeChainCollider2D. SurfaceMaterial2D_Create calls Reset on its new material in the same
    // way.
    SceneObject* chain = PhysicsSelf<EdgeChainCollider2D>(self);
    chain->Reset();
}

// ---- polygons ----

ScriptObject* PolygonCollider2D_GetPoints(ScriptObject* self)
{
    // Reads the first path only. A polygon with several paths has to be read through
    // PolygonCollider2D_GetPathCount and PolygonCollider2D_GetPath.
    const PolygonPathList& paths = PhysicsSelf<PolygonCollider2D>(self)->points;
    // paths[0] needs at least one path, so a polygon without paths gives an empty array and not
    // null.
    if (paths.GetPathCount() == 0)
        return PointsToScriptArray(nullptr, 0, CoreScriptClasses().Vector2Class, sizeof(Vector2));
    return PathToScriptArray(paths[0]);
}

void PolygonCollider2D_SetPoints(ScriptObject* self, ScriptObject* points)
{
    PolygonCollider2D* polygon = PhysicsSelf<PolygonCollider2D>(self);
    DynamicArray<Vector2> copy(kPointPathCategory);
    // A failed copy leaves before the polygon is touched, so there is no change to announce
    // either.
    if (!CopyPoints(points, copy))
        return;
    // This edits the path list directly, and nothing here tells the collider about it until
    // OnPathsChanged runs. Keep the two calls together and in this order, as in the other polygon
    // setters.
    polygon->points.SetSinglePath(copy.data(), copy.size());
    polygon->OnPathsChanged();
}

int32_t PolygonCollider2D_GetPathCount(ScriptObject* self)
{
    return int32_t(PhysicsSelf<PolygonCollider2D>(self)->points.GetPathCount());
}

void PolygonCollider2D_SetPathCount(ScriptObject* self, int32_t count)
{
    PolygonCollider2D* polygon = PhysicsSelf<PolygonCollider2D>(self);
    // A negative count would read as a huge one.
    if (count < 0)
        RaiseArgumentException(kPolygonPathCountNegativeText, count);
    // Only counts from 0 up may arrive here, which relies on the raise above not returning: -1
    // would turn into 4294967295 paths. A count of 0 is accepted.
    polygon->points.Resize(uint32_t(count));
    polygon->OnPathsChanged();
}

ScriptObject* PolygonCollider2D_GetPath(ScriptObject* self, int32_t index)
{
    const PolygonPathList& paths = PhysicsSelf<PolygonCollider2D>(self)->points;
    // The sign is tested before the cast because -1 as an unsigned value is 4294967295 and would
    // be reported as too large. With 3 paths, index 2 passes, index 3 raises here and index -1
    // falls through to the next check.
    if (index >= 0 && uint32_t(index) >= paths.GetPathCount())
        RaiseArgumentException(kPolygonPathIndexTooLargeText, index);
    if (index < 0)
        RaiseArgumentException(kPolygonPathIndexNegativeText, index);
    // Safe to index only because both raises above leave the function; no return follows them.
    return PathToScriptArray(paths[uint32_t(index)]);
}

void PolygonCollider2D_SetPath(ScriptObject* self, int32_t index, ScriptObject* points)
{
    // Checked before the copy is allocated, so no array is alive when the exception is raised.
    if (index < 0)
        RaiseArgumentException(kPolygonPathIndexNegativeText, index);
    PolygonCollider2D* polygon = PhysicsSelf<PolygonCollider2D>(self);
    DynamicArray<Vector2> copy(kPointPathCategory);
    if (!CopyPoints(points, copy))
        return;
    // Takes the array object and a signed index, whereas SetSinglePath takes a pointer and a
    // count.
    polygon->points.SetPath(index, copy);
    polygon->OnPathsChanged();
}

// ---- the material ----

void SurfaceMaterial2D_Create(ScriptObject* self, ScriptObject* name)
{
    // Read before the object exists: a conversion that raises leaves nothing behind.
    const String text = name ? ScriptStringToStdString(name) : String();
    // The material is made through its type information. A null name has already become an empty
    // string, which is later set like any other name.
    const TypeInfo* type = SurfaceMaterial2D::GetClassTypeInfo();
    // A type without a factory and a factory that returns null both end in the exception below,
    // before anything is registered or bound.
    SceneObject* material = type->factory ? type->factory(kScriptMadeCategory, 0) : nullptr;
    if (!material)
        RaiseInvalidOperation("The 2D surface material could not be made.");
    // The steps from here on depend on order: the object is registered, reset to its defaults and
    // woken, and only then given its name, so the name is set after Reset has run.
    RegisterNewObject(material);
    material->Reset();
    material->WakeAfterLoad(kMaterialWakeMode);
    material->SetName(text.c_str());
    // Binding comes last, so the wrapper is tied to a material that is already registered, awake
    // and named.
    BindScriptObject(self, material);
}
