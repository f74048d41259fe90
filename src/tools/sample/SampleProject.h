#pragma once

#include "tools/sample/SampleScene.h"

#include <string>

// The sample project: a data folder that the player starts on and runs, with the
// built-in resources file, the global settings, the preload list, the data subfolder, a first scene (one
// entity "Root" with its transform), the sample scene and the script runtime. The variants leave
// out or spoil one required piece, for the start-up's fatal paths.
enum class SampleVariant
{
    Complete,
    NoPreloadList,
    // The global settings without their script load-method table.
    NoScriptLoadMethodTable,
    // A file in place of the script runtime library that cannot be loaded.
    BrokenScriptRuntime,
};

// The object system must be up with every class registered. Writes into
// dataFolder (made when missing), copying the runtime library from
// runtimeLibrary. With an engine assembly, that is copied into the assemblies
// folder and the global settings get a script manager that loads it. With a
// scripts assembly as well, that is copied beside it and loaded too, the
// first scene's entity carries the script that opens the sample scene, and
// that scene's cubes the script that turns them and ends the run. The sample
// scene is written as scene asks. False with the reason in error.
bool WriteSampleProject(const std::string& dataFolder, const std::string& runtimeLibrary, SampleVariant variant,
                        std::string& error, const std::string& engineAssembly = std::string(),
                        const std::string& scriptsAssembly = std::string(),
                        const SampleSceneOptions& scene = SampleSceneOptions());

// The data folder the player finds first for an executable: its path without
// the extension plus the data-folder suffix.
std::string SampleDataFolderFor(const std::string& executable);
// The classes of the modules the sample writes (both particle families,
// animation, the physics settings, navigation, the terrain, the sound manager and
// components, the culling scene's render data), registered in a registry made after the module initialisers
// ran: those run once per process. Call before the classes are numbered.
void RegisterSampleModuleClasses();

// The first scene's name in the build list, and the file it is stored in.
constexpr const char* kSampleSceneName = "Main";
// The second scene's file (see SampleScene.h).
constexpr const char* kSampleSecondSceneFile = "level1";
// The sample's scripts: their assembly's file name in the assemblies folder,
// and the class on the first scene's entity, which opens the second scene
// after the first frame.
constexpr const char* kSampleScriptsAssemblyName = "SampleScripts.dll";
constexpr const char* kSampleScriptNamespace = "Sample";
constexpr const char* kSampleScriptClassName = "OpenSampleScene";
