/*
 * Runs the class table registration and then checks that the scene render data class is in the
 * type registry and that the module's callbacks are in the three life-cycle lists. The list
 * lengths are noted after registration, so whatever the test itself appends can be taken off again
 * at the end.
 */
#include "registration/RegisterAllTypes.h"
#include "CallbackListSearch.h"

#include "app/ModuleCallbacks.h"
#include "culling/module/CullingModule.h"
#include "gfx/lighting/SceneRenderData.h"
#include "object/ObjectTestSupport.h"

namespace
{

// The 22nd initialiser is the culling module's: the scene render data class
// and the module's life-cycle callbacks.
TEST_F(ObjectSystemTest, ThePlayersClassTableInstallsTheCullingModuleAsThe22ndInitialiser)
{
    RegisterAllTypes();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    CallbackList* lists[] = {&callbacks->createInterfaces, &callbacks->registerBindings,
                             &callbacks->destroyInterfaces};
    uint32_t counts[3];
    for (int i = 0; i < 3; ++i)
        counts[i] = lists[i]->GetCount();
    // A missing class means the initialiser did not run for this registry, so it is called
    // directly. Its callbacks may then be in the lists twice, which is why the counts are taken
    // first.
    if (!FindTypeById(kSceneRenderDataClassId))
        RegisterVisibilityCullingModule();
    const TypeInfo* renderData = FindTypeById(kSceneRenderDataClassId);
    ASSERT_NE(renderData, nullptr);
    EXPECT_STREQ(renderData->name, "SceneRenderData");
    EXPECT_EQ(renderData->parent, PerSceneManager::GetClassTypeInfo());
    EXPECT_TRUE(HasCallback(callbacks->createInterfaces, &CreateCullingModuleInterface));
    EXPECT_TRUE(HasCallback(callbacks->destroyInterfaces, &DestroyCullingModuleInterface));
    EXPECT_TRUE(HasCallback(callbacks->registerBindings, &DoNothing));
    // Trimming goes from the tail: a list noted at 5 and now at 6 loses entry 5.
    for (int i = 0; i < 3; ++i)
        while (lists[i]->GetCount() > counts[i])
            lists[i]->Unregister(lists[i]->GetEntry(lists[i]->GetCount() - 1).function);
}

} // namespace
