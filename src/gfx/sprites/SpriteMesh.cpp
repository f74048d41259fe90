/*
 * Turns a texture rectangle into outline paths and a triangle mesh, and turns a mesh back into its
 * outline. GenerateSpriteMesh limits the rectangle to whole texture pixels, then fills the
 * builder's paths either from outlines the caller gives or by tracing the pixels; triangles and
 * bounds are taken from the builder afterwards. A step that fails returns early, so the results of
 * later steps keep their contents. MeshOutline goes the other way, from indices and vertices
 * alone. Sprite::GetOutline chooses between the two and answers in world units.
 */
#include "gfx/sprites/SpriteMesh.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/textures/shapes/PolygonShapeBuilder.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TextureCopy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kHalf = 0.5f;
// Allocation flag: answer null instead of reporting exhausted memory.
constexpr uint32_t kReturnNullOnFailure = 1;

PackedColor* AllocatePixels(uint64_t count)
{
    // The size is computed in 64 bits and checked first, because the allocator takes a 32-bit byte
    // count and the cast below would cut a larger one.
    if (count == 0 || count * sizeof(PackedColor) > UINT32_MAX)
        return nullptr;
    return static_cast<PackedColor*>(AllocateTaggedWithFlags(uint32_t(count * sizeof(PackedColor)), 16,
                                                             kSpriteTraceCategory, kReturnNullOnFailure, __FILE__,
                                                             __LINE__));
}

// The W x H pixels of the rectangle at (x0, y0) of the texture's first level;
// null (logged when the pixels could not be read) otherwise.
PackedColor* ReadRectanglePixels(Texture2D* texture, int32_t textureWidth, int32_t textureHeight, int32_t x0,
                                 int32_t y0, int32_t width, int32_t height)
{
    PackedColor* rectangle = AllocatePixels(uint64_t(width) * uint64_t(height));
    PackedColor* whole = AllocatePixels(uint64_t(textureWidth) * uint64_t(textureHeight));
    const bool read = rectangle && whole && texture &&
                      texture->GetPixels32(0, whole, textureWidth * textureHeight);
    if (!read)
    {
        // Logged only when both buffers exist, so a failed or refused allocation gives null
        // without this message.
        if (rectangle && whole)
            LogMessage("The sprite's texture pixels could not be read to generate its mesh", 0, __FILE__, __LINE__,
                       1);
        FreeTagged(rectangle, kSpriteTraceCategory);
        FreeTagged(whole, kSpriteTraceCategory);
        return nullptr;
    }
    // Source rows are a whole texture width apart, copied rows only width pixels. With a 64 pixel
    // wide texture and the corner at (3, 2), row 0 starts at pixel 2 * 64 + 3 = 131.
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(rectangle + size_t(row) * size_t(width), whole + (size_t(y0) + row) * size_t(textureWidth) + x0,
                    size_t(width) * sizeof(PackedColor));
    FreeTagged(whole, kSpriteTraceCategory);
    return rectangle;
}

} // namespace

void GenerateSpriteMesh(PolygonShapeBuilder& builder, InstanceId textureId, float pixelsToUnits, const Rect& rect,
                        const Vector2& offset, float detail, uint8_t option1, bool option2, uint32_t extrude,
                        bool option3, bool useGivenOutlines, PolygonPathList* outlines,
                        DynamicArray<SpriteVertex>* vertices, DynamicArray<uint16_t>* indices, Rect* rectangle,
                        Vector4* uvTransform)
{
    SceneObject* object = ObjectRef::Get(textureId);
    if (!object || !object->IsDerivedFrom(Texture::GetClassTypeInfo()))
        return;
    auto* texture = static_cast<Texture*>(object);
    const int32_t textureWidth = texture->GetDataWidth();
    const int32_t textureHeight = texture->GetDataHeight();

    // In doubles, so that huge or non-finite rectangles are refused instead of overflowing.
    const double left = std::floor(double(rect.x)), bottom = std::floor(double(rect.y));
    const double right = std::ceil(double(rect.x) + double(rect.width));
    const double top = std::ceil(double(rect.y) + double(rect.height));
    // Written as a negated "inside" test because comparisons with NaN are false, so a NaN edge is
    // refused too. In a texture 64 wide, a right edge of 64.4 rounds up to 65 and passes, to be
    // clamped to 64 below; 65.2 rounds up to 66 and is refused.
    if (!(left >= 0.0 && bottom >= 0.0 && right <= double(textureWidth) + 1.0 &&
          top <= double(textureHeight) + 1.0))
        return;
    const int32_t x0 = int32_t(left), y0 = int32_t(bottom);
    const int32_t x1 = std::min(int32_t(right), textureWidth), y1 = std::min(int32_t(top), textureHeight);
    const int32_t width = x1 - x0, height = y1 - y0;
    // A negative width, or a rectangle that starts at the texture's edge, leaves no pixels.
    if (width <= 0 || height <= 0)
        return;

    // The pivot in pixels from the corner (x0, y0). A 32 x 16 rectangle at (10, 20) with offset
    // (2, 0) has its pivot at (18, 8).
    const float pivotX = float(width) * kHalf + offset.x - (rect.x - float(x0));
    const float pivotY = float(height) * kHalf + offset.y - (rect.y - float(y0));
    // Scale and shift from mesh units back to texture pixels. With the pivot at 18, a rectangle at
    // x = 10 and 100 pixels per unit, mesh x 0.08 gives 0.08 * 100 + 28 = 36, which is pixel 26 of
    // the rectangle. Written before any path work, so it is set even if that fails.
    if (uvTransform)
        *uvTransform = Vector4(pixelsToUnits, rect.x + pivotX, pixelsToUnits, rect.y + pivotY);

    PolygonPathList& paths = builder.GetPaths();
    // The outlines' bounds are limited to the pixel rectangle.
    builder.SetImageSize(width, height);
    // An empty list counts as no outlines and is traced into instead; Sprite::GetOutline relies on
    // this.
    if (useGivenOutlines && outlines && outlines->GetPathCount() > 0)
    {
        const uint32_t count = outlines->GetPathCount();
        if (!paths.Resize(count))
            return;
        // Given points are relative to the rectangle's centre, while the builder's paths start at
        // its lower left corner. In a 32 x 16 rectangle (-16, -8) becomes (0, 0).
        const Vector2 centre(float(width) * kHalf, float(height) * kHalf);
        for (uint32_t i = 0; i < count; ++i)
        {
            const PolygonPath& given = (*outlines)[i];
            PolygonPath& path = paths[i];
            if (!path.ResizeUninitialized(given.size()))
                return;
            for (uint32_t k = 0; k < given.size(); ++k)
                path[k] = given[k] + centre;
            PolygonShapeBuilder::ClipPath(path, float(width), float(height));
        }
    }
    else
    {
        PackedColor* pixels =
            ReadRectanglePixels(AsTexture2D(texture), textureWidth, textureHeight, x0, y0, width, height);
        if (!pixels)
            return;
        // Detail and tolerance run in opposite directions: 0.25 becomes 0.75, and 1 or more
        // becomes 0. A negative detail is passed on unchanged.
        float tolerance = detail;
        if (detail >= kMinSpriteDetail)
            tolerance = 1.0f - std::min(detail, 1.0f);
        // An extrude of 0 is traced as 1, and one of 100 as 32.
        const uint32_t traceExtrude = std::clamp(extrude, 1u, kMaxSpriteExtrude);
        builder.TraceAlpha(pixels, width, height, tolerance, option1, option2, traceExtrude, kSpriteTraceScale,
                           option3);
        // The traced paths go back to the caller around the pivot and still in pixels; scaling
        // them to units is left to the caller.
        if (outlines && outlines->Resize(paths.GetPathCount()))
        {
            for (uint32_t i = 0; i < paths.GetPathCount(); ++i)
            {
                const PolygonPath& traced = paths[i];
                PolygonPath& path = (*outlines)[i];
                // A path that cannot be resized is skipped, and the remaining ones are still
                // copied.
                if (!path.ResizeUninitialized(traced.size()))
                    continue;
                for (uint32_t k = 0; k < traced.size(); ++k)
                    path[k] = Vector2(traced[k].x - pivotX, traced[k].y - pivotY);
            }
        }
        FreeTagged(pixels, kSpriteTraceCategory);
    }

    if (vertices)
    {
        DynamicArray<Vector2> points(MemoryCategory::Temporary);
        DynamicArray<uint16_t> triangles(MemoryCategory::Temporary);
        // The last argument follows the caller's flag and not the branch taken above: an empty
        // given list that had to be traced still passes false.
        builder.Triangulate(points, triangles, !useGivenOutlines);
        // Vertices and indices change together or not at all, so the indices never refer to an
        // older vertex array.
        if (!triangles.empty() && vertices->ResizeUninitialized(points.size()))
        {
            // Reversing the whole list turns the winding of each triangle: 0 1 2, 3 4 5 becomes 5
            // 4 3, 2 1 0. The order of the triangles is reversed with it.
            std::reverse(triangles.begin(), triangles.end());
            if (indices)
                *indices = triangles;
            for (uint32_t i = 0; i < points.size(); ++i)
                (*vertices)[i] = {Vector3((points[i].x - pivotX) / pixelsToUnits,
                                          (points[i].y - pivotY) / pixelsToUnits, 0.0f),
                                  Vector2(0.0f, 0.0f)};
        }
    }
    // The rectangle is relative to (x0, y0), not to the texture; without bounds it covers the full
    // pixel rectangle.
    if (rectangle && !builder.GetBounds(*rectangle))
        *rectangle = Rect(0.0f, 0.0f, float(width), float(height));
}

void GenerateSpriteMesh(InstanceId texture, float pixelsToUnits, const Rect& rect, const Vector2& offset, float detail,
                        uint8_t option1, bool option2, uint32_t extrude, bool option3, bool useGivenOutlines,
                        PolygonPathList* outlines, DynamicArray<SpriteVertex>* vertices,
                        DynamicArray<uint16_t>* indices, Rect* rectangle, Vector4* uvTransform)
{
    // The builder belongs to this call alone, so no paths carry over from one call to the next.
    PolygonShapeBuilder builder;
    GenerateSpriteMesh(builder, texture, pixelsToUnits, rect, offset, detail, option1, option2, extrude, option3,
                       useGivenOutlines, outlines, vertices, indices, rectangle, uvTransform);
}

void MeshOutline(const DynamicArray<uint16_t>& indices, const DynamicArray<SpriteVertex>& vertices, PolygonPath& path)
{
    // Counts how many triangles use each edge. In a quad of 0 1 2 and 0 2 3 the diagonal is
    // counted twice, as 2-0 and 0-2, and the four sides once each.
    SpriteEdgeUseMap uses(kSpriteEdgeEmptyKey, kSpriteEdgeDeletedKey, indices.size());
    const uint32_t vertexCount = vertices.size();
    // Indices left over after the last full triangle are ignored: of 8, the first 6 are used.
    const uint32_t triangleEnd = indices.size() - indices.size() % 3;
    for (uint32_t i = 0; i < triangleEnd; i += 3)
    {
        const uint16_t corners[3] = {indices[i], indices[i + 1], indices[i + 2]};
        if (corners[0] >= vertexCount || corners[1] >= vertexCount || corners[2] >= vertexCount)
            continue;
        for (int k = 0; k < 3; ++k)
        {
            const SpriteEdgeKey edge = {corners[k], corners[(k + 1) % 3]};
            // The map's reserved keys are zero-length edges at the top of the index range.
            if (edge == kSpriteEdgeEmptyKey || edge == kSpriteEdgeDeletedKey)
                continue;
            // The insert adds a zero count for a new edge and finds the present one otherwise. A
            // boundary edge is met once, so its key keeps the direction of its triangle.
            ++uses.insert({edge, 0}).first->second;
        }
    }

    DynamicArray<SpriteEdgeKey> edges(MemoryCategory::Temporary);
    for (const auto& [edge, count] : uses)
    {
        if (count == 1)
            edges.PushBack(edge);
    }
    const uint32_t edgeCount = edges.size();
    // Each slot gets the edge that starts where the one before it ends. (0,1) (2,3) (1,2) (3,0)
    // becomes (0,1) (1,2) (2,3) (3,0). Only start points are compared, so the chain needs
    // triangles of one winding; separate loops end up one after another in the same path.
    for (uint32_t k = 1; k < edgeCount; ++k)
    {
        const uint16_t end = edges[k - 1].b;
        for (uint32_t j = k; j < edgeCount; ++j)
        {
            if (edges[j].a == end)
            {
                std::swap(edges[k], edges[j]);
                break;
            }
        }
    }

    if (!path.ResizeUninitialized(edgeCount))
        return;
    // Only the start of each edge is stored, so a closed loop of four edges gives four points and
    // the first is not repeated.
    for (uint32_t k = 0; k < edgeCount; ++k)
    {
        const Vector3& position = vertices[edges[k].a].position;
        path[k] = Vector2(position.x, position.y);
    }
}

// ---- the sprite's outline -----------------------------------------------------------------------

void Sprite::GetOutline(float detail, uint8_t option1, bool option2, int32_t extrude, PolygonPathList& outlines)
{
    // The stored mesh is already in units, so this branch does no scaling and ignores detail, the
    // options and extrude.
    if (m_UsesCustomOutline)
    {
        // The mesh is read through a reference of its own, so a change meanwhile makes a copy.
        SpriteGeometry* geometry = m_RenderData.RetainGeometry();
        if (outlines.Resize(1))
            MeshOutline(geometry->indices, geometry->vertices, outlines[0]);
        geometry->Release();
        return;
    }
    // A negative extrude selects the sprite's own value; 0 is kept here and raised to 1 by the
    // tracing.
    const uint32_t used = extrude < 0 ? m_Extrude : uint32_t(extrude);
    GenerateSpriteMesh(m_RenderData.texture, m_PixelsToUnits, m_Rect, m_Offset, detail, option1, option2, used, true,
                       true, &outlines, nullptr, nullptr, nullptr, nullptr);
    // Runs over given and traced paths alike: at 100 pixels per unit, 50 becomes 0.5.
    for (PolygonPath& path : outlines)
    {
        for (Vector2& point : path)
            point = Vector2(point.x / m_PixelsToUnits, point.y / m_PixelsToUnits);
    }
}
