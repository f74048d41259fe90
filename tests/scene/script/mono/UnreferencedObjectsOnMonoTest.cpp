// The unreferenced-object collection over the script runtime on Mono: what
// script code holds (a static field, a script component's field) stays, what
// nothing holds goes.

#include "MonoScriptFixture.h"

#include "resources/objects/UnreferencedObjects.h"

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
};

TEST_F(UnreferencedObjectsOnMonoTest, TexturesThatScriptsHoldSurviveAndAnUnreferencedOneIsReleased)
{
    SceneObject* inStatic = Texture();
    SceneObject* inComponent = Texture();
    SceneObject* unreferenced = Texture();
    ASSERT_TRUE(inStatic && inComponent && unreferenced);
    const InstanceId staticId = inStatic->GetInstanceId();
    const InstanceId componentId = inComponent->GetInstanceId();
    const InstanceId unreferencedId = unreferenced->GetInstanceId();

    ScriptClass* held = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("HeldAssets"));
    ASSERT_NE(held, nullptr);
    ScriptCallContext keep(FindScriptMethod(held, "Hold", 1));
    keep.PushObject(GetOrCreateScriptObject(inStatic));
    keep.Invoke();

    ScriptClass* holderClass =
        manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("AssetHolder"));
    ASSERT_NE(holderClass, nullptr);
    auto* holder = static_cast<ScriptComponent*>(
        CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->AddComponent(holder);
    holder->SetScriptClass(holderClass, nullptr);
    ASSERT_TRUE(holder->IsInstanceAlive());
    ScriptCallContext hold = ScriptCallContext::ScriptCallContextOnTarget(holder->GetScriptObject(),
                                                                          FindScriptMethod(holderClass, "Hold", 1));
    hold.PushObject(GetOrCreateScriptObject(inComponent));
    hold.Invoke();
    // Nothing else refers to the held textures: the scripts' own references
    // go only through their managed wrappers.
    inStatic = inComponent = unreferenced = nullptr;

    CollectUnreferencedObjects(0);

    EXPECT_TRUE(Alive(staticId)) << "held in a script's static field";
    EXPECT_TRUE(Alive(componentId)) << "held in a script component's field";
    EXPECT_FALSE(Alive(unreferencedId));
}

} // namespace
