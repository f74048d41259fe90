#pragma once

#include "core/containers/StringArray.h"
#include "object/ManagerTable.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <vector>

class Material;

constexpr int32_t kShaderSettingsClassId = 30;
constexpr int16_t kShaderSettingsVersion = 9;
constexpr int32_t kBuiltinShaderKindCount = 8;
constexpr int32_t kGraphicsTierCount = 3;
// The two lists of the settings.
constexpr MemoryCategory kShaderSettingsListCategory = MemoryCategory(52);
// The visibility of a material made for a built-in drawing job.
constexpr uint32_t kBuiltinJobMaterialVisibility = 61;
// Source line of the too-few-passes error.
constexpr int kBuiltinShaderPassCountLine = 412;

// Built-in drawing jobs by kind number (their users pass the least pass count).
enum BuiltinShaderKind : int32_t
{
    kBuiltinShaderKindGlow = 6,
    kBuiltinShaderKindFlare = 7,
};

// Stored type and field names, shared with the sample-project generator.
inline constexpr const char* kBuiltinShaderEntryType = "BuiltinShaderEntry";
inline constexpr const char* kBuiltinShaderModeField = "m_Mode";
inline constexpr const char* kBuiltinShaderShaderField = "m_Shader";
inline constexpr const char* kTierDefaultsType = "TierDefaults";
inline constexpr const char* kTierRenderPathField = "m_DefaultRenderPath";
inline constexpr const char* kTierCascadedShadowsField = "m_CascadedShadows";
inline constexpr const char* kKeptShadersField = "m_KeptShaders";
inline constexpr const char* kPrebuiltVariantSetsField = "m_PrebuiltVariantSets";
inline constexpr const char* kDefaultMaterialField = "m_DefaultMaterial";
inline constexpr const char* kShaderReferenceTypeName = "PPtr<Shader>";
inline constexpr const char* kVariantSetReferenceTypeName = "PPtr<ShaderWarmupSet>";
inline constexpr const char* kMaterialReferenceTypeName = "PPtr<Material>";
// The entries' fields by stored position (kinds 0, 1, 3, 2, 4, 5, 6, 7) and the tiers' by tier.
inline constexpr const char* kBuiltinShaderFields[kBuiltinShaderKindCount] = {
    "m_BuiltinShader0", "m_BuiltinShader1", "m_BuiltinShader3", "m_BuiltinShader2",
    "m_BuiltinShader4", "m_BuiltinShader5", "m_BuiltinShader6", "m_BuiltinShader7",
};
inline constexpr const char* kTierDefaultsFields[kGraphicsTierCount] = {"m_Tier0", "m_Tier1", "m_Tier2"};

// Which shader serves one built-in drawing job, and whether the job is on
// (mode 0 switches it off; readers only test for zero).
struct BuiltinShaderEntry
{
    InstanceId shader = 0;
    int32_t mode = 1;

    // Makes the slot hold a material that draws with the entry's shader, when
    // the shader's active sub-shader has at least minimumPasses passes; logs an
    // error otherwise. No shader: the slot is left as it is. Made materials
    // belong to the caller. Built with the materials (it makes them), so only
    // code above the material layer calls it.
    void PrepareMaterial(Material*& slot, int32_t minimumPasses) const;

    template <class Pass> void Transfer(Pass& pass, const char* name)
    {
        if (!pass.BeginComposite(name, kBuiltinShaderEntryType, this, 0))
            return;
        pass.TransferScalar(mode, kBuiltinShaderModeField, kSInt32TypeName, 0);
        TransferObjectRef(pass, shader, kBuiltinShaderShaderField, kShaderReferenceTypeName);
        pass.EndComposite();
    }
};

// The defaults of one graphics tier that cameras and the render loop read.
struct TierDefaults
{
    int32_t defaultRenderPath = 0;
    bool cascadedShadows = false;

    template <class Pass> void Transfer(Pass& pass, const char* name)
    {
        if (!pass.BeginComposite(name, kTierDefaultsType, this, 0))
            return;
        pass.TransferScalar(defaultRenderPath, kTierRenderPathField, kSInt32TypeName, 0);
        pass.TransferScalar(cascadedShadows, kTierCascadedShadowsField, kBoolTypeName, 0);
        pass.Align();
        pass.EndComposite();
    }
};

// The project's shader settings (manager slot 6): the shader of each built-in
// drawing job and whether it is on, the shaders always kept, the variant sets
// drawn once at start-up, the material of reset sprite renderers and the
// per-tier defaults.
class ShaderSettings : public GlobalManager
{
    GANNET_CLASS(ShaderSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    using ReferenceList = std::vector<InstanceId, StandardAllocator<InstanceId, kShaderSettingsListCategory>>;

    ShaderSettings(MemoryCategory category, int32_t creationMode) : GlobalManager(category, creationMode) {}

    // Modes back to 1 and the tiers to zero; shaders, lists and the default material stay.
    void Reset() override;

    // Kinds 1 to 7 give their own entry; 0 and every other number give kind 0's.
    BuiltinShaderEntry& GetBuiltinShader(int32_t kind);
    const BuiltinShaderEntry& GetBuiltinShader(int32_t kind) const;
    // The default material for variant 0, none for any other.
    InstanceId GetDefaultMaterialReference(int32_t variant) const
    {
        return variant == 0 ? defaultMaterial : 0;
    }
    const TierDefaults& GetTierDefaults(int32_t tier) const { return tierDefaults[tier]; }
    TierDefaults& GetTierDefaults(int32_t tier) { return tierDefaults[tier]; }

    // Hands every listed variant set, in order, to its prebuild, once the
    // device and the default shader exist. Built with the shaders it draws.
    void PrebuildVariantSets() const;

    template <class Pass> void Transfer(Pass& pass);

    // Held in the order of kinds 0, 1, 3, 2, 5, 4, 6, 7.
    BuiltinShaderEntry builtinShaders[kBuiltinShaderKindCount];
    ReferenceList keptShaders;
    ReferenceList prebuiltVariantSets;
    InstanceId defaultMaterial = 0;
    TierDefaults tierDefaults[kGraphicsTierCount];
};

// Where each kind's entry is held (the order is its own inverse).
inline constexpr int32_t kBuiltinShaderHeldIndex[kBuiltinShaderKindCount] = {0, 1, 3, 2, 5, 4, 6, 7};
// The kinds in their stored order.
inline constexpr int32_t kBuiltinShaderStoredKinds[kBuiltinShaderKindCount] = {0, 1, 3, 2, 4, 5, 6, 7};

template <class Pass> void ShaderSettings::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kShaderSettingsVersion);
    for (int32_t i = 0; i < kBuiltinShaderKindCount; ++i)
        GetBuiltinShader(kBuiltinShaderStoredKinds[i]).Transfer(pass, kBuiltinShaderFields[i]);
    TransferObjectRefArray(pass, keptShaders, kKeptShadersField, kShaderReferenceTypeName);
    TransferObjectRefArray(pass, prebuiltVariantSets, kPrebuiltVariantSetsField,
                           kVariantSetReferenceTypeName);
    TransferObjectRef(pass, defaultMaterial, kDefaultMaterialField, kMaterialReferenceTypeName);
    for (int32_t tier = 0; tier < kGraphicsTierCount; ++tier)
        tierDefaults[tier].Transfer(pass, kTierDefaultsFields[tier]);
}

// The manager of slot 6; null while the slot is empty.
ShaderSettings* GetShaderSettings();
