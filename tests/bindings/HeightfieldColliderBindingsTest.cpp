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
        ASSERT_TRUE(OpenScripts(kManagedClasses));
        ASSERT_EQ(LoadScripts(), 0);
    }
    void TearDown() override
    {
        CloseScripts();
        BodyTest::TearDown();
        DestroyTerrainModule();
        DestroyPhysicsModuleInterface();
    }
    template <class Function> static Function Bound(const std::string& member)
    {
        const void* function = BindingFunctionIn(kHeightfieldColliderScriptBindings, "GannetCore." + member);
        EXPECT_NE(function, nullptr) << member;
        return ScriptTestRuntime::AsFunction<Function>(function);
    }
};

TEST_F(HeightfieldColliderBindingsTest, TheTerrainDataAreSetByWrapperClearedByNullAndNeedAReceiver)
{
    auto get = Bound<ScriptObject* (*)(ScriptObject*)>("HeightfieldCollider::GetTerrainData");
    auto set = Bound<void (*)(ScriptObject*, ScriptObject*)>("HeightfieldCollider::SetTerrainData");
    auto* data = MakeLoose<TerrainAsset>();
    data->GetHeightmap().SetResolution(33);
    data->GetHeightmap().SetSize(Vector3(10, 1, 10));
    auto* collider = Add<HeightfieldCollider>(MakeNode());

    ScriptObject* answer = reinterpret_cast<ScriptObject*>(1);
    EXPECT_EQ(Raised([&] { answer = get(Wrap(collider)); }), kNoRaise);
    EXPECT_EQ(answer, nullptr) << "unset";
    EXPECT_EQ(Raised([&] { set(Wrap(collider), Wrap(data)); }), kNoRaise);
    EXPECT_EQ(collider->GetTerrainData(), data);
    EXPECT_NE(collider->GetShape(), nullptr);
    EXPECT_EQ(Raised([&] { answer = get(Wrap(collider)); }), kNoRaise);
    EXPECT_EQ(answer, Wrap(data));
    EXPECT_EQ(Raised([&] { set(Wrap(collider), nullptr); }), kNoRaise);
    EXPECT_EQ(collider->GetTerrainDataId(), 0);
    EXPECT_EQ(collider->GetShape(), nullptr);

    EXPECT_EQ(Raised([&] { answer = get(nullptr); }).first, kNullReferenceRaise.first);
    EXPECT_EQ(Raised([&] { set(nullptr, Wrap(data)); }).first, kNullReferenceRaise.first);
}

TEST_F(HeightfieldColliderBindingsTest, TheModuleRegistersItsTableInOrder)
{
    ExpectRegisteredInOrder(kHeightfieldColliderScriptBindings, &InstallHeightfieldColliderScriptBindings,
                            &RegisterHeightfieldColliderBindings,
                            [] { SetHeightfieldColliderScriptBindingTable(nullptr, nullptr); });
}

} // namespace
