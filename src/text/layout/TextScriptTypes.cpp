/*
 * Keeps one record of the script classes and the method that the text code needs, looked up by
 * name and shared through a file-level pointer. Asking for the record builds it when it is
 * missing, and the first such request also registers the build and free functions as script reload
 * callbacks. The handler for rebuilt font textures takes its method from this record.
 */
#include "text/layout/TextScriptTypes.h"

#include "core/memory/Allocation.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "text/fonts/Font.h"

#include <new>

namespace
{
// Caches of script method handles and the text module's script types.
constexpr MemoryCategory kTextScriptTypesCategory = MemoryCategory(76);
TextScriptTypes* s_Types = nullptr;

ScriptClass* EngineClass(const char* name)
{
    return FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace, name);
}
} // namespace

void BuildTextScriptTypes()
{
    // Freed first, so a repeated build replaces the old record instead of leaking it. If the
    // allocation below fails, the pointer stays null and the next request tries again.
    FreeTextScriptTypes();
    void* block =
        AllocateTagged(uint32_t(sizeof(TextScriptTypes)), kTextScriptTypesCategory, 16, __FILE__, __LINE__);
    if (!block)
        return;
    // Value-initialised, so the method reference has its empty value when the font class is not
    // found and the method lookup is skipped.
    auto* types = new (block) TextScriptTypes{};
    types->glyphRecordClass = EngineClass(kGlyphRecordScriptClass);
    types->textureRebuiltClass = EngineClass(kFontScriptClass);
    if (types->textureRebuiltClass)
        types->textureRebuiltMethod =
            FindScriptMethodOfClass(types->textureRebuiltClass, kTextureRebuiltScriptMethod);
    types->fontClass = types->textureRebuiltClass;
    types->characterInfoClass = EngineClass(kCharacterInfoScriptClass);
    types->lineInfoClass = EngineClass(kLineInfoScriptClass);
    types->vertexClass = EngineClass(kVertexScriptClass);
    s_Types = types;
}

void FreeTextScriptTypes()
{
    if (s_Types)
        FreeTagged(s_Types, kTextScriptTypesCategory);
    s_Types = nullptr;
}

const TextScriptTypes* GetTextScriptTypes()
{
    if (!s_Types)
    {
        // The reload lists get the pair once, however often the record is
        // freed and asked for again.
        static bool registered = false;
        if (!registered)
            RegisterScriptReloadCallbacks(&BuildTextScriptTypes, &FreeTextScriptTypes);
        registered = true;
        BuildTextScriptTypes();
    }
    return s_Types;
}

const TextScriptTypes* PeekTextScriptTypes()
{
    return s_Types;
}

void CallFontTextureRebuiltHandler(Font* font)
{
    // The runtime is checked before the record is requested, because building the record already
    // looks up script classes.
    if (font == nullptr || !IsScriptRuntimeLoaded())
        return;
    const TextScriptTypes* types = GetTextScriptTypes();
    if (types == nullptr || types->textureRebuiltMethod.method == nullptr)
        return;
    ScriptCallContext call(types->textureRebuiltMethod);
    call.PushObject(GetOrCreateScriptObject(font));
    call.Invoke();
}
