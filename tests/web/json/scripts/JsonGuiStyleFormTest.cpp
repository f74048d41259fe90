// The JSON form of the GUI style record.

#include "web/json/scripts/JsonGuiStyleForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

TEST(JsonGuiStyleFormTest, RoundTripsInOrderWithInstanceIdReferences)
{
    // Fields not set below keep their defaults, and the expected text relies on some of them:
    // fontStyle 0, imagePosition 0 and fixedWidth 0.0.
    ControlStyle style;
    style.name = "button";
    style.states[kStyleHover].background = 77;
    style.states[kStyleOnFocused].textColour[2] = 0.5f;
    style.border = EdgeOffsets{1, 2, 3, 4};
    style.overflow.bottom = -9;
    style.font = 12;
    style.fontSize = 14;
    style.alignment = 4;
    style.wordWrap = 1;
    style.richText = 0;
    style.clipping = 1;
    style.contentOffset[1] = 2.5f;
    style.fixedHeight = 30.0f;
    style.stretchWidth = 0;
    style.stretchHeight = 1;

    // The references keep their ids even with the serialized-location flag.
    JsonWriter writer(kJsonTransferObjectRefs);
    JsonWriteValue(writer, style, "s", 0);
    String text;
    writer.ToText(text, false);
    const std::string json = text.c_str();
    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // a prefix.
    EXPECT_EQ(json.rfind(R"({"s":{"name":"button","normal":{"background":{"instanceID":0},"textColor":)", 0), 0u)
        << json;
    EXPECT_NE(json.find(R"("hover":{"background":{"instanceID":77})"), std::string::npos);
    EXPECT_NE(json.find(R"("border":{"left":1,"right":2,"top":3,"bottom":4},"margin")"), std::string::npos);
    // The two closing braces end the style and the root object, which pins stretchHeight as the
    // last member. The wrap, rich text and stretch fields hold 0 or 1 but are written as booleans.
    EXPECT_NE(json.find(R"("font":{"instanceID":12},"fontSize":14,"fontStyle":0,"alignment":4,"wordWrap":true,)"
                        R"("richText":false,"clipping":1,"imagePosition":0,"contentOffset":{"x":0.0,"y":2.5},)"
                        R"("fixedWidth":0.0,"fixedHeight":30.0,"stretchWidth":false,"stretchHeight":true}})"),
              std::string::npos)
        << json;

    // The parser gets its own writable copy. The range from begin to end leaves out the
    // terminator, so a zero is added by hand.
    std::vector<char> buffer(json.begin(), json.end());
    buffer.push_back('\0');
    String error;
    JsonReader* reader = ParseJsonText(buffer.data(), kJsonTransferObjectRefs, error);
    ASSERT_NE(reader, nullptr) << error.c_str();
    ControlStyle back;
    JsonReadValue(*reader, back, "s", 0);
    // The reader is gone before the checks run, so the style read back, its name included, must
    // not depend on it.
    DestroyJsonReader(reader);
    EXPECT_EQ(std::string(back.name.c_str()), "button");
    EXPECT_EQ(back.states[kStyleHover].background, 77);
    EXPECT_EQ(back.states[kStyleOnFocused].textColour[2], 0.5f);
    EXPECT_EQ(back.border.top, 3);
    EXPECT_EQ(back.overflow.bottom, -9);
    EXPECT_EQ(back.font, 12);
    EXPECT_EQ(back.fontSize, 14);
    EXPECT_EQ(back.alignment, 4);
    EXPECT_EQ(back.wordWrap, 1);
    EXPECT_EQ(back.richText, 0);
    EXPECT_EQ(back.clipping, 1);
    EXPECT_EQ(back.contentOffset[1], 2.5f);
    EXPECT_EQ(back.fixedHeight, 30.0f);
    EXPECT_EQ(back.stretchWidth, 0);
    EXPECT_EQ(back.stretchHeight, 1);
}

} // namespace
