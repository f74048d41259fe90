/*
 * Checks the path helpers with tables of inputs and expected results. Functions that map one
 * string to another go through a shared table runner, while joins, in-place rewrites, pointer
 * scans and splitting have checks of their own. The tables fix how repeated, trailing and missing
 * separators are treated, and which functions accept a backslash as a separator.
 */
#include "core/text/PathUtilities.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Lets GoogleTest show a String as quoted text when an assertion fails, so empty results and stray
// blanks are visible.
void PrintTo(const String& s, std::ostream* out)
{
    *out << '"' << std::string_view(s) << '"';
}

namespace
{

struct Case
{
    const char* input;
    const char* expected;
};

// Runs one operation over a table and puts the call, with its input, into the failure message,
// since the line number is the same for each case.
void ExpectAll(const char* name, const std::function<String(const String&)>& operation,
               std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(operation(String(c.input)), c.expected) << name << "(\"" << c.input << "\")";
}

TEST(PathUtilities, JoinPathPutsExactlyOneSeparatorAtTheSeam)
{
    // Each joiner recognises just its own separator at the seam: \"a/\" and \"/b\" give \"a/b\"
    // with slashes, but the backslash version keeps both slashes and adds a backslash between
    // them.
    struct JoinCase
    {
        const char* a;
        const char* b;
        const char* slash;
        const char* backslash;
    } cases[] = {
        {"a/", "/b", "a/b", "a/\\/b"},  {"a", "b", "a/b", "a\\b"}, {"a/", "b", "a/b", "a/\\b"},
        {"a", "/b", "a/b", "a\\/b"},  {"", "b", "b", "b"},       {"a", "", "a", "a"},
        {"", "", "", ""},             {"a\\", "\\b", "a\\/\\b", "a\\b"},
    };
    for (const JoinCase& c : cases)
    {
        EXPECT_EQ(JoinPath(c.a, c.b), c.slash) << c.a << " + " << c.b;
        EXPECT_EQ(JoinPathBackslash(c.a, c.b), c.backslash) << c.a << " + " << c.b;
    }
    // Unlike JoinPath, this one inserts its separator without looking at the seam, though an empty
    // part still adds none.
    EXPECT_EQ(JoinWithSeparator("a/", "/b"), "a///b");
    EXPECT_EQ(JoinWithSeparator("a", ""), "a");
    EXPECT_EQ(ReplacePathPrefix("C:\\data\\x\\y", "C:\\data", "mnt/"), "mnt/x/y");
    EXPECT_EQ(ReplacePathPrefix("old/x", "old", "new"), "new/x");
}

TEST(PathUtilities, DirectoryOfPathDropsTheLastComponent)
{
    // Trailing slashes go first, then the last component, then the slashes before it: \"a//b//\"
    // becomes \"a//b\", then \"a\". A component directly under the root yields kRootPath, while
    // slashes alone yield an empty string.
    ExpectAll("DirectoryOfPath", DirectoryOfPath,
              {{"a/b/c/", "a/b"}, {"a/b", "a"}, {"abc", ""}, {"/abc", kRootPath}, {"///", ""}, {"", ""},
               {"a//b//", "a"}, {"//abc//", kRootPath}, {"a\\b", ""}});
    ExpectAll("DirectoryOfPathAnySeparator", DirectoryOfPathAnySeparator,
              {{"a\\b\\c\\", "a\\b"}, {"a/b\\c", "a/b"}, {"\\abc", kRootPath}, {"\\/\\", ""}});
}

TEST(PathUtilities, ComponentsAndExtensions)
{
    ExpectAll("PathLastComponent", PathLastComponent, {{"a/b/c", "c"}, {"abc", "abc"}, {"a/", ""}});
    ExpectAll("PathAfterFirstSlash", PathAfterFirstSlash, {{"a/b/c", "b/c"}, {"abc", ""}, {"/x", "x"}});
    // The dot counts only in the last component, so \"dir.x/file\" has no extension.
    ExpectAll("PathExtension", PathExtension,
              {{"dir.x/file", ""}, {"file.tar.gz", "gz"}, {"file", ""}, {"file.", ""}, {"a/.x", "x"}});
    ExpectAll("PathWithoutExtension", PathWithoutExtension,
              {{"dir.x/file", "dir.x/file"}, {"a/b.c", "a/b"}, {"a.b.c", "a.b"}, {"abc", "abc"}});
    ExpectAll("PathBaseName", PathBaseName,
              {{"a/b/c.d.e", "c.d"}, {"a/b/", ""}, {".x", ""}, {"abc", "abc"}});
    // A slash is removed only when something other than a slash follows it, which keeps \"/\" and
    // \"//x\" whole.
    ExpectAll("StripSingleLeadingSlash", StripSingleLeadingSlash,
              {{"/", "/"}, {"//x", "//x"}, {"/a", "a"}, {"a", "a"}, {"", ""}});
}

TEST(PathUtilities, SeparatorRewritesInPlace)
{
    String path("a/b/c");
    SlashesToBackslashes(path);
    EXPECT_EQ(path, "a\\b\\c");
    char text[] = "x\\y\\z";
    BackslashesToSlashes(text);
    EXPECT_STREQ(text, "x/y/z");
}

TEST(PathUtilities, PointerScansStayInsideTheirText)
{
    const char* text = "a/b/c/d";
    EXPECT_EQ(PathAfterLastSlash(text, 7), text + 6);
    // The length bounds the scan: the first 5 characters are \"a/b/c\", so the slash at index 5 is
    // not seen.
    EXPECT_EQ(PathAfterLastSlash(text, 5), text + 4);
    EXPECT_EQ(PathAfterLastSlash(text, 1), text);

    const char* data = "data//x";
    // On a match the separators after the prefix are skipped as well, 4 + 2 = 6 here. With no
    // match the original pointer comes back.
    EXPECT_EQ(SkipPathPrefix(data, "data", 4, true), data + 6);
    // The prefix need not end at a component boundary.
    EXPECT_EQ(SkipPathPrefix(data, "dat", 3, true), data + 3);
    EXPECT_EQ(SkipPathPrefix(data, "x", 1, true), data);
    EXPECT_EQ(SkipPathPrefix(data, "data-longer", 11, true), data);
    const char* nested = "root/data\\/file";
    // With false as the last argument the prefix may occur later in the text: 5 for \"root/\", 4
    // for \"data\" and 2 separators make 11.
    EXPECT_EQ(SkipPathPrefix(nested, "data", 4, false), nested + 11);
    EXPECT_EQ(SkipPathPrefix(nested, "none", 4, false), nested);
}

TEST(PathUtilities, SplitRangeDropsEmptyPieces)
{
    const char* text = "//a//bc/d/";
    const StringArray pieces = SplitRange(text, std::strlen(text), '/');
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], "a");
    EXPECT_EQ(pieces[1], "bc");
    EXPECT_EQ(pieces[2], "d");
    EXPECT_TRUE(SplitRange(text, 2, '/').empty());
    EXPECT_EQ(SplitRange("a/b/c", 3, '/').size(), 2u);
}

} // namespace
