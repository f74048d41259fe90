/*
 * Exercises the script functions for sprites and for the renderer that draws them, using textures,
 * arrays and wrappers from the drawing fixture. Sprites are made through the binding, read back
 * through the getters, and in places altered by setting bits directly in their render data to
 * reach packed or generated-mesh states. Bad input is answered in three ways, and the tests keep
 * them apart: a null result, a raised script exception, or a log entry that leaves the sprite
 * unchanged.
 */
#include "DrawingBindingsFixture.h"

#include "gfx/sprites/renderer/SpriteImageRenderer.h"
#include "gfx/sprites/Sprite.h"
#include "bindings/SpriteBindings.h"

namespace
{

class SpriteBindingsTest : public DrawingBindingsTest
{
protected:
    // Defaults to a centred pivot and no border, so that a test only names the values it checks.
    ScriptObject* NewSprite(ScriptObject* texture, Rect rect, float pixelsPerUnit = 100.0f,
                            Vector2 pivot = Vector2(0.5f, 0.5f), Vector4 border = Vector4(0, 0, 0, 0))
    {
        return SpriteCreate(texture, &rect, &pivot, pixelsPerUnit, 0, 0, &border);
    }
    static Sprite* Of(ScriptObject* sprite) { return Native<Sprite>(sprite); }
    // Gives an empty string when nothing was raised, so a failing expectation can print it without
    // a check.
    static std::string Message(const std::optional<ScriptRaise>& raise) { return raise ? raise->message : ""; }
};

TEST_F(SpriteBindingsTest, RectanglesMustLieInTheTextureAndPixelsPerUnitAboveZero)
{
    ScriptObject* texture = NewTexture(8, 4);
    // A null texture and a wrapper without a native object both give null rather than raising.
    EXPECT_EQ(NewSprite(nullptr, Rect(0, 0, 4, 4)), nullptr);
    EXPECT_EQ(NewSprite(NewWrapper(), Rect(0, 0, 4, 4)), nullptr);

    // Touching the edge is allowed: 4 + 4 equals the width of 8, while 5 + 4 = 9 below goes past
    // it.
    ScriptObject* edge = NewSprite(texture, Rect(4, 0, 4, 4));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(Of(edge)->GetMemoryCategory(), MemoryCategory(50));
    const std::optional<ScriptRaise> past = Thrown([&] { NewSprite(texture, Rect(5, 0, 4, 4)); });
    ASSERT_TRUE(past);
    EXPECT_STREQ(past->className, "ArgumentException");
    EXPECT_NE(Message(past).find("x 5, y 0, width 4, height 4"), std::string::npos) << Message(past);
    EXPECT_NE(Message(past).find("8 x 4"), std::string::npos) << Message(past);
    // Here the height fails, since 1 + 4 = 5 is more than 4.
    EXPECT_EQ(RaisedClass([&] { NewSprite(texture, Rect(0, 1, 4, 4)); }), std::string("ArgumentException"));
    EXPECT_EQ(RaisedClass([&] { NewSprite(texture, Rect(0, 0, 4, 4), 0.0f); }), std::string("ArgumentException"));
    EXPECT_EQ(RaisedClass([&] { NewSprite(texture, Rect(0, 0, 4, 4), -1.0f); }), std::string("ArgumentException"));
    // Any value above zero will do, however small.
    ASSERT_NE(NewSprite(texture, Rect(0, 0, 4, 4), 1e-4f), nullptr);

    // What scripts read back of a sprite they made.
    ScriptObject* sprite = NewSprite(texture, Rect(2, 0, 4, 2), 2.0f, Vector2(0.25f, 1.0f), Vector4(1, 0, 2, 1));
    Rect rect;
    SpriteGetRect(sprite, &rect);
    EXPECT_EQ(rect.x, 2.0f);
    EXPECT_EQ(rect.width, 4.0f);
    Vector2 pivot, minimum;
    // The pivot is given as a fraction of the rectangle: 0.25 of 4 is 1 pixel and 1.0 of 2 is 2
    // pixels.
    SpriteGetPivotInPixels(sprite, &pivot);
    EXPECT_EQ(pivot, Vector2(1.0f, 2.0f));
    // The minimum size is the sum of opposite borders: 1 + 2 across and 0 + 1 upwards.
    SpriteGetMinimumSize(sprite, &minimum);
    EXPECT_EQ(minimum, Vector2(3.0f, 1.0f));
    // Four pixels at 2 per unit are 2 units wide, so the extent is 1. The pivot lies 0.5 units
    // from the left edge, which puts the sprite between -0.5 and 1.5 with its centre at 0.5.
    AABB bounds;
    SpriteGetBounds(sprite, &bounds);
    EXPECT_FLOAT_EQ(bounds.m_Extent.x, 1.0f) << "4 pixels at 2 per unit";
    EXPECT_FLOAT_EQ(bounds.m_Center.x, 0.5f) << "the pivot a quarter in";
    EXPECT_EQ(SpriteGetTexture(sprite), texture);
    EXPECT_EQ(SpriteGetAlphaTexture(sprite), nullptr);
    EXPECT_EQ(Elements<Vector2>(SpriteGetVertices(sprite)).size(), 4u);
    EXPECT_EQ(Elements<uint16_t>(SpriteGetTriangles(sprite)).size(), 6u);
    // Pixels 2 to 6 of a texture 8 wide map to 0.25 and 0.75.
    const std::vector<Vector2> uv = Elements<Vector2>(SpriteGetUV(sprite));
    ASSERT_EQ(uv.size(), 4u);
    for (const Vector2& coordinate : uv)
        EXPECT_TRUE(coordinate.x >= 0.25f && coordinate.x <= 0.75f) << coordinate.x;
    // Vertically the rectangle covers 2 of 4 pixels, hence 0 to 0.5. The borders do not shrink the
    // outer coordinates.
    Vector4 outer;
    SpriteGetOuterUV(sprite, &outer);
    EXPECT_EQ(outer, Vector4(0.25f, 0.0f, 0.75f, 0.5f));
    EXPECT_EQ(Raised([] { SpriteIsPacked(nullptr); }), kNullReference);
}

TEST_F(SpriteBindingsTest, PackingQueriesNeedAPackedSpriteAndTheRectangleAPackingByRectangle)
{
    ScriptObject* sprite = NewSprite(NewTexture(8, 8), Rect(0, 0, 8, 8));
    // A reference into the sprite's own render data, so changing the bits below alters the sprite
    // without any packing step.
    uint32_t& settings = Of(sprite)->GetRenderData().settings;
    EXPECT_FALSE(SpriteIsPacked(sprite));
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // raised text begins with the exception's name.
    EXPECT_EQ(Raised([&] { SpriteGetPackingMode(sprite); }).rfind(kEngineException, 0), 0u);
    EXPECT_EQ(Raised([&] { SpriteGetPackingRotation(sprite); }).rfind(kEngineException, 0), 0u);
    // The texture rectangle is available without packing, unlike the packing mode and rotation.
    Rect rect;
    SpriteGetTextureRect(sprite, &rect);
    EXPECT_EQ(rect.width, 8.0f);

    settings |= kSpritePackedBit | kSpritePackingModeBit | (3u << kSpriteRotationShift);
    EXPECT_TRUE(SpriteIsPacked(sprite));
    EXPECT_EQ(SpriteGetPackingMode(sprite), 1);
    EXPECT_EQ(SpriteGetPackingRotation(sprite), 3);
    // Starts away from zero so that the expected zero offset proves the call wrote it.
    Vector2 offset(9, 9);
    SpriteGetTextureRectOffset(sprite, &offset);
    EXPECT_EQ(offset, Vector2(0, 0));

    // Packed as a tight mesh: no rectangle to give.
    settings &= ~kSpritePackingModeBit;
    EXPECT_EQ(SpriteGetPackingMode(sprite), 0);
    // The packed bit is still set, so the refusal comes from the packing mode alone.
    EXPECT_EQ(Raised([&] { SpriteGetTextureRect(sprite, &rect); }).rfind(kEngineException, 0), 0u);
    EXPECT_EQ(Raised([&] { SpriteGetTextureRectOffset(sprite, &offset); }).rfind(kEngineException, 0), 0u);
}

TEST_F(SpriteBindingsTest, GeometryIsOverriddenOnlyOnGeneratedMeshesAndOnlyWithWholeTriangles)
{
    ScriptObject* sprite = NewSprite(NewTexture(8, 8), Rect(0, 0, 8, 8));
    const std::vector<Vector2> before = Elements<Vector2>(SpriteGetVertices(sprite));
    ScriptObject* points = Values(CoreScriptClasses().Vector2Class, std::vector<Vector2>{{0, 0}, {8, 0}, {0, 8}});
    ScriptClass* shortClass = runtime.CoreClass("UInt16");
    ScriptObject* triangle = Values(shortClass, std::vector<uint16_t>{0, 1, 2});
    {
        // A full-rectangle sprite keeps its quad.
        LogCapture log;
        SpriteOverrideGeometry(sprite, points, triangle);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].context, Of(sprite));
        EXPECT_EQ(Elements<Vector2>(SpriteGetVertices(sprite)), before);
    }
    // The points and triangle refused above are accepted further down, and this bit is the only
    // difference between the two calls.
    Of(sprite)->GetRenderData().settings |= kSpriteGeneratedMeshBit;
    struct Refused
    {
        uint32_t points;
        std::vector<uint16_t> indices;
    };
    // In turn: four indices do not form whole triangles, index 3 is past the last of three points,
    // and 65536 points are too many even though the indices are valid.
    for (const Refused& c : {Refused{3, {0, 1, 2, 0}}, Refused{3, {0, 1, 3}}, Refused{65536, {0, 1, 2}}})
    {
        SCOPED_TRACE(c.points);
        std::vector<Vector2> many(c.points, Vector2(1, 1));
        LogCapture log;
        SpriteOverrideGeometry(sprite, Values(CoreScriptClasses().Vector2Class, many), Values(shortClass, c.indices));
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(Elements<Vector2>(SpriteGetVertices(sprite)), before);
    }
    SpriteOverrideGeometry(sprite, points, triangle);
    EXPECT_EQ(Elements<Vector2>(SpriteGetVertices(sprite)).size(), 3u);
    EXPECT_EQ(Elements<uint16_t>(SpriteGetTriangles(sprite)), (std::vector<uint16_t>{0, 1, 2}));
    // A null array raises, whereas unusable contents are only logged.
    EXPECT_TRUE(RaisedArgumentNull([&] { SpriteOverrideGeometry(sprite, nullptr, triangle); }));
}

TEST_F(SpriteBindingsTest, TheRendererKeepsItsSpriteTintAndFlipsAndBoundsFollowTheFlips)
{
    SpriteImageRenderer* renderer = Make<SpriteImageRenderer>();
    ScriptObject* self = Wrap(renderer);
    AABB bounds;
    // Without a sprite the bounds have no size, and asking for them is still allowed.
    SpriteRendererGetBounds(self, &bounds);
    EXPECT_EQ(bounds.m_Extent, Vector3(0, 0, 0));
    EXPECT_EQ(SpriteRendererGetSprite(self), nullptr);

    ScriptObject* sprite = NewSprite(NewTexture(8, 8), Rect(0, 0, 8, 4), 4.0f, Vector2(0.0f, 0.0f));
    SpriteRendererSetSprite(self, sprite);
    EXPECT_EQ(SpriteRendererGetSprite(self), sprite);
    EXPECT_EQ(renderer->GetCachedSprite(), Of(sprite));
    // The same sprite again refreshes nothing: a forgotten cache stays forgotten.
    renderer->OnSpriteDestroyed();
    // The reference still names this sprite although the cache is empty, so the setter sees no
    // change and returns without filling it.
    SpriteRendererSetSprite(self, sprite);
    EXPECT_EQ(renderer->GetCachedSprite(), nullptr);
    // Going through null makes the next assignment a real change, which fills the cache again for
    // the bounds below.
    SpriteRendererSetSprite(self, nullptr);
    EXPECT_EQ(renderer->GetSpriteRef(), 0);
    SpriteRendererSetSprite(self, sprite);

    SpriteRendererGetBounds(self, &bounds);
    // 8 by 4 pixels at 4 per unit make 2 by 1 units. With the pivot in the corner the centre is at
    // 1, 0.5.
    EXPECT_FLOAT_EQ(bounds.m_Center.x, 1.0f);
    // Any non-zero flag counts as true. The flip mirrors around the pivot, so the centre moves
    // from 1 to -1.
    SpriteRendererSetFlipX(self, 2);
    EXPECT_TRUE(SpriteRendererGetFlipX(self));
    EXPECT_FALSE(SpriteRendererGetFlipY(self));
    SpriteRendererGetBounds(self, &bounds);
    EXPECT_FLOAT_EQ(bounds.m_Center.x, -1.0f);
    // Setting one flip and clearing the other shows that neither setter disturbs its neighbour.
    SpriteRendererSetFlipY(self, 1);
    SpriteRendererSetFlipX(self, 0);
    EXPECT_FALSE(SpriteRendererGetFlipX(self));
    EXPECT_TRUE(SpriteRendererGetFlipY(self));
    SpriteRendererGetBounds(self, &bounds);
    EXPECT_FLOAT_EQ(bounds.m_Center.y, -0.5f);

    const Color tint(0.25f, 0.5f, 0.75f, 1.0f);
    SpriteRendererSetColor(self, &tint);
    Color read;
    SpriteRendererGetColor(self, &read);
    EXPECT_EQ(read.b, 0.75f);
    EXPECT_EQ(Raised([] { SpriteRendererGetFlipX(nullptr); }), kNullReference);
}

} // namespace
