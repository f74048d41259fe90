// Text generation on the grid font: at size s its one-line text "a" is s
// high (ascent 0.8 s, descent -0.2 s), so the largest size that fits a
// height is known.

#include "LayoutTestSupport.h"

#include "text/layout/TextGenerator.h"

#include <cmath>
#include <cstring>

namespace
{
class TextGeneratorTest : public LayoutTest
{
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        grid = MakeGridFont();
    }
    int32_t Generate(const char* text, const TextGenerationSettings& settings)
    {
        int32_t status = -1;
        GenerateText(output, text, uint32_t(std::strlen(text)), settings, &status);
        return status;
    }
    TextGenerationSettings Settings(float width, float height)
    {
        TextGenerationSettings s;
        s.fontData = &grid->GetFontData();
        s.extents = Vector2(width, height);
        return s;
    }
    Font* grid = nullptr;
    GeneratedText output;
};

TEST_F(TextGeneratorTest, BestFitFindsTheLargestFittingSize)
{
    struct Case
    {
        int32_t requested, minimum, maximum;
        float height;
        int32_t overflow;
        int32_t used;
    } cases[] = {
        // The search starts at the maximum and ends at the largest fit.
        {60, 10, 40, 100, 0, 40},
        {60, 10, 40, 23, 0, 23},
        {15, 10, 40, 23, 0, 23},
        // Below the minimum it starts at the minimum; nothing fits: the minimum.
        {5, 10, 40, 100, 0, 40},
        {60, 10, 40, 5, 0, 10},
        // A maximum below the minimum is raised to it.
        {60, 20, 8, 100, 0, 20},
        // Both overflows turn best fit off.
        {60, 10, 40, 23, 1, 60},
    };
    for (const Case& c : cases)
    {
        TextGenerationSettings s = Settings(200, c.height);
        s.bestFit = true;
        s.fontSize = c.requested;
        s.minimumSize = c.minimum;
        s.maximumSize = c.maximum;
        s.verticalOverflow = s.horizontalOverflow = c.overflow;
        Generate("a", s);
        EXPECT_TRUE(output.valid);
        EXPECT_EQ(output.fontSizeUsed, c.used) << c.requested << " " << c.minimum << ".." << c.maximum << " in "
                                               << c.height;
        // The output holds the last layout: the line's height is its size's
        // (the line is cut where even the minimum does not fit).
        ASSERT_EQ(output.lines.size(), c.overflow == 1 || c.height >= float(c.used) ? 1u : 0u);
        if (!output.lines.empty())
        {
            EXPECT_EQ(output.lines[0].height, int32_t(12.0f * float(c.used) / 10.0f));
        }
    }
}

// Anchor 8 with pivot (0, 0): the text's bottom right corner at (w, 0), y up.
TEST_F(TextGeneratorTest, AnchorAndPivotPlaceTheTextInOutputSpace)
{
    TextGenerationSettings s = Settings(100, 50);
    s.anchor = 8;
    Generate("ab", s);
    ASSERT_TRUE(output.valid);
    ASSERT_EQ(output.characters.size(), 3u);
    EXPECT_FLOAT_EQ(output.characters[2].x, 100.0f);
    EXPECT_FLOAT_EQ(output.characters[2].y, 10.0f);
    EXPECT_FLOAT_EQ(output.characters[0].x, 88.0f);
    EXPECT_FLOAT_EQ(output.characters[0].advance, 6.0f);
    ASSERT_EQ(output.lines.size(), 1u);
    EXPECT_FLOAT_EQ(output.lines[0].topY, 10.0f);
    // 'b': its lower right corner (layout (-1, 8)).
    ASSERT_EQ(output.vertexCount, 12);
    EXPECT_EQ(output.vertices.size(), 12u);
    EXPECT_FLOAT_EQ(output.vertices[6].position.x, 99.0f);
    EXPECT_FLOAT_EQ(output.vertices[6].position.y, 2.0f);

    // The alignment is the anchor's column.
    const int32_t columns[] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 0};
    const int32_t anchors[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(AlignmentOfAnchor(anchors[i]), columns[i]) << anchors[i];
}

TEST_F(TextGeneratorTest, TrialsUseTabSizeFourAndWholePixels)
{
    TextGenerationSettings s = Settings(200, 100);
    Generate("a\tb", s);
    // The tab stop is four blanks (12), the 'b' quad starts there.
    EXPECT_FLOAT_EQ(output.vertices[8].position.x, 12.0f);
    EXPECT_EQ(output.characters.size(), 4u) << "one more than the text when it all fits";

    // A static font's size 0 stays 0: the layout uses the font's own.
    s.fontSize = 0;
    Generate("a", s);
    EXPECT_EQ(output.fontSizeUsed, 0);
    EXPECT_EQ(output.lines[0].height, 12);
}

TEST_F(TextGeneratorTest, OverflowModesAndPlacementExtents)
{
    // Wrapping at the width, unless horizontal overflow is 1.
    TextGenerationSettings s = Settings(20, 100);
    Generate("ab cd", s);
    EXPECT_EQ(output.lines.size(), 2u);
    s.horizontalOverflow = 1;
    Generate("ab cd", s);
    EXPECT_EQ(output.lines.size(), 1u);
    EXPECT_FLOAT_EQ(output.extents.x, 20.0f + kGenerationWidthTolerance);
    s.placeOverflowInUnboundedExtents = true;
    Generate("ab cd", s);
    EXPECT_FLOAT_EQ(output.extents.x, kUnboundedTextExtent);
    EXPECT_FLOAT_EQ(output.extents.y, 100.0f + kGenerationHeightTolerance);

    // A second line past the height is cut, unless vertical overflow is 1.
    s = Settings(100, 15);
    Generate("ab\ncd", s);
    EXPECT_EQ(output.lines.size(), 1u);
    EXPECT_EQ(output.characters.size(), 3u);
    EXPECT_EQ(output.vertexCount, 16);
    s.verticalOverflow = 1;
    Generate("ab\ncd", s);
    EXPECT_EQ(output.lines.size(), 2u);
}

TEST_F(TextGeneratorTest, MissingFontAndOutputReuse)
{
    output.valid = true;
    TextGenerationSettings none;
    EXPECT_EQ(Generate("a", none), kGenerationNoFont);
    EXPECT_FALSE(output.valid);
    EXPECT_EQ(Generate("a", Settings(200, 100)), 0);
    TextGenerationSettings sized = Settings(200, 100);
    sized.fontSize = 12;
    EXPECT_EQ(Generate("a", sized), kCharacterSizeNotSupported) << "the static font's flag";

    TextGenerationSettings s = Settings(200, 100);
    Generate("hello world", s);
    const UiMeshVertex* vertices = output.vertices.data();
    const TextCharacterInfo* characters = output.characters.data();
    Generate("hello there", s);
    EXPECT_EQ(output.vertices.data(), vertices);
    EXPECT_EQ(output.characters.data(), characters);

    // Only the slots an array gains get the default vertex.
    TextVertexArray array(kTextLayoutCategory);
    ResizeTextVertices(array, 1);
    ASSERT_EQ(array.size(), 8u);
    array[0].color = PackedColor(1, 2, 3, 4);
    ResizeTextVertices(array, 2);
    ASSERT_EQ(array.size(), 12u);
    EXPECT_EQ(array[0].color, PackedColor(1, 2, 3, 4));
    const UiMeshVertex fresh = array[11];
    EXPECT_EQ(fresh.color, PackedColor(255, 255, 255, 255));
    EXPECT_FLOAT_EQ(fresh.normal.z, kTextNegativeUnit);
    EXPECT_FLOAT_EQ(fresh.tangent[0], kTextUnit);
    EXPECT_FLOAT_EQ(fresh.tangent[3], kTextNegativeUnit);
}

// Sizes and scale factors come from scripts: negative or non-finite ones
// search inside 0..500 and give finite positions.
TEST_F(TextGeneratorTest, ScriptSizesOutsideTheRangeAreClamped)
{
    struct Case
    {
        int32_t requested, minimum, maximum;
        float scale;
    } cases[] = {{-40, -100, -10, 1.0f}, {20, 10, 40, -3.0f}, {20, 10, 40, NAN}, {20, 10, 40, INFINITY},
                 {800, 600, 900, 1.0f}};
    for (const Case& c : cases)
    {
        TextGenerationSettings s = Settings(200, 100);
        s.bestFit = true;
        s.fontSize = c.requested;
        s.minimumSize = c.minimum;
        s.maximumSize = c.maximum;
        s.scaleFactor = c.scale;
        Generate("ab c", s);
        ASSERT_TRUE(output.valid);
        EXPECT_GE(output.fontSizeUsed, 0);
        EXPECT_LE(output.fontSizeUsed, kMaxFontSize);
        for (int32_t v = 0; v < output.vertexCount; ++v)
        {
            EXPECT_TRUE(std::isfinite(output.vertices[uint32_t(v)].position.x)) << c.scale;
            EXPECT_TRUE(std::isfinite(output.vertices[uint32_t(v)].position.y)) << c.scale;
        }
    }
}
} // namespace
