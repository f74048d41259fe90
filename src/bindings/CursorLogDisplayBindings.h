#pragma once

#include "math/Color.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"

// The cursor (visibility, lock state, the texture it shows), logging from
// any thread, and the displays a script can render to. None raises except a
// log call on the main thread whose context object has lost its native side.
extern const ScriptBindingTable kCursorBindings;
extern const ScriptBindingTable kDebugBindings;
extern const ScriptBindingTable kDisplayBindings;
void RegisterCursorBindings();
void RegisterDebugBindings();
void RegisterDisplayBindings();

// Every script log record carries this bit besides its class.
constexpr uint32_t kScriptLogModeBit = 0x4000;
// The record class of a log type (0 error, 1 assertion, 2 warning, 3 plain
// message, 4 exception; any other one counts as an assertion).
uint32_t ScriptLogModeOfType(int32_t logType);

// The display table lives with the shell, above the bindings; the shell fills
// these at start-up. Without them there is one display that cannot change.
struct ScriptDisplayServices
{
    int32_t (*count)() = nullptr;
    void (*nativeSize)(int32_t index, int32_t& width, int32_t& height) = nullptr;
    void (*renderSize)(int32_t index, int32_t& width, int32_t& height) = nullptr;
    bool (*activate)(int32_t index, int32_t width, int32_t height, int32_t refreshRate) = nullptr;
    void (*setParameters)(int32_t index, int32_t width, int32_t height, int32_t x, int32_t y) = nullptr;
    int32_t (*fromScreenPoint)(int32_t x, int32_t y, int32_t& localX, int32_t& localY) = nullptr;
};
void SetScriptDisplayServices(const ScriptDisplayServices* services);
// Hands the scripts the list of displays, their indices 0 to count - 1, once
// the script runtime is up; nothing without the engine assembly.
void PublishDisplayList();
// Tell the scripts that display index was activated (the screen took the
// request, as the activation call answers), or that its rendering size became
// width x height; nothing without the engine assembly.
void NotifyDisplayActivated(int32_t index);
void NotifyDisplayResolutionChanged(int32_t index, int32_t width, int32_t height);

uint8_t CursorGetVisible();
void CursorSetVisible(uint8_t visible);
int32_t CursorGetLockState();
void CursorSetLockState(int32_t state);
void CursorSetCursor(ScriptObject* texture, const Vector2* hotspot, int32_t mode);

void DebugLog(int32_t logType, ScriptObject* message, ScriptObject* context);
void DebugLogException(ScriptObject* exception, ScriptObject* context);
ScriptObject* DebugGetLogFilePath();
// The GUI module's developer console: shown or not, and emptied; false and
// nothing done without the module.
uint8_t DebugGetDeveloperConsoleVisible();
void DebugSetDeveloperConsoleVisible(uint8_t visible);
void DebugClearDeveloperConsole();
// Accepted and ignored: a player neither draws debug lines nor pauses.
void DebugDrawLine(const Vector3* start, const Vector3* end, const Color* color);
void DebugBreak();
// The feature settings' development-build byte; false without the settings.
uint8_t DebugGetIsDevelopmentBuild();

void DisplayGetSystemExtImpl(int32_t index, int32_t* width, int32_t* height);
void DisplayGetRenderingExtImpl(int32_t index, int32_t* width, int32_t* height);
uint8_t DisplayActivateImpl(int32_t index, int32_t width, int32_t height, int32_t refreshRate);
uint8_t DisplaySetParamsImpl(int32_t index, int32_t width, int32_t height, int32_t x, int32_t y);
int32_t DisplayRelativeMouseAtImpl(int32_t x, int32_t y, int32_t* outX, int32_t* outY);
