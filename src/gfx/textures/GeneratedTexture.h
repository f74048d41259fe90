#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/textures/MaterialOutput.h"
#include "gfx/textures/Texture.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "resources/procedural/GeneratorLibrary.h"

#include <cstdint>

class Image;

// Clones made for a material's copy.
constexpr MemoryCategory kGeneratedTextureCloneCategory = MemoryCategory(50);
// The kept pixels.
constexpr MemoryCategory kGeneratedTexturePixelsCategory = MemoryCategory::Default;
// The temporary image of an extraction into another format.
constexpr MemoryCategory kGeneratedTextureExtractCategory = MemoryCategory(79);
// Image infos start with no image in this format.
constexpr TextureFormat kGeneratedImageNoFormat = 62;

// Device flags of an output description.
constexpr uint32_t kOutputDeviceTexture = 0x2;
constexpr uint32_t kOutputRebindPending = 0x4;
constexpr uint32_t kOutputClearedByClone = 0x8;

// What the device texture holds.
enum GeneratedUploadState : int32_t
{
    kUploadNone = 0,
    kUploadPlaceholder = 1,
    kUploadStored = 3,
    kUploadGenerated = 4,
};

// Width, height, mip count and format of an image.
struct GeneratedImageInfo
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 0;
    int32_t format = kGeneratedImageNoFormat;

    bool operator==(const GeneratedImageInfo&) const = default;

    template <class Pass> void Transfer(Pass& pass, const char* name)
    {
        if (!pass.BeginComposite(name, "ImageInfo", this, 0))
            return;
        TransferField(pass, width, "m_Width");
        TransferField(pass, height, "m_Height");
        TransferField(pass, mipCount, "m_MipCount");
        TransferField(pass, format, "m_Format");
        pass.EndComposite();
    }
};

// What the texture asks of its owning material, which sits above the
// textures: filled when the generated material class registers.
struct GeneratedTextureOwnerHooks
{
    // The owner keeps readable outputs.
    bool (*wantsReadableOutputs)(const SceneObject& owner) = nullptr;
    // Re-points the owner's texture properties from the device texture id to the texture.
    void (*rebindTextures)(SceneObject& owner, int32_t sourceTextureId, Texture& texture) = nullptr;
};
void SetGeneratedTextureOwnerHooks(const GeneratedTextureOwnerHooks& hooks);

// The texture that shows one output of a generated material: it keeps a copy
// of the output's description, receives each image generated for it, can
// keep the top level of its pixels for scripts, and shows a stored image or a
// one-pixel placeholder before anything was generated.
class GeneratedTexture : public Texture
{
    GANNET_CLASS(GeneratedTexture, Texture)
    GANNET_TRANSFER_ENTRIES()
public:
    GeneratedTexture(MemoryCategory category, int32_t creationMode);
    ~GeneratedTexture() override;

    static void Register();

    // A texture for the material standing for the source's output.
    static GeneratedTexture* CloneForMaterial(GeneratedTexture* source, SceneObject* material);

    void WakeAfterLoad(int32_t mode) override;
    void UploadPlaceholder();
    void UploadStoredImage();
    // The image's mip count of 0 becomes the full chain in the caller's record.
    void UploadGeneratedImage(GeneratedImage& image);
    void RestoreDeviceTexture();
    void UnloadFromDevice();
    void ReleaseDeviceResources();
    void RebindMaterialTextures();
    void SetMaterialOutput(const MaterialOutput& output);
    void UpdateEffectiveFormat();
    // The whole kept image into the destination as 8-bit RGBA.
    bool ReadPixels(const ImageRef& destination) const;
    bool ExtractImage(const ImageRef& destination, int32_t mode, bool flag, int32_t imageIndex) const override;
    // The owner pointer is set only when none is.
    void AttachOwner(SceneObject* material);
    void ClearGenerated() { m_HasGeneratedImage = false; }

    // ---- the texture base ----
    bool HasMipMaps() const override { return m_UploadedInfo.mipCount != 1; }
    int32_t GetMipLevelCount() const override { return m_UploadedInfo.mipCount; }
    // The kept image's size while pixels are kept, else what the device holds.
    int32_t GetDeviceWidth() const override;
    int32_t GetDeviceHeight() const override;
    TextureFormat GetTextureFormat() const override { return m_UploadedInfo.format; }
    bool IsReadable() const override { return !m_KeptPixels.empty(); }
    void UnloadFromDevice(bool) override { UnloadFromDevice(); }
    void UploadToDevice() override { RestoreDeviceTexture(); }

    static TextureFormat MapGeneratorFormat(int32_t code);
    // Entries whose alpha source is named by uid get its package id.
    static void ResolveAlphaSourceIds(MaterialOutput* outputs, uint32_t count);
    // The texture the entry names, when it is a generated texture.
    static GeneratedTexture* FromEntry(const MaterialOutput& entry);
    // The owner stays when one is set already.
    static void AttachOwner(SceneObject& texture, InstanceId material);

    // ---- accessors ----
    InstanceId GetOwnerReference() const { return m_OwnerReference; }
    void SetOwnerReference(InstanceId owner) { m_OwnerReference = owner; }
    SceneObject* GetOwner() const { return m_Owner; }
    const GeneratedImageInfo& GetUploadedInfo() const { return m_UploadedInfo; }
    const GeneratedImageInfo& GetStoredInfo() const { return m_StoredInfo; }
    GeneratedImageInfo& GetStoredInfo() { return m_StoredInfo; }
    DynamicArray<uint8_t>& GetKeptPixels() { return m_KeptPixels; }
    const DynamicArray<uint8_t>& GetKeptPixels() const { return m_KeptPixels; }
    int32_t GetSourceTextureId() const { return m_SourceTextureId; }
    const MaterialOutput& GetOutput() const { return m_Output; }
    MaterialOutput& GetOutput() { return m_Output; }
    bool HasGeneratedImage() const { return m_HasGeneratedImage; }

    template <class Pass> void Transfer(Pass& pass);

private:
    // Deletes the device texture when there is one; the state goes to 0.
    void DeleteDeviceTexture();
    // The id map, the device flag.
    void FinishUpload();
    bool OwnerWantsReadable() const;
    void ClampFormatSetting()
    {
        if (m_Output.formatSetting < 0 || m_Output.formatSetting > 3)
            m_Output.formatSetting = 0;
    }

    InstanceId m_OwnerReference = 0;
    SceneObject* m_Owner = nullptr;
    GeneratedImageInfo m_UploadedInfo;
    DynamicArray<uint8_t> m_KeptPixels;
    GeneratedImageInfo m_StoredInfo;
    int32_t m_SourceTextureId = 0;
    MaterialOutput m_Output;
    bool m_HasGeneratedImage = false;
};

template <class Pass> void GeneratedTexture::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRef(pass, m_OwnerReference, "m_Owner", "PPtr<GeneratedMaterial>");
        ClampFormatSetting();
        return;
    }
    else
    {
        TransferObjectRef(pass, m_OwnerReference, "m_Owner", "PPtr<GeneratedMaterial>");
        TransferField(pass, m_Output.outputIdentifier, "m_OutputIdentifier");
        TransferField(pass, m_Output.outputUid, "m_OutputUid");
        TransferField(pass, m_Output.alphaSourceUid, "m_AlphaSourceUid");
        TransferField(pass, m_Output.alphaSourceIdentifier, "m_AlphaSourceIdentifier");
        TransferField(pass, m_Output.alphaChannel, "m_AlphaChannel");
        TransferField(pass, m_Output.remapSwitch, "m_RemapSwitch");
        pass.Align();
        TransferField(pass, m_Output.linkerOption, "m_LinkerOption");
        TransferField(pass, m_Output.formatSetting, "m_FormatSetting");
        ClampFormatSetting();
        m_Sampler.Transfer(pass);
        TransferPlainArray(pass, m_KeptPixels, "m_KeptPixels");
        pass.Align();
        m_StoredInfo.Transfer(pass, "m_StoredImageInfo");
        m_UploadedInfo.Transfer(pass, "m_UploadedImageInfo");
        TransferField(pass, m_UsageMode, "m_UsageMode");
        TransferField(pass, m_ColorSpace, "m_ColorSpace");
    }
}

// Registers class 186.
void RegisterGeneratedTextureClass();
