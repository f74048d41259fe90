/*
 * Tests the script bindings that read and set a heightfield collider's terrain asset. The fixture
 * puts a script runtime over the physics body fixture, adds the terrain classes and modules, and
 * looks functions up by script name in the binding table. Tests call those functions with
 * wrappers, then compare the native collider's stored id, its shape and the wrapper handed back.
 */
#include "physics/BodyTestSupport.h"
#include "ScriptBindingsOver.h"

#include "bindings/HeightfieldColliderBindings.h"
#include "physics/HeightfieldModule.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainModule.h"

namespace
{

class HeightfieldColliderBindingsTest : public ScriptBindingsOver<BodyTest>
{
protected:
    static constexpr const char* kManagedClasses[] = {"Collider", "HeightfieldCollider", "TerrainAsset"};

    void RegisterMoreClasses() override
    {
        // Type registration outlasts a single test, so each group is registered only if its class
        // id is not yet known.
        if (!FindTypeById(kTerrainAssetClassId))
            RegisterModule_Terrain();
        if (!FindTypeById(kHeightfieldColliderClassId))
            RegisterTerrainPhysicsClasses();
    }
    void RegisterMoreHandlers() override
    {
        HeightfieldCollider::InitType();
        CreatePhysicsModuleInterface();
        CreateTerrainModule();
    }
    void SetUp() override
    {
        BodyTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE(OpenScripts(kManagedClasses));
        ASSERT_EQ(LoadScripts(), 0);
    }
    void TearDown() override
    {
        // Scripts close first and the modules go last, in the reverse of their creation order, so
        // the modules are still there while the base fixture tears down.
        CloseScripts();
        BodyTest::TearDown();
        DestroyTerrainModule();
        DestroyPhysicsModuleInterface();
    }
    template <class Function> static Function Bound(const std::string& member)
    {
        // Going through the table by name means a test calls the same entry a script would reach,
        // so a wrongly paired name shows up too.
        const void* function = BindingFunctionIn(kHeightfieldColliderScriptBindings, "GannetCore." + member);
        EXPECT_NE(function, nullptr) << member;
        return ScriptTestRuntime::AsFunction<Function>(function);
    }
};

TEST_F(HeightfieldColliderBindingsTest, TheTerrainAssetIsSetByWrapperClearedByNullAndNeedsAReceiver)
{
    auto get = Bound<ScriptObject* (*)(ScriptObject*)>("HeightfieldCollider::GetTerrainData");
    auto set = Bound<void (*)(ScriptObject*, ScriptObject*)>("HeightfieldCollider::SetTerrainData");
    EXPECT_EQ(reinterpret_cast<const void*>(get), ScriptNativeMethod<&GetTerrainAssetBinding>());
    EXPECT_EQ(reinterpret_cast<const void*>(set), ScriptNativeMethod<&SetTerrainAssetBinding>());
    auto* data = MakeLoose<TerrainAsset>();
    // The asset gets a resolution and a size before it is assigned, so that a shape can be built
    // from it.
    data->GetHeightmap().SetResolution(33);
    data->GetHeightmap().SetSize(Vector3(10, 1, 10));
    auto* collider = Add<HeightfieldCollider>(MakeNode());

    // The non-null start value shows that the null checked below was really returned by the call.
    ScriptObject* answer = reinterpret_cast<ScriptObject*>(1);
    EXPECT_EQ(Raised([&] { answer = get(Wrap(collider)); }), kNoRaise);
    EXPECT_EQ(answer, nullptr) << "unset";
    EXPECT_EQ(Raised([&] { set(Wrap(collider), Wrap(data)); }), kNoRaise);
    EXPECT_EQ(collider->GetTerrainData(), data);
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_EQ(Raised([&] { answer = get(Wrap(collider)); }), kNoRaise);
    EXPECT_EQ(answer, Wrap(data));

    // The same asset again keeps the shape: a rebuilt one would lose the mark.
    collider->GetShape()->SetContactOffset(0.125f);
    EXPECT_EQ(Raised([&] { set(Wrap(collider), Wrap(data)); }), kNoRaise);
    ASSERT_NE(collider->GetShape(), nullptr);
    // The offset 0.125 is exact in a float, so plain equality is enough to recognise the marked
    // shape.
    EXPECT_EQ(collider->GetShape()->GetContactOffset(), 0.125f);

    EXPECT_EQ(Raised([&] { set(Wrap(collider), nullptr); }), kNoRaise);
    EXPECT_EQ(collider->GetTerrainDataId(), 0);
    EXPECT_EQ(collider->GetShape(), nullptr);

    // Only the exception class is compared here; the message is left out.
    EXPECT_EQ(Raised([&] { answer = get(nullptr); }).first, kNullReferenceRaise.first);
    EXPECT_EQ(Raised([&] { set(nullptr, Wrap(data)); }).first, kNullReferenceRaise.first);
    // The id was cleared to 0 just before, so a set that stored its argument despite the null
    // receiver would leave the asset's id here.
    EXPECT_EQ(collider->GetTerrainDataId(), 0) << "a refused call stores nothing";
}

TEST_F(HeightfieldColliderBindingsTest, AGoneWrapperStoresZeroAndAnotherClassIsStoredButBuildsNoShape)
{
    auto get = Bound<ScriptObject* (*)(ScriptObject*)>("HeightfieldCollider::GetTerrainData");
    auto set = Bound<void (*)(ScriptObject*, ScriptObject*)>("HeightfieldCollider::SetTerrainData");
    auto* data = MakeLoose<TerrainAsset>();
    data->GetHeightmap().SetResolution(33);
    data->GetHeightmap().SetSize(Vector3(10, 1, 10));
    auto* collider = Add<HeightfieldCollider>(MakeNode());
    // The collider starts with a real asset and shape, so the zero id and missing shape below must
    // come from the call.
    collider->SetTerrainData(data->GetInstanceId());
    ASSERT_NE(collider->GetShape(), nullptr);

    auto* gone = Make<TerrainAsset>();
    // The wrapper has to be fetched while the asset is alive; destroying the asset then leaves a
    // managed object with no native one behind it.
    ScriptObject* goneWrapper = Wrap(gone);
    ASSERT_NE(goneWrapper, nullptr);
    DestroySceneObject(gone);
    EXPECT_EQ(Raised([&] { set(Wrap(collider), goneWrapper); }), kNoRaise);
    EXPECT_EQ(collider->GetTerrainDataId(), 0);
    EXPECT_EQ(collider->GetShape(), nullptr);

    // Any object's id is stored; the shape is made only over terrain data.
    auto* other = Add<HeightfieldCollider>(MakeNode());
    EXPECT_EQ(Raised([&] { set(Wrap(collider), Wrap(other)); }), kNoRaise);
    EXPECT_EQ(collider->GetTerrainDataId(), other->GetInstanceId());
    EXPECT_EQ(collider->GetShape(), nullptr);
    // The native getter answers null because the stored id is not terrain data, while the binding
    // resolves the same id to any object and returns that object's wrapper.
    EXPECT_EQ(collider->GetTerrainData(), nullptr);
    ScriptObject* answer = nullptr;
    EXPECT_EQ(Raised([&] { answer = get(Wrap(collider)); }), kNoRaise);
    EXPECT_EQ(answer, Wrap(other));
}

TEST_F(HeightfieldColliderBindingsTest, TheModuleRegistersItsTableInOrder)
{
    // The last argument empties the binding table again, so the registration check leaves nothing
    // installed.
    ExpectRegisteredInOrder(kHeightfieldColliderScriptBindings, &InstallHeightfieldColliderScriptBindings,
                            &RegisterHeightfieldColliderBindings,
                            [] { SetHeightfieldColliderScriptBindingTable(nullptr, nullptr); });
}

} // namespace
