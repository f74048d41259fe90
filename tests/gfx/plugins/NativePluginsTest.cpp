/*
 * Tests the native plug-in loader with real libraries copied under fresh names, so that a copy
 * loads as a new plug-in. The plug-ins report through a registry slot to RecordCall, which appends
 * to the same list as FakeDevice and the event callback; the tests compare that list to check both
 * what ran and in which order. Registered plug-ins outlive the test that loaded them, so
 * expectations are built from the current plug-in count and not from fixed totals. The fixture
 * sets up the file system, data folder and recorder before a test loads anything.
 */
#include "app/ApplicationFolders.h"
#include "app/FeatureSettingsManager.h"
#include "app/PluginInterfaceRegistry.h"
#include "core/containers/EventCallbackLists.h"
#include "files/FileSystem.h"
#include "files/NativeFileHandler.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/plugins/NativePlugins.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

// Plug-ins may report from any thread.
void RecordCall(const char* text)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    Calls().push_back(text);
}

// The registry slot through which the test plug-ins report their calls.
using Recorder = void (*)(const char*);
// The registry is given the address of this variable, not the function itself, so it needs static
// storage to stay valid from one test to the next.
Recorder s_RecorderSlot = RecordCall;
constexpr PluginInterfaceId kRecorderId{0x7E57u, 1, 2, 3};

// Stands in for the graphics device. State resets and ownership brackets are only counted, while
// the external-command brackets go into Calls(), where their order relative to the plug-ins' own
// reports can be checked.
class FakeDevice : public GraphicsDevice
{
public:
    explicit FakeDevice(int type) : m_Type(type) {}
    int GetDeviceType() const override { return m_Type; }
    void ForgetCachedState() override { ++forgets; }
    void AcquireThreadOwnership() override { ++accessBegun; }
    void ReleaseThreadOwnership() override { ++accessEnded; }
    void* BeginExternalCommands() override
    {
        Calls().push_back("begin event");
        return nullptr;
    }
    void* EndExternalCommands() override
    {
        Calls().push_back("end event");
        return nullptr;
    }
    // Any non-null pointer will do: the tests expect "device object" in the reports for this
    // device and "device null" when there is none.
    void* GetNativeDeviceObject(int) override { return this; }
    int forgets = 0;
    int accessBegun = 0;
    int accessEnded = 0;

private:
    int m_Type;
};

// Reduces the captured log to its line fields in order, so that one comparison checks both how
// many records there are and their sequence.
std::vector<int> LoggedLines()
{
    std::vector<int> lines;
    for (const LogCapture::Record& record : LogCapture::Records())
        lines.push_back(record.line);
    return lines;
}

class NativePluginsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the handler that finds the data folder comes from the file system,
        // and m_Folder below is built from the folder set here.
        CreateFileSystem();
        // The data folder that start-up would have found.
        String dataFolder;
        GetFileSystem()->GetNativeHandler()->GetDataFolder(dataFolder);
        OverrideDataFolderForTesting(dataFolder);
        DestroyPluginPathMap();
        GetPluginInterfaceRegistry()->RegisterInterface(kRecorderId, &s_RecorderSlot);
        // What start-up installs, so that device events reach the plug-ins.
        SetPluginRenderEventHook(&RunPluginRenderEvent);
        m_Folder = fs::path(GetDataFolder().c_str()) / kPluginFolderName;
        Calls().clear();
    }
    void TearDown() override
    {
        // On Linux a library that is still loaded can lose its file, as the mapping stays.
        // Removing a file that is already gone only returns false.
        for (const fs::path& file : m_Files)
            fs::remove(file);
        // A test may end with its own local device still set as the main one; this drops the
        // pointer before the next test.
        SetMainGraphicsDevice(nullptr);
        DestroyPluginPathMap();
        OverrideDataFolderForTesting(String());
        DestroyFileSystem();
    }
    // A name never used before by any test process: the system keeps a loaded
    // library under its path, so a path must not come back with new contents.
    std::string UniqueName(const char* stem)
    {
        static const unsigned s_Process = std::random_device()();
        // One counter serves all stems and tests, so with a process number of 77 the first names
        // could be copy_77_0 and then file_77_1.
        static int s_Serial = 0;
        return std::string(stem) + "_" + std::to_string(s_Process) + "_" + std::to_string(s_Serial++);
    }
    fs::path Library(const std::string& name) { return m_Folder / (name + ".so"); }
    // A fresh copy of the test plug-in, which the loader sees as a new library.
    std::string CopyPlugin()
    {
        // The bare name is returned, since FindOrLoadPlugin takes it without folder or extension;
        // Library() gives the matching path.
        const std::string name = UniqueName("copy");
        fs::copy_file(m_Folder / "gannet_test_plugin.so", Library(name));
        m_Files.push_back(Library(name));
        return name;
    }
    std::string WriteFile(const std::string& bytes)
    {
        const std::string name = UniqueName("file");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the loader can open it.
        std::ofstream(Library(name), std::ios::binary) << bytes;
        m_Files.push_back(Library(name));
        return name;
    }
    fs::path m_Folder;
    std::vector<fs::path> m_Files;
};

TEST_F(NativePluginsTest, NamesThatCouldLeaveThePluginFoldersAreRefused)
{
    LogCapture log;
    const int32_t before = GetNativePluginCount();
    for (const char* name : {"../Libs/gannet_test_plugin", "Libs/gannet_test_plugin", "a\\b", ".", "..", "",
                             "/usr/lib/x86_64-linux-gnu/libc.so.6"})
    {
        // Starts as a non-null value, its own address, so the null check below proves that the
        // loader cleared it.
        void* library = &library;
        EXPECT_STREQ(FindOrLoadPlugin(name, &library).c_str(), "") << name;
        EXPECT_EQ(library, nullptr) << name;
    }
    EXPECT_STREQ(FindOrLoadPlugin(nullptr, nullptr).c_str(), "");
    EXPECT_EQ(GetNativePluginCount(), before);
    // Seven names in the loop and the null name make eight refusals, with one record each.
    ASSERT_EQ(LogCapture::Records().size(), 8u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
}

TEST_F(NativePluginsTest, ANameInNeitherFolderComesBackUnchangedAndIsNotLookedUpAgain)
{
    LogCapture log;
    const int32_t before = GetNativePluginCount();
    const std::string name = UniqueName("absent");
    void* library = &library;
    EXPECT_EQ(FindOrLoadPlugin(name.c_str(), &library).c_str(), name);
    EXPECT_EQ(library, nullptr);
    // The library appearing later changes nothing: the name was resolved.
    fs::copy_file(m_Folder / "gannet_test_plugin.so", Library(name));
    m_Files.push_back(Library(name));
    EXPECT_EQ(FindOrLoadPlugin(name.c_str(), &library).c_str(), name);
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(GetNativePluginCount(), before);
    // Unlike a refused name, a name that is not found leaves nothing in the log.
    EXPECT_TRUE(LogCapture::Records().empty());
}

TEST_F(NativePluginsTest, AFoundPluginIsLoadedOnEveryRequestAndRegisteredOnce)
{
    const std::string name = CopyPlugin();
    const int32_t before = GetNativePluginCount();
    void* first = nullptr;
    EXPECT_EQ(fs::path(FindOrLoadPlugin(name.c_str(), &first).c_str()), Library(name));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetNativePluginCount(), before + 1);
    // Plug-ins are appended, so the old count is the index of the new one: with 3 registered
    // before, it is number 3.
    EXPECT_EQ(GetNativePlugin(before)->library, first);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"load", "events"}));

    void* second = nullptr;
    EXPECT_EQ(fs::path(FindOrLoadPlugin(name.c_str(), &second).c_str()), Library(name));
    // The system returns the same handle for a library that is already loaded, and the plug-in's
    // load and event exports are not run a second time.
    EXPECT_EQ(second, first);
    EXPECT_EQ(GetNativePluginCount(), before + 1);
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(NativePluginsTest, TheSecondFolderAndItsProcessorSubFolderAreSearchedToo)
{
    void* library = nullptr;
    const String path = FindOrLoadPlugin("gannet_test_plugin_secondary", &library);
    const fs::path expected =
        fs::path(GetDataFolder().c_str()) / kSecondaryPluginFolderName / "x86_64" / "gannet_test_plugin_secondary.so";
    EXPECT_EQ(fs::path(path.c_str()), expected);
    EXPECT_NE(library, nullptr);
    EXPECT_EQ(GetLibraryMachineType(String(expected.c_str())), kMachineX64);
}

TEST_F(NativePluginsTest, LibrariesForAnotherProcessorAreReportedOnceWithTheirMachine)
{
    // ELF identification for 64-bit little-endian files, then the machine field.
    auto elf = [](uint16_t machine) {
        // The literal is split because E is a hex digit and would otherwise be read as part of the
        // \x7F escape. 7 + 11 bytes put the machine field at offset 18, low byte first, so 0x1234
        // is stored as 34 12; the last 44 bytes fill the header up to 64.
        std::string bytes = std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(11, '\0');
        bytes.push_back(char(machine & 0xFF));
        bytes.push_back(char(machine >> 8));
        return bytes + std::string(44, '\0');
    };
    struct Case
    {
        std::string bytes;
        // The log lines expected in order. A machine value the loader does not know gives one more
        // record ahead of the usual one.
        std::vector<int> lines;
        const char* machine;
    } cases[] = {
        {elf(3), {141}, "x86"},
        {elf(183), {141}, "ARM"},
        {"not a library at all, just text", {141}, "none"},
        {elf(0x1234), {94, 141}, "none"},
    };
    for (const Case& c : cases)
    {
        // Declared inside the loop so that each case is compared with its own records only.
        LogCapture log;
        const std::string name = WriteFile(c.bytes);
        void* library = &library;
        // The path still comes back when the file cannot be loaded; only the null handle tells the
        // caller of the failure.
        EXPECT_EQ(fs::path(FindOrLoadPlugin(name.c_str(), &library).c_str()), Library(name));
        EXPECT_EQ(library, nullptr);
        EXPECT_EQ(LoggedLines(), c.lines) << c.machine;
        EXPECT_NE(LogCapture::Records().back().message.find(c.machine), std::string::npos)
            << LogCapture::Records().back().message;
    }
    // Another extension is not a library at all.
    EXPECT_EQ(GetLibraryMachineType(String((m_Folder / "gannet_test_plugin.so.txt").c_str())), kMachineNone);
    EXPECT_STREQ(GetMachineTypeName(9), "unknown");
}

TEST_F(NativePluginsTest, OnlyOpenGLDevicesForgetTheirStateAfterAPluginLoads)
{
    struct Case
    {
        int type;
        int forgets;
    } cases[] = {{8, 1}, {11, 1}, {17, 1}, {2, 0}, {4, 0}, {21, 0}};
    for (const Case& c : cases)
    {
        FakeDevice device(c.type);
        SetMainGraphicsDevice(&device);
        Calls().clear();
        const std::string name = CopyPlugin();
        FindOrLoadPlugin(name.c_str(), nullptr);
        EXPECT_EQ(device.forgets, c.forgets) << c.type;
        // The new plug-in hears of the device that already exists.
        ASSERT_FALSE(Calls().empty());
        // The load reports come first, so the device report is the last entry. For type 8 it reads
        // "device object 8 0", where the final 0 is the initialise event.
        EXPECT_EQ(Calls().back(), "device object " + std::to_string(c.type) + " 0");
        // This thread owns the device: no access brackets.
        EXPECT_EQ(device.accessBegun, 0);
        SetMainGraphicsDevice(nullptr);
    }
}

TEST_F(NativePluginsTest, CallsFromAThreadThatDoesNotOwnTheDeviceAreBracketed)
{
    FakeDevice device(kDeviceTypeVulkan);
    SetMainGraphicsDevice(&device);
    // The call is made on a short-lived thread so that the test thread does not count as the
    // device's owner. The join completes the change before the plug-in loads.
    std::thread([&] { SetRenderThreadGraphicsDevice(&device); }).join();
    const std::string name = CopyPlugin();
    FindOrLoadPlugin(name.c_str(), nullptr);
    EXPECT_EQ(device.accessBegun, 2); // the load export and the initialise event
    EXPECT_EQ(device.accessEnded, 2);
    // TearDown resets only the main device, so this one must be cleared here before the local
    // device goes away.
    SetRenderThreadGraphicsDevice(nullptr);
}

void OnPluginListEvent(int kind)
{
    Calls().push_back("list " + std::to_string(kind));
}

TEST_F(NativePluginsTest, DeviceEventsGoToTheEventListAndThenToEveryPluginInLoadOrder)
{
    FindOrLoadPlugin(CopyPlugin().c_str(), nullptr);
    FindOrLoadPlugin(CopyPlugin().c_str(), nullptr);
    GetEventCallbackLists().lists[50].Register(&OnPluginListEvent, nullptr);
    // Drops the load reports of the two copies, so that index 0 below is the first entry of the
    // notification.
    Calls().clear();
    const int32_t count = NotifyPluginsOfDeviceEvent(nullptr, kDeviceTypeVulkan, kPluginDeviceInitialise);
    EXPECT_EQ(count, GetNativePluginCount());
    // One entry comes from the list callback and one from each registered plug-in, those of
    // earlier tests included.
    ASSERT_EQ(Calls().size(), size_t(count) + 1);
    EXPECT_EQ(Calls()[0], "list 0");
    for (int32_t i = 1; i <= count; ++i)
        EXPECT_EQ(Calls()[i], "device null 21 0");
    EXPECT_EQ(GetPluginRendererType(), kDeviceTypeVulkan);
    EXPECT_EQ(GetPluginEventInterface()->GetRenderer(), kDeviceTypeVulkan);
    // Only the initialise event changes the remembered type.
    NotifyPluginsOfDeviceEvent(nullptr, kDeviceTypeNull, kPluginDeviceShutdown);
    EXPECT_EQ(GetPluginRendererType(), kDeviceTypeVulkan);
    // The lists are global, so a callback left here would add entries to the calls of later tests.
    GetEventCallbackLists().lists[50].Unregister(&OnPluginListEvent);
}

TEST_F(NativePluginsTest, RenderEventsAndAudioQueriesReachThePlugins)
{
    FindOrLoadPlugin(CopyPlugin().c_str(), nullptr);
    const int32_t count = GetNativePluginCount();
    int definitions = 0;
    // Both indexes lie just outside the range 0 to count - 1 and give 0, while the newest plug-in,
    // at count - 1, answers 5.
    EXPECT_EQ(CallPluginAudioExport(-1, &definitions), 0);
    EXPECT_EQ(CallPluginAudioExport(count, &definitions), 0);
    EXPECT_EQ(CallPluginAudioExport(count - 1, &definitions), 5);

    Calls().clear();
    IssuePluginRenderEvent(7); // no device: nothing
    EXPECT_TRUE(Calls().empty());
    FakeDevice device(kDeviceTypeOpenGLCore);
    SetMainGraphicsDevice(&device);
    IssuePluginRenderEvent(7);
    // Each plug-in gets a begin and an end of its own around its render call, so 4 plug-ins give
    // 12 entries.
    ASSERT_EQ(Calls().size(), size_t(count) * 3);
    EXPECT_EQ(Calls()[0], "begin event");
    EXPECT_EQ(Calls()[1], "render 7");
    EXPECT_EQ(Calls()[2], "end event");
}

TEST_F(NativePluginsTest, ReadersOfThePluginListRunWhileLoadsAppendToIt)
{
    // Enough loads to need further blocks of records while a reader walks them.
    std::vector<std::string> names;
    // The copies are made before the reader starts, so that the loads follow each other closely
    // while it runs.
    for (int i = 0; i < 40; ++i)
        names.push_back(CopyPlugin());
    std::atomic<bool> done{false};
    std::atomic<long> answers{0};
    std::thread reader([&] {
        int definitions = 0;
        while (!done.load())
        {
            const int32_t count = GetNativePluginCount();
            for (int32_t i = 0; i < count; ++i)
            {
                // Every index below a count already read must have its record, so a load may raise
                // the count only once the record is in place. A failed ASSERT returns from the
                // lambda, not from the test, and the join below still completes.
                ASSERT_NE(GetNativePlugin(i), nullptr);
                answers += CallPluginAudioExport(i, &definitions);
            }
        }
    });
    const int32_t before = GetNativePluginCount();
    for (const std::string& name : names)
        FindOrLoadPlugin(name.c_str(), nullptr);
    done = true;
    reader.join();
    EXPECT_EQ(GetNativePluginCount(), before + 40);
    // An answer is 0 or 5, so the sum stays a multiple of 5 however often the reader went round;
    // three plug-ins answering 5 add 15 per pass.
    EXPECT_EQ(answers.load() % 5, 0);
}

} // namespace

TEST_F(NativePluginsTest, TheFeatureSettingsLoadTheirListedPluginsThroughTheLoader)
{
    InstallPluginLoadServices();
    FeatureSettingsManager settings(MemoryCategory::Default, 0);
    const std::string name = CopyPlugin();
    settings.AddPluginToPreload(name.c_str());
    SetManager(kFeatureSettingsSlot, &settings);
    const int32_t before = GetNativePluginCount();
    LoadListedPlugins();
    // The manager slot points to a local object, so it is cleared before the ASSERTs below, which
    // leave the function at once when they fail.
    SetManager(kFeatureSettingsSlot, nullptr);
    SetPluginLoadServices(nullptr);
    ASSERT_EQ(GetNativePluginCount(), before + 1);
    // Loaded, then every plug-in is told that the null device exists.
    ASSERT_EQ(Calls().size(), size_t(before) + 3);
    EXPECT_EQ(Calls()[0], "load");
    EXPECT_EQ(Calls()[1], "events");
    for (size_t i = 2; i < Calls().size(); ++i)
        EXPECT_EQ(Calls()[i], "device null 4 0");
}
