#include "gfx/textures/TextureCopy.h"

#include "core/containers/String.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/Image.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/VolumeTexture.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kModeError = 1;
constexpr uint32_t kModeWarning = 512;

void LogCopy(const Texture* context, const char* text, int line, uint32_t mode = kModeError)
{
    LogMessage(text, 0, __FILE__, line, mode, context);
}

bool Fail(const Texture* context, const String& text, int line)
{
    LogCopy(context, text.c_str(), line);
    return false;
}

// The processor-side pixels of a texture: the elements one after another,
// each a full mip chain of the given size and format. A volume has one
// element whose levels halve the depth too.
struct TextureCpuData
{
    uint8_t* bytes = nullptr;
    size_t byteCount = 0;
    int32_t elementStride = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 1;
    TextureFormat format = kTexFormatNone;
    bool volume = false;
};

// Which family of texture classes keeps its pixels the same way; only
// textures of one family copy their processor-side bytes into each other.
enum class CpuFamily
{
    None,
    Texture2D,
    TextureArray,
    Volume,
};

CpuFamily GetCpuFamily(Texture* texture)
{
    if (AsTexture2D(texture))
        return CpuFamily::Texture2D;
    if (texture && texture->IsDerivedFrom(TextureArray::GetClassTypeInfo()))
        return CpuFamily::TextureArray;
    if (texture && texture->IsDerivedFrom(VolumeTexture::GetClassTypeInfo()))
        return CpuFamily::Volume;
    return CpuFamily::None;
}

// False when the texture keeps no pixels of its own. A 2D texture stops
// sharing its storage first, so the copy writes only its own pixels.
bool GetTextureCpuData(Texture* texture, TextureCpuData& out)
{
    switch (GetCpuFamily(texture))
    {
    case CpuFamily::Texture2D: {
        Texture2D* texture2D = AsTexture2D(texture);
        if (!texture2D->GetPixelStorage() || !texture2D->UnsharePixelData())
            return false;
        TexturePixelStorage* storage = texture2D->GetPixelStorage();
        if (!storage || !storage->HasBytes())
            return false;
        out.bytes = storage->GetBytes();
        out.byteCount = storage->bytes.size();
        out.elementStride = storage->imageBytes;
        out.width = storage->width;
        out.height = storage->height;
        out.format = storage->format;
        return true;
    }
    case CpuFamily::TextureArray: {
        auto* array = static_cast<TextureArray*>(texture);
        out.bytes = array->GetPixelData();
        out.byteCount = array->GetDataSize();
        out.elementStride = array->GetSliceSize();
        out.width = array->GetDataWidth();
        out.height = array->GetDataHeight();
        out.format = array->GetTextureFormat();
        return out.bytes != nullptr;
    }
    case CpuFamily::Volume: {
        auto* volume = static_cast<VolumeTexture*>(texture);
        out.bytes = volume->GetPixelData();
        out.byteCount = volume->GetDataSize();
        out.width = volume->GetDataWidth();
        out.height = volume->GetDataHeight();
        out.depth = volume->GetDepth();
        out.format = volume->GetTextureFormat();
        out.volume = true;
        return out.bytes != nullptr;
    }
    case CpuFamily::None: break;
    }
    return false;
}

// Both sides' pixels when both keep them in one family, else false.
bool GetBothCpuData(Texture* source, Texture* destination, TextureCpuData& from, TextureCpuData& to)
{
    const CpuFamily family = GetCpuFamily(source);
    if (family == CpuFamily::None || family != GetCpuFamily(destination))
        return false;
    return GetTextureCpuData(source, from) && GetTextureCpuData(destination, to);
}

int32_t MipSize(int32_t size, int32_t mip)
{
    return std::max(1, size >> mip);
}

// The bytes of one level of one element (all its depth slices for a volume).
uint64_t LevelByteSize(const TextureCpuData& data, int32_t mip)
{
    if (data.volume)
        return CalculateVolumeLevelOffset(data.format, mip + 1, data.width, data.height, data.depth) -
               CalculateVolumeLevelOffset(data.format, mip, data.width, data.height, data.depth);
    return uint64_t(CalculateMipLevelByteSize64(data.width, data.height, data.format, mip));
}

int32_t LevelDepth(const TextureCpuData& data, int32_t mip)
{
    return data.volume ? MipSize(data.depth, mip) : 1;
}

// The byte offset of a level of an element inside the pixels, or -1 when the
// level of that size does not lie wholly inside them.
int64_t LevelOffset(const TextureCpuData& data, int32_t element, int32_t mip, uint64_t levelBytes)
{
    const uint64_t within = data.volume
                                ? CalculateVolumeLevelOffset(data.format, mip, data.width, data.height, data.depth)
                                : uint64_t(CalculateMipLevelsByteSize64(data.width, data.height, data.format, mip));
    const int64_t offset = int64_t(element) * data.elementStride + int64_t(within);
    if (offset < 0 || uint64_t(offset) + levelBytes > data.byteCount)
        return -1;
    return offset;
}

bool CopyTextureCpuData(Texture* source, Texture* destination)
{
    TextureCpuData from, to;
    if (!GetBothCpuData(source, destination, from, to))
        return true;
    if (from.byteCount != to.byteCount)
        return Fail(destination,
                    FormatString("Texture copy: the source holds %llu bytes of pixels and the destination %llu.",
                                 static_cast<unsigned long long>(from.byteCount),
                                 static_cast<unsigned long long>(to.byteCount)),
                    123);
    std::memcpy(to.bytes, from.bytes, from.byteCount);
    return true;
}

bool CheckTextureCopyArguments(Texture* source, int32_t sourceElement, int32_t sourceMip, Texture* destination,
                               int32_t destinationElement, int32_t destinationMip)
{
    if (!source)
        return Fail(nullptr, "Texture copy: the source texture is null.", 15);
    if (!destination)
        return Fail(source, "Texture copy: the destination texture is null.", 20);
    if (sourceMip < 0 || sourceMip >= source->GetMipLevelCount())
        return Fail(source,
                    FormatString("Texture copy: source mip %d is outside 0 to %d.", sourceMip,
                                 source->GetMipLevelCount() - 1),
                    36);
    if (destinationMip < 0 || destinationMip >= destination->GetMipLevelCount())
        return Fail(destination,
                    FormatString("Texture copy: destination mip %d is outside 0 to %d.", destinationMip,
                                 destination->GetMipLevelCount() - 1),
                    42);
    if (sourceElement < 0 || sourceElement >= source->GetImageCount())
        return Fail(source,
                    FormatString("Texture copy: source element %d is outside 0 to %d.", sourceElement,
                                 source->GetImageCount() - 1),
                    50);
    if (destinationElement < 0 || destinationElement >= destination->GetImageCount())
        return Fail(destination,
                    FormatString("Texture copy: destination element %d is outside 0 to %d.", destinationElement,
                                 destination->GetImageCount() - 1),
                    56);
    if (source->GetTextureId() == destination->GetTextureId() && sourceElement == destinationElement &&
        sourceMip == destinationMip)
        return Fail(source, "Texture copy: an element cannot be copied onto itself at the same mip level.", 65);
    return true;
}

} // namespace

Texture2D* AsTexture2D(SceneObject* object)
{
    return object && object->IsDerivedFrom(Texture2D::GetClassTypeInfo()) ? static_cast<Texture2D*>(object)
                                                                           : nullptr;
}

bool CopyTexture(Texture* source, Texture* destination)
{
    if (!source)
        return Fail(nullptr, "Texture copy: the source texture is null.", 15);
    if (!destination)
        return Fail(source, "Texture copy: the destination texture is null.", 20);
    if (source->GetDimension() != destination->GetDimension())
        return Fail(destination,
                    FormatString("Texture copy: the source has dimension %d and the destination %d.",
                                 source->GetDimension(), destination->GetDimension()),
                    239);
    if (source->GetDataWidth() != destination->GetDataWidth() ||
        source->GetDataHeight() != destination->GetDataHeight() ||
        source->GetImageCount() != destination->GetImageCount())
        return Fail(destination,
                    FormatString("Texture copy: the source is %d x %d with %d elements and the destination %d x %d "
                                 "with %d elements.",
                                 source->GetDataWidth(), source->GetDataHeight(), source->GetImageCount(),
                                 destination->GetDataWidth(), destination->GetDataHeight(),
                                 destination->GetImageCount()),
                    246);
    if (source->GetMipLevelCount() != destination->GetMipLevelCount())
        return Fail(destination,
                    FormatString("Texture copy: the source has %d mip levels and the destination %d.",
                                 source->GetMipLevelCount(), destination->GetMipLevelCount()),
                    252);
    if (source->GetTextureId() == destination->GetTextureId())
        return Fail(source, "Texture copy: a texture cannot be copied onto itself.", 261);
    if (!CopyTextureCpuData(source, destination))
        return false;
    if (GraphicsDevice* device = GetActiveGraphicsDevice())
        device->CopyTexture(source->GetTextureId(), destination->GetTextureId());
    return true;
}

bool CopyTextureElement(Texture* source, int32_t sourceElement, int32_t sourceMip, Texture* destination,
                        int32_t destinationElement, int32_t destinationMip)
{
    if (!CheckTextureCopyArguments(source, sourceElement, sourceMip, destination, destinationElement,
                                   destinationMip))
        return false;
    const int32_t sourceWidth = MipSize(source->GetDataWidth(), sourceMip);
    const int32_t sourceHeight = MipSize(source->GetDataHeight(), sourceMip);
    const int32_t destinationWidth = MipSize(destination->GetDataWidth(), destinationMip);
    const int32_t destinationHeight = MipSize(destination->GetDataHeight(), destinationMip);
    if (sourceWidth != destinationWidth || sourceHeight != destinationHeight)
        return Fail(destination,
                    FormatString("Texture copy: source mip %d is %d x %d and destination mip %d is %d x %d.",
                                 sourceMip, sourceWidth, sourceHeight, destinationMip, destinationWidth,
                                 destinationHeight),
                    290);

    TextureCpuData from, to;
    if (GetBothCpuData(source, destination, from, to))
    {
        const uint64_t fromBytes = LevelByteSize(from, sourceMip);
        const uint64_t toBytes = LevelByteSize(to, destinationMip);
        if (fromBytes != toBytes)
            return Fail(destination,
                        FormatString("Texture copy: the source level holds %llu bytes and the destination level %llu.",
                                     static_cast<unsigned long long>(fromBytes),
                                     static_cast<unsigned long long>(toBytes)),
                        179);
        const int64_t fromOffset = LevelOffset(from, sourceElement, sourceMip, fromBytes);
        const int64_t toOffset = LevelOffset(to, destinationElement, destinationMip, toBytes);
        if (fromOffset < 0 || toOffset < 0)
            return Fail(destination, "Texture copy: a level lies outside its texture's pixels.", 179);
        // memmove: both sides may be one texture (another mip of the same element).
        std::memmove(to.bytes + toOffset, from.bytes + fromOffset, size_t(fromBytes));
    }

    if (GraphicsDevice* device = GetActiveGraphicsDevice())
        device->CopyTextureElement({source->GetTextureId(), sourceElement, sourceMip, source->GetMipLevelCount(),
                                    destination->GetTextureId(), destinationElement, destinationMip,
                                    destination->GetMipLevelCount()});
    return true;
}

bool CopyTextureRegion(Texture* source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX, int32_t sourceY,
                       int32_t width, int32_t height, Texture* destination, int32_t destinationElement,
                       int32_t destinationMip, int32_t destinationX, int32_t destinationY)
{
    if (!CheckTextureCopyArguments(source, sourceElement, sourceMip, destination, destinationElement,
                                   destinationMip))
        return false;
    if (sourceX < 0 || sourceY < 0 || width < 0 || height < 0 || destinationX < 0 || destinationY < 0)
        return Fail(source,
                    FormatString("Texture copy: negative region (source %d, %d, size %d x %d, destination %d, %d).",
                                 sourceX, sourceY, width, height, destinationX, destinationY),
                    323);
    // In 64 bits: x + width must not wrap past the test.
    const auto inside = [](int32_t x, int32_t y, int32_t w, int32_t h, int32_t levelWidth, int32_t levelHeight) {
        return int64_t(x) + w <= levelWidth && int64_t(y) + h <= levelHeight;
    };
    if (!inside(sourceX, sourceY, width, height, MipSize(source->GetDataWidth(), sourceMip),
                MipSize(source->GetDataHeight(), sourceMip)))
        return Fail(source,
                    FormatString("Texture copy: the region %d, %d, %d x %d lies outside source mip %d.", sourceX,
                                 sourceY, width, height, sourceMip),
                    333);
    if (!inside(destinationX, destinationY, width, height, MipSize(destination->GetDataWidth(), destinationMip),
                MipSize(destination->GetDataHeight(), destinationMip)))
        return Fail(destination,
                    FormatString("Texture copy: the region %d, %d, %d x %d lies outside destination mip %d.",
                                 destinationX, destinationY, width, height, destinationMip),
                    343);

    if (IsCompressedTextureFormat(source->GetTextureFormat()))
        LogCopy(source, "Texture copy: regions of compressed textures are copied on the device only.", 204,
                kModeWarning);
    else if (IsCompressedTextureFormat(destination->GetTextureFormat()))
        LogCopy(destination, "Texture copy: regions of compressed textures are copied on the device only.", 209,
                kModeWarning);
    else
    {
        TextureCpuData from, to;
        if (GetBothCpuData(source, destination, from, to))
        {
            // One depth slice of a level (a volume's level has several).
            const auto levelView = [](const TextureCpuData& data, int32_t element, int32_t mip, int32_t slice) {
                const int32_t levelWidth = MipSize(data.width, mip);
                const int32_t levelHeight = MipSize(data.height, mip);
                const int32_t rowBytes = GetTextureRowBytes(levelWidth, data.format);
                const int64_t offset = LevelOffset(data, element, mip, LevelByteSize(data, mip));
                if (offset < 0 || rowBytes <= 0)
                    return ImageRef();
                return ImageRef(levelWidth, levelHeight, rowBytes, data.format,
                                data.bytes + offset + int64_t(slice) * rowBytes * levelHeight);
            };
            // The rectangle in every depth slice both levels have.
            const int32_t slices = std::min(LevelDepth(from, sourceMip), LevelDepth(to, destinationMip));
            for (int32_t slice = 0; slice < slices; ++slice)
            {
                const ImageRef fromRegion =
                    levelView(from, sourceElement, sourceMip, slice).GetSubImage(sourceX, sourceY, width, height);
                const ImageRef toRegion = levelView(to, destinationElement, destinationMip, slice)
                                              .GetSubImage(destinationX, destinationY, width, height);
                if (fromRegion.HasData() && toRegion.HasData())
                    toRegion.CopyPixelsFrom(fromRegion, 0);
            }
        }
    }

    if (GraphicsDevice* device = GetActiveGraphicsDevice())
        device->CopyTextureRegion({source->GetTextureId(), sourceElement, sourceMip, source->GetMipLevelCount(),
                                   sourceX, sourceY, width, height, destination->GetTextureId(), destinationElement,
                                   destinationMip, destination->GetMipLevelCount(), destinationX, destinationY});
    return true;
}
