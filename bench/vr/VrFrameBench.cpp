/*
 * Times a VR frame twice over one shared set of cameras, transforms and input manager, which
 * GetWorld builds on its first call. The device benchmark hands Initialize to VrDevice through a
 * descriptor; Initialize fills the callback table with the small functions at the top, and the
 * loop then drives the device's frame methods in order. The straight benchmark calls those same
 * functions itself, with PeerTracking turning the two eye nodes into camera poses and
 * PeerPollControllers turning the controller records into key and axis states. A change to the
 * frame's work on one side has to be repeated on the other, or the two times stop being
 * comparable.
 */
#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/camera/Camera.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/view/CameraManager.h"
#include "input/InputManager.h"
#include "input/KeyNames.h"
#include "input/backend/ControllerNameTable.h"
#include "object/Behaviour.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"
#include "support/CameraBenchWorld.h"
#include "vr/TrackedNodes.h"
#include "vr/VrDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// One frame of a running VR device on the null graphics device, with the
// work a tracking headset brings: the frame update, a fixed step, the begin
// of frame rendering, two eyes of one stereo camera, the submit and the end
// of frame; the two eyes' nodes read at the update and again at the begin of
// frame rendering, the centre eye's pose applied each time to 4 following
// cameras, and the 12 controller records polled into the input manager (two
// controllers named). The peer does the same work as straight calls: the
// same events, the same node and controller functions, the same transforms
// and input manager, without the device object, its table, the graphics
// device's event command or the camera manager's lists.

namespace
{

constexpr int32_t kCameras = 4;

// Volatile, so the read and the write in CountEvent have to happen on each call and the events
// can't be optimized away.
volatile int32_t s_Sink = 0;

void CountEvent(int32_t event, int32_t value)
{
    s_Sink = s_Sink + event + value;
}

int32_t Present()
{
    return 1;
}

// The record is zeroed first and the copy stops one byte short of the array, so the name stays
// terminated. The rotation (0, 0.1, 0, 0.995) has a squared length of 1.000025, near enough to
// unit length.
GannetVrNodeRecord MakeNode(const char* name, float x)
{
    GannetVrNodeRecord record;
    std::memset(&record, 0, sizeof record);
    std::strncpy(record.name, name, sizeof record.name - 1);
    record.position[0] = x;
    record.position[1] = 1.6f;
    record.rotation[1] = 0.1f;
    record.rotation[3] = 0.995f;
    return record;
}

// Index 0 is the left eye and index 1 the right, the order ApplyPoses reads them in. Their x
// values, -0.03 and 0.03, cancel in the centre.
const GannetVrNodeRecord s_Nodes[2] = {MakeNode(kVrLeftEyeNode, -0.03f), MakeNode(kVrRightEyeNode, 0.03f)};

// Returns 0 and leaves out untouched from index 2 up, otherwise copies the node and returns 1. The
// index must not be negative.
int32_t ReportNode(int32_t index, GannetVrNodeRecord* out)
{
    if (index >= 2)
        return 0;
    *out = s_Nodes[index];
    return 1;
}

// Writes two names, one button and one axis per named record, and nothing at all when count is
// below 2. The rest keeps what the caller put there, so the caller has to fill the records with
// its "no value" markers beforehand.
void PollInput(GannetVrControllerRecord* records, uint8_t* anyController, int32_t count)
{
    (void)anyController;
    if (count < 2)
        return;
    std::strncpy(records[0].name, "BenchLeftHand", sizeof records[0].name - 1);
    std::strncpy(records[1].name, "BenchRightHand", sizeof records[1].name - 1);
    records[0].buttons[1] = 1;
    records[0].axes[0] = 0.25f;
    records[1].buttons[2] = 0;
    records[1].axes[1] = -0.5f;
}

// Both event slots get CountEvent, so plain and render events add to the same sink.
int32_t Initialize(GannetVrDeviceTable* table)
{
    table->event = CountEvent;
    table->renderEvent = CountEvent;
    table->hasTrackedNodes = 1;
    table->trackedNode = ReportNode;
    table->pollInput = PollInput;
    return 1;
}

// The cast is unchecked; it holds because the object is created from T's own type info.
template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// Four following cameras in the camera manager, an input manager, and the
// world running.
struct World
{
    Transform* transforms[kCameras] = {};
    // Also set into kInputManagerSlot, so code that looks the manager up there and the peer, which
    // uses this pointer, change the same state.
    InputManager* input = nullptr;
};

// The lambda runs once, on the first call, and later calls return the same World. Both benchmarks
// call this ahead of their timed loops, so the setup isn't measured.
World& GetWorld()
{
    static World world = []
    {
        StartCameraBenchWorld();
        InputManager::InitType();
        World made;
        made.input = new InputManager(MemoryCategory::Default, 0);
        SetManager(kInputManagerSlot, made.input);
        for (int32_t i = 0; i < kCameras; ++i)
        {
            Entity* entity = Make<Entity>();
            Transform* transform = Make<Transform>();
            entity->AddComponent(transform);
            // Spreads the cameras along x: camera 3 starts at (3, 0, -2).
            transform->SetLocalPosition(Vector3(float(i), 0.0f, -2.0f));
            entity->Activate();
            auto* camera = Make<Camera>();
            camera->Reset();
            entity->AddComponent(camera);
            GetCameraManager().AddCamera(camera);
            made.transforms[i] = transform;
        }
        // The world runs in every frame of the benchmark.
        SetWorldRunning(true);
        RunFrameHooks();
        return made;
    }();
    return world;
}

void BM_VrFrameThroughTheDevice(benchmark::State& state)
{
    GetWorld();
    GraphicsDevice* graphics = CreateNullGraphicsDevice();
    SetMainGraphicsDevice(graphics);
    GannetVrDeviceDescriptor descriptor;
    // Fields that aren't set below stay zero, and the name keeps its terminator.
    std::memset(&descriptor, 0, sizeof descriptor);
    std::strncpy(descriptor.name, "bench", sizeof descriptor.name - 1);
    descriptor.initialize = Initialize;
    descriptor.isPresent = Present;
    {
        // The inner block ends the device's lifetime while the graphics device is still the main
        // one and not yet deleted.
        VrDevice device(&descriptor);
        // The module pointer refers to a local object, so it is cleared again before the block
        // ends.
        SetVrModule(&device);
        device.Initialize(true);
        device.Start();
        for (auto _ : state)
        {
            device.FrameUpdate();
            device.FixedStep();
            device.BeginFrameRendering();
            device.BeginStereoRender(false);
            for (int32_t eye = 0; eye < 2; ++eye)
            {
                device.BeginEyeRendering(eye);
                device.EndEyeRendering(0);
            }
            device.Submit();
            device.EndFrame();
        }
        device.Shutdown();
        SetVrModule(nullptr);
    }
    // Unset as the main device first, so that pointer never refers to a deleted object.
    SetMainGraphicsDevice(nullptr);
    DeleteTagged(graphics, kGraphicsDeviceCategory);
}
BENCHMARK(BM_VrFrameThroughTheDevice);

// The straight peer's tracking: the eyes read, the centre between them, and
// the pose from each camera's origin.
struct PeerTracking
{
    // The origins have to be filled before the first ApplyPoses, which reads them and doesn't
    // change them.
    Vector3 originPosition[kCameras];
    Quaternion originRotation[kCameras];

    // Averages the eyes and places each camera relative to its origin. Eyes at (-0.03, 1.6, 0) and
    // (0.03, 1.6, 0) give the centre (0, 1.6, 0), so an unrotated origin at (2, 0, -2) puts its
    // camera at (2, 1.6, -2).
    void ApplyPoses(Transform* const* transforms)
    {
        GannetVrNodeRecord records[2];
        for (int32_t index = 0; index < 2; ++index)
        {
            std::memset(&records[index], 0, sizeof records[index]);
            ReportNode(index, &records[index]);
        }
        const Vector3 left{records[0].position[0], records[0].position[1], records[0].position[2]};
        const Vector3 right{records[1].position[0], records[1].position[1], records[1].position[2]};
        const Quaternion leftRotation{records[0].rotation[0], records[0].rotation[1], records[0].rotation[2],
                                      records[0].rotation[3]};
        Quaternion rightRotation{records[1].rotation[0], records[1].rotation[1], records[1].rotation[2],
                                 records[1].rotation[3]};
        // A quaternion and its negative are the same rotation. Without the flip, two nearly equal
        // rotations of opposite sign would cancel in the sum.
        if (Dot(leftRotation, rightRotation) < 0.0f)
            rightRotation = -rightRotation;
        const Quaternion blend = leftRotation + rightRotation;
        const float length = std::sqrt(Dot(blend, blend));
        const Vector3 centre = (left + right) * 0.5f;
        // The sum of two unit quaternions is about 2 long and is scaled back to 1. A zero sum
        // gives the identity in place of a division by zero.
        const Quaternion rotation = length > 0.0f ? blend * (1.0f / length) : Quaternion::Identity();
        for (int32_t i = 0; i < kCameras; ++i)
        {
            // The centre is turned into the origin's frame before it is added, and the origin's
            // rotation stands on the left below for the same reason.
            transforms[i]->SetLocalPosition(originPosition[i] + RotateVectorByQuaternion(originRotation[i], centre));
            transforms[i]->SetLocalRotation(originRotation[i] * rotation);
        }
    }
};

// Fills the records with markers, polls, then forwards what was reported: per controller to its
// own joystick, and merged over the controllers to joystick 0.
void PeerPollControllers(InputManager& input)
{
    GannetVrControllerRecord records[kVrControllerRecordCount];
    uint8_t any[kVrControllerButtonCount];
    for (GannetVrControllerRecord& record : records)
    {
        std::memset(record.name, 0, sizeof record.name);
        std::fill(std::begin(record.axes), std::end(record.axes), kVrNoAxisValue);
        std::memset(record.buttons, kVrNoButtonValue, sizeof record.buttons);
    }
    std::memset(any, kVrNoButtonValue, sizeof any);
    PollInput(records, any, kVrControllerRecordCount);
    for (const GannetVrControllerRecord& record : records)
    {
        // The first unnamed record ends the list, so named records must be packed at the front.
        if (record.name[0] == 0)
            break;
        int32_t index = FindControllerIndex(record.name);
        if (index < 0)
            index = GetOrAddControllerIndex(record.name);
        // Index 0 becomes joystick 1, which leaves joystick 0 free for the merged buttons.
        const int32_t joystick = index + 1;
        for (int32_t button = 0; button < kVrControllerButtonCount; ++button)
        {
            const uint8_t value = record.buttons[button];
            if (value == kVrNoButtonValue)
                continue;
            input.SetKeyState(GetJoystickButtonKeyCode(joystick, button), value != 0);
            // The first report replaces the marker and later ones are ORed in, so 0 followed by 1
            // gives 1. ORing straight onto the marker would mix its bits into the result.
            any[button] = any[button] == kVrNoButtonValue ? value : uint8_t(any[button] | value);
        }
        for (int32_t axis = 0; axis < kVrControllerAxisCount; ++axis)
            if (record.axes[axis] < kVrNoAxisValue)
                input.SetJoystickAxis(joystick, axis, record.axes[axis]);
        SetControllerActive(record.name, true);
    }
    for (int32_t button = 0; button < kVrControllerButtonCount; ++button)
        if (any[button] != kVrNoButtonValue)
            input.SetKeyState(GetJoystickButtonKeyCode(0, button), any[button] != 0);
}

void BM_VrFrameStraightCalls(benchmark::State& state)
{
    World& world = GetWorld();
    PeerTracking tracking;
    // The origins are taken once per call, so poses in the loop are computed from fixed origins
    // and don't add up from frame to frame.
    for (int32_t i = 0; i < kCameras; ++i)
    {
        tracking.originPosition[i] = world.transforms[i]->GetLocalPosition();
        tracking.originRotation[i] = world.transforms[i]->GetLocalRotation();
    }
    // The volatile pointer is loaded again for each call, so CountEvent is called indirectly, as
    // through a table, and isn't inlined.
    void (*volatile event)(int32_t, int32_t) = CountEvent;
    int32_t frame = 0;
    for (auto _ : state)
    {
        // A frame is sixteen events, two pose passes and one controller poll; the sequence has to
        // follow what VrDevice does for the calls in the other loop.
        event(0, frame);
        tracking.ApplyPoses(world.transforms);
        PeerPollControllers(*world.input);
        event(1, 0);
        event(0, frame);
        event(2, frame);
        tracking.ApplyPoses(world.transforms);
        event(5, 0);
        event(6, 0);
        event(3, 0);
        event(4, frame);
        event(7, 0);
        event(8, frame);
        event(1, 0);
        event(1, 0);
        event(2, frame);
        event(7, frame);
        event(3, frame);
        event(8, frame);
        ++frame;
    }
}
BENCHMARK(BM_VrFrameStraightCalls);

} // namespace
