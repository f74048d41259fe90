#include "gfx/textures/BuiltinTextures.h"

#include "gfx/device/GraphicsDevice.h"
#include "images/Image.h"
#include "gfx/textures/Texture2D.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>

namespace
{

// Made in code, and its visibility: kept out of saved scenes and unloads.
constexpr int32_t kBuiltinWakeMode = 4;
constexpr uint32_t kBuiltinTexture2DVisibility = 125;
constexpr int32_t kClampWrapMode = 1;
constexpr int32_t kDimension2D = 2;
constexpr int32_t kDimensionAny = 1;

bool s_Created = false;
// By instance id: the object system owns the textures, and one destroyed with
// it resolves to nothing.
InstanceId s_FlatNormal = 0;
InstanceId s_White = 0;
InstanceId s_Black = 0;
InstanceId s_Red = 0;
InstanceId s_MidGrey = 0;
InstanceId s_Ramp = 0;
InstanceId s_Falloff = 0;
InstanceId s_Grey = 0;
int32_t s_DefaultIds[kTextureDimensionCount] = {};

Texture2D* Resolve(InstanceId id)
{
    SceneObject* object = id ? ObjectRef::Get(id) : nullptr;
    return object && object->IsDerivedFrom(Texture2D::GetClassTypeInfo()) ? static_cast<Texture2D*>(object)
                                                                             : nullptr;
}

InstanceId Made(Texture2D* texture)
{
    return texture ? texture->GetInstanceId() : 0;
}

void WriteBytes(uint8_t* pixel, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    pixel[0] = r;
    pixel[1] = g;
    pixel[2] = b;
    pixel[3] = a;
}

void FillFlatNormal(Texture2D&, uint8_t* p, int32_t, int32_t, int32_t, int32_t)
{
    WriteBytes(p, 0x7F, 0x7F, 0xFF, 0x7F);
}
void FillWhite(Texture2D&, uint8_t* p, int32_t, int32_t, int32_t, int32_t)
{
    WriteBytes(p, 0xFF, 0xFF, 0xFF, 0xFF);
}
void FillBlack(Texture2D&, uint8_t* p, int32_t, int32_t, int32_t, int32_t)
{
    WriteBytes(p, 0, 0, 0, 0);
}
void FillRed(Texture2D&, uint8_t* p, int32_t, int32_t, int32_t, int32_t)
{
    WriteBytes(p, 0xFF, 0, 0, 0);
}
void FillMidGrey(Texture2D&, uint8_t* p, int32_t, int32_t, int32_t, int32_t)
{
    WriteBytes(p, 0x7F, 0x7F, 0x7F, 0x7F);
}
void FillGrey(Texture2D&, uint8_t* p, int32_t, int32_t, int32_t, int32_t)
{
    WriteBytes(p, 0x80, 0x80, 0x80, 0x80);
}
void FillRamp(Texture2D&, uint8_t* p, int32_t x, int32_t, int32_t, int32_t)
{
    const uint8_t v = uint8_t(x);
    WriteBytes(p, v, v, v, v);
}
// 1 at the centre falling to 0 at the inscribed circle.
void FillFalloff(Texture2D&, uint8_t* p, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int32_t w = width / 2, h = height / 2;
    const float dx = (float(x) - float(w) + 0.5f) / float(w);
    const float dy = (float(y) - float(h) + 0.5f) / float(h);
    const float d = std::min(dx * dx + dy * dy, 1.0f);
    *p = uint8_t((1.0f - d) * 255.0f + 0.5f);
}

void Forget(InstanceId& id)
{
    if (Texture2D* texture = Resolve(id))
        DestroySceneObject(texture);
    id = 0;
}

} // namespace

Texture2D* CreateFilledTexture2D(const char* name, int32_t width, int32_t height, TextureFormat format,
                                 BuiltinPixelFill fill, int32_t colorSpace, bool mipMaps)
{
    auto* texture = static_cast<Texture2D*>(ProduceObject<Texture2D>(kBuiltinTextureCategory, 0));
    if (!texture)
        return nullptr;
    texture->UpdateClassIndex();
    RegisterNewObject(texture);
    texture->Reset();
    texture->WakeAfterLoad(kBuiltinWakeMode);
    texture->SetVisibilityFlags(kBuiltinTexture2DVisibility);
    texture->SetName(name);
    texture->SetColorSpace(colorSpace);
    texture->SetAnisoLevel(0);
    if (!texture->Reinitialize(width, height, format, mipMaps ? kTexture2DMipMaps : 0u, 1, -1, nullptr))
    {
        DestroySceneObject(texture);
        return nullptr;
    }
    ImageRef image;
    if (texture->GetWritableImage(image, 0, 0))
    {
        const int32_t bytes = GetTextureFormatBytesPerPixel(format);
        for (int32_t y = 0; y < height; ++y)
        {
            uint8_t* pixel = image.GetRowPtr(y);
            for (int32_t x = 0; x < width; ++x, pixel += bytes)
                fill(*texture, pixel, x, y, width, height);
        }
    }
    texture->Apply(mipMaps, false);
    return texture;
}

void CreateBuiltinTextures()
{
    if (s_Created || !GetGraphicsDevice())
        return;
    s_Created = true;
    s_FlatNormal = Made(CreateFilledTexture2D("FlatNormal", 4, 4, kTexFormatR8G8B8A8, &FillFlatNormal, 0, false));
    s_White = Made(CreateFilledTexture2D("White", 4, 4, kTexFormatR8G8B8A8, &FillWhite, 1, false));
    s_Black = Made(CreateFilledTexture2D("Black", 4, 4, kTexFormatR8G8B8A8, &FillBlack, 1, false));
    s_Red = Made(CreateFilledTexture2D("Red", 4, 4, kTexFormatR8G8B8A8, &FillRed, 1, true));
    s_MidGrey = Made(CreateFilledTexture2D("MidGrey", 4, 4, kTexFormatR8G8B8A8, &FillMidGrey, 1, false));
    Texture2D* ramp = CreateFilledTexture2D("Ramp", 256, 2, kTexFormatR8G8B8A8, &FillRamp, 0, false);
    if (ramp)
        ramp->SetWrapMode(kClampWrapMode);
    s_Ramp = Made(ramp);
    Texture2D* falloff = CreateFilledTexture2D("RadialFalloff", 64, 64, kTexFormatA8, &FillFalloff, 0, false);
    if (falloff)
        falloff->SetWrapMode(kClampWrapMode);
    s_Falloff = Made(falloff);
    Texture2D* grey = CreateFilledTexture2D("Grey", 16, 16, kTexFormatR8G8B8A8, &FillGrey, 1, false);
    s_Grey = Made(grey);
    s_DefaultIds[kDimension2D] = grey ? grey->GetTextureId() : 0;
    // Dimension "any" takes the 2D default.
    s_DefaultIds[kDimensionAny] = s_DefaultIds[kDimension2D];
}

bool AreBuiltinTexturesCreated()
{
    return s_Created;
}

void DestroyBuiltinTextures()
{
    for (InstanceId* id : {&s_FlatNormal, &s_White, &s_Black, &s_Red, &s_MidGrey, &s_Ramp, &s_Falloff, &s_Grey})
        Forget(*id);
    std::fill(std::begin(s_DefaultIds), std::end(s_DefaultIds), 0);
    s_Created = false;
}

void ForgetBuiltinTextures()
{
    s_FlatNormal = s_White = s_Black = s_Red = s_MidGrey = s_Ramp = s_Falloff = s_Grey = 0;
    std::fill(std::begin(s_DefaultIds), std::end(s_DefaultIds), 0);
    s_Created = false;
}

Texture2D* GetBuiltinDefaultTexture()
{
    return Resolve(s_White);
}

Texture2D* GetBuiltinBlackTexture()
{
    return Resolve(s_Black);
}

int32_t GetBuiltinBlackTextureId()
{
    Texture2D* black = GetBuiltinBlackTexture();
    return black ? black->GetTextureId() : 0;
}

Texture2D* GetBuiltinFalloffTexture()
{
    return Resolve(s_Falloff);
}

Texture2D* GetBuiltinFlatNormalTexture()
{
    return Resolve(s_FlatNormal);
}

int32_t GetDefaultTextureIdForDimension(int32_t dimension)
{
    return dimension >= 0 && dimension < kTextureDimensionCount ? s_DefaultIds[dimension] : 0;
}
