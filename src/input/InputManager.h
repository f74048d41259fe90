#pragma once

#include "core/containers/DynamicBitset.h"
#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "input/KeyNames.h"
#include "object/ManagerTable.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <vector>

class BinaryReader;
class BinaryWriter;
class InputManager;

constexpr int32_t kInputManagerClassId = 13;
constexpr int16_t kInputManagerVersion = 2;
constexpr int16_t kInputAxisVersion = 3;

// Memory of the manager's containers.
constexpr MemoryCategory kInputCategory = MemoryCategory::Default;
template <class T> using InputArray = std::vector<T, StandardAllocator<T, kInputCategory>>;

// Rows of controller axes at construction (row 0 merges all controllers) and
// axes per row.
constexpr int32_t kControllerRowCount = 12;
constexpr int32_t kControllerAxisCount = 28;

// Axis types.
constexpr int32_t kAxisKeyOrButton = 0;
constexpr int32_t kAxisMouseMovement = 1;
constexpr int32_t kAxisController = 2;

// Mouse-movement axes.
constexpr int32_t kMouseAxisX = 0;
constexpr int32_t kMouseAxisY = 1;
constexpr int32_t kMouseAxisVerticalScroll = 2;
constexpr int32_t kMouseAxisHorizontalScroll = 3;

// Tuning of the set-up helpers.
constexpr float kKeyPairGravity = 3.0f;
constexpr float kKeyPairSensitivity = 3.0f;
constexpr float kButtonGravity = 1000.0f;
constexpr float kButtonSensitivity = 1000.0f;
constexpr float kMouseSensitivity = 0.1f;
constexpr float kControllerDeadZone = 0.19f;
constexpr float kDefaultDeadZone = 0.001f;

// Rows of the default axis table; the last three are the interface axes.
constexpr int32_t kDefaultAxisCount = 18;
constexpr int32_t kFirstInterfaceAxis = 15;

// One named virtual axis, evaluated once per frame from keys, mouse motion or
// a controller axis.
class InputAxis
{
public:
    InputAxis();
    virtual ~InputAxis() = default;
    InputAxis(const InputAxis&) = default;
    InputAxis& operator=(const InputAxis&) = default;

    // One frame's evaluation with the frame's delta time.
    virtual void Update(const InputManager& input, float deltaTime);

    const String& GetName() const { return m_Name; }
    void SetName(const char* name);
    // The hash of the name; kept in step with it.
    uint32_t GetNameHash() const { return m_NameHash; }
    void RecomputeNameHash();
    bool HasName(const char* name, size_t length, uint32_t hash) const;

    float GetValue() const { return m_Value; }
    // The raw value for keys and buttons, the value for the other types.
    float GetRawValue() const { return type == kAxisKeyOrButton ? m_RawValue : m_Value; }
    void SetValue(float value) { m_Value = value; }
    void ClearValues() { m_Value = m_RawValue = 0.0f; }

    void SetupKeyPair(int32_t positive, int32_t negative, int32_t altPositive, int32_t altNegative);
    void SetupButtons(int32_t positive, int32_t altPositive);
    void SetupMouse(int32_t axis);
    void SetupJoystick(int32_t axis);

    // The label of one direction of the axis, as the configuration dialog shows it.
    String GetSideLabel(bool negativeSide) const;

    // The four buttons, positive first: positive, negative, alt positive, alt negative.
    int32_t GetButton(int index) const { return m_Buttons[index]; }

    String descriptiveName;
    String descriptiveNegativeName;
    int32_t joystickNumber;
    int32_t type;
    int32_t axis;
    float gravity;
    float deadZone;
    float sensitivity;
    uint8_t snap;
    uint8_t invert;

    void SetButtons(int32_t positive, int32_t negative, int32_t altPositive, int32_t altNegative);

    template <class Pass> void Transfer(Pass& pass);

private:
    String m_Name;
    uint32_t m_NameHash;
    int32_t m_Buttons[4];
    float m_Value;
    float m_RawValue;
};

// The per-frame input state, the virtual axes and the keyboard focus flags of
// the project (manager slot 1). Main thread only.
class InputManager : public GlobalManager
{
    GANNET_CLASS(InputManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    InputManager(MemoryCategory category, int32_t creationMode);

    // The type's hooks: the key name map.
    static void InitType();
    static void CleanupType();

    // ---- axes ----
    float GetAxis(const char* name) const;
    float GetAxisUnsmoothed(const char* name) const;
    bool GetButton(const char* name) const;
    bool WasButtonPressed(const char* name) const;
    bool WasButtonReleased(const char* name) const;
    // The frame's axis evaluation with the time manager's delta (0 without one).
    void Update();
    void Update(float deltaTime);
    void AddDefaultAxes();
    void AddInterfaceAxes();
    // Removes all axes, clears the composition and adds the default ones.
    void Reset() override;
    InputArray<InputAxis>& GetAxes() { return m_Axes; }
    const InputArray<InputAxis>& GetAxes() const { return m_Axes; }

    // ---- keys ----
    void SetKeyState(int32_t keyCode, bool down);
    bool IsKeyHeld(int32_t keyCode) const;
    bool WasKeyPressed(int32_t keyCode) const;
    bool WasKeyReleased(int32_t keyCode) const;
    bool AnyKey() const;
    bool AnyKeyDown() const;
    // The lowest code pressed this frame, outside the merged-controller
    // buttons 330 to 349.
    bool GetFirstKeyDown(int32_t& keyCode) const;
    const DynamicBitset& GetHeldKeys() const { return m_HeldKeys; }
    const DynamicBitset& GetPressedKeys() const { return m_PressedKeys; }
    const DynamicBitset& GetReleasedKeys() const { return m_ReleasedKeys; }

    // ---- mouse ----
    float GetMouseDeltaX() const { return m_MouseDeltaX; }
    float GetMouseDeltaY() const { return m_MouseDeltaY; }
    float GetScrollDeltaX() const { return m_ScrollDeltaX; }
    float GetScrollDeltaY() const { return m_ScrollDeltaY; }
    void SetMouseDelta(float x, float y)
    {
        m_MouseDeltaX = x;
        m_MouseDeltaY = y;
    }
    void SetScrollDelta(float x, float y)
    {
        m_ScrollDeltaX = x;
        m_ScrollDeltaY = y;
    }
    // Pixels, origin at the bottom left of the window.
    float GetMouseX() const { return m_MouseX; }
    float GetMouseY() const { return m_MouseY; }
    void SetMousePosition(float x, float y)
    {
        m_MouseX = x;
        m_MouseY = y;
    }

    // ---- controllers ----
    float GetJoystickAxis(int32_t row, int32_t axis) const;
    void SetJoystickAxis(int32_t row, int32_t axis, float value);
    int32_t GetJoystickRowCount() const { return int32_t(m_ControllerRows.size()); }

    // ---- text and input method ----
    const String& GetTypedText() const { return m_TypedText; }
    void AppendTypedText(const char* utf8) { m_TypedText += utf8; }
    const String& GetCompositionString() const { return m_CompositionString; }
    void SetCompositionString(const char* text) { m_CompositionString = text; }
    float GetCompositionCursorX() const { return m_CompositionCursorX; }
    float GetCompositionCursorY() const { return m_CompositionCursorY; }
    void SetCompositionCursor(float x, float y)
    {
        m_CompositionCursorX = x;
        m_CompositionCursorY = y;
    }
    int32_t GetInputMethodMode() const { return m_InputMethodMode; }
    void SetInputMethodMode(int32_t mode) { m_InputMethodMode = mode; }
    bool IsComposing() const { return m_Composing != 0; }
    void SetComposing(bool composing) { m_Composing = composing; }

    // ---- flags ----
    bool GetKeyboardCapture() const { return m_KeyboardCapture != 0; }
    void SetKeyboardCapture(bool capture) { m_KeyboardCapture = capture; }
    bool GetKeyboardCaptureSwitch() const { return m_KeyboardCaptureSwitch != 0; }
    void SetKeyboardCaptureSwitch(bool on) { m_KeyboardCaptureSwitch = on; }
    bool IsQuitting() const { return m_Quitting != 0; }
    bool IsQuitRequested() const { return m_QuitRequested != 0; }
    // A quit request and its withdrawal set and clear both flags together.
    void SetQuitRequested(bool requested) { m_Quitting = m_QuitRequested = requested; }
    bool GetTouchToMouse() const { return m_TouchToMouse != 0; }
    void SetTouchToMouse(bool on) { m_TouchToMouse = on; }
    // A flag kept for scripts only (initially set).
    bool GetSecondScriptFlag() const { return m_SecondScriptFlag != 0; }
    void SetSecondScriptFlag(bool on) { m_SecondScriptFlag = on; }
    // The input method's conversion mode has its native-mode bit: the window
    // procedure keeps it for scripts.
    bool GetNativeInputMode() const { return m_NativeInputMode != 0; }
    void SetNativeInputMode(bool on) { m_NativeInputMode = on; }

    // ---- frame ----
    // Clears the one-frame state: pressed and released keys, the deltas, the typed text.
    void EndFrame();
    // Zeroes every axis, key set, controller value and delta; keeps the mouse position.
    void ClearInputState();

    // The whole input state for the frame-state exchange. A stored key set
    // whose bit count is not 570 is refused: the read stops, logs an error and
    // answers false, and the key sets are left cleared.
    void WriteFrameState(BinaryWriter& writer);
    bool ReadFrameState(BinaryReader& reader);

    template <class Pass> void Transfer(Pass& pass);

private:
    // The value of largest magnitude that read gives among the axes of the name.
    template <class Read> float StrongestOf(const char* name, Read read) const;
    // Whether test holds for any button of an axis of the name.
    template <class Test> bool AnyButtonOf(const char* name, bool keyAxesOnly, Test test) const;

    InputArray<InputAxis> m_Axes;
    DynamicBitset m_HeldKeys;
    DynamicBitset m_PressedKeys;
    DynamicBitset m_ReleasedKeys;
    float m_MouseDeltaX;
    float m_MouseDeltaY;
    float m_ScrollDeltaX;
    float m_ScrollDeltaY;
    float m_MouseX;
    float m_MouseY;
    InputArray<InputArray<float>> m_ControllerRows;
    String m_TypedText;
    String m_CompositionString;
    float m_CompositionCursorX;
    float m_CompositionCursorY;
    uint8_t m_KeyboardCapture;
    uint8_t m_KeyboardCaptureSwitch;
    int32_t m_InputMethodMode;
    uint8_t m_Composing;
    int32_t m_Reserved[2];
    uint8_t m_Quitting;
    uint8_t m_QuitRequested;
    uint8_t m_TouchToMouse;
    uint8_t m_SecondScriptFlag = 1;
    uint8_t m_NativeInputMode = 0;
};

// Source line of the refused snapshot.
constexpr int kBadFrameStateKeyCountLine = 612;

// The manager of slot 1; null while the slot is empty.
InputManager* GetInputManager();

// Controllers that modules above the input add (a headset's hand
// controllers, say); their names follow the back end's own. Without a
// provider there are none.
using ExtraControllerNamesProvider = void (*)(InputArray<String>& names);
void SetExtraControllerNamesProvider(ExtraControllerNamesProvider provider);
void GetExtraControllerNames(InputArray<String>& names);

// Frame hooks 46 and 93: hook 93 clears all input when keyboard capture began
// after hook 46 sampled it this frame.
void SampleKeyboardCapture();
void ClearInputIfCaptureBegan();

// ---- transfer ----------------------------------------------------------------------------------------

// A button stored as its key name; unknown and empty names read as no key.
template <class Pass> void TransferKeyName(Pass& pass, int32_t& keyCode, const char* name)
{
    String text(GetKeyName(keyCode));
    TransferString(pass, text, name);
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (FieldWasRead(pass))
            keyCode = GetKeyCodeFromName(text);
    }
}

template <class Pass> void InputAxis::Transfer(Pass& pass)
{
    if (!pass.BeginComposite(kArrayElementFieldName, "InputAxis", this, 0))
        return;
    pass.SetVersion(kInputAxisVersion);
    TransferString(pass, m_Name, "m_Name");
    TransferString(pass, descriptiveName, "descriptiveName");
    TransferString(pass, descriptiveNegativeName, "descriptiveNegativeName");
    TransferKeyName(pass, m_Buttons[1], "negativeButton");
    TransferKeyName(pass, m_Buttons[0], "positiveButton");
    TransferKeyName(pass, m_Buttons[3], "altNegativeButton");
    TransferKeyName(pass, m_Buttons[2], "altPositiveButton");
    TransferField(pass, gravity, "gravity");
    TransferField(pass, deadZone, "dead");
    TransferField(pass, sensitivity, "sensitivity");
    TransferField(pass, snap, "snap");
    TransferField(pass, invert, "invert");
    pass.Align();
    TransferField(pass, type, "type");
    TransferField(pass, axis, "axis");
    TransferField(pass, joystickNumber, "joyNum");
    pass.EndComposite();
    if constexpr (PassTraits<Pass>::kReads)
        RecomputeNameHash();
}

// Strings of 4 + names of 4 bytes each, three floats, two bytes and padding, three integers.
constexpr uint32_t kStoredInputAxisMinimumBytes = 7 * 4 + 3 * 4 + 4 + 3 * 4;

template <class Pass> void InputManager::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        // Nothing stored to visit; the names may have changed under the pass.
        for (InputAxis& a : m_Axes)
            a.RecomputeNameHash();
    }
    else
    {
        pass.SetVersion(kInputManagerVersion);
        TransferArray(pass, m_Axes, "m_Axes", kStoredInputAxisMinimumBytes, 0,
                      [](Pass& p, InputAxis& a) { a.Transfer(p); });
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            if (pass.IsVersionAtMost(1))
                AddInterfaceAxes();
        }
    }
}
