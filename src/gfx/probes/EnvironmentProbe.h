/*
 * Declares the probe component with its settings, defaults and stored field names, and the
 * template that transfers them. The settings pass through Transfer in a fixed order, while the
 * run-time fields are mostly written by the manager as it queues, captures and finishes. A request
 * is known by its frame number: RequestRender returns it and IsFinished compares it with the frame
 * of the last finished capture.
 */
#pragma once

#include "math/AABB.h"
#include "math/Color.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class RenderTexture;
class Texture;
struct ProbeRenderTarget;

constexpr int32_t kEnvironmentProbeClassId = 215;
// Transfer converts the intensity of data at version 1 or lower.
constexpr int16_t kEnvironmentProbeVersion = 2;

// Chooses the capture path and the texture's dimension: a cube map from perspective faces, or one
// 2-D image from an orthographic camera. The numbers are saved with the probe, so changing one
// would give existing data another meaning.
enum EnvironmentProbeType : int32_t
{
    kProbeTypeCube = 0,
    kProbeTypeCard = 1,
};
// Selects the texture that GetTextureInUse returns. These numbers are saved as well.
enum EnvironmentProbeMode : int32_t
{
    kProbeModeBaked = 0,
    kProbeModeRealtime = 1,
    kProbeModeCustom = 2,
};
// Refresh modes: capture when woken, every frame; any other value on request.
constexpr int32_t kProbeRefreshOnWake = 0;
constexpr int32_t kProbeRefreshEveryFrame = 1;
// Time slicing: all faces in one step, one face per step, everything at once.
constexpr int32_t kProbeSliceAllFaces = 0;
constexpr int32_t kProbeSliceFacePerStep = 1;
constexpr int32_t kProbeSliceNone = 2;

constexpr int32_t kProbeDefaultResolution = 128;
// Lower limit of the setting itself. The texture made from it is kept within the two sizes below,
// so a resolution of 2 is captured at 16.
constexpr int32_t kProbeMinimumResolution = 2;
constexpr int32_t kProbeMinimumTextureSize = 16;
constexpr int32_t kProbeMaximumTextureSize = 2048;
constexpr float kProbeDefaultBoxSize = 10.0f;
constexpr float kProbeDefaultNear = 0.3f;
constexpr float kProbeDefaultFar = 1000.0f;
constexpr float kProbeDefaultShadowDistance = 100.0f;
constexpr float kProbeMinimumNear = 0.01f;
// Least distance from near to far clip, which keeps the camera's depth range from being empty.
constexpr float kProbeMinimumGap = 0.01f;
// Lies below -1 and below frame numbers counted up from 0, so IsFinished answers false for those
// until a first capture ends.
constexpr int32_t kProbeNeverFinished = -9999;
// Log lines of the probe's messages.
constexpr int kProbeImportanceLine = 4101;
constexpr int kProbeModeLine = 4102;
constexpr int kProbeSizeLine = 4103;
constexpr int kProbeHdrLine = 4104;
constexpr int kProbeNotListedLine = 4105;

// Names under which Transfer stores the fields. Some differ from the members: extraCount is
// m_UpdateFrequency, flag3 is m_RenderDynamicObjects and captureOption is m_UseOcclusionCulling.
// Data read by name is matched through them, so renaming one loses the saved value.
inline constexpr const char* kProbeTypeField = "m_Type";
inline constexpr const char* kProbeModeField = "m_Mode";
inline constexpr const char* kProbeRefreshModeField = "m_RefreshMode";
inline constexpr const char* kProbeTimeSlicingField = "m_TimeSlicingMode";
inline constexpr const char* kProbeResolutionField = "m_Resolution";
inline constexpr const char* kProbeExtraCountField = "m_UpdateFrequency";
inline constexpr const char* kProbeBoxSizeField = "m_BoxSize";
inline constexpr const char* kProbeBoxOffsetField = "m_BoxOffset";
inline constexpr const char* kProbeNearField = "m_NearClip";
inline constexpr const char* kProbeFarField = "m_FarClip";
inline constexpr const char* kProbeShadowDistanceField = "m_ShadowDistance";
inline constexpr const char* kProbeClearFlagsField = "m_ClearFlags";
inline constexpr const char* kProbeBackgroundField = "m_BackGroundColor";
inline constexpr const char* kProbeCullingMaskField = "m_CullingMask";
inline constexpr const char* kProbeIntensityField = "m_IntensityMultiplier";
inline constexpr const char* kProbeBlendDistanceField = "m_BlendDistance";
inline constexpr const char* kProbeHdrField = "m_HDR";
inline constexpr const char* kProbeBoxProjectionField = "m_BoxProjection";
inline constexpr const char* kProbeFlag3Field = "m_RenderDynamicObjects";
inline constexpr const char* kProbeCaptureOptionField = "m_UseOcclusionCulling";
inline constexpr const char* kProbeImportanceField = "m_Importance";
inline constexpr const char* kProbeCustomTextureField = "m_CustomBakedTexture";
inline constexpr const char* kProbeBakedTextureField = "m_BakedTexture";



// Supplies an environment texture to the renderers inside its box: a cube map
// captured from its position, or a 2-D image captured from a plane; baked,
// assigned by the user, or captured at run time through the probe manager.
class EnvironmentProbe : public Behaviour
{
    GANNET_CLASS(EnvironmentProbe, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;

    static void InitType();
    static void CleanupType();

    void Reset() override;
    void CheckConsistency() override;
    void AttachToUpdater() override;
    void DetachFromUpdater() override;
    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;

    template <class Pass> void Transfer(Pass& pass);

    void SetImportance(int32_t value);
    void SetMode(int32_t value);
    void SetRefreshMode(int32_t value);
    // This setter and the next do not mark the probe for refresh. The values are read when the
    // next request or texture is made, and the manager applies the size limits.
    void SetTimeSlicing(int32_t value) { timeSlicing = value; }
    void SetResolution(int32_t value) { resolution = value; }
    void SetBakedTexture(InstanceId texture);
    void SetCustomTexture(InstanceId texture);
    // A request made in frame 120 counts as finished once a capture of this probe ends in frame
    // 120 or later, whichever request that capture belonged to.
    bool IsFinished(int32_t requestId) const { return lastFinishedFrame >= requestId; }
    // The texture the probe's mode selects; null when none.
    Texture* GetTextureInUse() const;
    // Centre from the entity's position and the offset, extents half the absolute size.
    AABB GetBounds() const;
    Vector3 GetWorldPosition() const;
    // Asks the manager for a capture with the probe's own time slicing.
    int32_t RequestRender(InstanceId target);
    // Sets needs-refresh; a listed realtime probe refreshed every frame queues a whole capture.
    void RequestRefresh();
    bool IsRealtime() const { return mode == kProbeModeRealtime; }

    int32_t type = kProbeTypeCube;
    int32_t mode = kProbeModeBaked;
    int32_t refreshMode = kProbeRefreshOnWake;
    int32_t timeSlicing = kProbeSliceAllFaces;
    int32_t resolution = kProbeDefaultResolution;
    int32_t extraCount = 0;
    // Sixteen bits wide, hence the upper limit in SetImportance.
    int16_t importance = 1;
    Vector3 boxSize{kProbeDefaultBoxSize, kProbeDefaultBoxSize, kProbeDefaultBoxSize};
    Vector3 boxOffset{0.0f, 0.0f, 0.0f};
    float nearClip = kProbeDefaultNear;
    float farClip = kProbeDefaultFar;
    // Stands in for the quality level's shadow distance while this probe is captured.
    float shadowDistance = kProbeDefaultShadowDistance;
    uint32_t cullingMask = ~0u;
    int32_t clearFlags = 1;
    // The capture camera clears with these colour channels rounded to 8-bit steps and an alpha of
    // 1.
    Color background{0.192157f, 0.301961f, 0.474510f, 0.0f};
    InstanceId bakedTexture = 0;
    InstanceId customTexture = 0;
    float intensity = 1.0f;
    float blendDistance = 1.0f;
    // Non-zero picks the device's default HDR format for the probe's textures.
    uint8_t hdr = 1;
    uint8_t boxProjection = 0;
    uint8_t flag3 = 0;
    // Non-zero turns on occlusion culling for the capture camera.
    uint8_t captureOption = 1;

    // Run-time state, not stored.
    uint8_t queued = 0;
    int32_t lastFinishedFrame = kProbeNeverFinished;
    // Frame number of the latest request, returned again for unforced requests while that one
    // waits.
    int32_t lastRequestId = -1;
    // The probe's slot in the manager's shader data, or -1 when it has none.
    int32_t shaderDataIndex = -1;
    uint8_t needsRefresh = 1;
    // Made at the first finished capture without a user target and overwritten by later ones.
    // Destroyed when the probe is removed or a capture goes to a user target.
    RenderTexture* ownTexture = nullptr;
    // Borrowed from the manager's pool from the first step of a capture until Finish. The pool
    // owns it.
    ProbeRenderTarget* pooledTarget = nullptr;
    // Texture named by the latest request. With 0 the result goes to ownTexture.
    InstanceId targetTexture = 0;
    uint8_t captured = 0;
};

// The order of these calls is the order of the fields in the data, so moving, adding or dropping
// one changes the stored layout.
template <class Pass> void EnvironmentProbe::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kEnvironmentProbeVersion);
    TransferField(pass, type, kProbeTypeField);
    TransferField(pass, mode, kProbeModeField);
    TransferField(pass, refreshMode, kProbeRefreshModeField);
    TransferField(pass, timeSlicing, kProbeTimeSlicingField);
    TransferField(pass, resolution, kProbeResolutionField);
    TransferField(pass, extraCount, kProbeExtraCountField);
    TransferVector3(pass, boxSize, kProbeBoxSizeField);
    TransferVector3(pass, boxOffset, kProbeBoxOffsetField);
    TransferField(pass, nearClip, kProbeNearField);
    TransferField(pass, farClip, kProbeFarField);
    TransferField(pass, shadowDistance, kProbeShadowDistanceField);
    TransferField(pass, clearFlags, kProbeClearFlagsField);
    TransferColor(pass, background, kProbeBackgroundField);
    TransferLayerBits(pass, cullingMask, kProbeCullingMaskField);
    // Must stay ahead of the conversion below, which works on the value just read. Only passes
    // that read by name compile that conversion, and data above version 1 passes through
    // unchanged.
    TransferField(pass, intensity, kProbeIntensityField);
    // Old data kept the intensity in linear space.
    if constexpr (PassTraits<Pass>::kReadsByName)
        if (pass.IsVersionAtMost(1))
            intensity = LinearToSrgb(intensity);
    TransferField(pass, blendDistance, kProbeBlendDistanceField);
    TransferField(pass, hdr, kProbeHdrField);
    TransferField(pass, boxProjection, kProbeBoxProjectionField);
    TransferField(pass, flag3, kProbeFlag3Field);
    TransferField(pass, captureOption, kProbeCaptureOptionField);
    TransferField(pass, importance, kProbeImportanceField);
    // The four one-byte fields and the two-byte importance add up to 6 bytes, so the stream is
    // aligned again before the object references.
    pass.Align();
    TransferObjectRef(pass, customTexture, kProbeCustomTextureField, "PPtr<Texture>");
    TransferObjectRef(pass, bakedTexture, kProbeBakedTextureField, "PPtr<Texture>");
}
