#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Matrix4x4.h"
#include "math/PolygonPathList.h"
#include "math/Vector2.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Physics2DConstants.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class b2PolygonShape;

// The library's polygon builder merges points closer than half its linear slop;
// our checks use the same squared distance so they agree with it.
constexpr float kPolygonWeldTolerance2D = (0.5f * 0.005f) * (0.5f * 0.005f);
// The library refuses hull edges not longer than its epsilon.
constexpr float kHullEdgeTolerance2D = kEpsilon2D * kEpsilon2D;
constexpr int32_t kMaxPolygonVertices2D = 8;
// A transformed polygon point farther out than this (squared) drops its path.
constexpr float kPathRangeLimit2D = kMaximumValue2D * kMaximumValue2D;
// The library's chains refuse consecutive points closer than its linear slop.
constexpr float kEdgeWeldTolerance2D = 0.005f * 0.005f;
constexpr float kEdgeDefaultStartX2D = -kDefaultHalfUnit2D;
constexpr float kOutlineDetail2D = 0.25f;
constexpr uint8_t kOutlineAlphaCut2D = 200;
// Point buffers up to this many bytes stay on the stack.
constexpr uint32_t kStackPointBytes2D = 2000;

constexpr MemoryCategory kPointPathCategory2D = MemoryCategory(68);

inline constexpr const char* kPolygonPointsField2D = "m_Points";
inline constexpr const char* kPolygonFormerPointsField2D = "m_PolygonPaths";
inline constexpr const char* kPathListTypeName2D = "PathList2D";
inline constexpr const char* kPathListPathsField2D = "m_Paths";
inline constexpr const char* kEdgePointsField2D = "m_Points";

// True when the library's polygon builder will accept the points as one convex
// polygon (it asserts instead of refusing, so every polygon is checked first).
bool ValidatePolygonHull(const Vector2* points, int32_t count);
// The path's points moved by offset and taken through the matrix, consecutive
// near-duplicates merged; 0 when any point is not finite or out of range.
uint32_t TransformPathPoints(const PolygonPath& path, const Matrix4x4& matrix, const Vector2& offset, Vector2* out);

// An array of points: count, then the points as raw float pairs.
template <class Pass> void TransferPoints2D(Pass& pass, DynamicArray<Vector2>& points, const char* name)
{
    TransferArray(pass, points, name, 8, 0,
                  [](Pass& p, Vector2& point) { TransferVector2(p, point, kArrayElementFieldName); });
}

// A path list as one nested object: an array of point arrays.
template <class Pass> void TransferPathList2D(Pass& pass, PolygonPathList& list, const char* name)
{
    if (!pass.BeginComposite(name, kPathListTypeName2D, &list, 0))
        return;
    uint32_t count = list.GetPathCount();
    if (pass.BeginArrayField(kPathListPathsField2D, kVectorTypeName, count, &list, 4, 0))
    {
        if constexpr (PassTraits<Pass>::kDescribesLayout)
        {
            PolygonPath templatePath(kPointPathCategory2D);
            TransferPoints2D(pass, templatePath, kArrayElementFieldName);
        }
        else
        {
            if constexpr (PassTraits<Pass>::kReads)
            {
                if (!list.Resize(count))
                    list.Clear();
                count = list.GetPathCount();
            }
            for (uint32_t i = 0; i < count; ++i)
                TransferPoints2D(pass, list[i], kArrayElementFieldName);
        }
        pass.EndArrayField();
    }
    pass.EndComposite();
}

// Closed outlines, possibly concave, overlapping or with holes, cut into convex
// polygons: one fixture per piece.
class PolygonCollider2D : public Collider2D
{
    GANNET_CLASS(PolygonCollider2D, Collider2D)
    GANNET_TRANSFER_ENTRIES()
public:
    PolygonCollider2D(MemoryCategory category, int32_t creationMode);

    static void InitType();

    void Reset() override;
    void CheckConsistency() override;
    void CreateShapes(Body2D* excludedBody) override;
    void FitToRenderer() override;
    // paths: an OutlinePaths2D.
    void ApplyOutlinePaths(const void* paths) override;

    template <class Pass> void Transfer(Pass& pass);

    void OnPathsChanged();
    void CreatePrimitive(int32_t sides, const Vector2& scale, const Vector2& centre, bool rebuild);
    PolygonPathList& GetPaths() { return points; }
    int32_t GetTotalPointCount() const;
    // The convex pieces in one block (freed by the caller with the temporary
    // category), their pointers appended to shapes; null when none was built.
    b2PolygonShape* DecomposeToConvexShapes(DynamicArray<b2Shape*>& shapes, const Matrix4x4& matrix);

    PolygonPathList points;
};

// An open polyline, solid from both sides: one chain in each direction over the
// same points, since the library's open chains collide from one side only.
class EdgeChainCollider2D : public Collider2D
{
    GANNET_CLASS(EdgeChainCollider2D, Collider2D)
    GANNET_TRANSFER_ENTRIES()
public:
    EdgeChainCollider2D(MemoryCategory category, int32_t creationMode);

    void Reset() override;
    void CheckConsistency() override;
    void CreateShapes(Body2D* excludedBody) override;
    void FitToRenderer() override;
    void ApplyOutlinePaths(const void* paths) override;

    template <class Pass> void Transfer(Pass& pass);

    bool SetPoints(const Vector2* values, uint32_t count);
    const DynamicArray<Vector2>& GetPoints() const { return points; }
    // The stored points moved by offset, through the matrix, near-duplicates merged.
    uint32_t TransformEdgePoints(const Matrix4x4& matrix, Vector2* out) const;

    DynamicArray<Vector2> points;
};

template <class Pass> void PolygonCollider2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
        TransferPathList2D(pass, points, kPolygonPointsField2D);
}

template <class Pass> void EdgeChainCollider2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
        TransferPoints2D(pass, points, kEdgePointsField2D);
}
