#pragma once

#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

constexpr int32_t kSkyOverrideClassId = 45;
inline constexpr const char* kSkyOverrideTypeName = "SkyOverride";
inline constexpr const char* kSkyOverrideMaterialField = "m_SkyMaterial";

class Material;

// A camera's own sky: the material drawn instead of the scene's sky while the
// component is active and enabled.
class SkyOverride : public Behaviour
{
    GANNET_CLASS(SkyOverride, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;

    // Stores the object's id, 0 for null.
    void SetMaterial(SceneObject* material) { m_Material = material ? material->GetInstanceId() : 0; }
    // Null when the reference is empty, dead or not a material.
    Material* GetMaterial() const;
    InstanceId GetMaterialId() const { return m_Material; }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferObjectRef(pass, m_Material, kSkyOverrideMaterialField, "PPtr<Material>");
    }

private:
    InstanceId m_Material = 0;
};

void RegisterSkyOverrideClass();
