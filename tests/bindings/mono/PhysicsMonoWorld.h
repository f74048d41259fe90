#pragma once

// The physics bindings over Mono: given a data folder whose scripts folder
// holds the engine assembly and the physics scripts' assembly and a started
// runtime, the object system with the physics classes, the physics engine and
// its manager, the physics bindings registered (with the peer of the
// benchmarks) and a script manager whose class maps give native objects
// their wrappers. Torn down in reverse.

#include "MonoScriptWorld.h"

#include "object/ManagerTable.h"
#include "physics/Collider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "bindings/PhysicsBindings.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/types/TypeRegistry.h"

#include <filesystem>

constexpr const char* kPhysicsScriptTestAssemblyName = "PhysicsScriptTests.dll";
constexpr const char* kPeerVelocityMethod = "GannetTests.PhysicsLoops::PeerConstantVelocity";

// The peer of the velocity read: nothing but the constant written out.
inline void PeerConstantVelocity(ScriptObject*, Vector3* out)
{
    *out = Vector3(0.0f, -1.0f, 0.0f);
}

class PhysicsMonoWorld : public MonoScriptWorld
{
public:
    explicit PhysicsMonoWorld(const std::filesystem::path& data) : MonoScriptWorld(data)
    {
        if (!FindTypeById(kPhysicsManagerClassId))
            RegisterPhysicsClasses();
        IndexTypes();
        Transform::InitClass();
        PhysicsBody::InitType();
        Collider::InitType();
        FinishTypes();
        StartPhysics();
        manager = Make<PhysicsManager>();
        SetManager(kPhysicsManagerSlot, manager);
        manager->WakeAfterLoad(0);

        InstallPhysicsScriptBindings();
        RegisterPhysicsScriptBindings();
        RegisterNativeMethod(kPeerVelocityMethod, ScriptNativeMethod<&PeerConstantVelocity>());

        LoadScripts(kPhysicsScriptTestAssemblyName);
    }
    ~PhysicsMonoWorld()
    {
        DestroyRoots();
        DestroySceneObject(manager);
        SetManager(kPhysicsManagerSlot, nullptr);
        ShutdownPhysics();
        Transform::CleanupClass();
    }

    PhysicsManager* manager = nullptr;
};
