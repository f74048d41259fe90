/*
 * Keeps a list of paths and the generator's outlines in step. TraceAlpha fills the outlines and
 * copies their points into the paths; callers may then change the paths, and SyncOutlines rebuilds
 * the outlines that no longer match before Triangulate or GetBounds reads them. ClipPath stands
 * apart and works on a temporary outline.
 */
#include "gfx/textures/shapes/PolygonShapeBuilder.h"

#include <cmath>

namespace {

// Compares exactly, as an untouched path still holds the values VerticesToPath copied into it.
bool PathMatches(const PolygonPath& path, const OutlineVertexArray& vertices)
{
    if (path.size() != vertices.size())
        return false;
    for (uint32_t i = 0; i < path.size(); ++i)
    {
        if (path[i].x != vertices[i].x || path[i].y != vertices[i].y)
            return false;
    }
    return true;
}

void PathToVertices(const PolygonPath& path, OutlineVertexArray& vertices)
{
    vertices.resize(path.size());
    for (uint32_t i = 0; i < path.size(); ++i)
    {
        // Resets the other members too, so nothing but x and y carries over.
        vertices[i] = OutlineVertex();
        vertices[i].x = path[i].x;
        vertices[i].y = path[i].y;
    }
}

bool VerticesToPath(const OutlineVertexArray& vertices, PolygonPath& path)
{
    if (!path.ResizeUninitialized(uint32_t(vertices.size())))
        return false;
    for (uint32_t i = 0; i < path.size(); ++i)
        path[i] = Vector2(vertices[i].x, vertices[i].y);
    return true;
}

} // namespace

void PolygonShapeBuilder::TraceAlpha(const PackedColor* pixels, int32_t width, int32_t height, float tolerance,
                                     uint8_t option1, bool option2, uint32_t extrude, float scale, bool option3)
{
    m_Generator.outlines.clear();
    m_Generator.Generate(reinterpret_cast<const uint8_t*>(pixels), width, height, tolerance, option1, option2,
                         int32_t(extrude), scale, option3 ? kOutlineReduceCollapse : kOutlineReduceRefine);
    m_Width = width;
    m_Height = height;
    const std::vector<Outline>& outlines = m_Generator.outlines;
    if (!m_Paths.Resize(uint32_t(outlines.size())))
    {
        m_Paths.Clear();
        return;
    }
    for (uint32_t i = 0; i < outlines.size(); ++i)
        VerticesToPath(outlines[i].vertices, m_Paths[i]);
}

void PolygonShapeBuilder::ClipPath(PolygonPath& path, float width, float height)
{
    if (path.empty())
        return;
    Outline outline;
    PathToVertices(path, outline.vertices);
    // Also computes bounds from the path, so it must run before the four assignments that replace
    // them. A width of 10.5 gives image width 11 but maxX 10.5.
    outline.SetImageSize(int32_t(std::ceil(width)), int32_t(std::ceil(height)));
    // The clip rectangle is the image, not the path's own (clamped) bounds.
    outline.minX = 0.0f;
    outline.minY = 0.0f;
    outline.maxX = width;
    outline.maxY = height;
    outline.ClipToBounds();
    VerticesToPath(outline.vertices, path);
}

void PolygonShapeBuilder::SetImageSize(int32_t width, int32_t height)
{
    m_Width = width;
    m_Height = height;
}

void PolygonShapeBuilder::SyncOutlines()
{
    std::vector<Outline>& outlines = m_Generator.outlines;
    const uint32_t count = m_Paths.GetPathCount();
    outlines.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        Outline& outline = outlines[i];
        // Paths and outlines pair up by index, so removing the first path shifts the others, and
        // those are rebuilt unless they happen to match.
        if (PathMatches(m_Paths[i], outline.vertices) && outline.width == m_Width && outline.height == m_Height)
            continue;
        outline = Outline();
        PathToVertices(m_Paths[i], outline.vertices);
        // Needs the vertices in place, since it computes the bounds from them.
        outline.SetImageSize(m_Width, m_Height);
    }
}

void PolygonShapeBuilder::Triangulate(DynamicArray<Vector2>& points, DynamicArray<uint16_t>& indices, bool traced)
{
    // GetPaths hands out the list for changes, so the outlines may be stale here.
    SyncOutlines();
    TessellateOutlines(m_Generator.outlines, points, indices, traced);
}

bool PolygonShapeBuilder::GetBounds(Rect& out)
{
    SyncOutlines();
    return m_Generator.GetBounds(out);
}
