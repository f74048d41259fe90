// A dynamic font's texture: glyphs packed on request, growth and rebuilds,
// the uploads they make on the recording device, the notifications and the
// creation of dynamic fonts in code.

#include "FontTestSupport.h"

#include "app/FatalError.h"
#include "app/TimeManager.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture2D.h"
#include "support/RecordingGraphicsDevice.h"
#include "text/fonts/FontTexture.h"

#include <string>

namespace
{
// The recording device, with the region uploads kept as rectangles.
class FontRecordingDevice : public RecordingGraphicsDevice
{
public:
    // Keeps the description and one flag, whether the data held a set byte, before passing the
    // upload on, so that the base class still records its own call. Null data counts as all zero,
    // and no pointer to the pixels is kept after the call.
    void UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data) override
    {
        regions.push_back(update);
        nonZero.push_back(data != nullptr && std::any_of(data, data + update.dataSize, [](uint8_t b) { return b; }));
        RecordingGraphicsDevice::UpdateTextureRegion(update, data);
    }
    std::vector<TextureRegionUpdate> regions;
    std::vector<bool> nonZero;
};

// The hook lambdas capture nothing, so their counts and the font they reach sit at namespace
// scope. They outlive a test, which is why SetUp resets them.
int s_Rebuilt = 0, s_Cleared = 0;
Font* s_Nested = nullptr;

// Gives every test a recording device of its own and empty text hooks, so that uploads and
// notifications belong to the test that caused them.
class FontTextureTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        CopyDejaVu("DejaVuSans.ttf");
        CreateLoggedOnceSet();
        UseFontTestCaps();
        // Installed before a test makes its first font, because creating a font already makes its
        // texture. Tests that count uploads clear the record after the creation.
        device = NewTagged<FontRecordingDevice>(kGraphicsDeviceCategory);
        SetMainGraphicsDevice(device);
        s_Rebuilt = s_Cleared = 0;
        s_Nested = nullptr;
        GetFontTextHooks() = FontTextHooks{};
    }
    void TearDown() override
    {
        // The hooks go first, so no lambda of a test runs during the teardown. The base teardown
        // still finds the device installed; after it the global pointer is cleared, and the device
        // is deleted last.
        GetFontTextHooks() = FontTextHooks{};
        FontTest::TearDown();
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
        // One test switches this global cap on, so it is put back for the tests that follow.
        GetGraphicsCaps().texturesUpdateThroughPixelCopy = 0;
        DestroyLoggedOnceSet();
    }
    // A function that returns a value cannot use the ASSERT macros, so a failed creation is only
    // reported here and the null still reaches the caller.
    Font* MakeDynamic(int32_t size)
    {
        Font* font = CreateDynamicFont({String("DejaVu Sans")}, size);
        EXPECT_NE(font, nullptr);
        return font;
    }
    // Has uses the same default size and style, so a bare Request and a bare Has speak of the same
    // key. The scale stays at 1, and an empty list of runs is passed as null with a count of 0.
    static void Request(Font* font, const std::u16string& text, int32_t size = 0, int32_t style = 0,
                        const std::vector<RichTextTag>& runs = {})
    {
        font->GetFontData().RequestCharacters(reinterpret_cast<const uint16_t*>(text.data()),
                                              int32_t(text.size()), size, 1.0f, style,
                                              runs.empty() ? nullptr : runs.data(), int32_t(runs.size()));
    }
    // Size and style are part of the key: a character requested at size 20 in bold is not found at
    // the defaults.
    static bool Has(Font* font, uint32_t code, int32_t size = 0, int32_t style = 0)
    {
        return font->GetFontData().FindCharacterRecord(code, size, style, 1.0f, nullptr) != nullptr;
    }
    // Resolves the font's reference anew at each call, so a test must not expect a pointer taken
    // before a rebuild to tell it what the font holds now. An object of another type comes back as
    // null.
    static Texture2D* TextureOf(Font* font)
    {
        return dynamic_cast<Texture2D*>(ObjectRef::Get(font->GetTexture()));
    }
    // Without a time manager the frame counts as 0, so one frame earlier is then -1.
    static int32_t Frame() { return GetTimeManager() ? GetTimeManager()->GetFrameCount() : 0; }

    FontRecordingDevice* device = nullptr;
};

TEST_F(FontTextureTest, CreatedFontsComeWithTextureAndMaterial)
{
    // Asks for more than the limit on purpose: the font keeps kMaxFontSize, not 600.
    Font* font = MakeDynamic(600);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->fontSize, kMaxFontSize);
    EXPECT_EQ(font->GetFontData().characterMode, kDynamicFontMode);
    EXPECT_STREQ(font->GetName(), "DejaVu Sans");
    EXPECT_EQ(font->GetMemoryCategory(), MemoryCategory(50));
    Texture2D* texture = TextureOf(font);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetName(), "DejaVu Sans");
    EXPECT_EQ(texture->GetMemoryCategory(), MemoryCategory(50));
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatA8);
    EXPECT_EQ(texture->GetDataWidth(), 256);
    auto* material = dynamic_cast<Material*>(ObjectRef::Get(font->GetMaterial()));
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "DejaVu Sans");
    EXPECT_EQ(material->GetMemoryCategory(), MemoryCategory(50));
    // The main texture is a property of the built-in shader, when there is one.
    if (material->GetShader() != nullptr)
    {
        ShaderPropertyName mainTexture;
        mainTexture.SetFromName(kFontMainTextureName);
        EXPECT_EQ(material->GetTexture(mainTexture.index), texture);
    }
    // The cell is sized for the (capped) font at the first rebuild.
    EXPECT_EQ(font->GetFontData().cellSize, 256);
}

TEST_F(FontTextureTest, CellSizeAndGrowthFollowTheFontAndTheGlyph)
{
    Font* font = MakeDynamic(12);
    FontData& data = font->GetFontData();
    EXPECT_EQ(data.cellSize, 128);
    // Each growth doubles one side, the height when both are equal and the width otherwise: 256 x
    // 256 becomes 256 x 512, then 512 x 512, 512 x 1024 and 1024 x 1024. A glyph of 40 also raises
    // the cell from 128 to 256.
    data.GrowTexture(40);
    EXPECT_EQ(data.textureWidth, 256);
    EXPECT_EQ(data.textureHeight, 512);
    EXPECT_EQ(data.cellSize, 256);
    const std::pair<int32_t, int32_t> sides[] = {{512, 512}, {512, 1024}, {1024, 1024}};
    for (const auto& [w, h] : sides)
    {
        data.GrowTexture(1);
        EXPECT_EQ(data.textureWidth, w);
        EXPECT_EQ(data.textureHeight, h);
        EXPECT_EQ(data.cellSize, 256) << "a small glyph keeps the cell";
    }
    // Growing changes the sides in the font data; the rebuild makes the texture at those sides.
    ASSERT_TRUE(data.RebuildTexture());
    EXPECT_EQ(TextureOf(font)->GetDataWidth(), 1024);
    EXPECT_EQ(TextureOf(font)->GetDataHeight(), 1024);
}

TEST_F(FontTextureTest, WideGlyphsAreTurnedAndSpacesPackedEmpty)
{
    Font* font = MakeDynamic(16);
    FontData& data = font->GetFontData();
    // Both values enter into every packed rectangle, so they are set before the rebuild that
    // starts the packing afresh. A glyph without pixels then takes 2 + 2 + 1 = 5 texels each way.
    data.padding = 2;
    data.packingSpacing = 1;
    ASSERT_TRUE(data.RebuildTexture());
    Request(font, u" \u2014WI");
    const GlyphRecord* space = data.FindCharacterRecord(' ', 0, 0, 1.0f, nullptr);
    ASSERT_NE(space, nullptr);
    EXPECT_GT(space->advance, 0.0f);
    EXPECT_EQ(space->flipped, 0);
    // The space's rectangle: padding on both sides and the spacing, nothing else.
    ASSERT_EQ(data.packedRects.size(), 4u);
    bool sawEmpty = false;
    for (const FontPackedRect& r : data.packedRects)
        sawEmpty |= r.width == 5 && r.height == 5;
    EXPECT_TRUE(sawEmpty);
    // The record's rectangle takes in the padding but not the spacing: of the 5 packed texels 4
    // remain, as a fraction of the 256 wide texture.
    EXPECT_FLOAT_EQ(space->textureRect.width * 256.0f, 4.0f);

    const GlyphRecord* dash = data.FindCharacterRecord(0x2014, 0, 0, 1.0f, nullptr);
    ASSERT_NE(dash, nullptr);
    EXPECT_EQ(dash->flipped, 1);
    // Stored turned: taller than wide in the texture, while the quad is wide.
    EXPECT_GT(-dash->textureRect.height, dash->textureRect.width);
    EXPECT_GT(dash->vertexRect.width, -dash->vertexRect.height);
    EXPECT_EQ(data.FindCharacterRecord('I', 0, 0, 1.0f, nullptr)->flipped, 0);
    // Padding widens the quad on both sides.
    Rect quad;
    float advance = 0;
    int32_t w = 0, h = 0, pitch = 0;
    // Renders the glyph directly to get its quad before padding. With a padding of 2 the record's
    // quad starts 2 further left and is 2 + 2 = 4 wider, while the advance stays as rendered.
    data.RenderGlyph(w, h, pitch, quad, advance, 'W', 0, 1.0f, 0);
    const GlyphRecord* record = data.FindCharacterRecord('W', 0, 0, 1.0f, nullptr);
    EXPECT_FLOAT_EQ(record->vertexRect.x, quad.x - 2.0f);
    EXPECT_FLOAT_EQ(record->vertexRect.width, quad.width + 4.0f);
    EXPECT_FLOAT_EQ(record->advance, advance);
}

TEST_F(FontTextureTest, RegionUploadsOrOnePixelCopyUpload)
{
    for (const uint8_t throughCopy : {uint8_t(0), uint8_t(1)})
    {
        // Set before the font is made, so that creation and request run under the same cap. Each
        // turn needs a new font, since characters that are already packed upload nothing.
        GetGraphicsCaps().texturesUpdateThroughPixelCopy = throughCopy;
        Font* font = MakeDynamic(16);
        FontData& data = font->GetFontData();
        // Drops whatever the creation recorded, so the counts below are the request's alone.
        device->regions.clear();
        device->nonZero.clear();
        device->ClearCalls();
        // Five characters but three keys: the second 'A' and 'B' find the records of the first,
        // and the space is packed without an upload.
        Request(font, u"AB AB");
        ASSERT_TRUE(Has(font, 'A'));
        ASSERT_TRUE(Has(font, 'B'));
        if (throughCopy == 0)
        {
            // One region per glyph with pixels, at its rectangle's corner plus the padding.
            ASSERT_EQ(device->regions.size(), 2u) << "the space has no pixels";
            EXPECT_EQ(device->Count("UploadTexture2D"), 0u);
            for (size_t i = 0; i < 2; ++i)
            {
                const TextureRegionUpdate& r = device->regions[i];
                // The space (the first key) is packed first.
                const FontPackedRect& packed = data.packedRects[i + 1];
                EXPECT_EQ(r.x, packed.x + data.padding);
                EXPECT_EQ(r.y, packed.y + data.padding);
                // The packed width is the uploaded width with the padding on both sides and the
                // spacing once.
                EXPECT_EQ(r.width + 2 * data.padding + data.packingSpacing, packed.width);
                // The format holds alpha alone, one byte a pixel, and the rows follow each other
                // without gaps.
                EXPECT_EQ(r.dataSize, uint32_t(r.width * r.height));
                EXPECT_TRUE(device->nonZero[i]);
            }
            const GlyphRecord* a = data.FindCharacterRecord('A', 0, 0, 1.0f, nullptr);
            // The record starts at the packed corner, padding included, so the padding is taken
            // off the upload's corner again. Vertically the smaller row is y + height, because the
            // height is negative.
            EXPECT_FLOAT_EQ(a->textureRect.x * 256.0f, float(device->regions[0].x - data.padding));
            EXPECT_FLOAT_EQ((a->textureRect.y + a->textureRect.height) * 256.0f,
                            float(device->regions[0].y - data.padding));
        }
        else
        {
            EXPECT_TRUE(device->regions.empty());
            EXPECT_EQ(device->Count("UploadTexture2D"), 1u) << "one upload at the end of the request";
            // The glyph's bytes are in the pixel copy inside its rectangle.
            const GlyphRecord* a = data.FindCharacterRecord('A', 0, 0, 1.0f, nullptr);
            // Turns fractions back into texels. The added 0.5 rounds to the nearest, so that a
            // float just under a whole number does not lose a texel in the cast. The first row y0
            // comes from y + height, the smaller edge.
            const int32_t x0 = int32_t(a->textureRect.x * 256.0f + 0.5f);
            const int32_t y1 = int32_t(a->textureRect.y * 256.0f + 0.5f);
            const int32_t y0 = int32_t((a->textureRect.y + a->textureRect.height) * 256.0f + 0.5f);
            const int32_t x1 = x0 + int32_t(a->textureRect.width * 256.0f + 0.5f);
            Texture2D* texture = TextureOf(font);
            float inside = 0.0f, outside = 0.0f;
            for (int32_t y = 0; y < 64; ++y)
                for (int32_t x = 0; x < 64; ++x)
                {
                    // The conditional below yields one of the two sums itself, not a copy, so the
                    // addition goes into the sum on the texel's side of the rectangle. The right
                    // and upper edges are exclusive.
                    const float alpha = texture->GetPixel(0, x, y).a;
                    (x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside) += alpha;
                }
            EXPECT_GT(inside, 5.0f);
            // Only the other glyph lies outside.
            const GlyphRecord* b = data.FindCharacterRecord('B', 0, 0, 1.0f, nullptr);
            EXPECT_GT(b->textureRect.x + b->textureRect.y, 0.0f);
            device->ClearCalls();
            Request(font, u"BA");
            EXPECT_EQ(device->Count("UploadTexture2D"), 0u) << "nothing new, nothing uploaded";
        }
    }
}

TEST_F(FontTextureTest, RunsChangeTheKeysAndTagCharactersAreSkipped)
{
    Font* font = MakeDynamic(16);
    // "<b>x</b>y": the bold run covers 'x' only, the tags' own characters are
    // not requested; an extra closing keeps the base format.
    RichTextTag open;
    // In the requested text the opening tag takes units 0 to 2, 'x' is unit 3, the closing tag
    // takes 4 to 7, 'y' is 8 and 'z' is 9. The run sets the size as well as bold, so one tag
    // changes two parts of the key.
    open.start = 0;
    open.length = 3;
    open.flags = kRichTextBold | kRichTextSize;
    open.size = 20;
    RichTextTag close;
    close.start = 4;
    close.length = 4;
    close.flags = kRichTextClosing | kRichTextBold | kRichTextSize;
    RichTextTag extra = close;
    // This closing finds no open run left. It stands at 'z', and with its length of -1 it must not
    // hide that character, which is still requested at the base format.
    extra.start = 9;
    extra.length = -1;
    Request(font, u"<b>x</b>yz", 0, 0, {open, close, extra});
    EXPECT_TRUE(Has(font, 'x', 20, kFontStyleBold));
    EXPECT_FALSE(Has(font, 'x'));
    EXPECT_TRUE(Has(font, 'y'));
    EXPECT_TRUE(Has(font, 'z'));
    EXPECT_FALSE(Has(font, '<'));
    EXPECT_FALSE(Has(font, 'b'));
    // One record for 'x' at 20 in bold and one each for 'y' and 'z'; a tag character let through
    // would raise the count.
    EXPECT_EQ(font->GetFontData().characterLookup.size(), 3u);
}

// The fitting count reads the advances at the size and style it is asked
// for, so it makes the glyphs there.
TEST_F(FontTextureTest, TheFittingCountOfADynamicFontMakesItsGlyphsAtTheAskedSizeAndStyle)
{
    Font* font = MakeDynamic(16);
    const std::u16string text = u"abc";
    const auto* units = reinterpret_cast<const uint16_t*>(text.data());
    // Nothing was requested before, so the bold record found afterwards can only come from the
    // count itself. A width of 1000 leaves room for all three.
    EXPECT_EQ(font->GetFontData().CountCharactersInWidth(units, 3, 1000.0f, 24, kFontStyleBold), 3);
    EXPECT_TRUE(Has(font, 'a', 24, kFontStyleBold));
    EXPECT_EQ(font->GetFontData().CountCharactersInWidth(units, 3, 1000.0f, 0, 0), 3);
    // Already the first character is wider than 1, so none fits.
    EXPECT_EQ(font->GetFontData().CountCharactersInWidth(units, 3, 1.0f, 24, kFontStyleBold), 0);
}

TEST_F(FontTextureTest, AnOverflowKeepsThisFramesCharactersAndRefreshesOnce)
{
    GetFontTextHooks().clearCachedTextMeshes = [] { ++s_Cleared; };
    GetFontTextHooks().textureRebuilt = [](Font*) { ++s_Rebuilt; };
    Font* font = MakeDynamic(16);
    FontData& data = font->GetFontData();
    Request(font, u"abc");
    // Creation and the first request may have refreshed text already, so the count restarts here.
    // The rebuild count is not reset but checked to be still 0.
    s_Cleared = 0;
    // 'b' was last shown in an earlier frame.
    for (GlyphRecord& r : data.characterLookup)
        if (r.index == 'b' - data.firstCharacter)
            r.lastUsedFrame = Frame() - 1;
    EXPECT_EQ(s_Rebuilt, 0);
    // Large capitals do not fit the 256 x 256 texture.
    Request(font, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 80);
    // Only the area is checked, since how far each side has to grow depends on the glyphs.
    EXPECT_GT(int64_t(data.textureWidth) * data.textureHeight, 256 * 256);
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        EXPECT_TRUE(Has(font, c, 80)) << char(c);
    EXPECT_TRUE(Has(font, 'a'));
    EXPECT_TRUE(Has(font, 'c'));
    EXPECT_FALSE(Has(font, 'b')) << "not shown this frame, dropped";
    // However many steps the growth takes within the request, each hook runs once.
    EXPECT_EQ(s_Rebuilt, 1);
    EXPECT_EQ(s_Cleared, 1);
    // The texture holds what the records say: every rectangle inside it.
    for (const GlyphRecord& r : data.characterLookup)
    {
        EXPECT_GE(r.textureRect.x, 0.0f);
        EXPECT_LE(r.textureRect.x + r.textureRect.width, 1.0f);
        EXPECT_LE(r.textureRect.y, 1.0f);
        EXPECT_GE(r.textureRect.y + r.textureRect.height, 0.0f);
    }
    EXPECT_EQ(TextureOf(font)->GetDataHeight(), data.textureHeight);
}

TEST_F(FontTextureTest, ARefreshThatRebuildsDoesNotCallTheScriptsAgain)
{
    GetFontTextHooks().textureRebuilt = [](Font*) { ++s_Rebuilt; };
    // The refresh lays out text in another font, which rebuilds too.
    GetFontTextHooks().clearCachedTextMeshes = []
    {
        // Entered twice: for the first font's rebuild, and again from the nested font's. The
        // second entry requests the same text once more and must find it without another rebuild,
        // or the count would pass 2.
        ++s_Cleared;
        if (s_Nested)
            Request(s_Nested, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 90);
    };
    Font* first = MakeDynamic(16);
    // The nested font is null until its creation returns, so a refresh during either creation
    // requests nothing.
    s_Nested = MakeDynamic(16);
    s_Cleared = 0;
    Request(first, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 90);
    EXPECT_TRUE(Has(s_Nested, 'Z', 90));
    EXPECT_EQ(s_Cleared, 2) << "the nested rebuild refreshes text too";
    // Two fonts were rebuilt, but a rebuild that happens inside a refresh does not reach
    // textureRebuilt.
    EXPECT_EQ(s_Rebuilt, 1);
}

TEST_F(FontTextureTest, ASideBeyondTheLimitFailsTheRebuild)
{
    // The limit equals the starting side, so the first growth is already refused.
    GetGraphicsCaps().maxTextureSize = 256;
    Font* font = MakeDynamic(16);
    FontData& data = font->GetFontData();
    LogCapture log;
    const size_t before = Errors();
    Request(font, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 90);
    EXPECT_EQ(Errors(), before + 1);
    bool named = false;
    for (const LogCapture::Record& r : LogCapture::Records())
        named |= r.message.find("16 px") != std::string::npos && r.message.find("256 x 256") != std::string::npos;
    EXPECT_TRUE(named);
    EXPECT_EQ(data.textureWidth, 256);
    EXPECT_EQ(data.textureHeight, 256);
    // The request stopped: some capitals are missing, their look-ups empty.
    int32_t missing = 0;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        missing += !Has(font, c, 90);
    EXPECT_GT(missing, 0);
    // The rectangles start at 1, so the zero widths below show that the look-up of a missing
    // character clears them and does not just leave them alone.
    Rect quad(1, 1, 1, 1), uv(1, 1, 1, 1);
    uint8_t flipped = 1;
    data.GetCharacterRects('Z', 90, 0, 1.0f, quad, uv, flipped);
    EXPECT_EQ(quad.width, 0.0f);
    EXPECT_EQ(uv.width, 0.0f);
}

TEST_F(FontTextureTest, AfterARefusedGrowthTheNextRequestMakesTheTextureAtTheLimit)
{
    GetGraphicsCaps().maxTextureSize = 512;
    Font* font = MakeDynamic(16);
    FontData& data = font->GetFontData();
    LogCapture log;
    // The estimate grows past 512 at once: refused, with the texture still 256 x 256.
    Request(font, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 200);
    // After the refusal the data is ahead of the texture: it already says 512 x 512, the limit,
    // while the texture keeps its old sides.
    EXPECT_EQ(data.textureWidth, 512);
    EXPECT_EQ(data.textureHeight, 512);
    EXPECT_EQ(TextureOf(font)->GetDataWidth(), 256);
    // Even one small character brings the texture up to the sides in the data.
    Request(font, u"a");
    EXPECT_EQ(TextureOf(font)->GetDataWidth(), 512);
    EXPECT_EQ(TextureOf(font)->GetDataHeight(), 512);
    const GlyphRecord* a = data.FindCharacterRecord('a', 0, 0, 1.0f, nullptr);
    ASSERT_NE(a, nullptr);
    // A width of, say, 10 texels is stored as 10 / 512 and comes back as 10, a whole number but
    // for float error.
    EXPECT_NEAR(a->textureRect.width * 512.0f, float(int32_t(a->textureRect.width * 512.0f + 0.5f)), 1e-3f)
        << "the rectangle is reckoned in the texture's own size";
}

TEST_F(FontTextureTest, NamesRebuildOnlyWhenTheyChange)
{
    Font* font = MakeDynamic(16);
    FontData& data = font->GetFontData();
    Request(font, u"a");
    data.SetFontNames({String("DejaVu Sans")});
    EXPECT_TRUE(Has(font, 'a')) << "same names, no rebuild";
    // The list counts as changed although its first name is the same, and the rebuild forgets 'a'
    // until it is requested again.
    data.SetFontNames({String("DejaVu Sans"), String("Other")});
    EXPECT_FALSE(Has(font, 'a'));
    EXPECT_EQ(data.fontNames.size(), 2u);

    Font* stat = MakeFont();
    LogCapture log;
    const size_t before = Errors();
    // On a static font the call logs one error and leaves the names as they were, here empty.
    stat->GetFontData().SetFontNames({String("X")});
    EXPECT_EQ(Errors(), before + 1);
    EXPECT_TRUE(stat->GetFontData().fontNames.empty());
    // Static fonts pack nothing.
    Request(stat, u"abc");
    EXPECT_TRUE(stat->GetFontData().characterLookup.empty());
}

TEST_F(FontTextureTest, RebuildingAllFontsForgetsTheirCharacters)
{
    GetFontTextHooks().clearCachedTextMeshes = [] { ++s_Cleared; };
    Font* a = MakeDynamic(16);
    Font* b = MakeDynamic(20);
    Request(a, u"xy");
    Request(b, u"xy");
    s_Cleared = 0;
    // Unlike the rebuild of an overflow, this one keeps nothing, not even the characters requested
    // in this frame. Two fonts are rebuilt, yet cached text is refreshed once, for both together.
    RebuildAllFontTextures();
    EXPECT_TRUE(a->GetFontData().characterLookup.empty());
    EXPECT_TRUE(b->GetFontData().characterLookup.empty());
    EXPECT_EQ(s_Cleared, 1);
}
} // namespace
