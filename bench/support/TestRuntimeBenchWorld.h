#pragma once

// The object system and a data folder of the program's own for a benchmark
// over the test script runtime: every type registered with its messages, the
// file system rooted at the folder (with its script assembly folder), and the
// folder removed when the program ends. Called once per program, before the
// runtime is made.

#include "app/ShellServices.h"
#include "files/FileSystem.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

inline std::filesystem::path PrepareTestRuntimeBenchWorld(const char* name)
{
    static std::filesystem::path s_Data;
    s_Data = std::filesystem::temp_directory_path() /
             (std::string("gannet-bench-") + name + "-" + std::to_string(::getpid()));
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(s_Data, ignored);
    });
    std::filesystem::create_directories(s_Data / kScriptAssemblyFolderName);
    InitObjectSystem();
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    InitManagerSlotTypes();
    GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
    GetTypeRegistry()->CallInitHooks();
    GetTypeRegistry()->CallPostInitHooks();
    GetMessageRegistry().BuildHandlerBits();
    OverrideDataFolderForTesting(String(s_Data.c_str()));
    if (!HasFileSystem())
        CreateFileSystem();
    GetFileSystem()->SetCurrentDirectory(s_Data.c_str());
    return s_Data;
}
