/*
 * Checks when an input of a generated material is visible, by evaluating visibleIf expressions
 * against the values of the material's other inputs. The table test rewrites the expression of one
 * input and asks IsInputVisible, while the last test looks at the token sequence the parser builds
 * and at token conversions. Errors and warnings are told apart by the mode of the captured log
 * records, 1 and 0x200. An expression that can't be evaluated leaves the input visible and logs an
 * error.
 */
#include "GeneratedMaterialFixture.h"
#include "gfx/materials/InputVisibility.h"
#include "support/LogCapture.h"

#include <string>

namespace
{

class InputVisibilityTest : public GeneratedMaterialTest
{
protected:
    static MaterialInput Valued(const char* identifier, int32_t valueType, int32_t presentation, float x,
                                float y = 0, float z = 0, float w = 0)
    {
        MaterialInput input = Input(identifier, valueType);
        input.presentation = presentation;
        input.value.x = x, input.value.y = y, input.value.z = z, input.value.w = w;
        return input;
    }
    // Inputs of each value type, and "target" whose expression is tested.
    GeneratedMaterial* Material()
    {
        // The label differs from the identifier so that the table can reach this input by either:
        // "num > 2" and "Number > 3" both read 2.5.
        MaterialInput number = Valued("num", 0, 1, 2.5f);
        number.label = "Number";
        // "target" has to stay last, because the table test sets its expression through
        // inputs.back().
        return Linkable(kLoadOnRequest, {Valued("flag", 0, kInputPresentationBool, 1.0f),
                                         Valued("off", 0, kInputPresentationBool, 0.0f), number,
                                         Valued("vec2", 1, 1, 1.0f, 2.0f), Valued("vec4", 3, 1, 1, 2, 3, 4),
                                         Valued("count", 4, 1, 3.0f), Valued("pair", 8, 1, 5.0f, 6.0f),
                                         Input("tex", kInputValueImage), Input("target")});
    }
    static size_t Count(uint32_t mode)
    {
        size_t count = 0;
        for (const auto& record : LogCapture::Records())
            count += record.mode == mode;
        return count;
    }
};

} // namespace

TEST_F(InputVisibilityTest, ExpressionsAgainstTheMaterialsInputs)
{
    GeneratedMaterial* material = Material();
    // Multiplication binds tighter than addition: 2.5 + 1 * 2 is 4.5, with parentheses 7. A minus
    // after an operand subtracts, so "3 -2" is 1. 0/0 is not a number, so it differs from itself
    // and fails both < and >=. An unknown name counts as true, which makes "!ghost" false without
    // an error. "num > 3 @" would be false up to the stray character, yet the error makes it
    // visible.
    const struct
    {
        const char* expression;
        bool visible;
        size_t errors;
    } cases[] = {
        {"", true, 0},
        {"flag", true, 0},
        {"off", false, 0},
        {"!off", true, 0},
        {"flag && off", false, 0},
        {"flag || off", true, 0},
        {"false", false, 0},
        {"true && false", false, 0},
        {"num > 2", true, 0},
        {"Number > 3", false, 0},
        {"num >= 2.5 && num <= 2.5", true, 0},
        {"num == 2.5", true, 0},
        {"num != 2.5", false, 0},
        {"vec2.y == 2", true, 0},
        {"vec2.x == 2", false, 0},
        {"vec4.w == 4", true, 0},
        {"pair.y == 6", true, 0},
        {"count == 3", true, 0},
        {"num + 1 * 2 == 4.5", true, 0},
        {"(num + 1) * 2 == 7", true, 0},
        {"[num > 2] && flag", true, 0},
        {"3 -2 == 1", true, 0},
        {"-2 * -3 == 6", true, 0},
        {"-num < 0", true, 0},
        {"+num == 2.5", true, 0},
        {"num / 0 > 1000", true, 0},
        {"0/0 == 0/0", false, 0},
        {"0/0 != 0/0", true, 0},
        {"0/0 < 1 || 0/0 >= 1", false, 0},
        {"flag == 1", true, 0},
        {"ghost", true, 0},
        {"!ghost", false, 0},
        {"num > 3   ", false, 0},
        {"vec2.z > 0", true, 1},
        {"tex.x", true, 1},
        {"num > 1)", true, 1},
        {"(num > 1", true, 1},
        {"num num", true, 1},
        {"--num", true, 1},
        {"!!flag", true, 1},
        {"num > 3 @", true, 1},
        {"num >", true, 1},
    };
    for (const auto& c : cases)
    {
        material->GetData().inputs.back().visibleIf = c.expression;
        LogCapture log;
        EXPECT_EQ(material->IsInputVisible("target"), c.visible) << c.expression;
        EXPECT_EQ(Count(1), c.errors) << c.expression;
        // Not even "ghost" warns: an unknown name inside an expression is silent, unlike an
        // unknown input passed to IsInputVisible.
        EXPECT_EQ(Count(0x200), 0u) << c.expression;
    }
}

TEST_F(InputVisibilityTest, AnUnknownInputIsVisibleWithAWarningNamingTheMaterial)
{
    GeneratedMaterial* material = Material();
    material->SetName("Marble");
    LogCapture log;
    EXPECT_TRUE(material->IsInputVisible("nowhere"));
    ASSERT_EQ(Count(0x200), 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find("Marble"), std::string::npos);
    EXPECT_NE(LogCapture::Records()[0].message.find("nowhere"), std::string::npos);
}

TEST_F(InputVisibilityTest, ALeadingMinusIsNegationAndTwoNegationsPopTheFirst)
{
    GeneratedMaterial* material = Material();
    // The sequence is in postfix order, operand before operator, so the 1 comes first and the
    // negation second.
    VisibilitySequence sequence = ParseVisibilityExpression("-1", *material);
    ASSERT_EQ(sequence.size(), 2u);
    EXPECT_EQ(sequence[0].kind, kVisibilityNumber);
    EXPECT_EQ(sequence[0].number, 1.0f);
    EXPECT_EQ(sequence[1].code, kVisNegate);

    // The second minus moves the first into the sequence before any operand has been read, giving
    // three tokens that start with a negation. That one has nothing to act on, which fits the
    // error "--num" gives in the table.
    sequence = ParseVisibilityExpression("--1", *material);
    ASSERT_EQ(sequence.size(), 3u);
    EXPECT_EQ(sequence[0].code, kVisNegate) << "the first negation comes before its operand";
    EXPECT_EQ(sequence[1].kind, kVisibilityNumber);

    // The constants the conversions use.
    EXPECT_EQ(VisibilityToken::Boolean(true).ToNumber(), kInputTrueValue);
    EXPECT_FALSE(VisibilityToken::Number(kVisibilityFalseValue).ToBool());
    LogCapture log;
    // An operator token holds no value, so both conversions fall back to true and warn once each,
    // making the two warnings counted below.
    EXPECT_TRUE(VisibilityToken::Operator(kVisAdd).ToBool());
    EXPECT_EQ(VisibilityToken::Operator(kVisAdd).ToNumber(), kInputTrueValue);
    EXPECT_EQ(Count(0x200), 2u);
}
