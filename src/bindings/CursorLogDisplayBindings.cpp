/*
 * Backs the script-side cursor, debug and display classes with free functions that forward to the
 * engine's managers. Where the display manager or the GUI module is absent, a getter answers a
 * default and a setter does nothing. The display calls go through one callback table shared in
 * s_Displays, so SetScriptDisplayServices must run before they have any effect. Control also flows
 * the other way: publishing the list, activating a display or changing its size calls methods on
 * the script side. At the end, macro lists become name and function arrays that the Register
 * functions hand to the script runtime.
 */
#include "bindings/CursorLogDisplayBindings.h"

#include "app/FeatureSettingsManager.h"
#include "app/LogOutput.h"
#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "core/log/LogMessage.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/textures/DisplayManager.h"
#include "input/backend/Cursor.h"
#include "bindings/ScriptBindingSupport.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptExceptionLog.h"
#include "script/manager/ScriptManager.h"

namespace
{

// Borrowed, not copied, so the table must stay alive while it is set here. Its members can be null
// one by one, and each user tests the member it is about to call.
const ScriptDisplayServices* s_Displays = nullptr;

int32_t DisplayCount()
{
    // The count is asked afresh on every call. Without the table or its count callback it is 0,
    // which puts every index out of range.
    return s_Displays && s_Displays->count ? s_Displays->count() : 0;
}

// A true answer also proves that s_Displays is set, because a missing table counts 0 displays and
// no index is both at least 0 and below 0. The display functions rely on this and use s_Displays
// right after the test. With 2 displays, 0 and 1 pass while -1 and 2 fail.
bool InRange(int32_t index)
{
    return index >= 0 && index < DisplayCount();
}

// The context's id for the log: read on the main thread only, where a wrapper
// whose native object is gone is the script's error.
int32_t LogContextId(ScriptObject* context)
{
    // Id 0 stands both for no context and for a call from another thread; in the second case the
    // wrapper is not looked at, and the record goes out without its context.
    if (!context || !IsMainThread())
        return 0;
    SceneObject* native = static_cast<SceneObject*>(GetScriptWrapperTarget(context));
    // The raise has to leave this function, since the next statement dereferences native.
    if (!native)
        RaiseNullReference();
    return native->GetInstanceId();
}

} // namespace

uint32_t ScriptLogModeOfType(int32_t logType)
{
    static constexpr uint32_t kModes[] = {0x100, 0x200000, 0x200, 0x400, 0x20000};
    // The unsigned cast covers negative types with the same test: -1 becomes 4294967295, fails the
    // comparison and takes the fallback. Type 2 gives 0x200 and, with the script bit, 0x4200; type
    // 7 gives 0x204000.
    const uint32_t mode = uint32_t(logType) < 5u ? kModes[logType] : 0x200000u;
    return mode | kScriptLogModeBit;
}

void SetScriptDisplayServices(const ScriptDisplayServices* services)
{
    // Null is accepted and puts the display calls back to having no displays.
    s_Displays = services;
}

void PublishDisplayList()
{
    // The core class table is only asked for while the script manager exists.
    const ScriptManager* manager = GetScriptManagerObject();
    if (!manager)
        return;
    const ScriptMethodRef method = CoreScriptClasses().DisplayListMethod;
    if (method.IsNull())
        return;
    // With 3 displays the script receives 0, 1, 2. A count of 0 does not stop the call; the script
    // then gets an empty array.
    const int32_t count = DisplayCount();
    DynamicArray<int32_t> indices(MemoryCategory::Temporary);
    for (int32_t index = 0; index < count; ++index)
        indices.PushBack(index);
    ScriptCallContext call(method);
    call.PushObject(NewScriptValueArray(manager->GetCommonClasses().Int32(), int32_t(sizeof(int32_t)), indices.data(),
                                        uint32_t(indices.size())));
    call.Invoke();
}

namespace
{

// The script side's display callbacks, when the engine assembly offers them.
bool DisplayCallbackReady(const ScriptMethodRef& method)
{
    // Both halves are needed: a method to call, and a script manager that still exists at the time
    // of the call.
    return GetScriptManagerObject() && !method.IsNull();
}

} // namespace

void NotifyDisplayActivated(int32_t index)
{
    const ScriptMethodRef method = CoreScriptClasses().DisplayActivatedMethod;
    if (!DisplayCallbackReady(method))
        return;
    ScriptCallContext call(method);
    call.PushValue(index);
    call.Invoke();
}

void NotifyDisplayResolutionChanged(int32_t index, int32_t width, int32_t height)
{
    const ScriptMethodRef method = CoreScriptClasses().DisplayResolutionMethod;
    if (!DisplayCallbackReady(method))
        return;
    // Values are pushed in the order of the script method's parameters: index, width, height.
    ScriptCallContext call(method);
    call.PushValue(index);
    call.PushValue(width);
    call.PushValue(height);
    call.Invoke();
}

// ---- cursor -------------------------------------------------------------------------------------

uint8_t CursorGetVisible()
{
    DisplayManager* manager = GetDisplayManager();
    // With no display manager the cursor counts as visible.
    return ScriptBoolResult(manager ? manager->GetCursorVisible() : true);
}
void CursorSetVisible(uint8_t visible)
{
    if (DisplayManager* manager = GetDisplayManager())
        manager->SetCursorVisible(ScriptBoolArgument(visible));
}
int32_t CursorGetLockState()
{
    DisplayManager* manager = GetDisplayManager();
    return manager ? manager->GetCursorLockMode() : 0;
}
void CursorSetLockState(int32_t state)
{
    if (DisplayManager* manager = GetDisplayManager())
        manager->SetCursorLockMode(state);
}
void CursorSetCursor(ScriptObject* texture, const Vector2* hotspot, int32_t mode)
{
    // A null hotspot means the texture's origin, 0, 0. Any mode other than Software is taken as
    // Hardware, so an unknown number from a script never reaches the cursor code.
    const float x = hotspot ? hotspot->x : 0.0f;
    const float y = hotspot ? hotspot->y : 0.0f;
    SetCursorTexture(GetNativeArgument<SceneObject>(texture), x, y,
                     mode == int32_t(CursorMode::Software) ? CursorMode::Software : CursorMode::Hardware);
}

// ---- logging ------------------------------------------------------------------------------------

void DebugLog(int32_t logType, ScriptObject* message, ScriptObject* context)
{
    // Resolved before the text is converted, so a context that lost its native object raises
    // before anything is logged.
    const int32_t contextId = LogContextId(context);
    // A null message is logged as empty text. The local String keeps the characters alive until
    // LogMessage returns.
    const String text = message ? ScriptStringArg(message).AsString() : String();
    LogMessage(text.c_str(), 0, "", 0, ScriptLogModeOfType(logType), nullptr, contextId);
}
void DebugLogException(ScriptObject* exception, ScriptObject* context)
{
    LogScriptException(exception, LogContextId(context), nullptr);
}
ScriptObject* DebugGetLogFilePath()
{
    const char* path = GetLogFilePath();
    // The null test is needed before building the String; a missing path reaches the script as an
    // empty string, not as null.
    return ScriptStringResult(String(path ? path : ""));
}
// The developer console belongs to the immediate-mode GUI module: without the
// module it is never shown and there is nothing to clear.
uint8_t DebugGetDeveloperConsoleVisible()
{
    ImmediateGuiModuleInterface* gui = GetImmediateGuiModule();
    return ScriptBoolResult(gui && gui->IsDeveloperConsoleVisible());
}
void DebugSetDeveloperConsoleVisible(uint8_t visible)
{
    if (ImmediateGuiModuleInterface* gui = GetImmediateGuiModule())
        gui->SetDeveloperConsoleVisible(ScriptBoolArgument(visible));
}
void DebugClearDeveloperConsole()
{
    if (ImmediateGuiModuleInterface* gui = GetImmediateGuiModule())
        gui->ClearDeveloperConsole();
}
// A player draws no debug lines and has no editor to pause: both do nothing.
void DebugDrawLine(const Vector3*, const Vector3*, const Color*)
{
}
void DebugBreak()
{
}
uint8_t DebugGetIsDevelopmentBuild()
{
    const FeatureSettingsManager* features = GetFeatureSettingsManager();
    // Any non-zero byte counts as true.
    return ScriptBoolResult(features && features->GetSwitchByte(kSwitchDevelopmentBuild) != 0);
}

// ---- displays -----------------------------------------------------------------------------------

void DisplayGetSystemExtImpl(int32_t index, int32_t* width, int32_t* height)
{
    // The callbacks take references, so null pointers must be turned away before they are
    // dereferenced. On every early return the caller's width and height keep their former values.
    if (!InRange(index) || !width || !height || !s_Displays->nativeSize)
        return;
    s_Displays->nativeSize(index, *width, *height);
}
void DisplayGetRenderingExtImpl(int32_t index, int32_t* width, int32_t* height)
{
    if (!InRange(index) || !width || !height || !s_Displays->renderSize)
        return;
    s_Displays->renderSize(index, *width, *height);
}
uint8_t DisplayActivateImpl(int32_t index, int32_t width, int32_t height, int32_t refreshRate)
{
    if (!InRange(index) || !s_Displays->activate)
        return ScriptBoolResult(false);
    // A refused activation answers false and sends no notification; scripts hear only of requests
    // the shell accepted.
    if (!s_Displays->activate(index, width, height, refreshRate))
        return ScriptBoolResult(false);
    NotifyDisplayActivated(index);
    return ScriptBoolResult(true);
}
uint8_t DisplaySetParamsImpl(int32_t index, int32_t width, int32_t height, int32_t x, int32_t y)
{
    if (!InRange(index) || !s_Displays->setParameters)
        return ScriptBoolResult(false);
    // A window that could not be moved keeps its size, and scripts hear
    // only of a size that changed.
    int32_t oldWidth = 0, oldHeight = 0;
    // The old size has to be read before setParameters runs, or there would be nothing to compare
    // with.
    if (s_Displays->renderSize)
        s_Displays->renderSize(index, oldWidth, oldHeight);
    s_Displays->setParameters(index, width, height, x, y);
    if (s_Displays->renderSize)
    {
        // Starting from the old size means that a callback which writes nothing reads as no
        // change.
        int32_t newWidth = oldWidth, newHeight = oldHeight;
        s_Displays->renderSize(index, newWidth, newHeight);
        // Scripts get the measured size, not the requested one. If 1920 x 1080 is asked of a 1280
        // x 720 display and the size stays 1280 x 720, nothing is sent; a change in height alone
        // is enough to send.
        if (newWidth != oldWidth || newHeight != oldHeight)
            NotifyDisplayResolutionChanged(index, newWidth, newHeight);
    }
    // True says that the request was passed on, not that the size or position changed, because
    // setParameters reports no result.
    return ScriptBoolResult(true);
}
int32_t DisplayRelativeMouseAtImpl(int32_t x, int32_t y, int32_t* outX, int32_t* outY)
{
    // There is no index to check here, so the table itself is tested instead of going through
    // InRange. On failure the answer is 0 and both outputs stay untouched.
    if (!s_Displays || !s_Displays->fromScreenPoint || !outX || !outY)
        return 0;
    return s_Displays->fromScreenPoint(x, y, *outX, *outY);
}

namespace
{

// Each entry pairs a script method's full name with the function behind it. A new binding needs
// one line here, and the function's parameters must match what the script side passes.
#define CURSOR(X)                                                                                            \
    X("GannetCore.Cursor::get_visible", CursorGetVisible)                                                    \
    X("GannetCore.Cursor::set_visible", CursorSetVisible)                                                    \
    X("GannetCore.Cursor::get_lockState", CursorGetLockState)                                                \
    X("GannetCore.Cursor::set_lockState", CursorSetLockState)                                                \
    X("GannetCore.Cursor::SetCursor", CursorSetCursor)

#define DEBUG_LOG(X)                                                                                         \
    X("GannetCore.Debug::Log", DebugLog)                                                                     \
    X("GannetCore.Debug::LogException", DebugLogException)                                                   \
    X("GannetCore.Debug::get_logFilePath", DebugGetLogFilePath)                                              \
    X("GannetCore.Debug::get_developerConsoleVisible", DebugGetDeveloperConsoleVisible)                      \
    X("GannetCore.Debug::set_developerConsoleVisible", DebugSetDeveloperConsoleVisible)                      \
    X("GannetCore.Debug::ClearDeveloperConsole", DebugClearDeveloperConsole)                                \
    X("GannetCore.Debug::get_isDebugBuild", DebugGetIsDevelopmentBuild)                                      \
    X("GannetCore.Debug::DrawLine_ByRef", DebugDrawLine)                                                  \
    X("GannetCore.Debug::Break", DebugBreak)

#define DISPLAY(X)                                                                                           \
    X("GannetCore.Display::GetSystemExtImpl", DisplayGetSystemExtImpl)                                       \
    X("GannetCore.Display::GetRenderingExtImpl", DisplayGetRenderingExtImpl)                                 \
    X("GannetCore.Display::ActivateDisplayImpl", DisplayActivateImpl)                                        \
    X("GannetCore.Display::SetParamsImpl", DisplaySetParamsImpl)                                             \
    X("GannetCore.Display::RelativeMouseAtImpl", DisplayRelativeMouseAtImpl)

// Both macros are applied to the same list, so entry i of a name array always belongs to entry i
// of its function array. The function is a template argument, which requires a name that is not
// overloaded.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The closing nullptr marks the end in both arrays, as the tables below are given no length.
const char* const kCursorNames[] = {CURSOR(BINDING_NAME) nullptr};
const void* const kCursorFunctions[] = {CURSOR(BINDING_FUNCTION) nullptr};
const char* const kDebugNames[] = {DEBUG_LOG(BINDING_NAME) nullptr};
const void* const kDebugFunctions[] = {DEBUG_LOG(BINDING_FUNCTION) nullptr};
const char* const kDisplayNames[] = {DISPLAY(BINDING_NAME) nullptr};
const void* const kDisplayFunctions[] = {DISPLAY(BINDING_FUNCTION) nullptr};

} // namespace

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const would otherwise be local to this source.
const ScriptBindingTable kCursorBindings = {kCursorNames, kCursorFunctions};
const ScriptBindingTable kDebugBindings = {kDebugNames, kDebugFunctions};
const ScriptBindingTable kDisplayBindings = {kDisplayNames, kDisplayFunctions};

void RegisterCursorBindings()
{
    RegisterScriptBindingTable(kCursorBindings);
}
void RegisterDebugBindings()
{
    RegisterScriptBindingTable(kDebugBindings);
}
void RegisterDisplayBindings()
{
    RegisterScriptBindingTable(kDisplayBindings);
}
