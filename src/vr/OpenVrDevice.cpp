/*
 * Drives an OpenVR headset on behalf of the player's VR device table. InitializeOpenVrDevice
 * creates the one device in s_Device, starts the runtime and then fills the table with plain C
 * functions that forward to that device. Render event 3 fetches poses from the compositor into a
 * render set and a game set, and the device events 2 and 7 copy one of them into the current set
 * that node queries read. Render event 2 hands the eye textures to the compositor. Render event 9
 * stops the runtime, and event 14 destroys the device.
 */
#include "vr/OpenVrDevice.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/d3d/DxgiAdapters.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/plugins/NativePlugins.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "platform/windows/NativeLibrary.h"
#include "vr/TrackedNodes.h"
#include "vr/VrDeviceRegistry.h"
#include "vr/VrNames.h"
#include "vr/VrPluginInterface.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// The recommended eye size when no system interface answers.
constexpr uint32_t kDefaultEyeWidth = 1512;
constexpr uint32_t kDefaultEyeHeight = 1680;
constexpr float kDefaultRefreshRate = 90.0f;
// Refresh rates at or below this are not believed.
constexpr float kLowestRefreshRate = 30.0f;
// The part of the left eye the window mirrors: (a, a, b, b).
constexpr float kMirrorOffset = 0.1f;
constexpr float kMirrorExtent = 0.8f;
// EyeProjection takes an eye whose four tangents all lie within this distance of zero as having no
// projection.
constexpr float kTangentTolerance = 1e-6f;
constexpr float kDegreesPerRadian = 57.29577951308232f;
// DXGI accepts priorities from -7 to 7, so this is the highest one.
constexpr int32_t kGpuThreadPriority = 7;
constexpr int32_t kEyeTextureLayouts = GANNET_VR_LAYOUT_SEPARATE | GANNET_VR_LAYOUT_SIDE_BY_SIDE | GANNET_VR_LAYOUT_ARRAY;

// Owned here: made by InitializeOpenVrDevice, and deleted by event 14, by a failed start or by the
// next initialization.
OpenVrDevice* s_Device = nullptr;

// The adapter record: computed once, kept until the device lets it go.
uint32_t s_Adapter[2] = {};
// Kept apart from s_AdapterFound so that a failed search is remembered too: computed but not found
// answers null without starting the runtime again.
bool s_AdapterComputed = false;
bool s_AdapterFound = false;

// Forgets the answer, so that the next call of GetOpenVrPreferredAdapter searches anew. Pointers
// handed out earlier still point at s_Adapter, which now reads as zeros.
void FreeAdapterRecord()
{
    s_AdapterComputed = false;
    s_AdapterFound = false;
    s_Adapter[0] = s_Adapter[1] = 0;
}

void LogLine(const char* text, uint32_t mode)
{
    LogMessage(text, 0, __FILE__, __LINE__, mode);
}

// The format may take up to two strings; a format with one placeholder simply leaves b unused.
// Text beyond 511 characters is cut off.
void LogError(const char* format, const char* a, const char* b = "")
{
    char text[512];
    std::snprintf(text, sizeof text, format, a, b);
    LogLine(text, 1);
}

// A 3 x 4 affine transform of the runtime, in the engine's handedness: the
// matrix conjugated by diag(1, 1, -1).
struct Affine
{
    float m[3][4];
};

// An entry changes sign when exactly one of its row and column is the z one. So m[0][2] and
// m[2][0] flip while m[2][2] keeps its sign (-1 * -1). The translation column takes the row's sign
// alone: a position (1, 2, 3) becomes (1, 2, -3).
Affine Convert(const OpenVrMatrix34& source)
{
    static constexpr float kSign[3] = {1.0f, 1.0f, -1.0f};
    Affine out;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            out.m[row][column] = source.m[row][column] * kSign[row] * (column < 3 ? kSign[column] : 1.0f);
    return out;
}

// Applies b first, then a. The missing fourth row counts as (0, 0, 0, 1), which is why the sum for
// column 3 starts with a's own translation.
Affine Multiply(const Affine& a, const Affine& b)
{
    Affine out;
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            float sum = column == 3 ? a.m[row][3] : 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += a.m[row][k] * b.m[k][column];
            out.m[row][column] = sum;
        }
    }
    return out;
}

// The identity, used for the head while no headset is connected.
constexpr Affine kDefaultHeadPose = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// Takes the position from the fourth column and the rotation from the 3 x 3 part, stored as x, y,
// z, w. The pose must already be in the engine's handedness, so runtime matrices go through
// Convert first.
void WriteRecord(GannetVrNodeRecord& record, const char* name, const Affine& pose)
{
    SetVrNameText(record.name, name);
    record.position[0] = pose.m[0][3];
    record.position[1] = pose.m[1][3];
    record.position[2] = pose.m[2][3];
    Matrix3x3 rotation;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            rotation.Get(row, column) = pose.m[row][column];
    Quaternion q;
    Matrix3x3ToQuaternion(rotation, q);
    record.rotation[0] = q.x;
    record.rotation[1] = q.y;
    record.rotation[2] = q.z;
    record.rotation[3] = q.w;
}

// Stands for a node that exists but has no valid pose. The w of 1 is needed because an all-zero
// quaternion is no rotation.
void WriteIdentityRecord(GannetVrNodeRecord& record, const char* name)
{
    std::memset(&record, 0, sizeof record);
    SetVrNameText(record.name, name);
    record.rotation[3] = 1.0f;
}

// Fills the slots with the no-value constants. PollInput then overwrites just those its hand
// layout names, so the rest stay marked as not supplied by this controller.
void ClearControllerRecord(GannetVrControllerRecord& record, const char* name)
{
    SetVrNameText(record.name, name);
    std::fill(std::begin(record.axes), std::end(record.axes), kVrNoAxisValue);
    std::fill(std::begin(record.buttons), std::end(record.buttons), kVrNoButtonValue);
}

uint8_t Bit(uint64_t mask, int bit)
{
    return ((mask >> bit) & 1u) ? 1 : 0;
}

// The raw tangents of an eye, eye 2 the union of both.
void ProjectionTangents(IVRSystem* system, int32_t eye, float tangents[4])
{
    // Without a system interface the tangents stay zero, which EyeProjection reports as failure
    // and FillInfo turns into an aspect of 1.
    std::fill(tangents, tangents + 4, 0.0f);
    if (!system)
        return;
    if (eye < 2)
    {
        system->GetProjectionRaw(eye, &tangents[0], &tangents[1], &tangents[2], &tangents[3]);
        return;
    }
    // The union takes its left edge from the left eye and its right edge from the right eye, the
    // outer sides of the two views.
    float left[4], right[4];
    system->GetProjectionRaw(0, &left[0], &left[1], &left[2], &left[3]);
    system->GetProjectionRaw(1, &right[0], &right[1], &right[2], &right[3]);
    tangents[0] = left[0];
    tangents[1] = right[1];
    tangents[2] = left[2];
    tangents[3] = right[3];
}

// Table functions: the table holds plain C functions, the device is one per program.
void TableEvent(int32_t event, int32_t value)
{
    // The null test in these functions matters because event 14 deletes the device without
    // clearing the table's function pointers, so a later call can still arrive here.
    if (s_Device)
        s_Device->OnEvent(event, value);
}
void TableRenderEvent(int32_t event, int32_t value)
{
    if (s_Device)
        s_Device->OnRenderEvent(event, value);
}
int32_t TableTrackedNode(int32_t index, GannetVrNodeRecord* out)
{
    return s_Device && s_Device->GetTrackedNode(index, out);
}
void TablePollInput(GannetVrControllerRecord* records, uint8_t* anyController, int32_t count)
{
    (void)anyController;
    if (s_Device)
        s_Device->PollInput(records, count);
}
void TableInfo(GannetVrDeviceTable* table)
{
    if (s_Device)
        s_Device->FillInfo(table);
}
int32_t TableEyeTextureCreated(int32_t entry, int32_t eye, int32_t width, int32_t height, int32_t format,
                               int32_t antiAliasing, int32_t isArray, void** nativeTexture)
{
    (void)format;
    (void)antiAliasing;
    if (!s_Device)
        return 0;
    // The player makes the texture; the headset keeps its handle for the submit.
    (void)entry;
    (void)isArray;
    // The parameter points at the handle, so it is read once here and the device stores the handle
    // itself.
    s_Device->EyeTextureCreated(eye, width, height, nativeTexture ? *nativeTexture : nullptr);
    return 0;
}
int32_t TableEyeTextureReleased(int32_t entry, int32_t eye)
{
    (void)entry;
    if (s_Device)
        s_Device->EyeTextureReleased(eye);
    return 0;
}
int32_t TableEyeProjection(int32_t eye, float nearPlane, float farPlane, float* matrix)
{
    return s_Device && s_Device->EyeProjection(eye, nearPlane, farPlane, matrix);
}
void TableHiddenAreaMesh(int32_t eye, const float** vertices, int32_t* vertexCount, const uint16_t** indices)
{
    *vertices = nullptr;
    *vertexCount = 0;
    *indices = nullptr;
    if (s_Device)
        s_Device->HiddenAreaMesh(eye, vertices, vertexCount, indices);
}

String OpenVrLibraryPath()
{
    return ResolvePluginPath(String(kOpenVrLibraryName));
}

} // namespace

// Fills the block completely or leaves it untouched. A block that is already loaded counts as
// success, and the path is then ignored.
bool LoadOpenVrLibrary(OpenVrLibrary& library, const char* path)
{
    if (library.loaded)
        return true;
    String error;
    void* handle = LoadNativeLibrary(path, error);
    if (!handle)
    {
        LogError("The OpenVR client library \"%s\" could not be loaded: %s", path ? path : "", error.c_str());
        return false;
    }
    void* entries[kOpenVrEntryCount];
    // The loop goes on after a missing entry, so that one attempt logs every absent name.
    bool complete = true;
    for (int32_t index = 0; index < kOpenVrEntryCount; ++index)
    {
        entries[index] = GetNativeLibraryExport(handle, kOpenVrEntryNames[index]);
        if (!entries[index])
        {
            LogError("The OpenVR client library lacks the entry point %s.%s", kOpenVrEntryNames[index]);
            complete = false;
        }
    }
    if (!complete)
    {
        FreeNativeLibrary(handle);
        return false;
    }
    // The indices follow the order of kOpenVrEntryNames; reordering that list without these lines
    // would call functions through the wrong signature.
    library.init = reinterpret_cast<OpenVrInitFunction>(entries[0]);
    library.shutdown = reinterpret_cast<OpenVrShutdownFunction>(entries[1]);
    library.isPresent = reinterpret_cast<OpenVrIsHmdPresentFunction>(entries[2]);
    library.getInterface = reinterpret_cast<OpenVrGetInterfaceFunction>(entries[3]);
    library.errorSymbol = reinterpret_cast<OpenVrErrorTextFunction>(entries[4]);
    library.errorDescription = reinterpret_cast<OpenVrErrorTextFunction>(entries[5]);
    library.handle = handle;
    library.loaded = true;
    return true;
}

// Resets the whole block, so its function and interface pointers cannot be used after the library
// is unloaded. A running runtime must be shut down before this, since shutdown itself lives in the
// library.
void FreeOpenVrLibrary(OpenVrLibrary& library)
{
    if (library.handle)
        FreeNativeLibrary(library.handle);
    library = OpenVrLibrary{};
}

// Starts the runtime as a scene application and fetches the system interface. On failure system is
// null and the runtime is not left running; the library stays loaded for the caller to free.
bool InitializeOpenVrRuntime(OpenVrLibrary& library)
{
    if (!library.loaded)
        return false;
    int32_t error = kOpenVrNoError;
    library.init(&error, kOpenVrSceneApplication);
    // Remembered separately because the interface request below reuses error.
    const bool initialized = error == kOpenVrNoError;
    if (initialized)
        library.system = static_cast<IVRSystem*>(library.getInterface(kOpenVrSystemVersion, &error));
    if (error != kOpenVrNoError || !library.system)
    {
        const char* symbol = library.errorSymbol(error);
        const char* description = library.errorDescription(error);
        LogError("The OpenVR runtime could not be started: %s (%s)", symbol ? symbol : "",
                 description ? description : "");
        // Shutdown pairs with a successful init: it is needed when init worked but the system
        // interface did not come, and skipped when init itself failed.
        if (initialized)
            library.shutdown();
        library.system = nullptr;
        return false;
    }
    return true;
}

OpenVrDevice::OpenVrDevice(GannetVrDeviceTable* table) : m_Table(table)
{
    for (GannetVrNodeRecord* set : {m_CurrentPoses, m_RenderPoses, m_GamePoses})
        std::memset(set, 0, sizeof(GannetVrNodeRecord) * kOpenVrNodeRecordCount);
}

// system is null after ShutDownRuntime, so the runtime is not shut down twice. The shutdown
// pointer is tested as well because AttachRuntime sets a system without loading a library.
// Unloading comes last, as shutdown is code in that library.
OpenVrDevice::~OpenVrDevice()
{
    if (m_Library.system && m_Library.shutdown)
        m_Library.shutdown();
    FreeOpenVrLibrary(m_Library);
}

// Loads the library, starts the runtime and collects its interfaces. Repeating the call on a
// running device changes nothing. The chaperone is optional, but without a compositor the start is
// undone, because poses and frames both go through it.
bool OpenVrDevice::StartRuntime(const char* libraryPath)
{
    if (!LoadOpenVrLibrary(m_Library, libraryPath))
        return false;
    if (m_Library.system)
        return true;
    if (!InitializeOpenVrRuntime(m_Library))
        return false;
    int32_t error = kOpenVrNoError;
    m_Library.chaperone = static_cast<IVRChaperone*>(m_Library.getInterface(kOpenVrChaperoneVersion, &error));
    if (!m_Library.chaperone || error != kOpenVrNoError)
    {
        m_Library.chaperone = nullptr;
        LogLine("The OpenVR runtime offers no chaperone interface.", 0x200);
    }
    error = kOpenVrNoError;
    m_Library.compositor = static_cast<IVRCompositor*>(m_Library.getInterface(kOpenVrCompositorVersion, &error));
    if (!m_Library.compositor || error != kOpenVrNoError)
    {
        LogError("The OpenVR runtime offers no compositor: %s%s", m_Library.errorSymbol(error));
        // The interface pointers are dropped together with the runtime that owns them; a null
        // system also keeps the destructor from shutting down again.
        m_Library.compositor = nullptr;
        m_Library.chaperone = nullptr;
        m_Library.system = nullptr;
        m_Library.shutdown();
        return false;
    }
    LogLine("The OpenVR runtime is started.", 4);
    // Fetches a first set of poses, so that node queries made before the first event already find
    // the state of the headset.
    UpdatePoses();
    std::memcpy(m_CurrentPoses, m_RenderPoses, sizeof m_CurrentPoses);
    ReadHiddenAreaMeshes();
    return true;
}

// Sets the interfaces directly, without the library. The remaining library entries stay as they
// are, which is why the shutdown paths test their pointer before calling it.
void OpenVrDevice::AttachRuntime(IVRSystem* system, IVRCompositor* compositor)
{
    m_Library.system = system;
    m_Library.compositor = compositor;
}

// Copies the runtime's triangle list for both eyes into flat x, y pairs with one index per vertex.
// An eye without a mesh ends up with empty lists, which HiddenAreaMesh reports as no mesh. The
// system interface must be present.
void OpenVrDevice::ReadHiddenAreaMeshes()
{
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        const OpenVrHiddenAreaMesh mesh = m_Library.system->GetHiddenAreaMesh(eye);
        m_HiddenVertices[eye].clear();
        m_HiddenIndices[eye].clear();
        if (!mesh.vertices)
            continue;
        // Indices are 16-bit: a mesh past them keeps the triangles that fit.
        const uint32_t triangles = std::min<uint32_t>(mesh.triangleCount, 65535u / 3u);
        // Three vertices of two floats make six floats per triangle. At the limit, 21845 triangles
        // give 65535 vertices with the indices 0 to 65534, which still fit 16 bits.
        m_HiddenVertices[eye].reserve(size_t(triangles) * 6);
        for (uint32_t vertex = 0; vertex < triangles * 3; ++vertex)
        {
            m_HiddenVertices[eye].push_back(mesh.vertices[vertex].x);
            m_HiddenVertices[eye].push_back(mesh.vertices[vertex].y);
            m_HiddenIndices[eye].push_back(static_cast<uint16_t>(vertex));
        }
    }
}

// Runs after StartRuntime has succeeded, because nativePointer publishes the live system
// interface. ShutDownRuntime sets that pointer back to null.
void OpenVrDevice::FillTable()
{
    GannetVrDeviceTable* table = m_Table;
    table->mirrorMode = 1;
    table->runInBackground = 1;
    table->targetHandling = 2;
    table->gpuSynchronisation = 2;
    table->hasTrackedNodes = 1;
    table->flag151 = 1;
    table->flag152 = 1;
    table->flag153 = 1;
    table->mirrorRectGiven = 1;
    table->float160 = 0.0f;
    table->nativePointer = m_Library.system;
    table->event = &TableEvent;
    table->renderEvent = &TableRenderEvent;
    table->trackedNode = &TableTrackedNode;
    table->pollInput = &TablePollInput;
    table->info = &TableInfo;
    table->eyeTextureCreated = &TableEyeTextureCreated;
    table->eyeTextureReleased = &TableEyeTextureReleased;
    table->eyeProjection = &TableEyeProjection;
    table->hiddenAreaMesh = &TableHiddenAreaMesh;
}

// Returns an empty string when the runtime reports an error or no text. The last byte is forced to
// zero, so the buffer is terminated whatever the call wrote. The system interface must be present.
String OpenVrDevice::ReadStringProperty(int32_t property)
{
    char buffer[256] = {};
    int32_t error = kOpenVrNoError;
    const uint32_t length =
        m_Library.system->GetStringTrackedDeviceProperty(kOpenVrHeadset, property, buffer, sizeof buffer, &error);
    buffer[sizeof buffer - 1] = 0;
    if (error != kOpenVrNoError || length == 0)
        return String();
    return String(buffer);
}

// Refreshes the names, eye size, field of view and refresh rate in the table. A missing or
// disconnected headset leaves the names as they were, and a missing system gives default values
// for the rest.
void OpenVrDevice::FillInfo(GannetVrDeviceTable* table)
{
    IVRSystem* system = m_Library.system;
    if (system && system->IsTrackedDeviceConnected(kOpenVrHeadset))
    {
        m_TrackingSystemName = ReadStringProperty(kOpenVrPropTrackingSystemName);
        m_ModelNumber = ReadStringProperty(kOpenVrPropModelNumber);
        SetVrNameText(table->modelName, m_ModelNumber.c_str());
        m_RenderModelName = ReadStringProperty(kOpenVrPropRenderModelName);
        m_SerialNumber = ReadStringProperty(kOpenVrPropSerialNumber);
    }
    UpdateRenderSize(table);

    float angles[2][4];
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        float tangents[4];
        ProjectionTangents(system, eye, tangents);
        for (int side = 0; side < 4; ++side)
            angles[eye][side] = std::atan(std::fabs(tangents[side])) * kDegreesPerRadian;
    }
    // The vertical angle is twice the largest half-angle of both eyes, so that a symmetric view
    // covers the uneven ones. The horizontal angle joins the left eye's left side to the right
    // eye's right side. With all those tangents at 1 each side is 45 degrees, both angles are 90
    // and the aspect is tan(45) / tan(45) = 1.
    const float vertical = std::max(2.0f * std::max(angles[0][2], angles[0][3]), 2.0f * std::max(angles[1][2], angles[1][3]));
    const float horizontal = angles[0][0] + angles[1][1];
    table->verticalFieldOfView = vertical;
    const float verticalTangent = std::tan(vertical * 0.5f / kDegreesPerRadian);
    // The test avoids a division by zero when there are no tangents.
    table->aspect = verticalTangent != 0.0f ? std::tan(horizontal * 0.5f / kDegreesPerRadian) / verticalTangent : 1.0f;

    table->mirrorSourceRect[0] = table->mirrorSourceRect[1] = kMirrorOffset;
    table->mirrorSourceRect[2] = table->mirrorSourceRect[3] = kMirrorExtent;

    float rate = 0.0f;
    // Starts as an error, so that without a system the default rate is taken. A reported rate of
    // exactly 30 is refused as well, since the comparison is strict.
    int32_t error = 1;
    if (system)
        rate = system->GetFloatTrackedDeviceProperty(kOpenVrHeadset, kOpenVrPropDisplayFrequency, &error);
    table->refreshRate = error == kOpenVrNoError && rate > kLowestRefreshRate ? rate : kDefaultRefreshRate;
}

// Writes the size of one eye and the layouts into the table, from the runtime's recommendation
// when there is one. Called by FillInfo and again at event 7, so a change made while running is
// picked up.
void OpenVrDevice::UpdateRenderSize(GannetVrDeviceTable* table)
{
    uint32_t width = kDefaultEyeWidth;
    uint32_t height = kDefaultEyeHeight;
    if (m_Library.system)
        m_Library.system->GetRecommendedRenderTargetSize(&width, &height);
    if (m_Library.compositor && m_Library.compositor->ShouldAppRenderWithLowResources())
    {
        // Halving both sides leaves a quarter of the pixels: 1512 x 1680 becomes 756 x 840.
        width /= 2;
        height /= 2;
    }
    // Compared before the table is overwritten. Invalidating the eye textures without a real
    // change would drop them at each event 7.
    const bool changed = table->supportedEyeTextureLayouts != kEyeTextureLayouts ||
                         table->eyeWidth != int32_t(width) || table->eyeHeight != int32_t(height) ||
                         table->eyeTextureCount != 1;
    table->supportedEyeTextureLayouts = kEyeTextureLayouts;
    table->eyeWidth = int32_t(width);
    table->eyeHeight = int32_t(height);
    table->eyeTextureCount = 1;
    if (changed)
        GetVrPluginInterface()->InvalidateVrEyeTextures();
}

// Returns false and leaves the matrix untouched when the eye has no usable tangents. Otherwise
// writes 16 floats.
bool OpenVrDevice::EyeProjection(int32_t eye, float nearPlane, float farPlane, float* matrix) const
{
    float tangents[4];
    ProjectionTangents(m_Library.system, eye, tangents);
    if (std::all_of(tangents, tangents + 4, [](float value) { return std::fabs(value) <= kTangentTolerance; }))
        return false;
    Matrix4x4 projection;
    // Tangents are edge offsets at distance 1, so multiplying by the near distance gives the edges
    // on the near plane: a tangent of -1.2 with a near plane of 0.1 puts that edge at -0.12.
    projection.SetFrustum(tangents[0] * nearPlane, tangents[1] * nearPlane, tangents[2] * nearPlane,
                          tangents[3] * nearPlane, nearPlane, farPlane);
    std::memcpy(matrix, &projection[0], sizeof(float) * 16);
    return true;
}

// Turns one set of runtime poses into node records: two eyes, then two hands. The system interface
// must be present, and the caller holds the lock because PollInput and the events share this
// state. When found is given, it receives the device index of each hand seen.
void OpenVrDevice::WritePoses(const OpenVrPose* poses, GannetVrNodeRecord* records, OpenVrHand* found)
{
    IVRSystem* system = m_Library.system;
    const OpenVrPose& head = poses[kOpenVrHeadset];
    const bool tracked = head.trackingResult == kOpenVrTrackingRunningOk ||
                         head.trackingResult == kOpenVrTrackingRunningOutOfRange;
    // A disconnected headset gets the default pose. One that is connected but has lost tracking is
    // skipped, so the eye records keep their last good pose instead of jumping.
    if (!head.deviceIsConnected || tracked)
    {
        const Affine headPose = head.deviceIsConnected ? Convert(head.deviceToAbsolute) : kDefaultHeadPose;
        static const char* const kEyeNames[2] = {kVrLeftEyeNode, kVrRightEyeNode};
        // The eye's offset is applied first, within the head's space, and the head pose then
        // carries it into tracking space.
        for (int32_t eye = 0; eye < 2; ++eye)
            WriteRecord(records[eye], kEyeNames[eye], Multiply(headPose, Convert(system->GetEyeToHeadTransform(eye))));
    }
    bool written[2] = {false, false};
    // Starts at 1 because index 0 is the headset.
    for (uint32_t device = 1; device < kOpenVrTrackedDeviceCount; ++device)
    {
        if (system->GetTrackedDeviceClass(device) != kOpenVrClassController)
            continue;
        const int32_t role = system->GetControllerRoleForTrackedDeviceIndex(device);
        if (role != kOpenVrRoleLeftHand && role != kOpenVrRoleRightHand)
            continue;
        const int32_t hand = role == kOpenVrRoleLeftHand ? 0 : 1;
        // The first controller with a given role wins; a second one with the same role is ignored.
        if (written[hand])
            continue;
        written[hand] = true;
        GannetVrNodeRecord& record = records[kOpenVrLeftHandRecord + hand];
        const char* name = hand == 0 ? kVrLeftHandNode : kVrRightHandNode;
        if (poses[device].poseIsValid)
            WriteRecord(record, name, Convert(poses[device].deviceToAbsolute));
        else
            WriteIdentityRecord(record, name);
        if (found)
            found[hand].device = int32_t(device);
    }
    // A hand that is no longer seen leaves its record, so that its node goes.
    for (int32_t hand = 0; hand < 2; ++hand)
        if (!written[hand])
            std::memset(&records[kOpenVrLeftHandRecord + hand], 0, sizeof(GannetVrNodeRecord));
}

// Sorts the controller's axes by their reported type; -1 marks a slot it lacks. Types in the order
// track pad, trigger, trigger give stick 0, first trigger 1 and second trigger 2. With more than
// one stick-like axis the last one is kept.
void OpenVrDevice::ReadAxisTypes(OpenVrHand& hand)
{
    hand.stickAxis = hand.firstTrigger = hand.secondTrigger = -1;
    if (hand.device < 0)
        return;
    for (int32_t axis = 0; axis < kOpenVrAxisCount; ++axis)
    {
        int32_t error = kOpenVrNoError;
        const int32_t type =
            m_Library.system->GetInt32TrackedDeviceProperty(uint32_t(hand.device), kOpenVrPropAxis0Type + axis, &error);
        if (type == kOpenVrAxisTrackPad || type == kOpenVrAxisJoystick)
            hand.stickAxis = axis;
        else if (type == kOpenVrAxisTrigger)
        {
            if (hand.firstTrigger < 0)
                hand.firstTrigger = axis;
            else
                hand.secondTrigger = axis;
        }
    }
}

// Waits for the compositor, so it sets the pace of the thread that calls it. Fetches the poses for
// the frame about to be rendered and those predicted for the next game frame, and stores them
// without touching m_CurrentPoses. Does nothing once the runtime is shut down.
void OpenVrDevice::UpdatePoses()
{
    IVRCompositor* compositor = m_Library.compositor;
    if (!compositor || !m_Library.system)
        return;
    // The compositor writes every pose it is handed room for.
    OpenVrPose renderPoses[kOpenVrTrackedDeviceCount];
    OpenVrPose gamePoses[kOpenVrTrackedDeviceCount];
    compositor->WaitGetPoses(renderPoses, kOpenVrTrackedDeviceCount, gamePoses, kOpenVrTrackedDeviceCount);

    // All bits set mark the frame counts as unknown; they stay so when the compositor has no
    // timing to give.
    m_Table->value168 = ~uint64_t{0};
    m_Table->value176 = ~uint64_t{0};
    OpenVrFrameTiming timing;
    std::memset(&timing, 0, sizeof timing);
    // The runtime reads the size to learn which layout of the structure the caller uses, so it
    // must be set before the call.
    timing.size = sizeof timing;
    if (compositor->GetFrameTiming(&timing, 0))
    {
        m_Table->float160 = timing.totalRenderGpuMs;
        m_Table->value168 = timing.mispresentedCount;
        m_Table->value176 = timing.presentCount;
    }

    OpenVrHand found[2];
    {
        // The wait above happens outside the lock; holding it there would stall PollInput and the
        // pose events for up to a frame.
        ScopedLock lock(m_Lock);
        WritePoses(renderPoses, m_RenderPoses, found);
        WritePoses(gamePoses, m_GamePoses, nullptr);
    }
    for (int32_t hand = 0; hand < 2; ++hand)
    {
        // Axis types are read again when a hand changes device, not each frame. A hand that
        // vanished counts as a change too, and its slots are reset.
        if (found[hand].device == m_Hands[hand].device)
            continue;
        // The property queries run on the local copy, so the lock is held just for the assignment.
        ReadAxisTypes(found[hand]);
        ScopedLock lock(m_Lock);
        m_Hands[hand] = found[hand];
    }
}

// Returns false for an index outside the node range or a null output, and then writes nothing.
bool OpenVrDevice::GetTrackedNode(int32_t index, GannetVrNodeRecord* out) const
{
    if (index < 0 || index >= kOpenVrTrackedNodeCount || !out)
        return false;
    *out = m_CurrentPoses[index];
    return true;
}

// Fills one record per controller present, packed from the front: with the right hand alone, its
// data lands in records[0]. Hands that do not fit into count are skipped, and records past the
// filled ones are left alone.
void OpenVrDevice::PollInput(GannetVrControllerRecord* records, int32_t count)
{
    OpenVrHand hands[2];
    {
        // Works on a copy of the hands, so that the runtime calls below do not hold up
        // UpdatePoses.
        ScopedLock lock(m_Lock);
        hands[0] = m_Hands[0];
        hands[1] = m_Hands[1];
    }
    struct Layout
    {
        const char* name;
        int stickX, stickY, firstTrigger, secondTrigger;
        int menu, padPressed, padTouched, triggerTouched;
        float sign;
    };
    // The slot numbers each hand fills in its record; the hands use different slots, so their
    // values do not collide when merged. sign is the hand's direction on the shared axis 2.
    static const Layout kLayouts[2] = {
        {kOpenVrLeftControllerName, 0, 1, 8, 10, 2, 8, 16, 14, -1.0f},
        {kOpenVrRightControllerName, 3, 4, 9, 11, 0, 9, 17, 15, 1.0f},
    };
    GannetVrControllerRecord* filled[2] = {nullptr, nullptr};
    int32_t next = 0;
    float sum = 0.0f;
    for (int32_t hand = 0; hand < 2; ++hand)
    {
        const OpenVrHand& slots = hands[hand];
        if (slots.device < 0 || next >= count)
            continue;
        const Layout& layout = kLayouts[hand];
        GannetVrControllerRecord& record = records[next];
        filled[next++] = &record;
        ClearControllerRecord(record, layout.name);
        OpenVrControllerState state;
        // Zeroed first, so that without a system the buttons read as released and the axes as 0.
        std::memset(&state, 0, sizeof state);
        if (m_Library.system)
            m_Library.system->GetControllerState(uint32_t(slots.device), &state, sizeof state);
        if (slots.stickAxis >= 0)
        {
            record.axes[layout.stickX] = state.axes[slots.stickAxis].x;
            // The vertical direction is reversed: pushing the stick to +1 is reported as -1.
            record.axes[layout.stickY] = -state.axes[slots.stickAxis].y;
        }
        if (slots.firstTrigger >= 0)
            record.axes[layout.firstTrigger] = state.axes[slots.firstTrigger].x;
        // A controller without a second trigger axis uses its grip button instead, as 1 when
        // pressed and 0 when not.
        record.axes[layout.secondTrigger] = slots.secondTrigger >= 0 ? state.axes[slots.secondTrigger].x
                                            : Bit(state.buttonsPressed, kOpenVrButtonGrip) ? 1.0f
                                                                                           : 0.0f;
        record.buttons[layout.menu] = Bit(state.buttonsPressed, kOpenVrButtonApplicationMenu);
        record.buttons[layout.padPressed] = Bit(state.buttonsPressed, kOpenVrButtonTouchPad);
        record.buttons[layout.padTouched] = Bit(state.buttonsTouched, kOpenVrButtonTouchPad);
        record.buttons[layout.triggerTouched] = Bit(state.buttonsTouched, kOpenVrButtonTrigger);
        // The left hand counts negative and the right positive: with the left at 0.25 and the
        // right at 1.0 the sum is 0.75.
        sum += layout.sign * state.axes[1].x;
    }
    // Written after the loop because the sum needs both hands; each filled record gets the same
    // value.
    for (GannetVrControllerRecord* record : filled)
        if (record)
            record->axes[2] = sum;
}

// Remembers the handle for Submit and, for the left eye, works out whether the texture holds both
// eyes. The test is whether its aspect exceeds one and a half times an eye's aspect. For an eye of
// 1512 x 1680, a texture of 3024 x 1680 passes and one of 1512 x 1680 does not. The products are
// 64 bits wide, so large sizes do not overflow.
void OpenVrDevice::EyeTextureCreated(int32_t eye, int32_t width, int32_t height, void* nativeTexture)
{
    m_NativeTextures[eye & 1] = nativeTexture;
    // Both eyes side by side: the texture is twice as wide as an eye's shape.
    if (eye == 0)
        m_SideBySide = int64_t(width) * m_Table->eyeHeight * 2 > int64_t(height) * m_Table->eyeWidth * 3;
}

// Clears the handle so that Submit no longer passes on a texture that was released.
void OpenVrDevice::EyeTextureReleased(int32_t eye)
{
    m_NativeTextures[eye & 1] = nullptr;
}

// Passes both eye images to the compositor, telling it which graphics API made them. Does nothing
// after the runtime is shut down.
void OpenVrDevice::Submit()
{
    IVRCompositor* compositor = m_Library.compositor;
    if (!compositor)
        return;
    const GraphicsDevice* device = GetGraphicsDevice();
    const int32_t type = device ? device->GetDeviceType() : kDeviceTypeNull;
    const bool openGL = type == kDeviceTypeOpenGL2 || type == kDeviceTypeOpenGLES || type == kDeviceTypeOpenGLCore;
    // A texture that holds both eyes was reported once, for the left eye.
    const bool shared = m_NativeTextures[1] == nullptr;
    const bool sideBySide = shared && m_SideBySide;
    // The part of the texture that was rendered to, set by render event 7. Side by side with a
    // scale of 0.8, the left eye spans u from 0 to 0.4 and the right eye from 0.4 to 0.8, with v
    // from 0.8 to 0.
    const float s = m_ViewportScale;
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        OpenVrTexture texture{shared ? m_NativeTextures[0] : m_NativeTextures[eye],
                              openGL ? kOpenVrTextureOpenGL : kOpenVrTextureDirectX, kOpenVrColorSpaceAuto};
        // The image is taken upside down: v runs from s to 0.
        const OpenVrTextureBounds bounds = sideBySide
                                               ? OpenVrTextureBounds{float(eye) * s * 0.5f, s, float(eye + 1) * s * 0.5f, 0.0f}
                                               : OpenVrTextureBounds{0.0f, s, s, 0.0f};
        compositor->Submit(eye, &texture, &bounds, 0);
    }
}

// Stops the runtime but keeps the library loaded and the device alive. Later calls find null
// interfaces and return early or fall back to defaults; the destructor then just unloads the
// library.
void OpenVrDevice::ShutDownRuntime()
{
    m_Table->nativePointer = nullptr;
    // Read before the pointers are cleared, since it decides whether there is a runtime to shut
    // down.
    const bool running = m_Library.system != nullptr;
    m_Library.system = nullptr;
    m_Library.chaperone = nullptr;
    m_Library.compositor = nullptr;
    if (running && m_Library.shutdown)
        m_Library.shutdown();
    FreeAdapterRecord();
    LogLine("The OpenVR runtime is shut down.", 4);
}

void OpenVrDevice::OnEvent(int32_t event, int32_t value)
{
    (void)value;
    switch (event)
    {
    // Publishes the poses of the frame being rendered. The lock keeps UpdatePoses from changing
    // the set halfway through the copy.
    case 2:
    {
        ScopedLock lock(m_Lock);
        std::memcpy(m_CurrentPoses, m_RenderPoses, sizeof m_CurrentPoses);
        break;
    }
    // Publishes the predicted game poses and checks whether the recommended eye size has changed.
    case 7:
    {
        {
            ScopedLock lock(m_Lock);
            std::memcpy(m_CurrentPoses, m_GamePoses, sizeof m_CurrentPoses);
        }
        UpdateRenderSize(m_Table);
        break;
    }
    // Recentring applies to the seated tracking space alone; in another space the event has no
    // effect.
    case 13:
        if (m_Library.compositor && m_Library.system &&
            m_Library.compositor->GetTrackingSpace() == kOpenVrTrackingSeated)
            m_Library.system->ResetSeatedZeroPose();
        break;
    // Deletes the object this method runs on. The lock must not be held here and no member may be
    // touched afterwards, hence the return instead of a break.
    case 14:
        FreeAdapterRecord();
        DeleteTagged(s_Device, kVrMemoryCategory);
        s_Device = nullptr; // this object is gone from here on
        return;
    default:
        break;
    }
}

void OpenVrDevice::OnRenderEvent(int32_t event, int32_t value)
{
    switch (event)
    {
    case 2:
        if (m_Table->supportedEyeTextureLayouts & (GANNET_VR_LAYOUT_SEPARATE | GANNET_VR_LAYOUT_SIDE_BY_SIDE))
            Submit();
        break;
    case 3:
        UpdatePoses();
        break;
    case 7:
        // The event's integer carries the bits of a float, not a rounded number: 0x3F000000 means
        // 0.5.
        m_ViewportScale = std::bit_cast<float>(value);
        break;
    case 9:
        ShutDownRuntime();
        break;
    default:
        break;
    }
}

void OpenVrDevice::HiddenAreaMesh(int32_t eye, const float** vertices, int32_t* vertexCount,
                                  const uint16_t** indices) const
{
    // The outputs are left untouched when the eye has no mesh, so the caller sets them to null
    // first, as TableHiddenAreaMesh does. The pointers refer to this device's own lists and end
    // with it.
    const int32_t index = eye & 1;
    if (m_HiddenIndices[index].empty())
        return;
    *vertices = m_HiddenVertices[index].data();
    *vertexCount = int32_t(m_HiddenIndices[index].size());
    *indices = m_HiddenIndices[index].data();
}

bool OpenVrDevice::IsPresent() const
{
    // The loaded test comes first because isPresent is filled in by loading the library.
    return m_Library.loaded && m_Library.isPresent();
}

OpenVrDevice* GetOpenVrDevice()
{
    return s_Device;
}

// Returns 1 when the headset is running and the table is filled, otherwise 0 with no device left
// behind. The Direct3D 11 check comes first, so a wrong graphics device costs no start of the
// runtime.
int32_t InitializeOpenVrDevice(GannetVrDeviceTable* table)
{
    ID3D11Device* d3d = GetD3D11Device();
    if (!d3d)
    {
        LogLine("The OpenVR headset needs the Direct3D 11 graphics device.", 1);
        return 0;
    }
    // There is one device per program, so an earlier one is destroyed, and its runtime stopped,
    // before the new one starts.
    if (s_Device)
        DeleteTagged(s_Device, kVrMemoryCategory);
    s_Device = NewTagged<OpenVrDevice>(kVrMemoryCategory, table);
    const String path = OpenVrLibraryPath();
    if (!s_Device->StartRuntime(path.c_str()))
    {
        FreeAdapterRecord();
        DeleteTagged(s_Device, kVrMemoryCategory);
        s_Device = nullptr;
        return 0;
    }
    s_Device->FillTable();
    IDXGIDevice* dxgi = nullptr;
    // Raising the GPU priority is optional: if the DXGI interface is not available, the headset
    // still starts. The reference gained by QueryInterface is released again.
    if (Succeeded(d3d->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgi))) && dxgi)
    {
        dxgi->SetGPUThreadPriority(kGpuThreadPriority);
        dxgi->Release();
    }
    return 1;
}

// Answers 0 while no device exists; it does not load the library just to ask.
int32_t IsOpenVrPresent()
{
    return s_Device && s_Device->IsPresent();
}

// Returns the identifier of the adapter the headset is attached to, low part first, or null. It
// starts a runtime of its own for the question and stops it again, so it needs no device. The
// pointer refers to static storage and must not be freed.
const void* GetOpenVrPreferredAdapter()
{
    if (s_AdapterComputed)
        return s_AdapterFound ? s_Adapter : nullptr;
    // Set before the attempt, so that a failure on the way is remembered as well.
    s_AdapterComputed = true;
    OpenVrLibrary runtime;
    const String path = OpenVrLibraryPath();
    if (!LoadOpenVrLibrary(runtime, path.c_str()))
        return nullptr;
    if (InitializeOpenVrRuntime(runtime))
    {
        // Stays negative when the runtime names no adapter, and the search is then skipped.
        int32_t index = -1;
        runtime.system->GetDXGIOutputInfo(&index);
        if (index >= 0)
        {
            if (IDXGIAdapter* adapter = FindAdapterByIndex(index))
            {
                DXGI_ADAPTER_DESC description{};
                if (Succeeded(adapter->GetDesc(&description)))
                {
                    s_Adapter[0] = description.adapterLuid.lowPart;
                    s_Adapter[1] = uint32_t(description.adapterLuid.highPart);
                    s_AdapterFound = true;
                }
                adapter->Release();
            }
        }
        // The runtime is stopped before FreeOpenVrLibrary unloads the code that does the stopping.
        runtime.system = nullptr;
        runtime.shutdown();
    }
    FreeOpenVrLibrary(runtime);
    return s_AdapterFound ? s_Adapter : nullptr;
}
