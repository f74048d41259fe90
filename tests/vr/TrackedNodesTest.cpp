/*
 * Checks how node and controller records from a VR device become tracked nodes and joystick input.
 * The tests fill the simulated device's control block, call FrameUpdate to have it read, and then
 * look at the nodes or the input manager. Between updates they change the records, to see what is
 * kept, dropped or reset.
 */
#include "VrTestSupport.h"

#include "input/InputManager.h"
#include "input/KeyNames.h"
#include "input/backend/ControllerNameTable.h"
#include "core/containers/EventCallbackLists.h"
#include "vr/TrackedNodes.h"
#include "vr/VrSettings.h"

// A forward declaration is enough, since the scene event below only gets a null pointer of this
// type.
class WakeBuckets;

#include <algorithm>

namespace
{

GannetVrNodeRecord Node(const char* name, Vector3 position, Quaternion rotation = Quaternion::Identity())
{
    return MakeVrNodeRecord(name, position, rotation);
}

GannetVrControllerRecord Controller(const char* name)
{
    GannetVrControllerRecord record;
    std::memset(&record, 0, sizeof record);
    std::strncpy(record.name, name, sizeof record.name);
    // Missing axes and buttons have marker values of their own because 0 is a real reading: a
    // button at 0 is released, while one at the marker keeps its last state.
    std::fill(std::begin(record.axes), std::end(record.axes), kVrNoAxisValue);
    std::memset(record.buttons, kVrNoButtonValue, sizeof record.buttons);
    return record;
}

std::vector<std::string> NodeNames(const TrackedNodes& nodes)
{
    std::vector<std::string> names;
    // Names are probed in this fixed order, so the result does not depend on how the nodes are
    // stored. A node under another name would not show up.
    for (const char* name : {kVrLeftEyeNode, kVrRightEyeNode, kVrCenterEyeNode, "Hand", "Tracker"})
        if (nodes.FindNode(name))
            names.push_back(name);
    return names;
}

class TrackedNodesTest : public VrTest
{
protected:
    void SetUp() override
    {
        VrTest::SetUp();
        Control().table.hasTrackedNodes = 1;
        Control().hasNodes = 1;
        Control().hasInput = 1;
        // The any-controller block starts without values, so just the buttons a test sets there
        // count.
        std::memset(Control().anyController, kVrNoButtonValue, sizeof Control().anyController);
    }
    // Both pointers are followed directly, so a test has to make its device with MakeDevice before
    // it calls this.
    TrackedNodes& Nodes() { return *device->GetTrackedNodes(); }
};

// There is no sign correction here: q and -q count as different, which the centre-eye test uses to
// check the sign of the result too.
void ExpectNear(const Quaternion& a, const Quaternion& b)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-5f) << i;
}

} // namespace

TEST_F(TrackedNodesTest, TheDefaultsStayWhileTheDeviceReportsNoNodesAndMissingNodesAreRemoved)
{
    VrDevice& vr = MakeDevice();
    vr.Start();
    ASSERT_NE(vr.GetTrackedNodes(), nullptr);
    vr.FrameUpdate();
    EXPECT_EQ(NodeNames(Nodes()), (std::vector<std::string>{kVrLeftEyeNode, kVrRightEyeNode, kVrCenterEyeNode}));
    const TrackedNode* centre = Nodes().FindNode(kVrCenterEyeNode);
    EXPECT_EQ(centre->position.x, 0.0f);
    ExpectNear(centre->rotation, Quaternion::Identity());

    Control().nodes[0] = Node("Tracker", Vector3{1, 2, 3});
    Control().nodeCount = 1;
    vr.FrameUpdate();
    // The three default eyes stay beside the reported node: 3 + 1 = 4.
    EXPECT_EQ(Nodes().GetNodeCount(), 4);
    EXPECT_EQ(Nodes().GetNodeLocalPosition("Tracker", nullptr).z, 3.0f);
    // A node that is absent from the next report is removed in that update, while asking for its
    // position still works and gives zero.
    Control().nodeCount = 0;
    vr.FrameUpdate();
    EXPECT_EQ(Nodes().FindNode("Tracker"), nullptr);
    EXPECT_EQ(Nodes().GetNodeLocalPosition("Tracker", nullptr).z, 0.0f);
    // The device hears of each reset: at start (and once more at stop).
    std::vector<std::string> calls = VrCallLog::Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "nodes reset"), 1);
}

TEST_F(TrackedNodesTest, TheCentreEyeIsBetweenTheEyesWhicheverSignTheirRotationsHave)
{
    const float s = std::sqrt(0.5f);
    const Quaternion turned{0, s, 0, s};
    Control().nodes[0] = Node(kVrLeftEyeNode, Vector3{-0.03f, 1.6f, 0}, turned);
    Control().nodes[1] = Node(kVrRightEyeNode, Vector3{0.03f, 1.6f, 0}, turned);
    Control().nodes[2] = Node("Hand", Vector3{0.2f, 1.0f, 0.3f});
    Control().nodeCount = 3;
    VrDevice& vr = MakeDevice();
    vr.Start();
    vr.FrameUpdate();
    const TrackedNode* centre = Nodes().FindNode(kVrCenterEyeNode);
    // The centre is the mean of the two eyes: (-0.03 + 0.03) / 2 = 0 in x and 1.6 in y.
    EXPECT_NEAR(centre->position.x, 0.0f, 1e-6f);
    EXPECT_NEAR(centre->position.y, 1.6f, 1e-6f);
    ExpectNear(centre->rotation, turned);

    // The negated quaternion is the same rotation, but a plain sum of turned and -turned would be
    // zero and hold no rotation. The signs have to be matched before blending, and the result
    // keeps the left eye's sign.
    Control().nodes[1] = Node(kVrRightEyeNode, Vector3{0.03f, 1.6f, 0}, -turned);
    vr.FrameUpdate();
    ExpectNear(Nodes().FindNode(kVrCenterEyeNode)->rotation, turned);
    EXPECT_NE(Nodes().FindNode("Hand"), nullptr);
}

TEST_F(TrackedNodesTest, ControllersAreReadIntoTheJoysticksUntilTheFirstEmptyName)
{
    InputManager::InitType();
    std::optional<InputManager> input;
    input.emplace(MemoryCategory::Default, 0);
    // FrameUpdate feeds the joysticks of the manager in this slot, so it has to be filled before
    // the device runs.
    SetManager(kInputManagerSlot, &*input);
    Control().controllers[0] = Controller("VrLeftHand");
    Control().controllers[0].buttons[2] = 1;
    Control().controllers[0].axes[4] = 0.5f;
    Control().controllers[1] = Controller("VrRightHand");
    Control().controllers[1].buttons[3] = 0;
    // An empty name ends the list. The record after it is complete and has a button set, yet it
    // must be neither registered nor read.
    Control().controllers[2] = Controller("");
    Control().controllers[3] = Controller("AfterTheEnd");
    Control().controllers[3].buttons[5] = 1;
    Control().anyController[7] = 1;

    VrDevice& vr = MakeDevice();
    vr.Start();
    vr.FrameUpdate();
    // Controller indices start at 0 while joystick 0 is the any-controller block, hence the + 1. A
    // name that is not found gives -1 + 1 = 0, which the assertions below reject.
    const int32_t left = FindControllerIndex("VrLeftHand") + 1;
    const int32_t right = FindControllerIndex("VrRightHand") + 1;
    ASSERT_GT(left, 0);
    ASSERT_GT(right, 0);
    EXPECT_EQ(FindControllerIndex("AfterTheEnd"), -1);
    EXPECT_TRUE(input->IsKeyHeld(GetJoystickButtonKeyCode(left, 2)));
    EXPECT_FALSE(input->IsKeyHeld(GetJoystickButtonKeyCode(right, 3)));
    EXPECT_EQ(input->GetJoystickAxis(left, 4), 0.5f);
    // The any-controller block: its own button and those the records set.
    EXPECT_TRUE(input->IsKeyHeld(GetJoystickButtonKeyCode(0, 7)));
    EXPECT_TRUE(input->IsKeyHeld(GetJoystickButtonKeyCode(0, 2)));

    // The right hand goes away: reported disconnected, its buttons as last set.
    Control().controllers[1] = Controller("");
    // The marker means no news about the button, so the press from the previous update must still
    // be held.
    Control().controllers[0].buttons[2] = kVrNoButtonValue;
    vr.FrameUpdate();
    StringList names;
    GetRegisteredControllerNames(names);
    EXPECT_NE(std::find(names.begin(), names.end(), String("VrLeftHand")), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), String("VrRightHand")), names.end());
    EXPECT_TRUE(input->IsKeyHeld(GetJoystickButtonKeyCode(left, 2)));

    // The device goes first and the slot is cleared next, both before the manager is destroyed at
    // the end of the scope, so the slot never points to a dead manager.
    device->Shutdown();
    device.reset();
    SetManager(kInputManagerSlot, nullptr);
}

TEST_F(TrackedNodesTest, ASceneLoadStartsTrackingAfreshUnlessItKeepsIt)
{
    VrSettings settings;
    // The settings own the device in this test. The fixture's own device is never made, so the
    // nodes are reached through vr and not through Nodes().
    settings.LoadDeviceFromList(StringArray{String(kSimulatedName)}, true);
    VrDevice* vr = settings.GetDevice();
    ASSERT_NE(vr, nullptr);
    vr->Start();
    Control().nodes[0] = Node("Tracker", Vector3{1, 2, 3});
    Control().nodeCount = 1;
    vr->FrameUpdate();
    CallbackList& loaded = GetEventCallbackLists().lists[kVrSceneLoadedList];
    // The last argument decides: with 1 the scene load keeps the tracked nodes, with 0 it resets
    // them and the reported node is gone until the next update.
    loaded.InvokeSceneEvent(int32_t(1), static_cast<WakeBuckets*>(nullptr), int32_t(1));
    EXPECT_NE(vr->GetTrackedNodes()->FindNode("Tracker"), nullptr);
    loaded.InvokeSceneEvent(int32_t(1), static_cast<WakeBuckets*>(nullptr), int32_t(0));
    EXPECT_EQ(vr->GetTrackedNodes()->FindNode("Tracker"), nullptr);
}
