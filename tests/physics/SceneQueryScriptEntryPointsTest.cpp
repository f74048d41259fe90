/*
 * Runs the script-facing scene queries against a stack of static boxes and checks what comes back
 * in script terms: a flag, a count, a filled hit or a managed array. A test declares a managed hit
 * class, builds the boxes and then calls the queries, which look that class up through a shared
 * table that the fixture frees around each test. The physics manager slot is shared state as well,
 * and the test that empties it puts the manager back before it ends.
 */
#include "BodyTestSupport.h"

#include "physics/PrimitiveColliders.h"
#include "physics/SceneQueryScriptEntryPoints.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptManagerImages.h"
#include "support/ScriptTestRuntime.h"
#include "support/EngineClassFinder.h"

#include <optional>
#include <cstring>

namespace
{

constexpr uint32_t kAll = 0xFFFFFFFFu;
ScriptImage* g_Engine = nullptr;

class SceneQueryScriptEntryPointsTest : public BodyTest
{
protected:
    std::optional<ScopedEngineClassFinder> engineFinder;
    void SetUp() override
    {
        BodyTest::SetUp();
        ASSERT_TRUE(runtime.Start());
        // The class table is freed before and after a test because one test declares a 44-byte hit
        // class and the others a 48-byte one; a table kept from an earlier test would describe the
        // wrong class.
        FreePhysicsQueryScriptClasses();
        g_Engine = runtime.Image("Engine");
        engineFinder.emplace(g_Engine);
    }
    void TearDown() override
    {
        FreePhysicsQueryScriptClasses();
        // The finder is emptied by hand: members are destroyed in reverse order of declaration, so
        // runtime would otherwise be gone before engineFinder.
        engineFinder.reset();
        g_Engine = nullptr;
        BodyTest::TearDown();
    }
    // The managed hit type: ten floats and the collider reference (48
    // bytes), or the 32-bit form with a 4-byte collider (44).
    ScriptClass* DeclareHitClass(bool wide = true)
    {
        // Fields are added in native order because the tests read array elements back as
        // ScriptQueryHit. Six Singles, one Int32 and three Singles make 40 bytes; an 8-byte object
        // reference brings that to 48, an Int32 in its place to 44.
        ScriptClass* hit = runtime.Class(g_Engine, kEngineScriptNamespace, kQueryHitScriptClass, nullptr,
                                         kTestClassValueType);
        const char* names[] = {"px", "py", "pz", "nx", "ny", "nz"};
        for (const char* name : names)
            runtime.Control().AddField(hit, name, runtime.CoreType("Single"), 0);
        runtime.Control().AddField(hit, "m_FaceID", runtime.CoreType("Int32"), 0);
        for (const char* name : {"m_Distance", "u", "v"})
            runtime.Control().AddField(hit, name, runtime.CoreType("Single"), 0);
        runtime.Control().AddField(hit, "m_Collider", wide ? runtime.CoreType("Object") : runtime.CoreType("Int32"),
                                   0);
        return hit;
    }
    void StaticBox(const Vector3& at)
    {
        Entity* entity = MakeNode(nullptr, false);
        // The position is set before activation and before the collider is added, so the shape is
        // made where the test wants it.
        TransformOf(entity)->SetLocalPosition(at);
        entity->Activate();
        Add<BoxCollider>(entity);
    }
    // Five boxes stacked along +Y from y = 2.
    void FiveBoxes()
    {
        for (int i = 0; i < 5; ++i)
            StaticBox(Vector3(0, 2.0f + 2.0f * float(i), 0));
    }

    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
};

TEST_F(SceneQueryScriptEntryPointsTest, ShortDirectionsAndAMissingManagerAnswerAsAMiss)
{
    ScriptClass* hitClass = DeclareHitClass();
    FiveBoxes();
    const Vector3 origin(0, 0, 0);
    const Vector3 tiny(0, kScriptQueryDirectionEpsilon * 0.5f, 0);
    ScriptQueryHit out{};
    // A made-up non-null address that is never followed; finding null afterwards proves the query
    // wrote to the output even though it answered false.
    out.collider = reinterpret_cast<ScriptObject*>(uintptr_t(0x10));
    EXPECT_FALSE(ScriptRaycast(origin, tiny, 100.0f, &out, kAll, 0));
    EXPECT_EQ(out.collider, nullptr) << "cleared before the direction is looked at";
    EXPECT_FALSE(ScriptRaycastAny(origin, tiny, 100.0f, kAll, 0));
    ScriptObject* empty = ScriptRaycastMulti(origin, tiny, 100.0f, kAll, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GetScriptArrayLength(empty), 0u);
    // An empty result still carries the hit class as its element type, so a script can treat it
    // like a filled one.
    EXPECT_EQ(runtime.Api().GetElementClass(runtime.Api().GetObjectClass(empty)), hitClass);
    ScriptObject* array = NewScriptArray(hitClass, int32_t(sizeof(QueryHit)), 4);
    EXPECT_EQ(ScriptRaycastIntoArray(origin, tiny, array, 100.0f, kAll, 0), 0);
    EXPECT_EQ(ScriptCapsuleCastIntoArray(origin, origin, 0.1f, tiny, array, 100.0f, kAll, 0), 0);
    EXPECT_FALSE(ScriptBoxCast(origin, Vector3(0.1f, 0.1f, 0.1f), tiny, Quaternion::Identity(), 100.0f, &out, kAll,
                               0));

    // The same queries with a good direction find the boxes ...
    const Vector3 up(0, 3, 0);
    EXPECT_TRUE(ScriptRaycastAny(origin, up, 100.0f, kAll, 0));
    ASSERT_TRUE(ScriptRaycast(origin, up, 100.0f, &out, kAll, 0));
    EXPECT_NEAR(out.distance, 1.5f, 1e-3f);
    EXPECT_TRUE(ScriptAnySphereOverlap(Vector3(0, 2, 0), 0.5f, kAll, 0));
    // ... and none of them without a manager in slot 9.
    SetManager(kPhysicsManagerSlot, nullptr);
    EXPECT_FALSE(ScriptRaycastAny(origin, up, 100.0f, kAll, 0));
    EXPECT_FALSE(ScriptRaycast(origin, up, 100.0f, &out, kAll, 0));
    EXPECT_FALSE(ScriptAnySphereOverlap(Vector3(0, 2, 0), 0.5f, kAll, 0));
    ScriptObject* none = ScriptRaycastMulti(origin, up, 100.0f, kAll, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(GetScriptArrayLength(none), 0u);
    EXPECT_EQ(ScriptRaycastIntoArray(origin, up, array, 100.0f, kAll, 0), 0);
    ScriptObject* colliders = NewScriptArray(runtime.CoreClass("Object"), kScriptReferenceSize, 4);
    EXPECT_EQ(ScriptOverlapSphereIntoArray(Vector3(0, 2, 0), 0.5f, colliders, kAll, 0), 0);
    // The fixture's manager goes back into the slot before TearDown runs.
    SetManager(kPhysicsManagerSlot, m_Manager);
}

TEST_F(SceneQueryScriptEntryPointsTest, ArrayFormsTakeTheArrayLengthAndStoreNoNativePointers)
{
    ScriptClass* hitClass = DeclareHitClass();
    FiveBoxes();
    const Vector3 origin(0, 0, 0);
    const Vector3 up(0, 1, 0);
    // Five boxes lie on the ray but the array has two elements, so its length caps the count at 2.
    ScriptObject* two = NewScriptArray(hitClass, int32_t(sizeof(QueryHit)), 2);
    ASSERT_EQ(ScriptRaycastIntoArray(origin, up, two, 100.0f, kAll, 0), 2);
    for (uint32_t i = 0; i < 2; ++i)
    {
        const auto* element = static_cast<const ScriptQueryHit*>(ScriptArrayElementAddress(two, i, 48));
        EXPECT_GT(element->distance, 0.0f);
        EXPECT_EQ(element->faceIndex, -1);
        // No managed class stands for colliders here, so the wrapper is
        // null: the native collider never lands in the slot.
        EXPECT_EQ(element->collider, nullptr);
    }
    EXPECT_EQ(ScriptRaycastIntoArray(origin, up, NewScriptArray(hitClass, 48, 0), 100.0f, kAll, 0), 0);

    ScriptObject* all = ScriptRaycastMulti(origin, up, 100.0f, kAll, 0);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(GetScriptArrayLength(all), 5u) << "as long as the hit list";
    // The near faces lie at y = 1.5, 3.5 and 5.5 and so on, so a reach of 5 takes in two boxes and
    // stops short of the third.
    EXPECT_EQ(GetScriptArrayLength(QueryHitsToScriptArray(m_Manager->RaycastMulti(
                  origin, up, 5.0f, kAll, QueryTriggerMode::FromSettings))),
              2u);

    ScriptObject* colliders = NewScriptArray(runtime.CoreClass("Object"), kScriptReferenceSize, 3);
    EXPECT_EQ(ScriptOverlapBoxIntoArray(Vector3(0, 6, 0), Vector3(1, 5, 1), Quaternion::Identity(), colliders, kAll,
                                        0),
              3);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(GetScriptArrayElementRef(colliders, i), nullptr);
}

TEST_F(SceneQueryScriptEntryPointsTest, AHitTypeOfAnotherSizeRefusesTheHitArrayFormsWithALoggedError)
{
    ScriptClass* narrow = DeclareHitClass(false);
    FiveBoxes();
    // The capture has to exist before the table is first asked for, since that lookup is what logs
    // the size error.
    LogCapture log;
    const PhysicsQueryScriptClasses* table = GetPhysicsQueryScriptClasses();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->queryHit, narrow);
    EXPECT_FALSE(table->layoutMatches);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find("44 bytes"), std::string::npos);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);

    ScriptObject* array = NewScriptArray(narrow, 44, 4);
    // A refused layout shows up as a count of 0 here and as an empty, non-null array from the
    // multi form below.
    EXPECT_EQ(ScriptRaycastIntoArray(Vector3(0, 0, 0), Vector3(0, 1, 0), array, 100.0f, kAll, 0), 0);
    ScriptObject* multi = ScriptRaycastMulti(Vector3(0, 0, 0), Vector3(0, 1, 0), 100.0f, kAll, 0);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(GetScriptArrayLength(multi), 0u);
    // The single forms do not touch arrays and go on working.
    EXPECT_TRUE(ScriptRaycastAny(Vector3(0, 0, 0), Vector3(0, 1, 0), 100.0f, kAll, 0));
}

} // namespace
