#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Color.h"
#include "math/PolygonPathList.h"
#include "math/Rect.h"
#include "math/Vector2.h"

#include <cstdint>

// Points of one triangulation: below 65536, as a sprite mesh must hold.
constexpr uint32_t kMaxShapePointCount = 0xFFFF;

// A set of closed paths that become a triangle mesh: filled by tracing the
// opaque pixels of an image or from given outlines, limited to an area, then
// triangulated. Paths are in pixels, with (0, 0) at the image's first pixel.
class PolygonShapeBuilder
{
public:
    explicit PolygonShapeBuilder(MemoryCategory category = kPolygonPathCategory) : m_Paths(category) {}
    virtual ~PolygonShapeBuilder() = default;
    PolygonShapeBuilder(const PolygonShapeBuilder&) = delete;
    PolygonShapeBuilder& operator=(const PolygonShapeBuilder&) = delete;

    // Replaces the paths by the outlines of the regions of width x height
    // pixels whose alpha passes the tolerance, pushed out by extrude (1..32)
    // pixels. The outline tracer is not part of the program yet: the set stays
    // empty.
    virtual void TraceAlpha(const PackedColor* pixels, int32_t width, int32_t height, float tolerance,
                            uint8_t option1, bool option2, uint32_t extrude, float scale, bool option3);
    // Limits a closed path to the rectangle [0, width] x [0, height].
    static void ClipPath(PolygonPath& path, float width, float height);
    // Triangles of every path as one point list and three 16-bit indices per
    // triangle, counter-clockwise. Traced outlines (traced true) and given ones
    // are both cut as simple polygons; a path that would take the points past
    // kMaxShapePointCount is left out.
    void Triangulate(DynamicArray<Vector2>& points, DynamicArray<uint16_t>& indices, bool traced) const;
    // The rectangle around every point; false when there is none.
    bool GetBounds(Rect& out) const;

    PolygonPathList& GetPaths() { return m_Paths; }
    const PolygonPathList& GetPaths() const { return m_Paths; }

private:
    PolygonPathList m_Paths;
};
