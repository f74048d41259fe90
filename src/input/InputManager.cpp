/*
 * Turns raw key, mouse and controller state into named axes and buttons. The setters record key
 * changes and controller values, Update merges the controller rows and then advances each axis
 * from that state, and the name queries read the result. EndFrame clears the key edges, deltas and
 * typed text, so it has to follow everything that reads them. Several axes may share one name, and
 * a query combines them. The input state can also be written to a binary snapshot and read back in
 * the same field order.
 */
#include "input/InputManager.h"

#include "app/TimeManager.h"
#include "platform/common/Identifiers.h"
#include "core/log/LogMessage.h"
#include "object/serialize/BinaryReader.h"
#include "object/serialize/BinaryWriter.h"

#include <cmath>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(InputManager)

namespace
{

constexpr const char* kNegativeSideSuffix = " (negative)";
constexpr const char* kPositiveSideSuffix = " (positive)";

// The merged-controller buttons that GetFirstKeyDown skips.
constexpr int32_t kFirstSkippedKey = kFirstJoystickButtonKeyCode;
constexpr int32_t kLastSkippedKey = kFirstJoystickButtonKeyCode + kJoystickButtonsPerJoystick - 1;

bool TestBit(const DynamicBitset& set, int32_t bit)
{
    // The unsigned cast makes a negative bit huge, so one comparison rejects both ends. Bit 37,
    // for example, is bit 5 of word 1.
    return uint32_t(bit) < set.m_BitCount && (set.m_Words[uint32_t(bit) / 32] >> (uint32_t(bit) % 32) & 1u);
}

void SetBit(DynamicBitset& set, int32_t bit, bool value)
{
    if (uint32_t(bit) < set.m_BitCount)
        BitReference{&set, uint32_t(bit)} = value;
}

void ClearBits(DynamicBitset& set)
{
    if (set.m_BitCount)
        std::memset(set.m_Words, 0, size_t(set.m_WordCount) * 4);
}

bool AnyBit(const DynamicBitset& set)
{
    for (uint32_t i = 0; i < set.m_WordCount; ++i)
    {
        // Whole words are tested, so unused bits above m_BitCount in the last word must stay zero.
        if (set.m_Words[i])
            return true;
    }
    return false;
}

// Every stored value goes through single precision.
float Store(double value)
{
    return float(value);
}

// The setup value decides which fields count: four keys for 0, the first two keys for 1, axis for
// 2 and 3, invert for 3 alone. Keys left out are null and become code 0.
struct DefaultAxisRow
{
    const char* name;
    int setup; // 0 key pair, 1 buttons, 2 mouse, 3 controller
    const char* keys[4];
    int32_t axis;
    bool invert;
};

// Row order matters, because AddInterfaceAxes appends the rows from kFirstInterfaceAxis to the
// end. Repeated names are intended: rows 0 and 9 are both "Move X", so one query covers the keys
// and the controller.
constexpr DefaultAxisRow kDefaultAxes[kDefaultAxisCount] = {
    {"Move X", 0, {"right", "left", "d", "a"}, 0, false},
    {"Move Y", 0, {"up", "down", "w", "s"}, 0, false},
    {"Action 1", 1, {"left ctrl", "mouse 0"}, 0, false},
    {"Action 2", 1, {"left alt", "mouse 1"}, 0, false},
    {"Action 3", 1, {"left shift", "mouse 2"}, 0, false},
    {"Leap", 1, {"space"}, 0, false},
    {"Pointer X", 2, {}, kMouseAxisX, false},
    {"Pointer Y", 2, {}, kMouseAxisY, false},
    {"Pointer Wheel", 2, {}, kMouseAxisVerticalScroll, false},
    {"Move X", 3, {}, 0, false},
    {"Move Y", 3, {}, 1, true},
    {"Action 1", 1, {"joystick button 0"}, 0, false},
    {"Action 2", 1, {"joystick button 1"}, 0, false},
    {"Action 3", 1, {"joystick button 2"}, 0, false},
    {"Leap", 1, {"joystick button 3"}, 0, false},
    {"Confirm", 1, {"return", "joystick button 0"}, 0, false},
    {"Confirm", 1, {"enter", "space"}, 0, false},
    {"Back", 1, {"escape", "joystick button 1"}, 0, false},
};

int32_t CodeOf(const char* name)
{
    return name ? GetKeyCodeFromName(name) : 0;
}

InputAxis MakeDefaultAxis(const DefaultAxisRow& row)
{
    InputAxis a;
    a.SetName(row.name);
    switch (row.setup)
    {
    case 0:
        a.SetupKeyPair(CodeOf(row.keys[0]), CodeOf(row.keys[1]), CodeOf(row.keys[2]), CodeOf(row.keys[3]));
        break;
    case 1:
        a.SetupButtons(CodeOf(row.keys[0]), CodeOf(row.keys[1]));
        break;
    case 2:
        a.SetupMouse(row.axis);
        break;
    default:
        a.SetupJoystick(row.axis);
        // SetupJoystick clears invert, so the row's flag has to be set after it.
        a.invert = row.invert;
        break;
    }
    return a;
}

// A query's name with its length and hash, worked out once and then compared with every axis. The
// name must stay declared first, since members are initialised in declaration order and the other
// two read it. The text is borrowed, and null becomes the empty name.
struct WantedName
{
    explicit WantedName(const char* text)
        : name(text ? text : ""), length(std::strlen(name)), hash(HashStringFnv1aMixed(name))
    {
    }
    const char* name;
    size_t length;
    uint32_t hash;
};

// Keyboard capture as SampleKeyboardCapture last saw it.
bool s_CaptureAtHook46 = false;

} // namespace

InputManager* GetInputManager()
{
    return static_cast<InputManager*>(GetManager(kInputManagerSlot));
}

// ---- InputAxis ---------------------------------------------------------------------------------------

InputAxis::InputAxis()
    : joystickNumber(0), type(kAxisKeyOrButton), axis(0), gravity(0), deadZone(kDefaultDeadZone),
      sensitivity(kMouseSensitivity), snap(0), invert(0), m_NameHash(0), m_Buttons(), m_Value(0),
      m_RawValue(0)
{
    // Makes the hash agree with the empty name from the start, as HasName relies on the two
    // matching.
    RecomputeNameHash();
}

void InputAxis::SetName(const char* name)
{
    m_Name = name ? name : "";
    RecomputeNameHash();
}

void InputAxis::RecomputeNameHash()
{
    m_NameHash = HashStringFnv1aMixed(m_Name.c_str());
}

bool InputAxis::HasName(const char* name, size_t length, uint32_t hash) const
{
    // The lengths must be equal before memcmp runs, because it reads that many bytes from both
    // texts. The text comparison settles hash collisions.
    return m_NameHash == hash && m_Name.size() == length && std::memcmp(m_Name.data(), name, length) == 0;
}

void InputAxis::SetButtons(int32_t positive, int32_t negative, int32_t altPositive, int32_t altNegative)
{
    m_Buttons[0] = positive;
    m_Buttons[1] = negative;
    m_Buttons[2] = altPositive;
    m_Buttons[3] = altNegative;
}

void InputAxis::SetupKeyPair(int32_t positive, int32_t negative, int32_t altPositive, int32_t altNegative)
{
    SetButtons(positive, negative, altPositive, altNegative);
    type = kAxisKeyOrButton;
    snap = 1;
    gravity = kKeyPairGravity;
    sensitivity = kKeyPairSensitivity;
}

// Both negative slots get 0, so the axis can only rise towards 1 and its positive label carries no
// suffix.
void InputAxis::SetupButtons(int32_t positive, int32_t altPositive)
{
    SetButtons(positive, 0, altPositive, 0);
    type = kAxisKeyOrButton;
    snap = 0;
    gravity = kButtonGravity;
    sensitivity = kButtonSensitivity;
}

// Gravity, snap, invert and the buttons keep their earlier values. Update ignores the first two
// for a mouse axis, but invert still flips the result.
void InputAxis::SetupMouse(int32_t mouseAxis)
{
    type = kAxisMouseMovement;
    axis = mouseAxis;
    deadZone = 0;
    sensitivity = kMouseSensitivity;
}

void InputAxis::SetupJoystick(int32_t controllerAxis)
{
    type = kAxisController;
    axis = controllerAxis;
    sensitivity = 1;
    deadZone = kControllerDeadZone;
    gravity = 0;
    snap = 0;
    invert = 0;
}

// Controller and mouse values are worked out afresh, while a key axis ramps on from its last
// value, so calling this twice in a frame would move it twice. The raw value is the unsmoothed
// input.
void InputAxis::Update(const InputManager& input, float deltaTime)
{
    const double dt = deltaTime;
    // The value was stored negated last frame.
    if (invert)
        m_Value = -m_Value;

    if (type == kAxisController)
    {
        const double j = input.GetJoystickAxis(joystickNumber, axis);
        m_RawValue = Store(j);
        const double v = double(sensitivity) * j;
        // The dead zone applies after sensitivity: with sensitivity 2 and a dead zone of 0.2, the
        // stick leaves it at 0.1. Beyond it the value is rescaled to start from 0 rather than
        // jump: v = 0.6 gives (0.6 - 0.2) / (1 - 0.2) = 0.5.
        const double dead = deadZone;
        if (v > 1)
            m_Value = 1;
        else if (v < -1)
            m_Value = -1;
        else if (-dead < v && v < dead)
            m_Value = 0;
        else
            m_Value = Store((v < 0 ? -1.0 : 1.0) * (std::fabs(v) - dead) / (1 - dead));
    }
    else if (type == kAxisMouseMovement)
    {
        // An axis number other than the first three reads the vertical scroll.
        double m;
        if (axis == kMouseAxisX)
            m = input.GetMouseDeltaX();
        else if (axis == kMouseAxisY)
            m = input.GetMouseDeltaY();
        else if (axis == kMouseAxisHorizontalScroll)
            m = input.GetScrollDeltaX();
        else
            m = input.GetScrollDeltaY();
        m_RawValue = Store(m);
        // The deltas are per frame already.
        m_Value = Store(double(sensitivity) * m);
    }
    else if (type == kAxisKeyOrButton)
    {
        // A key tapped and let go between two updates is no longer held, but its pressed bit still
        // counts it as down for this update.
        auto down = [&input](int32_t key) { return input.IsKeyHeld(key) || input.WasKeyPressed(key); };
        const bool positive = down(m_Buttons[0]) || down(m_Buttons[2]);
        const bool negative = down(m_Buttons[1]) || down(m_Buttons[3]);
        m_RawValue = 0;
        if (positive && negative)
        {
            // Both held: the value stays where it is.
        }
        else if (positive)
        {
            // On a reversal, snap puts the value at 0 for this update. Without snap it climbs by
            // sensitivity and, if still below 0, by gravity as well: from -0.5 with both at 3 and
            // a step of 0.1 s it goes to -0.2, then to 0.1. The negative branch mirrors this.
            if (snap && m_Value < 0)
                m_Value = 0;
            else
                m_Value = Store(double(m_Value) + double(sensitivity) * dt);
            if (m_Value < 0)
                m_Value = Store(double(m_Value) + double(gravity) * dt);
            m_RawValue = 1;
            if (m_Value > 1)
                m_Value = 1;
        }
        else if (negative)
        {
            if (snap && m_Value > 0)
                m_Value = 0;
            else
                m_Value = Store(double(m_Value) - double(sensitivity) * dt);
            if (m_Value > 0)
                m_Value = Store(double(m_Value) - double(gravity) * dt);
            m_RawValue = -1;
            if (m_Value < -1)
                m_Value = -1;
        }
        else if (gravity != 0)
        {
            // With no key down the value falls back towards 0, and fmax and fmin stop it there.
            // From 0.2 a step of 0.3 gives 0, not -0.1, so the axis cannot swing around its rest
            // point. With gravity 0 the value stays where it was left.
            const double step = double(gravity) * dt;
            if (m_Value > 0)
                m_Value = Store(std::fmax(0.0, double(m_Value) - step));
            else if (m_Value < 0)
                m_Value = Store(std::fmin(0.0, double(m_Value) + step));
        }
    }

    // Callers see the flipped sign. The flip at the top undoes it before the next ramp, or the
    // snap and gravity tests would work on the wrong side.
    if (invert)
    {
        m_Value = -m_Value;
        m_RawValue = -m_RawValue;
    }
}

// Only button slot 1 decides whether there is a negative side. An axis "Move X" with that button
// and no descriptive names gives "Move X (positive)" and "Move X (negative)". A descriptiveName
// drops the positive suffix once the negative side has a name of its own.
String InputAxis::GetSideLabel(bool negativeSide) const
{
    const bool hasNegativeButton = m_Buttons[1] != 0;
    if (negativeSide)
    {
        if (!descriptiveNegativeName.empty())
            return descriptiveNegativeName;
        String label = descriptiveName.empty() ? m_Name : descriptiveName;
        label += kNegativeSideSuffix;
        return label;
    }
    if (!descriptiveName.empty())
    {
        String label = descriptiveName;
        if (hasNegativeButton && descriptiveNegativeName.empty())
            label += kPositiveSideSuffix;
        return label;
    }
    String label = m_Name;
    if (hasNegativeButton)
        label += kPositiveSideSuffix;
    return label;
}

// ---- InputManager ------------------------------------------------------------------------------------

InputManager::InputManager(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode), m_HeldKeys(category), m_PressedKeys(category),
      m_ReleasedKeys(category), m_MouseDeltaX(0), m_MouseDeltaY(0), m_ScrollDeltaX(0), m_ScrollDeltaY(0),
      m_MouseX(0), m_MouseY(0), m_CompositionCursorX(0), m_CompositionCursorY(0), m_KeyboardCapture(0),
      m_KeyboardCaptureSwitch(0), m_InputMethodMode(0), m_Composing(0), m_Reserved(), m_Quitting(0),
      m_QuitRequested(0), m_TouchToMouse(1)
{
    AddDefaultAxes();
    // SetBit and TestBit ignore codes beyond a set's size, so each set must cover every key code.
    m_HeldKeys.Resize(kKeyCodeCount, false);
    m_PressedKeys.Resize(kKeyCodeCount, false);
    m_ReleasedKeys.Resize(kKeyCodeCount, false);
    // Row 0 is the merge of all the other rows; Update rebuilds it.
    m_ControllerRows.resize(kControllerRowCount);
    for (InputArray<float>& row : m_ControllerRows)
        row.assign(kControllerAxisCount, 0.0f);
    m_KeyboardCaptureSwitch = 1;
    m_InputMethodMode = 0;
}

void InputManager::InitType()
{
    BuildKeyNameMap();
}

void InputManager::CleanupType()
{
    FreeKeyNameMap();
}

void InputManager::AddDefaultAxes()
{
    for (const DefaultAxisRow& row : kDefaultAxes)
        m_Axes.push_back(MakeDefaultAxis(row));
}

// Appends to whatever m_Axes already holds, without looking for rows that are there already.
void InputManager::AddInterfaceAxes()
{
    for (int32_t i = kFirstInterfaceAxis; i < kDefaultAxisCount; ++i)
        m_Axes.push_back(MakeDefaultAxis(kDefaultAxes[i]));
}

void InputManager::Reset()
{
    Super::Reset();
    // AddDefaultAxes appends, so the old axes have to go first. The key sets and controller rows
    // are not touched here.
    m_Axes.clear();
    m_CompositionString.clear();
    AddDefaultAxes();
}

template <class Read> float InputManager::StrongestOf(const char* name, Read read) const
{
    const WantedName wanted(name);
    float result = 0;
    for (const InputAxis& a : m_Axes)
    {
        if (a.HasName(wanted.name, wanted.length, wanted.hash) && std::fabs(read(a)) > std::fabs(result))
            result = read(a);
    }
    return result;
}

template <class Test> bool InputManager::AnyButtonOf(const char* name, bool keyAxesOnly, Test test) const
{
    const WantedName wanted(name);
    for (const InputAxis& a : m_Axes)
    {
        // GetButton passes false and so tests the slots of mouse and controller axes too, while
        // the pressed and released queries look at key axes alone.
        if ((keyAxesOnly && a.type != kAxisKeyOrButton) ||
            !a.HasName(wanted.name, wanted.length, wanted.hash))
            continue;
        // Negative and alternative slots count as well: holding "left" makes GetButton true for
        // the default "Move X".
        for (int i = 0; i < 4; ++i)
        {
            if (test(a.GetButton(i)))
                return true;
        }
    }
    return false;
}

float InputManager::GetAxis(const char* name) const
{
    return StrongestOf(name, [](const InputAxis& a) { return a.GetValue(); });
}

float InputManager::GetAxisUnsmoothed(const char* name) const
{
    return StrongestOf(name, [](const InputAxis& a) { return a.GetRawValue(); });
}

bool InputManager::GetButton(const char* name) const
{
    return AnyButtonOf(name, false, [this](int32_t key) { return IsKeyHeld(key) || WasKeyPressed(key); });
}

bool InputManager::WasButtonPressed(const char* name) const
{
    return AnyButtonOf(name, true, [this](int32_t key) { return WasKeyPressed(key); });
}

bool InputManager::WasButtonReleased(const char* name) const
{
    return AnyButtonOf(name, true, [this](int32_t key) { return WasKeyReleased(key); });
}

void InputManager::Update()
{
    const TimeManager* time = GetTimeManager();
    // Without a time manager the step is 0: key ramps stand still, but raw values and the mouse
    // and controller axes still update.
    Update(time ? time->GetDeltaTime() : 0.0f);
}

void InputManager::Update(float deltaTime)
{
    if (!m_ControllerRows.empty())
    {
        // Axes with joystickNumber 0 read this row, so the merge must come before the axis loop. A
        // value written straight to row 0 is lost here.
        InputArray<float>& merged = m_ControllerRows[0];
        for (float& value : merged)
            value = 0;
        for (size_t r = 1; r < m_ControllerRows.size(); ++r)
        {
            const InputArray<float>& row = m_ControllerRows[r];
            const size_t count = row.size() < merged.size() ? row.size() : merged.size();
            for (size_t i = 0; i < count; ++i)
            {
                // The larger magnitude wins with its sign, so 0.5 and -0.9 merge to -0.9.
                if (std::fabs(row[i]) > std::fabs(merged[i]))
                    merged[i] = row[i];
            }
        }
    }
    for (InputAxis& a : m_Axes)
        a.Update(*this, deltaTime);
}

void InputManager::SetKeyState(int32_t keyCode, bool down)
{
    if (uint32_t(keyCode) >= m_HeldKeys.m_BitCount)
        return;
    // Edges are set only when the state changes, so a repeated down adds no new press. A down and
    // an up before EndFrame leave both edge bits set and the key not held.
    const bool held = TestBit(m_HeldKeys, keyCode);
    if (down && !held)
        SetBit(m_PressedKeys, keyCode, true);
    else if (!down && held)
        SetBit(m_ReleasedKeys, keyCode, true);
    SetBit(m_HeldKeys, keyCode, down);
}

bool InputManager::IsKeyHeld(int32_t keyCode) const
{
    return TestBit(m_HeldKeys, keyCode);
}

bool InputManager::WasKeyPressed(int32_t keyCode) const
{
    return TestBit(m_PressedKeys, keyCode);
}

bool InputManager::WasKeyReleased(int32_t keyCode) const
{
    return TestBit(m_ReleasedKeys, keyCode);
}

bool InputManager::AnyKey() const
{
    return AnyBit(m_HeldKeys) || AnyBit(m_PressedKeys);
}

bool InputManager::AnyKeyDown() const
{
    return AnyBit(m_PressedKeys);
}

bool InputManager::GetFirstKeyDown(int32_t& keyCode) const
{
    // Finds the lowest pressed code, not the earliest press. The output is left untouched when
    // nothing is found.
    for (int32_t code = 0; code < kKeyCodeCount; ++code)
    {
        // The jump skips the loop's own bound check, but TestBit answers false for a code past the
        // end of the set.
        if (code == kFirstSkippedKey)
            code = kLastSkippedKey + 1;
        if (TestBit(m_PressedKeys, code))
        {
            keyCode = code;
            return true;
        }
    }
    return false;
}

float InputManager::GetJoystickAxis(int32_t row, int32_t axisIndex) const
{
    // Sizes are checked on each call because ReadFrameState can change the number and length of
    // the rows. An axis bound to a row that does not exist reads as at rest.
    if (uint32_t(row) >= m_ControllerRows.size() ||
        uint32_t(axisIndex) >= m_ControllerRows[size_t(row)].size())
        return 0;
    return m_ControllerRows[size_t(row)][size_t(axisIndex)];
}

void InputManager::SetJoystickAxis(int32_t row, int32_t axisIndex, float value)
{
    if (uint32_t(row) >= m_ControllerRows.size() ||
        uint32_t(axisIndex) >= m_ControllerRows[size_t(row)].size())
        return;
    m_ControllerRows[size_t(row)][size_t(axisIndex)] = value;
}

void InputManager::EndFrame()
{
    // Held keys, controller values and the mouse position survive, since they are states and not
    // changes within a frame.
    ClearBits(m_PressedKeys);
    ClearBits(m_ReleasedKeys);
    m_MouseDeltaX = m_MouseDeltaY = 0;
    m_ScrollDeltaX = m_ScrollDeltaY = 0;
    m_TypedText.clear();
}

void InputManager::ClearInputState()
{
    for (InputAxis& a : m_Axes)
        a.ClearValues();
    // Held keys are dropped without a released bit, and the later key-up adds none either, because
    // the key no longer counts as held. The mouse position and typed text stay.
    ClearBits(m_HeldKeys);
    ClearBits(m_PressedKeys);
    ClearBits(m_ReleasedKeys);
    for (InputArray<float>& row : m_ControllerRows)
    {
        for (float& value : row)
            value = 0;
    }
    m_MouseDeltaX = m_MouseDeltaY = 0;
    m_ScrollDeltaX = m_ScrollDeltaY = 0;
}

// ---- frame-state snapshot ----------------------------------------------------------------------------

namespace
{

void WriteKeySet(BinaryWriter& writer, const DynamicBitset& set)
{
    writer.WriteScalar(int32_t(set.m_BitCount));
    writer.WriteScalar(uint32_t(set.m_WordCount * 4));
    writer.WriteBytesAligned(set.m_WordCount * 4, set.m_Words);
}

// A set must come back with the size the key codes give it.
bool ReadKeySet(BinaryReader& reader, DynamicBitset& set)
{
    int32_t bitCount = 0;
    uint32_t byteCount = 0;
    reader.ReadScalar(bitCount);
    reader.ReadScalar(byteCount);
    // Rounds up to whole words: 570 keys need (570 + 31) / 32 = 18 words, or 72 bytes.
    constexpr uint32_t kWords = (uint32_t(kKeyCodeCount) + 31) / 32;
    // Both counts are checked before the resize, so the read below cannot run past the words of
    // the set.
    if (bitCount != kKeyCodeCount || byteCount != kWords * 4 || reader.HasError())
        return false;
    if (!set.Resize(uint32_t(bitCount), false))
        return false;
    reader.ReadOrSkipAligned(byteCount, set.m_Words);
    // Clears the bits past the last key, which AnyBit would otherwise report as a key. With 570
    // keys the last word keeps its low 26 bits.
    if (set.m_BitCount % 32)
        set.m_Words[set.m_WordCount - 1] &= ~(~0u << (set.m_BitCount % 32));
    return !reader.HasError();
}

} // namespace

void InputManager::WriteFrameState(BinaryWriter& writer)
{
    // ReadFrameState reads the fields in exactly this order, so any change here has to be made
    // there too.
    TransferArray(writer, m_Axes, "m_Axes", kStoredInputAxisMinimumBytes, 0,
                  [](BinaryWriter& p, InputAxis& a) { a.Transfer(p); });
    writer.WriteScalar(uint32_t(m_ControllerRows.size()));
    for (const InputArray<float>& row : m_ControllerRows)
    {
        writer.WriteScalar(uint32_t(row.size()));
        writer.WriteBytes(row.data(), uint32_t(row.size() * sizeof(float)));
    }
    WriteKeySet(writer, m_HeldKeys);
    WriteKeySet(writer, m_PressedKeys);
    WriteKeySet(writer, m_ReleasedKeys);
    for (float value : {m_MouseDeltaX, m_MouseDeltaY, m_ScrollDeltaX, m_ScrollDeltaY, m_MouseX, m_MouseY})
        writer.WriteScalar(value);
    writer.WriteScalar(m_Reserved[0]);
    writer.WriteScalar(m_Reserved[1]);
}

bool InputManager::ReadFrameState(BinaryReader& reader)
{
    TransferArray(reader, m_Axes, "m_Axes", kStoredInputAxisMinimumBytes, 0,
                  [](BinaryReader& p, InputAxis& a) { a.Transfer(p); });
    uint32_t rowCount = 0;
    reader.ReadScalar(rowCount);
    // A refused count is taken as no rows, so the resize never sees it. Four bytes is the size of
    // the count that starts each stored row.
    if (!reader.AcceptCount(rowCount, 4))
        rowCount = 0;
    m_ControllerRows.resize(rowCount);
    for (InputArray<float>& row : m_ControllerRows)
    {
        uint32_t valueCount = 0;
        reader.ReadScalar(valueCount);
        if (!reader.AcceptCount(valueCount, 4))
            valueCount = 0;
        row.resize(valueCount);
        reader.ReadBytes(row.data(), valueCount * 4);
    }
    for (DynamicBitset* set : {&m_HeldKeys, &m_PressedKeys, &m_ReleasedKeys})
    {
        // One bad set discards all three, so held keys and edges never come from different
        // sources. The axes and controller rows read above stay loaded, and the mouse values keep
        // what they had.
        if (!ReadKeySet(reader, *set))
        {
            // A snapshot of another key numbering: no key state from it.
            ClearBits(m_HeldKeys);
            ClearBits(m_PressedKeys);
            ClearBits(m_ReleasedKeys);
            LogMessage("Input state snapshot refused: its key sets do not hold 570 keys", 0, "",
                       kBadFrameStateKeyCountLine, 1);
            return false;
        }
    }
    for (float* value :
         {&m_MouseDeltaX, &m_MouseDeltaY, &m_ScrollDeltaX, &m_ScrollDeltaY, &m_MouseX, &m_MouseY})
        reader.ReadScalar(*value);
    reader.ReadScalar(m_Reserved[0]);
    reader.ReadScalar(m_Reserved[1]);
    return !reader.HasError();
}

// ---- frame hooks -------------------------------------------------------------------------------------

void SampleKeyboardCapture()
{
    const InputManager* input = GetInputManager();
    s_CaptureAtHook46 = input && input->GetKeyboardCapture();
}

void ClearInputIfCaptureBegan()
{
    InputManager* input = GetInputManager();
    // Acts only if capture began after SampleKeyboardCapture ran, so that function must be called
    // first. Capture that was already on at the sample leaves the input alone; otherwise it would
    // be wiped on every call.
    if (input && input->GetKeyboardCapture() && !s_CaptureAtHook46)
        input->ClearInputState();
}

namespace
{
ExtraControllerNamesProvider s_ExtraControllerNames = nullptr;
} // namespace

void SetExtraControllerNamesProvider(ExtraControllerNamesProvider provider)
{
    s_ExtraControllerNames = provider;
}

void GetExtraControllerNames(InputArray<String>& names)
{
    // Without a provider the caller's list is left as it was.
    if (s_ExtraControllerNames)
        s_ExtraControllerNames(names);
}
