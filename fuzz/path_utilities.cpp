// The path utilities over texts from the input: three zero-separated texts, the
// first read as a path and the others as a second path and a prefix.
#include "FuzzSupport.h"

#include "core/text/PathUtilities.h"

#include <cstring>

// Runs the path functions on three texts and checks what must hold for any input: parts are no
// longer than the path, returned pointers stay inside its text, and split pieces are not empty.
// Calls cast to void have no checked result; they are there to show crashes or bad memory access.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    FuzzInput input(data, size);
    const String path = input.Text().c_str();
    const String other = input.Text().c_str();
    const String prefix = input.Text().c_str();

    (void)JoinPath(path, other);
    (void)JoinPathBackslash(path, other);
    (void)JoinWithSeparator(path, other);
    // The replacement is only called on a path that really starts with the prefix; an empty prefix
    // passes too.
    if (path.size() >= prefix.size() && std::strncmp(path.c_str(), prefix.c_str(), prefix.size()) == 0)
        (void)ReplacePathPrefix(path, prefix, other);
    const String directory = DirectoryOfPath(path);
    // The root is excepted because it can be longer than an empty path.
    FUZZ_CHECK(directory.size() <= path.size() || directory == kRootPath);
    (void)DirectoryOfPathAnySeparator(path);
    const String last = PathLastComponent(path);
    FUZZ_CHECK(last.size() <= path.size());
    (void)PathAfterFirstSlash(path);
    const String extension = PathExtension(path);
    const String without = PathWithoutExtension(path);
    FUZZ_CHECK(extension.size() <= path.size() && without.size() <= path.size());
    (void)PathBaseName(path);
    (void)StripSingleLeadingSlash(path);

    String backslashed = path;
    SlashesToBackslashes(backslashed);
    FUZZ_CHECK(backslashed.size() == path.size());
    // A separate copy, since the conversion writes in place.
    std::string text(path.c_str());
    BackslashesToSlashes(text.data());

    const size_t length = std::strlen(path.c_str());
    const char* after = PathAfterLastSlash(path.c_str(), length);
    // The end is allowed: it points at the terminating zero.
    FUZZ_CHECK(after >= path.c_str() && after <= path.c_str() + length);
    for (bool atStart : {true, false})
    {
        const char* skipped = SkipPathPrefix(path.c_str(), prefix.c_str(), std::strlen(prefix.c_str()), atStart);
        FUZZ_CHECK(skipped >= path.c_str() && skipped <= path.c_str() + length);
    }
    for (char separator : {'/', '\\', '.'})
    {
        const StringArray pieces = SplitRange(path.c_str(), length, separator);
        for (const String& piece : pieces)
            FUZZ_CHECK(!piece.empty());
    }
    return 0;
}
