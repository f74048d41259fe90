/*
 * Runs a headset through a table of callbacks that its descriptor fills, and fits that device into
 * the engine's frame. Initialize fills the table and hooks the frame steps; Start and Stop then
 * open and close the running state that the frame steps test first. A frame goes from pose update
 * to begin of rendering, the eyes, submit and end, with one frame index carried by the events.
 * Main events call the table directly, while render events go through the graphics device and are
 * meant for OnRenderEvent. Eye textures are rebuilt at the start of rendering, when scale changes
 * have marked them dirty.
 */
#include "vr/VrDevice.h"

#include "app/SharedOperations.h"
#include "app/ShellServices.h"
#include "app/FrameHooks.h"
#include "app/quality/QualityLevels.h"
#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/threads/Thread.h"
#include "gfx/camera/Camera.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/TargetClearing.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/view/CameraManager.h"
#include "input/InputManager.h"
#include "object/Entity.h"
#include "scene/effects/ShaderSettings.h"
#include "scene/transform/Transform.h"
#include "vr/TrackedNodes.h"
#include "vr/VrEyeTextures.h"
#include "vr/VrSplashScreen.h"
#include "vr/VrSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr int32_t kApplicationRunning = 0;
constexpr int32_t kApplicationPaused = 1;
constexpr int32_t kStereoPathSinglePass = 1;
constexpr int32_t kStereoPathInstanced = 2;
// Hook numbers count from one, while the hook array counts from zero, so each use subtracts one:
// hook 26 lives in element 25.
constexpr int kFrameUpdateHook = 26;
constexpr int kFixedStepHook = 39;
constexpr int kEndFrameHook = 88;
// The stereo mode that draws both eyes into the two slices of one target.
constexpr int32_t kStereoModeSlicesForMesh = 2;

// Events carry a single int32_t, so a scale travels as its bit pattern and not as a rounded
// number: 1.0f arrives as 0x3F800000. The memcpy avoids the undefined behaviour of reading a float
// through an integer pointer.
int32_t FloatBits(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Without settings this gives 0, which matches neither path constant, so CreateEyeTextures falls
// back to separate eye textures.
int32_t StereoRenderingPath()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    return settings ? settings->stereoMode : 0;
}

// The frame hooks the device takes over; what was there before is kept and
// called first, so the device adds its step without removing another's.
FrameHook s_PreviousEndFrameHook = nullptr;

// The hook tables hold plain function pointers, so each step looks the device up again on every
// call and does nothing when there is none.
void FrameUpdateStep()
{
    if (VrDevice* device = GetVrDevice())
        device->FrameUpdate();
}

void FixedStepStep()
{
    if (VrDevice* device = GetVrDevice())
        device->FixedStep();
}

void BeginFrameRenderingStep()
{
    if (VrDevice* device = GetVrDevice())
        device->BeginFrameRendering();
}

void SubmitStep()
{
    if (VrDevice* device = GetVrDevice())
        device->Submit();
}

// The earlier hook runs even when no VR device is found, so chaining does not depend on the
// headset.
void EndFrameStep()
{
    if (s_PreviousEndFrameHook)
        s_PreviousEndFrameHook();
    if (VrDevice* device = GetVrDevice())
        device->EndFrame();
}

// A null function and a function that returns null look the same to callers: no identifier.
const uint8_t* IdentifierOf(GannetVrIdentifierFunction function)
{
    return function ? static_cast<const uint8_t*>(function()) : nullptr;
}

bool IdentifierDiffers(const uint8_t* applied, const uint8_t* current)
{
    // A missing identifier compares as sixteen zero bytes, which is also what ApplyAudioDevices
    // stores for it. A device that names no endpoint therefore does not look changed on each
    // frame.
    static const uint8_t kZero[16] = {};
    return std::memcmp(applied, current ? current : kZero, 16) != 0;
}

} // namespace

// The cast gives null both when there is no VR module and when the module is of another class, so
// callers need just one test.
VrDevice* GetVrDevice()
{
    return dynamic_cast<VrDevice*>(GetVrModule());
}

// Takes a reference on the descriptor that the destructor gives back. The zeroed table matters
// before Initialize too: callbacks are tested for null before they are called.
VrDevice::VrDevice(const VrDeviceDescriptor* descriptor) : m_Descriptor(descriptor)
{
    std::memset(&m_Table, 0, sizeof m_Table);
    VrDeviceRegistry::Retain(m_Descriptor);
    // Read before Initialize replaces it with kVrDisplayValue; Shutdown puts this value back.
    if (DisplayManager* display = GetDisplayManager())
        m_SavedDisplayValue = display->GetOrientation();
}

// Frees memory and the descriptor reference. The hooks, the splash screen, the display value and
// the audio output are undone by Shutdown, which has to run before this.
VrDevice::~VrDevice()
{
    ReleaseEyeTextures();
    DeleteTagged(m_TrackedNodes, kVrMemoryCategory);
    VrDeviceRegistry::Release(m_Descriptor);
}

// Fills the callback table, then hooks the device into the frame. A false return comes before any
// hook, audio or display change, so there is nothing to undo. It does not start the device: Start
// does that separately.
bool VrDevice::Initialize(bool enabled)
{
    std::memset(&m_Table, 0, sizeof m_Table);
    if (!m_Descriptor || !m_Descriptor->initialize || !m_Descriptor->initialize(&m_Table))
        return false;
    m_Initialized = true;
    m_Enabled = enabled ? 1 : 0;
    // The nodes keep the address of m_Table, not a copy, so they see later changes that the device
    // makes to it. The allocation may give null, which is why users of m_TrackedNodes test it.
    if (m_Table.hasTrackedNodes && !m_TrackedNodes)
        m_TrackedNodes = NewTaggedWithFlags<TrackedNodes>(kVrMemoryCategory, kAllocateNullOnFailure, &m_Table);
    FrameHookTable& hooks = GetFrameHookTable();
    hooks.frameHooks[kFixedStepHook - 1] = &FixedStepStep;
    hooks.frameHooks[kFrameUpdateHook - 1] = &FrameUpdateStep;
    // When Initialize runs again without a Shutdown, the slot already holds EndFrameStep. Saving
    // that as the previous hook would make the step call itself without end.
    if (hooks.frameHooks[kEndFrameHook - 1] != &EndFrameStep)
        s_PreviousEndFrameHook = hooks.frameHooks[kEndFrameHook - 1];
    hooks.frameHooks[kEndFrameHook - 1] = &EndFrameStep;
    hooks.subHooks.lateFrame = &BeginFrameRenderingStep;
    hooks.subHooks.afterDeferred = &SubmitStep;
    m_FrameStepsInstalled = true;
    ApplyAudioDevices();
    if (DisplayManager* display = GetDisplayManager(); display && display->GetOrientation() != kVrDisplayValue)
        display->SetOrientation(kVrDisplayValue);
    return true;
}

// Undoes Initialize in reverse spirit: hooks come off first so that no frame step enters a device
// being taken apart, then the session stops, then the device is told to shut down. A second call
// finds both flags cleared and returns early.
void VrDevice::Shutdown()
{
    DestroySplash();
    if (m_FrameStepsInstalled)
    {
        FrameHookTable& hooks = GetFrameHookTable();
        // A slot is emptied only while it still holds this device's step, so a hook that other
        // code installed later stays in place.
        if (hooks.frameHooks[kFixedStepHook - 1] == &FixedStepStep)
            hooks.frameHooks[kFixedStepHook - 1] = nullptr;
        if (hooks.frameHooks[kFrameUpdateHook - 1] == &FrameUpdateStep)
            hooks.frameHooks[kFrameUpdateHook - 1] = nullptr;
        if (hooks.frameHooks[kEndFrameHook - 1] == &EndFrameStep)
            hooks.frameHooks[kEndFrameHook - 1] = s_PreviousEndFrameHook;
        s_PreviousEndFrameHook = nullptr;
        if (hooks.subHooks.lateFrame == &BeginFrameRenderingStep)
            hooks.subHooks.lateFrame = nullptr;
        if (hooks.subHooks.afterDeferred == &SubmitStep)
            hooks.subHooks.afterDeferred = nullptr;
        m_FrameStepsInstalled = false;
    }
    if (!m_Initialized)
        return;
    // Must come before the shutdown events, so that the device sees its stop first. It also resets
    // the tracked nodes, which are deleted further down.
    Stop();
    if (RenderTexturePool* pool = GetRenderTexturePool())
        pool->Purge(0);
    if (HasGraphicsDevice())
    {
        if (m_Table.renderEvent)
            SendRenderEvent(kVrRenderShutdown, 0);
        ReapplyRenderTarget();
        // A render thread still holds this device's last events: they must
        // reach it before it goes.
        if (GraphicsDevice* device = GetGraphicsDevice())
            device->FinishAndWait();
    }
    DeleteTagged(m_TrackedNodes, kVrMemoryCategory);
    m_TrackedNodes = nullptr;
    ReleaseEyeTextures();
    // Sent after the render thread has been drained and the eye textures are gone, so the device
    // no longer has render work pending when it closes.
    SendMainEvent(kVrMainShutdown, 0);
    if (DisplayManager* display = GetDisplayManager())
        display->SetOrientation(m_SavedDisplayValue);
    if (AudioModuleInterface* audio = GetAudioModule())
        audio->SelectOutputDriver(nullptr);
    m_Initialized = false;
}

// Opens a session. The nodes, scales, frame index and presence are reset even when the device is
// disabled or absent; in that case it returns before any event is sent or texture is made.
void VrDevice::Start()
{
    if (m_TrackedNodes)
        m_TrackedNodes->Reset();
    m_Present = IsDescriptorPresent() ? 1 : 0;
    m_ShowDeviceView = 1;
    // While m_Running is 0 this just stores the scale: no event goes out and no rebuild is marked,
    // because CreateEyeTextures below reads the stored value.
    SetRenderScale(1.0f);
    if (!m_BetweenFrames)
        LogMessage("The VR viewport scale cannot change while an eye is rendered.", 0, __FILE__, __LINE__, 1);
    else if (std::fabs(m_ViewportScale - 1.0f) > kVrScaleTolerance)
        m_ViewportScale = 1.0f;
    m_FrameIndex = 0;
    if (!m_Enabled || !m_Present)
        return;
    // Depends on an earlier GetPreferredAdapter call having found no adapter; this line does not
    // search again.
    if (m_Descriptor->preferredAdapter && m_NoAdapterFound)
        LogMessage("The VR device's graphics adapter was not found; the default adapter is used.", 0, __FILE__,
                   __LINE__, 0x200);
    SendRenderEvent(kVrRenderStart, 0);
    ReapplyRenderTarget();
    if (m_Table.info)
    {
        // Has to precede the intermediates flag below, since the callback receives the whole table
        // and may rewrite that field.
        CallInfo();
        if (StereoRenderingPath() == kStereoPathInstanced && GetGraphicsCaps().supportsStereoMode2)
            m_Table.renderThroughIntermediates = 1;
    }
    SendMainEvent(kVrMainStart, 0);
    const bool created = CreateEyeTextures();
    // Set before the failure check on purpose: Stop sends its stop events only when m_Running is
    // set, and the device has already been told to start.
    m_Running = 1;
    if (!created)
        Stop();
}

// Closes a session, and can be called when none is open: the nodes are reset and textures
// released, but the stop events are sent only if the device was running and a graphics device
// exists.
void VrDevice::Stop()
{
    if (m_TrackedNodes)
        m_TrackedNodes->Reset();
    ReleaseEyeTextures();
    if (HasGraphicsDevice() && m_Running)
    {
        SendRenderEvent(kVrRenderStop, 0);
        ReapplyRenderTarget();
        SendMainEvent(kVrMainStop, 0);
        m_Running = 0;
    }
    // Clears what UpdateUserPresence may have left behind when it gave the textures up. With the
    // flag still 0, BeginFrameRendering would not rebuild dirty textures in the next session.
    m_EyeTexturesActive = 1;
}

// An unchanged value returns early, so a running device is not started a second time and its frame
// index is kept.
void VrDevice::SetEnabled(bool enabled)
{
    if ((m_Enabled != 0) == enabled)
        return;
    m_Enabled = enabled ? 1 : 0;
    if (enabled)
        Start();
    else
        Stop();
}

// A miss is remembered in m_NoAdapterFound, which Start turns into a warning.
const uint32_t* VrDevice::GetPreferredAdapter()
{
    const void* record = m_Descriptor && m_Descriptor->preferredAdapter ? m_Descriptor->preferredAdapter() : nullptr;
    if (!record)
    {
        m_NoAdapterFound = 1;
        return nullptr;
    }
    return static_cast<const uint32_t*>(record);
}

// The record is two 32-bit words, low part first, the layout of a Windows LUID with its signed
// high part. On false the two outputs are left as they were.
bool VrDevice::GetAdapterLuid(uint32_t& lowPart, int32_t& highPart)
{
    const uint32_t* luid = GetPreferredAdapter();
    if (!luid)
        return false;
    lowPart = luid[0];
    highPart = int32_t(luid[1]);
    return true;
}

bool VrDevice::DisablesBackBufferAntiAliasing() const
{
    return m_Running && m_Descriptor->noBackBufferAntiAliasing;
}

bool VrDevice::HasPauseRequest() const
{
    return m_Running && m_Table.pauseRequest != nullptr;
}

void VrDevice::OnQuit()
{
    if (m_Running)
        Stop();
}

// Event first, then poses, then controllers, so the device can refresh its own state before it is
// read.
void VrDevice::FrameUpdate()
{
    if (!m_Running)
        return;
    SendMainEvent(kVrMainFrameUpdate, m_FrameIndex);
    ApplyPosesToTrackedCameras();
    if (m_TrackedNodes)
        PollControllers();
    // Endpoints can change while the device runs, so the identifiers are compared with those last
    // applied, and the audio module is bothered only when one differs.
    if ((m_Descriptor->audioOutputId || m_Descriptor->audioInputId) &&
        (IdentifierDiffers(m_AudioOutputId, IdentifierOf(m_Descriptor->audioOutputId)) ||
         IdentifierDiffers(m_AudioInputId, IdentifierOf(m_Descriptor->audioInputId))))
        ApplyAudioDevices();
}

namespace
{

// The quality level's samples, unless the tier draws deferred (which cannot
// resolve multisampled targets).
int32_t EyeTextureAntiAliasing()
{
    const QualityLevels* levels = GetQualityLevels();
    // No quality levels count as one sample; a level with 0 samples is also raised to 1 at the
    // end, while 4 stays 4.
    const int32_t samples = levels && !levels->GetLevels().empty() ? levels->GetCurrentLevel().backBufferSamples : 1;
    if (const ShaderSettings* settings = GetShaderSettings())
    {
        // The tier is clamped to 0 to 2, so an out-of-range tier reads the nearest entry.
        const int32_t path = settings->GetTierDefaults(std::clamp(GetGraphicsCaps().graphicsTier, 0, 2)).defaultRenderPath;
        if (path == 2 || path == 3)
            return 1;
    }
    return std::max(samples, 1);
}

} // namespace

bool CameraFollowsVrDevice(const Camera& camera)
{
    // The byte that lets the headset drive the camera's view (its field of
    // view too); a camera that draws no eye is not moved either.
    return camera.GetFieldOfViewFromVr() && camera.stereoEyeMask != 0;
}

// Called twice in a frame, from FrameUpdate and again from BeginFrameRendering, so that drawing
// uses poses read as late as possible. The nodes are refreshed even when the world is not running;
// the cameras then keep their place.
void VrDevice::ApplyPosesToTrackedCameras()
{
    if (!m_TrackedNodes)
        return;
    m_TrackedNodes->Update();
    if (!IsWorldRunningThisFrame())
        return;
    const CameraManager& manager = GetCameraManager();
    const TypeInfo* cameraType = Camera::GetClassTypeInfo();
    for (const DynamicArray<int32_t>* list : {&manager.GetScreenCameras(), &manager.GetTargetCameras()})
        for (size_t i = 0; i < list->size(); ++i)
        {
            // The lists hold loaded cameras: their class index says what they
            // are without a cast through the camera view's hierarchy.
            const int32_t id = (*list)[i];
            SceneObject* object = ResolveObjectId(id);
            Camera* camera = object && object->IsDerivedFrom(cameraType)
                                 ? static_cast<Camera*>(object)
                                 : dynamic_cast<Camera*>(CameraManager::ResolveCamera(id));
            if (camera)
                ApplyPosesToCamera(*camera);
        }
}

// Moves the camera's transform, not the camera itself. A camera without an entity, or whose
// transform is of another class, ends with a null pointer and is left alone.
void VrDevice::ApplyPosesToCamera(Camera& camera)
{
    if (!m_TrackedNodes || !CameraFollowsVrDevice(camera))
        return;
    Entity* entity = camera.GetEntity();
    TransformBase* base = entity ? entity->GetTransform() : nullptr;
    Transform* transform = base && base->IsDerivedFrom(Transform::GetClassTypeInfo()) ? static_cast<Transform*>(base)
                                                                                     : dynamic_cast<Transform*>(base);
    if (transform)
        m_TrackedNodes->ApplyToCamera(transform);
}

void VrDevice::PollControllers()
{
    InputManager* input = GetInputManager();
    if (m_TrackedNodes && input)
        m_TrackedNodes->PollControllers(*input);
}

void VrDevice::FixedStep()
{
    if (m_Running)
        SendMainEvent(kVrMainFixedStep, 0);
}

// Prepares a frame in a fixed order: restore targets, rebuild textures, select this frame's entry,
// then read poses. Selecting before the rebuild would leave the choice on a set that has just been
// deleted.
void VrDevice::BeginFrameRendering()
{
    if (!m_Running)
        return;
    // SetShowDeviceView only leaves a mark; the clear waits until here, when the device is running
    // and a frame is about to be drawn.
    if (m_ClearPending)
    {
        ClearWindow();
        m_ClearPending = 0;
    }
    SendRenderEvent(kVrRenderBeginFrame, m_FrameIndex);
    // Second half of target handling 2: EndFrame saved the surfaces bound at that moment, and they
    // are bound again after the begin-frame event. The saved pointers are dropped at once, so they
    // serve a single frame.
    if (m_Table.targetHandling == 2 && m_HasSavedTarget)
    {
        if (GraphicsDevice* device = GetGraphicsDevice())
            device->SetRenderTargets(m_SavedColor, m_SavedDepth);
        m_HasSavedTarget = false;
        m_SavedColor = m_SavedDepth = nullptr;
    }
    SendMainEvent(kVrMainBeginFrameRendering, m_FrameIndex);
    if (m_EyeTexturesDirty && m_EyeTexturesActive)
    {
        ReleaseEyeTextures();
        // Without textures the session cannot go on. Stop also deletes a set that was allocated
        // but not filled, so the selection below is skipped.
        if (!CreateEyeTextures())
            Stop();
    }
    // Cleared even when the textures are inactive. Nothing is lost, because UpdateUserPresence
    // later creates them with the scale stored by then.
    m_EyeTexturesDirty = 0;
    if (m_EyeTextures)
        m_EyeTextures->SelectForFrame(m_FrameIndex);
    ApplyPosesToTrackedCameras();
    SendMainEvent(kVrMainBeginFrameRenderingDone, 0);
}

// Hands the finished eyes over. The copy comes before the submit event so that the event finds
// complete images.
void VrDevice::Submit()
{
    if (!m_Running)
        return;
    if (m_EyeTextures)
        m_EyeTextures->CopyToDevice(m_ViewportScale);
    SendRenderEvent(kVrRenderSubmit, m_FrameIndex);
    // Handling 1 binds the engine's targets again right after the submit; handling 2 waits until
    // the next frame begins.
    if (m_Table.targetHandling == 1)
        ReapplyRenderTarget();
    SendMainEvent(kVrMainSubmit, m_FrameIndex);
    // Unlocks SetViewportScale and makes the next BeginEyeRendering announce a new frame.
    m_BetweenFrames = 1;
}

// Closes the frame on both event routes, then saves the bound surfaces if the device uses target
// handling 2.
void VrDevice::EndFrame()
{
    if (!m_Running)
        return;
    SendRenderEvent(kVrRenderEndFrame, m_FrameIndex);
    SendMainEvent(kVrMainEndFrame, m_FrameIndex);
    if (m_Table.targetHandling == 2)
        if (GraphicsDevice* device = GetGraphicsDevice())
        {
            device->GetActiveColorSurface(m_SavedColor, 0);
            device->GetActiveDepthSurface(m_SavedDepth);
            m_HasSavedTarget = true;
        }
    // Raised last, so that the end events carry the same number as this frame's begin and submit
    // events.
    ++m_FrameIndex;
}

// On resume the graphics device is recovered before the device hears of it. A failed recovery is
// logged and the event still goes out.
void VrDevice::OnPauseChanged(bool paused)
{
    if (!m_Running)
        return;
    if (!paused)
    {
        GraphicsDevice* device = GetGraphicsDevice();
        if (device && !device->RecoverLostDevice())
            LogMessage("The graphics device could not be recovered after the pause.", 0, __FILE__, __LINE__, 0x200);
    }
    SendRenderEvent(kVrRenderPauseChanged, paused ? 1 : 0);
}

void VrDevice::BeginStereoRender(bool flag)
{
    // BeginEye sets this flag again for a non-zero mode, and EndStereoRender uses it up. A value
    // left from an earlier camera would cause a needless copy and end-of-eye event.
    m_RenderedSinglePass = 0;
    if (m_Running)
        SendMainEvent(kVrMainBeginStereoRender, flag ? 1 : 0);
}

void VrDevice::BeginEyeRendering(int32_t eye)
{
    if (!m_Running)
        return;
    // Runs for the first eye after a submit, not for the second. Scale and frame number go out on
    // both routes so that the main and render sides work with the same values, and the viewport
    // scale is locked from here until Submit.
    if (m_BetweenFrames)
    {
        SendMainEvent(kVrMainFirstEyeViewportScale, FloatBits(m_ViewportScale));
        SendMainEvent(kVrMainFirstEyeFrame, m_FrameIndex);
        SendRenderEvent(kVrRenderFirstEyeViewportScale, FloatBits(m_ViewportScale));
        SendRenderEvent(kVrRenderFirstEyeFrame, m_FrameIndex);
        m_BetweenFrames = 0;
    }
    m_CurrentEye = eye;
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->SetStereoActiveEye(eye);
}

void VrDevice::EndEyeRendering(int32_t value)
{
    if (!m_Running)
        return;
    // With -1 no eye is current, so DrawHiddenAreaMesh returns without drawing until the next eye
    // begins.
    m_CurrentEye = -1;
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->SetStereoActiveEye(0);
    SendRenderEvent(kVrRenderEndEye, value);
}

// Forwards a render event to the device's table. The device may issue its own graphics commands
// there, so the call sits between the begin and end of external commands. Any wait or flush comes
// before the call. Synchronisation 1 waits at submit and flushes at end of frame; 2 only flushes
// at end of frame.
void VrDevice::OnRenderEvent(GraphicsDevice* device, int32_t event, int32_t value)
{
    if (device)
        device->BeginExternalCommands();
    // Only a submit or an end of frame with GPU synchronisation asks for the
    // device's type: the other events are on every frame's path.
    const bool synchronises =
        m_Table.gpuSynchronisation != 0 && (event == kVrRenderSubmit || event == kVrRenderEndFrame) && device;
    // The null type stands for no synchronisation and fails the Direct3D test below, so the event
    // is passed on without a wait.
    const int32_t type = synchronises ? device->GetDeviceType() : kDeviceTypeNull;
    if (type == kDeviceTypeDirect3D11 || type == kDeviceTypeDirect3D12)
    {
        // The device waits for the frame's GPU work before it takes the eyes,
        // and flushes before the end of the frame.
        if (event == kVrRenderSubmit && m_Table.gpuSynchronisation == 1)
            device->FinishAndWait();
        if (event == kVrRenderEndFrame && (m_Table.gpuSynchronisation == 1 || m_Table.gpuSynchronisation == 2))
            device->FlushCommands();
    }
    if (m_Table.renderEvent)
        m_Table.renderEvent(event, value);
    if (device)
        device->EndExternalCommands();
}

bool VrDevice::RunsInBackground() const
{
    return m_Running && m_Table.runInBackground;
}

// Refuses one case: going back to running while the device itself caused the pause and still asks
// for it. Changes to paused always pass, as do pauses that came from elsewhere.
bool VrDevice::AllowPauseChange(int32_t state) const
{
    const bool refuses = m_Running && RunsInBackground() && m_PausedByDevice && state == kApplicationRunning &&
                         !IsSplashShowing() && m_Table.pauseRequest && m_Table.pauseRequest();
    return !refuses;
}

bool VrDevice::WantsQuit() const
{
    return m_Running && m_Table.wantsQuit && m_Table.wantsQuit();
}

bool VrDevice::ShowLayer(void* layer)
{
    if (!m_Running || !m_Table.showLayer)
        return false;
    m_Table.showLayer(layer);
    return true;
}

void VrDevice::HideLayers()
{
    if (m_Running && m_Table.hideLayers)
        m_Table.hideLayers();
}

// Reacts to the device's pause request in one of two ways. An application that runs in the
// background keeps running and gives up its eye textures for the time being; otherwise the
// application is paused. A splash screen on show suppresses the request.
void VrDevice::UpdateUserPresence()
{
    if (!RunsInBackground())
        return;
    const bool request = !IsSplashShowing() && m_Table.pauseRequest && m_Table.pauseRequest();
    const ApplicationStateControl& state = GetApplicationStateControl();
    // A missing callback counts as not running in the background, which leads to the pausing
    // branch.
    const bool runInBackground = state.runInBackground && state.runInBackground();
    if (runInBackground && !m_Table.pauseInsteadOfReleasing)
    {
        // m_EyeTexturesActive remembers which side of the change was handled last, so release and
        // creation happen once per change and not on each call.
        if (request && m_EyeTexturesActive)
        {
            ClearWindow();
            ReleaseEyeTextures();
            m_EyeTexturesActive = 0;
        }
        else if (!request && !m_EyeTexturesActive)
        {
            CreateEyeTextures();
            m_EyeTexturesActive = 1;
        }
        return;
    }
    if (request && !m_PausedByDevice)
    {
        m_PausedByDevice = 1;
        if (state.setApplicationState)
            state.setApplicationState(kApplicationPaused, true);
    }
    // The call that pauses also reaches this wait. It slows the loop while the request lasts,
    // through the device's own wait if it has one and a short sleep if not.
    if (m_PausedByDevice && request)
    {
        if (m_Table.idleWait)
            m_Table.idleWait();
        else
            SleepSeconds(kVrIdleSleepSeconds);
    }
    else if (m_PausedByDevice)
    {
        // Cleared first: the state change asks this device whether it may run again.
        m_PausedByDevice = 0;
        if (state.setApplicationState)
            state.setApplicationState(kApplicationRunning, true);
    }
}

// Follows the headset being unplugged and plugged in again, and restarts the session when the
// device asks for it.
void VrDevice::UpdateRuntimePresence()
{
    if (m_Table.restartRequest && m_Table.restartRequest())
    {
        Stop();
        Start();
    }
    const uint8_t present = IsDescriptorPresent() ? 1 : 0;
    if (present != m_Present)
    {
        m_Present = present;
        // On arrival the table is described afresh; on departure the model name is blanked so that
        // GetModelName stops giving the old one.
        if (present)
            CallInfo();
        else
            std::memset(m_Table.modelName, 0, sizeof m_Table.modelName);
    }
    if (!m_Present)
    {
        if (m_Running)
            Stop();
        // Noted only for an enabled device, so one that was switched off does not load itself when
        // it returns.
        if (m_Enabled)
            m_ReloadWhenPresent = 1;
    }
    else if (m_ReloadWhenPresent)
    {
        // Cleared before the request, which makes it one load request per return. The reload goes
        // through the settings with this device's name as the only choice, not directly through
        // Start.
        m_ReloadWhenPresent = 0;
        if (VrSettings* settings = GetVrSettings())
        {
            StringArray names;
            names.push_back(GetDeviceName());
            settings->RequestLoadDevice(names, m_Enabled != 0);
        }
    }
}

// Applies the headset's audio endpoints and records what was applied, so FrameUpdate can notice a
// change. With audio missing or disabled nothing is recorded.
void VrDevice::ApplyAudioDevices()
{
    AudioModuleInterface* audio = GetAudioModule();
    if (!audio || audio->IsAudioDisabled())
        return;
    const uint8_t* output = IdentifierOf(m_Descriptor->audioOutputId);
    // On failure the old identifier is kept, so as long as it differs from the device's,
    // FrameUpdate comes back here and tries again.
    if (audio->SelectOutputDriver(output))
    {
        if (output)
            std::memcpy(m_AudioOutputId, output, 16);
        else
            std::memset(m_AudioOutputId, 0, 16);
    }
    else
        LogMessage("The audio output of the VR device could not be selected.", 0, __FILE__, __LINE__, 0x200);
    const uint8_t* input = IdentifierOf(m_Descriptor->audioInputId);
    audio->SetDefaultRecordDevice(input);
    if (input)
        std::memcpy(m_AudioInputId, input, 16);
    else
        std::memset(m_AudioInputId, 0, 16);
}

// Stores a new scale for the eye texture size. Differences within the tolerance are ignored, which
// avoids rebuilding textures for rounding noise.
void VrDevice::SetRenderScale(float scale)
{
    if (std::fabs(scale - m_RenderScale) <= kVrScaleTolerance)
        return;
    if (m_EyeTextures)
    {
        // Tries the size before accepting it, but only when textures exist. A base width of 1000
        // at scale 0.0005 truncates to width 0; an estimate of 0 or less keeps the old scale.
        const int32_t width = int32_t(double(EyeBaseWidth()) * scale);
        const int32_t height = int32_t(double(EyeBaseHeight()) * scale);
        if (EstimateVrEyeTextureMemory(m_Table, width, height, m_EyeTextures->GetAntiAliasing()) <= 0)
        {
            char text[160];
            std::snprintf(text, sizeof text, "The VR render scale %g gives eye textures without pixels; %g is kept.",
                          double(scale), double(m_RenderScale));
            LogMessage(text, 0, __FILE__, __LINE__, 1);
            return;
        }
    }
    m_RenderScale = scale;
    if (m_Running)
    {
        SendMainEvent(kVrMainRenderScale, FloatBits(scale));
        // The textures may be in use in the current frame, so the rebuild waits for the next
        // BeginFrameRendering.
        m_EyeTexturesDirty = 1;
    }
}

// Locked from the first eye until Submit, because both eyes and the copy to the device have to use
// one scale.
void VrDevice::SetViewportScale(float scale)
{
    if (!m_BetweenFrames)
    {
        LogMessage("The VR viewport scale cannot change while an eye is rendered.", 0, __FILE__, __LINE__, 1);
        return;
    }
    // Brings the value into 0 to 1: 1.4 becomes 1 and -0.2 becomes 0. The order matters for NaN,
    // which fmax turns into 0 before fmin sees it.
    scale = std::fmin(std::fmax(scale, 0.0f), 1.0f);
    if (std::fabs(scale - m_ViewportScale) > kVrScaleTolerance)
        m_ViewportScale = scale;
}

void VrDevice::SetShowDeviceView(bool show)
{
    if ((m_ShowDeviceView != 0) == show)
        return;
    m_ShowDeviceView = show ? 1 : 0;
    // The window still shows what was there under the old setting, so a clear is requested for the
    // next frame; the mark stays if the device is not running.
    m_ClearPending = 1;
    if (m_Running)
        SendMainEvent(kVrMainShowDeviceView, show ? 1 : 0);
}

void VrDevice::Recenter()
{
    if (m_Running)
        SendMainEvent(kVrMainRecenter, 0);
}

// Chooses the layout, completes the eye size and builds the textures. A stereo path the graphics
// device does not support falls back to separate textures. On false the set may still be
// allocated; Start and BeginFrameRendering then call Stop, which deletes it.
bool VrDevice::CreateEyeTextures()
{
    const int32_t path = StereoRenderingPath();
    const GraphicsCaps& caps = GetGraphicsCaps();
    int32_t layout = kVrEyeLayoutSeparate;
    if (path == kStereoPathSinglePass && caps.stereoMode1Support)
        layout = kVrEyeLayoutSideBySide;
    else if (path == kStereoPathInstanced && caps.supportsStereoMode2)
        layout = kVrEyeLayoutArray;
    // A device that asks for no eye textures is a success, not a failure: returning false would
    // make Start stop it at once.
    if (m_Table.eyeTextureCount < 1)
        return true;
    // A size of 0 or below is not given: the screen's, as the device asks for
    // by leaving it 0 (a negative one would otherwise be read as unsigned).
    const DisplayManager* display = GetDisplayManager();
    // The fallback is written into the table, so later size queries see it: a 1920 by 1080 screen
    // gives each eye 960 by 1080. Without a display the size stays 0.
    if (m_Table.eyeWidth <= 0)
        m_Table.eyeWidth = display ? display->GetWidth() / 2 : 0;
    if (m_Table.eyeHeight <= 0)
        m_Table.eyeHeight = display ? display->GetHeight() : 0;
    if (!m_EyeTextures)
        m_EyeTextures = NewTaggedWithFlags<VrEyeTextureSet>(kVrMemoryCategory, kAllocateNullOnFailure);
    if (!m_EyeTextures)
        return false;
    m_EyeTextures->Configure(layout, GetColorSpace() == kColorSpaceLinear, EyeTextureAntiAliasing());
    const bool created = m_EyeTextures->Create(m_Table, m_RenderScale);
    ReapplyRenderTarget();
    return created;
}

// Can be called repeatedly; without a set it does nothing. The render target is bound again only
// when Release reports true.
void VrDevice::ReleaseEyeTextures()
{
    if (!m_EyeTextures)
        return;
    const bool any = m_EyeTextures->Release();
    if (any)
        ReapplyRenderTarget();
    DeleteTagged(m_EyeTextures, kVrMemoryCategory);
    m_EyeTextures = nullptr;
}

// Offers one of our eye textures to the device, which may supply its own native texture for it.
// False covers both a texture that is not in the set and one the device did not supply.
bool VrDevice::CreateEyeTextureSurface(void* nativeDevice, const RenderTexture* texture, bool& supplied,
                                       void** nativeTexture)
{
    (void)nativeDevice;
    supplied = false;
    int32_t entry = 0;
    int32_t eye = 0;
    if (!m_EyeTextures || !m_EyeTextures->FindTexture(texture, entry, eye))
        return false;
    if (m_Table.eyeTextureCreated)
        supplied = m_Table.eyeTextureCreated(entry, eye, texture->GetWidth(), texture->GetHeight(),
                                             texture->GetColorFormat(), texture->GetAntiAliasing(),
                                             texture->GetDimension() == kTexDim2DArray ? 1 : 0, nativeTexture) != 0;
    if (supplied)
        if (VrEyeTextureEntry* record = m_EyeTextures->GetEntryAt(entry))
            record->nativeSurface = nativeTexture ? *nativeTexture : nullptr;
    return supplied;
}

void VrDevice::ReleaseEyeTextureSurface(void* nativeDevice, const RenderTexture* texture, RenderSurface* surface)
{
    (void)nativeDevice;
    int32_t entry = 0;
    int32_t eye = 0;
    if (!m_EyeTextures || !m_EyeTextures->FindTexture(texture, entry, eye) || !m_Table.eyeTextureReleased)
        return;
    // The callback runs for every graphics back end; only its answer is put to use on Direct3D
    // alone.
    const bool released = m_Table.eyeTextureReleased(entry, eye) != 0;
    const GraphicsDevice* device = GetGraphicsDevice();
    const int32_t type = device ? device->GetDeviceType() : 0;
    // Those back ends must not free storage the device owned.
    if (released && surface && (type == kDeviceTypeDirect3D11 || type == kDeviceTypeDirect3D12))
        surface->kind = 0;
}

bool VrDevice::TakeExternalSurface(uintptr_t nativeTexture, void* surface)
{
    const RenderTexture* texture =
        m_EyeTextures && surface ? m_EyeTextures->FindBySurfaceTextureId(static_cast<RenderSurface*>(surface)->textureId)
                                 : nullptr;
    if (!texture)
        return false;
    // Starts as the caller's texture, so the callback is given that handle and may keep or replace
    // it. The other overload starts from null and needs the device to fill it in.
    void* native = reinterpret_cast<void*>(nativeTexture);
    bool supplied = false;
    CreateEyeTextureSurface(nullptr, texture, supplied, &native);
    return supplied;
}

void VrDevice::ExternalSurfaceDestroyed(void* surface)
{
    ReleaseEyeTextureSurface(nullptr, surface);
}

// Finds the render texture by the surface's texture id, then asks the device through the other
// overload. The result counts as supplied only with a non-null native texture, and shaderViews
// follows it exactly.
bool VrDevice::CreateEyeTextureSurface(void* nativeDevice, void* surface, bool& shaderViews, void** nativeTexture)
{
    shaderViews = false;
    const RenderTexture* texture =
        m_EyeTextures && surface ? m_EyeTextures->FindBySurfaceTextureId(static_cast<RenderSurface*>(surface)->textureId)
                                 : nullptr;
    if (!texture || !nativeTexture)
        return false;
    *nativeTexture = nullptr;
    bool supplied = false;
    // The const pointer selects the overload that takes a RenderTexture, since it does not convert
    // to the plain void pointer of this one.
    CreateEyeTextureSurface(nativeDevice, texture, supplied, nativeTexture);
    // A texture the device supplies is one the mirror and the copies read.
    supplied = supplied && *nativeTexture;
    shaderViews = supplied;
    return supplied;
}

void VrDevice::ReleaseEyeTextureSurface(void* nativeDevice, void* surface)
{
    if (!m_EyeTextures || !surface)
        return;
    auto* record = static_cast<RenderSurface*>(surface);
    ReleaseEyeTextureSurface(nativeDevice, m_EyeTextures->FindBySurfaceTextureId(record->textureId), record);
}

// Points the camera at one eye: its texture when the set has entries, or the graphics device's
// stereo buffer when the descriptor relies on that. A non-zero mode marks a pass that draws both
// eyes together.
void VrDevice::BeginEye(Camera& camera, int32_t eye, int32_t mode)
{
    if (!m_Running)
        return;
    BeginEyeRendering(eye);
    if (mode != 0)
        m_RenderedSinglePass = 1;
    if (m_EyeTextures && m_EyeTextures->GetEntryCount() > 0)
    {
        if (RenderTexture* texture = m_EyeTextures->GetEyeTexture(eye))
        {
            camera.SetRenderingToEyeTarget(true);
            camera.BindOutputSurfaces(texture);
        }
    }
    else if (m_Descriptor && m_Descriptor->stereoByGraphicsDevice)
    {
        if (GraphicsDevice* device = GetGraphicsDevice())
            device->SelectStereoEye(eye);
    }
    camera.SetViewportFraction(ComputeEyeViewport(camera.GetViewportFraction(), eye, mode));
}

namespace
{

// Draws the part of the eye's image that the lenses hide, in black. A missing array or fewer than
// three vertices draws nothing.
void DrawEyeMesh(GraphicsDevice& device, const VrDeviceTable& table, int32_t eye, const uint32_t* binding)
{
    const float* vertices = nullptr;
    const uint16_t* indices = nullptr;
    int32_t vertexCount = 0;
    table.hiddenAreaMesh(eye, &vertices, &vertexCount, &indices);
    if (!vertices || !indices || vertexCount < 3)
        return;
    device.ImmediateBegin(kPrimitiveTriangles, binding);
    device.ImmediateColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Three indices a triangle, as many as the mesh has vertices.
    for (int32_t i = 0; i + 2 < vertexCount; i += 3)
        for (int32_t k = 0; k < 3; ++k)
        {
            const uint16_t index = indices[i + k];
            // Vertices are pairs of x and y, so index 5 reads elements 10 and 11. An index at or
            // past the vertex count is not looked up.
            if (index < vertexCount)
                device.ImmediateVertex(vertices[index * 2], vertices[index * 2 + 1], 0.0f);
        }
    device.ImmediateEnd();
}

} // namespace

// Draws the mesh only for a camera that covers the whole eye. At viewport scale 0.8 that means a
// rectangle of 0, 0, 0.8, 0.8; for a smaller picture the mesh would not line up.
void VrDevice::DrawHiddenAreaMesh(const Rect& viewport)
{
    if (!m_Running || m_CurrentEye < 0)
        return;
    const float scale = m_ViewportScale;
    auto near = [](float a, float b) { return std::fabs(a - b) <= kVrScaleTolerance; };
    if (!near(viewport.x, 0) || !near(viewport.y, 0) || !near(viewport.width, scale) || !near(viewport.height, scale))
        return;
    // Comes before the mesh test, so a device without a hidden mesh is still told that the eye
    // begins.
    if (m_Table.eyeBegins)
        m_Table.eyeBegins(m_CurrentEye);
    GraphicsDevice* device = GetGraphicsDevice();
    if (!m_Table.hiddenAreaMesh || !device)
        return;
    MatrixStateScope matrices(*device);
    SetUnitOrthoProjection(-1.0f, 100.0f, *device);
    // The built-in clear material's colour-and-depth pass, where there is one.
    const uint32_t* binding = nullptr;
    if (Material* material = GetClearMaterial(); material && material->GetPassCount() == kClearMaterialPassCount)
        if (ShaderGlobalState* state = GetShaderGlobalState())
        {
            Shader* shader = material->GetShader();
            const int32_t subShader = shader ? shader->GetActiveSubShaderIndex() : 0;
            binding = material->ApplyPass(3, *state, std::max(subShader, 0), true);
        }
    const int32_t stereoMode = device->GetStereoMode();
    if (stereoMode == 0)
    {
        DrawEyeMesh(*device, m_Table, m_CurrentEye, binding);
        return;
    }
    // The two eyes have different meshes, so stereo drawing is switched off, each eye is drawn on
    // its own, and the mode found before is put back after the loop.
    device->SetStereoRenderingMode(0);
    const Rect whole{0, 0, 1, 1};
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        Rect eyeRect;
        // True only for the single-pass path. On a target 2000 pixels wide at viewport scale 1,
        // eye 0 gets x 0 and width 1000, and eye 1 gets x 1000 and width 1000.
        if (GetEyeViewportRect(eye, whole, eyeRect))
        {
            const float width = float(device->GetCurrentTargetWidth());
            const float height = float(device->GetCurrentTargetHeight());
            device->SetViewport(RectInt{int32_t(eyeRect.x * width), int32_t(eyeRect.y * height),
                                        int32_t(eyeRect.width * width), int32_t(eyeRect.height * height)});
        }
        if (stereoMode == kStereoModeSlicesForMesh && m_EyeTextures)
            if (RenderTexture* target = m_EyeTextures->GetEyeTexture(eye))
                RenderTexture::BindAsTarget(target, 0, -1, eye, 0);
        DrawEyeMesh(*device, m_Table, eye, binding);
    }
    device->SetStereoRenderingMode(stereoMode);
}

// Finishes a camera's eyes: completes a single pass, then draws the mirror into the window if it
// is switched on and the device names a mirror mode.
void VrDevice::EndStereoRender(Camera& camera)
{
    (void)camera;
    if (!m_Running)
        return;
    if (m_RenderedSinglePass)
    {
        // The pass drew into the entry's first texture: an entry of two
        // textures gets the same image in its second.
        m_RenderedSinglePass = 0;
        const VrEyeTextureEntry* selected = m_EyeTextures ? m_EyeTextures->GetSelected() : nullptr;
        GraphicsDevice* device = GetGraphicsDevice();
        if (device && selected && selected->textures[0] && selected->textures[1])
            device->CopyTextureElement(TextureElementCopy{selected->textures[0]->GetTextureId(), 0, 0, 1,
                                                          selected->textures[1]->GetTextureId(), 0, 0, 1});
        // A single pass ends both eyes with this one event, and it comes after the copy so that
        // the second texture is already filled.
        EndEyeRendering(1);
    }
    if (!m_ShowDeviceView || m_Table.mirrorMode == 0 || !m_EyeTextures)
        return;
    static constexpr float kWholeTexture[4] = {0, 0, 1, 1};
    const float* source = m_Table.mirrorRectGiven ? m_Table.mirrorSourceRect : kWholeTexture;
    MirrorEyeTextures(*m_EyeTextures, m_Table.mirrorMode, source, m_ViewportScale, m_Table.flag129 != 0);
}

// Builds one frustum that holds both eyes, so culling runs once. The centre eye is moved back
// until its frustum takes in the two eye positions. With a separation of 0.064 and a field of view
// of 90 degrees, the tangent is 1 and the step back is 0.032.
void VrDevice::GetCullingMatrices(const Camera& camera, Matrix4x4& view, Matrix4x4& projection, float& separation)
{
    separation = camera.GetStereoSeparation();
    if (m_TrackedNodes)
    {
        const TrackedNode* left = m_TrackedNodes->FindNode(kVrLeftEyeNode);
        const TrackedNode* right = m_TrackedNodes->FindNode(kVrRightEyeNode);
        if (left && right)
        {
            // Measured along the eyes' own x axes.
            const Vector3 axis = RotateVectorByQuaternion(left->rotation, Vector3(1, 0, 0));
            const Vector3 between = right->position - left->position;
            // The absolute value makes the result independent of which eye lies on which side. It
            // replaces the camera's own separation only when both eye nodes are known.
            separation = std::fabs(between.x * axis.x + between.y * axis.y + between.z * axis.z);
        }
    }
    const float halfFov = camera.GetVerticalFov() * 0.5f * 3.14159265358979f / 180.0f;
    const float tangent = std::tan(halfFov);
    // A tangent of 0 or less would divide by zero or move the eye forward, so the step is 0 then.
    const float distance = tangent > 0 ? (separation * 0.5f) / tangent : 0.0f;
    Vector3 offset{0, 0, distance};
    const Entity* entity = camera.GetEntity();
    const Transform* transform = entity ? dynamic_cast<const Transform*>(entity->GetTransform()) : nullptr;
    if (const Transform* parent = transform ? transform->GetParent() : nullptr)
    {
        // The step is in the parent's local units, so a scaled parent has to enlarge or shrink it
        // along with the tracked eyes.
        const Vector3 scale = parent->GetApproxWorldScale();
        offset = Vector3{offset.x * scale.x, offset.y * scale.y, offset.z * scale.z};
    }
    Matrix4x4 back;
    back.SetTranslate(Vector3{0, 0, -offset.z});
    // The shift is multiplied in front of the centre eye's view, so it acts along the eye's own
    // depth axis. Eye 2 is the centre eye.
    view = back * GetEyeViewMatrix(camera, 2);
    const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    const float fieldOfView = ProvidesFieldOfView() ? m_Table.verticalFieldOfView : camera.GetVerticalFov();
    // Both clip distances grow by the step back, which keeps the planes where they were for the
    // unmoved eye.
    projection.SetPerspective(fieldOfView, GetAspect(camera.GetViewportFraction(), 0, 0), camera.GetNearClip() + length,
                              camera.GetFarClip() + length);
}

void VrDevice::GetCombinedCullMatrices(const Camera& camera, Matrix4x4& view, Matrix4x4& projection, Matrix4x4& extra)
{
    float separation = 0.0f;
    GetCullingMatrices(camera, view, projection, separation);
    // View and projection already hold the whole combined frustum, so the third matrix is the
    // identity.
    extra = Matrix4x4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    (void)separation;
}

// The table's width is for one eye. Until it is known or CreateEyeTextures has filled it in, the
// whole screen's width is returned, and 0 without a display.
int32_t VrDevice::EyeBaseWidth() const
{
    const DisplayManager* display = GetDisplayManager();
    return m_Table.eyeWidth > 0 ? m_Table.eyeWidth : display ? display->GetWidth() : 0;
}

int32_t VrDevice::EyeBaseHeight() const
{
    const DisplayManager* display = GetDisplayManager();
    return m_Table.eyeHeight > 0 ? m_Table.eyeHeight : display ? display->GetHeight() : 0;
}

int32_t VrDevice::GetEyeTextureWidth() const
{
    // Rounds to the nearest pixel, with halves going up: 1001 at scale 0.5 gives 501.
    return int32_t(std::lround(double(EyeBaseWidth()) * m_RenderScale));
}

int32_t VrDevice::GetEyeTextureHeight() const
{
    return int32_t(std::lround(double(EyeBaseHeight()) * m_RenderScale));
}

// Leaves both outputs untouched when it returns false, which happens when the device is stopped or
// has no usable size.
bool VrDevice::GetEyeTargetSize(int32_t& width, int32_t& height)
{
    const int32_t w = GetEyeTextureWidth();
    const int32_t h = GetEyeTextureHeight();
    if (!m_Running || w <= 0 || h <= 0)
        return false;
    width = w;
    height = h;
    return true;
}

namespace
{

bool SinglePassStereoAllowed()
{
    return StereoRenderingPath() == kStereoPathSinglePass && GetGraphicsCaps().stereoMode1Support;
}

} // namespace

// Turns a camera's viewport fraction into the part of the target that one eye uses. When both eyes
// share a target, each gets half: the full rectangle for eye 1, mode 0 and scale 0.8 becomes x
// 0.5, width 0.4, height 0.8. Mode 1 draws both eyes at once and so keeps the full width.
Rect VrDevice::ComputeEyeViewport(const Rect& rect, int32_t eye, int32_t mode) const
{
    const VrEyeTextureEntry* selected = m_EyeTextures ? m_EyeTextures->GetSelected() : nullptr;
    const bool sideBySide = selected && selected->layout == kVrEyeLayoutSideBySide;
    const bool usesEyeTextures = m_EyeTextures && m_EyeTextures->GetEntryCount() > 0;
    const float scale = m_ViewportScale;
    if (sideBySide || (!usesEyeTextures && !m_Descriptor->stereoByGraphicsDevice))
    {
        const float k = mode == 1 ? 1.0f : 0.5f;
        const float e = mode == 1 ? 0.0f : float(eye) * 0.5f;
        return Rect{rect.x * scale * k + e, rect.y * scale, rect.width * scale * k, rect.height * scale};
    }
    // The device's own rectangle replaces everything here: neither the camera's fraction nor the
    // viewport scale enters it.
    if (m_Table.useEyeViewportOverride)
        return Rect{m_Table.eyeViewportOverride[0], m_Table.eyeViewportOverride[1], m_Table.eyeViewportOverride[2],
                    m_Table.eyeViewportOverride[3]};
    return Rect{rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
}

bool VrDevice::GetEyeViewportRect(int32_t eye, const Rect& rect, Rect& out) const
{
    if (!SinglePassStereoAllowed())
        return false;
    out = Rect{(float(eye) + rect.x) * 0.5f, rect.y, rect.width * m_ViewportScale * 0.5f, rect.height * m_ViewportScale};
    return true;
}

// The device's aspect wins while it runs. Otherwise the viewport scale multiplies width and height
// alike and cancels out, so a full viewport on a 960 by 1080 texture gives about 0.89. A zero
// height gives 1 instead of a division by zero.
float VrDevice::GetAspect(const Rect& rect, int32_t eye, int32_t mode) const
{
    if (m_Running && m_Table.flag152)
        return m_Table.aspect;
    const Rect viewport = ComputeEyeViewport(rect, eye, mode);
    const float height = viewport.height * float(GetEyeTextureHeight());
    return height != 0.0f ? viewport.width * float(GetEyeTextureWidth()) / height : 1.0f;
}

// Derives an eye's view from a camera that has no tracked nodes. With a separation of 0.06 the
// left eye's view is translated by +0.03 along x and the right eye's by -0.03, as a view matrix
// moves opposite to its eye. Eye 2 keeps the camera's view.
Matrix4x4 VrDevice::OffsetEyeView(const Matrix4x4& cameraView, float separation, int32_t eye) const
{
    Matrix4x4 view = cameraView;
    if (eye == 2)
        return view;
    float k = eye == 0 ? -0.5f : 0.5f;
    if (m_Table.swapEyeOffsets)
        k = -k;
    view.Translate(Vector3{-separation * k, 0, 0});
    return view;
}

Matrix4x4 VrDevice::GetEyeViewMatrix(const Camera& camera, int32_t eye)
{
    if (!m_TrackedNodes)
        return OffsetEyeView(camera.GetWorldToViewMatrix(), camera.GetStereoSeparation(), eye);
    const Entity* entity = camera.GetEntity();
    const Transform* transform = entity ? dynamic_cast<const Transform*>(entity->GetTransform()) : nullptr;
    // Eye numbers 0 to 2 double as node types, so the name lookup gives the left, right and centre
    // eye nodes.
    return m_TrackedNodes->GetNodeViewMatrix(GetVrNodeName(eye), transform);
}

// Prefers the device's own projection, which need not be symmetric. If there is no callback or it
// returns false, a symmetric perspective is built instead.
Matrix4x4 VrDevice::GetEyeProjectionMatrix(const Camera& camera, int32_t eye)
{
    Matrix4x4 projection;
    if (m_Table.eyeProjection && m_Table.eyeProjection(eye, camera.GetNearClip(), camera.GetFarClip(), &projection[0]))
        return projection;
    const float fieldOfView = ProvidesFieldOfView() ? m_Table.verticalFieldOfView : camera.GetFieldOfView();
    projection.SetPerspective(fieldOfView, GetAspect(camera.GetViewportFraction(), eye, 0), camera.GetNearClip(),
                              camera.GetFarClip());
    return projection;
}

String VrDevice::GetDeviceName() const
{
    return m_Descriptor ? VrNameText(m_Descriptor->name) : String();
}

// Stores the text inline when it fits with its terminator: a text of exactly kInlineLength
// characters already goes to the heap. The receiver owns the heap copy, and heapCategory tells it
// how the memory was allocated. A failed allocation leaves an empty inline text and a null heap
// pointer.
void VrDevice::FillDeviceText(const String& text, VrDeviceText& out)
{
    out.heapText = nullptr;
    out.heapCategory = MemoryCategory::String;
    if (text.size() < size_t(VrDeviceText::kInlineLength))
    {
        std::memcpy(out.inlineText, text.c_str(), text.size() + 1);
        return;
    }
    out.inlineText[0] = 0;
    out.heapText = static_cast<char*>(
        AllocateTaggedWithFlags(uint32_t(text.size() + 1), 1, out.heapCategory, 0, __FILE__, __LINE__));
    if (out.heapText)
        std::memcpy(out.heapText, text.c_str(), text.size() + 1);
}

String VrDevice::GetModelName() const
{
    return VrNameText(m_Table.modelName);
}

// Calls the device at once on the calling thread, so its effect is complete when this returns.
void VrDevice::SendMainEvent(int32_t event, int32_t value) const
{
    if (m_Table.event)
        m_Table.event(event, value);
}

// Handed to the graphics device so that it keeps its place among the drawing commands; without a
// graphics device the event is dropped.
void VrDevice::SendRenderEvent(int32_t event, int32_t value) const
{
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->SendVrEvent(event, value);
}

// Reads the surfaces the engine believes are bound and binds the same ones again. Needed after
// steps in which the device or a texture change may have altered the real binding.
void VrDevice::ReapplyRenderTarget() const
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    device->GetActiveColorSurface(color, 0);
    device->GetActiveDepthSurface(depth);
    device->SetRenderTargets(color, depth);
}

// Clears whatever target is bound at the time, so callers have to call it while the window is the
// target.
void VrDevice::ClearWindow() const
{
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->Clear(kClearColor | kClearDepth | kClearStencil, Color(0, 0, 0, 0), 1.0f, 0);
}

bool VrDevice::IsDescriptorPresent() const
{
    return m_Descriptor && m_Descriptor->isPresent && m_Descriptor->isPresent();
}

void VrDevice::CallInfo()
{
    // The device gets its own table back and may change its fields, so values the engine sets
    // itself have to be written after this call.
    if (m_Table.info)
        m_Table.info(&m_Table);
}

bool VrDevice::WantsSplash()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    if (!settings)
        return false;
    if (settings->splash.IsShown())
        return true;
    const InstanceId image = settings->splash.headsetImage;
    // A stored image id alone is not enough: the object has to resolve, or there would be nothing
    // to show.
    return image != 0 && ObjectRef::Get(image) != nullptr;
}

// Does nothing while a splash exists, so there is one at a time. A factory has to allocate from
// kVrMemoryCategory, because DestroySplash frees the result there.
void VrDevice::ShowSplash()
{
    if (m_Splash)
        return;
    m_Splash = m_SplashFactory ? m_SplashFactory(*this)
                               : NewTagged<VrSplashScreen>(kVrMemoryCategory, *this, DefaultVrSplashParameters());
}

void VrDevice::UpdateSplash()
{
    // A false result from Update means the splash has finished, and it is destroyed on the spot.
    if (m_Splash && !m_Splash->Update())
        DestroySplash();
}

void VrDevice::DestroySplash()
{
    if (!m_Splash)
        return;
    VrSplashScreen* splash = m_Splash;
    // Cleared before the delete, so code reached from the splash's destructor finds no splash and
    // a nested call returns at the top.
    m_Splash = nullptr;
    DeleteTagged(splash, kVrMemoryCategory);
}
