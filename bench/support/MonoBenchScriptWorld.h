#pragma once

// A benchmark's or fuzz target's script world over Mono: the runtime started
// from a data folder of the program's own (MonoBenchRuntime.h), every script
// binding registered, the file system and the object system up with their
// types, messages and class order, and a script manager that has loaded the
// engine assembly and the scripts assembly the program names.

#include "app/ShellServices.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "bindings/RegisterAllScriptBindings.h"
#include "object/managed/ClassOrderTable.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptManager.h"
#include "object/types/TypeRegistry.h"

#include "support/MonoBenchRuntime.h"

#include <initializer_list>

// The script manager with its assemblies loaded, or null when the runtime did
// not start or the assemblies did not load. The manager loads the scripts'
// assembly by its file name (the project's usual one unless given).
inline ScriptManager* StartBenchScriptWorld(const char* name, const char* runtimeLibrary,
                                            std::initializer_list<const char*> assemblies,
                                            const char* scriptsAssemblyName = kScriptsAssemblyName)
{
    const std::filesystem::path scripts = StartBenchScriptRuntime(name, runtimeLibrary, assemblies);
    if (scripts.empty())
        return nullptr;
    RegisterAllScriptBindings();
    // The script manager opens the assemblies from the data folder.
    const std::filesystem::path data = scripts.parent_path();
    OverrideDataFolderForTesting(String(data.c_str()));
    if (!HasFileSystem())
        CreateFileSystem();
    GetFileSystem()->SetCurrentDirectory(data.c_str());
    CreateFileReadService();
    InitObjectSystem();
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    InitManagerSlotTypes();
    static MessageDescriptorList messages;
    GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), messages);
    GetTypeRegistry()->CallInitHooks();
    GetTypeRegistry()->CallPostInitHooks();
    GetMessageRegistry().BuildHandlerBits();
    CreateClassOrderTable(GetTypeRegistry()->GetClassCount());

    auto* manager = static_cast<ScriptManager*>(
        CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    manager->AssemblyNames().push_back(String(kEngineAssemblyFileName));
    manager->AssemblyNames().push_back(String());
    manager->AssemblyNames().push_back(String(scriptsAssemblyName));
    return manager->ReloadAssemblies() == 0 ? manager : nullptr;
}
