/*
 * Checks the table in which a font keeps its glyph records and how a requested code, size, style
 * and scale becomes the key to look up. The tests fill the table through Add and then query it
 * through FontData, so no font file has to be rendered. What a request matches depends on the
 * font's character mode, its own size and its first character.
 */
#include "FontTestSupport.h"

#include "app/TimeManager.h"

namespace
{
class CharacterTableTest : public FontTest
{
protected:
    // The size given is the font's own, which a request for size 0 falls back to.
    Font* MakeTableFont(int32_t mode, int32_t size)
    {
        Font* font = MakeFont();
        font->fontSize = size;
        font->GetFontData().characterMode = mode;
        return font;
    }
    // Records are stored under the code minus the font's first character, so firstCharacter has to
    // be set before the call: with 32, 'A' (65) is stored as 33. The rectangles and the flipped
    // flag are the same for every record, which lets the tests recognise a hit.
    static void Add(Font* font, int32_t code, int32_t size, int32_t style, float scale, float advance)
    {
        GlyphRecord record;
        record.index = code - font->GetFontData().firstCharacter;
        record.size = size;
        record.style = style;
        record.scale = scale;
        record.advance = advance;
        record.vertexRect = Rect(1, 2, 3, -4);
        record.textureRect = Rect(0.5f, 0.5f, 0.25f, -0.25f);
        record.flipped = 1;
        EXPECT_TRUE(InsertCharacterSorted(font->GetFontData().characterLookup, record).second);
        EXPECT_FALSE(InsertCharacterSorted(font->GetFontData().characterLookup, record).second)
            << "an equal key is not inserted twice";
    }
};

// Each case is a request against a font holding a single record, with the expected hit and warning
// flags. A dynamic request for size 600 finds the record at 500, so larger sizes are capped. In
// modes 1 and 2 the code is cut to its low byte and its case folded: 0x161 becomes 0x61, 'a', and
// then 'A', while 0x162 becomes 'b' and misses.
TEST_F(CharacterTableTest, RequestsBecomeKeysByModeSizeAndStyle)
{
    Font* dynamic = MakeTableFont(kDynamicFontMode, 16);
    Add(dynamic, 'x', 500, 0, kFontDefaultScale, 9);
    Font* upper = MakeTableFont(1, 16);
    upper->GetFontData().firstCharacter = 32;
    Add(upper, 'A', 16, 0, kFontDefaultScale, 7);
    Font* lower = MakeTableFont(2, 16);
    Add(lower, 'a', 16, 0, kFontDefaultScale, 7);
    Font* stat = MakeTableFont(0, 16);
    // With the static font an unsupported style is dropped and flagged, yet the glyph is still
    // found. A size of 24 is flagged and misses, and a foreign scale misses without a flag.
    Add(stat, 'q', 16, 0, kFontDefaultScale, 5);

    struct Case
    {
        Font* font;
        uint32_t code;
        int32_t size, style;
        float scale;
        bool found;
        int32_t flags;
    } cases[] = {
        {dynamic, 'x', 600, 0, kFontDefaultScale, true, 0},
        {dynamic, 'x', 500, 1, kFontDefaultScale, false, 0},
        {upper, 'a', 0, 0, kFontDefaultScale, true, 0},
        {upper, 'A', 0, 0, kFontDefaultScale, true, 0},
        {upper, 0x161, 0, 0, kFontDefaultScale, true, 0},
        {upper, 0x162, 0, 0, kFontDefaultScale, false, 0},
        {lower, 'A', 16, 0, kFontDefaultScale, true, 0},
        {lower, 0x141, 16, 0, kFontDefaultScale, true, 0},
        {stat, 'q', kFontStyleBold, 0, kFontDefaultScale, false, 1},
        {stat, 'q', 0, kFontStyleBold, kFontDefaultScale, true, kCharacterStyleNotSupported},
        {stat, 'q', 24, 0, kFontDefaultScale, false, kCharacterSizeNotSupported},
        {stat, 'q', 0, 0, kFontDefaultScale, true, 0},
        {stat, 'q', 16, 0, kFontDefaultScale, true, 0},
        {stat, 'q', 16, 0, 2.0f, false, 0},
    };
    for (const Case& c : cases)
    {
        int32_t flags = 0;
        // Filled with 9 beforehand, so that a miss has to clear the outputs actively; leaving them
        // alone would fail the checks for zero.
        Rect vertex(9, 9, 9, 9), texture(9, 9, 9, 9);
        uint8_t flipped = 9;
        c.font->GetFontData().GetCharacterRects(c.code, c.size, c.style, c.scale, vertex, texture, flipped, &flags);
        const float advance = c.font->GetFontData().GetCharacterAdvance(c.code, c.size, c.style, c.scale);
        SCOPED_TRACE(testing::Message() << "mode " << c.font->GetFontData().characterMode << " code " << c.code
                                        << " size " << c.size << " style " << c.style << " scale " << c.scale);
        // The three queries must agree on each case: the lookup, the rectangles and the advance,
        // which is above zero just when the record is found.
        EXPECT_EQ(c.font->GetFontData().HasCharacterInTable(c.code, c.size, c.style, c.scale), c.found);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(flipped, c.found ? 1 : 0);
        EXPECT_EQ(vertex, c.found ? Rect(1, 2, 3, -4) : Rect(0, 0, 0, 0));
        EXPECT_EQ(texture, c.found ? Rect(0.5f, 0.5f, 0.25f, -0.25f) : Rect(0, 0, 0, 0));
        EXPECT_EQ(advance > 0.0f, c.found);
    }
    // In the one-byte modes a code above 127 is its low byte, signed.
    EXPECT_EQ(upper->GetFontData().MakeCharacterKey(0xE9, 0, 0, 1.0f, nullptr).index, -23 - 32);
}

// The dynamic font's table is empty, yet it claims the codes tested from 32 up and refuses 31. The
// static font answers from its records alone.
TEST_F(CharacterTableTest, DynamicFontsHaveEveryPrintableCodeAndFoundRecordsAreStamped)
{
    Font* dynamic = MakeTableFont(kDynamicFontMode, 16);
    EXPECT_TRUE(dynamic->GetFontData().HasCharacter(32, 0, 0));
    EXPECT_TRUE(dynamic->GetFontData().HasCharacter(0x4E00, 0, 0));
    EXPECT_FALSE(dynamic->GetFontData().HasCharacter(31, 0, 0));

    Font* stat = MakeTableFont(0, 16);
    Add(stat, 'q', 16, 0, kFontDefaultScale, 5);
    // A planted value that shows whether the lookup writes the stamp. The table has one record, so
    // index 0 is 'q'; the later miss on 'r' must not disturb it.
    stat->GetFontData().characterLookup[0].lastUsedFrame = -7;
    EXPECT_TRUE(stat->GetFontData().HasCharacter('q', 0, 0));
    EXPECT_FALSE(stat->GetFontData().HasCharacter('r', 0, 0));
    // Without a time manager the stamp is expected to be 0.
    const int32_t frame = GetTimeManager() ? GetTimeManager()->GetFrameCount() : 0;
    EXPECT_EQ(stat->GetFontData().characterLookup[0].lastUsedFrame, frame);
}

// Advances are summed until the total goes past the width, and the count before that point is
// returned. With 10 per glyph, width 25 is exceeded at 30 and gives 2, width 30 is met but not
// exceeded and gives 3, and width 5 gives 0.
TEST_F(CharacterTableTest, CountCharactersInWidthNeedsTheSumToExceedTheWidth)
{
    Font* font = MakeTableFont(0, 16);
    for (int32_t code : {'a', 'b', 'c'})
        Add(font, code, 16, 0, kFontDefaultScale, 10);
    font->GetFontData().advanceScale = 1.0f;
    const uint16_t abc[] = {'a', 'b', 'c'};
    const uint16_t abz[] = {'a', 'b', 'z'};
    EXPECT_EQ(font->GetFontData().CountCharactersInWidth(abc, 3, 25, 0, 0), 2);
    EXPECT_EQ(font->GetFontData().CountCharactersInWidth(abc, 3, 30, 0, 0), 3);
    EXPECT_EQ(font->GetFontData().CountCharactersInWidth(abc, 3, 5, 0, 0), 0);
    // A missing glyph gives -1 even though the width is ample, which keeps it distinct from 0, the
    // answer when nothing fits or the text is empty.
    EXPECT_EQ(font->GetFontData().CountCharactersInWidth(abz, 3, 100, 0, 0), -1);
    EXPECT_EQ(font->GetFontData().CountCharactersInWidth(abc, 0, 5, 0, 0), 0);
    font->GetFontData().advanceScale = 2.0f;
    // The advance scale counts too: each glyph now takes 20, so the second one reaches 40 and
    // passes 30.
    EXPECT_EQ(font->GetFontData().CountCharactersInWidth(abc, 3, 30, 0, 0), 1);
}

// Indices can be negative, as a code below the first character or a signed byte gives one.
// Compared unsigned, -1 is 4294967295 and sorts after 5, where a signed comparison would put it
// first.
TEST_F(CharacterTableTest, KeysOrderIndicesUnsigned)
{
    GlyphRecord low, high;
    low.index = 5;
    high.index = -1;
    EXPECT_TRUE(CharacterKeyLess(low, high));
    // With equal indices the scale decides, and the reversed comparison must be false for the
    // order to be strict.
    high.index = 5;
    high.scale = 2.0f;
    EXPECT_TRUE(CharacterKeyLess(low, high));
    EXPECT_FALSE(CharacterKeyLess(high, low));
}
} // namespace
