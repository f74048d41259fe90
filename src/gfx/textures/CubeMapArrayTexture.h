#pragma once

#include "gfx/textures/PixelBlockTexture.h"
#include "math/Color.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kCubemapArrayClassId = 188;

// An array of cube maps sharing one face size, format and mip count, its
// pixels in one processor-side buffer: face f of cube k at (f + 6k) x face
// bytes, each face a full chain of its levels. Uploaded in one device call;
// the processor copy is kept.
class CubeMapArrayTexture : public PixelBlockTexture
{
    GANNET_CLASS(CubeMapArrayTexture, PixelBlockTexture)
    GANNET_TRANSFER_ENTRIES()
public:
    CubeMapArrayTexture(MemoryCategory category, int32_t creationMode);
    ~CubeMapArrayTexture() override;

    // Checked against the device's limits; faces are width x width (the
    // height is only checked). The new buffer reads as 0xFF bytes.
    bool Create(int32_t width, int32_t height, int32_t cubeCount, TextureFormat format, bool mipMaps);
    // The family's mip rebuild under the name the cube-map array's callers use.
    void UpdateMipMaps() { RebuildMipMaps(); }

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

    void UploadData() override;
    void UnloadFromDevice(bool force) override;

    int32_t GetDeviceWidth() const override { return m_FaceSize; }
    int32_t GetDeviceHeight() const override { return m_FaceSize; }
    int32_t GetImageCount() const override { return 6 * m_CubeCount; }
    int32_t GetDimension() const override { return kTexDimCubeArray; }
    int32_t GetCubeCount() const { return m_CubeCount; }
    int32_t GetFaceBytes() const { return m_FaceBytes; }

    template <class Pass> void Transfer(Pass& pass);

protected:
    // No faces when the stored buffer is too small for their levels.
    MipImages GetMipImages() const override;
    const char* GetCompressedMipRefusal(int& line) const override;

private:
    // The level's address and side, or null after logging why not.
    uint8_t* GetLevel(int32_t face, int32_t arrayIndex, int32_t mip, int32_t& side) const;
    // The level for a read of count colours, or null (logged unless no colours were asked).
    const uint8_t* GetReadableLevel(int32_t count, const void* colors, int32_t face, int32_t arrayIndex, int32_t mip,
                                    int32_t& side) const;
    // A new buffer of the bytes, or null.
    static uint8_t* AllocateData(uint32_t bytes);

    int32_t m_FaceSize = 0;
    int32_t m_CubeCount = 0;
    int32_t m_FaceBytes = 0;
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
        TransferFormatAndSampler(pass);
        // Without a buffer the bytes are skipped.
        [[maybe_unused]] const StoredBlock stored =
            TransferReadableAndPixels(pass, [](uint32_t count, uint32_t) -> uint8_t* {
                return count ? AllocateData(count) : nullptr;
            });
        if constexpr (PassTraits<Pass>::kReads)
        {
            m_FaceBytes = m_Data && m_CubeCount > 0
                              ? int32_t(uint64_t(stored.count) / (6 * uint64_t(m_CubeCount)))
                              : 0;
            m_TexelSize[0] = m_TexelSize[1] = m_FaceSize > 0 ? 1.0f / float(m_FaceSize) : kUnitTexelSize;
        }
    }
}
