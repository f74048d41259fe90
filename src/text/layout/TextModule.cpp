/*
 * Connects the text cache and the fonts to the rest of the engine. Module registration adds the
 * text classes at once and leaves the interface to callbacks. Creating the interface also installs
 * the font hooks, the frame hook and the cache subscriptions, and destroying it takes these away
 * before the object itself goes. The interface object holds no state of its own: its methods turn
 * engine objects and requests into calls on the shared text cache, a layout or font data.
 */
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
// Null both for a null object and for one that is not a Font, since dynamic_cast gives null in
// either case; the callers choose their own fallback.
FontData* FontDataOf(SceneObject* object)
{
    Font* font = dynamic_cast<Font*>(object);
    return font ? &font->GetFontData() : nullptr;
}

class TextModuleImpl final : public TextModuleInterface
{
public:
    void ReleaseResources() override { ClearCachedTextMeshes(); }

    CachedTextMesh* GetLayout(SceneObject* font, const TextLayoutRequest& request) override
    {
        CachedTextSettings settings;
        settings.anchor = request.anchor;
        settings.alignment = request.alignment;
        settings.wrapWidth = request.wrapWidth;
        settings.tabSize = request.tabSize;
        settings.lineSpacing = request.lineSpacing;
        settings.richText = request.richText;
        settings.pixelCorrect = request.pixelCorrect;
        // The colour is split from the low byte up: 0x80FF4020 becomes the components 0x20, 0x40,
        // 0xFF, 0x80, in that order.
        settings.color = PackedColor(uint8_t(request.color), uint8_t(request.color >> 8),
                                     uint8_t(request.color >> 16), uint8_t(request.color >> 24));
        settings.pixelScale = request.pixelScale;
        settings.fontSize = request.fontSize;
        settings.style = request.style;
        // No font data: the cache lays the text out in the default font.
        return GetCachedTextMesh(request.text, request.length, FontDataOf(font), settings);
    }

    void GetCursorPosition(Vector2& out, const CachedTextMesh* layout, const Rect& rect, int32_t index) override
    {
        const float box[4] = {rect.x, rect.y, rect.width, rect.height};
        // Without a layout the result is the point (0, 0), not the corner of the rect: a rect at
        // (50, 20) still gives (0, 0).
        out = layout ? layout->GetCharacterPosition(box, index) : Vector2(0.0f, 0.0f);
    }

    int32_t GetCursorIndex(const CachedTextMesh* layout, const Rect& rect, const Vector2& point) override
    {
        const float box[4] = {rect.x, rect.y, rect.width, rect.height};
        return layout ? layout->GetCharacterIndexAt(box, point) : 0;
    }

    int32_t CountFittingCharacters(SceneObject* font, const uint16_t* text, int32_t length, float width,
                                   int32_t size, int32_t style) override
    {
        FontData* data = FontDataOf(font);
        if (!data)
            data = FontDataOf(GetDefaultTextFont());
        // -1 says that nothing could be measured, which keeps this case apart from a count of zero
        // characters.
        if (!text || !data)
            return -1;
        return data->CountCharactersInWidth(text, length, width, size, style);
    }
};


// Joining and leaving share one function so that the registrations and their removals stay paired.
// Removal names the entry by its function, so both branches must list the same functions on the
// same lists.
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
        // A failed allocation returns before any hook or subscription is installed, so
        // DestroyTextModule then has none to undo.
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
    // The cast succeeds only for an interface of this class, so a second destroy, or one after a
    // failed create, goes straight to the final clear.
    if (TextModuleImpl* module = dynamic_cast<TextModuleImpl*>(GetTextModule()))
    {
        Subscribe(false);
        GetFontTextHooks() = FontTextHooks{};
        // The slot is emptied only while it still holds this module's sweep; a function put there
        // later by other code stays.
        if (GetFrameHookTable().subHooks.afterRenderTexturePurge == &SweepCachedTextMeshes)
            GetFrameHookTable().subHooks.afterRenderTexturePurge = nullptr;
        // The object was built in place in a tagged block, so its destructor is called by hand and
        // the block goes back under the category it was allocated with.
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
