#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"

#include <cstddef>

// Paths are text with '/' between components; '\' only appears where text comes
// from or goes to the platform. Nothing here touches the file system or resolves
// "." and "..".

// What DirectoryOfPath gives for a path directly under the root.
constexpr const char* kRootPath = "/";
// What JoinWithSeparator puts between its two texts.
constexpr char kJoinSeparator = '/';

// a and b with exactly one '/' at the seam; an empty side gives the other.
String JoinPath(const String& a, const String& b);
// One folder or file name out of outside data: separators become '_', the
// text ends at a NUL, and "." or ".." (or only dots) give an empty name.
String ToSinglePathComponent(const String& text);
String JoinPathBackslash(const String& a, const String& b);
// a when b is empty, else a, kJoinSeparator, b without looking at either side.
String JoinWithSeparator(const String& a, const String& b);
// path (which begins with oldPrefix) with that prefix exchanged for newPrefix;
// all three are read with '\' as '/'.
String ReplacePathPrefix(const String& path, const String& oldPrefix, const String& newPrefix);

// Trailing separators ignored, the last component and the separators before it
// removed; kRootPath for a path directly under the root, empty when there is no
// directory part.
String DirectoryOfPath(const String& path);
String DirectoryOfPathAnySeparator(const String& path);

String PathLastComponent(const String& path);
String PathAfterFirstSlash(const String& path);
// The text after the last '.' of the last component, else empty.
String PathExtension(const String& path);
String PathWithoutExtension(const String& path);
String PathBaseName(const String& path);
// "/a" gives "a"; "/" and "//x" stay as they are.
String StripSingleLeadingSlash(const String& path);

void SlashesToBackslashes(String& path);
void BackslashesToSlashes(char* text);

// Just after the last '/' among the first length characters, or text itself.
const char* PathAfterLastSlash(const char* text, size_t length);
// Just after the prefix (at the start, or its first occurrence anywhere) and the
// '/' and '\' that follow it; text itself when the prefix is not there.
const char* SkipPathPrefix(const char* text, const char* prefix, size_t prefixLength, bool atStart);

// The pieces between separators; empty pieces are left out.
StringArray SplitRange(const char* first, size_t length, char separator);
