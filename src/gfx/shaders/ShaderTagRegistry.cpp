/*
 * Keeps the tag texts and their dense ids in one shared map, reached through an atomic pointer
 * that is null while no registry exists. Interning looks a text up first and inserts it only when
 * it is new. While there is no map, look-ups give -1, false, 0 or the unknown text.
 */
#include "gfx/shaders/ShaderTagRegistry.h"

#include "core/threads/StartupCallbackTable.h"
#include "gfx/shaders/InternedTextMap.h"
#include "gfx/shaders/KeywordSet.h"

#include <atomic>
#include <new>

const char* const kUnknownShaderTagText = "<unknown tag>";

namespace
{

// The place in this list is the id, so Queue must stay at 7 to match kRenderQueueTag.
const char* const kBuiltinTags[ShaderTagRegistry::kBuiltinTagCount] = {
    "PassMode",   "ShadowCaster", "ForwardBase", "Deferred",         "PrePassBase", "PrePassFinal", "False",
    "Queue",      "ForwardAdd",   "UsesTaggedPasses", "Vertex",      "PassFlags",   "Meta",
};

std::atomic<InternedTextMap*> s_Tags{nullptr};

StartupCallbackRegistrar s_ShaderModuleStartup([](void*) { InitShaderModule(); },
                                               [](void*) { ShutdownShaderModule(); }, 0, nullptr);

} // namespace

void ShaderTagRegistry::Create()
{
    if (!CreateInternedTextMap(s_Tags))
        return;
    // The map is still empty here, which is what gives these texts the ids 0 to 12.
    for (const char* text : kBuiltinTags)
        Intern(text);
}

void ShaderTagRegistry::Destroy()
{
    DestroyInternedTextMap(s_Tags);
}

bool ShaderTagRegistry::Exists()
{
    return s_Tags.load(std::memory_order_acquire) != nullptr;
}

int32_t ShaderTagRegistry::Intern(const char* text)
{
    InternedTextMap* tags = s_Tags.load(std::memory_order_acquire);
    if (!tags)
        return -1;
    int32_t id = -1;
    if (tags->Find(text, id))
        return id;
    // The count becomes the id, so the first new text after the 13 built-in ones gets 13.
    return tags->Insert(text, [](int32_t count) { return count; });
}

bool ShaderTagRegistry::FindId(const char* text, int32_t& id)
{
    InternedTextMap* tags = s_Tags.load(std::memory_order_acquire);
    return tags && tags->Find(text, id);
}

String ShaderTagRegistry::GetName(int32_t id)
{
    InternedTextMap* tags = s_Tags.load(std::memory_order_acquire);
    const char* text = tags ? tags->FindTextOfId(id) : nullptr;
    return String(text ? text : kUnknownShaderTagText);
}

int32_t ShaderTagRegistry::GetCount()
{
    InternedTextMap* tags = s_Tags.load(std::memory_order_acquire);
    if (!tags)
        return 0;
    return tags->Size();
}

void InitShaderModule()
{
    InitKeywordRegistry();
    ShaderTagRegistry::Create();
}

void ShutdownShaderModule()
{
    CleanupKeywordRegistry();
    ShaderTagRegistry::Destroy();
}
