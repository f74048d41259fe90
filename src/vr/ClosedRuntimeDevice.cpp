/*
 * Drives a headset through a runtime library that is loaded on demand. LoadClosedRuntime checks
 * the publisher signature, loads the file and looks up its entry points; ClosedRuntimeBridge calls
 * them and converts their data to the engine's conventions. The device table can hold only plain
 * functions, so the Table functions forward to the one bridge in s_Bridge.
 * InitializeClosedRuntimeDevice creates that bridge, and event 14 or a failed initialisation
 * destroys it together with the library.
 */
#include "vr/ClosedRuntimeDevice.h"

#include "core/log/LogMessage.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/PluginGraphicsInterfaces.h"
#include "gfx/plugins/NativePlugins.h"
#include "platform/trust/TrustVerification.h"
#include "platform/windows/NativeLibrary.h"
#include "vr/VrDeviceRegistry.h"
#include "vr/VrNames.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

// Positions in the table of loaded entry points, which is filled in the order of
// kClosedRuntimeEntryNames. A value must match the place of its name there, or a call would go to
// another function with the wrong signature.
enum Entry : int32_t
{
    kIsPresent = 0,
    kIsInitialized = 1,
    kInitialize = 2,
    kShutdown = 3,
    kNativePointer = 6,
    kPreferredAdapter = 7,
    kAudioOutputId = 8,
    kAudioInputId = 9,
    kRenderStart = 10,
    kRenderStop = 11,
    kEyeTextureCreated = 12,
    kEyeTextureReleased = 13,
    kEyeRenderSize = 14,
    kEyeTextureCount = 15,
    kTextureOrientation = 17,
    kSetEyeTextureScale = 21,
    kSetViewportScale = 23,
    kHiddenAreaMesh = 24,
    kEyeViewport = 27,
    kFrameEvent = 28,
    kRenderEvent8 = 29,
    kRenderEvent1 = 30,
    kRenderEvent2 = 31,
    kRecenter = 41,
    kStatus = 42,
    kNodeTracked = 43,
    kNodeValid = 44,
    kNodePose = 45,
    kFieldOfView = 48,
    kModelName = 49,
    kPauseState = 52,
    kQuitRequested = 53,
    kRestartRequested = 55,
    kControllerState = 56,
    kLayer = 58,
};

using BoolQuery = int32_t (*)();
using InitializeEntry = int32_t (*)(int32_t api, ClosedRuntimeLogCallback log);
using VoidEntry = void (*)();
using PointerOfFlag = void* (*)(int32_t flag);
using PointerQuery = const void* (*)();
using RecordEntry = void (*)(const void* record);
using RecordQuery = int32_t (*)(const void* record);
using EyeTextureCreatedEntry = int32_t (*)(int32_t entry, int32_t eye, int32_t width, int32_t height, int32_t format,
                                           int32_t antiAliasing, int32_t isArray, int32_t api, void** nativeTexture);
using EyeTextureReleasedEntry = int32_t (*)(int32_t entry, int32_t eye);
using EyeSizeEntry = uint64_t (*)(int32_t eye);
using IntOfInt = int32_t (*)(int32_t value);
using IntOfFloat = int32_t (*)(float value);
using VoidOfInt = void (*)(int32_t value);
using HiddenAreaEntry = void (*)(int32_t eye, const float** vertices, int32_t* vertexCount, const uint16_t** indices);
using EyeViewportEntry = int32_t (*)(int32_t eye, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
using NodePoseEntry = void (*)(ClosedRuntimePose* pose, int32_t node);
using FieldOfViewEntry = void (*)(float* values, int32_t eye);
using TextQuery = const char* (*)();
using ControllerStateEntry = void (*)(ClosedRuntimeControllerState* state, int32_t types);
using LayerEntry = int32_t (*)(int32_t layerId, void* texture, const float* values);

constexpr float kMinimumEyeTextureScale = 0.1f;
constexpr float kMaximumEyeTextureScale = 2.0f;
// 180 divided by pi.
constexpr float kDegreesPerRadian = 57.29577951308232f;

// Null until a device is initialised and again after shutdown, so users have to test it.
std::unique_ptr<ClosedRuntimeBridge> s_Bridge;

void LogError(const char* format, const char* a, const char* b = "")
{
    // Messages longer than 511 characters are cut. Formats with a single placeholder simply leave
    // b unused.
    char text[512];
    std::snprintf(text, sizeof text, format, a, b);
    LogMessage(text, 0, __FILE__, __LINE__, 1);
}

bool Bit(uint32_t mask, int bit)
{
    return (mask >> bit) & 1u;
}

void ClearRecord(GannetVrControllerRecord& record, const char* name)
{
    SetVrNameText(record.name, name);
    // Slots that PollInput does not write afterwards stay at 255, which sets them apart from a
    // released button or a resting axis at 0.
    std::fill(std::begin(record.axes), std::end(record.axes), 255.0f);
    std::fill(std::begin(record.buttons), std::end(record.buttons), uint8_t{255});
}

// Row 0 of the table holds the button slots in the record, row 1 the bit to read for each. With
// slots {2, 3, 8, 7} and bits {8, 9, 10, 20}, a set bit 8 turns on button 2. Rows are padded to
// five, so count must stop before the padding.
void SetButtons(GannetVrControllerRecord& record, uint32_t mask, const int (&buttons)[2][5], int count)
{
    for (int index = 0; index < count; ++index)
        record.buttons[buttons[0][index]] = Bit(mask, buttons[1][index]) ? 1 : 0;
}

// Table functions: the device table holds plain C functions, the bridge is one per program.
void TableEvent(int32_t event, int32_t value)
{
    // The bridge is looked up on each call, because the table may outlive it: after event 14 these
    // functions find null and do nothing or return 0.
    if (ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge())
        bridge->OnEvent(event, value);
}
void TableRenderEvent(int32_t event, int32_t value)
{
    if (ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge())
        bridge->OnRenderEvent(event, value);
}
void TableInfo(GannetVrDeviceTable* table)
{
    if (ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge())
        bridge->FillInfo(table);
}
int32_t TableEyeTextureCreated(int32_t entry, int32_t eye, int32_t width, int32_t height, int32_t format,
                               int32_t antiAliasing, int32_t isArray, void** nativeTexture)
{
    ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge();
    return bridge && bridge->EyeTextureCreated(entry, eye, width, height, format, antiAliasing, isArray, nativeTexture);
}
int32_t TableEyeTextureReleased(int32_t entry, int32_t eye)
{
    ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge();
    return bridge && bridge->EyeTextureReleased(entry, eye);
}
int32_t TableTrackedNode(int32_t index, GannetVrNodeRecord* out)
{
    ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge();
    return bridge && bridge->GetTrackedNode(index, out);
}
// The outputs are cleared first, so without a bridge the caller sees an empty mesh and not its own
// old values.
void TableHiddenAreaMesh(int32_t eye, const float** vertices, int32_t* vertexCount, const uint16_t** indices)
{
    *vertices = nullptr;
    *vertexCount = 0;
    *indices = nullptr;
    if (ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge())
        bridge->HiddenAreaMesh(eye, vertices, vertexCount, indices);
}
int32_t TablePauseRequest()
{
    ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge();
    return bridge && bridge->PauseRequested();
}
int32_t TableWantsQuit()
{
    ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge();
    return bridge && bridge->QuitRequested();
}
int32_t TableRestartRequest()
{
    ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge();
    return bridge && bridge->RestartRequested();
}
void TableShowLayer(void* layer)
{
    ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge();
    if (bridge && layer)
        bridge->ShowLayer(*static_cast<const ClosedRuntimeLayer*>(layer));
}
void TableHideLayers()
{
    if (ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge())
        bridge->HideLayers();
}
void TablePollInput(GannetVrControllerRecord* records, uint8_t* anyController, int32_t count)
{
    (void)anyController;
    if (ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge())
        bridge->PollInput(records, count);
}

} // namespace

bool VerifyRuntimeSignature(const char* path)
{
    static_assert(sizeof kClosedRuntimePublishers / sizeof kClosedRuntimePublishers[0] > 0);
    // The number of publishers is worked out from the array, so the list can grow without a change
    // here.
    return VerifyPublisherSignature(path, kClosedRuntimePublishers,
                                    static_cast<int32_t>(sizeof kClosedRuntimePublishers / sizeof kClosedRuntimePublishers[0]));
}

bool LoadClosedRuntime(ClosedRuntimeEntries& block, const char* libraryPath)
{
    // A set library pointer means an earlier call succeeded, and the entries are kept.
    if (block.library)
        return true;
    // The signature is tested before loading, because loading a library already runs its start-up
    // code.
    if (!VerifyRuntimeSignature(libraryPath))
    {
        LogError("The VR runtime library \"%s\" has no valid publisher signature; it is not loaded.",
                 libraryPath ? libraryPath : "");
        return false;
    }
    String error;
    void* library = LoadNativeLibrary(libraryPath, error);
    if (!library)
    {
        LogError("The VR runtime library \"%s\" could not be loaded: %s", libraryPath, error.c_str());
        return false;
    }
    bool complete = true;
    for (int32_t index = 0; index < kClosedRuntimeEntryCount; ++index)
    {
        block.entries[index] = GetNativeLibraryExport(library, kClosedRuntimeEntryNames[index]);
        // Names from kClosedRuntimeRequiredEntryCount onward are optional and may stay null, so
        // their callers must test them, as is done for kLayer. The loop goes on after a missing
        // name so that the log lists all of them.
        if (!block.entries[index] && index < kClosedRuntimeRequiredEntryCount)
        {
            LogError("The VR runtime library lacks the entry point %s.%s", kClosedRuntimeEntryNames[index]);
            complete = false;
        }
    }
    if (!complete)
    {
        // An incomplete runtime is never called: let it go, so that a later
        // attempt tests and loads the file afresh.
        FreeNativeLibrary(library);
        // Clears the pointers already found, which would otherwise point into the unloaded
        // library.
        block = ClosedRuntimeEntries{};
        return false;
    }
    // Set last, so a non-null library also says that the required entries are there.
    block.library = library;
    return true;
}

// Translates the engine's device type to the runtime's number for a graphics API. 0 means the
// runtime has none for it and makes Initialize fail.
int32_t ClosedRuntimeGraphicsApi(int32_t deviceType)
{
    switch (deviceType)
    {
    case kDeviceTypeDirect3D9:
        return 3;
    case kDeviceTypeDirect3D11:
        return 5;
    case kDeviceTypeDirect3D12:
        return 6;
    case kDeviceTypeOpenGL2:
    case kDeviceTypeOpenGLES:
        return 2;
    case kDeviceTypeOpenGLCore:
        return 1;
    default:
        return 0;
    }
}

void ClosedRuntimeLog(int32_t level, const char* text)
{
    // Levels 0 and 1 go to the normal output, the others to the error output. Each line is flushed
    // so that it is not lost in a buffer if the process ends abruptly.
    std::FILE* stream = level == 0 || level == 1 ? stdout : stderr;
    std::fputs(text ? text : "", stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

ClosedRuntimeBridge::~ClosedRuntimeBridge()
{
    // Entry points are dead after this, so nothing may call the runtime once the bridge is gone.
    if (m_Entries.library)
        FreeNativeLibrary(m_Entries.library);
}

bool ClosedRuntimeBridge::LoadRuntime(const char* libraryPath)
{
    if (m_Loaded)
        return true;
    m_Loaded = LoadClosedRuntime(m_Entries, libraryPath);
    return m_Loaded;
}

bool ClosedRuntimeBridge::SendScales()
{
    // Both results are stored before they are combined, so the viewport scale is sent even when
    // the eye texture scale is refused.
    const bool eye = Entry<IntOfFloat>(kSetEyeTextureScale)(m_EyeTextureScale) == 1;
    const bool viewport = Entry<IntOfFloat>(kSetViewportScale)(m_ViewportScale) == 1;
    return eye && viewport;
}

void ClosedRuntimeBridge::FrameEvent()
{
    Entry<RecordEntry>(kFrameEvent)(nullptr);
}

// Loads and starts the runtime, then fills the device table. The table is written only after the
// runtime has accepted the API, both scales and the texture orientation; a failure before that
// leaves it untouched, and the caller drops the bridge.
bool ClosedRuntimeBridge::Initialize(int32_t renderer, const char* libraryPath)
{
    m_Renderer = renderer;
    const int32_t api = ClosedRuntimeGraphicsApi(renderer);
    m_OpenGLES = api == 2;
    if (!LoadRuntime(libraryPath))
        return false;
    // Called for its effect alone, ahead of kInitialize; the answer is ignored.
    if (m_OpenGLES)
        Entry<BoolQuery>(kIsPresent)();
    if (api == 0)
    {
        // LogError takes only texts, so the number is formatted first.
        char type[16];
        std::snprintf(type, sizeof type, "%d", static_cast<int>(renderer));
        LogError("The VR runtime cannot drive graphics device type %s.%s", type);
        return false;
    }
    if (Entry<InitializeEntry>(kInitialize)(api, &ClosedRuntimeLog) != 1)
        return false;
    m_EyeTextureScale = std::clamp(m_EyeTextureScale, kMinimumEyeTextureScale, kMaximumEyeTextureScale);
    m_ViewportScale = std::min(m_ViewportScale, 1.0f);
    // Stops at the first refusal. The orientation argument is 1 for each API except number 1,
    // OpenGL core, which gets 0.
    if (Entry<IntOfFloat>(kSetEyeTextureScale)(m_EyeTextureScale) != 1 ||
        Entry<IntOfFloat>(kSetViewportScale)(m_ViewportScale) != 1 ||
        Entry<IntOfInt>(kTextureOrientation)(api != 1) != 1)
        return false;

    GannetVrDeviceTable* table = m_Table;
    table->runInBackground = 1;
    table->targetHandling = 2;
    table->gpuSynchronisation = 1;
    table->hasTrackedNodes = 1;
    table->flag151 = 1;
    table->flag152 = 1;
    table->flag153 = 1;
    table->mirrorMode = m_OpenGLES ? 0 : 1;
    table->nativePointer = Entry<PointerOfFlag>(kNativePointer)(1);
    table->event = &TableEvent;
    table->renderEvent = &TableRenderEvent;
    table->info = &TableInfo;
    table->eyeTextureCreated = &TableEyeTextureCreated;
    table->eyeTextureReleased = &TableEyeTextureReleased;
    table->trackedNode = &TableTrackedNode;
    table->hiddenAreaMesh = &TableHiddenAreaMesh;
    table->pauseRequest = &TablePauseRequest;
    table->wantsQuit = &TableWantsQuit;
    // Without the runtime's layer entry the splash draws its own quad.
    const bool layers = Entry<LayerEntry>(kLayer) != nullptr;
    table->showLayer = layers ? &TableShowLayer : nullptr;
    table->hideLayers = layers ? &TableHideLayers : nullptr;
    table->pollInput = &TablePollInput;
    table->restartRequest = &TableRestartRequest;

    FrameEvent();
    ReadFieldOfView(table);
    return true;
}

// Reads eye 0's field of view and derives the aspect ratio. The angles are in radians, values[2]
// across and values[3] upright; the first two are not used.
void ClosedRuntimeBridge::ReadFieldOfView(GannetVrDeviceTable* table)
{
    float values[4] = {};
    Entry<FieldOfViewEntry>(kFieldOfView)(values, 0);
    table->verticalFieldOfView = values[3] * kDegreesPerRadian;
    const float vertical = std::tan(values[3] * 0.5f);
    // The ratio is taken from the tangents of the half angles, not the angles themselves. For 90
    // degrees across and 60 upright it is 1 / 0.577, about 1.73. A zero upright angle would divide
    // by zero, so it gives 1.
    table->aspect = vertical != 0.0f ? std::tan(values[2] * 0.5f) / vertical : 1.0f;
}

// Handles the events the engine sends through the table. The meaning of value depends on the
// event: for 3 and 11 its bits are a float, and for the others it is not read.
void ClosedRuntimeBridge::OnEvent(int32_t event, int32_t value)
{
    switch (event)
    {
    case 0:
        // Finishes the change begun by event 11 by sending both stored scales before the frame
        // event.
        if (m_ScalesPending)
        {
            SendScales();
            m_ScalesPending = false;
        }
        FrameEvent();
        if (m_OpenGLES)
            ReadFieldOfView(m_Table);
        break;
    case 2:
    case 4:
        FrameEvent();
        break;
    case 3:
        // The integer carries the bits of a float and must not be converted as a number:
        // 0x3F000000 is 0.5, and 0x40000000 is 2.0, which is capped at 1.
        m_ViewportScale = std::min(std::bit_cast<float>(value), 1.0f);
        SendScales();
        break;
    case 11:
        m_EyeTextureScale =
            std::clamp(std::bit_cast<float>(value), kMinimumEyeTextureScale, kMaximumEyeTextureScale);
        // The viewport is set to full size while the eye texture scale changes, and the stored
        // viewport scale is sent again at the next event 0. With a viewport of 0.8 and a new eye
        // scale of 1.5, the runtime gets 1.0 and 1.5 now, then 1.5 and 0.8.
        Entry<IntOfFloat>(kSetViewportScale)(1.0f);
        Entry<IntOfFloat>(kSetEyeTextureScale)(m_EyeTextureScale);
        m_ScalesPending = true;
        break;
    case 13:
        Entry<VoidOfInt>(kRecenter)(0);
        break;
    case 14:
        // Shutdown has to come first, since freeing the bridge unloads the library that holds this
        // entry. No member may be touched afterwards, hence the return.
        Entry<VoidEntry>(kShutdown)();
        FreeClosedRuntimeBridge(); // this object is gone from here on
        return;
    default:
        break;
    }
}

void ClosedRuntimeBridge::OnRenderEvent(int32_t event, int32_t value)
{
    switch (event)
    {
    case 1:
        Entry<RecordEntry>(kRenderEvent1)(nullptr);
        break;
    case 2:
        Entry<RecordEntry>(kRenderEvent2)(nullptr);
        break;
    case 4:
        Entry<VoidEntry>(kRenderStart)();
        break;
    case 5:
        Entry<RecordEntry>(kRenderStop)(nullptr);
        break;
    case 6:
        // Event 6 is a switch: 0 starts rendering, anything else stops it. The record passed is
        // the address of the parameter, valid only during the call.
        if (value)
            Entry<RecordEntry>(kRenderStop)(&value);
        else
            Entry<VoidEntry>(kRenderStart)();
        break;
    case 8:
        Entry<RecordEntry>(kRenderEvent8)(nullptr);
        break;
    default:
        break;
    }
}

void ClosedRuntimeBridge::FillInfo(GannetVrDeviceTable* table)
{
    SetVrNameText(table->modelName, Entry<TextQuery>(kModelName)());
    ReadFieldOfView(table);
    // Both sizes come packed in one number, width in the low 32 bits and height in the high 32.
    // 0x0000060000000500 is 1280 wide and 1536 high.
    const uint64_t size = Entry<EyeSizeEntry>(kEyeRenderSize)(0);
    const int32_t width = static_cast<int32_t>(size & 0xFFFFFFFFu);
    const int32_t height = static_cast<int32_t>(size >> 32);
    table->eyeWidth = width;
    table->eyeHeight = height;
    table->supportedEyeTextureLayouts = GANNET_VR_LAYOUT_SEPARATE;
    table->eyeTextureCount = Entry<BoolQuery>(kEyeTextureCount)();
    int32_t x = 0, y = 0, w = 0, h = 0;
    // The viewport is used only if it is not empty and lies inside the eye texture. Otherwise the
    // mirror rect is left alone and not marked as given.
    if (width > 0 && height > 0 && Entry<EyeViewportEntry>(kEyeViewport)(0, &x, &y, &w, &h) && x >= 0 && y >= 0 &&
        w > 0 && h > 0 && x + w <= width && y + h <= height)
    {
        table->mirrorSourceRect[0] = static_cast<float>(x) / width;
        // Turns the rect upside down, from an offset at one edge to an offset at the opposite one.
        // With height 1000, y 100 and h 700 the result is (1000 - 100 - 700) / 1000 = 0.2.
        table->mirrorSourceRect[1] = static_cast<float>(height - y - h) / height;
        table->mirrorSourceRect[2] = static_cast<float>(w) / width;
        table->mirrorSourceRect[3] = static_cast<float>(h) / height;
        table->mirrorRectGiven = 1;
    }
}

// Fills one record with a node's name and pose. True means only that the index exists: an
// untracked node still returns true, with a zero position or an identity rotation in place of the
// missing part.
bool ClosedRuntimeBridge::GetTrackedNode(int32_t index, GannetVrNodeRecord* out)
{
    static const char* const kNames[] = {"LeftEye", "RightEye", "LeftHand", "RightHand", kClosedRuntimeTrackedObjectName};
    if (index < 0 || index > 4 || !out)
        return false;
    const bool eye = index < 2;
    // The runtime's numbering leaves out 2 here: indices 0 and 1 stay as they are, while 2, 3 and
    // 4 become 3, 4 and 5.
    const int32_t node = eye ? index : index + 1;
    // The eyes count as tracked and valid without asking the runtime.
    const bool tracked = eye || Entry<IntOfInt>(kNodeTracked)(node);
    const bool valid = eye || Entry<IntOfInt>(kNodeValid)(node);
    ClosedRuntimePose pose{{0, 0, 0}, {0, 0, 0, 1}};
    Entry<NodePoseEntry>(kNodePose)(&pose, node);
    SetVrNameText(out->name, kNames[index]);
    if (valid)
    {
        out->position[0] = pose.position[0];
        out->position[1] = pose.position[1];
        // The engine's z axis points the other way, so z changes sign. The rotation has to follow
        // the same mirroring, which for a quaternion means negating x and y and keeping z and w.
        out->position[2] = -pose.position[2];
    }
    else
        out->position[0] = out->position[1] = out->position[2] = 0.0f;
    if (tracked)
    {
        out->rotation[0] = -pose.rotation[0];
        out->rotation[1] = -pose.rotation[1];
        out->rotation[2] = pose.rotation[2];
        out->rotation[3] = pose.rotation[3];
    }
    else
    {
        out->rotation[0] = out->rotation[1] = out->rotation[2] = 0.0f;
        out->rotation[3] = 1.0f;
    }
    return true;
}

// Writes one record for each connected controller, packed from the front: with only the right hand
// connected, it lands in records[0]. Records beyond the last one used are not touched, and a
// controller that finds no room is skipped.
void ClosedRuntimeBridge::PollInput(GannetVrControllerRecord* records, int32_t count)
{
    ClosedRuntimeControllerState remote{};
    ClosedRuntimeControllerState touch{};
    Entry<ControllerStateEntry>(kControllerState)(&remote, kClosedRuntimeControllerRemote);
    Entry<ControllerStateEntry>(kControllerState)(&touch, kClosedRuntimeControllerTouch);

    int32_t next = 0;
    auto take = [&](const char* name) -> GannetVrControllerRecord* {
        if (next >= count)
            return nullptr;
        GannetVrControllerRecord& record = records[next++];
        ClearRecord(record, name);
        return &record;
    };
    auto direction = [](uint32_t mask, int plus, int minus) {
        // If both directions are pressed, the plus side wins.
        return Bit(mask, plus) ? 1.0f : Bit(mask, minus) ? -1.0f : 0.0f;
    };

    if (Bit(remote.connected, 2))
    {
        if (GannetVrControllerRecord* record = take(kClosedRuntimeRemoteName))
        {
            record->buttons[0] = Bit(remote.buttons, 20);
            record->buttons[1] = Bit(remote.buttons, 21);
            record->axes[5] = direction(remote.buttons, 19, 18);
            record->axes[6] = direction(remote.buttons, 16, 17);
        }
    }
    GannetVrControllerRecord* left = nullptr;
    GannetVrControllerRecord* right = nullptr;
    // left stays null both when the controller is absent and when the records are full, and the
    // last step of this method depends on that.
    if (Bit(touch.connected, 0) && (left = take(kClosedRuntimeLeftTouchName)))
    {
        static const int kButtons[2][5] = {{2, 3, 8, 7, 0}, {8, 9, 10, 20, 0}};
        static const int kTouches[2][5] = {{12, 13, 14, 16, 18}, {8, 9, 12, 10, 11}};
        SetButtons(*left, touch.buttons, kButtons, 4);
        SetButtons(*left, touch.touches, kTouches, 5);
        left->axes[12] = Bit(touch.nearTouches, 0) ? 1.0f : 0.0f;
        left->axes[14] = Bit(touch.nearTouches, 1) ? 1.0f : 0.0f;
        left->axes[0] = touch.thumbstick[0][0];
        // The stick's vertical axis has the opposite sign in the engine.
        left->axes[1] = -touch.thumbstick[0][1];
        left->axes[8] = touch.indexTrigger[0];
        // Axis 2 is shared by both index triggers, left counting down and right counting up, in
        // addition to each trigger's own axis.
        left->axes[2] = -touch.indexTrigger[0];
        left->axes[10] = touch.handTrigger[0];
    }
    if (Bit(touch.connected, 1) && (right = take(kClosedRuntimeRightTouchName)))
    {
        static const int kButtons[2][5] = {{0, 1, 9, 0, 0}, {0, 1, 2, 0, 0}};
        static const int kTouches[2][5] = {{10, 11, 15, 17, 19}, {0, 1, 4, 2, 3}};
        SetButtons(*right, touch.buttons, kButtons, 3);
        SetButtons(*right, touch.touches, kTouches, 5);
        right->axes[13] = Bit(touch.nearTouches, 2) ? 1.0f : 0.0f;
        right->axes[15] = Bit(touch.nearTouches, 3) ? 1.0f : 0.0f;
        right->axes[3] = touch.thumbstick[1][0];
        right->axes[4] = -touch.thumbstick[1][1];
        right->axes[9] = touch.indexTrigger[1];
        right->axes[2] = touch.indexTrigger[1];
        right->axes[11] = touch.handTrigger[1];
    }
    // Runs after both hands are filled, so that both report the same combined value. Left at 0.25
    // and right at 1.0 give -0.25 + 1.0 = 0.75.
    if (left && right)
        left->axes[2] = right->axes[2] = left->axes[2] + right->axes[2];
}

bool ClosedRuntimeBridge::ShowLayer(const ClosedRuntimeLayer& layer)
{
    LayerEntry setLayer = Entry<LayerEntry>(kLayer);
    if (!setLayer)
        return false;
    // Layout of the values: position in 0 to 2, rotation in 3 to 6, size in 7 and 8, the rest
    // zero. Position and rotation are mirrored in z just as in GetTrackedNode, only in the other
    // direction.
    float values[kClosedRuntimeLayerValueCount] = {};
    values[0] = layer.position[0];
    values[1] = layer.position[1];
    values[2] = -layer.position[2];
    values[3] = -layer.rotation[0];
    values[4] = -layer.rotation[1];
    values[5] = layer.rotation[2];
    values[6] = layer.rotation[3];
    values[7] = layer.size[0];
    values[8] = layer.size[1];
    return setLayer(kClosedRuntimeShowLayerId, layer.texture, values) != 0;
}

void ClosedRuntimeBridge::HideLayers()
{
    LayerEntry setLayer = Entry<LayerEntry>(kLayer);
    if (!setLayer)
        return;
    float values[kClosedRuntimeLayerValueCount] = {};
    values[6] = 1.0f; // the zero pose: no offset, no rotation
    setLayer(kClosedRuntimeHideLayersId, nullptr, values);
}

bool ClosedRuntimeBridge::IsPresent()
{
    // On this API the runtime is not asked and presence is assumed.
    if (m_OpenGLES)
        return true;
    // Once the runtime is initialised, its status entry is asked instead of the plain presence
    // test.
    if (Entry<BoolQuery>(kIsInitialized)() == 1)
        return Entry<IntOfInt>(kStatus)(kClosedRuntimeStatusPresent) == 1;
    return Entry<BoolQuery>(kIsPresent)() == 1;
}

bool ClosedRuntimeBridge::PauseRequested()
{
    // The sense is reversed: any answer other than 1 is a request to pause, whereas the quit and
    // restart queries below take any non-zero answer as yes.
    return Entry<RecordQuery>(kPauseState)(m_SessionRecord) != 1;
}

bool ClosedRuntimeBridge::QuitRequested()
{
    return Entry<RecordQuery>(kQuitRequested)(m_SessionRecord) != 0;
}

bool ClosedRuntimeBridge::RestartRequested()
{
    return Entry<RecordQuery>(kRestartRequested)(m_SessionRecord) != 0;
}

const void* ClosedRuntimeBridge::AudioId(bool input)
{
    // The pointer is handed on as the runtime returned it, without a copy.
    return Entry<PointerQuery>(input ? kAudioInputId : kAudioOutputId)();
}

bool ClosedRuntimeBridge::EyeTextureCreated(int32_t entry, int32_t eye, int32_t width, int32_t height, int32_t format,
                                            int32_t antiAliasing, int32_t isArray, void** nativeTexture)
{
    return Entry<EyeTextureCreatedEntry>(kEyeTextureCreated)(entry, eye, width, height, format, antiAliasing, isArray,
                                                             ClosedRuntimeGraphicsApi(m_Renderer), nativeTexture) != 0;
}

bool ClosedRuntimeBridge::EyeTextureReleased(int32_t entry, int32_t eye)
{
    return Entry<EyeTextureReleasedEntry>(kEyeTextureReleased)(entry, eye) != 0;
}

void ClosedRuntimeBridge::HiddenAreaMesh(int32_t eye, const float** vertices, int32_t* vertexCount,
                                         const uint16_t** indices)
{
    Entry<HiddenAreaEntry>(kHiddenAreaMesh)(eye, vertices, vertexCount, indices);
}

ClosedRuntimeBridge* GetClosedRuntimeBridge()
{
    return s_Bridge.get();
}

void FreeClosedRuntimeBridge()
{
    s_Bridge.reset();
}

namespace
{

String ClosedRuntimeLibraryPath()
{
    return ResolvePluginPath(String(kClosedRuntimeLibraryName));
}

} // namespace

int32_t InitializeClosedRuntimeDevice(GannetVrDeviceTable* table)
{
    PluginGraphicsInterface* graphics = GetPluginGraphicsInterface();
    // Without a graphics interface the null device type is used, which has no runtime API, so the
    // initialisation below fails.
    const int32_t renderer = graphics && graphics->GetRenderer ? graphics->GetRenderer() : kDeviceTypeNull;
    if (!s_Bridge)
        s_Bridge = std::make_unique<ClosedRuntimeBridge>(table);
    // A bridge left from an earlier initialisation is used again with the new table, and its
    // library is not loaded a second time.
    s_Bridge->SetTable(table);
    const String path = ClosedRuntimeLibraryPath();
    if (!s_Bridge->Initialize(renderer, path.c_str()))
    {
        // Dropping the bridge also unloads the library, so the next attempt starts from nothing.
        s_Bridge.reset();
        return 0;
    }
    return 1;
}

int32_t IsClosedRuntimePresent()
{
    return s_Bridge && s_Bridge->IsPresent();
}

// Finds the preferred graphics adapter without needing a bridge, by loading the runtime just for
// this question and releasing it again. Returns null if the load fails, no headset is present or
// the runtime names no adapter.
const void* GetClosedRuntimePreferredAdapter()
{
    // Static, so that the returned pointer stays valid after the library is released; the next
    // successful call overwrites it.
    static uint32_t s_Adapter[2];
    ClosedRuntimeEntries block{};
    const String path = ClosedRuntimeLibraryPath();
    const bool loaded = LoadClosedRuntime(block, path.c_str());
    const void* answer = nullptr;
    if (loaded && reinterpret_cast<BoolQuery>(block.entries[kIsPresent])())
    {
        // The record lives in the library, which is released below.
        if (const void* adapter = reinterpret_cast<PointerQuery>(block.entries[kPreferredAdapter])())
        {
            std::memcpy(s_Adapter, adapter, sizeof s_Adapter);
            answer = s_Adapter;
        }
    }
    FreeNativeLibrary(block.library);
    return answer;
}

const void* GetClosedRuntimeAudioOutputId()
{
    return s_Bridge ? s_Bridge->AudioId(false) : nullptr;
}

const void* GetClosedRuntimeAudioInputId()
{
    return s_Bridge ? s_Bridge->AudioId(true) : nullptr;
}
