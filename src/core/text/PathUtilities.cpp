/*
 * Joins, cuts and rewrites paths purely as text, keeping no state between calls. The two
 * seam-aware joins share one helper, and the two directory functions share one backward scan that
 * differs only in which characters count as separators. The base name is found by taking the last
 * component first and then dropping its extension. Most results are new strings, while the pointer
 * functions answer a position inside the caller's own text.
 */
#include "core/text/PathUtilities.h"

#include <cstring>
#include <string_view>

static String JoinWith(const String& a, const String& b, char separator)
{
    if (b.empty())
        return a;
    if (a.empty())
        return b;
    const bool aHas = a.back() == separator;
    const bool bHas = b.front() == separator;
    String result;
    result.reserve(a.size() + b.size() + 1);
    result.append(a);
    // Both sides bring a separator, so the one from b is skipped: "a/" and "/b" give "a/b".
    if (aHas && bHas)
        result.append(b.data() + 1, b.size() - 1);
    else
    {
        if (!aHas && !bHas)
            result.push_back(separator);
        result.append(b);
    }
    return result;
}

String JoinPath(const String& a, const String& b)
{
    return JoinWith(a, b, '/');
}

String JoinPathBackslash(const String& a, const String& b)
{
    return JoinWith(a, b, '\\');
}

String JoinWithSeparator(const String& a, const String& b)
{
    if (b.empty())
        return a;
    String result(a);
    result.push_back(kJoinSeparator);
    return static_cast<String&&>(result.append(b));
}

static String WithSlashes(const String& text)
{
    String result(text);
    ReplaceBackslashes(result);
    return result;
}

String ReplacePathPrefix(const String& path, const String& oldPrefix, const String& newPrefix)
{
    // The prefix is cut by length alone and never compared, so the caller must already know that
    // path begins with it. With "a\b\c", "a\b" and "x" the rest is "/c" and the result "x/c".
    const String rest = WithSlashes(path).substr(oldPrefix.size());
    return JoinPath(WithSlashes(newPrefix), rest);
}

static String DirectoryOf(const String& path, bool anySeparator)
{
    // Three backward steps: "/a/b//" loses its trailing separators, then "b", then the separator
    // before it, which leaves "/a".
    auto isSeparator = [anySeparator](char c) { return c == '/' || (anySeparator && c == '\\'); };
    const char* chars = path.data();
    size_t end = path.size();
    // Past trailing separators, then past the last component.
    while (end && isSeparator(chars[end - 1]))
        --end;
    // A path of nothing but separators has no component to remove and gives empty text, not the
    // root.
    if (!end)
        return String();
    while (end && !isSeparator(chars[end - 1]))
        --end;
    if (!end)
        return String();
    // Past the separators before it; none left means the root.
    while (end && isSeparator(chars[end - 1]))
        --end;
    if (!end)
        return String(kRootPath);
    return String(chars, end);
}

String DirectoryOfPath(const String& path)
{
    return DirectoryOf(path, false);
}

String DirectoryOfPathAnySeparator(const String& path)
{
    return DirectoryOf(path, true);
}

String PathLastComponent(const String& path)
{
    const size_t slash = path.rfind('/');
    return slash == String::npos ? path : path.substr(slash + 1);
}

String PathAfterFirstSlash(const String& path)
{
    const size_t slash = path.find('/');
    return slash == String::npos ? String() : path.substr(slash + 1);
}

String PathExtension(const String& path)
{
    // Whichever of '.' and '/' comes last decides. In "a.b/c" it is the slash, so the dot belongs
    // to a folder and there is no extension.
    const size_t mark = path.find_last_of("./");
    if (mark == String::npos || path[mark] == '/')
        return String();
    return path.substr(mark + 1);
}

String PathWithoutExtension(const String& path)
{
    const size_t mark = path.find_last_of("./");
    if (mark == String::npos || path[mark] == '/')
        return path;
    return path.substr(0, mark);
}

String PathBaseName(const String& path)
{
    return PathWithoutExtension(PathLastComponent(path));
}

String StripSingleLeadingSlash(const String& path)
{
    if (path.size() > 1 && path[0] == '/' && path[1] != '/')
        return path.substr(1);
    return path;
}

void SlashesToBackslashes(String& path)
{
    for (char& c : path)
    {
        if (c == '/')
            c = '\\';
    }
}

void BackslashesToSlashes(char* text)
{
    for (; *text; ++text)
    {
        if (*text == '\\')
            *text = '/';
    }
}

const char* PathAfterLastSlash(const char* text, size_t length)
{
    // i stays one past the character examined, so the unsigned index never drops below zero.
    for (size_t i = length; i > 0; --i)
    {
        if (text[i - 1] == '/')
            return text + i;
    }
    return text;
}

const char* SkipPathPrefix(const char* text, const char* prefix, size_t prefixLength, bool atStart)
{
    const char* after;
    if (atStart)
    {
        // strncmp stops at a NUL, so a text shorter than the prefix is a mismatch and is not read
        // past its end.
        if (std::strncmp(text, prefix, prefixLength) != 0)
            return text;
        after = text + prefixLength;
    }
    else
    {
        const std::string_view haystack(text);
        const size_t found = haystack.find(std::string_view(prefix, prefixLength));
        if (found == std::string_view::npos)
            return text;
        after = text + found + prefixLength;
    }
    while (*after == '/' || *after == '\\')
        ++after;
    return after;
}

StringArray SplitRange(const char* first, size_t length, char separator)
{
    StringArray pieces;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i)
    {
        // The extra round at i == length closes the last piece without reading first[length], so
        // the range needs no terminator.
        if (i == length || first[i] == separator)
        {
            if (i > start)
                pieces.emplace_back(first + start, i - start);
            start = i + 1;
        }
    }
    return pieces;
}

String ToSinglePathComponent(const String& text)
{
    String name(text.c_str());
    for (char& c : name)
    {
        if (c == '/' || c == '\\')
            c = '_';
    }
    // Starting from true makes an empty name count as only dots. One other character clears the
    // flag, so "..a" is kept.
    bool onlyDots = true;
    for (char c : name)
        onlyDots = onlyDots && c == '.';
    if (onlyDots)
        return String();
    return name;
}
