#pragma once

// The 3D physics bindings over the test script runtime: the physics engine
// started with a manager in its slot, and a script manager whose engine image
// declares a managed class for every physics class, so that native objects
// get wrappers. Bindings are called as managed code calls them: through the
// thunk registered for their managed name.

#include "physics/BodyTestSupport.h"
#include "ScriptBindingsOver.h"

#include "app/TimeManager.h"
#include "app/TimeTestSupport.h"
#include "physics/CharacterMover.h"
#include "physics/Joint.h"
#include "physics/PhysicsScriptClasses.h"
#include "physics/PrimitiveColliders.h"
#include "physics/SceneQueryScriptEntryPoints.h"
#include "physics/SurfaceMaterial.h"
#include "bindings/PhysicsBindings.h"

#include <string>
#include <utility>

inline const void* PhysicsBindingFunction(const std::string& managedName)
{
    return BindingFunctionIn(kPhysicsScriptBindings, managedName);
}

class PhysicsBindingsTest : public ScriptBindingsOver<BodyTest>
{
protected:
    // The managed class of each physics class (each stands alone: the class
    // maps pick the nearest declared one), then the core ones the bindings use.
    static constexpr const char* kManagedClasses[] = {
        "PhysicsBody",     "Collider",     "BoxCollider",     "SphereCollider",
        "CapsuleCollider", "MeshCollider", "CharacterMover",  "Joint",
        "HingeJoint",      "FixedJoint",   "SpringJoint",     "SwingTwistJoint",
        "SixAxisJoint",    "ForceApplier", "SurfaceMaterial", "Mesh"};

    void RegisterMoreHandlers() override { CharacterMover::InitType(); }
    void SetUp() override
    {
        BodyTest::SetUp();
        ASSERT_TRUE(OpenScripts(kManagedClasses));
        hitClass = DeclareHitClass();
        collisionClass = runtime.Class(engine, kEngineScriptNamespace, kCollisionScriptClass, nullptr);
        contactClass = runtime.Class(engine, kEngineScriptNamespace, kContactPointScriptClass, nullptr,
                                     kTestClassValueType);
        runtime.Class(engine, kEngineScriptNamespace, kMoverHitScriptClass, nullptr);
        ScriptClass* physics = runtime.Class(engine, kEngineScriptNamespace, kPhysicsScriptClass, nullptr);
        runtime.Method(physics, kSimulationStartedScriptMethod);
        runtime.Method(physics, kSimulationFinishedScriptMethod);
        ASSERT_EQ(LoadScripts(), 0);
    }
    void TearDown() override
    {
        SetManager(kTimeManagerSlot, nullptr);
        if (time)
            DestroySceneObject(time);
        FreePhysicsScriptClasses();
        FreePhysicsQueryScriptClasses();
        CloseScripts();
        BodyTest::TearDown();
    }

    // The managed hit record: the player's 48-byte layout.
    ScriptClass* DeclareHitClass()
    {
        ScriptClass* hit =
            runtime.Class(engine, kEngineScriptNamespace, kQueryHitScriptClass, nullptr, kTestClassValueType);
        for (const char* name : {"px", "py", "pz", "nx", "ny", "nz"})
            runtime.Control().AddField(hit, name, runtime.CoreType("Single"), 0);
        runtime.Control().AddField(hit, "m_FaceID", runtime.CoreType("Int32"), 0);
        for (const char* name : {"m_Distance", "u", "v"})
            runtime.Control().AddField(hit, name, runtime.CoreType("Single"), 0);
        runtime.Control().AddField(hit, "m_Collider", runtime.CoreType("Object"), 0);
        return hit;
    }
    // A time manager whose frames are 0.02 s long, for the mover's gravity.
    void InstallFrameTime()
    {
        time = Make<TimeManager>();
        time->Reset();
        SetManager(kTimeManagerSlot, time);
        std::vector<uint8_t> state = WriteTimeState(*time);
        PatchState(state, kStateActiveClock, 1.0);
        PatchState(state, kStateActiveClock + 16, 0.02f);
        PatchState(state, kStateActiveClock + 28, 50.0f);
        ReadTimeState(*time, state);
    }

    // The binding registered under "GannetCore.<member>", as its signature.
    template <class Function> static Function Bound(const std::string& member)
    {
        const void* function = PhysicsBindingFunction("GannetCore." + member);
        EXPECT_NE(function, nullptr) << member;
        return ScriptTestRuntime::AsFunction<Function>(function);
    }

    Entity* BodyAt(const Vector3& at)
    {
        Entity* entity = MakeNode();
        TransformOf(entity)->SetWorldPosition(at);
        Add<SphereCollider>(entity);
        Add<PhysicsBody>(entity);
        return entity;
    }
    BoxCollider* StaticBoxAt(const Vector3& at, const Vector3& size = Vector3(1, 1, 1))
    {
        Entity* entity = MakeNode();
        TransformOf(entity)->SetWorldPosition(at);
        auto* box = Add<BoxCollider>(entity);
        box->SetSize(size);
        return box;
    }
    template <class T> static T* Of(Entity* entity) { return entity->GetComponent<T>(); }

    ScriptClass* hitClass = nullptr;
    ScriptClass* collisionClass = nullptr;
    ScriptClass* contactClass = nullptr;
    TimeManager* time = nullptr;
};
