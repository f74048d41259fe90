#pragma once

#include "core/containers/String.h"

#include <cstdint>

// Tag names and tag values of sub-shaders, passes and render states as dense
// integer ids, so tag maps compare integers. The first 13 ids are fixed
// built-in texts that the shader layer tests directly.
class ShaderTagRegistry
{
public:
    static constexpr int32_t kBuiltinTagCount = 13;
    enum BuiltinTag : int32_t
    {
        kPassModeTag = 0,
        kShadowCasterMode = 1,
        kRenderQueueTag = 7,
        kTaggedPassesTag = 9,
        kTaggedPassesOffValue = 6,
        kPassSummaryTag = 11,
    };

    // Makes the registry with the built-in texts as ids 0 to 12.
    static void Create();
    static void Destroy();
    static bool Exists();

    // The id of a text, registering it when new; -1 while no registry exists.
    static int32_t Intern(const char* text);
    // The id of a text registered before, without registering it; false when
    // it never was (or no registry exists).
    static bool FindId(const char* text, int32_t& id);
    // The text of an id, or the fixed unknown text for an id never handed out.
    static String GetName(int32_t id);
    static int32_t GetCount();
};

// The fixed 13-character text of an id never handed out.
extern const char* const kUnknownShaderTagText;

// The shader module's start-up record: the keyword registry, then the tag
// registry; shutdown destroys them in the same order.
void InitShaderModule();
void ShutdownShaderModule();
