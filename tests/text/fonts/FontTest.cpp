/*
 * Follows a font object from its defaults through waking to its destruction, and checks which
 * texture it answers with. Three tests fill in a font by hand and call WakeAfterLoad themselves.
 * The last one saves two fonts to an object file and lets the object store load and wake them,
 * which needs the file read service and the store to exist first.
 */
#include "FontTestSupport.h"

#include "files/FileReadService.h"
#include "gfx/materials/Material.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture2D.h"
#include "object/serialize/ObjectStore.h"
#include "support/StoredObjectsFile.h"

namespace
{
class FontObjectTest : public FontTest
{
protected:
    template <class T> T* Make()
    {
        // The factory gets T's own type info, so the static cast holds. The object comes back
        // without a Reset, which callers run themselves.
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // Only the width varies, because the legacy grid conversion divides by it.
    Texture2D* MakeTexture(int32_t width)
    {
        Texture2D* texture = Make<Texture2D>();
        texture->Reset();
        texture->InitStorage(width, 64, kTexFormatA8, 0, 0, 1, 1);
        return texture;
    }
};

TEST_F(FontObjectTest, TheTextureComesFromItsReferenceElseFromTheMaterial)
{
    Font* font = MakeFont();
    EXPECT_EQ(font->GetTexture(), 0);
    Material* material = Make<Material>();
    material->Reset();
    font->defaultMaterial = material->GetInstanceId();
    EXPECT_EQ(font->GetTexture(), 0) << "a material without a main texture";
    Texture2D* mainTexture = MakeTexture(32);
    ShaderPropertyName name;
    name.SetFromName(kFontMainTextureName);
    // The slot for the property is added by hand before SetTexture fills it.
    material->GetSavedProperties().textures[name.index] = TextureEnv();
    material->SetTexture(name.index, mainTexture);
    EXPECT_EQ(font->GetTexture(), mainTexture->GetInstanceId());
    Texture2D* own = MakeTexture(16);
    font->texture = own->GetInstanceId();
    EXPECT_EQ(font->GetTexture(), own->GetInstanceId());
    font->texture = 123457;
    EXPECT_EQ(font->GetTexture(), mainTexture->GetInstanceId()) << "an unresolved reference counts as none";
}

TEST_F(FontObjectTest, WakingConvertsTheLegacyGridByTheTextureWidth)
{
    // Width 0 stands for a font without a texture, where the conversion takes the default scale
    // instead.
    for (int32_t width : {256, 0})
    {
        SCOPED_TRACE(width);
        Font* font = MakeFont();
        FontData& data = font->GetFontData();
        if (width != 0)
            font->texture = MakeTexture(width)->GetInstanceId();
        data.gridScale = -16.0f;
        font->lineSpacing = 0.5f;
        GlyphRecord glyph;
        glyph.advance = 0.75f;
        data.characters.PushBack(glyph);
        font->WakeAfterLoad(1);
        // With the 256 wide texture the scale is 16 / 256 = 0.0625, so the advance of 0.75 becomes
        // 12 and the line spacing of 0.5 becomes 8. The sign of the stored -16 is gone afterwards.
        const float scale = width != 0 ? 16.0f / 256.0f : kFontDefaultScale;
        EXPECT_FLOAT_EQ(data.gridScale, scale);
        EXPECT_FLOAT_EQ(data.characters[0].vertexRect.width, kFontUnit / scale);
        EXPECT_FLOAT_EQ(data.characters[0].vertexRect.height, kLegacyGridVertexBottom / scale);
        EXPECT_FLOAT_EQ(data.characters[0].advance, 0.75f / scale);
        EXPECT_FLOAT_EQ(font->lineSpacing, 0.5f / scale);
    }
}

TEST_F(FontObjectTest, TheLookUpTakesPositionsForIndexMinusOneAndTheFontSizeForSizeZero)
{
    Font* font = MakeFont();
    font->fontSize = 14;
    FontData& data = font->GetFontData();
    GlyphRecord a, b, c;
    a.index = -1;
    b.index = 0;
    b.size = 20;
    c.index = -1;
    c.size = 9;
    // The order b, a, c decides the result. Entry b keeps its index 0 and size 20; a, at position
    // 1, gets index 1 and the font's size 14; c, at position 2, gets index 2 but keeps its size 9.
    for (const GlyphRecord& g : {b, a, c})
        data.characters.PushBack(g);
    font->WakeAfterLoad(1);
    ASSERT_EQ(data.characterLookup.size(), 3u);
    EXPECT_EQ(data.characterLookup[0].index, 0);
    EXPECT_EQ(data.characterLookup[0].size, 20);
    EXPECT_EQ(data.characterLookup[1].index, 1);
    EXPECT_EQ(data.characterLookup[1].size, 14);
    EXPECT_EQ(data.characterLookup[2].index, 2);
    EXPECT_EQ(data.characterLookup[2].size, 9);
    EXPECT_EQ(data.characters[1].index, -1) << "the table itself is unchanged";
}

TEST_F(FontObjectTest, ADynamicFontWithoutNamesLogsOnceAndTakesTheDefaultFamily)
{
    // The file has to be in the folder before the font wakes, since waking is what looks for the
    // faces.
    CopyDejaVu("DejaVuSans.ttf");
    LogCapture log;
    Font* font = MakeFont();
    font->fontSize = 24;
    font->GetFontData().characterMode = kDynamicFontMode;
    font->WakeAfterLoad(0);
    EXPECT_EQ(Errors(), 1u);
    ASSERT_EQ(font->GetFontData().fontNames.size(), 1u);
    EXPECT_EQ(font->GetFontData().fontNames[0], String("DejaVu Sans"));
    // These metrics can only come from an opened face: for size 24 the ascent stays below the size
    // and the line spacing goes above it.
    EXPECT_GT(font->GetAscent(), 20.0f);
    EXPECT_LT(font->GetAscent(), 24.0f);
    EXPECT_GT(font->lineSpacing, 24.0f);
}

TEST_F(FontObjectTest, ResetAndTheDestructorLeaveNothingBehind)
{
    Font* font = MakeFont();
    EXPECT_EQ(font->lineSpacing, kFontDefaultLineSpacing);
    EXPECT_EQ(font->GetFontData().advanceScale, kFontDefaultScale);
    EXPECT_EQ(font->GetFontData().padding, 1);
    EXPECT_EQ(font->GetFontData().textureWidth, 256);
    ASSERT_EQ(font->GetFontData().candidates.size(), 1u);
    const int64_t before = GetFreeTypeLiveBlockCount();
    // The font carries the file's bytes itself; nothing is put in the font folder, so the faces
    // open from this data.
    for (uint8_t b : ReadFileBytes(DejaVu("DejaVuSans.ttf")))
        font->GetFontData().fontFile.PushBack(b);
    font->GetFontData().LoadFaces();
    EXPECT_GT(GetFreeTypeLiveBlockCount(), before);
    // Destroyed here and not at tear-down, so that the block count can be compared while the font
    // system still runs.
    DestroySceneObject(font);
    EXPECT_EQ(GetFreeTypeLiveBlockCount(), before) << "the faces closed with the font";
}
TEST_F(FontObjectTest, StoredFontsLoadFromAnObjectFileAndWake)
{
    CopyDejaVu("DejaVuSans.ttf");
    CreateFileReadService();
    CreateObjectStore();
    StoredObjectsFile file;
    file.Add(1, kFontClassId,
             [](SceneObject& object)
             {
                 Font& font = static_cast<Font&>(object);
                 font.fontSize = 18;
                 GlyphRecord glyph;
                 glyph.advance = 9;
                 font.GetFontData().characters.PushBack(glyph);
                 // Stored with 66 ahead of 65; the loaded font is expected to have the pair that
                 // starts with 65 first.
                 font.GetFontData().kerningPairs = {{66, 65, 1}, {65, 66, 2}};
             });
    file.Add(2, kFontClassId,
             [](SceneObject& object)
             {
                 Font& font = static_cast<Font&>(object);
                 font.fontSize = 20;
                 font.GetFontData().characterMode = kDynamicFontMode;
                 // A dynamic font makes its glyphs on request, so this stored record must be gone
                 // after the load.
                 font.GetFontData().characters.PushBack(GlyphRecord());
                 font.GetFontData().fontNames = {String("DejaVu Sans")};
             });
    const std::string path = folder / "fonts.data";
    ASSERT_TRUE(file.Save(path));
    // The id pairs the file's path with the number the object was added under. The dynamic cast
    // turns an object of another class into null, which the next check catches.
    Font* stored = dynamic_cast<Font*>(LoadStoredObject(GetObjectStore()->GetInstanceId(path.c_str(), 1)));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->fontSize, 18);
    ASSERT_EQ(stored->GetFontData().characterLookup.size(), 1u) << "woken after the load";
    EXPECT_EQ(stored->GetFontData().characterLookup[0].size, 18);
    EXPECT_EQ(stored->GetFontData().kerningPairs[0].first, 65);
    Font* dynamic = dynamic_cast<Font*>(LoadStoredObject(GetObjectStore()->GetInstanceId(path.c_str(), 2)));
    ASSERT_NE(dynamic, nullptr);
    EXPECT_TRUE(dynamic->GetFontData().characters.empty());
    EXPECT_GT(dynamic->GetAscent(), 0.0f) << "its faces came from the system fonts";
    // Taken down in the reverse order of creation, the store before the read service.
    DestroyObjectStore();
    DestroyFileReadService();
}
} // namespace
