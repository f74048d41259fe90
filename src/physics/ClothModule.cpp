/*
 * Drives the cloth simulation from a frame hook and manages the life of the scene and of the
 * module itself. The scene is made on the first request and dropped by Step once it holds no
 * cloths. In a frame, Step updates the skinned renderers, simulates, and writes results back
 * through the components; Finish then copies them out for the renderers gathered in
 * clothRenderers. Finish therefore has to follow Step. Both places that release the scene hold
 * sceneLock.
 */
#include "physics/ClothModule.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/TimeManager.h"
#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "object/ManagerTable.h"
#include "physics/Cloth.h"
#include "physics/ClothScriptClasses.h"
#include "physics/PhysicsManager.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/types/TypeRegistry.h"

#include <new>

namespace
{

// The module's own native methods: names ending with a null entry, and the
// functions in the same order. The cloth's members are bound by the script
// bindings' cloth family, which sits above this folder.
const char* const kClothModuleBindingNames[] = {nullptr};
// Runs parallel to the name table, whose null entry ends the registration loop. A new method needs
// an entry before the null in both tables, at the same index.
const void* const kClothModuleBindingFunctions[] = {nullptr};

// The write-back's actor list lives on the stack below this many bytes.
constexpr uint32_t kStackActorListBytes = 2000;

// Returns null for a null cloth and for one without userData. The cast from void* is unchecked, so
// userData must have been stored as a Cloth pointer.
Cloth* ClothOf(const PhysicsCloth* cloth)
{
    return cloth ? static_cast<Cloth*>(cloth->userData) : nullptr;
}

} // namespace

ClothModule::ClothModule() : clothRenderers(MemoryCategory::Temporary) {}

ClothModule::~ClothModule()
{
    ReleaseScene();
    clothRenderers.Free();
}

PhysicsClothScene* ClothModule::GetClothScene()
{
    if (scene)
        return scene;
    // Without a physics manager the scene starts with ordinary downward gravity.
    const PhysicsManager* manager = GetPhysicsManager();
    const Vector3 gravity = manager ? manager->GetGravity() : Vector3(0.0f, -9.81f, 0.0f);
    scene = PhysicsClothScene::Create(gravity);
    return scene;
}

void ClothModule::SetGravity(const Vector3& gravity)
{
    // Without a scene the value is not kept: GetClothScene reads the manager's gravity when it
    // makes one.
    if (scene)
        scene->SetGravity(gravity);
}

void ClothModule::UpdateFromSkinnedVertices(void* cloth, const void* vertices, const void* normals,
                                            const void* tangents, int32_t stride, bool writeBack)
{
    auto* component = static_cast<Cloth*>(cloth);
    if (!component)
        return;
    component->TakeSkinnedVertices(vertices, normals, tangents, stride);
    // With writeBack false the output waits for the write-back at the end of Step.
    if (writeBack)
        component->WriteBack();
}

void ClothModule::Install()
{
    SetFrameHook(kClothFrameHookSlot, &ClothFrameHook);
}

void ClothModule::ForgetScene()
{
    // Releases nothing, unlike ReleaseScene; the next GetClothScene makes a new scene.
    scene = nullptr;
}

void ClothModule::ReleaseScene()
{
    sceneLock.Enter();
    if (scene)
    {
        scene->FetchResults(false);
        // The cloths in it go with it: their components forget them first.
        PhysicsCloth* cloths[64];
        // Asks from the start each time, so the loop ends because released cloths leave the scene.
        // With 150 cloths the calls return 64, 64, 22 and then 0.
        for (uint32_t got; (got = scene->GetCloths(cloths, 64)) > 0;)
            for (uint32_t i = 0; i < got; ++i)
            {
                if (Cloth* component = ClothOf(cloths[i]))
                    component->ReleaseSdkCloth();
                else
                {
                    // The fabric is fetched while the cloth still exists, and released after the
                    // cloth that uses it.
                    PhysicsClothFabric& fabric = cloths[i]->GetFabric();
                    cloths[i]->Release();
                    fabric.Release();
                }
            }
        scene->Release();
        scene = nullptr;
    }
    sceneLock.Leave();
}

AABB ClothModule::GetClothWorldBounds(void* cloth)
{
    const auto* component = static_cast<const Cloth*>(cloth);
    return component ? component->GetLocalBounds() : AABB();
}

void ClothModule::Step()
{
    TimeManager* time = GetTimeManager();
    const float dt = time ? time->GetDeltaTime() : 0.0f;
    // An average of 0 means no history yet, so the first frame's time is taken whole instead of
    // being blended with 0. This runs before the scene check, so the average stays current without
    // any cloth.
    smoothedFrameTime = smoothedFrameTime != 0.0f ? dt * kClothSmoothingNew + smoothedFrameTime * kClothSmoothingOld
                                                  : dt;
    // Stays 0 on frames that do not simulate.
    lastStepTime = 0.0f;
    if (!scene)
        return;
    // Comes before Simulate so that the step works from this frame's skinning. Finish later reads
    // the same list.
    SkinnedRenderer::UpdateAll(false, &clothRenderers);
    if (scene->GetClothCount() == 0)
    {
        sceneLock.Enter();
        scene->Release();
        scene = nullptr;
        sceneLock.Leave();
        return;
    }
    // The raw dt decides and the smoothed time is simulated: on a paused frame dt is 0 while the
    // average may still be positive. Fetching and write-back go on either way.
    if (IsWorldRunning() && dt > 0.0f)
    {
        scene->Simulate(smoothedFrameTime);
        lastStepTime = smoothedFrameTime;
    }
    scene->FetchResults(true);
    const uint32_t count = scene->GetClothCount();
    const uint32_t bytes = count * uint32_t(sizeof(PhysicsCloth*));
    PhysicsCloth* stack[kStackActorListBytes / sizeof(PhysicsCloth*)];
    PhysicsCloth** list = stack;
    // With 8 byte pointers, 249 cloths take 1992 bytes and stay on the stack, while 250 take 2000
    // and go to the heap.
    if (bytes >= kStackActorListBytes)
        list = static_cast<PhysicsCloth**>(AllocateTaggedWithFlags(bytes, 16, MemoryCategory::Temporary, 0,
                                                                   __FILE__, __LINE__));
    if (!list)
        return;
    const uint32_t got = scene->GetCloths(list, count);
    for (uint32_t i = 0; i < got; ++i)
        if (Cloth* component = ClothOf(list[i]))
            component->WriteBack();
    // Only a heap list is freed, under the category it was allocated with.
    if (list != stack)
        FreeTagged(list, MemoryCategory::Temporary);
}

void ClothModule::Finish()
{
    SkinnedRenderer::CopyClothResults(clothRenderers);
    // Emptied so that the next frame does not copy results for renderers gathered in this one.
    clothRenderers.ResizeUninitialized(0);
}

ClothModule* GetClothModuleImplementation()
{
    // Gives null both when no module is set and when the one set is of another type.
    return dynamic_cast<ClothModule*>(GetClothModule());
}

void ClothFrameHook()
{
    if (!GetFrameTickFlag())
        return;
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device || !device->IsReadyToRender())
        return;
    // Looked up on each call, so the hook does nothing while no module exists.
    if (ClothModule* module = GetClothModuleImplementation())
    {
        module->Step();
        module->Finish();
    }
}

// ---- the module's life --------------------------------------------------------------------------------

void CreateClothModuleInterface()
{
    if (GetClothModuleImplementation())
        return;
    void* block = AllocateTaggedWithFlags(sizeof(ClothModule), 16, kPhysicsCategory, kAllocateNullOnFailure,
                                          __FILE__, __LINE__);
    // A failed allocation leaves the module null, which the frame hook and the destroy function
    // accept.
    SetClothModule(block ? new (block) ClothModule() : nullptr);
}

void DestroyClothModuleInterface()
{
    if (ClothModule* module = GetClothModuleImplementation())
    {
        // The object was built by placement new, so its destructor is called by hand before the
        // block is freed under the same category.
        module->~ClothModule();
        FreeTagged(module, kPhysicsCategory);
    }
    SetClothModule(nullptr);
}

void RegisterClothScriptBindings()
{
    for (uint32_t i = 0; kClothModuleBindingNames[i]; ++i)
        RegisterNativeMethod(kClothModuleBindingNames[i], kClothModuleBindingFunctions[i]);
}

void RegisterModule_Cloth()
{
    // The check keeps a repeated call from registering the class twice.
    if (!FindTypeById(kClothClassId))
        RegisterClass<Cloth>({kClothClassId, "Cloth"});
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterClothScriptBindings, nullptr);
    // The type is registered at once, but the module is created only when this callback runs.
    callbacks->createInterfaces.Register(&CreateClothModuleInterface, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyClothModuleInterface, nullptr);
}
