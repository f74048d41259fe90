/*
 * Collects Windows input between frames and hands it to the input manager once per frame. Key
 * messages and raw mouse records fill pending lists and accumulators in a single PlatformInput
 * object, device messages open or close controllers, and Update polls, writes the result to the
 * input manager and empties the lists. CreatePlatformInput has to succeed first; until then the
 * module functions skip the back end. Controller states are reference counted because the joystick
 * table and the HID devices both hold them. Typed text takes another path: AddTypedCharacter
 * appends it to the input manager at once.
 */
#include "input/backend/PlatformInput.h"
#include "input/backend/Cursor.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "input/InputDisplay.h"
#include "input/InputManager.h"
#include "input/KeyNames.h"
#include "input/MouseEventSynthesis.h"
#include "platform/controller/GameControllerLibrary.h"
#include "platform/windows/KeyCodeTable.h"
#include "platform/windows/SystemServices.h"
#include "platform/windows/TextConversion.h"

#include <algorithm>
#include <cstring>

namespace
{

// Null before CreatePlatformInput, after a failed one and after DestroyPlatformInput; the module
// functions test it before use.
PlatformInput* s_PlatformInput = nullptr;
void* s_DeviceNotification = nullptr;
// The trail count to restore on leaving full screen; 0 means there is nothing to restore.
int32_t s_RememberedMouseTrails = 0;
// Borrowed, not copied: the table given to SetInputShellQueries must stay alive while it is set
// here.
const InputShellQueries* s_ShellQueries = nullptr;
// A high surrogate of typed text waiting for its low half; 0 for none.
uint16_t s_PendingHighSurrogate = 0;

// Raw input records are read into a stack buffer of this size first.
constexpr uint32_t kRawInputStackBufferSize = 1024;
// Bounds the retries in HandleRawInput, so a read that keeps asking for more room can't loop
// forever.
constexpr int kRawInputAttempts = 1000;

// Losing focus releases the key codes 0 to 322.
constexpr int32_t kFocusReleasedKeyCount = 323;
// Mouse trails are a setting of Windows 5.1 and later.
constexpr int32_t kMouseTrailsVersion = 51;

// The value of a rounded view coordinate: half up, where a negative sum is
// first lowered by the largest float below 1.
int32_t RoundViewCoordinate(double value)
{
    // The cast truncates towards zero, so negative sums need the extra step to round down. 2.5
    // gives 3; -2.6 gives -2.1, then about -3.1, so -3; -2.5 gives exactly -2.0, then just above
    // -3, so -2.
    const double sum = value + 0.5;
    return int32_t(sum >= 0.0 ? sum : sum - double(0.99999994f));
}

void LogSystemError(const char* text, int error, int line)
{
    String message(text);
    message += GetSystemErrorText(error);
    LogMessage(message.c_str(), 0, "", line, 1);
}

void RegisterInputDeviceNotifications(void* window)
{
    const InputWindowSystem& system = GetInputWindowSystem();
    // The old registration goes before the new one is made, so the single handle stored here is
    // not overwritten while it is still registered.
    if (s_DeviceNotification && system.unregisterDeviceNotification)
        system.unregisterDeviceNotification(s_DeviceNotification);
    s_DeviceNotification = system.registerDeviceNotification ? system.registerDeviceNotification(window) : nullptr;
}

void CancelInputDeviceNotifications()
{
    const InputWindowSystem& system = GetInputWindowSystem();
    if (s_DeviceNotification && system.unregisterDeviceNotification)
        system.unregisterDeviceNotification(s_DeviceNotification);
    s_DeviceNotification = nullptr;
}

int32_t GetApplicationState()
{
    // Without queries the state is 0, which PlatformInputBeginFrame treats as normal delivery
    // because it compares with 2.
    return s_ShellQueries && s_ShellQueries->getApplicationState ? s_ShellQueries->getApplicationState() : 0;
}

int32_t GetWindowsVersionNumber()
{
    // The fallback 0 is below kMouseTrailsVersion, so without queries SetInputWindow does not turn
    // the mouse trails off.
    return s_ShellQueries && s_ShellQueries->getWindowsVersionNumber ? s_ShellQueries->getWindowsVersionNumber()
                                                                      : 0;
}

void AppendUtf8(InputManager& input, const uint16_t* units, int count)
{
    // One code point takes at most four bytes in UTF-8. The conversion is told of four, so the
    // fifth stays 0 and ends the string.
    char text[5] = {};
    if (SystemWideToMultiByte(kCodePageUtf8, units, count, text, 4) > 0)
        input.AppendTypedText(text);
}

bool IsHighSurrogate(uint16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

uint16_t FoldCase(uint16_t unit)
{
    // Folds the letters A to Z alone; other letters have to match exactly.
    return unit >= 'A' && unit <= 'Z' ? uint16_t(unit + ('a' - 'A')) : unit;
}

bool EqualPathsIgnoringCase(const uint16_t* a, const uint16_t* b)
{
    for (; *a && *b; ++a, ++b)
    {
        if (FoldCase(*a) != FoldCase(*b))
            return false;
    }
    // The loop stops at the first terminator, so the paths are equal when both have ended. "AB"
    // against "ABC" compares 0 with 'C' and fails.
    return *a == *b;
}

void LogControllerName(const char* text, const String& name, int line, uint32_t mode)
{
    String message(text);
    message += name;
    LogMessage(message.c_str(), 0, "", line, mode);
}

} // namespace

// ---- base ------------------------------------------------------------------------------------------------

PlatformInputBase::PlatformInputBase() : m_TouchTracker(GetInputDisplayDotsPerInch(), false)
{
    m_PendingButtons.reserve(kKeyChangeReserve);
    m_PendingKeys.reserve(kKeyChangeReserve);
    m_TouchTracker.ResetAll();
    for (int32_t i = 0; i < kJoystickButtonCount; ++i)
    {
        // Joystick number 0 gives the key codes that stand for a button on any controller; -1
        // marks a button without one.
        const int32_t code = GetJoystickButtonKeyCode(0, i);
        m_AnyJoystickKeyCodes[i] = code > 0 ? code : -1;
    }
}

PlatformInputBase::~PlatformInputBase()
{
    ClearJoystickTable();
}

bool PlatformInputBase::Init(void* window)
{
    // Shutdown clears m_Window, so it has to run before the new handle is stored.
    Shutdown();
    m_Window = window;
    return true;
}

void PlatformInputBase::Shutdown()
{
    m_Window = nullptr;
}

bool PlatformInputBase::GetControllerNames(StringList& names)
{
    // Controllers are named by the HID devices that open them.
    names.clear();
    return true;
}

bool PlatformInputBase::SetActive(bool active)
{
    // Update returns early while inactive and leaves the accumulators as they are, yet raw mouse
    // records can still arrive in the background. Clearing here keeps that motion out of the first
    // active frame.
    if (active)
    {
        m_Active = 1;
        ClearAccumulators();
        return true;
    }
    // From here on Update no longer polls or hands anything over, so a key held now would stay
    // down in the input manager. The rest of this method therefore writes the releases and zeroes
    // directly.
    m_Active = 0;
    ClearAccumulators();
    m_PendingButtons.clear();
    InputManager* input = GetInputManager();
    if (input)
    {
        input->SetMouseDelta(0, 0);
        input->SetScrollDelta(0, 0);
        // Mouse buttons first, then everything below them.
        for (int32_t k = kFirstMouseButtonKeyCode; k < kFirstMouseButtonKeyCode + kMouseButtonKeyCodeCount; ++k)
            input->SetKeyState(k, false);
    }
    m_PendingKeys.clear();
    if (input)
    {
        for (int32_t k = 0; k < kFocusReleasedKeyCount; ++k)
            input->SetKeyState(k, false);
    }
    for (auto& [index, state] : m_Joysticks)
    {
        state->pendingButtons.clear();
        for (float& axis : state->axes)
            axis = 0.0f;
        if (!input)
            continue;
        // The input manager counts joysticks from 1, so table index 0 writes to joystick 1.
        for (int32_t axis = 0; axis < kControllerAxisCount; ++axis)
            input->SetJoystickAxis(index + 1, axis, 0.0f);
        for (int32_t i = 0; i < kJoystickButtonCount; ++i)
        {
            if (m_AnyJoystickKeyCodes[i] != -1)
                input->SetKeyState(m_AnyJoystickKeyCodes[i], false);
            if (state->buttonKeyCodes[i] != -1)
                input->SetKeyState(state->buttonKeyCodes[i], false);
        }
    }
    return true;
}

bool PlatformInputBase::SetWindow(bool, void* window)
{
    m_Window = window;
    return true;
}

bool PlatformInputBase::Update(bool discard)
{
    // The pointer position is refreshed even while inactive. Its result is ignored, so a failed
    // read leaves the last position in place and the frame goes on.
    if (!discard)
        UpdateMousePositionFromCursor();
    if (!m_Active)
        return true;
    // A failed poll keeps everything for the next frame.
    if (!Poll())
        return false;
    InputManager* input = GetInputManager();
    if (!discard && input)
    {
        // Raw motion counts down as positive, while the input manager's Y grows upwards, hence the
        // negative factor. A motion of 10 right and 4 down becomes (5, -2).
        input->SetMouseDelta(m_MotionX * 0.5f, m_MotionY * -0.5f);
        input->SetScrollDelta(m_ScrollX, m_ScrollY);
        // For mouse buttons the code is an offset from the first button's key code. Changes are
        // replayed in arrival order, so a press and release within one frame both reach the input
        // manager.
        for (const KeyChange& change : m_PendingButtons)
            input->SetKeyState(kFirstMouseButtonKeyCode + change.code, change.pressed != 0);
        // Capture holds back keyboard changes; mouse and controller changes still pass. The
        // held-back ones are cleared below with the others, so they are dropped, not delayed.
        const bool suppressed = input->GetKeyboardCaptureSwitch() && input->GetKeyboardCapture();
        if (!suppressed)
        {
            for (const KeyChange& change : m_PendingKeys)
                input->SetKeyState(change.code, change.pressed != 0);
        }
        for (const auto& [index, state] : m_Joysticks)
        {
            for (int32_t axis = 0; axis < kControllerAxisCount; ++axis)
                input->SetJoystickAxis(index + 1, axis, state->axes[axis]);
            for (const KeyChange& change : state->pendingButtons)
            {
                // The code indexes both key code tables below, so one outside them has to be
                // skipped.
                if (change.code < 0 || change.code >= kJoystickButtonCount)
                    continue;
                // Each change goes out twice where codes exist: once as the button of any joystick
                // and once as the button of this one.
                if (m_AnyJoystickKeyCodes[change.code] != -1)
                    input->SetKeyState(m_AnyJoystickKeyCodes[change.code], change.pressed != 0);
                if (state->buttonKeyCodes[change.code] != -1)
                    input->SetKeyState(state->buttonKeyCodes[change.code], change.pressed != 0);
            }
        }
    }
    // This also runs when discarding: the poll above has collected the devices' changes, and they
    // are thrown away here so that they don't show up in a later frame.
    ClearAccumulators();
    m_PendingButtons.clear();
    m_PendingKeys.clear();
    for (const auto& entry : m_Joysticks)
        entry.second->pendingButtons.clear();
    return true;
}

intptr_t PlatformInputBase::HandleKeyMessage(void*, uint32_t, uintptr_t, intptr_t)
{
    return 0;
}

intptr_t PlatformInputBase::HandleRawInput(void*, uint32_t, uintptr_t, intptr_t)
{
    return 0;
}

intptr_t PlatformInputBase::HandleDeviceChange(const uint16_t*, bool)
{
    return 1;
}

bool PlatformInputBase::Poll()
{
    m_TouchTracker.MergeQuickTaps();
    EmulateMouseFromTouches(0);
    return true;
}

void PlatformInputBase::SetJoystickState(int32_t index, JoystickState* state)
{
    // The new state is retained before the old one is released. When the same object is set again,
    // as can happen on a reconnect, releasing first could drop its last reference. A null state
    // removes the entry.
    if (state)
        state->Retain();
    auto found = m_Joysticks.find(index);
    if (found != m_Joysticks.end())
    {
        found->second->Release();
        if (state)
            found->second = state;
        else
            m_Joysticks.erase(found);
    }
    else if (state)
    {
        m_Joysticks.emplace(index, state);
    }
}

void PlatformInputBase::ClearJoystickTable()
{
    for (auto& entry : m_Joysticks)
        entry.second->Release();
    m_Joysticks.clear();
}

// ---- Windows part ----------------------------------------------------------------------------------------

PlatformInput::~PlatformInput()
{
    // DestroyPlatformInput has already called Shutdown by the time it deletes the object; this
    // second run then finds the joystick table and the device list empty.
    Shutdown();
}

bool PlatformInput::Init(void* window)
{
    // The base stores the window first because RegisterRawMouse uses it as the target. If either
    // later step fails, Shutdown undoes what was opened before it.
    if (!PlatformInputBase::Init(window))
        return false;
    if (!OpenConnectedControllers())
    {
        Shutdown();
        return false;
    }
    if (const int error = RegisterRawMouse())
    {
        LogSystemError("Failed to register the window for raw mouse input: ", error, kInitRawInputErrorLine);
        Shutdown();
        return false;
    }
    LogFormat("Raw mouse input registered\n");
    return true;
}

void PlatformInput::Shutdown()
{
    UnloadControllerLibrary();
    // The table gives up its references to the controller states before the devices are released;
    // each holder releases just its own.
    ClearJoystickTable();
    ReleaseHidDevices();
    PlatformInputBase::Shutdown();
}

void PlatformInput::ReleaseHidDevices()
{
    for (HidJoystick* device : m_HidDevices)
        device->Release();
    m_HidDevices.clear();
}

bool PlatformInput::OpenConnectedControllers()
{
    // The first call passes no buffer and only asks for the number of devices.
    uint32_t count = 0;
    if (const int error = GetRawInputDeviceList(nullptr, count))
    {
        LogSystemError("Failed to count the input devices: ", error, kDeviceListSizeErrorLine);
        return false;
    }
    // The triggers of XInput-compatible controllers come from there.
    LoadControllerLibrary();
    HidArray<RawInputDeviceEntry> entries(count);
    for (;;)
    {
        // The count goes in as the room available. It comes back as the number written or, when
        // the buffer was too small, as the size to grow to before the next try.
        count = uint32_t(entries.size());
        const int error = GetRawInputDeviceList(entries.data(), count);
        if (error == 0)
            break;
        // Devices came while the list was read.
        if (error == kErrorInsufficientBuffer)
        {
            entries.resize(count);
            continue;
        }
        LogSystemError("Failed to list the input devices: ", error, kDeviceListErrorLine);
        return false;
    }
    // Devices may also have gone since the first count, so the unused entries at the end are cut
    // off.
    entries.resize(count);
    for (const RawInputDeviceEntry& entry : entries)
    {
        if (entry.type != kRawInputTypeHid)
            continue;
        RawInputDeviceInfo info;
        uint32_t size = sizeof(info);
        if (const int error = GetRawInputDeviceInfo(entry.device, RIDI_DEVICEINFO, &info, size))
        {
            String message("Failed to read an input device's information: ");
            message += GetSystemErrorText(error);
            LogMessage(message.c_str(), 0, "", kDeviceInfoErrorLine, 512);
            // One unreadable device is logged and passed over; the remaining ones are still opened
            // and Init can succeed.
            continue;
        }
        if (!IsGameControllerUsage(info.usagePage, info.usage))
            continue;
        uint16_t name[kDevicePathCapacity] = {};
        // For the device name the size is a number of characters, not bytes as it is for the
        // device information above.
        size = kDevicePathCapacity;
        if (const int error = GetRawInputDeviceInfo(entry.device, RIDI_DEVICENAME, name, size))
        {
            String message("Failed to read an input device's name: ");
            message += GetSystemErrorText(error);
            LogMessage(message.c_str(), 0, "", kDeviceNameErrorLine, 512);
            continue;
        }
        // Ends the string in case the name filled the whole buffer.
        name[kDevicePathCapacity - 1] = 0;
        AddHidDevice(name, false);
    }
    return true;
}

HidJoystick* PlatformInput::FindHidDevice(const uint16_t* path) const
{
    for (HidJoystick* device : m_HidDevices)
    {
        // Stored and given paths are compared as they are, apart from case, so callers pass the
        // path through NormaliseDevicePath first.
        if (EqualPathsIgnoringCase(device->GetPath().data(), path))
            return device;
    }
    return nullptr;
}

bool PlatformInput::AddHidDevice(const uint16_t* path, bool arrival)
{
    uint16_t normalised[kDevicePathCapacity];
    NormaliseDevicePath(path, normalised);

    // An XInput user stays taken by a controller that is open, or whose
    // device is gone from the list altogether.
    uint32_t usedUsers = 0;
    for (const auto& entry : m_Joysticks)
    {
        const auto& state = entry.second;
        if (state->kind != 1)
            continue;
        const auto index = entry.first;
        const auto device = std::find_if(m_HidDevices.begin(), m_HidDevices.end(),
                                         [index](const HidJoystick* d) { return d->GetJoystickIndex() == index; });
        // The mask with 31 keeps the shift within the 32 bits of the value.
        if (device == m_HidDevices.end() || (*device)->IsOpen())
            usedUsers |= 1u << (state->userIndex & 31);
    }

    if (arrival)
    {
        // A controller that comes back reuses its old device object and so keeps its joystick
        // index. Its state is entered in the table again after it has opened.
        if (HidJoystick* device = FindHidDevice(normalised))
        {
            if (!device->Open(normalised, usedUsers))
                return false;
            SetJoystickState(device->GetJoystickIndex(), device->GetState());
            LogControllerName("Game controller reconnected: ", device->GetProductName(), kControllerReconnectedLine,
                              4);
            return true;
        }
    }
    auto* device = NewTaggedWithFlags<HidJoystick>(kPlatformInputCategory, kAllocateNullOnFailure, m_NextDeviceNumber);
    if (!device)
    {
        LogMessage("Out of memory for a game controller", 0, "", kControllerAllocationErrorLine, 512);
        return true;
    }
    // The list takes its own reference here, and the one from creation is dropped at the end in
    // both cases. The device number moves on after a successful open, so a failed one leaves no
    // gap: the next device gets the same number.
    if (device->Open(normalised, usedUsers))
    {
        device->Retain();
        m_HidDevices.push_back(device);
        SetJoystickState(device->GetJoystickIndex(), device->GetState());
        ++m_NextDeviceNumber;
        if (arrival)
            LogControllerName("Game controller connected: ", device->GetProductName(), kControllerConnectedLine, 4);
    }
    // A device that failed to open goes again with this reference.
    device->Release();
    return true;
}

intptr_t PlatformInput::HandleDeviceChange(const uint16_t* devicePath, bool arrival)
{
    if (arrival)
    {
        AddHidDevice(devicePath, true);
        return 1;
    }
    uint16_t normalised[kDevicePathCapacity];
    NormaliseDevicePath(devicePath, normalised);
    HidJoystick* device = FindHidDevice(normalised);
    // A removed device is closed but stays in the list, so that a later arrival with the same path
    // finds it in AddHidDevice.
    if (device && device->IsOpen())
    {
        // The name is copied before Close so that the log line doesn't depend on what Close leaves
        // behind.
        const String name = device->GetProductName();
        device->Close();
        LogControllerName("Game controller removed: ", name, kControllerRemovedLine, 512);
    }
    return 1;
}

bool PlatformInput::GetControllerNames(StringList& names)
{
    names.clear();
    // Starting at -1 makes the size 0 when there are no devices. Names sit at their joystick
    // index, so open controllers 0 and 2 give three entries with the middle one empty; a closed
    // controller's entry is empty too.
    int32_t largest = -1;
    for (const HidJoystick* device : m_HidDevices)
        largest = std::max(largest, device->GetJoystickIndex());
    names.resize(size_t(largest + 1));
    for (const HidJoystick* device : m_HidDevices)
    {
        if (device->IsOpen())
            names[size_t(device->GetJoystickIndex())] = device->GetProductName();
    }
    return true;
}

bool PlatformInput::SetActive(bool active)
{
    // Losing focus forgets held buttons and hats so that nothing stale is
    // reported when it returns.
    for (HidJoystick* device : m_HidDevices)
        device->Reset(active);
    return PlatformInputBase::SetActive(active);
}

bool PlatformInput::Poll()
{
    bool result = PlatformInputBase::Poll();
    // The device's Poll stands on the left of && so that it runs even after an earlier failure;
    // the other way round, one failed device would keep the later ones from being polled.
    for (HidJoystick* device : m_HidDevices)
        result = device->Poll() && result;
    return result;
}

bool PlatformInput::SetWindow(bool fullScreen, void* window)
{
    // The window has to be stored before the raw mouse is registered again, since the registration
    // takes its target from m_Window.
    PlatformInputBase::SetWindow(fullScreen, window);
    if (const int error = RegisterRawMouse())
    {
        LogSystemError("Failed to register the window for raw mouse input: ", error, kSetWindowRawInputErrorLine);
        return false;
    }
    return true;
}

int PlatformInput::RegisterRawMouse()
{
    const InputWindowSystem& system = GetInputWindowSystem();
    // Without a registration function this counts as an error, which makes Init and SetWindow
    // fail.
    if (!system.registerRawInputDevices)
        return kErrorAccessDenied;
    RawInputDevice device;
    // Page 1 with usage 2 is the HID pair for a mouse. RIDEV_INPUTSINK delivers records even when
    // the window is in the background, and Windows requires a target window for it.
    device.usagePage = 1;
    device.usage = 2;
    device.flags = RIDEV_INPUTSINK;
    device.target = m_Window;
    return system.registerRawInputDevices(&device, 1);
}

intptr_t PlatformInput::HandleKeyMessage(void*, uint32_t, uintptr_t wParam, intptr_t lParam)
{
    const uint32_t bits = uint32_t(lParam);
    // The transition bit is set on release, so a clear bit means pressed. The changes are only
    // queued here; Update applies them.
    const uint8_t pressed = (bits & kKeyTransitionBit) ? 0 : 1;
    const bool extended = (bits & kKeyExtendedBit) != 0;
    const uintptr_t virtualKey = wParam;
    auto add = [&](int32_t code, uint8_t down) { m_PendingKeys.push_back({code, down}); };
    auto isDown = [](int32_t vk) -> uint8_t { return (uint16_t(GetSystemKeyState(vk)) & 0x8000u) ? 1 : 0; };
    switch (virtualKey)
    {
    case VK_RETURN:
        add(extended ? kKeypadEnterKeyCode : KeyCodeFromVirtualKey(VK_RETURN), pressed);
        break;
    case VK_SHIFT:
        // The message does not say which Shift key changed.
        add(KeyCodeFromVirtualKey(VK_LSHIFT), isDown(VK_LSHIFT));
        // Both sides are queued with their current state. Letting go of the left key while the
        // right one is held queues left as up and right as down; repeating an unchanged state is
        // accepted.
        add(KeyCodeFromVirtualKey(VK_RSHIFT), isDown(VK_RSHIFT));
        break;
    case VK_CONTROL:
        if (extended)
        {
            add(KeyCodeFromVirtualKey(VK_RCONTROL), pressed);
            break;
        }
        // AltGr arrives as a left Control with Alt held.
        if (bits & kKeyContextBit)
            add(kAltGrKeyCode, pressed);
        // The left Control change is queued in the AltGr case too, so both codes change together.
        add(KeyCodeFromVirtualKey(VK_LCONTROL), pressed);
        break;
    case VK_MENU:
        if (extended)
        {
            // The right Alt key reports under two codes, AltGr and right Alt, on press as well as
            // on release.
            add(kAltGrKeyCode, pressed);
            add(KeyCodeFromVirtualKey(VK_RMENU), pressed);
        }
        else
        {
            add(KeyCodeFromVirtualKey(VK_LMENU), pressed);
        }
        break;
    default:
        if (virtualKey < 256)
        {
            // A code of 0 means the virtual key has no key code, and nothing is queued.
            if (const int32_t code = KeyCodeFromVirtualKey(int32_t(virtualKey)))
                add(code, pressed);
        }
        break;
    }
    return 0;
}

intptr_t PlatformInput::HandleRawInput(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const InputWindowSystem& system = GetInputWindowSystem();
    if (system.getRawInputData)
    {
        alignas(16) uint8_t stackBuffer[kRawInputStackBufferSize];
        uint8_t* heapBuffer = nullptr;
        uint32_t heapSize = 0;
        uint8_t* buffer = stackBuffer;
        uint32_t capacity = kRawInputStackBufferSize;
        for (int attempt = 0; attempt < kRawInputAttempts; ++attempt)
        {
            // The size is the room on the way in and the record's size, or the room needed, on the
            // way out. A record of 1500 bytes fails with the 1024-byte stack buffer, gets a heap
            // buffer of 1500 and is read on the second attempt.
            uint32_t size = capacity;
            const int error = system.getRawInputData(lParam, RID_INPUT, buffer, size, sizeof(RawInputHeader));
            if (error == 0)
            {
                AddRawMouseRecord(buffer, size);
                break;
            }
            if (error != kErrorInsufficientBuffer)
            {
                LogSystemError("Failed to read raw input: ", error, kRawInputDataErrorLine);
                break;
            }
            // The heap buffer is replaced only when it is too small. Its old contents needn't be
            // kept, because the next attempt reads the whole record again.
            if (size > heapSize)
            {
                FreeTagged(heapBuffer, MemoryCategory::Default);
                heapBuffer = static_cast<uint8_t*>(AllocateTaggedWithFlags(size, 16, MemoryCategory::Default,
                                                                           kAllocateNullOnFailure, __FILE__, __LINE__));
                heapSize = heapBuffer ? size : 0;
                if (!heapBuffer)
                {
                    LogMessage("Out of memory reading raw input", 0, "", kRawInputAllocationErrorLine, 1);
                    break;
                }
            }
            if (heapBuffer)
            {
                buffer = heapBuffer;
                capacity = heapSize;
            }
        }
        // The loop is left by break or by running out of attempts, never by return, so the heap
        // buffer is freed here in each case.
        FreeTagged(heapBuffer, MemoryCategory::Default);
    }
    return PlatformInputBase::HandleRawInput(window, message, wParam, lParam);
}

void PlatformInput::AddRawMouseRecord(const void* data, uint32_t size)
{
    if (size < sizeof(RawInputHeader))
        return;
    RawInputMouseRecord record;
    // The header is copied first because its type decides whether the rest is a mouse record;
    // records of other types may be shorter. Copying also avoids any demand on the alignment of
    // the data.
    std::memcpy(&record.header, data, sizeof(RawInputHeader));
    if (record.header.type != RIM_TYPEMOUSE || size < sizeof(RawInputMouseRecord))
        return;
    std::memcpy(&record, data, sizeof(RawInputMouseRecord));
    const RawMouse& mouse = record.mouse;
    // Absolute positions don't count as motion, but the wheel flags of such a record are still
    // handled below.
    if (mouse.flags == MOUSE_MOVE_RELATIVE)
    {
        m_MotionX += float(mouse.lastX);
        m_MotionY += float(mouse.lastY);
    }
    // One step per record, whatever the wheel amount.
    auto step = [](uint16_t data) { return float(std::clamp<int32_t>(int16_t(data), -1, 1)); };
    // Wheel data of 240 adds 1 and 0xFF88 (-120) adds -1. Steps add up over a frame, so two
    // records of 120 scroll by 2.
    if (mouse.buttonFlags & RI_MOUSE_WHEEL)
        m_ScrollY += step(mouse.buttonData);
    if (mouse.buttonFlags & RI_MOUSE_HWHEEL)
        m_ScrollX += step(mouse.buttonData);
}

// ---- module operations -----------------------------------------------------------------------------------

void NormaliseDevicePath(const uint16_t* path, uint16_t (&normalised)[kDevicePathCapacity])
{
    // A null path gives an empty string, and a path that is too long is cut to leave room for the
    // terminator.
    uint32_t length = 0;
    for (; path && path[length] && length + 1 < kDevicePathCapacity; ++length)
        normalised[length] = path[length];
    normalised[length] = 0;
    // A path that starts \??\ names the same device as one that starts \\?\.
    if (length >= 3 && normalised[0] == '\\' && normalised[1] == '?' && normalised[2] == '?')
        normalised[1] = '\\';
}

void SetInputShellQueries(const InputShellQueries* queries)
{
    s_ShellQueries = queries;
}

void CreatePlatformInput(void* window)
{
    if (s_PlatformInput)
        return;
    InitKeyCodeTable();
    LogFormat("Input initialization\n");
    s_PlatformInput = NewTagged<PlatformInput>(kPlatformInputCategory);
    // The tracker is a member of the back end, so this pointer has to be withdrawn before the
    // object is deleted, both here on failure and in DestroyPlatformInput.
    SetInputTouchTracker(&s_PlatformInput->GetTouchTracker());
    if (s_PlatformInput->Init(window))
    {
        // Notifications start after Init has listed the controllers already connected; from then
        // on HandleDeviceChange adds newcomers.
        RegisterInputDeviceNotifications(window);
        return;
    }
    SetInputTouchTracker(nullptr);
    DeleteTagged(s_PlatformInput, kPlatformInputCategory);
    s_PlatformInput = nullptr;
    LogMessage("Failed to initialize input", 0, "", kCreatePlatformInputErrorLine, 1);
}

void DestroyPlatformInput()
{
    // This comes before the test for a back end because SetInputWindow registers notifications
    // even without one.
    CancelInputDeviceNotifications();
    // The cursors made from textures go with the back end, while the window
    // system that made them is still there.
    DestroyCursorState();
    if (!s_PlatformInput)
        return;
    s_PlatformInput->Shutdown();
    SetInputTouchTracker(nullptr);
    DeleteTagged(s_PlatformInput, kPlatformInputCategory);
    s_PlatformInput = nullptr;
}

bool HasPlatformInput()
{
    return s_PlatformInput != nullptr;
}

PlatformInput* GetPlatformInput()
{
    return s_PlatformInput;
}

void SetInputWindow(void* window, bool fullScreen)
{
    if (s_PlatformInput)
        s_PlatformInput->SetWindow(fullScreen, window);
    // The notifications belong to a window, so they move to the new one along with the raw mouse.
    RegisterInputDeviceNotifications(window);
    const InputWindowSystem& system = GetInputWindowSystem();
    if (fullScreen && GetWindowsVersionNumber() >= kMouseTrailsVersion)
    {
        // Trails behind the pointer are distracting in a full-screen game.
        s_RememberedMouseTrails = 0;
        int32_t count = 0;
        // In Windows a trail count of 0 or 1 means that trails are off, so there is nothing to
        // remember or switch off.
        if (system.getMouseTrails && system.getMouseTrails(count) && count > 1)
        {
            s_RememberedMouseTrails = count;
            if (system.setMouseTrails)
                system.setMouseTrails(0);
        }
    }
    else if (!fullScreen && s_RememberedMouseTrails != 0)
    {
        if (system.setMouseTrails)
            system.setMouseTrails(s_RememberedMouseTrails);
        // Clearing the count makes the restore happen once; further windowed calls leave the
        // user's setting alone.
        s_RememberedMouseTrails = 0;
    }
}

void RebindInputWindow(void* window)
{
    if (s_PlatformInput)
    {
        s_PlatformInput->SetWindow(false, window);
        // Updating with discard throws away the changes collected so far, so that an active back
        // end doesn't deliver them after the switch to the new window.
        s_PlatformInput->Update(true);
    }
    if (InputManager* input = GetInputManager())
        input->EndFrame();
}

void PlatformInputBeginFrame()
{
    if (s_PlatformInput)
        s_PlatformInput->Update(GetApplicationState() == 2);
}

void PlatformInputEndFrame()
{
    if (s_PlatformInput)
        s_PlatformInput->GetTouchTracker().AdvanceFrame();
}

void DiscardPendingInput()
{
    // Pending changes go first, then the state the input manager already holds, so neither carries
    // over.
    if (s_PlatformInput)
        s_PlatformInput->Update(true);
    if (InputManager* input = GetInputManager())
        input->ClearInputState();
}

void SetInputFocus(bool active)
{
    if (s_PlatformInput)
        s_PlatformInput->SetActive(active);
}

bool GetControllerNames(StringList& names)
{
    // Without a back end the result is false and the list is left as it was.
    return s_PlatformInput && s_PlatformInput->GetControllerNames(names);
}

void AddTypedCharacter(uintptr_t wParam)
{
    InputManager* input = GetInputManager();
    const uint16_t unit = uint16_t(wParam & 0xFFFF);
    if (!input || (unit < 32 && unit != 8 && unit != 10 && unit != 13))
        return;
    // A character outside the basic plane arrives as two messages, one per
    // surrogate half; neither half is text on its own.
    const uint16_t high = s_PendingHighSurrogate;
    // The stored half is used up by the next accepted character, whatever it is, so a high half
    // without its partner is dropped. 0xD83D followed by 0xDE00 is converted as one pair, U+1F600;
    // a low half on its own gives no text.
    s_PendingHighSurrogate = 0;
    if (IsHighSurrogate(unit))
    {
        s_PendingHighSurrogate = unit;
        return;
    }
    if (IsLowSurrogate(unit))
    {
        if (high)
        {
            const uint16_t pair[2] = {high, unit};
            AppendUtf8(*input, pair, 2);
        }
        return;
    }
    AppendUtf8(*input, &unit, 1);
}

bool ScreenToViewPosition(void* window, int32_t x, int32_t y, bool clamp, float out[2])
{
    const InputWindowSystem& system = GetInputWindowSystem();
    if (!window || !system.isWindow || !system.isWindow(window))
        return false;
    // The conversion changes x and y in place, from screen to client coordinates. On each failure
    // path the output is left unwritten.
    const int error = system.screenToClient ? system.screenToClient(window, x, y) : kErrorAccessDenied;
    if (error != 0)
    {
        LogSystemError("Failed to convert a screen point to the window: ", error, kScreenToClientErrorLine);
        return false;
    }
    int32_t offsetX, offsetY;
    float scaleX, scaleY;
    GetInputDisplayViewOffset(offsetX, offsetY);
    GetInputDisplayViewScale(scaleX, scaleY);
    const int32_t column = RoundViewCoordinate(double(x - offsetX) * double(scaleX));
    const int32_t row = RoundViewCoordinate(double(y - offsetY) * double(scaleY));
    const int32_t height = GetInputDisplayHeight();
    const int32_t width = GetInputDisplayWidth();
    float viewX = float(column);
    // Flips to a bottom-left origin by pixel row: with a height of 600, row 0 becomes 599 and row
    // 599 becomes 0.
    float viewY = float(height - row - 1);
    if (clamp)
    {
        // The upper limits are the width and height themselves, so a clamped position can lie one
        // past the last pixel.
        viewX = std::clamp(viewX, 0.0f, float(width));
        viewY = std::clamp(viewY, 0.0f, float(height));
    }
    out[0] = viewX;
    out[1] = viewY;
    return true;
}

bool UpdateMousePositionFromCursor()
{
    InputManager* input = GetInputManager();
    if (!input)
        return true;
    const InputWindowSystem& system = GetInputWindowSystem();
    int32_t x = 0, y = 0;
    // Without a window system there is no pointer to read.
    const int error = system.getCursorPosition ? system.getCursorPosition(x, y) : kErrorAccessDenied;
    if (error != 0)
    {
        // Access is denied while another desktop (a lock screen) is shown.
        if (error != kErrorAccessDenied)
            LogSystemError("Failed to read the cursor position: ", error, kCursorPositionErrorLine);
        return false;
    }
    float position[2];
    // The position is not clamped, so a pointer outside the window gives values below 0 or beyond
    // the view size. On failure the input manager keeps its previous position.
    if (!s_PlatformInput || !ScreenToViewPosition(s_PlatformInput->GetWindow(), x, y, false, position))
        return false;
    input->SetMousePosition(position[0], position[1]);
    return true;
}
