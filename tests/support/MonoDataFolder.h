#pragma once

// A player data folder laid out the way the player looks for Mono: the engine
// assembly and one scripts assembly in the scripts folder, the runtime library
// and its configuration folder beside them. Test programs that include it are
// given GANNET_ENGINE_ASSEMBLY and GANNET_MONO_SCRIPT_RUNTIME_LIBRARY.

#include "app/ShellServices.h"
#include "core/containers/StringArray.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptRuntimeLoader.h"

#include <filesystem>
#include <string>

// Lays the folder out under `root` (`scriptsAssembly` copied in as
// `scriptsName`) and loads the runtime from it; the data folder, or an empty
// path when the runtime did not load.
inline std::filesystem::path LoadMonoFromDataFolder(const std::filesystem::path& root,
                                                    const char* scriptsAssembly, const char* scriptsName)
{
    namespace fs = std::filesystem;
    const fs::path data = root / "player_Data";
    const fs::path scripts = data / kScriptAssemblyFolderName;
    const fs::path runtime = data / kDefaultScriptRuntimeFolder;
    const fs::path library = data / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeLibrarySuffix);
    fs::create_directories(scripts);
    fs::create_directories(library);
    fs::create_directories(data / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeConfigSuffix));
    fs::copy_file(GANNET_ENGINE_ASSEMBLY, scripts / kEngineAssemblyFileName);
    fs::copy_file(scriptsAssembly, scripts / scriptsName);
    fs::copy_file(GANNET_MONO_SCRIPT_RUNTIME_LIBRARY, library / kScriptRuntimeLibraryName);
    StringArray folders;
    folders.push_back(String(scripts.c_str()));
    folders.push_back(String(runtime.c_str()));
    if (!LoadScriptRuntime(folders, String((runtime / "etc").c_str()),
                           String((library / kScriptRuntimeLibraryName).c_str())))
        return {};
    return data;
}
