/*
 * Drives remote input entries from their definition to the values read from a device server. An
 * entry names a device, a server address, a type and an index; PollRemoteDevices turns these into
 * a remote in the registry and copies the remote's values back into the entry. Device tests create
 * the registry, add entries and then poll in rounds that also pump the DeviceServerDouble objects.
 * The settings slot, the registry and the network module are process-wide, so the fixture clears
 * them after a test. Other tests cover the stored form, the value block, the retry pace and the
 * module's start and end.
 */
#include "app/remoteinput/RemoteInputSettings.h"

#include "app/FeatureSettingsManager.h"
#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "app/ShellServices.h"
#include "app/remoteinput/RemoteDeviceRegistry.h"
#include "app/remoteinput/RemoteInputModule.h"
#include "core/containers/EventCallbackLists.h"
#include "object/ObjectTestSupport.h"
#include "support/LogCapture.h"
#include "support/ObjectBytes.h"
#include "support/WaitUntil.h"

#include "DeviceServerDouble.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// The settings object sits in its manager slot because PollRemoteDevices takes no argument and has
// to find the entries by itself. Tests that need remotes create the registry themselves.
class RemoteInputTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterRemoteInputSettingsClass();
        // Make looks the type up by its id, so the tables are built after the class is registered
        // and before the first Make.
        GetTypeRegistry()->BuildIdTables();
        settings = Make();
        SetManager(kRemoteInputSettingsSlot, settings);
    }
    void TearDown() override
    {
        DestroyRemoteDeviceRegistry();
        // AFollowerPollsNothing installs a module that lives on its own stack, so the pointer has
        // to be gone before another test polls.
        SetNetworkModule(nullptr);
        SetManager(kRemoteInputSettingsSlot, nullptr);
        ObjectSystemTest::TearDown();
    }
    static RemoteInputSettings* Make()
    {
        const TypeInfo* type = FindTypeById(kRemoteInputSettingsClassId);
        return static_cast<RemoteInputSettings*>(CreateObjectOfType(type, 0, MemoryCategory::Default, 0));
    }
    // Makes an entry that a test pushes straight into a list, past DefineEntry and its check for
    // names in use. keyDirty keeps its initial 1, so the first poll builds the key.
    static RemoteInputEntry Stored(const char* name, const char* device, const char* server, int32_t index,
                                   int32_t type)
    {
        RemoteInputEntry entry;
        entry.name = name;
        entry.deviceName = device;
        entry.serverAddress = server;
        entry.index = index;
        entry.type = type;
        return entry;
    }
    // Polls (and lets the servers answer) until the condition holds; a few seconds at most.
    template <class Done> bool PollUntil(std::vector<DeviceServerDouble*> servers, Done done)
    {
        return WaitUntil(done,
                         [&]
                         {
                             // Servers are pumped before the poll, so a connection opened in one
                             // round is accepted and greeted in the next.
                             for (DeviceServerDouble* server : servers)
                                 server->Pump();
                             PollRemoteDevices();
                         },
                         10.0);
    }
    // Polls a little without a condition (values that must not change).
    void PollFor(std::vector<DeviceServerDouble*> servers, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The condition is the clock alone, so pumping and polling go on for the whole time and
        // the result tells nothing.
        PollUntil(servers, [&] { return std::chrono::steady_clock::now() > end; });
    }
    // Looks the entry up anew on each call, so a test need not hold a reference while it adds
    // entries to the lists. The name must belong to an existing entry.
    RemoteInputEntry& Entry(const char* name) { return *settings->FindEntry(String(name)); }

    RemoteInputSettings* settings = nullptr;
};

TEST_F(RemoteInputTest, ANewEntryStartsAtItsDefaultsWithTheKeyDirty)
{
    RemoteInputEntry entry;
    EXPECT_TRUE(entry.name.empty() && entry.deviceName.empty() && entry.serverAddress.empty());
    EXPECT_TRUE(entry.deviceKey.empty());
    EXPECT_EQ(entry.buttonState, 0);
    EXPECT_EQ(entry.axisValue, 0.0f);
    EXPECT_EQ(entry.position, kRemoteInputDefaultPosition);
    EXPECT_EQ(entry.rotation, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(entry.type, 0);
    // Dirty from the start, so that the first poll fills deviceKey, which is still empty here.
    EXPECT_EQ(entry.keyDirty, 1);
    // One prefix per device type; none outside them.
    const std::string prefixes[] = {GetRemoteInputKeyPrefix(0), GetRemoteInputKeyPrefix(1), GetRemoteInputKeyPrefix(2),
                                    GetRemoteInputKeyPrefix(3)};
    // The key is the prefix followed by the device name. Two equal prefixes would make entries of
    // different types on one device share a key, and with it a remote of the wrong kind.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(prefixes[i], prefixes[j]);
    // An unknown type gives an empty string and not null, so a key can still be put together; it
    // is then the bare device name.
    EXPECT_STREQ(GetRemoteInputKeyPrefix(4), "");
    EXPECT_STREQ(GetRemoteInputKeyPrefix(-1), "");
}

TEST_F(RemoteInputTest, DefineAndRedefineRefuseWhatTheyMustAndLogIt)
{
    settings->GetSerializedInputs().push_back(Stored("Stick", "joy", "", 0, kRemoteInputAnalog));
    LogCapture log;
    EXPECT_FALSE(settings->DefineEntry(String("Stick"), String("x"), String(""), 0, 0));
    EXPECT_TRUE(settings->DefineEntry(String("stick"), String("x"), String(""), 0, 0)) << "names keep their case";
    EXPECT_TRUE(settings->DefineEntry(String("Stic"), String("x"), String(""), 0, 0)) << "and their length";
    EXPECT_FALSE(settings->DefineEntry(String("stick"), String("y"), String(""), 0, 0));
    EXPECT_FALSE(settings->RedefineEntry(String("Stick"), String("y"), String(""), 0, 0));
    EXPECT_FALSE(settings->RedefineEntry(String("Nothing"), String("y"), String(""), 0, 0));
    // The two accepted DefineEntry calls log nothing, so the four records match the four refusals
    // in call order: name taken by a stored entry, name taken at run time, redefining a stored
    // entry, redefining a name that does not exist.
    ASSERT_EQ(LogCapture::Records().size(), 4u);
    const int lines[] = {kRemoteInputDefinedInSettingsLine, kRemoteInputDefinedAtRunTimeLine,
                         kRemoteInputRedefineStoredLine, kRemoteInputRedefineUnknownLine};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(LogCapture::Records()[i].line, lines[i]);
        EXPECT_EQ(LogCapture::Records()[i].mode, 1u);
    }
    EXPECT_NE(LogCapture::Records()[0].message.find("Stick"), std::string::npos);
    EXPECT_EQ(settings->GetSerializedInputs().size(), 1u);
    // These are "stick" and "Stic"; the refused calls added nothing to either list.
    EXPECT_EQ(settings->GetRuntimeInputs().size(), 2u);

    RemoteInputEntry& made = settings->GetRuntimeInputs()[0];
    // Cleared by hand so that the 1 checked below can only come from RedefineEntry. Otherwise it
    // could be left over from the entry's creation, and a key that is not rebuilt would go
    // unnoticed.
    made.keyDirty = 0;
    EXPECT_TRUE(settings->RedefineEntry(String("stick"), String("pad"), String("10.1.1.1"), 3, 2));
    EXPECT_STREQ(made.deviceName.c_str(), "pad");
    EXPECT_STREQ(made.serverAddress.c_str(), "10.1.1.1");
    EXPECT_EQ(made.index, 3);
    EXPECT_EQ(made.type, 2);
    EXPECT_EQ(made.keyDirty, 1);
    // The serialized list is searched first.
    settings->GetRuntimeInputs().push_back(Stored("Stick", "other", "", 0, 0));
    // The twin had to be pushed directly, since DefineEntry refuses a name that the stored list
    // holds.
    EXPECT_STREQ(Entry("Stick").deviceName.c_str(), "joy");
}

TEST_F(RemoteInputTest, TheStoredFormHoldsTheFiveFieldsOfEachStoredEntryOnly)
{
    // Without entries the object ends in the 4-byte count 0 of its list. Cutting that off leaves
    // the bytes written before it, and build adds its own count and entries there.
    std::vector<uint8_t> base = ObjectBytes::Write(*settings);
    ASSERT_GE(base.size(), 4u);
    base.resize(base.size() - 4);
    settings->GetSerializedInputs().push_back(Stored("Fire", "pad", "127.0.0.1", 2, kRemoteInputButton));
    settings->GetSerializedInputs().push_back(Stored("Head", "tracker0", "", 1, kRemoteInputTracker));
    // This entry must leave no trace in the bytes: build writes a count of 2 and does not mention
    // it.
    settings->DefineEntry(String("Runtime"), String("x"), String(""), 0, 0);

    // Spells out the expected bytes by hand, in either byte order: the count, then name, device,
    // server, index and type of each entry. A text is a length word, its characters and zeros up
    // to a multiple of 4, so "pad" takes 4 + 3 + 1 bytes and an empty text just its length word.
    auto build = [&](bool big)
    {
        std::vector<uint8_t> out = base;
        auto word = [&](uint32_t v)
        {
            // For v = 2 the big form is 00 00 00 02 and the little one 02 00 00 00.
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i)));
        };
        auto text = [&](const char* s)
        {
            word(uint32_t(std::strlen(s)));
            out.insert(out.end(), s, s + std::strlen(s));
            while (out.size() % 4)
                out.push_back(0);
        };
        word(2);
        text("Fire"), text("pad"), text("127.0.0.1"), word(2), word(0);
        text("Head"), text("tracker0"), text(""), word(1), word(2);
        return out;
    };
    // The padding in text is counted from the start of out, so it depends on base ending on a
    // multiple of 4.
    ASSERT_EQ(base.size() % 4, 0u);
    EXPECT_EQ(ObjectBytes::Write(*settings), build(false));

    // The same two entries are read in three ways: in the order they were written, byte-swapped,
    // and through the layout of the object that wrote them. Each pass starts with a new object, so
    // nothing carries over.
    for (int pass = 0; pass < 3; ++pass)
    {
        SCOPED_TRACE(pass);
        RemoteInputSettings* read = Make();
        if (pass == 0)
            EXPECT_TRUE(ObjectBytes::Read(*read, build(false)));
        else if (pass == 1)
            ObjectBytes::ReadSwapped(*read, build(true));
        else
            EXPECT_TRUE(ObjectBytes::ReadWithLayoutOf(*settings, *read));
        ASSERT_EQ(read->GetSerializedInputs().size(), 2u);
        EXPECT_TRUE(read->GetRuntimeInputs().empty());
        const RemoteInputEntry& head = read->GetSerializedInputs()[1];
        EXPECT_STREQ(head.name.c_str(), "Head");
        EXPECT_STREQ(head.deviceName.c_str(), "tracker0");
        EXPECT_EQ(head.index, 1);
        EXPECT_EQ(head.type, kRemoteInputTracker);
        // Neither the key nor its dirty flag is stored. A read entry has to come out dirty, or the
        // poll would go on using an empty key.
        EXPECT_EQ(head.keyDirty, 1);
        EXPECT_STREQ(read->GetSerializedInputs()[0].serverAddress.c_str(), "127.0.0.1");
        DestroySceneObject(read);
    }
}

TEST_F(RemoteInputTest, TheValuesAre33BytesPerEntryAndAShortStateSaysWhatIsMissing)
{
    settings->GetSerializedInputs().push_back(Stored("A", "", "", 0, kRemoteInputScriptFed));
    settings->DefineEntry(String("B"), String(""), String(""), 0, kRemoteInputScriptFed);
    RemoteInputEntry& a = settings->GetSerializedInputs()[0];
    RemoteInputEntry& b = settings->GetRuntimeInputs()[0];
    a.buttonState = 1;
    a.axisValue = 0.5f;
    b.position = Vector3(1, 2, 3);
    b.rotation = Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
    // One entry takes a button byte, a float axis, three position floats and four rotation floats:
    // 1 + 4 + 12 + 16 = 33. Stored entries come before run-time ones.
    ASSERT_EQ(settings->GetValuesSize(), 66u);
    std::vector<uint8_t> bytes(66);
    settings->WriteValues(bytes.data());
    EXPECT_EQ(bytes[0], 1);
    float axis;
    std::memcpy(&axis, &bytes[1], 4);
    EXPECT_EQ(axis, 0.5f);
    float z;
    // 33 skips entry A, 5 skips B's button and axis, and 8 skips x and y, which leaves z at byte
    // 46. That offset is not a multiple of 4, hence the memcpy.
    std::memcpy(&z, &bytes[33 + 5 + 8], 4);
    EXPECT_EQ(z, 3.0f);

    // The block carries no names: values are matched by position, so the reader needs the same
    // entries in the same order as the writer.
    RemoteInputSettings* other = Make();
    other->GetSerializedInputs().push_back(Stored("A", "", "", 0, kRemoteInputScriptFed));
    other->DefineEntry(String("B"), String(""), String(""), 0, kRemoteInputScriptFed);
    EXPECT_EQ(other->ReadValues(bytes.data(), 66), 0u);
    EXPECT_EQ(other->GetSerializedInputs()[0].axisValue, 0.5f);
    EXPECT_EQ(other->GetRuntimeInputs()[0].rotation, Quaternion(0.5f, 0.5f, 0.5f, 0.5f));
    // A state from a leader with fewer entries: the first is read, the rest left, the gap told.
    RemoteInputSettings* fresh = Make();
    fresh->GetSerializedInputs().push_back(Stored("A", "", "", 0, kRemoteInputScriptFed));
    fresh->DefineEntry(String("B"), String(""), String(""), 0, kRemoteInputScriptFed);
    // 40 bytes hold all of A and 7 bytes of B. B is not read in part, and the result counts its
    // whole 33 bytes, not the 26 by which the buffer is short.
    EXPECT_EQ(fresh->ReadValues(bytes.data(), 40), 33u);
    EXPECT_EQ(fresh->GetSerializedInputs()[0].buttonState, 1);
    EXPECT_EQ(fresh->GetRuntimeInputs()[0].position, kRemoteInputDefaultPosition);
    DestroySceneObject(other);
    DestroySceneObject(fresh);
}

TEST_F(RemoteInputTest, DeviceValuesReachTheEntriesThroughThePoll)
{
    DeviceServerDouble server("dev");
    CreateRemoteDeviceRegistry();
    const String address(server.Address().c_str());
    settings->GetSerializedInputs().push_back(Stored("Axis2", "dev", address.c_str(), 2, kRemoteInputAnalog));
    settings->GetSerializedInputs().push_back(Stored("Axis40", "dev", address.c_str(), 40, kRemoteInputAnalog));
    settings->GetSerializedInputs().push_back(Stored("Fire", "dev", address.c_str(), 3, kRemoteInputButton));
    settings->GetSerializedInputs().push_back(Stored("Hand", "dev", address.c_str(), 1, kRemoteInputTracker));
    settings->GetSerializedInputs().push_back(Stored("Fed", "dev", address.c_str(), 0, kRemoteInputScriptFed));
    // Set by hand to show that the poll leaves a script-fed entry alone; the 9 is checked again
    // after device data has arrived.
    Entry("Fed").axisValue = 9;

    ASSERT_TRUE(PollUntil({&server}, [&] { return settings->IsDeviceConnected(String("Axis2")); }));
    // Each kind has a remote and a connection of its own, so being connected for the axis says
    // nothing about the button and the tracker. A message sent before their clients are accepted
    // would miss them.
    ASSERT_TRUE(PollUntil({&server},
                          [&]
                          {
                              return settings->IsDeviceConnected(String("Fire")) &&
                                     settings->IsDeviceConnected(String("Hand"));
                          }));
    // Three remotes: one per device key; the script-fed entry has none.
    EXPECT_EQ(GetRemoteDeviceRegistry()->GetCount(), 3u);
    // A tracker record before its first report reads the default pose, not stale memory.
    EXPECT_EQ(Entry("Hand").position, kRemoteInputDefaultPosition);
    EXPECT_EQ(Entry("Hand").rotation, Quaternion(0, 0, 0, 1));
    EXPECT_FALSE(settings->IsDeviceConnected(String("Fed")));

    std::vector<double> channels(40);
    for (int i = 0; i < 40; ++i)
        channels[size_t(i)] = i + 0.25;
    // The double sends the whole batch to every client, so each remote also has to pass over
    // messages meant for the other two kinds.
    server.SendAnalog(channels, 40);
    server.SendButton(3, 7);
    // Button 32, button -1 and sensor 32 lie just outside 0..31; they must not disturb button 3
    // and sensor 1, which are checked below.
    server.SendButton(32, 1);
    server.SendButton(-1, 1);
    server.SendTracker(1, {1, 2, 3}, {0, 1, 0, 0});
    server.SendTracker(32, {9, 9, 9}, {1, 0, 0, 0});
    ASSERT_TRUE(PollUntil({&server}, [&] { return Entry("Hand").rotation == Quaternion(0, 1, 0, 0); }));
    // Channel 2 was sent as 2 + 0.25, which a float holds exactly, so the comparison needs no
    // tolerance.
    EXPECT_EQ(Entry("Axis2").axisValue, 2.25f);
    EXPECT_EQ(Entry("Axis40").axisValue, 0.0f) << "an index outside 0..31 reads the default";
    // The state 7 that was sent comes out as 1.
    EXPECT_EQ(Entry("Fire").buttonState, 1);
    EXPECT_EQ(Entry("Hand").position, Vector3(1, 2, 3));
    EXPECT_EQ(Entry("Fed").axisValue, 9.0f);

    // Fewer channels than the count says: only those sent are copied; the rest keep theirs.
    server.SendAnalog({5, 6}, 3);
    // Gives the wait something to see: the analog message is meant to leave Axis2 as it was, so it
    // could not end the wait itself.
    server.SendButton(3, 0);
    ASSERT_TRUE(PollUntil({&server}, [&] { return Entry("Fire").buttonState == 0; }));
    EXPECT_EQ(Entry("Axis2").axisValue, 2.25f);
    // Joins late with the same device and type, so it shares the analog remote of Axis2 and gets
    // the 5 without a new message.
    settings->GetRuntimeInputs().push_back(Stored("Axis0", "dev", address.c_str(), 0, kRemoteInputAnalog));
    ASSERT_TRUE(PollUntil({&server}, [&] { return Entry("Axis0").axisValue == 5.0f; }));

    // A count that is not a number, or negative, copies nothing.
    server.SendAnalog({7}, std::nan(""));
    server.SendAnalog({7}, -1);
    // Again the visible change to wait for, since both analog messages before it should alter
    // nothing.
    server.SendButton(3, 1);
    ASSERT_TRUE(PollUntil({&server}, [&] { return Entry("Fire").buttonState == 1; }));
    EXPECT_EQ(Entry("Axis0").axisValue, 5.0f);

    // A server that stops answering leaves the last values in place.
    server.Silence();
    PollFor({&server}, 0.1);
    EXPECT_EQ(Entry("Fire").buttonState, 1);
    EXPECT_EQ(Entry("Hand").position, Vector3(1, 2, 3));
}

TEST_F(RemoteInputTest, EntriesOfOneDeviceShareARemoteWhoseAddressComesFromTheFirstPolled)
{
    DeviceServerDouble first("joy");
    DeviceServerDouble second("joy");
    CreateRemoteDeviceRegistry();
    // Both entries give the same key, because it holds the type's prefix and the device name but
    // not the address. Left is polled first and makes the remote with its own address; Right then
    // finds that remote, and its address goes unused.
    settings->DefineEntry(String("Left"), String("joy"), String(first.Address().c_str()), 0, kRemoteInputButton);
    settings->DefineEntry(String("Right"), String("joy"), String(second.Address().c_str()), 1, kRemoteInputButton);
    ASSERT_TRUE(PollUntil({&first, &second}, [&] { return first.ClientCount() == 1; }));
    // The extra rounds give an unwanted second connection time to show up; right after the wait a
    // count of 0 would prove little.
    PollFor({&first, &second}, 0.05);
    EXPECT_EQ(second.ClientCount(), 0u);
    EXPECT_EQ(GetRemoteDeviceRegistry()->GetCount(), 1u);
    first.SendButton(1, 1);
    ASSERT_TRUE(PollUntil({&first, &second}, [&] { return Entry("Right").buttonState == 1; }));

    // Edited to another device: the next poll reads the new key's device.
    DeviceServerDouble third("pad");
    ASSERT_TRUE(settings->RedefineEntry(String("Right"), String("pad"), String(third.Address().c_str()), 1,
                                        kRemoteInputButton));
    ASSERT_TRUE(PollUntil({&first, &third},
                          [&] { return third.ClientCount() == 1 && settings->IsDeviceConnected(String("Right")); }));
    // The remote for "joy" stays for Left, and "pad" adds one of its own.
    EXPECT_EQ(GetRemoteDeviceRegistry()->GetCount(), 2u);
    // Button 1 was down on "joy". The remote for "pad" has had no report yet, so Right falls back
    // to 0 and does not keep the old device's value.
    EXPECT_EQ(Entry("Right").buttonState, 0);
    third.SendButton(1, 1);
    ASSERT_TRUE(PollUntil({&third}, [&] { return Entry("Right").buttonState == 1; }));
}

TEST_F(RemoteInputTest, WithoutAReachableServerEntriesReadDefaults)
{
    CreateRemoteDeviceRegistry();
    settings->DefineEntry(String("Head"), String("tracker"), String(""), 0, kRemoteInputTracker);
    // A loopback port nobody listens on: the listener is closed before the poll.
    uint16_t closedPort;
    {
        TcpListener probe;
        probe.Listen(MakeLoopbackAddress(0));
        closedPort = probe.Port();
    }
    const std::string unreachable = "127.0.0.1:" + std::to_string(closedPort);
    settings->DefineEntry(String("Gone"), String("btn"), String(unreachable.c_str()), 0, kRemoteInputButton);
    // Differs from the default pose, so the check below proves that the poll wrote the default and
    // did not just leave the entry alone.
    Entry("Head").position = Vector3(5, 5, 5);
    PollFor({}, 0.1);
    EXPECT_EQ(Entry("Head").position, kRemoteInputDefaultPosition);
    EXPECT_EQ(Entry("Head").rotation, Quaternion(0, 0, 0, 1));
    EXPECT_FALSE(settings->IsDeviceConnected(String("Head")));
    // The unreachable server's remote stays, not connected; the empty address made none.
    EXPECT_EQ(GetRemoteDeviceRegistry()->GetCount(), 1u);
    ASSERT_NE(GetRemoteDeviceRegistry()->Find(Entry("Gone").deviceKey), nullptr);
    EXPECT_FALSE(settings->IsDeviceConnected(String("Gone")));
    EXPECT_FALSE(settings->IsDeviceConnected(String("Unknown")));
}

TEST_F(RemoteInputTest, AnUnreachableServerIsTriedAtMostOnceASecond)
{
    // Static, so that the lambda can read it without a capture and still convert to a plain
    // function pointer.
    static uint64_t now = 10000;
    VrpnRemote::SetClock([] { return now; });
    uint16_t closedPort;
    {
        TcpListener probe;
        probe.Listen(MakeLoopbackAddress(0));
        closedPort = probe.Port();
    }
    const std::string address = "dev@127.0.0.1:" + std::to_string(closedPort);
    VrpnRemote remote(VrpnDeviceKind::Button, address.c_str());
    // The clock stands still during this loop, so of the 50 rounds only the first may try to
    // connect.
    for (int i = 0; i < 50; ++i)
        remote.MainLoop();
    EXPECT_EQ(remote.AttemptCount(), 1u);
    // Exactly one interval later must already be enough for a second attempt, and again for no
    // more than one.
    now += kVrpnRetryIntervalMs;
    for (int i = 0; i < 50; ++i)
        remote.MainLoop();
    EXPECT_EQ(remote.AttemptCount(), 2u);
    EXPECT_FALSE(remote.IsConnected());
    // The clock belongs to the class and not to this remote; left in place, it would freeze the
    // time of remotes made in later tests.
    VrpnRemote::SetClock(nullptr);
}

// Neither leader nor detached, the combination under which the poll must touch neither the entries
// nor the registry.
struct FollowerModule : NetworkModuleInterface
{
    bool IsLeader() const override { return false; }
    bool IsDetached() const override { return false; }
};

TEST_F(RemoteInputTest, AFollowerPollsNothing)
{
    DeviceServerDouble server("dev");
    CreateRemoteDeviceRegistry();
    settings->DefineEntry(String("Fire"), String("dev"), String(server.Address().c_str()), 0, kRemoteInputButton);
    FollowerModule follower;
    SetNetworkModule(&follower);
    // No server has reported a button, so a poll that did run would reset this 1 to the default 0.
    Entry("Fire").buttonState = 1;
    PollFor({&server}, 0.1);
    EXPECT_EQ(server.ClientCount(), 0u);
    EXPECT_EQ(GetRemoteDeviceRegistry()->GetCount(), 0u);
    EXPECT_EQ(Entry("Fire").buttonState, 1) << "values come only from the leader's states";
}

TEST_F(RemoteInputTest, TheModuleStartsOnlyWithTheSwitchAndEndsWithNothingLeft)
{
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // Other modules may already have callbacks in these lists, so growth by one is checked and not
    // a total.
    const uint32_t counts[] = {callbacks->registerBindings.GetCount(), callbacks->createInterfaces.GetCount(),
                               callbacks->destroyInterfaces.GetCount()};
    RegisterModule_RemoteInput();
    EXPECT_EQ(callbacks->registerBindings.GetCount(), counts[0] + 1);
    EXPECT_EQ(callbacks->createInterfaces.GetCount(), counts[1] + 1);
    EXPECT_EQ(callbacks->destroyInterfaces.GetCount(), counts[2] + 1);
    const TypeInfo* type = FindTypeById(kRemoteInputSettingsClassId);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->parent, GlobalManager::GetClassTypeInfo());
    EXPECT_STREQ(GetManagerSlotClassName(kRemoteInputSettingsSlot), kRemoteInputSettingsTypeName);

    RegisterClass<FeatureSettingsManager>({141, "FeatureSettingsManager"});
    GetTypeRegistry()->BuildIdTables();
    auto* features = static_cast<FeatureSettingsManager*>(CreateObjectOfType(
        FindTypeById(141), 0, MemoryCategory::Default, 0));
    ASSERT_NE(features, nullptr);
    // The networking switch is read from the manager in this slot, so it has to be there before
    // the core-initialised list runs.
    SetManager(kFeatureSettingsSlot, features);
    // Kept for two comparisons: the hook must not change while the switch is off, and must come
    // back to this value when the module ends.
    const FrameHook before = GetFrameHook(kRemoteInputPollHookSlot);

    // Creates no registry yet. That waits for the core-initialised list, where the switch is
    // looked at on each call; this is why the list can be invoked twice below with different
    // outcomes.
    callbacks->createInterfaces.Invoke();
    // The networking byte decides; a reserved byte beside it is ignored.
    constexpr int kReservedSwitch = 7;
    features->SetSwitchByte(kSwitchNetworking, 0);
    features->SetSwitchByte(kReservedSwitch, 1);
    GetEventCallbackLists().lists[kCoreInitialisedList].Invoke();
    EXPECT_EQ(GetRemoteDeviceRegistry(), nullptr);
    EXPECT_EQ(GetFrameHook(kRemoteInputPollHookSlot), before);

    features->SetSwitchByte(kSwitchNetworking, 1);
    features->SetSwitchByte(kReservedSwitch, 0);
    GetEventCallbackLists().lists[kCoreInitialisedList].Invoke();
    ASSERT_NE(GetRemoteDeviceRegistry(), nullptr);
    EXPECT_EQ(GetFrameHook(kRemoteInputPollHookSlot), &PollRemoteDevices);

    // The registry alone counts as one block.
    const int32_t blocksBefore = 1;
    EXPECT_EQ(GetRemoteDeviceBlockCount(), blocksBefore);
    settings->DefineEntry(String("A"), String("dev"), String("127.0.0.1:1"), 0, kRemoteInputButton);
    settings->DefineEntry(String("B"), String("dev"), String("127.0.0.1:1"), 0, kRemoteInputTracker);
    PollRemoteDevices();
    // A and B name the same device but differ in type, so they get two remotes, which together add
    // 4 blocks: 1 + 4 = 5. That nothing listens at the address does not keep the remotes from
    // being made.
    EXPECT_EQ(GetRemoteDeviceBlockCount(), 5);
    callbacks->destroyInterfaces.Invoke();
    EXPECT_EQ(GetRemoteDeviceBlockCount(), 0);
    EXPECT_EQ(GetRemoteDeviceRegistry(), nullptr);
    EXPECT_EQ(GetFrameHook(kRemoteInputPollHookSlot), before);
    SetManager(kFeatureSettingsSlot, nullptr);
}

TEST_F(RemoteInputTest, TheDeviceKeyIsRebuiltOnlyWhileTheEntryIsDirty)
{
    CreateRemoteDeviceRegistry();
    settings->DefineEntry(String("Pad"), String("pad"), String(""), 0, kRemoteInputAnalog);
    PollRemoteDevices();
    // The server address is empty, so there is no remote to connect, yet the key is still built
    // and the entry marked as done.
    EXPECT_EQ(std::string(Entry("Pad").deviceKey.c_str()), std::string(GetRemoteInputKeyPrefix(1)) + "pad");
    EXPECT_EQ(Entry("Pad").keyDirty, 0);
    // Changed behind the manager's back: the key stays until the entry is marked.
    Entry("Pad").deviceName = "other";
    PollRemoteDevices();
    EXPECT_EQ(std::string(Entry("Pad").deviceKey.c_str()), std::string(GetRemoteInputKeyPrefix(1)) + "pad");
    Entry("Pad").keyDirty = 1;
    // This type has no prefix, so the rebuilt key is the device name alone.
    Entry("Pad").type = 7;
    PollRemoteDevices();
    EXPECT_STREQ(Entry("Pad").deviceKey.c_str(), "other");
}

// The registration setters take plain functions, whose lambdas cannot capture a local vector, so
// this shared one collects the calls.
std::vector<int>& RemoteInputModuleOrder()
{
    static std::vector<int> order;
    return order;
}

TEST(RemoteInputModuleOrder, FrameSynchronisationIsFirstAndRemoteInputSecond)
{
    // The numbers are only labels; what counts is the order in which RegisterAllModules calls the
    // three functions.
    SetFrameSyncModuleRegistration([] { RemoteInputModuleOrder().push_back(1); });
    SetRemoteInputModuleRegistration([] { RemoteInputModuleOrder().push_back(2); });
    SetUdpTransportModuleRegistration([] { RemoteInputModuleOrder().push_back(4); });
    RegisterAllModules();
    EXPECT_EQ(RemoteInputModuleOrder(), (std::vector<int>{1, 2, 4}));
    // The registrations outlive the test: if left set, a later RegisterAllModules would call these
    // lambdas in place of real modules.
    for (auto setter : {&SetFrameSyncModuleRegistration, &SetRemoteInputModuleRegistration,
                        &SetUdpTransportModuleRegistration})
        setter(nullptr);
}

} // namespace
