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
#include "text/layout/ScreenText.h"
#include "text/layout/TextScriptTypes.h"
#include "text/layout/WorldText.h"
#include "text/layout/WorldTextRebuild.h"

#include <new>

namespace
{
class TextModuleImpl final : public TextModuleInterface
{
public:
    void ReleaseResources() override { ClearCachedTextMeshes(); }
};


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
    RegisterScreenTextClass();
    RegisterWorldTextClass();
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
    // What a rebuilt font texture reaches above the fonts.
    FontTextHooks& hooks = GetFontTextHooks();
    hooks.clearCachedTextMeshes = &ClearCachedTextMeshes;
    hooks.rebuildWorldTexts = &RebuildAllWorldTexts;
    hooks.textureRebuilt = &CallFontTextureRebuiltHandler;
    GetFrameHookTable().subHooks.afterRenderTexturePurge = &SweepCachedTextMeshes;
    Subscribe(true);
}

void DestroyTextModule()
{
    if (TextModuleImpl* module = dynamic_cast<TextModuleImpl*>(GetTextModule()))
    {
        Subscribe(false);
        GetFontTextHooks() = FontTextHooks{};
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
