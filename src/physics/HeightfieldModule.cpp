/*
 * Installs terrain physics into the engine. RegisterModule_TerrainPhysics registers the collider
 * class at once and queues the rest as callbacks, which create the module object, register the
 * script bindings and tear the module down. While the module is up, a hook gives the scene queries
 * a terrain's inverse size without their having to know HeightfieldCollider.
 */
#include "physics/HeightfieldModule.h"

#include "app/ModuleCallbacks.h"
#include "object/types/TypeRegistry.h"
#include "physics/HeightfieldCollider.h"
#include "physics/TerrainColliderSeam.h"
#include "object/managed/ScriptNativeMethods.h"
#include "resources/objects/ComponentCreation.h"

#include <new>

namespace
{

NativeMethodFamily s_Bindings;

// The scene queries' texture coordinate on a terrain: the offset from the
// terrain's corner times the inverse size.
bool HeightfieldTextureScale(const Collider& collider, float& scaleX, float& scaleZ)
{
    // An exact type match makes the downcast below valid; for another collider the outputs stay
    // untouched.
    if (collider.GetTypeInfo() != HeightfieldCollider::GetClassTypeInfo())
        return false;
    const Vector3& inverse = static_cast<const HeightfieldCollider&>(collider).GetInverseSize();
    scaleX = inverse.x;
    scaleZ = inverse.z;
    return true;
}

} // namespace

void TerrainPhysicsModule::AddHeightfieldCollider(Entity* entity, SceneObject* terrainData)
{
    Component* added = AddComponentByName(entity, kHeightfieldColliderTypeName, nullptr);
    if (!added || !added->IsDerivedFrom(HeightfieldCollider::GetClassTypeInfo()))
        return;
    // Without terrain data the new component stays on the entity with no terrain set; with it,
    // SetTerrainData goes straight on to CreateShape.
    if (terrainData)
        static_cast<HeightfieldCollider*>(added)->SetTerrainData(terrainData->GetInstanceId());
}

void CreateTerrainPhysicsModule()
{
    // A repeated call keeps the existing module; going on would overwrite the pointer and leak the
    // first block.
    if (GetTerrainPhysicsModule())
        return;
    void* block = AllocateTaggedWithFlags(sizeof(TerrainPhysicsModule), 16, kTerrainPhysicsCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    // The allocation reports failure as null, so the constructor runs on a real block only, and
    // otherwise the module pointer stays null.
    SetTerrainPhysicsModule(block ? new (block) TerrainPhysicsModule() : nullptr);
    SetTerrainColliderScaleHook(&HeightfieldTextureScale);
}

void DestroyTerrainPhysicsModule()
{
    if (TerrainPhysicsModuleInterface* module = GetTerrainPhysicsModule())
    {
        // The object was built with placement new in tagged memory, so it is destroyed by hand and
        // its block goes back under the same category.
        module->~TerrainPhysicsModuleInterface();
        FreeTagged(module, kTerrainPhysicsCategory);
    }
    SetTerrainPhysicsModule(nullptr);
    SetTerrainColliderScaleHook(nullptr);
}

void SetHeightfieldColliderScriptBindingTable(const char* const* names, const void* const* functions)
{
    s_Bindings.Set(names, functions);
}

void RegisterHeightfieldColliderBindings()
{
    s_Bindings.Register();
}

void RegisterTerrainPhysicsClasses()
{
    RegisterClass<HeightfieldCollider>(
        {kHeightfieldColliderClassId, kHeightfieldColliderTypeName, "", false, false, &HeightfieldCollider::InitType});
}

void RegisterModule_TerrainPhysics()
{
    RegisterTerrainPhysicsClasses();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // Once in the lists however often it registers (a test's fresh type registry).
    callbacks->registerBindings.Unregister(&RegisterHeightfieldColliderBindings);
    callbacks->createInterfaces.Unregister(&CreateTerrainPhysicsModule);
    callbacks->destroyInterfaces.Unregister(&DestroyTerrainPhysicsModule);
    callbacks->registerBindings.Register(&RegisterHeightfieldColliderBindings, nullptr);
    callbacks->createInterfaces.Register(&CreateTerrainPhysicsModule, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyTerrainPhysicsModule, nullptr);
}
