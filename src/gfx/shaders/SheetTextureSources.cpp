/*
 * Holds two replaceable function pointers through which sheets get the facts and decode vectors of
 * textures.
 */
#include "gfx/shaders/SheetTextureSources.h"

#include "images/TextureDecodeValues.h"

namespace
{
SheetTextureQuery s_TextureQuery = nullptr;

// A colour space is handed over only in a linear project.
Vector4 TextureDecodeProvider(int32_t kind, const int32_t* convertFromColorSpace)
{
    // Only the presence of a colour space counts here; its number is not read.
    return GetTextureDecodeValues(kind, convertFromColorSpace != nullptr);
}

LightingSettingProvider s_LightingProvider = &TextureDecodeProvider;
} // namespace

void SetSheetTextureQuery(SheetTextureQuery query)
{
    s_TextureQuery = query;
}

bool QuerySheetTexture(const SceneObject& texture, SheetTextureFacts& facts)
{
    // With no query installed the facts stay untouched, so callers must test the result before
    // they use them.
    return s_TextureQuery && s_TextureQuery(texture, facts);
}

void SetLightingSettingProvider(LightingSettingProvider provider)
{
    s_LightingProvider = provider;
}

Vector4 GetLightingSettingValue(int32_t kind, const int32_t* convertFromColorSpace)
{
    if (s_LightingProvider)
        return s_LightingProvider(kind, convertFromColorSpace);
    return {1.0f, 1.0f, 0.0f, 0.0f};
}
