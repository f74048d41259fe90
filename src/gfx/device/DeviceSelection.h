#pragma once

#include "core/containers/String.h"

#include <cstdint>

class GraphicsDevice;

// Device creation flags.
constexpr uint32_t kDeviceFlagRenderThread = 1;
constexpr uint32_t kDeviceFlagBackEnd = 2;
constexpr uint32_t kDeviceFlagDirect = 4;
constexpr uint32_t kDeviceFlagRecordOnly = 8;
constexpr uint32_t kDeviceFlagNoRenderThread = 16;
constexpr uint32_t kDeviceFlagAdditional = 32;

// Device types are named 0 to 21; any value outside asks for an automatic choice.
constexpr int32_t kLastDeviceType = 21;
constexpr int32_t kAutomaticDeviceType = -1;
// Threading options; any other value is automatic.
constexpr int32_t kThreadingDirect = 0;
constexpr int32_t kThreadingRenderThread = 1;
constexpr int32_t kThreadingNoRenderThread = 2;
constexpr int32_t kThreadingAutomatic = -1;

// Event lists of device creation.
constexpr int kBeforeDeviceCreationList = 11;

// Switches read by ParseGraphicsDeviceOptions, without the leading dash.
constexpr const char* kOptionGfxDirect = "force-gfx-direct";
constexpr const char* kOptionGfxNoRenderThread = "force-gfx-st";
constexpr const char* kOptionGfxRenderThread = "force-gfx-mt";
constexpr const char* kOptionDirect3D9 = "force-d3d9";
// OpenGL core levels 5 to 12, in that order; level 12 has two more names.
constexpr const char* kOptionOpenGLCoreLevels[8] = {
    "force-glcore-level5", "force-glcore-level6", "force-glcore-level7",  "force-glcore-level8",
    "force-glcore-level9", "force-glcore-level10", "force-glcore-level11", "force-glcore-level12",
};
constexpr const char* kOptionOpenGLCoreLatest[2] = {"force-glcore", "force-glcore-latest"};
constexpr const char* kOptionOpenGLLegacy = "force-opengl";
constexpr const char* kOptionOpenGLESLevels[3] = {"force-gles20", "force-gles30", "force-gles31"};
constexpr const char* kOptionOpenGLES = "force-gles";
constexpr const char* kOptionDirect3D11 = "force-d3d11";
constexpr const char* kOptionDirect3D12 = "force-d3d12";
// Read by the Direct3D 12 back end: its software adapter. It asks for no
// device type; the shell says so when a run ends up on another device.
constexpr const char* kOptionD3D12Warp = "force-d3d12-warp";
constexpr const char* kOptionDeviceFlag = "force-device-flag";
constexpr const char* kOptionVulkan = "force-vulkan";
constexpr const char* kOptionAdapter = "gpu";
constexpr const char* kOptionAnyDeviceType = "force-any-device-type";
constexpr const char* kOptionDeviceJobs = "device-jobs";
// The device-jobs switch's keywords: on with mode 0, on with mode 1, off.
constexpr const char* kDeviceJobsKeywords[3] = {"native", "legacy", "off"};

// The graphics choices of the command line (the requested type lives with the
// shell's start-up values, GetRequestedGraphicsDeviceType).
struct GraphicsDeviceOptions
{
    int32_t threadingOption = kThreadingAutomatic;
    // 0: the OpenGL back end takes the level from the device type.
    int32_t openGLContextLevel = 0;
    bool deviceFlagOption = false;
    int32_t adapterIndex = 0;
};
GraphicsDeviceOptions& GetGraphicsDeviceOptions();

// Hands the shell the option parsing, the device creation and destruction
// and the device's scene-switch step; a start-up callback runs it.
void InstallGraphicsDeviceSelection();

// Reads the graphics switches once, while the command line is parsed.
void ParseGraphicsDeviceOptions();

// The creation flags the threading option asks for; multi = more than one
// processor and an interactive run.
uint32_t ComputeThreadingFlags(int32_t threadingOption, bool multi);
// The types always made without the threaded device.
bool IsDirectDeviceType(int32_t type);
bool IsOpenGLDeviceType(int32_t type);
// One name per type 0 to 21, a fixed name for any other value.
const char* GetGraphicsDeviceTypeName(int32_t type);

// The main device (flag 32: an additional one), after the fall-backs; null
// when none could be made (start-up then fails).
GraphicsDevice* CreateGraphicsDevice(uint32_t flags);
GraphicsDevice* CreateAutomaticGraphicsDevice(uint32_t flags);
// Whether the project's allowed list names a device type with a back end
// here that can start (the null device does not count: it draws nothing).
bool ProjectAllowsAvailableDevice();
// Whether a back end of the type is here and, by its start probe, can start;
// why says what stops it otherwise. The null device always can.
bool CanDeviceBackendStart(int32_t type, String& why);
// Before a windowed run makes its device: when the requested back end (or,
// with none requested, every one the project allows) cannot start, the run
// goes on on the null device, with one log line saying why.
void FallBackToNullDeviceWhenNoneCanStart();
GraphicsDevice* CreateGraphicsDeviceOfType(int32_t type, uint32_t flags);
GraphicsDevice* CreateDeviceBackend(int32_t type, uint32_t backEndFlag);
void DestroyGraphicsDevice();

// The sample count whose buffers fit the video memory; 0 for no multisampling.
int32_t ClampAntiAliasingToVideoMemory(int32_t width, int32_t height, int32_t colorBytes, int32_t singleSampleBytes,
                                       int32_t depthBytes, int32_t samples);

// What the back ends and the threaded device hand the selection when they
// start; every creator answers null when its API or device is unavailable.
using DeviceBackendCreator = GraphicsDevice* (*)(int32_t type, uint32_t backEndFlag);
using ThreadedDeviceCreator = GraphicsDevice* (*)(int32_t type, uint32_t flags);
// Asked before a back end is chosen: false (and why) when it cannot start here.
using DeviceBackendProbe = bool (*)(int32_t type, String& why);
struct GraphicsDeviceCreators
{
    // By device type 0 to 21; type 4 is the null device's own.
    DeviceBackendCreator backends[kLastDeviceType + 1] = {};
    // Absent: the back end is taken to start wherever it is registered.
    DeviceBackendProbe canStart[kLastDeviceType + 1] = {};
    // Wraps a back end of the type; absent: wrapped types cannot be made.
    ThreadedDeviceCreator threaded = nullptr;
    void (*destroyAdditionalDevices)() = nullptr;
};
GraphicsDeviceCreators& GetGraphicsDeviceCreators();
