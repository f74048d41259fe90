// The source location read out of a managed stack trace: the input is the
// trace (the paths come from a project's debug information), the file
// system's current folder the first zero-terminated text of it.
#include "FuzzSupport.h"

#include "files/FileSystem.h"
#include "object/managed/ScriptMemberLookup.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (!HasFileSystem())
        CreateFileSystem();
    FuzzInput input(data, size);
    const std::string current = input.Text();
    GetFileSystem()->SetCurrentDirectory(current.empty() ? "/project" : current.c_str());
    const std::string trace = input.Text();
    int32_t line = -7;
    String file("un\\touched");
    const bool replaced = FindScriptSourceLocation(trace.c_str(), line, file);
    if (file == String("un\\touched"))
    {
        // Nothing was read: no location at all.
        FUZZ_CHECK(!replaced && line == -7);
    }
    else
    {
        FUZZ_CHECK(file.size() <= trace.size());
        FUZZ_CHECK(std::strchr(file.c_str(), '\\') == nullptr);
    }
    return 0;
}
