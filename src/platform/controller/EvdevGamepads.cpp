/*
 * Turns Linux evdev nodes into controller state records, calling libevdev through function
 * pointers bound at run time. BindEvdevGamepadReader fills the pointer table and hands out the
 * query function. A query on an empty slot may rescan the nodes; a query on an open one drains the
 * waiting events and then translates the values libevdev keeps into a ControllerState. Slots, scan
 * time and entry points are file-level state with no lock, so calls must not overlap.
 * ReleaseEvdevGamepads has to run before the library is closed, because closing a pad calls into
 * it.
 */
#include "platform/controller/EvdevGamepads.h"

#include <libevdev/libevdev.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// The scan tries event0 to event63.
constexpr int kMaxEventNodes = 64;
// A controller that is not there is looked for again at most this often:
// games ask every frame.
constexpr auto kRescanInterval = std::chrono::seconds(1);

struct EvdevEntryPoints
{
    decltype(&libevdev_new_from_fd) newFromFd = nullptr;
    decltype(&libevdev_free) free = nullptr;
    decltype(&libevdev_has_event_code) hasEventCode = nullptr;
    decltype(&libevdev_get_event_value) getEventValue = nullptr;
    decltype(&libevdev_get_abs_minimum) getAbsMinimum = nullptr;
    decltype(&libevdev_get_abs_maximum) getAbsMaximum = nullptr;
    decltype(&libevdev_next_event) nextEvent = nullptr;
};

// One slot per controller index. A null device marks the slot as free. The slot owns the
// descriptor too, since libevdev_free does not close it.
struct Gamepad
{
    int fd = -1;
    libevdev* device = nullptr;
    // The longest path the scan builds, "/dev/input/event63", takes 18 characters and the
    // terminator.
    char path[32] = {};
    // Grows with each event read, so an unchanged number tells the caller that nothing moved; it
    // restarts at 0 when the slot is closed.
    uint32_t packetNumber = 0;
};

EvdevEntryPoints s_Evdev;
bool s_Bound = false;
Gamepad s_Pads[kControllerCount];
std::chrono::steady_clock::time_point s_LastScan{};
bool s_Scanned = false;

template <typename T>
bool Bind(void* library, const char* name, T& out)
{
    out = reinterpret_cast<T>(dlsym(library, name));
    return out != nullptr;
}

// BTN_GAMEPAD has the same code as BTN_A, so a device qualifies with that button and both axes of
// the first stick.
bool HasGamepadCapabilities(libevdev* device)
{
    return s_Evdev.hasEventCode(device, EV_KEY, BTN_GAMEPAD) && s_Evdev.hasEventCode(device, EV_ABS, ABS_X) &&
           s_Evdev.hasEventCode(device, EV_ABS, ABS_Y);
}

// Opens the node; the device when it is a gamepad, else null (closed again).
libevdev* OpenGamepad(const char* path, int& fd)
{
    // DrainEvents reads until -EAGAIN, which needs a non-blocking descriptor; a blocking one would
    // hold the query until the next event.
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    libevdev* device = nullptr;
    if (s_Evdev.newFromFd(fd, &device) == 0 && HasGamepadCapabilities(device))
        return device;
    if (device)
        s_Evdev.free(device);
    close(fd);
    fd = -1;
    return nullptr;
}

// Works on a free slot as well. Assigning a fresh Gamepad also clears the path, so IsOpenPath no
// longer matches the node and a scan can open it again.
void ClosePad(Gamepad& pad)
{
    if (pad.device)
        s_Evdev.free(pad.device);
    if (pad.fd >= 0)
        close(pad.fd);
    pad = Gamepad();
}

bool IsOpenPath(const char* path)
{
    for (const Gamepad& pad : s_Pads)
    {
        if (pad.device && std::strcmp(pad.path, path) == 0)
            return true;
    }
    return false;
}

// New gamepads take the free indices in node order.
void ScanForGamepads()
{
    s_Scanned = true;
    // Stamped before the loop, so a scan that finds nothing still starts the rescan interval.
    s_LastScan = std::chrono::steady_clock::now();
    for (int node = 0; node < kMaxEventNodes; ++node)
    {
        // Looked up again for each node, because the node before may have taken the slot.
        Gamepad* freePad = nullptr;
        for (Gamepad& pad : s_Pads)
        {
            if (!pad.device)
            {
                freePad = &pad;
                break;
            }
        }
        if (!freePad)
            return;
        char path[32];
        std::snprintf(path, sizeof(path), "/dev/input/event%d", node);
        // Without this check a connected pad would be opened a second time into the next free
        // slot.
        if (IsOpenPath(path))
            continue;
        int fd = -1;
        if (libevdev* device = OpenGamepad(path, fd))
        {
            freePad->fd = fd;
            freePad->device = device;
            std::memcpy(freePad->path, path, sizeof(path));
        }
    }
}

// Evdev axis to the record's signed range; up is positive in the record.
int16_t ScaleStick(libevdev* device, unsigned code, bool invert)
{
    const int minimum = s_Evdev.getAbsMinimum(device, code);
    const int maximum = s_Evdev.getAbsMaximum(device, code);
    if (maximum <= minimum)
        return 0;
    const double unit = (double(s_Evdev.getEventValue(device, EV_ABS, code)) - minimum) / (maximum - minimum);
    // For an axis of 0..255, 0 gives -32768, 255 gives 32767 and 128 gives 128 * 257 - 32768 =
    // 128.
    double value = unit * 65535.0 - 32768.0;
    if (invert)
        value = -1.0 - value;
    return int16_t(value < -32768.0 ? -32768 : value > 32767.0 ? 32767 : int(value));
}

uint8_t ScaleTrigger(libevdev* device, unsigned code)
{
    if (!s_Evdev.hasEventCode(device, EV_ABS, code))
        return 0;
    const int minimum = s_Evdev.getAbsMinimum(device, code);
    const int maximum = s_Evdev.getAbsMaximum(device, code);
    if (maximum <= minimum)
        return 0;
    const double unit = (double(s_Evdev.getEventValue(device, EV_ABS, code)) - minimum) / (maximum - minimum);
    // Adding 0.5 rounds to nearest: on an axis of 0..1023, 512 gives 127.6 and so 128.
    return uint8_t(unit <= 0.0 ? 0 : unit >= 1.0 ? 255 : int(unit * 255.0 + 0.5));
}

// Button codes as the common XInput-compatible pad driver reports them.
struct ButtonCode
{
    unsigned code;
    uint16_t bit;
};
constexpr ButtonCode kButtons[] = {
    {BTN_A, kControllerA},           {BTN_B, kControllerB},         {BTN_X, kControllerX},
    {BTN_Y, kControllerY},           {BTN_TL, kControllerLeftShoulder}, {BTN_TR, kControllerRightShoulder},
    {BTN_START, kControllerStart},   {BTN_SELECT, kControllerBack}, {BTN_THUMBL, kControllerLeftThumb},
    {BTN_THUMBR, kControllerRightThumb}, {BTN_DPAD_UP, kControllerDpadUp}, {BTN_DPAD_DOWN, kControllerDpadDown},
    {BTN_DPAD_LEFT, kControllerDpadLeft}, {BTN_DPAD_RIGHT, kControllerDpadRight},
};

// Takes every waiting event into the device's state; false when the device
// went away.
bool DrainEvents(Gamepad& pad)
{
    input_event event;
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;)
    {
        // The call also updates the values getEventValue returns later, so the event itself is not
        // looked at.
        const int status = s_Evdev.nextEvent(pad.device, flags, &event);
        if (status == LIBEVDEV_READ_STATUS_SUCCESS)
        {
            ++pad.packetNumber;
            continue;
        }
        if (status == LIBEVDEV_READ_STATUS_SYNC)
        {
            // Dropped events: read the resynchronised state.
            flags = LIBEVDEV_READ_FLAG_SYNC;
            ++pad.packetNumber;
            continue;
        }
        // In sync mode -EAGAIN ends just the resynchronisation; events may have arrived since, so
        // normal reading goes on.
        if (status == -EAGAIN && flags == LIBEVDEV_READ_FLAG_SYNC)
        {
            flags = LIBEVDEV_READ_FLAG_NORMAL;
            continue;
        }
        // In normal mode -EAGAIN means an empty queue. Another error, such as -ENODEV after an
        // unplug, makes the caller close the pad.
        return status == -EAGAIN;
    }
}

int QueryEvdevGamepad(uint32_t index, ControllerState& state)
{
    if (!s_Bound || index >= kControllerCount)
        return kControllerErrorDeviceNotConnected;
    Gamepad& pad = s_Pads[index];
    if (!pad.device && (!s_Scanned || std::chrono::steady_clock::now() - s_LastScan >= kRescanInterval))
        ScanForGamepads();
    if (!pad.device)
        return kControllerErrorDeviceNotConnected;
    if (!DrainEvents(pad))
    {
        // The other pads keep their indices; a later scan may put a different pad into this slot.
        ClosePad(pad);
        return kControllerErrorDeviceNotConnected;
    }
    libevdev* device = pad.device;
    state = ControllerState();
    state.packetNumber = pad.packetNumber;
    for (const ButtonCode& button : kButtons)
    {
        if (s_Evdev.hasEventCode(device, EV_KEY, button.code) && s_Evdev.getEventValue(device, EV_KEY, button.code))
            state.buttons |= button.bit;
    }
    // Pads without direction buttons report the cross as a hat.
    if (s_Evdev.hasEventCode(device, EV_ABS, ABS_HAT0X))
    {
        const int x = s_Evdev.getEventValue(device, EV_ABS, ABS_HAT0X);
        const int y = s_Evdev.getEventValue(device, EV_ABS, ABS_HAT0Y);
        // Hat y grows downward, so a negative y is up. The bits are OR'ed in and leave direction
        // buttons found above set.
        state.buttons |= (x < 0 ? kControllerDpadLeft : 0) | (x > 0 ? kControllerDpadRight : 0) |
                         (y < 0 ? kControllerDpadUp : 0) | (y > 0 ? kControllerDpadDown : 0);
    }
    state.thumbLeftX = ScaleStick(device, ABS_X, false);
    state.thumbLeftY = ScaleStick(device, ABS_Y, true);
    if (s_Evdev.hasEventCode(device, EV_ABS, ABS_RX))
    {
        state.thumbRightX = ScaleStick(device, ABS_RX, false);
        state.thumbRightY = ScaleStick(device, ABS_RY, true);
    }
    // Pads without ABS_Z are read from the brake axis; with neither axis ScaleTrigger answers 0.
    state.leftTrigger = s_Evdev.hasEventCode(device, EV_ABS, ABS_Z) ? ScaleTrigger(device, ABS_Z)
                                                                    : ScaleTrigger(device, ABS_BRAKE);
    state.rightTrigger = s_Evdev.hasEventCode(device, EV_ABS, ABS_RZ) ? ScaleTrigger(device, ABS_RZ)
                                                                     : ScaleTrigger(device, ABS_GAS);
    return 0;
}

} // namespace

ControllerStateCall BindEvdevGamepadReader(void* library)
{
    // Open pads must be closed through the old entry points before the table is replaced.
    ReleaseEvdevGamepads();
    EvdevEntryPoints entry;
    const bool complete = Bind(library, "libevdev_new_from_fd", entry.newFromFd) &&
                          Bind(library, "libevdev_free", entry.free) &&
                          Bind(library, "libevdev_has_event_code", entry.hasEventCode) &&
                          Bind(library, "libevdev_get_event_value", entry.getEventValue) &&
                          Bind(library, "libevdev_get_abs_minimum", entry.getAbsMinimum) &&
                          Bind(library, "libevdev_get_abs_maximum", entry.getAbsMaximum) &&
                          Bind(library, "libevdev_next_event", entry.nextEvent);
    if (!complete)
        return nullptr;
    // Taken over once complete, so a failed bind leaves the reader unbound and its table empty.
    s_Evdev = entry;
    s_Bound = true;
    return QueryEvdevGamepad;
}

void ReleaseEvdevGamepads()
{
    if (s_Bound)
    {
        for (Gamepad& pad : s_Pads)
            ClosePad(pad);
    }
    s_Bound = false;
    s_Scanned = false;
    s_Evdev = EvdevEntryPoints();
}

bool IsEvdevGamepadNode(const char* path)
{
    if (!s_Bound || !path)
        return false;
    // Answers for a pad in use without opening its node a second time.
    if (IsOpenPath(path))
        return true;
    int fd = -1;
    libevdev* device = OpenGamepad(path, fd);
    if (!device)
        return false;
    s_Evdev.free(device);
    close(fd);
    return true;
}
