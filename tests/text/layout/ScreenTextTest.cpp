/*
 * Places text elements on a 200 x 100 screen and checks their stored form, rectangle, font
 * fallback and hit testing. An element's position is in viewport units, so 0.5 is the middle of
 * the screen, while the computed rectangle is in pixels with y growing upward. ComputeScreenRect
 * lays the text out through the shared text cache, and an unchanged element reuses its entry
 * there. The default font and the set of screen elements are shared as well, so the tests that
 * need them put them in place first.
 */
#include "TextElementTestSupport.h"

#include "../../object/serialize/BinaryTestSupport.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LayoutTreeRead.h"

#include <cmath>
#include <utility>

namespace
{

// A camera over the whole 200 x 100 screen.
class WholeScreenCamera : public ScreenLayerCamera
{
public:
    // Must agree with the pixel rectangle below, or points and elements would be measured on
    // different screens.
    Vector3 ScreenToViewportPoint(const Vector3& p) const override
    {
        return Vector3(p.x / 200, p.y / 100, p.z);
    }
    Rect GetPixelRect() const override { return Rect(0, 0, 200, 100); }
    uint32_t GetCullingMask() const override { return 0xFFFFFFFFu; }
    float GetNearClip() const override { return 0.3f; }
};

// The same area as the camera above, for the tests that pass a rectangle directly.
const Rect kCamera(0, 0, 200, 100);

class ScreenTextTest : public TextElementTest
{
protected:
    // A grid-font text on an active entity at the viewport position.
    ScreenText* Text(const char* text, float x = 0.5f, float y = 0.5f, Entity** entityOut = nullptr)
    {
        // The position goes onto the entity's transform, where the element reads it. The font is
        // handed over by id.
        Entity* entity = MakeNode();
        TransformOf(entity)->SetLocalPosition(Vector3(x, y, 0));
        ScreenText* element = Add<ScreenText>(entity);
        element->SetText(String(text));
        element->SetFont(MakeGridFontWithMaterial()->GetInstanceId());
        if (entityOut)
            *entityOut = entity;
        return element;
    }
};

TEST_F(ScreenTextTest, StoredFormIsByteExactAndReadsBackThroughEveryPass)
{
    ScreenText* element = Make<ScreenText>();
    // The defaults checked next are those that Reset sets.
    element->Reset();
    // The defaults first.
    EXPECT_EQ(element->GetAlignment(), 0);
    EXPECT_EQ(element->GetAnchor(), 0);
    EXPECT_EQ(element->GetLineSpacing(), kTextUnit);
    EXPECT_EQ(element->GetTabSize(), kDefaultTextTabSize);
    EXPECT_TRUE(element->GetPixelCorrect());
    EXPECT_TRUE(element->GetRichText());
    EXPECT_EQ(element->GetPixelOffset(), Vector2(0, 0));
    EXPECT_EQ(element->GetFontSize(), 0);
    EXPECT_EQ(element->GetFontStyle(), 0);
    EXPECT_EQ(element->GetColor(), PackedColor(255, 255, 255, 255));

    element->SetText(String("Hi!"));
    element->SetAnchor(7);
    element->SetAlignment(2);
    element->SetPixelOffset(Vector2(1.5f, -2.0f));
    element->SetLineSpacing(1.25f);
    element->SetTabSize(3.0f);
    // A bare id is enough for storing and reading back: no font object with id 21 is needed.
    element->SetFont(21);
    element->SetFontSize(14);
    element->SetFontStyle(3);
    element->SetColor(PackedColor(1, 2, 3, 4));
    // The two flags get different values, so exchanging them in the stream would show.
    element->SetPixelCorrect(false);
    element->SetRichText(true);
    // SetMaterial takes an object; the reference goes in through the read.
    StoredBytes expected;
    // An object reference takes 12 bytes, an int32 and an int64. The first is the owner, which is
    // empty because this element is on no entity; the font and the material follow further down in
    // the same form.
    expected.Put<int32_t>(0).Put<int64_t>(0).Put<uint8_t>(1).Pad();
    // The text is its length and then its bytes, with one byte of padding after the three letters
    // so that the next field is aligned.
    expected.Put<uint32_t>(3).Put('H').Put('i').Put('!').Pad();
    expected.Put<int16_t>(7).Put<int16_t>(2).Put(1.5f).Put(-2.0f).Put(1.25f).Put(3.0f);
    expected.Put<int32_t>(21).Put<int64_t>(0).Put<int32_t>(0).Put<int64_t>(0);
    expected.Put<int32_t>(14).Put<int32_t>(3).Put<uint8_t>(1).Put<uint8_t>(2).Put<uint8_t>(3).Put<uint8_t>(4);
    // No padding follows the last two bytes: the stored form ends with the second flag.
    expected.Put<uint8_t>(0).Put<uint8_t>(1);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { element->Transfer(pass); });
    ASSERT_EQ(bytes, expected.data);

    // Shared by the three readers, so each must restore the same values.
    auto check = [](ScreenText& back, const char* pass)
    {
        SCOPED_TRACE(pass);
        EXPECT_EQ(back.GetText(), String("Hi!"));
        EXPECT_EQ(back.GetAnchor(), 7);
        EXPECT_EQ(back.GetAlignment(), 2);
        EXPECT_EQ(back.GetPixelOffset(), Vector2(1.5f, -2.0f));
        EXPECT_EQ(back.GetLineSpacing(), 1.25f);
        EXPECT_EQ(back.GetTabSize(), 3.0f);
        EXPECT_EQ(back.GetFontRef(), 21);
        EXPECT_EQ(back.GetFontSize(), 14);
        EXPECT_EQ(back.GetFontStyle(), 3);
        EXPECT_EQ(back.GetColor(), PackedColor(1, 2, 3, 4));
        EXPECT_FALSE(back.GetPixelCorrect());
        EXPECT_TRUE(back.GetRichText());
    };
    ScreenText* plain = Make<ScreenText>();
    // The count of bytes read must equal the whole stream: a field left unread would make it
    // shorter even where the values checked are right.
    EXPECT_EQ(ReadWith(bytes, [&](auto& pass) { plain->Transfer(pass); }), bytes.size());
    check(*plain, "binary");
    ScreenText* swapped = Make<ScreenText>();
    // The writer stores the opposite byte order and the reader turns it back, so a field that was
    // moved as raw bytes would come out reversed.
    const std::vector<uint8_t> mirrored =
        WriteWith<MirroredWriter>([&](auto& pass) { element->Transfer(pass); });
    EXPECT_EQ(ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { swapped->Transfer(pass); }),
              bytes.size());
    check(*swapped, "swapped");
    ScreenText* tree = Make<ScreenText>();
    ReadThroughLayoutTree(*element, *tree);
    check(*tree, "layout tree");
}

TEST_F(ScreenTextTest, TheRemapPassVisitsTheOwnerThenTheFontThenTheMaterial)
{
    Entity* entity = MakeNode();
    ScreenText* element = Add<ScreenText>(entity);
    // Id 33 belongs to no object made here; the pass hands on the stored id without needing the
    // font.
    element->SetFont(33);
    Material* material = MakeMaterial();
    element->SetMaterial(material);
    RecordingRemap remap;
    ReferenceRemapper pass(0, false);
    pass.SetFunction(&remap);
    element->Transfer(pass);
    // The order matters as much as the ids, since it follows the order of the stored fields.
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{entity->GetInstanceId(), 33, material->GetInstanceId()}));
}

// Pixel-correct, at (0.5, 0.5) of a 200 x 100 screen: the element's point is
// (100, 50) and the rectangle's y grows upward. "AB" in the grid font is 12
// wide and 10 high (ascent 8, descent -2).
TEST_F(ScreenTextTest, TheAnchorsPointOfTheBlockComesToThePositionWhateverTheAlignment)
{
    struct Case
    {
        int16_t anchor, alignment;
        Rect rect;
    } cases[] = {
        {0, 0, Rect(100, 40, 12, 10)}, // top left at the point
        {0, 2, Rect(100, 40, 12, 10)}, // right-aligned lines inside the same block
        {0, 1, Rect(100, 40, 12, 10)}, {4, 0, Rect(94, 45, 12, 10)}, // centred on the point
        {4, 2, Rect(94, 45, 12, 10)},  {8, 0, Rect(88, 50, 12, 10)}, // bottom right at the point
        {2, 1, Rect(88, 40, 12, 10)},  {6, 0, Rect(100, 50, 12, 10)},
    };
    ScreenText* element = Text("AB");
    // The column, anchor % 3, moves the block left by 0, 6 or 12 from x = 100. The row, anchor /
    // 3, puts its bottom at 40, 45 or 50. Anchor 4 thus gives (94, 45). One element serves all
    // rows, so each setter has to take effect on the next computation.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "anchor " << c.anchor << " alignment " << c.alignment);
        element->SetAnchor(c.anchor);
        element->SetAlignment(c.alignment);
        EXPECT_EQ(element->ComputeScreenRect(kCamera), c.rect);
    }
}

TEST_F(ScreenTextTest, PixelPositionsRoundToNearestAlsoBelowZeroAndTakeThePixelOffset)
{
    struct Case
    {
        float x, y;
        Vector2 offset;
        float left, bottom;
    } cases[] = {
        {0.5f, 0.5f, Vector2(0.4f, 0.6f), 100, 41},   // 100.4 -> 100, 50.6 -> 51
        {-0.0135f, -0.027f, Vector2(0, 0), -3, -13},  // -2.7 -> -3 and -2.7 -> -3 (not truncated to -2)
        {0.0f, 0.0f, Vector2(-2.5f, -0.5f), -2, -10}, // -2.5 -> -2, -0.5 -> 0
    };
    // The rounded point is the block's top left, so the bottom is 10 lower: 51 - 10 = 41. Exact
    // halves go up, below zero too, as floor(v + 0.5) gives: -2.5 becomes -2 and -0.5 becomes 0,
    // with the bottom at -10.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        ScreenText* element = Text("AB", c.x, c.y);
        element->SetPixelOffset(c.offset);
        const Rect r = element->ComputeScreenRect(kCamera);
        EXPECT_EQ(r.x, c.left);
        EXPECT_EQ(r.y, c.bottom);
    }
}

TEST_F(ScreenTextTest, WithoutPixelCorrectionTheRectangleIsInViewportUnitsScaledByTheScreen)
{
    Entity* entity = nullptr;
    ScreenText* element = Text("AB", 0.25f, 0.75f, &entity);
    // The transform's scale now sizes the text, and nothing is rounded to whole pixels.
    element->SetPixelCorrect(false);
    TransformOf(entity)->SetLocalScale(Vector3(0.5f, 0.25f, 1));
    // Font scale 0.1 x 0.5 across and 0.1 x 0.25 up: 12 x 10 font units are
    // 0.6 x 0.25 viewport units, 120 x 25 pixels below the point.
    const Rect r = element->ComputeScreenRect(kCamera);
    EXPECT_FLOAT_EQ(r.x, 50.0f);
    EXPECT_FLOAT_EQ(r.width, 120.0f);
    EXPECT_FLOAT_EQ(r.height, 25.0f);
    // The anchor holds the top edge at 0.75 * 100 = 75, so the bottom is at 50.
    EXPECT_FLOAT_EQ(r.y + r.height, 75.0f);
}

TEST_F(ScreenTextTest, AnEmptyTextOrNoFontHasAnEmptyRectangle)
{
    ScreenText* empty = Text("");
    EXPECT_EQ(empty->ComputeScreenRect(kCamera), Rect(0, 0, 0, 0));
    ScreenText* fontless = Text("AB");
    fontless->SetFont(0);
    // With no font of its own the element asks for the default one, and the capture takes in the
    // message about its absence.
    LogCapture log;
    EXPECT_EQ(fontless->ComputeScreenRect(kCamera), Rect(0, 0, 0, 0));
}

TEST_F(ScreenTextTest, FontAndMaterialFallBackToTheFontsAndTheDefaultFonts)
{
    Font* defaultFont = MakeGridFontWithMaterial();
    // Has to be set before an element falls back to it.
    s_DefaultFont = defaultFont;
    Font* own = MakeGridFontWithMaterial();
    Font* bare = MakeGridFont();
    Material* mine = MakeMaterial();
    // Font and material fall back separately. The material is the element's own, else that of its
    // font, else that of the default font, so "material only" keeps its material while drawing
    // with the default font.
    struct Case
    {
        const char* name;
        Font* font;
        Material* material;
        Font* wantFont;
        InstanceId wantMaterial;
    } cases[] = {
        {"font and material", own, mine, own, mine->GetInstanceId()},
        {"font without material", own, nullptr, own, own->GetMaterial()},
        {"neither", nullptr, nullptr, defaultFont, defaultFont->GetMaterial()},
        {"material only", nullptr, mine, defaultFont, mine->GetInstanceId()},
        {"a font with no material of its own", bare, nullptr, bare, defaultFont->GetMaterial()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScreenText* element = Make<ScreenText>();
        element->Reset();
        element->SetFont(c.font ? c.font->GetInstanceId() : 0);
        element->SetMaterial(c.material);
        Font* font = nullptr;
        Material* material = nullptr;
        element->GetFontAndMaterial(font, material);
        EXPECT_EQ(font, c.wantFont);
        EXPECT_EQ(material ? material->GetInstanceId() : 0, c.wantMaterial);
        // GetFont falls back to the default font too, so it gives a font even for an element that
        // has none set.
        EXPECT_EQ(element->GetFont(), c.font ? c.font : defaultFont);
    }
}

TEST_F(ScreenTextTest, AMissingDefaultFontLogsAtEveryFetchAndNothingIsDrawn)
{
    ScreenText* element = Text("AB");
    element->SetFont(0);
    LogCapture log;
    Font* font = nullptr;
    Material* material = nullptr;
    element->GetFontAndMaterial(font, material);
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(material, nullptr);
    // A failed fetch is not remembered, so each use tries again and adds one record.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 4u);
    device->ClearCalls();
    element->Draw(kCamera, nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 2u) << "the next use fetches again";
    EXPECT_EQ(device->Count("DrawBuffers"), 0u);

    // Found once, kept: a default font without a material logs at that fetch only.
    s_DefaultFont = MakeGridFont();
    element->GetFontAndMaterial(font, material);
    // This call finds the font, logs the absent material as the third record and still returns no
    // font. The next call gets the remembered font without a record.
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 3u);
    element->GetFontAndMaterial(font, material);
    EXPECT_EQ(font, s_DefaultFont);
    EXPECT_EQ(material, nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 3u);
    element->Draw(kCamera, nullptr);
    // A font alone is not enough: with no material Draw issues nothing.
    EXPECT_EQ(device->Count("DrawBuffers"), 0u);
}

TEST_F(ScreenTextTest, TheLayerFindsTheTextUnderAPointInsideItsRectangle)
{
    // Starts from an empty set. It must exist before the element is made, or the element would
    // have nothing to join.
    DestroyScreenElementSet();
    CreateScreenElementSet();
    ScreenText* element = Text("AB");
    element->SetAnchor(4);
    // Joining is only queued until this call, and the layer searches the applied members.
    GetScreenElementSet()->ApplyPendingChanges();
    ASSERT_EQ(GetScreenElementSet()->members.count(element->GetInstanceId()), 1u);
    WholeScreenCamera camera;
    // The centred block covers x from 94 to 106 and y from 45 to 55. The lower edge itself counts
    // as inside, as y = 45 shows, while 107 and 93 lie just outside.
    EXPECT_EQ(ScreenElementLayer::FindElementAtForCamera(camera, Vector2(95, 45), 200, 100), element);
    EXPECT_EQ(ScreenElementLayer::FindElementAtForCamera(camera, Vector2(105.5f, 54.5f), 200, 100), element);
    EXPECT_EQ(ScreenElementLayer::FindElementAtForCamera(camera, Vector2(107, 50), 200, 100), nullptr);
    EXPECT_EQ(ScreenElementLayer::FindElementAtForCamera(camera, Vector2(93, 50), 200, 100), nullptr);
    DestroyScreenElementSet();
}
} // namespace

namespace
{
// An unchanged text skips the cache's look-up but still marks its entry used,
// and lays out again once the cache has dropped entries.
TEST_F(ScreenTextTest, AnUnchangedTextKeepsItsEntryAliveAndFollowsACacheClear)
{
    ScreenText* element = Text("AB");
    const Rect first = element->ComputeScreenRect(kCamera);
    ASSERT_EQ(GetCachedTextMeshCount(), 1u);
    CachedTextMesh* entry = GetCachedTextMeshAt(0);
    // A value no real frame has, so that a new stamp can be noticed. Without the stamp, the sweep
    // would drop an entry that its element still uses.
    entry->SetLastUsed(-100);
    EXPECT_EQ(element->ComputeScreenRect(kCamera), first);
    EXPECT_NE(entry->GetLastUsed(), -100);
    ClearCachedTextMeshes();
    // The clear has destroyed the entry the element remembered, so the element must notice that
    // and build a new one before using it.
    EXPECT_EQ(element->ComputeScreenRect(kCamera), first);
    EXPECT_EQ(GetCachedTextMeshCount(), 1u);
    element->SetText(String("ABC"));
    // Three letters of 6 each. A result of 12 would mean that the changed text was still served
    // from the old entry.
    EXPECT_EQ(element->ComputeScreenRect(kCamera).width, 18.0f);
}
} // namespace
