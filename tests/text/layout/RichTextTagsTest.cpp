/*
 * Checks how rich-text tags are read from a text and how such tags change the current format.
 * Parse runs the parser into a temporary TextLayouter and hands back a copy of its tags. The
 * parser's result is all or nothing for these texts: an unclosed or wrongly nested tag leaves the
 * list empty. The stack tests build their tags by hand, so they do not depend on the parser.
 */
#include "text/layout/RichTextTags.h"
#include "text/layout/TextFormatStack.h"
#include "text/layout/TextLayouter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Widens byte by byte, so it suits ASCII only: a multi-byte UTF-8 character would become several
// units.
std::u16string U(const char* text)
{
    std::u16string out;
    for (const char* c = text; *c; ++c)
        out.push_back(char16_t(uint8_t(*c)));
    return out;
}

// The tags belong to the layouter, which ends with this function, so they are copied out.
std::vector<RichTextTag> Parse(const std::u16string& text)
{
    TextLayouter layouter;
    ParseRichTextTags(reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), layouter);
    return std::vector<RichTextTag>(layouter.GetTags().begin(), layouter.GetTags().end());
}

// Start and length count 16-bit units with the angle brackets included: in "<b>x</b>" the closing
// tag starts at 4 and is 4 long.
struct TagShape
{
    int32_t start, length;
    uint32_t flags;
};

// Names match in either case, and pairs must close in reverse order of opening. A quad has no
// content, so it gets a closing tag of its own at start 0 with length 0, which keeps the list
// balanced.
TEST(RichTextTagsTest, TextsGiveTheirTags)
{
    const uint32_t C = kRichTextClosing;
    struct Case
    {
        const char* text;
        std::vector<TagShape> tags;
    } cases[] = {
        {"<b>x</b>", {{0, 3, kRichTextBold}, {4, 4, kRichTextBold | C}}},
        {"<B>x</B>", {{0, 3, kRichTextBold}, {4, 4, kRichTextBold | C}}},
        {"<I>x</i>", {{0, 3, kRichTextItalic}, {4, 4, kRichTextItalic | C}}},
        {"a < b", {}},
        {"<br>", {}},
        {"<", {}},
        {"<b", {}},
        // A closing tag needs '>' right after its name.
        {"<size=3>x</size=3>", {}},
        {"<size=10><size=20>x</size></size>",
         {{0, 9, kRichTextSize}, {9, 9, kRichTextSize}, {19, 7, kRichTextSize | C}, {26, 7, kRichTextSize | C}}},
        {"<b>x</i>", {}},
        {"<b><i>x</b></i>", {}},
        {"<b>x", {}},
        {"x</b>", {}},
        {"<x>a</x>", {}},
        {"<width=3>a", {}},
        {"<quad x=0.5 width=0.25 size=12>", {{0, 31, kRichTextQuad | kRichTextSize}, {0, 0, kRichTextQuad | kRichTextSize | C}}},
        {"<quad material=2 color=red>",
         {{0, 27, kRichTextQuad | kRichTextMaterial | kRichTextColor},
          {0, 0, kRichTextQuad | kRichTextMaterial | kRichTextColor | C}}},
        {"<color=#ff0000>r</color>", {{0, 15, kRichTextColor}, {16, 8, kRichTextColor | C}}},
    };
    for (const Case& c : cases)
    {
        const std::vector<RichTextTag> tags = Parse(U(c.text));
        // Stops the test on a wrong count, as the loop below indexes both lists together.
        ASSERT_EQ(tags.size(), c.tags.size()) << c.text;
        for (size_t i = 0; i < tags.size(); ++i)
        {
            EXPECT_EQ(tags[i].start, c.tags[i].start) << c.text << " tag " << i;
            EXPECT_EQ(tags[i].length, c.tags[i].length) << c.text << " tag " << i;
            EXPECT_EQ(tags[i].flags, c.tags[i].flags) << c.text << " tag " << i;
        }
    }
}

TEST(RichTextTagsTest, ValuesAreReadAsColoursNumbersAndQuotedTexts)
{
    std::vector<RichTextTag> tags = Parse(U("<color=\"#00ff00\">g</color>"));
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].color, PackedColor(0, 255, 0, 255)) << "a longer quoted value loses its quotes";

    tags = Parse(U("<color=\"\">g</color>"));
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].color, PackedColor(255, 255, 255, 255));
    EXPECT_EQ(tags[0].flags, kRichTextColor) << "a colour that is none keeps white with the flag";
    // Index 6 is the '=' of the tag, where reading the value starts.
    int32_t position = 6;
    const std::u16string quotes = U("<color=\"\">");
    EXPECT_EQ(ReadTagValue(reinterpret_cast<const uint16_t*>(quotes.data()), int32_t(quotes.size()), position,
                           false),
              "\"\"")
        << "an empty quoted value keeps its quotes";

    tags = Parse(U("<color=nocolour>g</color>"));
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].color, PackedColor(255, 255, 255, 255));

    // The closing tags are in the list too, so the material's opening tag is at index 2. Its value
    // has no leading digits and reads as 0.
    tags = Parse(U("<size=12px>a</size><material=x>b</material>"));
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0].size, 12) << "the integer prefix";
    EXPECT_EQ(tags[2].material, 0);

    tags = Parse(U("<quad x=0.5 y=0.25 width=0.125 height=2 size=40 material=3>"));
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_FLOAT_EQ(tags[0].quadX, 0.5f);
    EXPECT_FLOAT_EQ(tags[0].quadY, 0.25f);
    EXPECT_FLOAT_EQ(tags[0].quadWidth, 0.125f);
    EXPECT_FLOAT_EQ(tags[0].quadHeight, 2.0f);
    EXPECT_EQ(tags[0].size, 40);
    EXPECT_EQ(tags[0].material, 3);
    // The closing half of a quad carries the quad's values as well as its flags.
    EXPECT_EQ(tags[1].size, 40);

    tags = Parse(U("<quad>"));
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_FLOAT_EQ(tags[0].quadWidth, 1.0f) << "the default texture rectangle";
}

TEST(RichTextTagsTest, ATagCutOffByTheTextsEndStaysInsideTheText)
{
    // Closed by a quad so the list balances and the cut tag stays in it.
    for (const char* text : {"<quad size=3", "<quad x=1 y=", "<quad "})
    {
        const std::u16string t = U(text);
        const std::vector<RichTextTag> tags = Parse(t);
        ASSERT_EQ(tags.size(), 2u) << text;
        // The cut tag must end exactly at the text's end: "<quad size=3" gives 12. A length that
        // counted the absent '>' would reach one unit past the buffer.
        EXPECT_EQ(tags[0].start + tags[0].length, int32_t(t.size())) << text;
    }
}

TEST(TextFormatStackTest, TagsChangeTheTopFormat)
{
    const PackedColor white(255, 255, 255, 255), red(255, 0, 0, 255);
    TextFormatStack stack(white, 16, 0);
    RichTextTag italic;
    italic.flags = kRichTextItalic;
    RichTextTag bold;
    bold.flags = kRichTextBold;
    RichTextTag close;
    close.flags = kRichTextBold | kRichTextClosing;
    // An opening tag pushes a copy of the top format with its own change and a closing tag pops
    // one level. Bold adds 1 and italic 2, so the style goes from 2 to 3 and back to 2.
    stack.PushTag(italic);
    stack.PushTag(bold);
    EXPECT_EQ(stack.Top().style, 3);
    stack.PushTag(close);
    EXPECT_EQ(stack.Top().style, 2);

    RichTextTag colour;
    colour.flags = kRichTextColor;
    colour.color = red;
    RichTextTag size;
    size.flags = kRichTextSize;
    size.size = 30;
    stack.PushTag(colour);
    stack.PushTag(size);
    EXPECT_EQ(stack.Top().size, 30);
    EXPECT_EQ(stack.Top().color, red) << "a size tag keeps the colour";

    TextFormatStack both(white, 16, 0);
    RichTextTag colourAndSize;
    // One tag may carry several flags. All of its values are applied in the same single push.
    colourAndSize.flags = kRichTextColor | kRichTextSize | kRichTextMaterial;
    colourAndSize.color = red;
    colourAndSize.size = 8;
    colourAndSize.material = 2;
    both.PushTag(colourAndSize);
    EXPECT_EQ(both.Top().color, red);
    EXPECT_EQ(both.Top().size, 8);
    EXPECT_EQ(both.Top().materialIndex, 2);
    RichTextTag quad;
    quad.flags = kRichTextQuad;
    both.PushTag(quad);
    // The base, the combined tag and the quad. The quad takes a level even though it changes
    // nothing, so its closing tag has one to pop.
    EXPECT_EQ(both.Depth(), 3u);
    EXPECT_EQ(both.Top().size, 8) << "a quad alone changes nothing";
}

TEST(TextFormatStackTest, MoreClosingTagsThanOpeningOnesKeepTheBase)
{
    TextFormatStack stack(PackedColor(1, 2, 3, 4), 12, 2);
    RichTextTag close;
    close.flags = kRichTextBold | kRichTextClosing;
    stack.PushTag(close);
    stack.PushTag(close);
    // The base format is never popped, so Top stays valid however many closing tags a text has.
    ASSERT_EQ(stack.Depth(), 1u);
    EXPECT_EQ(stack.Top().style, 2);
    EXPECT_EQ(stack.Top().size, 12);
    EXPECT_EQ(stack.Top().color, PackedColor(1, 2, 3, 4));
}
} // namespace
