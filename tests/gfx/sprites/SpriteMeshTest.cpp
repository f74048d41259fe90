/*
 * FixedTracer takes the place of real tracing and answers one known 4 by 2 path, so the tests see
 * what GenerateSpriteMesh does around it: clamping the rectangle, fetching pixels, moving outlines
 * about the pivot and cutting the mesh. The opposite way, from triangles back to a boundary, is
 * checked on MeshOutline and SpriteEdgeKey. The tests that go through a Sprite check that
 * GetOutline answers in world units.
 */
#include "SpriteTestSupport.h"

#include "../../math/PolygonPathTestSupport.h"

#include "gfx/textures/shapes/PolygonShapeBuilder.h"
#include "gfx/sprites/SpriteMesh.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// A tracer that records what it was given and answers one fixed path.
class FixedTracer : public PolygonShapeBuilder
{
public:
    // Reads the first and last pixel, so it needs at least one; the rectangle clamping has to keep
    // empty areas away from it.
    void TraceAlpha(const PackedColor* pixels, int32_t width, int32_t height, float tolerance, uint8_t, bool,
                    uint32_t extrude, float, bool) override
    {
        ++calls;
        seenWidth = width;
        seenHeight = height;
        seenTolerance = tolerance;
        seenExtrude = extrude;
        firstPixel = pixels[0];
        lastPixel = pixels[width * height - 1];
        GetPaths().Resize(1);
        GetPaths()[0] = MakePath({{1, 1}, {5, 1}, {5, 3}, {1, 3}});
    }
    int calls = 0;
    int32_t seenWidth = 0, seenHeight = 0;
    float seenTolerance = 0;
    uint32_t seenExtrude = 0;
    PackedColor firstPixel, lastPixel;
};

class SpriteMeshTest : public SpriteTestBase
{
protected:
    // Traces rect of the texture with the fixed tracer; every result asked for.
    struct Traced
    {
        FixedTracer tracer;
        PolygonPathList outlines;
        DynamicArray<SpriteVertex> vertices{MemoryCategory::Default};
        DynamicArray<uint16_t> indices{MemoryCategory::Default};
        Rect rectangle{-1, -1, -1, -1};
        Vector4 transform{-1, -1, -1, -1};
    };
    // The 2.0f is the number of pixels per world unit, so mesh positions come out as half the
    // pixel distances. The flag before the outlines is false: they are written, not read.
    void Trace(Traced& t, InstanceId texture, const Rect& rect, float detail = 0.25f, uint32_t extrude = 0,
               const Vector2& offset = Vector2(0, 0))
    {
        GenerateSpriteMesh(t.tracer, texture, 2.0f, rect, offset, detail, 0, true, extrude, true, false, &t.outlines,
                           &t.vertices, &t.indices, &t.rectangle, &t.transform);
    }
};

// Edges are rounded out to whole pixels and one pixel of excess is cut off. On the 8 by 6 texture
// the second case ends at 1 + 5.5 = 6.5, rounds to 7 and is cut to 6. A start at x = 8 also ends
// within that one pixel, but nothing is left after the cut, so it is refused.
TEST_F(SpriteMeshTest, RectanglesOnePixelPastTheTextureAreClampedAndOthersProduceNothing)
{
    Texture2D* texture = MakeTexture(8, 6);
    const struct
    {
        const char* what;
        Rect rect;
        int32_t width;
    } cases[] = {{"one past the right edge", {0, 0, 9, 6}, 8},
                 {"rounded up to one past the top", {2, 1, 6, 5.5f}, 6},
                 {"two past the right edge", {0, 0, 10, 6}, 0},
                 {"left of the texture", {-1, 0, 4, 4}, 0},
                 {"a negative width", {4, 0, -3, 4}, 0},
                 {"starting at the right edge", {8, 0, 0.5f, 4}, 0},
                 {"not a number", {NAN, 0, 4, 4}, 0}};
    for (const auto& c : cases)
    {
        Traced t;
        LogCapture log;
        Trace(t, texture->GetInstanceId(), c.rect);
        EXPECT_TRUE(LogCapture::Records().empty()) << c.what;
        EXPECT_EQ(t.tracer.calls, c.width ? 1 : 0) << c.what;
        EXPECT_EQ(t.tracer.seenWidth, c.width) << c.what;
        if (!c.width)
        {
            EXPECT_EQ(t.rectangle, Rect(-1, -1, -1, -1)) << c.what << ": results keep their contents";
            EXPECT_EQ(t.transform, Vector4(-1, -1, -1, -1)) << c.what;
        }
    }
    Traced none;
    Trace(none, 0, Rect(0, 0, 4, 4));
    EXPECT_EQ(none.tracer.calls, 0) << "no texture";
}

TEST_F(SpriteMeshTest, UnreadablePixelsLogOneErrorWithoutContext)
{
    Texture2D* texture = Make<Texture2D>();
    ASSERT_TRUE(texture->Reinitialize(8, 8, kTexFormatR8G8B8A8, 0, 1, 1, nullptr));
    // The texture object and its id stay valid and only the pixels are gone, so this differs from
    // the lookup of id 0, which finds no texture.
    texture->DropStorageAndDeviceTextures();
    Traced t;
    LogCapture log;
    Trace(t, texture->GetInstanceId(), Rect(0, 0, 4, 4));
    EXPECT_EQ(t.tracer.calls, 0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].context, nullptr);
    EXPECT_EQ(t.vertices.size(), 0u);
}

TEST_F(SpriteMeshTest, TracingGetsTheRectanglePixelsTheToleranceAndAClampedExtrude)
{
    Texture2D* texture = MakeTexture(16, 8);
    const struct
    {
        float detail;
        uint32_t extrude;
        // Tolerance is 1 minus detail with detail limited to 1, so 0.25 gives 0.75 and 2.0 gives
        // 0; a negative detail is handed on unchanged. Extrude is brought into 1 to 32, so 0
        // becomes 1 and 100 becomes 32.
        float tolerance;
        uint32_t traced;
    } cases[] = {{0.25f, 0, 0.75f, 1}, {2.0f, 100, 0.0f, 32}, {-0.5f, 5, -0.5f, 5}, {0.0f, 0xFFFFFFFFu, 1.0f, 32}};
    for (const auto& c : cases)
    {
        Traced t;
        Trace(t, texture->GetInstanceId(), Rect(3, 2, 6, 4), c.detail, c.extrude);
        EXPECT_EQ(t.tracer.seenTolerance, c.tolerance) << c.detail;
        EXPECT_EQ(t.tracer.seenExtrude, c.traced) << c.extrude;
        EXPECT_EQ(t.tracer.seenWidth, 6);
        EXPECT_EQ(t.tracer.seenHeight, 4);
        // The texels of MakeTexture hold their own x and y in red and green. Six by four from (3,
        // 2) ends at (3 + 6 - 1, 2 + 4 - 1) = (8, 5).
        EXPECT_EQ(t.tracer.firstPixel, PackedColor(3, 2, 0, 255));
        EXPECT_EQ(t.tracer.lastPixel, PackedColor(8, 5, 0, 255));
    }
}

TEST_F(SpriteMeshTest, TracedOutlinesMeshAndRectangleAreAroundThePivot)
{
    Texture2D* texture = MakeTexture(16, 8);
    Traced t;
    // 6 x 4 pixels from (3.5, 2): the pixel rectangle starts half a pixel earlier.
    Trace(t, texture->GetInstanceId(), Rect(3.5f, 2, 5.5f, 4), 0.25f, 0, Vector2(1, 0));
    // The pivot inside the pixel rectangle: x is half the width, 3, plus the offset of 1, less the
    // half pixel of the earlier start, giving 3.5; y is half the height, 2. Outline corner (1, 1)
    // therefore becomes (-2.5, -1).
    const float px = 3.0f + 1.0f - 0.5f, py = 2.0f;
    EXPECT_EQ(t.transform, Vector4(2, 3.5f + px, 2, 2 + py));
    ASSERT_EQ(t.outlines.GetPathCount(), 1u);
    EXPECT_EQ(Points(t.outlines[0]),
              (std::vector<Vector2>{{1 - px, 1 - py}, {5 - px, 1 - py}, {5 - px, 3 - py}, {1 - px, 3 - py}}));
    EXPECT_EQ(t.rectangle, Rect(1, 1, 4, 2));
    ASSERT_EQ(t.vertices.size(), 4u);
    EXPECT_EQ(t.vertices[1].position, Vector3((5 - px) / 2, (1 - py) / 2, 0));
    EXPECT_EQ(t.vertices[1].uv, Vector2(0, 0));
    // The builder cuts counter-clockwise triangles; the mesh gets them the other way round.
    PolygonShapeBuilder again;
    // A plain builder cuts the same path to supply the expected indices. Reading them from the
    // back turns every triangle round and also reverses the order of the triangles.
    again.GetPaths().Resize(1);
    again.GetPaths()[0] = MakePath({{1, 1}, {5, 1}, {5, 3}, {1, 3}});
    DynamicArray<Vector2> points(MemoryCategory::Default);
    DynamicArray<uint16_t> forward(MemoryCategory::Default);
    again.Triangulate(points, forward, true);
    ASSERT_EQ(t.indices.size(), forward.size());
    for (uint32_t i = 0; i < forward.size(); ++i)
        EXPECT_EQ(t.indices[i], forward[forward.size() - 1 - i]);

    // Without paths the rectangle is the whole pixel rectangle.
    Rect whole;
    GenerateSpriteMesh(texture->GetInstanceId(), 2, Rect(3.5f, 2, 5.5f, 4), Vector2(0, 0), 0, 0, true, 0, true, false,
                       nullptr, nullptr, nullptr, &whole, nullptr);
    EXPECT_EQ(whole, Rect(0, 0, 6, 4));
}

TEST_F(SpriteMeshTest, GivenOutlinesAreMovedByHalfTheSizeAndClippedToIt)
{
    Texture2D* texture = MakeTexture(16, 8);
    PolygonPathList given;
    given.Resize(1);
    given[0] = MakePath({{-2, -2}, {5, -2}, {5, 2}, {-2, 2}});
    FixedTracer builder;
    DynamicArray<SpriteVertex> vertices(MemoryCategory::Default);
    DynamicArray<uint16_t> indices(MemoryCategory::Default);
    Rect rectangle;
    // The last flag, true here, makes given an input instead of a result.
    GenerateSpriteMesh(builder, texture->GetInstanceId(), 1, Rect(0, 0, 6, 4), Vector2(0, 0), 0, 0, true, 0, true, true,
                       &given, &vertices, &indices, &rectangle, nullptr);
    EXPECT_EQ(builder.calls, 0) << "no tracing";
    ASSERT_EQ(builder.GetPaths().GetPathCount(), 1u);
    // Moved by (3, 2) to (1, 0)..(8, 4), then limited to 6 x 4.
    EXPECT_EQ(rectangle, Rect(1, 0, 5, 4));
    EXPECT_EQ(Points(given[0]).size(), 4u) << "the given outline stays as it was";
    EXPECT_EQ(indices.size(), 6u);
    // At one pixel per unit the clipped x range of 1 to 6, less the half width of 3, gives -2 to
    // 3.
    for (const SpriteVertex& v : vertices)
        EXPECT_TRUE(v.position.x >= -2 && v.position.x <= 3) << v.position.x;
}

// ---- outlines ----

TEST(SpriteEdgeKey, EqualInEitherOrderAndHashedByTheSortedPair)
{
    EXPECT_EQ((SpriteEdgeKey{3, 9}), (SpriteEdgeKey{9, 3}));
    EXPECT_FALSE((SpriteEdgeKey{3, 9}) == (SpriteEdgeKey{3, 8}));
    // The smaller index goes into the upper 16 bits and the larger into the lower, which two
    // 16-bit indices fill without overlap.
    EXPECT_EQ(SpriteEdgeKeyHash()({9, 3}), (3u << 16) | 9u);
    EXPECT_EQ(SpriteEdgeKeyHash()({3, 9}), SpriteEdgeKeyHash()({9, 3}));
}

DynamicArray<SpriteVertex> Vertices(std::initializer_list<Vector2> points)
{
    DynamicArray<SpriteVertex> out(MemoryCategory::Default);
    for (const Vector2& p : points)
        out.PushBack({Vector3(p.x, p.y, 0), Vector2(0, 0)});
    return out;
}

DynamicArray<uint16_t> IndexArray(std::initializer_list<uint16_t> values)
{
    DynamicArray<uint16_t> out(MemoryCategory::Default);
    for (uint16_t v : values)
        out.PushBack(v);
    return out;
}

TEST(MeshOutline, TwoTrianglesSharingAnEdgeGiveAFourPointLoop)
{
    const auto vertices = Vertices({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    // Five points that belong to no answer, so old contents left in the path would show in the
    // size check.
    PolygonPath path = MakePath({{9, 9}, {9, 9}, {9, 9}, {9, 9}, {9, 9}});
    // Edge 1-2 occurs in both triangles and so is no boundary; the four edges used once form the
    // loop.
    MeshOutline(IndexArray({0, 1, 2, 2, 1, 3}), vertices, path);
    ASSERT_EQ(path.size(), 4u);
    // Every corner once, each point followed by a neighbour along the square's sides.
    std::vector<Vector2> points = Points(path);
    for (const Vector2& corner : std::vector<Vector2>{{0, 0}, {1, 0}, {0, 1}, {1, 1}})
        EXPECT_EQ(std::count(points.begin(), points.end(), corner), 1);
    for (size_t i = 0; i < 4; ++i)
    {
        const Vector2 a = points[i], b = points[(i + 1) % 4];
        // A side of the unit square sums to 1 and a diagonal to 2, so this holds whatever point
        // the loop starts at and whichever way it runs.
        EXPECT_EQ(std::abs(a.x - b.x) + std::abs(a.y - b.y), 1.0f) << i;
    }

    // Triangles that name vertices past the array, and a part triangle, are left out.
    MeshOutline(IndexArray({0, 1, 2, 2, 1, 9, 3, 1}), vertices, path);
    // Only triangle 0, 1, 2 counts: 2, 1, 9 names vertex 9 of 4, and the closing 3, 1 lacks its
    // third index.
    EXPECT_EQ(path.size(), 3u);
}

TEST_F(SpriteMeshTest, ACustomOutlineSpriteAnswersItsMeshBoundaryInWorldUnits)
{
    Texture2D* texture = MakeTexture(16, 8);
    PolygonPathList given;
    given.Resize(1);
    given[0] = MakePath({{-4, -2}, {4, -2}, {4, 2}, {-4, 2}});
    Sprite* sprite = MakeSprite();
    sprite->Initialize(texture, Rect(0, 0, 8, 4), Vector2(0.5f, 0.5f), 2, 0, 1, Vector4(), 0, true, &given);
    EXPECT_TRUE(sprite->HasGeneratedMesh());
    EXPECT_EQ(Indices(*sprite).size(), 6u);
    EXPECT_EQ(sprite->GetRenderData().textureRect, Rect(0, 0, 8, 4));

    PolygonPathList outlines;
    sprite->GetOutline(0, 0, false, -1, outlines);
    ASSERT_EQ(outlines.GetPathCount(), 1u);
    std::vector<Vector2> points = Points(outlines[0]);
    ASSERT_EQ(points.size(), 4u);
    // The given corner (4, 2) at 2 pixels per unit is (2, 1). Start and direction of the loop are
    // left open.
    for (const Vector2& corner : std::vector<Vector2>{{-2, -1}, {2, -1}, {2, 1}, {-2, 1}})
        EXPECT_EQ(std::count(points.begin(), points.end(), corner), 1);
    EXPECT_EQ(sprite->GetRenderData().GetGeometry().GetRefCount(), 1) << "the extra reference is gone again";
}

TEST_F(SpriteMeshTest, OutlinePathsAlreadyInTheListAreOnlyScaledToUnits)
{
    Texture2D* texture = MakeTexture(16, 8);
    Sprite* sprite = MakeQuad(texture, Rect(0, 0, 8, 4));
    PolygonPathList outlines;
    outlines.Resize(2);
    outlines[0] = MakePath({{100, 50}, {-200, 0}});
    outlines[1] = MakePath({{7, 7}});
    // The sprite has 100 pixels per unit, so (100, 50) becomes (1, 0.5). Points are not limited to
    // the rectangle here, as -200 passes through to -2.
    sprite->GetOutline(0.5f, 0, true, -1, outlines);
    ASSERT_EQ(outlines.GetPathCount(), 2u);
    EXPECT_EQ(Points(outlines[0]), (std::vector<Vector2>{{1, 0.5f}, {-2, 0}}));
    EXPECT_EQ(Points(outlines[1]), (std::vector<Vector2>{{0.07f, 0.07f}}));

    // An empty list traces: the opaque rectangle gives one path around it.
    PolygonPathList traced;
    sprite->GetOutline(0.5f, 0, true, -1, traced);
    ASSERT_EQ(traced.GetPathCount(), 1u);
    EXPECT_GE(traced[0].size(), 4u);
}

} // namespace
