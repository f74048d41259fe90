/*
 * SetUp starts the physics world first, then the script side: the engine classes, the value types
 * for hits and contacts, and the two simulation callbacks, all declared before LoadScripts runs.
 * TearDown takes the same layers down in reverse. Bound turns a member name into a callable
 * function, and the array helpers build and read the hit arrays that queries fill. Objects made
 * outside an entity are kept in a separate list, because no entity cleans them up.
 */
#pragma once

// The 2D physics bindings over the test script runtime: the 2D module and
// world running with options in slot 16, and a script manager whose engine
// image declares a managed class for every 2D class, so that native objects
// get wrappers. Bindings are called as managed code calls them: through the
// thunk registered for their managed name.

#include "physics2d/Physics2DTestSupport.h"
#include "ScriptBindingsOver.h"

#include "physics2d/Physics2DScriptClasses.h"
#include "bindings/Physics2DBindings.h"
#include "object/managed/ScriptArrays.h"

#include <string>
#include <utility>

inline const void* Physics2DBindingFunction(const std::string& managedName)
{
    return BindingFunctionIn(kPhysics2DScriptBindings, managedName);
}

class Physics2DBindingsTest : public ScriptBindingsOver<Physics2DTest>
{
protected:
    static constexpr const char* kManagedClasses[] = {"Body2D",
                                                      "Collider2D",
                                                      "CircleCollider2D",
                                                      "BoxCollider2D",
                                                      "CapsuleCollider2D",
                                                      "EdgeChainCollider2D",
                                                      "PolygonCollider2D",
                                                      "SurfaceMaterial2D",
                                                      "Joint2D",
                                                      "PinnedJoint2D",
                                                      "SpringJoint2D",
                                                      "DistanceJoint2D",
                                                      "FrictionJoint2D",
                                                      "RevoluteJoint2D",
                                                      "MotorJoint2D",
                                                      "PrismaticJoint2D",
                                                      "MouseJoint2D",
                                                      "WeldJoint2D",
                                                      "WheelJoint2D",
                                                      "ForceApplier2D",
                                                      "ForceArea2D",
                                                      "DirectionalForceArea2D",
                                                      "BuoyancyArea2D",
                                                      "RadialForceArea2D",
                                                      "OneWayPlatform2D",
                                                      "SurfaceSpeedArea2D"};

    void SetUp() override
    {
        Physics2DTest::SetUp();
        ASSERT_TRUE(OpenScripts(kManagedClasses));
        // Declared as a value type, so an array of hits holds the records themselves and not
        // references to them.
        hitClass = runtime.Class(engine, kEngineScriptNamespace, kQueryHit2DScriptClass, nullptr,
                                 kTestClassValueType);
        // The order matters: eight floats and then the collider reference make up the record that
        // native code writes and HitAt reads back.
        for (const char* name : {"cx", "cy", "px", "py", "nx", "ny", "distance", "fraction"})
            runtime.Control().AddField(hitClass, name, runtime.CoreType("Single"), 0);
        runtime.Control().AddField(hitClass, "collider", runtime.CoreType("Object"), 0);
        collisionClass = runtime.Class(engine, kEngineScriptNamespace, kCollision2DScriptClass, nullptr);
        contactClass = runtime.Class(engine, kEngineScriptNamespace, kContactPoint2DScriptClass, nullptr,
                                     kTestClassValueType);
        ScriptClass* physics = runtime.Class(engine, kEngineScriptNamespace, kPhysics2DScriptClass, nullptr);
        // Callbacks on the physics class, declared with the rest before LoadScripts.
        runtime.Method(physics, kSimulationStarted2DScriptMethod);
        runtime.Method(physics, kSimulationFinished2DScriptMethod);
        ASSERT_EQ(LoadScripts(), 0);
    }
    void TearDown() override
    {
        // A test may have destroyed the object already, so its id is looked up first and the
        // object is destroyed only if that id still leads to the same address.
        for (const auto& [object, id] : loose)
            if (FindLiveObject(id) == object)
                DestroyObjectWithChecks(object, true);
        // The physics side's script classes are let go before CloseScripts ends the script side
        // they came from.
        ReleasePhysics2DScriptClasses();
        CloseScripts();
        Physics2DTest::TearDown();
    }

    // Finds a binding by Class::Member and casts it to the signature the caller names. The table
    // holds plain pointers, so nothing checks that signature: it has to match the binding's
    // parameters and result exactly.
    template <class Function> static Function Bound(const std::string& member)
    {
        const void* function = Physics2DBindingFunction("GannetCore." + member);
        EXPECT_NE(function, nullptr) << member;
        return ScriptTestRuntime::AsFunction<Function>(function);
    }
    // Makes an object that belongs to no entity, gives it its default values and records it with
    // its id for TearDown.
    template <class T> T* MakeLoose()
    {
        T* object = Make<T>();
        object->Reset();
        loose.emplace_back(object, object->GetInstanceId());
        return object;
    }
    // The element size is that of the native QueryHit2D, so hits can be written straight into the
    // array; HitAt must step by the same size.
    ScriptObject* HitArray(uint32_t length) const
    {
        return NewScriptArray(hitClass, int32_t(sizeof(QueryHit2D)), length);
    }
    // Holds references to colliders, so the element size is that of a reference and not of a
    // record.
    ScriptObject* ColliderArray(uint32_t length)
    {
        return NewScriptArray(classes["Collider2D"], kScriptReferenceSize, length);
    }
    // Returns a reference into the array's own storage, so it shows what the last query wrote.
    static ScriptQueryHit2D& HitAt(ScriptObject* array, uint32_t i)
    {
        return *static_cast<ScriptQueryHit2D*>(
            ScriptArrayElementAddress(array, i, int32_t(sizeof(QueryHit2D))));
    }
    // A static circle collider of radius 0.5 at the point.
    CircleCollider2D* CircleAt(float x, float y)
    {
        // No Body2D is added, which is what leaves the collider static.
        Entity* entity = MakeEntity(nullptr, Vector3(x, y, 0.0f));
        return Add<CircleCollider2D>(entity);
    }

    ScriptClass* hitClass = nullptr;
    ScriptClass* collisionClass = nullptr;
    ScriptClass* contactClass = nullptr;
    // The id is kept beside the pointer because the pointer alone cannot show whether the object
    // is still alive.
    std::vector<std::pair<SceneObject*, InstanceId>> loose;
};
