// The hook tables through which lower folders call upward are filled by the
// player's own start-up, not by tests: the sample project is written, the
// engine started on it in this process (the real class list and start-up
// steps, no graphics device: the null device's run), and every table is then
// checked entry by entry. An entry is either expected set or listed as empty
// on purpose with the reason, and each table's size is checked against the
// two lists, so that a new entry fails here until it is wired or listed.
#include "animation/player/AnimationUpdateList.h"
#include "animation/player/ClipPlayer.h"
#include "app/ModuleInterfaces.h"
#include "app/DeferredRelease.h"
#include "app/FatalError.h"
#include "app/FrameHooks.h"
#include "app/GlobalJobQueue.h"
#include "app/ShellServices.h"
#include "app/screen/ImeMessages.h"
#include "app/settings/ScriptLoadMethodTable.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/renderers/renderloop/DeferredLights.h"
#include "gfx/renderers/renderloop/DeferredPaths.h"
#include "gfx/renderers/renderloop/ForwardShadows.h"
#include "gfx/renderers/renderloop/RenderLoop.h"
#include "gfx/textures/Texture.h"
#include "gfx/view/CameraViewHooks.h"
#include "object/ManagerTable.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"
#include "platform/speech/SpeechCommandSystem.h"
#include "resources/SceneManager.h"
#include "shell/MainLoop.h"
#include "shell/screen/OpenGLScreenServices.h"
#include "shell/screen/WindowsScreenManager.h"
#include "registration/RegisterAllTypes.h"
#include "shell/ProgramEntry.h"
#include "shell/QuitSequence.h"
#include "support/TempDir.h"
#include "tools/sample/SampleProject.h"
#include "vr/VrPluginInterface.h"
#include "vr/VrSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The player names one entry of each library that installs its services
// through start-up records; the test names the same, so that it links (and
// starts) what the player does.
extern void (*const kWiringTestServiceEntries[])();
void (*const kWiringTestServiceEntries[])() = {&InstallOpenGLDeviceCreators, &InstallOpenGLScreenServices,
                                               &InstallWindowsScreenManager, &InstallPlayerMainLoop};

namespace
{

// One entry of a table: its name and whether the start-up left it set.
struct Entry
{
    const char* name;
    bool set;
};
// An entry left empty on purpose.
struct Empty
{
    const char* name;
    bool set;
    const char* why;
};

#define SET(table, entry) Entry{#entry, table.entry != nullptr}
#define EMPTY(table, entry, reason) Empty{#entry, table.entry != nullptr, reason}

template <class Table>
void ExpectWired(const char* tableName, const Table&, const std::vector<Entry>& set,
                 const std::vector<Empty>& empty)
{
    SCOPED_TRACE(tableName);
    EXPECT_EQ(sizeof(Table), (set.size() + empty.size()) * sizeof(void*))
        << "an entry is neither expected set nor listed as empty on purpose";
    for (const Entry& entry : set)
        EXPECT_TRUE(entry.set) << entry.name << " is not filled by the start-up";
    for (const Empty& entry : empty)
        EXPECT_FALSE(entry.set) << entry.name << " is filled now: move it to the set list (" << entry.why << ")";
}

class HookTablesWiringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitObjectSystem();
        RegisterAllTypes();
        RegisterSampleModuleClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        CreateFileSystem();
        CreateFileReadService();
        FreeFatalErrorText();
        folder = (dir.Path() / "player_Data").string();
        std::string error;
        ASSERT_TRUE(WriteSampleProject(folder, GANNET_SCRIPT_RUNTIME_LIBRARY, SampleVariant::Complete, error))
            << error;
        OverrideDataFolderForTesting(String(folder.c_str()));
        // No window, no device: the null device's start-up.
        savedCreateDevice = GetStartupHooks().createGraphicsDevice;
        GetStartupHooks().createGraphicsDevice = nullptr;
    }
    void TearDown() override
    {
        GetStartupHooks().createGraphicsDevice = savedCreateDevice;
        ShutdownCoreModules();
        FreeFatalErrorText();
        OverrideDataFolderForTesting(String());
        ShutdownDefaultJobQueue();
        for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
            SetManager(slot, nullptr);
        DestroyObjectStore();
        DynamicArray<SceneObject*> left(MemoryCategory::Default);
        CollectObjectsOfClass(SceneObject::GetClassTypeInfo(), left, false);
        for (SceneObject* object : left)
            DestroySceneObject(object);
        left.Free();
        StopDeferredReleaseThread();
        DestroyFileReadService();
        DestroyFileSystem();
        ShutdownObjectSystem();
    }

    TempDir dir;
    std::string folder;
    bool (*savedCreateDevice)(int32_t flags) = nullptr;
};

TEST_F(HookTablesWiringTest, TheStartUpFillsEveryEntryWhoseProviderIsInTheBuild)
{
    ASSERT_TRUE(StartEngine(String(folder.c_str()))) << GetFatalErrorText();

    // The animation module's start-up makes the update list and puts its hook
    // into the fixed-step block and after it, so every frame advances the clip players.
    EXPECT_NE(GetAnimationUpdateList(), nullptr);
    EXPECT_EQ(GetFrameHook(kAnimationFixedStepHookSlot), &AnimationFrameHook);
    EXPECT_EQ(GetFrameHook(kAnimationFrameHookSlot), &AnimationFrameHook);
    // Stored scenes reach the clip player's class; its class hook made the state interface.
    EXPECT_NE(FindTypeById(kClipPlayerClassId), nullptr);
    EXPECT_NE(GetAnimationSyncModule(), nullptr);

    const RenderLoopCameraHooks& camera = GetRenderLoopCameraHooks();
    ExpectWired("render loop camera hooks", camera,
                {SET(camera, isOrthographic),
                 SET(camera, transparencySortMode),
                 SET(camera, keepsMainProjection),
                 SET(camera, alternateProjection),
                 SET(camera, viewMatrix),
                 SET(camera, drawSky),
                 SET(camera, clear),
                 SET(camera, applyRenderState),
                 SET(camera, runCommandBuffers),
                 SET(camera, usesImageEffects),
                 SET(camera, needsIntermediateTarget),
                 SET(camera, imageEffectSource),
                 SET(camera, runImageEffects),
                 SET(camera, currentTarget),
                 SET(camera, setCurrentTarget),
                 SET(camera, boundColorTarget),
                 SET(camera, copyFromTarget),
                 SET(camera, setFlipped),
                 SET(camera, applySceneOptions),
                 SET(camera, getFogEnabled),
                 SET(camera, setFogEnabled),
                 SET(camera, bindDepthTarget),
                 SET(camera, supportsDepthTextures),
                 SET(camera, builtinShader),
                 SET(camera, drawDepthPass),
                 SET(camera, drawWithReplacementShader),
                 SET(camera, releaseGrabTextures),
                 SET(camera, frameRenderState)},
                {EMPTY(camera, applyTargetState, "the devices keep the bound target's contents: no load action"),
                 EMPTY(camera, getPoolEyeMode, "the render-texture pool makes no per-eye textures"),
                 EMPTY(camera, setPoolEyeMode, "the render-texture pool makes no per-eye textures")});

    const CameraViewHooks& view = GetCameraViewHooks();
    ExpectWired("camera view hooks", view, {SET(view, getSceneFog)},
                {EMPTY(view, blitMaterial, "the passes draw their full-screen rectangle themselves")});

    const DeferredCameraHooks& deferred = GetDeferredCameraHooks();
    ExpectWired("deferred camera hooks", deferred,
                {SET(deferred, clearCamera),
                 SET(deferred, clearMode),
                 SET(deferred, clearsStencil),
                 SET(deferred, renderShadowCasters),
                 SET(deferred, readCachedShadow),
                 SET(deferred, storeCachedShadow),
                 SET(deferred, setCascadeParameters),
                 SET(deferred, renderScreenSpaceShadows),
                 SET(deferred, viewportToWorldPoint),
                 SET(deferred, shadowFadeParameters),
                 SET(deferred, shadowProjection),
                 SET(deferred, qualityShadows),
                 SET(deferred, qualityShadowSetting),
                 SET(deferred, opaqueSortMode),
                 SET(deferred, previousViewProjection),
                 SET(deferred, attenuationTexture),
                 SET(deferred, drawMeshWithPass),
                 SET(deferred, resolveCookie),
                 SET(deferred, defaultSpotCookie),
                 SET(deferred, defaultLightBuffer)},
                {EMPTY(deferred, screenSpaceShadows, "no graphics-tier settings: the option is off"),
                 EMPTY(deferred, deviceSortsCoarsely, "no device capability for it: automatic sorting stays on")});

    const DeferredPathHooks& paths = GetDeferredPathHooks();
    ExpectWired("deferred path hooks", paths,
                {SET(paths, reflectionProbes), SET(paths, defaultReflection), SET(paths, drawDepthPass),
                 SET(paths, findShader), SET(paths, ambientColor), SET(paths, workerCount)},
                {                 EMPTY(paths, tierCopiesDepth, "no graphics-tier settings: depth is not copied"),
                 EMPTY(paths, deviceType, "the paths ask the device itself"),
                 EMPTY(paths, blitWithMaterial, "the paths draw their full-screen rectangle themselves"),
                 EMPTY(paths, leftoverDepthBias, "no device capability for it"),
                 EMPTY(paths, sampleSurfaces, "no device capability for it"),
                 EMPTY(paths, wideGBuffers, "no device capability for it")});

    const SceneScriptHooks& scenes = GetSceneScriptHooks();
    ExpectWired("scene script hooks", scenes, {},
                {EMPTY(scenes, sceneLoaded, "filled when the script runtime registers the scene bindings"),
                 EMPTY(scenes, sceneUnloaded, "filled when the script runtime registers the scene bindings"),
                 EMPTY(scenes, activeSceneChanged, "filled when the script runtime registers the scene bindings")});
    const ApplicationStateServices& state = GetApplicationStateServices();
    ExpectWired("application state services", state,
                {SET(state, broadcastPause), SET(state, broadcastFocus), SET(state, renderPausedFrame)},
                {EMPTY(state, videoKeepsMuted, "no video module answers the keep-muted query in the build")});
    const RenderFramePreparationHooks& frame = GetRenderFramePreparationHooks();
    ExpectWired("render frame preparation hooks", frame, {}, {EMPTY(frame, updateActiveLights, "the active light list has no per-frame update operation: the lights cull each camera")});
    const ScreenManagerHooks& screen = GetScreenManagerHooks();
    ExpectWired("screen manager hooks", screen,
                {SET(screen, screenSizeChanged), SET(screen, fullScreenChanged), SET(screen, acquireInput)},
                {EMPTY(screen, stereoOutputAvailable, "no VR module answers the stereo-output query yet")});
    const ScriptLoadMethodHooks& load = GetScriptLoadMethodHooks();
    ExpectWired("script load method hooks", load, {}, {EMPTY(load, invokeStatic, "filled when the script runtime installs its services")});
    const GLSurfaceHooks& surfaces = GetGLSurfaceHooks();
    ExpectWired("OpenGL surface hooks", surfaces,
                {SET(surfaces, generateRenderedMips), SET(surfaces, addMipSurface), SET(surfaces, removeMipSurface),
                 SET(surfaces, windowSize)},
                {EMPTY(surfaces, releaseSurfaceObjects, "the OpenGL surfaces free their own objects")});
    const TextureReloadHooks& reload = GetTextureReloadHooks();
    ExpectWired("texture reload hooks", reload, {SET(reload, invalidateAllSpriteUVs)},
                {EMPTY(reload, refreshGeneratedMaterials, "no procedural-material generator in the build: generated materials carry no generator settings")});
    const ImeInputHooks& ime = GetImeInputHooks();
    ExpectWired("input method hooks", ime,
                {SET(ime, hasInputManager), SET(ime, setCompositionString), SET(ime, appendTypedText),
                 SET(ime, getCompositionCursor), SET(ime, setNativeMode), SET(ime, queueInputEvent),
                 SET(ime, sendCharacter), SET(ime, isFullScreen), SET(ime, getWindowOrigin)},
                {});
    const SpeechScriptCallbacks& speech = GetSpeechScriptCallbacks();
    ExpectWired("speech script callbacks", speech, {},
                {EMPTY(speech, phraseRecognized, "not wired yet: the managed recogniser events"), EMPTY(speech, buildSemanticMeanings, "not wired yet: the managed recogniser events"),
                 EMPTY(speech, phraseSystemError, "not wired yet: the managed recogniser events"), EMPTY(speech, statusChanged, "not wired yet: the managed recogniser events"),
                 EMPTY(speech, raiseException, "filled by the speech bindings when the script runtime registers them"), EMPTY(speech, freeHandle, "filled by the speech bindings when the script runtime registers them"),
                 EMPTY(speech, dictationCompleted, "not wired yet: the managed recogniser events"), EMPTY(speech, dictationError, "not wired yet: the managed recogniser events"),
                 EMPTY(speech, dictationHypothesis, "not wired yet: the managed recogniser events"), EMPTY(speech, dictationResult, "not wired yet: the managed recogniser events")});
    const ProbeCaptureHooks& capture = GetProbeCaptureHooks();
    ExpectWired("probe capture hooks", capture, {}, {EMPTY(capture, lightingReady, "no precomputed lighting in the build: every probe may capture")});

    // The VR module: its settings made with the module interfaces, its frame
    // step, the plug-in interface native plug-ins find, and the shell's state
    // control its devices pause the application through.
    ASSERT_NE(GetVrSettings(), nullptr);
    EXPECT_NE(GetFrameHook(kVrFrameStepHook), nullptr);
    EXPECT_EQ(FindVrPluginInterface(), GetVrPluginInterface());
    const ApplicationStateControl& control = GetApplicationStateControl();
    ExpectWired("application state control", control,
                {SET(control, setApplicationState), SET(control, runInBackground)}, {});
}

} // namespace
