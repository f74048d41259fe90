/*
 * Gives scripts their texture API: free functions that unwrap the script object, call the native
 * texture behind it and convert the result back. Functions that touch pixels mostly go through
 * ReadableTexture2D, which raises an exception in the script when the pixels are not kept, while
 * bad mip levels and short arrays are logged and the call is dropped. A new texture passes through
 * NewScriptTexture, Reinitialize and FinishScriptTexture in that order, since the script object is
 * bound only once the native side holds its data. The TEXTURE list at the end pairs the script
 * method names with these functions, and RegisterTextureBindings hands the pairs over.
 */
#include "bindings/TextureBindings.h"

#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/TextureFormat.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TextureAtlas.h"
#include "bindings/ShaderBindings.h"
#include "object/managed/ScriptClasses.h"
#include "scene/script/ScriptWrappers.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

constexpr MemoryCategory kScriptTextureCategory = MemoryCategory(50);
constexpr MemoryCategory kEncodedImageCategory = MemoryCategory(68);
constexpr int32_t kMadeInCodeMode = 4;
constexpr int32_t kFormatBeforeInitialisation = 5;
// The largest int32_t. Block sizes are worked out in 64 bits and held against this before being
// narrowed, because the native calls take their counts as int32_t.
constexpr int64_t kLargestBlock = 0x7FFFFFFF;

// Callers use the result with no null test of their own, so they count on GetNativeReceiver to
// deliver a live texture.
Texture* TextureOf(ScriptObject* self)
{
    return GetNativeReceiver<Texture>(self);
}

Texture2D* Texture2DOf(ScriptObject* self)
{
    return GetNativeReceiver<Texture2D>(self);
}

// The readability check comes before the pointer is handed out, so a function that starts with
// this call never reaches its pixel work on an unreadable texture. Functions that prefer to log,
// or that do not need the old pixels, call Texture2DOf instead.
Texture2D* ReadableTexture2D(ScriptObject* self)
{
    Texture2D* texture = Texture2DOf(self);
    RequireReadableTexture(*texture);
    return texture;
}

ScriptClass* ByteClass()
{
    return FindCoreLibraryClass("Byte");
}

ScriptObject* NewByteArray(const uint8_t* bytes, uint32_t count)
{
    return NewScriptValueArray(ByteClass(), 1, bytes, count);
}

// A mip level inside the texture's chain; an error naming the count otherwise.
bool CheckMip(const Texture2D& texture, int32_t mip)
{
    // Callers shift the texture's sides by the mip afterwards, and a shift by a negative amount or
    // by 32 or more is undefined, so this test has to come first. With 5 levels, mips 0 to 4 pass,
    // while 5 and -1 are logged.
    const int32_t count = texture.GetMipLevelCount();
    if (mip >= 0 && mip < count)
        return true;
    const std::string text = "Mip level " + std::to_string(mip) + " of texture '" + texture.GetName() +
                             "' does not exist; it has " + std::to_string(count) + " mip levels.";
    LogAboutTexture(texture, text.c_str(), kTextureBadMipLine);
    return false;
}

// Halves the side once per level and stops at 1, so a non-square texture keeps a valid short side:
// a side of 4 gives 2, 1, 1 for mips 1, 2 and 3. The mip must already have passed CheckMip.
int32_t LevelSide(int32_t side, int32_t mip)
{
    return std::max(side >> mip, 1);
}

// Shared by the array and the pointer upload. Missing data is only logged; too little data raises
// an exception that names both sizes.
void CopyInRawBytes(Texture2D& texture, const uint8_t* bytes, int32_t size)
{
    if (!bytes || size == 0)
    {
        const std::string text = std::string("No raw data was given for texture '") + texture.GetName() + "'.";
        LogAboutTexture(texture, text.c_str(), kTextureNoRawDataLine);
        return;
    }
    if (texture.LoadRawData(bytes, size))
        return;
    // The load has failed by now. Only a shortage is reported: with 100 bytes given and an image
    // of 256 the script gets an exception, while a failure for another reason, or with no storage,
    // returns quietly.
    const TexturePixelStorage* storage = texture.GetPixelStorage();
    if (storage && int64_t(storage->imageBytes) > int64_t(size))
        RaiseEngineException("Not enough data was given to load raw data into texture '%s': %d bytes for %d.",
                             texture.GetName(), int(size), int(storage->imageBytes));
}

} // namespace

// The raise must not return to the caller, as the callers go straight on to the pixels.
void RequireReadableTexture(const Texture& texture)
{
    if (!texture.IsReadable())
        RaiseEngineException("Texture '%s' is not readable: its pixels cannot be reached from scripts.",
                             texture.GetName());
}

// The caller passes a line constant because __FILE__ and __LINE__ would both name this helper. The
// texture and its instance id go along, so the message is tied to the object it is about.
void LogAboutTexture(const Texture& texture, const char* text, int line)
{
    LogMessage(text, 0, __FILE__, line, 1, &texture, texture.GetInstanceId());
}

// The type must derive from Texture, because the final cast is unchecked. A null type or one
// without a factory raises an exception. The result is not yet bound to a script object, so a
// caller that gives up before FinishScriptTexture has to destroy it, as Texture2DCreate does.
Texture* NewScriptTexture(const TypeInfo* type)
{
    SceneObject* object = type && type->factory ? type->factory(kScriptTextureCategory, 0) : nullptr;
    if (!object)
        RaiseInvalidOperation("The texture could not be made.");
    RegisterNewObject(object);
    object->Reset();
    return static_cast<Texture*>(object);
}

// Last step of making a texture, to be called once its data is set up. The colour space is stored
// before the wake, so the texture wakes with its final setting: 0 for linear, 1 otherwise.
void FinishScriptTexture(ScriptObject* self, Texture& texture, bool linear)
{
    texture.SetColorSpace(linear ? 0 : 1);
    BindScriptObject(self, &texture);
    texture.WakeAfterLoad(kMadeInCodeMode);
}

ScriptClass* ColorElementClass()
{
    return CoreScriptClasses().ColorClass;
}

ScriptClass* PackedColorElementClass()
{
    return CoreScriptClasses().Color32Class;
}

// An empty array gives a count of 0 and a null pointer, because it has no element 0 whose address
// could be taken. The pointer leads into the script array itself and is meant for use within the
// call.
const Color* ColorElements(ScriptObject* array, uint32_t& count)
{
    count = GetScriptArrayLength(array);
    return count ? static_cast<const Color*>(ScriptArrayElementAddress(array, 0, sizeof(Color))) : nullptr;
}

// Same contract as ColorElements, for elements of the packed colour type: null goes with a count
// of 0.
const PackedColor* PackedColorElements(ScriptObject* array, uint32_t& count)
{
    count = GetScriptArrayLength(array);
    return count ? static_cast<const PackedColor*>(ScriptArrayElementAddress(array, 0, sizeof(PackedColor))) : nullptr;
}

// ---- global settings ----

int32_t TextureGetGlobalMode()
{
    return GetGlobalMipLimit();
}

void TextureSetGlobalMode(int32_t mode)
{
    // Setting the current value again is a no-op, so scripts can assign the limit repeatedly
    // without going through SetGlobalMipLimit each time.
    if (mode != GetGlobalMipLimit())
        SetGlobalMipLimit(mode, true);
}

int32_t TextureGetAnisotropicMode()
{
    return GetGlobalAnisoMode();
}

void TextureSetAnisotropicMode(int32_t mode)
{
    SetGlobalAnisoMode(mode);
}

void TextureSetAnisotropicLimits(int32_t minimum, int32_t maximum)
{
    SetGlobalAnisoLimits(minimum, maximum);
}

ScriptObject* TextureGetBuiltinDefault()
{
    return ScriptObjectResult(GetBuiltinDefaultTexture());
}

ScriptObject* TextureGetBuiltinAlternate()
{
    return ScriptObjectResult(GetBuiltinBlackTexture());
}

// ---- every texture ----

int32_t TextureGetWidth(ScriptObject* self)
{
    return TextureOf(self)->GetDataWidth();
}

int32_t TextureGetHeight(ScriptObject* self)
{
    return TextureOf(self)->GetDataHeight();
}

int32_t TextureGetDimension(ScriptObject* self)
{
    return TextureOf(self)->GetDimension();
}

int32_t TextureGetFilterMode(ScriptObject* self)
{
    // The sampler getters read the texture's settings record directly; the setters go through the
    // texture's own methods rather than writing to that record.
    return TextureOf(self)->GetSamplerSettings().filterMode;
}

void TextureSetFilterMode(ScriptObject* self, int32_t mode)
{
    TextureOf(self)->SetFilterMode(mode);
}

int32_t TextureGetAnisoLevel(ScriptObject* self)
{
    return TextureOf(self)->GetSamplerSettings().anisoLevel;
}

void TextureSetAnisoLevel(ScriptObject* self, int32_t level)
{
    TextureOf(self)->SetAnisoLevel(level);
}

int32_t TextureGetWrapMode(ScriptObject* self)
{
    return TextureOf(self)->GetSamplerSettings().wrapMode;
}

void TextureSetWrapMode(ScriptObject* self, int32_t mode)
{
    TextureOf(self)->SetWrapMode(mode);
}

float TextureGetMipBias(ScriptObject* self)
{
    return TextureOf(self)->GetSamplerSettings().mipBias;
}

void TextureSetMipBias(ScriptObject* self, float bias)
{
    TextureOf(self)->SetMipMapBias(bias);
}

void TextureGetTexelSize(ScriptObject* self, Vector2* out)
{
    float x = 0, y = 0;
    TextureOf(self)->GetTexelSize(x, y);
    *out = Vector2(x, y);
}

// Returns the device's handle as a plain integer, the form in which Texture2DCreate and
// Texture2DUpdateExternal accept one.
intptr_t TextureGetNativePointer(ScriptObject* self)
{
    return reinterpret_cast<intptr_t>(TextureOf(self)->GetNativeTexturePointer());
}

// The handle is both stored and returned; a null out pointer just skips the store.
intptr_t TextureGetNativePointerInto(ScriptObject* self, intptr_t* out)
{
    const intptr_t native = TextureGetNativePointer(self);
    if (out)
        *out = native;
    return native;
}

int32_t TextureGetUsageMode(ScriptObject* self)
{
    return TextureOf(self)->GetUsageMode();
}

// ---- 2D textures ----

void Texture2DCreate(ScriptObject* self, int32_t width, int32_t height, int32_t format, uint8_t mipMaps,
                     uint8_t linear, intptr_t native)
{
    Texture2D* texture = static_cast<Texture2D*>(NewScriptTexture(Texture2D::GetClassTypeInfo()));
    // A nonzero native handle marks the texture as external, and the same handle is then given to
    // Reinitialize. With a handle of 0 the flag stays off.
    uint32_t flags = ScriptBoolArgument(mipMaps) ? uint32_t(kTexture2DMipMaps) : 0u;
    if (native)
        flags |= kTexture2DExternal;
    if (!texture->Reinitialize(width, height, format, flags, 1, -1, reinterpret_cast<void*>(native)))
    {
        // Nothing is bound to the texture yet, so it has to be destroyed here or it would stay
        // behind with no script object to reach it. The raise comes second because it leaves the
        // function, and its message uses only the arguments, not the destroyed texture.
        DestroySceneObject(texture);
        RaiseEngineException("The texture of %d x %d in format %d could not be made.", int(width), int(height),
                             int(format));
    }
    FinishScriptTexture(self, *texture, ScriptBoolArgument(linear));
}

int32_t Texture2DGetMipCount(ScriptObject* self)
{
    return Texture2DOf(self)->GetMipLevelCount();
}

// A texture that has no format yet reports -1 natively; scripts get a fixed format value in its
// place, so they never see the -1.
int32_t Texture2DGetFormat(ScriptObject* self)
{
    const TextureFormat format = Texture2DOf(self)->GetTextureFormat();
    return format == -1 ? kFormatBeforeInitialisation : format;
}

// Points the existing texture id at another native handle. The recorded width, height and format
// are not touched here, so the new handle should match them. Without a graphics device the call
// does nothing.
void Texture2DUpdateExternal(ScriptObject* self, intptr_t native)
{
    Texture2D* texture = Texture2DOf(self);
    if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
        device->RegisterExternalTexture(texture->GetTextureId(), reinterpret_cast<void*>(native), kTexDim2D);
}

// Reads from the top level, mip 0, as do the bilinear read and SetPixel below.
void Texture2DGetPixel(ScriptObject* self, int32_t x, int32_t y, Color* out)
{
    *out = ReadableTexture2D(self)->GetPixel(0, x, y);
}

void Texture2DGetPixelBilinear(ScriptObject* self, float u, float v, Color* out)
{
    *out = ReadableTexture2D(self)->GetPixelBilinear(0, u, v);
}

void Texture2DSetPixel(ScriptObject* self, int32_t x, int32_t y, const Color* color)
{
    ReadableTexture2D(self)->SetPixel(0, x, y, *color);
}

ScriptObject* Texture2DGetPixels(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip)
{
    Texture2D* texture = ReadableTexture2D(self);
    // A block whose colour count does not fit 32 bits has no array.
    const int64_t count = int64_t(width) * int64_t(height);
    // The signs are tested separately because two negative sides multiply to a positive count. The
    // product is 64-bit because 65536 x 65536 would wrap to 0 in 32 bits and slip past the limit;
    // here it is 4294967296 and gives null.
    if (width < 0 || height < 0 || count > kLargestBlock)
        return nullptr;
    ScriptObject* array = NewScriptArray(ColorElementClass(), sizeof(Color), uint32_t(count));
    // An empty block still returns an array, of length 0; the read is skipped because there is no
    // first element to write to.
    if (array && count)
        texture->GetPixelsFloat(x, y, width, height, mip,
                                static_cast<Color*>(ScriptArrayElementAddress(array, 0, sizeof(Color))), 0);
    return array;
}

// The position, size and mip are passed on unchecked, together with the number of colours in the
// array, which is what lets SetPixelsFloat compare the block with the data it was given.
void Texture2DSetPixels(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height, ScriptObject* colors,
                        int32_t mip)
{
    Texture2D* texture = ReadableTexture2D(self);
    uint32_t count = 0;
    const Color* values = ColorElements(colors, count);
    texture->SetPixelsFloat(x, y, width, height, int32_t(count), values, mip, 0);
}

void Texture2DSetPixels32(ScriptObject* self, ScriptObject* colors, int32_t mip)
{
    Texture2D* texture = ReadableTexture2D(self);
    if (!CheckMip(*texture, mip))
        return;
    uint32_t count = 0;
    const PackedColor* values = PackedColorElements(colors, count);
    // Only a whole level is written: a longer or shorter array leaves it.
    const int64_t level = int64_t(LevelSide(texture->GetDataWidth(), mip)) * LevelSide(texture->GetDataHeight(), mip);
    // For a 16 x 4 texture, mip 3 is 2 x 1, so exactly 2 colours are accepted. A wrong length is
    // dropped without a message, unlike a bad mip, which CheckMip logs.
    if (int64_t(count) != level)
        return;
    texture->SetPixels32(mip, values, int32_t(count));
}

// Writes a rectangle of one level. An array longer than the block is accepted and its tail is
// ignored; a shorter one is logged.
void Texture2DSetBlock32(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height,
                         ScriptObject* colors, int32_t mip)
{
    Texture2D* texture = ReadableTexture2D(self);
    if (!CheckMip(*texture, mip))
        return;
    uint32_t count = 0;
    const PackedColor* values = PackedColorElements(colors, count);
    const int64_t needed = int64_t(width) * int64_t(height);
    // SetPixels32Rect is not told the array's length, so this comparison is what keeps it from
    // reading past the end. A 4 x 4 block needs 16 colours: 20 pass, 15 do not.
    if (needed > kLargestBlock || int64_t(count) < needed)
    {
        const std::string text = "The array of " + std::to_string(count) + " colours is too short for a block of " +
                                 std::to_string(width) + " x " + std::to_string(height) + ".";
        LogAboutTexture(*texture, text.c_str(), kTextureShortBlockLine);
        return;
    }
    const int32_t levelWidth = LevelSide(texture->GetDataWidth(), mip);
    const int32_t levelHeight = LevelSide(texture->GetDataHeight(), mip);
    // Blocks that are empty or reach outside the level are dropped whole, not clipped. The sign
    // tests are still needed after the length test: -2 x -3 needs 6 colours on paper and would
    // pass with 6 in the array. The sums are 64-bit so that a large x plus the width cannot wrap
    // to a small value.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || int64_t(x) + width > levelWidth ||
        int64_t(y) + height > levelHeight)
        return;
    texture->SetPixels32Rect(x, y, width, height, mip, values);
}

ScriptObject* Texture2DGetPixels32(ScriptObject* self, int32_t mip)
{
    Texture2D* texture = ReadableTexture2D(self);
    if (!CheckMip(*texture, mip))
        return nullptr;
    // Block formats keep whole blocks down the chain: a level is never
    // smaller than the format's size granularity.
    const int32_t granularity = GetTextureFormatSizeAlignment(texture->GetTextureFormat());
    // With a granularity of 4, mip 3 of a 64 x 16 texture is 8 x 2, raised to 8 x 4, so the array
    // holds 32 colours; with a granularity of 1 it holds 16. The shifts rely on the CheckMip call
    // above.
    const int64_t count = int64_t(std::max(texture->GetDataWidth() >> mip, granularity)) *
                          std::max(texture->GetDataHeight() >> mip, granularity);
    ScriptObject* array = NewScriptArray(PackedColorElementClass(), sizeof(PackedColor), uint32_t(count));
    if (array && count)
        texture->GetPixels32(mip, static_cast<PackedColor*>(ScriptArrayElementAddress(array, 0, sizeof(PackedColor))),
                             int32_t(count));
    return array;
}

// Does not ask for a readable texture, since the image replaces the contents. An empty array goes
// on as null with a count of 0, and the outcome of LoadImageAndApply becomes the script's return
// value.
uint8_t Texture2DLoadImage(ScriptObject* self, ScriptObject* bytes, uint8_t makeUnreadable)
{
    Texture2D* texture = Texture2DOf(self);
    const uint32_t count = GetScriptArrayLength(bytes);
    const uint8_t* data = count ? static_cast<const uint8_t*>(ScriptArrayElementAddress(bytes, 0, 1)) : nullptr;
    const TextureFormat format = texture->GetTextureFormat();
    // The format is read before the load, so the choice depends on what the texture was when the
    // script called, not on what the image turns it into.
    const int32_t compress = format == 10 || format == 11 || format == 12 ? 2 : 0;
    return ScriptBoolResult(LoadImageAndApply(*texture, data, count, compress, ScriptBoolArgument(makeUnreadable)));
}

void Texture2DLoadRawData(ScriptObject* self, ScriptObject* bytes)
{
    Texture2D* texture = ReadableTexture2D(self);
    const uint32_t count = GetScriptArrayLength(bytes);
    const uint8_t* data = count ? static_cast<const uint8_t*>(ScriptArrayElementAddress(bytes, 0, 1)) : nullptr;
    // The length is capped before the cast, as an unsigned count above the int32_t range would
    // come out negative.
    CopyInRawBytes(*texture, data, int32_t(std::min<uint32_t>(count, uint32_t(kLargestBlock))));
}

// A negative size is turned into 0, which CopyInRawBytes reports as missing data, the same as a
// null pointer.
void Texture2DLoadRawDataFromPointer(ScriptObject* self, intptr_t data, int32_t size)
{
    Texture2D* texture = ReadableTexture2D(self);
    // The script vouches for its own memory, as with any raw pointer it hands over.
    CopyInRawBytes(*texture, reinterpret_cast<const uint8_t*>(data), size < 0 ? 0 : size);
}

// Returns the bytes of all images in the storage. An unreadable texture is logged instead of
// raising, and the script still gets an array of the expected length, so callers cannot tell
// success from the length alone.
ScriptObject* Texture2DGetRawData(ScriptObject* self)
{
    Texture2D* texture = Texture2DOf(self);
    const TexturePixelStorage* storage = texture->GetPixelStorage();
    const int64_t size = storage ? int64_t(storage->imageBytes) * storage->imageCount : 0;
    // The product is 64-bit and is clamped to what an int32_t can hold. Without storage the count
    // is 0, which leads to an empty array below.
    const uint32_t count = uint32_t(std::clamp<int64_t>(size, 0, kLargestBlock));
    // The copy is also limited by the bytes really held, so a storage whose buffer is smaller than
    // its image sizes suggest is not read past its end.
    if (storage && storage->HasBytes())
        return NewByteArray(storage->GetBytes(), std::min<uint32_t>(count, storage->bytes.size()));
    if (!texture->IsReadable())
    {
        const std::string text = std::string("Texture '") + texture->GetName() +
                                 "' is not readable: its raw data cannot be read.";
        LogAboutTexture(*texture, text.c_str(), kTextureRawDataUnreadableLine);
    }
    return NewScriptArray(ByteClass(), 1, count);
}

// Takes a new format and mip choice from the script and, unlike the variant below, does not
// require the texture to be readable.
uint8_t Texture2DResize(ScriptObject* self, int32_t width, int32_t height, int32_t format, uint8_t mipMaps)
{
    return ScriptBoolResult(Texture2DOf(self)->Resize(width, height, format, ScriptBoolArgument(mipMaps)));
}

uint8_t Texture2DResizeKeepingFormat(ScriptObject* self, int32_t width, int32_t height)
{
    Texture2D* texture = ReadableTexture2D(self);
    // Format and mip choice are taken from the texture as it stands, so only the sides change.
    return ScriptBoolResult(texture->Resize(width, height, texture->GetTextureFormat(), WantsMipMaps(*texture)));
}

void Texture2DApply(ScriptObject* self, uint8_t updateMipMaps, uint8_t makeUnreadable)
{
    ReadableTexture2D(self)->Apply(ScriptBoolArgument(updateMipMaps), ScriptBoolArgument(makeUnreadable));
}

// An unreadable texture is logged and left as it is; the script carries on, where Texture2DApply
// would raise an exception.
void Texture2DCompress(ScriptObject* self, uint8_t highQuality)
{
    Texture2D* texture = Texture2DOf(self);
    if (!texture->IsReadable())
    {
        const std::string text = std::string("Texture '") + texture->GetName() + "' is not readable and cannot be compressed.";
        LogAboutTexture(*texture, text.c_str(), kTextureCompressUnreadableLine);
        return;
    }
    texture->Compress(ScriptBoolArgument(highQuality));
}

// Packs the usable textures into self and returns one rectangle per input element, in input order.
// Null comes back when nothing is usable or the packing fails. A texture listed twice is packed
// twice, as no duplicates are removed.
ScriptObject* Texture2DPackTextures(ScriptObject* self, ScriptObject* textures, int32_t padding, int32_t maximumSize,
                                    uint8_t makeUnreadable)
{
    Texture2D* atlas = Texture2DOf(self);
    const uint32_t count = GetScriptArrayLength(textures);
    std::vector<Texture2D*> sources(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
    {
        SceneObject* native = GetNativeArgument<SceneObject>(GetScriptArrayElementRef(textures, i));
        // Elements that are null or some other kind of object count as none without a message; the
        // type test has to precede the unchecked cast. Only an unreadable 2D texture is logged,
        // since the script might expect to see it in the atlas.
        Texture2D* source = native && native->IsDerivedFrom(Texture2D::GetClassTypeInfo())
                                ? static_cast<Texture2D*>(native)
                                : nullptr;
        if (source && !source->IsReadable())
        {
            const std::string text = std::string("Texture '") + source->GetName() +
                                     "' is not readable and is left out of the atlas.";
            LogAboutTexture(*source, text.c_str(), kTextureAtlasUnreadableLine);
            source = nullptr;
        }
        sources[i] = source;
    }
    // The atlas code reads every element it is given: the ones that count as
    // none stay out of the packing and get an empty placement.
    std::vector<Texture2D*> packed;
    for (Texture2D* source : sources)
        if (source)
            packed.push_back(source);
    if (packed.empty())
        return nullptr;
    // The script's limit cannot exceed what the graphics device supports: asking for 16384 on a
    // device with a maximum of 8192 gives 8192.
    const int32_t size = std::min(maximumSize, GetGraphicsCaps().maxTextureSize);
    std::vector<Rect> packedPlacements(packed.size());
    if (!BuildTextureAtlas(atlas, size, int32_t(packed.size()), packed.data(), packedPlacements.data(), padding, true,
                           ScriptBoolArgument(makeUnreadable)))
        return nullptr;
    // Spreads the packed results back over the input positions. For the inputs A, none, B the
    // atlas code sees A and B and returns two rectangles; next advances only on used elements, so
    // A gets the first, the middle one stays default and B gets the second. This works because
    // packed was filled in the same order.
    std::vector<Rect> placements(count);
    for (uint32_t i = 0, next = 0; i < count; ++i)
        if (sources[i])
            placements[i] = packedPlacements[next++];
    return NewScriptValueArray(CoreScriptClasses().RectClass, sizeof(Rect), placements.data(), count);
}

ScriptObject* Texture2DEncodeToPNG(ScriptObject* self)
{
    Texture2D* texture = ReadableTexture2D(self);
    DynamicArray<uint8_t> encoded(kEncodedImageCategory);
    if (!texture->EncodeToPNG(encoded))
        return nullptr;
    // The encoded bytes live in a local buffer that is gone after the return, so the script
    // receives them in an array of its own.
    return NewByteArray(encoded.data(), encoded.size());
}

ScriptObject* Texture2DEncodeToJPG(ScriptObject* self, int32_t quality)
{
    Texture2D* texture = ReadableTexture2D(self);
    DynamicArray<uint8_t> encoded(kEncodedImageCategory);
    // Quality is pulled into 0 to 100 rather than refused: 150 encodes as 100 and -5 as 0.
    if (!texture->EncodeToJPEG(encoded, std::clamp(quality, 0, 100)))
        return nullptr;
    return NewByteArray(encoded.data(), encoded.size());
}

// Copies a screen rectangle into the top level at x, y. The rectangle's floats are cut toward
// zero, so a left edge of 10.7 reads from 10.
void Texture2DReadPixels(ScriptObject* self, const Rect* source, int32_t x, int32_t y, uint8_t recalculateMipMaps)
{
    Texture2D* texture = ReadableTexture2D(self);
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    // The row order depends on whether the device currently inverts its projection, so it is asked
    // at each call. Without a device no flip is requested.
    const bool flip = device && device->IsInvertProjectionMatrix();
    texture->ReadPixels(0, int32_t(source->x), int32_t(source->y), int32_t(source->width), int32_t(source->height), x,
                        y, flip, ScriptBoolArgument(recalculateMipMaps));
}

namespace
{

// One row per script method: its full name, then the function that serves it. The list is expanded
// twice below, so a row added here lands in both arrays at the same index. The function's
// parameters must match the script declaration; the names ending in _ByRef belong to functions
// that pass a struct through a pointer.
#define TEXTURE(X)                                                                                               \
    X("GannetCore.Texture::get_masterTextureLimit", TextureGetGlobalMode)                                       \
    X("GannetCore.Texture::set_masterTextureLimit", TextureSetGlobalMode)                                       \
    X("GannetCore.Texture::get_anisotropicFiltering", TextureGetAnisotropicMode)                                \
    X("GannetCore.Texture::set_anisotropicFiltering", TextureSetAnisotropicMode)                                \
    X("GannetCore.Texture::SetGlobalAnisotropicFilteringLimits", TextureSetAnisotropicLimits)                   \
    X("GannetCore.Texture2D::get_whiteTexture", TextureGetBuiltinDefault)                                       \
    X("GannetCore.Texture2D::get_blackTexture", TextureGetBuiltinAlternate)                                     \
    X("GannetCore.Texture::GetDataWidth", TextureGetWidth)                                                      \
    X("GannetCore.Texture::GetDataHeight", TextureGetHeight)                                                    \
    X("GannetCore.Texture::GetDimension", TextureGetDimension)                                                  \
    X("GannetCore.Texture::get_filterMode", TextureGetFilterMode)                                               \
    X("GannetCore.Texture::set_filterMode", TextureSetFilterMode)                                               \
    X("GannetCore.Texture::get_anisoLevel", TextureGetAnisoLevel)                                               \
    X("GannetCore.Texture::set_anisoLevel", TextureSetAnisoLevel)                                               \
    X("GannetCore.Texture::get_wrapMode", TextureGetWrapMode)                                                   \
    X("GannetCore.Texture::set_wrapMode", TextureSetWrapMode)                                                   \
    X("GannetCore.Texture::get_mipMapBias", TextureGetMipBias)                                                  \
    X("GannetCore.Texture::set_mipMapBias", TextureSetMipBias)                                                  \
    X("GannetCore.Texture::get_texelSize_ByRef", TextureGetTexelSize)                                        \
    X("GannetCore.Texture::GetNativeTexturePtr", TextureGetNativePointer)                                       \
    X("GannetCore.Texture::GetNativeTexturePtrInto", TextureGetNativePointerInto)                               \
    X("GannetCore.Texture::get_usageMode", TextureGetUsageMode)                                                 \
    X("GannetCore.Texture2D::Internal_Create", Texture2DCreate)                                                 \
    X("GannetCore.Texture2D::get_mipmapCount", Texture2DGetMipCount)                                            \
    X("GannetCore.Texture2D::get_format", Texture2DGetFormat)                                                   \
    X("GannetCore.Texture2D::UpdateExternalTexture", Texture2DUpdateExternal)                                   \
    X("GannetCore.Texture2D::GetPixel_ByRef", Texture2DGetPixel)                                             \
    X("GannetCore.Texture2D::GetPixelBilinear_ByRef", Texture2DGetPixelBilinear)                             \
    X("GannetCore.Texture2D::SetPixel_ByRef", Texture2DSetPixel)                                             \
    X("GannetCore.Texture2D::GetPixelsImpl", Texture2DGetPixels)                                                \
    X("GannetCore.Texture2D::SetPixelsImpl", Texture2DSetPixels)                                                \
    X("GannetCore.Texture2D::SetAllPixels32", Texture2DSetPixels32)                                             \
    X("GannetCore.Texture2D::SetBlockOfPixels32", Texture2DSetBlock32)                                          \
    X("GannetCore.Texture2D::GetPixels32", Texture2DGetPixels32)                                                \
    X("GannetCore.Texture2D::LoadImage", Texture2DLoadImage)                                                    \
    X("GannetCore.Texture2D::LoadRawTextureDataImpl", Texture2DLoadRawData)                                     \
    X("GannetCore.Texture2D::LoadRawTextureDataPtr", Texture2DLoadRawDataFromPointer)                           \
    X("GannetCore.Texture2D::GetRawTextureData", Texture2DGetRawData)                                           \
    X("GannetCore.Texture2D::ResizeImpl", Texture2DResize)                                                      \
    X("GannetCore.Texture2D::ResizeKeepingFormat", Texture2DResizeKeepingFormat)                                \
    X("GannetCore.Texture2D::Apply", Texture2DApply)                                                            \
    X("GannetCore.Texture2D::Compress", Texture2DCompress)                                                      \
    X("GannetCore.Texture2D::PackTextures", Texture2DPackTextures)                                              \
    X("GannetCore.Texture2D::EncodeToPNG", Texture2DEncodeToPNG)                                                \
    X("GannetCore.Texture2D::EncodeToJPG", Texture2DEncodeToJPG)                                                \
    X("GannetCore.Texture2D::ReadPixelsImpl_ByRef", Texture2DReadPixels)

// These two pick one half of a row each. The comma belongs to the macro, which is why the arrays
// can put their closing nullptr straight after the expansion.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Entry i here goes with entry i of kTextureFunctions. Both must come from the same list, or a
// script call would land in a function with other parameters.
const char* const kTextureNames[] = {TEXTURE(BINDING_NAME) nullptr};
const void* const kTextureFunctions[] = {TEXTURE(BINDING_FUNCTION) nullptr};

} // namespace

// Carries no count, only the two arrays, each of which ends in a null entry.
const ScriptBindingTable kTextureBindings = {kTextureNames, kTextureFunctions};

// Until this has run, the script methods listed above are not connected to their functions through
// this table.
void RegisterTextureBindings()
{
    RegisterScriptBindingTable(kTextureBindings);
}
