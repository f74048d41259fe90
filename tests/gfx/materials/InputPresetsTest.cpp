/*
 * Checks how a generated material's inputs are written as preset text and read back. The helpers
 * that split an attribute's value and a text's lines are called directly; the other tests go
 * through GetPresetText and ApplyPresetText on a material. Linked empties the manager's request
 * list once the material is awake, so requests counted later come from applying a text. An
 * accepted text asks for one rebuild even if its entry is skipped, a refused one for none.
 */
#include "GeneratedMaterialFixture.h"
#include "gfx/materials/InputPresets.h"

#include <clocale>
#include <string>

namespace
{

class InputPresetsTest : public GeneratedMaterialTest
{
protected:
    GeneratedMaterial* Linked(std::vector<MaterialInput> inputs)
    {
        GeneratedMaterial* material = Linkable(kLoadOnRequest, std::move(inputs));
        material->WakeAfterLoad(0);
        manager.requests.clear();
        return material;
    }
    static MaterialInput Valued(const char* identifier, int32_t valueType, float x, float y = 0, float z = 0,
                                float w = 0)
    {
        MaterialInput input = Input(identifier, valueType);
        input.value.x = x, input.value.y = y, input.value.z = z, input.value.w = w;
        input.inputFlags = 0;
        return input;
    }
    static std::string Text(const String& text) { return std::string(text.data(), text.size()); }
    // Header, entry and closing marker go on lines of their own, since a closing marker on the
    // header's line would end the entries before the first one.
    static String Line(const char* identifier, int32_t type, const char* value)
    {
        return String((std::string(kPresetHeaderMarker) + "\n" + kPresetEntryMarker + " " +
                       kPresetIdentifierAttribute + "=\"" + identifier + "\" " + kPresetTypeAttribute + "=\"" +
                       std::to_string(type) + "\" " + kPresetValueAttribute + "=\"" + value + "\"/>\n" +
                       kPresetClosingMarker + "\n")
                          .c_str());
    }
};

} // namespace

TEST_F(InputPresetsTest, AttributesSplitAtCommas)
{
    // An empty item between commas is kept, so "1,,2" gives three, but a trailing comma adds none:
    // "a,b," gives two. Of a repeated attribute the first counts, and a value without its closing
    // quote runs to the end of the text.
    const struct
    {
        const char* line;
        std::vector<std::string> items;
    } cases[] = {
        {"<x v=\"1,,2\"/>", {"1", "", "2"}},
        {"<x v=\"\"/>", {}},
        {"<x v=1/>", {}},
        {"<x w=\"1\"/>", {}},
        {"<x v=\"a,b,\"", {"a", "b"}},
        {"<x v=\"3.5\" v=\"9\"", {"3.5"}},
        {"<x v=\"unclosed", {"unclosed"}},
    };
    ProceduralVector<String> items;
    for (const auto& c : cases)
    {
        // Stops the test on a wrong count, since the loop below uses the same index for the
        // expected items.
        ASSERT_EQ(ParsePresetAttribute(items, "v", String(c.line)), c.items.size()) << c.line;
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(Text(items[i]), c.items[i]) << c.line;
    }

    // A line ends at the newline alone, so the carriage return stays in the first one. The empty
    // line comes back as an empty string, and the last needs no newline; the cursor then stands at
    // 14, the size of the text.
    const String text("one\r\ntwo\n\nlast");
    size_t cursor = 0;
    EXPECT_EQ(Text(ReadTextLine(cursor, text)), "one\r");
    EXPECT_EQ(Text(ReadTextLine(cursor, text)), "two");
    EXPECT_EQ(Text(ReadTextLine(cursor, text)), "");
    EXPECT_EQ(Text(ReadTextLine(cursor, text)), "last");
    EXPECT_EQ(cursor, text.size());
}

TEST_F(InputPresetsTest, ThreeComponentInputsAreWrittenAndSetWithThreeNumbers)
{
    GeneratedMaterial* material = Linked({Valued("tint", 2, 0.5f, 1.25f, -2.0f), Valued("image", kInputValueImage, 0)});
    const std::string text = Text(material->GetPresetText());
    // Type 2 has three components, so w is left out, and -2.0f is written without a fraction.
    EXPECT_NE(text.find(std::string(kPresetValueAttribute) + "=\"0.5,1.25,-2\""), std::string::npos) << text;
    EXPECT_NE(text.find("identifier=\"image\""), std::string::npos);
    EXPECT_NE(text.find(std::string(kPresetTypeAttribute) + "=\"5\" " + kPresetValueAttribute + "=\"\""),
              std::string::npos)
        << text;

    EXPECT_TRUE(material->ApplyPresetText(Line("tint", 2, "3,4,5")));
    const MaterialInputValue value = material->GetInputVector("tint");
    EXPECT_EQ(value.x, 3.0f);
    EXPECT_EQ(value.y, 4.0f);
    EXPECT_EQ(value.z, 5.0f);
    EXPECT_EQ(manager.requests.size(), 1u);
}

TEST_F(InputPresetsTest, EntriesThatDoNotFitAreSkippedAndTheRebuildIsStillRequested)
{
    GeneratedMaterial* material = Linked({Valued("tint", 2, 1, 1, 1), Valued("rough", 0, 0.5f),
                                          Valued("image", kInputValueImage, 0),
                                          Valued(kReservedOutputSizeInput, 8, 9, 9),
                                          Valued(kReservedNormalFormatInput, 4, 1)});
    // tint has type 2, so entries of type 1 or 0 miss it, and "7,7" is one number short. The two
    // reserved inputs keep their values although type and count fit. No input is called ghost, so
    // rough is watched for a stray write.
    const struct
    {
        String text;
        const char* input;
        float x;
    } skipped[] = {
        {Line("tint", 1, "7,7"), "tint", 1.0f},
        {Line("tint", 0, "7"), "tint", 1.0f},
        {Line("tint", 2, "7,7"), "tint", 1.0f},
        {Line("rough", 2, "7,7,7"), "rough", 0.5f},
        {Line("image", 5, ""), "image", 0.0f},
        {Line(kReservedOutputSizeInput, 8, "3,3"), kReservedOutputSizeInput, 9.0f},
        {Line(kReservedNormalFormatInput, 4, "0"), kReservedNormalFormatInput, 1.0f},
        {Line("ghost", 0, "7"), "rough", 0.5f},
    };
    for (const auto& c : skipped)
    {
        manager.requests.clear();
        EXPECT_TRUE(material->ApplyPresetText(c.text)) << Text(c.text);
        EXPECT_EQ(material->GetInputFloat(c.input), c.x) << Text(c.text);
        EXPECT_EQ(manager.requests.size(), 1u) << Text(c.text);
    }

    manager.requests.clear();
    // The entry itself would fit rough; it is passed over because the closing marker was already
    // met. The text still counts as applied, hence the one request.
    const String oneLine((std::string(kPresetHeaderMarker) + kPresetClosingMarker + "\n" + kPresetEntryMarker +
                          " identifier=\"rough\" m_Presentation=\"0\" m_Value=\"7\"/>\n")
                             .c_str());
    EXPECT_TRUE(material->ApplyPresetText(oneLine));
    EXPECT_EQ(material->GetInputFloat("rough"), 0.5f) << "the header line closed the entries";
    EXPECT_EQ(manager.requests.size(), 1u);

    manager.requests.clear();
    // Here an empty line comes first, and the whole text is refused, which unlike a skipped entry
    // leads to no request.
    EXPECT_FALSE(material->ApplyPresetText(String("\n<generated-presets>\n<inputvalue identifier=\"rough\" "
                                                  "m_Presentation=\"0\" m_Value=\"7\"/>\n")));
    EXPECT_EQ(material->GetInputFloat("rough"), 0.5f);
    EXPECT_TRUE(manager.requests.empty());
}

TEST_F(InputPresetsTest, ARoundTripRestoresEveryNumericInputExactlyUnderAnyLocale)
{
    GeneratedMaterial* material =
        Linked({Valued("f1", 0, 0.1f), Valued("f2", 1, 1e-7f, -123.456f), Valued("f3", 2, 3.4e38f, -0.0f, 2.0f / 3.0f),
                Valued("f4", 3, 1, 2, 3, 4.000001f), Valued("i1", 4, -3), Valued("i2", 8, 7, -8),
                Valued("i3", 9, 0, 1, 2), Valued("i4", 10, 100000, -100000, 5, 6)});
    const ProceduralVector<MaterialInput> before = material->GetData().inputs;
    // A decimal comma in the process locale changes nothing.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite what the returned pointer
    // refers to.
    const std::string kept = previous ? previous : "C";
    // setlocale returns null and changes nothing where this locale is not installed; the round
    // trip then runs under the former locale, and the failure message tells which it was.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const String text = material->GetPresetText();
    for (MaterialInput& input : material->GetData().inputs)
        input.value.x = input.value.y = input.value.z = input.value.w = 42.0f;
    EXPECT_TRUE(material->ApplyPresetText(text));
    std::setlocale(LC_NUMERIC, kept.c_str());
    for (size_t i = 0; i < before.size(); ++i)
    {
        const MaterialInputValue& a = before[i].value;
        const MaterialInputValue& b = material->GetData().inputs[i].value;
        // Compares just the components the type has: f1 has one, so its y, overwritten with 42
        // above, is left out.
        const int32_t count = InputComponentCount(before[i].valueType);
        const float left[4] = {a.x, a.y, a.z, a.w};
        const float right[4] = {b.x, b.y, b.z, b.w};
        for (int32_t c = 0; c < count; ++c)
            EXPECT_EQ(left[c], right[c]) << before[i].identifier.c_str() << " component " << c << " comma " << comma;
    }
}
