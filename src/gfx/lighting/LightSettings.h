#pragma once

#include "core/containers/RefCounted.h"
#include "core/memory/DynamicArray.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "object/serialize/ValueTransfers.h"
#include "object/types/SceneObject.h"

#include <atomic>
#include <cstdint>

class Transform;

// Light types.
constexpr int32_t kLightSpot = 0;
constexpr int32_t kLightDirectional = 1;
constexpr int32_t kLightPoint = 2;
constexpr int32_t kLightArea = 3;

// Bake modes: realtime only, mixed, baked only.
constexpr int32_t kLightBakeRealtime = 1;
constexpr int32_t kLightBakeMixed = 2;
constexpr int32_t kLightBakeBaked = 4;

// A directional light of this priority is never the main light.
constexpr int32_t kLightPriorityNeverMain = 2;

// Limits and defaults of the light record.
constexpr float kMaxLightIntensity = 8.0f;
constexpr float kMinSpotAngle = 1.0f;
constexpr float kMaxSpotAngle = 179.0f;
constexpr float kDefaultLightRange = 10.0f;
constexpr float kDefaultSpotAngle = 30.0f;
// The intensity at which an area light's reach ends: the reach is
// sqrt(intensity / falloff - 1) times half its larger side.
constexpr float kAreaLightFalloff = 0.01f;

// Class 89: the cube maps a point light projects.
constexpr int32_t kPointLightCookieClassId = 89;
// Source line of the error about a spot cookie that is not square.
constexpr int kSpotCookieNotSquareLine = 312;

// Stored field names, shared with the sample-project generator.
inline constexpr const char* kShadowSettingsTypeName = "ShadowSettings";
inline constexpr const char* kShadowKindField = "m_Type";
inline constexpr const char* kShadowResolutionField = "m_Resolution";
inline constexpr const char* kShadowCustomResolutionField = "m_CustomResolution";
inline constexpr const char* kShadowOpacityField = "m_Strength";
inline constexpr const char* kShadowDepthBiasField = "m_Bias";
inline constexpr const char* kShadowNormalBiasField = "m_NormalBias";
inline constexpr const char* kShadowNearClipField = "m_NearPlane";

// How a light casts shadows. Stored as one field: three int32 then four floats.
struct ShadowSettings
{
    int32_t shadowKind = 0;
    int32_t mapResolution = -1;
    int32_t customMapResolution = -1;
    float shadowOpacity = 1.0f;
    float depthBias = 0.05f;
    float normalBias = 0.4f;
    float nearClip = 0.2f;

    void Reset() { *this = ShadowSettings(); }

    template <class Pass> void Transfer(Pass& pass, const char* name);
};

// Ranges validation holds the shadow values in. The depth bias and the near
// plane are limited by the default range; the near plane's lower limit grows
// with the light's range up to a fixed limit.
constexpr float kMaxShadowDepthBias = kDefaultLightRange;
constexpr float kMaxShadowNormalBias = 3.0f;
constexpr float kMaxShadowNearClip = kDefaultLightRange;
constexpr float kShadowNearClipRangeFactor = 0.001f;
constexpr float kShadowNearClipThreshold = 0.1f;
constexpr float kShadowNearClipFixedLimit = 0.1f;

// What the shader code derives from a light record; written by FillLightInfo.
struct LightInfo
{
    Vector4 position;
    Vector4 spotDirection;
    Vector4 color;
    float range;
    float attenuation;
    float coneAngle;
    int32_t type;
};
static_assert(sizeof(LightInfo) == 64);

// The light parameters shared copy-on-write by a light and the frame light
// entries that refer to it. The count changes atomically, since entries are
// released on other threads.
class LightSettings
{
public:
    // The light's event command lists (four events) that scripts attach; each
    // entry holds one reference.
    static constexpr int kAttachedListCount = 4;
    struct AttachedObject
    {
        RefCounted* object;
        // The category the object goes back to on its last release.
        MemoryCategory category;
    };
    using AttachedList = DynamicArray<AttachedObject>;

    explicit LightSettings(MemoryCategory category);
    // A full copy with a count of 1; the attached objects gain a reference each.
    LightSettings(const LightSettings& other, MemoryCategory category);
    ~LightSettings();
    LightSettings& operator=(const LightSettings&) = delete;

    // New records come from the category and go back to their own.
    static LightSettings* Create(MemoryCategory category);
    static LightSettings* CreateCopy(const LightSettings& other, MemoryCategory category);
    void Retain() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys the record; true then.
    bool Release();
    int32_t GetRefCount() const { return refCount.load(std::memory_order_acquire); }

    void Reset();
    // Repairs stored values; context is the object errors are logged against.
    void Validate(const SceneObject* context);
    // The derived values: has-cookie, final colour, spot values, light info, area range.
    void UpdateDerived();
    // The light's pose (position and rotation) and its inverse.
    void SetTransform(const Transform& transform);
    // Drops the references of the four event command lists and frees them.
    void ReleaseCommandLists();
    void AttachObject(int list, RefCounted* object, MemoryCategory category);
    // The resolution asked for, or the current quality level's when it is -1.
    int32_t GetShadowResolution() const;

    // The reach the render code uses: the area range for area lights.
    float GetRange() const { return type == kLightArea ? areaRange : range; }

    std::atomic<int32_t> refCount{1};
    MemoryCategory memoryCategory;
    InstanceId owner = 0;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t affectedLayers = 0xFFFFFFFFu;
    int32_t type = kLightPoint;
    float intensity = 1.0f;
    float range = kDefaultLightRange;
    Vector2 areaExtent{1.0f, 1.0f};
    float coneAngle = kDefaultSpotAngle;
    float cookieExtent = kDefaultLightRange;
    float spotCotangent = 0.0f;
    float spotInverseCosine = 1.0f;
    int32_t lightingPriority = 0;
    int32_t bakeMode = kLightBakeBaked;
    uint8_t hasCookie = 0;
    uint8_t drawGlow = 0;
    int32_t bakedLightId = -1;
    InstanceId cookie = 0;
    ShadowSettings shadows;
    LightInfo lightInfo{};
    Color linearColor;
    float areaRange = 0.0f;
    AttachedList attached[kAttachedListCount];
    Matrix4x4 worldPose;
    Matrix4x4 inverseWorldPose;
};

template <class Pass> void ShadowSettings::Transfer(Pass& pass, const char* name)
{
    if (!pass.BeginComposite(name, kShadowSettingsTypeName, this, 0))
        return;
    TransferField(pass, shadowKind, kShadowKindField);
    TransferField(pass, mapResolution, kShadowResolutionField);
    TransferField(pass, customMapResolution, kShadowCustomResolutionField);
    TransferField(pass, shadowOpacity, kShadowOpacityField);
    TransferField(pass, depthBias, kShadowDepthBiasField);
    TransferField(pass, normalBias, kShadowNormalBiasField);
    TransferField(pass, nearClip, kShadowNearClipField);
    pass.EndComposite();
}
