/*
 * Lets scripts read, feed and define remote inputs by name. Reads look an entry up through
 * RemoteInputNamed, while feeds go through FedRemoteInputNamed, which adds a check on the entry's
 * type; both start at RemoteInputsInUse, so a switched-off feature ends each call early. Feeds
 * write straight into the entry that reads use, so a fed value shows in the next read unless
 * something else changes it in between. At startup the name and function arrays go to the module,
 * whose registrar walks them.
 */
#include "bindings/RemoteInputBindings.h"

#include "app/ModuleInterfaces.h"
#include "app/remoteinput/RemoteInputModule.h"
#include "app/remoteinput/RemoteInputSettings.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/managed/ScriptStrings.h"

namespace
{

// The settings when the module runs (they and the network module come with the same switch).
RemoteInputSettings* RemoteInputsInUse()
{
    // The network module is tested for presence only; callers work with the settings alone.
    RemoteInputSettings* settings = GetRemoteInputSettings();
    return settings && GetNetworkModule() ? settings : nullptr;
}

// Gives the live entry inside the settings, not a copy, so a write through the pointer changes the
// input itself. Null covers both a switched-off feature and an unknown name.
RemoteInputEntry* RemoteInputNamed(ScriptObject* name)
{
    RemoteInputSettings* settings = RemoteInputsInUse();
    if (!settings)
        return nullptr;
    const String text = ScriptStringArg(name).AsString();
    return settings->FindEntry(text);
}

// Feeds reach only inputs that scripts feed; the others come from the device poll.
RemoteInputEntry* FedRemoteInputNamed(ScriptObject* name)
{
    // An entry of another type is found by name yet answered as null here, so a feed to it is
    // dropped while reads of it still work.
    RemoteInputEntry* entry = RemoteInputNamed(name);
    return entry && entry->type == kRemoteInputScriptFed ? entry : nullptr;
}

} // namespace

float RemoteInputReadAnalog(ScriptObject* name)
{
    RemoteInputEntry* entry = RemoteInputNamed(name);
    return entry ? entry->axisValue : 0.0f;
}

uint8_t RemoteInputReadButton(ScriptObject* name)
{
    RemoteInputEntry* entry = RemoteInputNamed(name);
    // Any non-zero state counts as pressed.
    return ScriptBoolResult(entry && entry->buttonState != 0);
}

void RemoteInputReadTrackerPosition(ScriptObject* name, Vector3* out)
{
    RemoteInputEntry* entry = RemoteInputNamed(name);
    if (out)
        *out = entry ? entry->position : Vector3(0, 0, 0);
}

void RemoteInputReadTrackerRotation(ScriptObject* name, Quaternion* out)
{
    RemoteInputEntry* entry = RemoteInputNamed(name);
    // The fallback is the identity rotation, so a script can apply it without turning anything;
    // four zeros would not be a rotation.
    if (out)
        *out = entry ? entry->rotation : Quaternion(0, 0, 0, 1);
}

void RemoteInputFeedAnalog(ScriptObject* name, float value)
{
    if (RemoteInputEntry* entry = FedRemoteInputNamed(name))
        entry->axisValue = value;
}

void RemoteInputFeedButton(ScriptObject* name, uint8_t value)
{
    // Stored as exactly 1 or 0, whatever non-zero byte the script passed.
    if (RemoteInputEntry* entry = FedRemoteInputNamed(name))
        entry->buttonState = ScriptBoolArgument(value) ? 1 : 0;
}

void RemoteInputFeedTrackerPosition(ScriptObject* name, const Vector3* value)
{
    RemoteInputEntry* entry = FedRemoteInputNamed(name);
    if (entry && value)
        entry->position = *value;
}

void RemoteInputFeedTrackerRotation(ScriptObject* name, const Quaternion* value)
{
    RemoteInputEntry* entry = FedRemoteInputNamed(name);
    if (entry && value)
        entry->rotation = *value;
}

// Index and type go to the settings as given, and their answer becomes the result. False can
// therefore mean a refused definition or a feature that is not in use.
uint8_t RemoteInputDefine(ScriptObject* name, ScriptObject* deviceName, ScriptObject* serverAddress, int32_t index,
                          int32_t type)
{
    RemoteInputSettings* settings = RemoteInputsInUse();
    if (!settings)
        return ScriptBoolResult(false);
    return ScriptBoolResult(settings->DefineEntry(ScriptStringArg(name).AsString(),
                                                  ScriptStringArg(deviceName).AsString(),
                                                  ScriptStringArg(serverAddress).AsString(), index, type));
}

// Same path as RemoteInputDefine, but through RedefineEntry, which changes an input that exists.
uint8_t RemoteInputRedefine(ScriptObject* name, ScriptObject* deviceName, ScriptObject* serverAddress,
                            int32_t index, int32_t type)
{
    RemoteInputSettings* settings = RemoteInputsInUse();
    if (!settings)
        return ScriptBoolResult(false);
    return ScriptBoolResult(settings->RedefineEntry(ScriptStringArg(name).AsString(),
                                                    ScriptStringArg(deviceName).AsString(),
                                                    ScriptStringArg(serverAddress).AsString(), index, type));
}

uint8_t RemoteInputIsDeviceConnected(ScriptObject* name)
{
    RemoteInputSettings* settings = RemoteInputsInUse();
    // The name is converted only when there are settings to ask.
    return ScriptBoolResult(settings && settings->IsDeviceConnected(ScriptStringArg(name).AsString()));
}

namespace
{

#define REMOTE_INPUT_BINDINGS(X)                                                                                  \
    X("GannetCore.RemoteInput::ReadAnalog", RemoteInputReadAnalog)                                               \
    X("GannetCore.RemoteInput::ReadButton", RemoteInputReadButton)                                               \
    X("GannetCore.RemoteInput::ReadTrackerPosition_ByRef", RemoteInputReadTrackerPosition)                    \
    X("GannetCore.RemoteInput::ReadTrackerRotation_ByRef", RemoteInputReadTrackerRotation)                    \
    X("GannetCore.RemoteInput::FeedAnalog", RemoteInputFeedAnalog)                                               \
    X("GannetCore.RemoteInput::FeedButton", RemoteInputFeedButton)                                               \
    X("GannetCore.RemoteInput::FeedTrackerPosition", RemoteInputFeedTrackerPosition)                             \
    X("GannetCore.RemoteInput::FeedTrackerRotation", RemoteInputFeedTrackerRotation)                             \
    X("GannetCore.RemoteInput::DefineInput", RemoteInputDefine)                                                  \
    X("GannetCore.RemoteInput::RedefineInput", RemoteInputRedefine)                                              \
    X("GannetCore.RemoteInput::IsDeviceConnected", RemoteInputIsDeviceConnected)

// Each expansion ends in its own comma, so nullptr can follow the list directly.
#define REMOTE_INPUT_NAME(name, function) name,
#define REMOTE_INPUT_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kRemoteInputNames[] = {REMOTE_INPUT_BINDINGS(REMOTE_INPUT_NAME) nullptr};
const void* const kRemoteInputFunctions[] = {REMOTE_INPUT_BINDINGS(REMOTE_INPUT_FUNCTION) nullptr};
static_assert(sizeof kRemoteInputNames == sizeof kRemoteInputFunctions, "parallel tables");
// The extra one is the closing nullptr: eleven functions make twelve elements. A row added to the
// list without raising kRemoteInputFunctionCount stops the build here.
static_assert(sizeof kRemoteInputNames / sizeof kRemoteInputNames[0] == kRemoteInputFunctionCount + 1);
#undef REMOTE_INPUT_NAME
#undef REMOTE_INPUT_FUNCTION

} // namespace

void InstallRemoteInputScriptBindings()
{
    // Both arrays have static storage, so the pointers stay valid after this returns.
    SetRemoteInputBindingTable(kRemoteInputNames, kRemoteInputFunctions);
}
