#pragma once

#include "input/InputSensors.h"
#include "input/TouchTracker.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"

// Keys, mouse buttons, virtual axes, touches, typed text and the input
// method to scripts, read from the input manager and the platform back end;
// the motion, compass and location sensors, which this platform lacks, answer
// neutral values.
extern const ScriptBindingTable kInputBindings;
void RegisterInputBindings();

// The touch record scripts receive: the back end's touch slot as it stands.
static_assert(sizeof(Touch) == 68);

// Keys and mouse buttons.
uint8_t InputGetKey(int32_t keyCode);
uint8_t InputGetKeyDown(int32_t keyCode);
uint8_t InputGetKeyUp(int32_t keyCode);
uint8_t InputGetKeyByName(ScriptObject* name);
uint8_t InputGetKeyDownByName(ScriptObject* name);
uint8_t InputGetKeyUpByName(ScriptObject* name);
uint8_t InputGetMouseButton(int32_t button);
uint8_t InputGetMouseButtonDown(int32_t button);
uint8_t InputGetMouseButtonUp(int32_t button);
uint8_t InputGetAnyKey();
uint8_t InputGetAnyKeyDown();
void InputGetMousePosition(Vector3* out);
void InputGetMouseScrollDelta(Vector2* out);
// The name test alone: the key code of a name, raising for none.
int32_t KeyCodeOfScriptName(ScriptObject* name);

// Virtual axes and buttons.
float InputGetAxis(ScriptObject* name);
float InputGetAxisRaw(ScriptObject* name);
uint8_t InputGetButton(ScriptObject* name);
uint8_t InputGetButtonDown(ScriptObject* name);
uint8_t InputGetButtonUp(ScriptObject* name);
void InputResetAxes();
// The back end lets go of what it holds, then the manager clears its axes and keys.
void ClearInputAxes();

// Touches and pointer devices.
int32_t InputGetTouchCount();
void InputGetTouch(int32_t index, Touch* out);
uint8_t InputGetTouchSupported();
uint8_t InputGetMultiTouchEnabled();
void InputSetMultiTouchEnabled(uint8_t enabled);
uint8_t InputGetDigitizerMultiInput();
ScriptObject* InputGetControllerNames();

// Text and the input method.
ScriptObject* InputGetTypedText();
ScriptObject* InputGetCompositionText();
int32_t InputGetCompositionMode();
void InputSetCompositionMode(int32_t mode);
uint8_t InputGetNativeInputMode();
void InputGetCompositionCursor(Vector2* out);
void InputSetCompositionCursor(const Vector2* value);
uint8_t InputGetFirstScriptFlag();
void InputSetFirstScriptFlag(uint8_t value);
uint8_t InputGetSecondScriptFlag();
void InputSetSecondScriptFlag(uint8_t value);

// Sensors without a source.
void InputGetZeroVector(Vector3* out);
void InputGetIdentityAttitude(Quaternion* out);
uint8_t InputGetSensorOff();
void InputSetSensorFlag(uint8_t value);
float InputGetZeroFloat();
void InputSetSensorFloat(float value);
float InputGetCompassMagneticHeading();
float InputGetCompassTrueHeading();
float InputGetCompassHeadingAccuracy();
void InputGetCompassRawVector(Vector3* out);
double InputGetCompassTimestamp();
int32_t InputGetAccelerationEventCount();
void InputGetAccelerationEvent(int32_t index, void* out);
int32_t InputGetZeroInteger();
void InputStartLocationService(float desiredAccuracy, float updateDistance);
void InputStopLocationService();
void InputGetLastLocation(LocationRecord* out);
