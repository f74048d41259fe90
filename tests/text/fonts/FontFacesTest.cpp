/*
 * Follows font faces from files on disk to the face a font draws with. Files put in the test
 * folder are scanned into a system font table keyed by family and style, and FindFace looks in a
 * font's own cache, then its fallback fonts, then that table. FontData's SelectFace and LoadFaces
 * build on this with names, default families and embedded data. Many tests plant cache entries
 * under invented families, so a hit shows which stage answered.
 */
#include "FontTestSupport.h"

#include "text/fonts/FontFaces.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>

namespace
{
class FontFacesTest : public FontTest
{
protected:
    // A face the test opens itself, for cache entries it plants.
    FontFace Open(const std::string& path)
    {
        // Stays null if the file does not open. The check is an EXPECT because a fatal assertion
        // cannot be used in a function that returns a value.
        FT_Face face = nullptr;
        EXPECT_EQ(FT_New_Face(GetFreeTypeLibrary(), path.c_str(), 0, &face), 0) << path;
        return face;
    }
    static FontFaceKey Key(const char* family, int32_t style = 0)
    {
        FontFaceKey key;
        key.familyName = family;
        key.style = style;
        return key;
    }
    // Writes a bitmap font under any file name. FreeType goes by a file's content, so a .ttf
    // ending still yields a bitmap face while making the file a candidate for the font scan. A
    // null family gives a face without a name.
    std::string BitmapFont(const char* name, const char* family)
    {
        const std::string text = BitmapFontText(family);
        return Put(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Empty, so a search passes straight from the own cache to the system fonts.
    const FontVector<InstanceId> noFallbacks;
};

// The outputs start with recognisable values to show what a failed read touches. A missing file
// must leave them all alone; a readable face without a name may set just the face count.
TEST_F(FontFacesTest, FaceInfoIsWrittenOnlyForReadableNamedFaces)
{
    String family = "untouched", style = "untouched";
    int32_t styleFlags = -1, faceFlags = -1, count = -1;
    EXPECT_FALSE(ReadFontFileFaceInfo((folder / "missing.ttf").c_str(), family, style, styleFlags, faceFlags,
                                      0, count));
    EXPECT_EQ(family, String("untouched"));
    EXPECT_EQ(count, -1);
    EXPECT_FALSE(ReadFontFileFaceInfo(BitmapFont("nameless.ttf", nullptr).c_str(), family, style, styleFlags,
                                      faceFlags, 0, count));
    EXPECT_EQ(count, 1) << "only the count";
    EXPECT_EQ(family, String("untouched"));
    EXPECT_EQ(styleFlags, -1);

    struct Case
    {
        const char* file;
        const char* style;
        int32_t bits;
    } const cases[] = {
        {"DejaVuSans.ttf", "Book", 0},
        {"DejaVuSans-Bold.ttf", "Bold", kFontStyleBold},
        {"DejaVuSans-Oblique.ttf", "Oblique", kFontStyleItalic},
        {"DejaVuSans-BoldOblique.ttf", "Bold Oblique", kFontStyleBoldItalic},
    };
    // The outputs are reused from case to case, so each read has to overwrite what the previous
    // one left.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(
            ReadFontFileFaceInfo(DejaVu(c.file).c_str(), family, style, styleFlags, faceFlags, 0, count));
        EXPECT_EQ(family, String("DejaVu Sans"));
        EXPECT_EQ(style, String(c.style));
        // FreeType numbers its flags italic 1 and bold 2, so they are converted before being
        // compared with the font style bits.
        EXPECT_EQ(StyleBitsFromFaceFlags(styleFlags), c.bits);
        EXPECT_NE(faceFlags & FT_FACE_FLAG_SCALABLE, 0);
        EXPECT_EQ(count, 1);
    }
}

// The bitmap file has a family name and a font extension but is not scalable, so it must stay out
// of the list and the lookup. An empty path is how a failed lookup shows.
TEST_F(FontFacesTest, ACollectionRegistersEveryFaceAndBitmapFacesNone)
{
    Put("three.ttc",
        MakeCollection({ReadFileBytes(DejaVu("DejaVuSans.ttf")), ReadFileBytes(DejaVu("DejaVuSerif.ttf")),
                        ReadFileBytes(DejaVu("DejaVuSansMono.ttf"))}));
    BitmapFont("bitmap.ttf", "Bitmap Family");
    Put("notes.txt", {1, 2, 3});
    FontVector<String> names;
    ListSystemFontNames(names);
    const FontVector<String> expected = {String("DejaVu Sans"), String("DejaVu Sans Mono"),
                                         String("DejaVu Serif")};
    EXPECT_EQ(names, expected);
    const SystemFontLocation serif = LookUpSystemFont(Key("DejaVu Serif"));
    // The index is the face's place in the collection, Serif being second, and not its place in
    // the sorted list of names, where it comes third.
    EXPECT_EQ(serif.faceIndex, 1);
    EXPECT_EQ(serif.path, String((folder / "three.ttc").c_str()));
    EXPECT_EQ(LookUpSystemFont(Key("DejaVu Sans Mono")).faceIndex, 2);
    EXPECT_TRUE(LookUpSystemFont(Key("Bitmap Family")).path.empty());
}

// The file names run opposite to the expected order, so the order of the result comes from the
// keys: regular, bold, italic, bold italic. The suffix comes from the style bits, which is why the
// face that calls itself Oblique is listed as Italic.
TEST_F(FontFacesTest, ListedNamesFollowKeyOrderWithStyleSuffixes)
{
    CopyDejaVu("DejaVuSans-BoldOblique.ttf", "a.ttf");
    CopyDejaVu("DejaVuSans-Oblique.ttf", "b.TTF");
    CopyDejaVu("DejaVuSans-Bold.ttf", "c.ttf");
    CopyDejaVu("DejaVuSans.ttf", "sub/d.ttf");
    FontVector<String> names;
    ListSystemFontNames(names);
    const FontVector<String> expected = {String("DejaVu Sans"), String("DejaVu Sans Bold"),
                                         String("DejaVu Sans Italic"), String("DejaVu Sans Bold Italic")};
    EXPECT_EQ(names, expected) << "subfolders and upper-case extensions are searched too";
}

// Five faces compete for one key. The first is stored whatever its style name; later, "Demi Bold"
// and "bold" are turned away, while an exact "Bold" takes the place even of an earlier "Bold".
TEST_F(FontFacesTest, ALaterFaceReplacesAnEarlierOneOnlyUnderTheCanonicalStyleName)
{
    struct Step
    {
        const char* path;
        int32_t index;
        const char* styleName;
        const char* stored;
    } const steps[] = {
        {"first.ttf", 0, "Heavy", "first.ttf"}, {"second.ttf", 0, "Demi Bold", "first.ttf"},
        {"third.ttf", 0, "Bold", "third.ttf"},  {"fourth.ttf", 0, "bold", "third.ttf"},
        {"fifth.ttf", 0, "Bold", "fifth.ttf"},
    };
    // The table is filled by hand, so the paths are mere labels and no such files need to exist.
    CreateSystemFontTable();
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.path);
        SystemFontLocation location;
        location.path = s.path;
        location.faceIndex = s.index;
        AddSystemFontEntry(location, Key("Family", kFontStyleBold), String(s.styleName));
        EXPECT_EQ(GetSystemFontTable()->at(Key("Family", kFontStyleBold)).path, String(s.stored));
    }
    for (int32_t style = 0; style < 4; ++style)
        EXPECT_TRUE(IsCanonicalStyleName(String(kCanonicalStyleNames[style]), style));
    EXPECT_FALSE(IsCanonicalStyleName(String("Bold"), 0));
    // A style outside the four known ones must give false and not read past the names.
    EXPECT_FALSE(IsCanonicalStyleName(String("Bold"), 5));
    // The whole name has to match; a leading part of it is not enough.
    EXPECT_FALSE(IsCanonicalStyleName(String("Bol"), 1));
}

// Walks the three stages in order, and checks after each what ended up in the own cache.
TEST_F(FontFacesTest, FindFaceTriesTheOwnCacheThenFallbacksThenTheSystem)
{
    CopyDejaVu("DejaVuSans.ttf");
    FontFaceCache own;
    // A null entry of the own cache answers without any further search.
    own[Key("DejaVu Sans")] = nullptr;
    // The system does have this family, so a null result proves that the search ended at the cache
    // entry.
    EXPECT_EQ(FindFace(own, Key("DejaVu Sans"), noFallbacks), nullptr);

    Font* fallback = MakeFont();
    const FontFace held = Open(DejaVu("DejaVuSerif.ttf"));
    fallback->GetFontData().GetFaceCache()[Key("Held")] = held;
    FontFaceCache mine;
    // The ids are tried in order; the first two name no usable font, so the face must come from
    // the third.
    const FontVector<InstanceId> fallbacks = {0, 999999, fallback->GetInstanceId()};
    EXPECT_EQ(FindFace(mine, Key("Held"), fallbacks), held) << "0 and an unloadable fallback are skipped";
    EXPECT_TRUE(mine.empty()) << "a fallback's face is not copied";

    const FontFace system = FindFace(mine, Key("DejaVu Sans"), fallbacks);
    ASSERT_NE(system, nullptr);
    EXPECT_STREQ(system->family_name, "DejaVu Sans");
    // The same pointer comes back the second time, so the file was not opened again.
    EXPECT_EQ(FindFace(mine, Key("DejaVu Sans"), fallbacks), system) << "kept in the own cache";
    // No entry is made when the system knows no such family. This differs from a known file that
    // fails to open, which leaves a null entry.
    EXPECT_EQ(FindFace(mine, Key("Nowhere"), fallbacks), nullptr);
    EXPECT_EQ(mine.size(), 1u) << "a key without a system file leaves the cache alone";
}

// The table is built while the file exists and the file is then moved away, so the lookup still
// gives a path but opening it fails. After the file is moved back the answer is still null, as the
// cached entry is used and the file is not tried again.
TEST_F(FontFacesTest, AFailedSystemOpenStaysANullEntryAndIsNotRetried)
{
    const std::string path = CopyDejaVu("DejaVuSans.ttf");
    BuildSystemFontTable();
    ASSERT_FALSE(LookUpSystemFont(Key("DejaVu Sans")).path.empty());
    const std::string moved = (folder / "elsewhere.bin");
    std::filesystem::rename(path, moved);
    FontFaceCache cache;
    EXPECT_EQ(FindFace(cache, Key("DejaVu Sans"), noFallbacks), nullptr);
    EXPECT_EQ(cache.size(), 1u);
    std::filesystem::rename(moved, path);
    EXPECT_EQ(FindFace(cache, Key("DejaVu Sans"), noFallbacks), nullptr);
}

// The bitmap face under the bold key has 'A' but not 'B'. 'A' therefore stays with the styled
// face, 'B' goes to the regular face of the same family, and a character in neither gives null.
TEST_F(FontFacesTest, AStyledFaceWithoutTheCharacterFallsBackToTheRegularFace)
{
    FontFaceCache cache;
    const FontFace bitmap = Open(BitmapFont("bitmap.bdf", "Fam"));
    const FontFace regular = Open(DejaVu("DejaVuSans.ttf"));
    cache[Key("Fam", kFontStyleBold)] = bitmap;
    cache[Key("Fam")] = regular;
    EXPECT_EQ(FindFaceWithCharacter(cache, Key("Fam", kFontStyleBold), noFallbacks, 'A'), bitmap);
    EXPECT_EQ(FindFaceWithCharacter(cache, Key("Fam", kFontStyleBold), noFallbacks, 'B'), regular);
    EXPECT_EQ(FindFaceWithCharacter(cache, Key("Fam", kFontStyleBold), noFallbacks, 0x10FFFD), nullptr);
}

// The requested style is 0 each time, so the style has to come from the name: "Fam Bold" is looked
// up as family "Fam" in bold, and "Fam Bold Italic" must be stripped of both words.
TEST_F(FontFacesTest, SelectFaceStripsStyleWordsThenTriesTheDefaultFamilies)
{
    CopyDejaVu("DejaVuSans.ttf");
    Font* font = MakeFont();
    FontData& data = font->GetFontData();
    const FontFace bold = Open(DejaVu("DejaVuSans-Bold.ttf"));
    const FontFace boldItalic = Open(DejaVu("DejaVuSans-BoldOblique.ttf"));
    data.GetFaceCache()[Key("Fam", kFontStyleBold)] = bold;
    data.GetFaceCache()[Key("Fam", kFontStyleBoldItalic)] = boldItalic;
    data.fontNames = {String("Fam Bold")};
    EXPECT_EQ(data.SelectFace(0, 'x'), bold);
    data.fontNames = {String("Fam Bold Italic")};
    EXPECT_EQ(data.SelectFace(0, 'x'), boldItalic);
    data.fontNames = {String("Unknown Family")};
    // Neither cache nor system knows this family, so the search moves on to the default families,
    // the first of which was copied into the folder above.
    const FontFace fallback = data.SelectFace(0, 'x');
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->family_name, "DejaVu Sans") << "the first default family";
    EXPECT_EQ(GetDefaultFontNames().size(), 10u);
    EXPECT_EQ(GetDefaultFontNames().front(), String("DejaVu Sans"));
    // Even the default families are passed over if they lack the character, so callers must expect
    // null.
    EXPECT_EQ(data.SelectFace(0, 0x10FFFD), nullptr);
}

// The family name is read from the embedded file and put ahead of the given "Other", so the font's
// own data is preferred over system fonts.
TEST_F(FontFacesTest, AnEmbeddedBoldFaceIsCachedUnderItsBoldAndRegularKeys)
{
    Font* font = MakeFont();
    FontData& data = font->GetFontData();
    for (uint8_t b : ReadFileBytes(DejaVu("DejaVuSans-Bold.ttf")))
        data.fontFile.PushBack(b);
    data.fontNames = {String("Other")};
    font->fontSize = 16;
    data.LoadFaces();
    bool found = false;
    // The found flag is needed because an entry may hold null: a null result alone does not tell a
    // missing key from a failed face.
    const FontFace bold = data.GetFaceCache().Find(Key("DejaVu Sans", kFontStyleBold), found);
    ASSERT_TRUE(found);
    ASSERT_NE(bold, nullptr);
    const FontFace regular = data.GetFaceCache().Find(Key("DejaVu Sans"), found);
    ASSERT_TRUE(found);
    EXPECT_NE(regular, nullptr);
    EXPECT_NE(regular, bold) << "opened a second time";
    ASSERT_EQ(data.fontNames.size(), 2u);
    EXPECT_EQ(data.fontNames[0], String("DejaVu Sans"));
    // The metrics come from the embedded face at the font size.
    FT_Set_Pixel_Sizes(regular, 16, 0);
    // Header values are in font units and scale by size over units per em: an ascender of 1536 in
    // an em of 2048 would give 16 x 1536 / 2048 = 12.
    EXPECT_FLOAT_EQ(data.ascent, float(16.0 * regular->ascender / regular->units_per_EM));
    EXPECT_FLOAT_EQ(font->lineSpacing, float(16.0 * regular->height / regular->units_per_EM));
}

// Eight bytes that are no font make the embedded load fail. That must cost one logged error and no
// more, with the ascent and the selected face then coming from the copied system file.
TEST_F(FontFacesTest, AnEmbeddedFileThatDoesNotOpenLogsOneErrorAndTheFontGoesByName)
{
    CopyDejaVu("DejaVuSans.ttf");
    LogCapture log;
    Font* font = MakeFont();
    FontData& data = font->GetFontData();
    for (uint8_t b : {1, 2, 3, 4, 5, 6, 7, 8})
        data.fontFile.PushBack(b);
    data.fontNames = {String("DejaVu Sans")};
    font->fontSize = 10;
    data.LoadFaces();
    EXPECT_EQ(Errors(), 1u);
    EXPECT_GT(data.ascent, 0.0f) << "the system face by name";
    EXPECT_NE(data.SelectFace(0, 'a'), nullptr);
}

TEST_F(FontFacesTest, FaceMetricsFollowTheFaceHeaderAtThePixelSize)
{
    CopyDejaVu("DejaVuSerif.ttf");
    FontFaceCache cache;
    float ascent = 0, spacing = 0;
    // With no matching name the call returns false and leaves the ascent at its starting 0.
    EXPECT_FALSE(ComputeFaceMetrics(cache, {String("Nothing")}, 20, noFallbacks, ascent, spacing));
    EXPECT_EQ(ascent, 0.0f);
    // Names are tried in order, so the unknown first one is passed over and the second supplies
    // the metrics.
    ASSERT_TRUE(ComputeFaceMetrics(cache, {String("Nothing"), String("DejaVu Serif")}, 20, noFallbacks,
                                   ascent, spacing));
    bool found = false;
    const FontFace face = cache.Find(Key("DejaVu Serif"), found);
    ASSERT_NE(face, nullptr);
    // The call also leaves the cached face set to the requested pixel size.
    EXPECT_EQ(face->size->metrics.y_ppem, 20);
    // The result is the unrounded value from the header; metrics rounded to whole pixels would
    // fail this comparison.
    EXPECT_FLOAT_EQ(ascent, float(20.0 * face->ascender / face->units_per_EM));
    EXPECT_FLOAT_EQ(spacing, float(20.0 * face->height / face->units_per_EM));
}
} // namespace
