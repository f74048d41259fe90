#pragma once

#include "core/containers/HashMap.h"
#include "core/memory/DynamicArray.h"
#include "gfx/sprites/Sprite.h"
#include "math/PolygonPathList.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "math/Vector4.h"

#include <cstdint>

class PolygonShapeBuilder;

// The temporary pixel buffers of the tracing path.
constexpr MemoryCategory kSpriteTraceCategory = MemoryCategory(5);
// Details below this are handed to the tracer as the tolerance itself.
constexpr float kMinSpriteDetail = 0.0f;
constexpr uint32_t kMaxSpriteExtrude = 32;
// What the tracer gets as its scale.
constexpr float kSpriteTraceScale = 1.0f;

// An undirected mesh edge: equal to the same two indices in either order. It
// keeps the orientation it was first seen in.
struct SpriteEdgeKey
{
    uint16_t a;
    uint16_t b;

    bool operator==(const SpriteEdgeKey& o) const { return (a == o.a && b == o.b) || (a == o.b && b == o.a); }
};
struct SpriteEdgeKeyHash
{
    size_t operator()(const SpriteEdgeKey& key) const
    {
        const uint32_t lo = key.a < key.b ? key.a : key.b;
        const uint32_t hi = key.a < key.b ? key.b : key.a;
        return size_t(lo << 16 | hi);
    }
};
constexpr SpriteEdgeKey kSpriteEdgeEmptyKey = {0xFFFF, 0xFFFF};
constexpr SpriteEdgeKey kSpriteEdgeDeletedKey = {0xFFFE, 0xFFFE};
using SpriteEdgeUseMap = HashMap<SpriteEdgeKey, int32_t, SpriteEdgeKeyHash>;

// Turns the rect of the texture into paths, a triangle mesh, the stored
// rectangle and the uv transform. Every result may be null; outlines is the
// input with useGivenOutlines and at least one path, else an output. Nothing is
// produced without a texture or for a rectangle that is not inside the texture
// (one pixel past its right or top edge is clamped); pixels that cannot be read
// are logged. Results not produced keep their contents.
void GenerateSpriteMesh(PolygonShapeBuilder& builder, InstanceId texture, float pixelsToUnits, const Rect& rect,
                        const Vector2& offset, float detail, uint8_t option1, bool option2, uint32_t extrude,
                        bool option3, bool useGivenOutlines, PolygonPathList* outlines,
                        DynamicArray<SpriteVertex>* vertices, DynamicArray<uint16_t>* indices, Rect* rectangle,
                        Vector4* uvTransform);
// The same with the program's shape builder.
void GenerateSpriteMesh(InstanceId texture, float pixelsToUnits, const Rect& rect, const Vector2& offset, float detail,
                        uint8_t option1, bool option2, uint32_t extrude, bool option3, bool useGivenOutlines,
                        PolygonPathList* outlines, DynamicArray<SpriteVertex>* vertices,
                        DynamicArray<uint16_t>* indices, Rect* rectangle, Vector4* uvTransform);

// The boundary of a triangle mesh as one path: the edges used by one triangle
// only, chained end to start where they meet (edges that do not meet stay in
// place). Triangles with an index past the vertices are left out.
void MeshOutline(const DynamicArray<uint16_t>& indices, const DynamicArray<SpriteVertex>& vertices, PolygonPath& path);
