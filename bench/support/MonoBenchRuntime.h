#pragma once

// The script runtime over Mono for a benchmark program: a data folder of the
// program's own under the temporary folder (removed when the program ends)
// with the assemblies and the runtime library copied in, and the runtime
// loaded from it.

#include "app/ShellServices.h"
#include "core/containers/StringArray.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptRuntimeLoader.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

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

// The image of the assembly at `path`, loaded into the started runtime from
// its bytes; null when it would not open or load.
inline ScriptImage* LoadBenchAssembly(const std::filesystem::path& path)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int32_t status = -1;
    ScriptImage* image = api.OpenImageFromMemory(bytes.data(), uint32_t(bytes.size()), 1, &status, 0, path.c_str());
    if (!image || status != 0)
        return nullptr;
    ScriptAssembly* assembly = api.LoadAssemblyFromImage(image, path.c_str(), &status, 0);
    api.ReleaseImage(image);
    return assembly && status == 0 ? api.GetAssemblyImage(assembly) : nullptr;
}

// A benchmark program's record of its started runtime and world, made on the
// first call and kept until the process ends, as the runtime is: torn down by
// the exit-time destructors, the world would free into a heap already gone
// while the runtime still runs. `fill` (record, scripts folder) runs once,
// after the runtime started.
template <class Record, class Fill>
Record& StartedBenchRecord(const char* name, const char* runtimeLibrary, std::initializer_list<const char*> assemblies,
                           Fill&& fill)
{
    static Record& record = *new Record;
    static bool tried = false;
    if (tried)
        return record;
    tried = true;
    const std::filesystem::path scripts = StartBenchScriptRuntime(name, runtimeLibrary, assemblies);
    if (!scripts.empty())
        fill(record, scripts);
    return record;
}

// The runtime started with the engine assembly and one assembly of scripts
// (loaded in that order); the scripts' image, or null when any step failed.
inline ScriptImage* StartBenchScripts(const char* name, const char* runtimeLibrary, const char* engineAssembly,
                                      const char* scriptsAssembly)
{
    const std::filesystem::path scripts = StartBenchScriptRuntime(name, runtimeLibrary, {engineAssembly, scriptsAssembly});
    if (scripts.empty() || !LoadBenchAssembly(scripts / std::filesystem::path(engineAssembly).filename()))
        return nullptr;
    return LoadBenchAssembly(scripts / std::filesystem::path(scriptsAssembly).filename());
}

// One run of a static managed loop: its boxed result unboxed, 0 when it
// raised or answered nothing.
template <class T> T InvokeBenchLoop(ScriptMethod* method, void** arguments)
{
    ScriptObject* exception = nullptr;
    ScriptObject* boxed = GetScriptRuntimeApi().InvokeMethod(method, nullptr, arguments, &exception);
    T result{};
    if (boxed && !exception)
        std::memcpy(&result, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof result);
    return result;
}
