#pragma once

#include "gfx/textures/Texture.h"
#include "gfx/textures/TexturePixelStorage.h"
#include "resources/upload/TextureUploadQueue.h"
#include "object/serialize/TransferEntries.h"

#include <cstddef>
#include <cstdint>

// What a 2D texture is made with.
enum Texture2DCreationFlags : uint32_t
{
    kTexture2DMipMaps = 1,
    // New storage keeps whatever its bytes hold instead of the 0xCD fill.
    kTexture2DLeaveUnfilled = 4,
    // Re-initialising leaves the device textures as they are.
    kTexture2DKeepDeviceTextures = 8,
    // An outside native texture without processor-side pixels.
    kTexture2DExternal = 0x10,
};

// Reading passes with this flag give a non-readable texture whose stored byte
// count is 0 a storage with bytes all the same.
constexpr uint32_t kTransferReadEmptyTexturePixels = 0x1000000;
constexpr int32_t kTexture2DVersion = 2;
constexpr int32_t kMaxTexture2DSize = 16384;

// A texture whose pixels the system holds on the processor side, in a
// reference-counted storage that copies of it share until one of them writes.
// The device texture may be larger than the data (rounded for the device).
class Texture2D : public Texture
{
    GANNET_CLASS(Texture2D, Texture)
    GANNET_TRANSFER_ENTRIES()
public:
    Texture2D(MemoryCategory category, int32_t creationMode);
    ~Texture2D() override;

    // Checked creation: sizes up to 16384, a valid format the device supports
    // and sizes that fit 31 bits; the texture is unchanged when it refuses.
    bool Reinitialize(int32_t width, int32_t height, TextureFormat format, uint32_t flags, int32_t imageCount,
                      int32_t mipCount, void* native) override;
    // Unchecked; answers whether both data sides are powers of two.
    bool InitStorage(int32_t width, int32_t height, TextureFormat format, int32_t imageBytes, uint32_t flags,
                     int32_t imageCount, int32_t mipCount);
    // The copy-on-write step every writer runs first: a storage shared with
    // others is replaced by a private copy. False when no copy could be had.
    bool UnsharePixelData();
    bool GetWritableImage(ImageRef& out, int32_t imageIndex, int32_t mip);
    // Writable access to level 0 of the first image, made private first;
    // false without pixel storage.
    bool WritePixels(ImageRef& out) { return GetWritableImage(out, 0, 0); }
    // Whether processor-side pixels exist and may be read back.
    bool HasReadablePixels() const { return m_PixelStorage && m_Readable; }
    // Logs (once per text) why the pixels cannot be read.
    bool CheckReadable() const;
    int32_t CountMipsFromSize() const;
    void DeleteDeviceTextures();
    void ReleaseTextures();
    void DropStorageAndDeviceTextures();
    // A filled storage of the device size with the texture's images: a full
    // chain with mip maps, else one level.
    TexturePixelStorage* NewDeviceSizeStorage(TextureFormat format) const;

    // The storage's format, else the field's; 5 before initialisation.
    TextureFormat GetTextureFormat() const override;
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    uint32_t GetCreationFlags() const { return m_CreationFlags; }
    bool HasPixelStorage() const { return m_PixelStorage != nullptr; }
    bool IsReadable() const override { return m_Readable; }
    void SetReadable(bool readable) { m_Readable = readable; }
    bool IsDataReleased() const { return m_DataReleased; }
    void SetDataReleased(bool released) { m_DataReleased = released; }
    bool IsUploaded() const { return m_Uploaded; }
    void SetUploaded(bool uploaded) { m_Uploaded = uploaded; }
    // Classes whose storage holds the faces of a cube say so to the device and the stored form.
    void SetDimension(int32_t dimension) { m_Dimension = dimension; }
    bool HasAuxTexture() const { return m_HasAuxTexture; }
    bool SizeIsPowerOfTwo() const { return m_SizeIsPowerOfTwo; }
    const StreamedDataRecord& GetStreamData() const { return m_StreamData; }
    void SetStreamData(const StreamedDataRecord& record) { m_StreamData = record; }
    // The handle of the upload queued for pixels kept in their file.
    const PendingTextureUpload& GetPendingUpload() const { return m_AsyncRequest; }

    void ApplySettings() override;
    void GetAuxTextureId(int32_t& out) const override { out = m_HasAuxTexture ? m_AuxTextureId : m_TextureId; }
    int32_t GetRawAuxTextureId() const { return m_AuxTextureId; }
    int32_t GetDeviceWidth() const override { return m_DeviceWidth; }
    int32_t GetDeviceHeight() const override { return m_DeviceHeight; }
    bool CanUseSizeAsIs() const override;
    bool IsReloadable() const override;
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetImageCount() const override;
    int32_t GetDimension() const override { return m_Dimension; }
    void UnloadFromDevice(bool force) override;
    void UploadToDevice() override;
    // Uploads the pixels, with device-size copies when the data size cannot
    // be sampled as it is (a resampled main texture and an unscaled auxiliary
    // one); a non-readable texture gives up its storage afterwards.
    void UploadData() override;
    // Pixels kept in their file (streamData) are queued for reading and upload while the
    // object loads; false without streamData or when its path or size is refused.
    bool StartAsyncUpload();
    void FillAsyncUploadRequest(UploadRequest& request);
    void AfterRead() override;
    void WakeAfterLoad(int32_t mode) override;

    // Pixel access on the processor-side storage. Readers answer white (and
    // writers do nothing) when the pixels cannot be read; an image or level
    // outside the storage is logged and changes nothing.
    Color GetPixel(int32_t image, int32_t x, int32_t y) const;
    Color GetPixelBilinear(int32_t image, float u, float v) const;
    void SetPixel(int32_t image, int32_t x, int32_t y, const Color& color);
    void SetPixelsFloat(int32_t x, int32_t y, int32_t width, int32_t height, int32_t colorCount, const Color* colors,
                        int32_t level, int32_t image);
    bool GetPixelsFloat(int32_t x, int32_t y, int32_t width, int32_t height, int32_t level, Color* out,
                        int32_t image) const;
    bool GetPixels32Rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t level, PackedColor* out,
                         int32_t image) const;
    // A whole level of image 0 as RGBA32; block formats are decoded.
    bool GetPixels32(int32_t level, PackedColor* out, int32_t capacity) const;
    void SetPixels32(int32_t level, const PackedColor* colors, int32_t count);
    void SetPixels32Rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t level,
                         const PackedColor* colors);
    bool LoadRawData(const uint8_t* bytes, int32_t count);
    // Reads a rectangle of the current render target into image `image` at
    // (destinationX, destinationY), clipped to both.
    void ReadPixels(int32_t image, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                    int32_t destinationX, int32_t destinationY, bool flip, bool rebuildMipMaps);
    // PNG (first byte 0x89) or JPEG (0xFF) bytes into level 0; compress 1 or 2
    // (high quality) stores them as BC3. Data that cannot be read leaves an
    // 8 x 8 placeholder, which still counts as loaded.
    // Bytes that do not decode leave the placeholder image (still true);
    // decoded, when given, says which it was.
    bool LoadImage(const uint8_t* data, size_t size, int32_t compress, bool makeNonReadable,
                   bool* decoded = nullptr);
    bool EncodeToPNG(DynamicArray<uint8_t>& out);
    bool EncodeToJPEG(DynamicArray<uint8_t>& out, int32_t quality);

    bool Resize(int32_t width, int32_t height, TextureFormat format, bool mipMaps);
    void Apply(bool updateMipMaps, bool makeUnreadable);
    // Makes processor-side pixel changes take effect: the mip chain rebuilt
    // unless the format is block-compressed, the readable flags cleared with
    // dropReadable, then the wake step (mode 0) that refreshes the device copy.
    void CommitPixelChanges(bool dropReadable);
    void RebuildMipsAndUpload();
    void UploadWithoutMipRebuild();
    // Sends the processor-side pixel copy, as it is, to the device: the way
    // updates reach textures on devices that take no region uploads.
    void UploadPixelCopy();
    void RebuildMipMaps();
    void Compress(bool highQuality);
    // The storages the device gets: main (resampled to the device size) and
    // aux (the data unscaled in a device-size texture); one reference each.
    void PrepareUploadData(TexturePixelStorage*& main, TexturePixelStorage*& aux);
    void CopyLevelToStorage(const TexturePixelStorage& source, TexturePixelStorage& destination, int32_t image,
                            int32_t level, bool allowBlockCopy, bool scaled) const;

    template <class Pass> void Transfer(Pass& pass);

private:
    // Checks stored sizes against the block the views and reads will address.
    bool StoredSizesAreSound(int32_t width, int32_t height, TextureFormat format, int32_t imageBytes,
                             int32_t imageCount, int32_t mipCount, uint32_t byteCount) const;
    // The storage a read pass makes from stored fields; false when the bytes
    // must be skipped.
    bool AdoptStoredSizes(int32_t width, int32_t height, TextureFormat format, int32_t imageBytes,
                          int32_t imageCount, int32_t mipCount, uint32_t byteCount, bool allocateAnyway);
    MemoryCategory GetPixelCategory() const;
    // The level's bytes and size after the image and level checks (logged).
    bool FindLevel(int32_t image, int32_t level, uint8_t*& data, int32_t& width, int32_t& height) const;
    // 1 when an empty rectangle is done, 0 on a refusal, -1 with the level found.
    int BeginRectangleRead(int32_t width, int32_t height, int32_t image, int32_t level, uint8_t*& data,
                           int32_t& levelWidth, int32_t& levelHeight) const;
    bool Encode(int32_t kind, DynamicArray<uint8_t>& out, int32_t quality);
    void UploadStorage(int32_t textureId, const TexturePixelStorage& storage, GraphicsDevice& device);

    int32_t m_Dimension = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    TextureFormat m_Format = -1;
    int32_t m_DeviceWidth = 0;
    int32_t m_DeviceHeight = 0;
    uint32_t m_CreationFlags = 0;
    bool m_SizeIsPowerOfTwo = true;
    bool m_Uploaded = false;
    bool m_HasAuxTexture = false;
    bool m_Readable = true;
    bool m_DataReleased = false;
    int32_t m_AuxTextureId = 0;
    StreamedDataRecord m_StreamData;
    PendingTextureUpload m_AsyncRequest{nullptr, 0};
};

void RegisterTexture2DClass();

// Creation flag 1, or the texture's own mip maps.
bool WantsMipMaps(const Texture2D& texture);

// LoadImage followed by the upload.
bool LoadImageAndApply(Texture2D& texture, const uint8_t* data, size_t size, int32_t compress, bool makeNonReadable);
// A new texture, not yet registered, holding the image; null when even the
// placeholder could not be made.
Texture2D* CreateTextureFromImageData(const uint8_t* data, size_t size, bool makeNonReadable);
// As CreateTextureFromImageData, but null when the bytes are no PNG or JPEG
// image that decodes.
Texture2D* CreateTextureFromDecodedImage(const uint8_t* data, size_t size, bool makeNonReadable);
// Registers, uploads and wakes a texture made in code.
void ApplyNewTexture(Texture2D& texture);
// The completion of a texture decoded from downloaded bytes: it gets its
// instance id, its pixels go to the device and it wakes.
inline void FinishTextureFromImage(Texture2D& texture)
{
    ApplyNewTexture(texture);
}

// Every pixel of level 0 set to the colour (each channel through FloatToByte,
// written as bytes A, R, G, B), then the mips rebuilt and the texture
// uploaded. A texture whose pixels cannot be written logs an error and is
// left unchanged; the answer says whether it was filled.
bool FillTextureWithColor(const Color& color, Texture2D& texture);

// Pixel data of the other byte order: the 16-bit formats (2, 7, 13) by words,
// the 32-bit float format (6) by 32-bit words, every other format as it is.
void SwapPixelBytes(TextureFormat format, void* data, uint32_t size);

// The formats the current target can be read into on this device.
bool IsReadPixelsFormat(TextureFormat format);
// Whether the device can read its current colour target back: always when its
// read-back flag is set, else unless the bound surface is marked as unreadable.
bool CanReadCurrentTarget();
// Halvings from the source to the destination size (both rounded up to powers
// of two), the smaller of the two axes, never below 0.
int32_t ChooseSourceMipLevel(int32_t sourceWidth, int32_t sourceHeight, int32_t destinationWidth,
                             int32_t destinationHeight);
// One level of one image into a device-size storage: block formats copy whole
// blocks from the closest source level (with allowBlockCopy), others are read
// scaled or unscaled.
void CopyStorageLevel(const TexturePixelStorage& source, TexturePixelStorage& destination, int32_t image,
                      int32_t level, bool allowBlockCopy, bool scaled);
// Fills the first `levels` levels of every image of a device-size copy from
// the source: resampled from the best source level, or the source's levels
// unscaled in the corner.
void FillDeviceSizeCopy(const TexturePixelStorage& source, TexturePixelStorage& copy, bool scaled, int32_t levels);
// The device-size copies an asynchronous upload asks for, made from its staged
// pixels into out; false when the staged bytes do not hold the described images.
bool BuildDeviceCopiesOfStagedPixels(const UploadRequest& request, const uint8_t* pixels, uint32_t size,
                                     uint8_t* out);

template <class Pass> void Texture2D::Transfer(Pass& pass)
{
    UnsharePixelData();
    Super::Transfer(pass);
    pass.SetVersion(kTexture2DVersion);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        int32_t width = 0, height = 0, imageBytes = 0, format = 0, mipCount = 1, imageCount = 0;
        uint32_t byteCount = 0;
        if constexpr (!PassTraits<Pass>::kReads)
        {
            if (m_PixelStorage)
            {
                width = m_PixelStorage->width;
                height = m_PixelStorage->height;
                imageBytes = m_PixelStorage->imageBytes;
                format = m_PixelStorage->format;
                mipCount = m_PixelStorage->mipCount;
                imageCount = m_PixelStorage->imageCount;
                if (m_PixelStorage->HasBytes())
                    byteCount = uint32_t(int64_t(imageCount) * imageBytes);
            }
        }
        TransferField(pass, width, "m_Width", 0x10);
        TransferField(pass, height, "m_Height", 0x10);
        TransferField(pass, imageBytes, "m_CompleteImageSize", 0x10);
        TransferField(pass, format, "m_TextureFormat", 0x01);
        // The first stored form has a mip-map flag where the count now is.
        bool oldMipMapFlag = false;
        if constexpr (PassTraits<Pass>::kReadsByName)
            oldMipMapFlag = pass.IsVersionAtMost(1);
        if (oldMipMapFlag)
        {
            uint8_t mipMaps = 0;
            pass.TransferScalar(mipMaps, "m_MipMap", kBoolTypeName, 0);
            mipCount = mipMaps ? CalculateMipCount(ComputeDeviceTextureSize(width, true, format),
                                                   ComputeDeviceTextureSize(height, true, format), 1)
                               : 1;
        }
        else
            TransferField(pass, mipCount, "m_MipCount", 0x10);
        // Through a byte: a stored value other than 0 and 1 must not land in a bool.
        uint8_t readable = m_Readable ? 1 : 0;
        pass.TransferScalar(readable, "m_IsReadable", kBoolTypeName, 0);
        m_Readable = readable != 0;
        pass.Align();
        TransferField(pass, imageCount, "m_ImageCount", 0x10);
        TransferField(pass, m_Dimension, "m_TextureDimension", 0x01);
        m_Sampler.Transfer(pass);
        TransferField(pass, m_UsageMode, "m_LightmapFormat");
        TransferField(pass, m_ColorSpace, "m_ColorSpace");
        TransferRawDataSize(pass, byteCount, "image data", 0x01);
        if constexpr (PassTraits<Pass>::kReads)
        {
            const bool allocateAnyway = pass.HasTransferFlag(kTransferReadEmptyTexturePixels);
            uint8_t* target = nullptr;
            if (AdoptStoredSizes(width, height, format, imageBytes, imageCount, mipCount, byteCount, allocateAnyway) &&
                m_PixelStorage && m_PixelStorage->HasBytes())
                target = m_PixelStorage->GetBytes();
            TransferRawDataBytes(pass, byteCount, target);
            bool swap;
            if constexpr (PassTraits<Pass>::kReadsByName)
                swap = pass.HasTransferFlag(kTransferSwapBytes);
            else
                swap = Pass::kSwapsBytes;
            if (target && swap)
                SwapPixelBytes(m_PixelStorage->format, target, byteCount);
        }
        else
            TransferRawDataBytes(pass, byteCount, m_PixelStorage ? m_PixelStorage->GetBytes() : nullptr);
        TransferStreamedDataRecord(pass, m_StreamData, "m_StreamData");
    }
}
