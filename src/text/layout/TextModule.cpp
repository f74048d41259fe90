#include "text/layout/TextModule.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/device/DeviceResourcesLost.h"
#include "gfx/renderers/screen/ScreenElement.h"
#include "object/Component.h"
#include "object/types/TypeRegistry.h"
#include "text/fonts/Font.h"
#include "text/fonts/FontMemory.h"
#include "text/fonts/FontTexture.h"
#include "text/layout/CachedTextMesh.h"
#include "text/layout/TextBindingTables.h"

#include <new>

namespace
{
class TextModuleImpl final : public TextModuleInterface
{
public:
    void ReleaseResources() override { ClearCachedTextMeshes(); }
};

// The screen and world text classes, by id until their code lands.
struct TextClassRow
{
    int32_t persistentClassId;
    const char* name;
    int32_t parentClassId;
};
constexpr TextClassRow kTextClassRows[] = {
    {kScreenTextClassId, "ScreenText", kScreenElementClassId},
    {kWorldTextClassId, "WorldText", kComponentClassId},
};
TypeInfo s_TextClassDescriptors[2];

void Subscribe(bool join)
{
    CallbackList& sceneSwitch = GetEventCallbackLists().lists[kSceneSwitchEventList];
    GraphicsLayerCallbackLists& graphics = GetGraphicsLayerCallbackLists();
    if (join)
    {
        sceneSwitch.Register(&ClearCachedTextMeshes, nullptr);
        graphics.textMeshesStale.Register(&ClearCachedTextMeshes, nullptr);
        graphics.texturesRecreated.Register(&RebuildAllFontTextures, nullptr);
    }
    else
    {
        sceneSwitch.Unregister(&ClearCachedTextMeshes);
        graphics.textMeshesStale.Unregister(&ClearCachedTextMeshes);
        graphics.texturesRecreated.Unregister(&RebuildAllFontTextures);
    }
}
} // namespace

void RegisterTextClasses()
{
    TypeRegistry* registry = GetTypeRegistry();
    if (registry == nullptr)
        return;
    RegisterFontClass();
    for (int i = 0; i < 2; ++i)
    {
        const TextClassRow& row = kTextClassRows[i];
        TypeRegistration registration = {};
        registration.image.parent = FindTypeById(row.parentClassId);
        registration.image.factory = &ProduceNothing;
        registration.image.name = row.name;
        registration.image.nameSpace = "";
        registration.image.persistentClassId = row.persistentClassId;
        registration.image.classIndex = kUnnumberedClassIndex;
        registration.typeInfo = &s_TextClassDescriptors[i];
        RegisterType(*registry, registration);
    }
}

void CreateTextModule()
{
    // One interface per run of the interfaces: a second create keeps the first.
    if (dynamic_cast<TextModuleImpl*>(GetTextModule()) != nullptr)
        return;
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(TextModuleImpl)), kFontAlignment, kFontCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    if (block == nullptr)
    {
        SetTextModule(nullptr);
        return;
    }
    SetTextModule(new (block) TextModuleImpl());
    GetFrameHookTable().subHooks.afterRenderTexturePurge = &SweepCachedTextMeshes;
    Subscribe(true);
}

void DestroyTextModule()
{
    if (TextModuleImpl* module = dynamic_cast<TextModuleImpl*>(GetTextModule()))
    {
        Subscribe(false);
        if (GetFrameHookTable().subHooks.afterRenderTexturePurge == &SweepCachedTextMeshes)
            GetFrameHookTable().subHooks.afterRenderTexturePurge = nullptr;
        module->~TextModuleImpl();
        FreeTagged(module, kFontCategory);
        SetTextModule(nullptr);
    }
    ClearCachedTextMeshes();
}

void RegisterModule_Text()
{
    RegisterTextClasses();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterTextScriptBindings, nullptr);
    callbacks->createInterfaces.Register(&CreateTextModule, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyTextModule, nullptr);
}
