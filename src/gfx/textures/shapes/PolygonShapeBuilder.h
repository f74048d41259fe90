#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/textures/shapes/Outline.h"
#include "math/Color.h"
#include "math/PolygonPathList.h"
#include "math/Rect.h"
#include "math/Vector2.h"

#include <cstdint>

// Points of one triangulation: 16-bit indices address at most this many.
constexpr uint32_t kMaxShapePointCount = kMaxOutlineMeshVertices;

// A set of closed paths that become a triangle mesh: filled by tracing the
// opaque pixels of an image (OutlineGenerator) or from given outlines, limited
// to an area, then tessellated (TessellateOutlines). Paths are in pixels, with
// (0, 0) at the image's first pixel.
class PolygonShapeBuilder
{
public:
    explicit PolygonShapeBuilder(MemoryCategory category = kPolygonPathCategory) : m_Paths(category) {}
    virtual ~PolygonShapeBuilder() = default;
    PolygonShapeBuilder(const PolygonShapeBuilder&) = delete;
    PolygonShapeBuilder& operator=(const PolygonShapeBuilder&) = delete;

    // Replaces the paths by the reduced outlines of width x height pixels:
    // OutlineGenerator::Generate with reduction = tolerance, alphaThreshold =
    // option1, keepHoles = option2, dilation = extrude, extrusion = scale and
    // collapse mode when option3 is set (refinement otherwise).
    virtual void TraceAlpha(const PackedColor* pixels, int32_t width, int32_t height, float tolerance,
                            uint8_t option1, bool option2, uint32_t extrude, float scale, bool option3);
    // Limits a closed path to the rectangle [0, width] x [0, height] (the
    // outline clipping, inclusive, sides in the order min x, max x, min y, max y).
    static void ClipPath(PolygonPath& path, float width, float height);
    // The image size given paths are bounded by (tracing sets it too).
    void SetImageSize(int32_t width, int32_t height);
    // TessellateOutlines over the paths: one point list and three 16-bit
    // indices per triangle; with traced set the points are rounded to whole
    // pixels. No paths leave both arrays as they are.
    void Triangulate(DynamicArray<Vector2>& points, DynamicArray<uint16_t>& indices, bool traced);
    // OutlineGenerator::GetBounds over the paths; false when there is none.
    bool GetBounds(Rect& out);

    PolygonPathList& GetPaths() { return m_Paths; }
    const PolygonPathList& GetPaths() const { return m_Paths; }
    const OutlineGenerator& GetGenerator() const { return m_Generator; }

private:
    // Brings the generator's outlines in line with the paths: traced outlines
    // whose paths are unchanged keep their own bounds.
    void SyncOutlines();

    PolygonPathList m_Paths;
    OutlineGenerator m_Generator;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
};
