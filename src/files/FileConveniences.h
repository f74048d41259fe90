#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "files/FileSystemHandler.h"

#include <cstdint>
#include <functional>
#include <set>

// Everyday path and file operations over the virtual file system. Each maps
// its path through the file system's resolution first and lets the handler
// that owns the result do the work. None throws; failures are false or empty.

bool PathExists(const char* path);
// True when the path is a folder already; false for a file. A failed create is
// logged with the resolved path, the current directory and the application folder.
bool CreateDirectory(const char* path);
// Whether the existing path is a folder; otherwise creates it (with its parents
// when recursive).
bool CreateDirectoryAt(const char* path, bool recursive);
bool CreateDirectoryRecursive(const char* path);
// prefix + a new 32-digit identifier, created as a folder; tries attempts
// names and gives the empty string when none could be made.
String CreateUniqueDirectory(const char* prefix, int attempts);
// True when the path is a file (or a new empty file could be made).
bool EnsureFile(const char* path);
bool DeleteIfExists(const char* path, bool recursive);
uint64_t GetFileSize(const char* path);
// Whether a registered handler, or else the native handler, claims the path as
// one of its own absolute paths.
bool IsMountedPath(const char* path);
// Whether something holds the path open; the cache-folder code leaves such paths alone.
bool QueryPath(const char* path);
String GetExecutablePath();
// The folder the data-folder search joins its candidate names to.
String GetApplicationFolder();

String GetCurrentDirectory();
// A path longer than the current-directory buffer would name another folder:
// it is refused (false) and the value stays as it was.
bool SetCurrentDirectory(const char* path);
void ResetCurrentDirectory();

// Modes of ListDirectory: which part of each listed path is kept.
constexpr int kListRelativeToCurrentDirectory = 0;
constexpr int kListRelativeToBasePath = 1;
constexpr int kListFullPaths = 2;
using SortedStringSet = std::set<String, std::less<String>, StandardAllocator<String, MemoryCategory::String>>;
// Inserts the listed paths into names (sorted, duplicates ignored); false when
// the folder could not be listed (what was listed until then is kept).
bool ListDirectory(const char* path, bool recursive, SortedStringSet& names, int mode, const char* basePath);
bool ListDirectory(const char* path, SortedStringSet& names, int mode, const char* basePath);
// The rows of the folder in the order its handler yields them (not sorted);
// filter bits drop rows as in FileSystem::Enumerate (10 keeps folders only).
// False when the folder could not be listed.
bool ListFolder(const char* path, FileListing& rows, bool recursive, uint32_t filter);

// The whole file as text. A file too large for a string is refused. A failed
// open leaves text unchanged; a failed or short read empties it.
bool ReadFileToString(String& text, const char* path);
// Creates or empties the file and writes the bytes; true only when all were
// written. On failure, failure (when given) says which step failed and why.
bool WriteBytesToFile(const void* data, uint64_t size, const char* path, String* failure = nullptr);
// True only when all size bytes at the position were read.
bool ReadFileAt(const char* path, void* buffer, uint64_t position, uint64_t size);
