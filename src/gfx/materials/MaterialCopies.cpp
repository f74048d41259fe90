// Materials made in code: for a shader, clones, per-owner copies, and the
// built-in materials; with the class's registration and what it hooks.
#include "app/ShellServices.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/textures/Texture.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"

#include <string>

namespace
{

// Every material here starts as an object from CreateMaterialObject, and the callers then add
// visibility, name, shader reference, state and settings, in an order that matters. A new or
// cloned material has its properties built from its shader, while a per-owner copy adopts the
// state already built in its source. Three file-level pointers hold the built-in materials: the
// first is filled by a start-up callback, the other two on first request. Class initialisation
// installs the hooks through which other code reaches these functions, and class cleanup takes
// them out again.
Material* s_FallbackMaterial = nullptr;
Material* s_DefaultMaterial = nullptr;
Material* s_SecondaryMaterial = nullptr;
GeneratedMaterialCopyHook s_GeneratedCopyHook = nullptr;

// The display manager's screen blit: the material of the blit shader, found
// by name; no such shader, no blit.
Material* CreateScreenBlitMaterial(const char* shaderName, uint32_t visibility)
{
    GraphicsOptions* options = GetGraphicsOptions();
    Shader* shader = options ? options->FindShader(shaderName) : nullptr;
    return shader ? CreateMaterialForShader(shader, visibility) : nullptr;
}

void SetScreenBlitTexture(Material* material, const char* propertyName, Texture* texture)
{
    material->SetTexture(GetShaderPropertyId(propertyName), texture);
}

const uint32_t* ApplyScreenBlitPass(Material* material)
{
    ShaderGlobalState* global = GetShaderGlobalState();
    return global ? material->ApplyPass(0, *global, 0, true) : nullptr;
}

void DestroyScreenBlitMaterial(Material* material)
{
    DestroySceneObject(material);
}

const ScreenBlitMaterialServices kScreenBlitServices = {&CreateScreenBlitMaterial, &SetScreenBlitTexture,
                                                        &ApplyScreenBlitPass, &DestroyScreenBlitMaterial};

void InitMaterialClass()
{
    // Only registered here: the fallback material is created when this callback list runs, not
    // during class initialisation. The cleanup unregisters the same function pointer.
    GetEventCallbackLists().lists[kCoreInitialisedList].Register(&CreateFallbackMaterial, nullptr);
    SetForgetShaderInMaterialsHook(&ForgetShaderInMaterialsNow);
    InstallScreenBlitMaterialServices();
    GetShutdownHooks().releaseMaterialDeviceData = &ReleaseAllMaterialDeviceData;
}

void CleanupMaterialClass()
{
    GetEventCallbackLists().lists[kCoreInitialisedList].Unregister(&CreateFallbackMaterial);
    SetForgetShaderInMaterialsHook(nullptr);
    SetScreenBlitMaterialServices(nullptr);
    GetShutdownHooks().releaseMaterialDeviceData = nullptr;
    ClearBuiltinMaterials();
}

// A shader that can't be found by name is replaced by the default shader. If that is null too,
// CreateMaterialForShader still returns a material, unnamed and with shader reference 0.
Material* MaterialForBuiltinName(const char* name)
{
    Shader* shader = nullptr;
    if (GraphicsOptions* options = GetGraphicsOptions())
        shader = options->FindShader(name);
    if (!shader)
        shader = LoadDefaultShader();
    return CreateMaterialForShader(shader, kBuiltinMaterialVisibility);
}

} // namespace

void Material::Register()
{
    RegisterClass<Material>({kMaterialClassId, "Material", "", false, false, &InitMaterialClass, nullptr,
                             &CleanupMaterialClass});
}

Material* CreateMaterialObject(int32_t creationMode, MemoryCategory category)
{
    SceneObject* object = CreateObjectOfType(Material::GetClassTypeInfo(), 0, category, creationMode);
    if (!object)
        return nullptr;
    Material* material = static_cast<Material*>(object);
    // Reset comes before WakeAfterLoad, which gets the same creation mode as the allocation.
    // Callers set everything else on the woken object.
    material->Reset();
    material->WakeAfterLoad(creationMode);
    return material;
}

Material* CreateMaterialForShader(Shader* shader, uint32_t visibility)
{
    Material* material = CreateMaterialObject(kMaterialCodeCreationMode, kMaterialObjectCategory);
    if (!material)
        return nullptr;
    material->SetVisibilityFlags(visibility);
    if (shader)
        material->SetName(shader->GetName());
    // The reference is stored before GetShader is asked for the shader, and the state has its
    // shader before BuildProperties runs.
    material->SetShaderReferenceId(shader ? shader->GetInstanceId() : 0);
    material->EnsurePrivateState().shader = material->GetShader();
    material->BuildProperties();
    return material;
}

Material* CloneMaterial(Material& source, uint32_t visibility)
{
    Material* material = CreateMaterialObject(kMaterialCodeCreationMode, kMaterialObjectCategory);
    if (!material)
        return nullptr;
    material->SetVisibilityFlags(visibility);
    material->SetName(source.GetName());
    material->SetShaderReferenceId(source.GetShaderReference());
    material->EnsurePrivateState().shader = material->GetShader();
    // The source's saved properties are merged in before BuildProperties, so they are present when
    // the clone's properties are built; the remaining settings follow.
    MergeMissingSavedProperties(material->GetSavedProperties(), source.GetSavedProperties());
    material->BuildProperties();
    material->CopySettingsFrom(source);
    return material;
}

void SetGeneratedMaterialCopyHook(GeneratedMaterialCopyHook hook)
{
    s_GeneratedCopyHook = hook;
}

Material* GetMaterialInstanceFor(Material* material, SceneObject* owner, bool quiet)
{
    if (!material)
        material = GetDefaultMaterial();
    if (!material)
        return nullptr;
    const InstanceId ownerId = InstanceIdOf(owner);
    // A material that already belongs to this owner is returned as it is. For example, with owner
    // id 42 a material whose owner is 0 is copied and the copy is marked 42; passing that copy in
    // again returns it, while passing the original again makes another copy.
    if (material->GetInstanceOwner() == ownerId)
        return material;
    // This only logs; the copy is made all the same.
    if (!quiet && !IsWorldRunning())
    {
        const std::string message = std::string("Material '") + material->GetName() +
                                    "' is copied for an owner while the world is not running";
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1, owner, ownerId);
    }
    // The copy takes over this state instead of building its own, so the source is built first if
    // its state is absent, unbuilt or without a shader. The call can therefore change the source
    // material.
    if (!material->GetState() || !material->GetState()->IsBuilt() || !material->GetState()->shader)
        material->BuildProperties();

    Material* copy = nullptr;
    const TypeInfo* generated = FindTypeById(kGeneratedMaterialClassId);
    // The type must match exactly. Such a material is created by the hook alone, and without a
    // hook the result is null, not a plain material.
    if (generated && material->GetTypeInfo() == generated)
        copy = s_GeneratedCopyHook ? s_GeneratedCopyHook(*material) : nullptr;
    else
        copy = CreateMaterialObject(kMaterialCodeCreationMode, kMaterialObjectCategory);
    if (!copy)
        return nullptr;
    // The suffix is added at each copy, so a copy made from another owner's copy carries it twice.
    const std::string name = std::string(material->GetName()) + kMaterialInstanceSuffix;
    copy->SetName(name.c_str());
    copy->SetShaderReferenceId(material->GetShaderReference());
    copy->SetInstanceOwner(ownerId);
    if (material->GetState())
        copy->AdoptStateCopy(*material->GetState());
    copy->CopySettingsFrom(*material);
    // Assigned whole, replacing what the copy held, where CloneMaterial merges.
    copy->GetSavedProperties() = material->GetSavedProperties();
    return copy;
}

// Unlike the other built-in materials, this one gets no shader, name or property build here, so it
// depends on no shader lookup.
void CreateFallbackMaterial()
{
    s_FallbackMaterial = CreateMaterialObject(kMaterialCodeCreationMode, kMaterialObjectCategory);
    if (s_FallbackMaterial)
        s_FallbackMaterial->SetVisibilityFlags(kBuiltinMaterialVisibility);
}

Material* GetFallbackMaterial()
{
    return s_FallbackMaterial;
}

Material* GetDefaultMaterial()
{
    // A failed creation leaves the pointer null, so the next call tries again.
    if (!s_DefaultMaterial)
        s_DefaultMaterial = MaterialForBuiltinName(kDefaultMaterialShaderName);
    return s_DefaultMaterial;
}

Material* GetSecondaryBuiltinMaterial()
{
    if (!s_SecondaryMaterial)
        s_SecondaryMaterial = MaterialForBuiltinName(kSecondaryMaterialShaderName);
    return s_SecondaryMaterial;
}

void ClearBuiltinMaterials()
{
    // Only the pointers are dropped; the objects are not destroyed here. A later
    // GetDefaultMaterial creates a new material, but the fallback stays null until
    // CreateFallbackMaterial runs again.
    s_FallbackMaterial = nullptr;
    s_DefaultMaterial = nullptr;
    s_SecondaryMaterial = nullptr;
}

void ForgetShaderInMaterialsNow(Shader* shader)
{
    DynamicArray<SceneObject*> materials(MemoryCategory::Temporary);
    CollectObjectsOfClass(Material::GetClassTypeInfo(), materials, false);
    for (SceneObject* object : materials)
    {
        Material& material = *static_cast<Material*>(object);
        // Materials without state are skipped, so EnsurePrivateState is not called on them merely
        // to clear an empty cache.
        if (!material.GetState())
            continue;
        MaterialState& state = material.EnsurePrivateState();
        // Only the shader pointer in the state is replaced; the material's stored shader reference
        // is left alone. A null argument replaces nothing.
        if (shader && state.shader == shader)
            state.shader = GetDefaultShader();
        // Done for each material with state, whether or not it used the shader, so a call with
        // null just clears the pass caches.
        state.ClearPassCache();
    }
}

void ReleaseAllMaterialDeviceData()
{
    DynamicArray<SceneObject*> materials(MemoryCategory::Temporary);
    CollectObjectsOfClass(Material::GetClassTypeInfo(), materials, false);
    for (SceneObject* object : materials)
        static_cast<Material*>(object)->ReleaseDeviceData();
}

void InstallScreenBlitMaterialServices()
{
    // The table is a constant with static lifetime, so the pointer handed over stays valid until
    // cleanup replaces it with null.
    SetScreenBlitMaterialServices(&kScreenBlitServices);
}
