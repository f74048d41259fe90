/*
 * Checks how the text module hooks into the rest of the program: its class registrations, its
 * module callbacks, and the frame and event lists it joins while it exists. The fixture registers
 * the types and builds the id tables before each test, and destroys the module afterwards.
 * Creating the module publishes one interface and adds its cache callbacks to global lists, and
 * destroying it must remove them again. The font library follows a separate path, started and
 * stopped by the type registry's init and cleanup hooks.
 */
#include "text/layout/TextModule.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/device/DeviceResourcesLost.h"
#include "object/ObjectTestSupport.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "text/fonts/Font.h"
#include "text/fonts/FontMemory.h"
#include "text/fonts/FontSystem.h"
#include "text/fonts/FontTexture.h"
#include "text/layout/CachedTextMesh.h"
#include "text/layout/TextBindingTables.h"

#include <gtest/gtest.h>

namespace
{
// Matches only a plain registration: the same function, null user data and the flag for passing
// user data unset. The cast brings the function to the list's stored pointer type so that the two
// can be compared.
bool ListHas(const CallbackList& list, void (*function)())
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetEntry(i).function == reinterpret_cast<CallbackList::Function>(function) &&
            list.GetEntry(i).userData == nullptr && !list.GetEntry(i).withUserData)
            return true;
    return false;
}

class TextModuleTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterAllTypes();
        // Registers the text classes only if the general registration has not already done so,
        // which avoids adding them twice. The id tables are built last, so that they cover both
        // routes.
        if (!FindTypeById(kFontClassId))
            RegisterTextClasses();
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override
    {
        // Also runs after tests that destroyed the module themselves or never created it, so
        // destroying has to tolerate an absent module.
        DestroyTextModule();
        ObjectSystemTest::TearDown();
    }
};

TEST_F(TextModuleTest, RegistersFontScreenTextAndWorldTextAndTheThreeCallbacks)
{
    // Runs parallel to kTextClassIds: entry i is the persistent id expected for the parent of
    // class i.
    const int32_t parents[] = {130, 133, 2};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(kTextClassIds[i]);
        const TypeInfo* type = FindTypeById(kTextClassIds[i]);
        ASSERT_NE(type, nullptr);
        ASSERT_NE(type->parent, nullptr);
        EXPECT_EQ(type->parent->persistentClassId, parents[i]);
        EXPECT_EQ(type->isAbstract, 0);
        EXPECT_NE(type->classIndex, kUnnumberedClassIndex);
    }
    EXPECT_EQ(FindTypeById(kFontClassId), Font::GetClassTypeInfo());
    EXPECT_EQ(Font::GetClassTypeInfo()->instanceSize, int32_t(sizeof(Font)));
    // Reached from the player's module order through the class table.
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    EXPECT_TRUE(ListHas(callbacks->registerBindings, &RegisterTextScriptBindings));
    EXPECT_TRUE(ListHas(callbacks->createInterfaces, &CreateTextModule));
    EXPECT_TRUE(ListHas(callbacks->destroyInterfaces, &DestroyTextModule));
}

TEST_F(TextModuleTest, CreatePublishesTheInterfaceAndJoinsTheListsAndDestroyUndoesIt)
{
    CallbackList& sceneSwitch = GetEventCallbackLists().lists[kSceneSwitchEventList];
    GraphicsLayerCallbackLists& graphics = GetGraphicsLayerCallbackLists();
    CreateTextModule();
    TextModuleInterface* module = GetTextModule();
    ASSERT_NE(module, nullptr);
    CreateTextModule();
    EXPECT_EQ(GetTextModule(), module) << "a second create keeps the first";
    EXPECT_EQ(GetFrameHookTable().subHooks.afterRenderTexturePurge, &SweepCachedTextMeshes);
    EXPECT_TRUE(ListHas(sceneSwitch, &ClearCachedTextMeshes));
    EXPECT_TRUE(ListHas(graphics.textMeshesStale, &ClearCachedTextMeshes));
    EXPECT_TRUE(ListHas(graphics.texturesRecreated, &RebuildAllFontTextures));
    // Called while the interface is still alive, since the pointer must not be used after the
    // destroy below. Nothing is checked afterwards beyond the call returning.
    module->ReleaseResources();
    DestroyTextModule();
    EXPECT_EQ(GetTextModule(), nullptr);
    EXPECT_EQ(GetFrameHookTable().subHooks.afterRenderTexturePurge, nullptr);
    EXPECT_FALSE(ListHas(sceneSwitch, &ClearCachedTextMeshes));
    EXPECT_FALSE(ListHas(graphics.textMeshesStale, &ClearCachedTextMeshes));
    EXPECT_FALSE(ListHas(graphics.texturesRecreated, &RebuildAllFontTextures));
    // Destroying twice must be harmless and leave the interface null.
    DestroyTextModule();
    EXPECT_EQ(GetTextModule(), nullptr);
}

TEST_F(TextModuleTest, TheFontClassHooksStartAndStopTheRasteriser)
{
    // Shuts the library down first, so that a non-null handle later can only come from the init
    // hooks and not from earlier setup.
    ShutdownFontSystem();
    ASSERT_EQ(GetFreeTypeLibrary(), nullptr);
    GetTypeRegistry()->CallInitHooks();
    EXPECT_NE(GetFreeTypeLibrary(), nullptr);
    EXPECT_TRUE(IsFreeTypeReady());
    GetTypeRegistry()->CallCleanupHooks();
    EXPECT_EQ(GetFreeTypeLibrary(), nullptr);
    // Zero live blocks means that everything FreeType allocated through the counted allocator was
    // given back at cleanup.
    EXPECT_EQ(GetFreeTypeLiveBlockCount(), 0);
}
} // namespace

namespace
{
// Has no expectations: it passes when both registrations return. The first table lacks its
// functions and the second has a null first name, so neither offers a binding to register.
TEST_F(TextModuleTest, TheBindingTableIsWalkedWhenInstalledAndAnIncompleteOneCountsAsEmpty)
{
    const char* const names[] = {nullptr};
    const void* const functions[] = {nullptr};
    SetTextScriptBindingTable(names, nullptr);
    RegisterTextScriptBindings();
    SetTextScriptBindingTable(names, functions);
    RegisterTextScriptBindings();
}
} // namespace
