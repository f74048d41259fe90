/*
 * Starts and stops the 3D physics engine and holds its process-wide objects: foundation, SDK,
 * cooking, scene, default material and debugger connection. RegisterModule_Physics only registers
 * classes and callbacks; the engine comes up when the PhysicsManager class hook calls
 * StartPhysics, and goes down through ShutdownPhysics. The scene has a shorter life than the SDK:
 * when all scene objects are destroyed, RecreatePhysicsScene may release it and build another from
 * the manager's settings. The static pointers double as state flags, with a null s_Sdk meaning
 * physics is off, so they are cleared as soon as their object is released.
 */
#include "physics/PhysicsModule.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "resources/objects/ObjectUnloading.h"
#include "core/containers/EventCallbackLists.h"
#include "platform/common/CommandLine.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "physics/CharacterMover.h"
#include "physics/Collider.h"
#include "physics/ForceApplier.h"
#include "physics/Joint.h"
#include "physics/MeshCollider.h"
#include "physics/PrimitiveColliders.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContacts.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsQueryModule.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsStep.h"
#include "physics/SceneQueryScriptEntryPoints.h"
#include "physics/SurfaceMaterial.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"

#include <new>
#include <string>

namespace
{

// Set first and released last. It can be non-null while s_Sdk is null, when the foundation was
// created but the SDK was not; ShutdownPhysics handles that case separately.
PhysicsFoundation* s_Foundation = nullptr;
PhysicsSdk* s_Sdk = nullptr;
PhysicsCooking* s_Cooking = nullptr;
PhysicsScene* s_Scene = nullptr;
// Outlives a scene: CreatePhysicsScene makes it once and afterwards resets its values. The SDK
// owns it, so it has no release of its own.
PhysicsMaterial* s_DefaultMaterial = nullptr;
PhysicsVisualDebuggerConnection* s_DebuggerConnection = nullptr;
// Remembers whether the extension layer came up, so that shutdown closes it only after a
// successful init.
bool s_ExtensionsOpen = false;
std::string s_DebuggerTarget = kDefaultVisualDebuggerTarget;
// Limits the missing-settings message to one per engine start; StartPhysics resets it.
bool s_NoSettingsLogged = false;

// The 3D script classes' native methods: names ending with a null entry, and
// the functions in the same order. The bindings install theirs at start-up.
const char* const kNoBindingNames[] = {nullptr};
const void* const kNoBindingFunctions[] = {nullptr};
// Point at the empty tables until the bindings install theirs, so registration can run without a
// null check on the table itself.
const char* const* s_BindingNames = kNoBindingNames;
const void* const* s_BindingFunctions = kNoBindingFunctions;

// Makes each surface material give up its engine material while the SDK still exists. The objects
// themselves stay alive and can be woken again.
void ReleaseAllSurfaceMaterials()
{
    DynamicArray<SceneObject*> materials(MemoryCategory::Temporary);
    CollectObjectsOfClass(SurfaceMaterial::GetClassTypeInfo(), materials, false);
    for (SceneObject* material : materials)
        static_cast<SurfaceMaterial*>(material)->ReleaseSdkMaterial();
}

void CollectSurfaceMaterials(DynamicArray<SceneObject*>& out)
{
    CollectObjectsOfClass(SurfaceMaterial::GetClassTypeInfo(), out, false);
}

// The scene and the physics object release the actors and shapes left in
// them; the colliders and bodies that point at them let go first, so that a
// component destroyed later does not release them a second time.
void DetachPhysicsComponents()
{
    // Finding objects by class goes through type information, so nothing is collected once the
    // registry is gone.
    if (!GetTypeRegistry())
        return;
    DynamicArray<SceneObject*> objects(MemoryCategory::Temporary);
    CollectObjectsOfClass(Collider::GetClassTypeInfo(), objects, false);
    for (SceneObject* collider : objects)
        static_cast<Collider*>(collider)->DestroyShape();
    // The list is reused for the bodies. Without emptying it, any colliders still in it would be
    // cast to PhysicsBody in the next loop.
    objects.ResizeUninitialized(0);
    CollectObjectsOfClass(PhysicsBody::GetClassTypeInfo(), objects, false);
    for (SceneObject* body : objects)
        static_cast<PhysicsBody*>(body)->DestroyActor(false);
}

} // namespace

PhysicsFoundation* GetSdkFoundation()
{
    return s_Foundation;
}

PhysicsSdk* GetSdkPhysics()
{
    return s_Sdk;
}

// The returned scene is replaced when RecreatePhysicsScene runs, so a caller that keeps the
// pointer across a scene unload may hold a released scene.
PhysicsScene* GetSdkScene()
{
    return s_Scene;
}

PhysicsCooking* GetSdkCooking()
{
    return s_Cooking;
}

// Asks the SDK for the first material in its own list instead of reading s_DefaultMaterial. Null
// when the SDK is off or has no materials.
PhysicsMaterial* GetDefaultSdkMaterial()
{
    if (!s_Sdk || s_Sdk->GetMaterialCount() == 0)
        return nullptr;
    PhysicsMaterial* first = nullptr;
    s_Sdk->GetMaterials(&first, 1);
    return first;
}

// ---- module interface ---------------------------------------------------------------------------------

void* PhysicsModule::CreateMeshFromBakedData(int32_t kind, const void* bytes, uint32_t length)
{
    // Missing input or a stopped engine returns null silently; the log message below is kept for
    // bytes that were present but refused.
    if (!s_Sdk || !bytes || length == 0)
        return nullptr;
    // Bytes cooked elsewhere may be in a form we cannot read: refused whole,
    // and the mesh cooks its own data when a collider asks for it.
    PhysicsMesh* mesh = CreateMeshFromCookedBytes(bytes, length);
    // Any kind other than kPhysicsMeshConvex counts as a triangle mesh.
    const PhysicsGeometryType wanted =
        kind == kPhysicsMeshConvex ? PhysicsGeometryType::ConvexMesh : PhysicsGeometryType::TriangleMesh;
    // Readable bytes are not enough: a convex mesh handed over as a triangle mesh is refused too,
    // because the caller gets an untyped pointer and could not notice the difference.
    if (mesh && mesh->GetGeometryType() == wanted)
        return mesh;
    // A mesh of the wrong type was still created here and has no other owner yet, so it is
    // released before null is returned.
    if (mesh)
        mesh->Release();
    LogMessage("A mesh carries cooked collision data in a form this player does not read; the data is ignored and "
               "the mesh's own data is cooked instead.",
               0, __FILE__, kCookedBytesRefusedLine, 1);
    return nullptr;
}

void* PhysicsModule::CreateMeshFromMesh(Mesh* mesh, int32_t kind, int32_t flags, const Matrix4x4& transform,
                                        int32_t reserved, int32_t reserved2)
{
    (void)flags;
    (void)reserved;
    (void)reserved2;
    if (!mesh || !s_Cooking)
        return nullptr;
    // Uses the skin width the cooking object was created with, so meshes cooked here match the
    // engine-wide setting: 1.0 * 0.025 = 0.025.
    return CookMeshForCollider(*mesh, kind == kPhysicsMeshConvex, false, transform, 0, s_Cooking->GetParams().skinWidth);
}

// Takes back a mesh returned by either create function above. Null is accepted, and the kind is
// not needed for the release.
void PhysicsModule::ReleaseEngineMesh(int32_t kind, void* engineMesh)
{
    (void)kind;
    if (engineMesh)
        static_cast<PhysicsMesh*>(engineMesh)->Release();
}

bool PhysicsModule::IsVisualDebuggerConnected()
{
    PhysicsVisualDebuggerConnectionManager* manager = s_Sdk ? s_Sdk->GetVisualDebuggerConnectionManager() : nullptr;
    return manager && manager->IsConnected();
}

void CreatePhysicsModuleInterface()
{
    // The engine started again in one process: its interface is kept.
    if (dynamic_cast<PhysicsModule*>(GetPhysicsModule()))
        return;
    // Allocation failure gives null instead of stopping the program; the module slot is then set
    // to null and users of GetPhysicsModule find no module.
    void* block = AllocateTaggedWithFlags(sizeof(PhysicsModule), 16, kPhysicsCategory, kAllocateNullOnFailure,
                                          __FILE__, __LINE__);
    SetPhysicsModule(block ? new (block) PhysicsModule() : nullptr);
}

void DestroyPhysicsModuleInterface()
{
    if (PhysicsModuleInterface* module = GetPhysicsModule())
    {
        // The counterpart of the placement new: the destructor is called by hand, then the block
        // goes back to the memory category it was allocated from.
        module->~PhysicsModuleInterface();
        FreeTagged(module, kPhysicsCategory);
    }
    // The cleared slot also lets a later CreatePhysicsModuleInterface build a new module, since
    // its dynamic_cast of null fails.
    SetPhysicsModule(nullptr);
}

void SetPhysicsScriptBindingTables(const char* const* names, const void* const* functions)
{
    // Both tables are taken or neither. Names without functions would make
    // RegisterPhysicsScriptBindings index past the single entry of the empty function table.
    const bool complete = names && functions;
    s_BindingNames = complete ? names : kNoBindingNames;
    s_BindingFunctions = complete ? functions : kNoBindingFunctions;
}

void RegisterPhysicsScriptBindings()
{
    // The null name ends the loop, and the same index picks the function, so the two tables must
    // keep the same order and the function table needs an entry for each name before the null.
    for (uint32_t i = 0; s_BindingNames[i]; ++i)
        RegisterNativeMethod(s_BindingNames[i], s_BindingFunctions[i]);
}

// ---- registration -------------------------------------------------------------------------------------

void RegisterPhysicsClasses()
{
    RegisterClass<PhysicsBody>({kPhysicsBodyClassId, "PhysicsBody", "", false, false, &PhysicsBody::InitType});
    // The engine's life hangs on this class: its hooks are StartPhysics and ShutdownPhysics,
    // whereas the other hooks registered here are the classes' own InitType functions.
    RegisterClass<PhysicsManager>({kPhysicsManagerClassId, "PhysicsManager", "", false, false, &StartPhysics,
                                   nullptr, &ShutdownPhysics});
    RegisterClass<Collider>({kColliderClassId, "Collider", "", true, false, &Collider::InitType});
    RegisterClass<Joint>({kJointClassId, "Joint", "", true});
    RegisterClass<HingeJoint>({kHingeJointClassId, "HingeJoint"});
    RegisterClass<MeshCollider>(
        {kMeshColliderClassId, "MeshCollider", "", false, false, &MeshCollider::InitType});
    RegisterClass<BoxCollider>({kBoxColliderClassId, "BoxCollider"});
    RegisterClass<ForceApplier>({kForceApplierClassId, "ForceApplier"});
    RegisterClass<SurfaceMaterial>(
        {kSurfaceMaterialClassId, "SurfaceMaterial", "", false, false, &SurfaceMaterial::InitType});
    RegisterClass<SphereCollider>({kSphereColliderClassId, "SphereCollider"});
    RegisterClass<CapsuleCollider>({kCapsuleColliderClassId, "CapsuleCollider"});
    RegisterClass<FixedJoint>({kFixedJointClassId, "FixedJoint"});
    RegisterClass<CharacterMover>(
        {kCharacterMoverClassId, "CharacterMover", "", false, false, &CharacterMover::InitType});
    RegisterClass<SwingTwistJoint>({kSwingTwistJointClassId, "SwingTwistJoint"});
    RegisterClass<SpringJoint>({kSpringJointClassId, "SpringJoint"});
    RegisterClass<SixAxisJoint>({kSixAxisJointClassId, "SixAxisJoint"});
}

// Nothing of the engine is created here. The bindings and the module interface wait for their
// callbacks, and the engine waits for the PhysicsManager class hook.
void RegisterModule_Physics()
{
    RegisterPhysicsClasses();

    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterPhysicsScriptBindings, nullptr);
    RegisterPhysicsQueryScriptClasses();
    callbacks->createInterfaces.Register(&CreatePhysicsModuleInterface, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyPhysicsModuleInterface, nullptr);
}

// ---- start-up and shutdown ----------------------------------------------------------------------------

void StartPhysics()
{
    // Each call maps an old stored name to the current one, so older settings data still loads.
    // Two old names lead to m_DefaultSolverVelocityIterations.
    RegisterFormerFieldName("PhysicsManager", "m_MinBounceVelocity", "m_BounceThreshold");
    RegisterFormerFieldName("PhysicsManager", "m_SolverIterations", "m_DefaultSolverIterations");
    RegisterFormerFieldName("PhysicsManager", "m_SolverVelocityIterations", "m_DefaultSolverVelocityIterations");
    RegisterFormerFieldName("PhysicsManager", "m_VelocityIterations", "m_DefaultSolverVelocityIterations");
    // The class hooks run again when the engine starts a second time in one
    // process without shutting down: what runs is kept (the layer allows one
    // foundation, so a second one would fail and leave the engine half made).
    if (s_Foundation)
        return;
    CreatePhysicsQueryModuleInterface();
    s_NoSettingsLogged = false;

    // A failure here or at the SDK is logged and start-up goes on without physics; later code
    // tests s_Sdk before using the engine.
    s_Foundation = CreatePhysicsFoundation(kPhysicsLayerVersion, GetPhysicsAllocator(), GetPhysicsErrorReporter());
    if (!s_Foundation)
        LogMessage("The physics engine's foundation could not be created; 3D physics is off.", 0, __FILE__,
                   kFoundationFailedLine, kPhysicsStartFailureMode);
    else
    {
        // Debug warnings and performance warnings are not worth a log line.
        s_Foundation->SetErrorLevel(0xFFFFFF7Du);
        // On failure the foundation stays alive. A repeated start then returns early until
        // ShutdownPhysics has released it.
        s_Sdk = CreatePhysicsSdk(kPhysicsLayerVersion, *s_Foundation, kPhysicsToleranceScale, false, nullptr);
        if (!s_Sdk)
            LogMessage("The physics engine could not be created; 3D physics is off.", 0, __FILE__, kSdkFailedLine,
                       kPhysicsStartFailureMode);
    }
    if (s_Sdk)
    {
        RegisterPhysicsArticulations(*s_Sdk);
        // A failed extension layer is logged but does not stop the rest: cooking and the scene are
        // still created.
        s_ExtensionsOpen = InitPhysicsExtensions(*s_Sdk);
        if (!s_ExtensionsOpen)
            LogMessage("The physics engine's extension layer could not be initialised.", 0, __FILE__,
                       kExtensionsFailedLine, kPhysicsStartFailureMode);

        PhysicsCookingParams params;
        params.scale = kPhysicsToleranceScale;
        params.skinWidth = kPhysicsToleranceScale.length * kCookingSkinWidthFactor;
        // An area scales with the square of the length: 1.0 * 1.0 * 0.06 * 0.06 = 0.0036.
        params.areaTestEpsilon = kPhysicsToleranceScale.length * kPhysicsToleranceScale.length * kCookingAreaEpsilonFactor;
        params.meshCookingTradeoff = kCookingTradeoff;
        s_Cooking = CreatePhysicsCooking(kPhysicsLayerVersion, *s_Foundation, params);

        // The flags equal the PhysicsManager member defaults, adaptive force off and persistent
        // contacts on. Stored values take effect when RecreatePhysicsScene builds a scene from the
        // manager's fields.
        CreatePhysicsScene(false, true);
        StartCharacterMovement();
        if (VehicleModuleInterface* vehicles = GetVehicleModule())
            vehicles->StartSdk();
        if (ClothModuleInterface* cloth = GetClothModule())
            cloth->Install();
    }

    // The hooks are installed even when the SDK failed, so they can be called while there is no
    // scene.
    SetFrameHook(kPhysicsSimulateHookSlot, &PhysicsSimulateHook);
    SetFrameHook(kPhysicsResultsHookSlot, &PhysicsResultsHook);
    SetFrameHook(kPhysicsPreStepHookSlot, &PhysicsPreStepHook);
    // The early return on an existing foundation keeps a repeated start from registering this
    // callback twice.
    GetEventCallbackLists().lists[kScenesUnloadedEventList].Register(&OnAllSceneObjectsDestroyed, nullptr);
}

// Takes the engine down in dependency order: users of the scene, the scene, cooking and
// extensions, the SDK, and last the foundation they were built on. Pointers are cleared on the way
// so that StartPhysics can run again.
void ShutdownPhysics()
{
    DestroyPhysicsQueryModuleInterface();
    // Unregistered before the teardown, so that a scene unload arriving later does not try to
    // rebuild the scene.
    GetEventCallbackLists().lists[kScenesUnloadedEventList].Unregister(&OnAllSceneObjectsDestroyed);
    if (!s_Sdk)
    {
        // A foundation whose physics object failed goes too, so that a later
        // start can make one again.
        if (s_Foundation)
            s_Foundation->Release();
        s_Foundation = nullptr;
        return;
    }
    ShutdownCharacterMovement();
    // Must come before the SDK is released, because the SDK frees its materials and the components
    // would be left pointing at them.
    ReleaseAllSurfaceMaterials();
    // Detached first, so that releasing the actors and the scene cannot report events to the
    // manager's receiver.
    if (s_Scene)
        s_Scene->SetSimulationEventCallback(nullptr);
    ReleasePhysicsScene();

    if (s_Cooking)
        s_Cooking->Release();
    s_Cooking = nullptr;
    if (s_ExtensionsOpen)
        ClosePhysicsExtensions();
    s_ExtensionsOpen = false;
    if (VehicleModuleInterface* vehicles = GetVehicleModule())
        vehicles->CloseSdk();

    // The physics object takes its materials along, the shared default too.
    s_Sdk->Release();
    s_Sdk = nullptr;
    // Already freed with the SDK. Left set, it would make the next CreatePhysicsScene write
    // friction values into freed memory instead of creating a material.
    s_DefaultMaterial = nullptr;
    s_Foundation->Release();
    s_Foundation = nullptr;
}

// ---- the scene ----------------------------------------------------------------------------------------

void CreatePhysicsScene(bool adaptiveForce, bool persistentContacts)
{
    if (!s_Sdk)
        return;
    PhysicsSceneDesc desc = MakeDefaultSceneDesc(s_Sdk->GetToleranceScale());
    // Built-in gravity, not the manager's stored value; the scene is also created at start-up,
    // where this function consults no manager.
    desc.gravity = Vector3(0.0f, kDefaultGravityY, 0.0f);
    // The dispatcher and the filter are filled in only where the default description left them
    // empty.
    if (!desc.cpuDispatcher)
        desc.cpuDispatcher = GetPhysicsTaskDispatcher();
    if (!desc.filterFunction)
        desc.filterFunction = &PhysicsSystemFilter;
    // Active actor reporting is on for each scene, whatever the two arguments say.
    desc.flags |= kPhysicsSceneActiveActors;
    if (adaptiveForce)
        desc.flags |= kPhysicsSceneAdaptiveForce;
    if (persistentContacts)
        desc.flags |= kPhysicsSceneStablePersistentContacts;
    // May be null on failure. The default material and the notifications below are still handled,
    // and only the gravity call depends on the scene.
    s_Scene = s_Sdk->CreateScene(desc);
    OnCharacterMovementSceneChanged();
    ConnectVisualDebugger();
    if (s_Scene)
        s_Scene->SetGravity(Vector3(0.0f, kDefaultGravityY, 0.0f));

    // On a rebuild the existing material is kept, so pointers to it stay valid, and its values go
    // back to 0.6, 0.6 and 0 in case they were changed meanwhile.
    if (!s_DefaultMaterial)
        s_DefaultMaterial =
            s_Sdk->CreateMaterial(kDefaultMaterialFriction, kDefaultMaterialFriction, kDefaultMaterialRestitution);
    else
    {
        s_DefaultMaterial->SetStaticFriction(kDefaultMaterialFriction);
        s_DefaultMaterial->SetDynamicFriction(kDefaultMaterialFriction);
        s_DefaultMaterial->SetRestitution(kDefaultMaterialRestitution);
    }
    if (VehicleModuleInterface* vehicles = GetVehicleModule())
        vehicles->CreateState();
    if (ClothModuleInterface* cloth = GetClothModule())
        cloth->ForgetScene();
}

// Releases the scene after everything that refers to it. Each step tolerates a missing object, so
// this also works when no scene or debugger connection exists.
void ReleasePhysicsScene()
{
    DetachPhysicsComponents();
    // Closed along with the scene; CreatePhysicsScene opens a new connection through
    // ConnectVisualDebugger.
    if (s_DebuggerConnection)
    {
        s_DebuggerConnection->Disconnect();
        s_DebuggerConnection->Release();
        s_DebuggerConnection = nullptr;
    }
    if (VehicleModuleInterface* vehicles = GetVehicleModule())
        vehicles->DestroyState();
    if (ClothModuleInterface* cloth = GetClothModule())
        cloth->ReleaseScene();
    // The controllers' actors belong to the scene.
    ReleaseControllerManager();
    if (s_Scene)
        s_Scene->Release();
    s_Scene = nullptr;
}

// The scene stores a pointer to a member of the manager, so another manager or null must be
// installed before this one is destroyed.
void InstallSimulationEventReceiver(PhysicsManager* manager)
{
    if (!s_Scene)
        return;
    s_Scene->SetSimulationEventCallback(nullptr);
    s_Scene->SetSimulationEventCallback(manager ? &manager->eventReceiver : nullptr);
}

void OnAllSceneObjectsDestroyed()
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->RecreatePhysicsScene();
}

// Replaces the scene once its objects are gone, so that the stored scene flags apply. Surface
// materials and the manager are woken afterwards to put their state into the new scene and SDK
// objects.
void PhysicsManager::RecreatePhysicsScene()
{
    if (!s_Sdk)
        return;
    // Done before any early exit below, since the recorded pairs and events hold raw pointers to
    // shapes and colliders that may already be destroyed.
    ClearTriggerPairs();
    if (s_Scene)
    {
        // Waits for a running step to finish; the scene must not be counted or released while its
        // tasks still work on it.
        s_Scene->FetchResults(true);
        // Actors that survived the unload keep the current scene. One remaining static actor is
        // enough, and the new flags then wait for a later unload.
        if (s_Scene->GetActorCount(kPhysicsActorDynamic | kPhysicsActorStatic) > 0)
            return;
    }
    // The list is kept beyond the release because the same materials are woken again once the new
    // scene exists.
    DynamicArray<SceneObject*> materials(MemoryCategory::Temporary);
    CollectSurfaceMaterials(materials);
    for (SceneObject* material : materials)
        static_cast<SurfaceMaterial*>(material)->ReleaseSdkMaterial();

    if (s_Scene)
        s_Scene->SetSimulationEventCallback(nullptr);
    ReleasePhysicsScene();
    CreatePhysicsScene(adaptiveForceOn, enablePersistentContacts);
    // A new scene starts without a receiver, so the manager's must be installed again or no
    // contact and trigger reports would arrive.
    InstallSimulationEventReceiver(this);

    for (SceneObject* material : materials)
        material->WakeAfterLoad(0);
    // Comes after the materials, since the manager's default material can be one of those just
    // woken.
    WakeAfterLoad(0);
}

// ---- visual debugger ----------------------------------------------------------------------------------

void SetVisualDebuggerTarget(const char* target)
{
    // Null restores the default target. An open connection is not moved: the new target is read
    // the next time ConnectVisualDebugger runs.
    s_DebuggerTarget = target ? target : kDefaultVisualDebuggerTarget;
}

PhysicsVisualDebuggerConnection* GetVisualDebuggerConnection()
{
    return s_DebuggerConnection;
}

// Called for each new scene. Does nothing when the SDK is off, the run is not interactive, or the
// debugger is already connected.
void ConnectVisualDebugger()
{
    if (!s_Sdk || !IsInteractiveRun())
        return;
    PhysicsVisualDebuggerConnectionManager* manager = s_Sdk->GetVisualDebuggerConnectionManager();
    if (!manager || manager->IsConnected())
        return;
    const char* target = s_DebuggerTarget.c_str();
    const size_t prefixLength = std::char_traits<char>::length(kVisualDebuggerFilePrefix);
    // A target with the file prefix, in any letter case, is recorded to the path that follows the
    // prefix; anything else is taken as a host name.
    if (StartsWithIgnoreCase(target, kVisualDebuggerFilePrefix))
        s_DebuggerConnection = manager->ConnectToFile(target + prefixLength, kVisualDebuggerConnectionFlags);
    else
        s_DebuggerConnection = manager->ConnectToHost(target, kVisualDebuggerPort, kVisualDebuggerTimeoutMs,
                                                      kVisualDebuggerConnectionFlags);
    // The flags belong to the SDK, not to the connection, so they are set even when the connection
    // attempt returned null.
    s_Sdk->SetVisualDebuggerFlag(kPhysicsDebuggerTransmitContacts, true);
    s_Sdk->SetVisualDebuggerFlag(kPhysicsDebuggerTransmitSceneQueries, true);
    s_Sdk->SetVisualDebuggerFlag(kPhysicsDebuggerTransmitConstraints, true);
}

// ---- settings readers ---------------------------------------------------------------------------------

PhysicsSettingValues GetPhysicsSettingValues()
{
    if (const PhysicsManager* manager = GetPhysicsManager())
        return {manager->sleepThreshold,         manager->defaultContactOffset,
                manager->solverIterationCount,   manager->solverVelocityIterationCount,
                manager->queriesReportTriggers, manager->queriesReportBackFaces};
    // Without a manager: sleep 0.005, contact offset 0.01, 6 position and 1 velocity iterations,
    // triggers reported and back faces not.
    return {kDefaultSleepThreshold,       kDefaultContactOffset, kDefaultSolverIterationCount,
            kDefaultSolverVelocityIterationCount, true,                  false};
}

bool CheckPhysicsSettingsObject()
{
    if (GetPhysicsManager())
        return true;
    // With the SDK off nothing is logged here, as missing settings make no difference then; the
    // caller still gets false.
    if (s_Sdk && !s_NoSettingsLogged)
    {
        // Set before logging, so a call that comes back here from the log cannot repeat the
        // message.
        s_NoSettingsLogged = true;
        LogMessage("3D physics has no settings object (manager slot 9 is empty); the defaults are used.", 0,
                   __FILE__, kNoSettingsObjectLine, 0x200);
    }
    return false;
}
