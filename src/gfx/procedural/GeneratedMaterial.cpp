/*
 * Adds a Material subclass for materials made in code: at startup BindAtStartup hands the class's
 * late binding to the type system and sets CreateCopyForInstance as the hook that makes instance
 * copies.
 */
#include "gfx/procedural/GeneratedMaterial.h"

#include "core/threads/StartupCallbackTable.h"
#include "object/RegisterAllTypes.h"
#include "object/TypeRegistry.h"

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
    // Nothing is taken from the given material here; the new one is reset before it wakes.
    copy->Reset();
    copy->WakeAfterLoad(kMaterialCodeCreationMode);
    return copy;
}

void InstallGeneratedMaterialClassBinding()
{
    // Static because the binding table is handed its address, which has to stay valid after this
    // returns.
    static const CoreClassBinding binding = {GeneratedMaterial::GetClassTypeInfo(), nullptr, 0, nullptr, nullptr,
                                             nullptr, &GeneratedMaterial::Register};
    SetLateCoreClassBinding(kGeneratedMaterialClassId, &binding);
    SetGeneratedMaterialCopyHook(&GeneratedMaterial::CreateCopyForInstance);
}

namespace
{

void BindAtStartup(void*)
{
    InstallGeneratedMaterialClassBinding();
}

const StartupCallbackRegistrar s_ClassRow(BindAtStartup, nullptr, 0, nullptr);

} // namespace
