/*
 * Drives the loader through a failed load from an empty folder and a full load and unload of a
 * real library. The second test reads the library's own state through its exported functions, so
 * it sees what actually arrived there. The loader's state is process-wide, which is why that test
 * unloads again.
 */
#include "script/bridge/ScriptRuntimeLoader.h"
#include "platform/windows/NativeLibrary.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Copies the symbol's bits into a function pointer instead of casting between object and function
// pointers. The result is null if the library or the export is missing, so callers must name an
// existing export.
template <class F> F Export(const char* name)
{
    String error;
    void* library = LoadNativeLibrary(GANNET_SCRIPT_RUNTIME_LIBRARY, error);
    void* symbol = library ? GetNativeLibraryExport(library, name) : nullptr;
    F function = nullptr;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

TEST(ScriptRuntimeLoader, AMissingLibraryFailsWithTheSystemsReason)
{
    TempDir dir;
    LogCapture log;
    StringArray paths;
    EXPECT_FALSE(LoadScriptRuntime(paths, String(dir.Path().string().c_str()), String(), nullptr, 0));
    EXPECT_FALSE(IsScriptRuntimeLoaded());
    const std::string reason = GetScriptRuntimeLoadError();
    EXPECT_NE(reason.find(kScriptRuntimeLibraryName), std::string::npos) << reason;
    EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
    // A failed load writes a single record; the assert guards the indexing.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kScriptRuntimeLoadLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
}

TEST(ScriptRuntimeLoader, TheRuntimeStartsWithItsPathsAndStops)
{
    // The loader takes the library's folder, not its full path, so the file name is cut off.
    const fs::path folder = fs::path(GANNET_SCRIPT_RUNTIME_LIBRARY).parent_path();
    StringArray paths;
    paths.push_back(String("/data/Scripts"));
    paths.push_back(String("/data/Runtime"));
    ASSERT_TRUE(LoadScriptRuntime(paths, String(folder.string().c_str()), String("/data/Runtime/etc"), "/tmp/x.log", 0))
        << GetScriptRuntimeLoadError();
    EXPECT_TRUE(IsScriptRuntimeLoaded());
    EXPECT_NE(GetScriptRuntimeApi(), nullptr);
    EXPECT_STREQ(GetScriptRuntimeLoadError(), "");
    EXPECT_EQ(Export<int (*)()>("gannet_script_runtime_started")(), 1);
    EXPECT_EQ(Export<int (*)()>("gannet_script_runtime_search_path_count")(), 2);
    EXPECT_STREQ(Export<const char* (*)()>("gannet_script_runtime_first_search_path")(), "/data/Scripts");
    EXPECT_STREQ(Export<const char* (*)()>("gannet_script_runtime_log_path")(), "/tmp/x.log");
    UnloadScriptRuntime();
    EXPECT_FALSE(IsScriptRuntimeLoaded());
    EXPECT_EQ(Export<int (*)()>("gannet_script_runtime_started")(), 0);
}

} // namespace
