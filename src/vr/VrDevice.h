#pragma once

#include "app/ModuleInterfaces.h"
#include "core/containers/String.h"
#include "vr/VrDeviceRegistry.h"

#include <cstdint>

struct RenderSurface;
class RenderTexture;
class TrackedNodes;
class VrEyeTextureSet;
class VrSplashScreen;

// Main-thread events the device's event function receives.
enum VrMainEvent : int32_t
{
    kVrMainFrameUpdate = 0,
    kVrMainFixedStep = 1,
    kVrMainBeginFrameRendering = 2,
    kVrMainFirstEyeViewportScale = 3,
    kVrMainFirstEyeFrame = 4,
    kVrMainBeginFrameRenderingDone = 5,
    kVrMainBeginStereoRender = 6,
    kVrMainSubmit = 7,
    kVrMainEndFrame = 8,
    kVrMainStart = 9,
    kVrMainStop = 10,
    kVrMainRenderScale = 11,
    kVrMainShowDeviceView = 12,
    kVrMainRecenter = 13,
    kVrMainShutdown = 14,
};

// Render-thread events, queued through the graphics device with the draws.
enum VrRenderEvent : int32_t
{
    kVrRenderBeginFrame = 0,
    kVrRenderEndEye = 1,
    kVrRenderSubmit = 2,
    kVrRenderEndFrame = 3,
    kVrRenderStart = 4,
    kVrRenderStop = 5,
    kVrRenderPauseChanged = 6,
    kVrRenderFirstEyeViewportScale = 7,
    kVrRenderFirstEyeFrame = 8,
    kVrRenderShutdown = 9,
};

// Scales that differ by no more than this are the same.
constexpr float kVrScaleTolerance = 1e-4f;
// The distance between the eyes of devices that give none of their own.
constexpr float kVrStereoSeparation = 0.022f;
// Between two idle checks while a device without an idle function keeps the
// application paused.
constexpr double kVrIdleSleepSeconds = 0.005;
// The display value a running headset needs (landscape, left).
constexpr int32_t kVrDisplayValue = 3;

// The engine's side of one loaded VR device: it owns the table the
// descriptor fills, the eye textures and the device's run state, and it is
// the VR module interface that cameras, back ends and the frame loop call.
class VrDevice : public VrModuleInterface
{
public:
    explicit VrDevice(const VrDeviceDescriptor* descriptor);
    ~VrDevice() override;
    VrDevice(const VrDevice&) = delete;
    VrDevice& operator=(const VrDevice&) = delete;

    bool Initialize(bool enabled);
    void Shutdown();
    void Start();
    void Stop();
    void SetEnabled(bool enabled);

    bool IsRunning() const { return m_Running != 0; }
    bool IsEnabled() const { return m_Enabled != 0; }
    bool IsPresent() const { return m_Present != 0; }
    bool IsInitialized() const { return m_Initialized; }
    // The descriptor's adapter record (two words, low and high), or null.
    const uint32_t* GetPreferredAdapter();
    bool DisablesBackBufferAntiAliasing() const;
    bool HasPauseRequest() const;
    void OnQuit();
    void InvalidateEyeTextures() { m_EyeTexturesDirty = 1; }

    // The frame steps the device installs while initialized.
    void FrameUpdate();
    void FixedStep();
    void BeginFrameRendering();
    void Submit();
    void EndFrame();

    void OnPauseChanged(bool paused);
    void BeginStereoRender(bool flag);
    void BeginEyeRendering(int32_t eye);
    void EndEyeRendering(int32_t value);
    // Render thread: the graphics device hands each queued render event here.
    void OnRenderEvent(GraphicsDevice* device, int32_t event, int32_t value) override;

    bool RunsInBackground() const;
    bool AllowPauseChange(int32_t state) const;
    bool WantsQuit() const;
    // The application's splash setting is on or it names a VR splash image that exists.
    bool WantsSplash() override;
    // Creates the splash once (through the factory, else the default splash).
    void ShowSplash() override;
    // Every frame step of the module: a splash that is over is destroyed.
    void UpdateSplash();
    void DestroySplash();
    using SplashFactory = VrSplashScreen* (*)(VrDevice& device);
    void SetSplashFactory(SplashFactory factory) { m_SplashFactory = factory; }
    VrSplashScreen* GetSplash() const { return m_Splash; }
    bool IsSplashShowing() const { return m_Splash != nullptr; }
    // True when the device shows the layer itself.
    bool ShowLayer(void* layer);
    void HideLayers();
    void UpdateUserPresence();
    void UpdateRuntimePresence();
    void ApplyAudioDevices();

    void SetRenderScale(float scale);
    float GetRenderScale() const { return m_RenderScale; }
    void SetViewportScale(float scale);
    float GetViewportScale() const { return m_ViewportScale; }
    void SetShowDeviceView(bool show);
    bool GetShowDeviceView() const { return m_ShowDeviceView != 0; }
    void Recenter();

    bool CreateEyeTextures();
    void ReleaseEyeTextures();
    // A render texture of the eye textures made or released its native
    // surface: the device's eye-texture functions are told. Creation answers
    // whether the device supplied the native texture (then in *nativeTexture).
    bool CreateEyeTextureSurface(void* nativeDevice, const RenderTexture* texture, bool& supplied,
                                 void** nativeTexture);
    void ReleaseEyeTextureSurface(void* nativeDevice, const RenderTexture* texture, RenderSurface* surface);
    // Ends a stereo camera's render: the window mirrors the eyes when asked.
    void EndStereoRender(Camera& camera);
    // One view and projection that see what both eyes see.
    void GetCullingMatrices(const Camera& camera, Matrix4x4& view, Matrix4x4& projection, float& separation);
    const VrEyeTextureSet* GetEyeTextures() const { return m_EyeTextures; }
    // Present while the device tracks nodes.
    TrackedNodes* GetTrackedNodes() const { return m_TrackedNodes; }
    // The device's nodes read again (frame update and begin of frame rendering).
    void ApplyPosesToTrackedCameras();
    // A following camera's transform to the centre eye's pose from its origin.
    void ApplyPosesToCamera(Camera& camera);
    // The device's controllers into the input manager's joysticks.
    void PollControllers();
    bool AreEyeTexturesActive() const { return m_EyeTexturesActive != 0; }
    // Eye-texture size of the table at the render scale: the table's value, or
    // the screen's when the table gives none (0 or below).
    int32_t GetEyeTextureWidth() const;
    int32_t GetEyeTextureHeight() const;

    String GetDeviceName() const;
    // The text inline when it fits, else in a heap block of the string category.
    static void FillDeviceText(const String& text, VrDeviceText& out);
    String GetModelName() const;
    const VrDeviceDescriptor* GetDescriptor() const { return m_Descriptor; }
    const VrDeviceTable& GetTable() const { return m_Table; }
    int32_t GetFrameIndex() const { return m_FrameIndex; }
    int32_t GetCurrentEye() const { return m_CurrentEye; }
    bool IsPausedByDevice() const { return m_PausedByDevice != 0; }
    bool IsReloadWhenPresent() const { return m_ReloadWhenPresent != 0; }
    // Getters the scripts read, each 0 unless running (the 64-bit values always).
    bool ReportsInverse() const { return m_Running && !m_Table.flag148; }
    float GetRefreshRate() const { return m_Running ? m_Table.refreshRate : 0.0f; }
    float GetFloat160() const { return m_Running ? m_Table.float160 : 0.0f; }
    uint64_t GetValue168() const { return m_Table.value168; }
    uint64_t GetValue176() const { return m_Table.value176; }
    void* GetNativePointer() const { return m_Running ? m_Table.nativePointer : nullptr; }

    // ---- the module interface ----
    bool IsRendering() override { return IsRunning(); }
    void GetFirstDeviceText(VrDeviceText& out) override { FillDeviceText(GetDeviceName(), out); }
    void GetSecondDeviceText(VrDeviceText& out) override { FillDeviceText(GetModelName(), out); }
    bool IsStereoOutput() override { return IsRunning(); }
    bool KeepsRunning() override { return RunsInBackground(); }
    bool AllowsStateChange(int32_t state) override { return AllowPauseChange(state); }
    void OnPaused(bool paused) override { OnPauseChanged(paused); }
    bool GetAdapterLuid(uint32_t& lowPart, int32_t& highPart) override;
    bool TakesOverSplash() override { return WantsSplash(); }
    bool IsActive() override { return IsRunning(); }
    bool GetEyeTargetSize(int32_t& width, int32_t& height) override;
    // A headset that is not running lends no projection for the sky to follow.
    bool SkipsStereoSky() override { return !IsRunning(); }
    bool ProvidesFieldOfView() override { return m_Running && m_Table.flag151; }
    float GetFieldOfView() override { return m_Table.verticalFieldOfView; }
    bool ProvidesSeparation() override { return m_Running && m_Table.flag153; }
    float GetSeparation() override { return kVrStereoSeparation; }
    void BeginStereoCamera(Camera& camera, bool single) override
    {
        (void)camera;
        BeginStereoRender(single);
    }
    void BeginEye(Camera& camera, int32_t eye, int32_t mode) override;
    void EndStereoCamera(Camera& camera) override { EndStereoRender(camera); }
    void DrawHiddenAreaMesh(const Rect& viewport) override;
    bool TakeExternalSurface(uintptr_t nativeTexture, void* surface) override;
    void ExternalSurfaceDestroyed(void* surface) override;
    bool CreateEyeTextureSurface(void* nativeDevice, void* surface, bool& shaderViews, void** nativeTexture) override;
    void ReleaseEyeTextureSurface(void* nativeDevice, void* surface) override;
    void GetCombinedCullMatrices(const Camera& camera, Matrix4x4& view, Matrix4x4& projection,
                                 Matrix4x4& extra) override;
    void EndEye(Camera& camera, int32_t eye) override
    {
        (void)camera;
        (void)eye;
        EndEyeRendering(0);
    }
    bool GetEyeViewport(int32_t eye, const Rect& input, Rect& out) override { return GetEyeViewportRect(eye, input, out); }
    float GetAspectForViewport(const Rect& viewport, int32_t firstEye, int32_t mode) override
    {
        return GetAspect(viewport, firstEye, mode);
    }
    Matrix4x4 GetEyeViewMatrix(const Camera& camera, int32_t eye) override;
    Matrix4x4 GetEyeProjectionMatrix(const Camera& camera, int32_t eye) override;

    // An eye's part of a camera's normalized rectangle as the eye textures
    // lay the eyes out (mode 1: both eyes drawn in one pass).
    Rect ComputeEyeViewport(const Rect& rect, int32_t eye, int32_t mode) const;
    // Single-pass stereo only: the eye's half of the rectangle; false otherwise.
    bool GetEyeViewportRect(int32_t eye, const Rect& rect, Rect& out) const;
    float GetAspect(const Rect& rect, int32_t eye, int32_t mode) const;
    // The view of a camera without tracked nodes, moved to the eye (0 or 1,
    // 2 for the centre) by half the separation.
    Matrix4x4 OffsetEyeView(const Matrix4x4& cameraView, float separation, int32_t eye) const;

private:
    void SendMainEvent(int32_t event, int32_t value) const;
    void SendRenderEvent(int32_t event, int32_t value) const;
    void ReapplyRenderTarget() const;
    void ClearWindow() const;
    bool IsDescriptorPresent() const;
    // The table's eye size, or the screen's when it gives none (0 or below).
    int32_t EyeBaseWidth() const;
    int32_t EyeBaseHeight() const;
    void CallInfo();

    const VrDeviceDescriptor* m_Descriptor;
    VrDeviceTable m_Table;
    TrackedNodes* m_TrackedNodes = nullptr;
    VrEyeTextureSet* m_EyeTextures = nullptr;
    int32_t m_SavedDisplayValue = 0;
    uint8_t m_Enabled = 0;
    uint8_t m_Present = 0;
    uint8_t m_ReloadWhenPresent = 0;
    uint8_t m_Running = 0;
    uint8_t m_EyeTexturesActive = 1;
    uint8_t m_ClearPending = 0;
    uint8_t m_ShowDeviceView = 1;
    uint8_t m_EyeTexturesDirty = 0;
    float m_RenderScale = 1.0f;
    float m_ViewportScale = 1.0f;
    int32_t m_CurrentEye = -1;
    int32_t m_FrameIndex = 0;
    RenderSurface* m_SavedColor = nullptr;
    RenderSurface* m_SavedDepth = nullptr;
    bool m_HasSavedTarget = false;
    uint8_t m_PausedByDevice = 0;
    uint8_t m_NoAdapterFound = 0;
    uint8_t m_BetweenFrames = 1;
    // The stereo camera of this render drew both eyes in one pass.
    uint8_t m_RenderedSinglePass = 0;
    uint8_t m_AudioOutputId[16] = {};
    uint8_t m_AudioInputId[16] = {};
    bool m_Initialized = false;
    bool m_FrameStepsInstalled = false;
    VrSplashScreen* m_Splash = nullptr;
    SplashFactory m_SplashFactory = nullptr;
};

// Whether the headset moves the camera (and gives its field of view).
bool CameraFollowsVrDevice(const Camera& camera);

// The loaded device, or null.
VrDevice* GetVrDevice();
