#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/lighting/LightSettings.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class FlareDefinition;
class Light;

constexpr int32_t kLightClassId = 108;
constexpr int32_t kLightVersion = 7;
// Stored versions up to 2 derive the cookie size from the spot angle, and up
// to 5 stored a smaller intensity: both scale by this factor.
constexpr float kLightOldVersionFactor = 2.0f;
// The result of GetLightsOfTypeOnLayer lives in this category.
constexpr MemoryCategory kLightQueryCategory = MemoryCategory(52);
// Layers 1 and 2 never hide a light's flare.
constexpr uint32_t kLightFlareNonOccludingLayers = 6;
// Source line of the error about a light of a type the culling does not know.
constexpr int kUnknownLightTypeLine = 1204;

// Stored field names, shared with the sample-project generator.
inline constexpr const char* kLightTypeField = "m_Type";
inline constexpr const char* kLightColorField = "m_Color";
inline constexpr const char* kLightIntensityField = "m_Intensity";
inline constexpr const char* kLightRangeField = "m_Range";
inline constexpr const char* kLightConeAngleField = "m_SpotAngle";
inline constexpr const char* kLightCookieExtentField = "m_CookieSize";
inline constexpr const char* kLightShadowsField = "m_Shadows";
inline constexpr const char* kLightCookieField = "m_Cookie";
inline constexpr const char* kLightDrawGlowField = "m_DrawHalo";
inline constexpr const char* kLightBakedLightIdField = "m_BakedIndex";
// Versions up to 6 stored whether the light was baked as a boolean.
inline constexpr const char* kLightOldBakedField = "m_ActuallyLightmapped";
inline constexpr const char* kLightFlareField = "m_Flare";
inline constexpr const char* kLightLightingPriorityField = "m_RenderMode";
inline constexpr const char* kLightAffectedLayersField = "m_CullingMask";
inline constexpr const char* kLightBakeModeField = "m_Lightmapping";
inline constexpr const char* kLightAreaExtentField = "m_AreaSize";
inline constexpr const char* kLightIndirectFactorField = "m_BounceIntensity";
inline constexpr const char* kLightIndirectFactorFormerField = "m_IndirectIntensity";
inline constexpr const char* kLightTextureReferenceType = "PPtr<Texture>";
inline constexpr const char* kLightFlareReferenceType = "PPtr<Flare>";
inline constexpr uint32_t kLightBakedLightIdMetaFlags = 0x800001;
inline constexpr uint32_t kLightLayerBitsMetaFlags = 0x400001;

// The animated properties by index, their paths and binding kind.
constexpr int kLightAnimatedPropertyCount = 13;
constexpr int32_t kLightBindingKind = 25;
constexpr int32_t kLightByteValueType = 100001;
constexpr int32_t kLightFloatValueType = 100002;
inline constexpr const char* kLightAnimatedPropertyPaths[kLightAnimatedPropertyCount] = {
    "m_Color.r",         "m_Color.g",         "m_Color.b",           "m_Color.a",
    "m_CookieSize",      "m_DrawHalo",        "m_Intensity",         "m_Range",
    "m_Shadows.m_Strength", "m_Shadows.m_Bias", "m_Shadows.m_NormalBias", "m_Shadows.m_NearPlane",
    "m_SpotAngle"};

// The global list of lights attached to the updater: a sentinel node linked
// to itself when empty, lights appended before it.
struct LightListNode
{
    LightListNode* previous = nullptr;
    LightListNode* next = nullptr;
    // The light the node belongs to; null for the sentinel.
    Light* light = nullptr;
};

struct LightList
{
    static void Create();
    static void Destroy();
    // A light already linked is unlinked first.
    static void Append(LightListNode* sentinel, Light* light);
    static void Remove(Light* light);
};
// The sentinel; made on first use until the scene rendering makes it at start-up.
LightListNode* GetLightList();
// The light whose node this is (never the sentinel).
inline Light* LightFromNode(LightListNode* node)
{
    return node->light;
}

// The scene-wide values the glow and flare of a light take: glow strength,
// flare intensity and flare fade rate of the scene render options.
struct LightSceneValues
{
    float glowStrength = 0.5f;
    float flareIntensity = 1.0f;
    float flareFadeRate = 3.0f;
};
LightSceneValues& GetLightSceneValues();

// A light source at its entity's transform. Its parameters live in a record
// shared copy-on-write; every writer makes it unique first.
class Light : public Behaviour
{
    GANNET_CLASS(Light, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    Light(MemoryCategory category, int32_t creationMode);
    ~Light() override;

    void WakeAfterLoad(int32_t mode) override;
    void Reset() override;
    void CheckConsistency() override;
    void AttachToUpdater() override { AddToScene(); }
    void DetachFromUpdater() override { RemoveFromScene(); }
    void AddToScene();
    void RemoveFromScene();

    void MakeSettingsUnique();
    // Shares other's record, as a data copy leaves two lights.
    void ShareSettingsOf(Light& other);
    void ApplySettingsChange();
    void UpdateGlow();
    void UpdateFlare();
    void HandleTransformChanged();

    void SetType(int32_t type);
    void SetColor(const Color& color);
    void SetIntensity(float intensity);
    void SetConeAngle(float angle);
    void SetCookieExtent(float extent);
    void SetCookie(InstanceId cookie);
    void SetDrawGlow(bool on);
    void SetShadowKind(int32_t kind);
    void SetBakedLightId(int32_t id);
    void SetFlare(InstanceId flare);
    void SetRange(float range);
    FlareDefinition* GetFlare() const;
    InstanceId GetFlareId() const { return m_Flare; }
    float GetRange() const { return m_Settings->GetRange(); }
    float GetIndirectFactor() const { return m_IndirectFactor; }
    void SetIndirectFactor(float value) { m_IndirectFactor = value; }

    LightSettings& GetSettings() { return *m_Settings; }
    const LightSettings& GetSettings() const { return *m_Settings; }
    int32_t GetGlowId() const { return m_GlowId; }
    int32_t GetFlareIndex() const { return m_FlareIndex; }
    LightListNode& GetListNode() { return m_Node; }
    bool IsInLightList() const { return m_Node.next != nullptr; }
    // Marks the object as changed; nothing to record in a player.
    void MarkChanged() {}
    // A value scripts set on the light itself; nothing here reads it.
    int32_t scriptInteger = 0;

    template <class Pass> void Transfer(Pass& pass);

    static void InitType();
    static void CleanupType();

private:
    void SetWorldPoseFromTransform();

    LightListNode m_Node;
    LightSettings* m_Settings;
    InstanceId m_Flare = 0;
    float m_IndirectFactor = 0.0f;
    int32_t m_GlowId = 0;
    int32_t m_FlareIndex = -1;
};

// Every light of the type whose culling mask has the layer's bit (layer
// modulo 32), in list order.
DynamicArray<Light*> GetLightsOfTypeOnLayer(int32_t type, int32_t layer);

// The animation binding of the light class: binds a path (by its CRC-32) to a
// property index; -1 for unknown paths and for descriptors with the flag set.
int32_t BindLightProperty(uint32_t pathCrc, bool flagSet, int32_t& valueType);
float GetLightProperty(const Light& light, int32_t property);
void SetLightProperty(Light& light, int32_t property, float value);

template <class Pass> void TransferLightLayerMask(Pass& pass, uint32_t& bits, const char* name)
{
    if (!pass.BeginComposite(name, "BitField", &bits, 0))
        return;
    pass.SetVersion(2);
    pass.TransferScalar(bits, "m_Bits", kUInt32TypeName, kLightLayerBitsMetaFlags);
    pass.EndComposite();
}

float ApplyOldLightIntensity(float intensity);

template <class Pass> void Light::Transfer(Pass& pass)
{
    if constexpr (PassTraits<Pass>::kReads)
        MakeSettingsUnique();
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        if (pass.WritesBack())
            MakeSettingsUnique();
    }
    Super::Transfer(pass);
    pass.SetVersion(kLightVersion);
    LightSettings& s = *m_Settings;
    TransferField(pass, s.type, kLightTypeField);
    TransferColor(pass, s.color, kLightColorField);
    TransferField(pass, s.intensity, kLightIntensityField);
    TransferField(pass, s.range, kLightRangeField);
    TransferField(pass, s.coneAngle, kLightConeAngleField);
    bool oldCookieSize = false;
    if constexpr (PassTraits<Pass>::kReadsByName)
        oldCookieSize = pass.IsVersionAtMost(2);
    if (oldCookieSize)
        s.cookieExtent = s.coneAngle * kLightOldVersionFactor;
    else
        TransferField(pass, s.cookieExtent, kLightCookieExtentField);
    s.shadows.Transfer(pass, kLightShadowsField);
    TransferObjectRef(pass, s.cookie, kLightCookieField, kLightTextureReferenceType);
    TransferField(pass, s.drawGlow, kLightDrawGlowField);
    pass.Align();
    bool oldBaked = false;
    if constexpr (PassTraits<Pass>::kReadsByName)
        oldBaked = pass.IsVersionAtMost(6);
    if (oldBaked)
    {
        bool baked = s.bakedLightId >= 0;
        pass.TransferScalar(baked, kLightOldBakedField, kBoolTypeName, 0);
        s.bakedLightId = baked ? -1 : -2;
    }
    else
        TransferField(pass, s.bakedLightId, kLightBakedLightIdField, kLightBakedLightIdMetaFlags);
    pass.Align();
    TransferObjectRef(pass, m_Flare, kLightFlareField, kLightFlareReferenceType);
    TransferField(pass, s.lightingPriority, kLightLightingPriorityField);
    TransferLightLayerMask(pass, s.affectedLayers, kLightAffectedLayersField);
    TransferField(pass, s.bakeMode, kLightBakeModeField);
    TransferVector2(pass, s.areaExtent, kLightAreaExtentField);
    TransferField(pass, m_IndirectFactor, kLightIndirectFactorField);
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (pass.IsVersionAtMost(5))
            s.intensity = ApplyOldLightIntensity(s.intensity);
    }
}
