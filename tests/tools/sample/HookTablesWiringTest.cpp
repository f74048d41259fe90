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
#include "core/threads/CachedQueryResult.h"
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
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/textures/Texture.h"
#include "lighting/integration/LightingModule.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "network/WebRequestHandle.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/view/CameraViewHooks.h"
#include "object/ManagerTable.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "platform/speech/PocketSphinxSpeechPlatform.h"
#include "platform/speech/SpeechCommandSystem.h"
// The player's own list of the libraries that install services through
// start-up records: this test links and starts what the player does.
#include "player/PlayerServiceEntries.h"
#include "resources/SceneManager.h"
#include "shell/MainLoop.h"
#include "shell/screen/OpenGLScreenServices.h"
#include "shell/screen/WindowsScreenManager.h"
#include "registration/RegisterAllTypes.h"
#include "shell/ProgramEntry.h"
#include "shell/QuitSequence.h"
#include "support/TempDir.h"
#include "tools/sample/SampleProject.h"
#include "vr/VrDeviceManager.h"
#include "vr/VrPluginInterface.h"
#include "vr/VrSettings.h"
#include "web/analytics/AnalyticsModule.h"
#include "core/script/ScriptRuntimeApi.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/runtimeshaders/Shader.h"
#include "scene/script/ScriptComponent.h"
#include "scene/culling/CullingSetupHooks.h"
#include "scene/transform/Transform.h"
#include "text/fonts/FontTexture.h"
#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/camera/renderloop/ForwardPass.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "app/FrameHooks.h"
#include "gfx/opengl/GLContext.h"
#include "resources/AsyncLoader.h"
#include "gfx/renderers/LodSelector.h"
#include "shell/MainWindow.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/culling/SphereTrackers.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/view/RenderableBase.h"
#include "resources/Scene.h"
#include "app/ShellServices.h"
#include "shell/screen/WindowsScreenManager.h"
#include "shell/ShellFrameSteps.h"
#include "app/ShellServices.h"
#include "gfx/device/SkyAmbientProbe.h"
#include "app/SplashScreen.h"
#include "app/ShellServices.h"
#include "resources/upload/TextureUploadQueue.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/DeviceTypes.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// One entry of a table: its name and whether the start-up left it set.
struct Entry
{
    // Comes from the macro's stringised argument, so a failure names the field just as the table's
    // struct spells it.
    const char* name;
    // Worked out when the list is built, at the call of ExpectWired. It is a snapshot: a table
    // that changes afterwards is not read again.
    bool set;
};
// An entry left empty on purpose.
struct Empty
{
    const char* name;
    // The same test as for Entry, a non-null pointer, but here true is the failing case.
    bool set;
    // Goes into the failure message too, so whoever fills the entry later reads why it was thought
    // empty and can judge whether that reason has ended.
    const char* why;
};

// The names a module's binding registrar hands the script runtime.
int g_RegisteredNames = 0;
// Stands in for the script runtime's own registration function and has its signature. Name and
// address are both ignored and nothing is bound, so a registrar can run here merely to be counted.
// The count is a global because a plain function pointer carries no state of its own.
void CountNativeMethod(const char*, const void*)
{
    ++g_RegisteredNames;
}
// Runs a module's registrar with the runtime's registration entry swapped for the counter and
// returns how many calls it made. Calls are counted, not distinct names: a registrar handing over
// the same name twice gives 2. Swapped pointer and counter are both global, so two such runs must
// not overlap.
int NamesRegisteredBy(void (*registrar)())
{
    // Kept as found, null included, so that the runtime API is afterwards the same as before the
    // count.
    auto* const passOn = g_ScriptRuntimeApi.RegisterNativeMethod;
    g_ScriptRuntimeApi.RegisterNativeMethod = &CountNativeMethod;
    // The counter outlives the call, so it starts from zero here; without this the second
    // registrar's result would include the first one's names and hide an empty table.
    g_RegisteredNames = 0;
    registrar();
    // Put back by hand, with no guard object: this line has to be reached on the way out, so no
    // early return may be added between the swap and here.
    g_ScriptRuntimeApi.RegisterNativeMethod = passOn;
    return g_RegisteredNames;
}

// Reads the entry and stringises its name in one go, so the two cannot drift apart. The table
// argument is pasted in front of a dot without parentheses; a table reached through a pointer must
// therefore be passed as (*pointer).
#define SET(table, entry) Entry{#entry, table.entry != nullptr}
// Records whether the entry is filled even though it should not be; ExpectWired turns a true here
// into a failure that prints the reason.
#define EMPTY(table, entry, reason) Empty{#entry, table.entry != nullptr, reason}

// Compares a table with its two lists. The table is passed for its type alone, which gives the
// size; its parameter has no name because the macros have already read the values. The size
// comparison holds for tables made up of pointers alone: a bool or an int among them would upset
// the sum.
template <class Table>
void ExpectWired(const char* tableName, const Table&, const std::vector<Entry>& set,
                 const std::vector<Empty>& empty)
{
    // Adds the table's name to each failure raised in this function, since an entry name such as
    // drawDepthPass or attenuationTexture occurs in more than one table.
    SCOPED_TRACE(tableName);
    // Works by count, not by name. The camera view hooks list one set and one empty entry, so the
    // struct must be two pointers, 16 bytes where a pointer takes 8; a third field makes it 24 and
    // fails. List an entry once, in one list: a duplicate would make up for a field that is in
    // neither.
    EXPECT_EQ(sizeof(Table), (set.size() + empty.size()) * sizeof(void*))
        << "an entry is neither expected set nor listed as empty on purpose";
    // Expectations rather than assertions, so one run reports all the gaps of a table and goes on
    // to the next table.
    for (const Entry& entry : set)
        EXPECT_TRUE(entry.set) << entry.name << " is not filled by the start-up";
    for (const Empty& entry : empty)
        EXPECT_FALSE(entry.set) << entry.name << " is filled now: move it to the set list (" << entry.why << ")";
}

// Brings the process to the point where the player would call StartEngine, and takes it down again
// afterwards. The tests call StartEngine themselves, because one of them has to put an observer in
// place first. Both tests go through the full set-up, and the engine's state is process-wide, so
// what SetUp and the tests change is undone in TearDown or at the end of the test.
class HookTablesWiringTest : public ::testing::Test
{
protected:
    // The order matters: the object system comes first, then the player's types and the sample
    // module's classes, and after those the id tables, so that they are built over the full list.
    // The file services have to exist before the sample project is written and the engine reads
    // it.
    void SetUp() override
    {
        InitObjectSystem();
        RegisterAllTypes();
        RegisterSampleModuleClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        CreateFileSystem();
        CreateFileReadService();
        // Clears any text left from before, so that the message printed when StartEngine fails
        // belongs to this run.
        FreeFatalErrorText();
        // The project goes into the test's own temporary directory; the same path is later given
        // to StartEngine.
        folder = (dir.Path() / "player_Data").string();
        std::string error;
        // A fatal failure here makes the test framework skip the test's body, but TearDown still
        // runs, so its steps must cope with an engine that was not started.
        ASSERT_TRUE(WriteSampleProject(folder, GANNET_SCRIPT_RUNTIME_LIBRARY, SampleVariant::Complete, error))
            << error;
        // The running program is the test, not a player lying beside its data, so the data folder
        // is pointed at the sample explicitly. TearDown takes the override back.
        OverrideDataFolderForTesting(String(folder.c_str()));
        // No window, no device: the null device's start-up.
        savedCreateDevice = GetStartupHooks().createGraphicsDevice;
        // The hook table is global and was filled before the fixture ran, so the creator is saved
        // first and then taken out. StartEngine finds no creator and goes on without a device,
        // which is why entries set by a device's creation are expected empty further down.
        GetStartupHooks().createGraphicsDevice = nullptr;
    }
    // Takes down roughly in the reverse order of SetUp and StartEngine: the core modules first,
    // then the job queue, the managers and objects, the release thread, the file services and,
    // last of all, the object system that the steps before it still use.
    void TearDown() override
    {
        // Comes before the shutdown steps so that the global table is whole again whatever the
        // test did.
        GetStartupHooks().createGraphicsDevice = savedCreateDevice;
        ShutdownCoreModules();
        FreeFatalErrorText();
        OverrideDataFolderForTesting(String());
        ShutdownDefaultJobQueue();
        // Empties the manager table before the object store is destroyed, so a look-up through the
        // table from here on gives null and not a pointer to an object that is going away.
        for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
            SetManager(slot, nullptr);
        DestroyObjectStore();
        // Scene objects still alive after the store is gone are gathered first and destroyed in a
        // second pass, so that destroying does not change the set while it is being walked.
        DynamicArray<SceneObject*> left(MemoryCategory::Default);
        CollectObjectsOfClass(SceneObject::GetClassTypeInfo(), left, false);
        for (SceneObject* object : left)
            DestroySceneObject(object);
        // Freed by hand because the array goes out of scope after ShutdownObjectSystem has run,
        // which is too late for memory taken from the engine.
        left.Free();
        // The thread is stopped while the file services and the object system still exist, so that
        // nothing it has left to do runs after they are gone.
        StopDeferredReleaseThread();
        DestroyFileReadService();
        DestroyFileSystem();
        ShutdownObjectSystem();
    }

    // A member, not a local of SetUp: the directory has to outlast the engine's run, and members
    // are destroyed after TearDown has finished.
    TempDir dir;
    std::string folder;
    // Holds the creator while the table's entry is null. ExpectLowerLayerTablesWired also uses it
    // as the proof that the device selection had filled the entry.
    bool (*savedCreateDevice)(int32_t flags) = nullptr;

    // A plain method called from the first test rather than a test of its own, as a separate test
    // would need another start of the engine.
    void ExpectLowerLayerTablesWired();
};

// Starts the engine once and then only looks: fixed relations between modules are compared
// directly, and the tables go through ExpectWired. When a start-up step gains or loses an entry,
// the matching list below has to change with it.
TEST_F(HookTablesWiringTest, TheStartUpFillsEveryEntryWhoseProviderIsInTheBuild)
{
    // Fatal, because without a started engine the checks below would report a long row of empty
    // entries and bury the real cause, which is the error text printed here.
    ASSERT_TRUE(StartEngine(String(folder.c_str()))) << GetFatalErrorText();

    // The animation module's start-up makes the update list and puts its hook
    // into the fixed-step block and after it, so every frame advances the clip players.
    EXPECT_NE(GetAnimationUpdateList(), nullptr);
    // Compares with the expected function and not merely with null: a slot that another step had
    // taken over would still be filled.
    EXPECT_EQ(GetFrameHook(kAnimationFixedStepHookSlot), &AnimationFrameHook);
    EXPECT_EQ(GetFrameHook(kAnimationFrameHookSlot), &AnimationFrameHook);
    // Stored scenes reach the clip player's class; its class hook made the state interface.
    EXPECT_NE(FindTypeById(kClipPlayerClassId), nullptr);
    EXPECT_NE(GetAnimationSyncModule(), nullptr);
    // The precomputed-lighting module starts after the others: its manager is
    // the lighting module and runs from frame hook 75.
    EXPECT_NE(GetLightingModule(), nullptr);
    EXPECT_EQ(GetLightingModule(), GetLightingManager());
    EXPECT_EQ(GetFrameHook(kLightingFrameHook), &LightingFrameHook);

    // The getter is bound to a reference, so the macros read the live table. It has 28 entries
    // expected set and 3 listed empty, and must thus be 31 pointers long, 248 bytes where a
    // pointer takes 8.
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

    // The render-texture pool sizes camera-sized requests by the rendering camera.
    EXPECT_NE(GetCurrentCameraRectQuery(), nullptr) << "the pool's current-camera query";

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
                 SET(deferred, defaultLightBuffer),
                 SET(deferred, screenSpaceShadows)},
                {EMPTY(deferred, deviceSortsCoarsely, "no device capability for it: automatic sorting stays on")});

    const DeferredPathHooks& paths = GetDeferredPathHooks();
    ExpectWired("deferred path hooks", paths,
                {SET(paths, reflectionProbes), SET(paths, defaultReflection), SET(paths, drawDepthPass),
                 SET(paths, findShader), SET(paths, ambientColor), SET(paths, workerCount),
                 SET(paths, tierCopiesDepth), SET(paths, blitWithMaterial), SET(paths, leftoverDepthBias)},
                {EMPTY(paths, deviceType, "the paths ask the device itself"),
                 EMPTY(paths, sampleSurfaces, "no device capability for it"),
                 EMPTY(paths, wideGBuffers, "no device capability for it")});

    // With an empty set list the size rests on the reasons alone: three entries, three pointers.
    // The start-up by itself does not register the script bindings, so a value found here would
    // mean that some other step had begun to fill them.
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
                {SET(screen, screenSizeChanged), SET(screen, stereoOutputAvailable), SET(screen, fullScreenChanged),
                 SET(screen, acquireInput)},
                {});
    const DesktopDialogInputHooks& dialogInput = GetDesktopDialogInputHooks();
    ExpectWired("desktop dialog input hooks", dialogInput,
                {SET(dialogInput, virtualKeyFromKeySym), SET(dialogInput, keyMessageLParam),
                 SET(dialogInput, deliverInputMessage)},
                {});
    const ScriptLoadMethodHooks& load = GetScriptLoadMethodHooks();
    ExpectWired("script load method hooks", load, {}, {EMPTY(load, invokeStatic, "filled when the script runtime installs its services")});
    const GLSurfaceHooks& surfaces = GetGLSurfaceHooks();
    ExpectWired("OpenGL surface hooks", surfaces,
                {SET(surfaces, generateRenderedMips), SET(surfaces, addMipSurface), SET(surfaces, removeMipSurface),
                 SET(surfaces, windowSize)},
                {EMPTY(surfaces, releaseSurfaceObjects, "the OpenGL surfaces free their own objects")});
    const TextureReloadHooks& reload = GetTextureReloadHooks();
    ExpectWired("texture reload hooks", reload,
                {SET(reload, invalidateAllSpriteUVs), SET(reload, refreshGeneratedMaterials)}, {});
    const ImeInputHooks& ime = GetImeInputHooks();
    ExpectWired("input method hooks", ime,
                {SET(ime, hasInputManager), SET(ime, setCompositionString), SET(ime, appendTypedText),
                 SET(ime, getCompositionCursor), SET(ime, setNativeMode), SET(ime, queueInputEvent),
                 SET(ime, sendCharacter), SET(ime, isFullScreen), SET(ime, getWindowOrigin)},
                {});
    // Speech recognition runs on the system's recogniser.
    EXPECT_EQ(GetSpeechPlatform(), GetSystemSpeechPlatform());
    // The recogniser is in place after the start-up while its ten callbacks are not. The two are
    // filled by different steps, so the platform check above says nothing about this table.
    const SpeechScriptCallbacks& speech = GetSpeechScriptCallbacks();
    ExpectWired("speech script callbacks", speech, {},
                {EMPTY(speech, phraseRecognized, "filled by the speech bindings when the script runtime registers them"), EMPTY(speech, buildSemanticMeanings, "filled by the speech bindings when the script runtime registers them"),
                 EMPTY(speech, phraseSystemError, "filled by the speech bindings when the script runtime registers them"), EMPTY(speech, statusChanged, "filled by the speech bindings when the script runtime registers them"),
                 EMPTY(speech, raiseException, "filled by the speech bindings when the script runtime registers them"), EMPTY(speech, freeHandle, "filled by the speech bindings when the script runtime registers them"),
                 EMPTY(speech, dictationCompleted, "filled by the speech bindings when the script runtime registers them"), EMPTY(speech, dictationError, "filled by the speech bindings when the script runtime registers them"),
                 EMPTY(speech, dictationHypothesis, "filled by the speech bindings when the script runtime registers them"), EMPTY(speech, dictationResult, "filled by the speech bindings when the script runtime registers them")});
    const ProbeCaptureHooks& capture = GetProbeCaptureHooks();
    ExpectWired("probe capture hooks", capture, {SET(capture, lightingReady)}, {});

    // The VR module: its settings made with the module interfaces, its frame
    // step, the plug-in interface native plug-ins find, and the shell's state
    // control its devices pause the application through.
    ASSERT_NE(GetVrSettings(), nullptr);
    // Checks that the slot is filled, without saying by which function; the line after it is
    // stricter and wants the very interface the VR module hands out.
    EXPECT_NE(GetFrameHook(kVrFrameStepHook), nullptr);
    EXPECT_EQ(FindVrPluginInterface(), GetVrPluginInterface());
    const ApplicationStateControl& control = GetApplicationStateControl();
    ExpectWired("application state control", control,
                {SET(control, setApplicationState), SET(control, runInBackground)}, {});

    // The analytics and VR device modules' registrars walk tables that the
    // bindings hand over with the modules: none is left empty.
    EXPECT_GT(NamesRegisteredBy(&RegisterWebServiceScriptMethods), 0) << "the analytics client's tables";
    EXPECT_GT(NamesRegisteredBy(&RegisterAnalyticsSettingsScriptMethods), 0) << "the analytics settings' table";
    // The limit is 23 and not 0 because the built-in switches are counted as well: with an empty
    // table of its own the manager would still register 23 names. The first result that passes is
    // 24, the switches and one name from the table.
    EXPECT_GT(NamesRegisteredBy(&RegisterAnalyticsScriptMethods), 23) << "the analytics manager's own table, after its 23 built-in switches";
    // Together with the three calls before it this swaps the runtime's registration entry and puts
    // it back, so the scene and speech tables checked above are not touched by it.
    EXPECT_GT(NamesRegisteredBy(&RegisterVrDeviceBindings), 0) << "the VR device module's table";

    // Comes last because it runs the shell's frame set-up itself, which writes to the frame hooks;
    // the hook checks above are about what StartEngine alone has left.
    ExpectLowerLayerTablesWired();
}

// Every write of a frame-hook slot during the start-up and the main loop's
// set-up, in order.
struct FrameHookWrite
{
    int slot;
    // What the slot held just before the write; null means the slot was free, and such a write
    // replaces nothing.
    FrameHook previous;
    // What the slot holds after the write. It may be null as well, when a step clears a slot.
    FrameHook hook;
};
// Global because the observer is a plain function pointer and has nowhere else to put its
// findings; the test clears it before use.
std::vector<FrameHookWrite> g_FrameHookWrites;

// Only notes the write and judges nothing, since the expectations are better raised after the
// start-up, when the whole sequence is known.
void RecordFrameHookWrite(int slot, FrameHook previous, FrameHook hook)
{
    g_FrameHookWrites.push_back({slot, previous, hook});
}

// Slots whose hook a later start-up step may replace on purpose, with the reason.
struct ReplacedOnPurpose
{
    int slot;
    // A null here would count as not listed, as the test below takes a non-null reason for the
    // permission.
    const char* why;
};
// None today: a step that needs a filled slot calls the filler's hook from its own.
const std::vector<ReplacedOnPurpose> kReplacedOnPurpose = {};

// A slot filled by one start-up step (a class's or a module's) and set again
// later (by the shell's loop hooks or its frame steps) with another function
// would lose the first step's work without a word: each one is reported, and
// fails unless it is listed above with its reason.
TEST_F(HookTablesWiringTest, NoStartUpStepReplacesAnotherStepsFrameHook)
{
    // The recorder must be in place before StartEngine: the first fill of a slot is what later
    // writes are compared with, and the hooks of the classes and modules are set during that call.
    g_FrameHookWrites.clear();
    SetFrameHookWriteObserver(&RecordFrameHookWrite);
    const bool started = StartEngine(String(folder.c_str()));
    // Saved by value, after the start-up and before the shell's steps. A reference would follow
    // the live table and have nothing to restore from.
    const FrameHookTable savedFrameHooks = GetFrameHookTable();
    const ShellFrameServices savedFrame = GetShellFrameServices();
    const CameraPassHooks savedPasses = GetCameraPassHooks();
    // Skipped when the start-up failed, since the frame steps build on a started engine; the
    // restoring below is still done on both paths.
    if (started)
        InstallShellFrameSteps();
    // Taken out before the first fatal assertion, which would leave the function and keep a
    // recorder installed for whatever runs next in the process.
    SetFrameHookWriteObserver(nullptr);
    // Assigns through the reference into the live table, so TearDown shuts down with the hooks
    // StartEngine left and not with the main loop's.
    GetFrameHookTable() = savedFrameHooks;
    GetShellFrameServices() = savedFrame;
    GetCameraPassHooks() = savedPasses;
    // Placed after the restoring on purpose: a fatal assertion returns from the test at once, and
    // the global tables would keep the changed entries.
    ASSERT_TRUE(started) << GetFatalErrorText();
    // An empty record would let the loop below pass without having looked at anything, for example
    // if the hooks were written past SetFrameHook.
    ASSERT_FALSE(g_FrameHookWrites.empty()) << "the start-up fills frame hooks through SetFrameHook";

    for (const FrameHookWrite& write : g_FrameHookWrites)
    {
        // The first fill of a free slot is the normal case. Of a slot written with A, then A, then
        // B, the first write is left out here and the other two are looked at.
        if (!write.previous)
            continue;
        // Stays null unless the slot is listed. With the list empty, as now, no replacement is
        // excused.
        const char* why = nullptr;
        for (const ReplacedOnPurpose& entry : kReplacedOnPurpose)
            if (entry.slot == write.slot)
                why = entry.why;
        // Setting the same function again loses nothing and passes. A followed by B fails, and so
        // does A followed by null, because clearing a filled slot also drops the first step's
        // work.
        const bool same = write.previous == write.hook;
        // Printed for harmless repeats too, so the test's log shows them even when it passes.
        std::printf("frame hook %d, filled already, is set again %s%s%s\n", write.slot,
                    same ? "with the same function" : "with another function", why ? ": " : "", why ? why : "");
        EXPECT_TRUE(same || why) << "frame hook " << write.slot
                                 << " is filled by one start-up step and replaced by a later one";
    }
}

// The tables the lower layers of the camera, the render loop, the scene, the
// loader and the shell read, after the same start-up (one start-up a process:
// the object system does not start twice).
void HookTablesWiringTest::ExpectLowerLayerTablesWired()
{
    // Shared by the entries that this start-up leaves to the script runtime, in this method's
    // lists and in its single checks alike.
    const char* const scriptRuntime = "filled when the script runtime registers its bindings and services";

    const StartupHooks& startup = GetStartupHooks();
    // The other half of the entry listed empty just below: SetUp has nulled it, so the table can
    // no longer show whether it was filled, but the saved value can.
    EXPECT_NE(savedCreateDevice, nullptr) << "the device selection's creator (this test takes it out)";
    ExpectWired("start-up hooks", startup,
                {SET(startup, parseGraphicsDeviceOptions), SET(startup, fallBackToStartableDevice),
                 SET(startup, checkGraphicsCaps), SET(startup, openWindowDisplay), SET(startup, createMainWindow),
                 SET(startup, prepareWindowedRun), SET(startup, runMainLoop), SET(startup, createShaderGlobalState),
                 SET(startup, destroyShaderGlobalState), SET(startup, loadDefaultShader),
                 SET(startup, createScreenManager),
                 SET(startup, setApplicationFocus)},
                {EMPTY(startup, createGraphicsDevice, "taken out by this test for the null device's run")});
    const ShutdownHooks& shutdown = GetShutdownHooks();
    ExpectWired("shutdown hooks", shutdown,
                {SET(shutdown, setApplicationStateQuietly), SET(shutdown, finishGraphicsDevice),
                 SET(shutdown, destroyGraphicsDevice), SET(shutdown, releaseScreenForQuit),
                 SET(shutdown, destroyScreenManager), SET(shutdown, releaseRenderData),
                 SET(shutdown, releaseMaterialDeviceData), SET(shutdown, releaseGraphicsResources),
                 SET(shutdown, releaseTemporaryRenderTextures)},
                {});
    const SceneSwitchServices& sceneSwitch = GetSceneSwitchServices();
    ExpectWired("scene switch services", sceneSwitch,
                {SET(sceneSwitch, purgeRenderTextures), SET(sceneSwitch, forgetDeviceState),
                 SET(sceneSwitch, runRenderListSceneStep)},
                {EMPTY(sceneSwitch, collectScriptGarbage, scriptRuntime)});
    const SceneServices& scene = GetSceneServices();
    ExpectWired("scene services", scene,
                {SET(scene, destroyObject), SET(scene, destroySceneObjectsForLoad), SET(scene, afterLoadHousekeeping),
                 SET(scene, sendSceneLoadedMessage), SET(scene, discardPendingInput), SET(scene, replaceAudioScene),
                 SET(scene, sweepObjects), SET(scene, markObjectUsed)},
                {});
    const LoaderScriptHooks& loader = GetLoaderScriptHooks();
    // All three entries are empty after this start-up, so the size check alone notices a fourth
    // one being added.
    ExpectWired("loader script hooks", loader, {},
                {EMPTY(loader, currentDomain, scriptRuntime), EMPTY(loader, attachThread, scriptRuntime),
                 EMPTY(loader, detachThread, scriptRuntime)});
    const ApplicationSettingsHooks& settings = GetApplicationSettingsHooks();
    ExpectWired("application settings hooks", settings, {SET(settings, installDefaultCursor)},
                {EMPTY(settings, hasGraphicsDevice, "set when a graphics device is made (none in this run)"),
                 EMPTY(settings, setLogDetailMode,
                       "set by the log output the player's entry installs before the start-up (this test keeps its own)")});
    const TextureUploadServices& uploads = GetTextureUploadServices();
    ExpectWired("texture upload services", uploads,
                {SET(uploads, scheduleJob), SET(uploads, isJobDone), SET(uploads, waitForJob), SET(uploads, stepDevice),
                 SET(uploads, deviceSupportsFormat), SET(uploads, getCpuImage), SET(uploads, buildDeviceCopies),
                 SET(uploads, getPendingUpload), SET(uploads, getUploadSizes)},
                {});
    const SplashScreenHooks& splash = GetSplashScreenHooks();
    ExpectWired("splash screen hooks", splash,
                {SET(splash, findBuiltinSprite), SET(splash, resolveSprite), SET(splash, drawFrame)}, {});
    const MainWindowServices& window = GetMainWindowServices();
    ExpectWired("main window services", window,
                {SET(window, bindScreen), SET(window, windowedStyle), SET(window, setPreferenceInt),
                 SET(window, windowResized), SET(window, sleepTimeout), SET(window, setUpOffscreenScreen),
                 SET(window, setUpDeviceOffscreenScreen)},
                {EMPTY(window, reapplyOrientation, "desktop screens have no orientation")});
    // The screen back ends: one mode change and one swap-chain resize per
    // device type that has its own (OpenGL tests its modes on the display).
    const ScreenBackendServices& backend = GetScreenBackendServices();
    // Two arrays with one entry per device type, from 0 to the last, and seven single entries: the
    // three of the loop below and the four tested together after it. If the last type were 4, that
    // would be 2 * 5 + 7 = 17 pointers. This table holds arrays, so it is checked by hand and not
    // through ExpectWired.
    EXPECT_EQ(sizeof(backend), (2 * (kLastDeviceType + 1) + 7) * sizeof(void*));
    // Names the types that must have a mode change. The array's other entries are not looked at,
    // so a new device type has to be added to this list to be checked.
    for (int32_t type : {kDeviceTypeDirect3D9, kDeviceTypeDirect3D11, kDeviceTypeNull, kDeviceTypeDirect3D12,
                         kDeviceTypeVulkan})
        EXPECT_NE(backend.changeMode[type], nullptr) << "mode change of device type " << type;
    for (int32_t type : {kDeviceTypeDirect3D11, kDeviceTypeDirect3D12, kDeviceTypeVulkan})
        EXPECT_NE(backend.resizeSwapChain[type], nullptr) << "swap-chain resize of device type " << type;
    // The braced list needs one common type, so the loop takes entries of the same signature; an
    // entry with another signature has to be checked apart.
    for (const auto* entry : {&backend.restoreExclusiveFullScreen, &backend.makeMainContextCurrent,
                              &backend.makeWindowContextCurrent})
        EXPECT_NE(*entry, nullptr);
    // One expectation for four entries: a failure says that at least one is empty but not which.
    EXPECT_TRUE(backend.setupWindow && backend.bindFramebuffer && backend.blitFramebuffer && backend.clearFramebuffer);
    const GLContextHooks& context = GetGLContextHooks();
    // Three of the empty entries depend on this run having no device. If the fixture kept the
    // creator and made an OpenGL device, they would have to move to the set list, while
    // swapInterval would stay.
    ExpectWired("OpenGL context hooks", context, {SET(context, beforePresent)},
                {EMPTY(context, switchContext, "set when the OpenGL device is made (none in this run)"),
                 EMPTY(context, afterPresent, "set when the OpenGL device is made (none in this run)"),
                 EMPTY(context, finish, "set when the OpenGL device is made (none in this run)"),
                 EMPTY(context, swapInterval, "the context keeps the interval the screen set")});
    const SkyAmbientProbeHooks& sky = GetSkyAmbientProbeHooks();
    ExpectWired("sky ambient probe hooks", sky, {SET(sky, renderSky)}, {});

    const CameraCullHooks& cull = GetCameraCullHooks();
    ExpectWired("camera cull hooks", cull,
                {SET(cull, cameraTransientList), SET(cull, clearCameraTransients), SET(cull, removeCameraTransients)},
                {EMPTY(cull, preCullScript, scriptRuntime)});
    // A single field of a larger structure, so it is checked directly and without a size check.
    EXPECT_EQ(GetSphereTrackerSet()->report, nullptr) << "the sphere trackers' report is " << scriptRuntime;
    const CameraRenderHooks& render = GetCameraRenderHooks();
    EXPECT_NE(render.globalRenderHooks[0], nullptr) << "the canvases follow their cameras";
    EXPECT_NE(render.globalRenderHooks[1], nullptr) << "the canvases prepare their batches";
    // The ten pointers are accounted for by the checks around this line: two global hooks, four
    // overlay and end-of-pass entries, two script entries, the impostor entry and the shader
    // housekeeping, 2 + 4 + 2 + 1 + 1. An eleventh fails here until it gets a check of its own.
    EXPECT_EQ(sizeof(render), 10 * sizeof(void*));
    EXPECT_TRUE(render.spriteOverlay && render.overlayLayer && render.screenOverlay && render.endPass);
    // Fails as soon as either of the two is filled.
    EXPECT_FALSE(render.preRenderScript || render.postRenderScript) << scriptRuntime;
    EXPECT_FALSE(render.setImpostorCameraVectors) << "the camera sets the impostors' vectors itself when empty";
    EXPECT_EQ(render.shaderHousekeeping, &ProcessShaderQueues) << "each camera drains the shader queues";
    // This getter returns a pointer, which is null as long as no one has installed the hooks. The
    // assertion after it must be fatal, as the table is dereferenced next; it leaves this method
    // and with it the rest of the checks.
    const ScriptCameraHooks* scriptCamera = GetScriptCameraHooks();
    ASSERT_NE(scriptCamera, nullptr) << "the scripts' image methods reach their camera's chain";
    // The extra parentheses around the dereferenced pointer are needed by the macros: without them
    // the dot would bind before the star and be applied to the pointer.
    ExpectWired("script camera hooks", *scriptCamera,
                {SET((*scriptCamera), addImageCallback), SET((*scriptCamera), removeImageCallback)}, {});
    const CullingSetupHooks& culling = GetCullingSetupHooks();
    ExpectWired("culling set-up hooks", culling, {SET(culling, resetCullingSetup), SET(culling, setPortalOpen)}, {});
    const CachedQueryScriptHooks& query = GetCachedQueryScriptHooks();
    ExpectWired("cached query script hooks", query, {SET(query, holdDelegate), SET(query, deliverAndRelease)}, {});
    const AnchoredNativeSizeHooks& nativeSize = GetAnchoredNativeSizeHooks();
    ExpectWired("anchored native size hooks", nativeSize, {SET(nativeSize, spriteSizeOf)}, {});
    const LodImpostorHooks& lod = GetLodImpostorHooks();
    ExpectWired("level-of-detail impostor hooks", lod, {SET(lod, assetBounds)}, {});
    const FontTextHooks& fonts = GetFontTextHooks();
    ExpectWired("font text hooks", fonts,
                {SET(fonts, clearCachedTextMeshes), SET(fonts, rebuildWorldTexts), SET(fonts, textureRebuilt)}, {});
    const ForwardShadowHooks& shadows = GetForwardShadowHooks();
    ExpectWired("forward shadow hooks", shadows,
                {SET(shadows, findCachedShadowData), SET(shadows, prepareShadowCasters), SET(shadows, cachedShadowMap),
                 SET(shadows, cachedViewMatrix)},
                {});
    const ForwardShadowMapHooks& maps = GetForwardShadowMapHooks();
    ExpectWired("forward shadow map hooks", maps,
                {SET(maps, renderShadowCasters), SET(maps, storeCachedShadowData), SET(maps, releaseShadowCasters),
                 SET(maps, renderScreenSpaceShadows), SET(maps, setCascadeParameters),
                 SET(maps, shadowProjectionParameters), SET(maps, shadowFadeParameters), SET(maps, softShadowFeatures),
                 SET(maps, saveStereoMatrices), SET(maps, setStereoMatrices), SET(maps, releaseTemporary),
                 SET(maps, defaultSpotCookie), SET(maps, attenuationTexture)},
                {});
    // The forward draws' own entries override what the loop takes from the
    // camera and shadow tables; empty, those are used.
    const char* const fallsBack = "the draws use the camera's and the shadow tables' entries or their own";
    const ForwardDrawHooks& draw = GetForwardDrawHooks();
    // Five set and eight empty entries make 13 pointers. Filling one of the fallback entries is
    // more than a change to this list: the forward draws would then take it instead of the
    // camera's or shadow tables' entry.
    ExpectWired("forward draw hooks", draw,
                {SET(draw, probeVolumes), SET(draw, defaultReflectionProbes), SET(draw, nodeReflectionProbes),
                 SET(draw, applyLightmapValues), SET(draw, lightmapBindings)},
                {EMPTY(draw, renderShadowMaps, fallsBack), EMPTY(draw, setShadowParameters, fallsBack),
                 EMPTY(draw, clearCamera, fallsBack), EMPTY(draw, applySceneRenderOptions, fallsBack),
                 EMPTY(draw, defaultSpotCookie, fallsBack), EMPTY(draw, attenuationTexture, fallsBack),
                 EMPTY(draw, workerCount, fallsBack),
                 EMPTY(draw, combinedDrawsEnabled, "no feature setting switches combined draws off: they stay on")});
    const RenderableNodeHooks& nodes = GetRenderableNodeHooks();
    ExpectWired("renderable node hooks", nodes,
                {SET(nodes, lookUpProbeVolume), SET(nodes, copyFixedProbe), SET(nodes, interpolateProbe),
                 SET(nodes, anchorPosition), SET(nodes, acquireMaterialSlot), SET(nodes, releaseMaterialProperties)},
                {EMPTY(nodes, probeGroupIndex,
                       "renderers carry no probe-group key to look up: nodes take no group and the blended probe "
                       "usage falls back to plain probes")});
    const RenderLoopPathHooks& pathsOfLoop = GetRenderLoopPathHooks();
    const char* const ownPaths = "the loop runs its own paths when empty (tests put doubles in)";
    // All four empty is the state wanted here; a filled entry would mean that the loop's own path
    // is bypassed in the player.
    ExpectWired("render loop path hooks", pathsOfLoop, {},
                {EMPTY(pathsOfLoop, forward, ownPaths), EMPTY(pathsOfLoop, lightPrePass, ownPaths),
                 EMPTY(pathsOfLoop, deferredShading, ownPaths), EMPTY(pathsOfLoop, motionVectors, ownPaths)});

    // The main loop's own set-up, which the player runs when its loop starts,
    // fills the shell's frame steps and the camera passes they drive.
    const FrameHookTable savedFrameHooks = GetFrameHookTable();
    // These are copies, one for each of the five tables saved before the set-up below. A table
    // that the set-up begins to write to needs a copy here and a line in the restoring at the end.
    const CameraPassHooks savedPasses = GetCameraPassHooks();
    const PreparedRenderDataHooks savedPrepared = GetPreparedRenderDataHooks();
    const ShellFrameServices savedFrame = GetShellFrameServices();
    const FramePacingServices savedPacing = GetFramePacingServices();
    // Called directly because the test does not run the main loop, which is where the player does
    // it. The checks from here on describe the state after this call, not after StartEngine.
    InstallShellFrameSteps();
    // Frame hook 18 lets go of the web requests that finished.
    EXPECT_EQ(GetFrameHook(18), &ReleaseCompletedWebRequests);
    // A reference taken after the set-up, in contrast to the saved copy: it shows the entries just
    // installed.
    const ShellFrameServices& frame = GetShellFrameServices();
    ExpectWired("shell frame services", frame,
                {SET(frame, prepareCameras), SET(frame, renderCameras), SET(frame, batchCameraPass),
                 SET(frame, drawSoftwareCursor), SET(frame, rendersStereo), SET(frame, renderTextureFrameCount),
                 SET(frame, updateMeshesForRendering)},
                {EMPTY(frame, drawOverlays, "the canvases draw their overlays through the frame's display hook"),
                 EMPTY(frame, displayCount, "the monitor table's count is used"),
                 EMPTY(frame, isDisplayActive, "the monitor table's active flags are used"),
                 EMPTY(frame, setCurrentDisplay,
                       "the screen manager keeps no current display (the device is told it) and nothing reads one"),
                 EMPTY(frame, setCursorInsideWindow,
                       "the screen manager keeps no cursor-inside-window state and nothing reads one"),
                 EMPTY(frame, capsSyncInterval, "no device capability for it: interval 0")});
    // The frame's mesh step (hook 76) skins the skinned renderers.
    EXPECT_EQ(frame.updateMeshesForRendering, &UpdateSkinnedRenderersStep);
    // Two entries set and two empty. The empty ones have a default in the pacing code, as their
    // reasons say, so they need no provider.
    const FramePacingServices& pacing = GetFramePacingServices();
    ExpectWired("frame pacing services", pacing, {SET(pacing, effectiveSyncInterval), SET(pacing, refreshRate)},
                {EMPTY(pacing, vsyncCount, "the quality level's count is used"),
                 EMPTY(pacing, networkAllowsPacing,
                       "the pacing asks the network module interface itself: a follower still in its group is not paced")});
    // The passes have no entry that may stay empty: all six must be filled by the set-up, and a
    // seventh fails the size check.
    const CameraPassHooks& passes = GetCameraPassHooks();
    ExpectWired("camera pass hooks", passes,
                {SET(passes, cull), SET(passes, render), SET(passes, renderStereo), SET(passes, rendersStereo),
                 SET(passes, updateHiddenObjects), SET(passes, isDisplayActive)},
                {});
    const PreparedRenderDataHooks& prepared = GetPreparedRenderDataHooks();
    ExpectWired("prepared render data hooks", prepared, {SET(prepared, fillDrawNodes)}, {});
    // The references above point into these same tables, so a new check has to stand before this
    // line; after it they show the state StartEngine left, which is what TearDown then shuts down
    // with.
    GetFrameHookTable() = savedFrameHooks;
    GetCameraPassHooks() = savedPasses;
    GetPreparedRenderDataHooks() = savedPrepared;
    GetShellFrameServices() = savedFrame;
    GetFramePacingServices() = savedPacing;
}

} // namespace
