/*
 * Checks how JSON text becomes a JsonReader and how named reads turn its members into C++ values.
 * Parsed copies a text, parses it through ParseJsonText and destroys the reader at scope end,
 * while tests that need other flags, a choice of in-place parsing or the code of a parse error
 * build the reader themselves. ReadField looks a name up under the current value, converts what it
 * finds and restores the state; FieldScope moves that state down one level while it lives.
 * Expected results come from fixed tables, the standard library, RapidJSON's Document and text
 * made by JsonWriter.
 */
#include "web/json/JsonReader.h"

#include "../../support/LogCapture.h"
#include "core/text/TextUtilities.h"
#include "object/serialize/LayoutTreeReader.h"
#include "web/json/JsonWriter.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

// A reader over a private copy of the text.
struct Parsed
{
    // The parser gets a bare pointer without a length, so the NUL added in the body marks the end
    // of the text. A refused text leaves reader null and the message in error.
    explicit Parsed(const std::string& text) : buffer(text.begin(), text.end())
    {
        buffer.push_back('\0');
        reader = ParseJsonText(buffer.data(), 0, error);
    }
    // Also runs with a null reader after a refused text, so DestroyJsonReader has to accept null.
    ~Parsed() { DestroyJsonReader(reader); }
    // Held next to the reader so that the memory handed to the parser outlives it: members are
    // released only after the destructor body has destroyed the reader.
    std::vector<char> buffer;
    String error;
    JsonReader* reader = nullptr;
};

TEST(JsonReaderTest, ConstructionParsesInPlaceOrByCopyAndKeepsTheResult)
{
    char inPlace[] = R"({"s":"a\nb"})";
    char copied[] = R"({"s":"a\nb"})";
    const std::string original = copied;
    {
        JsonReader reader(inPlace, 0, MemoryCategory::Temporary, true);
        EXPECT_EQ(reader.GetParseErrorCode(), 0);
        // Parsing in place decodes the escape inside the caller's buffer, so the bytes change. The
        // comparison covers the whole array length, because a string built from the pointer alone
        // would stop at the first NUL.
        EXPECT_NE(std::string(inPlace, sizeof(inPlace) - 1), original);
        String s;
        reader.ReadField(&s, "s", 0);
        EXPECT_STREQ(s.c_str(), "a\nb");
    }
    {
        JsonReader reader(copied, 0, MemoryCategory::Temporary, false);
        // With the last argument false the caller's text stays as it was, including the two
        // characters of the escape.
        EXPECT_EQ(std::string(copied), original);
        // The stack starts with one entry for the root, so a balanced series of reads always comes
        // back to 1.
        EXPECT_EQ(reader.GetMetaStackSize(), 1u);
        EXPECT_EQ(reader.GetMetaFlags(), 0u);
        EXPECT_EQ(reader.GetCurrentTypeName(), nullptr);
    }
    char array[] = "[1,2]";
    // The constructor takes an array as root and reports no error; refusing such a root is left to
    // ParseJsonText.
    JsonReader reader(array, 0, MemoryCategory::Temporary, false);
    EXPECT_EQ(reader.GetParseErrorCode(), 0);
    EXPECT_FALSE(reader.IsRootObject());
    EXPECT_NE(reader.GetCurrentValue(), nullptr);
    char broken[] = "{\"a\":1,}";
    JsonReader bad(broken, 0, MemoryCategory::Temporary, false);
    EXPECT_EQ(bad.GetParseErrorCode(), int(rapidjson::kParseErrorObjectMissName));
    // Offset 7 is the closing brace: the comma at offset 6 promises another member, and the parser
    // finds no name there.
    EXPECT_EQ(bad.GetParseErrorOffset(), 7u);
}

TEST(JsonReaderTest, ParseJsonTextAddsTheOwnerBitAndUsesArrayCategory5)
{
    Parsed parsed("{}");
    ASSERT_NE(parsed.reader, nullptr);
    // Parsed passes flags of 0, so the bit seen here is added by ParseJsonText itself.
    EXPECT_EQ(parsed.reader->GetTransferFlags(), uint32_t(kJsonTransferKeepOwner));
    EXPECT_EQ(parsed.reader->GetArrayCategory(), MemoryCategory(5));
}

TEST(JsonReaderTest, MalformedTextsGiveTheLibrarysMessageAndTheSameCodeAsTheRecursiveParse)
{
    // 400 digits make an integer beyond the largest double, which is about 1.8e308, so this
    // valid-looking number is an error and not an infinity.
    const std::string tooManyDigits = "{\"a\":" + std::string(400, '9') + "}";
    const char* texts[] = {"{\"a\":1,}", "{'a':1}", "", "{\"a\":tru}", "{\"a\":[1,2}", "{\"a\":\"\\x\"}",
                           "{\"a\":1e999}", "{\"a\":NaN}", "{} x", "{\"a\"", "{\"a\":\"\\ud800\"}",
                           "{\"a\":1.}", "{\"a\":-}", "{\"a\":1e+}", "{\"a\":01}", "{\"a\":+1}",
                           tooManyDigits.c_str()};
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        rapidjson::Document recursive;
        // RapidJSON's ordinary Document parse is the reference: both the code and the offset of
        // the reader must equal its results, so a change in how the reader drives the parser shows
        // up here.
        recursive.Parse(text);
        ASSERT_TRUE(recursive.HasParseError());
        Parsed parsed(text);
        EXPECT_EQ(parsed.reader, nullptr);
        EXPECT_STREQ(parsed.error.c_str(),
                     FormatString("JSON parse error: %s", rapidjson::GetParseError_En(recursive.GetParseError())).c_str());
        // The extra 1 copies the terminating NUL, which the constructor needs because it is given
        // no length.
        std::vector<char> copy(text, text + std::strlen(text) + 1);
        JsonReader reader(copy.data(), 0, MemoryCategory::Temporary, false);
        EXPECT_EQ(reader.GetParseErrorCode(), int(recursive.GetParseError()));
        EXPECT_EQ(reader.GetParseErrorOffset(), recursive.GetErrorOffset());
    }
    // This text parses without an error, so the message is not one of the library's; ParseJsonText
    // adds the check of the root after the parse.
    Parsed root("[1,2]");
    EXPECT_EQ(root.reader, nullptr);
    EXPECT_STREQ(root.error.c_str(), "JSON parse error: the root of the text is not an object.");
}

TEST(JsonReaderTest, MemberLookUpIsExactAndTheFirstOfTwoWins)
{
    Parsed parsed(R"({"Value":1,"value":2,"value":3})");
    int32_t value = 9;
    parsed.reader->ReadField(&value, "value", 0);
    // 2 rules out a match that ignores case, which would give 1 from \"Value\", and a
    // last-one-wins rule, which would give 3.
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(parsed.reader->IsFound());
    parsed.reader->ReadField(&value, "VALUE", 0);
    // A missing member leaves the target untouched, so callers can fill in defaults before the
    // read and ask IsFound afterwards.
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(parsed.reader->IsFound());
}

TEST(JsonReaderTest, NamedReadsRestoreTheStateAndRefuseWhereTheyMust)
{
    Parsed parsed(R"({"a":{"b":5},"n":7})");
    JsonReader& reader = *parsed.reader;
    const JsonNode* root = reader.GetCurrentValue();
    int32_t value = 0;
    {
        // Entering the scope makes \"a\" the current value and pushes one entry with its meta
        // flags and type name. The nested read below pushes and pops its own entry, which is why
        // the size is 2 before and after it.
        JsonReader::FieldScope a(reader, "a", 0x10, "Outer");
        ASSERT_TRUE(a.IsFound());
        EXPECT_EQ(reader.GetMetaStackSize(), 2u);
        EXPECT_STREQ(reader.GetCurrentTypeName(), "Outer");
        reader.ReadField(&value, "b", 0x20);
        EXPECT_EQ(value, 5);
        EXPECT_EQ(reader.GetMetaStackSize(), 2u);
        EXPECT_STREQ(reader.GetCurrentTypeName(), "Outer");
    }
    // Leaving the scope must bring back the same node and not merely an equal one, since later
    // look-ups start from it.
    EXPECT_EQ(reader.GetCurrentValue(), root);
    EXPECT_EQ(reader.GetCurrentTypeName(), nullptr);
    EXPECT_EQ(reader.GetMetaStackSize(), 1u);

    // The current value is not an object: the read returns at once.
    reader.SetCurrentValue(reader.FindMemberOfCurrent("n"));
    // A value that differs from the 7 in the text shows whether the refused read wrote to its
    // target.
    value = 1;
    reader.ReadField(&value, "n", 0);
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(reader.IsFound());
    reader.SetCurrentValue(root);

    // Built by hand because Parsed always passes flags of 0, and this case needs
    // kJsonTransferSkipMarked.
    std::vector<char> text{'{', '"', 'n', '"', ':', '7', '}', '\0'};
    String error;
    JsonReader* skipping = ParseJsonText(text.data(), kJsonTransferSkipMarked, error);
    // Skipping takes both halves, the transfer flag on the reader and the meta flag on the field.
    // The member exists, yet value keeps its 1 and the field counts as not found; the next read
    // drops the meta flag and gets 7.
    skipping->ReadField(&value, "n", kJsonMetaSkippable);
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(skipping->IsFound());
    skipping->ReadField(&value, "n", 0);
    EXPECT_EQ(value, 7);
    // No Parsed owns this reader, so it is destroyed by hand, while text is still alive.
    DestroyJsonReader(skipping);
}

// One row: the member's JSON text, the target kind, the meta flags, the expected value as text.
struct ConversionCase
{
    const char* json;
    // Hides the target type and the meta flags behind one signature, so rows of different types
    // can share a table.
    std::function<std::string(JsonReader&)> read;
    std::string expected;
};

// Builds the read step of a row: it reads member \"v\" into a T and turns the result into text.
// The flags are captured by value because the returned function outlives this call.
template <class T> std::function<std::string(JsonReader&)> As(uint32_t meta = 0)
{
    return [meta](JsonReader& reader) {
        // Starts from zero, so a row expecting 0, false or an empty text covers both a conversion
        // to zero and a target left alone.
        T value{};
        reader.ReadField(&value, "v", meta);
        // Seventeen significant digits tell any two doubles apart, and widening a float to double
        // is exact, so the text comparison loses nothing for either type.
        if constexpr (std::is_same_v<T, String>)
            return std::string(value.c_str(), value.size());
        else if constexpr (std::is_same_v<T, bool>)
            return std::string(value ? "true" : "false");
        else if constexpr (std::is_floating_point_v<T>)
            return std::string(FormatString("%.17g", double(value)).c_str());
        else if constexpr (std::is_signed_v<T>)
            return std::to_string(int64_t(value));
        else
            return std::to_string(uint64_t(value));
    };
}

// Pins what each target type makes of each kind of value. A number too large for a target of 32
// bits or fewer wraps: 300 becomes 300 - 256 = 44 in a uint8_t, and -129 becomes -129 + 256 = 127
// in an int8_t. A quoted integer is clamped for an int32_t instead, so \"99999999999\" gives
// 2147483647.
TEST(JsonReaderTest, ConversionTable)
{
    // The low 32 bits of 1e20 are 0x63100000, which is 1661992960, and -1e20 gives 2^32 minus
    // that. A quoted 0.1 passes through float precision even for a double, hence
    // 0.10000000149011612, and the exponent of a quoted 1e3 is not read. Under kJsonMetaHex64 the
    // digits are bytes with the lowest first: 0001000000000000 has its 1 in the second byte and
    // gives 256, while 15 or 17 digits give 0.
    const ConversionCase cases[] = {
        {"2.9", As<int32_t>(), "2"},
        {"-2.9", As<int32_t>(), "-2"},
        {"4294967296", As<uint32_t>(), "0"},
        {"\"12abc\"", As<int32_t>(), "12"},
        {"\"\"", As<int32_t>(), "0"},
        {"\"1e3\"", As<float>(), "1"},
        {"1e3", As<float>(), "1000"},
        {"\"TRUE\"", As<bool>(), "true"},
        {"0.5", As<bool>(), "true"},
        {"null", As<bool>(), "false"},
        {"true", As<String>(), "true"},
        {"7", As<String>(), "7"},
        {"null", As<String>(), ""},
        {"true", As<uint8_t>(), "0"},
        {"true", As<uint8_t>(kJsonMetaByteAsBool), "1"},
        {"4294967297", As<int32_t>(), "1"},
        {"1e20", As<int32_t>(), "1661992960"},
        {"1e20", As<uint32_t>(), "1661992960"},
        {"-1e20", As<uint32_t>(), std::to_string(uint32_t(4294967296ull - 1661992960u))},
        {"300", As<uint8_t>(), "44"},
        {"300", As<uint8_t>(kJsonMetaByteAsBool), "44"},
        {"65537", As<uint16_t>(), "1"},
        {"-129", As<int8_t>(), "127"},
        {"\"-1\"", As<uint32_t>(), "4294967295"},
        {"\"99999999999\"", As<int32_t>(), "2147483647"},
        {"\"-99999999999\"", As<int32_t>(), "-2147483648"},
        {"\"  +42x\"", As<int32_t>(), "42"},
        {"\"1\"", As<bool>(), "false"},
        {"\"tRuE\"", As<bool>(), "true"},
        {"{}", As<bool>(), "false"},
        {"[1]", As<bool>(), "false"},
        {"{}", As<int32_t>(), "0"},
        {"[1]", As<uint32_t>(), "0"},
        {"true", As<int32_t>(), "0"},
        {"\"0.1\"", As<double>(), "0.10000000149011612"},
        {"0.1", As<double>(), "0.10000000000000001"},
        {"2.5", As<String>(), "2.5"},
        {"-5", As<String>(), "-5"},
        {"4294967295", As<String>(), "4294967295"},
        {"-9223372036854775808", As<String>(), "-9223372036854775808"},
        {"18446744073709551615", As<String>(), "18446744073709551615"},
        {"false", As<String>(), "false"},
        {"[1]", As<String>(), ""},
        {"1e300", As<float>(), "inf"},
        {"-1e300", As<float>(), "-inf"},
        {"true", As<float>(), "0"},
        {"\"-2.5\"", As<float>(), "-2.5"},
        // 64-bit targets: only an integer number, or 16 hexadecimal digits under the flag.
        {"-9223372036854775808", As<int64_t>(), "-9223372036854775808"},
        {"18446744073709551615", As<uint64_t>(), "18446744073709551615"},
        {"-1", As<uint64_t>(), "18446744073709551615"},
        {"\"0100000000000000\"", As<uint64_t>(kJsonMetaHex64), "1"},
        {"\"0001000000000000\"", As<int64_t>(kJsonMetaHex64), "256"},
        {"\"ffffffffffffffFF\"", As<int64_t>(kJsonMetaHex64), "-1"},
        {"2.5", As<int64_t>(), "0"},
        {"\"12\"", As<int64_t>(), "0"},
        {"true", As<uint64_t>(), "0"},
        {"5", As<uint64_t>(kJsonMetaHex64), "0"},
        {"\"010000000000000\"", As<uint64_t>(kJsonMetaHex64), "0"},
        {"\"01000000000000000\"", As<uint64_t>(kJsonMetaHex64), "0"},
        {"\"010000000000000g\"", As<uint64_t>(kJsonMetaHex64), "0"},
        // Beyond the double range a number is an infinity, which has no integer value.
        {"1.8e308", As<int16_t>(), "0"},
        {"1.8e308", As<uint8_t>(), "0"},
        {"1.8e308", As<uint32_t>(), "0"},
        {"-1.8e308", As<int32_t>(), "0"},
        {"1.8e308", As<bool>(), "true"},
        {"1.8e308", As<double>(), "inf"},
        {"-1.8e308", As<double>(), "-inf"},
        {"-1.8e308", As<float>(), "-inf"},
        // Numbers read as the nearest double, ties to even, below the range as 0.
        {"0.010992052033543587", As<double>(), "0.010992052033543587"},
        {"108.962352752685546875", As<float>(), "108.96235656738281"},
        {"2.4703282292062327e-324", As<double>(), "0"},
        {"2.4703282292062328e-324", As<double>(), "4.9406564584124654e-324"},
        {"-1e-400", As<double>(), "-0"},
        {"123456789012345678901234567890", As<double>(), "1.2345678901234568e+29"},
        // Mantissas past 19 digits, and midpoints between two doubles: 2^53 + 1
        // ties to the even 2^53, a trace above it goes up.
        {"0.1000000000000000055511151231257827021181583404541015625", As<double>(), "0.10000000000000001"},
        {"9007199254740993.0", As<double>(), "9007199254740992"},
        {"9007199254740993.000", As<double>(), "9007199254740992"},
        {"9007199254740993.00000000000000000001", As<double>(), "9007199254740994"},
        {"9007199254740995.0", As<double>(), "9007199254740996"},
        // 19 digits within a 64-bit unit of a midpoint, on the side away from the even neighbour.
        {"795.3983720001310189", As<double>(), "795.39837200013096"},
        {"466.1570317237272718", As<double>(), "466.15703172372724"},
        {"943.4133602813154198", As<double>(), "943.41336028131548"},
        {"1.00000000000000011102230246251565404236316680908203125", As<double>(), "1"},
        {"1.00000000000000011102230246251565404236316680908203126", As<double>(), "1.0000000000000002"},
        {"0.000000000000000000000000000000000000000000123456789012345678", As<double>(),
         "1.2345678901234568e-43"},
        // Exponents at the ends of the double range.
        {"1.7976931348623157e308", As<double>(), "1.7976931348623157e+308"},
        {"1.7976931348623158e308", As<double>(), "1.7976931348623157e+308"},
        {"1.7976931348623159e308", As<double>(), "inf"},
        {"10e308", As<double>(), "inf"},
        {"0.1e309", As<double>(), "1e+308"},
        {"2.2250738585072014e-308", As<double>(), "2.2250738585072014e-308"},
        {"2.2250738585072011e-308", As<double>(), "2.2250738585072009e-308"},
        {"4.9406564584124654e-324", As<double>(), "4.9406564584124654e-324"},
        {"1e-324000000000", As<double>(), "0"},
        {"1e22", As<double>(), "1e+22"},
        {"1e23", As<double>(), "9.9999999999999992e+22"},
        {"123456789e-27", As<double>(), "1.2345678900000001e-19"},
        {"1234567890123456789e27", As<double>(), "1.2345678901234568e+45"},
        // A negative zero stays one as a double; as an integer text it is 0.
        {"-0.0", As<double>(), "-0"},
        {"-0e5", As<float>(), "-0"},
        {"-0", As<double>(), "0"},
        {"-0", As<String>(), "0"},
        // Integers beyond 2^53 keep every digit; beyond 64 bits they become doubles.
        {"9007199254740993", As<uint64_t>(), "9007199254740993"},
        {"9007199254740993", As<double>(), "9007199254740992"},
        {"-9007199254740993", As<int64_t>(), "-9007199254740993"},
        {"9223372036854775808", As<uint64_t>(), "9223372036854775808"},
        {"9223372036854775808", As<int64_t>(), "-9223372036854775808"},
        {"-9223372036854775809", As<int64_t>(), "0"},
        {"-9223372036854775809", As<double>(), "-9.2233720368547758e+18"},
        {"-9999999999999999999", As<String>(), "-1e+19"},
        {"12345678901234567890", As<uint64_t>(), "12345678901234567890"},
        {"18446744073709551616", As<uint64_t>(), "0"},
        {"18446744073709551616", As<double>(), "1.8446744073709552e+19"},
        {"-2147483648", As<String>(), "-2147483648"},
        {"-2147483649", As<int64_t>(), "-2147483649"},
        {"1.0", As<int64_t>(), "0"},
        {"1e2", As<uint64_t>(), "0"},
        // An infinity has no integer value, also where the text has no fraction.
        {"10e308", As<int32_t>(), "0"},
        {"-10e308", As<uint16_t>(), "0"},
        {"10e308", As<int64_t>(), "0"},
    };
    for (const ConversionCase& c : cases)
    {
        SCOPED_TRACE(c.json);
        // A fresh reader per row keeps one row's state from reaching the next.
        Parsed parsed(std::string("{\"v\":") + c.json + "}");
        ASSERT_NE(parsed.reader, nullptr) << parsed.error.c_str();
        EXPECT_EQ(c.read(*parsed.reader), c.expected);
        // Found means that the member exists, not that its value could be converted: an object
        // read as an int32_t gives 0 and still counts as found.
        EXPECT_TRUE(parsed.reader->IsFound());
        EXPECT_EQ(parsed.reader->GetMetaStackSize(), 1u);
    }
}

// Number texts of every shape the conversion treats apart (short and long
// mantissas, leading zeros, near and far exponents, both signs), read as
// doubles against the standard library's correctly rounded conversion.
TEST(JsonReaderTest, NumbersReadAsTheNearestDouble)
{
    // The fixed seed repeats the same texts on every run. The engine's sequence is set by the C++
    // standard, and plain remainders keep it that way, whereas the standard distributions may
    // differ between libraries.
    std::mt19937_64 random(2027);
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i)
    {
        // 1 to 24 digits go past the 19 that always fit in 64 bits, so both exact and shortened
        // mantissas occur.
        const int digits = 1 + int(random() % 24);
        std::string mantissa;
        for (int d = 0; d < digits; ++d)
            mantissa += char('0' + random() % 10);
        // Any split from 0 to the full length may come up: 0 leaves no whole part and the full
        // length leaves no fraction. With mantissa 0072 and point 3 the whole part is 007, which
        // becomes 7, and the text is 7.2.
        const size_t point = size_t(random() % (mantissa.size() + 1));
        std::string text = random() % 2 ? "-" : "";
        std::string whole = mantissa.substr(0, point);
        // JSON allows no leading zeros, and a single bad element would make the parse of the whole
        // array fail. The last digit stays, so 000 becomes 0.
        while (whole.size() > 1 && whole[0] == '0')
            whole.erase(0, 1);
        // JSON requires a digit before the point, so an empty whole part is written as 0.
        text += whole.empty() ? "0" : whole;
        if (point < mantissa.size())
            text += "." + mantissa.substr(point);
        switch (random() % 4)
        {
        case 0:
            break;
        case 1:
            // Gives exponents from -30 to 29.
            text += "e" + std::to_string(int(random() % 60) - 30);
            break;
        case 2:
            text += "E+" + std::to_string(random() % 300);
            break;
        default:
            // Exponents down to -329 reach the subnormal doubles and the values that round to 0.
            text += "e-" + std::to_string(random() % 330);
        }
        texts.push_back(text);
    }
    std::string json = "{\"v\":[";
    // All numbers go into one array, so the 20000 texts cost a single parse.
    for (size_t i = 0; i < texts.size(); ++i)
        json += (i ? "," : "") + texts[i];
    Parsed parsed(json + "]}");
    ASSERT_NE(parsed.reader, nullptr) << parsed.error.c_str();
    DynamicArray<double> values(MemoryCategory::Temporary);
    parsed.reader->ReadField(&values, "v", 0);
    // Must stop the test on a mismatch, since the loop below indexes values by the position in
    // texts.
    ASSERT_EQ(values.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
    {
        double expected = 0;
        const std::from_chars_result result =
            std::from_chars(texts[i].data(), texts[i].data() + texts[i].size(), expected);
        // Results too large or too small for a double have no expected value here; ConversionTable
        // holds fixed rows for such numbers.
        if (result.ec == std::errc::result_out_of_range)
            continue;
        // An integer text keeps its integer value, and -0 is the integer 0.
        if (texts[i] == "-0")
            expected = 0;
        // Compares the bits because == would accept 0.0 for -0.0.
        EXPECT_EQ(std::memcmp(&values[i], &expected, sizeof(double)), 0)
            << texts[i] << " read as " << values[i];
    }
}

TEST(JsonReaderTest, ArraysAreEmptiedSizedOrLeftWithALog)
{
    Parsed parsed(R"({"none":null,"three":[1,2.5,"3"],"object":{},"bools":[true,false],"names":["a",7]})");
    JsonReader& reader = *parsed.reader;
    DynamicArray<float> floats(MemoryCategory::Temporary);
    // The array needs an item beforehand, or emptying it on null could not be told from leaving it
    // alone.
    floats.PushBack(1);
    reader.ReadField(&floats, "none", 0);
    EXPECT_EQ(floats.size(), 0u);
    EXPECT_EQ(floats.GetLabel(), MemoryCategory::Temporary);

    // An array labelled Default takes the reader's array category when it is sized, while floats
    // above keeps the label it was given.
    DynamicArray<float> fresh(MemoryCategory::Default);
    reader.ReadField(&fresh, "three", 0);
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_EQ(fresh[1], 2.5f);
    EXPECT_EQ(fresh[2], 3.0f);
    EXPECT_EQ(fresh.GetLabel(), MemoryCategory(5));

    {
        // A value that is neither null nor an array leaves the three earlier items in place and
        // writes exactly one log record. The inner scope limits the capture to this read.
        LogCapture log;
        reader.ReadField(&fresh, "object", 0);
        EXPECT_EQ(fresh.size(), 3u);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    }

    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    // The meta flags of the field also govern its elements: without kJsonMetaByteAsBool a true
    // gives a byte of 0.
    reader.ReadField(&bytes, "bools", kJsonMetaByteAsBool);
    ASSERT_EQ(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0);

    // Elements convert like single members, so the number 7 arrives as the text \"7\".
    StringArray names;
    reader.ReadField(&names, "names", 0);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_STREQ(names[1].c_str(), "7");
    EXPECT_EQ(reader.GetMetaStackSize(), 1u);
}

TEST(JsonReaderTest, ResizingZeroFillsNewItems)
{
    Parsed parsed(R"({"a":[5,6,7]})");
    DynamicArray<int32_t> items(MemoryCategory::Temporary);
    // Fills eight items with 0xAB and then shrinks to one, so the read has to grow an array whose
    // storage has held nonzero bytes.
    items.Reserve(8);
    items.ResizeUninitialized(8);
    std::memset(items.data(), 0xAB, 8 * sizeof(int32_t));
    items.ResizeUninitialized(1);
    parsed.reader->ReadField(&items, "a", 0);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2], 7);
    EXPECT_EQ(items.GetLabel(), MemoryCategory::Temporary);
    // The zero of the resize, where a value gives nothing.
    Parsed objects(R"({"a":[{},1]})");
    // The first item was 5 after the previous read, so a 0 here is a result of this read and not a
    // leftover.
    objects.reader->ReadField(&items, "a", 0);
    EXPECT_EQ(items[0], 0);
}

TEST(JsonReaderTest, DataVersion)
{
    Parsed parsed(R"({"plain":{},"number":{"serializedVersion":3},"text":{"serializedVersion":"3"}})");
    JsonReader& reader = *parsed.reader;
    // The root has no serializedVersion member, and a missing version counts as 1.
    EXPECT_EQ(reader.GetDataVersion(), 1);
    // The version may be stored as a number or as text and must come out the same.
    for (const char* name : {"number", "text"})
    {
        JsonReader::FieldScope field(reader, name, 0, "Versioned");
        EXPECT_EQ(reader.GetDataVersion(), 3);
    }
    {
        JsonReader::FieldScope field(reader, "plain", 0, "Versioned");
        EXPECT_EQ(reader.GetDataVersion(), 1);
    }
    {
        // The text is accepted and the number read as an infinity, which has no integer value, so
        // the version is 0 and not the default 1.
        Parsed huge(R"({"serializedVersion":1.8e308})");
        EXPECT_EQ(huge.reader->GetDataVersion(), 0);
    }
    // Looked up once per entry: a changed current value does not change it.
    JsonReader::FieldScope field(reader, "number", 0, "Versioned");
    EXPECT_EQ(reader.GetDataVersion(), 3);
    reader.SetCurrentValue(reader.FindMember(reader.GetCurrentValue(), "missing"));
}

TEST(JsonReaderTest, FormerNamesOnlyUnderATypeNameThePassTableFirst)
{
    // Another user of the process-wide table may have created it already, so it is created, and at
    // the end destroyed, only if it was absent.
    const bool madeGlobal = GetFormerFieldNameTable() == nullptr;
    if (madeGlobal)
        CreateFormerFieldNameRegistry();
    RegisterFormerFieldName("Holder", "oldGlobal", "value");
    RegisterFormerFieldName("Holder", "oldBoth", "value");
    // Declared before parsed and therefore destroyed after it, which matters because the reader is
    // given its address.
    FormerFieldNameRegistry own(true);
    own.Add("Holder", "oldOwn", "value");
    own.Add("Holder", "oldBoth", "value");
    // A null table gives no names even though the global one has two for this field, so this
    // function does not fall back to the global table.
    EXPECT_EQ(FindFormerFieldNames(nullptr, "Holder", "value"), nullptr);
    EXPECT_STREQ(FormerFieldNameAt(FindFormerFieldNames(&own, "Holder", "value"), 0), "oldBoth");
    // The list of two names ends in a null at index 2, which is how a caller walking it knows
    // where to stop.
    EXPECT_EQ(FormerFieldNameAt(FindFormerFieldNames(&own, "Holder", "value"), 2), nullptr);

    Parsed parsed(R"({"oldGlobal":1,"h":{"oldGlobal":2,"oldOwn":3},"g":{"oldGlobal":4},"c":{"value":5,"oldOwn":6}})");
    JsonReader& reader = *parsed.reader;
    reader.SetFormerNameTable(&own);
    int32_t value = 0;
    // At the root there is no type name to look former names up by, so \"oldGlobal\" is not
    // considered although it is present.
    reader.ReadField(&value, "value", 0);
    EXPECT_FALSE(reader.IsFound());
    const char* members[] = {"h", "g", "c"};
    // h holds both former names and gives 3, because the reader's own table is asked before the
    // global one. g has only the global name and gives 4. c has the current name, which beats any
    // former one, and gives 5.
    const int expected[] = {3, 4, 5};
    for (int i = 0; i < 3; ++i)
    {
        JsonReader::FieldScope holder(reader, members[i], 0, "Holder");
        reader.ReadField(&value, "value", 0);
        EXPECT_TRUE(reader.IsFound());
        EXPECT_EQ(value, expected[i]);
    }
    if (madeGlobal)
        DestroyFormerFieldNameRegistry();
}

// On an array FindMember ignores the name and hands out the next element, so repeated calls with
// the same node walk through it. Extra look-ups therefore skip elements.
TEST(JsonReaderTest, ArrayLookUpsWalkTheElementsThroughOneCursor)
{
    Parsed parsed(R"({"a":[10,20]})");
    JsonReader& reader = *parsed.reader;
    const JsonNode* array = reader.FindMember(reader.GetCurrentValue(), "a");
    // One target more than there are elements: the third look-up returns null and its -1 survives.
    int32_t values[3] = {0, 0, -1};
    for (int32_t& v : values)
    {
        const JsonNode* element = reader.FindMember(array, "ignored");
        if (!element)
            continue;
        // Moving the current value to an element does not disturb the walk, because the look-ups
        // name the array node explicitly.
        reader.SetCurrentValue(element);
        reader.ReadValue(&v);
    }
    EXPECT_EQ(values[0], 10);
    EXPECT_EQ(values[1], 20);
    EXPECT_EQ(values[2], -1);
    // Once past the end the cursor stays there and does not start over.
    EXPECT_EQ(reader.FindMember(array, "x"), nullptr);
}

// Repeats open depth times and then close as often: Nested(\"[\", \"]\", 3) gives [[[]]].
std::string Nested(const char* open, const char* close, int depth)
{
    std::string text;
    text.reserve(size_t(depth) * (std::strlen(open) + std::strlen(close)) + 2);
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

constexpr const char* kTooDeepError = "JSON parse error: The text is nested deeper than 512 levels.";

// Shared by a test on the normal stack and one on a small stack. The texts live on the heap, so
// their size puts no load on the stack of the calling thread.
void CheckDeepTextsAreRefused()
{
    // A million openings without one closing: the error must name the nesting and not the missing
    // end, so the limit has to act while the text is still being read.
    std::string arrays(1000000, '[');
    std::string objects;
    for (int i = 0; i < 1000000; ++i)
        objects += "{\"a\":";
    for (std::string* text : {&arrays, &objects})
    {
        Parsed parsed(*text);
        EXPECT_EQ(parsed.reader, nullptr);
        EXPECT_STREQ(parsed.error.c_str(), kTooDeepError);
    }
}

TEST(JsonReaderTest, TextsNestedDeeperThan512LevelsAreRefusedBeforeTheDocumentIsBuilt)
{
    CheckDeepTextsAreRefused();
    // The outer object counts as a level, so 511 arrays inside it make exactly 512, the deepest
    // text accepted. One more array gives 513 and is refused.
    Parsed deepest("{\"a\":" + Nested("[", "]", 511) + "}");
    EXPECT_NE(deepest.reader, nullptr) << deepest.error.c_str();
    Parsed tooDeep("{\"a\":" + Nested("[", "]", 512) + "}");
    EXPECT_STREQ(tooDeep.error.c_str(), kTooDeepError);
    std::string objects;
    for (int i = 0; i < 511; ++i)
        objects += "{\"a\":";
    // The empty object in the middle is the 512th level, so only 511 closing braces follow it.
    Parsed deepestObjects(objects + "{}" + std::string(511, '}'));
    EXPECT_NE(deepestObjects.reader, nullptr) << deepestObjects.error.c_str();
}

// Refusing a text must not use stack for each level: a million levels would share 32768 bytes. A
// recursive step in the parse or in the depth check would overflow here long before it showed on a
// normal stack.
TEST(JsonReaderTest, DeepTextsAreRefusedOnAThreadWithA32KStack)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The call fails if the platform's minimum stack is larger, and the test then stops instead of
    // passing on a default stack.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 32 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void*) -> void* {
                      CheckDeepTextsAreRefused();
                      return nullptr;
                  },
                  nullptr),
              0);
    // Waits so that failures recorded by the thread fall within this test.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(JsonReaderTest, DoublesAndFloatsTheWriterWritesReadBackBitForBit)
{
    std::mt19937_64 random(20240611);
    DynamicArray<double> doubles(MemoryCategory::Temporary);
    DynamicArray<float> floats(MemoryCategory::Temporary);
    // Edge values come first: negative zero, both ends of the normal range, the smallest subnormal
    // and 1e23, which has no exact double.
    for (double value : {0.010992052033543587, -0.0, DBL_MAX, -DBL_MIN, 4.9406564584124654e-324, 1e23})
        doubles.PushBack(value);
    // 16777217 is 2^24 + 1, which a float cannot hold, so the literal itself is already 16777216.
    for (float value : {-0.0f, FLT_MAX, FLT_MIN, 1e-45f, 16777217.0f, 0.1f})
        floats.PushBack(value);
    while (doubles.size() < 3000)
    {
        // Random bit patterns spread over all exponents, which random values from a range would
        // not. Patterns for NaN and infinities are dropped, since JSON numbers cannot express
        // them.
        const uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof(value));
        if (std::isfinite(value))
            doubles.PushBack(value);
    }
    while (floats.size() < 3000)
    {
        const uint32_t bits = uint32_t(random());
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        if (std::isfinite(value))
            floats.PushBack(value);
    }
    JsonWriter writer(0);
    writer.WriteField(&doubles, "doubles", 0);
    writer.WriteField(&floats, "floats", 0);
    String json;
    writer.ToText(json, false);

    for (bool inPlace : {true, false})
    {
        SCOPED_TRACE(inPlace ? "in place" : "copied");
        // Each pass needs its own copy, because parsing in place overwrites the buffer.
        std::vector<char> text(json.begin(), json.end());
        text.push_back('\0');
        JsonReader reader(text.data(), 0, MemoryCategory::Temporary, inPlace);
        ASSERT_EQ(reader.GetParseErrorCode(), 0);
        DynamicArray<double> doublesBack(MemoryCategory::Temporary);
        DynamicArray<float> floatsBack(MemoryCategory::Temporary);
        reader.ReadField(&doublesBack, "doubles", 0);
        reader.ReadField(&floatsBack, "floats", 0);
        ASSERT_EQ(doublesBack.size(), doubles.size());
        ASSERT_EQ(floatsBack.size(), floats.size());
        // One count for both loops caps the output: doubles stop at 5 reports, and floats go on
        // until the total is 10, so a flood of wrong doubles cannot hide the floats.
        int wrong = 0;
        for (size_t i = 0; i < doubles.size() && wrong < 5; ++i)
        {
            if (std::memcmp(&doubles[i], &doublesBack[i], sizeof(double)) != 0)
            {
                ++wrong;
                ADD_FAILURE() << FormatString("%.17g read back as %.17g", doubles[i], doublesBack[i]).c_str();
            }
        }
        for (size_t i = 0; i < floats.size() && wrong < 10; ++i)
        {
            if (std::memcmp(&floats[i], &floatsBack[i], sizeof(float)) != 0)
            {
                ++wrong;
                ADD_FAILURE() << FormatString("%.9g read back as %.9g", floats[i], floatsBack[i]).c_str();
            }
        }
    }
}

TEST(JsonReaderTest, ReadsWhatTheWriterWrites)
{
    JsonWriter writer(0);
    int64_t hex = -2;
    uint8_t flag = 1;
    // The quote inside the text makes the writer escape it and the reader undo that.
    String text("t\"x");
    DynamicArray<double> values(MemoryCategory::Temporary);
    values.PushBack(0.25);
    values.PushBack(NAN);
    writer.WriteField(&hex, "hex", kJsonMetaHex64);
    writer.WriteField(&flag, "flag", kJsonMetaByteAsBool);
    writer.WriteField(&text, "text", 0);
    // Drops the NAN before the array is written, so 0.25 alone reaches the text.
    values.ResizeUninitialized(1);
    writer.WriteField(&values, "values", 0);
    String json;
    writer.ToText(json, true);
    Parsed parsed(json.c_str());
    ASSERT_NE(parsed.reader, nullptr);
    int64_t hexBack = 0;
    uint8_t flagBack = 0;
    String textBack;
    DynamicArray<double> valuesBack(MemoryCategory::Temporary);
    // The read needs the same flag as the write, because a 64-bit target takes a quoted value only
    // under kJsonMetaHex64.
    parsed.reader->ReadField(&hexBack, "hex", kJsonMetaHex64);
    parsed.reader->ReadField(&flagBack, "flag", kJsonMetaByteAsBool);
    parsed.reader->ReadField(&textBack, "text", 0);
    parsed.reader->ReadField(&valuesBack, "values", 0);
    EXPECT_EQ(hexBack, -2);
    EXPECT_EQ(flagBack, 1);
    EXPECT_STREQ(textBack.c_str(), "t\"x");
    ASSERT_EQ(valuesBack.size(), 1u);
    EXPECT_EQ(valuesBack[0], 0.25);
}

} // namespace
