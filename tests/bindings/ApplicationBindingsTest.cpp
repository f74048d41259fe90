/*
 * Calls the application bindings as plain C++ functions and checks both their answers and the
 * native state they leave behind. Much of that state belongs to the whole process, such as the
 * command line, stack trace modes, authorization grants, callback lists and the headset module, so
 * the cases put back or clear much of what they change. The headset case goes through the binding
 * table by managed name, as a script would. The method list case feeds native functions in as
 * script methods, and the crash case forks so that a signal ends only the child.
 */
#include "ServiceBindingsFixture.h"

#include "app/FrameHooks.h"
#include "app/LogOutput.h"
#include "app/ModuleInterfaces.h"
#include "app/ScreenshotWriter.h"
#include "app/ShellServices.h"
#include "app/UserAuthorization.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "platform/common/CommandLine.h"
#include "files/FileSystem.h"
#include "bindings/ApplicationBindings.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptObjects.h"
#include "resources/AsyncLoader.h"
#include "resources/UserAuthorizationRequest.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using ApplicationBindingsTest = ServiceBindingsTest;

// Shared by Counts and Throws, and never reset by them, so a test has to zero it before the run it
// wants to measure.
int g_ListCalls = 0;

ScriptObject* Counts(ScriptObject*, void**, void*, ScriptObject**)
{
    ++g_ListCalls;
    return nullptr;
}

// Counts itself before setting the exception, so a method that fails still shows as having run. A
// runner that gave up at the first exception would leave the counter at 1.
ScriptObject* Throws(ScriptObject*, void**, void*, ScriptObject** exception)
{
    ++g_ListCalls;
    *exception = GetScriptRuntimeApi().NewExceptionByName(GetScriptRuntimeApi().GetCoreLibraryImage(),
                                                          kCoreScriptNamespace, "Exception", "listed method failed");
    return nullptr;
}

TEST_F(ApplicationBindingsTest, QuitSetsBothQuitBytesAndCancelInTheSameFrameLeavesNoRequest)
{
    ApplicationQuit();
    EXPECT_TRUE(input->IsQuitRequested());
    EXPECT_TRUE(input->IsQuitting());
    // Cancelling has to clear both flags. Each is checked on its own, because a cancel that reset
    // only one would otherwise pass.
    ApplicationCancelQuit();
    EXPECT_FALSE(input->IsQuitRequested());
    EXPECT_FALSE(input->IsQuitting());
}

TEST_F(ApplicationBindingsTest, AScreenshotFactorIsHeldBetweenZeroAndSixteen)
{
    // Covers a value above the range (40 becomes 16), one below it (-3 becomes 0), the upper bound
    // itself and an ordinary value that passes through unchanged.
    const struct
    {
        int32_t given, stored;
    } cases[] = {{40, 16}, {-3, 0}, {16, 16}, {2, 2}};
    for (const auto& c : cases)
    {
        ApplicationCaptureScreenshot(Text("shot.png"), c.given);
        String path;
        // Starts outside the 0 to 16 range, so a take that reported success without writing the
        // factor would fail the comparison.
        int32_t factor = -1;
        ASSERT_TRUE(TakeScreenshotRequest(path, factor));
        EXPECT_EQ(factor, c.stored) << c.given;
        EXPECT_STREQ(path.c_str(), "shot.png");
    }
    String path;
    int32_t factor;
    // Every take in the loop consumed its own request, so nothing is pending any more and the call
    // answers false.
    EXPECT_FALSE(TakeScreenshotRequest(path, factor));
}

TEST_F(ApplicationBindingsTest, ALevelIndexIsValidFromZeroBelowTheSceneCount)
{
    settings->AddScenePath("Assets/First.scene");
    settings->AddScenePath("Assets/Second.scene");
    // With two scenes the valid indexes are 0 and 1; -1 and 2 are the nearest values outside each
    // end.
    for (int32_t index : {-1, 0, 1, 2})
    {
        const bool valid = index == 0 || index == 1;
        EXPECT_EQ(ApplicationIsLevelIndexValid(index), valid ? 1 : 0) << index;
        EXPECT_EQ(ApplicationGetLevelIndexValid(index), valid ? 1.0f : 0.0f) << index;
    }
    // A scene is found by its bare name in another case ("second" for Assets/Second.scene) as well
    // as by its full path.
    EXPECT_EQ(ApplicationCanLoadLevel(Text("second")), 1);
    EXPECT_EQ(ApplicationCanLoadLevel(Text("Assets/First.scene")), 1);
    EXPECT_EQ(ApplicationCanLoadLevel(Text("Third")), 0);
}

TEST_F(ApplicationBindingsTest, AnOptionValueIsTheFirstArgumentAfterItUpToTheNextOption)
{
    // "-name" is followed by two plain arguments, of which only "first" is its value. "-bare" is
    // followed at once by another option and so has none.
    static const char* const arguments[] = {"", "/bin/player", "-name", "first", "second", "-bare", "-last"};
    StoreCommandLine(7, arguments);
    EXPECT_EQ(TextOf(ApplicationGetCommandLineOptionValue(Text("name"))), "first");
    EXPECT_EQ(TextOf(ApplicationGetCommandLineOptionValue(Text("bare"))), "");
    // An absent option answers the same empty text as one without a value. Only
    // ApplicationHasCommandLineOption tells the two apart.
    EXPECT_EQ(TextOf(ApplicationGetCommandLineOptionValue(Text("missing"))), "");
    // The match ignores case and the caller leaves out the dash. The option is also the final
    // argument, so the search has to reach the end of the list.
    EXPECT_EQ(ApplicationHasCommandLineOption(Text("LAST")), 1);
    // The stored command line outlives this test; replacing it with a single empty argument takes
    // the options away from later ones.
    static const char* const none[] = {""};
    StoreCommandLine(1, none);
}

TEST_F(ApplicationBindingsTest, LogListeningRegistersOneListenerAndItAnswersZeroWithoutScripting)
{
    // The list is shared by the process, so growth is measured from the count found here and not
    // from zero.
    const CallbackList& list = GetEventCallbackLists().lists[46];
    const uint32_t before = list.GetCount();
    ApplicationSetLogListening(1);
    // Switching on twice must not register twice: the count ends at before + 1, and one switch-off
    // is then enough to get back to before.
    ApplicationSetLogListening(1);
    EXPECT_EQ(list.GetCount(), before + 1);
    EXPECT_EQ(ForwardLogToScripts("message", "", 3, true), 0);
    ApplicationSetLogListening(0);
    EXPECT_EQ(list.GetCount(), before);
}

TEST_F(ApplicationBindingsTest, TheStackTraceSettingOfThePlainLogTypeIsTheOneOfTypeThree)
{
    // The modes of types 3 and 0 are kept here and restored at the end, since they are
    // process-wide.
    const int saved[2] = {GetStackTraceMode(3), GetStackTraceMode(0)};
    ApplicationSetStackTraceSetting(kStackTraceNative);
    EXPECT_EQ(ApplicationGetStackTraceSettingOf(3), kStackTraceNative);
    // Type 0 gets a different mode to show the types are independent: the setter and getter
    // without a type work on type 3, which must still read as native afterwards.
    ApplicationSetStackTraceSettingOf(0, kStackTraceScriptOnly);
    EXPECT_EQ(GetStackTraceMode(0), kStackTraceScriptOnly);
    EXPECT_EQ(ApplicationGetStackTraceSetting(), kStackTraceNative);
    SetStackTraceMode(3, saved[0]);
    SetStackTraceMode(0, saved[1]);
}

TEST_F(ApplicationBindingsTest, RunStateAnswersAndTheHeadsetIsRefusedWithoutItsModule)
{
    EXPECT_EQ(ApplicationGetPlatform(), 2);
    EXPECT_EQ(ApplicationIsPlatformKind(), 0);
    // No headset module is installed by this test, so the request is dropped and the getter stays
    // at 0 instead of echoing the 1.
    ApplicationSetHeadsetFlag(1);
    EXPECT_EQ(ApplicationGetHeadsetFlag(), 0);
    // Phases 0 and 1 count as finished, 2 and 3 as still running. The phase is written straight
    // into the shared shell state, hence the reset to 0 after the loop.
    for (int32_t state : {0, 1, 2, 3})
    {
        GetShellState().splashPhaseState = state;
        EXPECT_EQ(ApplicationIsSplashFinished(), state <= 1 ? 1 : 0) << state;
    }
    GetShellState().splashPhaseState = 0;
    ApplicationSetTargetFrameRate(45);
    EXPECT_EQ(ApplicationGetTargetFrameRate(), 45);
    ApplicationSetTargetFrameRate(kDefaultTargetFrameRate);
    ResetUserAuthorization(kUserAuthorizationWebcam);
    // Asking for 0 asks for nothing and is granted at once, while 5 is not covered by the webcam
    // grant alone.
    EXPECT_EQ(ApplicationHasUserAuthorization(0), 1);
    EXPECT_EQ(ApplicationHasUserAuthorization(5), 0);
    ResetUserAuthorization(0);
    // Starts at 7 so that reading 0 afterwards proves the call wrote it.
    int32_t out = 7;
    ApplicationZeroOutWithThreeValues(1, 2, 3, &out);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(ApplicationOneWithString(nullptr), 1.0f);
    EXPECT_EQ(ApplicationTrue(), 1);
}

// A headset module that lets output be switched as its test says.
class SwitchingHeadset : public VrModuleInterface
{
public:
    // Ignores the requested direction: the flag alone decides, for switching on and off alike.
    bool AllowsHeadsetChange(bool) override { return allows; }
    void ReinitialiseDevice() override { ++restarts; }
    bool allows = true;
    int restarts = 0;
};

// Keeps every argument in order, so a test can check both how often the event was raised and with
// which value.
std::vector<bool> g_ScreenChanges;
void NoteScreenChange(bool paused)
{
    g_ScreenChanges.push_back(paused);
}

// The registered setter and getter, called as a script calls them.
template <class Function> Function ApplicationBinding(const char* managedName)
{
    const void* found = nullptr;
    // Names and functions are parallel tables, so the index of the matching name also picks the
    // function. A null name ends the table.
    for (uint32_t i = 0; kApplicationBindings.names[i] && !found; ++i)
        if (std::strcmp(kApplicationBindings.names[i], managedName) == 0)
            found = kApplicationBindings.functions[i];
    EXPECT_NE(found, nullptr) << managedName;
    // The expectation above records a failure but does not stop the test, so a missing name comes
    // back as null and the caller has to check before calling.
    return found ? ScriptTestRuntime::AsFunction<Function>(found) : nullptr;
}

TEST_F(ApplicationBindingsTest, SwitchingTheHeadsetOnRestartsItAndRaisesTheScreenChangedEventOnce)
{
    auto set = ApplicationBinding<void (*)(uint8_t)>("GannetCore.Application::set_headsetOutput");
    auto get = ApplicationBinding<uint8_t (*)()>("GannetCore.Application::get_headsetOutput");
    ASSERT_TRUE(set && get);
    SwitchingHeadset headset;
    // Kept so that it can be put back before the local headset goes out of scope; the installed
    // module would otherwise be a dangling pointer.
    VrModuleInterface* previous = GetVrModule();
    SetVrModule(&headset);
    CallbackList& screenChanged = GetEventCallbackLists().lists[24];
    screenChanged.Register(&NoteScreenChange, static_cast<void (*)(void*, bool)>(nullptr));
    g_ScreenChanges.clear();

    // With the change refused, the getter must stay at 0 and the event must stay silent.
    headset.allows = false;
    set(1);
    EXPECT_EQ(get(), 0);
    EXPECT_TRUE(g_ScreenChanges.empty()) << "a refused change raises nothing";
    // The 2 passed next shows that any nonzero byte means on, since the getter answers 1. That one
    // change restarts the device once and raises the event once, with false.
    headset.allows = true;
    set(2);
    EXPECT_EQ(get(), 1);
    EXPECT_EQ(headset.restarts, 1);
    EXPECT_EQ(g_ScreenChanges, std::vector<bool>{false});
    set(1);
    EXPECT_EQ(g_ScreenChanges.size(), 1u) << "an unchanged value does nothing";
    set(0);
    // Switching off does take effect, but without an event and without a second restart, so both
    // counts stay at 1.
    EXPECT_EQ(get(), 0);
    EXPECT_EQ(g_ScreenChanges.size(), 1u) << "switching off raises nothing";
    EXPECT_EQ(headset.restarts, 1);

    // The list outlives the test, so a callback left in it would still run for later tests.
    screenChanged.Unregister(&NoteScreenChange);
    SetVrModule(previous);
}

TEST_F(ApplicationBindingsTest, TheMethodListRunsEveryMethodAndLogsEachExceptionWithItsCallerText)
{
    ScriptClass* klass = runtime.Class(runtime.Image("ListImage"), "Lists", "Target");
    ScriptType* object = runtime.CoreType("Object");
    // A throwing method comes first and last with a plain one between, so the run must carry on
    // after an exception for the later two to be reached.
    ScriptMethod* methods[] = {runtime.Method(klass, "Throws", {object}, &Throws),
                               runtime.Method(klass, "Counts", {object}, &Counts),
                               runtime.Method(klass, "ThrowsAgain", {object}, &Throws)};
    ScriptObject* array = NewScriptArray(runtime.CoreClass("IntPtr"), int32_t(sizeof(void*)), 3);
    // Each element holds the method pointer itself, copied as raw pointer-sized bytes, which is
    // why the address of methods[i] is the source.
    for (uint32_t i = 0; i < 3; ++i)
        std::memcpy(ScriptArrayElementAddress(array, i, int32_t(sizeof(void*))), &methods[i], sizeof(void*));
    const ScriptHandle handle = NewStrongScriptHandle(array);
    ScriptObject* target = NewScriptObject(klass);

    g_ListCalls = 0;
    LogCapture log;
    // Without a target nothing is run, even though the list is valid.
    ApplicationRunMethodList(nullptr, handle, nullptr);
    EXPECT_EQ(g_ListCalls, 0);
    ApplicationRunMethodList(target, handle, nullptr);
    EXPECT_EQ(g_ListCalls, 3);
    // Three methods ran but only two threw, so Counts must add no record.
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    for (const auto& record : LogCapture::Records())
    {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(record.message.rfind(kMethodListCallerText, 0), 0u) << record.message;
        EXPECT_EQ(record.mode, 0x20104u);
    }
    FreeScriptHandle(handle);
}

// The folders are looked up once per process, so each case changes the
// environment before the first look: the temporary folder under a writable
// base is made, the per-user one under a base that cannot hold folders is empty.
TEST_F(ApplicationBindingsTest, TheApplicationFoldersAreMadeWhenMissingAndEmptyWhenTheyCannotBe)
{
    auto* application = Install<ApplicationSettings>(kApplicationSettingsSlot, kApplicationSettingsClassId);
    application->publisherName = "Maker";
    application->titleName = "Product";
    // A file system that already exists belongs to someone else: this test creates one only when
    // there is none, and destroys only what it created.
    const bool ownFileSystem = !HasFileSystem();
    if (ownFileSystem)
        CreateFileSystem();
    TempDir base;
    // Put back before base goes: later tests of the process need a temporary folder that exists.
    ScopedEnvironment temporaryBase("TMPDIR", base.Path().c_str());
    ScopedEnvironment userBase("XDG_DATA_HOME", "/proc/gannet-no-such-folder");
    const std::string temporary = TextOf(ApplicationGetTemporaryCachePath());
    ASSERT_FALSE(temporary.empty());
    EXPECT_TRUE(std::filesystem::is_directory(temporary)) << temporary;
    EXPECT_EQ(temporary.rfind(base.Path().string(), 0), 0u) << temporary;
    EXPECT_EQ(TextOf(ApplicationGetPersistentDataPath()), "");
    EXPECT_EQ(TextOf(ApplicationGetProductName()), "Product");
    EXPECT_EQ(TextOf(ApplicationGetCompanyName()), "Maker");
    // The slot is emptied before the object is destroyed, so it never points at a dead settings
    // object.
    SetManager(kApplicationSettingsSlot, nullptr);
    DestroySceneObject(application);
    if (ownFileSystem)
        DestroyFileSystem();
}

TEST_F(ApplicationBindingsTest, AnAddressThatIsNoUrlIsRefusedAndLogged)
{
    LogCapture log;
    ApplicationOpenWebAddress(Text("-o /tmp/owned"));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
}

TEST_F(ApplicationBindingsTest, ForcedCrashesEndAForkedChildAsAskedAndOtherValuesDoNothing)
{
    // A signal of 0 marks a mode the child is expected to survive; 3 and -1 lie outside the modes
    // that do anything.
    const struct
    {
        int32_t mode;
        int signal;
    } cases[] = {{0, SIGSEGV}, {2, SIGABRT}, {1, 0}, {3, 0}, {-1, 0}};
    for (const auto& c : cases)
    {
        // Each case gets its own child, because a working crash ends the process. The parent
        // learns the outcome from the wait status alone.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The child inherits the parent's signal handlers. One that caught the signal and
            // exited normally would make the WIFSIGNALED check fail, so the default actions are
            // put back.
            std::signal(SIGSEGV, SIG_DFL);
            std::signal(SIGABRT, SIG_DFL);
            LogCapture log;
            ApplicationForceCrash(c.mode);
            // Still here: report what was logged.
            const bool fatalLogged =
                !LogCapture::Records().empty() && LogCapture::Records().back().mode == kForcedFatalErrorMode;
            // Leaves without running exit handlers or flushing buffers copied from the parent,
            // which would repeat the parent's output. The exit code carries what only the child
            // can see: 21 if the last record has the fatal mode, 20 if not.
            _exit(fatalLogged ? 21 : 20);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.signal)
        {
            ASSERT_TRUE(WIFSIGNALED(status)) << c.mode;
            EXPECT_EQ(WTERMSIG(status), c.signal) << c.mode;
        }
        else
        {
            ASSERT_TRUE(WIFEXITED(status)) << c.mode;
            // Mode 1 logs the fatal error and returns, giving 21; modes 3 and -1 return without
            // such a record, giving 20.
            EXPECT_EQ(WEXITSTATUS(status), c.mode == 1 ? 21 : 20) << c.mode;
        }
    }
}

} // namespace

namespace
{
// Raised by the completion callback of the pending request; a value of 1 shows that it ran exactly
// once.
int g_AuthorizationAnswers = 0;
}

// A request the grants already cover finishes at once; one that needs the user
// stays open until the answer, which completes it and runs its callbacks.
TEST_F(ApplicationBindingsTest, AnAuthorizationRequestStaysOpenUntilTheUserAnswers)
{
    // A reference to the shared slot, not a copy: assigning through it swaps the class the
    // bindings use, and savedClass undoes that at the end.
    ScriptClass*& operationClass = EditCoreScriptClasses().AsyncOperationClass;
    ScriptClass* const savedClass = operationClass;
    operationClass = runtime.Class(runtime.Image("GannetEngine"), "GannetCore", "AsyncOperation");
    // The pointer field ties a managed request to its native operation, which operationOf reads
    // back.
    runtime.Control().AddField(operationClass, "m_Ptr", runtime.CoreType("IntPtr"), 0);
    auto operationOf = [](ScriptObject* wrapper) { return static_cast<AsyncOperation*>(GetScriptWrapperTarget(wrapper)); };
    ResetUserAuthorization(kUserAuthorizationWebcam);

    ScriptObject* covered = ApplicationRequestUserAuthorization(int32_t(kUserAuthorizationWebcam));
    ASSERT_NE(covered, nullptr);
    EXPECT_TRUE(operationOf(covered)->IsDone());
    EXPECT_EQ(ApplicationGetRequestedAuthorization(), 0);

    // One missing grant keeps the whole request open, and the reported mask is the full one asked
    // for, including the webcam that is already granted.
    const int32_t both = int32_t(kUserAuthorizationWebcam | kUserAuthorizationMicrophone);
    ScriptObject* open = ApplicationRequestUserAuthorization(both);
    ASSERT_NE(open, nullptr);
    AsyncOperation* pending = operationOf(open);
    EXPECT_FALSE(pending->IsDone());
    EXPECT_EQ(ApplicationGetRequestedAuthorization(), both);
    g_AuthorizationAnswers = 0;
    pending->SetCallbacks([](SceneObject*, void*) {}, nullptr, nullptr, [](void*) { ++g_AuthorizationAnswers; });

    {
        LogCapture log;
        // A refused request still returns a finished object and not null, logs once, and leaves
        // the mask of the open request alone.
        ScriptObject* second = ApplicationRequestUserAuthorization(both);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(operationOf(second)->IsDone()) << "a second request is refused, finished";
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(ApplicationGetRequestedAuthorization(), both);
        operationOf(second)->Release();
    }

    // A first argument of 0 is the user's refusal. It completes the request all the same; the
    // earlier webcam grant stays and the microphone is not added.
    ApplicationCompleteAuthorizationRequest(0, 0);
    EXPECT_TRUE(pending->IsDone());
    EXPECT_EQ(g_AuthorizationAnswers, 1);
    EXPECT_EQ(ApplicationGetRequestedAuthorization(), 0);
    EXPECT_EQ(ApplicationHasUserAuthorization(int32_t(kUserAuthorizationWebcam)), 1);
    EXPECT_EQ(ApplicationHasUserAuthorization(both), 0) << "a refusal grants nothing new";

    ScriptObject* again = ApplicationRequestUserAuthorization(int32_t(kUserAuthorizationMicrophone));
    // A first argument of 1 grants what was asked. The microphone joins the webcam grant, so the
    // query for both now succeeds.
    ApplicationCompleteAuthorizationRequest(1, 0);
    EXPECT_TRUE(operationOf(again)->IsDone());
    EXPECT_EQ(ApplicationHasUserAuthorization(both), 1);

    // The managed requests hold their operations until their domain goes.
    for (ScriptObject* wrapper : {covered, open, again})
        operationOf(wrapper)->Release();
    ResetUserAuthorization(0);
    operationClass = savedClass;
}
