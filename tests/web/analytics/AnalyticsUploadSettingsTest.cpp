#include "web/analytics/AnalyticsUploadSettings.h"

#include "app/ModuleCallbacks.h"
#include "object/ObjectTestSupport.h"
#include "support/ModuleCallbacksMark.h"

#include <vector>

namespace
{

class AnalyticsUploadSettingsTest : public ObjectSystemTest
{
protected:
    void TearDown() override
    {
        modules.Restore();
        ObjectSystemTest::TearDown();
    }

    ModuleCallbacksMark modules;
};

TEST_F(AnalyticsUploadSettingsTest, TheInitialiserRegistersTheClassAndOneEmptyCallbackInEachOfThreeLists)
{
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    const uint32_t create = callbacks->createInterfaces.GetCount();
    const uint32_t bindings = callbacks->registerBindings.GetCount();
    const uint32_t destroy = callbacks->destroyInterfaces.GetCount();
    const uint32_t registered = callbacks->modulesRegistered.GetCount();
    RegisterModule_AnalyticsUploadSettings();
    EXPECT_EQ(callbacks->createInterfaces.GetCount(), create + 1);
    EXPECT_EQ(callbacks->registerBindings.GetCount(), bindings + 1);
    EXPECT_EQ(callbacks->destroyInterfaces.GetCount(), destroy + 1);
    EXPECT_EQ(callbacks->modulesRegistered.GetCount(), registered);
    // The three run and do nothing.
    callbacks->createInterfaces.Invoke();
    callbacks->registerBindings.Invoke();
    callbacks->destroyInterfaces.Invoke();

    GetTypeRegistry()->BuildIdTables();
    const TypeInfo* type = FindTypeById(kAnalyticsUploadSettingsClassId);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type, AnalyticsUploadSettings::GetClassTypeInfo());
    EXPECT_STREQ(type->name, kAnalyticsUploadSettingsTypeName);
    EXPECT_EQ(type->parent, GlobalManager::GetClassTypeInfo());
    EXPECT_EQ(type->isAbstract, 0);
    SceneObject* made = CreateObjectOfType(type, 0, MemoryCategory::Default, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsDerivedFrom(type));
    DestroySceneObject(made);
}

std::vector<int>& Order()
{
    static std::vector<int> order;
    return order;
}

// Its place among the 28: after the 14th (2D physics) and the host exchange
// (5th), before the 20th (audio), at the 17th, where no other module sits.
TEST(AnalyticsUploadSettingsOrder, TheInitialiserRunsSeventeenth)
{
    SetHostExchangeModuleRegistration([] { Order().push_back(5); });
    SetPhysics2DModuleRegistration([] { Order().push_back(14); });
    SetAnalyticsUploadSettingsModuleRegistration([] { Order().push_back(17); });
    SetAudioAndVideoModuleRegistration([] { Order().push_back(20); });
    RegisterAllModules();
    EXPECT_EQ(Order(), (std::vector<int>{5, 14, 17, 20}));
    RegisterVirtualRealityModule();
    EXPECT_EQ(Order().back(), 17) << "the seventeenth initialiser is this one";
    for (auto setter : {&SetHostExchangeModuleRegistration, &SetPhysics2DModuleRegistration,
                        &SetAnalyticsUploadSettingsModuleRegistration, &SetAudioAndVideoModuleRegistration})
        setter(nullptr);
}

} // namespace
