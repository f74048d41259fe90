/*
 * Turns stored 2D outlines into library shapes for two colliders, one for filled polygons and one
 * for open polylines. Both move their points by the offset and through the matrix from
 * BodyForShapes, merge near-duplicates, and pass temporary shapes to CreateFixtures. The polygon
 * path goes further: outlines are snapped to an integer grid, triangulated, merged into convex
 * pieces of at most eight corners, and each piece is checked before it reaches the library.
 * Failures are recorded in shapeState, and the temporary shapes live only until the fixtures have
 * been made.
 */
#include "physics2d/PolygonCollider2D.h"

#include "core/memory/Allocation.h"
#include "gfx/sprites/renderer/SpriteImageRenderer.h"
#include "gfx/sprites/Sprite.h"
#include "math/GridTriangulator.h"
#include "object/Entity.h"
#include "physics2d/BoxCollider2D.h"
#include "physics2d/box2d/Box2DSettings.h"
#include "gfx/renderers/base/EntityRendererBounds.h"
#include "object/serialize/LayoutTreeReader.h"

#include <box2d/b2_body.h>
#include <box2d/b2_chain_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <cmath>
#include <new>
#include <vector>

GANNET_DEFINE_TRANSFER_ENTRIES(PolygonCollider2D)
GANNET_DEFINE_TRANSFER_ENTRIES(EdgeChainCollider2D)

namespace
{

// Positive when b points counter-clockwise from a: (1, 0) and (0, 1) give 1.
float Cross(const Vector2& a, const Vector2& b)
{
    return a.x * b.y - a.y * b.x;
}

float DistanceSquared(const Vector2& a, const Vector2& b)
{
    const Vector2 d = a - b;
    return d.x * d.x + d.y * d.y;
}

} // namespace

// Welds close points, wraps a hull around the rest, then tests its edges and area. Points inside
// the hull do not cause a refusal; they are only left out of it. The input may therefore come in
// any order.
bool ValidatePolygonHull(const Vector2* points, int32_t count)
{
    if (!points || count < 3 || count > kMaxPolygonVertices2D)
        return false;

    Vector2 accepted[kMaxPolygonVertices2D];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        bool unique = true;
        // The tolerance is 0.0025 squared, or 0.00000625. Points 0.002 apart give 0.000004 and
        // merge into the earlier one; points 0.003 apart give 0.000009 and both stay.
        for (int32_t j = 0; j < n && unique; ++j)
            unique = !(DistanceSquared(points[i], accepted[j]) < kPolygonWeldTolerance2D);
        if (unique)
            accepted[n++] = points[i];
    }
    if (n < 3)
        return false;

    // The rightmost point, and the lowest of those on a tie, is certain to be a hull corner, so
    // the walk can start there and must come back to it.
    int32_t start = 0;
    for (int32_t i = 1; i < n; ++i)
    {
        const float x = accepted[i].x, bestX = accepted[start].x;
        if (x > bestX || (x == bestX && accepted[i].y < accepted[start].y))
            start = i;
    }

    int32_t hull[kMaxPolygonVertices2D];
    int32_t hullCount = 0;
    int32_t current = start;
    // Gift wrapping, counter-clockwise: e is the best next corner so far and is replaced by any
    // point to the right of the line from current to e. On the square (0,0), (1,0), (1,1), (0,1)
    // the walk starts at (1,0) with e at (0,0); (1,1) gives a cross product of -1 and takes over,
    // and (0,1) then gives 1 and does not.
    for (;;)
    {
        // Keeps the write inside the array if rounding stops the walk from meeting its start
        // again. A true eight-corner hull still passes, because it closes before a ninth turn.
        if (hullCount == kMaxPolygonVertices2D)
            return false;
        hull[hullCount++] = current;
        int32_t e = current == 0 ? 1 : 0;
        for (int32_t j = 0; j < n; ++j)
        {
            if (j == e || j == current)
                continue;
            const Vector2 r = accepted[e] - accepted[current];
            const Vector2 v = accepted[j] - accepted[current];
            const float c = Cross(r, v);
            // Among points on one line the farthest wins, so a point in the middle of an edge
            // never becomes a corner.
            if (c < 0.0f || (c == 0.0f && DistanceSquared(accepted[j], accepted[current]) >
                                              DistanceSquared(accepted[e], accepted[current])))
                e = j;
        }
        current = e;
        if (current == start)
            break;
    }
    if (hullCount < 3)
        return false;

    Vector2 centre(0.0f, 0.0f);
    for (int32_t i = 0; i < hullCount; ++i)
    {
        const int32_t next = i + 1 < hullCount ? i + 1 : 0;
        // Written as a negated comparison so that a NaN distance is refused as well.
        if (!(DistanceSquared(accepted[hull[next]], accepted[hull[i]]) > kHullEdgeTolerance2D))
            return false;
        centre += accepted[hull[i]];
    }
    centre = centre * (1.0f / float(hullCount));
    float area = 0.0f;
    for (int32_t i = 0; i < hullCount; ++i)
    {
        const int32_t next = i + 1 < hullCount ? i + 1 : 0;
        // Sums triangles between the centre and each edge, which keeps the products small for a
        // polygon far from the origin. A unit square adds 0.25 four times and gives 1.
        area += 0.5f * Cross(accepted[hull[i]] - centre, accepted[hull[next]] - centre);
    }
    return std::isfinite(area) && area > kEpsilon2D;
}

namespace
{

bool IsFinite2D(const Vector2& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// A point buffer on the stack while it is small, from the temporary category
// otherwise.
class PointBuffer2D
{
public:
    explicit PointBuffer2D(uint32_t count)
    {
        // With 8-byte points, 249 take 1992 bytes and stay on the stack, while 250 reach the limit
        // of 2000 and are allocated. The allocation may fail, so callers must test Get() for null.
        if (count * sizeof(Vector2) < kStackPointBytes2D)
            m_Points = m_Stack;
        else
            m_Points = static_cast<Vector2*>(AllocateTaggedWithFlags(
                count * uint32_t(sizeof(Vector2)), 16, MemoryCategory::Temporary, kAllocateNullOnFailure, __FILE__,
                __LINE__));
    }
    ~PointBuffer2D()
    {
        if (m_Points && m_Points != m_Stack)
            FreeTagged(m_Points, MemoryCategory::Temporary);
    }
    // A copy would point into the other object's stack array or free the same block twice.
    PointBuffer2D(const PointBuffer2D&) = delete;
    PointBuffer2D& operator=(const PointBuffer2D&) = delete;
    Vector2* Get() const { return m_Points; }

private:
    Vector2 m_Stack[kStackPointBytes2D / sizeof(Vector2)];
    Vector2* m_Points = nullptr;
};

// Null when the entity has no such renderer, or when its reference does not resolve to a Sprite;
// the type is checked before the cast.
Sprite* FindRendererSprite(Entity& entity)
{
    Component* renderer = entity.GetComponent(SpriteImageRenderer::GetClassTypeInfo());
    if (!renderer)
        return nullptr;
    SceneObject* object = ObjectRef::Get(static_cast<SpriteImageRenderer*>(renderer)->GetSpriteRef());
    return object && object->IsDerivedFrom(Sprite::GetClassTypeInfo()) ? static_cast<Sprite*>(object) : nullptr;
}

} // namespace

uint32_t TransformPathPoints(const PolygonPath& path, const Matrix4x4& matrix, const Vector2& offset, Vector2* out)
{
    uint32_t count = 0;
    for (const Vector2& p : path)
    {
        const Vector3 q = matrix.MultiplyPoint3(Vector3(p.x + offset.x, p.y + offset.y, 0.0f));
        // One bad point gives up the whole path instead of leaving it out, which would change the
        // outline. The caller sees 0 and skips the path.
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) ||
            q.x * q.x + q.y * q.y + q.z * q.z > kPathRangeLimit2D)
            return 0;
        const Vector2 point(q.x, q.y);
        // Compares with the last point kept, not the last one read, so small steps add up: at x =
        // 0, 0.002 and 0.004 the second is dropped and the third stays. The first and last points
        // are not compared with each other. The output needs room for the full path.
        if (count > 0 && !(DistanceSquared(point, out[count - 1]) > kPolygonWeldTolerance2D))
            continue;
        out[count++] = point;
    }
    return count;
}

// ---- polygon ------------------------------------------------------------------------------------------

PolygonCollider2D::PolygonCollider2D(MemoryCategory category, int32_t creationMode)
    : Collider2D(category, creationMode), points(kPointPathCategory2D)
{
    points.SetDefaultSquare();
}

void PolygonCollider2D::InitType()
{
    RegisterFormerFieldName("PolygonCollider2D", kPolygonFormerPointsField2D, kPolygonPointsField2D);
}

// Leaves no path, unlike the constructor's square, so shapes cannot be built again until paths are
// set.
void PolygonCollider2D::Reset()
{
    Super::Reset();
    points.Clear();
}

void PolygonCollider2D::CheckConsistency()
{
    Super::CheckConsistency();
    points.RemoveNonFinitePoints();
}

void PolygonCollider2D::OnPathsChanged()
{
    points.RemoveNonFinitePoints();
    RecreateFixtures(true, nullptr);
}

// With rebuild false the existing fixtures keep the old outline until OnPathsChanged or another
// rebuild runs.
void PolygonCollider2D::CreatePrimitive(int32_t sides, const Vector2& scale, const Vector2& centre, bool rebuild)
{
    points.SetEllipse(sides, scale, centre);
    if (rebuild)
        OnPathsChanged();
}

int32_t PolygonCollider2D::GetTotalPointCount() const
{
    int32_t total = 0;
    for (const PolygonPath& path : points)
        total += int32_t(path.size());
    return total;
}

// Uses the first outline only and writes it to path 0. The copy is sized before the stored paths
// are touched, so a failed allocation changes nothing.
void PolygonCollider2D::ApplyOutlinePaths(const void* data)
{
    const auto* paths = static_cast<const OutlinePaths2D*>(data);
    if (!paths || paths->count == 0)
        return;
    const OutlinePath2D& first = paths->paths[0];
    PolygonPath copy(kPointPathCategory2D);
    if (!copy.ResizeUninitialized(first.count))
        return;
    for (uint32_t i = 0; i < first.count; ++i)
        copy[i] = first.points[i];
    points.SetPath(0, copy);
    OnPathsChanged();
}

// Tries the sprite's outline, then a five-sided shape around the renderer's bounds, then a
// five-sided shape of default size. Only the paths are written here; fixtures are not rebuilt.
void PolygonCollider2D::FitToRenderer()
{
    Entity* entity = GetEntity();
    if (!entity)
        return;
    if (Sprite* sprite = FindRendererSprite(*entity))
    {
        points.SetFromSpriteOutline(*sprite, Vector2(0.0f, 0.0f), kOutlineDetail2D, kOutlineAlphaCut2D, true);
        if (points.GetPathCount() > 0)
            return;
    }
    AABB bounds;
    if (GetEntityRendererBounds(*entity, bounds))
    {
        // The larger half-size becomes the radius on both axes: extents of 2 by 0.5 give a radius
        // of 2. Flat bounds with no size take the default.
        float radius = std::fmax(bounds.m_Extent.x, bounds.m_Extent.y);
        if (!(radius > 0.0f))
            radius = kDefaultUnit2D;
        points.SetEllipse(5, Vector2(radius, radius), Vector2(bounds.m_Center.x, bounds.m_Center.y));
        return;
    }
    points.SetEllipse(5, Vector2(kDefaultUnit2D, kDefaultUnit2D), Vector2(0.0f, 0.0f));
}

b2PolygonShape* PolygonCollider2D::DecomposeToConvexShapes(DynamicArray<b2Shape*>& shapes, const Matrix4x4& matrix)
{
    // Paths may cross themselves and each other anywhere: they are cut on a
    // fine grid in exact arithmetic, its step a power of two set by the
    // farthest point, so that positions keep more precision than floats have.
    std::vector<std::vector<Vector2>> transformed;
    float farthest = 0.0f;
    for (const PolygonPath& path : points)
    {
        // A path that is too short, fails to transform or finds no buffer is skipped, and the
        // others still make shapes.
        if (path.size() < 3)
            continue;
        PointBuffer2D buffer(path.size());
        if (!buffer.Get())
            continue;
        const uint32_t count = TransformPathPoints(path, matrix, offset, buffer.Get());
        if (count < 3)
            continue;
        transformed.emplace_back(buffer.Get(), buffer.Get() + count);
        for (const Vector2& p : transformed.back())
            farthest = std::fmax(farthest, std::fmax(std::fabs(p.x), std::fabs(p.y)));
    }
    if (transformed.empty())
        return nullptr;
    // frexp gives the power of two just above the farthest coordinate, and 30 bits are kept below
    // it. For 5 the exponent is 3 and the grid step 2^-27, so 5 becomes 671088640, under 2^30.
    int exponent = 0;
    std::frexp(farthest, &exponent);
    const int gridExponent = exponent - 30;
    std::vector<std::vector<GridPoint>> contours(transformed.size());
    for (size_t i = 0; i < transformed.size(); ++i)
        for (const Vector2& p : transformed[i])
            contours[i].push_back(GridPoint{int64_t(std::nearbyint(std::ldexp(double(p.x), -gridExponent))),
                                            int64_t(std::nearbyint(std::ldexp(double(p.y), -gridExponent)))});
    std::vector<GridPoint> gridVertices;
    std::vector<uint32_t> triangles, elements;
    // Under the odd rule an area covered twice is empty, so a path lying inside another cuts a
    // hole.
    if (TriangulateGridContours(contours, gridVertices, triangles, GridWinding::Odd) != GridTriangulation::Done)
        return nullptr;
    MergeIntoConvexPolygons(gridVertices, triangles, kMaxPolygonVertices2D, elements);
    // The list is flat, with eight slots per piece and kNoGridCorner ending a shorter one. Three
    // pieces take 24 entries, and the last starts at 16.
    const int elementCount = int(elements.size() / kMaxPolygonVertices2D);
    if (elementCount <= 0)
        return nullptr;
    auto* block = static_cast<b2PolygonShape*>(AllocateTaggedWithFlags(
        uint32_t(elementCount) * uint32_t(sizeof(b2PolygonShape)), 16, MemoryCategory::Temporary,
        kAllocateNullOnFailure, __FILE__, __LINE__));
    // Both the block and the list space are secured before any shape is constructed, so this
    // failure path has no destructors to run.
    if (!block || !shapes.Reserve(shapes.size() + uint32_t(elementCount)))
    {
        if (block)
            FreeTagged(block, MemoryCategory::Temporary);
        return nullptr;
    }
    int built = 0;
    for (int e = 0; e < elementCount; ++e)
    {
        Vector2 piece[kMaxPolygonVertices2D];
        int32_t n = 0;
        for (int k = 0; k < kMaxPolygonVertices2D; ++k)
        {
            const uint32_t index = elements[size_t(e) * kMaxPolygonVertices2D + size_t(k)];
            if (index == kNoGridCorner)
                break;
            const Vector2 v(float(std::ldexp(double(gridVertices[index].x), gridExponent)),
                            float(std::ldexp(double(gridVertices[index].y), gridExponent)));
            // Going back from the grid to floats can bring corners together, and merging may leave
            // short edges, so near-duplicates are removed again here.
            if (n > 0 && !(DistanceSquared(v, piece[n - 1]) > kPolygonWeldTolerance2D))
                continue;
            piece[n++] = v;
        }
        if (n < 3 || !ValidatePolygonHull(piece, n))
        {
            // A refused piece is left out and noted in the state; the remaining pieces are still
            // built.
            shapeState = kShapePiecesDropped;
            continue;
        }
        b2Vec2 corners[kMaxPolygonVertices2D];
        for (int32_t i = 0; i < n; ++i)
            corners[i].Set(piece[i].x, piece[i].y);
        // Placed at built, not e, so the block has no gaps: if piece 1 of 0 to 2 is dropped, piece
        // 2 takes slot 1. A shape the library setup refuses is destroyed and its slot used again.
        b2PolygonShape* shape = new (&block[built]) b2PolygonShape();
        if (!SetPolygonPoints2D(*shape, corners, n))
        {
            shape->~b2PolygonShape();
            shapeState = kShapePiecesDropped;
            continue;
        }
        shapes.PushBack(shape);
        ++built;
    }
    if (built == 0)
    {
        FreeTagged(block, MemoryCategory::Temporary);
        return nullptr;
    }
    return block;
}

void PolygonCollider2D::CreateShapes(Body2D* excludedBody)
{
    if (!ShouldExist())
        return;
    if (points.GetPathCount() == 0 || points[0].size() < 3)
    {
        shapeState = kShapeInvalid;
        return;
    }
    Matrix4x4 matrix;
    b2Body* body = BodyForShapes(matrix, excludedBody);
    if (!body)
        return;
    // Starts empty, so after the call it holds exactly the shapes constructed in the block.
    DynamicArray<b2Shape*> shapes(kPointPathCategory2D);
    b2PolygonShape* block = DecomposeToConvexShapes(shapes, matrix);
    if (!block)
    {
        shapeState = kShapeInvalid;
        return;
    }
    b2FixtureDef def;
    CreateFixtures(matrix, def, body, &shapes);
    // Placement new built these, so destructors are run by hand before the block is freed. Both
    // must wait until CreateFixtures has read the shapes.
    for (b2Shape* shape : shapes)
        static_cast<b2PolygonShape*>(shape)->~b2PolygonShape();
    FreeTagged(block, MemoryCategory::Temporary);
}

// ---- edge chain ---------------------------------------------------------------------------------------

EdgeChainCollider2D::EdgeChainCollider2D(MemoryCategory category, int32_t creationMode)
    : Collider2D(category, creationMode), points(kPointPathCategory2D)
{
}

void EdgeChainCollider2D::Reset()
{
    Super::Reset();
    points.ResizeUninitialized(2);
    points[0] = Vector2(kEdgeDefaultStartX2D, 0.0f);
    points[1] = Vector2(kDefaultHalfUnit2D, 0.0f);
}

// Bad points move to the origin instead of being removed, so the count stays and a line of two
// points cannot fall below the minimum.
void EdgeChainCollider2D::CheckConsistency()
{
    Super::CheckConsistency();
    for (Vector2& p : points)
        if (!IsFinite2D(p))
            p = Vector2(0.0f, 0.0f);
}

// Refuses fewer than two points, or a failed resize, before writing any point or rebuilding. On
// success every slot is written, since the resize leaves them uninitialized, and the fixtures are
// made anew.
bool EdgeChainCollider2D::SetPoints(const Vector2* values, uint32_t count)
{
    if (count < 2 || !values)
        return false;
    if (!points.ResizeUninitialized(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        points[i] = IsFinite2D(values[i]) ? values[i] : Vector2(0.0f, 0.0f);
    RecreateFixtures(true, nullptr);
    return true;
}

// Takes the first outline only. Without one, SetPoints refuses the empty input and the current
// points stay.
void EdgeChainCollider2D::ApplyOutlinePaths(const void* data)
{
    const auto* paths = static_cast<const OutlinePaths2D*>(data);
    if (!paths || paths->count == 0)
    {
        SetPoints(nullptr, 0);
        return;
    }
    SetPoints(paths->paths[0].points, paths->paths[0].count);
}

void EdgeChainCollider2D::FitToRenderer()
{
    Entity* entity = GetEntity();
    AABB bounds;
    if (!entity || !GetEntityRendererBounds(*entity, bounds))
        return;
    if (bounds.m_Extent.x < kEdgeWeldTolerance2D)
    {
        points.ResizeUninitialized(2);
        points[0] = Vector2(kEdgeDefaultStartX2D, 0.0f);
        points[1] = Vector2(kDefaultHalfUnit2D, 0.0f);
        return;
    }
    // A horizontal line through the middle of the bounds: centre (3, 1) with a half-width of 2
    // gives (1, 1) to (5, 1).
    const Vector2 ends[2] = {Vector2(bounds.m_Center.x - bounds.m_Extent.x, bounds.m_Center.y),
                             Vector2(bounds.m_Center.x + bounds.m_Extent.x, bounds.m_Center.y)};
    SetPoints(ends, 2);
}

// Does not reject bad values itself: a NaN point after the first fails the distance test and is
// dropped, but an infinite one can be kept. CreateShapes therefore checks the result.
uint32_t EdgeChainCollider2D::TransformEdgePoints(const Matrix4x4& matrix, Vector2* out) const
{
    uint32_t count = 0;
    for (const Vector2& p : points)
    {
        const Vector3 q = matrix.MultiplyPoint3(Vector3(p.x + offset.x, p.y + offset.y, 0.0f));
        const Vector2 point(q.x, q.y);
        if (count > 0 && !(DistanceSquared(point, out[count - 1]) > kEdgeWeldTolerance2D))
            continue;
        out[count++] = point;
    }
    return count;
}

void EdgeChainCollider2D::CreateShapes(Body2D* excludedBody)
{
    if (!ShouldExist())
        return;
    if (points.size() < 2)
    {
        shapeState = kShapeInvalid;
        return;
    }
    Matrix4x4 matrix;
    b2Body* body = BodyForShapes(matrix, excludedBody);
    if (!body)
        return;
    PointBuffer2D buffer(points.size() + 1);
    Vector2* out = buffer.Get();
    const uint32_t count = out ? TransformEdgePoints(matrix, out) : 0;
    // The chain builder asserts on points that are too close, so a line that has shrunk to one
    // point, or holds a non-finite one, must be stopped here.
    bool usable = count >= 2;
    for (uint32_t i = 1; usable && i < count; ++i)
        usable = IsFinite2D(out[i]) && IsFinite2D(out[i - 1]) &&
                 !(DistanceSquared(out[i], out[i - 1]) < kEdgeWeldTolerance2D);
    if (!usable)
    {
        shapeState = kShapeInvalid;
        return;
    }
    // One chain each way; the ghosts continue the end segments so that both
    // chains are smooth up to their ends.
    PointBuffer2D reversed(count);
    if (!reversed.Get())
    {
        shapeState = kShapeInvalid;
        return;
    }
    b2Vec2* forward = reinterpret_cast<b2Vec2*>(out);
    b2Vec2* backward = reinterpret_cast<b2Vec2*>(reversed.Get());
    static_assert(sizeof(b2Vec2) == sizeof(Vector2), "points are handed over in place");
    for (uint32_t i = 0; i < count; ++i)
        backward[i] = forward[count - 1 - i];
    const float radius = GetSolverSettings2D().polygonRadius;
    b2ChainShape chains[2];
    const b2Vec2* runs[2] = {forward, backward};
    for (int c = 0; c < 2; ++c)
    {
        const b2Vec2* v = runs[c];
        // Each ghost mirrors the neighbour across the end point. For (0,0), (1,0), (2,1) the
        // forward chain gets (-1,0) before and (3,2) after; the backward chain gets the same two
        // swapped.
        const b2Vec2 prev = v[0] + (v[0] - v[1]);
        const b2Vec2 next = v[count - 1] + (v[count - 1] - v[count - 2]);
        chains[c].CreateChain(v, int32(count), prev, next);
        // Replaces the radius set by the shape's constructor with the one from the current solver
        // settings.
        chains[c].m_radius = radius;
    }
    DynamicArray<b2Shape*> shapes(kPointPathCategory2D);
    // The list only borrows the two chains on the stack, so they need no freeing here, but
    // CreateFixtures must finish with them before this function returns.
    shapes.PushBack(&chains[0]);
    shapes.PushBack(&chains[1]);
    b2FixtureDef def;
    CreateFixtures(matrix, def, body, &shapes);
}
