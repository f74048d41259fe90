/*
 * Calls the cloth script bindings on a wrapper bound to a native cloth and checks the values,
 * arrays and exceptions that pass between the two sides. The main fixture rebuilds the object
 * system, starts the test script runtime, defines the value classes the bindings look up and binds
 * two cloths, the second of which serves as the object that collider arrays refer to. A second
 * fixture, made from a template, follows the table of cloth script classes by itself: built on
 * first use, freed before a script domain unloads and rebuilt after the next one loads.
 */
#include "bindings/ClothBindings.h"
#include "physics/Cloth.h"
#include "physics/ClothScriptClasses.h"
#include "registration/RegisterAllTypes.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptObjects.h"
#include "scene/script/ScriptWrappers.h"
#include "script/runtime/TestScriptRuntimeControl.h"
#include "support/ScriptClassTableTest.h"
#include "support/ScriptTestRuntime.h"
#include "object/types/TypeRegistry.h"
#include "support/EngineClassFinder.h"

#include <optional>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <string>

namespace
{

ScriptImage* g_Engine = nullptr;

// Objects come back to scripts as the wrappers they were bound to.
ScriptObject* CachedWrapper(SceneObject* object)
{
    // Looks a wrapper up and does not create one: an object that was never bound comes back to
    // scripts as null, just like a null object.
    return object ? object->GetScriptObject() : nullptr;
}
// Only the wrapper service is filled in. The other three are null, so a test here must not reach
// code that calls them.
constexpr ScriptClassServices kServices{nullptr, nullptr, nullptr, &CachedWrapper};

// A loose cloth (no renderer, so no simulation) reached through a wrapper of
// the engine's managed object class, on the test script runtime.
class ClothBindingsTest : public ::testing::Test
{
protected:
    std::optional<ScopedEngineClassFinder> engineFinder;
    // The steps depend on each other: types and id tables come before objects are created, the
    // runtime must run before classes are added to it, and finder and services are in place before
    // the first binding is called.
    void SetUp() override
    {
        // Shuts down first, so that the test begins with a fresh object system even if an earlier
        // one left its own running.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        // Cloth is added by hand only if the general registration did not bring it, and in either
        // case before the id tables are built.
        if (!FindTypeById(kClothClassId))
            RegisterClass<Cloth>({kClothClassId, "Cloth"});
        GetTypeRegistry()->BuildIdTables();
        ASSERT_TRUE(runtime.Start());
        ScriptClass* objectClass = runtime.EngineObjectClass();
        ScriptImage* engine = runtime.Api().GetClassImage(objectClass);
        CoreScriptClassTable& core = EditCoreScriptClasses();
        core.Vector3Class = ValueClass(engine, "Vector3", 3);
        core.ComponentArrayElementClass = objectClass;
        // Two floats make 8 bytes, the element size with which the constraint array is read back
        // below.
        ValueClass(engine, kClothVertexConstraintScriptClass, 2);
        // Created without floats, because the pair consists of two object references that are
        // added next.
        ScriptClass* pair = ValueClass(engine, kClothSpherePairScriptClass, 0);
        runtime.Control().AddField(pair, "first", runtime.CoreType("Object"), 0);
        runtime.Control().AddField(pair, "second", runtime.CoreType("Object"), 0);
        g_Engine = engine;
        engineFinder.emplace(g_Engine);
        SetScriptClassServices(&kServices);
        cloth = static_cast<Cloth*>(CreateObjectOfType(Cloth::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        cloth->Reset();
        self = BindScriptObject(NewScriptObject(objectClass), cloth);
        other = static_cast<Cloth*>(CreateObjectOfType(Cloth::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        otherWrapper = BindScriptObject(NewScriptObject(objectClass), other);
    }
    // The class tables and the finder go while the script runtime is still there: it is a member,
    // so it is destroyed only after this method.
    void TearDown() override
    {
        FreeClothScriptClasses();
        engineFinder.reset();
        SetScriptClassServices(nullptr);
        g_Engine = nullptr;
        FreeCoreScriptClasses();
        // Null when a test has destroyed the cloth itself. The second cloth is left alone by the
        // tests and is destroyed here.
        if (cloth)
            DestroySceneObject(cloth);
        DestroySceneObject(other);
        ShutdownObjectSystem();
    }
    // Names the fields f0, f1 and so on, each a four-byte Single, so the count sets the size: 3
    // gives the 12 bytes of a Vector3. With 0 the class starts empty and the caller adds fields of
    // other types.
    ScriptClass* ValueClass(ScriptImage* image, const char* name, int floats)
    {
        ScriptClass* klass = runtime.Class(image, kEngineScriptNamespace, name, nullptr, kTestClassValueType);
        for (int i = 0; i < floats; ++i)
            runtime.Control().AddField(klass, ("f" + std::to_string(i)).c_str(), runtime.CoreType("Single"), 0);
        return klass;
    }
    // The exception class and message a call raised; empty when it returned.
    static std::string Raised(const std::function<void()>& call)
    {
        // Only script raises are caught and turned into text. Another kind of exception passes
        // through and fails the test.
        try
        {
            call();
        }
        catch (const ScriptRaise& raise)
        {
            return std::string(raise.className) + ": " + raise.message;
        }
        return std::string();
    }

    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    Cloth* cloth = nullptr;
    Cloth* other = nullptr;
    ScriptObject* self = nullptr;
    ScriptObject* otherWrapper = nullptr;
};

TEST_F(ClothBindingsTest, EveryBindingRaisesTheNullReferenceForAGoneCloth)
{
    const Vector3 v(1, 2, 3);
    Vector3 out;
    // Setters, getters, array bindings and actions are all brought to one signature, so that the
    // loop below can give each of them the same two receivers.
    const std::function<void(ScriptObject*)> calls[] = {
        [](ScriptObject* s) { Cloth_SetSdkThreshold(s, 1.0f); },
        [](ScriptObject* s) { Cloth_SetBendingStiffness(s, 1.0f); },
        [&](ScriptObject* s) { Cloth_SetExternalAcceleration(s, &v); },
        [&](ScriptObject* s) { Cloth_GetExternalAcceleration(s, &out); },
        [](ScriptObject* s) { Cloth_GetUseGravity(s); },
        [](ScriptObject* s) { Cloth_GetEnabled(s); },
        [](ScriptObject* s) { Cloth_GetVertices(s); },
        [](ScriptObject* s) { Cloth_GetVertexConstraints(s); },
        [](ScriptObject* s) { Cloth_ClearMotion(s); },
        [](ScriptObject* s) { Cloth_SetEnabledFading(s, 1, 2.0f); },
        [](ScriptObject* s) { Cloth_GetSdkRate(s); },
        [](ScriptObject* s) { Cloth_SetCapsuleColliders(s, nullptr); },
        [](ScriptObject* s) { Cloth_GetSpherePairs(s); },
    };
    // The native cloth dies while its wrapper lives on, as happens when a script keeps a reference
    // to a destroyed object. The pointer is cleared so that TearDown does not destroy the cloth a
    // second time.
    DestroySceneObject(cloth);
    cloth = nullptr;
    for (const auto& call : calls)
    {
        // The first call has a wrapper whose cloth is gone, the second has no wrapper, and both
        // must end in the same exception class.
        EXPECT_NE(Raised([&] { call(self); }).find("NullReferenceException"), std::string::npos);
        EXPECT_NE(Raised([&] { call(nullptr); }).find("NullReferenceException"), std::string::npos);
    }
}

TEST_F(ClothBindingsTest, NullColliderArraysRaiseAScriptExceptionWithAMessage)
{
    // The function type is spelt out because two lambdas have two different types, while a braced
    // list needs one.
    for (const std::function<void()>& call : {std::function<void()>([&] { Cloth_SetCapsuleColliders(self, nullptr); }),
                                              std::function<void()>([&] { Cloth_SetSpherePairs(self, nullptr); })})
    {
        // The script exception carries a message; the receiver's raise has none.
        const std::string raised = Raised(call);
        EXPECT_NE(raised.find("array is null."), std::string::npos) << raised;
    }
}

TEST_F(ClothBindingsTest, ArraysAreNewManagedArraysOfTheRightElements)
{
    cloth->GetVertexConstraints().PushBack({0.5f, 1.5f});
    cloth->GetVertexConstraints().PushBack({FLT_MAX, 2.5f});
    ScriptObject* constraints = Cloth_GetVertexConstraints(self);
    ASSERT_EQ(GetScriptArrayLength(constraints), 2u);
    ClothVertexConstraint read[2];
    // The array stores its elements in one run, so both constraints are copied at once: 2 * 8 = 16
    // bytes.
    std::memcpy(read, ScriptArrayElementAddress(constraints, 0, 8), sizeof(read));
    EXPECT_EQ(read[0].motionRadius, 0.5f);
    EXPECT_EQ(read[1].separationOffset, 2.5f);
    // The result is not cached: asking again makes a different array, even though the constraints
    // have not changed.
    EXPECT_NE(Cloth_GetVertexConstraints(self), constraints);

    // A cloth without a simulation has no vertices or normals, and scripts then get an array of
    // length 0 instead of null.
    ScriptObject* vertices = Cloth_GetVertices(self);
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(GetScriptArrayLength(vertices), 0u);
    EXPECT_EQ(GetScriptArrayLength(Cloth_GetNormals(self)), 0u);

    // Pairs and capsules go in as wrappers and come back as wrappers.
    ScriptObject* pairs = NewScriptArray(GetClothScriptClasses()->spherePair, int32_t(sizeof(ScriptClothSpherePair)), 1);
    auto* pair = static_cast<ScriptClothSpherePair*>(ScriptArrayElementAddress(pairs, 0, sizeof(ScriptClothSpherePair)));
    StoreScriptReference(&pair->first, otherWrapper);
    StoreScriptReference(&pair->second, nullptr);
    Cloth_SetSpherePairs(self, pairs);
    ASSERT_EQ(cloth->GetSpherePairs().size(), 1u);
    // The cloth keeps instance ids and not pointers. The wrapper was turned into the id of its
    // cloth, and the null reference became 0.
    EXPECT_EQ(cloth->GetSpherePairs()[0].first, other->GetInstanceId());
    EXPECT_EQ(cloth->GetSpherePairs()[0].second, 0);
    ScriptObject* back = Cloth_GetSpherePairs(self);
    ASSERT_EQ(GetScriptArrayLength(back), 1u);
    // On the way back the id leads to the cloth and from there to the wrapper bound in SetUp, so
    // comparing pointers is enough.
    EXPECT_EQ(static_cast<ScriptClothSpherePair*>(ScriptArrayElementAddress(back, 0, sizeof(ScriptClothSpherePair)))->first,
              otherWrapper);

    // Only the first of two slots is filled. The empty one is kept and not squeezed out, so the
    // size stays 2 and each collider keeps its index.
    ScriptObject* capsules = NewScriptArray(runtime.EngineObjectClass(), int32_t(sizeof(void*)), 2);
    SetScriptArrayElementRef(capsules, 0, otherWrapper);
    Cloth_SetCapsuleColliders(self, capsules);
    ASSERT_EQ(cloth->GetCapsuleColliders().size(), 2u);
    EXPECT_EQ(cloth->GetCapsuleColliders()[0], other->GetInstanceId());
    ScriptObject* capsulesBack = Cloth_GetCapsuleColliders(self);
    ASSERT_EQ(GetScriptArrayLength(capsulesBack), 2u);
    EXPECT_EQ(GetScriptArrayElementRef(capsulesBack, 0), otherWrapper);
    EXPECT_EQ(GetScriptArrayElementRef(capsulesBack, 1), nullptr);
}

TEST_F(ClothBindingsTest, RatesTruncateAndFlagsTravelAsFloats)
{
    // Scripts see the rate as an integer while the cloth holds a float: 27 is stored as 27.0, and
    // 30.9 is read as 30, cut off and not rounded to 31.
    Cloth_SetSdkRate(self, 27);
    EXPECT_EQ(cloth->GetSdkRate(), 27.0f);
    cloth->SetSdkRate(30.9f);
    EXPECT_EQ(Cloth_GetSdkRate(self), 30);

    // The flag is a float for scripts but is kept as true or false, so 0.25 comes back as 1.
    // Cutting it to an integer first would have lost it as 0.
    Cloth_SetContinuousCollision(self, 0.0f);
    EXPECT_EQ(Cloth_GetContinuousCollision(self), 0.0f);
    Cloth_SetContinuousCollision(self, 0.25f);
    EXPECT_EQ(Cloth_GetContinuousCollision(self), 1.0f);
    Cloth_SetUseVirtualParticles(self, 0.0f);
    EXPECT_EQ(Cloth_GetUseVirtualParticles(self), 0.0f);
    // A negative number counts as set too: the test is for being different from zero, not for
    // being greater.
    Cloth_SetUseVirtualParticles(self, -3.0f);
    EXPECT_EQ(Cloth_GetUseVirtualParticles(self), 1.0f);

    const Vector3 a(1, 2, 3);
    Cloth_SetExternalAcceleration(self, &a);
    Vector3 out;
    Cloth_GetExternalAcceleration(self, &out);
    EXPECT_EQ(out.z, 3.0f);
    Cloth_SetUseGravity(self, 0);
    EXPECT_EQ(Cloth_GetUseGravity(self), 0);
    Cloth_SetMotionDragScale(self, 0.25f);
    EXPECT_EQ(Cloth_GetMotionDragScale(self), 0.25f);
}

// The table on its own, as the script domain loads and unloads: only the
// reload callbacks that its first use registered build and free it.
using ClothScriptClassesTest = ScriptClassTableTest<&BuildClothScriptClasses, &FreeClothScriptClasses, ClothScriptClasses>;

TEST_F(ClothScriptClassesTest, TheScriptClassTableIsBuiltOnFirstUseAndFreedBeforeUnload)
{
    // Both classes exist before the first request, so the table that it builds can find each of
    // them.
    ScriptClass* constraint = runtime.Class(engine, kEngineScriptNamespace, kClothVertexConstraintScriptClass,
                                            nullptr, kTestClassValueType);
    ScriptClass* pair = runtime.Class(engine, kEngineScriptNamespace, kClothSpherePairScriptClass, nullptr,
                                      kTestClassValueType);
    // Peek only reports the current table, while Get builds one if there is none. The checks after
    // a free use Peek so that they do not build the table themselves.
    EXPECT_EQ(PeekClothScriptClasses(), nullptr);
    const ClothScriptClasses* table = GetClothScriptClasses();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->vertexConstraint, constraint);
    EXPECT_EQ(table->spherePair, pair);
    EXPECT_EQ(tableAllocations, 1) << "one block of the script-class tables' category";
    EXPECT_EQ(GetClothScriptClasses(), table) << "kept";
    // The second request was answered from the kept table, so the number of allocations has not
    // moved.
    EXPECT_EQ(tableAllocations, 1);

    GetScriptBeforeUnloadCallbacks().Invoke();
    EXPECT_EQ(PeekClothScriptClasses(), nullptr) << "freed before the domain unloads";

    // The next domain has only the pair class: the table is built again from it.
    engine = runtime.Image("Engine2");
    // Only the pair class is added to the new image, so the rebuilt table must hold this class and
    // not the pointer from the previous domain.
    ScriptClass* pairAgain = runtime.Class(engine, kEngineScriptNamespace, kClothSpherePairScriptClass,
                                           nullptr, kTestClassValueType);
    GetScriptAfterLoadCallbacks().Invoke();
    const ClothScriptClasses* rebuilt = PeekClothScriptClasses();
    ASSERT_NE(rebuilt, nullptr) << "rebuilt after the reload without being asked for";
    EXPECT_EQ(tableAllocations, 2);
    // A class that the new image lacks leaves a null entry and does not stop the rest of the table
    // from being built.
    EXPECT_EQ(rebuilt->vertexConstraint, nullptr);
    EXPECT_EQ(rebuilt->spherePair, pairAgain);

    // Freed and asked for again, it registers no second pair of callbacks.
    FreeClothScriptClasses();
    // This request allocates the third table, after the first use and the first reload. The unload
    // and load below replace it with the fourth; callbacks registered twice could build one more.
    ASSERT_NE(GetClothScriptClasses(), nullptr);
    GetScriptBeforeUnloadCallbacks().Invoke();
    GetScriptAfterLoadCallbacks().Invoke();
    EXPECT_EQ(tableAllocations, 4) << "one rebuild per reload";
}

} // namespace
