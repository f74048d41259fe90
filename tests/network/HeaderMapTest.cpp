#include "network/HeaderMap.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> HeaderNamesInOrder(const HeaderMap& map)
{
    std::vector<std::string> names;
    for (const auto& entry : map)
        names.emplace_back(entry.name);
    return names;
}

std::string HeaderValue(const HeaderMap& map, const char* name)
{
    const std::optional<std::string_view> value = map.Find(name);
    return value ? std::string(*value) : std::string("<none>");
}

void ParseHeaderText(HeaderMap& map, const std::string& text)
{
    ParseHeaderBlock(map, text.data(), text.size());
}

} // namespace

TEST(HeaderMapTest, OrdersNamesByFoldedBytesWithPrefixesFirstAndFindsInAnyCase)
{
    HeaderMap map;
    for (const char* name : {"b", "Accept-Encoding", "_x", "Accept", "A"})
        map.Set(name, "v", true);
    // Unfolded, 'A' (0x41) would sort before '_' (0x5F); folded it is 'a' (0x61).
    EXPECT_EQ(HeaderNamesInOrder(map), (std::vector<std::string>{"_x", "A", "Accept", "Accept-Encoding", "b"}));
    EXPECT_TRUE(map.Find("ACCEPT-encoding"));
    EXPECT_FALSE(map.Find("Accept-Encodin"));
    EXPECT_FALSE(map.Find("Accept-Encodings"));
}

TEST(HeaderMapTest, WordCompareAgreesWithByteByByteFolding)
{
    // Bytes at the edges of A..Z and from 0x80 up, where a word-wide fold could slip.
    const char alphabet[] = {'A', 'Z', 'a', 'z', '@', '[', '`', '{', '-', char(0x80), char(0xC1), char(0xDA), char(0xFF)};
    const auto reference = [](const std::string& a, const std::string& b) {
        const auto fold = [](char c) {
            const unsigned char u = static_cast<unsigned char>(c);
            return u >= 'A' && u <= 'Z' ? u + 32 : u;
        };
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (fold(a[i]) != fold(b[i]))
                return fold(a[i]) < fold(b[i]);
        return a.size() < b.size();
    };
    uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const HeaderNameLess less;
    for (int round = 0; round < 20000; ++round)
    {
        std::string a(next() % 20, 'x');
        for (char& c : a)
            c = alphabet[next() % sizeof alphabet];
        std::string b = a;
        // Mostly a shared prefix with a late difference, as long header names have.
        if (!b.empty() && next() % 4 != 0)
            b.resize(next() % (b.size() + 1));
        for (size_t n = next() % 12; n > 0; --n)
            b.push_back(alphabet[next() % sizeof alphabet]);
        if (!b.empty() && next() % 2 == 0)
            b[next() % b.size()] ^= 0x20;
        ASSERT_EQ(less(a, b), reference(a, b)) << a << " / " << b;
        ASSERT_EQ(less(b, a), reference(b, a)) << b << " / " << a;
    }
}

TEST(HeaderMapTest, SameNameInOtherCaseKeepsFirstSpellingAndReplacesOrExtends)
{
    HeaderMap map;
    EXPECT_EQ(map.Set("x-token", "one", true), 0);
    EXPECT_EQ(map.Set("X-TOKEN", "two", true), 0);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(HeaderNamesInOrder(map)[0], "x-token");
    EXPECT_EQ(HeaderValue(map, "x-token"), "two");
    EXPECT_EQ(map.Set("X-Token", "three", false), 0);
    EXPECT_EQ(HeaderValue(map, "x-token"), "two" + std::string(kHeaderValueSeparator) + "three");
}

TEST(HeaderMapTest, KeepsEveryValueThroughGrowthReuseAndItsOwnTexts)
{
    HeaderMap map;
    std::map<std::string, std::string> expected;
    for (int round = 0; round < 400; ++round)
    {
        const std::string name = "X-Name-" + std::to_string(round % 37);
        const std::string value(size_t(round * 13 % 300), char('a' + round % 26));
        const bool replace = round % 5 != 0;
        map.Set(name, value, replace);
        const bool present = expected.count(name) != 0;
        if (replace || !present)
            expected[name] = value;
        else
            expected[name] += std::string(kHeaderValueSeparator) + value;
    }
    // A value and a name taken from the map itself, while the map grows.
    const std::string firstName((*map.begin()).name);
    map.Set((*map.begin()).name, (*map.begin()).name, false);
    expected[firstName] += std::string(kHeaderValueSeparator) + firstName;
    map.Set("x-copy", (*map.begin()).value, true);
    expected["x-copy"] = expected[firstName];
    ASSERT_EQ(map.size(), expected.size());
    for (const auto& [name, value] : expected)
        EXPECT_EQ(HeaderValue(map, name.c_str()), value) << name;

    HeaderMap copy = map;
    map.Clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(copy.size(), expected.size());
    EXPECT_EQ(HeaderValue(copy, "x-copy"), expected["x-copy"]);
}

TEST(HeaderMapTest, ValidatedHeaderChecksNameThenValueThenForbiddenNames)
{
    struct Case
    {
        std::string name;
        std::string value;
        int32_t expected;
    };
    const Case cases[] = {
        {"", "v", 32},
        {"Bad Name", "v", 32},
        {"Tab\tName", "v", 32},
        {"Bad/Name", "v", 32},
        {"Bad:Name", "v", 32},
        {"Bad{Name", "v", 32},
        {std::string("\x7F", 1), "v", 32},
        {"N\xC3\xA9", "v", 32},
        {"Bad Name", "bad\x01value", 32},
        {"X-Good", "bad\x01value", 33},
        {"Host", "bad\x01value", 33},
        {"Host", "example.org", 34},
        {"Content-Length", "3", 34},
        {"host", "example.org", 0},
        {"X-Good_Name.1~!", "fine value", 0},
    };
    for (const Case& c : cases)
    {
        HeaderMap map;
        EXPECT_EQ(SetValidatedHeader(map, c.name, c.value, true), c.expected) << c.name << " = " << c.value;
        EXPECT_EQ(map.size(), c.expected == 0 ? 1u : 0u) << c.name;
    }
}

TEST(HeaderMapTest, ValueRuleOverQuotesEscapesFoldsAndComments)
{
    struct Case
    {
        std::string value;
        bool comments;
        bool valid;
    };
    const Case cases[] = {
        {"", false, true},
        {"plain text, with = signs", false, true},
        {"a\\b", false, false},
        {"\"a\\\"b\"", false, true},
        {std::string("\"a\\\x01\"", 5), false, true}, // the escaped byte is not checked
        {"line\r\nbreak", false, false},
        {"folded\r\n value", false, true},
        {"folded\r\n\tvalue", false, true},
        {"a\tb", false, false},
        {"lone\nfeed", false, false},
        {"ends\r", false, false},
        {"cr\r\n", false, false},
        {"del\x7F", false, false},
        {"caf\xC3\xA9", false, false},
        {"\"unclosed", false, false},
        {"(a)", false, false},
        {"\"(a)\"", false, true},
        {"a)", false, false},
        {"(a(b))", true, true},
        {"(a", true, false},
        {"a)", true, false},
        {"\"(\"", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidHeaderValue(c.value, c.comments), c.valid) << "'" << c.value << "' comments " << c.comments;
}

TEST(HeaderMapTest, ParsingCombinesRepeatsAndEmptyValueReplaces)
{
    HeaderMap map;
    ParseHeaderText(map, "HTTP/1.1 200 OK\r\nX-Count: 1\r\nx-count: 2\r\n");
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(HeaderValue(map, "X-Count"), "1" + std::string(kHeaderValueSeparator) + "2");
    ParseHeaderText(map, "X-Count:\r\n");
    EXPECT_EQ(HeaderValue(map, "X-Count"), "");
}

TEST(HeaderMapTest, ParsingLinesAsTheHeaderCallbackHandsThem)
{
    struct Case
    {
        std::string text;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n", {}},
        {" \t\r\n\r\n", {}},
        {"\r\n", {}},
        {"Name : v\r\n", {{"Name ", "v"}}},
        {"no colon here\r\nNext: yes\r\n", {{"Next", "yes"}}},
        {"junk\rName: v", {{"Name", "v"}}},
        {"Lead:   \t value  \r\n", {{"Lead", "value  "}}},
        {"A: 1\r\n\r\n\n\rB: 2", {{"A", "1"}, {"B", "2"}}},
        {"Time: 12:30:00\r\n", {{"Time", "12:30:00"}}},
        {"Trailing:", {{"Trailing", ""}}},
    };
    for (const Case& c : cases)
    {
        HeaderMap map;
        ParseHeaderText(map, c.text);
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& entry : map)
            entries.emplace_back(entry.name, entry.value);
        EXPECT_EQ(entries, c.entries) << c.text;
    }
}

TEST(HeaderMapTest, RequestAddsContentTypeWhileCreatedAndAlwaysTheIdentification)
{
    {
        HeaderMap map;
        map.Set(kIdentificationHeaderName, "script", true);
        AddOwnRequestHeaders(map, true, "", true);
        EXPECT_EQ(HeaderValue(map, "content-type"), std::string(kBinaryMediaType));
        EXPECT_EQ(HeaderValue(map, std::string(kIdentificationHeaderName).c_str()),
                  std::string(kIdentificationHeaderValue));
        EXPECT_EQ(kIdentificationHeaderName.size(), 15u);
        EXPECT_EQ(kIdentificationHeaderValue.size(), 7u);
    }
    {
        HeaderMap map;
        AddOwnRequestHeaders(map, true, "text/plain", true);
        EXPECT_EQ(HeaderValue(map, "Content-Type"), "text/plain");
    }
    {
        HeaderMap map;
        map.Set("content-type", "image/png", true);
        AddOwnRequestHeaders(map, true, "text/plain", true);
        EXPECT_EQ(HeaderValue(map, "Content-Type"), "image/png");
    }
    {
        HeaderMap map;
        AddOwnRequestHeaders(map, true, "text/plain", false);
        AddOwnRequestHeaders(map, false, "text/plain", true);
        AddOwnRequestHeaders(map, true, "bad\ntype", true);
        EXPECT_FALSE(map.Find("Content-Type"));
        EXPECT_EQ(map.size(), 1u);
    }
}
