/*
 * Checks the way from UTF-8 text to the runtime's strings of 16-bit units and back, with the
 * holders and views that read such a string without copying it. Strings are made through the
 * functions under test and compared by explicit length, so zeros inside a text count. The
 * runtime's call counters show which route a conversion took, so they are reset just before the
 * step they measure.
 */
#include "object/managed/ScriptStrings.h"

#include "core/text/TextUtilities.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class ScriptStringsTest : public ScriptRuntimeTest
{
protected:
    // Built from pointer and length, not up to a terminator, so a zero unit inside the string
    // stays in the comparison.
    static std::u16string Units(ScriptObject* string)
    {
        return std::u16string(reinterpret_cast<const char16_t*>(ScriptStringChars(string)),
                              size_t(ScriptStringLength(string)));
    }
    static std::string Text(const String& text) { return std::string(text.data(), text.size()); }
};

TEST_F(ScriptStringsTest, StringsAreMadeInTheRuntimesLayoutAndNeverNull)
{
    // Six bytes of UTF-8 make five units, as C3 A9 is one character; so index 5 below is the
    // terminator.
    ScriptObject* hello = NewScriptString("h\xC3\xA9llo");
    EXPECT_EQ(Units(hello), u"h\u00e9llo");
    // Terminated after its length, so that native code may read it as a wide text.
    EXPECT_EQ(ScriptStringChars(hello)[5], 0);
    // The units lie inside the object at a fixed distance from its start, not in a separate block.
    EXPECT_EQ(reinterpret_cast<const char*>(ScriptStringChars(hello)) - reinterpret_cast<const char*>(hello),
              ptrdiff_t(kScriptStringCharsOffset));

    // Bytes that are not UTF-8 give an empty string, whichever way they come;
    // so does a wide text the runtime refuses (it makes nothing of no text).
    for (ScriptObject* empty : {NewScriptString("\xC3\x28"), NewScriptStringWithLength("ab\xFF", 3),
                                NewScriptString("\xED\xA0\x80"), NewScriptStringFromWide(nullptr)})
    {
        // C3 28 lacks a continuation byte, FF never occurs in UTF-8, and ED A0 80 would encode the
        // surrogate D800. The null check comes first because the next line reads the object's
        // length.
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(ScriptStringLength(empty), 0);
    }
    // The closing zero is for the uncounted call, which has no other way to find the end; the
    // counted call takes one unit and ignores the rest.
    const uint16_t wide[] = {'w', 0x263A, 0};
    EXPECT_EQ(Units(NewScriptStringFromWide(wide)), u"w\u263a");
    EXPECT_EQ(Units(NewScriptStringFromWideCounted(wide, 1)), u"w");
    // A counted text may hold a zero unit.
    EXPECT_EQ(Units(NewScriptStringWithLength("a\0b", 3)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(Units(NewScriptStringWithLength(String("counted"))), u"counted");
    // Unlike the functions above, an empty buffer gives null and not an empty string, so its
    // callers have to expect null.
    EXPECT_EQ(WideStringBuffer("", MemoryCategory::String).ToScriptString(), nullptr);
    EXPECT_EQ(Units(WideStringBuffer("h\xC3\xA9!", MemoryCategory::String).ToScriptString()), u"h\u00e9!");
}

TEST_F(ScriptStringsTest, ShortAsciiConvertsOnTheStackAndEverythingElseThroughTheRuntime)
{
    struct Case
    {
        const char* what;
        // Made from UTF-8 with its byte count, which may hold zeros.
        std::string source;
        std::string expected;
        // How often the runtime's converter is expected to run; the same number of frees must
        // follow, since each converted text is released once.
        uint64_t runtimeConversions;
    };
    const std::string zeroInside("ab\0cd", 5);
    std::string longWithZero(300, 'x');
    longWithZero[100] = 0;
    // The first two cases sit on either side of the limit: 256 ASCII units need no runtime call,
    // 257 need one. One unit of 0x80 or more also forces the runtime route, however short the
    // text. The routes differ on a zero unit: the short one keeps all 5 units, while the runtime's
    // ends at the zero, so 300 units with a zero at index 100 give 100 characters.
    const Case cases[] = {
        {"256 ASCII units", std::string(256, 'k'), std::string(256, 'k'), 0},
        {"257 ASCII units", std::string(257, 'k'), std::string(257, 'k'), 1},
        {"one unit above ASCII", "a\xC3\xA9z", "a\xC3\xA9z", 1},
        {"a unit of 0x80", "\xC2\x80", "\xC2\x80", 1},
        {"empty", "", "", 0},
        {"a zero unit, short ASCII", zeroInside, zeroInside, 0},
        {"a zero unit, long", longWithZero, std::string(100, 'x'), 1},
    };
    for (const Case& c : cases)
    {
        ScriptObject* string = NewScriptStringWithLength(c.source.data(), uint32_t(c.source.size()));
        // Reset in each round after the string is made, so that only the conversion on the next
        // line is counted.
        runtime.Control().ResetCallCounts();
        EXPECT_EQ(Text(ScriptStringToStdString(string)), c.expected) << c.what;
        EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_StringToUtf8), c.runtimeConversions) << c.what;
        EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_FreeRuntimeMemory), c.runtimeConversions) << c.what;
        // The argument holder always ends at a zero unit.
        const std::string upToZero(c.expected.c_str());
        EXPECT_EQ(Text(ScriptStringArg(string).AsString()), upToZero) << c.what;
    }
    EXPECT_EQ(Text(ScriptStringToStdString(nullptr)), "");
    // Null is answered without asking the runtime, which the total of 0 below shows.
    runtime.Control().ResetCallCounts();
    String out("kept?");
    EXPECT_EQ(Text(ScriptStringArg(nullptr).ToString(out)), "");
    EXPECT_EQ(runtime.Control().TotalCallCount(), 0u);
}

TEST_F(ScriptStringsTest, TheArgumentHolderReadsTheStringInPlace)
{
    ScriptObject* string = NewScriptString("key");
    const ScriptStringArg argument(string);
    EXPECT_FALSE(argument.IsNull());
    EXPECT_TRUE(ScriptStringArg(nullptr).IsNull());
    EXPECT_EQ(argument.Length(), 3);
    // The same address, not just the same content: the holder made no copy, so its pointer is good
    // only as long as the string is.
    EXPECT_EQ(argument.Chars(), ScriptStringChars(string));
    EXPECT_EQ(argument.Chars()[2], u'y');
}

TEST_F(ScriptStringsTest, ATextViewsAManagedStringInPlace)
{
    ScriptObject* string = NewScriptString("h\xC3\xA9!");
    const WideStringBuffer view = ViewScriptString(string);
    EXPECT_EQ(view.Units(), ScriptStringChars(string));
    EXPECT_EQ(view.Length(), 3);
    // A view does not own its units; it borrows the string's memory and must not outlive it.
    EXPECT_FALSE(view.Owns());
    EXPECT_EQ(Units(view.ToScriptString()), u"h\u00e9!");
    // Null and an empty string look the same through a view: no units and length 0. The cast gives
    // both list entries one type, which a bare nullptr would not.
    for (ScriptObject* none : {static_cast<ScriptObject*>(nullptr), NewScriptString("")})
    {
        const WideStringBuffer empty = ViewScriptString(none);
        EXPECT_EQ(empty.Units(), nullptr);
        EXPECT_EQ(empty.Length(), 0);
    }
}

} // namespace
