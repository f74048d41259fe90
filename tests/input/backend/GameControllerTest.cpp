/*
 * Runs the controller back end against made-up HID devices and checks which ones it opens, how it
 * numbers them, and how their reports become axes and buttons. Tests on GameControllerTest add
 * devices to the fake window system, call Start, and then drive everything through device
 * messages, queued reports and polls. HidJoystickTest skips the back end and feeds reports
 * straight to one device. The last two tests need no device at all and check the classification
 * and sorting of report values. The XInput users are file-level state, so TearDown disconnects
 * them again for the next test.
 */
#include "core/memory/NewTagged.h"
#include "input/InputTestSupport.h"
#include "platform/controller/GameControllerLibrary.h"
#include "platform/hid/HidDeviceChanges.h"
#include "platform/hid/TestHidDescriptors.h"
#include "input/backend/HidJoystick.h"
#include "input/backend/PlatformInput.h"
#include "platform/windows/FakeInputWindowSystem.h"
#include "platform/windows/SystemServices.h"
#include "support/LogCapture.h"

#include <string>
#include <vector>

namespace
{

// Converts a path to the UTF-16 form the device functions take. The buffer starts out all zero, so
// a text shorter than its 512 units is followed by a terminator.
std::vector<uint16_t> Wide(const char* text)
{
    std::vector<uint16_t> wide(512);
    Utf8ToUtf16(text, wide.data(), uint32_t(wide.size()));
    return wide;
}

// Puts a report id byte of 0 in front of the payload, because ProcessReport expects the id as the
// first byte.
std::vector<uint8_t> WithId(std::vector<uint8_t> report)
{
    report.insert(report.begin(), 0);
    return report;
}

// Users answer with these triggers; an unset user is not connected.
ControllerState s_XInputUsers[4];
bool s_XInputConnected[4];
// Stands in for the XInput state query: 0 means success, and a user out of range or not connected
// gets the error and leaves the state untouched.
int ReadXInputUser(uint32_t user, ControllerState& state)
{
    if (user >= 4 || !s_XInputConnected[user])
        return kControllerErrorDeviceNotConnected;
    state = s_XInputUsers[user];
    return 0;
}
// A controller library whose state query is ReadXInputUser.
int s_FakeLibrary;
// The three entries load the library, look up a function and unload it. The address of a static
// variable serves as a non-null handle, and a lookup of any name yields ReadXInputUser.
const ControllerLibraryLoader kFakeControllerLibrary = {
    [](const char*) -> void* { return &s_FakeLibrary; },
    [](void*, const char*) { return reinterpret_cast<void*>(ReadXInputUser); },
    [](void*) {},
};

// The parts of a log record the tests compare: the line that identifies the message and its mode
// bits. The message text is left out, so a changed wording does not break these comparisons.
struct LoggedLine
{
    int line;
    uint32_t mode;
    bool operator==(const LoggedLine&) const = default;
};
std::vector<LoggedLine> Logged()
{
    std::vector<LoggedLine> lines;
    for (const LogCapture::Record& r : LogCapture::Records())
        lines.push_back({r.line, r.mode});
    return lines;
}

} // namespace

// Made-up controllers seen by a back end over the fake window.
class GameControllerTest : public InputTest
{
protected:
    // The back end is destroyed first, while the fake window system and the controller library it
    // was created with are still in place.
    void TearDown() override
    {
        DestroyPlatformInput();
        SetControllerLibraryLoader(nullptr);
        for (bool& connected : s_XInputConnected)
            connected = false;
        InputTest::TearDown();
    }
    // Makes a device known to the fake HID layer and returns its number there, which is not its
    // joystick index. A device added before Start is found when the back end is created; one added
    // later needs a DeviceChange to be noticed.
    int AddPad(const char* path, const char* name, const std::vector<uint8_t>& descriptor = GamePadDescriptor())
    {
        return fake.hid.Add(path, descriptor.data(), uint32_t(descriptor.size()), name);
    }
    // Creates the back end over the fake window and gives it focus. Devices and the library loader
    // have to be set up before this call, because the devices are opened and numbered here.
    void Start()
    {
        CreatePlatformInput(fake.window);
        ASSERT_TRUE(HasPlatformInput());
        backEnd = GetPlatformInput();
        SetInputFocus(true);
    }
    void Queue(int device, const std::vector<uint8_t>& report)
    {
        fake.hid.QueueReport(device, report.data(), uint32_t(report.size()));
    }
    // The window system's message for a device plugged in or out.
    void DeviceChange(int device, const char* path, bool arrival)
    {
        // Presence changes before the message goes out, since the handler opens an arriving device
        // during the call and that has to succeed.
        fake.hid.SetPresent(device, arrival);
        // The broadcast lives on the stack and is passed by address, so it is valid only until
        // HandleInputMessage returns.
        DeviceInterfaceBroadcast broadcast;
        MakeHidDeviceBroadcast(path, broadcast);
        bool consumed = false;
        HandleInputMessage(fake.window, WM_DEVICECHANGE, arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                           reinterpret_cast<intptr_t>(&broadcast), consumed);
    }
    // The controller names by joystick index. An unplugged controller keeps its place as empty
    // text, so the positions in the result can be compared directly.
    std::vector<std::string> Names()
    {
        StringList names;
        EXPECT_TRUE(GetControllerNames(names));
        std::vector<std::string> result;
        for (const String& name : names)
            result.emplace_back(name.c_str());
        return result;
    }
    // Finds a device by its product name. An unplugged device stays in the back end's list but no
    // longer matches its name, so the result is null until it is plugged in again.
    const HidJoystick* Device(const char* name)
    {
        for (const HidJoystick* device : backEnd->GetHidDevices())
        {
            if (device->GetProductName() == name)
                return device;
        }
        return nullptr;
    }

    FakeInputWindowSystem fake;
    PlatformInput* backEnd = nullptr;
};

TEST_F(GameControllerTest, OnlyJoysticksGamePadsAndSimulationControlsAreOpened)
{
    struct Case
    {
        int32_t page, usage;
        bool opened;
    };
    // In the HID usage tables these are game pad, joystick and a simulation control, which are
    // opened, then consumer control, system control and mouse, which are not.
    const Case cases[] = {{1, 5, true}, {1, 4, true}, {2, 0x02, true}, {12, 1, false}, {1, 0x80, false}, {1, 2, false}};
    std::vector<int> devices;
    for (const Case& c : cases)
    {
        const std::string path = "/dev/hidraw" + std::to_string(devices.size());
        const std::string name = "Usage " + std::to_string(c.page) + "/" + std::to_string(c.usage);
        devices.push_back(AddPad(path.c_str(), name.c_str(), GamePadDescriptor(c.page, c.usage)));
    }
    LogCapture log;
    Start();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(fake.hid.GetOpenFileCount(devices[i]), cases[i].opened ? 1 : 0) << i;
    // The three rejected devices leave no empty entries behind; the list holds just the opened
    // ones, in the order they were added.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Usage 1/5", "Usage 1/4", "Usage 2/2"}));

    // A consumer-control device that announces itself is left closed, silently,
    // and takes no index.
    const std::vector<uint8_t> consumer = GamePadDescriptor(12, 1);
    const int keys = AddPad("/dev/hidraw9", "Keys", consumer);
    DeviceChange(keys, "/dev/hidraw9", true);
    EXPECT_EQ(fake.hid.GetOpenFileCount(keys), 0);
    EXPECT_EQ(backEnd->GetHidDevices().size(), 3u);
    EXPECT_EQ(backEnd->GetJoystickTable().size(), 3u);
    for (const LoggedLine& line : Logged())
        EXPECT_NE(line.mode, 1u) << line.line;
}

TEST_F(GameControllerTest, AControllerThatCannotBeOpenedTakesNoIndex)
{
    const int held = AddPad("/dev/hidraw0", "Held elsewhere");
    fake.hid.SetOpenError(held, kHidErrorAccessDenied);
    const int broken = AddPad("/dev/hidraw1", "Broken");
    fake.hid.SetOpenError(broken, 31);
    AddPad("/dev/hidraw2", "Pad");
    LogCapture log;
    Start();
    ASSERT_EQ(backEnd->GetHidDevices().size(), 1u);
    // Pad is the third device added, yet it gets index 0 because the two failures before it used
    // none.
    EXPECT_EQ(Device("Pad")->GetJoystickIndex(), 0);
    // Access denied is no error worth a line; anything else is.
    const std::vector<LoggedLine> lines = Logged();
    // Two opens failed but exactly one line is expected, the one for error 31.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), LoggedLine{kHidOpenErrorLine, 1}), 1);
}

TEST_F(GameControllerTest, IndicesFollowTheFirstOpenAndSurviveReconnection)
{
    const int a = AddPad("/dev/hidraw0", "Pad A");
    AddPad("/dev/hidraw1", "Pad B");
    Start();
    EXPECT_EQ(Device("Pad A")->GetJoystickIndex(), 0);
    EXPECT_EQ(Device("Pad B")->GetJoystickIndex(), 1);

    LogCapture log;
    DeviceChange(a, "/dev/hidraw0", false);
    // The empty entry keeps index 0 reserved for Pad A, so Pad B does not move down.
    EXPECT_EQ(Names(), (std::vector<std::string>{"", "Pad B"}));
    EXPECT_EQ(Logged(), (std::vector<LoggedLine>{{kControllerRemovedLine, 512}}));
    EXPECT_NE(LogCapture::Records()[0].message.find("Pad A"), std::string::npos);

    DeviceChange(a, "/dev/hidraw0", true);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Pad A", "Pad B"}));
    // Still two devices: the reconnected pad takes up its old entry and does not add a third.
    EXPECT_EQ(backEnd->GetHidDevices().size(), 2u);
    EXPECT_EQ(Logged().back(), (LoggedLine{kControllerReconnectedLine, 4}));

    // A device that fails to open at arrival uses no number.
    const int refused = AddPad("/dev/hidraw2", "Refused");
    fake.hid.SetOpenError(refused, kHidErrorAccessDenied);
    DeviceChange(refused, "/dev/hidraw2", true);
    const int c = AddPad("/dev/hidraw3", "Pad C");
    DeviceChange(c, "/dev/hidraw3", true);
    // Indices 0 and 1 belong to the first two pads, so Pad C gets 2; had the refused device used a
    // number, this would be 3.
    EXPECT_EQ(Device("Pad C")->GetJoystickIndex(), 2);
    EXPECT_EQ(Logged().back(), (LoggedLine{kControllerConnectedLine, 4}));
    EXPECT_EQ(backEnd->GetJoystickTable().size(), 3u);
}

TEST_F(GameControllerTest, DevicePathsMatchWhateverTheirSpellingOfThePrefixAndCase)
{
    const int pad = AddPad("\\\\?\\HID#VID_1234&PID_0001#1", "Pad");
    Start();
    // The removal names the device with the other prefix and other case.
    DeviceChange(pad, "\\??\\hid#vid_1234&pid_0001#1", false);
    EXPECT_FALSE(Device("Pad"));
    // The removal closes the device but keeps its object in the list, which is how the arrival
    // below can find it again and leave the size at one.
    ASSERT_EQ(backEnd->GetHidDevices().size(), 1u);
    EXPECT_FALSE(backEnd->GetHidDevices()[0]->IsOpen());
    DeviceChange(pad, "\\??\\HID#VID_1234&PID_0001#1", true);
    EXPECT_EQ(backEnd->GetHidDevices().size(), 1u);
    EXPECT_TRUE(Device("Pad"));

    uint16_t normalised[kDevicePathCapacity];
    NormaliseDevicePath(Wide("\\??").data(), normalised);
    EXPECT_EQ(normalised[1], '\\');
    // Question marks elsewhere in a path are left alone; here the first one is at position 5.
    NormaliseDevicePath(Wide("/dev/??").data(), normalised);
    EXPECT_EQ(normalised[5], '?');
}

TEST_F(GameControllerTest, ARemovedControllerKeepsItsLastValuesUntilFocusIsLost)
{
    const int pad = AddPad("/dev/hidraw0", "Pad");
    Start();
    // Button 0 is down, X is at its maximum and Y at its minimum, which decode to 1 and -1.
    Queue(pad, GamePadReport(0x01, 65535, 0, 32768));
    PlatformInputBeginFrame();
    // Joystick numbers on the input side start at 1, so the pad with index 0 is joystick 1 here.
    EXPECT_FLOAT_EQ(input->GetJoystickAxis(1, 0), 1.0f);
    EXPECT_FLOAT_EQ(input->GetJoystickAxis(1, 1), -1.0f);
    EXPECT_TRUE(input->IsKeyHeld(GetJoystickButtonKeyCode(1, 0)));

    DeviceChange(pad, "/dev/hidraw0", false);
    // Overwriting the axis with 0 shows that the frames below hand over the closed device's stored
    // state again; without that hand-off the 0 would stay.
    input->SetJoystickAxis(1, 0, 0.0f);
    PlatformInputBeginFrame();
    PlatformInputBeginFrame();
    EXPECT_FLOAT_EQ(input->GetJoystickAxis(1, 0), 1.0f);
    EXPECT_TRUE(input->IsKeyHeld(GetJoystickButtonKeyCode(1, 0)));

    // Losing focus resets the stored values as well as the input, so the removed pad finally reads
    // as released.
    SetInputFocus(false);
    EXPECT_EQ(input->GetJoystickAxis(1, 0), 0.0f);
    EXPECT_FALSE(input->IsKeyHeld(GetJoystickButtonKeyCode(1, 0)));
}

TEST_F(GameControllerTest, XInputControllersShareOutTheFourUsers)
{
    // The loader is installed before Start because the users are already shared out when the
    // devices are opened.
    SetControllerLibraryLoader(&kFakeControllerLibrary);
    for (bool& connected : s_XInputConnected)
        connected = true;
    s_XInputUsers[1].leftTrigger = 255;
    s_XInputUsers[1].rightTrigger = 51;
    // The first two paths carry the IG_ marker that Windows puts in the paths of XInput devices;
    // the third has none and therefore stays an ordinary HID device of kind 0.
    const int first = AddPad("\\\\?\\HID#VID_045E&PID_028E&IG_00#1", "First");
    const int second = AddPad("\\\\?\\HID#VID_045E&PID_028E&IG_00#2", "Second");
    AddPad("/dev/hidraw5", "Plain");
    Start();
    const JoystickState* a = Device("First")->GetState();
    const JoystickState* b = Device("Second")->GetState();
    EXPECT_EQ(a->kind, 1);
    EXPECT_EQ(a->userIndex, 0);
    EXPECT_EQ(b->kind, 1);
    EXPECT_EQ(b->userIndex, 1);
    EXPECT_EQ(Device("Plain")->GetState()->kind, 0);

    // The triggers come from XInput on axes 8 and 9; not connected reads 0.
    Queue(second, GamePadReport(0, 0, 0, 0));
    Queue(first, GamePadReport(0, 0, 0, 0));
    // User 0 drops out after First was assigned to it, so its trigger axis has to read 0 while
    // Second keeps reading user 1.
    s_XInputConnected[0] = false;
    PlatformInputBeginFrame();
    // Triggers are scaled by 255: 255 gives 1.0 and 51 gives 0.2.
    EXPECT_FLOAT_EQ(input->GetJoystickAxis(2, 8), 1.0f);
    EXPECT_FLOAT_EQ(input->GetJoystickAxis(2, 9), 0.2f);
    EXPECT_EQ(input->GetJoystickAxis(1, 8), 0.0f);
    s_XInputConnected[0] = true;

    // An unplugged controller frees its user for the next one.
    DeviceChange(first, "\\\\?\\HID#VID_045E&PID_028E&IG_00#1", false);
    const int third = AddPad("\\\\?\\HID#VID_045E&PID_028E&IG_00#3", "Third");
    DeviceChange(third, "\\\\?\\HID#VID_045E&PID_028E&IG_00#3", true);
    // Second still holds user 1. Users 2 and 3 were free as well, so getting 0 shows that the
    // number given back by First is used again.
    EXPECT_EQ(Device("Third")->GetState()->userIndex, 0);
}

TEST_F(GameControllerTest, PollingDrainsAtMostAThousandReportsAFrame)
{
    const int pad = AddPad("/dev/hidraw0", "Pad");
    Start();
    // Five reports more than a thousand, so the first poll has to leave some in the queue and the
    // second one empties it.
    for (int i = 0; i < 1005; ++i)
        Queue(pad, GamePadReport(uint8_t(i & 1), 0, 0, 0));
    EXPECT_TRUE(backEnd->Poll());
    EXPECT_GT(fake.hid.GetQueuedReportCount(pad), 0u);
    EXPECT_TRUE(backEnd->Poll());
    EXPECT_EQ(fake.hid.GetQueuedReportCount(pad), 0u);
}

TEST_F(GameControllerTest, ReadFailuresAndDisconnection)
{
    const int pad = AddPad("/dev/hidraw0", "Pad");
    Start();
    LogCapture log;
    // A failed read is logged and the next one issued.
    fake.hid.FailNextRead(pad, 31);
    EXPECT_TRUE(backEnd->Poll());
    // Error 31 is not taken for a disconnection: the poll still succeeds and the device stays
    // open.
    EXPECT_EQ(Logged(), (std::vector<LoggedLine>{{kHidReadResultErrorLine, 1}}));
    EXPECT_TRUE(Device("Pad")->IsOpen());

    // Gone without a removal message: the poll closes it and the frame's
    // hand-off waits.
    Queue(pad, GamePadReport(1, 0, 0, 0));
    fake.hid.SetPresent(pad, false);
    // Drops the read error logged above, so that the comparison below sees only what the next poll
    // writes.
    LogCapture::Records().clear();
    EXPECT_FALSE(backEnd->Poll());
    EXPECT_EQ(Logged(), (std::vector<LoggedLine>{{kHidDisconnectedLine, 512}}));
    // Device returns null once the pad is closed, so the pointer is tested before it is used.
    EXPECT_FALSE(Device("Pad") && Device("Pad")->IsOpen());
    // Only the poll that notices the loss returns false; with the device closed the next one
    // succeeds again.
    EXPECT_TRUE(backEnd->Poll());
}

// ---- report layout and decoding on one device -------------------------------------------------------------

class HidJoystickTest : public GameControllerTest
{
protected:
    // The test holds its own reference to the device and gives it back before the base class tears
    // down the fake HID layer. The pointer is null if the test never called Open.
    void TearDown() override
    {
        if (device)
            device->Release();
        GameControllerTest::TearDown();
    }
    // Opens a device directly, with joystick index 0 and no back end, so nothing polls it and its
    // state changes only through Process and Reset.
    void Open(const std::vector<uint8_t>& descriptor, const char* path = "/dev/hidraw0")
    {
        AddPad(path, "Pad", descriptor);
        device = NewTagged<HidJoystick>(kPlatformInputCategory, 0);
        ASSERT_TRUE(device->Open(Wide(path).data(), 0));
    }
    // Where the value with this data index goes: a button number for a button, the first axis
    // number for an axis or a hat.
    int32_t Target(uint16_t dataIndex) const { return device->GetHandlers().at(dataIndex).target; }
    void Process(const std::vector<uint8_t>& report)
    {
        const std::vector<uint8_t> bytes = WithId(report);
        ASSERT_TRUE(device->ProcessReport(bytes.data(), uint32_t(bytes.size())));
    }
    const float* Axes() const { return device->GetState()->axes; }
    KeyChangeList& Pending() { return device->GetState()->pendingButtons; }

    HidJoystick* device = nullptr;
};

TEST_F(HidJoystickTest, AxisNumbersFollowTheRegistrationCounter)
{
    Open(GamePadDescriptor());
    EXPECT_EQ(device->GetButtonCount(), 20);
    for (uint16_t button = 0; button < 8; ++button)
        EXPECT_EQ(Target(button), button);
    // X, Y, Rz, then the hats, two axes each.
    EXPECT_EQ(Target(8), 0);
    EXPECT_EQ(Target(9), 1);
    EXPECT_EQ(Target(10), 2);
    EXPECT_EQ(Target(11), 3);
    // The first hat starts at axis 3 and takes 3 and 4, so the second starts at 5 and takes 5 and
    // 6.
    EXPECT_EQ(Target(12), 5);

    Process(GamePadReport(0, 0, 65535, 32768, 2, 4));
    EXPECT_FLOAT_EQ(Axes()[0], -1.0f);
    EXPECT_FLOAT_EQ(Axes()[1], 1.0f);
    // 32768 lies half a step above the middle of 0..65535: 2 * 32768 / 65535 - 1 is 1/65535, so a
    // centred stick does not read exactly 0.
    EXPECT_FLOAT_EQ(Axes()[2], 1.0f / 65535.0f);
    // Hat positions run clockwise from 0 at the top. Position 2 is right, giving (1, 0) on axes 3
    // and 4; position 4 is down, giving (0, -1) on axes 5 and 6.
    EXPECT_EQ(Axes()[3], 1.0f);
    EXPECT_EQ(Axes()[4], 0.0f);
    EXPECT_EQ(Axes()[5], 0.0f);
    EXPECT_EQ(Axes()[6], -1.0f);
}

TEST_F(HidJoystickTest, ButtonChangesAreReportedOnce)
{
    Open(GamePadDescriptor());
    Process(GamePadReport(0x08, 0, 0, 0));
    ASSERT_EQ(Pending().size(), 1u);
    // The mask 0x08 has only bit 3 set, which is button 3 counting from 0.
    EXPECT_EQ(Pending()[0].code, 3);
    EXPECT_EQ(Pending()[0].pressed, 1);
    Pending().clear();
    Process(GamePadReport(0x08, 0, 0, 0));
    EXPECT_TRUE(Pending().empty());

    // After a reset that forgets, the held button is pressed again.
    device->Reset(true);
    Process(GamePadReport(0x08, 0, 0, 0));
    // Reset(true) keeps the remembered button state, so the same mask is no change; Reset(false)
    // clears it and the same report counts as a new press.
    EXPECT_TRUE(Pending().empty());
    device->Reset(false);
    Process(GamePadReport(0x08, 0, 0, 0));
    ASSERT_EQ(Pending().size(), 1u);
    EXPECT_EQ(Pending()[0].pressed, 1);
    Pending().clear();

    Process(GamePadReport(0x00, 0, 0, 0));
    ASSERT_EQ(Pending().size(), 1u);
    EXPECT_EQ(Pending()[0].code, 3);
    EXPECT_EQ(Pending()[0].pressed, 0);
}

TEST_F(HidJoystickTest, HatAxesChangeOnlyWhenThePositionDoes)
{
    Open(GamePadDescriptor());
    Process(GamePadReport(0, 0, 0, 0, 2));
    EXPECT_EQ(Axes()[3], 1.0f);
    EXPECT_EQ(Axes()[4], 0.0f);
    // Changes the axis behind the decoder's back. A report with the same hat position leaves the
    // 0.5 alone, which shows that the axes are written only when the position differs.
    device->GetState()->axes[3] = 0.5f;
    Process(GamePadReport(0, 0, 0, 0, 2));
    EXPECT_EQ(Axes()[3], 0.5f);
    // Out of the eight positions is the centre.
    Process(GamePadReport(0, 0, 0, 0, 8));
    EXPECT_EQ(Axes()[3], 0.0f);
    EXPECT_EQ(Axes()[4], 0.0f);
    Process(GamePadReport(0, 0, 0, 0, 0));
    EXPECT_EQ(Axes()[4], 1.0f);
}

TEST_F(HidJoystickTest, SignedAndEmptyRangesDecodeSoundly)
{
    // -127..127 in 8 bits for X, a 16-bit Y whose range is empty (0..65536,
    // whose low 16 bits are 0), and a signed 16-bit Z.
    HidDescriptorBuilder d;
    d.UsagePage(1).Usage(4).Collection(1);
    d.Usage(0x30).Logical(-127, 127).Fields(8, 1).Input(2);
    d.Usage(0x31).Logical(0, 65536).Fields(16, 1).Input(2);
    d.Usage(0x32).Logical(-32768, 32767).Fields(16, 1).Input(2);
    d.EndCollection();
    Open(d.bytes);
    struct Case
    {
        uint8_t x;
        uint16_t y, z;
        float expectX, expectZ;
    };
    const Case cases[] = {{0x81, 7, 0x8000, -1.0f, -1.0f},
                          {0x7F, 0, 0x7FFF, 1.0f, 1.0f},
                          {0x00, 1, 0x0000, 0.0f, 1.0f / 65535.0f}};
    for (const Case& c : cases)
    {
        // The two 16-bit values go in low byte first, as HID reports store them.
        Process({c.x, uint8_t(c.y), uint8_t(c.y >> 8), uint8_t(c.z), uint8_t(c.z >> 8)});
        // X has a symmetric range: 0x81 is -127 and gives -1, 0x7F is 127 and gives 1, and 0 is
        // exactly the middle.
        EXPECT_FLOAT_EQ(Axes()[0], c.expectX) << int(c.x);
        // The empty range has no width to divide by, so the axis reads 0 whatever the raw value
        // is.
        EXPECT_EQ(Axes()[1], 0.0f) << c.y;
        // 0x8000 is -32768 and gives -1. A raw 0 lies 32768 steps above the minimum out of 65535,
        // which gives 1/65535 and not 0.
        EXPECT_FLOAT_EQ(Axes()[2], c.expectZ) << c.z;
    }
}

TEST(HidReportLayout, ValueClassification)
{
    struct Case
    {
        uint16_t page, usage;
        int32_t minimum, maximum;
        bool added;
        uint16_t kind, slot;
        int32_t rowMinimum, rowMaximum;
    };
    // Kind 0 is a plain axis, 1 a slider or throttle and 2 a hat. A range whose minimum exceeds
    // its maximum, such as 5..-1, becomes 0..65535. A hat is accepted only with eight positions,
    // so 1..8 passes and 0..3 does not.
    const Case cases[] = {
        {1, 0x30, 0, 255, true, 0, 0, 0, 255},       {1, 0x35, 5, -1, true, 0, 5, 0, 65535},
        {1, 0x36, 0, 1023, true, 1, 0, 0, 1023},     {2, 0xBB, 0, 255, true, 1, 1, 0, 255},
        {1, 0x37, 0, 255, false, 0, 0, 0, 0},        {1, 0x39, 1, 8, true, 2, 0, 1, 8},
        {1, 0x39, 0, 3, false, 0, 0, 0, 0},          {2, 0xBA, 0, 255, true, 0, 2, 0, 255},
        {1, 0x31, -127, 127, true, 0, 1, -127, 127}, {9, 0x01, 0, 1, false, 0, 0, 0, 0},
        {2, 0xC4, 0, 255, false, 0, 0, 0, 0},
    };
    HidValueSlots rows;
    for (const Case& c : cases)
    {
        // The rows pile up over the cases, so each case is judged by growth: one more row if
        // accepted, none if refused.
        const size_t before = rows.size();
        ClassifyHidValue(c.page, c.usage, 7, c.minimum, c.maximum, rows);
        ASSERT_EQ(rows.size(), before + (c.added ? 1 : 0)) << c.page << "/" << c.usage;
        if (!c.added)
            continue;
        EXPECT_EQ(rows.back().kind, c.kind) << c.usage;
        EXPECT_EQ(rows.back().slot, c.slot) << c.usage;
        EXPECT_EQ(rows.back().minimum, c.rowMinimum) << c.usage;
        EXPECT_EQ(rows.back().maximum, c.rowMaximum) << c.usage;
    }
    // A fifth eight-position hat finds no room.
    for (int hat = 0; hat < 4; ++hat)
        ClassifyHidValue(1, 0x39, 0, 0, 7, rows);
    const size_t hats = size_t(std::count_if(rows.begin(), rows.end(), [](const HidValueSlot& r) { return r.kind == 2; }));
    // The table above already added one hat, so three of these four find room and the last is
    // dropped.
    EXPECT_EQ(hats, 4u);
}

TEST(HidReportLayout, RowsSortByKindThenSlotKeepingEqualRowsInOrder)
{
    HidValueSlots rows;
    ClassifyHidValue(1, 0x39, 0, 0, 7, rows);
    ClassifyHidValue(1, 0x36, 1, 0, 255, rows);
    ClassifyHidValue(1, 0x32, 2, 0, 255, rows);
    ClassifyHidValue(2, 0xBA, 3, 0, 255, rows);
    ClassifyHidValue(1, 0x30, 4, 0, 255, rows);
    // The comparison looks at kind and slot only, so rows equal in both keep their order only
    // because the sort is stable.
    std::stable_sort(rows.begin(), rows.end(), CompareHidValueSlots);
    std::vector<uint16_t> order;
    for (const HidValueSlot& row : rows)
        order.push_back(row.dataIndex);
    // Z and the rudder share slot 2 and stay in their order.
    EXPECT_EQ(order, (std::vector<uint16_t>{4, 2, 3, 1, 0}));
}
