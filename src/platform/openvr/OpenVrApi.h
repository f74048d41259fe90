#pragma once

// Our own declarations of what the OpenVR headset uses of the OpenVR client
// library: six C entry points, looked up by name when the library is loaded,
// and three interfaces reached through them, called by virtual slot. They are
// written from what the device needs, not taken from any header of the
// library; on Linux no such library exists and the tests load a fake one.

#include <cstddef>
#include <cstdint>

// Error codes: 0 is success, anything else an error the library describes.
constexpr int32_t kOpenVrNoError = 0;
// The kind of application the runtime is started for.
constexpr int32_t kOpenVrSceneApplication = 1;

// Tracked devices: the headset is device 0, and there are 16 of them.
constexpr uint32_t kOpenVrHeadset = 0;
constexpr uint32_t kOpenVrTrackedDeviceCount = 16;
constexpr int32_t kOpenVrClassController = 2;
constexpr int32_t kOpenVrRoleLeftHand = 1;
constexpr int32_t kOpenVrRoleRightHand = 2;
constexpr int32_t kOpenVrTrackingRunningOk = 200;
constexpr int32_t kOpenVrTrackingRunningOutOfRange = 201;
constexpr int32_t kOpenVrTrackingSeated = 0;

// Device properties read by the headset.
constexpr int32_t kOpenVrPropTrackingSystemName = 1000;
constexpr int32_t kOpenVrPropModelNumber = 1001;
constexpr int32_t kOpenVrPropSerialNumber = 1002;
constexpr int32_t kOpenVrPropRenderModelName = 1003;
constexpr int32_t kOpenVrPropDisplayFrequency = 2002;
// The controller axis types, one property per axis (axes 0 to 4).
constexpr int32_t kOpenVrPropAxis0Type = 3002;
constexpr int32_t kOpenVrAxisCount = 5;
constexpr int32_t kOpenVrAxisTrackPad = 1;
constexpr int32_t kOpenVrAxisJoystick = 2;
constexpr int32_t kOpenVrAxisTrigger = 3;

// Texture kinds of a submitted eye image.
constexpr int32_t kOpenVrTextureDirectX = 0;
constexpr int32_t kOpenVrTextureOpenGL = 1;
constexpr int32_t kOpenVrColorSpaceAuto = 0;

// Row-major 3 x 4: rotation in the left three columns, translation in the last.
struct OpenVrMatrix34
{
    float m[3][4];
};

struct OpenVrPose
{
    OpenVrMatrix34 deviceToAbsolute;
    float velocity[3];
    float angularVelocity[3];
    int32_t trackingResult;
    bool poseIsValid;
    bool deviceIsConnected;
};

struct OpenVrAxis
{
    float x;
    float y;
};

struct OpenVrControllerState
{
    uint32_t packetNumber;
    uint64_t buttonsPressed;
    uint64_t buttonsTouched;
    OpenVrAxis axes[kOpenVrAxisCount];
};

struct OpenVrTexture
{
    void* handle;
    int32_t type;
    int32_t colorSpace;
};

// Texture coordinates of the part of the texture that is the eye's image.
struct OpenVrTextureBounds
{
    float uMin;
    float vMin;
    float uMax;
    float vMax;
};

// The compositor's timing of a past frame; the caller sets size first.
struct OpenVrFrameTiming
{
    uint32_t size;
    uint32_t frameIndex;
    uint32_t presentCount;      // offset 8
    uint32_t mispresentedCount; // offset 12
    uint32_t droppedFrames;
    uint32_t reprojectionFlags;
    double systemTimeSeconds;
    float preSubmitGpuMs;
    float postSubmitGpuMs;
    float totalRenderGpuMs;     // offset 40
    uint8_t rest[132];
};
static_assert(sizeof(OpenVrFrameTiming) == 176);
static_assert(offsetof(OpenVrFrameTiming, presentCount) == 8);
static_assert(offsetof(OpenVrFrameTiming, mispresentedCount) == 12);
static_assert(offsetof(OpenVrFrameTiming, totalRenderGpuMs) == 40);

// Triangles of an eye's hidden area in normalised coordinates, three
// vertices each; the memory is the library's.
struct OpenVrHiddenAreaMesh
{
    const OpenVrAxis* vertices;
    uint32_t triangleCount;
};

// Button bits of the controller masks.
constexpr int kOpenVrButtonApplicationMenu = 1;
constexpr int kOpenVrButtonGrip = 2;
constexpr int kOpenVrButtonTouchPad = 32;
constexpr int kOpenVrButtonTrigger = 33;

class IVRSystem
{
public:
    virtual void GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height) = 0;
    // Tangents of the eye's half-angles: left and bottom negative, right and top positive.
    virtual void GetProjectionRaw(int32_t eye, float* left, float* right, float* top, float* bottom) = 0;
    virtual OpenVrMatrix34 GetEyeToHeadTransform(int32_t eye) = 0;
    virtual void GetDXGIOutputInfo(int32_t* adapterIndex) = 0;
    virtual void ResetSeatedZeroPose() = 0;
    virtual int32_t GetTrackedDeviceClass(uint32_t device) = 0;
    virtual bool IsTrackedDeviceConnected(uint32_t device) = 0;
    virtual int32_t GetControllerRoleForTrackedDeviceIndex(uint32_t device) = 0;
    virtual float GetFloatTrackedDeviceProperty(uint32_t device, int32_t property, int32_t* error) = 0;
    virtual int32_t GetInt32TrackedDeviceProperty(uint32_t device, int32_t property, int32_t* error) = 0;
    // Writes at most size bytes with the terminator; the length the text needs.
    virtual uint32_t GetStringTrackedDeviceProperty(uint32_t device, int32_t property, char* buffer, uint32_t size,
                                                    int32_t* error) = 0;
    virtual OpenVrHiddenAreaMesh GetHiddenAreaMesh(int32_t eye) = 0;
    virtual bool GetControllerState(uint32_t device, OpenVrControllerState* state, uint32_t size) = 0;

protected:
    ~IVRSystem() = default;
};

// The play-area interface: the headset only holds it.
class IVRChaperone
{
public:
    virtual int32_t GetCalibrationState() = 0;

protected:
    ~IVRChaperone() = default;
};

class IVRCompositor
{
public:
    virtual int32_t GetTrackingSpace() = 0;
    virtual int32_t WaitGetPoses(OpenVrPose* renderPoses, uint32_t renderCount, OpenVrPose* gamePoses,
                                 uint32_t gameCount) = 0;
    virtual int32_t Submit(int32_t eye, const OpenVrTexture* texture, const OpenVrTextureBounds* bounds,
                           int32_t flags) = 0;
    virtual bool GetFrameTiming(OpenVrFrameTiming* timing, uint32_t framesAgo) = 0;
    virtual bool ShouldAppRenderWithLowResources() = 0;

protected:
    ~IVRCompositor() = default;
};

// The C entry points, in the order the headset resolves them.
extern "C" {
using OpenVrInitFunction = uint32_t (*)(int32_t* error, int32_t applicationType);
using OpenVrShutdownFunction = void (*)();
using OpenVrIsHmdPresentFunction = bool (*)();
using OpenVrGetInterfaceFunction = void* (*)(const char* version, int32_t* error);
using OpenVrErrorTextFunction = const char* (*)(int32_t error);
}
