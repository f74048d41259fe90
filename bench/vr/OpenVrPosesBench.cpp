/*
 * Times an OpenVrDevice pose update and controller poll against one plain function doing
 * comparable copies and conversions. Both sides talk to the same fake system and compositor, which
 * answer at once with fixed values, so no headset or frame wait enters the measurement. FillPoses
 * has to run first, because the compositor hands out copies of the shared pose array. From there
 * poses become node records and controller states become axis and button records.
 */
#include "core/memory/Allocation.h"
#include "math/Matrix3x3.h"
#include "math/Quaternion.h"
#include "vr/OpenVrDevice.h"
#include "vr/TrackedNodes.h"
#include "vr/VrNames.h"

#include <benchmark/benchmark.h>

#include <cstring>

// The OpenVR headset's render-thread pose update (16 poses: the headset, two
// controllers, the rest trackers) and a controller poll of both hands,
// against the same copies and conversions written plainly in one function.

namespace
{

constexpr uint32_t kLeftDevice = 1;
constexpr uint32_t kRightDevice = 2;

// Written by FillPoses before timing and only read afterwards, by the compositor's WaitGetPoses.
OpenVrPose s_Poses[kOpenVrTrackedDeviceCount];

void FillPoses()
{
    for (uint32_t i = 0; i < kOpenVrTrackedDeviceCount; ++i)
    {
        OpenVrPose& pose = s_Poses[i];
        std::memset(&pose, 0, sizeof pose);
        const float c = 0.8f, s = 0.6f;
        // A rotation about the y axis; 0.8 and 0.6 give 0.64 + 0.36 = 1, so the matrix is
        // orthonormal and converts to a valid quaternion. Device i is placed at (i, 1.5, -i),
        // which gives each pose a different position.
        pose.deviceToAbsolute = {{{c, 0, s, float(i)}, {0, 1, 0, 1.5f}, {-s, 0, c, -float(i)}}};
        pose.trackingResult = kOpenVrTrackingRunningOk;
        pose.poseIsValid = true;
        pose.deviceIsConnected = true;
    }
}

// Answers the system queries with constants: devices 1 and 2 are the left and right controllers,
// and the other devices are not controllers.
class BenchSystem final : public IVRSystem
{
public:
    void GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height) override { *width = *height = 1024; }
    void GetProjectionRaw(int32_t, float* l, float* r, float* t, float* b) override
    {
        *l = *b = -1.0f;
        *r = *t = 1.0f;
    }
    OpenVrMatrix34 GetEyeToHeadTransform(int32_t eye) override
    {
        // Puts eye 0 at 0.03 to the left of the head and eye 1 at 0.03 to the right, without any
        // rotation.
        return {{{1, 0, 0, eye ? 0.03f : -0.03f}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    }
    void GetDXGIOutputInfo(int32_t* index) override { *index = -1; }
    void ResetSeatedZeroPose() override {}
    int32_t GetTrackedDeviceClass(uint32_t device) override
    {
        return device == kLeftDevice || device == kRightDevice ? kOpenVrClassController : 3;
    }
    bool IsTrackedDeviceConnected(uint32_t) override { return true; }
    int32_t GetControllerRoleForTrackedDeviceIndex(uint32_t device) override
    {
        return device == kLeftDevice ? kOpenVrRoleLeftHand : device == kRightDevice ? kOpenVrRoleRightHand : 0;
    }
    float GetFloatTrackedDeviceProperty(uint32_t, int32_t, int32_t* error) override
    {
        *error = 0;
        return 90.0f;
    }
    int32_t GetInt32TrackedDeviceProperty(uint32_t, int32_t property, int32_t* error) override
    {
        *error = 0;
        // Axis 0 is reported as a joystick and axis 1 as a trigger, for any device; other integer
        // properties read as 0.
        return property == kOpenVrPropAxis0Type ? kOpenVrAxisJoystick
               : property == kOpenVrPropAxis0Type + 1 ? kOpenVrAxisTrigger
                                                      : 0;
    }
    uint32_t GetStringTrackedDeviceProperty(uint32_t, int32_t, char* buffer, uint32_t size, int32_t* error) override
    {
        *error = 0;
        // Writes only the terminator, and nothing at all for a zero-sized buffer. The returned 1
        // is the length of an empty string with its terminator.
        if (size)
            buffer[0] = 0;
        return 1;
    }
    OpenVrHiddenAreaMesh GetHiddenAreaMesh(int32_t) override { return {nullptr, 0}; }
    bool GetControllerState(uint32_t device, OpenVrControllerState* state, uint32_t) override
    {
        std::memset(state, 0, sizeof *state);
        // 0x6 sets bits 1 and 2 for the left hand, and the other constant sets bit 32. The plain
        // poll tests these same bits.
        state->buttonsPressed = device == kLeftDevice ? 0x6 : 0x100000000ull;
        state->axes[0] = {0.5f, -0.25f};
        state->axes[1] = {0.75f, 0};
        return true;
    }
};

class BenchCompositor final : public IVRCompositor
{
public:
    int32_t GetTrackingSpace() override { return 1; }
    // Returns at once instead of waiting for a frame. Both counts must stay within
    // kOpenVrTrackedDeviceCount, since the copies read that many elements from s_Poses.
    int32_t WaitGetPoses(OpenVrPose* render, uint32_t renderCount, OpenVrPose* game, uint32_t gameCount) override
    {
        std::memcpy(render, s_Poses, sizeof(OpenVrPose) * renderCount);
        std::memcpy(game, s_Poses, sizeof(OpenVrPose) * gameCount);
        return 0;
    }
    int32_t Submit(int32_t, const OpenVrTexture*, const OpenVrTextureBounds*, int32_t) override { return 0; }
    bool GetFrameTiming(OpenVrFrameTiming* timing, uint32_t) override
    {
        // Sets only two fields and leaves the rest as the caller passed them, so callers clear the
        // structure first.
        timing->totalRenderGpuMs = 5.0f;
        timing->presentCount = 1;
        return true;
    }
    bool ShouldAppRenderWithLowResources() override { return false; }
};

BenchSystem s_System;
BenchCompositor s_Compositor;

void BM_OpenVrPoseUpdateAndPoll(benchmark::State& state)
{
    InitMemoryManager();
    FillPoses();
    GannetVrDeviceTable table;
    std::memset(&table, 0, sizeof table);
    // The table is declared before the device, so it outlives the device that was given its
    // address.
    OpenVrDevice device(&table);
    device.AttachRuntime(&s_System, &s_Compositor);
    GannetVrControllerRecord records[kVrControllerRecordCount];
    for (auto _ : state)
    {
        device.UpdatePoses();
        device.PollInput(records, kVrControllerRecordCount);
        benchmark::DoNotOptimize(records);
        benchmark::DoNotOptimize(device.GetRenderPoses());
    }
    // Hands the device null interfaces before its destructor runs at the end of the function.
    device.AttachRuntime(nullptr, nullptr);
}
BENCHMARK(BM_OpenVrPoseUpdateAndPoll);

// ---- the peer: the same work in one plain function ----

void PlainRecord(GannetVrNodeRecord& record, const char* name, const float m[3][4])
{
    // Clearing the array and copying at most size - 1 characters keeps the name terminated; a
    // longer name is cut.
    std::memset(record.name, 0, sizeof record.name);
    std::strncpy(record.name, name, sizeof record.name - 1);
    // The fourth column of the 3x4 matrix is the translation; the first three hold the rotation.
    record.position[0] = m[0][3];
    record.position[1] = m[1][3];
    record.position[2] = m[2][3];
    Matrix3x3 rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation.Get(r, c) = m[r][c];
    Quaternion q;
    Matrix3x3ToQuaternion(rotation, q);
    record.rotation[0] = q.x;
    record.rotation[1] = q.y;
    record.rotation[2] = q.z;
    record.rotation[3] = q.w;
}

// Mirrors the z axis to change handedness: an element changes sign when exactly one of its row and
// column is z. For the test pose m[0][2] = 0.6 becomes -0.6, m[2][2] stays 0.8, and a z
// translation of -3 becomes 3. The translation column takes only the row's sign.
void PlainConvert(const OpenVrMatrix34& source, float out[3][4])
{
    static constexpr float kSign[3] = {1, 1, -1};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = source.m[r][c] * kSign[r] * (c < 3 ? kSign[c] : 1.0f);
}

// Converts one set of poses. The eyes go to records 0 and 1, and the hands to 3 + role, which is 4
// for the left and 5 for the right. hands may be null; otherwise it receives the device index of
// each hand found.
void PlainSet(IVRSystem& system, const OpenVrPose* poses, GannetVrNodeRecord* records, int32_t* hands)
{
    float head[3][4];
    PlainConvert(poses[0].deviceToAbsolute, head);
    for (int eye = 0; eye < 2; ++eye)
    {
        float offset[3][4], m[3][4];
        PlainConvert(system.GetEyeToHeadTransform(eye), offset);
        // Multiplies head by eye offset as affine matrices with an implied last row of 0, 0, 0, 1,
        // so the head's translation is added only in column 3. For eye 0 that gives x = 0.8 *
        // -0.03 = -0.024 and z = 0.6 * -0.03 = -0.018, at height 1.5.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = head[r][0] * offset[0][c] + head[r][1] * offset[1][c] + head[r][2] * offset[2][c] +
                          (c == 3 ? head[r][3] : 0.0f);
        PlainRecord(records[eye], eye ? kVrRightEyeNode : kVrLeftEyeNode, m);
    }
    // Starts at 1 because device 0 is the headset, already used as the head pose.
    for (uint32_t device = 1; device < kOpenVrTrackedDeviceCount; ++device)
    {
        if (system.GetTrackedDeviceClass(device) != kOpenVrClassController)
            continue;
        const int32_t role = system.GetControllerRoleForTrackedDeviceIndex(device);
        // Also keeps the indices 3 + role and role - 1 below within their arrays.
        if (role != 1 && role != 2)
            continue;
        float m[3][4];
        PlainConvert(poses[device].deviceToAbsolute, m);
        PlainRecord(records[3 + role], role == 1 ? kVrLeftHandNode : kVrRightHandNode, m);
        if (hands)
            hands[role - 1] = int32_t(device);
    }
}

void BM_PlainPoseUpdateAndPoll(benchmark::State& state)
{
    FillPoses();
    GannetVrNodeRecord renderRecords[16] = {}, gameRecords[16] = {};
    GannetVrControllerRecord records[kVrControllerRecordCount];
    uint64_t values[2];
    float gpuTime = 0;
    // Replaced by 1 and 2 when the first iteration converts the render poses, before the
    // controller poll uses them as device indices.
    int32_t hands[2] = {-1, -1};
    // Through the interfaces, as the runtime is reached.
    IVRSystem* system = &s_System;
    IVRCompositor* compositor = &s_Compositor;
    // Hides what the pointers refer to, so the compiler cannot resolve the virtual calls to the
    // known final classes and inline them.
    benchmark::DoNotOptimize(system);
    benchmark::DoNotOptimize(compositor);
    for (auto _ : state)
    {
        OpenVrPose render[16], game[16];
        compositor->WaitGetPoses(render, 16, game, 16);
        OpenVrFrameTiming timing;
        std::memset(&timing, 0, sizeof timing);
        // The structure's size is filled in before the call, as OpenVR expects of the caller.
        timing.size = sizeof timing;
        if (compositor->GetFrameTiming(&timing, 0))
        {
            gpuTime = timing.totalRenderGpuMs;
            values[0] = timing.mispresentedCount;
            values[1] = timing.presentCount;
        }
        PlainSet(*system, render, renderRecords, hands);
        // Passes null because the hand indices were already taken from the render poses.
        PlainSet(*system, game, gameRecords, nullptr);
        float sum = 0;
        for (int hand = 0; hand < 2; ++hand)
        {
            GannetVrControllerRecord& record = records[hand];
            std::memset(record.name, 0, sizeof record.name);
            std::strncpy(record.name, hand ? kOpenVrRightControllerName : kOpenVrLeftControllerName,
                         sizeof record.name - 1);
            // Marks all axes and buttons as having no value first, so the entries this hand does
            // not write keep that marker.
            for (float& axis : record.axes)
                axis = kVrNoAxisValue;
            std::memset(record.buttons, kVrNoButtonValue, sizeof record.buttons);
            OpenVrControllerState s;
            system->GetControllerState(uint32_t(hands[hand]), &s, sizeof s);
            // The left hand writes axes 0, 1, 8 and 10 and the right hand 3, 4, 9 and 11, so the
            // two records do not use the same slots.
            record.axes[hand ? 3 : 0] = s.axes[0].x;
            // The vertical axis is negated: the reported -0.25 is stored as 0.25.
            record.axes[hand ? 4 : 1] = -s.axes[0].y;
            record.axes[hand ? 9 : 8] = s.axes[1].x;
            // Turns a button bit into an axis value. The left hand's 0x6 has bit 2 set and gives
            // 1; the right hand's value does not and gives 0.
            record.axes[hand ? 11 : 10] = (s.buttonsPressed >> 2) & 1 ? 1.0f : 0.0f;
            record.buttons[hand ? 0 : 2] = (s.buttonsPressed >> 1) & 1;
            record.buttons[hand ? 9 : 8] = (s.buttonsPressed >> 32) & 1;
            record.buttons[hand ? 17 : 16] = (s.buttonsTouched >> 32) & 1;
            record.buttons[hand ? 15 : 14] = (s.buttonsTouched >> 33) & 1;
            // The left trigger counts as negative and the right as positive, so equal pulls of
            // 0.75 cancel to 0.
            sum += (hand ? 1.0f : -1.0f) * s.axes[1].x;
        }
        // Written after the loop, because each pass resets its record's axes and the sum needs
        // both hands.
        records[0].axes[2] = records[1].axes[2] = sum;
        benchmark::DoNotOptimize(records);
        benchmark::DoNotOptimize(renderRecords);
        benchmark::DoNotOptimize(gameRecords);
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(gpuTime);
    }
}
BENCHMARK(BM_PlainPoseUpdateAndPoll);

} // namespace
