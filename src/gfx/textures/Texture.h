#pragma once

#include "core/memory/DynamicArray.h"
#include "images/TextureFormat.h"
#include "object/Asset.h"

#include <cstdint>

class GraphicsDevice;
class ImageRef;
class TexturePixelStorage;

constexpr int32_t kTextureClassId = 27;
constexpr int32_t kTexture2DClassId = 28;
// Textures of the procedural module; the reload loops leave them to it.
constexpr int32_t kGeneratedTextureClassId = 186;

// How a texture is sampled; also the sub-record every texture class stores.
struct SamplerSettings
{
    // 0 no filtering (forced for formats the device cannot filter), 1, 2.
    int32_t filterMode = 1;
    // 0, or a filter mode of 0, means none.
    int32_t anisoLevel = 1;
    float mipBias = 0.0f;
    // 0 repeats, 1 clamps.
    int32_t wrapMode = 0;

    void SetDefaults() { *this = SamplerSettings(); }
    // Filter into 0..2 and wrap into 0..1; anisotropy and bias stay.
    void Validate();
    // Filtering off for the half and float formats the device cannot filter.
    void LimitForTextureFormat(TextureFormat format);
    void LimitForRenderTextureFormat(RenderTextureFormat format);
    // Sends the settings for the id to the calling thread's device, else the main one.
    void Apply(int32_t textureId, int32_t dimension, bool hasMipMaps, int32_t colorSpace, int32_t extra,
               bool sizeIsNotPowerOfTwo) const;

    // Four 32-bit fields, 16 bytes, no padding.
    template <class Pass> void Transfer(Pass& pass, const char* name = "m_TextureSettings")
    {
        if (!pass.BeginComposite(name, "GLTextureSettings", this, 0))
            return;
        TransferField(pass, filterMode, "m_FilterMode");
        TransferField(pass, anisoLevel, "m_Aniso");
        TransferField(pass, mipBias, "m_MipBias");
        TransferField(pass, wrapMode, "m_WrapMode");
        pass.EndComposite();
    }
};

// Sends settings to a device: a non-power-of-two 2D texture clamps on devices
// with limited support, and the anisotropy is held inside the global clamp range.
void ApplySamplerSettings(const SamplerSettings& settings, GraphicsDevice& device, int32_t textureId,
                          int32_t dimension, bool hasMipMaps, int32_t colorSpace, int32_t extra,
                          bool sizeIsNotPowerOfTwo);

// The base of every texture class: the sampler settings and the rule that
// carries them to the device, the device texture id (in the global id map
// once uploaded), the texel size and mip count, the usage and colour space.
class Texture : public Asset
{
    GANNET_CLASS(Texture, Asset)
public:
    Texture(MemoryCategory category, int32_t creationMode);

    // Sends the sampler settings of the texture's ids to the device.
    virtual void ApplySettings();
    // The id of the second device texture when there is one, else the main id.
    virtual void GetAuxTextureId(int32_t& out) const { out = m_TextureId; }
    virtual int32_t GetDeviceWidth() const { return 0; }
    virtual int32_t GetDeviceHeight() const { return 0; }
    virtual void GetTexelSize(float& x, float& y) const
    {
        x = m_TexelSize[0];
        y = m_TexelSize[1];
    }
    virtual bool HasMipMaps() const { return m_MipCount > 1; }
    virtual int32_t GetMipLevelCount() const { return m_MipCount; }
    // Handed to the device as the sampler call's last argument.
    virtual int32_t GetSamplerExtra() const { return 0; }
    virtual bool CanUseSizeAsIs() const { return true; }
    // Can be uploaded again after a change of the global mip limit.
    virtual bool IsReloadable() const { return false; }
    virtual int32_t GetDataWidth() const { return GetDeviceWidth(); }
    virtual int32_t GetDataHeight() const { return GetDeviceHeight(); }
    virtual int32_t GetImageCount() const { return 1; }
    // Whether the processor can still get the texture's pixels.
    virtual bool IsReadable() const { return false; }
    // The pixel format of the texture's data; 0 for textures without one.
    virtual TextureFormat GetTextureFormat() const { return kTexFormatNone; }
    virtual int32_t GetDimension() const { return kTexDim2D; }
    // What a texture property slot keeps as its extra word.
    virtual int32_t GetSlotExtra() const { return 0; }
    virtual void UnloadFromDevice(bool /*force*/) {}
    virtual void UploadToDevice() {}
    virtual void UploadData() {}
    // Only 2D textures can be re-initialised; the others refuse.
    virtual bool Reinitialize(int32_t width, int32_t height, TextureFormat format, uint32_t flags,
                              int32_t imageCount, int32_t mipCount, void* native);

    int32_t GetTextureId() const { return m_TextureId; }
    SamplerSettings& GetSamplerSettings() { return m_Sampler; }
    const SamplerSettings& GetSamplerSettings() const { return m_Sampler; }
    TexturePixelStorage* GetPixelStorage() const { return m_PixelStorage; }

    // Each stores the value and applies the settings when it changed.
    void SetFilterMode(int32_t mode);
    void SetAnisoLevel(int32_t level);
    void SetMipMapBias(float bias);
    void SetWrapMode(int32_t mode);
    void SetUsageMode(int32_t mode);
    void SetColorSpaceAndApply(int32_t colorSpace);
    // Stores without applying.
    void SetColorSpace(int32_t colorSpace) { m_ColorSpace = colorSpace; }
    int32_t GetUsageMode() const { return m_UsageMode; }
    int32_t GetColorSpace() const { return m_ColorSpace; }
    // The colour space the device gets: the texture's in linear projects, else 0.
    int32_t GetDeviceColorSpace() const;
    void ValidateSettings() { m_Sampler.Validate(); }
    // Usage 0, colour space 0 and the default sampler.
    void Reset() override;

    void* GetNativeTexturePointer() const;
    // A persistent texture whose file the object store can still read.
    bool CanReloadFromFile() const;
    // False when the caller has its own data (storage or readable pixels);
    // otherwise reads the texture again from its file, keeping its sampler.
    bool ReloadFromFileKeepingSettings(bool hasStorage, bool readable);
    // The device-restore step of every texture class that keeps its own pixels:
    // nothing while kept on the device (or after its pixels were given up); a
    // texture without pixels of its own is read again from its file, any other
    // uploads them.
    void RestoreDeviceTexture(bool keep, bool hasStorage, bool readable);
    // The wake step of those classes: pixels made in code or read are uploaded,
    // and a texture woken with a mode other than 0 and 4 uploads whatever it has.
    void UploadAfterWake(bool hasPixels, int32_t mode);
    // Leaves the id map, gives the id back to the device and zeroes it.
    void ReleaseTextureId();
    // One image of the pixel storage into the view (mode 0 as is, 2 scaled).
    virtual bool ExtractImage(const ImageRef& destination, int32_t mode, bool flag, int32_t imageIndex) const;
    void UnregisterNativeTexture() const;

    // The vertical texel size becomes positive or negative, unless the device
    // keeps textures and the screen in one orientation.
    void SetTexelHeightSign(bool positive);
    float GetTexelWidth() const { return m_TexelSize[0]; }
    float GetTexelHeight() const { return m_TexelSize[1]; }

    // The class's hooks: the id map lives between them.
    static void InitType();
    static void CleanupType();

protected:
    SamplerSettings m_Sampler;
    int32_t m_TextureId = 0;
    TexturePixelStorage* m_PixelStorage = nullptr;
    int32_t m_UsageMode = 0;
    int32_t m_ColorSpace = 0;
    float m_TexelSize[2];
    int32_t m_MipCount = 1;
};

void RegisterTextureClass();

// Shared by the texture classes that keep their pixels in one block of their own.
// True for 0 and powers of two; negative sizes count as their unsigned bits.
bool IsTextureSideValidPowerOfTwo(int32_t value);

// A block for stored pixels of the texture family (null for 0 bytes) and its release.
uint8_t* AllocateTexturePixelBlock(uint32_t bytes);
void FreeTexturePixelBlock(uint8_t* block);
// Deletes the device texture of an uploaded texture and clears the flag.
void DeleteUploadedDeviceTexture(int32_t textureId, bool& uploaded);
// After an upload of the texture's id: its id map entry, its sampler and its name.
void FinishTextureUpload(Texture& texture, GraphicsDevice& device);
// Whether a block of mipCount levels can have its mip maps rebuilt: not with a
// single level or without pixels; block formats are logged (text, line) and refused.
bool CanRebuildPixelBlockMips(const Texture& texture, const uint8_t* data, int32_t mipCount, TextureFormat format,
                              const char* refusal, int line);

// The texel size of a device size of 1.
constexpr float kUnitTexelSize = 1.0f;

// ---- the texture-id map -----------------------------------------------------------------------

void TextureIdMapAdd(int32_t textureId, Texture* texture);
void TextureIdMapRemove(int32_t textureId);
// The texture whose upload registered the id, or null.
Texture* FindTextureById(int32_t textureId);
bool TextureIdMapExists();

// Removes an id from the device layer's native-texture map; unknown ids are ignored.
void UnregisterNativeTexture(int32_t textureId);

// ---- global texture quality ---------------------------------------------------------------------

// How many top mip levels every upload skips.
int32_t GetGlobalMipLimit();
// With reload, every reloadable texture is unloaded and uploaded again.
void SetGlobalMipLimit(int32_t limit, bool reload);
// 0 off, 1 per texture, 2 forced to at least the forced minimum.
int32_t GetGlobalAnisoMode();
void SetGlobalAnisoMode(int32_t mode);
// -1 stands for 9 (minimum) and 16 (maximum).
void SetGlobalAnisoLimits(int32_t forcedMin, int32_t max);
// Logs a minimum of 0 or less and a maximum above 16, and stores both anyway.
void SetAnisoClampRange(int32_t min, int32_t max);
void GetAnisoClampRange(int32_t& min, int32_t& max);
// After a device event: unloads (with force) and uploads every texture.
void ReloadAllTextures(bool unload, bool upload, bool force);

// Code above the texture classes that must hear of a reload: the sprites'
// texture coordinates and the procedural materials' outputs. Null until filled.
// The sprites fill theirs when their class starts, the generated materials
// theirs when their class registers.
struct TextureReloadHooks
{
    void (*invalidateAllSpriteUVs)();
    void (*refreshGeneratedMaterials)(bool unload, bool upload);
};
void SetTextureReloadHooks(const TextureReloadHooks& hooks);
const TextureReloadHooks& GetTextureReloadHooks();

// ---- device sizes and uploads -------------------------------------------------------------------

// With mip maps the device needs full non-power-of-two support (2), else 1.
bool DeviceSupportsNonPowerOfTwo(bool hasMipMaps);
// The side the device texture gets for a stored side: rounded to whole blocks,
// then to a power of two where the device needs one.
int32_t ComputeDeviceTextureSize(int32_t size, bool hasMipMaps, TextureFormat format);
// Skips top levels for the mip limit (never below 8 pixels), then further while
// the size exceeds the device maximum. False when it still does.
bool ComputeUploadMipSkip(int32_t skip, TextureFormat format, int32_t mipCount, const uint8_t*& cursor,
                          int32_t& width, int32_t& height, int32_t& skipped);
// Uploads one 2D mip chain with top-level skipping; a chain too large for the
// device becomes one placeholder pixel. False only when nothing could be sent.
bool UploadTextureImage(int32_t textureId, const uint8_t* data, uint32_t dataSize, int32_t width, int32_t height,
                        int32_t mipCount, TextureFormat format, uint32_t uploadFlags, int32_t usageMode,
                        int32_t colorSpace, int32_t requestedSkip, GraphicsDevice& device);

// Swaps each 2-byte or 4-byte element in place; other sizes are left.
void SwapBytesByElementSize(void* data, int32_t elementSize, uint32_t count);
