#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "gfx/camera/CameraCommandLists.h"
#include "gfx/camera/ImageEffectChain.h"
#include "gfx/rendertextures/ScriptRenderTargets.h"
#include "gfx/renderers/screen/ScreenElement.h"
#include "gfx/view/CameraView.h"
#include "math/Color.h"
#include "math/Frustum.h"
#include "math/Matrix4x4.h"
#include "math/Plane.h"
#include "math/Rect.h"
#include "math/Vector3.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class Material;
class RenderTexture;
class Shader;
class ShadowMapCache;
class Texture;
class Transform;
class GraphicsDevice;
class PreparedRenderData;
struct CameraRenderContext;
struct CameraRenderScope;
struct ShaderGlobalState;
struct CullingParameters;
struct CullRequest;
struct RenderSurface;
struct IndexList;
struct AABB;

constexpr int32_t kCameraClassId = 20;
constexpr int32_t kCameraVersion = 2;
constexpr uint32_t kCameraTypeFlags = 0x80000000u;
constexpr uint32_t kCameraExtraTypeFlags = 0x100u;
constexpr MemoryCategory kCameraTextureTableCategory = MemoryCategory(64);
constexpr MemoryCategory kCameraTransientCategory = MemoryCategory(68);
constexpr int32_t kMaxOutputColorSurfaces = 8;

// View setting defaults and the limits that keep a camera drawable.
constexpr float kDefaultFieldOfView = 60.0f;
constexpr float kDefaultNearClip = 0.3f;
constexpr float kDefaultFarClip = 1000.0f;
constexpr float kDefaultOrthographicSize = 5.0f;
constexpr float kDefaultBackgroundRed = 0.19f;
constexpr float kDefaultBackgroundGreen = 0.30f;
constexpr float kDefaultBackgroundBlue = 0.47f;
constexpr float kDefaultStereoSeparation = 0.022f;
constexpr float kDefaultStereoConvergence = 10.0f;
constexpr float kMinimumNearClip = 0.01f;
constexpr double kFarClipMargin = 0.01;
constexpr float kViewportEpsilon = 1.0e-5f;
constexpr float kCameraSizeEpsilon = 1.0e-5f;
constexpr float kProjectionEpsilon = 1.0e-6f;
constexpr float kDistanceEpsilon = 1.0e-6f;
constexpr float kUnprojectionDepth = 0.95f;
constexpr float kRayStep = 1.0f;
constexpr float kCameraAxisEpsilon = 1.0e-6f;

// Stored field names.
inline constexpr const char* kCameraClearModeField = "m_ClearMode";
inline constexpr const char* kCameraBackgroundField = "m_BackgroundColor";
inline constexpr const char* kCameraViewportField = "m_Viewport";
inline constexpr const char* kCameraNearField = "m_NearClip";
inline constexpr const char* kCameraFarField = "m_FarClip";
inline constexpr const char* kCameraFieldOfViewField = "m_FieldOfView";
inline constexpr const char* kCameraOrthographicField = "m_Orthographic";
inline constexpr const char* kCameraOrthographicFormerField = "m_IsOrthoView";
inline constexpr const char* kCameraOrthographicSizeField = "m_OrthographicSize";
inline constexpr const char* kCameraDepthField = "m_Depth";
inline constexpr const char* kCameraCullingMaskField = "m_VisibleLayers";
inline constexpr const char* kCameraRenderPathField = "m_RenderPath";
inline constexpr const char* kCameraTargetTextureField = "m_TargetTexture";
inline constexpr const char* kCameraTargetDisplayField = "m_TargetDisplay";
inline constexpr const char* kCameraEyeMaskField = "m_StereoEyes";
inline constexpr const char* kCameraAllowHdrField = "m_AllowHighDynamicRange";
inline constexpr const char* kCameraOcclusionField = "m_OcclusionCulling";
inline constexpr const char* kCameraConvergenceField = "m_StereoConvergence";
inline constexpr const char* kCameraSeparationField = "m_StereoSeparation";
inline constexpr const char* kCameraSingleEyeField = "m_SingleEyeStereo";
inline constexpr const char* kCameraRenderTextureType = "PPtr<RenderTexture>";
inline constexpr uint32_t kCameraLayerBitsMetaFlags = 0x400001;

// Log lines of the camera's reports.
constexpr int kCameraMotionWithoutDepthLine = 3101;
constexpr int kCameraForgottenSurfaceLine = 3102;
constexpr int kCameraTargetDestroyedLine = 3103;
constexpr int kCameraTargetBuffersLine = 3104;

struct CameraProjectionSettings
{
    int32_t renderPath;
    float fieldOfView;
    float aspect;
    uint8_t aspectFollowsViewport;
    uint8_t fieldOfViewFromVr;
};

struct CameraMatrices
{
    Matrix4x4 worldToView;
    Matrix4x4 projection;
    Vector3 position;
};

struct CameraMatrixState
{
    Matrix4x4 worldToView;
    Matrix4x4 projection;
    Matrix4x4 skyProjection;
    uint8_t automaticWorldToView;
    uint8_t automaticProjection;
    uint8_t automaticSky;
};

struct CameraRay
{
    Vector3 origin;
    Vector3 direction;
};


// Renderables that live for one frame of one camera.
struct TransientRenderList
{
    explicit TransientRenderList(MemoryCategory category) : renderables(category), nodes(category) {}
    DynamicArray<SceneObject*> renderables;
    DynamicArray<void*> nodes;
};

struct CameraCallback
{
    void (*function)(class Camera& camera, void* userData);
    void* userData;
};

// A temporary render texture borrowed for one rendering.
struct CameraTemporaryTexture
{
    int32_t key;
    RenderTexture* texture;
};

// The component that turns its entity's pose into a view of the scene: view
// settings the data files store, the matrices derived from them, the target it
// draws into and the per-frame resources of its rendering.
class Camera : public Behaviour, public CameraView, public ScreenLayerCamera
{
    GANNET_CLASS(Camera, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    Camera(MemoryCategory category, int32_t creationMode);
    ~Camera() override;

    static Camera* Create(MemoryCategory category, int32_t creationMode);
    static SceneObject* Produce(MemoryCategory category, int32_t creationMode) { return Create(category, creationMode); }
    static void InitClass();
    // The class has no post-init work; its cleanup empties the render-loop hooks its init filled.
    static void PostInitClass() {}
    static void CleanupClass();
    static void OnTransformChanged(SceneObject* component, int32_t messageId, MessageData* data);
    // A class-level query that answers true, computed once.
    virtual bool QueryClassCapability() const;

    void Reset() override;
    void CheckConsistency() override { ValidateSettings(); }
    void ValidateSettings();
    void AboutToDestroy() override;
    void WakeAfterLoad(int32_t mode) override;
    void UpdateEnabledState(int32_t flags);
    void AttachToUpdater() override;
    void DetachFromUpdater() override;

    template <class Pass> void Transfer(Pass& pass);

    // ---- settings ------------------------------------------------------------------------------------
    bool SetAspect(float aspect);
    float GetAspect() const { return m_Aspect; }
    bool SetFieldOfView(float degrees);
    void ResetFieldOfView();
    float GetFieldOfView() const { return m_FieldOfView; }
    // The stored values unless the VR module supplies its own (then the
    // headset's field of view is kept as the camera's).
    float GetVerticalFov() const;
    float GetStereoSeparation() const;
    void SetStereoSeparation(float value) { m_StereoSeparation = value; }
    bool SetNearClip(float value);
    float GetNearClip() const override { return nearClip; }
    bool SetFarClip(float value);
    float GetFarClip() const { return farClip; }
    bool SetOrthographicSize(float value);
    float GetOrthographicSize() const { return m_OrthographicSize; }
    bool SetOrthographic(bool on);
    bool GetOrthographic() const { return m_Orthographic; }
    void SetClearMode(uint32_t mode) { m_ClearMode = mode; }
    uint32_t GetClearMode() const { return m_ClearMode; }
    void SetClearColor(const Color& color) { m_BackgroundColor = color; }
    const Color& GetClearColor() const { return m_BackgroundColor; }
    void SetVisibleLayers(uint32_t mask) { visibleLayerMask = mask; }
    uint32_t GetCullingMask() const override { return visibleLayerMask; }
    void SetSecondaryLayerMask(uint32_t mask) { m_SecondaryLayerMask = mask; }
    uint32_t GetSecondaryLayerMask() const { return m_SecondaryLayerMask; }
    void SetDepth(float depth);
    float GetDepth() const override { return m_Depth; }
    void SetDepthTextureMode(uint32_t bits);
    uint32_t GetDepthTextureMode() const override { return m_DepthTextureMode; }
    bool HasTargetTexture() const override { return GetTargetTexture() != nullptr; }
    void* GetCameraComponent() override { return this; }
    bool IsViewActiveAndEnabled() const override { return IsActiveAndEnabled(); }
    int32_t GetCameraId() const override { return GetInstanceId(); }
    void SetTargetDisplay(int32_t display);
    int32_t GetTargetDisplay() const { return m_TargetDisplay; }
    void SetRenderPath(int32_t path) { m_RenderPath = path; }
    int32_t GetRenderPathSetting() const { return m_RenderPath; }
    Shader* GetReplacementShader() const;
    void SetReplacementShader(Shader* shader, const String& tag);
    void ResetReplacementShader();
    const String& GetReplacementTag() const { return m_ReplacementTag; }
    RenderTexture* GetTargetTexture() const;
    InstanceId GetTargetTextureId() const { return m_TargetTexture; }
    // Points the camera at a render texture (0: the display).
    void SetTargetTexture(RenderTexture* texture);
    CameraProjectionSettings GetProjectionSettings() const;
    bool IsRendering() const { return m_Rendering != 0; }
    void ClearTransientRenderList(uint32_t keep) override;
    TransientRenderList* GetTransientRenderList() const { return m_TransientList; }
    Vector3 GetWorldPosition() const;
    void UpdateVelocity();
    const Vector3& GetVelocity() const { return m_Velocity; }
    bool IsValidForRendering() const;

    // ---- culling -------------------------------------------------------------------------------------
    // The whole cull into the scope, on the main thread.
    static void Cull(const CullRequest& request, CameraRenderScope& scope);
    void CullWithDefaults(CameraRenderScope& scope, uint32_t flags);
    void CullWithReplacement(Shader* shader, const String& tag, CameraRenderScope& scope);
    void PrepareCullingParameters(const CullRequest& request, int32_t renderPath, CameraRenderScope& scope);
    static void FillCullingParameters(const Camera& camera, CullingParameters& out);
    static void FillPlanarLayerDistances(const Camera& camera, float* out, float base);
    static void FillRendererLists(const CullRequest& request, CameraRenderScope& scope);
    static void CollectGroupRecords(CameraRenderScope& scope, Camera& camera);
    // The render path this camera draws with: the tier's when the setting is
    // -1; paths 2 and 3 only where the device, the projection and the camera allow.
    int32_t GetRenderPath() const;
    bool IsCulling() const { return m_Culling != 0; }
    void CopyFrom(const Camera& other);
    void CopyState(const Camera& other);
    void AddPostRenderCallback(void (*function)(Camera&, void*), void* userData);
    // An image effect of a component on the camera's entity joins (or, every
    // entry of the same component and callback, leaves) the render loop's chain.
    void AddImageEffect(const ImageEffectEntry& effect);
    void RemoveImageEffect(const ImageEffectEntry& effect);
    CommandListArray* GetEventCommandLists() const { return m_EventLists; }
    CameraRenderLoopState* GetRenderLoopState() const { return m_RenderLoopState; }
    // While set, the camera's render loop draws the extra draw nodes without
    // calling their callbacks. Not stored; off for a new camera.
    void SetSkipsExtraNodeCallbacks(bool skip) { m_SkipsExtraNodeCallbacks = skip ? 1 : 0; }
    bool SkipsExtraNodeCallbacks() const { return m_SkipsExtraNodeCallbacks != 0; }
    // The frame's texture of a kind: 2 the current target, 1 what is bound as
    // colour target 0, the others the render loop's textures of that number.
    RenderTexture* GetFrameTexture(int32_t kind) const;
    DynamicArray<CameraTemporaryTexture>* GetTemporaryTextures() const { return m_TemporaryTextures; }
    // Gives the frame's command-list resources, loop textures, depth textures
    // and (unless the camera renders stereo) temporaries back.
    bool ReleaseFrameResources(CameraRenderScope* scope = nullptr);

    // ---- rendering -----------------------------------------------------------------------------------
    bool Render(CameraRenderScope& scope, ShaderGlobalState& state, const CameraMatrices* matrices, uint32_t flags);
    bool RenderWithDefaults(CameraRenderScope& scope, ShaderGlobalState& state, uint32_t flags)
    {
        return Render(scope, state, nullptr, flags);
    }
    void RenderWithReplacement(uint32_t flags, Shader* shader, const String& tag);
    float SetupRender(ShaderGlobalState& state, const CameraMatrices& matrices, uint32_t flags);
    float SetupRenderWithMatrices(ShaderGlobalState& state, uint32_t flags);
    float SetupRenderAsCurrent(ShaderGlobalState& state);
    void SetShaderConstants(ShaderGlobalState& state, const CameraMatrices& matrices);
    void RenderDepthTextures(CameraRenderScope& scope, PreparedRenderData& prepared, uint32_t flags);
    void RenderDepthTexture(CameraRenderScope& scope, PreparedRenderData& prepared, ShaderGlobalState& state,
                            uint32_t flags);
    void RenderDepthNormalsTexture(CameraRenderScope& scope, PreparedRenderData& prepared, ShaderGlobalState& state,
                                   uint32_t flags);
    using ScenePassFunction = void (*)(Camera& camera, CameraRenderContext& loop, void* argument);
    void RenderScenePasses(CameraRenderScope& scope, PreparedRenderData& prepared, uint32_t flags,
                           ScenePassFunction pass = nullptr, void* argument = nullptr);
    void FinishRendering(uint32_t flags);
    void BeginStereoPass(GraphicsDevice& device, ShaderGlobalState& state, uint32_t flags);
    void EndStereoPass(GraphicsDevice& device, ShaderGlobalState& state, uint32_t flags);
    // ---- stereo --------------------------------------------------------------------------------------
    bool RendersStereo() const;
    // 0 one eye at a time; 1 and 2 the device's two single-pass techniques.
    int32_t GetStereoMode() const;
    // What a stereo render calls per pass; normally Camera::Render.
    using StereoRenderFunction = bool (*)(Camera& camera, CameraRenderScope& scope, ShaderGlobalState& state,
                                          const CameraMatrices* matrices, uint32_t flags, void* userData);
    void RenderStereo(uint32_t renderFlags, uint32_t cullFlags, StereoRenderFunction render, void* userData);
    // ---- cube maps -----------------------------------------------------------------------------------
    // The camera's surroundings into the faces of the mask (bit i face i) of a
    // cube-map texture or a cube render texture; false when nothing could be rendered.
    bool RenderToCubeMap(Texture* target, uint32_t faceMask);
    // The same with a culling hook that every face's culling jobs call with
    // their visible lists and the user word (it may shorten them).
    bool RenderToCubeFaces(Texture* target, uint32_t faceMask,
                           void (*cullHook)(IndexList& list, const AABB* bounds, int32_t listIndex, void* data),
                           void* hookData);
    void DrawOverlays(CameraRenderScope& scope, ShaderGlobalState& state, uint32_t flags);
    void DrawScreenOverlay(ShaderGlobalState& state, uint32_t flags);
    bool NeedsIntermediateTarget() const;
    int32_t GetAntiAliasing() const;
    bool UsesHighDynamicRange() const;
    bool RendersStraightToBackBuffer(bool needsIntermediate) const;
    // What the target texture already holds under the camera, into the
    // intermediate target it draws into instead (clear modes that keep it).
    void CopyKeptContents(ShaderGlobalState& state, RenderTexture& targetTexture, RenderTexture& intermediate);
    void GetRenderWarnings(StringArray& out) const;
    bool IsHighDynamicRangeActive() const { return m_HighDynamicRangeActive != 0; }
    RenderTexture* GetDepthTexture() const { return m_DepthTexture; }
    RenderTexture* GetDepthNormalsTexture() const { return m_DepthNormalsTexture; }
    // The render loop's share of this camera's render; made on first use.
    CameraRenderContext& GetRenderContext();

    // The fields the script bindings read and write directly.
    float scriptValues[2] = {0.0f, 0.0f};
    uint8_t drawFlag = 0;
    uint8_t scriptFlag = 1;
    int32_t cameraKind = 1;
    uint8_t sphericalLayerCulling = 0;
    bool occlusionCulling = true;
    bool allowHighDynamicRange = false;
    bool singleEyeStereo = false;
    int32_t stereoEyeMask = 3;
    float stereoConvergence = kDefaultStereoConvergence;
    float layerCullDistances[32] = {};
    // Run-time fields other subsystems read; never stored.
    InstanceId projectorExclusion = 0;
    // Made with the camera; emptied by its clean-up (unless stereo), destroyed with it.
    ShadowMapCache* shadowMapCache = nullptr;
    int32_t transparencySortMode = 0;
    int32_t opaqueSortMode = 0;
    uint8_t clearStencil = 0;
    uint8_t keepMainProjection = 0;

    // ---- matrices ------------------------------------------------------------------------------------
    const Matrix4x4& GetWorldToViewMatrix() const;
    void GetViewToWorldMatrix(Matrix4x4& out) const;
    void BuildWorldToViewMatrix(Matrix4x4& out) const;
    void SetWorldToViewMatrix(const Matrix4x4& m);
    bool ResetWorldToViewMatrix();
    const Matrix4x4& GetProjectionMatrix() const;
    void SetProjectionMatrix(const Matrix4x4& m);
    bool ResetProjectionMatrix();
    void BuildProjection(float zNear, float zFar, float fieldOfView, float aspect, Matrix4x4& out) const;
    const Matrix4x4& GetViewProjectionMatrix() const;
    void GetSkyProjection(float nearDistance, Matrix4x4& out) const;
    const Matrix4x4& GetCullingMatrix() const;
    void SetCullingMatrix(const Matrix4x4& m);
    // Culls with the view-projection again.
    void ResetCullingMatrix() { m_Automatic[kAutoCulling] = 1; }
    void SetOverrideProjection(const Matrix4x4& m);
    const Matrix4x4& GetMotionProjection() const;
    void StorePreviousViewProjection() override;
    const Matrix4x4& GetPreviousViewProjection() const { return m_PreviousViewProjection; }
    void GetMatrices(CameraMatrices& out) const;
    // The smaller of the quality level's shadow distance and the far clip.
    float GetShadowDistance() const;
    float GetNearFromProjection() const;
    float GetFarFromProjection() const;
    void CalculateFrustumPlanes(FrustumPlanes& out, const Matrix4x4& m, float farDistance, float& base,
                                bool useCameraAxis) const;
    void SaveMatrixState(CameraMatrixState& out) const;
    void RestoreMatrixState(const CameraMatrixState& state);
    // An eye's matrices, from the VR module while they are automatic and the
    // camera renders stereo, else as scripts set them.
    const Matrix4x4& GetStereoViewMatrix(int32_t eye) const;
    const Matrix4x4& GetStereoProjectionMatrix(int32_t eye) const;
    const Matrix4x4& GetStereoProjection(int32_t eye) const { return GetStereoProjectionMatrix(eye); }
    const Matrix4x4& GetStereoViewProjectionMatrix(int32_t eye) const;
    void GetStereoSkyProjection(int32_t eye, float nearDistance, Matrix4x4& out) const;
    void SetStereoViewMatrix(int32_t eye, const Matrix4x4& m);
    void ResetStereoViewMatrices() { m_Automatic[kAutoStereoViews] = 1; }
    void SetStereoProjectionMatrix(int32_t eye, const Matrix4x4& m);
    void ResetStereoProjectionMatrices() { m_Automatic[kAutoStereoProjections] = 1; }
    // One eye's view and projection, as the shadow casters of a stereo camera draw with.
    void SetStereoMatrices(int32_t eye, const Matrix4x4& view, const Matrix4x4& projection)
    {
        m_StereoView[eye & 1] = view;
        m_StereoProjection[eye & 1] = projection;
    }

    // Dirty bytes: world-to-view, projection, view-projection, sky projection.
    enum Dirty { kDirtyWorldToView, kDirtyProjection, kDirtyViewProjection, kDirtySky, kDirtyCount };
    bool IsDirty(Dirty which) const { return m_Dirty[which] != 0; }
    // Automatic bytes.
    enum Automatic { kAutoWorldToView, kAutoProjection, kAutoSky, kAutoStereoViews, kAutoStereoProjections,
                     kAutoCulling, kAutoCount };
    bool IsAutomatic(Automatic which) const { return m_Automatic[which] != 0; }
    bool GetAspectFollowsViewport() const { return m_AspectFollowsViewport != 0; }
    bool GetFieldOfViewFromVr() const { return m_FieldOfViewFromVr != 0; }

    // ---- viewport and targets ------------------------------------------------------------------------
    Rect GetTargetRect(bool useEyeTarget) const override;
    Rect GetViewportPixels() const;
    Rect GetViewportPixels(int32_t eye) const override;
    RectInt GetViewportPixelsRounded() const;
    Rect GetRenderViewportPixels() const;
    // What the passes of a render draw over: the whole intermediate target
    // while the camera draws into one, else its viewport.
    Rect GetPixelRect() const override { return GetRenderViewportPixels(); }
    const Rect& GetViewportFraction() const { return normalizedViewport; }
    void SetViewportFraction(const Rect& viewport);
    void SetViewportPixels(const Rect& pixels);
    void ResetAspect();
    void RefreshAspect() override;
    static Rect GetCameraOrScreenRect(const Camera* camera);
    void BindOutputSurfaces(RenderTexture* texture);
    bool SetTargetBuffers(int32_t count, const RenderBuffer* colors, const RenderBuffer& depth);
    void SetOutputTargets(RenderTexture* texture, int32_t count, RenderSurface* const* colors, RenderSurface* depth,
                          RenderTexture* const* textures);
    void ForgetSurface(RenderSurface* surface, RenderTexture* texture);
    void OnTargetTextureDestroyed(RenderTexture* texture);
    void OnTextureDestroyed(Texture* texture) override;
    void OnSurfaceReleased(RenderSurface* surface, Texture* texture) override;
    bool BindRenderTargets();
    int32_t GetOutputColorCount() const { return m_OutputColorCount; }
    RenderSurface* GetOutputColorSurface(int32_t i) const { return m_OutputColors[i]; }
    RenderSurface* GetOutputDepthSurface() const { return m_OutputDepth; }
    RenderTexture* GetOutputColorTexture(int32_t i) const { return m_OutputTextures[i]; }
    RenderTexture* GetCurrentTarget() const { return m_CurrentTarget; }
    void SetCurrentTarget(RenderTexture* target) { m_CurrentTarget = target; }
    void SetRenderingToEyeTarget(bool on) { m_RenderingToEyeTarget = on ? 1 : 0; }

    // ---- conversions ---------------------------------------------------------------------------------
    Vector3 ScreenToViewportPoint(const Vector3& p) const override;
    Vector3 ViewportToScreenPoint(const Vector3& p) const;
    Vector3 WorldToScreenPoint(const Vector3& p, bool* ok = nullptr) const;
    Vector3 ScreenToWorldPoint(const Vector3& p, bool* ok = nullptr) const;
    Vector3 WorldToViewportPoint(const Vector3& p) const;
    Vector3 ViewportToWorldPoint(const Vector3& p) const;
    CameraRay RayThroughScreenPoint(float x, float y) const;
    CameraRay ViewportPointToRay(float x, float y) const;
    Vector3 ViewportToViewPoint(const Vector3& p) const;
    void CalculateFrustumCorners(const Rect& viewport, float distance, int32_t eye, Vector3 out[4]) const;
    float GetFarPlaneWidth() const;

    // ---- clearing and sky ----------------------------------------------------------------------------
    // Clears the camera's part of the current target by its clear mode.
    void Clear(bool colourOnly);
    // Draws the sky for clear mode 1, between camera events 14 and 15.
    void DrawSkyIfNeeded();
    // The camera's own sky override when it is active, enabled and has a
    // material; else the scene's sky material; possibly null.
    Material* GetSkyMaterial() const;

private:
    void ResetState();
    void DestroyRenderContext();
    void MakeProjectionDirty();
    void ApplyProjectionRule(float zNear, float zFar, float fieldOfView, float aspect, Matrix4x4& out) const;
    // Copies what the passes below the camera read of it into the view.
    void PublishView() const;
    // The camera-to-world and inverse view-projection matrices of the current
    // view-projection, computed once per rebuild for the conversions.
    void RefreshInverses() const;
    Transform* GetOwnerTransform() const;

    mutable Matrix4x4 m_WorldToView;
    mutable Matrix4x4 m_Projection;
    mutable Matrix4x4 m_ViewProjection;
    mutable Matrix4x4 m_SkyProjection;
    // Written by the const getters that follow the VR module.
    mutable float m_FieldOfView = kDefaultFieldOfView;
    mutable Matrix4x4 m_StereoView[2];
    mutable Matrix4x4 m_StereoProjection[2];
    mutable Matrix4x4 m_StereoViewProjection[2];
    mutable Matrix4x4 m_CullingMatrix;
    InstanceId m_TargetTexture = 0;
    RenderSurface* m_OutputColors[kMaxOutputColorSurfaces] = {};
    int32_t m_OutputColorCount = 1;
    RenderSurface* m_OutputDepth = nullptr;
    RenderTexture* m_OutputTextures[kMaxOutputColorSurfaces] = {};
    int32_t m_TargetDisplay = 0;
    InstanceId m_ReplacementShader = 0;
    String m_ReplacementTag;
    uint32_t m_ClearMode = 1;
    Color m_BackgroundColor;
    uint32_t m_SecondaryLayerMask = 0xFFFFFFFFu;
    float m_Depth = 0.0f;
    Vector3 m_Velocity;
    Vector3 m_LastPosition;
    float m_OrthographicSize = kDefaultOrthographicSize;
    int32_t m_RenderPath = -1;
    float m_Aspect = 1.0f;
    uint32_t m_DepthTextureMode = 0;
    mutable uint8_t m_Dirty[kDirtyCount];
    uint8_t m_Automatic[kAutoCount];
    uint8_t m_AspectFollowsViewport = 1;
    uint8_t m_FieldOfViewFromVr = 1;
    bool m_Orthographic = false;
    float m_StereoSeparation = kDefaultStereoSeparation;
    uint8_t m_Rendering = 0;
    uint8_t m_RenderingToEyeTarget = 0;
    uint8_t m_Culling = 0;
    uint8_t m_OverrideValid = 0;
    uint8_t m_SkipsExtraNodeCallbacks = 0;
    CameraRenderLoopState* m_RenderLoopState = nullptr;
    DynamicArray<CameraTemporaryTexture>* m_TemporaryTextures = nullptr;
    TransientRenderList* m_TransientList = nullptr;
    CommandListArray* m_EventLists = nullptr;
    RenderTexture* m_CurrentTarget = nullptr;
    RenderTexture* m_DepthTexture = nullptr;
    RenderTexture* m_DepthNormalsTexture = nullptr;
    CameraRenderContext* m_RenderContext = nullptr;
    uint8_t m_HighDynamicRangeActive = 0;
    DynamicArray<CameraCallback> m_PostRenderCallbacks;
    Matrix4x4 m_PreviousViewProjection;
    Matrix4x4 m_OverrideProjection;
    mutable Matrix4x4 m_CameraToWorld;
    mutable Matrix4x4 m_InverseViewProjection;
    mutable uint8_t m_InversesDirty = 1;
};

template <class Pass> void TransferCameraLayerMask(Pass& pass, uint32_t& bits, const char* name)
{
    if (!pass.BeginComposite(name, "BitField", &bits, 0))
        return;
    pass.SetVersion(2);
    pass.TransferScalar(bits, "m_Bits", kUInt32TypeName, kCameraLayerBitsMetaFlags);
    pass.EndComposite();
}

template <class Pass> void Camera::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kCameraVersion);
    TransferField(pass, m_ClearMode, kCameraClearModeField);
    TransferColor(pass, m_BackgroundColor, kCameraBackgroundField);
    TransferRect(pass, normalizedViewport, kCameraViewportField);
    TransferField(pass, nearClip, kCameraNearField);
    TransferField(pass, farClip, kCameraFarField);
    TransferField(pass, m_FieldOfView, kCameraFieldOfViewField);
    TransferField(pass, m_Orthographic, kCameraOrthographicField);
    pass.Align();
    TransferField(pass, m_OrthographicSize, kCameraOrthographicSizeField);
    TransferField(pass, m_Depth, kCameraDepthField);
    TransferCameraLayerMask(pass, visibleLayerMask, kCameraCullingMaskField);
    TransferField(pass, m_RenderPath, kCameraRenderPathField);
    TransferObjectRef(pass, m_TargetTexture, kCameraTargetTextureField, kCameraRenderTextureType);
    TransferField(pass, m_TargetDisplay, kCameraTargetDisplayField);
    if constexpr (PassTraits<Pass>::kReadsByName)
        pass.TransferNamedInt(stereoEyeMask, kCameraEyeMaskField);
    else
        TransferField(pass, stereoEyeMask, kCameraEyeMaskField);
    TransferField(pass, allowHighDynamicRange, kCameraAllowHdrField);
    TransferField(pass, occlusionCulling, kCameraOcclusionField);
    pass.Align();
    TransferField(pass, stereoConvergence, kCameraConvergenceField);
    TransferField(pass, m_StereoSeparation, kCameraSeparationField);
    TransferField(pass, singleEyeStereo, kCameraSingleEyeField);
}

// The camera component on an entity, for the screen-element layer.
const ScreenLayerCamera* FindScreenLayerCamera(Entity* entity);

// Points the script components' image callbacks at the chain of the camera on
// their entity.
void InstallScriptCameraHooks();
