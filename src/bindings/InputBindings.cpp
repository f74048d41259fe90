/*
 * Answers script calls about keys, mouse, axes, touches, text entry and sensors. Key names and
 * mouse buttons are first turned into key codes, so all three forms of key query end in the same
 * pressed, held and released tests of the shared InputManager. Touch and controller calls use free
 * functions instead, and the sensor calls give constants or stored records. Bad key codes, names,
 * buttons and touch indices raise script exceptions, while null output pointers are ignored. Two
 * parallel arrays at the end pair script names with functions by position.
 */
#include "bindings/InputBindings.h"

#include "core/log/LogMessage.h"
#include "input/InputManager.h"
#include "input/KeyNames.h"
#include "input/backend/PlatformInput.h"
#include "script/manager/ScriptManager.h"

#include <cstring>

namespace
{

// Dereferences the manager without a test, so it has to exist before a function that calls this
// runs. ClearInputAxes fetches the pointer itself and can therefore run without a manager.
InputManager& Input()
{
    return *GetInputManager();
}

// Code 0 is no key and answers false; any other code outside the table raises.
bool CheckedKeyCode(int32_t keyCode)
{
    if (keyCode == 0)
        return false;
    // Zero has already returned, so this accepts 1 up to kKeyCodeCount - 1. A code of -1 raises,
    // as does kKeyCodeCount itself.
    if (keyCode < 1 || keyCode >= kKeyCodeCount)
        RaiseArgumentException("Invalid key code %d.", int(keyCode));
    return true;
}

// Maps a button number onto the key code range: 0 gives kFirstMouseButtonKeyCode and 2 gives that
// code plus 2. Zero is a real button here, so unlike key code 0 it gets no special answer.
int32_t MouseButtonKeyCode(int32_t button)
{
    if (button < 0 || button >= kMouseButtonKeyCodeCount)
        RaiseArgumentException("Invalid mouse button %d.", int(button));
    return kFirstMouseButtonKeyCode + button;
}

// A key that counts as pressed also counts as held, even if IsKeyHeld says no. A script that sees
// GetKeyDown return true for a key thus sees GetKey return true as well.
bool Held(int32_t keyCode)
{
    const InputManager& input = Input();
    return input.WasKeyPressed(keyCode) || input.IsKeyHeld(keyCode);
}

} // namespace

// ---- keys and mouse buttons ----

uint8_t InputGetKey(int32_t keyCode)
{
    // The check has to stand on the left: for code 0 it returns false and the manager is never
    // asked, and for a code outside the table it raises before the lookup.
    return ScriptBoolResult(CheckedKeyCode(keyCode) && Held(keyCode));
}

uint8_t InputGetKeyDown(int32_t keyCode)
{
    return ScriptBoolResult(CheckedKeyCode(keyCode) && Input().WasKeyPressed(keyCode));
}

uint8_t InputGetKeyUp(int32_t keyCode)
{
    return ScriptBoolResult(CheckedKeyCode(keyCode) && Input().WasKeyReleased(keyCode));
}

// Resolves a key name for the three by-name queries. An unknown name raises, whereas the integer
// queries quietly answer false for code 0.
int32_t KeyCodeOfScriptName(ScriptObject* name)
{
    // A named local, because the text is needed twice: for the lookup and again for the error
    // message.
    const ScriptUtf8Text text(name);
    const int32_t keyCode = GetKeyCodeFromName(text.Get());
    if (keyCode == 0)
        RaiseArgumentException("Input key named '%s' is unknown.", text.Get());
    return keyCode;
}

uint8_t InputGetKeyByName(ScriptObject* name)
{
    return ScriptBoolResult(Held(KeyCodeOfScriptName(name)));
}

uint8_t InputGetKeyDownByName(ScriptObject* name)
{
    return ScriptBoolResult(Input().WasKeyPressed(KeyCodeOfScriptName(name)));
}

uint8_t InputGetKeyUpByName(ScriptObject* name)
{
    return ScriptBoolResult(Input().WasKeyReleased(KeyCodeOfScriptName(name)));
}

// Mouse buttons live among the key codes, so the ordinary key tests answer for them once the
// number is mapped.
uint8_t InputGetMouseButton(int32_t button)
{
    return ScriptBoolResult(Held(MouseButtonKeyCode(button)));
}

uint8_t InputGetMouseButtonDown(int32_t button)
{
    return ScriptBoolResult(Input().WasKeyPressed(MouseButtonKeyCode(button)));
}

uint8_t InputGetMouseButtonUp(int32_t button)
{
    return ScriptBoolResult(Input().WasKeyReleased(MouseButtonKeyCode(button)));
}

uint8_t InputGetAnyKey()
{
    return ScriptBoolResult(Input().AnyKey());
}

uint8_t InputGetAnyKeyDown()
{
    return ScriptBoolResult(Input().AnyKeyDown());
}

void InputGetMousePosition(Vector3* out)
{
    // The mouse has only two coordinates; z is filled with 0 because the script side expects a
    // Vector3.
    if (out)
        *out = Vector3(Input().GetMouseX(), Input().GetMouseY(), 0.0f);
}

void InputGetMouseScrollDelta(Vector2* out)
{
    if (out)
        *out = Vector2(Input().GetScrollDeltaX(), Input().GetScrollDeltaY());
}

// ---- virtual axes and buttons ----

float InputGetAxis(ScriptObject* name)
{
    // The temporary text lives until the end of the full expression, so the pointer from Get is
    // valid during the call but not after it. The axis and button queries below depend on the same
    // lifetime.
    return Input().GetAxis(ScriptUtf8Text(name).Get());
}

float InputGetAxisRaw(ScriptObject* name)
{
    return Input().GetAxisUnsmoothed(ScriptUtf8Text(name).Get());
}

uint8_t InputGetButton(ScriptObject* name)
{
    return ScriptBoolResult(Input().GetButton(ScriptUtf8Text(name).Get()));
}

uint8_t InputGetButtonDown(ScriptObject* name)
{
    return ScriptBoolResult(Input().WasButtonPressed(ScriptUtf8Text(name).Get()));
}

uint8_t InputGetButtonUp(ScriptObject* name)
{
    return ScriptBoolResult(Input().WasButtonReleased(ScriptUtf8Text(name).Get()));
}

// Drops the current input state. Each half is guarded on its own, so the call also works when only
// the back end or only the manager exists.
void ClearInputAxes()
{
    // The back end goes first, so whatever its update passes to the manager is cleared by the
    // second step as well.
    if (PlatformInput* backEnd = GetPlatformInput())
        backEnd->Update(true);
    if (InputManager* input = GetInputManager())
        input->ClearInputState();
}

void InputResetAxes()
{
    ClearInputAxes();
}

// ---- touches and pointer devices ----

int32_t InputGetTouchCount()
{
    return GetTouchCount();
}

// Valid indices run from 0 to the touch count minus 1: with two touches, 0 and 1 are accepted and
// 2 raises. A touch that is in range but cannot be read raises a different error.
void InputGetTouch(int32_t index, Touch* out)
{
    if (index < 0 || index >= GetTouchCount())
        RaiseArgumentException("Touch index %d is out of bounds.", int(index));
    // Read into a local first, so the caller's record stays untouched when the read fails.
    Touch touch;
    if (!GetTouch(index, touch))
        RaiseEngineException("The touch %d could not be read.", int(index));
    if (out)
        std::memcpy(out, &touch, sizeof touch);
}

uint8_t InputGetTouchSupported()
{
    // Without a platform back end the answer is false and IsTouchSupported is not called.
    return ScriptBoolResult(HasPlatformInput() && IsTouchSupported());
}

uint8_t InputGetMultiTouchEnabled()
{
    return ScriptBoolResult(IsMultiTouchEnabled());
}

void InputSetMultiTouchEnabled(uint8_t enabled)
{
    SetMultiTouchEnabled(ScriptBoolArgument(enabled));
}

uint8_t InputGetDigitizerMultiInput()
{
    // A separate query from the one behind touchSupported, and one made without the back-end test,
    // so the two properties can differ.
    return ScriptBoolResult(IsTouchInputSupported());
}

// Returns an array with one string per controller name. Having no controllers gives an empty
// array, while a missing string class gives null.
ScriptObject* InputGetControllerNames()
{
    StringList names;
    GetControllerNames(names);
    GetExtraControllerNames(names);
    ScriptManager* manager = GetScriptManagerObject();
    ScriptClass* stringClass = manager ? manager->GetCommonClasses().String() : nullptr;
    if (!stringClass)
        return nullptr;
    ScriptObject* array = NewScriptArray(stringClass, kScriptReferenceSize, uint32_t(names.size()));
    // A failed array allocation skips the loop and null is returned. The elements are references,
    // so they are stored one at a time through the setter instead of being filled from a native
    // block like the impostor value arrays.
    for (uint32_t i = 0; array && i < names.size(); ++i)
        SetScriptArrayElementRef(array, i, ScriptStringResult(names[i]));
    return array;
}

// ---- text and the input method ----

ScriptObject* InputGetTypedText()
{
    return ScriptStringResult(Input().GetTypedText());
}

ScriptObject* InputGetCompositionText()
{
    return ScriptStringResult(Input().GetCompositionString());
}

int32_t InputGetCompositionMode()
{
    return Input().GetInputMethodMode();
}

void InputSetCompositionMode(int32_t mode)
{
    Input().SetInputMethodMode(mode);
}

// Scripts read this value as imeIsSelected.
uint8_t InputGetNativeInputMode()
{
    return ScriptBoolResult(Input().GetNativeInputMode());
}

void InputGetCompositionCursor(Vector2* out)
{
    if (out)
        *out = Vector2(Input().GetCompositionCursorX(), Input().GetCompositionCursorY());
}

void InputSetCompositionCursor(const Vector2* value)
{
    // A null pointer leaves the cursor where it was.
    if (value)
        Input().SetCompositionCursor(value->x, value->y);
}

// Bound to the script property simulateMouseWithTouches, as is the setter that follows.
uint8_t InputGetFirstScriptFlag()
{
    return ScriptBoolResult(Input().GetTouchToMouse());
}

void InputSetFirstScriptFlag(uint8_t value)
{
    Input().SetTouchToMouse(ScriptBoolArgument(value));
}

// Bound to the script property eatKeyPressOnTextFieldFocus, as is the setter that follows.
uint8_t InputGetSecondScriptFlag()
{
    return ScriptBoolResult(Input().GetSecondScriptFlag());
}

void InputSetSecondScriptFlag(uint8_t value)
{
    Input().SetSecondScriptFlag(ScriptBoolArgument(value));
}

// ---- sensors without a source ----

void InputGetZeroVector(Vector3* out)
{
    // Shared by five script readers: the acceleration and the gyroscope's rotation rate, unbiased
    // rotation rate, gravity and user acceleration. All of them read zero.
    if (out)
        *out = Vector3(0.0f, 0.0f, 0.0f);
}

void InputGetIdentityAttitude(Quaternion* out)
{
    if (out)
        *out = GetSensorAttitude();
}

// Answers for three properties: the gyroscope's enabled state, the compass's enabled state and the
// location service's isEnabledByUser.
uint8_t InputGetSensorOff()
{
    return 0;
}

// Accepts the enabled setters of gyroscope and compass without storing anything, so a script that
// sets true still reads false from InputGetSensorOff.
void InputSetSensorFlag(uint8_t) {}

float InputGetZeroFloat()
{
    return 0.0f;
}

// The gyroscope's update interval is dropped in the same way; InputGetZeroFloat keeps reporting 0.
void InputSetSensorFloat(float) {}

float InputGetCompassMagneticHeading()
{
    return GetCompassRecord().magneticHeading;
}

float InputGetCompassTrueHeading()
{
    return GetCompassRecord().trueHeading;
}

float InputGetCompassHeadingAccuracy()
{
    return GetCompassRecord().headingAccuracy;
}

void InputGetCompassRawVector(Vector3* out)
{
    if (out)
        *out = GetCompassRecord().rawVector;
}

double InputGetCompassTimestamp()
{
    double timestamp;
    // The record keeps the timestamp as an array and not as a double. Copying its bytes avoids
    // alignment and aliasing trouble, and this assertion stops the build if the sizes ever differ.
    static_assert(sizeof timestamp == sizeof CompassRecord::timestamp);
    std::memcpy(&timestamp, GetCompassRecord().timestamp, sizeof timestamp);
    return timestamp;
}

int32_t InputGetAccelerationEventCount()
{
    return 0;
}

void InputGetAccelerationEvent(int32_t index, void*)
{
    // No event is ever recorded, so no index is valid.
    RaiseArgumentException("Acceleration event index %d is out of bounds.", int(index));
}

// Serves as the location service's status, which stays 0 even after a script calls Start.
int32_t InputGetZeroInteger()
{
    return 0;
}

// Start ignores both of its numbers and Stop has nothing to undo; they exist so that script calls
// to these names find a function.
void InputStartLocationService(float, float) {}

void InputStopLocationService() {}

void InputGetLastLocation(LocationRecord* out)
{
    // Logged on every call, before the null test, so the message appears even when there is no
    // record to fill. The stored location is still handed out afterwards.
    LogFormat("Location service updates are not enabled. Check the location service status before reading the "
              "last location.\n");
    if (out)
        *out = GetSensorLocation();
}

namespace
{

// Each name belongs to the function at the same index of kFunctions: entry 0 pairs GetKeyInt with
// InputGetKey, entry 37 pairs INTERNAL_get_acceleration with InputGetZeroVector. Both arrays hold
// 61 entries before the closing null, and an insertion or removal has to be made at the same place
// in both, or every later name gets the wrong function.
const char* const kNames[] = {
    "GannetCore.Input::GetKeyInt",
    "GannetCore.Input::GetKeyDownInt",
    "GannetCore.Input::GetKeyUpInt",
    "GannetCore.Input::GetKeyString",
    "GannetCore.Input::GetKeyDownString",
    "GannetCore.Input::GetKeyUpString",
    "GannetCore.Input::GetMouseButton",
    "GannetCore.Input::GetMouseButtonDown",
    "GannetCore.Input::GetMouseButtonUp",
    "GannetCore.Input::get_anyKey",
    "GannetCore.Input::get_anyKeyDown",
    "GannetCore.Input::INTERNAL_get_mousePosition",
    "GannetCore.Input::INTERNAL_get_mouseScrollDelta",
    "GannetCore.Input::GetAxis",
    "GannetCore.Input::GetAxisRaw",
    "GannetCore.Input::GetButton",
    "GannetCore.Input::GetButtonDown",
    "GannetCore.Input::GetButtonUp",
    "GannetCore.Input::ResetInputAxes",
    "GannetCore.Input::get_touchCount",
    "GannetCore.Input::Native_GetTouch",
    "GannetCore.Input::get_touchSupported",
    "GannetCore.Input::get_multiTouchEnabled",
    "GannetCore.Input::set_multiTouchEnabled",
    "GannetCore.Input::get_digitizerMultiInput",
    "GannetCore.Input::GetControllerNames",
    "GannetCore.Input::get_inputString",
    "GannetCore.Input::get_compositionString",
    "GannetCore.Input::get_imeCompositionMode",
    "GannetCore.Input::set_imeCompositionMode",
    "GannetCore.Input::get_imeIsSelected",
    "GannetCore.Input::INTERNAL_get_compositionCursorPos",
    "GannetCore.Input::INTERNAL_set_compositionCursorPos",
    "GannetCore.Input::get_simulateMouseWithTouches",
    "GannetCore.Input::set_simulateMouseWithTouches",
    "GannetCore.Input::get_eatKeyPressOnTextFieldFocus",
    "GannetCore.Input::set_eatKeyPressOnTextFieldFocus",
    "GannetCore.Input::INTERNAL_get_acceleration",
    "GannetCore.Input::get_accelerationEventCount",
    "GannetCore.Input::Native_GetAccelerationEvent",
    "GannetCore.Gyroscope::Native_rotationRate_Internal",
    "GannetCore.Gyroscope::Native_rotationRateUnbiased_Internal",
    "GannetCore.Gyroscope::Native_gravity_Internal",
    "GannetCore.Gyroscope::Native_userAcceleration_Internal",
    "GannetCore.Gyroscope::Native_attitude_Internal",
    "GannetCore.Gyroscope::getEnabled_Internal",
    "GannetCore.Gyroscope::setEnabled_Internal",
    "GannetCore.Gyroscope::getUpdateInterval_Internal",
    "GannetCore.Gyroscope::setUpdateInterval_Internal",
    "GannetCore.Compass::get_magneticHeading",
    "GannetCore.Compass::get_trueHeading",
    "GannetCore.Compass::get_headingAccuracy",
    "GannetCore.Compass::INTERNAL_get_rawVector",
    "GannetCore.Compass::get_timestamp",
    "GannetCore.Compass::get_enabled",
    "GannetCore.Compass::set_enabled",
    "GannetCore.LocationService::get_isEnabledByUser",
    "GannetCore.LocationService::get_status",
    "GannetCore.LocationService::Start",
    "GannetCore.LocationService::Stop",
    "GannetCore.LocationService::INTERNAL_get_lastData",
    nullptr,
};
// Repeated entries are needed, since several script names share one function: InputGetZeroVector
// appears five times and InputGetSensorOff three times. Removing a repeat would shift all the
// entries after it.
const void* const kFunctions[] = {
    ScriptNativeMethod<&InputGetKey>(),
    ScriptNativeMethod<&InputGetKeyDown>(),
    ScriptNativeMethod<&InputGetKeyUp>(),
    ScriptNativeMethod<&InputGetKeyByName>(),
    ScriptNativeMethod<&InputGetKeyDownByName>(),
    ScriptNativeMethod<&InputGetKeyUpByName>(),
    ScriptNativeMethod<&InputGetMouseButton>(),
    ScriptNativeMethod<&InputGetMouseButtonDown>(),
    ScriptNativeMethod<&InputGetMouseButtonUp>(),
    ScriptNativeMethod<&InputGetAnyKey>(),
    ScriptNativeMethod<&InputGetAnyKeyDown>(),
    ScriptNativeMethod<&InputGetMousePosition>(),
    ScriptNativeMethod<&InputGetMouseScrollDelta>(),
    ScriptNativeMethod<&InputGetAxis>(),
    ScriptNativeMethod<&InputGetAxisRaw>(),
    ScriptNativeMethod<&InputGetButton>(),
    ScriptNativeMethod<&InputGetButtonDown>(),
    ScriptNativeMethod<&InputGetButtonUp>(),
    ScriptNativeMethod<&InputResetAxes>(),
    ScriptNativeMethod<&InputGetTouchCount>(),
    ScriptNativeMethod<&InputGetTouch>(),
    ScriptNativeMethod<&InputGetTouchSupported>(),
    ScriptNativeMethod<&InputGetMultiTouchEnabled>(),
    ScriptNativeMethod<&InputSetMultiTouchEnabled>(),
    ScriptNativeMethod<&InputGetDigitizerMultiInput>(),
    ScriptNativeMethod<&InputGetControllerNames>(),
    ScriptNativeMethod<&InputGetTypedText>(),
    ScriptNativeMethod<&InputGetCompositionText>(),
    ScriptNativeMethod<&InputGetCompositionMode>(),
    ScriptNativeMethod<&InputSetCompositionMode>(),
    ScriptNativeMethod<&InputGetNativeInputMode>(),
    ScriptNativeMethod<&InputGetCompositionCursor>(),
    ScriptNativeMethod<&InputSetCompositionCursor>(),
    ScriptNativeMethod<&InputGetFirstScriptFlag>(),
    ScriptNativeMethod<&InputSetFirstScriptFlag>(),
    ScriptNativeMethod<&InputGetSecondScriptFlag>(),
    ScriptNativeMethod<&InputSetSecondScriptFlag>(),
    ScriptNativeMethod<&InputGetZeroVector>(),
    ScriptNativeMethod<&InputGetAccelerationEventCount>(),
    ScriptNativeMethod<&InputGetAccelerationEvent>(),
    ScriptNativeMethod<&InputGetZeroVector>(),
    ScriptNativeMethod<&InputGetZeroVector>(),
    ScriptNativeMethod<&InputGetZeroVector>(),
    ScriptNativeMethod<&InputGetZeroVector>(),
    ScriptNativeMethod<&InputGetIdentityAttitude>(),
    ScriptNativeMethod<&InputGetSensorOff>(),
    ScriptNativeMethod<&InputSetSensorFlag>(),
    ScriptNativeMethod<&InputGetZeroFloat>(),
    ScriptNativeMethod<&InputSetSensorFloat>(),
    ScriptNativeMethod<&InputGetCompassMagneticHeading>(),
    ScriptNativeMethod<&InputGetCompassTrueHeading>(),
    ScriptNativeMethod<&InputGetCompassHeadingAccuracy>(),
    ScriptNativeMethod<&InputGetCompassRawVector>(),
    ScriptNativeMethod<&InputGetCompassTimestamp>(),
    ScriptNativeMethod<&InputGetSensorOff>(),
    ScriptNativeMethod<&InputSetSensorFlag>(),
    ScriptNativeMethod<&InputGetSensorOff>(),
    ScriptNativeMethod<&InputGetZeroInteger>(),
    ScriptNativeMethod<&InputStartLocationService>(),
    ScriptNativeMethod<&InputStopLocationService>(),
    ScriptNativeMethod<&InputGetLastLocation>(),
    nullptr,
};

} // namespace

// Stores only the addresses of the two arrays, which have static storage and so remain valid after
// registration.
const ScriptBindingTable kInputBindings = {kNames, kFunctions};

void RegisterInputBindings()
{
    RegisterScriptBindingTable(kInputBindings);
}
