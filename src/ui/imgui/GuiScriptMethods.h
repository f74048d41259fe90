#pragma once

#include "object/managed/ScriptClasses.h"

#include <cstdint>

class ScriptObject;

// The script-side methods and classes the GUI invokes, found by name the
// first time they are needed, again after every script load, and dropped
// before every unload. A missing one stays null and its call does nothing.
struct GuiScriptMethods
{
    ScriptMethodRef setDisplay;
    ScriptMethodRef windowCall;
    ScriptClass* utilityClass = nullptr;
    ScriptClass* behaviourClass = nullptr;
    ScriptMethodRef displayMaskQuery;
    ScriptMethodRef exceptionFilter;
    ScriptMethodRef beginCall;
    ScriptMethodRef endCall;
    ScriptClass* layoutClass = nullptr;
    ScriptClass* skinClass = nullptr;
    bool looked = false;
};
GuiScriptMethods& GetGuiScriptMethods();
// Looks the handles up when not done since the last load.
const GuiScriptMethods& EnsureGuiScriptMethods();
void ForgetGuiScriptMethods();
// Joins the script manager's reload lists once.
void RegisterGuiScriptMethodReload();
// The managed style class, looked up at each call (not kept with the handles
// above, since the script fields ask for it from loading threads).
ScriptClass* FindGuiStyleScriptClass();

// The script-side names.
constexpr const char* kGuiScriptNamespace = "GannetCore";
constexpr const char* kGuiUtilityClassName = "GuiUtility";
constexpr const char* kGuiBehaviourClassName = "ScriptBehaviour";
constexpr const char* kGuiLayoutClassName = "GuiLayoutUtility";
constexpr const char* kGuiSkinClassName = "GuiSkin";
constexpr const char* kGuiStyleClassName = "GuiStyle";
constexpr const char* kGuiDisplayMaskMember = "targetDisplays";

// How the GUI reaches the script side. The defaults call the methods above
// through the script runtime; tests put their own in.
struct GuiScriptCalls
{
    void (*setDisplay)(int32_t display);
    void (*beginCall)(int32_t mode, int32_t instanceId, int32_t withLayout);
    void (*endCall)(int32_t withLayout);
    // Runs the behaviour's GUI method on target; the exception it raised, or null.
    ScriptObject* (*invokeGuiMethod)(ScriptObject* target, ScriptMethod* method, bool hasThis, int32_t instanceId);
    // Whether the exception is the script's request to leave its GUI code early.
    bool (*acceptException)(ScriptObject* exception);
    void (*logException)(ScriptObject* exception, int32_t instanceId);
    // The managed display-mask query; false when it is missing or raised.
    bool (*queryDisplayMask)(ScriptClass* klass, int32_t& mask);
    // The runtime's notification that a GUI call used the mouse.
    void (*notifyMouseUsed)();
    // Runs a window's function through the managed window call; the exception
    // it raised, or null.
    ScriptObject* (*invokeWindowCall)(ScriptObject* function, int32_t id, ScriptObject* skin, int32_t forceRect,
                                      float width, float height, ScriptObject* style);
};
GuiScriptCalls& GetGuiScriptCalls();
// Puts the runtime-backed calls back.
void ResetGuiScriptCalls();
