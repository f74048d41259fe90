#pragma once

#include "core/containers/String.h"
#include "core/sync/CriticalSection.h"
#include "gfx/plugins/GannetVrDevicePlugin.h"
#include "platform/openvr/OpenVrApi.h"

#include <cstdint>
#include <vector>

// The OpenVR headset: the client library is loaded at run time, six of its C
// entry points are resolved by name, and the system, chaperone and
// compositor interfaces reached through them drive the headset. It works
// only with the Direct3D 11 graphics device.

// The client library's entry points and the interfaces gained through them.
struct OpenVrLibrary
{
    OpenVrInitFunction init = nullptr;
    OpenVrShutdownFunction shutdown = nullptr;
    OpenVrIsHmdPresentFunction isPresent = nullptr;
    OpenVrGetInterfaceFunction getInterface = nullptr;
    OpenVrErrorTextFunction errorSymbol = nullptr;
    OpenVrErrorTextFunction errorDescription = nullptr;
    void* handle = nullptr;
    bool loaded = false;
    IVRSystem* system = nullptr;
    IVRChaperone* chaperone = nullptr;
    IVRCompositor* compositor = nullptr;
};

// Loads the library and resolves the six entry points, each missing one
// logged by name; false (and the library let go again) unless all are found.
bool LoadOpenVrLibrary(OpenVrLibrary& library, const char* path);
void FreeOpenVrLibrary(OpenVrLibrary& library);
// Initializes the runtime as a scene application and gets the system
// interface; on an error logs its symbol and description and shuts the
// runtime down again when the initialization itself had succeeded.
bool InitializeOpenVrRuntime(OpenVrLibrary& library);

// The poses of the tracked devices as node records: 0 left eye, 1 right eye,
// 4 left hand, 5 right hand.
constexpr int32_t kOpenVrNodeRecordCount = 16;
constexpr int32_t kOpenVrTrackedNodeCount = 6;
constexpr int32_t kOpenVrLeftHandRecord = 4;
constexpr int32_t kOpenVrRightHandRecord = 5;

// A hand's controller: its tracked device index (-1 none), the axis of its
// stick, and its first and second trigger axes (-1 none).
struct OpenVrHand
{
    int32_t device = -1;
    int32_t stickAxis = -1;
    int32_t firstTrigger = -1;
    int32_t secondTrigger = -1;
};

// The headset's state while the device is loaded (one per program).
class OpenVrDevice
{
public:
    explicit OpenVrDevice(GannetVrDeviceTable* table);
    ~OpenVrDevice();
    OpenVrDevice(const OpenVrDevice&) = delete;
    OpenVrDevice& operator=(const OpenVrDevice&) = delete;

    bool StartRuntime(const char* libraryPath);
    // Drives a runtime reached another way (benchmarks use interfaces of their own).
    void AttachRuntime(IVRSystem* system, IVRCompositor* compositor);
    // The table's settings and functions after a successful start.
    void FillTable();

    void OnEvent(int32_t event, int32_t value);
    void OnRenderEvent(int32_t event, int32_t value);
    void FillInfo(GannetVrDeviceTable* table);
    bool GetTrackedNode(int32_t index, GannetVrNodeRecord* out) const;
    void PollInput(GannetVrControllerRecord* records, int32_t count);
    bool EyeProjection(int32_t eye, float nearPlane, float farPlane, float* matrix) const;
    void EyeTextureCreated(int32_t eye, int32_t width, int32_t height, void* nativeTexture);
    void EyeTextureReleased(int32_t eye);
    void HiddenAreaMesh(int32_t eye, const float** vertices, int32_t* vertexCount, const uint16_t** indices) const;
    bool IsPresent() const;

    // Render thread: the compositor's poses into the render and game sets.
    void UpdatePoses();
    void Submit();
    void UpdateRenderSize(GannetVrDeviceTable* table);

    const OpenVrLibrary& GetLibrary() const { return m_Library; }
    const OpenVrHand& GetHand(int32_t hand) const { return m_Hands[hand & 1]; }
    const GannetVrNodeRecord* GetRenderPoses() const { return m_RenderPoses; }
    const String& GetTrackingSystemName() const { return m_TrackingSystemName; }
    const String& GetSerialNumber() const { return m_SerialNumber; }
    const String& GetRenderModelName() const { return m_RenderModelName; }
    float GetViewportScale() const { return m_ViewportScale; }

private:
    void WritePoses(const OpenVrPose* poses, GannetVrNodeRecord* records, OpenVrHand* found);
    void ReadAxisTypes(OpenVrHand& hand);
    void ReadHiddenAreaMeshes();
    String ReadStringProperty(int32_t property);
    void ShutDownRuntime();

    OpenVrHand m_Hands[2];
    GannetVrDeviceTable* m_Table;
    OpenVrLibrary m_Library;
    String m_TrackingSystemName;
    String m_ModelNumber;
    String m_RenderModelName;
    String m_SerialNumber;
    void* m_NativeTextures[2] = {nullptr, nullptr};
    bool m_SideBySide = false;
    float m_ViewportScale = 1.0f;
    GannetVrNodeRecord m_CurrentPoses[kOpenVrNodeRecordCount];
    GannetVrNodeRecord m_RenderPoses[kOpenVrNodeRecordCount];
    GannetVrNodeRecord m_GamePoses[kOpenVrNodeRecordCount];
    // Guards the game poses, the render poses while they are copied, and the
    // hands' axis slots, which the render thread writes.
    mutable CriticalSection m_Lock;
    std::vector<float> m_HiddenVertices[2];
    std::vector<uint16_t> m_HiddenIndices[2];
};

// The device of the running headset, or null.
OpenVrDevice* GetOpenVrDevice();

// The descriptor's functions.
int32_t InitializeOpenVrDevice(GannetVrDeviceTable* table);
int32_t IsOpenVrPresent();
// The LUID (low word, high word) of the adapter the headset is attached to,
// computed once; the same record on every later call until the device is
// shut down or fails to start. Null when the headset names no adapter.
const void* GetOpenVrPreferredAdapter();
