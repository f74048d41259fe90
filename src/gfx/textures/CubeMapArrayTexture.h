#pragma once

#include "gfx/textures/Texture.h"
#include "math/Color.h"
#include "serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kCubemapArrayClassId = 188;

// An array of cube maps sharing one face size, format and mip count, its
// pixels in one processor-side buffer: face f of cube k at (f + 6k) x face
// bytes, each face a full chain of its levels. Uploaded in one device call;
// the processor copy is kept.
class CubeMapArrayTexture : public Texture
{
    GANNET_CLASS(CubeMapArrayTexture, Texture)
    GANNET_TRANSFER_ENTRIES()
public:
    CubeMapArrayTexture(MemoryCategory category, int32_t creationMode);
    ~CubeMapArrayTexture() override;

    // Checked against the device's limits; faces are width x width (the
    // height is only checked). The new buffer reads as 0xFF bytes.
    bool Create(int32_t width, int32_t height, int32_t cubeCount, TextureFormat format, bool mipMaps);
    void Apply(bool updateMipMaps);
    void UpdateMipMaps();

    // One whole level of one face of one cube; false (logged) for a face,
    // cube or mip outside the texture or too few colours.
    bool SetPixels(int32_t count, const Color* colors, int32_t face, int32_t arrayIndex, int32_t mip);
    // The count must be the level's texel count exactly.
    void SetPixels32(int32_t count, const PackedColor* colors, int32_t face, int32_t arrayIndex, int32_t mip);
    bool GetPixels(int32_t count, Color* colors, int32_t face, int32_t arrayIndex, int32_t mip) const;
    bool GetPixels32(int32_t count, PackedColor* colors, int32_t face, int32_t arrayIndex, int32_t mip) const;

    // Level 0 of the first face of the first cube; the flag and image index are not used.
    bool ExtractImage(const ImageRef& destination, int32_t mode, bool flag, int32_t imageIndex) const override;
    // With pixels, or when its file can still be read again.
    bool IsReadable() const override;
    // Loaded or set objects upload; those made in code (modes 0 and 4) only once they hold pixels.
    void WakeAfterLoad(int32_t mode) override;

    void UploadData() override;
    // Restores the device copy from the file, else from the processor copy.
    void UploadToDevice() override;
    void UnloadFromDevice(bool force) override;

    int32_t GetDeviceWidth() const override { return m_FaceSize; }
    int32_t GetDeviceHeight() const override { return m_FaceSize; }
    int32_t GetImageCount() const override { return 6 * m_CubeCount; }
    int32_t GetDimension() const override { return kTexDimCubeArray; }
    TextureFormat GetTextureFormat() const override { return m_Format; }
    int32_t GetCubeCount() const { return m_CubeCount; }
    int32_t GetFaceBytes() const { return m_FaceBytes; }
    uint32_t GetDataSize() const { return m_DataSize; }
    const uint8_t* GetPixelData() const { return m_Data; }
    bool IsUploaded() const { return m_Uploaded; }
    void SetKeepOnDevice(bool keep) { m_KeepOnDevice = keep; }

    template <class Pass> void Transfer(Pass& pass);

private:
    // The level's address and side, or null after logging why not.
    uint8_t* GetLevel(int32_t face, int32_t arrayIndex, int32_t mip, int32_t& side) const;
    // The level for a read of count colours, or null (logged unless no colours were asked).
    const uint8_t* GetReadableLevel(int32_t count, const void* colors, int32_t face, int32_t arrayIndex, int32_t mip,
                                    int32_t& side) const;
    // Frees the buffer and deletes an uploaded device texture.
    void DropData();
    // A new buffer of the bytes, or null.
    static uint8_t* AllocateData(uint32_t bytes);

    int32_t m_FaceSize = 0;
    int32_t m_CubeCount = 0;
    TextureFormat m_Format = kTexFormatA8R8G8B8;
    uint8_t* m_Data = nullptr;
    uint32_t m_DataSize = 0;
    int32_t m_FaceBytes = 0;
    bool m_Uploaded = false;
    bool m_Readable = true;
    bool m_KeepOnDevice = false;
};

void RegisterCubeMapArrayTextureClass();

template <class Pass> void CubeMapArrayTexture::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        TransferField(pass, m_FaceSize, "m_Width", 0x10);
        TransferField(pass, m_CubeCount, "m_CubemapCount", 0x10);
        TransferField(pass, m_Format, "m_Format");
        TransferField(pass, m_MipCount, "m_MipCount", 0x10);
        TransferField(pass, m_DataSize, "m_DataSize", 0x10);
        m_Sampler.Transfer(pass);
        TransferField(pass, m_ColorSpace, "m_ColorSpace");
        uint8_t readable = m_Readable ? 1 : 0;
        pass.TransferScalar(readable, "m_IsReadable", kBoolTypeName, 0);
        m_Readable = readable != 0;
        pass.Align();
        uint32_t count = m_Data ? m_DataSize : 0;
        TransferRawDataSize(pass, count, "image data");
        if constexpr (PassTraits<Pass>::kReads)
        {
            DropData();
            m_DataSize = 0;
            m_FaceBytes = 0;
            m_Data = count ? AllocateData(count) : nullptr;
            if (m_Data)
            {
                m_DataSize = count;
                if (m_CubeCount > 0)
                    m_FaceBytes = int32_t(uint64_t(count) / (6 * uint64_t(m_CubeCount)));
            }
            m_TexelSize[0] = m_TexelSize[1] = m_FaceSize > 0 ? 1.0f / float(m_FaceSize) : kUnitTexelSize;
            // Without a buffer the bytes are skipped.
            TransferRawDataBytes(pass, count, m_Data);
        }
        else
            TransferRawDataBytes(pass, count, m_Data);
    }
}
