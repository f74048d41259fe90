// PNG and JPEG file bytes turned into 2D textures, and the upload and wake of
// textures made in code.
#include "gfx/textures/Texture2D.h"

#include "core/memory/DynamicArray.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/ImageCodecs.h"
#include "images/ImagePixels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

constexpr MemoryCategory kLoadedTextureCategory = MemoryCategory(50);
constexpr int32_t kMadeInCodeWakeMode = 2;
constexpr int32_t kPlaceholderSize = 8;
// Decoded RGBA images stay below this many pixels before compression.
constexpr int64_t kMaxCompressPixels = int64_t(1) << 28;

// What a texture shows when its file could not be read: magenta and dark grey
// 2 x 2 checks, loud enough to be noticed in a scene.
constexpr std::array<uint8_t, kPlaceholderSize * kPlaceholderSize * 3> MakePlaceholderPixels()
{
    std::array<uint8_t, kPlaceholderSize * kPlaceholderSize * 3> pixels{};
    for (int y = 0; y < kPlaceholderSize; ++y)
        for (int x = 0; x < kPlaceholderSize; ++x)
        {
            const bool bright = ((x / 2) + (y / 2)) % 2 == 0;
            uint8_t* p = pixels.data() + (y * kPlaceholderSize + x) * 3;
            p[0] = bright ? 255 : 48;
            p[1] = bright ? 0 : 48;
            p[2] = bright ? 255 : 48;
        }
    return pixels;
}
constexpr std::array<uint8_t, kPlaceholderSize * kPlaceholderSize * 3> kPlaceholderPixels = MakePlaceholderPixels();

bool IsDXTFormat(TextureFormat format)
{
    return format >= kTexFormatBC1 && format <= kTexFormatBC3;
}

// The RGBA bytes a decoded image of this size needs before compression (a
// full chain with mip maps); 0 when the size is refused.
uint64_t CompressBufferSize(int32_t width, int32_t height, bool mipMaps)
{
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() - 3 ||
        int64_t(width) * height >= kMaxCompressPixels)
        return 0;
    // Both sizes stop at the largest value instead of wrapping, which the
    // caller refuses.
    return mipMaps ? CalculateMipChainSize64(width, height, kTexFormatR8G8B8A8)
                   : CalculateImageByteSize64(width, height, kTexFormatR8G8B8A8);
}

// Makes the texture ready for a decoded image of the size: its own storage of
// the format (kept when it already matches), and the image the decoder writes,
// which is level 0 itself or, when compressing, an RGBA view over `buffer`.
bool PrepareTextureForImage(Texture2D& texture, TextureFormat format, int32_t width, int32_t height,
                            int32_t compress, ImageRef& image, DynamicArray<uint8_t>& buffer)
{
    const bool mipMaps = WantsMipMaps(texture);
    const TexturePixelStorage* storage = texture.GetPixelStorage();
    const bool matches = storage && storage->HasBytes() && storage->width == width && storage->height == height &&
                         storage->format == format;
    if (!matches &&
        !texture.Reinitialize(width, height, format,
                              mipMaps ? kTexture2DMipMaps | kTexture2DLeaveUnfilled : kTexture2DLeaveUnfilled, 1, -1,
                              nullptr))
        return false;
    if (compress)
    {
        const uint64_t size = CompressBufferSize(width, height, mipMaps);
        if (size == 0 || size > std::numeric_limits<uint32_t>::max() || !buffer.ResizeUninitialized(uint32_t(size)))
            return false;
        image = ImageRef(width, height, width * 4, kTexFormatR8G8B8A8, buffer.data());
        return true;
    }
    return texture.GetWritableImage(image, 0, 0);
}

// One decoder path: header, prepared texture, pixels bottom up.
bool DecodeIntoTexture(ImageDecoder& decoder, Texture2D& texture, const uint8_t* data, size_t size,
                       TextureFormat target, int32_t compress, DynamicArray<uint8_t>& buffer)
{
    decoder.SetSource(data, size);
    if (decoder.IsFailed())
        return false;
    ImageRef image;
    if (PrepareTextureForImage(texture, compress ? kTexFormatBC3 : target, decoder.GetWidth(), decoder.GetHeight(),
                               compress, image, buffer) &&
        image.HasData() && decoder.Decode(image.GetImageData(), image.GetRowBytes(), true, image.GetFormat()))
        return true;
    buffer.Free();
    return false;
}

// Decoded RGBA (with its chain built here when the texture has mip maps)
// compressed level by level into the texture's blocks.
void CompressDecodedImage(Texture2D& texture, DynamicArray<uint8_t>& buffer, bool highQuality)
{
    TexturePixelStorage* storage = texture.GetPixelStorage();
    const int32_t width = texture.GetWidth(), height = texture.GetHeight();
    if (!storage || !storage->HasBytes() || buffer.size() < CalculateImageByteSize64(width, height, kTexFormatR8G8B8A8))
        return;
    int32_t levels = 1;
    if (texture.HasMipMaps() &&
        buffer.size() >= CalculateMipChainSize64(width, height, kTexFormatR8G8B8A8))
    {
        GenerateMipMaps(buffer.data(), width, height, 1, kTexFormatR8G8B8A8);
        levels = std::min(storage->mipCount, CalculateMipCount(width, height, 1));
    }
    CompressRGBAMipChainToDXT(buffer.data(), width, height, levels, storage->GetBytes(), storage->format,
                              highQuality);
}

// The compressed upload for block formats (their levels are final), else the
// plain one with its mip rebuild.
void UploadLoadedTexture(Texture2D& texture)
{
    if (IsDXTFormat(texture.GetTextureFormat()))
        texture.UploadWithoutMipRebuild();
    else
        texture.Apply(true, false);
}

} // namespace

bool Texture2D::LoadImage(const uint8_t* data, size_t size, int32_t compress, bool makeNonReadable, bool* decoded)
{
    if (!GetGraphicsCaps().textureFormatSupported[kTexFormatBC3])
        compress = 0;
    UnsharePixelData();
    DynamicArray<uint8_t> buffer(kTexturePixelCategory);
    bool loaded = false;
    if (data && size != 0)
    {
        if (data[0] == 0xFF)
        {
            JpegDecoder decoder;
            loaded = DecodeIntoTexture(decoder, *this, data, size, kTexFormatR8G8B8, compress, buffer);
        }
        else if (data[0] == 0x89)
        {
            PngDecoder decoder;
            loaded = DecodeIntoTexture(decoder, *this, data, size, kTexFormatA8R8G8B8, compress, buffer);
        }
    }
    if (decoded)
        *decoded = loaded;
    if (!loaded)
    {
        buffer.Free();
        if (!Reinitialize(kPlaceholderSize, kPlaceholderSize, kTexFormatR8G8B8, 0, 1, -1, nullptr) ||
            !m_PixelStorage || !m_PixelStorage->HasBytes())
            return false;
        std::memcpy(m_PixelStorage->GetBytes(), kPlaceholderPixels.data(), kPlaceholderPixels.size());
    }
    if (loaded && IsDXTFormat(GetTextureFormat()))
        CompressDecodedImage(*this, buffer, compress == 2);
    buffer.Free();
    if (makeNonReadable)
    {
        m_Readable = false;
        m_DataReleased = true;
    }
    return true;
}

bool LoadImageAndApply(Texture2D& texture, const uint8_t* data, size_t size, int32_t compress, bool makeNonReadable)
{
    if (!texture.LoadImage(data, size, compress, makeNonReadable))
        return false;
    UploadLoadedTexture(texture);
    return true;
}

Texture2D* CreateTextureFromImageData(const uint8_t* data, size_t size, bool makeNonReadable)
{
    auto* texture = static_cast<Texture2D*>(ProduceObject<Texture2D>(kLoadedTextureCategory, 0));
    if (!texture)
        return nullptr;
    texture->UpdateClassIndex();
    texture->Reset();
    const int32_t compress = IsDXTFormat(texture->GetTextureFormat()) ? 2 : 0;
    if (!texture->LoadImage(data, size, compress, makeNonReadable))
    {
        DestroySceneObject(texture);
        return nullptr;
    }
    return texture;
}

Texture2D* CreateTextureFromDecodedImage(const uint8_t* data, size_t size, bool makeNonReadable)
{
    auto* texture = static_cast<Texture2D*>(ProduceObject<Texture2D>(kLoadedTextureCategory, 0));
    if (!texture)
        return nullptr;
    texture->UpdateClassIndex();
    texture->Reset();
    const int32_t compress = IsDXTFormat(texture->GetTextureFormat()) ? 2 : 0;
    bool decoded = false;
    if (!texture->LoadImage(data, size, compress, makeNonReadable, &decoded) || !decoded)
    {
        DestroySceneObject(texture);
        return nullptr;
    }
    return texture;
}

void ApplyNewTexture(Texture2D& texture)
{
    RegisterNewObject(&texture);
    UploadLoadedTexture(texture);
    texture.WakeAfterLoad(kMadeInCodeWakeMode);
}
