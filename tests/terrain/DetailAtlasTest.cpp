// The grass atlas: the prototype textures packed into one texture (shared
// rectangles, empty ones for missing textures, the colour space), the texture
// coordinates remapped into the rectangles, the atlas packed right after
// loading (also on a second thread) and finished by the first refresh.

#include "TreeTestSupport.h"

#include "gfx/textures/Texture2D.h"
#include "images/TextureFormat.h"
#include "terrain/TerrainDetailData.h"

#include <thread>
#include <vector>

namespace
{

// Helpers to make single-coloured textures and prototypes that use them, and to find where the
// atlas put each one.
class DetailAtlasTest : public TreeTest
{
protected:
    TerrainDetailData& Detail() { return asset->GetDetailData(); }
    Texture2D* Solid(int32_t size, PackedColor colour)
    {
        auto* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->Reinitialize(size, size, kTexFormatR8G8B8A8, 0, 1, -1, nullptr));
        const std::vector<PackedColor> colours(size_t(size * size), colour);
        texture->SetPixels32(0, colours.data(), size * size);
        return texture;
    }
    // Sets only the texture; the other fields keep their defaults. An id of 0 stands for no
    // texture.
    static DetailKind Quad(InstanceId texture)
    {
        DetailKind kind;
        kind.texture = texture;
        return kind;
    }
    // The prototype's rectangle, read back from its remapped quad corners.
    Rect RectOf(uint32_t prototype) const
    {
        // Corners 0 and 2 are taken as opposite ones, the first with the smaller coordinates. A
        // prototype without a texture has no coordinates at all, so it must not be asked for here.
        const std::vector<Vector2>& uv = asset->GetDetailData().GetKindMeshes()[prototype].texCoords;
        return Rect(uv[0].x, uv[0].y, uv[2].x - uv[0].x, uv[2].y - uv[0].y);
    }
    static bool Overlap(const Rect& a, const Rect& b)
    {
        // The comparisons are strict, so rectangles that only share an edge do not overlap: with a
        // from 0 to 8 and b starting at 8, 8 < 8 is false.
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    }
};

TEST_F(DetailAtlasTest, PrototypeTexturesArePackedAndTheirCoordinatesRemapped)
{
    // The two textures differ in size, colour and colour space, so that each rectangle and the
    // atlas's own colour space can be traced to its source.
    Texture2D* red = Solid(8, PackedColor(255, 0, 0, 255));
    Texture2D* green = Solid(4, PackedColor(0, 255, 0, 255));
    green->SetColorSpace(1);
    // Prototypes 0 and 1 share the red texture, 2 has none and 3 has the green one.
    const DetailKind kinds[] = {Quad(red->GetInstanceId()), Quad(red->GetInstanceId()), Quad(0),
                                Quad(green->GetInstanceId())};
    // Emptied first, so that the comparison below sees only what SetPrototypes itself causes.
    Heard().clear();
    Detail().SetPrototypes(kinds, 4);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"flags 8"}));
    // SetPrototypes has packed the atlas already, so no refresh is left to do.
    EXPECT_EQ(Detail().dirty, 0);

    Texture2D* atlas = Detail().GetAtlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(Detail().GetAtlasTexture(), atlas->GetInstanceId());
    EXPECT_EQ(FindLiveObject(atlas->GetInstanceId()), atlas);
    EXPECT_EQ(atlas->GetVisibilityFlags(), 61u);
    // Green alone has colour space 1, and that is enough to give it to the whole atlas.
    EXPECT_EQ(atlas->GetColorSpace(), 1);
    const float w = float(atlas->GetWidth()), h = float(atlas->GetHeight());
    const Rect a = RectOf(0), d = RectOf(3);
    // Coordinates are fractions of the atlas, so the 8 pixels of red must span 8 / w; in an atlas
    // 16 wide that would be 0.5.
    EXPECT_FLOAT_EQ(a.width, 8.0f / w);
    EXPECT_FLOAT_EQ(a.height, 8.0f / h);
    EXPECT_FLOAT_EQ(d.width, 4.0f / w);
    EXPECT_FALSE(Overlap(a, d));
    // One rectangle for one texture; none for the prototype without one.
    EXPECT_EQ(Detail().GetKindMeshes()[1].texCoords, Detail().GetKindMeshes()[0].texCoords);
    EXPECT_TRUE(Detail().GetKindMeshes()[2].texCoords.empty());
    // Each rectangle shows its texture.
    ASSERT_TRUE(atlas->HasReadablePixels());
    // The centre of each rectangle is turned back into pixels by multiplying with the atlas size.
    // Sampling there keeps clear of the edges, where a neighbour's colour could matter.
    const Color inA = atlas->GetPixel(0, int32_t((a.x + a.width / 2) * w), int32_t((a.y + a.height / 2) * h));
    const Color inD = atlas->GetPixel(0, int32_t((d.x + d.width / 2) * w), int32_t((d.y + d.height / 2) * h));
    EXPECT_NEAR(inA.r, 1.0f, 0.01f);
    EXPECT_NEAR(inA.g, 0.0f, 0.01f);
    EXPECT_NEAR(inD.r, 0.0f, 0.01f);
    EXPECT_NEAR(inD.g, 1.0f, 0.01f);
    // The saved list follows the prototypes.
    EXPECT_EQ(std::vector<InstanceId>(Detail().detailTextures.begin(), Detail().detailTextures.end()),
              (std::vector<InstanceId>{red->GetInstanceId(), red->GetInstanceId(), 0, green->GetInstanceId()}));

    // Without a texture that has one, the atlas has no colour space; the same
    // atlas is packed again.
    green->SetColorSpace(0);
    // The pointer must stay the same through the repacking while the colour space drops to 0,
    // which shows that it is worked out anew each time and not kept from the last packing.
    Detail().RefreshPrototypes();
    EXPECT_EQ(Detail().GetAtlas(), atlas);
    EXPECT_EQ(atlas->GetColorSpace(), 0);
}

// Goes through the two stages of loading: BuildAtlasAfterLoad makes and packs the texture, and
// RefreshIfDirty gives it an instance id and applies the rectangles.
TEST_F(DetailAtlasTest, AnAtlasPackedAfterLoadingIsRegisteredByTheFirstRefresh)
{
    Texture2D* red = Solid(8, PackedColor(255, 0, 0, 255));
    const DetailKind kinds[] = {Quad(red->GetInstanceId())};
    // The lists are filled directly, as SetPrototypes would pack and register the atlas at once
    // and leave nothing for the later stages.
    Detail().prototypes.ResizeInitialized(0);
    Detail().prototypes.PushBack(kinds[0]);
    Detail().detailTextures.PushBack(red->GetInstanceId());
    Detail().BuildAtlasAfterLoad();
    Texture2D* atlas = Detail().GetAtlas();
    ASSERT_NE(atlas, nullptr);
    // Between the stages the atlas exists but has no id, its rectangles are pending, and dirty is
    // what makes the coming refresh do the rest.
    EXPECT_EQ(Detail().GetAtlasTexture(), 0);
    EXPECT_TRUE(Detail().HasPendingAtlasRects());
    EXPECT_EQ(Detail().dirty, 1);

    Detail().RefreshIfDirty();
    // The refresh must finish the atlas packed before, not make a second one.
    EXPECT_EQ(Detail().GetAtlas(), atlas);
    EXPECT_NE(Detail().GetAtlasTexture(), 0);
    EXPECT_EQ(FindLiveObject(Detail().GetAtlasTexture()), atlas);
    EXPECT_FALSE(Detail().HasPendingAtlasRects());
    EXPECT_EQ(Detail().dirty, 0);
    // The coordinates are now remapped: the 8 pixels of red are again a fraction of the atlas
    // width.
    EXPECT_FLOAT_EQ(RectOf(0).width, 8.0f / float(atlas->GetWidth()));
}

TEST_F(DetailAtlasTest, ASavedTextureThatIsNotLoadedLeavesTheAtlasToTheNextRefresh)
{
    Texture2D* red = Solid(8, PackedColor(255, 0, 0, 255));
    Detail().prototypes.ResizeInitialized(0);
    Detail().prototypes.PushBack(Quad(red->GetInstanceId()));
    Detail().detailTextures.PushBack(red->GetInstanceId());
    // An id that no object here is expected to have. One such entry is enough to hold back the
    // packing, even though red is loaded.
    Detail().detailTextures.PushBack(InstanceId(987654));
    Detail().BuildAtlasAfterLoad();
    // Neither an atlas nor pending rectangles may be left behind, or the refresh would try to
    // finish something half made.
    EXPECT_EQ(Detail().GetAtlas(), nullptr);
    EXPECT_FALSE(Detail().HasPendingAtlasRects());
    Detail().RefreshIfDirty();
    // Asserted rather than expected, so the test stops here if the refresh made no atlas.
    ASSERT_NE(Detail().GetAtlas(), nullptr);
    EXPECT_NE(Detail().GetAtlasTexture(), 0);
}

// Packs on a loader thread while this thread keeps creating objects, so that the two overlap in
// time. The checks can show a wrong result, but how far the work really overlaps depends on
// scheduling.
TEST_F(DetailAtlasTest, TheAtlasIsPackedOnASecondThreadWhileTheMainThreadMakesObjects)
{
    std::vector<Texture2D*> textures;
    for (int32_t i = 0; i < 8; ++i)
    {
        // The red values run from 0 to 30 * 7 = 210, which fits a byte, so the eight textures all
        // differ.
        textures.push_back(Solid(8, PackedColor(uint8_t(30 * i), 0, 0, 255)));
        Detail().detailTextures.PushBack(textures.back()->GetInstanceId());
        Detail().prototypes.PushBack(Quad(textures.back()->GetInstanceId()));
    }
    std::thread loader([this] { Detail().BuildAtlasAfterLoad(); });
    std::vector<Texture2D*> others;
    for (int32_t i = 0; i < 200; ++i)
        others.push_back(Make<Texture2D>());
    // The atlas may be read only after the join, as the loader writes it until then.
    loader.join();
    ASSERT_NE(Detail().GetAtlas(), nullptr);
    // Still no id after the loader has finished: registering is left to the refresh on the main
    // thread.
    EXPECT_EQ(Detail().GetAtlasTexture(), 0);
    Detail().RefreshIfDirty();
    EXPECT_EQ(FindLiveObject(Detail().GetAtlasTexture()), Detail().GetAtlas());
    for (Texture2D* other : others)
        DestroySceneObject(other);
}

// Sends one prototype to the script form and back into another whose fields were set to different
// values, which shows what is overwritten and what is left alone.
TEST_F(DetailAtlasTest, TheScriptFormExchangesTwelveFieldsButNotTheExtraFactor)
{
    DetailKind kind;
    kind.prototypeObject = 999; // not an object: none on the script side
    kind.noiseHighColor = Color(0.1f, 0.2f, 0.3f, 0.4f);
    kind.minWidth = 3.0f;
    kind.maxHeight = 5.0f;
    kind.noiseSpread = 0.25f;
    kind.extraScale = 2.0f;
    // Differs from the 9 set in the target below, so a factor that did cross over would show up as
    // 7.
    kind.extraFactor = 7.0f;
    kind.renderMode = 1;
    kind.usePrototypeMesh = 1;
    ScriptDetailPrototype script;
    DetailPrototypeToScript(kind, script);
    EXPECT_EQ(script.prototypeObject, nullptr);
    EXPECT_EQ(script.texture, nullptr);
    // Exact comparison is right here, since the values are expected to be copied without
    // arithmetic.
    EXPECT_EQ(script.noiseHighColor.a, 0.4f);
    EXPECT_EQ(script.minWidth, 3.0f);
    EXPECT_EQ(script.extraScale, 2.0f);
    EXPECT_EQ(script.renderMode, 1);
    DetailKind back;
    // Both start with values that tell the outcomes apart: the 5 must become 0, because the script
    // side holds no object, while the 9 must survive.
    back.prototypeObject = 5;
    back.extraFactor = 9.0f;
    DetailPrototypeFromScript(script, back);
    EXPECT_EQ(back.prototypeObject, 0);
    EXPECT_EQ(back.maxHeight, 5.0f);
    EXPECT_EQ(back.noiseSpread, 0.25f);
    EXPECT_EQ(back.usePrototypeMesh, 1);
    EXPECT_EQ(back.extraFactor, 9.0f);
}

} // namespace
