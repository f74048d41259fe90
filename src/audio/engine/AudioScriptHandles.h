#pragma once

#include "object/managed/ScriptClasses.h"

// The script methods that audio code calls, found after each script load and
// dropped before each unload. A method that is absent stays null and its call
// does nothing.
struct AudioScriptHandles
{
    // The settings class's static handler of an output configuration change
    // (argument: whether the device list changed).
    ScriptMethodRef configurationChanged;
};
AudioScriptHandles& GetAudioScriptHandles();

// Calls the configuration-changed method when it is known and a script
// runtime runs; an exception is logged by the call.
void InvokeAudioConfigurationChanged(bool deviceListChanged);
