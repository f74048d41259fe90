/*
 * Serves the script-side application class: the two parallel tables near the end pair script
 * method names with the functions here. Most functions convert between script and engine types, a
 * byte for a bool or a script object for a text, and leave the work to a manager or a free
 * function. The state kept here is small: the headset flag, the log-listening flag and the waiting
 * identifier callbacks. Log records travel the other way, from the engine's event list through
 * ForwardLogEvent into a managed handler. RegisterApplicationBindings hands both tables to the
 * binding registry.
 */
#include "bindings/ApplicationBindings.h"

#include "app/ApplicationFolders.h"
#include "app/FeatureSettingsManager.h"
#include "app/FrameHooks.h"
#include "app/LogOutput.h"
#include "app/ModuleInterfaces.h"
#include "app/ScreenshotWriter.h"
#include "app/ShellServices.h"
#include "app/TimeManager.h"
#include "app/UserAuthorization.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "platform/common/CommandLine.h"
#include "core/log/LogMessage.h"
#include "input/InputManager.h"
#include "platform/windows/ShellOpen.h"
#include "platform/windows/SystemInformation.h"
#include "resources/AsyncLoader.h"
#include "resources/SceneManager.h"
#include "resources/UserAuthorizationRequest.h"
#include "bindings/InputBindings.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptHandles.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr const char* kSourceFile = "ApplicationBindings.cpp";
// These stand where LogMessage takes a source line. They are fixed ids, so a message keeps its
// number when the code around it moves.
constexpr int kOpenAddressFailedLine = 1;
constexpr int kFixedWarningLine = 3;
constexpr int kScriptLogLine = 4;
constexpr int kForcedCrashLine = 5;
constexpr int kForcedFatalErrorLine = 6;
// Index into the shared event callback lists. Registering and unregistering must use the same one;
// listeners in it take message, stack trace, log type and a flag.
constexpr int kLogMessageEventList = 46;
// The screen or the input focus changed; its one argument is the paused flag.
constexpr int kScreenOrFocusChangedEventList = 24;
// The log types are 0 (error) to 4 (exception); 3 is the plain log line.
constexpr int kPlainLogType = 3;

// Headset output; changed only through ApplicationSetHeadsetFlag.
bool g_HeadsetEnabled = false;
// True while ForwardLogEvent is registered. It keeps a second switch-on from adding the listener
// twice, which would deliver records twice.
bool g_LogListening = false;

// The identifier service does not exist yet: requests stay pending.
struct IdentifierRequests
{
    // Strong handles, one for each request that came with a callback. They keep the callbacks
    // alive until ReleaseIdentifierCallbacks frees them.
    std::vector<ScriptHandle> callbacks;
    // 0 before the first request and after a release, 1 once a request was made.
    int32_t state = 0;
};

IdentifierRequests& Identifier()
{
    // Built on first use, so it does not depend on the order in which static objects of different
    // files are constructed.
    static IdentifierRequests requests;
    return requests;
}

// The waiting callbacks belong to the domain that made them.
void ReleaseIdentifierCallbacks()
{
    IdentifierRequests& requests = Identifier();
    for (ScriptHandle handle : requests.callbacks)
        FreeScriptHandle(handle);
    // Emptied after the loop: clear drops the handles without freeing them, so clearing first
    // would leak them.
    requests.callbacks.clear();
    requests.state = 0;
}

ScriptObject* Text(const String& text)
{
    return ScriptStringResult(text);
}

ScriptObject* Text(const char* text)
{
    return ScriptStringResult(String(text));
}

// May be null. Callers test the result before they read a field.
const ApplicationSettings* Settings()
{
    return GetApplicationSettings();
}

// A missing settings manager counts as zero scenes, which makes every level index invalid.
int32_t SceneCount()
{
    const FeatureSettingsManager* settings = GetFeatureSettingsManager();
    return settings ? int32_t(settings->GetScenePaths().size()) : 0;
}

// Adapter with the void return type the event list expects. The number that ForwardLogToScripts
// returns is dropped here.
void ForwardLogEvent(const char* message, const char* stackTrace, int logType, bool flag)
{
    ForwardLogToScripts(message, stackTrace, logType, flag);
}

} // namespace

// ---- quitting and run state ----

void ApplicationQuit()
{
    // Both bytes at once; the frame tick turns them into the quit sequence.
    GetInputManager()->SetQuitRequested(true);
}

// Clears what ApplicationQuit set, so a request the frame tick has not yet picked up is dropped.
void ApplicationCancelQuit()
{
    GetInputManager()->SetQuitRequested(false);
}

// Script booleans cross the border as one byte, which is why the bool goes through
// ScriptBoolResult.
uint8_t ApplicationIsPlaying()
{
    return ScriptBoolResult(IsWorldRunning());
}

uint8_t ApplicationIsLoaderBusy()
{
    return ScriptBoolResult(GetAsyncLoader()->IsBusy());
}

int32_t ApplicationGetLoaderPriority()
{
    return GetAsyncLoader()->GetPriority();
}

void ApplicationSetLoaderPriority(int32_t priority)
{
    GetAsyncLoader()->SetPriority(priority);
}

int32_t ApplicationGetTargetFrameRate()
{
    return GetTargetFrameRate();
}

// The rate is passed on as given; the meaning of zero or a negative rate is left to the frame-rate
// code.
void ApplicationSetTargetFrameRate(int32_t rate)
{
    SetTargetFrameRate(rate);
}

uint8_t ApplicationGetHeadsetFlag()
{
    return ScriptBoolResult(g_HeadsetEnabled);
}

// Stores the flag when it differs from the current one and the headset module agrees. Switching
// off ends there; switching on also reinitialises the device, resets the clock, clears the input
// axes and tells the listeners, in that order. A refusal is silent, so a script has to read the
// flag back to learn the outcome.
void ApplicationSetHeadsetFlag(uint8_t value)
{
    const bool enabled = ScriptBoolArgument(value);
    // Setting the current value again must not reinitialise a running device.
    if (enabled == g_HeadsetEnabled)
        return;
    // Without the headset module there is nothing to switch.
    VrModuleInterface* vr = GetVrModule();
    // A missing module and a refusing one are treated alike: the flag keeps its old value.
    if (!vr || !vr->AllowsHeadsetChange(enabled))
        return;
    // Stored before the listeners are called, so one that reads the flag already sees the new
    // value.
    g_HeadsetEnabled = enabled;
    if (!enabled)
        return;
    vr->ReinitialiseDevice();
    // Comes after the device call, so the time spent there lies before the reset.
    if (TimeManager* time = GetTimeManager())
        time->ResetTime(IsWorldRunning());
    // Clears the axes before the listeners run, so they do not meet input from before the switch.
    ClearInputAxes();
    // The output went to the headset while the program runs: the screen
    // changed, and nothing is paused.
    GetEventCallbackLists().lists[kScreenOrFocusChangedEventList].Invoke1(false);
}

// Without settings the answer is false.
uint8_t ApplicationGetSettingsByte()
{
    const ApplicationSettings* settings = Settings();
    return ScriptBoolResult(settings && settings->reservedFlag41);
}

uint8_t ApplicationIsSplashFinished()
{
    const int32_t state = GetShellState().splashPhaseState;
    // States 0 and 1 both count as finished; another value, such as 2, answers false.
    return ScriptBoolResult(state == 0 || state == 1);
}

uint8_t ApplicationIsBatchMode()
{
    return ScriptBoolResult(GetSwitchFlagA());
}

// Bound to scripts as get_isAudioOff.
uint8_t ApplicationIsSecondSwitch()
{
    return ScriptBoolResult(GetSwitchFlagB());
}

uint8_t ApplicationIsInteractive()
{
    return ScriptBoolResult(IsInteractiveRun());
}

int32_t ApplicationGetPlatform()
{
    return kApplicationPlatformId;
}

// Bound twice, as get_isMobilePlatform and as get_isConsolePlatform. The platform id is the
// constant 2, so both answer false; an id of 3 or 5 would make both true.
uint8_t ApplicationIsPlatformKind()
{
    const int32_t platform = kApplicationPlatformId;
    return ScriptBoolResult(platform == 5 || platform == 3);
}

int32_t ApplicationGetSystemLanguage()
{
    return GetSystemLanguage();
}

// The level check as a float. With 3 scenes, index 2 gives 1.0, while 3 and -1 give 0.0.
float ApplicationGetLevelIndexValid(int32_t index)
{
    return ApplicationIsLevelIndexValid(index) ? 1.0f : 0.0f;
}

uint8_t ApplicationIsLevelIndexValid(int32_t index)
{
    // The lower bound is tested too, because the index comes from a script as a signed number.
    return ScriptBoolResult(index >= 0 && index < SceneCount());
}

// Looks in the project's own scene list first and then among the packaged scenes. Without a
// settings manager the first step is skipped and the packages decide alone.
uint8_t ApplicationCanLoadLevel(ScriptObject* name)
{
    // Held in a local because two lookups use the text; a temporary would be gone after the first
    // statement.
    const ScriptUtf8Text text(name);
    const FeatureSettingsManager* settings = GetFeatureSettingsManager();
    if (settings && settings->FindSceneIndex(text.Get()) >= 0)
        return 1;
    return ScriptBoolResult(IsPackagedSceneAvailable(text.Get()));
}

// ---- command line, folders and identity texts ----

uint8_t ApplicationHasCommandLineOption(ScriptObject* name)
{
    // The temporary text lives until the end of the full expression, so the pointer from Get()
    // holds for the whole call.
    return ScriptBoolResult(HasCommandLineOption(ScriptUtf8Text(name).Get()));
}

ScriptObject* ApplicationGetCommandLineOptionValue(ScriptObject* name)
{
    const ScriptUtf8Text text(name);
    const StringArray values = GetCommandLineOptionValues(text.Get());
    // The first value wins: with the values a and b the script gets a. An empty list gives an
    // empty text, so values[0] is not read then.
    return Text(values.empty() ? String() : values[0]);
}

ScriptObject* ApplicationGetDataPath()
{
    return Text(GetDataFolder());
}

// Joins the data folder with the fixed name StreamedContent; scripts know the result as
// get_streamedContentPath.
ScriptObject* ApplicationGetDataSubfolderPath()
{
    return Text(AppendPath(GetDataFolder(), String(kDataSubfolderTextName)));
}

ScriptObject* ApplicationGetPersistentDataPath()
{
    return Text(GetPersistentDataFolder());
}

ScriptObject* ApplicationGetTemporaryCachePath()
{
    return Text(GetTemporaryCacheFolder());
}

ScriptObject* ApplicationGetProductName()
{
    // Without settings an empty text is converted, so the two cases take the same way back to the
    // script.
    return Text(Settings() ? Settings()->titleName : String());
}

ScriptObject* ApplicationGetCompanyName()
{
    return Text(Settings() ? Settings()->publisherName : String());
}

// Text A of the settings is what scripts read as get_identifier.
ScriptObject* ApplicationGetPackageIdentifier()
{
    return Text(GetApplicationSettingsTextA());
}

// Text B of the settings is what scripts read as get_version.
ScriptObject* ApplicationGetVersionText()
{
    return Text(GetApplicationSettingsTextB());
}

ScriptObject* ApplicationGetServiceIdentifier()
{
    return Text(Settings() ? Settings()->serviceIdentifier : String());
}

// The identifier service's two texts: it has no identifier yet.
ScriptObject* ApplicationGetInstallerIdentifier()
{
    return Text("");
}

ScriptObject* ApplicationGetInstallerName()
{
    return Text("");
}

// Answers get_buildGuid.
ScriptObject* ApplicationGetEmptyText()
{
    return Text("");
}

// The player's own constant from the header, not the project's version, which
// ApplicationGetVersionText returns.
ScriptObject* ApplicationGetPlayerVersion()
{
    return Text(kPlayerVersionText);
}

// ---- requests and output ----

void ApplicationCaptureScreenshot(ScriptObject* path, int32_t superSize)
{
    RequestScreenshot(ScriptUtf8Text(path).Get(), superSize);
}

void ApplicationOpenWebAddress(ScriptObject* address)
{
    // The opener gets the address as its one argument, never through a
    // shell, and refuses text that is no address or reads as an option.
    const ScriptUtf8Text text(address);
    const int32_t result = ShellOpenUrl(text.Get());
    // Results up to 32 mean failure, as with the Windows call ShellExecute: 32 logs the line, 33
    // does not.
    if (result <= 32)
    {
        char line[256];
        // An int prints as at most 11 characters, so the line fits the buffer with room to spare.
        std::snprintf(line, sizeof line, "The web address could not be opened (%d).", int(result));
        LogMessage(line, 0, kSourceFile, kOpenAddressFailedLine, 1);
    }
}

// Keeps the callback and marks the request as pending; the answer 0 tells the script that no
// identifier was delivered.
uint8_t ApplicationRequestIdentifier(ScriptObject* callback)
{
    IdentifierRequests& requests = Identifier();
    static bool releaseRegistered = false;
    // The flag lasts as long as the process, so the release function is registered with the first
    // request and not again with later ones.
    if (!releaseRegistered)
    {
        GetScriptBeforeUnloadCallbacks().Register(&ReleaseIdentifierCallbacks, nullptr);
        releaseRegistered = true;
    }
    // A null callback adds no handle, yet the state below still becomes pending.
    if (callback)
        requests.callbacks.push_back(NewStrongScriptHandle(callback));
    // No identifier is ever known here, so every callback waits.
    requests.state = 1;
    return 0;
}

uint8_t ApplicationHasUserAuthorization(int32_t mode)
{
    return ScriptBoolResult(HasUserAuthorization(uint32_t(mode)));
}

// Starts the request and returns a script operation that stands for it. If the wrapper cannot be
// made, the request is taken back and the script gets null.
ScriptObject* ApplicationRequestUserAuthorization(int32_t mode)
{
    AsyncOperation* request = RequestUserAuthorization(uint32_t(mode));
    ScriptObject* wrapper = NewScriptAsyncOperation(request);
    if (!wrapper)
    {
        // Nobody could ever see the answer: the request does not stay open.
        WithdrawUserAuthorizationRequest(request);
        // Released after the withdrawal, which still needs the pointer; this may be the last
        // reference.
        request->Release();
    }
    return wrapper;
}

// The second byte belongs to the signature and has no effect.
void ApplicationCompleteAuthorizationRequest(uint8_t granted, uint8_t)
{
    CompleteUserAuthorization(ScriptBoolArgument(granted));
}

int32_t ApplicationGetRequestedAuthorization()
{
    return int32_t(GetUserAuthorization().requested);
}

// Adds or removes the listener that carries log records to scripts. Repeating the current setting
// changes nothing.
void ApplicationSetLogListening(uint8_t on)
{
    CallbackList& list = GetEventCallbackLists().lists[kLogMessageEventList];
    using Listener = void (*)(const char*, const char*, int, bool);
    if (ScriptBoolArgument(on))
    {
        // The cast gives the null argument a definite type: a callback of the same shape with a
        // leading void pointer.
        if (!g_LogListening)
            list.Register(&ForwardLogEvent, static_cast<void (*)(void*, const char*, const char*, int, bool)>(nullptr));
        g_LogListening = true;
    }
    else if (g_LogListening)
    {
        // Must name the same function that was registered, or the listener would stay in the list.
        list.Unregister(static_cast<Listener>(&ForwardLogEvent));
        g_LogListening = false;
    }
}

// Calls the managed log handler with the four values of the record and returns the integer it
// gives back. 0 also stands for a handler that was not called, that threw or that returned
// nothing, so callers cannot tell these cases from a real 0.
int32_t ForwardLogToScripts(const char* message, const char* stackTrace, int logType, bool flag)
{
    // The flag tells a record of the main thread; only that thread is sure to
    // be attached to the runtime, and managed code on a thread that is not
    // attached brings the runtime down.
    if (!flag || !IsScriptingAvailable())
        return 0;
    const ScriptMethodRef method = CoreScriptClasses().LogCallbackMethod;
    if (method.IsNull())
        return 0;
    ScriptCallContext context(method);
    // The arguments are pushed in the order of the handler's parameters. A null message or stack
    // trace arrives there as an empty string.
    context.PushString(message ? message : "");
    context.PushString(stackTrace ? stackTrace : "");
    context.PushValue(int32_t(logType));
    context.PushBool(flag);
    ScriptObject* exception = nullptr;
    ScriptObject* result = context.Invoke(&exception);
    if (!result || exception)
        return 0;
    int32_t value = 0;
    // The result is a boxed integer whose value lies directly behind the object header. Copying
    // the bytes avoids reading through a pointer of the wrong type.
    std::memcpy(&value, reinterpret_cast<const char*>(result) + kScriptObjectHeaderSize, sizeof value);
    return value;
}

// The setting of the plain log type, the same one that ApplicationGetStackTraceSettingOf reads for
// type 3.
int32_t ApplicationGetStackTraceSetting()
{
    return GetStackTraceMode(kPlainLogType);
}

void ApplicationSetStackTraceSetting(int32_t setting)
{
    SetStackTraceMode(kPlainLogType, setting);
}

int32_t ApplicationGetStackTraceSettingOf(int32_t type)
{
    return GetStackTraceMode(type);
}

void ApplicationSetStackTraceSettingOf(int32_t type, int32_t setting)
{
    SetStackTraceMode(type, setting);
}

// Calls the methods of the array in order on one target, each with the same argument. An exception
// is logged and the loop goes on, so one failing method does not keep the later ones from running.
void ApplicationRunMethodList(ScriptObject* target, ScriptHandle methods, ScriptObject* argument)
{
    if (!target)
        return;
    // The array holds the runtime's method handles, one pointer each.
    ScriptObject* array = GetScriptHandleTarget(methods);
    // A handle without a target counts as an empty array.
    const uint32_t count = array ? GetScriptArrayLength(array) : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        ScriptMethod* method = nullptr;
        // Copies the pointer out of its element. The element size must be that of a pointer: with
        // 8 bytes, element 2 starts 16 bytes into the array data.
        std::memcpy(&method, ScriptArrayElementAddress(array, i, int32_t(sizeof method)), sizeof method);
        // Empty entries are skipped and do not end the loop.
        if (!method)
            continue;
        ScriptCallContext context = ScriptCallContext::ScriptCallContextOnTarget(target, ScriptMethodRef{method, true});
        // Logged here, once, with the runner's own caller text.
        context.SetLogExceptions(false);
        context.PushObject(argument);
        // Declared inside the loop, so an exception from one method is not taken for one of the
        // next.
        ScriptObject* exception = nullptr;
        context.Invoke(&exception);
        if (exception)
            LogScriptException(exception, 0, kMethodListCallerText);
    }
}

// Bound as LogUnavailableFeature.
void ApplicationLogFixedWarning()
{
    LogMessage(kFixedWarningText, 0, kSourceFile, kFixedWarningLine, kFixedWarningMode);
}

void ApplicationLogText(ScriptObject* text)
{
    const ScriptUtf8Text utf8(text);
    // Room for the text, the pattern and the terminator. For "hello" that is 5 + 10 + 1 = 16
    // bytes, while "Script: hello" needs 14 with its terminator; the two spare bytes are the
    // pattern's %s. Sizing by the text keeps long lines from being cut.
    const size_t size = std::strlen(utf8.Get()) + std::strlen(kScriptLogPattern) + 1;
    std::vector<char> line(size);
    // The script text is an argument and not the format, so percent signs in it come out as they
    // stand.
    std::snprintf(line.data(), size, kScriptLogPattern, utf8.Get());
    LogMessage(line.data(), 0, kSourceFile, kScriptLogLine, kScriptLogMode);
}

// A line the user must see wherever the log goes (a project's own switch
// that it cannot honour): logged, and on the terminal while the log is a file.
void ApplicationTellUser(ScriptObject* text)
{
    const ScriptUtf8Text utf8(text);
    TellUser(utf8.Get());
}

// Ends or disturbs the process on request: 0 raises an access violation, 1 logs with the fatal
// error mode, 2 aborts. Other modes do nothing.
void ApplicationForceCrash(int32_t mode)
{
    switch (mode)
    {
    case 0:
        // Logged before the signal is raised, since execution may not come back from it.
        LogMessage("Crashing on request: access violation.", 0, kSourceFile, kForcedCrashLine, 4);
        // The fault the crash reporter handles, raised as the hardware would.
        std::raise(SIGSEGV);
        // Reached when a signal handler returns instead of ending the process.
        break;
    case 1:
        // No signal here: what happens beyond the logged line is decided by the mode given to
        // LogMessage.
        LogMessage("Crashing on request: fatal error.", 0, kSourceFile, kForcedFatalErrorLine, kForcedFatalErrorMode);
        break;
    case 2:
        // Does not return, so control cannot fall into the default case.
        std::abort();
    default:
        break;
    }
}

// ---- fixed answers ----

void ApplicationNoneWithString(ScriptObject*) {}

// Answers GetStreamProgressForLevel. The zero goes out through the pointer, and a null pointer is
// left alone, as in the other functions of this shape.
void ApplicationZeroOutWithString(ScriptObject*, int32_t* out)
{
    if (out)
        *out = 0;
}

// Answers GetStreamProgressForPackages.
void ApplicationZeroOutWithTwoStrings(ScriptObject*, ScriptObject*, int32_t* out)
{
    if (out)
        *out = 0;
}

// Answers GetTeamMembership.
void ApplicationZeroOutWithThreeValues(int32_t, int32_t, int32_t, int32_t* out)
{
    if (out)
        *out = 0;
}

// Answers GetObjectLoadCount.
void ApplicationZeroOutWithObject(ScriptObject*, int32_t* out)
{
    if (out)
        *out = 0;
}

// Answers GetRegionCounts.
void ApplicationZeroOutWithTwoValues(int32_t, int32_t, int32_t* out)
{
    if (out)
        *out = 0;
}

// Shared by GetStreamedBytes and get_loadedObjectCount.
int32_t ApplicationZeroInteger()
{
    return 0;
}

// Answers GetLevelLoadProgress with 1.0 for any name, known or not.
float ApplicationOneWithString(ScriptObject*)
{
    return 1.0f;
}

// Answers get_webSecurityEnabled.
uint8_t ApplicationTrue()
{
    return 1;
}

namespace
{

// Entry i is served by entry i of kFunctions, so a new binding goes to the same position in both
// tables. The null pointer at the end marks the end of the list and stays last.
const char* const kNames[] = {
    "GannetCore.Application::Quit",
    "GannetCore.Application::CancelQuit",
    "GannetCore.Application::get_isPlaying",
    "GannetCore.Application::get_isLoadingInBackground",
    "GannetCore.Application::get_backgroundLoadingPriority",
    "GannetCore.Application::set_backgroundLoadingPriority",
    "GannetCore.Application::get_targetFrameRate",
    "GannetCore.Application::set_targetFrameRate",
    "GannetCore.Application::get_headsetOutput",
    "GannetCore.Application::set_headsetOutput",
    "GannetCore.Application::get_settingsFlag",
    "GannetCore.Application::get_isSplashFinished",
    "GannetCore.Application::get_isBatchMode",
    "GannetCore.Application::get_isAudioOff",
    "GannetCore.Application::get_isInteractive",
    "GannetCore.Application::get_platform",
    "GannetCore.Application::get_isMobilePlatform",
    "GannetCore.Application::get_isConsolePlatform",
    "GannetCore.Application::get_systemLanguage",
    "GannetCore.Application::GetLevelIndexValid",
    "GannetCore.Application::IsLevelIndexValid",
    "GannetCore.Application::CanLoadLevel",
    "GannetCore.Application::HasCommandLineOption",
    "GannetCore.Application::GetCommandLineOptionValue",
    "GannetCore.Application::get_dataPath",
    "GannetCore.Application::get_streamedContentPath",
    "GannetCore.Application::get_persistentDataPath",
    "GannetCore.Application::get_temporaryCachePath",
    "GannetCore.Application::get_productName",
    "GannetCore.Application::get_companyName",
    "GannetCore.Application::get_identifier",
    "GannetCore.Application::get_version",
    "GannetCore.Application::get_serviceIdentifier",
    "GannetCore.Application::get_installerIdentifier",
    "GannetCore.Application::get_installerName",
    "GannetCore.Application::get_buildGuid",
    "GannetCore.Application::get_playerVersion",
    "GannetCore.Application::CaptureScreenshot",
    "GannetCore.Application::OpenURL",
    "GannetCore.Application::RequestIdentifier",
    "GannetCore.Application::HasUserAuthorization",
    "GannetCore.Application::RequestUserAuthorization",
    "GannetCore.Application::CompleteUserAuthorizationRequest",
    "GannetCore.Application::GetRequestedUserAuthorization",
    "GannetCore.Application::SetLogListening",
    "GannetCore.Application::get_stackTraceLogType",
    "GannetCore.Application::set_stackTraceLogType",
    "GannetCore.Application::GetStackTraceLogType",
    "GannetCore.Application::SetStackTraceLogType",
    "GannetCore.Application::InvokeMethodList",
    "GannetCore.Application::LogUnavailableFeature",
    "GannetCore.Application::LogText",
    "GannetCore.Application::TellUser",
    "GannetCore.Application::ForceCrash",
    "GannetCore.Application::GetStreamProgressForLevel",
    "GannetCore.Application::RegisterLogCallbackForLevel",
    "GannetCore.Application::GetStreamProgressForPackages",
    "GannetCore.Application::GetTeamMembership",
    "GannetCore.Application::GetStreamedBytes",
    "GannetCore.Application::GetObjectLoadCount",
    "GannetCore.Application::GetRegionCounts",
    "GannetCore.Application::get_loadedObjectCount",
    "GannetCore.Application::GetLevelLoadProgress",
    "GannetCore.Application::get_webSecurityEnabled",
    nullptr,
};
// Follows the order of kNames. ApplicationIsPlatformKind and ApplicationZeroInteger appear twice
// because two names share each of them; removing a repeat would shift the entries after it onto
// wrong names.
const void* const kFunctions[] = {
    ScriptNativeMethod<&ApplicationQuit>(),
    ScriptNativeMethod<&ApplicationCancelQuit>(),
    ScriptNativeMethod<&ApplicationIsPlaying>(),
    ScriptNativeMethod<&ApplicationIsLoaderBusy>(),
    ScriptNativeMethod<&ApplicationGetLoaderPriority>(),
    ScriptNativeMethod<&ApplicationSetLoaderPriority>(),
    ScriptNativeMethod<&ApplicationGetTargetFrameRate>(),
    ScriptNativeMethod<&ApplicationSetTargetFrameRate>(),
    ScriptNativeMethod<&ApplicationGetHeadsetFlag>(),
    ScriptNativeMethod<&ApplicationSetHeadsetFlag>(),
    ScriptNativeMethod<&ApplicationGetSettingsByte>(),
    ScriptNativeMethod<&ApplicationIsSplashFinished>(),
    ScriptNativeMethod<&ApplicationIsBatchMode>(),
    ScriptNativeMethod<&ApplicationIsSecondSwitch>(),
    ScriptNativeMethod<&ApplicationIsInteractive>(),
    ScriptNativeMethod<&ApplicationGetPlatform>(),
    ScriptNativeMethod<&ApplicationIsPlatformKind>(),
    ScriptNativeMethod<&ApplicationIsPlatformKind>(),
    ScriptNativeMethod<&ApplicationGetSystemLanguage>(),
    ScriptNativeMethod<&ApplicationGetLevelIndexValid>(),
    ScriptNativeMethod<&ApplicationIsLevelIndexValid>(),
    ScriptNativeMethod<&ApplicationCanLoadLevel>(),
    ScriptNativeMethod<&ApplicationHasCommandLineOption>(),
    ScriptNativeMethod<&ApplicationGetCommandLineOptionValue>(),
    ScriptNativeMethod<&ApplicationGetDataPath>(),
    ScriptNativeMethod<&ApplicationGetDataSubfolderPath>(),
    ScriptNativeMethod<&ApplicationGetPersistentDataPath>(),
    ScriptNativeMethod<&ApplicationGetTemporaryCachePath>(),
    ScriptNativeMethod<&ApplicationGetProductName>(),
    ScriptNativeMethod<&ApplicationGetCompanyName>(),
    ScriptNativeMethod<&ApplicationGetPackageIdentifier>(),
    ScriptNativeMethod<&ApplicationGetVersionText>(),
    ScriptNativeMethod<&ApplicationGetServiceIdentifier>(),
    ScriptNativeMethod<&ApplicationGetInstallerIdentifier>(),
    ScriptNativeMethod<&ApplicationGetInstallerName>(),
    ScriptNativeMethod<&ApplicationGetEmptyText>(),
    ScriptNativeMethod<&ApplicationGetPlayerVersion>(),
    ScriptNativeMethod<&ApplicationCaptureScreenshot>(),
    ScriptNativeMethod<&ApplicationOpenWebAddress>(),
    ScriptNativeMethod<&ApplicationRequestIdentifier>(),
    ScriptNativeMethod<&ApplicationHasUserAuthorization>(),
    ScriptNativeMethod<&ApplicationRequestUserAuthorization>(),
    ScriptNativeMethod<&ApplicationCompleteAuthorizationRequest>(),
    ScriptNativeMethod<&ApplicationGetRequestedAuthorization>(),
    ScriptNativeMethod<&ApplicationSetLogListening>(),
    ScriptNativeMethod<&ApplicationGetStackTraceSetting>(),
    ScriptNativeMethod<&ApplicationSetStackTraceSetting>(),
    ScriptNativeMethod<&ApplicationGetStackTraceSettingOf>(),
    ScriptNativeMethod<&ApplicationSetStackTraceSettingOf>(),
    ScriptNativeMethod<&ApplicationRunMethodList>(),
    ScriptNativeMethod<&ApplicationLogFixedWarning>(),
    ScriptNativeMethod<&ApplicationLogText>(),
    ScriptNativeMethod<&ApplicationTellUser>(),
    ScriptNativeMethod<&ApplicationForceCrash>(),
    ScriptNativeMethod<&ApplicationZeroOutWithString>(),
    ScriptNativeMethod<&ApplicationNoneWithString>(),
    ScriptNativeMethod<&ApplicationZeroOutWithTwoStrings>(),
    ScriptNativeMethod<&ApplicationZeroOutWithThreeValues>(),
    ScriptNativeMethod<&ApplicationZeroInteger>(),
    ScriptNativeMethod<&ApplicationZeroOutWithObject>(),
    ScriptNativeMethod<&ApplicationZeroOutWithTwoValues>(),
    ScriptNativeMethod<&ApplicationZeroInteger>(),
    ScriptNativeMethod<&ApplicationOneWithString>(),
    ScriptNativeMethod<&ApplicationTrue>(),
    nullptr,
};
// Both arrays hold pointers, so equal sizes mean equal counts. This catches a forgotten entry but
// not two entries in swapped order.
static_assert(sizeof kNames == sizeof kFunctions);

} // namespace

// A const object is local to its file by default; the extern declaration in the header makes this
// one visible to others.
const ScriptBindingTable kApplicationBindings = {kNames, kFunctions};

void RegisterApplicationBindings()
{
    // The table points at arrays with static storage, so it stays valid for as long as the
    // registry uses it.
    RegisterScriptBindingTable(kApplicationBindings);
}
