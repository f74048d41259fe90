#pragma once

#include "bindings/ScriptBindingSupport.h"

// The application-wide services to scripts: quitting and run state, the
// frame-rate target, the loader's state and priority, command-line options,
// folders and identity texts, screenshots, the web address opener, user
// authorization, log listening, stack-trace settings, crashes on request for
// testing, and fixed answers for what this player lacks. All static; none raises.
extern const ScriptBindingTable kApplicationBindings;
void RegisterApplicationBindings();

// Fixed texts and numbers of the family.
constexpr int32_t kApplicationPlatformId = 2;
constexpr const char* kDataSubfolderTextName = "StreamedContent";
constexpr const char* kPlayerVersionText = "1.0.0";
constexpr const char* kMethodListCallerText = "Application.InvokeMethodList: ";
constexpr const char* kFixedWarningText = "This feature is not available in this player.";
constexpr const char* kScriptLogPattern = "Script: %s";
constexpr uint32_t kFixedWarningMode = 0x200;
constexpr uint32_t kScriptLogMode = 4;
constexpr uint32_t kForcedFatalErrorMode = 0x8011;

// Quitting and run state.
void ApplicationQuit();
void ApplicationCancelQuit();
uint8_t ApplicationIsPlaying();
uint8_t ApplicationIsLoaderBusy();
int32_t ApplicationGetLoaderPriority();
void ApplicationSetLoaderPriority(int32_t priority);
int32_t ApplicationGetTargetFrameRate();
void ApplicationSetTargetFrameRate(int32_t rate);
uint8_t ApplicationGetHeadsetFlag();
void ApplicationSetHeadsetFlag(uint8_t enabled);
uint8_t ApplicationGetSettingsByte();
uint8_t ApplicationIsSplashFinished();
uint8_t ApplicationIsBatchMode();
uint8_t ApplicationIsSecondSwitch();
uint8_t ApplicationIsInteractive();
int32_t ApplicationGetPlatform();
uint8_t ApplicationIsPlatformKind();
int32_t ApplicationGetSystemLanguage();
float ApplicationGetLevelIndexValid(int32_t index);
uint8_t ApplicationIsLevelIndexValid(int32_t index);
uint8_t ApplicationCanLoadLevel(ScriptObject* name);

// Command line, folders and identity texts.
uint8_t ApplicationHasCommandLineOption(ScriptObject* name);
ScriptObject* ApplicationGetCommandLineOptionValue(ScriptObject* name);
ScriptObject* ApplicationGetDataPath();
ScriptObject* ApplicationGetDataSubfolderPath();
ScriptObject* ApplicationGetPersistentDataPath();
ScriptObject* ApplicationGetTemporaryCachePath();
ScriptObject* ApplicationGetProductName();
ScriptObject* ApplicationGetCompanyName();
ScriptObject* ApplicationGetPackageIdentifier();
ScriptObject* ApplicationGetVersionText();
ScriptObject* ApplicationGetServiceIdentifier();
ScriptObject* ApplicationGetInstallerIdentifier();
ScriptObject* ApplicationGetInstallerName();
ScriptObject* ApplicationGetEmptyText();
ScriptObject* ApplicationGetPlayerVersion();

// Requests and output.
void ApplicationCaptureScreenshot(ScriptObject* path, int32_t superSize);
void ApplicationOpenWebAddress(ScriptObject* address);
uint8_t ApplicationRequestIdentifier(ScriptObject* callback);
uint8_t ApplicationHasUserAuthorization(int32_t mode);
ScriptObject* ApplicationRequestUserAuthorization(int32_t mode);
void ApplicationCompleteAuthorizationRequest(uint8_t granted, uint8_t flag);
int32_t ApplicationGetRequestedAuthorization();
void ApplicationSetLogListening(uint8_t on);
int32_t ApplicationGetStackTraceSetting();
void ApplicationSetStackTraceSetting(int32_t setting);
int32_t ApplicationGetStackTraceSettingOf(int32_t type);
void ApplicationSetStackTraceSettingOf(int32_t type, int32_t setting);
void ApplicationRunMethodList(ScriptObject* target, ScriptHandle methods, ScriptObject* argument);
void ApplicationLogFixedWarning();
void ApplicationLogText(ScriptObject* text);
void ApplicationForceCrash(int32_t mode);

// Fixed answers.
void ApplicationNoneWithString(ScriptObject*);
void ApplicationZeroOutWithString(ScriptObject*, int32_t* out);
void ApplicationZeroOutWithTwoStrings(ScriptObject*, ScriptObject*, int32_t* out);
void ApplicationZeroOutWithThreeValues(int32_t, int32_t, int32_t, int32_t* out);
void ApplicationZeroOutWithObject(ScriptObject*, int32_t* out);
void ApplicationZeroOutWithTwoValues(int32_t, int32_t, int32_t* out);
int32_t ApplicationZeroInteger();
float ApplicationOneWithString(ScriptObject*);
uint8_t ApplicationTrue();

// The log-message listener that log listening registers: the core table's
// log handler runs with the record when scripting is up and the record comes
// from the main thread (flag set); 0 otherwise.
int32_t ForwardLogToScripts(const char* message, const char* stackTrace, int logType, bool flag);
