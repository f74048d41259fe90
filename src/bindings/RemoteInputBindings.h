#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

// The remote inputs to scripts: read an input's values by name, feed those of
// script-fed inputs, add and change inputs while running, and ask whether an
// input's device is connected. Each needs the remote-input settings and the
// network module (both there only with the feature switch); without them, or
// without the input, reads answer neutral values and feeds do nothing. None
// raises.
float RemoteInputReadAnalog(ScriptObject* name);
uint8_t RemoteInputReadButton(ScriptObject* name);
void RemoteInputReadTrackerPosition(ScriptObject* name, Vector3* out);
void RemoteInputReadTrackerRotation(ScriptObject* name, Quaternion* out);
void RemoteInputFeedAnalog(ScriptObject* name, float value);
void RemoteInputFeedButton(ScriptObject* name, uint8_t value);
void RemoteInputFeedTrackerPosition(ScriptObject* name, const Vector3* value);
void RemoteInputFeedTrackerRotation(ScriptObject* name, const Quaternion* value);
uint8_t RemoteInputDefine(ScriptObject* name, ScriptObject* deviceName, ScriptObject* serverAddress, int32_t index,
                          int32_t type);
uint8_t RemoteInputRedefine(ScriptObject* name, ScriptObject* deviceName, ScriptObject* serverAddress,
                            int32_t index, int32_t type);
uint8_t RemoteInputIsDeviceConnected(ScriptObject* name);

// Hands the eleven to the remote-input module's registrar.
void InstallRemoteInputScriptBindings();
