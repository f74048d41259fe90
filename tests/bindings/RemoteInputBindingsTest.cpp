#include "bindings/RemoteInputBindings.h"
#include "bindings/FrameSyncBindings.h"

#include "ServiceBindingsFixture.h"
#include "app/ModuleInterfaces.h"
#include "app/remoteinput/RemoteDeviceRegistry.h"
#include "app/remoteinput/RemoteInputSettings.h"
#include "multiplayer/framesync/FrameSyncModule.h"
#include "platform/common/CommandLine.h"
#include "support/LogCapture.h"

namespace
{

class RemoteInputBindingsTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        ServiceBindingsTest::SetUp();
        if (!FindTypeById(kRemoteInputSettingsClassId))
        {
            RegisterRemoteInputSettingsClass();
            GetTypeRegistry()->BuildIdTables();
        }
        remote = static_cast<RemoteInputSettings*>(
            CreateObjectOfType(FindTypeById(kRemoteInputSettingsClassId), 0, MemoryCategory::Default, 0));
        RemoteInputEntry stored;
        stored.name = "Stored";
        stored.type = kRemoteInputScriptFed;
        remote->GetSerializedInputs().push_back(stored);
        remote->DefineEntry(String("Stick"), String("joy"), String(""), 0, kRemoteInputAnalog);
        remote->DefineEntry(String("Fed"), String(""), String(""), 0, kRemoteInputScriptFed);
    }
    void TearDown() override
    {
        Switch(false);
        DestroyRemoteDeviceRegistry();
        DestroySceneObject(remote);
        ServiceBindingsTest::TearDown();
    }
    // The remote-input settings and the network module come and go together with the feature switch.
    void Switch(bool on)
    {
        SetManager(kRemoteInputSettingsSlot, on ? remote : nullptr);
        SetNetworkModule(on ? &module : nullptr);
    }
    RemoteInputEntry& Entry(const char* name) { return *remote->FindEntry(String(name)); }

    RemoteInputSettings* remote = nullptr;
    NetworkModuleInterface module;
};

TEST_F(RemoteInputBindingsTest, ReadsAndFeedsOverAbsentMissingAndFoundInputs)
{
    Entry("Fed").axisValue = 0.5f;
    Entry("Fed").buttonState = 1;
    Entry("Fed").position = Vector3(1, 2, 3);
    Entry("Fed").rotation = Quaternion(0, 1, 0, 0);
    struct Case
    {
        const char* what;
        bool on;
        const char* name;
        bool found;
    } cases[] = {
        {"module absent", false, "Fed", false},
        {"input not found", true, "Missing", false},
        {"names keep their case", true, "fed", false},
        {"input found", true, "Fed", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Switch(c.on);
        EXPECT_EQ(RemoteInputReadAnalog(Text(c.name)), c.found ? 0.5f : 0.0f);
        EXPECT_EQ(RemoteInputReadButton(Text(c.name)), c.found ? 1 : 0);
        Vector3 position(9, 9, 9);
        RemoteInputReadTrackerPosition(Text(c.name), &position);
        EXPECT_EQ(position, c.found ? Vector3(1, 2, 3) : Vector3(0, 0, 0));
        Quaternion rotation(9, 9, 9, 9);
        RemoteInputReadTrackerRotation(Text(c.name), &rotation);
        EXPECT_EQ(rotation, c.found ? Quaternion(0, 1, 0, 0) : Quaternion(0, 0, 0, 1));
        EXPECT_EQ(RemoteInputIsDeviceConnected(Text(c.name)), 0);
        // No call raises, whatever the case.
        EXPECT_EQ(RaisedClass([&] { NATIVE(RemoteInputReadAnalog)(Text(c.name)); }), "");
        EXPECT_EQ(RaisedClass([&] { NATIVE(RemoteInputFeedAnalog)(Text(c.name), 2.0f); }), "");
    }

    // Feeds change only script-fed inputs, and only with the module there.
    Switch(false);
    const Vector3 fedPosition(4, 5, 6);
    const Quaternion fedRotation(1, 0, 0, 0);
    RemoteInputFeedButton(Text("Fed"), 0);
    RemoteInputFeedTrackerPosition(Text("Fed"), &fedPosition);
    EXPECT_EQ(Entry("Fed").buttonState, 1);
    EXPECT_EQ(Entry("Fed").position, Vector3(1, 2, 3));
    Switch(true);
    RemoteInputFeedAnalog(Text("Fed"), 0.75f);
    RemoteInputFeedButton(Text("Fed"), 0);
    RemoteInputFeedTrackerPosition(Text("Fed"), &fedPosition);
    RemoteInputFeedTrackerRotation(Text("Fed"), &fedRotation);
    EXPECT_EQ(RemoteInputReadAnalog(Text("Fed")), 0.75f);
    EXPECT_EQ(RemoteInputReadButton(Text("Fed")), 0);
    EXPECT_EQ(Entry("Fed").position, fedPosition);
    EXPECT_EQ(Entry("Fed").rotation, fedRotation);
    RemoteInputFeedAnalog(Text("Stick"), 0.75f);
    RemoteInputFeedButton(Text("Stick"), 1);
    RemoteInputFeedTrackerPosition(Text("Stick"), &fedPosition);
    RemoteInputFeedTrackerRotation(Text("Stick"), &fedRotation);
    EXPECT_EQ(RemoteInputReadAnalog(Text("Stick")), 0.0f);
    EXPECT_EQ(Entry("Stick").buttonState, 0);
    EXPECT_EQ(Entry("Stick").position, kRemoteInputDefaultPosition);
    EXPECT_EQ(Entry("Stick").rotation, Quaternion(0, 0, 0, 1));
    // The serialized list is searched first.
    remote->DefineEntry(String("Stored2"), String(""), String(""), 0, kRemoteInputScriptFed);
    RemoteInputFeedAnalog(Text("Stored"), 3.0f);
    EXPECT_EQ(remote->GetSerializedInputs()[0].axisValue, 3.0f);
}

TEST_F(RemoteInputBindingsTest, DefineRedefineAndTheDeviceConnection)
{
    LogCapture log;
    Switch(false);
    EXPECT_EQ(RemoteInputDefine(Text("New"), Text("dev"), Text(""), 0, 0), 0);
    EXPECT_EQ(RemoteInputRedefine(Text("Stick"), Text("dev"), Text(""), 0, 0), 0);
    EXPECT_TRUE(LogCapture::Records().empty());
    Switch(true);
    EXPECT_EQ(RemoteInputDefine(Text("Stored"), Text("dev"), Text(""), 0, 0), 0);
    EXPECT_EQ(remote->GetRuntimeInputs().size(), 2u);
    EXPECT_EQ(RemoteInputDefine(Text("New"), Text("dev"), Text(""), 0, 0), 1);
    EXPECT_EQ(RemoteInputDefine(Text("New"), Text("dev"), Text(""), 0, 0), 0);
    EXPECT_EQ(LogCapture::Records().size(), 2u);

    EXPECT_EQ(RemoteInputRedefine(Text("Stored"), Text("pad"), Text(""), 1, 1), 0);
    EXPECT_EQ(RemoteInputRedefine(Text("Unknown"), Text("pad"), Text(""), 1, 1), 0);
    EXPECT_EQ(LogCapture::Records().size(), 4u);
    EXPECT_EQ(RemoteInputRedefine(Text("New"), Text("pad"), Text("127.0.0.1:1"), 1, kRemoteInputAnalog), 1);
    EXPECT_EQ(Entry("New").type, kRemoteInputAnalog);
    EXPECT_EQ(Entry("New").keyDirty, 1);

    // No registry, then a registry whose remote the first poll makes: never connected here.
    EXPECT_EQ(RemoteInputIsDeviceConnected(Text("New")), 0);
    CreateRemoteDeviceRegistry();
    EXPECT_EQ(RemoteInputIsDeviceConnected(Text("New")), 0);
    remote->UpdateAllEntries();
    ASSERT_NE(GetRemoteDeviceRegistry()->Find(Entry("New").deviceKey), nullptr);
    EXPECT_EQ(RemoteInputIsDeviceConnected(Text("New")), 0);
    EXPECT_EQ(RemoteInputIsDeviceConnected(Text("Fed")), 0);
    EXPECT_EQ(RaisedClass([&] { NATIVE(RemoteInputDefine)(nullptr, nullptr, nullptr, 0, 0); }), "");
}

TEST_F(RemoteInputBindingsTest, TheGroupFunctionsAnswerWithAndWithoutTheModule)
{
    ASSERT_EQ(GetFrameSyncModule(), nullptr);
    EXPECT_EQ(FrameSyncIsLeader(), 0);
    EXPECT_EQ(FrameSyncIsDetached(), 1);
    EXPECT_EQ(FrameSyncGetGroupIndex(), -1);
    FrameSyncSetGroupIndex(3);
    EXPECT_EQ(RaisedClass([] { NATIVE(FrameSyncSetGroupIndex)(2); }), "");

    // The switch on, no role on the command line: its own leader, detached, group -1.
    // The stored command line keeps the array itself: it must outlive the test.
    static const char* const arguments[] = {"player"};
    StoreCommandLine(1, arguments);
    settings->SetSwitchByte(kSwitchRemoteInput, 1);
    CreateFrameSyncModule();
    ASSERT_NE(GetFrameSyncModule(), nullptr);
    EXPECT_EQ(FrameSyncIsLeader(), 1);
    EXPECT_EQ(FrameSyncIsDetached(), 1);
    EXPECT_EQ(FrameSyncGetGroupIndex(), -1);
    // The remote-input functions need the module it put in the network slot.
    SetManager(kRemoteInputSettingsSlot, remote);
    Entry("Fed").axisValue = 0.5f;
    EXPECT_EQ(RemoteInputReadAnalog(Text("Fed")), 0.5f);
    DestroyFrameSyncModule();
    EXPECT_EQ(GetNetworkModule(), nullptr);
    EXPECT_EQ(RemoteInputReadAnalog(Text("Fed")), 0.0f);
    StoreCommandLine(0, nullptr);
}

} // namespace
