/*
 * Tests loading the controller library, querying controllers and recognising controller device
 * paths. Most of it runs against a fake loader whose three callbacks read and write the shared
 * s_Fake record, so a test sets s_Fake first, then calls the library functions, then reads back
 * what was opened, queried or closed. The fixture resets that record and installs the loader
 * before each of its tests. The last test uses no fixture and goes to the system's libevdev.
 */
#include "platform/controller/GameControllerLibrary.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Made-up libraries: which names load, whether the state query exists, and
// which controllers answer.
struct FakeLibraries
{
    bool firstLoads = true;
    bool secondLoads = true;
    bool hasStateQuery = true;
    bool connected[4] = {};
    std::vector<std::string> opened;
    int closed = 0;
    std::vector<uint32_t> queried;
};
// The loader callbacks are captureless lambdas with no context argument, so their state has to be
// global.
FakeLibraries s_Fake;
// Only its address matters: it serves as a non-null library handle.
int s_Handle;

int FakeQuery(uint32_t index, ControllerState& state)
{
    // Recorded before the answer is chosen, so that failed queries show up too and tests can check
    // which indices were asked and in what order.
    s_Fake.queried.push_back(index);
    if (index >= 4 || !s_Fake.connected[index])
        return kControllerErrorDeviceNotConnected;
    // The number depends on the index, so a test can tell whose state it received: controller 2
    // gives 102.
    state.packetNumber = index + 100;
    return 0;
}

const ControllerLibraryLoader kFakeLoader = {
    [](const char* name) -> void*
    {
        s_Fake.opened.push_back(name);
        // Every name other than the first follows secondLoads; the opened list shows which names
        // were really asked for.
        const bool first = std::string(name) == kControllerLibraryFirstName;
        return (first ? s_Fake.firstLoads : s_Fake.secondLoads) ? &s_Handle : nullptr;
    },
    [](void*, const char* name) -> void*
    {
        return s_Fake.hasStateQuery && std::string(name) == kControllerStateFunctionName
                   ? reinterpret_cast<void*>(FakeQuery)
                   : nullptr;
    },
    [](void*) { ++s_Fake.closed; },
};

// Collects the source line of each captured log record; the tests here use just the number of
// entries.
std::vector<int> LoggedLines()
{
    std::vector<int> lines;
    for (const LogCapture::Record& r : LogCapture::Records())
        lines.push_back(r.line);
    return lines;
}

std::vector<uint16_t> Wide(const char* text)
{
    // Widens each byte to one 16-bit unit. The cast to uint8_t keeps bytes above 127 from being
    // sign-extended, and the zero added at the end lets data() be passed as a terminated string.
    std::vector<uint16_t> out;
    for (; *text; ++text)
        out.push_back(uint8_t(*text));
    out.push_back(0);
    return out;
}

class GameControllerLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // s_Fake outlives a single test, so it is replaced as a whole; otherwise connected flags
        // and counters would leak into the next test.
        s_Fake = FakeLibraries();
        SetControllerLibraryLoader(&kFakeLoader);
    }
    void TearDown() override { SetControllerLibraryLoader(nullptr); }
    LogCapture log;
};

} // namespace

TEST_F(GameControllerLibraryTest, LoadsUnderTheFirstNameThenTheSecond)
{
    struct Case
    {
        bool firstLoads, secondLoads, loaded;
        std::vector<std::string> opened;
        size_t logLines;
    };
    // Each name that fails to load costs one log line: none when the first loads, one when the
    // second has to step in, two when both fail.
    const Case cases[] = {
        {true, true, true, {kControllerLibraryFirstName}, 0},
        {false, true, true, {kControllerLibraryFirstName, kControllerLibrarySecondName}, 1},
        {false, false, false, {kControllerLibraryFirstName, kControllerLibrarySecondName}, 2},
    };
    for (const Case& c : cases)
    {
        // Start each case unloaded and with empty records, so that the names and log lines counted
        // below belong to this load alone.
        UnloadControllerLibrary();
        LogCapture::Records().clear();
        s_Fake.opened.clear();
        s_Fake.firstLoads = c.firstLoads;
        s_Fake.secondLoads = c.secondLoads;
        EXPECT_EQ(LoadControllerLibrary(), c.loaded);
        EXPECT_EQ(s_Fake.opened, c.opened);
        EXPECT_EQ(LoggedLines().size(), c.logLines);
        EXPECT_EQ(GetControllerLibrary().library != nullptr, c.loaded);
        for (const LogCapture::Record& r : LogCapture::Records())
            EXPECT_EQ(r.mode, 512u);
    }
    // Without the library every controller is not connected.
    ControllerState state;
    // The last case failed to load under either name, and these checks rely on that state.
    EXPECT_EQ(QueryControllerState(0, state), kControllerErrorDeviceNotConnected);
    uint32_t index = 9;
    EXPECT_FALSE(FindFreeController(0, index));
    // A failed search leaves the caller's index as it was.
    EXPECT_EQ(index, 9u);
}

TEST_F(GameControllerLibraryTest, AMissingStateQueryUnloadsTheLibrary)
{
    s_Fake.hasStateQuery = false;
    // Controller 0 would answer if it were asked, so the empty queried list at the end proves that
    // the library was not called.
    s_Fake.connected[0] = true;
    EXPECT_FALSE(LoadControllerLibrary());
    EXPECT_EQ(LoggedLines().size(), 1u);
    EXPECT_EQ(s_Fake.closed, 1);
    EXPECT_EQ(GetControllerLibrary().library, nullptr);
    EXPECT_EQ(GetControllerLibrary().getControllerState, nullptr);
    ControllerState state;
    EXPECT_EQ(QueryControllerState(0, state), kControllerErrorDeviceNotConnected);
    EXPECT_TRUE(s_Fake.queried.empty());
}

TEST_F(GameControllerLibraryTest, QueriesGoToTheLibraryAndUnloadingStopsThem)
{
    s_Fake.connected[2] = true;
    ASSERT_TRUE(LoadControllerLibrary());
    ControllerState state;
    EXPECT_EQ(QueryControllerState(2, state), 0);
    EXPECT_EQ(state.packetNumber, 102u);
    EXPECT_EQ(QueryControllerState(1, state), kControllerErrorDeviceNotConnected);
    UnloadControllerLibrary();
    EXPECT_EQ(s_Fake.closed, 1);
    // Drops the two queries made while loaded, so that a call reaching the unloaded library would
    // stand out.
    s_Fake.queried.clear();
    EXPECT_EQ(QueryControllerState(2, state), kControllerErrorDeviceNotConnected);
    EXPECT_TRUE(s_Fake.queried.empty());
}

TEST_F(GameControllerLibraryTest, FindFreeControllerSkipsBusyIndicesAndTakesTheFirstThatAnswers)
{
    ASSERT_TRUE(LoadControllerLibrary());
    struct Case
    {
        bool connected[4];
        uint32_t busy;
        bool found;
        uint32_t index;
        std::vector<uint32_t> queried;
    };
    // Bit i of busy marks index i as taken. In the third case busy is 2, so index 1 is skipped
    // although connected; 0 and 2 are asked in vain and 3 answers. With busy 15 nothing is asked,
    // and index keeps its starting 7.
    const Case cases[] = {
        {{true, true, false, false}, 0, true, 0, {0}},
        {{true, true, false, false}, 1, true, 1, {1}},
        {{false, true, false, true}, 2, true, 3, {0, 2, 3}},
        {{true, true, true, true}, 15, false, 7, {}},
        {{false, false, false, false}, 0, false, 7, {0, 1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        std::copy(std::begin(c.connected), std::end(c.connected), s_Fake.connected);
        s_Fake.queried.clear();
        uint32_t index = 7;
        EXPECT_EQ(FindFreeController(c.busy, index), c.found);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(s_Fake.queried, c.queried);
    }
}

TEST_F(GameControllerLibraryTest, ControllerDevicePathsCarryAMarker)
{
    // The IG_ part is the marker, in either letter case; the third path is the same device name
    // without it and is refused. Each temporary from Wide lives until its whole statement ends, so
    // data() stays valid during the call.
    EXPECT_TRUE(IsControllerDevicePath(Wide("\\\\?\\HID#VID_045E&PID_028E&IG_00#7").data()));
    EXPECT_TRUE(IsControllerDevicePath(Wide("\\\\?\\hid#vid_045e&pid_028e&ig_00#7").data()));
    EXPECT_FALSE(IsControllerDevicePath(Wide("\\\\?\\HID#VID_045E&PID_028E#7").data()));
    EXPECT_FALSE(IsControllerDevicePath(Wide("/dev/hidraw0").data()));
    EXPECT_FALSE(IsControllerDevicePath(nullptr));
}

// The system's libevdev (a dependency of the build) loads and binds every
// entry point the reader needs; a node that does not exist is no gamepad.
TEST(GameControllerSystemLibraryTest, LibevdevLoadsAndAnswersForMissingControllers)
{
    ASSERT_TRUE(LoadControllerLibrary());
    EXPECT_NE(GetControllerLibrary().getControllerState, nullptr);
    ControllerState state;
    // Valid indices run from 0 to kControllerCount - 1, so this one is just past the end.
    EXPECT_EQ(QueryControllerState(kControllerCount, state), kControllerErrorDeviceNotConnected);
    EXPECT_FALSE(IsControllerDevicePath(Wide("/dev/input/event-none").data()));
    EXPECT_TRUE(IsControllerDevicePath(Wide("HID#VID_045E&IG_01").data()));
    UnloadControllerLibrary();
    EXPECT_EQ(GetControllerLibrary().library, nullptr);
}
