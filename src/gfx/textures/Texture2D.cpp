/*
 * Creates, re-creates, loads and tears down 2D textures, keeping a reference-counted pixel block
 * on the processor side next to up to two device textures. Code reaches the block through
 * Reinitialize, which checks its arguments and hands them to InitStorage; a read pass goes through
 * AdoptStoredSizes, which tests the stored numbers first. Both paths release the old storage and
 * then derive device size, texel size and the power-of-two flag from the new sizes. Writers go
 * through UnsharePixelData, so a block shared with another texture is copied before it changes.
 * Device textures are deleted while their ids are still held, and the ids are given back last.
 */
#include "gfx/textures/Texture2D.h"

#include "app/FatalError.h"
#include "core/containers/String.h"
#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "object/types/TypeRegistry.h"

#include <bit>
#include <cstdio>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(Texture2D)

namespace {

// These numbers go to the log in place of the real source line, so a message keeps its number when
// code above it moves.
constexpr int kSizeRefusalLine = 4101;
constexpr int kFormatRefusalLine = 4102;
constexpr int kUnsupportedFormatLine = 4103;
constexpr int kStoredSizesLine = 4110;

// Zero and negative sizes answer false here, so a texture with an empty side is treated as not a
// power of two.
bool IsPowerOfTwo(int32_t value)
{
    return value > 0 && std::has_single_bit(uint32_t(value));
}

// The formats a device may lack; every other valid format is always there.
bool NeedsFormatSupport(TextureFormat format)
{
    return format >= 15 && format <= 21;
}

void LogAbout(const Texture2D& texture, const char* text, int line)
{
    LogMessage(text, 0, __FILE__, line, 1, &texture);
}

// A device side of 256 gives 1 / 256 = 0.00390625; a side of 0 gives 1 instead of a division by
// zero.
float TexelSizeOf(int32_t deviceSize)
{
    return deviceSize > 0 ? kUnitTexelSize / float(deviceSize) : kUnitTexelSize;
}

} // namespace

// Reserves the id for the auxiliary texture up front. Without a device the id stays 0, and until
// m_HasAuxTexture is set GetAuxTextureId answers the main id instead.
Texture2D::Texture2D(MemoryCategory category, int32_t creationMode) : Texture(category, creationMode)
{
    if (GraphicsDevice* device = GetActiveGraphicsDevice())
        device->CreateTextureId(&m_AuxTextureId);
}

Texture2D::~Texture2D()
{
    ReleaseTextures();
    ReleasePixelStorage(m_PixelStorage);
    m_PixelStorage = nullptr;
}

// Pixels follow a texture that itself lives in category 22; pixels of textures in other categories
// go to the common pixel category.
MemoryCategory Texture2D::GetPixelCategory() const
{
    return GetMemoryCategory() == kTexturePixelCategory22 ? kTexturePixelCategory22 : kTexturePixelCategory;
}

TextureFormat Texture2D::GetTextureFormat() const
{
    if (m_PixelStorage)
        return m_PixelStorage->format;
    return m_Format == -1 ? kTexFormatA8R8G8B8 : m_Format;
}

bool Texture2D::Reinitialize(int32_t width, int32_t height, TextureFormat format, uint32_t flags,
                             int32_t imageCount, int32_t mipCount, void* native)
{
    // The unsigned comparison also catches negative sizes: -1 becomes 4294967295 and is refused. A
    // size of 0 passes.
    if (uint32_t(width) > uint32_t(kMaxTexture2DSize) || uint32_t(height) > uint32_t(kMaxTexture2DSize))
    {
        LogAbout(*this, "Texture sizes above 16384 are not supported", kSizeRefusalLine);
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        LogAbout(*this, "Invalid texture format", kFormatRefusalLine);
        return false;
    }
    if (NeedsFormatSupport(format) && !GetGraphicsCaps().textureFormatSupported[format])
    {
        char text[96];
        std::snprintf(text, sizeof text, "Texture format %d is not supported by the graphics device", format);
        LogAbout(*this, text, kUnsupportedFormatLine);
        return false;
    }
    const bool mipMaps = (flags & kTexture2DMipMaps) != 0;
    // A count of -1 asks for the full chain, measured on the device size because rounding can
    // change the number of levels. Other counts pass through, and InitStorage turns those out of
    // range into 1.
    if (mipCount == -1)
        mipCount = mipMaps ? CalculateMipCount(ComputeDeviceTextureSize(width, true, format),
                                               ComputeDeviceTextureSize(height, true, format), 1)
                           : 1;
    // Sums are made in 64 bits so that an oversized texture is seen as too large instead of
    // wrapping to a small number. Formats 28 and 29 keep 0 bytes here, as their size does not
    // follow from width and height.
    uint64_t imageBytes = 0;
    if (!IsTextureFormat28Or29(format))
        imageBytes = mipMaps ? CalculateMipChainSize64(width, height, format)
                             : CalculateImageByteSize64(width, height, format);
    // Sizes stay within 31 bits; larger textures (a 16384-square level of a
    // 16-byte format is 4 GiB) are refused without a message.
    if (imageCount < 0 || imageBytes > uint64_t(INT32_MAX) ||
        imageBytes * uint64_t(imageCount) + uint64_t(GetTextureStorageTail(format)) > uint64_t(INT32_MAX))
        return false;
    if (native)
    {
        if (GraphicsDevice* device = GetActiveGraphicsDevice())
            device->RegisterExternalTexture(m_TextureId, native, kTexDim2D);
        flags |= kTexture2DExternal;
    }
    // The answer of InitStorage is ignored on purpose of meaning: it tells whether the sides are
    // powers of two, not whether the call succeeded.
    InitStorage(width, height, format, int32_t(imageBytes), flags, imageCount, mipCount);
    return true;
}

bool Texture2D::InitStorage(int32_t width, int32_t height, TextureFormat format, int32_t imageBytes, uint32_t flags,
                            int32_t imageCount, int32_t mipCount)
{
    ReleasePixelStorage(m_PixelStorage);
    m_PixelStorage = nullptr;
    // Runs before m_CreationFlags is replaced, because DeleteDeviceTextures reads the old flags to
    // learn whether the previous texture was an external one.
    if (!(flags & kTexture2DKeepDeviceTextures))
        DeleteDeviceTextures();
    m_Dimension = kTexDim2D;
    m_CreationFlags = flags;
    m_Width = width;
    m_Height = height;
    m_Format = format;
    const bool mipMaps = (flags & kTexture2DMipMaps) != 0;
    m_DeviceWidth = ComputeDeviceTextureSize(width, mipMaps, format);
    m_DeviceHeight = ComputeDeviceTextureSize(height, mipMaps, format);
    // A count below 1 or above what the device size allows falls back to a single level.
    m_MipCount = mipCount > 0 && mipCount <= CalculateMipCount(m_DeviceWidth, m_DeviceHeight, 1) ? mipCount : 1;
    // An external texture keeps a null storage, so GetTextureFormat then answers from m_Format and
    // GetImageCount answers 1.
    if (!(flags & kTexture2DExternal))
        m_PixelStorage = NewPixelStorage(GetPixelCategory(), width, height, format, imageBytes, imageCount, m_MipCount,
                                         !(flags & kTexture2DLeaveUnfilled), true);
    m_TexelSize[0] = TexelSizeOf(m_DeviceWidth);
    m_TexelSize[1] = TexelSizeOf(m_DeviceHeight);
    m_SizeIsPowerOfTwo = IsPowerOfTwo(GetDataWidth()) && IsPowerOfTwo(GetDataHeight());
    return m_SizeIsPowerOfTwo;
}

bool Texture2D::UnsharePixelData()
{
    TexturePixelStorage* shared = m_PixelStorage;
    if (!shared || shared->GetReferenceCount() == 1)
        return true;
    // The copy is complete before the shared block is let go, so on failure the texture still
    // holds its old storage. A copy whose byte count differs from the source is dropped as a
    // failure.
    TexturePixelStorage* copy = CopyPixelStorage(kTexturePixelCategory, *shared);
    if (!copy)
        return false;
    if (copy->bytes.size() != shared->bytes.size())
    {
        ReleasePixelStorage(copy);
        return false;
    }
    m_PixelStorage = copy;
    // Gives up only this texture's reference; the other holders keep the block.
    ReleasePixelStorage(shared);
    return true;
}

bool Texture2D::GetWritableImage(ImageRef& out, int32_t imageIndex, int32_t mip)
{
    // The view is emptied first, so a caller that ignores a refusal does not go on with an old
    // view.
    out = ImageRef();
    if (!m_PixelStorage || !UnsharePixelData())
        return false;
    return m_PixelStorage->GetLevelView(out, imageIndex, mip);
}

// Tests the storage and its size, not the readable flag; that flag only selects which message
// explains a missing storage.
bool Texture2D::CheckReadable() const
{
    if (m_PixelStorage && m_PixelStorage->width != 0 && m_PixelStorage->height != 0)
        return true;
    char text[320];
    if (m_PixelStorage)
        std::snprintf(text, sizeof text, "Texture '%s' (%d x %d) has no pixel data to read", GetName(), m_Width,
                      m_Height);
    else if (m_Readable)
        std::snprintf(text, sizeof text, "Texture '%s' has given up its pixel data and cannot be read", GetName());
    else
        std::snprintf(text, sizeof text, "Texture '%s' is not readable; mark it readable to read its pixels",
                      GetName());
    LogMessageOnce(String(text), 1, this);
    return false;
}

int32_t Texture2D::CountMipsFromSize() const
{
    return HasMipMaps() ? CalculateMipCount(m_Width, m_Height, 1) : 1;
}

// Judges what the device can do, not the actual size: with mip maps full support (2) is needed,
// without them limited support (1) is enough. Limited support can still exclude compressed
// formats.
bool Texture2D::CanUseSizeAsIs() const
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.nonPowerOfTwoTextures == 0)
        return false;
    if (caps.nonPowerOfTwoTextures == 1 && caps.restrictsCompressedNonPowerOfTwo &&
        IsCompressedTextureFormat(GetTextureFormat()))
        return false;
    return HasMipMaps() ? caps.nonPowerOfTwoTextures == 2 : caps.nonPowerOfTwoTextures >= 1;
}

// Once the data was released, a reload would have nothing to upload, so the answer is false even
// if the readable flag is set.
bool Texture2D::IsReloadable() const
{
    if (m_DataReleased)
        return false;
    if (m_PixelStorage || m_Readable)
        return true;
    return CanReloadFromFile();
}

int32_t Texture2D::GetImageCount() const
{
    return m_PixelStorage ? m_PixelStorage->imageCount : 1;
}

// A texture whose pixels were released stays on the device unless forced, since that may be its
// last copy.
void Texture2D::UnloadFromDevice(bool force)
{
    if (m_DataReleased && !force)
        return;
    DeleteDeviceTextures();
}

void Texture2D::UploadToDevice()
{
    RestoreDeviceTexture(m_DataReleased, m_PixelStorage != nullptr, m_Readable);
}

void Texture2D::DeleteDeviceTextures()
{
    GraphicsDevice* device = GetActiveGraphicsDevice();
    if ((m_CreationFlags & kTexture2DExternal) && m_TextureId != 0 && device)
        device->UnregisterExternalTexture(m_TextureId);
    if (m_Uploaded)
    {
        if (device)
            device->DeleteTexture(m_TextureId);
        // The flag is cleared even without a device, so a later call does not try to delete the
        // same texture again.
        m_Uploaded = false;
    }
    if (m_HasAuxTexture)
    {
        // The id must be fetched while m_HasAuxTexture is still true; afterwards GetAuxTextureId
        // would answer the main id.
        int32_t aux = 0;
        GetAuxTextureId(aux);
        if (device)
            device->DeleteTexture(aux);
        m_HasAuxTexture = false;
    }
}

// Deletion comes first because it needs both ids. The auxiliary id then leaves the map before the
// device gets it back and may hand it out again; ReleaseTextureId does the same for the main id.
void Texture2D::ReleaseTextures()
{
    DeleteDeviceTextures();
    TextureIdMapRemove(m_AuxTextureId);
    if (GraphicsDevice* device = GetActiveGraphicsDevice())
        device->ReleaseTextureId(m_AuxTextureId);
    m_AuxTextureId = 0;
    ReleaseTextureId();
}

void Texture2D::DropStorageAndDeviceTextures()
{
    ReleasePixelStorage(m_PixelStorage);
    m_PixelStorage = nullptr;
    DeleteDeviceTextures();
}

// Sizes are computed anew for the given format, which may differ from the texture's own and round
// to other block sizes. The caller owns the returned reference.
TexturePixelStorage* Texture2D::NewDeviceSizeStorage(TextureFormat format) const
{
    const bool mipMaps = HasMipMaps();
    const int32_t width = ComputeDeviceTextureSize(m_Width, mipMaps, format);
    const int32_t height = ComputeDeviceTextureSize(m_Height, mipMaps, format);
    const int32_t mipCount = mipMaps ? CalculateMipCount(width, height, 1) : 1;
    const int32_t imageBytes = CalculateMipLevelsByteSize(width, height, format, mipCount);
    return NewPixelStorage(GetPixelCategory(), width, height, format, imageBytes, GetImageCount(), mipCount, true,
                           true);
}

void Texture2D::ApplySettings()
{
    // Limits the stored sampler itself, not a copy, so filtering switched off here stays off for
    // later calls.
    m_Sampler.LimitForTextureFormat(GetTextureFormat());
    const int32_t colorSpace = GetDeviceColorSpace();
    m_Sampler.Apply(m_TextureId, GetDimension(), HasMipMaps(), colorSpace, GetSamplerExtra(), !m_SizeIsPowerOfTwo);
    if (m_HasAuxTexture)
    {
        int32_t aux = 0;
        GetAuxTextureId(aux);
        m_Sampler.Apply(aux, GetDimension(), HasMipMaps(), colorSpace, GetSamplerExtra(), !m_SizeIsPowerOfTwo);
    }
}

bool Texture2D::StoredSizesAreSound(int32_t width, int32_t height, TextureFormat format, int32_t imageBytes,
                                    int32_t imageCount, int32_t mipCount, uint32_t byteCount) const
{
    if (imageCount < 0 || imageBytes < 0 || mipCount < 1 || uint32_t(width) > uint32_t(kMaxTexture2DSize) ||
        uint32_t(height) > uint32_t(kMaxTexture2DSize))
        return false;
    // Two images of 1024 bytes need a byte count of exactly 2048. Zero is accepted too, for a
    // texture stored without inline pixels.
    if (byteCount != 0 && uint64_t(byteCount) != uint64_t(imageCount) * uint64_t(imageBytes))
        return false;
    // No images: the sizes describe nothing that is addressed.
    if (imageCount == 0)
        return true;
    if (!IsValidTextureFormat(format) || width == 0 || height == 0)
        return false;
    const int32_t mostLevels = CalculateMipCount(ComputeDeviceTextureSize(width, true, format),
                                                 ComputeDeviceTextureSize(height, true, format), 1);
    // Either chain may be the longer one, as the device size can be rounded away from the data
    // size, so the larger count is the limit.
    if (mipCount > std::max(mostLevels, CalculateMipCount(width, height, 1)))
        return false;
    const uint64_t tail = uint64_t(GetTextureStorageTail(format));
    if (uint64_t(imageBytes) * uint64_t(imageCount) + tail > uint64_t(INT32_MAX))
        return false;
    // The compressed-stream formats hold a stream, not a chain of levels.
    if (IsTextureFormat28Or29(format))
        return true;
    // Every level view of the last image must end inside the block, and an
    // image holds no more than its whole chain.
    const uint64_t addressed = CalculateMipLevelOffset64(width, height, format, mipCount);
    // For one 4 x 4 level of a 4-byte format without a tail, 64 bytes are addressed and the whole
    // chain holds 64 + 16 + 4 = 84, so image sizes from 64 to 84 pass.
    const uint64_t most = std::max(CalculateMipChainSize64(width, height, format), addressed);
    return addressed <= uint64_t(imageBytes) + tail && uint64_t(imageBytes) <= most;
}

bool Texture2D::AdoptStoredSizes(int32_t width, int32_t height, TextureFormat format, int32_t imageBytes,
                                 int32_t imageCount, int32_t mipCount, uint32_t byteCount, bool allocateAnyway)
{
    // Files come from packages that may be corrupt or hostile: sizes that do
    // not describe the block leave the texture without data rather than let
    // the read, views or uploads run past it.
    const bool sound = StoredSizesAreSound(width, height, format, imageBytes, imageCount, mipCount, byteCount);
    if (!sound)
    {
        LogAbout(*this, "The stored texture sizes do not match its pixel data; the texture is left without data",
                 kStoredSizesLine);
        // Zeroed sizes let the rest of the function run as usual and end in an empty texture. A
        // valid format is kept.
        width = height = imageBytes = imageCount = 0;
        mipCount = 1;
        if (!IsValidTextureFormat(format))
            format = kTexFormatA8R8G8B8;
    }
    m_Height = height;
    m_Format = format;
    m_Width = width;
    m_DeviceWidth = ComputeDeviceTextureSize(width, mipCount > 1, format);
    m_DeviceHeight = ComputeDeviceTextureSize(height, mipCount > 1, format);
    m_MipCount = mipCount;

    ReleasePixelStorage(m_PixelStorage);
    m_PixelStorage = nullptr;
    DeleteDeviceTextures();
    // Without stored bytes, a readable flag or the caller's request, the storage only describes
    // the sizes and holds no bytes. Transfer must therefore set m_Readable before it calls this.
    const bool allocate = sound && (byteCount != 0 || m_Readable || allocateAnyway);
    // The stored bytes overwrite the block; only what they leave gets the fill.
    m_PixelStorage =
        NewPixelStorage(GetPixelCategory(), width, height, format, imageBytes, imageCount, mipCount, false, allocate);
    if (m_PixelStorage && m_PixelStorage->HasBytes())
    {
        // With 2048 stored bytes and a block of 2064, only the last 16 are filled; with none
        // stored, the whole block is.
        const uint32_t filledFrom = std::min(byteCount, m_PixelStorage->bytes.size());
        std::memset(m_PixelStorage->GetBytes() + filledFrom, 0xCD, m_PixelStorage->bytes.size() - filledFrom);
    }
    m_TexelSize[0] = TexelSizeOf(m_DeviceWidth);
    m_TexelSize[1] = TexelSizeOf(m_DeviceHeight);
    m_SizeIsPowerOfTwo = IsPowerOfTwo(GetDataWidth()) && IsPowerOfTwo(GetDataHeight());
    // On false, Transfer passes a null target for the stored bytes, so they are skipped and not
    // written.
    return sound && m_PixelStorage && m_PixelStorage->bytes.size() >= byteCount;
}

void RegisterTexture2DClass()
{
    RegisterClass<Texture2D>({kTexture2DClassId, "Texture2D"});
}


// Both tests are needed: a read pass sets the mip count but not the creation flags, while a 1 x 1
// texture made with the flag has only one level.
bool WantsMipMaps(const Texture2D& texture)
{
    return (texture.GetCreationFlags() & kTexture2DMipMaps) != 0 || texture.HasMipMaps();
}

// The size is in bytes and is divided into whole elements, so a remainder stays as it is: 7 bytes
// of a 16-bit format swap 3 words and leave the last byte.
void SwapPixelBytes(TextureFormat format, void* data, uint32_t size)
{
    if (format == 2 || format == 7 || format == 13)
        SwapBytesByElementSize(data, 2, size / 2);
    else if (format == kTexFormatA32R32G32B32F)
        SwapBytesByElementSize(data, 4, size / 4);
}
