#include "tools/sample/SampleProject.h"

#include "animation/animator/Animator.h"
#include "animation/clips/ClipAsset.h"
#include "animation/clips/ClipAssetBase.h"
#include "animation/controller/AnimationController.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/player/ClipPlayer.h"
#include "app/FeatureSettingsManager.h"
#include "gfx/camera/renderloop/ShadowSwitches.h"
#include "audio/engine/AudioManager.h"
#include "audio/module/AudioModule.h"
#include "app/TimeManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/ScriptLoadMethodTable.h"
#include "core/compression/CompressionCodecs.h"
#include "files/FileSystem.h"
#include "files/PackageArchiveWriter.h"
#include "gfx/device/DeviceTypes.h"
#include "app/quality/QualityLevels.h"
#include "input/InputManager.h"
#include "gfx/lighting/SceneRenderData.h"
#include "navigation/NavigationAgent.h"
#include "navigation/NavigationModule.h"
#include "navigation/NavigationSettings.h"
#include "particles/legacy/LegacyParticlesModule.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticlesModule.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "object/Entity.h"
#include "object/LayerTagManager.h"
#include "resources/PreloadList.h"
#include "resources/SceneManager.h"
#include "resources/packages/StreamedPackageLoadOperation.h"
#include "scene/effects/ShaderSettings.h"
#include "scene/transform/Transform.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptManager.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "shell/ProgramEntry.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainAsset.h"
#include "tools/builtin/BuiltinResourcesFile.h"
#include "tools/builtin/WrittenObjects.h"
#include "tools/sample/SampleScene.h"
#include "text/layout/TextModule.h"
#include "ui/canvas/CanvasConstants.h"
#include "ui/canvas/CanvasModule.h"
#include "tools/sample/SampleTerrainScene.h"
#include "tools/sample/SampleCullingScene.h"
#include "object/types/TypeRegistry.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{

bool AddNew(ObjectFileBuilder& file, WrittenObjects& made, int64_t localId, int32_t classId, std::string& error,
            void (*fill)(SceneObject&) = nullptr)
{
    SceneObject* object = made.Make(classId);
    if (!object)
    {
        error = "class " + std::to_string(classId) + " is not registered";
        return false;
    }
    if (fill)
        fill(*object);
    if (!file.Add(localId, *object))
    {
        error = "an object of class " + std::to_string(classId) + " could not be written";
        return false;
    }
    return true;
}

void FillApplicationSettings(SceneObject& object)
{
    ApplicationSettings& settings = static_cast<ApplicationSettings&>(object);
    settings.titleName = "Gannet Sample";
    settings.publisherName = "Gannet";
    settings.configDialogMode = 0;
    settings.writeLogFile = true;
    // No splash textures exist yet.
    settings.splash.enabled = false;
    // Frames go on without focus, as under a display server nobody looks at.
    settings.runWhenInactive = true;
    // A full-screen first start keeps the project's own size, letterboxed on
    // a desktop of another shape, so that every run draws the same picture.
    settings.startAtDesktopSize = false;
    settings.singleInstanceOnly = false;
    settings.logDetailModes.ResizeUninitialized(0);
    for (int i = 0; i < 6; ++i)
        settings.logDetailModes.PushBack(0);
}

// The build list's order: the cubes second unless a run asks for the terrain.
bool g_TerrainSecond = false;
void FillFeatureSettings(SceneObject& object)
{
    FeatureSettingsManager& settings = static_cast<FeatureSettingsManager&>(object);
    settings.AddScenePath(NormalizeScenePath(kSampleSceneName).c_str());
    // The terrain scene is listed, for the scripts and runs that open it; the
    // default run stays on the cubes.
    settings.AddScenePath(NormalizeScenePath(g_TerrainSecond ? kSampleTerrainSceneName : kSampleSecondSceneName).c_str());
    settings.AddScenePath(NormalizeScenePath(g_TerrainSecond ? kSampleSecondSceneName : kSampleTerrainSceneName).c_str());
    // The occlusion-culling scene, fourth, for the runs that open it.
    settings.AddScenePath(NormalizeScenePath(kSampleCullingSceneName).c_str());
    // The engine's managed assembly has no core class to call each frame yet.
    settings.SetSwitchByte(kSwitchScriptFrameHook, 0);
    // The cubes cast shadows: the build draws shadows, of further lights too.
    settings.SetSwitchByte(kShadowFeatureSwitch, 1);
    settings.SetSwitchByte(kAdditionalLightShadowsFeatureSwitch, 1);
    // A windowed run draws through OpenGL; window-less runs stay on the null
    // device. Vulkan and Direct3D 12 are allowed for runs that ask for them
    // (-force-vulkan, -force-d3d12).
    settings.AddAllowedGraphicsInterface(kDeviceTypeOpenGLCore);
    settings.AddAllowedGraphicsInterface(kDeviceTypeVulkan);
    settings.AddAllowedGraphicsInterface(kDeviceTypeDirect3D12);
}

void FillTimeManager(SceneObject& object)
{
    TimeManager& time = static_cast<TimeManager&>(object);
    time.SetFixedTimestep(0.02f);
    time.SetMaximumAllowedTimestep(0.1f);
}

// The engine's own assembly and the reserved slot beside it, then the
// sample's scripts when it has them.
bool g_WithSampleScripts = false;
void FillScriptManager(SceneObject& object)
{
    ScriptManager& manager = static_cast<ScriptManager&>(object);
    manager.AssemblyNames().push_back(String(kEngineAssemblyFileName));
    manager.AssemblyNames().push_back(String());
    if (g_WithSampleScripts)
        manager.AssemblyNames().push_back(String(kSampleScriptsAssemblyName));
}

// The sample scripts' static method that runs once the first scene is awake.
void FillLoadMethods(SceneObject& object)
{
    if (!g_WithSampleScripts)
        return;
    ScriptLoadMethodTable& table = static_cast<ScriptLoadMethodTable&>(object);
    table.assemblyNames.push_back(String(kSampleScriptsAssemblyName));
    table.namespaceNames.push_back(String("Sample"));
    LoadMethodClass klass;
    klass.className = String("OpenSampleScene");
    table.classes.push_back(klass);
    LoadMethodEntry method;
    method.methodName = String("AfterFirstSceneLoad");
    table.methods.push_back(method);
    table.afterWakeMethodsPrimary.push_back(0);
}

bool WriteGlobalSettings(const fs::path& path, SampleVariant variant, bool withScripts, std::string& error)
{
    ObjectFileBuilder file;
    WrittenObjects made;
    // Local id = manager slot + 1.
    bool written = AddNew(file, made, 1, kApplicationSettingsClassId, error, &FillApplicationSettings) &&
                   AddNew(file, made, 2, kInputManagerClassId, error) &&
                   AddNew(file, made, 3, kLayerTagManagerClassId, error) &&
                   AddNew(file, made, kAudioManagerSlot + 1, kAudioManagerClassId, error) &&
                   AddNew(file, made, 7, kShaderSettingsClassId, error) &&
                   AddNew(file, made, 8, kTimeManagerClassId, error, &FillTimeManager) &&
                   AddNew(file, made, 11, kFeatureSettingsManagerClassId, error, &FillFeatureSettings) &&
                   AddNew(file, made, 12, kQualityLevelsClassId, error) &&
                   // The physics settings with their defaults: the physics
                   // modules start with every project.
                   AddNew(file, made, 10, kPhysicsManagerClassId, error) &&
                   AddNew(file, made, 17, kPhysics2DOptionsClassId, error) &&
                   // The navigation areas with their defaults, for the
                   // sample scene's walking agents.
                   AddNew(file, made, 16, kNavigationSettingsClassId, error);
    if (written && withScripts)
        written = AddNew(file, made, kScriptManagerSlot + 1, kScriptManagerClassId, error, &FillScriptManager);
    if (written && variant != SampleVariant::NoScriptLoadMethodTable)
        written = AddNew(file, made, 20, kScriptLoadMethodTableClassId, error, &FillLoadMethods);
    if (written && !file.Save(path.string().c_str()))
    {
        error = "cannot write " + path.string();
        written = false;
    }
    return written;
}

bool WritePreloadList(const fs::path& path, std::string& error)
{
    ObjectFileBuilder file;
    WrittenObjects made;
    if (!AddNew(file, made, 1, kPreloadListClassId, error))
        return false;
    if (!file.Save(path.string().c_str()))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

bool WriteFirstScene(const fs::path& path, bool withScript, std::string& error)
{
    ObjectFileBuilder file;
    WrittenObjects made;
    Entity* root = static_cast<Entity*>(made.Make(kEntityClassId));
    Transform* transform = static_cast<Transform*>(made.Make(kTransformClassId));
    if (!root || !transform)
    {
        error = "the entity or transform class is not registered";
        return false;
    }
    root->SetName("Root");
    root->AddComponent(transform);
    // Stored active, as a scene's entities usually are: the load activates it
    // and its components with it.
    root->Activate();
    ScriptAsset* asset = nullptr;
    ScriptComponent* script = nullptr;
    if (withScript)
    {
        // Written without the script runtime: the component names its script
        // asset, and the class binds when the player loads the scene.
        asset = static_cast<ScriptAsset*>(made.Make(kScriptAssetClassId));
        script = static_cast<ScriptComponent*>(made.Make(kScriptComponentClassId));
        if (!asset || !script)
        {
            error = "the script classes are not registered";
            return false;
        }
        asset->Init(String(), String(kSampleScriptClassName), String(kSampleScriptNamespace),
                    String(kSampleScriptsAssemblyName), 0);
        root->AddComponentRaw(script);
        script->SetScript(asset->GetInstanceId());
    }
    // Every id first: the objects refer to each other.
    file.Name(*root, 1);
    file.Name(*transform, 2);
    if (withScript)
    {
        file.Name(*asset, 3);
        file.Name(*script, 4);
    }
    bool written = file.Add(1, *root) && file.Add(2, *transform);
    if (withScript)
        written = written && file.Add(3, *asset) && file.Add(4, *script);
    if (!written || !file.Save(path.string().c_str()))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// The data archive the start-up mounts: valid and empty, since the sample's
// files lie beside it in the folder. A folder of that name (older samples
// made one) is replaced.
bool WriteDataArchive(const fs::path& path, std::string& error)
{
    std::error_code failed;
    if (fs::is_directory(path, failed))
        fs::remove_all(path, failed);
    // The writer goes through the engine's file system, which a generator run
    // otherwise does not need.
    const bool ownFileSystem = !HasFileSystem();
    if (ownFileSystem)
        CreateFileSystem();
    bool written = false;
    {
        PackageArchiveWriter writer;
        uint32_t crc = 0;
        written = writer.Open(path.string().c_str(), false) &&
                  writer.SetChunkedCompression(kCompressionLz4, 1, kPackageOutputBlockSize) && writer.Finish(crc);
    }
    if (ownFileSystem)
        DestroyFileSystem();
    if (!written)
        error = "cannot write the data archive " + path.string();
    return written;
}

} // namespace

std::string SampleDataFolderFor(const std::string& executable)
{
    fs::path path(executable);
    path.replace_extension();
    return path.string() + kDataFolderSuffix;
}

bool WriteSampleProject(const std::string& dataFolder, const std::string& runtimeLibrary, SampleVariant variant,
                        std::string& error, const std::string& engineAssembly, const std::string& scriptsAssembly,
                        const SampleSceneOptions& scene)
{
    const bool withScripts = !engineAssembly.empty() && !scriptsAssembly.empty();
    g_WithSampleScripts = withScripts;
    g_TerrainSecond = scene.terrainSecond;
    const fs::path folder(dataFolder);
    std::error_code failed;
    const fs::path libraryFolder = folder / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeLibrarySuffix);
    fs::create_directories(folder, failed);
    if (!failed)
        fs::create_directories(folder / kScriptAssemblyFolderName, failed);
    if (!failed)
        fs::create_directories(libraryFolder, failed);
    if (!failed)
        fs::create_directories(folder / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeConfigSuffix),
                               failed);
    if (failed)
    {
        error = "cannot make the folders of " + dataFolder + ": " + failed.message();
        return false;
    }
    if (!WriteGlobalSettings(folder / kGlobalSettingsFileName, variant, !engineAssembly.empty(), error))
        return false;
    if (!engineAssembly.empty())
    {
        fs::copy_file(engineAssembly, folder / kScriptAssemblyFolderName / kEngineAssemblyFileName,
                      fs::copy_options::overwrite_existing, failed);
        if (failed)
        {
            error = "cannot copy " + engineAssembly + ": " + failed.message();
            return false;
        }
    }
    fs::remove(folder / kScriptAssemblyFolderName / kSampleScriptsAssemblyName, failed);
    if (withScripts)
    {
        fs::copy_file(scriptsAssembly, folder / kScriptAssemblyFolderName / kSampleScriptsAssemblyName,
                      fs::copy_options::overwrite_existing, failed);
        if (failed)
        {
            error = "cannot copy " + scriptsAssembly + ": " + failed.message();
            return false;
        }
    }
    fs::remove(folder / kPreloadListFileName, failed);
    if (variant != SampleVariant::NoPreloadList && !WritePreloadList(folder / kPreloadListFileName, error))
        return false;
    if (!WriteFirstScene(folder / kFirstSceneFile, withScripts, error))
        return false;
    SampleSceneOptions sceneOptions = scene;
    sceneOptions.withScript = scene.withScript && withScripts;
    // A scene's file is named by its place in the build list.
    const char* cubesFile = scene.terrainSecond ? kSampleTerrainSceneFile : kSampleSecondSceneFile;
    const char* terrainFile = scene.terrainSecond ? kSampleSecondSceneFile : kSampleTerrainSceneFile;
    if (!WriteSampleScene((folder / cubesFile).string(), sceneOptions, error))
        return false;
    if (!WriteSampleTerrainScene((folder / terrainFile).string(), error))
        return false;
    if (!WriteSampleCullingScene((folder / kSampleCullingSceneFile).string(), withScripts, error))
        return false;
    if (!WriteDataArchive(folder / kDataSubfolderName, error))
        return false;
    // The resources every player brings, beside the project's own.
    if (!WriteBuiltinResourcesFile((folder / kBuiltinResourcesDataFileName).string(), error))
        return false;

    const fs::path library = libraryFolder / kScriptRuntimeLibraryName;
    if (variant == SampleVariant::BrokenScriptRuntime)
    {
        fs::remove(library, failed);
        std::ofstream(library) << "not a library";
        return true;
    }
    fs::copy_file(runtimeLibrary, library, fs::copy_options::overwrite_existing, failed);
    if (failed)
    {
        error = "cannot copy " + runtimeLibrary + ": " + failed.message();
        return false;
    }
    return true;
}

void RegisterSampleModuleClasses()
{
    if (!FindTypeById(kParticleSystemClassId))
        RegisterParticleClasses();
    RegisterLegacyParticleClasses();
    // The animation classes the sample stores, with the bases they derive from.
    const std::pair<int32_t, void (*)()> animationClasses[] = {
        {kClipPlayerClassId, &RegisterClipPlayerClass},
        {kClipAssetClassId, &RegisterClipAssetClass},
        {kAnimationControllerBaseClassId, &RegisterAnimationControllerBaseClass},
        {kAnimationControllerClassId, &RegisterAnimationControllerClass},
        {kAnimatorClassId, &RegisterAnimatorClass},
        {kClipAssetBaseClassId, &RegisterClipAssetBaseClass},
    };
    for (const auto& [id, registerClass] : animationClasses)
    {
        if (!FindTypeById(id))
            registerClass();
    }
    if (!FindTypeById(kPhysicsManagerClassId))
        RegisterPhysicsClasses();
    if (!FindTypeById(kPhysics2DOptionsClassId))
        RegisterPhysics2DClasses();
    if (!FindTypeById(kNavigationAgentClassId))
        RegisterNavigationClasses();
    if (!FindTypeById(kTerrainClassId))
        RegisterModule_Terrain();
    if (!FindTypeById(kAudioManagerClassId))
        RegisterAudioClasses();
    // The screen text and the canvas classes of the sample scene.
    if (!FindTypeById(kScreenTextClassId))
        RegisterTextClasses();
    if (!FindTypeById(kCanvasClassId))
        RegisterCanvasClasses();
    // The culling scene's per-scene render data, which the culling module's
    // initialiser registers.
    RegisterSceneRenderDataClass();
}
