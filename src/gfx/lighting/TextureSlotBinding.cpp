/*
 * Describes a texture for a slot: FillFromId resolves an id and passes the texture to Fill, which
 * pairs a texture id with the matching size, direct or as sampled, then adds texel size and decode
 * values.
 */
#include "gfx/lighting/TextureSlotBinding.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/shaders/SheetTextureSources.h"
#include "gfx/textures/Texture.h"

float GetTextureLinearDecodeValue(const Texture& texture)
{
    // Outside colour space 1 the result is 0.
    return GetColorSpace() == 1 ? float(texture.GetDeviceColorSpace()) : 0.0f;
}

void TextureSlotBinding::Fill(TextureSlotBinding& out, const Texture* texture, bool direct)
{
    if (!texture)
    {
        // Only the id is reset; the other fields keep their earlier values, so they mean nothing
        // while textureId is 0.
        out.textureId = 0;
        return;
    }
    if (direct)
    {
        out.textureId = texture->GetTextureId();
        out.width = float(texture->GetDataWidth());
        out.height = float(texture->GetDataHeight());
    }
    else
    {
        // What samplers read: the padded copy of a texture that has one.
        int32_t sampled = 0;
        texture->GetAuxTextureId(sampled);
        out.textureId = sampled;
        out.width = float(texture->GetDeviceWidth());
        out.height = float(texture->GetDeviceHeight());
    }
    out.dimension = texture->GetDimension();
    out.extra = texture->GetSlotExtra();
    texture->GetTexelSize(out.texelWidth, out.texelHeight);
    const int32_t colorSpace = GetColorSpace();
    out.decode = GetLightingSettingValue(texture->GetUsageMode(), colorSpace == 1 ? &colorSpace : nullptr);
    out.linearDecode = GetTextureLinearDecodeValue(*texture);
}

void TextureSlotBinding::FillFromId(TextureSlotBinding& out, InstanceId id, bool direct)
{
    // Id 0, an unresolved id and an object of another class all give null, which Fill turns into
    // textureId 0.
    SceneObject* object = id != 0 ? ObjectRef::Get(id) : nullptr;
    const Texture* texture = object && object->IsDerivedFrom(Texture::GetClassTypeInfo())
                                 ? static_cast<const Texture*>(object)
                                 : nullptr;
    Fill(out, texture, direct);
}
