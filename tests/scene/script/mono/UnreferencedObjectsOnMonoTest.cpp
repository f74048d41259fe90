// The unreferenced-object collection over the script runtime on Mono: what
// script code holds (a static field, a script component's field) stays with
// its wrapper, what nothing but its own wrapper stands for goes.

#include "MonoScriptFixture.h"

#include "resources/objects/UnreferencedObjects.h"

#include <cstring>

namespace
{

class UnreferencedObjectsOnMonoTest : public MonoScriptFixture
{
protected:
    SceneObject* Texture()
    {
        const TypeInfo* type = GetTypeRegistry()->FindByName("Texture2D", false);
        EXPECT_NE(type, nullptr);
        return type ? CreateObjectOfType(type, 0, MemoryCategory::Default, 0) : nullptr;
    }
    static bool Alive(InstanceId id) { return FindLiveObject(id) != nullptr; }
    // Made in a frame of its own, and the stack below wiped afterwards, so that
    // no stale copy of its wrapper on the stack holds it for Mono.
    __attribute__((noinline)) InstanceId TextureWithItsWrapperOnly()
    {
        SceneObject* texture = Texture();
        EXPECT_NE(texture ? GetOrCreateScriptObject(texture) : nullptr, nullptr);
        return texture ? texture->GetInstanceId() : 0;
    }
    // A texture whose wrapper a script's Hold method keeps: the static one of
    // the class, or the one of the instance given.
    __attribute__((noinline)) InstanceId HoldIn(ScriptClass* klass, ScriptObject* instance)
    {
        SceneObject* texture = Texture();
        if (!texture)
            return 0;
        ScriptCallContext hold = ScriptCallContext::ScriptCallContextOnTarget(instance, FindScriptMethod(klass, "Hold", 1));
        hold.PushObject(GetOrCreateScriptObject(texture));
        hold.Invoke();
        return texture->GetInstanceId();
    }
    __attribute__((noinline)) InstanceId LooseScript()
    {
        auto* asset = static_cast<ScriptAsset*>(
            CreateObjectOfType(FindTypeById(kScriptAssetClassId), 0, MemoryCategory::Default, 0));
        asset->Init(String(), String("LooseNotes"), String("GameTests"), String(kScriptsAssemblyName), 0);
        auto* loose = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        loose->SetScriptAsset(asset->GetInstanceId(), nullptr);
        loose->WakeAfterLoad(0);
        EXPECT_TRUE(loose->IsInstanceAlive());
        return loose->GetInstanceId();
    }
    __attribute__((noinline)) static void WipeStack()
    {
        volatile char wiped[64 * 1024];
        std::memset(const_cast<char*>(wiped), 0, sizeof wiped);
    }
    int32_t LooseScriptsDisabled()
    {
        ScriptClass* notes = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("LooseNotes"));
        EXPECT_NE(notes, nullptr);
        ScriptObject* boxed = notes ? ScriptCallContext(FindScriptMethod(notes, "DisabledCount", 0)).Invoke() : nullptr;
        int32_t count = -1;
        if (boxed)
            std::memcpy(&count, reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, sizeof count);
        return count;
    }
};

TEST_F(UnreferencedObjectsOnMonoTest, WhatScriptsHoldStaysWithItsWrapperAndWhatOnlyItsOwnWrapperStandsForGoes)
{
    ScriptClass* held = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("HeldAssets"));
    ASSERT_NE(held, nullptr);
    ScriptClass* holderClass =
        manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("AssetHolder"));
    ASSERT_NE(holderClass, nullptr);
    auto* holder = static_cast<ScriptComponent*>(
        CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->AddComponent(holder);
    holder->SetScriptClass(holderClass, nullptr);
    ASSERT_TRUE(holder->IsInstanceAlive());
    ScriptObject* holderInstance = holder->GetScriptObject();

    // Nothing else refers to the held textures: the scripts' own references
    // go only through their managed wrappers, and none is left on the stack.
    const InstanceId staticId = HoldIn(held, nullptr);
    const InstanceId componentId = HoldIn(holderClass, holderInstance);
    SceneObject* unreferenced = Texture();
    ASSERT_NE(unreferenced, nullptr);
    const InstanceId unreferencedId = unreferenced->GetInstanceId();
    unreferenced = nullptr;
    const InstanceId wrappedOnlyId = TextureWithItsWrapperOnly();
    const InstanceId looseId = LooseScript();
    ASSERT_EQ(LooseScriptsDisabled(), 0);
    WipeStack();

    CollectUnreferencedObjects(0);

    EXPECT_TRUE(Alive(staticId)) << "held in a script's static field";
    EXPECT_TRUE(Alive(componentId)) << "held in a script component's field";
    EXPECT_FALSE(Alive(unreferencedId));
    EXPECT_FALSE(Alive(wrappedOnlyId)) << "its own wrapper does not hold it";
    EXPECT_FALSE(Alive(looseId)) << "a loose script that nothing holds";
    EXPECT_EQ(LooseScriptsDisabled(), 1) << "its disable step ran first";
    // The survivors keep the very wrappers the scripts hold, and the holding
    // script its instance and field.
    ASSERT_EQ(holder->GetScriptObject(), holderInstance);
    const struct
    {
        InstanceId id;
        ScriptObject* heldNow;
    } survivors[] = {
        {staticId, ScriptCallContext(FindScriptMethod(held, "Held", 0)).Invoke()},
        {componentId,
         ScriptCallContext::ScriptCallContextOnTarget(holderInstance, FindScriptMethod(holderClass, "Held", 0))
             .Invoke()},
    };
    for (const auto& survivor : survivors)
    {
        SceneObject* kept = FindLiveObject(survivor.id);
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(survivor.heldNow, nullptr);
        EXPECT_EQ(kept->GetScriptObject(), survivor.heldNow);
        EXPECT_EQ(GetScriptWrapperTarget(survivor.heldNow), kept);
    }
}

} // namespace
