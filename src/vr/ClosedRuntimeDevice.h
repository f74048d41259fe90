#pragma once

#include "gfx/plugins/GannetVrDevicePlugin.h"

#include <cstdint>

// The head-mounted device of the closed runtime: a library loaded at run time
// (only after its file passed the publisher-signature test), whose C entry
// points are resolved by name, and the bridge between the player's device
// table and those entry points.

// A pose as the runtime reports it (its handedness: z and the rotation's x and
// y are mirrored against the player's).
struct ClosedRuntimePose
{
    float position[3];
    float rotation[4];
};

// The runtime's controller state (48 bytes).
struct ClosedRuntimeControllerState
{
    uint32_t connected; // bit 0 left touch, bit 1 right touch, bit 2 remote
    uint32_t buttons;
    uint32_t touches;
    uint32_t nearTouches;
    float indexTrigger[2];
    float handTrigger[2];
    float thumbstick[2][2];
};
static_assert(sizeof(ClosedRuntimeControllerState) == 48);

constexpr int32_t kClosedRuntimeControllerTouch = 3;
constexpr int32_t kClosedRuntimeControllerRemote = 4;
constexpr int32_t kClosedRuntimeStatusPresent = 9;
constexpr int32_t kClosedRuntimeShowLayerId = 0x40000001;
constexpr int32_t kClosedRuntimeHideLayersId = 0x40000000;
constexpr int32_t kClosedRuntimeLayerValueCount = 23;

// What the table's show-layer function is handed.
struct ClosedRuntimeLayer
{
    void* texture;
    float position[3];
    float rotation[4];
    float size[2];
};

using ClosedRuntimeLogCallback = void (*)(int32_t level, const char* text);

struct ClosedRuntimeEntries
{
    void* entries[59];
    void* library;
};

// Runs the signature test on the library file, loads it only when it passes,
// and resolves the required entry points (each missing one logged by name)
// and the optional one. True when every required entry point was found;
// otherwise the library is released again and the block left empty.
bool LoadClosedRuntime(ClosedRuntimeEntries& block, const char* libraryPath);
// The signature test of the runtime library: a trusted signature of one of the
// accepted publishers.
bool VerifyRuntimeSignature(const char* path);

// The graphics API code the runtime is initialized with for a device type; 0
// for a device it cannot drive.
int32_t ClosedRuntimeGraphicsApi(int32_t deviceType);
// Writes levels 0 and 1 to the standard output, the others to standard error.
void ClosedRuntimeLog(int32_t level, const char* text);

class ClosedRuntimeBridge
{
public:
    explicit ClosedRuntimeBridge(GannetVrDeviceTable* table) : m_Table(table) {}
    ~ClosedRuntimeBridge();

    void SetTable(GannetVrDeviceTable* table) { m_Table = table; }
    bool LoadRuntime(const char* libraryPath);
    bool Initialize(int32_t renderer, const char* libraryPath);

    void OnEvent(int32_t event, int32_t value);
    void OnRenderEvent(int32_t event, int32_t value);
    void FillInfo(GannetVrDeviceTable* table);
    bool GetTrackedNode(int32_t index, GannetVrNodeRecord* out);
    void PollInput(GannetVrControllerRecord* records, int32_t count);
    bool ShowLayer(const ClosedRuntimeLayer& layer);
    void HideLayers();
    bool IsPresent();
    bool IsOpenGLES() const { return m_OpenGLES; }
    bool PauseRequested();
    bool QuitRequested();
    bool RestartRequested();
    const void* AudioId(bool input);
    bool EyeTextureCreated(int32_t entry, int32_t eye, int32_t width, int32_t height, int32_t format,
                           int32_t antiAliasing, int32_t isArray, void** nativeTexture);
    bool EyeTextureReleased(int32_t entry, int32_t eye);
    void HiddenAreaMesh(int32_t eye, const float** vertices, int32_t* vertexCount, const uint16_t** indices);

    float EyeTextureScale() const { return m_EyeTextureScale; }
    float ViewportScale() const { return m_ViewportScale; }
    bool ScalesPending() const { return m_ScalesPending; }

private:
    template <typename Function>
    Function Entry(int32_t index) const
    {
        return reinterpret_cast<Function>(m_Entries.entries[index]);
    }
    bool SendScales();
    void ReadFieldOfView(GannetVrDeviceTable* table);
    void FrameEvent();

    GannetVrDeviceTable* m_Table;
    ClosedRuntimeEntries m_Entries{};
    bool m_Loaded = false;
    int32_t m_Renderer = 0;
    float m_EyeTextureScale = 1.0f;
    float m_ViewportScale = 1.0f;
    bool m_OpenGLES = false;
    bool m_ScalesPending = false;
    int32_t m_SessionRecord[4] = {};
};

// The bridge of the running device, or null.
ClosedRuntimeBridge* GetClosedRuntimeBridge();
void FreeClosedRuntimeBridge();

// The descriptor functions of the device.
int32_t InitializeClosedRuntimeDevice(GannetVrDeviceTable* table);
int32_t IsClosedRuntimePresent();
const void* GetClosedRuntimePreferredAdapter();
const void* GetClosedRuntimeAudioOutputId();
const void* GetClosedRuntimeAudioInputId();
