/*
 * Decides how a light's shadows are rendered and passes the outcome to the device. A ShadowMapJob
 * first copies the light's state in its constructor, then takes the camera, cascade splits and
 * quality values in ConfigureFromSettings; both have to happen before its projection set-up runs,
 * which works from those copies. The free functions supply the map size, near plane, split
 * distances and worker job count. The upload functions write the finished values into the device's
 * built-in constants and the render state, whose pass bits RenderStateBlock maintains.
 */
#include "gfx/camera/shadows/ShadowSettings.h"

#include "app/FeatureSettingsManager.h"
#include "app/GlobalJobQueue.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/shadows/CameraLightCullData.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "app/quality/QualityLevels.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "scene/effects/ShaderSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>


// ---- render state pass bits ------------------------------------------------------------------------------

void RenderStateBlock::SetPassMode(ShaderGlobalState& block, int32_t kind, int32_t a, int32_t b, bool c, bool d)
{
    // Rewrites just the bits it owns and keeps the rest of the word. The soft bit needs a == 2
    // together with d, the directional bit needs kind and b both 1 and a non-zero, and c overrides
    // kind when the pass kind is picked.
    uint32_t word = uint32_t(block.value);
    word = (a == 2 && d) ? word | kPassFlagSoft : word & ~kPassFlagSoft;
    word = (kind == 1 && a != 0 && b == kind) ? word | kPassFlagDirectional : word & ~kPassFlagDirectional;
    const uint32_t kindBits = c ? kPassKindCollect : (kind == 2 ? kPassKindLighting : kPassKindForward);
    word = (word & ~kPassKindMask) | kindBits;
    block.value = int32_t(word);
}

void RenderStateBlock::ClearPassMode(ShaderGlobalState& block)
{
    block.value = int32_t(uint32_t(block.value) & ~kPassModeMask);
}

void RenderStateBlock::SetSignBits(ShaderGlobalState& block, int32_t sign)
{
    // Both bits are cleared first, so a sign of 0 leaves neither. The first bit then means
    // non-zero and the second negative.
    uint32_t word = uint32_t(block.value) & ~(kRenderStateSignBitA | kRenderStateSignBitB);
    if (sign > 0)
        word |= kRenderStateSignBitA;
    else if (sign < 0)
        word |= kRenderStateSignBitA | kRenderStateSignBitB;
    block.value = int32_t(word);
}

// ---- whether and how ---------------------------------------------------------------------------------------

bool CheckShadowPathConditions(bool flag1, bool flag2, int32_t count, float distance)
{
    // The capability byte that forbids the soft path: the restricted feature-level limits.
    const bool forbidden = GetGraphicsCaps().featureLevel9Limits;
    return flag1 && flag2 && !forbidden && count > 1 && distance > kShadowDistanceThreshold;
}

float GetShadowNearPlane(const LightSettings& light)
{
    const float near = light.range * kShadowNearPlaneFactor;
    // Proportional to the range up to the limit; above it a fixed distance takes over, so lights
    // with a long range do not lose shadows close to them.
    return near > kShadowNearPlaneLimit ? kShadowNearPlaneFixed : near;
}

// Writes n + 1 entries into both arrays, since the end of one cascade is the start of the next. n
// has to be 1, 2 or 4, as the inner fractions are filled for those counts alone. From near 1 to
// far 101, a fraction of 0.25 lies at 26.
void ComputeCascadeSplits(float* fractions, int32_t n, float nearClip, float farClip, float* distances,
                          float twoSplit, const Vector3& fourSplits)
{
    fractions[0] = 0.0f;
    fractions[n] = 1.0f;
    if (n == 2)
        fractions[1] = twoSplit;
    else if (n == 4)
    {
        fractions[1] = fourSplits.x;
        fractions[2] = fourSplits.y;
        fractions[3] = fourSplits.z;
    }
    distances[0] = nearClip;
    distances[n] = farClip;
    for (int32_t i = 1; i < n; ++i)
        distances[i] = fractions[i] * (farClip - nearClip) + nearClip;
}

int32_t NextPowerOfTwo(int32_t value)
{
    if (value <= 1)
        return 1;
    // Subtracting one first keeps exact powers unchanged: 8 becomes 7, whose bits are already
    // full, and returns to 8, while 5 becomes 4, is filled to 7 and gives 8. Values above 2^30 are
    // held at 2^30 so the result fits a signed int.
    uint32_t v = uint32_t(value) - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v >= 0x40000000u ? 0x40000000 : int32_t(v + 1);
}

// Sizes the map from the light's extent on screen, rounded up to a power of two and halved shift
// times, then limited by video memory and the device. A spot light with both fractions 0.5 on a
// 1920 by 1080 view gives 1920, rounded to 2048; a shift of 1 makes it 1024.
int32_t ComputeShadowMapSize(const CameraLightCullData& camera, int32_t lightType, float fx, float fy,
                             int32_t shift, int32_t explicitSize)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const bool large = caps.videoMemoryMB >= kLargeVideoMemoryMB;
    const float w = camera.viewportWidth;
    const float h = camera.viewportHeight;
    // The shift is derived from a resolution setting and may be negative; shifting by a negative
    // or too large count is undefined.
    shift = std::clamp(shift, 0, 30);
    int32_t size = 0;
    int32_t upper = 0;
    int32_t lower = 16;
    switch (lightType)
    {
    case kLightSpot:
        size = NextPowerOfTwo(int32_t(2.0f * std::max(w * fx, h * fy))) >> shift;
        upper = std::min(large ? 2048 : 1024, caps.maxTextureSize);
        break;
    case kLightDirectional:
        size = NextPowerOfTwo(int32_t(float(int32_t(std::max(w, h))) * kDirectionalShadowSizeFactor)) >> shift;
        upper = std::min(large ? 4096 : 2048, caps.maxTextureSize);
        lower = 32;
        break;
    case kLightPoint:
        size = NextPowerOfTwo(int32_t(std::max(w * fx, h * fy))) >> shift;
        upper = std::min(large ? 1024 : 512, caps.maxCubemapSize);
        break;
    default:
        return 128;
    }
    // An explicit size replaces the computed one, shift included, but still passes through the
    // limits below.
    if (explicitSize > 0)
        size = NextPowerOfTwo(explicitSize);
    size = std::max(size, lower);
    // The upper limit comes last, so it wins should the device's maximum lie below the lower one.
    return std::min(size, upper);
}

// A point light gets 1, 2, 3 or 6 jobs, counts that divide its six faces evenly: 500 casters run
// as 3 jobs with 4 workers and as 2 jobs with 2. Other lights get one job plus one for each full
// batch of casters, up to the worker count. The result is at least 1.
int32_t ComputeShadowCasterJobCount(int32_t lightType, int32_t casterCount, int32_t workers)
{
    workers = std::max(workers, 1);
    const int32_t c = std::max(casterCount, 0);
    if (lightType == kLightPoint)
    {
        if (c > 768 && workers >= 6)
            return 6;
        if (c > 384 && workers >= 3)
            return 3;
        if (c <= 256 || workers < 2)
            return 1;
        return 2;
    }
    return std::min(workers, c / kShadowCastersPerJob + 1);
}

// ---- the job ----------------------------------------------------------------------------------------------

ShadowMapJob::ShadowMapJob(LightSettings& settings) : light(&settings)
{
    // Balanced by the Release in the destructor; the reference keeps the light alive while the
    // set-up job reads it.
    settings.Retain();
    casterMin = Vector3::Infinity;
    casterMax = -Vector3::Infinity;
    for (Matrix4x4& m : samplingMatrices)
        m.SetZero();
    std::memset(static_cast<void*>(cascades), 0, sizeof(cascades));
    std::memset(static_cast<void*>(faces), 0, sizeof(faces));
    for (Vector4& sphere : cascadeSpheres)
        sphere = Vector4(0.0f, 0.0f, 0.0f, -1.0f);
    lightMatrix.SetIdentity();
    worldToLight.SetIdentity();
    camera.projection.SetIdentity();
    camera.cameraToWorld.SetIdentity();
    camera.shadowProjection.SetIdentity();
    camera.clipToWorld.SetIdentity();
    // The projection set-up runs on a worker: it reads these copies, not the shared record.
    lightType = settings.type;
    lightMatrix = settings.worldPose;
    worldToLight = settings.inverseWorldPose;
    lightPosition = settings.worldPose.GetPosition();
    const Vector3 axis = settings.worldPose.GetAxis(2);
    // A light matrix with a collapsed z axis falls back to +z instead of dividing by zero.
    lightForward = axis.Magnitude() > 0.0f ? axis / axis.Magnitude() : Vector3(0.0f, 0.0f, 1.0f);
    lightRange = settings.GetRange();
    spotCotangent = settings.spotCotangent;
    shadowType = settings.shadows.shadowKind;
    bias = settings.shadows.depthBias;
    normalBias = settings.shadows.normalBias;
}

ShadowMapJob::~ShadowMapJob()
{
    // The set-up job writes into this object: it must be done before the memory goes.
    WaitForJobGroup(setupJob);
    if (light)
        light->Release();
}

ShadowMapJob* ShadowMapJob::Create(LightSettings& settings)
{
    return NewTagged<ShadowMapJob>(kShadowMapCategory, settings);
}

void ShadowMapJob::ConfigureFromSettings(const CameraLightCullData& cullData, const QualityLevel& level,
                                         bool tierAllowsCascades)
{
    explicitSize = light->shadows.customMapResolution;
    // Each step below resolution 3 halves the map: 3 gives a shift of 0, and 1 gives a shift of 2,
    // a quarter of the size.
    resolutionShift = 3 - light->GetShadowResolution();
    lightType = light->type;

    camera.planes = cullData.frustumPlanes;
    camera.cameraToWorld = cullData.cameraToWorld;
    camera.clipToWorld = cullData.clipToWorld;
    camera.projection = cullData.shadowProjection;
    camera.nearDistance = cullData.nearClip;
    camera.farDistance = cullData.farClip;
    camera.position = cullData.position;
    camera.projectionNear = cullData.projectionNear;
    camera.projectionFar = cullData.projectionFar;
    camera.planesFarDistance = cullData.shadowDistance;
    camera.fieldOfView = cullData.fieldOfView;
    camera.orthographic = cullData.orthographic;
    // The cascades are split over, and fitted to, the distance the camera's
    // shadows reach: the level's distance cut at the far clip, so that no
    // cascade is spent beyond what the camera sees.
    camera.shadowDistance = cullData.shadowDistance;

    // Only a directional light seen by a perspective camera is split. Counts other than 2 and 4
    // fall back to 1, which is what the split table and the map's grid can handle.
    int32_t n = 1;
    if (lightType == kLightDirectional && !cullData.orthographic)
    {
        n = tierAllowsCascades ? level.shadowCascadeCount : 1;
        if (n != 2 && n != 4)
            n = 1;
    }
    ComputeCascadeSplits(camera.splitFractions, n, cullData.nearClip, cullData.shadowDistance, camera.splitDistances,
                         level.shadowTwoSplit, level.shadowFourSplits);
    cascadeCount = n;

    camera.projectionMode = level.shadowProjectionMode;
    if (camera.projectionMode == 1)
    {
        camera.shadowProjection = cullData.shadowProjection;
        camera.cameraToWorld = cullData.cameraToWorld;
    }

    for (int32_t i = n + 1; i <= kMaxShadowMapCascades; ++i)
    {
        // Fills the table past the last cascade by scaling the entry before, so the unused entries
        // hold defined values.
        camera.splitFractions[i] = camera.splitFractions[i - 1] * kCascadeSplitExtension;
        camera.splitDistances[i] = camera.splitDistances[i - 1] * kCascadeSplitExtension;
    }
    for (Vector4& sphere : cascadeSpheres)
        sphere = Vector4(0.0f, 0.0f, 0.0f, -1.0f);
    for (int32_t i = n; i < kMaxShadowMapCascades; ++i)
        cascades[i].sampling.SetZero();

    cascadesAllowed = tierAllowsCascades ? 1 : 0;
    featureA = GetShadowFeatureSwitch(kSoftShadowFeatureSwitchA) ? 1 : 0;
    featureB = GetShadowFeatureSwitch(kSoftShadowFeatureSwitchB) ? 1 : 0;
    shadowMode = level.shadowMode;
    shadowDistance = level.shadowDistance;
    shadowAuxDistance = level.shadowAuxDistance;
}

// Looks up the current quality level and the device tier, then defers to the overload above.
// Without quality levels a default level stands in; without shader settings, or with a tier out of
// range, cascades are not allowed.
void ShadowMapJob::ConfigureFromSettings(const CameraLightCullData& cullData)
{
    const QualityLevels* levels = GetQualityLevels();
    QualityLevel none{};
    const QualityLevel& level = levels && !levels->GetLevels().empty() ? levels->GetCurrentLevel() : none;
    bool allowed = false;
    if (const ShaderSettings* settings = GetShaderSettings())
    {
        GraphicsDevice* device = GetGraphicsDevice();
        const int32_t tier = device ? device->GetDeviceTier() : GetGraphicsCaps().graphicsTier;
        if (tier >= 0 && tier < kGraphicsTierCount)
            allowed = settings->GetTierDefaults(tier).cascadedShadows;
    }
    ConfigureFromSettings(cullData, level, allowed);
}

// ---- device constants -------------------------------------------------------------------------------------

void UploadShadowLightToDevice(const ShadowMapJob& job, GraphicsDevice& device)
{
    BuiltinShaderValues& values = device.GetBuiltinValues();
    const Vector3& p = job.lightPosition;
    switch (job.lightType)
    {
    case kLightPoint:
    {
        // w is the reciprocal of the range, so a shader can scale distances by multiplying; a
        // light without range gets 0.
        values.vectors[kShadowLightVector] =
            Vector4(p.x, p.y, p.z, job.lightRange > 0.0f ? 1.0f / job.lightRange : 0.0f);
        values.vectors[kShadowLightPositionVector] = Vector4(p.x, p.y, p.z, 1.0f);
        // With reversed depth, farther means a smaller value, so the bias has to change sign to
        // push the same way.
        const float bias = GetGraphicsCaps().usesReversedDepth ? -job.bias : job.bias;
        values.vectors[kShadowBiasVector] = Vector4(bias, 0.0f, 0.0f, 0.0f);
        break;
    }
    case kLightDirectional:
        // The same vector serves both kinds of light: w is 0 for a direction and 1 for a position.
        values.vectors[kShadowLightPositionVector] =
            Vector4(job.lightForward.x, job.lightForward.y, job.lightForward.z, 0.0f);
        break;
    default:
        values.vectors[kShadowLightPositionVector] = Vector4(p.x, p.y, p.z, 1.0f);
        break;
    }
}

// Copies kMaxShadowMapCascades matrices and spheres whatever cascadeCount says, so the arrays must
// be full length with unused entries filled in. splitData holds two vectors, the near and then the
// far distances.
void UploadShadowCascadesToDevice(const Matrix4x4* cascadeMatrices, int32_t cascadeCount,
                                  const Vector4* splitSpheres, const Vector4* splitData,
                                  ShaderGlobalState& renderState, GraphicsDevice& device)
{
    BuiltinShaderValues& values = device.GetBuiltinValues();
    for (int32_t i = 0; i < kMaxShadowMapCascades; ++i)
        values.matrices[kShadowCascadeMatrix0 + i] = cascadeMatrices[i];
    Vector4 radii(0.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < kMaxShadowMapCascades; ++i)
    {
        values.vectors[kShadowSplitSphereVector0 + i] = splitSpheres[i];
        (&radii.x)[i] = splitSpheres[i].w;
    }
    values.vectors[kShadowSplitRadiiVector] = radii;

    // How much larger a cascade's texels are than the first one's.
    Vector4 ratios(1.0f, 1.0f, 1.0f, 1.0f);
    auto axisLength = [&](int32_t i) { return cascadeMatrices[i].GetAxis(0).Magnitude(); };
    // A cascade that covers more of the world has a shorter axis in its matrix, so lengths of 0.1
    // and 0.025 give a ratio of about 4. The epsilon keeps the zero matrices of unused cascades
    // from dividing by zero.
    const float first = axisLength(0) + kCascadeRatioEpsilon;
    for (int32_t i = 1; i < kMaxShadowMapCascades; ++i)
        (&ratios.x)[i] = first / (axisLength(i) + kCascadeRatioEpsilon);

    renderState.sheet.SetVector(ShaderPropertyName(GetShaderPropertyId(kShadowSplitsNearName)), splitData[0]);
    renderState.sheet.SetVector(ShaderPropertyName(GetShaderPropertyId(kShadowSplitsFarName)), splitData[1]);
    renderState.sheet.SetVector(ShaderPropertyName(GetShaderPropertyId(kShadowCascadeScaleName)), ratios);

    uint32_t word = uint32_t(renderState.value);
    word = cascadeCount < 2 ? word | kPassSingleCascade : word & ~kPassSingleCascade;
    renderState.value = int32_t(word);
}
