/*
 * Checks the JSON text that JsonWriter builds from fields written one after another. The usual
 * path is to write values with WriteField, open and close nested objects with FieldScope, then
 * print through Text and compare the whole string, so order, commas and escaping are checked
 * together with the values. A scope stays open until its C++ block ends, so the braces in the
 * tests decide which object a field lands in. Several tests also read the meta stack size, which
 * has to be back at one when the scopes are closed.
 */
#include "web/json/JsonWriter.h"

#include "../../support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Builds the result from pointer and size, not from the pointer alone, so a zero byte inside the
// printed text would show up in a comparison instead of ending it early.
std::string Text(const JsonWriter& writer, bool pretty = false)
{
    String text;
    writer.ToText(text, pretty);
    return std::string(text.c_str(), text.size());
}

TEST(JsonWriterTest, StartsWithOneMetaEntryAndAnEmptyRootObject)
{
    JsonWriter writer(0x2);
    EXPECT_EQ(writer.GetTransferFlags(), 0x2u);
    EXPECT_EQ(writer.GetMetaStackSize(), 1u);
    EXPECT_EQ(writer.GetMetaFlags(), 0u);
    EXPECT_EQ(Text(writer), "{}");
    EXPECT_EQ(Text(writer, true), "{}");
}

// Writing appends without looking for an earlier member of the same name. "b" is first the number
// 2 and later the string "x", and both are printed.
TEST(JsonWriterTest, MembersAppearInWriteOrderAndARepeatedNameTwice)
{
    JsonWriter writer(0);
    int32_t b = 2, a = 1;
    String name("x");
    writer.WriteField(&b, "b", 0);
    writer.WriteField(&a, "a", 0);
    writer.WriteField(&name, "b", 0);
    EXPECT_EQ(Text(writer), R"({"b":2,"a":1,"b":"x"})");
    // Each write leaves the meta stack as deep as it found it, so the starting entry is what
    // remains after three fields.
    EXPECT_EQ(writer.GetMetaStackSize(), 1u);
}

TEST(JsonWriterTest, MemberNamesAreCopiedSoTheCallersNameTextMayGoBeforePrinting)
{
    // A name built for one field (a parameter's name, a dictionary key) is
    // often gone or reused by the time the document is printed.
    JsonWriter writer(0);
    int32_t first = 1, second = 2;
    char name[8] = "alpha";
    writer.WriteField(&first, name, 0);
    // The same buffer now holds the second name. A writer that kept the pointer would print one
    // text for both members.
    std::strcpy(name, "beta");
    writer.WriteField(&second, name, 0);
    // Fills seven of the eight bytes and leaves the last one zero, so the buffer is still a
    // terminated string, now "zzzzzzz".
    std::memset(name, 'z', sizeof(name) - 1);
    EXPECT_EQ(Text(writer), R"({"alpha":1,"beta":2})");
}

TEST(JsonWriterTest, PrettyFormIndentsByFourSpacesAndPrintsEmptyContainersAsTwoBrackets)
{
    JsonWriter single(0);
    int32_t seven = 7;
    single.WriteField(&seven, "a", 0);
    EXPECT_EQ(Text(single, true), "{\n    \"a\": 7\n}");

    JsonWriter writer(0);
    DynamicArray<int32_t> items(MemoryCategory::Temporary);
    items.PushBack(1);
    items.PushBack(2);
    DynamicArray<float> none(MemoryCategory::Temporary);
    writer.WriteField(&items, "items", 0);
    writer.WriteField(&none, "none", 0);
    {
        JsonWriter::FieldScope nested(writer, "nested", 0);
        writer.WriteField(&seven, "deep", 0);
        // Nothing is written into this scope, which gives the {} form. Scopes are destroyed in
        // reverse order, so "empty" closes before "nested" and ends up inside it.
        JsonWriter::FieldScope empty(writer, "empty", 0);
    }
    EXPECT_EQ(Text(writer, true), "{\n"
                                  "    \"items\": [\n"
                                  "        1,\n"
                                  "        2\n"
                                  "    ],\n"
                                  "    \"none\": [],\n"
                                  "    \"nested\": {\n"
                                  "        \"deep\": 7,\n"
                                  "        \"empty\": {}\n"
                                  "    }\n"
                                  "}");
    EXPECT_EQ(Text(writer), R"({"items":[1,2],"none":[],"nested":{"deep":7,"empty":{}}})");
}

TEST(JsonWriterTest, ScalarForms)
{
    JsonWriter writer(0);
    uint8_t flag[1] = {2};
    uint8_t zero = 0;
    int8_t minusOne = -1;
    uint32_t maxU32 = 4294967295u;
    int64_t minusOne64 = -1;
    uint64_t one = 1, twoFiftySix = 256, big = 18446744073709551615ull;
    float half = 0.5f, tenth = 0.1f;
    double exact = 0.1;
    writer.WriteField(reinterpret_cast<const bool*>(flag), "bool", 0);
    // The same zero byte is written twice. The meta flag makes the first print as false, while the
    // next line without the flag prints 0.
    writer.WriteField(&zero, "asBool", kJsonMetaByteAsBool);
    writer.WriteField(&zero, "byte", 0);
    writer.WriteField(&minusOne, "i8", 0);
    writer.WriteField(&maxU32, "u32", 0);
    // The hex form is a quoted string of sixteen uppercase digits with the lowest byte first. So 1
    // gives 01 and then seven 00 bytes, and 256, which is 0x100, gives 00 01 and then six 00
    // bytes. Without the flag the same -1 prints as a plain number further down.
    writer.WriteField(&minusOne64, "hex", kJsonMetaHex64);
    writer.WriteField(&one, "hex1", kJsonMetaHex64);
    writer.WriteField(&twoFiftySix, "hex256", kJsonMetaHex64);
    writer.WriteField(&big, "u64", 0);
    writer.WriteField(&minusOne64, "i64", 0);
    writer.WriteField(&half, "half", 0);
    // A float is widened to double before printing, so 0.1f shows the digits 0.10000000149011612,
    // while the double 0.1 prints as 0.1. The value 0.5 is exact in both types and looks the same
    // either way.
    writer.WriteField(&tenth, "tenth", 0);
    writer.WriteField(&exact, "double", 0);
    EXPECT_EQ(Text(writer), "{\"bool\":true,\"asBool\":false,\"byte\":0,\"i8\":-1,\"u32\":4294967295,"
                            "\"hex\":\"FFFFFFFFFFFFFFFF\",\"hex1\":\"0100000000000000\","
                            "\"hex256\":\"0001000000000000\",\"u64\":18446744073709551615,\"i64\":-1,"
                            "\"half\":0.5,\"tenth\":0.10000000149011612,\"double\":0.1}");
}

TEST(JsonWriterTest, AContainersMetaFlagsApplyToEverythingInside)
{
    JsonWriter writer(0);
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    bytes.PushBack(0);
    bytes.PushBack(3);
    DynamicArray<int64_t> wide(MemoryCategory::Temporary);
    wide.PushBack(1);
    wide.PushBack(-1);
    // The flag is given for the array, yet it is the elements that change: 0 and 3 print as false
    // and true.
    writer.WriteField(&bytes, "bytes", kJsonMetaByteAsBool);
    writer.WriteField(&wide, "wide", kJsonMetaHex64);
    {
        JsonWriter::FieldScope composite(writer, "composite", kJsonMetaByteAsBool);
        EXPECT_EQ(writer.GetMetaStackSize(), 2u);
        // This field passes no flags of its own. It prints true for the byte 3 because the open
        // scope's flag still applies, which is why the scope keeps a second entry on the meta
        // stack until it closes.
        writer.WriteField(&bytes[1], "inner", 0);
    }
    EXPECT_EQ(writer.GetMetaStackSize(), 1u);
    EXPECT_EQ(Text(writer), R"({"bytes":[false,true],"wide":["0100000000000000","FFFFFFFFFFFFFFFF"],)"
                            R"("composite":{"inner":true}})");
}

TEST(JsonWriterTest, StringsAreCutAtZeroAndEscapedOnlyWhereJsonNeedsIt)
{
    JsonWriter writer(0);
    String cut;
    // The explicit length stores all five bytes, including the zero in the middle. The printed
    // string still ends at that zero and gives "ab".
    cut.Assign("ab\0cd", 5);
    String special("q\"b\\c\x01\n\xC3\xA9\xFF");
    writer.WriteField(&cut, "cut", 0);
    writer.WriteField(&special, "special", 0);
    EXPECT_EQ(Text(writer), "{\"cut\":\"ab\",\"special\":\"q\\\"b\\\\c\\u0001\\n\xC3\xA9\xFF\"}");
}

TEST(JsonWriterTest, SkippableFieldsAreLeftOutWithEverythingInsideUnderTransferFlag2)
{
    // The cast gives both list elements one type, which a braced list in a range-based for needs.
    // The first pass writes the marked field and the second leaves it out.
    for (uint32_t flags : {0u, uint32_t(kJsonTransferSkipMarked)})
    {
        JsonWriter writer(flags);
        int32_t value = 5;
        {
            JsonWriter::FieldScope outer(writer, "outer", kJsonMetaSkippable);
            // A skipped scope reports that it is not open, and the caller must test this before
            // writing its contents.
            if (outer.IsOpen())
                writer.WriteField(&value, "inner", 0);
        }
        writer.WriteField(&value, "kept", 0);
        EXPECT_EQ(Text(writer), flags ? R"({"kept":5})" : R"({"outer":{"inner":5},"kept":5})");
        // Holds on both passes, so a skipped scope leaves the meta stack balanced too.
        EXPECT_EQ(writer.GetMetaStackSize(), 1u);
    }
}

TEST(JsonWriterTest, WriteVersionAddsTheDecimalTextToTheCurrentObject)
{
    JsonWriter writer(0);
    int32_t x = 1;
    {
        JsonWriter::FieldScope rect(writer, "rect", 0);
        // The number 2 becomes the string "2" under the name serializedVersion. It is an ordinary
        // member in write order, so the call comes before the rectangle's own fields.
        writer.WriteVersion(2);
        writer.WriteField(&x, "x", 0);
    }
    EXPECT_EQ(Text(writer), R"({"rect":{"serializedVersion":"2","x":1}})");
}

TEST(JsonWriterTest, AddToParentAppendsToObjectsAndArraysAndLogsAndDropsOtherwise)
{
    JsonWriter writer(0);
    int32_t value = 3;
    {
        JsonWriter::FieldScope list(writer, "list", 0);
        // Turns the scope's value into an array. A field written into it afterwards becomes an
        // element and its name is not printed, hence [3].
        writer.SetValueArray();
        writer.WriteField(&value, "ignored", 0);
    }
    LogCapture log;
    {
        JsonWriter::FieldScope scalar(writer, "scalar", 0);
        // A number cannot hold children, so the next write is logged and dropped while the 9
        // stays. The later field "after" shows that the root object still accepts members.
        writer.SetValue(int64_t(9));
        writer.WriteField(&value, "dropped", 0);
    }
    writer.WriteField(&value, "after", 0);
    EXPECT_EQ(Text(writer), R"({"list":[3],"scalar":9,"after":3})");
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_EQ(LogCapture::Records()[0].context, nullptr);
}

// T is named explicitly at each call and selects the WriteField form for that array type. The
// array is the single member "a" of a fresh writer, so the results differ in their elements alone.
template <class T> std::string ArrayText(std::initializer_list<T> values, uint32_t meta = 0)
{
    DynamicArray<T> items(MemoryCategory::Temporary);
    for (T value : values)
        items.PushBack(value);
    JsonWriter writer(0);
    writer.WriteField(&items, "a", meta);
    return Text(writer);
}

TEST(JsonWriterTest, ArrayWritersGiveOneElementPerItemByTheKindsRule)
{
    struct Case
    {
        std::string text;
        const char* expected;
    };
    StringArray strings;
    strings.emplace_back("x");
    strings.emplace_back("");
    JsonWriter stringWriter(0);
    stringWriter.WriteField(&strings, "a", 0);
    // The integer rows use the limits of each type, where a wrong width or sign would change the
    // digits. The 8-bit rows also show numbers, not characters. A whole float keeps its ".0", and
    // 1e300 prints with an exponent.
    const Case cases[] = {
        {ArrayText<int8_t>({-128, 127}), R"({"a":[-128,127]})"},
        {ArrayText<uint8_t>({0, 255}), R"({"a":[0,255]})"},
        {ArrayText<int16_t>({-32768, 32767}), R"({"a":[-32768,32767]})"},
        {ArrayText<uint16_t>({0, 65535}), R"({"a":[0,65535]})"},
        {ArrayText<int32_t>({INT32_MIN, INT32_MAX}), R"({"a":[-2147483648,2147483647]})"},
        {ArrayText<uint32_t>({0, UINT32_MAX}), R"({"a":[0,4294967295]})"},
        {ArrayText<int64_t>({INT64_MIN, INT64_MAX}), R"({"a":[-9223372036854775808,9223372036854775807]})"},
        {ArrayText<uint64_t>({0, UINT64_MAX}), R"({"a":[0,18446744073709551615]})"},
        {ArrayText<float>({0.5f, -2.0f}), R"({"a":[0.5,-2.0]})"},
        {ArrayText<double>({1e300, 0.25}), R"({"a":[1e300,0.25]})"},
        {Text(stringWriter), R"({"a":["x",""]})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(JsonWriterTest, ToTextLeavesTheDocumentAsItWas)
{
    JsonWriter writer(0);
    int32_t value = 1;
    writer.WriteField(&value, "a", 0);
    const std::string first = Text(writer);
    EXPECT_EQ(Text(writer), first);
    // Printing does not close the document: a field written after two prints still joins the same
    // root object.
    writer.WriteField(&value, "b", 0);
    EXPECT_EQ(Text(writer), R"({"a":1,"b":1})");
}

TEST(JsonWriterTest, NonFiniteDoublesPrintAsBareTokensInBothForms)
{
    JsonWriter writer(0);
    double values[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY};
    DynamicArray<double> items(MemoryCategory::Temporary);
    for (double v : values)
        items.PushBack(v);
    writer.WriteField(&items, "a", 0);
    // Standard JSON has no such tokens, so a strict parser would reject this text.
    EXPECT_EQ(Text(writer), R"({"a":[NaN,Infinity,-Infinity]})");
    EXPECT_EQ(Text(writer, true), "{\n    \"a\": [\n        NaN,\n        Infinity,\n        -Infinity\n    ]\n}");
}

// Fields are filled where they end up: long lists of records, each record and
// the list itself outgrowing its first room many times over, keep every value.
TEST(JsonWriterTest, RecordsFilledInPlaceSurviveTheirContainersGrowing)
{
    // Names are kept by reference: they outlive the writer.
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
        names.push_back("f" + std::to_string(i));
    const std::string listNames[] = {"list0", "list1", "list2"};
    JsonWriter writer(0);
    std::string expected = "{";
    for (int list = 0; list < 3; ++list)
    {
        JsonWriter::FieldScope scope(writer, listNames[list].c_str(), 0);
        writer.SetValueArray();
        expected += (list ? ",\"" : "\"") + listNames[list] + "\":[";
        for (int record = 0; record < 40; ++record)
        {
            // Inside an array the element name is not printed; the scope adds one object to the
            // list. It closes at the end of each pass, before the next record opens.
            JsonWriter::FieldScope element(writer, JsonWriter::kElementName, 0);
            expected += record ? ",{" : "{";
            for (int field = 0; field < 20; ++field)
            {
                // Each position gets its own number: list 2, record 39, field 19 gives 20000 +
                // 3900 + 19 = 23919. A value that was lost or moved while a container grew would
                // therefore change the text.
                const int32_t value = list * 10000 + record * 100 + field;
                writer.WriteField(&value, names[size_t(field)].c_str(), 0);
                expected += (field ? ",\"" : "\"") + names[size_t(field)] + "\":" + std::to_string(value);
            }
            expected += "}";
        }
        expected += "]";
    }
    expected += "}";
    EXPECT_EQ(Text(writer), expected);
}

} // namespace
