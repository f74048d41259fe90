/*
 * Holds the behaviour textures share: sampler settings, the device id and its lookup map, global
 * quality settings and the upload of 2D images. A texture gets its id on construction, is entered
 * in the map when an upload finishes, and leaves it in ReleaseTextureId. Setters store a value and
 * call ApplySettings, which combines it with the device caps and the global anisotropy range
 * before it reaches the device. Changing a global setting walks the live textures to resend
 * settings or reload them. InitType must run before the map can hold anything, and CleanupType
 * undoes it.
 */
#include "gfx/textures/Texture.h"

#include "app/FatalError.h"
#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/StringArray.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/CompressedTextureStream.h"
#include "app/quality/QualityLevels.h"
#include "gfx/shaders/SheetTextureSources.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/textures/TexturePixelStorage.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

constexpr int kAnisoMinimumLine = 3101;
constexpr int kAnisoMaximumLine = 3102;
constexpr int kNoPixelStorageLine = 3110;
constexpr int kTranscodeFailedLine = 3120;

// These two stand in for -1 in SetGlobalAnisoLimits.
constexpr int32_t kDefaultForcedAnisoMinimum = 9;
constexpr int32_t kDefaultAnisoMaximum = 16;
constexpr int32_t kHighestAnisotropy = 16;
// The placeholder uploaded for a chain the device cannot hold: one opaque
// white pixel in format 5.
constexpr uint8_t kPlaceholderPixel[4] = {0xFF, 0xFF, 0xFF, 0xFF};
// Skipping stops before a level would drop below this side.
constexpr int32_t kSmallestSkippedSide = 8;

using TextureIdMap = std::map<int32_t, Texture*, std::less<int32_t>,
                              StandardAllocator<std::pair<const int32_t, Texture*>, kTexturePixelCategory>>;
// Null before InitType and after CleanupType, so every access tests it first. It does not own the
// textures: an entry has to be removed before its texture dies.
TextureIdMap* s_TextureIdMap = nullptr;

int32_t s_GlobalMipLimit = 0;
int32_t s_AnisoMode = 1;
int32_t s_AnisoForcedMinimum = 1;
int32_t s_AnisoMaximum = kDefaultAnisoMaximum;
// Derived from the mode and the limits above by ApplyAnisoMode, and read each time sampler
// settings are sent.
int32_t s_AnisoClampMin = 1;
int32_t s_AnisoClampMax = kDefaultAnisoMaximum;
TextureReloadHooks s_ReloadHooks = {nullptr, nullptr};

// Zero and negative sizes are not powers of two here, unlike in IsTextureSideValidPowerOfTwo.
bool IsPowerOfTwo(int32_t value)
{
    return value > 0 && std::has_single_bit(uint32_t(value));
}

// Powers of two stay as they are: 256 gives 256, 300 gives 512, and anything up to 1 gives 1.
int64_t NextPowerOfTwo(int64_t value)
{
    return value <= 1 ? 1 : int64_t(std::bit_ceil(uint64_t(value)));
}

// Every live texture, sorted by instance id.
void CollectTextures(DynamicArray<SceneObject*>& out)
{
    CollectObjectsOfClass(Texture::GetClassTypeInfo(), out, true);
}

bool IsGeneratedTexture(const SceneObject& object)
{
    return object.GetTypeInfo()->persistentClassId == kGeneratedTextureClassId;
}

// The two flags reach only the material hook. Either hook may be null.
void RunReloadHooks(bool unload, bool upload)
{
    if (s_ReloadHooks.refreshGeneratedMaterials)
        s_ReloadHooks.refreshGeneratedMaterials(unload, upload);
    if (s_ReloadHooks.invalidateAllSpriteUVs)
        s_ReloadHooks.invalidateAllSpriteUVs();
}

// Derives the clamp range from the mode and sends every texture's settings again.
void ApplyAnisoMode(int32_t mode)
{
    s_AnisoMode = mode;
    // Mode 0 turns anisotropy off, mode 1 lets each texture choose up to the maximum, and any
    // other mode also lifts textures to the forced minimum. That minimum starts at 1, so such a
    // mode acts like mode 1 until SetGlobalAnisoLimits raises it.
    if (mode == 0)
        SetAnisoClampRange(1, 1);
    else if (mode == 1)
        SetAnisoClampRange(1, s_AnisoMaximum);
    else
        SetAnisoClampRange(s_AnisoForcedMinimum, s_AnisoMaximum);
    // Needs the new range in place, because ApplySettings reads it for each texture.
    DynamicArray<SceneObject*> textures(MemoryCategory::Temporary);
    CollectTextures(textures);
    for (SceneObject* object : textures)
        static_cast<Texture*>(object)->ApplySettings();
}

// Stores a setting and sends the settings again when it changed; values are
// compared as doubles (the mip bias is a float).
template <class T> void StoreAndApply(Texture& texture, T& field, T value)
{
    // A double holds every int32 and float exactly, so no change is lost. NaN differs from itself,
    // so a NaN bias is sent each time.
    const bool changed = double(field) != double(value);
    field = value;
    if (changed)
        texture.ApplySettings();
}

} // namespace

// ---- sampler settings -----------------------------------------------------------------------------

void SamplerSettings::Validate()
{
    // Changes only these two fields; the anisotropy level and mip bias are left for other code to
    // limit.
    filterMode = std::clamp(filterMode, 0, 2);
    wrapMode = std::clamp(wrapMode, 0, 1);
}

void SamplerSettings::LimitForTextureFormat(TextureFormat format)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Overwrites the stored mode, so the caller's earlier choice is not kept for later.
    if ((IsHalfFloatTextureFormat(format) && !caps.filtersHalfFloatTextures) ||
        (IsFloatTextureFormat(format) && !caps.filtersFloatTextures))
        filterMode = 0;
}

void SamplerSettings::LimitForRenderTextureFormat(RenderTextureFormat format)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if ((IsHalfRenderTextureFormat(format) && !caps.filtersHalfFloatTextures) ||
        (IsFloatRenderTextureFormat(format) && !caps.filtersFloatTextures) ||
        (format == 1 && !caps.filtersFormat1))
        filterMode = 0;
}

void SamplerSettings::Apply(int32_t textureId, int32_t dimension, bool hasMipMaps, int32_t colorSpace, int32_t extra,
                            bool sizeIsNotPowerOfTwo) const
{
    // Without a device the settings simply stay stored, and a later ApplySettings sends them.
    if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
        ApplySamplerSettings(*this, *device, textureId, dimension, hasMipMaps, colorSpace, extra,
                             sizeIsNotPowerOfTwo);
}

void ApplySamplerSettings(const SamplerSettings& settings, GraphicsDevice& device, int32_t textureId,
                          int32_t dimension, bool hasMipMaps, int32_t colorSpace, int32_t extra,
                          bool sizeIsNotPowerOfTwo)
{
    int32_t wrap = settings.wrapMode;
    // The wrap mode is replaced in the local copy only. The stored setting survives and is used
    // again once the size or device allows it.
    if (sizeIsNotPowerOfTwo && GetGraphicsCaps().nonPowerOfTwoTextures <= 1 && dimension == kTexDim2D)
        wrap = 1;
    int32_t aniso = 1;
    // A level of 0 or filter mode 0 opts out even of a forced minimum. Otherwise level 4 in the
    // range 9 to 16 becomes max(9, min(4, 16)) = 9, and in the range 1 to 1 it becomes 1. If the
    // range is inverted, the minimum wins.
    if (settings.anisoLevel != 0 && settings.filterMode != 0)
        aniso = std::max(s_AnisoClampMin, std::min(settings.anisoLevel, s_AnisoClampMax));
    device.SetTextureSampler(textureId, dimension, settings.filterMode, wrap, aniso, settings.mipBias, hasMipMaps,
                             colorSpace, extra);
}

// ---- the texture base -----------------------------------------------------------------------------

Texture::Texture(MemoryCategory category, int32_t creationMode)
    : Asset(category, creationMode), m_TexelSize{kUnitTexelSize, kUnitTexelSize}
{
    // The id is reserved before any image exists, so settings and uploads can refer to it from the
    // start. It stays in use until ReleaseTextureId.
    if (GraphicsDevice* device = GetActiveGraphicsDevice())
        device->CreateTextureId(&m_TextureId);
}

void Texture::ApplySettings()
{
    // A side of 0 counts as not a power of two.
    const bool notPowerOfTwo = !IsPowerOfTwo(GetDeviceWidth()) || !IsPowerOfTwo(GetDeviceHeight());
    m_Sampler.Apply(m_TextureId, GetDimension(), HasMipMaps(), GetDeviceColorSpace(), GetSamplerExtra(),
                    notPowerOfTwo);
}

// The base refuses whatever is asked; a texture type that can change its size or format overrides
// this.
bool Texture::Reinitialize(int32_t, int32_t, TextureFormat, uint32_t, int32_t, int32_t, void*)
{
    return false;
}

void Texture::SetFilterMode(int32_t mode)
{
    StoreAndApply(*this, m_Sampler.filterMode, mode);
}

void Texture::SetAnisoLevel(int32_t level)
{
    StoreAndApply(*this, m_Sampler.anisoLevel, level);
}

void Texture::SetMipMapBias(float bias)
{
    StoreAndApply(*this, m_Sampler.mipBias, bias);
}

void Texture::SetWrapMode(int32_t mode)
{
    StoreAndApply(*this, m_Sampler.wrapMode, mode);
}

void Texture::SetUsageMode(int32_t mode)
{
    StoreAndApply(*this, m_UsageMode, mode);
}

void Texture::SetColorSpaceAndApply(int32_t colorSpace)
{
    StoreAndApply(*this, m_ColorSpace, colorSpace);
}

int32_t Texture::GetDeviceColorSpace() const
{
    // The stored colour space counts only while the global one is 1; otherwise the device gets 0.
    // The leading :: is needed because a member of the same name hides the global function.
    return ::GetColorSpace() == 1 ? m_ColorSpace : 0;
}

void Texture::Reset()
{
    // Changes fields only. The device keeps the old sampler until ApplySettings runs.
    Super::Reset();
    m_UsageMode = 0;
    m_ColorSpace = 0;
    m_Sampler.SetDefaults();
}

void* Texture::GetNativeTexturePointer() const
{
    GraphicsDevice* device = GetActiveGraphicsDevice();
    return device ? device->GetNativeTexturePointer(m_TextureId) : nullptr;
}

bool Texture::CanReloadFromFile() const
{
    if (!IsPersistent())
        return false;
    ObjectStore* store = GetObjectStore();
    return store && store->CanReloadObject(GetInstanceId());
}

bool Texture::ReloadFromFileKeepingSettings(bool hasStorage, bool readable)
{
    // False tells RestoreDeviceTexture to upload from the data at hand instead of rereading the
    // object.
    if (hasStorage || readable)
        return false;
    // Reloading can overwrite m_Sampler with the stored values, so settings changed at run time
    // are saved across it and sent again afterwards. True is also returned when nothing was read,
    // as for an object that is not persistent.
    const SamplerSettings kept = m_Sampler;
    if (IsPersistent())
    {
        if (ObjectStore* store = GetObjectStore())
            store->ReloadObject(*this);
    }
    m_Sampler = kept;
    ApplySettings();
    return true;
}

void Texture::RestoreDeviceTexture(bool keep, bool hasStorage, bool readable)
{
    if (keep)
        return;
    if (!ReloadFromFileKeepingSettings(hasStorage, readable))
        UploadData();
}

void Texture::UploadAfterWake(bool hasPixels, int32_t mode)
{
    // Without pixels, modes 0 and 4 upload nothing; every other combination uploads.
    if (hasPixels || (mode != 0 && mode != 4))
        UploadData();
}

bool CanRebuildPixelBlockMips(const Texture& texture, const uint8_t* data, int32_t mipCount, TextureFormat format,
                              const char* refusal, int line)
{
    // A single level or missing data is a quiet refusal. Only a compressed format logs, with the
    // caller's own text and line number.
    if (mipCount == 1 || !data)
        return false;
    if (IsCompressedTextureFormat(format))
    {
        LogMessage(refusal, 0, __FILE__, line, 1, &texture);
        return false;
    }
    return true;
}

void Texture::ReleaseTextureId()
{
    // The map entry and the device id both have to go before m_TextureId is zeroed, since each is
    // found by it. The entry is removed even without a device, so no lookup returns a dead
    // texture.
    TextureIdMapRemove(m_TextureId);
    if (GraphicsDevice* device = GetActiveGraphicsDevice())
        device->ReleaseTextureId(m_TextureId);
    m_TextureId = 0;
}

bool Texture::ExtractImage(const ImageRef& destination, int32_t mode, bool flag, int32_t imageIndex) const
{
    if (m_PixelStorage)
        return ReadStorageImage(*m_PixelStorage, destination, mode, flag, imageIndex);
    LogMessage("The texture has no pixel data to extract an image from", 0, __FILE__, kNoPixelStorageLine, 1, this);
    return false;
}

void Texture::UnregisterNativeTexture() const
{
    ::UnregisterNativeTexture(m_TextureId);
}

void Texture::SetTexelHeightSign(bool positive)
{
    if (GetGraphicsCaps().usesOpenGLConventions)
        return;
    // Taking the absolute value first makes repeated calls harmless: -0.01 becomes 0.01 when
    // positive is asked for and stays so on a second call.
    const float height = std::fabs(m_TexelSize[1]);
    m_TexelSize[1] = positive ? height : -height;
}

namespace {

// A quality level with other back-buffer samples or vertical sync: the display
// makes its back buffer again, then the headset follows.
void ReapplyQualityBackBuffer()
{
    if (DisplayManager* display = GetDisplayManager())
        display->ReapplyBackBuffer();
    if (VrModuleInterface* vr = GetVrModule())
        vr->OnBackBufferChanged();
}

// What a parameter sheet binds of a texture object; other objects are no textures.
bool QueryTextureForSheet(const SceneObject& object, SheetTextureFacts& facts)
{
    // Guards the cast below. On false the facts are left untouched.
    if (!object.IsDerivedFrom(Texture::GetClassTypeInfo()))
        return false;
    const Texture& texture = static_cast<const Texture&>(object);
    facts.textureId = texture.GetTextureId();
    texture.GetAuxTextureId(facts.auxTextureId);
    facts.dimension = texture.GetDimension();
    facts.slotExtra = texture.GetSlotExtra();
    texture.GetTexelSize(facts.texelWidth, facts.texelHeight);
    facts.deviceWidth = texture.GetDeviceWidth();
    facts.deviceHeight = texture.GetDeviceHeight();
    facts.dataWidth = texture.GetDataWidth();
    facts.dataHeight = texture.GetDataHeight();
    facts.usageMode = texture.GetUsageMode();
    facts.colorSpace = texture.GetColorSpace();
    return true;
}

} // namespace

void Texture::InitType()
{
    // A repeated call keeps the existing map and its entries. If the allocation fails, the throw
    // comes before any hook is installed.
    if (!s_TextureIdMap)
        s_TextureIdMap = NewTagged<TextureIdMap>(kTexturePixelCategory);
    if (!s_TextureIdMap)
        throw std::bad_alloc();
    QualityTextureHooks hooks;
    hooks.setGlobalMipLimit = &SetGlobalMipLimit;
    hooks.setGlobalAnisoMode = &SetGlobalAnisoMode;
    SetQualityTextureHooks(hooks);
    SetQualityBackBufferHook(&ReapplyQualityBackBuffer);
    SetSheetTextureQuery(&QueryTextureForSheet);
}

void Texture::CleanupType()
{
    // Hooks are detached before the map is deleted. Nulling the pointer afterwards turns later map
    // calls into no-ops instead of uses of freed memory.
    SetSheetTextureQuery(nullptr);
    SetQualityTextureHooks(QualityTextureHooks{});
    SetQualityBackBufferHook(nullptr);
    DeleteTagged(s_TextureIdMap, kTexturePixelCategory);
    s_TextureIdMap = nullptr;
}

namespace {

constexpr uint32_t kTexturePixelBlockAlignment = 32;

} // namespace

// Unsigned, so that the most negative size does not overflow; it is refused
// by the size limits that follow.
bool IsTextureSideValidPowerOfTwo(int32_t value)
{
    const uint32_t bits = uint32_t(value);
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 12 & 11 is 8. Zero
    // passes too, so a caller that cannot take it must test for it.
    return (bits & (bits - 1)) == 0;
}

uint8_t* AllocateTexturePixelBlock(uint32_t bytes)
{
    // Null therefore means either an empty request or a failed allocation; FreeTexturePixelBlock
    // accepts it. Blocks from here must be freed there, so that the memory category matches.
    if (bytes == 0)
        return nullptr;
    return static_cast<uint8_t*>(
        AllocateTaggedWithFlags(bytes, kTexturePixelBlockAlignment, kTexturePixelCategory, 0, __FILE__, __LINE__));
}

void FreeTexturePixelBlock(uint8_t* block)
{
    if (block)
        FreeTagged(block, kTexturePixelCategory);
}

// The caller's flag makes the deletion happen once per upload. It is cleared even when no device
// is active, so the texture then counts as not uploaded.
void DeleteUploadedDeviceTexture(int32_t textureId, bool& uploaded)
{
    if (!uploaded)
        return;
    if (GraphicsDevice* device = GetActiveGraphicsDevice())
        device->DeleteTexture(textureId);
    uploaded = false;
}

void FinishTextureUpload(Texture& texture, GraphicsDevice& device)
{
    // An id that is already mapped keeps its entry, so repeated uploads of one texture leave the
    // map alone.
    if (!FindTextureById(texture.GetTextureId()))
        TextureIdMapAdd(texture.GetTextureId(), &texture);
    texture.ApplySettings();
    device.SetTextureName(texture.GetTextureId(), texture.GetName());
}

void RegisterTextureClass()
{
    // Ties InitType and CleanupType to the type registry, which makes the map and hooks follow the
    // life of the registered class.
    RegisterClass<Texture>({kTextureClassId, "Texture", "", true, false, &Texture::InitType, nullptr,
                            &Texture::CleanupType});
}

// ---- the texture-id map ---------------------------------------------------------------------------

void TextureIdMapAdd(int32_t textureId, Texture* texture)
{
    // A later texture with the same id replaces the earlier one. Before InitType the call is
    // silently dropped.
    if (s_TextureIdMap)
        s_TextureIdMap->insert_or_assign(textureId, texture);
}

void TextureIdMapRemove(int32_t textureId)
{
    if (s_TextureIdMap)
        s_TextureIdMap->erase(textureId);
}

Texture* FindTextureById(int32_t textureId)
{
    if (!s_TextureIdMap)
        return nullptr;
    const auto found = s_TextureIdMap->find(textureId);
    return found == s_TextureIdMap->end() ? nullptr : found->second;
}

bool TextureIdMapExists()
{
    return s_TextureIdMap != nullptr;
}

void UnregisterNativeTexture(int32_t textureId)
{
    RemoveNativeTexture(textureId);
}

// ---- global texture quality -----------------------------------------------------------------------

int32_t GetGlobalMipLimit()
{
    return s_GlobalMipLimit;
}

void SetGlobalMipLimit(int32_t limit, bool reload)
{
    // An unchanged limit returns before the reload, even if reload is true. After a call with
    // reload false, repeating it with true reloads nothing; ReloadAllTextures does that.
    if (limit == s_GlobalMipLimit)
        return;
    // Stored before the loop so that uploads reading the limit see the new value.
    s_GlobalMipLimit = limit;
    if (!reload)
        return;
    DynamicArray<SceneObject*> textures(MemoryCategory::Temporary);
    CollectTextures(textures);
    for (SceneObject* object : textures)
    {
        auto* texture = static_cast<Texture*>(object);
        // Generated textures are left to the hooks below, and textures that cannot be reloaded
        // must keep the copy on the device.
        if (IsGeneratedTexture(*texture) || !texture->IsReloadable())
            continue;
        texture->UnloadFromDevice(false);
        texture->UploadToDevice();
    }
    RunReloadHooks(true, true);
}

int32_t GetGlobalAnisoMode()
{
    return s_AnisoMode;
}

void SetGlobalAnisoMode(int32_t mode)
{
    if (mode == s_AnisoMode)
        return;
    ApplyAnisoMode(mode);
}

void SetGlobalAnisoLimits(int32_t forcedMin, int32_t max)
{
    // Defaults are filled in before the comparison, so passing -1 twice is seen as no change. With
    // both at -1 the limits become 9 and 16.
    if (forcedMin == -1)
        forcedMin = kDefaultForcedAnisoMinimum;
    if (max == -1)
        max = kDefaultAnisoMaximum;
    if (forcedMin == s_AnisoForcedMinimum && max == s_AnisoMaximum)
        return;
    s_AnisoForcedMinimum = forcedMin;
    s_AnisoMaximum = max;
    // Calls ApplyAnisoMode directly, because SetGlobalAnisoMode returns early for the mode already
    // set.
    ApplyAnisoMode(s_AnisoMode);
}

void SetAnisoClampRange(int32_t min, int32_t max)
{
    // Out-of-range values are logged but still stored. The new range reaches the device only when
    // settings are next sent, which ApplyAnisoMode does right after calling this.
    if (min <= 0)
        LogMessage("The anisotropic filtering minimum must be at least 1", 0, __FILE__, kAnisoMinimumLine, 1);
    if (max > kHighestAnisotropy)
        LogMessage("The anisotropic filtering maximum must be at most 16", 0, __FILE__, kAnisoMaximumLine, 1);
    s_AnisoClampMin = min;
    s_AnisoClampMax = max;
}

void GetAnisoClampRange(int32_t& min, int32_t& max)
{
    min = s_AnisoClampMin;
    max = s_AnisoClampMax;
}

void ReloadAllTextures(bool unload, bool upload, bool force)
{
    DynamicArray<SceneObject*> textures(MemoryCategory::Temporary);
    CollectTextures(textures);
    for (SceneObject* listed : textures)
    {
        // A hook of an earlier texture may have unloaded this one: look it up again.
        SceneObject* object = ResolveObjectId(listed->GetInstanceId());
        if (!object || !object->IsDerivedFrom(Texture::GetClassTypeInfo()) || IsGeneratedTexture(*object))
            continue;
        auto* texture = static_cast<Texture*>(object);
        // Unloading comes first so that the upload starts afresh. With unload alone, the textures
        // stay off the device until something uploads them.
        if (unload)
            texture->UnloadFromDevice(force);
        if (upload)
            texture->UploadToDevice();
    }
    RunReloadHooks(unload, upload);
}

void SetTextureReloadHooks(const TextureReloadHooks& hooks)
{
    // Replaces both hooks together; pass null members to detach them.
    s_ReloadHooks = hooks;
}

const TextureReloadHooks& GetTextureReloadHooks()
{
    return s_ReloadHooks;
}

// ---- device sizes and uploads ---------------------------------------------------------------------

bool DeviceSupportsNonPowerOfTwo(bool hasMipMaps)
{
    // Support level 1 covers only textures without mip maps; a mip chain needs exactly level 2.
    const int32_t support = GetGraphicsCaps().nonPowerOfTwoTextures;
    return hasMipMaps ? support == 2 : support >= 1;
}

int32_t ComputeDeviceTextureSize(int32_t size, bool hasMipMaps, TextureFormat format)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // A block size of at least 1 keeps the division below defined.
    const int64_t block = std::max(1, GetTextureFormatBlockSize(format));
    // In 64 bits, so that no stored or asked size can overflow the rounding.
    int64_t s = (std::max<int64_t>(size, 0) + block - 1) / block * block;
    // Rounding to blocks comes first: size 10 with 4-pixel blocks becomes (10 + 3) / 4 * 4 = 12,
    // and 16 if a power of two is also required. A negative size counts as 0.
    if (IsCompressedTextureFormat(format) && caps.nonPowerOfTwoTextures <= 1 && caps.restrictsCompressedNonPowerOfTwo)
        s = NextPowerOfTwo(s);
    if (!DeviceSupportsNonPowerOfTwo(hasMipMaps))
        s = NextPowerOfTwo(s);
    // Rounding up can leave the 32-bit range: 1500000000 becomes 2147483648 as a power of two and
    // is cut to INT32_MAX.
    return int32_t(std::min<int64_t>(s, INT32_MAX));
}

bool ComputeUploadMipSkip(int32_t skip, TextureFormat format, int32_t mipCount, const uint8_t*& cursor,
                          int32_t& width, int32_t& height, int32_t& skipped)
{
    // For 64 x 32 and a skip of 3, the height would be 32 >> 3 = 4, so the skip drops to 2 and the
    // upload starts at 16 x 8.
    while (skip > 0 && ((width >> skip) < kSmallestSkippedSide || (height >> skip) < kSmallestSkippedSide))
        --skip;
    // At least one level is always left to upload, and a negative request counts as 0.
    skipped = std::max(0, std::min(mipCount - 1, skip));
    const auto skipLevel = [&]
    {
        // The cursor moves by the size of the current level, so this has to run before the sides
        // are halved. It relies on levels lying back to back, largest first.
        cursor += CalculateImageByteSize(width, height, format);
        width = std::max(1, width >> 1);
        height = std::max(1, height >> 1);
    };
    for (int32_t level = 0; level < skipped; ++level)
        skipLevel();
    const int32_t maximum = GetGraphicsCaps().maxTextureSize;
    // The device limit outranks the request and ignores the smallest skipped side. With a maximum
    // of 2048, an 8192 x 8192 chain loses two levels here.
    while (skipped < mipCount - 1 && (width > maximum || height > maximum))
    {
        skipLevel();
        ++skipped;
    }
    // False means that even the last level is too large; the caller then uploads the placeholder.
    return width <= maximum && height <= maximum;
}

bool UploadTextureImage(int32_t textureId, const uint8_t* data, uint32_t dataSize, int32_t width, int32_t height,
                        int32_t mipCount, TextureFormat format, uint32_t uploadFlags, int32_t usageMode,
                        int32_t colorSpace, int32_t requestedSkip, GraphicsDevice& device)
{
    void* transcoded = nullptr;
    if (IsTextureFormat28Or29(format))
    {
        // These formats need data to transcode. Other formats accept null, which is passed on to
        // the device.
        if (!data)
            return false;
        // Copied before the call so that the message names the format that came in, whatever the
        // transcoder does to its argument.
        const TextureFormat storedFormat = format;
        transcoded = TranscodeSupercompressed(data, dataSize, format, mipCount, width, height, 1,
                                              MemoryCategory::Temporary);
        if (!transcoded)
        {
            char message[160];
            std::snprintf(message, sizeof message,
                          "Could not transcode a %d x %d texture of format %d with %d mip levels", width, height,
                          storedFormat, mipCount);
            LogMessage(message, 0, __FILE__, kTranscodeFailedLine, 1);
            return false;
        }
        data = static_cast<const uint8_t*>(transcoded);
        uploadFlags &= ~1u;
    }

    const uint8_t* cursor = data;
    int32_t skipped = 0;
    // Moves cursor, width and height to the first level to upload; from here on they no longer
    // describe the full image.
    const bool fits = ComputeUploadMipSkip(std::min(requestedSkip, mipCount - 1), format, mipCount, cursor, width,
                                           height, skipped);
    TextureUploadParameters parameters = {};
    parameters.depth = 1;
    parameters.uploadFlags = uploadFlags;
    parameters.usage = usageMode;
    parameters.colorSpace = colorSpace;
    if (fits)
    {
        const uint32_t skippedBytes = uint32_t(cursor - data);
        parameters.format = format;
        parameters.width = width;
        parameters.height = height;
        // Counts the remaining levels. A 256 x 256 chain of 9 levels with 4-byte pixels and one
        // level skipped goes up as 8 levels from 128 x 128, starting 262144 bytes in.
        parameters.mipCount = mipCount - skipped;
        // The sizes are unsigned, so without the test a skip past the given size would wrap to a
        // huge count.
        parameters.dataSize = dataSize > skippedBytes ? dataSize - skippedBytes : 0;
        device.UploadTexture2D(textureId, parameters, data ? cursor : nullptr);
    }
    else
    {
        // Replaces every field that describes the image, since the real size would be refused. The
        // function still returns true, so true does not prove that the image itself is on the
        // device.
        parameters.format = kTexFormatA8R8G8B8;
        parameters.width = 1;
        parameters.height = 1;
        parameters.mipCount = 1;
        parameters.dataSize = sizeof kPlaceholderPixel;
        device.UploadTexture2D(textureId, parameters, kPlaceholderPixel);
    }
    // Only after the upload, because cursor may point into this block.
    if (transcoded)
        FreeTagged(transcoded, MemoryCategory::Temporary);
    return true;
}

// The count is in elements, not bytes. Element sizes other than 2 and 4 leave the data as it is.
void SwapBytesByElementSize(void* data, int32_t elementSize, uint32_t count)
{
    auto* bytes = static_cast<uint8_t*>(data);
    if (elementSize == 2)
    {
        for (uint32_t i = 0; i < count; ++i)
            std::swap(bytes[2 * i], bytes[2 * i + 1]);
    }
    else if (elementSize == 4)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t word;
            // Copying through a local word lets the data start at any alignment. 0x11223344
            // becomes 0x44332211. The size_t index keeps 4 * i from wrapping at 32 bits on 64-bit
            // platforms.
            std::memcpy(&word, bytes + 4 * size_t(i), 4);
            word = __builtin_bswap32(word);
            std::memcpy(bytes + 4 * size_t(i), &word, 4);
        }
    }
}
