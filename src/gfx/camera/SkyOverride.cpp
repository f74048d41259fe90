/*
 * Resolves a camera's sky material from a stored instance id and registers the component's class.
 */
#include "gfx/camera/SkyOverride.h"

#include "gfx/materials/Material.h"
#include "object/types/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(SkyOverride)

Material* SkyOverride::GetMaterial() const
{
    if (m_Material == 0)
        return nullptr;
    // Looked up on each call, so a destroyed material yields null, not a stale pointer.
    SceneObject* object = ObjectRef::Get(m_Material);
    if (!object || !object->IsDerivedFrom(Material::GetClassTypeInfo()))
        return nullptr;
    return static_cast<Material*>(object);
}

void RegisterSkyOverrideClass()
{
    // Makes a repeated call harmless.
    if (!FindTypeById(kSkyOverrideClassId))
        RegisterClass<SkyOverride>({kSkyOverrideClassId, kSkyOverrideTypeName});
}
