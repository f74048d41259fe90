/*
 * A sprite's render data points at a reference-counted geometry, which copies share until the
 * sprite replaces its own. Texture coordinates come later than positions: a dirty flag marks them,
 * and they are computed from uvTransform and the texture size once there is a texture. The tests
 * follow these parts through creation, replacement of the geometry, texture reloads and the stored
 * form, which holds positions but no texture coordinates. References, dependents and class
 * registration are checked at the end.
 */
#include "SpriteTestSupport.h"

#include "../../object/serialize/BinaryTestSupport.h"

#include "gfx/textures/TextureUploadBindings.h"
#include "registration/RegisterAllTypes.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/ReferenceRemapper.h"

#include <cmath>

namespace {

class SpriteTest : public SpriteTestBase
{
};

TEST_F(SpriteTest, QuadOfACentredPivotRunsTopLeftToBottomRight)
{
    Texture2D* texture = MakeTexture(128, 64);
    Sprite* sprite = MakeQuad(texture, Rect(0, 0, 100, 50));
    // At 100 pixels per unit the 100 by 50 rectangle is 1 by 0.5 units, laid half on each side of
    // the pivot. The order is top left, top right, bottom left, bottom right, and the two
    // triangles below rely on it: they share the diagonal 1-2.
    EXPECT_EQ(Positions(*sprite), (std::vector<Vector3>{{-0.5f, 0.25f, 0}, {0.5f, 0.25f, 0}, {-0.5f, -0.25f, 0},
                                                        {0.5f, -0.25f, 0}}));
    EXPECT_EQ(Indices(*sprite), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    const SpriteRenderData& data = sprite->GetRenderData();
    // Scale and pivot texel for x, then for y: a position maps to x * 100 + 50 and y * 100 + 25,
    // so the left edge at -0.5 lands on texel 0.
    EXPECT_EQ(data.uvTransform, Vector4(100, 50, 100, 25));
    EXPECT_EQ(data.textureRect, Rect(0, 0, 100, 50));
    EXPECT_EQ(data.textureRectOffset, Vector2(0, 0));
    EXPECT_TRUE(data.IsUvDirty());
    EXPECT_FALSE(sprite->HasGeneratedMesh());
    EXPECT_EQ(data.texture, texture->GetInstanceId());
    EXPECT_EQ(sprite->GetPadding(), Vector4(0, 0, 0, 0));

    // A pivot at the corner moves the mesh to the first quadrant.
    Sprite* corner = MakeQuad(texture, Rect(10, 0, 100, 50), Vector2(0, 0));
    EXPECT_EQ(corner->GetOffset(), Vector2(-50, -25));
    EXPECT_EQ(Positions(*corner)[1], Vector3(1.0f, 0.5f, 0));
    EXPECT_EQ(corner->GetRenderData().uvTransform, Vector4(100, 10, 100, 0));

    // Mesh type 1 on a rectangle too small for a generated mesh is a quad that says so.
    Sprite* small = MakeSprite();
    small->Initialize(texture, Rect(0, 0, 3, 3), Vector2(0.5f, 0.5f), 0.0f, 0, 1, Vector4(), 0, false, nullptr);
    EXPECT_TRUE(small->HasGeneratedMesh());
    EXPECT_EQ(small->GetPixelsToUnits(), kDefaultPixelsToUnits) << "a scale of 0 keeps the one stored";
    EXPECT_EQ(Indices(*small).size(), 6u);
}

TEST_F(SpriteTest, TextureAreaQueriesUseTheTexelSizeAndAnswerTheWholeTextureWithoutOne)
{
    Texture2D* texture = MakeTexture(128, 64);
    Sprite* sprite = MakeSprite();
    sprite->Initialize(texture, Rect(16, 8, 32, 16), Vector2(0.5f, 0.5f), 100, 0, 0, Vector4(2, 4, 6, 8), 0, false,
                       nullptr);
    EXPECT_EQ(sprite->GetTextureRectUV(), Vector4(0.125f, 0.125f, 0.375f, 0.375f));
    // The border is left, bottom, right, top. In texels the rectangle runs from (16, 8) to (48,
    // 24), so the inner area starts at 16 + 2 and 8 + 4 and ends at 48 - 6 and 24 - 8.
    const Vector4 inner(18.0f / 128, 12.0f / 64, 42.0f / 128, 16.0f / 64);
    EXPECT_EQ(sprite->GetInnerUV(), inner);
    // Trimmed to 24 x 12 inside the rect: the border still counts from the rect's edges.
    sprite->GetRenderData().textureRect = Rect(20, 10, 24, 12);
    sprite->GetRenderData().textureRectOffset = Vector2(4, 2);
    // Left and bottom come from the offset, right and top from what remains: 32 - 4 - 24 = 4 and
    // 16 - 2 - 12 = 2.
    EXPECT_EQ(sprite->GetPadding(), Vector4(4, 2, 4, 2));
    EXPECT_EQ(sprite->GetInnerUV(), inner);

    Sprite* bare = MakeQuad(nullptr, Rect(16, 8, 32, 16));
    EXPECT_EQ(bare->GetTextureRectUV(), Vector4(0, 0, 1, 1));
    EXPECT_EQ(bare->GetInnerUV(), Vector4(0, 0, 1, 1));
    // A reference to an object that is no texture counts as none.
    bare->GetRenderData().texture = sprite->GetInstanceId();
    EXPECT_EQ(bare->GetTextureRectUV(), Vector4(0, 0, 1, 1));
}

TEST_F(SpriteTest, BoundsAroundThePivotFlipToTheOtherSide)
{
    Sprite* sprite = MakeQuad(nullptr, Rect(0, 0, 100, 50), Vector2(0, 0));
    const struct
    {
        bool flipX, flipY;
        Vector3 centre;
    } cases[] = {{false, false, {1.5f, 2.25f, 0}},
                 {true, false, {-1.5f, 2.25f, 0}},
                 {false, true, {1.5f, -2.25f, 0}},
                 {true, true, {-1.5f, -2.25f, 0}}};
    for (const auto& c : cases)
    {
        // The given position counts before the flip, and the flip negates the sum: 1 + 0.5 = 1.5
        // becomes -1.5. Half sizes stay positive.
        const AABB box = sprite->GetBounds(1, 2, c.flipX, c.flipY);
        EXPECT_EQ(box.m_Center, c.centre) << c.flipX << c.flipY;
        EXPECT_EQ(box.m_Extent, Vector3(0.5f, 0.25f, kSpriteBoundsHalfDepth)) << c.flipX << c.flipY;
    }
}

TEST_F(SpriteTest, OverrideGeometryRefusesWhatDrawingCouldNotUseAndChangesNothing)
{
    Sprite* sprite = MakeQuad(MakeTexture(128, 64), Rect(0, 0, 100, 50));
    const std::vector<Vector3> quad = Positions(*sprite);
    // The three indices used with these points are valid, so it is the count itself that gets
    // refused.
    const std::vector<Vector2> many(65536, Vector2(1, 1));
    const std::vector<Vector2> three = {{0, 0}, {100, 0}, {100, 50}};
    const std::vector<Vector2> outside = {{0, 0}, {101, 0}, {100, 50}};
    const struct
    {
        const char* what;
        const std::vector<Vector2>& points;
        std::vector<uint16_t> indices;
    } refused[] = {{"65536 points", many, {0, 1, 2}},
                   {"four indices", three, {0, 1, 2, 0}},
                   {"an index equal to the point count", three, {0, 1, 3}},
                   {"a point one past the width", outside, {0, 1, 2}}};
    for (const auto& c : refused)
    {
        LogCapture log;
        EXPECT_FALSE(sprite->OverrideGeometry(c.points.data(), uint32_t(c.points.size()), c.indices.data(),
                                              uint32_t(c.indices.size())))
            << c.what;
        ASSERT_EQ(LogCapture::Records().size(), 1u) << c.what;
        EXPECT_EQ(LogCapture::Records()[0].context, sprite) << c.what;
        EXPECT_EQ(Positions(*sprite), quad) << c.what;
        EXPECT_EQ(Indices(*sprite).size(), 6u) << c.what;
    }

    // A point exactly on the right edge is inside.
    const uint16_t indices[] = {0, 1, 2};
    ASSERT_TRUE(sprite->OverrideGeometry(three.data(), 3, indices, 3));
    // Points are given in pixels from the rectangle's corner and kept about the pivot in units:
    // (100, 50) becomes ((100 - 50) / 100, (50 - 25) / 100) = (0.5, 0.25).
    EXPECT_EQ(Positions(*sprite), (std::vector<Vector3>{{-0.5f, -0.25f, 0}, {0.5f, -0.25f, 0}, {0.5f, 0.25f, 0}}));
    EXPECT_EQ(Indices(*sprite), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(sprite->GetRenderData().uvTransform, Vector4(100, 50, 100, 25));
    // The texture exists, so the new vertices have their texture coordinates at once.
    const auto& vertices = sprite->GetRenderData().GetGeometry().vertices;
    EXPECT_EQ(vertices[0].uv, Vector2(0, 0));
    EXPECT_EQ(vertices[2].uv, Vector2(100.0f / 128, 50.0f / 64));
}

TEST_F(SpriteTest, PackingRotationsMapPositionsToTexels)
{
    // 200 x 100 texels; L = M = 40 are the right and top edges of the packed area.
    const Vector4 transform(10, 20, 10, 30);
    // Position (1, 2) without rotation is texel (1 * 10 + 20, 2 * 10 + 30) = (30, 50), or (0.15,
    // 0.5) of the texture. Rotation 1 mirrors x: 40 - 30 = 10, or 0.05. Rotation 2 mirrors y,
    // measured from the area's lower edge as 2 * 10 + 10 = 30, so 40 - 30 = 10 gives 0.1. Rotation
    // 3 does both, and 4 swaps the axes: 2 * 10 + 20 and 1 * 10 + 30 are both 40.
    const struct
    {
        uint32_t rotation;
        Vector2 uv;
    } cases[] = {{0, {0.15f, 0.5f}}, {1, {0.05f, 0.5f}}, {2, {0.15f, 0.1f}},
                 {3, {0.05f, 0.1f}}, {4, {0.2f, 0.4f}},  {5, {7.0f, 7.0f}}};
    for (const auto& c : cases)
    {
        // The coordinates start at (7, 7) so that a rotation which writes nothing can be seen;
        // value 5 leaves them alone.
        SpriteVertex vertex = {Vector3(1, 2, 0), Vector2(7, 7)};
        SpriteRenderData::UpdateUVs(&vertex, 1, 200, 100, Vector2(0.5f, 0.5f), Rect(0, 0, 40, 20), transform,
                                    Rect(0, 0, 40, 20), Vector2(0, 0), c.rotation);
        EXPECT_NEAR(vertex.uv.x, c.uv.x, 1e-6f) << c.rotation;
        EXPECT_NEAR(vertex.uv.y, c.uv.y, 1e-6f) << c.rotation;
    }
}

TEST_F(SpriteTest, TextureCoordinatesWaitForTheTextureAndEveryReloadMarksThem)
{
    Sprite* bare = MakeQuad(nullptr, Rect(0, 0, 100, 50));
    bare->RefreshUVsIfDirty();
    EXPECT_TRUE(bare->GetRenderData().IsUvDirty()) << "nothing to compute them from";

    Texture2D* texture = MakeTexture(128, 64);
    Sprite* sprite = MakeQuad(texture, Rect(0, 0, 100, 50));
    // Set before the refresh, since the rotation is read from these bits when the coordinates are
    // computed.
    sprite->GetRenderData().settings |= 2u << kSpriteRotationShift;
    sprite->RefreshUVsIfDirty();
    EXPECT_FALSE(sprite->GetRenderData().IsUvDirty());
    const SpriteVertex& topLeft = sprite->GetRenderData().GetGeometry().vertices[0];
    EXPECT_EQ(topLeft.uv, Vector2(0, 0)) << "mirrored vertically: the top row samples the bottom";

    // The class's init hook gave the texture layer its reload hook.
    ReloadAllTextures(true, true, true);
    EXPECT_TRUE(sprite->GetRenderData().IsUvDirty());
    // Clears the mark the reload set, so the one checked last can only come from
    // InvalidateAllSpriteUVs.
    sprite->RefreshUVsIfDirty();
    InvalidateAllSpriteUVs();
    EXPECT_TRUE(sprite->GetRenderData().IsUvDirty());
}

TEST_F(SpriteTest, ChangingASharedGeometryLeavesTheCopyAlone)
{
    Sprite* sprite = MakeQuad(nullptr, Rect(0, 0, 100, 50));
    const std::vector<Vector3> quad = Positions(*sprite);
    SpriteRenderData copy(sprite->GetRenderData());
    EXPECT_EQ(&copy.GetGeometry(), &sprite->GetRenderData().GetGeometry());
    EXPECT_EQ(copy.GetGeometry().GetRefCount(), 2);

    const Vector2 points[] = {{0, 0}, {100, 0}, {0, 50}};
    const uint16_t indices[] = {0, 1, 2};
    // With two holders the sprite has to move to a geometry of its own. The copy is then the last
    // holder of the old one, so its count falls to 1.
    ASSERT_TRUE(sprite->OverrideGeometry(points, 3, indices, 3));
    EXPECT_NE(&copy.GetGeometry(), &sprite->GetRenderData().GetGeometry());
    EXPECT_EQ(copy.GetGeometry().GetRefCount(), 1);
    EXPECT_EQ(copy.GetGeometry().vertices.size(), 4u);
    EXPECT_EQ(copy.GetGeometry().vertices[3].position, quad[3]);
    EXPECT_EQ(copy.GetGeometry().indices.size(), 6u);
    EXPECT_EQ(Positions(*sprite).size(), 3u);
}

// ---- stored form ----

std::vector<uint8_t> Write(Sprite& sprite)
{
    return WriteWith([&](auto& w) { sprite.Transfer(w); });
}

TEST_F(SpriteTest, StoredFormKeepsPositionsOnlyAndReadsBackTheSameBytes)
{
    Texture2D* texture = MakeTexture(128, 64);
    Sprite* sprite = MakeQuad(texture, Rect(0, 0, 100, 50));
    StoredBytes expected;
    expected.Put<uint32_t>(0);
    // The rectangle, six zeros, the scale of 100 and the centred pivot. Fields follow in the order
    // Transfer visits them, so moving one there changes these bytes.
    for (float f : {0.f, 0.f, 100.f, 50.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 100.f, 0.5f, 0.5f})
        expected.Put(f);
    expected.Put<uint32_t>(0).Put<uint8_t>(0).Pad();
    expected.Put<int32_t>(texture->GetInstanceId()).Put<int64_t>(0).Put<int32_t>(0).Put<int64_t>(0);
    // The vertex count, then 12 bytes of position per vertex. Six 16-bit indices make another 12
    // bytes before the padding.
    expected.Put<uint32_t>(4);
    for (const Vector3& p : Positions(*sprite))
        expected.Put(p.x).Put(p.y).Put(p.z);
    expected.Put<uint32_t>(6);
    for (uint16_t i : {0, 1, 2, 2, 1, 3})
        expected.Put<uint16_t>(i);
    expected.Pad();
    for (float f : {0.f, 0.f, 100.f, 50.f, 0.f, 0.f})
        expected.Put(f);
    expected.Put<uint32_t>(0);
    // uvTransform is stored, so the missing texture coordinates can be computed again from the
    // positions and the texture size.
    for (float f : {100.f, 50.f, 100.f, 25.f})
        expected.Put(f);
    const std::vector<uint8_t> stored = Write(*sprite);
    EXPECT_EQ(stored, expected.data);

    Sprite* read = MakeSprite();
    ReadWith(stored, [&](auto& r) { read->Transfer(r); });
    EXPECT_EQ(Positions(*read), Positions(*sprite));
    // A vertex read from this form has (0, 0), since the bytes hold no coordinate for it.
    EXPECT_EQ(read->GetRenderData().GetGeometry().vertices[1].uv, Vector2(0, 0));
    EXPECT_EQ(read->GetRenderData().texture, texture->GetInstanceId());
    EXPECT_EQ(Write(*read), stored);

    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*sprite, tree, 0);
    const LayoutTreeIterator root(&tree, 0);
    EXPECT_EQ(LayoutTree::FindByPath(root, "m_Rect").GetNode().version, 2);
    const LayoutTreeIterator vertex = LayoutTree::FindByPath(root, "m_RenderData.vertices.data");
    ASSERT_TRUE(vertex);
    EXPECT_EQ(vertex.GetNode().version, kSpriteVertexVersion);
    EXPECT_TRUE(LayoutTree::FindByPath(vertex, "position"));
    EXPECT_FALSE(LayoutTree::FindByPath(vertex, "uv"));
}

// The first stored form of the vertex element, with its texture coordinate.
class FirstFormSprite : public SceneObject
{
    GANNET_CLASS(FirstFormSprite, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    // Uses the field names m_RenderData, vertices and position of the sprite's own layout, so that
    // a sprite reading these bytes through the layout tree finds its fields.
    template <class Pass> void Transfer(Pass& pass)
    {
        if (!pass.BeginComposite("m_RenderData", "SpriteRenderData", this, 0))
            return;
        // Each element takes 20 bytes: 12 for the position and 8 for the texture coordinate.
        TransferArray(pass, vertices, "vertices", 20, 0,
                      [](Pass& p, SpriteVertex& v)
                      {
                          p.BeginComposite(kArrayElementFieldName, "SpriteVertex", &v, 0);
                          TransferVector3(p, v.position, "position");
                          TransferVector2(p, v.uv, "uv");
                          p.EndComposite();
                      });
        pass.EndComposite();
    }
    std::vector<SpriteVertex> vertices = {{{1, 2, 0}, {0.25f, 0.75f}}, {{3, 4, 0}, {0.5f, 1}}};
};
GANNET_DEFINE_TRANSFER_ENTRIES(FirstFormSprite)

class SpriteFirstFormTest : public SpriteTestBase
{
protected:
    SpriteFirstFormTest()
    {
        // Set in the constructor so that it is in place before SetUp runs. It registers the sprite
        // class as well as the older form, because the test needs both.
        registerMore = []
        {
            RegisterSpriteClass();
            RegisterClass<FirstFormSprite>({402, "FirstFormSprite"});
        };
    }
};

TEST_F(SpriteFirstFormTest, VersionOneVertexElementsKeepTheirTextureCoordinates)
{
    auto* old = Make<FirstFormSprite>();
    DynamicArray<uint8_t> stored(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(stored, *old, 0));
    LayoutTree tree(MemoryCategory::Default);
    // The tree describes the layout the bytes were written with. The reader needs it to see that
    // the vertex elements are of the old form and carry texture coordinates.
    BuildLayoutTree(*old, tree, 0);
    Sprite* sprite = MakeSprite();
    ByteArrayBlockSource source(stored);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, stored.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    sprite->TransferLayoutTreeRead(reader);
    reader.End();
    ASSERT_FALSE(reader.HasError());
    const auto& vertices = sprite->GetRenderData().GetGeometry().vertices;
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_EQ(vertices[1].position, Vector3(3, 4, 0));
    EXPECT_EQ(vertices[0].uv, Vector2(0.25f, 0.75f));
    EXPECT_EQ(vertices[1].uv, Vector2(0.5f, 1));
}

TEST_F(SpriteTest, StoredIndicesPastTheVerticesOrOfPartTrianglesDropTheMesh)
{
    const struct
    {
        const char* what;
        void (*spoil)(SpriteGeometry&);
    } cases[] = {{"an index equal to the vertex count", [](SpriteGeometry& g) { g.indices[4] = 4; }},
                 {"seven indices", [](SpriteGeometry& g) { g.indices.PushBack(0); }}};
    for (const auto& c : cases)
    {
        Sprite* source = MakeQuad(nullptr, Rect(0, 0, 100, 50));
        // The geometry is spoilt in memory and then written as it is, which puts the bad indices
        // into otherwise valid bytes.
        c.spoil(source->GetRenderData().GetWritableGeometry());
        const std::vector<uint8_t> stored = Write(*source);
        Sprite* read = MakeSprite();
        LogCapture log;
        ReadWith(stored, [&](auto& r) { read->Transfer(r); });
        ASSERT_EQ(LogCapture::Records().size(), 1u) << c.what;
        EXPECT_EQ(LogCapture::Records()[0].context, read) << c.what;
        // Vertices and indices go together: with four vertices index 4 is one past the last, and
        // no part of the mesh is kept.
        EXPECT_TRUE(read->GetRenderData().GetGeometry().vertices.empty()) << c.what;
        EXPECT_TRUE(read->GetRenderData().GetGeometry().indices.empty()) << c.what;
        EXPECT_EQ(read->GetRect(), Rect(0, 0, 100, 50)) << c.what << ": the other fields stay";
    }
}

class RecordingRemap : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        // The shift by 1000 makes a remapped reference differ from its old value, while 0 stays
        // the empty reference.
        return id == 0 ? 0 : id + 1000;
    }
    std::vector<InstanceId> seen;
};

TEST_F(SpriteTest, ReferencePassRemapsTheTextureAndTheAlphaTexture)
{
    Sprite* sprite = MakeQuad(nullptr, Rect(0, 0, 100, 50));
    sprite->GetRenderData().texture = 12;
    sprite->GetRenderData().alphaTexture = 14;
    RecordingRemap remap;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&remap);
    sprite->TransferReferences(remapper);
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{12, 14}));
    EXPECT_EQ(sprite->GetRenderData().texture, 1012);
    EXPECT_EQ(sprite->GetRenderData().alphaTexture, 1014);
    EXPECT_EQ(Positions(*sprite).size(), 4u);
}

// ---- dependents ----

struct SpriteUser : SpriteDependent
{
    Sprite* sprite = nullptr;
    int drops = 0;
    // Called when the sprite lets go of its dependents; the pointer has to be cleared here so that
    // it is not used after the sprite is gone.
    void DropSprite() override
    {
        sprite = nullptr;
        ++drops;
    }
};

TEST_F(SpriteTest, ForgetDependentsClearsEverySpriteFieldOnceAndEmptiesTheList)
{
    Sprite* sprite = MakeSprite();
    SpriteUser users[3];
    for (SpriteUser& user : users)
    {
        user.sprite = sprite;
        sprite->AddDependent(user);
    }
    // A dependent that unlinks itself gets no call later, so its pointer stays as it was.
    users[1].Unlink();
    sprite->ForgetDependents();
    // The second call finds an empty list; drops staying at 1 shows that nobody is told twice.
    sprite->ForgetDependents();
    EXPECT_EQ(users[0].sprite, nullptr);
    EXPECT_EQ(users[0].drops, 1);
    EXPECT_EQ(users[1].sprite, sprite) << "it left the list before";
    EXPECT_EQ(users[2].drops, 1);
    EXPECT_FALSE(users[2].IsInList());

    // Destroying the sprite tells the dependents that are left.
    SpriteUser last;
    last.sprite = sprite;
    sprite->AddDependent(last);
    Destroy(sprite);
    EXPECT_EQ(last.sprite, nullptr);
}

// ---- the class row ----

TEST(SpriteClassRow, TheClassTableBindsRow213WithItsInitHook)
{
    // Starts from an empty object system whatever earlier tests left running, since the whole type
    // table is registered here.
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterAllTypes();
    // The id tables are built after all types are registered and before the first lookup by id.
    GetTypeRegistry()->BuildIdTables();
    TypeInfo* type = FindTypeById(kSpriteClassId);
    EXPECT_EQ(type, Sprite::GetClassTypeInfo());
    ASSERT_NE(type, nullptr);
    EXPECT_FALSE(type->isAbstract);
    EXPECT_TRUE(type->IsDerivedFrom(FindTypeById(kAssetClassId)));
    GetTypeRegistry()->CallInitHooks();
    EXPECT_EQ(GetTextureReloadHooks().invalidateAllSpriteUVs, &InvalidateAllSpriteUVs);
    GetTypeRegistry()->CallCleanupHooks();
    // Cleanup has to take the pointer out again, or a later texture reload would call into a class
    // that is shut down.
    EXPECT_EQ(GetTextureReloadHooks().invalidateAllSpriteUVs, nullptr);
    ShutdownObjectSystem();
}

} // namespace
