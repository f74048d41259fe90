/*
 * Builds the small textures that shaders fall back on, plain colours, ramps, light and highlight
 * lookups, dither patterns and random rotations, and hands them to the default-texture table and
 * the device's built-in texture names. CreateBuiltinTextures drives it all: each creator makes an
 * object, fills its pixels in processor memory, applies it, and has its instance id stored in a
 * slot array. Everything after that goes through those ids, so the getters look the object up
 * again on each call and return null or 0 when it is gone. Ids must be stored before the tables
 * that read them are bound, which fixes the order inside CreateBuiltinTextures.
 * DestroyBuiltinTextures or ForgetBuiltinTextures clears the state, after which creation can run
 * again.
 */
#include "gfx/textures/BuiltinTextures.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/LightFalloff.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/CubeMapArrayTexture.h"
#include "gfx/textures/CubeMapTexture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/VolumeTexture.h"
#include "images/Image.h"
#include "math/Color.h"
#include "object/types/TypeRegistry.h"
#include "resources/objects/ComponentCreation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Made in code, and its visibility: kept out of saved scenes and unloads.
constexpr uint32_t kBuiltinTextureVisibility = 61;
constexpr uint32_t kBuiltinTexture2DVisibility = 125;
constexpr int32_t kClampWrapMode = 1;
// The default table's two dimensions that are no texture shape.
constexpr int32_t kTexDimNone = 0;
constexpr int32_t kTexDimAny = 1;
constexpr int32_t kPointFilter = 0;
// All four bytes are equal, so FillWords writes the same pixel whatever the machine's byte order.
constexpr uint32_t kGreyValue = 0x80808080u;
constexpr const char* kDefaultSlotPropertyName = "_BuiltinDefaultTexture";

// The power lookup: the exponent of a Blinn-Phong highlight from a smoothness
// v, e = c5 (c4 / (ln((1 - v) c1 + c2) / c3))², the highlight (u^c5)^e with
// its energy normalisation (e + c7) / c8, scaled so that the brightest
// stored value stays inside [0, 1] after the sRGB curve; in the last column
// the rows below c9, where the exponent is sharpest, fade to 0.
constexpr float kPowerC1 = 0.968f;
// Keeps the logarithm's argument above 0 as v nears 1. With kPowerC1 the sum is 0.998 at v = 0,
// just short of 1, so the logarithm never reaches 0 and the division by it stays finite.
constexpr float kPowerC2 = 0.03f;
constexpr float kPowerC3 = 2.302585f; // ln 10: the logarithm is decimal
constexpr float kPowerC4 = 1.0f;
constexpr float kPowerC5 = 1.0f;
constexpr float kPowerC6 = 0.9f;
constexpr float kPowerC7 = 2.0f;
constexpr float kPowerC8 = 8.0f;
constexpr float kPowerC9 = 0.05f;

// The angle of a random rotation: the low 23 bits as a fraction of a turn.
constexpr float kRotationFraction = 1.0f / 8388608.0f;
constexpr float kTurn = 6.2831853f;

// The threshold matrix of the dither patterns, row by row.
constexpr uint8_t kDitherMatrix[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};
// Levels run from 0 to 7, so the matrix entries of 9 are never below a level: those cells stay 0
// in each pattern and 0xFF in each complement.
constexpr int32_t kDitherLevels = 8;

// A process-wide xorshift128: the rotation pixels differ between start-ups of
// the textures but follow one sequence.
uint32_t s_RandomState[4] = {123456789u, 362436069u, 521288629u, 88675123u};

// The references alias the state array, so the assignments shift it by one word. t has to be taken
// from x before x is overwritten. The state must never be all zero, as xorshift would then return
// 0 for ever.
uint32_t NextRandom()
{
    uint32_t& x = s_RandomState[0];
    uint32_t& y = s_RandomState[1];
    uint32_t& z = s_RandomState[2];
    uint32_t& w = s_RandomState[3];
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

// Set when creation starts, not when each texture has succeeded, so a single texture can still be
// absent while this is true.
bool s_Created = false;
// By instance id: the object system owns the textures, and one destroyed with
// it resolves to nothing.
enum BuiltinSlot
{
    kFlatNormal,
    kWhite,
    kBlack,
    kRandomRotation,
    kRed,
    kMidGrey,
    kRamp,
    kFalloff,
    kAttenuation,
    kBlackCube,
    kGrey,
    kGrey3D,
    kGreyArray,
    kGreyCubeArray,
    kGreyCube,
    kDither,
    kDither3D,
    kPowerLookup,
    // Sizes the id array; new slots go before it.
    kBuiltinSlotCount
};
// 0 means no texture: not created yet, unsupported by the device, or failed.
InstanceId s_Textures[kBuiltinSlotCount] = {};
DefaultTextureTable s_Defaults = {};

// A zero id, a destroyed object and an object of another type all give null. The type test comes
// before the static_cast, which checks nothing itself.
template <class T = Texture2D> T* Resolve(BuiltinSlot slot)
{
    const InstanceId id = s_Textures[slot];
    SceneObject* object = id ? ObjectRef::Get(id) : nullptr;
    return object && object->IsDerivedFrom(T::GetClassTypeInfo()) ? static_cast<T*>(object) : nullptr;
}

// Resolves to the base class, so it serves 2D, volume, array and cube slots alike.
int32_t IdOf(BuiltinSlot slot)
{
    const Texture* texture = Resolve<Texture>(slot);
    return texture ? texture->GetTextureId() : 0;
}

int32_t DimensionOf(BuiltinSlot slot)
{
    const Texture* texture = Resolve<Texture>(slot);
    return texture ? texture->GetDimension() : 0;
}

// Takes a creator's result unchecked: null is stored as 0, which the look-ups read as absent.
void Keep(BuiltinSlot slot, Texture* texture)
{
    s_Textures[slot] = texture ? texture->GetInstanceId() : 0;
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
    // Decoded as 2v - 1, 0x7F gives about -0.004 and 0xFF gives 1, so the normal is almost exactly
    // (0, 0, 1).
    WriteBytes(p, 0x7F, 0x7F, 0xFF, 0x7F);
}
void FillWhite(Texture2D&, uint8_t* p, int32_t, int32_t, int32_t, int32_t)
{
    WriteBytes(p, 0xFF, 0xFF, 0xFF, 0xFF);
}
void FillBlack(Texture2D&, uint8_t* p, int32_t, int32_t, int32_t, int32_t)
{
    // Alpha is 0 as well, so this black is fully transparent; the red fill does the same.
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
    // The column number is the value, so a width of 256 covers 0 to 255 exactly once; a wider
    // texture would wrap back to 0.
    const uint8_t v = uint8_t(x);
    WriteBytes(p, v, v, v, v);
}
// 1 at the centre falling to 0 at the inscribed circle.
void FillFalloff(Texture2D&, uint8_t* p, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int32_t w = width / 2, h = height / 2;
    // The half moves the sample to the texel's centre. At width 64, x = 32 gives 0.5 / 32, about
    // 0.016, and x = 0 gives -31.5 / 32, about -0.98.
    const float dx = (float(x) - float(w) + 0.5f) / float(w);
    const float dy = (float(y) - float(h) + 0.5f) / float(h);
    // In a corner the squares add up to about 1.94; without the limit 1 - d would be negative and
    // its conversion to a byte undefined.
    const float d = std::min(dx * dx + dy * dy, 1.0f);
    *p = uint8_t((1.0f - d) * 255.0f + 0.5f);
}
// A unit rotation (cos, sin) packed twice, as a shader unpacks it into a 2 x 2 matrix.
void FillRandomRotation(Texture2D&, uint8_t* p, int32_t, int32_t, int32_t, int32_t)
{
    // Each texel takes one step of the shared sequence, so a 16 x 16 texture uses 256 steps and a
    // texture made again later gets different angles.
    const float angle = float(NextRandom() & 0x7FFFFFu) * kRotationFraction * kTurn;
    const float c = std::cos(angle), s = std::sin(angle);
    // Cosine and sine are moved from [-1, 1] to [0, 1]. The order is c, -s, s, c, the rows of a
    // rotation matrix: angle 0 gives 1, 0.5, 0.5, 1 before the conversion to bytes.
    WriteBytes(p, uint8_t(FloatToByte(0.5f + 0.5f * c)), uint8_t(FloatToByte(0.5f - 0.5f * s)),
               uint8_t(FloatToByte(0.5f + 0.5f * s)), uint8_t(FloatToByte(0.5f + 0.5f * c)));
}
// Expects a value in [0, 1]; the added half rounds to nearest, so 0.5 becomes 32768 in 16 bits or
// 128 in 8.
void StoreLookup(uint8_t* p, float value, TextureFormat format)
{
    if (format == kTexFormatR16)
    {
        const uint16_t v = uint16_t(value * 65535.0f + 0.5f);
        // Copied bytewise because p is only a byte pointer with no promised 16-bit alignment.
        std::memcpy(p, &v, sizeof(v));
    }
    else
        *p = uint8_t(value * 255.0f + 0.5f);
}
void FillAttenuation(Texture2D& texture, uint8_t* p, int32_t x, int32_t, int32_t width, int32_t)
{
    // The format is read back from the texture, so the stored width follows whatever LookupFormat
    // chose when it was created.
    StoreLookup(p, BuiltinAttenuationValue(x, width), texture.GetTextureFormat());
}
void FillPowerLookup(Texture2D& texture, uint8_t* p, int32_t x, int32_t y, int32_t width, int32_t height)
{
    StoreLookup(p, BuiltinPowerLookupValue(x, y, width, height), texture.GetTextureFormat());
}

// Sixteen 4 x 4 patterns, 4 bytes a row: level i at rows 4i..4i+3, its
// complement at rows 60-4i..63-4i.
struct DitherBytes
{
    uint8_t bytes[256];
};
DitherBytes MakeDitherBytes()
{
    DitherBytes out{};
    for (int32_t level = 0; level < kDitherLevels; ++level)
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t column = 0; column < 4; ++column)
            {
                // Level n sets the n cells whose entry is below it, and the complement sets the
                // other 16 - n. Level 1 sets one cell in rows 4 to 7, and its complement sets 15
                // in rows 56 to 59. Going down the 64 rows, the sixteen patterns therefore set 0
                // to 7 cells and then 9 to 16, with 8 left out.
                const bool below = kDitherMatrix[row * 4 + column] < level;
                out.bytes[(4 * level + row) * 4 + column] = below ? 0xFF : 0;
                out.bytes[(60 - 4 * level + row) * 4 + column] = below ? 0 : 0xFF;
            }
    return out;
}
const DitherBytes& GetDitherBytes()
{
    // Built on the first call and shared by the 2D and the 3D dither texture, which so hold
    // identical bytes.
    static const DitherBytes bytes = MakeDitherBytes();
    return bytes;
}
void FillDither(Texture2D&, uint8_t* p, int32_t x, int32_t y, int32_t width, int32_t)
{
    *p = GetDitherBytes().bytes[y * width + x];
}

// The lookups use 16 bits where the device takes them.
TextureFormat LookupFormat()
{
    return GetGraphicsCaps().textureFormatSupported[kTexFormatR16] ? kTexFormatR16 : kTexFormatA8;
}

// Accepts null so that a creator's result can be passed straight in.
void Clamp(Texture* texture)
{
    if (texture)
        texture->SetWrapMode(kClampWrapMode);
}

// Registered, reset, woken as made in code, named, with its colour space.
template <class T> T* MakeBuiltinObject(const char* name, int32_t colorSpace, uint32_t visibility)
{
    auto* texture = static_cast<T*>(ProduceObject<T>(kBuiltinTextureCategory, 0));
    if (!texture)
        return nullptr;
    texture->UpdateClassIndex();
    RegisterNewObject(texture);
    texture->Reset();
    texture->WakeAfterLoad(kMadeInCodeWakeMode);
    texture->SetVisibilityFlags(visibility);
    texture->SetName(name);
    texture->SetColorSpace(colorSpace);
    return texture;
}

// Writes four bytes a pixel, so it suits only 32-bit formats; memcpy spares the destination any
// alignment demand.
void FillWords(uint8_t* data, uint64_t pixels, uint32_t value)
{
    for (uint64_t i = 0; i < pixels; ++i)
        std::memcpy(data + i * 4, &value, 4);
}

// The pixel-block kinds: made, filled with one value and uploaded.
template <class T, class MakeBlock>
T* CreateFilledBlock(const char* name, uint64_t pixels, uint32_t value, int32_t colorSpace, MakeBlock make)
{
    T* texture = MakeBuiltinObject<T>(name, colorSpace, kBuiltinTextureVisibility);
    if (!texture)
        return nullptr;
    // The object is already registered here, so a failure has to destroy it and not just drop the
    // pointer.
    if (!make(*texture) || !texture->GetPixelData())
    {
        DestroySceneObject(texture);
        return nullptr;
    }
    // The pixel count must match the dimensions that make allocated, since nothing here compares
    // it with the block's size.
    FillWords(texture->GetPixelData(), pixels, value);
    texture->Apply(false);
    return texture;
}

// Reads the ids as they stand, so the per-dimension ids must be filled in first. All slots share
// one property name and differ in dimension and texture.
void BindDefaults()
{
    ShaderPropertyName name;
    name.SetFromName(kDefaultSlotPropertyName);
    for (int32_t dimension = 0; dimension < kTextureDimensionCount; ++dimension)
    {
        TexturePropertySlot& slot = s_Defaults.slots[dimension];
        slot = {0, 0, dimension, 0};
        slot.Assign(s_Defaults.ids[dimension], dimension, 0, name.index);
    }
}

// What shaders find under the device's built-in texture names until a pass
// binds its own: white, black, red, mid grey, the ramp and so on by index.
void BindBuiltinTextureProperties()
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    // The position in this list is the index put into the property name below, so entries can't be
    // reordered freely. A list shorter than the count would be padded with slot 0, which is
    // kFlatNormal.
    static constexpr BuiltinSlot kBound[kBoundBuiltinTexturePropertyCount] = {
        kWhite, kBlack, kRed,  kMidGrey, kMidGrey, kRamp,   kRamp,    kFlatNormal,     kBlackCube,  kBlack,
        kBlack, kBlack, kBlack, kBlack,  kBlack,   kDither3D, kDither, kRandomRotation, kPowerLookup, kBlackCube};
    BuiltinShaderValues& values = device->GetBuiltinValues();
    for (int32_t i = 0; i < kBoundBuiltinTexturePropertyCount; ++i)
    {
        // The entry's first four words are laid out as a texture slot.
        auto* slot = reinterpret_cast<TexturePropertySlot*>(values.textures[i].words);
        // A missing texture, such as the 3D dither on a device without volume textures, is
        // assigned with id 0 and dimension 0.
        slot->Assign(IdOf(kBound[i]), DimensionOf(kBound[i]), 0,
                     int32_t(ShaderPropertyName::kBuiltinTextureBits | uint32_t(i)));
    }
}

void CreateDitherPatternTextures()
{
    // 4 x 64 texels at one byte each are exactly the 256 bytes of the pattern table. FillDither
    // indexes the table by this width, so it has to stay 4.
    Texture2D* dither = CreateFilledTexture2D("DitherPatterns", 4, 64, kTexFormatA8, &FillDither, 0, false);
    if (dither)
    {
        // Point sampling keeps neighbouring thresholds, and the patterns stacked above and below,
        // from blending.
        dither->SetFilterMode(kPointFilter);
        dither->SetAnisoLevel(0);
    }
    Keep(kDither, dither);
    if (!GetGraphicsCaps().supports3DTextures)
        return;
    VolumeTexture* twin = MakeBuiltinObject<VolumeTexture>("DitherPatterns3D", 0, kBuiltinTextureVisibility);
    if (!twin)
        return;
    if (!twin->Create(4, 4, 16, kTexFormatA8, false) || !twin->GetPixelData())
    {
        DestroySceneObject(twin);
        return;
    }
    // The volume's 4 x 4 x 16 bytes match the table's size, and slice i is rows 4i to 4i + 3 of
    // the 2D texture, so one copy puts one pattern in each slice.
    std::memcpy(twin->GetPixelData(), GetDitherBytes().bytes, sizeof(DitherBytes::bytes));
    twin->SetFilterMode(kPointFilter);
    twin->SetAnisoLevel(0);
    twin->Apply(false);
    Keep(kDither3D, twin);
}

} // namespace

float BuiltinAttenuationValue(int32_t x, int32_t width)
{
    // Dividing by the width and not by width - 1 keeps the argument below 1: the last of 1024
    // columns asks for 1023 / 1024.
    return LightFalloff(float(x) / float(width));
}

float BuiltinPowerLookupValue(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Reaches exactly 1 in the last column, which needs a width of at least 2.
    const float u = float(x) / float(width - 1);
    // Stays below 1: the last of 64 rows gives 63 / 63.5, about 0.992.
    const float v = float(y) / (float(height) - 0.5f);
    // The logarithm is negative, and so is the ratio; squaring it below makes the exponent
    // positive. At v = 0 the ratio is about -1150 and e about 1.3 million, while the last of 64
    // rows has e near 0.49.
    const float ratio = kPowerC4 / (std::log((1.0f - v) * kPowerC1 + kPowerC2) / kPowerC3);
    const float e = kPowerC5 * ratio * ratio;
    float t = std::pow(std::pow(u, kPowerC5), e) * (e + kPowerC7) / kPowerC8 / SrgbToLinear(kPowerC6);
    // In the last column u is 1, so the power is 1 and the energy term (e + 2) / 8 alone runs far
    // above 1 for sharp rows; the clamp caps it before the curve.
    t = LinearToSrgb(std::clamp(t, 0.0f, 1.0f));
    // With 64 rows this covers rows 0 to 3: row 0 becomes 0, row 1 has v of about 0.016 and keeps
    // about 0.31 of its value, and row 4 at about 0.063 is left alone.
    if (x >= width - 1 && v <= kPowerC9)
        t = t * v / kPowerC9;
    return t;
}

// Takes the same first steps as MakeBuiltinObject, but the caller picks the wake mode and category
// and still has to give the texture a size, name, visibility and colour space.
Texture2D* CreateTexture2DObject(int32_t wakeMode, MemoryCategory category)
{
    auto* texture = static_cast<Texture2D*>(ProduceObject<Texture2D>(category, 0));
    if (!texture)
        return nullptr;
    texture->UpdateClassIndex();
    RegisterNewObject(texture);
    texture->Reset();
    texture->WakeAfterLoad(wakeMode);
    return texture;
}

// Calls fill once per texel, row by row from y = 0, after the storage has its final format, so a
// fill may ask the texture for it. Returns null if the object or its storage can't be made.
Texture2D* CreateFilledTexture2D(const char* name, int32_t width, int32_t height, TextureFormat format,
                                 BuiltinPixelFill fill, int32_t colorSpace, bool mipMaps)
{
    Texture2D* texture = MakeBuiltinObject<Texture2D>(name, colorSpace, kBuiltinTexture2DVisibility);
    if (!texture)
        return nullptr;
    texture->SetAnisoLevel(0);
    if (!texture->Reinitialize(width, height, format, mipMaps ? kTexture2DMipMaps : 0u, 1, -1, nullptr))
    {
        DestroySceneObject(texture);
        return nullptr;
    }
    // Level 0 of the storage directly: image views exist only for the
    // processor-side formats, and the 16-bit lookups are not one of them.
    const bool unshared = texture->UnsharePixelData();
    // Fetched after UnsharePixelData, so the pointer refers to the storage as that call left it.
    TexturePixelStorage* storage = texture->GetPixelStorage();
    const int32_t bytes = GetTextureFormatBytesPerPixel(format);
    // Widened to 64 bits so that the size check below can't overflow. Rows advance by this and
    // texels by the format's size, so the two need not agree.
    const uint64_t rowBytes = uint64_t(GetTextureRowBytes(width, format));
    // Level 0 must fit the storage before anything is written. If it doesn't, the fill is skipped
    // and the texture is still applied and returned.
    if (unshared && storage && storage->HasBytes() &&
        rowBytes * uint64_t(height) <= storage->bytes.size())
    {
        for (int32_t y = 0; y < height; ++y)
        {
            uint8_t* pixel = storage->GetBytes() + rowBytes * uint64_t(y);
            for (int32_t x = 0; x < width; ++x, pixel += bytes)
                fill(*texture, pixel, x, y, width, height);
        }
    }
    // Comes after the fill so that the written pixels are the ones applied. Of the textures made
    // below, only the red one asks for mip maps.
    texture->Apply(mipMaps, false);
    return texture;
}

Texture* CreateFilledTexture3D(const char* name, int32_t size, uint32_t value, int32_t colorSpace)
{
    // The cast on the first factor makes the whole product 64-bit; the count is size cubed, as in
    // the Create call.
    return CreateFilledBlock<VolumeTexture>(name, uint64_t(size) * size * size, value, colorSpace,
                                            [size](VolumeTexture& t) {
                                                return t.Create(size, size, size, kTexFormatR8G8B8A8, false);
                                            });
}

Texture* CreateFilledTextureArray(const char* name, int32_t size, uint32_t value, int32_t colorSpace)
{
    // One layer, so the pixel count is just size squared.
    return CreateFilledBlock<TextureArray>(name, uint64_t(size) * size, value, colorSpace, [size](TextureArray& t) {
        return t.Create(size, size, 1, kTexFormatR8G8B8A8, false);
    });
}

Texture* CreateFilledCubemapArray(const char* name, int32_t size, uint32_t value, int32_t colorSpace)
{
    // One cube in the array, hence six faces' worth of pixels.
    return CreateFilledBlock<CubeMapArrayTexture>(name, uint64_t(size) * size * kCubeFaceCount, value, colorSpace,
                                                  [size](CubeMapArrayTexture& t) {
                                                      return t.Create(size, size, 1, kTexFormatR8G8B8A8, false);
                                                  });
}

// Fills through one image per face instead of one pixel block, going by row pointers so that the
// rows need not be contiguous. A face that yields no writable image is skipped.
CubeMapTexture* CreateFilledCubemap(const char* name, int32_t size, uint32_t value, int32_t colorSpace)
{
    CubeMapTexture* cube = MakeBuiltinObject<CubeMapTexture>(name, colorSpace, kBuiltinTextureVisibility);
    if (!cube)
        return nullptr;
    if (!cube->Create(size, size, kTexFormatR8G8B8A8, 0, 1, nullptr))
    {
        DestroySceneObject(cube);
        return nullptr;
    }
    for (int32_t face = 0; face < kCubeFaceCount; ++face)
    {
        ImageRef image;
        if (!cube->GetWritableImage(image, face, 0))
            continue;
        for (int32_t y = 0; y < image.GetHeight(); ++y)
            FillWords(image.GetRowPtr(y), uint64_t(image.GetWidth()), value);
    }
    cube->SetWrapMode(kClampWrapMode);
    cube->UploadData();
    return cube;
}

void CreateBuiltinTextures()
{
    // A second call does nothing. Without a device the flag stays clear, so a later call can still
    // create the textures.
    if (s_Created || !GetGraphicsDevice())
        return;
    s_Created = true;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Colour space 0 goes to the textures holding normals, rotations, ramps, falloffs, dither and
    // lookups, and 1 to the plain colours.
    Keep(kFlatNormal, CreateFilledTexture2D("FlatNormal", 4, 4, kTexFormatR8G8B8A8, &FillFlatNormal, 0, false));
    Keep(kWhite, CreateFilledTexture2D("White", 4, 4, kTexFormatR8G8B8A8, &FillWhite, 1, false));
    Keep(kBlack, CreateFilledTexture2D("Black", 4, 4, kTexFormatR8G8B8A8, &FillBlack, 1, false));
    Keep(kRandomRotation,
         CreateFilledTexture2D("RandomRotation", 16, 16, kTexFormatR8G8B8A8, &FillRandomRotation, 0, false));
    Keep(kRed, CreateFilledTexture2D("Red", 4, 4, kTexFormatR8G8B8A8, &FillRed, 1, true));
    Keep(kMidGrey, CreateFilledTexture2D("MidGrey", 4, 4, kTexFormatR8G8B8A8, &FillMidGrey, 1, false));
    Texture2D* ramp = CreateFilledTexture2D("Ramp", 256, 2, kTexFormatR8G8B8A8, &FillRamp, 0, false);
    Clamp(ramp);
    Keep(kRamp, ramp);
    Texture2D* falloff = CreateFilledTexture2D("RadialFalloff", 64, 64, kTexFormatA8, &FillFalloff, 0, false);
    Clamp(falloff);
    Keep(kFalloff, falloff);
    Texture2D* attenuation = CreateFilledTexture2D("Attenuation", 1024, 1, LookupFormat(), &FillAttenuation, 0, false);
    Clamp(attenuation);
    Keep(kAttenuation, attenuation);
    Keep(kBlackCube, CreateFilledCubemap("BlackCube", 1, 0, 1));

    Keep(kGrey, CreateFilledTexture2D("Grey", 16, 16, kTexFormatR8G8B8A8, &FillGrey, 1, false));
    s_Defaults.ids[kTexDim2D] = IdOf(kGrey);
    // An unsupported shape keeps slot id 0, so its entry in the defaults below becomes 0 too.
    if (caps.supports3DTextures)
        Keep(kGrey3D, CreateFilledTexture3D("Grey3D", 1, kGreyValue, 1));
    if (caps.supports2DArrayTextures)
        Keep(kGreyArray, CreateFilledTextureArray("Grey2DArray", 1, kGreyValue, 1));
    if (caps.supportsCubeArrayTextures)
        Keep(kGreyCubeArray, CreateFilledCubemapArray("GreyCubeArray", 1, kGreyValue, 1));
    s_Defaults.ids[kTexDim3D] = IdOf(kGrey3D);
    s_Defaults.ids[kTexDim2DArray] = IdOf(kGreyArray);
    s_Defaults.ids[kTexDimCubeArray] = IdOf(kGreyCubeArray);
    Keep(kGreyCube, CreateFilledCubemap("GreyCube", 1, kGreyValue, 1));
    s_Defaults.ids[kTexDimCube] = IdOf(kGreyCube);
    s_Defaults.ids[kTexDimNone] = 0;
    // The slots are bound before "any" takes the 2D default: the any slot
    // holds no texture, and a look-up of it falls to its id instead.
    BindDefaults();

    CreateDitherPatternTextures();
    Texture2D* power = CreateFilledTexture2D("PowerLookup", 256, 64, LookupFormat(), &FillPowerLookup, 0, false);
    Clamp(power);
    Keep(kPowerLookup, power);
    s_Defaults.ids[kTexDimAny] = s_Defaults.ids[kTexDim2D];
    // Handed over only now, when the ids, the slots and the "any" entry are all filled in.
    SetDefaultTextureTable(s_Defaults);
    // Has to come last, as it reads the dither and power lookup slots kept just above.
    BindBuiltinTextureProperties();
}

bool AreBuiltinTexturesCreated()
{
    return s_Created;
}

void DestroyBuiltinTextures()
{
    for (InstanceId& id : s_Textures)
    {
        // Ids whose object has already gone resolve to null and are skipped, so this also works
        // after part of the textures were destroyed elsewhere.
        SceneObject* object = id ? ObjectRef::Get(id) : nullptr;
        if (object)
            DestroySceneObject(object);
    }
    ForgetBuiltinTextures();
}

// Drops the ids without destroying anything, which suits a caller whose objects are already gone.
// The empty table replaces the old one so that default look-ups stop giving out stale ids.
void ForgetBuiltinTextures()
{
    std::fill(std::begin(s_Textures), std::end(s_Textures), 0);
    s_Defaults = {};
    SetDefaultTextureTable(s_Defaults);
    s_Created = false;
}

Texture2D* GetBuiltinDefaultTexture()
{
    // White, whereas the default table gives grey for a 2D texture.
    return Resolve(kWhite);
}

Texture2D* GetBuiltinBlackTexture()
{
    return Resolve(kBlack);
}

int32_t GetBuiltinBlackTextureId()
{
    return IdOf(kBlack);
}

CubeMapTexture* GetBuiltinBlackCubemap()
{
    return Resolve<CubeMapTexture>(kBlackCube);
}

int32_t GetBuiltinBlackCubemapId()
{
    return IdOf(kBlackCube);
}

Texture2D* GetBuiltinAttenuationTexture()
{
    return Resolve(kAttenuation);
}

Texture2D* GetBuiltinFalloffTexture()
{
    return Resolve(kFalloff);
}

Texture2D* GetBuiltinFlatNormalTexture()
{
    return Resolve(kFlatNormal);
}

Texture2D* GetBuiltinRandomRotationTexture()
{
    return Resolve(kRandomRotation);
}

Texture2D* GetBuiltinDitherTexture()
{
    return Resolve(kDither);
}

Texture* GetBuiltinDitherTexture3D()
{
    // Returned as the base class because the object is a VolumeTexture; null where the device
    // lacks 3D textures.
    return Resolve<Texture>(kDither3D);
}

Texture2D* GetBuiltinPowerLookupTexture()
{
    return Resolve(kPowerLookup);
}

int32_t GetDefaultTextureIdForDimension(int32_t dimension)
{
    // Out-of-range dimensions give 0, as does "none"; "any" gives the 2D grey texture's id.
    return dimension >= 0 && dimension < kTextureDimensionCount ? s_Defaults.ids[dimension] : 0;
}

const TexturePropertySlot& GetDefaultTextureSlotForDimension(int32_t dimension)
{
    // Goes through GetDefaultTextureEntry, not s_Defaults, and leaves the range of the dimension
    // to it.
    return GetDefaultTextureEntry(dimension);
}
