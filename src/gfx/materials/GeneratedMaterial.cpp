#include "gfx/materials/GeneratedMaterial.h"

#include "core/threads/StartupCallbackTable.h"
#include "object/types/TypeRegistry.h"

GeneratedMaterial::GeneratedMaterial(MemoryCategory category, int32_t creationMode) : Material(category, creationMode)
{
}

void GeneratedMaterial::Register()
{
    RegisterClass<GeneratedMaterial>({kGeneratedMaterialClassId, "GeneratedMaterial"});
}

Material* GeneratedMaterial::CreateCopyForInstance(Material&)
{
    SceneObject* object = CreateObjectOfType(GeneratedMaterial::GetClassTypeInfo(), 0, kMaterialObjectCategory,
                                             kMaterialCodeCreationMode);
    if (!object)
        return nullptr;
    Material* copy = static_cast<Material*>(object);
    copy->Reset();
    copy->WakeAfterLoad(kMaterialCodeCreationMode);
    return copy;
}

void InstallGeneratedMaterialCopyHook()
{
    SetGeneratedMaterialCopyHook(&GeneratedMaterial::CreateCopyForInstance);
}

namespace
{

void BindAtStartup(void*)
{
    InstallGeneratedMaterialCopyHook();
}

const StartupCallbackRegistrar s_CopyHook(BindAtStartup, nullptr, 0, nullptr);

} // namespace
