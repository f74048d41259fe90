#pragma once

// The script runtime over Mono for a benchmark program: a data folder of the
// program's own under the temporary folder (removed when the program ends)
// with the assemblies and the runtime library copied in, and the runtime
// loaded from it.

#include "app/ShellServices.h"
#include "core/containers/StringArray.h"
#include "script/bridge/ScriptRuntimeLoader.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>

// The scripts folder the assemblies were copied to (each under its file's
// name), or an empty path when the runtime could not be started.
inline std::filesystem::path StartBenchScriptRuntime(const char* name, const char* runtimeLibrary,
                                                     std::initializer_list<const char*> assemblies)
{
    namespace fs = std::filesystem;
    const fs::path data = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    const fs::path scripts = data / kScriptAssemblyFolderName;
    const fs::path folder = data / kDefaultScriptRuntimeFolder;
    const fs::path library = data / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeLibrarySuffix);
    static fs::path s_Data;
    s_Data = data;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(s_Data, ignored);
    });
    fs::create_directories(scripts);
    fs::create_directories(library);
    fs::create_directories(data / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeConfigSuffix));
    for (const char* assembly : assemblies)
        fs::copy_file(assembly, scripts / fs::path(assembly).filename(), fs::copy_options::overwrite_existing);
    fs::copy_file(runtimeLibrary, library / kScriptRuntimeLibraryName, fs::copy_options::overwrite_existing);
    StringArray folders;
    folders.push_back(String(scripts.c_str()));
    folders.push_back(String(folder.c_str()));
    if (!LoadScriptRuntime(folders, String((folder / "etc").c_str()),
                           String((library / kScriptRuntimeLibraryName).c_str())))
        return fs::path();
    return scripts;
}
