#include "gfx/textures/TexturePixelStorage.h"

#include "core/memory/NewTagged.h"
#include "images/BlockDecoder.h"
#include "images/CompressedTextureStream.h"

#include <algorithm>
#include <cstring>

TexturePixelStorage::TexturePixelStorage(MemoryCategory category) : bytes(category) {}

TexturePixelStorage::TexturePixelStorage(MemoryCategory category, int32_t width_, int32_t height_,
                                         TextureFormat format_, int32_t imageBytes_, int32_t imageCount_,
                                         int32_t mipCount_, bool fill, bool allocate)
    : bytes(category), width(width_), height(height_), format(format_), imageBytes(imageBytes_),
      imageCount(imageCount_), mipCount(mipCount_)
{
    if (!allocate)
        return;
    const uint64_t total = GetRequiredByteCount();
    if (total == 0 || total > INT32_MAX || !bytes.ResizeUninitialized(uint32_t(total)))
        return;
    if (fill)
        std::memset(bytes.data(), 0xCD, bytes.size());
}

TexturePixelStorage::TexturePixelStorage(const TexturePixelStorage& source)
    : bytes(source.bytes), width(source.width), height(source.height), format(source.format),
      imageBytes(source.imageBytes), imageCount(source.imageCount), mipCount(source.mipCount)
{
}

TexturePixelStorage::~TexturePixelStorage() = default;

uint64_t TexturePixelStorage::GetRequiredByteCount() const
{
    if (imageBytes < 0 || imageCount < 0)
        return 0;
    const uint64_t total = uint64_t(imageBytes) * uint64_t(imageCount) + uint64_t(GetTextureStorageTail(format));
    return total > UINT32_MAX ? 0 : total;
}

bool TexturePixelStorage::GetLevelView(ImageRef& out, int32_t imageIndex, int32_t mip) const
{
    out = ImageRef();
    if (!HasBytes() || IsCompressedTextureFormat(format))
        return false;
    // Scripts reach these views through the pixel operations: a request outside
    // the images or levels the storage holds gets nothing rather than memory
    // past the block.
    if (imageIndex < 0 || imageIndex >= imageCount || mip < 0 || mip >= mipCount)
        return false;
    const int32_t levelWidth = std::max(1, width >> mip);
    const int32_t levelHeight = std::max(1, height >> mip);
    const uint64_t start = uint64_t(imageBytes) * uint64_t(imageIndex) +
                           CalculateMipLevelOffset64(width, height, format, mip);
    if (start + CalculateImageByteSize64(levelWidth, levelHeight, format) > bytes.size())
        return false;
    out = ImageRef(levelWidth, levelHeight, GetTextureRowBytes(levelWidth, format), format,
                   const_cast<uint8_t*>(bytes.data()) + start);
    // Views keep pixels only of the processor-side image formats.
    return out.HasData();
}

ImageRef TexturePixelStorage::GetLevelViewOrEmpty(int32_t imageIndex, int32_t mip) const
{
    ImageRef view;
    GetLevelView(view, imageIndex, mip);
    return view;
}

TexturePixelStorage* NewPixelStorage(MemoryCategory category)
{
    TexturePixelStorage* storage = NewTagged<TexturePixelStorage>(category, category);
    if (storage)
        storage->recordCategory = category;
    return storage;
}

TexturePixelStorage* NewPixelStorage(MemoryCategory category, int32_t width, int32_t height, TextureFormat format,
                                     int32_t imageBytes, int32_t imageCount, int32_t mipCount, bool fill,
                                     bool allocate)
{
    TexturePixelStorage* storage = NewTagged<TexturePixelStorage>(category, category, width, height, format,
                                                                  imageBytes, imageCount, mipCount, fill, allocate);
    if (storage)
        storage->recordCategory = category;
    return storage;
}

TexturePixelStorage* CopyPixelStorage(MemoryCategory category, const TexturePixelStorage& source)
{
    TexturePixelStorage* storage = NewTagged<TexturePixelStorage>(category, source);
    if (storage)
        storage->recordCategory = category;
    return storage;
}

void ReleasePixelStorage(TexturePixelStorage* storage)
{
    if (!storage)
        return;
    if (storage->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(storage, storage->recordCategory);
}

void ImageSet::GetLevelView(ImageRef& out, int32_t imageIndex, int32_t mip) const
{
    const int32_t levelWidth = std::max(1, width >> mip);
    const int32_t levelHeight = std::max(1, height >> mip);
    out = ImageRef(levelWidth, levelHeight, GetTextureRowBytes(levelWidth, format), format,
                   data + intptr_t(imageBytes) * imageIndex + CalculateMipLevelOffset64(width, height, format, mip));
}

bool TranscodeStorage(TexturePixelStorage& temporary, const TexturePixelStorage& source)
{
    ReleaseTempStorage(temporary);
    if (!source.HasBytes() || !IsTextureFormat28Or29(source.format))
        return false;
    uint32_t size = uint32_t(uint64_t(source.imageBytes) * uint64_t(std::max(source.imageCount, 0)));
    TextureFormat format = source.format;
    void* decoded = TranscodeSupercompressed(source.GetBytes(), size, format, source.mipCount, source.width,
                                             source.height, source.imageCount, MemoryCategory::Temporary);
    if (!decoded)
        return false;
    temporary.bytes.SetLabel(MemoryCategory::Temporary);
    const bool ok = temporary.bytes.ResizeUninitialized(size);
    if (ok)
        std::memcpy(temporary.bytes.data(), decoded, size);
    FreeTagged(decoded, MemoryCategory::Temporary);
    if (!ok)
        return false;
    temporary.width = source.width;
    temporary.height = source.height;
    temporary.format = format;
    temporary.imageCount = source.imageCount;
    temporary.mipCount = source.mipCount;
    temporary.imageBytes = source.imageCount > 0 ? int32_t(size / uint32_t(source.imageCount)) : 0;
    return true;
}

void ReleaseTempStorage(TexturePixelStorage& temporary)
{
    temporary.bytes.Free();
}

const TexturePixelStorage* GetDecodableStorage(const TexturePixelStorage& storage, TexturePixelStorage& transcoded)
{
    if (!IsTextureFormat28Or29(storage.format))
        return &storage;
    return TranscodeStorage(transcoded, storage) ? &transcoded : nullptr;
}

bool CopyLevelPixels(const ImageRef& destination, const uint8_t* level, uint64_t available, int32_t width,
                     int32_t height, TextureFormat format, int32_t copyMode)
{
    if (!level || width <= 0 || height <= 0)
        return false;
    if (available < CalculateImageByteSize64(width, height, format))
        return false;
    if (!IsCompressedTextureFormat(format))
    {
        const ImageRef view(width, height, GetTextureRowBytes(width, format), format, const_cast<uint8_t*>(level));
        if (!view.HasData())
            return false;
        destination.CopyPixelsFrom(view, copyMode);
        return true;
    }
    const int32_t paddedWidth = (width + 3) & ~3;
    const int32_t paddedHeight = (height + 3) & ~3;
    Image decoded(paddedWidth, paddedHeight, kTexFormatR8G8B8A8);
    if (!decoded.HasData() ||
        !DecodeCompressedImage(format, kTexFormatR8G8B8A8, width, height, level,
                               size_t(CalculateImageByteSize64(width, height, format)), paddedWidth,
                               decoded.GetImageData(), size_t(paddedWidth) * size_t(paddedHeight) * 4))
        return false;
    destination.CopyPixelsFrom(decoded.GetSubImage(0, 0, width, height), copyMode);
    return true;
}

bool ReadStorageImage(const TexturePixelStorage& storage, const ImageRef& destination, int32_t mode, bool,
                      int32_t imageIndex)
{
    if (!destination.HasData() || imageIndex < 0 || imageIndex >= storage.imageCount)
        return false;
    TexturePixelStorage transcoded(MemoryCategory::Temporary);
    const TexturePixelStorage* source = GetDecodableStorage(storage, transcoded);
    if (!source)
        return false;
    int32_t level = 0;
    if (mode == 2)
    {
        while (level + 1 < source->mipCount && std::max(1, source->width >> (level + 1)) >= destination.GetWidth() &&
               std::max(1, source->height >> (level + 1)) >= destination.GetHeight())
            ++level;
    }
    const int32_t copyMode = mode == 2 ? 3 : 0;
    const int32_t width = std::max(1, source->width >> level);
    const int32_t height = std::max(1, source->height >> level);
    const uint64_t start = uint64_t(source->imageBytes) * uint64_t(imageIndex) +
                           CalculateMipLevelOffset64(source->width, source->height, source->format, level);
    const bool done = start < source->bytes.size() &&
                      CopyLevelPixels(destination, source->GetBytes() + start, source->bytes.size() - start, width,
                                      height, source->format, copyMode);
    ReleaseTempStorage(transcoded);
    return done;
}
