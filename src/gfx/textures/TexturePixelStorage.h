#pragma once

#include "core/memory/DynamicArray.h"
#include "images/Image.h"
#include "images/TextureFormat.h"

#include <atomic>
#include <cstdint>

// Processor-side pixels of textures.
constexpr MemoryCategory kTexturePixelCategory = MemoryCategory(19);
// Pixels of 2D textures made inside objects of that category.
constexpr MemoryCategory kTexturePixelCategory22 = MemoryCategory(22);

// The processor-side pixels of a texture: one byte block of imageCount images,
// each a full chain of mipCount levels, shared by reference count; a holder
// that writes makes its own copy first. The block holds imageBytes x
// imageCount bytes and a tail (one pixel, none for block formats).
class TexturePixelStorage
{
public:
    // Empty: no bytes, every size field 0.
    explicit TexturePixelStorage(MemoryCategory category);
    // With allocate the block is sized (0xCD in every byte when fill is set);
    // a block that cannot be had leaves the storage without bytes.
    TexturePixelStorage(MemoryCategory category, int32_t width, int32_t height, TextureFormat format,
                        int32_t imageBytes, int32_t imageCount, int32_t mipCount, bool fill, bool allocate);
    // A private copy: the bytes in the source's category, refCount 1.
    TexturePixelStorage(const TexturePixelStorage& source);
    TexturePixelStorage& operator=(const TexturePixelStorage&) = delete;
    virtual ~TexturePixelStorage();

    // One mip level of one image; false (and an empty view) without bytes, for
    // block formats and other formats no image holds, and for an image or level
    // outside the storage.
    bool GetLevelView(ImageRef& out, int32_t imageIndex, int32_t mip) const;
    ImageRef GetLevelViewOrEmpty(int32_t imageIndex, int32_t mip) const;

    // Bytes the block must hold for its size fields; 0 when they do not fit 32 bits.
    uint64_t GetRequiredByteCount() const;
    bool HasBytes() const { return bytes.size() != 0; }
    uint8_t* GetBytes() { return bytes.data(); }
    const uint8_t* GetBytes() const { return bytes.data(); }

    void AddReference() { refCount.fetch_add(1, std::memory_order_relaxed); }
    int32_t GetReferenceCount() const { return refCount.load(std::memory_order_acquire); }

    std::atomic<int32_t> refCount{1};
    DynamicArray<uint8_t> bytes;
    int32_t width = 0;
    int32_t height = 0;
    TextureFormat format = 0;
    int32_t imageBytes = 0;
    int32_t imageCount = 0;
    int32_t mipCount = 0;
    // The category the record itself lives in, for freeing it.
    MemoryCategory recordCategory = kTexturePixelCategory;
};

// A new storage record in the category (the bytes too), or null.
TexturePixelStorage* NewPixelStorage(MemoryCategory category);
TexturePixelStorage* NewPixelStorage(MemoryCategory category, int32_t width, int32_t height, TextureFormat format,
                                     int32_t imageBytes, int32_t imageCount, int32_t mipCount, bool fill,
                                     bool allocate);
// A copy of the source in a record of the category.
TexturePixelStorage* CopyPixelStorage(MemoryCategory category, const TexturePixelStorage& source);
// Drops one reference; the last one destroys and frees the record. Null is ignored.
void ReleasePixelStorage(TexturePixelStorage* storage);

// The same level view over a plain record of images, unchecked: callers keep
// the image and level inside the record.
struct ImageSet
{
    uint8_t* data;
    int32_t imageBytes;
    int32_t width;
    int32_t height;
    int32_t reserved;
    TextureFormat format;

    void GetLevelView(ImageRef& out, int32_t imageIndex, int32_t mip) const;
};

// For textures of the compressed-stream formats: the temporary storage gets
// the source's images as ordinary block data (format 10, 11 or 12) in the
// temporary category. False, with the temporary left empty, when the source
// has no bytes, is of another format or does not decode.
bool TranscodeStorage(TexturePixelStorage& temporary, const TexturePixelStorage& source);
// Frees the bytes TranscodeStorage gave the temporary storage.
void ReleaseTempStorage(TexturePixelStorage& temporary);

// The storage block decoders read: the storage itself, or for the
// compressed-stream formats the temporary filled by TranscodeStorage; null
// when that fails.
const TexturePixelStorage* GetDecodableStorage(const TexturePixelStorage& storage, TexturePixelStorage& transcoded);
// Copies one level of `format` (width x height, available bytes from level on)
// into the view with the copy mode of ImageRef::CopyPixelsFrom; block formats
// are decoded first. False when the bytes do not hold the level.
bool CopyLevelPixels(const ImageRef& destination, const uint8_t* level, uint64_t available, int32_t width,
                     int32_t height, TextureFormat format, int32_t copyMode);
// Copies one image of a storage into the view: mode 0 from the top level as
// it is, mode 2 scaled from the smallest level that still covers the view.
// Block formats are decoded first (the compressed-stream ones transcoded).
// False when the storage has no such image or nothing could be decoded.
bool ReadStorageImage(const TexturePixelStorage& storage, const ImageRef& destination, int32_t mode, bool flag,
                      int32_t imageIndex);
